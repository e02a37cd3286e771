// Catalog functions through the iODBC driver manager: an application's narrow
// calls (SQLTables, SQLColumns, SQLPrimaryKeys, SQLForeignKeys) reach the
// driver's wide exports with their names and lengths intact. What the results
// hold is proved in tests/driver/library.
#include "DriverManagerFixture_p.h"
#include "SuiteServer.h"

#include <sql.h>
#include <sqlext.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Rows = std::vector<std::vector<std::string>>;

class CatalogThroughDriverManagerTest
    : public kyvo::test::SuiteServer<CatalogThroughDriverManagerTest, kyvo::test::DriverManagerFixture> {
public:
    static kyvo::test::LiteServerOptions ServerOptions()
    {
        kyvo::test::LiteServerOptions options;
        options.initSql = "CREATE TABLE parent (id INTEGER PRIMARY KEY, label VARCHAR(20));"
                          "CREATE TABLE \"kid's\" (kid INTEGER PRIMARY KEY, parent_id INTEGER REFERENCES parent(id));"
                          "CREATE VIEW labels AS SELECT label FROM parent;"
                          "CREATE TABLE order_items (n INTEGER PRIMARY KEY, what TEXT);";
        return options;
    }

protected:
    void SetUp() override
    {
        ASSERT_TRUE(sServer->Started()) << sServer->Error();
        ConnectNarrow(std::string("DRIVER=") + KYVO_DRIVER_PATH + ";" + sServer->ConnectionString());
    }

    // The listed columns (1-based) of every row, as narrow text.
    Rows Fetch(std::vector<SQLUSMALLINT> inColumns)
    {
        Rows rows;
        SQLRETURN rc;
        while ((rc = SQLFetch(fStmt)) == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
            std::vector<std::string> row;
            for (SQLUSMALLINT c : inColumns) {
                char text[256] = {0};
                SQLLEN indicator = 0;
                EXPECT_TRUE(SQL_SUCCEEDED(SQLGetData(fStmt, c, SQL_C_CHAR, text, sizeof(text), &indicator)));
                row.push_back(indicator == SQL_NULL_DATA ? "<null>" : text);
            }
            rows.push_back(row);
        }
        EXPECT_EQ(rc, SQL_NO_DATA);
        SQLCloseCursor(fStmt);
        return rows;
    }
    static SQLCHAR* C(const char* inText) { return (SQLCHAR*)inText; }
};

} // namespace

TEST_F(CatalogThroughDriverManagerTest, NarrowCallsReachTheWideExports)
{
    ASSERT_EQ(SQLTables(fStmt, nullptr, 0, nullptr, 0, C("%"), SQL_NTS, nullptr, 0), SQL_SUCCESS);
    EXPECT_EQ(Fetch({3, 4}),
              (Rows{{"kid's", "TABLE"}, {"order_items", "TABLE"}, {"parent", "TABLE"}, {"labels", "VIEW"}}));

    // A length that is not SQL_NTS counts characters.
    ASSERT_EQ(SQLColumns(fStmt, nullptr, 0, nullptr, 0, C("parentXYZ"), 6, nullptr, 0), SQL_SUCCESS);
    EXPECT_EQ(Fetch({3, 4, 17}), (Rows{{"parent", "id", "1"}, {"parent", "label", "2"}}));

    ASSERT_EQ(SQLPrimaryKeys(fStmt, nullptr, 0, nullptr, 0, C("kid's"), SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(Fetch({3, 4, 5}), (Rows{{"kid's", "kid", "1"}}));

    ASSERT_EQ(SQLForeignKeys(fStmt, nullptr, 0, nullptr, 0, C("parent"), SQL_NTS, nullptr, 0, nullptr, 0, nullptr, 0),
              SQL_SUCCESS);
    EXPECT_EQ(Fetch({3, 4, 7, 8, 9}), (Rows{{"parent", "id", "kid's", "parent_id", "1"}}));

    ASSERT_EQ(SQLProcedures(fStmt, nullptr, 0, nullptr, 0, nullptr, 0), SQL_SUCCESS);
    SQLSMALLINT columns = 0;
    EXPECT_EQ(SQLNumResultCols(fStmt, &columns), SQL_SUCCESS);
    EXPECT_EQ(columns, 8);
    EXPECT_EQ(SQLFetch(fStmt), SQL_NO_DATA);
}

// What report and GUI tools pass: "%" (or no name) for every column, and names
// with "_" escaped by the backslash that SQLGetInfo announces.
TEST_F(CatalogThroughDriverManagerTest, PatternsOfEveryColumnAndEscapedNames)
{
    SQLCHAR escape[8] = {0};
    SQLSMALLINT length = 0;
    ASSERT_EQ(SQLGetInfo(fDbc, SQL_SEARCH_PATTERN_ESCAPE, escape, sizeof escape, &length), SQL_SUCCESS);
    ASSERT_STREQ(reinterpret_cast<char*>(escape), "\\");

    const Rows parentColumns = {{"parent", "id"}, {"parent", "label"}};
    ASSERT_EQ(SQLColumns(fStmt, nullptr, 0, nullptr, 0, C("parent"), SQL_NTS, C("%"), SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(Fetch({3, 4}), parentColumns);
    ASSERT_EQ(SQLColumns(fStmt, nullptr, 0, nullptr, 0, C("parent"), SQL_NTS, nullptr, 0), SQL_SUCCESS);
    EXPECT_EQ(Fetch({3, 4}), parentColumns);
    ASSERT_EQ(SQLColumns(fStmt, nullptr, 0, nullptr, 0, C("%"), SQL_NTS, C("%"), SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(Fetch({3}).size(), 7u) << "every column of every table and view";

    ASSERT_EQ(SQLTables(fStmt, nullptr, 0, nullptr, 0, C("order\\_items"), SQL_NTS, nullptr, 0), SQL_SUCCESS);
    EXPECT_EQ(Fetch({3}), (Rows{{"order_items"}}));
    ASSERT_EQ(SQLColumns(fStmt, nullptr, 0, nullptr, 0, C("order\\_items"), SQL_NTS, C("wh\\%"), SQL_NTS),
              SQL_SUCCESS);
    EXPECT_EQ(Fetch({4}), (Rows{})) << "\"\\%\" is a percent sign, not a pattern";
    ASSERT_EQ(SQLColumns(fStmt, nullptr, 0, nullptr, 0, C("order\\_items"), SQL_NTS, C("%"), SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(Fetch({4}), (Rows{{"n"}, {"what"}}));
    ASSERT_EQ(SQLPrimaryKeys(fStmt, nullptr, 0, nullptr, 0, C("order\\_items"), SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(Fetch({3, 4}), (Rows{{"order_items", "n"}}));
}
