// VICUToUnicodeConverter.h - bytes of a legacy character set (Mac, Windows,
// DOS, ISO and East Asian code pages, UTF-7) to UTF-16, through ICU.
//
// Bytes that the set does not define become U+FFFD (or the set's own
// substitute). An incomplete character at the end of the source is left
// unconsumed. The converter may be shared between threads: calls are
// serialised, and each call starts from the set's initial state.
#pragma once

#include "VCriticalSection.h"
#include "VToUnicodeConverter.h"

struct UConverter;

namespace qurn {

class VICUToUnicodeConverter : public VToUnicodeConverter {
public:
    explicit VICUToUnicodeConverter(CharSet inCharSet);
    ~VICUToUnicodeConverter() override;

    // A new converter for the set (one reference for the caller), or null when
    // ICU cannot convert it.
    static VICUToUnicodeConverter* New(CharSet inCharSet);

    bool IsValid() const override { return fConverter != nullptr; }
    bool Convert(const void* inSource, uint32_t inSourceBytes, uint32_t* outBytesConsumed, UniChar* outDest,
                 int32_t inDestUnits, int32_t* outUnitsProduced) override;

    CharSet GetCharSet() const { return fCharSet; }

private:
    CharSet fCharSet;
    UConverter* fConverter;
    VCriticalSection fLock;
};

} // namespace qurn
