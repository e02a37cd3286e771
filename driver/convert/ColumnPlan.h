// ColumnPlan.h - the conversion plan of one bound column: chosen once per
// fetch from the column's C type, its canonical code, the buffer length and
// the narrow character set, it writes the common pairs (integers, reals, text
// as UTF-8 or 4-byte wide text, time stamps and dates) straight from the
// value's received bytes (its stream form) or from a typed value into the
// application's buffer, without a holder per value.
//
// A direct write gives exactly what CSQLParser's general conversion gives for
// the same value and buffer: the same bytes, the same length and the same
// status (01004 for cut text, 01S07 for a date with a time of day). Values the
// plan does not take (other classes, numbers out of the target's range,
// nulls) answer false, and the caller takes the general path for them.
#pragma once

#include "Eodbc3ErrorCode.h"
#include "RowWindow.h"

#include <cstddef>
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
// written in inCharSet (a toolbox character set: only UTF-8 is written
// straight, any other set takes the general path). Driver-grown buffers and
// columns without a data buffer take the general path.
ColumnPlan PlanColumn(int32_t inAppCType, int32_t inCanonical, int64_t inBufferLength, int32_t inCharSet,
                      bool inHasData, bool inDynamic);

// Writes a value that is not null by the plan into outData. False when the
// value needs the general path (nothing is written then); otherwise
// outStatus is the conversion's SQLSTATE and outLength the length for the
// indicator (for text the length of the whole text without terminator).
bool WriteDirect(const ColumnPlan& inPlan, const qurn::VValueSingle& inValue, void* outData,
                 Eodbc3ErrorCode& outStatus, int64_t& outLength);

// The same from the stream form of a value of the canonical server type
// inType at inBytes (a form RowWindow counts: integers, reals, dates, time
// stamps, untagged texts): what WriteDirect writes for the typed value read
// from those bytes.
bool WriteFromStreamForm(const ColumnPlan& inPlan, int32_t inType, const uint8_t* inBytes, void* outData,
                         Eodbc3ErrorCode& outStatus, int64_t& outLength);

// Where the values of one bound column go for a run of rows of a window:
// row i's cell is fCells[i * fCellStep], its bytes in fBytes, and its data,
// indicator and octet length (when not null) lie i steps from the first.
struct ColumnRun {
    const wire::Cell* fCells = nullptr;
    size_t fCellStep = 0;
    const uint8_t* fBytes = nullptr;
    int32_t fType = 0; // the column's canonical server type
    uint8_t* fData = nullptr;
    int64_t fDataStep = 0;
    int64_t* fIndicator = nullptr;
    int64_t* fOctetLength = nullptr;
    int64_t fIndicatorStep = 0;
};

// The write of one value by a plan from its stream form (the value of server
// type inType at inBytes) into outData, with its length for the indicator:
// what WriteRun writes for one row. False when the value must go the long
// way (WriteFromStreamForm or the general conversion), nothing written then.
using CellWrite = bool (*)(const ColumnPlan& inPlan, int32_t inType, const uint8_t* inBytes, uint8_t* outData,
                           int64_t& outLength);
// The write of the plan for values of server type inType, chosen once for a
// column; null when no value of that type goes by the plan.
CellWrite CellWriteFor(const ColumnPlan& inPlan, int32_t inType);

// Writes rows inFirst, inFirst + 1, ... of the run by the plan, as long as
// each row's cell holds received bytes that WriteFromStreamForm writes with
// no status to report (no truncation, no lost time of day); the length goes
// to the indicator and octet length. Answers the first row not written
// (inEnd when all were): that row is the caller's (its buffer may hold part
// of a value, which the caller's own write of the row replaces).
size_t WriteRun(const ColumnPlan& inPlan, const ColumnRun& inRun, size_t inFirst, size_t inEnd);

} // namespace kyvo::plan
