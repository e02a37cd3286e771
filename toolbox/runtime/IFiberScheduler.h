// IFiberScheduler.h - who runs next among the fibers of a thread.
//
// The task manager holds one scheduler. VScheduler_void, the one it starts
// with, does nothing: its waits return at once. A process started with the
// fibers flag gets VScheduler_roundRobin: Yield switches to the next fiber of
// the thread's ring that can run; a wait switches to the other fibers until
// its flag changes or its time is up, and blocks the thread only when every
// fiber of the thread waits.
#pragma once

#include "IRefCountable.h"
#include "VObject.h"

#include <cstdint>

namespace qurn {

class IFiberScheduler : public IRefCountable {
public:
    virtual void Yield() = 0;
    virtual void YieldNow() = 0;
    // Waits while the value at inFlag equals inValue.
    virtual void WaitFlag(const int32_t* inFlag, int32_t inValue) = 0;
    // The same for at most inMilliseconds; returns whether the value changed.
    virtual bool WaitFlagWithTimeout(const int32_t* inFlag, int32_t inValue, int32_t inMilliseconds) = 0;
    virtual void SetSystemEventPolling(bool) {}
    virtual void PollAndExecuteUpdateEvent() {}
    virtual void SetDirectUpdate(bool) {}
    virtual void SetSystemCallCFRunloop(bool) {}
    virtual bool ExecuteInProcess0() { return false; }
    virtual void SetDirectUpdateAllowedEvenIfWaitingForFlag(bool) {}
};

class VScheduler_void : public VObject, public IFiberScheduler {
public:
    void Yield() override {}
    void YieldNow() override {}
    void WaitFlag(const int32_t*, int32_t) override {}
    bool WaitFlagWithTimeout(const int32_t* inFlag, int32_t inValue, int32_t) override;
};

class VScheduler_roundRobin : public VObject, public IFiberScheduler {
public:
    void Yield() override;
    void YieldNow() override;
    void WaitFlag(const int32_t* inFlag, int32_t inValue) override;
    bool WaitFlagWithTimeout(const int32_t* inFlag, int32_t inValue, int32_t inMilliseconds) override;

private:
    // Waits until the flag changes or the deadline (monotonic ns; negative: none).
    bool _Wait(const int32_t* inFlag, int32_t inValue, int64_t inDeadline);
};

} // namespace qurn
