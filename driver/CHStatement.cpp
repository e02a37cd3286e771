/*
 * Records HYC00 for attribute access and for ending a transaction, so a caller gets an error
 * record instead of a silent success.
 */
#include "CHStatement.h"

CHStatement::CHStatement(CSQLHandle* inParent)
    : CSQLHandle(inParent, kHandle_Stmt)
{
}

AttributeValue* CHStatement::GetAttributePtr(int32_t, int16_t, uint32_t)
{
    PushError(kSQLState_HYC00, "Statement attributes are not available yet.");
    return nullptr;
}

void CHStatement::SetAttribute(AttributeValue&, int32_t, void*, int64_t, int16_t) {}

void CHStatement::SQLEndTran(int16_t)
{
    PushError(kSQLState_HYC00);
}
