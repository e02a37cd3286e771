/*
 * Matches texts against patterns that may hold a wild char, on top of the collator's own comparing
 * and searching calls. EqualString_Like first walks both texts in step over plain ASCII and hands
 * doubtful cases to CompareString_Like, which picks one of two matchers by
 * kOptionNoWildCharInMiddle. Those matchers cut the pattern at its wild chars and test the pieces
 * with BeginsWithString, EndsWithString or a search. Positions from the searches count from 1,
 * with 0 for not found, so every step into the text subtracts 1. The matching methods are const
 * and share only the dialect settings, fWildChar and fOptions.
 */
#include "VCollator.h"

namespace qurn {

namespace {

// The units the quick scan of EqualString_Like compares itself: printable
// ASCII and the white space from TAB to CR, but for the two that may stand
// for accents. Controls go to the collator, which ignores them.
bool IsQuickScanUnit(UniChar inUnit)
{
    return inUnit >= 9 && inUnit < 127 && (inUnit <= 13 || inUnit >= 32) && inUnit != '`' && inUnit != '^';
}

UniChar FoldASCII(UniChar inUnit) { return (inUnit >= 'a' && inUnit <= 'z') ? static_cast<UniChar>(inUnit - 32) : inUnit; }

// Covers hiragana, katakana and the half-width katakana forms. U+3095 to U+309C are left out,
// among them the separate sound marks U+309B and U+309C.
bool IsKana(UniChar inUnit)
{
    return (inUnit >= 0x3040 && inUnit <= 0x3094) || (inUnit >= 0x309D && inUnit <= 0x309E) ||
           (inUnit >= 0x30A1 && inUnit <= 0x30FE) || (inUnit >= 0xFF65 && inUnit <= 0xFF9F);
}

} // namespace

// The bases are built afresh instead of copied, so the new collator takes over only the dialect,
// the wild char and the options.
VCollator::VCollator(const VCollator& inOther)
    : VObject(), IRefCountable(), fDialect(inOther.fDialect), fWildChar(inOther.fWildChar), fOptions(inOther.fOptions)
{
}

// Searches the text and accepts a hit only at position 1, so "ab" is found in "xab" but does not
// begin it. An empty pattern begins any text with size 0. The matched size is passed on as
// FindString left it, so it has meaning only when the result is true.
bool VCollator::BeginsWithString(const UniChar* inText, int32_t inTextSize, const UniChar* inPattern,
                                 int32_t inPatternSize, bool inSensitive, int32_t* outMatchedSize) const
{
    int32_t matched = 0;
    bool begins = true;
    if (inPatternSize > 0)
        begins = FindString(inText, inTextSize, inPattern, inPatternSize, inSensitive, &matched) == 1;
    if (outMatchedSize != nullptr)
        *outMatchedSize = matched;
    return begins;
}

// Takes the last hit and then checks that everything from there to the end equals the pattern. For
// "ab" in "abcab" the hit is at 4 and the rest is 5 + 1 - 4 = 2 units, which match; in "abc" the
// rest is "abc" and fails. The matched size is measured in the text, as it may differ from the
// pattern's size, and stays 0 on failure.
bool VCollator::EndsWithString(const UniChar* inText, int32_t inTextSize, const UniChar* inPattern,
                               int32_t inPatternSize, bool inSensitive, int32_t* outMatchedSize) const
{
    int32_t matched = 0;
    bool ends = true;
    if (inPatternSize > 0) {
        int32_t lastSize = 0;
        const int32_t position =
            ReversedFindString(inText, inTextSize, inPattern, inPatternSize, inSensitive, &lastSize);
        ends = false;
        if (position > 0) {
            const int32_t rest = inTextSize + 1 - position;
            ends = EqualString(inText + position - 1, rest, inPattern, inPatternSize, inSensitive);
            if (ends)
                matched = rest;
        }
    }
    if (outMatchedSize != nullptr)
        *outMatchedSize = matched;
    return ends;
}

// Only a wild char in the first or last place has its special meaning; one in between is passed on
// as plain text.
CompareResult VCollator::_CompareString_Like_IgnoreWildCharInMiddle(const UniChar* inText, int32_t inTextSize,
                                                                    const UniChar* inPattern, int32_t inPatternSize,
                                                                    bool inSensitive) const
{
    if (inPatternSize <= 0)
        return CompareString(inText, inTextSize, inPattern, 0, inSensitive);
    const bool wildAtStart = inPattern[0] == fWildChar;
    const bool wildAtEnd = inPattern[inPatternSize - 1] == fWildChar;
    if (!wildAtStart && !wildAtEnd)
        return CompareString(inText, inTextSize, inPattern, inPatternSize, inSensitive);
    if (wildAtStart && wildAtEnd) {
        // One or two wild chars with nothing between them match any text. This also covers a
        // pattern of a single wild char, where start and end are the same unit.
        if (inPatternSize < 3)
            return CR_EQUAL;
        int32_t matched = 0;
        if (FindString(inText, inTextSize, inPattern + 1, inPatternSize - 2, inSensitive, &matched) > 0)
            return CR_EQUAL;
        // With no match there is no natural order, so the sizes decide, wild chars included:
        // against a pattern of three units a text of six is bigger, and one of three is smaller.
        return inTextSize > inPatternSize ? CR_BIGGER : CR_SMALLER;
    }
    if (wildAtEnd) {
        if (BeginsWithString(inText, inTextSize, inPattern, inPatternSize - 1, inSensitive, nullptr))
            return CR_EQUAL;
        return CompareString(inText, inTextSize, inPattern, inPatternSize - 1, inSensitive);
    }
    if (EndsWithString(inText, inTextSize, inPattern + 1, inPatternSize - 1, inSensitive, nullptr))
        return CR_EQUAL;
    return inTextSize > inPatternSize ? CR_BIGGER : CR_SMALLER;
}

// Cuts the pattern into segments between wild chars and finds them in order, each in the text
// after the previous one. For "ab*cd*ef" on "abxcdyef", "ab" moves textPos to 2, "cd" is found at
// 2 of the rest and moves it to 5, and "ef" is then matched at the end of "yef". Because segments
// cannot overlap, "a*a" does not match "a".
CompareResult VCollator::_CompareString_Like_SupportWildCharInMiddle(const UniChar* inText, int32_t inTextSize,
                                                                     const UniChar* inPattern, int32_t inPatternSize,
                                                                     bool inSensitive) const
{
    if (inPatternSize <= 0)
        return CompareString(inText, inTextSize, inPattern, 0, inSensitive);
    int32_t textPos = 0;
    int32_t patternPos = 0;
    while (patternPos < inPatternSize) {
        const bool afterWild = inPattern[patternPos] == fWildChar;
        // Several wild chars in a row act as one.
        while (patternPos < inPatternSize && inPattern[patternPos] == fWildChar)
            ++patternPos;
        if (patternPos == inPatternSize)
            return CR_EQUAL; // the pattern ends with a run of wild chars
        int32_t segmentEnd = patternPos;
        while (segmentEnd < inPatternSize && inPattern[segmentEnd] != fWildChar)
            ++segmentEnd;
        const UniChar* segment = inPattern + patternPos;
        const int32_t segmentSize = segmentEnd - patternPos;
        const UniChar* rest = inText + textPos;
        const int32_t restSize = inTextSize - textPos;
        int32_t matched = 0;
        if (afterWild) {
            // The last segment has to reach the end of the text, so its last occurrence is the one
            // to test. An earlier hit would wrongly refuse "*ab" on "abcab".
            if (segmentEnd == inPatternSize) {
                const int32_t position = ReversedFindString(rest, restSize, segment, segmentSize, inSensitive, &matched);
                if (position == 0)
                    return CR_SMALLER;
                const CompareResult tail = CompareString(rest + position - 1, restSize - (position - 1), segment,
                                                         segmentSize, inSensitive);
                return tail == CR_EQUAL ? CR_EQUAL : CR_SMALLER;
            }
            // The first hit leaves the most text for the segments that follow. textPos then moves
            // by the matched size and not by the segment's size, as the two may differ.
            const int32_t position = FindString(rest, restSize, segment, segmentSize, inSensitive, &matched);
            if (position == 0)
                return CR_SMALLER;
            textPos += position - 1 + matched;
        } else {
            // Only the first segment can come without a wild char before it. If it also ends the
            // pattern, there is no wild char at all and a plain comparison answers.
            if (segmentEnd == inPatternSize)
                return CompareString(rest, restSize, segment, segmentSize, inSensitive);
            if (!BeginsWithString(rest, restSize, segment, segmentSize, inSensitive, &matched))
                return CompareString(rest, restSize, segment, segmentSize, inSensitive);
            textPos += matched;
        }
        patternPos = segmentEnd;
    }
    return CompareString(inText + textPos, inTextSize - textPos, inPattern, 0, inSensitive);
}

CompareResult VCollator::CompareString_Like(const UniChar* inText, int32_t inTextSize, const UniChar* inPattern,
                                            int32_t inPatternSize, bool inSensitive) const
{
    if ((fOptions & kOptionNoWildCharInMiddle) != 0)
        return _CompareString_Like_IgnoreWildCharInMiddle(inText, inTextSize, inPattern, inPatternSize, inSensitive);
    return _CompareString_Like_SupportWildCharInMiddle(inText, inTextSize, inPattern, inPatternSize, inSensitive);
}

bool VCollator::EqualString_Like(const UniChar* inText, int32_t inTextSize, const UniChar* inPattern,
                                 int32_t inPatternSize, bool inSensitive) const
{
    if (inTextSize < 0)
        inTextSize = 0;
    if (inPatternSize < 0)
        inPatternSize = 0;
    // Whatever the quick scan cannot settle is matched whole: a match begun
    // on the rest of the texts would cut a letter that the rules make of two
    // units, or a letter from its combining marks.
    auto full = [&]() {
        return CompareString_Like(inText, inTextSize, inPattern, inPatternSize, inSensitive) == CR_EQUAL;
    };
    if (!HasPlainASCII())
        return full();
    const bool literalWildInMiddle = (fOptions & kOptionNoWildCharInMiddle) != 0;
    int32_t t = 0;
    int32_t p = 0;
    // A quick scan of plain ASCII in both texts in step; it answers only what
    // the full match would answer.
    for (;;) {
        if (t == inTextSize) {
            int32_t q = p;
            // The text is used up, and wild chars can match nothing, so they are passed over to
            // see whether plain text remains in the pattern.
            while (q < inPatternSize && inPattern[q] == fWildChar)
                ++q;
            if (q == inPatternSize) {
                // Without wild chars in the middle, all but the last are plain text.
                if (!literalWildInMiddle || q - p <= 1)
                    return true;
                return full();
            }
            if (literalWildInMiddle && q > p)
                return full();
            // A plain unit left in the pattern has nothing to match. Any other unit might be
            // ignored by the collator, so it must decide.
            return IsQuickScanUnit(inPattern[q]) ? false : full();
        }
        const UniChar tu = inText[t];
        // The same rule the other way round: "abc" against "ab" is false at once, but a combining
        // mark after "ab" goes to the full match.
        if (p == inPatternSize)
            return IsQuickScanUnit(tu) ? false : full();
        const UniChar pu = inPattern[p];
        if (pu == fWildChar) {
            // A final wild char takes the rest, but only if the next text unit cannot belong to
            // the letter before it. "ab*" accepts "abc" here, while "ab" followed by a combining
            // accent needs the full match. With p at 0 there is no letter before.
            if (p == inPatternSize - 1)
                return (p == 0 || IsQuickScanUnit(tu)) ? true : full();
            // Falls through only for a wild char in the middle under kOptionNoWildCharInMiddle,
            // which is compared below like any other unit.
            if (!literalWildInMiddle || p == 0)
                return full();
        }
        if (!IsQuickScanUnit(tu) || !IsQuickScanUnit(pu))
            return full();
        if (inSensitive ? tu != pu : FoldASCII(tu) != FoldASCII(pu))
            return false;
        ++t;
        ++p;
    }
}

// Accepts a wild char only in the last place and no kana anywhere: "ab*" passes, while "a*b",
// "*ab" and "ab**" do not. An empty pattern passes.
bool VCollator::IsPatternCompatibleWithDichotomyAndDiacritics(const UniChar* inPattern, int32_t inSize) const
{
    for (int32_t i = 0; i < inSize; ++i) {
        if (inPattern[i] == fWildChar && i != inSize - 1)
            return false;
        if (IsKana(inPattern[i]))
            return false;
    }
    return true;
}

} // namespace qurn
