// Tests of folders on Linux: creation, deletion that never follows a link,
// copies that never lose the old target, moves, the trash, iterators and the
// system folders. Everything happens in a folder of the build tree made for
// each test.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "PathTestSupport_p.h"
#include "StErrorContextInstaller.h"
#include "StPackedDictionaryKey.h"
#include "TempFolderTest.h"
#include "VArrayString.h"
#include "VErrorContext.h"
#include "VFile.h"
#include "VFolder.h"
#include "VTime.h"
#include "VValueBag.h"

namespace qurn {
namespace {

namespace fs = std::filesystem;

// Fixture for the folder tests. Objects come from Folder and the disk state is set up and checked
// with std::filesystem, so a wrong VFolder answer cannot confirm itself. TearDown undoes the state
// a test may leave behind.
class VFolderTest : public TempFolderTest {
protected:
    const char* Prefix() const override { return "vfolder"; }
    void TearDown() override
    {
        // The hook is set through a static call, so it outlives the test that installed it. Left
        // in place, it would run during deletions in later tests of the same process.
        XLinuxFolder::SetDescendHook(nullptr);
        std::error_code ignored;
        // Only fDir itself gets the bits, nothing below it. The error_code overload reports a
        // failure instead of throwing, so the base TearDown still runs.
        fs::permissions(fDir, fs::perms::all, ignored);
        TempFolderTest::TearDown();
    }

    // Builds an object for a folder below fDir, or for fDir itself when the name is empty. Nothing
    // is made on disk. The trailing "/" marks the POSIX path as a folder: Folder("a/b") passes
    // P("a/b") + "/". The caller owns the reference and gives it to Held or calls Release.
    VFolder* Folder(const std::string& inName = "") const
    {
        return new VFolder(Text(inName.empty() ? fDir + "/" : P(inName) + "/"), FPS_POSIX);
    }
};


// Values copied out of the last recorded error, so a test can compare them without holding on to
// the context. Zero and empty stand for "nothing recorded".
struct Recorded {
    VError fError = 0;
    VError fAction = 0;
    size_t fCount = 0;
    std::string fDestination;
};

// Reads the newest error of the context. With no error at all the codes stay 0 and the destination
// stays empty, so a comparison with a real code fails instead of crashing.
Recorded Last(const StErrorContextInstaller& inContext)
{
    Recorded result;
    VErrorContext* context = inContext.GetContext();
    result.fCount = context->GetErrorCount();
    if (const VErrorBase* error = context->GetLast()) {
        result.fError = error->GetError();
        result.fAction = error->GetActionError();
        // Not every error carries a destination. Without the attribute fDestination stays empty.
        if (const VValueSingle* value = error->GetBag()->GetAttribute(StPackedDictionaryKey("destination"))) {
            VString text;
            value->GetString(text);
            result.fDestination = U8(text);
        }
    }
    return result;
}

// The names GetContents gives, as a set ("(null)" alone for no array).
std::set<std::string> Listed(const VFolder& inFolder, FolderFilter inFilter)
{
    VArrayString* names = inFolder.GetContents(inFilter);
    if (names == nullptr)
        return {"(null)"};
    // A set drops order and duplicates, so it suits directory listings, whose order the file
    // system decides. The test that checks order collects into a vector instead.
    std::set<std::string> listed;
    // VArrayString counts from 1, so the loop runs up to and including GetCount().
    for (int32_t i = 1; i <= names->GetCount(); ++i) {
        VString name;
        names->GetString(name, i);
        listed.insert(U8(name));
    }
    // GetContents hands the array over to its caller, who deletes it.
    delete names;
    return listed;
}

// The name comes back in colon-path form: a file that Linux calls "12:30.log" gives "12/30.log".
std::string Name(const VFile* inFile)
{
    VString name;
    inFile->GetName(name);
    return U8(name);
}

std::string Name(const VFolder* inFolder)
{
    VString name;
    inFolder->GetName(name);
    return U8(name);
}

// ---------------------------------------------------------------------------
// Creation, deletion, the root

TEST_F(VFolderTest, CreateNeedsItsParentAndCreateRecursiveMakesTheChain)
{
    // Neither "a" nor "a/b" exists yet, so the plain Create below has no parent to work in.
    Held<VFolder> deep(Folder("a/b/c"));
    {
        // The inner block ends the context before the calls that are expected to succeed.
        StErrorContextInstaller context(true, true);
        EXPECT_NE(deep->Create(), VE_OK);
        EXPECT_EQ(Last(context).fAction, VE_FOLDER_CANNOT_CREATE);
    }
    ::umask(022);
    ::mkdir(P("a").c_str(), 0700);
    // "a" was made beforehand with 0700, so this call has only "a/b" and "a/b/c" to make. The
    // argument true asks for folders writable by all.
    EXPECT_EQ(deep->CreateRecursive(true), VE_OK);
    EXPECT_TRUE(deep->Exists());
    EXPECT_EQ(deep->Create(), VE_OK); // there already
    // Only the folders this call made are writable by all.
    EXPECT_EQ(fs::status(P("a")).permissions() & fs::perms::all, fs::perms::owner_all);
    // Under the umask 022 a plain mkdir gives at most 0755. Seeing 0777 here means the mode was
    // set apart from the creation, not just passed to mkdir.
    EXPECT_EQ(fs::status(P("a/b")).permissions() & fs::perms::all, fs::perms::all);
    EXPECT_EQ(fs::status(P("a/b/c")).permissions() & fs::perms::all, fs::perms::all);
}

TEST_F(VFolderTest, DeleteCountsInvisibleItemsAndRemovesThemWithContents)
{
    fs::create_directories(P("f/sub/.deeper"));
    Write("f/.hidden", "x");
    Write("f/sub/.deeper/file", "x");
    Held<VFolder> folder(Folder("f"));
    EXPECT_FALSE(folder->IsEmpty());
    {
        StErrorContextInstaller context(true, true);
        // The return value is the precise cause, while the action recorded in the context is the
        // general "cannot delete".
        EXPECT_EQ(folder->Delete(false), VE_FOLDER_NOT_EMPTY);
        EXPECT_EQ(Last(context).fAction, VE_FOLDER_CANNOT_DELETE);
        // The refusal has to come before anything is removed.
        EXPECT_TRUE(fs::exists(P("f/.hidden")));
    }
    EXPECT_EQ(folder->Delete(true), VE_OK);
    EXPECT_FALSE(fs::exists(P("f")));
    EXPECT_TRUE(folder->IsEmpty()); // missing
}

TEST_F(VFolderTest, TheRootHasNoParentAndIsNeverDeleted)
{
    Held<VFolder> root(new VFolder(VString("/"), FPS_POSIX));
    EXPECT_TRUE(root->Exists());
    // A null parent is the normal answer for "/", so code that walks upwards must test for it.
    EXPECT_EQ(root->RetainParentFolder(false), nullptr);
    // Creating a folder that exists counts as success, and the root is no exception.
    EXPECT_EQ(root->Create(), VE_OK);
    StErrorContextInstaller context(true, true);
    EXPECT_NE(root->MoveToTrash(), VE_OK);
    EXPECT_NE(root->Rename(VString("x"), nullptr), VE_OK);
    Held<VFolder> folder(Folder("p"));
    // "p" was never created: the parent is worked out from the path and needs nothing on disk.
    Held<VFolder> up(folder->RetainParentFolder(false));
    ASSERT_NE(up.get(), nullptr);
    EXPECT_EQ(Name(up.get()), fs::path(fDir).filename().string());
}

// A subfolder swapped for a link between the listing and the descent is
// removed as a link: what the link names stays whole.
TEST_F(VFolderTest, DeletionNeverFollowsASubfolderSwappedForALink)
{
    fs::create_directories(P("outside"));
    Write("outside/keep", "precious");
    fs::create_directories(P("f/sub"));
    Write("f/sub/x", "x");
    // A lambda without captures can still use a static local, which is how the hook below reaches
    // the path.
    static std::string sOutside;
    sOutside = P("outside");
    // Plays another process that acts at the worst moment. It gets the descriptor of the parent
    // folder and the name of the subfolder about to be entered. The file "x" goes first because
    // AT_REMOVEDIR works only on an empty folder; then a link takes over the same name.
    XLinuxFolder::SetDescendHook([](int inParent, const char* inName) {
        ::unlinkat(inParent, (std::string(inName) + "/x").c_str(), 0);
        ::unlinkat(inParent, inName, AT_REMOVEDIR);
        ::symlinkat(sOutside.c_str(), inParent, inName);
    });
    Held<VFolder> folder(Folder("f"));
    // Finding a link where a folder was listed is not an error: the link is removed and the call
    // succeeds.
    EXPECT_EQ(folder->DeleteContents(true), VE_OK);
    EXPECT_EQ(Read("outside/keep"), "precious");
    // symlink_status looks at the link itself, so this fails if the link is still there, whatever
    // it names.
    EXPECT_FALSE(fs::exists(fs::symlink_status(P("f/sub"))));
    // DeleteContents empties the folder but keeps the folder itself.
    EXPECT_TRUE(fs::exists(P("f")));
    // A folder object naming a link is not emptied through it.
    fs::create_directory_symlink(P("outside"), P("link"));
    Held<VFolder> link(Folder("link"));
    StErrorContextInstaller context(true, true);
    EXPECT_NE(link->Delete(true), VE_OK);
    EXPECT_EQ(Read("outside/keep"), "precious");
}

// ---------------------------------------------------------------------------
// Iterators and listings

TEST_F(VFolderTest, IteratorsHandOutWhatTheOptionsAsk)
{
    fs::create_directories(P("d/sub"));
    fs::create_directories(P("d/.hiddenSub"));
    fs::create_directories(P("elsewhere"));
    Write("d/plain.txt", "x");
    Write("d/.hidden", "x");
    Write("elsewhere/target.txt", "x");
    fs::create_symlink(P("elsewhere/target.txt"), P("d/fileLink"));
    fs::create_directory_symlink(P("elsewhere"), P("d/folderLink"));
    fs::create_symlink(P("nowhere"), P("d/dangling"));
    Held<VFolder> folder(Folder("d"));
    // Without FI_RESOLVE_ALIASES a link counts as a file under its own name, even when it names a
    // folder or nothing. With it, the target decides: "fileLink" is handed out as "target.txt",
    // "folderLink" moves to the folders as "elsewhere", and "dangling" drops out. The last two
    // rows ask an iterator for the kind it does not supply and get nothing.
    const struct {
        uint32_t fOptions;
        bool fFolders;
        std::set<std::string> fNames;
    } rows[] = {
        {FI_WANT_FILES, false, {"plain.txt", "fileLink", "folderLink", "dangling"}},
        {FI_WANT_FILES | FI_RESOLVE_ALIASES, false, {"plain.txt", "target.txt"}},
        {FI_WANT_FILES | FI_WANT_INVISIBLES, false, {"plain.txt", ".hidden", "fileLink", "folderLink", "dangling"}},
        {FI_WANT_FILES | FI_ITERATE_DELETE, false, {"plain.txt", "fileLink", "folderLink", "dangling"}},
        {FI_WANT_FOLDERS, true, {"sub"}},
        {FI_WANT_FOLDERS | FI_RESOLVE_ALIASES | FI_WANT_INVISIBLES, true, {"sub", ".hiddenSub", "elsewhere"}},
        {FI_WANT_FOLDERS, false, {}},
        {FI_WANT_FILES, true, {}},
    };
    for (const auto& row : rows) {
        std::set<std::string> names;
        uint32_t count = 0;
        if (row.fFolders) {
            XLinuxFolderIterator items(folder.get(), row.fOptions);
            // Next returns a reference that the caller must release, and null at the end.
            while (VFolder* item = items.Next()) {
                EXPECT_TRUE(item->GetPath().IsFolder());
                names.insert(Name(item));
                item->Release();
            }
            count = items.GetCount();
        } else {
            XLinuxFileIterator items(folder.get(), row.fOptions);
            while (VFile* item = items.Next()) {
                names.insert(Name(item));
                item->Release();
            }
            count = items.GetCount();
        }
        EXPECT_EQ(names, row.fNames) << row.fOptions << " " << row.fFolders;
        // The set would hide a name handed out twice, so the count is checked as well.
        EXPECT_EQ(count, row.fNames.size());
    }
    // A missing folder hands out nothing.
    Held<VFolder> missing(Folder("missing"));
    XLinuxFileIterator none(missing.get(), FI_WANT_FILES);
    EXPECT_EQ(none.Next(), nullptr);
}

TEST_F(VFolderTest, FileIteratorKeepsACursorAndACount)
{
    fs::create_directories(P("d"));
    Held<VFolder> folder(Folder("d"));
    {
        // In an empty folder the iterator is already ended after construction, so Current must not
        // be used before IsValid.
        VFileIterator empty(folder.get());
        EXPECT_FALSE(empty.IsValid());
        EXPECT_EQ(empty.GetCount(), 0);
    }
    Write("d/a", "1");
    Write("d/b", "2");
    std::set<std::string> names;
    // Built after both files are written, since the iterator made above saw an empty folder.
    VFileIterator it(folder.get(), FI_WANT_FILES);
    // The file from Current is used without a Release, unlike the one from
    // XLinuxFileIterator::Next: it stays with the iterator.
    for (; it.IsValid(); ++it)
        names.insert(Name(it.Current()));
    EXPECT_EQ(names, (std::set<std::string>{"a", "b"}));
    // The count is still the full number of items after the cursor has reached the end.
    EXPECT_EQ(it.GetCount(), 2);
    ++it; // stays ended
    EXPECT_FALSE(it.IsValid());
}

TEST_F(VFolderTest, ContentsListFilesThenFoldersAndContainsLooksAtFilesOnly)
{
    // The folder is named like a text file, so only its type can tell it from "one.txt".
    fs::create_directories(P("d/sub.txt"));
    Write("d/one.txt", "1");
    Write("d/.two.txt", "2");
    Held<VFolder> folder(Folder("d"));
    // The names are vectors because order matters here: with FF_ALL the files come before the
    // folders. The invisible ".two.txt" is absent from every row. Filter 3 matches none of the
    // three named filters and gives an empty array, not null.
    const struct {
        int32_t fFilter;
        std::vector<std::string> fNames;
    } rows[] = {{FF_ALL, {"one.txt", "sub.txt"}}, {FF_FILES, {"one.txt"}}, {FF_FOLDERS, {"sub.txt"}}, {3, {}}};
    for (const auto& row : rows) {
        VArrayString* names = folder->GetContents(static_cast<FolderFilter>(row.fFilter));
        ASSERT_NE(names, nullptr);
        std::vector<std::string> got;
        for (int32_t i = 1; i <= names->GetCount(); ++i) {
            VString name;
            names->GetString(name, i);
            got.push_back(U8(name));
        }
        EXPECT_EQ(got, row.fNames) << row.fFilter;
        delete names;
    }
    Held<VFolder> missing(Folder("missing"));
    // Null means the folder could not be listed, which callers must tell apart from an empty
    // array.
    EXPECT_EQ(missing->GetContents(FF_ALL), nullptr);
    // Part of a name is enough for a match: ".txt" is found through "one.txt". "sub.txt" is not
    // found, because that item is a folder.
    EXPECT_TRUE(folder->Contains(VString(".txt")));
    EXPECT_FALSE(folder->Contains(VString("sub.txt")));
    std::vector<VFile*> files;
    std::vector<VFolder*> folders;
    // This overload fills both vectors with references that the caller releases one by one.
    folder->GetContents(files, folders);
    EXPECT_EQ(files.size(), 1u);
    EXPECT_EQ(folders.size(), 1u);
    for (VFile* file : files)
        file->Release();
    for (VFolder* sub : folders)
        sub->Release();
}

// Linux names may hold ":"; a colon path holds "/" in its place. Every call
// reaches such an item, and every listing hands it out.
TEST_F(VFolderTest, NamesHoldingColonsWorkInEveryCall)
{
    fs::create_directories(P("d/at:noon"));
    Write("d/12:30.log", "log");
    Write("d/at:noon/report:2024.txt", "report");
    Held<VFolder> folder(Folder("d"));

    VFile file(Text(P("d/12:30.log")), FPS_POSIX);
    // The name is in colon form, where ":" separates folders, so the colon inside the Linux name
    // shows as "/".
    EXPECT_EQ(Name(&file), "12/30.log");
    EXPECT_TRUE(file.Exists());
    int64_t size = 0;
    EXPECT_EQ(file.GetSize(&size), VE_OK);
    EXPECT_EQ(size, 3);
    EXPECT_EQ(file.SetContent("longer", 6), VE_OK);
    EXPECT_EQ(Read("d/12:30.log"), "longer");
    // In a colon path "12/30.log" is a single name. Read as a POSIX path it would mean a file
    // "30.log" in a folder "12".
    Held<VFile> relative(folder->RetainRelativeFile(VString("12/30.log"), FPS_COLON));
    ASSERT_NE(relative.get(), nullptr);
    EXPECT_TRUE(relative->Exists());

    EXPECT_EQ(Listed(*folder.get(), FF_ALL), (std::set<std::string>{"12/30.log", "at/noon"}));
    // Names are bytes: a decomposed name is listed as it is; bytes that are
    // not UTF-8 name nothing a path can hold and are left out.
    Write("d/cafe\xCC\x81", "nfd");
    Write("d/bad\xFF", "not UTF-8");
    // FF_FILES leaves out "at/noon", and the name with the byte FF is missing because it is not
    // valid UTF-8.
    EXPECT_EQ(Listed(*folder.get(), FF_FILES), (std::set<std::string>{"12/30.log", "cafe\xCC\x81"}));
    fs::remove(P("d/bad\xFF"));
    fs::remove(P("d/cafe\xCC\x81"));
    // The "/" in "12/30.log" is an ordinary character of the name, and the match may start right
    // behind it.
    EXPECT_TRUE(folder->Contains(VString("30.log")));

    fs::create_directories(P("copies"));
    Held<VFolder> copies(Folder("copies"));
    // CopyTo puts the folder under its own name into the destination, here as "copies/d".
    EXPECT_EQ(folder->CopyTo(*copies.get(), nullptr, 0), VE_OK);
    EXPECT_EQ(Read("copies/d/12:30.log"), "longer");
    EXPECT_EQ(Read("copies/d/at:noon/report:2024.txt"), "report");
    Held<VFolder> contents(Folder("contents"));
    // CopyContentsTo puts the items straight into the target, with no "d" in between, and makes
    // the target when it is missing, as "contents" is here.
    EXPECT_EQ(folder->CopyContentsTo(*contents.get(), 0), VE_OK);
    EXPECT_EQ(Read("contents/at:noon/report:2024.txt"), "report");

    EXPECT_EQ(file.Delete(), VE_OK);
    EXPECT_FALSE(fs::exists(P("d/12:30.log")));
    Held<VFolder> onlyColon(Folder("d/at:noon"));
    EXPECT_FALSE(onlyColon->IsEmpty());
    EXPECT_EQ(onlyColon->Delete(true), VE_OK);
    EXPECT_FALSE(fs::exists(P("d/at:noon")));
}

// ---------------------------------------------------------------------------
// Copies, moves, renames, the trash

TEST_F(VFolderTest, CopyIntoItselfIsRefusedWithTheDestination)
{
    fs::create_directories(P("src/inner"));
    Held<VFolder> source(Folder("src"));
    Held<VFolder> inner(Folder("src/inner"));
    StErrorContextInstaller context(true, true);
    // The pointer starts out as a non-null dummy so that the null check below proves CopyTo wrote
    // to it. A caller may therefore test the pointer after a failure.
    VFolder* copy = reinterpret_cast<VFolder*>(1);
    // The copy would land in "src/inner/src", inside the tree being read, and could feed on its
    // own output.
    EXPECT_EQ(source->CopyTo(*inner.get(), &copy, 0), VE_FOLDER_CANNOT_COPY_INTO_ITSELF);
    EXPECT_EQ(copy, nullptr);
    const Recorded error = Last(context);
    EXPECT_EQ(error.fAction, VE_FOLDER_CANNOT_COPY_INTO_ITSELF);
    // The recorded destination is the folder passed in, without the source name added.
    EXPECT_EQ(error.fDestination, U8(inner->GetPath().GetPath()));
    EXPECT_FALSE(fs::exists(P("src/inner/src")));
    // The same folder as source and target is refused too, not only a folder below the source.
    EXPECT_EQ(source->CopyContentsTo(*source.get(), 0), VE_FOLDER_CANNOT_COPY_INTO_ITSELF);
}

TEST_F(VFolderTest, CopiesMergeOrReplaceWhole)
{
    fs::create_directories(P("src/sub"));
    Write("src/a", "new a");
    Write("src/.h", "hidden");
    Write("src/sub/b", "new b");
    fs::create_directories(P("dst/src"));
    Write("dst/src/old", "old");
    Held<VFolder> source(Folder("src"));
    Held<VFolder> dest(Folder("dst"));
    VFolder* copy = nullptr;
    // Without option 4: merged into the existing target.
    EXPECT_EQ(source->CopyTo(*dest.get(), &copy, 0), VE_OK);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Name(copy), "src");
    copy->Release();
    EXPECT_EQ(Read("dst/src/old"), "old");
    EXPECT_EQ(Read("dst/src/sub/b"), "new b");
    EXPECT_EQ(Read("dst/src/.h"), "hidden");
    // With option 4: the target is the source alone, and no temp is left.
    Write("src/a", "newer a");
    // The whole target is replaced, so "old", which the source does not have, must be gone
    // afterwards.
    EXPECT_EQ(source->CopyTo(*dest.get(), VString("src"), nullptr, FCP_OVERWRITE), VE_OK);
    EXPECT_FALSE(fs::exists(P("dst/src/old")));
    EXPECT_EQ(Read("dst/src/a"), "newer a");
    // directory_iterator lists dot names too, so a hidden temp folder next to "src" would raise
    // the count to 2.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(P("dst")))
        ++entries;
    EXPECT_EQ(entries, 1u);
    // Option 16 leaves invisible items out.
    EXPECT_EQ(source->CopyTo(*dest.get(), VString("visible"), nullptr, FCP_SKIP_INVISIBLES), VE_OK);
    EXPECT_FALSE(fs::exists(P("dst/visible/.h")));
    EXPECT_TRUE(fs::exists(P("dst/visible/a")));
}

// A copy with option 4 that fails leaves the old target as it was.
TEST_F(VFolderTest, AFailedReplacingCopyKeepsTheOldTarget)
{
    fs::create_directories(P("src"));
    Write("src/a", "a");
    ASSERT_EQ(::mkfifo(P("src/pipe").c_str(), 0600), 0); // no file copy takes it
    fs::create_directories(P("dst/src"));
    Write("dst/src/old", "old");
    Held<VFolder> source(Folder("src"));
    Held<VFolder> dest(Folder("dst"));
    StErrorContextInstaller context(true, true);
    // The pipe makes the copy fail, maybe after "a" has been copied. The old target may be given
    // up only once the new copy is complete, so "old" must still be readable.
    EXPECT_NE(source->CopyTo(*dest.get(), nullptr, FCP_OVERWRITE), VE_OK);
    EXPECT_EQ(Read("dst/src/old"), "old");
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(P("dst")))
        ++entries;
    EXPECT_EQ(entries, 1u); // no temp left behind
}

// Links inside a copied folder are copied as links, whatever they name,
// and nothing is read through them.
TEST_F(VFolderTest, CopiesTakeLinksAsLinks)
{
    fs::create_directories(P("outside"));
    Write("outside/secret", "secret");
    fs::create_directories(P("src/sub"));
    Write("src/sub/f", "f");
    fs::create_directory_symlink(P("outside"), P("src/tofolder"));
    fs::create_symlink(P("outside/secret"), P("src/tofile"));
    // The target is written without P, so it stays relative. The copied link holds the same text
    // "sub/f" and so leads to the copy of "f" inside "dst/src".
    fs::create_symlink("sub/f", P("src/relative"));
    fs::create_symlink(P("nowhere/x"), P("src/dangling"));
    Held<VFolder> source(Folder("src"));
    // The merging and the replacing copy are both run, since either could treat links in its own
    // way.
    for (const uint32_t options : {0u, FCP_OVERWRITE}) {
        // Both rounds start from an empty "dst". Otherwise the second would find the links made by
        // the first.
        fs::remove_all(P("dst"));
        fs::create_directories(P("dst"));
        Held<VFolder> dest(Folder("dst"));
        ASSERT_EQ(source->CopyTo(*dest.get(), nullptr, options), VE_OK) << options;
        for (const char* name : {"tofolder", "tofile", "relative", "dangling"}) {
            const std::string copied = P(std::string("dst/src/") + name);
            ASSERT_TRUE(fs::is_symlink(copied)) << name << " " << options;
            // The text of the link is compared, not what it leads to, which also works for
            // "dangling".
            EXPECT_EQ(fs::read_symlink(copied), fs::read_symlink(P(std::string("src/") + name))) << name;
        }
        EXPECT_EQ(Read("dst/src/sub/f"), "f");
    }
}

// Paths are compared unit for unit: "Data" and "data", "cafe" and "café"
// are other folders.
TEST_F(VFolderTest, FoldersCompareExactly)
{
    fs::create_directories(P("Data"));
    Write("Data/x", "x");
    Held<VFolder> upper(Folder("Data"));
    Held<VFolder> lower(Folder("data"));
    Held<VFolder> again(Folder("Data"));
    // "data" does not exist at this point, so the answer rests on the two paths alone.
    EXPECT_FALSE(upper->IsSameFolder(lower.get()));
    EXPECT_TRUE(upper->IsSameFolder(again.get()));
    const VFile lowerFile(Text(P("data/x")), FPS_POSIX);
    EXPECT_FALSE(VFile(Text(P("Data/x")), FPS_POSIX).IsSameFile(&lowerFile));
    // If the two names were taken as one folder, this would be refused as a copy into itself.
    // Success also makes "data" as a folder of its own.
    ASSERT_EQ(upper->CopyContentsTo(*lower.get(), 0), VE_OK);
    EXPECT_EQ(Read("data/x"), "x");

    Held<VFolder> plain(Folder("cafe"));
    Held<VFolder> accented(Folder("caf\xC3\xA9"));
    EXPECT_FALSE(plain->IsSameFolder(accented.get()));
    Held<VFolder> inside(Folder("caf\xC3\xA9/sub"));
    VString url;
    inside->GetRelativeURL(plain.get(), url, false);
    EXPECT_EQ(U8(url).find("file://"), 0u) << U8(url);
    inside->GetRelativeURL(accented.get(), url, false);
    // With a true parent as base only the rest of the path remains, with the "/" that marks a
    // folder.
    EXPECT_EQ(U8(url), "sub/");
    Held<VFolder> mixed(Folder("DATA/sub"));
    mixed->GetRelativeURL(upper.get(), url, true);
    EXPECT_EQ(U8(url).find("file://"), 0u) << U8(url);
}

TEST_F(VFolderTest, CopiesOfAMissingFolderFailAndMakeNothing)
{
    Held<VFolder> missing(Folder("missing"));
    Held<VFolder> dest(Folder("dst"));
    fs::create_directories(P("dst"));
    // The missing source must be noticed before either way of copying touches the destination.
    for (const uint32_t options : {0u, FCP_OVERWRITE}) {
        StErrorContextInstaller context(true, true);
        VFolder* copy = reinterpret_cast<VFolder*>(1);
        EXPECT_EQ(missing->CopyTo(*dest.get(), &copy, options), VE_FOLDER_NOT_FOUND);
        EXPECT_EQ(copy, nullptr);
        const Recorded error = Last(context);
        // The action is the file copy code, although the source is a folder.
        EXPECT_EQ(error.fAction, VE_FILE_CANNOT_COPY);
        EXPECT_EQ(error.fDestination, U8(dest->GetPath().GetPath()));
    }
    StErrorContextInstaller context(true, true);
    Held<VFolder> contents(Folder("contents"));
    EXPECT_EQ(missing->CopyContentsTo(*contents.get(), 0), VE_FOLDER_NOT_FOUND);
    EXPECT_FALSE(fs::exists(P("dst/missing")));
    // CopyContentsTo makes a missing target when it succeeds, so here the source has to be checked
    // first.
    EXPECT_FALSE(fs::exists(P("contents")));
}

TEST_F(VFolderTest, RenameAndMoveNeverReplace)
{
    fs::create_directories(P("a/inside"));
    fs::create_directories(P("b"));
    fs::create_directories(P("dest"));
    Held<VFolder> a(Folder("a"));
    Held<VFolder> dest(Folder("dest"));
    {
        StErrorContextInstaller context(true, true);
        VFolder* renamed = reinterpret_cast<VFolder*>(1);
        // On Linux rename() silently replaces an empty folder, so the system call alone would not
        // refuse this. Rename has to rule out an existing target itself.
        EXPECT_NE(a->Rename(VString("b"), &renamed), VE_OK); // b is an empty folder
        EXPECT_EQ(renamed, nullptr);
        EXPECT_EQ(Last(context).fAction, VE_FOLDER_CANNOT_RENAME);
        EXPECT_TRUE(fs::exists(P("a/inside")));
        Held<VFolder> missing(Folder("missing"));
        // A missing destination is an error: Move does not create it.
        EXPECT_NE(a->Move(*missing.get(), nullptr), VE_OK);
        EXPECT_TRUE(fs::exists(P("a/inside")));
    }
    VFolder* moved = nullptr;
    EXPECT_EQ(a->Move(*dest.get(), VString("c"), &moved), VE_OK);
    ASSERT_NE(moved, nullptr);
    EXPECT_TRUE(moved->Exists());
    EXPECT_TRUE(fs::exists(P("dest/c/inside")));
    VFolder* renamed = nullptr;
    // The renamed folder is a separate object with its own reference, so both are released below.
    EXPECT_EQ(moved->Rename(VString("d"), &renamed), VE_OK);
    ASSERT_NE(renamed, nullptr);
    EXPECT_TRUE(fs::exists(P("dest/d/inside")));
    renamed->Release();
    moved->Release();
}

TEST_F(VFolderTest, MovesAcrossFileSystemsAreRefused)
{
    struct stat here{};
    struct stat shm{};
    // rename() cannot cross file systems, so the test needs a second one. It is skipped where
    // /dev/shm is missing or lies on the same device as the test folder.
    if (::stat(fDir.c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev)
        GTEST_SKIP() << "no second file system";
    fs::create_directories(P("a"));
    Write("a/f", "x");
    Held<VFolder> a(Folder("a"));
    Held<VFolder> other(new VFolder(VString("/dev/shm/"), FPS_POSIX));
    StErrorContextInstaller context(true, true);
    // The move fails instead of falling back to copying and deleting, and the source stays whole.
    EXPECT_EQ(a->Move(*other.get(), nullptr), VE_FOLDER_CANNOT_RENAME);
    EXPECT_EQ(Read("a/f"), "x");
}

TEST_F(VFolderTest, TrashTakesTheFolderWithItsTrashInfo)
{
    const char* saved = std::getenv("XDG_DATA_HOME");
    // The text is copied at once because setenv may invalidate what getenv returned. Later,
    // "saved" is only compared with null.
    const std::string savedText = saved != nullptr ? saved : "";
    ::setenv("XDG_DATA_HOME", P("data").c_str(), 1);
    // Two folders with the same name and place go to the trash. The second must not overwrite the
    // first, so it becomes "doomed.2", with a trashinfo file under the matching name.
    for (int round = 0; round < 2; ++round) {
        fs::create_directories(P("doomed"));
        Write("doomed/f", "x");
        Held<VFolder> doomed(Folder("doomed"));
        EXPECT_EQ(doomed->MoveToTrash(), VE_OK);
        EXPECT_FALSE(fs::exists(P("doomed")));
    }
    EXPECT_EQ(Read("data/Trash/files/doomed/f"), "x");
    EXPECT_EQ(Read("data/Trash/files/doomed.2/f"), "x");
    const std::string info = Read("data/Trash/info/doomed.trashinfo");
    // rfind with position 0 tests only the beginning of the text, because the deletion date
    // differs from run to run.
    EXPECT_EQ(info.rfind("[Trash Info]\nPath=" + P("doomed") + "\nDeletionDate=", 0), 0u) << info;
    EXPECT_TRUE(fs::exists(P("data/Trash/info/doomed.2.trashinfo")));
    // The trash folder is made for its owner alone.
    EXPECT_EQ(fs::status(P("data/Trash")).permissions() & fs::perms::all, fs::perms::owner_all);
    // A variable that was unset is removed again, since an empty value is not the same as none.
    if (saved != nullptr)
        ::setenv("XDG_DATA_HOME", savedText.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}

// ---------------------------------------------------------------------------
// Aliases, attributes

TEST_F(VFolderTest, AliasFoldersResolveAndDeadOnesAreDeleted)
{
    fs::create_directories(P("real"));
    fs::create_directory_symlink(P("real"), P("link"));
    fs::create_symlink(P("gone"), P("dead"));
    Held<VFolder> base(Folder());
    // A plain pointer, because ResolveAliasFolder may exchange the object behind it. Whatever it
    // points to afterwards is what the caller releases.
    VFolder* folder = Folder("link");
    EXPECT_TRUE(folder->Exists());
    EXPECT_EQ(VFolder::ResolveAliasFolder(&folder, false), VE_OK);
    EXPECT_EQ(Name(folder), "real");
    folder->Release();
    // For a dead link the call still returns a folder object, but the link is removed from the
    // disk.
    VFolder* dead = VFolder::CreateAndResolveAlias(*base.get(), VString("dead"));
    ASSERT_NE(dead, nullptr);
    // exists() on the plain path follows the link and would be false for a dead one in any case.
    // Only symlink_status shows that the link itself is gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(P("dead"))));
    dead->Release();
}

TEST_F(VFolderTest, PermissionsTimesAndVolume)
{
    fs::create_directories(P("d"));
    ::chmod(P("d").c_str(), 0700);
    Held<VFolder> folder(Folder("d"));
    EXPECT_TRUE(folder->IsWritableByAll()); // its owner may write
    EXPECT_EQ(folder->MakeWritableByAll(), VE_OK);
    uint16_t mode = 0;
    EXPECT_EQ(folder->MAC_GetPermissions(&mode), VE_OK);
    EXPECT_EQ(mode, 0777);
    // With all three times null there is nothing to set, and that counts as success.
    EXPECT_EQ(folder->SetTimeAttributes(nullptr, nullptr, nullptr), VE_OK);
    VTime modified;
    VTime when;
    when.FromUTCTime(2020, 5, 6, 7, 8, 9, 500);
    EXPECT_EQ(folder->SetTimeAttributes(&when), VE_OK);
    EXPECT_EQ(folder->GetTimeAttributes(&modified), VE_OK);
    int16_t y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    modified.GetUTCTime(y, mo, d, h, mi, s, ms);
    // The 500 milliseconds set above come back as 0: the time is exact only to the second.
    EXPECT_EQ((std::vector<int>{y, mo, d, h, mi, s, ms}), (std::vector<int>{2020, 5, 6, 7, 8, 9, 0}));
    int64_t total = 0;
    // Starting at -1 makes the check below prove that the value was written, as a full disk may
    // truly report 0.
    int64_t free = -1;
    EXPECT_EQ(folder->GetVolumeCapacity(&total), VE_OK);
    EXPECT_EQ(folder->GetVolumeFreeSpace(&free), VE_OK);
    EXPECT_GT(total, 0);
    EXPECT_GE(free, 0);
    StErrorContextInstaller context(true, true);
    // Nothing can be revealed here, so the call returns false and records why.
    EXPECT_FALSE(folder->RevealInFinder(false));
    EXPECT_EQ(Last(context).fError, VE_FOLDER_CANNOT_REVEAL);
}

TEST_F(VFolderTest, RelativeFoldersAndURLs)
{
    Held<VFolder> base(Folder());
    Held<VFolder> one(new VFolder(*base.get(), VString("one"), FPS_COLON));
    // In a colon path the trailing ":" marks a folder, and the constructor adds it to the bare
    // name "one".
    EXPECT_EQ(U8(one->GetPath().GetPath()), U8(base->GetPath().GetPath()) + "one:");
    Held<VFolder> two(new VFolder(*base.get(), VString("a/b"), FPS_POSIX));
    Held<VFolder> parent(two->RetainParentFolder(false));
    ASSERT_NE(parent.get(), nullptr);
    EXPECT_EQ(Name(parent.get()), "a");
    Held<VFile> file(base->RetainRelativeFile(VString("x.txt"), FPS_POSIX));
    ASSERT_NE(file.get(), nullptr);
    // The trailing "/" makes this the path of a folder, so no file object is returned.
    EXPECT_EQ(base->RetainRelativeFile(VString("x/"), FPS_POSIX), nullptr);
    VString url;
    two->GetRelativeURL(base.get(), url, false);
    EXPECT_EQ(U8(url), "a/b/");
}

// ---------------------------------------------------------------------------
// System folders

class SystemFolderTest : public VFolderTest {
protected:
    // Points HOME into the test folder and clears the other variables, so that the defaults below
    // HOME apply and the real folders of the user stay out of reach.
    void SetUp() override
    {
        VFolderTest::SetUp();
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            // The flag keeps "unset" apart from "set to an empty text", which TearDown needs to
            // restore the variable exactly.
            fSaved.emplace_back(value != nullptr, value != nullptr ? value : "");
        }
        ::setenv("HOME", P("home").c_str(), 1);
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "TMPDIR"})
            ::unsetenv(name);
        fs::create_directories(P("home"));
    }
    void TearDown() override
    {
        // fSaved was filled in the order of kNames, so one index serves both.
        for (size_t i = 0; i < std::size(kNames); ++i) {
            if (fSaved[i].first)
                ::setenv(kNames[i], fSaved[i].second.c_str(), 1);
            else
                ::unsetenv(kNames[i]);
        }
        // The setting is static and would carry over into later tests.
        VFolder::SetPreferencesInApplicationSupport(true);
        VFolderTest::TearDown();
    }
    std::string Kind(int32_t inKind, bool inCreate = false)
    {
        VFolder* folder = VFolder::RetainSystemFolder(inKind, inCreate);
        if (folder == nullptr)
            return "<none>";
        VString text;
        folder->GetPath(text, FPS_POSIX);
        folder->Release();
        return U8(text);
    }

    static constexpr const char* kNames[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "TMPDIR"};
    std::vector<std::pair<bool, std::string>> fSaved;
};

TEST_F(SystemFolderTest, XdgVariablesDefaultsAndRelativeValues)
{
    const std::string home = P("home");
    EXPECT_EQ(Kind(9), "<none>"); // missing and not to be made
    EXPECT_EQ(Kind(9, true), home + "/.cache/");
    // A folder made on request is open to its owner only, even though the parent may allow more.
    EXPECT_EQ(fs::status(home + "/.cache").permissions() & fs::perms::all, fs::perms::owner_all);
    ::setenv("XDG_CACHE_HOME", "relative/cache", 1); // ignored
    EXPECT_EQ(Kind(9), home + "/.cache/");
    ::setenv("XDG_DATA_HOME", P("data").c_str(), 1);
    EXPECT_EQ(Kind(7, true), P("data") + "/");
    // Kind 5 shares the data folder while the preferences setting is on. No creation is needed,
    // because the call for kind 7 has just made it.
    EXPECT_EQ(Kind(5), P("data") + "/");
    VFolder::SetPreferencesInApplicationSupport(false);
    // With the setting off, kind 5 moves to the configuration folder, which has to be made first.
    EXPECT_EQ(Kind(5, true), home + "/.config/");
    EXPECT_EQ(Kind(4), "/etc/xdg/");
    VFolder::SetPreferencesInApplicationSupport(true);
    EXPECT_EQ(Kind(6), "/var/lib/");
    EXPECT_EQ(Kind(2), "/tmp/");
    ::setenv("TMPDIR", "not/absolute", 1);
    EXPECT_EQ(Kind(2), "/tmp/");
    ::setenv("TMPDIR", P("tmp").c_str(), 1);
    EXPECT_EQ(Kind(2, true), P("tmp") + "/");
    // This folder depends on the machine, so the expected value is looked up at run time.
    EXPECT_EQ(Kind(3), fs::is_directory("/etc/init.d") ? "/etc/init.d/" : "<none>");
    // Numbers outside the known kinds give null even when creation is allowed.
    EXPECT_EQ(Kind(11, true), "<none>");
    EXPECT_EQ(Kind(-1, true), "<none>");
    EXPECT_EQ(Kind(10), home + "/");
    ::setenv("HOME", P("nohome").c_str(), 1);
    EXPECT_EQ(Kind(10, true), "<none>"); // never created
    EXPECT_FALSE(fs::exists(P("nohome")));
    // HOME names a missing folder by now, so kind 0 has to be found without it.
    EXPECT_NE(Kind(0), "<none>");
}

TEST_F(SystemFolderTest, DocumentsComeFromUserDirs)
{
    const std::string home = P("home");
    // Without a user-dirs.dirs file the home folder stands in for the documents folder.
    EXPECT_EQ(Kind(1), home + "/");
    fs::create_directories(home + "/.config");
    // Leading blanks are accepted, but the value must be quoted and begin with "/" or "$HOME/".
    // Other lines fall back to the home folder: "$HOMEX/y" fails because "$HOME" is not followed
    // by "/", and a line starting with "#" is a comment.
    const struct {
        std::string fLine;
        std::string fExpected;
    } rows[] = {
        {"XDG_DOCUMENTS_DIR=\"$HOME/Docs\"", home + "/Docs/"},
        {"  XDG_DOCUMENTS_DIR=\"" + P("abs") + "\"", P("abs") + "/"},
        {"XDG_DOCUMENTS_DIR=\"relative/x\"", home + "/"},
        {"XDG_DOCUMENTS_DIR=$HOME/unquoted", home + "/"},
        {"# XDG_DOCUMENTS_DIR=\"$HOME/comment\"", home + "/"},
        {"XDG_DOCUMENTS_DIR=\"$HOMEX/y\"", home + "/"},
    };
    for (const auto& row : rows) {
        // The stream is a temporary, so the file is closed and complete before Kind reads it, and
        // each row overwrites the last. The desktop line in front must be passed over.
        std::ofstream(home + "/.config/user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n" << row.fLine << "\n";
        EXPECT_EQ(Kind(1, true), row.fExpected) << row.fLine;
    }
    ::setenv("XDG_CONFIG_HOME", P("conf").c_str(), 1);
    fs::create_directories(P("conf"));
    // The old file below ".config" still holds the "$HOMEX" row, which would give the home folder.
    // Getting "Other" shows that the file is read from XDG_CONFIG_HOME.
    std::ofstream(P("conf/user-dirs.dirs")) << "XDG_DOCUMENTS_DIR=\"$HOME/Other\"\n";
    EXPECT_EQ(Kind(1, true), home + "/Other/");
}

} // namespace
} // namespace qurn
