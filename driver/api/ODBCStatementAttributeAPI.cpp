// Exported statement-attribute functions, wide and narrow, and ODBC 2's
// SQLSetScrollOptions. SQL_ATTR_QUERY_TIMEOUT belongs to the statement's
// connection; SQL_GET_BOOKMARK is read from the current row. ODBC 2's
// SQL_ROWSET_SIZE is a setting of its own, SQLExtendedFetch's rowset, which
// SQLFetch and SQLFetchScroll never read.
#include "ODBCFrame_p.h"

#include "CHConnection.h"
#include "CHStatement.h"
#include "DriverInfo.h"

using namespace kyvo;

namespace {

// Runs an access to the connection's attribute for the statement: the
// connection's earlier records do not stop it, and what it reports now is
// reported on the statement.
template <class Access>
void OnConnection(CHStatement& ioStatement, Access&& inAccess)
{
    CSQLHandle* connection = ioStatement.GetParent();
    if (connection == nullptr) {
        ioStatement.PushError(kSQLState_HY010, "No database connection.");
        return;
    }
    int16_t savedState = connection->GetState();
    int32_t before = connection->CountDiagRecs();
    connection->SetState(SQL_SUCCESS);
    inAccess(*connection);
    int32_t added = connection->CountDiagRecs() - before;
    for (int32_t n = added; n >= 1; --n)
        ioStatement.PushError(connection->GetDiagRec(static_cast<int16_t>(n)));
    connection->SetState(savedState);
}

// Sets a statement attribute as SQLSetStmtAttr does: SQL_ATTR_QUERY_TIMEOUT
// on the connection, any other on the statement.
void SetStatementAttribute(CHStatement& ioStatement, SQLINTEGER inAttribute, SQLPOINTER inValue,
                           SQLINTEGER inLength)
{
    if (inAttribute == SQL_ATTR_QUERY_TIMEOUT) {
        OnConnection(ioStatement, [&](CSQLHandle& connection) {
            connection.SetAttribute(SQL_ATTR_QUERY_TIMEOUT, inValue, inLength, 0, eAccess_AppWrite);
        });
        return;
    }
    ioStatement.SetAttribute(inAttribute, inValue, inLength, 0, eAccess_AppWrite);
}

SQLRETURN SetStmtAttr(SQLHSTMT StatementHandle, SQLINTEGER Attribute, SQLPOINTER Value, SQLINTEGER StringLength)
{
    return RunFrame(SQL_HANDLE_STMT, StatementHandle, EClear::kYes, [&](CSQLHandle& h) -> SQLRETURN {
        SetStatementAttribute(static_cast<CHStatement&>(h), Attribute, Value, StringLength);
        return h.GetState();
    });
}

SQLRETURN GetStmtAttr(SQLHSTMT StatementHandle, SQLINTEGER Attribute, SQLPOINTER Value, SQLINTEGER BufferLength,
                      SQLINTEGER* StringLength)
{
    return RunFrame(SQL_HANDLE_STMT, StatementHandle, EClear::kYes, [&](CSQLHandle& h) -> SQLRETURN {
        CHStatement& statement = static_cast<CHStatement&>(h);
        int64_t length = BufferLength;
        if (Attribute == SQL_GET_BOOKMARK) {
            // ODBC 2's SQLGetStmtOption, which iODBC hands the driver as this
            // attribute: a 32-bit bookmark, as ODBC 2's are.
            int32_t bookmark = 0;
            if (statement.CurrentRowBookmark(bookmark) && Value != nullptr)
                *static_cast<SQLINTEGER*>(Value) = bookmark;
            length = sizeof(SQLINTEGER);
        } else if (Attribute == SQL_ATTR_QUERY_TIMEOUT) {
            // The connection keeps the seconds in 32 bits; the statement
            // attribute is an SQLULEN.
            SQLUINTEGER seconds = 0;
            OnConnection(statement, [&](CSQLHandle& connection) {
                connection.GetAttribute(SQL_ATTR_QUERY_TIMEOUT, Value != nullptr ? &seconds : nullptr, length, 0,
                                        eAccess_AppRead);
            });
            if (statement.IsStateClear() && Value != nullptr) {
                *static_cast<SQLULEN*>(Value) = seconds;
                length = sizeof(SQLULEN);
            }
        } else {
            statement.GetAttribute(Attribute, Value, length, 0, eAccess_AppRead);
            // A descriptor is read as its handle value, as the application holds it.
            if (statement.IsStateClear() && Value != nullptr && Attribute >= SQL_ATTR_APP_ROW_DESC &&
                Attribute <= SQL_ATTR_IMP_PARAM_DESC)
                *static_cast<SQLHANDLE*>(Value) = statement.GetDescriptorHandleValue(Attribute);
        }
        if (statement.IsStateClear() && StringLength != nullptr)
            *StringLength = static_cast<SQLINTEGER>(length);
        return statement.GetState();
    });
}

// The size of the value ODBC 2's SQLGetStmtOption gives for an option: 32
// bits, but 64 for the counts that are SQLULEN on a 64-bit system
// (SQL_KEYSET_SIZE, SQL_MAX_LENGTH, SQL_MAX_ROWS, SQL_ROWSET_SIZE); 0 for an
// attribute that is none of ODBC 2's options, and for SQL_GET_BOOKMARK,
// which is written at its 32 bits already.
size_t ODBC2OptionSize(SQLINTEGER inOption)
{
    switch (inOption) {
    case SQL_GET_BOOKMARK: return 0;
    case SQL_KEYSET_SIZE:
    case SQL_MAX_LENGTH:
    case SQL_MAX_ROWS:
    case SQL_ROWSET_SIZE: return sizeof(SQLULEN);
    default: return inOption >= SQL_QUERY_TIMEOUT && inOption <= SQL_ROW_NUMBER ? sizeof(SQLUINTEGER) : 0;
    }
}

// The cursor type SQLSetScrollOptions's keyset size names, or -1 for none.
int64_t CursorTypeOfKeyset(SQLLEN inKeysetSize, SQLUSMALLINT inRowsetSize)
{
    switch (inKeysetSize) {
    case SQL_SCROLL_FORWARD_ONLY: return SQL_CURSOR_FORWARD_ONLY;
    case SQL_SCROLL_STATIC: return SQL_CURSOR_STATIC;
    case SQL_SCROLL_KEYSET_DRIVEN: return SQL_CURSOR_KEYSET_DRIVEN;
    case SQL_SCROLL_DYNAMIC: return SQL_CURSOR_DYNAMIC;
    default: return inKeysetSize >= static_cast<SQLLEN>(inRowsetSize) ? SQL_CURSOR_KEYSET_DRIVEN : -1;
    }
}

// The SQLGetInfo type whose answer tells the concurrencies of a cursor type,
// and the bit of a concurrency there (0 for a value that names none).
SQLUSMALLINT CursorAttributes2Of(int64_t inCursorType)
{
    switch (inCursorType) {
    case SQL_CURSOR_FORWARD_ONLY: return SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2;
    case SQL_CURSOR_STATIC: return SQL_STATIC_CURSOR_ATTRIBUTES2;
    case SQL_CURSOR_DYNAMIC: return SQL_DYNAMIC_CURSOR_ATTRIBUTES2;
    default: return SQL_KEYSET_CURSOR_ATTRIBUTES2;
    }
}
uint32_t ConcurrencyBit(SQLUSMALLINT inConcurrency)
{
    switch (inConcurrency) {
    case SQL_CONCUR_READ_ONLY: return SQL_CA2_READ_ONLY_CONCURRENCY;
    case SQL_CONCUR_LOCK: return SQL_CA2_LOCK_CONCURRENCY;
    case SQL_CONCUR_ROWVER: return SQL_CA2_OPT_ROWVER_CONCURRENCY;
    case SQL_CONCUR_VALUES: return SQL_CA2_OPT_VALUES_CONCURRENCY;
    default: return 0;
    }
}

} // namespace

KYVO_EXPORT SQLRETURN SQL_API SQLSetStmtAttrW(SQLHSTMT StatementHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                                              SQLINTEGER StringLength)
{
    KYVO_TRACE_ENTRY;
    return SetStmtAttr(StatementHandle, Attribute, Value, StringLength);
}

KYVO_EXPORT SQLRETURN SQL_API SQLGetStmtAttrW(SQLHSTMT StatementHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                                              SQLINTEGER BufferLength, SQLINTEGER* StringLength)
{
    KYVO_TRACE_ENTRY;
    return GetStmtAttr(StatementHandle, Attribute, Value, BufferLength, StringLength);
}

// The narrow forms, which iODBC calls for ODBC 2's SQLSetStmtOption,
// SQLGetStmtOption and SQLParamOptions (an application's own
// SQLSetStmtAttr reaches the wide form). No statement attribute is text, so
// both forms set the same; the narrow one reads an ODBC 2 option at the size
// SQLGetStmtOption gives it, which for most options is 32 bits where
// SQLGetStmtAttr's SQLULEN is 64: an ODBC 2 application's buffer holds no
// more.
KYVO_EXPORT SQLRETURN SQL_API SQLSetStmtAttr(SQLHSTMT StatementHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                                             SQLINTEGER StringLength)
{
    KYVO_TRACE_ENTRY;
    return SetStmtAttr(StatementHandle, Attribute, Value, StringLength);
}

KYVO_EXPORT SQLRETURN SQL_API SQLGetStmtAttr(SQLHSTMT StatementHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                                             SQLINTEGER BufferLength, SQLINTEGER* StringLength)
{
    KYVO_TRACE_ENTRY;
    const size_t size = ODBC2OptionSize(Attribute);
    if (size == 0 || Value == nullptr)
        return GetStmtAttr(StatementHandle, Attribute, Value, BufferLength, StringLength);
    SQLULEN value = 0;
    const SQLRETURN result = GetStmtAttr(StatementHandle, Attribute, &value, BufferLength, StringLength);
    if (!SQL_SUCCEEDED(result))
        return result;
    if (size == sizeof(SQLUINTEGER))
        *static_cast<SQLUINTEGER*>(Value) = static_cast<SQLUINTEGER>(value);
    else
        *static_cast<SQLULEN*>(Value) = value;
    return result;
}

// ODBC 2's scroll options, as ODBC maps them onto the statement's
// attributes: the keyset size gives the cursor type (a size of at least the
// rowset's a keyset-driven cursor of that size), the concurrency must be
// one SQLGetInfo's cursor attributes give that type (else HYC00), and the
// rowset size becomes SQL_ROWSET_SIZE. Every attribute is set, so that a
// type the driver sets as another (01S02) still takes the rowset size.
KYVO_EXPORT SQLRETURN SQL_API SQLSetScrollOptions(SQLHSTMT StatementHandle, SQLUSMALLINT Concurrency,
                                                  SQLLEN KeysetSize, SQLUSMALLINT RowsetSize)
{
    KYVO_TRACE_ENTRY;
    return RunFrame(SQL_HANDLE_STMT, StatementHandle, EClear::kYes, [&](CSQLHandle& h) -> SQLRETURN {
        CHStatement& statement = static_cast<CHStatement&>(h);
        const int64_t cursorType = CursorTypeOfKeyset(KeysetSize, RowsetSize);
        if (RowsetSize == 0 || cursorType < 0)
            return h.PushError(kSQLState_HY107, "The keyset size is none of SQL_SCROLL_FORWARD_ONLY, "
                                                "SQL_SCROLL_STATIC, SQL_SCROLL_KEYSET_DRIVEN, SQL_SCROLL_DYNAMIC "
                                                "nor at least the rowset size, or the rowset size is 0.");
        const uint32_t concurrency = ConcurrencyBit(Concurrency);
        if (concurrency == 0)
            return h.PushError(kSQLState_HY024, "The concurrency is none of SQL_CONCUR_READ_ONLY, "
                                                "SQL_CONCUR_LOCK, SQL_CONCUR_ROWVER, SQL_CONCUR_VALUES.");
        CSQLHandle* connection = statement.GetParent();
        const InfoAnswer offered = GetInfoAnswer(static_cast<CHConnection*>(connection), CursorAttributes2Of(cursorType));
        if ((offered.fNumber & concurrency) == 0)
            return h.PushError(kSQLState_HYC00, "The cursor type does not take this concurrency.");
        const struct {
            SQLINTEGER attribute;
            int64_t value;
        } settings[] = {{SQL_ATTR_CURSOR_TYPE, cursorType},
                        {SQL_ATTR_CONCURRENCY, Concurrency},
                        {SQL_ATTR_KEYSET_SIZE, KeysetSize},
                        {SQL_ROWSET_SIZE, RowsetSize}};
        for (const auto& setting : settings) {
            // A keyset size that names a cursor type sets no keyset size.
            if (setting.attribute == SQL_ATTR_KEYSET_SIZE && setting.value <= 0)
                continue;
            SetStatementAttribute(statement, setting.attribute,
                                  reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(setting.value)), 0);
            if (statement.GetState() == SQL_ERROR)
                break;
        }
        return statement.GetState();
    });
}

