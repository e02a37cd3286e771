/*
 * Exercises a task's life as seen from three sides: threads of the host, which are adopted as
 * tasks, the main task that exists between Init and DeInit, and tasks built with new. It covers
 * sleeping and waking, thread names, international settings, tasks that cannot run and the lazily
 * made message queue. Tests that start the shared manager stop it again at their end, and helper
 * threads are joined before their results are read.
 */
#include "VTask.h"
#include "VIntlMgr.h"

#include "VString.h"
#include "VSyncEvent.h"
#include "VTaskMgr.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace qurn;

namespace {

using Clock = std::chrono::steady_clock;

// The steady clock is not affected by changes to the system time. The cast drops fractions, so
// 59.9 ms counts as 59 and fails a check for 60.
int64_t MillisecondsSince(Clock::time_point inStart)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - inStart).count();
}

// The buffer starts zeroed, so a failed call yields an empty string.
std::string CurrentThreadName()
{
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

} // namespace

TEST(VTask, SleepWaitsOnThreadsOfTheHostAndOnTheMainTask)
{
    std::atomic<int64_t> slept{0};
    std::thread([&] {
        Clock::time_point start = Clock::now();
        VTask::Sleep(60);
        slept = MillisecondsSince(start);
    }).join();
    EXPECT_GE(slept.load(), 60);

    ASSERT_TRUE(VTaskMgr::Init());
    Clock::time_point start = Clock::now();
    VTask::Sleep(40);
    EXPECT_GE(MillisecondsSince(start), 40);
    // Zero and negative times must simply return; a negative value must not turn into a very long
    // wait.
    VTask::Sleep(0);
    VTask::Sleep(-5);
    VTaskMgr::DeInit();
}

TEST(VTask, WakeUpEndsTheMainTaskSleepEarly)
{
    ASSERT_TRUE(VTaskMgr::Init());
    VTask* main = VTaskMgr::sInstance.GetMainTask();
    std::thread waker([&] {
        // Gives the main thread time to enter its sleep before the wake-up comes.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        main->WakeUp();
    });
    Clock::time_point start = Clock::now();
    VTask::Sleep(120000);
    // The bound is half the requested sleep: a slow machine still passes, while a sleep that ran
    // its full 120 seconds fails.
    EXPECT_LT(MillisecondsSince(start), 60000);
    // The waker uses main, so it has to finish before DeInit ends the main task.
    waker.join();
    VTaskMgr::DeInit();
}

TEST(VTask, NamesAreCutToFifteenBytesAtACharacterBoundary)
{
    // A separate thread takes the renaming, so the test runner's own thread keeps its name. A
    // failed ASSERT here leaves only the lambda.
    std::thread([] {
        VTask* task = VTask::GetCurrent();
        ASSERT_NE(task, nullptr);
        EXPECT_TRUE(task->IsAdopted());
        EXPECT_EQ(task->GetID(), VTask::GetCurrentID());

        VString name("placeholder");
        // The placeholder must be replaced by an empty string, which shows that GetName writes its
        // result even for an unnamed task.
        task->GetName(name);
        EXPECT_TRUE(name.IsEmpty());

        task->SetName(VString("worker"));
        task->GetName(name);
        EXPECT_TRUE(name.EqualToStringRaw(VString("worker")));
        EXPECT_EQ(CurrentThreadName(), "worker");

        // 14 ASCII bytes then a two-byte character: the character does not fit.
        VString longName("abcdefghijklmn\xC3\xA9xyz");
        // The task keeps the full name; only the system's thread name is shortened. The accented
        // character occupies bytes 15 and 16, so cutting at 15 would split it, and the cut moves
        // back to 14.
        task->SetName(longName);
        task->GetName(name);
        EXPECT_TRUE(name.EqualToStringRaw(longName));
        EXPECT_EQ(CurrentThreadName(), "abcdefghijklmn");
    }).join();
}

TEST(VTask, InternationalSettingsBelongToEachTask)
{
    // The different codes, 1033 and 1031, let later reads of the dialect code tell which manager
    // is in force.
    VIntlMgr* mine = VIntlMgr::Create(1033, 1033, 1);
    VIntlMgr* theirs = VIntlMgr::Create(1031, 1031, 1);
    ASSERT_NE(mine, nullptr);
    ASSERT_NE(theirs, nullptr);
    // Needs a thread on which no manager has been set yet; the wildcard then is '@'.
    EXPECT_EQ(VTask::GetCurrentIntlManager(), nullptr);
    EXPECT_EQ(VTask::GetWildChar(), u'@');

    VTask::SetCurrentIntlManager(mine);
    EXPECT_EQ(VTask::GetCurrentIntlManager(), mine);
    VTask::SetCurrentIntlManager(nullptr); // ignored
    EXPECT_EQ(VTask::GetCurrentIntlManager(), mine);

    // Both start with the opposite of the expected value, so a thread that stored nothing would be
    // noticed.
    std::atomic<VIntlMgr*> seenBefore{mine}, seenAfter{nullptr};
    std::thread([&] {
        seenBefore = VTask::GetCurrentIntlManager();
        VTask::SetCurrentIntlManager(theirs);
        seenAfter = VTask::GetCurrentIntlManager();
    }).join();
    EXPECT_EQ(seenBefore.load(), nullptr);
    EXPECT_EQ(seenAfter.load(), theirs);
    EXPECT_EQ(VTask::GetCurrentIntlManager(), mine);

    // The main task starts from the process's settings, not the thread's earlier ones.
    ASSERT_TRUE(VTaskMgr::Init());
    EXPECT_EQ(VTask::GetCurrentIntlManager(), nullptr);
    VTask::SetCurrentIntlManager(theirs);
    EXPECT_EQ(VTask::GetCurrentIntlManager(), theirs);
    EXPECT_EQ(VTask::GetCurrent()->GetDialectCode(), 1031);
    VTask::SetCurrentDialectCode(1055);
    EXPECT_EQ(VTask::GetCurrent()->GetDialectCode(), 1055);
    VTaskMgr::DeInit();
    // Once the main task is gone, the thread is back to the settings it had before Init.
    EXPECT_EQ(VTask::GetCurrentIntlManager(), mine);
    EXPECT_EQ(VTask::GetWildChar(), u'@');
    // The tasks hold their own references.
    mine->Release();
    theirs->Release();
    EXPECT_EQ(VTask::GetCurrentIntlManager()->GetDialectCode(), 1033);
}

TEST(VTask, TasksWithoutABackEndDoNotRun)
{
    ASSERT_TRUE(VTaskMgr::Init());
    // A style that is neither preemptive nor fiber gets no thread or fiber.
    VTask* task = new VTask(nullptr, 0, static_cast<ETaskStyle>(2), nullptr);
    // Without a back end the task gets no number and, as the count below shows, no place in the
    // registry.
    EXPECT_EQ(task->GetID(), 0);
    EXPECT_EQ(task->GetState(), TaskState_Created);
    EXPECT_FALSE(task->Run());
    EXPECT_EQ(task->GetState(), TaskState_Created);
    EXPECT_EQ(VTaskMgr::sInstance.GetTaskCount(true), 1);

    // Kill leaves a task that never started as it is.
    task->Kill();
    // Starts at 99 to show that IsDying writes 0 even when it returns false.
    uint32_t elapsed = 99;
    EXPECT_FALSE(task->IsDying(&elapsed));
    EXPECT_EQ(elapsed, 0u);
    // A task that never started cannot die, so the wait gives up and reports false.
    EXPECT_FALSE(task->WaitForDeath(20));
    EXPECT_GT(task->GetStackSize(), 0u);
    task->Release();

    VTask* main = VTaskMgr::sInstance.GetMainTask();
    EXPECT_FALSE(main->WaitForDeath(1000)); // its own thread
    VTaskMgr::DeInit();
}

// A task has no message queue until one is asked for; threads asking at once
// share one queue (the others' copies are freed: the leak checker would see
// them).
TEST(VTask, TheMessageQueueIsMadeOnceOnFirstUse)
{
    ASSERT_TRUE(VTaskMgr::Init());
    // The task is never run; its queue can be made and queried all the same.
    VTask* task = new VTask(nullptr, 0, eTaskStylePreemptive, nullptr);
    // Both queries have to cope with a missing queue and report that nothing is waiting.
    EXPECT_FALSE(task->IsAnyMessagePending());
    EXPECT_EQ(task->CountMessagesFor(nullptr), 0);
    std::vector<std::thread> threads;
    std::vector<VSyncEvent*> events(8, nullptr);
    std::atomic<bool> made{true};
    for (size_t i = 0; i < events.size(); ++i) {
        // i is copied, and each thread writes only its own element of the presized vector.
        threads.emplace_back([&, i] {
            if (!task->_AllocateMessageQueueIfNeeded())
                made = false;
            // Each thread receives its own reference, given back in the loop below.
            events[i] = task->RetainMessageQueueSyncEvent();
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_TRUE(made.load());
    EXPECT_TRUE(task->_AllocateMessageQueueIfNeeded());
    for (VSyncEvent* event : events) {
        EXPECT_NE(event, nullptr);
        // Equal event pointers show that all threads ended up with the same queue.
        EXPECT_EQ(event, events[0]);
        event->Release();
    }
    EXPECT_FALSE(task->IsAnyMessagePending());
    task->Release();
    VTaskMgr::DeInit();
}
