// VFromUnicodeConverter_UTF8.h - UTF-8. An unpaired surrogate becomes U+FFFD,
// which ConvertToEnd counts as a substitute. With a null destination
// nothing is written and the bytes that would be written are counted, still
// limited by the destination size.
#pragma once

#include "VFromUnicodeConverter.h"

namespace qurn {

class VFromUnicodeConverter_UTF8 : public VFromUnicodeConverter {
public:
    bool Convert(const UniChar* inSource, int32_t inSourceUnits, int32_t* outUnitsConsumed, void* outDest,
                 uint32_t inDestBytes, uint32_t* outBytesProduced) override;
    bool ConvertToEnd(const UniChar* inSource, int32_t inSourceUnits, int32_t* outUnitsConsumed, void* outDest,
                      uint32_t inDestBytes, uint32_t* outBytesProduced, uint32_t* outSubstituted = nullptr) override;
    int32_t GetCharSize() const override { return 1; }

    // The same from 4-byte wide units (wchar_t): a high surrogate followed by
    // a low one is joined, any other surrogate and any value above U+10FFFF
    // becomes U+FFFD. Counts are in wide units and bytes. Always true.
    bool ConvertFrom_wchar(const wchar_t* inSource, int32_t inSourceUnits, int32_t* outUnitsConsumed, void* outDest,
                           uint32_t inDestBytes, uint32_t* outBytesProduced) const;
};

} // namespace qurn
