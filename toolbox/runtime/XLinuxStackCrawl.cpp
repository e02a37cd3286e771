#include "XLinuxStackCrawl.h"

#include "VDebugText_p.h"
#include "VString.h"
#include "VSystem.h"

#include <dlfcn.h>
#include <elfutils/libdwfl.h>
#include <execinfo.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

namespace qurn {

namespace {

constexpr int kCaptureLimit = 58;

// The libdw session of the process, made on first use and kept.
std::mutex sDwflLock;
Dwfl* sDwfl = nullptr;
bool sDwflFailed = false;

char* sDebugInfoPath = nullptr;
const Dwfl_Callbacks kCallbacks = {dwfl_linux_proc_find_elf, dwfl_standard_find_debuginfo, nullptr, &sDebugInfoPath};

// Tells the session of the objects mapped now. Under sDwflLock.
bool ReportModules()
{
    if (sDwfl == nullptr) {
        if (sDwflFailed)
            return false;
        sDwfl = dwfl_begin(&kCallbacks);
        if (sDwfl == nullptr) {
            sDwflFailed = true;
            return false;
        }
    }
    dwfl_report_begin(sDwfl);
    const bool ok = dwfl_linux_proc_report(sDwfl, getpid()) == 0;
    dwfl_report_end(sDwfl, nullptr, nullptr);
    return ok;
}

// The symbol of an address through libdw; null when unknown. Under sDwflLock.
const char* DwflName(Dwarf_Addr inAddress)
{
    if (sDwfl == nullptr && !ReportModules())
        return nullptr;
    Dwfl_Module* module = dwfl_addrmodule(sDwfl, inAddress);
    if (module == nullptr) {
        // An object loaded after the last report.
        if (!ReportModules())
            return nullptr;
        module = dwfl_addrmodule(sDwfl, inAddress);
        if (module == nullptr)
            return nullptr;
    }
    return dwfl_module_addrname(module, inAddress);
}

// Loads the unwinder once, while the process starts.
struct WarmUp {
    WarmUp()
    {
        void* frames[2];
        backtrace(frames, 2);
    }
} sWarmUp;

} // namespace

__attribute__((noinline)) void XLinuxStackCrawl::LoadFrames(uint32_t inSkip, uint32_t inMax)
{
    void* captured[kCaptureLimit];
    const int got = backtrace(captured, kCaptureLimit);
    const uint32_t max = std::min<uint32_t>(inMax, kMaxFrames);
    fCount = 0;
    // The first frame is this function's: frames of an interposed backtrace
    // (a sanitizer's) come before it and are dropped.
    int first = 0;
    const void* caller = __builtin_return_address(0);
    for (int i = 1; i < got && i < 4; ++i) {
        if (captured[i] == caller) {
            first = i - 1;
            break;
        }
    }
    const uint32_t frames = got > first ? static_cast<uint32_t>(got - first) : 0;
    if (frames <= inSkip)
        return;
    const uint32_t take = std::min(frames - inSkip, max);
    for (uint32_t i = 0; i < take; ++i)
        fFrames[i] = captured[first + inSkip + i];
    fCount = static_cast<int32_t>(take);
}

void XLinuxStackCrawl::SetFrames(const void* const* inFrames, int32_t inCount)
{
    fCount = 0;
    if (inFrames == nullptr || inCount <= 0)
        return;
    fCount = std::min(inCount, kMaxFrames);
    for (int32_t i = 0; i < fCount; ++i)
        fFrames[i] = inFrames[i];
}

bool XLinuxStackCrawl::GetFunctionName(const void* inReturnAddress, VString& outName)
{
    if (inReturnAddress == nullptr)
        return false;
    // A return address may follow the call that ends a function: the byte
    // before it lies inside the calling function.
    const uintptr_t address = reinterpret_cast<uintptr_t>(inReturnAddress) - 1;
    {
        std::lock_guard<std::mutex> guard(sDwflLock);
        if (const char* name = DwflName(static_cast<Dwarf_Addr>(address))) {
            VSystem::DemangleSymbol(name, outName);
            return true;
        }
    }
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(address), &info) != 0 && info.dli_sname != nullptr) {
        VSystem::DemangleSymbol(info.dli_sname, outName);
        return true;
    }
    return false;
}

void XLinuxStackCrawl::Dump(FILE* inFile) const
{
    if (inFile == nullptr)
        return;
    for (int32_t i = 0; i < fCount; ++i) {
        VString name;
        const std::string utf8 = GetFunctionName(fFrames[i], name) ? debug_p::UTF8Of(name) : std::string("???");
        std::fprintf(inFile, "%2d %p %s\n", i, fFrames[i], utf8.c_str());
    }
}

void XLinuxStackCrawl::Dump(VString& ioText) const
{
    bool first = true;
    for (int32_t i = 0; i < fCount; ++i) {
        VString name;
        if (!GetFunctionName(fFrames[i], name) || name.IsEmpty())
            continue;
        if (!first)
            ioText.AppendUniChar('\n');
        ioText.AppendString(name);
        first = false;
    }
}

bool XLinuxStackCrawl::operator<(const XLinuxStackCrawl& inOther) const
{
    if (fCount != inOther.fCount)
        return fCount < inOther.fCount;
    for (int32_t i = 0; i < fCount; ++i) {
        const uintptr_t mine = reinterpret_cast<uintptr_t>(fFrames[i]);
        const uintptr_t theirs = reinterpret_cast<uintptr_t>(inOther.fFrames[i]);
        if (mine != theirs)
            return mine < theirs;
    }
    return false;
}

} // namespace qurn
