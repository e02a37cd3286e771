#include "IIdleable.h"

#include "TaskTestSupport.h"
#include "VSyncEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace qurn;
using namespace qurn::test;

namespace {

class CountingIdler : public IIdleable {
public:
    std::atomic<int> fCalls{0};
    std::function<void()> fOnIdle;

protected:
    void DoIdle() override
    {
        ++fCalls;
        if (fOnIdle)
            fOnIdle();
    }
};

} // namespace

TEST(IIdleable, IdlersRunAtTheirTaskIdlePassesOnlyWhileIdling)
{
    StartedTaskMgr manager;
    VTask* main = VTask::GetCurrent();
    CountingIdler idler, second;
    idler.StartIdling(main);
    idler.StartIdling(main); // the same task: registered once
    second.StartIdling();
    EXPECT_EQ(idler.GetIdlingTask(), main);

    // Each pass calls each idler once.
    for (int passes = 0; passes < 3;) {
        if (main->_CheckIdleEvents())
            ++passes;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(idler.fCalls.load(), 3);
    EXPECT_EQ(second.fCalls.load(), 3);

    // Another thread's call does nothing.
    std::thread([&] { main->CallIdlers(); }).join();
    EXPECT_EQ(idler.fCalls.load(), 3);

    idler.StopIdling();
    EXPECT_EQ(idler.GetIdlingTask(), nullptr);
    main->CallIdlers();
    EXPECT_EQ(idler.fCalls.load(), 3);
    EXPECT_EQ(second.fCalls.load(), 4);
}

TEST(IIdleable, AnIdlerRegisteredDuringAWalkStopsItUntilTheNextPass)
{
    StartedTaskMgr manager;
    VTask* main = VTask::GetCurrent();
    CountingIdler first, late, third;
    first.fOnIdle = [&] { late.StartIdling(main); };
    first.StartIdling(main);
    third.StartIdling(main);
    main->CallIdlers();
    EXPECT_EQ(first.fCalls.load(), 1);
    EXPECT_EQ(third.fCalls.load(), 0);
    EXPECT_EQ(late.fCalls.load(), 0);
    first.fOnIdle = nullptr;
    main->CallIdlers();
    EXPECT_EQ(third.fCalls.load(), 1);
    EXPECT_EQ(late.fCalls.load(), 1);
}

TEST(IIdleable, IdleMessagesCallTheirObjectUntilItStopsIdling)
{
    StartedTaskMgr manager;
    VTask* main = VTask::GetCurrent();
    CountingIdler idler;
    // Not idling: the chain ends at once.
    auto idle = VRefPtr<VMessage>::Adopt(new XIdleMessage(&idler));
    ASSERT_TRUE(idle->PostTo(main));
    EXPECT_TRUE(VTask::ExecuteMessages(false));
    EXPECT_EQ(idler.fCalls.load(), 0);
    EXPECT_EQ(VTaskMgr::sInstance.CountMessagesFor(main), 0);

    idler.StartIdling(main);
    idler.fOnIdle = [&] {
        if (idler.fCalls.load() == 3)
            idler.StopIdling();
    };
    main->UnregisterIdler(&idler); // called by messages only
    auto chain = VRefPtr<VMessage>::Adopt(new XIdleMessage(&idler));
    ASSERT_TRUE(chain->PostTo(main));
    EXPECT_TRUE(RunMessagesUntil([&] { return idler.fCalls.load() == 3; }));
    // The third call stopped idling: its successor does nothing and none follows.
    EXPECT_TRUE(RunMessagesUntil([&] { return VTaskMgr::sInstance.CountMessagesFor(main) == 0; }));
    for (int i = 0; i < 10; ++i)
        VTask::ExecuteMessagesWithTimeout(5, true);
    EXPECT_EQ(idler.fCalls.load(), 3);
}

// UnregisterIdler from another thread while the task is inside that idler
// used to return at once, and the caller could destroy the idler under the call.
TEST(IIdleable, UnregisteringWaitsUntilTheTaskHasLeftTheIdler)
{
    StartedTaskMgr manager;
    VTask* main = VTask::GetCurrent();
    auto* idler = new CountingIdler;
    VSyncEvent* inside = new VSyncEvent;
    std::atomic<bool> left{false};
    std::atomic<bool> leftWhenUnregistered{false};
    idler->fOnIdle = [&] {
        inside->Unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        left = true;
    };
    idler->StartIdling(main);
    std::thread other([&] {
        inside->Lock();
        idler->StopIdling();
        leftWhenUnregistered = left.load();
        delete idler;
    });
    main->CallIdlers();
    other.join();
    EXPECT_TRUE(leftWhenUnregistered.load());
    inside->Release();
}
