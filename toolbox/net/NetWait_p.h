// NetWait_p.h - clock, pauses and descriptor helpers shared by the sockets.
//
// The pauses and yields of the socket waits go through NetSleep and NetYield
// so that they can be handed to the task manager in one place.
#pragma once

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <unistd.h>

namespace qurn::netwait {

// Milliseconds of a monotonic clock, 64 bits so that deadlines never wrap.
inline int64_t NowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Suspends the calling thread for the given milliseconds, resuming after signals.
inline void Sleep(int32_t inMs)
{
    if (inMs <= 0)
        return;
    timespec req{inMs / 1000, static_cast<long>(inMs % 1000) * 1000000L};
    timespec rem{};
    while (nanosleep(&req, &rem) != 0 && errno == EINTR)
        req = rem;
}

// Lets cooperative tasks run between wait steps; plain threads need nothing.
inline void Yield() {}

// close() once: on Linux the descriptor is released even when close reports
// EINTR, so retrying could close a descriptor another thread just received.
inline int CloseDescriptor(int inFd)
{
    int rc = ::close(inFd);
    if (rc != 0 && errno == EINTR)
        return 0;
    return rc;
}

// The longest single poll step of a wait.
constexpr int32_t kWaitStepMs = 50;

} // namespace qurn::netwait
