// Transactions through the iODBC driver manager, a second connection judging
// what is committed: in manual-commit mode every statement stays in a
// transaction until SQLEndTran, whatever ended the last one (a COMMIT written
// behind a comment, a statement that made the server roll back by itself, a
// disconnect, a server that went away, a commit that kept a cursor for a
// change made through it); cursors stay open over a commit and a rollback,
// as SQLGetInfo says; a batch happens whole or not at all, inside the
// transaction it runs in too, and one that fails never leaves open a
// transaction it began, and keeps what ran before its last statement that
// begins or ends a transaction or a savepoint; in autocommit mode a
// transaction that a text of the application began is the application's,
// which the driver never ends; random sessions do what a model of the server
// says; a write whose client gave up waiting never runs, and the call answers
// HYT00 only when the server says that nothing of it stays; an EXPLAIN of
// any statement is a read, judged against sqlite3 on two connections.
#include "DatabaseFile_p.h"
#include "DriverManagerFixture_p.h"
#include "TransactionModel_p.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

using kyvo::test::ExecDirect;
using kyvo::test::LiteServer;
using kyvo::test::ModelStatement;
using kyvo::test::ServerKind;
using kyvo::test::TransactionModel;
using kyvo::test::TransactionTextMaker;

namespace {

const char kSchema[] = "CREATE TABLE t (k TEXT PRIMARY KEY);"
                       "CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT);"
                       "INSERT INTO items VALUES (1, 'one'), (2, 'two'), (3, 'three'), (4, 'four');";

// Rows come one a page: the next row of a query needs the server.
const char kPageOfOne[] = "DefaultPageSize = 1\n";

class TransactionsThroughDriverManagerTest : public kyvo::test::DriverManagerFixture,
                                             public ::testing::WithParamInterface<ServerKind> {
protected:
    void SetUp() override
    {
        kyvo::test::LiteServerOptions options;
        options.initSql = kSchema;
        options.plainProtocol = GetParam() == ServerKind::kProtocolAlone;
        options.holds = true;
        fServer = std::make_unique<LiteServer>(options);
        ConnectTo(*fServer, "KyvoTransactions", kPageOfOne);
        if (HasFatalFailure())
            return;
        ConnectJudge();
    }

    void TearDown() override
    {
        // Whatever a failed test left waiting at the server ends.
        for (const std::string& name : fHolds)
            fServer->Release(name);
        DropJudge();
        DriverManagerFixture::TearDown();
    }

    // The data source on the server as it runs now.
    std::string Settings() const { return kyvo::test::ServerSettings(*fServer) + kPageOfOne; }

    // The judge: a connection of its own in autocommit mode.
    void ConnectJudge()
    {
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, fEnv, &fJudge), SQL_SUCCESS);
        std::wstring text = DataSourceLogin("KyvoTransactions", *fServer);
        ASSERT_TRUE(SQL_SUCCEEDED(
            SQLDriverConnectW(fJudge, nullptr, text.data(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)))
            << Records(SQL_HANDLE_DBC, fJudge);
    }
    void DropJudge()
    {
        if (fJudge == SQL_NULL_HANDLE)
            return;
        SQLDisconnect(fJudge);
        SQLFreeHandle(SQL_HANDLE_DBC, fJudge);
        fJudge = SQL_NULL_HANDLE;
    }

    // The keys of t as another connection sees them, in order, comma-separated.
    std::string Committed() { return Keys(fJudge); }
    // The same as a connection sees them.
    std::string Keys(SQLHDBC inConnection)
    {
        SQLHSTMT reader = SQL_NULL_HANDLE;
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, inConnection, &reader), SQL_SUCCESS);
        std::string keys = "<failed>";
        if (ExecDirect(reader, "SELECT coalesce(group_concat(k, ','), '') FROM (SELECT k FROM t ORDER BY k)") ==
                SQL_SUCCESS &&
            SQLFetch(reader) == SQL_SUCCESS) {
            char text[256] = {};
            SQLLEN length = 0;
            if (SQLGetData(reader, 1, SQL_C_CHAR, text, sizeof text, &length) == SQL_SUCCESS)
                keys = text;
        } else {
            keys += Records(SQL_HANDLE_STMT, reader);
        }
        SQLFreeHandle(SQL_HANDLE_STMT, reader);
        return keys;
    }

    // Connects the fixture's connection again (it must be disconnected), with
    // a statement.
    void Reconnect()
    {
        std::wstring text = DataSourceLogin("KyvoTransactions", *fServer);
        ASSERT_TRUE(SQL_SUCCEEDED(
            SQLDriverConnectW(fDbc, nullptr, text.data(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)))
            << Records(SQL_HANDLE_DBC, fDbc);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, fDbc, &fStmt), SQL_SUCCESS);
    }
    // Frees the statement and disconnects: the server rolls back what is open.
    void Disconnect()
    {
        SQLFreeHandle(SQL_HANDLE_STMT, fStmt);
        fStmt = SQL_NULL_HANDLE;
        EXPECT_TRUE(SQL_SUCCEEDED(SQLDisconnect(fDbc))) << Records(SQL_HANDLE_DBC, fDbc);
    }
    // Keys in order, comma-separated, as Committed() gives them.
    static std::string Joined(const std::set<std::string>& inKeys)
    {
        std::string text;
        for (const std::string& key : inKeys)
            text += (text.empty() ? "" : ",") + key;
        return text;
    }
    // The keys of a list that Joined() gives.
    static std::set<std::string> Split(const std::string& inKeys)
    {
        std::set<std::string> keys;
        for (size_t at = 0, comma = 0; comma != std::string::npos && at < inKeys.size(); at = comma + 1) {
            comma = inKeys.find(',', at);
            keys.insert(inKeys.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
        }
        return keys;
    }
    // The keys of t in the database file, read with SQLite itself.
    std::string FileKeys() const
    {
        const kyvo::test::Rows rows = kyvo::test::FileRows(
            fServer->DatabasePath(), "SELECT coalesce(group_concat(k, ','), '') FROM (SELECT k FROM t ORDER BY k)");
        return rows.size() == 1 && rows.front().size() == 1 ? rows.front().front() : "<unreadable>";
    }

    void ManualCommit()
    {
        ASSERT_EQ(SQLSetConnectAttr(fDbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0), SQL_SUCCESS)
            << Records(SQL_HANDLE_DBC, fDbc);
    }
    void Run(const std::string& inSQL)
    {
        ASSERT_TRUE(SQL_SUCCEEDED(ExecDirect(fStmt, inSQL))) << inSQL << ": " << Records();
        SQLFreeStmt(fStmt, SQL_CLOSE);
    }
    // The SQLSTATE of the statement's first record.
    std::string FirstRecordState() { return Records().substr(0, 5); }
    void EndTransaction(SQLSMALLINT inCompletion)
    {
        ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, fDbc, inCompletion), SQL_SUCCESS) << Records(SQL_HANDLE_DBC, fDbc);
    }
    // In manual-commit mode: an insert stays out of sight of the judge, and
    // a rollback takes it back.
    void ExpectNextInsertUncommitted(const std::string& inCommitted, const std::string& inWhat)
    {
        Run("INSERT INTO t VALUES ('z')");
        EXPECT_EQ(Committed(), inCommitted) << inWhat << ": the insert was committed at once";
        EndTransaction(SQL_ROLLBACK);
        EXPECT_EQ(Committed(), inCommitted) << inWhat;
        EXPECT_EQ(Keys(fDbc), inCommitted) << inWhat;
    }

    std::unique_ptr<LiteServer> fServer;
    SQLHDBC fJudge = SQL_NULL_HANDLE;
    std::vector<std::string> fHolds; // test_hold names a test used
};

} // namespace

TEST_P(TransactionsThroughDriverManagerTest, StatementsThatEndTheTransactionThemselvesAreFollowed)
{
    ManualCommit();
    struct Case {
        const char* what;
        const char* text;
        bool succeeds;
        const char* committed; // by the text
    };
    const Case cases[] = {
        {"COMMIT behind a comment", "/* app */ COMMIT", true, "a"},
        {"ROLLBACK behind a line comment and blanks", "-- undo\n \t ROLLBACK", true, ""},
        {"END TRANSACTION at the end of a batch", "INSERT INTO t VALUES ('b'); END TRANSACTION", true, "a,b"},
        {"a statement that makes the server roll back", "INSERT OR ROLLBACK INTO t VALUES ('a')", false, ""},
        {"a rollback to a savepoint", "SAVEPOINT s; INSERT INTO t VALUES ('c'); ROLLBACK TO s", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Run("INSERT INTO t VALUES ('a')");
        ASSERT_EQ(Committed(), "");
        EXPECT_EQ(SQL_SUCCEEDED(ExecDirect(fStmt, c.text)), c.succeeds) << Records();
        SQLFreeStmt(fStmt, SQL_CLOSE);
        EXPECT_EQ(Committed(), c.committed);
        ExpectNextInsertUncommitted(c.committed, c.what);
        // Back to an empty table.
        Run("DELETE FROM t");
        EndTransaction(SQL_COMMIT);
        ASSERT_EQ(Committed(), "");
    }
}

// In manual-commit mode a transaction whose first statement is a SAVEPOINT
// is the one SQLEndTran ends, like any other: the RELEASE of that savepoint
// commits nothing, and a rollback takes back what it kept; a commit keeps it
// (issue 82).
TEST_P(TransactionsThroughDriverManagerTest, ATransactionThatBeginsWithASavepointIsTheOneSQLEndTranEnds)
{
    ManualCommit();
    const struct {
        const char* what;
        std::vector<const char*> texts;
    } cases[] = {
        {"separate statements", {"SAVEPOINT a", "INSERT INTO t VALUES ('s')", "RELEASE a"}},
        {"one text", {"SAVEPOINT a; INSERT INTO t VALUES ('s'); RELEASE a"}},
        {"RELEASE SAVEPOINT", {"SAVEPOINT a", "INSERT INTO t VALUES ('s')", "RELEASE SAVEPOINT a"}},
        {"nested savepoints", {"SAVEPOINT a; SAVEPOINT b", "INSERT INTO t VALUES ('s')", "RELEASE b", "RELEASE a"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const SQLSMALLINT completion : {SQL_ROLLBACK, SQL_COMMIT}) {
            for (const char* text : c.texts)
                Run(text);
            EXPECT_EQ(Committed(), "") << "committed before SQLEndTran";
            EndTransaction(completion);
            const std::string kept = completion == SQL_COMMIT ? "s" : "";
            EXPECT_EQ(Committed(), kept) << (completion == SQL_COMMIT ? "commit" : "rollback");
            EXPECT_EQ(Keys(fDbc), kept);
            EndTransaction(SQL_COMMIT); // the next transaction begins with its savepoint
        }
        Run("DELETE FROM t");
        EndTransaction(SQL_COMMIT);
        ASSERT_EQ(Committed(), "");
    }
}

TEST_P(TransactionsThroughDriverManagerTest, AConnectionMadeAgainOnTheSameHandleStartsWithoutATransaction)
{
    enum class Path { kDisconnect, kServerStoppedInAnInsert, kServerKilledInAFetch };
    const struct {
        const char* what;
        Path path;
    } cases[] = {
        {"disconnected with a transaction open", Path::kDisconnect},
        {"the server stopped, seen by an insert", Path::kServerStoppedInAnInsert},
        {"the server killed, seen by a fetch", Path::kServerKilledInAFetch},
    };
    ManualCommit();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Run("INSERT INTO t VALUES ('a')");
        ASSERT_EQ(SQLSetStmtAttr(fStmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)1, 0), SQL_SUCCESS);
        if (c.path == Path::kDisconnect) {
            Disconnect();
        } else {
            // A query whose rows come in windows: the next window needs the server.
            ASSERT_EQ(ExecDirect(fStmt, "SELECT id FROM items ORDER BY id"), SQL_SUCCESS) << Records();
            DropJudge();
            if (c.path == Path::kServerStoppedInAnInsert)
                fServer->Stop();
            else
                fServer->Kill();
            std::string records;
            if (c.path == Path::kServerStoppedInAnInsert) {
                SQLHSTMT other = SQL_NULL_HANDLE;
                ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, fDbc, &other), SQL_SUCCESS);
                EXPECT_EQ(ExecDirect(other, "INSERT INTO t VALUES ('b')"), SQL_ERROR);
                records = Records(SQL_HANDLE_STMT, other);
                SQLFreeHandle(SQL_HANDLE_STMT, other);
            } else {
                EXPECT_EQ(SQLFetch(fStmt), SQL_SUCCESS) << "the first page's row";
                EXPECT_EQ(SQLFetch(fStmt), SQL_ERROR);
                records = Records();
            }
            EXPECT_NE(records.find("08S01"), std::string::npos) << records;
            SQLFreeHandle(SQL_HANDLE_STMT, fStmt);
            fStmt = SQL_NULL_HANDLE;
            SQLDisconnect(fDbc);
            ASSERT_TRUE(fServer->Restart()) << fServer->Error();
            WriteDataSource("KyvoTransactions", Settings());
            ConnectJudge();
            ASSERT_FALSE(HasFatalFailure());
        }
        Reconnect();
        ASSERT_FALSE(HasFatalFailure());
        SQLUINTEGER autocommit = SQL_AUTOCOMMIT_ON;
        ASSERT_EQ(SQLGetConnectAttr(fDbc, SQL_ATTR_AUTOCOMMIT, &autocommit, 0, nullptr), SQL_SUCCESS);
        ASSERT_EQ(autocommit, SQL_AUTOCOMMIT_OFF) << "the handle keeps its mode";
        EXPECT_EQ(Committed(), "") << "the server rolled the transaction back";
        ExpectNextInsertUncommitted("", c.what);
    }
}

TEST_P(TransactionsThroughDriverManagerTest, AChangeThroughACursorKeptOverACommitStaysInTheNextTransaction)
{
    ManualCommit();
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(fStmt, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_STATIC, 0)));
    ASSERT_EQ(ExecDirect(fStmt, "SELECT name FROM items ORDER BY id"), SQL_SUCCESS) << Records();
    char name[16] = {};
    SQLLEN nameLength = 0;
    ASSERT_EQ(SQLBindCol(fStmt, 1, SQL_C_CHAR, name, sizeof name, &nameLength), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(fStmt), SQL_SUCCESS) << Records();
    // A commit keeps the cursor; the change made through it afterwards
    // belongs to the next transaction.
    EndTransaction(SQL_COMMIT);
    std::strcpy(name, "uno");
    nameLength = SQL_NTS;
    ASSERT_EQ(SQLSetPos(fStmt, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << Records();
    SQLHSTMT reader = SQL_NULL_HANDLE;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, fJudge, &reader), SQL_SUCCESS);
    ASSERT_EQ(ExecDirect(reader, "SELECT name FROM items WHERE id = 1"), SQL_SUCCESS);
    char seen[16] = {};
    ASSERT_EQ(SQLFetch(reader), SQL_SUCCESS);
    ASSERT_EQ(SQLGetData(reader, 1, SQL_C_CHAR, seen, sizeof seen, nullptr), SQL_SUCCESS);
    EXPECT_STREQ(seen, "one") << "the change was committed at once";
    SQLFreeStmt(reader, SQL_CLOSE);
    EndTransaction(SQL_ROLLBACK);
    ASSERT_EQ(ExecDirect(reader, "SELECT name FROM items WHERE id = 1"), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(reader), SQL_SUCCESS);
    ASSERT_EQ(SQLGetData(reader, 1, SQL_C_CHAR, seen, sizeof seen, nullptr), SQL_SUCCESS);
    EXPECT_STREQ(seen, "one");
    SQLFreeHandle(SQL_HANDLE_STMT, reader);
}

// A commit and a rollback keep cursors open where they stand, as SQLGetInfo
// says; the driver manager, which reads the answer, agrees: the cursor can
// be read on, or closed and its prepared statement run again.
TEST_P(TransactionsThroughDriverManagerTest, CursorsStayOpenOverACommitAndARollbackAsSQLGetInfoSays)
{
    SQLUSMALLINT commitBehavior = 0, rollbackBehavior = 0;
    ASSERT_EQ(SQLGetInfo(fDbc, SQL_CURSOR_COMMIT_BEHAVIOR, &commitBehavior, sizeof commitBehavior, nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(SQLGetInfo(fDbc, SQL_CURSOR_ROLLBACK_BEHAVIOR, &rollbackBehavior, sizeof rollbackBehavior, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(commitBehavior, SQL_CB_PRESERVE);
    EXPECT_EQ(rollbackBehavior, SQL_CB_PRESERVE);

    ManualCommit();
    SQLHSTMT direct = SQL_NULL_HANDLE, writer = SQL_NULL_HANDLE;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, fDbc, &direct), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, fDbc, &writer), SQL_SUCCESS);
    SQLINTEGER directId = 0;
    ASSERT_EQ(SQLBindCol(direct, 1, SQL_C_SLONG, &directId, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLPrepareW(fStmt, (SQLWCHAR*)L"SELECT id FROM items ORDER BY id", SQL_NTS), SQL_SUCCESS) << Records();
    SQLINTEGER id = 0;
    ASSERT_EQ(SQLBindCol(fStmt, 1, SQL_C_SLONG, &id, 0, nullptr), SQL_SUCCESS);
    for (SQLSMALLINT end : {SQL_COMMIT, SQL_ROLLBACK}) {
        SCOPED_TRACE(end == SQL_COMMIT ? "commit" : "rollback");
        ASSERT_EQ(SQLExecute(fStmt), SQL_SUCCESS) << Records();
        ASSERT_EQ(SQLFetch(fStmt), SQL_SUCCESS) << Records();
        ASSERT_EQ(ExecDirect(direct, "SELECT id FROM items ORDER BY id DESC"), SQL_SUCCESS)
            << Records(SQL_HANDLE_STMT, direct);
        ASSERT_EQ(SQLFetch(direct), SQL_SUCCESS);
        const std::string key = end == SQL_COMMIT ? "kept" : "undone";
        ASSERT_EQ(ExecDirect(writer, "INSERT INTO t VALUES ('" + key + "')"), SQL_SUCCESS)
            << Records(SQL_HANDLE_STMT, writer);
        EndTransaction(end);
        // Both read on from where they stood (the next rows need the server).
        ASSERT_EQ(SQLFetch(fStmt), SQL_SUCCESS) << Records();
        EXPECT_EQ(id, 2);
        ASSERT_EQ(SQLFetch(direct), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, direct);
        EXPECT_EQ(directId, 3);
        // Closed, the prepared statement runs again; the other runs anew.
        EXPECT_EQ(SQLCloseCursor(fStmt), SQL_SUCCESS) << Records();
        EXPECT_EQ(SQLCloseCursor(direct), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, direct);
    }
    ASSERT_EQ(SQLExecute(fStmt), SQL_SUCCESS) << Records();
    ASSERT_EQ(SQLFetch(fStmt), SQL_SUCCESS) << Records();
    EXPECT_EQ(id, 1);
    EXPECT_EQ(Committed(), "kept");
    SQLFreeHandle(SQL_HANDLE_STMT, direct);
    SQLFreeHandle(SQL_HANDLE_STMT, writer);
}

// The server's transactions are serializable: a reader sees the snapshot of
// its transaction's first read. SQL_ATTR_TXN_ISOLATION starts at the level
// SQL_DEFAULT_TXN_ISOLATION answers and takes the levels
// SQL_TXN_ISOLATION_OPTION names; the others read back as serializable, the
// level the transactions have, with 01S02, where they used to be taken as
// they were set.
TEST_P(TransactionsThroughDriverManagerTest, TheIsolationLevelIsTheOneTheTransactionsHave)
{
    SQLUINTEGER options = 0;
    ASSERT_EQ(SQLGetInfo(fDbc, SQL_TXN_ISOLATION_OPTION, &options, sizeof options, nullptr), SQL_SUCCESS);
    SQLUINTEGER defaultLevel = 0;
    SQLUINTEGER startLevel = 0;
    ASSERT_EQ(SQLGetInfo(fDbc, SQL_DEFAULT_TXN_ISOLATION, &defaultLevel, sizeof defaultLevel, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLGetConnectAttr(fDbc, SQL_ATTR_TXN_ISOLATION, &startLevel, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(startLevel, defaultLevel);
    EXPECT_EQ(defaultLevel, static_cast<SQLUINTEGER>(SQL_TXN_SERIALIZABLE));
    struct Case {
        SQLUINTEGER level;
        const char* name;
    };
    const Case cases[] = {{SQL_TXN_READ_UNCOMMITTED, "read uncommitted"},
                          {SQL_TXN_READ_COMMITTED, "read committed"},
                          {SQL_TXN_REPEATABLE_READ, "repeatable read"},
                          {SQL_TXN_SERIALIZABLE, "serializable"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool claimed = (options & c.level) != 0;
        EXPECT_EQ(SQLSetConnectAttr(fDbc, SQL_ATTR_TXN_ISOLATION, (SQLPOINTER)(SQLULEN)c.level, 0),
                  claimed ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO);
        if (!claimed) {
            EXPECT_NE(Records(SQL_HANDLE_DBC, fDbc).find("01S02"), std::string::npos) << Records(SQL_HANDLE_DBC, fDbc);
        }
        SQLUINTEGER level = 0;
        ASSERT_EQ(SQLGetConnectAttr(fDbc, SQL_ATTR_TXN_ISOLATION, &level, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(level, claimed ? c.level : static_cast<SQLUINTEGER>(SQL_TXN_SERIALIZABLE));
        EXPECT_NE(options & level, 0u) << "the level read back is one SQLGetInfo names";

        // Whatever the level, a transaction reads on in the snapshot of its
        // first read: another connection's commit is not seen before its end.
        ManualCommit();
        EXPECT_EQ(Keys(fDbc), "");
        SQLHSTMT other = SQL_NULL_HANDLE;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, fJudge, &other), SQL_SUCCESS);
        ASSERT_EQ(ExecDirect(other, "INSERT INTO t VALUES ('seen')"), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, other);
        SQLFreeHandle(SQL_HANDLE_STMT, other);
        EXPECT_EQ(Keys(fDbc), "");
        EndTransaction(SQL_COMMIT);
        EXPECT_EQ(Keys(fDbc), "seen");
        ASSERT_EQ(SQLSetConnectAttr(fDbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, 0), SQL_SUCCESS);
        Run("DELETE FROM t");
    }
    // A value that is no level changes nothing.
    EXPECT_EQ(SQLSetConnectAttr(fDbc, SQL_ATTR_TXN_ISOLATION, (SQLPOINTER)3, 0), SQL_ERROR);
    EXPECT_NE(Records(SQL_HANDLE_DBC, fDbc).find("HY024"), std::string::npos) << Records(SQL_HANDLE_DBC, fDbc);
    SQLUINTEGER level = 0;
    ASSERT_EQ(SQLGetConnectAttr(fDbc, SQL_ATTR_TXN_ISOLATION, &level, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(level, static_cast<SQLUINTEGER>(SQL_TXN_SERIALIZABLE));
}

// In autocommit mode a batch runs as one transaction: when a statement fails
// nothing of it stays. Only the first statement's count comes back, which
// SQL_BATCH_ROW_COUNT says (no counts of a batch's statements).
TEST_P(TransactionsThroughDriverManagerTest, ABatchInAutocommitModeHappensWholeOrNotAtAll)
{
    Run("INSERT INTO t VALUES ('a'), ('b')");
    const char* failing[] = {
        "DELETE FROM t; INSERT INTO t VALUES ('k1'); INSERT INTO nosuch VALUES (1); INSERT INTO t VALUES ('k2')",
        "SELECT k FROM t; DELETE FROM t WHERE k = 'a'; INSERT INTO t VALUES ('b')",
    };
    for (const char* text : failing) {
        EXPECT_EQ(ExecDirect(fStmt, text), SQL_ERROR) << text;
        SQLFreeStmt(fStmt, SQL_CLOSE);
        EXPECT_EQ(Committed(), "a,b") << text;
    }

    SQLUINTEGER batchRowCount = 99;
    ASSERT_EQ(SQLGetInfo(fDbc, SQL_BATCH_ROW_COUNT, &batchRowCount, sizeof batchRowCount, nullptr), SQL_SUCCESS);
    EXPECT_EQ(batchRowCount, 0u);
    ASSERT_EQ(ExecDirect(fStmt, "INSERT INTO t VALUES ('c'), ('d'); DELETE FROM t WHERE k = 'a'; SELECT k FROM t ORDER BY k"),
              SQL_SUCCESS)
        << Records();
    SQLLEN count = -1;
    ASSERT_EQ(SQLRowCount(fStmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 2) << "the first statement's count";
    // Then the row set: the delete's count is not among the results. Its rows
    // are read with bound columns (the driver manager refuses SQLGetData
    // after SQLMoreResults moved from a count to rows).
    ASSERT_EQ(SQLMoreResults(fStmt), SQL_SUCCESS) << Records();
    char key[8] = {};
    SQLLEN keyLength = 0;
    ASSERT_EQ(SQLBindCol(fStmt, 1, SQL_C_CHAR, key, sizeof key, &keyLength), SQL_SUCCESS);
    std::string keys;
    while (SQLFetch(fStmt) == SQL_SUCCESS)
        keys += key;
    EXPECT_EQ(keys, "bcd");
    EXPECT_EQ(SQLMoreResults(fStmt), SQL_NO_DATA);
    EXPECT_EQ(Committed(), "b,c,d");
}

// In autocommit mode a batch that begins a transaction itself and then fails
// leaves none open: what it did is gone, and the next statement is committed
// when it returns (issue 74).
TEST_P(TransactionsThroughDriverManagerTest, AFailedBatchLeavesNoTransactionOpenInAutocommitMode)
{
    const char* failing[] = {
        "BEGIN; INSERT INTO t VALUES ('c2'); INSERT INTO nosuch VALUES (1)",
        "SAVEPOINT s; INSERT INTO t VALUES ('c2'); INSERT INTO nosuch VALUES (1)",
    };
    for (const char* text : failing) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ExecDirect(fStmt, text), SQL_ERROR);
        SQLFreeStmt(fStmt, SQL_CLOSE);
        Run("INSERT INTO t VALUES ('c3')");
        EXPECT_EQ(Committed(), "c3") << "the insert after the failed batch was not committed";
        Run("DELETE FROM t");
        ASSERT_EQ(Committed(), "");
    }
}

// A batch that fails inside the application's transaction leaves nothing of
// itself there, and the transaction goes on: what the application did before
// and after it is committed with it. In autocommit mode the application's
// own BEGIN began the transaction, in manual-commit mode the driver did; a
// BEGIN of the batch is refused, and nobody takes the transaction for the
// batch's.
TEST_P(TransactionsThroughDriverManagerTest, AFailedBatchLeavesNothingInTheTransactionItRanIn)
{
    for (const bool manual : {false, true}) {
        SCOPED_TRACE(manual ? "manual commit" : "the application's BEGIN");
        if (manual)
            ManualCommit();
        else
            Run("BEGIN");
        Run("INSERT INTO t VALUES ('b')");
        for (const char* failing : {"INSERT INTO t VALUES ('c'); INSERT INTO nosuch VALUES (1)",
                                    "BEGIN; INSERT INTO t VALUES ('c'); INSERT INTO nosuch VALUES (1)"}) {
            EXPECT_EQ(ExecDirect(fStmt, failing), SQL_ERROR) << failing;
            EXPECT_EQ(FirstRecordState(), "HY000") << Records();
            SQLFreeStmt(fStmt, SQL_CLOSE);
        }
        Run("INSERT INTO t VALUES ('d')");
        EXPECT_EQ(Committed(), "") << "committed before the transaction ended";
        if (manual)
            EndTransaction(SQL_COMMIT);
        else
            Run("COMMIT");
        EXPECT_EQ(Committed(), "b,d");
        EXPECT_EQ(kyvo::test::FileRows(fServer->DatabasePath(), "SELECT k FROM t ORDER BY k"),
                  (kyvo::test::Rows{{"b"}, {"d"}}));
        if (manual) {
            ASSERT_EQ(SQLSetConnectAttr(fDbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, 0), SQL_SUCCESS);
        }
        Run("DELETE FROM t");
        ASSERT_EQ(Committed(), "");
    }
}

// In autocommit mode a batch that begins a transaction itself and fails, or
// is cancelled after it ran, never leaves that transaction open, whatever the
// driver knew of the transaction before: here the application's own ended in
// a way the driver cannot follow with a server that does not tell its state
// (a RELEASE of the savepoint that began it, a statement that made the server
// roll back by itself). The next statement is committed when it returns,
// another connection's write does not wait, and the file holds it once the
// connection is gone. A transaction of the application's that is still open
// is not the batch's: it keeps its work, which the application commits.
TEST_P(TransactionsThroughDriverManagerTest, AFailedBatchNeverLeavesOpenATransactionItBegan)
{
    struct Step {
        const char* text;
        bool ok;
    };
    const Step released[] = {{"SAVEPOINT a", true}, {"INSERT INTO t VALUES ('a')", true}, {"RELEASE a", true}};
    const Step rolledBack[] = {{"BEGIN", true},
                               {"INSERT INTO t VALUES ('r')", true},
                               {"INSERT OR ROLLBACK INTO t VALUES ('r')", false}};
    const Step stillOpen[] = {
        {"SAVEPOINT a", true}, {"SAVEPOINT b", true}, {"INSERT INTO t VALUES ('a')", true}, {"RELEASE b", true}};
    const struct {
        const char* what;
        std::vector<Step> before;
        bool cancelled;
        const char* end; // the application's end of its transaction, if it is open
        const char* committed;
    } cases[] = {
        {"after a RELEASE, failed", {std::begin(released), std::end(released)}, false, nullptr, "a,d"},
        {"after a RELEASE, cancelled", {std::begin(released), std::end(released)}, true, nullptr, "a,d"},
        {"after a rollback by the server, failed", {std::begin(rolledBack), std::end(rolledBack)}, false, nullptr,
         "d"},
        {"after a rollback by the server, cancelled", {std::begin(rolledBack), std::end(rolledBack)}, true, nullptr,
         "d"},
        {"the application's transaction still open", {std::begin(stillOpen), std::end(stillOpen)}, false,
         "RELEASE a", "a,d"},
    };
    SQLHSTMT judge = SQL_NULL_HANDLE;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, fJudge, &judge), SQL_SUCCESS);
    // A failure waits no longer than this for a transaction left open.
    ASSERT_EQ(SQLSetStmtAttr(judge, SQL_ATTR_QUERY_TIMEOUT, (SQLPOINTER)5, 0), SQL_SUCCESS);
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const Step& step : c.before) {
            EXPECT_EQ(SQL_SUCCEEDED(ExecDirect(fStmt, step.text)), step.ok) << step.text << ": " << Records();
            SQLFreeStmt(fStmt, SQL_CLOSE);
        }
        if (c.cancelled) {
            const std::string name = "batch" + std::to_string(++number);
            fHolds.push_back(name);
            std::future<SQLRETURN> batch = std::async(std::launch::async, [&] {
                return ExecDirect(fStmt, "BEGIN; INSERT INTO t VALUES ('c'); SELECT test_hold('" + name + "')");
            });
            ASSERT_TRUE(fServer->WaitHeld(name));
            EXPECT_EQ(SQLCancel(fStmt), SQL_SUCCESS);
            EXPECT_EQ(batch.get(), SQL_ERROR);
            EXPECT_EQ(FirstRecordState(), "HY008") << Records();
            // A server that runs the batch to its end has begun the
            // transaction, and written in it, once it answers.
            fServer->Release(name);
        } else {
            EXPECT_EQ(ExecDirect(fStmt, "BEGIN; INSERT INTO t VALUES ('c'); INSERT INTO nosuch VALUES (1)"), SQL_ERROR);
        }
        SQLFreeStmt(fStmt, SQL_CLOSE);
        Run("INSERT INTO t VALUES ('d')");
        if (c.end != nullptr) {
            EXPECT_EQ(Committed(), "") << "the application's transaction did not keep the insert";
            Run(c.end);
        }
        EXPECT_EQ(Committed(), c.committed);
        EXPECT_EQ(ExecDirect(judge, "DELETE FROM t WHERE k = 'none'"), SQL_SUCCESS)
            << "another connection's write waited: " << Records(SQL_HANDLE_STMT, judge);
        SQLFreeStmt(judge, SQL_CLOSE);

        Disconnect();
        EXPECT_EQ(FileKeys(), c.committed);

        Reconnect();
        ASSERT_FALSE(HasFatalFailure());
        Run("DELETE FROM t");
        ASSERT_EQ(Committed(), "");
    }
    SQLFreeHandle(SQL_HANDLE_STMT, judge);
}

// In autocommit mode a transaction that a text of the application began is
// the application's, whatever else the text did (savepoints made, released
// or rolled back to inside it): the driver never ends it, also on a server
// that does not tell its transaction state. A later insert stays in it; the
// application's ROLLBACK takes back all it holds and its COMMIT keeps it. A
// second connection sees only what was committed, and so does SQLite, which
// reads the file once the server has stopped.
TEST_P(TransactionsThroughDriverManagerTest, ATransactionATextOfTheApplicationBeganIsTheApplications)
{
    const struct {
        const char* text; // '#' is the key it inserts
        bool commits;     // the text commits its insert before it opens the transaction it leaves
    } cases[] = {
        {"BEGIN; SAVEPOINT a; INSERT INTO t VALUES ('#'); RELEASE a", false},
        {"SAVEPOINT b; SAVEPOINT a; RELEASE a; INSERT INTO t VALUES ('#')", false},
        {"SAVEPOINT a; SAVEPOINT b; ROLLBACK TO a; INSERT INTO t VALUES ('#')", false},
        {"BEGIN; SAVEPOINT [a]; RELEASE SAVEPOINT \"A\"; INSERT INTO t VALUES ('#')", false},
        {"SAVEPOINT a; INSERT INTO t VALUES ('#'); RELEASE a; SAVEPOINT a", true},
    };
    std::set<std::string> committed;
    int number = 0;
    for (const auto& c : cases) {
        for (const char* end : {"ROLLBACK", "COMMIT"}) {
            const std::string inserted = "k" + std::to_string(++number), later = inserted + "+";
            std::string text = c.text;
            text.replace(text.find('#'), 1, inserted);
            SCOPED_TRACE(text + ", then " + end);
            ASSERT_EQ(ExecDirect(fStmt, text), SQL_SUCCESS) << Records();
            SQLFreeStmt(fStmt, SQL_CLOSE);
            if (c.commits)
                committed.insert(inserted);
            EXPECT_EQ(Committed(), Joined(committed));
            Run("INSERT INTO t VALUES ('" + later + "')");
            EXPECT_EQ(Committed(), Joined(committed)) << "the transaction was ended before the insert";
            Run(end);
            if (std::string(end) == "COMMIT")
                committed.insert({inserted, later});
            EXPECT_EQ(Committed(), Joined(committed));
            EXPECT_EQ(Keys(fDbc), Joined(committed));
        }
    }
    Disconnect();
    DropJudge();
    fServer->Stop();
    EXPECT_EQ(FileKeys(), Joined(committed));
}

// When the statement of a batch that fails is itself one that begins or ends
// a transaction or a savepoint, what the batch ran before it stays: committed
// outside a transaction, in the transaction inside one (where the
// application or SQLEndTran ends it). When a write after such a statement
// fails, what ran since that statement is taken back, and what ran before
// it stays. Either way a transaction the batch began itself is rolled back,
// and the next statement commits when it returns in autocommit mode.
TEST_P(TransactionsThroughDriverManagerTest, WhatStaysOfAFailedBatchIsWhatRanBeforeItsLastTransactionStatement)
{
    enum class Mode { kAutocommit, kApplicationTransaction, kManualCommit };
    const struct {
        Mode mode;
        const char* failing;
        const char* committed; // once the batch has failed
        const char* end;       // the application's end of its transaction (SQLEndTran's in manual-commit mode)
        const char* atEnd;     // committed after it, and after an insert
    } cases[] = {
        {Mode::kAutocommit, "INSERT INTO t VALUES ('x'); RELEASE nosuch", "x", nullptr, "x,z"},
        {Mode::kAutocommit, "INSERT INTO t VALUES ('x'); ROLLBACK TO nosuch", "x", nullptr, "x,z"},
        {Mode::kAutocommit, "INSERT INTO t VALUES ('x'); COMMIT; INSERT INTO t VALUES ('y'); INSERT INTO nosuch VALUES (1)",
         "x", nullptr, "x,z"},
        {Mode::kAutocommit,
         "INSERT INTO t VALUES ('x'); SAVEPOINT s; INSERT INTO t VALUES ('y'); INSERT INTO nosuch VALUES (1)", "x",
         nullptr, "x,z"},
        {Mode::kAutocommit, "SAVEPOINT s; INSERT INTO t VALUES ('x'); RELEASE nosuch", "", nullptr, "z"},
        {Mode::kAutocommit, "INSERT INTO t VALUES ('w'); BEGIN; INSERT INTO t VALUES ('x'); ROLLBACK TO nosuch", "w",
         nullptr, "w,z"},
        {Mode::kApplicationTransaction, "INSERT INTO t VALUES ('x'); RELEASE nosuch", "", "COMMIT", "x,z"},
        {Mode::kApplicationTransaction, "INSERT INTO t VALUES ('x'); BEGIN", "", "COMMIT", "x,z"},
        {Mode::kApplicationTransaction,
         "INSERT INTO t VALUES ('x'); SAVEPOINT s; INSERT INTO t VALUES ('y'); INSERT INTO nosuch VALUES (1)", "",
         "RELEASE s; COMMIT", "x,z"},
        {Mode::kManualCommit, "INSERT INTO t VALUES ('x'); BEGIN", "", "commit", "x,z"},
        {Mode::kManualCommit, "INSERT INTO t VALUES ('x'); RELEASE nosuch", "", "rollback", "z"},
        {Mode::kManualCommit,
         "INSERT INTO t VALUES ('x'); SAVEPOINT s; INSERT INTO t VALUES ('y'); INSERT INTO nosuch VALUES (1)", "",
         "commit", "x,z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode == Mode::kAutocommit               ? "autocommit: "
                                 : c.mode == Mode::kApplicationTransaction ? "the application's BEGIN: "
                                                                           : "manual commit: ") +
                     c.failing);
        if (c.mode == Mode::kManualCommit)
            ManualCommit();
        else if (c.mode == Mode::kApplicationTransaction)
            Run("BEGIN");
        EXPECT_EQ(ExecDirect(fStmt, c.failing), SQL_ERROR);
        SQLFreeStmt(fStmt, SQL_CLOSE);
        EXPECT_EQ(Committed(), c.committed);
        if (c.mode == Mode::kManualCommit)
            EndTransaction(std::string(c.end) == "commit" ? SQL_COMMIT : SQL_ROLLBACK);
        else if (c.end != nullptr)
            Run(c.end);
        if (c.mode == Mode::kManualCommit) {
            ASSERT_EQ(SQLSetConnectAttr(fDbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, 0), SQL_SUCCESS);
        }
        Run("INSERT INTO t VALUES ('z')");
        EXPECT_EQ(Committed(), c.atEnd) << "a transaction stayed open";
        EXPECT_EQ(FileKeys(), c.atEnd);
        Run("DELETE FROM t");
        ASSERT_EQ(Committed(), "");
    }
}

// Random sessions of texts that mix writes, failing statements and the
// statements of transactions and savepoints, in autocommit and manual-commit
// mode, from fixed seeds: each text succeeds or fails as SQLite and the
// server's rule for batches say (TransactionModel_p.h), a second connection
// sees after each call what was committed, a query sees what the session
// sees, and SQLite reads in the file, once the server has stopped, what the
// last session committed. On a server that does not tell its transaction
// state the driver follows it from the statements alone.
TEST_P(TransactionsThroughDriverManagerTest, RandomSessionsDoWhatTheirStatementsSay)
{
    TransactionTextMaker maker(GetParam() == ServerKind::kOwn ? 20260103u : 20260104u);
    const auto pick = [&maker](uint32_t inCount) { return maker.Pick(inCount); };
    TransactionModel model;
    SQLHSTMT judge = SQL_NULL_HANDLE;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, fJudge, &judge), SQL_SUCCESS);
    constexpr int kSessions = 60;
    for (int session = 1; session <= kSessions && !HasFailure(); ++session) {
        const bool manual = pick(3) == 0;
        std::string transcript = "session " + std::to_string(session) + (manual ? ", manual commit:" : ", autocommit:");
        if (session > 1)
            Reconnect();
        ASSERT_FALSE(HasFatalFailure());
        // A connection made again keeps the mode of the handle.
        ASSERT_EQ(SQLSetConnectAttr(fDbc, SQL_ATTR_AUTOCOMMIT,
                                    (SQLPOINTER)(manual ? SQL_AUTOCOMMIT_OFF : SQL_AUTOCOMMIT_ON), 0),
                  SQL_SUCCESS);
        model = TransactionModel();
        ASSERT_EQ(ExecDirect(judge, "DELETE FROM t"), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, judge);
        const int calls = 6 + static_cast<int>(pick(10));
        for (int call = 0; call < calls && !HasFailure(); ++call) {
            const uint32_t what = pick(20);
            if (manual && what < 2) {
                const bool commit = what == 0;
                transcript += commit ? "\n  SQLEndTran(commit)" : "\n  SQLEndTran(rollback)";
                EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, fDbc, commit ? SQL_COMMIT : SQL_ROLLBACK), SQL_SUCCESS)
                    << transcript << "\n" << Records(SQL_HANDLE_DBC, fDbc);
                model.EndTransaction(commit);
            } else if (what < 4) {
                // What the session sees.
                const std::vector<ModelStatement> query(1);
                transcript += "\n  SELECT count(*) FROM t";
                if (manual)
                    model.BeforeTextInManualMode(query);
                model.RunText(query);
                SQLBIGINT count = -1;
                EXPECT_TRUE(ExecDirect(fStmt, "SELECT count(*) FROM t") == SQL_SUCCESS && SQLFetch(fStmt) == SQL_SUCCESS &&
                            SQLGetData(fStmt, 1, SQL_C_SBIGINT, &count, 0, nullptr) == SQL_SUCCESS)
                    << transcript << "\n" << Records();
                EXPECT_EQ(count, static_cast<SQLBIGINT>(model.Seen().size()))
                    << transcript << "\nthe session sees " << Joined(model.Seen());
                SQLFreeStmt(fStmt, SQL_CLOSE);
            } else {
                std::vector<ModelStatement> text;
                std::vector<std::string> statements;
                const std::string sql = maker.Text(model, text, statements);
                if (manual)
                    model.BeforeTextInManualMode(text);
                const bool succeeds = model.RunText(text);
                const SQLRETURN result = ExecDirect(fStmt, sql);
                transcript += "\n  " + sql + (SQL_SUCCEEDED(result) ? "  (succeeded)" : "  (failed)");
                EXPECT_EQ(SQL_SUCCEEDED(result), succeeds) << transcript << "\n" << Records();
                SQLFreeStmt(fStmt, SQL_CLOSE);
            }
            EXPECT_EQ(Committed(), Joined(model.Committed())) << transcript;
        }
        Disconnect();
        model.EndTransaction(false);
        EXPECT_EQ(Committed(), Joined(model.Committed())) << transcript << "\n  (disconnected)";
    }
    SQLFreeHandle(SQL_HANDLE_STMT, judge);
    DropJudge();
    fServer->Stop();
    EXPECT_EQ(FileKeys(), Joined(model.Committed()));
}

// An empty statement (";;", a statement commented out) just before a
// statement that begins or ends a transaction or a savepoint is nothing: each
// text does what it does with one semicolon there, in autocommit mode, inside
// the application's transaction and in manual-commit mode. A second
// connection judges what is committed once the text has run, once the
// application has ended its transaction, and after an insert in autocommit
// mode, which a transaction left open would keep; SQLite reads the file once
// the server has stopped.
TEST_P(TransactionsThroughDriverManagerTest, AnEmptyStatementIsNothing)
{
    enum class Mode { kAutocommit, kApplicationTransaction, kManualCommit };
    const struct {
        Mode mode; // the application's transaction holds w before the text
        const char* text;
        bool ok;
        const char* committed; // of the case's keys, once the text has run
        const char* end;       // a statement, or SQLEndTran's "commit" or "rollback" in manual-commit mode
        const char* atEnd;     // committed after the end and an insert of z
    } cases[] = {
        {Mode::kAutocommit, "INSERT INTO t VALUES ('#x') ;; COMMIT", true, "x", nullptr, "x,z"},
        {Mode::kAutocommit, "BEGIN; INSERT INTO t VALUES ('#x') ;; COMMIT", true, "x", nullptr, "x,z"},
        {Mode::kAutocommit, "BEGIN; INSERT INTO t VALUES ('#x'); /* INSERT INTO t VALUES ('#y') */; COMMIT", true, "x",
         nullptr, "x,z"},
        {Mode::kAutocommit, "SAVEPOINT a; INSERT INTO t VALUES ('#x') ;; RELEASE a", true, "x", nullptr, "x,z"},
        {Mode::kAutocommit, "INSERT INTO t VALUES ('#x') ;; SAVEPOINT a; INSERT INTO t VALUES ('#y')", true, "x",
         "ROLLBACK", "x,z"},
        {Mode::kAutocommit, "INSERT INTO t VALUES ('#x') ;; BEGIN; INSERT INTO t VALUES ('#y')", true, "x", "COMMIT",
         "x,y,z"},
        {Mode::kAutocommit, "; ROLLBACK", true, "", nullptr, "z"},
        {Mode::kAutocommit, "SELECT 1 ;; ROLLBACK", true, "", nullptr, "z"},
        {Mode::kAutocommit, "SAVEPOINT a;; INSERT INTO t VALUES ('#x'); -- a note\n; ROLLBACK TO a ;; RELEASE a", true,
         "", nullptr, "z"},
        {Mode::kAutocommit, "INSERT INTO t VALUES ('#x'); /* COMMIT */; RELEASE nosuch", false, "x", nullptr, "x,z"},
        {Mode::kApplicationTransaction, "ROLLBACK ;; BEGIN; INSERT INTO nosuch VALUES (1)", false, "", nullptr, "z"},
        {Mode::kApplicationTransaction, "INSERT INTO t VALUES ('#x') ;; -- BEGIN\n; RELEASE nosuch", false, "",
         "COMMIT", "w,x,z"},
        {Mode::kApplicationTransaction, "END ;; SAVEPOINT a; INSERT INTO t VALUES ('#x')", true, "w", "ROLLBACK",
         "w,z"},
        {Mode::kManualCommit, "INSERT INTO t VALUES ('#x') ;; COMMIT", true, "x", "rollback", "x,z"},
        {Mode::kManualCommit, "BEGIN; INSERT INTO t VALUES ('#x') ;; COMMIT", true, "x", "rollback", "x,z"},
        {Mode::kManualCommit, "SAVEPOINT a; INSERT INTO t VALUES ('#x') ;; RELEASE a", true, "", "commit", "x,z"},
        {Mode::kManualCommit, "COMMIT ;; SAVEPOINT a; INSERT INTO t VALUES ('#x'); BEGIN", false, "", "commit", "z"},
        {Mode::kManualCommit, "INSERT INTO t VALUES ('#x') ;; BEGIN; INSERT INTO t VALUES ('#y')", false, "", "commit",
         "x,z"},
        {Mode::kManualCommit, "; ROLLBACK", true, "", "commit", "z"},
        {Mode::kManualCommit, "SELECT 1 ;; ROLLBACK", true, "", "rollback", "z"},
    };
    std::set<std::string> committed;
    int number = 0;
    for (const auto& c : cases) {
        // Each case's keys are its own: '#' stands for its number.
        const std::string prefix = "c" + std::to_string(++number);
        const auto keyed = [&prefix](std::string inText) {
            for (size_t at; (at = inText.find('#')) != std::string::npos;)
                inText.replace(at, 1, prefix);
            return inText;
        };
        // The keys committed before the case and those of the case listed.
        const auto with = [&](const std::string& inKeys) {
            std::set<std::string> keys = committed;
            for (const std::string& key : Split(inKeys))
                keys.insert(prefix + key);
            return keys;
        };
        const std::string text = keyed(c.text);
        SCOPED_TRACE(std::string(c.mode == Mode::kAutocommit               ? "autocommit: "
                                 : c.mode == Mode::kApplicationTransaction ? "the application's transaction: "
                                                                           : "manual commit: ") +
                     text);
        if (c.mode == Mode::kManualCommit) {
            ManualCommit();
        } else if (c.mode == Mode::kApplicationTransaction) {
            Run("BEGIN");
            Run(keyed("INSERT INTO t VALUES ('#w')"));
        }
        EXPECT_EQ(SQL_SUCCEEDED(ExecDirect(fStmt, text)), c.ok) << Records();
        SQLFreeStmt(fStmt, SQL_CLOSE);
        EXPECT_EQ(Committed(), Joined(with(c.committed)));
        if (c.mode == Mode::kManualCommit) {
            EndTransaction(std::string(c.end) == "commit" ? SQL_COMMIT : SQL_ROLLBACK);
            ASSERT_EQ(SQLSetConnectAttr(fDbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, 0), SQL_SUCCESS);
        } else if (c.end != nullptr) {
            Run(c.end);
        }
        Run(keyed("INSERT INTO t VALUES ('#z')"));
        committed = with(c.atEnd);
        EXPECT_EQ(Committed(), Joined(committed)) << "a transaction stayed open";
    }
    Disconnect();
    DropJudge();
    fServer->Stop();
    EXPECT_EQ(FileKeys(), Joined(committed));
}

// Random sessions as in RandomSessionsDoWhatTheirStatementsSay, each text
// run twice: on the test's server with empty statements between its
// statements (";;", statements commented out, one of them an insert), and in
// front and behind; on a second server of the same kind with one semicolon
// between them. Each call succeeds or fails on both as the model says, a
// second connection to each sees after it what the model says is committed,
// and so do the sessions' own queries of what they see; SQLite reads the same
// keys in both files once the servers have stopped. Fixed seeds.
TEST_P(TransactionsThroughDriverManagerTest, EmptyStatementsBetweenStatementsChangeNothing)
{
    kyvo::test::LiteServerOptions options;
    options.initSql = kSchema;
    options.plainProtocol = GetParam() == ServerKind::kProtocolAlone;
    LiteServer plainServer(options);
    ASSERT_TRUE(plainServer.Started()) << plainServer.Error();
    const std::wstring plainLogin = kyvo::test::Wide("DRIVER={Kyvo};" + plainServer.ConnectionString());
    const auto connect = [&](SQLHDBC inConnection) {
        std::wstring text = plainLogin;
        EXPECT_TRUE(SQL_SUCCEEDED(
            SQLDriverConnectW(inConnection, nullptr, text.data(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)))
            << Records(SQL_HANDLE_DBC, inConnection);
    };
    SQLHDBC plain = SQL_NULL_HANDLE, plainJudge = SQL_NULL_HANDLE;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, fEnv, &plain), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, fEnv, &plainJudge), SQL_SUCCESS);
    connect(plainJudge);
    SQLHSTMT judge = SQL_NULL_HANDLE, plainJudgeStmt = SQL_NULL_HANDLE;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, fJudge, &judge), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, plainJudge, &plainJudgeStmt), SQL_SUCCESS);

    TransactionTextMaker maker(GetParam() == ServerKind::kOwn ? 20260211u : 20260212u);
    // Empty statements between two statements, and in front of the first.
    const char* const kBetween[] = {
        ";;", "; ;", ";\n;", ";/**/;", "; /* INSERT INTO t VALUES ('gone') */;", "; -- COMMIT\n;",
        ";; /* ROLLBACK */ ;", "; ; ;", "; ",
    };
    const char* const kInFront[] = {"", "", "; ", ";; ", "/* BEGIN */; ", "-- END\n; "};
    const auto noisy = [&](const std::vector<std::string>& inStatements) {
        std::string text = kInFront[maker.Pick(std::size(kInFront))];
        for (size_t i = 0; i < inStatements.size(); ++i)
            text += (i == 0 ? "" : kBetween[maker.Pick(std::size(kBetween))]) + inStatements[i];
        return text + (maker.Pick(2) == 0 ? ";;" : "");
    };
    TransactionModel model;
    constexpr int kSessions = 30;
    for (int session = 1; session <= kSessions && !HasFailure(); ++session) {
        const bool manual = maker.Pick(3) == 0;
        std::string transcript = "session " + std::to_string(session) + (manual ? ", manual commit:" : ", autocommit:");
        if (session > 1)
            Reconnect();
        ASSERT_FALSE(HasFatalFailure());
        connect(plain);
        SQLHSTMT plainStmt = SQL_NULL_HANDLE;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, plain, &plainStmt), SQL_SUCCESS);
        for (SQLHDBC connection : {fDbc, plain}) {
            ASSERT_EQ(SQLSetConnectAttr(connection, SQL_ATTR_AUTOCOMMIT,
                                        (SQLPOINTER)(manual ? SQL_AUTOCOMMIT_OFF : SQL_AUTOCOMMIT_ON), 0),
                      SQL_SUCCESS);
        }
        model = TransactionModel();
        ASSERT_EQ(ExecDirect(judge, "DELETE FROM t"), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, judge);
        ASSERT_EQ(ExecDirect(plainJudgeStmt, "DELETE FROM t"), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, plainJudgeStmt);
        const int calls = 4 + static_cast<int>(maker.Pick(8));
        for (int call = 0; call < calls && !HasFailure(); ++call) {
            const uint32_t what = maker.Pick(20);
            if (manual && what < 2) {
                const bool commit = what == 0;
                transcript += commit ? "\n  SQLEndTran(commit)" : "\n  SQLEndTran(rollback)";
                for (SQLHDBC connection : {fDbc, plain}) {
                    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, connection, commit ? SQL_COMMIT : SQL_ROLLBACK), SQL_SUCCESS)
                        << transcript << "\n" << Records(SQL_HANDLE_DBC, connection);
                }
                model.EndTransaction(commit);
            } else if (what < 4) {
                // What the sessions see.
                transcript += "\n  (what the session sees)";
                const std::vector<ModelStatement> query(1);
                if (manual)
                    model.BeforeTextInManualMode(query);
                model.RunText(query);
                EXPECT_EQ(Keys(fDbc), Joined(model.Seen())) << transcript;
                EXPECT_EQ(Keys(plain), Joined(model.Seen())) << transcript;
            } else {
                std::vector<ModelStatement> text;
                std::vector<std::string> statements;
                const std::string clean = maker.Text(model, text, statements);
                const std::string withEmpty = noisy(statements);
                if (manual)
                    model.BeforeTextInManualMode(text);
                const bool succeeds = model.RunText(text);
                const SQLRETURN result = ExecDirect(fStmt, withEmpty);
                const SQLRETURN plainResult = ExecDirect(plainStmt, clean);
                transcript += "\n  " + withEmpty + (SQL_SUCCEEDED(result) ? "  (succeeded)" : "  (failed)");
                EXPECT_EQ(SQL_SUCCEEDED(result), succeeds) << transcript << "\n" << Records();
                EXPECT_EQ(SQL_SUCCEEDED(plainResult), succeeds)
                    << transcript << "\n" << clean << "\n" << Records(SQL_HANDLE_STMT, plainStmt);
                SQLFreeStmt(fStmt, SQL_CLOSE);
                SQLFreeStmt(plainStmt, SQL_CLOSE);
            }
            EXPECT_EQ(Committed(), Joined(model.Committed())) << transcript;
            EXPECT_EQ(Keys(plainJudge), Joined(model.Committed())) << transcript << "\n  (the second server)";
        }
        Disconnect();
        SQLFreeHandle(SQL_HANDLE_STMT, plainStmt);
        EXPECT_TRUE(SQL_SUCCEEDED(SQLDisconnect(plain))) << Records(SQL_HANDLE_DBC, plain);
        model.EndTransaction(false);
        EXPECT_EQ(Committed(), Joined(model.Committed())) << transcript << "\n  (disconnected)";
        EXPECT_EQ(Keys(plainJudge), Joined(model.Committed())) << transcript << "\n  (disconnected, the second server)";
    }
    SQLFreeHandle(SQL_HANDLE_STMT, judge);
    SQLFreeHandle(SQL_HANDLE_STMT, plainJudgeStmt);
    DropJudge();
    SQLDisconnect(plainJudge);
    SQLFreeHandle(SQL_HANDLE_DBC, plainJudge);
    SQLFreeHandle(SQL_HANDLE_DBC, plain);
    fServer->Stop();
    plainServer.Stop();
    EXPECT_EQ(FileKeys(), Joined(model.Committed()));
    const kyvo::test::Rows plainRows = kyvo::test::FileRows(
        plainServer.DatabasePath(), "SELECT coalesce(group_concat(k, ','), '') FROM (SELECT k FROM t ORDER BY k)");
    EXPECT_EQ(plainRows, (kyvo::test::Rows{{Joined(model.Committed())}}));
}

namespace {

// What sqlite3 does with a text on the first of two connections to one file
// in WAL mode, the first in autocommit mode or inside its own BEGIN: whether
// the text succeeds, whether the second connection's INSERT then goes
// through at once (no busy wait), and whether an insert of the first
// connection is committed at once after it.
struct TwoConnections {
    bool textRan = false;
    bool otherWrote = false;
    bool committedAtOnce = false;
};

TwoConnections RunOnTwoConnections(const std::string& inPath, const char* inSchema, bool inTransaction,
                                   const std::string& inText)
{
    std::remove(inPath.c_str());
    std::remove((inPath + "-wal").c_str());
    std::remove((inPath + "-shm").c_str());
    sqlite3* first = nullptr;
    sqlite3* second = nullptr;
    TwoConnections outcome;
    const auto run = [](sqlite3* inDatabase, const std::string& inSQL) {
        return sqlite3_exec(inDatabase, inSQL.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    };
    if (sqlite3_open(inPath.c_str(), &first) == SQLITE_OK && sqlite3_open(inPath.c_str(), &second) == SQLITE_OK &&
        run(first, std::string("PRAGMA journal_mode = WAL;") + inSchema) && (!inTransaction || run(first, "BEGIN"))) {
        outcome.textRan = run(first, inText);
        outcome.otherWrote = run(second, "INSERT INTO t VALUES ('j')");
        EXPECT_TRUE(run(first, "INSERT INTO t VALUES ('x')")) << sqlite3_errmsg(first);
        sqlite3_stmt* count = nullptr;
        if (sqlite3_prepare_v2(second, "SELECT count(*) FROM t WHERE k = 'x'", -1, &count, nullptr) == SQLITE_OK &&
            sqlite3_step(count) == SQLITE_ROW)
            outcome.committedAtOnce = sqlite3_column_int(count, 0) == 1;
        else
            ADD_FAILURE() << sqlite3_errmsg(second);
        sqlite3_finalize(count);
    } else {
        ADD_FAILURE() << "sqlite3 cannot make " << inPath;
    }
    sqlite3_close(second);
    sqlite3_close(first);
    return outcome;
}

} // namespace

// An EXPLAIN (or EXPLAIN QUERY PLAN) runs nothing of the statement it shows,
// whatever that statement is: it takes no write turn, in autocommit mode,
// inside the application's BEGIN or in manual-commit mode, so that another
// connection's INSERT goes through at once, as it does with sqlite3 on two
// connections to one file; and it begins or ends no transaction, as the
// driver follows them on a server that does not tell it (EXPLAIN BEGIN leaves
// the next insert committed at once in autocommit mode, EXPLAIN COMMIT leaves
// it in the transaction, and in manual-commit mode the driver's own BEGIN
// goes on); its rows, many a page or not, keep no read of the database open
// that would make the transaction's later write find its snapshot out of
// date. Before, such a statement held the write turn until the transaction
// ended, and the other INSERT waited out its query time-out.
TEST_P(TransactionsThroughDriverManagerTest, AnExplainIsARead)
{
    enum class Mode { kAutocommit, kApplicationTransaction, kManualCommit };
    const char* const texts[] = {
        "EXPLAIN QUERY PLAN DELETE FROM t",
        "EXPLAIN INSERT INTO t VALUES ('e')",
        "EXPLAIN BEGIN IMMEDIATE",
        "explain begin exclusive",
        "EXPLAIN BEGIN",
        "EXPLAIN COMMIT",
        "EXPLAIN ROLLBACK",
        "EXPLAIN SAVEPOINT a",
        "EXPLAIN QUERY PLAN UPDATE items SET name = 'x' WHERE id = 1",
        "EXPLAIN CREATE TABLE u (a)",
        "EXPLAIN SELECT * FROM items",
        "EXPLAIN QUERY PLAN SELECT k FROM t WHERE k > 'a'",
        "/* plan */ EXPLAIN QUERY PLAN INSERT INTO t SELECT name FROM items; EXPLAIN DELETE FROM items",
    };
    const std::string reference = fServer->Folder() + "/two-connections.sqlite";
    for (const Mode mode : {Mode::kAutocommit, Mode::kApplicationTransaction, Mode::kManualCommit}) {
        for (const char* text : texts) {
            SCOPED_TRACE(std::string(mode == Mode::kAutocommit               ? "autocommit: "
                                     : mode == Mode::kApplicationTransaction ? "the application's BEGIN: "
                                                                             : "manual commit: ") +
                         text);
            const TwoConnections expected =
                RunOnTwoConnections(reference, kSchema, mode != Mode::kAutocommit, text);
            ASSERT_TRUE(expected.textRan && expected.otherWrote) << "sqlite3 runs it and lets the other write through";
            SQLHSTMT other = SQL_NULL_HANDLE;
            ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, fJudge, &other), SQL_SUCCESS);
            ASSERT_TRUE(SQL_SUCCEEDED(ExecDirect(other, "DELETE FROM t"))) << Records(SQL_HANDLE_STMT, other);
            SQLFreeStmt(other, SQL_CLOSE);
            if (mode == Mode::kManualCommit)
                ManualCommit();
            else if (mode == Mode::kApplicationTransaction)
                Run("BEGIN");
            EXPECT_EQ(SQL_SUCCEEDED(ExecDirect(fStmt, text)), expected.textRan) << Records();
            SQLFreeStmt(fStmt, SQL_CLOSE);
            // A turn held would keep this waiting until its time-out.
            ASSERT_EQ(SQLSetStmtAttr(other, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(10), 0), SQL_SUCCESS);
            EXPECT_EQ(SQL_SUCCEEDED(ExecDirect(other, "INSERT INTO t VALUES ('j')")), expected.otherWrote)
                << Records(SQL_HANDLE_STMT, other);
            SQLFreeHandle(SQL_HANDLE_STMT, other);
            Run("INSERT INTO t VALUES ('x')");
            EXPECT_EQ(Committed(), expected.committedAtOnce ? "j,x" : "j");
            if (mode == Mode::kManualCommit) {
                EndTransaction(SQL_COMMIT);
                ASSERT_EQ(SQLSetConnectAttr(fDbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, 0), SQL_SUCCESS);
            } else if (mode == Mode::kApplicationTransaction) {
                Run("COMMIT");
            }
            EXPECT_EQ(Committed(), "j,x");
            // No transaction is taken for open: manual-commit mode's next
            // insert waits for SQLEndTran.
            ManualCommit();
            ExpectNextInsertUncommitted("j,x", "after the text");
            ASSERT_EQ(SQLSetConnectAttr(fDbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, 0), SQL_SUCCESS);
        }
    }
}

// A statement whose last call failed takes no part in the end of the
// transaction: SQLEndTran ends it all the same, and the statement keeps its
// call's records.
TEST_P(TransactionsThroughDriverManagerTest, AStatementWhoseLastCallFailedDoesNotStopTheEndOfTheTransaction)
{
    ManualCommit();
    SQLHSTMT failing = SQL_NULL_HANDLE;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, fDbc, &failing), SQL_SUCCESS);
    const struct {
        SQLSMALLINT completion;
        const char* committed;
    } cases[] = {{SQL_ROLLBACK, ""}, {SQL_COMMIT, "b"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.completion == SQL_COMMIT ? "commit" : "rollback");
        Run("INSERT INTO t VALUES ('b')");
        EXPECT_EQ(ExecDirect(failing, "INSERT INTO t VALUES ('b')"), SQL_ERROR) << "the key is taken";
        const std::string records = Records(SQL_HANDLE_STMT, failing);
        EndTransaction(c.completion);
        EXPECT_EQ(Committed(), c.committed);
        EXPECT_EQ(Records(SQL_HANDLE_STMT, failing), records);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, failing);
}

// A write waiting for another connection's transaction, whose client gave up
// at its query time-out, is not run when the turn comes free. A server that
// takes the stop request is told to stop it, and says that nothing of it
// stays: HYT00, and the connection goes on. Any other server says nothing:
// the connection is closed, and the call cannot claim that the write did not
// run (40003).
TEST_P(TransactionsThroughDriverManagerTest, AWriteWhoseClientGaveUpWaitingNeverRuns)
{
    const bool stops = GetParam() == ServerKind::kOwn;
    ManualCommit();
    Run("INSERT INTO t VALUES ('a')"); // holds the server's write turn
    SQLHDBC waiting = SQL_NULL_HANDLE;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, fEnv, &waiting), SQL_SUCCESS);
    std::wstring text = DataSourceLogin("KyvoTransactions", *fServer);
    ASSERT_TRUE(SQL_SUCCEEDED(
        SQLDriverConnectW(waiting, nullptr, text.data(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)));
    SQLHSTMT insert = SQL_NULL_HANDLE;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, waiting, &insert), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(insert, SQL_ATTR_QUERY_TIMEOUT, (SQLPOINTER)1, 0), SQL_SUCCESS);
    EXPECT_EQ(ExecDirect(insert, "INSERT INTO t VALUES ('b')"), SQL_ERROR);
    EXPECT_EQ(Records(SQL_HANDLE_STMT, insert).substr(0, 5), stops ? "HYT00" : "40003")
        << Records(SQL_HANDLE_STMT, insert);
    SQLUINTEGER dead = SQL_CD_FALSE;
    ASSERT_EQ(SQLGetConnectAttr(waiting, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(dead, stops ? SQL_CD_FALSE : SQL_CD_TRUE);
    // At once, while the server may still hold the gone client's request.
    EndTransaction(SQL_COMMIT);
    // The queue of writers is served in order: once this write is through,
    // the gone client's request has either run or left.
    Run("INSERT INTO t VALUES ('c')");
    EndTransaction(SQL_COMMIT);
    EXPECT_EQ(Committed(), "a,c");
    SQLFreeHandle(SQL_HANDLE_STMT, insert);
    SQLDisconnect(waiting);
    SQLFreeHandle(SQL_HANDLE_DBC, waiting);
}

INSTANTIATE_TEST_SUITE_P(Servers, TransactionsThroughDriverManagerTest,
                         ::testing::Values(ServerKind::kOwn, ServerKind::kProtocolAlone), kyvo::test::ServerKindName);
