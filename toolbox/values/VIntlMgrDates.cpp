// The date, time and duration texts of VIntlMgr: they take the values of this
// folder, so they live here, above the core that holds the rest of the manager.
#include "VIntlMgr.h"

#include <unicode/udat.h>

#include <string>

#include "CivilDays.h"
#include "VDuration.h"
#include "VTime.h"

namespace qurn {

namespace {

// Milliseconds since 1970 UTC, as ICU counts them.
double ToUDate(const VTime& inTime)
{
    int16_t year, month, day, hour, minute, second, millisecond;
    inTime.GetUTCTime(year, month, day, hour, minute, second, millisecond);
    const int64_t days = DaysFromCivil(year, month, day);
    return static_cast<double>(days * 86400000 +
                               ((static_cast<int64_t>(hour) * 60 + minute) * 60 + second) * 1000 + millisecond);
}

int32_t TimeStyle(EOSFormats inFormat)
{
    switch (inFormat) {
    case eOS_SHORT_FORMAT:
        return UDAT_SHORT;
    case eOS_MEDIUM_FORMAT:
        return UDAT_MEDIUM;
    case eOS_LONG_FORMAT:
        return UDAT_LONG;
    default:
        return UDAT_NONE;
    }
}

void AppendNumber(std::u16string& ioText, int64_t inValue, int32_t inWidth)
{
    std::string digits = std::to_string(inValue < 0 ? -inValue : inValue);
    if (static_cast<int32_t>(digits.size()) < inWidth)
        digits.insert(0, static_cast<size_t>(inWidth) - digits.size(), '0');
    if (inValue < 0)
        ioText.push_back(u'-');
    for (char c : digits)
        ioText.push_back(static_cast<char16_t>(c));
}

void AppendText(std::u16string& ioText, const VString& inText, int32_t inMaxUnits = -1)
{
    int32_t count = inText.GetLength();
    if (inMaxUnits >= 0 && count > inMaxUnits)
        count = inMaxUnits;
    ioText.append(reinterpret_cast<const char16_t*>(inText.GetCPointer()), static_cast<size_t>(count));
}

void AppendASCII(std::u16string& ioText, const char* inText)
{
    for (; *inText != 0; ++inText)
        ioText.push_back(static_cast<char16_t>(*inText));
}

int32_t MaxRun(char16_t inLetter)
{
    switch (inLetter) {
    case u'y':
    case u'Y':
    case u'g':
        return 999;
    case u'M':
    case u'L':
    case u'G':
        return 5;
    case u'E':
        return 6;
    case u'D':
        return 3;
    case u'd':
    case u'H':
    case u'k':
    case u'K':
    case u'h':
    case u'm':
    case u's':
        return 2;
    default:
        return 0x7FFFFFFF;
    }
}

} // namespace

void VIntlMgr::FormatDate(const VTime& inTime, VString& outText, EOSFormats inFormat, bool inUTC) const
{
    int32_t style = 0;
    switch (inFormat) {
    case eOS_SHORT_FORMAT:
        style = UDAT_SHORT;
        break;
    case eOS_MEDIUM_FORMAT:
        style = UDAT_MEDIUM;
        break;
    case eOS_LONG_FORMAT:
        style = UDAT_FULL;
        break;
    default:
        return;
    }
    _FormatUDate(ToUDate(inTime), style, UDAT_NONE, inUTC, false, outText);
}

void VIntlMgr::FormatTime(const VTime& inTime, VString& outText, EOSFormats inFormat, bool inUTC) const
{
    _FormatUDate(ToUDate(inTime), UDAT_NONE, TimeStyle(inFormat), inUTC, false, outText);
}

void VIntlMgr::FormatDuration(const VDuration& inDuration, VString& outText, EOSFormats inFormat) const
{
    // Days, hours, minutes and seconds as a time of day in GMT, so that no
    // zone's offset moves the text.
    const int64_t seconds = inDuration.ConvertToMilliseconds() / 1000;
    _FormatUDate(static_cast<double>(seconds) * 1000.0, UDAT_NONE, TimeStyle(inFormat), true, true, outText);
}

void VIntlMgr::FormatDateTimeWithTemplate(const VTime& inTime, const VString& inTemplate, bool inUTC,
                                          VString& outText) const
{
    _FormatUDateWithSkeleton(ToUDate(inTime), inTemplate, inUTC, outText);
}

void VIntlMgr::FormatDateTimeWithPattern(const VTime& inTime, const VString& inPattern, bool inUTC,
                                         const VString* inMonthName, VString& outText) const
{
    int16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
    if (inUTC)
        inTime.GetUTCTime(year, month, day, hour, minute, second, millisecond);
    else
        inTime.GetLocalTime(year, month, day, hour, minute, second, millisecond);
    std::u16string text;
    const UniChar* units = inPattern.GetCPointer();
    const int32_t length = inPattern.GetLength();
    int32_t i = 0;
    while (i < length) {
        const char16_t letter = units[i];
        if (!((letter >= u'A' && letter <= u'Z') || (letter >= u'a' && letter <= u'z'))) {
            text.push_back(letter);
            ++i;
            continue;
        }
        const int32_t max = MaxRun(letter);
        int32_t count = 0;
        while (i < length && units[i] == letter && count < max) {
            ++count;
            ++i;
        }
        VString name;
        auto monthName = [&](bool inAbbreviated) {
            if (inMonthName != nullptr)
                return *inMonthName;
            VString result;
            GetMonthName(month, inAbbreviated, result);
            return result;
        };
        switch (letter) {
        case u'y':
        case u'Y':
            AppendNumber(text, year, count == 1 ? 1 : count);
            break;
        case u'M':
        case u'L':
            if (count <= 2)
                AppendNumber(text, month, count);
            else if (month >= 1 && month <= 12)
                AppendText(text, monthName(count == 3), count == 5 ? 1 : -1);
            break;
        case u'd':
            AppendNumber(text, day, count);
            break;
        case u'D':
            AppendNumber(text, VTime::ComputeYearDay(year, month, day), count);
            break;
        case u'E':
            GetWeekDayName(VTime::ComputeWeekDay(year, month, day), count <= 3, name);
            AppendText(text, name, count == 5 ? 1 : (count == 6 ? 2 : -1));
            break;
        case u'g':
            AppendNumber(text, VTime::ComputeJulianDay(year, month, day), count);
            break;
        case u'G':
            AppendASCII(text, count <= 3 ? "AD" : (count == 4 ? "Anno Domini" : "A"));
            break;
        case u'H':
            AppendNumber(text, hour, count);
            break;
        case u'k':
            AppendNumber(text, hour == 0 ? 24 : hour, count);
            break;
        case u'K':
            AppendNumber(text, hour % 12, count);
            break;
        case u'h':
            AppendNumber(text, hour % 12 == 0 ? 12 : hour % 12, count);
            break;
        case u'm':
            AppendNumber(text, minute, count);
            break;
        case u's':
            AppendNumber(text, second, count);
            break;
        case u'a':
            AppendASCII(text, hour >= 12 ? "PM" : "AM");
            break;
        case u'A':
        case u'F':
        case u'Q':
        case u'S':
        case u'V':
        case u'W':
        case u'Z':
        case u'c':
        case u'e':
        case u'q':
        case u'u':
        case u'v':
        case u'w':
        case u'z':
            break;
        default:
            text.append(static_cast<size_t>(count), letter);
            break;
        }
    }
    outText.FromUniChars(reinterpret_cast<const uint16_t*>(text.data()), static_cast<int32_t>(text.size()));
}

} // namespace qurn
