// Tests of the integer kinds: the conversion matrix, narrowing, texts and comparisons.
#include <gtest/gtest.h>

#include <cmath>

#include "ValueTestSupport_p.h"
#include "VByte.h"
#include "VCompareOptions.h"
#include "VDuration.h"
#include "VFloat.h"
#include "VLong.h"
#include "VLong8.h"
#include "VReal.h"
#include "VWord.h"

namespace qurn {
namespace {

using testing_p::Text;

TEST(VLong, NarrowingKeepsLowBitsAndRealsTruncate)
{
    VWord w;
    w.FromLong(70000);
    // 70000 - 65536 = 4464, the low 16 bits.
    EXPECT_EQ(w.GetWord(), 4464);
    VByte b;
    b.FromReal(-1.9);
    EXPECT_EQ(b.GetByte(), -1);
    // The low eight bits are 0xFF, which is -1 in a signed byte.
    b.FromLong(0x1FF);
    EXPECT_EQ(b.GetByte(), -1);
    VLong l;
    l.FromLong8(0x100000005LL);
    EXPECT_EQ(l.GetLong(), 5);
    l.FromReal(-2.99);
    EXPECT_EQ(l.GetLong(), -2);
    // Out of range and not-a-number are defined here: the smallest number.
    l.FromReal(1e20);
    EXPECT_EQ(l.GetLong(), INT32_MIN);
    l.FromReal(std::nan(""));
    EXPECT_EQ(l.GetLong(), INT32_MIN);
    VLong8 q;
    q.FromReal(-1e30);
    EXPECT_EQ(q.GetLong8(), INT64_MIN);
    // Widening keeps the sign.
    VByte minus(-5);
    EXPECT_EQ(minus.GetLong8(), -5);
    EXPECT_EQ(VWord(-300).GetLong(), -300);
    EXPECT_EQ(VLong8(-1).GetWord(), -1);
    // The largest int64 has no exact double; the value and the literal both round to 2 to the
    // 63rd.
    EXPECT_DOUBLE_EQ(VLong8(INT64_MAX).GetReal(), 9223372036854775807.0);
}

TEST(VLong, TextsAndStrings)
{
    VString text;
    VLong(-42).GetString(text);
    EXPECT_EQ(Text(text), "-42");
    VLong8(INT64_MIN).GetXMLString(text);
    EXPECT_EQ(Text(text), "-9223372036854775808");
    VByte(-1).GetJSONString(text);
    EXPECT_EQ(Text(text), "-1");

    VLong l;
    // Characters that are not digits are skipped and a minus after the first digit has no effect,
    // which leaves 123. In the next text the minus leads and counts, and reading ends at the
    // decimal point.
    l.FromString(VString("a1b2-3"));
    EXPECT_EQ(l.GetLong(), 123);
    l.FromString(VString("-12.9"));
    EXPECT_EQ(l.GetLong(), -12);
    l.FromString(VString("99999999999")); // does not fit 32 bits
    EXPECT_EQ(l.GetLong(), 0);
    EXPECT_TRUE(l.FromXMLString(VString("77")));
    EXPECT_EQ(l.GetLong(), 77);
    VWord w;
    w.FromString(VString("70000")); // fits 32 bits, low 16 kept
    EXPECT_EQ(w.GetWord(), 4464);

    // A null text: long8 keeps its number and becomes null.
    VLong8 q(5);
    VString nullText;
    nullText.SetNull(true);
    q.FromString(nullText);
    EXPECT_EQ(q.GetLong8(), 5);
    EXPECT_TRUE(q.IsNull());
}

TEST(VLong, ComparisonsAcrossKindsAndRaw)
{
    EXPECT_EQ(VLong(3).CompareTo(VReal(3.7)), CR_EQUAL); // the other's GetLong
    EXPECT_EQ(VLong(-1).CompareTo(VLong8(1)), CR_SMALLER);
    // Both numbers have the same low 32 bits, so a comparison narrowed to a long would call them
    // equal.
    EXPECT_EQ(VLong8(1).CompareTo(VLong8(0x100000001LL)), CR_SMALLER);
    VByte plusOne(1);
    // Shows that bytes compare as signed: taken as unsigned, -1 would be 255 and the bigger one.
    EXPECT_EQ(VByte(-1).CompareToSameKind(&plusOne), CR_SMALLER);
    int32_t raw = -7;
    EXPECT_EQ(VLong(-7).CompareToSameKindPtr(&raw), CR_EQUAL);
    EXPECT_EQ(VLong(-8).CompareToSameKindPtr(&raw), CR_SMALLER);
    int64_t a = -1, b = 1;
    EXPECT_EQ(VLong8::sInfo.CompareTwoPtrToData(&a, &b), CR_SMALLER);
    // Raw data is read unaligned and swapped in place.
    uint8_t packed[9] = {0xEE, 1, 0, 0, 0, 0, 0, 0, 0};
    // Starting one byte in makes the address odd; the 0xEE before it is not part of the number.
    // The 1 comes first, so the expected value relies on a little-endian machine.
    std::unique_ptr<VValue> loaded(VLong8::sInfo.LoadFromPtr(packed + 1));
    EXPECT_EQ(static_cast<VLong8*>(loaded.get())->GetLong8(), 1);
    // The swap answers the address just past the eight bytes, and the 1 has moved from the first
    // of them to the last.
    EXPECT_EQ(VLong8::sInfo.ByteSwapPtr(packed + 1, true), packed + 9);
    EXPECT_EQ(packed[8], 1);
    EXPECT_EQ(VLong8::sInfo.GetSizeOfValueDataPtr(packed), 8u);
}

TEST(VLong, SettersFromValuesTakeTheNullFlag)
{
    VDuration d(1234);
    // The duration keeps 1234 under its null flag, and the long takes over both. Setting a plain
    // number afterwards clears the flag.
    d.SetNull(true);
    VLong l;
    l.FromDuration(d);
    EXPECT_EQ(l.GetLong(), 1234);
    EXPECT_TRUE(l.IsNull());
    l.FromLong(3);
    EXPECT_FALSE(l.IsNull());
    std::unique_ptr<VValueSingle> converted(VLong(42).ConvertTo(VK_REAL));
    ASSERT_NE(converted, nullptr);
    EXPECT_DOUBLE_EQ(converted->GetReal(), 42.0);
    VDuration target;
    VLong(5).GetDuration(target);
    EXPECT_EQ(target.GetLong8(), 5);
}

TEST(VLong, DecimalsGoThroughTheSetterOfTheKind)
{
    VFloat f;
    VLong8(-1234567890123LL).GetFloat(f);
    EXPECT_EQ(f.GetLong8(), -1234567890123LL);
    VLong l;
    l.FromFloat(f);
    // The decimal carries the number whole, and the long then keeps its low 32 bits: -1912276171.
    // The duration below has room for all of it.
    EXPECT_EQ(l.GetLong(), static_cast<int32_t>(-1234567890123LL));
    VDuration d;
    d.FromFloat(f);
    EXPECT_EQ(d.GetLong8(), -1234567890123LL);
    f.SetNull(true);
    l.FromFloat(f);
    EXPECT_TRUE(l.IsNull());
}

} // namespace
} // namespace qurn
