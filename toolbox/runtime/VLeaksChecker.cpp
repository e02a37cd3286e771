/*
 * Keeps a running count of leaked blocks and creates the report file that states it. OpenDumpFile
 * derives a base path from the running executable and hands it to OpenDumpFileAt, which builds the
 * name and writes the heading.
 */
#include "VLeaksChecker.h"

#include <climits>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>

namespace qurn {

namespace {
constexpr size_t kMaxPath = 4096;
}

bool VLeaksChecker::SetLeaksCheck(bool on)
{
    bool previous = fChecking;
    fChecking = on;
    return previous;
}

void VLeaksChecker::RegisterBlock(int32_t framesTaken)
{
    if (fChecking && framesTaken > 0)
        ++fLeakCount;
}

void VLeaksChecker::UnregisterBlock(int32_t framesTaken)
{
    // The checking flag is not consulted, so a block counted while checking was on is still taken
    // off after it is turned off.
    if (framesTaken > 0)
        --fLeakCount;
}

FILE* VLeaksChecker::OpenDumpFile(const char* suffix)
{
    char exe[kMaxPath];
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof(exe) - 1);
    // readlink neither terminates the text nor reports truncation, so a completely filled buffer
    // is treated as too long.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof(exe) - 1)
        return nullptr;
    exe[n] = '\0';
    // Drop the extension of the last path component, if any.
    char* slash = std::strrchr(exe, '/');
    char* dot = std::strrchr(exe, '.');
    // "/opt/app.bin" becomes "/opt/app", while "/opt/.app" and "/opt.d/app" stay whole.
    if (dot != nullptr && (slash == nullptr || dot > slash + 1))
        *dot = '\0';
    return OpenDumpFileAt(exe, suffix);
}

FILE* VLeaksChecker::OpenDumpFileAt(const char* basePath, const char* suffix)
{
    if (basePath == nullptr)
        return nullptr;
    std::string path(basePath);
    path += '.';
    if (suffix != nullptr)
        path += suffix;
    // A null suffix still leaves both dots, as in "app..leaks".
    path += ".leaks";
    if (path.size() >= kMaxPath)
        return nullptr;

    FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr)
        return nullptr;

    char when[256];
    time_t now = std::time(nullptr);
    struct tm local;
    if (::localtime_r(&now, &local) == nullptr ||
        std::strftime(when, sizeof(when), "%A, %B %d, %Y %I:%M:%S %p\n", &local) == 0)
        when[0] = '\0';
    std::fputs(when, file);
    if (fLeakCount == 0)
        std::fputs("No memory leaks.\n", file);
    else if (fLeakCount == 1)
        std::fputs("You have one leak:\n\n", file);
    else
        std::fprintf(file, "You have %d leaks:\n\n", static_cast<int>(fLeakCount));
    return file;
}

} // namespace qurn
