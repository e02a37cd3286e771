/*
 * Checks keyed data held per task: how the manager hands out and recycles key numbers, and when a
 * stored value reaches its key's destructor. Keys live in the table of VTaskMgr::sInstance, while
 * values are set and read through static VTask calls that act on the calling thread's task.
 * Disposed values are collected through a file-wide pointer, which has to be aimed at a live
 * vector first.
 */
#include "VTask.h"

#include "TaskTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace qurn;
using namespace qurn::test;

namespace {

std::vector<intptr_t>* sDisposed = nullptr;
// The datum is an integer cast to a pointer, so it is cast back and never dereferenced.
void RecordDisposal(void* inDatum)
{
    sDisposed->push_back(reinterpret_cast<intptr_t>(inDatum));
}

} // namespace

TEST(VTaskData, KeysAreReusedAfterDeletionAndKeyZeroIsNothing)
{
    StartedTaskMgr manager;
    VTaskMgr& mgr = VTaskMgr::sInstance;
    const uint32_t first = mgr.CreateDataKey(nullptr);
    const uint32_t second = mgr.CreateDataKey(nullptr);
    EXPECT_GE(first, 1u);
    EXPECT_EQ(second, first + 1);
    EXPECT_TRUE(mgr.CheckDataKey(first));
    mgr.DeleteDataKey(first);
    EXPECT_FALSE(mgr.CheckDataKey(first));
    EXPECT_FALSE(mgr.CheckDataKey(0));
    EXPECT_FALSE(mgr.CheckDataKey(second + 100));
    // A freed number is handed out again before the table grows, even though second is still in
    // use.
    EXPECT_EQ(mgr.CreateDataKey(RecordDisposal), first);

    // The table's entries.
    VTaskDataKeyDesc desc;
    ASSERT_TRUE(mgr.GetDataKeyDesc(first, desc));
    EXPECT_EQ(desc.fDestructor, &RecordDisposal);
    EXPECT_FALSE(desc.fDeleted);
    mgr.DeleteDataKey(second);
    // A deleted key keeps its entry, marked fDeleted, so the lookup succeeds; key 0 and numbers
    // past the table fail.
    ASSERT_TRUE(mgr.GetDataKeyDesc(second, desc));
    EXPECT_TRUE(desc.fDeleted);
    EXPECT_FALSE(mgr.GetDataKeyDesc(0, desc));
    EXPECT_FALSE(mgr.GetDataKeyDesc(second + 100, desc));
    EXPECT_EQ(mgr.CreateDataKey(nullptr), second);
    mgr.DeleteDataKey(first);

    int value = 0;
    VTask::SetCurrentData(0, &value);
    EXPECT_EQ(VTask::GetCurrentData(0), nullptr);
    EXPECT_EQ(VTask::GetCurrentData(second + 10), nullptr);
    VTask::SetCurrentData(second + 10, &value); // need not exist in the table
    EXPECT_EQ(VTask::GetCurrentData(second + 10), &value);
    VTask::SetCurrentData(second, &value);
    EXPECT_EQ(VTask::GetCurrentData(second), &value);
    EXPECT_EQ(VTask::GetCurrentData(first), nullptr);
    // Data belong to their thread.
    std::atomic<void*> seen{&value};
    std::thread([&] { seen = VTask::GetCurrentData(second); }).join();
    EXPECT_EQ(seen.load(), nullptr);
    VTask::GetCurrent()->DisposeAllData();
    EXPECT_EQ(VTask::GetCurrentData(second), nullptr);
}

TEST(VTaskData, DestructorsRunWhenTasksAndHostThreadsEnd)
{
    std::vector<intptr_t> disposed;
    // Set before any key uses RecordDisposal. The vector is declared before the manager and so
    // outlives it.
    sDisposed = &disposed;
    StartedTaskMgr manager;
    VTaskMgr& mgr = VTaskMgr::sInstance;
    // Static storage lets the captureless lambdas below read the keys.
    static uint32_t sKey = 0;
    static uint32_t sDeleted = 0;
    sKey = mgr.CreateDataKey(RecordDisposal);
    sDeleted = mgr.CreateDataKey(RecordDisposal);
    mgr.DeleteDataKey(sDeleted);

    VTask* task = new VTask(nullptr, 0, eTaskStylePreemptive, [](VTask*) -> int32_t {
        VTask::SetCurrentData(sKey, reinterpret_cast<void*>(11));
        VTask::SetCurrentData(sDeleted, reinterpret_cast<void*>(99));
        return 0;
    });
    ASSERT_TRUE(task->Run());
    EXPECT_TRUE(task->WaitForDeath(20000));
    task->Release();
    // Only 11 arrives: 99 was stored under a deleted key, so no destructor runs for it.
    EXPECT_EQ(disposed, std::vector<intptr_t>{11});

    std::thread([] { VTask::SetCurrentData(sKey, reinterpret_cast<void*>(22)); }).join();
    EXPECT_EQ(disposed, (std::vector<intptr_t>{11, 22}));

    // The main task's data go when the manager stops.
    VTask::SetCurrentData(sKey, reinterpret_cast<void*>(33));
    VTaskMgr::DeInit();
    EXPECT_EQ(disposed, (std::vector<intptr_t>{11, 22, 33}));
    EXPECT_TRUE(VTaskMgr::Init());
}
