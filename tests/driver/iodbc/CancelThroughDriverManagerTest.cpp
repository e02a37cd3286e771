// SQLCancel from another thread, through the iODBC driver manager: a cancel
// ends its own statement's call (HY008) and touches nothing else of the
// connection (its other statements, its transaction); a call waiting for the
// connection is cancelled too and runs nothing; several cancels each reach
// their own statement; a statement with no call in progress has its cursor
// closed by its next call, and its cancel never waits for the connection; in
// manual-commit mode the statement after a cancel is in a transaction
// whatever the given-up text did. In a fetch loop, a cancel ends
// one call at most, a cancelled fetch changes nothing and the rows come on,
// each once, and a cancel that closes the cursor after a cancelled fetch
// leaves no stop behind (random cancels against a model, both cursor types). Statements are held at the
// server with its test_hold() hook, so that nothing depends on how long a
// query takes. The server of the project is told to stop a cancelled
// request, and the call reads its reply on: HY008 only when nothing of the
// statement stays (a stopped write that took its transaction with it is
// said, and that transaction ends only with SQLEndTran), the statement's own
// result when it had finished first; a write stopped while it waits for its
// turn never runs; a query time-out is judged the same way, and replies that
// come late after it (the server's delay hook) are the statement's own, the
// connection going on. One that speaks the protocol alone runs it to its end,
// and the driver drops its reply before the next request.
#include "DriverManagerFixture_p.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

using kyvo::test::Ends;
using kyvo::test::ExecDirect;
using kyvo::test::kCallLimit;
using kyvo::test::LiteServer;
using kyvo::test::LiteServerOptions;
using kyvo::test::ServerKind;

namespace {

const char kInitSql[] = "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT);"
                        "INSERT INTO t VALUES (1, 'a'), (2, 'b'), (3, 'c');"
                        "CREATE TABLE big (id INTEGER PRIMARY KEY, v INTEGER);"
                        "INSERT INTO big WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 1000) "
                        "SELECT n, n FROM c;";

// The rows of big, read with a query that a server which streams rows sends
// a page at a time: their count and the sum of their values.
constexpr int64_t kBigRows = 1000;
constexpr int64_t kBigSum = kBigRows * (kBigRows + 1) / 2;

class CancelFixture : public kyvo::test::DriverManagerFixture {
protected:
    // A server of the kind given, with holds and the request log (and the
    // command-line arguments given), and the fixture's connection with three
    // statements on it: fStmt, fB and fC.
    void Start(ServerKind inKind, std::vector<std::string> inExtraArgs = {}, const std::string& inSettings = "")
    {
        LiteServerOptions options;
        options.initSql = kInitSql;
        options.plainProtocol = inKind == ServerKind::kProtocolAlone;
        options.holds = true;
        options.logRequests = true;
        options.extraArgs = std::move(inExtraArgs);
        fServer = std::make_unique<LiteServer>(options);
        ConnectTo(*fServer, "KyvoCancel", inSettings);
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

    // Waits until the thread inThread of this process (0 while it has not
    // said which it is) sleeps in a lock (the futex system call), as its
    // kernel entry shows it; false when that does not happen within the call
    // limit. A call on a statement whose connection another thread's call
    // holds sleeps so at the connection's gate, and nowhere else for longer
    // than a moment of another thread's use of a lock (none of the test's
    // others takes one meanwhile).
    static bool WaitUntilBlocked(const std::atomic<pid_t>& inThread)
    {
        const auto deadline = std::chrono::steady_clock::now() + kCallLimit;
        while (std::chrono::steady_clock::now() < deadline) {
            if (const pid_t thread = inThread.load(); thread != 0) {
                std::ifstream entry("/proc/self/task/" + std::to_string(thread) + "/syscall");
                std::string line;
                // Only a whole line counts: the futex call's number first.
                if (std::getline(entry, line) && !entry.eof() && line.rfind(std::to_string(SYS_futex) + " ", 0) == 0)
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    // Reads the rest of a cursor over (id, v) rows whose first column counts
    // up from 1, or inLimit rows of it: false when a row is missing, out of
    // order or the fetch fails before the end. ioRows and ioSum go on from
    // the rows read before.
    static bool ReadOn(SQLHSTMT inStatement, int64_t& ioRows, int64_t& ioSum, std::string& outWhy,
                       int64_t inLimit = INT64_MAX)
    {
        for (int64_t read = 0; read < inLimit; ++read) {
            SQLBIGINT id = 0, v = 0;
            const SQLRETURN fetched = SQLFetch(inStatement);
            if (fetched == SQL_NO_DATA)
                return true;
            if (fetched != SQL_SUCCESS || SQLGetData(inStatement, 1, SQL_C_SBIGINT, &id, 0, nullptr) != SQL_SUCCESS ||
                SQLGetData(inStatement, 2, SQL_C_SBIGINT, &v, 0, nullptr) != SQL_SUCCESS) {
                outWhy = "after row " + std::to_string(ioRows) + ": " + Records(SQL_HANDLE_STMT, inStatement);
                return false;
            }
            if (id != ioRows + 1) {
                outWhy = "row " + std::to_string(id) + " after row " + std::to_string(ioRows);
                return false;
            }
            ++ioRows;
            ioSum += v;
        }
        return true;
    }

    // The same a rowset of up to 500 rows at a time, for inFetches fetches at
    // most (the statement's rowset size is set for it).
    static bool ReadOnInRowsets(SQLHSTMT inStatement, int64_t& ioRows, int64_t& ioSum, std::string& outWhy,
                                int64_t inFetches = INT64_MAX)
    {
        constexpr SQLULEN kRowset = 500;
        SQLBIGINT ids[kRowset] = {}, values[kRowset] = {};
        SQLULEN fetched = 0;
        if (SQLSetStmtAttr(inStatement, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)kRowset, 0) != SQL_SUCCESS ||
            SQLSetStmtAttr(inStatement, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0) != SQL_SUCCESS ||
            SQLBindCol(inStatement, 1, SQL_C_SBIGINT, ids, 0, nullptr) != SQL_SUCCESS ||
            SQLBindCol(inStatement, 2, SQL_C_SBIGINT, values, 0, nullptr) != SQL_SUCCESS) {
            outWhy = "the rowset cannot be bound: " + Records(SQL_HANDLE_STMT, inStatement);
            return false;
        }
        bool whole = true;
        for (int64_t fetch = 0; fetch < inFetches && whole; ++fetch) {
            const SQLRETURN result = SQLFetch(inStatement);
            if (result == SQL_NO_DATA)
                break;
            if (result != SQL_SUCCESS) {
                outWhy = "after row " + std::to_string(ioRows) + ": " + Records(SQL_HANDLE_STMT, inStatement);
                whole = false;
            }
            for (SQLULEN r = 0; r < fetched && whole; ++r) {
                if (ids[r] != ioRows + 1) {
                    outWhy = "row " + std::to_string(ids[r]) + " after row " + std::to_string(ioRows);
                    whole = false;
                }
                ++ioRows;
                ioSum += values[r];
            }
        }
        SQLFreeStmt(inStatement, SQL_UNBIND);
        SQLSetStmtAttr(inStatement, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
        SQLSetStmtAttr(inStatement, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)1, 0);
        return whole;
    }

    // The integers of a query's one column, every row.
    static std::set<int64_t> Numbers(SQLHSTMT inStatement, const std::string& inSQL)
    {
        std::set<int64_t> numbers;
        if (SQL_SUCCEEDED(ExecDirect(inStatement, inSQL))) {
            SQLBIGINT value = 0;
            while (SQLFetch(inStatement) == SQL_SUCCESS &&
                   SQLGetData(inStatement, 1, SQL_C_SBIGINT, &value, 0, nullptr) == SQL_SUCCESS)
                numbers.insert(value);
        }
        SQLCloseCursor(inStatement);
        return numbers;
    }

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
    std::atomic<pid_t> caller{0};
    std::future<SQLRETURN> waiting = std::async(std::launch::async, [&] {
        caller = static_cast<pid_t>(syscall(SYS_gettid));
        return ExecDirect(fB, "INSERT INTO t VALUES (20, 'never')");
    });
    // b's call waits for the connection (the only wait of its thread once it
    // has begun); a cancel then reaches it.
    ASSERT_TRUE(WaitUntilBlocked(caller)) << "b's call did not come to wait for the connection";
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
    // The second cancel, of a statement that is not executing, marks its
    // cursor to be closed by its next call; the first still ends its call.
    EXPECT_EQ(SQLCancel(fC), SQL_SUCCESS);
    ASSERT_TRUE(Ends(busy)) << "the second cancel took the first one's place";
    EXPECT_EQ(busy.get(), SQL_ERROR);
    EXPECT_NE(Records().find("HY008 "), std::string::npos) << Records();
    // The hold is let go before this thread makes a call that needs the
    // connection (see Hold).
    fServer->Release("busy");

    // iODBC refuses c's fetch itself; c's next call that reaches the driver
    // closes the cursor at the server first.
    EXPECT_EQ(SQLFetch(fC), SQL_ERROR) << "c's cursor is still open";
    EXPECT_EQ(CountForms("CLOSE-STATEMENT"), closes) << "the cancel itself sent a request";
    EXPECT_EQ(SQLFreeStmt(fC, SQL_CLOSE), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, fC);
    EXPECT_EQ(CountForms("CLOSE-STATEMENT"), closes + 1) << "c's cursor was not closed at the server";
    EXPECT_EQ(Number(fC, "SELECT count(*) FROM t"), 3) << Records(SQL_HANDLE_STMT, fC);
}

// SQLCancel of a statement with no call in progress never waits for the
// connection, whatever another statement's call does with it, in every state
// a statement can be in between calls (issue 109: each waited for the other
// call to end): while a's call is held at the server, the cancels of the
// statements allocated only, prepared, read to the end, with a cursor open
// and idle, and waiting for data at execution all return, and a's call goes
// on (by construction: its hold is let go only after); then a's own cancel
// reaches a's call at once. What each idle cancel marked, its statement's
// next call makes: the cursor and the data-at-execution cycle are closed
// first (iODBC, which saw no call in progress, refuses a fetch and the data
// itself), and each statement runs again and reads its rows.
TEST_P(CancelOnASharedConnectionThroughDriverManagerTest, ACancelOfAStatementWithNoCallNeverWaitsForTheConnection)
{
    if (HasFatalFailure())
        return;
    const std::string query = "SELECT id FROM t ORDER BY id";
    std::vector<SQLHSTMT> statements(5, SQL_NULL_HSTMT);
    for (SQLHSTMT& statement : statements)
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, fDbc, &statement), SQL_SUCCESS);
    const auto freeAll = [&] {
        for (SQLHSTMT statement : statements)
            SQLFreeHandle(SQL_HANDLE_STMT, statement);
    };
    const SQLHSTMT allocated = statements[0], prepared = statements[1], readToTheEnd = statements[2],
                   open = statements[3], waitingForData = statements[4];
    std::vector<SQLWCHAR> text(query.begin(), query.end());
    text.push_back(0);
    ASSERT_EQ(SQLPrepareW(prepared, text.data(), SQL_NTS), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, prepared);
    ASSERT_EQ(ExecDirect(readToTheEnd, query), SQL_SUCCESS);
    while (SQLFetch(readToTheEnd) == SQL_SUCCESS) {
    }
    ASSERT_EQ(ExecDirect(open, query), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(open), SQL_SUCCESS);
    const std::wstring insert = L"INSERT INTO t VALUES (40, ?)";
    std::vector<SQLWCHAR> insertText(insert.begin(), insert.end());
    insertText.push_back(0);
    SQLLEN atExecution = SQL_DATA_AT_EXEC;
    ASSERT_EQ(SQLPrepareW(waitingForData, insertText.data(), SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(waitingForData, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0,
                               reinterpret_cast<SQLPOINTER>(1), 0, &atExecution),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(waitingForData), SQL_NEED_DATA) << Records(SQL_HANDLE_STMT, waitingForData);

    std::future<SQLRETURN> busy = Run(fStmt, Hold("busy"));
    ASSERT_TRUE(fServer->WaitHeld("busy"));
    const size_t closes = CountForms("CLOSE-STATEMENT");
    for (SQLHSTMT statement : statements) {
        std::future<SQLRETURN> cancel = Cancel(statement);
        ASSERT_TRUE(Ends(cancel)) << "a cancel waited for the connection";
        EXPECT_EQ(cancel.get(), SQL_SUCCESS);
    }
    EXPECT_EQ(busy.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "the busy call ended";
    EXPECT_TRUE(fServer->IsHeld("busy"));
    EXPECT_EQ(CountForms("CLOSE-STATEMENT"), closes) << "a cancel sent a request";
    // Last, the statement whose call is in progress: reached at once.
    EXPECT_EQ(SQLCancel(fStmt), SQL_SUCCESS);
    ASSERT_TRUE(Ends(busy)) << "the cancel did not reach the busy call";
    EXPECT_EQ(busy.get(), SQL_ERROR);
    EXPECT_EQ(FirstState(Records()), "HY008") << Records();
    fServer->Release("busy");

    // The marks are made by each statement's next call.
    EXPECT_EQ(SQLFetch(open), SQL_ERROR) << "the open cursor's fetch went on";
    EXPECT_EQ(SQLPutData(waitingForData, const_cast<char*>("x"), 1), SQL_ERROR) << "the data cycle went on";
    EXPECT_EQ(CountForms("CLOSE-STATEMENT"), closes);
    EXPECT_EQ(SQLFreeStmt(open, SQL_CLOSE), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, open);
    EXPECT_EQ(CountForms("CLOSE-STATEMENT"), closes + 1) << "the open cursor was not closed at the server";
    for (SQLHSTMT statement : {allocated, readToTheEnd, open})
        EXPECT_EQ(Numbers(statement, query), (std::set<int64_t>{1, 2, 3})) << Records(SQL_HANDLE_STMT, statement);
    EXPECT_EQ(SQLExecute(prepared), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, prepared);
    EXPECT_EQ(SQLFetch(prepared), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, prepared);
    SQLFreeStmt(prepared, SQL_CLOSE);
    // The cycle that the cancel ended left nothing behind: the execution
    // asks for its data again, and the row goes in once.
    ASSERT_EQ(SQLExecute(waitingForData), SQL_NEED_DATA) << Records(SQL_HANDLE_STMT, waitingForData);
    SQLPOINTER token = nullptr;
    ASSERT_EQ(SQLParamData(waitingForData, &token), SQL_NEED_DATA) << Records(SQL_HANDLE_STMT, waitingForData);
    ASSERT_EQ(SQLPutData(waitingForData, const_cast<char*>("late"), 4), SQL_SUCCESS);
    EXPECT_EQ(SQLParamData(waitingForData, &token), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, waitingForData);
    EXPECT_EQ(Number(fC, "SELECT count(*) FROM t WHERE id = 40 AND name = 'late'"), 1)
        << Records(SQL_HANDLE_STMT, fC);
    EXPECT_EQ(Number(fC, "SELECT count(*) FROM t"), 4);
    freeAll();
}

// A call of a data-at-execution cycle that a cancel reaches cancels the
// execution, as ODBC has it (issue 109: iODBC, which may end the cycle in its
// own state when its cancel looks just before the call begins, was left
// waiting for data the driver no longer asked for, refusing every call on the
// statement): b's SQLPutData waits for the connection while a's call holds
// it, and answers HY008 once cancelled; b runs again from its execution, the
// row going in once with the data given then.
TEST_P(CancelOnASharedConnectionThroughDriverManagerTest, ACancelledCallOfADataAtExecutionCycleEndsTheCycle)
{
    if (HasFatalFailure())
        return;
    const std::wstring insert = L"INSERT INTO t VALUES (50, ?)";
    std::vector<SQLWCHAR> text(insert.begin(), insert.end());
    text.push_back(0);
    SQLLEN atExecution = SQL_DATA_AT_EXEC;
    ASSERT_EQ(SQLPrepareW(fB, text.data(), SQL_NTS), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, fB);
    ASSERT_EQ(SQLBindParameter(fB, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, reinterpret_cast<SQLPOINTER>(1),
                               0, &atExecution),
              SQL_SUCCESS);
    ASSERT_EQ(SQLExecute(fB), SQL_NEED_DATA) << Records(SQL_HANDLE_STMT, fB);
    SQLPOINTER token = nullptr;
    ASSERT_EQ(SQLParamData(fB, &token), SQL_NEED_DATA);

    std::future<SQLRETURN> ahead = Run(fStmt, Hold("ahead"));
    ASSERT_TRUE(fServer->WaitHeld("ahead"));
    std::atomic<pid_t> caller{0};
    std::future<SQLRETURN> put = std::async(std::launch::async, [&] {
        caller = static_cast<pid_t>(syscall(SYS_gettid));
        return SQLPutData(fB, const_cast<char*>("lost"), 4);
    });
    ASSERT_TRUE(WaitUntilBlocked(caller)) << "b's call did not come to wait for the connection";
    EXPECT_EQ(SQLCancel(fB), SQL_SUCCESS);
    fServer->Release("ahead");
    ASSERT_TRUE(Ends(ahead));
    EXPECT_EQ(ahead.get(), SQL_SUCCESS) << Records();
    ASSERT_TRUE(Ends(put));
    EXPECT_EQ(put.get(), SQL_ERROR);
    EXPECT_EQ(FirstState(Records(SQL_HANDLE_STMT, fB)), "HY008") << Records(SQL_HANDLE_STMT, fB);

    ASSERT_EQ(SQLExecute(fB), SQL_NEED_DATA) << "the cycle went on: " << Records(SQL_HANDLE_STMT, fB);
    ASSERT_EQ(SQLParamData(fB, &token), SQL_NEED_DATA);
    ASSERT_EQ(SQLPutData(fB, const_cast<char*>("kept"), 4), SQL_SUCCESS);
    EXPECT_EQ(SQLParamData(fB, &token), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, fB);
    EXPECT_EQ(Numbers(fC, "SELECT count(*) FROM t WHERE id = 50 AND name = 'kept'"), (std::set<int64_t>{1}));
    EXPECT_EQ(Numbers(fC, "SELECT count(*) FROM t WHERE id = 50"), (std::set<int64_t>{1}));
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

// A cancel that finds no call in progress closes the cursor, and leaves the
// records of the statement's last call as they were: a canceller on another
// thread that comes just after the call it meant to cancel must not take
// them from the application about to read them.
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

    ASSERT_EQ(ExecDirect(fStmt, "SELECT id FROM nowhere"), SQL_ERROR);
    const std::string failed = Records();
    ASSERT_NE(failed.find("no such table: nowhere"), std::string::npos) << failed;
    EXPECT_EQ(SQLCancel(fStmt), SQL_SUCCESS) << Records();
    EXPECT_EQ(Records(), failed);
    SQLINTEGER count = 0;
    EXPECT_EQ(SQLGetDiagField(SQL_HANDLE_STMT, fStmt, 0, SQL_DIAG_NUMBER, &count, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(count, 1);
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
// own result, success or error, as if there had been no cancel. A text that
// the stop reached after it wrote in the open transaction leaves nothing: the
// transaction goes on without it. One that committed part of itself, or that
// wrote before a statement of its own that handles transactions (a
// SAVEPOINT), failed partway: its own error. A stopped write that was the
// first statement of its transaction loses nothing else: the transaction
// ends as usual. Another connection judges what was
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
         "HY008", 0},
        {"stopped after a savepoint of its own in the transaction", true,
         "INSERT INTO t VALUES (60, 'x'); SAVEPOINT s; INSERT INTO t VALUES (61, 'y'); SELECT test_hold('@')", true,
         SQL_ERROR, "HY000", 1},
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

// Before a write the server reads the connection's other streamed results to
// their end (they read the data as it was when they ran). A cancel of the
// write that comes meanwhile stops the write alone, before it begins: HY008,
// nothing of the transaction goes, and the other statement's rows all come,
// none cut short. The 500th row holds the reading at the server, so that the
// stop comes while it goes on; in manual-commit mode SQLEndTran commits the
// transaction's earlier work (issue 82).
TEST_F(CancelJudgedThroughDriverManagerTest, AStoppedWriteLeavesTheRowsOfAnotherStatementWhole)
{
    for (const bool manual : {false, true}) {
        SCOPED_TRACE(manual ? "manual commit" : "autocommit");
        const std::string name = manual ? "reading-manual" : "reading-auto";
        ASSERT_EQ(SQLSetConnectAttr(fDbc, SQL_ATTR_AUTOCOMMIT,
                                    (SQLPOINTER)(manual ? SQL_AUTOCOMMIT_OFF : SQL_AUTOCOMMIT_ON), 0),
                  SQL_SUCCESS);
        if (manual) {
            ASSERT_EQ(ExecDirect(fC, "INSERT INTO t VALUES (91, 'earlier')"), SQL_SUCCESS)
                << Records(SQL_HANDLE_STMT, fC);
        }
        fHolds.insert(name);
        ASSERT_EQ(ExecDirect(fB, "SELECT id, v + (CASE WHEN id = 500 THEN test_hold('" + name +
                                     "') - 1 ELSE 0 END) FROM big ORDER BY id"),
                  SQL_SUCCESS)
            << Records(SQL_HANDLE_STMT, fB);
        int64_t rows = 0, sum = 0;
        SQLBIGINT id = 0, v = 0;
        ASSERT_EQ(SQLFetch(fB), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, fB);
        ASSERT_EQ(SQLGetData(fB, 1, SQL_C_SBIGINT, &id, 0, nullptr), SQL_SUCCESS);
        ASSERT_EQ(SQLGetData(fB, 2, SQL_C_SBIGINT, &v, 0, nullptr), SQL_SUCCESS);
        rows = id;
        sum = v;

        std::future<SQLRETURN> write = Run(fStmt, "INSERT INTO t VALUES (90, 'stopped')");
        ASSERT_TRUE(fServer->WaitHeld(name)) << "the write did not read the other statement's rows first";
        EXPECT_EQ(SQLCancel(fStmt), SQL_SUCCESS);
        // The reading goes on past the stop, which is the write's.
        EXPECT_TRUE(fServer->WaitStopSeen(name)) << "the stop did not come, or ended the other statement's reading";
        fServer->Release(name);
        ASSERT_TRUE(Ends(write)) << "the cancel did not reach the wait";
        EXPECT_EQ(write.get(), SQL_ERROR);
        const std::string records = Records();
        EXPECT_EQ(FirstState(records), "HY008") << records;
        EXPECT_EQ(records.find("25S03"), std::string::npos) << records;

        std::string why;
        EXPECT_TRUE(ReadOn(fB, rows, sum, why)) << why;
        EXPECT_EQ(rows, kBigRows);
        EXPECT_EQ(sum, kBigSum);
        SQLCloseCursor(fB);
        if (manual) {
            EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, fDbc, SQL_COMMIT), SQL_SUCCESS) << Records(SQL_HANDLE_DBC, fDbc);
        }
        EXPECT_EQ(Number(fOtherStmt, "SELECT count(*) FROM t WHERE id = 90"), 0) << "the stopped write ran";
        EXPECT_EQ(Number(fOtherStmt, "SELECT count(*) FROM t WHERE id = 91"), manual ? 1 : 0);
        ASSERT_EQ(SQLSetConnectAttr(fDbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, 0), SQL_SUCCESS);
        ASSERT_EQ(ExecDirect(fC, "DELETE FROM t WHERE id >= 90"), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, fC);
    }
}

// A write whose rows the application reads afterwards (INSERT ... RETURNING)
// has happened when its execution succeeds: in autocommit mode it is
// committed then, before any of its rows is read, and a cancel on another
// statement takes nothing of it back (issue 82).
TEST_F(CancelJudgedThroughDriverManagerTest, AWriteReturningRowsIsCommittedWhenItsExecutionSucceeds)
{
    ASSERT_EQ(ExecDirect(fC, "CREATE TABLE copy (id INTEGER PRIMARY KEY, v INTEGER)"), SQL_SUCCESS)
        << Records(SQL_HANDLE_STMT, fC);
    ASSERT_EQ(ExecDirect(fB, "INSERT INTO copy SELECT id, v FROM big ORDER BY id RETURNING id, v"), SQL_SUCCESS)
        << Records(SQL_HANDLE_STMT, fB);
    EXPECT_EQ(Number(fOtherStmt, "SELECT count(*) FROM copy"), kBigRows) << "not committed when it succeeded";

    std::future<SQLRETURN> write = Run(fStmt, "INSERT INTO t (name) " + Hold("returning"));
    ASSERT_TRUE(fServer->WaitHeld("returning"));
    EXPECT_EQ(SQLCancel(fStmt), SQL_SUCCESS);
    ASSERT_TRUE(Ends(write)) << "the cancel did not reach the wait";
    EXPECT_EQ(write.get(), SQL_ERROR);
    EXPECT_EQ(FirstState(Records()), "HY008") << Records();

    int64_t rows = 0, sum = 0;
    std::string why;
    EXPECT_TRUE(ReadOn(fB, rows, sum, why)) << why;
    EXPECT_EQ(rows, kBigRows);
    EXPECT_EQ(sum, kBigSum);
    EXPECT_EQ(Number(fOtherStmt, "SELECT count(*) FROM copy"), kBigRows);
    EXPECT_EQ(Number(fOtherStmt, "SELECT count(*) FROM t"), 3);
}

// A statement's query time-out is judged as a cancel is: the server is told
// to stop the statement, and HYT00 comes only when nothing of it stays. A
// write the stop reaches answers HYT00 and is not committed; one too far on
// to be stopped (held by test_hold_unstoppable until the stop has come, so
// that it ends after the time-out has passed at the driver) answers its own
// success, and is committed: an application that tried it again after HYT00
// would write twice. The connection goes on either way.
TEST_F(CancelJudgedThroughDriverManagerTest, AQueryTimeOutAnswersHYT00OnlyWhenNothingOfTheStatementStays)
{
    const struct {
        const char* what;
        const char* hold;
        SQLRETURN result;
        const char* state;
        int64_t committed;
    } cases[] = {
        {"stopped", "test_hold", SQL_ERROR, "HYT00", 0},
        {"finished when the time-out passed", "test_hold_unstoppable", SQL_SUCCESS, "", 1},
    };
    ASSERT_EQ(SQLSetStmtAttr(fStmt, SQL_ATTR_QUERY_TIMEOUT, (SQLPOINTER)1, 0), SQL_SUCCESS);
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "timeout" + std::to_string(++number);
        fHolds.insert(name);
        std::future<SQLRETURN> call =
            Run(fStmt, "INSERT INTO t SELECT 70, 'late' WHERE " + std::string(c.hold) + "('" + name + "')");
        ASSERT_TRUE(fServer->WaitHeld(name));
        if (c.result == SQL_SUCCESS) {
            // The time-out's stop has reached the server; the write goes on.
            ASSERT_TRUE(fServer->WaitStopSeen(name));
            fServer->Release(name);
        }
        ASSERT_TRUE(Ends(call)) << "the call did not end";
        EXPECT_EQ(call.get(), c.result) << Records();
        EXPECT_EQ(FirstState(Records()), c.state) << Records();
        EXPECT_EQ(Number(fOtherStmt, "SELECT count(*) FROM t WHERE id = 70"), c.committed);
        EXPECT_EQ(Number(fB, "SELECT count(*) FROM t WHERE id = 70"), c.committed) << "the connection goes on";
        ASSERT_EQ(ExecDirect(fB, "DELETE FROM t WHERE id = 70"), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, fB);
    }
    ASSERT_EQ(SQLSetStmtAttr(fStmt, SQL_ATTR_QUERY_TIMEOUT, (SQLPOINTER)0, 0), SQL_SUCCESS);
}

// A write that waits for another connection's transaction, cancelled:
// SQLCancel returns once the server has been told, and the server looks
// for the stop when the write's turn comes, so the write never runs, even
// when the other connection commits right after SQLCancel returns (issue 82).
TEST_F(CancelJudgedThroughDriverManagerTest, AWriteCancelledWhileItWaitsNeverRunsWhenItsTurnComesAtOnce)
{
    ASSERT_EQ(SQLSetConnectAttr(fOtherDbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0), SQL_SUCCESS);
    for (int round = 1; round <= 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string holder = std::to_string(100 + 2 * round), waiter = std::to_string(101 + 2 * round);
        ASSERT_EQ(ExecDirect(fOtherStmt, "INSERT INTO t VALUES (" + holder + ", 'holder')"), SQL_SUCCESS)
            << Records(SQL_HANDLE_STMT, fOtherStmt);
        const size_t executions = CountForms("EXECUTE-STATEMENT");
        std::future<SQLRETURN> waiting = Run(fStmt, "INSERT INTO t VALUES (" + waiter + ", 'waiting')");
        ASSERT_TRUE(WaitForForms("EXECUTE-STATEMENT", executions + 1)) << "the write did not reach the server";
        EXPECT_EQ(SQLCancel(fStmt), SQL_SUCCESS);
        EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, fOtherDbc, SQL_COMMIT), SQL_SUCCESS) << Records(SQL_HANDLE_DBC, fOtherDbc);
        ASSERT_TRUE(Ends(waiting)) << "the cancel did not reach the wait";
        EXPECT_EQ(waiting.get(), SQL_ERROR);
        EXPECT_EQ(FirstState(Records()), "HY008") << Records();
        EXPECT_EQ(Number(fC, "SELECT count(*) FROM t WHERE id = " + waiter), 0) << "the cancelled write ran";
        EXPECT_EQ(Number(fC, "SELECT count(*) FROM t WHERE id = " + holder), 1);
    }
}

// While a transaction is lost (a stopped write took it), a catalog function
// that asks the server is refused as a statement is (25000), while
// SQLGetTypeInfo answers from the driver's own table; and SQLEndTran's 25S03
// stays the connection's record when a statement call on another thread
// comes before it is read (issue 82).
TEST_F(CancelJudgedThroughDriverManagerTest, ALostTransactionIsToldOnTheHandleOfEachCall)
{
    ASSERT_EQ(SQLSetConnectAttr(fDbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0), SQL_SUCCESS);
    ASSERT_EQ(ExecDirect(fB, "INSERT INTO t VALUES (40, 'early')"), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, fB);
    std::future<SQLRETURN> write = Run(fStmt, "INSERT INTO t (name) " + Hold("lost"));
    ASSERT_TRUE(fServer->WaitHeld("lost"));
    EXPECT_EQ(SQLCancel(fStmt), SQL_SUCCESS);
    ASSERT_TRUE(Ends(write)) << "the cancel did not reach the wait";
    EXPECT_EQ(write.get(), SQL_ERROR);
    ASSERT_NE(Records().find("25S03 "), std::string::npos) << Records();

    EXPECT_EQ(SQLTablesW(fC, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), SQL_ERROR);
    EXPECT_EQ(FirstState(Records(SQL_HANDLE_STMT, fC)), "25000") << Records(SQL_HANDLE_STMT, fC);
    // The type table is the driver's own: it answers.
    EXPECT_EQ(SQLGetTypeInfo(fC, SQL_ALL_TYPES), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, fC);
    EXPECT_EQ(SQLFetch(fC), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, fC);
    EXPECT_EQ(SQLCloseCursor(fC), SQL_SUCCESS);

    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, fDbc, SQL_COMMIT), SQL_ERROR);
    std::future<SQLRETURN> other = Run(fB, "SELECT id FROM t");
    ASSERT_TRUE(Ends(other));
    EXPECT_EQ(other.get(), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, fB);
    EXPECT_EQ(FirstState(Records(SQL_HANDLE_DBC, fDbc)), "25S03") << Records(SQL_HANDLE_DBC, fDbc);
    EXPECT_EQ(Number(fOtherStmt, "SELECT count(*) FROM t"), 3);
}

// The project's server with a pause of inDelayMs before each reply (its
// delay hook: the request has run, its reply waits), and a second connection.
template <int inDelayMs>
class DelayedRepliesFixture : public CancelFixture {
protected:
    void SetUp() override
    {
        Start(ServerKind::kOwn, {"--test-delay-ms", std::to_string(inDelayMs)});
        if (!HasFatalFailure())
            ConnectOther();
    }
};

// Replies a little slow.
using CancelWithSlowRepliesThroughDriverManagerTest = DelayedRepliesFixture<300>;

// A stop request's reply follows its request's: when that request had
// finished first, the next request drops it before it goes. A cancel of the
// next call while it drops that reply ends the call, and leaves what the
// driver knows of the transaction as it was: a failed batch that began its
// own transaction in autocommit mode is rolled back, and the statement after
// it is committed when it returns. The pause before each reply makes the
// cancel come while the reply is dropped (the probe the driver sends after
// the stopped request is in the server's log); whenever it comes, what the
// driver answered is what a second connection sees (issue 82).
TEST_F(CancelWithSlowRepliesThroughDriverManagerTest, ACancelWhileAStopRequestsReplyIsDroppedLeavesNoTransactionOpen)
{
    if (HasFatalFailure())
        return;
    std::future<SQLRETURN> first = Run(fStmt, "SELECT test_hold_unstoppable('first')");
    fHolds.insert("first");
    ASSERT_TRUE(fServer->WaitHeld("first"));
    EXPECT_EQ(SQLCancel(fStmt), SQL_SUCCESS);
    ASSERT_TRUE(fServer->WaitStopSeen("first"));
    fServer->Release("first");
    ASSERT_TRUE(Ends(first));
    EXPECT_EQ(first.get(), SQL_SUCCESS) << "the statement finished before the stop: " << Records();

    // The probe that ends the drop has no verb: its form is empty.
    const auto probes = [this] {
        const std::vector<std::string> forms = fServer->RequestForms();
        return static_cast<size_t>(std::count(forms.begin(), forms.end(), std::string()));
    };
    const size_t before = probes();
    std::future<SQLRETURN> dropping = Run(fB, "INSERT INTO t VALUES (70, 'dropping')");
    const auto deadline = std::chrono::steady_clock::now() + kCallLimit;
    while (probes() == before && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(SQLCancel(fB), SQL_SUCCESS);
    ASSERT_TRUE(Ends(dropping));
    const SQLRETURN dropped = dropping.get();

    EXPECT_EQ(ExecDirect(fC, "SAVEPOINT s; INSERT INTO t VALUES (71, 'c'); INSERT INTO nosuch VALUES (1)"), SQL_ERROR);
    ASSERT_EQ(ExecDirect(fC, "INSERT INTO t VALUES (72, 'd')"), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, fC);
    EXPECT_EQ(Number(fOtherStmt, "SELECT count(*) FROM t WHERE id = 72"), 1) << "a transaction stayed open";
    EXPECT_EQ(Number(fOtherStmt, "SELECT count(*) FROM t WHERE id = 71"), 0);
    EXPECT_EQ(Number(fOtherStmt, "SELECT count(*) FROM t WHERE id = 70"), dropped == SQL_SUCCESS ? 1 : 0)
        << Records(SQL_HANDLE_STMT, fB);
}

// Every reply well after its statement ran, and after a query time-out of
// one second has passed.
using TimeOutWithLateRepliesThroughDriverManagerTest = DelayedRepliesFixture<2500>;

// A statement that takes no time, whose replies come after its query
// time-out has passed (SQLExecDirect makes two requests): the server is told
// to stop each request, too late, and the call answers the statement's own
// result. The reply to a stop request, later still, is dropped before the
// connection's next request, which waits for it as long as for any answer
// to a stop request: the connection goes on, and another connection sees
// what its statements did.
TEST_F(TimeOutWithLateRepliesThroughDriverManagerTest, AStatementThatRanAnswersItsOwnResultAndTheConnectionStays)
{
    ASSERT_EQ(SQLSetStmtAttr(fStmt, SQL_ATTR_QUERY_TIMEOUT, (SQLPOINTER)1, 0), SQL_SUCCESS);
    EXPECT_EQ(ExecDirect(fStmt, "INSERT INTO t VALUES (80, 'late')"), SQL_SUCCESS) << Records();
    SQLLEN count = 0;
    EXPECT_EQ(SQLRowCount(fStmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 1);
    ASSERT_EQ(SQLSetStmtAttr(fStmt, SQL_ATTR_QUERY_TIMEOUT, (SQLPOINTER)0, 0), SQL_SUCCESS);
    EXPECT_EQ(ExecDirect(fB, "UPDATE t SET name = 'later' WHERE id = 80"), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, fB);
    SQLUINTEGER dead = SQL_CD_TRUE;
    ASSERT_EQ(SQLGetConnectAttr(fDbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(dead, SQL_CD_FALSE);
    EXPECT_EQ(Number(fOtherStmt, "SELECT count(*) FROM t WHERE id = 80 AND name = 'later'"), 1);
}

// Cancels of writes at random moments, from fixed seeds: in autocommit and
// manual-commit mode, in transactions whose first statement is a SAVEPOINT,
// beside a cursor whose rows the server streams. Whatever the moment, what
// the driver answered is what a second connection sees: a write that
// succeeded stays (in manual-commit mode once SQLEndTran commits), one that
// answered HY008 left nothing, a transaction said lost (25S03) keeps nothing
// and refuses statements (25000) until SQLEndTran; in autocommit mode a
// failed write left nothing and no transaction stays open; and the cursor's
// rows all come (issue 82).
TEST_F(CancelJudgedThroughDriverManagerTest, RandomCancelsLeaveWhatTheDriverAnswered)
{
    constexpr int64_t kManyRows = 20000;
    ASSERT_EQ(ExecDirect(fC, "CREATE TABLE many (id INTEGER PRIMARY KEY, v INTEGER); INSERT INTO many WITH RECURSIVE "
                             "c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < " +
                                 std::to_string(kManyRows) + ") SELECT n, n FROM c"),
              SQL_SUCCESS)
        << Records(SQL_HANDLE_STMT, fC);
    enum class Fate { kKept, kGone, kUnknown };
    int64_t nextId = 1000;
    for (const uint32_t seed : {82u, 820u, 8200u}) {
        std::mt19937 random(seed);
        const auto pick = [&random](uint32_t inCount) { return static_cast<uint32_t>(random() % inCount); };
        for (int trial = 1; trial <= 20; ++trial) {
            const bool manual = pick(2) == 0;
            const bool savepointFirst = manual && pick(2) == 0;
            const bool cursor = pick(3) != 0;
            std::string story = "seed " + std::to_string(seed) + ", trial " + std::to_string(trial) +
                                (manual ? ", manual commit" : ", autocommit") +
                                (savepointFirst ? ", savepoint first" : "") + (cursor ? ", cursor" : "");
            SCOPED_TRACE(story);
            ASSERT_EQ(SQLSetConnectAttr(fDbc, SQL_ATTR_AUTOCOMMIT,
                                        (SQLPOINTER)(manual ? SQL_AUTOCOMMIT_OFF : SQL_AUTOCOMMIT_ON), 0),
                      SQL_SUCCESS);
            if (savepointFirst) {
                ASSERT_EQ(ExecDirect(fC, "SAVEPOINT first"), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, fC);
            }
            int64_t rows = 0, sum = 0;
            std::string why;
            if (cursor) {
                ASSERT_EQ(ExecDirect(fB, "SELECT id, v FROM many ORDER BY id"), SQL_SUCCESS)
                    << Records(SQL_HANDLE_STMT, fB);
                ASSERT_TRUE(ReadOnInRowsets(fB, rows, sum, why, pick(3))) << why;
            }

            std::vector<std::pair<int64_t, Fate>> fates;
            bool lost = false;
            const uint32_t writes = 1 + pick(3);
            for (uint32_t w = 0; w < writes; ++w) {
                const uint32_t kind = pick(6);
                const int64_t id = nextId;
                nextId += 2;
                const std::string a = std::to_string(id), b = std::to_string(id + 1);
                const std::string texts[] = {
                    "INSERT INTO t VALUES (" + a + ", 'w')",
                    "INSERT INTO t VALUES (" + a + ", 'w'); INSERT INTO t VALUES (" + b + ", 'w')",
                    "INSERT INTO t SELECT " + a + ", 'w' WHERE (WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 "
                    "FROM c WHERE n < 100000) SELECT count(*) FROM c) > 0",
                    "SAVEPOINT w; INSERT INTO t VALUES (" + a + ", 'w'); RELEASE w",
                    "INSERT INTO t VALUES (" + a + ", 'w') RETURNING id",
                    "SAVEPOINT f; INSERT INTO t VALUES (" + a + ", 'w'); INSERT INTO nosuch VALUES (1)",
                };
                const bool cancel = pick(4) != 0;
                const uint32_t delayUs = pick(20000);
                story += "; write " + std::to_string(kind) +
                         (cancel ? " cancelled after " + std::to_string(delayUs) + " us" : "");
                std::future<SQLRETURN> call = Run(fStmt, texts[kind]);
                if (cancel) {
                    std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
                    EXPECT_EQ(SQLCancel(fStmt), SQL_SUCCESS);
                }
                ASSERT_TRUE(Ends(call)) << story;
                const SQLRETURN result = call.get();
                // A cancel that comes once the call has ended finds the
                // statement idle, and clears its records as any call on it
                // does: then only the result tells.
                const std::string records = Records();
                SQLFreeStmt(fStmt, SQL_CLOSE);
                const bool saysLost = records.find("25S03") != std::string::npos;
                Fate fate = Fate::kGone;
                if (lost) {
                    // Refused (25000), or stopped (HY008) by a cancel that
                    // reached the call before its refusal: nothing ran.
                    EXPECT_EQ(result, SQL_ERROR) << story;
                    EXPECT_TRUE(records.empty() || FirstState(records) == "25000" || FirstState(records) == "HY008")
                        << story << ": " << records;
                } else if (SQL_SUCCEEDED(result)) {
                    EXPECT_NE(kind, 5u) << story;
                    fate = Fate::kKept;
                } else {
                    // A failed text leaves nothing in autocommit mode, as does
                    // a stopped one (HY008) in either mode; in manual-commit
                    // mode what ran of a failed text stays in the transaction.
                    fate = FirstState(records) == "HY008" || !manual ? Fate::kGone : Fate::kUnknown;
                    EXPECT_TRUE(manual || !saysLost) << story << ": " << records;
                }
                story += " -> " + std::to_string(result) + " " + FirstState(records) + (saysLost ? " 25S03" : "");
                if (manual) {
                    // Whether the transaction is lost, as the next statement
                    // finds it: refused (25000) exactly when the driver said
                    // so, or when the records that would say it are gone.
                    const SQLRETURN probed = ExecDirect(fC, "SELECT 1");
                    const std::string refusal = Records(SQL_HANDLE_STMT, fC);
                    SQLFreeStmt(fC, SQL_CLOSE);
                    const bool refused = probed == SQL_ERROR && FirstState(refusal) == "25000";
                    EXPECT_TRUE(refused || SQL_SUCCEEDED(probed)) << story << ": " << refusal;
                    if (lost || saysLost) {
                        EXPECT_TRUE(refused) << story << ": the transaction said lost runs statements";
                    } else if (refused) {
                        EXPECT_TRUE(records.empty()) << story << ": lost without saying it: " << records;
                    }
                    lost = lost || refused;
                }
                fates.emplace_back(id, fate);
                if (kind == 1)
                    fates.emplace_back(id + 1, fate);
            }

            if (cursor) {
                EXPECT_TRUE(ReadOnInRowsets(fB, rows, sum, why)) << story << ": " << why;
                EXPECT_EQ(rows, kManyRows) << story;
                EXPECT_EQ(sum, kManyRows * (kManyRows + 1) / 2) << story;
                SQLCloseCursor(fB);
            }
            if (manual) {
                if (savepointFirst) {
                    EXPECT_EQ(ExecDirect(fC, "RELEASE first"), lost ? SQL_ERROR : SQL_SUCCESS)
                        << story << ": " << Records(SQL_HANDLE_STMT, fC);
                    SQLFreeStmt(fC, SQL_CLOSE);
                }
                const SQLSMALLINT completion = pick(2) == 0 ? SQL_COMMIT : SQL_ROLLBACK;
                story += completion == SQL_COMMIT ? "; commit" : "; rollback";
                const SQLRETURN ended = SQLEndTran(SQL_HANDLE_DBC, fDbc, completion);
                if (lost && completion == SQL_COMMIT) {
                    EXPECT_EQ(ended, SQL_ERROR) << story;
                    EXPECT_EQ(FirstState(Records(SQL_HANDLE_DBC, fDbc)), "25S03") << story;
                } else {
                    EXPECT_EQ(ended, SQL_SUCCESS) << story << ": " << Records(SQL_HANDLE_DBC, fDbc);
                }
                for (auto& [id, fate] : fates)
                    if (lost || (completion == SQL_ROLLBACK && fate == Fate::kKept))
                        fate = Fate::kGone;
                ASSERT_EQ(SQLSetConnectAttr(fDbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, 0), SQL_SUCCESS)
                    << Records(SQL_HANDLE_DBC, fDbc);
            }

            const std::set<int64_t> committed = Numbers(fOtherStmt, "SELECT id FROM t WHERE id >= 1000");
            for (const auto& [id, fate] : fates) {
                if (fate == Fate::kKept) {
                    EXPECT_EQ(committed.count(id), 1u) << story << ": row " << id << " reported written is not there";
                } else if (fate == Fate::kGone) {
                    EXPECT_EQ(committed.count(id), 0u) << story << ": row " << id << " reported not written is there";
                }
            }
            // No transaction is left open: a write in autocommit mode is
            // committed when it returns.
            ASSERT_EQ(ExecDirect(fC, "INSERT INTO t VALUES (999, 'marker')"), SQL_SUCCESS)
                << story << ": " << Records(SQL_HANDLE_STMT, fC);
            EXPECT_EQ(Number(fOtherStmt, "SELECT count(*) FROM t WHERE id = 999"), 1)
                << story << ": a transaction stayed open";
            ASSERT_EQ(ExecDirect(fC, "DELETE FROM t WHERE id > 3"), SQL_SUCCESS)
                << story << ": " << Records(SQL_HANDLE_STMT, fC);
            ASSERT_EQ(Number(fOtherStmt, "SELECT count(*) FROM t"), 3) << story;
            if (HasFailure())
                return;
        }
    }
}

namespace {

// A fetch loop over big (rows 1 to 1000, v = id) in rowsets of 100 on the
// fixture's statement, with a first page of 100 rows so that reading on asks
// the server for windows; for both kinds of server and both cursor types.
class FetchLoopFixture : public CancelFixture,
                         public ::testing::WithParamInterface<std::tuple<ServerKind, SQLULEN>> {
protected:
    static constexpr SQLULEN kRowset = 100;

    void SetUp() override { Start(std::get<0>(GetParam()), {}, "DefaultPageSize = 100\n"); }

    // Runs the query with the parameter's cursor type, the rowset bound; the
    // rows expected next are those from inFirst on.
    SQLRETURN Open(const std::string& inSQL, int64_t inFirst = 1)
    {
        SQLFreeStmt(fStmt, SQL_CLOSE);
        fNext = inFirst;
        const size_t order = inSQL.find(" ORDER BY");
        const std::string text =
            inFirst == 1 ? inSQL
                         : inSQL.substr(0, order) + " WHERE id >= " + std::to_string(inFirst) + inSQL.substr(order);
        if (SQLSetStmtAttr(fStmt, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)std::get<1>(GetParam()), 0) != SQL_SUCCESS ||
            SQLSetStmtAttr(fStmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)kRowset, 0) != SQL_SUCCESS ||
            SQLSetStmtAttr(fStmt, SQL_ATTR_ROWS_FETCHED_PTR, &fFetched, 0) != SQL_SUCCESS ||
            SQLBindCol(fStmt, 1, SQL_C_SBIGINT, fIds, 0, nullptr) != SQL_SUCCESS ||
            SQLBindCol(fStmt, 2, SQL_C_SBIGINT, fValues, 0, nullptr) != SQL_SUCCESS)
            return SQL_ERROR;
        return ExecDirect(fStmt, text);
    }

    // One fetch. A rowset must be the next rows in order (outWhy says what
    // is wrong when not); a fetch that fails must write nothing.
    SQLRETURN Fetch(std::string& outWhy)
    {
        std::fill(std::begin(fIds), std::end(fIds), -7);
        fFetched = 777;
        const SQLRETURN result = SQLFetch(fStmt);
        if (result == SQL_ERROR) {
            if (fFetched != 777 || fIds[0] != -7)
                outWhy = "a fetch that failed wrote the rowset";
            return result;
        }
        if (result != SQL_SUCCESS)
            return result;
        if (fFetched == 0 || fFetched > kRowset)
            outWhy = "a rowset of " + std::to_string(fFetched) + " rows";
        for (SQLULEN r = 0; r < fFetched && outWhy.empty(); ++r) {
            if (fIds[r] != fNext || fValues[r] != fNext)
                outWhy = "row " + std::to_string(fIds[r]) + " where row " + std::to_string(fNext) + " was due";
            ++fNext;
        }
        return result;
    }

    // Fetches to the end of the result, every rowset the next rows.
    void ReadToTheEnd()
    {
        for (;;) {
            std::string why;
            const SQLRETURN result = Fetch(why);
            ASSERT_EQ(why, "");
            if (result == SQL_NO_DATA)
                return;
            ASSERT_EQ(result, SQL_SUCCESS) << Records();
        }
    }

    SQLBIGINT fIds[kRowset] = {};
    SQLBIGINT fValues[kRowset] = {};
    SQLULEN fFetched = 0;
    int64_t fNext = 1;
};

std::string FetchLoopName(const ::testing::TestParamInfo<std::tuple<ServerKind, SQLULEN>>& inInfo)
{
    return std::string(kyvo::test::ServerKindText(std::get<0>(inInfo.param))) +
           (std::get<1>(inInfo.param) == SQL_CURSOR_STATIC ? "Static" : "ForwardOnly");
}

// The same with a server whose stop waits for no row being stepped: a row
// held at the server outlasts the stop's wait, and its step is stopped.
class CancelOfAFetchThroughDriverManagerTest : public FetchLoopFixture {
protected:
    void SetUp() override
    {
        Start(std::get<0>(GetParam()), {"--test-stop-wait-ms", "0"}, "DefaultPageSize = 100\n");
    }
};
using RandomCancelsOfAFetchLoopThroughDriverManagerTest = FetchLoopFixture;

} // namespace

// A fetch that a cancel ends while it waits at the server for its rowset
// (the project's server holds the row 750 with test_hold, a row that
// outlasts the stop's wait) answers HY008 and
// changes nothing: the next fetch returns the rowset it would have, and the
// rows come on to the end, each once. A cancel that comes after such a fetch,
// while the statement has no call in progress, marks the cursor to be
// closed, as it marks one with no call in progress at any time, and leaves
// no stop behind: iODBC, which takes such a cancel for one that closed the
// cursor, refuses every fetch after it, and none of those fetches has the
// HY008 of the cancelled one among its records (an application that fetches
// again after HY008 would loop for ever); the statement's next call that
// reaches the driver closes the cursor at the server.
TEST_P(CancelOfAFetchThroughDriverManagerTest, ACancelledFetchChangesNothingAndACancelAfterItLeavesNoStopBehind)
{
    if (HasFatalFailure())
        return;
    fHolds.insert("row750");
    const std::string sql = "SELECT id, v, CASE WHEN id = 750 THEN test_hold('row750') END FROM big ORDER BY id";
    for (const bool cancelAfter : {false, true}) {
        SCOPED_TRACE(cancelAfter ? "a cancel after the cancelled fetch" : "reading on after the cancelled fetch");
        fServer->Rearm("row750");
        ASSERT_EQ(Open(sql), SQL_SUCCESS) << Records();
        std::string records, why;
        // Reads on until a fetch waits at the server for the held row.
        std::future<SQLRETURN> held;
        for (;;) {
            held = std::async(std::launch::async, [&] {
                const SQLRETURN result = Fetch(why);
                records = result == SQL_ERROR ? Records() : std::string();
                return result;
            });
            while (held.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready && !fServer->IsHeld("row750")) {
            }
            if (held.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
                break;
            ASSERT_EQ(held.get(), SQL_SUCCESS) << records;
            ASSERT_EQ(why, "");
            ASSERT_LT(fNext, 750) << "no fetch waited at the server for the held row";
        }
        const int64_t before = fNext;
        EXPECT_EQ(SQLCancel(fStmt), SQL_SUCCESS);
        ASSERT_TRUE(Ends(held)) << "the cancel did not reach the fetch";
        EXPECT_EQ(held.get(), SQL_ERROR);
        EXPECT_EQ(FirstState(records), "HY008") << records;
        EXPECT_EQ(why, "");
        EXPECT_EQ(fNext, before);
        fServer->Release("row750");

        if (!cancelAfter) {
            ASSERT_NO_FATAL_FAILURE(ReadToTheEnd());
            EXPECT_EQ(fNext, kBigRows + 1) << "the rows after the cancelled fetch did not all come";
            continue;
        }
        const size_t closes = CountForms("CLOSE-STATEMENT");
        EXPECT_EQ(SQLCancel(fStmt), SQL_SUCCESS) << Records();
        for (int fetch = 0; fetch < 3; ++fetch) {
            EXPECT_EQ(Fetch(why), SQL_ERROR);
            EXPECT_EQ(why, "");
            records = Records();
            EXPECT_NE(records, "");
            EXPECT_EQ(records.find("HY008"), std::string::npos) << "fetch " << fetch << ": " << records;
        }
        // The statement's next call that reaches the driver closes it.
        EXPECT_EQ(CountForms("CLOSE-STATEMENT"), closes);
        EXPECT_EQ(SQLFreeStmt(fStmt, SQL_CLOSE), SQL_SUCCESS) << Records();
        EXPECT_EQ(CountForms("CLOSE-STATEMENT"), closes + 1) << "the cursor was not closed at the server";
        // The statement runs again and reads every row.
        ASSERT_EQ(Open(sql), SQL_SUCCESS) << Records();
        ASSERT_NO_FATAL_FAILURE(ReadToTheEnd());
        EXPECT_EQ(fNext, kBigRows + 1);
    }
}

INSTANTIATE_TEST_SUITE_P(BothCursors, CancelOfAFetchThroughDriverManagerTest,
                         ::testing::Combine(::testing::Values(ServerKind::kOwn),
                                            ::testing::Values(static_cast<SQLULEN>(SQL_CURSOR_FORWARD_ONLY),
                                                              static_cast<SQLULEN>(SQL_CURSOR_STATIC))),
                         FetchLoopName);

// Cancels from another thread at random moments of a fetch loop (at a fetch,
// at its start or end, between two), one after the other, each once the loop
// has made a call or two since the last, against a model of what each may do:
// - a fetch answers HY008 only while a cancel runs, one fetch a cancel at
//   most, and writes nothing; the next rowset read is the one it would have
//   read (every rowset is the next rows in order, each row once);
// - a cancel may close the cursor (one that found no call in progress; iODBC
//   takes for such a cancel one that came while the application was between
//   calls, and refuses the fetches itself), and the loop runs the query again
//   from the next row. When the driver closed it (the server was told: the
//   fetch after a close that the cancel marked, which iODBC lets through
//   when it saw a call in progress), no fetch refused after the close has a
//   stop's record among its own.
TEST_P(RandomCancelsOfAFetchLoopThroughDriverManagerTest, EachEndsOneCallAtMostAndTheRowsComeOnceInOrder)
{
    if (HasFatalFailure())
        return;
    constexpr int kCancels = 120;
    const std::string sql = "SELECT id, v FROM big ORDER BY id";
    std::atomic<uint64_t> callsBegun{0};
    std::atomic<uint64_t> callsDone{0};
    std::atomic<int> started{0};
    std::atomic<int> ended{0};
    std::atomic<bool> stop{false};
    std::thread canceller([&] {
        std::mt19937 random(static_cast<uint32_t>(std::get<0>(GetParam()) == ServerKind::kOwn ? 1031 : 1033) +
                            static_cast<uint32_t>(std::get<1>(GetParam())));
        for (int j = 1; j <= kCancels && !stop; ++j) {
            // Once the loop has made one call since the last cancel, or two;
            // then anywhere in the next call or two (a fetch, the reading of
            // its records, the time between).
            const uint64_t until = callsBegun.load() + 1 + random() % 2;
            while (!stop && callsDone.load() < until)
                std::this_thread::sleep_for(std::chrono::microseconds(20));
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 1000));
            started = j;
            SQLCancel(fStmt);
            ended = j;
        }
        stop = true;
    });
    const auto call = [&](auto&& inCall) {
        callsBegun.fetch_add(1);
        const auto result = inCall();
        callsDone.fetch_add(1);
        return result;
    };

    // Which cancel made a call answer HY008: each once.
    int lastUsed = 0;
    const auto attribute = [&](int inEndedBefore, int inStartedAfter) {
        const int j = std::max(lastUsed, inEndedBefore) + 1;
        if (j > inStartedAfter)
            return false;
        lastUsed = j;
        return true;
    };
    // The cancels since the last rowset read, any of which may have closed
    // the cursor, and the closes the server was told of before them.
    int sinceRead = 0;
    size_t closesAtOpen = 0;
    int passes = 0, stops = 0, closes = 0;
    std::string failure;
    // The last calls, for a failure's message.
    std::vector<std::string> story;
    const auto tell = [&](const std::string& inWhat, int inEndedBefore, int inStartedAfter) {
        story.push_back(inWhat + " [" + std::to_string(inEndedBefore) + "," + std::to_string(inStartedAfter) + "]");
        if (story.size() > 8)
            story.erase(story.begin());
    };
    bool open = false;
    while (failure.empty() && !(stop && !open)) {
        if (!open) {
            const int endedBefore = ended.load();
            const SQLRETURN ran = call([&] { return Open(sql, fNext > kBigRows ? 1 : fNext); });
            const int startedAfter = started.load();
            const std::string records = ran == SQL_SUCCESS ? std::string() : Records();
            tell("open " + std::to_string(ran) + " " + FirstState(records), endedBefore, startedAfter);
            if (ran == SQL_SUCCESS) {
                open = true;
                sinceRead = endedBefore;
                closesAtOpen = CountForms("CLOSE-STATEMENT");
            } else if (FirstState(records) != "HY008" || !attribute(endedBefore, startedAfter)) {
                failure = "the query failed: " + records;
            } else {
                ++stops;
            }
            continue;
        }
        std::string why;
        const int endedBefore = ended.load();
        const SQLRETURN result = call([&] { return Fetch(why); });
        const int startedAfter = started.load();
        const std::string records = result == SQL_ERROR ? Records() : std::string();
        tell("fetch " + std::to_string(result) + " " + FirstState(records) + " next " + std::to_string(fNext),
             endedBefore, startedAfter);
        if (!why.empty()) {
            failure = why + ": " + records;
        } else if (result == SQL_SUCCESS) {
            sinceRead = endedBefore;
        } else if (result == SQL_NO_DATA) {
            if (fNext != kBigRows + 1)
                failure = "the result ended at row " + std::to_string(fNext);
            open = false;
            ++passes;
        } else if (result == SQL_ERROR && FirstState(records) == "HY008") {
            if (!attribute(endedBefore, startedAfter))
                failure = "a fetch answered HY008 with no cancel of its own: " + records;
            ++stops;
        } else if (result == SQL_ERROR && (FirstState(records) == "S1010" || FirstState(records) == "24000")) {
            if (startedAfter <= sinceRead)
                failure = "the cursor closed with no cancel since the last rowset: " + records;
            else if (records.find("HY008") != std::string::npos && CountForms("CLOSE-STATEMENT") > closesAtOpen)
                failure = "a fetch refused after the driver closed the cursor tells of a stop: " + records;
            open = false;
            ++closes;
        } else {
            failure = "a fetch answered " + std::to_string(result) + ": " + records;
        }
        if (!failure.empty())
            for (const std::string& line : story)
                failure += "\n  " + line;
    }
    stop = true;
    canceller.join();
    EXPECT_EQ(failure, "") << "after row " << fNext - 1;
    EXPECT_GT(passes, 0);
    // What the cancels did, for the log: every kind of landing is expected
    // over the runs, none required of one.
    std::printf("cancels %d: calls ended %d, cursors closed %d, results read %d\n", ended.load(), stops, closes,
                passes);
}

INSTANTIATE_TEST_SUITE_P(BothServersBothCursors, RandomCancelsOfAFetchLoopThroughDriverManagerTest,
                         ::testing::Combine(::testing::Values(ServerKind::kOwn, ServerKind::kProtocolAlone),
                                            ::testing::Values(static_cast<SQLULEN>(SQL_CURSOR_FORWARD_ONLY),
                                                              static_cast<SQLULEN>(SQL_CURSOR_STATIC))),
                         FetchLoopName);
