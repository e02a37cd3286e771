/*
 * Reads the arguments and program path from procfs and host settings from the environment, afresh
 * on each call.
 */
#include "XLinuxProcess.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits.h>
#include <unistd.h>

namespace qurn {

std::vector<std::string> XLinuxProcess::ReadCommandLine()
{
    std::vector<std::string> args;
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    if (!in)
        return args;
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t start = 0;
    while (start < all.size()) {
        // A zero byte ends each argument, so the bytes a, 0, 0, b, 0 give "a", "" and "b"; a tail
        // without one runs to the end.
        size_t end = all.find('\0', start);
        if (end == std::string::npos)
            end = all.size();
        args.emplace_back(all, start, end - start);
        start = end + 1;
    }
    return args;
}

std::string XLinuxProcess::ReadExecutablePath()
{
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0)
        return std::string();
    // readlink writes no terminating zero, so the length must come from n.
    return std::string(path, static_cast<size_t>(n));
}

const char* XLinuxProcess::GetInfoKey(const char* inKey)
{
    return std::getenv(inKey);
}

} // namespace qurn
