/*
 * Tests how nested progress sessions are counted, turned into a fraction, described as text or
 * JSON, and shown to other threads. The worker opens sessions and reports values; a reader never
 * looks at these live sessions but gets a snapshot. A reader's request is only noted, and a later
 * call by the worker builds the snapshot from the state it finds, before applying its own change.
 * Expected snapshot values therefore lag one call behind the live ones. Progress calls also answer
 * whether the work may go on, which a user abort or a dying task turns to false.
 */
#include "VProgressIndicator.h"

#include "ProgressTestSupport_p.h"
#include "TaskTestSupport.h"
#include "VJSONObject.h"
#include "VJSONValue.h"
#include "VLong.h"
#include "VProgressExchange.h"
#include "VRefPtr.h"
#include "VValueBag.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

using namespace qurn;
using progresstest::MakeIndicator;
using progresstest::Text;

namespace {

// Counts the hooks the indicator calls.
class HookedIndicator : public VProgressIndicator {
public:
    // Session count including the one just begun: 1 for the outermost, 2 for the next.
    int32_t fLastBegin = 0;
    // Session count still including the one being ended, so 2 when the second closes.
    int32_t fLastEnd = 0;

protected:
    void DoBeginSession(int32_t inCount) override { fLastBegin = inCount; }
    void DoEndSession(int32_t inCount) override { fLastEnd = inCount; }
};

// Details a session with its call count.
class CountingCollector : public IProgressInfoCollector {
public:
    int32_t fCalls = 0;
    // Hands over a new object that carries the running count, from which a test can tell how many
    // snapshots were collected.
    VJSONObject* CollectInfo(VProgressIndicator*) override
    {
        auto* info = new VJSONObject;
        info->SetProperty("calls", VJSONValue(static_cast<double>(++fCalls)));
        return info;
    }
};

} // namespace

// Each level adds its own share divided by the maximum of the levels above it. Two of ten, then
// five of ten, is 2/10 + (5/10)/10 = 0.25; three of four with the inner one finished is 3/4 +
// (2/2)/4 = 1.
TEST(VProgressIndicator, FractionDoneCombinesTheLevels)
{
    struct Case {
        const char* fName;
        int64_t fOuterMax, fOuterValue; // fOuterMax 0: no outer session
        int64_t fInnerMax, fInnerValue;
        float fExpected;
    };
    // An undetermined outer session (-1) makes the whole result 0. An inner maximum of 0 or -1
    // returns the inner value as it is, even above 1, and leaves the outer share out.
    const Case cases[] = {
        {"two of ten, then five of ten", 10, 2, 10, 5, 0.25f},
        {"one level", 0, 0, 4, 1, 0.25f},
        {"undetermined outer session", -1, 3, 10, 5, 0.0f},
        {"inner maximum 0 gives the value", 10, 2, 0, 7, 7.0f},
        {"undetermined inner session gives the value", 10, 2, -1, 3, 3.0f},
        {"done", 4, 3, 2, 2, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fName);
        auto indicator = MakeIndicator();
        EXPECT_EQ(indicator->ComputePercentDone(), 0.0f); // no session
        if (c.fOuterMax != 0) {
            indicator->BeginSession(c.fOuterMax, "outer");
            indicator->Progress(c.fOuterValue);
        }
        indicator->BeginSession(c.fInnerMax, "inner");
        indicator->Progress(c.fInnerValue);
        EXPECT_FLOAT_EQ(indicator->ComputePercentDone(), c.fExpected);
    }
}

// Follows two nested sessions from start to end. The session version goes from 0 to 1 when the
// outermost begins and to 2 when it ends; the nested one leaves it alone.
TEST(VProgressIndicator, SessionsNestAndCountTheirVersions)
{
    VRefPtr<HookedIndicator> indicator = VRefPtr<HookedIndicator>::Adopt(new HookedIndicator);
    EXPECT_TRUE(indicator->Progress(5)); // no session: goes on, changes nothing
    EXPECT_EQ(indicator->GetChangesVersion(), 0u);
    EXPECT_EQ(indicator->GetMaxValue(), 0);

    indicator->BeginSession(100, "copying {curValue} of {maxValue}");
    EXPECT_EQ(indicator->GetSessionVersion(), 1u);
    EXPECT_EQ(indicator->fLastBegin, 1);
    EXPECT_TRUE(indicator->Progress(40));
    indicator->SetAttribute("file", VString("a.txt"));

    // Undetermined means a maximum of -1. Its value starts at 0, so adding 3 and taking off 1
    // gives 2.
    indicator->BeginUndeterminedSession("inner");
    EXPECT_EQ(indicator->GetSessionCount(), 2);
    EXPECT_EQ(indicator->GetMaxValue(), -1);
    EXPECT_EQ(indicator->fLastBegin, 2);
    EXPECT_TRUE(indicator->Increment(3));
    EXPECT_TRUE(indicator->Decrement(1));
    EXPECT_EQ(indicator->GetCurrentValue(), 2);
    // A nested session starts with its parent's UUID: the current one wins.
    VProgressIndicatorInfo found;
    // Set beforehand to show that a search for an unknown UUID leaves the caller's record alone.
    found.fMessage = "untouched";
    VUUID unknown(true);
    EXPECT_FALSE(indicator->GetProgressInfo(unknown, found));
    EXPECT_EQ(Text(found.fMessage), "untouched");
    // Ending the nested session brings back the outer one with its own value and message; the
    // placeholders are filled in when the message is asked for.
    indicator->EndSession();
    EXPECT_EQ(indicator->fLastEnd, 2);
    EXPECT_EQ(indicator->GetSessionVersion(), 1u); // only the outermost counts
    EXPECT_EQ(indicator->GetCurrentValue(), 40);
    VString message;
    indicator->GetMessage(message);
    EXPECT_EQ(Text(message), "copying 40 of 100");

    // Taken before the outermost session ends, to show that its end counts as one change and that
    // the calls made without a session add none.
    uint32_t changes = indicator->GetChangesVersion();
    indicator->EndSession();
    EXPECT_EQ(indicator->GetChangesVersion(), changes + 1);
    EXPECT_EQ(indicator->GetSessionVersion(), 2u); // grew by 2 over the session
    EXPECT_EQ(indicator->GetSessionCount(), 0);
    EXPECT_EQ(indicator->GetCurrentValue(), 40); // the record stays as it was
    indicator->EndSession();                     // nothing to end
    EXPECT_EQ(indicator->GetSessionVersion(), 2u);
    // Without a session the message is not given and setters do nothing.
    message = "kept";
    indicator->GetMessage(message);
    EXPECT_EQ(Text(message), "kept");
    indicator->SetMessage("ignored");
    indicator->SetMaxValue(9);
    EXPECT_EQ(indicator->GetChangesVersion(), changes + 1);
}

// Reset replaces message, maximum and value of the open session in place, and also drops its
// collector and makes it interruptible again. Readers can't notice this from the changes version,
// which stays as it was.
TEST(VProgressIndicator, ResetChangesTheSessionButNotTheChangesVersion)
{
    auto indicator = MakeIndicator();
    CountingCollector collector;
    indicator->BeginSession(10, "first", false, &collector);
    indicator->Progress(3); // the first call builds a snapshot: none was served yet
    const int32_t calls = collector.fCalls;
    EXPECT_EQ(calls, 1);
    uint32_t changes = indicator->GetChangesVersion();
    indicator->Reset("second {curValue}/{maxValue}", 50, 7);
    EXPECT_EQ(indicator->GetChangesVersion(), changes);
    EXPECT_EQ(indicator->GetMaxValue(), 50);
    EXPECT_EQ(indicator->GetCurrentValue(), 7);
    VString message;
    indicator->GetMessage(message);
    EXPECT_EQ(Text(message), "second 7/50");
    // Interruptible again and without collector: a snapshot collects nothing.
    indicator->UpdateSessionsInfos();
    // Serves the request made above. With the collector dropped by Reset, its call count has to
    // stay at 1.
    indicator->Progress(8);
    // The Retain call returns a reference that Adopt takes over without adding another.
    VRefPtr<VRefCountedSessionInfo> snapshot = VRefPtr<VRefCountedSessionInfo>::Adopt(indicator->RetainSessionsInfos());
    ASSERT_NE(snapshot.Get(), nullptr);
    ASSERT_EQ(snapshot->fInfos.size(), 1u);
    EXPECT_TRUE(snapshot->fInfos[0]->fInterruptible);
    EXPECT_EQ(collector.fCalls, calls);
}

// Works on a record alone, without an indicator. The rate is the value over the maximum in
// percent: 50 of 200 gives 25, and 1 of 3 is cut from 33.3 to 33. A maximum of 0 or -1, or a
// negative value, gives 0.
TEST(VProgressIndicator, MessagePlaceholders)
{
    struct Case {
        int64_t fMax, fValue;
        const char* fExpected;
    };
    const Case cases[] = {
        {200, 50, "50/200 25%"},
        {0, 50, "50/0 0%"},     // no maximum: no rate
        {-1, 50, "50/-1 0%"},   // undetermined: no rate
        {3, 1, "1/3 33%"},      // the integer part
        {10, -4, "-4/10 0%"},   // below 0: 0
    };
    for (const Case& c : cases) {
        VProgressIndicatorInfo info;
        info.fMax = c.fMax;
        info.fValue = c.fValue;
        info.fMessage = "{curValue}/{maxValue} {rateValue}%";
        VString message;
        info.GetMessage(message);
        EXPECT_EQ(Text(message), c.fExpected) << c.fMax << " " << c.fValue;
    }
    VProgressIndicatorInfo info;
    VString message("untouched");
    // An empty message leaves the caller's text as it was instead of clearing it.
    info.GetMessage(message); // empty message
    EXPECT_EQ(Text(message), "untouched");
    // Duration and start time change from run to run, so only the shape is checked: the unknown
    // placeholder vanishes and its two bars meet as "||".
    info.fMessage = "{duration}|{unknown}|{startTime}";
    info.GetMessage(message);
    std::string text = Text(message);
    EXPECT_EQ(text.find("{"), std::string::npos) << text; // every placeholder replaced or removed
    EXPECT_NE(text.find("||"), std::string::npos) << text;
}

// Builds two snapshots and turns the second into JSON. The first progress call finds nothing
// served yet and collects once; the second, after a request, collects again.
TEST(VProgressIndicator, JSONFormCarriesTheSessionAndCollectedInfo)
{
    auto indicator = MakeIndicator();
    CountingCollector collector;
    indicator->BeginUndeterminedSession("scan {curValue}", true, &collector);
    indicator->Progress(12);
    // A reader asks; the worker collects at its next call.
    indicator->UpdateSessionsInfos();
    indicator->Progress(13);
    VRefPtr<VRefCountedSessionInfo> snapshot = VRefPtr<VRefCountedSessionInfo>::Adopt(indicator->RetainSessionsInfos());
    ASSERT_NE(snapshot.Get(), nullptr);
    // Refers into the snapshot, which has to stay retained while it is used. The last entry is the
    // innermost session.
    const VProgressIndicatorInfo& info = *snapshot->fInfos.back();
    EXPECT_EQ(info.fCollector, &collector); // kept for an undetermined session
    ASSERT_NE(info.fCollectedInfo, nullptr);

    VRefPtr<VJSONObject> json = VRefPtr<VJSONObject>::Adopt(new VJSONObject);
    info.GetJSONObject(*json);
    VString text;
    // The second call found 12 and set 13 only afterwards, so the message and currentValue below
    // both show 12.
    EXPECT_EQ(Text(json->GetProperty("message").GetString(text) == VE_OK ? text : VString()), "scan 12");
    EXPECT_EQ(json->GetProperty("maxValue").GetNumber(), -1.0);
    EXPECT_EQ(json->GetProperty("currentValue").GetNumber(), 12.0);
    // Flags are written as the numbers 1 and 0.
    EXPECT_EQ(json->GetProperty("interruptible").GetNumber(), 1.0);
    EXPECT_EQ(json->GetProperty("remote").GetNumber(), 0.0);
    VString uuid;
    info.fUUID.GetString(uuid);
    EXPECT_EQ(json->GetProperty("uuid").GetString(text) == VE_OK ? Text(text) : "", Text(uuid));
    EXPECT_TRUE(json->GetProperty("startTime").IsString());
    EXPECT_GE(json->GetProperty("duration").GetNumber(), 0.0);
    VJSONValue extra = json->GetProperty("extraInfo");
    ASSERT_TRUE(extra.IsObject());
    EXPECT_EQ(extra.GetObject(), info.fCollectedInfo); // shared, not copied
    EXPECT_EQ(extra.GetObject()->GetProperty("calls").GetNumber(), 2.0); // one for each snapshot
}

// Checks who builds a snapshot, when, and from which state, by alternating reads and progress
// calls on one thread. A read that finds no snapshot fails but still leaves a request, and so does
// one that succeeds.
TEST(VProgressIndicator, SnapshotsAreBuiltByTheWorkerOnRequest)
{
    auto indicator = MakeIndicator();
    VProgressSessionInfo info;
    EXPECT_FALSE(indicator->GetProgressInfo(info)); // no session, no snapshot
    // Sessions begun with their values: no progress call builds a snapshot yet.
    indicator->BeginSession(10, "a", true, nullptr, 2);
    indicator->BeginSession(4, "b", true, nullptr, 1);
    indicator->BeginSession(2, "c", true, nullptr, 1);
    indicator->BeginSession(8, "d", true, nullptr, 4);
    EXPECT_FALSE(indicator->GetProgressInfo(info)); // asked, not built yet
    indicator->Progress(6);
    ASSERT_TRUE(indicator->GetProgressInfo(info));
    EXPECT_EQ(info.fSessionCount, 4);
    // A reader gets three levels at most: the outermost, the one just above the innermost, and the
    // innermost. The second session, "b", is counted but not shown.
    EXPECT_EQ(info.fLevelCount, 3);
    EXPECT_EQ(Text(info.fOuter.fMessage), "a");
    EXPECT_EQ(Text(info.fIntermediate.fMessage), "c");
    EXPECT_EQ(Text(info.fInner.fMessage), "d");
    // The snapshot holds the state the call found (4); the fraction comes
    // from it too, not from the live sessions (6), which readers never touch.
    EXPECT_EQ(info.fInner.fValue, 4);
    // Each share is divided by the maxima above it: 2/10, then 1/4/10 = 0.025, 1/2/40 = 0.0125 and
    // 4/8/80 = 4/640. The live sessions differ in the last term only, 6/640.
    EXPECT_FLOAT_EQ(info.fFractionDone, 0.2f + 0.025f + 0.0125f + 4.0f / 640);
    EXPECT_FLOAT_EQ(indicator->ComputePercentDone(), 0.2f + 0.025f + 0.0125f + 6.0f / 640);
    EXPECT_EQ(info.fChangesVersion, indicator->GetChangesVersion());

    // The snapshot stays until the worker serves the next request.
    indicator->EndSession();
    indicator->EndSession();
    ASSERT_TRUE(indicator->GetProgressInfo(info)); // the request is served by the next call
    EXPECT_EQ(info.fSessionCount, 4);
    // A snapshot shows the state the worker's call found, before its change.
    indicator->Progress(3);
    ASSERT_TRUE(indicator->GetProgressInfo(info));
    // With "d" and "c" closed, "a" and "b" remain. When two sessions are open the inner one goes
    // into the intermediate slot, and the third slot stays empty.
    EXPECT_EQ(info.fSessionCount, 2);
    EXPECT_EQ(info.fLevelCount, 2);
    EXPECT_EQ(Text(info.fIntermediate.fMessage), "b");
    EXPECT_EQ(info.fIntermediate.fValue, 1);
    EXPECT_TRUE(info.fInner.fMessage.IsEmpty()); // the empty reader's state
    EXPECT_TRUE(info.fInner.fInterruptible);
    EXPECT_FLOAT_EQ(info.fFractionDone, 0.2f + 0.25f / 10);
    indicator->Progress(4);
    ASSERT_TRUE(indicator->GetProgressInfo(info));
    // Again one call behind: this snapshot was built by Progress(4), which found the 3 set before
    // it. The fraction is 2/10 + (3/4)/10 = 0.275.
    EXPECT_EQ(info.fIntermediate.fValue, 3);
    EXPECT_FLOAT_EQ(info.fFractionDone, 0.2f + 0.75f / 10);
}

// One thread reports a million values while another keeps reading. The reader must see values that
// never go back and fractions that fit the two sessions.
TEST(VProgressIndicator, ReaderPollsWhileTheWorkerProgresses)
{
    auto indicator = MakeIndicator();
    constexpr int64_t kCalls = 1000000;
    // Half of the outer session is done, so the total runs from 0.5, and the inner session can add
    // 1/10 at most. This gives the bounds 0.5 and 0.6 the reader checks.
    indicator->BeginSession(10, "outer", true, nullptr, 5);
    indicator->BeginSession(kCalls, "inner");
    std::atomic<bool> done{false};
    std::atomic<int64_t> reads{0};
    std::atomic<bool> ordered{true};
    std::atomic<bool> closing{false};
    std::thread reader([&] {
        int64_t last = -1;
        VProgressSessionInfo info;
        while (!done.load()) {
            if (indicator->GetProgressInfo(info)) {
                // What is read once the sessions start closing shows them closed.
                if (closing.load())
                    break;
                ++reads;
                // With two sessions open, the inner one is found in the intermediate slot.
                int64_t value = info.fIntermediate.fValue;
                if (value < last || info.fFractionDone < 0.5f || info.fFractionDone > 0.6f)
                    ordered = false;
                last = value;
            }
        }
    });
    for (int64_t i = 1; i <= kCalls; ++i)
        ASSERT_TRUE(indicator->Progress(i));
    // Let the reader see the end before the sessions close.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The worker may finish before the reader has had a single snapshot. More calls at the final
    // value serve its requests without making the value go back; the time limit keeps a failure
    // from hanging the test.
    while (reads.load() == 0 && std::chrono::steady_clock::now() < limit)
        indicator->Progress(kCalls);
    // Has to be set before the first EndSession. The reader looks at it after each successful
    // read, so a snapshot showing a closed session is dropped and not taken for a value out of
    // order.
    closing = true;
    indicator->EndSession();
    indicator->EndSession();
    done = true;
    reader.join();
    EXPECT_GT(reads.load(), 0);
    EXPECT_TRUE(ordered.load());
}

// An abort set before any session has no effect on a call made without one, but stays in force for
// the session begun afterwards. All three ways of reporting then answer false until it is cleared.
TEST(VProgressIndicator, AStopRequestStopsProgressCalls)
{
    auto indicator = MakeIndicator();
    indicator->SetUserAbort(true);
    EXPECT_TRUE(indicator->Progress(1)); // no session: goes on
    indicator->BeginSession(10, "work");
    EXPECT_FALSE(indicator->Progress(1));
    EXPECT_FALSE(indicator->Increment(1));
    EXPECT_FALSE(indicator->Decrement(1));
    indicator->SetUserAbort(false);
    EXPECT_TRUE(indicator->Progress(2));
}

namespace {

// What the task's progress calls answered.
struct DyingTaskRun {
    // Set before the task runs and owned by RunDyingTask, which keeps the indicator alive until
    // the task has ended.
    VProgressIndicator* fIndicator = nullptr;
    std::atomic<bool> fStarted{false};
    std::atomic<int32_t> fAnswer{-1}; // -1 none, 0 false, 1 true
};

// The task's body: opens a session, waits until its own state has passed "running", and stores
// what one progress call then answers.
int32_t ProgressUntilStopped(VTask* inTask)
{
    auto* run = static_cast<DyingTaskRun*>(inTask->GetKindData());
    run->fIndicator->BeginSession(100, "task");
    // Signalled only once the session is open, because without a session a progress call answers
    // true whatever happens.
    run->fStarted = true;
    // Wait to be killed, then ask once.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The limit lets the task end by itself if the kill never comes; the call below then answers
    // for a task still running.
    while (inTask->GetState() <= TaskState_Running && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    run->fAnswer = run->fIndicator->Progress(1) ? 1 : 0;
    run->fIndicator->EndSession();
    return 0;
}

// Runs one task against an indicator and returns its answer: 0 for stop, 1 for go on, -1 if it
// never got to ask.
int32_t RunDyingTask(bool inCanInterrupt)
{
    auto indicator = MakeIndicator();
    indicator->SetCanInterrupt(inCanInterrupt);
    // Lives on this stack and is used by the task through its kind data, so the task has to be
    // over before this function returns.
    DyingTaskRun run;
    run.fIndicator = indicator.Get();
    VTask* task = new VTask(nullptr, 0, eTaskStylePreemptive, ProgressUntilStopped);
    task->SetKindData(&run);
    EXPECT_TRUE(task->Run());
    // The kill must wait for this: ended earlier, the task might not have opened its session yet.
    EXPECT_TRUE(test::RunMessagesUntil([&] { return run.fStarted.load(); }));
    test::EndTask(task);
    return run.fAnswer.load();
}

} // namespace

// The same dying task is told to stop when interruption is allowed and to go on when it is not.
TEST(VProgressIndicator, ADyingTaskStopsProgressUnlessItCannotBeInterrupted)
{
    test::StartedTaskMgr tasks;
    EXPECT_EQ(RunDyingTask(true), 0);
    EXPECT_EQ(RunDyingTask(false), 1);
}

TEST(VProgressIndicator, CanInterruptForTheCurrentSessionOnly)
{
    auto indicator = MakeIndicator();
    indicator->SetCanInterrupt(false);
    indicator->BeginSession(10, "x");
    uint32_t changes = indicator->GetChangesVersion();
    // The second argument limits the change to the open session: its flag turns true, while the
    // indicator's own stays false.
    indicator->SetCanInterrupt(true, true);
    EXPECT_EQ(indicator->GetChangesVersion(), changes + 1);
    EXPECT_FALSE(indicator->GetCanInterrupt());
    indicator->UpdateSessionsInfos();
    indicator->SetMessage("y"); // message setters serve snapshots too
    VRefPtr<VRefCountedSessionInfo> snapshot = VRefPtr<VRefCountedSessionInfo>::Adopt(indicator->RetainSessionsInfos());
    ASSERT_NE(snapshot.Get(), nullptr);
    EXPECT_TRUE(snapshot->fInfos.back()->fInterruptible);
    EXPECT_EQ(Text(snapshot->fInfos.back()->fMessage), "x"); // built before the change
}

// Shows how the ways of filling a record differ: the copy constructor takes the remote flag along,
// while assignment leaves the target's own.
TEST(VProgressIndicatorInfo, CopiesCloneTheExtraInfoAndKeepTheRemoteFlag)
{
    VProgressIndicatorInfo source;
    source.SetAttribute("k", VLong(3));
    EXPECT_EQ(source.fExtraInfoVersion, 2u);
    source.fRemote = true;
    VProgressIndicatorInfo copy(source);
    EXPECT_TRUE(copy.fRemote);
    ASSERT_NE(copy.fExtraInfo, nullptr);
    // The copy has an object of its own, so a later change to one record's extra info does not
    // show in the other.
    EXPECT_NE(copy.fExtraInfo, source.fExtraInfo);
    VProgressIndicatorInfo assigned;
    assigned = source;
    EXPECT_FALSE(assigned.fRemote); // assignment leaves it
    EXPECT_TRUE(assigned.fUUID == source.fUUID);
    // The cast selects the assignment from a pointer. A null source empties the record: no extra
    // info, version 0, interruptible.
    assigned = static_cast<const VProgressIndicatorInfo*>(nullptr);
    EXPECT_EQ(assigned.fExtraInfo, nullptr);
    EXPECT_EQ(assigned.fExtraInfoVersion, 0u);
    EXPECT_TRUE(assigned.fInterruptible);
    // Removing counts as a change just as setting does, and Reset counts on as well (2, 3, 4),
    // whereas the null assignment above went back to 0.
    source.RemoveAttribute("k");
    EXPECT_EQ(source.fExtraInfoVersion, 3u);
    source.Reset();
    EXPECT_EQ(source.fExtraInfo, nullptr);
    EXPECT_EQ(source.fExtraInfoVersion, 4u);
}
