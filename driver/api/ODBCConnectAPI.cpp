// Exported connection functions, wide and narrow. Connection strings and the
// connect arguments are UTF-8 in narrow form; SQLNativeSql's narrow text is
// in the connection's set.
#include "ODBCFrame_p.h"

#include "CHConnection.h"
#include "ODBCInternal.h"

using namespace kyvo;

namespace {

// The units of an argument: 0 for a null text, the length when it is 0 or
// more, for SQL_NTS the units before the first zero, 0 for another negative.
template <class Char>
int64_t ArgLength(const Char* inText, SQLSMALLINT inLength)
{
    // The null test must come first, as the scan below dereferences the text. Past this line a
    // negative length can be nothing but SQL_NTS.
    if (inText == nullptr || (inLength < 0 && inLength != SQL_NTS))
        return 0;
    if (inLength >= 0)
        return inLength;
    // The count runs in 64 bits, so a text longer than an SQLSMALLINT can express keeps its true
    // length: 40000 units give 40000, not -25536.
    int64_t n = 0;
    while (inText[n] != 0)
        ++n;
    return n;
}

// Shared body of SQLConnectW and SQLConnect. It folds the three arguments into one connection
// string and connects through internalSQLDriverConnectW, as DriverConnect does, so both ways of
// connecting follow one path.
template <class Char>
SQLRETURN Connect(SQLHDBC hdbc, Char* szDSN, SQLSMALLINT cbDSN, Char* szUID, SQLSMALLINT cbUID, Char* szAuthStr,
                  SQLSMALLINT cbAuthStr)
{
    return RunFrame(SQL_HANDLE_DBC, hdbc, EClear::kYes, [&](CSQLHandle& h) -> SQLRETURN {
        const int64_t dsnLength = ArgLength(szDSN, cbDSN);
        const int64_t uidLength = ArgLength(szUID, cbUID);
        const int64_t pwdLength = ArgLength(szAuthStr, cbAuthStr);
        // A DSN is required: a null or empty one has length 0 and stops here. An empty UID or
        // password passes, since 0 & 0x8000 is 0. The else-if chain records one error at most, the
        // first in argument order.
        if (static_cast<int16_t>(dsnLength) < 1)
            h.PushError(kSQLState_HY090, "See the DSN string.");
        else if (uidLength & 0x8000)
            h.PushError(kSQLState_HY090, "See the UID string.");
        else if (pwdLength & 0x8000)
            h.PushError(kSQLState_HY090, "See the PWDstring.");
        // The checks above return nothing themselves; the handle's state tells whether one failed,
        // before any text is converted.
        if (!h.IsStateClear())
            return h.GetState();
        qurn::VString dsn;
        qurn::VString uid;
        qurn::VString pwd;
        // The || stops at the first text that cannot be converted. The return value then comes
        // from the handle's state, so ConnectTextOf has to record its failure there.
        if (!ConnectTextOf(h, szDSN, dsnLength, dsn) || !ConnectTextOf(h, szUID, uidLength, uid) ||
            !ConnectTextOf(h, szAuthStr, pwdLength, pwd))
            return h.GetState();
        // Each value is written so that nothing in it can add or change a key.
        qurn::VString connectionString;
        BuildConnectString(dsn, uid, pwd, connectionString);
        TraceConnectionString("ConnectionString", connectionString);
        // SQLConnect has no window argument, hence the null handle and SQL_DRIVER_NOPROMPT. The
        // call's own result is dropped: without a dialog to cancel, the handle's state says
        // enough.
        internalSQLDriverConnectW(&h, nullptr, connectionString, SQL_DRIVER_NOPROMPT);
        return h.GetState();
    });
}

template <class Char>
SQLRETURN DriverConnect(SQLHDBC hdbc, SQLHWND hwnd, Char* szConnStrIn, SQLSMALLINT cbConnStrIn, Char* szConnStrOut,
                        SQLSMALLINT cbConnStrOutMax, SQLSMALLINT* pcbConnStrOut, SQLUSMALLINT fDriverCompletion)
{
    return RunFrame(SQL_HANDLE_DBC, hdbc, EClear::kYes, [&](CSQLHandle& h) -> SQLRETURN {
        // The output buffer's length counts characters (bytes of UTF-8 for
        // narrow text), as ODBC says and as the driver manager passes it:
        // room for length - 1 and the terminator.
        const bool wantsOutput = szConnStrOut != nullptr && cbConnStrOutMax > 0;
        const int64_t bufferChars = wantsOutput ? cbConnStrOutMax : 0;
        qurn::VString text;
        // The length goes in as the application gave it, SQL_NTS included. Connect resolves its
        // lengths first because it checks them.
        if (!ConnectTextOf(h, szConnStrIn, cbConnStrIn, text))
            return h.GetState();
        TraceConnectionString("InConnectionString", text);
        qurn::VString completed;
        // For a buffer of 256 characters the call is told 255, the room beside the terminator.
        // Without an output buffer bufferChars is 0, so it gets -1 together with a null string.
        const SQLRETURN result = internalSQLDriverConnectW(&h, hwnd, text, static_cast<int16_t>(fDriverCompletion),
                                                           wantsOutput ? &completed : nullptr, bufferChars - 1);
        // The buffer is filled whatever the connect answered, from what completed holds by then.
        if (wantsOutput) {
            TraceConnectionString("OutConnectionString", completed);
            bool truncated = false;
            const int64_t length = WriteText(completed, szConnStrOut, bufferChars, &truncated);
            // The length is held at 32767 because a plain cast would turn 40000 into -25536, which
            // an application could take for an error or a special value.
            if (pcbConnStrOut != nullptr)
                *pcbConnStrOut = static_cast<SQLSMALLINT>(length > INT16_MAX ? INT16_MAX : length);
            // 01004 is a warning in ODBC: a cut output string does not undo the connection.
            if (truncated)
                h.PushError(kSQLState_01004);
        }
        // SQL_NO_DATA, ODBC's answer for a cancelled dialog, has to be passed on by hand; the
        // other outcomes are read from the handle's state.
        return result == SQL_NO_DATA ? SQL_NO_DATA : h.GetState();
    });
}

// SQLNativeSql copies the text unchanged. The output's room and length count
// characters in wide form, bytes in narrow form; the length is the whole
// text's, whatever fits (a null buffer asks for it alone).
template <class Char>
SQLRETURN NativeSql(SQLHDBC hdbc, Char* szSqlStrIn, SQLINTEGER cbSqlStrIn, Char* szSqlStr, SQLINTEGER cbSqlStrMax,
                    SQLINTEGER* pcbSqlStr)
{
    return RunFrame(SQL_HANDLE_DBC, hdbc, EClear::kYes, [&](CSQLHandle& h) -> SQLRETURN {
        qurn::VString text;
        if (!TextOf(h, szSqlStrIn, cbSqlStrIn, text))
            return h.GetState();
        if (text.IsEmpty())
            return h.PushError(kSQLState_HY090, "Empty input string.");
        // A negative room matters just when there is a buffer to fill. With a null buffer the
        // value is ignored and the length is still answered.
        if (szSqlStr != nullptr && cbSqlStrMax < 0)
            return h.PushError(kSQLState_HY090, "The buffer length is negative.");
        const int64_t length = PutAnswer(h, text, szSqlStr, cbSqlStrMax);
        // A length above the buffer's room tells the application how much to allocate for a second
        // call.
        if (pcbSqlStr != nullptr)
            *pcbSqlStr = static_cast<SQLINTEGER>(std::min<int64_t>(length, INT32_MAX));
        return h.GetState();
    });
}

} // namespace

KYVO_EXPORT SQLRETURN SQL_API SQLConnectW(SQLHDBC hdbc, SQLWCHAR* szDSN, SQLSMALLINT cbDSN, SQLWCHAR* szUID,
                                          SQLSMALLINT cbUID, SQLWCHAR* szAuthStr, SQLSMALLINT cbAuthStr)
{
    KYVO_TRACE_ENTRY;
    return Connect(hdbc, szDSN, cbDSN, szUID, cbUID, szAuthStr, cbAuthStr);
}

// The lengths count bytes, not characters: a DSN of one "é" has the length 2 in UTF-8.
KYVO_EXPORT SQLRETURN SQL_API SQLConnect(SQLHDBC hdbc, SQLCHAR* szDSN, SQLSMALLINT cbDSN, SQLCHAR* szUID,
                                         SQLSMALLINT cbUID, SQLCHAR* szAuthStr, SQLSMALLINT cbAuthStr)
{
    KYVO_TRACE_ENTRY;
    return Connect(hdbc, szDSN, cbDSN, szUID, cbUID, szAuthStr, cbAuthStr);
}

// The lengths count SQLWCHAR units of four bytes, so a cbConnStrOutMax of 256 means a buffer of
// 1024 bytes.
KYVO_EXPORT SQLRETURN SQL_API SQLDriverConnectW(SQLHDBC hdbc, SQLHWND hwnd, SQLWCHAR* szConnStrIn,
                                                SQLSMALLINT cbConnStrIn, SQLWCHAR* szConnStrOut,
                                                SQLSMALLINT cbConnStrOutMax, SQLSMALLINT* pcbConnStrOut,
                                                SQLUSMALLINT fDriverCompletion)
{
    KYVO_TRACE_ENTRY;
    return DriverConnect(hdbc, hwnd, szConnStrIn, cbConnStrIn, szConnStrOut, cbConnStrOutMax, pcbConnStrOut,
                         fDriverCompletion);
}

KYVO_EXPORT SQLRETURN SQL_API SQLDriverConnect(SQLHDBC hdbc, SQLHWND hwnd, SQLCHAR* szConnStrIn,
                                               SQLSMALLINT cbConnStrIn, SQLCHAR* szConnStrOut,
                                               SQLSMALLINT cbConnStrOutMax, SQLSMALLINT* pcbConnStrOut,
                                               SQLUSMALLINT fDriverCompletion)
{
    KYVO_TRACE_ENTRY;
    return DriverConnect(hdbc, hwnd, szConnStrIn, cbConnStrIn, szConnStrOut, cbConnStrOutMax, pcbConnStrOut,
                         fDriverCompletion);
}

KYVO_EXPORT SQLRETURN SQL_API SQLDisconnect(SQLHDBC ConnectionHandle)
{
    KYVO_TRACE_ENTRY;
    // The cast to CHConnection rests on the frame being opened for SQL_HANDLE_DBC. In ODBC a
    // disconnect also frees the connection's statements, so the application must not use their
    // handles afterwards.
    return RunFrame(SQL_HANDLE_DBC, ConnectionHandle, EClear::kYes, [&](CSQLHandle& h) -> SQLRETURN {
        return static_cast<CHConnection&>(h).DisconnectAndFreeHandles();
    });
}


KYVO_EXPORT SQLRETURN SQL_API SQLNativeSqlW(SQLHDBC hdbc, SQLWCHAR* szSqlStrIn, SQLINTEGER cbSqlStrIn,
                                            SQLWCHAR* szSqlStr, SQLINTEGER cbSqlStrMax, SQLINTEGER* pcbSqlStr)
{
    KYVO_TRACE_ENTRY;
    return NativeSql(hdbc, szSqlStrIn, cbSqlStrIn, szSqlStr, cbSqlStrMax, pcbSqlStr);
}

// The byte length of one text depends on the connection's set: "é" takes one byte in Latin-1 and
// two in UTF-8.
KYVO_EXPORT SQLRETURN SQL_API SQLNativeSql(SQLHDBC hdbc, SQLCHAR* szSqlStrIn, SQLINTEGER cbSqlStrIn, SQLCHAR* szSqlStr,
                                           SQLINTEGER cbSqlStrMax, SQLINTEGER* pcbSqlStr)
{
    KYVO_TRACE_ENTRY;
    return NativeSql(hdbc, szSqlStrIn, cbSqlStrIn, szSqlStr, cbSqlStrMax, pcbSqlStr);
}
