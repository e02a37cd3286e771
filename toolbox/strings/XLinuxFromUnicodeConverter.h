// XLinuxFromUnicodeConverter.h - UTF-16 to bytes of a legacy character set
// (Mac, Windows, DOS, ISO and East Asian code pages, UTF-7): through ICU, or
// for the Mac sets ICU lacks through tables of our own.
//
// A character that the set cannot hold becomes one '?' in the set's bytes (a
// surrogate pair included), the set's substitute, and counts as consumed;
// ConvertToEnd counts it as a loss. Nothing is written as another character
// or as nothing: a mapping that does not read back as its character is not
// used. UTF-7 holds any unit, a lone surrogate too. A character whose bytes do not fit stops the conversion with success
// before it. A high surrogate that ends the source is left unconsumed for the
// next call, which brings its low half; ConvertToEnd, for a source that ends
// its text, writes it as the set writes a lone surrogate anywhere. The
// converter may be shared between threads: calls are serialised, and each
// call's bytes stand alone (a stateful set such as ISO-2022-JP returns to its
// initial state at the end).
#pragma once

#include "VCriticalSection.h"
#include "VFromUnicodeConverter.h"

#include <string>

struct UConverter;

namespace qurn {

namespace mactables {
class MacTable;
}

class XLinuxFromUnicodeConverter : public VFromUnicodeConverter {
public:
    explicit XLinuxFromUnicodeConverter(CharSet inCharSet);
    ~XLinuxFromUnicodeConverter() override;

    // A new converter for the set (one reference for the caller), or null when
    // ICU cannot convert it.
    static XLinuxFromUnicodeConverter* New(CharSet inCharSet);

    bool IsValid() const override { return fConverter != nullptr || fTable != nullptr; }
    bool Convert(const UniChar* inSource, int32_t inSourceUnits, int32_t* outUnitsConsumed, void* outDest,
                 uint32_t inDestBytes, uint32_t* outBytesProduced) override;
    bool ConvertToEnd(const UniChar* inSource, int32_t inSourceUnits, int32_t* outUnitsConsumed, void* outDest,
                      uint32_t inDestBytes, uint32_t* outBytesProduced, uint32_t* outSubstituted = nullptr) override;
    // The most bytes one unit takes in this set.
    int32_t GetCharSize() const override;

    CharSet GetCharSet() const { return fCharSet; }

private:
    // Convert, with inEndOfText and the count of substitutes for ConvertToEnd.
    bool Encode(const UniChar* inSource, int32_t inSourceUnits, int32_t* outUnitsConsumed, void* outDest,
                uint32_t inDestBytes, uint32_t* outBytesProduced, bool inEndOfText, uint32_t* outSubstituted);
    // Through ICU, under the lock.
    bool EncodeWithICU(const UniChar* inSource, int32_t inSourceUnits, int32_t* outUnitsConsumed, char* outDest,
                       uint32_t inDestBytes, uint32_t* outBytesProduced, uint32_t* outSubstituted);
    // The source with each private-use character the set does not hold as a
    // noncharacter, one no set holds, in ioCopy; false when it has none
    // (the source goes as it is). Under the lock.
    bool HidePrivateUse(const UniChar* inSource, int32_t inSourceUnits, std::u16string& ioCopy);

    CharSet fCharSet;
    UConverter* fConverter;
    const mactables::MacTable* fTable;
    VCriticalSection fLock;
    // Under fLock: what ICU's callback counts during one call, and the
    // round-trip set of the private-use characters, made when one first comes.
    uint32_t fSubstituted = 0;
    void* fRoundTrip = nullptr;
    bool fHoldsEveryUnit = false; // UTF-7
};

} // namespace qurn
