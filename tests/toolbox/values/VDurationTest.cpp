// Tests of durations: calendar parts and the seconds and ISO 8601 texts.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "ValueTestSupport_p.h"
#include "VDuration.h"
#include "VDuration_p.h"
#include "VLong.h"

namespace qurn {
namespace {

using namespace duration_p;
using testing_p::Text;

TEST(VDurationText, Writing)
{
    struct Case {
        int64_t ms;
        bool isNull;
        uint32_t options;
        const char* expected;
    };
    const int64_t dhmsm = 86400000 + 3600000 + 60000 + 1000 + 1;
    const Case cases[] = {
        {1999, false, 0, "1"},
        {-1999, false, 0, "-1"},
        {5000, true, 0, "5"},
        {1500, false, 1, "PT0H0M1.50000000000000S"},
        {86400000, false, 1, "P1DT0H0M0S"},
        {3723000, false, 1, "PT1H2M3S"},
        {dhmsm, false, 1, "P1DT1H1M1.00100000000000S"},
        {-1500, false, 1, "PT0H0M-1.50000000000000S"},
        {0, true, 1, "P-1DT-1H-1M-1.00100000000000S"},
        {INT64_MAX, false, 1, "P106751991167DT7H12M55.80700000000000S"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatXML(c.ms, c.isNull, c.options), c.expected) << c.ms;
}

TEST(VDurationText, ReadingIso8601)
{
    struct Case {
        const char* text;
        int64_t expected;
    };
    const Case cases[] = {
        {"P1Y2M3DT4H5M6.5S", (360 + 60 + 3) * 86400000LL + 4 * 3600000LL + 5 * 60000LL + 6500},
        {"PT600H", 600 * 3600000LL},
        {"PT0.07S", 70},
        {"PT3.004S", 3004},
        {"PT1.0019S", 1001},
        {"PT-1.5S", -1500},
        {"P1DT1H1M1.00100000000000S", 86400000 + 3600000 + 60000 + 1000 + 1},
        {"PT1M", 60000},
        {"P2D", 2 * 86400000LL},
    };
    for (const Case& c : cases) {
        int64_t ms = 0;
        EXPECT_TRUE(ParseIso8601(c.text, ms)) << c.text;
        EXPECT_EQ(ms, c.expected) << c.text;
    }
    // No part, or counts beyond 64 bits.
    for (const char* text : {"P", "P99999999999Y", "P2147483647Y2147483647M"}) {
        int64_t ms = 0;
        EXPECT_FALSE(ParseIso8601(text, ms)) << text;
    }
}

// What the writer gives reads back as the same count: the ISO 8601 form of
// every count (random ones over the whole 64-bit range, both ends), and the
// whole seconds of counts of whole seconds.
TEST(VDurationText, RoundTripOfWrittenForms)
{
    std::mt19937_64 random(20261219);
    std::vector<int64_t> counts = {0, 1, -1, 999, 1500, -1500, 86399999, 90061001, -90061001, 123456789012,
                                   INT64_MAX, INT64_MIN, INT64_MAX - 1, INT64_MIN + 1};
    for (int i = 0; i < 2000; ++i) {
        const int64_t r = static_cast<int64_t>(random());
        counts.push_back(r >> (random() % 64)); // every magnitude
    }
    for (const int64_t ms : counts) {
        VDuration written(ms);
        VString text;
        written.GetXMLString(text, 1);
        VDuration read(7);
        ASSERT_TRUE(read.FromXMLString(text)) << Text(text);
        ASSERT_EQ(read.GetLong8(), ms) << Text(text);
        ASSERT_FALSE(read.IsNull()) << Text(text);
        const int64_t seconds = ms / 1000 * 1000;
        VDuration wholeSeconds(seconds);
        wholeSeconds.GetXMLString(text);
        ASSERT_TRUE(read.FromXMLString(text)) << Text(text);
        ASSERT_EQ(read.GetLong8(), seconds) << Text(text);
    }
}

// Durations of XML Schema read as what they say, a number of seconds with
// its fraction too; any other text is refused (false, the duration null)
// rather than read as some other length: a sign before the P, a week, a
// fraction of another unit than the second, units out of order, no part, a
// point without digits on both sides (the lexical form's seconds are
// [0-9]+(\.[0-9]+)?).
TEST(VDurationText, XMLTextsReadAsWhatTheySayOrAreRefused)
{
    const int64_t h = 3600000;
    const struct {
        const char* text;
        int64_t expected;
    } read[] = {
        {"-PT1H", -h},
        {"+PT1H", h},
        {"-P1DT2H", -(86400000 + 2 * h)},
        {" PT1H\n", h},
        {"PT1,5S", 1500},
        {"P0D", 0},
        {"P1M", 30 * 86400000LL},
        {"PT1M", 60000},
        {"P-1DT-1H-1M-1.00100000000000S", -(86400000 + h + 60000 + 1001)},
        {"1.5", 1500},
        {"-2", -2000},
        {"90", 90000},
        {"", 0},
    };
    for (const auto& c : read) {
        VDuration d(7);
        d.SetNull(true);
        EXPECT_TRUE(d.FromXMLString(VString(c.text))) << c.text;
        EXPECT_EQ(d.GetLong8(), c.expected) << c.text;
        EXPECT_FALSE(d.IsNull()) << c.text;
    }
    for (const char* text : {"PT1.5H", "P1W", "P1.5D", "P", "PT", "P1DT", "P1D1Y", "PT1S1M", "P1Y1Y", "-P-1D",
                             "--PT1H", "p1d", "P 1D", "PT1H garbage", "P99999999999Y", "1e3", "abc", "1.5.5",
                             "-", "PT1H-", "PT.S", "PTS", "PT1..5S", "PT.5.S", "PT-S", "PT1.5", ".", "PT.5S", "PT1.S", "PT1,S", ".5", "5.",
                             "1.5."}) {
        VDuration d(7);
        EXPECT_FALSE(d.FromXMLString(VString(text))) << text;
        EXPECT_TRUE(d.IsNull()) << text;
    }
}

TEST(VDurationText, Parts)
{
    Parts p = PartsOf(-(86400000LL + 3600000 + 60000 + 1000 + 1));
    EXPECT_EQ(p.fDays, -1);
    EXPECT_EQ(p.fHours, -1);
    EXPECT_EQ(p.fMinutes, -1);
    EXPECT_EQ(p.fSeconds, -1);
    EXPECT_EQ(p.fMilliseconds, -1);
}

TEST(VDuration, CopiesKeepTheNullFlag)
{
    VDuration d(5);
    d.SetNull(true);
    VDuration copy(d);
    EXPECT_TRUE(copy.IsNull());
    std::unique_ptr<VValue> clone(d.Clone());
    EXPECT_TRUE(clone->IsNull());
    VDuration assigned(7);
    assigned = d;
    EXPECT_TRUE(assigned.IsNull());
    VDuration viaValue;
    viaValue.FromValue(d);
    EXPECT_TRUE(viaValue.IsNull());
    EXPECT_EQ(viaValue.GetLong8(), 5);
    VDuration same;
    EXPECT_TRUE(same.FromValueSameKind(&d));
    EXPECT_TRUE(same.IsNull());
    // A copy of a duration that is not null stays not null.
    VDuration plain(9);
    VDuration plainCopy(plain);
    EXPECT_FALSE(plainCopy.IsNull());
    EXPECT_EQ(plainCopy.GetLong8(), 9);
}

TEST(VDuration, TextsOfTheValue)
{
    VString text;
    VDuration d(1500);
    d.GetXMLString(text, 1);
    EXPECT_EQ(Text(text), "PT0H0M1.50000000000000S");
    d.GetXMLString(text);
    EXPECT_EQ(Text(text), "1");
    d.GetString(text);
    EXPECT_EQ(Text(text), "1500");
    d.SetNull(true);
    d.GetString(text);
    EXPECT_EQ(Text(text), "");
    d.GetJSONString(text);
    EXPECT_EQ(Text(text), "1500"); // the JSON form writes the count even when null

    struct Case {
        const char* fText;
        int64_t fExpected;
    };
    for (Case c : {Case{"P1Y2M3DT4H5M6.5S", (360 + 60 + 3) * 86400000LL + 4 * 3600000LL + 5 * 60000LL + 6500},
                   Case{"90", 90000}, Case{"", 0}, Case{"12:34", 1234}, Case{"PT0.07S", 70}}) {
        VDuration r(3);
        r.SetNull(true);
        EXPECT_TRUE(r.FromXMLString(VString(c.fText))) << c.fText;
        EXPECT_EQ(r.GetLong8(), c.fExpected) << c.fText;
        EXPECT_FALSE(r.IsNull()) << c.fText;
    }
}

TEST(VDuration, ArithmeticAndParts)
{
    VDuration d;
    d.SetDuration(0, 600, 0, 0, 0);
    EXPECT_EQ(d.GetLong8(), 600 * 3600000LL);
    VDuration h;
    h.AddHours(600);
    EXPECT_EQ(h, d);
    int32_t days, hours, minutes, seconds, ms;
    VDuration n;
    n.SetNull(true);
    n.GetDuration(days, hours, minutes, seconds, ms);
    EXPECT_EQ(days + hours + minutes + seconds + ms, -5);
    VDuration neg(-(86400000LL + 3600000 + 60000 + 1000 + 1));
    neg.GetDuration(days, hours, minutes, seconds, ms);
    EXPECT_EQ(days, -1);
    EXPECT_EQ(hours, -1);
    EXPECT_EQ(ms, -1);
    VDuration a(90061001);
    a.AdjustHour(5);
    EXPECT_EQ(a.GetHour(), 5);
    EXPECT_EQ(a.GetDay(), 1);
    a.AdjustDay(3);
    EXPECT_EQ(a.GetDay(), 3);
    EXPECT_EQ(a.GetHour(), 5);
    VDuration r(10);
    r.Remainder(VDuration(3));
    EXPECT_EQ(r.GetLong8(), 1);
    r.Remainder(VDuration(0)); // a zero divisor changes nothing
    EXPECT_EQ(r.GetLong8(), 1);
    VDuration big(INT64_MIN);
    big.Remainder(VDuration(-1));
    EXPECT_EQ(big.GetLong8(), 0);
    VDuration sat(INT64_MAX);
    sat.AddMilliseconds(10);
    EXPECT_EQ(sat.GetLong8(), INT64_MAX);
    EXPECT_DOUBLE_EQ(VDuration(3000).Divide(VDuration(1000)), 3.0);
    EXPECT_EQ(VDuration(5).CompareTo(VLong(7)), CR_SMALLER);
}

} // namespace
} // namespace qurn
