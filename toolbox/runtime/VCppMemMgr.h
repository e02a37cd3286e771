// VCppMemMgr.h - the process allocator of the toolbox.
//
// Strings, arrays, blobs, byte buffers and decimal numbers take their blocks
// from one VCppMemMgr, each block with a four-character tag naming its user
// ('str ', 'memb', 'sort', 'grow', ...). Allocation failure is a null result:
// nothing here throws and nothing records an error.
//
// The back end is chosen once, at creation:
//  - kind eAllocator_FromHost reads the setting "MemoryAllocator" (an
//    environment variable of that name): absent, "stdlib" or any other text
//    give the system allocator; "qurn" (any case) gives the toolbox heaps.
//  - The system allocator: malloc blocks, aligned to 16 bytes on x86_64.
//  - The toolbox heaps: four VMemCppImpl over virtual memory, every payload
//    16-byte aligned. They start with automatic allocation on: a heap that
//    cannot serve a request takes a region of at least 20 MB itself, and gives
//    such a region back when it empties (but for one spare of 20 MB a heap);
//    the pages of free space go back as it is freed (VMemCppImpl.h). A thread
//    asks first the heap that its task number picks, under that heap's lock
//    alone; only when that fails does it take the allocator lock and try the
//    heaps in turn, then run the purge handler (or wait for the purge that
//    another thread runs) and try again. Requests above 0x7ffff7fe bytes fail.
//
// The process allocator is held in VObject::sCppMemMgr and reached through
// GetProcessMemMgr(). The toolbox start installs its own manager with
// ExchangeProcessMemMgr; code that runs before that gets one made on first
// use. A manager in heap mode that is the
// process allocator stays installed for the life of the process: blocks of
// its heaps may be freed by static objects after the toolbox stops.
#pragma once

#include "VCriticalSection.h"
#include "VLeaksChecker.h"
#include "VMemCppImpl.h"
#include "VMemCppImpl_stdlib.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

namespace qurn {

class VMemStats;
class VMemoryHog;
class VSyncEvent;
class IMemoryWalker;

class VCppMemMgr {
public:
    enum EAllocatorKind {
        eAllocator_FromHost = 0, // decided by the "MemoryAllocator" setting
        eAllocator_System = 1,   // malloc and free
        eAllocator_Heaps = 2     // the toolbox's own heaps
    };

    // Called when the heaps run out: heapIndex, the size asked for, and whether
    // this is the request's first call. Answers the number of bytes it freed.
    using PurgeHandlerProc = size_t (*)(int32_t heapIndex, size_t size, bool first);

    // The switches "-memDebugInfo" N and "-memDebugFill" N (environment
    // variables of those names, or without the leading dash) override the
    // debug flags: the flag becomes N != 0.
    explicit VCppMemMgr(EAllocatorKind kind, bool debugInfo = false, bool debugFill = false);

    // A manager in system mode over a back end that the caller owns and keeps
    // alive while the manager lives (used to observe or replace the back end).
    explicit VCppMemMgr(XMemCppImpl* backEnd);

    virtual ~VCppMemMgr();

    // The manager never lives in the memory it manages: it takes whole pages
    // from the system. Null when none can be had (then nothing is constructed).
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    // The process allocator; made (kind eAllocator_FromHost) on first use when
    // none is installed. Null only when the manager's own pages cannot be had.
    static VCppMemMgr* GetProcessMemMgr();
    // The installed process allocator, or null: never makes one.
    static VCppMemMgr* GetInstalledProcessMemMgr();
    // Installs manager as the process allocator and answers the previous one
    // (null to uninstall). Used by the toolbox start and stop.
    static VCppMemMgr* ExchangeProcessMemMgr(VCppMemMgr* manager);

    // The allocator kind that the "MemoryAllocator" setting value asks for:
    // eAllocator_Heaps for "qurn" in any case, else eAllocator_System (null too).
    static EAllocatorKind KindFromSetting(const char* value);

    // A block of at least size bytes, or null. flag is kept by the heaps only;
    // preferredHeap -1 means no preference.
    void* Malloc(size_t size, bool flag, int32_t tag, int32_t preferredHeap = -1);
    // count x size zeroed bytes; null for a negative count or when the product
    // does not fit in size_t.
    void* Calloc(int32_t count, size_t size, int32_t tag);
    // Gives a block back; null is ignored.
    void Free(void* block);
    // A null block allocates; size 0 frees the block and answers null;
    // otherwise the content moves into a new block tagged 'grow' (up to the
    // smaller size) and the old block is freed. On failure null is answered
    // and the old block stays valid and unchanged.
    void* Realloc(void* block, size_t size);
    // The usable size of a block (at least the size asked for); 0 for null.
    size_t GetPtrSize(const void* block);

    // The heaps' search alone: the preferred heap, then every heap in turn but
    // the one under purge; no allocator lock, no region test, no purge. Null
    // in system mode.
    void* TryToMalloc(size_t size, bool flag, int32_t tag, int32_t preferredHeap);
    // Runs the purge handler for a heap (size 0, first call), after waiting
    // for a purge that another thread runs; nothing in system mode or when
    // called from inside a purge on the purging thread.
    void PurgeMem(int32_t heapIndex);
    // Installs the purge handler and answers the previous one.
    PurgeHandlerProc SetPurgeHandlerProc(PurgeHandlerProc handler);
    // Hands address space to the heaps: nothing below 50 MB (true); otherwise
    // each heap gets a quarter in regions of at most 0x7fffff00 bytes (an ask
    // that the system refuses is halved down to 20 MB; a heap takes at most
    // 21 regions), and an attempt that fails is retried with a third less.
    // True when the first attempt succeeded; the regions of a later one are
    // kept but answer false. The address is not used. False in system mode.
    // Without automatic allocation a request larger than the largest region
    // handed over this way fails at once.
    bool AddVirtualAllocation(size_t size, const void* address, bool physical);
    // Heap mode: switches every heap's automatic allocation (on at creation).
    void SetAutoAllocationState(bool on);

    int32_t CountVirtualAllocations();
    size_t GetAllocatedMem();
    void GetMemUsageInfo(size_t& total, size_t& used);
    // Only the third output is meaningful: the allocated memory. The others are 0.
    void GetMemStatistics(size_t& out1, size_t& out2, size_t& allocated, size_t& out4, size_t& out5,
                          size_t& out6, size_t& out7, size_t& out8, size_t& out9);
    // Clears stats and fills them from every back end, or from the one heap
    // heapIndex names when it is a valid heap index.
    void GetStatistics(VMemStats& stats, int32_t heapIndex);
    // Each asks the back ends for their totals and answers 0.
    size_t GetFreeMemory();
    size_t GetMaxFree();
    size_t GetMaxUsed();
    size_t GetUsedMem();
    int32_t GetAllocationBlockNumber(void* block);

    // A memory hog registered for the current task; null when it cannot be made.
    VMemoryHog* RegisterMemHog();
    // Unregisters and deletes a hog; one that is not registered is left alone.
    void UnRegisterMemHog(VMemoryHog* hog);

    // Debug entry points; they check nothing in this build.
    bool CheckNow();
    bool Check(void* block);
    bool CheckPtr(const void* block);
    bool IsAPtr(const void* block);
    bool Walk(IMemoryWalker& walker);
    void RegisterUser();
    void UnregisterUser();
    void RegisterBlock(void* block);
    void UnregisterBlock(void* block);
    void DumpLeaks();
    void GetUsage();
    const void* CheckVObject(const void* object);

    bool IsSystemAllocator() const { return fSystemMode; }
    // Heap mode: the heaps (4), the heap of an index (null outside), and the
    // regions of all heaps by index.
    int32_t GetHeapCount() const { return fHeapCount; }
    VMemCppImpl* GetHeap(int32_t index) const
    {
        return index >= 0 && index < fHeapCount ? fHeaps[index] : nullptr;
    }
    VMemRegionTable* GetRegionTable() { return &fRegionTable; }
    // The threads that wait for a purge to end.
    int32_t CountPurgeWaiters();
    bool GetDebugInfo() const { return fDebugInfo; }
    bool GetDebugFill() const { return fDebugFill; }
    VLeaksChecker& GetLeaksChecker() { return fLeaksChecker; }

    VCppMemMgr(const VCppMemMgr&) = delete;
    VCppMemMgr& operator=(const VCppMemMgr&) = delete;

private:
    static constexpr int32_t kHeapCount = 4;

    void _Init(EAllocatorKind kind, bool debugInfo, bool debugFill);
    bool _MakeHeaps();
    // The heap that the calling thread asks first.
    int32_t _HomeHeap() const;
    // Every heap in turn from the current heap, but skip and the heap under purge.
    void* _SearchHeaps(size_t size, bool flag, int32_t tag, int32_t skip);
    void* _MallocSlow(size_t size, bool flag, int32_t tag, int32_t preferredHeap);
    bool _IsPurgingThread() const;
    // With the allocator lock held: runs the handler without it, marking the
    // heap markHeap as under purge, and wakes the waiters.
    void _RunPurge(std::unique_lock<std::recursive_mutex>& lock, int32_t markHeap, int32_t handlerHeap,
                   size_t size, bool first);
    void _WaitForPurge(std::unique_lock<std::recursive_mutex>& lock);
    struct Reserved;
    bool _ReserveShares(size_t amount, bool physical, Reserved* reserved, int32_t& count);

    std::recursive_mutex fAllocatorLock;
    VMemCppImpl_stdlib fStdlibImpl;
    XMemCppImpl* fSystemImpl = nullptr; // the back end in system mode
    VMemRegionTable fRegionTable;       // before the heaps: they use it until deleted
    VMemCppImpl* fHeaps[kHeapCount] = {};
    int32_t fHeapCount = 0;
    int32_t fWantedHeapCount = kHeapCount;
    std::atomic<int32_t> fCurrentHeap{0};
    std::atomic<int32_t> fHeapUnderPurge{-1};
    std::atomic<size_t> fLargestRegion{0};
    std::atomic<bool> fAutoAllocation{false};
    VSyncEvent* fPurgeEvent = nullptr;
    std::thread::id fPurgingThread;
    int32_t fPurgeWaiters = 0;
    std::atomic<PurgeHandlerProc> fPurgeHandler{nullptr};
    bool fDebugInfo = false;
    bool fDebugFill = false;
    bool fSystemMode = true;
    VLeaksChecker fLeaksChecker;
    VCriticalSection fHogLock;
    VMemoryHog* fHogs = nullptr; // singly linked through VMemoryHog::fNext
};

} // namespace qurn
