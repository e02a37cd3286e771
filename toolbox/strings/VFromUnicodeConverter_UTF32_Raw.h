// VFromUnicodeConverter_UTF32_Raw.h - 4-byte wide units (wchar_t, character set 6; with the swap flag, the
// swapped form 5). A surrogate pair becomes one wide unit, every other unit
// is widened as it stands, so any UTF-16 text comes back unchanged. The
// destination may overlap the start of the source.
#pragma once

#include "VFromUnicodeConverter.h"

namespace qurn {

class VFromUnicodeConverter_UTF32_Raw : public VFromUnicodeConverter {
public:
    explicit VFromUnicodeConverter_UTF32_Raw(bool inSwap) : fSwap(inSwap) {}

    bool Convert(const UniChar* inSource, int32_t inSourceUnits, int32_t* outUnitsConsumed, void* outDest,
                 uint32_t inDestBytes, uint32_t* outBytesProduced) override;
    int32_t GetCharSize() const override { return 4; }

    bool IsSwapped() const { return fSwap; }

private:
    bool fSwap;
};

} // namespace qurn
