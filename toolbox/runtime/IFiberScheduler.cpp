#include "IFiberScheduler.h"

#include "VFiber.h"

#include <sched.h>

#include <atomic>

namespace qurn {

namespace {

int32_t LoadFlag(const int32_t* inFlag)
{
    return std::atomic_ref<int32_t>(*const_cast<int32_t*>(inFlag)).load();
}

// The next fiber of the ring after inFrom that can run, or null.
VFiber* NextRunnable(VFiber* inFrom, int64_t inNow)
{
    for (VFiber* fiber = inFrom->GetNextInRing(); fiber != inFrom; fiber = fiber->GetNextInRing()) {
        if (fiber->IsRunnable(inNow))
            return fiber;
    }
    return nullptr;
}

struct BlockedRing {
    VFiber* fSelf;
};

// Asked after the thread read the notification count: still nothing to run?
bool StillBlocked(void* inArgument)
{
    VFiber* self = static_cast<BlockedRing*>(inArgument)->fSelf;
    const int64_t now = FiberClockNow();
    return !self->IsRunnable(now) && NextRunnable(self, now) == nullptr;
}

// The nearest deadline of the ring's waits; -1 when none has one.
int64_t NearestDeadline(VFiber* inSelf)
{
    int64_t nearest = inSelf->GetWaitDeadline();
    for (VFiber* fiber = inSelf->GetNextInRing(); fiber != inSelf; fiber = fiber->GetNextInRing()) {
        int64_t deadline = fiber->GetWaitDeadline();
        if (deadline >= 0 && (nearest < 0 || deadline < nearest))
            nearest = deadline;
    }
    return nearest;
}

struct FlagWait {
    const int32_t* fFlag;
    int32_t fValue;
};

bool FlagUnchanged(void* inArgument)
{
    auto* wait = static_cast<FlagWait*>(inArgument);
    return LoadFlag(wait->fFlag) == wait->fValue;
}

} // namespace

bool VScheduler_void::WaitFlagWithTimeout(const int32_t* inFlag, int32_t inValue, int32_t)
{
    return inFlag != nullptr && LoadFlag(inFlag) != inValue;
}

void VScheduler_roundRobin::Yield()
{
    VFiber* self = VFiber::GetCurrent();
    if (self == nullptr)
        return;
    if (VFiber* next = NextRunnable(self, FiberClockNow()))
        SwitchToFiber(next);
}

void VScheduler_roundRobin::YieldNow()
{
    VFiber* self = VFiber::GetCurrent();
    VFiber* next = self != nullptr ? NextRunnable(self, FiberClockNow()) : nullptr;
    if (next != nullptr)
        SwitchToFiber(next);
    else
        sched_yield();
}

void VScheduler_roundRobin::WaitFlag(const int32_t* inFlag, int32_t inValue)
{
    _Wait(inFlag, inValue, -1);
}

bool VScheduler_roundRobin::WaitFlagWithTimeout(const int32_t* inFlag, int32_t inValue, int32_t inMilliseconds)
{
    const int64_t deadline = FiberClockNow() + static_cast<int64_t>(inMilliseconds > 0 ? inMilliseconds : 0) * 1000000;
    return _Wait(inFlag, inValue, deadline);
}

bool VScheduler_roundRobin::_Wait(const int32_t* inFlag, int32_t inValue, int64_t inDeadline)
{
    if (inFlag == nullptr)
        return false;
    VFiber* self = VFiber::GetCurrent();
    for (;;) {
        if (LoadFlag(inFlag) != inValue)
            return true;
        const int64_t now = FiberClockNow();
        if (inDeadline >= 0 && now >= inDeadline)
            return false;
        if (self == nullptr) {
            // A thread that is no fiber has nobody to give way to: it blocks.
            FlagWait wait{inFlag, inValue};
            BlockFiberThread(inDeadline, FlagUnchanged, &wait);
            continue;
        }
        self->SetWait(inFlag, inValue, inDeadline);
        if (VFiber* next = NextRunnable(self, now)) {
            SwitchToFiber(next);
        } else {
            BlockedRing ring{self};
            BlockFiberThread(NearestDeadline(self), StillBlocked, &ring);
        }
        self->ClearWait();
    }
}

} // namespace qurn
