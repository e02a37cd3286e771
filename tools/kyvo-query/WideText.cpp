// WideText.cpp - UTF-8 decoding and encoding for the wide ODBC calls.
#include "WideText.h"

#include <cstdint>

namespace kyvo::query {

namespace {

// Converts between UTF-8 and wide strings one code point at a time. Utf8ToWide repeats
// NextCodePoint, which moves the position on by itself, and WideToUtf8 hands each unit to
// AppendUtf8. Both directions test with IsCodePoint and put the replacement character where it
// fails, so bad input leaves a visible mark instead of ending the conversion.
constexpr char32_t kReplacement = 0xFFFD;

bool IsCodePoint(uint32_t inUnit) { return inUnit <= 0x10FFFF && (inUnit < 0xD800 || inUnit > 0xDFFF); }

void AppendUtf8(std::string& ioText, uint32_t inCode)
{
    // Also catches negative units of a signed SQLWCHAR, which the caller's cast turned into values
    // far above 0x10FFFF.
    if (!IsCodePoint(inCode))
        inCode = kReplacement;
    if (inCode < 0x80) {
        ioText += static_cast<char>(inCode);
    } else if (inCode < 0x800) {
        // U+00E9 gives C3 A9: 0xE9 >> 6 is 3, and the low six bits are 0x29.
        ioText += static_cast<char>(0xC0 | (inCode >> 6));
        ioText += static_cast<char>(0x80 | (inCode & 0x3F));
    } else if (inCode < 0x10000) {
        ioText += static_cast<char>(0xE0 | (inCode >> 12));
        ioText += static_cast<char>(0x80 | ((inCode >> 6) & 0x3F));
        ioText += static_cast<char>(0x80 | (inCode & 0x3F));
    } else {
        ioText += static_cast<char>(0xF0 | (inCode >> 18));
        ioText += static_cast<char>(0x80 | ((inCode >> 12) & 0x3F));
        ioText += static_cast<char>(0x80 | ((inCode >> 6) & 0x3F));
        ioText += static_cast<char>(0x80 | (inCode & 0x3F));
    }
}

// Decodes the code point at ioAt and moves past it; a malformed sequence
// (bad lead byte, missing or bad continuation, overlong form, surrogate,
// beyond U+10FFFF) gives U+FFFD and moves one byte only.
uint32_t NextCodePoint(const std::string& inText, size_t& ioAt)
{
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(inText[i]); };
    const uint8_t lead = byte(ioAt);
    size_t count = 0;
    uint32_t code = 0;
    uint32_t minimum = 0;
    if (lead < 0x80) {
        ++ioAt;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        count = 1, code = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        count = 2, code = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        count = 3, code = lead & 0x07, minimum = 0x10000;
    } else {
        ++ioAt;
        return kReplacement;
    }
    // Has to come before the continuation bytes are read, as it keeps ioAt + count inside the
    // text.
    if (ioAt + count >= inText.size()) {
        ++ioAt;
        return kReplacement;
    }
    for (size_t i = 1; i <= count; ++i) {
        if ((byte(ioAt + i) & 0xC0) != 0x80) {
            ++ioAt;
            return kReplacement;
        }
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        code = (code << 6) | (byte(ioAt + i) & 0x3F);
    }
    // C0 AF decodes to 0x2F, below the minimum 0x80, so it is overlong. Only C0 is passed here; AF
    // then fails as a lead byte and gives a second U+FFFD.
    if (code < minimum || !IsCodePoint(code)) {
        ++ioAt;
        return kReplacement;
    }
    ioAt += count + 1;
    return code;
}

} // namespace

WideString Utf8ToWide(const std::string& inText)
{
    WideString wide;
    wide.reserve(inText.size());
    for (size_t at = 0; at < inText.size();)
        wide += static_cast<SQLWCHAR>(NextCodePoint(inText, at));
    return wide;
}

std::string WideToUtf8(const SQLWCHAR* inText, size_t inLength)
{
    std::string text;
    text.reserve(inLength);
    for (size_t i = 0; i < inLength; ++i)
        AppendUtf8(text, static_cast<uint32_t>(inText[i]));
    return text;
}

size_t DisplayWidth(const std::string& inText)
{
    size_t width = 0;
    // Skips continuation bytes (10xxxxxx), so C3 A9 adds 1, not 2.
    for (unsigned char c : inText)
        width += (c & 0xC0) != 0x80 ? 1 : 0;
    return width;
}

} // namespace kyvo::query
