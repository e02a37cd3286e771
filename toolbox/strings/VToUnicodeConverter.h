// VToUnicodeConverter.h - the family of converters that turn bytes of a
// character set into UTF-16 units.
//
// Converters are shared and reference counted (a new one holds one reference
// for its creator). Except for the platform (ICU) converters they keep no
// state between calls and may be used from any thread.
#pragma once

#include "CharSet.h"
#include "IRefCountable.h"

#include <cstdint>

namespace qurn {

class VToUnicodeConverter : public IRefCountable {
public:
    VToUnicodeConverter() = default;
    ~VToUnicodeConverter() override = default;

    // False for a converter that cannot convert anything (no converter serves
    // its character set).
    virtual bool IsValid() const { return true; }

    // Converts as many whole characters of the source as fit into inDestUnits
    // units. An incomplete character at the end of the source is left
    // unconsumed (not an error): a caller that reads in chunks carries it over.
    // Both counts are always set; on failure they tell how far it got.
    virtual bool Convert(const void* inSource, uint32_t inSourceBytes, uint32_t* outBytesConsumed,
                         UniChar* outDest, int32_t inDestUnits, int32_t* outUnitsProduced) = 0;

    // The most bytes one UTF-16 unit takes on the byte side, to size buffers.
    virtual int32_t GetCharSize() const { return 2; }
};

} // namespace qurn
