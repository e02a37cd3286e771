// VTime_p.h - calendar arithmetic and text forms behind VTime.
//
// Private to the values library. Everything here works on a plain record of a
// UTC date and time of day, so that the rules can be checked without the
// value machinery. Texts are UTF-8 byte strings.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace qurn::time_p {

constexpr int64_t kMsPerSecond = 1000;
constexpr int64_t kMsPerMinute = 60000;
constexpr int64_t kMsPerHour = 3600000;
constexpr int64_t kMsPerDay = 86400000;

// Day number of 1 March of year 0 less one: the origin of the March-based count.
constexpr int64_t kDayNumberOrigin = 1721118;
// Same origin in the Julian calendar.
constexpr int64_t kJulianDayNumberOrigin = 1721116;

// Month lengths indexed by month from 1 (index 0 unused); February's 29 is
// accepted only in leap years.
constexpr int32_t kNbDaysPerMonth[13] = {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
// Days before each month in a year that starts on 1 March, indexed from 1.
constexpr int32_t kNbDayInMonthArray[13] = {0, 306, 337, 0, 31, 61, 92, 122, 153, 184, 214, 245, 275};

constexpr const char* kWeekDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A time as VTime keeps it: a UTC date (all zero for the zero date) and the
// milliseconds of the day, with the null flag.
struct TimeData {
    int16_t fYear = 0;
    int8_t fMonth = 0;
    int8_t fDay = 0;
    int32_t fMilliseconds = 0;
    bool fNull = false;
};

// Converts seven 16-bit fields (year, month, day, hour, minute, second,
// millisecond) in place between UTC and the process's time zone.
using FieldConverter = void (*)(int16_t* fields);

inline int64_t FloorDiv(int64_t a, int64_t b)
{
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

inline int64_t FloorMod(int64_t a, int64_t b) { return a - FloorDiv(a, b) * b; }

inline bool IsLeapYear(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Length of a month; 0 for a month outside 1 to 12.
inline int32_t DaysInMonth(int64_t year, int64_t month)
{
    if (month < 1 || month > 12)
        return 0;
    if (month == 2)
        return IsLeapYear(year) ? 29 : 28;
    return kNbDaysPerMonth[month];
}

inline bool IsZeroDate(int64_t year, int64_t month, int64_t day) { return year == 0 && month == 0 && day == 0; }

inline bool CheckDate(int64_t year, int64_t month, int64_t day)
{
    return year >= 0 && year <= INT16_MAX && month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month);
}

// Day number of a Gregorian date. The zero date is day 0. A month outside
// 1 to 12 (only met in raw data that no setter made) is carried into the
// year first, so the table is never read outside its bounds.
inline int64_t ComputeDayNumber(int64_t year, int64_t month, int64_t day)
{
    if (IsZeroDate(year, month, day))
        return 0;
    if (month < 1 || month > 12) {
        int64_t k = month - 1;
        year += FloorDiv(k, 12);
        month = FloorMod(k, 12) + 1;
    }
    int64_t y = month <= 2 ? year - 1 : year;
    return 365 * y + kNbDayInMonthArray[month] + day + FloorDiv(y, 4) - FloorDiv(y, 100) + FloorDiv(y, 400) +
           kDayNumberOrigin;
}

// Steps 3 and 4 shared by both calendars: month and day from the day of a
// March-based year.
inline void MonthDayFromMarchDay(int64_t& year, int64_t dd, int64_t& month, int64_t& day)
{
    month = FloorDiv(5 * dd + 456, 153);
    day = dd - FloorDiv(153 * month - 457, 5);
    if (month > 12) {
        year += 1;
        month -= 12;
    }
}

// Gregorian date of a day number; day 0 is the zero date.
inline void DateFromDayNumber(int64_t dayNumber, int64_t& year, int64_t& month, int64_t& day)
{
    if (dayNumber == 0) {
        year = month = day = 0;
        return;
    }
    int64_t z = dayNumber - kDayNumberOrigin;
    int64_t g = FloorDiv(100 * z - 25, 3652425);
    int64_t a = g - FloorDiv(g, 4);
    year = FloorDiv(100 * (a + z) - 25, 36525);
    int64_t dd = a + z - 365 * year - FloorDiv(year, 4);
    MonthDayFromMarchDay(year, dd, month, day);
}

inline void JulianDateFromDayNumber(int64_t dayNumber, int64_t& year, int64_t& month, int64_t& day)
{
    int64_t z = dayNumber - kJulianDayNumberOrigin;
    year = FloorDiv(100 * z - 25, 36525);
    int64_t dd = z - 365 * year - FloorDiv(year, 4);
    MonthDayFromMarchDay(year, dd, month, day);
}

inline bool CheckJulianDate(int64_t year, int64_t month, int64_t day)
{
    if (month < 1 || month > 12 || day < 1)
        return false;
    int32_t length = month == 2 ? (FloorMod(year, 4) == 0 ? 29 : 28) : kNbDaysPerMonth[month];
    return day <= length;
}

inline int64_t ComputeJulianCalendarDayNumber(int64_t year, int64_t month, int64_t day)
{
    int64_t y = month <= 2 ? year - 1 : year;
    return 365 * y + kNbDayInMonthArray[month] + day + FloorDiv(y, 4) + kJulianDayNumberOrigin;
}

inline int32_t WeekDayOfDayNumber(int64_t dayNumber) { return static_cast<int32_t>(FloorMod(dayNumber + 2, 7)); }

// Millisecond count of a time; -1 for a null time.
inline int64_t GetCount(const TimeData& t)
{
    if (t.fNull)
        return -1;
    return ComputeDayNumber(t.fYear, t.fMonth, t.fDay) * kMsPerDay + t.fMilliseconds;
}

inline void SetNullCleared(TimeData& t)
{
    t = TimeData{};
    t.fNull = true;
}

// Inverse of GetCount. -1 makes the time null and keeps its fields; any other
// negative count, and a count whose year is below 0 (day numbers 1 to that
// of 31 December of the year -1: the years -4713 to -1) or beyond 32767,
// names no date that a time can hold: the time is cleared and null.
inline void SetCount(TimeData& t, int64_t count)
{
    if (count == -1) {
        t.fNull = true;
        return;
    }
    if (count < 0) {
        SetNullCleared(t);
        return;
    }
    int64_t year, month, day;
    DateFromDayNumber(count / kMsPerDay, year, month, day);
    if (year < 0 || year > INT16_MAX) {
        SetNullCleared(t);
        return;
    }
    t.fYear = static_cast<int16_t>(year);
    t.fMonth = static_cast<int8_t>(month);
    t.fDay = static_cast<int8_t>(day);
    t.fMilliseconds = static_cast<int32_t>(count % kMsPerDay);
    t.fNull = false;
}

// Adds without signed overflow; a sum outside 64 bits saturates, which lands
// on a count that SetCount refuses or on the far future.
inline int64_t AddCounts(int64_t a, int64_t b)
{
    int64_t r;
    if (__builtin_add_overflow(a, b, &r))
        return b > 0 ? INT64_MAX : INT64_MIN;
    return r;
}

inline int64_t MulCount(int64_t a, int64_t b)
{
    int64_t r;
    if (__builtin_mul_overflow(a, b, &r))
        return ((a < 0) != (b < 0)) ? INT64_MIN : INT64_MAX;
    return r;
}

// The checks and effect of FromUTCTime. Returns false when the time became null.
inline bool SetUTC(TimeData& t, int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute,
                   int64_t second, int64_t millisecond)
{
    if (IsZeroDate(year, month, day)) {
        t.fYear = 0;
        t.fMonth = 0;
        t.fDay = 0;
        t.fMilliseconds = static_cast<int32_t>(hour * kMsPerHour + minute * kMsPerMinute + second * kMsPerSecond +
                                               millisecond);
        t.fNull = false;
        return true;
    }
    if (!CheckDate(year, month, day) || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
        second > 59 || millisecond < 0 || millisecond > 999) {
        SetNullCleared(t);
        return false;
    }
    t.fYear = static_cast<int16_t>(year);
    t.fMonth = static_cast<int8_t>(month);
    t.fDay = static_cast<int8_t>(day);
    t.fMilliseconds = static_cast<int32_t>(hour * kMsPerHour + minute * kMsPerMinute + second * kMsPerSecond +
                                           millisecond);
    t.fNull = false;
    return true;
}

// The seven UTC fields of a time; all 0 for a null time.
inline void GetUTCFields(const TimeData& t, int16_t* f)
{
    if (t.fNull) {
        for (int i = 0; i < 7; ++i)
            f[i] = 0;
        return;
    }
    f[0] = t.fYear;
    f[1] = t.fMonth;
    f[2] = t.fDay;
    int32_t ms = t.fMilliseconds;
    f[3] = static_cast<int16_t>(ms / 3600000);
    f[4] = static_cast<int16_t>((ms / 60000) % 60);
    f[5] = static_cast<int16_t>((ms / 1000) % 60);
    f[6] = static_cast<int16_t>(ms % 1000);
}

inline bool SetFromFields(TimeData& t, const int16_t* f)
{
    return SetUTC(t, f[0], f[1], f[2], f[3], f[4], f[5], f[6]);
}

// Millisecond count of seven fields taken as they stand (no checks).
inline int64_t CountOfFields(const int16_t* f)
{
    return ComputeDayNumber(f[0], f[1], f[2]) * kMsPerDay + f[3] * kMsPerHour + f[4] * kMsPerMinute +
           f[5] * kMsPerSecond + f[6];
}

// Months added with the year carried; the day is kept when the new month has
// it and otherwise becomes the new month's last day. The zero date has no
// month to move and stays as it is.
inline void AddMonths(TimeData& t, int64_t n)
{
    if (IsZeroDate(t.fYear, t.fMonth, t.fDay))
        return;
    int64_t k = static_cast<int64_t>(t.fMonth) - 1 + n;
    int64_t year = t.fYear + FloorDiv(k, 12);
    int64_t month = FloorMod(k, 12) + 1;
    if (year < 0 || year > INT16_MAX) {
        SetNullCleared(t);
        return;
    }
    t.fYear = static_cast<int16_t>(year);
    t.fMonth = static_cast<int8_t>(month);
    int32_t last = DaysInMonth(year, month);
    if (t.fDay > last)
        t.fDay = static_cast<int8_t>(last);
}

inline void AddYears(TimeData& t, int64_t n)
{
    if (IsZeroDate(t.fYear, t.fMonth, t.fDay))
        return;
    int64_t year = t.fYear + n;
    if (year < 0 || year > INT16_MAX) {
        SetNullCleared(t);
        return;
    }
    t.fYear = static_cast<int16_t>(year);
    int32_t last = DaysInMonth(year, t.fMonth);
    if (last > 0 && t.fDay > last)
        t.fDay = static_cast<int8_t>(last);
}

// ---------------------------------------------------------------------------
// Reading fields of a fixed form: ASCII digits only, never a sign or a blank
// unless the form has one there.

inline bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// How many digits stand from inAt on.
inline size_t DigitRun(const std::string& text, size_t inAt)
{
    size_t end = inAt;
    while (end < text.size() && IsAsciiDigit(text[end]))
        ++end;
    return end - inAt;
}

// inCount digits at ioAt (at most 9), as a number.
inline bool Digits(const std::string& text, size_t& ioAt, size_t inCount, int32_t& out)
{
    if (DigitRun(text, ioAt) < inCount)
        return false;
    int32_t value = 0;
    for (size_t i = 0; i < inCount; ++i)
        value = value * 10 + (text[ioAt + i] - '0');
    ioAt += inCount;
    out = value;
    return true;
}

// inCount digits at ioAt whose number is at most inMax.
inline bool DigitsUpTo(const std::string& text, size_t& ioAt, size_t inCount, int32_t inMax, int32_t& out)
{
    return Digits(text, ioAt, inCount, out) && out <= inMax;
}

inline bool Take(const std::string& text, size_t& ioAt, char c)
{
    if (ioAt >= text.size() || text[ioAt] != c)
        return false;
    ++ioAt;
    return true;
}

// The number at the start of a text, in the manner of scanf's %d: blanks,
// an optional sign and digits; false when no digit comes or the number does
// not fit 32 bits.
inline bool LeadingInt(const std::string& text, int32_t& out)
{
    size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r')))
        ++at;
    const bool negative = at < text.size() && text[at] == '-';
    if (at < text.size() && (text[at] == '-' || text[at] == '+'))
        ++at;
    const size_t digits = DigitRun(text, at);
    int64_t value = 0;
    for (size_t i = 0; i < digits && value <= INT32_MAX; ++i)
        value = value * 10 + (text[at + i] - '0');
    if (digits == 0 || (negative ? -value < INT32_MIN : value > INT32_MAX))
        return false;
    out = static_cast<int32_t>(negative ? -value : value);
    return true;
}

// ---------------------------------------------------------------------------
// RFC 3339.

// Option bits of the writer.
constexpr uint32_t kRfc3339UTC = 1;
constexpr uint32_t kRfc3339LocalWithoutOffset = 2;
constexpr uint32_t kRfc3339TimeOnly = 4;
constexpr uint32_t kRfc3339DateOnly = 8;
constexpr uint32_t kRfc3339ZeroDate = 16;

// The offset written beside a local time, in minutes, and the fields written
// with it (ioFields: the local fields in, the fields to write out). The form
// holds whole minutes; a zone whose offset has seconds (the mean solar times
// of old: Amsterdam +00:19:32 until 1937, Monrovia -00:44:30 until 1972) is
// written as RFC 3339 writes it (section 5.8, Amsterdam in 1937): with the
// nearest whole-minute offset and the fields of that offset, so that the
// text names the time to the second. A time whose fields at that offset
// fall outside the years 0 to 32767 is written with its UTC fields and the
// offset 0, as one whose local year the fields cannot hold.
inline int64_t WrittenOffsetMinutes(const TimeData& t, int16_t* ioFields)
{
    const int64_t count = GetCount(t);
    const int64_t offsetSeconds = (CountOfFields(ioFields) - count) / kMsPerSecond;
    const int64_t minutes = (offsetSeconds + (offsetSeconds < 0 ? -30 : 30)) / 60;
    if (offsetSeconds % 60 != 0) {
        TimeData shifted;
        SetCount(shifted, count + minutes * kMsPerMinute);
        if (shifted.fNull) {
            GetUTCFields(t, ioFields);
            return 0;
        }
        GetUTCFields(shifted, ioFields);
    }
    if (ioFields[0] < 0) {
        GetUTCFields(t, ioFields);
        return 0;
    }
    return minutes;
}

inline std::string FormatRfc3339(const TimeData& t, uint32_t options, FieldConverter utcToLocal)
{
    if (t.fNull)
        return "0000-00-00T00:00:00Z";
    int16_t f[7];
    GetUTCFields(t, f);
    const bool utc = (options & kRfc3339UTC) != 0;
    const bool withOffset = !utc && (options & kRfc3339LocalWithoutOffset) == 0;
    int64_t offsetMinutes = 0;
    if (!utc) {
        if (utcToLocal != nullptr)
            utcToLocal(f);
        if (withOffset)
            offsetMinutes = WrittenOffsetMinutes(t, f);
    }
    if ((options & kRfc3339ZeroDate) != 0) {
        f[0] = 0;
        f[1] = 0;
        f[2] = 0;
    }
    char zone[16] = "Z";
    if (!utc) {
        zone[0] = 0;
        if (withOffset) {
            const int64_t a = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
            std::snprintf(zone, sizeof(zone), "%c%02d:%02d", offsetMinutes < 0 ? '-' : '+', static_cast<int>(a / 60),
                          static_cast<int>(a % 60));
        }
    }
    // A zero date's time of day below 0 (its fields all 0 or below) is
    // written with one '-' before the hours; hours past 99 take the digits
    // they need.
    char clock[32];
    if (f[3] < 0 || f[4] < 0 || f[5] < 0)
        std::snprintf(clock, sizeof(clock), "-%02d:%02d:%02d", -f[3], -f[4], -f[5]);
    else
        std::snprintf(clock, sizeof(clock), "%02d:%02d:%02d", f[3], f[4], f[5]);
    char buffer[256];
    if ((options & kRfc3339TimeOnly) != 0)
        std::snprintf(buffer, sizeof(buffer), "%s%s", clock, zone);
    else if ((options & kRfc3339DateOnly) != 0)
        std::snprintf(buffer, sizeof(buffer), "%04d-%02d-%02d%s", f[0], f[1], f[2], zone);
    else
        std::snprintf(buffer, sizeof(buffer), "%04d-%02d-%02dT%s%s", f[0], f[1], f[2], clock, zone);
    return buffer;
}

// The seconds of a time, "ss", and an optional fraction, "." and at least
// one digit, read exactly and cut to whole milliseconds; second 00 to 60 (a
// leap second).
inline bool ReadSeconds(const std::string& text, size_t& ioAt, int32_t& outSecond, int32_t& outMs)
{
    size_t at = ioAt;
    if (!DigitsUpTo(text, at, 2, 60, outSecond))
        return false;
    outMs = 0;
    if (Take(text, at, '.')) {
        const size_t digits = DigitRun(text, at);
        if (digits == 0)
            return false;
        for (size_t i = 0; i < 3; ++i)
            outMs = outMs * 10 + (i < digits ? text[at + i] - '0' : 0);
        at += digits;
    }
    ioAt = at;
    return true;
}

// What ends an RFC 3339 text: nothing, "Z" (or "z") for UTC, or an offset
// "+hh:mm" or "-hh:mm" (hours 00 to 23, minutes 00 to 59), then the end.
struct Rfc3339Zone {
    bool fUTC = false;
    bool fOffset = false;
    int64_t fOffsetMs = 0;
};

inline bool ReadZoneToEnd(const std::string& text, size_t inAt, Rfc3339Zone& outZone)
{
    outZone = Rfc3339Zone{};
    if (inAt == text.size())
        return true;
    if (text[inAt] == 'Z' || text[inAt] == 'z') {
        outZone.fUTC = true;
        return inAt + 1 == text.size();
    }
    if (text[inAt] != '+' && text[inAt] != '-')
        return false;
    const bool negative = text[inAt] == '-';
    size_t at = inAt + 1;
    int32_t hours = 0, minutes = 0;
    if (!DigitsUpTo(text, at, 2, 23, hours) || !Take(text, at, ':') || !DigitsUpTo(text, at, 2, 59, minutes) ||
        at != text.size())
        return false;
    outZone.fOffset = true;
    outZone.fOffsetMs = (hours * kMsPerHour + minutes * kMsPerMinute) * (negative ? -1 : 1);
    return true;
}

// The hours of a time of day that may pass a day or fall below 0 (a zero
// date's, or a time of day alone): two to four digits, after a '-' when the
// whole time of day is negative.
inline bool ReadLongHours(const std::string& text, size_t& ioAt, int32_t& outHours, bool& outNegative)
{
    size_t at = ioAt;
    outNegative = Take(text, at, '-');
    const size_t digits = DigitRun(text, at);
    if (digits < 2 || digits > 4 || !Digits(text, at, digits, outHours))
        return false;
    ioAt = at;
    return true;
}

// Reads an RFC 3339 date ("yyyy-mm-dd"), date and time
// ("yyyy-mm-ddThh:mm:ss", with a 't' or a space for the 'T'; the seconds
// with an optional fraction, "." and digits, cut to whole milliseconds),
// time of day ("hh:mm" or "hh:mm:ss"), or a number of seconds with an
// optional sign, each followed by nothing but an optional zone ("Z", "z",
// "+hh:mm" or "-hh:mm"). Every field has all its digits and no sign or
// blank, and stays in its range: month 01 to 12, day 01 to 31, hour 00 to
// 23, minute 00 to 59, second 00 to 60, an offset's hours 00 to 23 and
// minutes 00 to 59. Beyond RFC 3339, the forms the writer gives are read:
// a year of five digits (10000 to 32767), a zone after a date alone, and
// the zero date 0000-00-00, whose time of day, like a time of day alone, may
// pass 23 hours (hours of two to four digits) and may be negative (one '-'
// before the hours, "-05:02:03"). A zone is never dropped: a date alone is
// local midnight without one, and with one the midnight of UTC or of its
// offset ("2024-01-02+05:00" is 2024-01-01T19:00Z); a date and time without
// one is local time. A time of day alone, the zero date's and a number of
// seconds are on the zero date, whose clock no zone moves (the writer gives
// them with "Z" or "+00:00"): without a zone or with "Z" they are read as
// they stand, and an offset moves them back by itself ("10:00:00+05:00" is
// 05:00:00 on the zero date, "01:00:00+02:00" is -01:00:00). Returns false
// for an empty text and any other text, the time then null; true otherwise,
// even when the date read does not exist (a 31 April, a year no time holds,
// a leap second) and the time became null.
inline bool ParseRfc3339(const std::string& text, TimeData& t, FieldConverter localToUTC)
{
    enum Form { kDateTime, kTime, kDate, kSeconds } form;
    int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, ms = 0;
    size_t at = 0;
    bool ok = false;
    bool negative = false;
    const size_t lead = DigitRun(text, 0);
    const size_t clockAt = !text.empty() && text[0] == '-' ? 1 : 0; // a negative time of day alone
    const size_t clockLead = DigitRun(text, clockAt);
    if ((lead == 4 || lead == 5) && lead < text.size() && text[lead] == '-') {
        ok = Digits(text, at, lead, year) && Take(text, at, '-') && Digits(text, at, 2, month) &&
             Take(text, at, '-') && Digits(text, at, 2, day);
        const bool zeroDate = IsZeroDate(year, month, day);
        ok = ok && (zeroDate || (month >= 1 && month <= 12 && day >= 1 && day <= 31));
        form = kDate;
        if (ok && at < text.size() && (text[at] == 'T' || text[at] == 't' || text[at] == ' ')) {
            ++at;
            form = kDateTime;
            ok = (zeroDate ? ReadLongHours(text, at, hour, negative) : DigitsUpTo(text, at, 2, 23, hour)) &&
                 Take(text, at, ':') && DigitsUpTo(text, at, 2, 59, minute) && Take(text, at, ':') &&
                 ReadSeconds(text, at, second, ms);
        }
    } else if (clockLead >= 2 && clockLead <= 4 && clockAt + clockLead < text.size() &&
               text[clockAt + clockLead] == ':') {
        form = kTime;
        ok = ReadLongHours(text, at, hour, negative) && Take(text, at, ':') && DigitsUpTo(text, at, 2, 59, minute) &&
             (!Take(text, at, ':') || ReadSeconds(text, at, second, ms));
    } else {
        form = kSeconds;
        const bool minus = Take(text, at, '-');
        if (!minus)
            Take(text, at, '+');
        const size_t digits = DigitRun(text, at);
        int64_t n = 0;
        for (size_t i = 0; i < digits && n <= INT32_MAX; ++i)
            n = n * 10 + (text[at + i] - '0');
        at += digits;
        n = minus ? -n : n;
        ok = digits > 0 && n >= INT32_MIN && n <= INT32_MAX;
        if (ok) {
            hour = static_cast<int32_t>(n / 3600);
            minute = static_cast<int32_t>((n % 3600) / 60);
            second = static_cast<int32_t>(n % 60);
        }
    }
    Rfc3339Zone zone;
    if (!ok || !ReadZoneToEnd(text, at, zone)) {
        SetNullCleared(t);
        return false;
    }

    if (year == 0 && month == 0 && day == 0) {
        int64_t timeOfDay = static_cast<int64_t>(hour) * kMsPerHour + static_cast<int64_t>(minute) * kMsPerMinute +
                            static_cast<int64_t>(second) * kMsPerSecond + ms;
        if (negative)
            timeOfDay = -timeOfDay;
        // The zero date's clock is UTC's (no zone moves it): an offset names
        // a clock that far ahead of it, and the time of day is moved back by
        // it, below 0 or past a day when it must.
        timeOfDay -= zone.fOffsetMs;
        if (timeOfDay == 0 || timeOfDay > INT32_MAX || timeOfDay < INT32_MIN) {
            SetNullCleared(t);
            return true;
        }
        t = TimeData{};
        t.fMilliseconds = static_cast<int32_t>(timeOfDay);
        return true;
    }

    if (form == kDate) {
        // A date with a zone is its midnight there: UTC's, or the offset's.
        if (zone.fUTC || zone.fOffset) {
            if (SetUTC(t, year, month, day, 0, 0, 0, 0))
                SetCount(t, GetCount(t) - zone.fOffsetMs);
            return true;
        }
        if (!CheckDate(year, month, day)) {
            SetNullCleared(t);
            return true;
        }
        int16_t f[7] = {static_cast<int16_t>(year), static_cast<int16_t>(month), static_cast<int16_t>(day), 0, 0, 0, 0};
        if (localToUTC != nullptr)
            localToUTC(f);
        SetFromFields(t, f);
        return true;
    }

    // Date and time.
    if (zone.fUTC || zone.fOffset) {
        if (!SetUTC(t, year, month, day, hour, minute, second, 0))
            return true;
        SetCount(t, GetCount(t) + ms - zone.fOffsetMs);
        return true;
    }
    if (!CheckDate(year, month, day) || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
        second > 59) {
        SetNullCleared(t);
        return true;
    }
    int16_t f[7] = {static_cast<int16_t>(year), static_cast<int16_t>(month), static_cast<int16_t>(day),
                    static_cast<int16_t>(hour), static_cast<int16_t>(minute), static_cast<int16_t>(second), 0};
    if (localToUTC != nullptr)
        localToUTC(f);
    if (SetFromFields(t, f))
        SetCount(t, GetCount(t) + ms);
    return true;
}

// ---------------------------------------------------------------------------
// RFC 822 (with the RFC 1123 four-digit year).

inline std::string FormatRfc822(const TimeData& t)
{
    int16_t f[7];
    GetUTCFields(t, f);
    std::string out;
    char buffer[64];
    if (!t.fNull) {
        out += kWeekDayNames[WeekDayOfDayNumber(ComputeDayNumber(t.fYear, t.fMonth, t.fDay))];
    }
    std::snprintf(buffer, sizeof(buffer), ", %02d ", f[2]);
    out += buffer;
    if (!t.fNull && f[1] >= 1 && f[1] <= 12)
        out += kMonthNames[f[1] - 1];
    std::snprintf(buffer, sizeof(buffer), " %04d %02d:%02d:%02d GMT", f[0], f[3], f[4], f[5]);
    out += buffer;
    return out;
}

// Letters as the scanner counts them: ASCII letters and every byte of a
// non-ASCII character.
inline bool IsLetterByte(char c)
{
    unsigned char u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u >= 0x80;
}

inline bool EqualNoCase(const std::string& a, const char* b)
{
    size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// Offset in minutes east of UTC of an RFC 822 zone name; false when the name
// is not one of the named zones. Military one-letter zones count as UTC, as
// RFC 1123 advises.
inline bool Rfc822ZoneOffset(const std::string& name, int32_t& minutes)
{
    struct Zone {
        const char* fName;
        int32_t fMinutes;
    };
    static const Zone kZones[] = {{"UT", 0},        {"UTC", 0},       {"GMT", 0},       {"Z", 0},
                                  {"EST", -5 * 60}, {"EDT", -4 * 60}, {"CST", -6 * 60}, {"CDT", -5 * 60},
                                  {"MST", -7 * 60}, {"MDT", -6 * 60}, {"PST", -8 * 60}, {"PDT", -7 * 60}};
    for (const Zone& z : kZones) {
        if (EqualNoCase(name, z.fName)) {
            minutes = z.fMinutes;
            return true;
        }
    }
    if (name.size() == 1 && IsLetterByte(name[0]) && static_cast<unsigned char>(name[0]) < 0x80) {
        minutes = 0;
        return true;
    }
    return false;
}

// Reads "[Day, ] DD Mon YY[YY] HH:MM[:SS] [zone]". A missing part counts as 0;
// a two-digit year is read as RFC 2822 says (below 50 in the 2000s, else in
// the 1900s); the zone ("GMT", a named zone or +hhmm/-hhmm) moves the time to UTC.
inline void ParseRfc822(const std::string& text, TimeData& t)
{
    const char* p = text.c_str();
    const char* end = p + text.size();
    auto nextDigits = [&](int32_t& value, int& count) -> bool {
        while (p < end && !IsAsciiDigit(*p))
            ++p;
        if (p == end)
            return false;
        int64_t v = 0;
        count = 0;
        while (p < end && IsAsciiDigit(*p)) {
            if (v <= INT32_MAX)
                v = v * 10 + (*p - '0');
            ++p;
            ++count;
        }
        value = v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v);
        return true;
    };
    int32_t day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
    int count = 0;
    nextDigits(day, count);
    // Month name: the next run of letters.
    while (p < end && !IsLetterByte(*p))
        ++p;
    const char* nameStart = p;
    while (p < end && IsLetterByte(*p))
        ++p;
    std::string name(nameStart, p);
    for (int i = 0; i < 12; ++i) {
        if (EqualNoCase(name, kMonthNames[i]))
            month = i + 1;
    }
    if (nextDigits(year, count) && count <= 2)
        year += year < 50 ? 2000 : 1900;
    nextDigits(hour, count);
    // Minutes right after the hour's ':', seconds only after another ':' so
    // that a numeric zone is never taken for them.
    if (p < end && *p == ':') {
        ++p;
        nextDigits(minute, count);
        if (p < end && *p == ':') {
            ++p;
            nextDigits(second, count);
        }
    }
    // Zone.
    int32_t offsetMinutes = 0;
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    if (p < end && (*p == '+' || *p == '-')) {
        bool negative = *p == '-';
        ++p;
        const char* digits = p;
        while (p < end && IsAsciiDigit(*p))
            ++p;
        if (p - digits == 4) {
            int32_t hh = (digits[0] - '0') * 10 + (digits[1] - '0');
            int32_t mm = (digits[2] - '0') * 10 + (digits[3] - '0');
            offsetMinutes = (hh * 60 + mm) * (negative ? -1 : 1);
        }
    } else if (p < end && IsLetterByte(*p)) {
        const char* zoneStart = p;
        while (p < end && IsLetterByte(*p))
            ++p;
        int32_t minutes = 0;
        if (Rfc822ZoneOffset(std::string(zoneStart, p), minutes))
            offsetMinutes = minutes;
    }
    if (!SetUTC(t, year, month, day, hour, minute, second, 0))
        return;
    if (offsetMinutes != 0)
        SetCount(t, GetCount(t) - static_cast<int64_t>(offsetMinutes) * kMsPerMinute);
}

// ---------------------------------------------------------------------------
// Text of numbers: "year month day hour minute second millisecond" separated
// by anything, or "day!month!year".

inline void ParseNumbers(const std::string& text, TimeData& t)
{
    int32_t numbers[7] = {0, 0, 0, 0, 0, 0, 0};
    int count = 0;
    bool bangForm = false;
    bool inNumber = false;
    int64_t current = 0;
    for (size_t i = 0; i <= text.size() && count < 7; ++i) {
        char c = i < text.size() ? text[i] : '\0';
        if (IsAsciiDigit(c)) {
            if (current <= INT32_MAX)
                current = current * 10 + (c - '0');
            inNumber = true;
            continue;
        }
        if (c == '!' && !bangForm && count > 0)
            break; // a '!' after whole numbers of the other form ends the reading
        if (c == '!')
            bangForm = true;
        if (inNumber) {
            numbers[count++] = current > INT32_MAX ? INT32_MAX : static_cast<int32_t>(current);
            current = 0;
            inNumber = false;
        }
    }
    if (bangForm)
        SetUTC(t, numbers[2], numbers[1], numbers[0], 0, 0, 0, 0);
    else
        SetUTC(t, numbers[0], numbers[1], numbers[2], numbers[3], numbers[4], numbers[5], numbers[6]);
}

// The compiler's __DATE__ ("Mmm dd yyyy") and __TIME__ ("hh:mm:ss"), local time.
inline void ParseCompilerDateTime(const char* date, const char* time, TimeData& t, FieldConverter localToUTC)
{
    std::string joined = std::string(date != nullptr ? date : "") + " " + (time != nullptr ? time : "");
    std::string tokens[6];
    int count = 0;
    size_t i = 0;
    while (i < joined.size() && count < 6) {
        while (i < joined.size() && (joined[i] == ' ' || joined[i] == ',' || joined[i] == ':'))
            ++i;
        size_t start = i;
        while (i < joined.size() && joined[i] != ' ' && joined[i] != ',' && joined[i] != ':')
            ++i;
        if (i > start)
            tokens[count++] = joined.substr(start, i - start);
    }
    static const char* const kLower[12] = {"jan", "feb", "mar", "apr", "may", "jun",
                                           "jul", "aug", "sep", "oct", "nov", "dec"};
    int32_t month = 0;
    for (int m = 0; m < 12; ++m) {
        if (tokens[0] == kLower[m] || tokens[0] == kMonthNames[m])
            month = m + 1;
    }
    int32_t numbers[5] = {0, 0, 0, 0, 0};
    for (int k = 0; k < 5; ++k) {
        int32_t v = 0;
        if (LeadingInt(tokens[k + 1], v))
            numbers[k] = v;
    }
    int64_t values[7] = {numbers[1], month, numbers[0], numbers[2], numbers[3], numbers[4], 0};
    for (int64_t v : values) {
        if (v < INT16_MIN || v > INT16_MAX) {
            SetNullCleared(t);
            return;
        }
    }
    int16_t f[7];
    for (int k = 0; k < 7; ++k)
        f[k] = static_cast<int16_t>(values[k]);
    if (!CheckDate(f[0], f[1], f[2])) {
        SetNullCleared(t);
        return;
    }
    if (localToUTC != nullptr)
        localToUTC(f);
    SetFromFields(t, f);
}

} // namespace qurn::time_p
