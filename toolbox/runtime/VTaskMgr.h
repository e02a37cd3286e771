// VTaskMgr.h - the process's task manager: task numbers, the registry of
// tasks and the main task.
//
// Task numbers own critical sections, and 0 marks a free section, so every
// thread that calls the toolbox has a non-zero number from its first call,
// with or without a started manager:
// - the main task, and every task that runs on a system thread of its own,
//   takes the thread's system number (positive);
// - every other thread (a thread of the host, or any thread before Init), and
//   every task without a system thread, takes a negative number from one
//   shared pool, so no two live threads or tasks ever share a number. A
//   thread keeps its number until it ends; the number then goes back to the
//   pool and may be handed out again.
// Tasks that run on threads of their own take their thread's number (gettid),
// fiber tasks a number of the pool.
//
// Besides numbers and the registry the manager holds the table of task-data
// keys, the messages whose delivery is delayed, and the fiber scheduler.
//
// The thread that calls Init changes number when it becomes the main task
// (and back at DeInit), so it must hold no toolbox lock across those calls.
#pragma once

#include "VRefPtr.h"
#include "XLinuxTaskMgr.h"

#include <pthread.h>

#include <cstdint>
#include <vector>

namespace qurn {

class IFiberScheduler;
class IMessageable;
class VMessage;
class VProcess;
class VTask;

using TaskDataDestructor = void (*)(void* inDatum);

// An entry of the manager's table of task-data keys: what to call on a
// task's datum when the task ends (or null), and whether the key was deleted
// (its entry is reused by the next key made).
struct VTaskDataKeyDesc {
    TaskDataDestructor fDestructor = nullptr;
    bool fDeleted = false;
};

class VTaskMgr {
public:
    VTaskMgr();
    ~VTaskMgr();

    VTaskMgr(const VTaskMgr&) = delete;
    VTaskMgr& operator=(const VTaskMgr&) = delete;

    static VTaskMgr* Get() { return &sInstance; }

    // Makes the calling thread the main task. The process object is not
    // needed yet and may be null. With inFibers (the process's fibers flag)
    // the main task runs as a fiber, fiber tasks can be made, and the
    // round-robin scheduler is installed. Calling it again while started
    // does nothing.
    static bool Init(VProcess* inProcess = nullptr, bool inFibers = false);
    // Ends the main task and stops the manager; other tasks are not touched.
    static void DeInit();
    static bool IsInited() { return sInstanceInited; }

    // The calling thread's task number; never 0. Takes no lock after the
    // thread's first call.
    int32_t GetCurrentTaskID();

    // A number for a new task without a system thread of its own, from the
    // shared negative pool. The task gives it back when it is destroyed.
    int32_t GetNewTaskID(VTask* inTask);

    // The main task, not retained; null while the manager is stopped.
    VTask* GetMainTask() const { return fMainTask; }

    // The first registered task with this number that is not dead, retained; null if none.
    VTask* RetainTaskByID(int32_t inTaskID);
    // Appends every registered task, main task first, retained.
    void GetTasks(std::vector<VRefPtr<VTask>>& outTasks);
    // inAlive: tasks created, starting or running; otherwise tasks running or dying.
    int32_t GetTaskCount(bool inAlive);
    // On the main task only: asks every running task to end until only the
    // main task is left or the time is up; returns whether only the main task is left.
    bool KillAllTasks(int32_t inMilliseconds);
    // Unlinks and releases every dead task.
    void PurgeDeadTasks();
    // Links a task that is starting into the registry, with a reference of its own.
    void RegisterTask(VTask* inTask);

    // On a fiber: the scheduler's Yield (gives way to the next fiber that can
    // run); on a thread that is no fiber, nothing.
    void Yield();
    // On a fiber: the scheduler's YieldNow; otherwise gives the processor away once.
    void YieldNow();
    // Wait while the value at inFlag equals inValue, through the scheduler.
    void CurrentFiberWaitFlag(const int32_t* inFlag, int32_t inValue);
    bool CurrentFiberWaitFlagWithTimeout(const int32_t* inFlag, int32_t inValue, int32_t inMilliseconds);
    // Switches to a fiber task of the caller's thread.
    void YieldToFiber(VTask* inTask);
    // Null is ignored; the manager retains the new scheduler and releases the old.
    void SetFiberScheduler(IFiberScheduler* inScheduler);
    IFiberScheduler* RetainFiberScheduler();
    // A fiber task that will not be scheduled again (and is not the current
    // task): its death waiters wake and it becomes dead.
    void FiberStoppedBeingScheduled(VTask* inTask);
    XLinuxTaskMgr& GetPlatform() { return fPlatform; }

    // Task-data keys: numbers from 1, reusing deleted ones first. The
    // destructor (may be null) is called on a task's datum when the task
    // ends, while the key exists.
    uint32_t CreateDataKey(TaskDataDestructor inDestructor);
    // Data stored under the key stay in the tasks; their destructor is no longer called.
    void DeleteDataKey(uint32_t inKey);
    bool CheckDataKey(uint32_t inKey);
    // The table's entry of a key; false, outDesc unchanged, for 0 or a key
    // never made.
    bool GetDataKeyDesc(uint32_t inKey, VTaskDataKeyDesc& outDesc);
    // Calls each key's destructor (key k for inData[k-1]) on the non-null data.
    void DisposeData(void** inData, size_t inCount);

    // Holds the message (retained) until inMilliseconds have passed, then
    // queues it on its target's task at an idle pass of any task. A null
    // message gives true. Negative delays count as 0.
    bool RegisterDelayedMessage(VMessage* inMessage, int32_t inMilliseconds);
    // Re-posts the delayed messages that are due.
    void _CheckDelayedMessages();
    // Aborts the delayed and queued messages of every task for the target.
    void CancelMessages(IMessageable* inTarget);
    int32_t CountMessagesFor(IMessageable* inTarget);

    uint32_t GetStackSizeForMainTask();
    uint32_t GetDefaultStackSize();
    void SetDefaultStackSize(uint32_t inSize);

    // The manager lock (recursive); guards the registry, task names and
    // death waiters. Does nothing while the manager is stopped.
    void Lock();
    void Unlock();

    static VTaskMgr sInstance;
    static bool sInstanceInited;

private:
    friend class VTask;

    struct DelayedMessage {
        VMessage* fMessage;
        uint32_t fDue;
    };

    // Removes and returns the first delayed message that matches; null when none.
    VMessage* _TakeFirstDelayed(bool (*inMatch)(const DelayedMessage&, const void*), const void* inArgument);

    VTask* fMainTask = nullptr;
    uint32_t fMainStackSize = 0;
    uint32_t fDefaultStackSize = 0;
    pthread_mutex_t fLock;
    bool fLockMade = false;
    XLinuxTaskMgr fPlatform;
    std::vector<DelayedMessage> fDelayed;
    std::vector<VTaskDataKeyDesc> fDataKeys; // key k at k - 1
    IFiberScheduler* fScheduler = nullptr;
};

} // namespace qurn
