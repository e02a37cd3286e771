// VICUFromUnicodeConverter.h - UTF-16 to bytes of a legacy character set
// (Mac, Windows, DOS, ISO and East Asian code pages, UTF-7), through ICU.
//
// A character that the set cannot hold becomes one '?' (a surrogate pair
// included) and counts as consumed. A character whose bytes do not fit stops
// the conversion with success before it. The converter may be shared between
// threads: calls are serialised, and each call's bytes stand alone (a
// stateful set such as ISO-2022-JP returns to its initial state at the end).
#pragma once

#include "VCriticalSection.h"
#include "VFromUnicodeConverter.h"

struct UConverter;

namespace qurn {

class VICUFromUnicodeConverter : public VFromUnicodeConverter {
public:
    explicit VICUFromUnicodeConverter(CharSet inCharSet);
    ~VICUFromUnicodeConverter() override;

    // A new converter for the set (one reference for the caller), or null when
    // ICU cannot convert it.
    static VICUFromUnicodeConverter* New(CharSet inCharSet);

    bool IsValid() const override { return fConverter != nullptr; }
    bool Convert(const UniChar* inSource, int32_t inSourceUnits, int32_t* outUnitsConsumed, void* outDest,
                 uint32_t inDestBytes, uint32_t* outBytesProduced) override;
    // The most bytes ICU writes for one unit in this set.
    int32_t GetCharSize() const override;

    CharSet GetCharSet() const { return fCharSet; }

private:
    CharSet fCharSet;
    UConverter* fConverter;
    VCriticalSection fLock;
};

} // namespace qurn
