// SetupHelperChild.h - the setup helper (kyvo-setup) that a connection or a
// setup call of this test process started: found among its children in /proc.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

namespace qurn_test {

inline std::string ReadWholeFile(const std::string& inPath)
{
    std::ifstream file(inPath, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The kyvo-setup this process started, or -1.
inline int FindSetupHelper()
{
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
        const std::string stat = ReadWholeFile(entry.path().string() + "/stat");
        size_t close = stat.rfind(')');
        if (stat.find("(kyvo-setup)") == std::string::npos || close == std::string::npos)
            continue;
        std::istringstream rest(stat.substr(close + 2));
        std::string state;
        int parent = 0;
        rest >> state >> parent;
        if (parent == getpid())
            return std::stoi(entry.path().filename().string());
    }
    return -1;
}

// The helper once it has started (10 s at most), or -1.
inline int WaitForSetupHelper()
{
    int helper = FindSetupHelper();
    for (int i = 0; i < 1000 && helper < 0; ++i) {
        usleep(10000);
        helper = FindSetupHelper();
    }
    return helper;
}

// A file of the helper's /proc folder ("cmdline", "environ") once the kernel
// has filled it: the helper bears its new name (what FindSetupHelper looks
// for) from early in its exec, before its arguments and environment are in
// place, and a read then is empty. Empty when the helper is gone first
// (10 s at most).
inline std::string ReadOnceFilled(int inPid, const std::string& inName)
{
    const std::string path = "/proc/" + std::to_string(inPid) + "/" + inName;
    std::string text = ReadWholeFile(path);
    for (int i = 0; i < 1000 && text.empty() && std::filesystem::exists(path); ++i) {
        usleep(10000);
        text = ReadWholeFile(path);
    }
    return text;
}

} // namespace qurn_test
