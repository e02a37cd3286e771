/*
 * Exercises a recursive lock, first on one thread, then with several threads competing for it.
 * Ownership is read through GetOwner() and GetDepth(), and the view from outside comes from a
 * helper that tries the lock on a short-lived second thread. Each successful Lock() or TryToLock()
 * by the holder adds one level, and the section becomes free only when the same number of Unlock()
 * calls has been made. The threaded tests let lost updates, overlapping entries or waiters that
 * never wake show up as wrong counts or a hang.
 */
#include "VCriticalSection.h"

#include "CurrentTaskIDStandIn.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace qurn;

namespace {

// A second thread is needed because the holder's own TryToLock() would succeed by recursion. A
// successful try is undone at once, so the section is left as it was found. The join comes before
// the read of took, which is why a plain bool is enough.
bool TryFromOtherThread(VCriticalSection& ioSection)
{
    bool took = false;
    std::thread other([&] {
        took = ioSection.TryToLock();
        if (took)
            ioSection.Unlock();
    });
    other.join();
    return took;
}

} // namespace

TEST(VCriticalSection, RecursiveOwnershipAndTryToLock)
{
    VCriticalSection section;
    EXPECT_EQ(section.GetOwner(), 0);
    EXPECT_TRUE(section.Lock());
    EXPECT_TRUE(section.Lock());
    EXPECT_EQ(section.GetOwner(), CurrentTaskIDStandIn());
    EXPECT_EQ(section.GetDepth(), 2);
    EXPECT_TRUE(section.TryToLock()); // the holder may always take it again
    EXPECT_EQ(section.GetDepth(), 3);
    EXPECT_FALSE(TryFromOtherThread(section));

    EXPECT_TRUE(section.Unlock());
    EXPECT_TRUE(section.Unlock());
    // Two of three levels are gone, so depth is 1 and other threads must still be refused.
    EXPECT_FALSE(TryFromOtherThread(section));
    EXPECT_TRUE(section.Unlock());
    EXPECT_EQ(section.GetOwner(), 0);
    EXPECT_EQ(section.GetDepth(), 0);
    EXPECT_TRUE(TryFromOtherThread(section));
}

TEST(VCriticalSection, UnlockOfFreeSectionChangesNothing)
{
    VCriticalSection section;
    EXPECT_FALSE(section.Unlock());
    EXPECT_EQ(section.GetDepth(), 0);
    EXPECT_TRUE(TryFromOtherThread(section));
    EXPECT_TRUE(section.Lock());
    EXPECT_EQ(section.GetDepth(), 1);
    EXPECT_TRUE(section.Unlock());
    EXPECT_FALSE(section.Unlock());
}

// Before any task manager exists, plain threads must exclude each other.
TEST(VCriticalSection, ExcludesContendingThreads)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 5000;
    VCriticalSection section;
    int64_t counter = 0; // plain on purpose: only the section protects it
    std::atomic<int> inside = 0;
    std::atomic<bool> overlap = false;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                // Mixes the ways in: for t = 0, round 0 nests after TryToLock(), round 3 nests
                // after Lock(), and round 7 uses TryToLock() without nesting.
                bool nested = (i + t) % 3 == 0;
                if (i % 7 == 0) {
                    while (!section.TryToLock())
                        std::this_thread::yield();
                } else {
                    section.Lock();
                }
                if (nested)
                    section.Lock();
                // fetch_add returns the value before the addition, so anything but 0 means another
                // thread is inside the section right now.
                if (inside.fetch_add(1) != 0)
                    overlap = true;
                int64_t seen = counter;
                if (i % 50 == 0)
                    std::this_thread::yield(); // widen the window for a faulty lock
                counter = seen + 1;
                // Must come before the last Unlock(); otherwise the next thread could enter, still
                // see 1 and report an overlap that never happened.
                inside.fetch_sub(1);
                if (nested)
                    section.Unlock();
                section.Unlock();
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_FALSE(overlap);
    // 8 threads with 5000 rounds each give 40000; a lost update between the read and the write of
    // counter would leave less.
    EXPECT_EQ(counter, int64_t{kThreads} * kRounds);
    EXPECT_EQ(section.GetOwner(), 0);
    EXPECT_EQ(section.GetDepth(), 0);
}

TEST(VCriticalSection, AllWaitersGetTheSectionAfterTheHolderLeaves)
{
    VCriticalSection section;
    section.Lock();
    section.Lock();
    std::atomic<int> done = 0;
    std::vector<std::thread> waiters;
    for (int t = 0; t < 3; ++t)
        waiters.emplace_back([&] {
            section.Lock();
            ++done;
            section.Unlock();
        });
    // A waiter that starts late does no harm: it finds the section held or free and still adds its
    // one to done.
    std::this_thread::sleep_for(std::chrono::milliseconds(30)); // usually all three wait by now
    EXPECT_EQ(done, 0);
    section.Unlock();
    EXPECT_EQ(done, 0); // still held at depth 1
    section.Unlock();
    for (auto& th : waiters)
        th.join();
    EXPECT_EQ(done, 3);
    EXPECT_EQ(section.GetOwner(), 0);
}

TEST(VCriticalSection, DestroyingAHeldSectionFreesIt)
{
    // AddressSanitizer reports anything the destructor leaves behind.
    auto* section = new VCriticalSection;
    for (int i = 0; i < 3; ++i)
        section->Lock();
    delete section;
}
