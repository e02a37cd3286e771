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
// negative count, and a count whose year does not fit the year field, names
// no date that a time can hold: the time is cleared and null.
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
    if (year < INT16_MIN || year > INT16_MAX) {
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
    if (year < INT16_MIN || year > INT16_MAX) {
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
    if (year < INT16_MIN || year > INT16_MAX) {
        SetNullCleared(t);
        return;
    }
    t.fYear = static_cast<int16_t>(year);
    int32_t last = DaysInMonth(year, t.fMonth);
    if (last > 0 && t.fDay > last)
        t.fDay = static_cast<int8_t>(last);
}

// ---------------------------------------------------------------------------
// Text scanning in the manner of scanf's %d and literal characters, with the
// fractional seconds read digit by digit.

class Scanner {
public:
    explicit Scanner(const std::string& text) : fPos(text.c_str()), fEnd(text.c_str() + text.size()) {}
    Scanner(const char* begin, const char* end) : fPos(begin), fEnd(end) {}

    // %d with an optional width (0 means none): white space skipped, then an
    // optional sign and digits, the sign counting in the width.
    bool Int(int width, int32_t& out)
    {
        SkipSpace();
        const char* p = fPos;
        int used = 0;
        bool negative = false;
        if (p < fEnd && (*p == '+' || *p == '-') && (width == 0 || width > 1)) {
            negative = *p == '-';
            ++p;
            ++used;
        }
        int64_t value = 0;
        int digits = 0;
        while (p < fEnd && *p >= '0' && *p <= '9' && (width == 0 || used < width)) {
            if (value <= INT32_MAX)
                value = value * 10 + (*p - '0');
            ++p;
            ++used;
            ++digits;
        }
        if (digits == 0)
            return false;
        if (negative)
            value = -value;
        if (value > INT32_MAX || value < INT32_MIN)
            return false;
        out = static_cast<int32_t>(value);
        fPos = p;
        return true;
    }

    // A literal character of the format: must match exactly.
    bool Lit(char c)
    {
        if (fPos < fEnd && *fPos == c) {
            ++fPos;
            return true;
        }
        return false;
    }

    // Seconds with an optional fraction (the place of scanf's %f): white space,
    // optional sign, digits, optional '.' and digits, at least one digit in
    // all. The fraction is read exactly and cut to whole milliseconds.
    bool Seconds(int32_t& whole, int32_t& ms)
    {
        SkipSpace();
        const char* p = fPos;
        bool negative = false;
        if (p < fEnd && (*p == '+' || *p == '-')) {
            negative = *p == '-';
            ++p;
        }
        int64_t w = 0;
        int digits = 0;
        while (p < fEnd && *p >= '0' && *p <= '9') {
            if (w <= INT32_MAX)
                w = w * 10 + (*p - '0');
            ++p;
            ++digits;
        }
        int32_t fraction = 0;
        if (p < fEnd && *p == '.') {
            ++p;
            int fractionDigits = 0;
            while (p < fEnd && *p >= '0' && *p <= '9') {
                if (fractionDigits < 3)
                    fraction = fraction * 10 + (*p - '0');
                ++fractionDigits;
                ++digits;
                ++p;
            }
            for (int i = fractionDigits; i < 3; ++i)
                fraction *= 10;
        }
        if (digits == 0 || w > INT32_MAX)
            return false;
        whole = static_cast<int32_t>(negative ? -w : w);
        ms = negative ? -fraction : fraction;
        fPos = p;
        return true;
    }

    const char* Pos() const { return fPos; }

    // True at the end of the text or at a zone: "Z", "z", or a signed offset
    // "hh:mm" (read later), with nothing behind it.
    bool AtZoneOrEnd() const
    {
        const char* p = fPos;
        if (p == fEnd)
            return true;
        if (*p == 'Z' || *p == 'z')
            return p + 1 == fEnd;
        if (*p != '+' && *p != '-')
            return false;
        const char* q = p + 1;
        return fEnd - q == 5 && IsDigitChar(q[0]) && IsDigitChar(q[1]) && q[2] == ':' && IsDigitChar(q[3]) &&
               IsDigitChar(q[4]);
    }

private:
    static bool IsDigitChar(char c) { return c >= '0' && c <= '9'; }

    void SkipSpace()
    {
        while (fPos < fEnd && (*fPos == ' ' || (*fPos >= '\t' && *fPos <= '\r')))
            ++fPos;
    }

    const char* fPos;
    const char* fEnd;
};

// ---------------------------------------------------------------------------
// RFC 3339.

// Option bits of the writer.
constexpr uint32_t kRfc3339UTC = 1;
constexpr uint32_t kRfc3339LocalWithoutOffset = 2;
constexpr uint32_t kRfc3339TimeOnly = 4;
constexpr uint32_t kRfc3339DateOnly = 8;
constexpr uint32_t kRfc3339ZeroDate = 16;

inline std::string FormatRfc3339(const TimeData& t, uint32_t options, FieldConverter utcToLocal)
{
    if (t.fNull)
        return "0000-00-00T00:00:00Z";
    int16_t f[7];
    GetUTCFields(t, f);
    const bool utc = (options & kRfc3339UTC) != 0;
    const bool withOffset = !utc && (options & kRfc3339LocalWithoutOffset) == 0;
    int64_t offsetSeconds = 0;
    if (!utc) {
        int16_t local[7];
        std::memcpy(local, f, sizeof(local));
        if (utcToLocal != nullptr)
            utcToLocal(local);
        offsetSeconds = (CountOfFields(local) - GetCount(t)) / 1000;
        std::memcpy(f, local, sizeof(local));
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
            int64_t a = offsetSeconds < 0 ? -offsetSeconds : offsetSeconds;
            std::snprintf(zone, sizeof(zone), "%c%02d:%02d", offsetSeconds < 0 ? '-' : '+',
                          static_cast<int>(a / 3600), static_cast<int>((a % 3600) / 60));
        }
    }
    char buffer[256];
    if ((options & kRfc3339TimeOnly) != 0)
        std::snprintf(buffer, sizeof(buffer), "%02d:%02d:%02d%s", f[3], f[4], f[5], zone);
    else if ((options & kRfc3339DateOnly) != 0)
        std::snprintf(buffer, sizeof(buffer), "%04d-%02d-%02d%s", f[0], f[1], f[2], zone);
    else
        std::snprintf(buffer, sizeof(buffer), "%04d-%02d-%02dT%02d:%02d:%02d%s", f[0], f[1], f[2], f[3], f[4], f[5],
                      zone);
    return buffer;
}

// Reads an RFC 3339 date, time or date and time (a year of four digits, or
// five as the writer gives the years from 10000 on), or a number of seconds;
// only a zone may follow. Returns false for an empty text, a text that
// matches no form (a year before 0 among them) and an unreadable offset;
// the time is then null.
inline bool ParseRfc3339(const std::string& text, TimeData& t, FieldConverter localToUTC)
{
    if (text.empty()) {
        SetNullCleared(t);
        return false;
    }
    enum Form { kDateTime, kTime, kDate, kSeconds } form;
    // A date's year has four digits, or five: the writer gives the years from
    // 10000 on five.
    const int yearDigits = text.find_first_not_of("0123456789") == 5 && text[5] == '-' ? 5 : 4;
    const size_t dateEnd = yearDigits + 6; // where the 'T' after a date stands
    // RFC 3339 (section 5.6) lets "t" and a space stand for the "T" between
    // date and time, and "z" for "Z".
    const size_t firstT = text.find_first_of("Tt");
    const size_t firstColon = text.find(':');
    const size_t firstDash = text.find('-');
    const bool spaceSeparated = text.size() > dateEnd && text[dateEnd] == ' ' &&
                                firstDash == static_cast<size_t>(yearDigits) && firstColon != std::string::npos &&
                                firstColon > dateEnd;
    if (firstT == dateEnd || spaceSeparated)
        form = kDateTime;
    else if (firstColon != std::string::npos && firstColon >= 2 && firstColon <= 4)
        form = kTime;
    else if (firstDash == static_cast<size_t>(yearDigits))
        form = kDate;
    else
        form = kSeconds;

    int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, ms = 0;
    Scanner s(text);
    bool ok = false;
    switch (form) {
    // Nothing but a zone may follow a form: what is not read as part of it
    // must not be dropped silently, nor a date read as a number of seconds.
    case kDateTime:
        // A year with a '-' before it is one before year 0, which no time
        // holds: that text cannot be read.
        ok = text[0] != '-' && s.Int(yearDigits, year) && s.Lit('-') && s.Int(2, month) && s.Lit('-') && s.Int(2, day) &&
             (s.Lit('T') || s.Lit('t') || s.Lit(' ')) && s.Int(2, hour) && s.Lit(':') && s.Int(2, minute) &&
             s.Lit(':') && s.Seconds(second, ms) && s.AtZoneOrEnd();
        break;
    case kTime:
        ok = s.Int(0, hour) && s.Lit(':') && s.Int(2, minute);
        if (ok && s.Lit(':') && !s.Seconds(second, ms)) {
            second = 0;
            ms = 0;
        }
        ok = ok && s.AtZoneOrEnd();
        break;
    case kDate:
        ok = s.Int(yearDigits, year) && s.Lit('-') && s.Int(2, month) && s.Lit('-') && s.Int(2, day) &&
             s.AtZoneOrEnd();
        break;
    case kSeconds: {
        int32_t n = 0;
        ok = s.Int(0, n) && s.AtZoneOrEnd();
        if (ok) {
            hour = n / 3600;
            minute = (n % 3600) / 60;
            second = n % 60;
        }
        break;
    }
    }
    if (!ok) {
        SetNullCleared(t);
        return false;
    }

    // Zone.
    bool zulu = text.find_first_of("Zz") != std::string::npos;
    bool hasOffset = false;
    int64_t offsetMs = 0;
    if (!zulu) {
        size_t signPos = text.rfind('+');
        bool negative = false;
        if (signPos == std::string::npos) {
            size_t dash = text.rfind('-');
            bool dateForm = form == kDateTime || form == kDate;
            if (dash != std::string::npos && (!dateForm || dash >= dateEnd)) {
                signPos = dash;
                negative = true;
            }
        }
        if (signPos != std::string::npos) {
            Scanner o(text.c_str() + signPos + 1, text.c_str() + text.size());
            int32_t oh = 0, om = 0;
            if (!(o.Int(2, oh) && o.Lit(':') && o.Int(2, om))) {
                SetNullCleared(t);
                return false;
            }
            hasOffset = true;
            offsetMs = (static_cast<int64_t>(oh) * kMsPerHour + static_cast<int64_t>(om) * kMsPerMinute) *
                       (negative ? -1 : 1);
        }
    }

    if (year == 0 && month == 0 && day == 0) {
        int64_t timeOfDay = static_cast<int64_t>(hour) * kMsPerHour + static_cast<int64_t>(minute) * kMsPerMinute +
                            static_cast<int64_t>(second) * kMsPerSecond + ms;
        if (timeOfDay == 0 || timeOfDay > INT32_MAX || timeOfDay < INT32_MIN) {
            SetNullCleared(t);
            return true;
        }
        t = TimeData{};
        t.fMilliseconds = static_cast<int32_t>(timeOfDay);
        return true;
    }

    if (form == kDate) {
        if (zulu) {
            SetUTC(t, year, month, day, 0, 0, 0, 0);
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
    if (zulu || hasOffset) {
        if (!SetUTC(t, year, month, day, hour, minute, second, 0))
            return true;
        SetCount(t, GetCount(t) + ms - offsetMs);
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

inline bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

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
        Scanner s(tokens[k + 1]);
        int32_t v = 0;
        if (s.Int(0, v))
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
