/*
 * Runs a task on its own POSIX thread, or wraps the existing thread for the main task. Creation
 * and start are separate: the new thread publishes its data through one semaphore, then blocks on
 * a second one until Run or the destructor posts it. The flag fRunRequested tells the thread which
 * of the two woke it. After the start, that second semaphore carries the task's wake-ups. Both
 * ways out of a running task, returning from _Run and calling Exit, go through _Finish.
 */
#include "XLinuxTask_preemptive.h"

#include "VErrorBase.h"
#include "VInterlocked.h"
#include "VTask.h"
#include "VTask_p.h"
#include "XLinuxTask_fiber.h"

#include <link.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace qurn {

namespace {

// Adds each module's TLS segment, rounded up to its alignment: 100 bytes aligned to 64 count as
// 128. Returning 0 makes dl_iterate_phdr go on to the next module.
int SumStaticTLS(dl_phdr_info* inInfo, size_t, void* ioSum)
{
    for (int i = 0; i < inInfo->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = inInfo->dlpi_phdr[i];
        if (header.p_type == PT_TLS) {
            // An alignment of 0 is taken as 1, which also keeps the rounding from dividing by
            // zero.
            const size_t align = header.p_align > 0 ? header.p_align : 1;
            *static_cast<size_t*>(ioSum) += (header.p_memsz + align - 1) / align * align;
        }
    }
    return 0;
}

// What glibc takes from the top of a stack it is given: the thread
// descriptor and the static TLS of the loaded modules, with room to spare.
size_t GlibcStackReserve()
{
    // Computed on the first call and kept, so modules loaded later do not change it.
    static const size_t reserve = [] {
        size_t tls = 0;
        dl_iterate_phdr(SumStaticTLS, &tls);
        const size_t page = XLinuxStackMemory::PageSize();
        const size_t bytes = tls + 16 * 1024;
        // Rounds up to whole pages: with 4096-byte pages, 5000 bytes of TLS plus 16384 give 21384,
        // which becomes 24576.
        return (bytes + page - 1) / page * page;
    }();
    return reserve;
}

void WaitSemaphore(sem_t* inSemaphore)
{
    // A signal can interrupt the wait with EINTR, which is not a wake-up, so the wait is repeated.
    while (sem_wait(inSemaphore) != 0 && errno == EINTR) {
    }
}

} // namespace

XLinuxTask_preemptive::XLinuxTask_preemptive(VTask* inTask, bool inExistingThread)
    : XLinuxTask(inTask, inExistingThread)
{
}

XLinuxTask_preemptive* XLinuxTask_preemptive::Create(VTask* inTask, bool inFibers)
{
    XLinuxTask_preemptive* task = new XLinuxTask_preemptive(inTask, false);
    if (task == nullptr)
        return nullptr;
    if (!task->_CreateThread(inFibers)) {
        // The destructor can take a half-built back end: fJoinable and the two Made flags tell it
        // what exists.
        delete task;
        return nullptr;
    }
    return task;
}

XLinuxTask_preemptive* XLinuxTask_preemptive::CreateMain(VTask* inTask, int32_t inTaskID, bool inFibers)
{
    XLinuxTask_preemptive* task = new XLinuxTask_preemptive(inTask, true);
    if (task == nullptr)
        return nullptr;
    // A failure here does not fail the call; the flag stays false and WakeUp, Freeze and Sleep
    // then do nothing.
    if (sem_init(&task->fSemaphore, 0, 0) == 0)
        task->fSemaphoreMade = true;
    if (inFibers) {
        task->fFiber = GetCurrentFiber();
        // The main task is its own next task, so fibers started from it return to it.
        task->fNextTask = inTask;
        if (task->fFiber != nullptr) {
            // Replaces the record made when the thread was converted, which named no task.
            delete static_cast<_FiberData*>(task->fFiber->GetData());
            task->fFiber->SetData(new _FiberData{inTask, inTaskID});
        }
    }
    return task;
}

bool XLinuxTask_preemptive::_CreateThread(bool inFibers)
{
    fFibers = inFibers;
    fStackSize = EffectiveStackSize(fTask->GetStackSize());
    if (int error = fStackMemory.Allocate(fStackSize + GlibcStackReserve()); error != 0) {
        _ThrowNativeError(error);
        return false;
    }
    if (sem_init(&fSemaphore, 0, 0) != 0) {
        _ThrowNativeError(errno);
        return false;
    }
    fSemaphoreMade = true;
    if (sem_init(&fPublished, 0, 0) != 0) {
        _ThrowNativeError(errno);
        return false;
    }
    fPublishedMade = true;
    pthread_attr_t attr;
    int error = pthread_attr_init(&attr);
    if (error == 0) {
        error = pthread_attr_setstack(&attr, fStackMemory.GetStackBottom(), fStackMemory.GetStackBytes());
        if (error == 0)
            error = pthread_create(&fThread, &attr, &_ThreadProc, this);
        pthread_attr_destroy(&attr);
    }
    if (error != 0) {
        _ThrowNativeError(error);
        return false;
    }
    // From here on the destructor has to wake the thread and join or detach it.
    fHasThread = true;
    fJoinable = true;
    // The thread tells its number before it waits for Run.
    WaitSemaphore(&fPublished);
    return true;
}

void* XLinuxTask_preemptive::_ThreadProc(void* inSelf)
{
    auto* self = static_cast<XLinuxTask_preemptive*>(inSelf);
    char stackTop = 0;
    // The creator recorded the thread itself (pthread_create).
    self->_TakeCallingThread(&stackTop, false);
    // The task's part ends below glibc's room, so the top is the bottom plus the task's size, not
    // the whole mapping.
    self->fStackTop = self->fStackMemory.GetStackBottom() + self->fStackSize;
    if (self->fFibers) {
        // Done before fPublished is posted, so the fiber and the next task are set by the time
        // Create returns.
        self->fFiber = ConvertThreadToFiber(new _FiberData{self->fTask, self->GetSystemThreadID()});
        self->fNextTask = self->fTask;
    }
    sem_post(&self->fPublished);
    WaitSemaphore(&self->fSemaphore);
    if (VInterlocked::AtomicAdd(&self->fRunRequested, 0) == 0) {
        // Never run: the back end is being destroyed.
        if (self->fFiber != nullptr) {
            delete static_cast<_FiberData*>(self->fFiber->GetData());
            self->fFiber = nullptr;
            ConvertFiberToThread();
        }
        return nullptr;
    }
    task_p::SetThreadTask(self->fTask);
    self->fTask->_Run();
    self->_Finish();
    return nullptr;
}

void XLinuxTask_preemptive::_Finish()
{
    // The fiber record goes while the back end is certain to exist, that is, before the task is
    // marked dead.
    if (fFiber != nullptr) {
        delete static_cast<_FiberData*>(fFiber->GetData());
        fFiber->SetData(nullptr);
        fFiber = nullptr;
        ConvertFiberToThread();
    }
    task_p::SetThreadTask(nullptr);
    // From here on the task may go away at any moment.
    fTask->_SetStateDead();
}

bool XLinuxTask_preemptive::Run()
{
    if (!fHasThread || fExistingThread)
        return false;
    // Set before the post; otherwise the woken thread could read 0 and end without running the
    // task.
    VInterlocked::Exchange(&fRunRequested, 1);
    sem_post(&fSemaphore);
    return true;
}

void XLinuxTask_preemptive::WakeUp()
{
    if (fSemaphoreMade)
        sem_post(&fSemaphore);
}

void XLinuxTask_preemptive::Freeze()
{
    if (fSemaphoreMade)
        WaitSemaphore(&fSemaphore);
}

void XLinuxTask_preemptive::Sleep(int32_t inMilliseconds)
{
    // Without a positive time the call returns at once and leaves a pending wake-up in the
    // semaphore.
    if (!fSemaphoreMade || inMilliseconds <= 0)
        return;
    timespec deadline{};
    // The monotonic clock keeps changes of the system's date from stretching or cutting the sleep.
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    // Nanoseconds must stay below one second, so the excess is carried: 1500 ms from a tv_nsec of
    // 700000000 gives 1200000000, which adds 1 + 1 seconds and leaves 200000000.
    const int64_t nanoseconds = deadline.tv_nsec + static_cast<int64_t>(inMilliseconds % 1000) * 1000000;
    deadline.tv_sec += inMilliseconds / 1000 + static_cast<time_t>(nanoseconds / 1000000000);
    deadline.tv_nsec = static_cast<long>(nanoseconds % 1000000000);
    // The deadline is absolute, so waiting again after a signal does not lengthen the sleep.
    while (sem_clockwait(&fSemaphore, CLOCK_MONOTONIC, &deadline) != 0 && errno == EINTR) {
    }
}

void XLinuxTask_preemptive::Exit(VTask*)
{
    // Only the task's own thread may go on, since pthread_exit ends whichever thread calls it.
    if (fExistingThread || !fHasThread || !pthread_equal(fThread, pthread_self()))
        return;
    _Finish();
    pthread_exit(nullptr);
}

XLinuxTask_preemptive::~XLinuxTask_preemptive()
{
    if (fJoinable) {
        // A thread still waiting to start wakes, finds no run asked, and ends.
        sem_post(&fSemaphore);
        if (pthread_equal(fThread, pthread_self())) {
            // Released on its own thread: it cannot wait for itself, and its
            // stack is in use, so the stack stays mapped.
            pthread_detach(fThread);
            fStackMemory.fAllocation = nullptr;
        } else {
            pthread_join(fThread, nullptr);
        }
    }
    // Stack and semaphores are released after the join, when the thread can no longer use them.
    fStackMemory.Free();
    if (fSemaphoreMade)
        sem_destroy(&fSemaphore);
    if (fPublishedMade)
        sem_destroy(&fPublished);
    if (fExistingThread && fFiber != nullptr) {
        // The main thread's fiber stays the thread's; only its record of the task goes.
        delete static_cast<_FiberData*>(fFiber->GetData());
        fFiber->SetData(nullptr);
        fFiber = nullptr;
    }
}

} // namespace qurn
