// VFromUnicodeConverter_UTF32.h - UTF-32, in native byte order or, with the swap flag, big-endian.
// An unpaired surrogate stops the conversion with false before it.
#pragma once

#include "VFromUnicodeConverter.h"

namespace qurn {

class VFromUnicodeConverter_UTF32 : public VFromUnicodeConverter {
public:
    explicit VFromUnicodeConverter_UTF32(bool inSwap) : fSwap(inSwap) {}

    bool Convert(const UniChar* inSource, int32_t inSourceUnits, int32_t* outUnitsConsumed, void* outDest,
                 uint32_t inDestBytes, uint32_t* outBytesProduced) override;
    int32_t GetCharSize() const override { return 4; }

    bool IsSwapped() const { return fSwap; }

private:
    bool fSwap;
};

} // namespace qurn
