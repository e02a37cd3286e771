/*
 * Exercises the life of the process object: the library's managers, the start and stop of the task
 * manager and logger, the values read from the command line, version and environment, and the run
 * loop. Tests of the start follow a fixed order: _EnterLibrary, new VProcess, Init or Run, delete,
 * _LeaveLibrary. The process is made on the heap there so that it can be deleted before the
 * library is left. Tests that only ask for values build one on the stack and don't enter the
 * library.
 */
#include "VProcess.h"

#include "ILogger.h"
#include "VCppMemMgr.h"
#include "VDebugMgr.h"
#include "VMemSlotMgr.h"
#include "VMemory.h"
#include "VTask.h"
#include "VTaskMgr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <string>

using namespace qurn;

namespace {

// Keeps the low byte of each character, so it is right for ASCII only; that is enough for the
// texts compared here.
std::string ToUTF8ish(const VString& s)
{
    std::string out;
    for (int32_t i = 0; i < s.GetLength(); ++i)
        out.push_back(static_cast<char>(s.GetCPointer()[i]));
    return out;
}

} // namespace

// Entering is not counted: the second call keeps the first allocator, and a single leave removes
// everything.
TEST(VProcessTest, EnterLibraryInstallsManagersOnceAndLeaveRemovesThem)
{
    _EnterLibrary();
    VCppMemMgr* allocator = VCppMemMgr::GetProcessMemMgr();
    ASSERT_NE(allocator, nullptr);
    EXPECT_EQ(VObject::sCppMemMgr.load(), allocator);
    EXPECT_EQ(VMemory::sMemoryMgr, VMemSlotMgr::Get());
    _EnterLibrary();
    EXPECT_EQ(VCppMemMgr::GetProcessMemMgr(), allocator);
    // Set by hand so that the leave has an alternate allocator to clear.
    VObject::sAlternateCppMemMgr.store(allocator);
    _LeaveLibrary();
    EXPECT_EQ(VObject::sAlternateCppMemMgr.load(), nullptr);
    EXPECT_EQ(VMemory::sMemoryMgr, nullptr);
    EXPECT_EQ(VProcess::Get(), nullptr);
}

// The constructor alone does not publish the process; VProcess::Get answers it from Init until the
// delete.
TEST(VProcessTest, InitStartsTheTaskManagerOnceAndTheStopUndoesIt)
{
    _EnterLibrary();
    VProcess* process = new VProcess;
    EXPECT_EQ(VProcess::Get(), nullptr);
    EXPECT_TRUE(process->Init(1));
    EXPECT_TRUE(process->IsInitCalled());
    EXPECT_EQ(VProcess::Get(), process);
    EXPECT_TRUE(VTaskMgr::IsInited());
    EXPECT_GT(process->GetProcessID(), 0);
    EXPECT_FALSE(process->GetFibersFlag());
    // A later call answers the first result and changes nothing.
    EXPECT_TRUE(process->Init(4 | 32));
    EXPECT_FALSE(process->GetFibersFlag());
    EXPECT_EQ(process->GetLogger(), nullptr); // a later flag 32 starts no logger
    delete process;
    EXPECT_EQ(VProcess::Get(), nullptr);
    EXPECT_FALSE(VTaskMgr::IsInited());
    _LeaveLibrary();
}

TEST(VProcessTest, TheLoggerFlagMakesAndStartsTheProcessLogger)
{
    _EnterLibrary();
    VProcess* process = new VProcess;
    EXPECT_TRUE(process->Init(VProcess::kInit_Logger | 1));
    ILogger* logger = process->GetLogger();
    ASSERT_NE(logger, nullptr);
    EXPECT_TRUE(logger->IsStarted());
    // Comes with a reference to give back, unlike the pointer from GetLogger, which the test does
    // not release.
    ILogger* published = ILogger::RetainProcessLogger();
    EXPECT_EQ(published, logger);
    published->Release();
    // The debug manager starts with messages off.
    EXPECT_FALSE(VDebugMgr::Get().GetMessagesEnabled());
    // The stop ends the logger's task before the task manager.
    delete process;
    EXPECT_EQ(ILogger::RetainProcessLogger(), nullptr);
    EXPECT_FALSE(VTaskMgr::IsInited());
    _LeaveLibrary();
}

TEST(VProcessTest, ArgumentsComeFromTheProcessCommandLine)
{
    VProcess process;
    const std::vector<VString>& args = process.GetCommandLineArguments();
    ASSERT_FALSE(args.empty());
    EXPECT_NE(ToUTF8ish(args[0]).find("qurn_runtime_tests"), std::string::npos);
    VString name;
    process.GetProductName(name);
    // The program's name serves as product name only when the environment gives none, so the check
    // is skipped if the caller set one.
    if (std::getenv("CFBundleName") == nullptr) {
        EXPECT_EQ(ToUTF8ish(name), "qurn_runtime_tests");
    }
}

// The lookup is static and takes no process, so the test first calls Init, which makes this one
// the current process.
TEST(VProcessTest, CommandLineArgumentAsLong)
{
    VProcess process;
    ASSERT_TRUE(process.Init(1));
    // The first occurrence wins (12, not 3). An option without a value after it counts as not
    // found, and a miss stores 0, so only the returned flag tells it from a real 0.
    struct Case {
        std::vector<const char*> args;
        bool found;
        int32_t value;
    } cases[] = {
        {{"prog", "-memDebugLeaks", "0"}, true, 0},
        {{"prog", "-memDebugLeaks", "12", "-memDebugLeaks", "3"}, true, 12},
        {{"prog", "-memDebugLeaks"}, false, 0},
        {{"prog", "-other", "5"}, false, 0},
    };
    for (const Case& c : cases) {
        std::vector<VString> args;
        for (const char* a : c.args)
            args.push_back(VString(a));
        process.SetCommandLineArguments(args);
        // Starts at a value no case expects, which shows that a miss writes the result too.
        int32_t value = -1;
        EXPECT_EQ(VProcess::GetCommandLineArgumentAsLong("-memDebugLeaks", &value), c.found);
        EXPECT_EQ(value, c.value);
    }
}

// The text splits around "build", with outer spaces dropped. The change list is what follows the
// dot in the build number: 345.67 gives 67, while 12 has no dot and gives 0.
TEST(VProcessTest, VersionParts)
{
    VProcess process;
    struct Case {
        const char* version;
        const char* shortVersion;
        const char* build;
        int32_t changeList;
    } cases[] = {
        {"1.2 build 345.67", "1.2", "345.67", 67},
        {"1.2", "1.2", "", 0},
        {" 3.0 build 12 ", "3.0", "12", 0},
    };
    for (const Case& c : cases) {
        process.SetProductVersion(VString(c.version));
        VString s;
        process.GetShortProductVersion(s);
        EXPECT_EQ(ToUTF8ish(s), c.shortVersion) << c.version;
        process.GetBuildNumber(s);
        EXPECT_EQ(ToUTF8ish(s), c.build) << c.version;
        EXPECT_EQ(process.GetChangeListNumber(), c.changeList) << c.version;
    }
}

TEST(VProcessTest, ProductKeysComeFromTheEnvironment)
{
    setenv("CFBundleName", "Host App", 1);
    setenv("CFBundleShortVersionString", "2.5 build 1.9", 1);
    VProcess process;
    // Removed before anything is asked: the values must have been read by the constructor.
    unsetenv("CFBundleName");
    unsetenv("CFBundleShortVersionString");
    VString s;
    process.GetProductName(s);
    EXPECT_EQ(ToUTF8ish(s), "Host App");
    process.GetProductFolderName(s);
    EXPECT_EQ(ToUTF8ish(s), "Host App");
    EXPECT_EQ(ToUTF8ish(process.GetLogSourceIdentifier()), "Host App");
    EXPECT_EQ(process.GetChangeListNumber(), 9);
}

namespace {

// An application: its run loop runs the main task's messages until asked to quit.
class LoopingProcess : public VProcess {
public:
    std::atomic<int> fMessages{0};
    // Tells the other thread that the loop has been entered.
    std::atomic<bool> fRunning{false};
    bool fQuitCalled = false;

    void DoMessage(VMessage&) override { ++fMessages; }

protected:
    void DoRun() override
    {
        fRunning = true;
        // The timeout ends each wait even when no message comes, so that IsRunning is asked again.
        while (IsRunning())
            VTask::ExecuteMessagesWithTimeout(1000, true);
    }
    void DoQuit() override { fQuitCalled = true; }
};

} // namespace

// Run blocks this thread until the quit, so a second thread has to send the message and ask for
// the end. Run also does the start itself, as Init is not called here.
TEST(VProcessTest, RunServesMessagesUntilQuitAsynchronously)
{
    _EnterLibrary();
    auto* process = new LoopingProcess;
    EXPECT_FALSE(process->IsRunning());
    std::thread other([process] {
        while (!process->fRunning.load())
            std::this_thread::yield();
        // The process is a target of the main task.
        VMessage* message = new VMessage;
        EXPECT_TRUE(message->SendTo(process, 20000));
        message->Release();
        // Asked for only after SendTo has returned, so the message is counted before the loop
        // ends.
        process->QuitAsynchronously(nullptr);
    });
    process->Run();
    other.join();
    EXPECT_TRUE(process->IsInitCalled());
    EXPECT_EQ(process->fMessages.load(), 1);
    EXPECT_TRUE(process->fQuitCalled);
    EXPECT_FALSE(process->IsRunning());
    // Run does nothing once the main task no longer runs.
    process->fQuitCalled = false;
    process->Run();
    EXPECT_FALSE(process->fQuitCalled);
    delete process;
    _LeaveLibrary();
}
