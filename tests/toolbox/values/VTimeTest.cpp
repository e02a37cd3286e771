// Tests of dates and times: calendar arithmetic against a proleptic Gregorian
// oracle, the RFC 3339 and RFC 822 forms, the text of numbers.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <vector>

#include "CivilDays.h"
#include "StTimeZone.h"
#include "ValueTestSupport_p.h"
#include "VDuration.h"
#include "VJSONValue.h"
#include "VTime.h"
#include "VTime_p.h"

namespace qurn {
namespace {

using namespace time_p;

// Fields moved by a number of milliseconds, into the years before 0 too (a
// local date there has no time of its own); the zero date stays, as the
// system's conversions leave it.
void ShiftFields(int16_t* f, int64_t inMs)
{
    if (IsZeroDate(f[0], f[1], f[2]) || f[1] < 1 || f[1] > 12 || f[2] < 1)
        return;
    const int64_t count = DaysFromCivil(f[0], f[1], f[2]) * kMsPerDay + f[3] * kMsPerHour + f[4] * kMsPerMinute +
                          f[5] * kMsPerSecond + inMs;
    const int64_t inDay = FloorMod(count, kMsPerDay);
    int32_t year = 0, month = 0, day = 0;
    CivilFromDays(FloorDiv(count, kMsPerDay), year, month, day);
    const int64_t fields[6] = {year, month, day, inDay / kMsPerHour, inDay / kMsPerMinute % 60,
                               inDay / kMsPerSecond % 60};
    for (int i = 0; i < 6; ++i)
        f[i] = static_cast<int16_t>(fields[i]);
}

// A time zone a fixed number of seconds east of UTC, without daylight
// saving, for the local forms.
template <int64_t kSeconds>
void UTCToZone(int16_t* f)
{
    ShiftFields(f, kSeconds * kMsPerSecond);
}

template <int64_t kSeconds>
void ZoneToUTC(int16_t* f)
{
    ShiftFields(f, -kSeconds * kMsPerSecond);
}

constexpr FieldConverter UTCToPlusTwo = UTCToZone<7200>;
constexpr FieldConverter PlusTwoToUTC = ZoneToUTC<7200>;

TimeData UTC(int y, int m, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    TimeData t;
    EXPECT_TRUE(SetUTC(t, y, m, d, h, mi, s, ms));
    return t;
}

std::string Rfc3339(const TimeData& t) { return FormatRfc3339(t, kRfc3339UTC, nullptr); }

std::string Rfc3339Ms(const TimeData& t)
{
    char buffer[16];
    std::snprintf(buffer, sizeof(buffer), ".%03d", t.fMilliseconds % 1000);
    return Rfc3339(t) + buffer;
}

TEST(VTimeCalendar, DayNumbersAndWeekDaysMatchProlepticGregorianOracle)
{
    using namespace std::chrono;
    constexpr int64_t kEpochDayNumber = 2440587;
    // Every day from year 0 to 2500, then the first of every month up to 9999.
    auto check = [&](int y, unsigned m, unsigned d) {
        year_month_day ymd{year{y}, month{m}, day{d}};
        sys_days sd{ymd};
        int64_t expected = sd.time_since_epoch().count() + kEpochDayNumber;
        int64_t j = ComputeDayNumber(y, m, d);
        ASSERT_EQ(j, expected) << y << "-" << m << "-" << d;
        ASSERT_EQ(WeekDayOfDayNumber(j), static_cast<int>(weekday{sd}.c_encoding())) << y << "-" << m << "-" << d;
        int64_t ry, rm, rd;
        DateFromDayNumber(j, ry, rm, rd);
        ASSERT_EQ(ry, y);
        ASSERT_EQ(rm, static_cast<int64_t>(m));
        ASSERT_EQ(rd, static_cast<int64_t>(d));
    };
    for (sys_days sd = sys_days{year{0} / 1 / 1}; sd <= sys_days{year{2500} / 12 / 31}; sd += days{1}) {
        year_month_day ymd{sd};
        check(static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
        if (HasFatalFailure())
            return;
    }
    for (int y = 2501; y <= 9999; ++y) {
        for (unsigned m = 1; m <= 12; ++m) {
            check(y, m, 1);
            check(y, m, static_cast<unsigned>(DaysInMonth(y, m)));
            if (HasFatalFailure())
                return;
        }
    }
}

TEST(VTimeCalendar, KnownDayNumbersLeapYearsAndChecks)
{
    EXPECT_EQ(ComputeDayNumber(1970, 1, 1), 2440587);
    EXPECT_EQ(WeekDayOfDayNumber(ComputeDayNumber(1970, 1, 1)), 4);
    EXPECT_EQ(GetCount(UTC(1970, 1, 1)), 2440587LL * 86400000LL);
    EXPECT_TRUE(IsLeapYear(2000));
    EXPECT_FALSE(IsLeapYear(1900));
    EXPECT_TRUE(IsLeapYear(2024));
    EXPECT_FALSE(IsLeapYear(2023));

    TimeData t;
    EXPECT_FALSE(SetUTC(t, 2023, 2, 29, 0, 0, 0, 0));
    EXPECT_TRUE(t.fNull);
    EXPECT_TRUE(SetUTC(t, 2024, 2, 29, 0, 0, 0, 0));
    EXPECT_FALSE(t.fNull);
    EXPECT_TRUE(SetUTC(t, 0, 0, 0, 25, 0, 0, 0));
    EXPECT_EQ(t.fMilliseconds, 25 * 3600000);
    EXPECT_FALSE(t.fNull);
    struct Bad {
        int y, m, d, h, mi, s, ms;
    };
    for (Bad b : {Bad{-1, 1, 1, 0, 0, 0, 0}, Bad{2024, 13, 1, 0, 0, 0, 0}, Bad{2024, 4, 31, 0, 0, 0, 0},
                  Bad{2024, 1, 0, 0, 0, 0, 0}, Bad{2024, 1, 1, 24, 0, 0, 0}, Bad{2024, 1, 1, 0, 60, 0, 0},
                  Bad{2024, 1, 1, 0, 0, 60, 0}, Bad{2024, 1, 1, 0, 0, 0, 1000}}) {
        TimeData x = UTC(2000, 1, 1);
        EXPECT_FALSE(SetUTC(x, b.y, b.m, b.d, b.h, b.mi, b.s, b.ms));
        EXPECT_TRUE(x.fNull);
        EXPECT_EQ(x.fYear, 0);
    }
}

TEST(VTimeCalendar, ZeroDateArithmeticStaysInBounds)
{
    // The zero date is day 0: its count is its time of day, and the count
    // comes back to the zero date.
    TimeData t;
    SetUTC(t, 0, 0, 0, 10, 20, 0, 0);
    EXPECT_EQ(GetCount(t), 10 * kMsPerHour + 20 * kMsPerMinute);
    SetCount(t, GetCount(t) + kMsPerHour);
    EXPECT_EQ(t.fYear, 0);
    EXPECT_EQ(t.fMonth, 0);
    EXPECT_EQ(t.fMilliseconds, 11 * kMsPerHour + 20 * kMsPerMinute);
    // A month outside 1 to 12 in raw data is carried into the year.
    EXPECT_EQ(ComputeDayNumber(2023, 13, 1), ComputeDayNumber(2024, 1, 1));
    EXPECT_EQ(ComputeDayNumber(2024, 0, 1), ComputeDayNumber(2023, 12, 1));
    EXPECT_EQ(ComputeDayNumber(2024, -127, 1), ComputeDayNumber(2013, 5, 1));
}

TEST(VTimeCalendar, CountsNullAndOutOfRange)
{
    TimeData t = UTC(2024, 3, 5, 1, 2, 3, 4);
    SetCount(t, -1);
    EXPECT_TRUE(t.fNull);
    EXPECT_EQ(t.fYear, 2024); // -1 keeps the fields
    // A null time counts as -1: one day later is day 0 plus a day less 1 ms.
    SetCount(t, GetCount(t) + kMsPerDay);
    EXPECT_FALSE(t.fNull);
    EXPECT_EQ(t.fYear, 0);
    EXPECT_EQ(t.fMilliseconds, kMsPerDay - 1);
    // Other negative counts and years beyond the field name no date.
    SetCount(t, -5);
    EXPECT_TRUE(t.fNull);
    TimeData far = UTC(2024, 1, 1);
    SetCount(far, INT64_MAX);
    EXPECT_TRUE(far.fNull);
    // Nor do the days before the year 0 (the years -4713 to -1), which no
    // setter takes and no text reads; the first day of the year 0 is a date.
    const int64_t yearZero = ComputeDayNumber(0, 1, 1) * kMsPerDay;
    for (const int64_t count : {kMsPerDay, kMsPerDay + 1, yearZero / 2, yearZero - kMsPerDay, yearZero - 1}) {
        TimeData before = UTC(2024, 1, 1);
        SetCount(before, count);
        EXPECT_TRUE(before.fNull) << count;
        EXPECT_EQ(before.fYear, 0) << count;
    }
    TimeData first = UTC(2024, 1, 1);
    SetCount(first, yearZero);
    EXPECT_FALSE(first.fNull);
    EXPECT_EQ(Rfc3339(first), "0000-01-01T00:00:00Z");
}

TEST(VTimeCalendar, AddMonthsAndYearsClampToTheLastDay)
{
    struct Case {
        int y, m, d;
        int64_t n;
        int ey, em, ed;
    };
    for (Case c : {Case{2024, 1, 15, -1, 2023, 12, 15}, Case{2024, 1, 31, 1, 2024, 2, 29},
                   Case{2023, 1, 31, 1, 2023, 2, 28}, Case{2024, 3, 31, 1, 2024, 4, 30},
                   Case{2024, 12, 31, 14, 2026, 2, 28}, Case{2024, 5, 31, -27, 2022, 2, 28}}) {
        TimeData t = UTC(c.y, c.m, c.d, 5);
        AddMonths(t, c.n);
        EXPECT_EQ(t.fYear, c.ey);
        EXPECT_EQ(t.fMonth, c.em);
        EXPECT_EQ(t.fDay, c.ed);
        EXPECT_EQ(t.fMilliseconds, 5 * kMsPerHour);
    }
    TimeData leap = UTC(2024, 2, 29);
    AddYears(leap, 1);
    EXPECT_EQ(leap.fMonth, 2);
    EXPECT_EQ(leap.fDay, 28);
    TimeData zero;
    AddMonths(zero, 3);
    AddYears(zero, 3);
    EXPECT_EQ(zero.fYear, 0);
    EXPECT_EQ(zero.fMonth, 0);
    // A date moved below the year 0 is none.
    TimeData early = UTC(0, 3, 1);
    AddMonths(early, -2);
    EXPECT_FALSE(early.fNull);
    EXPECT_EQ(Rfc3339(early), "0000-01-01T00:00:00Z");
    AddMonths(early, -1);
    EXPECT_TRUE(early.fNull);
    TimeData year = UTC(2024, 5, 6);
    AddYears(year, -2024);
    EXPECT_EQ(Rfc3339(year), "0000-05-06T00:00:00Z");
    AddYears(year, -1);
    EXPECT_TRUE(year.fNull);
}

TEST(VTimeCalendar, JulianCalendar)
{
    // 1582-10-15 Gregorian is 1582-10-05 Julian.
    int64_t y, m, d;
    JulianDateFromDayNumber(ComputeDayNumber(1582, 10, 15), y, m, d);
    EXPECT_EQ(y, 1582);
    EXPECT_EQ(m, 10);
    EXPECT_EQ(d, 5);
    EXPECT_EQ(ComputeJulianCalendarDayNumber(1582, 10, 5), ComputeDayNumber(1582, 10, 15));
    EXPECT_TRUE(CheckJulianDate(1900, 2, 29)); // a Julian leap year
    EXPECT_FALSE(CheckJulianDate(1901, 2, 29));
}

TEST(VTimeRfc3339, Writing)
{
    TimeData t = UTC(2024, 3, 5, 1, 2, 3, 4);
    EXPECT_EQ(FormatRfc3339(t, kRfc3339UTC, nullptr), "2024-03-05T01:02:03Z");
    EXPECT_EQ(FormatRfc3339(t, kRfc3339UTC | kRfc3339DateOnly, nullptr), "2024-03-05Z");
    EXPECT_EQ(FormatRfc3339(t, kRfc3339UTC | kRfc3339TimeOnly, nullptr), "01:02:03Z");
    EXPECT_EQ(FormatRfc3339(t, kRfc3339UTC | kRfc3339ZeroDate, nullptr), "0000-00-00T01:02:03Z");
    EXPECT_EQ(FormatRfc3339(t, 0, UTCToPlusTwo), "2024-03-05T03:02:03+02:00");
    EXPECT_EQ(FormatRfc3339(t, kRfc3339LocalWithoutOffset, UTCToPlusTwo), "2024-03-05T03:02:03");
    EXPECT_EQ(FormatRfc3339(t, kRfc3339DateOnly, UTCToPlusTwo), "2024-03-05+02:00");
    TimeData null;
    null.fNull = true;
    for (uint32_t options : {0u, 1u, 4u, 8u, 16u})
        EXPECT_EQ(FormatRfc3339(null, options, UTCToPlusTwo), "0000-00-00T00:00:00Z");

    // The zero date's time of day: hours past 99 in the digits they need,
    // a negative one with one '-' before the hours; the zone leaves it be.
    struct ZeroDateCase {
        int64_t fMs;
        uint32_t fOptions;
        const char* fText;
    };
    const ZeroDateCase zeroDates[] = {
        {123 * kMsPerHour + 4 * kMsPerMinute + 5000, kRfc3339UTC, "0000-00-00T123:04:05Z"},
        {-(5 * kMsPerHour + 2 * kMsPerMinute + 3000), 0, "0000-00-00T-05:02:03+00:00"},
        {-(5 * kMsPerHour + 2 * kMsPerMinute + 3000), kRfc3339UTC | kRfc3339TimeOnly, "-05:02:03Z"},
        {-(12 * kMsPerHour + 34 * kMsPerMinute + 56000), kRfc3339LocalWithoutOffset, "0000-00-00T-12:34:56"},
        {INT32_MIN, kRfc3339UTC, "0000-00-00T-596:31:23Z"},
        {-5500, kRfc3339UTC, "0000-00-00T-00:00:05Z"},
        {-500, kRfc3339UTC, "0000-00-00T00:00:00Z"}, // no whole second, no sign
    };
    for (const ZeroDateCase& c : zeroDates) {
        TimeData zero;
        zero.fMilliseconds = static_cast<int32_t>(c.fMs);
        EXPECT_EQ(FormatRfc3339(zero, c.fOptions, UTCToPlusTwo), c.fText);
    }

    // An offset with seconds is written to the nearest minute, with the
    // fields of that offset (RFC 3339's own 1937 Amsterdam example); the
    // form without an offset keeps the wall clock. A local date before the
    // year 0 is no date the form holds: UTC with the offset 0.
    const TimeData amsterdam = UTC(1930, 5, 17, 11, 40, 28);
    EXPECT_EQ(FormatRfc3339(amsterdam, 0, UTCToZone<1172>), "1930-05-17T12:00:28+00:20");
    EXPECT_EQ(FormatRfc3339(amsterdam, kRfc3339TimeOnly, UTCToZone<1172>), "12:00:28+00:20");
    EXPECT_EQ(FormatRfc3339(amsterdam, kRfc3339LocalWithoutOffset, UTCToZone<1172>), "1930-05-17T12:00:00");
    EXPECT_EQ(FormatRfc3339(UTC(1950, 1, 1), 0, UTCToZone<-2670>), "1949-12-31T23:15:00-00:45");
    EXPECT_EQ(FormatRfc3339(UTC(1950, 1, 1), 0, UTCToZone<-2588>), "1949-12-31T23:17:00-00:43");
    EXPECT_EQ(FormatRfc3339(UTC(0, 1, 1, 1), 0, UTCToZone<-17762>), "0000-01-01T01:00:00+00:00");
    EXPECT_EQ(FormatRfc3339(UTC(0, 1, 1, 5), 0, UTCToZone<-17762>), "0000-01-01T00:04:00-04:56");
}

TEST(VTimeRfc3339, ReadingFormsAndFractions)
{
    struct Case {
        const char* text;
        bool result;
        bool isNull;
        const char* expected; // UTC with milliseconds, or the time of day of a zero date
    };
    const Case cases[] = {
        {"2024-03-05T01:02:03.25Z", true, false, "2024-03-05T01:02:03Z.250"},
        {"2024-03-05T01:02:03.07Z", true, false, "2024-03-05T01:02:03Z.070"},
        {"2024-03-05T01:02:03.004Z", true, false, "2024-03-05T01:02:03Z.004"},
        {"2024-03-05T01:02:03.9999Z", true, false, "2024-03-05T01:02:03Z.999"},
        {"2024-03-05T03:02:03+02:00", true, false, "2024-03-05T01:02:03Z.000"},
        {"2024-03-05T00:30:00.5+02:00", true, false, "2024-03-04T22:30:00Z.500"},
        {"2024-03-04T22:30:00-05:30", true, false, "2024-03-05T04:00:00Z.000"},
        // RFC 3339 section 5.8 examples.
        {"1985-04-12T23:20:50.52Z", true, false, "1985-04-12T23:20:50Z.520"},
        {"1996-12-19T16:39:57-08:00", true, false, "1996-12-20T00:39:57Z.000"},
        {"1937-01-01T12:00:27.87+00:20", true, false, "1937-01-01T11:40:27Z.870"},
        // Section 5.6 lets "t", a space and "z" stand in; a time is read or the text refused, never dropped.
        {"2024-02-29t09:42:17Z", true, false, "2024-02-29T09:42:17Z.000"},
        {"2024-02-29 09:42:17Z", true, false, "2024-02-29T09:42:17Z.000"},
        {"2024-02-29T09:42:17.5z", true, false, "2024-02-29T09:42:17Z.500"},
        {"2024-02-29 11:42:17+02:00", true, false, "2024-02-29T09:42:17Z.000"},
        {"2024-02-29 09:42Z", false, true, nullptr},
        {"2024-02-29x09:42:17Z", false, true, nullptr},
        {"2024-02-29+02:00", true, false, "2024-02-28T22:00:00Z.000"},
        {"2024-03-05T01:02Z", false, true, nullptr},
        {"2024-03-05T01:02:03+02", false, true, nullptr},
        {"", false, true, nullptr},
        {"0000-00-00T00:00:00Z", true, true, nullptr},
        {"2023-02-29T00:00:00Z", true, true, nullptr},
        // Years of five digits, as the writer gives those from 10000 on: a
        // date, never a number of seconds.
        {"10000-03-04T05:06:07Z", true, false, "10000-03-04T05:06:07Z.000"},
        {"32767-12-31T23:59:59.999Z", true, false, "32767-12-31T23:59:59Z.999"},
        {"10000-03-04T07:06:07.5+02:00", true, false, "10000-03-04T05:06:07Z.500"},
        {"10000-03-04 05:06:07-01:00", true, false, "10000-03-04T06:06:07Z.000"},
        {"10000-03-04Z", true, false, "10000-03-04T00:00:00Z.000"},
        {"40000-01-01T00:00:00Z", true, true, nullptr}, // a year no time holds
        // A year before 0, more than five digits, or text after a form: refused.
        {"-0001-01-01T00:00:00Z", false, true, nullptr},
        {"-001-01-01T00:00:00Z", false, true, nullptr},
        {"-4712-01-02T00:00:00Z", false, true, nullptr},
        {"-4712-01-02Z", false, true, nullptr},
        {"123456-01-01T00:00:00Z", false, true, nullptr},
        {"2024-03-05T01:02:03 GMT", false, true, nullptr},
        {"2024-03-05T01:02:03Zjunk", false, true, nullptr},
        {"10:20 junk", false, true, nullptr},
        {"3725abc", false, true, nullptr},
        // A count of seconds takes an offset of either sign, or none: on the
        // zero date, whose clock is UTC's, the offset moves it back.
        {"-5+05:00", true, false, "0000-00-00T-05:00:05Z.000"},
        {"-5-05:00", true, false, "0000-00-00T04:59:55Z.000"},
        {"-5", true, false, "0000-00-00T-00:00:05Z.000"},
        {"5+05:00", true, false, "0000-00-00T-04:59:55Z.000"},
        {"18000+05:00", true, true, nullptr},
        // A zone after a date alone or a time of day alone is read, never
        // dropped (the reader's own zone is two hours east).
        {"2024-01-02+05:00", true, false, "2024-01-01T19:00:00Z.000"},
        {"2024-01-02-05:30", true, false, "2024-01-02T05:30:00Z.000"},
        {"2024-01-02Z", true, false, "2024-01-02T00:00:00Z.000"},
        {"2024-01-02+00:00", true, false, "2024-01-02T00:00:00Z.000"},
        {"2024-01-02", true, false, "2024-01-01T22:00:00Z.000"},
        {"0001-01-01+05:00", true, false, "0000-12-31T19:00:00Z.000"},
        {"2023-02-29+05:00", true, true, nullptr},
        {"10:00:00+05:00", true, false, "0000-00-00T05:00:00Z.000"},
        {"10:00+05:00", true, false, "0000-00-00T05:00:00Z.000"},
        {"10:00:00-05:00", true, false, "0000-00-00T15:00:00Z.000"},
        {"10:00:00Z", true, false, "0000-00-00T10:00:00Z.000"},
        {"10:00:00+00:00", true, false, "0000-00-00T10:00:00Z.000"},
        {"01:00:00+02:00", true, false, "0000-00-00T-01:00:00Z.000"},
        {"05:00:00+05:00", true, true, nullptr},
        {"0000-00-00T10:00:00+05:00", true, false, "0000-00-00T05:00:00Z.000"},
        {"-05:02:03-01:00", true, false, "0000-00-00T-04:02:03Z.000"},
        {"596:31:23.647+00:00", true, false, "0000-00-00T596:31:23Z.647"},
        {"596:31:23.647-00:01", true, true, nullptr}, // past what a time of day holds
        // Every field has all its digits, no sign and no blank, and keeps to
        // its range; a fraction has a digit; an offset is hours and minutes
        // of less than a day. Nothing of these is read as some other time.
        {"2024-03-05T1:2:3Z", false, true, nullptr},
        {"2024-3-05T01:02:03Z", false, true, nullptr},
        {"2024-03-05T01:02:3Z", false, true, nullptr},
        {"2024-03-05T01:02:003Z", false, true, nullptr},
        {"2024-03-05T01:02:03.Z", false, true, nullptr},
        {"2024-03-05T01:02:-0.5Z", false, true, nullptr},
        {"2024-03-05T 1:02:03Z", false, true, nullptr},
        {"01:02:-0.5Z", false, true, nullptr},
        {"01:02:+3Z", false, true, nullptr},
        {"01:02: 3Z", false, true, nullptr},
        {"01:02:Z", false, true, nullptr},
        {"01:02:", false, true, nullptr},
        {"01:2", false, true, nullptr},
        {" 10:20", false, true, nullptr},
        {"10:75", false, true, nullptr},
        {"- 5", false, true, nullptr},
        {"2024-03-05T01:02:03+25:00", false, true, nullptr},
        {"2024-03-05T01:02:03+01:60", false, true, nullptr},
        {"2024-03-05T01:02:03+1:00", false, true, nullptr},
        {"2024-03-05T01:02:03-01:-5", false, true, nullptr},
        {"2024-13-05T00:00:00Z", false, true, nullptr},
        {"2024-03-32T00:00:00Z", false, true, nullptr},
        {"2024-00-05Z", false, true, nullptr},
        {"2024-03-00", false, true, nullptr},
        {"0000-00-05Z", false, true, nullptr},
        {"2024-03-05T24:00:00Z", false, true, nullptr},
        {"2024-03-05T01:60:00Z", false, true, nullptr},
        {"2024-03-05T01:02:61Z", false, true, nullptr},
        // What the grammar has is read: a fraction of any length, an offset
        // up to 23:59; a leap second and a 31 April name no time a value
        // holds (null); the zero date's time of day may pass a day, as the
        // writer gives it.
        {"2024-03-05T01:02:03.123456789+23:59", true, false, "2024-03-04T01:03:03Z.123"},
        {"2016-12-31T23:59:60Z", true, true, nullptr},
        {"2024-04-31T00:00:00Z", true, true, nullptr},
        {"0000-00-00T25:00:00Z", true, false, "0000-00-00T25:00:00Z.000"},
        {"100:00:00Z", true, false, "0000-00-00T100:00:00Z.000"},
        // The zero date's time of day as the writer gives it, past 99 hours
        // or below 0: hours of two to four digits, one '-' before them.
        {"0000-00-00T123:04:05+00:00", true, false, "0000-00-00T123:04:05Z.000"},
        {"0000-00-00T-05:02:03+00:00", true, false, "0000-00-00T-05:02:03Z.000"},
        {"0000-00-00T-05:02:03.25", true, false, "0000-00-00T-05:02:03Z.-250"},
        {"0000-00-00T-596:31:23Z", true, false, "0000-00-00T-596:31:23Z.000"},
        {"-05:02:03Z", true, false, "0000-00-00T-05:02:03Z.000"},
        {"-123:56", true, false, "0000-00-00T-123:56:00Z.000"},
        {"-00:00:00", true, true, nullptr},
        {"0000-00-00T9999:00:00Z", true, true, nullptr}, // more than a time of day holds
        {"0000-00-00T-5:-2:-3+00:00", false, true, nullptr},
        {"0000-00-00T05:-02:03Z", false, true, nullptr},
        {"0000-00-00T--05:02:03Z", false, true, nullptr},
        {"0000-00-00T+05:02:03Z", false, true, nullptr},
        {"0000-00-00T12345:00:00Z", false, true, nullptr},
        {"0000-00-00T-5:02:03Z", false, true, nullptr},
        {"2024-03-05T-01:02:03Z", false, true, nullptr}, // a sign on the zero date alone
        {"2024-03-05T123:02:03Z", false, true, nullptr},
        {"-5:02:03", false, true, nullptr},
    };
    for (const Case& c : cases) {
        TimeData t = UTC(2000, 1, 1);
        EXPECT_EQ(ParseRfc3339(c.text, t, PlusTwoToUTC), c.result) << c.text;
        EXPECT_EQ(t.fNull, c.isNull) << c.text;
        if (c.expected != nullptr && !t.fNull) {
            EXPECT_EQ(Rfc3339Ms(t), c.expected) << c.text;
        }
    }
}

TEST(VTimeRfc3339, ReadingTimesSecondsDatesAndLocal)
{
    TimeData t;
    EXPECT_TRUE(ParseRfc3339("10:20", t, nullptr));
    EXPECT_EQ(t.fYear, 0);
    EXPECT_EQ(t.fMilliseconds, 10 * kMsPerHour + 20 * kMsPerMinute);
    EXPECT_TRUE(ParseRfc3339("3725", t, nullptr));
    EXPECT_EQ(t.fMilliseconds, (3600 + 120 + 5) * 1000);
    EXPECT_TRUE(ParseRfc3339("10:20:30.125", t, nullptr));
    EXPECT_EQ(t.fMilliseconds, (10 * 3600 + 20 * 60 + 30) * 1000 + 125);
    EXPECT_TRUE(ParseRfc3339("2024-03-05Z", t, nullptr));
    EXPECT_EQ(Rfc3339Ms(t), "2024-03-05T00:00:00Z.000");
    // Local forms go through the zone: two hours east.
    EXPECT_TRUE(ParseRfc3339("2024-03-05", t, PlusTwoToUTC));
    EXPECT_EQ(Rfc3339Ms(t), "2024-03-04T22:00:00Z.000");
    EXPECT_TRUE(ParseRfc3339("2024-03-05T01:00:00.5", t, PlusTwoToUTC));
    EXPECT_EQ(Rfc3339Ms(t), "2024-03-04T23:00:00Z.500");
    EXPECT_FALSE(ParseRfc3339("hello", t, nullptr));
    EXPECT_TRUE(t.fNull);
    // Round trip of the written forms.
    TimeData a = UTC(2024, 3, 5, 1, 2, 3, 0);
    EXPECT_TRUE(ParseRfc3339(FormatRfc3339(a, 0, UTCToPlusTwo), t, PlusTwoToUTC));
    EXPECT_EQ(GetCount(t), GetCount(a));
}

// Random times over every year a time holds (0 to 32767, both ends among
// them), to the millisecond.
std::vector<TimeData> TimesOverTheWholeRange(uint32_t inSeed)
{
    const int64_t first = ComputeDayNumber(0, 1, 1) * kMsPerDay;
    const int64_t last = ComputeDayNumber(32767, 12, 31) * kMsPerDay + kMsPerDay - 1;
    std::vector<int64_t> counts = {first, last, first + 1000, last - 999,
                                   ComputeDayNumber(9999, 12, 31) * kMsPerDay + kMsPerDay - 1,
                                   ComputeDayNumber(10000, 1, 1) * kMsPerDay};
    std::mt19937_64 random(inSeed);
    for (int i = 0; i < 3000; ++i)
        counts.push_back(first + static_cast<int64_t>(random() % static_cast<uint64_t>(last - first + 1)));
    std::vector<TimeData> times;
    for (const int64_t count : counts) {
        TimeData t;
        SetCount(t, count);
        EXPECT_FALSE(t.fNull) << count;
        times.push_back(t);
    }
    return times;
}

int64_t WholeSeconds(int64_t inCount) { return inCount - inCount % kMsPerSecond; }

// Every RFC 3339 text the writer gives, in every option, reads back as the
// time it was written from, to what the form holds: the whole seconds (the
// form never writes milliseconds), the date at midnight, or the time of day
// on the zero date, in UTC: a local clock with its offset is moved back by
// the offset, to below 0 when it must (the zero date at midnight reads as a
// null time: the zero date at midnight and a null time write the same
// text). Local forms go through a zone two hours east; times within a day of
// the ends have no local time that the fields can hold there, and are
// written in UTC only.
TEST(VTimeRfc3339, EveryWrittenFormReadsBackAsItsTime)
{
    const int64_t lastLocal = ComputeDayNumber(32767, 12, 30) * kMsPerDay;
    const int64_t firstLocal = ComputeDayNumber(0, 1, 2) * kMsPerDay;
    for (const TimeData& t : TimesOverTheWholeRange(20261219)) {
        const int64_t count = GetCount(t);
        const bool local = count >= firstLocal && count < lastLocal;
        TimeData localTime; // the local fields, as a time
        SetCount(localTime, count + 2 * kMsPerHour);
        const int64_t localDay = ComputeDayNumber(localTime.fYear, localTime.fMonth, localTime.fDay);
        auto timeOfDay = [](const TimeData& inTime) { return WholeSeconds(inTime.fMilliseconds); };
        struct Form {
            uint32_t options;
            bool isLocal;
            int64_t expected; // a count, or for the time-only and zero-date forms a time of day
            bool onZeroDate;
        };
        const Form forms[] = {
            {kRfc3339UTC, false, WholeSeconds(count), false},
            {0, true, WholeSeconds(count), false},
            {kRfc3339LocalWithoutOffset, true, WholeSeconds(count), false},
            {kRfc3339UTC | kRfc3339DateOnly, false, count - count % kMsPerDay, false},
            {kRfc3339DateOnly, true, localDay * kMsPerDay - 2 * kMsPerHour, false},
            {kRfc3339LocalWithoutOffset | kRfc3339DateOnly, true, localDay * kMsPerDay - 2 * kMsPerHour, false},
            {kRfc3339UTC | kRfc3339TimeOnly, false, timeOfDay(t), true},
            {kRfc3339TimeOnly, true, timeOfDay(localTime) - 2 * kMsPerHour, true},
            {kRfc3339UTC | kRfc3339ZeroDate, false, timeOfDay(t), true},
            {kRfc3339ZeroDate, true, timeOfDay(localTime) - 2 * kMsPerHour, true},
        };
        for (const Form& f : forms) {
            if (f.isLocal && !local)
                continue;
            const std::string text = FormatRfc3339(t, f.options, UTCToPlusTwo);
            TimeData read = UTC(2000, 1, 1);
            ASSERT_TRUE(ParseRfc3339(text, read, PlusTwoToUTC)) << text;
            if (f.onZeroDate && f.expected == 0) {
                ASSERT_TRUE(read.fNull) << text;
                continue;
            }
            ASSERT_FALSE(read.fNull) << text;
            if (f.onZeroDate) {
                ASSERT_TRUE(IsZeroDate(read.fYear, read.fMonth, read.fDay)) << text;
                ASSERT_EQ(read.fMilliseconds, f.expected) << text;
            } else {
                ASSERT_EQ(GetCount(read), f.expected) << text << " / " << Rfc3339Ms(read);
            }
        }
    }
}

// Random texts of each form the reader takes (date and time, date, time of
// day) with every variant the grammar has ('T', 't' or a space; a fraction
// of up to twelve digits; no zone, "Z", "z" or an offset; days past the
// month's end and leap seconds among them) read as what their fields say.
// The same texts with one field malformed (a digit short, a sign or a blank
// before it, a value out of its range) or a fraction without digits are
// refused, the time null.
TEST(VTimeRfc3339, TextsOfTheGrammarReadAsTheirFieldsAndMalformedOnesAreRefused)
{
    std::mt19937 random(20261221);
    auto pick = [&](int inLow, int inHigh) { return inLow + static_cast<int>(random() % (inHigh - inLow + 1)); };
    enum Field { kYear, kMonth, kDay, kHour, kMinute, kSecond, kOffsetHour, kOffsetMinute, kNoField };
    enum Fault { kWell, kShort, kSigned, kBlank, kOutOfRange, kEmptyFraction };
    const int kMax[] = {32767, 12, 31, 23, 59, 60, 23, 59};
    int refused = 0;
    enum Form { kDateTime, kDate, kTimeOfDay };
    for (int i = 0; i < 4000; ++i) {
        const Form form = static_cast<Form>(pick(kDateTime, kTimeOfDay));
        int v[] = {pick(1, 32766), pick(1, 12), pick(1, 31), pick(0, 23), pick(0, 59), pick(0, 60), pick(0, 23),
                   pick(0, 59)};
        const int zone = pick(0, 3); // none, "Z", "z", an offset
        const int sign = pick(0, 1) != 0 ? -1 : 1;
        const bool seconds = form == kDateTime || pick(0, 1) != 0;
        std::string fraction;
        if (seconds && pick(0, 1) != 0)
            for (int digits = pick(1, 12); digits > 0; --digits)
                fraction += static_cast<char>('0' + pick(0, 9));
        const int ms = fraction.empty() ? 0 : std::stoi((fraction + "00").substr(0, 3));

        std::vector<Field> fields;
        if (form != kTimeOfDay)
            fields.insert(fields.end(), {kYear, kMonth, kDay});
        if (form != kDate)
            fields.insert(fields.end(), {kHour, kMinute});
        if (seconds && form != kDate)
            fields.push_back(kSecond);
        if (zone == 3)
            fields.insert(fields.end(), {kOffsetHour, kOffsetMinute});
        Fault fault = pick(0, 1) != 0 ? kWell : static_cast<Fault>(pick(kShort, kEmptyFraction));
        Field faulty = fields[static_cast<size_t>(pick(0, static_cast<int>(fields.size()) - 1))];
        // Five digits of a year less one are a year still, and a time of
        // day alone may pass 23 hours.
        if ((faulty == kYear && (fault == kShort || fault == kOutOfRange)) ||
            (form == kTimeOfDay && faulty == kHour && fault == kOutOfRange) ||
            (fault == kEmptyFraction && (!seconds || form == kDate)))
            fault = kWell;
        if (fault == kWell)
            faulty = kNoField;

        auto write = [&](Field inField) {
            int value = v[inField];
            if (inField == faulty && fault == kOutOfRange) {
                const bool fromOne = inField == kMonth || inField == kDay;
                const int past = pick(0, 1) != 0 ? kMax[inField] + 1 : pick(kMax[inField] + 1, 99);
                value = fromOne && pick(0, 2) == 0 ? 0 : past;
            }
            std::string digits = std::to_string(value);
            digits.insert(0, (inField == kYear ? 4 : 2) - std::min<size_t>(digits.size(), inField == kYear ? 4 : 2),
                          '0');
            if (inField != faulty)
                return digits;
            switch (fault) {
            case kShort: return digits.substr(1);
            case kSigned: // a time of day alone may be negative: "-05:02"
                return std::string(pick(0, 1) != 0 || (form == kTimeOfDay && inField == kHour) ? "+" : "-")
                    .append(digits);
            case kBlank: return std::string(" ").append(digits);
            default: return digits;
            }
        };
        std::string text;
        if (form != kTimeOfDay)
            text.append(write(kYear)).append("-").append(write(kMonth)).append("-").append(write(kDay));
        if (form == kDateTime)
            text += "Tt "[pick(0, 2)];
        if (form != kDate) {
            text.append(write(kHour)).append(":").append(write(kMinute));
            if (seconds)
                text.append(":").append(write(kSecond)).append(fault == kEmptyFraction || !fraction.empty() ? "." : "");
            if (seconds && fault != kEmptyFraction)
                text.append(fraction);
        }
        const int64_t offset = sign * (v[kOffsetHour] * kMsPerHour + v[kOffsetMinute] * kMsPerMinute);
        if (zone == 1 || zone == 2)
            text += "Zz"[zone - 1];
        else if (zone == 3)
            text.append(sign < 0 ? "-" : "+").append(write(kOffsetHour)).append(":").append(write(kOffsetMinute));

        TimeData read = UTC(2000, 1, 1);
        const bool result = ParseRfc3339(text, read, PlusTwoToUTC);
        if (fault != kWell) {
            ASSERT_FALSE(result) << text;
            ASSERT_TRUE(read.fNull) << text;
            ++refused;
            continue;
        }
        ASSERT_TRUE(result) << text;
        const int second = seconds ? v[kSecond] : 0;
        const int64_t timeOfDay = v[kHour] * kMsPerHour + v[kMinute] * kMsPerMinute + second * kMsPerSecond + ms;
        if (form == kTimeOfDay) {
            // On the zero date, moved back by an offset.
            const int64_t onZeroDate = timeOfDay - (zone == 3 ? offset : 0);
            ASSERT_EQ(read.fNull, onZeroDate == 0) << text;
            ASSERT_TRUE(onZeroDate == 0 || (IsZeroDate(read.fYear, read.fMonth, read.fDay) &&
                                            read.fMilliseconds == onZeroDate))
                << text;
            continue;
        }
        const bool exists = v[kDay] <= DaysInMonth(v[kYear], v[kMonth]) && (form == kDate || second < 60);
        ASSERT_EQ(read.fNull, !exists) << text;
        if (!exists)
            continue;
        const int64_t midnight = ComputeDayNumber(v[kYear], v[kMonth], v[kDay]) * kMsPerDay;
        // Without a zone a date alone is local midnight and a date and time
        // local time; with one, both are read in UTC or at the offset.
        const bool utc = zone == 1 || zone == 2;
        const int64_t expected = (form == kDate ? midnight : midnight + timeOfDay) -
                                 (zone == 0 ? 2 * kMsPerHour : utc ? 0 : offset);
        ASSERT_EQ(GetCount(read), expected) << text << " / " << Rfc3339Ms(read);
    }
    EXPECT_GT(refused, 1000);
}

TEST(VTimeRfc822, WritingAndReading)
{
    TimeData t = UTC(1994, 11, 6, 8, 49, 37);
    EXPECT_EQ(FormatRfc822(t), "Sun, 06 Nov 1994 08:49:37 GMT");
    TimeData null;
    null.fNull = true;
    EXPECT_EQ(FormatRfc822(null), ", 00  0000 00:00:00 GMT");

    struct Case {
        const char* text;
        const char* expected;
    };
    // RFC 822 section 5 and appendix A, RFC 1123 and RFC 2822 forms.
    const Case cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", "1994-11-06T08:49:37Z"},
        {"Sun, 06 Nov 1994 08:49:37 +0200", "1994-11-06T06:49:37Z"},
        {"Sun, 06 Nov 1994 08:49:37 -0130", "1994-11-06T10:19:37Z"},
        {"26 Aug 76 14:29 EDT", "1976-08-26T18:29:00Z"},
        {"27 Aug 76 09:32 PDT", "1976-08-27T16:32:00Z"},
        {"Fri, 21 Nov 1997 09:55:06 -0600", "1997-11-21T15:55:06Z"},
        {"1 jan 2000 00:00 +0100", "1999-12-31T23:00:00Z"},
        {"Thu, 13 Feb 69 23:32:54 -0330", "1969-02-14T03:02:54Z"},
        {"Sat, 01 Jan 2005 12:00:00 UT", "2005-01-01T12:00:00Z"},
    };
    for (const Case& c : cases) {
        TimeData r;
        ParseRfc822(c.text, r);
        EXPECT_FALSE(r.fNull) << c.text;
        EXPECT_EQ(Rfc3339(r), c.expected) << c.text;
    }
    TimeData bad;
    ParseRfc822("06 Foo 1994 08:49:37 GMT", bad);
    EXPECT_TRUE(bad.fNull);
}

TEST(VTimeText, NumbersAndCompilerDates)
{
    TimeData t;
    ParseNumbers("2024-03-05 01:02:03.004", t);
    EXPECT_EQ(Rfc3339Ms(t), "2024-03-05T01:02:03Z.004");
    ParseNumbers("5!3!2024", t);
    EXPECT_EQ(Rfc3339Ms(t), "2024-03-05T00:00:00Z.000");
    ParseNumbers("2024-03-05!", t); // a '!' after numbers of the other form ends the reading
    EXPECT_TRUE(t.fNull);
    ParseNumbers("2024 3 5 1 2 3 4 99", t);
    EXPECT_EQ(Rfc3339Ms(t), "2024-03-05T01:02:03Z.004");

    ParseCompilerDateTime("Mar  5 2024", "01:02:03", t, nullptr);
    EXPECT_EQ(Rfc3339Ms(t), "2024-03-05T01:02:03Z.000");
    ParseCompilerDateTime("Mar  5 2024", "01:02:03", t, PlusTwoToUTC);
    EXPECT_EQ(Rfc3339Ms(t), "2024-03-04T23:02:03Z.000");
    // Long texts are split without any fixed buffer.
    std::string longDate(5000, 'x');
    ParseCompilerDateTime(longDate.c_str(), longDate.c_str(), t, nullptr);
    EXPECT_TRUE(t.fNull);
    ParseCompilerDateTime(nullptr, nullptr, t, nullptr);
    EXPECT_TRUE(t.fNull);
}

using testing_p::Text;

VTime MakeUTC(int16_t y, int16_t m, int16_t d, int16_t h = 0, int16_t mi = 0, int16_t s = 0, int16_t ms = 0)
{
    VTime t;
    t.FromUTCTime(y, m, d, h, mi, s, ms);
    return t;
}

std::string Rfc3339Of(const VTime& t, uint32_t options = kRfc3339_UTC)
{
    VString text;
    t.GetRfc3339String(text, options);
    return Text(text);
}

TEST(VTime, ValueBasics)
{
    VTime zero;
    EXPECT_FALSE(zero.IsNull());
    EXPECT_EQ(zero.GetStamp(), 0u);
    VTime t = MakeUTC(2024, 3, 5, 1, 2, 3, 4);
    EXPECT_EQ(t.GetStamp(), (2024ULL << 48) | (3ULL << 40) | (5ULL << 32) | 3723004ULL);
    EXPECT_EQ(VTime(t.GetStamp()), t);
    uint64_t raw = 0;
    t.WriteToPtr(&raw);
    EXPECT_EQ(raw, t.GetStamp());
    EXPECT_EQ(t.CompareToSameKindPtr(&raw), CR_EQUAL);
    VTime later = MakeUTC(2024, 3, 5, 1, 2, 3, 5);
    EXPECT_LT(t, later);
    EXPECT_EQ(t.CompareTo(later), CR_SMALLER);
    uint64_t laterRaw = later.GetStamp();
    EXPECT_EQ(VTime::sInfo.CompareTwoPtrToData(&raw, &laterRaw), CR_SMALLER);

    VTime bad = MakeUTC(2023, 2, 29);
    EXPECT_TRUE(bad.IsNull());
    VTime copy(bad);
    EXPECT_TRUE(copy.IsNull());
    VString text;
    t.GetString(text);
    EXPECT_EQ(Text(text), "2024-03-05 01:02:03");
    VTime read;
    read.FromString(text);
    EXPECT_EQ(read, MakeUTC(2024, 3, 5, 1, 2, 3));
    bad.GetString(text);
    EXPECT_EQ(Text(text), "");
    t.toSimpleDateString(text);
    EXPECT_EQ(Text(text), "5!3!2024");
    EXPECT_TRUE(read.FromXMLString(text));
    EXPECT_EQ(read, MakeUTC(2024, 3, 5));
    EXPECT_TRUE(read.FromXMLString(VString("0!0!0")));
    EXPECT_TRUE(read.IsNull());
}

TEST(VTime, RfcTextsThroughTheValue)
{
    VTime t = MakeUTC(2024, 3, 5, 1, 2, 3, 4);
    EXPECT_EQ(Rfc3339Of(t), "2024-03-05T01:02:03Z");
    EXPECT_EQ(Rfc3339Of(t, kRfc3339_UTC | kRfc3339_DateOnly), "2024-03-05Z");
    EXPECT_EQ(Rfc3339Of(t, kRfc3339_UTC | kRfc3339_ZeroDate), "0000-00-00T01:02:03Z");
    VTime null;
    null.SetNull(true);
    EXPECT_EQ(Rfc3339Of(null, 0), "0000-00-00T00:00:00Z");
    VString json;
    t.GetJSONString(json, 1);
    EXPECT_EQ(Text(json), "\"2024-03-05T01:02:03Z\"");

    VTime r;
    EXPECT_TRUE(r.FromRfc3339String(VString("2024-03-05T01:02:03.07Z")));
    EXPECT_EQ(r, MakeUTC(2024, 3, 5, 1, 2, 3, 70));
    EXPECT_FALSE(r.FromRfc3339String(VString("2024-03-05T01:02Z")));
    EXPECT_TRUE(r.IsNull());
    EXPECT_TRUE(r.FromXMLString(VString("1985-04-12T23:20:50.52Z")));
    EXPECT_EQ(r, MakeUTC(1985, 4, 12, 23, 20, 50, 520));
    EXPECT_EQ(r.FromJSONString(VString("garbage")), VE_OK);
    EXPECT_TRUE(r.IsNull());
    // Local time written with its offset reads back to the same instant.
    VString local;
    t.GetRfc3339String(local, 0);
    EXPECT_TRUE(r.FromRfc3339String(local));
    EXPECT_EQ(r, MakeUTC(2024, 3, 5, 1, 2, 3));

    VString rfc822;
    MakeUTC(1994, 11, 6, 8, 49, 37).GetRfc822String(rfc822);
    EXPECT_EQ(Text(rfc822), "Sun, 06 Nov 1994 08:49:37 GMT");
    r.FromRfc822String(rfc822);
    EXPECT_EQ(r, MakeUTC(1994, 11, 6, 8, 49, 37));
    r.FromRfc822String(VString("Sun, 06 Nov 1994 10:49:37 +0200"));
    EXPECT_EQ(r, MakeUTC(1994, 11, 6, 8, 49, 37));
}

// Through the value, every text a time writes in UTC (RFC 3339 and the XML
// form, JSON text and JSON value, RFC 822, the plain text and the text of
// numbers) and the local RFC 3339 text with its offset read back as that
// time, over every year a time holds: five-digit years are never read as a
// number of seconds.
TEST(VTime, EveryTextReadsBackAsItsTime)
{
    for (const TimeData& data : TimesOverTheWholeRange(20261220)) {
        int16_t f[7];
        GetUTCFields(data, f);
        const VTime t = MakeUTC(f[0], f[1], f[2], f[3], f[4], f[5], f[6]);
        const VTime seconds = MakeUTC(f[0], f[1], f[2], f[3], f[4], f[5]);
        const VTime date = MakeUTC(f[0], f[1], f[2]);
        ASSERT_FALSE(t.IsNull());
        VString text;
        VTime read;

        for (const uint32_t options : {kRfc3339_UTC, 0u}) {
            t.GetRfc3339String(text, options);
            ASSERT_TRUE(read.FromRfc3339String(text)) << Text(text);
            ASSERT_EQ(read, seconds) << Text(text);
            t.GetXMLString(text, options);
            ASSERT_TRUE(read.FromXMLString(text)) << Text(text);
            ASSERT_EQ(read, seconds) << Text(text);
        }
        t.GetJSONString(text);
        ASSERT_EQ(read.FromJSONString(text), VE_OK);
        ASSERT_EQ(read, seconds) << Text(text);
        VJSONValue json;
        ASSERT_EQ(t.GetJSONValue(json), VE_OK);
        ASSERT_EQ(read.FromJSONValue(json), VE_OK);
        ASSERT_EQ(read, seconds) << Text(text);
        t.GetRfc822String(text);
        read.FromRfc822String(text);
        ASSERT_EQ(read, seconds) << Text(text);
        t.GetString(text);
        read.FromString(text);
        ASSERT_EQ(read, seconds) << Text(text);
        t.toSimpleDateString(text);
        ASSERT_TRUE(read.FromXMLString(text)) << Text(text);
        ASSERT_EQ(read, date) << Text(text);
    }
    // A text the reader cannot read says so, and leaves a null time.
    VTime read = MakeUTC(2024, 3, 5);
    EXPECT_FALSE(read.FromXMLString(VString("-4712-01-02T00:00:00Z")));
    EXPECT_TRUE(read.IsNull());
}

// The time a written text gives back: the whole seconds, which is all the
// form holds (a zero date's time of day cut towards 0), and the zero date
// at 0 as the null time, which writes the same text.
VTime WholeSeconds(const VTime& inTime)
{
    int16_t y, m, d, h, mi, s, ms;
    inTime.GetUTCTime(y, m, d, h, mi, s, ms);
    VTime whole;
    whole.FromStreamFields(y, static_cast<uint8_t>(m), static_cast<uint8_t>(d),
                           static_cast<int32_t>(h * kMsPerHour + mi * kMsPerMinute + s * kMsPerSecond));
    if (IsZeroDate(y, m, d) && h == 0 && mi == 0 && s == 0)
        whole.SetNull(true);
    return whole;
}

// The text of a time in some options, read back; success when it gives
// inExpected (fields and null flag).
::testing::AssertionResult ReadsBackAs(const VTime& inTime, uint32_t inOptions, const VTime& inExpected,
                                       VTime& outRead, VString& outText)
{
    inTime.GetRfc3339String(outText, inOptions);
    outRead = MakeUTC(2000, 1, 1);
    if (!outRead.FromXMLString(outText))
        return ::testing::AssertionFailure() << Text(outText) << " is refused";
    VString read;
    outRead.GetRfc3339String(read, kRfc3339_UTC);
    if (outRead != inExpected || outRead.IsNull() != inExpected.IsNull())
        return ::testing::AssertionFailure() << Text(outText) << " reads as " << Text(read)
                                             << (outRead.IsNull() ? " (null)" : "");
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult ReadsBackAs(const VTime& inTime, uint32_t inOptions, const VTime& inExpected)
{
    VTime read;
    VString text;
    return ReadsBackAs(inTime, inOptions, inExpected, read, text);
}

// Random times over the years of a zone, over every year a time holds, and
// the zero date's times of day of every length and either sign (FromUTCTime
// stores any), the ends of each among them.
std::vector<VTime> TimesToWrite(int inFirstYear, int inLastYear, std::mt19937_64& ioRandom)
{
    std::vector<VTime> times;
    auto between = [&](int64_t inLow, int64_t inHigh) {
        return inLow + static_cast<int64_t>(ioRandom() % static_cast<uint64_t>(inHigh - inLow + 1));
    };
    const int64_t first = ComputeDayNumber(inFirstYear, 1, 1) * kMsPerDay;
    const int64_t last = ComputeDayNumber(inLastYear, 12, 31) * kMsPerDay + kMsPerDay - 1;
    const int64_t everFirst = ComputeDayNumber(0, 1, 1) * kMsPerDay;
    const int64_t everLast = ComputeDayNumber(32767, 12, 31) * kMsPerDay + kMsPerDay - 1;
    std::vector<int64_t> counts = {everFirst, everLast, first, last, kMsPerDay, everFirst - 1};
    for (int i = 0; i < 1500; ++i)
        counts.push_back(between(first, last));
    for (int i = 0; i < 300; ++i)
        counts.push_back(between(everFirst, everLast));
    // Counts of the years -4713 to -1, which make a null time.
    for (int i = 0; i < 100; ++i)
        counts.push_back(between(kMsPerDay, everFirst - 1));
    for (const int64_t count : counts) {
        VTime t;
        t.FromMilliseconds(count);
        times.push_back(t);
    }
    std::vector<int64_t> zeroDates = {INT32_MIN, INT32_MAX, -1000, 1000, -999, 100 * kMsPerHour, -100 * kMsPerHour,
                                      100 * kMsPerHour - 1000, -(100 * kMsPerHour - 1000)};
    for (int i = 0; i < 300; ++i)
        zeroDates.push_back(between(INT32_MIN, INT32_MAX));
    for (int i = 0; i < 100; ++i)
        zeroDates.push_back(between(-200 * kMsPerHour, 200 * kMsPerHour));
    for (const int64_t ms : zeroDates)
        times.emplace_back(static_cast<uint64_t>(static_cast<uint32_t>(ms))); // the zero date's stamp
    return times;
}

// Every time the writer gives reads back as that time, to the second, in
// UTC and in local time with its offset, whatever the zone: Amsterdam kept
// +00:19:32 (+01:19:32 in summer) until 1937, Monrovia -00:43:08 and then
// -00:44:30 until 1972, New York's mean time (-04:56:02) puts the first
// hours of the year 0 in the year -1. A zero date's time of day reads back
// alone and in the zero-date form too. A local time without its offset
// reads back as that time, but in an hour the clocks repeat, which the text
// names twice: it then reads as the first of them, which writes the same
// text (in Amsterdam on 17 September 1917 the clocks went back from 03:00
// to 02:00 at 01:40:28 UTC). A count in the years before 0 makes a null
// time, which writes the null time's text in every zone.
TEST(VTimeRfc3339, WrittenTimesReadBackInEveryZone)
{
    struct Zone {
        const char* fName;
        int fFirstYear;
        int fLastYear;
        int64_t fOffsetIn1930; // seconds east of UTC on 1 January 1930
    };
    const Zone zones[] = {
        {"UTC", 0, 32767, 0},
        {"Europe/Amsterdam", 1850, 1940, 1172},
        {"Africa/Monrovia", 1900, 1973, -2670},
        {"America/New_York", 0, 1890, -18000},
    };
    std::mt19937_64 random(20261223);
    for (const Zone& zone : zones) {
        SCOPED_TRACE(zone.fName);
        qurn_test::StTimeZone tz(zone.fName);
        // The zone is in force (a system without it would be UTC).
        const VTime sample = MakeUTC(1930, 1, 1);
        int16_t y, m, d, h, mi, s, ms;
        sample.GetLocalTime(y, m, d, h, mi, s, ms);
        VTime local = MakeUTC(y, m, d, h, mi, s, ms);
        VDuration offset;
        local.Substract(sample, offset);
        ASSERT_EQ(offset.GetLong8(), zone.fOffsetIn1930 * kMsPerSecond);

        for (const VTime& t : TimesToWrite(zone.fFirstYear, zone.fLastYear, random)) {
            const VTime expected = WholeSeconds(t);
            ASSERT_TRUE(ReadsBackAs(t, kRfc3339_UTC, expected));
            ASSERT_TRUE(ReadsBackAs(t, 0, expected));
            t.GetUTCTime(y, m, d, h, mi, s, ms);
            if (IsZeroDate(y, m, d)) {
                for (const uint32_t options : {kRfc3339_UTC | kRfc3339_TimeOnly, kRfc3339_TimeOnly,
                                               kRfc3339_ZeroDate, kRfc3339_LocalNoOffset})
                    ASSERT_TRUE(ReadsBackAs(t, options, expected)) << options;
                continue;
            }
            const int16_t localYear = t.GetLocalYear();
            if (localYear < 1 || localYear >= 32767)
                continue; // no local date the fields can hold within a day
            VTime read;
            VString text;
            // A date alone with its offset reads as that day's midnight at
            // the offset, which the time falls on; a local time of day with
            // its offset as the time's time of day in UTC, on the zero date
            // (less a day when the local clock is on the next day).
            t.GetRfc3339String(text, kRfc3339_DateOnly);
            ASSERT_TRUE(read.FromXMLString(text)) << Text(text);
            ASSERT_TRUE(!read.IsNull() && read.GetMilliseconds() <= t.GetMilliseconds() &&
                        t.GetMilliseconds() - read.GetMilliseconds() < kMsPerDay)
                << Text(text);
            t.GetRfc3339String(text, kRfc3339_TimeOnly);
            ASSERT_TRUE(read.FromXMLString(text)) << Text(text);
            const int64_t utcClock = (h * 3600 + mi * 60 + s) * kMsPerSecond;
            int16_t ry, rm, rd, rh, rmi, rs, rms;
            read.GetUTCTime(ry, rm, rd, rh, rmi, rs, rms);
            const int64_t clock = read.IsNull() ? 0 : (rh * 3600 + rmi * 60 + rs) * kMsPerSecond;
            ASSERT_TRUE(IsZeroDate(ry, rm, rd) && (clock == utcClock || clock == utcClock - kMsPerDay ||
                                                   clock == utcClock + kMsPerDay))
                << Text(text);
            if (ReadsBackAs(t, kRfc3339_LocalNoOffset, expected, read, text))
                continue;
            VString again;
            read.GetRfc3339String(again, kRfc3339_LocalNoOffset);
            ASSERT_TRUE(read < expected && again.EqualToStringRaw(text))
                << ReadsBackAs(t, kRfc3339_LocalNoOffset, expected).message();
        }
    }
    qurn_test::StTimeZone tz("Europe/Amsterdam");
    const VTime secondTime = MakeUTC(1917, 9, 17, 2, 0, 0);
    VTime read;
    VString text;
    EXPECT_FALSE(ReadsBackAs(secondTime, kRfc3339_LocalNoOffset, secondTime, read, text));
    EXPECT_EQ(Text(text), "1917-09-17T02:19:32");
    EXPECT_EQ(read, MakeUTC(1917, 9, 17, 1, 0, 0));
    EXPECT_TRUE(ReadsBackAs(secondTime, 0, secondTime, read, text));
    EXPECT_EQ(Text(text), "1917-09-17T02:20:00+00:20");
}

TEST(VTime, Arithmetic)
{
    VTime t = MakeUTC(2024, 1, 15);
    t.AddMonths(-1);
    EXPECT_EQ(t, MakeUTC(2023, 12, 15));
    VTime end = MakeUTC(2024, 1, 31, 10);
    end.AddMonths(1);
    EXPECT_EQ(end, MakeUTC(2024, 2, 29, 10));
    EXPECT_EQ(VTime::CheckDate(2024, 2, 29), true);
    VTime leap = MakeUTC(2024, 2, 29);
    leap.AddYears(1);
    EXPECT_EQ(leap, MakeUTC(2025, 2, 28));

    VTime n;
    n.FromMilliseconds(-1);
    EXPECT_TRUE(n.IsNull());
    n.AddDays(1);
    EXPECT_FALSE(n.IsNull());
    EXPECT_EQ(n.GetMilliseconds(), 86400000LL - 1);

    VTime a = MakeUTC(2024, 12, 31, 23, 59, 59, 999);
    VDuration d;
    a.Substract(a, d);
    EXPECT_EQ(d.GetLong8(), 0);
    EXPECT_FALSE(d.IsNull());
    a.AddMilliseconds(1);
    EXPECT_EQ(a, MakeUTC(2025, 1, 1));
    a.Substract(VDuration(86400000));
    EXPECT_EQ(a, MakeUTC(2024, 12, 31));
    EXPECT_EQ(a.GetWeekDay(), 2); // Tuesday
    EXPECT_EQ(a.GetYearDay(), 366);
    EXPECT_EQ(VTime::ComputeJulianDay(1970, 1, 1), 2440587);
    VTime j;
    j.FromJulianDay(2440587);
    EXPECT_EQ(j, MakeUTC(1970, 1, 1));
    j.FromJulianDate(1582, 10, 5);
    EXPECT_EQ(j, MakeUTC(1582, 10, 15));
    int16_t y, m, dd;
    j.GetJulianDate(y, m, dd);
    EXPECT_EQ(y * 10000 + m * 100 + dd, 15821005);
    j.FromJulianDate(1901, 2, 29);
    EXPECT_TRUE(j.IsNull());

    // Every road to a date before the year 0 makes the time null, as the
    // setters do with such a year: a count, a day number, a Julian date, a
    // move back. The null time writes the text that reads back null.
    const int64_t yearZero = VTime::ComputeJulianDay(0, 1, 1) * 86400000LL;
    VTime before = MakeUTC(2024, 1, 1);
    before.FromMilliseconds(yearZero - 1);
    EXPECT_TRUE(before.IsNull());
    VString text;
    before.GetRfc3339String(text, kRfc3339_UTC);
    EXPECT_EQ(Text(text), "0000-00-00T00:00:00Z");
    before.FromMilliseconds(yearZero);
    EXPECT_EQ(before, MakeUTC(0, 1, 1));
    before.AddMilliseconds(-1);
    EXPECT_TRUE(before.IsNull());
    before.FromJulianDay(1);
    EXPECT_TRUE(before.IsNull());
    before.FromJulianDate(0, 1, 1); // 30 December of the year -1
    EXPECT_TRUE(before.IsNull());
    before = MakeUTC(5, 6, 7);
    before.AddYears(-6);
    EXPECT_TRUE(before.IsNull());
}

TEST(VTime, LocalTimeAndClocks)
{
    VTime t = MakeUTC(2024, 7, 14, 12, 30, 15, 250);
    int16_t y, m, d, h, mi, s, ms;
    t.GetLocalTime(y, m, d, h, mi, s, ms);
    EXPECT_EQ(ms, 250);
    VTime back;
    back.FromLocalTime(y, m, d, h, mi, s, ms);
    EXPECT_EQ(back, t);
    VTime moved = t;
    moved.SetLocalHour(t.GetLocalHour() + 24);
    VTime expected = t;
    expected.AddDays(1);
    EXPECT_EQ(moved.GetLocalHour(), expected.GetLocalHour());
    EXPECT_EQ(moved.GetLocalDay(), expected.GetLocalDay());
    VTime day0 = t;
    day0.SetLocalDay(0); // the last day of the previous month
    EXPECT_EQ(day0.GetLocalMonth(), t.GetLocalMonth() - 1);
    EXPECT_EQ(day0.GetLocalDay(), 30);
    VTime month = t;
    month.SetLocalMonth(14);
    EXPECT_EQ(month.GetLocalYear(), t.GetLocalYear() + 1);
    EXPECT_EQ(month.GetLocalMonth(), 2);

    VTime now(eInitWithCurrentTime);
    EXPECT_FALSE(now.IsNull());
    EXPECT_GE(now.GetLocalYear(), 2024);
    VTime utc;
    utc.FromSystemTime();
    VDuration gap;
    utc.Substract(now, gap);
    EXPECT_LT(gap.GetLong8() < 0 ? -gap.GetLong8() : gap.GetLong8(), 3600000LL); // generous
    VTime compiled;
    compiled.FromCompilerDateTime(__DATE__, __TIME__);
    EXPECT_FALSE(compiled.IsNull());
    EXPECT_GE(compiled.GetLocalYear(), 2024);
}

} // namespace
} // namespace qurn
