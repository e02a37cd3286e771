/*
 * Checks the manager's date, time and duration formatting against two yardsticks: literal texts
 * for patterns, and ICU called directly for the styles. The first two tests hold a Settings
 * object, which installs a manager for the whole process and takes it away again at the end. The
 * last test clears the process manager itself to reach the text a time has without one. Times are
 * built from UTC fields and formatted in UTC, so the expected texts don't depend on the machine's
 * zone.
 */
#include "VIntlMgr.h"

#include <gtest/gtest.h>

#include <unicode/udat.h>

#include <string>

#include "VDuration.h"
#include "VTime.h"

namespace qurn {
namespace {

std::u16string T(const VString& inText)
{
    // The length comes from GetLength, not from a terminator, so a stray zero character inside a
    // result would show up in the comparison.
    return std::u16string(reinterpret_cast<const char16_t*>(inText.GetCPointer()),
                          static_cast<size_t>(inText.GetLength()));
}

// What ICU itself makes of a time, in UTC, with the environment's LC_TIME locale.
std::u16string ICUText(double inUDate, UDateFormatStyle inTimeStyle, UDateFormatStyle inDateStyle)
{
    // ICU calls do nothing once the status holds a failure, so the single check at the end covers
    // both opening and formatting. A text too long for the buffer is a failure too.
    UErrorCode status = U_ZERO_ERROR;
    const std::string locale = VIntlMgr::GetEnvironmentLocale("LC_TIME");
    UDateFormat* format = udat_open(inTimeStyle, inDateStyle, locale.c_str(), u"UTC", 3, nullptr, 0, &status);
    UChar buffer[256];
    const int32_t size = udat_format(format, inUDate, buffer, 256, nullptr, &status);
    udat_close(format);
    // A failure gives "?" instead of an empty text, which an empty result of the manager could
    // match by accident.
    return U_SUCCESS(status) ? std::u16string(reinterpret_cast<const char16_t*>(buffer), size) : u"?";
}

struct Settings {
    Settings() : fMgr(VIntlMgr::Create(1033, 1033, 1)) { VIntlMgr::SetProcessIntlMgr(fMgr); }
    ~Settings()
    {
        // The process settings are cleared before this object drops its reference, so they are not
        // left naming a manager that the Release may destroy.
        VIntlMgr::SetProcessIntlMgr(nullptr);
        if (fMgr != nullptr)
            fMgr->Release();
    }
    // Holds the reference obtained from Create, or null if that failed; the tests assert on it
    // before use.
    VIntlMgr* fMgr;
};

VTime UTC(int16_t inYear, int16_t inMonth, int16_t inDay, int16_t inHour = 0, int16_t inMinute = 0)
{
    VTime time;
    time.FromUTCTime(inYear, inMonth, inDay, inHour, inMinute, 0, 0);
    return time;
}

TEST(VIntlMgrDates, PatternsFieldByField)
{
    Settings settings;
    ASSERT_NE(settings.fMgr, nullptr);
    struct Case {
        VTime time;
        const char* pattern;
        const char16_t* expected;
    };
    // Several results differ from ICU's own pattern rules. Quotes are copied to the output, "yy"
    // gives the full year, and letters without a field here (z, Q, V, W, S) vanish while the
    // blanks and "!" around them stay. A run's length is a minimum width: year 5 is "5" for y and
    // "0005" for yyyy. At 00:30 the four hour letters part ways: hh 12, kk 24, KK 00, H 0. Day 65
    // is 31 + 29 + 5, 2024 being a leap year.
    const Case cases[] = {
        {UTC(2024, 3, 5, 14, 7), "yyyy-MM-dd'T'HH:mm", u"2024-03-05'T'14:07"},
        {UTC(2024, 3, 5, 14, 7), "yy", u"2024"},
        {UTC(5, 3, 5), "y/yyyy", u"5/0005"},
        {UTC(2024, 3, 5), "EEEEE EEEEEE EEE EEEE", u"T Tu Tue Tuesday"},
        {UTC(2024, 3, 5), "GGGG GG GGGGG", u"Anno Domini AD A"},
        {UTC(2024, 3, 5, 0, 30), "hh a|kk|KK|H", u"12 AM|24|00|0"},
        {UTC(2024, 3, 5, 13, 30), "h:mm a", u"1:30 PM"},
        {UTC(2024, 3, 5), "MMM MMMM MMMMM M MM", u"Mar March M 3 03"},
        {UTC(2024, 3, 5), "D DDD", u"65 065"},
        {UTC(2024, 3, 5), "zzz QVW SS!", u"  !"},
        {UTC(2024, 1, 1), "MMMMMM", u"J1"}, // a longer run starts a new field
    };
    for (const Case& c : cases) {
        // Starts with a text so that appending instead of replacing would be noticed.
        VString out("old");
        settings.fMgr->FormatDateTimeWithPattern(c.time, VString(c.pattern), true, nullptr, out);
        EXPECT_EQ(T(out), c.expected) << c.pattern;
    }
    VString out;
    const VString name("Lenzing");
    // The given name stands in for both MMMM and MMM, uncut; MMMMM takes its first letter.
    settings.fMgr->FormatDateTimeWithPattern(UTC(2024, 3, 5), VString("MMMM MMM MMMMM d"), true, &name, out);
    EXPECT_EQ(T(out), u"Lenzing Lenzing L 5");

    // Runs of y and g as long as the pattern allows, without a fixed buffer.
    settings.fMgr->FormatDateTimeWithPattern(UTC(2024, 3, 5), VString(std::string(999, 'y').c_str()), true,
                                             nullptr, out);
    // Must stop the test on failure, since substr(991) throws on a shorter text. The last eight of
    // 999 digits are four padding zeros and 2024.
    ASSERT_EQ(out.GetLength(), 999);
    EXPECT_EQ(T(out).substr(991), u"00002024");
    // A run is cut at 999 letters, so the last g starts a field of its own: 999 digits and then
    // 2460374, 1006 in all.
    settings.fMgr->FormatDateTimeWithPattern(UTC(2024, 3, 5), VString(std::string(1000, 'g').c_str()), true,
                                             nullptr, out);
    // A 999-digit field, then the day number alone.
    EXPECT_EQ(out.GetLength(), 999 + static_cast<int32_t>(std::to_string(VTime::ComputeJulianDay(2024, 3, 5)).size()));
}

TEST(VIntlMgrDates, StylesAreICUsForTheEnvironment)
{
    Settings settings;
    ASSERT_NE(settings.fMgr, nullptr);
    const VTime time = UTC(2024, 3, 5, 14, 7);
    const double udate = 1709647620000.0; // 2024-03-05 14:07 UTC
    VString text;
    settings.fMgr->FormatTime(time, text, eOS_SHORT_FORMAT, true);
    EXPECT_EQ(T(text), ICUText(udate, UDAT_SHORT, UDAT_NONE));
    settings.fMgr->FormatTime(time, text, eOS_LONG_FORMAT, true);
    EXPECT_EQ(T(text), ICUText(udate, UDAT_LONG, UDAT_NONE));
    // The long date corresponds to ICU's full style, whereas the long time above corresponds to
    // ICU's long one.
    settings.fMgr->FormatDate(time, text, eOS_LONG_FORMAT, true);
    EXPECT_EQ(T(text), ICUText(udate, UDAT_NONE, UDAT_FULL));
    VString untouched("keep");
    // For this value the formatter leaves the output alone, so callers can't count on it being
    // cleared.
    settings.fMgr->FormatDate(time, untouched, static_cast<EOSFormats>(7), true);
    EXPECT_EQ(T(untouched), u"keep");

    // A time's text is the short date and the short time, in UTC.
    VString date;
    settings.fMgr->FormatDate(time, date, eOS_SHORT_FORMAT, true);
    EXPECT_EQ(T(date), ICUText(udate, UDAT_NONE, UDAT_SHORT));
    time.GetString(text);
    EXPECT_EQ(T(text), ICUText(udate, UDAT_NONE, UDAT_SHORT) + u" " + ICUText(udate, UDAT_SHORT, UDAT_NONE));
    VString datePart, timePart;
    time.FormatByOS(datePart, timePart, true);
    EXPECT_EQ(T(datePart), T(date));

    // A duration shows its hours, minutes and seconds, whatever the zone.
    VString duration;
    // This is 2 days, 3:04:05.999. The days are dropped and the fraction is cut, not rounded,
    // which leaves 11045 seconds, formatted as a time of day.
    settings.fMgr->FormatDuration(VDuration(((2 * 24 + 3) * 60 + 4) * 60000 + 5999), duration, eOS_MEDIUM_FORMAT);
    EXPECT_EQ(T(duration), ICUText(((3 * 60 + 4) * 60 + 5) * 1000.0, UDAT_MEDIUM, UDAT_NONE));

    VString skeleton;
    // A template only names the wanted fields; their order and the punctuation come from the
    // formatter, as the comma shows.
    settings.fMgr->FormatDateTimeWithTemplate(time, VString("yMMMd"), true, skeleton);
    EXPECT_EQ(T(skeleton), u"Mar 5, 2024");
}

TEST(VIntlMgrDates, WithoutSettingsATimeReadsBackFromItsText)
{
    VIntlMgr::SetProcessIntlMgr(nullptr);
    // GetCurrent can still answer a manager after the process one is cleared, and GetString would
    // then not give the plain form.
    if (VIntlMgr::GetCurrent() != nullptr)
        GTEST_SKIP() << "this thread has settings of its own";
    VTime time = UTC(2024, 3, 5, 1, 2);
    VString text;
    time.GetString(text);
    EXPECT_EQ(T(text), u"2024-03-05 01:02:00");
}

} // namespace
} // namespace qurn
