// VToUnicodeConverter_UTF32_Raw.h - 4-byte wide units (wchar_t, character set 6; with the swap flag, the
// swapped form 5). A value up to U+FFFF is one unit as it stands, a value up
// to U+10FFFF a surrogate pair, any larger value U+FFFD. The destination may
// overlap the start of the source.
#pragma once

#include "VToUnicodeConverter.h"

namespace qurn {

class VToUnicodeConverter_UTF32_Raw : public VToUnicodeConverter {
public:
    explicit VToUnicodeConverter_UTF32_Raw(bool inSwap) : fSwap(inSwap) {}

    bool Convert(const void* inSource, uint32_t inSourceBytes, uint32_t* outBytesConsumed, UniChar* outDest,
                 int32_t inDestUnits, int32_t* outUnitsProduced) override;
    // Sized for exactly what the bytes can give.
    bool ConvertString(const void* inSource, uint32_t inSourceBytes, uint32_t* outBytesConsumed,
                       VString& ioString) override;

    bool IsSwapped() const { return fSwap; }

private:
    bool fSwap;
};

} // namespace qurn
