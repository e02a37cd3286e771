// VToUnicodeConverter_Null.h - UTF-16 in native byte order, copied as it is.
#pragma once

#include "VToUnicodeConverter.h"

namespace qurn {

class VToUnicodeConverter_Null : public VToUnicodeConverter {
public:
    bool Convert(const void* inSource, uint32_t inSourceBytes, uint32_t* outBytesConsumed, UniChar* outDest,
                 int32_t inDestUnits, int32_t* outUnitsProduced) override;
    // Sized for exactly what the bytes can give.
    bool ConvertString(const void* inSource, uint32_t inSourceBytes, uint32_t* outBytesConsumed,
                       VString& ioString) override;
};

} // namespace qurn
