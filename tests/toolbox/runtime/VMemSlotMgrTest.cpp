/*
 * Exercises a manager that hands out opaque integer values in place of pointers, where each value
 * encodes a slot and a generation of that slot. The tests take handles through creation, locking,
 * resizing, copying and disposal, and check that stale or foreign values are refused instead of
 * reaching another block. A call reports through its return value and through GetLastError, which
 * later calls overwrite, so the error is read straight after the call it belongs to. A local
 * manager makes slot numbers start afresh in each test, except in the last one, where threads
 * share the process-wide manager.
 */
#include "VMemSlotMgr.h"

#include "VMemory.h"
#include "XLinuxMemoryMgr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <thread>
#include <vector>

using namespace qurn;

namespace {

OpaqueHandle* AsHandle(uintptr_t inValue) { return reinterpret_cast<OpaqueHandle*>(inValue); }
uintptr_t ValueOf(OpaqueHandle* inHandle) { return reinterpret_cast<uintptr_t>(inHandle); }

// Physical size of a handle, read by taking its true handle out and back in
// (which keeps the bytes but forgets the granule).
size_t PhysicalSizeAndDispose(VMemSlotMgr& ioMgr, OpaqueHandle* inHandle)
{
    // Forgetting passes ownership of the memory to the caller and kills the opaque value, so
    // callers must not use inHandle again.
    char** trueHandle = ioMgr.ForgetTrueHandle(inHandle);
    size_t size = XLinuxMemoryMgr::GetHandleSize(trueHandle);
    XLinuxMemoryMgr::DisposeHandle(trueHandle);
    return size;
}

} // namespace

TEST(VMemSlotMgr, FirstValuesAndStaleHandleIsRefused)
{
    VMemSlotMgr mgr;
    OpaqueHandle* first = mgr.NewHandle(16, 0);
    OpaqueHandle* second = mgr.NewHandle(16, 0);
    // A value is 0x7fffffff minus the slot number while the slot is in its first generation. Slots
    // start at 1, which gives 0x7ffffffe and then 0x7ffffffd.
    EXPECT_EQ(ValueOf(first), 0x7ffffffeu);
    EXPECT_EQ(ValueOf(second), 0x7ffffffdu);

    mgr.DisposeHandle(first);
    EXPECT_EQ(mgr.GetLastError(), VE_OK);
    // The 11 bytes are ten characters plus the terminator, which the string comparison below
    // relies on.
    OpaqueHandle* reused = mgr.NewHandleFromData("fresh data", 11);
    ASSERT_NE(reused, nullptr);
    EXPECT_NE(reused, first); // same slot, new generation
    // The count covers slots taken so far, not live handles, so reusing the freed slot leaves it
    // at 2.
    EXPECT_EQ(mgr.GetSlotCount(), 2u);

    // Every use of the stale value is refused and leaves the new handle alone.
    EXPECT_EQ(mgr.CheckHandle(first), VE_INVALID_MEMORY_HANDLE);
    EXPECT_EQ(mgr.GetHandleSize(first), 0u);
    // A size of 0 is also valid for an empty handle, so only the error code tells a refusal apart.
    EXPECT_EQ(mgr.GetLastError(), VE_INVALID_MEMORY_HANDLE);
    EXPECT_EQ(mgr.LockHandle(first), nullptr);
    EXPECT_FALSE(mgr.SetHandleSize(first, 1));
    EXPECT_EQ(mgr.GetLastError(), VE_INVALID_MEMORY_HANDLE);
    EXPECT_EQ(mgr.ForgetTrueHandle(first), nullptr);
    mgr.DisposeHandle(first);
    EXPECT_EQ(mgr.GetLastError(), VE_INVALID_MEMORY_HANDLE);

    EXPECT_EQ(mgr.CheckHandle(reused), VE_OK);
    EXPECT_EQ(mgr.GetHandleSize(reused), 11u);
    auto* bytes = static_cast<char*>(mgr.LockHandle(reused));
    ASSERT_NE(bytes, nullptr);
    EXPECT_STREQ(bytes, "fresh data");
    mgr.UnlockHandle(reused);
    mgr.DisposeHandle(reused);
    mgr.DisposeHandle(second);
}

TEST(VMemSlotMgr, NullAndForeignValues)
{
    VMemSlotMgr mgr;
    OpaqueHandle* live = mgr.NewHandle(8, 0);
    ASSERT_NE(live, nullptr);

    // The null handle is quietly ignored.
    EXPECT_EQ(mgr.GetHandleSize(nullptr), 0u);
    EXPECT_EQ(mgr.GetLastError(), VE_OK);
    EXPECT_EQ(mgr.LockHandle(nullptr), nullptr);
    mgr.DisposeHandle(nullptr);
    EXPECT_EQ(mgr.GetLastError(), VE_OK);

    // With live at 0x7ffffffe, the last entry is 0x7ffffffe - 0x100000 = 0x7feffffe: the low 20
    // bits still name slot 1, but the generation above them differs.
    const uintptr_t foreign[] = {
        0x7fffffff,                // slot 0
        0xffffffff,                // -1 as 32 bits
        ~uintptr_t{0},             // -1
        0x7ffffffd,                // slot 2, never handed out
        0x80000000,                // top bit only
        0x100000000 + ValueOf(live), // beyond 32 bits
        ValueOf(live) - (1u << 20),  // right slot, wrong generation
    };
    for (uintptr_t value : foreign) {
        EXPECT_EQ(mgr.GetHandleSize(AsHandle(value)), 0u) << std::hex << value;
        EXPECT_EQ(mgr.GetLastError(), VE_INVALID_MEMORY_HANDLE) << std::hex << value;
        EXPECT_FALSE(mgr.IsLocked(AsHandle(value)));
    }
    // The top bit of a 32-bit value is ignored.
    EXPECT_EQ(mgr.GetHandleSize(AsHandle(ValueOf(live) | 0x80000000)), 8u);
    // The loop left an invalid-handle error behind, so VE_OK here also shows that a successful
    // call resets it.
    EXPECT_EQ(mgr.GetLastError(), VE_OK);
    mgr.DisposeHandle(live);
}

TEST(VMemSlotMgr, GranuleRoundsThePhysicalSize)
{
    VMemSlotMgr mgr;
    // 100 bytes rounded up to a multiple of 64 reserve 128, so the later growth to 120 needs no
    // new space.
    OpaqueHandle* h = mgr.NewHandle(100, 64);
    EXPECT_EQ(mgr.GetHandleSize(h), 100u);
    EXPECT_TRUE(mgr.SetHandleSize(h, 120));
    EXPECT_EQ(mgr.GetHandleSize(h), 120u);
    EXPECT_EQ(PhysicalSizeAndDispose(mgr, h), 128u); // grown within its reserve

    h = mgr.NewHandle(100, 64);
    // 200 exceeds the 128 reserved, so the block really grows, to the next multiple of 64, which
    // is 256.
    EXPECT_TRUE(mgr.SetHandleSize(h, 200));
    EXPECT_EQ(PhysicalSizeAndDispose(mgr, h), 256u);

    h = mgr.NewHandle(200, 64); // reserves 256
    // 193 still rounds up to 256, the same as 200 does. At 192 the rounded size would drop to 192.
    EXPECT_TRUE(mgr.SetHandleSize(h, 193));
    EXPECT_EQ(PhysicalSizeAndDispose(mgr, h), 256u); // shrink within one granule keeps the reserve

    h = mgr.NewHandle(200, 0);
    EXPECT_TRUE(mgr.SetHandleSize(h, 150));
    EXPECT_EQ(PhysicalSizeAndDispose(mgr, h), 150u); // without granule a shrink always resizes
}

TEST(VMemSlotMgr, ResizeKeepsBytesAndClearZeroesAddedOnes)
{
    VMemSlotMgr mgr;
    OpaqueHandle* h = mgr.NewHandleClear(10, 32);
    auto* bytes = static_cast<unsigned char*>(mgr.LockHandle(h));
    ASSERT_NE(bytes, nullptr);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(bytes[i], 0);
    // A nonzero pattern makes leftovers visible: after the shrink to 4, bytes 4 to 9 still hold
    // 0xAB in the reserve of 32.
    std::memset(bytes, 0xAB, 10);
    mgr.UnlockHandle(h);

    // Shrink logically, then grow again inside the reserve: the stale bytes must be cleared.
    EXPECT_TRUE(mgr.SetHandleSize(h, 4));
    EXPECT_TRUE(mgr.SetHandleSizeClear(h, 20));
    // Then grow past the reserve.
    EXPECT_TRUE(mgr.SetHandleSizeClear(h, 5000));
    // The pointer is fetched again because the resize may have moved the block, so the earlier one
    // must not be reused.
    bytes = static_cast<unsigned char*>(mgr.LockHandle(h));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(bytes[i], 0xAB) << i;
    for (int i = 4; i < 5000; ++i)
        ASSERT_EQ(bytes[i], 0) << i;
    mgr.UnlockHandle(h);
    mgr.DisposeHandle(h);
}

TEST(VMemSlotMgr, LockingRules)
{
    VMemSlotMgr mgr;
    OpaqueHandle* h = mgr.NewHandle(32, 0);
    EXPECT_FALSE(mgr.IsLocked(h));
    // Unlocking a handle that holds no lock is an error and must not push the lock count below
    // zero.
    mgr.UnlockHandle(h);
    EXPECT_EQ(mgr.GetLastError(), VE_MEMORY_HANDLE_NOT_LOCKED);

    // Locks nest: both calls give the same address, and two unlocks are needed before the handle
    // may be resized.
    void* a = mgr.LockHandle(h);
    void* b = mgr.LockHandle(h);
    EXPECT_EQ(a, b);
    EXPECT_TRUE(mgr.IsLocked(h));
    EXPECT_FALSE(mgr.SetHandleSize(h, 64));
    EXPECT_EQ(mgr.GetLastError(), VE_MEMORY_HANDLE_LOCKED);
    // The refused resize must leave the logical size untouched.
    EXPECT_EQ(mgr.GetHandleSize(h), 32u);
    mgr.UnlockHandle(h);
    EXPECT_TRUE(mgr.IsLocked(h));
    mgr.UnlockHandle(h);
    EXPECT_FALSE(mgr.IsLocked(h));
    EXPECT_TRUE(mgr.SetHandleSize(h, 64));

    // A handle of size 0 has no bytes to lock.
    EXPECT_TRUE(mgr.SetHandleSize(h, 0));
    EXPECT_EQ(mgr.LockHandle(h), nullptr);
    EXPECT_FALSE(mgr.IsLocked(h));
    // Since an empty handle can't be locked, the matching unlock is accepted quietly, unlike the
    // unbalanced unlock of a 32-byte handle above.
    mgr.UnlockHandle(h);
    EXPECT_EQ(mgr.GetLastError(), VE_OK);

    // Disposing drops the locks.
    EXPECT_TRUE(mgr.SetHandleSize(h, 8));
    mgr.LockHandle(h);
    mgr.DisposeHandle(h);
    EXPECT_EQ(mgr.GetLastError(), VE_OK);
}

TEST(VMemSlotMgr, TableGrowsBy128Slots)
{
    VMemSlotMgr mgr;
    std::vector<OpaqueHandle*> handles;
    for (int i = 0; i < 128; ++i)
        handles.push_back(mgr.NewHandle(1, 0));
    // Slot 0 is never handed out and doesn't use up capacity: 128 handles fit exactly, and the
    // 129th forces the growth.
    EXPECT_EQ(mgr.GetCapacity(), 128u);
    handles.push_back(mgr.NewHandle(1, 0));
    EXPECT_EQ(mgr.GetCapacity(), 256u);
    EXPECT_EQ(mgr.GetSlotCount(), 129u);
    EXPECT_EQ(ValueOf(handles.back()), 0x7fffffffu - 129);
    // Growing the table must not disturb values handed out earlier, so all 129 are looked up
    // again.
    for (OpaqueHandle* h : handles)
        EXPECT_EQ(mgr.GetHandleSize(h), 1u);
    // The destructor disposes what is left; AddressSanitizer checks it.
    for (size_t i = 0; i < handles.size(); i += 2)
        mgr.DisposeHandle(handles[i]);
}

TEST(VMemSlotMgr, CopiesAndTrueHandles)
{
    VMemSlotMgr mgr;
    OpaqueHandle* original = mgr.NewHandleFromData("abcdef", 6);
    OpaqueHandle* copy = mgr.NewHandleFromHandle(original);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(mgr.GetHandleSize(copy), 6u);
    EXPECT_EQ(std::memcmp(mgr.LockHandle(copy), "abcdef", 6), 0);
    mgr.UnlockHandle(copy);

    // NewPtr copies the bytes into a plain block that is independent of the handle, and the caller
    // must dispose it through VMemory.
    void* block = mgr.NewPtr(original);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::memcmp(block, "abcdef", 6), 0);
    VMemory::DisposePtr(block);

    char** trueHandle = mgr.ForgetTrueHandle(original);
    ASSERT_NE(trueHandle, nullptr);
    EXPECT_EQ(mgr.CheckHandle(original), VE_INVALID_MEMORY_HANDLE);
    EXPECT_EQ(std::memcmp(*trueHandle, "abcdef", 6), 0);
    // Inserting hands ownership back to the manager under a new value, so disposing adopted also
    // ends trueHandle. The old value in original stays dead.
    OpaqueHandle* adopted = mgr.InsertTrueHandle(trueHandle);
    EXPECT_EQ(mgr.GetHandleSize(adopted), 6u);
    EXPECT_EQ(mgr.InsertTrueHandle(nullptr), nullptr);

    EXPECT_EQ(mgr.NewHandleFromHandle(nullptr), nullptr);
    EXPECT_EQ(mgr.NewHandleFromHandle(original), nullptr);
    EXPECT_EQ(mgr.GetLastError(), VE_INVALID_MEMORY_HANDLE);
    EXPECT_EQ(mgr.NewHandleFromData(nullptr, 4), nullptr);
    mgr.DisposeHandle(copy);
    mgr.DisposeHandle(adopted);
}

TEST(VMemSlotMgr, OversizedRequestsFailCleanly)
{
    VMemSlotMgr mgr;
    EXPECT_EQ(mgr.NewHandle(VMemSlotMgr::kMaxHandleSize + 1, 0), nullptr);
    EXPECT_EQ(mgr.GetLastError(), VE_MEMORY_FULL);
    // Rounding up by adding 63 would wrap SIZE_MAX around to 62, so the limit has to hold before
    // any rounding.
    EXPECT_EQ(mgr.NewHandle(SIZE_MAX, 64), nullptr);
    EXPECT_EQ(mgr.GetSlotCount(), 0u); // no slot was kept for them

    OpaqueHandle* h = mgr.NewHandleFromData("keep", 4);
    EXPECT_FALSE(mgr.SetHandleSize(h, SIZE_MAX));
    EXPECT_EQ(mgr.GetLastError(), VE_MEMORY_FULL);
    // A failed resize must keep both the old size and the old bytes.
    EXPECT_EQ(mgr.GetHandleSize(h), 4u);
    EXPECT_EQ(std::memcmp(mgr.LockHandle(h), "keep", 4), 0);
    mgr.UnlockHandle(h);
    mgr.DisposeHandle(h);
}

TEST(VMemSlotMgr, SlotIsRetiredWhenItsGenerationsAreUsedUp)
{
    VMemSlotMgr mgr;
    std::set<uintptr_t> seen;
    // Bits 20 to 30 hold the generation, which makes 11 bits, or 2048 values per slot. The loop
    // uses each of them once.
    for (int i = 0; i < 2048; ++i) {
        OpaqueHandle* h = mgr.NewHandle(1, 0);
        EXPECT_TRUE(seen.insert(ValueOf(h)).second) << i;
        mgr.DisposeHandle(h);
    }
    EXPECT_EQ(mgr.GetSlotCount(), 1u);
    OpaqueHandle* next = mgr.NewHandle(1, 0);
    EXPECT_EQ(mgr.GetSlotCount(), 2u);
    // Slot 1 is not reused, since its next value would repeat an old one. Slot 2 opens instead:
    // 0x7fffffff - 2.
    EXPECT_EQ(ValueOf(next), 0x7ffffffdu);
    for (uintptr_t old : seen)
        ASSERT_EQ(mgr.CheckHandle(AsHandle(old)), VE_INVALID_MEMORY_HANDLE);
    mgr.DisposeHandle(next);
}

TEST(VMemSlotMgr, ProcessManagerIsSharedByThreads)
{
    VMemSlotMgr* mgr = VMemSlotMgr::Get();
    ASSERT_NE(mgr, nullptr);
    constexpr int kThreads = 8;
    constexpr int kRounds = 300;
    std::vector<std::thread> threads;
    // Each thread writes only its own element, and the totals are read after the joins, so plain
    // ints are enough.
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            EXPECT_EQ(VMemSlotMgr::Get(), mgr);
            std::vector<OpaqueHandle*> disposed;
            for (int i = 0; i < kRounds; ++i) {
                OpaqueHandle* h = mgr->NewHandleClear(16, 8);
                auto* bytes = static_cast<unsigned char*>(mgr->LockHandle(h));
                if (bytes == nullptr) {
                    ++failures[t];
                    continue;
                }
                // The fill value runs from 1 to 8, so it differs per thread and from cleared
                // memory; bytes from another thread's block would show up.
                std::memset(bytes, t + 1, 16);
                mgr->UnlockHandle(h);
                // Sizes run from 64 to 363, always beyond the 16 bytes reserved, so each round
                // makes the block grow while other threads allocate.
                if (!mgr->SetHandleSize(h, 64 + i))
                    ++failures[t];
                bytes = static_cast<unsigned char*>(mgr->LockHandle(h));
                for (int k = 0; k < 16; ++k)
                    if (bytes[k] != t + 1)
                        ++failures[t];
                mgr->UnlockHandle(h);
                mgr->DisposeHandle(h);
                disposed.push_back(h);
            }
            // Other threads reuse these slots meanwhile; the old values must stay dead.
            for (OpaqueHandle* h : disposed)
                if (mgr->CheckHandle(h) != VE_INVALID_MEMORY_HANDLE)
                    ++failures[t];
        });
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(failures[t], 0) << t;
}
