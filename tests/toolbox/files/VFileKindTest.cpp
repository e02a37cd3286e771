// Tests of file kinds: the built-in table, conformance through parents,
// private kinds, files asking by extension, and the registry under threads.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "PathTestSupport_p.h"
#include "VFile.h"
#include "VFileKind.h"

namespace qurn {
namespace {

namespace fs = std::filesystem;

// Gives each test a newly initialised registry, so kinds and strings registered by one test do not
// reach the next.
class VFileKindTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // DeInit comes first so that Init starts afresh even when the manager was already set up.
        VFileKindManager::DeInit();
        VFileKindManager::Init();
    }
    void TearDown() override { VFileKindManager::DeInit(); }
    VFileKindManager* M() { return VFileKindManager::Get(); }
};

std::string ID(VFileKind* inKind)
{
    if (inKind == nullptr)
        return "<none>";
    // The identifier is copied out before Release, which may destroy the kind.
    const std::string id = U8(inKind->GetID());
    inKind->Release();
    return id;
}

TEST_F(VFileKindTest, ConformanceWalksTheParents)
{
    // A kind conforms to itself and to its ancestors, never the other way round: "public.item" is
    // not "public.data". An unknown parent gives false, not an error.
    const struct {
        const char* fKind;
        const char* fParent;
        bool fConforms;
    } rows[] = {
        {"public.json", "public.json", true},   {"public.json", "public.text", true},
        {"public.json", "public.data", true},   {"public.json", "public.item", true},
        {"public.json", "public.image", false}, {"public.svg-image", "public.xml", true},
        {"public.svg-image", "public.image", true}, {"public.mp3", "public.audiovisual-content", true},
        {"public.mpeg-4", "public.audio", false}, {"com.adobe.pdf", "public.data", true},
        {"public.zip-archive", "public.archive", true}, {"public.item", "public.data", false},
        {"public.json", "no.such.kind", false},
    };
    for (const auto& row : rows) {
        VFileKind* kind = M()->RetainFileKind(VString(row.fKind));
        ASSERT_NE(kind, nullptr) << row.fKind;
        EXPECT_EQ(kind->ConformsTo(VString(row.fParent)), row.fConforms) << row.fKind << " " << row.fParent;
        kind->Release();
    }
}

TEST_F(VFileKindTest, LookupsByIdentifierExtensionAndOsType)
{
    VFileKind* one = M()->RetainFileKind(VString("public.png"));
    VFileKind* two = M()->RetainFileKind(VString("public.png"));
    // Both lookups return the same object, yet each added a reference, so it is released twice.
    EXPECT_EQ(one, two); // cached
    VString text;
    EXPECT_TRUE(one->GetPreferredOsKind(text));
    EXPECT_EQ(U8(text), "PNGf");
    one->Release();
    two->Release();
    EXPECT_EQ(M()->RetainFileKind(VString("com.example.nothing")), nullptr);
    // Extensions match whatever their case, unlike the OS types below, where "TEXT" is found and
    // "text" is not.
    EXPECT_EQ(ID(M()->RetainFirstFileKindMatchingWithExtension(VString("JPG"))), "public.jpeg");
    EXPECT_EQ(ID(M()->RetainFirstFileKindMatchingWithExtension(VString("weird"))), "<none>");
    EXPECT_EQ(ID(M()->RetainFirstFileKindMatchingWithOsKind(VString("TEXT"))), "public.plain-text");
    EXPECT_EQ(ID(M()->RetainFirstFileKindMatchingWithOsKind(VString("PDF"))), "com.adobe.pdf"); // padded
    EXPECT_EQ(ID(M()->RetainFirstFileKindMatchingWithOsKind(VString("text"))), "<none>");       // exact
    VFileKind* bare = M()->RetainFileKind(VString("public.data"));
    // The text still holds "PNGf" from above, so the next check shows that a failed query empties
    // it.
    EXPECT_FALSE(bare->GetPreferredExtension(text));
    EXPECT_TRUE(text.IsEmpty());
    bare->Release();
    M()->GetLocalizedString(1, text);
    EXPECT_EQ(U8(text), "All readable documents");
    // Neither this nor the next call changes string 1: the first sets another number, and an empty
    // text is ignored.
    M()->RegisterLocalizedString(2, VString("x"));
    M()->RegisterLocalizedString(1, VString(""));
    M()->GetLocalizedString(1, text);
    EXPECT_EQ(U8(text), "All readable documents");
    M()->RegisterLocalizedString(1, VString("Everything"));
    M()->GetLocalizedString(1, text);
    EXPECT_EQ(U8(text), "Everything");
}

TEST_F(VFileKindTest, APrivateKindReplacesAPublicOne)
{
    // The wrapper only drops the reference here. The lookup puts the public kind in the cache, so
    // the registration below has to displace it.
    ID(M()->RetainFileKind(VString("public.json"))); // cached first
    M()->RegisterPrivateFileKind(VString("public.json"), VString("Our JSON"), {VString("jsn")},
                                 {VString("com.example.doc")});
    M()->RegisterPrivateFileKind(VString("com.example.doc"), VString("Ours"), {VString("exd")},
                                 {VString("public.json")}); // a circle ends
    VFileKind* kind = M()->RetainFileKind(VString("public.json"));
    ASSERT_NE(kind, nullptr);
    EXPECT_FALSE(kind->IsPublic());
    EXPECT_EQ(U8(kind->GetDescription()), "Our JSON");
    EXPECT_TRUE(kind->ConformsTo(VString("com.example.doc")));
    // The new parents replace the old ones, so "public.text" is no longer reached. This search
    // also runs through the circle json, doc, json and must stop.
    EXPECT_FALSE(kind->ConformsTo(VString("public.text")));
    kind->Release();
    EXPECT_EQ(ID(M()->RetainFirstFileKindMatchingWithExtension(VString("jsn"))), "public.json");
}

TEST_F(VFileKindTest, FilesConformByTheirExtension)
{
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "vkind-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string dir = fs::absolute(pattern).string();
    // Each temporary stream is destroyed at the end of the statement, which closes the file before
    // it is queried.
    for (const char* name : {"a.json", "b.unknown", "c"})
        std::ofstream(dir + "/" + name) << "{}";
    // An unknown or absent extension still conforms to the general kinds, but a missing file does
    // not conform to "public.text" even though its extension would.
    const struct {
        const char* fName;
        const char* fKind;
        bool fConforms;
    } rows[] = {
        {"a.json", "public.text", true},   {"a.json", "public.image", false}, {"b.unknown", "public.data", true},
        {"b.unknown", "public.text", false}, {"c", "public.item", true},       {"missing.json", "public.text", false},
    };
    for (const auto& row : rows) {
        const VFile file(Text(dir + "/" + row.fName), FPS_POSIX);
        EXPECT_EQ(file.ConformsTo(VString(row.fKind)), row.fConforms) << row.fName << " " << row.fKind;
    }
    // The loop uses EXPECT and not ASSERT, so a failed row does not skip this removal.
    fs::remove_all(dir);
}

// Lookups that add to the registry, from 8 threads at once.
TEST_F(VFileKindTest, ConcurrentLookupsKeepTheRegistryWhole)
{
    const char* ids[] = {"public.png", "public.jpeg", "public.mp3", "com.adobe.pdf", "public.json", "public.tar-archive"};
    // Threads only count failures here; the one assertion is made on the main thread after they
    // have ended.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                // The offset t makes threads ask for different kinds at about the same time:
                // thread 0 starts at index 0, thread 7 at 7 % 6 = 1.
                const char* id = ids[(i + t) % std::size(ids)];
                VFileKind* kind = M()->RetainFileKind(VString(id));
                if (kind == nullptr || U8(kind->GetID()) != id || !kind->ConformsTo(VString("public.data")))
                    ++wrong;
                if (kind != nullptr)
                    kind->Release();
                if (VFileKind* byExtension = M()->RetainFirstFileKindMatchingWithExtension(VString("gz")))
                    byExtension->Release();
                else
                    ++wrong;
            }
        });
    }
    // The threads use locals of this test by reference and the manager that TearDown removes, so
    // all must end before the test returns.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
} // namespace qurn
