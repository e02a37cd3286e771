// VLeaksChecker.h - the allocator's leak counter.
//
// When checking is on, registering a block with a stack crawl counts one leak
// and unregistering it counts one fewer; the report file lists the count.
#pragma once

#include <cstdint>
#include <cstdio>

namespace qurn {

class VLeaksChecker {
public:
    VLeaksChecker() = default;
    virtual ~VLeaksChecker() = default;

    // Sets the checking flag and answers the previous one.
    bool SetLeaksCheck(bool on);
    bool IsCheckingLeaks() const { return fChecking; }
    void SetStackFramesToSkip(int32_t count) { fFramesToSkip = count; }
    int32_t GetStackFramesToSkip() const { return fFramesToSkip; }
    int32_t GetLeakCount() const { return fLeakCount; }

    // Counts a block whose allocation was seen with framesTaken stack frames:
    // one leak more when checking is on and at least one frame was taken.
    void RegisterBlock(int32_t framesTaken);
    // One leak fewer for a block that was registered with at least one frame.
    void UnregisterBlock(int32_t framesTaken);

    // Creates "<executable path without extension>.<suffix>.leaks" for writing
    // and writes its heading (local date and time, then the leak count).
    // Answers the open file, which the caller closes; null when the path is
    // too long (4096 bytes or more) or the file cannot be made.
    FILE* OpenDumpFile(const char* suffix);

    // As OpenDumpFile, for an explicit base path (the part before ".<suffix>.leaks").
    FILE* OpenDumpFileAt(const char* basePath, const char* suffix);

private:
    int32_t fFramesToSkip = 4;
    int32_t fLeakCount = 0;
    bool fChecking = false;
};

} // namespace qurn
