// Tests of the process object's folders and files: the folder table around
// the program's prefix, files looked up in them, the product's folders in
// system folders (never a link, never one others can write where others
// can plant), and the product's resource file.
#include "VProcess.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "StEnv.h"
#include "TempFolderTest.h"
#include "VFile.h"
#include "VFilePath.h"
#include "VFolder.h"
#include "VResourceFile.h"
#include "VSQLiteResFile.h"

namespace qurn {
namespace {

namespace fs = std::filesystem;

// Takes three bytes for each counted character plus one, so the buffer is never empty, and then
// cuts the string down to the size that ToBlock reports.
std::string U8(const VString& inText)
{
    std::string bytes(static_cast<size_t>(inText.GetLength()) * 3 + 1, '\0');
    bytes.resize(inText.ToBlock(bytes.data(), static_cast<uint32_t>(bytes.size()), VTC_UTF_8, false, false));
    return bytes;
}

// Takes over the caller's reference and releases it, so the result of a Retain call can be passed
// straight in. A null folder becomes the text "(null)", which lets the tables below hold "no
// folder" as an ordinary expected string.
std::string PosixOf(const VFolder* inFolder)
{
    if (inFolder == nullptr)
        return "(null)";
    VString text;
    inFolder->GetPath(text, FPS_POSIX);
    inFolder->Release();
    return U8(text);
}

// The test program's own path, from which the expected folders are worked out; empty if the link
// cannot be read.
std::string Program()
{
    char path[PATH_MAX];
    // readlink writes no terminating zero, so the string has to be built from the returned length;
    // on failure that is -1.
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof(path));
    return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
}

using qurn_test::StEnv;

// lstat looks at the entry itself, so a link is not mistaken for the folder it points to. The mask
// drops the file type and keeps the permission, set-id and sticky bits. A missing entry gives 0,
// which can't pass for 0700.
mode_t ModeOf(const std::string& inPath)
{
    struct stat info{};
    return ::lstat(inPath.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// Works out the expected paths from the running program, so the test holds wherever it was built.
// For a program /x/bin/t, EXEC is /x/bin/, the prefix is /x/ and RSRC is /x/share/Kyvo Tools/.
TEST(VProcessFoldersTest, FoldersFollowTheProgramPrefix)
{
    const std::string program = Program();
    const fs::path folder = fs::path(program).parent_path();
    const std::string exec = folder.string() + "/";
    const std::string prefix = folder.parent_path().string() + "/";
    {
        StEnv name("CFBundleName", "Kyvo Tools");
        VProcess process;
        VFilePath path = process.GetExecutableFilePath();
        VString text;
        path.GetPosixPath(text);
        EXPECT_EQ(U8(text), program);
        const std::string rsrc = prefix + "share/Kyvo Tools/";
        // The DTD, XSD and XSL folders hang below the resources folder. Kinds are compared
        // exactly: 'rsrc' is not 'RSRC' and, like 0, names no folder.
        const struct {
            uint32_t fKind;
            std::string fFolder;
        } table[] = {
            {'EXEC', exec},
            {'PLST', prefix},
            {'BNDL', prefix},
            {'RSRC', rsrc},
            {'NCMP', prefix + "lib/Kyvo Tools/"},
            {'DTDs', rsrc + "DTD/"},
            {'XSDs', rsrc + "XSD/"},
            {'XSLs', rsrc + "XSL/"},
            {'rsrc', "(null)"},
            {0, "(null)"},
        };
        for (const auto& row : table) {
            SCOPED_TRACE(U8(VOsTypeString(row.fKind)));
            EXPECT_EQ(PosixOf(process.RetainFolder(row.fKind)), row.fFolder);
        }
        VFile* file = process.RetainExecutableFile();
        ASSERT_NE(file, nullptr);
        EXPECT_TRUE(file->Exists());
        file->Release();
    }
    // A product folder name that reads as a path names no folder.
    for (const char* name : {"..", ".", "a/b", "a:b"}) {
        SCOPED_TRACE(name);
        // EXEC does not depend on the product name and must still answer. The kinds built from the
        // name give null, as does a system folder asked for with creation on, so nothing is made
        // under such a name.
        StEnv env("CFBundleName", name);
        VProcess process;
        EXPECT_EQ(PosixOf(process.RetainFolder('EXEC')), exec);
        EXPECT_EQ(PosixOf(process.RetainFolder('RSRC')), "(null)");
        EXPECT_EQ(PosixOf(process.RetainFolder('XSLs')), "(null)");
        EXPECT_EQ(process.RetainProductSystemFolder(eFK_Temporary, true), nullptr);
    }
}

// Looks up the same program file through several kinds. Without a fallback (0) a miss is final;
// with one, the name is tried again in the second folder.
TEST(VProcessFoldersTest, RetainFileLooksInTheKindThenTheFallback)
{
    const fs::path program(Program());
    const VString name(program.filename().c_str());
    // For /x/bin/t this is "../bin/t". From EXEC (/x/bin/) it comes back to the program itself;
    // from PLST (/x/) it would climb out to /bin/t and must not be found.
    const std::string escape = "../" + program.parent_path().filename().string() + "/" + program.filename().string();
    // A product without folders on disk makes the RSRC and DTDs lookups miss, so the second row
    // can succeed only through its fallback.
    StEnv env("CFBundleName", "no-such-product");
    VProcess process;
    const struct {
        uint32_t fKind;
        VString fName;
        uint32_t fFallback;
        bool fFound;
    } table[] = {
        {'EXEC', name, 0, true},
        {'RSRC', name, 'EXEC', true}, // no such folder: the fallback's
        {'RSRC', name, 0, false},
        {'EXEC', VString("no-such-file"), 'EXEC', false},
        {'DTDs', VString(escape.c_str()), 0, false},
        {'EXEC', VString(escape.c_str()), 0, true}, // back into the same folder
        {'PLST', VString(escape.c_str()), 0, false}, // ".." leaves the folder
    };
    for (const auto& row : table) {
        SCOPED_TRACE(U8(row.fName));
        VFile* file = process.RetainFile(row.fKind, row.fName, row.fFallback);
        EXPECT_EQ(file != nullptr, row.fFound);
        if (file != nullptr)
            file->Release();
    }
}

class ProductSystemFolderTest : public TempFolderTest {
protected:
    const char* Prefix() const override { return "product-folder"; }
};

// Puts something at the product folder's path for each row, then asks for the folder and checks
// whether it is served, refused or made.
TEST_F(ProductSystemFolderTest, OnlyARealFolderOthersCannotWriteServesWhereOthersCanPlant)
{
    StEnv name("CFBundleName", "kyvo-product");
    VProcess process;
    const std::string shared = fDir + "/shared";
    const std::string own = fDir + "/own";
    fs::create_directories(fDir + "/elsewhere");
    for (const std::string& folder : {shared, own})
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    // mkdir's mode is cut by the umask, so the sticky, world-writable mode has to be set by a
    // separate chmod.
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0); // like /tmp

    enum Plant { kNothing, kLink, kWritableByAll, kPrivate, kOtherUsers, kFile };
    // fCreate matters only when nothing is there: an existing private folder is served without it,
    // and a bad entry is refused even with it. The link is refused in both parents, so that rule
    // does not depend on who can write the parent.
    const struct {
        const char* fWhat;
        const std::string& fTemporary;
        Plant fPlant;
        bool fCreate;
        bool fServed;
    } table[] = {
        {"nothing, not made", shared, kNothing, false, false},
        {"nothing, made 0700", shared, kNothing, true, true},
        {"a link to a folder", shared, kLink, true, false},
        {"a folder all can write", shared, kWritableByAll, true, false},
        {"a folder of another user", shared, kOtherUsers, true, false},
        {"a file", shared, kFile, true, false},
        {"a private folder of ours", shared, kPrivate, false, true},
        {"a link, in our own folder", own, kLink, true, false},
        {"nothing in our own folder, made 0700", own, kNothing, true, true},
    };
    // With no mask, the 0777 folder below really is writable by all, and a folder made by the
    // process is 0700 only if it asks for that mode itself.
    const mode_t oldMask = ::umask(0); // the mode must not hang on the umask
    for (const auto& row : table) {
        SCOPED_TRACE(row.fWhat);
        const std::string entry = row.fTemporary + "/kyvo-product";
        std::error_code ignored;
        // Clears what the previous row left. On a link this removes the link alone and leaves
        // "elsewhere" in place for the next link row.
        fs::remove_all(entry, ignored);
        switch (row.fPlant) {
        case kNothing:
            break;
        case kLink:
            fs::create_directory_symlink(fDir + "/elsewhere", entry);
            break;
        case kWritableByAll:
        case kPrivate:
        case kOtherUsers:
            ASSERT_EQ(::mkdir(entry.c_str(), row.fPlant == kWritableByAll ? 0777 : 0700), 0);
            // The folder keeps mode 0700, so its owner is the one thing that can get it refused.
            // Without root, or if chown fails, the row is skipped.
            if (row.fPlant == kOtherUsers && (::geteuid() != 0 || ::chown(entry.c_str(), 65534, 65534) != 0))
                continue; // only root can give a folder away
            break;
        case kFile:
            std::ofstream(entry) << "x";
            break;
        }
        // Set after the process was built: the temporary folder is looked up at each call, so one
        // process can serve all the rows.
        StEnv temporary("TMPDIR", row.fTemporary);
        const std::string got = PosixOf(process.RetainProductSystemFolder(eFK_Temporary, row.fCreate));
        EXPECT_EQ(got, row.fServed ? entry + "/" : "(null)");
        if (row.fServed) {
            EXPECT_EQ(ModeOf(entry), 0700u);
        }
    }
    ::umask(oldMask);
    // No row may have made anything through the planted links.
    EXPECT_TRUE(fs::is_empty(fDir + "/elsewhere"));

    // Kind 1, the documents folder (the home folder without an XDG entry),
    // is made 0700 as well.
    StEnv home("HOME", fDir);
    // Points at a folder this test never makes, so the settings of the user running the tests
    // can't supply a documents folder and HOME decides.
    StEnv config("XDG_CONFIG_HOME", fDir + "/config");
    const std::string got = PosixOf(process.RetainProductSystemFolder(eFK_UserDocuments, true));
    EXPECT_EQ(got, fDir + "/kyvo-product/");
    EXPECT_EQ(ModeOf(fDir + "/kyvo-product"), 0700u);
}

// The resources folder is <prefix>/share/<product>, beside the test program:
// a product name of the process's own keeps it from other runs of the same
// program at the same time (one left by a process that had our id is gone).
TEST(VProcessFoldersTest, TheResourceFileIsTheProductsStoreOpenedOnce)
{
    const fs::path prefix = fs::path(Program()).parent_path().parent_path();
    const std::string product = "kyvo-rsrc-test-" + std::to_string(::getpid());
    const fs::path folder = prefix / "share" / product;
    const fs::path file = folder / (product + ".rsrc");
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    StEnv name("CFBundleName", product);
    {
        // Each stage builds a process of its own, so an answer kept by one can't stand in for the
        // next.
        VProcess none;
        EXPECT_EQ(none.RetainResourceFile(), nullptr);
    }
    fs::create_directories(folder);
    {
        // A file that is no store is no resource file.
        std::ofstream(file) << "text";
        VProcess process;
        EXPECT_EQ(process.RetainResourceFile(), nullptr);
    }
    fs::remove(file);
    {
        auto* store = new VSQLiteResFile;
        const VFilePath path(VString(file.c_str()), FPS_POSIX);
        ASSERT_EQ(store->Open(path, FA_READ_WRITE, true), VE_OK);
        ASSERT_EQ(store->WriteResource(VString("DATA"), 1, "abc", 3), VE_OK);
        // The writer gives up its store before the process opens the same file read-only.
        store->Release();
        VProcess process;
        VResourceFile* first = process.RetainResourceFile();
        ASSERT_NE(first, nullptr);
        EXPECT_TRUE(first->IsReadOnly());
        EXPECT_TRUE(first->ResourceExists(VString("DATA"), 1));
        VResourceFile* second = process.RetainResourceFile();
        // The second call hands out the same object with a reference of its own, hence the two
        // releases.
        EXPECT_EQ(second, first);
        second->Release();
        first->Release();
    }
    fs::remove_all(folder, ignored);
}

} // namespace
} // namespace qurn
