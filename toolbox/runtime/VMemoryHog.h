// VMemoryHog.h - a task registered with the allocator as a large memory user.
#pragma once

#include <cstdint>
#include <mutex>

namespace qurn {

class VMemoryHog {
public:
    explicit VMemoryHog(int32_t taskID) : fTaskID(taskID) {}

    int32_t GetTaskID() const { return fTaskID; }
    std::recursive_mutex& GetLock() { return fLock; }

private:
    friend class VCppMemMgr;

    std::recursive_mutex fLock;
    int32_t fTaskID;
    VMemoryHog* fNext = nullptr; // the allocator's hog list
};

} // namespace qurn
