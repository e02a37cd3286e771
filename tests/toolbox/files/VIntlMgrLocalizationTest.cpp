// Tests of the localized resource folders of a dialect over a temporary tree
// of ".lproj" folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "PathTestSupport_p.h"
#include "TempFolderTest.h"
#include "VFile.h"
#include "VFilePath.h"
#include "VFolder.h"
#include "VIntlMgr.h"

namespace qurn {
namespace {

namespace fs = std::filesystem;

class VIntlMgrLocalizationTest : public TempFolderTest {
protected:
    const char* Prefix() const override { return "lproj"; }

    void MakeFolders(const std::vector<std::string>& inNames) const
    {
        for (const std::string& name : inNames)
            fs::create_directories(P(name));
    }
    VFilePath Base(const std::string& inRelative = "") const
    {
        return VFilePath(Text(fDir + "/" + inRelative), FPS_POSIX);
    }
    // The names of the folders found, in order.
    std::vector<std::string> Found(DialectCode inDialect, const VFilePath& inBase, bool* outAny = nullptr) const
    {
        std::vector<VRefPtr<VFolder>> folders;
        const bool any = VIntlMgr::GetLocalizationFoldersWithDialect(inDialect, inBase, folders);
        if (outAny != nullptr)
            *outAny = any;
        std::vector<std::string> names;
        for (const VRefPtr<VFolder>& folder : folders) {
            VString name;
            folder->GetName(name);
            names.push_back(U8(name));
        }
        return names;
    }
    std::string Content(VFile* inFile) const
    {
        VString posix;
        inFile->GetPath().GetPosixPath(posix);
        return U8(posix).substr(fDir.size() + 1);
    }

};

using Names = std::vector<std::string>;

TEST_F(VIntlMgrLocalizationTest, CandidatesInOrderForEachDialect)
{
    MakeFolders({"en.lproj", "en_US.lproj", "English.lproj", "en-gb.lproj", "en_GB.lproj", "fr.lproj",
                 "zh-Hans.lproj", "zh_CN.lproj", "Chinese.lproj", "de.lproj", "other"});
    const struct {
        DialectCode fDialect;
        Names fExpected;
    } cases[] = {
        {1033, {"en.lproj", "en_US.lproj", "English.lproj"}},
        // en_gb matches en_GB without regard to case: the same folder is not listed twice.
        {2057, {"en-gb.lproj", "en_GB.lproj", "en.lproj", "English.lproj"}},
        {2052, {"zh-Hans.lproj", "zh_CN.lproj", "Chinese.lproj"}},
        {3084, {"fr.lproj"}},
        {1031, {"de.lproj"}},
        {1041, {}},
        {12345, {}},
    };
    for (const auto& c : cases) {
        bool any = true;
        EXPECT_EQ(Found(c.fDialect, Base(), &any), c.fExpected) << c.fDialect;
        EXPECT_EQ(any, !c.fExpected.empty()) << c.fDialect;
    }
}

TEST_F(VIntlMgrLocalizationTest, NamesMatchWithoutCaseOrDiacritics)
{
    MakeFolders({"EN.LPROJ", "english.lproj", "Françàis.lproj", "Turkish.lproj", "tr_tr.lproj"});
    EXPECT_EQ(Found(1033, Base()), (Names{"EN.LPROJ", "english.lproj"}));
    EXPECT_EQ(Found(1055, Base()), (Names{"tr_tr.lproj", "Turkish.lproj"}));
    // "Francais" is no candidate ("French" is); accents alone do not make one.
    EXPECT_EQ(Found(1036, Base()), Names{});
    MakeFolders({"Frénch.lproj"});
    EXPECT_EQ(Found(1036, Base()), Names{"Frénch.lproj"});
}

TEST_F(VIntlMgrLocalizationTest, BaseIsAFolderOrAFileInIt)
{
    MakeFolders({"app/en.lproj", "app/English.lproj"});
    Write("app/binary", "x");
    const Names expected{"en.lproj", "English.lproj"};
    EXPECT_EQ(Found(1033, Base("app/")), expected);
    EXPECT_EQ(Found(1033, Base("app/binary")), expected);

    // An invalid or missing base finds nothing; the vector keeps what it held.
    std::vector<VRefPtr<VFolder>> folders;
    EXPECT_FALSE(VIntlMgr::GetLocalizationFoldersWithDialect(1033, VFilePath(), folders));
    EXPECT_FALSE(VIntlMgr::GetLocalizationFoldersWithDialect(1033, Base("missing/"), folders));
    folders.emplace_back(VRefPtr<VFolder>::Adopt(new VFolder(Base("app/"))));
    EXPECT_TRUE(VIntlMgr::GetLocalizationFoldersWithDialect(1033, Base("missing/"), folders));
    EXPECT_TRUE(VIntlMgr::GetLocalizationFoldersWithDialect(1033, Base("app/"), folders));
    EXPECT_EQ(folders.size(), 3u);
    // Asking again adds no copy of a folder already held.
    EXPECT_TRUE(VIntlMgr::GetLocalizationFoldersWithDialect(1033, Base("app/"), folders));
    EXPECT_EQ(folders.size(), 3u);
}

TEST_F(VIntlMgrLocalizationTest, DefaultDialectStandsForZero)
{
    MakeFolders({"de.lproj", "en.lproj"});
    // The default dialect is read once per process; whatever it is, the
    // three stand-in codes give its folders.
    const DialectCode dialect = VIntlMgr::ResolveDialectCode(DC_SYSTEM);
    for (DialectCode code : {DC_NONE, DC_USER, DC_SYSTEM})
        EXPECT_EQ(Found(code, Base()), Found(dialect, Base())) << code;
}

TEST_F(VIntlMgrLocalizationTest, FileFromTheMostSpecificFolder)
{
    MakeFolders({"en.lproj", "en_GB.lproj", "English.lproj", "de.lproj"});
    Write("en.lproj/strings.txt", "en");
    Write("English.lproj/strings.txt", "English");
    Write("en_GB.lproj/only-gb.txt", "gb");
    Write("en.lproj/only-en.txt", "en");

    const struct {
        const char* fName;
        DialectCode fDialect;
        const char* fExpected; // null: no file
    } cases[] = {
        {"strings.txt", 1033, "English.lproj/strings.txt"}, // the last candidate found first
        {"only-gb.txt", 2057, "en_GB.lproj/only-gb.txt"},
        {"only-en.txt", 2057, "en.lproj/only-en.txt"},
        {"only-gb.txt", 1033, nullptr},
        {"strings.txt", 1031, nullptr},
        // Never a path out of the folders.
        {"../en.lproj/only-en.txt", 1033, nullptr},
        {"sub/only-en.txt", 1033, nullptr},
        {"en.lproj:only-en.txt", 1033, nullptr},
        {"..", 1033, nullptr},
        {"", 1033, nullptr},
    };
    for (const auto& c : cases) {
        bool folderFound = false;
        VFile* file = VIntlMgr::RetainLocalizationFile(Base(), Text(c.fName), c.fDialect, &folderFound);
        EXPECT_TRUE(folderFound) << c.fName;
        if (c.fExpected == nullptr) {
            EXPECT_EQ(file, nullptr) << c.fName << " " << c.fDialect;
        } else {
            ASSERT_NE(file, nullptr) << c.fName << " " << c.fDialect;
            EXPECT_EQ(Content(file), c.fExpected);
        }
        if (file != nullptr)
            file->Release();
    }

    // No folder of the dialect: the flag says so; without the flag, no crash.
    bool folderFound = true;
    EXPECT_EQ(VIntlMgr::RetainLocalizationFile(Base(), Text("strings.txt"), 1041, &folderFound), nullptr);
    EXPECT_FALSE(folderFound);
    EXPECT_EQ(VIntlMgr::RetainLocalizationFile(VFilePath(), Text("strings.txt"), 1033), nullptr);
    // A folder of that name is no file.
    MakeFolders({"en.lproj/dir.txt"});
    EXPECT_EQ(VIntlMgr::RetainLocalizationFile(Base(), Text("dir.txt"), 1033), nullptr);
}

} // namespace
} // namespace qurn
