// CharSetNames.cpp - the character-set name table.
#include "CharSetNames_p.h"

namespace qurn::charsetnames {

// Ties character sets, MIBenum numbers and names together through one constant table, which three
// linear lookups walk from the top until the row whose set is VTC_UNKNOWN. A hit is a pointer into
// the table itself, so it stays valid for the whole run and the caller must not free it. No state
// changes between calls, and the order of the rows decides every answer that could be ambiguous.
// QROW pastes L onto the name to give the wide and byte forms from one spelling, so the name must
// be a plain string literal.
#define QROW(cs, mib, name, web) {static_cast<CharSet>(cs), mib, L##name, name, web}

// Row order is behaviour. The top row of a set supplies its name and number: VTC_UTF_32 gives
// "UCS4" and 1017, though 1019 also leads back to it. "x-mac-ce" stands under 102 and 114, so the
// name finds 102, while a lookup of set 114 still gets its own row. Put a further spelling below
// the row that should speak for its set. A new row must stand above the closing one and may not
// use set 0, which would end the walks early.
const CharSetNameRow sCharSetNameMap[] = {
    QROW(4, 1017, "UCS4", 0),
    QROW(3, 1018, "UCS4BE", 0),
    QROW(4, 1019, "UCS4LE", 0),
    QROW(4, 1017, "UCS_4", 0),
    QROW(3, 1018, "UCS_4BE", 0),
    QROW(4, 1019, "UCS_4LE", 0),
    QROW(4, 1017, "UCS-4", 0),
    QROW(3, 1018, "UCS-4BE", 0),
    QROW(4, 1019, "UCS-4LE", 0),
    QROW(4, 1017, "UTF-32", 0),
    QROW(3, 1018, "UTF-32BE", 0),
    QROW(4, 1019, "UTF-32LE", 0),
    QROW(2, 1015, "UTF-16", 0),
    QROW(1, 1013, "UTF-16BE", 0),
    QROW(2, 1014, "UTF-16LE", 0),
    QROW(7, 106, "UTF-8", 1),
    QROW(8, 1012, "UTF-7", 1),
    QROW(9, 3, "US-ASCII", 0),
    QROW(9, 3, "ANSI_X3.4-1968", 0),
    QROW(9, 3, "ANSI_X3.4-1986", 0),
    QROW(9, 3, "ASCII", 0),
    QROW(9, 3, "cp367", 0),
    QROW(9, 3, "csASCII", 0),
    QROW(9, 3, "IBM367", 0),
    QROW(9, 3, "iso-ir-6", 0),
    QROW(9, 3, "ISO_646.irv:1991", 0),
    QROW(9, 3, "ISO646-US", 0),
    QROW(9, 3, "us", 0),
    QROW(11, 2011, "IBM437", 0),
    QROW(11, 2011, "cp437", 0),
    QROW(11, 2011, "437", 0),
    QROW(11, 2011, "csPC8CodePage437", 0),
    QROW(10, 2028, "ebcdic-cp-us", 0),
    QROW(10, 2028, "cp037", 0),
    QROW(10, 2028, "csIBM037", 0),
    QROW(10, 2028, "ebcdic-cp-ca", 0),
    QROW(10, 2028, "ebcdic-cp-nl", 0),
    QROW(10, 2028, "ebcdic-cp-wt", 0),
    QROW(10, 2028, "IBM037", 0),
    QROW(100, 2027, "MacRoman", 0),
    QROW(100, 2027, "x-mac-roman", 0),
    QROW(100, 2027, "mac", 0),
    QROW(100, 2027, "macintosh", 0),
    QROW(100, 2027, "csMacintosh", 0),
    QROW(101, 2252, "windows-1252", 0),
    QROW(102, 1250, "MacCE", 0),
    QROW(102, 1250, "x-mac-ce", 0),
    QROW(103, 2250, "windows-1250", 0),
    QROW(104, 1251, "x-mac-cyrillic", 0),
    QROW(105, 2251, "windows-1251", 0),
    QROW(106, 1253, "x-mac-greek", 0),
    QROW(107, 2253, "windows-1253", 0),
    QROW(108, 1254, "x-mac-turkish", 0),
    QROW(109, 2254, "windows-1254", 0),
    QROW(110, 1256, "x-mac-arabic", 0),
    QROW(111, 2256, "windows-1256", 0),
    QROW(112, 1255, "x-mac-hebrew", 0),
    QROW(113, 2255, "windows-1255", 0),
    QROW(114, 1257, "x-mac-ce", 0),
    QROW(115, 2257, "windows-1257", 0),
    QROW(1000, 17, "Shift_JIS", 1),
    QROW(1000, 17, "csShiftJIS", 0),
    QROW(1000, 17, "MS_Kanji", 0),
    QROW(1000, 17, "Shift-JIS", 0),
    QROW(120, 1258, "x-mac-japanese", 0),
    QROW(1019, 2024, "Windows-31J", 0),
    QROW(1019, 2024, "csWindows31J", 0),
    QROW(1001, 39, "ISO-2022-JP", 0),
    QROW(1001, 39, "csISO2022JP", 0),
    QROW(1002, 2026, "Big5", 1),
    QROW(1002, 2026, "csBig5", 0),
    QROW(1003, 38, "EUC-KR", 1),
    QROW(1003, 38, "csEUCKR", 0),
    QROW(1004, 2084, "KOI8-R", 1),
    QROW(1004, 2084, "csKOI8R", 0),
    QROW(1005, 4, "ISO-8859-1", 1),
    QROW(1005, 4, "CP819", 0),
    QROW(1005, 4, "csISOLatin1", 0),
    QROW(1005, 4, "IBM819", 0),
    QROW(1005, 4, "iso-ir-100", 0),
    QROW(1005, 4, "ISO_8859-1", 0),
    QROW(1005, 4, "ISO_8859-1:1987", 0),
    QROW(1005, 4, "l1", 0),
    QROW(1005, 4, "latin1", 0),
    QROW(1006, 5, "ISO-8859-2", 1),
    QROW(1006, 5, "csISOLatin2", 0),
    QROW(1006, 5, "iso-ir-101", 0),
    QROW(1006, 5, "ISO_8859-2", 0),
    QROW(1006, 5, "ISO_8859-2:1987", 0),
    QROW(1006, 5, "l2", 0),
    QROW(1006, 5, "latin2", 0),
    QROW(1007, 6, "ISO-8859-3", 1),
    QROW(1007, 6, "csISOLatin3", 0),
    QROW(1007, 6, "ISO-8859-3:1988", 0),
    QROW(1007, 6, "iso-ir-109", 0),
    QROW(1007, 6, "ISO_8859-3", 0),
    QROW(1007, 6, "l3", 0),
    QROW(1007, 6, "latin3", 0),
    QROW(1008, 7, "ISO-8859-4", 1),
    QROW(1008, 7, "csISOLatin4", 0),
    QROW(1008, 7, "ISO-8859-4:1988", 0),
    QROW(1008, 7, "iso-ir-110", 0),
    QROW(1008, 7, "ISO_8859-4", 0),
    QROW(1008, 7, "l4", 0),
    QROW(1008, 7, "latin4", 0),
    QROW(1009, 8, "ISO-8859-5", 1),
    QROW(1009, 8, "csISOLatinCyrillic", 0),
    QROW(1009, 8, "cyrillic", 0),
    QROW(1009, 8, "ISO-8859-5:1988", 0),
    QROW(1009, 8, "iso-ir-144", 0),
    QROW(1009, 8, "ISO_8859-5", 0),
    QROW(1010, 9, "ISO-8859-6", 1),
    QROW(1010, 9, "arabic", 0),
    QROW(1010, 9, "ASMO-708", 0),
    QROW(1010, 9, "csISOLatinArabic", 0),
    QROW(1010, 9, "ECMA-114", 0),
    QROW(1010, 9, "ISO-8859-6:1987", 0),
    QROW(1010, 9, "iso-ir-127", 0),
    QROW(1010, 9, "ISO_8859-6", 0),
    QROW(1011, 10, "ISO-8859-7", 1),
    QROW(1011, 10, "csISOLatinGreek", 0),
    QROW(1011, 10, "ECMA-118", 0),
    QROW(1011, 10, "ELOT_928", 0),
    QROW(1011, 10, "greek", 0),
    QROW(1011, 10, "greek8", 0),
    QROW(1011, 10, "iso-ir-126", 0),
    QROW(1011, 10, "ISO_8859-7", 0),
    QROW(1011, 10, "ISO_8859-7:1987", 0),
    QROW(1012, 11, "ISO-8859-8", 1),
    QROW(1012, 11, "csISOLatinHebrew", 0),
    QROW(1012, 11, "hebrew", 0),
    QROW(1012, 11, "iso-ir-138", 0),
    QROW(1012, 11, "ISO_8859-8", 0),
    QROW(1012, 11, "ISO_8859-8:1988", 0),
    QROW(1013, 12, "ISO-8859-9", 1),
    QROW(1013, 12, "csISOLatin5", 0),
    QROW(1013, 12, "iso-ir-148", 0),
    QROW(1013, 12, "ISO_8859-9", 0),
    QROW(1013, 12, "ISO_8859-9:1989", 0),
    QROW(1013, 12, "l5", 0),
    QROW(1013, 12, "latin5", 0),
    QROW(1014, 13, "ISO-8859-10", 1),
    QROW(1014, 13, "csISOLatin6", 0),
    QROW(1014, 13, "iso-ir-157", 0),
    QROW(1014, 13, "ISO_8859-10", 0),
    QROW(1014, 13, "ISO_8859-10:1992", 0),
    QROW(1014, 13, "l6", 0),
    QROW(1014, 13, "latin6", 0),
    QROW(1015, 109, "ISO-8859-13", 1),
    QROW(1018, 111, "ISO-8859-15", 1),
    QROW(1018, 111, "Latin-9", 0),
    QROW(1016, 2025, "GB2312", 1),
    QROW(1016, 2025, "csGB2312", 0),
    QROW(1016, 2025, "x-mac-chinesesimp", 0),
    QROW(116, 2025, "x-mac-chinesesimp", 0),
    QROW(1017, 57, "GB_2312-80", 0),
    QROW(1017, 57, "csISO58GB231280", 0),
    QROW(117, 113, "GBK", 1),
    QROW(117, 113, "CP936", 0),
    QROW(117, 113, "MS936", 0),
    QROW(117, 113, "windows-936", 0),
    {VTC_UNKNOWN, 0, nullptr, nullptr, 0},
};

#undef QROW

namespace {

// Folds only A to Z, by adding 32 ('U', 85, becomes 'u', 117). Other units pass unchanged, so the
// result does not depend on a locale.
inline uint32_t FoldASCII(uint32_t inUnit)
{
    return (inUnit >= 'A' && inUnit <= 'Z') ? inUnit + ('a' - 'A') : inUnit;
}

// Compares a zero-terminated row name with a counted name that needs no terminator. Both sides are
// folded, so "utf-8" equals "UTF-8", but punctuation counts: "utf8" does not.
bool NameEquals(const wchar_t* inRowName, const UniChar* inName, size_t inLength)
{
    for (size_t i = 0; i < inLength; ++i) {
        // The end of the row name is tested first, so a longer inName never reads past it, and a
        // zero unit inside inName cannot match.
        if (inRowName[i] == 0 || FoldASCII(static_cast<uint32_t>(inRowName[i])) != FoldASCII(inName[i]))
            return false;
    }
    // The row name must end here too; otherwise "UTF-1" would match "UTF-16" as a prefix.
    return inRowName[inLength] == 0;
}

} // namespace

// Not every CharSet value has a row: VTC_WCHAR_T, VTC_UTF_32_RAW_SWAPPED and VTC_DefaultTextExport
// give null, so callers must test the result. VTC_UNKNOWN gives null as well, because the loop
// stops before it compares the closing row.
const CharSetNameRow* FindRowByCharSet(CharSet inCharSet)
{
    for (const CharSetNameRow* row = sCharSetNameMap; row->fCharSet != VTC_UNKNOWN; ++row) {
        if (row->fCharSet == inCharSet)
            return row;
    }
    return nullptr;
}

// Number 2025 belongs to sets 1016 and 116; the rows of 1016 come first, so VTC_GB2312 is the
// answer. Zero finds nothing, since the closing row that holds it is never compared.
const CharSetNameRow* FindRowByMIBEnum(int32_t inMIBEnum)
{
    for (const CharSetNameRow* row = sCharSetNameMap; row->fCharSet != VTC_UNKNOWN; ++row) {
        if (row->fMIBEnum == inMIBEnum)
            return row;
    }
    return nullptr;
}

// Takes the name as it is, without trimming blanks, and tries the rows one by one, so a name that
// is not in the table costs a full walk.
const CharSetNameRow* FindRowByName(const UniChar* inName, size_t inLength)
{
    // A null pointer is accepted with length 0: NameEquals then reads no unit of it, and as no row
    // has an empty name the result is null.
    if (inName == nullptr && inLength > 0)
        return nullptr;
    for (const CharSetNameRow* row = sCharSetNameMap; row->fCharSet != VTC_UNKNOWN; ++row) {
        if (NameEquals(row->fWideName, inName, inLength))
            return row;
    }
    return nullptr;
}

} // namespace qurn::charsetnames
