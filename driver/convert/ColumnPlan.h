// ColumnPlan.h - the conversion plan of one bound column: chosen once per
// fetch from the column's C type, its canonical code, the buffer length and
// the narrow character set, it writes the common pairs (integers, reals, text
// as UTF-8 or 4-byte wide text, time stamps and dates) straight from the
// cached value into the application's buffer, without a holder per value.
//
// A direct write gives exactly what CSQLParser's general conversion gives for
// the same value and buffer: the same bytes, the same length and the same
// status (01004 for cut text, 01S07 for a date with a time of day). Values the
// plan does not take (other classes, numbers out of the target's range,
// nulls) answer false, and the caller takes the general path for them.
#pragma once

#include "Eodbc3ErrorCode.h"

#include <cstdint>

namespace qurn {
class VValueSingle;
} // namespace qurn

namespace kyvo::plan {

enum class EDirect : uint8_t {
    kGeneral,   // every value through CSQLParser
    kInteger,   // numbers to SQL_C_[S|U](TINYINT|SHORT|LONG|BIGINT)
    kReal,      // numbers to SQL_C_DOUBLE or SQL_C_FLOAT
    kTextUTF8,  // strings to SQL_C_CHAR in UTF-8
    kTextWide,  // strings to SQL_C_WCHAR (4 bytes a character)
    kTimeStamp, // times to SQL_C_TYPE_TIMESTAMP
    kDate       // times to SQL_C_TYPE_DATE
};

struct ColumnPlan {
    EDirect fPath = EDirect::kGeneral;
    uint8_t fWidth = 0;     // bytes of an integer or real target
    bool fUnsigned = false; // an unsigned integer target
    int64_t fCapacity = 0;  // bytes of a text target
};

// The plan of a column whose values go to a buffer of inBufferLength bytes
// as the C type inAppCType (canonical code inCanonical); narrow text is
// written in inCharSet (a toolbox character set). Driver-grown buffers and
// columns without a data buffer take the general path.
ColumnPlan PlanColumn(int32_t inAppCType, int32_t inCanonical, int64_t inBufferLength, int32_t inCharSet,
                      bool inHasData, bool inDynamic);

// Writes a value that is not null by the plan into outData. False when the
// value needs the general path (nothing is written then); otherwise
// outStatus is the conversion's SQLSTATE and outLength the length for the
// indicator (for text the length of the whole text without terminator).
bool WriteDirect(const ColumnPlan& inPlan, const qurn::VValueSingle& inValue, void* outData,
                 Eodbc3ErrorCode& outStatus, int64_t& outLength);

} // namespace kyvo::plan
