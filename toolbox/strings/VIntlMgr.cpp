/*
 * Gives text its language rules: comparison and search through a collator, character classes from
 * range tables, word boundaries, and date, month and number texts through ICU. Create makes a
 * manager either by copying the current task's one, when dialects and options agree, or by
 * building a collator and then loading the locale settings. Those settings come from the
 * environment and are read once for the process, while month and weekday names follow the
 * manager's own dialect and are read on first use. The static calls work on the current task's
 * manager and fall back to the root collator when it has none.
 */
#include "VIntlMgr.h"

#include <unicode/udat.h>
#include <unicode/udatpg.h>
#include <unicode/unum.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "VCollator_system.h"
#include "VCollator_system_p.h"
#include "VCompareOptions.h"
#include "VSystemCriticalSection.h"
#include "VTask.h"

namespace qurn {

namespace {

// Owns one reference to the manager it points to, taken and given back in SetProcessIntlMgr.
std::atomic<VIntlMgr*> sProcessIntlMgr{nullptr};

using Text16 = std::u16string;

const UChar* AsICU(const UniChar* inUnits) { return reinterpret_cast<const UChar*>(inUnits); }

// The length is passed explicitly, so the text needs no terminator.
VString ToVString(const Text16& inText)
{
    VString text;
    text.FromUniChars(reinterpret_cast<const uint16_t*>(inText.data()), static_cast<int32_t>(inText.size()));
    return text;
}

// Reads an ICU text through a call that takes a buffer and its room.
template <class Call>
Text16 ReadICU(Call inCall)
{
    // Texts of up to 256 units need a single call. ICU answers the full length when the room is
    // too small, so a text of 300 units overflows here, and the second call gets a block of
    // exactly 300. The call may therefore run twice and must give the same text both times.
    UChar buffer[256];
    UErrorCode status = U_ZERO_ERROR;
    int32_t size = inCall(buffer, 256, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && size > 0) {
        Text16 text(static_cast<size_t>(size), u'\0');
        // ICU calls return at once when the status they receive is already a failure, so the
        // overflow must be cleared before the second call.
        status = U_ZERO_ERROR;
        size = inCall(reinterpret_cast<UChar*>(text.data()), size, &status);
        // A block with no room for a terminator gives only a warning, which U_SUCCESS accepts; the
        // string keeps its own length.
        return U_SUCCESS(status) ? text : Text16();
    }
    if (U_FAILURE(status) || size <= 0)
        return Text16();
    return Text16(reinterpret_cast<const char16_t*>(buffer), static_cast<size_t>(size));
}

// The time style comes before the date style, as in udat_open. Without inUTC the null zone selects
// ICU's default time zone. The caller owns the format returned and must close it; null means ICU
// could not open one.
UDateFormat* OpenFormat(UDateFormatStyle inTimeStyle, UDateFormatStyle inDateStyle, const std::string& inLocale,
                        bool inUTC)
{
    static const UChar kUTC[] = {'U', 'T', 'C', 0};
    UErrorCode status = U_ZERO_ERROR;
    UDateFormat* format =
        udat_open(inTimeStyle, inDateStyle, inLocale.c_str(), inUTC ? kUTC : nullptr, inUTC ? 3 : 0, nullptr, 0, &status);
    if (U_FAILURE(status)) {
        if (format != nullptr)
            udat_close(format);
        return nullptr;
    }
    return format;
}

// Lets FormatPtr close the format on every way out of a function, early returns included.
struct FormatCloser {
    void operator()(UDateFormat* inFormat) const { udat_close(inFormat); }
};
using FormatPtr = std::unique_ptr<UDateFormat, FormatCloser>;

// Answers an empty text when the format cannot be opened or its pattern cannot be read. The false
// given to udat_toPattern asks for the unlocalised pattern, whose field letters are the ASCII ones
// that ReadLocaleSettings looks for.
Text16 PatternOf(UDateFormatStyle inTimeStyle, UDateFormatStyle inDateStyle, const std::string& inLocale)
{
    FormatPtr format(OpenFormat(inTimeStyle, inDateStyle, inLocale, false));
    if (!format)
        return Text16();
    return ReadICU([&](UChar* outBuffer, int32_t inRoom, UErrorCode* ioStatus) {
        return udat_toPattern(format.get(), false, outBuffer, inRoom, ioStatus);
    });
}

bool IsASCIILetter(char16_t inUnit) { return (inUnit >= 'A' && inUnit <= 'Z') || (inUnit >= 'a' && inUnit <= 'z'); }

// Calls the visitor with each unit of a pattern outside its quoted runs.
template <class Visit>
void ScanPattern(const Text16& inPattern, Visit inVisit)
{
    // Holds the quote that opened the current run, or 0 outside one, so only the same quote closes
    // it. For d 'de' MMMM the visitor gets d, two spaces and four M, and never the letters of the
    // quoted word. A doubled quote opens and closes an empty run and gives nothing.
    char16_t quote = 0;
    for (char16_t unit : inPattern) {
        if (quote != 0) {
            if (unit == quote)
                quote = 0;
            continue;
        }
        if (unit == u'\'' || unit == u'"') {
            quote = unit;
            continue;
        }
        inVisit(unit);
    }
}

// The settings of the environment's locale, read once for the process.
struct LocaleSettings {
    Text16 fDecimal;
    Text16 fThousands;
    Text16 fCurrency;
    Text16 fAM;
    Text16 fPM;
    bool fUse12H = false;
    Text16 fTimeSeparator;
    Text16 fDateSeparator;
    // Index into kOrders in ReadLocaleSettings: 0 is month, day, year and 1 is day, month, year.
    int32_t fDateOrder = 0;
    Text16 fShortTime, fMediumTime, fLongTime, fShortDate, fMediumDate, fLongDate;
};

// Opens a number format just to read one symbol from it and closes it on both paths. A failure
// gives an empty text, which callers cannot tell from an empty symbol.
Text16 NumberSymbol(UNumberFormatStyle inStyle, const std::string& inLocale, UNumberFormatSymbol inSymbol)
{
    UErrorCode status = U_ZERO_ERROR;
    UNumberFormat* format = unum_open(inStyle, nullptr, 0, inLocale.c_str(), nullptr, &status);
    if (U_FAILURE(status)) {
        if (format != nullptr)
            unum_close(format);
        return Text16();
    }
    Text16 symbol = ReadICU([&](UChar* outBuffer, int32_t inRoom, UErrorCode* ioStatus) {
        return unum_getSymbol(format, inSymbol, outBuffer, inRoom, ioStatus);
    });
    unum_close(format);
    return symbol;
}

LocaleSettings ReadLocaleSettings()
{
    LocaleSettings settings;
    const std::string numeric = VIntlMgr::GetEnvironmentLocale("LC_NUMERIC");
    settings.fDecimal = NumberSymbol(UNUM_DECIMAL, numeric, UNUM_DECIMAL_SEPARATOR_SYMBOL);
    settings.fThousands = NumberSymbol(UNUM_DECIMAL, numeric, UNUM_GROUPING_SEPARATOR_SYMBOL);
    settings.fCurrency =
        NumberSymbol(UNUM_CURRENCY, VIntlMgr::GetEnvironmentLocale("LC_MONETARY"), UNUM_CURRENCY_SYMBOL);
    // U+00A4 is the generic currency sign and names no real currency, so the euro sign takes its
    // place. An empty symbol, from a failed read, is left empty.
    if (settings.fCurrency == u"\u00A4")
        settings.fCurrency = u"\u20AC";

    const std::string time = VIntlMgr::GetEnvironmentLocale("LC_TIME");
    // When the format cannot be opened, both the AM and PM texts stay empty and the rest of the
    // settings is still read.
    if (FormatPtr format{OpenFormat(UDAT_SHORT, UDAT_NONE, time, false)}) {
        auto symbol = [&](int32_t inIndex) {
            return ReadICU([&](UChar* outBuffer, int32_t inRoom, UErrorCode* ioStatus) {
                return udat_getSymbols(format.get(), UDAT_AM_PMS, inIndex, outBuffer, inRoom, ioStatus);
            });
        };
        settings.fAM = symbol(0);
        settings.fPM = symbol(1);
    }
    settings.fShortTime = PatternOf(UDAT_SHORT, UDAT_NONE, time);
    settings.fMediumTime = PatternOf(UDAT_MEDIUM, UDAT_NONE, time);
    settings.fLongTime = PatternOf(UDAT_LONG, UDAT_NONE, time);
    settings.fShortDate = PatternOf(UDAT_NONE, UDAT_SHORT, time);
    settings.fMediumDate = PatternOf(UDAT_NONE, UDAT_MEDIUM, time);
    settings.fLongDate = PatternOf(UDAT_NONE, UDAT_LONG, time);

    // The field letter a marks a 12-hour clock, and the first unit that is not an ASCII letter
    // becomes the separator. From h:mm a this gives a 12-hour clock and a colon; the later space
    // is ignored because the separator is already set.
    ScanPattern(settings.fShortTime, [&](char16_t inUnit) {
        if (inUnit == u'a')
            settings.fUse12H = true;
        else if (!IsASCIILetter(inUnit) && settings.fTimeSeparator.empty())
            settings.fTimeSeparator = Text16(1, inUnit);
    });
    std::string order;
    ScanPattern(settings.fShortDate, [&](char16_t inUnit) {
        if (inUnit == u'M' || inUnit == u'd' || inUnit == u'y') {
            // Each field letter is kept once, in order of first appearance, so repeated letters do
            // not matter: dd.MM.yy gives dMy, which is entry 1 of kOrders, with a full stop as the
            // separator.
            if (order.find(static_cast<char>(inUnit)) == std::string::npos)
                order.push_back(static_cast<char>(inUnit));
        } else if (!IsASCIILetter(inUnit) && settings.fDateSeparator.empty()) {
            settings.fDateSeparator = Text16(1, inUnit);
        }
    });
    static const char* const kOrders[] = {"Mdy", "dMy", "yMd", "Myd", "dyM", "ydM"};
    // An order that matches no entry, such as one from an empty pattern or one lacking a field,
    // leaves fDateOrder at its initial 0.
    for (int32_t i = 0; i < 6; ++i)
        if (order == kOrders[i])
            settings.fDateOrder = i;
    return settings;
}

const LocaleSettings& GetLocaleSettings()
{
    // Read once: the host's threads share the process's settings.
    static const LocaleSettings* sSettings = new LocaleSettings(ReadLocaleSettings());
    return *sSettings;
}

// Units below 32 are separators whatever the tables say; above that, a unit is a separator when it
// is neither in the alpha nor in the digit ranges. Word splitting, FindWord and FindStrings all
// rest on this one rule.
bool IsSeparator(const VIntlMgr& inMgr, UniChar inUnit)
{
    return inUnit < 32 || (!inMgr.IsAlpha(inUnit) && !inMgr.IsDigit(inUnit));
}

// Calls the visitor with the 0-based offset and the length of each match of
// the pattern, searching again from the offset the visitor answers (a
// negative one stops).
template <class Visit>
void ForEachMatch(const VCollator& inCollator, const VString& inText, const VString& inPattern, bool inSensitive,
                  Visit inVisit)
{
    const UniChar* units = inText.GetCPointer();
    const int32_t length = inText.GetLength();
    int32_t start = 0;
    // The search ends when the visitor answers a negative offset or one at or past the end. The
    // visitor must answer an offset beyond the match's start, or the same match would be found for
    // ever. An empty text never enters the loop.
    while (start >= 0 && start < length) {
        int32_t matched = 0;
        const int32_t found = inCollator.FindString(units + start, length - start, inPattern.GetCPointer(),
                                                    inPattern.GetLength(), inSensitive, &matched);
        if (found == 0)
            return;
        // FindString counts from 1 within the piece it was given, with 0 for no match, so a result
        // of 3 in a search begun at offset 5 is offset 7 of the whole text.
        start = inVisit(start + found - 1, matched);
    }
}

} // namespace

// Names in the manager's dialect, filled by GetNames. Index 0 is Sunday for the weekdays and the
// first month for the months; an entry that ICU could not give stays empty.
struct VIntlMgr::Names {
    Text16 fWeekDays[7];
    Text16 fShortWeekDays[7];
    Text16 fMonths[12];
    Text16 fShortMonths[12];
};

// Layout shared by the range tables and read by _CharTest: the number of ranges, a pivot, then the
// first and last unit of each range, both included. Ranges must be in ascending order without
// overlap, and the first number must be changed with the list, since nothing else tells where the
// table ends.
const UniChar VIntlMgr::sUniDigitRanges[] = {
    32, 3430,
    0x0030, 0x0039, 0x00B2, 0x00B3, 0x00B9, 0x00B9, 0x00BC, 0x00BE, 0x0660, 0x0669, 0x06F0, 0x06F9,
    0x0966, 0x096F, 0x09E6, 0x09EF, 0x09F4, 0x09F9, 0x0A66, 0x0A6F, 0x0AE6, 0x0AEF, 0x0B66, 0x0B6F,
    0x0BE7, 0x0BF2, 0x0C66, 0x0C6F, 0x0CE6, 0x0CEF, 0x0D66, 0x0D6F, 0x0E50, 0x0E59, 0x0ED0, 0x0ED9,
    0x0F20, 0x0F33, 0x2070, 0x2070, 0x2074, 0x2079, 0x2080, 0x2089, 0x2153, 0x2182, 0x2460, 0x249B,
    0x24EA, 0x24EA, 0x2776, 0x2793, 0x3007, 0x3007, 0x3021, 0x3029, 0x3192, 0x3195, 0x3220, 0x3229,
    0x3280, 0x3289, 0xFF10, 0xFF19,
};
// The ranges leave gaps inside ASCII: 0x0024, 0x002B and 0x003C to 0x003E are not punctuation
// here.
const UniChar VIntlMgr::sUniPunctRanges[] = {
    67, 3674,
    0x0021, 0x0023, 0x0025, 0x002A, 0x002C, 0x002F, 0x003A, 0x003B, 0x003F, 0x0040, 0x005B, 0x005D,
    0x005F, 0x005F, 0x007B, 0x007B, 0x007D, 0x007D, 0x00A1, 0x00A1, 0x00AB, 0x00AB, 0x00AD, 0x00AD,
    0x00B7, 0x00B7, 0x00BB, 0x00BB, 0x00BF, 0x00BF, 0x0374, 0x0375, 0x037E, 0x037E, 0x0387, 0x0387,
    0x055A, 0x055F, 0x0589, 0x0589, 0x05BE, 0x05BE, 0x05C0, 0x05C0, 0x05C3, 0x05C3, 0x05F3, 0x05F4,
    0x060C, 0x060C, 0x061B, 0x061B, 0x061F, 0x061F, 0x066A, 0x066D, 0x06D4, 0x06D4, 0x0964, 0x0965,
    0x0970, 0x0970, 0x0E2F, 0x0E2F, 0x0E5A, 0x0E5B, 0x0EAF, 0x0EAF, 0x0F04, 0x0F12, 0x0F3A, 0x0F3F,
    0x0F85, 0x0F85, 0x10FB, 0x10FB, 0x2010, 0x2027, 0x2030, 0x2043, 0x2045, 0x2046, 0x207D, 0x207E,
    0x208D, 0x208E, 0x2329, 0x232A, 0x3001, 0x3003, 0x3006, 0x3006, 0x3008, 0x3011, 0x3014, 0x301F,
    0x3030, 0x3030, 0x30FB, 0x30FB, 0xFD3E, 0xFD3F, 0xFE30, 0xFE44, 0xFE49, 0xFE52, 0xFE54, 0xFE61,
    0xFE63, 0xFE63, 0xFE68, 0xFE68, 0xFE6A, 0xFE6B, 0xFF01, 0xFF03, 0xFF05, 0xFF0A, 0xFF0C, 0xFF0F,
    0xFF1A, 0xFF1B, 0xFF1F, 0xFF20, 0xFF3B, 0xFF3D, 0xFF3F, 0xFF3F, 0xFF5B, 0xFF5B, 0xFF5D, 0xFF5D,
    0xFF61, 0xFF65,
};
const UniChar VIntlMgr::sUniSpaceRanges[] = {
    4, 160,
    0x0020, 0x0020, 0x00A0, 0x00A0, 0x2000, 0x200B, 0x3000, 0x3000,
};

VIntlMgr::VIntlMgr(DialectCode inDialect, uint32_t inKeywordAlgorithm)
    : fKeywordAlgorithm(inKeywordAlgorithm), fDialect(inDialect)
{
}

// Clones the collator instead of sharing it, so each manager resets and releases its own. The
// clone may be null, which Create checks for. Month and weekday names are not copied: the new
// manager reads them again when they are first asked for.
VIntlMgr::VIntlMgr(const VIntlMgr& inOther)
    : VObject(), IRefCountable(), fKeywordAlgorithm(inOther.fKeywordAlgorithm),
      fCollator(inOther.fCollator != nullptr ? inOther.fCollator->Clone() : nullptr), fDialect(inOther.fDialect),
      fAMString(inOther.fAMString), fPMString(inOther.fPMString), fUse12HClock(inOther.fUse12HClock),
      fDecimalSeparator(inOther.fDecimalSeparator), fThousandsSeparator(inOther.fThousandsSeparator),
      fDateSeparator(inOther.fDateSeparator), fTimeSeparator(inOther.fTimeSeparator), fCurrency(inOther.fCurrency),
      fShortDatePattern(inOther.fShortDatePattern), fMediumDatePattern(inOther.fMediumDatePattern),
      fLongDatePattern(inOther.fLongDatePattern), fShortTimePattern(inOther.fShortTimePattern),
      fMediumTimePattern(inOther.fMediumTimePattern), fLongTimePattern(inOther.fLongTimePattern),
      fDateOrder(inOther.fDateOrder)
{
    // Must follow the clone: the kept pointers have to come from this manager's collator, not from
    // that of inOther.
    KeepICUCollators();
}

// Keeps the collator's two ICU collators, index 0 for insensitive and 1 for sensitive comparison,
// so that CompareCurrentString can skip the virtual call. Both become null when there is no
// collator or it is of another class. Run it again whenever fCollator changes, or the pointers
// would belong to the former one.
void VIntlMgr::KeepICUCollators()
{
    const auto* system = dynamic_cast<const VCollator_system*>(fCollator);
    fICUCollators[0] = system != nullptr ? system->GetICUCollator(false) : nullptr;
    fICUCollators[1] = system != nullptr ? system->GetICUCollator(true) : nullptr;
}

VIntlMgr::~VIntlMgr()
{
    if (fCollator != nullptr)
        fCollator->Release();
}

// Returns a manager with one reference for the caller, or null when no collator could be made. The
// methods that use fCollator without a test rely on this: a manager from here has one.
VIntlMgr* VIntlMgr::Create(DialectCode inDialect, DialectCode inCollatorDialect, uint8_t inOptions)
{
    const DialectCode dialect = ResolveDialectCode(inDialect);
    const DialectCode collatorDialect = ResolveDialectCode(inCollatorDialect);
    if (VIntlMgr* current = VTask::GetCurrentIntlManager()) {
        VCollator* collator = current->fCollator;
        // Copying is allowed only when the dialect, the collator's dialect and its options all
        // agree with the request. The copy then also inherits the keyword algorithm and the locale
        // settings of the current manager, with no need to load them.
        if (current->fDialect == dialect && collator != nullptr && collator->GetDialect() == collatorDialect &&
            collator->GetOptions() == inOptions) {
            VIntlMgr* copy = new VIntlMgr(*current);
            if (copy->fCollator == nullptr) {
                copy->Release();
                return nullptr;
            }
            copy->Reset();
            return copy;
        }
    }
    // The ICU keyword algorithm needs both sICU_Available and bit 0x20 of the options clear;
    // otherwise words are split by the alpha and digit tables.
    const uint32_t keywords = sICU_Available && (inOptions & 0x20) == 0 ? kKeywordICU : kKeywordAlphaNum;
    VIntlMgr* mgr = new VIntlMgr(dialect, keywords);
    if (!mgr->_InitCollator(collatorDialect, inOptions)) {
        mgr->Release();
        return nullptr;
    }
    mgr->_InitLocaleVariables();
    return mgr;
}

bool VIntlMgr::sICU_Available = false;

void VIntlMgr::_InitICU() {}

namespace {

// The lock that would guard the MeCab model, made on first use and kept until
// the process exits.
VSystemCriticalSection& MecabMutex()
{
    static VSystemCriticalSection sMecabMutex;
    return sMecabMutex;
}

} // namespace

// Called for its side effect alone: the first call constructs the lock.
void VIntlMgr::_InitMeCab() { MecabMutex(); }

void* VIntlMgr::_GetMecabModel()
{
    MecabMutex();
    return nullptr;
}

void VIntlMgr::Reset()
{
    if (fCollator != nullptr)
        fCollator->Reset();
}

// Does nothing to a collator that already exists: its dialect and options stay, whatever the
// arguments. The dialect must be resolved beforehand, as Create does, since it is compared with
// fDialect.
bool VIntlMgr::_InitCollator(DialectCode inDialect, uint8_t inOptions)
{
    if (fCollator == nullptr) {
        fCollator = VCollator_system::Create(inDialect, inDialect == fDialect ? this : nullptr);
        if (fCollator != nullptr)
            fCollator->SetOptions(inOptions);
        // Comes after SetOptions, so the pointers kept are those the collator gives once its
        // options are set.
        KeepICUCollators();
    }
    return fCollator != nullptr;
}

// The values come from the process-wide environment settings and not from fDialect, so two
// managers of different dialects get the same separators, currency and patterns.
bool VIntlMgr::_InitLocaleVariables()
{
    const LocaleSettings& settings = GetLocaleSettings();
    fDecimalSeparator = ToVString(settings.fDecimal);
    fThousandsSeparator = ToVString(settings.fThousands);
    fCurrency = ToVString(settings.fCurrency);
    fAMString = ToVString(settings.fAM);
    fPMString = ToVString(settings.fPM);
    fUse12HClock = settings.fUse12H;
    fTimeSeparator = ToVString(settings.fTimeSeparator);
    fDateSeparator = ToVString(settings.fDateSeparator);
    fDateOrder = settings.fDateOrder;
    fShortTimePattern = ToVString(settings.fShortTime);
    fMediumTimePattern = ToVString(settings.fMediumTime);
    fLongTimePattern = ToVString(settings.fLongTime);
    fShortDatePattern = ToVString(settings.fShortDate);
    fMediumDatePattern = ToVString(settings.fMediumDate);
    fLongDatePattern = ToVString(settings.fLongDate);
    return true;
}

VIntlMgr* VIntlMgr::GetProcessIntlMgr() { return sProcessIntlMgr.load(std::memory_order_acquire); }

void VIntlMgr::SetProcessIntlMgr(VIntlMgr* inIntlMgr)
{
    // The new manager is retained before the old one is released, so setting the same manager
    // again cannot drop its last reference on the way. Null clears the process's manager.
    if (inIntlMgr != nullptr)
        inIntlMgr->Retain();
    VIntlMgr* old = sProcessIntlMgr.exchange(inIntlMgr, std::memory_order_acq_rel);
    if (old != nullptr)
        old->Release();
}

VIntlMgr* VIntlMgr::GetCurrent() { return VTask::GetCurrentIntlManager(); }

// Tries the given manager, then the current task's when none is given, and at last the root
// collator. No reference is added for the caller. A given manager without a collator goes straight
// to the root one.
VCollator* VIntlMgr::GetCollatorOf(VIntlMgr* inIntlMgr)
{
    if (inIntlMgr == nullptr)
        inIntlMgr = VTask::GetCurrentIntlManager();
    if (inIntlMgr != nullptr && inIntlMgr->fCollator != nullptr)
        return inIntlMgr->fCollator;
    return VCollator_system::GetRoot();
}

VCollator* VIntlMgr::GetCurrentCollator()
{
    VIntlMgr* current = VTask::GetCurrentIntlManager();
    if (current != nullptr && current->fCollator != nullptr)
        return current->fCollator;
    return VCollator_system::GetRoot();
}

CompareResult VIntlMgr::CompareCurrentString(const UniChar* inText1, int32_t inSize1, const UniChar* inText2,
                                              int32_t inSize2, bool inSensitive)
{
    const VIntlMgr* current = VTask::GetCurrentIntlManager();
    if (current != nullptr) {
        // The shortest path compares on the kept ICU collator directly; the manager's collator
        // serves when there is none, and the root collator when there is no manager or it has no
        // collator.
        if (const void* icu = current->fICUCollators[inSensitive ? 1 : 0])
            return CompareOnICU(static_cast<const UCollator*>(icu), inText1, inSize1, inText2, inSize2);
        if (current->fCollator != nullptr)
            return current->fCollator->CompareString(inText1, inSize1, inText2, inSize2, inSensitive);
    }
    return VCollator_system::GetRoot()->CompareString(inText1, inSize1, inText2, inSize2, inSensitive);
}

// Answers a full stop when there is no current manager or its separator is empty, and otherwise
// only the first unit of the separator.
UniChar VIntlMgr::GetCurrentDecimalSeparator()
{
    VIntlMgr* mgr = VTask::GetCurrentIntlManager();
    if (mgr == nullptr || mgr->fDecimalSeparator.IsEmpty())
        return '.';
    return mgr->fDecimalSeparator.GetCPointer()[0];
}

CompareResult VIntlMgr::CompareString(const UniChar* inText1, int32_t inSize1, const UniChar* inText2,
                                      int32_t inSize2, bool inSensitive) const
{
    return fCollator->CompareString(inText1, inSize1, inText2, inSize2, inSensitive);
}

CompareResult VIntlMgr::CompareString(const UniChar* inText1, int32_t inSize1, const UniChar* inText2,
                                      int32_t inSize2, const VCompareOptions& inOptions) const
{
    // The like option selects the comparison with wildcards; the diacritical option is passed on
    // as the sensitive flag in both cases.
    if (inOptions.IsLike())
        return fCollator->CompareString_Like(inText1, inSize1, inText2, inSize2, inOptions.IsDiacritical());
    return fCollator->CompareString(inText1, inSize1, inText2, inSize2, inOptions.IsDiacritical());
}

bool VIntlMgr::EqualString(const UniChar* inText1, int32_t inSize1, const UniChar* inText2, int32_t inSize2,
                           bool inSensitive) const
{
    return fCollator->EqualString(inText1, inSize1, inText2, inSize2, inSensitive);
}

CompareResult VIntlMgr::CompareString_Like(const UniChar* inText, int32_t inTextSize, const UniChar* inPattern,
                                           int32_t inPatternSize, bool inSensitive) const
{
    return fCollator->CompareString_Like(inText, inTextSize, inPattern, inPatternSize, inSensitive);
}

bool VIntlMgr::EqualString_Like(const UniChar* inText, int32_t inTextSize, const UniChar* inPattern,
                                int32_t inPatternSize, bool inSensitive) const
{
    return fCollator->EqualString_Like(inText, inTextSize, inPattern, inPatternSize, inSensitive);
}

UniChar VIntlMgr::GetWildChar() const { return fCollator->GetWildChar(); }

void VIntlMgr::GetStringComparisonAlgorithmSignature(VString& outSignature) const
{
    fCollator->GetStringComparisonAlgorithmSignature(outSignature);
}

void VIntlMgr::GetKewordAlgorithmSignature(VString& outSignature) const
{
    if ((fKeywordAlgorithm & kKeywordAlphaNum) != 0)
        outSignature.FromString(VString("AlphaNum"));
    else if ((fKeywordAlgorithm & (kKeywordAlphaNum | kKeywordICU | kKeywordWordList)) == 0)
        outSignature.Clear();
}

// Dates and names.

const VIntlMgr::Names& VIntlMgr::GetNames() const
{
    // The names are read once per manager, even when several threads ask together. fNames is set
    // also when the format could not be opened, so the return below never dereferences null; the
    // names then stay empty and are not tried again.
    std::call_once(fNamesOnce, [this] {
        auto names = std::make_unique<Names>();
        FormatPtr format(OpenFormat(UDAT_DEFAULT, UDAT_DEFAULT, GetICULocaleID(fDialect), false));
        if (format) {
            auto read = [&](UDateFormatSymbolType inType, int32_t inIndex) {
                return ReadICU([&](UChar* outBuffer, int32_t inRoom, UErrorCode* ioStatus) {
                    return udat_getSymbols(format.get(), inType, inIndex, outBuffer, inRoom, ioStatus);
                });
            };
            // ICU's weekdays start at index 1 (Sunday).
            for (int32_t day = 0; day < 7; ++day) {
                names->fWeekDays[day] = read(UDAT_WEEKDAYS, day + 1);
                names->fShortWeekDays[day] = read(UDAT_SHORT_WEEKDAYS, day + 1);
            }
            for (int32_t month = 0; month < 12; ++month) {
                names->fMonths[month] = read(UDAT_MONTHS, month);
                names->fShortMonths[month] = read(UDAT_SHORT_MONTHS, month);
            }
        }
        fNames = std::move(names);
    });
    return *fNames;
}

void VIntlMgr::GetMonthName(int32_t inMonth, bool inAbbreviated, VString& outName) const
{
    outName.Clear();
    // Months count from 1 to 12 and the arrays from 0, so month 12 is entry 11. Any other number
    // leaves the name empty.
    if (inMonth < 1 || inMonth > 12)
        return;
    const Names& names = GetNames();
    outName = ToVString(inAbbreviated ? names.fShortMonths[inMonth - 1] : names.fMonths[inMonth - 1]);
}

void VIntlMgr::GetWeekDayName(int32_t inWeekDay, bool inAbbreviated, VString& outName) const
{
    outName.Clear();
    // Weekdays count from 0, Sunday, to 6, unlike the months, which start at 1.
    if (inWeekDay < 0 || inWeekDay > 6)
        return;
    const Names& names = GetNames();
    outName = ToVString(inAbbreviated ? names.fShortWeekDays[inWeekDay] : names.fWeekDays[inWeekDay]);
}

// The time is in milliseconds since 1 January 1970 UTC, as ICU counts it. The text is cleared
// first, so any failure leaves it empty. Note that the date style comes first here but second in
// OpenFormat.
void VIntlMgr::_FormatUDate(double inMilliseconds, int32_t inDateStyle, int32_t inTimeStyle, bool inUTC,
                            bool inDialectLocale, VString& outText) const
{
    outText.Clear();
    const std::string locale =
        inDialectLocale ? GetICULocaleID(fDialect) : GetEnvironmentLocale("LC_TIME");
    FormatPtr format(OpenFormat(static_cast<UDateFormatStyle>(inTimeStyle),
                                static_cast<UDateFormatStyle>(inDateStyle), locale, inUTC));
    if (!format)
        return;
    const Text16 text = ReadICU([&](UChar* outBuffer, int32_t inRoom, UErrorCode* ioStatus) {
        return udat_format(format.get(), inMilliseconds, outBuffer, inRoom, nullptr, ioStatus);
    });
    outText = ToVString(text);
}

// Works in two steps: the generator turns the skeleton, which names the wanted fields, into the
// dialect's best pattern, and a format opened on that pattern writes the date. A failure in either
// step leaves outText empty.
void VIntlMgr::_FormatUDateWithSkeleton(double inMilliseconds, const VString& inSkeleton, bool inUTC,
                                        VString& outText) const
{
    outText.Clear();
    const std::string locale = GetICULocaleID(fDialect);
    UErrorCode status = U_ZERO_ERROR;
    UDateTimePatternGenerator* generator = udatpg_open(locale.c_str(), &status);
    if (U_FAILURE(status)) {
        if (generator != nullptr)
            udatpg_close(generator);
        return;
    }
    const Text16 pattern = ReadICU([&](UChar* outBuffer, int32_t inRoom, UErrorCode* ioStatus) {
        return udatpg_getBestPattern(generator, AsICU(inSkeleton.GetCPointer()), inSkeleton.GetLength(), outBuffer,
                                     inRoom, ioStatus);
    });
    // The pattern is already a separate text, so the generator can be closed before the test and
    // no way out leaks it.
    udatpg_close(generator);
    if (pattern.empty())
        return;
    static const UChar kUTC[] = {'U', 'T', 'C', 0};
    status = U_ZERO_ERROR;
    // UDAT_PATTERN in both style places tells ICU to use the given pattern instead of a predefined
    // style.
    UDateFormat* patternFormat =
        udat_open(UDAT_PATTERN, UDAT_PATTERN, locale.c_str(), inUTC ? kUTC : nullptr, inUTC ? 3 : 0,
                  reinterpret_cast<const UChar*>(pattern.data()), static_cast<int32_t>(pattern.size()), &status);
    if (U_FAILURE(status)) {
        if (patternFormat != nullptr)
            udat_close(patternFormat);
        return;
    }
    FormatPtr owned(patternFormat);
    const Text16 text = ReadICU([&](UChar* outBuffer, int32_t inRoom, UErrorCode* ioStatus) {
        return udat_format(owned.get(), inMilliseconds, outBuffer, inRoom, nullptr, ioStatus);
    });
    outText = ToVString(text);
}

// Character classes, case and words.

bool VIntlMgr::_CharTest(UniChar inUnit, const UniChar* inTable) const
{
    const int32_t count = inTable[0];
    const UniChar pivot = inTable[1];
    const UniChar* ranges = inTable + 2;
    // The pivot only chooses the end to scan from, so it affects speed and never the answer. With
    // the digit table, 0x0035 is below 3430 and matches the first range going up. 0x2071 is above
    // it: the scan goes down past 0x2074 to 0x2079, then stops at 0x2070, which ends below the
    // unit, and answers false.
    if (inUnit <= pivot) {
        for (int32_t i = 0; i < count; ++i) {
            if (inUnit < ranges[2 * i])
                return false;
            if (inUnit <= ranges[2 * i + 1])
                return true;
        }
        return false;
    }
    for (int32_t i = count - 1; i >= 0; --i) {
        if (inUnit > ranges[2 * i + 1])
            return false;
        if (inUnit >= ranges[2 * i])
            return true;
    }
    return false;
}

bool VIntlMgr::IsAlpha(UniChar inUnit) const { return _CharTest(inUnit, sUniAlphaRanges); }
bool VIntlMgr::IsDigit(UniChar inUnit) const { return _CharTest(inUnit, sUniDigitRanges); }
bool VIntlMgr::IsPunctuation(UniChar inUnit) const { return _CharTest(inUnit, sUniPunctRanges); }
bool VIntlMgr::IsSpace(UniChar inUnit) const { return _CharTest(inUnit, sUniSpaceRanges); }

// Only the ten ASCII digits have a value: 0x00B2 passes IsDigit but gives -1 here.
int32_t VIntlMgr::CharDigitValue(UniChar inUnit) const
{
    return inUnit >= '0' && inUnit <= '9' ? inUnit - '0' : -1;
}

void VIntlMgr::ToUpperLowerCase(VString& ioText, bool inStripDiacritics, bool inToUpper) const
{
    if (inToUpper)
        ioText.ToUpperCase(inStripDiacritics);
    else
        ioText.ToLowerCase(inStripDiacritics);
}

void VIntlMgr::NormalizeString(VString& ioText, NormalizationMode inMode) const
{
    if (inMode == eNormDecomposed)
        ioText.Decompose();
    else if (inMode == eNormComposed)
        ioText.Compose();
}

bool VIntlMgr::GetWordBoundariesWithOptions(const VString& inText, std::vector<std::pair<int32_t, int32_t>>& outWords,
                                            uint32_t inOptions) const
{
    outWords.clear();
    if (inText.IsNull() || inText.IsEmpty())
        return true;
    // A null or empty text has already succeeded with no words, whatever the options; any other
    // text needs the alpha-and-digit algorithm.
    if ((inOptions & kKeywordAlphaNum) == 0)
        return false;
    const UniChar* units = inText.GetCPointer();
    const int32_t length = inText.GetLength();
    int32_t i = 0;
    while (i < length) {
        while (i < length && IsSeparator(*this, units[i]))
            ++i;
        const int32_t start = i;
        while (i < length && !IsSeparator(*this, units[i]))
            ++i;
        // Words are stored as a start counted from 1 and a length: a separator followed by two
        // word units gives (2, 2). The test drops the empty word that separators at the end of the
        // text would otherwise add.
        if (i > start)
            outWords.emplace_back(start + 1, i - start);
    }
    return true;
}

bool VIntlMgr::FindWord(const VString& inText, const VString& inWord, const VCompareOptions& inOptions) const
{
    const bool sensitive = inOptions.IsDiacritical();
    bool hasWild = false;
    for (int32_t i = 0; i < inWord.GetLength(); ++i)
        hasWild = hasWild || inWord.GetCPointer()[i] == fCollator->GetWildChar();
    // A wildcard can stand for any units, so the pattern is compared with each whole word instead
    // of being searched for. Without one, a direct search below avoids splitting the text.
    if ((inOptions.IsLike() && hasWild) || (fKeywordAlgorithm & kKeywordWordList) != 0) {
        std::vector<std::pair<int32_t, int32_t>> words;
        GetWordBoundariesWithOptions(inText, words, fKeywordAlgorithm);
        for (const auto& word : words) {
            // The words count from 1, hence the 1 taken off to reach the first unit.
            if (fCollator->EqualString_Like(inText.GetCPointer() + word.first - 1, word.second, inWord.GetCPointer(),
                                            inWord.GetLength(), sensitive))
                return true;
        }
        return false;
    }
    if ((fKeywordAlgorithm & kKeywordAlphaNum) == 0)
        return false;
    const UniChar* units = inText.GetCPointer();
    const int32_t length = inText.GetLength();
    bool found = false;
    ForEachMatch(*fCollator, inText, inWord, sensitive, [&](int32_t inFirst, int32_t inMatched) {
        const int32_t end = inFirst + inMatched;
        // A match counts only when a separator or an end of the text stands on both sides. Looking
        // for 10 in 110 matches at offset 1, but the unit before is a digit, so the search goes on
        // from offset 2.
        const bool before = inFirst == 0 || IsSeparator(*this, units[inFirst - 1]);
        const bool after = end >= length || IsSeparator(*this, units[end]);
        found = before && after;
        // A match that does not count: on from the unit after its first.
        return found ? -1 : inFirst + 1;
    });
    return found;
}

void VIntlMgr::FindStrings(const VString& inText, const VString& inPattern, EFindStringMode inMode,
                           bool inSensitive, std::vector<std::pair<int32_t, int32_t>>& outFound) const
{
    outFound.clear();
    if (inPattern.IsNull() || inPattern.IsEmpty())
        return;
    std::vector<std::pair<int32_t, int32_t>> words;
    if (inMode != eFindContains)
        GetWordBoundariesWithOptions(inText, words, fKeywordAlgorithm);
    auto inside = [](int32_t inPosition, const std::pair<int32_t, int32_t>& inWord) {
        // True only strictly within the word, so both of its edges are allowed: a word (5, 4)
        // covers positions 5 to 8, and only 6, 7 and 8 count as inside.
        return inPosition > inWord.first && inPosition < inWord.first + inWord.second;
    };
    ForEachMatch(*fCollator, inText, inPattern, inSensitive, [&](int32_t inFirst, int32_t inMatched) {
        const int32_t position = inFirst + 1;
        bool keep = true;
        for (const auto& word : words) {
            // The position tests the start of the match, and the position plus its length tests
            // its end, the unit just after it. A match is refused when the edge that the mode
            // cares about would cut a word, so a whole-words match may still span several words.
            if ((inMode == eFindWholeWords && (inside(position, word) || inside(position + inMatched, word))) ||
                (inMode == eFindStartOfWords && inside(position, word)) ||
                (inMode == eFindEndOfWords && inside(position + inMatched, word))) {
                keep = false;
                break;
            }
        }
        if (keep)
            outFound.emplace_back(position, inMatched);
        // A match of no units (an ignorable pattern) still moves the search on.
        return inFirst + (inMatched > 0 ? inMatched : 1);
    });
}

bool VIntlMgr::GetBidiRuns(const UniChar* inText, int32_t inLength, std::vector<BidiRun>& outRuns,
                           std::vector<int32_t>& outMap, bool inRightToLeft, bool inIgnoreFinalCR) const
{
    outRuns.clear();
    outMap.clear();
    // At most one carriage return is left out of the run, so 5 units ending in 13 give a run of 4.
    // The length is tested first, which keeps the index valid.
    if (inIgnoreFinalCR && inLength > 0 && inText != nullptr && inText[inLength - 1] == 13)
        --inLength;
    outRuns.push_back(BidiRun{0, inLength, 0, inRightToLeft});
    outMap.push_back(0);
    return inRightToLeft;
}

bool VIntlMgr::_HasApostropheSecondFollowedByVowel(const VString& inText, int32_t inStart, int32_t inLength) const
{
    // The word's start counts from 1, so index inStart is its second unit and inStart + 1 its
    // third; the last test keeps that third index inside the text. In l'eau, with start 1 and
    // length 5, these are the apostrophe and e, which gives true, while l'a is too short.
    if (inLength < 4 || inStart < 1 || inStart + 2 > inText.GetLength())
        return false;
    const UniChar second = inText.GetCPointer()[inStart];
    if (second != u'\'' && second != 0x2019)
        return false;
    UniChar third = inText.GetCPointer()[inStart + 1];
    // Only ASCII capitals are lowered, by 32, so A (65) becomes a (97). Accented vowels are not
    // recognised.
    if (third >= 'A' && third <= 'Z')
        third = static_cast<UniChar>(third + 32);
    switch (third) {
    case u'a':
    case u'e':
    case u'i':
    case u'o':
    case u'u':
    case u'y':
        return true;
    default:
        return false; // a whole unit is compared: U+0161 is not 'a'
    }
}

bool VIntlMgr::IsAMacCharacter(uint8_t inChar, uint8_t inKind)
{
    const bool letter = (inChar >= 'A' && inChar <= 'Z') || (inChar >= 'a' && inChar <= 'z');
    const bool digit = inChar >= '0' && inChar <= '9';
    const bool macLetter = (inChar >= 0x80 && inChar <= 0x9F) || inChar == 0xAE || inChar == 0xBE ||
                           (inChar >= 0xCB && inChar <= 0xCF);
    // Kind 0 takes tab, carriage return and everything from 32 up except 127. Kind 1 takes
    // letters, digits, the underscore and the high ranges above; 2 is the same without digits.
    // Kinds 3 and 4 repeat 1 and 2 without the high ranges, and 5 takes digits alone. So 0xA5
    // passes kind 0 but not kind 1.
    switch (inKind) {
    case 0:
        return inChar == 9 || inChar == 13 || (inChar > 31 && inChar != 127);
    case 1:
        return letter || digit || macLetter || inChar == '_';
    case 2:
        return letter || macLetter || inChar == '_';
    case 3:
        return letter || digit || inChar == '_';
    case 4:
        return letter || inChar == '_';
    case 5:
        return digit;
    default:
        return false;
    }
}

// Builds a table in the layout _CharTest reads from one flag entry per unit; inFlags must hold
// 0x10000 entries. The caller owns the array and frees it with delete[]; null means memory ran
// out. Unit 0 is never looked at.
UniChar* VIntlMgr::_FillOneRangesArray(const UniChar* inFlags, uint8_t inMask)
{
    std::vector<UniChar> ranges;
    uint32_t sum = 0;
    for (uint32_t unit = 1; unit < 0x10000; ++unit) {
        if ((inFlags[unit] & inMask) == 0)
            continue;
        const uint32_t first = unit;
        while (unit + 1 < 0x10000 && (inFlags[unit + 1] & inMask) != 0)
            ++unit;
        ranges.push_back(static_cast<UniChar>(first));
        ranges.push_back(static_cast<UniChar>(unit));
        // The sum cannot overflow: the worst case, every odd unit alone, gives 32768 ranges whose
        // starts add up to 2 to the power 30.
        sum += first;
    }
    const size_t count = ranges.size() / 2;
    UniChar* table = new (std::nothrow) UniChar[ranges.size() + 2];
    if (table == nullptr)
        return nullptr;
    table[0] = static_cast<UniChar>(count);
    // The pivot is the mean of the range starts, with 0 for an empty table to avoid dividing by
    // zero. Flags on 5 to 7 and on 20 give the ranges (5, 7) and (20, 20) and the pivot 25 / 2 =
    // 12.
    table[1] = static_cast<UniChar>(count == 0 ? 0 : sum / count);
    std::memcpy(table + 2, ranges.data(), ranges.size() * sizeof(UniChar));
    return table;
}

void VIntlMgr::_FillRangesArrays()
{
    std::unique_ptr<uint8_t[]> map(new (std::nothrow) uint8_t[0x10000]());
    if (map == nullptr)
        return;
    const std::pair<const UniChar*, uint8_t> tables[] = {
        {sUniAlphaRanges, 8}, {sUniDigitRanges, 2}, {sUniSpaceRanges, 1}, {sUniPunctRanges, 4}};
    for (const auto& [table, flag] : tables) {
        const UniChar* range = table + 2;
        for (UniChar n = 0; n < table[0]; ++n, range += 2)
            for (uint32_t unit = range[0]; unit <= range[1]; ++unit)
                map[unit] |= flag;
    }
}

// Copies bytes between equal character sets and refuses different ones, leaving ioLength alone on
// failure. ioLength is the room on entry and the bytes copied on return: 10 bytes into a room of 6
// copy 6 and still answer true, so the caller must compare the counts to notice a cut.
bool VIntlMgr::DebugConvertString(const void* inSource, int32_t inSourceLength, CharSet inSourceCharSet,
                                  void* outDest, int32_t& ioLength, CharSet inDestCharSet)
{
    if (inSourceCharSet != inDestCharSet)
        return false;
    // Negative lengths count as 0, and then null pointers are accepted because nothing is copied.
    const int32_t count = std::max(0, std::min(inSourceLength, ioLength));
    if (count > 0 && (inSource == nullptr || outDest == nullptr))
        return false;
    if (count > 0)
        std::memmove(outDest, inSource, static_cast<size_t>(count));
    ioLength = count;
    return true;
}

} // namespace qurn
