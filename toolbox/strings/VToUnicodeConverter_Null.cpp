// VToUnicodeConverter_Null.cpp
#include "VToUnicodeConverter_Null.h"

#include "UnicodeCodecs_p.h"

#include <algorithm>
#include <cstring>

namespace qurn {

bool VToUnicodeConverter_Null::Convert(const void* inSource, uint32_t inSourceBytes, uint32_t* outBytesConsumed, UniChar* outDest,
                                       int32_t inDestUnits, int32_t* outUnitsProduced)
{
    const uint32_t bytes = std::min<uint64_t>(2 * static_cast<uint64_t>((inSource != nullptr && outDest != nullptr ? std::max(inDestUnits, 0) : 0)), inSourceBytes) & ~1u;
    if (bytes > 0)
        std::memmove(outDest, inSource, bytes);
    if (outBytesConsumed != nullptr)
        *outBytesConsumed = bytes;
    if (outUnitsProduced != nullptr)
        *outUnitsProduced = static_cast<int32_t>(bytes / 2);
    return true;
}

bool VToUnicodeConverter_Null::ConvertString(const void* inSource, uint32_t inSourceBytes, uint32_t* outBytesConsumed,
                                             VString& ioString)
{
    return ConvertStringWithRoom(inSource, inSourceBytes, outBytesConsumed, ioString, 1, 2);
}

} // namespace qurn
