/*
 * Hands out small blocks from pages of equal-sized blocks and takes them back. Malloc turns a size
 * into a class, uses the first page of that class's list or has _NewPage make one, and recycles a
 * freed block before it carves a new one. Free finds the page through the block's own header and
 * returns the page to the heap when its last block goes. Both keep one invariant: a page is in its
 * class list exactly while it has room. The Check methods verify that state, and GetStats reports
 * it.
 */
#include "VMemThreadImpl.h"

#include "VMemCppImpl.h"
#include "VMemStats.h"

#include <cstring>
#include <set>
#include <vector>

namespace qurn {

namespace {

// The link overlays the first payload bytes. The smallest class has 16-byte blocks, which leaves 8
// bytes behind the header, just enough for one pointer.
VMemImplSmallBlock*& NextFree(VMemImplSmallBlock* block)
{
    return *reinterpret_cast<VMemImplSmallBlock**>(block + 1);
}

VMemImplSmallBlock* NextFree(const VMemImplSmallBlock* block)
{
    VMemImplSmallBlock* next;
    std::memcpy(&next, block + 1, sizeof(next));
    return next;
}

char* PageBytes(VPageAllocationImpl* page)
{
    return reinterpret_cast<char*>(page);
}

const char* PageBytes(const VPageAllocationImpl* page)
{
    return reinterpret_cast<const char*>(page);
}

} // namespace

// Each branch rounds up by adding step - 1 before dividing. For example, s = 100 gives class 7
// (112 bytes), s = 1025 gives 66 (1088 bytes), s = 4097 gives 115 (4352 bytes) and s = 8448 gives
// 131, the last class.
int32_t VMemThreadImpl::GetStepFromSize(size_t s, int32_t* step)
{
    int32_t index = 0;
    int32_t unit = 0;
    if (s <= 1024) {
        index = static_cast<int32_t>((s + 15) / 16);
        unit = 16;
    } else if (s <= 4096) {
        index = static_cast<int32_t>((s - 961) / 64 + 65);
        unit = 64;
    } else if (s <= 8448) {
        index = static_cast<int32_t>((s - 3841) / 256 + 114);
        unit = 256;
    }
    // Size 0 passes through the first branch and ends at class 0, so its step is cleared as well.
    if (index == 0)
        unit = 0;
    if (step != nullptr)
        *step = unit;
    return index;
}

uint32_t VMemThreadImpl::GetBlockSize(int32_t classIndex)
{
    // Classes 65 and 114 would come out as 1024 and 4096 bytes, which classes 64 and 113 already
    // cover; GetStepFromSize never yields them.
    if (classIndex <= 0 || classIndex >= kClassCount || classIndex == 65 || classIndex == 114)
        return 0;
    if (classIndex <= 64)
        return static_cast<uint32_t>(classIndex) * 16;
    if (classIndex <= 113)
        return 1024 + static_cast<uint32_t>(classIndex - 65) * 64;
    return 4096 + static_cast<uint32_t>(classIndex - 114) * 256;
}

uint32_t VMemThreadImpl::GetPageSize(uint32_t blockSize)
{
    const uint32_t header = static_cast<uint32_t>(VMemCppImpl::kBlockHeaderSize);
    if (blockSize < 256)
        return 8192 - header;
    if (blockSize < 1024)
        return 16384 - header;
    if (blockSize < 4096)
        return 65536 - header;
    return 131072 - header;
}

// For 112-byte blocks this is (8176 - 56) / 112 = 72, with 56 bytes left unused at the end of the
// page. Size 0, the answer for an invalid class, must not reach the division.
uint32_t VMemThreadImpl::GetPageCapacity(uint32_t blockSize)
{
    return blockSize == 0 ? 0 : (GetPageSize(blockSize) - kPageHeaderSize) / blockSize;
}

// The page goes to the head of its list, so the next Malloc of this class uses it first.
void VMemThreadImpl::_Link(VPageAllocationImpl* page)
{
    VPageAllocationImpl*& head = fPages[page->fClass];
    page->fPrev = nullptr;
    page->fNext = head;
    if (head != nullptr)
        head->fPrev = page;
    head = page;
    page->fInList = 1;
}

// The page must be in its list: a null fPrev is taken to mean that it is the head, and the head is
// then overwritten.
void VMemThreadImpl::_Unlink(VPageAllocationImpl* page)
{
    if (page->fPrev != nullptr)
        page->fPrev->fNext = page->fNext;
    else
        fPages[page->fClass] = page->fNext;
    if (page->fNext != nullptr)
        page->fNext->fPrev = page->fPrev;
    page->fNext = page->fPrev = nullptr;
    page->fInList = 0;
}

VPageAllocationImpl* VMemThreadImpl::_NewPage(int32_t classIndex, uint8_t flag)
{
    const uint32_t blockSize = GetBlockSize(classIndex);
    const uint32_t pageSize = GetPageSize(blockSize);
    auto* page = static_cast<VPageAllocationImpl*>(fHeap->_MallocBig(pageSize, 1, flag, 0));
    if (page == nullptr)
        return nullptr;
    // Only the page header is cleared; the blocks behind it keep whatever bytes the memory held.
    std::memset(page, 0, sizeof(*page));
    page->fOwner = this;
    page->fPageSize = pageSize;
    page->fEnd = kPageHeaderSize;
    page->fCapacity = static_cast<uint16_t>(GetPageCapacity(blockSize));
    page->fBlockSize = static_cast<uint16_t>(blockSize);
    page->fClass = static_cast<uint16_t>(classIndex);
    // The page's blocks count one by one as they are handed out.
    fHeap->_AddUsed(-static_cast<int64_t>(page->fCapacity) * blockSize);
    _Link(page);
    return page;
}

// Looking at the first page is enough, because a page leaves the list as soon as it is full. The
// size s already includes the 8-byte block header.
void* VMemThreadImpl::Malloc(size_t s, uint8_t flag, int32_t tag)
{
    const int32_t classIndex = GetStepFromSize(s, nullptr);
    if (classIndex == 0)
        return nullptr;
    VPageAllocationImpl* page = fPages[classIndex];
    if (page == nullptr) {
        page = _NewPage(classIndex, flag);
        if (page == nullptr)
            return nullptr;
    }
    VMemImplSmallBlock* block = page->fFree;
    if (block != nullptr) {
        // The link has to be read now, since the caller's data will overwrite it.
        page->fFree = NextFree(block);
        --page->fFreeCount;
    } else {
        // With no freed block left, all carved blocks are in use, and a listed page has fewer in
        // use than its capacity, so one more fits at fEnd.
        block = reinterpret_cast<VMemImplSmallBlock*>(PageBytes(page) + page->fEnd);
        page->fEnd += page->fBlockSize;
    }
    ++page->fUsedCount;
    fHeap->_AddUsed(page->fBlockSize);
    const uint32_t offset = static_cast<uint32_t>(reinterpret_cast<char*>(block) - PageBytes(page));
    // Offsets are 8 mod 16, which leaves bit 0 free for the flag. The third 112-byte block sits at
    // 56 + 224 = 280; with the flag set its word is -281, and GetPage masks that back to 280.
    block->fOffsetWord = -static_cast<int32_t>(offset | (flag & 1u));
    block->fTag = tag;
    if (page->fUsedCount == page->fCapacity)
        _Unlink(page);
    return block + 1;
}

// The block must be in use and its header intact, because the page is found from the offset word
// alone. The first payload bytes are overwritten by the free-list link.
void VMemThreadImpl::Free(VMemImplSmallBlock* block)
{
    VPageAllocationImpl* page = GetPage(block);
    NextFree(block) = page->fFree;
    page->fFree = block;
    ++page->fFreeCount;
    --page->fUsedCount;
    fHeap->_AddUsed(-static_cast<int64_t>(page->fBlockSize));
    if (page->fUsedCount == 0) {
        // Takes back the deduction _NewPage made for the page's blocks; it reads the page's
        // fields, so it must come before the page is given up.
        fHeap->_AddUsed(static_cast<int64_t>(page->fCapacity) * page->fBlockSize);
        if (page->fInList)
            _Unlink(page);
        fHeap->_FreeBig(reinterpret_cast<VMemImplBlock*>(page) - 1);
    } else if (!page->fInList) {
        // The page was full and therefore unlisted; with one block free, Malloc must be able to
        // find it again.
        _Link(page);
    }
}

bool VPageAllocationImpl::IsFree(const VMemImplSmallBlock* block) const
{
    for (const VMemImplSmallBlock* free = fFree; free != nullptr; free = NextFree(free)) {
        if (free == block)
            return true;
    }
    return false;
}

// Later steps rely on earlier ones: a nonzero block size permits the divisions, and a valid fEnd
// bounds the walks over the blocks.
bool VPageAllocationImpl::Check() const
{
    const uint32_t header = VMemThreadImpl::kPageHeaderSize;
    if (fBlockSize == 0 || VMemThreadImpl::GetStepFromSize(fBlockSize, nullptr) != fClass ||
        VMemThreadImpl::GetBlockSize(fClass) != fBlockSize ||
        fPageSize != VMemThreadImpl::GetPageSize(fBlockSize) ||
        fCapacity != VMemThreadImpl::GetPageCapacity(fBlockSize))
        return false;
    if (fEnd < header || fEnd > fPageSize || (fEnd - header) % fBlockSize != 0)
        return false;
    const uint32_t carved = (fEnd - header) / fBlockSize;
    // A page without used blocks counts as unsound, because Free returns such a page to the heap
    // at once.
    if (carved > fCapacity || fUsedCount + fFreeCount != carved || fUsedCount == 0)
        return false;
    if ((fUsedCount < fCapacity) != (fInList != 0))
        return false;
    // The free list: blocks of the carved part, each once.
    std::set<uint32_t> free;
    // Each address is checked before its link is followed, and a repeated offset fails the insert,
    // so a looping list ends the walk.
    for (const VMemImplSmallBlock* block = fFree; block != nullptr; block = NextFree(block)) {
        const char* at = reinterpret_cast<const char*>(block);
        if (at < PageBytes(this) + header || at >= PageBytes(this) + fEnd)
            return false;
        uint32_t offset = static_cast<uint32_t>(at - PageBytes(this));
        if ((offset - header) % fBlockSize != 0 || !free.insert(offset).second ||
            free.size() > fFreeCount)
            return false;
    }
    if (free.size() != fFreeCount)
        return false;
    // Blocks in use lead back to this page.
    for (uint32_t offset = header; offset < fEnd; offset += fBlockSize) {
        if (free.count(offset) != 0)
            continue;
        const auto* block = reinterpret_cast<const VMemImplSmallBlock*>(PageBytes(this) + offset);
        if (block->fOffsetWord >= 0 || (static_cast<uint32_t>(-block->fOffsetWord) & ~1u) != offset)
            return false;
    }
    return true;
}

// Expects a sound page, as the free-list links are followed here without checks. Sizes count whole
// blocks: a request of 100 bytes adds 112 to its tag.
void VPageAllocationImpl::GetStats(VMemStats& stats) const
{
    ++stats.fNbPagesSmallBlocks;
    VMemStats::FullAndPartial& pages = stats.fAllocationsBySize[fPageSize];
    if (fUsedCount == fCapacity)
        ++pages.fFull;
    else
        ++pages.fPartial;
    VMemStats::UsedAndFree& blocks = stats.fSmallBlocksBySize[fBlockSize];
    blocks.fUsed += fUsedCount;
    blocks.fFree += fFreeCount;
    stats.fNbSmallBlocks += fUsedCount + fFreeCount;
    stats.fNbUsedSmallBlocks += fUsedCount;
    stats.fNbFreeSmallBlocks += fFreeCount;
    const uint32_t header = VMemThreadImpl::kPageHeaderSize;
    // Marking the free blocks first spares a search of the free list for each block. The part
    // beyond fEnd was never carved and is not counted.
    std::vector<bool> free((fEnd - header) / fBlockSize, false);
    for (const VMemImplSmallBlock* block = fFree; block != nullptr; block = NextFree(block))
        free[static_cast<size_t>(reinterpret_cast<const char*>(block) - PageBytes(this) - header) / fBlockSize] = true;
    for (uint32_t offset = header; offset < fEnd; offset += fBlockSize) {
        const auto* block = reinterpret_cast<const VMemImplSmallBlock*>(PageBytes(this) + offset);
        if (free[(offset - header) / fBlockSize])
            continue;
        VMemStats::CountAndSize& tag = stats.fBlocksByTag[block->fTag];
        ++tag.fCount;
        tag.fSize += fBlockSize;
    }
}

// Only listed pages are visited; full ones are in no list and are not reached from here.
bool VMemThreadImpl::Check() const
{
    for (int32_t classIndex = 0; classIndex < kClassCount; ++classIndex) {
        const VPageAllocationImpl* previous = nullptr;
        for (const VPageAllocationImpl* page = fPages[classIndex]; page != nullptr; page = page->fNext) {
            if (page->fOwner != this || page->fClass != classIndex || page->fPrev != previous ||
                !page->fInList || !page->Check())
                return false;
            previous = page;
        }
    }
    return true;
}

} // namespace qurn
