// Exported positioned operations: SQLSetPos and SQLBulkOperations.
#include "ODBCFrame_p.h"

#include "CHStatement.h"

using namespace kyvo;

KYVO_EXPORT SQLRETURN SQL_API SQLSetPos(SQLHSTMT StatementHandle, SQLSETPOSIROW RowNumber, SQLUSMALLINT Operation,
                                        SQLUSMALLINT LockType)
{
    KYVO_TRACE_ENTRY;
    return RunCancellableFrame(StatementHandle, EClear::kYes, [&](CSQLHandle& h) -> SQLRETURN {
        return internalSQLSetPos(static_cast<CHStatement&>(h), RowNumber, Operation, LockType);
    });
}

KYVO_EXPORT SQLRETURN SQL_API SQLBulkOperations(SQLHSTMT StatementHandle, SQLSMALLINT Operation)
{
    KYVO_TRACE_ENTRY;
    return RunCancellableFrame(StatementHandle, EClear::kYes, [&](CSQLHandle& h) -> SQLRETURN {
        return internalSQLBulkOperations(static_cast<CHStatement&>(h), Operation);
    });
}
