/*
 * Implements a set-or-clear flag that threads await on a condition variable and fibers through the
 * task manager. fSet, guarded by fMutex, decides for both kinds of waiter; fWakeCount tells a
 * fiber that a set took place since it last looked. Unlock therefore sets the flag first, then
 * raises the counter and notifies the fibers.
 */
#include "VSyncEvent.h"

#include "VFiber.h"
#include "VInterlocked.h"
#include "VTask.h"
#include "VTaskMgr.h"
#include "VTask_p.h"

#include <cerrno>
#include <ctime>

namespace qurn {

namespace {

constexpr int64_t kNanosecondsPerSecond = 1000000000;

// The nanoseconds must stay below one second, so their excess is carried. At 10.7 s, 2500 ms gives
// 500000000 + 700000000 = 1200000000 ns, hence 10 + 2 + 1 = 13 s and 200000000 ns.
timespec DeadlineAfter(int32_t inMilliseconds)
{
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    int64_t nanoseconds = deadline.tv_nsec + static_cast<int64_t>(inMilliseconds % 1000) * 1000000;
    deadline.tv_sec += inMilliseconds / 1000 + nanoseconds / kNanosecondsPerSecond;
    deadline.tv_nsec = static_cast<long>(nanoseconds % kNanosecondsPerSecond);
    return deadline;
}

// A fiber must not block its thread: it waits through the scheduler.
bool WaitsAsFiber()
{
    if (!VTaskMgr::IsInited())
        return false;
    VTask* task = task_p::GetThreadTask();
    return task != nullptr && task->IsFiber();
}

} // namespace

bool VSyncEvent::IsSet()
{
    pthread_mutex_lock(&fMutex);
    bool set = fSet;
    pthread_mutex_unlock(&fMutex);
    return set;
}

VSyncEvent::VSyncEvent()
{
    pthread_mutex_init(&fMutex, nullptr);
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    // Deadlines must not move when someone sets the wall clock.
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(&fCondition, &attributes);
    pthread_condattr_destroy(&attributes);
}

VSyncEvent::~VSyncEvent()
{
    pthread_cond_destroy(&fCondition);
    pthread_mutex_destroy(&fMutex);
}

bool VSyncEvent::Lock()
{
    if (WaitsAsFiber()) {
        for (;;) {
            // The count must be read before the flag: an Unlock that falls between the test and
            // the wait has then moved fWakeCount past the value handed over. Read the other way
            // round, that wake could be missed.
            const int32_t count = GetWakeCount();
            if (IsSet())
                return true;
            VTaskMgr::sInstance.CurrentFiberWaitFlag(&fWakeCount, count);
        }
    }
    pthread_mutex_lock(&fMutex);
    while (!fSet)
        pthread_cond_wait(&fCondition, &fMutex);
    pthread_mutex_unlock(&fMutex);
    return true;
}

bool VSyncEvent::Lock(int32_t inMilliseconds)
{
    if (inMilliseconds > 0 && WaitsAsFiber()) {
        const int64_t deadline = FiberClockNow() + static_cast<int64_t>(inMilliseconds) * 1000000;
        for (;;) {
            const int32_t count = GetWakeCount();
            if (IsSet())
                return true;
            const int64_t left = deadline - FiberClockNow();
            if (left <= 0)
                return false;
            // Rounds up to whole milliseconds: 1200000 ns left asks for 2 ms, and 1 ns for 1 ms
            // rather than 0, which would make the loop spin until the deadline.
            VTaskMgr::sInstance.CurrentFiberWaitFlagWithTimeout(&fWakeCount, count,
                                                                static_cast<int32_t>((left + 999999) / 1000000));
        }
    }
    pthread_mutex_lock(&fMutex);
    if (!fSet && inMilliseconds > 0) {
        timespec deadline = DeadlineAfter(inMilliseconds);
        while (!fSet) {
            if (pthread_cond_timedwait(&fCondition, &fMutex, &deadline) == ETIMEDOUT)
                break;
        }
    }
    // The flag decides, not the time-out: an Unlock that got the mutex just as the deadline passed
    // still counts as success.
    bool set = fSet;
    pthread_mutex_unlock(&fMutex);
    return set;
}

bool VSyncEvent::Unlock()
{
    pthread_mutex_lock(&fMutex);
    fSet = true;
    pthread_cond_broadcast(&fCondition);
    pthread_mutex_unlock(&fMutex);
    VInterlocked::Increment(&fWakeCount);
    NotifyFiberWaiters();
    return true;
}

void VSyncEvent::Reset()
{
    pthread_mutex_lock(&fMutex);
    fSet = false;
    pthread_mutex_unlock(&fMutex);
}

int32_t VSyncEvent::GetWakeCount() const
{
    // Adding 0 is an atomic read. The cast is needed for the call's pointer type and leaves the
    // value unchanged.
    return VInterlocked::AtomicAdd(const_cast<int32_t*>(&fWakeCount), 0);
}

} // namespace qurn
