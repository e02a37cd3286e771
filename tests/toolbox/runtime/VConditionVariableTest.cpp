#include "VConditionVariable.h"

#include "CurrentTaskIDStandIn.h"
#include "VCriticalSection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

using namespace qurn;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

TEST(VConditionVariable, ConsumersSeeEveryProducedItem)
{
    constexpr int kConsumers = 4;
    constexpr int kItems = 2000;
    VCriticalSection section;
    VConditionVariable condition;
    int available = 0; // guarded by section
    int produced = 0;
    int consumed = 0;
    std::vector<std::thread> consumers;
    for (int c = 0; c < kConsumers; ++c)
        consumers.emplace_back([&] {
            section.Lock();
            for (;;) {
                while (available == 0 && produced < kItems)
                    condition.Wait(&section);
                if (available == 0)
                    break;
                --available;
                ++consumed;
            }
            section.Unlock();
        });
    for (int i = 0; i < kItems; ++i) {
        section.Lock();
        ++available;
        ++produced;
        section.Unlock();
        condition.Broadcast();
    }
    for (auto& th : consumers)
        th.join();
    EXPECT_EQ(consumed, kItems);
}

TEST(VConditionVariable, TimedWaitWithoutBroadcastFailsAndKeepsTheSection)
{
    VCriticalSection section;
    VConditionVariable condition;
    EXPECT_TRUE(condition.Broadcast()); // nobody waits: lost
    section.Lock();
    section.Lock();
    bool otherTook = true;
    std::thread probe([&] {
        std::this_thread::sleep_for(milliseconds(10));
        otherTook = section.TryToLock(); // the waiter still holds one level
        if (otherTook)
            section.Unlock();
    });
    auto start = steady_clock::now();
    EXPECT_FALSE(condition.Wait(&section, 80));
    EXPECT_GE(steady_clock::now() - start, milliseconds(80));
    probe.join();
    EXPECT_FALSE(otherTook);
    EXPECT_EQ(section.GetOwner(), CurrentTaskIDStandIn());
    EXPECT_EQ(section.GetDepth(), 2);
    section.Unlock();
    section.Unlock();
}

TEST(VConditionVariable, BroadcastEndsTimedWaitWithSuccess)
{
    VCriticalSection section;
    VConditionVariable condition;
    bool ready = false;
    bool result = false;
    std::thread waiter([&] {
        section.Lock();
        ready = true;
        result = condition.Wait(&section, 60000);
        section.Unlock();
    });
    // Broadcast once the waiter has given up the section inside Wait.
    for (;;) {
        section.Lock();
        bool waiting = ready;
        section.Unlock();
        if (waiting)
            break;
        std::this_thread::yield();
    }
    // ready is set before Wait unlocks, so holding the section now means the waiter is inside Wait.
    section.Lock();
    condition.Broadcast();
    section.Unlock();
    waiter.join();
    EXPECT_TRUE(result);
}

TEST(VConditionVariable, WaitRefusesASecondSection)
{
    VCriticalSection first, second;
    VConditionVariable condition;
    bool waiting = false; // guarded by first
    bool stop = false;
    std::thread waiter([&] {
        first.Lock();
        waiting = true;
        while (!stop)
            condition.Wait(&first);
        first.Unlock();
    });
    for (bool seen = false; !seen; std::this_thread::yield()) {
        first.Lock();
        seen = waiting; // and as we hold first, the waiter is inside Wait
        first.Unlock();
    }
    // The waiter stays bound until the broadcast below, so this is refused at
    // once (an accepted wait would take its full minute) and leaves second held.
    second.Lock();
    auto start = steady_clock::now();
    EXPECT_FALSE(condition.Wait(&second, 60000));
    EXPECT_LT(steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(second.GetDepth(), 1);
    EXPECT_EQ(second.GetOwner(), CurrentTaskIDStandIn());
    second.Unlock();
    EXPECT_FALSE(condition.Wait(nullptr));

    first.Lock();
    stop = true;
    first.Unlock();
    condition.Broadcast();
    waiter.join();
}
