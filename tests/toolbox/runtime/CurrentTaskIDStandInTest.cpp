#include "CurrentTaskIDStandIn.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

using namespace qurn;

// Locks treat 0 as "free", so every thread needs its own non-zero number
// from the first call on, with no task manager running. Numbers of ended
// threads are handed out again, so the threads stay alive together.
TEST(CurrentTaskIDStandIn, DistinctNonZeroAndStablePerThread)
{
    constexpr int kThreads = 16;
    std::vector<int32_t> first(kThreads), second(kThreads);
    const int32_t mine = CurrentTaskIDStandIn();
    std::vector<std::thread> threads;
    std::atomic<int> arrived{0};
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            first[t] = CurrentTaskIDStandIn();
            ++arrived;
            while (arrived.load() < kThreads)
                std::this_thread::yield();
            second[t] = CurrentTaskIDStandIn();
        });
    for (auto& th : threads)
        th.join();

    EXPECT_LT(mine, 0);
    EXPECT_EQ(CurrentTaskIDStandIn(), mine);
    std::set<int32_t> seen{mine};
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_LT(first[t], 0);
        EXPECT_EQ(first[t], second[t]);
        seen.insert(first[t]);
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads + 1));
}
