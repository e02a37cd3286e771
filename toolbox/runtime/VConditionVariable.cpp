/*
 * Parks all waiters on one event that is made at the first wait and kept. The spin flag guards the
 * event pointer, the section and both counts, and is not held while a thread blocks on the event
 * or the section. A waiter counts itself in before it unlocks the section, so a broadcaster that
 * changes the condition under that section finds it counted.
 */
#include "VConditionVariable.h"

#include "VCriticalSection.h"
#include "VInterlocked.h"
#include "VSyncEvent.h"

#include <sched.h>

#include <new>

namespace qurn {

VConditionVariable::~VConditionVariable()
{
    if (fEvent != nullptr)
        fEvent->Release();
}

void VConditionVariable::TakeSpinFlag()
{
    while (VInterlocked::TestAndSet(&fSpinWord, kSpinBit))
        sched_yield();
}

void VConditionVariable::ReleaseSpinFlag() { VInterlocked::TestAndClear(&fSpinWord, kSpinBit); }

bool VConditionVariable::_Wait(VCriticalSection* inSection, bool inTimed, int32_t inMilliseconds)
{
    if (inSection == nullptr)
        return false;

    TakeSpinFlag();
    if (fWaiterCount == 0) {
        if (fEvent == nullptr) {
            // Made once and kept; allocation with the spin flag held is rare enough.
            fEvent = new (std::nothrow) VSyncEvent;
            if (fEvent == nullptr) {
                ReleaseSpinFlag();
                return false;
            }
        }
        fSection = inSection;
    } else if (fSection != inSection || fWaiterCount == UINT16_MAX) {
        ReleaseSpinFlag();
        return false;
    }
    ++fWaiterCount;
    VSyncEvent* event = fEvent; // lives until the destructor
    ReleaseSpinFlag();

    inSection->Unlock();

    bool woken = inTimed ? event->Lock(inMilliseconds) : event->Lock();

    TakeSpinFlag();
    if (--fWaiterCount == 0) {
        // A broadcast between its two spin-flag steps may not have signalled yet. The reset is
        // then left to Broadcast, which does it once both counts are 0; otherwise a late signal
        // would stay on for the next waiter.
        if (fBroadcastCount == 0)
            event->Reset();
        fSection = nullptr;
    }
    ReleaseSpinFlag();

    inSection->Lock();
    return woken;
}

bool VConditionVariable::Broadcast()
{
    TakeSpinFlag();
    if (fEvent != nullptr) {
        ++fBroadcastCount;
        ReleaseSpinFlag();
        fEvent->Unlock();
        TakeSpinFlag();
        --fBroadcastCount;
        if (fBroadcastCount == 0 && fWaiterCount == 0)
            fEvent->Reset();
    }
    ReleaseSpinFlag();
    return true;
}

} // namespace qurn
