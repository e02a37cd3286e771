// VConditionVariable.h - waiting for a condition under a critical section.
//
// A waiter holds the section, checks its condition and calls Wait, which
// releases the section once (a recursively held section stays held at the
// remaining depth), waits for a Broadcast and takes the section again before
// returning. All current waiters must use the same section. A waiter may wake
// without its condition having changed, so it checks the condition again.
#pragma once

#include <cstdint>

namespace qurn {

class VCriticalSection;
class VSyncEvent;

class VConditionVariable {
public:
    VConditionVariable() = default;
    ~VConditionVariable();

    VConditionVariable(const VConditionVariable&) = delete;
    VConditionVariable& operator=(const VConditionVariable&) = delete;

    // Waits under inSection, for at most inMilliseconds when inTimed. Returns
    // whether the wait ended by a broadcast. With a section other than the
    // current waiters' (or none), returns false at once without unlocking anything.
    bool _Wait(VCriticalSection* inSection, bool inTimed, int32_t inMilliseconds);

    bool Wait(VCriticalSection* inSection) { return _Wait(inSection, false, 0); }
    bool Wait(VCriticalSection* inSection, int32_t inMilliseconds) { return _Wait(inSection, true, inMilliseconds); }

    // Wakes every current waiter; returns true. A broadcast with no waiter is lost.
    bool Broadcast();

private:
    static constexpr int32_t kSpinBit = 31;

    void TakeSpinFlag();
    void ReleaseSpinFlag();

    VSyncEvent* fEvent = nullptr;
    VCriticalSection* fSection = nullptr;
    int32_t fSpinWord = 0;
    uint16_t fWaiterCount = 0;
    uint16_t fBroadcastCount = 0;
};

} // namespace qurn
