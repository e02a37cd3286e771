#include "ODBCInternalExecute.h"

#include "CHStatement.h"

int16_t internalSQLPrepare(CHStatement* inStatement, const qurn::VString& inText)
{
    if (inStatement == nullptr)
        return kSQL_INVALID_HANDLE;
    if (inText.IsEmpty())
        return inStatement->PushError(kSQLState_HY090);
    return inStatement->Prepare(inText);
}

int16_t internalSQLExecute(CHStatement& inStatement, void** outValuePtr)
{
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
