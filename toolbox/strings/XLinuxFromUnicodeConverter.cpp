// XLinuxFromUnicodeConverter.cpp
#include "XLinuxFromUnicodeConverter.h"

#include "ICUCharSets_p.h"
#include "MacTables_p.h"
#include "UnicodeCodecs_p.h"
#include "StLocker.h"
#include "VErrorBase.h"

#include <emmintrin.h>
#include <unicode/ucnv.h>

#include <cstring>
#include <new>

namespace qurn {

XLinuxFromUnicodeConverter::XLinuxFromUnicodeConverter(CharSet inCharSet)
    : fCharSet(inCharSet), fConverter(nullptr), fTable(mactables::MacTable::Find(inCharSet))
{
    if (fTable == nullptr) {
        fConverter = icucharsets::OpenEncoder(inCharSet, &fSubstituted);
        fHoldsEveryUnit = fConverter != nullptr && icucharsets::IsBase64(fConverter);
    }
}

XLinuxFromUnicodeConverter::~XLinuxFromUnicodeConverter()
{
    icucharsets::CloseConverter(fConverter);
    icucharsets::CloseRoundTrip(fRoundTrip);
}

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
    return Encode(inSource, inSourceUnits, outUnitsConsumed, outDest, inDestBytes, outBytesProduced, false, nullptr);
}

bool XLinuxFromUnicodeConverter::ConvertToEnd(const UniChar* inSource, int32_t inSourceUnits,
                                            int32_t* outUnitsConsumed, void* outDest, uint32_t inDestBytes,
                                            uint32_t* outBytesProduced, uint32_t* outSubstituted)
{
    return Encode(inSource, inSourceUnits, outUnitsConsumed, outDest, inDestBytes, outBytesProduced, true,
                  outSubstituted);
}

bool XLinuxFromUnicodeConverter::Encode(const UniChar* inSource, int32_t inSourceUnits, int32_t* outUnitsConsumed,
                                      void* outDest, uint32_t inDestBytes, uint32_t* outBytesProduced,
                                      bool inEndOfText, uint32_t* outSubstituted)
{
    int32_t consumed = 0;
    uint32_t produced = 0;
    uint32_t substituted = 0;
    bool ok = IsValid();
    if (ok && fTable != nullptr && inSource != nullptr && outDest != nullptr && inSourceUnits > 0) {
        size_t units = 0, bytes = 0, lost = 0;
        ok = fTable->Encode(reinterpret_cast<const char16_t*>(inSource), static_cast<size_t>(inSourceUnits), &units,
                            static_cast<uint8_t*>(outDest), inDestBytes, &bytes, inEndOfText, &lost);
        consumed = static_cast<int32_t>(units);
        produced = static_cast<uint32_t>(bytes);
        substituted = static_cast<uint32_t>(lost);
    } else if (ok && inSource != nullptr && outDest != nullptr && inSourceUnits > 0 && inDestBytes > 0) {
        // A high surrogate that ends the source waits for its low half in the
        // next call, as with the Mac tables; at the end of the text ICU is
        // given it, and writes it as the set writes a lone one.
        if (!inEndOfText && utf::IsHighSurrogate(inSource[inSourceUnits - 1]))
            --inSourceUnits;
        StLocker locker(fLock);
        std::u16string hidden;
        const UniChar* source = inSource;
        if (HidePrivateUse(inSource, inSourceUnits, hidden))
            source = reinterpret_cast<const UniChar*>(hidden.data());
        ok = EncodeWithICU(source, inSourceUnits, &consumed, static_cast<char*>(outDest), inDestBytes, &produced,
                           &substituted);
    }
    if (outUnitsConsumed != nullptr)
        *outUnitsConsumed = consumed;
    if (outBytesProduced != nullptr)
        *outBytesProduced = produced;
    if (outSubstituted != nullptr)
        *outSubstituted = substituted;
    return ok;
}

namespace {

// Whether a unit may be part of a private-use character: U+E000 to U+F8FF,
// or the high half of a pair of planes 15 and 16 (U+DB80 to U+DBFF); the
// low halves between them make the one range looked for. Eight units a step,
// as texts hardly ever hold one.
bool MayHoldPrivateUse(const UniChar* inSource, int32_t inSourceUnits)
{
    constexpr UniChar kFirst = 0xDB80;
    constexpr UniChar kCount = 0xF900 - kFirst;
    int32_t i = 0;
    const __m128i first = _mm_set1_epi16(static_cast<short>(kFirst));
    const __m128i last = _mm_set1_epi16(kCount - 1);
    const __m128i zero = _mm_setzero_si128();
    for (; i + 8 <= inSourceUnits; i += 8) {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(inSource + i));
        // unit - kFirst, as an unsigned 16-bit value, is at most kCount - 1
        // when the saturating subtraction of kCount - 1 leaves zero.
        const __m128i above = _mm_subs_epu16(_mm_sub_epi16(units, first), last);
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(above, zero)) != 0)
            return true;
    }
    for (; i < inSourceUnits; ++i) {
        if (static_cast<UniChar>(inSource[i] - kFirst) < kCount)
            return true;
    }
    return false;
}

} // namespace

bool XLinuxFromUnicodeConverter::HidePrivateUse(const UniChar* inSource, int32_t inSourceUnits, std::u16string& ioCopy)
{
    if (fHoldsEveryUnit || !MayHoldPrivateUse(inSource, inSourceUnits))
        return false;
    // U+FFFF and U+EFFFF, noncharacters, are no private-use characters and
    // no set holds them: ICU substitutes them as it does any character a set
    // lacks, one substitute for each.
    bool hidden = false;
    for (int32_t i = 0; i < inSourceUnits; ++i) {
        const UniChar unit = inSource[i];
        uint32_t character = unit;
        int32_t units = 1;
        if (unit >= 0xDB80 && unit <= 0xDBFF && i + 1 < inSourceUnits && utf::IsLowSurrogate(inSource[i + 1])) {
            character = utf::JoinSurrogates(unit, inSource[i + 1]);
            units = 2;
        }
        if (icucharsets::IsPrivateUse(character) && !icucharsets::HoldsPrivateUse(fConverter, fRoundTrip, character)) {
            if (!hidden)
                ioCopy.assign(reinterpret_cast<const char16_t*>(inSource), static_cast<size_t>(inSourceUnits));
            hidden = true;
            if (units == 1) {
                ioCopy[static_cast<size_t>(i)] = u'\uFFFF';
            } else {
                ioCopy[static_cast<size_t>(i)] = 0xDB7F; // U+EFFFF
                ioCopy[static_cast<size_t>(i) + 1] = 0xDFFF;
            }
        }
        i += units - 1;
    }
    return hidden;
}

bool XLinuxFromUnicodeConverter::EncodeWithICU(const UniChar* inSource, int32_t inSourceUnits,
                                             int32_t* outUnitsConsumed, char* outDest, uint32_t inDestBytes,
                                             uint32_t* outBytesProduced, uint32_t* outSubstituted)
{
    const UChar* const source = reinterpret_cast<const UChar*>(inSource);
    int32_t consumed = 0;
    uint32_t produced = 0;
    uint32_t substituted = 0;
    bool ok = true;

    // Mostly everything fits at once.
    ucnv_resetFromUnicode(fConverter);
    fSubstituted = 0;
    const UChar* read = source;
    char* written = outDest;
    UErrorCode status = U_ZERO_ERROR;
    ucnv_fromUnicode(fConverter, &written, outDest + inDestBytes, &read, source + inSourceUnits, nullptr, true,
                     &status);
    if (U_SUCCESS(status)) {
        consumed = static_cast<int32_t>(read - source);
        produced = static_cast<uint32_t>(written - outDest);
        substituted = fSubstituted;
    } else if (status == U_BUFFER_OVERFLOW_ERROR) {
        // ICU keeps what did not fit to itself: start again one character
        // at a time, stopping before the first that does not fit (and
        // counting the substitutes of those written).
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
            fSubstituted = 0;
            ucnv_fromUnicode(fConverter, &end, bytes + sizeof(bytes), &read, source + consumed + units, nullptr,
                             true, &status);
            if (U_FAILURE(status)) {
                _ThrowError(MakeVError(icucharsets::kComponentICU, status));
                consumed = 0;
                produced = 0;
                substituted = 0;
                ok = false;
                break;
            }
            const uint32_t size = static_cast<uint32_t>(end - bytes);
            if (inDestBytes - produced < size)
                break;
            std::memcpy(outDest + produced, bytes, size);
            produced += size;
            consumed += units;
            substituted += fSubstituted;
        }
    } else {
        _ThrowError(MakeVError(icucharsets::kComponentICU, status));
        ok = false;
    }
    ucnv_resetFromUnicode(fConverter);
    *outUnitsConsumed = consumed;
    *outBytesProduced = produced;
    *outSubstituted = substituted;
    return ok;
}

} // namespace qurn
