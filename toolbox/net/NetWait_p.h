// NetWait_p.h - clock, pauses and descriptor helpers shared by the sockets.
//
// The pauses and yields of the socket waits go to the task manager from here.
#pragma once

#include "VTask.h"
#include "VTaskMgr.h"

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

// Suspends the calling task (or thread) for the given milliseconds.
inline void Sleep(int32_t inMs) { VTask::Sleep(inMs); }

// Lets cooperative tasks run between wait steps.
inline void Yield() { VTaskMgr::Get()->Yield(); }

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
