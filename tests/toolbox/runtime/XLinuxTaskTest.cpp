#include "XLinuxTask.h"

#include "TaskTestSupport.h"
#include "VString.h"
#include "XLinuxTask_preemptive.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

using namespace qurn;
using namespace qurn::test;

namespace {

bool ThreadExists(int32_t inThreadID)
{
    struct stat info {};
    return stat(("/proc/self/task/" + std::to_string(inThreadID)).c_str(), &info) == 0;
}

// Whether a joined thread leaves the process. Joining returns once the
// thread has ended (the kernel clears its id), a moment before the kernel
// removes it from /proc/self/task: its leaving is waited for, not raced.
bool JoinedThreadLeaves(int32_t inThreadID)
{
    for (int i = 0; i < 30000 && ThreadExists(inThreadID); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return !ThreadExists(inThreadID);
}

struct ProcRecord {
    std::atomic<int32_t> fID{0};
    std::atomic<int32_t> fThreadID{0};
    std::atomic<bool> fIsCurrent{false};
    std::atomic<bool> fCPUKnown{false};
    std::string fThreadName;
};
ProcRecord* sRecord = nullptr;

int32_t RecordingProc(VTask* inTask)
{
    sRecord->fID = VTask::GetCurrentID();
    sRecord->fThreadID = static_cast<int32_t>(gettid());
    sRecord->fIsCurrent = VTask::GetCurrent() == inTask;
    double system = -1, user = -1;
    sRecord->fCPUKnown = inTask->GetCPUTimes(system, user) && system >= 0 && user >= 0;
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    sRecord->fThreadName = name;
    return 0;
}

class LoopTask : public VTask {
public:
    explicit LoopTask(int inRunsBeforeFalse = -1)
        : VTask(nullptr, 0, eTaskStylePreemptive, nullptr), fRunsBeforeFalse(inRunsBeforeFalse)
    {
    }
    std::atomic<int> fInits{0}, fRuns{0}, fDeInits{0}, fPrepares{0};

protected:
    void DoInit() override { ++fInits; }
    bool DoRun() override
    {
        ++fRuns;
        VTask::Sleep(1);
        return fRunsBeforeFalse < 0 || fRuns.load() < fRunsBeforeFalse;
    }
    void DoDeInit() override { ++fDeInits; }
    void DoPrepareToDie() override { ++fPrepares; }

private:
    int fRunsBeforeFalse;
};

} // namespace

TEST(XLinuxTask, ATaskRunsItsProcedureOnAThreadOfItsOwnNumberedAfterIt)
{
    StartedTaskMgr manager;
    ProcRecord record;
    sRecord = &record;
    VTask* task = new VTask(nullptr, 64000, eTaskStylePreemptive, RecordingProc);
    ASSERT_NE(task->GetBackEnd(), nullptr);
    EXPECT_GT(task->GetID(), 0);
    EXPECT_NE(task->GetID(), VTask::GetCurrentID());
    EXPECT_EQ(task->GetState(), TaskState_Created);
    task->SetName(VString("worker"));
    ASSERT_TRUE(task->Run());
    EXPECT_FALSE(task->Run());
    EXPECT_TRUE(task->WaitForDeath(20000));
    EXPECT_EQ(task->GetState(), TaskState_Dead);
    EXPECT_EQ(record.fID.load(), task->GetID());
    EXPECT_EQ(record.fThreadID.load(), task->GetID());
    EXPECT_TRUE(record.fIsCurrent.load());
    EXPECT_TRUE(record.fCPUKnown.load());
    EXPECT_EQ(record.fThreadName, ("worker (id = " + std::to_string(task->GetID()) + ")").substr(0, 15));
    uint32_t ticks = 0;
    EXPECT_TRUE(task->IsDying(&ticks));
    task->Release();
    VTaskMgr::sInstance.PurgeDeadTasks();
    EXPECT_EQ(VTaskMgr::sInstance.GetTaskCount(true), 1);
    EXPECT_TRUE(JoinedThreadLeaves(record.fThreadID.load()));
}

TEST(XLinuxTask, ALoopTaskRunsUntilKilledOrItsDoRunAnswersFalse)
{
    StartedTaskMgr manager;
    LoopTask* killed = new LoopTask;
    LoopTask* finishing = new LoopTask(3);
    ASSERT_TRUE(killed->Run());
    ASSERT_TRUE(finishing->Run());
    EXPECT_TRUE(finishing->WaitForDeath(20000));
    EXPECT_EQ(finishing->fRuns.load(), 3);
    EXPECT_EQ(finishing->fDeInits.load(), 1);

    while (killed->fRuns.load() < 3)
        std::this_thread::yield();
    EXPECT_EQ(VTaskMgr::sInstance.GetTaskCount(true), 2);
    killed->Kill();
    EXPECT_TRUE(killed->WaitForDeath(20000));
    EXPECT_EQ(killed->fInits.load(), 1);
    EXPECT_EQ(killed->fDeInits.load(), 1);
    EXPECT_EQ(killed->fPrepares.load(), 1);
    // Killing a dead task asks it again and changes nothing else.
    killed->Kill();
    EXPECT_EQ(killed->fPrepares.load(), 2);
    EXPECT_EQ(killed->GetState(), TaskState_Dead);
    killed->Release();
    finishing->Release();

    // KillAllTasks ends what runs.
    LoopTask* other = new LoopTask;
    ASSERT_TRUE(other->Run());
    EXPECT_TRUE(VTaskMgr::sInstance.KillAllTasks(20000));
    EXPECT_EQ(other->GetState(), TaskState_Dead);
    other->Release();
}

TEST(XLinuxTask, ExitEndsTheTaskThreadFromInside)
{
    StartedTaskMgr manager;
    static std::atomic<bool> sAfterExit{false};
    VTask* task = new VTask(nullptr, 0, eTaskStylePreemptive, [](VTask*) -> int32_t {
        VTask::Exit(nullptr);
        sAfterExit = true;
        return 0;
    });
    ASSERT_TRUE(task->Run());
    EXPECT_TRUE(task->WaitForDeath(20000));
    EXPECT_FALSE(sAfterExit.load());
    task->Release();
}

TEST(XLinuxTask, ANeverRunTaskThreadEndsWhenTheTaskIsDestroyed)
{
    StartedTaskMgr manager;
    VTask* task = new VTask(nullptr, 0, eTaskStylePreemptive, RecordingProc);
    const int32_t threadID = task->GetID();
    pthread_t thread{};
    EXPECT_TRUE(task->GetSystemID(thread));
    EXPECT_TRUE(ThreadExists(threadID));
    task->Release();
    EXPECT_TRUE(JoinedThreadLeaves(threadID));
}

TEST(XLinuxTask, AWakeUpBeforeSleepEndsItAtOnce)
{
    StartedTaskMgr manager;
    static std::atomic<int64_t> sSlept{-1};
    VTask* task = new VTask(nullptr, 0, eTaskStylePreemptive, [](VTask* inTask) -> int32_t {
        inTask->WakeUp();
        const auto start = std::chrono::steady_clock::now();
        VTask::Sleep(1000);
        sSlept = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        return 0;
    });
    ASSERT_TRUE(task->Run());
    EXPECT_TRUE(task->WaitForDeath(20000));
    EXPECT_GE(sSlept.load(), 0);
    EXPECT_LT(sSlept.load(), 900);
    task->Release();
}

TEST(XLinuxTask, StacksAreWholePagesAboveAGuardPage)
{
    struct Case {
        uint32_t requested, stack, allocation;
    };
    for (const Case& c : {Case{64000, 65536, 69632}, Case{65536, 65536, 69632}, Case{1, 4096, 8192}, Case{0, 0, 4096}}) {
        XLinuxStackLayout layout = ComputeStackLayout(c.requested, 4096);
        EXPECT_EQ(layout.fStackSize, c.stack) << c.requested;
        EXPECT_EQ(layout.fAllocationSize, c.allocation) << c.requested;
    }
    StartedTaskMgr manager;
    VTask* task = new VTask(nullptr, 64000, eTaskStylePreemptive, nullptr);
    auto* backEnd = static_cast<XLinuxTask_preemptive*>(task->GetBackEnd());
    ASSERT_NE(backEnd, nullptr);
    EXPECT_GE(backEnd->GetStackSize(), 65536u);
    EXPECT_EQ(backEnd->GetStackSize() % 4096, 0u);
    EXPECT_GT(backEnd->GetAllocationSize(), backEnd->GetStackSize() + 4096u);
    task->Release();
}

TEST(XLinuxTaskDeathTest, WritingIntoTheGuardPageKillsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            VTaskMgr::Init();
            VTask* task = new VTask(nullptr, 64000, eTaskStylePreemptive, [](VTask* inTask) -> int32_t {
                char local = 0;
                // The free space is counted from a frame a little below this
                // one: half a page under that lands in the guard page.
                volatile char* bottom = &local - inTask->GetBackEnd()->GetCurrentFreeStackSize();
                bottom[-2048] = 1;
                return 0;
            });
            task->Run();
            task->WaitForDeath(20000);
        },
        "");
}
