// JSON text read from and written to real files, in a folder of the build
// tree made for each test.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>

#include "PathTestSupport_p.h"
#include "StErrorContextInstaller.h"
#include "StPackedDictionaryKey.h"
#include "TempFolderTest.h"
#include "VErrorContext.h"
#include "VFile.h"
#include "VJSONImporter.h"
#include "VJSONObject.h"
#include "VJSONValue.h"
#include "VJSONWriter.h"
#include "VLong.h"
#include "VValueBag.h"

namespace qurn {
namespace {

namespace fs = std::filesystem;

// Checks that JSON values survive a trip through real files, and what is left behind when the trip
// fails. The fixture gives a test its own folder with a subfolder "sub"; bytes get there directly
// or through VJSONWriter and SaveToFile, and come back through VJSONImporter or LoadFromFile.
// Whole values are compared by their compact text, and the raw bytes of the file where the
// encoding matters. Calls expected to fail run under an installed error context, from which a test
// can take the recorded error.
class VJSONFileTest : public TempFolderTest {
protected:
    const char* Prefix() const override { return "vjsonfile"; }
    void SetUp() override
    {
        // The base goes first: create_directory makes a single level, so the test's own folder has
        // to exist before "sub" can be made in it.
        TempFolderTest::SetUp();
        fs::create_directory(P("sub"));
    }
    VFile File(const std::string& inName) const { return VFile(VFilePath(Text(P(inName)), FPS_POSIX)); }
};

// Gives two values a common form to compare. It checks with EXPECT because gtest's ASSERT macros
// return without a value and so do not compile in a function that returns a string.
std::string Compact(const VJSONValue& inValue)
{
    VString text;
    EXPECT_EQ(inValue.Stringify(text, kJSONQuoted), VE_OK);
    return U8(text);
}

TEST_F(VJSONFileTest, NullAndMissingFiles)
{
    // Starting from a number shows that a null file resets the value to undefined and does not
    // merely leave it alone.
    VJSONValue value(1.5);
    EXPECT_EQ(VJSONImporter::ParseFile(nullptr, value), VE_OK);
    EXPECT_TRUE(value.IsUndefined());
    EXPECT_EQ(VJSONWriter::StringifyValueToFile(nullptr, VJSONValue(1.0), kJSONQuoted), VE_OK);

    // A read error is returned and recorded; the value is not touched.
    StErrorContextInstaller context(true, true);
    const VFile missing = File("sub/missing.json");
    value.SetNumber(2.5);
    const VError error = VJSONImporter::ParseFile(&missing, value);
    EXPECT_NE(error, VE_OK);
    EXPECT_EQ(context.GetContext()->GetLastError(), error);
    EXPECT_EQ(value.GetNumber(), 2.5);
    EXPECT_NE(value.LoadFromFile(&missing), VE_OK);
    EXPECT_EQ(value.GetNumber(), 2.5);
}

TEST_F(VJSONFileTest, BadTextNamesTheFile)
{
    struct Case {
        const char* bytes;
        uint32_t options;
        int32_t line, position;
    } cases[] = {
        {"{\n\t\"a\": 1,\n\t]", 0, 3, 2},
        {"\xEF\xBB\xBF[1,\r\n2,]", 0, 2, 4}, // after a byte-order mark; CR LF ends count one more
        {"[1] x", kJSONStrict, 1, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        Write("sub/bad.json", c.bytes);
        const VFile file = File("sub/bad.json");
        // Installed anew for each case, so that GetLast gives the error of this parse and not of
        // the one before.
        StErrorContextInstaller context(true, true);
        VJSONValue value;
        EXPECT_EQ(VJSONImporter::ParseFile(&file, value, c.options), VE_JSON_MALFORMED);
        const VErrorBase* malformed = context.GetContext()->GetLast();
        ASSERT_NE(malformed, nullptr);
        ASSERT_EQ(malformed->GetError(), VE_JSON_MALFORMED);
        VString source;
        VLong line, position;
        ASSERT_TRUE(malformed->GetBag()->GetAttribute(StPackedDictionaryKey("source"), source));
        EXPECT_EQ(U8(source), P("sub/bad.json") + ", ");
        ASSERT_TRUE(malformed->GetBag()->GetAttribute(StPackedDictionaryKey("line"), line));
        ASSERT_TRUE(malformed->GetBag()->GetAttribute(StPackedDictionaryKey("position"), position));
        EXPECT_EQ(line.Get(), c.line);
        EXPECT_EQ(position.Get(), c.position);
    }
}

TEST_F(VJSONFileTest, WrittenFilesReadBackAsTheSameValue)
{
    VJSONValue value;
    // The number needs 17 significant digits, the last two escapes form a surrogate pair, and one
    // string holds CR LF and a quote, so a loss in rounding, decoding or escaping changes the
    // compact text.
    ASSERT_EQ(value.ParseFromString(VString("{\"name\":\"Caf\\u00e9 \\ud83d\\ude00\",\"list\":[0.30000000000000004,"
                                            "true,null,{\"line\":\"a\\r\\nb\\\"\"}],\"empty\":{}}")),
              VE_OK);
    VFile file = File("sub/out.json");
    // Both passes write the same file, so the second also has to replace what the first left
    // there.
    for (const uint32_t options : {kJSONQuoted, kJSONQuoted | kJSONPretty}) {
        SCOPED_TRACE(options);
        ASSERT_EQ(VJSONWriter::StringifyValueToFile(&file, value, options), VE_OK);
        VString text;
        ASSERT_EQ(VJSONWriter(options).StringifyValue(value, text), VE_OK);
        EXPECT_EQ(Read("sub/out.json"), "\xEF\xBB\xBF" + U8(text)); // UTF-8 after a mark, line ends kept
        VJSONValue back;
        ASSERT_EQ(VJSONImporter::ParseFile(&file, back, kJSONStrict), VE_OK);
        EXPECT_EQ(Compact(back), Compact(value));
    }
    VJSONValue loaded;
    ASSERT_EQ(value.SaveToFile(&file), VE_OK);
    ASSERT_EQ(loaded.LoadFromFile(&file), VE_OK);
    EXPECT_EQ(Compact(loaded), Compact(value));

    // A value that cannot be written leaves the file as it was.
    const std::string before = Read("sub/out.json");
    VJSONValue cycle(JSON_object);
    cycle.SetProperty(VString("self"), cycle);
    {
        StErrorContextInstaller context(true, true);
        EXPECT_EQ(VJSONWriter::StringifyValueToFile(&file, cycle, kJSONQuoted),
                  VE_JSON_CANNOT_WRITE);
    }
    EXPECT_EQ(Read("sub/out.json"), before);
    // Overwrites the property so that the object no longer contains itself when the test ends.
    cycle.SetProperty(VString("self"), VJSONValue());
}

// Lone surrogates, which UTF-8 cannot carry, are saved as escapes and read
// back as the same units; the rest of the file is as the UTF-8 writer makes it.
TEST_F(VJSONFileTest, LoneSurrogatesReadBackTheSame)
{
    // D800 has no low half after it, DC00 no high half before it, and DBFF ends the text. D83D
    // DE00 is a proper pair, U+1F600, and so must appear in the file as the four bytes F0 9F 98 80
    // and not as escapes.
    const uint16_t units[] = {'a', 0xD800, 'b', 0xDC00, 0xD83D, 0xDE00, 0xDBFF};
    VString text;
    text.AppendUniChars(units, static_cast<int32_t>(std::size(units)));
    VJSONValue value(JSON_object);
    value.SetProperty(VString("s"), VJSONValue(text));
    VFile file = File("sub/lone.json");
    ASSERT_EQ(value.SaveToFile(&file), VE_OK);
    EXPECT_EQ(Read("sub/lone.json"), "\xEF\xBB\xBF{\"s\":\"a\\uD800b\\uDC00\xF0\x9F\x98\x80\\uDBFF\"}");
    VJSONValue back;
    ASSERT_EQ(back.LoadFromFile(&file), VE_OK);
    VString read;
    ASSERT_EQ(back.GetProperty(VString("s")).GetString(read), VE_OK);
    // Compared as strings of units, since a conversion to UTF-8 could not carry the lone
    // surrogates.
    EXPECT_TRUE(read.EqualToStringRaw(text));
}

} // namespace
} // namespace qurn
