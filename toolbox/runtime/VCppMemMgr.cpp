/*
 * Serves malloc-style requests through one system back end or through four heaps; _Init picks the
 * mode and fSystemMode steers the calls after that. In heap mode Malloc first tries one heap
 * without taking fAllocatorLock; _MallocSlow then searches the heaps under that lock and, while
 * nothing fits, runs the purge handler for one heap after another. _RunPurge publishes the purge
 * in progress through fHeapUnderPurge, fPurgeEvent and fPurgingThread, on which other threads
 * wait. AddVirtualAllocation supplies the heaps with large regions ahead of need.
 */
#include "VCppMemMgr.h"

#include "VObject.h"

#include "StLocker.h"
#include "VMemStats.h"
#include "VMemoryHog.h"
#include "VSyncEvent.h"
#include "VSystem.h"
#include "VTask.h"
#include "VTaskMgr.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>

namespace qurn {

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
    // The end pointer stays at the start when no digit was read, and errno reports a number out of
    // range. So "1" followed by blanks is accepted, while "1x" or an empty value leaves the flag
    // as the caller set it.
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

// Being noexcept, this operator may return null: the new expression then skips the constructor and
// yields null, which GetProcessMemMgr checks for.
void* VCppMemMgr::operator new(size_t size) noexcept
{
    // Comparing against the limit less the header keeps the sum below from wrapping round.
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
    // Steps back to the header to recover the requested size. The header's 16 bytes are not part
    // of the stored figure, so they are added again to give the length that was mapped.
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
    // System mode is set up first and stays in force when the back end is null. A back end given
    // here replaces only the pointer, and the destructor does not delete it.
    _Init(eAllocator_System, false, false);
    if (backEnd != nullptr) {
        fSystemImpl = backEnd;
        fSystemImpl->Init(this);
    }
}

VCppMemMgr::~VCppMemMgr()
{
    // Blocks still allocated are not freed one by one: in system mode they
    // stay valid malloc blocks, in heap mode they go with the heaps' regions.
    VMemoryHog* hog = fHogs;
    while (hog != nullptr) {
        // The link is read before the node that holds it is deleted.
        VMemoryHog* next = hog->fNext;
        delete hog;
        hog = next;
    }
    fHogs = nullptr;
    for (VMemCppImpl*& heap : fHeaps) {
        delete heap;
        heap = nullptr;
    }
    fHeapCount = 0;
}

void VCppMemMgr::_Init(EAllocatorKind kind, bool debugInfo, bool debugFill)
{
    fPurgeHandler.store(nullptr);
    fHogs = nullptr;
    fCurrentHeap = 0;
    fHeapUnderPurge = -1;

    // Only this kind consults the environment; a caller that names a kind gets it whatever the
    // variable says.
    if (kind == eAllocator_FromHost)
        kind = KindFromSetting(std::getenv("MemoryAllocator"));

    fLargestRegion = 0;
    if (kind == eAllocator_Heaps && _MakeHeaps()) {
        fSystemImpl = nullptr;
        fSystemMode = false;
    } else {
        // System mode, also when the heaps' own objects cannot be had.
        fSystemImpl = &fStdlibImpl;
        fSystemImpl->Init(this);
        fSystemMode = true;
        fHeapCount = 0;
    }

    fDebugInfo = debugInfo;
    fDebugFill = debugFill;
    // ReadSwitch writes the flag only for a well-formed setting, so the constructor's arguments
    // serve as defaults and the environment overrides them.
    ReadSwitch("-memDebugInfo", fDebugInfo);
    ReadSwitch("-memDebugFill", fDebugFill);
}

// Makes all the heaps or none: a failure part way deletes those already made and answers false,
// upon which _Init falls back to system mode.
bool VCppMemMgr::_MakeHeaps()
{
    fWantedHeapCount = kHeapCount;
    for (int32_t i = 0; i < kHeapCount; ++i) {
        fHeaps[i] = new VMemCppImpl(i);
        if (fHeaps[i] == nullptr) {
            for (VMemCppImpl*& heap : fHeaps) {
                delete heap;
                heap = nullptr;
            }
            return false;
        }
        fHeaps[i]->Init(this);
        fHeaps[i]->SetAutoAllocationState(true);
    }
    fHeapCount = kHeapCount;
    fAutoAllocation = true;
    return true;
}

VCppMemMgr* VCppMemMgr::GetProcessMemMgr()
{
    VCppMemMgr* manager = VObject::sCppMemMgr.load(std::memory_order_acquire);
    if (manager != nullptr)
        return manager;
    // Several threads may get this far together and each build a manager. The compare-and-exchange
    // lets one of them install its own; the others delete theirs and return the winner, which the
    // failed exchange left in the expected pointer.
    VCppMemMgr* made = new VCppMemMgr(eAllocator_FromHost);
    if (made == nullptr)
        return nullptr;
    VCppMemMgr* expected = nullptr;
    if (VObject::sCppMemMgr.compare_exchange_strong(expected, made, std::memory_order_acq_rel))
        return made;
    // Another thread installed one first.
    delete made;
    return expected;
}

VCppMemMgr* VCppMemMgr::GetInstalledProcessMemMgr()
{
    return VObject::sCppMemMgr.load(std::memory_order_acquire);
}

// Swaps the pointer and deletes nothing: the manager installed before goes back to the caller, and
// null leaves none installed.
VCppMemMgr* VCppMemMgr::ExchangeProcessMemMgr(VCppMemMgr* manager)
{
    return VObject::sCppMemMgr.exchange(manager, std::memory_order_acq_rel);
}

VCppMemMgr::EAllocatorKind VCppMemMgr::KindFromSetting(const char* value)
{
    // The comparison ignores case, and an unset variable or any other text selects system mode.
    if (value != nullptr && ::strcasecmp(value, "qurn") == 0)
        return eAllocator_Heaps;
    return eAllocator_System;
}

void* VCppMemMgr::Malloc(size_t size, bool flag, int32_t tag, int32_t preferredHeap)
{
    if (fSystemMode) {
        if (size > kMaxRequest)
            return nullptr;
        return fSystemImpl->Malloc(size, 0, flag ? 1 : 0, tag);
    }
    // The heaps keep sizes in 32-bit words: refuse before any arithmetic.
    if (size > VMemCppImpl::kMaxRequest)
        return nullptr;
    // With automatic allocation off, a request larger than the biggest region handed over by
    // AddVirtualAllocation is refused here, without a search or a purge. That figure starts at 0.
    if (!fAutoAllocation.load(std::memory_order_relaxed) && size > fLargestRegion.load(std::memory_order_relaxed))
        return nullptr;
    const bool preferred = preferredHeap >= 0 && preferredHeap < fHeapCount;
    if (void* block = fHeaps[preferred ? preferredHeap : _HomeHeap()]->Malloc(size, 0, flag ? 1 : 0, tag))
        return block;
    // Only a valid preferred heap is passed on to be skipped in the first search. The home heap is
    // not, so the slow path may try it a second time.
    return _MallocSlow(size, flag, tag, preferred ? preferredHeap : -1);
}

int32_t VCppMemMgr::_HomeHeap() const
{
    // Picked once a thread from its task number (every manager has four
    // heaps). Foreign threads count -1, -2, ...: consecutive threads,
    // consecutive heaps.
    static thread_local int32_t tHome = -1;
    if (tHome < 0) {
        // Task 6 gets heap 2. Negative numbers are turned into 0, 1, 2 and so on before the
        // remainder is taken: -1 gives heap 0, -2 heap 1, and -5 becomes 4, which is heap 0 again.
        const int32_t id = VTaskMgr::sInstance.GetCurrentTaskID();
        const uint32_t number =
            id < 0 ? static_cast<uint32_t>(-(static_cast<int64_t>(id) + 1)) : static_cast<uint32_t>(id);
        tHome = static_cast<int32_t>(number % static_cast<uint32_t>(kHeapCount));
    }
    return tHome;
}

void* VCppMemMgr::_SearchHeaps(size_t size, bool flag, int32_t tag, int32_t skip)
{
    // Goes round the heaps once from the current one: with a start of 2 the order is 2, 3, 0, 1.
    // The heap being purged is passed over, and -1 for either the skipped or the purged heap
    // matches none.
    const int32_t start = fCurrentHeap.load();
    const int32_t underPurge = fHeapUnderPurge.load();
    for (int32_t i = 0; i < fHeapCount; ++i) {
        const int32_t heap = (start + i) % fHeapCount;
        if (heap == skip || heap == underPurge)
            continue;
        if (void* block = fHeaps[heap]->Malloc(size, 0, flag ? 1 : 0, tag))
            return block;
    }
    return nullptr;
}

// Alternates searching and purging until a block is found or the current heap index has come back
// to where it was on entry. Starting at 1 with no other thread interfering, it purges heaps 1, 2,
// 3 and 0, searches after each, and gives up when the index is 1 again, so the handler runs at
// most four times for the request.
void* VCppMemMgr::_MallocSlow(size_t size, bool flag, int32_t tag, int32_t preferredHeap)
{
    std::unique_lock<std::recursive_mutex> lock(fAllocatorLock);
    const int32_t start = fCurrentHeap.load();
    bool first = true;
    void* block = _SearchHeaps(size, flag, tag, preferredHeap);
    while (block == nullptr) {
        if (fHeapUnderPurge.load() < 0) {
            const int32_t current = fCurrentHeap.load();
            _RunPurge(lock, current, current, size, first);
            first = false;
            // The lock is held again by now, so a thread woken from waiting on this purge cannot
            // compare the index with its own start before it has moved. The index moves even when
            // the purge could not run, which lets the loop end.
            fCurrentHeap = (current + 1) % fHeapCount;
        } else if (_IsPurgingThread()) {
            // The purge handler itself asks for memory that is not there:
            // waiting for its own purge would never end.
            return nullptr;
        } else {
            _WaitForPurge(lock);
        }
        // No heap is skipped this time, since the purge may have made room in the preferred one
        // too.
        block = _SearchHeaps(size, flag, tag, -1);
        if (block == nullptr && fCurrentHeap.load() == start)
            return nullptr;
    }
    return block;
}

// The thread id is not atomic; both callers hold fAllocatorLock when they ask.
bool VCppMemMgr::_IsPurgingThread() const
{
    return fHeapUnderPurge.load() >= 0 && fPurgingThread == std::this_thread::get_id();
}

// Expects the lock held and no purge in progress, and returns with the lock held. The marked heap
// is the one searches avoid, while the handler is told the other index; the two differ when
// PurgeMem is given an index out of range.
void VCppMemMgr::_RunPurge(std::unique_lock<std::recursive_mutex>& lock, int32_t markHeap, int32_t handlerHeap,
                           size_t size, bool first)
{
    VSyncEvent* event = new (std::nothrow) VSyncEvent;
    if (event == nullptr)
        return; // nobody could wait for it: no purge
    // The event, the mark and the thread id are all set before the lock is dropped, so a thread
    // that sees the mark under the lock also finds an event to wait on.
    fPurgeEvent = event;
    fHeapUnderPurge = markHeap;
    fPurgingThread = std::this_thread::get_id();
    // The handler runs unlocked, so other threads can meanwhile search the remaining heaps or
    // queue up for the end of the purge.
    lock.unlock();
    if (PurgeHandlerProc handler = fPurgeHandler.load())
        handler(handlerHeap, size, first);
    lock.lock();
    fPurgeEvent = nullptr;
    fPurgingThread = std::thread::id();
    fHeapUnderPurge = -1;
    // The state is cleared before the waiters are woken, and they must take the lock before they
    // look at it. Each waiter has its own reference, so dropping this one does not free the event
    // under them.
    event->Unlock();
    event->Release();
}

void VCppMemMgr::_WaitForPurge(std::unique_lock<std::recursive_mutex>& lock)
{
    VSyncEvent* event = fPurgeEvent;
    // The reference is taken while the lock still keeps the purge from finishing. Without it the
    // purging thread could release the last one before this thread starts to wait.
    event->Retain();
    ++fPurgeWaiters;
    lock.unlock();
    event->Lock();
    event->Release();
    lock.lock();
    --fPurgeWaiters;
}

int32_t VCppMemMgr::CountPurgeWaiters()
{
    std::lock_guard<std::recursive_mutex> lock(fAllocatorLock);
    return fPurgeWaiters;
}

void* VCppMemMgr::Calloc(int32_t count, size_t size, int32_t tag)
{
    size_t total;
    // A negative count is refused before the cast, which would turn it into a huge number, and a
    // product that does not fit in size_t is refused instead of wrapping to a small block.
    if (count < 0 || __builtin_mul_overflow(static_cast<size_t>(count), size, &total))
        return nullptr;
    void* block = Malloc(total, false, tag, -1);
    if (block != nullptr)
        std::memset(block, 0, total);
    return block;
}

void VCppMemMgr::Free(void* block)
{
    if (block == nullptr)
        return;
    if (fSystemMode)
        fSystemImpl->Free(block);
    else
        fHeaps[0]->Free(block); // it reaches the block's own heap
}

// Moves the contents to a new block even when shrinking, so pointers into the old block do not
// survive a success. A size of 0 frees the block and returns null, whereas null for any other size
// means failure and leaves the old block valid.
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
    // Copies the smaller of the two sizes: shrinking from 100 bytes to 40 copies 40, and growing
    // leaves the added bytes unset.
    std::memcpy(moved, block, std::min(oldSize, size));
    Free(block);
    return moved;
}

size_t VCppMemMgr::GetPtrSize(const void* block)
{
    if (block == nullptr)
        return 0;
    return fSystemMode ? fSystemImpl->GetPtrSize(block) : fHeaps[0]->GetPtrSize(block);
}

// Makes a single pass over the heaps, without the manager's lock, a purge or a wait, so null may
// only mean that Malloc would have had to purge. In system mode the answer is always null.
void* VCppMemMgr::TryToMalloc(size_t size, bool flag, int32_t tag, int32_t preferredHeap)
{
    if (fSystemMode || size > VMemCppImpl::kMaxRequest)
        return nullptr;
    const bool preferred = preferredHeap >= 0 && preferredHeap < fHeapCount;
    if (preferred) {
        if (void* block = fHeaps[preferredHeap]->Malloc(size, 0, flag ? 1 : 0, tag))
            return block;
    }
    return _SearchHeaps(size, flag, tag, preferred ? preferredHeap : -1);
}

void VCppMemMgr::PurgeMem(int32_t heapIndex)
{
    if (fSystemMode)
        return;
    std::unique_lock<std::recursive_mutex> lock(fAllocatorLock);
    // The test is repeated after each wait because another thread may start a new purge before
    // this one has the lock again. A call made from inside the purge handler returns at once, as
    // it would otherwise wait for itself.
    while (fHeapUnderPurge.load() >= 0) {
        if (_IsPurgingThread())
            return;
        _WaitForPurge(lock);
    }
    // An index out of range, such as -1, marks heap 0 as under purge, but the handler still
    // receives the index as given.
    const int32_t mark = heapIndex >= 0 && heapIndex < fHeapCount ? heapIndex : 0;
    _RunPurge(lock, mark, heapIndex, 0, true);
}

VCppMemMgr::PurgeHandlerProc VCppMemMgr::SetPurgeHandlerProc(PurgeHandlerProc handler)
{
    return fPurgeHandler.exchange(handler);
}

void VCppMemMgr::SetAutoAllocationState(bool on)
{
    if (fSystemMode)
        return;
    for (int32_t i = 0; i < fHeapCount; ++i)
        fHeaps[i]->SetAutoAllocationState(on);
    fAutoAllocation = on;
}

namespace {

constexpr size_t kMB = 1048576;
constexpr size_t kMinVirtualAllocation = 50 * kMB;
constexpr size_t kShareSlack = 10 * kMB;
constexpr size_t kMinAsk = 20 * kMB;
constexpr size_t kMaxAsk = 0x7fffff00;
constexpr int32_t kMaxRegionsPerHeap = 20;
// The region test lets a heap that has 20 regions take one more, so each of the four heaps can end
// with 21: 84 entries in all.
constexpr int32_t kMaxReserved = 4 * (kMaxRegionsPerHeap + 1);

} // namespace

// One region obtained but not yet given to its heap. The size is the rounded one that was mapped,
// because freeing the region needs that length and the kind of memory.
struct VCppMemMgr::Reserved {
    int32_t fHeap;
    void* fMemory;
    size_t fSize;
    bool fPhysical;
};

// Collects regions for an equal share per heap without giving them to the heaps yet. On false the
// entries counted so far are still mapped, and the caller must free them.
bool VCppMemMgr::_ReserveShares(size_t amount, bool physical, Reserved* reserved, int32_t& count)
{
    const size_t share = amount / static_cast<size_t>(fHeapCount);
    for (int32_t heap = 0; heap < fHeapCount; ++heap) {
        int32_t regions = fHeaps[heap]->CountAllocations();
        size_t held = 0;
        // A heap's share counts as met once it is within 10 MB. For 200 MB in all, each heap's
        // share is 50 MB, and a heap that holds 40 MB or more asks for nothing further.
        while (held + kShareSlack < share) {
            size_t ask = std::min(share - held, kMaxAsk);
            for (;;) {
                if (regions > kMaxRegionsPerHeap || count >= kMaxReserved)
                    return false;
                const size_t mapped = VSystem::RoundUpVMPageSize(ask);
                bool isPhysical = false;
                void* memory = physical ? VSystem::VirtualAllocPhysicalMemory(mapped, nullptr, &isPhysical)
                                        : VSystem::VirtualAlloc(mapped, nullptr);
                if (memory != nullptr) {
                    reserved[count++] = {heap, memory, mapped, isPhysical};
                    ++regions;
                    held += ask;
                    break;
                }
                // A refused request is halved until one below 20 MB has failed too: a share of 50
                // MB is tried as 50, 25 and 12.5 MB before the attempt is abandoned.
                if (ask < kMinAsk)
                    return false;
                ask /= 2;
            }
        }
    }
    return true;
}

// True means that the full amount was reserved at the first attempt, or that the size was under 50
// MB and nothing was done. After a reduced amount succeeds the regions are added all the same, but
// the answer is false.
bool VCppMemMgr::AddVirtualAllocation(size_t size, const void*, bool physical)
{
    if (fSystemMode)
        return false;
    if (size < kMinVirtualAllocation)
        return true;
    Reserved reserved[kMaxReserved];
    size_t amount = size;
    for (bool firstAttempt = true;; firstAttempt = false) {
        if (amount < kMinVirtualAllocation)
            return false;
        int32_t count = 0;
        if (_ReserveShares(amount, physical, reserved, count)) {
            // Reserving needs no lock; only the handover to the heaps is done under it. A region
            // that its heap declines is unmapped and does not count towards the largest region.
            std::lock_guard<std::recursive_mutex> lock(fAllocatorLock);
            size_t largest = fLargestRegion.load();
            for (int32_t i = 0; i < count; ++i) {
                const Reserved& r = reserved[i];
                if (fHeaps[r.fHeap]->AddAlreadyAllocatedMem(r.fMemory, r.fSize, r.fPhysical))
                    largest = std::max(largest, r.fSize);
                else
                    VSystem::VirtualFree(r.fMemory, r.fSize, r.fPhysical);
            }
            fLargestRegion = largest;
            return firstAttempt;
        }
        for (int32_t i = 0; i < count; ++i)
            VSystem::VirtualFree(reserved[i].fMemory, reserved[i].fSize, reserved[i].fPhysical);
        // Everything reserved has been returned by now, so the next attempt starts afresh with two
        // thirds of the amount: 300 MB, then 200 MB, then about 133 MB, until less than 50 MB is
        // left.
        amount -= amount / 3;
        if (amount < static_cast<size_t>(fHeapCount) * kShareSlack)
            return false;
    }
}

int32_t VCppMemMgr::CountVirtualAllocations()
{
    // Needs no test of the mode: the system back end is null in heap mode, and the heap count is 0
    // in system mode. The other totals rely on the same rule.
    int32_t count = fSystemImpl != nullptr ? fSystemImpl->CountAllocations() : 0;
    for (int32_t i = 0; i < fHeapCount; ++i)
        count += fHeaps[i]->CountAllocations();
    return count;
}

size_t VCppMemMgr::GetAllocatedMem()
{
    std::lock_guard<std::recursive_mutex> lock(fAllocatorLock);
    size_t total = fSystemImpl != nullptr ? fSystemImpl->GetTotalAllocation() : 0;
    for (int32_t i = 0; i < fHeapCount; ++i)
        total += fHeaps[i]->GetTotalAllocation();
    return total;
}

void VCppMemMgr::GetMemUsageInfo(size_t& total, size_t& used)
{
    total = 0;
    used = 0;
    if (fSystemImpl != nullptr)
        fSystemImpl->GetMemUsageInfo(total, used);
    for (int32_t i = 0; i < fHeapCount; ++i) {
        size_t heapTotal = 0;
        size_t heapUsed = 0;
        fHeaps[i]->GetMemUsageInfo(heapTotal, heapUsed);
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
    if (fSystemImpl != nullptr)
        fSystemImpl->GetStats(stats, 0);
    // An index outside the range, such as -1, gathers the figures of every heap, each tagged with
    // its own number.
    if (heapIndex >= 0 && heapIndex < fHeapCount) {
        fHeaps[heapIndex]->GetStats(stats, static_cast<int16_t>(heapIndex));
    } else {
        for (int32_t i = 0; i < fHeapCount; ++i)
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

int32_t VCppMemMgr::GetAllocationBlockNumber(void* block)
{
    return fSystemMode ? 0 : fHeaps[0]->GetAllocationBlockNumber(block);
}

VMemoryHog* VCppMemMgr::RegisterMemHog()
{
    VMemoryHog* hog = new (std::nothrow) VMemoryHog(VTask::GetCurrentID());
    if (hog == nullptr)
        return nullptr;
    StLocker lock(fHogLock);
    // Walking the links rather than the nodes lets an empty list and the tail be handled alike.
    // The list owns the new entry, which lives until UnRegisterMemHog or the manager's destructor
    // deletes it.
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
    // The link that leads to the entry is rewritten before the entry is deleted, and the first
    // entry needs no special case. A pointer that is not in the list is left alone and not
    // deleted.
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
