// Statements through the iODBC driver manager as applications make them: a
// zero character inside text given with its length is refused, never cut; a
// server that goes away in the middle of a fetch is reported as a
// communication failure.
#include "DriverManagerFixture_p.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

using kyvo::test::ExecDirect;
using kyvo::test::LiteServer;
using kyvo::test::LiteServerOptions;

namespace {

class StatementTextAndLostServerTest : public kyvo::test::DriverManagerFixture {
protected:
    void SetUp() override
    {
        ServeAndConnect(fServer,
                        "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT);"
                        "INSERT INTO t VALUES (1, 'a'), (2, 'b'), (3, 'c'), (4, 'd'), (5, 'e'), (6, 'f');",
                        "KyvoText", "DefaultPageSize = 2\n");
    }

    int64_t Count()
    {
        SQLHSTMT reader = SQL_NULL_HANDLE;
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, fDbc, &reader), SQL_SUCCESS);
        EXPECT_EQ(ExecDirect(reader, "SELECT count(*) FROM t"), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, reader);
        SQLBIGINT count = -1;
        EXPECT_EQ(SQLFetch(reader), SQL_SUCCESS);
        EXPECT_EQ(SQLGetData(reader, 1, SQL_C_SBIGINT, &count, 0, nullptr), SQL_SUCCESS);
        SQLFreeHandle(SQL_HANDLE_STMT, reader);
        return count;
    }

    std::unique_ptr<LiteServer> fServer;
};

} // namespace

TEST_F(StatementTextAndLostServerTest, AZeroInsideTextWithItsLengthIsRefused)
{
    const std::wstring cut(L"DELETE FROM t\0 WHERE id = 1", 27);
    EXPECT_EQ(SQLExecDirectW(fStmt, const_cast<SQLWCHAR*>(cut.data()), static_cast<SQLINTEGER>(cut.size())),
              SQL_ERROR);
    EXPECT_EQ(Records().substr(0, 6), "42000 ") << Records();
    EXPECT_EQ(SQLPrepareW(fStmt, const_cast<SQLWCHAR*>(cut.data()), static_cast<SQLINTEGER>(cut.size())), SQL_ERROR);
    EXPECT_EQ(Records().substr(0, 6), "42000 ") << Records();
    EXPECT_EQ(Count(), 6) << "nothing was deleted";

    // A zero after the given length, or ending SQL_NTS text, is no part of it.
    const std::wstring whole(L"DELETE FROM t WHERE id = 1\0 OR 1 = 1", 36);
    EXPECT_EQ(SQLExecDirectW(fStmt, const_cast<SQLWCHAR*>(whole.data()), 26), SQL_SUCCESS) << Records();
    EXPECT_EQ(Count(), 5);
}

TEST_F(StatementTextAndLostServerTest, AServerLostInAFetchIsACommunicationFailure)
{
    ASSERT_EQ(ExecDirect(fStmt, "SELECT id FROM t ORDER BY id"), SQL_SUCCESS) << Records();
    SQLINTEGER id = 0;
    ASSERT_EQ(SQLBindCol(fStmt, 1, SQL_C_SLONG, &id, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(fStmt), SQL_SUCCESS); // the first page holds rows 1 and 2
    ASSERT_EQ(SQLFetch(fStmt), SQL_SUCCESS);
    EXPECT_EQ(id, 2);
    fServer->Stop();
    // Row 3 must be asked for: the server is gone.
    EXPECT_EQ(SQLFetch(fStmt), SQL_ERROR);
    EXPECT_EQ(Records().substr(0, 6), "08S01 ") << Records();
    EXPECT_EQ(SQLFetch(fStmt), SQL_ERROR);
    EXPECT_EQ(Records().substr(0, 6), "08S01 ") << Records();
    SQLHSTMT other = SQL_NULL_HANDLE;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, fDbc, &other), SQL_SUCCESS);
    EXPECT_EQ(ExecDirect(other, "SELECT 1"), SQL_ERROR);
    EXPECT_EQ(Records(SQL_HANDLE_STMT, other).substr(0, 6), "08S01 ") << Records(SQL_HANDLE_STMT, other);
    SQLFreeHandle(SQL_HANDLE_STMT, other);
}
