// ODBCInternalExecute.h - the internal halves of preparing, executing and
// reading results, shared by the exported functions and the driver's own
// queries (catalog functions, local result sets). The caller holds the driver
// lock; none clears records unless it says so.
#pragma once

#include "VString.h"

#include <cstdint>

class CHStatement;

// Prepares the text on the statement: HY090 for an empty text. Answers the
// statement's state (SQL_INVALID_HANDLE for a null statement).
int16_t internalSQLPrepare(CHStatement* inStatement, const qurn::VString& inText);

// Executes the prepared statement, or answers SQL_NEED_DATA (99) while a
// data-at-execution parameter still wants its data; with outValuePtr the
// application's token of that parameter is stored there. HY010 when nothing
// was prepared.
int16_t internalSQLExecute(CHStatement& inStatement, void** outValuePtr);

// Clears the statement's records and moves to its next result: SQL_NO_DATA
// when there is none.
int16_t internalSQLMoreResults(CHStatement& inStatement);

// The affected rows of the current result into *outCount (nothing when either
// pointer is null).
void internalSQLRowCount(CHStatement* inStatement, int64_t* outCount);
