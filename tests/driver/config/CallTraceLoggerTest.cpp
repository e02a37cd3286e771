// The call-trace writer: what turns it on, where its files go and what its
// lines hold.
#include "CallTraceLogger.h"

#include "TempOdbcIni.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace kyvo;
using qurn_test::StTempOdbcIni;
namespace fs = std::filesystem;

namespace {

class CallTraceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* state = std::getenv("XDG_STATE_HOME");
        fOldState = state != nullptr ? std::optional<std::string>(state) : std::nullopt;
        unsetenv("XDG_STATE_HOME");
        fTraces = fIni.Folder() / "traces";
        fs::create_directories(fTraces);
        fs::permissions(fTraces, fs::perms::owner_all); // whatever the umask
    }
    void TearDown() override
    {
        logger::pleaseClose();
        if (fOldState)
            setenv("XDG_STATE_HOME", fOldState->c_str(), 1);
    }

    // The "Kyvo Trace" section with these lines.
    void Configure(const std::string& inLines)
    {
        StTempOdbcIni::Write(fIni.UserFile(), "[Kyvo Trace]\n" + inLines);
    }
    void ConfigureInFolder(const std::string& inMore = "")
    {
        Configure("logList=ALL\nlogPath=" + fTraces.string() + "\n" + inMore);
    }
    std::string Trace() { return StTempOdbcIni::Read(logger::GetFilePath()); }
    std::vector<fs::path> Files(const fs::path& inFolder)
    {
        std::vector<fs::path> files;
        if (fs::exists(inFolder))
            for (const auto& entry : fs::directory_iterator(inFolder))
                files.push_back(entry.path());
        return files;
    }

    StTempOdbcIni fIni{"trace"};
    fs::path fTraces;
    std::optional<std::string> fOldState;
};

} // namespace

TEST_F(CallTraceTest, NoFunctionListOpensNothing)
{
    Configure("logPath=" + fTraces.string() + "\nlogLevel=2000\n");
    EXPECT_FALSE(logger::pleaseOpen());
    EXPECT_FALSE(logger::IsOpen());
    logger::pleaseWrite("*** SQLFetch");
    logger::addParam("Handle", int64_t{1});
    logger::addBlock("abc", 3);
    logger::pleaseReturn("SQLFetch returns ", 0);
    EXPECT_TRUE(Files(fTraces).empty());
    EXPECT_FALSE(fs::exists(fIni.Folder() / ".local"));
    EXPECT_FALSE(logger::Configure());
}

TEST_F(CallTraceTest, AFolderThatCannotBeMadeOrWrittenLeavesTracingOff)
{
    StTempOdbcIni::Write(fTraces / "file", "x");
    const fs::path locked = fTraces / "locked";
    fs::create_directory(locked);
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    std::vector<fs::path> folders = {fTraces / "file" / "below", fTraces / "file"};
    // Rights are not checked for root: a folder it cannot write is not to be had.
    if (geteuid() != 0)
        folders.insert(folders.end(), {locked, locked / "below"});
    for (const fs::path& folder : folders) {
        Configure("logList=ALL\nlogPath=" + folder.string() + "\n");
        EXPECT_FALSE(logger::pleaseOpen()) << folder;
        EXPECT_FALSE(logger::IsOpen());
        logger::pleaseWrite("*** SQLFetch");
    }
    fs::permissions(locked, fs::perms::owner_all);
    EXPECT_EQ(Files(fTraces).size(), 2u);
    EXPECT_TRUE(Files(locked).empty());
}

// What the code under test writes on standard error meanwhile.
class StCaptureStandardError {
public:
    explicit StCaptureStandardError(const fs::path& inFile)
        : fFile(inFile)
    {
        std::fflush(stderr);
        fSaved = dup(STDERR_FILENO);
        const int fd = open(inFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        dup2(fd, STDERR_FILENO);
        close(fd);
    }
    ~StCaptureStandardError() { Restore(); }
    std::string Text()
    {
        Restore();
        return StTempOdbcIni::Read(fFile);
    }

private:
    void Restore()
    {
        if (fSaved < 0)
            return;
        std::fflush(stderr);
        dup2(fSaved, STDERR_FILENO);
        close(fSaved);
        fSaved = -1;
    }
    fs::path fFile;
    int fSaved = -1;
};

// Trace files name servers and users: a folder that is a link, another
// user's, or one others may write is not used, and standard error says why.
TEST_F(CallTraceTest, AFolderSomeoneElseCouldTouchLeavesTracingOffAndSaysWhy)
{
    const fs::path own = fTraces / "own";
    fs::create_directory(own);
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        const char* reason;
    };
    std::vector<Case> cases = {
        {"others may write it", [](const fs::path& f) { fs::create_directory(f); chmod(f.c_str(), 0757); },
         "may be written by others"},
        {"its group may write it", [](const fs::path& f) { fs::create_directory(f); chmod(f.c_str(), 0770); },
         "may be written by others"},
        {"a shared folder", [](const fs::path& f) { fs::create_directory(f); chmod(f.c_str(), 01777); },
         "may be written by others"},
        {"a link to the user's folder", [&](const fs::path& f) { fs::create_directory_symlink(own, f); },
         "is a link"},
    };
    // Only root can give a folder to another user.
    if (geteuid() == 0)
        cases.push_back({"another user's folder",
                         [](const fs::path& f) {
                             fs::create_directory(f);
                             chmod(f.c_str(), 0755);
                             EXPECT_EQ(chown(f.c_str(), 65534, 65534), 0);
                         },
                         "belongs to another user"});
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = fTraces / ("folder" + std::to_string(++number));
        c.make(folder);
        StCaptureStandardError captured(fIni.Folder() / "stderr");
        for (const std::string& path : {folder.string(), folder.string() + "/"}) {
            Configure("logList=ALL\nlogPath=" + path + "\n");
            EXPECT_FALSE(logger::pleaseOpen()) << path;
            EXPECT_FALSE(logger::IsOpen());
            logger::pleaseWrite("*** SQLFetch");
            EXPECT_FALSE(logger::Configure()); // tried again
        }
        // Said once, not at every try.
        EXPECT_EQ(captured.Text(),
                  "kyvoodbc: the call trace stays off: the folder " + folder.string() + " " + c.reason + "\n");
        EXPECT_TRUE(Files(folder).empty());
        EXPECT_TRUE(Files(own).empty());
    }

    // The user's own folder, which group and others may read, is used.
    ASSERT_EQ(chmod(own.c_str(), 0755), 0);
    Configure("logList=ALL\nlogPath=" + own.string() + "/\n");
    ASSERT_TRUE(logger::pleaseOpen());
    EXPECT_EQ(fs::path(logger::GetFilePath()).parent_path(), own);
}

TEST_F(CallTraceTest, AMissingFolderIsMadeForTheUserAlone)
{
    const fs::path folder = fTraces / "new" / "deeper";
    ::umask(022);
    Configure("logList=ALL\nlogPath=" + folder.string() + "\n");
    ASSERT_TRUE(logger::pleaseOpen());
    logger::pleaseWrite("*** SQLFetch");
    EXPECT_EQ(fs::path(logger::GetFilePath()).parent_path(), folder);
    EXPECT_NE(Trace().find("SQLFetch"), std::string::npos);
    for (const fs::path& made : {fTraces / "new", folder}) {
        struct stat info{};
        ASSERT_EQ(stat(made.c_str(), &info), 0) << made;
        EXPECT_EQ(info.st_mode & 0777, 0700u) << made;
    }
    // A folder that exists keeps its mode.
    logger::pleaseClose();
    ASSERT_EQ(chmod(fTraces.c_str(), 0755), 0);
    ConfigureInFolder();
    ASSERT_TRUE(logger::pleaseOpen());
    struct stat info{};
    ASSERT_EQ(stat(fTraces.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u);
}

TEST_F(CallTraceTest, FilesGoToTheStateFolderAndArePrivate)
{
    Configure("logList=SQLFetch\n");
    ASSERT_TRUE(logger::pleaseOpen());
    const fs::path folder = fIni.Folder() / ".local" / "state" / "kyvo" / "trace";
    const fs::path file = logger::GetFilePath();
    EXPECT_EQ(file.parent_path(), folder);
    struct stat info{};
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // "HH MM SS.mmm DDMMYYYY.log"
    const std::string name = file.filename().string();
    ASSERT_EQ(name.size(), 25u) << name;
    EXPECT_EQ(name.substr(21), ".log");
    EXPECT_EQ(name[2], ' ');
    EXPECT_EQ(name[8], '.');
}

TEST_F(CallTraceTest, NamesThatExistAreNeverReusedOrFollowed)
{
    ConfigureInFolder();
    // Links planted under every name of the next seconds.
    const fs::path target = fIni.Folder() / "target";
    StTempOdbcIni::Write(target, "keep");
    const auto start = std::chrono::system_clock::now();
    for (int ms = 0; ms < 4000; ++ms) {
        const auto at = start + std::chrono::milliseconds(ms);
        const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
        std::tm local{};
        localtime_r(&seconds, &local);
        const int milli =
            static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count() % 1000);
        char name[64];
        std::snprintf(name, sizeof(name), "%02d %02d %02d.%03d %02d%02d%04d.log", local.tm_hour, local.tm_min,
                      local.tm_sec, milli, local.tm_mday, local.tm_mon + 1, local.tm_year + 1900);
        std::error_code ignored;
        fs::create_symlink(target, fTraces / name, ignored);
    }
    ASSERT_TRUE(logger::pleaseOpen());
    logger::pleaseWrite("*** SQLFetch");
    EXPECT_EQ(StTempOdbcIni::Read(target), "keep");
    const std::string name = fs::path(logger::GetFilePath()).filename().string();
    EXPECT_NE(name.find(" 1.log"), std::string::npos) << name;
    EXPECT_FALSE(fs::is_symlink(logger::GetFilePath()));
}

TEST_F(CallTraceTest, EntriesParametersAndReturns)
{
    ConfigureInFolder();
    ASSERT_TRUE(logger::pleaseOpen());
    logger::pleaseWrite("*** SQLFetch");
    logger::addParam("Handle", int64_t{0x10});
    logger::addParam("Big", int64_t{0x123456789}); // 64 bits, both forms
    logger::addParam("Negative", int64_t{-2});
    logger::addParam("Text", "abc");
    logger::addParam("None", static_cast<const char*>(nullptr));
    logger::addParam("Wide", L"w\u00e9");
    logger::addParam("NoWide", static_cast<const wchar_t*>(nullptr));
    logger::pleaseWrite("-");
    logger::pleaseReturn("SQLFetch returns ", 100);
    logger::pleaseWrite("*** SQLCancel");
    logger::pleaseWrite("-");
    logger::pleaseReturn("SQLCancel returns ", 3);
    const std::string trace = Trace();
    EXPECT_NE(trace.find("\t\t\t*** SQLFetch\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find("\t\t\t\t[Handle]=Ox10=16\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find("[Big]=Ox123456789=4886718345\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find("[Negative]=Oxfffffffffffffffe=-2\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find("[Text]=(3) \"abc\"\n"), std::string::npos);
    EXPECT_NE(trace.find("[None]=(0) \n"), std::string::npos);
    EXPECT_NE(trace.find("[Wide]=(3) \"w\xc3\xa9\"\n"), std::string::npos);
    EXPECT_NE(trace.find("[NoWide]=(6) \"<NULL>\"\n"), std::string::npos);
    EXPECT_NE(trace.find("\t\t\tSQLFetch returns SQL_NO_DATA\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find("SQL_NO_DATA\n\n\n\n"), std::string::npos) << trace; // three line feeds before the next entry
    EXPECT_NE(trace.find("SQLCancel returns Strange value!!!!\n"), std::string::npos);
    // Entry lines carry the local time, others the milliseconds since the entry.
    const size_t entry = trace.find("*** SQLFetch");
    ASSERT_NE(entry, std::string::npos);
    const size_t lineStart = trace.rfind('\n', entry) == std::string::npos ? 0 : trace.rfind('\n', entry) + 1;
    EXPECT_EQ(trace[lineStart + 2], ':');
}

TEST_F(CallTraceTest, EntryTextsShorterThanANameAreSafe)
{
    Configure("logList=SQLFetch\nlogPath=" + fTraces.string() + "\n");
    ASSERT_TRUE(logger::pleaseOpen());
    for (const char* text : {"*", "**", "***", "*** "})
        logger::pleaseWrite(text);
    for (int i = 0; i < 4; ++i)
        logger::pleaseWrite("-");
    logger::pleaseWrite("*** SQLFetch");
    EXPECT_NE(Trace().find("*** SQLFetch"), std::string::npos);
}

TEST_F(CallTraceTest, ALineTooLongForTheBufferIsReplaced)
{
    ConfigureInFolder();
    ASSERT_TRUE(logger::pleaseOpen());
    const std::string longText = "+" + std::string(20000, 'x');
    logger::pleaseWrite(longText.c_str());
    logger::pleaseWrite("after");
    const std::string trace = Trace();
    EXPECT_NE(trace.find("BUFFER OVERLOAD\n"), std::string::npos);
    EXPECT_EQ(trace.find("xxxxxxxxxx"), std::string::npos);
    EXPECT_NE(trace.find("after\n"), std::string::npos);
}

TEST_F(CallTraceTest, AFullFileRollsOverIntoANewOne)
{
    ConfigureInFolder();
    ASSERT_TRUE(logger::pleaseOpen());
    const std::string first = logger::GetFilePath();
    const std::string line(990, 'y');
    for (int i = 0; i < 600 && logger::GetFilePath() == first; ++i)
        logger::pleaseWrite(line.c_str());
    ASSERT_NE(logger::GetFilePath(), first);
    const uintmax_t size = fs::file_size(first);
    EXPECT_GE(size, 500000u);
    EXPECT_LT(size, 500000u + 1024u);
    logger::pleaseWrite("in the new file");
    EXPECT_NE(Trace().find("in the new file"), std::string::npos);
    EXPECT_EQ(Files(fTraces).size(), 2u);
}

TEST_F(CallTraceTest, BlocksAreDumpedFromLevel1000)
{
    ConfigureInFolder("logLevel=999\n");
    ASSERT_TRUE(logger::pleaseOpen());
    logger::addBlock("abc", 3);
    EXPECT_EQ(Trace().find("BLOCK"), std::string::npos);

    ConfigureInFolder("logLevel=1000\n");
    ASSERT_TRUE(logger::pleaseOpen());
    unsigned char bytes[40];
    for (int i = 0; i < 40; ++i)
        bytes[i] = static_cast<unsigned char>(i < 32 ? 'A' + i % 26 : i * 7);
    bytes[3] = 0x01;
    bytes[4] = 0xff;
    logger::addBlock(bytes, sizeof(bytes));
    const std::string trace = Trace();
    EXPECT_NE(trace.find("[...................... BLOCK ..................]=Ox28=40\n"), std::string::npos) << trace;
    const std::string row0 = "00000000 414243" "01" "ff" "464748 494a4b4c4d4e4f50 5152535455565758 595a414243444546 ";
    const size_t at = trace.find(row0);
    ASSERT_NE(at, std::string::npos) << trace;
    const size_t end = trace.find('\n', at);
    const std::string row = trace.substr(at, end - at);
    ASSERT_EQ(row.size(), 109u) << row;
    EXPECT_EQ(row.substr(77), "ABC..FGHIJKLMNOPQRSTUVWXYZABCDEF");
    EXPECT_NE(trace.find("00000020 "), std::string::npos);
    EXPECT_NE(trace.find(std::string(47, '.') + "\n"), std::string::npos);
}

TEST_F(CallTraceTest, ConnectionStringsHoldNoPassword)
{
    ConfigureInFolder();
    ASSERT_TRUE(logger::pleaseOpen());
    logger::addConnectionString("In", qurn::VString("DSN=x;UID=me;PWD=s3cret;pwd = {an;other};Port=1"));
    const std::string trace = Trace();
    EXPECT_NE(trace.find("DSN=x;UID=me;PWD=****;pwd =****;Port=1"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("s3cret"), std::string::npos);
    EXPECT_EQ(trace.find("other"), std::string::npos);
}

TEST_F(CallTraceTest, ConfigureKeepsAnOpenTraceAndClosesWithoutAList)
{
    ConfigureInFolder();
    EXPECT_TRUE(logger::Configure());
    const std::string path = logger::GetFilePath();
    EXPECT_TRUE(logger::Configure());
    EXPECT_EQ(logger::GetFilePath(), path);
    Configure("logLevel=3\n");
    EXPECT_FALSE(logger::Configure());
    EXPECT_FALSE(logger::IsOpen());
}
