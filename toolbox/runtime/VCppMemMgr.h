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
//    give the system allocator; "qurn" (any case) asks for the toolbox heaps.
//  - The toolbox heaps are not part of this build: a request for them gets the
//    system allocator, so the process can still allocate.
// System-allocator blocks are malloc blocks: aligned to 16 bytes on x86_64.
//
// The process allocator is reached through GetProcessMemMgr(). The toolbox
// start installs its own manager with ExchangeProcessMemMgr; code that runs
// before that gets one made on first use.
#pragma once

#include "VCriticalSection.h"
#include "VLeaksChecker.h"
#include "VMemCppImpl_stdlib.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace qurn {

class VMemStats;
class VMemoryHog;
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

    // The heaps' search without lock, region test or purge; null in system mode.
    void* TryToMalloc(size_t size, bool flag, int32_t tag, int32_t preferredHeap);
    // Runs the purge handler for a heap; nothing in system mode.
    void PurgeMem(int32_t heapIndex);
    // Installs the purge handler and answers the previous one.
    PurgeHandlerProc SetPurgeHandlerProc(PurgeHandlerProc handler);
    // Hands address space to the heaps; false in system mode.
    bool AddVirtualAllocation(size_t size, const void* address, bool physical);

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
    bool GetDebugInfo() const { return fDebugInfo; }
    bool GetDebugFill() const { return fDebugFill; }
    VLeaksChecker& GetLeaksChecker() { return fLeaksChecker; }

    VCppMemMgr(const VCppMemMgr&) = delete;
    VCppMemMgr& operator=(const VCppMemMgr&) = delete;

private:
    void _Init(EAllocatorKind kind, bool debugInfo, bool debugFill);

    std::recursive_mutex fAllocatorLock;
    VMemCppImpl_stdlib fStdlibImpl;
    XMemCppImpl* fSystemImpl = nullptr; // the back end in system mode
    std::vector<XMemCppImpl*> fHeaps;
    int32_t fHeapCount = 0;
    int32_t fWantedHeapCount = 4;
    int32_t fCurrentHeap = 0;
    int32_t fHeapUnderPurge = -1;
    size_t fLargestRegion = 0;
    std::atomic<PurgeHandlerProc> fPurgeHandler{nullptr};
    bool fDebugInfo = false;
    bool fDebugFill = false;
    bool fSystemMode = true;
    VLeaksChecker fLeaksChecker;
    VCriticalSection fHogLock;
    VMemoryHog* fHogs = nullptr; // singly linked through VMemoryHog::fNext

    static std::atomic<VCppMemMgr*> sInstance;
};

} // namespace qurn
