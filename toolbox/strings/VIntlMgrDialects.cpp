// The dialect table, the conversions between dialect codes and language tags,
// and the dialects of the environment.
#include "VIntlMgr.h"

#include <unicode/uloc.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "VCollator.h"

namespace qurn {

namespace {

// One row of the table that the tag and dialect lookups read. An empty string in a column stands
// for no value, so the columns can be read without a null check. fSubTag is what follows the
// language in a tag and may be a region or a script: 2057 has gb, 2052 has Hans. A row with an
// empty fSubTag answers for its language alone, as 1031 does for de.
struct DialectRow {
    DialectCode fCode;
    const char* fISO6391;
    const char* fISO6392;
    const char* fName;
    const char* fRegion;
    const char* fSubTag;
};

// The order of the rows matters, because the searches take the first match. Some codes stand in
// two rows: 1050 in a Croatian and a Serbian one, 1044 in no and nb, 1065 in two for fa. A search
// by code gives the earlier row, while a search by tag can still reach the later one, as nb-no
// does.
constexpr DialectRow sDialectsList[] = {
    {1078, "af", "afr", "afrikaans", "ZA", ""},
    {1052, "sq", "alb", "albanian", "AL", ""},
    {94, "am", "amh", "amharic", "", ""},
    {1, "ar", "ara", "arabic", "", ""},
    {1025, "ar", "ara", "arabic", "SA", "sa"},
    {2049, "ar", "ara", "arabic", "IQ", "iq"},
    {3073, "ar", "ara", "arabic", "EG", "eg"},
    {4097, "ar", "ara", "arabic", "LY", "ly"},
    {5121, "ar", "ara", "arabic", "DZ", "dz"},
    {6145, "ar", "ara", "arabic", "MA", "ma"},
    {7169, "ar", "ara", "arabic", "TN", "tn"},
    {8193, "ar", "ara", "arabic", "OM", "om"},
    {9217, "ar", "ara", "arabic", "YE", "ye"},
    {10241, "ar", "ara", "arabic", "SY", "sy"},
    {11265, "ar", "ara", "arabic", "JO", "jo"},
    {12289, "ar", "ara", "arabic", "LB", "lb"},
    {13313, "ar", "ara", "arabic", "KW", "kw"},
    {14337, "ar", "ara", "arabic", "AE", "ae"},
    {15361, "ar", "ara", "arabic", "BH", "bh"},
    {16385, "ar", "ara", "arabic", "QA", "qa"},
    {1067, "hy", "hye", "armenian", "AM", ""},
    {44, "az", "aze", "azerbaijani", "", ""},
    {1069, "eu", "baq", "spanish", "ES", "es"},
    {1059, "be", "bel", "belarusian", "BY", ""},
    {1093, "bn", "ben", "bangladesh", "BD", "bd"},
    {1026, "bg", "bul", "bulgarian", "BG", ""},
    {1027, "ca", "cat", "catalan", "ES", ""},
    {1028, "zh", "chi", "chinese", "TW", "Hant"},
    {2052, "zh", "chi", "chinese", "CN", "Hans"},
    {3076, "zh", "chi", "chinese", "HK", "hk"},
    {4100, "zh", "chi", "chinese", "SG", "sg"},
    {1050, "hr", "scr", "croatian", "HR", ""},
    {1029, "cs", "cze", "czech", "CZ", ""},
    {1030, "da", "dan", "danish", "DK", ""},
    {1043, "nl", "dut", "dutch", "NL", ""},
    {2067, "nl", "dut", "dutch", "BE", "be"},
    {1122, "fy", "dut", "dutch", "NL", "nl"},
    {1033, "en", "eng", "english", "US", ""},
    {2057, "en", "eng", "english", "GB", "gb"},
    {3081, "en", "eng", "english", "AU", "au"},
    {4105, "en", "eng", "english", "CA", "ca"},
    {5129, "en", "eng", "english", "NZ", "nz"},
    {6153, "en", "eng", "english", "IE", "ie"},
    {7177, "en", "eng", "english", "ZA", "za"},
    {8201, "en", "eng", "english", "JM", "jm"},
    {9225, "en", "eng", "english", "CB", "cb"},
    {10249, "en", "eng", "english", "BZ", "bz"},
    {11273, "en", "eng", "english", "TT", "tt"},
    {1061, "et", "est", "estonian", "EE", ""},
    {1080, "fo", "fao", "faorese", "FO", ""},
    {1065, "fa", "per", "persian", "IR", ""},
    {1035, "fi", "fin", "finnish", "FI", ""},
    {1036, "fr", "fre", "french", "FR", ""},
    {2060, "fr", "fre", "french", "BE", "be"},
    {3084, "fr", "fre", "french", "CA", "ca"},
    {4108, "fr", "fre", "french", "CH", "ch"},
    {5132, "fr", "fre", "french", "LU", "lu"},
    {1169, "gd", "eng", "english", "GB", ""},
    {1110, "gl", "spa", "spanish", "ES", ""},
    {1031, "de", "ger", "german", "DE", ""},
    {2055, "de", "ger", "german", "CH", "ch"},
    {3079, "de", "ger", "german", "AT", "at"},
    {4103, "de", "ger", "german", "LU", "lu"},
    {5127, "de", "ger", "german", "LI", "li"},
    {1032, "el", "gre", "greek", "GR", ""},
    {1095, "gu", "guj", "india", "IN", ""},
    {1037, "he", "heb", "hebrew", "IL", ""},
    {1081, "hi", "hin", "india", "IN", ""},
    {1038, "hu", "hun", "hungarian", "HU", ""},
    {1039, "is", "ice", "iceland", "IS", ""},
    {1057, "id", "ind", "indonesian", "ID", ""},
    {2108, "ga", "gle", "ireland", "IE", ""},
    {1040, "it", "ita", "italian", "IT", ""},
    {2064, "it", "ita", "italian", "CH", "ch"},
    {1041, "ja", "jpn", "japanese", "JP", ""},
    {83, "kh", "khm", "khmer", "", ""},
    {1159, "rw", "kin", "kinyarwanda", "RW", ""},
    {1089, "sw", "swk", "kiswahili", "KE", ""},
    {1042, "ko", "kor", "korean", "", ""},
    {2066, "ko", "kor", "korean", "", ""},
    {1062, "lv", "lav", "latvian", "LV", ""},
    {1063, "lt", "lit", "lithuanian", "LT", ""},
    {1134, "lb", "ltz", "luxembourg", "LU", "lu"},
    {1071, "mk", "mkd", "macedonian", "MK", ""},
    {1086, "ms", "may", "malaysian", "MY", "my"},
    {58, "mt", "mlt", "malte", "", ""},
    {129, "mi", "mao", "new zealand", "", ""},
    {1102, "mr", "mar", "india", "IN", ""},
    {1100, "ml", "mal", "india", "IN", ""},
    {1104, "mn", "mon", "mongolian", "MN", ""},
    {1121, "ne", "nep", "nepali", "NP", ""},
    {1044, "no", "nor", "norwegian", "NO", ""},
    {1044, "nb", "nob", "bokmal", "NO", "no"},
    {2068, "nn", "nno", "nynorsk", "NO", "no"},
    {1154, "oc", "oci", "french", "FR", "fr"},
    {72, "or", "ori", "oriya", "", ""},
    {1065, "fa", "peo", "persian", "IR", "ir"},
    {1045, "pl", "pol", "polish", "PL", ""},
    {2070, "pt", "por", "portuguese", "PT", ""},
    {1046, "pt", "por", "portuguese", "BR", "br"},
    {70, "pa", "pan", "punjabi", "", ""},
    {1131, "qu", "que", "bolivia", "BO", ""},
    {1048, "ro", "rum", "romanian", "RO", ""},
    {1049, "ru", "rus", "russian", "RU", ""},
    {1083, "se", "sme", "Sami", "", ""},
    {2107, "se", "sme", "Sami", "", ""},
    {3131, "se", "sme", "Sami", "", ""},
    {4155, "smj", "smj", "Sami", "", ""},
    {5179, "smj", "smj", "Sami", "", ""},
    {6203, "sma", "sma", "Sami", "", ""},
    {7227, "sma", "sma", "Sami", "", ""},
    {8251, "sms", "sms", "Sami", "", ""},
    {9275, "smn", "smn", "Sami", "", ""},
    {1050, "sr", "scc", "serbian", "", ""},
    {2074, "sr", "scc", "serbian", "RS", "Latn"},
    {3098, "sr", "scc", "serbian", "RS", "Cyrl"},
    {1074, "tn", "afr", "afrikaans", "ZA", ""},
    {1115, "si", "sin", "sri lanka", "LK", ""},
    {1051, "sk", "slo", "slovak", "SK", ""},
    {1060, "sl", "slv", "slovenian", "SI", ""},
    {1034, "es", "spa", "spanish", "ES", "es"},
    {2058, "es", "spa", "spanish", "MX", "mx"},
    {3082, "es", "spa", "spanish", "", ""},
    {4106, "es", "spa", "spanish", "GT", "gt"},
    {5130, "es", "spa", "spanish", "CR", "cr"},
    {6154, "es", "spa", "spanish", "PA", "pa"},
    {7178, "es", "spa", "spanish", "DO", "do"},
    {8202, "es", "spa", "spanish", "VE", "ve"},
    {9226, "es", "spa", "spanish", "CO", "co"},
    {10250, "es", "spa", "spanish", "PE", "pe"},
    {11274, "es", "spa", "spanish", "AR", "ar"},
    {12298, "es", "spa", "spanish", "EC", "ec"},
    {13322, "es", "spa", "spanish", "CL", "cl"},
    {14346, "es", "spa", "spanish", "UY", "uy"},
    {15370, "es", "spa", "spanish", "PY", "py"},
    {16394, "es", "spa", "spanish", "BO", "bo"},
    {17418, "es", "spa", "spanish", "SV", "sv"},
    {18442, "es", "spa", "spanish", "HN", "hn"},
    {19466, "es", "spa", "spanish", "NI", "ni"},
    {20490, "es", "spa", "spanish", "PR", "pr"},
    {1053, "sv", "swe", "swedish", "SE", ""},
    {2077, "sv", "swe", "swedish", "FI", "fi"},
    {73, "ta", "tam", "indian", "", ""},
    {1054, "th", "tha", "thai", "TH", ""},
    {1055, "tr", "tur", "turkish", "TR", ""},
    {1058, "uk", "ukr", "ukrainian", "UA", ""},
    {1056, "ur", "urd", "pakistan", "PK", "pk"},
    {1066, "vi", "vie", "vietnamese", "VN", ""},
    {1106, "cy", "wel", "english", "GB", "gb"},
    {1076, "xh", "xho", "afrikaans", "ZA", ""},
    {1077, "zu", "zul", "afrikaans", "ZA", ""},
    {0, "", "", "", "", ""},
};

// Minus one for the empty row at the end: code 0 is then not found in the table, and an empty
// language cannot match that row in the tag searches.
constexpr size_t kDialectCount = sizeof(sDialectsList) / sizeof(sDialectsList[0]) - 1;
// Adding or dropping a row needs a new number here, or the build stops.
static_assert(kDialectCount == 151, "the dialect table has 151 rows");

// Linear search by code, first match wins: 1050 gives the hr row, although an sr row has the same
// code. The result points into the static table, and null means that the code has no row.
const DialectRow* FindRow(DialectCode inDialect)
{
    for (size_t i = 0; i < kDialectCount; ++i) {
        if (sDialectsList[i].fCode == inDialect)
            return &sDialectsList[i];
    }
    return nullptr;
}

// Reads one column, picked by a pointer to member. Null means that there is no such row; a row
// whose column is empty gives an empty string, and the callers must tell the two apart or treat
// them alike.
const char* FieldOf(DialectCode inDialect, const char* DialectRow::*inField)
{
    const DialectRow* row = FindRow(inDialect);
    return row != nullptr ? row->*inField : nullptr;
}

// Joins the two failures of FieldOf: a missing row and an empty column both leave the output empty
// and return false.
bool SetText(const char* inText, VString& outText)
{
    outText.Clear();
    if (inText != nullptr)
        outText.FromString(VString(inText));
    return !outText.IsEmpty();
}

// Compares without regard to case for A to Z only, independent of the process locale. Neither
// argument may be null.
bool EqualsASCIINoCase(const char* inA, const char* inB)
{
    for (; *inA != 0 && *inB != 0; ++inA, ++inB) {
        char a = *inA;
        char b = *inB;
        if (a >= 'A' && a <= 'Z')
            a = static_cast<char>(a + 32);
        if (b >= 'A' && b <= 'Z')
            b = static_cast<char>(b + 32);
        if (a != b)
            return false;
    }
    // The loop also ends when just one text is used up. Comparing the units it stopped at rejects
    // a mere prefix: en against eng compares the terminator with g.
    return *inA == *inB;
}

// Gives exactly one byte for each UTF-16 unit, so a cut at inMaxBytes cannot split a character.
std::string ToUTF8(const VString& inText, size_t inMaxBytes)
{
    std::string text;
    for (int32_t i = 0; i < inText.GetLength(); ++i) {
        const uint16_t unit = inText.GetCPointer()[i];
        // Tags are ASCII: any other unit makes the part unknown.
        text.push_back(unit < 128 ? static_cast<char>(unit) : '?');
    }
    if (text.size() > inMaxBytes)
        text.resize(inMaxBytes);
    return text;
}

// Works on at most 255 bytes; what lies beyond them takes no part in a comparison of tags.
std::string LowerASCII(const VString& inText)
{
    std::string text = ToUTF8(inText, 255);
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return text;
}

// Gives at least one part, so callers may read element 0 without a test. Empty parts are kept: an
// empty text gives one empty part, and a separator at the end adds one.
std::vector<std::string> Split(const std::string& inText, char inSeparator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = inText.find(inSeparator, start);
        parts.push_back(inText.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos)
            return parts;
        start = at + 1;
    }
}

// A POSIX locale name without its codeset and modifier; "C", "POSIX" and
// nothing give en-US-POSIX.
std::string CleanLocaleName(const char* inName)
{
    std::string name = inName == nullptr ? std::string() : std::string(inName);
    // Cuts at whichever mark comes first: de_DE.UTF-8@euro and de_DE@euro both become de_DE.
    const size_t cut = name.find_first_of(".@");
    if (cut != std::string::npos)
        name.resize(cut);
    // Tested after the cut, so that C.UTF-8 is treated as C and a name made of a codeset alone
    // counts as empty.
    if (name.empty() || name == "C" || name == "POSIX")
        return "en_US_POSIX";
    return name;
}

// A variable that is set but empty counts as unset, which lets the callers go on to the next
// variable. The text belongs to the environment and is to be copied soon, not kept.
const char* NonEmptyEnv(const char* inName)
{
    const char* value = std::getenv(inName);
    return value != nullptr && *value != 0 ? value : nullptr;
}

// Written once, under sCurrentDialectOnce in ResolveDialectCode. Read it through that method,
// since before the first call it holds only its starting value.
DialectCode sCurrentDialect = DC_SYSTEM;
std::once_flag sCurrentDialectOnce;

} // namespace

// The text lies in the static table, so the caller must not free it and may keep the pointer. Null
// is given for a code without a row.
const char* VIntlMgr::GetISO6391LanguageCode(DialectCode inDialect)
{
    const char* code = FieldOf(inDialect, &DialectRow::fISO6391);
    return code != nullptr && *code != 0 ? code : nullptr;
}

// Unlike the overload that returns a pointer, this one gives the caller a string of its own, which
// is emptied when the code is unknown.
bool VIntlMgr::GetISO6391LanguageCode(DialectCode inDialect, VString& outCode)
{
    return SetText(FieldOf(inDialect, &DialectRow::fISO6391), outCode);
}

bool VIntlMgr::GetISO6392LanguageCode(DialectCode inDialect, VString& outCode)
{
    return SetText(FieldOf(inDialect, &DialectRow::fISO6392), outCode);
}

bool VIntlMgr::GetISOLanguageName(DialectCode inDialect, VString& outName)
{
    return SetText(FieldOf(inDialect, &DialectRow::fName), outName);
}

// Null has two causes here: the code has no row, or the row names no region, as with 1 for Arabic
// or 3082 for Spanish.
const char* VIntlMgr::GetISO3166RegionCode(DialectCode inDialect)
{
    const char* code = FieldOf(inDialect, &DialectRow::fRegion);
    return code != nullptr && *code != 0 ? code : nullptr;
}

bool VIntlMgr::GetISO3166RegionCode(DialectCode inDialect, VString& outCode)
{
    return SetText(FieldOf(inDialect, &DialectRow::fRegion), outCode);
}

// The result need not be a region: 2052 gives Hans. A dialect that stands for its language alone,
// such as 1031, has no subtag and returns false with an empty output.
bool VIntlMgr::GetRFC3066BisSubTagRegionCode(DialectCode inDialect, VString& outCode)
{
    return SetText(FieldOf(inDialect, &DialectRow::fSubTag), outCode);
}

// Joins language and subtag with a hyphen: 2057 gives en-gb, 2052 gives zh-Hans, and 1031 gives de
// because its subtag is empty. The code is looked up as it is; a caller that may hold DC_SYSTEM or
// DC_USER has to resolve it first, as GetICULocaleID does.
bool VIntlMgr::GetBCP47LanguageCode(DialectCode inDialect, VString& outCode)
{
    outCode.Clear();
    const DialectRow* row = FindRow(inDialect);
    if (row == nullptr)
        return false;
    std::string code = row->fISO6391;
    if (*row->fSubTag != 0)
        code += std::string("-") + row->fSubTag;
    outCode.FromString(VString(code.c_str()));
    return !outCode.IsEmpty() && !outCode.IsNull();
}

// Builds the same tag as GetBCP47LanguageCode but with the caller's separator, so that 2057 with
// an underscore gives en_gb. The output is empty whenever the result is false.
bool VIntlMgr::GetRFC3066BisLanguageCodeWithDialectCode(DialectCode inDialect, VString& outCode, char inSeparator)
{
    outCode.Clear();
    const DialectRow* row = FindRow(inDialect);
    if (row == nullptr || *row->fISO6391 == 0)
        return false;
    std::string code = row->fISO6391;
    if (*row->fSubTag != 0)
        code += std::string(1, inSeparator) + row->fSubTag;
    outCode.FromString(VString(code.c_str()));
    return true;
}

bool VIntlMgr::IsDialectCode(DialectCode inDialect) { return FindRow(inDialect) != nullptr; }

// Appends to what the vector already holds. The list has one entry per row, so a code with two
// rows, such as 1044, comes twice.
void VIntlMgr::GetAllDialects(std::vector<DialectCode>& outDialects)
{
    // The reservation counts the table's rows alone; a vector that already holds codes may still
    // grow in the loop.
    outDialects.reserve(std::max(outDialects.capacity(), kDialectCount));
    for (size_t i = 0; i < kDialectCount; ++i)
        outDialects.push_back(sDialectsList[i].fCode);
}

// Appends one pair of language and code per row, in table order, without clearing the vector.
void VIntlMgr::GetDialectsHavingCollator(std::vector<std::pair<VString, DialectCode>>& outDialects)
{
    for (size_t i = 0; i < kDialectCount; ++i) {
        // The language is taken through FindRow so that a repeated code is paired with the same
        // language each time: 1050 gives hr also when the loop stands on the sr row. The code
        // comes from the table, so the row is found.
        const DialectRow* first = FindRow(sDialectsList[i].fCode);
        outDialects.emplace_back(VString(first->fISO6391), sDialectsList[i].fCode);
    }
}

bool VIntlMgr::GetLocalizedLanguageName(DialectCode, VString&) { return false; }

bool VIntlMgr::IsRightToLeftDialect(DialectCode inDialect)
{
    // The low ten bits are the language and the bits above them the variant, so one test covers
    // all variants: 2049 & 0x3FF is 1, as for every ar row. In the table 13 is he (1037), 32 is ur
    // (1056) and 41 is fa (1065). Resolving first makes DC_SYSTEM and its like answer for the
    // current dialect.
    const int32_t primary = ResolveDialectCode(inDialect) & 0x3FF;
    return primary == 1 || primary == 13 || primary == 32 || primary == 41;
}

// Searches in two passes: first for a row with both the language and the subtag, then for the
// language's row without a subtag. inRegion is compared with fSubTag, not with fRegion, so a
// script works too: zh with Hant gives 1028, while de with DE has no row in the first pass.
bool VIntlMgr::GetDialectCodeWithRFC3066BisLanguageCode(const char* inLanguage, const char* inRegion,
                                                        DialectCode& outDialect, bool inAcceptLanguageAlone,
                                                        bool inPrimaryForm)
{
    // Set before any test, so a failed search leaves DC_SYSTEM in the output and not the caller's
    // former value.
    outDialect = DC_SYSTEM;
    if (inLanguage == nullptr)
        return false;
    // An empty region counts as no region. The search then goes straight to the second pass, and
    // inAcceptLanguageAlone has no effect.
    const bool hasRegion = inRegion != nullptr && *inRegion != 0;
    if (hasRegion) {
        for (size_t i = 0; i < kDialectCount; ++i) {
            const DialectRow& row = sDialectsList[i];
            if (EqualsASCIINoCase(row.fISO6391, inLanguage) && EqualsASCIINoCase(row.fSubTag, inRegion)) {
                outDialect = row.fCode;
                return true;
            }
        }
        // The caller insists on the region, so an unknown one is a failure and does not fall back
        // to the language.
        if (!inAcceptLanguageAlone)
            return false;
    }
    for (size_t i = 0; i < kDialectCount; ++i) {
        const DialectRow& row = sDialectsList[i];
        if (EqualsASCIINoCase(row.fISO6391, inLanguage) && *row.fSubTag == 0) {
            // The primary form keeps the language bits and sets the variant to 1. For es the row
            // is 3082: 3082 & 0x3FF is 10, and 10 | 0x400 gives 1034. Without a region and without
            // inPrimaryForm the row's own 3082 is returned.
            outDialect = (hasRegion || inPrimaryForm) ? ((row.fCode & 0x3FF) | 0x400) : row.fCode;
            return true;
        }
    }
    return false;
}

// Splits a tag at a hyphen or an underscore and hands the parts to the overload above. Tags of one
// or two parts are understood; zh-Hans-CN has three and returns false with DC_SYSTEM in the
// output.
bool VIntlMgr::GetDialectCodeWithRFC3066BisLanguageCode(const VString& inTag, DialectCode& outDialect,
                                                        bool inAcceptLanguageAlone, bool inPrimaryForm)
{
    outDialect = DC_SYSTEM;
    const std::string tag = ToUTF8(inTag, 1024);
    std::vector<std::string> parts = Split(tag, '-');
    if (parts.size() != 2) {
        // No separator of either kind means a language alone; otherwise the split at hyphens did
        // not give two parts and the underscore is tried, as for en_US.
        if (tag.find('-') == std::string::npos && tag.find('_') == std::string::npos)
            parts = {tag};
        else
            parts = Split(tag, '_');
    }
    // The separators are tested again because splitting zh-Hans-CN at underscores also gives one
    // part, and that whole text must not be looked up as a language.
    if (parts.size() == 1 && tag.find('-') == std::string::npos && tag.find('_') == std::string::npos) {
        const std::string language = parts[0].substr(0, 255);
        return GetDialectCodeWithRFC3066BisLanguageCode(language.c_str(), nullptr, outDialect, inAcceptLanguageAlone,
                                                        inPrimaryForm);
    }
    if (parts.size() != 2)
        return false;
    const std::string language = parts[0].substr(0, 255);
    const std::string region = parts[1].substr(0, 255);
    return GetDialectCodeWithRFC3066BisLanguageCode(language.c_str(), region.c_str(), outDialect,
                                                    inAcceptLanguageAlone, inPrimaryForm);
}

// Finds a dialect by the name column, compared by the current collator. On failure outDialect
// keeps the caller's value, unlike in the searches by tag.
bool VIntlMgr::GetDialectCodeWithISOLanguageName(const VString& inName, DialectCode& outDialect)
{
    VCollator* collator = GetCurrentCollator();
    for (size_t i = 0; i < kDialectCount; ++i) {
        const DialectRow& row = sDialectsList[i];
        // Rows with a subtag are variants; skipping them lets a name lead to a row that stands for
        // the language alone.
        if (*row.fSubTag != 0)
            continue;
        const VString name(row.fName);
        if (collator->EqualString(name.GetCPointer(), name.GetLength(), inName.GetCPointer(), inName.GetLength(),
                                  false)) {
            // Gives the primary form of the row's code: portuguese is found at 2070, 2070 & 0xFF
            // is 22, and 22 | 0x400 makes 1046.
            outDialect = (row.fCode & 0xFF) | 0x400;
            return true;
        }
    }
    return false;
}

// Grades how close two tags are: 4 the same, 3 only the first has a subtag, 2 only the second has
// one, 1 same language with different subtags, 0 different languages, -1 when either is unknown.
// So en-gb against en gives 3, and en-gb against en-us gives 1.
int32_t VIntlMgr::Compare2RFC3066LanguageCodes(const VString& inFirst, const VString& inSecond)
{
    const std::string a = LowerASCII(inFirst);
    const std::string b = LowerASCII(inSecond);
    DialectCode dialect = 0;
    // Runs before the test for equality, so two equal but unknown tags give -1 and not 4. Only
    // success counts here, the dialect found is not used. The language alone is accepted, which
    // lets en-us pass although no row has that subtag.
    if (!GetDialectCodeWithRFC3066BisLanguageCode(VString(a.c_str()), dialect, true, true) ||
        !GetDialectCodeWithRFC3066BisLanguageCode(VString(b.c_str()), dialect, true, true))
        return -1;
    if (a == b)
        return 4;
    const std::vector<std::string> partsA = Split(a, '-');
    const std::vector<std::string> partsB = Split(b, '-');
    if (partsA[0] != partsB[0])
        return 0;
    if (partsA.size() == 2 && partsB.size() == 1)
        return 3;
    if (partsA.size() == 1 && partsB.size() == 2)
        return 2;
    if (partsA.size() == 2 && partsB.size() == 2)
        return 1;
    return 0;
}

// Maps an ICU locale identifier to a row by ever looser searches and gives DC_NONE when none fits.
// It must not call ResolveDialectCode, which runs it inside its call_once.
DialectCode VIntlMgr::DialectOfLocale(const std::string& inLocaleID)
{
    char language[ULOC_LANG_CAPACITY] = {};
    char region[ULOC_COUNTRY_CAPACITY] = {};
    char script[ULOC_SCRIPT_CAPACITY] = {};
    // One status serves both calls: ICU functions return at once when they are given a failure, so
    // a single test after them is enough.
    UErrorCode status = U_ZERO_ERROR;
    uloc_getLanguage(inLocaleID.c_str(), language, sizeof(language), &status);
    uloc_getCountry(inLocaleID.c_str(), region, sizeof(region), &status);
    if (U_FAILURE(status) || *language == 0)
        return DC_NONE;
    DialectCode dialect = DC_NONE;
    // The region's own row (en_GB: 2057), then the script's (zh_CN is
    // zh_Hans_CN: 2052), then the language's primary row (de_DE: 1031).
    if (*region != 0 && GetDialectCodeWithRFC3066BisLanguageCode(language, region, dialect, false, true))
        return dialect;
    char likely[ULOC_FULLNAME_CAPACITY] = {};
    status = U_ZERO_ERROR;
    // Fills in what the locale leaves out: sr_RS becomes sr_Cyrl_RS, and sr with Cyrl finds 3098.
    // A failure here only skips the search by script.
    uloc_addLikelySubtags(inLocaleID.c_str(), likely, sizeof(likely), &status);
    if (U_SUCCESS(status)) {
        uloc_getScript(likely, script, sizeof(script), &status);
        if (U_SUCCESS(status) && *script != 0 &&
            GetDialectCodeWithRFC3066BisLanguageCode(language, script, dialect, false, true))
            return dialect;
    }
    if (GetDialectCodeWithRFC3066BisLanguageCode(language, nullptr, dialect, true, true))
        return dialect;
    // Named outright, because the failed search has left DC_SYSTEM in the variable.
    return DC_NONE;
}

// LC_ALL overrides the category's own variable, and LANG is the last resort. A null category skips
// the middle step. With none of them set the result is en_US_POSIX.
std::string VIntlMgr::GetEnvironmentLocale(const char* inCategory)
{
    const char* name = NonEmptyEnv("LC_ALL");
    if (name == nullptr && inCategory != nullptr)
        name = NonEmptyEnv(inCategory);
    if (name == nullptr)
        name = NonEmptyEnv("LANG");
    return CleanLocaleName(name);
}

std::string VIntlMgr::GetEnvironmentUILanguage()
{
    if (const char* list = NonEmptyEnv("LANGUAGE")) {
        // LANGUAGE is a list with colons, of which only the first entry is used: fr:de gives fr.
        // An empty first entry falls through to the LC_MESSAGES rules.
        const std::string first = Split(list, ':')[0];
        if (!first.empty())
            return CleanLocaleName(first.c_str());
    }
    return GetEnvironmentLocale("LC_MESSAGES");
}

// Goes by way of the language tag: 2057 gives en-gb, which ICU turns into en_GB. A code without a
// row gives an empty string, and a tag that ICU refuses is returned unchanged.
std::string VIntlMgr::GetICULocaleID(DialectCode inDialect)
{
    VString code;
    if (!GetBCP47LanguageCode(ResolveDialectCode(inDialect), code))
        return std::string();
    const std::string tag = ToUTF8(code, 255);
    char id[ULOC_FULLNAME_CAPACITY] = {};
    UErrorCode status = U_ZERO_ERROR;
    uloc_forLanguageTag(tag.c_str(), id, sizeof(id), nullptr, &status);
    if (U_FAILURE(status))
        return tag;
    return id;
}

// Replaces the three symbolic codes by the dialect of the environment. Any other code is returned
// as it is, even if the table has no row for it.
DialectCode VIntlMgr::ResolveDialectCode(DialectCode inDialect)
{
    if (inDialect != DC_NONE && inDialect != DC_USER && inDialect != DC_SYSTEM)
        return inDialect;
    // Worked out once for the process, and threads that arrive meanwhile wait for the result. A
    // later change of LC_ALL, LC_COLLATE or LANG has no effect. The function called here must not
    // come back to ResolveDialectCode, as call_once would then wait for itself.
    std::call_once(sCurrentDialectOnce, [] {
        const DialectCode dialect = DialectOfLocale(GetEnvironmentLocale("LC_COLLATE"));
        sCurrentDialect = dialect != DC_NONE ? dialect : DC_ENGLISH_US;
    });
    return sCurrentDialect;
}

// Reads the environment anew at each call, unlike ResolveDialectCode, and follows the language of
// messages and not that of collation. The two can therefore differ.
DialectCode VIntlMgr::GetSystemUIDialectCode()
{
    const DialectCode dialect = DialectOfLocale(GetEnvironmentUILanguage());
    return dialect != DC_NONE ? dialect : DC_ENGLISH_US;
}

bool VIntlMgr::IsSystemUIDialectIdeographic()
{
    // These are the codes of the zh, ja and ko rows; a new row for one of these languages has to
    // be added here too.
    switch (GetSystemUIDialectCode()) {
    case 1028:
    case 2052:
    case 3076:
    case 4100:
    case 1041:
    case 1042:
    case 2066:
        return true;
    default:
        return false;
    }
}

// The first number of a pair is the Mac language code, the second the dialect. Codes without a
// pair, such as 16, give DC_ENGLISH_US, so the caller cannot tell an unknown code from English.
DialectCode VIntlMgr::MAC_LanguageCodeToDialectCode(int32_t inLanguage)
{
    static constexpr int32_t kMap[][2] = {
        {0, 1033},   {1, 1036},   {2, 1031},   {3, 1040},   {4, 1043},   {5, 1053},   {6, 3082},   {7, 1030},
        {8, 2070},   {9, 1044},   {10, 1037},  {11, 1041},  {12, 1025},  {13, 1035},  {14, 1032},  {15, 1039},
        {17, 1055},  {18, 1050},  {19, 1028},  {22, 1054},  {23, 1042},  {24, 1063},  {25, 1045},  {26, 1038},
        {28, 1062},  {30, 1080},  {31, 1065},  {32, 1049},  {33, 2052},  {36, 1052},  {37, 1048},  {38, 1029},
        {39, 1051},  {40, 1060},  {42, 2074},  {44, 1026},  {45, 1058},  {46, 1059},  {80, 1066},  {81, 1057},
        {129, 1069}, {130, 1027}, {141, 1078},
    };
    for (const auto& pair : kMap)
        if (pair[0] == inLanguage)
            return pair[1];
    return DC_ENGLISH_US;
}

// Compares the code as given, without resolving symbolic ones. The script belongs to the dialect
// and not to the language: 2074, Serbian with Latn, gives 9, while 3098 with Cyrl gives 8. A code
// in neither list, such as 1081, gives -1.
int32_t VIntlMgr::DialectCodeToScriptCode(DialectCode inDialect)
{
    static constexpr DialectCode kRoman[] = {
        1027, 1030, 1031, 1033, 1034, 1035, 1036, 1040, 1043, 1044, 1046, 1052, 1053, 1057, 1068,
        1069, 1070, 1078, 1083, 1086, 1106, 1122, 1134, 2055, 2057, 2058, 2060, 2064, 2067, 2068,
        2070, 2077, 2094, 2107, 3079, 3081, 3082, 3084, 3131, 4103, 4105, 4106, 4108, 4155, 5127,
        5129, 5130, 5132, 5146, 5179, 6153, 6154, 6203, 7177, 7178, 7227, 8201, 8202, 8251, 9225,
        9226, 9275, 10249, 10250, 11273, 11274, 12298, 13322, 14346, 15370, 16394, 17418, 18442, 19466, 20490};
    for (DialectCode code : kRoman)
        if (code == inDialect)
            return 0;
    struct Script {
        int32_t fScript;
        std::initializer_list<DialectCode> fCodes;
    };
    // Static, so that the arrays behind the initializer lists live as long as the table that
    // refers to them.
    static const Script kScripts[] = {
        {1, {1041}},
        {2, {1028, 4100}},
        {3, {2052, 3076}},
        {4, {1042, 2066}},
        {5, {1025, 2049, 3073, 4097, 5121, 6145, 7169, 8193, 9217, 10241, 11265, 12289, 13313, 14337, 15361, 16385}},
        {6, {1037}},
        {7, {1032}},
        {8, {1026, 1049, 1058, 1059, 1064, 1071, 1092, 1104, 2092, 2115, 3098, 7194}},
        {9, {1029, 1038, 1045, 1051, 1061, 1062, 1063, 1091, 2074, 6170}},
        {10, {1050, 1060, 4122}},
        {11, {1039, 1080}},
        {12, {1065}},
        {13, {1048}},
        {14, {1054}},
        {15, {1066}},
        {16, {1055}},
    };
    for (const Script& script : kScripts)
        for (DialectCode code : script.fCodes)
            if (code == inDialect)
                return script.fScript;
    return -1;
}

} // namespace qurn
