// Connections used from several threads through the iODBC driver manager: a
// statement waiting on a slow query is cancelled from another thread
// (HY008), and another connection keeps working while it waits.
#include "DriverManagerFixture_p.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

using kyvo::test::ExecDirect;
using kyvo::test::LiteServer;

namespace {

using Clock = std::chrono::steady_clock;

// A query that keeps SQLite busy for many seconds before its one row.
const char kSlowQuery[] = "WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 2000000000) "
                          "SELECT count(*) FROM c";

class CancelThroughDriverManagerTest : public kyvo::test::DriverManagerFixture {
protected:
    void SetUp() override
    {
        ServeAndConnect(fServer, "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT);"
                                 "INSERT INTO t VALUES (1, 'a'), (2, 'b'), (3, 'c');",
                        "KyvoCancel");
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

    // The sum of t's ids read through the other connection.
    int64_t SumOnOther()
    {
        if (!SQL_SUCCEEDED(ExecDirect(fOtherStmt, "SELECT id FROM t ORDER BY id")))
            return -1;
        int64_t sum = 0;
        SQLINTEGER id = 0;
        SQLLEN indicator = 0;
        SQLBindCol(fOtherStmt, 1, SQL_C_SLONG, &id, 0, &indicator);
        while (SQLFetch(fOtherStmt) == SQL_SUCCESS)
            sum += id;
        SQLCloseCursor(fOtherStmt);
        SQLFreeStmt(fOtherStmt, SQL_UNBIND);
        return sum;
    }

    void TearDown() override
    {
        if (fOtherStmt != SQL_NULL_HANDLE)
            SQLFreeHandle(SQL_HANDLE_STMT, fOtherStmt);
        if (fOtherDbc != SQL_NULL_HANDLE) {
            SQLDisconnect(fOtherDbc);
            SQLFreeHandle(SQL_HANDLE_DBC, fOtherDbc);
        }
        DriverManagerFixture::TearDown();
    }

    std::unique_ptr<LiteServer> fServer;
    SQLHDBC fOtherDbc = SQL_NULL_HANDLE;
    SQLHSTMT fOtherStmt = SQL_NULL_HANDLE;
};

} // namespace

TEST_F(CancelThroughDriverManagerTest, ASlowQueryIsCancelledFromAnotherThreadWhileAnotherConnectionWorks)
{
    if (HasFatalFailure())
        return;
    ConnectOther();
    if (HasFatalFailure())
        return;

    std::atomic<bool> started{false};
    std::future<SQLRETURN> slow = std::async(std::launch::async, [&] {
        started = true;
        return ExecDirect(fStmt, kSlowQuery);
    });
    while (!started)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(slow.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "the query is not slow";

    // The other connection is not held up by the one waiting on its server.
    const Clock::time_point before = Clock::now();
    EXPECT_EQ(SumOnOther(), 6) << Records(SQL_HANDLE_STMT, fOtherStmt);
    EXPECT_EQ(slow.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    EXPECT_LT(Clock::now() - before, std::chrono::seconds(20));

    EXPECT_EQ(SQLCancel(fStmt), SQL_SUCCESS);
    ASSERT_EQ(slow.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the cancel did not reach the wait";
    EXPECT_EQ(slow.get(), SQL_ERROR);
    EXPECT_NE(Records().find("HY008 "), std::string::npos) << Records();

    // The other connection goes on working after the cancel.
    EXPECT_EQ(SumOnOther(), 6) << Records(SQL_HANDLE_STMT, fOtherStmt);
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
