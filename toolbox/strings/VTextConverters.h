// VTextConverters.h - the process's registry of text converters, with the
// character-set name, MIBenum and byte-order-mark lookups.
#pragma once

#include "CharSet.h"

#include <cstddef>
#include <cstdint>

namespace qurn {

class VTextConverters {
public:
    // Whether the data starts with a byte-order mark; when it does, its size
    // and the character set it announces. Either out-pointer may be null; with
    // no mark they get 0. UTF-8 (EF BB BF) is tested first, then UTF-32
    // big-endian and native, then UTF-16 native and big-endian, so FF FE 00 00
    // is UTF-32 native, not UTF-16 followed by a zero unit.
    static bool ParseBOM(const void* inData, size_t inSize, size_t* outBOMSize, CharSet* outCharSet);

    // The byte-order mark of the character set and its size; null and 0 for a
    // set without one (only 1, 2, 3, 4 and 7 have one).
    static const uint8_t* GetBOMForCharSet(CharSet inCharSet, size_t* outSize);
};

} // namespace qurn
