#include "VCppMemMgr.h"

#include "VMemStats.h"
#include "VMemoryHog.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <malloc.h>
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
    bool fRefuse = false;
};

// Sets an environment variable for the life of the scope.
class StEnv {
public:
    StEnv(const char* name, const char* value) : fName(name)
    {
        const char* old = std::getenv(name);
        fHadOld = old != nullptr;
        if (fHadOld)
            fOld = old;
        ::setenv(name, value, 1);
    }
    ~StEnv()
    {
        if (fHadOld)
            ::setenv(fName, fOld.c_str(), 1);
        else
            ::unsetenv(fName);
    }

private:
    const char* fName;
    std::string fOld;
    bool fHadOld = false;
};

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
    for (size_t size : {size_t(1), size_t(7), size_t(15), size_t(16), size_t(17), size_t(100),
                        size_t(4096), size_t(1) << 20}) {
        SCOPED_TRACE(size);
        char* block = static_cast<char*>(mgr->Malloc(size, false, 'test'));
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(IsAligned16(block));
        EXPECT_GE(mgr->GetPtrSize(block), size);
        std::memset(block, 0xA5, size);
        mgr->Free(block);
    }
    EXPECT_EQ(mgr->GetPtrSize(nullptr), 0u);
    mgr->Free(nullptr);
    delete mgr;
}

TEST(VCppMemMgr, ManagerItselfIsAlignedLikeAMallocBlock)
{
    // The manager's own pages carry a size header in front of it; the object
    // must still be 16-byte aligned.
    std::vector<VCppMemMgr*> managers;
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
    const Case refused[] = {
        {-1, 8},
        {std::numeric_limits<int32_t>::min(), 1},
        {2, kMax / 2 + 1},
        {std::numeric_limits<int32_t>::max(), kMax / 1000},
        {16, kMax / 8},
    };
    RecordingBackEnd backEnd;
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
    EXPECT_EQ(mgr->Realloc(block, std::numeric_limits<size_t>::max() - 4), nullptr);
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
    void* d = mgr->Realloc(a, 64);
    ASSERT_TRUE(a && b && c && d);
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
    EXPECT_EQ(backEnd.fFreeCalls, 0);
    EXPECT_STREQ(block, "hello");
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

TEST(VCppMemMgr, HeapRequestStillAllocates)
{
    // The toolbox heaps are not in this build: asking for them must not leave
    // the process without an allocator.
    StEnv env("MemoryAllocator", "qurn");
    for (auto kind : {VCppMemMgr::eAllocator_FromHost, VCppMemMgr::eAllocator_Heaps}) {
        VCppMemMgr* mgr = new VCppMemMgr(kind);
        ASSERT_NE(mgr, nullptr);
        EXPECT_TRUE(mgr->IsSystemAllocator());
        void* block = mgr->Malloc(32, false, 'test');
        EXPECT_NE(block, nullptr);
        mgr->Free(block);
        EXPECT_FALSE(mgr->AddVirtualAllocation(100u << 20, nullptr, false));
        delete mgr;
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
    EXPECT_EQ(foreign->GetTaskID(), first->GetTaskID());
    EXPECT_NE(first->GetTaskID(), 0);
    mgr->UnRegisterMemHog(second);
    mgr->UnRegisterMemHog(first);
    mgr->UnRegisterMemHog(nullptr);
    other->UnRegisterMemHog(foreign);
    delete other;
    delete mgr;
}

TEST(VCppMemMgr, StatisticsOfTheSystemAllocator)
{
    VCppMemMgr* mgr = new VCppMemMgr(VCppMemMgr::eAllocator_System);
    size_t o[9] = {9, 9, 9, 9, 9, 9, 9, 9, 9};
    mgr->GetMemStatistics(o[0], o[1], o[2], o[3], o[4], o[5], o[6], o[7], o[8]);
    EXPECT_EQ(o[2], 1048576u);
    for (int i : {0, 1, 3, 4, 5, 6, 7, 8})
        EXPECT_EQ(o[i], 0u) << i;
    size_t total = 0;
    size_t used = 7;
    mgr->GetMemUsageInfo(total, used);
    EXPECT_EQ(total, 1048576u);
    EXPECT_EQ(used, 0u);
    EXPECT_EQ(mgr->CountVirtualAllocations(), 1);

    VMemStats stats;
    stats.fUsedMem = 5;
    stats.fBiggestFreeBlock = 5;
    mgr->GetStatistics(stats, -1);
    EXPECT_EQ(stats.fUsedMem, 0u);
    EXPECT_EQ(stats.fBiggestFreeBlock, 0u);
    delete mgr;
}

TEST(VCppMemMgr, ProcessAllocatorIsMadeOnceOnFirstUse)
{
    VCppMemMgr* installed = VCppMemMgr::ExchangeProcessMemMgr(nullptr);

    std::vector<VCppMemMgr*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = VCppMemMgr::GetProcessMemMgr(); });
    for (std::thread& t : threads)
        t.join();
    ASSERT_NE(seen[0], nullptr);
    EXPECT_EQ(std::set<VCppMemMgr*>(seen.begin(), seen.end()).size(), 1u);
    EXPECT_EQ(VCppMemMgr::GetProcessMemMgr(), seen[0]);

    VCppMemMgr* made = VCppMemMgr::ExchangeProcessMemMgr(installed);
    EXPECT_EQ(made, seen[0]);
    delete made;
}
