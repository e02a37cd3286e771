// SQLCancel from another thread, through the iODBC driver manager: a cancel
// ends its own statement's call (HY008) and touches nothing else of the
// connection (its other statements, its transaction); a call waiting for the
// connection is cancelled too and runs nothing; several cancels each reach
// their own statement; a statement with no call in progress has its cursor
// closed; in manual-commit mode the statement after a cancel is in a
// transaction whatever the given-up text did. Statements are held at the
// server with its test_hold() hook, so that nothing depends on how long a
// query takes. The server of the project is told to stop a cancelled
// request, and the call reads its reply on: HY008 only when nothing of the
// statement stays (a stopped write that took its transaction with it is
// said, and that transaction ends only with SQLEndTran), the statement's own
// result when it had finished first; a write stopped while it waits for its
// turn never runs. One that speaks the protocol alone runs it to its end,
// and the driver drops its reply before the next request.
#include "DriverManagerFixture_p.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <thread>

using kyvo::test::ExecDirect;
using kyvo::test::LiteServer;
using kyvo::test::LiteServerOptions;
using kyvo::test::ServerKind;

namespace {

// How long a call on another thread may take to end before the test gives up
// on it: generous, since eight builds may run at once.
constexpr auto kCallLimit = std::chrono::seconds(60);

const char kInitSql[] = "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT);"
                        "INSERT INTO t VALUES (1, 'a'), (2, 'b'), (3, 'c');";

template <class T>
bool Ends(std::future<T>& ioCall)
{
    return ioCall.wait_for(kCallLimit) == std::future_status::ready;
}

class CancelFixture : public kyvo::test::DriverManagerFixture {
protected:
    // A server of the kind given, with holds and the request log, and the
    // fixture's connection with three statements on it: fStmt, fB and fC.
    void Start(ServerKind inKind)
    {
        LiteServerOptions options;
        options.initSql = kInitSql;
        options.plainProtocol = inKind == ServerKind::kProtocolAlone;
        options.holds = true;
        options.logRequests = true;
        fServer = std::make_unique<LiteServer>(options);
        ConnectTo(*fServer, "KyvoCancel");
        if (HasFatalFailure())
            return;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, fDbc, &fB), SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, fDbc, &fC), SQL_SUCCESS);
    }

    // A statement that waits at the server until Release(inName). Once it is
    // cancelled, a server that runs it to its end still owes its reply, and
    // the next call that needs the connection (of any statement, a read of
    // records too) waits until that reply has come and been dropped. So the
    // test thread lets the hold go before it makes such a call while another
    // thread may be making one: else each waits for the other until the
    // query time limit.
    std::string Hold(const std::string& inName)
    {
        fHolds.insert(inName);
        return "SELECT test_hold('" + inName + "')";
    }

    // The statement's SQLExecDirect on a thread of its own.
    static std::future<SQLRETURN> Run(SQLHSTMT inStatement, const std::string& inSQL)
    {
        return std::async(std::launch::async, [inStatement, inSQL] { return ExecDirect(inStatement, inSQL); });
    }
    static std::future<SQLRETURN> Cancel(SQLHSTMT inStatement)
    {
        return std::async(std::launch::async, [inStatement] { return SQLCancel(inStatement); });
    }

    // The integer in the first column of the query's one row; -1 when it fails.
    static int64_t Number(SQLHSTMT inStatement, const std::string& inSQL)
    {
        SQLBIGINT value = -1;
        SQLLEN indicator = 0;
        if (!SQL_SUCCEEDED(ExecDirect(inStatement, inSQL)) || !SQL_SUCCEEDED(SQLFetch(inStatement)) ||
            !SQL_SUCCEEDED(SQLGetData(inStatement, 1, SQL_C_SBIGINT, &value, 0, &indicator)))
            value = -1;
        SQLCloseCursor(inStatement);
        return value;
    }

    size_t CountForms(const std::string& inForm) const
    {
        const std::vector<std::string> forms = fServer->RequestForms();
        return static_cast<size_t>(std::count_if(forms.begin(), forms.end(), [&](const std::string& form) {
            return form.rfind(inForm, 0) == 0;
        }));
    }
    // Waits until the server has read inCount requests of the form (its
    // request log); false when that does not happen within the call limit.
    bool WaitForForms(const std::string& inForm, size_t inCount) const
    {
        const auto deadline = std::chrono::steady_clock::now() + kCallLimit;
        while (CountForms(inForm) < inCount) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    // The first SQLSTATE of a record list.
    static std::string FirstState(const std::string& inRecords) { return inRecords.substr(0, 5); }

    // A second connection on the same environment, with a statement.
    void ConnectOther()
    {
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, fEnv, &fOtherDbc), SQL_SUCCESS);
        std::wstring login = DataSourceLogin("KyvoCancel", *fServer);
        SQLSMALLINT length = 0;
        ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnectW(fOtherDbc, nullptr, login.data(), SQL_NTS, nullptr, 0, &length,
                                                    SQL_DRIVER_NOPROMPT)))
            << Records(SQL_HANDLE_DBC, fOtherDbc);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, fOtherDbc, &fOtherStmt), SQL_SUCCESS);
    }

    void TearDown() override
    {
        // Whatever a failed test left waiting at the server ends.
        if (fServer != nullptr)
            for (const std::string& name : fHolds)
                fServer->Release(name);
        for (SQLHSTMT statement : {fB, fC, fOtherStmt})
            if (statement != SQL_NULL_HANDLE)
                SQLFreeHandle(SQL_HANDLE_STMT, statement);
        if (fOtherDbc != SQL_NULL_HANDLE) {
            SQLDisconnect(fOtherDbc);
            SQLFreeHandle(SQL_HANDLE_DBC, fOtherDbc);
        }
        DriverManagerFixture::TearDown();
    }

    std::unique_ptr<LiteServer> fServer;
    std::set<std::string> fHolds;
    SQLHSTMT fB = SQL_NULL_HANDLE;
    SQLHSTMT fC = SQL_NULL_HANDLE;
    SQLHDBC fOtherDbc = SQL_NULL_HANDLE;
    SQLHSTMT fOtherStmt = SQL_NULL_HANDLE;
};

// The project's own server, which offers to stop a request.
class CancelThroughDriverManagerTest : public CancelFixture {
protected:
    void SetUp() override { Start(ServerKind::kOwn); }
};

// The project's own server, and a second connection on the same
// environment to judge what is committed.
class CancelJudgedThroughDriverManagerTest : public CancelFixture {
protected:
    void SetUp() override
    {
        Start(ServerKind::kOwn);
        if (!HasFatalFailure())
            ConnectOther();
    }
};

// Both kinds of server.
class CancelOnASharedConnectionThroughDriverManagerTest : public CancelFixture,
                                                           public ::testing::WithParamInterface<ServerKind> {
protected:
    void SetUp() override { Start(GetParam()); }
};

} // namespace

TEST_P(CancelOnASharedConnectionThroughDriverManagerTest, ACancelEndsItsStatementsCallAloneAndTheTransactionGoesOn)
{
    if (HasFatalFailure())
        return;
    ASSERT_EQ(SQLSetConnectAttr(fDbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0), SQL_SUCCESS);
    ASSERT_EQ(ExecDirect(fB, "INSERT INTO t VALUES (10, 'before')"), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, fB);

    std::future<SQLRETURN> held = Run(fStmt, Hold("one"));
    ASSERT_TRUE(fServer->WaitHeld("one"));
    EXPECT_EQ(SQLCancel(fStmt), SQL_SUCCESS);
    ASSERT_TRUE(Ends(held)) << "the cancel did not reach the wait";
    EXPECT_EQ(held.get(), SQL_ERROR);
    EXPECT_NE(Records().find("HY008 "), std::string::npos) << Records();

    // The project's server stopped the request; any other runs it to its end.
    if (GetParam() == ServerKind::kProtocolAlone)
        fServer->Release("one");

    // The connection stays, its other statements and its transaction go on,
    // and no reply is taken for another's.
    SQLUINTEGER dead = SQL_CD_TRUE;
    EXPECT_EQ(SQLGetConnectAttr(fDbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(dead, static_cast<SQLUINTEGER>(SQL_CD_FALSE));
    std::future<SQLRETURN> after = Run(fB, "INSERT INTO t VALUES (11, 'after')");
    ASSERT_TRUE(Ends(after)) << "the connection waits for the cancelled request";
    EXPECT_EQ(after.get(), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, fB);
    EXPECT_EQ(Number(fC, "SELECT count(*) FROM t WHERE id >= 10"), 2) << Records(SQL_HANDLE_STMT, fC);
    EXPECT_EQ(Number(fStmt, "SELECT sum(id) FROM t"), 27) << Records();
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, fDbc, SQL_COMMIT), SQL_SUCCESS) << Records(SQL_HANDLE_DBC, fDbc);

    ConnectOther();
    if (HasFatalFailure())
        return;
    EXPECT_EQ(Number(fOtherStmt, "SELECT count(*) FROM t WHERE id >= 10"), 2) << "both inserts were committed";

    // The stop request goes only to a server that offered it.
    EXPECT_EQ(CountForms("STOP-REQUEST"), GetParam() == ServerKind::kOwn ? 1u : 0u);
}

TEST_P(CancelOnASharedConnectionThroughDriverManagerTest, ACancelOfACallWaitingForTheConnectionRunsNothing)
{
    if (HasFatalFailure())
        return;
    std::future<SQLRETURN> ahead = Run(fStmt, Hold("ahead"));
    ASSERT_TRUE(fServer->WaitHeld("ahead"));
    std::future<SQLRETURN> waiting = Run(fB, "INSERT INTO t VALUES (20, 'never')");
    // While the connection is busy, SQLCancel of b waits for b's call to
    // begin, and cancels it.
    std::future<SQLRETURN> cancel = Cancel(fB);
    ASSERT_TRUE(Ends(cancel));
    EXPECT_EQ(cancel.get(), SQL_SUCCESS);
    fServer->Release("ahead");

    ASSERT_TRUE(Ends(ahead));
    EXPECT_EQ(ahead.get(), SQL_SUCCESS) << "the call ahead is not the one cancelled: " << Records();
    ASSERT_TRUE(Ends(waiting));
    EXPECT_EQ(waiting.get(), SQL_ERROR);
    EXPECT_NE(Records(SQL_HANDLE_STMT, fB).find("HY008 "), std::string::npos) << Records(SQL_HANDLE_STMT, fB);
    EXPECT_EQ(Number(fC, "SELECT count(*) FROM t WHERE id = 20"), 0) << "the cancelled insert ran";
    // The cancel concerned that call alone.
    EXPECT_EQ(ExecDirect(fB, "INSERT INTO t VALUES (21, 'later')"), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, fB);
    EXPECT_EQ(Number(fC, "SELECT count(*) FROM t WHERE id = 21"), 1);
}

TEST_P(CancelOnASharedConnectionThroughDriverManagerTest, CancelsOfABusyAndAnIdleStatementEachReachTheirOwn)
{
    if (HasFatalFailure())
        return;
    // c stands between two fetches: it is not executing.
    ASSERT_EQ(ExecDirect(fC, "SELECT id FROM t ORDER BY id"), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, fC);
    ASSERT_EQ(SQLFetch(fC), SQL_SUCCESS);
    const size_t closes = CountForms("CLOSE-STATEMENT");

    std::future<SQLRETURN> busy = Run(fStmt, Hold("busy"));
    ASSERT_TRUE(fServer->WaitHeld("busy"));
    EXPECT_EQ(SQLCancel(fStmt), SQL_SUCCESS);
    // The second cancel, of a statement that is not executing, closes its
    // cursor once the connection is free; the first still ends its call.
    std::future<SQLRETURN> idle = Cancel(fC);
    ASSERT_TRUE(Ends(busy)) << "the second cancel took the first one's place";
    EXPECT_EQ(busy.get(), SQL_ERROR);
    // c's cancel may hold the connection by now, dropping the rest of the
    // busy reply first: the hold is let go before this thread makes any call
    // on the connection, the reading of a record too (see Hold).
    fServer->Release("busy");
    ASSERT_TRUE(Ends(idle));
    EXPECT_EQ(idle.get(), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, fC);
    EXPECT_NE(Records().find("HY008 "), std::string::npos) << Records();

    EXPECT_EQ(CountForms("CLOSE-STATEMENT"), closes + 1) << "c's cursor was not closed at the server";
    EXPECT_EQ(SQLFetch(fC), SQL_ERROR) << "c's cursor is still open";
    EXPECT_EQ(Number(fC, "SELECT count(*) FROM t"), 3) << Records(SQL_HANDLE_STMT, fC);
}

// In manual-commit mode, a cancel gives up the reply that tells whether the
// text ended the transaction: the next statement opens one all the same, and
// SQLEndTran(SQL_ROLLBACK) undoes it. The server that runs the text to its end
// (its ROLLBACK too) shows the difference; the project's stops it before.
TEST_P(CancelOnASharedConnectionThroughDriverManagerTest, AfterACancelTheNextStatementIsInATransactionWhateverTheTextDid)
{
    if (HasFatalFailure())
        return;
    ASSERT_EQ(SQLSetConnectAttr(fDbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0), SQL_SUCCESS);
    ASSERT_EQ(ExecDirect(fB, "INSERT INTO t VALUES (31, 'before')"), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, fB);

    std::future<SQLRETURN> held = Run(fStmt, Hold("ending") + "; ROLLBACK");
    ASSERT_TRUE(fServer->WaitHeld("ending"));
    EXPECT_EQ(SQLCancel(fStmt), SQL_SUCCESS);
    ASSERT_TRUE(Ends(held)) << "the cancel did not reach the wait";
    EXPECT_EQ(held.get(), SQL_ERROR);
    EXPECT_NE(Records().find("HY008 "), std::string::npos) << Records();
    if (GetParam() == ServerKind::kProtocolAlone)
        fServer->Release("ending");

    ASSERT_EQ(ExecDirect(fB, "INSERT INTO t VALUES (32, 'after')"), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, fB);
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, fDbc, SQL_ROLLBACK), SQL_SUCCESS) << Records(SQL_HANDLE_DBC, fDbc);

    ConnectOther();
    if (HasFatalFailure())
        return;
    EXPECT_EQ(Number(fOtherStmt, "SELECT count(*) FROM t WHERE id = 32"), 0)
        << "the insert after the cancel was committed at once";
    EXPECT_EQ(Number(fOtherStmt, "SELECT count(*) FROM t WHERE id = 31"), 0) << Records(SQL_HANDLE_STMT, fOtherStmt);
}

INSTANTIATE_TEST_SUITE_P(BothServers, CancelOnASharedConnectionThroughDriverManagerTest,
                         ::testing::Values(ServerKind::kOwn, ServerKind::kProtocolAlone), kyvo::test::ServerKindName);

TEST_F(CancelThroughDriverManagerTest, AQueryThatNeverEndsIsStoppedWhileAnotherConnectionWorks)
{
    if (HasFatalFailure())
        return;
    ConnectOther();
    if (HasFatalFailure())
        return;
    // Counts without end once the hold lets it go.
    std::future<SQLRETURN> endless = Run(fStmt, "WITH RECURSIVE c(n) AS (SELECT test_hold('endless') UNION ALL "
                                                "SELECT n + 1 FROM c) SELECT count(*) FROM c");
    fHolds.insert("endless");
    ASSERT_TRUE(fServer->WaitHeld("endless"));
    fServer->Release("endless");

    // The other connection is not held up by the one waiting on its server.
    EXPECT_EQ(Number(fOtherStmt, "SELECT sum(id) FROM t"), 6) << Records(SQL_HANDLE_STMT, fOtherStmt);
    EXPECT_EQ(endless.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

    EXPECT_EQ(SQLCancel(fStmt), SQL_SUCCESS);
    ASSERT_TRUE(Ends(endless)) << "the cancel did not reach the wait";
    EXPECT_EQ(endless.get(), SQL_ERROR);
    EXPECT_NE(Records().find("HY008 "), std::string::npos) << Records();

    // The server stopped the query: the same connection answers at once.
    std::future<SQLRETURN> next = Run(fB, "SELECT id FROM t");
    ASSERT_TRUE(Ends(next)) << "the query was not stopped";
    EXPECT_EQ(next.get(), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, fB);
    EXPECT_EQ(Number(fOtherStmt, "SELECT sum(id) FROM t"), 6) << Records(SQL_HANDLE_STMT, fOtherStmt);
}

TEST_F(CancelThroughDriverManagerTest, ACancelOfAnIdleStatementClosesItsCursor)
{
    if (HasFatalFailure())
        return;
    ASSERT_EQ(ExecDirect(fStmt, "SELECT id FROM t"), SQL_SUCCESS) << Records();
    EXPECT_EQ(SQLCancel(fStmt), SQL_SUCCESS) << Records();
    // No cursor is left to fetch from (the manager itself refuses the fetch).
    EXPECT_EQ(SQLFetch(fStmt), SQL_ERROR);
    // The connection still works: the cancel found nothing waiting.
    EXPECT_EQ(ExecDirect(fStmt, "SELECT id FROM t"), SQL_SUCCESS) << Records();
}

// A write stopped in manual-commit mode: SQLite rolls back its whole
// transaction, and the driver says so. The cancelled call answers 25S03
// besides HY008, the connection's statements are refused (25000) until
// SQLEndTran ends the transaction, a commit fails (25S03) and a rollback
// goes through; either ends it, nothing of it was committed, and the next
// statement is in a transaction of its own (issue 74).
TEST_F(CancelJudgedThroughDriverManagerTest, AStoppedWriteTakesItsTransactionAlongAndTheDriverSaysSo)
{
    ASSERT_EQ(SQLSetConnectAttr(fDbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0), SQL_SUCCESS);
    for (const SQLSMALLINT completion : {SQL_COMMIT, SQL_ROLLBACK}) {
        const std::string name = completion == SQL_COMMIT ? "commit" : "rollback";
        SCOPED_TRACE(name);
        ASSERT_EQ(ExecDirect(fB, "INSERT INTO t VALUES (40, 'early')"), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, fB);
        std::future<SQLRETURN> write = Run(fStmt, "INSERT INTO t (name) " + Hold(name));
        ASSERT_TRUE(fServer->WaitHeld(name));
        EXPECT_EQ(SQLCancel(fStmt), SQL_SUCCESS);
        ASSERT_TRUE(Ends(write)) << "the cancel did not reach the wait";
        EXPECT_EQ(write.get(), SQL_ERROR);
        const std::string records = Records();
        EXPECT_EQ(FirstState(records), "HY008") << records;
        EXPECT_NE(records.find("25S03 "), std::string::npos) << records;

        EXPECT_EQ(ExecDirect(fC, "INSERT INTO t VALUES (42, 'later')"), SQL_ERROR);
        EXPECT_EQ(FirstState(Records(SQL_HANDLE_STMT, fC)), "25000") << Records(SQL_HANDLE_STMT, fC);
        const SQLRETURN ended = SQLEndTran(SQL_HANDLE_DBC, fDbc, completion);
        if (completion == SQL_COMMIT) {
            EXPECT_EQ(ended, SQL_ERROR);
            EXPECT_EQ(FirstState(Records(SQL_HANDLE_DBC, fDbc)), "25S03") << Records(SQL_HANDLE_DBC, fDbc);
        } else {
            EXPECT_EQ(ended, SQL_SUCCESS) << Records(SQL_HANDLE_DBC, fDbc);
        }
        EXPECT_EQ(Number(fOtherStmt, "SELECT count(*) FROM t"), 3) << "work of the lost transaction";

        // Ended: statements run again, in a transaction of their own.
        ASSERT_EQ(ExecDirect(fC, "INSERT INTO t VALUES (43, 'next')"), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, fC);
        EXPECT_EQ(Number(fOtherStmt, "SELECT count(*) FROM t"), 3) << "committed at once";
        ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, fDbc, SQL_COMMIT), SQL_SUCCESS) << Records(SQL_HANDLE_DBC, fDbc);
        EXPECT_EQ(Number(fOtherStmt, "SELECT group_concat(id) FROM t WHERE id > 3"), 43);
        ASSERT_EQ(ExecDirect(fC, "DELETE FROM t WHERE id > 3"), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, fC);
        ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, fDbc, SQL_COMMIT), SQL_SUCCESS) << Records(SQL_HANDLE_DBC, fDbc);
    }
}

// A write that waits for another connection's transaction, cancelled while
// it waits: the server lets its place go, and it never runs, not even when
// the turn comes free a moment later (issue 74).
TEST_F(CancelJudgedThroughDriverManagerTest, AWriteStoppedWhileItWaitsForItsTurnNeverRuns)
{
    ASSERT_EQ(SQLSetConnectAttr(fOtherDbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0), SQL_SUCCESS);
    // The other connection's transaction holds the server's write turn.
    ASSERT_EQ(ExecDirect(fOtherStmt, "INSERT INTO t VALUES (50, 'holder')"), SQL_SUCCESS)
        << Records(SQL_HANDLE_STMT, fOtherStmt);
    const size_t executions = CountForms("EXECUTE-STATEMENT");
    std::future<SQLRETURN> waiting = Run(fStmt, "INSERT INTO t VALUES (51, 'waiting')");
    ASSERT_TRUE(WaitForForms("EXECUTE-STATEMENT", executions + 1)) << "the write did not reach the server";
    EXPECT_EQ(SQLCancel(fStmt), SQL_SUCCESS);
    ASSERT_TRUE(Ends(waiting)) << "the cancel did not reach the wait";
    EXPECT_EQ(waiting.get(), SQL_ERROR);
    EXPECT_EQ(FirstState(Records()), "HY008") << Records();

    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, fOtherDbc, SQL_COMMIT), SQL_SUCCESS) << Records(SQL_HANDLE_DBC, fOtherDbc);
    // Writers are served in order: once this one is through, the stopped
    // write has either left or run.
    ASSERT_EQ(ExecDirect(fB, "INSERT INTO t VALUES (52, 'after')"), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, fB);
    EXPECT_EQ(Number(fC, "SELECT count(*) FROM t WHERE id = 51"), 0) << "the stopped write ran";
    EXPECT_EQ(Number(fC, "SELECT count(*) FROM t WHERE id IN (50, 52)"), 2);
}

// HY008 means that nothing of the statement stays. A statement the stop
// reaches answers it; one that finished before the stop could reach it (held
// here by test_hold_unstoppable, which waits on past the stop) answers its
// own result, success or error, as if there had been no cancel; a text that
// committed part of itself, or that wrote in the open transaction before the
// stop reached a later statement, failed partway: its own error. A stopped
// write that was the first statement of its transaction loses nothing else:
// the transaction ends as usual. Another connection judges what was
// committed, and in autocommit mode no transaction stays open after any of
// them (issue 74).
TEST_F(CancelJudgedThroughDriverManagerTest, ACancelledCallAnswersHY008OnlyWhenNothingOfItsStatementStays)
{
    const struct {
        const char* what;
        bool manual;
        const char* text; // "@" stands for the hold's name
        bool stoppable;
        SQLRETURN result;
        const char* state; // of the first record
        int64_t committed; // of the rows 60 and 61, once the transaction ends
    } cases[] = {
        {"stopped", false, "INSERT INTO t VALUES (60, 'x'); SELECT test_hold('@')", true, SQL_ERROR, "HY008", 0},
        {"stopped in a transaction of its own", false,
         "BEGIN; INSERT INTO t VALUES (60, 'x'); SELECT test_hold('@')", true, SQL_ERROR, "HY008", 0},
        {"finished first", false, "INSERT INTO t VALUES (60, 'x'); SELECT test_hold_unstoppable('@')", false,
         SQL_SUCCESS, "", 1},
        {"failed by itself first", false,
         "INSERT INTO t VALUES (60, 'x'); SELECT test_hold_unstoppable('@'); SELECT * FROM nosuch", false, SQL_ERROR,
         "HY000", 0},
        {"stopped after its own commit", false,
         "INSERT INTO t VALUES (60, 'x'); COMMIT; INSERT INTO t VALUES (61, 'y'); SELECT test_hold('@')", true,
         SQL_ERROR, "HY000", 1},
        {"stopped, the first write of its transaction", true, "INSERT INTO t SELECT 60, test_hold('@')", true,
         SQL_ERROR, "HY008", 0},
        {"finished first, manual commit", true, "INSERT INTO t VALUES (60, 'x'); SELECT test_hold_unstoppable('@')",
         false, SQL_SUCCESS, "", 1},
        {"stopped after writing in the transaction", true,
         "INSERT INTO t VALUES (60, 'x'); INSERT INTO t VALUES (61, 'y'); SELECT test_hold('@')", true, SQL_ERROR,
         "HY000", 2},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "case" + std::to_string(++number);
        std::string text = c.text;
        text.replace(text.find('@'), 1, name);
        fHolds.insert(name);
        ASSERT_EQ(SQLSetConnectAttr(fDbc, SQL_ATTR_AUTOCOMMIT,
                                    (SQLPOINTER)(c.manual ? SQL_AUTOCOMMIT_OFF : SQL_AUTOCOMMIT_ON), 0),
                  SQL_SUCCESS);
        std::future<SQLRETURN> call = Run(fStmt, text);
        ASSERT_TRUE(fServer->WaitHeld(name));
        EXPECT_EQ(SQLCancel(fStmt), SQL_SUCCESS);
        if (!c.stoppable) {
            // The stop has reached the server; the statement goes on.
            ASSERT_TRUE(fServer->WaitStopSeen(name));
            fServer->Release(name);
        }
        ASSERT_TRUE(Ends(call)) << "the call did not end";
        EXPECT_EQ(call.get(), c.result) << Records();
        EXPECT_EQ(FirstState(Records()), c.state) << Records();
        if (c.manual) {
            EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, fDbc, SQL_COMMIT), SQL_SUCCESS) << Records(SQL_HANDLE_DBC, fDbc);
        }
        EXPECT_EQ(Number(fOtherStmt, "SELECT count(*) FROM t WHERE id IN (60, 61)"), c.committed);
        if (!c.manual) {
            // No transaction of the text is left open: a write commits at once.
            ASSERT_EQ(ExecDirect(fB, "INSERT INTO t VALUES (62, 'z')"), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, fB);
            EXPECT_EQ(Number(fOtherStmt, "SELECT count(*) FROM t WHERE id = 62"), 1) << "a transaction stayed open";
        }
        ASSERT_EQ(SQLSetConnectAttr(fDbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, 0), SQL_SUCCESS)
            << Records(SQL_HANDLE_DBC, fDbc);
        ASSERT_EQ(ExecDirect(fB, "DELETE FROM t WHERE id >= 60"), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, fB);
    }
}
