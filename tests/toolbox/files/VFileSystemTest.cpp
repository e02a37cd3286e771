// Tests of file systems and their namespace: names, quota, exact
// authorization, and confinement: every way out of a root (".." in texts,
// links to files and folders, chains of links, a link swapped in while a path
// is walked) refused through ParsePosixPath, ParseURL,
// ParsePathWithFileSystem, relative objects, iterators and the objects' own
// disk calls, by openat2 and by the walk that stands in for it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "PathTestSupport_p.h"
#include "StErrorContextInstaller.h"
#include "StPackedDictionaryKey.h"
#include "VArrayString.h"
#include "VErrorContext.h"
#include "VFile.h"
#include "VFileSystem.h"
#include "VFileSystemNamespace.h"
#include "VFolder.h"
#include "VJSONImporter.h"
#include "VURL.h"
#include "VValueBag.h"

namespace qurn
{
namespace
{

namespace fs = std::filesystem;

// The recorded codes of a scope, oldest first.
std::vector<VError> Codes(const StErrorContextInstaller& inContext)
{
    std::vector<VError> codes;
    // Index 0 is the first error recorded, so the vector keeps the order of events.
    // BadDefinitionFilesFailAfterTheirCause relies on that to see a cause before the
    // VE_FS_DEFINITION_FILE that follows it.
    for (size_t i = 0; i < inContext.GetContext()->GetErrorCount(); ++i)
        codes.push_back(inContext.GetContext()->GetErrorAt(i)->GetError());
    return codes;
}

// Looks the name up in the error's bag and returns the value as UTF-8. A null error or an absent
// attribute leaves the text untouched, so a caller gets an empty result to compare instead of a
// crash.
std::string Parameter(const VErrorBase* inError, const char* inName)
{
    VString text;
    if (inError != nullptr)
        if (const VValueSingle* value = inError->GetBag()->GetAttribute(StPackedDictionaryKey(inName)))
            value->GetString(text);
    return U8(text);
}

// The "/" is added only when it is missing: "/tmp/a" becomes "/tmp/a/", while R(""), which already
// ends in one, passes unchanged. The text must not be empty, because back() needs a last
// character.
VFilePath FolderPath(const std::string& inPosix)
{
    return VFilePath(Text(inPosix.back() == '/' ? inPosix : inPosix + "/"), FPS_POSIX);
}

// <temp>/root/ holds sub/f.txt and a.txt; <temp>/out/ holds secret.txt.
// Links in the root lead out: fileout (a file), dirout (a folder), chain ->
// hop -> ../out (a chain); inlink leads back inside by an absolute path.
// Every confinement test runs with openat2 and with the walk.
class VFileSystemTest : public ::testing::TestWithParam<bool>
{
protected:
    // Builds a new tree for each test, on disk and not in memory, because links and openat2 can be
    // exercised only against a real file system.
    void SetUp() override
    {
        // The switch is static, not part of the file system object, so it is set before anything
        // touches the tree and TearDown must set it back for the tests that follow.
        XLinuxItem::SetBeneathWalkForced(GetParam());
        // mkdtemp overwrites the six X in place, so this has to be a writable array and not a
        // pointer to a literal. The folder is made under the current directory, hence fs::absolute
        // below.
        char pattern[] = "vfilesystem-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        fDir = fs::absolute(pattern).string();
        // Creates root/, sub/ and deeper/ in one call; everything written below depends on these
        // folders being there.
        fs::create_directories(R("sub/deeper"));
        fs::create_directories(fDir + "/out");
        Write(R("sub/f.txt"), "inside");
        Write(R("sub/deeper/x.txt"), "deep inside");
        Write(R("a.txt"), "a");
        Write(fDir + "/out/secret.txt", "secret");
        // Has the same name as root/sub/deeper/x.txt but other bytes. If a swapped link were
        // followed, the read would give "secret x", which cannot be mistaken for a missing file.
        Write(fDir + "/out/x.txt", "secret x");
        fs::create_symlink(fDir + "/out/secret.txt", R("fileout"));
        fs::create_directory_symlink(fDir + "/out", R("dirout"));
        // A link stores plain text, so "chain" may be made before "hop" exists. Both texts are
        // relative to root/: chain leads to root/hop, and that to root/../out, which is
        // <temp>/out.
        fs::create_directory_symlink("hop", R("chain"));
        fs::create_directory_symlink("../out", R("hop"));
        fs::create_symlink(R("a.txt"), R("inlink"));
        // The two zeros are the quota and the amount already used; a quota of 0 sets no limit, so
        // writes in these tests cannot fail for lack of room.
        fFileSystem = VFileSystem::Create(VString("fs"), FolderPath(R("")), eFSWritable, 0, 0);
        ASSERT_NE(fFileSystem, nullptr);
    }
    // Runs even when an ASSERT in SetUp stopped it halfway, so each step must cope with a tree or
    // a file system that was never made.
    void TearDown() override
    {
        XLinuxItem::SetBeneathWalkForced(false);
        // A hook left installed would be called by the walks of later tests.
        XLinuxItem::SetWalkHook(nullptr);
        if (fFileSystem != nullptr)
            fFileSystem->Release();
        // The overload taking an error code does not throw, so a failed cleanup cannot turn a
        // passing test into a failing one.
        std::error_code ignored;
        fs::remove_all(fDir, ignored);
    }

    // Gives an absolute path in the root without touching the disk. R("") is the root itself with
    // its final "/", and R("sub/") is what a parsed folder path looks like. The name is given
    // without a leading "/".
    std::string R(const std::string& inName) const { return fDir + "/root/" + inName; }
    static void Write(const std::string& inPath, const std::string& inBytes)
    {
        // The stream is a temporary, destroyed at the end of the statement, so the bytes are
        // flushed and the file closed before the caller goes on. An existing file is truncated
        // first.
        std::ofstream(inPath, std::ios::binary) << inBytes;
    }
    // The content of a file of the file system, or "(refused)".
    std::string Content(const std::string& inRelative) const
    {
        // Across these tests the first argument is true where the recorded errors are read
        // afterwards and false where a refusal is expected and only its result matters.
        StErrorContextInstaller quiet(false, true);
        Held<VFile> file(new VFile(VFilePath(Text(R(inRelative)), FPS_POSIX), fFileSystem));
        VString text;
        // Any failure gives the same text, so a missing file looks like a refused one. Tests that
        // expect "(refused)" therefore name items whose targets exist.
        if (file->GetContentAsString(text, VTC_UTF_8, eCRM_NATIVE) != VE_OK)
            return "(refused)";
        return U8(text);
    }
    // Each call makes a new object that the caller owns; the tests hand it to a Held at once.
    VFolder* Root() const { return new VFolder(fFileSystem->GetRoot(), fFileSystem); }

    std::string fDir;
    // Stays null until SetUp has created it, which is how TearDown knows whether there is a
    // reference to release.
    VFileSystem* fFileSystem = nullptr;
};

// Runs each TEST_P of the fixture twice. The parameter is what SetUp passes to
// SetBeneathWalkForced: false ends the test's name in "Openat2", true in "Walk".
INSTANTIATE_TEST_SUITE_P(Openat2AndWalk, VFileSystemTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& inInfo)
                         { return inInfo.param ? "Walk" : "Openat2"; });

// ---------------------------------------------------------------------------
// Names and quota

TEST(VFileSystemNames, CreateRefusesEmptyNullAndSlashedNames)
{
    // A null string is a state of its own beside the empty one, so both are tried.
    VString null;
    null.SetNull(true);
    for (const VString& name : {VString(""), null, VString("a/b"), VString("/a"), VString("a/")})
    {
        // A new context for each name, so that the list of codes compared below holds what this
        // one call recorded.
        StErrorContextInstaller context(true, true);
        // Starts as success, so the check for VE_FS_INVALID_NAME proves that Create wrote to it.
        VError error = VE_OK;
        EXPECT_EQ(VFileSystem::Create(name, VFilePath(), 0, 0, 0, &error), nullptr) << U8(name);
        EXPECT_EQ(error, VE_FS_INVALID_NAME);
        ASSERT_EQ(Codes(context), std::vector<VError>{VE_FS_INVALID_NAME});
        EXPECT_EQ(Parameter(context.GetContext()->GetLast(), "name"), U8(name));
    }
    // A leading dot and inner spaces are legal. With the loop above this pins the rule to empty
    // names and to "/" in any position.
    for (const char* name : {".hidden", "with spaces"})
    {
        // The root is a default VFilePath: Create judges the name here and does not demand a
        // usable root.
        VFileSystem* fileSystem = VFileSystem::Create(VString(name), VFilePath(), 0, 0, 0);
        ASSERT_NE(fileSystem, nullptr) << name;
        fileSystem->Release();
    }
}

TEST(VFileSystemNames, ATemporaryRootGoesWithItsFileSystem)
{
    char pattern[] = "vfstemp-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string dir = fs::absolute(pattern).string();
    // Nested folders with a file in them, because removing a folder that is not empty takes a
    // recursive delete.
    fs::create_directories(dir + "/a/b");
    std::ofstream(dir + "/a/b/c.txt") << "c";
    StErrorContextInstaller context(true, true);
    // Create hands back one reference and nothing else holds the object, so this Release ends the
    // file system and with it the folder on disk.
    VFileSystem::Create(VString("t"), FolderPath(dir), eFSTemporaryRoot, 0, 0)->Release();
    EXPECT_FALSE(fs::exists(dir));
    // A root already gone raises nothing.
    VFileSystem::Create(VString("t"), FolderPath(dir), eFSTemporaryRoot, 0, 0)->Release();
    // One context spans both rounds, so neither the real removal nor the one that finds no folder
    // may record anything.
    EXPECT_TRUE(Codes(context).empty());
}

// The root is reached from its parent, outside it, by its Linux name.
TEST(VFileSystemNames, ARootWhoseNameHoldsAColonIsReached)
{
    char pattern[] = "vfscolon-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string dir = fs::absolute(pattern).string();
    // "sub" is there so that IsEmpty below has something to find; false then shows that the right
    // folder was opened and read, not merely that a call failed.
    fs::create_directories(dir + "/12:30/sub");
    VFileSystem* fileSystem = VFileSystem::Create(VString("c"), FolderPath(dir + "/12:30"), eFSWritable, 0, 0);
    ASSERT_NE(fileSystem, nullptr);
    {
        // The braces end this folder's life before the file system it refers to is released.
        VFolder root(fileSystem->GetRoot(), fileSystem);
        EXPECT_TRUE(root.Exists());
        EXPECT_FALSE(root.IsEmpty());
    }
    fileSystem->Release();
    fs::remove_all(dir);
}

// Follows one counter through its limits. A request is met in full or refused without changing the
// count, and what is given back may lift the count above the starting quota.
TEST(VFileSystemQuota, RequestsAndRelinquishesWithinBounds)
{
    // The last two arguments are the quota and the amount already used, so 100 units are free at
    // the start.
    VFileSystem budget(VString("q"), VFilePath(), eFSWritable, 100, 0);
    EXPECT_EQ(budget.Request(100), VE_OK);
    EXPECT_EQ(budget.GetRemaining(), 0u);
    // The refused request must leave the count at 0: the 30 given back next yield exactly 30.
    EXPECT_EQ(budget.Request(1), VE_FS_QUOTA_EXCEEDED);
    EXPECT_EQ(budget.Relinquish(30), VE_OK);
    EXPECT_EQ(budget.GetRemaining(), 30u);
    EXPECT_EQ(budget.Relinquish(200), VE_OK);
    EXPECT_EQ(budget.GetRemaining(), 230u); // above the quota: allowed
    // Giving back stops at the largest count instead of wrapping to a small one.
    EXPECT_EQ(budget.Relinquish(0xFFFFFFFFu), VE_OK);
    // Without the stop, 230 + 4294967295 would wrap in 32 bits to 229.
    EXPECT_EQ(budget.GetRemaining(), 0xFFFFFFFFu);

    // More already used than the quota leaves nothing, not 2^32 - 50.
    VFileSystem spent(VString("s"), VFilePath(), eFSWritable, 100, 150);
    EXPECT_EQ(spent.GetRemaining(), 0u);
    EXPECT_EQ(spent.Request(1), VE_FS_QUOTA_EXCEEDED);

    // A quota of 0 means no limit. GetRemaining still answers 0 afterwards, so 0 alone does not
    // tell a caller that requests will fail.
    VFileSystem unlimited(VString("f"), VFilePath(), eFSWritable, 0, 0);
    EXPECT_EQ(unlimited.Request(1u << 31), VE_OK);
    EXPECT_EQ(unlimited.Relinquish(7), VE_OK);
    EXPECT_EQ(unlimited.GetRemaining(), 0u);
    // Without eFSWritable both calls are refused and the count stays at 100, although there would
    // be room for the request.
    VFileSystem readOnly(VString("r"), VFilePath(), 0, 100, 0);
    EXPECT_EQ(readOnly.Request(1), VE_FS_NOT_WRITABLE);
    EXPECT_EQ(readOnly.Relinquish(1), VE_FS_NOT_WRITABLE);
    EXPECT_EQ(readOnly.GetRemaining(), 100u);
}

TEST(VFileSystemQuota, TasksSharingAFileSystemNeverPassItsQuota)
{
    // Eight threads make 160000 requests in all and give back only those granted on an even turn.
    // Up to 80000 would be kept if there were room, so the 20000 units run out and the threads
    // compete for the last ones.
    constexpr uint32_t kQuota = 20000;
    VFileSystem shared(VString("shared"), VFilePath(), eFSWritable, kQuota, 0);
    std::atomic<uint32_t> granted{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
    {
        // The lambda captures by reference, so the threads must be joined before "shared" and
        // "granted" go out of scope.
        threads.emplace_back(
            [&]
            {
                for (int i = 0; i < 20000; ++i)
                {
                    if (shared.Request(1) == VE_OK)
                    {
                        // Counted after the grant and, below, taken off after the unit is given
                        // back. While threads run, the two counters may disagree for a moment, so
                        // the sum is checked only after the joins.
                        granted.fetch_add(1);
                        if (i % 2 == 0)
                        {
                            shared.Relinquish(1);
                            granted.fetch_sub(1);
                        }
                    }
                }
            });
    }
    for (std::thread& thread : threads)
        thread.join();
    // Each unit is either held by a thread or still free. An update lost between two threads, or a
    // grant beyond the quota, would make the sum differ from 20000.
    EXPECT_EQ(granted.load() + shared.GetRemaining(), kQuota);
}

// ---------------------------------------------------------------------------
// Authorization and paths

TEST(VFileSystemPaths, IsAuthorizedComparesUnitsExactly)
{
    // The final ":" belongs to the root's text. That is why "Root:srv:database:" fails though it
    // starts with "Root:srv:data", and why "Root:srv:data" without the colon fails too.
    VFileSystem data(VString("d"), VFilePath(VString("Root:srv:data:"), FPS_COLON), 0, 0, 0);
    const struct
    {
        const char16_t* fPath;
        bool fAuthorized;
    } cases[] = {
        {u"Root:srv:data:", true},       {u"Root:srv:data:x", true},   {u"Root:srv:data:a:b:", true},
        {u"Root:srv:DATA:x", false},     {u"Root:srv:Data:", false},   {u"Root:srv:database:", false},
        {u"Root:srv:", false},           {u"Root:srv:data", false},    {u"Root:srv:data:e\u0301", true},
        {u"Root:srv:dat\u00e1:", false}, {u"Root:srv:data::x", false},
    };
    for (const auto& item : cases)
    {
        // The literals are char16_t and VString takes uint16_t; the two have the same width, so
        // the cast changes the type and not the units.
        const VFilePath path(VString(reinterpret_cast<const uint16_t*>(item.fPath)), FPS_COLON);
        EXPECT_EQ(data.IsAuthorized(path), item.fAuthorized)
            << U8(VString(reinterpret_cast<const uint16_t*>(item.fPath)));
    }
    // A file system made with a default path has no root to compare with, so it must not accept a
    // path by matching an empty prefix.
    VFileSystem invalid(VString("i"), VFilePath(), 0, 0, 0);
    EXPECT_FALSE(invalid.IsAuthorized(VFilePath(VString("Root:srv:"), FPS_COLON)));
}

TEST_P(VFileSystemTest, ParsePosixPathStaysInsideTheRoot)
{
    const VFilePath root = fFileSystem->GetRoot();
    const VFilePath sub = FolderPath(R("sub"));
    // The rows give three outcomes: a path inside, a refusal because the way leads out, and
    // VE_FS_NOT_FOUND for names that would be inside but do not exist. "/inlink" comes back as the
    // link's own path, not as that of its target.
    const struct
    {
        const char* fText;
        VError fResult;
        std::string fPath; // POSIX, for 0
    } cases[] = {
        {"/", VE_OK, R("")},
        {"/sub", VE_OK, R("sub/")},           // a folder named without its "/"
        {"sub/f.txt", VE_OK, R("sub/f.txt")}, // from the base
        {"/sub/..", VE_OK, R("")},            // a final ".." that stays inside
        {"/inlink", VE_OK, R("inlink")},      // an absolute link back inside
        {"", VE_FS_BAD_PATH, ""},
        {"/..", VE_FS_OUTSIDE_ROOT, ""}, // a final ".." above the root
        {"/sub/../../out/secret.txt", VE_FS_OUTSIDE_ROOT, ""},
        {"//etc/passwd", VE_FS_OUTSIDE_ROOT, ""},       // an absolute path after the "/"
        {"/fileout", VE_FS_OUTSIDE_ROOT, ""},           // a link to a file outside
        {"/dirout/secret.txt", VE_FS_OUTSIDE_ROOT, ""}, // through a link to a folder outside
        {"/dirout", VE_FS_OUTSIDE_ROOT, ""},
        {"/chain/secret.txt", VE_FS_OUTSIDE_ROOT, ""}, // a chain of links
        {"/SUB/f.txt", VE_FS_NOT_FOUND, ""},           // another name, not a way in
        {"/missing.txt", VE_FS_NOT_FOUND, ""},
    };
    for (const auto& item : cases)
    {
        // A new context per row keeps the count of codes below to this one call.
        StErrorContextInstaller context(true, true);
        VFilePath path;
        const VError result = fFileSystem->ParsePosixPath(Text(item.fText), root, false, path);
        EXPECT_EQ(result, item.fResult) << item.fText;
        if (result == VE_OK)
        {
            // Compared as POSIX text so that the expected values can be built with R(). For "/sub"
            // the result ends in "/", which the input did not say: the parser has to learn from
            // the disk that it is a folder.
            VString posix;
            path.GetPosixPath(posix);
            EXPECT_EQ(U8(posix), item.fPath) << item.fText;
        }
        // 682 is recorded only on request; the others always.
        EXPECT_EQ(Codes(context).size(), result == VE_OK || result == VE_FS_NOT_FOUND ? 0u : 1u)
            << item.fText;
    }
    // The third argument is now true, which makes a missing item record its error. The successful
    // parse before it adds nothing, so exactly one code is expected from the two calls.
    StErrorContextInstaller context(true, true);
    VFilePath path;
    EXPECT_EQ(fFileSystem->ParsePosixPath(VString("f.txt"), sub, true, path), VE_OK);
    EXPECT_EQ(fFileSystem->ParsePosixPath(VString("nothing"), sub, true, path), VE_FS_NOT_FOUND);
    EXPECT_EQ(Codes(context), std::vector<VError>{VE_FS_NOT_FOUND});
}

TEST_P(VFileSystemTest, ParseURLTakesTheURLsPath)
{
    // The ".." of the third row must still be there when the path is checked. Folded away
    // beforehand it would become /out/secret.txt inside the root, and the result would be
    // VE_FS_NOT_FOUND.
    const struct
    {
        const char* fURL;
        VError fResult;
    } cases[] = {
        {"file:///sub/f.txt", VE_OK},
        {"file:///sub/deeper/", VE_OK},
        {"file:///../out/secret.txt", VE_FS_OUTSIDE_ROOT},
        {"file:///dirout/secret.txt", VE_FS_OUTSIDE_ROOT},
        {"file:///chain/x.txt", VE_FS_OUTSIDE_ROOT},
    };
    for (const auto& item : cases)
    {
        StErrorContextInstaller quiet(false, true);
        VFilePath path;
        EXPECT_EQ(fFileSystem->ParseURL(VURL(VString(item.fURL), true), fFileSystem->GetRoot(), false, path),
                  item.fResult)
            << item.fURL;
    }
}

// ---------------------------------------------------------------------------
// The objects' own disk calls

TEST_P(VFileSystemTest, ObjectsReadNothingThroughLinksThatLeadOut)
{
    // The first two reads succeed, so the refusals after them cannot come from a file system that
    // refuses everything.
    EXPECT_EQ(Content("sub/f.txt"), "inside");
    EXPECT_EQ(Content("inlink"), "a");
    EXPECT_EQ(Content("fileout"), "(refused)");
    EXPECT_EQ(Content("dirout/secret.txt"), "(refused)");
    EXPECT_EQ(Content("chain/secret.txt"), "(refused)");
    // Writes through a link that leads out are refused too, and the target stays.
    {
        StErrorContextInstaller quiet(false, true);
        Held<VFile> out(new VFile(VFilePath(Text(R("fileout")), FPS_POSIX), fFileSystem));
        EXPECT_NE(out->SetContentAsString(VString("overwritten"), VTC_UTF_8, eCRM_NATIVE), VE_OK);
        // Here the link is a folder on the way and the last name does not exist yet, so a check of
        // the final item alone would find nothing to refuse.
        Held<VFile> created(new VFile(VFilePath(Text(R("dirout/new.txt")), FPS_POSIX), fFileSystem));
        EXPECT_NE(created->Create(), VE_OK);
        Held<VFolder> folder(new VFolder(FolderPath(R("dirout/made")), fFileSystem));
        EXPECT_NE(folder->Create(), VE_OK);
        EXPECT_FALSE(folder->Exists());
    }
    // Read with a plain stream and the real path, so the evidence does not depend on the classes
    // under test.
    std::ifstream secret(fDir + "/out/secret.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(secret), {}), "secret");
    EXPECT_FALSE(fs::exists(fDir + "/out/new.txt"));
    EXPECT_FALSE(fs::exists(fDir + "/out/made"));
    // The same objects without a file system reach out: confinement comes from it alone.
    Held<VFile> plain(new VFile(VFilePath(Text(R("fileout")), FPS_POSIX)));
    VString text;
    // Success here shows that "fileout" is a working link, so the refusals above come from the
    // file system given to the objects and not from a broken target.
    EXPECT_EQ(plain->GetContentAsString(text, VTC_UTF_8, eCRM_NATIVE), VE_OK);
}

// A root named through a link of its own (rootlink -> root): whole content
// written through a link that stays inside goes to the link's target, as
// with the root named by its real path; a link that leads out is refused.
TEST_P(VFileSystemTest, ContentGoesThroughALinkInsideARootNamedThroughALink)
{
    // The target "root" is relative to the link's own folder, so <temp>/rootlink leads to
    // <temp>/root, the same folder as the fixture's root under another name.
    fs::create_directory_symlink("root", fDir + "/rootlink");
    fs::create_symlink("sub/f.txt", R("relative"));
    Held<VFileSystem> linked(
        VFileSystem::Create(VString("linked"), FolderPath(fDir + "/rootlink"), eFSWritable, 0, 0));
    ASSERT_NE(linked.get(), nullptr);
    // Returns a new object that the caller must hold. It names the file through "rootlink", as the
    // file system's own root does; a path through the real root would not match that root's text.
    auto file = [&](const std::string& inName) {
        return new VFile(VFilePath(Text(fDir + "/rootlink/" + inName), FPS_POSIX), linked.get());
    };
    // A plain stream follows links freely, so this shows what is really on disk whatever the
    // confinement does.
    auto read = [](const std::string& inPath) {
        std::ifstream in(inPath, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    {
        Held<VFile> relative(file("relative"));
        // 16 is the length of "through relative"; SetContent takes the count and writes the bytes
        // as they are.
        EXPECT_EQ(relative->SetContent("through relative", 16), VE_OK);
        EXPECT_EQ(read(R("sub/f.txt")), "through relative");
        EXPECT_EQ(relative->SetContentAsString(VString("as text"), VTC_UTF_8, eCRM_NATIVE), VE_OK);
        // Writing as text in UTF-8 puts the byte order mark EF BB BF first, unlike SetContent. The
        // literal is split because the "a" of "as" is a hex digit and would otherwise be read as
        // part of the \xBF escape.
        EXPECT_EQ(read(R("sub/f.txt")), "\xEF\xBB\xBF" "as text");
        // The write must go to the target; putting a new regular file in the link's place would
        // pass the content checks above only for the link's own name.
        EXPECT_TRUE(fs::is_symlink(R("relative")));
    }
    {
        StErrorContextInstaller quiet(false, true);
        Held<VFile> out(file("fileout"));
        EXPECT_NE(out->SetContent("overwritten", 11), VE_OK);
        EXPECT_EQ(read(fDir + "/out/secret.txt"), "secret");
    }
}

// A link inside the root to a missing file inside it, or a loop of links: a
// whole-content write is refused, with openat2 and with the walk, and the
// link stays (issue 110, item 9).
TEST_P(VFileSystemTest, ContentIsNotWrittenThroughALinkToAMissingFileOrALoop)
{
    // "dangling" points inside the root at a name that does not exist, so the refusal cannot be
    // for leading out. "loop" points at itself and never reaches a file.
    fs::create_symlink("sub/missing.txt", R("dangling"));
    fs::create_symlink("loop", R("loop"));
    for (const char* name : {"dangling", "loop"}) {
        SCOPED_TRACE(name);
        StErrorContextInstaller quiet(false, true);
        Held<VFile> file(new VFile(VFilePath(Text(R(name)), FPS_POSIX), fFileSystem));
        // The two causes stay apart: a missing target reports VE_FILE_NOT_FOUND, a loop
        // VE_FILE_CANNOT_OPEN. The same codes are expected with openat2 and with the walk.
        EXPECT_EQ(file->SetContent("written", 7),
                  std::string(name) == "dangling" ? VE_FILE_NOT_FOUND : VE_FILE_CANNOT_OPEN);
        EXPECT_TRUE(fs::is_symlink(R(name)));
    }
    // The refused write must not have created the target as a side effect.
    EXPECT_FALSE(fs::exists(R("sub/missing.txt")));
}

// The walk reads each link from the descriptor it opened: a folder swapped for
// a link while a path is walked is met as that link and refused.
void SwapDeeper(int, const char* inName);
// The temporary folder for the swap, at namespace scope because the hook is a plain function and
// cannot capture the test's fDir. Empty means that no swap is due.
std::string sSwapFolder;

// Hook for the walk, called with the name of a step. At the first "deeper" it moves the real
// folder aside and puts a link to <temp>/out in its place.
void SwapDeeper(int, const char* inName)
{
    if (std::string(inName) != "deeper" || sSwapFolder.empty())
        return;
    fs::rename(sSwapFolder + "/root/sub/deeper", sSwapFolder + "/root/sub/deeper.old");
    fs::create_directory_symlink(sSwapFolder + "/out", sSwapFolder + "/root/sub/deeper");
    // Disarms the hook, so the swap happens once; a second rename would find deeper.old already
    // there.
    sSwapFolder.clear();
}

TEST_P(VFileSystemTest, ALinkSwappedInMidWalkIsRefused)
{
    // Read once before the swap: the path is good, so the later refusal is due to the swap alone.
    EXPECT_EQ(Content("sub/deeper/x.txt"), "deep inside");
    if (GetParam())
    {
        // The folder is set before the hook is installed, since the hook does nothing while it is
        // empty.
        sSwapFolder = fDir;
        XLinuxItem::SetWalkHook(SwapDeeper);
    }
    else
    {
        // openat2 resolves in one call: the swap can only come before it.
        fs::rename(R("sub/deeper"), R("sub/deeper.old"));
        fs::create_directory_symlink(fDir + "/out", R("sub/deeper"));
    }
    EXPECT_EQ(Content("sub/deeper/x.txt"), "(refused)");
    // In the walk's case this also proves that the hook ran; without the swap "deeper" would still
    // be a folder.
    EXPECT_TRUE(fs::is_symlink(R("sub/deeper")));
}

// ---------------------------------------------------------------------------
// Relative objects and iterators

TEST_P(VFileSystemTest, RelativeObjectsStayInsideTheRoot)
{
    Held<VFolder> root(Root());
    // The argument decides whether the root is a limit: true gives null at the root, false hands
    // out the parent, which still carries the file system.
    EXPECT_EQ(root->RetainParentFolder(true), nullptr);
    Held<VFolder> up(root->RetainParentFolder(false));
    ASSERT_NE(up.get(), nullptr);
    EXPECT_EQ(up->GetFileSystem(), fFileSystem);
    EXPECT_FALSE(up->Exists()); // carried outside, it reaches nothing
    // In colon style "::" climbs one level, so this names "out" beside the root, as "../out" does
    // in POSIX style.
    EXPECT_EQ(root->RetainRelativeFolder(VString("::out"), FPS_COLON), nullptr);
    // One step down and two up ends at <temp>. Passing through a folder inside does not make the
    // end of the path acceptable.
    EXPECT_EQ(root->RetainRelativeFolder(VString("sub/../.."), FPS_POSIX), nullptr);
    EXPECT_EQ(root->RetainRelativeFile(VString("../out/secret.txt"), FPS_POSIX), nullptr);
    EXPECT_EQ(root->RetainRelativeFile(VString("/etc/passwd"), FPS_POSIX), nullptr);

    Held<VFile> inside(root->RetainRelativeFile(VString("sub/f.txt"), FPS_POSIX));
    ASSERT_NE(inside.get(), nullptr);
    EXPECT_EQ(inside->GetFileSystem(), fFileSystem);
    Held<VFolder> parent(inside->RetainParentFolder(true));
    ASSERT_NE(parent.get(), nullptr);
    EXPECT_EQ(parent->GetFileSystem(), fFileSystem);

    // A file made relative to the root keeps the file system only strictly below it.
    Held<VFile> below(new VFile(*root.get(), VString("a.txt"), FPS_POSIX));
    EXPECT_EQ(below->GetFileSystem(), fFileSystem);
    Held<VFile> above(new VFile(*root.get(), VString("../out/secret.txt"), FPS_POSIX));
    // RetainRelativeFile answers null for this same text, but a constructor has no such way out,
    // so the object exists without a file system. Code that builds files this way has to look at
    // GetFileSystem to know which case it got.
    EXPECT_EQ(above->GetFileSystem(), nullptr);
    // A folder inside that is a link out holds nothing for its relative objects.
    Held<VFile> throughLink(root->RetainRelativeFile(VString("dirout/secret.txt"), FPS_POSIX));
    // The object is made because its path, taken as text, lies in the root; the link is met only
    // when the disk is asked, as Exists does next.
    ASSERT_NE(throughLink.get(), nullptr);
    EXPECT_FALSE(throughLink->Exists());
}

// Links resolved from a confined object hand on the file system, and never
// an object on what lies outside the root.
TEST_P(VFileSystemTest, ResolvedLinksStayConfined)
{
    Held<VFolder> root(Root());
    // A raw pointer, because ResolveAliasFile takes its address and may put another object there.
    // It goes to a Held only after the call, when it is known which object is to be released.
    VFile* file = root->RetainRelativeFile(VString("inlink"), FPS_POSIX);
    ASSERT_EQ(VFile::ResolveAliasFile(&file, false), VE_OK);
    Held<VFile> resolved(file);
    EXPECT_EQ(U8(resolved->GetPath().GetPath()), U8(VFilePath(Text(R("a.txt")), FPS_POSIX).GetPath()));
    EXPECT_EQ(resolved->GetFileSystem(), fFileSystem);

    VFile* out = root->RetainRelativeFile(VString("fileout"), FPS_POSIX);
    // Kept for comparison: a failed resolve must leave the pointer as it was, and the caller still
    // owns the object and releases it.
    VFile* const before = out;
    {
        StErrorContextInstaller context(true, true);
        EXPECT_EQ(VFile::ResolveAliasFile(&out, false), VE_FILE_CANNOT_RESOLVE_ALIAS);
        // EXDEV is what openat2 reports when resolution would leave the starting folder. The test
        // runs in both modes, so the walk has to report the same number.
        EXPECT_EQ(context.GetContext()->GetLast()->GetNativeError(), EXDEV);
    }
    EXPECT_EQ(out, before);
    out->Release();
    VFolder* folder = new VFolder(FolderPath(R("dirout")), fFileSystem);
    VFolder* const folderBefore = folder;
    {
        StErrorContextInstaller quiet(false, true);
        EXPECT_EQ(VFolder::ResolveAliasFolder(&folder, false), VE_FILE_CANNOT_RESOLVE_ALIAS);
    }
    EXPECT_EQ(folder, folderBefore);
    folder->Release();
    // Asked to delete what it cannot resolve, CreateAndResolveAlias removes
    // the link inside; the target outside stays.
    Held<VFile> gone(VFile::CreateAndResolveAlias(*root.get(), VString("fileout"), FPS_POSIX));
    ASSERT_NE(gone.get(), nullptr);
    EXPECT_EQ(gone->GetFileSystem(), fFileSystem);
    // symlink_status does not follow the link, so this asks whether the link itself is gone; plain
    // exists would ask about its target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(R("fileout"))));
    EXPECT_TRUE(fs::exists(fDir + "/out/secret.txt"));
}

// A colon name holds "/" where the Linux name holds ":": it is one name of
// the folder it is given in, never a step out of it.
TEST_P(VFileSystemTest, NamesHoldingSeparatorsNameOneItemInside)
{
    Held<VFolder> root(Root());
    // Lies directly beside the root, exactly where "../secret.txt" would lead if the text were
    // taken as a step up.
    const std::string outside = fDir + "/secret.txt";
    Write(outside, "outside");
    // ":" is an ordinary character in POSIX text and "/" one in colon text, and both end up as ":"
    // in the Linux name. So "../secret.txt" in colon style and "..:secret.txt" in POSIX style name
    // the same item.
    const struct
    {
        const char* fText;
        FilePathStyle fStyle;
        const char* fPosixName; // what it names in the root
    } rows[] = {
        {"..:secret.txt", FPS_POSIX, "..:secret.txt"},
        {"../secret.txt", FPS_COLON, "..:secret.txt"},
        {"sub:..:secret.txt", FPS_POSIX, "sub:..:secret.txt"},
    };
    for (const auto& row : rows)
    {
        // Turn 0 uses RetainRelativeFile and turn 1 the constructor, which must agree. The file is
        // deleted at the end of each turn, so the next one cannot pass on a leftover.
        for (int made = 0; made < 2; ++made)
        {
            Held<VFile> file(made == 0 ? root->RetainRelativeFile(VString(row.fText), row.fStyle)
                                       : new VFile(*root.get(), VString(row.fText), row.fStyle));
            ASSERT_NE(file.get(), nullptr) << row.fText;
            EXPECT_EQ(file->GetFileSystem(), fFileSystem) << row.fText;
            ASSERT_EQ(file->SetContent("written", 7), VE_OK) << row.fText;
            EXPECT_TRUE(file->Exists()) << row.fText;
            EXPECT_TRUE(fs::is_regular_file(R(row.fPosixName))) << row.fText;
            ASSERT_EQ(file->Delete(), VE_OK) << row.fText;
            EXPECT_FALSE(fs::exists(R(row.fPosixName))) << row.fText;
        }
    }
    // Neither the writes nor the deletes above may have reached the file outside.
    std::ifstream kept(outside);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "outside");

    // Renames take a name, never a path.
    Held<VFile> a(root->RetainRelativeFile(VString("a.txt"), FPS_POSIX));
    VFile* renamed = nullptr;
    // The new name is in colon form, so "../x" becomes "..:x" in the same folder and does not move
    // the file up. The new object comes back through the pointer and is handed to a Held.
    ASSERT_EQ(a->Rename(VString("../x"), &renamed), VE_OK);
    Held<VFile> held(renamed);
    EXPECT_TRUE(fs::is_regular_file(R("..:x")));
    EXPECT_FALSE(fs::exists(fDir + "/x"));
    EXPECT_TRUE(renamed->Exists());
    // Folders follow the same rule as files. This comes last because it takes "sub" out of the
    // tree.
    Held<VFolder> sub(root->RetainRelativeFolder(VString("sub"), FPS_POSIX));
    VFolder* movedFolder = nullptr;
    ASSERT_EQ(sub->Rename(VString("../y"), &movedFolder), VE_OK);
    Held<VFolder> heldFolder(movedFolder);
    EXPECT_TRUE(fs::is_directory(R("..:y")));
    EXPECT_FALSE(fs::exists(fDir + "/y"));
    EXPECT_TRUE(movedFolder->Exists());
}

TEST_P(VFileSystemTest, IteratorsHandOutOnlyWhatLiesInside)
{
    Held<VFolder> root(Root());
    // A set, because the order of a folder's entries is not fixed and because a.txt turns up both
    // as itself and as the target of inlink.
    std::set<std::string> files;
    for (VFileIterator it(root.get(), FI_WANT_FILES | FI_RESOLVE_ALIASES); it.IsValid(); ++it)
    {
        EXPECT_EQ(it->GetFileSystem(), fFileSystem);
        VString path;
        it->GetPath(path, FPS_POSIX);
        files.insert(U8(path));
    }
    // inlink resolves to a.txt inside; fileout leads out and is left out.
    EXPECT_EQ(files, (std::set<std::string>{R("a.txt")}));
    std::set<std::string> folders;
    for (VFolderIterator it(root.get(), FI_WANT_FOLDERS | FI_RESOLVE_ALIASES); it.IsValid(); ++it)
    {
        EXPECT_EQ(it->GetFileSystem(), fFileSystem);
        VString name;
        it->GetName(name);
        folders.insert(U8(name));
    }
    EXPECT_EQ(folders, (std::set<std::string>{"sub"})); // dirout, chain and hop lead out
    // A folder that is a link out lists nothing, though its path lies inside.
    Held<VFolder> linked(new VFolder(FolderPath(R("dirout")), fFileSystem));
    // Without FI_RESOLVE_ALIASES here: the refusal concerns the folder being listed, not the
    // entries found in it.
    VFileIterator none(linked.get(), FI_WANT_FILES);
    EXPECT_FALSE(none.IsValid());
    VArrayString* names = linked->GetContents(FF_ALL);
    // Null and an empty array both count as nothing listed. The array belongs to the caller, and
    // deleting a null pointer does nothing.
    EXPECT_TRUE(names == nullptr || names->GetCount() == 0);
    delete names;
    // Outside the root, a folder that carries the file system lists nothing either.
    Held<VFolder> out(new VFolder(FolderPath(fDir + "/out"), fFileSystem));
    VFileIterator nothing(out.get(), FI_WANT_FILES);
    EXPECT_FALSE(nothing.IsValid());
}

// ---------------------------------------------------------------------------
// The namespace

class VFileSystemNamespaceTest : public VFileSystemTest
{
protected:
    // Loads a definition file holding the text; the codes recorded meanwhile.
    VError Load(VFileSystemNamespace& ioNamespace, const std::string& inJSON,
                std::vector<VError>* outCodes = nullptr)
    {
        // The file lies beside the root and is opened without a file system, so confinement plays
        // no part in reading it. Each call overwrites the one before.
        const std::string path = fDir + "/fileSystems.json";
        Write(path, inJSON);
        Held<VFile> file(new VFile(Text(path), FPS_POSIX));
        StErrorContextInstaller context(true, true);
        const VError result = ioNamespace.LoadFromDefinitionFile(file.get());
        // Assigned, not appended, so a vector reused over several loads holds the codes of the
        // last one.
        if (outCodes != nullptr)
            *outCodes = Codes(context);
        // The path is taken only when the newest error is the one about the definition file; after
        // other loads fLastPath keeps its former value.
        if (VErrorBase* last = context.GetContext()->GetLast();
            last != nullptr && last->GetError() == VE_FS_DEFINITION_FILE)
            fLastPath = Parameter(last, "path");
        return result;
    }
    // Searches the parents as well and does not exclude private entries, so "(none)" means that
    // the name is unknown here and above.
    std::string RootOf(const VFileSystemNamespace& inNamespace, const char* inName) const
    {
        VFileSystem* fileSystem = inNamespace.RetainFileSystem(VString(inName), eFSN_SearchParents);
        if (fileSystem == nullptr)
            return "(none)";
        VString text;
        fileSystem->GetRoot().GetPosixPath(text);
        // RetainFileSystem added a reference for the caller. It can go once the root's text has
        // been copied out.
        fileSystem->Release();
        return U8(text);
    }
    std::string fLastPath;
};

// The derived fixture is a suite of its own and needs its own instantiation. The TEST_P cases of
// the base are tied to the base's name and do not run again here.
INSTANTIATE_TEST_SUITE_P(Openat2AndWalk, VFileSystemNamespaceTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& inInfo)
                         { return inInfo.param ? "Walk" : "Openat2"; });

TEST_P(VFileSystemNamespaceTest, LookupsClimbAndPrivateOnesHide)
{
    Held<VFileSystemNamespace> parent(new VFileSystemNamespace());
    // Both hold an entry "shared" with a different root, so the root that comes back tells which
    // entry was found.
    Held<VFileSystemNamespace> child(new VFileSystemNamespace(parent.get()));
    EXPECT_EQ(parent->RegisterFileSystem(VString("shared"), FolderPath(R("sub")), 0), VE_OK);
    EXPECT_EQ(child->RegisterFileSystem(VString("shared"), FolderPath(R("")), eFSPrivate), VE_OK);
    {
        StErrorContextInstaller quiet(false, true);
        EXPECT_EQ(child->RegisterFileSystem(VString("bad/name"), FolderPath(R("")), 0), VE_FS_INVALID_NAME);
    }
    // The private entry in the child ends the search with null. It does not fall through to the
    // parent's "shared", which would quietly hand the caller another folder.
    EXPECT_EQ(child->RetainFileSystem(VString("shared"), eFSN_ExcludePrivate | eFSN_SearchParents), nullptr);
    EXPECT_EQ(RootOf(*child.get(), "shared"), R(""));
    EXPECT_EQ(child->RetainFileSystem(VString("SHARED"), eFSN_SearchParents), nullptr);
    child->UnregisterFileSystem(VString("shared"));
    // With the child's entry gone the same lookup now climbs to the parent, while flags of 0 in
    // the next check keep it in the child.
    EXPECT_EQ(RootOf(*child.get(), "shared"), R("sub/"));
    EXPECT_EQ(child->RetainFileSystem(VString("shared"), 0), nullptr);
    Held<VFolder> root(child->RetainFileSystemRootFolder(VString("shared"), eFSN_SearchParents));
    ASSERT_NE(root.get(), nullptr);
    EXPECT_NE(root->GetFileSystem(), nullptr);
}

TEST_P(VFileSystemNamespaceTest, DefinitionFilesRegisterInOrder)
{
    VFileSystemNamespace names;
    EXPECT_EQ(names.RegisterFileSystem(VString("fixed"), FolderPath(R("sub")), 0), VE_OK);
    EXPECT_EQ(names.RegisterFileSystem(VString("hidden"), FolderPath(R("sub")), eFSPrivate), VE_OK);
    // Entries are handled in order, so "nested" can name "base" as its parent because that comes
    // first. The 1 and the "text" are not objects and are passed over without an error.
    const std::string json =
        "[1, \"text\", {\"name\": \"base\", \"path\": \"" + R("") +
        "\"},\n"
        " {\"name\": \"nested\", \"parent\": \"base\", \"path\": \"sub\", \"writable\": true},\n"
        " {\"name\": \"same\", \"path\": \"" +
        R("sub") +
        "\"},\n"
        " {\"name\": \"same\", \"path\": \"" +
        R("sub/deeper/") +
        "\", \"writable\": 1},\n"
        " {\"name\": \"orphan\", \"parent\": \"nobody\", \"path\": \"x\"},\n"
        " {\"name\": \"fixed\", \"path\": \"/\"}, {\"name\": \"hidden\", \"path\": \"/\"}]";
    ASSERT_EQ(Load(names, json), VE_OK);
    EXPECT_EQ(RootOf(names, "base"), R(""));
    EXPECT_EQ(RootOf(names, "nested"), R("sub/"));
    EXPECT_EQ(RootOf(names, "same"), R("sub/deeper/")); // the later one replaces the first
    EXPECT_EQ(RootOf(names, "fixed"), R("sub/"));       // made without flag 2: kept
    EXPECT_EQ(RootOf(names, "hidden"), "/");            // private: unseen, so replaced
    Held<VFileSystem> nested(names.RetainFileSystem(VString("nested"), 0));
    // File systems from a definition file carry eFSRedefinable, which is what lets a later entry
    // of the same name replace them, as with "same".
    EXPECT_EQ(nested->GetFlags(), eFSRedefinable | eFSWritable);
    Held<VFileSystem> same(names.RetainFileSystem(VString("same"), 0));
    EXPECT_EQ(same->GetFlags(), eFSRedefinable); // "writable" of another type counts as absent
    Held<VFileSystem> orphan(names.RetainFileSystem(VString("orphan"), 0));
    // An unknown parent does not fail the load: the entry is registered, but it does not authorize
    // even a folder that exists.
    ASSERT_NE(orphan.get(), nullptr);
    EXPECT_FALSE(orphan->IsAuthorized(FolderPath(R(""))));

    // An empty array and a top level that is not an array both load successfully and register
    // nothing.
    for (const char* nothing : {"[]", "{\"name\": \"object\", \"path\": \"/\"}"})
    {
        VFileSystemNamespace empty;
        EXPECT_EQ(Load(empty, nothing), VE_OK) << nothing;
        EXPECT_EQ(empty.RetainFileSystem(VString("object"), 0), nullptr);
    }
}

TEST_P(VFileSystemNamespaceTest, BadDefinitionFilesFailAfterTheirCause)
{
    VFileSystemNamespace names;
    std::vector<VError> codes;
    // The second entry has no name. Loading stops there, so "first" stays registered and "after"
    // is never reached; a failed load is not rolled back.
    const std::string json = "[{\"name\": \"first\", \"path\": \"" + R("") +
                             "\"}, {\"path\": \"/\"}, "
                             "{\"name\": \"after\", \"path\": \"/\"}]";
    // The result is the cause itself, while VE_FS_DEFINITION_FILE, which carries the path of the
    // file, is recorded after it.
    EXPECT_EQ(Load(names, json, &codes), VE_FS_INVALID_NAME);
    EXPECT_EQ(codes, (std::vector<VError>{VE_FS_INVALID_NAME, VE_FS_DEFINITION_FILE}));
    EXPECT_EQ(fLastPath, U8(VFilePath(Text(fDir + "/fileSystems.json"), FPS_POSIX).GetPath()));
    EXPECT_EQ(RootOf(names, "first"), R(""));
    EXPECT_EQ(RootOf(names, "after"), "(none)");

    // A definition without a root, or whose relative root leaves its
    // parent's: refused, never rooted elsewhere.
    const struct
    {
        std::string fDefinition;
        VError fCause;
    } refused[] = {
        {"{\"name\": \"rootless\"}", VE_FS_BAD_PATH},
        {"{\"name\": \"rootless\", \"path\": 7}", VE_FS_BAD_PATH},
        {"{\"name\": \"rootless\", \"parent\": \"first\", \"path\": \"..\"}", VE_FS_OUTSIDE_ROOT},
        {"{\"name\": \"rootless\", \"parent\": \"first\", \"path\": \"sub/../../out\"}", VE_FS_OUTSIDE_ROOT},
    };
    // "first" is still registered from the failed load above, so the rows can use it as their
    // parent.
    for (const auto& row : refused)
    {
        EXPECT_EQ(Load(names, "[" + row.fDefinition + "]", &codes), row.fCause) << row.fDefinition;
        EXPECT_EQ(codes, (std::vector<VError>{row.fCause, VE_FS_DEFINITION_FILE})) << row.fDefinition;
        EXPECT_EQ(RootOf(names, "rootless"), "(none)") << row.fDefinition;
    }
    // The forms that stay inside keep working.
    ASSERT_EQ(Load(names, "[{\"name\": \"inner\", \"parent\": \"first\", \"path\": \"sub/deeper/..\"},"
                          " {\"name\": \"self\", \"parent\": \"first\", \"path\": \".\"},"
                          " {\"name\": \"elsewhere\", \"parent\": \"first\", \"path\": \"" + fDir + "/out\"}]"),
              VE_OK);
    EXPECT_EQ(RootOf(names, "inner"), R("sub/"));
    EXPECT_EQ(RootOf(names, "self"), R(""));
    // An absolute path stands on its own even when a parent is named: the root is <temp>/out/,
    // outside the parent's. The limit applies to relative paths.
    EXPECT_EQ(RootOf(names, "elsewhere"), fDir + "/out/");

    // The array is never closed. The entry for "x" is complete, yet it must not be registered, so
    // the text has to parse as a whole before any entry is used.
    EXPECT_EQ(Load(names, "[{\"name\": \"x\", \"path\": \"/\"},", &codes), VE_JSON_MALFORMED);
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.back(), VE_FS_DEFINITION_FILE);
    // The importer may record more than one error, so the test asks that the cause be among the
    // codes and that the definition file's error be last, not for an exact list.
    EXPECT_NE(std::find(codes.begin(), codes.end(), VE_JSON_MALFORMED), codes.end());
    EXPECT_EQ(RootOf(names, "x"), "(none)");
    StErrorContextInstaller quiet(false, true);
    EXPECT_EQ(names.LoadFromDefinitionFile(nullptr), VE_UNKNOWN_ERROR);
}

TEST_P(VFileSystemNamespaceTest, ParsePathWithFileSystemStaysInside)
{
    VFileSystemNamespace names;
    // Registers the fixture's object itself, under its own name "fs", so the objects handed out
    // can be compared with fFileSystem by address.
    names.RegisterFileSystem(fFileSystem);
    EXPECT_EQ(names.RegisterFileSystem(VString("private"), FolderPath(R("")), eFSPrivate), VE_OK);
    // The first part of the text names the file system and needs a "/" after it, so "/fs" alone
    // fails. A final "/" asks for a folder. "/fs/new.txt" is accepted although nothing exists
    // there, unlike in ParsePosixPath, and a private file system is treated as unknown.
    const struct
    {
        const char* fText;
        bool fInside;
        int fObject; // 0 none, 1 file, 2 folder
    } cases[] = {
        {"/fs/", true, 2},
        {"/fs/sub/f.txt", true, 1},
        {"/fs/sub/", true, 2},
        {"/fs/new.txt", true, 1},
        {"/fs/inlink", true, 1},
        {"/fs", false, 0},
        {"", false, 0},
        {"fs/a.txt", false, 0},
        {"/fs/..", false, 0},
        {"/fs/sub/../..", false, 0},
        {"/fs/../out/secret.txt", false, 0},
        {"/fs//etc/passwd", false, 0},
        {"/fs/fileout", false, 0},
        {"/fs/dirout/secret.txt", false, 0},
        {"/fs/chain/", false, 0},
        {"/FS/a.txt", false, 0},
        {"/private/a.txt", false, 0},
        {"/nobody/a.txt", false, 0},
    };
    for (const auto& item : cases)
    {
        // Pointers that are neither null nor valid, and never followed: they show that the call
        // sets both on every path, including the refusals, where both must come back null.
        VFile* file = reinterpret_cast<VFile*>(1);
        VFolder* folder = reinterpret_cast<VFolder*>(1);
        EXPECT_EQ(names.ParsePathWithFileSystem(Text(item.fText), &file, &folder), item.fInside)
            << item.fText;
        EXPECT_EQ(file != nullptr, item.fObject == 1) << item.fText;
        EXPECT_EQ(folder != nullptr, item.fObject == 2) << item.fText;
        if (file != nullptr)
        {
            EXPECT_EQ(file->GetFileSystem(), fFileSystem);
            // The object is handed over with a reference that the caller must release.
            file->Release();
        }
        if (folder != nullptr)
        {
            EXPECT_EQ(folder->GetFileSystem(), fFileSystem);
            folder->Release();
        }
    }
    // Both output pointers may be null when a caller wants just the yes or no.
    EXPECT_TRUE(names.ParsePathWithFileSystem(VString("/fs/a.txt"), nullptr, nullptr));
}

} // namespace
} // namespace qurn
