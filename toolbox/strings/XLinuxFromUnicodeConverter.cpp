// XLinuxFromUnicodeConverter.cpp
#include "XLinuxFromUnicodeConverter.h"

#include "ICUCharSets_p.h"
#include "MacTables_p.h"
#include "UnicodeCodecs_p.h"
#include "StLocker.h"
#include "VErrorBase.h"

#include <unicode/ucnv.h>

#include <cstring>
#include <new>

namespace qurn {

XLinuxFromUnicodeConverter::XLinuxFromUnicodeConverter(CharSet inCharSet)
    : fCharSet(inCharSet), fConverter(nullptr), fTable(mactables::MacTable::Find(inCharSet))
{
    if (fTable == nullptr)
        fConverter = icucharsets::OpenConverter(inCharSet);
}

XLinuxFromUnicodeConverter::~XLinuxFromUnicodeConverter() { icucharsets::CloseConverter(fConverter); }

XLinuxFromUnicodeConverter* XLinuxFromUnicodeConverter::New(CharSet inCharSet)
{
    XLinuxFromUnicodeConverter* converter = new XLinuxFromUnicodeConverter(inCharSet);
    if (converter != nullptr && !converter->IsValid()) {
        converter->Release();
        converter = nullptr;
    }
    return converter;
}

int32_t XLinuxFromUnicodeConverter::GetCharSize() const
{
    if (fTable != nullptr)
        return fTable->IsDoubleByte() ? 2 : 1;
    return fConverter != nullptr ? ucnv_getMaxCharSize(fConverter) : 2;
}

bool XLinuxFromUnicodeConverter::Convert(const UniChar* inSource, int32_t inSourceUnits, int32_t* outUnitsConsumed,
                                       void* outDest, uint32_t inDestBytes, uint32_t* outBytesProduced)
{
    return Encode(inSource, inSourceUnits, outUnitsConsumed, outDest, inDestBytes, outBytesProduced, false);
}

bool XLinuxFromUnicodeConverter::ConvertToEnd(const UniChar* inSource, int32_t inSourceUnits,
                                            int32_t* outUnitsConsumed, void* outDest, uint32_t inDestBytes,
                                            uint32_t* outBytesProduced)
{
    return Encode(inSource, inSourceUnits, outUnitsConsumed, outDest, inDestBytes, outBytesProduced, true);
}

bool XLinuxFromUnicodeConverter::Encode(const UniChar* inSource, int32_t inSourceUnits, int32_t* outUnitsConsumed,
                                      void* outDest, uint32_t inDestBytes, uint32_t* outBytesProduced,
                                      bool inEndOfText)
{
    int32_t consumed = 0;
    uint32_t produced = 0;
    bool ok = IsValid();
    if (ok && fTable != nullptr && inSource != nullptr && outDest != nullptr && inSourceUnits > 0) {
        size_t units = 0, bytes = 0;
        ok = fTable->Encode(reinterpret_cast<const char16_t*>(inSource), static_cast<size_t>(inSourceUnits), &units,
                            static_cast<uint8_t*>(outDest), inDestBytes, &bytes, inEndOfText);
        consumed = static_cast<int32_t>(units);
        produced = static_cast<uint32_t>(bytes);
    } else if (ok && inSource != nullptr && outDest != nullptr && inSourceUnits > 0 && inDestBytes > 0) {
        // A high surrogate that ends the source waits for its low half in the
        // next call, as with the Mac tables; at the end of the text ICU is
        // given it, and writes it as the set writes a lone one.
        if (!inEndOfText && utf::IsHighSurrogate(inSource[inSourceUnits - 1]))
            --inSourceUnits;
        const UChar* const source = reinterpret_cast<const UChar*>(inSource);
        char* const dest = static_cast<char*>(outDest);
        StLocker locker(fLock);

        // Mostly everything fits at once.
        ucnv_resetFromUnicode(fConverter);
        const UChar* read = source;
        char* written = dest;
        UErrorCode status = U_ZERO_ERROR;
        ucnv_fromUnicode(fConverter, &written, dest + inDestBytes, &read, source + inSourceUnits, nullptr, true,
                         &status);
        if (U_SUCCESS(status)) {
            consumed = static_cast<int32_t>(read - source);
            produced = static_cast<uint32_t>(written - dest);
        } else if (status == U_BUFFER_OVERFLOW_ERROR) {
            // ICU keeps what did not fit to itself: start again one character
            // at a time, stopping before the first that does not fit.
            while (consumed < inSourceUnits) {
                int32_t units = 1;
                if (utf::IsHighSurrogate(source[consumed]) && consumed + 1 < inSourceUnits &&
                    utf::IsLowSurrogate(source[consumed + 1]))
                    units = 2;
                char bytes[64];
                char* end = bytes;
                read = source + consumed;
                status = U_ZERO_ERROR;
                ucnv_resetFromUnicode(fConverter);
                ucnv_fromUnicode(fConverter, &end, bytes + sizeof(bytes), &read, source + consumed + units, nullptr,
                                 true, &status);
                if (U_FAILURE(status)) {
                    _ThrowError(MakeVError(icucharsets::kComponentICU, status));
                    consumed = 0;
                    produced = 0;
                    ok = false;
                    break;
                }
                const uint32_t size = static_cast<uint32_t>(end - bytes);
                if (inDestBytes - produced < size)
                    break;
                std::memcpy(dest + produced, bytes, size);
                produced += size;
                consumed += units;
            }
        } else {
            _ThrowError(MakeVError(icucharsets::kComponentICU, status));
            ok = false;
        }
        ucnv_resetFromUnicode(fConverter);
    }
    if (outUnitsConsumed != nullptr)
        *outUnitsConsumed = consumed;
    if (outBytesProduced != nullptr)
        *outBytesProduced = produced;
    return ok;
}

} // namespace qurn
