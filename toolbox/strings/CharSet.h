// CharSet.h - the numbered character sets in which bytes become text.
//
// Every place that turns bytes into text, or text into bytes, names its
// encoding by one of these numbers. The numbers are stored (32-bit, signed)
// and must never change. Names, MIBenum numbers and byte-order marks are
// looked up through VTextConverters.
#pragma once

#include <cstdint>

namespace qurn {

// One UTF-16 code unit of the toolbox's text.
using UniChar = uint16_t;

enum CharSet : int32_t {
    VTC_DefaultTextExport = -2, // system default: Mac Roman
    VTC_UNKNOWN = 0,            // no character set: a lookup that found nothing

    VTC_UTF_16_BIGENDIAN = 1,
    VTC_UTF_16 = 2,             // native byte order (little-endian here)
    VTC_UTF_32_BIGENDIAN = 3,
    VTC_UTF_32 = 4,             // native byte order
    VTC_UTF_32_RAW_SWAPPED = 5, // 32-bit units, swapped byte order
    VTC_WCHAR_T = 6,            // 32-bit units, native byte order: the 4-byte wchar_t
    VTC_UTF_8 = 7,
    VTC_UTF_7 = 8,
    VTC_US_ASCII = 9,
    VTC_EBCDIC_037 = 10,
    VTC_DOS_437 = 11,

    VTC_MacOSAnsi = 100, // Mac Roman
    VTC_Win32Ansi = 101, // code page 1252
    VTC_MacCentralEurRoman = 102,
    VTC_WinLatin2 = 103, // code page 1250
    VTC_MacCyrillic = 104,
    VTC_WinCyrillic = 105, // code page 1251
    VTC_MacGreek = 106,
    VTC_WinGreek = 107, // code page 1253
    VTC_MacTurkish = 108,
    VTC_WinTurkish = 109, // code page 1254
    VTC_MacArabic = 110,
    VTC_WinArabic = 111, // code page 1256
    VTC_MacHebrew = 112,
    VTC_WinHebrew = 113, // code page 1255
    VTC_MacCE = 114,     // "x-mac-ce", converted as Mac Central European
    VTC_WinBaltic = 115, // code page 1257
    VTC_MacSimplifiedChinese = 116,
    VTC_GBK = 117, // code page 936
    VTC_MacTraditionalChinese = 118,
    VTC_WinTraditionalChinese = 119, // code page 950
    VTC_MacJapanese = 120,

    VTC_ShiftJIS = 1000,
    VTC_Jis = 1001, // ISO-2022-JP
    VTC_Big5 = 1002,
    VTC_Korean_EUC = 1003,
    VTC_KOI8_R = 1004,
    VTC_ISO_8859_1 = 1005,
    VTC_ISO_8859_2 = 1006,
    VTC_ISO_8859_3 = 1007,
    VTC_ISO_8859_4 = 1008,
    VTC_ISO_8859_5 = 1009,
    VTC_ISO_8859_6 = 1010,
    VTC_ISO_8859_7 = 1011,
    VTC_ISO_8859_8 = 1012,
    VTC_ISO_8859_9 = 1013,
    VTC_ISO_8859_10 = 1014,
    VTC_ISO_8859_13 = 1015,
    VTC_GB2312 = 1016, // converted as code page 936
    VTC_GB2312_80 = 1017,
    VTC_ISO_8859_15 = 1018,
    VTC_Windows31J = 1019, // code page 932
};

// Line ends in text conversion.
enum ECarriageReturnMode : int32_t {
    eCRM_NATIVE = 1, // keep line ends as they are
    eCRM_CRLF = 2,
    eCRM_CR = 3,
    eCRM_LF = 4,
};

} // namespace qurn
