// CSQLParserIn.cpp - a held C value made into a typed value.
#include "CSQLParser.h"

#include "VValueSingle.h"

qurn::VValueSingle* CSQLParser::CreateVValue()
{
    fStatus = kSQLState_HYC00;
    return nullptr;
}

qurn::VValueSingle* CSQLParser::CreateVValue(Eodbc3Type)
{
    fStatus = kSQLState_HYC00;
    return nullptr;
}

qurn::VValueSingle* CSQLParser::ConvertValue(const qurn::VValueSingle&, Eodbc3Type, Eodbc3ErrorCode& outStatus)
{
    outStatus = kSQLState_HYC00;
    return nullptr;
}

qurn::VValueSingle* CSQLParser::CreateVValueFromText(const qurn::VString&, Eodbc3Type, Eodbc3ErrorCode& outStatus)
{
    outStatus = kSQLState_HYC00;
    return nullptr;
}
