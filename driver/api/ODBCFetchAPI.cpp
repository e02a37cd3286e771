// Exported functions that fetch rows of the current result: SQLFetch,
// SQLFetchScroll and SQLGetData. ODBC 2's SQLExtendedFetch is not exported
// (see kyvoodbc.map); its internal half stays with the fetch.
#include "ODBCFrame_p.h"

#include "CHStatement.h"
#include "CSQLParser.h"
#include "ODBCParsing.h"

using namespace kyvo;

namespace {

CHStatement& Statement(CSQLHandle& inHandle) { return static_cast<CHStatement&>(inHandle); }

} // namespace

KYVO_EXPORT SQLRETURN SQL_API SQLFetch(SQLHSTMT StatementHandle)
{
    KYVO_TRACE_ENTRY;
    return RunCancellableFrame(StatementHandle, EClear::kYes, [&](CSQLHandle& h) -> SQLRETURN {
        CHStatement& statement = Statement(h);
        return internalFetchScroll(statement, SQL_FETCH_NEXT, 1, statement.GetExtendedStatusArray());
    });
}

KYVO_EXPORT SQLRETURN SQL_API SQLFetchScroll(SQLHSTMT StatementHandle, SQLSMALLINT FetchOrientation,
                                             SQLLEN FetchOffset)
{
    KYVO_TRACE_ENTRY;
    return RunCancellableFrame(StatementHandle, EClear::kYes, [&](CSQLHandle& h) -> SQLRETURN {
        CHStatement& statement = Statement(h);
        return internalFetchScroll(statement, FetchOrientation, FetchOffset, statement.GetExtendedStatusArray());
    });
}

KYVO_EXPORT SQLRETURN SQL_API SQLGetData(SQLHSTMT StatementHandle, SQLUSMALLINT Col_or_Param_Num,
                                         SQLSMALLINT TargetType, SQLPOINTER TargetValuePtr, SQLLEN BufferLength,
                                         SQLLEN* StrLen_or_IndPtr)
{
    KYVO_TRACE_ENTRY;
    return RunCancellableFrame(StatementHandle, EClear::kYes, [&](CSQLHandle& h) -> SQLRETURN {
        if (TargetValuePtr == nullptr)
            return h.PushError(kSQLState_HY009, "You provided a null TargetPtr");
        CHStatement& statement = Statement(h);
        statement.SetOpenQueryFetchIndicator(Col_or_Param_Num, false);
        return statement.GetData(Col_or_Param_Num, TargetType, TargetValuePtr, BufferLength, StrLen_or_IndPtr);
    });
}
