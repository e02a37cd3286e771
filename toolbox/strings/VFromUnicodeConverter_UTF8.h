// VFromUnicodeConverter_UTF8.h - UTF-8. An unpaired surrogate becomes U+FFFD. With a null destination
// nothing is written and the bytes that would be written are counted, still
// limited by the destination size.
#pragma once

#include "VFromUnicodeConverter.h"

namespace qurn {

class VFromUnicodeConverter_UTF8 : public VFromUnicodeConverter {
public:
    bool Convert(const UniChar* inSource, int32_t inSourceUnits, int32_t* outUnitsConsumed, void* outDest,
                 uint32_t inDestBytes, uint32_t* outBytesProduced) override;
    int32_t GetCharSize() const override { return 1; }
};

} // namespace qurn
