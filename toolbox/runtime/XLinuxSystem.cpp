/*
 * Answers questions about the machine, its processes and the user by reading the kernel's text
 * files and calling the C library. The values are read afresh on each call, except the processor
 * brand, which is kept under a lock once found. The methods do not depend on one another's order;
 * they share small helpers that read a whole file or a single counter. Failure shows in the
 * result, or as empty text for the system and kernel release names. The counters are running
 * totals, so a rate needs two readings and their difference.
 */
#include "XLinuxSystem.h"

#include "VString.h"
#include "VSystem_p.h"

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <ifaddrs.h>
#include <linux/if_link.h>
#include <mutex>
#include <net/if.h>
#include <netpacket/packet.h>
#include <pwd.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace qurn {

namespace {

// Copies the stream to its end instead of asking for a size first, because files under /proc
// report a size of zero. A file that opens but is empty gives true and an empty text.
bool ReadWholeFile(const char* path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    text = buffer.str();
    return true;
}

// The value is written only when a number was parsed, so a caller's variable keeps its content on
// failure.
bool ReadCounter(const std::string& path, uint64_t& value)
{
    FILE* file = std::fopen(path.c_str(), "re");
    if (file == nullptr)
        return false;
    unsigned long long n = 0;
    bool ok = std::fscanf(file, "%llu", &n) == 1;
    std::fclose(file);
    if (ok)
        value = n;
    return ok;
}

void TrimLineEnd(std::string& text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
}

} // namespace

bool XLinuxSystem::FindMapping(uintptr_t address, uintptr_t& start, uintptr_t& end)
{
    FILE* maps = std::fopen("/proc/self/maps", "re");
    if (maps == nullptr)
        return false;
    bool found = false;
    char* line = nullptr;
    size_t capacity = 0;
    // Mappings are listed in address order.
    while (::getline(&line, &capacity, maps) > 0) {
        uintptr_t lo = 0;
        uintptr_t hi = 0;
        // Since the list is ascending, the first end above the address settles the search. The
        // mapping found need not contain the address: with 1000-3000 and 8000-9000 mapped, address
        // 5000 gives 8000-9000, so a caller must compare start as well.
        if (std::sscanf(line, "%" SCNxPTR "-%" SCNxPTR, &lo, &hi) == 2 && hi > address) {
            start = lo;
            end = hi;
            found = true;
            break;
        }
    }
    // getline allocates this buffer and reuses it for each line, so one free after the loop covers
    // every way out of it.
    std::free(line);
    std::fclose(maps);
    return found;
}

bool XLinuxSystem::ReadProcessorTicks(std::vector<ProcessorTicks>& ticks)
{
    ticks.clear();
    std::ifstream in("/proc/stat");
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line)) {
        // "cpu" alone is the sum; "cpuN" are the processors.
        if (line.compare(0, 3, "cpu") != 0 || line.size() < 4 || line[3] < '0' || line[3] > '9')
            continue;
        std::istringstream fields(line.substr(line.find(' ')));
        // user nice system idle iowait irq softirq steal; guest time is already
        // counted in user and nice.
        uint64_t value[8] = {};
        int count = 0;
        while (count < 8 && fields >> value[count])
            ++count;
        // Idle is the fourth column, so a shorter line cannot give a usable pair.
        if (count < 4)
            continue;
        ProcessorTicks t;
        for (int i = 0; i < count; ++i)
            t.fTotal += value[i];
        // Waiting for I/O counts as idle. The columns 10 0 5 80 5 0 0 0 give a total of 100 and an
        // idle count of 85.
        t.fIdle = value[3] + (count > 4 ? value[4] : 0);
        ticks.push_back(t);
    }
    return !ticks.empty();
}

bool XLinuxSystem::ReadNetworkTotals(uint64_t& received, uint64_t& sent)
{
    struct ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return false;
    received = 0;
    sent = 0;
    for (struct ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        // An interface is listed once for each of its addresses. Taking just the link-layer entry
        // counts its bytes once, and it is also the entry whose ifa_data holds the link
        // statistics.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_PACKET)
            continue;
        if ((entry->ifa_flags & IFF_LOOPBACK) != 0)
            continue;
        const auto* link = reinterpret_cast<const struct sockaddr_ll*>(entry->ifa_addr);
        if (link->sll_halen == 0)
            continue;
        // The 64-bit counters of sysfs; the 32-bit ones of the interface list
        // when sysfs is not there.
        std::string base = std::string("/sys/class/net/") + entry->ifa_name + "/statistics/";
        uint64_t rx = 0;
        uint64_t tx = 0;
        // Both counters must be readable before either is added, so the two directions of an
        // interface come from the same source.
        if (ReadCounter(base + "rx_bytes", rx) && ReadCounter(base + "tx_bytes", tx)) {
            received += rx;
            sent += tx;
        } else if (entry->ifa_data != nullptr) {
            const auto* stats = static_cast<const struct rtnl_link_stats*>(entry->ifa_data);
            received += stats->rx_bytes;
            sent += stats->tx_bytes;
        }
    }
    ::freeifaddrs(list);
    return true;
}

bool XLinuxSystem::GetProcessorBrandName(std::string& name)
{
    static std::mutex sLock;
    static std::string sBrand;
    std::lock_guard<std::mutex> lock(sLock);
    // An empty brand means not found yet, so a failed search is repeated on the next call. The
    // lock covers the search and the copy to the caller.
    if (sBrand.empty()) {
        std::ifstream in("/proc/cpuinfo");
        std::string line;
        while (std::getline(in, line)) {
            if (line.compare(0, 10, "model name") != 0)
                continue;
            size_t colon = line.find(':');
            if (colon == std::string::npos)
                continue;
            // The value starts at the first character after the colon that is neither blank nor
            // tab. The loop ends at the first "model name" line with a colon, so later processors
            // are not looked at.
            size_t first = line.find_first_not_of(" \t", colon + 1);
            if (first != std::string::npos)
                sBrand = line.substr(first);
            break;
        }
    }
    name = sBrand;
    return !sBrand.empty();
}

VError XLinuxSystem::GetProcessorBrandName(VString& name)
{
    std::string brand;
    // The std::string argument selects the other overload, which does the search and the caching.
    bool found = GetProcessorBrandName(brand);
    name = VString(brand.c_str());
    return found ? VE_OK : VE_UNKNOWN_ERROR;
}

void XLinuxSystem::ReadOSRelease(std::string& name, std::string& version)
{
    name.clear();
    version.clear();
    std::string text;
    // The second file is tried only when the first cannot be opened; a first file that lacks a key
    // is not completed from the second.
    if (!ReadWholeFile("/etc/os-release", text) && !ReadWholeFile("/usr/lib/os-release", text))
        return;
    name = system_p::OSReleaseValue(text, "NAME");
    version = system_p::OSReleaseValue(text, "VERSION_ID");
}

std::string XLinuxSystem::GetKernelRelease()
{
    struct utsname names;
    if (::uname(&names) != 0)
        return std::string();
    return names.release;
}

bool XLinuxSystem::ReadProcessTimes(double& cpuSeconds, double& elapsedSeconds)
{
    struct timespec cpu;
    struct timespec boot;
    if (::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu) != 0 || ::clock_gettime(CLOCK_BOOTTIME, &boot) != 0)
        return false;
    std::string stat;
    if (!ReadWholeFile("/proc/self/stat", stat))
        return false;
    // The command name is in parentheses and may hold spaces: count the
    // fields after the last ')'. That is field 2; the start time is field 22.
    size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return false;
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    unsigned long long startTicks = 0;
    // The text after the parenthesis begins with field 3, hence the starting index; reading field
    // by field skips those before the start time.
    for (int index = 3; index <= 22; ++index) {
        if (!(fields >> field))
            return false;
        if (index == 22)
            startTicks = std::strtoull(field.c_str(), nullptr, 10);
    }
    long ticksPerSecond = ::sysconf(_SC_CLK_TCK);
    if (ticksPerSecond <= 0)
        return false;
    cpuSeconds = static_cast<double>(cpu.tv_sec) + static_cast<double>(cpu.tv_nsec) / 1e9;
    double now = static_cast<double>(boot.tv_sec) + static_cast<double>(boot.tv_nsec) / 1e9;
    // The start time is in ticks since boot, so it is subtracted from the boot clock, which also
    // runs during suspend. With 100 ticks a second, a start of 5000 and a clock of 80 s give 30 s.
    elapsedSeconds = now - static_cast<double>(startTicks) / static_cast<double>(ticksPerSecond);
    return true;
}

bool XLinuxSystem::ReadProcessSizes(uint64_t& resident, uint64_t& virtualSize)
{
    FILE* file = std::fopen("/proc/self/statm", "re");
    if (file == nullptr)
        return false;
    unsigned long long size = 0;
    unsigned long long rss = 0;
    // The file gives the total size first, then the resident size, both in pages; 300 pages of
    // 4096 bytes make 1228800.
    bool ok = std::fscanf(file, "%llu %llu", &size, &rss) == 2;
    std::fclose(file);
    long page = ::sysconf(_SC_PAGESIZE);
    if (!ok || page <= 0)
        return false;
    resident = rss * static_cast<uint64_t>(page);
    virtualSize = size * static_cast<uint64_t>(page);
    return true;
}

bool XLinuxSystem::GetProcessName(int32_t pid, std::string& name)
{
    if (pid < 1)
        return false;
    std::string text;
    if (!ReadWholeFile(("/proc/" + std::to_string(pid) + "/comm").c_str(), text))
        return false;
    // The kernel ends the name with a line feed, which is not part of it.
    TrimLineEnd(text);
    name = text;
    return true;
}

bool XLinuxSystem::GetProcessPath(int32_t pid, std::string& path)
{
    if (pid < 1)
        return false;
    std::string link = "/proc/" + std::to_string(pid) + "/exe";
    std::vector<char> buffer(256);
    for (;;) {
        ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size());
        if (n < 0)
            return false;
        // readlink adds no terminator and cuts a long path without an error, so a completely
        // filled buffer is treated as cut and doubled. The search gives up once a buffer of 1 MiB
        // is filled too.
        if (static_cast<size_t>(n) < buffer.size()) {
            path.assign(buffer.data(), static_cast<size_t>(n));
            return true;
        }
        if (buffer.size() >= 1u << 20)
            return false;
        buffer.resize(buffer.size() * 2);
    }
}

bool XLinuxSystem::GetLoginUserName(std::string& name)
{
    long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? static_cast<size_t>(hint) : 16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    // ERANGE means the buffer was too small for the entry. Any other outcome ends the loop, and
    // found stays null both for an error and for an unknown user, so the check below covers both.
    while (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (found == nullptr)
        return false;
    // The full name is the first comma-separated field of the comment.
    std::string full = found->pw_gecos != nullptr ? found->pw_gecos : "";
    // Without a comma find returns npos and the whole text is kept; "Full Name,Room 2" gives "Full
    // Name".
    full = full.substr(0, full.find(','));
    name = full.empty() ? std::string(found->pw_name) : full;
    return !name.empty();
}

bool XLinuxSystem::GetHostName(std::string& name)
{
    char buffer[HOST_NAME_MAX + 1];
    if (::gethostname(buffer, sizeof(buffer)) != 0)
        return false;
    // A name that was cut to fit may come back without a terminator, so one is forced before the
    // buffer is read as text.
    buffer[sizeof(buffer) - 1] = '\0';
    name = buffer;
    return !name.empty();
}

} // namespace qurn
