// Tests of booleans: stored bytes, truth comparisons and texts.
#include <gtest/gtest.h>

#include "ValueTestSupport_p.h"
#include "VBoolean.h"
#include "VCompareOptions.h"
#include "VLong.h"

namespace qurn {
namespace {

using testing_p::Text;

TEST(VBoolean, TwoTrueValuesCompareEqualWhateverTheirBytes)
{
    VBoolean one(true), five;
    // FromByte keeps the byte as given, so a true can be 5 as well as 1, and comparing the stored
    // bytes would tell the two apart.
    five.FromByte(5);
    EXPECT_EQ(five.GetLong(), 5);
    VCompareOptions options;
    EXPECT_EQ(one.CompareTo(five), CR_EQUAL);
    EXPECT_EQ(five.CompareTo(one), CR_EQUAL);
    EXPECT_TRUE(one.EqualTo(five));
    EXPECT_EQ(one.CompareToSameKind(&five), CR_EQUAL);
    EXPECT_TRUE(one.EqualToSameKind(&five));
    EXPECT_EQ(five.CompareToSameKindWithOptions(&one, options), CR_EQUAL);
    // The same rule holds when a value is still raw memory, on one side or on both.
    uint8_t rawFive = 5, rawOne = 1, rawZero = 0;
    EXPECT_EQ(one.CompareToSameKindPtr(&rawFive), CR_EQUAL);
    EXPECT_EQ(one.CompareToSameKindPtrWithOptions(&rawFive, options), CR_EQUAL);
    EXPECT_EQ(VBoolean::sInfo.CompareTwoPtrToData(&rawOne, &rawFive), CR_EQUAL);
    EXPECT_EQ(VBoolean::sInfo.CompareTwoPtrToDataWithOptions(&rawFive, &rawOne, options), CR_EQUAL);
    // False still comes before true.
    EXPECT_EQ(VBoolean::sInfo.CompareTwoPtrToData(&rawZero, &rawFive), CR_SMALLER);
    VBoolean no(false);
    EXPECT_EQ(no.CompareTo(five), CR_SMALLER);
    EXPECT_EQ(five.CompareToSameKind(&no), CR_BIGGER);
    // Against another kind: the other's truth.
    EXPECT_EQ(one.CompareTo(VLong(7)), CR_EQUAL);
}

TEST(VBoolean, XMLAndJSONTexts)
{
    struct Case {
        const char* fText;
        bool fAccepted;
        bool fValue;
    };
    // Words match in any letter case and the digits 0 and 1 stand for themselves, but the whole
    // text has to match: a shortened or longer word is refused.
    for (Case c : {Case{"TRUE", true, true}, Case{"False", true, false}, Case{"1", true, true},
                   Case{"0", true, false}, Case{"yes", false, false}, Case{"", false, false},
                   Case{"tru", false, false}, Case{"2", false, false}, Case{"truex", false, false}}) {
        VBoolean b;
        // Byte 7, null and not dirty: from this start an accepted text has to change the flags,
        // and a refused one has to leave the byte and the null flag alone.
        b.FromByte(7);
        b.SetNull(true);
        b.SetDirty(false);
        EXPECT_EQ(b.FromXMLString(VString(c.fText)), c.fAccepted) << c.fText;
        if (c.fAccepted) {
            EXPECT_EQ(b.GetBoolean(), c.fValue) << c.fText;
            EXPECT_FALSE(b.IsNull());
            EXPECT_TRUE(b.IsDirty());
        } else {
            EXPECT_EQ(b.GetLong(), 7) << c.fText; // unchanged
            EXPECT_TRUE(b.IsNull());
        }
    }
    VBoolean b(true);
    // JSON text is lenient where XML text is not: an unknown word gives false and VE_OK, not a
    // refusal.
    EXPECT_EQ(b.FromJSONString(VString("yes")), VE_OK);
    EXPECT_FALSE(b.GetBoolean());
    EXPECT_FALSE(b.IsNull());
    VString text;
    // The text follows the truth and not the byte, so 3 is written as true.
    b.FromByte(3);
    b.GetJSONString(text);
    EXPECT_EQ(Text(text), "true");
    b.GetXMLString(text);
    EXPECT_EQ(Text(text), "true");
    b.FromBoolean(false);
    b.GetString(text);
    EXPECT_EQ(Text(text), "false");
}

TEST(VBoolean, ConversionsAndNullFlags)
{
    VBoolean b;
    // NaN is not equal to 0, so it counts as true.
    b.FromReal(std::nan(""));
    EXPECT_TRUE(b.GetBoolean());
    b.FromLong8(0);
    EXPECT_FALSE(b.GetBoolean());
    VLong target(9);
    VBoolean t(true);
    t.GetValue(target);
    EXPECT_EQ(target.GetLong(), 1);
    VLong nullLong(4);
    nullLong.SetNull(true);
    // The flag and the value are copied together: b was false from FromLong8(0), so its truth now
    // comes from the 4 behind the null.
    b.FromValue(nullLong);
    EXPECT_TRUE(b.IsNull());
    EXPECT_TRUE(b.GetBoolean());
    std::unique_ptr<VValue> copy(b.Clone());
    EXPECT_TRUE(copy->IsNull());
    EXPECT_TRUE(static_cast<VBoolean*>(copy.get())->GetBoolean());
    VBoolean other;
    EXPECT_TRUE(other.FromValueSameKind(&b));
    EXPECT_TRUE(other.IsNull());
    EXPECT_FALSE(other.FromValueSameKind(&target)); // another kind changes nothing
    b.Clear();
    EXPECT_FALSE(b.IsNull());
    EXPECT_FALSE(b.GetBoolean());
}

} // namespace
} // namespace qurn
