/*
 * Reports on the machine, its processes and the clock under Linux, and maps memory pages. Raw
 * figures come from XLinuxSystem or from system calls, and the system_p helpers turn them into
 * results without shared state. Processor, application and network use are differences between
 * samples: a call compares its reading with the stored one under that figure's own mutex, so all
 * callers share one measuring interval. Dates travel as arrays of seven int16_t values, from year
 * down to millisecond, which the conversions change in place.
 */
#include "VSystem.h"

#include "VString.h"
#include "VSystem_p.h"
#include "XLinuxSystem.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <cxxabi.h>
#include <dirent.h>
#include <mutex>
#include <signal.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <unistd.h>

namespace qurn {

namespace {

// Here and in sProcessorCount, 0 means not asked yet. Two threads may both ask the system at first
// use, which does no harm, and relaxed order is enough because no other data depends on the value.
std::atomic<size_t> sPageSize{0};
std::atomic<int32_t> sProcessorCount{0};
std::atomic<int16_t> sCenturyPivotYear{0};

// What the usage figures keep between calls.
std::mutex sProcessorsLock;
std::vector<XLinuxSystem::ProcessorTicks> sPreviousTicks;

std::mutex sApplicationLock;
bool sHasApplicationSample = false;
double sApplicationCPU = 0;
uint64_t sApplicationTime = 0;

std::mutex sNetworkLock;
bool sHasNetworkSample = false;
uint64_t sNetworkReceived = 0;
uint64_t sNetworkSent = 0;
uint64_t sNetworkTime = 0;

int64_t MonotonicNanoseconds()
{
    struct timespec now;
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The array must have room for seven values. A tm counts years from 1900 and months from 0, so
// tm_year 124 and tm_mon 2 become 2024 and 3.
void FillDate(const struct tm& fields, int16_t millisecond, int16_t* date)
{
    date[0] = static_cast<int16_t>(fields.tm_year + 1900);
    date[1] = static_cast<int16_t>(fields.tm_mon + 1);
    date[2] = static_cast<int16_t>(fields.tm_mday);
    date[3] = static_cast<int16_t>(fields.tm_hour);
    date[4] = static_cast<int16_t>(fields.tm_min);
    date[5] = static_cast<int16_t>(fields.tm_sec);
    date[6] = millisecond;
}

void GetSystemTime(int16_t* date, bool local)
{
    if (date == nullptr)
        return;
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    struct tm fields;
    time_t seconds = now.tv_sec;
    // When the conversion fails, the caller's array keeps its former contents, as nothing has been
    // written yet.
    if ((local ? ::localtime_r(&seconds, &fields) : ::gmtime_r(&seconds, &fields)) == nullptr)
        return;
    FillDate(fields, static_cast<int16_t>((now.tv_nsec / 1000000) % 1000), date);
}

// The offset from UTC, in seconds, of the process's time zone at an instant.
bool OffsetAt(time_t inInstant, long& outOffset)
{
    struct tm fields;
    if (::localtime_r(&inInstant, &fields) == nullptr)
        return false;
    outOffset = fields.tm_gmtoff;
    return true;
}

// The instant whose local wall clock reads inWall (the wall clock's fields
// counted as if they were UTC). It depends on the date alone, never on
// earlier conversions: a wall time that occurs twice (clocks turned back) is
// read as its earlier occurrence; one that never occurs (clocks turned
// forward) is read with the offset in force before the change, so it lands
// as far past the change as it names past the old hour.
bool LocalWallToInstant(time_t inWall, time_t& outInstant)
{
    // Every offset in force within a day of the wall time is a candidate: no
    // zone changes its offset twice in two days.
    long candidates[4];
    int count = 0;
    long before = 0;
    long after = 0;
    if (!OffsetAt(inWall - 86400, before) || !OffsetAt(inWall + 86400, after))
        return false;
    candidates[count++] = before;
    candidates[count++] = after;
    // Adds the offsets found at the trial instants themselves. Together with those a day before
    // and a day after, they cover a change that lies close to the wall time.
    for (long offset : {before, after}) {
        long near = 0;
        if (OffsetAt(inWall - offset, near))
            candidates[count++] = near;
    }
    bool found = false;
    for (int i = 0; i < count; ++i) {
        const time_t instant = inWall - candidates[i];
        long actual = 0;
        // A candidate holds only if the zone really has that offset at the resulting instant. When
        // clocks go back from +7200 to +3600 at 01:00 UTC, wall time 02:30 passes as both 00:30
        // and 01:30 UTC, and the smaller, 00:30, is kept.
        if (!OffsetAt(instant, actual) || actual != candidates[i])
            continue;
        if (!found || instant < outInstant)
            outInstant = instant;
        found = true;
    }
    // No candidate fits inside a forward gap. With a change from +3600 to +7200 at 01:00 UTC, wall
    // time 02:30 is read with +3600 as 01:30 UTC, which local clocks show as 03:30.
    if (!found)
        outInstant = inWall - before;
    return true;
}

// Converts a date array in place; toUTC reads it as local time, otherwise as UTC.
void ConvertDate(int16_t* date, bool toUTC)
{
    if (date == nullptr)
        return;
    // A year of 0 with a zero month or day is left untouched. Otherwise timegm would normalise it
    // into a real date, month 0 becoming December of the year before.
    if (date[0] == 0 && (date[1] == 0 || date[2] == 0))
        return;
    struct tm fields = {};
    fields.tm_year = date[0] - 1900;
    fields.tm_mon = date[1] - 1;
    fields.tm_mday = date[2];
    fields.tm_hour = date[3];
    fields.tm_min = date[4];
    fields.tm_sec = date[5];
    // The value -1 is also a valid instant, one second before 1970, so errno has to be cleared
    // first to tell that instant from a failure.
    errno = 0;
    time_t seconds = ::timegm(&fields);
    if (seconds == static_cast<time_t>(-1) && errno != 0)
        return;
    // The wall time goes in by value, so the same variable can receive the instant without
    // disturbing the search.
    if (toUTC && !LocalWallToInstant(seconds, seconds))
        return;
    struct tm converted;
    if ((toUTC ? ::gmtime_r(&seconds, &converted) : ::localtime_r(&seconds, &converted)) == nullptr)
        return;
    long year = static_cast<long>(converted.tm_year) + 1900;
    // Checked before anything is stored: a year that does not fit int16_t leaves the whole date as
    // it was.
    if (year < INT16_MIN || year > INT16_MAX)
        return;
    // The conversion works in whole seconds, so the milliseconds are carried over from the input.
    FillDate(converted, date[6], date);
}

} // namespace

namespace system_p {

// Gives the busy share of all processors together, from 0 to 1. If two processors each advance by
// 100 ticks, 50 and 100 of them idle, the sums are 200 and 150 and the share is 0.25. An empty
// earlier sample or a changed number of processors gives false and leaves the result unwritten.
bool ComputeProcessorsUse(const std::vector<XLinuxSystem::ProcessorTicks>& before,
                          const std::vector<XLinuxSystem::ProcessorTicks>& after, double& use)
{
    if (before.empty() || before.size() != after.size())
        return false;
    uint64_t total = 0;
    uint64_t idle = 0;
    for (size_t i = 0; i < after.size(); ++i) {
        // Counters only grow; a processor that went offline and back may
        // restart them, and then counts for nothing in this round.
        if (after[i].fTotal < before[i].fTotal || after[i].fIdle < before[i].fIdle)
            continue;
        total += after[i].fTotal - before[i].fTotal;
        idle += after[i].fIdle - before[i].fIdle;
    }
    // Without this limit the unsigned subtraction below would wrap to a huge number if the idle
    // ticks grew by more than the total.
    if (idle > total)
        idle = total;
    // The ticks of every processor are in both sums already: the share is
    // one division, not one more by the number of processors.
    use = total == 0 ? 0.0 : static_cast<double>(total - idle) / static_cast<double>(total);
    return true;
}

bool ComputeNetworkRates(uint64_t receivedBefore, uint64_t sentBefore, uint64_t msBefore,
                         uint64_t receivedNow, uint64_t sentNow, uint64_t msNow,
                         double& receivedPerSecond, double& sentPerSecond)
{
    // Equal times would divide by zero, and a smaller counter would wrap in the unsigned
    // subtraction. Both cases give false, with the rates unwritten.
    if (msNow <= msBefore || receivedNow < receivedBefore || sentNow < sentBefore)
        return false;
    // The times are in milliseconds, hence the factor 1000: a counter that grew by 5000 in 250 ms
    // gives 20000 per second.
    double elapsed = static_cast<double>(msNow - msBefore);
    receivedPerSecond = static_cast<double>(receivedNow - receivedBefore) / elapsed * 1000.0;
    sentPerSecond = static_cast<double>(sentNow - sentBefore) / elapsed * 1000.0;
    return true;
}

std::string CompactProcessorName(const std::string& name)
{
    // A name of at most one character comes back unchanged, even when it is a blank; a longer one
    // made of white space alone becomes empty.
    if (name.size() <= 1)
        return name;
    const char* space = " \t\r\n\f\v";
    size_t first = name.find_first_not_of(space);
    if (first == std::string::npos)
        return std::string();
    size_t last = name.find_last_not_of(space);
    std::string text = name.substr(first, last - first + 1);
    size_t at;
    // Removes one space of a pair at a time until no pair is left, so three spaces shrink to two
    // and then to one. Tabs inside the name stay.
    while ((at = text.find("  ")) != std::string::npos)
        text.erase(at, 1);
    return text;
}

int32_t DoubleClickTicksFromSeconds(double seconds)
{
    // The negated test also catches NaN, and the upper limit keeps the cast within int32_t. Such
    // input gives 30, as does a time that truncates to 0 ticks: 0.25 s gives 15, but 0.01 s gives
    // 30.
    if (!(seconds > 0) || seconds * 60 >= INT32_MAX)
        return 30;
    int32_t ticks = static_cast<int32_t>(seconds * 60);
    return ticks > 0 ? ticks : 30;
}

// Packs up to three leading numbers into one decimal: "5.15.0-91" stops at the hyphen and gives 5
// * 10000 + 15 * 100 + 0 = 51500. Missing parts count as 0, so a text that does not start with a
// digit gives 0.
int32_t VersionDecimalFromRelease(const std::string& release)
{
    long parts[3] = {0, 0, 0};
    const char* at = release.c_str();
    for (int i = 0; i < 3; ++i) {
        if (*at < '0' || *at > '9')
            break;
        char* end = nullptr;
        long n = std::strtol(at, &end, 10);
        // The second and third numbers have two digits each and are capped at 99 so that they
        // cannot spill into the next place: 6.1.120 gives 60199. The cap of 20000 on the first
        // keeps the sum within int32_t.
        parts[i] = n > 99 && i > 0 ? 99 : (n > 20000 ? 20000 : n);
        at = end;
        if (*at != '.')
            break;
        ++at;
    }
    return static_cast<int32_t>(parts[0] * 10000 + parts[1] * 100 + parts[2]);
}

// Finds the first line that starts with the key and an equals sign, so "ID" matches neither
// "ID_LIKE=" nor the tail of "VERSION_ID=". A missing key and an empty value both give an empty
// string.
std::string OSReleaseValue(const std::string& text, const std::string& key)
{
    std::string prefix = key + "=";
    size_t lineStart = 0;
    while (lineStart < text.size()) {
        size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string::npos)
            lineEnd = text.size();
        if (text.compare(lineStart, prefix.size(), prefix) == 0) {
            std::string v = text.substr(lineStart + prefix.size(), lineEnd - lineStart - prefix.size());
            if (!v.empty() && v.back() == '\r')
                v.pop_back();
            // Strips one pair of equal quotes; the length test keeps a lone quote from being taken
            // for both ends. Escapes inside the value are not resolved.
            if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
                v = v.substr(1, v.size() - 2);
            return v;
        }
        lineStart = lineEnd + 1;
    }
    return std::string();
}

std::string FormatOSVersion(const std::string& name, const std::string& version)
{
    return name + " (" + version + ")";
}

std::string DemangleSymbol(const char* name)
{
    if (name == nullptr)
        return std::string();
    int status = 0;
    // The returned buffer comes from malloc and must go to free on both paths; free accepts null.
    // A name that cannot be demangled is returned as it stands.
    char* demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    if (demangled == nullptr || status != 0) {
        std::free(demangled);
        return name;
    }
    std::string text(demangled);
    std::free(demangled);
    return text;
}

} // namespace system_p

bool VSystem::Init()
{
    return true;
}

// Drops the processor sample, so the next GetProcessorsPercentageUse has nothing to compare with
// and gives false. The application and network samples stay.
void VSystem::DeInit()
{
    std::lock_guard<std::mutex> lock(sProcessorsLock);
    sPreviousTicks.clear();
    sPreviousTicks.shrink_to_fit();
}

bool VSystem::IsSystemVersionOrAbove(SystemVersion)
{
    // The versions name macOS releases, all older than any Linux we run on.
    return true;
}

int32_t VSystem::LINUX_GetSystemVersionDecimal()
{
    return system_p::VersionDecimalFromRelease(XLinuxSystem::GetKernelRelease());
}

void VSystem::GetOSVersionString(VString& out)
{
    // Built on the first call, with initialisation guarded by the language against concurrent
    // callers, and kept for the life of the process.
    static const std::string sVersion = [] {
        std::string name;
        std::string version;
        XLinuxSystem::ReadOSRelease(name, version);
        return system_p::FormatOSVersion(name, version);
    }();
    out = VString(sVersion.c_str());
}

void VSystem::GetProcessorTypeString(VString& out, bool compact)
{
    out.Clear();
    std::string brand;
    if (!XLinuxSystem::GetProcessorBrandName(brand))
        brand = "-";
    else if (compact)
        brand = system_p::CompactProcessorName(brand);
    out = VString(brand.c_str());
}

int32_t VSystem::GetNumberOfProcessors()
{
    int32_t count = sProcessorCount.load(std::memory_order_relaxed);
    if (count == 0) {
        long n = ::sysconf(_SC_NPROCESSORS_ONLN);
        // The count is at least 1 even when sysconf fails, because
        // GetApplicationProcessorsPercentageUse divides by it.
        count = n > 0 ? static_cast<int32_t>(n > INT32_MAX ? INT32_MAX : n) : 1;
        sProcessorCount.store(count, std::memory_order_relaxed);
    }
    return count;
}

bool VSystem::GetProcessorsPercentageUse(double& out)
{
    out = 0;
    std::vector<XLinuxSystem::ProcessorTicks> ticks;
    if (!XLinuxSystem::ReadProcessorTicks(ticks))
        return false;
    std::lock_guard<std::mutex> lock(sProcessorsLock);
    bool computed = system_p::ComputeProcessorsUse(sPreviousTicks, ticks, out);
    // The new sample is stored even if no share could be computed. That is how the first call,
    // which gives false and 0, prepares the second.
    sPreviousTicks.swap(ticks);
    return computed;
}

// Gives this process's share of all processors, limited to 0 through 1, or -1.0 when its times
// cannot be read. Using 3 s of processor time within 2 s on 4 processors gives 3 / 2 / 4 = 0.375.
double VSystem::GetApplicationProcessorsPercentageUse()
{
    double cpu = 0;
    double elapsed = 0;
    if (!XLinuxSystem::ReadProcessTimes(cpu, elapsed))
        return -1.0;
    uint64_t now = GetCurrentTime();
    std::lock_guard<std::mutex> lock(sApplicationLock);
    double usedCPU = cpu;
    double wall = elapsed;
    // With no earlier sample, or none that can be compared, the totals from ReadProcessTimes are
    // used instead of differences. The sample time is in milliseconds, hence the division by 1000.
    if (sHasApplicationSample && now > sApplicationTime && cpu >= sApplicationCPU) {
        usedCPU = cpu - sApplicationCPU;
        wall = static_cast<double>(now - sApplicationTime) / 1000.0;
    }
    sHasApplicationSample = true;
    sApplicationCPU = cpu;
    sApplicationTime = now;
    if (!(wall > 0))
        return 0.0;
    double use = usedCPU / wall / GetNumberOfProcessors();
    return use < 0 ? 0.0 : (use > 1 ? 1.0 : use);
}

uint64_t VSystem::GetPhysicalMemSize()
{
    long pages = ::sysconf(_SC_PHYS_PAGES);
    return pages > 0 ? static_cast<uint64_t>(pages) * GetVMPageSize() : 0;
}

uint64_t VSystem::GetPhysicalFreeMemSize()
{
    long pages = ::sysconf(_SC_AVPHYS_PAGES);
    return pages > 0 ? static_cast<uint64_t>(pages) * GetVMPageSize() : 0;
}

uint64_t VSystem::GetApplicationPhysicalMemSize()
{
    uint64_t resident = 0;
    uint64_t virtualSize = 0;
    return XLinuxSystem::ReadProcessSizes(resident, virtualSize) ? resident : 0;
}

uint64_t VSystem::VirtualMemoryUsedSize()
{
    uint64_t resident = 0;
    uint64_t virtualSize = 0;
    return XLinuxSystem::ReadProcessSizes(resident, virtualSize) ? virtualSize : 0;
}

bool VSystem::AllowedToGetSystemInfo()
{
    return true;
}

// On success the vector holds two rates per second, received and then sent. The first call finds
// no sample, so it gives false and an empty vector.
bool VSystem::GetInOutNetworkStats(std::vector<double>& out)
{
    out.clear();
    uint64_t received = 0;
    uint64_t sent = 0;
    if (!XLinuxSystem::ReadNetworkTotals(received, sent))
        return false;
    uint64_t now = GetCurrentTime();
    std::lock_guard<std::mutex> lock(sNetworkLock);
    double inRate = 0;
    double outRate = 0;
    bool computed = sHasNetworkSample &&
                    system_p::ComputeNetworkRates(sNetworkReceived, sNetworkSent, sNetworkTime, received,
                                                  sent, now, inRate, outRate);
    if (computed) {
        out.push_back(inRate);
        out.push_back(outRate);
    }
    // A call within the same millisecond keeps the earlier sample, so that
    // the next call measures over a real interval.
    if (!sHasNetworkSample || now > sNetworkTime || received < sNetworkReceived || sent < sNetworkSent) {
        // A counter that fell below the sample replaces it at once, since ComputeNetworkRates
        // would refuse to compare with the old value.
        sHasNetworkSample = true;
        sNetworkReceived = received;
        sNetworkSent = sent;
        sNetworkTime = now;
    }
    return computed;
}

// Appends to the list without clearing it, and adds nothing when /proc cannot be opened. Processes
// may start or end during the walk, so an id can be out of date on return.
void VSystem::GetProcessList(std::vector<int32_t>& pids)
{
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr)
        return;
    while (struct dirent* entry = ::readdir(proc)) {
        const char* name = entry->d_name;
        if (*name < '1' || *name > '9')
            continue;
        char* end = nullptr;
        long pid = std::strtol(name, &end, 10);
        // The end test demands that the whole name is a number, so an entry that merely begins
        // with digits is passed over.
        if (*end == '\0' && pid > 0 && pid <= INT32_MAX)
            pids.push_back(static_cast<int32_t>(pid));
    }
    ::closedir(proc);
}

// The output is assigned on success alone and otherwise keeps its former value; GetProcessPath,
// GetLoginUserName and GetHostName follow the same rule.
bool VSystem::GetProcessName(int32_t pid, VString& name)
{
    std::string text;
    if (!XLinuxSystem::GetProcessName(pid, text))
        return false;
    name = VString(text.c_str());
    return true;
}

bool VSystem::GetProcessPath(int32_t pid, VString& path)
{
    std::string text;
    if (!XLinuxSystem::GetProcessPath(pid, text))
        return false;
    path = VString(text.c_str());
    return true;
}

bool VSystem::GetLoginUserName(VString& name)
{
    std::string text;
    if (!XLinuxSystem::GetLoginUserName(text))
        return false;
    name = VString(text.c_str());
    return true;
}

bool VSystem::GetHostName(VString& name)
{
    std::string text;
    if (!XLinuxSystem::GetHostName(text))
        return false;
    name = VString(text.c_str());
    return true;
}

void VSystem::DemangleSymbol(const char* name, VString& out)
{
    out = VString(system_p::DemangleSymbol(name).c_str());
}

// True means that the signal was accepted, not that the process has already gone.
bool VSystem::KillProcess(int32_t pid)
{
    // 0 is the caller's process group and -1 every process the user may
    // signal; negative ids are whole groups. Only one process may be meant.
    if (pid < 1)
        return false;
    return ::kill(pid, SIGKILL) == 0;
}

void VSystem::Beep() {}

uint32_t VSystem::GetCurrentTicks()
{
    // The divisor is a whole number, 16666666 ns, so a tick is very slightly shorter than a
    // sixtieth of a second. The 32-bit result wraps after about 828 days of monotonic time.
    return static_cast<uint32_t>(MonotonicNanoseconds() / (1000000000 / 60));
}

uint32_t VSystem::GetCurrentDeltaTicks(uint32_t start)
{
    uint32_t now = GetCurrentTicks();
    return now >= start ? now - start : start - now;
}

uint64_t VSystem::GetCurrentTime()
{
    return static_cast<uint64_t>(MonotonicNanoseconds() / 1000000);
}

void VSystem::GetProfilingCounter(int64_t& counter)
{
    counter = MonotonicNanoseconds();
}

// Must match the unit of GetProfilingCounter, which counts nanoseconds: a counter difference
// divided by this value is a time in seconds.
int64_t VSystem::GetProfilingFrequency()
{
    return 1000000000;
}

void VSystem::Delay(int32_t duration)
{
    if (duration == 0)
        return;
    // Positive durations are milliseconds and negative ones microseconds: 5 waits 5 ms, -250 waits
    // 250 microseconds. Widening before the negation keeps INT32_MIN from overflowing.
    int64_t nanoseconds = duration > 0 ? static_cast<int64_t>(duration) * 1000000
                                       : -static_cast<int64_t>(duration) * 1000;
    int64_t until = MonotonicNanoseconds() + nanoseconds;
    struct timespec deadline;
    deadline.tv_sec = static_cast<time_t>(until / 1000000000);
    deadline.tv_nsec = static_cast<long>(until % 1000000000);
    // The deadline is absolute, so a sleep interrupted by a signal is resumed without making the
    // whole delay longer.
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

int32_t VSystem::GetDoubleClicTicks()
{
    // No desktop preference is read here: the system's default threshold.
    return 30;
}

void VSystem::SetCenturyPivotYear(int16_t year)
{
    sCenturyPivotYear.store(year);
}

int16_t VSystem::GetCenturyPivotYear()
{
    return sCenturyPivotYear.load();
}

int32_t VSystem::Random(bool useRandom)
{
    // random() yields a sequence that srandom can repeat; the other path asks the kernel and falls
    // back on random() if it does not get all four bytes.
    if (useRandom)
        return static_cast<int32_t>(::random());
    uint32_t value = 0;
    ssize_t got;
    do {
        got = ::getrandom(&value, sizeof(value), 0);
    } while (got < 0 && errno == EINTR);
    if (got != static_cast<ssize_t>(sizeof(value)))
        value = static_cast<uint32_t>(::random());
    // Clears the sign bit, so the result lies between 0 and INT32_MAX.
    return static_cast<int32_t>(value & 0x7fffffffu);
}

void VSystem::GetSystemUTCTime(int16_t* date)
{
    GetSystemTime(date, false);
}

void VSystem::GetSystemLocalTime(int16_t* date)
{
    GetSystemTime(date, true);
}

void VSystem::LocalToUTCTime(int16_t* date)
{
    ConvertDate(date, true);
}

void VSystem::UTCToLocalTime(int16_t* date)
{
    ConvertDate(date, false);
}

// Gives the seconds to add to UTC to get local time, or 0 when the local time cannot be found.
// With withDaylight false, a daylight shift now in force is left out.
int32_t VSystem::GetGMTOffset(bool withDaylight)
{
    time_t now = ::time(nullptr);
    struct tm local;
    if (::localtime_r(&now, &local) == nullptr)
        return 0;
    int32_t offset = static_cast<int32_t>(local.tm_gmtoff);
    if (withDaylight || local.tm_isdst <= 0)
        return offset;
    // The standard offset is the one in force half a year away; not every
    // zone shifts by a whole hour.
    const time_t halfYear = 182 * 24 * 3600;
    for (time_t other : {now + halfYear, now - halfYear}) {
        struct tm fields;
        if (::localtime_r(&other, &fields) != nullptr && fields.tm_isdst == 0)
            return static_cast<int32_t>(fields.tm_gmtoff);
    }
    // Reached when neither probe fell outside daylight time; a shift of one hour is then assumed.
    return offset - 3600;
}

// Reads the TZ setting again, which localtime_r is not required to do by itself, so that later
// conversions follow a changed zone.
void VSystem::UpdateGMTOffset()
{
    ::tzset();
}

void VSystem::SystemDateTimeChanged()
{
    ::tzset();
}

// Shows nothing and gives false; the answer is still set, so a caller that reads it regardless
// finds a defined value.
bool VSystem::DisplayNotification(const VString&, const VString&, uint32_t, uint32_t* answer)
{
    if (answer != nullptr)
        *answer = eAlertAnswer_None;
    return false;
}

void VSystem::CancelAllPendingUserNotifications() {}

size_t VSystem::GetVMPageSize()
{
    size_t size = sPageSize.load(std::memory_order_relaxed);
    if (size == 0) {
        long n = ::sysconf(_SC_PAGESIZE);
        // The fallback must not be 0, since RoundUpVMPageSize divides by the page size.
        size = n > 0 ? static_cast<size_t>(n) : 4096;
        sPageSize.store(size, std::memory_order_relaxed);
    }
    return size;
}

size_t VSystem::RoundUpVMPageSize(size_t size)
{
    size_t page = GetVMPageSize();
    size_t rest = size % page;
    if (rest == 0)
        return size;
    // Compares with the room left below SIZE_MAX, because the sum itself could wrap. The result 0
    // thus means a size of 0 or one too large; with 4096-byte pages, 5000 becomes 8192.
    if (size > SIZE_MAX - (page - rest))
        return 0;
    return size + (page - rest);
}

namespace {

void* MapPages(size_t size, const void* address, bool locked)
{
    size_t rounded = VSystem::RoundUpVMPageSize(size);
    if (rounded == 0)
        return nullptr;
    int flags = MAP_PRIVATE | MAP_ANONYMOUS;
    // With a wanted address the mapping must land there or fail. Plain MAP_FIXED would silently
    // replace whatever is already mapped in that range.
    if (address != nullptr)
        flags |= MAP_FIXED_NOREPLACE;
    if (locked)
        flags |= MAP_LOCKED;
    void* p = ::mmap(const_cast<void*>(address), rounded, PROT_READ | PROT_WRITE, flags, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    if (address != nullptr && p != address) {
        // Kernels without MAP_FIXED_NOREPLACE take it as a hint.
        ::munmap(p, rounded);
        return nullptr;
    }
    return p;
}

} // namespace

void* VSystem::VirtualAlloc(size_t size, const void* address)
{
    return MapPages(size, address, false);
}

// Tries locked pages first and falls back on ordinary ones, for instance when the limit on locked
// memory is reached. The physical flag tells which attempt succeeded and is false when both
// failed.
void* VSystem::VirtualAllocPhysicalMemory(size_t size, const void* address, bool* physical)
{
    void* p = MapPages(size, address, true);
    bool locked = p != nullptr;
    if (p == nullptr)
        p = MapPages(size, address, false);
    if (physical != nullptr)
        *physical = p != nullptr && locked;
    return p;
}

void VSystem::VirtualFree(void* address, size_t size, bool)
{
    if (address == nullptr)
        return;
    // Rounds as MapPages did, so passing the size given at allocation releases the same whole
    // pages.
    size_t rounded = RoundUpVMPageSize(size);
    if (rounded != 0)
        ::munmap(address, rounded);
}

bool VSystem::VirtualDiscard(void* address, size_t size)
{
    const uintptr_t page = GetVMPageSize();
    const uintptr_t start = reinterpret_cast<uintptr_t>(address);
    if (address == nullptr || size > UINTPTR_MAX - start)
        return false;
    // The start is rounded up and the end down, so bytes outside the range that share a page with
    // it survive. With 4096-byte pages, address 5000 and size 10000 give 8192 to 12288, a single
    // page. A range without a whole page gives false.
    const uintptr_t first = (start + page - 1) / page * page;
    const uintptr_t end = (start + size) / page * page;
    if (first >= end)
        return false;
    return ::madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED) == 0;
}

// Describes the region around an address; any output pointer may be null. With one mapping from
// 0x1000 to 0x3000, address 0x2000 gives base 0x1000, size 0x2000 and flags 0. Address 0x800 lies
// in the gap before it and gives base 0x800, size 0x800 and flags 1. When FindMapping finds
// nothing, the outputs are 0 or null and the result is false.
bool VSystem::VirtualQuery(const void* address, size_t* size, uint32_t* flags, const void** base)
{
    uintptr_t at = reinterpret_cast<uintptr_t>(address);
    uintptr_t start = 0;
    uintptr_t end = 0;
    size_t outSize = 0;
    uint32_t outFlags = 0;
    uintptr_t outBase = 0;
    if (XLinuxSystem::FindMapping(at, start, end)) {
        if (start > at) {
            outFlags = 1;
            outBase = at;
            outSize = start - at;
        } else {
            outFlags = 0;
            outBase = start;
            outSize = end - start;
        }
    }
    if (size != nullptr)
        *size = outSize;
    if (flags != nullptr)
        *flags = outFlags;
    if (base != nullptr)
        *base = reinterpret_cast<const void*>(outBase);
    return outSize != 0;
}

} // namespace qurn
