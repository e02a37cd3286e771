#include "VJSONValue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "VBoolean.h"
#include "VJSONObject.h"
#include "VReal.h"
#include "VValueText_p.h"

namespace qurn {
namespace {

std::string Text(const VString& inText) { return valuetext_p::ToUTF8(inText); }

std::string StringOf(const VJSONValue& inValue)
{
    VString text;
    EXPECT_EQ(inValue.GetString(text), VE_OK);
    EXPECT_FALSE(text.IsNull());
    return Text(text);
}

// The count of a shared text block, which sits at the first 4-byte boundary after the terminator.
int32_t BlockCount(const uint16_t* inBlock, int32_t inCapacity)
{
    const int32_t* count = reinterpret_cast<const int32_t*>(inBlock + ((static_cast<int64_t>(inCapacity) + 2) & ~int64_t{1}));
    return std::atomic_ref<const int32_t>(*count).load();
}

VString HeapText(const char* inText)
{
    VString text;
    text.FromString(VString(inText)); // a plain VString keeps its text in a shared heap block
    return text;
}

VJSONValue Array(std::initializer_list<VJSONValue> inValues)
{
    VJSONValue array(JSON_array);
    for (const VJSONValue& value : inValues)
        array.GetArray()->Push(value);
    return array;
}

TEST(VJSONValueTest, ConstructionGivesKindsAndEmptyPayloads)
{
    EXPECT_TRUE(VJSONValue().IsUndefined());
    EXPECT_TRUE(VJSONValue(VString(true)).IsNull());
    VJSONValue empty(VString(""));
    EXPECT_TRUE(empty.IsString());
    EXPECT_EQ(StringOf(empty), "");
    EXPECT_FALSE(empty.GetBool());
    EXPECT_EQ(empty.GetNumber(), 0.0);
    EXPECT_TRUE(VJSONValue(static_cast<VJSONObject*>(nullptr)).IsUndefined());
    EXPECT_TRUE(VJSONValue(static_cast<VJSONArray*>(nullptr)).IsUndefined());
    EXPECT_EQ(VJSONValue(JSON_number).GetNumber(), 0.0);
    EXPECT_TRUE(VJSONValue(JSON_object).GetObject()->IsEmpty());
    EXPECT_EQ(VJSONValue(JSON_array).GetArray()->GetCount(), 0u);
    EXPECT_TRUE(VJSONValue(static_cast<JSONType>(42)).IsUndefined());

    EXPECT_TRUE(VJSONValue::sUndefined.IsUndefined());
    EXPECT_TRUE(VJSONValue::sNull.IsNull());
    EXPECT_TRUE(VJSONValue::sTrue.IsTrue());
    EXPECT_TRUE(VJSONValue::sFalse.IsFalse());
    EXPECT_EQ(Text(VJSONValue::sObjectString()), "[object Object]");
    EXPECT_EQ(Text(VJSONValue::sUndefinedString()), "undefined");
}

TEST(VJSONValueTest, ConversionsPerKind)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* fName;
        VJSONValue fValue;
        double fNumber; // NaN: expect NaN
        bool fBool;
        const char* fText;
    };
    const Case cases[] = {
        {"null", VJSONValue::sNull, 0, false, ""},
        {"undefined", VJSONValue::sUndefined, 0, false, ""},
        {"true", VJSONValue::sTrue, 1, true, "true"},
        {"false", VJSONValue::sFalse, 0, false, "false"},
        {"digits then letters", VJSONValue(VString("12.5abc")), 12.5, true, "12.5abc"},
        {"letters", VJSONValue(VString("abc")), 0, true, "abc"},
        {"zero text", VJSONValue(VString("0")), 0, true, "0"},
        {"number", VJSONValue(0.1), 0.1, true, "0.1"},
        {"zero", VJSONValue(0.0), 0, false, "0"},
        {"big", VJSONValue(1e20), 1e20, true, "1E+20"},
        {"negative", VJSONValue(-2.5), -2.5, true, "-2.5"},
        {"nan", VJSONValue(nan), nan, true, "null"},
        {"infinity", VJSONValue(std::numeric_limits<double>::infinity()), std::numeric_limits<double>::infinity(),
         true, "null"},
        {"object", VJSONValue(JSON_object), 0, true, "[object Object]"},
        {"empty array", VJSONValue(JSON_array), 0, true, ""},
        {"array", Array({VJSONValue(1.0), VJSONValue::sNull, VJSONValue(VString("a")), Array({VJSONValue(2.0), VJSONValue(3.0)})}),
         0, true, "1,,a,2,3"},
        {"array of undefined and bools", Array({VJSONValue::sUndefined, VJSONValue::sTrue, VJSONValue(JSON_object)}), 0,
         true, ",true,[object Object]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fName);
        if (std::isnan(c.fNumber))
            EXPECT_TRUE(std::isnan(c.fValue.GetNumber()));
        else
            EXPECT_EQ(c.fValue.GetNumber(), c.fNumber);
        EXPECT_EQ(c.fValue.GetBool(), c.fBool);
        EXPECT_EQ(StringOf(c.fValue), c.fText);
    }
}

TEST(VJSONValueTest, StringsShareTheirBlock)
{
    VString source = HeapText("shared text");
    const int32_t before = BlockCount(source.GetCPointer(), source.GetCapacity());
    {
        VJSONValue value(source);
        const VInlineString held = value.GetInlineString();
        EXPECT_EQ(held.fString, source.GetCPointer());
        EXPECT_EQ(BlockCount(source.GetCPointer(), source.GetCapacity()), before + 1);

        VJSONValue copy(value);
        EXPECT_EQ(BlockCount(source.GetCPointer(), source.GetCapacity()), before + 2);
        copy = value; // the same block again
        EXPECT_EQ(BlockCount(source.GetCPointer(), source.GetCapacity()), before + 2);
        copy.SetString(source); // already shares exactly this block
        EXPECT_EQ(BlockCount(source.GetCPointer(), source.GetCapacity()), before + 2);

        VString out;
        EXPECT_EQ(value.GetString(out), VE_OK);
        EXPECT_EQ(out.GetCPointer(), source.GetCPointer());
        EXPECT_EQ(BlockCount(source.GetCPointer(), source.GetCapacity()), before + 3);

        VJSONValue fromRecord(held);
        EXPECT_EQ(BlockCount(source.GetCPointer(), source.GetCapacity()), before + 4);
        fromRecord.SetNumber(1);
        copy.SetNull();
        EXPECT_EQ(BlockCount(source.GetCPointer(), source.GetCapacity()), before + 2);
    }
    EXPECT_EQ(BlockCount(source.GetCPointer(), source.GetCapacity()), before);

    // Text in an inline buffer is copied once into a block of the value's own.
    VStr<32> inlineText("inline");
    VJSONValue value(inlineText);
    EXPECT_NE(value.GetInlineString().fString, inlineText.GetCPointer());
    EXPECT_EQ(StringOf(value), "inline");
    value.SetString(VString(true));
    EXPECT_TRUE(value.IsNull());
}

TEST(VJSONValueTest, ContainerReferencesAndSelfAssignment)
{
    VJSONObject* object = new VJSONObject;
    {
        VJSONValue value(object);
        EXPECT_EQ(object->GetRefCount(), 2);
        value = value;
        EXPECT_EQ(object->GetRefCount(), 2);
        value.SetObject(object);
        EXPECT_EQ(object->GetRefCount(), 2);
        VJSONValue moved(std::move(value));
        EXPECT_TRUE(value.IsUndefined());
        EXPECT_EQ(object->GetRefCount(), 2);
        moved.SetObject(nullptr);
        EXPECT_TRUE(moved.IsUndefined());
        EXPECT_EQ(object->GetRefCount(), 1);

        VJSONArray* array = new VJSONArray;
        moved.SetArray(array);
        moved.SetArray(array);
        EXPECT_EQ(array->GetRefCount(), 2);
        array->Release();
        moved.SetArray(nullptr);
        EXPECT_TRUE(moved.IsUndefined());
    }
    EXPECT_EQ(object->GetRefCount(), 1);
    object->Release();
}

// An assignment from a value that lives only inside the container being replaced.
TEST(VJSONValueTest, AssignmentFromInsideTheReleasedPayload)
{
    VJSONValue value = Array({VJSONValue(VString("inner")), VJSONValue(2.0)});
    value = value.GetArray()->GetNth(1);
    EXPECT_EQ(StringOf(value), "inner");
}

TEST(VJSONValueTest, PropertiesOfValues)
{
    VJSONValue object(JSON_object);
    object.SetProperty(VString("a"), VJSONValue(1.0));
    EXPECT_EQ(object.GetProperty(VString("a")).GetNumber(), 1.0);
    EXPECT_TRUE(object.GetProperty(VString("b")).IsUndefined());

    for (const VJSONValue& other : {Array({VJSONValue(1.0)}), VJSONValue(VString("a")), VJSONValue::sNull}) {
        other.SetProperty(VString("a"), VJSONValue(1.0)); // does nothing
        EXPECT_TRUE(other.GetProperty(VString("a")).IsUndefined());
    }
}

TEST(VJSONValueTest, CreateVValueGivesTheMatchingKind)
{
    std::unique_ptr<VValueSingle> boolean(VJSONValue::sTrue.CreateVValue());
    ASSERT_NE(dynamic_cast<VBoolean*>(boolean.get()), nullptr);
    EXPECT_TRUE(boolean->GetBoolean());

    std::unique_ptr<VValueSingle> real(VJSONValue(2.5).CreateVValue());
    ASSERT_NE(dynamic_cast<VReal*>(real.get()), nullptr);
    EXPECT_EQ(real->GetReal(), 2.5);

    VString source = HeapText("text");
    std::unique_ptr<VValueSingle> text(VJSONValue(source).CreateVValue());
    VString* string = dynamic_cast<VString*>(text.get());
    ASSERT_NE(string, nullptr);
    EXPECT_EQ(string->GetCPointer(), source.GetCPointer());

    for (const VJSONValue& other : {VJSONValue::sNull, VJSONValue::sUndefined, VJSONValue(JSON_object), VJSONValue(JSON_array)}) {
        std::unique_ptr<VValueSingle> value(other.CreateVValue());
        ASSERT_NE(dynamic_cast<VString*>(value.get()), nullptr);
        EXPECT_TRUE(value->IsNull());
    }
}

} // namespace
} // namespace qurn
