#include "VMessage.h"

#include "TaskTestSupport.h"
#include "VMessageQueue.h"
#include "VSyncEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace qurn;
using namespace qurn::test;

namespace {

// A message whose handler blocks until released.
struct Gate {
    VSyncEvent* fStarted = new VSyncEvent;
    VSyncEvent* fRelease = new VSyncEvent;
    ~Gate()
    {
        fStarted->Release();
        fRelease->Release();
    }
};

} // namespace

TEST(VMessage, SendToATargetOfTheCallingTaskRunsItAtOnce)
{
    StartedTaskMgr manager;
    CountingTarget target;
    auto message = MakeMessage();
    EXPECT_TRUE(message->SendTo(&target));
    EXPECT_TRUE(message->SendTo(&target, 0));
    EXPECT_TRUE(message->PostTo(&target, true));
    EXPECT_EQ(target.fCount.load(), 3);
    EXPECT_EQ(target.fRanOn.load(), VTask::GetCurrentID());
    EXPECT_TRUE(message->Answered());
    EXPECT_FALSE(message->IsPending());

    // Without the flag the post is queued on the task and runs in its loop.
    EXPECT_TRUE(message->PostTo(&target));
    EXPECT_TRUE(message->IsPending());
    EXPECT_TRUE(message->PostTo(&target)); // pending: nothing changes
    EXPECT_EQ(VTaskMgr::sInstance.CountMessagesFor(&target), 1);
    EXPECT_TRUE(VTask::ExecuteMessages(false));
    EXPECT_EQ(target.fCount.load(), 4);
    EXPECT_FALSE(message->IsPending());
}

TEST(VMessage, SendToAnotherTaskWaitsForItsAnswerWithAndWithoutALimit)
{
    StartedTaskMgr manager;
    WorkerTask* worker = new WorkerTask;
    ASSERT_TRUE(worker->Run());
    CountingTarget target;
    target.SetMessagingTask(worker->GetID());

    auto message = MakeMessage();
    EXPECT_TRUE(message->SendTo(&target));
    EXPECT_EQ(target.fRanOn.load(), worker->GetID());
    EXPECT_TRUE(message->SendTo(&target, 20000));
    EXPECT_EQ(target.fCount.load(), 2);

    // A host thread sends as well, through its own task.
    std::atomic<bool> sent{false};
    std::thread([&] { sent = MakeMessage()->SendTo(&target, 20000); }).join();
    EXPECT_TRUE(sent.load());
    EXPECT_EQ(target.fCount.load(), 3);
    EndTask(worker);
}

TEST(VMessage, ATimedSendIsWithdrawnWhenNotBegunAndAwaitedOnceExecuting)
{
    StartedTaskMgr manager;
    WorkerTask* worker = new WorkerTask;
    ASSERT_TRUE(worker->Run());
    CountingTarget blocker, target;
    blocker.SetMessagingTask(worker->GetID());
    target.SetMessagingTask(worker->GetID());
    Gate gate;
    blocker.fOnMessage = [&](VMessage&) {
        gate.fStarted->Unlock();
        gate.fRelease->Lock();
    };

    // The worker is busy: the send times out before it begins, and is withdrawn.
    auto busy = MakeMessage();
    ASSERT_TRUE(busy->PostTo(&blocker));
    ASSERT_TRUE(gate.fStarted->Lock(20000));
    auto late = MakeMessage();
    EXPECT_FALSE(late->SendTo(&target, 30));
    EXPECT_TRUE(late->Aborted());
    EXPECT_FALSE(late->IsPending());
    gate.fRelease->Unlock();

    // Begun within the limit but longer than it: the sender waits for the answer.
    std::atomic<bool> finished{false};
    target.fOnMessage = [&](VMessage&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        finished = true;
    };
    auto slow = MakeMessage();
    EXPECT_TRUE(slow->SendTo(&target, 300));
    EXPECT_TRUE(finished.load());
    EXPECT_EQ(target.fCount.load(), 1); // the withdrawn one never ran
    EndTask(worker);
}

TEST(VMessage, UndeliverableTargetsRefuseMessages)
{
    StartedTaskMgr manager;
    auto message = MakeMessage();
    EXPECT_FALSE(message->SendTo(nullptr));
    EXPECT_FALSE(message->PostTo(nullptr));

    CountingTarget stopped;
    stopped.StopMessaging();
    EXPECT_FALSE(message->PostTo(&stopped));
    EXPECT_FALSE(message->SendTo(&stopped, 10));
    EXPECT_FALSE(message->IsPending());
    stopped.StartMessaging();
    EXPECT_TRUE(message->PostTo(&stopped, true));

    // A target of a host thread: that thread's task is not registered.
    CountingTarget* hostTarget = nullptr;
    std::thread([&] { hostTarget = new CountingTarget; }).join();
    EXPECT_LT(hostTarget->GetMessagingTask(), 0);
    EXPECT_FALSE(message->PostTo(hostTarget));
    delete hostTarget;

    // A dead task's targets, and task 0.
    CountingTarget nobody;
    nobody.SetMessagingTask(0);
    EXPECT_FALSE(message->PostTo(&nobody));
    EXPECT_EQ(stopped.fCount.load(), 1);
}

TEST(VMessage, QueueCoalescesCancelsInOrderAndRemoves)
{
    StartedTaskMgr manager;
    struct Coalescing : VMessage {
        uint32_t fSignature = 7;
        int fAbsorbed = 0;
        uint32_t GetCoalescingSignature() const override { return fSignature; }
        bool DoCoalesce(const VMessage&) override { return ++fAbsorbed > 1; }
    };
    VMessageQueue queue;
    auto first = MakeMessage<Coalescing>(), second = MakeMessage<Coalescing>(), third = MakeMessage<Coalescing>();
    EXPECT_TRUE(queue.AddMessage(first.Get()));
    EXPECT_FALSE(queue.AddMessage(second.Get())); // absorbed by the first
    EXPECT_TRUE(queue.AddMessage(third.Get()));   // the first accepts it this time
    EXPECT_EQ(queue.CountMessages(), 2);
    EXPECT_EQ(first->fAbsorbed, 2);
    queue.CancelMessages();
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_EQ(queue.RetainMessageWithTimeout(0), nullptr);

    // A, B, A: cancelling A aborts both and leaves B.
    CountingTarget a, b;
    std::vector<VRefPtr<VMessage>> messages;
    for (CountingTarget* target : {&a, &b, &a}) {
        messages.push_back(MakeMessage());
        ASSERT_TRUE(messages.back()->ActivateContext(target));
        ASSERT_TRUE(queue.AddMessage(messages.back().Get()));
    }
    EXPECT_EQ(queue.CountMessagesFor(&a), 2);
    queue.CancelMessages(&a);
    EXPECT_TRUE(messages[0]->Aborted());
    EXPECT_TRUE(messages[2]->Aborted());
    EXPECT_FALSE(messages[1]->Aborted());
    EXPECT_EQ(queue.CountMessages(), 1);
    EXPECT_FALSE(queue.RemoveMessage(messages[0].Get()));
    EXPECT_TRUE(queue.RemoveMessage(messages[1].Get()));
    EXPECT_TRUE(queue.IsEmpty());
    messages[1]->Abort();
}

TEST(VMessage, DelayedPostsRunAfterTheirDelayAndCanBeCancelled)
{
    StartedTaskMgr manager;
    CountingTarget target, other;
    auto delayed = MakeMessage(), cancelled = MakeMessage(), kept = MakeMessage();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(delayed->PostTo(&target, false, 100));
    ASSERT_TRUE(cancelled->PostTo(&other, false, 50));
    ASSERT_TRUE(kept->PostTo(&target, false, 150));
    EXPECT_EQ(VTaskMgr::sInstance.CountMessagesFor(&target), 2);

    VTaskMgr::sInstance.CancelMessages(&other);
    EXPECT_TRUE(cancelled->Aborted());
    EXPECT_EQ(VTaskMgr::sInstance.CountMessagesFor(&other), 0);

    EXPECT_TRUE(RunMessagesUntil([&] { return target.fCount.load() == 2; }));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
    EXPECT_TRUE(delayed->Answered());
    EXPECT_TRUE(kept->Answered());
    EXPECT_EQ(other.fCount.load(), 0);
}

// A delay of 25 ms is a tick and a half; the delayed message must not arrive
// before the 25 ms have passed, wherever in its tick the post falls. The due
// messages are checked without pause, so an early one would show.
TEST(VMessage, ADelayedPostNeverArrivesEarly)
{
    StartedTaskMgr manager;
    CountingTarget target;
    for (int round = 1; round <= 12; ++round) {
        auto message = MakeMessage();
        // Each post at another place in its tick (a tick is 16,667 µs).
        std::this_thread::sleep_for(std::chrono::microseconds(round * 5471 % 16667));
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(message->PostTo(&target, false, 25));
        const auto limit = start + std::chrono::seconds(20);
        while (target.fCount.load() < round && std::chrono::steady_clock::now() < limit) {
            VTaskMgr::sInstance._CheckDelayedMessages();
            VTask::ExecuteMessages(false);
        }
        ASSERT_EQ(target.fCount.load(), round);
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(25)) << "round " << round;
    }
}

// The due time of a long delay used to wrap in 32-bit arithmetic (past some
// 9.9 hours) and fire at the next idle pass.
TEST(VMessage, ADelayOfTenHoursDoesNotFireAtOnce)
{
    StartedTaskMgr manager;
    CountingTarget target;
    auto message = MakeMessage();
    ASSERT_TRUE(message->PostTo(&target, false, 10 * 3600 * 1000));
    auto soon = MakeMessage();
    ASSERT_TRUE(soon->PostTo(&target, false, 1));
    // Idle passes until the short one ran; the long one is still held.
    EXPECT_TRUE(RunMessagesUntil([&] { return soon->Answered(); }));
    for (int i = 0; i < 10; ++i)
        VTask::ExecuteMessagesWithTimeout(5, true);
    EXPECT_EQ(target.fCount.load(), 1);
    EXPECT_EQ(VTaskMgr::sInstance.CountMessagesFor(&target), 1);
    VTaskMgr::sInstance.CancelMessages(&target);
    EXPECT_TRUE(message->Aborted());
}

// CancelMessages walks every task's queue without holding the manager lock
// around the queue call; a task purged meanwhile must stay alive until the
// walk is done with it.
TEST(VMessage, CancellingSurvivesATaskPurgedDuringTheWalk)
{
    StartedTaskMgr manager;
    static VTask* sDoomed = nullptr;
    struct Doom : VMessage {
        ~Doom() override
        {
            // The last reference of the cancelled message: end the task and purge it.
            sDoomed->WakeUp();
            while (sDoomed->GetState() != TaskState_Dead)
                std::this_thread::yield();
            VTaskMgr::sInstance.PurgeDeadTasks();
        }
    };
    sDoomed = new VTask(nullptr, 0, eTaskStylePreemptive, [](VTask*) -> int32_t {
        VTask::Freeze();
        return 0;
    });
    ASSERT_TRUE(sDoomed->Run());
    while (sDoomed->GetState() != TaskState_Running)
        std::this_thread::yield();
    CountingTarget target;
    target.SetMessagingTask(sDoomed->GetID());
    {
        VMessage* doom = new Doom;
        ASSERT_TRUE(doom->PostTo(&target));
        doom->Release(); // the queue holds the only reference
    }
    sDoomed->Release(); // the registry holds the only reference
    VTaskMgr::sInstance.CancelMessages(&target);
    EXPECT_EQ(VTaskMgr::sInstance.GetTaskCount(true), 1);
}

TEST(VMessage, PostAndWaitRunsTheCallersMessagesUntilAnswered)
{
    StartedTaskMgr manager;
    WorkerTask* worker = new WorkerTask;
    ASSERT_TRUE(worker->Run());
    CountingTarget remote, local;
    remote.SetMessagingTask(worker->GetID());
    auto back = MakeMessage();
    // The worker posts a message back to the waiting main task.
    remote.fOnMessage = [&](VMessage&) { EXPECT_TRUE(back->PostTo(&local)); };
    auto message = MakeMessage();
    EXPECT_TRUE(message->PostToAndWaitExecutingMessages(&remote));
    EXPECT_EQ(remote.fCount.load(), 1);
    EXPECT_TRUE(RunMessagesUntil([&] { return local.fCount.load() == 1; }));
    EndTask(worker);
}

TEST(VMessage, MessagesLeftInTheQueueOfATaskThatEndedAreAborted)
{
    StartedTaskMgr manager;
    // A task that never looks at its queue: a sender waiting without limit
    // is answered (false) when the task ends.
    VTask* task = new VTask(nullptr, 0, eTaskStylePreemptive, [](VTask*) -> int32_t {
        VTask::Freeze();
        return 0;
    });
    ASSERT_TRUE(task->Run());
    while (task->GetState() != TaskState_Running)
        std::this_thread::yield();
    CountingTarget target;
    target.SetMessagingTask(task->GetID());
    auto waiting = MakeMessage();
    std::atomic<int> result{-1};
    std::thread sender([&] { result = waiting->SendTo(&target) ? 1 : 0; });
    while (task->CountMessagesFor(&target) == 0)
        std::this_thread::yield();
    task->WakeUp();
    sender.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_TRUE(waiting->Aborted());
    EXPECT_EQ(target.fCount.load(), 0);
    EndTask(task);
}
