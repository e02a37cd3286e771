// ICUCharSets.cpp
#include "ICUCharSets_p.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/uset.h>

namespace qurn::icucharsets {

namespace {

struct ICUNameRow {
    CharSet fCharSet;
    const char* fName;
};

// ICU has no tables for Mac Arabic, Hebrew, Chinese and Japanese: those sets
// have tables of our own (MacTables_p.h).
constexpr ICUNameRow sICUNames[] = {
    {VTC_DefaultTextExport, "macintosh"},
    {VTC_UTF_7, "UTF-7"},
    {VTC_US_ASCII, "US-ASCII"},
    {VTC_EBCDIC_037, "ibm-37"},
    {VTC_DOS_437, "ibm-437"},
    {VTC_MacOSAnsi, "macintosh"},
    {VTC_Win32Ansi, "windows-1252"},
    {VTC_MacCentralEurRoman, "x-mac-centraleurroman"},
    {VTC_WinLatin2, "windows-1250"},
    {VTC_MacCyrillic, "x-mac-cyrillic"},
    {VTC_WinCyrillic, "windows-1251"},
    {VTC_MacGreek, "x-mac-greek"},
    {VTC_WinGreek, "windows-1253"},
    {VTC_MacTurkish, "x-mac-turkish"},
    {VTC_WinTurkish, "windows-1254"},
    {VTC_WinArabic, "windows-1256"},
    {VTC_WinHebrew, "windows-1255"},
    {VTC_MacCE, "x-mac-centraleurroman"},
    {VTC_WinBaltic, "windows-1257"},
    {VTC_GBK, "windows-936"},
    {VTC_WinTraditionalChinese, "windows-950"},
    {VTC_ShiftJIS, "Shift_JIS"},
    {VTC_Jis, "ISO-2022-JP"},
    {VTC_Big5, "Big5"},
    {VTC_Korean_EUC, "EUC-KR"},
    {VTC_KOI8_R, "KOI8-R"},
    {VTC_ISO_8859_1, "ISO-8859-1"},
    {VTC_ISO_8859_2, "ISO-8859-2"},
    {VTC_ISO_8859_3, "ISO-8859-3"},
    {VTC_ISO_8859_4, "ISO-8859-4"},
    {VTC_ISO_8859_5, "ISO-8859-5"},
    {VTC_ISO_8859_6, "ISO-8859-6"},
    {VTC_ISO_8859_7, "ISO-8859-7"},
    {VTC_ISO_8859_8, "ISO-8859-8"},
    {VTC_ISO_8859_9, "ISO-8859-9"},
    {VTC_ISO_8859_10, "ISO-8859-10"},
    {VTC_ISO_8859_13, "ISO-8859-13"},
    {VTC_GB2312, "windows-936"},
    {VTC_GB2312_80, "EUC-CN"},
    {VTC_ISO_8859_15, "ISO-8859-15"},
    {VTC_Windows31J, "windows-31j"},
};

// Undefined bytes become U+FFFD in every set (ICU would write the set's own
// substitute, U+001A in some).
void ReplaceUndefined(const void*, UConverterToUnicodeArgs* ioArgs, const char*, int32_t,
                      UConverterCallbackReason inReason, UErrorCode* ioStatus)
{
    if (inReason > UCNV_IRREGULAR)
        return; // reset, close or clone: nothing to write
    static const UChar kReplacement = 0xFFFD;
    *ioStatus = U_ZERO_ERROR;
    ucnv_cbToUWriteUChars(ioArgs, &kReplacement, 1, 0, ioStatus);
}

// A character the set cannot hold (unassigned in it, or a lone surrogate)
// becomes the substitute and is counted. ICU's own substitution would drop the
// default-ignorable ones without a trace.
void SubstituteAndCount(const void* inCounter, UConverterFromUnicodeArgs* ioArgs, const UChar*, int32_t, UChar32,
                        UConverterCallbackReason inReason, UErrorCode* ioStatus)
{
    if (inReason > UCNV_IRREGULAR)
        return; // reset, close or clone: nothing to write
    *ioStatus = U_ZERO_ERROR;
    ucnv_cbFromUWriteSub(ioArgs, 0, ioStatus);
    if (U_SUCCESS(*ioStatus))
        ++*static_cast<uint32_t*>(const_cast<void*>(inCounter));
}

UConverter* OpenNamed(CharSet inCharSet)
{
    const char* name = GetICUName(inCharSet);
    if (name == nullptr)
        return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(name, &status);
    if (U_FAILURE(status) || converter == nullptr)
        return nullptr;
    return converter;
}

} // namespace

const char* GetICUName(CharSet inCharSet)
{
    for (const ICUNameRow& row : sICUNames) {
        if (row.fCharSet == inCharSet)
            return row.fName;
    }
    return nullptr;
}

UConverter* OpenConverter(CharSet inCharSet)
{
    UConverter* converter = OpenNamed(inCharSet);
    if (converter == nullptr)
        return nullptr;
    ucnv_setFallback(converter, true);
    UErrorCode status = U_ZERO_ERROR;
    ucnv_setToUCallBack(converter, ReplaceUndefined, nullptr, nullptr, nullptr, &status);
    return converter;
}

UConverter* OpenEncoder(CharSet inCharSet, uint32_t* ioSubstituted)
{
    UConverter* converter = OpenNamed(inCharSet);
    if (converter == nullptr)
        return nullptr;
    ucnv_setFallback(converter, false);
    // '?' as a character, which ICU writes in the set's bytes (0x6F in EBCDIC,
    // where the byte 0x3F is a control).
    static const UChar kQuestionMark = u'?';
    UErrorCode status = U_ZERO_ERROR;
    ucnv_setSubstString(converter, &kQuestionMark, 1, &status);
    if (U_SUCCESS(status))
        ucnv_setFromUCallBack(converter, SubstituteAndCount, ioSubstituted, nullptr, nullptr, &status);
    if (U_FAILURE(status)) {
        ucnv_close(converter);
        return nullptr;
    }
    return converter;
}

bool HoldsPrivateUse(const UConverter* inEncoder, void*& ioRoundTrip, uint32_t inChar)
{
    if (ioRoundTrip == nullptr) {
        USet* set = uset_openEmpty();
        if (set == nullptr)
            return false; // no memory: written as the substitute, never as another character
        UErrorCode status = U_ZERO_ERROR;
        ucnv_getUnicodeSet(inEncoder, set, UCNV_ROUNDTRIP_SET, &status);
        if (U_FAILURE(status))
            uset_clear(set); // none held: each is written as the substitute
        uset_freeze(set);
        ioRoundTrip = set;
    }
    return uset_contains(static_cast<const USet*>(ioRoundTrip), static_cast<UChar32>(inChar)) != 0;
}

void CloseRoundTrip(void* inRoundTrip)
{
    if (inRoundTrip != nullptr)
        uset_close(static_cast<USet*>(inRoundTrip));
}

bool IsStateful(const UConverter* inConverter)
{
    switch (ucnv_getType(inConverter)) {
    case UCNV_ISO_2022:
    case UCNV_UTF7:
    case UCNV_IMAP_MAILBOX:
    case UCNV_EBCDIC_STATEFUL:
    case UCNV_HZ:
    case UCNV_SCSU:
    case UCNV_BOCU1:
        return true;
    default:
        return false;
    }
}

bool IsBase64(const UConverter* inConverter)
{
    const UConverterType type = ucnv_getType(inConverter);
    return type == UCNV_UTF7 || type == UCNV_IMAP_MAILBOX;
}

void CloseConverter(UConverter* inConverter)
{
    if (inConverter != nullptr)
        ucnv_close(inConverter);
}

} // namespace qurn::icucharsets
