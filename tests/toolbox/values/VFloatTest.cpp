#include "VFloat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "VDuration.h"
#include "VEmpty.h"
#include "VLong.h"
#include "VStream.h"
#include "VString.h"

using namespace qurn;

namespace {

using Bytes = std::vector<uint8_t>;

// A stream over a byte vector; its size can be hidden, as a socket's is.
class ByteStream : public VStream {
public:
    ByteStream() = default;
    explicit ByteStream(Bytes inData) : fData(std::move(inData)) {}

    Bytes fData;
    bool fSizeKnown = true;

protected:
    VError DoPutData(const void* inBuffer, uint32_t inCount) override
    {
        size_t position = static_cast<size_t>(GetPos());
        if (fData.size() < position + inCount)
            fData.resize(position + inCount);
        std::memcpy(fData.data() + position, inBuffer, inCount);
        return VE_OK;
    }
    VError DoGetData(void* outBuffer, uint32_t& ioCount) override
    {
        size_t position = static_cast<size_t>(GetPos());
        size_t available = position < fData.size() ? fData.size() - position : 0;
        uint32_t delivered = static_cast<uint32_t>(std::min<size_t>(available, ioCount));
        if (delivered > 0)
            std::memcpy(outBuffer, fData.data() + position, delivered);
        bool shortRead = delivered < ioCount;
        ioCount = delivered;
        return shortRead ? VE_STREAM_EOF : VE_OK;
    }
    int64_t DoGetSize() override { return fSizeKnown ? static_cast<int64_t>(fData.size()) : -1; }
    VError DoSetSize(int64_t inSize) override
    {
        fData.resize(static_cast<size_t>(inSize));
        return VE_OK;
    }
};

VFloat Dec(const char* inText)
{
    VFloat value;
    value.FromString(VString(inText));
    return value;
}

std::string Text(const VValueSingle& inValue)
{
    VString text;
    inValue.GetString(text);
    std::string out;
    for (int32_t i = 0; i < text.GetLength(); ++i)
        out += static_cast<char>(text.GetCPointer()[i]);
    return out;
}

std::string Hex(const Bytes& inBytes)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (uint8_t b : inBytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

Bytes StreamForm(const VFloat& inValue, bool inSwap)
{
    ByteStream stream;
    stream.SetNeedSwap(inSwap);
    EXPECT_EQ(stream.OpenWriting(), VE_OK);
    EXPECT_EQ(inValue.WriteToStream(&stream), VE_OK);
    EXPECT_EQ(stream.CloseWriting(), VE_OK);
    return stream.fData;
}

Bytes FlatForm(const VFloat& inValue)
{
    Bytes bytes(inValue.GetSpace(), 0xEE);
    EXPECT_EQ(inValue.WriteToPtr(bytes.data()), bytes.data() + bytes.size());
    return bytes;
}

} // namespace

TEST(VFloatTest, NewValuesAndFlags)
{
    VFloat zero;
    EXPECT_FALSE(zero.IsNull());
    EXPECT_TRUE(zero.IsDirty());
    EXPECT_EQ(Text(zero), "0.0");

    VValue* generated = VValue::NewValueFromValueKind(VK_FLOAT);
    ASSERT_NE(generated, nullptr);
    EXPECT_EQ(generated->GetValueInfo(), &VFloat::sInfo);
    EXPECT_EQ(VFloat::sInfo.GetKind(), VK_FLOAT);
    EXPECT_EQ(VFloat::sInfo.GetTrueKind(), VK_FLOAT);
    EXPECT_FALSE(generated->IsNull());
    EXPECT_EQ(Text(*static_cast<VFloat*>(generated)), "0.0");
    delete generated;

    EXPECT_TRUE(VFloat(std::nan("")).IsNull());
    VFloat kept(2.5);
    kept = std::numeric_limits<double>::infinity();
    EXPECT_TRUE(kept.IsNull());
    kept.SetNull(false);
    EXPECT_EQ(Text(kept), "2.5");

    VFloat null(7.0);
    null.SetNull(true);
    VFloat copy(null);
    EXPECT_FALSE(copy.IsNull()); // the copy constructor does not copy the null flag
    EXPECT_EQ(Text(copy), "7.0");
    VValue* clone = null.Clone();
    EXPECT_FALSE(clone->IsNull());
    delete clone;
    VFloat assigned;
    assigned = null; // assignment does
    EXPECT_TRUE(assigned.IsNull());

    VFloat cleared(3.0);
    cleared.SetNull(true);
    cleared.Clear();
    EXPECT_TRUE(cleared.IsNull());
    EXPECT_TRUE(cleared.GetNumber().IsZero());
}

TEST(VFloatTest, TextForms)
{
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"1e5", "100000.0"}, {"0", "0.0"},       {"-5", "-5.0"},  {" +12.50", "12.5"}, {"1,5", "0.0"},
        {"", "0.0"},         {"0.001", "0.001"}, {"-.5", "-0.5"}, {"1234.5", "1234.5"}, {"\xC3\xA9", "0.0"},
    };
    for (const auto& c : cases) {
        VFloat value = Dec(c.in);
        EXPECT_FALSE(value.IsNull()) << c.in;
        EXPECT_EQ(Text(value), c.out) << c.in;
    }
    VFloat fromNull(1.0);
    fromNull.FromString(VString(true));
    EXPECT_TRUE(fromNull.IsNull());
    VString target("something");
    fromNull.GetString(target);
    EXPECT_TRUE(target.IsNull());
}

TEST(VFloatTest, Conversions)
{
    EXPECT_EQ(Text(VFloat(0.1)), "0.1");
    EXPECT_EQ(Text(VFloat(1.0 / 3.0)), "0.333333333333333");
    EXPECT_EQ(Dec("-7.9").GetLong(), -7);
    EXPECT_EQ(Dec("70000").GetWord(), 4464);
    EXPECT_EQ(Dec("-123456789012.9").GetLong8(), -123456789012LL);
    EXPECT_EQ(Dec("0.1").GetReal(), 0.1);
    EXPECT_TRUE(Dec("0.0001").GetBoolean());
    EXPECT_FALSE(Dec("0").GetBoolean());
    EXPECT_EQ(Text(VFloat(int64_t{-9007199254740993})), "-9007199254740993.0");

    VFloat value;
    value.SetNull(true);
    value.FromLong8(INT64_MAX);
    EXPECT_FALSE(value.IsNull());
    EXPECT_EQ(Text(value), "9223372036854775807.0");
    value.FromBoolean(true);
    EXPECT_EQ(Text(value), "1.0");
    value.FromWord(-3);
    EXPECT_EQ(Text(value), "-3.0");
    value.FromReal(-0.25);
    EXPECT_EQ(Text(value), "-0.25");
    value.FromReal(std::nan(""));
    EXPECT_TRUE(value.IsNull());
    EXPECT_EQ(value.GetNumber().GetDouble(), -0.25);
    // A real's digits as a decimal: every one of a whole number, where
    // FromReal keeps 15, and the fewest that read back for any other.
    value.FromRealDigits(9223372036854775808.0);
    EXPECT_FALSE(value.IsNull());
    EXPECT_EQ(Text(value), "9223372036854775808.0");
    value.FromReal(9223372036854775808.0);
    EXPECT_EQ(Text(value), "9223372036854780000.0");
    value.FromRealDigits(0.1);
    EXPECT_EQ(Text(value), "0.1");
    value.FromRealDigits(-1e-30);
    EXPECT_EQ(Text(value), "-0.000000000000000000000000000001");
    value.FromRealDigits(5.684341886080802e-14);
    EXPECT_EQ(Text(value), "0.00000000000005684341886080802");
    value.FromRealDigits(-std::numeric_limits<double>::infinity());
    EXPECT_TRUE(value.IsNull());

    VFloat source = Dec("4.5");
    source.SetNull(true);
    VFloat target;
    source.GetFloat(target);
    EXPECT_TRUE(target.IsNull());
    EXPECT_EQ(target.GetReal(), 4.5);
    VFloat viaValue;
    viaValue.FromValue(Dec("8.25"));
    EXPECT_EQ(Text(viaValue), "8.25");
    VFloat fromEmpty = Dec("6");
    VEmpty empty;
    fromEmpty.FromValue(empty); // a kind without a decimal reading gives 0
    EXPECT_EQ(Text(fromEmpty), "0.0");
    VFloat asValue;
    Dec("-0.5").GetValue(asValue);
    EXPECT_EQ(Text(asValue), "-0.5");
}

TEST(VFloatTest, DurationsAndOtherKinds)
{
    VDuration duration;
    Dec("-1500.7").GetDuration(duration);
    EXPECT_EQ(duration.GetLong8(), -1500);
    VFloat null = Dec("3");
    null.SetNull(true);
    null.GetDuration(duration);
    EXPECT_TRUE(duration.IsNull());
    VFloat fromDuration;
    fromDuration.FromDuration(VDuration(int64_t{86400000}));
    EXPECT_EQ(Text(fromDuration), "86400000.0");

    EXPECT_EQ(Dec("5").CompareTo(VLong(5)), CR_EQUAL);
    EXPECT_EQ(Dec("5.5").CompareTo(VLong(5)), CR_BIGGER);
    VFloat fromLong;
    fromLong.FromValue(VLong(-42));
    EXPECT_EQ(Text(fromLong), "-42.0");
}

TEST(VFloatTest, Comparisons)
{
    VFloat two = Dec("2"), ten = Dec("10");
    EXPECT_EQ(two.CompareToSameKind(&ten), CR_SMALLER);
    EXPECT_EQ(ten.CompareToSameKind(&two), CR_BIGGER);
    EXPECT_TRUE(two.EqualToSameKind(&two));
    EXPECT_EQ(two.CompareTo(Dec("2.000")), CR_EQUAL);
    EXPECT_TRUE(two < ten && two <= ten && ten > two && ten >= two && two != ten && two == Dec("2.0"));

    Bytes flatTen = FlatForm(ten), flatTwo = FlatForm(two);
    EXPECT_EQ(two.CompareToSameKindPtr(flatTen.data()), CR_SMALLER);
    EXPECT_TRUE(ten.EqualToSameKindPtr(flatTen.data()));
    EXPECT_EQ(VFloat::sInfo.CompareTwoPtrToData(flatTen.data(), flatTwo.data()), CR_BIGGER);
    EXPECT_EQ(VFloat::sInfo.CompareTwoPtrToData(flatTwo.data(), flatTwo.data()), CR_EQUAL);
}

TEST(VFloatTest, FlatForm)
{
    EXPECT_EQ(Hex(FlatForm(VFloat())), "00000000" "00" "01000000" "00");
    EXPECT_EQ(Hex(FlatForm(Dec("-5"))), "01000000" "FF" "01000000" "32");
    EXPECT_EQ(Dec("1234").GetSpace(), 13u);
    EXPECT_EQ(VFloat::sInfo.GetAvgSpace(), 25u);

    Bytes flat = FlatForm(Dec("-1234.5678901"));
    EXPECT_EQ(VFloat::sInfo.GetSizeOfValueDataPtr(flat.data()), flat.size());
    VValue* loaded = VFloat::sInfo.LoadFromPtr(flat.data());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(Text(*static_cast<VFloat*>(loaded)), "-1234.5678901");
    delete loaded;
    VFloat fromFlat(flat.data(), 0);
    EXPECT_EQ(Text(fromFlat), "-1234.5678901");

    // Swapping to the other byte order and back restores the form and reports its end.
    Bytes swapped = flat;
    EXPECT_EQ(VFloat::sInfo.ByteSwapPtr(swapped.data(), true), swapped.data() + swapped.size());
    EXPECT_EQ(Hex(Bytes(swapped.begin(), swapped.begin() + 9)), "00000004" "FF" "0000000B");
    EXPECT_EQ(VFloat::sInfo.ByteSwapPtr(swapped.data(), false), swapped.data() + swapped.size());
    EXPECT_EQ(swapped, flat);
}

TEST(VFloatTest, StreamForm)
{
    EXPECT_EQ(Hex(StreamForm(Dec("1234"), true)), "00000004" "01" "00000004" "0C22" "0000");
    EXPECT_EQ(Hex(StreamForm(Dec("1234"), false)), "04000000" "01" "04000000" "0C22" "0000");
    EXPECT_EQ(Hex(StreamForm(Dec("-5"), false)), "01000000" "FF" "01000000" "32");

    for (bool swap : {false, true}) {
        for (const char* text : {"1234", "-0.000000123456789012345678901234567890123", "0", "5e-300"}) {
            ByteStream stream(StreamForm(Dec(text), swap));
            stream.SetNeedSwap(swap);
            ASSERT_EQ(stream.OpenReading(), VE_OK);
            VFloat back = Dec("99");
            back.SetNull(true);
            back.SetDirty(false);
            EXPECT_EQ(back.ReadFromStream(&stream), VE_OK);
            EXPECT_TRUE(back == Dec(text)) << text;
            EXPECT_TRUE(back.IsNull()); // flags untouched
            EXPECT_FALSE(back.IsDirty());
            EXPECT_EQ(stream.GetPos(), static_cast<int64_t>(stream.fData.size()));
            stream.CloseReading();
        }
    }
}

// The digit count comes from the peer: it is checked before anything is allocated.
TEST(VFloatTest, StreamFormFromAPeerIsChecked)
{
    struct {
        const char* name;
        Bytes bytes;
        bool sizeKnown;
        VError expected;
    } cases[] = {
        {"count 0xFFFFFFFF", {1, 0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 12, 34}, false, VE_DECIMAL_INVALID_FORM},
        {"count 0", {1, 0, 0, 0, 1, 0, 0, 0, 0}, true, VE_DECIMAL_INVALID_FORM},
        {"count beyond the data", {1, 0, 0, 0, 1, 0, 0, 0, 1, 12}, true, VE_STREAM_EOF},
        {"count beyond the data, size unknown", {1, 0, 0, 0, 1, 0x80, 0x96, 0x98, 0, 12}, false, VE_STREAM_EOF},
        {"digit byte above 99", {2, 0, 0, 0, 1, 2, 0, 0, 0, 120, 0}, true, VE_DECIMAL_INVALID_FORM},
        {"sign 7", {2, 0, 0, 0, 7, 1, 0, 0, 0, 10}, true, VE_DECIMAL_INVALID_FORM},
        {"header cut short", {2, 0, 0}, true, VE_STREAM_EOF},
    };
    for (const auto& c : cases) {
        ByteStream stream(c.bytes);
        stream.fSizeKnown = c.sizeKnown;
        ASSERT_EQ(stream.OpenReading(), VE_OK);
        VFloat value = Dec("3");
        EXPECT_EQ(value.ReadFromStream(&stream), c.expected) << c.name;
        stream.CloseReading();
    }
}

// Division by zero and logarithms of negative numbers are errors, not a silent 0.
TEST(VFloatTest, ArithmeticReportsItsErrors)
{
    VFloat result = Dec("5");
    result.SetDirty(false);
    EXPECT_EQ(Dec("1").Divide(result, VFloat()), VE_DECIMAL_DIVIDE_BY_ZERO);
    EXPECT_EQ(Dec("-2").Log(result), VE_DECIMAL_DOMAIN);
    EXPECT_EQ(Dec("-2").Log10(result), VE_DECIMAL_DOMAIN);
    EXPECT_EQ(Dec("7").IntegerDivide(result, VFloat()), VE_DECIMAL_DIVIDE_BY_ZERO);
    EXPECT_FALSE(result.IsDirty()); // arithmetic leaves the result's flags alone

    EXPECT_EQ(Dec("1").Divide(result, Dec("3")), VE_OK);
    EXPECT_EQ(Text(result), "0." + std::string(31, '3'));
    VFloat forty = Dec("1234567890123456789012345678901234567891");
    EXPECT_EQ(forty.Divide(result, Dec("3")), VE_OK);
    EXPECT_GE(result.SignificantDigits(), 40u);
    EXPECT_EQ(Dec("2").Sqrt(result), VE_OK);
    EXPECT_EQ(Text(result), "1.41421356237309504880168872421");
    EXPECT_EQ(VFloat::Pi(result), VE_OK);
    EXPECT_EQ(Text(result), "3.14159265358979323846264338328");
    EXPECT_EQ(Dec("-7").IntegerDivRemainder(result, Dec("2")), VE_OK);
    EXPECT_EQ(Text(result), "-1.0");
    EXPECT_EQ(Dec("2.5").Round(result, 0), VE_OK);
    EXPECT_EQ(Text(result), "3.0");
    EXPECT_EQ(Dec("-2.5").Floor(result), VE_OK);
    EXPECT_EQ(Text(result), "-3.0");
    EXPECT_EQ(Dec("1234").Exponent(), 3);
    EXPECT_EQ(Dec("0.05").Exponent(), -2);
    EXPECT_TRUE(Dec("1e3").IsInteger());
}

// The driver's SQL_NUMERIC conversions: a 128-bit magnitude built byte by byte
// with powers of 256 and cut back into bytes with integer powers of two.
TEST(VFloatTest, NumericStructRoundTripIsExact)
{
    const uint8_t magnitude[16] = {0xFF, 0xEE, 0xDD, 0xCC, 0xBB, 0xAA, 0x99, 0x88,
                                   0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0xF0};
    for (int scale : {0, 4, 15}) {
        // Bytes to decimal: from the last byte, x 256 + byte; then / 10^scale.
        VFloat number, base(int32_t{256});
        for (int k = 15; k >= 0; --k) {
            number.Multiply(number, base);
            number.Add(number, VFloat(int32_t{magnitude[k]}));
        }
        VFloat power, ten(int32_t{10});
        ten.Pow(power, VFloat(int32_t{scale}));
        number.Divide(number, power);

        // Decimal to bytes: x 10^scale, + 0.5, floor, then quotients by 2^(8k).
        number.Multiply(number, power);
        number.Add(number, Dec("0.5"));
        number.Floor(number);
        uint8_t out[16] = {};
        for (int k = 15; k >= 0; --k) {
            VFloat divisor, quotient;
            VFloat(int32_t{2}).Pow(divisor, VFloat(int32_t{8 * k}));
            number.IntegerDivide(quotient, divisor);
            out[k] = static_cast<uint8_t>(quotient.GetLong());
            number.IntegerDivRemainder(number, divisor);
        }
        EXPECT_EQ(std::memcmp(out, magnitude, 16), 0) << "scale " << scale;
    }
}
