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

} // namespace qurn_test
