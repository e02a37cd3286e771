#include "VCppMemMgr.h"

#include "StLocker.h"
#include "VMemStats.h"
#include "VMemoryHog.h"
#include "VSystem.h"
#include "VTask.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>

namespace qurn {

std::atomic<VCppMemMgr*> VCppMemMgr::sInstance{nullptr};

namespace {

// The manager's own pages start with a header that keeps their size. The
// header is 16 bytes so that the manager stays aligned as malloc would align it.
constexpr size_t kOwnHeaderSize = 16;
static_assert(kOwnHeaderSize >= sizeof(size_t) && kOwnHeaderSize % alignof(std::max_align_t) == 0);

// Requests above this can never succeed; refusing them early keeps the
// system allocator from treating them as errors of its own.
constexpr size_t kMaxRequest = static_cast<size_t>(PTRDIFF_MAX);

// Reads a debug switch N from the environment, under its own name or without
// the leading dash; answers whether it was there and well formed.
bool ReadSwitch(const char* name, bool& flag)
{
    const char* value = std::getenv(name);
    if (value == nullptr && name[0] == '-')
        value = std::getenv(name + 1);
    if (value == nullptr)
        return false;
    char* end = nullptr;
    errno = 0;
    long n = std::strtol(value, &end, 10);
    if (end == value || errno != 0)
        return false;
    while (*end == ' ' || *end == '\t')
        ++end;
    if (*end != '\0')
        return false;
    flag = n != 0;
    return true;
}

} // namespace

void* VCppMemMgr::operator new(size_t size) noexcept
{
    if (size > kMaxRequest - kOwnHeaderSize)
        return nullptr;
    char* base = static_cast<char*>(VSystem::VirtualAlloc(size + kOwnHeaderSize, nullptr));
    if (base == nullptr)
        return nullptr;
    std::memcpy(base, &size, sizeof(size));
    return base + kOwnHeaderSize;
}

void VCppMemMgr::operator delete(void* block) noexcept
{
    if (block == nullptr)
        return;
    char* base = static_cast<char*>(block) - kOwnHeaderSize;
    size_t size;
    std::memcpy(&size, base, sizeof(size));
    VSystem::VirtualFree(base, size + kOwnHeaderSize, false);
}

VCppMemMgr::VCppMemMgr(EAllocatorKind kind, bool debugInfo, bool debugFill)
{
    _Init(kind, debugInfo, debugFill);
}

VCppMemMgr::VCppMemMgr(XMemCppImpl* backEnd)
{
    _Init(eAllocator_System, false, false);
    if (backEnd != nullptr) {
        fSystemImpl = backEnd;
        fSystemImpl->Init(this);
    }
}

VCppMemMgr::~VCppMemMgr()
{
    // Blocks still allocated are not freed one by one: in system mode they
    // stay valid malloc blocks.
    VMemoryHog* hog = fHogs;
    while (hog != nullptr) {
        VMemoryHog* next = hog->fNext;
        delete hog;
        hog = next;
    }
    fHogs = nullptr;
    for (XMemCppImpl* heap : fHeaps)
        delete heap;
    fHeaps.clear();
}

void VCppMemMgr::_Init(EAllocatorKind kind, bool debugInfo, bool debugFill)
{
    fPurgeHandler.store(nullptr);
    fHogs = nullptr;
    fCurrentHeap = 0;
    fHeapUnderPurge = -1;

    if (kind == eAllocator_FromHost)
        kind = KindFromSetting(std::getenv("MemoryAllocator"));

    // The toolbox heaps are not available in this build; whoever asks for them
    // gets the system allocator rather than an allocator that serves nothing.
    (void)kind;
    fSystemImpl = &fStdlibImpl;
    fSystemImpl->Init(this);
    fSystemMode = true;
    fHeapCount = 0;
    fLargestRegion = 0;

    fDebugInfo = debugInfo;
    fDebugFill = debugFill;
    ReadSwitch("-memDebugInfo", fDebugInfo);
    ReadSwitch("-memDebugFill", fDebugFill);
}

VCppMemMgr* VCppMemMgr::GetProcessMemMgr()
{
    VCppMemMgr* manager = sInstance.load(std::memory_order_acquire);
    if (manager != nullptr)
        return manager;
    VCppMemMgr* made = new VCppMemMgr(eAllocator_FromHost);
    if (made == nullptr)
        return nullptr;
    VCppMemMgr* expected = nullptr;
    if (sInstance.compare_exchange_strong(expected, made, std::memory_order_acq_rel))
        return made;
    // Another thread installed one first.
    delete made;
    return expected;
}

VCppMemMgr* VCppMemMgr::ExchangeProcessMemMgr(VCppMemMgr* manager)
{
    return sInstance.exchange(manager, std::memory_order_acq_rel);
}

VCppMemMgr::EAllocatorKind VCppMemMgr::KindFromSetting(const char* value)
{
    if (value != nullptr && ::strcasecmp(value, "qurn") == 0)
        return eAllocator_Heaps;
    return eAllocator_System;
}

void* VCppMemMgr::Malloc(size_t size, bool flag, int32_t tag, int32_t)
{
    if (size > kMaxRequest)
        return nullptr;
    return fSystemImpl->Malloc(size, 0, flag ? 1 : 0, tag);
}

void* VCppMemMgr::Calloc(int32_t count, size_t size, int32_t tag)
{
    size_t total;
    if (count < 0 || __builtin_mul_overflow(static_cast<size_t>(count), size, &total))
        return nullptr;
    void* block = Malloc(total, false, tag, -1);
    if (block != nullptr)
        std::memset(block, 0, total);
    return block;
}

void VCppMemMgr::Free(void* block)
{
    if (block != nullptr)
        fSystemImpl->Free(block);
}

void* VCppMemMgr::Realloc(void* block, size_t size)
{
    if (block == nullptr)
        return Malloc(size, false, 0, -1);
    if (size == 0) {
        Free(block);
        return nullptr;
    }
    size_t oldSize = GetPtrSize(block);
    void* moved = Malloc(size, false, 'grow', -1);
    if (moved == nullptr)
        return nullptr;
    std::memcpy(moved, block, std::min(oldSize, size));
    Free(block);
    return moved;
}

size_t VCppMemMgr::GetPtrSize(const void* block)
{
    return block == nullptr ? 0 : fSystemImpl->GetPtrSize(block);
}

void* VCppMemMgr::TryToMalloc(size_t, bool, int32_t, int32_t)
{
    // Only the heaps search; system mode has no heap to try.
    return nullptr;
}

void VCppMemMgr::PurgeMem(int32_t) {}

VCppMemMgr::PurgeHandlerProc VCppMemMgr::SetPurgeHandlerProc(PurgeHandlerProc handler)
{
    return fPurgeHandler.exchange(handler);
}

bool VCppMemMgr::AddVirtualAllocation(size_t, const void*, bool)
{
    return false;
}

int32_t VCppMemMgr::CountVirtualAllocations()
{
    int32_t count = fSystemImpl->CountAllocations();
    for (XMemCppImpl* heap : fHeaps)
        count += heap->CountAllocations();
    return count;
}

size_t VCppMemMgr::GetAllocatedMem()
{
    std::lock_guard<std::recursive_mutex> lock(fAllocatorLock);
    size_t total = fSystemImpl->GetTotalAllocation();
    for (XMemCppImpl* heap : fHeaps)
        total += heap->GetTotalAllocation();
    return total;
}

void VCppMemMgr::GetMemUsageInfo(size_t& total, size_t& used)
{
    fSystemImpl->GetMemUsageInfo(total, used);
    for (XMemCppImpl* heap : fHeaps) {
        size_t heapTotal = 0;
        size_t heapUsed = 0;
        heap->GetMemUsageInfo(heapTotal, heapUsed);
        total += heapTotal;
        used += heapUsed;
    }
}

void VCppMemMgr::GetMemStatistics(size_t& out1, size_t& out2, size_t& allocated, size_t& out4,
                                  size_t& out5, size_t& out6, size_t& out7, size_t& out8,
                                  size_t& out9)
{
    out1 = 0;
    out2 = 0;
    allocated = GetAllocatedMem();
    out4 = out5 = out6 = out7 = out8 = out9 = 0;
}

void VCppMemMgr::GetStatistics(VMemStats& stats, int32_t heapIndex)
{
    std::lock_guard<std::recursive_mutex> lock(fAllocatorLock);
    stats.Clear();
    fSystemImpl->GetStats(stats, 0);
    if (heapIndex >= 0 && heapIndex < static_cast<int32_t>(fHeaps.size())) {
        fHeaps[heapIndex]->GetStats(stats, static_cast<int16_t>(heapIndex));
    } else {
        for (size_t i = 0; i < fHeaps.size(); ++i)
            fHeaps[i]->GetStats(stats, static_cast<int16_t>(i));
    }
}

size_t VCppMemMgr::GetFreeMemory()
{
    (void)GetAllocatedMem();
    return 0;
}

size_t VCppMemMgr::GetMaxFree()
{
    (void)GetAllocatedMem();
    return 0;
}

size_t VCppMemMgr::GetMaxUsed()
{
    (void)GetAllocatedMem();
    return 0;
}

size_t VCppMemMgr::GetUsedMem()
{
    (void)GetAllocatedMem();
    return 0;
}

int32_t VCppMemMgr::GetAllocationBlockNumber(void*)
{
    return 0;
}

VMemoryHog* VCppMemMgr::RegisterMemHog()
{
    VMemoryHog* hog = new (std::nothrow) VMemoryHog(VTask::GetCurrentID());
    if (hog == nullptr)
        return nullptr;
    StLocker lock(fHogLock);
    VMemoryHog** last = &fHogs;
    while (*last != nullptr)
        last = &(*last)->fNext;
    *last = hog;
    return hog;
}

void VCppMemMgr::UnRegisterMemHog(VMemoryHog* hog)
{
    if (hog == nullptr)
        return;
    StLocker lock(fHogLock);
    for (VMemoryHog** link = &fHogs; *link != nullptr; link = &(*link)->fNext) {
        if (*link == hog) {
            *link = hog->fNext;
            delete hog;
            return;
        }
    }
}

bool VCppMemMgr::CheckNow() { return true; }
bool VCppMemMgr::Check(void*) { return true; }
bool VCppMemMgr::CheckPtr(const void*) { return true; }
bool VCppMemMgr::IsAPtr(const void*) { return true; }
bool VCppMemMgr::Walk(IMemoryWalker&) { return false; }
void VCppMemMgr::RegisterUser() {}
void VCppMemMgr::UnregisterUser() {}
void VCppMemMgr::RegisterBlock(void*) {}
void VCppMemMgr::UnregisterBlock(void*) {}
void VCppMemMgr::DumpLeaks() {}
void VCppMemMgr::GetUsage() {}
const void* VCppMemMgr::CheckVObject(const void* object) { return object; }

} // namespace qurn
