#include "CParameterText.h"

#include "VBlobWithPtr.h"
#include "VBoolean.h"
#include "VByte.h"
#include "VDuration.h"
#include "VFloat.h"
#include "VLong.h"
#include "VLong8.h"
#include "VReal.h"
#include "VTime.h"
#include "VUUID.h"
#include "VWord.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

using namespace qurn;

namespace {

bool IsDigit(uint16_t c) { return c >= '0' && c <= '9'; }

VString Trimmed(const VString& inText)
{
    VString text(inText);
    text.RemoveWhiteSpaces();
    return text;
}

// [+-]digits[.digits] (or [+-].digits): the integer part in outValue, false
// when the text is not such a number or the integer part overflows 64 bits.
bool ReadInteger(const VString& inText, int64_t& outValue, bool& outOverflow)
{
    outValue = 0;
    outOverflow = false;
    const uint16_t* p = inText.GetCPointer();
    int32_t n = inText.GetLength();
    int32_t i = 0;
    bool negative = false;
    if (i < n && (p[i] == '+' || p[i] == '-'))
        negative = p[i++] == '-';
    int32_t digits = 0;
    uint64_t magnitude = 0;
    for (; i < n && IsDigit(p[i]); ++i, ++digits) {
        uint64_t d = p[i] - '0';
        if (magnitude > (std::numeric_limits<uint64_t>::max() - d) / 10)
            outOverflow = true;
        else
            magnitude = magnitude * 10 + d;
    }
    int32_t fraction = 0;
    if (i < n && p[i] == '.') {
        for (++i; i < n && IsDigit(p[i]); ++i)
            ++fraction;
    }
    if (i != n || digits + fraction == 0)
        return false;
    uint64_t limit = negative ? uint64_t(1) << 63 : (uint64_t(1) << 63) - 1;
    if (magnitude > limit)
        outOverflow = true;
    if (outOverflow)
        return true;
    outValue = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

// [+-](digits[.digits]|.digits)([eE][+-]digits)
bool IsRealText(const VString& inText)
{
    const uint16_t* p = inText.GetCPointer();
    int32_t n = inText.GetLength();
    int32_t i = 0;
    if (i < n && (p[i] == '+' || p[i] == '-'))
        ++i;
    int32_t digits = 0;
    for (; i < n && IsDigit(p[i]); ++i)
        ++digits;
    if (i < n && p[i] == '.')
        for (++i; i < n && IsDigit(p[i]); ++i)
            ++digits;
    if (digits == 0)
        return false;
    if (i < n && (p[i] == 'e' || p[i] == 'E')) {
        ++i;
        if (i < n && (p[i] == '+' || p[i] == '-'))
            ++i;
        int32_t exponent = 0;
        for (; i < n && IsDigit(p[i]); ++i)
            ++exponent;
        if (exponent == 0)
            return false;
    }
    return i == n;
}

// The numbers of a date or time text: runs of digits, each followed by one
// separator character that is skipped. Reading starts at a 0-based index.
class NumberReader {
public:
    NumberReader(const VString& inText, int32_t inStart) : fText(inText), fPos(inStart) {}

    int16_t Next(int32_t* outDigits = nullptr)
    {
        const uint16_t* p = fText.GetCPointer();
        int32_t n = fText.GetLength();
        int32_t value = 0;
        int32_t digits = 0;
        for (; fPos < n && IsDigit(p[fPos]); ++fPos, ++digits) {
            if (value < 100000)
                value = value * 10 + (p[fPos] - '0');
        }
        if (fPos < n)
            ++fPos;
        if (outDigits != nullptr)
            *outDigits = digits;
        return static_cast<int16_t>(value);
    }

    // The fraction of a second as milliseconds: one digit counts hundreds,
    // two tens, three units; further digits are dropped.
    int16_t NextFraction()
    {
        const uint16_t* p = fText.GetCPointer();
        int32_t n = fText.GetLength();
        int32_t value = 0;
        int32_t digits = 0;
        for (; fPos < n && IsDigit(p[fPos]); ++fPos, ++digits) {
            if (digits < 3)
                value = value * 10 + (p[fPos] - '0');
        }
        if (fPos < n)
            ++fPos;
        for (int32_t d = digits; d < 3 && digits > 0; ++d)
            value *= 10;
        return static_cast<int16_t>(value);
    }

private:
    const VString& fText;
    int32_t fPos;
};

bool IsTimeType(int32_t inType) { return inType == 91 || inType == 92 || inType == 93 || inType == 110; }

int32_t HexDigit(uint16_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

VValueSingle* CParameterText::CreateFromEscape(const VString& inText, int32_t inSQLType)
{
    int32_t apostrophe = inText.FindUniChar('\'');
    if (apostrophe < 3)
        return nullptr;
    VString prefix;
    inText.GetSubString(1, apostrophe - 1, prefix);
    NumberReader reader(inText, apostrophe); // 0-based index of the character after the apostrophe
    if (prefix.Find(VString("ts"), 1, false) > 0) {
        int16_t year = reader.Next();
        int16_t month = reader.Next();
        int16_t day = reader.Next();
        int16_t hour = reader.Next();
        int16_t minute = reader.Next();
        int16_t second = reader.Next();
        int16_t millisecond = reader.NextFraction();
        auto* time = new VTime();
        time->FromUTCTime(year, month, day, hour, minute, second, millisecond);
        return time;
    }
    if (prefix.Find(VString("d"), 1, false) > 0) {
        int16_t year = reader.Next();
        int16_t month = reader.Next();
        int16_t day = reader.Next();
        auto* time = new VTime();
        time->FromUTCTime(year, month, day, 0, 0, 0, 0);
        return time;
    }
    int16_t hour = reader.Next();
    int16_t minute = reader.Next();
    int16_t second = reader.Next();
    if (inSQLType == 92 || inSQLType == 110)
        return new VDuration((int64_t(hour) * 3600 + int64_t(minute) * 60 + second) * 1000);
    auto* time = new VTime();
    time->FromUTCTime(0, 0, 0, hour, minute, second, 0);
    return time;
}

VBlobWithPtr* CParameterText::CreateFromHex(const VString& inText)
{
    VString text = Trimmed(inText);
    const uint16_t* p = text.GetCPointer();
    int32_t n = text.GetLength();
    std::vector<uint8_t> bytes;
    bytes.reserve(static_cast<size_t>(n / 2));
    for (int32_t i = 0; i < n; ++i) {
        if (HexDigit(p[i]) < 0)
            return nullptr;
    }
    for (int32_t i = 0; i + 1 < n; i += 2)
        bytes.push_back(static_cast<uint8_t>(HexDigit(p[i]) << 4 | HexDigit(p[i + 1])));
    return new VBlobWithPtr(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

VValueSingle* CParameterText::CreateValue(const VString& inText, int32_t inSQLType, EResult& outResult)
{
    outResult = kOK;
    auto integer = [&](int64_t inMin, int64_t inMax, int64_t& outValue) -> bool {
        bool overflow = false;
        if (!ReadInteger(Trimmed(inText), outValue, overflow)) {
            outResult = kInvalid;
            return false;
        }
        if (overflow || outValue < inMin || outValue > inMax) {
            outResult = kOutOfRange;
            return false;
        }
        return true;
    };
    int64_t number = 0;
    switch (inSQLType) {
    case 4:
        return integer(INT32_MIN, INT32_MAX, number) ? new VLong(static_cast<int32_t>(number)) : nullptr;
    case 5:
        return integer(INT16_MIN, INT16_MAX, number) ? new VWord(static_cast<int16_t>(number)) : nullptr;
    case -6:
        return integer(INT8_MIN, INT8_MAX, number) ? new VByte(static_cast<int8_t>(number)) : nullptr;
    case -5:
        return integer(INT64_MIN, INT64_MAX, number) ? new VLong8(number) : nullptr;
    case 7:
    case 8:
    case 2: {
        VString text = Trimmed(inText);
        if (!IsRealText(text)) {
            outResult = kInvalid;
            return nullptr;
        }
        if (inSQLType == 7)
            return new VReal(text.GetReal());
        auto* value = new VFloat();
        text.GetFloat(*value);
        return value;
    }
    case -7: {
        VString text = Trimmed(inText);
        if (text.EqualToString(VString("true"), false))
            return new VBoolean(true);
        if (text.EqualToString(VString("false"), false))
            return new VBoolean(false);
        bool overflow = false;
        if (!ReadInteger(text, number, overflow)) {
            outResult = kInvalid;
            return nullptr;
        }
        return new VBoolean(overflow || number != 0);
    }
    case -2: {
        VBlobWithPtr* blob = CreateFromHex(inText);
        if (blob == nullptr)
            outResult = kInvalid;
        return blob;
    }
    case -11: {
        auto* uuid = new VUUID();
        uuid->FromString(Trimmed(inText));
        return uuid;
    }
    default:
        break;
    }
    if (IsTimeType(inSQLType)) {
        if (VValueSingle* escaped = CreateFromEscape(inText, inSQLType))
            return escaped;
        VString text = Trimmed(inText);
        if (inSQLType == 92 || inSQLType == 110) {
            if (text.FindUniChar(':') > 0) {
                // hh:mm:ss[.fff], an optional minus before it.
                bool negative = text.GetLength() > 0 && text.GetUniChar(1) == '-';
                NumberReader reader(text, negative ? 1 : 0);
                int64_t hours = reader.Next();
                int64_t minutes = reader.Next();
                int64_t seconds = reader.Next();
                int64_t ms = ((hours * 60 + minutes) * 60 + seconds) * 1000 + reader.NextFraction();
                return new VDuration(negative ? -ms : ms);
            }
            auto* duration = new VDuration();
            duration->FromString(text);
            return duration;
        }
        auto* time = new VTime();
        time->FromString(text);
        return time;
    }
    return new VString(inText);
}
