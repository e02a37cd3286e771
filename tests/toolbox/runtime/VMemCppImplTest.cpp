// The toolbox heaps, one heap at a time. Each test makes its own allocator in
// heap mode (the address sanitizer cannot see inside the heaps' regions).
#include "VCppMemMgr.h"
#include "VMemCppImpl.h"
#include "VMemStats.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

using namespace qurn;

namespace {

constexpr size_t KB = 1024;
constexpr size_t MB = 1024 * 1024;

bool IsAligned16(const void* p)
{
    return reinterpret_cast<uintptr_t>(p) % 16 == 0;
}

size_t UsedMemory(VMemCppImpl* heap)
{
    size_t total = 0;
    size_t used = 0;
    heap->GetMemUsageInfo(total, used);
    return used;
}

// The used memory of one page with count blocks of blockSize in use: the
// page's blocks count one by one, the rest of its big block counts whole.
size_t UsedByPage(uint32_t blockSize, uint32_t count)
{
    return VMemThreadImpl::GetPageSize(blockSize) + VMemCppImpl::kBlockHeaderSize -
           size_t{VMemThreadImpl::GetPageCapacity(blockSize)} * blockSize + size_t{count} * blockSize;
}

VMemStats StatsOf(VMemCppImpl* heap)
{
    VMemStats stats;
    heap->GetStats(stats, static_cast<int16_t>(heap->GetHeapIndex()));
    return stats;
}

// An allocator in heap mode and its first heap; optionally that heap without
// automatic allocation and with one region of its own.
class HeapTest : public testing::Test {
protected:
    void SetUp() override
    {
        fManager = new VCppMemMgr(VCppMemMgr::eAllocator_Heaps);
        ASSERT_NE(fManager, nullptr);
        ASSERT_FALSE(fManager->IsSystemAllocator());
        fHeap = fManager->GetHeap(0);
        ASSERT_NE(fHeap, nullptr);
    }
    void TearDown() override { delete fManager; }

    void UseOneRegion(size_t size)
    {
        fHeap->SetAutoAllocationState(false);
        ASSERT_TRUE(fHeap->AddAllocation(size, nullptr, 0));
    }

    void* Big(size_t blockSize) { return fHeap->Malloc(blockSize - VMemCppImpl::kBlockHeaderSize, 1, 0, 'test'); }

    VCppMemMgr* fManager = nullptr;
    VMemCppImpl* fHeap = nullptr;
};

} // namespace

TEST_F(HeapTest, SmallSizeClassesAndTheirPages)
{
    struct Case {
        size_t request;
        int32_t classIndex;
        int32_t step;
        uint32_t blockSize;
        uint32_t pageSize;
        uint32_t capacity;
    };
    const Case cases[] = {
        {0, 1, 16, 16, 8176, 507},         {8, 1, 16, 16, 8176, 507},
        {9, 2, 16, 32, 8176, 253},         {232, 15, 16, 240, 8176, 33},
        {248, 16, 16, 256, 16368, 63},     {1016, 64, 16, 1024, 65520, 63},
        {1017, 66, 64, 1088, 65520, 60},   {4088, 113, 64, 4096, 131056, 31},
        {4089, 115, 256, 4352, 131056, 30}, {8191, 131, 256, 8448, 131056, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        const size_t s = c.request + VMemThreadImpl::kHeaderSize;
        int32_t step = -1;
        EXPECT_EQ(VMemThreadImpl::GetStepFromSize(s, &step), c.classIndex);
        EXPECT_EQ(step, c.step);
        EXPECT_EQ(VMemThreadImpl::GetBlockSize(c.classIndex), c.blockSize);
        EXPECT_EQ(VMemThreadImpl::GetPageSize(c.blockSize), c.pageSize);
        EXPECT_EQ(VMemThreadImpl::GetPageCapacity(c.blockSize), c.capacity);

        void* block = fHeap->Malloc(c.request, 0, 0, 'test');
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(IsAligned16(block));
        EXPECT_EQ(fHeap->GetPtrSize(block), c.blockSize - 8);
        EXPECT_EQ(UsedMemory(fHeap), UsedByPage(c.blockSize, 1));
        VMemStats stats = StatsOf(fHeap);
        EXPECT_EQ(stats.fNbPagesSmallBlocks, 1u);
        EXPECT_EQ(stats.fAllocationsBySize[c.pageSize].fPartial, 1u);
        EXPECT_EQ(stats.fSmallBlocksBySize[c.blockSize].fUsed, 1u);
        EXPECT_TRUE(fHeap->Check(nullptr));
        fHeap->Free(block);
        EXPECT_EQ(UsedMemory(fHeap), 0u);
        EXPECT_EQ(StatsOf(fHeap).fNbPagesSmallBlocks, 0u);
    }
    EXPECT_EQ(VMemThreadImpl::GetStepFromSize(8449, nullptr), 0);
}

TEST_F(HeapTest, BigBlockStepsAndSizes)
{
    struct Case {
        size_t request;
        uint8_t bigBlock;
        size_t blockSize; // header included
        int32_t step;     // of the request's size
    };
    const Case cases[] = {
        {8192, 0, 9 * KB, 9},                 // the smallest big request: 9 KB
        {8191, 1, 9 * KB, 9},                 // a big block asked for explicitly
        {100, 1, 1 * KB, 1},                  // the smallest big block
        {MB - 16, 0, MB, 1024},               // exactly 1 MB, the last 1 KB step
        {MB - 15, 0, MB + 16, 1025},          // above 1 MB: 16-byte steps
        {3 * MB + 5, 0, 3 * MB + 32, 1025},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(VMemCppImpl::GetStepFromSize(c.request + VMemCppImpl::kBlockHeaderSize, nullptr), c.step);
        void* block = fHeap->Malloc(c.request, c.bigBlock, 0, 'test');
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(IsAligned16(block));
        EXPECT_EQ(fHeap->GetPtrSize(block), c.blockSize - 16);
        EXPECT_EQ(UsedMemory(fHeap), c.blockSize);
        EXPECT_EQ(StatsOf(fHeap).fOtherBlocksBySize[c.blockSize].fUsed, 1u);
        fHeap->Free(block);
        EXPECT_EQ(UsedMemory(fHeap), 0u);
    }
    int32_t step = -1;
    EXPECT_EQ(VMemCppImpl::GetStepFromSize(MB + 1, &step), 1025);
    EXPECT_EQ(step, 0);
    EXPECT_EQ(VMemCppImpl::GetStepFromSize(1025, &step), 2);
    EXPECT_EQ(step, 1024);
    EXPECT_EQ(VMemCppImpl::GetExactStepFromSize(2047), 1);
    EXPECT_EQ(VMemCppImpl::GetExactStepFromSize(MB), 1024);
    EXPECT_EQ(VMemCppImpl::GetExactStepFromSize(MB + 16), 1025);
}

TEST_F(HeapTest, EveryBlockIsAlignedAndHoldsItsBytes)
{
    std::vector<std::pair<unsigned char*, size_t>> blocks;
    for (size_t size = 0; size < 20000; size = size * 5 / 4 + 1)
        blocks.push_back({static_cast<unsigned char*>(fHeap->Malloc(size, 0, 0, 'test')), size});
    for (size_t size : {MB, MB + 1, MB + 100, 2 * MB + 7})
        blocks.push_back({static_cast<unsigned char*>(fHeap->Malloc(size, 0, 1, 'test')), size});
    for (size_t i = 0; i < blocks.size(); ++i) {
        auto [block, size] = blocks[i];
        ASSERT_NE(block, nullptr) << size;
        EXPECT_TRUE(IsAligned16(block)) << size;
        EXPECT_GE(fHeap->GetPtrSize(block), size);
        EXPECT_TRUE(fHeap->CheckPtr(block));
        std::memset(block, static_cast<int>(i), fHeap->GetPtrSize(block));
    }
    EXPECT_TRUE(fHeap->Check(nullptr));
    for (size_t i = 0; i < blocks.size(); ++i) {
        auto [block, size] = blocks[i];
        for (size_t k = 0; k < fHeap->GetPtrSize(block); ++k)
            ASSERT_EQ(block[k], static_cast<unsigned char>(i)) << size;
    }
    for (size_t i = 0; i < blocks.size(); i += 2)
        fHeap->Free(blocks[i].first);
    EXPECT_TRUE(fHeap->Check(nullptr));
    for (size_t i = 1; i < blocks.size(); i += 2)
        fHeap->Free(blocks[i].first);
    EXPECT_TRUE(fHeap->Check(nullptr));
    EXPECT_EQ(UsedMemory(fHeap), 0u);
    EXPECT_EQ(StatsOf(fHeap).fNbBigBlocks, 0u);
}

TEST_F(HeapTest, PageGoesBackOnItsLastFree)
{
    const size_t request = 100; // blocks of 112 bytes
    const uint32_t capacity = VMemThreadImpl::GetPageCapacity(112);
    std::vector<void*> blocks;
    for (uint32_t i = 0; i < capacity; ++i)
        blocks.push_back(fHeap->Malloc(request, 0, 0, 'test'));
    VMemStats stats = StatsOf(fHeap);
    EXPECT_EQ(stats.fNbPagesSmallBlocks, 1u);
    EXPECT_EQ(stats.fAllocationsBySize[8176].fFull, 1u);

    void* extra = fHeap->Malloc(request, 0, 0, 'test');
    EXPECT_EQ(StatsOf(fHeap).fNbPagesSmallBlocks, 2u);
    fHeap->Free(extra);
    EXPECT_EQ(StatsOf(fHeap).fNbPagesSmallBlocks, 1u);

    // A freed block is handed out again, and the full page comes back to
    // its class list when one of its blocks is freed.
    fHeap->Free(blocks[7]);
    void* again = fHeap->Malloc(request, 0, 0, 'test');
    EXPECT_EQ(again, blocks[7]);
    EXPECT_EQ(StatsOf(fHeap).fNbPagesSmallBlocks, 1u);

    for (size_t i = 0; i + 1 < blocks.size(); ++i)
        fHeap->Free(blocks[i]);
    EXPECT_TRUE(fHeap->CheckPtr(blocks.back()));
    EXPECT_FALSE(fHeap->CheckPtr(blocks[0])); // in the free list
    EXPECT_EQ(UsedMemory(fHeap), UsedByPage(112, 1));
    EXPECT_TRUE(fHeap->Check(nullptr));
    fHeap->Free(blocks.back());
    stats = StatsOf(fHeap);
    EXPECT_EQ(stats.fNbPagesSmallBlocks, 0u);
    EXPECT_EQ(stats.fNbBigBlocks, 0u); // the page's big block went back too
    EXPECT_EQ(UsedMemory(fHeap), 0u);
}

TEST_F(HeapTest, RegionShrinksWithTheFreeBlocksBeforeItsLastOne)
{
    UseOneRegion(MB);
    char* a = static_cast<char*>(Big(20 * KB));
    char* b = static_cast<char*>(Big(20 * KB));
    char* c = static_cast<char*>(Big(20 * KB));
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(b - a, static_cast<ptrdiff_t>(20 * KB));
    fHeap->Free(b);
    EXPECT_EQ(StatsOf(fHeap).fNbFreeBigBlocks, 1u);
    fHeap->Free(c); // the last block: b goes back to the untouched end with it
    VMemStats stats = StatsOf(fHeap);
    EXPECT_EQ(stats.fNbFreeBigBlocks, 0u);
    EXPECT_EQ(stats.fNbBigBlocks, 1u);
    EXPECT_FALSE(fHeap->CheckPtr(c));
    EXPECT_TRUE(fHeap->Check(nullptr));
    // The untouched end now begins where b was.
    char* d = static_cast<char*>(Big(50 * KB));
    EXPECT_EQ(d, b);
    fHeap->Free(d);
    fHeap->Free(a);
    EXPECT_EQ(StatsOf(fHeap).fNbBigBlocks, 0u);
    EXPECT_EQ(fHeap->CountAllocations(), 1); // a handed-over region stays
}

TEST_F(HeapTest, FreeBlocksMergeWithBothNeighbours)
{
    char* a = static_cast<char*>(Big(20 * KB));
    char* b = static_cast<char*>(Big(20 * KB));
    char* c = static_cast<char*>(Big(20 * KB));
    char* d = static_cast<char*>(Big(20 * KB)); // keeps c from being the last block
    ASSERT_TRUE(a && b && c && d);
    fHeap->Free(a);
    fHeap->Free(c);
    EXPECT_EQ(StatsOf(fHeap).fNbFreeBigBlocks, 2u);
    fHeap->Free(b);
    VMemStats stats = StatsOf(fHeap);
    EXPECT_EQ(stats.fNbFreeBigBlocks, 1u);
    EXPECT_EQ(stats.fBiggestFreeBlock, 60 * KB);
    EXPECT_EQ(stats.fOtherBlocksBySize[60 * KB].fFree, 1u);
    EXPECT_TRUE(fHeap->Check(nullptr));
    // Served whole from the 60 KB list.
    EXPECT_EQ(Big(60 * KB), a);
    EXPECT_EQ(StatsOf(fHeap).fNbFreeBigBlocks, 0u);
    EXPECT_TRUE(fHeap->Check(nullptr));
}

TEST_F(HeapTest, FreeBlocksAreReusedBeforeFreshMemory)
{
    char* small = static_cast<char*>(Big(30 * KB));
    void* guard1 = Big(KB);
    char* large = static_cast<char*>(Big(60 * KB));
    void* guard2 = Big(KB);
    fHeap->Free(small);
    fHeap->Free(large);
    // The nearest larger step, not the larger block nor the untouched end.
    EXPECT_EQ(Big(25 * KB), small);
    EXPECT_EQ(Big(20 * KB), large);
    VMemStats stats = StatsOf(fHeap);
    EXPECT_EQ(stats.fNbFreeBigBlocks, 1u);
    EXPECT_EQ(stats.fOtherBlocksBySize[40 * KB].fFree, 1u);
    // Nothing free is large enough: carved after the last block.
    EXPECT_EQ(Big(50 * KB), static_cast<char*>(guard2) + KB);
    EXPECT_NE(guard1, nullptr);
    EXPECT_TRUE(fHeap->Check(nullptr));
}

TEST(VMemCppImpl, SplitsLeaveNoRestBelow8192Bytes)
{
    struct Case {
        size_t wanted;     // block size asked for
        size_t taken;      // block size given
        uint32_t restFree; // free blocks afterwards
    };
    const Case cases[] = {
        {33 * KB, 40 * KB, 0}, // a 7 KB rest stays in the block
        {32 * KB, 32 * KB, 1}, // an 8 KB rest is a free block
        {9 * KB, 9 * KB, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wanted);
        VCppMemMgr* manager = new VCppMemMgr(VCppMemMgr::eAllocator_Heaps);
        VMemCppImpl* heap = manager->GetHeap(0);
        heap->SetAutoAllocationState(false);
        ASSERT_TRUE(heap->AddAllocation(256 * KB, nullptr, 0));
        // A 40 KB block, then 1 KB big blocks until the region is full.
        void* big = heap->Malloc(40 * KB - 16, 0, 0, 'test');
        ASSERT_NE(big, nullptr);
        std::vector<void*> fill;
        while (void* block = heap->Malloc(KB - 16, 1, 0, 'test'))
            fill.push_back(block);
        heap->Free(big);
        // No list of the wanted step and no room at the end: a piece of the 40 KB block.
        void* block = heap->Malloc(c.wanted - 16, 0, 0, 'test');
        EXPECT_EQ(block, big);
        EXPECT_EQ(heap->GetPtrSize(block), c.taken - 16);
        VMemStats stats = StatsOf(heap);
        EXPECT_EQ(stats.fNbFreeBigBlocks, c.restFree);
        if (c.restFree != 0) {
            EXPECT_EQ(stats.fBiggestFreeBlock, 40 * KB - c.taken);
        }
        EXPECT_TRUE(heap->Check(nullptr));
        heap->Free(block);
        // Nothing is left that could hold 41 KB.
        EXPECT_EQ(heap->Malloc(41 * KB - 16, 0, 0, 'test'), nullptr);
        for (void* f : fill)
            heap->Free(f);
        EXPECT_EQ(UsedMemory(heap), 0u);
        EXPECT_TRUE(heap->Check(nullptr));
        delete manager;
    }
}

TEST_F(HeapTest, BestFitAboveOneMegabyte)
{
    const size_t sizes[] = {3 * MB, 3 * MB / 2, 2 * MB};
    char* free[3];
    std::vector<void*> guards;
    for (int i = 0; i < 3; ++i) {
        free[i] = static_cast<char*>(Big(sizes[i]));
        guards.push_back(Big(16 * KB));
    }
    for (char* block : free)
        fHeap->Free(block);
    EXPECT_EQ(StatsOf(fHeap).fNbFreeBigBlocks, 3u);

    // The smallest that fits, split: the rest is free.
    EXPECT_EQ(Big(1400 * KB), free[1]);
    EXPECT_EQ(StatsOf(fHeap).fOtherBlocksBySize[3 * MB / 2 - 1400 * KB].fFree, 1u);
    // An exact fit is taken whole.
    EXPECT_EQ(Big(2 * MB), free[2]);
    // Only one is large enough.
    EXPECT_EQ(Big(2 * MB + 16), free[0]);
    EXPECT_TRUE(fHeap->Check(nullptr));
}

TEST(VMemCppImpl, BlockOfOneHeapFreedThroughAnother)
{
    VCppMemMgr* manager = new VCppMemMgr(VCppMemMgr::eAllocator_Heaps);
    VMemCppImpl* first = manager->GetHeap(0);
    VMemCppImpl* second = manager->GetHeap(1);
    void* blocks[] = {first->Malloc(100, 0, 0, 'test'), first->Malloc(50000, 0, 0, 'test'),
                      first->Malloc(2 * MB, 0, 0, 'test')};
    for (void* block : blocks) {
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(second->GetAllocationBlockNumber(block), 0);
        EXPECT_EQ(manager->GetAllocationBlockNumber(block), 0);
    }
    void* own = second->Malloc(100, 0, 0, 'test');
    EXPECT_EQ(manager->GetAllocationBlockNumber(own), 1);
    for (void* block : blocks)
        second->Free(block);
    EXPECT_EQ(UsedMemory(first), 0u);
    EXPECT_EQ(UsedMemory(second), UsedByPage(112, 1));
    EXPECT_TRUE(first->Check(nullptr));
    EXPECT_TRUE(second->Check(nullptr));
    first->Free(own);
    EXPECT_EQ(UsedMemory(second), 0u);
    // A block that no region holds is ignored.
    alignas(16) unsigned char stray[64] = {};
    first->Free(stray + 32);
    EXPECT_EQ(manager->GetAllocationBlockNumber(stray + 32), -1);
    delete manager;
}

TEST_F(HeapTest, ReallocKeepsDataAndTagAndTheOldBlockOnFailure)
{
    UseOneRegion(4 * MB);
    auto* block = static_cast<unsigned char*>(fHeap->Malloc(40, 0, 0, 'keep'));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 40; ++i)
        block[i] = static_cast<unsigned char>(i);
    for (size_t size : {size_t(5000), size_t(20000), size_t(2 * MB), size_t(64), size_t(40)}) {
        SCOPED_TRACE(size);
        block = static_cast<unsigned char*>(fHeap->Realloc(block, size));
        ASSERT_NE(block, nullptr);
        for (int i = 0; i < 40; ++i)
            ASSERT_EQ(block[i], i);
        VMemStats stats = StatsOf(fHeap);
        EXPECT_EQ(stats.fBlocksByTag['keep'].fCount, 1u);
    }
    EXPECT_EQ(fHeap->Realloc(block, 5 * MB), nullptr);
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(block[i], i);
    fHeap->Free(block);
    EXPECT_EQ(UsedMemory(fHeap), 0u);
}

TEST_F(HeapTest, WithoutAutomaticAllocationOrRegionNothingIsServed)
{
    fHeap->SetAutoAllocationState(false);
    for (size_t size : {size_t(0), size_t(1), size_t(9000), size_t(2 * MB)})
        EXPECT_EQ(fHeap->Malloc(size, 0, 0, 'test'), nullptr) << size;
    EXPECT_FALSE(fHeap->AddAllocation(VMemCppImpl::kMinRegion - 1, nullptr, 0));
    EXPECT_EQ(fHeap->CountAllocations(), 0);
    ASSERT_TRUE(fHeap->AddAllocation(VMemCppImpl::kMinRegion, nullptr, 0));
    EXPECT_EQ(fHeap->GetTotalAllocation(), VMemCppImpl::kMinRegion);
    void* block = fHeap->Malloc(1, 0, 0, 'test');
    EXPECT_NE(block, nullptr);
    fHeap->Free(block);
}

// Emptied regions of the heap's own go back to the system, whatever their
// size, but for one spare of at most 20 MB.
TEST_F(HeapTest, EmptiedRegionsGoBackButOneSmallSpare)
{
    // A lone large block: its region goes back with it.
    void* huge = fHeap->Malloc(64 * MB, 0, 0, 'test');
    ASSERT_NE(huge, nullptr);
    EXPECT_EQ(fHeap->CountAllocations(), 1);
    fHeap->Free(huge);
    EXPECT_EQ(fHeap->CountAllocations(), 0);
    EXPECT_EQ(fHeap->GetTotalAllocation(), 0u);

    // Two regions of 20 MB emptied: one stays as the spare, and serves again.
    void* first = fHeap->Malloc(15 * MB, 0, 0, 'test');
    void* second = fHeap->Malloc(15 * MB, 0, 0, 'test');
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(fHeap->CountAllocations(), 2);
    fHeap->Free(first); // the spare
    EXPECT_EQ(fHeap->CountAllocations(), 2);
    fHeap->Free(second);
    EXPECT_EQ(fHeap->CountAllocations(), 1);
    EXPECT_EQ(fHeap->GetTotalAllocation(), VMemCppImpl::kAutoRegion);
    void* small = fHeap->Malloc(10, 0, 0, 'test');
    EXPECT_EQ(fHeap->CountAllocations(), 1);

    // With the spare in use, a large region that empties goes back.
    huge = fHeap->Malloc(30 * MB, 0, 0, 'test'); // does not fit in the spare
    EXPECT_EQ(fHeap->CountAllocations(), 2);
    fHeap->Free(small);
    fHeap->Free(huge);
    EXPECT_EQ(fHeap->CountAllocations(), 1);
    EXPECT_TRUE(fHeap->Check(nullptr));

    // Regions the heap was given stay, emptied or not.
    fHeap->SetAutoAllocationState(false);
    ASSERT_TRUE(fHeap->AddAllocation(VMemCppImpl::kMinRegion, nullptr, 0));
    EXPECT_EQ(fHeap->CountAllocations(), 2);
    void* given = fHeap->Malloc(10, 0, 0, 'test');
    ASSERT_NE(given, nullptr);
    fHeap->Free(given);
    EXPECT_EQ(fHeap->CountAllocations(), 2);
}

namespace {

// How many of the whole pages inside [begin, begin + size) are resident.
size_t ResidentPages(const void* begin, size_t size)
{
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t first = (reinterpret_cast<uintptr_t>(begin) + page - 1) / page * page;
    const uintptr_t end = (reinterpret_cast<uintptr_t>(begin) + size) / page * page;
    if (first >= end)
        return 0;
    std::vector<unsigned char> pages((end - first) / page);
    if (mincore(reinterpret_cast<void*>(first), end - first, pages.data()) != 0)
        return SIZE_MAX;
    size_t resident = 0;
    for (unsigned char state : pages)
        resident += state & 1;
    return resident;
}

} // namespace

// Freed memory gives its pages back: inside a large free block between two
// blocks in use, and at the end of a region's carved part. Small frees wait
// until 1 MB has been freed; ReleaseFreePages does it at once.
TEST_F(HeapTest, FreeSpaceGivesItsPagesBack)
{
    const size_t large = 4 * MB;
    void* before = Big(2 * KB);
    char* middle = static_cast<char*>(fHeap->Malloc(large, 0, 0, 'test'));
    void* after = Big(2 * KB);
    char* last = static_cast<char*>(fHeap->Malloc(large, 0, 0, 'test'));
    ASSERT_NE(middle, nullptr);
    ASSERT_NE(last, nullptr);
    std::memset(middle, 1, large);
    std::memset(last, 1, large);
    const size_t pages = large / static_cast<size_t>(sysconf(_SC_PAGESIZE));
    EXPECT_GE(ResidentPages(middle, large), pages - 1);

    fHeap->Free(middle); // a free block between two blocks in use
    EXPECT_LE(ResidentPages(middle, large), 1u);
    fHeap->Free(last); // back to the untouched end
    EXPECT_EQ(ResidentPages(last, large), 0u);
    EXPECT_TRUE(fHeap->Check(nullptr));

    // The block's memory serves again, as zeros where its pages went back.
    char* again = static_cast<char*>(fHeap->Malloc(large, 0, 0, 'test'));
    ASSERT_NE(again, nullptr);
    std::memset(again, 2, large);
    EXPECT_EQ(again[large - 1], 2);

    // Free blocks below 256 KB keep their pages (they come and go too often).
    char* small = static_cast<char*>(fHeap->Malloc(128 * KB, 0, 0, 'test'));
    void* guard2 = Big(2 * KB);
    std::memset(small, 4, 128 * KB);
    fHeap->Free(small);
    fHeap->ReleaseFreePages();
    EXPECT_GE(ResidentPages(small, 128 * KB), 16u);

    // A free of 512 KB waits for more; ReleaseFreePages gives it back now.
    char* piece = static_cast<char*>(fHeap->Malloc(512 * KB, 0, 0, 'test'));
    void* guard = Big(2 * KB);
    std::memset(piece, 3, 512 * KB);
    fHeap->Free(piece);
    EXPECT_GE(ResidentPages(piece, 512 * KB), 64u);
    fHeap->ReleaseFreePages();
    EXPECT_LE(ResidentPages(piece, 512 * KB), 1u);
    EXPECT_TRUE(fHeap->Check(nullptr));
    for (void* block : {before, after, static_cast<void*>(again), guard, guard2})
        fHeap->Free(block);
    EXPECT_TRUE(fHeap->Check(nullptr));
}
