/*
 * Compares the system layer with answers obtained separately: from the C library, from files under
 * /proc and /etc, and from tables of worked values. Date tests convert an array of seven numbers
 * in place under a chosen time zone and check it against two oracle functions, which find the
 * result through timegm and localtime_r. Figures that vary between machines are tested for range
 * or order, while the arithmetic behind them is tested with fixed input through the system_p
 * helpers. The remaining tests cover processes, page reservation, names and alerts.
 */
#include "VSystem.h"

#include "VString.h"
#include "VSystem_p.h"

#include "StTimeZone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using namespace qurn;

namespace {

using Date = std::array<int16_t, 7>;
using qurn_test::StTimeZone;

// A Date holds year, month from 1, day, hour, minute, second and millisecond. struct tm counts
// years from 1900 and months from 0, so {2015, 6, 30, ...} becomes 115, 5, 30. The milliseconds
// have no place there and are dropped.
struct tm ToFields(const Date& d)
{
    struct tm fields = {};
    fields.tm_year = d[0] - 1900;
    fields.tm_mon = d[1] - 1;
    fields.tm_mday = d[2];
    fields.tm_hour = d[3];
    fields.tm_min = d[4];
    fields.tm_sec = d[5];
    fields.tm_isdst = -1;
    return fields;
}

// The milliseconds are passed separately, because struct tm cannot carry them and no zone
// conversion changes them.
Date FromFields(const struct tm& f, int16_t ms)
{
    return {static_cast<int16_t>(f.tm_year + 1900), static_cast<int16_t>(f.tm_mon + 1),
            static_cast<int16_t>(f.tm_mday),         static_cast<int16_t>(f.tm_hour),
            static_cast<int16_t>(f.tm_min),          static_cast<int16_t>(f.tm_sec), ms};
}

// The C library's answers, computed independently of VSystem.
Date OracleUTCToLocal(const Date& d)
{
    struct tm fields = ToFields(d);
    // timegm reads the fields as UTC whatever zone is set, so only localtime_r below depends on
    // the zone.
    time_t t = ::timegm(&fields);
    struct tm local;
    ::localtime_r(&t, &local);
    return FromFields(local, d[6]);
}

// Local to UTC by search: every offset the zone uses within 30 hours of the
// date is tried; of the instants whose local clock reads the date the
// earliest wins; when none does (clocks turned forward) the offset in force
// before the change is used.
Date OracleLocalToUTC(const Date& d)
{
    struct tm fields = ToFields(d);
    // The local reading is taken as if it were UTC. It is not yet an instant: subtracting the
    // right offset from it gives one.
    const time_t wall = ::timegm(&fields);
    std::set<long> offsets;
    // Going 30 hours to each side reaches past any zone offset, so a change of clocks near the
    // date contributes both its old and its new offset.
    for (int hour = -30; hour <= 30; ++hour) {
        const time_t at = wall + hour * 3600;
        struct tm local;
        ::localtime_r(&at, &local);
        offsets.insert(local.tm_gmtoff);
    }
    bool found = false;
    time_t best = 0;
    for (long offset : offsets) {
        const time_t at = wall - offset;
        struct tm local;
        ::localtime_r(&at, &local);
        // A candidate counts only if its local clock shows the wanted reading. For 1:30 on 3
        // November 2024 in New York, the offsets -4 h and -5 h give 05:30 and 06:30 UTC; both read
        // 1:30, and the earlier one is kept.
        if (::timegm(&local) == wall && (!found || at < best)) {
            best = at;
            found = true;
        }
    }
    // No instant shows a reading that the clocks skipped. For 2:30 on 10 March 2024 in New York,
    // the offset 30 hours earlier is -5 h, which gives 07:30 UTC.
    if (!found) {
        const time_t before = wall - 30 * 3600;
        struct tm local;
        ::localtime_r(&before, &local);
        best = wall - local.tm_gmtoff;
    }
    struct tm utc;
    ::gmtime_r(&best, &utc);
    return FromFields(utc, d[6]);
}

// The units of a string, to compare texts exactly.
std::u16string Units(const VString& text)
{
    // The length is passed along, so the comparison covers every unit and does not stop at an
    // embedded zero.
    return std::u16string(reinterpret_cast<const char16_t*>(text.GetCPointer()),
                          static_cast<size_t>(text.GetLength()));
}

std::u16string Units(const std::string& utf8)
{
    return Units(VString(utf8.c_str()));
}

// Seven 16-bit numbers take at most 6 characters each, and with 6 separators and the final zero
// that makes 49, within the 64 of the buffer.
std::string Show(const Date& d)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%d-%d-%d %d:%d:%d.%d", d[0], d[1], d[2], d[3], d[4], d[5], d[6]);
    return text;
}

} // namespace

TEST(VSystemDates, ConversionsAgreeWithTheCLibrary)
{
    const char* zones[] = {"UTC", "America/New_York", "Europe/Paris", "Australia/Lord_Howe",
                           "Asia/Kolkata", "Pacific/Kiritimati", "America/St_Johns"};
    const Date dates[] = {
        {2015, 6, 30, 23, 59, 59, 999}, {2000, 2, 29, 12, 0, 0, 0},   {2024, 2, 29, 23, 30, 0, 5},
        {2023, 2, 28, 23, 59, 59, 0},   {1900, 2, 28, 23, 0, 0, 0},   {2100, 2, 28, 22, 0, 0, 1},
        {1999, 12, 31, 23, 59, 59, 998}, {2000, 1, 1, 0, 0, 0, 0},    {1970, 1, 1, 0, 0, 0, 0},
        {1969, 12, 31, 23, 59, 59, 0},  {2038, 1, 19, 3, 14, 8, 0},   {1601, 1, 1, 0, 0, 0, 0},
        // New York: spring forward and fall back (local and UTC sides).
        {2024, 3, 10, 1, 59, 59, 0},    {2024, 3, 10, 2, 30, 0, 0},   {2024, 3, 10, 3, 0, 0, 0},
        {2024, 3, 10, 6, 59, 59, 0},    {2024, 3, 10, 7, 0, 0, 0},    {2024, 11, 3, 1, 30, 0, 0},
        {2024, 11, 3, 5, 59, 59, 0},    {2024, 11, 3, 6, 0, 0, 0},
        // Paris: last Sundays of March and October.
        {2024, 3, 31, 2, 30, 0, 0},     {2024, 3, 31, 0, 59, 59, 0},  {2024, 10, 27, 2, 30, 0, 0},
        {2024, 10, 27, 0, 59, 59, 0},   {2024, 10, 27, 1, 0, 0, 0},
        // Lord Howe: half-hour shift.
        {2024, 4, 7, 1, 45, 0, 0},      {2024, 10, 6, 2, 15, 0, 0},
    };
    for (const char* zone : zones) {
        // The zone is set for one pass of the loop, so VSystem and the oracles work under the same
        // rules.
        StTimeZone tz(zone);
        for (const Date& date : dates) {
            SCOPED_TRACE(std::string(zone) + " " + Show(date));
            Date local = date;
            VSystem::UTCToLocalTime(local.data());
            EXPECT_EQ(Show(local), Show(OracleUTCToLocal(date)));
            Date utc = date;
            VSystem::LocalToUTCTime(utc.data());
            EXPECT_EQ(Show(utc), Show(OracleLocalToUTC(date)));
            // Back from local: the instant is kept.
            Date back = local;
            VSystem::LocalToUTCTime(back.data());
            // What is compared is the local reading, since UTC need not come back the same. In New
            // York 06:00 UTC on 3 November 2024 reads 1:00, which converts back as its first
            // occurrence, 05:00 UTC, and that reads 1:00 again. A date left unchanged in a zone
            // other than UTC is passed over.
            if (local != date || std::string(zone) == "UTC") {
                EXPECT_EQ(Show(OracleUTCToLocal(back)), Show(local));
            }
        }
    }
}

TEST(VSystemDates, KnownValuesAndLeftAlone)
{
    {
        // A zone two hours east of UTC.
        StTimeZone tz("XXT-2");
        Date d = {2015, 6, 30, 23, 59, 59, 999};
        VSystem::UTCToLocalTime(d.data());
        // Two hours more carry through day and month: 23:59:59 on 30 June becomes 1:59:59 on 1
        // July, and the 999 milliseconds stay.
        EXPECT_EQ(Show(d), Show({2015, 7, 1, 1, 59, 59, 999}));
        VSystem::LocalToUTCTime(d.data());
        EXPECT_EQ(Show(d), Show({2015, 6, 30, 23, 59, 59, 999}));

        // Time of day alone, and dates whose result leaves the 16-bit year.
        const Date unchanged[] = {{0, 0, 5, 10, 0, 0, 0}, {0, 3, 0, 10, 0, 0, 0}, {32767, 12, 31, 23, 0, 0, 7}};
        // A month or day of 0 marks a value without a full date. The last entry plus two hours
        // would fall in year 32768, one more than an int16_t can hold.
        for (const Date& u : unchanged) {
            SCOPED_TRACE(Show(u));
            Date a = u;
            VSystem::UTCToLocalTime(a.data());
            EXPECT_EQ(a, u);
        }
        // The same limit from below: 1:00 on 1 January of year -32768 minus two hours lies in a
        // year that does not fit, so the array must stay as it is.
        Date early = {-32768, 1, 1, 1, 0, 0, 0};
        Date e = early;
        VSystem::LocalToUTCTime(e.data());
        EXPECT_EQ(e, early);
        // A null array is accepted and ignored by both conversions.
        VSystem::UTCToLocalTime(nullptr);
        VSystem::LocalToUTCTime(nullptr);
    }
    {
        StTimeZone tz("America/New_York");
        // The clocks change at 07:00 UTC on this day. 6:30 is still converted with -5 h to 1:30,
        // while 7:30 gets -4 h and becomes 3:30.
        Date winter = {2024, 3, 10, 6, 30, 0, 0};
        VSystem::UTCToLocalTime(winter.data());
        EXPECT_EQ(Show(winter), Show({2024, 3, 10, 1, 30, 0, 0}));
        Date summer = {2024, 3, 10, 7, 30, 0, 0};
        VSystem::UTCToLocalTime(summer.data());
        EXPECT_EQ(Show(summer), Show({2024, 3, 10, 3, 30, 0, 0}));
        Date leap = {2024, 3, 1, 2, 0, 0, 0};
        VSystem::UTCToLocalTime(leap.data());
        EXPECT_EQ(Show(leap), Show({2024, 2, 29, 21, 0, 0, 0}));
    }
}

// A local time in the hour that clocks turned back repeat is read as its
// first occurrence, whatever was converted before it; one in the hour that
// clocks skipped is read with the offset of before the change.
TEST(VSystemDates, LocalTimeDependsOnTheDateAlone)
{
    struct Case {
        const char* zone;
        Date local;
        Date utc;
    };
    // In the Lord Howe case 1:45 occurs twice, with offsets +11 h and +10:30 h. The first gives
    // 14:45 UTC on the day before and the second 15:15, so 14:45 is expected.
    const Case cases[] = {
        // Dublin keeps Irish time in summer and turns to GMT in winter.
        {"Europe/Dublin", {2024, 10, 27, 1, 25, 17, 0}, {2024, 10, 27, 0, 25, 17, 0}},
        {"Europe/Dublin", {2024, 3, 31, 1, 30, 0, 0}, {2024, 3, 31, 1, 30, 0, 0}},
        {"Europe/Dublin", {2024, 10, 27, 2, 0, 0, 0}, {2024, 10, 27, 2, 0, 0, 0}},
        {"America/New_York", {2024, 11, 3, 1, 30, 0, 0}, {2024, 11, 3, 5, 30, 0, 0}},
        {"America/New_York", {2024, 3, 10, 2, 30, 0, 0}, {2024, 3, 10, 7, 30, 0, 0}},
        {"Australia/Lord_Howe", {2024, 4, 7, 1, 45, 0, 0}, {2024, 4, 6, 14, 45, 0, 0}},
    };
    // Conversions before: a summer date, a winter date, the same date.
    const Date before[] = {{2024, 7, 1, 12, 0, 0, 0}, {2024, 1, 15, 12, 0, 0, 0}, {2024, 11, 3, 1, 30, 0, 0},
                           {2024, 10, 27, 1, 25, 17, 0}, {2024, 4, 7, 1, 45, 0, 0}};
    for (const Case& c : cases) {
        StTimeZone tz(c.zone);
        for (const Date& b : before) {
            SCOPED_TRACE(std::string(c.zone) + " " + Show(c.local) + " after " + Show(b));
            Date first = b;
            // The result is not checked. The conversion runs only so that any state it leaves
            // behind could show in the one that follows.
            VSystem::LocalToUTCTime(first.data());
            Date d = c.local;
            VSystem::LocalToUTCTime(d.data());
            EXPECT_EQ(Show(d), Show(c.utc));
        }
    }
}

TEST(VSystemDates, CurrentTimeAndOffset)
{
    StTimeZone tz("Australia/Lord_Howe");
    Date utc;
    Date local;
    VSystem::GetSystemUTCTime(utc.data());
    VSystem::GetSystemLocalTime(local.data());
    time_t now = ::time(nullptr);
    struct tm f = ToFields(utc);
    // The clocks are read one after another, so a few seconds of difference are allowed.
    EXPECT_LE(std::llabs(static_cast<long long>(::timegm(&f) - now)), 5);
    EXPECT_GE(utc[6], 0);
    EXPECT_LT(utc[6], 1000);
    Date asLocal = utc;
    VSystem::UTCToLocalTime(asLocal.data());
    struct tm a = ToFields(asLocal);
    struct tm b = ToFields(local);
    // Both local readings go through timegm as if they were UTC. The error is the same on both
    // sides and cancels out in the difference.
    EXPECT_LE(std::llabs(static_cast<long long>(::timegm(&a) - ::timegm(&b))), 5);

    // Lord Howe is 10:30 ahead in winter and shifts by half an hour.
    struct tm fields;
    ::localtime_r(&now, &fields);
    EXPECT_EQ(VSystem::GetGMTOffset(true), fields.tm_gmtoff);
    // With false the daylight shift is left out: 10.5 hours times 3600 is 37800 seconds. With true
    // the offset in force now is expected, as localtime_r reports it.
    EXPECT_EQ(VSystem::GetGMTOffset(false), 37800);

    // Replaces the zone above until the end of the test. It has no daylight time, so both forms
    // give 2 * 3600 = 7200.
    StTimeZone east("XXT-2");
    EXPECT_EQ(VSystem::GetGMTOffset(true), 7200);
    EXPECT_EQ(VSystem::GetGMTOffset(false), 7200);
}

TEST(VSystemClocks, MonotonicClocksAndDelays)
{
    uint64_t start = VSystem::GetCurrentTime();
    uint32_t startTicks = VSystem::GetCurrentTicks();
    int64_t startCounter = 0;
    VSystem::GetProfilingCounter(startCounter);
    VSystem::Delay(50);
    // A negative delay counts in microseconds and a positive one in milliseconds, so the two waits
    // add up to at least 52 ms.
    VSystem::Delay(-2000); // 2 ms
    VSystem::Delay(0);
    int64_t counter = 0;
    VSystem::GetProfilingCounter(counter);
    EXPECT_GE(VSystem::GetCurrentTime() - start, 52u);
    // Ticks run at 60 a second, so 52 ms span 3.12 ticks and at least 3 whole ones must have been
    // counted.
    EXPECT_GE(VSystem::GetCurrentDeltaTicks(startTicks), 3u);
    EXPECT_GE(counter - startCounter, 52 * VSystem::GetProfilingFrequency() / 1000);
    // A start that lies ahead of the clock gives the distance to it, not a wrapped unsigned
    // difference.
    EXPECT_EQ(VSystem::GetCurrentDeltaTicks(VSystem::GetCurrentTicks() + 1000000), 1000000u);
}

TEST(VSystemFigures, ProcessorUseIsOneShareOfAllProcessors)
{
    using Ticks = std::vector<XLinuxSystem::ProcessorTicks>;
    // Each pair holds total ticks and, within them, idle ticks. In the first case each processor
    // gains 100 in total and 50 idle, so (400 - 200) / 400 = 0.5. The vectors must have the same,
    // non-zero number of processors, or nothing is computed.
    struct Case {
        Ticks before;
        Ticks after;
        bool computed;
        double use;
    };
    const Case cases[] = {
        // Four processors, each half busy: half of the machine.
        {{{100, 50}, {100, 50}, {100, 50}, {100, 50}}, {{200, 100}, {200, 100}, {200, 100}, {200, 100}}, true, 0.5},
        // One of two fully busy.
        {{{0, 0}, {0, 0}}, {{100, 0}, {100, 100}}, true, 0.5},
        // No tick passed.
        {{{10, 5}}, {{10, 5}}, true, 0.0},
        // A counter restarted: that processor counts for nothing.
        {{{500, 100}, {100, 0}}, {{10, 5}, {200, 100}}, true, 0.0},
        // Different processors, or no previous call.
        {{{1, 1}}, {{2, 2}, {2, 2}}, false, 0.0},
        {{}, {{2, 2}}, false, 0.0},
    };
    for (const Case& c : cases) {
        double use = -1;
        EXPECT_EQ(system_p::ComputeProcessorsUse(c.before, c.after, use), c.computed);
        if (c.computed) {
            EXPECT_DOUBLE_EQ(use, c.use);
        }
    }

    double use = -1;
    // Forgets the earlier sample, so the next call has nothing to compare with: it returns false
    // and sets the use to 0. The delay then lets ticks pass before the second sample.
    VSystem::DeInit();
    EXPECT_FALSE(VSystem::GetProcessorsPercentageUse(use));
    EXPECT_EQ(use, 0.0);
    VSystem::Delay(20);
    EXPECT_TRUE(VSystem::GetProcessorsPercentageUse(use));
    EXPECT_GE(use, 0.0);
    EXPECT_LE(use, 1.0);

    double app = VSystem::GetApplicationProcessorsPercentageUse();
    EXPECT_GE(app, 0.0);
    EXPECT_LE(app, 1.0);
    EXPECT_GE(VSystem::GetNumberOfProcessors(), 1);
}

TEST(VSystemFigures, NetworkRatesNeedElapsedTime)
{
    // Running totals of received and sent data with a time in milliseconds, before and after. In
    // the first case 2000 and 500 more within 500 ms make 4000 and 1000 a second.
    struct Case {
        uint64_t rx0, tx0, ms0, rx1, tx1, ms1;
        bool computed;
        double rx, tx;
    };
    const Case cases[] = {
        {1000, 2000, 100, 3000, 2500, 600, true, 4000.0, 1000.0},
        {1000, 2000, 100, 1000, 2000, 100, false, 0, 0}, // no time passed
        {1000, 2000, 100, 5000, 9000, 100, false, 0, 0}, // same millisecond
        {1000, 2000, 100, 999, 2500, 600, false, 0, 0},  // a total fell
        {1000, 2000, 100, 1500, 1999, 600, false, 0, 0},
        {0, 0, 500, 0, 0, 400, false, 0, 0},             // clock went back
    };
    for (const Case& c : cases) {
        double rx = -1;
        double tx = -1;
        EXPECT_EQ(system_p::ComputeNetworkRates(c.rx0, c.tx0, c.ms0, c.rx1, c.tx1, c.ms1, rx, tx), c.computed);
        if (c.computed) {
            EXPECT_DOUBLE_EQ(rx, c.rx);
            EXPECT_DOUBLE_EQ(tx, c.tx);
        }
    }

    // The first call gives no values; a later one gives two or none.
    std::vector<double> rates = {1, 2, 3};
    EXPECT_FALSE(VSystem::GetInOutNetworkStats(rates));
    EXPECT_TRUE(rates.empty());
    VSystem::Delay(5);
    if (VSystem::GetInOutNetworkStats(rates)) {
        ASSERT_EQ(rates.size(), 2u);
        EXPECT_GE(rates[0], 0.0);
        EXPECT_GE(rates[1], 0.0);
    } else {
        EXPECT_TRUE(rates.empty());
    }
}

TEST(VSystemFigures, MemoryAndProcesses)
{
    EXPECT_GT(VSystem::GetPhysicalMemSize(), 0u);
    EXPECT_LE(VSystem::GetPhysicalFreeMemSize(), VSystem::GetPhysicalMemSize());
    EXPECT_GT(VSystem::GetApplicationPhysicalMemSize(), 0u);
    EXPECT_GE(VSystem::VirtualMemoryUsedSize(), VSystem::GetApplicationPhysicalMemSize());
    EXPECT_TRUE(VSystem::AllowedToGetSystemInfo());

    // The marker at the front must survive, which shows that the list is added to and not
    // replaced.
    std::vector<int32_t> pids = {-7};
    VSystem::GetProcessList(pids);
    EXPECT_EQ(pids.front(), -7); // appended to
    EXPECT_NE(std::find(pids.begin(), pids.end(), ::getpid()), pids.end());
    // Process 1 exists on any running Linux system, so it must be listed beside the test's own
    // process.
    EXPECT_NE(std::find(pids.begin(), pids.end(), 1), pids.end());
}

TEST(VSystemFigures, KillProcessRefusesGroupsAndEveryone)
{
    // Any of these reaching kill() would hit this very process (or more).
    for (int32_t pid : {0, -1, -2, -static_cast<int32_t>(::getpgrp()), INT32_MIN})
        EXPECT_FALSE(VSystem::KillProcess(pid)) << pid;

    // The child only waits for a signal. Should pause return, it leaves through _exit, so that it
    // runs neither the remaining tests nor the exit handlers copied from the parent.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    EXPECT_TRUE(VSystem::KillProcess(child));
    int status = 0;
    // A killed child keeps its process number until it has been waited for, and could still be
    // signalled. Only after this call can KillProcess be expected to fail.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    EXPECT_FALSE(VSystem::KillProcess(child)); // reaped: gone
}

TEST(VSystemFigures, VersionsAndFixedValues)
{
    for (int32_t v : {0, 6, 8, 12, 13})
        EXPECT_TRUE(VSystem::IsSystemVersionOrAbove(static_cast<SystemVersion>(v)));
    EXPECT_GT(VSystem::LINUX_GetSystemVersionDecimal(), 20000);

    struct Release {
        const char* text;
        int32_t decimal;
    };
    // The number is major * 10000 + minor * 100 + patch: 6.1.12 gives 60112 and 10.6.5 gives
    // 100605. Missing parts count as 0, reading stops at the first suffix, so the 18 in 6.1.0-18
    // is ignored, and text without a leading number gives 0.
    const Release releases[] = {{"6.1.12-amd64", 60112}, {"6.1.0-18-amd64", 60100}, {"5.15", 51500},
                                {"4", 40000},            {"", 0},                   {"x.y", 0},
                                {"10.6.5", 100605}};
    for (const Release& r : releases)
        EXPECT_EQ(system_p::VersionDecimalFromRelease(r.text), r.decimal) << r.text;

    // PRETTY_NAME comes first on purpose: a plain search for NAME= would find it there. In the
    // same way VERSION must not match VERSION_ID. Values occur both with and without quotes, and
    // the quotes are not part of the result.
    const std::string osRelease = "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n"
                                  "VERSION_ID=\"12\"\nID=debian\n";
    EXPECT_EQ(system_p::OSReleaseValue(osRelease, "NAME"), "Debian GNU/Linux");
    EXPECT_EQ(system_p::OSReleaseValue(osRelease, "VERSION_ID"), "12");
    EXPECT_EQ(system_p::OSReleaseValue(osRelease, "ID"), "debian");
    EXPECT_EQ(system_p::OSReleaseValue(osRelease, "VERSION"), "");
    EXPECT_EQ(system_p::FormatOSVersion("Debian GNU/Linux", "12"), "Debian GNU/Linux (12)");

    struct Clicks {
        double seconds;
        int32_t ticks;
    };
    // Seconds times 60 give ticks, so 0.25 becomes 15. Zero, negative and NAN fall back to 30, and
    // so does 0.001, which comes to only 0.06 of a tick.
    const Clicks clicks[] = {{0.5, 30}, {0.25, 15}, {1.0, 60}, {0.0, 30}, {-1.0, 30}, {0.001, 30}, {NAN, 30}};
    for (const Clicks& c : clicks)
        EXPECT_EQ(system_p::DoubleClickTicksFromSeconds(c.seconds), c.ticks) << c.seconds;
    EXPECT_EQ(VSystem::GetDoubleClicTicks(), 30);
    EXPECT_EQ(VSystem::GetSelectDelayTicks(), 15);

    VSystem::SetCenturyPivotYear(30);
    EXPECT_EQ(VSystem::GetCenturyPivotYear(), 30);
    // The pivot year is kept by VSystem beyond this test, so it is set to 0 again for whatever
    // runs next.
    VSystem::SetCenturyPivotYear(0);
}

TEST(VSystemFigures, ProcessorNameCompaction)
{
    struct Case {
        const char* in;
        const char* out;
    };
    // Runs of blanks shrink to one space, and blanks at both ends go, the tab included. A text of
    // one single space is kept as it is, while three spaces become empty.
    const Case cases[] = {
        {"  Intel(R)  Xeon(R)   CPU  @ 2.20GHz \t", "Intel(R) Xeon(R) CPU @ 2.20GHz"},
        {"AMD EPYC", "AMD EPYC"},
        {" ", " "},
        {"", ""},
        {"   ", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(system_p::CompactProcessorName(c.in), c.out) << '"' << c.in << '"';
}

TEST(VSystemFigures, RandomNumbersAndSymbols)
{
    std::set<int32_t> seen;
    for (int i = 0; i < 64; ++i) {
        int32_t strong = VSystem::Random(false);
        int32_t plain = VSystem::Random(true);
        EXPECT_GE(strong, 0);
        EXPECT_GE(plain, 0);
        seen.insert(strong);
    }
    // Among 64 draws a few chance repeats are tolerated, but a generator stuck on a few values
    // fails. Only the results of Random(false) are collected.
    EXPECT_GT(seen.size(), 60u);

    EXPECT_EQ(system_p::DemangleSymbol("_ZN4qurn7VSystem4BeepEv"), "qurn::VSystem::Beep()");
    // A name that is not in mangled form comes back unchanged, and so does an empty one.
    EXPECT_EQ(system_p::DemangleSymbol("main"), "main");
    EXPECT_EQ(system_p::DemangleSymbol(""), "");
}

TEST(VSystemVirtualMemory, PagesAreReservedFreedAndDescribed)
{
    const size_t page = VSystem::GetVMPageSize();
    ASSERT_GT(page, 0u);
    // Only a power of two shares no bit with the number below it: 4096 & 4095 is 0. Zero would
    // pass as well, so it is ruled out first.
    EXPECT_EQ(page & (page - 1), 0u);
    EXPECT_EQ(VSystem::RoundUpVMPageSize(0), 0u);
    EXPECT_EQ(VSystem::RoundUpVMPageSize(1), page);
    EXPECT_EQ(VSystem::RoundUpVMPageSize(page), page);
    EXPECT_EQ(VSystem::RoundUpVMPageSize(page + 1), 2 * page);
    // No multiple of the page size at or above SIZE_MAX fits in a size_t, and 0 is returned in
    // place of a wrapped size.
    EXPECT_EQ(VSystem::RoundUpVMPageSize(SIZE_MAX), 0u);

    // Reserve three pages, free the middle one: a query there reports a free
    // gap of one page, a query at the first page reports it in use.
    auto* region = static_cast<char*>(VSystem::VirtualAlloc(3 * page, nullptr));
    ASSERT_NE(region, nullptr);
    // Writing to all three pages shows that the whole reservation can be used, not just its first
    // page.
    std::memset(region, 1, 3 * page);
    VSystem::VirtualFree(region + page, page, false);

    size_t size = 0;
    uint32_t flags = 99;
    const void* base = nullptr;
    EXPECT_TRUE(VSystem::VirtualQuery(region + page, &size, &flags, &base));
    EXPECT_EQ(flags, 1u);
    EXPECT_EQ(base, region + page);
    EXPECT_EQ(size, page);

    // The size is counted from the address asked about to the end of the gap, so 100 bytes further
    // in it is 100 smaller. The base may be left out by passing null.
    EXPECT_TRUE(VSystem::VirtualQuery(region + page + 100, &size, &flags, nullptr));
    EXPECT_EQ(size, page - 100);

    EXPECT_TRUE(VSystem::VirtualQuery(region, &size, &flags, &base));
    EXPECT_EQ(flags, 0u);
    // Only bounds are checked, because the system may join the page with neighbouring mappings.
    // The reported range can start below region but must reach the end of its first page.
    EXPECT_LE(static_cast<const void*>(base), static_cast<const void*>(region));
    EXPECT_GE(static_cast<const char*>(base) + size, region + page);

    // Reserving exactly at the freed page succeeds; at a page in use it fails.
    void* again = VSystem::VirtualAlloc(page, region + page);
    EXPECT_EQ(again, region + page);
    // The address is a demand and not a hint: if the page is taken, the call fails and what is
    // mapped there stays.
    EXPECT_EQ(VSystem::VirtualAlloc(page, region), nullptr);

    bool physical = true;
    void* wired = VSystem::VirtualAllocPhysicalMemory(page, nullptr, &physical);
    ASSERT_NE(wired, nullptr);
    // The flag from the allocation goes back to VirtualFree, so that the block is released in the
    // way it was obtained.
    VSystem::VirtualFree(wired, page, physical);
    // Releases all three pages at once, including the middle one, which was reserved again through
    // again.
    VSystem::VirtualFree(region, 3 * page, false);
}

TEST(VSystemTexts, SystemProcessorAndUserNames)
{
    // The os-release values, read here on their own.
    std::string release;
    {
        std::ifstream in("/etc/os-release");
        if (!in)
            in.open("/usr/lib/os-release");
        std::stringstream text;
        text << in.rdbuf();
        release = text.str();
    }
    VString os;
    VSystem::GetOSVersionString(os);
    EXPECT_EQ(Units(os), Units(system_p::OSReleaseValue(release, "NAME") + " (" +
                               system_p::OSReleaseValue(release, "VERSION_ID") + ")"));
    // Starts with other text to show that the name replaces the content and is not appended to it.
    VString again("stale");
    VSystem::GetOSVersionString(again);
    EXPECT_EQ(Units(again), Units(os));

    VString full("stale");
    VString compact("stale");
    VSystem::GetProcessorTypeString(full, false);
    VSystem::GetProcessorTypeString(compact, true);
    std::string brand;
    VString brandText("stale");
    VError brandError = XLinuxSystem::GetProcessorBrandName(brandText);
    // Whether a brand name exists depends on the machine, so both outcomes are checked. Without
    // one the error is returned, the text is emptied, and both forms of the processor type are
    // "-".
    if (XLinuxSystem::GetProcessorBrandName(brand)) {
        EXPECT_EQ(brandError, VE_OK);
        EXPECT_EQ(Units(full), Units(brand));
        EXPECT_EQ(Units(compact), Units(system_p::CompactProcessorName(brand)));
    } else {
        EXPECT_EQ(brandError, MakeToolboxError(1));
        EXPECT_EQ(brandText.GetLength(), 0);
        EXPECT_EQ(Units(full), u"-");
        EXPECT_EQ(Units(compact), u"-");
    }

    char host[256] = {};
    // One byte less than the array is offered, because gethostname need not end a shortened name
    // with a zero; the last byte stays zero from the initialisation.
    ASSERT_EQ(::gethostname(host, sizeof(host) - 1), 0);
    VString hostName;
    EXPECT_TRUE(VSystem::GetHostName(hostName));
    EXPECT_EQ(Units(hostName), Units(std::string(host)));

    VString user;
    EXPECT_TRUE(VSystem::GetLoginUserName(user));
    EXPECT_GT(user.GetLength(), 0);
}

TEST(VSystemTexts, ProcessNamesAndPaths)
{
    std::string comm;
    {
        std::ifstream in("/proc/self/comm");
        std::getline(in, comm);
    }
    VString name;
    EXPECT_TRUE(VSystem::GetProcessName(::getpid(), name));
    EXPECT_EQ(Units(name), Units(comm));

    char exe[4096] = {};
    // readlink does not end its result with a zero. The array starts zeroed and its last byte is
    // never offered, so exe is always a terminated string.
    ASSERT_GT(::readlink("/proc/self/exe", exe, sizeof(exe) - 1), 0);
    VString path;
    EXPECT_TRUE(VSystem::GetProcessPath(::getpid(), path));
    EXPECT_EQ(Units(path), Units(std::string(exe)));

    // No such process: the strings are left as they were.
    for (int32_t pid : {0, -1, INT32_MAX}) {
        VString kept("kept");
        EXPECT_FALSE(VSystem::GetProcessName(pid, kept));
        EXPECT_FALSE(VSystem::GetProcessPath(pid, kept));
        EXPECT_EQ(Units(kept), u"kept");
    }
}

TEST(VSystemTexts, DemanglingAndAlerts)
{
    VString text;
    VSystem::DemangleSymbol("_ZN4qurn7VSystem14GetCurrentTimeEv", text);
    EXPECT_EQ(Units(text), u"qurn::VSystem::GetCurrentTime()");
    VSystem::DemangleSymbol("plain_C_name", text);
    EXPECT_EQ(Units(text), u"plain_C_name");

    // Nothing can be shown here: the alert reports so and answers nothing.
    uint32_t answer = 77;
    EXPECT_FALSE(VSystem::DisplayNotification(VString("Title"), VString("Message"), 4 | 0x10, &answer));
    // The call returns false but still writes the answer, which replaces the 77. The next call
    // shows that the answer pointer may be null.
    EXPECT_EQ(answer, static_cast<uint32_t>(eAlertAnswer_None));
    EXPECT_FALSE(VSystem::DisplayNotification(VString(""), VString("Message"), 0, nullptr));
    VSystem::CancelAllPendingUserNotifications();
}
