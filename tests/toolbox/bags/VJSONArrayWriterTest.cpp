// Flat JSON arrays and single objects written and read without the value model.
#include "VJSONArrayWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "VJSONImporter.h"
#include "VJSONObject.h"
#include "VLong.h"
#include "VReal.h"
#include "VValueText_p.h"

namespace qurn {
namespace {

std::string Text(const VString& inText) { return valuetext_p::ToUTF8(inText); }

std::string ArrayOf(VJSONArrayWriter& ioWriter, bool inKeep = false)
{
    VString text;
    ioWriter.GetArray(text, inKeep);
    return Text(text);
}

TEST(VJSONArrayWriterTest, WritesItemsAndReopensClosedText)
{
    VJSONArrayWriter writer;
    writer.Close();
    EXPECT_EQ(ArrayOf(writer, true), "[]");
    writer.AddLong(1);
    writer.AddBool(true);
    EXPECT_EQ(ArrayOf(writer), "[1,true]");
    writer.AddLong(5);
    EXPECT_EQ(ArrayOf(writer), "[5]");
    const int32_t longs[] = {7, -8};
    writer.AddLongs(longs, 0);
    writer.AddLongs(nullptr, 2);
    writer.AddLongs(longs, 2);
    const int16_t words[] = {3};
    writer.AddWords(words, 1);
    const double reals[] = {0.5, 0.1 + 0.2, std::nan(""), HUGE_VAL, -HUGE_VAL};
    writer.AddReals(reals, 5);
    const char bools[] = {0, 2};
    writer.AddBools(bools, 2);
    writer.AddString("a\"b", kJSONQuoted);
    writer.AddString(static_cast<const char*>(nullptr));
    writer.AddStrings({VString("x"), VString("y\n")}, 0);
    writer.Add(VLong(9));
    writer.Add(VString("z"));
    writer.Add(VReal(std::nan("")));
    VJSONArrayWriter inner;
    inner.AddLong(1);
    writer.AddJSONArray(inner);
    // Strings are quoted without option 1 too, and non-finite reals are null:
    // the text is JSON, read back in strict mode.
    VString text;
    writer.GetArray(text, true);
    EXPECT_EQ(Text(text), "[7,-8,3,0.5,0.30000000000000004,null,null,null,false,true,\"a\\\"b\",\"x\",\"y\\n\",9,"
                          "\"z\",null,[1]]");
    VJSONValue value;
    EXPECT_EQ(VJSONImporter::ParseString(text, value, kJSONStrict), VE_OK);
    EXPECT_EQ(ArrayOf(inner), "[]");
}

TEST(VJSONArrayWriterTest, SingleObjectEscapesNames)
{
    VJSONSingleObjectWriter writer;
    EXPECT_FALSE(writer.AddMember(VString(""), VLong(1)));
    EXPECT_TRUE(writer.AddMember(VString("a"), VLong(1)));
    EXPECT_TRUE(writer.AddMember(VString("b"), VLong(2)));
    VString text;
    writer.GetObject(text);
    EXPECT_EQ(Text(text), "{\"a\":1,\"b\":2}");
    // A quote in a name stays inside the name.
    EXPECT_TRUE(writer.AddMember(VString("x\",\"admin\":\"1"), VString("s")));
    writer.GetObject(text);
    EXPECT_EQ(Text(text), "{\"a\":1,\"b\":2,\"x\\\",\\\"admin\\\":\\\"1\":\"s\"}");
    VJSONValue value;
    ASSERT_EQ(VJSONImporter::ParseString(text, value, kJSONStrict), VE_OK);
    EXPECT_EQ(value.GetObject()->GetCount(), 3u);
}

TEST(VJSONArrayWriterTest, ReaderHandsOutScalars)
{
    VJSONArrayReader reader(VString("[1, \"two\", true]"));
    VError error = 1;
    ASSERT_EQ(reader.GetCountOfElements(&error), 3);
    EXPECT_EQ(error, VE_OK);
    int32_t longs[3] = {};
    EXPECT_EQ(reader.ToArrayLong(longs), VE_OK);
    EXPECT_EQ(std::vector<int32_t>(longs, longs + 3), (std::vector<int32_t>{1, 0, 0}));
    char bools[3] = {};
    reader.ToArrayBool(bools);
    EXPECT_EQ(std::vector<char>(bools, bools + 3), (std::vector<char>{0, 0, 1}));
    std::vector<VString> texts{VString("kept")};
    reader.ToArrayString(texts, true);
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(Text(texts[2]), "two");

    reader.FromJSONString(VString("[1, [2, [3]], 4e\xE2\x88\x92" "1]"));
    double reals[2] = {};
    ASSERT_EQ(reader.GetCountOfElements(), 2);
    reader.ToArrayReal(reals);
    EXPECT_EQ(reals[0], 1.0);
    EXPECT_EQ(reals[1], 0.4);
    reader.FromJSONString(VString("[TRUE]"));
    reader.ToArrayBool(bools);
    EXPECT_EQ(bools[0], 1);

    for (const char* bad : {"", "no array", "[1, 2", "[1, [2, 3"}) {
        reader.FromJSONString(VString(bad));
        EXPECT_EQ(reader.GetCountOfElements(&error), 0) << bad;
        EXPECT_EQ(error, VE_JSON_MALFORMED) << bad;
        EXPECT_EQ(reader.ToArrayString(texts), VE_JSON_MALFORMED);
        EXPECT_TRUE(texts.empty());
    }
}

} // namespace
} // namespace qurn
