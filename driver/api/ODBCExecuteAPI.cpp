// Exported functions that prepare and execute statements, feed data at
// execution, and move through and close results.
#include "ODBCFrame_p.h"

#include "CHStatement.h"
#include "ODBCInternalExecute.h"

using namespace kyvo;

namespace {

CHStatement& Statement(CSQLHandle& inHandle) { return static_cast<CHStatement&>(inHandle); }

// A call of a data-at-execution cycle that gathers data (SQLPutData, a
// SQLParamData that names the next parameter) and that a cancel reached
// while it ran cancels the execution, as ODBC has it: the cycle ends and the
// call answers HY008; the application runs the statement again. A driver
// manager that took the cancel for one of a statement with no call in
// progress (iODBC, looking a moment before the call began) has ended the
// cycle in its own state meanwhile: a call that went on would leave it
// waiting for data the statement no longer asks for, refusing the
// statement's other calls for good. Any other result is the call's own.
SQLRETURN EndCycleIfCancelled(CSQLHandle& ioHandle, SQLRETURN inResult)
{
    const CHandleGate* gate = ioHandle.GetGate().get();
    if (!SQL_SUCCEEDED(inResult) && inResult != SQL_NEED_DATA)
        return inResult;
    if (gate == nullptr || !gate->RunningCallCancelled())
        return inResult;
    Statement(ioHandle).EndDataAtExecution();
    ioHandle.FlushErrors();
    return ioHandle.PushError(kSQLState_HY008);
}

// SQLPrepare and SQLExecDirect for wide and narrow text: the text is read
// whole or refused, then prepared (and run).
template <class Char>
SQLRETURN PrepareText(SQLHSTMT inStatement, const Char* inText, SQLINTEGER inLength, bool inExecute)
{
    return RunCancellableFrame(inStatement, EClear::kYes, [&](CSQLHandle& h) -> SQLRETURN {
        qurn::VString text;
        if (!WholeStatementText(h, inText, inLength) || !TextOf(h, inText, inLength, text))
            return h.GetState();
        int16_t result = internalSQLPrepare(&Statement(h), text);
        if (!inExecute || static_cast<uint16_t>(result) > 1)
            return h.GetState();
        return internalSQLExecute(Statement(h), nullptr);
    });
}

} // namespace

KYVO_EXPORT SQLRETURN SQL_API SQLPrepareW(SQLHSTMT StatementHandle, SQLWCHAR* StatementText, SQLINTEGER TextLength)
{
    KYVO_TRACE_ENTRY;
    return PrepareText(StatementHandle, StatementText, TextLength, false);
}

KYVO_EXPORT SQLRETURN SQL_API SQLPrepare(SQLHSTMT StatementHandle, SQLCHAR* StatementText, SQLINTEGER TextLength)
{
    KYVO_TRACE_ENTRY;
    return PrepareText(StatementHandle, StatementText, TextLength, false);
}

KYVO_EXPORT SQLRETURN SQL_API SQLExecute(SQLHSTMT StatementHandle)
{
    KYVO_TRACE_ENTRY;
    return RunCancellableFrame(StatementHandle, EClear::kYes,
                               [&](CSQLHandle& h) -> SQLRETURN { return internalSQLExecute(Statement(h), nullptr); });
}

KYVO_EXPORT SQLRETURN SQL_API SQLExecDirectW(SQLHSTMT StatementHandle, SQLWCHAR* StatementText,
                                             SQLINTEGER TextLength)
{
    KYVO_TRACE_ENTRY;
    return PrepareText(StatementHandle, StatementText, TextLength, true);
}

KYVO_EXPORT SQLRETURN SQL_API SQLExecDirect(SQLHSTMT StatementHandle, SQLCHAR* StatementText, SQLINTEGER TextLength)
{
    KYVO_TRACE_ENTRY;
    return PrepareText(StatementHandle, StatementText, TextLength, true);
}

KYVO_EXPORT SQLRETURN SQL_API SQLParamData(SQLHSTMT StatementHandle, SQLPOINTER* Value)
{
    KYVO_TRACE_ENTRY;
    return RunCancellableFrame(StatementHandle, EClear::kYes, [&](CSQLHandle& h) -> SQLRETURN {
        const SQLRETURN result = internalSQLParamData(Statement(h), Value);
        return result == SQL_NEED_DATA ? EndCycleIfCancelled(h, result) : result;
    });
}

KYVO_EXPORT SQLRETURN SQL_API SQLPutData(SQLHSTMT StatementHandle, SQLPOINTER Data, SQLLEN StrLen_or_Ind)
{
    KYVO_TRACE_ENTRY;
    return RunCancellableFrame(StatementHandle, EClear::kYes, [&](CSQLHandle& h) -> SQLRETURN {
        // A null needs no data.
        if (Data == nullptr && StrLen_or_Ind != SQL_NULL_DATA)
            return h.PushError(kSQLState_HY009);
        static const char kNone = 0;
        return EndCycleIfCancelled(h, internalSQLPutData(Statement(h), Data != nullptr ? Data : &kNone, StrLen_or_Ind));
    });
}

KYVO_EXPORT SQLRETURN SQL_API SQLRowCount(SQLHSTMT StatementHandle, SQLLEN* RowCount)
{
    KYVO_TRACE_ENTRY;
    return RunFrame(SQL_HANDLE_STMT, StatementHandle, EClear::kYes, [&](CSQLHandle& h) -> SQLRETURN {
        if (RowCount == nullptr)
            return Statement(h).GetUpdateCount(nullptr);
        int64_t count = 0;
        Statement(h).GetUpdateCount(&count);
        *RowCount = static_cast<SQLLEN>(count);
        return h.GetState();
    });
}

KYVO_EXPORT SQLRETURN SQL_API SQLMoreResults(SQLHSTMT StatementHandle)
{
    KYVO_TRACE_ENTRY;
    // internalSQLMoreResults clears the records itself.
    return RunCancellableFrame(StatementHandle, EClear::kNo,
                               [&](CSQLHandle& h) -> SQLRETURN { return internalSQLMoreResults(Statement(h)); });
}

KYVO_EXPORT SQLRETURN SQL_API SQLCloseCursor(SQLHSTMT StatementHandle)
{
    KYVO_TRACE_ENTRY;
    return RunFrame(SQL_HANDLE_STMT, StatementHandle, EClear::kYes, [&](CSQLHandle& h) -> SQLRETURN {
        // A cursor that a cancel closed under the application is closed.
        const bool closedByCancel = Statement(h).TakeCursorClosedByCancel();
        if (!Statement(h).CloseCursor() && h.IsStateClear() && !closedByCancel)
            return h.PushError(kSQLState_24000, "No cursor was open on this StatementHandle.");
        return h.GetState();
    });
}

KYVO_EXPORT SQLRETURN SQL_API SQLCancel(SQLHSTMT StatementHandle)
{
    KYVO_TRACE_ENTRY;
    // No gate: the calls in progress on the statement are reached where they
    // are, and a statement with none has its close marked for its next call.
    // The statement's records are left alone (they are its last call's).
    if (StTraceEntry* trace = StTraceEntry::CurrentTraced())
        trace->AddHandle(StatementHandle);
    try {
        return TraceResult(CHStatement::PostCancel(StatementHandle) ? SQL_SUCCESS : SQL_INVALID_HANDLE);
    } catch (...) {
        return TraceResult(SQL_ERROR);
    }
}

SQLRETURN kyvo::CloseIdleStatement(CSQLHandle& ioStatement)
{
    CHStatement& statement = Statement(ioStatement);
    const RecordsAside lastCall(ioStatement);
    // A statement waiting for data at execution leaves that cycle.
    if (statement.IsNeedingData())
        statement.EndDataAtExecution();
    if (statement.CloseCursor())
        statement.SetCursorClosedByCancel();
    if (ioStatement.GetState() == kSQL_ERROR)
        return SQL_ERROR;
    // A driver manager that refuses the fetches after the close (iODBC does,
    // having taken the cancel for one of a statement with no call in
    // progress) shows these records behind its own: a cancelled fetch's would
    // read as every one of them cancelled.
    lastCall.PutBackWithout(ioStatement, kSQLState_HY008);
    return SQL_SUCCESS;
}

void kyvo::SettleRecordsOfMarkedClose(CSQLHandle& ioHandle)
{
    const CStatementCalls* calls = ioHandle.GetCalls().get();
    if (calls == nullptr || !calls->IsCloseMarked())
        return;
    const RecordsAside records(ioHandle);
    records.PutBackWithout(ioHandle, kSQLState_HY008);
}

SQLRETURN kyvo::AnswerCancelledBeforeItRan(CSQLHandle& ioStatement)
{
    CHStatement& statement = Statement(ioStatement);
    if (statement.IsNeedingData())
        statement.EndDataAtExecution();
    return ioStatement.PushError(kSQLState_HY008);
}
