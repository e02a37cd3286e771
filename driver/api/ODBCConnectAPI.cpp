// Exported connection functions.
#include "ODBCFrame_p.h"

#include "CHConnection.h"
#include "ODBCInternal.h"

using namespace kyvo;

KYVO_EXPORT SQLRETURN SQL_API SQLConnectW(SQLHDBC hdbc, SQLWCHAR* szDSN, SQLSMALLINT cbDSN, SQLWCHAR* szUID,
                                          SQLSMALLINT cbUID, SQLWCHAR* szAuthStr, SQLSMALLINT cbAuthStr)
{
    return RunFrame(SQL_HANDLE_DBC, hdbc, EClear::kYes, [&](CSQLHandle& h) -> SQLRETURN {
        const int64_t dsnLength = StringUtils::ComputeODBCWStringCharLength(reinterpret_cast<wchar_t*>(szDSN), cbDSN);
        const int64_t uidLength = StringUtils::ComputeODBCWStringCharLength(reinterpret_cast<wchar_t*>(szUID), cbUID);
        const int64_t pwdLength =
            StringUtils::ComputeODBCWStringCharLength(reinterpret_cast<wchar_t*>(szAuthStr), cbAuthStr);
        if (static_cast<int16_t>(dsnLength) < 1)
            h.PushError(kSQLState_HY090, "See the DSN string.");
        else if (uidLength & 0x8000)
            h.PushError(kSQLState_HY090, "See the UID string.");
        else if (pwdLength & 0x8000)
            h.PushError(kSQLState_HY090, "See the PWDstring.");
        if (!h.IsStateClear())
            return h.GetState();
        // Each value is written so that nothing in it can add or change a key.
        qurn::VString connectionString;
        BuildConnectString(FromWide(szDSN, dsnLength), FromWide(szUID, uidLength), FromWide(szAuthStr, pwdLength),
                           connectionString);
        internalSQLDriverConnectW(&h, nullptr, connectionString, SQL_DRIVER_NOPROMPT);
        return h.GetState();
    });
}

KYVO_EXPORT SQLRETURN SQL_API SQLDriverConnectW(SQLHDBC hdbc, SQLHWND hwnd, SQLWCHAR* szConnStrIn,
                                                SQLSMALLINT cbConnStrIn, SQLWCHAR* szConnStrOut,
                                                SQLSMALLINT cbConnStrOutMax, SQLSMALLINT* pcbConnStrOut,
                                                SQLUSMALLINT fDriverCompletion)
{
    return RunFrame(SQL_HANDLE_DBC, hdbc, EClear::kYes, [&](CSQLHandle& h) -> SQLRETURN {
        // The output buffer's length counts characters, as ODBC says and as
        // the driver manager passes it (its own buffer for an ANSI caller has
        // that many wide characters): room for length - 1 and the terminator.
        const bool wantsOutput = szConnStrOut != nullptr && cbConnStrOutMax > 0;
        const int64_t bufferChars = wantsOutput ? cbConnStrOutMax : 0;
        qurn::VString completed;
        const SQLRETURN result = internalSQLDriverConnectW(
            &h, hwnd, FromWide(szConnStrIn, cbConnStrIn), static_cast<int16_t>(fDriverCompletion),
            wantsOutput ? &completed : nullptr, bufferChars - 1);
        if (wantsOutput) {
            bool truncated = false;
            if (bufferChars >= 1)
                StringUtils::WriteWide(completed, reinterpret_cast<wchar_t*>(szConnStrOut), bufferChars, &truncated);
            if (pcbConnStrOut != nullptr) {
                const int64_t length = StringUtils::CountWideChars(completed);
                *pcbConnStrOut = static_cast<SQLSMALLINT>(length > INT16_MAX ? INT16_MAX : length);
            }
            if (truncated)
                h.PushError(kSQLState_01004);
        }
        return result == SQL_NO_DATA ? SQL_NO_DATA : h.GetState();
    });
}

KYVO_EXPORT SQLRETURN SQL_API SQLDisconnect(SQLHDBC ConnectionHandle)
{
    return RunFrame(SQL_HANDLE_DBC, ConnectionHandle, EClear::kYes, [&](CSQLHandle& h) -> SQLRETURN {
        return static_cast<CHConnection&>(h).Disconnect();
    });
}

KYVO_EXPORT SQLRETURN SQL_API SQLNativeSqlW(SQLHDBC hdbc, SQLWCHAR* szSqlStrIn, SQLINTEGER cbSqlStrIn,
                                            SQLWCHAR* szSqlStr, SQLINTEGER cbSqlStrMax, SQLINTEGER* pcbSqlStr)
{
    return RunFrame(SQL_HANDLE_DBC, hdbc, EClear::kYes, [&](CSQLHandle& h) -> SQLRETURN {
        qurn::VString text = FromWide(szSqlStrIn, cbSqlStrIn);
        if (text.IsEmpty())
            return h.PushError(kSQLState_HY090, "Empty input string.");
        if (szSqlStr != nullptr && cbSqlStrMax >= 1) {
            int64_t bytes = h.GetWString(text, szSqlStr, static_cast<int64_t>(cbSqlStrMax) * 4);
            if (pcbSqlStr != nullptr)
                *pcbSqlStr = static_cast<SQLINTEGER>(bytes / 4);
        } else if (pcbSqlStr != nullptr) {
            *pcbSqlStr = static_cast<SQLINTEGER>(StringUtils::CountWideChars(text));
        }
        return h.GetState();
    });
}
