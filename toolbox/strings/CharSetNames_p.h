// CharSetNames_p.h - the table that ties character sets to their IANA names
// and MIBenum numbers, and the lookups that walk it. VTextConverters answers
// the public forms of these lookups.
#pragma once

#include "CharSet.h"

#include <cstddef>
#include <cstdint>

namespace qurn::charsetnames {

struct CharSetNameRow {
    CharSet fCharSet;
    int32_t fMIBEnum;
    const wchar_t* fWideName; // 4-byte units; the lookups read this form
    const char* fName;        // the same text in bytes
    uint8_t fWeb;             // 1: offered in lists meant for web content
};

// 161 rows, then a row of zeros. Several names may map to one character set,
// a name may appear twice (the first row wins) and a MIBenum may belong to two
// character sets.
extern const CharSetNameRow sCharSetNameMap[];

// First row of that character set or MIBenum; null when none.
const CharSetNameRow* FindRowByCharSet(CharSet inCharSet);
const CharSetNameRow* FindRowByMIBEnum(int32_t inMIBEnum);

// First row whose name equals the given UTF-16 text when ASCII letters are
// compared without regard to case; null when none.
const CharSetNameRow* FindRowByName(const UniChar* inName, size_t inLength);

} // namespace qurn::charsetnames
