// Tests of reals: tolerance comparisons, texts in every locale, raw comparisons with options.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

#include "ValueTestSupport_p.h"
#include "VCompareOptions.h"
#include "VLong.h"
#include "VReal.h"

namespace qurn {
namespace {

using testing_p::Text;

std::string XML(double inValue)
{
    VString text;
    VReal::RealToXMLString(inValue, text);
    return Text(text);
}

std::string JSON(double inValue)
{
    VString text;
    VReal(inValue).GetJSONString(text);
    return Text(text);
}

TEST(VReal, TextsAreWrittenAndReadInTheCLocale)
{
    EXPECT_EQ(XML(std::nan("")), "NaN");
    EXPECT_EQ(XML(std::numeric_limits<double>::infinity()), "INF");
    EXPECT_EQ(XML(-std::numeric_limits<double>::infinity()), "-INF");
    // JSON has no notation for infinity or NaN, so both become null, while the XML form above
    // spells them out.
    EXPECT_EQ(JSON(std::numeric_limits<double>::infinity()), "null");
    EXPECT_EQ(JSON(std::nan("")), "null");
    EXPECT_EQ(JSON(0.1), "0.1");
    EXPECT_EQ(JSON(1e20), "1E+20");
    EXPECT_EQ(XML(-2.5), "-2.5");

    struct Case {
        const char* fText;
        bool fAccepted;
        double fValue;
    };
    // A comma is taken as the decimal point and an empty text as 0. The whole text must be a
    // number: "3.5x" is refused and the value keeps its 9.0.
    for (Case c : {Case{"3,5", true, 3.5}, Case{"3.5", true, 3.5}, Case{"", true, 0.0}, Case{"-1e3", true, -1000.0},
                   Case{"3.5x", false, 0}, Case{"abc", false, 0}}) {
        VReal r(9.0);
        EXPECT_EQ(r.FromXMLString(VString(c.fText)), c.fAccepted) << c.fText;
        EXPECT_DOUBLE_EQ(r.GetReal(), c.fAccepted ? c.fValue : 9.0) << c.fText;
    }
    VReal r(9.0);
    // Unlike the XML reader, the JSON one reports no error for an unreadable text and sets 0.
    EXPECT_EQ(r.FromJSONString(VString("nope")), VE_OK);
    EXPECT_EQ(r.GetReal(), 0.0);

    // A locale with a decimal comma changes nothing.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because a later setlocale call may overwrite the string the pointer refers to.
    std::string saved = previous != nullptr ? previous : "C";
    // Either locale will do, and a machine with neither skips these checks.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr || std::setlocale(LC_NUMERIC, "fr_FR.UTF-8") != nullptr) {
        EXPECT_EQ(XML(2.5), "2.5");
        EXPECT_EQ(JSON(2.5), "2.5");
        VString text;
        VReal(0.25).GetString(text);
        EXPECT_EQ(Text(text), "0.25");
        VReal read;
        EXPECT_TRUE(read.FromXMLString(VString("1.5")));
        EXPECT_DOUBLE_EQ(read.GetReal(), 1.5);
        read.FromString(VString("2.75"));
        EXPECT_DOUBLE_EQ(read.GetReal(), 2.75);
    }
    // The locale belongs to the whole process, so later tests would otherwise run with the comma.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(VReal, ComparisonsWithToleranceAndOptions)
{
    // The numbers differ by 5e-7, which the default tolerance still covers; the 1e-9 set below
    // does not.
    EXPECT_EQ(VReal(1.0).CompareTo(VReal(1.0000005)), CR_EQUAL);
    EXPECT_EQ(VReal(1.0).CompareTo(VLong(2)), CR_SMALLER);
    VCompareOptions options;
    options.fEpsilon = 1e-9;
    VReal other(1.0000005);
    EXPECT_EQ(VReal(1.0).CompareToSameKindWithOptions(&other, options), CR_SMALLER);
    // A tolerance of 0 still finds equal numbers equal.
    options.fEpsilon = 0.0;
    VReal same(1.5);
    EXPECT_EQ(VReal(1.5).CompareToSameKindWithOptions(&same, options), CR_EQUAL);
    EXPECT_TRUE(VReal(1.5).EqualToSameKindWithOptions(&same, options));

    double nan = std::nan(""), one = 1.0, close = 1.0000005;
    options.fEpsilon = 1e-6;
    // NaN sorts below 1.0 and equals itself, so raw data containing it still has a consistent
    // order, which the language's own operators would not give.
    EXPECT_EQ(VReal::sInfo.CompareTwoPtrToDataWithOptions(&nan, &one, options), CR_SMALLER);
    EXPECT_EQ(VReal::sInfo.CompareTwoPtrToDataWithOptions(&one, &nan, options), CR_BIGGER);
    EXPECT_EQ(VReal::sInfo.CompareTwoPtrToDataWithOptions(&nan, &nan, options), CR_EQUAL);
    EXPECT_EQ(VReal::sInfo.CompareTwoPtrToDataWithOptions(&one, &close, options), CR_EQUAL);
    // This option switches the tolerance off although fEpsilon is still 1e-6. The true passed to
    // CompareTwoPtrToData below has the same effect.
    options.fDiacritical = 1;
    EXPECT_EQ(VReal::sInfo.CompareTwoPtrToDataWithOptions(&one, &close, options), CR_SMALLER);
    EXPECT_EQ(VReal::sInfo.CompareTwoPtrToData(&one, &close, true), CR_SMALLER);
    EXPECT_EQ(VReal::sInfo.CompareTwoPtrToData(&one, &close, false), CR_EQUAL);
}

TEST(VReal, ConversionsAndNullStrings)
{
    VReal r(-2.7);
    EXPECT_EQ(r.GetLong(), -2);
    EXPECT_EQ(r.GetByte(), -2);
    // A plain C++ conversion of NaN to bool would give true.
    EXPECT_FALSE(VReal(std::nan("")).GetBoolean());
    VString nullText;
    nullText.SetNull(true);
    // A null text sets the null flag and leaves the number alone.
    r.FromString(nullText);
    EXPECT_DOUBLE_EQ(r.GetReal(), -2.7);
    EXPECT_TRUE(r.IsNull());
    // FromString takes the leading number and ignores the rest, where FromXMLString refuses such a
    // text; it also clears the null flag.
    r.FromString(VString("12.5abc"));
    EXPECT_DOUBLE_EQ(r.GetReal(), 12.5);
    EXPECT_FALSE(r.IsNull());
}

} // namespace
} // namespace qurn
