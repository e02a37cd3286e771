// VStringNumbersTest.cpp - numbers as text, printf-style formatting and
// placeholders.
#include "VString.h"
#include "VStringTestSupport_p.h"

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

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

// The round-trip form by its definition: "%.14G" when that reads back as the
// same double, else the first of "%.15G" to "%.17G" that does.
std::string RoundTripByDefinition(double inValue)
{
    char text[64];
    for (int precision = 14; precision <= 17; ++precision) {
        std::snprintf(text, sizeof(text), "%.*G", precision, inValue);
        if (std::strtod(text, nullptr) == inValue)
            break;
    }
    return text;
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
    }
    size_t wrong = 0;
    for (double value : values) {
        char text[VString::kRealTextRoom];
        const std::string ours(text, static_cast<size_t>(VString::FormatRealRoundTrip(value, text)));
        const std::string expected = RoundTripByDefinition(value);
        if (ours != expected && ++wrong <= 10)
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
