// ColumnPlan.cpp - direct writes of the common pairs into bound buffers.
#include "ColumnPlan.h"

#include "CSQLParser_p.h"
#include "CharSet.h"
#include "ODBCParsing.h"
#include "StringUtils.h"
#include "VLong.h"
#include "VLong8.h"
#include "VReal.h"
#include "VString.h"
#include "VTime.h"
#include "VValueInfo.h"
#include "VWord.h"

#include <sql.h>
#include <sqlext.h>

#include <cfloat>
#include <cstddef>
#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kyvo::plan {

namespace {

// The value as an exact integer, for the integer classes the cache makes.
bool IntegerOf(const qurn::VValueSingle& inValue, int32_t inKind, int64_t& outValue)
{
    switch (inKind) {
    case qurn::VK_LONG: outValue = static_cast<const qurn::VLong&>(inValue).Get(); return true;
    case qurn::VK_LONG8: outValue = static_cast<const qurn::VLong8&>(inValue).Get(); return true;
    case qurn::VK_WORD: outValue = static_cast<const qurn::VWord&>(inValue).Get(); return true;
    default: return false;
    }
}

bool WriteInteger(const ColumnPlan& inPlan, int64_t inValue, void* outData)
{
    const int width = inPlan.fWidth;
    if (inPlan.fUnsigned) {
        if (inValue < 0 || (width < 8 && static_cast<uint64_t>(inValue) > (uint64_t(1) << (8 * width)) - 1))
            return false;
    } else if (width < 8) {
        const int64_t high = (int64_t(1) << (8 * width - 1)) - 1;
        if (inValue > high || inValue < -high - 1)
            return false;
    }
    switch (width) {
    case 1: {
        const uint8_t v = static_cast<uint8_t>(inValue);
        std::memcpy(outData, &v, 1);
        break;
    }
    case 2: {
        const uint16_t v = static_cast<uint16_t>(inValue);
        std::memcpy(outData, &v, 2);
        break;
    }
    case 4: {
        const uint32_t v = static_cast<uint32_t>(inValue);
        std::memcpy(outData, &v, 4);
        break;
    }
    default: std::memcpy(outData, &inValue, 8); break;
    }
    return true;
}

bool WriteReal(const ColumnPlan& inPlan, double inValue, void* outData)
{
    if (inPlan.fWidth == 4) {
        if (std::isfinite(inValue) && std::fabs(inValue) > FLT_MAX)
            return false; // out of range: the general path reports it
        const float v = static_cast<float>(inValue);
        std::memcpy(outData, &v, 4);
    } else {
        std::memcpy(outData, &inValue, 8);
    }
    return true;
}

// UTF-16 units read in place from bytes of any alignment (a value's stream
// form in the received bytes).
struct UnitsInBytes {
    const uint8_t* fBytes;
    uint16_t operator[](int32_t inIndex) const
    {
        uint16_t unit;
        std::memcpy(&unit, fBytes + 2 * static_cast<size_t>(inIndex), sizeof unit);
        return unit;
    }
};

// UTF-16 to UTF-8 in one pass into a buffer of inCapacity bytes: the whole
// characters that fit before the terminator are written, then the
// terminator, and the rest of the buffer is zeroed when the text is cut (as
// the general path cuts it). Answers the bytes of the whole text without
// terminator; a lone surrogate is written as U+FFFD.
template <class Units>
int64_t WriteUTF8(const Units& u, int32_t n, char* outBuffer, int64_t inCapacity)
{
    const int64_t room = inCapacity - 1;
    int64_t written = 0;
    int32_t i = 0;
    // The ASCII run that fits.
    const int64_t fast = n < room ? n : room;
    while (i < fast) {
        const uint16_t unit = u[i];
        if (unit >= 0x80)
            break;
        outBuffer[written++] = static_cast<char>(unit);
        ++i;
    }
    int64_t total = written;
    while (i < n) {
        const uint16_t unit = u[i];
        if (unit < 0x80) {
            if (total == written && total < room)
                outBuffer[written++] = static_cast<char>(unit);
            ++i;
            ++total;
            continue;
        }
        char bytes[4];
        const int count = StringUtils::EncodeUTF8(StringUtils::NextCharacter(u, n, i), bytes);
        if (total == written && total + count <= room) {
            for (int k = 0; k < count; ++k)
                outBuffer[written++] = bytes[k];
        }
        total += count;
    }
    outBuffer[written] = 0;
    if (written < total)
        std::memset(outBuffer + written + 1, 0, static_cast<size_t>(room - written));
    return total;
}

// UTF-16 to 4-byte wide text in a buffer of inCapacity bytes (at least 4):
// whole characters before the terminator, the bytes of a last partial
// character zeroed. Answers the characters of the whole text.
template <class Units>
int64_t WriteWide(const Units& u, int32_t n, uint8_t* outBuffer, int64_t inCapacity)
{
    const int64_t slots = inCapacity / 4;
    int64_t written = 0;
    int64_t total = 0;
    int32_t i = 0;
    while (i < n) {
        const uint32_t c = StringUtils::NextCharacter(u, n, i);
        if (written < slots - 1) {
            std::memcpy(outBuffer + written * 4, &c, 4);
            ++written;
        }
        ++total;
    }
    std::memset(outBuffer + written * 4, 0, 4);
    const int64_t used = (written + 1) * 4;
    if (total > written) {
        // Cut: what lies past the terminator within the buffer is zeroed.
        const int64_t end = total * 4 + 4 < inCapacity ? total * 4 + 4 : inCapacity;
        if (end > used)
            std::memset(outBuffer + used, 0, static_cast<size_t>(end - used));
    }
    return total;
}

// A text of n units into a text target by the plan.
template <class Units>
void WriteText(const ColumnPlan& inPlan, const Units& inUnits, int32_t n, void* outData, Eodbc3ErrorCode& outStatus,
               int64_t& outLength)
{
    if (inPlan.fPath == EDirect::kTextUTF8) {
        outLength = WriteUTF8(inUnits, n, static_cast<char*>(outData), inPlan.fCapacity);
        if (outLength + 1 > inPlan.fCapacity)
            outStatus = kSQLState_01004;
    } else {
        const int64_t characters = WriteWide(inUnits, n, static_cast<uint8_t*>(outData), inPlan.fCapacity);
        outLength = characters * 4;
        if (outLength + 4 > inPlan.fCapacity)
            outStatus = kSQLState_01004;
    }
}

// A time's UTC fields into a time stamp or date target by the plan.
void WriteTime(const ColumnPlan& inPlan, int16_t y, int16_t mo, int16_t d, int16_t h, int16_t mi, int16_t s,
               int16_t ms, void* outData, Eodbc3ErrorCode& outStatus, int64_t& outLength)
{
    if (inPlan.fPath == EDirect::kTimeStamp) {
        const TIMESTAMP_STRUCT stamp = sqlparser_p::MakeTimeStamp(y, mo, d, h, mi, s, ms);
        std::memcpy(outData, &stamp, 16);
        outLength = 16;
    } else {
        DATE_STRUCT date;
        std::memset(&date, 0, sizeof(date));
        date.year = static_cast<SQLSMALLINT>(y);
        date.month = static_cast<SQLUSMALLINT>(mo);
        date.day = static_cast<SQLUSMALLINT>(d);
        std::memcpy(outData, &date, 6);
        outLength = 6;
        if (h != 0 || mi != 0 || s != 0 || ms != 0)
            outStatus = kSQLState_01S07;
    }
}

// The stream form of a date or time stamp into a time stamp or date target
// by the plan. The form holds the time's own fields: year (16 bits), month,
// day (signed bytes), milliseconds of the day (32 bits).
inline void WriteTimeForm(const ColumnPlan& inPlan, const uint8_t* inBytes, void* outData, Eodbc3ErrorCode& outStatus,
                          int64_t& outLength)
{
    int16_t year;
    int32_t ms;
    std::memcpy(&year, inBytes, sizeof year);
    std::memcpy(&ms, inBytes + 4, sizeof ms);
    const auto month = static_cast<int8_t>(inBytes[2]);
    const auto day = static_cast<int8_t>(inBytes[3]);
    WriteTime(inPlan, year, month, day, static_cast<int16_t>(ms / 3600000), static_cast<int16_t>((ms / 60000) % 60),
              static_cast<int16_t>((ms / 1000) % 60), static_cast<int16_t>(ms % 1000), outData, outStatus, outLength);
}

// A number into an integer or real target by the plan; false when out of
// the target's range.
bool WriteNumber(const ColumnPlan& inPlan, int64_t inValue, void* outData, int64_t& outLength)
{
    if (inPlan.fPath == EDirect::kInteger ? !WriteInteger(inPlan, inValue, outData)
                                          : !WriteReal(inPlan, static_cast<double>(inValue), outData))
        return false;
    outLength = inPlan.fWidth;
    return true;
}

} // namespace

ColumnPlan PlanColumn(int32_t inAppCType, int32_t inCanonical, int64_t inBufferLength, int32_t inCharSet,
                      bool inHasData, bool inDynamic)
{
    ColumnPlan plan;
    if (!inHasData || inDynamic)
        return plan;
    switch (inCanonical) {
    case SQL_C_TINYINT:
    case SQL_C_SHORT:
    case SQL_C_LONG:
    case SQL_BIGINT:
        plan.fPath = EDirect::kInteger;
        plan.fWidth = inCanonical == SQL_C_TINYINT ? 1 : inCanonical == SQL_C_SHORT ? 2 : inCanonical == SQL_C_LONG ? 4 : 8;
        plan.fUnsigned = inAppCType == SQL_C_UTINYINT || inAppCType == SQL_C_USHORT || inAppCType == SQL_C_ULONG ||
                         inAppCType == SQL_C_UBIGINT;
        break;
    case SQL_C_FLOAT:
    case SQL_C_DOUBLE:
        plan.fPath = EDirect::kReal;
        plan.fWidth = inCanonical == SQL_C_FLOAT ? 4 : 8;
        break;
    case SQL_C_CHAR:
        // Straight from the bytes in UTF-8 only: any other set (the system's
        // default set among them) takes the general conversion.
        if (inCharSet == qurn::VTC_UTF_8 && inBufferLength >= 1 && inBufferLength <= INT32_MAX) {
            plan.fPath = EDirect::kTextUTF8;
            plan.fCapacity = inBufferLength;
        }
        break;
    case SQL_C_WCHAR:
        if (inBufferLength >= 4 && inBufferLength <= INT32_MAX) {
            plan.fPath = EDirect::kTextWide;
            plan.fCapacity = inBufferLength;
        }
        break;
    case SQL_C_TYPE_TIMESTAMP: plan.fPath = EDirect::kTimeStamp; break;
    case SQL_C_TYPE_DATE: plan.fPath = EDirect::kDate; break;
    default: break;
    }
    return plan;
}

bool WriteDirect(const ColumnPlan& inPlan, const qurn::VValueSingle& inValue, void* outData,
                 Eodbc3ErrorCode& outStatus, int64_t& outLength)
{
    outStatus = kSQLState_00000;
    switch (inPlan.fPath) {
    case EDirect::kGeneral: return false;
    case EDirect::kInteger: {
        int64_t value = 0;
        if (!IntegerOf(inValue, sqlparser_p::KindOf(inValue), value) || !WriteInteger(inPlan, value, outData))
            return false;
        outLength = inPlan.fWidth;
        return true;
    }
    case EDirect::kReal: {
        const int32_t kind = sqlparser_p::KindOf(inValue);
        double real = 0;
        int64_t integer = 0;
        if (kind == qurn::VK_REAL)
            real = static_cast<const qurn::VReal&>(inValue).Get();
        else if (IntegerOf(inValue, kind, integer))
            real = static_cast<double>(integer);
        else
            return false;
        if (!WriteReal(inPlan, real, outData))
            return false;
        outLength = inPlan.fWidth;
        return true;
    }
    case EDirect::kTextUTF8:
    case EDirect::kTextWide: {
        if (sqlparser_p::KindOf(inValue) != qurn::VK_STRING)
            return false;
        const auto& text = static_cast<const qurn::VString&>(inValue);
        WriteText(inPlan, text.GetCPointer(), text.GetLength(), outData, outStatus, outLength);
        return true;
    }
    case EDirect::kTimeStamp:
    case EDirect::kDate: {
        if (sqlparser_p::KindOf(inValue) != qurn::VK_TIME)
            return false;
        int16_t y, mo, d, h, mi, s, ms;
        static_cast<const qurn::VTime&>(inValue).GetUTCTime(y, mo, d, h, mi, s, ms);
        WriteTime(inPlan, y, mo, d, h, mi, s, ms, outData, outStatus, outLength);
        return true;
    }
    }
    return false;
}

bool WriteFromStreamForm(const ColumnPlan& inPlan, int32_t inType, const uint8_t* inBytes, void* outData,
                         Eodbc3ErrorCode& outStatus, int64_t& outLength)
{
    outStatus = kSQLState_00000;
    switch (inPlan.fPath) {
    case EDirect::kGeneral: return false;
    case EDirect::kInteger:
    case EDirect::kReal:
        switch (inType) {
        case eType_INTEGER: {
            int32_t value;
            std::memcpy(&value, inBytes, sizeof value);
            return WriteNumber(inPlan, value, outData, outLength);
        }
        case eType_BIGINT: {
            int64_t value;
            std::memcpy(&value, inBytes, sizeof value);
            return WriteNumber(inPlan, value, outData, outLength);
        }
        case eType_SMALLINT: {
            int16_t value;
            std::memcpy(&value, inBytes, sizeof value);
            return WriteNumber(inPlan, value, outData, outLength);
        }
        case eType_REAL: {
            if (inPlan.fPath != EDirect::kReal)
                return false;
            double value;
            std::memcpy(&value, inBytes, sizeof value);
            if (!WriteReal(inPlan, value, outData))
                return false;
            outLength = inPlan.fWidth;
            return true;
        }
        default: return false;
        }
    case EDirect::kTextUTF8:
    case EDirect::kTextWide: {
        if (inType != eType_CHAR && inType != eType_WCHAR)
            return false;
        int32_t word;
        std::memcpy(&word, inBytes, sizeof word);
        if (word > 0)
            return false;
        const auto units = static_cast<int32_t>(-static_cast<int64_t>(word));
        WriteText(inPlan, UnitsInBytes{inBytes + 4}, units, outData, outStatus, outLength);
        return true;
    }
    case EDirect::kTimeStamp:
    case EDirect::kDate: {
        if (inType != eType_TIMESTAMP && inType != eType_DATE)
            return false;
        WriteTimeForm(inPlan, inBytes, outData, outStatus, outLength);
        return true;
    }
    }
    return false;
}

namespace {

// Copies inCount UTF-16 units (bytes of any alignment) to bytes while each
// is ASCII; false at the first block that is not (the blocks before it
// written).
[[gnu::always_inline]] inline bool CopyASCII(const uint8_t* inUnits, int32_t inCount, char* outBytes)
{
    int32_t i = 0;
#if defined(__SSE2__)
    const __m128i high = _mm_set1_epi16(static_cast<int16_t>(0xFF80));
    const auto load = [inUnits](int32_t inAt) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(inUnits + 2 * static_cast<size_t>(inAt)));
    };
    const auto ascii = [&high](__m128i inUnits8) {
        return _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(inUnits8, high), _mm_setzero_si128())) == 0xFFFF;
    };
    if (inCount >= 16) {
        // Sixteen units at a time; the last sixteen overlap the ones before.
        for (;;) {
            const __m128i low = load(i);
            const __m128i next = load(i + 8);
            if (!ascii(_mm_or_si128(low, next)))
                return false;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(outBytes + i), _mm_packus_epi16(low, next));
            if (i + 16 == inCount)
                return true;
            i = i + 32 <= inCount ? i + 16 : inCount - 16;
        }
    }
    if (inCount >= 8) {
        // The first eight units and the last eight, which may overlap.
        const __m128i first = load(0);
        const __m128i last = load(inCount - 8);
        if (!ascii(_mm_or_si128(first, last)))
            return false;
        _mm_storel_epi64(reinterpret_cast<__m128i*>(outBytes), _mm_packus_epi16(first, first));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(outBytes + inCount - 8), _mm_packus_epi16(last, last));
        return true;
    }
#endif
    const UnitsInBytes units{inUnits};
    for (; i < inCount; ++i) {
        const uint16_t unit = units[i];
        if (unit >= 0x80)
            return false;
        outBytes[i] = static_cast<char>(unit);
    }
    return true;
}

// The run's rows from inFirst written by inWrite(bytes, data, length) while
// it answers true, with the lengths written where the application has them:
// the loop is made for each pair of length buffers, so that a row asks after
// neither (most applications bind one buffer for the indicator and the
// length, and the run has no octet length of its own then).
template <bool kIndicator, bool kOctetLength, class Write>
size_t RunRowsWith(const ColumnRun& inRun, size_t inFirst, size_t inEnd, Write inWrite)
{
    // The run's fields in locals: the writes into the buffers could reach
    // them, as far as the compiler knows, and would have them read per row.
    const size_t cellStep = inRun.fCellStep;
    const int64_t dataStep = inRun.fDataStep;
    const int64_t indicatorStep = inRun.fIndicatorStep;
    const uint8_t* const bytes = inRun.fBytes;
    const wire::Cell* cell = inRun.fCells + inFirst * cellStep;
    uint8_t* data = inRun.fData + static_cast<int64_t>(inFirst) * dataStep;
    const int64_t at = static_cast<int64_t>(inFirst) * indicatorStep;
    char* indicator = kIndicator ? reinterpret_cast<char*>(inRun.fIndicator) + at : nullptr;
    char* octetLength = kOctetLength ? reinterpret_cast<char*>(inRun.fOctetLength) + at : nullptr;
    for (size_t i = inFirst; i < inEnd; ++i) {
        if (cell->fKind != wire::ECell::kBytes)
            return i;
        int64_t length = 0;
        if (!inWrite(bytes + cell->fOffset, data, length))
            return i;
        if constexpr (kIndicator) {
            std::memcpy(indicator, &length, sizeof length);
            indicator += indicatorStep;
        }
        if constexpr (kOctetLength) {
            std::memcpy(octetLength, &length, sizeof length);
            octetLength += indicatorStep;
        }
        cell += cellStep;
        data += dataStep;
    }
    return inEnd;
}

template <class Write>
size_t RunRows(const ColumnRun& inRun, size_t inFirst, size_t inEnd, Write inWrite)
{
    if (inRun.fIndicator != nullptr)
        return inRun.fOctetLength != nullptr ? RunRowsWith<true, true>(inRun, inFirst, inEnd, inWrite)
                                             : RunRowsWith<true, false>(inRun, inFirst, inEnd, inWrite);
    return inRun.fOctetLength != nullptr ? RunRowsWith<false, true>(inRun, inFirst, inEnd, inWrite)
                                         : RunRowsWith<false, false>(inRun, inFirst, inEnd, inWrite);
}

// The writes of one value by a plan, for a run and for a cell alone; each
// answers false for a value that must go the long way (nothing written).
// Runs have them inlined into their loops.
#define KYVO_INLINE_WRITE [[gnu::always_inline]] inline

template <class Number>
KYVO_INLINE_WRITE bool CopyNumber(const ColumnPlan&, int32_t, const uint8_t* inBytes, uint8_t* outData, int64_t& outLength)
{
    std::memcpy(outData, inBytes, sizeof(Number));
    outLength = sizeof(Number);
    return true;
}

// A 64-bit integer into a narrower signed target, when it is in the target's
// range; out of range, the long way (which reports 22003).
template <class Number>
KYVO_INLINE_WRITE bool NarrowNumber(const ColumnPlan&, int32_t, const uint8_t* inBytes, uint8_t* outData,
                                    int64_t& outLength)
{
    int64_t value;
    std::memcpy(&value, inBytes, sizeof value);
    if (value < std::numeric_limits<Number>::min() || value > std::numeric_limits<Number>::max())
        return false;
    const auto narrowed = static_cast<Number>(value);
    std::memcpy(outData, &narrowed, sizeof narrowed);
    outLength = sizeof(Number);
    return true;
}

// ASCII that fits with its terminator; anything else the long way.
KYVO_INLINE_WRITE bool CopyASCIIText(const ColumnPlan& inPlan, int32_t, const uint8_t* inBytes, uint8_t* outData, int64_t& outLength)
{
    int32_t word;
    std::memcpy(&word, inBytes, sizeof word);
    if (word > 0 || -static_cast<int64_t>(word) >= inPlan.fCapacity)
        return false;
    const auto units = static_cast<int32_t>(-static_cast<int64_t>(word));
    char* text = reinterpret_cast<char*>(outData);
    if (!CopyASCII(inBytes + 4, units, text))
        return false;
    text[units] = 0;
    outLength = units;
    return true;
}

KYVO_INLINE_WRITE bool WriteTimeStampFields(const ColumnPlan& inPlan, int32_t, const uint8_t* inBytes, uint8_t* outData,
                          int64_t& outLength)
{
    int32_t ms;
    std::memcpy(&ms, inBytes + 4, sizeof ms);
    if (ms < 0 || ms >= 86400000) {
        // Fields no server sends, as the time's own reading makes them.
        Eodbc3ErrorCode status = kSQLState_00000;
        WriteTimeForm(inPlan, inBytes, outData, status, outLength);
        return true;
    }
    // A time of the day: its fields one from the other.
    int16_t year;
    std::memcpy(&year, inBytes, sizeof year);
    const auto day = static_cast<uint32_t>(ms);
    const uint32_t hour = day / 3600000;
    const uint32_t minutes = day - hour * 3600000;
    const uint32_t minute = minutes / 60000;
    const uint32_t seconds = minutes - minute * 60000;
    const uint32_t second = seconds / 1000;
    // Field by field into the buffer (a whole struct built first costs
    // shifts to pack it into registers).
    const auto put16 = [outData](size_t inAt, uint16_t inField) {
        std::memcpy(outData + inAt, &inField, sizeof inField);
    };
    put16(offsetof(TIMESTAMP_STRUCT, year), static_cast<uint16_t>(year));
    put16(offsetof(TIMESTAMP_STRUCT, month), static_cast<uint16_t>(static_cast<int8_t>(inBytes[2])));
    put16(offsetof(TIMESTAMP_STRUCT, day), static_cast<uint16_t>(static_cast<int8_t>(inBytes[3])));
    put16(offsetof(TIMESTAMP_STRUCT, hour), static_cast<uint16_t>(hour));
    put16(offsetof(TIMESTAMP_STRUCT, minute), static_cast<uint16_t>(minute));
    put16(offsetof(TIMESTAMP_STRUCT, second), static_cast<uint16_t>(second));
    const uint32_t fraction = (seconds - second * 1000) * 1000000;
    std::memcpy(outData + offsetof(TIMESTAMP_STRUCT, fraction), &fraction, sizeof fraction);
    outLength = sizeof(TIMESTAMP_STRUCT);
    return true;
}

// Any other pair the plan takes, with no status to report.
KYVO_INLINE_WRITE bool WriteByStreamForm(const ColumnPlan& inPlan, int32_t inType, const uint8_t* inBytes, uint8_t* outData,
                       int64_t& outLength)
{
    Eodbc3ErrorCode status = kSQLState_00000;
    return WriteFromStreamForm(inPlan, inType, inBytes, outData, status, outLength) && status == kSQLState_00000;
}

// A run of rows by one of the writes above, inlined into the loop.
template <CellWrite Write>
size_t RunBy(const ColumnPlan& inPlan, const ColumnRun& inRun, size_t inFirst, size_t inEnd)
{
    const int32_t type = inRun.fType;
    return RunRows(inRun, inFirst, inEnd, [&inPlan, type](const uint8_t* inBytes, uint8_t* outData, int64_t& outLength) {
        return Write(inPlan, type, inBytes, outData, outLength);
    });
}

} // namespace

CellWrite CellWriteFor(const ColumnPlan& inPlan, int32_t inType)
{
    switch (inPlan.fPath) {
    case EDirect::kGeneral: return nullptr;
    case EDirect::kInteger:
        // The stream form is the number itself when the widths match.
        if (!inPlan.fUnsigned && inPlan.fWidth == 4 && inType == eType_INTEGER)
            return &CopyNumber<int32_t>;
        if (!inPlan.fUnsigned && inPlan.fWidth == 8 && inType == eType_BIGINT)
            return &CopyNumber<int64_t>;
        // SQLite's integers are 64 bits: a 32-bit target takes most of them.
        if (!inPlan.fUnsigned && inPlan.fWidth == 4 && inType == eType_BIGINT)
            return &NarrowNumber<int32_t>;
        break;
    case EDirect::kReal:
        if (inPlan.fWidth == 8 && inType == eType_REAL)
            return &CopyNumber<double>;
        break;
    case EDirect::kTextUTF8:
        if (inType != eType_CHAR && inType != eType_WCHAR)
            return nullptr;
        return &CopyASCIIText;
    case EDirect::kTimeStamp:
        if (inType != eType_TIMESTAMP && inType != eType_DATE)
            return nullptr;
        return &WriteTimeStampFields;
    default: break;
    }
    return &WriteByStreamForm;
}

size_t WriteRun(const ColumnPlan& inPlan, const ColumnRun& inRun, size_t inFirst, size_t inEnd)
{
    const CellWrite write = CellWriteFor(inPlan, inRun.fType);
    if (write == nullptr)
        return inFirst;
    if (write == &CopyNumber<int32_t>)
        return RunBy<CopyNumber<int32_t>>(inPlan, inRun, inFirst, inEnd);
    if (write == &CopyNumber<int64_t>)
        return RunBy<CopyNumber<int64_t>>(inPlan, inRun, inFirst, inEnd);
    if (write == &NarrowNumber<int32_t>)
        return RunBy<NarrowNumber<int32_t>>(inPlan, inRun, inFirst, inEnd);
    if (write == &CopyNumber<double>)
        return RunBy<CopyNumber<double>>(inPlan, inRun, inFirst, inEnd);
    if (write == &CopyASCIIText)
        return RunBy<CopyASCIIText>(inPlan, inRun, inFirst, inEnd);
    if (write == &WriteTimeStampFields)
        return RunBy<WriteTimeStampFields>(inPlan, inRun, inFirst, inEnd);
    return RunBy<WriteByStreamForm>(inPlan, inRun, inFirst, inEnd);
}

} // namespace kyvo::plan
