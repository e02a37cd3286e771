// The JSON reader's file entry: the file's POSIX path names the source of its
// errors, a byte-order mark is skipped, and a missing file is a read error.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "PathTestSupport_p.h"
#include "StErrorContextInstaller.h"
#include "StPackedDictionaryKey.h"
#include "VErrorContext.h"
#include "VFile.h"
#include "VJSONImporter.h"
#include "VJSONObject.h"
#include "VJSONValue.h"
#include "VValueBag.h"

namespace qurn
{
namespace
{

namespace fs = std::filesystem;

TEST(VJSONFile, ParseFileReadsTheWholeFileAndNamesItInErrors)
{
    char pattern[] = "vjsonfile-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string dir = fs::absolute(pattern).string();
    fs::create_directories(dir + "/sub");
    std::ofstream(dir + "/sub/good.json") << "\xEF\xBB\xBF[1,\r\n2]";
    std::ofstream(dir + "/sub/bad.json") << "[1,\n2,,]";

    VJSONValue value;
    Held<VFile> good(new VFile(Text(dir + "/sub/good.json"), FPS_POSIX));
    EXPECT_EQ(VJSONImporter::ParseFile(good.get(), value), VE_OK);
    ASSERT_TRUE(value.IsArray());
    EXPECT_EQ(value.GetArray()->GetCount(), 2u);

    Held<VFile> bad(new VFile(Text(dir + "/sub/bad.json"), FPS_POSIX));
    {
        StErrorContextInstaller context(true, true);
        EXPECT_EQ(VJSONImporter::ParseFile(bad.get(), value, kJSONStrict), VE_JSON_MALFORMED);
        const VErrorBase* last = context.GetContext()->GetLast();
        ASSERT_NE(last, nullptr);
        VString source;
        last->GetBag()->GetAttribute(StPackedDictionaryKey("source"))->GetString(source);
        EXPECT_EQ(U8(source), dir + "/sub/bad.json, ");
    }
    Held<VFile> missing(new VFile(Text(dir + "/sub/none.json"), FPS_POSIX));
    value.SetUndefined();
    {
        StErrorContextInstaller quiet(false, true);
        EXPECT_NE(VJSONImporter::ParseFile(missing.get(), value), VE_OK);
    }
    EXPECT_TRUE(value.IsUndefined());
    value.SetNull();
    EXPECT_EQ(VJSONImporter::ParseFile(nullptr, value), VE_OK);
    EXPECT_TRUE(value.IsUndefined());
    fs::remove_all(dir);
}

} // namespace
} // namespace qurn
