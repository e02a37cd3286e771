// XLinuxSystem.h - Linux back end of VSystem: what is read from /proc, /sys,
// /etc and the C library. Texts are UTF-8.
#pragma once

#include "VError.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qurn {

class VString;

class XLinuxSystem {
public:
    XLinuxSystem() = delete;

    // Tick counters of one processor: the sum of every state, and the idle ones.
    struct ProcessorTicks {
        uint64_t fTotal = 0;
        uint64_t fIdle = 0;
    };

    // The first mapping of this process that ends after address
    // (/proc/self/maps); false when none does or the map cannot be read.
    static bool FindMapping(uintptr_t address, uintptr_t& start, uintptr_t& end);

    // Per-processor tick counters (/proc/stat); false when unreadable.
    static bool ReadProcessorTicks(std::vector<ProcessorTicks>& ticks);

    // Byte counters summed over every interface that has a link-layer
    // address and is not a loopback; false when the interfaces cannot be listed.
    static bool ReadNetworkTotals(uint64_t& received, uint64_t& sent);

    // The processor's brand name ("model name" of /proc/cpuinfo), cached after
    // the first success; false when there is none.
    static bool GetProcessorBrandName(std::string& name);
    // The same as text; toolbox error 1 (returned, not recorded) and an empty
    // name when there is none.
    static VError GetProcessorBrandName(VString& name);

    // "NAME" and "VERSION_ID" of /etc/os-release (or /usr/lib/os-release);
    // a missing key leaves its text empty.
    static void ReadOSRelease(std::string& name, std::string& version);

    // The kernel release text (uname), e.g. "6.1.0-18-amd64".
    static std::string GetKernelRelease();

    // CPU time used by this process and the time since it started, in seconds.
    static bool ReadProcessTimes(double& cpuSeconds, double& elapsedSeconds);

    // Resident and virtual sizes of this process in bytes (/proc/self/statm).
    static bool ReadProcessSizes(uint64_t& resident, uint64_t& virtualSize);

    // The command name of a process (/proc/<pid>/comm); false when not found.
    static bool GetProcessName(int32_t pid, std::string& name);
    // The executable path of a process (/proc/<pid>/exe); false when not readable.
    static bool GetProcessPath(int32_t pid, std::string& path);

    // The user's full name, or the login name when the account has none.
    static bool GetLoginUserName(std::string& name);
    static bool GetHostName(std::string& name);
};

} // namespace qurn
