// VFiber.h - fibers: cooperative flows of control that share one thread.
//
// A thread first becomes a fiber itself (ConvertThreadToFiber); it can then
// create fibers (CreateFiberEx), each with a stack of its own, and switch
// between them (SwitchToFiber). Only one fiber of a thread runs at a time and
// a fiber runs until it switches away. The fibers of one thread form a ring
// in creation order, which the round-robin scheduler walks; a fiber joins the
// ring when it is first switched to and leaves it when it exits for good
// (ExitToFiber) or is deleted.
//
// Built on ucontext (makecontext / swapcontext); under AddressSanitizer each
// switch is announced to it. A fiber is deleted from any thread once it has
// exited or was never switched to; a running fiber is not deleted.
#pragma once

#include <ucontext.h>

#include <cstddef>
#include <cstdint>

namespace qurn {

class VFiber;
[[noreturn]] void ExitToFiber(VFiber* inFiber);

class VFiber {
public:
    using EntryProc = void (*)(void* inData);

    ~VFiber();
    VFiber(const VFiber&) = delete;
    VFiber& operator=(const VFiber&) = delete;

    bool IsConverted() const { return fConverted; }
    void* GetData() const { return fData; }
    void SetData(void* inData) { fData = inData; }
    bool IsValid() const { return fConverted || fStack != nullptr; }

    // The calling thread's fiber; null when the thread is no fiber.
    static VFiber* GetCurrent();

    // Waiting state, kept for the scheduler: the fiber waits while the value
    // at the flag equals the value, until the deadline (monotonic
    // nanoseconds; negative: none).
    void SetWait(const int32_t* inFlag, int32_t inValue, int64_t inDeadline);
    void ClearWait();
    // Not exited, and not waiting on a condition that still holds.
    bool IsRunnable(int64_t inNow) const;
    // The wait's deadline when the fiber waits with one, else -1.
    int64_t GetWaitDeadline() const { return fWaitFlag != nullptr ? fWaitDeadline : -1; }
    // The next fiber of the ring after this one (this one when alone).
    VFiber* GetNextInRing() const { return fRingNext; }

private:
    friend VFiber* ConvertThreadToFiber(void*);
    friend VFiber* CreateFiberEx(size_t, size_t, uint32_t, VFiber::EntryProc, void*);
    friend void SwitchToFiber(VFiber*);
    friend void ExitToFiber(VFiber*);
    friend void ConvertFiberToThread();
    friend void DeleteFiber(VFiber*);

    VFiber() = default;
    static void _Trampoline();
    void _LinkAfter(VFiber* inPrevious);
    void _Unlink();

    ucontext_t fContext{};
    void* fData = nullptr;
    EntryProc fEntry = nullptr;
    char* fAllocation = nullptr;
    size_t fAllocationSize = 0;
    char* fStack = nullptr;
    size_t fStackSize = 0;
    bool fConverted = false;
    bool fExited = false;
    VFiber* fRingNext = this;
    VFiber* fRingPrevious = this;
    bool fInRing = false;
    // AddressSanitizer's record of the fiber's fake stack while it is switched out.
    void* fFakeStack = nullptr;
    const int32_t* fWaitFlag = nullptr;
    int32_t fWaitValue = 0;
    int64_t fWaitDeadline = -1;
};

// Makes the calling thread a fiber with the data (returns its fiber when it is one already).
VFiber* ConvertThreadToFiber(void* inData);
// Undoes ConvertThreadToFiber: the thread's fiber record goes (the caller frees its data).
void ConvertFiberToThread();
// A new fiber running inEntry(inData) on a stack of inStackSize bytes (rounded
// to pages, with a guard page below); null when it cannot be made. The
// commit size and the flags are not used.
VFiber* CreateFiberEx(size_t inCommitSize, size_t inStackSize, uint32_t inFlags, VFiber::EntryProc inEntry,
                      void* inData);
VFiber* GetCurrentFiber();
// The data of the calling thread's fiber; null when the thread is no fiber.
void* GetFiberData();
// Switches the calling thread to the fiber (a fiber of the same thread);
// returns when some fiber switches back. Nothing when it is the caller.
void SwitchToFiber(VFiber* inFiber);
// Leaves the calling fiber for good and switches to the target (the thread's
// own fiber when null); never returns.
[[noreturn]] void ExitToFiber(VFiber* inFiber);
void DeleteFiber(VFiber* inFiber);

// Called on the fiber that a switch resumes, once the switch is complete.
using FiberResumeHook = void (*)();
void SetFiberResumeHook(FiberResumeHook inHook);

// Monotonic nanoseconds, the scheduler's clock.
int64_t FiberClockNow();

// Wakes threads whose fibers all wait, so they look at their flags again.
// Called after a flag that fibers may wait on was changed from another thread.
void NotifyFiberWaiters();
// Blocks the calling thread until NotifyFiberWaiters, the deadline (monotonic
// nanoseconds; negative: none) or a short poll interval has passed, unless
// inStillBlocked, asked after the notification count was read, says not to.
void BlockFiberThread(int64_t inDeadline, bool (*inStillBlocked)(void*), void* inArgument);

} // namespace qurn
