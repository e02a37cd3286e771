// XLinuxProcess.h - what Linux tells of the running process.
#pragma once

#include <string>
#include <vector>

namespace qurn {

class XLinuxProcess {
public:
    // The arguments of the process, from /proc/self/cmdline (raw bytes).
    static std::vector<std::string> ReadCommandLine();
    // The full path of the program, from /proc/self/exe; empty when unknown.
    static std::string ReadExecutablePath();
    // The host information key: the environment variable of that name, or
    // null when it is not set.
    static const char* GetInfoKey(const char* inKey);
};

} // namespace qurn
