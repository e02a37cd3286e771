// VValueText_p.h - text helpers shared by the value kinds of this library.
//
// Numbers are always written and read in the C locale: the decimal point is
// '.', whatever the process's locale says.
#pragma once

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <string>

#include "VJSONValue.h"
#include "VString.h"

namespace qurn::valuetext_p {

// UTF-8 of a string's UTF-16 units; an unpaired surrogate becomes U+FFFD.
inline std::string ToUTF8(const VString& inText)
{
    std::string out;
    const uint16_t* units = inText.GetCPointer();
    const int32_t length = inText.GetLength();
    out.reserve(static_cast<size_t>(length));
    for (int32_t i = 0; i < length; ++i) {
        uint32_t c = units[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Replaces the text (not null afterwards) with ASCII or UTF-8 bytes.
inline void SetText(VString& outText, const char* inUTF8)
{
    outText.FromString(VString(inUTF8));
    outText.SetNull(false);
}

// The toolbox's reading of an integer in a text: decimal digits accumulate
// wherever they stand, a '-' met while the value is still 0 makes it
// negative, other characters are skipped, the decimal point ends the reading.
inline int64_t ReadLong8(const VString& inText)
{
    uint64_t value = 0;
    bool negative = false;
    const uint16_t* units = inText.GetCPointer();
    for (int32_t i = 0; i < inText.GetLength(); ++i) {
        uint16_t c = units[i];
        if (c >= '0' && c <= '9')
            value = value * 10 + static_cast<uint64_t>(c - '0');
        else if (c == '-' && value == 0)
            negative = true;
        else if (c == '.')
            break;
    }
    return static_cast<int64_t>(negative ? 0 - value : value);
}

// ReadLong8 when it fits 32 bits, else 0.
inline int32_t ReadLong(const VString& inText)
{
    int64_t v = ReadLong8(inText);
    return (v < INT32_MIN || v > INT32_MAX) ? 0 : static_cast<int32_t>(v);
}

// ReadLong8 when it fits 16 bits, else 0.
inline int16_t ReadWord(const VString& inText)
{
    int64_t v = ReadLong8(inText);
    return (v < INT16_MIN || v > INT16_MAX) ? 0 : static_cast<int16_t>(v);
}

// printf formatting with the locale's decimal point turned into '.'.
inline std::string FormatNumber(const char* inFormat, double inValue)
{
    char buffer[256];
    std::snprintf(buffer, sizeof(buffer), inFormat, inValue);
    std::string text(buffer);
    const char* point = std::localeconv()->decimal_point;
    if (point != nullptr && point[0] != 0 && !(point[0] == '.' && point[1] == 0)) {
        std::string p(point);
        for (size_t at = text.find(p); at != std::string::npos; at = text.find(p, at + 1))
            text.replace(at, p.size(), ".");
    }
    return text;
}

inline std::string FormatInteger(int64_t inValue)
{
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), "%lld", static_cast<long long>(inValue));
    return buffer;
}

// The JSON value of a kind whose JSON form is a text: JSON null for a null
// value, else a JSON string of what `inGetText` writes. Returns 0.
template <class GetText>
VError TextToJSONValue(const VValue& inValue, VJSONValue& outJSON, GetText inGetText)
{
    if (inValue.IsNull()) {
        outJSON.SetNull();
        return VE_OK;
    }
    VString text;
    inGetText(text);
    outJSON.SetString(text);
    return VE_OK;
}

// Reading such a kind: JSON null makes the value null; any other JSON value's
// text (VJSONValue::GetString) goes to `inReadText`. Returns 0.
template <class ReadText>
VError TextFromJSONValue(VValue& ioValue, const VJSONValue& inJSON, ReadText inReadText)
{
    if (inJSON.IsNull()) {
        ioValue.SetNull(true);
        return VE_OK;
    }
    VString text;
    inJSON.GetString(text);
    inReadText(text);
    return VE_OK;
}

} // namespace qurn::valuetext_p
