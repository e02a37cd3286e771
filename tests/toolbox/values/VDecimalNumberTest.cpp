/*
 * Checks decimal arithmetic against results computed elsewhere: a table of generated cases, GMP
 * for integer powers and MPFR for the other functions. Small helpers turn text into a number and a
 * number back into text, so an arithmetic check is a comparison of strings that covers every
 * digit. The stored byte form is compared in hexadecimal, in both byte orders. Operations write
 * into their first argument and answer an error code, which is tested apart from the value. The
 * last tests switch the process locale and start threads, so they restore the one and join the
 * others before they end.
 */
#include "VDecimalNumber.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <mpfr.h>

using namespace qurn;

namespace {

// Parses a text that is expected to be valid. A bad one fails the test but doesn't stop it, and
// the caller gets whatever FromText left in the number.
VDecimalNumber Num(const std::string& text)
{
    VDecimalNumber n;
    EXPECT_EQ(n.FromText(text.data(), text.size()), VE_OK) << text;
    return n;
}

// One byte more than the announced length is needed for the terminator. The length written must
// equal the length announced, and the resize then drops the terminator.
std::string Fixed(const VDecimalNumber& n)
{
    std::string text(n.GetFixedTextLength() + 1, '\0');
    size_t length = n.GetFixedText(text.data(), text.size());
    EXPECT_EQ(length, text.size() - 1);
    text.resize(length);
    return text;
}

std::string Hex(const uint8_t* p, size_t size)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        out += kDigits[p[i] >> 4];
        out += kDigits[p[i] & 15];
    }
    return out;
}

// Filling with 0xEE makes a byte that WriteForm skipped, such as a filler, visible in the text,
// and the end pointer must agree with GetFormSize.
std::string FormHex(const VDecimalNumber& n, bool swap)
{
    std::vector<uint8_t> bytes(n.GetFormSize(), 0xEE);
    uint8_t* end = n.WriteForm(bytes.data(), swap);
    EXPECT_EQ(end, bytes.data() + bytes.size());
    return Hex(bytes.data(), bytes.size());
}

enum class Op { kAdd, kSubtract, kMultiply, kDivide, kRound, kIntegerDivide, kRemainder, kCompare };

// places counts for kDivide and kRound only. expected is a fixed-point text, except for kCompare,
// where it is the sign of the comparison as an integer.
struct OracleCase {
    Op op;
    const char* a;
    const char* b;
    int places;
    const char* expected;
};

// The included lines become the initialisers of this array, so their fields must follow the order
// of OracleCase.
const OracleCase kOracleCases[] = {
#include "VDecimalCases.inc"
};

} // namespace

// Results checked against Python's decimal module (make_decimal_cases.py).
TEST(VDecimalNumberTest, MatchesDecimalOracle)
{
    for (const OracleCase& c : kOracleCases) {
        SCOPED_TRACE(std::string(c.a) + " , " + c.b + " places " + std::to_string(c.places));
        VDecimalNumber a = Num(c.a);
        VDecimalNumber b = Num(c.b);
        VDecimalNumber r;
        VError err = VE_OK;
        switch (c.op) {
        case Op::kAdd: err = VDecimalNumber::Add(r, a, b); break;
        case Op::kSubtract: err = VDecimalNumber::Subtract(r, a, b); break;
        case Op::kMultiply: err = VDecimalNumber::Multiply(r, a, b); break;
        case Op::kDivide: err = VDecimalNumber::Divide(r, a, b, static_cast<uint32_t>(c.places)); break;
        case Op::kRound: err = VDecimalNumber::Round(r, a, c.places); break;
        case Op::kIntegerDivide: err = VDecimalNumber::IntegerDivide(r, a, b); break;
        case Op::kRemainder: err = VDecimalNumber::IntegerRemainder(r, a, b); break;
        case Op::kCompare:
            // Swapping the operands must flip the sign. The continue goes on with the next case,
            // because a comparison leaves no result in r to check.
            EXPECT_EQ(std::to_string(VDecimalNumber::Compare(a, b)), c.expected);
            EXPECT_EQ(VDecimalNumber::Compare(b, a), -std::atoi(c.expected));
            continue;
        }
        EXPECT_EQ(err, VE_OK);
        EXPECT_EQ(Fixed(r), c.expected);
    }
}

TEST(VDecimalNumberTest, ResultMayBeAnOperand)
{
    VDecimalNumber a = Num("123456789012345678901234567890");
    // The result overwrites both operands, so no digit of them may be lost before it has been
    // used.
    VDecimalNumber::Multiply(a, a, a);
    EXPECT_EQ(Fixed(a), "15241578753238836750495351562536198787501905199875019052100.0");
    VDecimalNumber::Subtract(a, a, a);
    EXPECT_TRUE(a.IsZero());
}

TEST(VDecimalNumberTest, TextIn)
{
    // Leading blanks are skipped and trailing ones are an error; empty or blank text is 0. An
    // exponent too big to hold is an overflow, unless the digits are 0, whose value no exponent
    // changes.
    struct {
        const char* text;
        const char* fixed;
        VError err;
    } cases[] = {
        {" \t+12.50", "12.5", VE_OK},
        {"1e5", "100000.0", VE_OK},
        {"-5", "-5.0", VE_OK},
        {"0", "0.0", VE_OK},
        {"-0.000", "0.0", VE_OK},
        {"0.001", "0.001", VE_OK},
        {"1234.5", "1234.5", VE_OK},
        {".5", "0.5", VE_OK},
        {"5.", "5.0", VE_OK},
        {"2.5E-3", "0.0025", VE_OK},
        {"007.100", "7.1", VE_OK},
        {"", "0.0", VE_OK},
        {"   ", "0.0", VE_OK},
        {"1,5", "0.0", VE_DECIMAL_INVALID_TEXT},
        {"12 ", "0.0", VE_DECIMAL_INVALID_TEXT},
        {"1.2.3", "0.0", VE_DECIMAL_INVALID_TEXT},
        {"1e", "0.0", VE_DECIMAL_INVALID_TEXT},
        {"abc", "0.0", VE_DECIMAL_INVALID_TEXT},
        {"-", "0.0", VE_DECIMAL_INVALID_TEXT},
        {"1e99999999999999999999", "0.0", VE_DECIMAL_OVERFLOW},
        {"0e99999999999999999999", "0.0", VE_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Starting from 42 shows that a refused text sets the number to 0 and doesn't leave the
        // old value.
        VDecimalNumber n = Num("42");
        EXPECT_EQ(n.FromText(c.text, std::strlen(c.text)), c.err);
        EXPECT_EQ(Fixed(n), c.fixed);
    }
}

TEST(VDecimalNumberTest, TextOut)
{
    struct {
        const char* text;
        const char* fixed;
        const char* scientific;
    } cases[] = {
        {"5", "5.0", "5.0e+0"},
        {"1234.5", "1234.5", "1.2345e+3"},
        {"100000", "100000.0", "1.0e+5"},
        {"0.25", "0.25", "2.5e-1"},
        {"0.001", "0.001", "1.0e-3"},
        {"-0.5", "-0.5", "-5.0e-1"},
        {"0", "0.0", "0.0e+0"},
    };
    for (const auto& c : cases) {
        VDecimalNumber n = Num(c.text);
        EXPECT_EQ(Fixed(n), c.fixed);
        char buffer[64];
        EXPECT_EQ(n.GetScientificText(buffer, sizeof(buffer)), std::strlen(c.scientific));
        EXPECT_STREQ(buffer, c.scientific);
    }
    // A buffer without room for the terminator is refused, not overrun.
    char small[4] = {'x', 'x', 'x', 'x'};
    // 12.5 needs 4 characters and a terminator, 5 bytes in all. With 4 the answer is 0 and the
    // buffer stays untouched.
    EXPECT_EQ(Num("12.5").GetFixedText(small, 4), 0u);
    EXPECT_EQ(small[0], 'x');
    // Texts too long for fixed-point notation come out in scientific notation, which reads back.
    VDecimalNumber huge = Num("-7.25e2000000");
    EXPECT_EQ(Fixed(huge), "-7.25e+2000000");
    EXPECT_EQ(VDecimalNumber::Compare(Num(Fixed(huge)), huge), 0);
}

TEST(VDecimalNumberTest, Properties)
{
    VDecimalNumber n = Num("1234");
    EXPECT_EQ(n.Sign(), 1);
    // Exponent is that of the leading digit, 1.234 x 10^3, while the form's exponent puts the
    // point before it, 0.1234 x 10^4, and so is one higher.
    EXPECT_EQ(n.Exponent(), 3);
    EXPECT_EQ(n.GetFormExponent(), 4);
    EXPECT_EQ(n.SignificantDigits(), 4u);
    EXPECT_TRUE(n.IsInteger());
    VDecimalNumber small = Num("-0.05");
    EXPECT_EQ(small.Sign(), -1);
    EXPECT_EQ(small.Exponent(), -2);
    EXPECT_FALSE(small.IsInteger());
    EXPECT_TRUE(Num("1e3").IsInteger());
    EXPECT_EQ(VDecimalNumber().Exponent(), 0);
    EXPECT_TRUE(VDecimalNumber().IsInteger());
}

TEST(VDecimalNumberTest, Integers)
{
    // Fractions are cut towards 0, so -7.9 gives -7. A value beyond the type's range gives the low
    // bits of its two's complement: 4294967296 is 2^32, whose low 32 bits are 0.
    struct {
        const char* text;
        int32_t int32;
        int64_t int64;
    } cases[] = {
        {"-7.9", -7, -7},
        {"0.999", 0, 0},
        {"70000", 70000, 70000},
        {"2147483647", 2147483647, 2147483647},
        {"4294967296", 0, 4294967296LL},       // beyond 32 bits: the low bits
        {"-9223372036854775808", 0, INT64_MIN},
        {"1e100", 0, 0},                        // 10^100 is a multiple of 2^64
        {"12345678901234567890123", static_cast<int32_t>(0x714244CBU),
         static_cast<int64_t>(0x42B64E76714244CBULL)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        VDecimalNumber n = Num(c.text);
        EXPECT_EQ(n.GetInt32(), c.int32);
        EXPECT_EQ(n.GetInt64(), c.int64);
    }
    VDecimalNumber n;
    // The magnitude 2^63 doesn't fit into an int64_t, so negating the value first would overflow.
    n.FromInt64(INT64_MIN);
    EXPECT_EQ(Fixed(n), "-9223372036854775808.0");
    n.FromUInt64(UINT64_MAX);
    EXPECT_EQ(Fixed(n), "18446744073709551615.0");
}

TEST(VDecimalNumberTest, Reals)
{
    VDecimalNumber n;
    EXPECT_EQ(n.FromDouble(0.1), VE_OK);
    EXPECT_EQ(Fixed(n), "0.1");
    // FromDouble rounds to 15 significant digits here, so 1/3 ends after fifteen 3s;
    // FromDoubleExact and FromDoubleDigits below keep more.
    EXPECT_EQ(n.FromDouble(1.0 / 3.0), VE_OK);
    EXPECT_EQ(Fixed(n), "0.333333333333333");
    EXPECT_EQ(n.FromDouble(-2.5e-300), VE_OK);
    EXPECT_EQ(n.GetDouble(), -2.5e-300);
    // A refused real leaves the number as it was, unlike a refused text, which sets it to 0.
    EXPECT_EQ(n.FromDouble(NAN), VE_INVALID_PARAMETER);
    EXPECT_EQ(n.GetDouble(), -2.5e-300); // unchanged
    EXPECT_EQ(n.FromDouble(-0.0), VE_OK);
    EXPECT_TRUE(n.IsZero());

    EXPECT_EQ(Num("0.1").GetDouble(), 0.1);
    EXPECT_EQ(Num("123456789012345678901234567890").GetDouble(), 1.2345678901234568e29);
    // Out of the range of double, the result is an infinity with the number's sign, or 0 when it
    // is too small; 4.9e-324, the smallest subnormal, still survives.
    EXPECT_EQ(Num("1e400").GetDouble(), HUGE_VAL);
    EXPECT_EQ(Num("-1e309").GetDouble(), -HUGE_VAL);
    EXPECT_EQ(Num("1e-400").GetDouble(), 0.0);
    EXPECT_EQ(Num("4.9e-324").GetDouble(), 4.9e-324);
}

// Finite reals of random bits: every exponent, subnormals among them.
std::vector<double> RandomReals(uint64_t inSeed)
{
    // The fixed seed repeats the same reals in each run. Infinities and NaNs are thrown away, so
    // the loop runs until 2000 finite ones are there.
    std::mt19937_64 random(inSeed);
    std::vector<double> reals;
    while (reals.size() < 2000) {
        double value = 0;
        const uint64_t bits = random();
        std::memcpy(&value, &bits, sizeof value);
        if (std::isfinite(value))
            reals.push_back(value);
    }
    return reals;
}

// A real's exact value, every digit (Python's decimal.Decimal of the double
// gives the same), reads back as that real.
TEST(VDecimalNumberTest, RealsExactly)
{
    const struct {
        double value;
        const char* fixed;
    } cases[] = {
        {0.1, "0.1000000000000000055511151231257827021181583404541015625"},
        {1.5, "1.5"},
        {-0.0, "0.0"},
        {9007199254740994.0, "9007199254740994.0"},
        {9223372036854775808.0, "9223372036854775808.0"},
        {-9223372036854775808.0, "-9223372036854775808.0"},
        {1234567890123456768.0, "1234567890123456768.0"},
        {1e300, "1000000000000000052504760255204420248704468581108159154915854115511802457988908195786371375080447864"
                "0437044438328838781769425232353604305756447921847867069828483872009265758037378302337947880900593689"
                "5323497079994508111903896764088007465274278014249457925878882005684283811566947219638686545940054016"
                "0.0"},
        {-2.5, "-2.5"},
        {std::ldexp(1.0, -20), "0.00000095367431640625"},
    };
    VDecimalNumber n;
    for (const auto& c : cases) {
        ASSERT_EQ(n.FromDoubleExact(c.value), VE_OK) << c.fixed;
        EXPECT_EQ(Fixed(n), c.fixed);
        EXPECT_EQ(n.GetDouble(), c.value) << c.fixed;
    }
    // The smallest subnormal has 751 significant digits, the largest double 309.
    ASSERT_EQ(n.FromDoubleExact(std::numeric_limits<double>::denorm_min()), VE_OK);
    EXPECT_EQ(n.SignificantDigits(), 751u);
    EXPECT_EQ(n.Exponent(), -324);
    EXPECT_EQ(n.GetDouble(), std::numeric_limits<double>::denorm_min());
    ASSERT_EQ(n.FromDoubleExact(-std::numeric_limits<double>::max()), VE_OK);
    EXPECT_EQ(n.Exponent(), 308);
    EXPECT_TRUE(n.IsInteger());
    EXPECT_EQ(n.GetDouble(), -std::numeric_limits<double>::max());
    EXPECT_EQ(n.FromDoubleExact(INFINITY), VE_INVALID_PARAMETER);
    EXPECT_EQ(n.FromDoubleExact(NAN), VE_INVALID_PARAMETER);
    EXPECT_EQ(n.GetDouble(), -std::numeric_limits<double>::max()); // unchanged
    // Random reals of every exponent read back as themselves.
    for (const double value : RandomReals(20261230)) {
        ASSERT_EQ(n.FromDoubleExact(value), VE_OK);
        ASSERT_EQ(n.GetDouble(), value) << value;
    }
}

// The digits a real is written with: a whole number's every one, the
// fewest that read back for a fraction (16 where %.17g writes 17).
TEST(VDecimalNumberTest, RealsWrittenAsDecimals)
{
    // 1234567890123456768 keeps its 19 digits although 1234567890123456800 would read back as the
    // same double, since doubles there are 256 apart. The fraction 0.1 gets by with one digit.
    const struct {
        double value;
        const char* fixed;
    } cases[] = {
        {0.1, "0.1"},
        {-123.456, "-123.456"},
        {0.30000000000000004, "0.30000000000000004"},
        {5.684341886080802e-14, "0.00000000000005684341886080802"},
        {1234567890123456768.0, "1234567890123456768.0"},
        {-9223372036854775808.0, "-9223372036854775808.0"},
        {4503599627370495.5, "4503599627370495.5"},
        {-0.0, "0.0"},
    };
    VDecimalNumber n;
    for (const auto& c : cases) {
        ASSERT_EQ(n.FromDoubleDigits(c.value), VE_OK) << c.fixed;
        EXPECT_EQ(Fixed(n), c.fixed);
        EXPECT_EQ(n.GetDouble(), c.value) << c.fixed;
    }
    EXPECT_EQ(n.FromDoubleDigits(NAN), VE_INVALID_PARAMETER);
    for (const double value : RandomReals(20261231)) {
        ASSERT_EQ(n.FromDoubleDigits(value), VE_OK);
        ASSERT_EQ(n.GetDouble(), value) << value;
        ASSERT_LE(n.SignificantDigits(), std::trunc(value) == value ? 309u : 17u) << value;
    }
}

TEST(VDecimalNumberTest, FloorCeilAbsNegate)
{
    // Floor goes down and Ceil up whatever the sign: -2.5 gives -3 and -2. Ceil of -0.3 is a 0
    // without a sign, and even 1e-50 is lifted to 1.
    struct {
        const char* text;
        const char* floor;
        const char* ceil;
    } cases[] = {
        {"2.5", "2.0", "3.0"},     {"-2.5", "-3.0", "-2.0"}, {"7", "7.0", "7.0"},
        {"0.3", "0.0", "1.0"},     {"-0.3", "-1.0", "0.0"},  {"99.99", "99.0", "100.0"},
        {"-99.99", "-100.0", "-99.0"}, {"0", "0.0", "0.0"},  {"1e-50", "0.0", "1.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        VDecimalNumber r;
        VDecimalNumber::Floor(r, Num(c.text));
        EXPECT_EQ(Fixed(r), c.floor);
        VDecimalNumber::Ceil(r, Num(c.text));
        EXPECT_EQ(Fixed(r), c.ceil);
    }
    VDecimalNumber r;
    VDecimalNumber::Abs(r, Num("-3.5"));
    EXPECT_EQ(Fixed(r), "3.5");
    VDecimalNumber::Negate(r, r);
    EXPECT_EQ(Fixed(r), "-3.5");
    VDecimalNumber::Negate(r, VDecimalNumber());
    EXPECT_TRUE(r.IsZero());
    EXPECT_EQ(r.Sign(), 0);
}

TEST(VDecimalNumberTest, DivisionKeepsTheDividendsDigits)
{
    VDecimalNumber r;
    EXPECT_EQ(VDecimalNumber::Divide(r, Num("1"), Num("3"), 30), VE_OK);
    // 30 places yield 31 digits, one more than asked for.
    EXPECT_EQ(Fixed(r), "0." + std::string(31, '3'));
    VDecimalNumber forty = Num("1234567890123456789012345678901234567891");
    // Passing the dividend's own 40 digits as places keeps the quotient at least that long; the 30
    // used above would cut it short.
    EXPECT_EQ(VDecimalNumber::Divide(r, forty, Num("3"), forty.SignificantDigits()), VE_OK);
    EXPECT_GE(r.SignificantDigits(), 40u);
}

// Integer powers are exact: 2^(8k) up to 2^120 and beyond, as SQL_NUMERIC values need.
TEST(VDecimalNumberTest, IntegerPowersAreExact)
{
    VDecimalNumber two = Num("2");
    for (int k = 0; k <= 15; ++k) {
        VDecimalNumber exponent, r;
        exponent.FromInt32(8 * k);
        ASSERT_EQ(VDecimalNumber::Power(r, two, exponent, 30), VE_OK);
        mpz_t expected;
        mpz_init(expected);
        mpz_ui_pow_ui(expected, 2, 8 * k);
        // With a null buffer GMP allocates the text itself, with malloc by default, so it is
        // released with free.
        char* text = mpz_get_str(nullptr, 10, expected);
        EXPECT_EQ(Fixed(r), std::string(text) + ".0") << k;
        free(text);
        mpz_clear(expected);
    }
    VDecimalNumber r;
    ASSERT_EQ(VDecimalNumber::Power(r, Num("-1.5"), Num("101"), 30), VE_OK);
    // 101 x log10(15) is about 118.8, hence 119 digits, far beyond the 30 places passed: those
    // don't limit an exact power. The odd exponent keeps the minus sign.
    EXPECT_EQ(r.SignificantDigits(), 119u); // 15^101 / 10^101, every digit kept
    EXPECT_EQ(r.Sign(), -1);
    ASSERT_EQ(VDecimalNumber::Power(r, Num("10"), Num("-38"), 30), VE_OK);
    EXPECT_EQ(Fixed(r), "0.00000000000000000000000000000000000001");
    ASSERT_EQ(VDecimalNumber::Power(r, Num("3"), Num("-2"), 30), VE_OK);
    EXPECT_EQ(Fixed(r), "0.1111111111111111111111111111111");
    ASSERT_EQ(VDecimalNumber::Power(r, Num("0"), Num("0"), 30), VE_OK);
    EXPECT_EQ(Fixed(r), "1.0");
    EXPECT_EQ(VDecimalNumber::Power(r, Num("0"), Num("-1"), 30), VE_DECIMAL_DIVIDE_BY_ZERO);
    EXPECT_EQ(VDecimalNumber::Power(r, Num("-8"), Num("0.5"), 30), VE_DECIMAL_DOMAIN);
    // The result would need an exponent of 3000000000, more than a signed 32-bit integer holds.
    EXPECT_EQ(VDecimalNumber::Power(r, Num("10"), Num("3000000000"), 30), VE_DECIMAL_OVERFLOW);
}

// Division by zero and arguments outside a function's domain are reported, not a silent 0.
TEST(VDecimalNumberTest, DomainErrorsAreReported)
{
    VDecimalNumber r = Num("9");
    EXPECT_EQ(VDecimalNumber::Divide(r, Num("1"), VDecimalNumber(), 30), VE_DECIMAL_DIVIDE_BY_ZERO);
    EXPECT_EQ(VDecimalNumber::IntegerDivide(r, Num("1"), VDecimalNumber()), VE_DECIMAL_DIVIDE_BY_ZERO);
    EXPECT_EQ(VDecimalNumber::IntegerRemainder(r, Num("1"), VDecimalNumber()), VE_DECIMAL_DIVIDE_BY_ZERO);
    using F = VDecimalNumber::Function;
    // Some entries sit right on an edge: 0 for the logarithm and 1 for atanh are already outside,
    // where the functions grow without bound.
    struct {
        F f;
        const char* text;
    } outside[] = {
        {F::kLog, "-2"},   {F::kLog, "0"},      {F::kLog10, "-0.5"}, {F::kSqrt, "-1"},  {F::kAsin, "1.0001"},
        {F::kAcos, "-2"},  {F::kAcosh, "0.99"}, {F::kAtanh, "1"},    {F::kAtanh, "-3"},
    };
    for (const auto& c : outside) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(VDecimalNumber::Apply(c.f, r, Num(c.text), 30), VE_DECIMAL_DOMAIN);
    }
    // e^(10^10) is about 10^4342944819, beyond the exponent range.
    EXPECT_EQ(VDecimalNumber::Apply(F::kExp, r, Num("1e10"), 30), VE_DECIMAL_OVERFLOW);
    // Reducing this argument by multiples of pi would take some 200000 digits of pi.
    EXPECT_EQ(VDecimalNumber::Apply(F::kSin, r, Num("1e200000"), 30), VE_DECIMAL_OVERFLOW);
    // Arguments beyond the working range fail cleanly instead of asking for huge precision.
    EXPECT_EQ(VDecimalNumber::Apply(F::kSqrt, r, Num("1e2000000000"), 30), VE_DECIMAL_OVERFLOW);
    EXPECT_EQ(VDecimalNumber::Apply(F::kAtan, r, Num("1e2000000000"), 30), VE_DECIMAL_OVERFLOW);
    // A large argument is no error where the result stays small: tanh differs from 1 here by far
    // less than the last place.
    ASSERT_EQ(VDecimalNumber::Apply(F::kTanh, r, Num("1e9"), 30), VE_OK);
    EXPECT_EQ(Fixed(r), "1.0");
    // The exact sum would need two billion digits; the product below would need the exponent
    // 4000000000.
    EXPECT_EQ(VDecimalNumber::Add(r, Num("1e2000000000"), Num("1")), VE_DECIMAL_OVERFLOW);
    EXPECT_EQ(VDecimalNumber::Multiply(r, Num("1e2000000000"), Num("1e2000000000")), VE_DECIMAL_OVERFLOW);
}

namespace {

// f(x) from MPFR at four times the precision, rounded half up to `digits` digits.
std::string Reference(int (*f)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t), const char* x, size_t digits)
{
    mpfr_t in, out;
    // The precision is in bits, and a decimal digit takes about 3.32, so 14 a digit is roughly
    // four times what is needed. The typed null ends the variable argument list.
    mpfr_inits2(static_cast<mpfr_prec_t>(digits * 14 + 256), in, out, static_cast<mpfr_ptr>(nullptr));
    mpfr_set_str(in, x, 10, MPFR_RNDN);
    f(out, in, MPFR_RNDN);
    mpfr_exp_t exponent;
    // MPFR gives digits without a point, to be read as 0.digits x 10^exponent. 20 more than needed
    // leave the final rounding to FromDigits.
    char* text = mpfr_get_str(nullptr, &exponent, 10, digits + 20, out, MPFR_RNDN);
    std::string s = text;
    mpfr_free_str(text);
    mpfr_clears(in, out, static_cast<mpfr_ptr>(nullptr));
    VDecimalNumber n;
    bool negative = s[0] == '-';
    std::string mantissa = negative ? s.substr(1) : s;
    // FromDigits takes the mantissa as a whole number, so its length comes off the exponent: 1.5
    // with 51 digits is 15 and 49 zeros, exponent 1 - 51 = -50.
    n.FromDigits(negative ? -1 : 1, mantissa.data(), mantissa.size(),
                 static_cast<int64_t>(exponent) - static_cast<int64_t>(mantissa.size()), digits);
    return Fixed(n);
}

} // namespace

TEST(VDecimalNumberTest, FunctionsMatchMpfr)
{
    using F = VDecimalNumber::Function;
    struct {
        F f;
        int (*reference)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);
    } functions[] = {
        {F::kSqrt, mpfr_sqrt},   {F::kCbrt, mpfr_cbrt},   {F::kLog, mpfr_log},     {F::kLog10, mpfr_log10},
        {F::kExp, mpfr_exp},     {F::kSin, mpfr_sin},     {F::kCos, mpfr_cos},     {F::kTan, mpfr_tan},
        {F::kAsin, mpfr_asin},   {F::kAcos, mpfr_acos},   {F::kAtan, mpfr_atan},   {F::kSinh, mpfr_sinh},
        {F::kCosh, mpfr_cosh},   {F::kTanh, mpfr_tanh},   {F::kAsinh, mpfr_asinh}, {F::kAcosh, mpfr_acosh},
        {F::kAtanh, mpfr_atanh},
    };
    // Arguments inside every domain (acosh needs >= 1: it gets 1 + x).
    const char* arguments[] = {"0.5", "0.123456789012345678901234567890123456789", "-0.75", "1e-20"};
    for (const auto& fn : functions) {
        for (const char* x : arguments) {
            std::string arg = x;
            if (fn.f == F::kAcosh) {
                VDecimalNumber shifted;
                // Adding 2 lifts even -0.75 to 1.25, inside the domain of acosh.
                VDecimalNumber::Add(shifted, Num(x), Num("2"));
                arg = Fixed(shifted);
            }
            // These three take no negative argument, so -0.75 loses its sign; the cube root and
            // the others keep it.
            if ((fn.f == F::kSqrt || fn.f == F::kLog || fn.f == F::kLog10) && arg[0] == '-')
                arg = arg.substr(1);
            VDecimalNumber a = Num(arg);
            uint32_t places = std::max<uint32_t>(a.SignificantDigits(), 30);
            VDecimalNumber r;
            SCOPED_TRACE(static_cast<int>(fn.f));
            SCOPED_TRACE(arg);
            ASSERT_EQ(VDecimalNumber::Apply(fn.f, r, a, places), VE_OK);
            // The result has one digit more than places, and the two texts must agree to the last
            // one.
            EXPECT_EQ(Fixed(r), Reference(fn.reference, arg.c_str(), places + 1));
        }
    }
    VDecimalNumber r;
    ASSERT_EQ(VDecimalNumber::Apply(F::kSqrt, r, Num("2"), 30), VE_OK);
    // The 31 digits end in 4209 followed by 69, which rounds to 4210; the trailing 0 isn't
    // printed.
    EXPECT_EQ(Fixed(r), "1.41421356237309504880168872421");
    ASSERT_EQ(VDecimalNumber::Apply(F::kSqrt, r, Num("6.25"), 0), VE_OK); // exact half: away from zero
    EXPECT_EQ(Fixed(r), "3.0");
    ASSERT_EQ(VDecimalNumber::Apply(F::kExp, r, VDecimalNumber(), 30), VE_OK);
    EXPECT_EQ(Fixed(r), "1.0");
    ASSERT_EQ(VDecimalNumber::Apply(F::kSin, r, Num("1e22"), 30), VE_OK); // a large argument keeps its digits
    EXPECT_EQ(Fixed(r), Reference(mpfr_sin, "1e22", 31));
    ASSERT_EQ(VDecimalNumber::Power(r, Num("2"), Num("0.5"), 30), VE_OK);
    EXPECT_EQ(Fixed(r), "1.41421356237309504880168872421");
    ASSERT_EQ(VDecimalNumber::Pi(r, 30), VE_OK);
    EXPECT_EQ(Fixed(r), "3.14159265358979323846264338328");
}

TEST(VDecimalNumberTest, RandomIsBetweenZeroAndOne)
{
    VDecimalNumber r, previous;
    bool changed = false;
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(VDecimalNumber::Random(r), VE_OK);
        EXPECT_GE(r.Sign(), 0);
        // The form reads 0.digits x 10^exponent, so an exponent of at most 0 means a value below
        // 1.
        EXPECT_LE(r.GetFormExponent(), 0);
        changed = changed || VDecimalNumber::Compare(r, previous) != 0;
        previous = r;
    }
    EXPECT_TRUE(changed);
}

TEST(VDecimalNumberTest, FormBytes)
{
    // 1234: exponent 4, sign 1, L = 4, pairs 12 34 (0C 22), two filler bytes.
    EXPECT_EQ(FormHex(Num("1234"), false), "04000000" "01" "04000000" "0C22" "0000");
    // Swapping reverses the two 4-byte words; the sign and the digit pairs are single bytes and
    // stay as they are.
    EXPECT_EQ(FormHex(Num("1234"), true), "00000004" "01" "00000004" "0C22" "0000");
    // An odd count is padded on the right: 5 is stored as the pair 50, hex 32. The sign byte FF is
    // -1.
    EXPECT_EQ(FormHex(Num("-5"), false), "01000000" "FF" "01000000" "32");
    EXPECT_EQ(FormHex(Num("0.05"), false), "FFFFFFFF" "01" "01000000" "32");
    EXPECT_EQ(FormHex(VDecimalNumber(), false), "00000000" "00" "01000000" "00");
    EXPECT_EQ(FormHex(Num("123"), false), "03000000" "01" "03000000" "0C1E" "00");
    // A header of 4 + 1 + 4 bytes, then as many bytes as L, though the pairs fill only half of
    // them: 9 + 4 = 13.
    EXPECT_EQ(Num("1234").GetFormSize(), 13u);
}

TEST(VDecimalNumberTest, FormRoundTrip)
{
    for (const char* text : {"1234", "-0.000123456789012345678901234567", "0", "-5", "9.99e-200", "31415e100"}) {
        for (bool swap : {false, true}) {
            VDecimalNumber n = Num(text);
            std::vector<uint8_t> bytes(n.GetFormSize());
            n.WriteForm(bytes.data(), swap);
            int32_t exponent;
            int8_t sign;
            uint32_t count;
            VDecimalNumber::ReadFormHeader(bytes.data(), swap, exponent, sign, count);
            VDecimalNumber back = Num("77");
            ASSERT_EQ(back.FromForm(exponent, sign, count, bytes.data() + kDecimalFormHeaderSize), VE_OK);
            EXPECT_EQ(VDecimalNumber::Compare(back, n), 0) << text;
            EXPECT_EQ(FormHex(back, swap), FormHex(n, swap)) << text;
        }
    }
}

TEST(VDecimalNumberTest, FormsFromAPeerAreCheckedAndNormalised)
{
    const uint8_t pairs[] = {0, 5, 20, 0}; // 0.0052000 with leading and trailing zeros
    VDecimalNumber n;
    // The pairs read 00 05 20 00, so the value is 0.00052000. The three leading zeros go into the
    // exponent and the trailing ones are dropped, which leaves 52.
    ASSERT_EQ(n.FromForm(0, 1, 8, pairs), VE_OK);
    EXPECT_EQ(Fixed(n), "0.00052");
    EXPECT_EQ(n.SignificantDigits(), 2u);
    const uint8_t odd[] = {12, 37}; // L = 3: the filler digit 7 is ignored
    ASSERT_EQ(n.FromForm(3, -1, 3, odd), VE_OK);
    EXPECT_EQ(Fixed(n), "-123.0");
    const uint8_t zeros[] = {0, 0};
    ASSERT_EQ(n.FromForm(7, 1, 4, zeros), VE_OK);
    EXPECT_TRUE(n.IsZero());

    // A pair is a number from 0 to 99, so 100 is refused and the number becomes 0. A sign of 2 and
    // a count of 0 are refused too.
    const uint8_t bad[] = {12, 100};
    EXPECT_EQ(n.FromForm(2, 1, 4, bad), VE_DECIMAL_INVALID_FORM);
    EXPECT_TRUE(n.IsZero());
    EXPECT_EQ(n.FromForm(2, 2, 2, pairs), VE_DECIMAL_INVALID_FORM);
    EXPECT_EQ(n.FromForm(2, 1, 0, pairs), VE_DECIMAL_INVALID_FORM);
    // A count from the peer of 0xFFFFFFFF is refused before anything is read or allocated.
    EXPECT_EQ(n.FromForm(2, 1, 0xFFFFFFFFu, pairs), VE_DECIMAL_INVALID_FORM);
    // The digits 0005 lose three zeros, and -2147483647 - 3 is below the smallest 32-bit integer.
    EXPECT_EQ(n.FromForm(-INT32_MAX, 1, 4, pairs), VE_DECIMAL_INVALID_FORM); // normalising leaves the range
}

TEST(VDecimalNumberTest, CompareForms)
{
    // Strictly ascending, since the expected answer comes from the positions alone; insert a new
    // text where its value belongs.
    const char* ordered[] = {"-1e10", "-12.5", "-12.4", "-0.001", "0", "0.0009999", "0.001", "5", "12.4", "12.45",
                             "12.5", "1e10"};
    std::vector<std::vector<uint8_t>> forms;
    for (const char* text : ordered) {
        VDecimalNumber n = Num(text);
        forms.emplace_back(n.GetFormSize());
        n.WriteForm(forms.back().data(), false);
    }
    for (size_t i = 0; i < forms.size(); ++i) {
        for (size_t j = 0; j < forms.size(); ++j) {
            int expected = i < j ? -1 : (i > j ? 1 : 0);
            EXPECT_EQ(VDecimalNumber::CompareForms(forms[i].data(), false, forms[j].data(), false), expected)
                << ordered[i] << " vs " << ordered[j];
        }
    }
    // A form that is not normalised compares by value.
    uint8_t loose[kDecimalFormHeaderSize + 4] = {3, 0, 0, 0, 1, 4, 0, 0, 0, 1, 25, 0, 0}; // 0.0125 x 10^2
    EXPECT_EQ(VDecimalNumber::CompareForms(loose, false, forms[10].data(), false), 0); // 12.5
}

// Text is read and written the same way whatever the process locale, and nothing
// is ever printed on the standard error stream.
TEST(VDecimalNumberTest, IndependentOfTheLocale)
{
    // The copy is needed because a later setlocale call may overwrite the string it points to.
    std::string saved = std::setlocale(LC_ALL, nullptr);
    const char* commaLocale = nullptr;
    std::string madeLocales;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"}) {
        if (std::setlocale(LC_ALL, name) != nullptr) {
            commaLocale = name;
            break;
        }
    }
    if (commaLocale == nullptr) {
        // Build a German locale for this process when the system has none.
        char dir[] = "/tmp/qurn_locale_XXXXXX";
        // mkdtemp replaces the X characters in place, which is why dir is an array and not a
        // literal.
        if (mkdtemp(dir) != nullptr) {
            madeLocales = dir;
            std::string command = std::string("localedef -i de_DE -f UTF-8 ") + dir + "/de_DE.UTF-8 >/dev/null 2>&1";
            if (std::system(command.c_str()) == 0) {
                setenv("LOCPATH", dir, 1);
                if (std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr)
                    commaLocale = "de_DE.UTF-8";
            }
        }
    }
    // A destructor does the cleaning up, because the skip and the ASSERT below leave the function
    // early. The locale is process-wide and would otherwise reach later tests.
    struct Cleanup {
        std::string saved, dir;
        ~Cleanup()
        {
            std::setlocale(LC_ALL, saved.c_str());
            unsetenv("LOCPATH");
            if (!dir.empty()) {
                std::error_code ignored;
                std::filesystem::remove_all(dir, ignored);
            }
        }
    } cleanup{saved, madeLocales};
    if (commaLocale == nullptr)
        GTEST_SKIP() << "no locale with a decimal comma";
    ASSERT_STREQ(localeconv()->decimal_point, ",");

    testing::internal::CaptureStderr();
    VDecimalNumber n = Num("1.5");
    EXPECT_EQ(Fixed(n), "1.5");
    EXPECT_EQ(n.GetDouble(), 1.5);
    n.FromDouble(0.25);
    EXPECT_EQ(Fixed(n), "0.25");
    VDecimalNumber r;
    VDecimalNumber::Apply(VDecimalNumber::Function::kSqrt, r, Num("2.25"), 30);
    EXPECT_EQ(Fixed(r), "1.5");
    EXPECT_EQ(n.FromText("1,5", 3), VE_DECIMAL_INVALID_TEXT);
    EXPECT_TRUE(n.IsZero());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// No shared working storage: threads computing at once get the results of one thread alone.
TEST(VDecimalNumberTest, ThreadsDoNotInterfere)
{
    // Each round feeds its result into the next, so one disturbed digit would spread to the rounds
    // after it. The last digit of r is recorded, the one most likely to show a difference.
    auto work = [](int seed) {
        std::string out;
        VDecimalNumber x, r;
        x.FromInt32(seed);
        for (int i = 0; i < 30; ++i) {
            VDecimalNumber::Apply(VDecimalNumber::Function::kSin, r, x, 40);
            VDecimalNumber::Divide(r, r, x, 40);
            VDecimalNumber::Add(x, x, r);
            out += std::string(1, static_cast<char>('0' + r.GetDigit(r.SignificantDigits() - 1)));
        }
        return out;
    };
    std::vector<std::string> alone;
    for (int t = 0; t < 4; ++t)
        alone.push_back(work(t + 2));
    // Sized before the threads start: each one writes its own element and the vector never moves.
    std::vector<std::string> together(4);
    std::vector<std::thread> threads;
    // t is captured by value because the loop changes it while the threads run.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] { together[t] = work(t + 2); });
    // Joining comes before the comparison, which reads what the threads wrote; destroying an
    // unjoined thread would end the process.
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(together, alone);
}
