/*
 * Checks an event that, once set by Unlock, lets every Lock through until Reset clears it. Lock
 * returns true when the event is set and false when its time in milliseconds runs out.
 */
#include "VSyncEvent.h"

#include "VRefPtr.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace qurn;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

TEST(VSyncEvent, StaysSetUntilReset)
{
    auto event = VRefPtr<VSyncEvent>::Adopt(new VSyncEvent);
    EXPECT_FALSE(event->Lock(0));
    EXPECT_FALSE(event->Lock(-5));
    EXPECT_EQ(event->GetWakeCount(), 0);

    EXPECT_TRUE(event->Unlock());
    EXPECT_TRUE(event->Lock());
    EXPECT_TRUE(event->Lock(0));
    EXPECT_TRUE(event->Lock(1000));
    EXPECT_EQ(event->GetWakeCount(), 1);

    event->Reset();
    EXPECT_FALSE(event->Lock(0));
    event->Unlock();
    // The count follows the calls that set the event, not the waits: three passes through Lock
    // left it at 1, and this Unlock raises it with nobody waiting.
    EXPECT_EQ(event->GetWakeCount(), 2);
}

TEST(VSyncEvent, TimedWaitOnClearEventRunsToItsDeadline)
{
    VSyncEvent event;
    for (int32_t ms : {1, 60, 1001}) {
        auto start = steady_clock::now();
        EXPECT_FALSE(event.Lock(ms));
        EXPECT_GE(steady_clock::now() - start, milliseconds(ms)) << ms;
    }
}

TEST(VSyncEvent, WaitersOnOtherThreadsWakeWhenSet)
{
    auto event = VRefPtr<VSyncEvent>::Adopt(new VSyncEvent);
    bool untimed = false, timed = false;
    // Each thread captures its own VRefPtr copy, so it holds a reference to the event while it
    // waits.
    std::thread waiter1([&, e = event] { untimed = e->Lock(); });
    std::thread waiter2([&, e = event] { timed = e->Lock(60000); });
    std::this_thread::sleep_for(milliseconds(20)); // usually lets both start waiting
    auto start = steady_clock::now();
    event->Unlock();
    waiter1.join();
    waiter2.join();
    EXPECT_TRUE(untimed);
    EXPECT_TRUE(timed);
    EXPECT_LT(steady_clock::now() - start, milliseconds(30000)); // woken, not timed out
}
