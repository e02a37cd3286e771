// Tests of files on Linux: open files and locks, file errors, whole-content
// writes that never lose the old file, copies, moves and links. Everything
// happens in a folder of the build tree made for each test.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "PathTestSupport_p.h"
#include "StErrorContextInstaller.h"
#include "StPackedDictionaryKey.h"
#include "TempFolderTest.h"
#include "VErrorContext.h"
#include "VFile.h"
#include "VFileDesc.h"
#include "VFileError.h"
#include "VFolder.h"
#include "VJSONValue.h"
#include "VJSONWriter.h"
#include "VStream.h"
#include "VTime.h"
#include "VValueBag.h"

namespace qurn {
namespace {

namespace fs = std::filesystem;

// Fixture that gives each test short names inside its own temporary folder and turns them into the
// paths under test. Tests prepare and check the disk with plain system calls, the standard library
// and the Read and Write helpers, so the code under test is not used to judge itself there.
class VFileTest : public TempFolderTest {
protected:
    const char* Prefix() const override { return "vfile"; }

    VFilePath Path(const std::string& inName) const { return VFilePath(Text(P(inName)), FPS_POSIX); }
    // The trailing slash is what makes the path name a folder: "sub" becomes the test folder's
    // "sub/", and an empty name gives the test folder itself.
    VFilePath Folder(const std::string& inName = "") const
    {
        return VFilePath(Text(inName.empty() ? fDir + "/" : P(inName) + "/"), FPS_POSIX);
    }

    // Looks at the direct entries of the test folder, not into subfolders, for a file ending in
    // ".temp". Tests call it after writes and copies to show that no half-made replacement was
    // left behind, on success or failure.
    bool HasTemp() const
    {
        for (const auto& entry : fs::directory_iterator(fDir)) {
            if (entry.path().extension() == ".temp")
                return true;
        }
        return false;
    }
};

// The one error of a context, with its codes and parameters.
struct Recorded {
    // The record pointer is borrowed from the error context, so a Recorded is used while the
    // context that gave it is still in scope. Param needs fRecord set; Only leaves it null when
    // the context holds no error.
    VError fError = 0;
    int32_t fNative = 0;
    VError fAction = 0;
    const VErrorBase* fRecord = nullptr;
    std::string Param(const char* inName) const
    {
        const VValueSingle* value = fRecord->GetBag()->GetAttribute(StPackedDictionaryKey(inName));
        // A marker text keeps an absent parameter apart from one recorded as an empty string, such
        // as the "destination" of a copy to an empty path.
        if (value == nullptr)
            return "<none>";
        VString text;
        value->GetString(text);
        return U8(text);
    }
};

// Expects exactly one error in the context, then copies the last one out. Because it returns a
// value it must use EXPECT rather than ASSERT, so a wrong count marks the test failed but does not
// end it. Call it before provoking a second error in the same context.
Recorded Only(const StErrorContextInstaller& inContext)
{
    Recorded result;
    VErrorContext* context = inContext.GetContext();
    EXPECT_EQ(context->GetErrorCount(), 1u);
    if (const VErrorBase* error = context->GetLast()) {
        result.fError = error->GetError();
        result.fNative = error->GetNativeError();
        result.fAction = error->GetActionError();
        result.fRecord = error;
    }
    return result;
}

// ---------------------------------------------------------------------------
// File errors and status mapping

TEST_F(VFileTest, NativeCodesMapToFileCodesElseTheAction)
{
    // Several native codes share one file code: EACCES, EPERM, EROFS and EAGAIN all give 5. The
    // last two rows, EEXIST and -1, have no code of their own, so what comes back is the action
    // passed to Report, which is 607 here.
    const struct {
        int32_t fNative;
        int32_t fCode;
    } rows[] = {
        {-43, 600}, {-120, 650}, {-39, 200}, {ENOSPC, 658}, {EDQUOT, 658}, {EACCES, 5},  {EPERM, 5},
        {EROFS, 5}, {EAGAIN, 5}, {ENOMEM, 100},  {ENAMETOOLONG, 614}, {EEXIST, 607}, {-1, 607},
    };
    for (const auto& row : rows) {
        // A fresh context for each row, since Only expects a single error.
        StErrorContextInstaller context(true, true);
        const VError code = VFileError::Report(Path("x"), MakeNativeStatus(row.fNative), VE_FILE_CANNOT_CREATE);
        EXPECT_EQ(code, MakeToolboxError(row.fCode)) << row.fNative;
        const Recorded error = Only(context);
        // The native code and the action are kept in the record even where the returned code is a
        // mapped one, so a caller can still tell what was attempted.
        EXPECT_EQ(error.fNative, row.fNative);
        EXPECT_EQ(error.fAction, VE_FILE_CANNOT_CREATE);
        EXPECT_EQ(error.Param("name"), "x");
    }
    // A code with a component is handed back and records nothing.
    StErrorContextInstaller context(true, true);
    EXPECT_EQ(VFileError::Report(Path("x"), VE_MEMORY_FULL, VE_FILE_CANNOT_CREATE), VE_MEMORY_FULL);
    EXPECT_TRUE(context.GetContext()->IsEmpty());
}

TEST_F(VFileTest, OperationsOnMissingFilesRecordTheirActionAndParameters)
{
    VFile missing(Path("gone.txt"));
    {
        StErrorContextInstaller context(true, true);
        // A non-null junk pointer, never dereferenced: it shows that a failed Rename sets its
        // output to null and does not leave the caller's old value there.
        VFile* renamed = reinterpret_cast<VFile*>(1);
        EXPECT_EQ(missing.Rename(Text("new.txt"), &renamed), VE_FILE_NOT_FOUND);
        EXPECT_EQ(renamed, nullptr);
        const Recorded error = Only(context);
        EXPECT_EQ(error.fNative, -43);
        // The returned code says what was wrong (the file is missing), while the recorded action
        // says what was being done (a rename). The two differ whenever the native code has a
        // mapping.
        EXPECT_EQ(error.fAction, VE_FILE_CANNOT_RENAME);
        EXPECT_EQ(error.Param("newname"), "new.txt");
        EXPECT_EQ(error.Param("name"), "gone.txt");
        // The "path" parameter is compared with what GetPath itself answers, not with the POSIX
        // text the path was built from.
        VString colon;
        missing.GetPath().GetPath(colon);
        EXPECT_EQ(error.Param("path"), U8(colon));
    }
    {
        StErrorContextInstaller context(true, true);
        VTime modification;
        // Preset to a real date, so that equality with a default VTime afterwards proves the
        // failed call reset it.
        modification.FromUTCTime(2020, 1, 2, 3, 4, 5, 0);
        EXPECT_EQ(missing.GetTimeAttributes(&modification), VE_FILE_NOT_FOUND);
        EXPECT_EQ(modification.GetStamp(), VTime().GetStamp());
        EXPECT_EQ(Only(context).fAction, VE_FILE_CANNOT_GET_ATTRIBUTES);
    }
    {
        StErrorContextInstaller context(true, true);
        // Deleting what is not there counts as success and records nothing, so callers need no
        // check first. An empty path is different: it names nothing, and is an error with native
        // code 0.
        EXPECT_EQ(missing.Delete(), VE_OK);
        EXPECT_TRUE(context.GetContext()->IsEmpty());
        EXPECT_EQ(VFile(VFilePath()).Delete(), VE_FILE_CANNOT_DELETE);
        EXPECT_EQ(Only(context).fNative, 0);
    }
    {
        StErrorContextInstaller context(true, true);
        VFile file(Path("in-missing-folder/a"));
        // When the parent is missing, Create answers with the folder's code (native -120, mapped
        // to 650) and not with the one for a missing file (native -43, mapped to 600).
        EXPECT_EQ(file.Create(), VE_FOLDER_NOT_FOUND);
        EXPECT_EQ(Only(context).fNative, -120);
    }
    {
        StErrorContextInstaller context(true, true);
        // The failure is caused by the empty destination and found before any native error, hence
        // native code 0. The options are recorded as decimal text, and the destination as an empty
        // string rather than being left out.
        EXPECT_EQ(missing.CopyTo(VFilePath(), nullptr, 4), VE_FILE_CANNOT_COPY);
        const Recorded error = Only(context);
        EXPECT_EQ(error.fNative, 0);
        EXPECT_EQ(error.Param("options"), "4");
        EXPECT_EQ(error.Param("destination"), "");
    }
    {
        StErrorContextInstaller context(true, true);
        // The first file has to exist, so that the missing partner is what makes Exchange fail.
        // The record then names both sides, "source" for the object called and "dest" for its
        // argument.
        Write("one", "1");
        EXPECT_EQ(VFile(Path("one")).Exchange(missing), VE_FILE_NOT_FOUND);
        const Recorded error = Only(context);
        EXPECT_EQ(error.fAction, VE_FILE_CANNOT_EXCHANGE);
        EXPECT_EQ(error.Param("dest"), U8(missing.GetPath().GetPath()));
        EXPECT_EQ(error.Param("source"), U8(Path("one").GetPath()));
    }
    StErrorContextInstaller context(true, true);
    EXPECT_EQ(missing.RevealInFinder(), VE_FILE_CANNOT_REVEAL);
}

// ---------------------------------------------------------------------------
// Create and open

TEST_F(VFileTest, CreateIsExclusiveAndOverwriteEmptiesInPlace)
{
    // Mode 0640 is set explicitly so that a file made anew with default rights could be told from
    // the old one.
    Write("a", "content");
    ::chmod(P("a").c_str(), 0640);
    struct stat before{};
    ::stat(P("a").c_str(), &before);
    VFile file(Path("a"));
    {
        StErrorContextInstaller context(true, true);
        EXPECT_EQ(file.Create(0), VE_FILE_CANNOT_CREATE);
        EXPECT_EQ(Only(context).fNative, EEXIST);
    }
    // Overwriting must empty the existing file and not put a new one in its place. The same inode
    // number with size 0 proves it; other links to the file and its mode therefore survive.
    EXPECT_EQ(file.Create(FO_OVERWRITE), VE_OK);
    struct stat after{};
    ::stat(P("a").c_str(), &after);
    EXPECT_EQ(after.st_size, 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_FALSE(HasTemp());
}

TEST_F(VFileTest, OpenChecksAccessAndOptions)
{
    VFile file(Path("f"));
    VFileDesc* desc = reinterpret_cast<VFileDesc*>(1);
    // One context serves the whole test and gathers several errors, so the checks below look at
    // GetLast and do not use Only.
    StErrorContextInstaller context(true, true);
    // An access value of 5 is turned down with native code -1, and the junk pointer preset above
    // must come back null.
    EXPECT_EQ(file.Open(FileAccess(5), &desc, 2), VE_FILE_CANNOT_OPEN);
    EXPECT_EQ(desc, nullptr);
    EXPECT_EQ(context.GetContext()->GetLast()->GetNativeError(), -1);
    EXPECT_EQ(file.Open(FA_READ, &desc, 0), VE_FILE_NOT_FOUND);
    // The resource fork is refused even though creating is allowed, and the refusal must come
    // before anything is made: the Exists check below would find a file created too early.
    EXPECT_EQ(file.Open(FA_READ, &desc, FO_RESOURCE_FORK | FO_CREATE_IF_MISSING), VE_FILE_CANNOT_OPEN);
    EXPECT_EQ(context.GetContext()->GetLast()->GetNativeError(), EOPNOTSUPP);
    EXPECT_FALSE(file.Exists());
    ASSERT_EQ(file.Open(FA_READ_WRITE, &desc, FO_CREATE_IF_MISSING), VE_OK);
    delete desc;
    EXPECT_TRUE(file.Exists());
    fs::create_directory(P("dir"));
    // A folder opened as a file is answered like a missing file, not with a code of its own.
    EXPECT_EQ(VFile(Path("dir")).Open(FA_READ, &desc, 0), VE_FILE_NOT_FOUND);
}

TEST_F(VFileTest, OpenNeverCreatesThroughAPlantedLink)
{
    // A dangling link where the file should be: creating must not follow it.
    ::symlink(P("elsewhere").c_str(), P("f").c_str());
    VFile file(Path("f"));
    VFileDesc* desc = nullptr;
    StErrorContextInstaller context(true, true);
    // Here it only matters that the call fails and makes nothing. The next test pins the exact
    // answer for a dangling link, code 600 with native code -43.
    EXPECT_NE(file.Open(FA_READ_WRITE, &desc, FO_CREATE_IF_MISSING), VE_OK);
    EXPECT_EQ(desc, nullptr);
    EXPECT_FALSE(fs::exists(P("elsewhere")));
    // Create has to refuse as well: the link itself already occupies the name, although its target
    // does not exist.
    EXPECT_NE(file.Create(0), VE_OK);
    EXPECT_FALSE(fs::exists(P("elsewhere")));
}

// Regression test for issue 110 (item 9): a whole-content write on a link to
// a missing file, or on a loop of links, replaced the link with a regular
// file and answered success. Every writer of content now refuses it as Open
// with FO_CREATE_IF_MISSING does (600 for a missing file, 602 with ELOOP for a
// loop): nothing is made, and the link stays as it was.
TEST_F(VFileTest, NoWriterOfContentMakesAFileThroughALinkToAMissingFileOrALoop)
{
    ::symlink("missing", P("dangling").c_str());
    ::symlink(P("nowhere/x").c_str(), P("intonowhere").c_str());
    ::symlink("loopb", P("loopa").c_str());
    ::symlink("loopa", P("loopb").c_str());
    ::symlink("self", P("self").c_str());
    // The lambdas below capture this value by reference, so it must be declared before the table
    // and outlive it.
    VJSONValue value(1.0);
    // Each entry wraps one way of writing into a common call that returns its status, so the same
    // expectations can be run on every one of them. Open is included as the model the other
    // writers must agree with.
    const struct {
        const char* fName;
        std::function<VError(VFile&)> fWrite;
    } writers[] = {
        {"SetContent", [](VFile& inFile) { return inFile.SetContent("bytes", 5); }},
        {"SetContentAsString",
         [](VFile& inFile) { return inFile.SetContentAsString(Text("text"), VTC_UTF_8, eCRM_NATIVE); }},
        {"VJSONValue::SaveToFile", [&](VFile& inFile) { return value.SaveToFile(&inFile); }},
        {"VJSONWriter::StringifyValueToFile",
         [&](VFile& inFile) { return VJSONWriter::StringifyValueToFile(&inFile, value, kJSONQuoted); }},
        {"Open with FO_CREATE_IF_MISSING", [](VFile& inFile) {
             // Starts as null so that the delete is harmless when Open fails, which is the
             // expected case here.
             VFileDesc* desc = nullptr;
             const VError status = inFile.Open(FA_READ_WRITE, &desc, FO_CREATE_IF_MISSING);
             delete desc;
             return status;
         }},
    };
    // fText is the link text that must still be there afterwards. Null stands for the absolute
    // path of "nowhere/x", which depends on the test folder and is built at the comparison.
    const struct {
        const char* fLink;
        const char* fText;
        VError fError;
        int32_t fNative;
    } links[] = {
        {"dangling", "missing", VE_FILE_NOT_FOUND, -43},
        {"intonowhere", nullptr, VE_FILE_NOT_FOUND, -43},
        {"loopa", "loopb", VE_FILE_CANNOT_OPEN, ELOOP},
        {"self", "self", VE_FILE_CANNOT_OPEN, ELOOP},
    };
    // Five writers times four links give twenty cases. Each has its own context, because Only
    // counts the errors, and the trace names the pair that failed.
    for (const auto& writer : writers) {
        for (const auto& link : links) {
            SCOPED_TRACE(std::string(writer.fName) + " on " + link.fLink);
            VFile file(Path(link.fLink));
            StErrorContextInstaller context(true, true);
            EXPECT_EQ(writer.fWrite(file), link.fError);
            const Recorded error = Only(context);
            EXPECT_EQ(error.fNative, link.fNative);
            EXPECT_EQ(error.Param("name"), link.fLink);
            EXPECT_TRUE(fs::is_symlink(P(link.fLink)));
            // Being a link is not enough: the text is compared too, so a link that was removed and
            // made again with another target would be noticed.
            EXPECT_EQ(fs::read_symlink(P(link.fLink)).string(), link.fText != nullptr ? link.fText : P("nowhere/x"));
        }
    }
    // Checked once after all the cases, since a target made by any one of them would still be
    // there.
    EXPECT_FALSE(fs::exists(P("missing")));
    EXPECT_FALSE(fs::exists(P("nowhere")));
    EXPECT_FALSE(HasTemp());
    // Once the file the link names is there, every writer writes it.
    Write("missing", "old");
    EXPECT_EQ(VFile(Path("dangling")).SetContent("new", 3), VE_OK);
    EXPECT_TRUE(fs::is_symlink(P("dangling")));
    EXPECT_EQ(Read("missing"), "new");
}

TEST_F(VFileTest, DescriptorTransfersAndTheirFailures)
{
    VFile file(Path("d"));
    VFileDesc* desc = nullptr;
    ASSERT_EQ(file.Open(FA_READ_WRITE, &desc, FO_CREATE_IF_MISSING | FO_OVERWRITE), VE_OK);
    // Both calls pass 0 as their last argument, yet the second lands behind the first: 3 + 5 bytes
    // give size and position 8. PutDataAtPos goes on from the current position, while PutData and
    // GetData take an explicit offset.
    EXPECT_EQ(desc->PutDataAtPos("abc", 3, 0), VE_OK);
    EXPECT_EQ(desc->PutDataAtPos("defgh", 5, 0), VE_OK);
    EXPECT_EQ(desc->GetSize(), 8);
    EXPECT_EQ(desc->GetPos(), 8);
    // A write of no bytes needs no buffer and does not extend the file to its offset: at offset
    // 100 the size stays 8.
    EXPECT_EQ(desc->PutData(nullptr, 0, 100), VE_OK);
    EXPECT_EQ(desc->GetSize(), 8);
    char buffer[16] = {};
    int64_t count = -1;
    EXPECT_EQ(desc->GetData(buffer, 8, 0, &count), VE_OK);
    EXPECT_EQ(std::string(buffer, 8), "abcdefgh");
    // With true the position counts from the start of the file. The read below then takes "cde"
    // from position 2; the 99 it passes does not move it.
    EXPECT_EQ(desc->SetPos(2, true), VE_OK);
    EXPECT_EQ(desc->GetDataAtPos(buffer, 3, 99, &count), VE_OK);
    EXPECT_EQ(std::string(buffer, 3), "cde");
    {
        StErrorContextInstaller context(true, true);
        // Four bytes are asked for at offset 6 of an 8-byte file, so 8 - 6 = 2 arrive. A short
        // read is an error, native -39 mapped to 200, but count still tells how many bytes were
        // read.
        EXPECT_EQ(desc->GetData(buffer, 4, 6, &count), MakeToolboxError(200));
        EXPECT_EQ(count, 2);
        const Recorded error = Only(context);
        EXPECT_EQ(error.fAction, VE_FILEDESC_CANNOT_READ);
        EXPECT_EQ(error.fNative, -39);
        EXPECT_EQ(error.Param("size"), "8");
        EXPECT_EQ(error.Param("offset"), "6");
        EXPECT_EQ(error.Param("count"), "4");
    }
    {
        StErrorContextInstaller context(true, true);
        // Starting past the end gives the same code as running into it, and the recorded size is
        // still the file's real 8.
        EXPECT_EQ(desc->GetData(buffer, 1, 20, &count), MakeToolboxError(200));
        EXPECT_EQ(Only(context).Param("size"), "8");
    }
    {
        StErrorContextInstaller context(true, true);
        ASSERT_EQ(desc->SetPos(3, true), VE_OK);
        // With false the offset is relative: 3 - 10 = -7. The record holds the resulting position,
        // not the -10 that was passed.
        EXPECT_EQ(desc->SetPos(-10, false), VE_FILEDESC_CANNOT_SET_POS);
        const Recorded error = Only(context);
        EXPECT_EQ(error.Param("offset"), "-7");
        EXPECT_EQ(error.fNative, EINVAL);
    }
    // Cuts "abcdefgh" to "abc", which the final read from disk confirms once the descriptor is
    // gone.
    EXPECT_EQ(desc->SetSize(3), VE_OK);
    EXPECT_EQ(desc->Flush(), VE_OK);
    // Retain answers the count after adding one, so subtracting one gives the count while the
    // descriptor is open. An open descriptor holds one reference to its file: if the count is 2
    // here, it is 1 after the delete, and the next Retain answers 2 again, equal to before.
    const int32_t before = file.Retain() - 1;
    file.Release();
    delete desc;
    EXPECT_EQ(file.Retain(), before);
    file.Release();
    EXPECT_EQ(Read("d"), "abc");
}

// Each operation of a descriptor whose file is gone records its own action code.
TEST_F(VFileTest, DescriptorFailuresNameTheirOperation)
{
    VFile file(Path("f"));
    // The handle -1 makes each system call on it fail with EBADF. That code has no mapping to a
    // file code, so the returned code equals the recorded action and tells the operations apart.
    VFileDesc desc(&file, -1, FA_READ_WRITE);
    char byte = 0;
    const struct {
        const char* fName;
        std::function<VError()> fCall;
        VError fAction;
    } rows[] = {
        {"size", [&] { int64_t size = 1; return desc.GetSize(size); }, VE_FILEDESC_CANNOT_GET_SIZE},
        {"set size", [&] { return desc.SetSize(3); }, VE_FILEDESC_CANNOT_SET_SIZE},
        {"read", [&] { return desc.GetData(&byte, 1, 0); }, VE_FILEDESC_CANNOT_READ},
        {"write", [&] { return desc.PutDataAtPos(&byte, 1); }, VE_FILEDESC_CANNOT_WRITE},
        {"flush", [&] { return desc.Flush(); }, VE_FILEDESC_CANNOT_FLUSH},
    };
    for (const auto& row : rows) {
        StErrorContextInstaller context(true, true);
        EXPECT_EQ(row.fCall(), row.fAction) << row.fName;
        const Recorded error = Only(context);
        EXPECT_EQ(error.fNative, EBADF) << row.fName;
        EXPECT_EQ(error.fAction, row.fAction) << row.fName;
        EXPECT_EQ(error.Param("name"), "f");
    }
    StErrorContextInstaller context(true, true);
    // This form of GetSize returns the size itself and has no room for a status, so a failure is
    // seen as 0 and the reason is found in the error context alone.
    EXPECT_EQ(desc.GetSize(), 0);
    EXPECT_EQ(Only(context).fAction, VE_FILEDESC_CANNOT_GET_SIZE);
}

TEST_F(VFileTest, PositionsPastFourGiB)
{
    VFile file(Path("sparse"));
    VFileDesc* desc = nullptr;
    ASSERT_EQ(file.Open(FA_READ_WRITE, &desc, FO_CREATE_IF_MISSING), VE_OK);
    // 5 GiB less 4 bytes is 5368709116. An offset cut to 32 bits would land at 1 GiB less 4
    // instead, so the read and the sizes below would show any narrowing.
    const int64_t far = (int64_t(5) << 30) - 4;
    // Growing the file by its size writes no data; where the file system supports holes, the 5 GiB
    // take almost no space on disk.
    ASSERT_EQ(desc->SetSize(int64_t(5) << 30), VE_OK);
    EXPECT_EQ(desc->PutData("tail", 4, far), VE_OK);
    char buffer[4] = {};
    EXPECT_EQ(desc->GetData(buffer, 4, far), VE_OK);
    EXPECT_EQ(std::string(buffer, 4), "tail");
    EXPECT_EQ(desc->GetPos(), int64_t(5) << 30);
    EXPECT_EQ(desc->GetSize(), int64_t(5) << 30);
    delete desc;
    int64_t size = 0;
    EXPECT_EQ(file.GetSize(&size), VE_OK);
    EXPECT_EQ(size, int64_t(5) << 30);
    // Whole content stops below 4 GiB.
    StErrorContextInstaller context(true, true);
    VMemoryBuffer<1024, 2, 1048576> content;
    // The refusal must leave the buffer empty, not partly filled.
    EXPECT_EQ(file.GetContent(content), VE_MEMORY_FULL);
    EXPECT_EQ(content.GetDataSize(), 0u);
    // Exactly 4 GiB, 4294967296 bytes, is one more than the largest 32-bit length, so the limit is
    // tested at its edge and not just far above it.
    ASSERT_EQ(::truncate(P("sparse").c_str(), int64_t(1) << 32), 0);
    EXPECT_EQ(file.GetContent(content), VE_MEMORY_FULL);
}

// Locks are per open file: a second open in this process, or in another, conflicts.
TEST_F(VFileTest, OpenFileLocksAcrossProcesses)
{
    Write("locked", "x");
    VFile file(Path("locked"));
    // FA_READ_WRITE and FA_MAX_READ_WRITE hold the file against FA_SHARED, and shared openings get
    // along with each other. A plain FA_READ succeeds even while another descriptor has the file
    // for writing.
    const struct {
        FileAccess fHeld;
        FileAccess fAsked;
        bool fConflict;
    } rows[] = {
        {FA_READ_WRITE, FA_READ_WRITE, true}, {FA_READ_WRITE, FA_SHARED, true},
        {FA_SHARED, FA_SHARED, false},        {FA_SHARED, FA_READ_WRITE, true},
        {FA_READ_WRITE, FA_READ, false},      {FA_MAX_READ_WRITE, FA_SHARED, true},
    };
    for (const auto& row : rows) {
        VFileDesc* held = nullptr;
        ASSERT_EQ(file.Open(row.fHeld, &held), VE_OK);
        {
            StErrorContextInstaller context(true, true);
            VFileDesc* second = nullptr;
            // The second open in the same process is the telling case: the classic POSIX record
            // locks belong to a process and would not conflict with its own.
            const VError result = file.Open(row.fAsked, &second);
            EXPECT_EQ(result, row.fConflict ? VE_ACCESS_DENIED : VE_OK) << row.fHeld << "/" << row.fAsked;
            if (row.fConflict) {
                EXPECT_EQ(context.GetContext()->GetLast()->GetNativeError(), EAGAIN);
            }
            delete second;
        }
        // The child inherits a copy of the held descriptor but opens the file anew, so it meets
        // the lock like any other process. It reports through its exit code, as a failed EXPECT in
        // the child would not reach the parent, and leaves by _exit so that no fixture cleanup
        // runs twice.
        const pid_t child = ::fork();
        if (child == 0) {
            StErrorContextInstaller context(true, true);
            VFileDesc* other = nullptr;
            const VError result = file.Open(row.fAsked, &other);
            ::_exit(result == (row.fConflict ? VE_ACCESS_DENIED : VE_OK) ? 0 : 1);
        }
        // The start value -1 does not read as a normal exit, so the check below also fails when
        // waitpid stores nothing.
        int status = -1;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << row.fHeld << "/" << row.fAsked;
        // Comes after the wait on purpose. The child holds a copy of this descriptor, and a lock
        // tied to the open file lasts until the last copy is closed; otherwise the next row could
        // meet it.
        delete held;
    }
    // Access 3 on a file it may not write opens it for reading.
    ::chmod(P("locked").c_str(), 0444);
    // Root may write a file whatever its mode, so this part runs just where the mode binds the
    // user.
    if (::access(P("locked").c_str(), W_OK) != 0) {
        VFileDesc* desc = nullptr;
        ASSERT_EQ(file.Open(FA_MAX_READ_WRITE, &desc), VE_OK);
        // GetMode reports the access really obtained, which lets a caller find out that the file
        // is not writable.
        EXPECT_EQ(desc->GetMode(), FA_READ);
        delete desc;
    }
}

// ---------------------------------------------------------------------------
// Whole content

TEST_F(VFileTest, ContentRoundTripsAndKeepsModeAndLinks)
{
    VFile file(Path("c"));
    EXPECT_EQ(file.SetContent("hello", 5), VE_OK);
    EXPECT_EQ(Read("c"), "hello");
    ::chmod(P("c").c_str(), 0604);
    // Mode 0604 is not one a default creation would normally give, so finding it after this second
    // write shows it was kept. The mask 07777 drops the file type bits from st_mode.
    EXPECT_EQ(file.SetContent("bye", 3), VE_OK);
    struct stat info{};
    ::stat(P("c").c_str(), &info);
    EXPECT_EQ(info.st_mode & 07777, 0604u);
    VMemoryBuffer<1024, 2, 1048576> buffer;
    EXPECT_EQ(file.GetContent(buffer), VE_OK);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.GetDataPtr()), buffer.GetDataSize()), "bye");
    Write("empty", "");
    VMemoryBuffer<1024, 2, 1048576> empty;
    // An empty file is a success with no data, not an error.
    EXPECT_EQ(VFile(Path("empty")).GetContent(empty), VE_OK);
    EXPECT_EQ(empty.GetDataSize(), 0u);

    // Through a link the target is rewritten and the link stays.
    ::symlink("c", P("link").c_str());
    EXPECT_EQ(VFile(Path("link")).SetContent("via", 3), VE_OK);
    EXPECT_TRUE(fs::is_symlink(P("link")));
    EXPECT_EQ(Read("c"), "via");
    EXPECT_FALSE(HasTemp());
}

// A whole read takes a plain file in one open by its path; everything else
// must still answer as Open does, and a FIFO must not block it.
TEST_F(VFileTest, WholeReadsOfWhatIsNotAPlainFile)
{
    Write("plain", "bytes");
    ::symlink("plain", P("link").c_str());
    ::symlink(P("nowhere/x").c_str(), P("dangling").c_str());
    fs::create_directory(P("folder"));
    // No process writes to this FIFO. A blocking open for reading would wait for a writer without
    // end, and the test would hang there rather than fail.
    ASSERT_EQ(::mkfifo(P("fifo").c_str(), 0600), 0);
    // A link is followed to its target. A folder, and a file in a missing folder, both answer as a
    // missing file; reading makes no difference between them, unlike Create, which has its own
    // code for a missing folder.
    const struct {
        const char* fName;
        VError fStatus;
        const char* fContent;
    } rows[] = {
        {"link", VE_OK, "bytes"},
        {"fifo", VE_OK, ""},
        {"dangling", VE_FILE_NOT_FOUND, ""},
        {"folder", VE_FILE_NOT_FOUND, ""},
        {"missing", VE_FILE_NOT_FOUND, ""},
        {"nofolder/plain", VE_FILE_NOT_FOUND, ""},
    };
    for (const auto& row : rows) {
        StErrorContextInstaller context(true, true);
        VMemoryBuffer<1024, 2, 1048576> buffer;
        EXPECT_EQ(VFile(Path(row.fName)).GetContent(buffer), row.fStatus) << row.fName;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.GetDataPtr()), buffer.GetDataSize()), row.fContent)
            << row.fName;
    }
    ::chmod(P("plain").c_str(), 0);
    // With mode 0 root can still read, so the refusal is expected only where access confirms it.
    // EACCES is then mapped to 5.
    if (::access(P("plain").c_str(), R_OK) != 0) {
        StErrorContextInstaller context(true, true);
        VMemoryBuffer<1024, 2, 1048576> buffer;
        EXPECT_EQ(VFile(Path("plain")).GetContent(buffer), MakeToolboxError(5));
        EXPECT_EQ(Only(context).fNative, EACCES);
    }
}

TEST_F(VFileTest, ContentAsStringWithMarks)
{
    VFile file(Path("t"));
    // UTF-8 and UTF-16 texts begin with a byte order mark, ASCII has none. The first literal is
    // split because the "a" after \xBF would be read as another hex digit. The UTF-16 bytes need
    // an explicit length, as they contain zeros: 2 for the mark and 3 times 2 for the characters
    // make 8.
    const struct {
        CharSet fCharSet;
        std::string fBytes;
    } rows[] = {
        {VTC_UTF_8, "\xEF\xBB\xBF" "a\nb"},
        {VTC_US_ASCII, "a\nb"},
        {VTC_UTF_16_BIGENDIAN, std::string("\xFE\xFF\0a\0\n\0b", 8)},
    };
    for (const auto& row : rows) {
        // The text has a carriage return, and eCRM_LF turns it into a line feed on its way to the
        // file.
        EXPECT_EQ(file.SetContentAsString(Text("a\rb"), row.fCharSet, eCRM_LF), VE_OK);
        EXPECT_EQ(Read("t"), row.fBytes) << row.fCharSet;
        VString back;
        // The character set passed here is ASCII for each row, so the marked files are read
        // properly only because their mark takes precedence. The line feed becomes a carriage
        // return again.
        EXPECT_EQ(file.GetContentAsString(back, VTC_US_ASCII, eCRM_CR), VE_OK);
        EXPECT_EQ(U8(back), "a\rb");
    }
    Write("u", "\xEF\xBB\xBF\xC3\xA9");
    VString text;
    EXPECT_EQ(VFile(Path("u")).GetContentAsString(text, VTC_US_ASCII, eCRM_NATIVE), VE_OK);
    // The mark decides the set and is not part of the text: just the one accented letter comes
    // back.
    EXPECT_EQ(U8(text), "\xC3\xA9");
    // No converter: 208; a character the set cannot hold: 210. The file stays as it was.
    StErrorContextInstaller context(true, true);
    EXPECT_EQ(file.SetContentAsString(Text("x"), CharSet(-12345), eCRM_NATIVE), MakeToolboxError(208));
    EXPECT_EQ(Read("t"), rows[2].fBytes);
    // ASCII can hold neither of the two special characters. ISO 8859-1 can hold the accented
    // letter but not the euro sign, and that one character is enough to refuse the whole text.
    for (const CharSet charSet : {VTC_US_ASCII, VTC_ISO_8859_1})
        EXPECT_EQ(file.SetContentAsString(Text("caf\xC3\xA9 \xE2\x82\xAC"), charSet, eCRM_NATIVE),
                  VE_STREAM_TEXT_CONVERSION_FAILURE)
            << charSet;
    EXPECT_EQ(Read("t"), rows[2].fBytes);
    // Without the euro sign the same text fits, and the accented letter becomes the single byte
    // E9.
    EXPECT_EQ(file.SetContentAsString(Text("caf\xC3\xA9"), VTC_ISO_8859_1, eCRM_NATIVE), VE_OK);
    EXPECT_EQ(Read("t"), "caf\xE9");
    // The text still held the letter read before; a failed read must empty it so that old content
    // is not taken for the file's.
    EXPECT_EQ(VFile(Path("none")).GetContentAsString(text, VTC_UTF_8, eCRM_NATIVE), VE_FILE_NOT_FOUND);
    EXPECT_EQ(text.GetLength(), 0);
}

// One rule for every Unicode set: the file gets a text only when it reads back
// the same. UTF-16, the 32-bit units and UTF-7 write a lone surrogate as it
// is, wherever it stands; UTF-8 and UTF-32, which have no form for one,
// answer 210 and leave the file as it was; a pair goes through every set.
TEST_F(VFileTest, ContentAsStringKeepsALoneSurrogateOrRefusesItAlikeWhereverItStands)
{
    // The second member tells whether the set can carry any 16-bit unit by itself, and so whether
    // a lone surrogate is expected to be kept or refused.
    const std::pair<CharSet, bool> sets[] = {
        {VTC_UTF_16_BIGENDIAN, true}, {VTC_UTF_16, true},   {VTC_UTF_32_BIGENDIAN, false}, {VTC_UTF_32, false},
        {VTC_UTF_32_RAW_SWAPPED, true}, {VTC_WCHAR_T, true}, {VTC_UTF_8, false},            {VTC_UTF_7, true},
    };
    // The order matters: the loop takes the texts from index 4 on as the ones with proper pairs.
    // The pair D83D DE00 stands for the one character U+1F600.
    const std::vector<std::vector<UniChar>> texts = {
        {'a', 'b', 0xD800},         // a lone high surrogate at the end
        {'a', 0xDBFF, 'b'},         // in the middle
        {'a', 0xDC00, 'b'},         // a lone low one
        {'a', 'b', 0xDFFF},         // a lone low one at the end
        {'a', 0xD83D, 0xDE00, 'b'}, // a pair
        {'a', 0xD83D, 0xDE00},      // a pair at the end
    };
    VFile file(Path("t"));
    for (const auto& [charSet, holdsAnyUnit] : sets) {
        for (size_t i = 0; i < texts.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "set " << charSet << ", text " << i);
            // Written again for each case, so that a refused text can be shown to have left "old"
            // in place.
            Write("t", "old");
            VString text;
            // Built from raw units, since a lone surrogate has no valid UTF-8 form from which the
            // string could be made.
            text.AppendUniChars(texts[i].data(), static_cast<int32_t>(texts[i].size()));
            const bool pair = i >= 4;
            StErrorContextInstaller context(true, true);
            if (holdsAnyUnit || pair) {
                ASSERT_EQ(file.SetContentAsString(text, charSet, eCRM_NATIVE), VE_OK);
                VString back;
                ASSERT_EQ(file.GetContentAsString(back, charSet, eCRM_NATIVE), VE_OK);
                EXPECT_TRUE(back.EqualToStringRaw(text));
            } else {
                EXPECT_EQ(file.SetContentAsString(text, charSet, eCRM_NATIVE), VE_STREAM_TEXT_CONVERSION_FAILURE);
                EXPECT_EQ(Read("t"), "old");
                EXPECT_EQ(context.GetContext()->GetLastError(), VE_STREAM_TEXT_CONVERSION_FAILURE);
            }
            EXPECT_FALSE(HasTemp());
        }
    }
}

// Under a file-size limit, writes fail part way: the old file must stay whole.
TEST_F(VFileTest, FailedWritesLeaveTheOldFileWhole)
{
    const std::string old(4096, 'o');
    Write("keep", old);
    Write("big", std::string(8192, 'b'));
    // The limit is set in a child because it applies to a whole process and, once the hard limit
    // is lowered, an ordinary user cannot raise it again. The test process itself stays free to
    // write.
    const pid_t child = ::fork();
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // With SIGXFSZ ignored, a write past the limit returns an error instead of killing the
        // process. New files may grow to 1024 bytes, so 2048 bytes of text and the 8192-byte copy
        // both break off part way.
        struct rlimit limit{1024, 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        StErrorContextInstaller context(true, true);
        VFile keep(Path("keep"));
        const std::string fresh(2048, 'n');
        // Each comparison adds 1 when a write failed, as it should. All three have to fail, so the
        // parent expects exit code 3.
        int failures = 0;
        failures += keep.SetContent(fresh.data(), fresh.size()) != VE_OK;
        failures += keep.SetContentAsString(Text(fresh), VTC_UTF_8, eCRM_NATIVE) != VE_OK;
        failures += VFile(Path("big")).CopyTo(keep, FO_OVERWRITE) != VE_OK;
        ::_exit(failures);
    }
    int status = -1;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(Read("keep"), old);
    EXPECT_FALSE(HasTemp());
}

// Whole content replaces only what the caller may write, and keeps the
// file's owner, group, mode and links. A child drops to "nobody" where the
// tests run as root; otherwise the caller's own read-only file stands for a
// file it may not write.
TEST_F(VFileTest, ContentGoesOnlyWhereTheCallerMayWriteAndKeepsTheFile)
{
    // With a second link to the file, the new content must be visible under both names. A
    // replacement would have split them, leaving "old" under the second name and a link count of
    // 1.
    Write("linked", "old");
    ASSERT_EQ(::link(P("linked").c_str(), P("second").c_str()), 0);
    ASSERT_EQ(VFile(Path("linked")).SetContent("new", 3), VE_OK);
    EXPECT_EQ(Read("second"), "new");
    struct stat info{};
    ASSERT_EQ(::stat(P("linked").c_str(), &info), 0);
    EXPECT_EQ(info.st_nlink, 2u);
    EXPECT_FALSE(HasTemp());

    // Root passes the permission checks, so the test would prove nothing without changing the user
    // in the child.
    const bool root = ::geteuid() == 0;
    const struct passwd* nobody = root ? ::getpwnam("nobody") : nullptr;
    if (root && nobody == nullptr)
        GTEST_SKIP() << "no user \"nobody\" to write as";
    // A folder everyone may write, reachable by the child.
    char pattern[] = "/tmp/vfile-rights-XXXXXX";
    // mkdtemp fills in the name in place and therefore needs a writable array. The usual test
    // folder is not used because another user may be unable to reach it through its parent
    // folders.
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    ::chmod(dir.c_str(), 0777);
    // The stream is a temporary and closes at the end of its statement, before the mode is set.
    // The chmod is needed because the umask may remove bits from a new file's mode.
    auto make = [&dir](const char* inName, const char* inBytes, mode_t inMode) {
        std::ofstream(dir + "/" + inName) << inBytes;
        ::chmod((dir + "/" + inName).c_str(), inMode);
    };
    // For root's child, 0644 leaves writing to the owner alone. Without root the child has the
    // same owner, so 0444 takes the right away from everyone.
    make("theirs", "theirs", root ? 0644 : 0444);
    make("shared", "shared", 0666);
    const uid_t childUser = root ? nobody->pw_uid : ::geteuid();
    const pid_t child = ::fork();
    if (child == 0) {
        // The user is changed last: once setuid has given up root, the process may no longer
        // change its groups. Exit code 100 means the setting could not be made, and lies outside
        // the failure codes below, which go up to 7.
        if (root && (::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0))
            ::_exit(100);
        if (::access(dir.c_str(), W_OK | X_OK) != 0)
            ::_exit(100);
        StErrorContextInstaller context(true, true);
        // One bit for each failure, so that combinations stay readable: 6, for example, means that
        // the text write replaced the protected file and the shared file was refused.
        int failures = 0;
        VFile theirs(VFilePath(Text(dir + "/theirs"), FPS_POSIX));
        failures |= theirs.SetContent("mine", 4) == VE_OK ? 1 : 0;
        failures |= theirs.SetContentAsString(VString("mine"), VTC_UTF_8, eCRM_NATIVE) == VE_OK ? 2 : 0;
        failures |= VFile(VFilePath(Text(dir + "/shared"), FPS_POSIX)).SetContent("mine", 4) != VE_OK ? 4 : 0;
        ::_exit(failures);
    }
    int status = -1;
    ::waitpid(child, &status, 0);
    auto read = [&dir](const char* inName) {
        std::ifstream in(dir + "/" + inName, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    struct stat theirs{};
    struct stat shared{};
    ::stat((dir + "/theirs").c_str(), &theirs);
    ::stat((dir + "/shared").c_str(), &shared);
    // Results are gathered and the folder removed before the first assertion, because a failed
    // ASSERT or a skip returns at once and would leave the folder behind in /tmp.
    const std::string theirsContent = read("theirs");
    const std::string sharedContent = read("shared");
    // With an error code as argument, remove_all reports trouble there instead of throwing, and a
    // failed cleanup does not decide the test.
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 100)
        GTEST_SKIP() << "the child cannot write the folder";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: replaced a file it may not write, 2: the same as text, 4: refused";
    EXPECT_EQ(theirsContent, "theirs");
    // A file put in place of the old one would normally belong to the child's user, so the owner
    // tells rewriting from replacing. Without root both users are the same and this proves nothing
    // extra.
    EXPECT_EQ(theirs.st_uid, ::geteuid());
    EXPECT_EQ(sharedContent, "mine");
    EXPECT_EQ(shared.st_mode & 07777, 0666u);
    EXPECT_EQ(shared.st_uid, ::geteuid()) << "written as user " << childUser << ", still the owner's";
}

// A program that runs cannot be opened for writing (ETXTBSY), but a new file
// may take its place: whole content replaces it as it replaces any file. One
// that must be written in place (more than one link to it) still answers the
// error, and stays as it was.
TEST_F(VFileTest, ContentReplacesARunningProgram)
{
    // The test runs a copy of its own, which it may write and replace.
    std::error_code error;
    fs::copy_file("/bin/sleep", P("program"), error);
    if (error)
        GTEST_SKIP() << "no program to copy: " << error.message();
    ::chmod(P("program").c_str(), 0755);
    // A running child is stopped when its guard goes, also when an assertion
    // ends the test early: left running, it would hold the test's output open.
    struct RunningChild {
        explicit RunningChild(pid_t inPid) : fPid(inPid) {}
        // Copies are forbidden because two guards would each kill and wait for the same process
        // id, which the system may have given to another process by then.
        RunningChild(const RunningChild&) = delete;
        RunningChild& operator=(const RunningChild&) = delete;
        ~RunningChild() { Stop(); }
        void Stop()
        {
            // The test for a positive id is essential: kill with -1 signals every process the
            // caller may reach. Stop sets fPid to -1 after its work, so calling it by hand and
            // again from the destructor is harmless.
            if (fPid > 0) {
                ::kill(fPid, SIGKILL);
                ::waitpid(fPid, nullptr, 0);
            }
            fPid = -1;
        }
        pid_t fPid;
    };
    // The child's end of the pipe closes as its program starts (close on
    // exec): the read returns nothing once it runs, or the errno of a failed exec.
    auto start = [this](const char* inName) -> pid_t {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return -1;
        // The path and the arguments are made before the fork, so the child has nothing left to
        // build before execv.
        const std::string path = P(inName);
        char name[] = "sleep";
        char seconds[] = "600";
        char* const arguments[] = {name, seconds, nullptr};
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(ends[0]);
            ::execv(path.c_str(), arguments);
            // Saved at once, since the calls that follow may change errno.
            const int failure = errno;
            (void)!::write(ends[1], &failure, sizeof failure);
            ::_exit(127);
        }
        ::close(ends[1]);
        int failure = 0;
        // The parent has closed its own writing end just before; while it was open, this read
        // would wait forever even after the child's end had closed.
        const ssize_t got = ::read(ends[0], &failure, sizeof failure);
        ::close(ends[0]);
        // Anything but an end of file means the program did not start, and the child is waited for
        // so that no zombie remains. After a failed fork the read also finds the end at once, and
        // the -1 from fork is returned.
        if (got != 0 && child > 0) {
            ::waitpid(child, nullptr, 0);
            return -1;
        }
        return child;
    };
    RunningChild running{start("program")};
    if (running.fPid <= 0)
        GTEST_SKIP() << "programs do not run from the test folder";
    // First confirms that the system really refuses to open the running program for writing;
    // otherwise the successful write below would show nothing special.
    EXPECT_EQ(::open(P("program").c_str(), O_WRONLY | O_CLOEXEC), -1);
    EXPECT_EQ(errno, ETXTBSY);
    VFile program(Path("program"));
    EXPECT_EQ(program.SetContent("#!/bin/sh\n", 10), VE_OK);
    EXPECT_EQ(Read("program"), "#!/bin/sh\n");
    EXPECT_EQ(program.SetContentAsString(VString("#!/bin/sh\n"), VTC_US_ASCII, eCRM_NATIVE), VE_OK);
    struct stat info{};
    ASSERT_EQ(::stat(P("program").c_str(), &info), 0);
    // The replacement is a new file, so the mode had to be carried over, including the execute
    // bits.
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    EXPECT_FALSE(HasTemp());
    // The process was still running the old file during both writes; it is no longer needed from
    // here on.
    running.Stop();

    // The new file takes the extended attributes of the old one (its kind is one).
    if (program.MAC_SetKind('APPL') == VE_OK) {
        // Reached only where the kind could be set, so a file system without extended attributes
        // does not fail the test.
        ASSERT_EQ(program.SetContent("again", 5), VE_OK);
        uint32_t kind = 0;
        EXPECT_EQ(program.MAC_GetKind(&kind), VE_OK);
        EXPECT_EQ(kind, uint32_t('APPL'));
    }

    fs::copy_file("/bin/sleep", P("linked"), error);
    ::chmod(P("linked").c_str(), 0755);
    // The second link rules out a replacement, which would leave the other name with the old
    // content. The write must go in place, and there the running program stands in the way.
    ASSERT_EQ(::link(P("linked").c_str(), P("second").c_str()), 0);
    RunningChild linkedRunning{start("linked")};
    // An assertion rather than a skip: the first program has already shown that programs run from
    // this folder.
    ASSERT_GT(linkedRunning.fPid, 0);
    const std::string before = Read("linked");
    {
        StErrorContextInstaller context(true, true);
        EXPECT_NE(VFile(Path("linked")).SetContent("x", 1), VE_OK);
        EXPECT_EQ(Only(context).fNative, ETXTBSY);
    }
    // Compared inside EXPECT_TRUE so that a failure does not print the whole binary. The second
    // name leads to the same file, so it shows damage to the first as well.
    EXPECT_TRUE(Read("second") == before);
    EXPECT_FALSE(HasTemp());
}

// ---------------------------------------------------------------------------
// Copies, moves, renames, exchanges

TEST_F(VFileTest, CopiesNameTheirTargetAndNeverReplaceUnasked)
{
    Write("src.txt", "source");
    ::chmod(P("src.txt").c_str(), 0640);
    fs::create_directory(P("sub"));
    VFile source(Path("src.txt"));
    VFile* copy = nullptr;
    // When the target is a folder, the copy keeps the source's name inside it. Any other path, as
    // with "named.txt" below, is the name of the copy itself.
    ASSERT_EQ(source.CopyTo(Folder("sub"), &copy), VE_OK);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(U8(copy->GetPath().GetPath()), U8(Path("sub/src.txt").GetPath()));
    // The VFile handed back comes with a reference that belongs to the caller, who has to release
    // it.
    copy->Release();
    EXPECT_EQ(Read("sub/src.txt"), "source");
    struct stat a{}, b{};
    ::stat(P("src.txt").c_str(), &a);
    ::stat(P("sub/src.txt").c_str(), &b);
    // A copy carries over the mode and the modification time, which is compared here in whole
    // seconds.
    EXPECT_EQ(b.st_mode, a.st_mode);
    EXPECT_EQ(b.st_mtim.tv_sec, a.st_mtim.tv_sec);

    ASSERT_EQ(source.CopyTo(Path("named.txt"), &copy), VE_OK);
    copy->Release();
    EXPECT_EQ(Read("named.txt"), "source");

    Write("dest", "dest");
    {
        StErrorContextInstaller context(true, true);
        EXPECT_EQ(source.CopyTo(Path("dest"), nullptr, 0), VE_FILE_CANNOT_COPY);
        EXPECT_EQ(Only(context).fNative, EEXIST);
        EXPECT_EQ(Read("dest"), "dest");
    }
    EXPECT_EQ(source.CopyTo(Path("dest"), nullptr, FO_OVERWRITE), VE_OK);
    EXPECT_EQ(Read("dest"), "source");
    {
        // Onto itself, or onto a hard link of itself: refused, nothing removed.
        StErrorContextInstaller context(true, true);
        EXPECT_EQ(source.CopyTo(source, FO_OVERWRITE), VE_FILE_CANNOT_COPY);
        ::link(P("src.txt").c_str(), P("hard").c_str());
        // The two paths differ though they lead to one file, so comparing names would not be
        // enough to detect this. It is refused with EINVAL even with FO_OVERWRITE.
        EXPECT_EQ(source.CopyTo(Path("hard"), nullptr, FO_OVERWRITE), VE_FILE_CANNOT_COPY);
        EXPECT_EQ(context.GetContext()->GetLast()->GetNativeError(), EINVAL);
        EXPECT_EQ(Read("src.txt"), "source");
        EXPECT_EQ(Read("hard"), "source");
    }
    {
        StErrorContextInstaller context(true, true);
        EXPECT_EQ(VFile(Path("missing")).CopyTo(Path("x"), &copy), VE_FILE_NOT_FOUND);
        // The pointer still held the address of the copy released above; a failed CopyTo must
        // replace it with null.
        EXPECT_EQ(copy, nullptr);
        // CopyFrom turns the roles round: the object called is the destination. The error must
        // nevertheless be about the file that was missing, with this object's path as
        // "destination".
        EXPECT_EQ(VFile(Path("dest")).CopyFrom(VFile(Path("missing"))), VE_FILE_NOT_FOUND);
        ASSERT_EQ(context.GetContext()->GetErrorCount(), 2u);
        // Filled by hand, since Only would reject a context with two errors.
        Recorded last;
        last.fRecord = context.GetContext()->GetLast();
        EXPECT_EQ(last.Param("name"), "missing"); // the error names the source
        EXPECT_EQ(last.Param("destination"), U8(Path("dest").GetPath()));
    }
    EXPECT_EQ(VFile(Path("fromcopy")).CopyFrom(source), VE_OK);
    EXPECT_EQ(Read("fromcopy"), "source");
    EXPECT_FALSE(HasTemp());
}

TEST_F(VFileTest, MovesRenamesAndExchanges)
{
    Write("a", "A");
    Write("b", "B");
    VFile a(Path("a"));
    {
        StErrorContextInstaller context(true, true);
        EXPECT_EQ(a.Move(Path("b"), nullptr, 0), VE_FILE_CANNOT_MOVE);
        EXPECT_EQ(Read("b"), "B");
        EXPECT_EQ(a.Move(VFilePath(), nullptr, 0), VE_FILE_CANNOT_MOVE);
        EXPECT_EQ(context.GetContext()->GetLast()->GetNativeError(), 0);
    }
    VFile* moved = nullptr;
    ASSERT_EQ(a.Move(Path("c"), &moved, 0), VE_OK);
    // Move does not change the object it is called on: that one still names the old place, where
    // nothing is left, and the new place comes back as a separate VFile.
    EXPECT_EQ(U8(a.GetPath().GetPath()), U8(Path("a").GetPath()));
    EXPECT_FALSE(a.Exists());
    EXPECT_TRUE(moved->Exists());
    // With FO_OVERWRITE the existing "b" gives way. The file holding "A" has now gone from "a"
    // through "c" to "b".
    EXPECT_EQ(moved->Move(VFile(Path("b")), FO_OVERWRITE), VE_OK);
    moved->Release();
    EXPECT_EQ(Read("b"), "A");

    VFile b(Path("b"));
    VFile* renamed = nullptr;
    Write("taken", "T");
    {
        StErrorContextInstaller context(true, true);
        EXPECT_EQ(b.Rename(Text("taken"), &renamed), VE_FILE_CANNOT_RENAME);
        // Checked before the next failing Rename, which would add a second error to this context.
        EXPECT_EQ(Only(context).fNative, EEXIST);
        // A colon separates the parts of a colon-style path, so it cannot stand inside a single
        // name.
        EXPECT_EQ(b.Rename(Text("a:b"), &renamed), VE_FILE_BAD_NAME);
    }
    ASSERT_EQ(b.Rename(Text("r"), &renamed), VE_OK);
    EXPECT_EQ(U8(renamed->GetPath().GetPath()), U8(Path("r").GetPath()));
    // Before the exchange "r" holds "A" and "taken" holds "T"; afterwards each has the other's
    // content under its unchanged name.
    EXPECT_EQ(renamed->Exchange(VFile(Path("taken"))), VE_OK);
    renamed->Release();
    EXPECT_EQ(Read("r"), "T");
    EXPECT_EQ(Read("taken"), "A");
}

// Operations on the item itself never follow a final link.
TEST_F(VFileTest, ItemOperationsDoNotFollowLinks)
{
    Write("target", "T");
    ::chmod(P("target").c_str(), 0600);
    ::symlink(P("target").c_str(), P("link").c_str());
    VFile link(Path("link"));
    EXPECT_TRUE(link.Exists());
    EXPECT_TRUE(link.IsAliasFile());
    {
        StErrorContextInstaller context(true, true);
        // Following the link would have changed the target's rights. The call is refused instead,
        // and the target is still 0600 below.
        EXPECT_EQ(link.MAC_SetPermissions(0077), VE_FILE_CANNOT_SET_ATTRIBUTES);
        EXPECT_EQ(Only(context).fNative, EOPNOTSUPP);
    }
    struct stat info{};
    ::stat(P("target").c_str(), &info);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    VFile* moved = nullptr;
    ASSERT_EQ(link.Rename(Text("link2"), &moved), VE_OK);
    moved->Release();
    EXPECT_TRUE(fs::is_symlink(P("link2")));
    // Deleting removes the link and leaves the target's content alone.
    ASSERT_EQ(VFile(Path("link2")).Delete(), VE_OK);
    EXPECT_EQ(Read("target"), "T");
    // A link dangling into a missing folder still names itself.
    ::symlink(P("nowhere/x").c_str(), P("dangling").c_str());
    EXPECT_TRUE(VFile(Path("dangling")).Exists());
    EXPECT_EQ(VFile(Path("dangling")).Delete(), VE_OK);
    EXPECT_FALSE(fs::is_symlink(P("dangling")));
}

// ---------------------------------------------------------------------------
// Links as aliases

TEST_F(VFileTest, AliasesAreLinksMadeWithoutLosingWhatIsThere)
{
    Write("target.txt", "T");
    Write("alias", "old content");
    VFile alias(Path("alias"));
    // An ordinary file already has this name, and the new link takes its place.
    ASSERT_EQ(alias.CreateAlias(Path("target.txt")), VE_OK);
    EXPECT_TRUE(fs::is_symlink(P("alias")));
    EXPECT_EQ(fs::read_symlink(P("alias")).string(), P("target.txt"));
    VFilePath resolved;
    ASSERT_EQ(alias.ResolveAlias(resolved), VE_OK);
    EXPECT_EQ(U8(resolved.GetPath()), U8(Path("target.txt").GetPath()));

    // A long relative link text is read whole.
    const std::string longName(200, 'n');
    // Six names of 200 characters and five slashes make 1205 characters, and "/file" brings the
    // link text to 1210. Each single name stays below the usual limit of 255, so only a short
    // buffer for the link text could fail.
    const std::string deep = longName + "/" + longName + "/" + longName + "/" + longName + "/" + longName + "/" + longName;
    fs::create_directories(P(deep));
    Write(deep + "/file", "deep");
    ::symlink((deep + "/file").c_str(), P("rel").c_str());
    ASSERT_EQ(VFile(Path("rel")).ResolveAlias(resolved), VE_OK);
    EXPECT_EQ(U8(resolved.GetPath()), U8(Path(deep + "/file").GetPath()));

    // Made with new because ResolveAliasFile takes the address of the pointer and may put another
    // VFile there; whichever object it ends up with is released below.
    VFile* file = new VFile(Path("alias"));
    ASSERT_EQ(VFile::ResolveAliasFile(&file, false), VE_OK);
    EXPECT_EQ(U8(file->GetPath().GetPath()), U8(Path("target.txt").GetPath()));
    VFile* plain = file;
    ASSERT_EQ(VFile::ResolveAliasFile(&file, false), VE_OK);
    // A file that is no link is left as it is, down to the same object.
    EXPECT_EQ(file, plain);
    file->Release();

    fs::create_directory(P("folder"));
    ::symlink(P("folder").c_str(), P("tofolder").c_str());
    file = new VFile(Path("tofolder"));
    {
        StErrorContextInstaller context(true, true);
        // With false as the second argument a link to a folder is an error and the link stays.
        // With true the link is deleted and the call succeeds.
        EXPECT_EQ(VFile::ResolveAliasFile(&file, false), VE_FILE_ALIAS_TO_FOLDER);
        EXPECT_EQ(Only(context).fNative, 0);
    }
    EXPECT_EQ(VFile::ResolveAliasFile(&file, true), VE_OK);
    EXPECT_FALSE(fs::is_symlink(P("tofolder")));
    file->Release();
    StErrorContextInstaller context(true, true);
    // Asking a plain file for its alias target is answered as not found. The path still held the
    // last result and must be emptied.
    EXPECT_EQ(VFile(Path("target.txt")).ResolveAlias(resolved), VE_FILE_NOT_FOUND);
    EXPECT_TRUE(resolved.IsEmpty());
}

// A file relative to a folder, resolved when it is a link (a dangling one
// to the missing file it names); a link to a folder is deleted and the place
// handed back.
TEST_F(VFileTest, CreateAndResolveAliasFollowsOrDeletesTheLink)
{
    Write("target.txt", "T");
    fs::create_directory(P("sub"));
    ::symlink("../target.txt", P("sub/alias").c_str());
    ::symlink(P("nowhere").c_str(), P("dead").c_str());
    ::symlink(P("sub").c_str(), P("tofolder").c_str());
    const VFolder folder(Folder());
    // The dead link leads to the missing "nowhere", which is a valid answer here. The link to the
    // folder yields its own path, free after the deletion.
    const struct {
        const char* fText;
        FilePathStyle fStyle;
        const char* fResult; // the POSIX name below the folder
        bool fLinkStays;
    } rows[] = {
        {"sub/alias", FPS_POSIX, "target.txt", true},
        {"sub:alias", FPS_COLON, "target.txt", true},
        {"target.txt", FPS_POSIX, "target.txt", true},
        {"missing", FPS_POSIX, "missing", true},
        {"dead", FPS_POSIX, "nowhere", true},
        {"tofolder", FPS_POSIX, "tofolder", false},
    };
    for (const auto& row : rows) {
        Held<VFile> file(VFile::CreateAndResolveAlias(folder, VString(row.fText), row.fStyle));
        ASSERT_NE(file.get(), nullptr) << row.fText;
        EXPECT_EQ(U8(file->GetPath().GetPath()), U8(Path(row.fResult).GetPath())) << row.fText;
        // Meant for the row whose link must go; the others pass by fLinkStays. symlink_status
        // looks at the name itself, while a check that follows links would ask about the target.
        EXPECT_EQ(row.fLinkStays || !fs::exists(fs::symlink_status(P(row.fText))), true) << row.fText;
    }
    EXPECT_TRUE(fs::is_symlink(P("sub/alias")));
    EXPECT_EQ(Read("target.txt"), "T");
}

// ---------------------------------------------------------------------------
// Attributes

TEST_F(VFileTest, AttributesTimesKindsAndSpace)
{
    Write(".hidden", "h");
    Write("plain", "p");
    // The bits F0 are foreign to this call and must come through untouched. The hidden bit is
    // preset so that the plain file shows it being cleared, and the dot file then shows it being
    // set.
    uint32_t attributes = 0xF0 | FATT_HIDDEN;
    ASSERT_EQ(VFile(Path("plain")).GetFileAttributes(attributes), VE_OK);
    EXPECT_EQ(attributes, 0xF0u);
    ASSERT_EQ(VFile(Path(".hidden")).GetFileAttributes(attributes), VE_OK);
    EXPECT_EQ(attributes, 0xF0u | FATT_HIDDEN);

    VFile plain(Path("plain"));
    VTime when;
    when.FromUTCTime(2001, 2, 3, 4, 5, 6, 789);
    // The null in the middle leaves the creation time out of the change.
    ASSERT_EQ(plain.SetTimeAttributes(&when, nullptr, &when), VE_OK);
    VTime modification, creation, access;
    ASSERT_EQ(plain.GetTimeAttributes(&modification, &creation, &access), VE_OK);
    VTime whole;
    // The time was set with 789 milliseconds but comes back as whole seconds, so the expected
    // value has none.
    whole.FromUTCTime(2001, 2, 3, 4, 5, 6, 0);
    EXPECT_EQ(modification.GetStamp(), whole.GetStamp());
    EXPECT_EQ(access.GetStamp(), whole.GetStamp());
    EXPECT_FALSE(creation.IsNull());

    // Preset to 1 to show that a file without a stored kind or creator really answers 0.
    uint32_t kind = 1, creator = 1;
    ASSERT_EQ(plain.MAC_GetKind(&kind), VE_OK);
    ASSERT_EQ(plain.MAC_GetCreator(&creator), VE_OK);
    EXPECT_EQ(kind, 0u);
    EXPECT_EQ(creator, 0u);
    if (plain.MAC_SetKind('TEXT') == VE_OK) {
        EXPECT_EQ(plain.MAC_SetCreator('qurn'), VE_OK);
        ASSERT_EQ(plain.MAC_GetKind(&kind), VE_OK);
        ASSERT_EQ(plain.MAC_GetCreator(&creator), VE_OK);
        EXPECT_EQ(kind, uint32_t('TEXT'));
        EXPECT_EQ(creator, uint32_t('qurn'));
    }

    ::chmod(P("plain").c_str(), 0400);
    EXPECT_FALSE(plain.MAC_IsWritableByAll());
    // The bits are added to those already there: 0400 with 0040 gives 0440, not 0040.
    EXPECT_EQ(plain.MAC_SetPermissions(0040), VE_OK);
    uint16_t mode = 0;
    ASSERT_EQ(plain.MAC_GetPermissions(&mode), VE_OK);
    EXPECT_EQ(mode, 0440);
    EXPECT_EQ(plain.MAC_MakeWritableByAll(), VE_OK);
    EXPECT_TRUE(plain.MAC_IsWritableByAll());

    int64_t freeBytes = -1, total = -1;
    ASSERT_EQ(plain.GetVolumeFreeSpace(&freeBytes, &total, false, 60000), VE_OK);
    EXPECT_GT(total, 0);
    EXPECT_GE(freeBytes, 0);
    StErrorContextInstaller context(true, true);
    // The variables still hold the values of the call before; the failure must reset both to 0.
    EXPECT_EQ(VFile(Path("missing")).GetVolumeFreeSpace(&freeBytes, &total), VE_FILE_NOT_FOUND);
    EXPECT_EQ(freeBytes, 0);
    EXPECT_EQ(total, 0);
}

TEST_F(VFileTest, TemporaryFilesAreFreshAndPrivate)
{
    const char* previous = std::getenv("TMPDIR");
    // Copied at once, because changing the environment may invalidate the pointer from getenv.
    const std::string saved = previous != nullptr ? previous : "";
    ::setenv("TMPDIR", fDir.c_str(), 1);
    VFile* file = VFile::CreateTemporaryFile();
    // Restored before the first assertion, so that a failure cannot leave later tests with the
    // changed TMPDIR. A variable that was not set is removed again rather than set to an empty
    // text.
    if (previous != nullptr)
        ::setenv("TMPDIR", saved.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    ASSERT_NE(file, nullptr);
    VString name;
    file->GetName(name);
    const std::string text = U8(name);
    // Four characters of prefix and 32 upper-case hexadecimal digits make 36.
    ASSERT_EQ(text.size(), 36u);
    EXPECT_EQ(text.substr(0, 4), "qrn_");
    EXPECT_EQ(text.find_first_not_of("0123456789ABCDEF", 4), std::string::npos);
    struct stat info{};
    // Finding the file by name in the test folder also proves that TMPDIR was used. Mode 0600
    // keeps other users out from the start.
    ASSERT_EQ(::stat(P(text).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_size, 0);
    file->Release();
}

} // namespace
} // namespace qurn
