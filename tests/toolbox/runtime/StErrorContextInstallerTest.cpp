/*
 * Checks how nested error scopes record, filter and hand on thrown errors. A thrown error goes to
 * the innermost scope unless its code is filtered; when the scope closes, a keeping scope merges
 * its errors into the next context out and a dropping scope discards them. The first constructor
 * flag chooses keeping and the second silence, while a list of codes sets up a filter instead. The
 * stack of contexts belongs to the current task, and a base context takes errors thrown outside
 * the scopes.
 */
#include "StErrorContextInstaller.h"

#include "VErrorBase.h"
#include "VErrorContext.h"
#include "VErrorTaskContext.h"
#include "VTask.h"
#include "VTaskMgr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace qurn;

namespace {

const VError kA = MakeVError('test', 1);
const VError kB = MakeVError('test', 2);
const VError kEndOfFile = MakeToolboxError(200);

// Each test runs on a thread of its own, so that it starts from an empty error stack.
template <class F>
void OnFreshThread(F inBody)
{
    // Joined at once, so the bodies run one after another and may capture locals of the test. A
    // failing ASSERT in a body returns from that body, not from the test around it.
    std::thread(inBody).join();
}

} // namespace

TEST(StErrorContextInstaller, KeepingScopePassesErrorsOutAndDroppingScopeLosesThem)
{
    OnFreshThread([] {
        StErrorContextInstaller outer(true, false);
        {
            StErrorContextInstaller keeping(true, false);
            vThrowError(kA);
            EXPECT_EQ(keeping.GetLastError(), kA);
            // Nothing reaches the outer scope while the inner one is open; the merge happens when
            // it closes.
            EXPECT_EQ(outer.GetLastError(), VE_OK);
        }
        EXPECT_EQ(outer.GetLastError(), kA);
        {
            StErrorContextInstaller dropping(false, false);
            vThrowError(kB);
            EXPECT_EQ(dropping.GetLastError(), kB);
        }
        EXPECT_EQ(outer.GetLastError(), kA);
        // Still 1, for kA: kB went away with the dropping scope.
        EXPECT_EQ(outer.GetContext()->GetErrorCount(), 1u);
    });
}

TEST(StErrorContextInstaller, OutermostKeptScopeLeavesItsErrorsOnTheTask)
{
    OnFreshThread([] {
        VErrorContext* installed = nullptr;
        {
            StErrorContextInstaller scope(true, false);
            // Only the address is remembered. It is compared after the scope has closed and must
            // not be followed then.
            installed = scope.GetContext();
            vThrowError(kA);
            vThrowError(kB);
        }
        VTask* task = VTask::GetCurrent();
        EXPECT_EQ(task->GetLastError(), kB);
        VErrorTaskContext* stack = VTask::GetErrorContext(false);
        ASSERT_NE(stack, nullptr);
        ASSERT_EQ(stack->GetDepth(), 1u);
        EXPECT_NE(stack->GetContextAt(0), installed); // a plain copy took its place
        EXPECT_EQ(stack->GetContextAt(0)->GetErrorCount(), 2u);
        VTask::FlushErrors();
        EXPECT_EQ(task->GetLastError(), VE_OK);
    });
}

TEST(StErrorContextInstaller, FilteredCodeIsDroppedAloneAndOtherErrorsSurvive)
{
    OnFreshThread([] {
        StErrorContextInstaller outer(true, false);
        {
            StErrorContextInstaller reading({kEndOfFile});
            vThrowError(kA);
            vThrowError(kEndOfFile);
            // End of file was expected: it is no failure of the scope.
            EXPECT_EQ(reading.GetLastError(), kA);
            EXPECT_FALSE(reading.IsSilent());
            // A filtering scope still counts as keeping and not silent, so errors with other codes
            // pass outwards as usual.
            EXPECT_TRUE(reading.GetContext()->IsKeepingErrors());
        }
        ASSERT_EQ(outer.GetContext()->GetErrorCount(), 1u);
        EXPECT_EQ(outer.GetLastError(), kA);
    });
}

TEST(StErrorContextInstaller, FilterOfAnOuterScopeCoversInnerScopes)
{
    OnFreshThread([] {
        StErrorContextInstaller outer({kEndOfFile, kB});
        {
            StErrorContextInstaller inner(true, false);
            vThrowError(kB);
            vThrowError(kEndOfFile);
            EXPECT_EQ(inner.GetLastError(), VE_OK);
            vThrowError(kA);
            bool silent = true;
            VErrorBase* error = new VErrorBase(kEndOfFile, 0);
            // Pushing a filtered code directly counts as success too, but it leaves no record: the
            // outer scope ends up with kA alone.
            EXPECT_TRUE(VTask::GetErrorContext(false)->PushError(error, &silent));
            EXPECT_TRUE(silent);
            error->Release();
        }
        EXPECT_EQ(outer.GetContext()->GetErrorCount(), 1u);
        EXPECT_EQ(outer.GetLastError(), kA);
    });
}

TEST(StErrorContextInstaller, SilentScopeStillRecords)
{
    OnFreshThread([] {
        StErrorContextInstaller outer(true, false);
        StErrorContextInstaller quiet(true, true);
        VErrorTaskContext* stack = VTask::GetErrorContext(false);
        bool silent = false;
        VErrorBase* error = new VErrorBase(kA, 0);
        EXPECT_TRUE(stack->PushError(error, &silent));
        // Gives up the creator's reference from new; the scope is still asked for the error
        // afterwards.
        error->Release();
        // The variable started as false, so PushError must have set it from the scope's silence.
        EXPECT_TRUE(silent);
        EXPECT_EQ(quiet.GetLastError(), kA);
    });
}

TEST(StErrorContextInstaller, TaskLastErrorLooksOnlyAtTheInnermostContext)
{
    OnFreshThread([] {
        vThrowError(kA); // into the base context
        StErrorContextInstaller scope(true, false);
        VTask* task = VTask::GetCurrent();
        // The task asks only the innermost context, which is still empty. GetLast, GetFirst and
        // Find on the stack look through the outer contexts as well and so do find kA.
        EXPECT_EQ(task->GetLastError(), VE_OK);
        VErrorTaskContext* stack = VTask::GetErrorContext(false);
        ASSERT_NE(stack->GetLast(), nullptr);
        EXPECT_EQ(stack->GetLast()->GetError(), kA);
        EXPECT_EQ(stack->GetFirst()->GetError(), kA);
        vThrowError(kB);
        EXPECT_EQ(task->GetLastError(), kB);
        EXPECT_EQ(stack->Find(kA), stack->GetFirst());
        VErrorContext all;
        stack->GetErrors(all);
        // One error comes from the base context and one from the open scope.
        EXPECT_EQ(all.GetErrorCount(), 2u);
    });
}

TEST(StErrorContextInstaller, OutOfMemoryMarkSurvivesLaterScopes)
{
    OnFreshThread([] {
        StErrorContextInstaller outer(true, false);
        {
            StErrorContextInstaller first(true, false);
            vThrowError(VE_MEMORY_FULL);
        }
        {
            StErrorContextInstaller second(true, false);
            vThrowError(kA);
        }
        // The first scope handed its mark outwards on closing. The second scope merges only kA,
        // and that must not clear the mark again.
        EXPECT_TRUE(outer.GetContext()->FailedForMemory());
        EXPECT_TRUE(VTask::GetCurrent()->FailedForMemory());
    });
}

TEST(StErrorContextInstaller, EmptyScopesReuseOneContext)
{
    OnFreshThread([] {
        VErrorContext* first = nullptr;
        {
            StErrorContextInstaller scope(true, false);
            // Kept for comparing addresses only, as the scope that lent it is about to close.
            first = scope.GetContext();
        }
        StErrorContextInstaller again(false, true);
        EXPECT_EQ(again.GetContext(), first);
        // The reused context must take on the flags of its new scope: the earlier one was keeping
        // and not silent, this one is dropping and silent.
        EXPECT_FALSE(again.GetContext()->IsKeepingErrors());
        EXPECT_TRUE(again.GetContext()->IsSilent());
    });
}

TEST(StErrorContextInstaller, ErrorsOutsideAnyScopeAreBounded)
{
    OnFreshThread([] {
        for (int i = 0; i < 1000; ++i)
            vThrowError(MakeVError('test', i));
        VErrorTaskContext* stack = VTask::GetErrorContext(false);
        ASSERT_EQ(stack->GetDepth(), 1u);
        VErrorContext* base = stack->GetContextAt(0);
        EXPECT_EQ(base->GetErrorCount(), VErrorTaskContext::kMaxBaseErrors);
        // Codes 0 to 999 were thrown, so this is the newest one: at the bound, the latest error is
        // still taken in.
        EXPECT_EQ(base->GetLastError(), MakeVError('test', 999));

        // Kept scopes closing onto the base are bounded the same way.
        {
            StErrorContextInstaller scope(true, false);
            for (int i = 0; i < 200; ++i)
                vThrowError(kA);
            // The open scope holds all 200. The bound applies when they are merged into the base,
            // which is already full.
            EXPECT_EQ(scope.GetContext()->GetErrorCount(), 200u);
        }
        EXPECT_EQ(stack->GetContextAt(0)->GetErrorCount(), VErrorTaskContext::kMaxBaseErrors);
    });
}

TEST(StErrorContextInstaller, ErrorsAreRecordedOnEveryThreadWithOrWithoutTheManager)
{
    // Round 0 runs before this test starts the manager and round 1 after it, with the same checks
    // in both.
    for (int round = 0; round < 2; ++round) {
        if (round == 1) {
            ASSERT_TRUE(VTaskMgr::Init());
        }
        std::atomic<VError> seen[4];
        std::thread threads[4];
        for (int t = 0; t < 4; ++t) {
            // The index is copied because the loop goes on changing it. The arrays are captured by
            // reference and outlive the threads, which are joined in the same round.
            threads[t] = std::thread([&, t] {
                StErrorContextInstaller scope(true, false);
                vThrowError(MakeVError('thrd', t));
                seen[t] = scope.GetLastError();
            });
        }
        for (auto& thread : threads)
            thread.join();
        for (int t = 0; t < 4; ++t)
            EXPECT_EQ(seen[t].load(), MakeVError('thrd', t));

        StErrorContextInstaller scope(true, false);
        vThrowError(kA);
        EXPECT_EQ(scope.GetLastError(), kA);
        // The recorded task ID must match what the manager reports for this thread, in the round
        // before Init as well.
        EXPECT_EQ(scope.GetContext()->GetLast()->GetTaskID(), VTaskMgr::sInstance.GetCurrentTaskID());
    }
    VTaskMgr::DeInit();
}

TEST(StErrorContextInstaller, MergeAndFlushPassesErrorsOnAndKeepsTheScopeOpen)
{
    OnFreshThread([] {
        StErrorContextInstaller outer(true, false);
        StErrorContextInstaller inner(true, false);
        vThrowError(kA);
        // Hands kA to the outer scope without closing the inner one, whose context is then empty.
        // The argument shows up as its silence, which was off before.
        VTask::GetErrorContext(false)->MergeAndFlushLastContext(true);
        EXPECT_EQ(inner.GetLastError(), VE_OK);
        EXPECT_TRUE(inner.GetContext()->IsSilent());
        EXPECT_EQ(outer.GetLastError(), kA);
    });
}
