// ICUCharSets_p.h - which ICU converter serves each legacy character set.
#pragma once

#include "CharSet.h"
#include "VError.h"

struct UConverter;

namespace qurn::icucharsets {

// Component of the errors that ICU reports; the number is ICU's UErrorCode.
constexpr uint32_t kComponentICU = 'icu ';

// The ICU converter name for the character set; null for a set ICU cannot
// convert here (and for the Unicode forms, which have converters of their own,
// except UTF-7).
const char* GetICUName(CharSet inCharSet);

// A new ICU converter that reads bytes of the character set, set up for the
// toolbox: fallback mappings on (a byte read by one gives its character),
// U+FFFD for an undefined byte. Null when ICU has none.
UConverter* OpenConverter(CharSet inCharSet);

// A new ICU converter that writes text in the character set. A character the
// set cannot hold is written as '?' in the set's bytes, the set's substitute,
// and counted in *ioSubstituted: never as another character by a fallback
// mapping (ICU's fallbacks are off: © is no control byte in ISO-8859-2, ² no
// "2" in Mac Roman), nor as nothing (ICU's own substitution drops the
// invisible ones, U+200B, U+FEFF, U+2060). The counter lives as long as the
// converter, and its owner serialises the calls. ICU still writes a
// private-use character by a fallback mapping: see HoldsPrivateUse. Null when
// ICU has none.
UConverter* OpenEncoder(CharSet inCharSet, uint32_t* ioSubstituted);

// True for a private-use code point (U+E000 to U+F8FF, planes 15 and 16),
// which ICU writes by its fallback mapping whatever the converter says.
constexpr bool IsPrivateUse(uint32_t inChar)
{
    return (inChar >= 0xE000 && inChar <= 0xF8FF) || inChar >= 0xF0000;
}

// Whether the encoder writes the private-use character as itself: a
// mapping that reads back as the same character, from ICU's round-trip set
// of the converter, made on the first call and kept in ioRoundTrip (freed
// with CloseRoundTrip).
bool HoldsPrivateUse(const UConverter* inEncoder, void*& ioRoundTrip, uint32_t inChar);
void CloseRoundTrip(void* inRoundTrip);

// True for a set whose decoding depends on what came before (shift states).
bool IsStateful(const UConverter* inConverter);

// True for UTF-7 and IMAP mailbox names, whose UTF-16 units go in base64 runs
// where one byte may carry bits of two units.
bool IsBase64(const UConverter* inConverter);

void CloseConverter(UConverter* inConverter);

} // namespace qurn::icucharsets
