// VStringNumbersTest.cpp - numbers as text, printf-style formatting and
// placeholders.
#include "VString.h"
#include "VStringTestSupport_p.h"

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <random>
#include <string>
#include <vector>

#include "StPackedDictionaryKey.h"
#include "VValueBag.h"
#include "VDuration.h"
#include "VLong.h"
#include "VTime.h"
#include "VUUID.h"

namespace qurn {
namespace {

using namespace vstringtest;

// ---------------------------------------------------------------------------
// Numbers and formatting

TEST(VStringNumbers, DecimalAndHexText)
{
    VString s;
    s.FromLong(INT32_MIN);
    EXPECT_EQ(Units(s), U("-2147483648"));
    s.FromLong8(INT64_MIN);
    EXPECT_EQ(Units(s), U("-9223372036854775808"));
    s.FromLong(0);
    EXPECT_EQ(Units(s), U("0"));
    s.FromULong8(UINT64_MAX);
    EXPECT_EQ(Units(s), U("18446744073709551615"));
    s.FromByte(-5);
    EXPECT_EQ(Units(s), U("-5"));
    s.SetNull(true);
    s.FromWord(1234);
    EXPECT_EQ(Units(s), U("1234"));
    EXPECT_FALSE(s.IsNull());
    EXPECT_EQ(Units(VString::ToString(uint32_t{4294967295u})), U("4294967295"));
    EXPECT_EQ(Units(VString::ToString(int64_t{-12})), U("-12"));
    s.FromBoolean(true);
    EXPECT_EQ(Units(s), U("true"));
    s.FromOsType('TEXT');
    EXPECT_EQ(Units(s), U("TEXT"));
    EXPECT_EQ(Units(s.AppendOsType('ab  ')), U("TEXTab  "));

    s.FromHexLong(uint32_t{255});
    EXPECT_EQ(Units(s), U("FF"));
    s.FromHexLong(uint32_t{255}, true);
    EXPECT_EQ(Units(s), U("0x00FF"));
    s.FromHexLong(int32_t{0}, true);
    EXPECT_EQ(Units(s), U("0x0000"));
    s.FromHexLong(uint8_t{0xAB});
    EXPECT_EQ(Units(s), U("AB"));
    s.FromHexLong(int8_t{10}, true);
    EXPECT_EQ(Units(s), U("0x0A"));
    s.FromHexLong(uint64_t{0x123456789}, true);
    EXPECT_EQ(Units(s), U("0x0000000123456789"));
    s.FromHexLong(int64_t{-1});
    EXPECT_EQ(Units(s), U("FFFFFFFFFFFFFFFF"));
    s.FromHexLong(uint32_t{0x12345}, true);
    EXPECT_EQ(Units(s), U("0x00012345"));
}

TEST(VStringNumbers, ReadingText)
{
    struct Case {
        const char* fText;
        int64_t fLong8;
        int32_t fLong;
    };
    const Case cases[] = {
        {"", 0, 0},           {" 1 234", 1234, 1234},      {"12-3", 123, 123},
        {"-0", 0, 0},         {"3.7", 3, 3},               {"-42abc", -42, -42},
        {"4294967296", 4294967296LL, 0}, {"--7", -7, -7},  {"abc", 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VString(c.fText).GetLong8(), c.fLong8) << c.fText;
        EXPECT_EQ(VString(c.fText).GetLong(), c.fLong) << c.fText;
    }
    EXPECT_EQ(VString("40000").GetWord(), 0);
    EXPECT_EQ(VString("-32768").GetWord(), -32768);

    EXPECT_TRUE(VString("TRUE").GetBoolean());
    EXPECT_FALSE(VString("yes").GetBoolean());
    EXPECT_FALSE(VString("1").GetBoolean());
    EXPECT_EQ(VString("ab").GetOsType(), static_cast<uint32_t>('ab  '));
    EXPECT_EQ(VString("TEXTx").GetOsType(), static_cast<uint32_t>('TEXT'));
    EXPECT_EQ(VString("0x1fZ").GetHexLong(), 0x1Fu);
    EXPECT_EQ(VString().GetHexLong(), 0u);

    EXPECT_DOUBLE_EQ(VString("1.5").GetReal(), 1.5);
    EXPECT_DOUBLE_EQ(VString(" -2e3x").GetReal(), -2000.0);
    EXPECT_EQ(VString("nothing").GetReal(), 0.0);

    // A string that is no number answers zero or false through the value interface.
    const VString abc("abc");
    const VValueSingle& value = abc;
    EXPECT_EQ(value.GetByte(), 0);
    EXPECT_EQ(value.GetLong(), 0);
    EXPECT_FALSE(value.GetBoolean());
}

// Switches the calling thread to a locale whose decimal separator is a comma,
// made on the spot from the system's locale sources when none is installed.
class CommaLocale {
public:
    CommaLocale()
    {
        fLocale = newlocale(LC_ALL_MASK, "de_DE.UTF-8", static_cast<locale_t>(nullptr));
        if (fLocale == static_cast<locale_t>(nullptr)) {
            char dir[] = "/tmp/qurn-locale-XXXXXX";
            if (mkdtemp(dir) != nullptr) {
                fDir = dir;
                const std::string command = "localedef -i de_DE -f UTF-8 " + fDir + "/de_DE.UTF-8 >/dev/null 2>&1";
                if (std::system(command.c_str()) == 0) {
                    const char* saved = std::getenv("LOCPATH");
                    const std::string previous = saved != nullptr ? saved : "";
                    setenv("LOCPATH", fDir.c_str(), 1);
#if defined(__SANITIZE_ADDRESS__)
                    // The C library keeps its parse of LOCPATH for good.
                    __lsan_disable();
#endif
                    fLocale = newlocale(LC_ALL_MASK, "de_DE.UTF-8", static_cast<locale_t>(nullptr));
#if defined(__SANITIZE_ADDRESS__)
                    __lsan_enable();
#endif
                    if (saved != nullptr)
                        setenv("LOCPATH", previous.c_str(), 1);
                    else
                        unsetenv("LOCPATH");
                }
            }
        }
        if (fLocale != static_cast<locale_t>(nullptr))
            fPrevious = uselocale(fLocale);
    }
    ~CommaLocale()
    {
        if (fLocale != static_cast<locale_t>(nullptr)) {
            uselocale(fPrevious);
            freelocale(fLocale);
        }
        if (!fDir.empty())
            std::system(("rm -rf " + fDir).c_str());
    }
    bool IsActive() const { return fLocale != static_cast<locale_t>(nullptr); }

private:
    locale_t fLocale = static_cast<locale_t>(nullptr);
    locale_t fPrevious = static_cast<locale_t>(nullptr);
    std::string fDir;
};

TEST(VStringNumbers, RealsIgnoreTheProcessLocale)
{
    CommaLocale comma;
    if (!comma.IsActive())
        GTEST_SKIP() << "no locale with a decimal comma can be had here";
    char check[16];
    std::snprintf(check, sizeof(check), "%.1f", 1.5);
    ASSERT_STREQ(check, "1,5");

    struct Case {
        double fValue;
        const char* fText;
    };
    const Case cases[] = {{1.5, "1.5"}, {0.1, "0.1"}, {1e20, "1E+20"}, {1.0 / 3, "0.33333333333333"}, {-2.25, "-2.25"}};
    for (const Case& c : cases) {
        VString s;
        s.FromReal(c.fValue);
        EXPECT_EQ(Units(s), U(c.fText));
        EXPECT_NEAR(s.GetReal(), c.fValue, 1e-13);
    }
    VString appended("x=");
    EXPECT_EQ(Units(appended.AppendReal(2.5)), U("x=2.5"));
}

// The round-trip form by its definition, with printf and strtod alone: the
// fewest significant digits that read back as the same double and, of those,
// the closest to it: the rounding to that many digits, else (where the
// doubles that read back are not centred on it: powers of two, subnormals)
// the decimal one unit above or below it. Laid out as "%.<p>G" lays out
// digits, p being 14 or that count when greater.
// The decimal of `count` significant digits that reads back as the
// magnitude, preferring the rounding: its digits and the scale of its last.
bool DigitsThatReadBack(double inMagnitude, int inCount, std::string& outDigits, int& outScale)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%.*e", inCount - 1, inMagnitude);
    std::string rounded;
    const char* p = text;
    for (; *p != 'e'; ++p)
        if (*p != '.')
            rounded += *p;
    outScale = std::atoi(p + 1) - (inCount - 1);
    for (int step : {0, 1, -1}) {
        outDigits = std::to_string(std::stoull(rounded) + step);
        if (std::strtod((outDigits + "e" + std::to_string(outScale)).c_str(), nullptr) == inMagnitude)
            return true;
    }
    return false;
}

std::string ShortestByDefinition(double inValue)
{
    if (inValue == 0)
        return std::signbit(inValue) ? "-0" : "0";
    const double magnitude = std::fabs(inValue);
    // A count that reads back stays so with more digits (zeros added).
    int low = 1;
    int high = 17;
    while (low < high) {
        const int middle = (low + high) / 2;
        std::string ignored;
        int scale = 0;
        if (DigitsThatReadBack(magnitude, middle, ignored, scale))
            high = middle;
        else
            low = middle + 1;
    }
    std::string digits;
    int scale = 0;
    if (!DigitsThatReadBack(magnitude, low, digits, scale))
        return "none";
    const int exponent = scale + static_cast<int>(digits.size()) - 1;
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    std::string out = inValue < 0 ? "-" : "";
    if (exponent < -4 || exponent >= std::max(14, low)) {
        out += digits.substr(0, 1) + (digits.size() > 1 ? "." + digits.substr(1) : "") + "E" +
               (exponent < 0 ? "-" : "+") + (std::abs(exponent) < 10 ? "0" : "") + std::to_string(std::abs(exponent));
    } else if (exponent >= 0) {
        const size_t whole = static_cast<size_t>(exponent) + 1;
        digits.resize(std::max(digits.size(), whole), '0');
        out += digits.substr(0, whole) + (digits.size() > whole ? "." + digits.substr(whole) : "");
    } else {
        out += "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
    }
    return out;
}

// Edge cases of the form: subnormals, the ends of the normal range, where
// "%G" turns scientific, powers of two whose 16-digit rounding does not read
// back, integers past 2^53, both zeros.
TEST(VStringNumbers, RoundTripFormIsTheShortest)
{
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {5e-324, "5E-324"},
        {-5e-324, "-5E-324"},
        {1e-323, "1E-323"},
        {1.5e-323, "1.5E-323"},
        {2.225073858507201e-308, "2.225073858507201E-308"}, // the largest subnormal
        {1.2345678e-310, "1.2345678E-310"},
        {2.2250738585072014e-308, "2.2250738585072014E-308"}, // DBL_MIN
        {1.7976931348623157e308, "1.7976931348623157E+308"}, // DBL_MAX
        {0.1, "0.1"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1e21, "1E+21"},
        {1e14, "1E+14"},
        {99999999999999.0, "99999999999999"},
        {123456789012345.0, "123456789012345"},
        {0.0001, "0.0001"},
        {0.00001, "1E-05"},
        {0.0, "0"},
        {-0.0, "-0"},
        {9007199254740992.0, "9007199254740992"},
        {9007199254740994.0, "9007199254740994"},
        {18014398509481984.0, "18014398509481984"},
        {1152921504606846976.0, "1.152921504606847E+18"},
        {std::ldexp(1.0, -44), "5.684341886080802E-14"},
    };
    for (const auto& c : cases) {
        char text[VString::kRealTextRoom];
        EXPECT_EQ(std::string(text, static_cast<size_t>(VString::FormatRealRoundTrip(c.value, text))), c.text);
        EXPECT_EQ(ShortestByDefinition(c.value), c.text) << "the definition";
    }
}

TEST(VStringNumbers, RoundTripFormMatchesItsDefinition)
{
    std::vector<double> values = {
        0.0, -0.0, 0.1, 0.1 + 0.2, 1e20, 123456.789, 1.0 / 3.0, 5e-324, 2.2250738585072009e-308,
        1.7976931348623157e308, 9007199254740991.0, 99999999999999.5, 1e14, -1e14, 0.0001, 0.00001,
        // Halfway between two 16-digit decimals, both of which read back.
        5191.0 / 524288.0, 562949953421312.25,
    };
    for (int exponent = -1074; exponent <= 1023; ++exponent) { // powers of two and their lower neighbours
        values.push_back(std::ldexp(1.0, exponent));
        values.push_back(std::nextafter(std::ldexp(1.0, exponent), 0.0));
    }
    for (int exponent = -323; exponent <= 308; ++exponent) { // powers of ten and their neighbours
        const double ten = std::strtod(("1e" + std::to_string(exponent)).c_str(), nullptr);
        values.insert(values.end(), {ten, std::nextafter(ten, 0.0), std::nextafter(ten, HUGE_VAL)});
    }
    std::mt19937_64 random(15122026);
    for (int i = 0; i < 40000; ++i) {
        uint64_t bits = random();
        double value = 0;
        std::memcpy(&value, &bits, sizeof(value));
        if (!std::isfinite(value))
            continue;
        values.push_back(value);
        // Fewer significant bits, down to none: exact decimals, ties and integers.
        bits &= ~((uint64_t{1} << (random() % 53)) - 1);
        std::memcpy(&value, &bits, sizeof(value));
        values.push_back(value);
        const double whole = static_cast<double>(random() >> (random() % 64));
        values.push_back(std::ldexp(whole, static_cast<int>(random() % 80) - 60));
        bits = random() & 0x800FFFFFFFFFFFFFull; // a subnormal
        std::memcpy(&value, &bits, sizeof(value));
        values.push_back(value);
    }
    size_t wrong = 0;
    for (double value : values) {
        char text[VString::kRealTextRoom];
        const std::string ours(text, static_cast<size_t>(VString::FormatRealRoundTrip(value, text)));
        const std::string expected = ShortestByDefinition(value);
        const double back = std::strtod(ours.c_str(), nullptr);
        if ((ours != expected || std::memcmp(&back, &value, sizeof(value)) != 0) && ++wrong <= 10)
            ADD_FAILURE() << "for " << expected << " the form is " << ours;
    }
    EXPECT_EQ(wrong, 0u) << "of " << values.size();
}

TEST(VStringPrintf, TakesEachArgumentByItsType)
{
    VString name("rows");
    VString s;
    s.Printf("%S has %d %S", &name, 3, &name);
    EXPECT_EQ(Units(s), U("rows has 3 rows"));

    // 64-bit and floating arguments ahead of the extra conversions.
    const VString first("first");
    const VString second(L"s\u00e9cond");
    s.Printf("%lld|%f|%S|%.2e|%ld|%S|%hhd|%zu|%*d|%.*s|%%", INT64_MAX, 2.5, &first, 12345.678,
             static_cast<long>(-7), &second, 300, size_t{9}, 4, 5, 2, "abc");
    EXPECT_EQ(Units(s), u"9223372036854775807|2.500000|first|1.23e+04|-7|s\u00e9cond|44|9|   5|ab|%");

    // %V is the debug text, %A the value's text; bad objects say so.
    VString value("42");
    s.Printf("%V/%A/%A/%S/%S", &value, &value, &name, nullptr, static_cast<VObject*>(&value));
    EXPECT_EQ(Units(s), U("42/42/rows/@@invalid VObject@@/42"));

    // The caller's own semicolons are plain text.
    s.Printf(";;;%S;;;", &name);
    EXPECT_EQ(Units(s), U(";;;rows;;;"));

    // No limit on the output, and appending keeps what was there.
    std::string longText(3000, 'z');
    s.Printf("%s%S", longText.c_str(), &name);
    EXPECT_EQ(s.GetLength(), 3004);
    EXPECT_EQ(Units(s).substr(3000), U("rows"));
    VString log("a");
    log.AppendPrintf(" %u %c %x%S", 7u, 'q', 255u, &name).AppendPrintf("!");
    EXPECT_EQ(Units(log), U("a 7 q ffrows!"));
    log.Printf("%ls %lc %5", L"\u00e9t\u00e9", static_cast<wint_t>(0x1F600));
    EXPECT_EQ(Units(log), u"\u00e9t\u00e9 \U0001F600 %5");
}

TEST(VStringValue, NumbersThroughTheValueInterface)
{
    VString s("42");
    VValueSingle& value = s;
    EXPECT_EQ(value.GetLong(), 42);
    EXPECT_EQ(value.GetLong8(), 42);
    EXPECT_EQ(value.GetWord(), 42);
    EXPECT_DOUBLE_EQ(value.GetReal(), 42.0);
    value.FromReal(0.5);
    EXPECT_EQ(Units(s), U("0.5"));
    value.FromBoolean(false);
    EXPECT_EQ(Units(s), U("false"));
    s.FromULong8(5);
    EXPECT_EQ(Units(s), U("5"));

    VString text("abc");
    VString xml;
    VString("a<b").GetXMLString(xml);
    EXPECT_EQ(Units(xml), U("a&lt;b"));
    EXPECT_TRUE(text.FromXMLString(xml));
    EXPECT_EQ(Units(text), U("a<b"));
    EXPECT_EQ(VString(L"\U0001F600").GetHashValue(), VString(L"\U0001F600").GetHashValue());
}

// A string hands its text to the other kinds and takes theirs.
TEST(VStringValue, OtherKindsReadAndWriteTheirText)
{
    VDuration duration;
    VString("1500").GetValue(duration);
    EXPECT_EQ(duration.GetLong8(), 1500);
    VString s;
    s.FromValue(VDuration(250));
    EXPECT_EQ(Units(s), U("250"));

    VUUID id;
    const VString idText("00112233445566778899AABBCCDDEEFF");
    idText.GetValue(id);
    s.FromValue(id);
    EXPECT_EQ(Units(s), Units(idText));

    VTime time;
    time.FromUTCTime(2024, 3, 5, 1, 2, 3, 0);
    s.FromValue(time);
    VString text;
    time.GetString(text);
    EXPECT_EQ(Units(s), Units(text));
    EXPECT_FALSE(s.IsEmpty());

    EXPECT_TRUE(VString("42").EqualTo(VLong(42), true));
}

TEST(VStringFormat, FillsPlaceholdersFromABag)
{
    VValueBag* bag = new VValueBag();
    bag->SetAttribute(StPackedDictionaryKey("name"), VString("{name}"));
    bag->SetAttribute(StPackedDictionaryKey("n"), VString("3"));
    VString s("{name} has {n} rows, {missing}, { n}, {}, {{n}} and {n}}");
    s.Format(bag, false);
    EXPECT_EQ(Units(s), U("{name} has 3 rows, {missing}, { n}, {}, {{n}} and {n}}"));
    s.Format(bag, true);
    EXPECT_EQ(Units(s), U("{name} has 3 rows, , { n}, {}, {{n}} and {n}}"));
    VString untouched("{n}");
    untouched.Format(nullptr, true);
    EXPECT_EQ(Units(untouched), U("{n}"));
    bag->Release();
}

} // namespace
} // namespace qurn
