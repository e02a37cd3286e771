// ODBCInternalExecute.h - the internal halves of preparing, executing and
// reading results, shared by the exported functions and the driver's own
// queries (catalog functions, local result sets). The caller holds the driver
// lock; none clears records unless it says so.
#pragma once

#include "VString.h"

#include <cstdint>

class CHStatement;

// Prepares the text on the statement: HY090 for an empty text, HY010 while
// an execution waits for data at execution (which goes on waiting). Answers
// the statement's state (SQL_INVALID_HANDLE for a null statement).
int16_t internalSQLPrepare(CHStatement* inStatement, const qurn::VString& inText);

// Executes the prepared statement, or answers SQL_NEED_DATA (99) while a
// data-at-execution parameter still wants its data; with outValuePtr the
// application's token of that parameter is stored there. HY010 when nothing
// was prepared, and, without outValuePtr (SQLExecute), while an execution
// waits for data at execution (which goes on waiting).
int16_t internalSQLExecute(CHStatement& inStatement, void** outValuePtr);

// SQLParamData and SQLPutData (after the check of SQLPutData's pointer; a
// length below 0 other than SQL_NULL_DATA and SQL_NTS is HY090): HY010 unless
// an execution waits for data at execution. A call that fails
// ends that run, as a driver manager expects: the statement is then ready
// for its next execution, which asks for the data again.
int16_t internalSQLParamData(CHStatement& inStatement, void** outValuePtr);
int16_t internalSQLPutData(CHStatement& inStatement, const void* inData, int64_t inLength);

// Clears the statement's records and moves to its next result: SQL_NO_DATA
// when there is none.
int16_t internalSQLMoreResults(CHStatement& inStatement);

// The affected rows of the current result into *outCount (nothing when either
// pointer is null).
void internalSQLRowCount(CHStatement* inStatement, int64_t* outCount);
