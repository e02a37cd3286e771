// TaskTestSupport.h - a started task manager and small task helpers for the runtime tests.
#pragma once

#include "VMessage.h"
#include "VTask.h"
#include "VTaskMgr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace qurn::test {

// The task manager, started on the calling thread for the life of the object.
struct StartedTaskMgr {
    explicit StartedTaskMgr(bool inFibers = false) { EXPECT_TRUE(VTaskMgr::Init(nullptr, inFibers)); }
    ~StartedTaskMgr()
    {
        VTaskMgr::sInstance.PurgeDeadTasks();
        VTaskMgr::DeInit();
    }
};

// Runs the calling task's messages (and idle passes) until inDone answers
// true or 20 seconds have passed; returns inDone().
inline bool RunMessagesUntil(const std::function<bool()>& inDone)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!inDone() && std::chrono::steady_clock::now() < limit)
        VTask::ExecuteMessagesWithTimeout(5, true);
    return inDone();
}

// A task with its own thread that runs the messages sent to it until killed.
class WorkerTask : public VTask {
public:
    WorkerTask() : VTask(nullptr, 0, eTaskStylePreemptive, nullptr) {}

protected:
    bool DoRun() override
    {
        VTask::ExecuteMessagesWithTimeout(5, true);
        return true;
    }
};

// Kills the task, waits for its death and releases the creator's reference.
inline void EndTask(VTask* inTask)
{
    inTask->Kill();
    EXPECT_TRUE(inTask->WaitForDeath(20000));
    inTask->Release();
    VTaskMgr::sInstance.PurgeDeadTasks();
}

// A message target that counts its messages and remembers the last task that ran one.
class CountingTarget : public IMessageable {
public:
    std::atomic<int> fCount{0};
    std::atomic<int32_t> fRanOn{0};
    std::function<void(VMessage&)> fOnMessage;

    void DoMessage(VMessage& inMessage) override
    {
        fRanOn = VTask::GetCurrentID();
        if (fOnMessage)
            fOnMessage(inMessage);
        ++fCount;
    }
};

// A message made with new, released by the holder of the pointer.
template <class T = VMessage>
VRefPtr<T> MakeMessage()
{
    return VRefPtr<T>::Adopt(new T);
}

} // namespace qurn::test
