// XLinuxTask.h - the platform back end of a task: its thread or its fiber.
//
// Each task that can run owns one back end. XLinuxTask_preemptive stands for a
// POSIX thread of the task's own (or, for the main task, the thread that
// started the toolbox); XLinuxTask_fiber for a fiber that runs on the main
// task's thread in a process started with the fibers flag.
#pragma once

#include "VObject.h"

#include <pthread.h>

#include <cstdint>

namespace qurn {

class VFiber;
class VTask;

// Sizes of a task's stack: the size asked for raised to whole pages, and the
// allocation that adds one page without access rights below it (the guard).
struct XLinuxStackLayout {
    uint32_t fStackSize;
    uint32_t fAllocationSize;
};
XLinuxStackLayout ComputeStackLayout(uint32_t inRequested, uint32_t inPageSize);

// Stack memory from mmap: [guard page][stack], the guard page without access.
struct XLinuxStackMemory {
    char* fAllocation = nullptr;
    size_t fAllocationSize = 0;

    // Maps a guard page plus inBytes (whole pages); an errno value on failure, else 0.
    int Allocate(size_t inBytes);
    void Free();
    char* GetStackBottom() const { return fAllocation != nullptr ? fAllocation + PageSize() : nullptr; }
    size_t GetStackBytes() const { return fAllocation != nullptr ? fAllocationSize - PageSize() : 0; }
    static size_t PageSize();
};

// The stack size to allocate for a task that asked for inRequested bytes:
// whole pages, and under AddressSanitizer (whose frames are larger) not below
// a floor that small requests would not reach.
uint32_t EffectiveStackSize(uint32_t inRequested);

class XLinuxTask : public VObject {
public:
    // inExistingThread: the back end stands for the calling thread, which
    // existed before it (the main task).
    XLinuxTask(VTask* inTask, bool inExistingThread);
    ~XLinuxTask() override;

    XLinuxTask(const XLinuxTask&) = delete;
    XLinuxTask& operator=(const XLinuxTask&) = delete;

    // Starts the task; false when it cannot run.
    virtual bool Run() = 0;
    // Ends a Sleep or Freeze (or makes the next one return at once).
    virtual void WakeUp() = 0;
    virtual void Freeze() = 0;
    virtual void Sleep(int32_t inMilliseconds) = 0;
    // Ends the calling task's thread or fiber; returns only for a thread that
    // existed before the task.
    virtual void Exit(VTask* inNext) = 0;
    // The system's number for the task (the thread's id); 0 when it has none.
    virtual int32_t GetValueForVTaskID() const { return 0; }

    // System and user CPU seconds of the thread; false (and zeros) when the
    // system does not tell.
    bool GetCPUTimes(double& outSystem, double& outUser) const;
    // CPU time over wall time since the previous call (or since the thread
    // became known), as a fraction of one processor.
    bool GetCPUUsage(double& outUsage) const;

    pthread_t GetThread() const { return fThread; }
    bool HasThread() const { return fHasThread; }
    int32_t GetSystemThreadID() const;
    VTask* GetTask() const { return fTask; }
    VTask* GetNextTask() const { return fNextTask; }
    void SetNextTask(VTask* inNext) { fNextTask = inNext; }
    VFiber* GetFiber() const { return fFiber; }
    uint32_t GetStackSize() const { return fStackSize; }
    bool IsExistingThread() const { return fExistingThread; }
    // Bytes left between a local variable of the caller and the bottom of the stack.
    uint32_t GetCurrentFreeStackSize() const;

protected:
    // Records the calling thread's number and the stack top (when not known
    // yet), and with inRecordThread the thread itself.
    void _TakeCallingThread(void* inStackTop, bool inRecordThread);

    pthread_t fThread{};
    bool fHasThread = false;
    int32_t fThreadID = 0;
    VFiber* fFiber = nullptr;
    VTask* fTask;
    VTask* fNextTask = nullptr;
    uint32_t fStackSize = 0;
    char* fStackTop = nullptr;
    bool fExistingThread;

private:
    mutable int64_t fLastUsageWall = 0;
    mutable int64_t fLastUsageCPU = 0;
};

} // namespace qurn
