// VSystemCriticalSection.h - a recursive lock of the system, for process-wide
// statics.
//
// A POSIX recursive mutex: the thread that holds it may lock it again and must
// unlock it as many times. Unlike VCriticalSection it does not ask the task
// manager who is calling, so it works before the toolbox starts and after it
// stops; it is meant for a function-static lock, made on first use and
// destroyed when the process exits.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <thread>

namespace qurn {

class VSystemCriticalSection {
public:
    VSystemCriticalSection();
    ~VSystemCriticalSection();

    VSystemCriticalSection(const VSystemCriticalSection&) = delete;
    VSystemCriticalSection& operator=(const VSystemCriticalSection&) = delete;

    // Waits until the lock is free or held by the calling thread, then takes
    // it once more; false only when the system refuses.
    bool Lock();
    // Takes the lock when it is free or held by the calling thread; never waits.
    bool TryToLock();
    // Gives up one level; false, changing nothing, when the calling thread
    // does not hold it.
    bool Unlock();

private:
    // Records the caller as the holder once it has the mutex.
    bool Took(bool inLocked);

    pthread_mutex_t fMutex;
    // The holding thread (none while free) and its depth, which only the
    // holder changes.
    std::atomic<std::thread::id> fOwner{};
    int32_t fDepth = 0;
};

} // namespace qurn
