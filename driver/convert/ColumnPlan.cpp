// ColumnPlan.cpp - direct writes of the common pairs into bound buffers.
#include "ColumnPlan.h"

#include "CSQLParser_p.h"
#include "CharSet.h"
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
#include <cmath>
#include <cstring>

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

// UTF-16 to UTF-8 in one pass into a buffer of inCapacity bytes: what fits
// before the terminator is written (a character may be cut, as the general
// path cuts its UTF-8 bytes), then the terminator. Answers the bytes of the
// whole text without terminator; a lone surrogate is written as U+FFFD.
int64_t WriteUTF8(const qurn::VString& inText, char* outBuffer, int64_t inCapacity)
{
    const uint16_t* u = inText.GetCPointer();
    const int32_t n = inText.GetLength();
    const int64_t room = inCapacity - 1;
    int64_t written = 0;
    int32_t i = 0;
    // The ASCII run that fits.
    const int64_t fast = n < room ? n : room;
    while (i < fast && u[i] < 0x80)
        outBuffer[written++] = static_cast<char>(u[i++]);
    int64_t total = written;
    while (i < n) {
        if (u[i] < 0x80) {
            if (total < room)
                outBuffer[written++] = static_cast<char>(u[i]);
            ++i;
            ++total;
            continue;
        }
        char bytes[4];
        const int count = StringUtils::EncodeUTF8(StringUtils::NextCharacter(u, n, i), bytes);
        for (int k = 0; k < count; ++k, ++total)
            if (total < room)
                outBuffer[written++] = bytes[k];
    }
    outBuffer[written] = 0;
    return total;
}

// UTF-16 to 4-byte wide text in a buffer of inCapacity bytes (at least 4):
// whole characters before the terminator, the bytes of a last partial
// character zeroed. Answers the characters of the whole text.
int64_t WriteWide(const qurn::VString& inText, uint8_t* outBuffer, int64_t inCapacity)
{
    const uint16_t* u = inText.GetCPointer();
    const int32_t n = inText.GetLength();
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
        // A handle without a character set of its own reads UTF-8.
        if ((inCharSet <= 0 || inCharSet == qurn::VTC_UTF_8) && inBufferLength >= 1 && inBufferLength <= INT32_MAX) {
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
        if (inPlan.fPath == EDirect::kTextUTF8) {
            outLength = WriteUTF8(text, static_cast<char*>(outData), inPlan.fCapacity);
            if (outLength + 1 > inPlan.fCapacity)
                outStatus = kSQLState_01004;
        } else {
            const int64_t characters = WriteWide(text, static_cast<uint8_t*>(outData), inPlan.fCapacity);
            outLength = characters * 4;
            if (outLength + 4 > inPlan.fCapacity)
                outStatus = kSQLState_01004;
        }
        return true;
    }
    case EDirect::kTimeStamp:
    case EDirect::kDate: {
        if (sqlparser_p::KindOf(inValue) != qurn::VK_TIME)
            return false;
        int16_t y, mo, d, h, mi, s, ms;
        static_cast<const qurn::VTime&>(inValue).GetUTCTime(y, mo, d, h, mi, s, ms);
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
        return true;
    }
    }
    return false;
}

} // namespace kyvo::plan
