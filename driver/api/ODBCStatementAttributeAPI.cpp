// Exported statement-attribute functions. SQL_ATTR_QUERY_TIMEOUT belongs to
// the statement's connection; SQL_ROWSET_SIZE is read and written as
// SQL_ATTR_ROW_ARRAY_SIZE.
#include "ODBCFrame_p.h"

#include "CHStatement.h"

using namespace kyvo;

namespace {

SQLINTEGER StmtAttributeMapper(SQLINTEGER inAttribute)
{
    return inAttribute == SQL_ROWSET_SIZE ? SQL_ATTR_ROW_ARRAY_SIZE : inAttribute;
}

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

} // namespace

KYVO_EXPORT SQLRETURN SQL_API SQLSetStmtAttrW(SQLHSTMT StatementHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                                              SQLINTEGER StringLength)
{
    KYVO_TRACE_ENTRY;
    return RunFrame(SQL_HANDLE_STMT, StatementHandle, EClear::kYes, [&](CSQLHandle& h) -> SQLRETURN {
        CHStatement& statement = static_cast<CHStatement&>(h);
        if (Attribute == SQL_ATTR_QUERY_TIMEOUT) {
            OnConnection(statement, [&](CSQLHandle& connection) {
                connection.SetAttribute(SQL_ATTR_QUERY_TIMEOUT, Value, StringLength, 0, eAccess_AppWrite);
            });
            return statement.GetState();
        }
        statement.SetAttribute(StmtAttributeMapper(Attribute), Value, StringLength, 0, eAccess_AppWrite);
        return statement.GetState();
    });
}

KYVO_EXPORT SQLRETURN SQL_API SQLGetStmtAttrW(SQLHSTMT StatementHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                                              SQLINTEGER BufferLength, SQLINTEGER* StringLength)
{
    KYVO_TRACE_ENTRY;
    return RunFrame(SQL_HANDLE_STMT, StatementHandle, EClear::kYes, [&](CSQLHandle& h) -> SQLRETURN {
        CHStatement& statement = static_cast<CHStatement&>(h);
        int64_t length = BufferLength;
        if (Attribute == SQL_ATTR_QUERY_TIMEOUT) {
            OnConnection(statement, [&](CSQLHandle& connection) {
                connection.GetAttribute(SQL_ATTR_QUERY_TIMEOUT, Value, length, 0, eAccess_AppRead);
            });
        } else {
            statement.GetAttribute(StmtAttributeMapper(Attribute), Value, length, 0, eAccess_AppRead);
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
