/*
 * Holds what thread and fiber back ends have in common: stack sizes, guarded stack memory, the
 * identity of the running thread and its CPU figures. A back end learns its thread through
 * _TakeCallingThread, which must run on that thread because it records the caller's id; for an
 * existing thread the constructor does this at once. That call also stores the starting point from
 * which GetCPUUsage measures. Until a thread id is known, the CPU queries return false with zeros.
 */
#include "XLinuxTask.h"

#include "VInterlocked.h"
#include "XLinuxTask_fiber.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>

namespace qurn {

namespace {

// The monotonic clock is not moved by changes of the system date, so differences between two
// readings are real elapsed time.
int64_t MonotonicNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// User and system clock ticks of one thread of this process, from
// /proc/self/task/<tid>/stat (fields 14 and 15).
bool ReadThreadTimes(int32_t inThreadID, uint64_t& outUser, uint64_t& outSystem)
{
    if (inThreadID <= 0)
        return false;
    char path[64];
    snprintf(path, sizeof path, "/proc/self/task/%d/stat", static_cast<int>(inThreadID));
    std::ifstream in(path);
    if (!in)
        return false;
    std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name (field 2) may hold blanks and parentheses: count from its end.
    size_t close = line.rfind(')');
    if (close == std::string::npos)
        return false;
    unsigned long long user = 0, system = 0;
    // After ") ": state (3), then fields 4..13 are skipped, 14 utime, 15 stime.
    if (sscanf(line.c_str() + close + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user, &system) != 2)
        return false;
    outUser = user;
    outSystem = system;
    return true;
}

double ClockTicksPerSecond()
{
    long ticks = sysconf(_SC_CLK_TCK);
    return ticks > 0 ? static_cast<double>(ticks) : 100.0;
}

} // namespace

// Rounds up in 64 bits so that a request near the 32-bit limit does not wrap. With 4096-byte
// pages, 5000 becomes 9095 - 903 = 8192, and the allocation 12288. A request of 0 stays 0 and
// leaves just the guard page.
XLinuxStackLayout ComputeStackLayout(uint32_t inRequested, uint32_t inPageSize)
{
    const uint64_t page = inPageSize != 0 ? inPageSize : 4096;
    const uint64_t raised = inRequested + page - 1 - ((inRequested + page - 1) % page);
    XLinuxStackLayout layout{};
    // The largest whole number of pages that still leaves room for the guard page in 32 bits;
    // bigger requests are cut to it.
    const uint64_t largest = (UINT32_MAX - page) / page * page;
    layout.fStackSize = static_cast<uint32_t>(raised > largest ? largest : raised);
    layout.fAllocationSize = static_cast<uint32_t>(layout.fStackSize + page);
    return layout;
}

uint32_t EffectiveStackSize(uint32_t inRequested)
{
#if defined(__SANITIZE_ADDRESS__)
    constexpr uint32_t kFloor = 512 * 1024;
    if (inRequested < kFloor)
        inRequested = kFloor;
#endif
    return ComputeStackLayout(inRequested, static_cast<uint32_t>(XLinuxStackMemory::PageSize())).fStackSize;
}

// The system is asked once, on first use; later calls return the stored size.
size_t XLinuxStackMemory::PageSize()
{
    static const size_t size = [] {
        long page = sysconf(_SC_PAGESIZE);
        return page > 0 ? static_cast<size_t>(page) : size_t{4096};
    }();
    return size;
}

int XLinuxStackMemory::Allocate(size_t inBytes)
{
    const size_t page = PageSize();
    const size_t bytes = (inBytes + page - 1) / page * page;
    void* memory = mmap(nullptr, bytes + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (memory == MAP_FAILED)
        return errno;
    // Stacks grow downwards, so the lowest page is the guard: running past the bottom faults
    // instead of overwriting whatever is mapped below.
    if (mprotect(memory, page, PROT_NONE) != 0) {
        // Saved before munmap, which may change errno.
        int error = errno;
        munmap(memory, bytes + page);
        return error;
    }
    // The fields are set only after both steps worked, so a failed call leaves them as they were.
    // They are overwritten without unmapping, so an earlier block must be given to Free first.
    fAllocation = static_cast<char*>(memory);
    fAllocationSize = bytes + page;
    return 0;
}

void XLinuxStackMemory::Free()
{
    if (fAllocation != nullptr)
        munmap(fAllocation, fAllocationSize);
    // Clearing the fields makes a second Free do nothing.
    fAllocation = nullptr;
    fAllocationSize = 0;
}

XLinuxTask::XLinuxTask(VTask* inTask, bool inExistingThread) : fTask(inTask), fExistingThread(inExistingThread)
{
    if (inExistingThread) {
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            void* address = nullptr;
            size_t size = 0;
            if (pthread_attr_getstack(&attr, &address, &size) == 0) {
                fStackSize = static_cast<uint32_t>(size > UINT32_MAX ? UINT32_MAX : size);
                // pthread_attr_getstack gives the lowest address of the stack, so the top is that
                // address plus the size.
                fStackTop = static_cast<char*>(address) + size;
            }
            pthread_attr_destroy(&attr);
        }
        // Also reached when the stack could not be read; the top is then null and
        // GetCurrentFreeStackSize returns 0.
        _TakeCallingThread(fStackTop, true);
    }
}

XLinuxTask::~XLinuxTask()
{
    // A fiber of its own has exited (or never ran) by now; a thread's own
    // fiber record was given up by the thread.
    if (fFiber != nullptr && !fFiber->IsConverted())
        DeleteFiber(fFiber);
}

void XLinuxTask::_TakeCallingThread(void* inStackTop, bool inRecordThread)
{
    if (inRecordThread) {
        fThread = pthread_self();
        fHasThread = true;
    }
    // The id is written atomically because GetSystemThreadID reads it atomically, possibly from
    // another thread.
    VInterlocked::Exchange(&fThreadID, static_cast<int32_t>(gettid()));
    // A top that is already known is kept.
    if (inStackTop != nullptr && fStackTop == nullptr)
        fStackTop = static_cast<char*>(inStackTop);
    uint64_t user = 0, system = 0;
    fLastUsageWall = MonotonicNanoseconds();
    fLastUsageCPU = ReadThreadTimes(fThreadID, user, system)
                        ? static_cast<int64_t>((user + system) * 1e9 / ClockTicksPerSecond())
                        : 0;
}

int32_t XLinuxTask::GetSystemThreadID() const
{
    // Adding 0 leaves the id unchanged and serves as an atomic read; the cast is needed because
    // the operation takes a non-const pointer.
    return VInterlocked::AtomicAdd(const_cast<int32_t*>(&fThreadID), 0);
}

bool XLinuxTask::GetCPUTimes(double& outSystem, double& outUser) const
{
    outSystem = 0;
    outUser = 0;
    uint64_t user = 0, system = 0;
    if (!ReadThreadTimes(GetSystemThreadID(), user, system))
        return false;
    const double perSecond = ClockTicksPerSecond();
    outSystem = static_cast<double>(system) / perSecond;
    outUser = static_cast<double>(user) / perSecond;
    return true;
}

bool XLinuxTask::GetCPUUsage(double& outUsage) const
{
    outUsage = 0;
    uint64_t user = 0, system = 0;
    if (!ReadThreadTimes(GetSystemThreadID(), user, system))
        return false;
    const int64_t cpu = static_cast<int64_t>((user + system) * 1e9 / ClockTicksPerSecond());
    const int64_t wall = MonotonicNanoseconds();
    // Both differences are in nanoseconds: 50 ticks at 100 a second are 500000000, which over one
    // second of wall time gives 0.5. If the clock has not advanced, the usage stays 0 and no
    // division takes place.
    if (wall > fLastUsageWall)
        outUsage = static_cast<double>(cpu - fLastUsageCPU) / static_cast<double>(wall - fLastUsageWall);
    if (outUsage < 0)
        outUsage = 0;
    // Each successful call starts a new interval, so callers that share a task shorten each
    // other's measurements.
    fLastUsageWall = wall;
    fLastUsageCPU = cpu;
    return true;
}

uint32_t XLinuxTask::GetCurrentFreeStackSize() const
{
    // The address of a local stands in for the current stack position, so the result has meaning
    // only when called on this task's own stack. A position at or below the bottom gives 0.
    char local = 0;
    if (fStackTop == nullptr || fStackSize == 0)
        return 0;
    const char* bottom = fStackTop - fStackSize;
    return &local > bottom ? static_cast<uint32_t>(&local - bottom) : 0;
}

} // namespace qurn
