// VMemCppImpl.h - one of the toolbox's own heaps, a back end of VCppMemMgr.
//
// A heap lives in regions of virtual memory that it is given or, with
// automatic allocation on, takes itself. Requests below 8192 bytes are small
// blocks (VMemThreadImpl); larger ones are big blocks carved from the regions
// in 1 KB steps up to 1 MB and in 16-byte steps above. Every payload is
// 16-byte aligned.
//
// Region: a 64-byte header (VMemImplAllocation) at its start, then the blocks
// back to back, then the untouched end. Big block: a 16-byte header
// (VMemImplBlock) in front of the caller's bytes:
//
//   word 0  the region's index in the allocator's region table (0: none)
//   word 1  size word: in use, the block's size (header included) with the
//           explicit big-block request in bit 1 and the caller's flag in
//           bit 0; free, the negated size
//   word 2  the size of the block just before it in the region (0: first)
//   word 3  the four-character tag
//
// A free big block keeps the links of its free list in its first payload
// bytes. Free blocks are merged with free neighbours at once, and a free
// block at the end of the carved part goes back to the untouched end, so no
// two free blocks touch and none ends the carved part.
//
// A big request is served, in this order, by a free block of its exact step
// (taken whole; above 1 MB the smallest free block large enough, split), by
// a piece of a free block of the nearest larger step (below 1 MB), by the
// untouched end of a region (newest first), and, with automatic allocation
// on, by a new region of at least 20 MB. A split leaves a free rest only when
// it is at least 8192 bytes.
//
// Resident memory follows what is in use. A region of the heap's own that
// empties goes back to the system, but for one spare of at most 20 MB that
// the heap keeps (so that a lone block coming and going does not map and
// unmap memory each time). And once a heap has freed 1 MB since it last did
// so, it gives back the pages of its free space (madvise, the addresses stay
// reserved): the whole pages inside every free block of 256 KB or more
// freed since, and those of every region between the end of its carved part
// and the furthest its carved part reached. A free block whose pages went
// back carries kReleasedTag as its tag; in each free list those blocks come
// last, since blocks are pushed at the head, so a pass stops at the first.
// Memory locked in RAM (physical regions) keeps its pages.
//
// Every block leads to its heap through its header (page or region), so any
// heap frees any block of the same allocator. Each heap has its own lock; a
// block is freed under its owner's lock.
#pragma once

#include "VMemThreadImpl.h"
#include "XMemCppImpl.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace qurn {

class VMemCppImpl;

struct VMemImplBlock {
    uint32_t fRegion;
    int32_t fSizeWord;
    uint32_t fPrevSize;
    int32_t fTag;
};

struct VMemImplAllocation {
    VMemCppImpl* fOwner;
    VMemImplAllocation* fNext; // newer first
    VMemImplAllocation* fPrev;
    uint64_t fSize;      // the whole region, header included
    uint64_t fCapacity;  // bytes after the header
    uint64_t fUsed;      // where the untouched end begins, from the first block
    uint32_t fLastSize;  // size of the last block carved from the end
    uint32_t fIndex;     // in the region table
    uint8_t fPhysical;   // locked in memory
    uint8_t fOwn;        // taken by the heap itself: given back when empty
    uint8_t fPad[2];
    // Pages from the region's start that may hold bytes: those beyond were
    // never written since the region was made or last gave its pages back.
    uint32_t fTouchedPages;

    char* GetBlocks() { return reinterpret_cast<char*>(this) + sizeof(VMemImplAllocation); }
    char* GetCarvedEnd() { return GetBlocks() + fUsed; }
};

static_assert(sizeof(VMemImplBlock) == 16);
static_assert(sizeof(VMemImplAllocation) == 64);

// The regions of one allocator by index, shared by its heaps, so that a
// 32-bit header word leads to the region. Reading needs no lock.
class VMemRegionTable {
public:
    static constexpr uint32_t kCapacity = 1u << 16;

    VMemRegionTable() = default;
    ~VMemRegionTable();

    // A new index for the region, or 0 when the table is full or cannot be made.
    uint32_t Add(VMemImplAllocation* region);
    void Remove(uint32_t index);
    // The region of an index, or null.
    VMemImplAllocation* Get(uint32_t index) const
    {
        std::atomic<VMemImplAllocation*>* slots = fSlots.load(std::memory_order_acquire);
        if (index == 0 || index >= kCapacity || slots == nullptr)
            return nullptr;
        return slots[index].load(std::memory_order_acquire);
    }

    VMemRegionTable(const VMemRegionTable&) = delete;
    VMemRegionTable& operator=(const VMemRegionTable&) = delete;

private:
    std::mutex fLock;
    std::atomic<std::atomic<VMemImplAllocation*>*> fSlots{nullptr};
    uint32_t fFirstFree = 1; // no free slot below it
    uint32_t fEnd = 1;       // no slot at or above it was ever used
};

// The lock of one heap. It is held for a few dozen instructions at a time:
// taking it free costs one atomic exchange and giving it back a plain store;
// a waiter spins briefly, then yields its processor until the lock is free.
class VMemHeapLock {
public:
    void lock()
    {
        if (fLocked.exchange(true, std::memory_order_acquire))
            _Wait();
    }
    void unlock() { fLocked.store(false, std::memory_order_release); }

private:
    void _Wait();
    std::atomic<bool> fLocked{false};
};

class VMemCppImpl final : public XMemCppImpl {
public:
    static constexpr size_t kBlockHeaderSize = sizeof(VMemImplBlock);        // 16
    static constexpr size_t kRegionHeaderSize = sizeof(VMemImplAllocation);  // 64
    // Larger requests fail: sizes are kept in 32-bit words.
    static constexpr size_t kMaxRequest = 0x7ffff7fe;
    static constexpr size_t kMinRegion = 65536;
    // Regions that automatic allocation takes are at least this large.
    static constexpr size_t kAutoRegion = 20971520;
    // Free lists: index i (1 to 1024) holds free blocks of i KB up to (i + 1)
    // KB; index 1025 every free block above 1 MB.
    static constexpr int32_t kListCount = 1026;
    static constexpr uint32_t kBigStep = 1024;
    static constexpr uint32_t kBigLimit = 1048576;
    // A split leaves a free rest only when it is at least this large.
    static constexpr uint32_t kMinRest = 8192;
    // Bytes freed between two givings back of free pages.
    static constexpr uint64_t kReleaseAfter = 1048576;
    // Free blocks at least this large give their pages back. Smaller ones
    // come and go too often: pages given back and written again cost a fault
    // each (with 64 KB the mixed benchmark ran twice as slow on 4 threads).
    static constexpr uint32_t kReleaseMinBlock = 262144;
    // The largest emptied region of its own that a heap keeps as its spare.
    static constexpr size_t kMaxSpareRegion = kAutoRegion;
    // The tag of a free block whose inner pages went back to the system.
    static constexpr int32_t kReleasedTag = 'rlsd';

    // An empty heap with automatic allocation off.
    explicit VMemCppImpl(int32_t heapIndex);
    // A heap lives in whole pages of its own, as its manager does; null when
    // none can be had.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;
    // Gives every region back to the system: the heap's blocks die with it.
    ~VMemCppImpl() override;

    // Stores the manager and takes its region table.
    void Init(VCppMemMgr* manager) override;
    // The same with a table of the caller's (which outlives the heap).
    void Init(VCppMemMgr* manager, VMemRegionTable* table);

    // A block of at least size bytes, or null. Below 8192 bytes a small block
    // unless bigBlock is set.
    void* Malloc(size_t size, uint8_t bigBlock, uint8_t flag, int32_t tag) override;
    // Frees a block of any heap of the same allocator through its owner. A
    // block without a region is ignored, and so is a big block already free.
    void Free(void* block) override;
    // A new block of this heap with the old block's tag, the smaller size
    // copied, the old block freed; null and the old block kept on failure.
    void* Realloc(void* block, size_t size) override;
    // Small block: block size - 8; big block: size - 16; 0 for null.
    size_t GetPtrSize(const void* block) override;
    // Small block: inside its page and not free; big block: not free.
    bool CheckPtr(const void* block) override;
    // Walks every region block by block and every page; true when all agree.
    bool Check(void* block) override;
    // Reserves a region of size bytes (at address when not null; locked in
    // memory when physical asks and the system allows) and puts it first.
    // False below 65536 bytes or when the system refuses.
    bool AddAllocation(size_t size, const void* address, uint8_t physical) override;
    // Takes memory reserved with VSystem::VirtualAlloc as a region; the heap
    // gives it back when it is deleted. False below 65536 bytes, when not
    // 16-byte aligned or when the table is full.
    bool AddAlreadyAllocatedMem(void* region, size_t size, bool physical);
    int32_t CountAllocations() override;
    // Gives back the pages of the free space now, whatever was freed since
    // the last time (see above).
    void ReleaseFreePages();
    void SetAutoAllocationState(bool on) override;
    void GetStats(VMemStats& stats, int16_t heapIndex) override;
    size_t GetTotalAllocation() const override;
    void GetMemUsageInfo(size_t& total, size_t& used) override;

    int32_t GetHeapIndex() const { return fHeapIndex; }
    // The index of the heap that owns a block; -1 when none does.
    int32_t GetAllocationBlockNumber(const void* block);

    // Step index and step of a big request: (size + 1023) / 1024 with step
    // 1024, or 1025 with step 0 above 1 MB. The exact step of a free block:
    // size / 1024, or 1025 above 1 MB.
    static int32_t GetStepFromSize(size_t size, int32_t* step);
    static int32_t GetExactStepFromSize(size_t size);

    // For the small blocks: a big block of this heap, its release, and the
    // used-memory count. The heap's lock is held.
    void* _MallocBig(size_t size, uint8_t bigBlock, uint8_t flag, int32_t tag);
    void _FreeBig(VMemImplBlock* block);
    void _AddUsed(int64_t bytes) { fUsed += bytes; }

    VMemCppImpl(const VMemCppImpl&) = delete;
    VMemCppImpl& operator=(const VMemCppImpl&) = delete;

private:
    // The heap that owns a live block, or null.
    VMemCppImpl* _FindOwner(const void* block) const;
    void _FreeLocked(void* block);
    VMemImplAllocation* _AddRegion(void* memory, size_t size, bool physical, bool own);
    void _RemoveRegion(VMemImplAllocation* region);
    VMemImplBlock* _Carve(VMemImplAllocation* region, uint32_t size);
    VMemImplBlock* _Split(VMemImplBlock* block, uint32_t size);
    void _Push(VMemImplBlock* block, uint32_t size);
    void _Unlink(VMemImplBlock* block, uint32_t size);
    VMemImplBlock* _TakeBestFit(uint32_t size);
    // The free block start ends the carved part of its region: it goes back
    // to the untouched end with every free block before it.
    void _ReturnToUntouchedEnd(VMemImplAllocation* region, VMemImplBlock* start);
    // A region emptied: given back, or kept as the heap's spare.
    void _RegionEmptied(VMemImplAllocation* region);
    void _ReleaseFreePages();
    int32_t _LowestListAbove(int32_t index) const;
    bool _CheckLocked();

    mutable VMemHeapLock fLock;
    VMemThreadImpl fSmallBlocks;
    VCppMemMgr* fManager = nullptr;
    VMemRegionTable* fTable = nullptr;
    VMemImplAllocation* fRegions = nullptr;
    VMemImplBlock* fFreeLists[kListCount] = {};
    uint64_t fNonEmpty[(kListCount + 63) / 64] = {}; // one bit per non-empty list
    uint64_t fTotal = 0;
    int64_t fUsed = 0;
    uint64_t fFreedSinceRelease = 0; // bytes of big blocks freed since the pages last went back
    int32_t fRegionCount = 0;
    int32_t fHeapIndex;
    bool fAutoAllocation = false;
};

} // namespace qurn
