// VICUToUnicodeConverter.cpp
#include "VICUToUnicodeConverter.h"

#include "ICUCharSets_p.h"
#include "StLocker.h"
#include "VErrorBase.h"

#include <unicode/ucnv.h>

#include <algorithm>
#include <new>

namespace qurn {

VICUToUnicodeConverter::VICUToUnicodeConverter(CharSet inCharSet)
    : fCharSet(inCharSet), fConverter(icucharsets::OpenConverter(inCharSet))
{
}

VICUToUnicodeConverter::~VICUToUnicodeConverter() { icucharsets::CloseConverter(fConverter); }

VICUToUnicodeConverter* VICUToUnicodeConverter::New(CharSet inCharSet)
{
    VICUToUnicodeConverter* converter = new VICUToUnicodeConverter(inCharSet);
    if (converter != nullptr && !converter->IsValid()) {
        converter->Release();
        converter = nullptr;
    }
    return converter;
}

bool VICUToUnicodeConverter::Convert(const void* inSource, uint32_t inSourceBytes, uint32_t* outBytesConsumed,
                                     UniChar* outDest, int32_t inDestUnits, int32_t* outUnitsProduced)
{
    uint32_t consumed = 0;
    int32_t produced = 0;
    bool ok = fConverter != nullptr;
    if (ok && inSource != nullptr && outDest != nullptr && inDestUnits > 0) {
        const char* const source = static_cast<const char*>(inSource);
        UChar* const dest = reinterpret_cast<UChar*>(outDest);
        StLocker locker(fLock);
        ucnv_resetToUnicode(fConverter);
        // None of these sets gives more units than it reads bytes, so feeding
        // no more bytes than there are units of room left never overflows the
        // destination, and the counts stay exact.
        while (consumed < inSourceBytes && produced < inDestUnits) {
            const uint32_t piece =
                std::min<uint32_t>(inSourceBytes - consumed, static_cast<uint32_t>(inDestUnits - produced));
            const char* read = source + consumed;
            UChar* written = dest + produced;
            UErrorCode status = U_ZERO_ERROR;
            ucnv_toUnicode(fConverter, &written, dest + inDestUnits, &read, source + consumed + piece, nullptr, false,
                           &status);
            if (status == U_BUFFER_OVERFLOW_ERROR)
                break; // a character that gives more units than room is left: read again next time
            if (U_FAILURE(status)) {
                _ThrowError(MakeVError(icucharsets::kComponentICU, status));
                consumed = 0;
                produced = 0;
                ok = false;
                break;
            }
            consumed = static_cast<uint32_t>(read - source);
            produced = static_cast<int32_t>(written - dest);
        }
        if (ok) {
            // Bytes of a character that the source cuts off wait inside ICU:
            // give them back to the caller unconsumed.
            UErrorCode status = U_ZERO_ERROR;
            const int32_t pending = ucnv_toUCountPending(fConverter, &status);
            if (U_SUCCESS(status) && pending > 0)
                consumed -= std::min(consumed, static_cast<uint32_t>(pending));
        }
        ucnv_resetToUnicode(fConverter);
    }
    if (outBytesConsumed != nullptr)
        *outBytesConsumed = consumed;
    if (outUnitsProduced != nullptr)
        *outUnitsProduced = produced;
    return ok;
}

} // namespace qurn
