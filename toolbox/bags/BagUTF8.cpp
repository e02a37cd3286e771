/*
 * Converts text between UTF-16 and UTF-8. The encoder joins surrogate pairs, encodes one character
 * at a time into a small buffer and appends it only if it fits whole, so the byte limit never
 * splits a character. The decoder replaces the target string's content.
 */
#include "BagUTF8_p.h"

#include "VString.h"
#include "VStringUTF8_p.h"

namespace qurn {

bool UTF16ToUTF8(const uint16_t* inUnits, int32_t inCount, size_t inMaxBytes, bool inCut, std::string& outBytes)
{
    outBytes.clear();
    char buffer[4];
    for (int32_t i = 0; i < inCount; ++i) {
        uint32_t c = inUnits[i];
        // A high surrogate counts as half of a pair only if a low one follows within the count.
        // 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < inCount && inUnits[i + 1] >= 0xDC00 && inUnits[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (inUnits[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        size_t n;
        if (c < 0x80) {
            buffer[0] = static_cast<char>(c);
            n = 1;
        } else if (c < 0x800) {
            buffer[0] = static_cast<char>(0xC0 | (c >> 6));
            buffer[1] = static_cast<char>(0x80 | (c & 0x3F));
            n = 2;
        } else if (c < 0x10000) {
            buffer[0] = static_cast<char>(0xE0 | (c >> 12));
            buffer[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            buffer[2] = static_cast<char>(0x80 | (c & 0x3F));
            n = 3;
        } else {
            buffer[0] = static_cast<char>(0xF0 | (c >> 18));
            buffer[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            buffer[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            buffer[3] = static_cast<char>(0x80 | (c & 0x3F));
            n = 4;
        }
        // A result of exactly inMaxBytes still fits.
        if (outBytes.size() + n > inMaxBytes) {
            if (inCut)
                return true;
            outBytes.clear();
            return false;
        }
        outBytes.append(buffer, n);
    }
    return true;
}

void UTF8ToString(const char* inBytes, uint32_t inLength, VString& outText)
{
    outText.Clear();
    AppendUTF8Bytes(outText, inBytes, inLength);
}

} // namespace qurn
