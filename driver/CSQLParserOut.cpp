// CSQLParserOut.cpp - a typed value written into the current buffer as a C type.
#include "CSQLParser.h"

#include "VValueSingle.h"

void CSQLParser::_Init(const qurn::VValueSingle&, int16_t, int64_t)
{
    fStatus = kSQLState_HYC00;
    fLength = 0;
}

void CSQLParser::_WriteText(const qurn::VString&, int64_t) {}

void CSQLParser::_WriteBytes(const void*, int64_t, int64_t) {}
