// The JSON form of value bags: layout, attribute kinds, element lists and
// single objects, the reading marks, and text read back into a bag.
#include <gtest/gtest.h>

#include <string>

#include "BagTestChain_p.h"
#include "StErrorContextInstaller.h"
#include "VBagArray.h"
#include "VBlobWithPtr.h"
#include "VBoolean.h"
#include "VJSONImporter.h"
#include "VLong.h"
#include "VLong8.h"
#include "VReal.h"
#include "VValueBag.h"
#include "VValueText_p.h"

namespace qurn {
namespace {

using valuetext_p::ToUTF8;

std::string JSONOf(const VValueBag& inBag, uint32_t inOptions = 0)
{
    VString text("stale");
    EXPECT_EQ(inBag.GetJSONString(text, inOptions), VE_OK);
    return ToUTF8(text);
}

VValueBag* NewChild(const char* inName)
{
    VValueBag* bag = new VValueBag;
    bag->SetAttribute(StPackedDictionaryKey("n"), VString(inName));
    return bag;
}

// Adds a child with the attribute n under the element name.
void AddChild(VValueBag& ioBag, const char* inElement, const char* inName)
{
    VValueBag* child = NewChild(inName);
    ioBag.AddElement(StPackedDictionaryKey(inElement), child);
    child->Release();
}

TEST(VValueBagJSON, EmptyBagCompactAndPretty)
{
    VValueBag bag;
    EXPECT_EQ(JSONOf(bag), "{}");
    EXPECT_EQ(JSONOf(bag, 8), "\n{\n}");
}

TEST(VValueBagJSON, AttributesInSlotOrderWithCData)
{
    VValueBag bag;
    bag.SetAttribute(StPackedDictionaryKey("s"), VString("a\"b"));
    bag.SetAttribute(StPackedDictionaryKey("i"), VLong(-7));
    bag.SetAttribute(StPackedDictionaryKey("b"), VBoolean(true));
    bag.AppendToCData(VString("hi"));
    EXPECT_EQ(JSONOf(bag), "{\"s\":\"a\\\"b\",\"i\":-7,\"b\":true,\"__CDATA\":\"hi\"}");
}

// A blob has no JSON text: the member still gets a value, so the text stays JSON.
TEST(VValueBagJSON, BlobAttributeWritesNull)
{
    VValueBag bag;
    const char bytes[] = {1, 2, 3};
    bag.SetAttribute(StPackedDictionaryKey("data"), VBlobWithPtr(bytes, 3));
    bag.SetAttribute(StPackedDictionaryKey("after"), VLong(1));
    const std::string text = JSONOf(bag);
    EXPECT_EQ(text, "{\"data\":null,\"after\":1}");
    VValueBag back;
    EXPECT_EQ(VJSONImporter(VString(text.c_str())).JSONObjectToBag(back), VE_OK);
}

TEST(VValueBagJSON, ElementListsArraysAndSingleObjects)
{
    VValueBag bag;
    bag.SetAttribute(StPackedDictionaryKey("a"), VLong(1));
    AddChild(bag, "one", "x");
    bag.SetElements(StPackedDictionaryKey("none"), nullptr);
    EXPECT_EQ(JSONOf(bag), "{\"a\":1,\"one\":[{\"n\":\"x\"}],\"none\":[]}");
    EXPECT_EQ(JSONOf(bag, 32), "{\"a\":1,\"one\":{\"n\":\"x\"},\"none\":[]}");

    // A first bag marked as read from an object stands alone, the mark unwritten.
    VValueBag marked;
    VValueBag* first = NewChild("p");
    first->SetAttribute(StPackedDictionaryKey("____objectunic"), VBoolean(true));
    VValueBag* second = NewChild("q");
    marked.AddElement(StPackedDictionaryKey("c"), first);
    marked.AddElement(StPackedDictionaryKey("c"), second);
    first->Release();
    second->Release();
    EXPECT_EQ(JSONOf(marked), "{\"c\":{\"n\":\"p\"}}");
}

TEST(VValueBagJSON, PrettyLayout)
{
    VValueBag bag;
    bag.SetAttribute(StPackedDictionaryKey("a"), VLong(1));
    AddChild(bag, "c", "x");
    EXPECT_EQ(JSONOf(bag, 8), "\n{\n\t\"a\" : 1,\n\t\"c\" : \n\t[\n\t\t{\n\t\t\t\"n\" : \"x\"\n\t\t}\n\t]\n}");
}

TEST(VValueBagJSON, RoundTripKeepsKindsAndShape)
{
    InstallBagJSONReader();
    VValueBag bag;
    bag.SetAttribute(StPackedDictionaryKey("text"), VString("t\u00e9\n"));
    bag.SetAttribute(StPackedDictionaryKey("big"), VReal(1e20));
    bag.SetAttribute(StPackedDictionaryKey("pi"), VReal(3.1415926535897931));
    bag.SetAttribute(StPackedDictionaryKey("l8"), VLong8(int64_t{1} << 40));
    bag.SetAttribute(StPackedDictionaryKey("yes"), VBoolean(false));
    AddChild(bag, "list", "a");
    AddChild(bag, "list", "b");
    AddChild(bag, "obj", "s");

    VString text;
    ASSERT_EQ(bag.GetJSONString(text, 32), VE_OK);
    VValueBag back;
    ASSERT_EQ(back.FromJSONString(text), VE_OK);
    VString again;
    back.GetJSONString(again);
    // The object read back stays an object without option 32; no mark is written.
    EXPECT_EQ(ToUTF8(again), ToUTF8(text));
    EXPECT_EQ(ToUTF8(again).find("____"), std::string::npos);
    VReal big;
    ASSERT_TRUE(back.GetAttribute(StPackedDictionaryKey("big"), big));
    EXPECT_EQ(big.GetReal(), 1e20);
    VReal pi;
    ASSERT_TRUE(back.GetAttribute(StPackedDictionaryKey("pi"), pi));
    EXPECT_EQ(pi.GetReal(), 3.1415926535897931);
    ASSERT_NE(back.GetElements(StPackedDictionaryKey("list")), nullptr);
    EXPECT_EQ(back.GetElements(StPackedDictionaryKey("list"))->GetCount(), 2);
}

// The attribute store keeps no null flag: a JSON null read into a bag is
// the empty string from then on, read back at once or after a copy
// (docs/limits.md says so).
TEST(VValueBagJSON, NullReadsBackAsTheEmptyString)
{
    InstallBagJSONReader();
    VValueBag bag;
    ASSERT_EQ(bag.FromJSONString(VString("{\"z\":null,\"n\":1}")), VE_OK);
    const VValueBag copy(bag);
    for (const VValueBag* read : {static_cast<const VValueBag*>(&bag), &copy}) {
        VString z("x");
        EXPECT_TRUE(read->GetAttribute(StPackedDictionaryKey("z"), z));
        EXPECT_EQ(ToUTF8(z), "");
        EXPECT_EQ(JSONOf(*read), "{\"z\":\"\",\"n\":1}");
    }
}

TEST(VValueBagJSON, ReadingAddsAndReportsErrors)
{
    InstallBagJSONReader();
    VValueBag bag;
    bag.SetAttribute(StPackedDictionaryKey("kept"), VLong(1));
    ASSERT_EQ(bag.FromJSONString(VString("{\"added\":2}")), VE_OK);
    EXPECT_NE(bag.GetAttribute(StPackedDictionaryKey("kept")), nullptr);
    EXPECT_NE(bag.GetAttribute(StPackedDictionaryKey("added")), nullptr);
    StErrorContextInstaller scope(true, true);
    EXPECT_NE(bag.FromJSONString(VString("{\"x\":")), VE_OK);
    EXPECT_NE(bag.FromJSONString(VString("[1]")), VE_OK);
}

// Bags built in code as deep as the bag reader takes are written and read
// back, as arrays and as single objects; one level more is refused (550, the
// text and level left as they were), and tens of thousands of levels are
// refused and released without exhausting the stack.
TEST(VValueBagJSON, WritingRefusesWhatReadingRefuses)
{
    InstallBagJSONReader();
    StErrorContextInstaller scope(true, true);
    for (const int levels : {kBagMaxDepth, kBagMaxDepth + 1, 100000}) {
        SCOPED_TRACE(levels);
        VValueBag* chain = MakeChain(levels);
        const VError expected = levels <= kBagMaxDepth ? VE_OK : VE_JSON_MALFORMED;
        for (const uint32_t options : {0u, 32u}) {
            VString text("stale");
            EXPECT_EQ(chain->GetJSONString(text, options), expected);
            if (expected != VE_OK) {
                EXPECT_EQ(text.GetLength(), 0);
                continue;
            }
            VValueBag back;
            EXPECT_EQ(back.FromJSONString(text), VE_OK);
            std::string path = "c";
            for (int i = 1; i < levels; ++i)
                path += "/c";
            EXPECT_NE(back.GetUniqueElementByPath(VString(path.c_str())), nullptr);
        }
        VBagArray list;
        list.AddTail(chain);
        VString text("kept");
        int32_t level = 3;
        EXPECT_EQ(list._GetJSONString(text, level, true, 0), levels < kBagMaxDepth ? VE_OK : VE_JSON_MALFORMED);
        EXPECT_EQ(level, 3);
        if (levels >= kBagMaxDepth) {
            EXPECT_EQ(ToUTF8(text), "kept");
        }
        chain->Release();
    }
}

} // namespace
} // namespace qurn
