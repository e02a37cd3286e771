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
// The thread that calls Init changes number when it becomes the main task
// (and back at DeInit), so it must hold no toolbox lock across those calls.
#pragma once

#include "VRefPtr.h"

#include <pthread.h>

#include <cstdint>
#include <vector>

namespace qurn {

class VProcess;
class VTask;

class VTaskMgr {
public:
    VTaskMgr();
    ~VTaskMgr();

    VTaskMgr(const VTaskMgr&) = delete;
    VTaskMgr& operator=(const VTaskMgr&) = delete;

    static VTaskMgr* Get() { return &sInstance; }

    // Makes the calling thread the main task. The process object is not
    // needed yet and may be null. Calling it again while started does nothing.
    static bool Init(VProcess* inProcess = nullptr);
    // Ends the main task and stops the manager; other tasks are not touched.
    static void DeInit();
    static bool IsInited() { return sInstanceInited; }

    // The calling thread's task number; never 0. Takes no lock after the
    // thread's first call.
    int32_t GetCurrentTaskID();

    // A number for a new task without a system thread of its own, from the
    // shared negative pool. The task gives it back when it is purged.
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

    // Gives way to other fibers; threads have none, so this does nothing on them.
    void Yield();
    // Gives the processor away once.
    void YieldNow();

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

    VTask* fMainTask = nullptr;
    uint32_t fMainStackSize = 0;
    uint32_t fDefaultStackSize = 0;
    pthread_mutex_t fLock;
    bool fLockMade = false;
};

} // namespace qurn
