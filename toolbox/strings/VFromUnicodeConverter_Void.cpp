// VFromUnicodeConverter_Void.cpp
#include "VFromUnicodeConverter_Void.h"

namespace qurn {

// Reports zero units and zero bytes and fails, so a caller that reads the counts after the failure
// finds defined values and an untouched destination.
bool VFromUnicodeConverter_Void::Convert(const UniChar* inSource, int32_t inSourceUnits, int32_t* outUnitsConsumed, void* outDest,
                                         uint32_t inDestBytes, uint32_t* outBytesProduced)
{
    (void)inSource;
    (void)inSourceUnits;
    (void)outDest;
    (void)inDestBytes;
    if (outUnitsConsumed != nullptr)
        *outUnitsConsumed = 0;
    if (outBytesProduced != nullptr)
        *outBytesProduced = 0;
    return false;
}

} // namespace qurn
