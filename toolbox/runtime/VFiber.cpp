/*
 * Runs cooperative fibers on one thread by swapping ucontext contexts, with thread-local pointers
 * naming the running fiber and the head of the ring. A created fiber joins the ring at its first
 * switch, starts in the trampoline and ends in ExitToFiber, which leaves its memory for
 * DeleteFiber. Wait conditions are only recorded on a fiber and tested by IsRunnable; nothing here
 * picks the next fiber. A thread with nothing to run sleeps in BlockFiberThread on a futex counter
 * that NotifyFiberWaiters bumps. ConvertThreadToFiber has to come first, since a switch does
 * nothing without a current fiber.
 */
#include "VFiber.h"

#include "XLinuxTask.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#define QURN_FIBER_ASAN 1
#endif

namespace qurn {

namespace {

thread_local VFiber* tCurrentFiber = nullptr;
// The thread's own fiber (made by ConvertThreadToFiber): head of its ring.
thread_local VFiber* tThreadFiber = nullptr;
// A fiber that exits leaves this for the fiber it switches to, which frees
// nothing of it but may now let others do so.
FiberResumeHook sResumeHook = nullptr;

// Counts notifications; threads whose fibers all wait sleep on it.
std::atomic<int32_t> sWakeSequence{0};
// Lets NotifyFiberWaiters skip the system call while no thread sleeps. A sleeper raises it before
// its last flag test.
std::atomic<int32_t> sBlockedThreads{0};
// Longest sleep of a blocked thread: flags changed without a notification
// are still seen after this.
constexpr int64_t kPollNanoseconds = 10 * 1000000;

void AnnounceSwitch(void** ioFakeStack, const char* inBottom, size_t inSize)
{
#if QURN_FIBER_ASAN
    __sanitizer_start_switch_fiber(ioFakeStack, inBottom, inSize);
#else
    (void)ioFakeStack;
    (void)inBottom;
    (void)inSize;
#endif
}

void FinishSwitch(void* inFakeStack)
{
#if QURN_FIBER_ASAN
    __sanitizer_finish_switch_fiber(inFakeStack, nullptr, nullptr);
#else
    (void)inFakeStack;
#endif
}

void CallResumeHook()
{
    if (FiberResumeHook hook = sResumeHook)
        hook();
}

} // namespace

int64_t FiberClockNow()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void SetFiberResumeHook(FiberResumeHook inHook)
{
    sResumeHook = inHook;
}

VFiber::~VFiber() = default;

VFiber* VFiber::GetCurrent()
{
    return tCurrentFiber;
}

// Only records the condition; the fiber keeps running until it switches away. The flag must stay
// readable until ClearWait, because IsRunnable dereferences it.
void VFiber::SetWait(const int32_t* inFlag, int32_t inValue, int64_t inDeadline)
{
    fWaitFlag = inFlag;
    fWaitValue = inValue;
    fWaitDeadline = inDeadline;
}

void VFiber::ClearWait()
{
    fWaitFlag = nullptr;
    fWaitDeadline = -1;
}

bool VFiber::IsRunnable(int64_t inNow) const
{
    if (fExited)
        return false;
    if (fWaitFlag == nullptr)
        return true;
    // Another thread may change the flag, hence the atomic load; the const_cast only serves to
    // build the atomic_ref, and nothing is written.
    if (std::atomic_ref<int32_t>(*const_cast<int32_t*>(fWaitFlag)).load() != fWaitValue)
        return true;
    // With a deadline of 500, inNow 499 still waits and 500 runs; a negative deadline never
    // expires.
    return fWaitDeadline >= 0 && inNow >= fWaitDeadline;
}

void VFiber::_LinkAfter(VFiber* inPrevious)
{
    fRingPrevious = inPrevious;
    // The old successor must be read before inPrevious->fRingNext is overwritten below.
    fRingNext = inPrevious->fRingNext;
    inPrevious->fRingNext->fRingPrevious = this;
    inPrevious->fRingNext = this;
    fInRing = true;
}

void VFiber::_Unlink()
{
    if (!fInRing)
        return;
    fRingPrevious->fRingNext = fRingNext;
    fRingNext->fRingPrevious = fRingPrevious;
    // Self-links make a fiber outside the ring its own neighbour, as a new one is, so it can be
    // linked again.
    fRingNext = fRingPrevious = this;
    fInRing = false;
}

VFiber* ConvertThreadToFiber(void* inData)
{
    // A second call keeps the existing fiber and ignores inData.
    if (tThreadFiber != nullptr)
        return tThreadFiber;
    VFiber* fiber = new (std::nothrow) VFiber;
    if (fiber == nullptr)
        return nullptr;
    fiber->fConverted = true;
    fiber->fData = inData;
    fiber->fInRing = true;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        void* address = nullptr;
        size_t size = 0;
        if (pthread_attr_getstack(&attr, &address, &size) == 0) {
            fiber->fStack = static_cast<char*>(address);
            fiber->fStackSize = size;
        }
        pthread_attr_destroy(&attr);
    }
    tThreadFiber = fiber;
    tCurrentFiber = fiber;
    return fiber;
}

void ConvertFiberToThread()
{
    // Acts only while the thread's own fiber runs; deleting the head under another fiber would
    // leave that one without a fiber to return to.
    VFiber* fiber = tThreadFiber;
    if (fiber == nullptr || tCurrentFiber != fiber)
        return;
    // Fibers still in the ring belong to nobody now; they are not run again.
    while (fiber->fRingNext != fiber)
        fiber->fRingNext->_Unlink();
    tThreadFiber = nullptr;
    tCurrentFiber = nullptr;
    delete fiber;
}

VFiber* CreateFiberEx(size_t, size_t inStackSize, uint32_t, VFiber::EntryProc inEntry, void* inData)
{
    if (inEntry == nullptr)
        return nullptr;
    VFiber* fiber = new (std::nothrow) VFiber;
    if (fiber == nullptr)
        return nullptr;
    XLinuxStackMemory memory;
    // Clamping keeps the cast from wrapping: a request of 0x100000001 bytes would otherwise become
    // 1.
    if (memory.Allocate(EffectiveStackSize(static_cast<uint32_t>(inStackSize > UINT32_MAX ? UINT32_MAX : inStackSize))) != 0 ||
        getcontext(&fiber->fContext) != 0) {
        memory.Free();
        delete fiber;
        return nullptr;
    }
    fiber->fAllocation = memory.fAllocation;
    fiber->fAllocationSize = memory.fAllocationSize;
    fiber->fStack = memory.GetStackBottom();
    fiber->fStackSize = memory.GetStackBytes();
    fiber->fEntry = inEntry;
    fiber->fData = inData;
    fiber->fContext.uc_stack.ss_sp = fiber->fStack;
    fiber->fContext.uc_stack.ss_size = fiber->fStackSize;
    // With no successor context, returning from the trampoline would end the thread, so it
    // finishes through ExitToFiber instead.
    fiber->fContext.uc_link = nullptr;
    makecontext(&fiber->fContext, &VFiber::_Trampoline, 0);
    return fiber;
}

void VFiber::_Trampoline()
{
    // A first entry does not come back through swapcontext in SwitchToFiber, so the work done
    // after that call is repeated here; null means no fake stack was saved yet.
    FinishSwitch(nullptr);
    CallResumeHook();
    VFiber* self = tCurrentFiber;
    self->fEntry(self->fData);
    // An entry that returns leaves for the thread's own fiber.
    ExitToFiber(nullptr);
}

VFiber* GetCurrentFiber()
{
    return tCurrentFiber;
}

void* GetFiberData()
{
    VFiber* fiber = tCurrentFiber;
    return fiber != nullptr ? fiber->GetData() : nullptr;
}

void SwitchToFiber(VFiber* inFiber)
{
    VFiber* from = tCurrentFiber;
    if (inFiber == nullptr || from == nullptr || inFiber == from || inFiber->fExited)
        return;
    // The head's previous fiber is the tail, so a newcomer goes last: main, A becomes main, A, B.
    if (!inFiber->fInRing && tThreadFiber != nullptr)
        inFiber->_LinkAfter(tThreadFiber->fRingPrevious);
    // Must precede the swap, because the trampoline finds its own fiber through this pointer.
    tCurrentFiber = inFiber;
    AnnounceSwitch(&from->fFakeStack, inFiber->fStack, inFiber->fStackSize);
    swapcontext(&from->fContext, &inFiber->fContext);
    // Runs once something switches back; from lives on this fiber's stack and so names the resumed
    // fiber again.
    FinishSwitch(from->fFakeStack);
    CallResumeHook();
}

void ExitToFiber(VFiber* inFiber)
{
    VFiber* from = tCurrentFiber;
    VFiber* to = inFiber;
    if (to == nullptr || to == from || to->fExited)
        to = tThreadFiber;
    from->fExited = true;
    from->_Unlink();
    if (!to->fInRing)
        to->_LinkAfter(tThreadFiber->fRingPrevious);
    tCurrentFiber = to;
    // A null fake-stack record tells AddressSanitizer that this fiber ends.
    AnnounceSwitch(nullptr, to->fStack, to->fStackSize);
    // Saves nothing of the old fiber and returns only on failure, where abort keeps the noreturn
    // promise.
    setcontext(&to->fContext);
    abort();
}

void DeleteFiber(VFiber* inFiber)
{
    // Freeing the current fiber would take away the stack this call runs on.
    if (inFiber == nullptr || inFiber == tCurrentFiber)
        return;
    if (inFiber->fConverted) {
        if (inFiber == tThreadFiber)
            return; // ConvertFiberToThread removes it
    } else if (inFiber->fInRing) {
        // Switched to and never exited: it belongs to this thread's ring.
        inFiber->_Unlink();
    }
    XLinuxStackMemory memory;
    memory.fAllocation = inFiber->fAllocation;
    memory.fAllocationSize = inFiber->fAllocationSize;
    memory.Free();
    delete inFiber;
}

void NotifyFiberWaiters()
{
    // The count goes up before sleepers are looked for, so a thread about to sleep finds its
    // sequence stale.
    sWakeSequence.fetch_add(1);
    if (sBlockedThreads.load() > 0)
        syscall(SYS_futex, reinterpret_cast<int32_t*>(&sWakeSequence), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

void BlockFiberThread(int64_t inDeadline, bool (*inStillBlocked)(void*), void* inArgument)
{
    // Must be read before inStillBlocked is asked. If 7 is read here and a notification makes it
    // 8, the futex call sees the mismatch and returns at once instead of sleeping.
    const int32_t sequence = sWakeSequence.load();
    sBlockedThreads.fetch_add(1);
    if (inStillBlocked(inArgument)) {
        // A deadline 3 ms away waits 3 ms, one 50 ms away waits 10 ms, and one already passed does
        // not sleep.
        int64_t wait = kPollNanoseconds;
        if (inDeadline >= 0) {
            int64_t left = inDeadline - FiberClockNow();
            if (left < wait)
                wait = left;
        }
        if (wait > 0) {
            timespec relative{static_cast<time_t>(wait / 1000000000), static_cast<long>(wait % 1000000000)};
            syscall(SYS_futex, reinterpret_cast<int32_t*>(&sWakeSequence), FUTEX_WAIT_PRIVATE, sequence, &relative,
                    nullptr, 0);
        }
    }
    // The reason for waking is not reported, so callers have to test their conditions again.
    sBlockedThreads.fetch_sub(1);
}

} // namespace qurn
