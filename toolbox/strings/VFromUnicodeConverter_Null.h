// VFromUnicodeConverter_Null.h - UTF-16 in native byte order, copied as it is.
#pragma once

#include "VFromUnicodeConverter.h"

namespace qurn {

class VFromUnicodeConverter_Null : public VFromUnicodeConverter {
public:
    bool Convert(const UniChar* inSource, int32_t inSourceUnits, int32_t* outUnitsConsumed, void* outDest,
                 uint32_t inDestBytes, uint32_t* outBytesProduced) override;
    int32_t GetCharSize() const override { return 2; }
};

} // namespace qurn
