// VSystem.h - the toolbox's questions to the operating system.
//
// A class of static functions, callable from any thread: system version,
// clocks, date conversion between local time and UTC, random numbers,
// processor and memory figures, virtual memory, processes, user and host names.
// Functions that ask the system answer 0, false, -1.0 or an unchanged output
// when the system refuses; none throws.
//
// There is no display here: alerts and the alert sound show nothing, and an
// alert reports that it could not be shown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qurn {

class VString;

// System versions that callers may require. The numbers name macOS releases;
// every Linux system this toolbox runs on meets all of them.
enum SystemVersion : int32_t {
    SystemVersion_10_4 = 6,
    SystemVersion_10_5 = 7,
    SystemVersion_10_6 = 8,
    SystemVersion_10_7 = 9,
    SystemVersion_10_8 = 10,
    SystemVersion_10_9 = 11,
    SystemVersion_10_10 = 12
};

// Answer codes of alerts.
enum EAlertAnswer : uint32_t {
    eAlertAnswer_None = 0,
    eAlertAnswer_OK = 1,
    eAlertAnswer_Cancel = 2,
    eAlertAnswer_Yes = 3,
    eAlertAnswer_No = 4,
    eAlertAnswer_Abort = 5,
    eAlertAnswer_Retry = 6,
    eAlertAnswer_Ignore = 7,
    eAlertAnswer_Dismissed = 8
};

class VSystem {
public:
    VSystem() = delete;

    static bool Init();
    // Frees what the processor-usage figures keep between calls.
    static void DeInit();

    // --- Operating system

    // True for every version below the one running; values outside the known
    // range are true as well.
    static bool IsSystemVersionOrAbove(SystemVersion version);
    // The kernel release as major x 10000 + minor x 100 + patch (6.1.12 gives 60112).
    static int32_t LINUX_GetSystemVersionDecimal();
    // "NAME (VERSION_ID)" of the system's os-release file, e.g.
    // "Debian GNU/Linux (12)"; read once and kept. A missing key leaves its
    // part empty.
    static void GetOSVersionString(VString& out);

    // --- Processors and memory

    // The processor's brand name, or "-" when the system has none. compact
    // removes white space at both ends and makes runs of spaces single.
    static void GetProcessorTypeString(VString& out, bool compact);
    // Processors online; at least 1.
    static int32_t GetNumberOfProcessors();
    // The busy share (0 to 1) of all processors since the previous call. The
    // first call only takes the counters and answers false (out 0).
    static bool GetProcessorsPercentageUse(double& out);
    // The busy share (0 to 1 of the whole machine) of this process since the
    // previous call (the first call: since the process started); -1.0 when
    // the figures cannot be read.
    static double GetApplicationProcessorsPercentageUse();
    static uint64_t GetPhysicalMemSize();
    static uint64_t GetPhysicalFreeMemSize();
    // Resident size of this process.
    static uint64_t GetApplicationPhysicalMemSize();
    // Virtual size of this process.
    static uint64_t VirtualMemoryUsedSize();
    static bool AllowedToGetSystemInfo();
    // Received and sent bytes per second, over every interface that is not a
    // loopback and has a link-layer address, since the previous call. out
    // gets the two values and the result is true only when a previous call
    // exists, time has passed and neither total fell; out is emptied first.
    static bool GetInOutNetworkStats(std::vector<double>& out);

    // --- Processes

    // Appends the id of every process.
    static void GetProcessList(std::vector<int32_t>& pids);
    // The command name of a process; name is unchanged (false) when there is
    // no such process.
    static bool GetProcessName(int32_t pid, VString& name);
    // The executable path of a process; path is unchanged (false) when it
    // cannot be read.
    static bool GetProcessPath(int32_t pid, VString& path);
    // Sends SIGKILL to a process; ids below 1 (groups, every process) are
    // refused. True when the signal was sent.
    static bool KillProcess(int32_t pid);

    // The user's full name (the login name when the account has none), and
    // the machine's host name; unchanged (false) when not available.
    static bool GetLoginUserName(VString& name);
    static bool GetHostName(VString& name);

    // The demangled form of a C++ symbol name, or the name itself, from UTF-8.
    static void DemangleSymbol(const char* name, VString& out);

    // No sound can be played here: does nothing.
    static void Beep();

    // --- Clocks

    // Sixtieths of a second since start-up.
    static uint32_t GetCurrentTicks();
    // Absolute difference between now and start, in sixtieths of a second.
    static uint32_t GetCurrentDeltaTicks(uint32_t start);
    // Milliseconds of the monotonic clock; for measuring intervals.
    static uint64_t GetCurrentTime();
    // The raw profiling counter and its counts per second.
    static void GetProfilingCounter(int64_t& counter);
    static int64_t GetProfilingFrequency();
    // Blocks the calling thread: positive durations are milliseconds,
    // negative ones microseconds.
    static void Delay(int32_t duration);

    // Fixed interface values, in pixels or ticks.
    static int32_t GetDoubleClicOffsetWidth() { return 2; }
    static int32_t GetDoubleClicOffsetHeight() { return 2; }
    static int32_t GetDragOffset() { return 2; }
    static int32_t GetCaretTicks() { return 60; }
    static int32_t GetTipsDelayTicks() { return 60; }
    static int32_t GetTipsTimeoutTicks() { return 600; }
    static int32_t GetSelectDelayTicks() { return 15; }
    // The double-click time in ticks; 30 when the user set none.
    static int32_t GetDoubleClicTicks();

    static void SetCenturyPivotYear(int16_t year);
    static int16_t GetCenturyPivotYear();

    // useRandom false: a strong random number from 0 to 2147483647;
    // true: random().
    static int32_t Random(bool useRandom);

    // --- Dates and time zone
    //
    // A date array is seven 16-bit fields: year, month (1-12), day (1-31),
    // hour, minute, second, millisecond.

    static void GetSystemUTCTime(int16_t* date);
    static void GetSystemLocalTime(int16_t* date);
    // Convert a date array in place between the process's time zone and UTC.
    // A date with year 0 and month 0, or year 0 and day 0, is left unchanged,
    // and so is one whose result falls outside the 16-bit year range. The
    // millisecond passes through unchanged. A local time that the clock skips
    // at a daylight-saving change is read as the C library's mktime reads it.
    static void LocalToUTCTime(int16_t* date);
    static void UTCToLocalTime(int16_t* date);
    // The current offset of the process's time zone from UTC in seconds,
    // with or without the daylight-saving shift now in effect.
    static int32_t GetGMTOffset(bool withDaylight);
    // Re-read the time zone settings (TZ, /etc/localtime).
    static void UpdateGMTOffset();
    static void SystemDateTimeChanged();

    // --- Alerts

    // No alert can be shown here: answers false and sets answer to
    // eAlertAnswer_None when given.
    static bool DisplayNotification(const VString& title, const VString& message, uint32_t flags,
                                    uint32_t* answer);
    static void CancelAllPendingUserNotifications();

    // --- Virtual memory. Sizes are rounded up to whole pages.

    static size_t GetVMPageSize();
    static size_t RoundUpVMPageSize(size_t size);
    // Reserves and commits size bytes, anywhere when address is null, else
    // exactly at address (never replacing an existing mapping). Null on failure.
    static void* VirtualAlloc(size_t size, const void* address);
    // As VirtualAlloc, but asks for memory locked in RAM; physical tells
    // whether that was granted (false: ordinary memory). Null when both fail.
    static void* VirtualAllocPhysicalMemory(size_t size, const void* address, bool* physical);
    static void VirtualFree(void* address, size_t size, bool physical);
    // Gives the system back the whole pages inside [address, address + size)
    // of memory from VirtualAlloc; the range stays reserved and reads as zeros
    // afterwards, taking pages again as it is written. False when the range
    // holds no whole page or the system refuses (locked memory).
    static bool VirtualDiscard(void* address, size_t size);
    // Describes the memory at or after address: when the next mapping starts
    // after address, the gap up to it is free (flags 1, base address);
    // otherwise the mapping holding address is in use (flags 0, its base and
    // size). When no mapping follows, size and base are 0. Any output may be
    // null. True when the size is not 0.
    static bool VirtualQuery(const void* address, size_t* size, uint32_t* flags, const void** base);
};

} // namespace qurn
