// XLinuxTask_preemptive.h - a task on a POSIX thread of its own.
//
// The thread is created with the back end, on a stack that the toolbox maps
// itself (whole pages, one page without access below it, so an overflow
// faults instead of writing into other memory), and waits on the back end's
// semaphore until Run. The same semaphore carries WakeUp to Sleep and
// Freeze; it counts, so a wake-up given while nobody waits ends the next wait
// at once. Destroying a back end whose thread never ran lets the thread end
// and joins it.
//
// glibc keeps the thread's descriptor and static TLS at the top of a stack it
// is given: room for them is mapped above the task's stack.
//
// The main task's back end stands for the thread that started the toolbox
// (the existing thread); it only has the semaphore.
#pragma once

#include "XLinuxTask.h"

#include <semaphore.h>

namespace qurn {

class XLinuxTask_preemptive : public XLinuxTask {
public:
    // A back end with its thread, waiting for Run; null (the error recorded,
    // component 'POSX') when the stack, the semaphore or the thread cannot be made.
    static XLinuxTask_preemptive* Create(VTask* inTask, bool inFibers);
    // The calling thread, for the main task.
    static XLinuxTask_preemptive* CreateMain(VTask* inTask, int32_t inTaskID, bool inFibers);
    ~XLinuxTask_preemptive() override;

    bool Run() override;
    void WakeUp() override;
    void Freeze() override;
    void Sleep(int32_t inMilliseconds) override;
    // On the task's own thread: marks the task dead and ends the thread
    // (pthread_exit). On the existing thread only the fiber record goes.
    void Exit(VTask* inNext) override;
    int32_t GetValueForVTaskID() const override { return GetSystemThreadID(); }

    // The bytes mapped for the stack: guard page, task stack and glibc's room.
    size_t GetAllocationSize() const { return fStackMemory.fAllocationSize; }

private:
    XLinuxTask_preemptive(VTask* inTask, bool inExistingThread);
    bool _CreateThread(bool inFibers);
    static void* _ThreadProc(void* inSelf);
    // Frees the thread's fiber record and marks the task dead.
    void _Finish();

    XLinuxStackMemory fStackMemory;
    sem_t fSemaphore;
    bool fSemaphoreMade = false;
    sem_t fPublished;
    bool fPublishedMade = false;
    bool fFibers = false;
    bool fJoinable = false;
    int32_t fRunRequested = 0;
};

} // namespace qurn
