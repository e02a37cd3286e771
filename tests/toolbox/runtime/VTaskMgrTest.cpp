/*
 * Checks how threads and tasks are numbered, what the task registry reports, and that critical
 * sections exclude other threads with and without a started manager. Threads of the host get
 * negative numbers, while the main task made by Init takes its kernel thread ID. The tests share
 * VTaskMgr::sInstance, and several expect it to be stopped when they begin, so each start is
 * paired with a stop through a scoped helper.
 */
#include "VTaskMgr.h"

#include "VCriticalSection.h"
#include "VTask.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

using namespace qurn;

namespace {

// Runs inCount threads that are all alive at once and returns their numbers.
std::vector<int32_t> NumbersOfLiveThreads(int inCount)
{
    // Sized in advance so that each thread writes only its own element and no lock is needed.
    std::vector<int32_t> numbers(static_cast<size_t>(inCount));
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < inCount; ++t) {
        // t is copied because the loop goes on changing it; the referenced locals stay alive until
        // the joins below.
        threads.emplace_back([&, t] {
            int32_t first = VTaskMgr::sInstance.GetCurrentTaskID();
            ++ready;
            // No thread may leave before all have a number. Otherwise an early one could end and
            // pass its number to a later one, and the numbers would no longer be distinct.
            while (ready.load() < inCount)
                std::this_thread::yield();
            // 0 marks a number that changed between the two calls; it fails the callers' checks
            // for negative or distinct numbers.
            numbers[static_cast<size_t>(t)] = VTaskMgr::sInstance.GetCurrentTaskID() == first ? first : 0;
        });
    }
    for (auto& thread : threads)
        thread.join();
    return numbers;
}

// Stops the manager even when a failed ASSERT leaves the test early. The constructor uses EXPECT
// because ASSERT macros return from the function, which a constructor does not allow.
struct StartedManager {
    StartedManager() { EXPECT_TRUE(VTaskMgr::Init()); }
    ~StartedManager() { VTaskMgr::DeInit(); }
};

} // namespace

TEST(VTaskMgr, ThreadNumbersAreNegativeUniqueStableAndReusedAfterThreadsEnd)
{
    const int32_t mine = VTaskMgr::sInstance.GetCurrentTaskID();
    EXPECT_LT(mine, 0);
    EXPECT_EQ(VTaskMgr::sInstance.GetCurrentTaskID(), mine);

    constexpr int kThreads = 8;
    std::vector<int32_t> first = NumbersOfLiveThreads(kThreads);
    std::set<int32_t> firstSet(first.begin(), first.end());
    EXPECT_EQ(firstSet.size(), static_cast<size_t>(kThreads));
    EXPECT_EQ(firstSet.count(mine), 0u);
    for (int32_t number : first)
        EXPECT_LT(number, 0);

    // Those threads have ended: the next ones get the same numbers back
    // instead of counting further down.
    std::vector<int32_t> second = NumbersOfLiveThreads(kThreads);
    // Compared as sets, since the order in which threads obtain their numbers varies from run to
    // run.
    EXPECT_EQ(std::set<int32_t>(second.begin(), second.end()), firstSet);
}

TEST(VTaskMgr, NumbersOfTasksWithoutThreadsNeverMeetThreadNumbers)
{
    const int32_t mine = VTaskMgr::sInstance.GetCurrentTaskID();
    // Nine numbers must differ: this thread's, four drawn for no task and four of live threads.
    // The second member of insert's result is false for a duplicate.
    std::set<int32_t> seen{mine};
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(seen.insert(VTaskMgr::sInstance.GetNewTaskID(nullptr)).second);
    for (int32_t number : NumbersOfLiveThreads(4))
        EXPECT_TRUE(seen.insert(number).second) << number;
}

TEST(VTaskMgr, InitMakesTheCallingThreadTheMainTaskNumberedAfterItsThread)
{
    // Kept from before Init to show below that the thread gets this number back after DeInit.
    const int32_t before = VTaskMgr::sInstance.GetCurrentTaskID();
    char processName[16] = {};
    ASSERT_EQ(pthread_getname_np(pthread_self(), processName, sizeof processName), 0);
    {
        StartedManager manager;
        ASSERT_TRUE(VTaskMgr::IsInited());
        VTask* main = VTaskMgr::sInstance.GetMainTask();
        ASSERT_NE(main, nullptr);
        EXPECT_EQ(main->GetID(), static_cast<int32_t>(gettid()));
        EXPECT_EQ(VTaskMgr::sInstance.GetCurrentTaskID(), main->GetID());
        EXPECT_EQ(VTask::GetCurrent(), main);
        EXPECT_TRUE(VTask::IsCurrentMain());
        EXPECT_EQ(main->GetState(), TaskState_Running);

        // The process's first thread keeps its name: on Linux that name is
        // the process's own, and the host application chose it.
        char name[16] = {};
        ASSERT_EQ(pthread_getname_np(pthread_self(), name, sizeof name), 0);
        // The two IDs are equal only on the process's first thread. On another thread the unnamed
        // task is labelled by number and cut to 15 characters: ID 1234 gives 12 characters and
        // fits, a seven-digit ID gives exactly 15, and an eight-digit one loses the closing
        // parenthesis.
        if (gettid() == getpid())
            EXPECT_EQ(std::string(name), processName);
        else
            EXPECT_EQ(std::string(name), (" (id = " + std::to_string(main->GetID()) + ")").substr(0, 15));

        // Other threads stay foreign: negative numbers, not the main task.
        std::atomic<int32_t> other{0};
        // Starts as true, and other as 0, so the checks fail unless the thread really stored its
        // answers.
        std::atomic<bool> otherIsMain{true};
        std::thread([&] {
            other = VTaskMgr::sInstance.GetCurrentTaskID();
            otherIsMain = VTask::IsCurrentMain();
        }).join();
        EXPECT_LT(other.load(), 0);
        EXPECT_FALSE(otherIsMain.load());
        EXPECT_EQ(VTaskMgr::sInstance.GetTaskCount(true), 1);
    }
    EXPECT_FALSE(VTaskMgr::IsInited());
    EXPECT_EQ(VTaskMgr::sInstance.GetMainTask(), nullptr);
    EXPECT_EQ(VTaskMgr::sInstance.GetCurrentTaskID(), before);
    EXPECT_FALSE(VTask::IsCurrentMain());
}

TEST(VTaskMgr, CriticalSectionsExcludeOtherThreadsBeforeAndAfterInit)
{
    // Round 0 runs without a manager, so the owner is a negative thread number; round 1 runs with
    // one, so it is the main task's ID. The section is declared after the manager and is therefore
    // destroyed before the manager stops.
    for (int round = 0; round < 2; ++round) {
        std::unique_ptr<StartedManager> manager;
        if (round == 1)
            manager = std::make_unique<StartedManager>();
        VCriticalSection section;
        ASSERT_TRUE(section.Lock());
        EXPECT_EQ(section.GetOwner(), VTaskMgr::sInstance.GetCurrentTaskID());
        EXPECT_NE(section.GetOwner(), 0);
        std::atomic<bool> taken{true};
        std::thread([&] { taken = section.TryToLock(); }).join();
        EXPECT_FALSE(taken.load());
        section.Unlock();
    }
}

TEST(VTaskMgr, RegistryCountsMainTaskAndFindsTasksByNumber)
{
    EXPECT_EQ(VTaskMgr::sInstance.GetTaskCount(true), 0);
    StartedManager manager;
    VTask* main = VTaskMgr::sInstance.GetMainTask();
    EXPECT_EQ(VTaskMgr::sInstance.GetTaskCount(true), 1);
    EXPECT_EQ(VTaskMgr::sInstance.GetTaskCount(false), 1);

    // A successful lookup hands over a reference that the caller must release; an unknown number
    // gives null.
    VTask* found = VTaskMgr::sInstance.RetainTaskByID(main->GetID());
    EXPECT_EQ(found, main);
    if (found != nullptr)
        found->Release();
    EXPECT_EQ(VTaskMgr::sInstance.RetainTaskByID(12345678), nullptr);

    // The vector holds references to the tasks and drops them before the manager stops, being
    // declared after it.
    std::vector<VRefPtr<VTask>> tasks;
    VTaskMgr::sInstance.GetTasks(tasks);
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0].Get(), main);

    // With the main task alone in the registry, this succeeds even with an argument of 0.
    EXPECT_TRUE(VTaskMgr::sInstance.KillAllTasks(0));
    EXPECT_GT(VTaskMgr::sInstance.GetStackSizeForMainTask(), 0u);
    EXPECT_LE(VTaskMgr::sInstance.GetDefaultStackSize(), 1048576u);
}
