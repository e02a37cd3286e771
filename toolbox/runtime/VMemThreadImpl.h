// VMemThreadImpl.h - the small blocks of one toolbox heap.
//
// Requests of less than 8192 bytes are served from pages of equal-sized
// blocks. A page is the payload of a big block of its heap; it keeps a
// 56-byte header, then its blocks back to back. Each small block has an
// 8-byte header in front of the caller's bytes:
//
//   word 0  -(offset of the block inside its page | caller's flag in bit 0)
//   word 1  the four-character tag
//
// The first word is negative, which tells a small block from a big one (whose
// word at the same place is a size). Block sizes are multiples of 16 and the
// first block sits at offset 56, so every block lies at 8 mod 16 and every
// payload is 16-byte aligned. A free block keeps the link of its page's free
// list in its first payload bytes.
//
// Size classes: s = request + 8 is rounded up to 16 bytes up to 1024, to 64
// bytes up to 4096, and to 256 bytes above; the classes are numbered 1 to 64,
// 66 to 113 and 115 to 131. A page holds (page size - 56) / block size blocks;
// the page size is 8176, 16368, 65520 or 131056 bytes (8, 16, 64 or 128 KB
// with the big block's 16-byte header) for block sizes below 256, below 1024,
// below 4096 and above.
//
// Nothing here locks: the owning heap calls under its own lock.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qurn {

class VMemCppImpl;
class VMemStats;
class VMemThreadImpl;

struct VMemImplSmallBlock {
    int32_t fOffsetWord;
    int32_t fTag;
};

struct VPageAllocationImpl {
    VMemThreadImpl* fOwner;
    VMemImplSmallBlock* fFree; // head of the free blocks
    VPageAllocationImpl* fNext; // neighbours in the class list
    VPageAllocationImpl* fPrev;
    uint32_t fPageSize;
    uint32_t fEnd; // offset of the untouched end
    uint16_t fFreeCount;
    uint16_t fUsedCount;
    uint16_t fCapacity;
    uint16_t fBlockSize;
    uint16_t fClass;
    uint8_t fInList; // in its class list: it has room
    uint8_t fPad[5];

    // Counts, free list and block headers agree with each other.
    bool Check() const;
    // Adds the page and its blocks to the statistics.
    void GetStats(VMemStats& stats) const;
    // Whether a block of this page is in its free list.
    bool IsFree(const VMemImplSmallBlock* block) const;
};

class VMemThreadImpl {
public:
    static constexpr size_t kHeaderSize = sizeof(VMemImplSmallBlock);     // 8
    static constexpr uint32_t kPageHeaderSize = 56;
    static constexpr size_t kMaxSize = 8191;   // largest request served here
    static constexpr int32_t kClassCount = 132; // class 0 is never used

    explicit VMemThreadImpl(VMemCppImpl* heap) : fHeap(heap) {}

    VMemCppImpl* GetHeap() const { return fHeap; }

    // The class index of a block of s bytes (request + header), with the
    // class's rounding step in step; 0 for s above 8448.
    static int32_t GetStepFromSize(size_t s, int32_t* step);
    // The block size of a class.
    static uint32_t GetBlockSize(int32_t classIndex);
    // The size of a page for blocks of b bytes, and how many it holds.
    static uint32_t GetPageSize(uint32_t blockSize);
    static uint32_t GetPageCapacity(uint32_t blockSize);

    // A block of s bytes (header included), or null when no page can be made.
    void* Malloc(size_t s, uint8_t flag, int32_t tag);
    // Gives a block of one of this heap's pages back; the last block of a
    // page gives the whole page back to the heap.
    void Free(VMemImplSmallBlock* block);

    // The page of a small block.
    static VPageAllocationImpl* GetPage(const VMemImplSmallBlock* block)
    {
        uint32_t offset = static_cast<uint32_t>(-block->fOffsetWord) & ~1u;
        return reinterpret_cast<VPageAllocationImpl*>(reinterpret_cast<uintptr_t>(block) - offset);
    }

    // The class lists hold exactly the pages of this heap that have room, and
    // each of those pages is sound.
    bool Check() const;

    VMemThreadImpl(const VMemThreadImpl&) = delete;
    VMemThreadImpl& operator=(const VMemThreadImpl&) = delete;

private:
    VPageAllocationImpl* _NewPage(int32_t classIndex, uint8_t flag);
    void _Link(VPageAllocationImpl* page);
    void _Unlink(VPageAllocationImpl* page);

    VMemCppImpl* fHeap;
    VPageAllocationImpl* fPages[kClassCount] = {};
};

static_assert(sizeof(VMemImplSmallBlock) == 8);
static_assert(sizeof(VPageAllocationImpl) == VMemThreadImpl::kPageHeaderSize);
static_assert(VMemThreadImpl::kPageHeaderSize % 16 == 8, "small blocks sit at 8 mod 16");

} // namespace qurn
