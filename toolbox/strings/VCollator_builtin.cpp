/*
 * Compares and searches UTF-16 text one code unit at a time, with no locale rules. Comparison and
 * searches fold both sides the same way, so they agree on which units are alike; only the
 * sensitive forward search leaves the work to VString's raw search. Equality is the ordering
 * reduced to its equal answer. One instance serves the whole process, and both free functions at
 * the end hand it out.
 */
#include "VCollator_builtin.h"

#include "VString.h"
#include "VStringCollation_p.h"

namespace qurn {

namespace {

inline UniChar Fold(UniChar inUnit, bool inSensitive)
{
    // Only 'a' to 'z' move: 'a' (97) becomes 'A' (65), while accented letters stay distinct.
    // Folding upwards also affects order: '_' (95) sorts after a folded 'z' (90) but before a
    // sensitive 'z' (122).
    return (!inSensitive && inUnit >= 'a' && inUnit <= 'z') ? static_cast<UniChar>(inUnit - 32) : inUnit;
}

// Checks no bounds: the caller must make sure that inSize units can be read from both pointers.
bool MatchesAt(const UniChar* inText, const UniChar* inPattern, int32_t inSize, bool inSensitive)
{
    for (int32_t i = 0; i < inSize; ++i) {
        if (Fold(inText[i], inSensitive) != Fold(inPattern[i], inSensitive))
            return false;
    }
    return true;
}

} // namespace

CompareResult VCollator_builtin::CompareString(const UniChar* inText1, int32_t inSize1, const UniChar* inText2,
                                               int32_t inSize2, bool inSensitive) const
{
    // A negative size counts as empty, so that -1 and 0 compare equal in the size test at the end.
    if (inSize1 < 0)
        inSize1 = 0;
    if (inSize2 < 0)
        inSize2 = 0;
    const int32_t common = inSize1 < inSize2 ? inSize1 : inSize2;
    for (int32_t i = 0; i < common; ++i) {
        const UniChar a = Fold(inText1[i], inSensitive);
        const UniChar b = Fold(inText2[i], inSensitive);
        if (a != b)
            return a < b ? CR_SMALLER : CR_BIGGER;
    }
    // With no difference in the common part the shorter text comes first: "ab" is smaller than
    // "abc".
    if (inSize1 == inSize2)
        return CR_EQUAL;
    return inSize1 < inSize2 ? CR_SMALLER : CR_BIGGER;
}

bool VCollator_builtin::EqualString(const UniChar* inText1, int32_t inSize1, const UniChar* inText2,
                                    int32_t inSize2, bool inSensitive) const
{
    return CompareString(inText1, inSize1, inText2, inSize2, inSensitive) == CR_EQUAL;
}

int32_t VCollator_builtin::FindString(const UniChar* inText, int32_t inTextSize, const UniChar* inPattern,
                                      int32_t inPatternSize, bool inSensitive, int32_t* outMatchedSize) const
{
    int32_t found = 0;
    int32_t matched = 0;
    if (inTextSize > 0) {
        // An empty pattern is found at position 1 with length 0, but only in a text that has
        // units; an empty text answers 0 for every pattern.
        if (inPatternSize <= 0) {
            found = 1;
        } else if (inSensitive) {
            found = VString::FindRawString(inText, inTextSize, inPattern, inPatternSize);
            matched = found > 0 ? inPatternSize : 0;
        } else {
            // Five units of text and three of pattern try offsets 0 to 2; a pattern longer than
            // the text gets no pass and stays not found.
            for (int32_t i = 0; i + inPatternSize <= inTextSize; ++i) {
                if (MatchesAt(inText + i, inPattern, inPatternSize, false)) {
                    found = i + 1;
                    matched = inPatternSize;
                    break;
                }
            }
        }
    }
    if (outMatchedSize != nullptr)
        *outMatchedSize = matched;
    return found;
}

int32_t VCollator_builtin::ReversedFindString(const UniChar* inText, int32_t inTextSize, const UniChar* inPattern,
                                              int32_t inPatternSize, bool inSensitive, int32_t* outMatchedSize) const
{
    int32_t found = 0;
    int32_t matched = 0;
    if (inTextSize > 0) {
        if (inPatternSize <= 0) {
            found = 1;
        } else {
            // Starts at the last offset where the pattern still fits, so the first hit is the last
            // match: "ab" in "abab" matches at offset 2 and answers 3.
            for (int32_t i = inTextSize - inPatternSize; i >= 0; --i) {
                if (MatchesAt(inText + i, inPattern, inPatternSize, inSensitive)) {
                    found = i + 1;
                    matched = inPatternSize;
                    break;
                }
            }
        }
    }
    if (outMatchedSize != nullptr)
        *outMatchedSize = matched;
    return found;
}

VCollator* VCollator_builtin::Clone() const { return new VCollator_builtin(*this); }

void VCollator_builtin::GetStringComparisonAlgorithmSignature(VString& outSignature) const
{
    outSignature.FromString(VString("builtin:1"));
}

VCollator* VCollator_builtin::Get()
{
    // A static object that lives as long as the process: its reference is never released.
    static VCollator_builtin sCollator;
    return &sCollator;
}

VCollator* GetCurrentCollator() { return VCollator_builtin::Get(); }

// The manager is ignored, so a wild char or option set on the result shows for all users of the
// shared collator.
VCollator* GetCollatorOf(VIntlMgr*) { return VCollator_builtin::Get(); }

} // namespace qurn
