/*
 * Tests the memory manager in its two modes: requests passed on to the system or to a supplied
 * back end, and requests served from its own four heaps. A recording back end shows which sizes
 * and tags get through. The heap tests fill the heaps and watch the purge handler that is called
 * when a request finds no room; its record and action are globals, so those tests reset them
 * before making requests. The end of the file stresses the heaps from four threads and starts the
 * toolbox on them in a child process.
 */
#include "VCppMemMgr.h"

#include "ChildTests.h"
#include "StEnv.h"
#include "VMemStats.h"
#include "VMemoryHog.h"
#include "VProcess.h"
#include "VString.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <limits>
#include <malloc.h>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

using namespace qurn;

namespace {

// A back end over malloc that records the tags it is asked for and can be
// told to refuse requests.
class RecordingBackEnd : public VMemCppImpl_stdlib {
public:
    void* Malloc(size_t size, uint8_t bigBlock, uint8_t flag, int32_t tag) override
    {
        // Recorded before the refusal check, so a refused request still shows up in the call count
        // and the tags.
        ++fMallocCalls;
        fTags.push_back(tag);
        if (fRefuse)
            return nullptr;
        return VMemCppImpl_stdlib::Malloc(size, bigBlock, flag, tag);
    }
    void Free(void* block) override
    {
        ++fFreeCalls;
        VMemCppImpl_stdlib::Free(block);
    }

    std::vector<int32_t> fTags;
    int fMallocCalls = 0;
    int fFreeCalls = 0;
    // While set, Malloc answers null; Free goes on working.
    bool fRefuse = false;
};

using qurn_test::StEnv;

bool IsAligned16(const void* p)
{
    return reinterpret_cast<uintptr_t>(p) % 16 == 0;
}

} // namespace

TEST(VCppMemMgr, BlocksAreAlignedAndHoldTheirSize)
{
    VCppMemMgr* mgr = new VCppMemMgr(VCppMemMgr::eAllocator_System);
    ASSERT_NE(mgr, nullptr);
    EXPECT_TRUE(mgr->IsSystemAllocator());
    // The sizes lie on and around the 16-byte step, then reach up to 1 MB.
    for (size_t size : {size_t(1), size_t(7), size_t(15), size_t(16), size_t(17), size_t(100),
                        size_t(4096), size_t(1) << 20}) {
        SCOPED_TRACE(size);
        char* block = static_cast<char*>(mgr->Malloc(size, false, 'test'));
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(IsAligned16(block));
        EXPECT_GE(mgr->GetPtrSize(block), size);
        // Writes each requested byte, so that AddressSanitizer can catch a block that is shorter
        // than asked for.
        std::memset(block, 0xA5, size);
        mgr->Free(block);
    }
    // Null is accepted by both calls: its size is 0 and freeing it does nothing.
    EXPECT_EQ(mgr->GetPtrSize(nullptr), 0u);
    mgr->Free(nullptr);
    delete mgr;
}

TEST(VCppMemMgr, ManagerItselfIsAlignedLikeAMallocBlock)
{
    // The manager's own pages carry a size header in front of it; the object
    // must still be 16-byte aligned.
    std::vector<VCppMemMgr*> managers;
    // Several managers are alive at once, so that one luckily placed address cannot pass the test.
    for (int i = 0; i < 4; ++i) {
        VCppMemMgr* mgr = new VCppMemMgr(VCppMemMgr::eAllocator_System);
        ASSERT_NE(mgr, nullptr);
        EXPECT_TRUE(IsAligned16(mgr));
        managers.push_back(mgr);
    }
    for (VCppMemMgr* mgr : managers)
        delete mgr;
}

TEST(VCppMemMgr, CallocZeroFillsAndRefusesOverflow)
{
    VCppMemMgr* mgr = new VCppMemMgr(VCppMemMgr::eAllocator_System);
    ASSERT_NE(mgr, nullptr);

    // Reuse a dirtied block size so that a missing clear would show.
    void* dirty = mgr->Malloc(64 * 8, false, 'test');
    ASSERT_NE(dirty, nullptr);
    std::memset(dirty, 0xFF, 64 * 8);
    mgr->Free(dirty);
    auto* zeros = static_cast<unsigned char*>(mgr->Calloc(64, 8, 'test'));
    ASSERT_NE(zeros, nullptr);
    for (size_t i = 0; i < 64 * 8; ++i)
        ASSERT_EQ(zeros[i], 0) << i;
    mgr->Free(zeros);

    struct Case {
        int32_t count;
        size_t size;
    };
    const size_t kMax = std::numeric_limits<size_t>::max();
    // Two negative counts, then products too large for size_t. With 64 bits, 2 x (kMax / 2 + 1) is
    // 2^64 and would wrap to 0, and 16 x (kMax / 8) would wrap to 2^64 - 16. A wrapped product can
    // look like a small request and yield a block far shorter than the caller believes.
    const Case refused[] = {
        {-1, 8},
        {std::numeric_limits<int32_t>::min(), 1},
        {2, kMax / 2 + 1},
        {std::numeric_limits<int32_t>::max(), kMax / 1000},
        {16, kMax / 8},
    };
    RecordingBackEnd backEnd;
    // The back end stays the test's own: it lives on the stack and must outlast the manager, which
    // is deleted by hand below.
    VCppMemMgr* recorded = new VCppMemMgr(&backEnd);
    ASSERT_NE(recorded, nullptr);
    for (const Case& c : refused) {
        SCOPED_TRACE(testing::Message() << c.count << " x " << c.size);
        EXPECT_EQ(recorded->Calloc(c.count, c.size, 'test'), nullptr);
    }
    // None of the refused products reached the back end as a wrapped size.
    EXPECT_EQ(backEnd.fMallocCalls, 0);
    delete recorded;
    delete mgr;
}

TEST(VCppMemMgr, OversizedRequestsFailWithoutReachingTheBackEnd)
{
    RecordingBackEnd backEnd;
    VCppMemMgr* mgr = new VCppMemMgr(&backEnd);
    ASSERT_NE(mgr, nullptr);
    EXPECT_EQ(mgr->Malloc(std::numeric_limits<size_t>::max(), false, 'test'), nullptr);
    void* block = mgr->Malloc(8, false, 'test');
    ASSERT_NE(block, nullptr);
    // Adding more than 4 bytes for a header or for rounding would wrap this size to a tiny one, so
    // the limit has to be checked before the sum.
    EXPECT_EQ(mgr->Realloc(block, std::numeric_limits<size_t>::max() - 4), nullptr);
    // The one call is the 8-byte block; both huge requests were refused before the back end was
    // asked.
    EXPECT_EQ(backEnd.fMallocCalls, 1);
    mgr->Free(block);
    delete mgr;
}

TEST(VCppMemMgr, ReallocMovesContentAndHandlesNullAndZero)
{
    VCppMemMgr* mgr = new VCppMemMgr(VCppMemMgr::eAllocator_System);
    ASSERT_NE(mgr, nullptr);

    // A null block allocates.
    auto* block = static_cast<unsigned char*>(mgr->Realloc(nullptr, 10));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 10; ++i)
        block[i] = static_cast<unsigned char>(i + 1);

    // Growing keeps every byte.
    block = static_cast<unsigned char*>(mgr->Realloc(block, 1000));
    ASSERT_NE(block, nullptr);
    EXPECT_GE(mgr->GetPtrSize(block), 1000u);
    // Only the first 10 bytes were ever written, so the rest of the grown block has no defined
    // content to check.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(block[i], i + 1);

    // Shrinking keeps the prefix.
    block = static_cast<unsigned char*>(mgr->Realloc(block, 4));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(block[i], i + 1);

    // Size 0 frees (ASan reports a leak otherwise) and answers null.
    EXPECT_EQ(mgr->Realloc(block, 0), nullptr);
    delete mgr;
}

TEST(VCppMemMgr, TagsReachTheBackEnd)
{
    RecordingBackEnd backEnd;
    VCppMemMgr* mgr = new VCppMemMgr(&backEnd);
    ASSERT_NE(mgr, nullptr);

    void* a = mgr->Malloc(16, false, 'str ');
    void* b = mgr->Calloc(4, 4, 'sort');
    void* c = mgr->Realloc(nullptr, 8);
    // A successful resize uses up the old block: a must not be freed afterwards, only d.
    void* d = mgr->Realloc(a, 64);
    ASSERT_TRUE(a && b && c && d);
    // Realloc takes no tag from its caller. A null block is requested with tag 0 and a growing one
    // with 'grow', which gives four requests in call order.
    EXPECT_EQ(backEnd.fTags, (std::vector<int32_t>{'str ', 'sort', 0, 'grow'}));
    mgr->Free(b);
    mgr->Free(c);
    mgr->Free(d);
    EXPECT_EQ(backEnd.fFreeCalls, 4); // the old block of the resize, then three
    delete mgr;
}

TEST(VCppMemMgr, FailedReallocKeepsTheOldBlock)
{
    RecordingBackEnd backEnd;
    VCppMemMgr* mgr = new VCppMemMgr(&backEnd);
    ASSERT_NE(mgr, nullptr);
    auto* block = static_cast<char*>(mgr->Malloc(6, false, 'test'));
    ASSERT_NE(block, nullptr);
    std::memcpy(block, "hello", 6);

    backEnd.fRefuse = true;
    EXPECT_EQ(mgr->Realloc(block, 4096), nullptr);
    // The new block is asked for before the old one is given up. With the order reversed, a
    // refusal would lose the caller's data.
    EXPECT_EQ(backEnd.fFreeCalls, 0);
    EXPECT_STREQ(block, "hello");
    // Calloc has to notice the refusal before it clears the block, or it would write through null.
    EXPECT_EQ(mgr->Calloc(2, 2, 'test'), nullptr);
    backEnd.fRefuse = false;

    mgr->Free(block);
    delete mgr;
}

TEST(VCppMemMgr, AllocatorSettingIsRecognisedInAnyCase)
{
    struct Case {
        const char* value;
        VCppMemMgr::EAllocatorKind kind;
    };
    // Case is ignored but the rest must match exactly: a trailing space, an empty value, an
    // unknown name and an absent setting all choose the system allocator.
    const Case cases[] = {
        {nullptr, VCppMemMgr::eAllocator_System}, {"stdlib", VCppMemMgr::eAllocator_System},
        {"STDlib", VCppMemMgr::eAllocator_System}, {"qurn", VCppMemMgr::eAllocator_Heaps},
        {"QuRN", VCppMemMgr::eAllocator_Heaps},    {"qurn ", VCppMemMgr::eAllocator_System},
        {"", VCppMemMgr::eAllocator_System},       {"jemalloc", VCppMemMgr::eAllocator_System},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value == nullptr ? "(absent)" : c.value);
        EXPECT_EQ(VCppMemMgr::KindFromSetting(c.value), c.kind);
    }
}

TEST(VCppMemMgr, DebugSwitchesOverrideTheConstructor)
{
    {
        VCppMemMgr* mgr = new VCppMemMgr(VCppMemMgr::eAllocator_System, true, true);
        EXPECT_TRUE(mgr->GetDebugInfo());
        EXPECT_TRUE(mgr->GetDebugFill());
        delete mgr;
    }
    {
        StEnv info("-memDebugInfo", "0");
        // The switches are found with a leading dash and without one. The value 0 turns the info
        // off although the constructor asked for it, and 3, like other non-zero numbers, turns the
        // fill on although it did not.
        StEnv fill("memDebugFill", "3");
        VCppMemMgr* mgr = new VCppMemMgr(VCppMemMgr::eAllocator_System, true, false);
        EXPECT_FALSE(mgr->GetDebugInfo());
        EXPECT_TRUE(mgr->GetDebugFill());
        delete mgr;
    }
    {
        // A value that is not a number leaves the constructor's choice.
        StEnv info("-memDebugInfo", "yes");
        VCppMemMgr* mgr = new VCppMemMgr(VCppMemMgr::eAllocator_System, true, false);
        EXPECT_TRUE(mgr->GetDebugInfo());
        delete mgr;
    }
}

TEST(VCppMemMgr, MemoryHogsRegisterAndUnregister)
{
    VCppMemMgr* mgr = new VCppMemMgr(VCppMemMgr::eAllocator_System);
    VCppMemMgr* other = new VCppMemMgr(VCppMemMgr::eAllocator_System);
    VMemoryHog* first = mgr->RegisterMemHog();
    VMemoryHog* second = mgr->RegisterMemHog();
    VMemoryHog* foreign = other->RegisterMemHog();
    ASSERT_TRUE(first && second && foreign);
    EXPECT_NE(first, second);
    // A hog of another manager is left alone (and stays valid).
    mgr->UnRegisterMemHog(foreign);
    // Reading the foreign hog shows that it was not freed by the wrong manager. The IDs agree
    // because both were registered from this thread.
    EXPECT_EQ(foreign->GetTaskID(), first->GetTaskID());
    EXPECT_NE(first->GetTaskID(), 0);
    mgr->UnRegisterMemHog(second);
    mgr->UnRegisterMemHog(first);
    mgr->UnRegisterMemHog(nullptr);
    // The hog goes back to the manager that made it, while that manager still exists.
    other->UnRegisterMemHog(foreign);
    delete other;
    delete mgr;
}

TEST(VCppMemMgr, StatisticsOfTheSystemAllocator)
{
    VCppMemMgr* mgr = new VCppMemMgr(VCppMemMgr::eAllocator_System);
    // The outputs start at 9, so one that the call fails to write stands out from the expected
    // zeros.
    size_t o[9] = {9, 9, 9, 9, 9, 9, 9, 9, 9};
    mgr->GetMemStatistics(o[0], o[1], o[2], o[3], o[4], o[5], o[6], o[7], o[8]);
    EXPECT_EQ(o[2], 1048576u);
    for (int i : {0, 1, 3, 4, 5, 6, 7, 8})
        EXPECT_EQ(o[i], 0u) << i;
    // There are no heaps to give a region to in this mode, so the answer is false.
    EXPECT_FALSE(mgr->AddVirtualAllocation(100u << 20, nullptr, false));
    size_t total = 0;
    size_t used = 7;
    mgr->GetMemUsageInfo(total, used);
    EXPECT_EQ(total, 1048576u);
    EXPECT_EQ(used, 0u);
    EXPECT_EQ(mgr->CountVirtualAllocations(), 1);

    VMemStats stats;
    // Values left over from earlier use must be cleared, not added to.
    stats.fUsedMem = 5;
    stats.fBiggestFreeBlock = 5;
    mgr->GetStatistics(stats, -1);
    EXPECT_EQ(stats.fUsedMem, 0u);
    EXPECT_EQ(stats.fBiggestFreeBlock, 0u);
    delete mgr;
}

TEST(VCppMemMgr, ProcessAllocatorIsMadeOnceOnFirstUse)
{
    // Empties the slot, so that the threads below really race for the first use. The installed
    // manager is put back at the end.
    VCppMemMgr* installed = VCppMemMgr::ExchangeProcessMemMgr(nullptr);

    std::vector<VCppMemMgr*> seen(8, nullptr);
    std::vector<std::thread> threads;
    // The vector has its full size already and each thread writes its own element, so no lock is
    // needed.
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = VCppMemMgr::GetProcessMemMgr(); });
    for (std::thread& t : threads)
        t.join();
    ASSERT_NE(seen[0], nullptr);
    EXPECT_EQ(std::set<VCppMemMgr*>(seen.begin(), seen.end()).size(), 1u);
    EXPECT_EQ(VCppMemMgr::GetProcessMemMgr(), seen[0]);

    // The old manager goes back before the new one is deleted, so the slot does not point at a
    // deleted manager.
    VCppMemMgr* made = VCppMemMgr::ExchangeProcessMemMgr(installed);
    EXPECT_EQ(made, seen[0]);
    delete made;
}

// --- Heap mode. Each test makes its own allocator; the address sanitizer
// cannot see inside the heaps' regions.

namespace {

constexpr size_t MB = 1024 * 1024;

size_t UsedOf(VCppMemMgr* mgr)
{
    size_t total = 0;
    size_t used = 0;
    mgr->GetMemUsageInfo(total, used);
    return used;
}

// A heap-mode allocator without automatic allocation, handed 50 MB (a
// 12.5 MB region a heap) and filled with 4 MB blocks.
struct FullHeaps {
    FullHeaps()
    {
        fManager = new VCppMemMgr(VCppMemMgr::eAllocator_Heaps);
        // Otherwise the heaps would reserve further regions on demand, and the filling loop would
        // not stop at the regions handed over.
        fManager->SetAutoAllocationState(false);
        EXPECT_TRUE(fManager->AddVirtualAllocation(50 * MB, nullptr, false));
        // Three blocks of 4 MB take 12 MB of a 12.5 MB region and a fourth does not fit, so four
        // heaps give 12 blocks before the null that ends the loop.
        while (void* block = fManager->TryToMalloc(4 * MB, false, 'test', -1))
            fBlocks.push_back(block);
        EXPECT_EQ(fBlocks.size(), 12u);
    }
    ~FullHeaps()
    {
        // The handler goes first, because a purge action may refer to this object or to locals of
        // the test. The manager is then deleted with the remaining blocks still in use.
        fManager->SetPurgeHandlerProc(nullptr);
        delete fManager;
    }
    // Makes room for one more 4 MB block. The list must not be empty, and it has no lock, so two
    // threads must not call this at once.
    void FreeOne()
    {
        fManager->Free(fBlocks.back());
        fBlocks.pop_back();
    }

    VCppMemMgr* fManager;
    std::vector<void*> fBlocks;
};

// The purge handler of the tests: records its calls and runs sPurgeAction.
struct PurgeCall {
    int32_t heap;
    size_t size;
    bool first;
};
// Guards the record, since the handler runs on whichever thread made the failing request.
std::mutex sPurgeLock;
std::vector<PurgeCall> sPurgeCalls;
std::function<void()> sPurgeAction;

size_t RecordingPurgeHandler(int32_t heap, size_t size, bool first)
{
    {
        // The lock is released before the action runs. An action may allocate or purge, and if
        // that led back into the handler, the thread would lock a mutex it already holds.
        std::lock_guard<std::mutex> lock(sPurgeLock);
        sPurgeCalls.push_back({heap, size, first});
    }
    if (sPurgeAction)
        sPurgeAction();
    // The answer is 0 even when the action has freed blocks. Requests still succeed in those
    // tests, so the manager's new attempt does not hinge on this value.
    return 0;
}

// A null action becomes an empty function, which the handler skips. Call this while no request is
// running, because the handler reads the action without the lock.
void ResetPurgeRecord(std::function<void()> action)
{
    std::lock_guard<std::mutex> lock(sPurgeLock);
    sPurgeCalls.clear();
    sPurgeAction = std::move(action);
}

// Answers a copy, so the caller can go through it without holding the lock.
std::vector<PurgeCall> PurgeRecord()
{
    std::lock_guard<std::mutex> lock(sPurgeLock);
    return sPurgeCalls;
}

// Runs a call on a thread of its own; a call that has not returned after 30
// seconds hangs, and the test program stops rather than wait forever.
template <class F>
auto WithinTimeLimit(F call)
{
    // The launch policy forces a separate thread. A deferred call would not start until get, and
    // the wait below would never report it ready.
    auto result = std::async(std::launch::async, call);
    if (result.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        std::fprintf(stderr, "a heap request hangs\n");
        // Returning or throwing would not help here: the future of std::async waits for its thread
        // when it is destroyed, so the program would hang after all.
        std::_Exit(3);
    }
    return result.get();
}

} // namespace

TEST(VCppMemMgrHeaps, ServeFromTheStartWithoutHandedOverRegions)
{
    StEnv env("MemoryAllocator", "qurn");
    // The first kind takes its choice from the MemoryAllocator variable set above and the second
    // names the heaps directly; both must behave alike.
    for (auto kind : {VCppMemMgr::eAllocator_FromHost, VCppMemMgr::eAllocator_Heaps}) {
        VCppMemMgr* mgr = new VCppMemMgr(kind);
        ASSERT_NE(mgr, nullptr);
        EXPECT_FALSE(mgr->IsSystemAllocator());
        EXPECT_EQ(mgr->GetHeapCount(), 4);
        void* blocks[] = {mgr->Malloc(32, false, 'test'), mgr->Malloc(9000, false, 'test'),
                          mgr->Malloc(30 * MB, false, 'test')};
        for (void* block : blocks) {
            ASSERT_NE(block, nullptr);
            EXPECT_TRUE(IsAligned16(block));
        }
        EXPECT_GE(mgr->GetAllocatedMem(), 50 * MB);
        // Counted while the 30 MB block is alive, so that freeing it must bring the number down by
        // exactly one.
        const int32_t regions = mgr->CountVirtualAllocations();
        mgr->Free(blocks[2]); // its region empties and goes back
        EXPECT_EQ(mgr->CountVirtualAllocations(), regions - 1);
        // Below 50 MB nothing is reserved, and the answer is true.
        EXPECT_TRUE(mgr->AddVirtualAllocation(10 * MB, nullptr, false));
        EXPECT_EQ(mgr->CountVirtualAllocations(), regions - 1);
        mgr->Free(blocks[0]);
        mgr->Free(blocks[1]);
        EXPECT_EQ(UsedOf(mgr), 0u);
        delete mgr;
    }
}

TEST(VCppMemMgrHeaps, SizesBeyond32BitWordsFailBeforeAnyArithmetic)
{
    VCppMemMgr* mgr = new VCppMemMgr(VCppMemMgr::eAllocator_Heaps);
    auto* block = static_cast<char*>(mgr->Malloc(100, false, 'test'));
    ASSERT_NE(block, nullptr);
    std::memset(block, 'k', 100);
    size_t total = 0;
    size_t used = 0;
    mgr->GetMemUsageInfo(total, used);
    const uint64_t k4G = uint64_t{1} << 32;
    // Several of these turn harmless when cut to 32 bits: 2^32 becomes 0 and 2^32 + 16 becomes 16.
    // A heap that narrowed the size before checking it would hand out a tiny block for a huge
    // request.
    const uint64_t sizes[] = {0x7ffff7ff, 0x80000000, 0xffffffff, k4G, k4G + 16, k4G + 0x7ffff000,
                              std::numeric_limits<size_t>::max() - 8, std::numeric_limits<size_t>::max()};
    for (uint64_t size : sizes) {
        SCOPED_TRACE(size);
        EXPECT_EQ(mgr->Malloc(size, false, 'test'), nullptr);
        EXPECT_EQ(mgr->TryToMalloc(size, false, 'test', 1), nullptr);
        EXPECT_EQ(mgr->Calloc(1, size, 'test'), nullptr);
        EXPECT_EQ(mgr->Realloc(block, size), nullptr);
        // Asks a heap directly as well, so its own check is tested and not only the manager's,
        // once with the big-block argument set and once without.
        EXPECT_EQ(mgr->GetHeap(0)->Malloc(size, 1, 0, 'test'), nullptr);
        EXPECT_EQ(mgr->GetHeap(0)->Malloc(size, 0, 0, 'test'), nullptr);
    }
    // The refused resizes must have left the old block and its content alone.
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(block[i], 'k');
    size_t totalAfter = 0;
    size_t usedAfter = 0;
    mgr->GetMemUsageInfo(totalAfter, usedAfter);
    EXPECT_EQ(totalAfter, total);
    EXPECT_EQ(usedAfter, used);
    mgr->Free(block);
    delete mgr;
}

TEST(VCppMemMgrHeaps, AddVirtualAllocationGivesEachHeapAShare)
{
    VCppMemMgr* mgr = new VCppMemMgr(VCppMemMgr::eAllocator_Heaps);
    mgr->SetAutoAllocationState(false);
    // Nothing is served before regions are handed over.
    for (size_t size : {size_t(1), size_t(10000), size_t(2 * MB)})
        EXPECT_EQ(mgr->Malloc(size, false, 'test'), nullptr);
    ASSERT_TRUE(mgr->AddVirtualAllocation(64 * MB, nullptr, false));
    EXPECT_EQ(mgr->CountVirtualAllocations(), 4);
    EXPECT_EQ(mgr->GetAllocatedMem(), 64 * MB);
    // 64 MB over four heaps is 16 MB each. A block has to fit into one region, so 15 MB is served
    // below while 17 MB is not, whatever the heaps have free together.
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(mgr->GetHeap(i)->GetTotalAllocation(), 16 * MB);
    void* block = mgr->Malloc(15 * MB, false, 'test');
    EXPECT_NE(block, nullptr);
    EXPECT_EQ(mgr->Malloc(17 * MB, false, 'test'), nullptr); // above the largest region
    mgr->Free(block);
    EXPECT_EQ(UsedOf(mgr), 0u);
    delete mgr;
}

TEST(VCppMemMgrHeaps, PurgeHandlerRunsOnceAHeapForOneRequest)
{
    FullHeaps full;
    VCppMemMgr* mgr = full.fManager;
    ResetPurgeRecord(nullptr);
    // The call answers the handler that was set before, and here there was none.
    EXPECT_EQ(mgr->SetPurgeHandlerProc(RecordingPurgeHandler), nullptr);
    EXPECT_EQ(mgr->Malloc(4 * MB, false, 'test'), nullptr);
    std::vector<PurgeCall> calls = PurgeRecord();
    ASSERT_EQ(calls.size(), 4u);
    std::set<int32_t> heaps;
    // The heaps are tried in a ring from wherever the request begins: starting at heap 2, the
    // order is 2, 3, 0, 1. Only the first call of the request carries the first flag, and the
    // start heap itself is not fixed.
    for (size_t i = 0; i < calls.size(); ++i) {
        heaps.insert(calls[i].heap);
        EXPECT_EQ(calls[i].size, 4 * MB);
        EXPECT_EQ(calls[i].first, i == 0);
        if (i > 0) {
            EXPECT_EQ(calls[i].heap, (calls[i - 1].heap + 1) % 4);
        }
    }
    EXPECT_EQ(heaps.size(), 4u);

    // Above the largest region: no purge.
    ResetPurgeRecord(nullptr);
    // A region is 12.5 MB, so even an empty heap could not hold 13 MB and a purge would be wasted
    // work.
    EXPECT_EQ(mgr->Malloc(13 * MB, false, 'test'), nullptr);
    EXPECT_TRUE(PurgeRecord().empty());

    // A purge asked for by hand.
    mgr->PurgeMem(-1);
    calls = PurgeRecord();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].heap, -1);
    EXPECT_EQ(calls[0].size, 0u);
    EXPECT_TRUE(calls[0].first);

    // A purge that frees memory lets the request through.
    ResetPurgeRecord([&full] { full.FreeOne(); });
    void* block = mgr->Malloc(4 * MB, false, 'test');
    EXPECT_NE(block, nullptr);
    // The first purge freed a 4 MB block and the new attempt succeeded, so the other three heaps
    // were not purged.
    EXPECT_EQ(PurgeRecord().size(), 1u);
    // This block was not added to the list in full, so it is freed here by hand.
    mgr->Free(block);
}

TEST(VCppMemMgrHeaps, TwoThreadsFailingAtOnceCallThePurgeHandlerOnce)
{
    FullHeaps full;
    VCppMemMgr* mgr = full.fManager;
    std::atomic<bool> inHandler{false};
    // The handler frees room for both requests once the second thread waits.
    ResetPurgeRecord([&] {
        // Lets the test start the second thread only now, when the first is known to be inside the
        // handler.
        inHandler = true;
        // Waits at most 3000 x 10 ms, or 30 seconds, so a second thread that does not queue up
        // fails the check below instead of blocking the test.
        for (int i = 0; i < 3000 && mgr->CountPurgeWaiters() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(mgr->CountPurgeWaiters(), 1);
        full.FreeOne();
        full.FreeOne();
    });
    mgr->SetPurgeHandlerProc(RecordingPurgeHandler);
    void* first = nullptr;
    void* second = nullptr;
    std::thread a([&] { first = mgr->Malloc(4 * MB, false, 'test'); });
    while (!inHandler)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::thread b([&] { second = mgr->Malloc(4 * MB, false, 'test'); });
    a.join();
    b.join();
    EXPECT_NE(first, nullptr);
    EXPECT_NE(second, nullptr);
    // The second request waited for the running purge and then found the room it had made, without
    // a purge of its own.
    EXPECT_EQ(PurgeRecord().size(), 1u);
    EXPECT_EQ(mgr->CountPurgeWaiters(), 0);
    mgr->Free(first);
    mgr->Free(second);
}

TEST(VCppMemMgrHeaps, PurgeHandlerThatAllocatesGetsNullInsteadOfWaitingForItself)
{
    FullHeaps full;
    VCppMemMgr* mgr = full.fManager;
    std::vector<void*> inner;
    ResetPurgeRecord([&] {
        // This runs on the thread that is already purging. If it waited for the purge to end, it
        // would wait for itself, so the request has to fail at once.
        inner.push_back(mgr->Malloc(4 * MB, false, 'test'));
        mgr->PurgeMem(2); // a purge inside the purge does nothing
    });
    mgr->SetPurgeHandlerProc(RecordingPurgeHandler);
    void* outer = WithinTimeLimit([mgr] { return mgr->Malloc(4 * MB, false, 'test'); });
    EXPECT_EQ(outer, nullptr);
    // One call for each heap and none added by the requests or the purge made inside the handler.
    EXPECT_EQ(PurgeRecord().size(), 4u);
    EXPECT_EQ(inner, std::vector<void*>(4, nullptr));
}

TEST(VCppMemMgrHeaps, ReallocAndCallocKeepTheirPromises)
{
    VCppMemMgr* mgr = new VCppMemMgr(VCppMemMgr::eAllocator_Heaps);
    auto* block = static_cast<unsigned char*>(mgr->Realloc(nullptr, 10));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 10; ++i)
        block[i] = static_cast<unsigned char>(i + 1);
    // The block grows in steps from 10 bytes to 3 MB and then shrinks to 4. The bytes are written
    // only once, before the loop, so each step must carry them along; after the last step only 4
    // of them are left to compare.
    for (size_t size : {size_t(5000), size_t(100000), size_t(3 * MB), size_t(4)}) {
        SCOPED_TRACE(size);
        block = static_cast<unsigned char*>(mgr->Realloc(block, size));
        ASSERT_NE(block, nullptr);
        EXPECT_GE(mgr->GetPtrSize(block), size);
        for (size_t i = 0; i < std::min<size_t>(size, 10); ++i)
            ASSERT_EQ(block[i], i + 1);
    }
    EXPECT_EQ(mgr->Realloc(block, 0), nullptr);
    EXPECT_EQ(UsedOf(mgr), 0u);

    // A dirtied block comes back zeroed through Calloc.
    void* dirty = mgr->Malloc(64 * 8, false, 'test');
    std::memset(dirty, 0xFF, 64 * 8);
    mgr->Free(dirty);
    auto* zeros = static_cast<unsigned char*>(mgr->Calloc(64, 8, 'test'));
    // The same address shows that the dirtied memory really was reused. Fresh memory could be zero
    // without any clearing.
    ASSERT_EQ(static_cast<void*>(zeros), dirty);
    for (size_t i = 0; i < 64 * 8; ++i)
        ASSERT_EQ(zeros[i], 0) << i;
    mgr->Free(zeros);
    delete mgr;

    // A failed resize keeps the old block.
    FullHeaps full;
    // The heap with the gap now has 4.5 MB outside its two other blocks: plenty for 6 bytes, too
    // little for the 8 MB resize.
    full.FreeOne();
    auto* kept = static_cast<char*>(full.fManager->Malloc(6, false, 'test'));
    ASSERT_NE(kept, nullptr);
    std::memcpy(kept, "hello", 6);
    EXPECT_EQ(full.fManager->Realloc(kept, 8 * MB), nullptr);
    EXPECT_STREQ(kept, "hello");
    full.fManager->Free(kept);
}

TEST(VCppMemMgrHeaps, StatisticsCountBlocksByTagAndHeap)
{
    VCppMemMgr* mgr = new VCppMemMgr(VCppMemMgr::eAllocator_Heaps);
    void* strings[] = {mgr->Malloc(20, false, 'str '), mgr->Malloc(20, false, 'str '),
                       mgr->Malloc(20, false, 'str ')};
    void* buffer = mgr->Malloc(50000, false, 'memb');
    const int32_t heap = mgr->GetAllocationBlockNumber(buffer);
    // The blocks come from one heap, which is why the statistics of a neighbouring heap must be
    // empty further down.
    EXPECT_EQ(mgr->GetAllocationBlockNumber(strings[0]), heap);

    VMemStats stats;
    mgr->GetStatistics(stats, -1);
    EXPECT_EQ(stats.fBlocksByTag['str '].fCount, 3u);
    // A block counts with the size it occupies, not the size asked for: 20 bytes take a 32-byte
    // slot.
    EXPECT_EQ(stats.fBlocksByTag['str '].fSize, 3u * 32);
    EXPECT_EQ(stats.fBlocksByTag['memb'].fCount, 1u);
    // Big blocks are counted in whole kilobytes: 50000 bytes are a little under 49 x 1024 = 50176,
    // the figure the dump text shows too.
    EXPECT_EQ(stats.fBlocksByTag['memb'].fSize, 49u * 1024);
    EXPECT_EQ(stats.fNbPagesSmallBlocks, 1u);
    EXPECT_EQ(stats.fNbUsedSmallBlocks, 3u);
    EXPECT_EQ(stats.fNbUsedBigBlocks, 2u); // the page and the buffer
    EXPECT_EQ(stats.fSmallBlocksBySize[32].fUsed, 3u);
    EXPECT_NE(stats.GetDumpText().find("memb : 1   ,  mem = 50176\n"), std::string::npos);

    // The same object is filled again, so the figures of the first call must be gone.
    mgr->GetStatistics(stats, (heap + 1) % 4);
    EXPECT_EQ(stats.fUsedMem, 0u);
    EXPECT_EQ(stats.fNbBigBlocks, 0u);
    for (void* block : strings)
        mgr->Free(block);
    mgr->Free(buffer);
    delete mgr;
}

TEST(VCppMemMgrHeaps, SeededRandomMixOnFourThreads)
{
    VCppMemMgr* mgr = new VCppMemMgr(VCppMemMgr::eAllocator_Heaps);
    ASSERT_NE(mgr, nullptr);
    // Each block starts with its size and a seed; its other 8-byte words
    // follow from the seed (a last partial word is left alone), so any thread
    // can check it.
    auto fill = [](void* block, size_t size, uint64_t seed) {
        auto* words = static_cast<uint64_t*>(block);
        // Needs at least 16 bytes for these two words, which is the smallest size pickSize
        // answers.
        words[0] = size;
        words[1] = seed;
        for (size_t i = 2; i < size / 8; ++i)
            words[i] = seed * (i + 1);
    };
    // After a shrinking resize the first word still names the old size, so upTo limits the check
    // to what the block now holds. A block of unchanged size passes SIZE_MAX and is checked to its
    // end.
    auto check = [](const void* block, size_t upTo) {
        auto* words = static_cast<const uint64_t*>(block);
        const size_t end = std::min<size_t>(words[0], upTo) / 8;
        for (size_t i = 2; i < end; ++i) {
            if (words[i] != words[1] * (i + 1))
                return false;
        }
        return true;
    };
    // Each entry owns its block. The atomic exchange swaps an entry with a thread's slot in one
    // step, so a block has one owner at a time and is not freed twice.
    std::atomic<void*> shared[64] = {};
    std::atomic<int> damaged{0};
    std::atomic<int> failedChecks{0};
    auto work = [&](uint32_t seed) {
        std::mt19937_64 random(seed);
        auto pickSize = [&random]() -> size_t {
            // Of 100 draws about 70 are near 1 KB or less, 20 reach to about 65 KB, 9 stay below 1
            // MB and 1 lies between 1 and 3 MB, so the different block sizes live side by side.
            const uint64_t r = random() % 100;
            if (r < 70)
                return 16 + random() % 1024;
            if (r < 90)
                return 1024 + random() % (64 * 1024);
            if (r < 99)
                return 64 * 1024 + random() % (MB - 64 * 1024);
            return MB + random() % (2 * MB);
        };
        void* slots[256] = {};
        for (int op = 0; op < 6000; ++op) {
            void*& slot = slots[random() % 256];
            // Of ten draws, 0 to 4 allocate into an empty slot or check and free a full one, 5 to
            // 7 resize, and 8 and 9 trade a block with the shared table.
            const uint64_t kind = random() % 10;
            if (kind < 5) {
                if (slot == nullptr) {
                    const size_t size = pickSize();
                    slot = mgr->Malloc(size, false, 'mix ');
                    if (slot != nullptr)
                        fill(slot, size, random());
                } else {
                    if (!check(slot, SIZE_MAX))
                        ++damaged;
                    mgr->Free(slot);
                    slot = nullptr;
                }
            } else if (kind < 8) {
                if (slot != nullptr) {
                    const size_t size = pickSize();
                    void* moved = mgr->Realloc(slot, size);
                    // On null the old block is still valid and stays in the slot with its old
                    // content.
                    if (moved != nullptr) {
                        if (!check(moved, size))
                            ++damaged;
                        slot = moved;
                        // Filled again because the words must match the new size; after growth the
                        // added part has no pattern yet.
                        fill(slot, size, random());
                    }
                }
            } else {
                // Blocks change threads: freed by another thread than their maker.
                slot = shared[random() % 64].exchange(slot);
            }
            // Checks a random heap's structure every 1000 steps, while the other threads go on
            // using it.
            if (op % 1000 == 999 && !mgr->GetHeap(static_cast<int32_t>(random() % 4))->Check(nullptr))
                ++failedChecks;
        }
        for (void* block : slots) {
            if (block != nullptr && !check(block, SIZE_MAX))
                ++damaged;
            // Empty slots are passed on as null, which Free accepts.
            mgr->Free(block);
        }
    };
    std::vector<std::thread> threads;
    // Fixed seeds give each thread the same sequence of draws in every run; how the threads
    // interleave still varies.
    for (uint32_t t = 0; t < 4; ++t)
        threads.emplace_back(work, 20240 + t);
    for (std::thread& t : threads)
        t.join();
    // The threads are joined, so the blocks left in the table belong to this thread alone and
    // would otherwise count as used below.
    for (std::atomic<void*>& slot : shared) {
        if (void* block = slot.load()) {
            EXPECT_TRUE(check(block, SIZE_MAX));
            mgr->Free(block);
        }
    }
    EXPECT_EQ(damaged.load(), 0);
    EXPECT_EQ(failedChecks.load(), 0);
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(mgr->GetHeap(i)->Check(nullptr)) << i;
        // Nothing in use: each heap keeps at most its spare region.
        EXPECT_LE(mgr->GetHeap(i)->CountAllocations(), 1) << i;
        EXPECT_LE(mgr->GetHeap(i)->GetTotalAllocation(), VMemCppImpl::kMaxSpareRegion) << i;
    }
    EXPECT_EQ(UsedOf(mgr), 0u);
    delete mgr;
}

// The toolbox start and strings on the heaps, in a process whose host asks
// for them: a child process runs the test below with "MemoryAllocator" set.
TEST(VCppMemMgrHeaps, ProcessThatAsksForTheHeapsStartsAndMakesStrings)
{
    // The second variable unlocks the child test, which skips itself in an ordinary run, where the
    // process may be using another allocator.
    ExpectChildTestPasses("MemoryAllocator=qurn QURN_HEAPS_CHILD=1", "VCppMemMgrHeapsChild.*");
}

TEST(VCppMemMgrHeapsChild, StartAndStrings)
{
    if (std::getenv("QURN_HEAPS_CHILD") == nullptr)
        GTEST_SKIP() << "run in a child process by ProcessThatAsksForTheHeapsStartsAndMakesStrings";
    VCppMemMgr* mgr = VCppMemMgr::GetProcessMemMgr();
    ASSERT_NE(mgr, nullptr);
    ASSERT_FALSE(mgr->IsSystemAllocator());
    // The manager was already made by the call above, so entering the library must find it and not
    // install another.
    _EnterLibrary();
    EXPECT_EQ(VCppMemMgr::GetProcessMemMgr(), mgr); // the heaps' manager is kept
    VProcess* process = new VProcess;
    ASSERT_TRUE(process->Init(1));

    // Position i holds unit + i % 20, so the expected value at any index can be computed; 'a'
    // gives the letters a to t over and over.
    auto build = [](int32_t count, char unit) {
        VString text;
        for (int32_t i = 0; i < count; ++i)
            text.AppendUniChar(static_cast<uint16_t>(unit + i % 20));
        return text;
    };
    // Up to 1.2 MB of text: small blocks, big blocks and blocks above 1 MB.
    for (int32_t count : {10, 3000, 600000}) {
        VString text = build(count, 'a');
        ASSERT_EQ(text.GetLength(), count);
        VString copy = text;
        copy.AppendString(text);
        ASSERT_EQ(copy.GetLength(), 2 * count);
        // Samples every 997th position. The second half is a repeat of the text, so the pattern
        // starts over at count, hence i % count before % 20.
        for (int32_t i = 0; i < 2 * count; i += 997)
            ASSERT_EQ(copy.GetCPointer()[i], 'a' + (i % count) % 20);
    }
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                // The length runs from 1 to at most 5000 and is never 0, so the index of the last
                // unit is valid.
                VString text = build(1 + (i * 37 + t) % 5000, 'A');
                const int32_t last = text.GetLength() - 1;
                if (text.GetCPointer()[last] != 'A' + last % 20)
                    ++wrong;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(UsedOf(mgr), 0u);
    // Torn down in the reverse order of the start: the process object first, then the library.
    delete process;
    _LeaveLibrary();
    EXPECT_EQ(VCppMemMgr::GetInstalledProcessMemMgr(), mgr); // stays for the static strings
    // The heaps must still be consistent after the toolbox has shut down on them.
    for (int32_t i = 0; i < mgr->GetHeapCount(); ++i)
        EXPECT_TRUE(mgr->GetHeap(i)->Check(nullptr)) << i;
}
