// VToUnicodeConverter_UTF32_Raw.cpp
#include "VToUnicodeConverter_UTF32_Raw.h"

#include "UnicodeCodecs_p.h"

#include <algorithm>
#include <cstring>

namespace qurn {

bool VToUnicodeConverter_UTF32_Raw::Convert(const void* inSource, uint32_t inSourceBytes, uint32_t* outBytesConsumed, UniChar* outDest,
                                            int32_t inDestUnits, int32_t* outUnitsProduced)
{
    size_t consumed = 0, produced = 0;
    const bool ok = utf::DecodeWide(static_cast<const uint8_t*>(inSource), inSourceBytes, fSwap, &consumed, outDest,
                                    static_cast<size_t>(std::max(inDestUnits, 0)), &produced);
    if (outBytesConsumed != nullptr)
        *outBytesConsumed = static_cast<uint32_t>(consumed);
    if (outUnitsProduced != nullptr)
        *outUnitsProduced = static_cast<int32_t>(produced);
    return ok;
}

bool VToUnicodeConverter_UTF32_Raw::ConvertString(const void* inSource, uint32_t inSourceBytes, uint32_t* outBytesConsumed,
                                                  VString& ioString)
{
    return ConvertStringWithRoom(inSource, inSourceBytes, outBytesConsumed, ioString, 2, 4);
}

} // namespace qurn
