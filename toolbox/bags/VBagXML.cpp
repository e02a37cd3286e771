/*
 * Turns attribute text into a typed value by looking at the first character past spaces and sign,
 * then insisting that the whole trimmed text fits the form chosen. Numbers are copied into an
 * ASCII string while they are scanned, so both minus signs and either exponent letter reach strtod
 * in one spelling. Unsigned text that fails as a number is still tried as an identifier before it
 * is given back as a string.
 */
#include "VBagXML.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <string>

#include "HexDigit.h"
#include "VBoolean.h"
#include "VLong.h"
#include "VLong8.h"
#include "VReal.h"
#include "VString.h"
#include "VUUID.h"

namespace qurn {

namespace {

constexpr uint16_t kMinusSign = 0x2212;

bool IsDigit(uint16_t inUnit) { return inUnit >= '0' && inUnit <= '9'; }

// Both texts must run out together: "tru" and "truer" each fail against "true".
bool Matches(const uint16_t* inStart, const uint16_t* inEnd, const char* inASCII)
{
    for (; inStart < inEnd && *inASCII != 0; ++inStart, ++inASCII) {
        if (*inStart != static_cast<uint8_t>(*inASCII))
            return false;
    }
    return inStart == inEnd && *inASCII == 0;
}

VUUID* _ParseUUIDValue(const uint16_t* inStart, const uint16_t* inEnd)
{
    // Fewer than 32 units cannot hold 32 digits; the test also keeps the inEnd[-1] below inside
    // the text.
    if (inEnd - inStart < 32)
        return nullptr;
    if (*inStart == '{' && inEnd[-1] == '}') {
        ++inStart;
        --inEnd;
    }
    VUUIDBuffer buffer{};
    int digits = 0;
    const uint16_t* p = inStart;
    for (; p < inEnd && digits < 32; ++p) {
        const int value = HexDigitValue(*p);
        if (value >= 0) {
            // Even positions fill the high half of a byte and odd ones the low half: "4F" gives
            // 0x40, then 0x4F. The OR relies on the buffer starting zeroed.
            buffer.fBytes[digits / 2] = static_cast<uint8_t>(buffer.fBytes[digits / 2] | (digits % 2 == 0 ? value << 4 : value));
            ++digits;
        } else if (*p == '-' || *p == kMinusSign) {
            if (digits == 0)
                return nullptr;
        } else {
            break;
        }
    }
    // The loop stops at the 32nd digit, so anything after it, even a dash, leaves p short of inEnd
    // and refuses the text.
    if (digits != 32 || p != inEnd)
        return nullptr;
    return new VUUID(buffer);
}

// Plain strtod follows the current locale, and under one with a decimal comma "1.5" would be read
// as 1. The C locale object is made on the first call and kept for the life of the process.
double CLocaleStrtod(const std::string& inText, char** outEnd)
{
    static const locale_t sC = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return strtod_l(inText.c_str(), outEnd, sC);
}

} // namespace

VValueSingle* ParseXMLValue(const VString& inText)
{
    const uint16_t* start = inText.GetCPointer();
    const uint16_t* end = start + inText.GetLength();
    while (start < end && *start == ' ')
        ++start;
    while (end > start && end[-1] == ' ')
        --end;
    auto asString = [&inText]() -> VValueSingle* { return new VString(inText); };
    auto asUUID = [&](const uint16_t* inFrom) -> VValueSingle* {
        VUUID* uuid = _ParseUUIDValue(inFrom, end);
        return uuid != nullptr ? uuid : asString();
    };

    const uint16_t* p = start;
    bool negative = false;
    bool plus = false;
    if (p < end && (*p == '-' || *p == kMinusSign)) {
        negative = true;
        ++p;
    } else if (p < end && *p == '+') {
        plus = true;
        ++p;
    }
    const bool signed_ = negative || plus;
    if (p == end)
        return asString();
    switch (*p) {
    case 't':
        return !signed_ && Matches(p, end, "true") ? new VBoolean(true) : asString();
    case 'f':
        if (signed_)
            return asString();
        // The letter f is also a hexadecimal digit, so a text that is not "false" may still be an
        // identifier.
        if (Matches(p, end, "false"))
            return new VBoolean(false);
        return asUUID(p);
    case 'I':
        if (!plus && Matches(p, end, "INF"))
            return new VReal(negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity());
        return asString();
    case 'N':
        return !signed_ && Matches(p, end, "NaN") ? new VReal(std::numeric_limits<double>::quiet_NaN()) : asString();
    case '{':
        return signed_ ? asString() : asUUID(p);
    default:
        if (!IsDigit(*p))
            return asString();
        break;
    }

    // digits [. digits] [(E|e) [sign] digits], exactly the trimmed text
    std::string number = negative ? "-" : "";
    const uint16_t* digitsStart = p;
    while (p < end && IsDigit(*p))
        number.push_back(static_cast<char>(*p++));
    const uint16_t* digitsEnd = p;
    bool isInteger = true;
    bool wellFormed = true;
    if (p < end && *p == '.') {
        isInteger = false;
        number.push_back('.');
        ++p;
        const uint16_t* fraction = p;
        while (p < end && IsDigit(*p))
            number.push_back(static_cast<char>(*p++));
        wellFormed = p > fraction;
    }
    if (wellFormed && p < end && (*p == 'E' || *p == 'e')) {
        isInteger = false;
        number.push_back('E');
        ++p;
        if (p < end && (*p == '-' || *p == kMinusSign || *p == '+')) {
            if (*p != '+')
                number.push_back('-');
            ++p;
        }
        const uint16_t* exponent = p;
        while (p < end && IsDigit(*p))
            number.push_back(static_cast<char>(*p++));
        wellFormed = p > exponent;
    }
    // Digits followed by letters end up here: "12ab" stops at a, and "1e5f" is read as 1E5 and
    // then stops at f. The identifier is parsed again from the first digit, not from p.
    if (!wellFormed || p != end)
        return signed_ ? asString() : asUUID(digitsStart);

    if (isInteger) {
        uint64_t magnitude = 0;
        bool overflow = false;
        for (const uint16_t* d = digitsStart; d < digitsEnd; ++d) {
            const uint64_t digit = *d - '0';
            // Tested before multiplying, because unsigned arithmetic would wrap silently.
            if (magnitude > (UINT64_MAX - digit) / 10)
                overflow = true;
            magnitude = magnitude * 10 + digit;
        }
        // Leading zeros are accepted here, "007" being 7. The bound applies to the magnitude, so
        // -2147483648 goes on to become a VLong8.
        if (!overflow && magnitude < 2147483648u)
            return new VLong(static_cast<int32_t>(negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude)));
        // Writing the number back reveals leading zeros: "0005000000000" comes back as
        // "5000000000", differs, and so is not taken as a VLong8.
        const std::string written = std::to_string(magnitude);
        const std::string digits(number.begin() + (negative ? 1 : 0), number.end());
        if (!overflow && magnitude < (uint64_t{1} << 63) && written == digits)
            return new VLong8(negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude));
        // 32 decimal digits are an identifier.
        return signed_ ? asString() : asUUID(digitsStart);
    }
    // strtod sets errno on a range error but does not reset it on success, so an old ERANGE would
    // turn a good number into text. "1E999" overflows and stays a string.
    errno = 0;
    char* stop = nullptr;
    const double value = CLocaleStrtod(number, &stop);
    if (errno == ERANGE || stop == number.c_str())
        return asString();
    return new VReal(value);
}

} // namespace qurn
