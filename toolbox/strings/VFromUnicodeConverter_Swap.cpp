// VFromUnicodeConverter_Swap.cpp
#include "VFromUnicodeConverter_Swap.h"

#include "UnicodeCodecs_p.h"

#include <algorithm>
#include <cstring>

namespace qurn {

// Copies the units into the destination first and exchanges the bytes there, so the source stays
// as it was unless the two blocks overlap.
bool VFromUnicodeConverter_Swap::Convert(const UniChar* inSource, int32_t inSourceUnits, int32_t* outUnitsConsumed, void* outDest,
                                         uint32_t inDestBytes, uint32_t* outBytesProduced)
{
    // Null pointers or a negative count give 0 bytes, and the mask keeps whole units: 5 units into
    // 7 bytes give min(10, 7) = 7, then 6.
    const uint32_t bytes = static_cast<uint32_t>(
        std::min<uint64_t>(2 * static_cast<uint64_t>((inSource != nullptr && outDest != nullptr ? std::max(inSourceUnits, 0) : 0)), inDestBytes) & ~uint64_t{1});
    UniChar* dest = static_cast<UniChar*>(outDest);
    if (bytes > 0)
        std::memmove(dest, inSource, bytes);
    for (uint32_t i = 0; i < bytes / 2; ++i)
        dest[i] = utf::SwapBytes16(dest[i]);
    if (outBytesProduced != nullptr)
        *outBytesProduced = bytes;
    if (outUnitsConsumed != nullptr)
        *outUnitsConsumed = static_cast<int32_t>(bytes / 2);
    return true;
}

} // namespace qurn
