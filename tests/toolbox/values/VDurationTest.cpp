// Tests of durations: calendar parts and the seconds and ISO 8601 texts.
#include <gtest/gtest.h>

#include "VDuration_p.h"

namespace qurn {
namespace {

using namespace duration_p;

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
        {"P", 0},
        {"P99999999999Y", 0}, // a year count beyond 32 bits reads as 0
        {"P2147483647Y2147483647M", INT64_MAX},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseIso8601(c.text), c.expected) << c.text;
}

TEST(VDurationText, RoundTripOfWrittenForms)
{
    for (int64_t ms : {0LL, 1LL, 999LL, 1500LL, -1500LL, 86399999LL, 90061001LL, -90061001LL, 123456789012LL}) {
        std::string text = FormatXML(ms, false, 1);
        EXPECT_EQ(ParseIso8601(text), ms) << text;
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
    EXPECT_EQ(ReadLong8("12-3"), 123);
    EXPECT_EQ(ReadLong8("-12.5"), -12);
    EXPECT_EQ(ReadLong("99999999999"), 0);
}

} // namespace
} // namespace qurn
