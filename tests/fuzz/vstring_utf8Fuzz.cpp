// VString from bytes: UTF-8 (and with a byte-order mark choosing the set),
// UTF-16 in both orders, and the XML entities of text read back. Well-formed
// UTF-8 must come back byte for byte.
#include "FuzzSupport.h"

#include "VString.h"

#include <algorithm>
#include <vector>

namespace {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsWellFormedUTF8(const uint8_t* inBytes, size_t inCount)
{
    size_t i = 0;
    while (i < inCount) {
        const uint8_t lead = inBytes[i];
        size_t more = 0;
        uint32_t code = 0;
        uint32_t least = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            more = 1, code = lead & 0x1F, least = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            more = 2, code = lead & 0x0F, least = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            more = 3, code = lead & 0x07, least = 0x10000;
        } else {
            return false;
        }
        if (i + more >= inCount)
            return false;
        for (size_t k = 1; k <= more; ++k) {
            if ((inBytes[i + k] & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (inBytes[i + k] & 0x3F);
        }
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += more + 1;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize)
{
    if (inSize > 1 << 16)
        return 0;
    const uint32_t size = static_cast<uint32_t>(inSize);
    qurn::VString text;
    text.FromBlock(inData, size, qurn::VTC_UTF_8);
    qurn_fuzz::Check(text.GetLength() <= static_cast<int32_t>(inSize), "more units than bytes");

    std::vector<uint8_t> back(inSize * 3 + 8);
    bool truncated = false;
    const uint32_t written =
        text.ToBlock(back.data(), static_cast<uint32_t>(back.size()), qurn::VTC_UTF_8, false, false, &truncated);
    qurn_fuzz::Check(!truncated, "UTF-8 written back does not fit three bytes a unit");
    if (IsWellFormedUTF8(inData, inSize) && std::find(inData, inData + inSize, 0) == inData + inSize) {
        qurn_fuzz::Check(written == inSize && std::equal(inData, inData + inSize, back.begin()),
                         "well-formed UTF-8 does not come back as it was");
    }
    // A small buffer: nothing is written past it.
    uint8_t small[7];
    text.ToBlock(small, sizeof small, qurn::VTC_UTF_8, true, true, &truncated);

    qurn::VString withMark;
    withMark.FromBlockWithOptionalBOM(inData, size, qurn::VTC_UTF_8);
    qurn::VString wide;
    wide.FromBlock(inData, size, qurn::VTC_UTF_16);
    wide.FromBlock(inData, size, qurn::VTC_UTF_16_BIGENDIAN);

    qurn::VString xml(text);
    xml.TranscodeFromXML();
    return 0;
}
