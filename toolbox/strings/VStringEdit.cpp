// VStringEdit.cpp - editing, searching and comparing strings.
#include "VString.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include "VCollator.h"
#include "VCompareOptions.h"
#include "VErrorBase.h"
#include "VIntlMgr.h"
#include "VString_p.h"

namespace qurn {

// ---------------------------------------------------------------------------
// Editing

namespace {

// Tests for space and tab alone. RemoveWhiteSpaces falls back on it when the caller gives no
// international settings to decide what counts as a space.
bool IsTabOrSpace(uint16_t inUnit) { return inUnit == 0x20 || inUnit == 0x09; }

} // namespace

// A zero unit empties the string, so the result has no units rather than one embedded zero.
void VString::FromUniChar(uint16_t inUnit)
{
    if (inUnit == 0) {
        Clear();
        return;
    }
    // Many editing methods below repeat this order: ask for a writable buffer of the final size,
    // write the units, then pass the new length to SetTextWritten. A false answer means there is
    // no room, and the method must leave before it writes.
    if (!_PrepareWriteTrashContent(1))
        return;
    fString[0] = inUnit;
    SetTextWritten(1);
}

// Replaces the whole text. A null pointer or a negative count is treated as a count of zero, which
// leaves an empty text rather than the old one.
void VString::FromUniChars(const uint16_t* inUnits, int32_t inCount)
{
    if (inUnits == nullptr || inCount < 0)
        inCount = 0;
    // The source may be a piece of this very string, as when GetSubString is given its own string
    // as the result. Preparing the buffer with trashed content could destroy those units before
    // they are read, so they are copied aside first.
    if (inCount > 0 && PointsInto(inUnits, fString, fCapacity)) {
        VString copy;
        copy.AppendUniChars(inUnits, inCount);
        FromString(copy);
        return;
    }
    if (!_PrepareWriteTrashContent(inCount))
        return;
    if (inCount > 0)
        std::memcpy(fString, inUnits, static_cast<size_t>(inCount) * 2);
    SetTextWritten(inCount);
}

// The address of the by-value parameter is outside the string's buffer, so the overlap test in
// AppendUniChars does not fire for it.
VString& VString::AppendUniChar(uint16_t inUnit) { return AppendUniChars(&inUnit, 1); }

VString& VString::AppendUniChars(const uint16_t* inUnits, int32_t inCount)
{
    if (inUnits == nullptr || inCount <= 0)
        return *this;
    // Written as a subtraction because fLength + inCount could overflow int32_t. Once this test
    // has passed, the sum used below is at most kMAX_VString_Length.
    if (inCount > kMAX_VString_Length - fLength) {
        _ThrowError(VE_STRING_ALLOC_FAILED);
        return *this;
    }
    // Growing the buffer may move it and leave inUnits pointing at the old place, so a source
    // inside this string is copied first. The recursive call then reads from the copy and does not
    // come back into this branch.
    if (PointsInto(inUnits, fString, fCapacity)) {
        VString copy;
        copy.AppendUniChars(inUnits, inCount);
        return AppendUniChars(copy.fString, copy.fLength);
    }
    if (!_PrepareWriteKeepContent(fLength + inCount))
        return *this;
    std::memcpy(fString + fLength, inUnits, static_cast<size_t>(inCount) * 2);
    SetTextWritten(fLength + inCount);
    return *this;
}

VString& VString::AppendString(const VString& inOther)
{
    // A null or empty argument adds nothing and leaves this string as it is, without preparing the
    // buffer.
    if (inOther.IsNull() || inOther.fLength == 0)
        return *this;
    return AppendUniChars(inOther.fString, inOther.fLength);
}

// Appends the text form of any single value: the value writes itself into a local string, which is
// then appended like any other.
VString& VString::AppendValue(const VValueSingle& inValue)
{
    VStr<255> text;
    inValue.GetString(text);
    return AppendString(text);
}

// Positions here and in the other editing and searching methods count from 1. A position below 1
// is ignored, while one past the end makes this an append.
void VString::Insert(const VString& inText, int32_t inPosition)
{
    if (inPosition < 1)
        return;
    if (inPosition > fLength) {
        AppendString(inText);
        return;
    }
    const int32_t count = inText.IsNull() ? 0 : inText.fLength;
    if (count == 0)
        return;
    if (count > kMAX_VString_Length - fLength) {
        _ThrowError(VE_STRING_ALLOC_FAILED);
        return;
    }
    // Both the move of the tail and a reallocation would disturb a text that lies in this string's
    // own buffer, so such a text is inserted from a copy.
    if (PointsInto(inText.fString, fString, fCapacity)) {
        VString copy;
        copy.AppendUniChars(inText.fString, count);
        Insert(copy, inPosition);
        return;
    }
    if (!_PrepareWriteKeepContent(fLength + count))
        return;
    // Opens a gap and fills it. Inserting "XY" at position 3 of "abcd" moves the 2 units "cd" two
    // places up and writes "XY" at index 2, giving "abXYcd". The regions overlap, hence memmove
    // for the tail.
    uint16_t* at = fString + inPosition - 1;
    std::memmove(at + count, at, static_cast<size_t>(fLength - inPosition + 1) * 2);
    std::memcpy(at, inText.fString, static_cast<size_t>(count) * 2);
    SetTextWritten(fLength + count);
}

void VString::Insert(uint16_t inUnit, int32_t inPosition)
{
    // A zero unit is refused here, unlike in AppendUniChar, which passes its unit on untested.
    if (inUnit == 0 || inPosition < 1)
        return;
    // Wraps the unit in a one-unit string, with a terminating zero after it, so that the other
    // Insert does the range checks and the move.
    uint16_t units[2] = {inUnit, 0};
    VString text(units, 1, sizeof(units));
    Insert(text, inPosition);
}

// A position outside the text or a negative count changes nothing. A count that runs past the end
// is cut to what is left.
void VString::Remove(int32_t inPosition, int32_t inCount)
{
    if (inPosition < 1 || inPosition > fLength || inCount < 0)
        return;
    const int32_t count = std::min(inCount, fLength - inPosition + 1);
    // Removing zero units at a valid position leaves the text alone but still marks the string
    // dirty.
    if (count == 0) {
        SetDirty(true);
        return;
    }
    if (!_PrepareWriteKeepContent(fLength))
        return;
    // Closes the gap by moving the tail down. Removing 3 units at position 2 of "abcdef" moves the
    // last 6 - 1 - 3 = 2 units to index 1, giving "aef".
    uint16_t* at = fString + inPosition - 1;
    std::memmove(at, at + count, static_cast<size_t>(fLength - (inPosition - 1) - count) * 2);
    SetTextWritten(fLength - count);
}

void VString::Replace(const VString& inText, int32_t inPosition, int32_t inCount)
{
    DoReplace(inText, inPosition, inCount);
}

// Does the work of Replace and reports whether the text was replaced. The Exchange loops rely on
// the answer: after a false they must stop, since their next position assumes that the replacement
// is in the text. An empty or null inText deletes the range.
bool VString::DoReplace(const VString& inText, int32_t inPosition, int32_t inCount)
{
    if (inCount <= 0 || inPosition < 1 || inPosition > fLength)
        return false;
    const int32_t textLength = inText.IsNull() ? 0 : inText.fLength;
    if (textLength > 0 && PointsInto(inText.fString, fString, fCapacity)) {
        VString copy;
        copy.AppendUniChars(inText.fString, textLength);
        return DoReplace(copy, inPosition, inCount);
    }
    // Summed in 64 bits, because a caller may pass a huge count to mean up to the end, and
    // position plus count would overflow int32_t.
    if (static_cast<int64_t>(inPosition) + inCount - 1 >= fLength) {
        // The range reaches the end: cut there and append.
        if (textLength > kMAX_VString_Length - (inPosition - 1)) {
            _ThrowError(VE_STRING_ALLOC_FAILED);
            return false;
        }
        if (!_PrepareWriteKeepContent(inPosition - 1 + textLength))
            return false;
        if (textLength > 0)
            std::memcpy(fString + inPosition - 1, inText.fString, static_cast<size_t>(textLength) * 2);
        SetTextWritten(inPosition - 1 + textLength);
        return true;
    } else if (textLength == inCount) {
        // The lengths are equal, so the units are overwritten in place and the tail does not move.
        if (!_PrepareWriteKeepContent(fLength))
            return false;
        std::memcpy(fString + inPosition - 1, inText.fString, static_cast<size_t>(textLength) * 2);
        SetTextWritten(fLength);
        return true;
    } else {
        // Both lengths are non-negative, so the difference cannot overflow. It is negative when
        // the text shrinks, and then the test cannot fail.
        if (textLength - inCount > kMAX_VString_Length - fLength) {
            _ThrowError(VE_STRING_ALLOC_FAILED);
            return false;
        }
        const int32_t newLength = fLength - inCount + textLength;
        // The buffer must hold the longer of the two texts: when the text shrinks, the old tail is
        // still read from beyond the new length before it is moved.
        if (!_PrepareWriteKeepContent(std::max(fLength, newLength)))
            return false;
        uint16_t* at = fString + inPosition - 1;
        // The tail moves before the new text is written, or a longer text would overwrite its
        // first units. Replacing 2 units at position 2 of "abcde" by "XYZ" moves "de" from index 3
        // to index 4, then writes "XYZ" at index 1, giving "aXYZde".
        std::memmove(at + textLength, at + inCount, static_cast<size_t>(fLength - (inPosition - 1) - inCount) * 2);
        if (textLength > 0)
            std::memcpy(at, inText.fString, static_cast<size_t>(textLength) * 2);
        SetTextWritten(newLength);
        return true;
    }
}

// Cuts this string down to part of itself. Position fLength + 1 is accepted and leaves an empty
// text, while positions outside that range and negative counts leave the string unchanged.
void VString::SubString(int32_t inPosition, int32_t inCount)
{
    if (inPosition < 1 || inPosition > fLength + 1 || inCount < 0)
        return;
    const int32_t count = std::min(inCount, fLength - inPosition + 1);
    if (!_PrepareWriteKeepContent(fLength))
        return;
    // The kept part slides to the front of the same buffer, and source and target may overlap.
    std::memmove(fString, fString + inPosition - 1, static_cast<size_t>(count) * 2);
    SetTextWritten(count);
}

// Unlike SubString, an invalid range empties the result, so outResult does not keep an earlier
// text. It may be this string itself, because FromUniChars copies an overlapping source first.
void VString::GetSubString(int32_t inPosition, int32_t inCount, VString& outResult) const
{
    if (inCount == 0 || inPosition < 1 || inPosition > fLength || inCount < 0) {
        outResult.Clear();
        return;
    }
    const int32_t count = std::min(inCount, fLength - inPosition + 1);
    outResult.FromUniChars(fString + inPosition - 1, count);
}

// Strips white space from the chosen ends and reports how many units went. A count is written only
// for an end the caller asked for, so the other output variable keeps its value.
void VString::RemoveWhiteSpaces(bool inLeading, bool inTrailing, int32_t* outLeadingRemoved,
                                int32_t* outTrailingRemoved, VIntlMgr* inIntlMgr)
{
    auto isWhite = [inIntlMgr](uint16_t inUnit) {
        return inIntlMgr != nullptr ? inIntlMgr->IsSpace(inUnit) : IsTabOrSpace(inUnit);
    };
    int32_t leading = 0;
    int32_t trailing = 0;
    if (inLeading) {
        while (leading < fLength && isWhite(fString[leading]))
            ++leading;
        if (leading > 0) {
            if (_PrepareWriteKeepContent(fLength)) {
                // The text is shortened before the trailing scan starts. A text of white space
                // alone is therefore counted entirely as leading, and the trailing count is 0.
                std::memmove(fString, fString + leading, static_cast<size_t>(fLength - leading) * 2);
                SetTextWritten(fLength - leading);
            } else {
                // Nothing was removed because the buffer could not be prepared, so the reported
                // count must be 0.
                leading = 0;
            }
        }
    }
    if (inTrailing) {
        while (trailing < fLength && isWhite(fString[fLength - 1 - trailing]))
            ++trailing;
        if (trailing > 0) {
            const int32_t oldLength = fLength;
            Truncate(fLength - trailing);
            // Truncate gives no answer that is checked here. An unchanged length shows that
            // nothing was cut, and the count goes back to 0.
            if (fLength == oldLength)
                trailing = 0;
        }
    }
    if (inLeading && outLeadingRemoved != nullptr)
        *outLeadingRemoved = leading;
    if (inTrailing && outTrailingRemoved != nullptr)
        *outTrailingRemoved = trailing;
}

// Strips the space unit 0x20 from both ends. Tabs and other white space stay, which sets it apart
// from RemoveWhiteSpaces.
void VString::TrimeSpaces()
{
    if (fLength == 0)
        return;
    int32_t first = 0;
    while (first < fLength && fString[first] == 0x20)
        ++first;
    // The text is all spaces. This case leaves here, so below it first is the index of a unit to
    // keep.
    if (first == fLength) {
        Clear();
        return;
    }
    int32_t last = fLength;
    while (last > first && fString[last - 1] == 0x20)
        --last;
    // Nothing to strip: leave without preparing the buffer or marking a new text as written.
    if (first == 0 && last == fLength)
        return;
    // first is an index from 0 and last is one past the kept part. For two spaces, "ab" and one
    // space they are 2 and 4, so the call is SubString(3, 2).
    SubString(first + 1, last - first);
}

// Shared frame of the case and normalization methods. inConvert gets a buffer and its room in
// units, and returns the size the full result needs, even if that exceeds the room, or a negative
// number on failure.
template <class Convert>
void VString::ReplaceByConversion(Convert inConvert)
{
    if (IsNull() || fLength == 0)
        return;
    // A first attempt in a buffer of twice the length, then one of the exact
    // size the conversion asked for. The text is replaced only on success.
    VString result;
    // Doubling is held at kMAX_VString_Length so that it cannot overflow or ask for more than a
    // string may have.
    int32_t room = fLength <= kMAX_VString_Length / 2 ? fLength * 2 : kMAX_VString_Length;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!result._PrepareWriteTrashContent(room))
            return;
        const int32_t needed = inConvert(result.fString, result.fCapacity);
        if (needed < 0)
            return;
        // A result that fits ends the loop. Otherwise needed becomes the room of the second
        // attempt: a text of 100 units starts with a room of at least 200, and if the conversion
        // asks for 250 the next buffer holds that.
        if (needed <= result.fCapacity) {
            result.SetTextWritten(needed);
            // A string of fixed maximum length must refuse a longer result as a whole. The test
            // comes before FromString, so the old text is still there when the error is raised.
            if ((fFlags & kFlagFixedMax) != 0 && needed > fMaxLength) {
                _ThrowError(VE_STRING_MAX_LENGTH_EXCEEDED);
                return;
            }
            FromString(result);
            return;
        }
        room = needed;
    }
}

// The result may be longer than the source, since ICU maps one sharp s to two capital S. That is
// why the conversion goes through ReplaceByConversion and is not done in place. The bool argument
// is not used.
void VString::ToUpperCase(bool)
{
    const VString source(*this);
    ReplaceByConversion([&source](uint16_t* outUnits, int32_t inRoom) {
        UErrorCode status = U_ZERO_ERROR;
        const int32_t size = u_strToUpper(reinterpret_cast<UChar*>(outUnits), inRoom,
                                          reinterpret_cast<const UChar*>(source.fString), source.fLength, "", &status);
        // On a buffer overflow ICU still returns the full size needed, so this status passes as a
        // size and leads to the second attempt. Other failures become -1 and leave the text
        // unchanged.
        return (U_SUCCESS(status) || status == U_BUFFER_OVERFLOW_ERROR) ? size : -1;
    });
}

// Works as ToUpperCase does, with the ICU lower case mapping, and ignores its bool argument too.
void VString::ToLowerCase(bool)
{
    const VString source(*this);
    ReplaceByConversion([&source](uint16_t* outUnits, int32_t inRoom) {
        UErrorCode status = U_ZERO_ERROR;
        const int32_t size = u_strToLower(reinterpret_cast<UChar*>(outUnits), inRoom,
                                          reinterpret_cast<const UChar*>(source.fString), source.fLength, "", &status);
        return (U_SUCCESS(status) || status == U_BUFFER_OVERFLOW_ERROR) ? size : -1;
    });
}

namespace {

// Runs one ICU normalization in the form ReplaceByConversion expects. inStatus is the status from
// fetching the normalizer, so a failed fetch ends as -1 without a call on it.
int32_t Normalize(const UNormalizer2* inNormalizer, UErrorCode inStatus, const uint16_t* inUnits, int32_t inLength,
                  uint16_t* outUnits, int32_t inRoom)
{
    if (U_FAILURE(inStatus) || inNormalizer == nullptr)
        return -1;
    UErrorCode status = U_ZERO_ERROR;
    const int32_t size = unorm2_normalize(inNormalizer, reinterpret_cast<const UChar*>(inUnits), inLength,
                                          reinterpret_cast<UChar*>(outUnits), inRoom, &status);
    return (U_SUCCESS(status) || status == U_BUFFER_OVERFLOW_ERROR) ? size : -1;
}

} // namespace

// Puts the text in canonical decomposed form (NFD), where an accented letter such as U+00E9
// becomes U+0065 U+0301. The text can grow, which the second attempt of ReplaceByConversion allows
// for.
void VString::Decompose()
{
    const VString source(*this);
    ReplaceByConversion([&source](uint16_t* outUnits, int32_t inRoom) {
        UErrorCode status = U_ZERO_ERROR;
        const UNormalizer2* normalizer = unorm2_getNFDInstance(&status);
        return Normalize(normalizer, status, source.fString, source.fLength, outUnits, inRoom);
    });
}

// The counterpart of Decompose, giving canonical composed form (NFC): U+0065 U+0301 becomes the
// single unit U+00E9.
void VString::Compose()
{
    const VString source(*this);
    ReplaceByConversion([&source](uint16_t* outUnits, int32_t inRoom) {
        UErrorCode status = U_ZERO_ERROR;
        const UNormalizer2* normalizer = unorm2_getNFCInstance(&status);
        return Normalize(normalizer, status, source.fString, source.fLength, outUnits, inRoom);
    });
}

// Rewrites the line ends as one kind. CR LF counts as one line end, and a CR or LF outside such a
// pair as one each. Other modes than the three tested here leave the text alone.
void VString::ConvertCarriageReturns(ECarriageReturnMode inMode)
{
    if (inMode != eCRM_CRLF && inMode != eCRM_CR && inMode != eCRM_LF)
        return;
    if (fLength == 0)
        return;
    // The null and dirty bits are kept from before the buffer is prepared and put back at the end,
    // so the conversion itself does not change them.
    const uint8_t flags = fFlags & (kFlagNull | kFlagDirty);
    if (inMode == eCRM_CRLF) {
        // Every line end becomes CR LF. The whole text is read, embedded zero
        // units included, and the text is rebuilt without marking units in place.
        int32_t added = 0;
        // Counts the units to add, one for each CR without a following LF and each LF without a
        // preceding CR. In "a", CR, "b", LF both are alone, so added is 2 and the length goes from
        // 4 to 6.
        for (int32_t i = 0; i < fLength; ++i) {
            if (fString[i] == 0x0D && (i + 1 >= fLength || fString[i + 1] != 0x0A))
                ++added;
            else if (fString[i] == 0x0A && (i == 0 || fString[i - 1] != 0x0D))
                ++added;
        }
        // The text has no lone CR or LF, so it already is in the wanted form.
        if (added == 0)
            return;
        if (added > kMAX_VString_Length - fLength) {
            _ThrowError(VE_STRING_ALLOC_FAILED);
            return;
        }
        const int32_t oldLength = fLength;
        const int32_t newLength = oldLength + added;
        if (!_PrepareWriteKeepContent(newLength))
            return;
        // Backward pass: the text moves towards the end, each lone CR or LF
        // becoming CR LF.
        int32_t out = newLength;
        for (int32_t i = oldLength - 1; i >= 0; --i) {
            const uint16_t unit = fString[i];
            // The neighbours are read from the buffer being rewritten. This works because out
            // stays ahead of i by the number of lone units not yet handled: if unit i is a lone
            // CR, nothing has been written below i + 2, and the unit after it is still the
            // original.
            const bool loneCR = unit == 0x0D && (i + 1 >= oldLength || fString[i + 1] != 0x0A);
            const bool loneLF = unit == 0x0A && (i == 0 || fString[i - 1] != 0x0D);
            if (loneCR || loneLF) {
                // Written in reverse order, LF first, because out runs downwards.
                fString[--out] = 0x0A;
                fString[--out] = 0x0D;
            } else {
                fString[--out] = unit;
            }
        }
        // The length and the closing zero are set directly here, without SetTextWritten, and the
        // saved flags are restored below.
        fLength = newLength;
        fString[fLength] = 0;
    } else {
        if (!_PrepareWriteKeepContent(fLength))
            return;
        int32_t out = 0;
        // Forward pass in place. out cannot overtake i, since a step writes at most one unit and
        // reads at least one.
        for (int32_t i = 0; i < fLength; ++i) {
            const uint16_t unit = fString[i];
            const bool pair = unit == 0x0D && i + 1 < fLength && fString[i + 1] == 0x0A;
            if (inMode == eCRM_CR) {
                // For a pair the CR is written and the extra step of i skips its LF, so CR LF
                // gives one CR and not two.
                fString[out++] = unit == 0x0A ? 0x0D : unit;
                if (pair)
                    ++i;
            } else if (pair) {
                // CR LF becomes LF: drop the CR.
            } else {
                fString[out++] = unit == 0x0D ? 0x0A : unit;
            }
        }
        fLength = out;
        fString[fLength] = 0;
    }
    fFlags = static_cast<uint8_t>((fFlags & ~(kFlagNull | kFlagDirty)) | flags);
}

// The first line end found decides, even if later ones differ. Without any line end the answer is
// inDefault.
ECarriageReturnMode VString::GetCarriageReturnMode(ECarriageReturnMode inDefault) const
{
    for (int32_t i = 0; i < fLength; ++i) {
        if (fString[i] == 0x0A)
            return eCRM_LF;
        if (fString[i] == 0x0D)
            return (i + 1 < fLength && fString[i + 1] == 0x0A) ? eCRM_CRLF : eCRM_CR;
    }
    return inDefault;
}

// Exchanges single units in place, from inPosition on and at most inCount times. A count below 1
// does nothing here, whereas the string forms take a negative count as no limit.
void VString::Exchange(uint16_t inToFind, uint16_t inReplacement, int32_t inPosition, int32_t inCount)
{
    if (IsNull() || fLength == 0 || inToFind == 0 || inCount < 1 || inPosition < 1 || inPosition > fLength)
        return;
    if (!_PrepareWriteKeepContent(fLength))
        return;
    for (int32_t i = inPosition - 1; i < fLength && inCount > 0; ++i) {
        if (fString[i] == inToFind) {
            fString[i] = inReplacement;
            --inCount;
        }
    }
}

// Exchanges matches found by a collator, the given one or the current one. A negative inCount is
// never counted down and so means no limit, and a position below 1 starts at the first unit.
void VString::Exchange(const VString& inPattern, const VString& inReplacement, int32_t inPosition, int32_t inCount,
                       bool inDiacritical, VCollator* inCollator)
{
    if (inCount == 0 || inPattern.IsNull() || inPattern.fLength == 0)
        return;
    VCollator* collator = inCollator != nullptr ? inCollator : VIntlMgr::GetCurrentCollator();
    // Copies, so that a pattern or replacement that is this string stays as it was.
    const VString pattern(inPattern);
    const VString replacement(inReplacement);
    const int32_t replacementLength = replacement.IsNull() ? 0 : replacement.fLength;
    int32_t position = std::max(inPosition, 1);
    while (inCount != 0 && position <= fLength) {
        // The collator reports how many units of the text matched. That length, not the pattern's,
        // is replaced, because equal texts in a collation can differ in length.
        int32_t matched = 0;
        const int32_t found = collator->FindString(fString + position - 1, fLength - position + 1, pattern.fString,
                                                   pattern.fLength, inDiacritical, &matched);
        // A match of no units would consume nothing, so it ends the loop as no match does.
        if (found == 0 || matched <= 0)
            break;
        const int32_t at = position + found - 1;
        if (!DoReplace(replacement, at, matched))
            break; // the buffer could not be had
        // The search goes on after the inserted text, so a replacement that contains the pattern
        // is not matched again and exchanging "a" for "aa" ends. With "X" for "YY" in "aXbX", the
        // first match at 2 gives "aYYbX" and the next search starts at 4.
        position = at + replacementLength;
        if (inCount > 0)
            --inCount;
    }
}

// Same loop as the string form of Exchange, but matching unit by unit through FindRawString,
// without a collator. The replaced length is therefore the pattern's own. Matches do not overlap:
// in "aaa" the pattern "aa" is exchanged once.
void VString::ExchangeRawString(const VString& inPattern, const VString& inReplacement, int32_t inPosition,
                                int32_t inCount)
{
    // An empty pattern matches everywhere without consuming anything: nothing to exchange.
    if (inCount == 0 || inPattern.IsNull() || inPattern.fLength == 0)
        return;
    const VString pattern(inPattern);
    const VString replacement(inReplacement);
    const int32_t replacementLength = replacement.IsNull() ? 0 : replacement.fLength;
    int32_t position = std::max(inPosition, 1);
    while (inCount != 0 && position <= fLength) {
        const int32_t found =
            FindRawString(fString + position - 1, fLength - position + 1, pattern.fString, pattern.fLength);
        if (found == 0)
            break;
        const int32_t at = position + found - 1;
        if (!DoReplace(replacement, at, pattern.fLength))
            break; // the buffer could not be had
        position = at + replacementLength;
        if (inCount > 0)
            --inCount;
    }
}

// Splits at a single unit and returns whether the separator occurred. A null or empty string has
// no separator but still yields one empty part if empty parts are kept.
bool VString::GetSubStrings(uint16_t inSeparator, std::vector<VString>& outParts, bool inKeepEmpty,
                            bool inTrim) const
{
    outParts.clear();
    if (IsNull() || fLength == 0) {
        if (inKeepEmpty)
            outParts.emplace_back();
        return false;
    }
    bool found = false;
    auto addPart = [&](int32_t inStart, int32_t inEnd) {
        VString part;
        part.FromUniChars(fString + inStart, inEnd - inStart);
        // Trimming comes before the test for emptiness, so with inTrim a part of spaces alone is
        // dropped unless empty parts are kept.
        if (inTrim)
            part.TrimeSpaces();
        if (!part.IsEmpty() || inKeepEmpty)
            outParts.push_back(part);
    };
    int32_t start = 0;
    for (int32_t i = 0; i < fLength; ++i) {
        if (fString[i] == inSeparator) {
            found = true;
            addPart(start, i);
            start = i + 1;
        }
    }
    // What follows the last separator is the final part. If the text ends with the separator,
    // start equals fLength and the final part is empty: "a,b," gives "a", "b" and, with
    // inKeepEmpty, an empty third part.
    if (start < fLength)
        addPart(start, fLength);
    else if (inKeepEmpty)
        outParts.emplace_back();
    return found;
}

// Splits at a text found by the current collator, with diacritics significant. Unlike the
// single-unit form, a null or empty string yields no part at all, whatever inKeepEmpty says.
bool VString::GetSubStrings(const VString& inSeparator, std::vector<VString>& outParts, bool inKeepEmpty,
                            bool inTrim) const
{
    outParts.clear();
    if (IsNull() || fLength == 0)
        return false;
    VCollator* collator = VIntlMgr::GetCurrentCollator();
    int32_t matched = 0;
    // This first search only settles whether there is anything to split. Without a usable
    // separator the whole string is the one part, passed on as it stands, and the answer is false.
    if (inSeparator.IsNull() || inSeparator.fLength == 0 ||
        collator->FindString(fString, fLength, inSeparator.fString, inSeparator.fLength, true, &matched) == 0 ||
        matched <= 0) {
        outParts.push_back(*this);
        return false;
    }
    auto addPart = [&](int32_t inStart, int32_t inEnd) {
        VString part;
        part.FromUniChars(fString + inStart, inEnd - inStart);
        if (inTrim)
            part.TrimeSpaces();
        if (!part.IsEmpty() || inKeepEmpty)
            outParts.push_back(part);
    };
    int32_t start = 0;
    while (start < fLength) {
        const int32_t found = collator->FindString(fString + start, fLength - start, inSeparator.fString,
                                                   inSeparator.fLength, true, &matched);
        if (found == 0 || matched <= 0)
            break;
        addPart(start, start + found - 1);
        // Skips the part and the units that matched. In "a--b" with separator "--" the search
        // gives found 2 and matched 2, so the part is the range from 0 to 1 and the next one
        // starts at index 3.
        start += found - 1 + matched;
    }
    if (start < fLength)
        addPart(start, fLength);
    else if (inKeepEmpty)
        outParts.emplace_back();
    return true;
}

// Puts all parts together with one separator between neighbours. Empty parts keep their place, so
// separators can stand side by side. Returns true only if this string ends up with the full
// length.
bool VString::Join(const std::vector<VString>& inParts, uint16_t inSeparator)
{
    if (inParts.empty()) {
        Clear();
        return true;
    }
    // One separator fewer than parts. Parts of 2, 0 and 3 units need 5 + 2 = 7 units. The sum is
    // kept in 64 bits so that many long parts cannot overflow it before the limit is tested.
    int64_t total = static_cast<int64_t>(inParts.size()) - 1;
    for (const VString& part : inParts)
        total += part.fLength;
    if (total > kMAX_VString_Length) {
        _ThrowError(VE_STRING_ALLOC_FAILED);
        return false;
    }
    // Built aside, since a part may be this string.
    VString joined;
    if (!joined._PrepareWriteTrashContent(static_cast<int32_t>(total)))
        return false;
    int32_t at = 0;
    for (size_t i = 0; i < inParts.size(); ++i) {
        std::memcpy(joined.fString + at, inParts[i].fString, static_cast<size_t>(inParts[i].fLength) * 2);
        at += inParts[i].fLength;
        if (i + 1 < inParts.size())
            joined.fString[at++] = inSeparator;
    }
    joined.SetTextWritten(at);
    // Checked before the assignment, so a string of fixed maximum length keeps its old text when
    // the joined one is too long.
    if ((fFlags & kFlagFixedMax) != 0 && at > fMaxLength) {
        _ThrowError(VE_STRING_MAX_LENGTH_EXCEEDED);
        return false;
    }
    FromString(joined);
    // FromString gives no answer that is checked here, so the length shows whether the assignment
    // took place.
    return fLength == at;
}

// ---------------------------------------------------------------------------
// Searching

int32_t VString::Find(const VString& inPattern, int32_t inPosition, bool inDiacritical) const
{
    if (inPosition < 1 || inPosition > fLength + 1)
        return 0;
    int32_t matched = 0;
    const int32_t found = VIntlMgr::GetCurrentCollator()->FindString(fString + inPosition - 1, fLength - inPosition + 1,
                                                           inPattern.fString, inPattern.fLength, inDiacritical,
                                                           &matched);
    return found == 0 ? 0 : found + inPosition - 1;
}

// A start outside the text is brought to the nearest end rather than refused, so a backward search
// from a large position begins at the last unit. In both directions the unit at the start is
// tested too.
int32_t VString::FindUniChar(uint16_t inUnit, int32_t inPosition, bool inBackward) const
{
    if (fLength == 0)
        return 0;
    int32_t position = std::min(inPosition, fLength);
    if (position < 1)
        position = 1;
    if (inBackward) {
        for (int32_t i = position; i >= 1; --i) {
            if (fString[i - 1] == inUnit)
                return i;
        }
    } else {
        for (int32_t i = position; i <= fLength; ++i) {
            if (fString[i - 1] == inUnit)
                return i;
        }
    }
    return 0;
}

// Finds a pattern by comparing units, with no collation, and returns its position from 1 or 0 if
// absent. An empty pattern matches at 1 even in a null or empty text, so callers that loop must
// rule it out first.
int32_t VString::FindRawString(const uint16_t* inText, int32_t inTextLength, const uint16_t* inPattern,
                               int32_t inPatternLength)
{
    if (inPatternLength <= 0)
        return 1;
    if (inText == nullptr || inTextLength < inPatternLength)
        return 0;
    // Knuth-Morris-Pratt: failure[i] is the length of the longest proper
    // border of the pattern's first i units.
    int32_t stackTable[256];
    int32_t* failure = stackTable;
    // The table needs one entry more than the pattern has units, so patterns of up to 255 units
    // fit on the stack and longer ones take memory from malloc.
    if (inPatternLength >= 256) {
        failure = static_cast<int32_t*>(std::malloc((static_cast<size_t>(inPatternLength) + 1) * sizeof(int32_t)));
        if (failure == nullptr) {
            // No memory for the table: a plain search gives the same answer.
            for (int32_t i = 0; i + inPatternLength <= inTextLength; ++i) {
                if (std::memcmp(inText + i, inPattern, static_cast<size_t>(inPatternLength) * 2) == 0)
                    return i + 1;
            }
            return 0;
        }
    }
    failure[0] = -1;
    int32_t k = -1;
    for (int32_t i = 0; i < inPatternLength; ++i) {
        while (k >= 0 && inPattern[k] != inPattern[i])
            k = failure[k];
        ++k;
        // If the unit after a border equals the one that just failed, trying it would fail again,
        // so the entry jumps on to failure[k]. For "abab" the table is -1, 0, -1, 0, 2. The entry
        // -1 means that no prefix can go on and the next text unit starts afresh.
        failure[i + 1] = (i + 1 < inPatternLength && inPattern[i + 1] == inPattern[k]) ? failure[k] : k;
    }
    int32_t result = 0;
    int32_t matched = 0;
    for (int32_t i = 0; i < inTextLength; ++i) {
        // On a mismatch the pattern falls back through the table while i stays, so no text unit is
        // read twice from the text by stepping back. After -1 the increment below brings matched
        // to 0.
        while (matched >= 0 && inPattern[matched] != inText[i])
            matched = failure[matched];
        ++matched;
        if (matched == inPatternLength) {
            // The match ends at index i, so it starts at index i - inPatternLength + 1, and one
            // more turns that into a position from 1.
            result = i - inPatternLength + 2;
            break;
        }
    }
    // The loop above leaves by break and not by return, so that a table from malloc is freed here
    // whether or not there was a match.
    if (failure != stackTable)
        std::free(failure);
    return result;
}

bool VString::BeginsWith(const VString& inText, bool inDiacritical) const
{
    return VIntlMgr::GetCurrentCollator()->BeginsWithString(fString, fLength, inText.fString, inText.fLength, inDiacritical,
                                                  nullptr);
}

bool VString::EndsWith(const VString& inText, bool inDiacritical) const
{
    return VIntlMgr::GetCurrentCollator()->EndsWithString(fString, fLength, inText.fString, inText.fLength, inDiacritical,
                                                nullptr);
}

// ---------------------------------------------------------------------------
// Comparison

CompareResult VString::CompareToString(const VString& inOther, bool inDiacritical) const
{
    return VIntlMgr::CompareCurrentString(fString, fLength, inOther.fString, inOther.fLength, inDiacritical);
}

CompareResult VString::CompareToString_Like(const VString& inPattern, bool inDiacritical) const
{
    return VIntlMgr::GetCurrentCollator()->CompareString_Like(fString, fLength, inPattern.fString, inPattern.fLength,
                                                    inDiacritical);
}

bool VString::EqualToString(const VString& inOther, bool inDiacritical) const
{
    return VIntlMgr::GetCurrentCollator()->EqualString(fString, fLength, inOther.fString, inOther.fLength, inDiacritical);
}

bool VString::EqualToString_Like(const VString& inPattern, bool inDiacritical) const
{
    return VIntlMgr::GetCurrentCollator()->EqualString_Like(fString, fLength, inPattern.fString, inPattern.fLength,
                                                  inDiacritical);
}

// Compares the units themselves, without a collator. The lengths are compared first, so memcmp
// runs over a range both texts have. The null flag is not looked at.
bool VString::EqualToStringRaw(const VString& inOther) const
{
    return fLength == inOther.fLength &&
           std::memcmp(fString, inOther.fString, static_cast<size_t>(fLength) * sizeof(uint16_t)) == 0;
}

// Compares with a zero-terminated string of 7-bit characters. A null pointer equals an empty text,
// and a byte above 0x7F makes the answer false.
bool VString::EqualToUSASCIICString(const char* inASCII) const
{
    if (inASCII == nullptr)
        return fLength == 0;
    for (int32_t i = 0; i < fLength; ++i) {
        const unsigned char byte = static_cast<unsigned char>(inASCII[i]);
        // The zero test stops the loop at the end of a shorter C string, before anything beyond
        // its terminator is read.
        if (byte == 0 || byte > 0x7F || fString[i] != byte)
            return false;
    }
    // All units matched. The C string must end here too, or this text is only its beginning.
    return inASCII[fLength] == 0;
}

// Compares with the text form of another value, so the order is that of strings even if the value
// is a number.
CompareResult VString::CompareTo(const VValueSingle& inValue, bool inDiacritical) const
{
    VStr<255> text;
    inValue.GetString(text);
    return CompareToString(text, inDiacritical);
}

namespace {

// The two texts of a comparison.
struct Operands {
    const uint16_t* fText1;
    int32_t fSize1;
    const uint16_t* fText2;
    int32_t fSize2;
};

// Compares two texts whole with the current collator. A caller that wants a comparison of
// beginnings must cut the lengths first.
CompareResult Plain(const Operands& inOps, bool inDiacritical)
{
    return VIntlMgr::GetCurrentCollator()->CompareString(inOps.fText1, inOps.fSize1, inOps.fText2, inOps.fSize2,
                                               inDiacritical);
}

// Same as Plain, but the second text is the pattern, so the order of the operands matters beyond
// the sign of the result.
CompareResult Like(const Operands& inOps, bool inDiacritical)
{
    return VIntlMgr::GetCurrentCollator()->CompareString_Like(inOps.fText1, inOps.fSize1, inOps.fText2, inOps.fSize2,
                                                    inDiacritical);
}

// Compares with the collator and switches of the options. The operands come by value because a
// begins-with comparison shortens them here. The two flags say which side may be cut, and
// inCutBoth comes before inCutFirst.
CompareResult WithOptions(Operands inOps, const VCompareOptions& inOptions, bool inCutFirst, bool inCutBoth)
{
    if (inOptions.IsBeginsWith()) {
        if (inCutBoth) {
            // Both texts are cut to the shorter length, so either may be the beginning of the
            // other: "he" and "hello" are compared as "he" and "he".
            const int32_t shorter = std::min(inOps.fSize1, inOps.fSize2);
            inOps.fSize1 = shorter;
            inOps.fSize2 = shorter;
        } else if (inCutFirst && inOps.fSize1 > inOps.fSize2) {
            // Only a longer first text is cut. "hello" against "he" becomes "he" against "he",
            // while "he" against "hello" keeps its lengths 2 and 5.
            inOps.fSize1 = inOps.fSize2;
        }
    }
    VCollator* collator = VIntlMgr::GetCollatorOf(inOptions.GetIntlMgr());
    if (inOptions.IsLike())
        return collator->CompareString_Like(inOps.fText1, inOps.fSize1, inOps.fText2, inOps.fSize2,
                                            inOptions.IsDiacritical());
    return collator->CompareString(inOps.fText1, inOps.fSize1, inOps.fText2, inOps.fSize2, inOptions.IsDiacritical());
}

// Takes the collator, the like switch and the diacritical switch from the options. The lengths are
// not cut here, so whole texts are compared.
bool EqualWithOptions(const Operands& inOps, const VCompareOptions& inOptions)
{
    VCollator* collator = VIntlMgr::GetCollatorOf(inOptions.GetIntlMgr());
    if (inOptions.IsLike())
        return collator->EqualString_Like(inOps.fText1, inOps.fSize1, inOps.fText2, inOps.fSize2,
                                          inOptions.IsDiacritical());
    return collator->EqualString(inOps.fText1, inOps.fSize1, inOps.fText2, inOps.fSize2, inOptions.IsDiacritical());
}

// Shortens a length to that of the other text, which turns a whole comparison into one of
// beginnings. A shorter length is left as it is.
int32_t CutTo(int32_t inSize, int32_t inLimit) { return inSize > inLimit ? inLimit : inSize; }

} // namespace

// A null value cannot be ordered and gives CR_UNRELEVANT. The cast is unchecked, so inValue must
// really be a VString. For begins-with options, this string is the one that may be cut.
CompareResult VString::CompareToSameKindWithOptions(const VValue* inValue, const VCompareOptions& inOptions) const
{
    if (inValue == nullptr)
        return CR_UNRELEVANT;
    const VString* other = static_cast<const VString*>(inValue);
    return WithOptions({fString, fLength, other->fString, other->fLength}, inOptions, true, false);
}

bool VString::EqualToSameKindWithOptions(const VValue* inValue, const VCompareOptions& inOptions) const
{
    if (inValue == nullptr)
        return false;
    const VString* other = static_cast<const VString*>(inValue);
    return EqualWithOptions({fString, fLength, other->fString, other->fLength}, inOptions);
}

// Compares with a string in flat stored form, which StFlatText presents as units and a length. The
// local must live until the comparison is done, since the operands point at its units. For
// begins-with options both sides are cut.
CompareResult VString::CompareToSameKindPtrWithOptions(const void* inPtr, const VCompareOptions& inOptions) const
{
    StFlatText flat(inPtr);
    return WithOptions({fString, fLength, flat.fUnits, flat.fLength}, inOptions, false, true);
}

bool VString::EqualToSameKindPtrWithOptions(const void* inPtr, const VCompareOptions& inOptions) const
{
    StFlatText flat(inPtr);
    return EqualWithOptions({fString, fLength, flat.fUnits, flat.fLength}, inOptions);
}

// The stored text is the first operand, so the result tells how it stands to this string and not
// the reverse.
CompareResult VString::Swap_CompareToSameKindPtrWithOptions(const void* inPtr, const VCompareOptions& inOptions) const
{
    StFlatText flat(inPtr);
    return WithOptions({flat.fUnits, flat.fLength, fString, fLength}, inOptions, false, true);
}

CompareResult VString::CompareToSameKind(const VValue* inValue, bool inDiacritical) const
{
    if (inValue == nullptr)
        return CR_UNRELEVANT;
    const VString* other = static_cast<const VString*>(inValue);
    return Plain({fString, fLength, other->fString, other->fLength}, inDiacritical);
}

// Asks whether this string begins with the other. With "hello" against "he", this side is cut from
// 5 units to 2 and the two compare as equal texts. A shorter string is compared whole.
CompareResult VString::CompareBeginingToSameKind(const VValue* inValue, bool inDiacritical) const
{
    if (inValue == nullptr)
        return CR_UNRELEVANT;
    const VString* other = static_cast<const VString*>(inValue);
    return Plain({fString, CutTo(fLength, other->fLength), other->fString, other->fLength}, inDiacritical);
}

bool VString::EqualToSameKind(const VValue* inValue, bool inDiacritical) const
{
    if (inValue == nullptr)
        return false;
    const VString* other = static_cast<const VString*>(inValue);
    return VIntlMgr::GetCurrentCollator()->EqualString(fString, fLength, other->fString, other->fLength, inDiacritical);
}

CompareResult VString::CompareToSameKindPtr(const void* inPtr, bool inDiacritical) const
{
    StFlatText flat(inPtr);
    return Plain({fString, fLength, flat.fUnits, flat.fLength}, inDiacritical);
}

CompareResult VString::Swap_CompareToSameKindPtr(const void* inPtr, bool inDiacritical) const
{
    StFlatText flat(inPtr);
    return Plain({flat.fUnits, flat.fLength, fString, fLength}, inDiacritical);
}

CompareResult VString::CompareBeginingToSameKindPtr(const void* inPtr, bool inDiacritical) const
{
    StFlatText flat(inPtr);
    return Plain({fString, CutTo(fLength, flat.fLength), flat.fUnits, flat.fLength}, inDiacritical);
}

// The reverse of CompareBeginingToSameKindPtr: the stored text is cut to this string's length, so
// the question is whether this string is its beginning.
CompareResult VString::IsTheBeginingToSameKindPtr(const void* inPtr, bool inDiacritical) const
{
    StFlatText flat(inPtr);
    return Plain({fString, fLength, flat.fUnits, CutTo(flat.fLength, fLength)}, inDiacritical);
}

bool VString::EqualToSameKindPtr(const void* inPtr, bool inDiacritical) const
{
    StFlatText flat(inPtr);
    return VIntlMgr::GetCurrentCollator()->EqualString(fString, fLength, flat.fUnits, flat.fLength, inDiacritical);
}

CompareResult VString::CompareToSameKind_Like(const VValue* inValue, bool inDiacritical) const
{
    if (inValue == nullptr)
        return CR_UNRELEVANT;
    const VString* other = static_cast<const VString*>(inValue);
    return Like({fString, fLength, other->fString, other->fLength}, inDiacritical);
}

CompareResult VString::CompareBeginingToSameKind_Like(const VValue* inValue, bool inDiacritical) const
{
    if (inValue == nullptr)
        return CR_UNRELEVANT;
    const VString* other = static_cast<const VString*>(inValue);
    return Like({fString, CutTo(fLength, other->fLength), other->fString, other->fLength}, inDiacritical);
}

bool VString::EqualToSameKind_Like(const VValue* inValue, bool inDiacritical) const
{
    if (inValue == nullptr)
        return false;
    const VString* other = static_cast<const VString*>(inValue);
    return VIntlMgr::GetCurrentCollator()->EqualString_Like(fString, fLength, other->fString, other->fLength, inDiacritical);
}

CompareResult VString::CompareToSameKindPtr_Like(const void* inPtr, bool inDiacritical) const
{
    StFlatText flat(inPtr);
    return Like({fString, fLength, flat.fUnits, flat.fLength}, inDiacritical);
}

// Here the stored text is matched and this string serves as the pattern, since Like takes the
// pattern second.
CompareResult VString::Swap_CompareToSameKindPtr_Like(const void* inPtr, bool inDiacritical) const
{
    StFlatText flat(inPtr);
    return Like({flat.fUnits, flat.fLength, fString, fLength}, inDiacritical);
}

CompareResult VString::CompareBeginingToSameKindPtr_Like(const void* inPtr, bool inDiacritical) const
{
    StFlatText flat(inPtr);
    return Like({fString, CutTo(fLength, flat.fLength), flat.fUnits, flat.fLength}, inDiacritical);
}

CompareResult VString::IsTheBeginingToSameKindPtr_Like(const void* inPtr, bool inDiacritical) const
{
    StFlatText flat(inPtr);
    return Like({fString, fLength, flat.fUnits, CutTo(flat.fLength, fLength)}, inDiacritical);
}

bool VString::EqualToSameKindPtr_Like(const void* inPtr, bool inDiacritical) const
{
    StFlatText flat(inPtr);
    return VIntlMgr::GetCurrentCollator()->EqualString_Like(fString, fLength, flat.fUnits, flat.fLength, inDiacritical);
}

// The swap matters even for an equality test, because a pattern match is not symmetric: this
// string is the pattern.
bool VString::Swap_EqualToSameKindPtr_Like(const void* inPtr, bool inDiacritical) const
{
    StFlatText flat(inPtr);
    return VIntlMgr::GetCurrentCollator()->EqualString_Like(flat.fUnits, flat.fLength, fString, fLength, inDiacritical);
}

// Compares two stored strings straight from their flat form, without a VString for either. Each
// pointer gets its own StFlatText, and both live until the result is known.
CompareResult VString_info::CompareTwoPtrToData(const void* inPtr1, const void* inPtr2, bool inDiacritical) const
{
    StFlatText first(inPtr1);
    StFlatText second(inPtr2);
    return Plain({first.fUnits, first.fLength, second.fUnits, second.fLength}, inDiacritical);
}

// Cuts the first text to the length of the second, so the second is the beginning that is looked
// for.
CompareResult VString_info::CompareTwoPtrToDataBegining(const void* inPtr1, const void* inPtr2,
                                                        bool inDiacritical) const
{
    StFlatText first(inPtr1);
    StFlatText second(inPtr2);
    return Plain({first.fUnits, CutTo(first.fLength, second.fLength), second.fUnits, second.fLength}, inDiacritical);
}

CompareResult VString_info::CompareTwoPtrToData_Like(const void* inPtr1, const void* inPtr2, bool inDiacritical) const
{
    StFlatText first(inPtr1);
    StFlatText second(inPtr2);
    return Like({first.fUnits, first.fLength, second.fUnits, second.fLength}, inDiacritical);
}

CompareResult VString_info::CompareTwoPtrToDataBegining_Like(const void* inPtr1, const void* inPtr2,
                                                             bool inDiacritical) const
{
    StFlatText first(inPtr1);
    StFlatText second(inPtr2);
    return Like({first.fUnits, CutTo(first.fLength, second.fLength), second.fUnits, second.fLength}, inDiacritical);
}

// Follows the same rule as the VString forms that take a data pointer: with begins-with options
// both texts are cut to the shorter length.
CompareResult VString_info::CompareTwoPtrToDataWithOptions(const void* inPtr1, const void* inPtr2,
                                                           const VCompareOptions& inOptions) const
{
    StFlatText first(inPtr1);
    StFlatText second(inPtr2);
    return WithOptions({first.fUnits, first.fLength, second.fUnits, second.fLength}, inOptions, false, true);
}

} // namespace qurn
