/*
 * Runs fiber tasks on the main thread and checks how they give way, sleep, freeze and wake, then
 * exercises the fiber calls underneath directly. The task tests first build a StartedTaskMgr,
 * passing true where fibers are wanted, then create a task, Run it, wait for its death and release
 * it. Because the fibers share one thread, Run comes back only when the new fiber gives way, and
 * the waits are what let the fibers continue.
 */
#include "VFiber.h"

#include "IFiberScheduler.h"
#include "TaskTestSupport.h"
#include "XLinuxTaskMgr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace qurn;
using namespace qurn::test;

namespace {

// Points at a vector on the running test's stack, so it must be set before a TakeTurns task runs.
// Fibers of one thread append in turn, which is why no lock is needed.
std::vector<char>* sTurns = nullptr;

int32_t TakeTurns(VTask* inTask)
{
    const char mark = static_cast<char>(inTask->GetKind());
    for (int i = 0; i < 5; ++i) {
        sTurns->push_back(mark);
        VTaskMgr::sInstance.Yield();
    }
    return 0;
}

VTask* MakeFiberTask(TaskRunProcPtr inProc, uint32_t inKind = 0)
{
    VTask* task = new VTask(nullptr, 0, eTaskStyleFiber, inProc);
    task->SetKind(inKind);
    return task;
}

} // namespace

TEST(VFiber, TwoFiberTasksTakeTurnsOnTheMainThread)
{
    StartedTaskMgr manager(true);
    std::vector<char> turns;
    sTurns = &turns;
    VTask* a = MakeFiberTask(TakeTurns, 'a');
    VTask* b = MakeFiberTask(TakeTurns, 'b');
    ASSERT_NE(a->GetBackEnd(), nullptr);
    EXPECT_LT(a->GetID(), 0); // fibers take numbers of the pool
    EXPECT_NE(a->GetID(), b->GetID());
    EXPECT_TRUE(a->IsFiber());
    ASSERT_TRUE(a->Run()); // runs at once until it gives way
    EXPECT_EQ(turns, std::vector<char>{'a'});
    ASSERT_TRUE(b->Run());
    // Run left each fiber at its first Yield. This wait on the main thread has to let both go on,
    // and strict alternation then gives five marks each.
    EXPECT_TRUE(b->WaitForDeath(20000));
    EXPECT_TRUE(a->WaitForDeath(20000));
    EXPECT_EQ(std::string(turns.begin(), turns.end()), "ababababab");
    EXPECT_EQ(VTask::GetCurrent(), VTaskMgr::sInstance.GetMainTask());
    a->Release();
    b->Release();
}

TEST(VFiber, ASleepingFiberLetsTheOthersRun)
{
    StartedTaskMgr manager(true);
    static std::atomic<int> sProgress{0};
    static std::atomic<int> sProgressDuringSleep{-1};
    VTask* sleeper = MakeFiberTask([](VTask*) -> int32_t {
        const int before = sProgress.load();
        VTask::Sleep(100);
        sProgressDuringSleep = sProgress.load() - before;
        return 0;
    });
    VTask* counter = MakeFiberTask([](VTask*) -> int32_t {
        // The initial -1 means the sleeper has not woken yet. The counter ends only once the
        // sleeper stores a difference of zero or more, so a Sleep that blocked the whole thread
        // would leave that difference at 0 and fail the test.
        while (sProgressDuringSleep.load() < 0) {
            ++sProgress;
            VTaskMgr::sInstance.Yield();
        }
        return 0;
    });
    ASSERT_TRUE(sleeper->Run());
    ASSERT_TRUE(counter->Run());
    EXPECT_TRUE(counter->WaitForDeath(20000));
    EXPECT_TRUE(sleeper->WaitForDeath(20000));
    EXPECT_GT(sProgressDuringSleep.load(), 0);
    sleeper->Release();
    counter->Release();
}

// WakeUp from another thread used to write the fiber's wait flag without an
// atomic operation while the fiber polled it: a wake-up could be lost.
TEST(VFiber, AFrozenFiberWakesWhenAnotherThreadWakesIt)
{
    StartedTaskMgr manager(true);
    for (int round = 0; round < 20; ++round) {
        // Static because a lambda without captures is needed to serve as a plain task procedure.
        // It therefore outlives the round and is reset before each new task.
        static std::atomic<bool> sFrozen{false};
        sFrozen = false;
        VTask* task = MakeFiberTask([](VTask*) -> int32_t {
            sFrozen = true;
            VTask::Freeze();
            return 0;
        });
        ASSERT_TRUE(task->Run());
        // No wait is needed here: Run returns when the fiber gives way in Freeze, after it has set
        // the flag.
        ASSERT_TRUE(sFrozen.load());
        std::thread waker([task] { task->WakeUp(); });
        EXPECT_TRUE(task->WaitForDeath(20000)) << round;
        // The waker uses the raw task pointer, so it must have finished before the reference is
        // released.
        waker.join();
        task->Release();
    }
}

TEST(VFiber, FiberTasksNeedTheFibersFlagAndTheMainTask)
{
    {
        StartedTaskMgr manager;
        VTask* task = MakeFiberTask(TakeTurns);
        EXPECT_EQ(task->GetBackEnd(), nullptr);
        EXPECT_EQ(task->GetID(), 0);
        EXPECT_FALSE(task->Run());
        task->Release();
        EXPECT_EQ(GetCurrentFiber(), nullptr);
        EXPECT_EQ(GetFiberData(), nullptr);
    }
    StartedTaskMgr manager(true);
    static std::atomic<int> sStarted{-1};
    VTask* outer = new VTask(nullptr, 0, eTaskStylePreemptive, [](VTask*) -> int32_t {
        VTask* inner = MakeFiberTask(TakeTurns);
        // The outer task is preemptive and so not the main task; Run is refused there even though
        // fibers are enabled. The start value -1 tells a refusal (0) from a body that never ran.
        sStarted = inner->Run() ? 1 : 0;
        inner->Release();
        return 0;
    });
    ASSERT_TRUE(outer->Run());
    EXPECT_TRUE(outer->WaitForDeath(20000));
    EXPECT_EQ(sStarted.load(), 0);
    outer->Release();
}

TEST(VFiber, SwitchingToTheCallingFiberReturnsAtOnce)
{
    EXPECT_EQ(GetFiberData(), nullptr);
    int data = 0;
    VFiber* self = ConvertThreadToFiber(&data);
    ASSERT_NE(self, nullptr);
    // Converting a second time returns the existing fiber and keeps its data: the null passed here
    // does not replace &data.
    EXPECT_EQ(ConvertThreadToFiber(nullptr), self);
    EXPECT_EQ(GetFiberData(), &data);
    SwitchToFiber(self);

    static std::atomic<int> sRan{0};
    VFiber* other = CreateFiberEx(0, 65536, 0, [](void* inBack) {
        ++sRan;
        // The fiber gets the main fiber as its parameter and switches back explicitly instead of
        // returning, so it is suspended, not running, when it is deleted.
        SwitchToFiber(static_cast<VFiber*>(inBack));
    }, self);
    ASSERT_NE(other, nullptr);
    SwitchToFiber(other);
    EXPECT_EQ(sRan.load(), 1);
    DeleteFiber(other);
    ConvertFiberToThread();
    EXPECT_EQ(GetCurrentFiber(), nullptr);
}

TEST(VFiber, ThreadingModelComesFromTheEnvironment)
{
    struct Case {
        const char* value;
        int32_t model;
    };
    for (const Case& c : {Case{"NewThread", 1}, Case{"newthread", 1}, Case{"NEWTHREAD", 1}, Case{"longjmp", 0},
                          Case{"other", 0}, Case{nullptr, 0}})
        EXPECT_EQ(XLinuxTaskMgr::ParseThreadingModel(c.value), c.model) << (c.value ? c.value : "(none)");
}
