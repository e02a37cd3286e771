// VMemoryHog.h - a task registered with the allocator as a large memory user.
#pragma once

#include "VCriticalSection.h"

#include <cstdint>

namespace qurn {

class VMemoryHog {
public:
    explicit VMemoryHog(int32_t taskID) : fTaskID(taskID) {}

    int32_t GetTaskID() const { return fTaskID; }
    VCriticalSection& GetLock() { return fLock; }

private:
    friend class VCppMemMgr;

    VCriticalSection fLock;
    int32_t fTaskID;
    VMemoryHog* fNext = nullptr; // the allocator's hog list
};

} // namespace qurn
