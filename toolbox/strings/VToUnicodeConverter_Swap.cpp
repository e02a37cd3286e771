// VToUnicodeConverter_Swap.cpp
#include "VToUnicodeConverter_Swap.h"

#include "UnicodeCodecs_p.h"

#include <algorithm>
#include <cstring>

namespace qurn {

bool VToUnicodeConverter_Swap::Convert(const void* inSource, uint32_t inSourceBytes, uint32_t* outBytesConsumed, UniChar* outDest,
                                       int32_t inDestUnits, int32_t* outUnitsProduced)
{
    const uint32_t bytes = std::min<uint64_t>(2 * static_cast<uint64_t>((inSource != nullptr && outDest != nullptr ? std::max(inDestUnits, 0) : 0)), inSourceBytes) & ~1u;
    if (bytes > 0)
        std::memmove(outDest, inSource, bytes);
    for (uint32_t i = 0; i < bytes / 2; ++i)
        outDest[i] = utf::SwapBytes16(outDest[i]);
    if (outBytesConsumed != nullptr)
        *outBytesConsumed = bytes;
    if (outUnitsProduced != nullptr)
        *outUnitsProduced = static_cast<int32_t>(bytes / 2);
    return true;
}

bool VToUnicodeConverter_Swap::ConvertString(const void* inSource, uint32_t inSourceBytes, uint32_t* outBytesConsumed,
                                             VString& ioString)
{
    return ConvertStringWithRoom(inSource, inSourceBytes, outBytesConsumed, ioString, 1, 2);
}

} // namespace qurn
