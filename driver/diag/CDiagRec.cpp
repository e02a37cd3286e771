/*
 * Turns a record's code into its SQLSTATE and messages; the warning test and the full text both go
 * through GetRow's bounds check.
 */
#include "CDiagRec.h"

#include "CDiagRecTable_p.h"

#include <cstring>

const char* const CDiagRec::sHeaderEnd = ":\n";

CDiagRec::CDiagRec(Eodbc3ErrorCode inCode, const qurn::VString& inText, int32_t inNativeError)
    : fCode(inCode)
    , fNativeError(inNativeError)
    , fText(inText)
{
}

const CDiagRec::ErrorRow& CDiagRec::GetRow(Eodbc3ErrorCode inCode)
{
    // kSQLState_Count is already one past the last row.
    if (inCode < 0 || inCode >= kSQLState_Count)
        return sErrorsArray[kSQLState_HY000];
    return sErrorsArray[inCode];
}

bool CDiagRec::IsWarning(Eodbc3ErrorCode inCode)
{
    // Two characters decide: 01004 and 01S07 match, 08S01 does not.
    return std::strncmp(GetSQLState(inCode), "01", 2) == 0;
}

void CDiagRec::GetFullText(qurn::VString& outText) const
{
    outText = qurn::VString(GetRow(fCode).fMessage);
    if (!fText.IsEmpty()) {
        outText.AppendString(qurn::VString(sHeaderEnd));
        outText.AppendString(fText);
    }
}
