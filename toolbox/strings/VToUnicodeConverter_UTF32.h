// VToUnicodeConverter_UTF32.h - UTF-32, in native byte order or, with the swap flag, big-endian.
// A surrogate value stops the conversion with false before it; a value above
// U+10FFFF is skipped and makes the result false; 1 to 3 trailing bytes are
// left unconsumed. A character that does not fit the room left stops it with
// true before that character.
#pragma once

#include "VToUnicodeConverter.h"

namespace qurn {

class VToUnicodeConverter_UTF32 : public VToUnicodeConverter {
public:
    explicit VToUnicodeConverter_UTF32(bool inSwap) : fSwap(inSwap) {}

    bool Convert(const void* inSource, uint32_t inSourceBytes, uint32_t* outBytesConsumed, UniChar* outDest,
                 int32_t inDestUnits, int32_t* outUnitsProduced) override;

    bool IsSwapped() const { return fSwap; }

private:
    bool fSwap;
};

} // namespace qurn
