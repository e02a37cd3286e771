// VSyncEvent.h - a manual-reset event shared by reference count.
//
// A new event is clear and holds one reference. Unlock sets it and wakes every
// waiter; it stays set, and every wait that begins while it is set returns at
// once, until Reset clears it. Waits measure time on the monotonic clock and
// run to their deadline: a spurious wake-up of the system condition is not
// taken for a time-out. A waiter must hold its own reference to the event
// for the whole wait. A fiber waits through the fiber scheduler, so the other
// fibers of its thread go on meanwhile.
#pragma once

#include "IRefCountable.h"
#include "VSyncObject.h"

#include <pthread.h>

#include <cstdint>

namespace qurn {

class VSyncEvent : public VSyncObject, public IRefCountable {
public:
    VSyncEvent();
    ~VSyncEvent() override;

    VSyncEvent(const VSyncEvent&) = delete;
    VSyncEvent& operator=(const VSyncEvent&) = delete;

    // Waits until the event is set; returns true.
    bool Lock();
    // Waits at most inMilliseconds; returns whether the event is set. Zero or
    // a negative time only tests the flag.
    bool Lock(int32_t inMilliseconds);

    // Sets the event, wakes every waiter and counts one wake; returns true.
    bool Unlock();
    // Clears the event.
    void Reset();
    bool IsSet();

    // The number of times the event was set since its creation.
    int32_t GetWakeCount() const;

private:
    pthread_mutex_t fMutex;
    pthread_cond_t fCondition;
    bool fSet = false;
    int32_t fWakeCount = 0;
};

} // namespace qurn
