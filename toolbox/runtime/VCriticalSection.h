// VCriticalSection.h - a recursive lock owned by a task.
//
// The owner is the caller's task number, so the task that holds the section
// may lock it again; it must unlock it as many times as it locked it. An
// uncontended Lock/Unlock pair makes no system call and allocates nothing: a
// spin flag (bit 31 of the count word) guards the fields for a few
// instructions, and a VSyncEvent is made only while tasks contend.
// Destroying a held section frees it and wakes its waiters.
#pragma once

#include <cstdint>

namespace qurn {

class VSyncEvent;

class VCriticalSection {
public:
    VCriticalSection() = default;
    ~VCriticalSection();

    VCriticalSection(const VCriticalSection&) = delete;
    VCriticalSection& operator=(const VCriticalSection&) = delete;

    // Waits until the section is free or held by the caller, then takes it
    // once more; returns true.
    bool Lock();
    // Takes the section when it is free or held by the caller; never waits.
    bool TryToLock();
    // Gives up one level; the last one frees the section and wakes the
    // waiters. Returns false, changing nothing, when the section is not held.
    bool Unlock();

    // Snapshots for diagnostics: the holder's task number (0 when free) and the depth.
    int32_t GetOwner() const;
    int32_t GetDepth() const;

private:
    static constexpr uint32_t kSpinMask = 0x80000000u;
    static constexpr int32_t kDepthMask = 0x7fffffff;

    // Takes the spin flag and returns the depth read with it.
    int32_t TakeSpinFlag();
    // Stores the depth, which releases the spin flag in the same write.
    void ReleaseSpinFlag(int32_t inDepth);
    void SetOwner(int32_t inOwner);

    VSyncEvent* fEvent = nullptr;
    int32_t fOwner = 0;
    int32_t fCountWord = 0;
};

} // namespace qurn
