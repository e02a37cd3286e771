// VTextConverters.h - the process's registry of text converters, with the
// character-set name, MIBenum and byte-order-mark lookups.
#pragma once

#include "CharSet.h"

#include <cstddef>
#include <cstdint>

namespace qurn {

class VToUnicodeConverter;
class VFromUnicodeConverter;

// One registry serves the process. It keeps a shared instance of each common
// converter (UTF-16 in both byte orders, native UTF-32, the native wide form,
// UTF-8 and the system default set) and hands out a converter for any set.
class VTextConverters {
public:
    // The registry, made on the first call (safe when threads race to it) and
    // never destroyed.
    static VTextConverters* Get();

    // A converter for the character set with one reference for the caller,
    // never null: a set that no converter serves gets one whose IsValid is
    // false and whose conversions all fail.
    VToUnicodeConverter* RetainToUnicodeConverter(CharSet inCharSet);
    VFromUnicodeConverter* RetainFromUnicodeConverter(CharSet inCharSet);

    // The shared UTF-8 converters, not retained.
    VToUnicodeConverter* GetStdLibToUnicodeConverter() const { return fToUTF8; }
    VFromUnicodeConverter* GetStdLibFromUnicodeConverter() const { return fFromUTF8; }

    // Whether the data starts with a byte-order mark; when it does, its size
    // and the character set it announces. Either out-pointer may be null; with
    // no mark they get 0. UTF-8 (EF BB BF) is tested first, then UTF-32
    // big-endian and native, then UTF-16 native and big-endian, so FF FE 00 00
    // is UTF-32 native, not UTF-16 followed by a zero unit.
    static bool ParseBOM(const void* inData, size_t inSize, size_t* outBOMSize, CharSet* outCharSet);

    // The byte-order mark of the character set and its size; null and 0 for a
    // set without one (only 1, 2, 3, 4 and 7 have one).
    static const uint8_t* GetBOMForCharSet(CharSet inCharSet, size_t* outSize);

private:
    VTextConverters();
    ~VTextConverters();
    VTextConverters(const VTextConverters&) = delete;
    VTextConverters& operator=(const VTextConverters&) = delete;

    // The shared converter of a set, or null when the set has none.
    VToUnicodeConverter* GetSharedToUnicode(CharSet inCharSet) const;
    VFromUnicodeConverter* GetSharedFromUnicode(CharSet inCharSet) const;

    static VTextConverters* sInstance;

    VToUnicodeConverter* fToDefault;
    VFromUnicodeConverter* fFromDefault;
    VToUnicodeConverter* fToNull;
    VFromUnicodeConverter* fFromNull;
    VToUnicodeConverter* fToSwap;
    VFromUnicodeConverter* fFromSwap;
    VToUnicodeConverter* fToWide;
    VFromUnicodeConverter* fFromWide;
    VToUnicodeConverter* fToUTF32;
    VFromUnicodeConverter* fFromUTF32;
    VToUnicodeConverter* fToUTF8;
    VFromUnicodeConverter* fFromUTF8;
};

} // namespace qurn
