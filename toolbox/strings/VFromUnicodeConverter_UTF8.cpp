// VFromUnicodeConverter_UTF8.cpp
#include "VFromUnicodeConverter_UTF8.h"

#include "UnicodeCodecs_p.h"

#include <algorithm>
#include <cstring>

namespace qurn {

// Turns UTF-16 or 4-byte wide units into UTF-8 by handing the work to the utf encoders and
// narrowing their size_t counts to the 32-bit ones of the interface. ConvertToEnd runs Convert,
// then counts the losses over the units Convert consumed.
bool VFromUnicodeConverter_UTF8::Convert(const UniChar* inSource, int32_t inSourceUnits, int32_t* outUnitsConsumed, void* outDest,
                                         uint32_t inDestBytes, uint32_t* outBytesProduced)
{
    size_t consumed = 0, produced = 0;
    // A negative count is clamped to 0 before the cast, which would otherwise turn -1 into a huge
    // size_t.
    const bool ok = utf::EncodeUTF8(inSource, static_cast<size_t>(std::max(inSourceUnits, 0)), &consumed,
                                    static_cast<uint8_t*>(outDest), inDestBytes, &produced);
    if (outUnitsConsumed != nullptr)
        *outUnitsConsumed = static_cast<int32_t>(consumed);
    if (outBytesProduced != nullptr)
        *outBytesProduced = static_cast<uint32_t>(produced);
    return ok;
}

bool VFromUnicodeConverter_UTF8::ConvertToEnd(const UniChar* inSource, int32_t inSourceUnits, int32_t* outUnitsConsumed,
                                              void* outDest, uint32_t inDestBytes, uint32_t* outBytesProduced,
                                              uint32_t* outSubstituted)
{
    // The local count is needed even when the caller passes no outUnitsConsumed: lone surrogates
    // are counted only in the units really converted.
    int32_t consumed = 0;
    const bool ok = Convert(inSource, inSourceUnits, &consumed, outDest, inDestBytes, outBytesProduced);
    if (outUnitsConsumed != nullptr)
        *outUnitsConsumed = consumed;
    // Only a caller that asks pays for the count: a lone surrogate is rare.
    if (outSubstituted != nullptr)
        *outSubstituted = inSource != nullptr && consumed > 0
                              ? static_cast<uint32_t>(utf::CountLoneSurrogates(inSource, static_cast<size_t>(consumed)))
                              : 0;
    return ok;
}

// ConvertFrom_wchar reads the wide units in place as uint32_t, which holds only while wchar_t has
// four bytes, so another size stops the build.
static_assert(sizeof(wchar_t) == 4, "the wide form is 4-byte wchar_t");

bool VFromUnicodeConverter_UTF8::ConvertFrom_wchar(const wchar_t* inSource, int32_t inSourceUnits,
                                                   int32_t* outUnitsConsumed, void* outDest, uint32_t inDestBytes,
                                                   uint32_t* outBytesProduced) const
{
    size_t consumed = 0, produced = 0;
    const bool ok = utf::EncodeUTF8FromUTF32(reinterpret_cast<const uint32_t*>(inSource),
                                             static_cast<size_t>(std::max(inSourceUnits, 0)), &consumed,
                                             static_cast<uint8_t*>(outDest), inDestBytes, &produced);
    if (outUnitsConsumed != nullptr)
        *outUnitsConsumed = static_cast<int32_t>(consumed);
    if (outBytesProduced != nullptr)
        *outBytesProduced = static_cast<uint32_t>(produced);
    return ok;
}

} // namespace qurn
