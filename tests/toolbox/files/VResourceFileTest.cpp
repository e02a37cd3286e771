// Tests of resource files kept in SQLite: data in and out (the piecewise
// path of large data included), numbers, names, string lists and damaged
// ones, read-only files, stores that are not ours, the copy's answer, and a
// writer killed halfway.
#include <gtest/gtest.h>

#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "PathTestSupport_p.h"
#include "StErrorContextInstaller.h"
#include "TempFolderTest.h"
#include "VArrayScalar.h"
#include "VArrayString.h"
#include "VBlobWithPtr.h"
#include "VFileError.h"
#include "VFilePath.h"
#include "VMemSlotMgr.h"
#include "VMemory.h"
#include "VSQLiteResFile.h"

namespace qurn {
namespace {

namespace fs = std::filesystem;

// Tests a store of typed, numbered and optionally named resources kept in an SQLite file. The
// fixture swaps in a slot memory manager, since resource data can come back as handles of the
// global manager, and opens stores in the test's own folder. A typical test writes through one
// store, reads back by handle and by blob, then closes and reopens the file to see what was kept.
// Others check that refused calls leave files and data unchanged, that a copy goes on after a
// failure, and that a killed writer's changes are undone.
const VString kData("DATA");

// Since 31 is odd, i * 31 alone would repeat after 256 bytes; the i / 251 term shifts later
// stretches. With seed s, byte 0 is s and byte 256 is s + 1, so a piece stored at the wrong offset
// is likely to show. The seed tells one resource's data from another's.
std::vector<uint8_t> Pattern(size_t inSize, uint8_t inSeed)
{
    std::vector<uint8_t> bytes(inSize);
    for (size_t i = 0; i < inSize; ++i)
        bytes[i] = static_cast<uint8_t>(i * 31 + inSeed + i / 251);
    return bytes;
}

// A "STR#" list's data: the count (little-endian) then length-prefixed strings.
std::vector<uint8_t> StringList(uint16_t inCount, const std::vector<std::string>& inStrings)
{
    // The count is given apart from the strings so that the two can disagree, as the damaged lists
    // need. A count of 3 gives the bytes 3, 0. Lengths are a single byte, so a text must stay
    // within 255 bytes.
    std::vector<uint8_t> data{static_cast<uint8_t>(inCount & 0xff), static_cast<uint8_t>(inCount >> 8)};
    for (const std::string& text : inStrings) {
        data.push_back(static_cast<uint8_t>(text.size()));
        data.insert(data.end(), text.begin(), text.end());
    }
    return data;
}

// Fixture that lends the tests a memory manager and helpers which turn resource data into plain
// byte vectors.
class VResourceFileTest : public TempFolderTest {
protected:
    const char* Prefix() const override { return "vresource"; }
    void SetUp() override
    {
        // The manager is a global pointer, so the old one is kept here and put back in TearDown;
        // without that, later tests in the same process would run on this one.
        fPrevious = VMemory::sMemoryMgr;
        VMemory::sMemoryMgr = VMemSlotMgr::Get();
        TempFolderTest::SetUp();
    }
    void TearDown() override
    {
        // The hook belongs to the class and not to one store, so it would otherwise outlast the
        // test that set it.
        VSQLiteResFile::SetWriteStepHook(nullptr);
        VMemory::sMemoryMgr = fPrevious;
        TempFolderTest::TearDown();
    }

    VFilePath Path(const std::string& inName) const { return VFilePath(Text(P(inName)), FPS_POSIX); }

    // A store opened with the access (made when missing); null on failure.
    VSQLiteResFile* OpenStore(const std::string& inName, FileAccess inAccess = FA_READ_WRITE, bool inCreate = true,
                              VError* outStatus = nullptr)
    {
        // The caller owns the returned store and gives it up with Release, not delete. A store
        // that fails to open is released here, so a null result leaves nothing to free.
        auto* store = new VSQLiteResFile;
        const VError status = store->Open(Path(inName), inAccess, inCreate);
        if (outStatus != nullptr)
            *outStatus = status;
        if (status != VE_OK) {
            store->Release();
            return nullptr;
        }
        return store;
    }

    // Takes over the handle: it copies the bytes out and disposes of the handle, which must not be
    // used afterwards. A null handle and an empty one both give an empty vector.
    static std::vector<uint8_t> HandleBytes(OpaqueHandle* inHandle)
    {
        std::vector<uint8_t> bytes;
        if (inHandle == nullptr)
            return bytes;
        const size_t size = VMemory::sMemoryMgr->GetHandleSize(inHandle);
        // An empty handle has nothing to copy, so it is not locked, but it is still disposed of
        // below.
        if (size > 0) {
            const auto* data = static_cast<const uint8_t*>(VMemory::sMemoryMgr->LockHandle(inHandle));
            bytes.assign(data, data + size);
            VMemory::sMemoryMgr->UnlockHandle(inHandle);
        }
        VMemory::sMemoryMgr->DisposeHandle(inHandle);
        return bytes;
    }

    // Answers the single byte 0xEE when the resource is not found, so that a missing resource is
    // not mistaken for an empty one.
    static std::vector<uint8_t> BlobBytes(VSQLiteResFile& inStore, const VString& inType, int32_t inID)
    {
        VBlobWithPtr blob;
        if (!inStore.GetResource(inType, inID, blob))
            return {0xEE};
        std::vector<uint8_t> bytes(blob.GetSize());
        blob.GetData(bytes.data(), blob.GetSize(), 0);
        return bytes;
    }

    // The manager found by SetUp, not owned here.
    VMemoryMgr* fPrevious = nullptr;
};

TEST_F(VResourceFileTest, DataReadsBackWhateverItsSizeAndAfterReplacement)
{
    VSQLiteResFile* store = OpenStore("data.rsrc");
    ASSERT_NE(store, nullptr);
    EXPECT_FALSE(store->ResourceExists(kData, 1));
    // 4096 is the last size written whole; above it the data goes in pieces.
    const struct {
        int32_t fID;
        size_t fSize;
    } cases[] = {{1, 0}, {2, 17}, {3, 4096}, {4, 5000}, {5, (3u << 20) + 7}};
    // Sizes run from empty to 3145735 bytes, with 4096 and 5000 on either side of the limit for
    // whole writes. The number doubles as the seed, so the resources differ in content too.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fSize);
        const std::vector<uint8_t> bytes = Pattern(c.fSize, static_cast<uint8_t>(c.fID));
        ASSERT_EQ(store->WriteResource(kData, c.fID, bytes.data(), static_cast<uint32_t>(bytes.size())), VE_OK);
        EXPECT_TRUE(store->ResourceExists(kData, c.fID));
        // Set to a wrong value first, so that the empty resource's size of 0 has to be written by
        // the call.
        uint32_t size = 99;
        EXPECT_EQ(store->GetResourceSize(kData, c.fID, &size), VE_OK);
        EXPECT_EQ(size, c.fSize);
        EXPECT_EQ(HandleBytes(store->GetResource(kData, c.fID)), bytes);
        EXPECT_EQ(BlobBytes(*store, kData, c.fID), bytes);
    }
    // Large over small and small over large, and the name kept without a new one.
    const VString name("icon");
    const std::vector<uint8_t> small = Pattern(10, 9);
    const std::vector<uint8_t> large = Pattern(5000, 8);
    // Number 2 held 17 bytes and number 4 held 5000, so these writes cross the limit in both
    // directions. The last one goes back to small data for number 2 and passes no name, yet "icon"
    // must remain.
    ASSERT_EQ(store->WriteResource(kData, 2, large.data(), 5000, &name), VE_OK);
    ASSERT_EQ(store->WriteResource(kData, 4, small.data(), 10), VE_OK);
    ASSERT_EQ(store->WriteResource(kData, 2, small.data(), 10), VE_OK);
    EXPECT_EQ(BlobBytes(*store, kData, 2), small);
    EXPECT_EQ(BlobBytes(*store, kData, 4), small);
    VString got;
    EXPECT_EQ(store->GetResourceName(kData, 2, got), VE_OK);
    EXPECT_EQ(U8(got), "icon");
    int32_t id = 0;
    EXPECT_EQ(store->GetResourceID(kData, name, &id), VE_OK);
    EXPECT_EQ(id, 2);
    EXPECT_EQ(HandleBytes(store->GetResource(kData, name)), small);

    // Survives closing.
    ASSERT_EQ(store->Close(), VE_OK);
    // Closing twice is an error and not a silent success.
    EXPECT_EQ(store->Close(), VE_RESOURCE_FILE_NOT_OPENED);
    // The same object can be opened again after Close, here without the right to write.
    ASSERT_EQ(store->Open(Path("data.rsrc"), FA_READ, false), VE_OK);
    EXPECT_EQ(BlobBytes(*store, kData, 5), Pattern((3u << 20) + 7, 5));
    store->Release();
}

TEST_F(VResourceFileTest, NumbersNamesAndLists)
{
    VSQLiteResFile* store = OpenStore("list.rsrc");
    ASSERT_NE(store, nullptr);
    const std::vector<uint8_t> bytes = Pattern(20, 1);
    int32_t first = 0;
    int32_t second = 0;
    // AddResource picks the number itself and reports it through the last argument; the test
    // relies on the two being different, not on their values.
    ASSERT_EQ(store->AddResource(kData, bytes.data(), 20, nullptr, &first), VE_OK);
    ASSERT_EQ(store->AddResource(kData, bytes.data(), 20, nullptr, &second), VE_OK);
    EXPECT_NE(first, second);
    EXPECT_TRUE(store->ResourceExists(kData, first));
    EXPECT_TRUE(store->ResourceExists(kData, second));

    const VString one("one");
    const VString type2("PICT");
    // Negative numbers are valid, and two resources of one type may share a name.
    ASSERT_EQ(store->WriteResource(type2, -5, bytes.data(), 3, &one), VE_OK);
    ASSERT_EQ(store->WriteResource(type2, 7, bytes.data(), 3, &one), VE_OK);
    ASSERT_EQ(store->WriteResource(type2, 9, bytes.data(), 3), VE_OK);
    ASSERT_EQ(store->SetResourceName(type2, 9, VString("nine")), VE_OK);

    VArrayString types;
    ASSERT_EQ(store->GetResourceListTypes(types), VE_OK);
    ASSERT_EQ(types.GetCount(), 2);
    VString text;
    // Positions in these arrays count from 1, so this is the second and last type.
    types.GetString(text, 2);
    EXPECT_EQ(U8(text), "PICT");
    VArrayLong ids;
    ASSERT_EQ(store->GetResourceListIDs(type2, ids), VE_OK);
    ASSERT_EQ(ids.GetCount(), 3);
    // The numbers come in ascending order, -5, 7, 9, although a type's first number here is below
    // zero.
    EXPECT_EQ(ids.GetLong(1), -5);
    EXPECT_EQ(ids.GetLong(3), 9);
    VArrayString names;
    ASSERT_EQ(store->GetResourceListNames(type2, names), VE_OK);
    ASSERT_EQ(names.GetCount(), 2); // "one" once
    names.GetString(text, 2);
    EXPECT_EQ(U8(text), "nine");

    VResourceIterator* iterator = store->NewIterator(type2);
    ASSERT_NE(iterator, nullptr);
    EXPECT_EQ(HandleBytes(iterator->Next()).size(), 3u); // a new iterator's Next is the first
    EXPECT_EQ(iterator->GetCurrentResourceID(), -5);
    EXPECT_NE(HandleBytes(iterator->Last()).size(), 0u);
    EXPECT_EQ(iterator->GetCurrentResourceID(), 9);
    // Moving on from the last resource gives null.
    EXPECT_EQ(iterator->Next(), nullptr);
    // With three resources position 4 is refused; position 2 is the resource numbered 7, the
    // second one named "one".
    EXPECT_FALSE(iterator->SetPos(4));
    EXPECT_TRUE(iterator->SetPos(2));
    iterator->GetCurrentResourceName(text);
    EXPECT_EQ(U8(text), "one");
    // The iterator belongs to the caller, who deletes it; it goes before the resources change and
    // before its store is released.
    delete iterator;

    // Deleting by name removes number 9, so deleting that number next finds nothing.
    EXPECT_EQ(store->DeleteResource(type2, VString("nine")), VE_OK);
    EXPECT_EQ(store->DeleteResource(type2, 9), VE_RESOURCE_NOT_FOUND);
    EXPECT_EQ(store->DeleteResource(type2, -5), VE_OK);
    EXPECT_FALSE(store->ResourceExists(type2, -5));
    EXPECT_TRUE(store->ResourceExists(type2, one)); // the one numbered 7
    store->Release();
}

TEST_F(VResourceFileTest, StringListsAndDamagedOnes)
{
    VSQLiteResFile* store = OpenStore("strings.rsrc");
    ASSERT_NE(store, nullptr);
    const VString list("STR#");
    const VString listName("colours");
    // Encoded as 12 bytes: 3, 0 for the count, then 3 "red", 0 for the empty string and 4 "blue".
    const std::vector<uint8_t> good = StringList(3, {"red", "", "blue"});
    ASSERT_EQ(store->WriteResource(list, 128, good.data(), static_cast<uint32_t>(good.size()), &listName), VE_OK);
    // A "STR " resource holds one string without a count: the length 5, then its five letters.
    const std::vector<uint8_t> single{5, 'h', 'e', 'l', 'l', 'o'};
    ASSERT_EQ(store->WriteResource(VString("STR "), 1, single.data(), 6), VE_OK);
    ASSERT_EQ(store->Close(), VE_OK);

    // Read-only files keep the last list: read it both ways.
    for (const FileAccess access : {FA_READ_WRITE, FA_READ}) {
        SCOPED_TRACE(access);
        ASSERT_EQ(store->Open(Path("strings.rsrc"), access, false), VE_OK);
        VString text;
        // Strings count from 1, so 0 is out of range, as is 4 in a list of three.
        EXPECT_FALSE(store->GetString(text, 128, 0));
        EXPECT_TRUE(store->GetString(text, 128, 3));
        EXPECT_EQ(U8(text), "blue");
        EXPECT_FALSE(store->GetString(text, 128, 4));
        EXPECT_FALSE(store->GetString(text, 129, 1));
        VArrayString strings;
        EXPECT_TRUE(store->GetStringList(listName, strings));
        ASSERT_EQ(strings.GetCount(), 3);
        strings.GetString(text, 1);
        EXPECT_EQ(U8(text), "red");
        // The empty string keeps its place in the list, which leaves "blue" as number 3.
        strings.GetString(text, 2);
        EXPECT_EQ(U8(text), "");
        EXPECT_FALSE(store->GetStringList(VString("none"), strings));
        // Without a position the call reads a "STR " resource, not an entry of a "STR#" list.
        EXPECT_TRUE(store->GetString(text, 1));
        EXPECT_EQ(U8(text), "hello");
        ASSERT_EQ(store->Close(), VE_OK);
    }

    // Counts and lengths that run past the data: nothing is read.
    ASSERT_EQ(store->Open(Path("strings.rsrc"), FA_READ_WRITE, false), VE_OK);
    const struct {
        const char* fWhat;
        std::vector<uint8_t> fData;
    } damaged[] = {
        {"count beyond the strings", StringList(4, {"red", "", "blue"})},
        {"count of 65535", StringList(0xffff, {"a"})},
        {"length beyond the data", {2, 0, 1, 'a', 200, 'b'}},
        {"half a count", {1}},
        {"no count", {}},
    };
    // Even string 1 is refused where it is itself whole: in the third case "a" can be read, but
    // the next length says 200 with one byte left. A list is thus accepted or refused as a whole,
    // and the array stays empty.
    for (const auto& d : damaged) {
        SCOPED_TRACE(d.fWhat);
        ASSERT_EQ(store->WriteResource(list, 300, d.fData.data(), static_cast<uint32_t>(d.fData.size())), VE_OK);
        VString text;
        EXPECT_FALSE(store->GetString(text, 300, 1));
        VArrayString strings;
        EXPECT_FALSE(store->GetStringList(300, strings));
        EXPECT_EQ(strings.GetCount(), 0);
    }
    // The length says 9 where two bytes follow.
    const std::vector<uint8_t> shortString{9, 'a', 'b'};
    ASSERT_EQ(store->WriteResource(VString("STR "), 2, shortString.data(), 3), VE_OK);
    VString text;
    EXPECT_FALSE(store->GetString(text, 2));
    store->Release();
}

TEST_F(VResourceFileTest, OpeningAndRefusals)
{
    VSQLiteResFile* store = OpenStore("made.rsrc");
    ASSERT_NE(store, nullptr);
    const std::vector<uint8_t> bytes = Pattern(8, 3);
    ASSERT_EQ(store->WriteResource(kData, 1, bytes.data(), 8, nullptr), VE_OK);
    // A store that is already open refuses a second Open, even for the same file.
    EXPECT_EQ(store->Open(Path("made.rsrc"), FA_READ, false), VE_RESOURCE_FILE_ALREADY_OPENED);
    // Numbers and types.
    EXPECT_EQ(store->WriteResource(kData, 32768, bytes.data(), 8), VE_INVALID_PARAMETER);
    EXPECT_EQ(store->WriteResource(VString("TOOLONG"), 1, bytes.data(), 8), VE_INVALID_PARAMETER);
    EXPECT_EQ(store->WriteResource(VString(""), 1, bytes.data(), 8), VE_INVALID_PARAMETER);
    // The 7 must become 0: a failing size query clears its result.
    uint32_t size = 7;
    // One below -32768, the lowest 16-bit number, as 32768 above is one past the highest. Reading
    // and writing answer with different errors for this.
    EXPECT_EQ(store->GetResourceSize(kData, -32769, &size), VE_RESOURCE_ID_OUT_OF_RANGE);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(store->GetResourceSize(VString("TOOLONG"), 1, &size), VE_INVALID_PARAMETER);
    EXPECT_TRUE(store->ResourceExists(VString("DATA"), 1));
    store->Release();

    // Every write to a file opened read-only answers 5, and changes nothing.
    StErrorContextInstaller errors(false);
    VSQLiteResFile* reader = OpenStore("made.rsrc", FA_READ, false);
    ASSERT_NE(reader, nullptr);
    EXPECT_TRUE(reader->IsReadOnly());
    // Starts at 5 to show that a refused AddResource sets the number to 0.
    int32_t id = 5;
    EXPECT_EQ(reader->WriteResource(kData, 2, bytes.data(), 8), VE_ACCESS_DENIED);
    // Replacing a resource that exists is refused just like adding a new one; the comparison with
    // the old bytes below confirms it.
    EXPECT_EQ(reader->WriteResource(kData, 1, bytes.data(), 4), VE_ACCESS_DENIED);
    EXPECT_EQ(reader->AddResource(kData, bytes.data(), 8, nullptr, &id), VE_ACCESS_DENIED);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(reader->DeleteResource(kData, 1), VE_ACCESS_DENIED);
    EXPECT_EQ(reader->SetResourceName(kData, 1, VString("x")), VE_ACCESS_DENIED);
    EXPECT_EQ(BlobBytes(*reader, kData, 1), bytes);
    EXPECT_FALSE(reader->ResourceExists(kData, 2));
    ASSERT_EQ(reader->Close(), VE_OK);
    // Once closed, the store reports that it is not open, which takes precedence over the
    // read-only refusal.
    EXPECT_EQ(reader->WriteResource(kData, 2, bytes.data(), 8), VE_RESOURCE_FILE_NOT_OPENED);
    EXPECT_EQ(reader->GetResourceSize(kData, 1, &size), VE_RESOURCE_FILE_NOT_OPENED);
    reader->Release();

    // Files that are not stores are refused and left as they were; a
    // missing one is not made without being asked.
    const std::string text = "not a database at all, just some text";
    std::ofstream(P("text.rsrc")) << text;
    // A valid SQLite database with someone else's table, so being readable by SQLite is not enough
    // to be accepted as a store.
    sqlite3* foreign = nullptr;
    ASSERT_EQ(sqlite3_open(P("foreign.db").c_str(), &foreign), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(foreign, "CREATE TABLE t(x)", nullptr, nullptr, nullptr), SQLITE_OK);
    // Closed before its size is taken, so that the size is final and no connection stands in the
    // way of the store.
    sqlite3_close(foreign);
    const auto foreignSize = fs::file_size(P("foreign.db"));
    const struct {
        const char* fName;
        FileAccess fAccess;
        bool fCreate;
        VError fStatus;
    } cases[] = {
        {"text.rsrc", FA_READ_WRITE, true, VE_INVALID_PARAMETER},
        {"text.rsrc", FA_READ, false, VE_INVALID_PARAMETER},
        {"foreign.db", FA_READ_WRITE, true, VE_INVALID_PARAMETER},
        {"missing.rsrc", FA_READ_WRITE, false, VE_FILE_NOT_FOUND},
        {"missing.rsrc", FA_READ, false, VE_FILE_NOT_FOUND},
    };
    // The create flag is set for two of the existing files as well: it must not turn a file with
    // other content into a store.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fName);
        VError status = VE_OK;
        EXPECT_EQ(OpenStore(c.fName, c.fAccess, c.fCreate, &status), nullptr);
        EXPECT_EQ(status, c.fStatus);
    }
    EXPECT_EQ(fs::file_size(P("text.rsrc")), text.size());
    EXPECT_EQ(fs::file_size(P("foreign.db")), foreignSize);
    EXPECT_FALSE(fs::exists(P("missing.rsrc")));
    // An empty file becomes a store when asked.
    std::ofstream(P("empty.rsrc")).close();
    // The file exists with zero bytes, which unlike foreign text is accepted as a store yet to be
    // set up.
    VSQLiteResFile* made = OpenStore("empty.rsrc", FA_SHARED, true);
    ASSERT_NE(made, nullptr);
    made->Release();
}

// A destination that refuses one type.
class RefusingStore : public VSQLiteResFile {
public:
    // Refuses before the base class is reached, so nothing of that type is stored. It takes effect
    // in a copy because the copy writes through this virtual method.
    VError WriteResource(const VString& inType, int32_t inID, const void* inData, uint32_t inSize,
                         const VString* inName) override
    {
        if (inType.GetOsType() == 'BAD ')
            return VE_DISK_FULL;
        return VSQLiteResFile::WriteResource(inType, inID, inData, inSize, inName);
    }
};

// One type fails and the other is accepted, which shows that the copy carries on after an error
// and still reports it at the end.
TEST_F(VResourceFileTest, CopyResourcesIntoAnswersTheFirstFailure)
{
    VSQLiteResFile* source = OpenStore("source.rsrc");
    ASSERT_NE(source, nullptr);
    const std::vector<uint8_t> bytes = Pattern(6000, 4);
    const VString name("named");
    // Types are copied from the last listed to the first: "BAD " fails
    // first, then "GOOD" succeeds.
    ASSERT_EQ(source->WriteResource(VString("GOOD"), 1, bytes.data(), 6000, &name), VE_OK);
    // Null data with size 0 is a valid empty resource; the copy must carry it over, not skip it.
    ASSERT_EQ(source->WriteResource(VString("GOOD"), 2, nullptr, 0), VE_OK);
    ASSERT_EQ(source->WriteResource(VString("BAD "), 1, bytes.data(), 10), VE_OK);

    // Made by hand, since OpenStore would create a plain store that refuses nothing.
    auto* destination = new RefusingStore;
    ASSERT_EQ(destination->Open(Path("copy.rsrc"), FA_READ_WRITE, true), VE_OK);
    EXPECT_EQ(source->CopyResourcesInto(*destination), VE_DISK_FULL);
    // The other type was still copied, names and empty data included.
    EXPECT_EQ(BlobBytes(*destination, VString("GOOD"), 1), bytes);
    EXPECT_TRUE(destination->ResourceExists(VString("GOOD"), 2));
    EXPECT_TRUE(destination->ResourceExists(VString("GOOD"), name));
    EXPECT_FALSE(destination->ResourceExists(VString("BAD "), 1));
    destination->Release();
    source->Release();
}

// Replaces a resource in a child process that is killed during the write, then checks from the
// parent that the old data is still there in full.
TEST_F(VResourceFileTest, AWriterKilledHalfwayLeavesTheOldStore)
{
    VSQLiteResFile* store = OpenStore("killed.rsrc");
    ASSERT_NE(store, nullptr);
    const std::vector<uint8_t> before = Pattern(6000, 1);
    ASSERT_EQ(store->WriteResource(kData, 1, before.data(), 6000), VE_OK);
    // Closed before the fork, because an SQLite connection must not be carried into a child
    // process.
    ASSERT_EQ(store->Close(), VE_OK);

    // The child replaces the resource with data larger than SQLite's page
    // cache, and dies after most of it has been written.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Called with the bytes written so far; at 6291456 of the 8388608 the child kills itself.
        // SIGKILL cannot be caught, so no destructor or rollback runs and the file is left in
        // mid-change.
        VSQLiteResFile::SetWriteStepHook([](uint32_t inWritten) {
            if (inWritten >= (6u << 20))
                ::kill(::getpid(), SIGKILL);
        });
        const std::vector<uint8_t> after = Pattern(8u << 20, 2);
        // If the kill does not come, the child leaves through _exit, so that it does not go on
        // running the parent's tests.
        auto* writer = new VSQLiteResFile;
        if (writer->Open(Path("killed.rsrc"), FA_READ_WRITE, false) == VE_OK)
            writer->WriteResource(kData, 1, after.data(), static_cast<uint32_t>(after.size()));
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child that ended normally would mean that the hook did not fire, and the rest of the test
    // would prove nothing.
    ASSERT_TRUE(WIFSIGNALED(status));
    // SQLite's rollback journal is still beside the file, which shows that the transaction was
    // open when the child died.
    EXPECT_TRUE(fs::exists(P("killed.rsrc-journal")));

    // Read-only, after the journal is rolled back.
    ASSERT_EQ(store->Open(Path("killed.rsrc"), FA_READ, false), VE_OK);
    EXPECT_EQ(BlobBytes(*store, kData, 1), before);
    // Still one resource: the interrupted replacement left no second entry behind.
    VArrayLong ids;
    ASSERT_EQ(store->GetResourceListIDs(kData, ids), VE_OK);
    EXPECT_EQ(ids.GetCount(), 1);
    store->Release();
}

} // namespace
} // namespace qurn
