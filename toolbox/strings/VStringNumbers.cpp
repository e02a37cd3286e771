// VStringNumbers.cpp - numbers as text and back, printf-style formatting
// and placeholders filled from a bag.
#include "VString.h"
#include "HexDigit.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <limits>
#include <locale.h>
#include <string>
#include <sys/types.h>
#include <vector>

#include "UnicodeCodecs_p.h"
#include "VCppMemMgr.h"
#include "VDuration.h"
#include "VFloat.h"
#include "VTime.h"
#include "VUUID.h"
#include "StPackedDictionaryKey.h"
#include "VValueBag.h"
#include "VStringUTF8_p.h"
#include "VIntlMgr.h"

namespace qurn {

// ---------------------------------------------------------------------------
// Four-character codes

VOsTypeString::VOsTypeString(uint32_t inCode)
{
    // The code's high byte becomes the first character: 0x54455854 gives the bytes 54 45 58 54,
    // the text "TEXT". Shifting, rather than copying memory, keeps that order whatever the byte
    // order of the machine.
    const char bytes[4] = {static_cast<char>(inCode >> 24), static_cast<char>(inCode >> 16),
                           static_cast<char>(inCode >> 8), static_cast<char>(inCode)};
    AppendUTF8Bytes(*this, bytes, 4);
}

// ---------------------------------------------------------------------------
// Numbers

namespace {

// The C locale, made once: reals are written and read with a dot whatever
// locale the host application set.
locale_t CLocale()
{
    // A function-local static is initialised once even when several threads arrive together. The
    // locale is never freed, so callers may hold the handle for as long as they like.
    static const locale_t sCLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return sCLocale;
}

// Decimal digits of a magnitude, written backwards.
int32_t DecimalDigits(uint64_t inMagnitude, bool inNegative, uint16_t (&outUnits)[24])
{
    // Filling starts at the end because the lowest digit comes out first. The largest 64-bit
    // magnitude has 20 digits, so with a minus sign at most 21 of the 24 units are used. The index
    // returned is that of the first unit written.
    int32_t pos = 24;
    // Testing at the bottom lets zero pass through once and come out as "0" rather than as no
    // digits.
    do {
        outUnits[--pos] = static_cast<uint16_t>('0' + inMagnitude % 10);
        inMagnitude /= 10;
    } while (inMagnitude != 0);
    if (inNegative)
        outUnits[--pos] = '-';
    return pos;
}

VString& AppendDecimal(VString& ioText, uint64_t inMagnitude, bool inNegative)
{
    uint16_t units[24];
    const int32_t first = DecimalDigits(inMagnitude, inNegative, units);
    return ioText.AppendUniChars(units + first, 24 - first);
}

// Negating in unsigned arithmetic avoids the overflow that -INT64_MIN would cause: INT64_MIN gives
// 2^63, which fits in the unsigned result. For -5, ~value is 4 and adding 1 gives 5.
uint64_t Magnitude(int64_t inValue)
{
    return inValue < 0 ? ~static_cast<uint64_t>(inValue) + 1 : static_cast<uint64_t>(inValue);
}

// T sets the widest result, and both buffers are sized from it. It has to be unsigned: a signed T
// would sign-extend into the 64-bit work value, and a negative byte would then yield 16 digits for
// a buffer of two.
template <class T>
void StringFromHexLong(VString& ioText, T inValue, bool inPrefix)
{
    constexpr int32_t kDigits = static_cast<int32_t>(sizeof(T) * 2);
    static const char kHex[] = "0123456789ABCDEF";
    uint16_t digits[kDigits];
    int32_t count = 0;
    uint64_t value = inValue;
    do {
        digits[kDigits - 1 - count++] = static_cast<uint16_t>(kHex[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    // Zero padding goes with the prefix only. 0x1F as a 32-bit value gives "0x001F" with it and
    // "1F" without; 0x12345 gives "0x00012345"; a 64-bit value of nine digits is padded to 16.
    // One-byte values are padded to two.
    int32_t padded = count;
    if (inPrefix) {
        if (sizeof(T) == 1)
            padded = 2;
        else if (count <= 4)
            padded = 4;
        else if (count <= 8)
            padded = 8;
        else
            padded = (count + 7) / 8 * 8;
    }
    uint16_t text[kDigits + 2];
    int32_t n = 0;
    if (inPrefix) {
        text[n++] = '0';
        text[n++] = 'x';
    }
    for (int32_t i = count; i < padded; ++i)
        text[n++] = '0';
    for (int32_t i = kDigits - count; i < kDigits; ++i)
        text[n++] = digits[i];
    // The digits go through a separate string whose room is asked for first. If that request
    // fails, the target is left cleared rather than holding its former text.
    VString result;
    if (!result.GetCPointerForWrite(n)) {
        ioText.Clear();
        return;
    }
    result.FromUniChars(text, n);
    ioText.FromString(result);
}

} // namespace

// The value widens to 64 bits before its sign is dropped, so INT32_MIN comes out as "-2147483648"
// with no special case.
VString& VString::AppendLong(int32_t inValue) { return AppendDecimal(*this, Magnitude(inValue), inValue < 0); }

VString& VString::AppendLong8(int64_t inValue) { return AppendDecimal(*this, Magnitude(inValue), inValue < 0); }

VString& VString::AppendULong8(uint64_t inValue) { return AppendDecimal(*this, inValue, false); }

VString& VString::AppendReal(double inValue)
{
    char text[64];
    // uselocale switches the calling thread only, so other threads keep their own setting while
    // this one formats. The previous locale must be put back before anything else runs here, or
    // later formatting in the host would change.
    const locale_t previous = uselocale(CLocale());
    const int size = std::snprintf(text, sizeof(text), "%.14G", inValue);
    uselocale(previous);
    // snprintf returns the length the text would have had, not what was stored, so the count is
    // capped at the room left beside the terminating zero. A negative result appends nothing.
    if (size > 0)
        AppendUTF8Bytes(*this, text, std::min<size_t>(static_cast<size_t>(size), sizeof(text) - 1));
    return *this;
}

namespace {

// A real's scientific text from to_chars, taken apart.
struct Scientific {
    bool fNegative = false;
    int fCount = 0; // digits, without the point
    char fDigits[24];
    int fExponent = 0;
};

// For "-1.25e-07" this yields the negative flag, the digits 1, 2, 5 with a count of 3, and the
// exponent -7. The value is then d.ddd times ten to that exponent, with the point implied after
// the first digit.
inline void SplitScientific(const char* inText, const char* inEnd, Scientific& outParts)
{
    // [-]d[.d...]e(+|-)dd[d]
    const char* p = inText;
    outParts.fNegative = *p == '-';
    p += outParts.fNegative ? 1 : 0;
    int count = 0;
    outParts.fDigits[count++] = *p++;
    if (p < inEnd && *p == '.') {
        for (++p; p < inEnd && *p != 'e'; ++p) {
            // Digits past the array's end would be dropped rather than written beyond it.
            if (count < static_cast<int>(sizeof(outParts.fDigits)))
                outParts.fDigits[count++] = *p;
        }
    }
    outParts.fCount = count;
    int exponent = 0;
    const bool negative = p + 1 < inEnd && p[1] == '-';
    // At this point p stands on the 'e', so two steps pass both it and the sign, which has just
    // been read through p[1].
    for (p += 2; p < inEnd; ++p)
        exponent = exponent * 10 + (*p - '0');
    outParts.fExponent = negative ? -exponent : exponent;
}

} // namespace

// Writes to outText, which needs kRealTextRoom chars, and returns the count written. No
// terminating zero is added, so callers must go by that count.
int32_t VString::FormatRealRoundTrip(double inValue, char* outText)
{
    // Whole numbers below 10^14 in magnitude: "%.14G" writes all their digits
    // and they read back exactly. -0 takes the general path for its sign.
    if (inValue == std::trunc(inValue) && std::fabs(inValue) < 1e14 && !(inValue == 0 && std::signbit(inValue)))
        return static_cast<int32_t>(std::to_chars(outText, outText + kRealTextRoom, static_cast<int64_t>(inValue)).ptr -
                                    outText);
    // The shortest digits that read back as the same double (of those, the
    // closest to it), laid out as "%.<precision>G" lays out its digits, the
    // precision being 14 or the count of digits when greater: trailing zeros
    // dropped, scientific below 1E-4 and from 10^precision up.
    char scientific[48];
    const char* end =
        std::to_chars(scientific, scientific + sizeof(scientific), inValue, std::chars_format::scientific).ptr;
    Scientific parts;
    SplitScientific(scientific, end, parts);
    // The precision decides where positional layout ends. 123456789012345.6 has 16 digits and
    // exponent 14, so it stays positional; with a fixed 14 it would turn scientific. 1E14 has one
    // digit, so precision is 14 and it is written "1E+14".
    const int precision = std::max(14, parts.fCount);
    char* out = outText;
    if (parts.fNegative)
        *out++ = '-';
    const char* digits = parts.fDigits;
    int count = parts.fCount;
    const int exponent = parts.fExponent;
    // One digit is always kept, which is how -0 still has its "0" to follow the sign.
    while (count > 1 && digits[count - 1] == '0')
        --count;
    if (exponent < -4 || exponent >= precision) {
        *out++ = digits[0];
        if (count > 1) {
            *out++ = '.';
            for (int i = 1; i < count; ++i)
                *out++ = digits[i];
        }
        *out++ = 'E';
        *out++ = exponent < 0 ? '-' : '+';
        // The exponent has at least two digits, as printf writes it: 0.00001 becomes "1E-05".
        // Three-digit exponents come out whole from to_chars.
        const int magnitude = exponent < 0 ? -exponent : exponent;
        if (magnitude < 10)
            *out++ = '0';
        out = std::to_chars(out, outText + kRealTextRoom, magnitude).ptr;
    } else if (exponent >= 0) {
        // The integer part takes exponent + 1 digits, with zeros standing in where the digits run
        // out. 1234.5 has the digits 12345 and exponent 3, so "1234" is written here and "5"
        // follows the point.
        for (int i = 0; i <= exponent; ++i)
            *out++ = i < count ? digits[i] : '0';
        if (count > exponent + 1) {
            *out++ = '.';
            for (int i = exponent + 1; i < count; ++i)
                *out++ = digits[i];
        }
    } else {
        *out++ = '0';
        *out++ = '.';
        // An exponent of -1 needs no zero after the point, and each step lower needs one more.
        // 0.00012 has exponent -4, so three zeros come before "12".
        for (int i = exponent + 1; i < 0; ++i)
            *out++ = '0';
        for (int i = 0; i < count; ++i)
            *out++ = digits[i];
    }
    return static_cast<int32_t>(out - outText);
}

VString& VString::AppendOsType(uint32_t inCode)
{
    const char bytes[4] = {static_cast<char>(inCode >> 24), static_cast<char>(inCode >> 16),
                           static_cast<char>(inCode >> 8), static_cast<char>(inCode)};
    AppendUTF8Bytes(*this, bytes, 4);
    return *this;
}

// The narrow widths widen to 32 bits without change of value, so one routine serves them.
void VString::FromByte(int8_t inValue) { FromLong(inValue); }

void VString::FromWord(int16_t inValue) { FromLong(inValue); }

void VString::FromLong(int32_t inValue)
{
    // The append functions add to whatever text is there, so it has to be emptied first. The other
    // decimal and real setters follow the same order: empty, append, then mark the string as not
    // null and changed.
    Truncate(0);
    AppendLong(inValue);
    SetNull(false);
    SetDirty(true);
}

void VString::FromLong8(int64_t inValue)
{
    Truncate(0);
    AppendLong8(inValue);
    SetNull(false);
    SetDirty(true);
}

void VString::FromULong8(uint64_t inValue)
{
    Truncate(0);
    AppendULong8(inValue);
    SetNull(false);
    SetDirty(true);
}

void VString::FromReal(double inValue)
{
    Truncate(0);
    AppendReal(inValue);
    SetNull(false);
    SetDirty(true);
}

void VString::FromOsType(uint32_t inCode)
{
    const char bytes[4] = {static_cast<char>(inCode >> 24), static_cast<char>(inCode >> 16),
                           static_cast<char>(inCode >> 8), static_cast<char>(inCode)};
    FromBlock(bytes, 4, VTC_UTF_8);
}

void VString::FromBoolean(bool inValue) { FromString(VString(inValue ? "true" : "false")); }

void VString::FromHexLong(uint64_t inValue, bool inPrefix) { StringFromHexLong<uint64_t>(*this, inValue, inPrefix); }

void VString::FromHexLong(int64_t inValue, bool inPrefix)
{
    // Negative values show their two's complement pattern at the width of their own type: -1 gives
    // 16 F's here, eight from the 32-bit overload and two from the 8-bit one. The cast to the
    // unsigned type of equal width is what stops sign extension.
    StringFromHexLong<uint64_t>(*this, static_cast<uint64_t>(inValue), inPrefix);
}

void VString::FromHexLong(uint32_t inValue, bool inPrefix) { StringFromHexLong<uint32_t>(*this, inValue, inPrefix); }

void VString::FromHexLong(int32_t inValue, bool inPrefix)
{
    StringFromHexLong<uint32_t>(*this, static_cast<uint32_t>(inValue), inPrefix);
}

void VString::FromHexLong(uint8_t inValue, bool inPrefix) { StringFromHexLong<uint8_t>(*this, inValue, inPrefix); }

void VString::FromHexLong(int8_t inValue, bool inPrefix)
{
    StringFromHexLong<uint8_t>(*this, static_cast<uint8_t>(inValue), inPrefix);
}

VString VString::ToString(int32_t inValue)
{
    VString text;
    text.AppendLong(inValue);
    return text;
}

VString VString::ToString(int64_t inValue)
{
    VString text;
    text.AppendLong8(inValue);
    return text;
}

VString VString::ToString(uint64_t inValue)
{
    VString text;
    text.AppendULong8(inValue);
    return text;
}

VString VString::ToString(uint32_t inValue)
{
    VString text;
    // Every 32-bit unsigned value fits in a signed 64-bit one, so no value can pick up a minus
    // sign here.
    text.AppendLong8(static_cast<int64_t>(inValue));
    return text;
}

// Reads leniently: units that are neither digits, minus signs nor the decimal separator are
// skipped. With a dot as separator, "1,234.9" gives 1234 and "abc-5" gives -5. Text without digits
// gives 0, and too many digits wrap modulo 2^64.
int64_t VString::GetLong8() const
{
    if (fLength == 0)
        return 0;
    // The current settings' decimal separator, fetched at the first unit
    // that is neither a digit nor a minus sign.
    int32_t decimalSeparator = -1;
    uint64_t value = 0;
    bool negative = false;
    for (int32_t i = 0; i < fLength; ++i) {
        const uint16_t unit = fString[i];
        if (unit >= '0' && unit <= '9') {
            value = value * 10 + (unit - '0');
        } else if (unit == '-') {
            // A minus counts until a non-zero digit has been read, so "12-3" gives 123 while "-12"
            // gives -12.
            if (value == 0)
                negative = true;
        } else {
            // The settings are asked at most once per call, and not at all for plain digits. -1
            // can stand for "not fetched" because no 16-bit unit equals it.
            if (decimalSeparator < 0)
                decimalSeparator = VIntlMgr::GetCurrentDecimalSeparator();
            // The separator ends the number, so the fraction is cut off, not rounded: "-3.9" gives
            // -3 where the separator is a dot. Without this stop the digits after it would be
            // joined on, giving -39.
            if (unit == decimalSeparator)
                break;
        }
    }
    return static_cast<int64_t>(negative ? ~value + 1 : value);
}

int32_t VString::GetLong() const
{
    const int64_t value = GetLong8();
    // A value outside the range becomes 0 rather than the nearest limit: "2147483648" gives 0.
    // GetWord keeps the same rule for 16 bits.
    return value >= INT32_MIN && value <= INT32_MAX ? static_cast<int32_t>(value) : 0;
}

int16_t VString::GetWord() const
{
    const int64_t value = GetLong8();
    return value >= INT16_MIN && value <= INT16_MAX ? static_cast<int16_t>(value) : 0;
}

double VString::GetReal() const
{
    if (fLength == 0)
        return 0.0;
    // One UTF-16 unit needs at most three UTF-8 bytes, and a surrogate pair needs four for its two
    // units, so three per unit is enough. The extra byte holds the terminating zero that strtod_l
    // relies on.
    std::vector<char> bytes(static_cast<size_t>(fLength) * 3 + 1);
    size_t consumed = 0;
    size_t produced = 0;
    utf::EncodeUTF8(fString, static_cast<size_t>(fLength), &consumed, reinterpret_cast<uint8_t*>(bytes.data()),
                    bytes.size() - 1, &produced);
    bytes[produced] = 0;
    char* end = nullptr;
    // Parsing stops at the first character that can't belong to the number, so "12abc" gives 12.
    // Since the C locale wants a dot, "1,5" gives 1, whereas GetLong8 follows the user's
    // separator.
    const double value = strtod_l(bytes.data(), &end, CLocale());
    // An end pointer that hasn't moved means no number was found, and the result is then 0.
    return end == bytes.data() ? 0.0 : value;
}

bool VString::GetBoolean() const { return EqualToString(VString("true"), false); }

uint32_t VString::GetOsType() const
{
    // Text shorter than four bytes is filled out with spaces: "ab" gives 0x61622020. The encoder
    // is given room for four bytes, so longer text adds nothing beyond them.
    uint8_t bytes[4] = {' ', ' ', ' ', ' '};
    size_t consumed = 0;
    size_t produced = 0;
    utf::EncodeUTF8(fString, static_cast<size_t>(fLength), &consumed, bytes, 4, &produced);
    return (static_cast<uint32_t>(bytes[0]) << 24) | (static_cast<uint32_t>(bytes[1]) << 16) |
           (static_cast<uint32_t>(bytes[2]) << 8) | bytes[3];
}

// Units that aren't hex digits are passed over, which also disposes of a prefix: in "0x1F" the 0
// adds nothing, the x is skipped, and 0x1F remains. A minus sign is ignored as well. Beyond 16
// digits the earliest ones are shifted out at the top.
uint64_t VString::GetHexLong() const
{
    uint64_t value = 0;
    for (int32_t i = 0; i < fLength; ++i) {
        const int digit = HexDigitValue(fString[i]);
        if (digit >= 0)
            value = (value << 4) | static_cast<uint64_t>(digit);
    }
    return value;
}

// The kinds below live in a library above the strings: reach them only
// through the base class, whose functions are virtual, so that nothing here
// names their code.
namespace {
// The conversion to the base class is implicit, so the compiler checks that each kind really
// derives from VValueSingle.
VValueSingle& Single(VValueSingle& inValue) { return inValue; }
const VValueSingle& Single(const VValueSingle& inValue) { return inValue; }
} // namespace

void VString::GetFloat(VFloat& outValue) const { Single(outValue).FromString(*this); }

void VString::FromFloat(const VFloat& inValue) { Single(inValue).GetString(*this); }

// The other kinds read and write their own text forms.
void VString::GetDuration(VDuration& outValue) const { Single(outValue).FromString(*this); }

void VString::FromDuration(const VDuration& inValue) { Single(inValue).GetString(*this); }

void VString::GetTime(VTime& outValue) const { Single(outValue).FromString(*this); }

void VString::FromTime(const VTime& inValue) { Single(inValue).GetString(*this); }

void VString::GetVUUID(VUUID& outValue) const { Single(outValue).FromString(*this); }

void VString::FromVUUID(const VUUID& inValue) { Single(inValue).GetString(*this); }

// ---------------------------------------------------------------------------
// printf

namespace {

// The text of an object named by %S, %V or %A.
void ObjectText(char inConversion, const void* inObject, VString& outText)
{
    const VObject* object = nullptr;
    // With a memory manager present the pointer goes through CheckVObject, and a null answer leads
    // to the marker text below. Without a manager the pointer is used as it is, so the caller must
    // then pass a live VObject. A null argument yields the marker in either case.
    if (inObject != nullptr) {
        if (VCppMemMgr* manager = VCppMemMgr::GetProcessMemMgr())
            object = static_cast<const VObject*>(manager->CheckVObject(inObject));
        else
            object = static_cast<const VObject*>(inObject);
    }
    if (object == nullptr) {
        outText.FromString(VString("@@invalid VObject@@"));
        return;
    }
    switch (inConversion) {
    case 'A':
        // The cast checks the object's real type at run time, so a VObject of the wrong kind gives
        // a marker in the output instead of being read as something it isn't.
        if (const VValueSingle* value = dynamic_cast<const VValueSingle*>(object))
            value->GetString(outText);
        else
            outText.FromString(VString("@@invalid VValueSingle@@"));
        break;
    case 'S':
        if (const VString* text = dynamic_cast<const VString*>(object))
            outText.FromString(*text);
        else
            outText.FromString(VString("@@invalid VString@@"));
        break;
    default:
        object->DebugDump(outText);
        break;
    }
}

// One ordinary conversion formatted into `ioOut`, in the process locale as
// printf would.
template <class T>
void AppendFormatted(std::string& ioOut, const std::string& inSpec, T inValue)
{
    char small[256];
    // The spec must match T exactly, since snprintf reads the argument by what the spec says.
    // Callers therefore widen integers to 64 bits and write "ll" into the spec before coming here.
    const int size = std::snprintf(small, sizeof(small), inSpec.c_str(), inValue);
    if (size < 0)
        return;
    // The size leaves out the terminating zero, so 255 characters still fit and 256 do not. Longer
    // text is formatted a second time into a buffer of the exact size.
    if (static_cast<size_t>(size) < sizeof(small)) {
        // Appending by length keeps a zero byte that %c may have produced.
        ioOut.append(small, static_cast<size_t>(size));
        return;
    }
    std::string big(static_cast<size_t>(size) + 1, '\0');
    std::snprintf(big.data(), big.size(), inSpec.c_str(), inValue);
    ioOut.append(big.data(), static_cast<size_t>(size));
}

} // namespace

void VString::_Printf(const char* inFormat, va_list inArgs)
{
    if (inFormat == nullptr)
        return;
    va_list args;
    // Arguments are taken from a copy, so the caller's list is not advanced and remains the
    // caller's to end.
    va_copy(args, inArgs);
    // Output gathers apart from this string and is appended at the end, so an argument that names
    // this very string is read before it changes.
    VString result;
    std::string bytes;
    // Literal text and ordinary conversions collect as bytes, which keeps a multi-byte UTF-8
    // character whole although the format is copied byte by byte. This must run before anything is
    // appended straight to `result`, or the pieces would come out in the wrong order.
    auto flush = [&]() {
        AppendUTF8Bytes(result, bytes.data(), bytes.size());
        bytes.clear();
    };
    const char* p = inFormat;
    while (*p != 0) {
        if (*p != '%') {
            bytes.push_back(*p++);
            continue;
        }
        // The start of the conversion is remembered so that its original spelling can be copied
        // out if it proves unfinished or unknown.
        const char* start = p++;
        if (*p == '%') {
            bytes.push_back('%');
            ++p;
            continue;
        }
        // Flags, width and precision; a '*' takes an int from the arguments.
        std::string spec = "%";
        // strchr also finds the terminating zero of its own list, so without the first test the
        // loop would run past the end of the format.
        while (*p != 0 && std::strchr("-+ #0'", *p) != nullptr)
            spec.push_back(*p++);
        if (*p == '*') {
            // A negative width puts its minus sign into the spec, where it acts as the
            // left-justify flag, as C prescribes for '*'.
            spec += std::to_string(va_arg(args, int));
            ++p;
        } else {
            while (*p >= '0' && *p <= '9')
                spec.push_back(*p++);
        }
        if (*p == '.') {
            spec.push_back(*p++);
            if (*p == '*') {
                spec += std::to_string(va_arg(args, int));
                ++p;
            } else {
                while (*p >= '0' && *p <= '9')
                    spec.push_back(*p++);
            }
        }
        // Length modifiers.
        enum class Size { kDefault, kChar, kShort, kLong, kLongLong, kIntMax, kSize, kPtrDiff, kLongDouble };
        // The modifier isn't copied into the spec. It selects the type that va_arg reads, and the
        // integer cases then add their own "ll".
        Size size = Size::kDefault;
        // The doubled letters have to be tested before the single ones, or "%hhd" would be read as
        // 'h' with a second 'h' for its conversion.
        if (p[0] == 'h' && p[1] == 'h') {
            size = Size::kChar;
            p += 2;
        } else if (p[0] == 'l' && p[1] == 'l') {
            size = Size::kLongLong;
            p += 2;
        } else if (*p == 'h') {
            size = Size::kShort;
            ++p;
        } else if (*p == 'l') {
            size = Size::kLong;
            ++p;
        } else if (*p == 'q') {
            size = Size::kLongLong;
            ++p;
        } else if (*p == 'j') {
            size = Size::kIntMax;
            ++p;
        } else if (*p == 'z') {
            size = Size::kSize;
            ++p;
        } else if (*p == 't') {
            size = Size::kPtrDiff;
            ++p;
        } else if (*p == 'L') {
            size = Size::kLongDouble;
            ++p;
        }
        const char conversion = *p;
        if (conversion == 0) {
            // A format that ends inside a conversion: the rest is kept as text.
            bytes.append(start);
            break;
        }
        ++p;
        switch (conversion) {
        case 'S':
        case 'V':
        case 'A': {
            VString text;
            ObjectText(conversion, va_arg(args, const void*), text);
            // The pending bytes go out first so the object's text lands after them. Flags, width
            // and precision have been parsed but have no effect on objects, though a '*' has
            // already used up its argument.
            flush();
            result.AppendString(text);
            break;
        }
        case 'd':
        case 'i': {
            spec += "lld";
            long long value = 0;
            // Each type must be the one the caller passed, or the arguments after it would be read
            // out of step. The result is widened to long long to fit the "lld" spec.
            switch (size) {
            case Size::kLong: value = va_arg(args, long); break;
            case Size::kLongLong: value = va_arg(args, long long); break;
            case Size::kIntMax: value = va_arg(args, intmax_t); break;
            case Size::kSize: value = va_arg(args, ssize_t); break;
            case Size::kPtrDiff: value = va_arg(args, ptrdiff_t); break;
            // Arguments narrower than int arrive promoted to int, so they are read as int and then
            // cut to size: 300 under %hhd prints 44.
            case Size::kChar: value = static_cast<signed char>(va_arg(args, int)); break;
            case Size::kShort: value = static_cast<short>(va_arg(args, int)); break;
            default: value = va_arg(args, int); break;
            }
            AppendFormatted(bytes, spec, value);
            break;
        }
        case 'u':
        case 'o':
        case 'x':
        case 'X': {
            spec += "ll";
            spec.push_back(conversion);
            unsigned long long value = 0;
            switch (size) {
            case Size::kLong: value = va_arg(args, unsigned long); break;
            case Size::kLongLong: value = va_arg(args, unsigned long long); break;
            case Size::kIntMax: value = va_arg(args, uintmax_t); break;
            case Size::kSize: value = va_arg(args, size_t); break;
            case Size::kPtrDiff: value = static_cast<unsigned long long>(va_arg(args, ptrdiff_t)); break;
            // Cutting to the unsigned narrow type keeps the low bits only: 257 under %hhu prints
            // 1.
            case Size::kChar: value = static_cast<unsigned char>(va_arg(args, unsigned int)); break;
            case Size::kShort: value = static_cast<unsigned short>(va_arg(args, unsigned int)); break;
            default: value = va_arg(args, unsigned int); break;
            }
            AppendFormatted(bytes, spec, value);
            break;
        }
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
            // A float arrives promoted to double, and an 'l' before the letter changes nothing, so
            // "%lf" reads a double too. Upper-case 'A' is absent from these cases because it names
            // an object above.
            if (size == Size::kLongDouble) {
                spec.push_back('L');
                spec.push_back(conversion);
                AppendFormatted(bytes, spec, va_arg(args, long double));
            } else {
                spec.push_back(conversion);
                AppendFormatted(bytes, spec, va_arg(args, double));
            }
            break;
        case 'c':
            if (size == Size::kLong) {
                // A wide character, as UTF-8.
                const wchar_t wide[2] = {static_cast<wchar_t>(va_arg(args, wint_t)), 0};
                // Wide text goes straight to `result`, so the bytes before it are flushed. Width
                // and precision don't apply to %lc or %ls.
                flush();
                result.AppendString(VString(wide));
            } else {
                spec.push_back('c');
                AppendFormatted(bytes, spec, va_arg(args, int));
            }
            break;
        case 's':
            if (size == Size::kLong) {
                const wchar_t* wide = va_arg(args, const wchar_t*);
                flush();
                result.AppendString(VString(wide != nullptr ? wide : L"(null)"));
            } else {
                const char* text = va_arg(args, const char*);
                spec.push_back('s');
                // A null pointer is replaced by visible text, since handing it to snprintf would
                // be undefined behaviour. The spec still applies to the replacement, padding
                // included.
                AppendFormatted(bytes, spec, text != nullptr ? text : "(null)");
            }
            break;
        case 'p':
            spec.push_back('p');
            AppendFormatted(bytes, spec, va_arg(args, void*));
            break;
        case 'n':
            // Writing through a pointer the format names is no service a
            // string gives: the argument is taken and left alone.
            (void)va_arg(args, void*);
            break;
        default:
            // Not a conversion: kept as it stands, taking no argument.
            bytes.append(start, static_cast<size_t>(p - start));
            break;
        }
    }
    va_end(args);
    flush();
    AppendString(result);
}

void VString::VPrintf(const char* inFormat, va_list inArgs)
{
    // The old text goes before the arguments are read, so this string can't usefully be its own %S
    // argument here; AppendPrintf keeps its text until the end. Setting the flags first also means
    // that a null format leaves an empty string that is not null.
    Truncate(0);
    SetNull(false);
    SetDirty(true);
    _Printf(inFormat, inArgs);
}

void VString::Printf(const char* inFormat, ...)
{
    va_list args;
    va_start(args, inFormat);
    VPrintf(inFormat, args);
    va_end(args);
}

VString& VString::AppendPrintf(const char* inFormat, ...)
{
    va_list args;
    va_start(args, inFormat);
    // Unlike Printf, this keeps the present text and leaves the null and dirty states to the
    // append itself.
    _Printf(inFormat, args);
    va_end(args);
    return *this;
}


// ---------------------------------------------------------------------------
// Placeholders

VString& VString::Format(const VValueBag* inBag, bool inRemoveMissing)
{
    // An empty bag returns at once even when inRemoveMissing is set, so the placeholders then
    // remain in the text.
    if (inBag == nullptr || inBag->IsEmpty() || fLength < 2)
        return *this;
    int32_t from = 0; // 0-based index where the next search starts
    while (from < fLength) {
        int32_t open = -1;
        for (int32_t i = from; i < fLength; ++i) {
            if (fString[i] == '{') {
                open = i;
                break;
            }
        }
        if (open < 0)
            break;
        // Doubled braces mark text to leave alone, and both stay in the result: "{{name}}" comes
        // out unchanged. A doubled closing brace further down has the same effect.
        if (open + 1 < fLength && fString[open + 1] == '{') {
            from = open + 2;
            continue;
        }
        int32_t close = -1;
        for (int32_t i = open + 1; i < fLength; ++i) {
            if (fString[i] == '}') {
                close = i;
                break;
            }
        }
        if (close < 0)
            break;
        if (close + 1 < fLength && fString[close + 1] == '}') {
            from = close + 2;
            continue;
        }
        bool hasSpace = false;
        for (int32_t i = open + 1; i < close && !hasSpace; ++i)
            hasSpace = fString[i] == ' ';
        // Empty braces or a name with a space are taken as ordinary text. The search resumes just
        // after the opening brace, not after the closing one, so in "{a {b}" the inner {b} is
        // still filled in.
        if (close == open + 1 || hasSpace) {
            from = open + 1;
            continue;
        }
        VString name;
        // Indexes here are 0-based while the string's own functions count from 1. In "Hi {name}!"
        // open is 3 and close is 8, so the name is 4 units from position 5, and the whole
        // placeholder is 6 units from position 4.
        GetSubString(open + 2, close - open - 1, name);
        const VValueSingle* value = inBag->GetAttribute(StPackedDictionaryKey(name));
        if (value != nullptr) {
            VString text;
            value->GetString(text);
            Replace(text, open + 1, close - open + 1);
            // The search continues after the inserted text, so braces inside a value are not
            // expanded in turn and a value that contains its own placeholder can't loop.
            from = open + text.GetLength();
        } else if (inRemoveMissing) {
            Remove(open + 1, close - open + 1);
            // The text after the placeholder has moved down to `open`, so the search goes on from
            // that same index; one further would miss a placeholder that followed directly.
            from = open;
        } else {
            // The unknown name stays, but braces inside it get their chance: in "{x{name}" the
            // first try looks up "x{name", the next one "name".
            from = open + 1;
        }
    }
    return *this;
}

} // namespace qurn
