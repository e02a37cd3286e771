// LocalResultSet.cpp - results that the driver makes itself (the type list,
// catalog results): described through the same header token lists as a
// server result, with every row in the row cache from the start.
#include "CHStatement.h"
#include "ColumnDescriptor.h"
#include "Eodbc3ErrorCode.h"

int16_t CHStatement::BuildEmptyResultSet(const ColumnDescriptor*, int16_t)
{
    return PushError(kSQLState_HYC00);
}

int16_t CHStatement::AddToRowSet(const std::vector<qurn::VValueSingle*>*)
{
    return PushError(kSQLState_HYC00);
}

bool CHStatement::RequestAndCallbackForeachRow(const qurn::VString&, SQLRowCallback, void*)
{
    PushError(kSQLState_HYC00);
    return false;
}
