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
    if (inText[i] != '%' || inLength - i < 3)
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

} // namespace

static int32_t EncodedLength(const uint16_t* inText, int32_t inLength, const URLEscapeTable& inTable)
{
    int32_t result = 0;
    uint8_t bytes[4];
    for (int32_t i = 0; i < inLength;) {
        const int32_t count = NextUTF8(inText, inLength, i, bytes);
        for (int32_t k = 0; k < count; ++k)
            result += inTable.fEscape[bytes[k]] ? 3 : 1;
    }
    return result;
}

void EncodeWithTable(VString& ioText, const URLEscapeTable& inTable)
{
    const uint16_t* text = ioText.GetCPointer();
    const int32_t length = ioText.GetLength();
    const int32_t encodedLength = EncodedLength(text, length, inTable);
    if (encodedLength == length) {
        // Nothing to escape: the text is all ASCII and stays as it is.
        return;
    }
    VString result;
    uint16_t* out = result.GetCPointerForWrite(encodedLength);
    if (out == nullptr)
        return;
    uint8_t bytes[4];
    int32_t o = 0;
    for (int32_t i = 0; i < length;) {
        const int32_t count = NextUTF8(text, length, i, bytes);
        for (int32_t k = 0; k < count; ++k) {
            const uint8_t byte = bytes[k];
            if (inTable.fEscape[byte]) {
                out[o++] = '%';
                out[o++] = static_cast<uint16_t>(kHexDigits[byte >> 4]);
                out[o++] = static_cast<uint16_t>(kHexDigits[byte & 0x0F]);
            } else {
                out[o++] = byte;
            }
        }
    }
    result.Validate(o);
    ioText.FromString(result);
}

void VURL::Encode(VString& ioText, bool /*inKeepColon*/, bool inDecompose, bool inEscapeBrackets)
{
    // ":" is in neither table: the keep-colon flag has nothing to keep.
    if (inDecompose)
        ioText.Decompose();
    EncodeWithTable(ioText, inEscapeBrackets ? kURLEscapeBrackets : kURLEscapeKeepBrackets);
}

void VURL::Decode(VString& ioText)
{
    const uint16_t* text = ioText.GetCPointer();
    const int32_t length = ioText.GetLength();
    int32_t first = 0;
    while (first < length && EscapedByte(text, length, first) < 0)
        ++first;
    if (first == length)
        return;
    // The decoded text is never longer than the encoded one.
    VString result;
    uint16_t* out = result.GetCPointerForWrite(length);
    if (out == nullptr)
        return;
    std::memcpy(out, text, static_cast<size_t>(first) * 2);
    int32_t o = first;
    uint8_t run[64];
    int32_t i = first;
    while (i < length) {
        if (EscapedByte(text, length, i) < 0) {
            out[o++] = text[i++];
            continue;
        }
        // A run of escapes, taken in slices; a slice keeps up to three bytes of
        // an unfinished sequence for the next one.
        int32_t count = 0;
        for (;;) {
            int32_t byte = -1;
            while (count < static_cast<int32_t>(sizeof(run)) && (byte = EscapedByte(text, length, i)) >= 0) {
                run[count++] = static_cast<uint8_t>(byte);
                i += 3;
            }
            const bool runEnds = byte < 0;
            int32_t k = 0;
            while (k < count) {
                if (run[k] < 0x80) {
                    out[o++] = run[k++];
                    continue;
                }
                uint32_t c = 0;
                const int32_t size = DecodeUTF8(run + k, count - k, c);
                if (size == 0) {
                    if (!runEnds && count - k < 4)
                        break; // maybe cut by the slice: wait for more bytes
                    out[o++] = run[k++]; // no UTF-8 here: ISO-8859-1
                    continue;
                }
                if (c >= 0x10000) {
                    c -= 0x10000;
                    out[o++] = static_cast<uint16_t>(0xD800 + (c >> 10));
                    out[o++] = static_cast<uint16_t>(0xDC00 + (c & 0x3FF));
                } else {
                    out[o++] = static_cast<uint16_t>(c);
                }
                k += size;
            }
            if (runEnds)
                break;
            std::memmove(run, run + k, static_cast<size_t>(count - k));
            count -= k;
        }
    }
    result.Validate(o);
    ioText.FromString(result);
}

} // namespace qurn
