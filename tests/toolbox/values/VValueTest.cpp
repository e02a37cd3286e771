/*
 * Tests the base value class and the registry that maps kind numbers to descriptors. A small
 * subclass counts hook calls, so the flag tests can tell a real change from a repeated setting.
 * The defaults test calls the root's own versions by qualified name, and the registry tests look
 * descriptors up, create values from them and watch entries come and go as descriptors are built
 * and destroyed. The registry is shared by the whole process, so the test kinds must be gone again
 * when a test ends.
 */
#include "VValue.h"

#include <gtest/gtest.h>

#include "VEmpty.h"
#include "VString.h"
#include "VValueInfo.h"

namespace qurn {
namespace {

// A value that counts its flag hooks.
class CountingValue : public VValueSingle {
public:
    VValue* Clone() const override { return new CountingValue(*this); }
    // Equal to anything, which is what lets the CompareToSameKind check below expect CR_EQUAL.
    CompareResult CompareTo(const VValueSingle&, bool) const override { return CR_EQUAL; }
    int fNullChanges = 0;
    int fDirtyChanges = 0;

protected:
    void DoNullChanged() override { ++fNullChanges; }
    void DoDirtyChanged() override { ++fDirtyChanges; }
};

TEST(VValue, SetNullAndSetDirtyCallTheirHooksOnChangeOnly)
{
    CountingValue value;
    EXPECT_TRUE(value.IsDirty());
    EXPECT_FALSE(value.IsNull());
    // A new value starts dirty, so clearing the flag is its first change; the second clearing must
    // leave the count at 1.
    value.SetDirty(false);
    EXPECT_EQ(value.fDirtyChanges, 1);
    value.SetDirty(false);
    EXPECT_EQ(value.fDirtyChanges, 1);

    // The value is clean here, so becoming null also makes it dirty: one null hook and a second
    // dirty hook.
    value.SetNull(true);
    EXPECT_TRUE(value.IsNull());
    EXPECT_TRUE(value.IsDirty());
    EXPECT_EQ(value.fNullChanges, 1);
    EXPECT_EQ(value.fDirtyChanges, 2);
    value.SetNull(true);
    EXPECT_EQ(value.fNullChanges, 1);
    EXPECT_EQ(value.fDirtyChanges, 2);
    value.SetNull(false); // already dirty: only the null hook
    EXPECT_EQ(value.fNullChanges, 2);
    EXPECT_EQ(value.fDirtyChanges, 2);
}

TEST(VValue, InvertCompResultSwapsOnlyTheOrder)
{
    EXPECT_EQ(VValue::InvertCompResult(CR_SMALLER), CR_BIGGER);
    EXPECT_EQ(VValue::InvertCompResult(CR_BIGGER), CR_SMALLER);
    EXPECT_EQ(VValue::InvertCompResult(CR_EQUAL), CR_EQUAL);
    EXPECT_EQ(VValue::InvertCompResult(CR_UNRELEVANT), CR_UNRELEVANT);
}

TEST(VValue, RootDefaults)
{
    CountingValue value;
    VString text("x");
    // The qualified call bypasses virtual dispatch, so the root's own answer is tested even if a
    // subclass overrides it.
    EXPECT_EQ(value.VValue::GetValueInfo()->GetKind(), VK_UNDEFINED);
    EXPECT_EQ(value.GetValueInfo(), VValue::ValueInfoFromValueKind(VK_UNDEFINED));
    EXPECT_EQ(value.VValue::FromJSONString(text), VE_UNIMPLEMENTED);
    EXPECT_EQ(value.VValue::GetJSONString(text), VE_UNIMPLEMENTED);
    EXPECT_EQ(value.CompareToSameKind(&value), CR_EQUAL);
    EXPECT_TRUE(value.EqualToSameKindPtr(nullptr));
    EXPECT_FALSE(value.FromValueSameKind(&value));
    int probe = 0;
    // The root moves no data: the pointer comes back without being advanced, which agrees with a
    // size on disk of 0.
    EXPECT_EQ(value.LoadFromPtr(&probe), &probe);
    EXPECT_EQ(value.WriteToPtr(&probe), &probe);
    EXPECT_EQ(value.GetFullSpaceOnDisk(), 0u);
    EXPECT_TRUE(value.CanBeEvaluated());
    EXPECT_EQ(value.ReadFromStream(nullptr), VE_INVALID_PARAMETER);
    EXPECT_EQ(value.WriteToStream(nullptr), VE_INVALID_PARAMETER);
    EXPECT_EQ(value.IsVValueSingle(), &value);
}

TEST(VValueRegistry, KindsAndGeneration)
{
    // A kind without a descriptor yields null from both the lookup and the factory.
    for (ValueKind unknown : {ValueKind{12}, ValueKind{110}, ValueKind{199}}) {
        EXPECT_EQ(VValue::ValueInfoFromValueKind(unknown), nullptr) << unknown;
        EXPECT_EQ(VValue::NewValueFromValueKind(unknown), nullptr) << unknown;
    }

    // The factory hands over ownership, so each value made here is deleted by the test.
    VValue* empty = VValue::NewValueFromValueKind(VK_EMPTY);
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->IsNull());
    EXPECT_FALSE(empty->CanBeEvaluated());
    EXPECT_EQ(empty->IsVValueSingle()->CompareTo(VString("a")), CR_UNRELEVANT);
    delete empty;

    VValue* string = VValue::NewValueFromValueKind(VK_STRING);
    ASSERT_NE(string, nullptr);
    EXPECT_FALSE(string->IsNull());
    EXPECT_TRUE(string->IsDirty());
    EXPECT_EQ(string->GetValueInfo()->GetKind(), VK_STRING);
    delete string;
}

// A descriptor of a kind that nothing else uses.
class TestInfo : public VValueInfo_default<VEmpty, 4321> {};

TEST(VValueRegistry, RegistrationReplacesAndDestructionRemoves)
{
    {
        TestInfo first;
        EXPECT_EQ(VValue::ValueInfoFromValueKind(4321), &first);
        {
            // Constructing a descriptor registers it, and a second one of the same kind takes over
            // the entry.
            TestInfo second;
            EXPECT_EQ(VValue::ValueInfoFromValueKind(4321), &second);
        }
        // The entry went with the descriptor that held it last.
        EXPECT_EQ(VValue::ValueInfoFromValueKind(4321), nullptr);
        // The first descriptor is still alive but lost its entry, and only an explicit
        // registration brings it back.
        VValue::RegisterValueInfo(&first);
        EXPECT_EQ(VValue::ValueInfoFromValueKind(4321), &first);
    }
    EXPECT_EQ(VValue::ValueInfoFromValueKind(4321), nullptr);

    VValueInfo_default<VEmpty, 4322> twoNumbers;
    EXPECT_EQ(twoNumbers.GetKind(), 4322);
    EXPECT_EQ(twoNumbers.GetTrueKind(), 4322);
}

} // namespace
} // namespace qurn
