// VIntlMgr.h - the international settings of one dialect.
//
// A manager holds the collator that compares, searches and wildcard-matches
// text (VCollator_system, over ICU), the locale's separators, currency, AM and
// PM symbols, date and time patterns and date order, and the services built on
// them: date, time and duration texts, month and weekday names, character
// classes, case mapping and words. The dialect tables and the language-tag
// conversions are static members.
//
// The current locale is the environment's, read as POSIX reads it (LC_ALL, the
// category, LANG; codeset and modifier dropped; unset, "C" and "POSIX" give
// en-US-POSIX); setlocale is never called. The locale settings are read once
// for the process and copied into every manager.
//
// Threads. A manager's fields do not change after Create, and its collators
// keep their attributes for life: any number of threads may compare, search
// and format through one manager at once (the host's threads share the
// process's manager). The names of a dialect are loaded once, on first use.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "CharSet.h"
#include "IRefCountable.h"
#include "VObject.h"
#include "VRefPtr.h"
#include "VString.h"
#include "VValue.h"

namespace qurn {

class VCollator;
class VCompareOptions;
class VDuration;
class VFile;
class VFilePath;
class VFolder;
class VTime;

// A Windows language identifier: primary language in the low 10 bits,
// sublanguage above. 0, -1 and -2 stand for the process's default dialect.
using DialectCode = int32_t;

constexpr DialectCode DC_NONE = 0;
constexpr DialectCode DC_USER = -1;
constexpr DialectCode DC_SYSTEM = -2;
constexpr DialectCode DC_ENGLISH_US = 1033;

// Date and time styles.
enum EOSFormats : int32_t { eOS_SHORT_FORMAT = 0, eOS_MEDIUM_FORMAT = 1, eOS_LONG_FORMAT = 2 };

// What a match of FindStrings must respect of the text's words.
enum EFindStringMode : int32_t {
    eFindWholeWords = 3,      // neither end of a match inside a word
    eFindStartOfWords = 5,    // a match does not start inside a word
    eFindEndOfWords = 6,      // a match does not end inside a word
    eFindContains = 4,        // every match
};

// Normalisation forms of NormalizeString.
enum NormalizationMode : int32_t { eNormDecomposed = 2, eNormComposed = 4 };

// Keyword algorithms (flags).
constexpr uint32_t kKeywordAlphaNum = 1;
constexpr uint32_t kKeywordICU = 2;
constexpr uint32_t kKeywordWordList = 4;

// One run of text in one direction.
struct BidiRun {
    int32_t fFirst = 0;
    int32_t fLength = 0;
    int32_t fLevel = 0;
    bool fRightToLeft = false;
};

class VIntlMgr : public VObject, public IRefCountable {
public:
    VIntlMgr(DialectCode inDialect, uint32_t inKeywordAlgorithm);
    VIntlMgr(const VIntlMgr& inOther);
    VIntlMgr& operator=(const VIntlMgr&) = delete;
    ~VIntlMgr() override;

    // A new manager with one reference, or null when no collator can be made.
    // A manager equal to the current task's is copied.
    static VIntlMgr* Create(DialectCode inDialect, DialectCode inCollatorDialect = DC_NONE, uint8_t inOptions = 1);
    VIntlMgr* Clone() const { return new VIntlMgr(*this); }
    void Reset();
    bool _InitCollator(DialectCode inDialect, uint8_t inOptions);
    bool _InitLocaleVariables();
    // Nothing to do: ICU opens its data on first use.
    void _InitICU();
    // Words are not split with MeCab here: both only make sure that the lock
    // that would guard its model exists, and there is never a model.
    void _InitMeCab();
    void* _GetMecabModel();

    // Create gives managers the ICU word-break service (kKeywordICU) only while
    // this is set, and unless their options have the bit 0x20; nothing in the
    // system sets it, so words are runs of letters and digits.
    static bool sICU_Available;

    // The settings of the process, made at start; null before start and after stop.
    static VIntlMgr* GetProcessIntlMgr();
    // Takes one reference on the new settings and drops the one on the old.
    static void SetProcessIntlMgr(VIntlMgr* inIntlMgr);
    // The current task's settings, else the process's, else null.
    static VIntlMgr* GetCurrent();
    // The collator of the current settings; the root collator without settings.
    static VCollator* GetCurrentCollator();
    // The same as GetCurrentCollator()->CompareString, with the current
    // settings' ICU collator called straight (no virtual call).
    static CompareResult CompareCurrentString(const UniChar* inText1, int32_t inSize1, const UniChar* inText2,
                                              int32_t inSize2, bool inSensitive);
    // The collator of the given settings; the current one for null.
    static VCollator* GetCollatorOf(VIntlMgr* inIntlMgr);
    // The decimal separator's first unit of the current settings ('.' without).
    static UniChar GetCurrentDecimalSeparator();

    DialectCode GetDialectCode() const { return fDialect; }
    VCollator* GetCollator() const { return fCollator; }
    uint32_t GetKeywordAlgorithm() const { return fKeywordAlgorithm; }

    // Comparisons, forwarded to the collator.
    CompareResult CompareString(const UniChar* inText1, int32_t inSize1, const UniChar* inText2, int32_t inSize2,
                                bool inSensitive) const;
    CompareResult CompareString(const UniChar* inText1, int32_t inSize1, const UniChar* inText2, int32_t inSize2,
                                const VCompareOptions& inOptions) const;
    bool EqualString(const UniChar* inText1, int32_t inSize1, const UniChar* inText2, int32_t inSize2,
                     bool inSensitive) const;
    CompareResult CompareString_Like(const UniChar* inText, int32_t inTextSize, const UniChar* inPattern,
                                     int32_t inPatternSize, bool inSensitive) const;
    bool EqualString_Like(const UniChar* inText, int32_t inTextSize, const UniChar* inPattern, int32_t inPatternSize,
                          bool inSensitive) const;
    UniChar GetWildChar() const;
    void GetStringComparisonAlgorithmSignature(VString& outSignature) const;
    void GetKewordAlgorithmSignature(VString& outSignature) const;

    // Locale settings.
    const VString& GetDecimalSeparator() const { return fDecimalSeparator; }
    const VString& GetThousandsSeparator() const { return fThousandsSeparator; }
    const VString& GetDateSeparator() const { return fDateSeparator; }
    const VString& GetTimeSeparator() const { return fTimeSeparator; }
    const VString& GetCurrency() const { return fCurrency; }
    const VString& GetAMString() const { return fAMString; }
    const VString& GetPMString() const { return fPMString; }
    bool UseAmPm() const { return fUse12HClock; }
    const VString& GetShortDatePattern() const { return fShortDatePattern; }
    const VString& GetMediumDatePattern() const { return fMediumDatePattern; }
    const VString& GetLongDatePattern() const { return fLongDatePattern; }
    const VString& GetShortTimePattern() const { return fShortTimePattern; }
    const VString& GetMediumTimePattern() const { return fMediumTimePattern; }
    const VString& GetLongTimePattern() const { return fLongTimePattern; }
    // 0 "Mdy", 1 "dMy", 2 "yMd", 3 "Myd", 4 "dyM", 5 "ydM".
    int32_t GetDateOrder() const { return fDateOrder; }

    // Dates and names. The date and time styles are the current locale's;
    // the names are the dialect's.
    void FormatDate(const VTime& inTime, VString& outText, EOSFormats inFormat, bool inUTC) const;
    void FormatTime(const VTime& inTime, VString& outText, EOSFormats inFormat, bool inUTC) const;
    void FormatDuration(const VDuration& inDuration, VString& outText, EOSFormats inFormat) const;
    void FormatDateTimeWithPattern(const VTime& inTime, const VString& inPattern, bool inUTC,
                                   const VString* inMonthName, VString& outText) const;
    // A text of the dialect's locale from a skeleton such as "yMMMd" (the
    // pattern is the one ICU derives for the skeleton).
    void FormatDateTimeWithTemplate(const VTime& inTime, const VString& inTemplate, bool inUTC,
                                    VString& outText) const;
    void GetMonthName(int32_t inMonth, bool inAbbreviated, VString& outName) const;
    void GetWeekDayName(int32_t inWeekDay, bool inAbbreviated, VString& outName) const;

    // The formatting behind the dates: milliseconds since 1970 UTC, ICU styles
    // (-1 none, 0 long... as UDateFormatStyle; see the .cpp), in UTC or in the
    // default zone. The locale is the current one, or the dialect's.
    void _FormatUDate(double inMilliseconds, int32_t inDateStyle, int32_t inTimeStyle, bool inUTC,
                      bool inDialectLocale, VString& outText) const;
    void _FormatUDateWithSkeleton(double inMilliseconds, const VString& inSkeleton, bool inUTC,
                                  VString& outText) const;

    // Character classes, case and words.
    bool IsAlpha(UniChar inUnit) const;
    bool IsDigit(UniChar inUnit) const;
    bool IsPunctuation(UniChar inUnit) const;
    bool IsSpace(UniChar inUnit) const;
    bool _CharTest(UniChar inUnit, const UniChar* inTable) const;
    int32_t CharDigitValue(UniChar inUnit) const;
    void ToUpperLowerCase(VString& ioText, bool inStripDiacritics, bool inToUpper) const;
    void NormalizeString(VString& ioText, NormalizationMode inMode) const;
    bool GetWordBoundariesWithOptions(const VString& inText, std::vector<std::pair<int32_t, int32_t>>& outWords,
                                      uint32_t inOptions) const;
    bool FindWord(const VString& inText, const VString& inWord, const VCompareOptions& inOptions) const;
    void FindStrings(const VString& inText, const VString& inPattern, EFindStringMode inMode, bool inSensitive,
                     std::vector<std::pair<int32_t, int32_t>>& outFound) const;
    bool GetBidiRuns(const UniChar* inText, int32_t inLength, std::vector<BidiRun>& outRuns,
                     std::vector<int32_t>& outMap, bool inRightToLeft, bool inIgnoreFinalCR) const;
    bool _HasApostropheSecondFollowedByVowel(const VString& inText, int32_t inStart, int32_t inLength) const;
    static bool IsAMacCharacter(uint8_t inChar, uint8_t inKind);
    // A range table (count, pivot, then first-last pairs) of the units whose
    // flag has a bit of the mask; null when no memory. Freed with delete[].
    static UniChar* _FillOneRangesArray(const UniChar* inFlags, uint8_t inMask);
    // Fills a map of the four range tables' classes (flags 8 letter, 2 digit,
    // 1 space, 4 punctuation) and frees it again: it has no other effect.
    static void _FillRangesArrays();

    // A conversion only between equal character sets: copies as many of the
    // source's bytes as the destination's ioLength holds and sets ioLength to
    // that count. False, copying nothing, when the sets differ, or when there
    // are bytes to copy and no source or destination.
    static bool DebugConvertString(const void* inSource, int32_t inSourceLength, CharSet inSourceCharSet,
                                   void* outDest, int32_t& ioLength, CharSet inDestCharSet);

    // The four range tables.
    static const UniChar sUniAlphaRanges[];
    static const UniChar sUniDigitRanges[];
    static const UniChar sUniPunctRanges[];
    static const UniChar sUniSpaceRanges[];

    // Dialects and language tags.
    static const char* GetISO6391LanguageCode(DialectCode inDialect);
    static bool GetISO6391LanguageCode(DialectCode inDialect, VString& outCode);
    static bool GetISO6392LanguageCode(DialectCode inDialect, VString& outCode);
    static bool GetISOLanguageName(DialectCode inDialect, VString& outName);
    static const char* GetISO3166RegionCode(DialectCode inDialect);
    static bool GetISO3166RegionCode(DialectCode inDialect, VString& outCode);
    static bool GetRFC3066BisSubTagRegionCode(DialectCode inDialect, VString& outCode);
    static bool GetBCP47LanguageCode(DialectCode inDialect, VString& outCode);
    static bool GetRFC3066BisLanguageCodeWithDialectCode(DialectCode inDialect, VString& outCode,
                                                         char inSeparator = '-');
    static bool IsDialectCode(DialectCode inDialect);
    static void GetAllDialects(std::vector<DialectCode>& outDialects);
    static void GetDialectsHavingCollator(std::vector<std::pair<VString, DialectCode>>& outDialects);
    static bool GetLocalizedLanguageName(DialectCode inDialect, VString& outName);
    static bool IsRightToLeftDialect(DialectCode inDialect);
    static bool GetDialectCodeWithRFC3066BisLanguageCode(const char* inLanguage, const char* inRegion,
                                                         DialectCode& outDialect, bool inAcceptLanguageAlone,
                                                         bool inPrimaryForm);
    static bool GetDialectCodeWithRFC3066BisLanguageCode(const VString& inTag, DialectCode& outDialect,
                                                         bool inAcceptLanguageAlone, bool inPrimaryForm);
    static bool GetDialectCodeWithISOLanguageName(const VString& inName, DialectCode& outDialect);
    static int32_t Compare2RFC3066LanguageCodes(const VString& inFirst, const VString& inSecond);
    static DialectCode ResolveDialectCode(DialectCode inDialect);
    static DialectCode GetSystemUIDialectCode();
    static bool IsSystemUIDialectIdeographic();
    static DialectCode MAC_LanguageCodeToDialectCode(int32_t inLanguage);
    static int32_t DialectCodeToScriptCode(DialectCode inDialect);

    // Localized resource folders ("<language>.lproj") inside the folder of a
    // base path (a file path stands for its folder). These live with the
    // folders (qurn_files): the core never calls them.
    //
    // Appends each existing folder among the dialect's candidate names, in
    // order: the language tag with "-" and with "_", the language code, the
    // code with "_" and the region, the language name ("English"); names are
    // matched without regard to case or diacritics, a folder already in the
    // vector is not added again. DC_NONE, DC_USER and DC_SYSTEM stand for the
    // default dialect. Answers whether the vector holds any folder.
    static bool GetLocalizationFoldersWithDialect(DialectCode inDialect, const VFilePath& inBase,
                                                  std::vector<VRefPtr<VFolder>>& ioFolders);
    // The file of that name in the most specific of those folders that holds
    // it (the last candidate found first), retained, or null. The name is one
    // plain file name: one holding "/" or ":", "." or ".." finds nothing. The
    // flag, when given, tells whether any localization folder exists.
    static VFile* RetainLocalizationFile(const VFilePath& inBase, const VString& inFileName, DialectCode inDialect,
                                         bool* outFolderFound = nullptr);
    // The ICU locale identifier of a dialect ("de", "zh_Hans"...); empty when
    // the dialect has no language code.
    static std::string GetICULocaleID(DialectCode inDialect);

    // The environment's locale of a category ("LC_COLLATE"...) as an ICU
    // identifier, and the first preferred language; read at each call.
    static std::string GetEnvironmentLocale(const char* inCategory);
    static std::string GetEnvironmentUILanguage();
    // The dialect of an ICU locale identifier, or DC_NONE.
    static DialectCode DialectOfLocale(const std::string& inLocaleID);

private:
    struct Names;
    void KeepICUCollators();
    const Names& GetNames() const;

    uint32_t fKeywordAlgorithm = kKeywordAlphaNum;
    VCollator* fCollator = nullptr;
    // The system collator's ICU collators (insensitive, sensitive), fixed
    // with fCollator, which keeps them alive; null when it has none.
    const void* fICUCollators[2] = {nullptr, nullptr};
    DialectCode fDialect = DC_ENGLISH_US;
    VString fAMString;
    VString fPMString;
    bool fUse12HClock = false;
    VString fDecimalSeparator;
    VString fThousandsSeparator;
    VString fDateSeparator;
    VString fTimeSeparator;
    VString fCurrency;
    VString fShortDatePattern;
    VString fMediumDatePattern;
    VString fLongDatePattern;
    VString fShortTimePattern;
    VString fMediumTimePattern;
    VString fLongTimePattern;
    int32_t fDateOrder = 0;
    // The dialect's calendar names, loaded once on first use.
    mutable std::once_flag fNamesOnce;
    mutable std::unique_ptr<Names> fNames;
};

} // namespace qurn
