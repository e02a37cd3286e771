// Exported functions that fetch rows of the current result: SQLFetch,
// SQLFetchScroll, SQLExtendedFetch and SQLGetData.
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

// ODBC 2's fetch of a rowset (SQL_ROWSET_SIZE rows), for ODBC 2 applications,
// whose calls iODBC hands the driver as they are: the rows' statuses go into
// the application's own array, which SQLSetPos then fills, and their count
// into RowCountPtr (SQL_ATTR_ROW_STATUS_PTR and SQL_ATTR_ROWS_FETCHED_PTR are
// left alone); SQL_FETCH_BOOKMARK takes the bookmark itself as FetchOffset.
// A fetch that fails writes neither.
KYVO_EXPORT SQLRETURN SQL_API SQLExtendedFetch(SQLHSTMT StatementHandle, SQLUSMALLINT FetchOrientation,
                                               SQLLEN FetchOffset, SQLULEN* RowCountPtr,
                                               SQLUSMALLINT* RowStatusArray)
{
    KYVO_TRACE_ENTRY;
    static_assert(sizeof(SQLULEN) == sizeof(uint64_t), "the row count is written at 64 bits");
    return RunCancellableFrame(StatementHandle, EClear::kYes, [&](CSQLHandle& h) -> SQLRETURN {
        return internalSQLExtendedFetch(Statement(h), static_cast<int16_t>(FetchOrientation), FetchOffset,
                                        reinterpret_cast<uint64_t*>(RowCountPtr), RowStatusArray);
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
