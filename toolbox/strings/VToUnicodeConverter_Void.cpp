// VToUnicodeConverter_Void.cpp
#include "VToUnicodeConverter_Void.h"

namespace qurn {

bool VToUnicodeConverter_Void::Convert(const void* inSource, uint32_t inSourceBytes, uint32_t* outBytesConsumed, UniChar* outDest,
                                       int32_t inDestUnits, int32_t* outUnitsProduced)
{
    (void)inSource;
    (void)inSourceBytes;
    (void)outDest;
    (void)inDestUnits;
    if (outBytesConsumed != nullptr)
        *outBytesConsumed = 0;
    if (outUnitsProduced != nullptr)
        *outUnitsProduced = 0;
    return false;
}

} // namespace qurn
