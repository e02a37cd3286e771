// VFromUnicodeConverter_Void.h - Stands for a character set that no converter serves: converts nothing.
#pragma once

#include "VFromUnicodeConverter.h"

namespace qurn {

class VFromUnicodeConverter_Void : public VFromUnicodeConverter {
public:
    bool IsValid() const override { return false; }
    bool Convert(const UniChar* inSource, int32_t inSourceUnits, int32_t* outUnitsConsumed, void* outDest,
                 uint32_t inDestBytes, uint32_t* outBytesProduced) override;
    int32_t GetCharSize() const override { return 2; }
};

} // namespace qurn
