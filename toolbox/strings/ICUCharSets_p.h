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

// A new ICU converter for the character set, set up for the toolbox: fallback
// mappings on, U+FFFD for an undefined byte, "?" for a character the set
// cannot hold. Null when ICU has none.
UConverter* OpenConverter(CharSet inCharSet);

// True for a set whose decoding depends on what came before (shift states).
bool IsStateful(const UConverter* inConverter);

// True for UTF-7 and IMAP mailbox names, whose UTF-16 units go in base64 runs
// where one byte may carry bits of two units.
bool IsBase64(const UConverter* inConverter);

void CloseConverter(UConverter* inConverter);

} // namespace qurn::icucharsets
