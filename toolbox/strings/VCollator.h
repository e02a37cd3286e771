// VCollator.h - comparison, search and wildcard matching of UTF-16 text for
// one dialect.
//
// A subclass supplies the comparisons and searches; the base gives the
// begins-with and ends-with tests and the wildcard matching built on them. The
// flag `inSensitive` asks for a comparison that heeds case and diacritics.
// Wildcard patterns use the wild char (by default '@'); a match answers
// CR_EQUAL. Lengths are in units and positions 1-based (0: not found).
#pragma once

#include <cstdint>

#include "CharSet.h"
#include "IRefCountable.h"
#include "VObject.h"
#include "VValue.h"

namespace qurn {

class VString;

class VCollator : public VObject, public IRefCountable {
public:
    VCollator() = default;
    VCollator(const VCollator& inOther);
    ~VCollator() override = default;

    virtual CompareResult CompareString(const UniChar* inText1, int32_t inSize1, const UniChar* inText2,
                                        int32_t inSize2, bool inSensitive) const = 0;
    virtual bool EqualString(const UniChar* inText1, int32_t inSize1, const UniChar* inText2, int32_t inSize2,
                             bool inSensitive) const = 0;
    // The first match of the pattern and the length of the matched text.
    virtual int32_t FindString(const UniChar* inText, int32_t inTextSize, const UniChar* inPattern,
                               int32_t inPatternSize, bool inSensitive, int32_t* outMatchedSize) const = 0;
    // The last match of the pattern and the length of the matched text.
    virtual int32_t ReversedFindString(const UniChar* inText, int32_t inTextSize, const UniChar* inPattern,
                                       int32_t inPatternSize, bool inSensitive, int32_t* outMatchedSize) const = 0;
    virtual bool BeginsWithString(const UniChar* inText, int32_t inTextSize, const UniChar* inPattern,
                                  int32_t inPatternSize, bool inSensitive, int32_t* outMatchedSize) const;
    virtual bool EndsWithString(const UniChar* inText, int32_t inTextSize, const UniChar* inPattern,
                                int32_t inPatternSize, bool inSensitive, int32_t* outMatchedSize) const;
    virtual VCollator* Clone() const = 0;
    virtual void SetWildChar(UniChar inWildChar) { fWildChar = inWildChar; }
    virtual void GetStringComparisonAlgorithmSignature(VString& outSignature) const = 0;
    // Sets the wild char back to the default.
    virtual void Reset() { fWildChar = sDefaultWildChar; }
    // Wildcard matching with the wild char allowed only at the pattern's ends.
    virtual CompareResult _CompareString_Like_IgnoreWildCharInMiddle(const UniChar* inText, int32_t inTextSize,
                                                                     const UniChar* inPattern, int32_t inPatternSize,
                                                                     bool inSensitive) const;
    // Wildcard matching with the wild char anywhere in the pattern.
    virtual CompareResult _CompareString_Like_SupportWildCharInMiddle(const UniChar* inText, int32_t inTextSize,
                                                                      const UniChar* inPattern, int32_t inPatternSize,
                                                                      bool inSensitive) const;

    CompareResult CompareString_Like(const UniChar* inText, int32_t inTextSize, const UniChar* inPattern,
                                     int32_t inPatternSize, bool inSensitive) const;
    bool EqualString_Like(const UniChar* inText, int32_t inTextSize, const UniChar* inPattern,
                          int32_t inPatternSize, bool inSensitive) const;
    // False when the pattern holds the wild char anywhere but last, or a Japanese kana.
    bool IsPatternCompatibleWithDichotomyAndDiacritics(const UniChar* inPattern, int32_t inSize) const;

    UniChar GetWildChar() const { return fWildChar; }
    int32_t GetDialect() const { return fDialect; }
    uint8_t GetOptions() const { return fOptions; }
    void SetOptions(uint8_t inOptions) { fOptions = inOptions; }
    // Whether the collator compares printable ASCII unit by unit: each unit a
    // letter of its own, none ignored, a letter alike to its other case when
    // not sensitive and to nothing else. Only then may EqualString_Like
    // answer from its quick scan. A subclass that knows its rules keep ASCII
    // plain says so; it may work that out when first asked, from any thread.
    virtual bool HasPlainASCII() const { return false; }

    static constexpr UniChar sDefaultWildChar = 0x40;
    // Option: a wild char in the middle of a pattern is not supported.
    static constexpr uint8_t kOptionNoWildCharInMiddle = 2;

protected:
    int32_t fDialect = 0;
    UniChar fWildChar = sDefaultWildChar;
    uint8_t fOptions = 1;
};

} // namespace qurn
