// Limits of the iODBC driver manager itself that applications meet, whatever
// the driver (docs/clients.md tells where clients meet them): it refuses a
// parameter number above 1,024 (S1093) before the driver sees it, and the
// second way of fetching on a cursor read with SQLFetch and SQLFetchScroll
// both (S1010). A refused call changes nothing: the statement runs and reads
// on as before it.
#include "DriverManagerFixture_p.h"

#include <sql.h>
#include <sqlext.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using kyvo::test::ExecDirect;
using kyvo::test::LiteServer;

namespace {

class ManagerLimitsThroughDriverManagerTest : public kyvo::test::DriverManagerFixture {
protected:
    void SetUp() override
    {
        ServeAndConnect(fServer, "CREATE TABLE seven (n INTEGER);"
                                 "INSERT INTO seven VALUES (1), (2), (3), (4), (5), (6), (7);",
                        "KyvoManagerLimits");
    }

    // Whether the statement's only record is iODBC's own, of inState.
    ::testing::AssertionResult ManagerRefused(const std::string& inState)
    {
        const std::string records = Records();
        if (records.rfind(inState + " [iODBC][Driver Manager]", 0) == 0 && records.find('\n') + 1 == records.size())
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << records;
    }
    // The integer of column 1 of the cursor's row; -1 when it cannot be read.
    SQLINTEGER Column1()
    {
        SQLINTEGER value = -1;
        SQLLEN indicator = 0;
        if (SQLGetData(fStmt, 1, SQL_C_SLONG, &value, 0, &indicator) != SQL_SUCCESS)
            return -1;
        return value;
    }

    std::unique_ptr<LiteServer> fServer;
};

} // namespace

// 1,024 parameters bind and run; iODBC refuses the 1,025th itself (S1093,
// its record alone: pyodbc raises it for a statement of more parameters),
// and the statement runs with those bound.
TEST_F(ManagerLimitsThroughDriverManagerTest, AParameterNumberAbove1024IsRefused)
{
    if (HasFatalFailure())
        return;
    constexpr int kMost = 1024;
    std::string markers;
    for (int i = 0; i < kMost; ++i)
        markers += i == 0 ? "?" : ",?";
    std::wstring sql = kyvo::test::Wide("SELECT count(*) FROM seven WHERE n IN (" + markers + ")");
    ASSERT_EQ(SQLPrepareW(fStmt, sql.data(), SQL_NTS), SQL_SUCCESS) << Records();
    // The values 0 to 1,023: seven's 1 to 7 among them.
    std::vector<SQLINTEGER> values(kMost + 1);
    for (SQLUSMALLINT number = 1; number <= kMost + 1; ++number) {
        values[number - 1] = number - 1;
        const SQLRETURN bound = SQLBindParameter(fStmt, number, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0,
                                                 &values[number - 1], 0, nullptr);
        if (number <= kMost) {
            ASSERT_EQ(bound, SQL_SUCCESS) << number << " " << Records();
        } else {
            EXPECT_EQ(bound, SQL_ERROR);
            EXPECT_TRUE(ManagerRefused("S1093"));
        }
    }
    ASSERT_EQ(SQLExecute(fStmt), SQL_SUCCESS) << Records();
    ASSERT_EQ(SQLFetch(fStmt), SQL_SUCCESS) << Records();
    EXPECT_EQ(Column1(), 7);
}

// A cursor read with SQLFetch refuses SQLFetchScroll, and one read with
// SQLFetchScroll refuses SQLFetch (S1010, pyodbc's cursor.skip() after a
// fetch, or a fetch after it); the refused call moves nothing, and the
// cursor reads on the way it began. A new cursor may begin either way.
TEST_F(ManagerLimitsThroughDriverManagerTest, ACursorIsReadWithSQLFetchOrSQLFetchScrollNotBoth)
{
    if (HasFatalFailure())
        return;
    for (const bool scrollFirst : {false, true}) {
        SCOPED_TRACE(scrollFirst ? "SQLFetchScroll first" : "SQLFetch first");
        ASSERT_EQ(SQLFreeStmt(fStmt, SQL_CLOSE), SQL_SUCCESS);
        ASSERT_EQ(ExecDirect(fStmt, "SELECT n FROM seven ORDER BY n"), SQL_SUCCESS) << Records();
        const auto begun = [&] { return scrollFirst ? SQLFetchScroll(fStmt, SQL_FETCH_NEXT, 0) : SQLFetch(fStmt); };
        const auto other = [&] { return scrollFirst ? SQLFetch(fStmt) : SQLFetchScroll(fStmt, SQL_FETCH_NEXT, 0); };
        ASSERT_EQ(begun(), SQL_SUCCESS) << Records();
        EXPECT_EQ(other(), SQL_ERROR);
        EXPECT_TRUE(ManagerRefused("S1010"));
        EXPECT_EQ(Column1(), 1) << Records();
        for (SQLINTEGER n = 2; n <= 7; ++n) {
            ASSERT_EQ(begun(), SQL_SUCCESS) << n << " " << Records();
            EXPECT_EQ(Column1(), n);
        }
        EXPECT_EQ(begun(), SQL_NO_DATA) << Records();
    }
}
