// Base64Coder.cpp
#include "Base64Coder.h"

#include <array>

namespace qurn {

namespace {

constexpr char sBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Cannot clash with a real value, as those end at 63.
constexpr uint8_t kNotInAlphabet = 255;

// The 6-bit value of each alphabet byte, 255 for every other byte. Built by
// the compiler, so there is no first-use initialisation to race on.
constexpr std::array<uint8_t, 256> MakeInverse()
{
    std::array<uint8_t, 256> inverse{};
    for (auto& entry : inverse)
        entry = kNotInAlphabet;
    for (uint8_t i = 0; i < 64; ++i)
        inverse[static_cast<uint8_t>(sBase64Alphabet[i])] = i;
    return inverse;
}

constexpr std::array<uint8_t, 256> sBase64Inverse = MakeInverse();

inline bool IsWhiteSpace(uint8_t inByte)
{
    return inByte == ' ' || inByte == '\t' || inByte == '\r' || inByte == '\n';
}

// Hands out the text's bytes, skipping white space when asked.
class TextReader {
public:
    // The caller has counted the bytes it will ask for, so no end check is needed.
    TextReader(const uint8_t* inText, bool inSkipWhiteSpace)
        : fText(inText), fSkipWhiteSpace(inSkipWhiteSpace)
    {
    }
    // Skips white space only in front of the byte it returns. White space after the last counted
    // byte is never looked at, which keeps the reader inside the text.
    uint8_t Next()
    {
        while (fSkipWhiteSpace && IsWhiteSpace(*fText))
            ++fText;
        return *fText++;
    }

private:
    const uint8_t* fText;
    bool fSkipWhiteSpace;
};

} // namespace

// Rounds up to whole groups, then adds two characters per line break. For 10 bytes and 2 groups
// per line: 4 groups, (4 - 1) / 2 = 1 break, 16 + 2 = 18 characters.
size_t Base64Coder::GetEncodedSize(size_t inSize, int32_t inGroupsPerLine)
{
    if (inGroupsPerLine < 1)
        return 0;
    const size_t groups = (inSize + 2) / 3;
    // Zero groups are handled apart because groups - 1 is unsigned and would wrap around.
    const size_t lineBreaks = groups == 0 ? 0 : (groups - 1) / static_cast<size_t>(inGroupsPerLine);
    return groups * 4 + lineBreaks * 2;
}

bool Base64Coder::Encode(const void* inData, size_t inSize, char* outText, int32_t inGroupsPerLine,
                         size_t* outTextSize)
{
    if (outTextSize != nullptr)
        *outTextSize = 0;
    // Null pointers are accepted for empty data, as the loop below then never runs.
    if (inGroupsPerLine < 1 || (inSize > 0 && (inData == nullptr || outText == nullptr)))
        return false;

    const uint8_t* data = static_cast<const uint8_t*>(inData);
    const size_t groups = (inSize + 2) / 3;
    char* out = outText;
    for (size_t group = 1; group <= groups; ++group) {
        // Bytes from the start of this group to the end; below 3 only in the last group. The
        // missing bytes count as 0, so the unused bits come out as the zeros that Decode demands.
        const size_t left = inSize - (group - 1) * 3;
        const uint32_t b0 = data[0];
        const uint32_t b1 = left > 1 ? data[1] : 0;
        const uint32_t b2 = left > 2 ? data[2] : 0;
        // Splits 24 bits into four 6-bit indexes: "Man" (77, 97, 110) gives 19, 22, 5, 46, written
        // "TWFu". A lone "M" gives 19 and 16, then padding: "TQ==".
        out[0] = sBase64Alphabet[b0 >> 2];
        out[1] = sBase64Alphabet[((b0 & 3) << 4) | (b1 >> 4)];
        out[2] = left > 1 ? sBase64Alphabet[((b1 & 15) << 2) | (b2 >> 6)] : '=';
        out[3] = left > 2 ? sBase64Alphabet[b2 & 63] : '=';
        out += 4;
        data += 3;
        // The last group gets no line break, in step with the count in GetEncodedSize.
        if (group % static_cast<size_t>(inGroupsPerLine) == 0 && group != groups) {
            *out++ = '\r';
            *out++ = '\n';
        }
    }
    if (outTextSize != nullptr)
        *outTextSize = static_cast<size_t>(out - outText);
    return true;
}

bool Base64Coder::Decode(const void* inText, size_t inSize, uint8_t* outData, size_t* outDataSize,
                         Conformance inConformance)
{
    // Cleared first and set again only on success, so each failure reports 0 bytes.
    if (outDataSize != nullptr)
        *outDataSize = 0;
    if (inSize == 0)
        return true;
    if (inText == nullptr)
        return false;

    const uint8_t* text = static_cast<const uint8_t*>(inText);
    const bool skipWhiteSpace = inConformance == eConformance_SkipWhiteSpace;
    size_t length = inSize;
    // Counts the characters that matter before decoding; the group count and the reader's freedom
    // from end checks both rest on this number.
    if (skipWhiteSpace) {
        for (size_t i = 0; i < inSize; ++i) {
            if (IsWhiteSpace(text[i]))
                --length;
        }
    }
    if (length % 4 != 0)
        return false;
    if (length == 0)
        return true; // white space only
    if (outData == nullptr)
        return false;

    TextReader reader(text, skipWhiteSpace);
    const size_t groups = length / 4;
    uint8_t* out = outData;
    // Handles all groups but the last. Padding is outside the alphabet, so "=" in any of these
    // groups fails. Groups already decoded stay in outData after a failure.
    for (size_t group = 1; group < groups; ++group) {
        const uint8_t c0 = sBase64Inverse[reader.Next()];
        const uint8_t c1 = sBase64Inverse[reader.Next()];
        const uint8_t c2 = sBase64Inverse[reader.Next()];
        const uint8_t c3 = sBase64Inverse[reader.Next()];
        if (c0 == kNotInAlphabet || c1 == kNotInAlphabet || c2 == kNotInAlphabet || c3 == kNotInAlphabet)
            return false;
        // The casts cut off bits that belong to the previous byte: for 22 and 5, (22 << 4) | (5 >>
        // 2) is 353, stored as 97.
        out[0] = static_cast<uint8_t>((c0 << 2) | (c1 >> 4));
        out[1] = static_cast<uint8_t>((c1 << 4) | (c2 >> 2));
        out[2] = static_cast<uint8_t>((c2 << 6) | c3);
        out += 3;
    }

    // The last group may end in padding; the bits it drops must be zero.
    const uint8_t c0 = sBase64Inverse[reader.Next()];
    const uint8_t c1 = sBase64Inverse[reader.Next()];
    // The raw characters are kept because the table gives 255 both for "=" and for a foreign byte.
    const uint8_t raw2 = reader.Next();
    const uint8_t raw3 = reader.Next();
    const uint8_t c2 = sBase64Inverse[raw2];
    const uint8_t c3 = sBase64Inverse[raw3];
    if (c0 == kNotInAlphabet || c1 == kNotInAlphabet)
        return false;
    // A full last group yields three bytes, like the groups before it.
    if (c2 != kNotInAlphabet && c3 != kNotInAlphabet) {
        out[0] = static_cast<uint8_t>((c0 << 2) | (c1 >> 4));
        out[1] = static_cast<uint8_t>((c1 << 4) | (c2 >> 2));
        out[2] = static_cast<uint8_t>((c2 << 6) | c3);
        out += 3;
    } else if (raw3 != '=') {
        // Also refuses a character after padding, as in "TQ=A".
        return false;
    } else if (raw2 == '=') {
        // Two paddings leave 12 bits for one byte, so the low four must be zero: "TQ==" (c1 = 16)
        // passes, "TR==" (c1 = 17) fails.
        if ((c1 & 15) != 0)
            return false;
        *out++ = static_cast<uint8_t>((c0 << 2) | (c1 >> 4));
    } else if (c2 != kNotInAlphabet) {
        // One padding leaves 18 bits for two bytes, so the low two must be zero: "TWE=" (c2 = 4)
        // passes, "TWF=" (c2 = 5) fails.
        if ((c2 & 3) != 0)
            return false;
        out[0] = static_cast<uint8_t>((c0 << 2) | (c1 >> 4));
        out[1] = static_cast<uint8_t>((c1 << 4) | (c2 >> 2));
        out += 2;
    } else {
        // The third character is foreign although the fourth is "=".
        return false;
    }
    if (outDataSize != nullptr)
        *outDataSize = static_cast<size_t>(out - outData);
    return true;
}

bool Base64Coder::Encode(const void* inData, size_t inSize, VMemoryBuffer<1024, 2, 1048576>& outText,
                         int32_t inGroupsPerLine)
{
    outText.Clear();
    if (inGroupsPerLine < 1 || (inSize > 0 && inData == nullptr))
        return false;
    const size_t size = GetEncodedSize(inSize, inGroupsPerLine);
    // The line length was checked above, so 0 here can only mean empty data, which succeeds with
    // an empty buffer.
    if (size == 0)
        return true;
    // The buffer counts its bytes in 32 bits.
    if (size > UINT32_MAX || !outText._Reallocate(static_cast<uint32_t>(size)))
        return false;
    size_t produced = 0;
    if (!Encode(inData, inSize, reinterpret_cast<char*>(outText.GetDataPtr()), inGroupsPerLine, &produced)) {
        outText.Clear();
        return false;
    }
    // The size is set once the text is written, from the count Encode reports.
    outText.SetDataSize(static_cast<uint32_t>(produced));
    return true;
}

bool Base64Coder::Decode(const void* inText, size_t inSize, VMemoryBuffer<1024, 2, 1048576>& outData,
                         Conformance inConformance)
{
    outData.Clear();
    // An upper bound even when white space is dropped; the data size is set
    // to the bytes actually decoded.
    const size_t room = GetMaxDecodedSize(inSize);
    // Text shorter than four characters needs no room: Decode then returns, with success or
    // failure, before it uses the output pointer.
    if (room > UINT32_MAX || (room > 0 && !outData._Reallocate(static_cast<uint32_t>(room))))
        return false;
    size_t produced = 0;
    if (!Decode(inText, inSize, outData.GetDataPtr(), &produced, inConformance)) {
        outData.Clear();
        return false;
    }
    // Reached with reserved room when the text is white space only, for example eight blanks:
    // success, with no bytes.
    if (produced == 0)
        outData.Clear();
    else
        outData.SetDataSize(static_cast<uint32_t>(produced));
    return true;
}

} // namespace qurn
