#include "ODBCInternalExecute.h"

#include "CHStatement.h"

namespace {

const char* const kWaitingForData = "The statement is waiting for data at execution.";

} // namespace

int16_t internalSQLPrepare(CHStatement* inStatement, const qurn::VString& inText)
{
    if (inStatement == nullptr)
        return kSQL_INVALID_HANDLE;
    if (inStatement->IsNeedingData())
        return inStatement->PushError(kSQLState_HY010, kWaitingForData);
    if (inText.IsEmpty())
        return inStatement->PushError(kSQLState_HY090);
    return inStatement->Prepare(inText);
}

int16_t internalSQLExecute(CHStatement& inStatement, void** outValuePtr)
{
    if (outValuePtr == nullptr && inStatement.IsNeedingData())
        return inStatement.PushError(kSQLState_HY010, kWaitingForData);
    if (!inStatement.IsPrepared())
        return inStatement.PushError(kSQLState_HY010, "No statement was prepared on this StatementHandle.");
    if (inStatement.ParamData(outValuePtr) > 0) {
        inStatement.SetNeedingData(true);
        if (!inStatement.IsStateClear())
            return inStatement.GetState();
        return kSQL_NEED_DATA;
    }
    if (!inStatement.IsStateClear())
        return inStatement.GetState();
    return inStatement.Execute();
}

int16_t internalSQLParamData(CHStatement& inStatement, void** outValuePtr)
{
    // Only an execution that answered SQL_NEED_DATA waits for data.
    if (!inStatement.IsNeedingData())
        return inStatement.PushError(kSQLState_HY010);
    void* scratch = nullptr;
    const int16_t result = internalSQLExecute(inStatement, outValuePtr != nullptr ? outValuePtr : &scratch);
    if (result == kSQL_ERROR)
        inStatement.EndDataAtExecution();
    return result;
}

int16_t internalSQLPutData(CHStatement& inStatement, const void* inData, int64_t inLength)
{
    const bool waiting = inStatement.IsNeedingData();
    const int16_t result =
        inLength < 0 && inLength != -1 /* SQL_NULL_DATA */ && inLength != -3 /* SQL_NTS */
            ? inStatement.PushError(kSQLState_HY090)
            : inStatement.PutData(inData, inLength);
    if (result == kSQL_ERROR && waiting)
        inStatement.EndDataAtExecution();
    return result;
}

int16_t internalSQLMoreResults(CHStatement& inStatement)
{
    inStatement.FlushErrors();
    int16_t result = inStatement.LoadResultSet();
    if (static_cast<uint16_t>(result) > 1)
        return result;
    return inStatement.LoadUpdateCount();
}

void internalSQLRowCount(CHStatement* inStatement, int64_t* outCount)
{
    if (inStatement != nullptr && outCount != nullptr)
        inStatement->GetUpdateCount(outCount);
}
