/*
 * Serves and frees memory from mapped regions, keeping the state of every block in headers inside
 * the regions themselves. A request goes either to the small-block allocator, which takes its
 * pages through the same big-block path, or through the free lists, the untouched region ends and
 * at last a new region. A free first finds the owning heap, then merges the block with its
 * neighbours and lists it or returns it to the untouched end. The heap's underscore methods do not
 * take the heap lock, since it does not nest: the public ones take it around them. Init must
 * supply a region table before any region can be added.
 */
#include "VMemCppImpl.h"

#include "VCppMemMgr.h"
#include "VMemStats.h"
#include "VSystem.h"

#include <sched.h>

#include <algorithm>
#include <cstring>
#include <set>

namespace qurn {

namespace {

// The links of a free big block, in its first payload bytes.
struct FreeLinks {
    VMemImplBlock* fNext;
    VMemImplBlock* fPrev;
};

// Meaningful only while the block is free: in a block in use these 16 bytes belong to the caller.
FreeLinks& LinksOf(VMemImplBlock* block)
{
    return *reinterpret_cast<FreeLinks*>(block + 1);
}

// Big block sizes are multiples of 16, so the two low bits of a positive size word are free for
// flags. A negated word carries no flags and is not masked.
constexpr uint32_t kFlagBits = 3;

// The size of a big block, in use or free.
uint32_t SizeOf(const VMemImplBlock* block)
{
    // The negation goes through 64 bits because negating the smallest 32-bit value would overflow.
    int32_t word = block->fSizeWord;
    return word < 0 ? static_cast<uint32_t>(-static_cast<int64_t>(word))
                    : static_cast<uint32_t>(word) & ~kFlagBits;
}

VMemImplBlock* BlockAt(char* at)
{
    return reinterpret_cast<VMemImplBlock*>(at);
}

// Whether the word in front of a payload marks a small block.
bool IsSmall(const void* payload)
{
    // The small header is 8 bytes, so in a big block this word is fPrevSize, which holds a plain
    // size and not a negated one. That is how one test tells both kinds apart without knowing
    // where the payload came from.
    int32_t word;
    std::memcpy(&word, static_cast<const char*>(payload) - sizeof(VMemImplSmallBlock), sizeof(word));
    return word < 0;
}

VMemImplSmallBlock* SmallHeader(const void* payload)
{
    return reinterpret_cast<VMemImplSmallBlock*>(const_cast<char*>(static_cast<const char*>(payload)) -
                                                 sizeof(VMemImplSmallBlock));
}

VMemImplBlock* BigHeader(const void* payload)
{
    return reinterpret_cast<VMemImplBlock*>(const_cast<char*>(static_cast<const char*>(payload))) - 1;
}

} // namespace

// --- Region table

VMemRegionTable::~VMemRegionTable()
{
    // Frees only the slot array; the regions belong to their heaps.
    if (auto* slots = fSlots.load())
        VSystem::VirtualFree(slots, kCapacity * sizeof(*slots), false);
}

// Finds the lowest empty slot, so indexes are reused. With slots 1 to 4 taken, removing 2 sets
// fFirstFree to 2; the next Add returns 2, and the one after scans past 3 and 4 and returns 5.
// Index 0 is not handed out, as the scan starts at 1, so it can stand for no region.
uint32_t VMemRegionTable::Add(VMemImplAllocation* region)
{
    // Only writers take this lock. Readers go through the atomic slots, which is why the array and
    // each entry are published with release stores.
    std::lock_guard<std::mutex> lock(fLock);
    std::atomic<VMemImplAllocation*>* slots = fSlots.load(std::memory_order_relaxed);
    if (slots == nullptr) {
        // Fresh pages read as zero: every slot starts empty.
        slots = static_cast<std::atomic<VMemImplAllocation*>*>(
            VSystem::VirtualAlloc(kCapacity * sizeof(*slots), nullptr));
        if (slots == nullptr)
            return 0;
        fSlots.store(slots, std::memory_order_release);
    }
    uint32_t index = fFirstFree;
    while (index < fEnd && slots[index].load(std::memory_order_relaxed) != nullptr)
        ++index;
    if (index >= kCapacity)
        return 0;
    slots[index].store(region, std::memory_order_release);
    // The scan stops at fEnd even without reading that slot, since nothing at or above it was ever
    // filled; taking it moves the end up by one.
    if (index == fEnd)
        ++fEnd;
    fFirstFree = index + 1;
    return index;
}

void VMemRegionTable::Remove(uint32_t index)
{
    std::lock_guard<std::mutex> lock(fLock);
    std::atomic<VMemImplAllocation*>* slots = fSlots.load(std::memory_order_relaxed);
    if (slots == nullptr || index == 0 || index >= fEnd)
        return;
    slots[index].store(nullptr, std::memory_order_release);
    // Keeps the rule that no empty slot lies below fFirstFree; without it the freed index would
    // not be found again.
    fFirstFree = std::min(fFirstFree, index);
}

// --- Heap lock

void VMemHeapLock::_Wait()
{
    for (int spins = 0;; ++spins) {
        // The plain load comes first, so that waiters share the cache line while the lock is held
        // and try the costlier exchange only once it looks free.
        if (!fLocked.load(std::memory_order_relaxed) && !fLocked.exchange(true, std::memory_order_acquire))
            return;
        if (spins < 100)
            __builtin_ia32_pause();
        else
            sched_yield();
    }
}

// --- Heap

VMemCppImpl::VMemCppImpl(int32_t heapIndex) : fSmallBlocks(this), fHeapIndex(heapIndex) {}

// Being noexcept, a null result makes the new expression yield null without running the
// constructor.
void* VMemCppImpl::operator new(size_t size) noexcept
{
    return VCppMemMgr::operator new(size);
}

void VMemCppImpl::operator delete(void* block) noexcept
{
    VCppMemMgr::operator delete(block);
}

VMemCppImpl::~VMemCppImpl()
{
    // The region's header lies in the memory being freed, so the next link is read and the table
    // entry cleared before the pages go.
    while (VMemImplAllocation* region = fRegions) {
        fRegions = region->fNext;
        if (fTable != nullptr)
            fTable->Remove(region->fIndex);
        VSystem::VirtualFree(region, region->fSize, region->fPhysical != 0);
    }
}

void VMemCppImpl::Init(VCppMemMgr* manager)
{
    // Without a manager the table is null, and _AddRegion then refuses every region, so the heap
    // cannot serve big blocks.
    Init(manager, manager != nullptr ? manager->GetRegionTable() : nullptr);
}

void VMemCppImpl::Init(VCppMemMgr* manager, VMemRegionTable* table)
{
    std::lock_guard<VMemHeapLock> lock(fLock);
    fManager = manager;
    fTable = table;
}

// Rounds up, so that the step covers the request: 1025 bytes give step 2, that is 2048 bytes.
int32_t VMemCppImpl::GetStepFromSize(size_t size, int32_t* step)
{
    if (size > kBigLimit) {
        if (step != nullptr)
            *step = 0;
        return kListCount - 1;
    }
    if (step != nullptr)
        *step = static_cast<int32_t>(kBigStep);
    return static_cast<int32_t>((size + kBigStep - 1) / kBigStep);
}

// Rounds down, so that a free block is listed under a step it fully covers: 9300 bytes go to list
// 9. Together with the rounding up of requests, any block in list i below the last satisfies a
// request of step i.
int32_t VMemCppImpl::GetExactStepFromSize(size_t size)
{
    return size > kBigLimit ? kListCount - 1 : static_cast<int32_t>(size / kBigStep);
}

void* VMemCppImpl::Malloc(size_t size, uint8_t bigBlock, uint8_t flag, int32_t tag)
{
    if (size > kMaxRequest)
        return nullptr;
    // Held through the small-block path as well, which may come back for a page through
    // _MallocBig; that is why _MallocBig must not lock.
    std::lock_guard<VMemHeapLock> lock(fLock);
    if (size <= VMemThreadImpl::kMaxSize && bigBlock == 0)
        return fSmallBlocks.Malloc(size + VMemThreadImpl::kHeaderSize, flag, tag);
    return _MallocBig(size, bigBlock, flag, tag);
}

void* VMemCppImpl::_MallocBig(size_t size, uint8_t bigBlock, uint8_t flag, int32_t tag)
{
    // Tested here too because the small blocks call this directly. The largest request,
    // 0x7ffff7fe, becomes 0x7ffff810 with header and rounding, which still fits a positive 32-bit
    // size word.
    if (size > kMaxRequest)
        return nullptr;
    const size_t withHeader = size + kBlockHeaderSize;
    uint32_t wanted;
    int32_t index;
    if (withHeader > kBigLimit) {
        wanted = static_cast<uint32_t>((withHeader + 15) & ~size_t{15});
        index = kListCount - 1;
    } else {
        // A request of 8192 bytes is 8208 with its header, so wanted is 9216 and the list is 9.
        wanted = static_cast<uint32_t>((withHeader + kBigStep - 1) / kBigStep * kBigStep);
        index = static_cast<int32_t>(wanted / kBigStep);
    }

    // Free blocks before fresh memory, so that the heap's bytes are reused
    // and stay few and close together.
    VMemImplBlock* block = nullptr;
    // A free block of the exact step, taken whole; above 1 MB the best fit.
    if (fFreeLists[index] != nullptr) {
        if (index < kListCount - 1) {
            block = fFreeLists[index];
            // The block may be up to 1008 bytes larger than wanted, as rests of 16-byte
            // granularity land in these lists too. It keeps its full size, because the next
            // block's fPrevSize says so.
            uint32_t whole = SizeOf(block);
            _Unlink(block, whole);
            block->fSizeWord = static_cast<int32_t>(whole);
        } else {
            block = _TakeBestFit(wanted);
        }
    }
    // Below 1 MB: a piece of a block of the nearest larger step.
    if (block == nullptr && index < kListCount - 1) {
        // A block from any higher list is larger than wanted, so the head will do without a
        // search. Zero means that no higher list has a block.
        if (int32_t higher = _LowestListAbove(index); higher != 0)
            block = _Split(fFreeLists[higher], wanted);
    }
    // The untouched end of a region, the newest first.
    for (VMemImplAllocation* region = fRegions; block == nullptr && region != nullptr; region = region->fNext) {
        // Compares against what is left after the carved part; a region with too little room is
        // passed over but stays available for smaller requests.
        if (region->fCapacity - region->fUsed >= wanted)
            block = _Carve(region, wanted);
    }
    // A region of the heap's own.
    if (block == nullptr && fAutoAllocation) {
        // Room for the region header and one spare step on top of the block, so that rounding the
        // capacity down to 16 cannot leave the new region too small for the request that caused
        // it.
        size_t regionSize = VSystem::RoundUpVMPageSize(
            std::max<size_t>(size_t{wanted} + kRegionHeaderSize + kBigStep, kAutoRegion));
        void* memory = regionSize == 0 ? nullptr : VSystem::VirtualAlloc(regionSize, nullptr);
        if (memory != nullptr) {
            // When the region cannot be registered, no block can lead back to it, so the memory
            // goes straight back to the system.
            if (VMemImplAllocation* region = _AddRegion(memory, regionSize, false, true))
                block = _Carve(region, wanted);
            else
                VSystem::VirtualFree(memory, regionSize, false);
        }
    }
    if (block == nullptr)
        return nullptr;

    // All three ways of getting a block leave a positive size without flag bits here, so the flags
    // can simply be ORed in.
    const uint32_t taken = static_cast<uint32_t>(block->fSizeWord);
    block->fSizeWord = static_cast<int32_t>(taken | (bigBlock != 0 ? 2u : 0u) | (flag & 1u));
    block->fTag = tag;
    // Counts the whole block, header and rounding included; _FreeBig takes off the same amount.
    fUsed += taken;
    return block + 1;
}

// Extends the carved part by one block. The caller has checked that size fits into the untouched
// end.
VMemImplBlock* VMemCppImpl::_Carve(VMemImplAllocation* region, uint32_t size)
{
    VMemImplBlock* block = BlockAt(region->GetCarvedEnd());
    block->fRegion = region->fIndex;
    block->fSizeWord = static_cast<int32_t>(size);
    // For the first block of a region fLastSize is 0, which tells _FreeBig that there is nothing
    // before it to merge with.
    block->fPrevSize = region->fLastSize;
    block->fTag = 0;
    region->fUsed += size;
    region->fLastSize = size;
    const size_t page = VSystem::GetVMPageSize();
    // Measured from the region's start, header included, because pages are counted from there.
    // With 4096-byte pages and 9216 bytes carved, the end is at 9280 and 3 pages are reached.
    const uint64_t carvedBytes = static_cast<uint64_t>(region->GetCarvedEnd() - reinterpret_cast<char*>(region));
    const uint64_t reached = (carvedBytes + page - 1) / page;
    // A high-water mark: it does not drop when the carved part shrinks, so _ReleaseFreePages can
    // tell how far pages may still be resident.
    if (reached > region->fTouchedPages)
        region->fTouchedPages = static_cast<uint32_t>(reached);
    return block;
}

// Takes a free block off its list and cuts it to size, with the rest listed as a free block of its
// own. A 20480-byte block cut for 9216 leaves a rest of 11264; cut for 13312 it would leave 7168,
// under the minimum, so it is handed out whole.
VMemImplBlock* VMemCppImpl::_Split(VMemImplBlock* block, uint32_t size)
{
    uint32_t whole = SizeOf(block);
    // Must come first: the links lie in the payload, and the list is found from the size the block
    // was pushed with.
    _Unlink(block, whole);
    if (whole - size >= kMinRest) {
        const uint32_t restSize = whole - size;
        VMemImplBlock* rest = BlockAt(reinterpret_cast<char*>(block) + size);
        rest->fRegion = block->fRegion;
        rest->fPrevSize = size;
        rest->fTag = 0;
        // A free block never ends the carved part: a block follows it.
        VMemImplAllocation* region = fTable->Get(block->fRegion);
        // The block behind the rest still records the size of the whole; it must now name the
        // rest, or a later merge would step back too far.
        char* after = reinterpret_cast<char*>(rest) + restSize;
        if (region != nullptr && after < region->GetCarvedEnd())
            BlockAt(after)->fPrevSize = restSize;
        _Push(rest, restSize);
        whole = size;
    }
    // Turns the word positive, which marks the block as in use.
    block->fSizeWord = static_cast<int32_t>(whole);
    return block;
}

// Walks the whole list of blocks above 1 MB, which is not sorted by size, and stops early only on
// an exact match. Null when none is large enough.
VMemImplBlock* VMemCppImpl::_TakeBestFit(uint32_t size)
{
    VMemImplBlock* best = nullptr;
    uint32_t bestSize = 0;
    for (VMemImplBlock* block = fFreeLists[kListCount - 1]; block != nullptr; block = LinksOf(block).fNext) {
        uint32_t blockSize = SizeOf(block);
        if (blockSize >= size && (best == nullptr || blockSize < bestSize)) {
            best = block;
            bestSize = blockSize;
            if (blockSize == size)
                break;
        }
    }
    return best == nullptr ? nullptr : _Split(best, size);
}

// Searches the bitmap a word at a time. From index 9 with only list 70 filled, bits 10 to 63 of
// word 0 are empty, so the search moves to 64 and finds bit 6 of word 1: 64 + 6 = 70. Zero can
// mean none because the result is greater than the index asked for.
int32_t VMemCppImpl::_LowestListAbove(int32_t index) const
{
    for (int32_t at = index + 1; at < kListCount;) {
        uint64_t bits = fNonEmpty[at / 64] >> (at % 64);
        if (bits != 0)
            return at + __builtin_ctzll(bits);
        at = (at / 64 + 1) * 64;
    }
    return 0;
}

// Marks the block free and puts it at the head of its list. The caller sets fRegion and fPrevSize
// and corrects the following block's fPrevSize.
void VMemCppImpl::_Push(VMemImplBlock* block, uint32_t size)
{
    const int32_t index = GetExactStepFromSize(size);
    block->fSizeWord = -static_cast<int32_t>(size);
    block->fTag = 0; // its pages may be resident: before every released block of the list
    VMemImplBlock*& head = fFreeLists[index];
    LinksOf(block).fNext = head;
    LinksOf(block).fPrev = nullptr;
    if (head != nullptr)
        LinksOf(head).fPrev = block;
    head = block;
    fNonEmpty[index / 64] |= uint64_t{1} << (index % 64);
}

// The size must be the one the block was pushed with, since it selects the list. The size word is
// left negative: the caller has to rewrite it.
void VMemCppImpl::_Unlink(VMemImplBlock* block, uint32_t size)
{
    const int32_t index = GetExactStepFromSize(size);
    FreeLinks& links = LinksOf(block);
    if (links.fPrev != nullptr)
        LinksOf(links.fPrev).fNext = links.fNext;
    else
        fFreeLists[index] = links.fNext;
    if (links.fNext != nullptr)
        LinksOf(links.fNext).fPrev = links.fPrev;
    // The bit has to follow the list exactly: a stale one would lead _MallocBig to split a null
    // head.
    if (fFreeLists[index] == nullptr)
        fNonEmpty[index / 64] &= ~(uint64_t{1} << (index % 64));
}

VMemCppImpl* VMemCppImpl::_FindOwner(const void* block) const
{
    if (IsSmall(block))
        return VMemThreadImpl::GetPage(SmallHeader(block))->fOwner->GetHeap();
    const VMemImplBlock* header = BigHeader(block);
    // The table lookup and the range test keep a header with an unknown region index, or one
    // outside that region's blocks, from being taken for a block.
    VMemImplAllocation* region = fTable != nullptr ? fTable->Get(header->fRegion) : nullptr;
    if (region == nullptr)
        return nullptr;
    const char* at = reinterpret_cast<const char*>(header);
    if (at < region->GetBlocks() || at >= region->GetBlocks() + region->fCapacity)
        return nullptr;
    return region->fOwner;
}

void VMemCppImpl::Free(void* block)
{
    if (block == nullptr)
        return;
    VMemCppImpl* owner = _FindOwner(block);
    if (owner == nullptr)
        return;
    // The owner's lock, not this heap's: the block's lists and counters are those of the heap it
    // came from.
    std::lock_guard<VMemHeapLock> lock(owner->fLock);
    owner->_FreeLocked(block);
}

void VMemCppImpl::_FreeLocked(void* block)
{
    if (IsSmall(block))
        fSmallBlocks.Free(SmallHeader(block));
    else
        _FreeBig(BigHeader(block));
}

void VMemCppImpl::_FreeBig(VMemImplBlock* block)
{
    // Negative is a block already free; zero is a header cleared by a merge or a return to the
    // untouched end. Both are ignored.
    if (block->fSizeWord <= 0)
        return;
    VMemImplAllocation* region = fTable != nullptr ? fTable->Get(block->fRegion) : nullptr;
    if (region == nullptr || region->fOwner != this)
        return;
    uint32_t size = SizeOf(block);
    fUsed -= size;
    // Counts only the block being freed; neighbours merged below were counted when they were freed
    // themselves.
    fFreedSinceRelease += size;
    // A header that ends up inside a merged block or the untouched end must
    // not read as a block in use.
    block->fSizeWord = 0;

    VMemImplBlock* start = block;
    // Stepping back by fPrevSize reaches the neighbour's header. Freeing 9216 bytes behind a free
    // block of 16384 gives one block of 25600 that starts at the earlier header. One step each way
    // is enough, since no two free blocks touch.
    if (block->fPrevSize != 0) {
        VMemImplBlock* previous = BlockAt(reinterpret_cast<char*>(block) - block->fPrevSize);
        if (previous->fSizeWord < 0) {
            uint32_t previousSize = SizeOf(previous);
            _Unlink(previous, previousSize);
            size += previousSize;
            start = previous;
        }
    }
    char* end = reinterpret_cast<char*>(start) + size;
    char* carvedEnd = region->GetCarvedEnd();
    if (end < carvedEnd && BlockAt(end)->fSizeWord < 0) {
        uint32_t nextSize = SizeOf(BlockAt(end));
        _Unlink(BlockAt(end), nextSize);
        // This header now lies inside the merged block, so it must stop reading as a free one.
        BlockAt(end)->fSizeWord = 0;
        size += nextSize;
        end += nextSize;
    }
    if (end < carvedEnd) {
        // The block that follows must record the merged size, or freeing it later would look for
        // its neighbour in the wrong place.
        BlockAt(end)->fPrevSize = size;
        _Push(start, size);
    } else {
        _ReturnToUntouchedEnd(region, start);
    }
    // Comes last, when lists and regions are consistent again. The region may have been unmapped
    // just above, so it must not be used from here on.
    if (fFreedSinceRelease >= kReleaseAfter)
        _ReleaseFreePages();
}

void VMemCppImpl::_ReturnToUntouchedEnd(VMemImplAllocation* region, VMemImplBlock* start)
{
    // Their headers are cleared, so that a stale pointer reads as no block.
    region->fUsed = static_cast<uint64_t>(reinterpret_cast<char*>(start) - region->GetBlocks());
    // fLastSize must name the block that now ends the carved part, because the next carve copies
    // it into fPrevSize. At the region's start it becomes 0.
    region->fLastSize = start->fPrevSize;
    start->fSizeWord = 0;
    while (region->fLastSize != 0) {
        VMemImplBlock* previous = BlockAt(region->GetCarvedEnd() - region->fLastSize);
        if (previous->fSizeWord >= 0)
            break;
        _Unlink(previous, SizeOf(previous));
        previous->fSizeWord = 0;
        region->fUsed -= region->fLastSize;
        region->fLastSize = previous->fPrevSize;
    }
    // The region may be gone after this call, so neither this method nor its caller reads it
    // again.
    if (region->fUsed == 0)
        _RegionEmptied(region);
}

void VMemCppImpl::_RegionEmptied(VMemImplAllocation* region)
{
    // Regions that the heap was given stay; so do its own with automatic
    // allocation off.
    if (region->fOwn == 0 || !fAutoAllocation)
        return;
    // One small spare is kept (its pages go back with the free space), so
    // that a lone block coming and going does not map and unmap memory each
    // time; every other emptied region goes back whole.
    if (region->fSize <= VSystem::RoundUpVMPageSize(kMaxSpareRegion)) {
        bool spare = false;
        // Looks for another region of the heap's own that is already empty. If there is one, it is
        // the spare and this region goes; if not, this one stays. Regions above the spare limit
        // skip the search.
        for (VMemImplAllocation* other = fRegions; other != nullptr && !spare; other = other->fNext)
            spare = other != region && other->fOwn != 0 && other->fUsed == 0;
        if (!spare)
            return;
    }
    // Unlinked before it is unmapped, since the list links are in the region's own header.
    _RemoveRegion(region);
    VSystem::VirtualFree(region, region->fSize, region->fPhysical != 0);
}

void VMemCppImpl::ReleaseFreePages()
{
    std::lock_guard<VMemHeapLock> lock(fLock);
    _ReleaseFreePages();
}

void VMemCppImpl::_ReleaseFreePages()
{
    fFreedSinceRelease = 0;
    const size_t page = VSystem::GetVMPageSize();
    // Beyond the carved part of each region.
    for (VMemImplAllocation* region = fRegions; region != nullptr; region = region->fNext) {
        char* base = reinterpret_cast<char*>(region);
        // Rounded up, so that the page holding the last carved bytes stays. With 4096-byte pages,
        // a carved end at 9280 keeps 3 pages; if 40 were touched, the 37 from offset 12288 on are
        // given back.
        const uint64_t carved = (static_cast<uint64_t>(region->GetCarvedEnd() - base) + page - 1) / page;
        if (region->fTouchedPages <= carved)
            continue;
        if (region->fPhysical == 0)
            VSystem::VirtualDiscard(base + carved * page, (region->fTouchedPages - carved) * page);
        region->fTouchedPages = static_cast<uint32_t>(carved);
    }
    // Inside the large free blocks freed since the last time: those come
    // first in their lists.
    for (int32_t index = _LowestListAbove(GetExactStepFromSize(kReleaseMinBlock) - 1); index != 0;
         index = _LowestListAbove(index)) {
        for (VMemImplBlock* block = fFreeLists[index]; block != nullptr && block->fTag != kReleasedTag;
             block = LinksOf(block).fNext) {
            VMemImplAllocation* region = fTable->Get(block->fRegion);
            if (region != nullptr && region->fPhysical == 0) {
                // The first 32 bytes must survive, as the block stays in its list and is still
                // reached through its header.
                const size_t kept = sizeof(VMemImplBlock) + sizeof(FreeLinks); // header and links stay
                VSystem::VirtualDiscard(reinterpret_cast<char*>(block) + kept, SizeOf(block) - kept);
            }
            block->fTag = kReleasedTag;
        }
    }
}

VMemImplAllocation* VMemCppImpl::_AddRegion(void* memory, size_t size, bool physical, bool own)
{
    // Region and block headers are 64 and 16 bytes, so a region aligned to 16 keeps every payload
    // aligned to 16.
    if (fTable == nullptr || reinterpret_cast<uintptr_t>(memory) % 16 != 0 || size < kMinRegion)
        return nullptr;
    auto* region = static_cast<VMemImplAllocation*>(memory);
    std::memset(region, 0, sizeof(*region));
    region->fOwner = this;
    region->fSize = size;
    region->fCapacity = (size - kRegionHeaderSize) & ~uint64_t{15};
    region->fPhysical = physical ? 1 : 0;
    region->fOwn = own ? 1 : 0;
    // Fresh pages of its own were written only for the header; memory given
    // to the heap may have been written anywhere.
    const size_t page = VSystem::GetVMPageSize();
    // With 4096-byte pages, a region of the heap's own starts with 1 touched page, while 65536
    // bytes handed in count as 16.
    const uint64_t pages = own ? (kRegionHeaderSize + page - 1) / page : (size + page - 1) / page;
    region->fTouchedPages = static_cast<uint32_t>(std::min<uint64_t>(pages, UINT32_MAX));
    // Done once owner and capacity are filled in, because readers can reach the region through the
    // table without a lock. On failure nothing has been linked or counted yet, and the caller
    // still owns the memory.
    region->fIndex = fTable->Add(region);
    if (region->fIndex == 0)
        return nullptr;
    region->fNext = fRegions;
    if (fRegions != nullptr)
        fRegions->fPrev = region;
    fRegions = region;
    fTotal += size;
    ++fRegionCount;
    return region;
}

// Only takes the region out of the list, the table and the totals; unmapping is left to the
// caller.
void VMemCppImpl::_RemoveRegion(VMemImplAllocation* region)
{
    if (region->fPrev != nullptr)
        region->fPrev->fNext = region->fNext;
    else
        fRegions = region->fNext;
    if (region->fNext != nullptr)
        region->fNext->fPrev = region->fPrev;
    fTable->Remove(region->fIndex);
    fTotal -= region->fSize;
    --fRegionCount;
}

// Moves the block on every successful call, even when the new size would fit where it is. The new
// block belongs to this heap, while the old one is freed through its owner.
void* VMemCppImpl::Realloc(void* block, size_t size)
{
    if (block == nullptr)
        return Malloc(size, 0, 0, 0);
    int32_t tag;
    uint8_t flag;
    if (IsSmall(block)) {
        tag = SmallHeader(block)->fTag;
        // A small block stores its offset negated with the flag in bit 0, so the word is negated
        // back before the bit is read.
        flag = static_cast<uint8_t>(-SmallHeader(block)->fOffsetWord & 1);
    } else {
        tag = BigHeader(block)->fTag;
        flag = static_cast<uint8_t>(BigHeader(block)->fSizeWord & 1);
    }
    const size_t oldSize = GetPtrSize(block);
    // The explicit big-block request is not carried over: the new size alone decides between small
    // and big.
    void* moved = Malloc(size, 0, flag, tag);
    if (moved == nullptr)
        return nullptr;
    std::memcpy(moved, block, std::min(oldSize, size));
    Free(block);
    return moved;
}

// Answers what the block can hold, not what was asked for: a request of 8192 bytes carved as 9216
// gives 9200.
size_t VMemCppImpl::GetPtrSize(const void* block)
{
    if (block == nullptr)
        return 0;
    if (IsSmall(block))
        return VMemThreadImpl::GetPage(SmallHeader(block))->fBlockSize - VMemThreadImpl::kHeaderSize;
    const VMemImplBlock* header = BigHeader(block);
    return header->fSizeWord <= 0 ? 0 : SizeOf(header) - kBlockHeaderSize;
}

bool VMemCppImpl::CheckPtr(const void* block)
{
    if (block == nullptr)
        return false;
    if (!IsSmall(block))
        return BigHeader(block)->fSizeWord > 0;
    const VMemImplSmallBlock* header = SmallHeader(block);
    VPageAllocationImpl* page = VMemThreadImpl::GetPage(header);
    VMemCppImpl* owner = page->fOwner->GetHeap();
    std::lock_guard<VMemHeapLock> lock(owner->fLock);
    // The offset must lie past the page header, before the page's end and exactly on the grid of
    // block sizes, which rejects addresses in the middle of a block.
    const uint32_t offset = static_cast<uint32_t>(-header->fOffsetWord) & ~1u;
    return offset >= VMemThreadImpl::kPageHeaderSize && offset < page->fEnd &&
           (offset - VMemThreadImpl::kPageHeaderSize) % page->fBlockSize == 0 && !page->IsFree(header);
}

namespace {

// The page in a big block of the heap whose small blocks are smallBlocks, or
// null. The block may be larger than the page: a free block is taken whole
// when its rest would be too small to stand alone.
const VPageAllocationImpl* PageOf(const VMemImplBlock* block, const VMemThreadImpl* smallBlocks)
{
    // Pages are recognised by the explicit big-block bit and a zero tag. A caller's block can have
    // both, so the owner and page size are compared too.
    if (block->fSizeWord <= 0 || (block->fSizeWord & 2) == 0 || block->fTag != 0)
        return nullptr;
    const auto* page = reinterpret_cast<const VPageAllocationImpl*>(block + 1);
    if (page->fOwner != smallBlocks || page->fPageSize > SizeOf(block) - VMemCppImpl::kBlockHeaderSize)
        return nullptr;
    return page;
}

} // namespace

bool VMemCppImpl::Check(void*)
{
    std::lock_guard<VMemHeapLock> lock(fLock);
    return _CheckLocked();
}

// Checks from two sides: first the free lists are collected, then each region is walked and its
// free blocks looked up in that collection. The totals gathered on the way must equal the heap's
// counters.
bool VMemCppImpl::_CheckLocked()
{
    // Every free block of the lists, each once, in the list of its size.
    std::set<const VMemImplBlock*> listed;
    for (int32_t index = 0; index < kListCount; ++index) {
        const bool nonEmpty = (fNonEmpty[index / 64] >> (index % 64)) & 1;
        if (nonEmpty != (fFreeLists[index] != nullptr))
            return false;
        VMemImplBlock* previous = nullptr;
        for (VMemImplBlock* block = fFreeLists[index]; block != nullptr; block = LinksOf(block).fNext) {
            VMemImplAllocation* region = fTable != nullptr ? fTable->Get(block->fRegion) : nullptr;
            // A block met twice fails the insert, which also ends a list that loops back on
            // itself.
            if (block->fSizeWord >= 0 || GetExactStepFromSize(SizeOf(block)) != index ||
                LinksOf(block).fPrev != previous || region == nullptr || region->fOwner != this ||
                !listed.insert(block).second)
                return false;
            previous = block;
        }
    }

    int64_t used = 0;
    uint64_t total = 0;
    int32_t regionCount = 0;
    size_t freeBlocks = 0;
    VMemImplAllocation* previousRegion = nullptr;
    for (VMemImplAllocation* region = fRegions; region != nullptr; region = region->fNext) {
        if (region->fOwner != this || region->fPrev != previousRegion || fTable->Get(region->fIndex) != region ||
            region->fUsed > region->fCapacity)
            return false;
        previousRegion = region;
        ++regionCount;
        total += region->fSize;
        char* at = region->GetBlocks();
        char* end = region->GetCarvedEnd();
        uint32_t previousSize = 0;
        bool previousFree = false;
        while (at < end) {
            VMemImplBlock* block = BlockAt(at);
            const uint32_t size = SizeOf(block);
            // The minimum size also makes the walk advance: a cleared header has size 0 and would
            // hold it in place.
            if (block->fRegion != region->fIndex || size < kBigStep || size % 16 != 0 ||
                size > static_cast<uint64_t>(end - at) || block->fPrevSize != previousSize)
                return false;
            const bool free = block->fSizeWord < 0;
            if (free) {
                if (previousFree || listed.count(block) == 0)
                    return false;
                ++freeBlocks;
            } else {
                used += size;
                if (const VPageAllocationImpl* page = PageOf(block, &fSmallBlocks)) {
                    if (!page->Check())
                        return false;
                    // For a page, fUsed counts only the occupied small blocks plus the page's
                    // overhead. With 100 blocks of 64 bytes and 10 in use, 90 * 64 = 5760 bytes
                    // come off the size of its big block.
                    used += static_cast<int64_t>(page->fUsedCount) * page->fBlockSize -
                            static_cast<int64_t>(page->fCapacity) * page->fBlockSize;
                }
            }
            previousFree = free;
            previousSize = size;
            at += size;
        }
        if (previousFree || region->fLastSize != previousSize)
            return false;
    }
    // Every free block met in the regions was listed, so equal counts prove that no listed block
    // lies outside the walk.
    return freeBlocks == listed.size() && used == fUsed && total == fTotal && regionCount == fRegionCount &&
           fSmallBlocks.Check();
}

bool VMemCppImpl::AddAllocation(size_t size, const void* address, uint8_t physical)
{
    if (size < kMinRegion)
        return false;
    const size_t mapped = VSystem::RoundUpVMPageSize(size);
    if (mapped == 0)
        return false;
    bool isPhysical = false;
    // Mapped before the lock is taken, so other tasks need not wait for the system. isPhysical
    // tells whether the memory was really locked, and it must be passed on when the memory is
    // freed.
    void* memory = physical != 0 ? VSystem::VirtualAllocPhysicalMemory(mapped, address, &isPhysical)
                                 : VSystem::VirtualAlloc(mapped, address);
    if (memory == nullptr)
        return false;
    std::lock_guard<VMemHeapLock> lock(fLock);
    if (_AddRegion(memory, mapped, isPhysical, false) == nullptr) {
        VSystem::VirtualFree(memory, mapped, isPhysical);
        return false;
    }
    return true;
}

// On false the memory remains the caller's. On true the heap unmaps it with this size and physical
// flag when it is deleted.
bool VMemCppImpl::AddAlreadyAllocatedMem(void* region, size_t size, bool physical)
{
    if (region == nullptr)
        return false;
    std::lock_guard<VMemHeapLock> lock(fLock);
    return _AddRegion(region, size, physical, false) != nullptr;
}

int32_t VMemCppImpl::CountAllocations()
{
    std::lock_guard<VMemHeapLock> lock(fLock);
    return fRegionCount;
}

// A region of the heap's own that empties while this is off is not looked at again when it is
// turned on; it can then count as the spare.
void VMemCppImpl::SetAutoAllocationState(bool on)
{
    std::lock_guard<VMemHeapLock> lock(fLock);
    fAutoAllocation = on;
}

// Adds to what stats already holds, so several heaps can be summed into one. The heap index
// argument is not used.
void VMemCppImpl::GetStats(VMemStats& stats, int16_t)
{
    std::lock_guard<VMemHeapLock> lock(fLock);
    for (VMemImplAllocation* region = fRegions; region != nullptr; region = region->fNext) {
        char* end = region->GetCarvedEnd();
        for (char* at = region->GetBlocks(); at < end; at += SizeOf(BlockAt(at))) {
            const VMemImplBlock* block = BlockAt(at);
            const uint32_t size = SizeOf(block);
            ++stats.fNbBigBlocks;
            stats.fBiggestBlock = std::max(stats.fBiggestBlock, size);
            if (block->fSizeWord < 0) {
                stats.fFreeMem += size;
                ++stats.fNbFreeBigBlocks;
                stats.fBiggestFreeBlock = std::max(stats.fBiggestFreeBlock, size);
                ++stats.fOtherBlocksBySize[size].fFree;
                continue;
            }
            stats.fUsedMem += size;
            ++stats.fNbUsedBigBlocks;
            // A page reports its own small blocks; the remaining blocks in use are counted here by
            // size and by tag, header included.
            if (const VPageAllocationImpl* page = PageOf(block, &fSmallBlocks)) {
                page->GetStats(stats);
            } else {
                ++stats.fOtherBlocksBySize[size].fUsed;
                VMemStats::CountAndSize& tag = stats.fBlocksByTag[block->fTag];
                ++tag.fCount;
                tag.fSize += size;
            }
        }
    }
}

size_t VMemCppImpl::GetTotalAllocation() const
{
    std::lock_guard<VMemHeapLock> lock(fLock);
    return fTotal;
}

// Reads both numbers under one lock, so that they belong to the same moment.
void VMemCppImpl::GetMemUsageInfo(size_t& total, size_t& used)
{
    std::lock_guard<VMemHeapLock> lock(fLock);
    total = fTotal;
    used = static_cast<size_t>(fUsed);
}

// Answers the index of the owning heap, which need not be this one.
int32_t VMemCppImpl::GetAllocationBlockNumber(const void* block)
{
    if (block == nullptr)
        return -1;
    VMemCppImpl* owner = _FindOwner(block);
    return owner != nullptr ? owner->fHeapIndex : -1;
}

} // namespace qurn
