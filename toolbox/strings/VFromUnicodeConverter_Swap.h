// VFromUnicodeConverter_Swap.h - UTF-16 in the other byte order (big-endian here): the two bytes of every unit exchanged.
#pragma once

#include "VFromUnicodeConverter.h"

namespace qurn {

class VFromUnicodeConverter_Swap : public VFromUnicodeConverter {
public:
    bool Convert(const UniChar* inSource, int32_t inSourceUnits, int32_t* outUnitsConsumed, void* outDest,
                 uint32_t inDestBytes, uint32_t* outBytesProduced) override;
    int32_t GetCharSize() const override { return 2; }
};

} // namespace qurn
