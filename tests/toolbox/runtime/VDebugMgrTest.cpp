/*
 * Drives the process-wide debug manager through its outputs: a message handler, an assert file and
 * the process logger. The fixture gives each test a fresh state folder and a manager with messages
 * on, then resets the shared flags, because the manager outlives the test. Assertions are raised
 * by calling AssertFailed() and errors mostly through _ThrowError(); the tests then compare the
 * answer, the handler's call counts, the file's text or the logged records. Handlers, errors and
 * loggers are reference counted, so a test releases what it created after detaching it from the
 * manager or logger. Two table tests at the end check the crawl shortener and the notification
 * handler without the fixture.
 */
#include "VDebugMgr.h"

#include "ILogger.h"
#include "StBagKey.h"
#include "StErrorContextInstaller.h"
#include "TaskTestSupport.h"
#include "VDebugContext.h"
#include "VErrorBase.h"
#include "VLogger.h"
#include "VLong.h"
#include "VLong8.h"
#include "VDebugText_p.h"
#include "VString.h"
#include "VTask.h"
#include "VValueBag.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

using namespace qurn;
namespace fs = std::filesystem;

namespace {

std::string Text(const VString& inText) { return debug_p::UTF8Of(inText); }

// Reads in binary so that sizes and bytes are compared unchanged. A file that can't be opened
// gives an empty string, which then fails the text checks of the caller.
std::string ReadFile(const std::string& inPath)
{
    std::ifstream in(inPath, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// A handler that answers a fixed action and counts its calls; inDuring runs
// inside each call.
class ScriptedHandler : public IDebugMessageHandler {
public:
    explicit ScriptedHandler(uint32_t inAction) : fAction(inAction) {}
    uint32_t AssertFailed(VDebugContext&, const char*, const char*, int32_t) override
    {
        // Counted before fDuring runs, so a nested call that wrongly got through would show in the
        // total.
        ++fAsserts;
        if (fDuring)
            fDuring();
        // Read after fDuring, so a callback could still change the answer of the call it runs in.
        return fAction;
    }
    uint32_t ErrorThrown(VDebugContext&, VErrorBase* inError) override
    {
        ++fErrors;
        // A null error is recorded as 0 instead of being dereferenced.
        fLastError = inError != nullptr ? inError->GetError() : 0;
        if (fDuring)
            fDuring();
        return fAction;
    }
    uint32_t fAction;
    int fAsserts = 0;
    int fErrors = 0;
    VError fLastError = 0;
    std::function<void()> fDuring;
};

// Collects what the logger flushes.
class CollectingListener : public ILogListener {
public:
    // The records are retained because they are read after this call has returned; the destructor
    // gives the references back. The lock covers fRecords only while it is being filled: the test
    // reads it without the lock, after Flush().
    void Put(const std::vector<const VValueBag*>& inRecords) override
    {
        std::lock_guard<std::mutex> guard(fLock);
        for (const VValueBag* record : inRecords) {
            record->Retain();
            fRecords.push_back(record);
        }
    }
    ~CollectingListener() override
    {
        for (const VValueBag* record : fRecords)
            record->Release();
    }
    std::mutex fLock;
    std::vector<const VValueBag*> fRecords;
};

// A started task manager, a state folder of its own and a debug manager
// with messages on; everything is put back at the end.
class DebugMgrTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        static int sCount = 0;
        // The process id keeps parallel runs apart and the counter keeps the tests of one run
        // apart. A folder left by an earlier process with the same id is removed next.
        fState = fs::temp_directory_path() / ("kyvo_debug_" + std::to_string(getpid()) + "_" + std::to_string(++sCount));
        fs::remove_all(fState);
        const char* old = std::getenv("XDG_STATE_HOME");
        // Copied into a string because the setenv() below may invalidate the pointer from
        // getenv(). An empty optional means the variable was not set, which differs from set but
        // empty, so TearDown() knows whether to restore or unset it.
        fOldState = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
        // Set before the manager is initialised and before any path is asked for, so the assert
        // file lands in the test's own folder and not in the user's.
        setenv("XDG_STATE_HOME", fState.c_str(), 1);
        VDebugMgr::Get().Init();
        VDebugMgr::Get().SetMessagesEnabled(true);
    }
    void TearDown() override
    {
        VDebugMgr& mgr = VDebugMgr::Get();
        // The manager is shut down before the variable is restored and the folder removed, so
        // nothing is written to either place afterwards. The flags are cleared by hand since a
        // break flag left on would change the answers in later tests.
        mgr.DeInit();
        mgr.SetBreakOnAssert(false);
        mgr.SetBreakOnError(false);
        mgr.SetLogInDebugger(false);
        if (fOldState)
            setenv("XDG_STATE_HOME", fOldState->c_str(), 1);
        else
            unsetenv("XDG_STATE_HOME");
        fs::remove_all(fState);
    }
    std::string AssertFile() { return VDebugMgr::Get()._GetAssertFilePath(); }

    // Built before SetUp() and destroyed after TearDown(), so the tasks that _ThrowError() relies
    // on exist for the whole life of the manager's setup.
    test::StartedTaskMgr fTasks;
    fs::path fState;
    std::optional<std::string> fOldState;
};

} // namespace

TEST_F(DebugMgrTest, DisabledManagerReportsNothing)
{
    VDebugMgr& mgr = VDebugMgr::Get();
    // Another Init() switches messages off again, undoing what SetUp() did. The first
    // SetMessagesEnabled(true) further down confirms it by returning false, the state before the
    // call.
    mgr.Init();
    auto* handler = new ScriptedHandler(eDebugAction_Break);
    mgr.SetDebugMessageHandler(handler);
    mgr.SetAssertFileOutput(true);
    // The installed handler would answer Break, yet the result is false: with messages off, only
    // the break-on-assert flag decides, as the next call shows by returning true.
    EXPECT_FALSE(mgr.AssertFailed("x > 0", "disabled.cpp", 1));
    mgr.SetBreakOnAssert(true);
    EXPECT_TRUE(mgr.AssertFailed("x > 0", "disabled.cpp", 1));
    _ThrowError(MakeVError('dbgA', 1));
    VTask::FlushErrors();
    EXPECT_EQ(handler->fAsserts + handler->fErrors, 0);
    // Even with file output on, the folder for the assert file must not be created while messages
    // are off.
    EXPECT_FALSE(fs::exists(fState / "kyvo"));
    EXPECT_FALSE(mgr.SetMessagesEnabled(true));
    EXPECT_TRUE(mgr.SetMessagesEnabled(true));
    mgr.SetDebugMessageHandler(nullptr);
    // Gives back the reference from new; the manager's own reference went with
    // SetDebugMessageHandler(nullptr).
    handler->Release();
}

TEST_F(DebugMgrTest, HandlerActionsOnAssertions)
{
    VDebugMgr& mgr = VDebugMgr::Get();
    struct Case {
        uint32_t action;
        bool answer;
    };
    // Unknown actions continue.
    const Case cases[] = {{eDebugAction_Continue, false}, {eDebugAction_Break, true}, {77, false}};
    int line = 100;
    for (const Case& c : cases) {
        auto* handler = new ScriptedHandler(c.action);
        mgr.SetDebugMessageHandler(handler);
        // Each case gets its own line number, 101 to 103, and the same place is then reported
        // twice. Both reports must reach the handler, which shows that these actions don't silence
        // a location.
        EXPECT_EQ(mgr.AssertFailed("cond", "actions.cpp", ++line), c.answer) << c.action;
        EXPECT_EQ(mgr.AssertFailed("cond", "actions.cpp", line), c.answer) << c.action;
        EXPECT_EQ(handler->fAsserts, 2);
        mgr.SetDebugMessageHandler(nullptr);
        handler->Release();
    }

    // 3: that file and line are not asked about again; others still are.
    auto* ignoring = new ScriptedHandler(eDebugAction_Ignore);
    mgr.SetDebugMessageHandler(ignoring);
    // With this flag on, falling back to the default answer would return true, so the false
    // results below prove that an ignored location is passed over completely.
    mgr.SetBreakOnAssert(true);
    EXPECT_FALSE(mgr.AssertFailed("cond", "ignore.cpp", 7));
    EXPECT_FALSE(mgr.AssertFailed("cond", "ignore.cpp", 7));
    EXPECT_EQ(ignoring->fAsserts, 1);
    EXPECT_FALSE(mgr.AssertFailed("cond", "ignore.cpp", 8));
    EXPECT_FALSE(mgr.AssertFailed("cond", "ignore.cp", 87)); // another key, though "%s%d" reads alike
    EXPECT_EQ(ignoring->fAsserts, 3);
    mgr.SetDebugMessageHandler(nullptr);
    ignoring->Release();
}

// Expectations inside a child don't reach the parent, so the first child packs its result into the
// exit code: 7 only if both calls answered false and the handler was asked once, although the
// second call names another file and line. In the second child _Exit(0) is reached only if
// AssertFailed() returns, and the signal check then fails. _Exit() also skips destructors, leaving
// the shared folder to the parent.
TEST_F(DebugMgrTest, IgnoreAllAndAbortLastForTheProcess)
{
    // Both change the whole process: each runs in a child.
    EXPECT_EXIT(
        {
            auto* handler = new ScriptedHandler(eDebugAction_IgnoreAll);
            VDebugMgr::Get().SetDebugMessageHandler(handler);
            const bool first = VDebugMgr::Get().AssertFailed("a", "all.cpp", 1);
            const bool second = VDebugMgr::Get().AssertFailed("b", "other.cpp", 2);
            std::_Exit(!first && !second && handler->fAsserts == 1 ? 7 : 1);
        },
        ::testing::ExitedWithCode(7), "");
    // Ending the process on a failed assertion is no success.
    EXPECT_EXIT(
        {
            VDebugMgr::Get().SetDebugMessageHandler(new ScriptedHandler(eDebugAction_Abort));
            VDebugMgr::Get().AssertFailed("a", "abort.cpp", 1);
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGABRT), "");
}

TEST_F(DebugMgrTest, AReportRaisedWhileReportingIsDropped)
{
    VDebugMgr& mgr = VDebugMgr::Get();
    auto* handler = new ScriptedHandler(eDebugAction_Continue);
    bool inner = false;
    handler->fDuring = [&] {
        // The manager answers break-on-assert without asking again, and an
        // error recorded meanwhile is not reported either.
        inner = mgr.AssertFailed("inner", "nested.cpp", 2);
        _ThrowError(MakeVError('dbgN', 1));
    };
    mgr.SetDebugMessageHandler(handler);
    // Makes the two answers differ: the outer call returns false from the handler's Continue,
    // while the inner one returns true from this flag without reaching the handler.
    mgr.SetBreakOnAssert(true);
    EXPECT_FALSE(mgr.AssertFailed("outer", "nested.cpp", 1));
    EXPECT_TRUE(inner);
    EXPECT_EQ(handler->fAsserts, 1);
    EXPECT_EQ(handler->fErrors, 0);
    VTask::FlushErrors();
    mgr.SetDebugMessageHandler(nullptr);
    handler->Release();
}

TEST_F(DebugMgrTest, RecordedErrorsReachTheHandler)
{
    VDebugMgr& mgr = VDebugMgr::Get();
    // The ignore action works per error code: 'dbgE' 1 is silenced after its first report, while
    // 'dbgE' 2 is still asked about.
    auto* handler = new ScriptedHandler(eDebugAction_Ignore);
    mgr.SetDebugMessageHandler(handler);
    _ThrowError(MakeVError('dbgE', 1));
    EXPECT_EQ(handler->fErrors, 1);
    EXPECT_EQ(handler->fLastError, MakeVError('dbgE', 1));
    _ThrowError(MakeVError('dbgE', 1)); // ignored from now on
    EXPECT_EQ(handler->fErrors, 1);
    _ThrowError(MakeVError('dbgE', 2));
    EXPECT_EQ(handler->fErrors, 2);
    {
        // A silent scope keeps its errors to itself.
        StErrorContextInstaller silent(false, true);
        _ThrowError(MakeVError('dbgE', 3));
    }
    EXPECT_EQ(handler->fErrors, 2);
    // Changes the installed handler in place. Break-on-error is switched off as well, so the true
    // answer below can only come from the handler.
    handler->fAction = eDebugAction_Break;
    mgr.SetBreakOnError(false);
    // Break answers true; with no debugger attached nothing traps.
    VErrorBase* error = new VErrorBase(MakeVError('dbgE', 4), 0);
    // Calls the manager directly instead of going through _ThrowError(), because here the returned
    // answer is what matters. Code 4 is new, so the earlier ignores don't apply.
    EXPECT_TRUE(mgr.ErrorThrown(error));
    error->Release();
    VTask::FlushErrors();
    mgr.SetDebugMessageHandler(nullptr);
    handler->Release();
}

TEST_F(DebugMgrTest, ReplacingTheHandlerReleasesTheOldOne)
{
    VDebugMgr& mgr = VDebugMgr::Get();
    auto* first = new ScriptedHandler(0);
    auto* second = new ScriptedHandler(0);
    mgr.SetDebugMessageHandler(first);
    // One reference belongs to the test and one to the manager.
    EXPECT_EQ(first->GetRefCount(), 2);
    // Installing the same handler again must neither leak a reference nor drop one.
    mgr.SetDebugMessageHandler(first);
    EXPECT_EQ(first->GetRefCount(), 2);
    // A report under way holds its own reference: replacing the handler
    // from inside it leaves the handler alive until the report ends.
    first->fDuring = [&] {
        mgr.SetDebugMessageHandler(second);
        // The manager has already let go of first, so the two references are the test's and the
        // one held by the running report. Without the latter, a handler that only the manager
        // owned would be destroyed while its own method was still running.
        EXPECT_EQ(first->GetRefCount(), 2);
    };
    mgr.AssertFailed("c", "swap.cpp", 1);
    EXPECT_EQ(first->GetRefCount(), 1);
    EXPECT_EQ(second->GetRefCount(), 2);
    // Shutting down must also release the current handler, leaving second with the test's
    // reference alone.
    mgr.DeInit();
    EXPECT_EQ(second->GetRefCount(), 1);
    first->Release();
    second->Release();
}

TEST_F(DebugMgrTest, AssertFileStartsAppendsAndRotates)
{
    VDebugMgr& mgr = VDebugMgr::Get();
    mgr.SetAssertFileOutput(true);
    const std::string path = AssertFile();
    ASSERT_FALSE(path.empty());
    // The path follows XDG_STATE_HOME, which SetUp() pointed at fState.
    EXPECT_EQ(fs::path(path).parent_path(), fState / "kyvo");
    EXPECT_EQ(fs::path(path).filename().string().find("_asserts.txt") != std::string::npos, true);
    struct stat folder{};
    ASSERT_EQ(stat((fState / "kyvo").c_str(), &folder), 0);
    // Masks out the file type bits; the folder is open to its owner only. It already exists here,
    // before any entry has been written.
    EXPECT_EQ(folder.st_mode & 0777, 0700u);

    // An older file is replaced by the first entry of the process.
    {
        // The inner scope closes the stream, so the old text is on disk before the manager opens
        // the file.
        std::ofstream old(path);
        old << "old entries\n";
    }
    mgr.WriteToAssertFile(VString("first 100%d %s\n"), false, false);
    std::string text = ReadFile(path);
    // rfind with position 0 can only match at the very start, so this is a prefix test: the
    // opening line must come before the entry.
    EXPECT_EQ(text.rfind("Kyvo log file opened on ", 0), 0u) << text;
    EXPECT_EQ(text.find("old entries"), std::string::npos);
    EXPECT_NE(text.find("first 100%d %s\n"), std::string::npos); // written as it stands
    struct stat file{};
    ASSERT_EQ(stat(path.c_str(), &file), 0);
    EXPECT_EQ(file.st_mode & 0777, 0600u);

    // Later entries append, with the time and the crawl when asked.
    EXPECT_FALSE(mgr.AssertFailed("n == 3", "file.cpp", 12));
    text = ReadFile(path);
    EXPECT_NE(text.find("first 100%d"), std::string::npos);
    EXPECT_NE(text.find("Assert Failed: n == 3, file.cpp, 12\n"), std::string::npos) << text;

    // 10,485,760 bytes are appended to; 10,485,761 are moved aside first.
    fs::resize_file(path, 10485760);
    // The size is judged before writing, so this entry still goes into the full file and pushes it
    // past the limit. The next entry is the one that triggers the rotation.
    mgr.WriteToAssertFile(VString("at the limit\n"), false, false);
    EXPECT_FALSE(fs::exists(path + "0"));
    EXPECT_GT(fs::file_size(path), 10485760u);
    // Read from the manager instead of being assumed, since the number names both files. If it is
    // 0, the old file gets the suffix "0", the count becomes 1 and the new file opens with "2 nth
    // log opened on ".
    const int32_t rotations = mgr.GetRotationCount();
    mgr.WriteToAssertFile(VString("after the limit\n"), false, false);
    EXPECT_EQ(mgr.GetRotationCount(), rotations + 1);
    const std::string aside = path + std::to_string(rotations);
    ASSERT_TRUE(fs::exists(aside));
    // The search has to pass millions of null bytes, which std::string allows and a C string
    // search would not.
    EXPECT_NE(ReadFile(aside).find("at the limit"), std::string::npos);
    text = ReadFile(path);
    EXPECT_EQ(text.rfind(std::to_string(rotations + 2) + " nth log opened on ", 0), 0u) << text.substr(0, 80);
    EXPECT_NE(text.find("after the limit\n"), std::string::npos);
}

// While the toolbox is started an error's entry carries its whole dump: the
// description with its parameters, the location and the task.
TEST_F(DebugMgrTest, ErrorEntriesCarryTheWholeDump)
{
    VDebugMgr& mgr = VDebugMgr::Get();
    mgr.SetAssertFileOutput(true);
    // Must come before the error is dumped, and the matching DeInit() comes after the error has
    // been released.
    ASSERT_TRUE(VErrorBase::Init());
    VErrorBase* error = new VErrorBase(MakeVError('dbgE', 21), 0);
    // {p1} is a placeholder filled from the attribute of that name, so with p1 = "x.txt" the dump
    // reads "cannot open x.txt".
    error->GetBag()->SetAttribute(StPackedDictionaryKey("error_description"), VString("cannot open {p1}"));
    error->GetBag()->SetAttribute(StPackedDictionaryKey("p1"), VString("x.txt"));
    mgr.ErrorThrown(error);
    error->Release();
    VErrorBase::DeInit();
    const std::string text = ReadFile(AssertFile());
    // MakeVError('dbgE', 21) appears split into its parts: the code 21 on the first line and the
    // component 'dbgE' after the description.
    EXPECT_NE(text.find("Error: Error code: 21\ncannot open x.txt\ncomponent: 'dbgE'\ntask "), std::string::npos)
        << text;
}

TEST_F(DebugMgrTest, AssertFileNeverFollowsALink)
{
    VDebugMgr& mgr = VDebugMgr::Get();
    mgr.SetAssertFileOutput(true);
    const std::string path = AssertFile();
    ASSERT_FALSE(path.empty());
    const fs::path target = fState / "target.txt";
    {
        std::ofstream keep(target);
        keep << "keep";
    }
    // Nothing has been written yet, so the path is free and the link can take its place.
    // create_symlink would throw if the file already existed.
    fs::create_symlink(target, path);
    mgr.WriteToAssertFile(VString("entry\n"), false, false);
    // Neither appending nor replacing may go through the link: the target keeps its exact content.
    EXPECT_EQ(ReadFile(target.string()), "keep");
}

TEST_F(DebugMgrTest, ReportsReachTheProcessLogger)
{
    VDebugMgr& mgr = VDebugMgr::Get();
    auto* logger = new VLogger;
    auto* listener = new CollectingListener;
    // The listener is attached before the logger starts, so it can't miss an early record.
    logger->AddLogListener(listener);
    logger->Start();
    logger->WithDebug(true);
    ILogger::SetProcessLogger(logger);
    ILogger::SetDefaultSource(VString("debug-tests"));

    mgr.AssertFailed("ptr != nullptr", "/src/dir/Thing.cpp", 42);
    mgr.DebugMsg(VString("a message\n"));
    _ThrowError(MakeVError('dbgL', 5));
    VTask::FlushErrors();
    // The records are inspected only after this flush, which hands them to the listener.
    logger->Flush();

    // One record for each report, in the order raised: assertion, message, error. ASSERT stops the
    // test here if one is missing, because the indexing below would run past the end.
    ASSERT_EQ(listener->fRecords.size(), 3u);
    const VValueBag& assertion = *listener->fRecords[0];
    EXPECT_EQ(ILoggerBagKeys::level.Get(assertion), 2u);
    VString text;
    ILoggerBagKeys::file_name.Get(assertion, text);
    // The directories are cut off: "/src/dir/Thing.cpp" is logged as its last part.
    EXPECT_EQ(Text(text), "Thing.cpp");
    int32_t line = 0;
    ILoggerBagKeys::line_number.Get(assertion, line);
    EXPECT_EQ(line, 42);
    ILoggerBagKeys::message.Get(assertion, text);
    EXPECT_EQ(Text(text), "ptr != nullptr");
    EXPECT_TRUE(ILoggerBagKeys::stack_crawl.HasAttribute(assertion));

    const VValueBag& message = *listener->fRecords[1];
    EXPECT_EQ(ILoggerBagKeys::level.Get(message), 3u);
    ILoggerBagKeys::message.Get(message, text);
    // The newline that ended the message is not part of the record.
    EXPECT_EQ(Text(text), "a message");

    const VValueBag& error = *listener->fRecords[2];
    EXPECT_EQ(ILoggerBagKeys::level.Get(error), 6u);
    uint32_t component = 0;
    ILoggerBagKeys::component_signature.Get(error, component);
    // The component is the first argument of MakeVError(), recovered from the combined error
    // value.
    EXPECT_EQ(component, static_cast<uint32_t>('dbgL'));
    ILoggerBagKeys::source.Get(error, text);
    EXPECT_EQ(Text(text), "debug-tests");

    // The logger is detached first, so later reports don't go to one that this test has released.
    ILogger::SetProcessLogger(nullptr);
    logger->Release();
    listener->Release();
}

TEST(ShortenStackCrawlOneLine, Table)
{
    struct Case {
        const char* crawl;
        const char* line;
    };
    // In the first row, "qurn::" and "(long) const" are dropped and the line break becomes " <- ",
    // giving "VFile::Open <- main". A " const" goes only when it ends the line, so "f(int) const
    // volatile" keeps both words. Empty lines add no separator, and the thunk prefix is removed.
    const Case cases[] = {
        {"qurn::VFile::Open(long) const\nmain()", "VFile::Open <- main"},
        {"", ""},
        {"non-virtual thunk to qurn::VTask::Run()", "VTask::Run"},
        {"f(int) const volatile", "f const volatile"},
        {"a(\nb)", "a( <- b)"},                                   // no ")" after the "(" on the line
        {"qurn::A::f(qurn::B) const\nqurn::C::g()", "A::f <- C::g"}, // every "qurn::" goes
        {"g()\n\nh()", "g <- h"},
    };
    for (const Case& c : cases) {
        VString line;
        ShortenStackCrawlOneLine(VString(c.crawl), line);
        EXPECT_EQ(Text(line), c.line) << c.crawl;
    }
}

TEST(VNotificationDebugMessageHandler, AnswersAndQuietMode)
{
    // Response 6 maps to 0 and 7 to 3, the answer that silences a location. The other two values
    // tried, 5 and 0, both give 1.
    EXPECT_EQ(VNotificationDebugMessageHandler::_TranslateNotificationResponse(6), 0u);
    EXPECT_EQ(VNotificationDebugMessageHandler::_TranslateNotificationResponse(7), 3u);
    EXPECT_EQ(VNotificationDebugMessageHandler::_TranslateNotificationResponse(5), 1u);
    EXPECT_EQ(VNotificationDebugMessageHandler::_TranslateNotificationResponse(0), 1u);
    auto* handler = new VNotificationDebugMessageHandler;
    VDebugContext context;
    // No display: nothing is shown, and that counts as Retry.
    EXPECT_EQ(handler->AssertFailed(context, "c", "f.cpp", 1), 0u);
    // Switching notifications off in the context must give the same answer as having no display,
    // so both ways of showing nothing let the program carry on.
    context.DisableNotifications();
    EXPECT_EQ(handler->AssertFailed(context, "c", "f.cpp", 1), 0u);
    handler->Release();
}
