// VTextConverters.h - the process's registry of text converters, with the
// character-set name, MIBenum and byte-order-mark lookups.
#pragma once

#include "CharSet.h"

#include "VObject.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qurn {

class VString;
class VToUnicodeConverter;
class VFromUnicodeConverter;

// One registry serves the process. It keeps a shared instance of each common
// converter (UTF-16 in both byte orders, native UTF-32, the native wide form,
// UTF-8 and the system default set) and hands out a converter for any set.
class VTextConverters : public VObject {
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

    // Replaces the text with the bytes decoded from the character set. Bytes
    // left at the end that do not make a whole character give one U+FFFD.
    // For CharSet 2 an odd last byte is dropped and the result is false.
    // False (the string emptied or partly converted) when the set has no
    // converter or the bytes cannot be converted.
    bool ConvertToVString(const void* inBytes, uint32_t inSize, CharSet inCharSet, VString& outString);

    // Encodes the text into a buffer of inDestBytes bytes, writing what fits;
    // answers the converter's result and its counts.
    bool ConvertFromVString(const VString& inText, int32_t* outUnitsConsumed, void* outDest, uint32_t inDestBytes,
                            uint32_t* outBytesProduced, CharSet inCharSet);

    // Names and MIBenum numbers. A name matches when it is equal with ASCII
    // letters compared without regard to case; several names can lead to one
    // set, and the first row of the table wins. A set or number with no row
    // gives 0 or an empty name.
    void GetNameFromCharSet(CharSet inCharSet, VString& outName) const;
    CharSet GetCharSetFromName(const VString& inName) const;
    int32_t GetMIBEnumFromCharSet(CharSet inCharSet) const;
    int32_t GetMIBEnumFromName(const VString& inName) const;
    CharSet GetCharSetFromMIBEnum(int32_t inMIBEnum) const;
    void GetNameFromMIBEnum(int32_t inMIBEnum, VString& outName) const;

    // The 20 sets offered for web content, in table order, replacing the
    // vectors' contents.
    void EnumWebCharsets(std::vector<VString>& outNames, std::vector<CharSet>& outCharSets) const;
    // One name for each run of the table's rows with one set, sorted by name
    // under the current collator, with the sets in the parallel vector;
    // replaces the vectors' contents.
    void EnumCharsets(std::vector<VString>& outNames, std::vector<CharSet>& outCharSets) const;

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
