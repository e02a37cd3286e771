// VToUnicodeConverter_Void.h - Stands for a character set that no converter serves: converts nothing.
#pragma once

#include "VToUnicodeConverter.h"

namespace qurn {

class VToUnicodeConverter_Void : public VToUnicodeConverter {
public:
    bool IsValid() const override { return false; }
    bool Convert(const void* inSource, uint32_t inSourceBytes, uint32_t* outBytesConsumed, UniChar* outDest,
                 int32_t inDestUnits, int32_t* outUnitsProduced) override;
    int32_t GetCharSize() const override { return 1; }
};

} // namespace qurn
