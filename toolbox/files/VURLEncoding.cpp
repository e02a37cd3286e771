// Percent-encoding and decoding of URL text.
#include <cstring>

#include "HexDigit.h"
#include "URLEscape_p.h"
#include "VURL.h"

namespace qurn {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// The UTF-8 bytes of one character starting at `inText[i]`; advances `ioIndex`
// past it. A lone surrogate is written as U+FFFD.
inline int32_t NextUTF8(const uint16_t* inText, int32_t inLength, int32_t& ioIndex, uint8_t outBytes[4])
{
    uint32_t c = inText[ioIndex++];
    if (c < 0x80) {
        outBytes[0] = static_cast<uint8_t>(c);
        return 1;
    }
    if (c < 0x800) {
        outBytes[0] = static_cast<uint8_t>(0xC0 | (c >> 6));
        outBytes[1] = static_cast<uint8_t>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c >= 0xD800 && c <= 0xDFFF) {
        if (c <= 0xDBFF && ioIndex < inLength && inText[ioIndex] >= 0xDC00 && inText[ioIndex] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (inText[ioIndex++] - 0xDC00);
            outBytes[0] = static_cast<uint8_t>(0xF0 | (c >> 18));
            outBytes[1] = static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F));
            outBytes[2] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
            outBytes[3] = static_cast<uint8_t>(0x80 | (c & 0x3F));
            return 4;
        }
        c = 0xFFFD;
    }
    outBytes[0] = static_cast<uint8_t>(0xE0 | (c >> 12));
    outBytes[1] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
    outBytes[2] = static_cast<uint8_t>(0x80 | (c & 0x3F));
    return 3;
}

// The byte of the escape "%hh" at `inText[i]`, or -1 when it is none.
inline int32_t EscapedByte(const uint16_t* inText, int32_t inLength, int32_t i)
{
    if (i > inLength - 3 || inText[i] != '%')
        return -1;
    const int high = HexDigitValue(inText[i + 1]);
    const int low = HexDigitValue(inText[i + 2]);
    if (high < 0 || low < 0)
        return -1;
    return high * 16 + low;
}

// The number of bytes of a well-formed UTF-8 sequence starting with `inBytes[0]`
// among `inCount` bytes, and its character; 0 when the bytes form none.
int32_t DecodeUTF8(const uint8_t* inBytes, int32_t inCount, uint32_t& outChar)
{
    const uint8_t lead = inBytes[0];
    int32_t size;
    uint8_t low = 0x80;
    uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        size = 2;
        outChar = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        size = 3;
        outChar = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        size = 4;
        outChar = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (inCount < size)
        return 0;
    for (int32_t k = 1; k < size; ++k) {
        const uint8_t byte = inBytes[k];
        if (byte < low || byte > high)
            return 0;
        low = 0x80;
        high = 0xBF;
        outChar = (outChar << 6) | (byte & 0x3F);
    }
    return size;
}

// The encoding of the text under the table into `outUnits`, which has room
// for nine units per unit of text; answers the units written.
int32_t EncodeInto(const uint16_t* inText, int32_t inLength, const URLEscapeTable& inTable, uint16_t* outUnits)
{
    const bool* escape = inTable.fEscape;
    uint16_t* out = outUnits;
    uint8_t bytes[4];
    for (int32_t i = 0; i < inLength;) {
        const uint16_t unit = inText[i];
        if (unit < 0x80) {
            ++i;
            if (!escape[unit]) {
                *out++ = unit;
                continue;
            }
            out[0] = '%';
            out[1] = static_cast<uint16_t>(kHexDigits[unit >> 4]);
            out[2] = static_cast<uint16_t>(kHexDigits[unit & 0x0F]);
            out += 3;
            continue;
        }
        // Every byte of a character beyond ASCII is escaped, whatever the table.
        const int32_t count = NextUTF8(inText, inLength, i, bytes);
        for (int32_t k = 0; k < count; ++k) {
            out[0] = '%';
            out[1] = static_cast<uint16_t>(kHexDigits[bytes[k] >> 4]);
            out[2] = static_cast<uint16_t>(kHexDigits[bytes[k] & 0x0F]);
            out += 3;
        }
    }
    return static_cast<int32_t>(out - outUnits);
}

int32_t EncodedLength(const uint16_t* inText, int32_t inLength, const URLEscapeTable& inTable)
{
    int32_t result = 0;
    uint8_t bytes[4];
    for (int32_t i = 0; i < inLength;) {
        if (inText[i] < 0x80) {
            result += inTable.fEscape[inText[i]] ? 3 : 1;
            ++i;
        } else {
            result += 3 * NextUTF8(inText, inLength, i, bytes);
        }
    }
    return result;
}

// Texts up to this length are encoded on the stack (nine units a unit at most).
constexpr int32_t kStackEncodeLength = 227;

} // namespace

void EncodeWithTable(VString& ioText, const URLEscapeTable& inTable)
{
    const uint16_t* text = ioText.GetCPointer();
    const int32_t length = ioText.GetLength();
    int32_t first = 0;
    while (first < length && text[first] < 0x80 && !inTable.fEscape[text[first]])
        ++first;
    if (first == length)
        return; // nothing to escape
    if (length <= kStackEncodeLength) {
        uint16_t units[kStackEncodeLength * 9];
        std::memcpy(units, text, static_cast<size_t>(first) * 2);
        const int32_t count = first + EncodeInto(text + first, length - first, inTable, units + first);
        ioText.FromUniChars(units, count);
        return;
    }
    const int32_t count = first + EncodedLength(text + first, length - first, inTable);
    VString result;
    uint16_t* out = result.GetCPointerForWrite(count);
    if (out == nullptr)
        return;
    std::memcpy(out, text, static_cast<size_t>(first) * 2);
    EncodeInto(text + first, length - first, inTable, out + first);
    result.Validate(count);
    ioText.FromString(result);
}

void VURL::Encode(VString& ioText, bool /*inKeepColon*/, bool inDecompose, bool inEscapeBrackets)
{
    // ":" is in neither table: the keep-colon flag has nothing to keep.
    if (inDecompose)
        ioText.Decompose();
    EncodeWithTable(ioText, inEscapeBrackets ? kURLEscapeBrackets : kURLEscapeKeepBrackets);
}

namespace {

// Decodes the text from `inFirst`, the first escape, into `outUnits` (which
// holds the units before it already); answers the units written. Each byte
// beyond ASCII starts a UTF-8 sequence when the escapes after it complete
// one, and is an ISO-8859-1 character otherwise.
int32_t DecodeInto(const uint16_t* inText, int32_t inLength, int32_t inFirst, uint16_t* outUnits)
{
    uint16_t* out = outUnits + inFirst;
    int32_t i = inFirst;
    while (i < inLength) {
        const uint16_t unit = inText[i];
        const int32_t byte = unit == '%' ? EscapedByte(inText, inLength, i) : -1;
        if (byte < 0) {
            *out++ = unit;
            ++i;
            continue;
        }
        if (byte < 0x80) {
            *out++ = static_cast<uint16_t>(byte);
            i += 3;
            continue;
        }
        uint8_t bytes[4] = {static_cast<uint8_t>(byte), 0, 0, 0};
        const int32_t wanted = byte >= 0xF0 ? 4 : (byte >= 0xE0 ? 3 : 2);
        int32_t count = 1;
        for (; count < wanted; ++count) {
            const int32_t next = EscapedByte(inText, inLength, i + 3 * count);
            if (next < 0)
                break;
            bytes[count] = static_cast<uint8_t>(next);
        }
        uint32_t c = 0;
        const int32_t size = DecodeUTF8(bytes, count, c);
        if (size == 0) {
            *out++ = static_cast<uint16_t>(byte); // no UTF-8 here: ISO-8859-1
            i += 3;
            continue;
        }
        if (c >= 0x10000) {
            c -= 0x10000;
            *out++ = static_cast<uint16_t>(0xD800 + (c >> 10));
            *out++ = static_cast<uint16_t>(0xDC00 + (c & 0x3FF));
        } else {
            *out++ = static_cast<uint16_t>(c);
        }
        i += 3 * size;
    }
    return static_cast<int32_t>(out - outUnits);
}

constexpr int32_t kStackDecodeLength = 2048;

} // namespace

void VURL::Decode(VString& ioText)
{
    const uint16_t* text = ioText.GetCPointer();
    const int32_t length = ioText.GetLength();
    int32_t first = 0;
    while (first < length && (text[first] != '%' || EscapedByte(text, length, first) < 0))
        ++first;
    if (first == length)
        return;
    // The decoded text is never longer than the encoded one.
    if (length <= kStackDecodeLength) {
        uint16_t units[kStackDecodeLength];
        std::memcpy(units, text, static_cast<size_t>(first) * 2);
        ioText.FromUniChars(units, DecodeInto(text, length, first, units));
        return;
    }
    VString result;
    uint16_t* out = result.GetCPointerForWrite(length);
    if (out == nullptr)
        return;
    std::memcpy(out, text, static_cast<size_t>(first) * 2);
    result.Validate(DecodeInto(text, length, first, out));
    ioText.FromString(result);
}

} // namespace qurn
