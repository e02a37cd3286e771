// VFromUnicodeConverter_UTF32.cpp
#include "VFromUnicodeConverter_UTF32.h"

#include "UnicodeCodecs_p.h"

#include <algorithm>
#include <cstring>

namespace qurn {

bool VFromUnicodeConverter_UTF32::Convert(const UniChar* inSource, int32_t inSourceUnits, int32_t* outUnitsConsumed, void* outDest,
                                          uint32_t inDestBytes, uint32_t* outBytesProduced)
{
    size_t consumed = 0, produced = 0;
    const size_t units = static_cast<size_t>(std::max(inSourceUnits, 0));
    bool ok = utf::EncodeUTF32(inSource, units, fSwap, &consumed, static_cast<uint8_t*>(outDest), inDestBytes, &produced);
    // Stopping for want of room is no failure: the caller converts the rest
    // into more room (only an unpaired surrogate is).
    if (!ok && consumed < units && produced + 4 > inDestBytes)
        ok = true;
    if (outUnitsConsumed != nullptr)
        *outUnitsConsumed = static_cast<int32_t>(consumed);
    if (outBytesProduced != nullptr)
        *outBytesProduced = static_cast<uint32_t>(produced);
    return ok;
}

} // namespace qurn
