#include "CSQLHandle.h"

#include "CHConnection.h"
#include "CHEnvironment.h"
#include "CHStatement.h"
#include "ODBCInternal.h"
#include "StringUtils.h"
#include "VProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cwchar>
#include <future>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string U8(const qurn::VString& s) { return StringUtils::ToUTF8(s); }

// A handle with one text slot (attribute 1) and one 64-bit slot (attribute 2).
class CTestHandle : public CSQLHandle {
public:
    explicit CTestHandle(CSQLHandle* parent = nullptr)
        : CSQLHandle(parent, kHandle_Stmt)
    {
        ATTR_INIT_STR(fText);
        ATTR_INIT_LEN(fLength, 0);
    }
    ~CTestHandle() override { ATTR_FREE(fText); }
    AttributeValue* GetAttributePtr(int32_t attribute, int16_t, uint32_t) override
    {
        if (attribute == 1)
            return &fText;
        if (attribute == 2)
            return &fLength;
        PushError(kSQLState_HY092);
        return nullptr;
    }
    using CSQLHandle::SetAttribute;
    void SetAttribute(AttributeValue& slot, int32_t, void* value, int64_t, int16_t) override
    {
        if (slot.fKind == kAttrKind_Text) {
            delete slot.fText;
            slot.fText = static_cast<qurn::VString*>(value);
        } else {
            slot.fInt64 = reinterpret_cast<intptr_t>(value);
        }
    }
    CSQLHandle* _CreateChild(int16_t) override { return nullptr; }

    AttributeValue fText;
    AttributeValue fLength;
};

} // namespace

TEST(CSQLHandleTest, SeverityRulesAndNewestFirst)
{
    CTestHandle h;
    EXPECT_EQ(h.PushError(kSQLState_01004), kSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(h.PushError(kSQLState_HY000, "boom"), kSQL_ERROR);
    EXPECT_EQ(h.PushError(kSQLState_01S02), kSQL_ERROR); // a warning never lowers an error
    ASSERT_EQ(h.CountDiagRecs(), 3);
    EXPECT_STREQ(h.GetDiagRec(1)->GetSQLState(), "01S02");
    EXPECT_STREQ(h.GetDiagRec(2)->GetSQLState(), "HY000");
    EXPECT_EQ(h.GetDiagRec(0), nullptr);
    EXPECT_EQ(h.GetDiagRec(4), nullptr);
    qurn::VString text;
    h.GetDiagRec(2)->GetFullText(text);
    EXPECT_EQ(U8(text), "General error:\nboom");

    h.FlushErrors();
    EXPECT_EQ(h.GetState(), kSQL_SUCCESS);
    EXPECT_EQ(h.CountDiagRecs(), 0);

    h.SetState(kSQL_NO_DATA);
    EXPECT_EQ(h.PushError(kSQLState_01000), kSQL_NO_DATA);
    EXPECT_EQ(h.PushError(kSQLState_00000), kSQL_NO_DATA);
    EXPECT_EQ(h.CountDiagRecs(), 1);
}

TEST(CSQLHandleTest, ConstructionFailureRecordsGoToTheParentOrStayOnAParentlessHandle)
{
    CTestHandle parent;
    CTestHandle child(&parent);
    child._SetConstructorFailure("broken");
    EXPECT_EQ(child.CountDiagRecs(), 0);
    ASSERT_EQ(parent.CountDiagRecs(), 1);
    EXPECT_STREQ(parent.GetDiagRec(1)->GetSQLState(), "HY001");

    // A start failure of a first handle is kept on that handle, not dropped.
    CTestHandle orphan;
    orphan._SetConstructorFailure("Can't init the threading system.");
    ASSERT_EQ(orphan.CountDiagRecs(), 1);
    EXPECT_EQ(U8(orphan.GetDiagRec(1)->GetText()), "Can't init the threading system.");
    EXPECT_EQ(orphan.GetState(), kSQL_ERROR);
}

TEST(CSQLHandleTest, PoolKnowsExactlyTheLiveHandlesAndTheToolboxStartsOnce)
{
    int16_t before = CSQLHandle::GetHandleType(static_cast<const void*>(nullptr));
    EXPECT_EQ(before, kHandle_None);
    auto* h = new CTestHandle;
    EXPECT_TRUE(CSQLHandle::IsToolboxStarted());
    EXPECT_NE(qurn::VProcess::Get(), nullptr);
    EXPECT_NE(CSQLHandle::sSQLKeywords, nullptr);
    EXPECT_EQ(CSQLHandle::GetHandleType(h->GetHandleValue()), kHandle_Stmt);
    EXPECT_TRUE(CSQLHandle::IsLiveObject(h, kHandle_Stmt));
    int dummy = 0;
    EXPECT_EQ(CSQLHandle::GetHandleType(&dummy), kHandle_None);
    EXPECT_EQ(CSQLHandle::GetHandleType(static_cast<const void*>(h)), kHandle_None); // an address is no value
    qurn::VProcess* process = CSQLHandle::sQurnkitProcess;
    auto* other = new CTestHandle;
    EXPECT_EQ(CSQLHandle::sQurnkitProcess, process);
    delete other;
    delete h;
}

TEST(CSQLHandleTest, KeywordListHas242WordsInOrder)
{
    CTestHandle h;
    std::string words = U8(*CSQLHandle::sSQLKeywords);
    size_t count = 1;
    for (char c : words)
        count += c == ',';
    EXPECT_EQ(count, 242u);
    EXPECT_EQ(words.rfind("ABSOLUTE,ACTION,", 0), 0u);
    EXPECT_NE(words.find(",CATALOG,BOOLEAN,BLOB,CLOB,CHAR,"), std::string::npos);
    EXPECT_NE(words.find(",ROWS,SCHEMA,"), std::string::npos);
    EXPECT_EQ(words.substr(words.size() - 5), ",ZONE");
}

// A text read back reports its whole length, writes what fits of it (whole
// characters and a terminator, never past the buffer) and says 01004 when
// cut; a null buffer asks for the length alone.
TEST(CSQLHandleTest, TextAttributesAreCutAndReportTheWholeLength)
{
    CTestHandle h;
    h.SetAttribute(1, const_cast<wchar_t*>(L"abcdef"), StringUtils::kNTS, 0, eAccess_AppWrite);
    ASSERT_EQ(h.GetState(), kSQL_SUCCESS);

    const struct {
        int64_t bytes;
        const wchar_t* text; // null: nothing written
        int16_t state;
    } cases[] = {
        {64, L"abcdef", kSQL_SUCCESS}, {28, L"abcdef", kSQL_SUCCESS},          {27, L"abcde", kSQL_SUCCESS_WITH_INFO},
        {24, L"abcde", kSQL_SUCCESS_WITH_INFO}, {10, L"a", kSQL_SUCCESS_WITH_INFO}, {4, L"", kSQL_SUCCESS_WITH_INFO},
        {3, nullptr, kSQL_SUCCESS_WITH_INFO}, {1, nullptr, kSQL_SUCCESS_WITH_INFO}, {0, nullptr, kSQL_SUCCESS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        h.FlushErrors();
        wchar_t buffer[17];
        std::fill(std::begin(buffer), std::end(buffer), L'z');
        int64_t length = c.bytes;
        h.GetAttribute(1, buffer, length, 0, eAccess_AppRead);
        EXPECT_EQ(length, 24);
        EXPECT_EQ(h.GetState(), c.state);
        if (c.state == kSQL_SUCCESS_WITH_INFO) {
            EXPECT_STREQ(h.GetDiagRec(1)->GetSQLState(), "01004");
        }
        const size_t written = c.text != nullptr ? std::wcslen(c.text) + 1 : 0;
        if (c.text != nullptr) {
            EXPECT_EQ(std::wstring(buffer), c.text);
        }
        for (size_t i = written; i < std::size(buffer); ++i)
            EXPECT_EQ(buffer[i], L'z') << "written past the text at " << i;
    }

    // Without a buffer: the length alone.
    h.FlushErrors();
    int64_t length = 0;
    h.GetAttribute(1, nullptr, length, 0, eAccess_AppRead);
    EXPECT_EQ(h.GetState(), kSQL_SUCCESS);
    EXPECT_EQ(length, 24);
    // A negative buffer length is refused.
    wchar_t buffer[4] = {L'z'};
    length = -1;
    h.GetAttribute(1, buffer, length, 0, eAccess_AppRead);
    EXPECT_EQ(h.GetState(), kSQL_ERROR);
    EXPECT_STREQ(h.GetDiagRec(1)->GetSQLState(), "HY090");
    EXPECT_EQ(buffer[0], L'z');

    h.FlushErrors();
    h.SetAttribute(1, const_cast<wchar_t*>(L"abc"), 5, 0, eAccess_AppWrite);
    EXPECT_EQ(h.GetState(), kSQL_ERROR);
    EXPECT_EQ(U8(*h.fText.fText), "abcdef") << "a refused value changes nothing";
}

TEST(CSQLHandleTest, SixtyFourBitSlotsAndMultiFieldRequests)
{
    CTestHandle h;
    h.SetAttribute(2, reinterpret_cast<void*>(intptr_t(0x123456789abLL)), 0, 0, eAccess_AppWrite);
    int64_t value = 0;
    int64_t length = 0;
    h.GetAttribute(2, &value, length, 0, eAccess_AppRead);
    EXPECT_EQ(value, 0x123456789abLL);
    EXPECT_EQ(length, 8);

    wchar_t text[8];
    int64_t number = 0;
    AttributeParser parsers[] = {{1, text, sizeof(text)}, {2, nullptr, 0}, {2, &number, 8}};
    h.GetAttributes(3, parsers, 0);
    EXPECT_EQ(number, 0x123456789abLL);
}

TEST(CSQLHandleTest, TransactionWalkReportsFailingChildren)
{
    CSQLHandle* env = nullptr;
    ASSERT_EQ(internalSQLAllocHandle(kHandle_Env, nullptr, &env), kSQL_SUCCESS);
    CSQLHandle* dbc = nullptr;
    ASSERT_EQ(internalSQLAllocHandle(kHandle_Dbc, env, &dbc), kSQL_SUCCESS);
    env->SQLEndTran(0);
    EXPECT_EQ(env->GetState(), kSQL_SUCCESS);
    CSQLHandle* stmt = nullptr;
    ASSERT_EQ(internalSQLAllocHandle(kHandle_Stmt, dbc, &stmt), kSQL_SUCCESS);
    // A connection without a server has no transaction to end, statements or none.
    dbc->SQLEndTran(0);
    EXPECT_EQ(dbc->GetState(), kSQL_SUCCESS);
    void* const values[] = {stmt->GetHandleValue(), dbc->GetHandleValue()};
    delete env; // and with it the connection and the statement
    for (void* value : values)
        EXPECT_FALSE(CSQLHandle::IsLive(value));
}

// An ODBC 3 application sees every type as it is; an ODBC 2 one the ODBC 2
// codes of dates and times; the MSAccess flag makes every date and time
// SQL_TIMESTAMP and reals doubles.
TEST(CSQLHandleTest, ShownTypesByVersionAndFlag)
{
    struct Version2 : CTestHandle {
        int32_t GetODBCVersion() override { return 2; }
    };
    CTestHandle odbc3;
    Version2 odbc2;
    CTestHandle access;
    access.SetClientFlags(false, true, false);
    const struct {
        int32_t code, odbc3, odbc2, access;
    } cases[] = {
        {91, 91, 9, 11},  {92, 92, 10, 11},   {93, 93, 11, 11},   {110, 110, -89, 11}, {4, 4, 4, 4},
        {12, 12, 12, 12}, {8, 8, 8, 8},       {7, 7, 7, 8},       {-5, -5, -5, -5},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(odbc3.ShownType(c.code), c.odbc3) << c.code;
        EXPECT_EQ(odbc2.ShownType(c.code), c.odbc2) << c.code;
        EXPECT_EQ(access.ShownType(c.code), c.access) << c.code;
    }
}

TEST(CSQLHandleTest, TheFirstEnvironmentBringsAHiddenOneThatKeepsTheToolboxStarted)
{
    CSQLHandle* env = nullptr;
    ASSERT_EQ(internalSQLAllocHandle(kHandle_Env, nullptr, &env), kSQL_SUCCESS);
    EXPECT_EQ(CSQLHandle::CountLiveHandles(), 2);
    qurn::VProcess* process = CSQLHandle::sQurnkitProcess;
    delete env;
    EXPECT_EQ(CSQLHandle::CountLiveHandles(), 1);
    EXPECT_EQ(CSQLHandle::sQurnkitProcess, process);
    ASSERT_EQ(internalSQLAllocHandle(kHandle_Env, nullptr, &env), kSQL_SUCCESS);
    EXPECT_EQ(CSQLHandle::CountLiveHandles(), 2);
    EXPECT_EQ(internalSQLAllocHandle(kHandle_Env, nullptr, nullptr), kSQL_ERROR);
    delete env;
}

// At the limit on live handles an allocation answers SQL_ERROR with HY014 on
// its input handle alone, and makes nothing: a statement comes with its four
// descriptors or not at all. An environment has no input handle: its output
// is null and nothing is recorded. With room enough each allocates again.
TEST(CSQLHandleTest, TheLimitOnHandlesIsHY014OnTheInputHandle)
{
    CSQLHandle* env = nullptr;
    ASSERT_EQ(internalSQLAllocHandle(kHandle_Env, nullptr, &env), kSQL_SUCCESS);
    CSQLHandle* dbc = nullptr;
    ASSERT_EQ(internalSQLAllocHandle(kHandle_Dbc, env, &dbc), kSQL_SUCCESS);
    struct Case {
        const char* fWhat;
        int16_t fType;
        CSQLHandle* fParent;
        uint32_t fRoom;   // handles that may still be made
        uint32_t fNeeded; // handles the allocation makes
    } const cases[] = {
        {"environment", kHandle_Env, nullptr, 0, 1}, {"connection", kHandle_Dbc, env, 0, 1},
        {"descriptor", kHandle_Desc, dbc, 0, 1},     {"statement", kHandle_Stmt, dbc, 0, 5},
        {"statement", kHandle_Stmt, dbc, 1, 5},      {"statement", kHandle_Stmt, dbc, 4, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fWhat) + " with room for " + std::to_string(c.fRoom));
        const int32_t live = CSQLHandle::CountLiveHandles();
        CSQLHandle* made = env; // not null: the refusal sets it
        CSQLHandle::SetLiveHandleLimit(static_cast<uint32_t>(live) + c.fRoom);
        const int16_t refused = internalSQLAllocHandle(c.fType, c.fParent, &made);
        CSQLHandle::SetLiveHandleLimit(static_cast<uint32_t>(live) + c.fNeeded);
        CSQLHandle* allowed = nullptr;
        const int16_t allocated = internalSQLAllocHandle(c.fType, c.fParent, &allowed);
        CSQLHandle::SetLiveHandleLimit(0);

        EXPECT_EQ(refused, kSQL_ERROR);
        EXPECT_EQ(made, nullptr);
        if (c.fParent != nullptr) {
            ASSERT_EQ(c.fParent->CountDiagRecs(), 1);
            EXPECT_EQ(c.fParent->GetDiagRec(1)->GetSQLState(), std::string("HY014"));
            EXPECT_EQ(c.fParent->GetState(), kSQL_ERROR);
            c.fParent->FlushErrors();
        }
        ASSERT_EQ(allocated, kSQL_SUCCESS);
        ASSERT_NE(allowed, nullptr);
        EXPECT_EQ(CSQLHandle::CountLiveHandles(), live + static_cast<int32_t>(c.fNeeded));
        delete allowed;
        EXPECT_EQ(CSQLHandle::CountLiveHandles(), live);
    }
    delete env;
}

// The calls of a statement, as SQLCancel counts them without a lock, against
// the bookkeeping they replaced (a mutex around a count of the calls in
// progress, the next ticket, the first ticket not cancelled, whether the
// statement has something to close and whether a close is owed): on random
// sequences, every cancel answers what it answered, every call in progress is
// cancelled exactly when it was, and a cancel that finds no call leaves one
// close to take exactly when there is something to close, which no call's
// ticket shows.
TEST(CStatementCallsTest, CancelsExactlyTheCallsTheLockedCountCancelled)
{
    using ECancelled = CStatementCalls::ECancelled;
    std::mt19937 random(74);
    for (int run = 0; run < 300; ++run) {
        CStatementCalls calls;
        uint64_t nextTicket = 1;
        uint64_t cancelledBelow = 0;
        bool closable = false;
        bool closeOwed = false;
        struct Call {
            uint64_t fOldTicket;
            uint64_t fTicket;
        };
        std::vector<Call> inProgress;
        const unsigned cancelWeight = 1 + random() % 4; // of 10: rare to frequent cancels
        for (int step = 0; step < 200; ++step) {
            const unsigned what = random() % 10;
            if (what < cancelWeight) {
                ECancelled expected = ECancelled::kReached;
                if (!inProgress.empty())
                    cancelledBelow = nextTicket;
                else if (closable)
                    expected = ECancelled::kClose, closeOwed = true;
                else
                    expected = ECancelled::kIdle;
                ASSERT_EQ(calls.Cancel(), expected) << "run " << run << " step " << step;
            } else if (what == 9) {
                ASSERT_EQ(calls.TakeIdleClose(), closeOwed) << "run " << run << " step " << step;
                closeOwed = false;
            } else if (what == 8) {
                // A call ending tells what it leaves.
                closable = random() % 2 == 0;
                calls.SetClosable(closable);
            } else if (what < cancelWeight + (8 - cancelWeight) / 2 && !inProgress.empty()) {
                // Calls end in any order (threads).
                inProgress.erase(inProgress.begin() + static_cast<long>(random() % inProgress.size()));
                calls.Leave();
            } else {
                inProgress.push_back({nextTicket++, CStatementCalls::TicketOf(calls.Enter())});
            }
            for (const Call& call : inProgress)
                ASSERT_EQ(calls.IsCancelled(call.fTicket), call.fOldTicket < cancelledBelow)
                    << "run " << run << " step " << step;
        }
    }
}

// From other threads: a cancel reaches the calls begun before it, not those
// begun after. One that finds a statement with something to close leaves the
// close to whichever thread takes it first, once, and ends no call that
// begins later.
TEST(CStatementCallsTest, ACancelFromAnotherThreadReachesTheCallsBegunBeforeIt)
{
    using ECancelled = CStatementCalls::ECancelled;
    CStatementCalls calls;
    EXPECT_EQ(calls.Cancel(), ECancelled::kIdle);
    std::promise<void> entered;
    std::promise<void> cancelled;
    std::promise<void> second;
    std::promise<void> woken;
    bool firstCancelled = false;
    bool secondCancelled = true;
    std::thread caller([&] {
        const uint64_t ticket = CStatementCalls::TicketOf(calls.Enter());
        entered.set_value();
        cancelled.get_future().wait();
        firstCancelled = calls.IsCancelled(ticket);
        calls.Leave();
        second.get_future().wait();
        const uint64_t next = CStatementCalls::TicketOf(calls.Enter());
        woken.set_value();
        secondCancelled = calls.IsCancelled(next);
        calls.Leave();
    });
    entered.get_future().wait();
    EXPECT_EQ(calls.Cancel(), ECancelled::kReached);
    cancelled.set_value();
    second.set_value();
    woken.get_future().wait();
    caller.join();
    EXPECT_TRUE(firstCancelled);
    EXPECT_FALSE(secondCancelled);
    EXPECT_FALSE(calls.TakeIdleClose()) << "a cancel that reached a call marked a close too";

    // Something to close: a close is owed, once however many cancels find the
    // statement idle; the calls that begin after them see it as they begin
    // and are not cancelled.
    calls.SetClosable(true);
    EXPECT_EQ(calls.Cancel(), ECancelled::kClose);
    EXPECT_EQ(calls.Cancel(), ECancelled::kClose);
    EXPECT_TRUE(calls.IsCloseMarked());
    std::atomic<int> takers{0};
    std::atomic<int> sawMark{0};
    std::vector<std::thread> racers;
    std::vector<char> laterCancelled(4, 1);
    for (size_t k = 0; k < laterCancelled.size(); ++k)
        racers.emplace_back([&, k] {
            const uint64_t word = calls.Enter();
            if (CStatementCalls::CloseMarkedIn(word))
                ++sawMark;
            if (calls.TakeIdleClose())
                ++takers;
            laterCancelled[k] = calls.IsCancelled(CStatementCalls::TicketOf(word)) ? 1 : 0;
            calls.Leave();
        });
    for (std::thread& racer : racers)
        racer.join();
    EXPECT_EQ(takers.load(), 1);
    EXPECT_GE(sawMark.load(), 1);
    EXPECT_EQ(std::count(laterCancelled.begin(), laterCancelled.end(), 1), 0);
    EXPECT_FALSE(calls.TakeIdleClose());
    EXPECT_FALSE(calls.IsCloseMarked());
}

// A cancel waits for the stop request of the calls it reached alone (issue
// 109: a cancel in a fetch loop waited for each later fetch's request, as
// long as the loop went on). Each call's stoppable wait is played here in
// the order the threads may take: the reached call's wait ends (its stop
// request has gone, or its reply came), and the next call's begins, before
// the canceller looks; the canceller returns, and the later wait is not
// ended for it. One that looks while the reached call's wait is on waits
// until that wait ends.
TEST(CStatementCallsTest, ACancelWaitsForTheStopRequestOfTheCallsItReachedAlone)
{
    using ECancelled = CStatementCalls::ECancelled;
    CStatementCalls calls;
    const uint64_t first = CStatementCalls::TicketOf(calls.Enter());
    calls.BeginStoppableWait(first);
    uint64_t cancel = 0;
    ASSERT_EQ(calls.Cancel(&cancel), ECancelled::kReached);
    calls.EndStoppableWait();
    calls.Leave();
    const uint64_t next = CStatementCalls::TicketOf(calls.Enter());
    EXPECT_FALSE(calls.IsCancelled(next));
    calls.BeginStoppableWait(next);
    // With no time limit that a test could reach: a canceller that waited for
    // the later call would hang here.
    calls.WaitForStopSent(cancel);

    // A second cancel reaches the call now waiting: its canceller waits
    // until the wait ends.
    ASSERT_EQ(calls.Cancel(&cancel), ECancelled::kReached);
    std::atomic<bool> returned{false};
    std::thread canceller([&] {
        calls.WaitForStopSent(cancel);
        returned = true;
    });
    // Whatever the canceller has done by now, it has not returned: the wait
    // it waits for is still on.
    std::this_thread::yield();
    EXPECT_FALSE(returned.load());
    calls.EndStoppableWait();
    canceller.join();
    EXPECT_TRUE(returned.load());
    calls.Leave();
}

// SQLCancel's part without the gate, at each place a statement's calls can
// stand, with the connection's gate held where the place needs it (as a call
// on another statement, or a reading of the statement's own diagnostics,
// holds it): a call in progress, waiting for the gate or holding it, of the
// functions a cancel ends or of any other, is reached and nothing is left to
// close; a statement with no call and a cursor is left to be closed, at once
// and without waiting for the gate, by its next call, and no call that
// begins after the cancel is cancelled; one with nothing to close is left
// alone, the gate busy or not. No cancel here waits: each is made on the
// test's thread while another holds the gate.
TEST(CStatementCallsTest, ACancelReachesTheCallsInProgressOrClosesBeforeAnyLaterCall)
{
    auto* statement = new CTestHandle;
    void* const value = statement->GetHandleValue();
    CStatementCalls& calls = *statement->GetCalls();
    // The statement tells its calls whether it has a cursor (as a
    // statement's holder of the gate does when it opens or closes one).
    const auto leaveCursor = [&](bool inHolds) { calls.SetClosable(inHolds); };
    const auto waitUntilBegun = [&](uint32_t inCalls) {
        while (calls.CountInProgress() != inCalls)
            std::this_thread::yield();
    };
    struct Seen {
        bool fCancelled = false;
        bool fTookClose = false;
    };
    // A call on its own thread, that holds the gate until go is set.
    const auto call = [&](EFrameCall inCall, Seen& outSeen, std::promise<void>* outHolding,
                          std::shared_future<void> inGo) {
        return std::thread([=, &outSeen] {
            StHandleFrame frame(kHandle_Stmt, value, inCall);
            outSeen.fCancelled = frame.Cancelled();
            outSeen.fTookClose = frame.TakeIdleClose();
            if (outHolding != nullptr)
                outHolding->set_value();
            inGo.wait();
        });
    };
    std::promise<void> ready;
    const std::shared_future<void> now = ready.get_future().share();
    ready.set_value();

    for (const bool cursor : {false, true}) {
        SCOPED_TRACE(cursor ? "with a cursor" : "without a cursor");
        leaveCursor(cursor);
        {
            // Waiting for the gate: cancelled, it runs nothing.
            Seen seen;
            std::thread waiting;
            {
                StGateLock busy(*statement);
                waiting = call(EFrameCall::kCancellable, seen, nullptr, now);
                waitUntilBegun(1);
                EXPECT_TRUE(CHStatement::PostCancel(value));
            }
            waiting.join();
            EXPECT_TRUE(seen.fCancelled);
            EXPECT_FALSE(seen.fTookClose);
        }
        for (const EFrameCall kind : {EFrameCall::kCancellable, EFrameCall::kOnStatement}) {
            // Holding the gate, a call that a cancel ends or any other: reached.
            Seen seen;
            std::promise<void> holding;
            std::promise<void> go;
            std::thread running = call(kind, seen, &holding, go.get_future().share());
            holding.get_future().wait();
            EXPECT_TRUE(CHStatement::PostCancel(value));
            go.set_value();
            running.join();
            EXPECT_FALSE(seen.fCancelled) << "cancelled before it had the gate";
            EXPECT_FALSE(calls.TakeIdleClose()) << "a cancel that reached a call left a close";
        }
    }

    // No call, a cursor, the gate busy: the cancel answers at once and leaves
    // the close, which the call that begins after it takes, not cancelled.
    leaveCursor(true);
    {
        Seen seen;
        std::thread later;
        {
            StGateLock busy(*statement);
            EXPECT_TRUE(CHStatement::PostCancel(value));
            EXPECT_TRUE(CHStatement::PostCancel(value)) << "a second cancel of the idle statement";
            EXPECT_TRUE(calls.IsCloseMarked());
            later = call(EFrameCall::kCancellable, seen, nullptr, now);
            waitUntilBegun(1);
        }
        later.join();
        EXPECT_FALSE(seen.fCancelled) << "a call that began after the cancel was cancelled";
        EXPECT_TRUE(seen.fTookClose);
        EXPECT_FALSE(calls.TakeIdleClose()) << "two closes for one idle statement";
    }
    // The gate free: the close waits for the statement's next call all the
    // same, which a frame that does not count (the diagnostics') does not take.
    EXPECT_TRUE(CHStatement::PostCancel(value));
    {
        StHandleFrame diagnostics(kHandle_Stmt, value, EFrameCall::kOther);
        EXPECT_FALSE(diagnostics.TakeIdleClose());
    }
    {
        StHandleFrame next(kHandle_Stmt, value, EFrameCall::kOnStatement);
        EXPECT_TRUE(next.TakeIdleClose());
    }

    // No call and nothing to close: the cancel does nothing, the gate busy
    // or not; the call that begins next is not cancelled.
    leaveCursor(false);
    for (const bool busy : {true, false}) {
        Seen seen;
        std::thread next;
        {
            std::optional<StGateLock> held;
            if (busy)
                held.emplace(*statement);
            EXPECT_TRUE(CHStatement::PostCancel(value));
            next = call(EFrameCall::kCancellable, seen, nullptr, now);
        }
        next.join();
        EXPECT_FALSE(seen.fCancelled);
        EXPECT_FALSE(seen.fTookClose);
    }
    EXPECT_FALSE(calls.TakeIdleClose());
    EXPECT_FALSE(CHStatement::PostCancel(static_cast<const void*>(nullptr)));
    EXPECT_EQ(calls.CountInProgress(), 0u);
    delete statement;
}
