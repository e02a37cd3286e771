#include "VCriticalSection.h"

#include "VInterlocked.h"
#include "VSyncEvent.h"
#include "VTaskMgr.h"

#include <sched.h>

#include <atomic>
#include <new>

namespace qurn {

namespace {

// The one place where a section learns who is calling.
inline int32_t CallerTaskID() { return VTaskMgr::sInstance.GetCurrentTaskID(); }

} // namespace

VCriticalSection::~VCriticalSection()
{
    while (GetDepth() != 0)
        Unlock();
    // The final unlock dropped the event; this only guards against a section
    // destroyed while a locker was still installing one.
    VSyncEvent* event = static_cast<VSyncEvent*>(VInterlocked::ExchangeVoidPtr(reinterpret_cast<void**>(&fEvent), nullptr));
    if (event != nullptr)
        event->Release();
}

int32_t VCriticalSection::TakeSpinFlag()
{
    // One atomic OR both takes the flag and reads the depth stored with it.
    std::atomic_ref<uint32_t> word(*reinterpret_cast<uint32_t*>(&fCountWord));
    for (;;) {
        uint32_t before = word.fetch_or(kSpinMask, std::memory_order_seq_cst);
        if ((before & kSpinMask) == 0)
            return static_cast<int32_t>(before & kDepthMask);
        sched_yield();
    }
}

void VCriticalSection::ReleaseSpinFlag(int32_t inDepth)
{
    // A release store is all a spin lock needs to publish the fields it guarded.
    std::atomic_ref<int32_t>(fCountWord).store(inDepth & kDepthMask, std::memory_order_release);
}

void VCriticalSection::SetOwner(int32_t inOwner)
{
    // Written under the spin flag, whose release publishes it; atomic only so
    // that GetOwner may read it without the flag.
    std::atomic_ref<int32_t>(fOwner).store(inOwner, std::memory_order_relaxed);
}

bool VCriticalSection::Lock()
{
    const int32_t caller = CallerTaskID();
    int32_t depth = TakeSpinFlag();
    for (;;) {
        if (fOwner == 0 || fOwner == caller) {
            SetOwner(caller);
            ReleaseSpinFlag(depth + 1);
            return true;
        }
        if (fEvent != nullptr) {
            // Our own reference keeps the event alive after the unlock drops the section's.
            VSyncEvent* event = fEvent;
            event->Retain();
            ReleaseSpinFlag(depth);
            event->Lock();
            event->Release();
            depth = TakeSpinFlag();
            continue;
        }
        // Nobody waits yet: make the event without holding the spin flag.
        ReleaseSpinFlag(depth);
        VSyncEvent* created = new (std::nothrow) VSyncEvent;
        depth = TakeSpinFlag();
        if (created == nullptr) {
            // No memory for an event: poll until the holder lets go.
            ReleaseSpinFlag(depth);
            sched_yield();
            depth = TakeSpinFlag();
            continue;
        }
        if (fOwner == 0) {
            SetOwner(caller);
            ReleaseSpinFlag(depth + 1);
            created->Release();
            return true;
        }
        if (fEvent != nullptr) {
            ReleaseSpinFlag(depth);
            created->Release();
            sched_yield();
            depth = TakeSpinFlag();
            continue;
        }
        fEvent = created; // the section keeps the creation reference
    }
}

bool VCriticalSection::TryToLock()
{
    const int32_t caller = CallerTaskID();
    int32_t depth = TakeSpinFlag();
    if (fOwner != 0 && fOwner != caller) {
        ReleaseSpinFlag(depth);
        return false;
    }
    SetOwner(caller);
    ReleaseSpinFlag(depth + 1);
    return true;
}

bool VCriticalSection::Unlock()
{
    int32_t depth = TakeSpinFlag();
    if (depth == 0) {
        // Unlocking a free section would corrupt the depth and wake nobody.
        ReleaseSpinFlag(0);
        return false;
    }
    --depth;
    if (depth != 0) {
        ReleaseSpinFlag(depth);
        return true;
    }
    SetOwner(0);
    // fEvent only changes under the spin flag, so the uncontended case needs no exchange.
    VSyncEvent* event = fEvent;
    if (event != nullptr)
        VInterlocked::ExchangeVoidPtr(reinterpret_cast<void**>(&fEvent), nullptr);
    ReleaseSpinFlag(0);
    if (event != nullptr) {
        event->Unlock();
        event->Release();
    }
    return true;
}

int32_t VCriticalSection::GetOwner() const
{
    return std::atomic_ref<int32_t>(const_cast<int32_t&>(fOwner)).load(std::memory_order_relaxed);
}

int32_t VCriticalSection::GetDepth() const
{
    return std::atomic_ref<int32_t>(const_cast<int32_t&>(fCountWord)).load(std::memory_order_seq_cst) & kDepthMask;
}

} // namespace qurn
