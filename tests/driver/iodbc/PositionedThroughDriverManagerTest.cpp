// SQLSetPos and SQLBulkOperations through the iODBC driver manager against
// the project's server, once as it offers its extensions (payload sizes) and
// once speaking the protocol alone: a row updated and one deleted through a
// fetched rowset, rows added with their new bookmarks coming back in a 32-bit
// SQL_C_BOOKMARK column, positioning, changes by bookmark and a fetch by
// bookmark, rows deleted through the cursor and named again, each change
// read back by a second statement. The byte forms are
// proved in tests/driver; here the point is the road through the manager
// (SQLSETPOSIROW and SQLLEN widths, the bookmark column).
#include "CValues_p.h"
#include "DatabaseFile_p.h"
#include "DriverManagerFixture_p.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using kyvo::test::LiteServer;
using kyvo::test::LiteServerOptions;
using kyvo::test::ServerKind;

namespace {

using kyvo::test::ExecDirect;

class PositionedThroughDriverManagerTest : public kyvo::test::DriverManagerFixture,
                                           public ::testing::WithParamInterface<ServerKind> {
protected:
    void SetUp() override
    {
        ServeAndConnect(fServer,
                        "CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT, qty INTEGER);"
                        "INSERT INTO items VALUES (10, 'n10', 1), (20, 'n20', 2), (30, 'n30', 3);"
                        // Keys that SQLite hands out again: the next is the highest + 1.
                        "CREATE TABLE p (id INTEGER PRIMARY KEY, name TEXT, qty INTEGER);"
                        "INSERT INTO p VALUES (1, 'a', 1), (2, 'b', 2), (3, 'c', 3);"
                        "CREATE TABLE events (id INTEGER PRIMARY KEY, d DATE, ts TIMESTAMP);"
                        "INSERT INTO events VALUES (1, '2000-01-01', '2000-01-01 12:00:00');",
                        "KyvoPos", "", GetParam());
    }

    // The table as "id:name:qty" lines, read by a second statement.
    std::string Table(const std::string& inTable = "items")
    {
        SQLHSTMT reader = SQL_NULL_HANDLE;
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, fDbc, &reader), SQL_SUCCESS);
        EXPECT_EQ(ExecDirect(reader, "SELECT id, name, qty FROM " + inTable + " ORDER BY id"), SQL_SUCCESS)
            << Records(SQL_HANDLE_STMT, reader);
        SQLINTEGER id = 0;
        SQLINTEGER qty = 0;
        char name[32] = {};
        SQLLEN nameInd = 0;
        SQLLEN qtyInd = 0;
        SQLBindCol(reader, 1, SQL_C_SLONG, &id, 0, nullptr);
        SQLBindCol(reader, 2, SQL_C_CHAR, name, sizeof name, &nameInd);
        SQLBindCol(reader, 3, SQL_C_SLONG, &qty, 0, &qtyInd);
        std::string all;
        while (SQLFetch(reader) == SQL_SUCCESS) {
            all += std::to_string(id) + ":" + (nameInd == SQL_NULL_DATA ? std::string("-") : std::string(name)) + ":" +
                   (qtyInd == SQL_NULL_DATA ? std::string("-") : std::to_string(qty)) + "\n";
        }
        SQLFreeHandle(SQL_HANDLE_STMT, reader);
        return all;
    }

    // A static cursor over the items' names and quantities by id, with the
    // bookmark column and the names bound into fRows, its first rowset of
    // three fetched.
    struct RowsetOfThree {
        SQLUSMALLINT statuses[3] = {};
        SQLUINTEGER bookmarks[3] = {};
        char names[3][16] = {};
        SQLLEN nameInd[3] = {};
    };
    void FetchRowsetOfThree()
    {
        ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(fStmt, SQL_ATTR_USE_BOOKMARKS, (SQLPOINTER)SQL_UB_VARIABLE, 0)))
            << Records(SQL_HANDLE_STMT, fStmt);
        ASSERT_EQ(SQLSetStmtAttr(fStmt, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_STATIC, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(fStmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)3, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(fStmt, SQL_ATTR_ROW_STATUS_PTR, fRows.statuses, 0), SQL_SUCCESS);
        ASSERT_EQ(ExecDirect(fStmt, "SELECT name, qty FROM items ORDER BY id"), SQL_SUCCESS)
            << Records(SQL_HANDLE_STMT, fStmt);
        ASSERT_EQ(SQLBindCol(fStmt, 0, SQL_C_BOOKMARK, fRows.bookmarks, 0, nullptr), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(fStmt, 1, SQL_C_CHAR, fRows.names, sizeof fRows.names[0], fRows.nameInd), SQL_SUCCESS);
        ASSERT_EQ(SQLFetchScroll(fStmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, fStmt);
    }

    // The SQLSTATEs of the statement's records, in the order they are read.
    std::string States()
    {
        std::string states;
        SQLCHAR state[6] = {};
        SQLCHAR message[512] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        for (SQLSMALLINT i = 1;
             SQL_SUCCEEDED(SQLGetDiagRec(SQL_HANDLE_STMT, fStmt, i, state, &native, message, sizeof message, &length));
             ++i)
            states += (states.empty() ? "" : " ") + std::string(reinterpret_cast<char*>(state));
        return states;
    }

    std::unique_ptr<LiteServer> fServer;
    RowsetOfThree fRows;
};

} // namespace

TEST_P(PositionedThroughDriverManagerTest, UpdateDeleteAndAddThroughTheCursor)
{
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(fStmt, SQL_ATTR_USE_BOOKMARKS, (SQLPOINTER)SQL_UB_VARIABLE, 0)))
        << Records(SQL_HANDLE_STMT, fStmt);
    ASSERT_EQ(SQLSetStmtAttr(fStmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)2, 0), SQL_SUCCESS);
    SQLUSMALLINT statuses[2] = {};
    ASSERT_EQ(SQLSetStmtAttr(fStmt, SQL_ATTR_ROW_STATUS_PTR, statuses, 0), SQL_SUCCESS);
    ASSERT_EQ(ExecDirect(fStmt, "SELECT name, qty FROM items ORDER BY id"), SQL_SUCCESS)
        << Records(SQL_HANDLE_STMT, fStmt);
    SQLUINTEGER bookmarks[2] = {};
    char names[2][16] = {};
    SQLINTEGER qty[2] = {};
    SQLLEN nameInd[2] = {};
    SQLLEN qtyInd[2] = {};
    ASSERT_EQ(SQLBindCol(fStmt, 0, SQL_C_BOOKMARK, bookmarks, 0, nullptr), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, fStmt);
    ASSERT_EQ(SQLBindCol(fStmt, 1, SQL_C_CHAR, names, sizeof names[0], nameInd), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(fStmt, 2, SQL_C_SLONG, qty, 0, qtyInd), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(fStmt), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, fStmt);
    EXPECT_EQ(bookmarks[0], 10u);
    EXPECT_EQ(bookmarks[1], 20u);

    std::strcpy(names[0], "first");
    nameInd[0] = SQL_NTS;
    qtyInd[0] = SQL_COLUMN_IGNORE;
    ASSERT_EQ(SQLSetPos(fStmt, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, fStmt);
    EXPECT_EQ(statuses[0], SQL_ROW_UPDATED);
    ASSERT_EQ(SQLSetPos(fStmt, 2, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, fStmt);
    EXPECT_EQ(statuses[1], SQL_ROW_DELETED);
    SQLLEN count = 0;
    ASSERT_EQ(SQLRowCount(fStmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 1);

    std::strcpy(names[0], "x");
    std::strcpy(names[1], "y");
    nameInd[0] = nameInd[1] = SQL_NTS;
    qty[0] = 7;
    qty[1] = 8;
    qtyInd[0] = qtyInd[1] = 0;
    ASSERT_EQ(SQLBulkOperations(fStmt, SQL_ADD), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, fStmt);
    EXPECT_EQ(bookmarks[0], 31u);
    EXPECT_EQ(bookmarks[1], 32u);
    EXPECT_EQ(statuses[0], SQL_ROW_ADDED);

    EXPECT_EQ(SQLSetPos(fStmt, 1, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_ERROR);
    EXPECT_NE(Records(SQL_HANDLE_STMT, fStmt).find("HYC00"), std::string::npos);

    EXPECT_EQ(Table(), "10:first:1\n30:n30:3\n31:x:7\n32:y:8\n");
}

TEST_P(PositionedThroughDriverManagerTest, PositionChangesByBookmarkAndAFetchByBookmark)
{
    ASSERT_NO_FATAL_FAILURE(FetchRowsetOfThree());
    auto& [statuses, bookmarks, names, nameInd] = fRows;

    // Positioning changes nothing; SQLGetData then reads the row positioned on.
    ASSERT_EQ(SQLSetPos(fStmt, 2, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, fStmt);
    SQLINTEGER qty = 0;
    SQLLEN qtyInd = 0;
    ASSERT_EQ(SQLGetData(fStmt, 2, SQL_C_SLONG, &qty, 0, &qtyInd), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, fStmt);
    EXPECT_EQ(qty, 2);

    // The whole rowset updated through the cursor, then rows named by the
    // bookmarks in the bound column, in another order.
    for (int r = 0; r < 3; ++r) {
        std::strcpy(names[r], ("all" + std::to_string(r)).c_str());
        nameInd[r] = SQL_NTS;
    }
    ASSERT_EQ(SQLSetPos(fStmt, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, fStmt);
    EXPECT_EQ(Table(), "10:all0:1\n20:all1:2\n30:all2:3\n");
    const SQLUINTEGER order[3] = {30, 10, 20};
    const char* const renamed[3] = {"thirty", "ten", "twenty"};
    for (int r = 0; r < 3; ++r) {
        bookmarks[r] = order[r];
        std::strcpy(names[r], renamed[r]);
    }
    ASSERT_EQ(SQLBulkOperations(fStmt, SQL_UPDATE_BY_BOOKMARK), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, fStmt);
    EXPECT_EQ(Table(), "10:ten:1\n20:twenty:2\n30:thirty:3\n");
    ASSERT_EQ(SQLSetStmtAttr(fStmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)1, 0), SQL_SUCCESS);
    bookmarks[0] = 20;
    ASSERT_EQ(SQLBulkOperations(fStmt, SQL_DELETE_BY_BOOKMARK), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, fStmt);
    EXPECT_EQ(Table(), "10:ten:1\n30:thirty:3\n");

    // A fetch by bookmark finds the row of the result, wherever it lies.
    SQLINTEGER wanted = 30;
    ASSERT_EQ(SQLSetStmtAttr(fStmt, SQL_ATTR_FETCH_BOOKMARK_PTR, &wanted, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLFetchScroll(fStmt, SQL_FETCH_BOOKMARK, 0), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, fStmt);
    EXPECT_EQ(bookmarks[0], 30u);
    EXPECT_STREQ(names[0], "n30") << "the result keeps the rows as they were read";
}

// A row deleted through the cursor stays deleted for the rest of the result:
// updating, deleting or naming it by bookmark again is an error of that row
// alone (HY109 when it is the only row; 01S01 and SQL_ROW_ERROR among others,
// which go on), whether it went by a single-row delete, a whole-rowset delete
// or a delete by bookmark. SQL_REFRESH is refused as unsupported first.
TEST_P(PositionedThroughDriverManagerTest, ADeletedRowIsAnErrorOfItsOwnInLaterOperations)
{
    ASSERT_NO_FATAL_FAILURE(FetchRowsetOfThree());
    auto& [statuses, bookmarks, names, nameInd] = fRows;
    auto rename = [&](const char* inPrefix) {
        for (int r = 0; r < 3; ++r) {
            std::strcpy(names[r], (inPrefix + std::to_string(r)).c_str());
            nameInd[r] = SQL_NTS;
        }
    };
    SQLLEN count = -1;

    ASSERT_EQ(SQLSetPos(fStmt, 2, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, fStmt);
    ASSERT_EQ(statuses[1], SQL_ROW_DELETED);

    // The row alone: an error, and the row keeps its status.
    rename("one");
    for (SQLUSMALLINT operation : {SQL_UPDATE, SQL_DELETE}) {
        EXPECT_EQ(SQLSetPos(fStmt, 2, operation, SQL_LOCK_NO_CHANGE), SQL_ERROR) << operation;
        EXPECT_EQ(States(), "HY109") << Records(SQL_HANDLE_STMT, fStmt);
        EXPECT_EQ(statuses[1], SQL_ROW_DELETED);
    }
    EXPECT_EQ(SQLSetPos(fStmt, 2, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_ERROR);
    EXPECT_EQ(States(), "HYC00") << Records(SQL_HANDLE_STMT, fStmt);

    // Among others: the others are updated, the deleted one is reported.
    rename("all");
    EXPECT_EQ(SQLSetPos(fStmt, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(States(), "01S01") << Records(SQL_HANDLE_STMT, fStmt);
    EXPECT_NE(Records(SQL_HANDLE_STMT, fStmt).find("Row 2 (bookmark 20)"), std::string::npos)
        << Records(SQL_HANDLE_STMT, fStmt);
    EXPECT_EQ(statuses[0], SQL_ROW_UPDATED);
    EXPECT_EQ(statuses[1], SQL_ROW_ERROR);
    EXPECT_EQ(statuses[2], SQL_ROW_UPDATED);
    ASSERT_EQ(SQLRowCount(fStmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(Table(), "10:all0:1\n30:all2:3\n");

    // By bookmark, the same path.
    rename("mark");
    EXPECT_EQ(SQLBulkOperations(fStmt, SQL_UPDATE_BY_BOOKMARK), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(States(), "01S01") << Records(SQL_HANDLE_STMT, fStmt);
    EXPECT_EQ(statuses[1], SQL_ROW_ERROR);
    EXPECT_EQ(Table(), "10:mark0:1\n30:mark2:3\n");

    // A whole-rowset delete takes the others row by row...
    EXPECT_EQ(SQLSetPos(fStmt, 0, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(States(), "01S01") << Records(SQL_HANDLE_STMT, fStmt);
    EXPECT_EQ(statuses[0], SQL_ROW_DELETED);
    EXPECT_EQ(statuses[1], SQL_ROW_ERROR);
    EXPECT_EQ(statuses[2], SQL_ROW_DELETED);
    EXPECT_EQ(Table(), "");
    // ...and each of them is then deleted as well.
    EXPECT_EQ(SQLSetPos(fStmt, 3, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
    EXPECT_EQ(States(), "HY109") << Records(SQL_HANDLE_STMT, fStmt);
    EXPECT_EQ(SQLSetPos(fStmt, 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
    EXPECT_EQ(States(), "HY109 01S01 01S01 01S01") << Records(SQL_HANDLE_STMT, fStmt);
    EXPECT_EQ(SQLBulkOperations(fStmt, SQL_DELETE_BY_BOOKMARK), SQL_ERROR);
    EXPECT_EQ(States(), "HY109 01S01 01S01 01S01") << Records(SQL_HANDLE_STMT, fStmt);
    ASSERT_EQ(SQLRowCount(fStmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 0);
}

// SQLGetData on a row deleted through the cursor since its rowset was
// fetched is HY109, whether the delete or a later SQL_POSITION put the
// cursor there, a piece of the value read before or not, the row deleted
// through the rowset or by bookmark. The other rows read as before, and once
// the rowset is fetched again (the deleted row comes back as it was read)
// the row reads too.
TEST_P(PositionedThroughDriverManagerTest, GetDataOnARowDeletedSinceItWasFetchedIsHY109)
{
    ASSERT_NO_FATAL_FAILURE(FetchRowsetOfThree());
    auto& [statuses, bookmarks, names, nameInd] = fRows;
    // The quantity of the row the cursor stands on, "HY109" when refused.
    auto quantity = [&]() -> std::string {
        SQLINTEGER qty = -1;
        SQLLEN qtyInd = 0;
        const SQLRETURN rc = SQLGetData(fStmt, 2, SQL_C_SLONG, &qty, 0, &qtyInd);
        if (rc == SQL_ERROR)
            return States();
        EXPECT_EQ(rc, SQL_SUCCESS) << Records(SQL_HANDLE_STMT, fStmt);
        return std::to_string(qty);
    };

    // A piece of the name read, then the row deleted: nothing more of it.
    char piece[3] = {};
    SQLLEN indicator = 0;
    ASSERT_EQ(SQLSetPos(fStmt, 2, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, fStmt);
    ASSERT_EQ(SQLGetData(fStmt, 1, SQL_C_CHAR, piece, sizeof piece, &indicator), SQL_SUCCESS_WITH_INFO);
    ASSERT_EQ(SQLSetPos(fStmt, 2, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, fStmt);
    EXPECT_EQ(SQLGetData(fStmt, 1, SQL_C_CHAR, piece, sizeof piece, &indicator), SQL_ERROR);
    EXPECT_EQ(States(), "HY109") << Records(SQL_HANDLE_STMT, fStmt);
    EXPECT_EQ(quantity(), "HY109");
    SQLUINTEGER mark = 0;
    EXPECT_EQ(SQLGetData(fStmt, 0, SQL_C_BOOKMARK, &mark, 0, &indicator), SQL_ERROR);
    EXPECT_EQ(States(), "HY109") << Records(SQL_HANDLE_STMT, fStmt);

    // The others read; positioned on again, the deleted one does not.
    ASSERT_EQ(SQLSetPos(fStmt, 1, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, fStmt);
    EXPECT_EQ(quantity(), "1");
    ASSERT_EQ(SQLSetPos(fStmt, 2, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, fStmt);
    EXPECT_EQ(quantity(), "HY109");

    // Deleted by bookmark, then positioned on.
    ASSERT_EQ(SQLSetStmtAttr(fStmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)1, 0), SQL_SUCCESS);
    bookmarks[0] = 30;
    ASSERT_EQ(SQLBulkOperations(fStmt, SQL_DELETE_BY_BOOKMARK), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, fStmt);
    ASSERT_EQ(SQLSetStmtAttr(fStmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)3, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetPos(fStmt, 3, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, fStmt);
    EXPECT_EQ(quantity(), "HY109");

    // Fetched again: every row reads, with the values it was read with.
    ASSERT_EQ(SQLFetchScroll(fStmt, SQL_FETCH_ABSOLUTE, 1), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, fStmt);
    EXPECT_EQ(statuses[1], SQL_ROW_SUCCESS);
    const char* const expected[3] = {"1", "2", "3"};
    for (SQLSETPOSIROW row = 1; row <= 3; ++row) {
        ASSERT_EQ(SQLSetPos(fStmt, row, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS)
            << Records(SQL_HANDLE_STMT, fStmt);
        EXPECT_EQ(quantity(), expected[row - 1]) << row;
    }
    EXPECT_EQ(Table(), "10:n10:1\n");
}

// A delete by bookmark is remembered like one through the rowset, and a new
// result forgets what the last one deleted: a row put back under the same
// key is a row like any other.
TEST_P(PositionedThroughDriverManagerTest, ANewResultForgetsTheRowsDeletedThroughTheLastOne)
{
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(fStmt, SQL_ATTR_USE_BOOKMARKS, (SQLPOINTER)SQL_UB_VARIABLE, 0)))
        << Records(SQL_HANDLE_STMT, fStmt);
    ASSERT_EQ(SQLSetStmtAttr(fStmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)1, 0), SQL_SUCCESS);
    ASSERT_EQ(ExecDirect(fStmt, "SELECT name FROM items ORDER BY id"), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, fStmt);
    SQLUINTEGER bookmark = 0;
    char name[16] = {};
    SQLLEN nameInd = SQL_NTS;
    ASSERT_EQ(SQLBindCol(fStmt, 0, SQL_C_BOOKMARK, &bookmark, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(fStmt, 1, SQL_C_CHAR, name, sizeof name, &nameInd), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(fStmt), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, fStmt);
    ASSERT_EQ(bookmark, 10u);
    ASSERT_EQ(SQLBulkOperations(fStmt, SQL_DELETE_BY_BOOKMARK), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, fStmt);
    std::strcpy(name, "again");
    EXPECT_EQ(SQLSetPos(fStmt, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
    EXPECT_EQ(States(), "HY109") << Records(SQL_HANDLE_STMT, fStmt);
    ASSERT_EQ(SQLCloseCursor(fStmt), SQL_SUCCESS);

    SQLHSTMT other = SQL_NULL_HANDLE;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, fDbc, &other), SQL_SUCCESS);
    ASSERT_EQ(ExecDirect(other, "INSERT INTO items VALUES (10, 'back', 9)"), SQL_SUCCESS)
        << Records(SQL_HANDLE_STMT, other);
    SQLFreeHandle(SQL_HANDLE_STMT, other);

    ASSERT_EQ(ExecDirect(fStmt, "SELECT name FROM items ORDER BY id"), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, fStmt);
    ASSERT_EQ(SQLFetch(fStmt), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, fStmt);
    ASSERT_EQ(bookmark, 10u);
    std::strcpy(name, "again");
    nameInd = SQL_NTS;
    EXPECT_EQ(SQLSetPos(fStmt, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, fStmt);
    EXPECT_EQ(Table(), "10:again:9\n20:n20:2\n30:n30:3\n");
}

// A row of the result deleted through the cursor stays deleted when a row
// added through it takes its key: updating or deleting it through the rowset
// is refused and leaves the added row alone, while the key that SQL_ADD
// handed back reaches the added row. A whole-rowset or bulk operation on a
// rowset of that one row marks it SQL_ROW_ERROR, as among several rows.
TEST_P(PositionedThroughDriverManagerTest, ADeletedRowStaysDeletedWhenAnAddedRowTakesItsKey)
{
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(fStmt, SQL_ATTR_USE_BOOKMARKS, (SQLPOINTER)SQL_UB_VARIABLE, 0)))
        << Records(SQL_HANDLE_STMT, fStmt);
    ASSERT_EQ(SQLSetStmtAttr(fStmt, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_STATIC, 0), SQL_SUCCESS);
    SQLUSMALLINT status = 0;
    ASSERT_EQ(SQLSetStmtAttr(fStmt, SQL_ATTR_ROW_STATUS_PTR, &status, 0), SQL_SUCCESS);
    ASSERT_EQ(ExecDirect(fStmt, "SELECT name FROM p ORDER BY id"), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, fStmt);
    SQLUINTEGER bookmark = 0;
    char name[16] = {};
    SQLLEN nameInd = 0;
    ASSERT_EQ(SQLBindCol(fStmt, 0, SQL_C_BOOKMARK, &bookmark, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(fStmt, 1, SQL_C_CHAR, name, sizeof name, &nameInd), SQL_SUCCESS);
    auto put = [&](const char* inName) {
        std::strcpy(name, inName);
        nameInd = SQL_NTS;
    };

    ASSERT_EQ(SQLFetchScroll(fStmt, SQL_FETCH_LAST, 0), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, fStmt);
    ASSERT_STREQ(name, "c");
    ASSERT_EQ(bookmark, 3u);
    ASSERT_EQ(SQLSetPos(fStmt, 0, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, fStmt);
    put("NEW");
    ASSERT_EQ(SQLBulkOperations(fStmt, SQL_ADD), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, fStmt);
    const SQLUINTEGER added = bookmark;
    ASSERT_EQ(added, 3u) << "the added row takes the deleted row's key";
    ASSERT_EQ(Table("p"), "1:a:1\n2:b:2\n3:NEW:-\n");

    // The deleted row, fetched again, is still deleted for the cursor.
    ASSERT_EQ(SQLFetchScroll(fStmt, SQL_FETCH_LAST, 0), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, fStmt);
    ASSERT_STREQ(name, "c");
    const struct {
        SQLSETPOSIROW row;
        SQLUSMALLINT operation;
        SQLUSMALLINT status; // the row's status afterwards
    } refused[] = {
        {1, SQL_UPDATE, SQL_ROW_SUCCESS},
        {1, SQL_DELETE, SQL_ROW_SUCCESS},
        {0, SQL_UPDATE, SQL_ROW_ERROR},
        {0, SQL_DELETE, SQL_ROW_ERROR},
    };
    for (const auto& op : refused) {
        SCOPED_TRACE("SQLSetPos(" + std::to_string(op.row) + ", " + std::to_string(op.operation) + ")");
        status = SQL_ROW_SUCCESS;
        put("OVERWRITE");
        EXPECT_EQ(SQLSetPos(fStmt, op.row, op.operation, SQL_LOCK_NO_CHANGE), SQL_ERROR);
        EXPECT_EQ(States(), "HY109") << Records(SQL_HANDLE_STMT, fStmt);
        EXPECT_EQ(status, op.status);
    }
    EXPECT_EQ(Table("p"), "1:a:1\n2:b:2\n3:NEW:-\n");

    // The key SQL_ADD handed back names the added row.
    bookmark = added;
    put("CHANGED");
    ASSERT_EQ(SQLBulkOperations(fStmt, SQL_UPDATE_BY_BOOKMARK), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, fStmt);
    EXPECT_EQ(status, SQL_ROW_UPDATED);
    EXPECT_EQ(Table("p"), "1:a:1\n2:b:2\n3:CHANGED:-\n");
    ASSERT_EQ(SQLBulkOperations(fStmt, SQL_DELETE_BY_BOOKMARK), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, fStmt);
    EXPECT_EQ(status, SQL_ROW_DELETED);
    EXPECT_EQ(Table("p"), "1:a:1\n2:b:2\n");
    // Deleted in its turn, the key names no row: a bulk operation of that
    // one row marks it.
    EXPECT_EQ(SQLBulkOperations(fStmt, SQL_UPDATE_BY_BOOKMARK), SQL_ERROR);
    EXPECT_EQ(States(), "HY109") << Records(SQL_HANDLE_STMT, fStmt);
    EXPECT_EQ(status, SQL_ROW_ERROR);
    EXPECT_EQ(Table("p"), "1:a:1\n2:b:2\n");
}

// SQLSetPos(n, SQL_POSITION) starts the values of row n afresh for
// SQLGetData, on the row the cursor already stands on as on another.
TEST_P(PositionedThroughDriverManagerTest, PositioningOnTheCurrentRowReadsItsValuesAgain)
{
    ASSERT_NO_FATAL_FAILURE(FetchRowsetOfThree());
    auto position = [&](SQLSETPOSIROW inRow) {
        EXPECT_EQ(SQLSetPos(fStmt, inRow, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS)
            << Records(SQL_HANDLE_STMT, fStmt);
    };
    for (SQLSETPOSIROW row : {1, 2}) {
        SCOPED_TRACE("row " + std::to_string(row));
        position(row);
        SQLINTEGER qty = -1;
        SQLLEN indicator = 0;
        EXPECT_EQ(SQLGetData(fStmt, 2, SQL_C_SLONG, &qty, 0, &indicator), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, fStmt);
        EXPECT_EQ(SQLGetData(fStmt, 2, SQL_C_SLONG, &qty, 0, &indicator), SQL_NO_DATA);
        position(row);
        qty = -1;
        EXPECT_EQ(SQLGetData(fStmt, 2, SQL_C_SLONG, &qty, 0, &indicator), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, fStmt);
        EXPECT_EQ(qty, static_cast<SQLINTEGER>(row));

        // A piece of the name, positioned again: the name from its start.
        const std::string first = "n" + std::to_string(row);
        char piece[3] = {};
        EXPECT_EQ(SQLGetData(fStmt, 1, SQL_C_CHAR, piece, sizeof piece, &indicator), SQL_SUCCESS_WITH_INFO);
        EXPECT_EQ(std::string(piece), first);
        position(row);
        EXPECT_EQ(SQLGetData(fStmt, 1, SQL_C_CHAR, piece, sizeof piece, &indicator), SQL_SUCCESS_WITH_INFO);
        EXPECT_EQ(std::string(piece), first);
        EXPECT_EQ(indicator, 3);
    }
}

// A date column changed through the cursor holds dates, a time stamp column
// time stamps, midnight included, whatever the server was told (issue 73):
// the server stores each value as its column is declared.
TEST_P(PositionedThroughDriverManagerTest, DatesAndTimeStampsChangedThroughTheCursorKeepTheirForms)
{
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(fStmt, SQL_ATTR_USE_BOOKMARKS, (SQLPOINTER)SQL_UB_VARIABLE, 0)))
        << Records(SQL_HANDLE_STMT, fStmt);
    ASSERT_EQ(ExecDirect(fStmt, "SELECT d, ts FROM events ORDER BY id"), SQL_SUCCESS)
        << Records(SQL_HANDLE_STMT, fStmt);
    DATE_STRUCT day{2024, 1, 2};
    TIMESTAMP_STRUCT stamp{2024, 1, 2, 0, 0, 0, 0};
    ASSERT_EQ(SQLBindCol(fStmt, 1, SQL_C_TYPE_DATE, &day, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(fStmt, 2, SQL_C_TYPE_TIMESTAMP, &stamp, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(fStmt), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, fStmt);
    day = DATE_STRUCT{2024, 1, 2};
    stamp = TIMESTAMP_STRUCT{2024, 1, 2, 0, 0, 0, 0};
    ASSERT_EQ(SQLSetPos(fStmt, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, fStmt);
    ASSERT_EQ(SQLBulkOperations(fStmt, SQL_ADD), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, fStmt);
    ASSERT_EQ(SQLCloseCursor(fStmt), SQL_SUCCESS);
    ASSERT_EQ(SQLFreeStmt(fStmt, SQL_UNBIND), SQL_SUCCESS);

    ASSERT_EQ(ExecDirect(fStmt, "SELECT id || ' ' || d || ' ' || ts FROM events"
                                " WHERE d = '2024-01-02' AND ts = '2024-01-02 00:00:00' ORDER BY id"),
              SQL_SUCCESS)
        << Records(SQL_HANDLE_STMT, fStmt);
    std::string rows;
    char row[64] = {};
    SQLLEN indicator = 0;
    while (SQLFetch(fStmt) == SQL_SUCCESS) {
        ASSERT_EQ(SQLGetData(fStmt, 1, SQL_C_CHAR, row, sizeof row, &indicator), SQL_SUCCESS);
        rows += std::string(row) + "\n";
    }
    EXPECT_EQ(rows, "1 2024-01-02 2024-01-02 00:00:00\n2 2024-01-02 2024-01-02 00:00:00\n");
}

namespace {

// One C value written through the cursor into one column.
struct CursorWrite {
    const char* column;
    SQLSMALLINT cType;
    SQLSMALLINT sqlType; // the SQL type the C type stands for
    std::string bytes;   // the C value
    // What a server that reads each value as the kind of its column stores,
    // as typeof() and quote() give it, or the SQLSTATE that refuses it.
    const char* storedByColumn;
    // What the parameter stores, when the case says.
    const char* storedByParameter = nullptr;
};

} // namespace

// A value written through the cursor (SQLSetPos and SQLBulkOperations) is
// stored exactly as an INSERT with a parameter of its C type, and of the SQL
// type that C type stands for, stores it: a date, a time stamp and a time of
// day into text, number and date columns, a 64-bit integer beyond a
// double's digits, text and a double into other classes, a number into a
// date, a GUID (its usual text), an infinity, an unsigned integer past its
// signed range, a double that is whole. sqlite3 on the file judges
// (storage class and value). A server that reads each value as the kind of
// its column (the protocol alone) gets it converted by ODBC's rules instead
// (a text is a time stamp only when it is one), and a conversion that does
// not exist is refused (07006) rather than stored changed.
TEST_P(PositionedThroughDriverManagerTest, AValueWrittenThroughTheCursorIsStoredAsAParameterOfItsCType)
{
    using kyvo::test::Bytes;
    ASSERT_EQ(ExecDirect(fStmt, "CREATE TABLE w (id INTEGER PRIMARY KEY, t TEXT, n NUMERIC, d DATE, tm TIME,"
                                " u UUID, r REAL, ts TIMESTAMP)"),
              SQL_SUCCESS)
        << Records(SQL_HANDLE_STMT, fStmt);
    const std::string stamp = Bytes(kyvo::test::Stamp(2024, 5, 6, 10, 11, 12, 345000000));
    const std::string day = Bytes(kyvo::test::Date(2024, 5, 6));
    const std::string time = Bytes(kyvo::test::Time(10, 11, 12));
    const std::string big = Bytes(SQLBIGINT(9007199254740993LL));
    const CursorWrite writes[] = {
        {"t", SQL_C_TYPE_DATE, SQL_TYPE_DATE, day, "text|'2024-05-06'"},
        {"n", SQL_C_TYPE_DATE, SQL_TYPE_DATE, day, "07006"},
        {"t", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, stamp, "text|'2024-05-06 10:11:12.345'"},
        {"n", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, stamp, "07006"},
        {"d", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, Bytes(kyvo::test::Stamp(2024, 5, 6, 0, 0, 0, 0)),
         "text|'2024-05-06'"},
        {"t", SQL_C_TYPE_TIME, SQL_TYPE_TIME, time, "text|'10:11:12'"},
        {"n", SQL_C_TYPE_TIME, SQL_TYPE_TIME, time, "07006"},
        {"tm", SQL_C_TYPE_TIME, SQL_TYPE_TIME, time, "text|'10:11:12'"},
        {"n", SQL_C_SBIGINT, SQL_BIGINT, big, "integer|9007199254740993"},
        {"t", SQL_C_SBIGINT, SQL_BIGINT, big, "text|'9007199254740993'"},
        {"n", SQL_C_CHAR, SQL_CHAR, std::string("12.50", 6), "real|12.5"},
        {"d", SQL_C_SLONG, SQL_INTEGER, Bytes(SQLINTEGER(42)), "07006"},
        {"u", SQL_C_GUID, SQL_GUID,
         Bytes(SQLGUID{0x01234567, 0x89ab, 0xcdef, {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef}}),
         "text|'0123456789ABCDEF0123456789ABCDEF'", "text|'01234567-89ab-cdef-0123-456789abcdef'"},
        {"r", SQL_C_DOUBLE, SQL_DOUBLE, Bytes(-std::numeric_limits<double>::infinity()), "real|-Inf", "real|-Inf"},
        {"ts", SQL_C_CHAR, SQL_CHAR, std::string("2024-01-02T10:11:12-05:00", 26), "text|'2024-01-02 15:11:12'"},
        {"ts", SQL_C_CHAR, SQL_CHAR, std::string("24-01-02", 9), "22007"},
        // An unsigned integer whole, a double as a real.
        {"n", SQL_C_ULONG, SQL_INTEGER, Bytes(SQLUINTEGER(4294967295u)), "integer|4294967295",
         "integer|4294967295"},
        {"r", SQL_C_USHORT, SQL_SMALLINT, Bytes(SQLUSMALLINT(40000)), "real|40000.0", "real|40000.0"},
        {"t", SQL_C_DOUBLE, SQL_DOUBLE, Bytes(2.0), "text|'2.0'", "text|'2.0'"},
    };
    const bool typed = GetParam() == ServerKind::kOwn;
    // Rows added through the cursor take the keys after the highest: the
    // updated rows' keys go down from there, the parameters' below zero.
    int id = 0;
    for (const CursorWrite& write : writes) {
        const std::string column = write.column;
        SCOPED_TRACE(column + " as C type " + std::to_string(write.cType));
        const std::string column0 = "typeof(" + column + ") || '|' || quote(" + column + ")";
        auto stored = [&](int inId) {
            const kyvo::test::Rows rows = kyvo::test::FileRows(
                fServer->DatabasePath(), "SELECT " + column0 + " FROM w WHERE id = " + std::to_string(inId));
            return rows.size() == 1 ? rows[0][0] : "no row " + std::to_string(inId);
        };

        // The parameter's row.
        const int parameterRow = --id;
        SQLHSTMT insert = SQL_NULL_HANDLE;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, fDbc, &insert), SQL_SUCCESS);
        std::string value = write.bytes;
        SQLLEN length = write.cType == SQL_C_CHAR ? SQL_NTS : static_cast<SQLLEN>(value.size());
        ASSERT_EQ(SQLBindParameter(insert, 1, SQL_PARAM_INPUT, write.cType, write.sqlType, 30, 3, value.data(),
                                   static_cast<SQLLEN>(value.size()), &length),
                  SQL_SUCCESS);
        EXPECT_EQ(ExecDirect(insert, "INSERT INTO w (id, " + column + ") VALUES (" + std::to_string(parameterRow) +
                                         ", ?)"),
                  SQL_SUCCESS)
            << Records(SQL_HANDLE_STMT, insert);
        SQLFreeHandle(SQL_HANDLE_STMT, insert);

        // The same value through the cursor: an update of a row, and a row added.
        const int updatedRow = 1000000 + id;
        ASSERT_EQ(ExecDirect(fStmt, "INSERT INTO w (id) VALUES (" + std::to_string(updatedRow) + ")"), SQL_SUCCESS);
        ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(fStmt, SQL_ATTR_USE_BOOKMARKS, (SQLPOINTER)SQL_UB_VARIABLE, 0)));
        ASSERT_EQ(ExecDirect(fStmt, "SELECT " + column + " FROM w WHERE id = " + std::to_string(updatedRow)),
                  SQL_SUCCESS)
            << Records(SQL_HANDLE_STMT, fStmt);
        SQLUINTEGER bookmark = 0;
        std::string buffer(32, '\0');
        SQLLEN indicator = 0;
        ASSERT_EQ(SQLBindCol(fStmt, 0, SQL_C_BOOKMARK, &bookmark, 0, nullptr), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(fStmt, 1, write.cType, buffer.data(), static_cast<SQLLEN>(buffer.size()), &indicator),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLFetch(fStmt), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, fStmt);
        buffer.replace(0, write.bytes.size(), write.bytes);
        indicator = write.cType == SQL_C_CHAR ? SQL_NTS : static_cast<SQLLEN>(write.bytes.size());
        const SQLRETURN updated = SQLSetPos(fStmt, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE);
        const std::string updateState = updated == SQL_SUCCESS ? "" : States();
        const SQLRETURN added = SQLBulkOperations(fStmt, SQL_ADD);
        const std::string addState = added == SQL_SUCCESS ? "" : States();
        const int addedRow = added == SQL_SUCCESS ? static_cast<int>(bookmark) : -1;
        ASSERT_EQ(SQLCloseCursor(fStmt), SQL_SUCCESS);
        ASSERT_EQ(SQLFreeStmt(fStmt, SQL_UNBIND), SQL_SUCCESS);

        EXPECT_NE(stored(parameterRow), "null|NULL");
        if (write.storedByParameter != nullptr) {
            EXPECT_EQ(stored(parameterRow), write.storedByParameter);
        }
        if (typed) {
            EXPECT_EQ(updateState, "") << Records(SQL_HANDLE_STMT, fStmt);
            EXPECT_EQ(addState, "");
            EXPECT_EQ(stored(updatedRow), stored(parameterRow));
            EXPECT_EQ(stored(addedRow), stored(parameterRow));
        } else if (std::strchr(write.storedByColumn, '|') == nullptr) {
            EXPECT_EQ(updateState, write.storedByColumn);
            EXPECT_EQ(addState, write.storedByColumn);
            EXPECT_EQ(stored(updatedRow), "null|NULL") << "nothing is written for a refused value";
        } else {
            EXPECT_EQ(updateState, "");
            EXPECT_EQ(addState, "");
            EXPECT_EQ(stored(updatedRow), write.storedByColumn);
            EXPECT_EQ(stored(addedRow), write.storedByColumn);
        }
    }
}

// A date, time or time-stamp structure with a field out of range changes
// nothing through the cursor, whichever road (SQLSetPos SQL_UPDATE and
// SQL_ADD, SQLBulkOperations SQL_ADD and SQL_UPDATE_BY_BOOKMARK) and column
// (a time, a time stamp, a text) it goes to: 22008, the file as it was. A
// time with minute 60 was stored as the next hour, 24:00:00 as 86400. The
// last value of each range goes through on every road.
TEST_P(PositionedThroughDriverManagerTest, StructuresWithAFieldOutOfRangeChangeNothingThroughTheCursor)
{
    using kyvo::test::Bytes;
    ASSERT_EQ(ExecDirect(fStmt, "CREATE TABLE clock (id INTEGER PRIMARY KEY, tm TIME, ts TIMESTAMP, v VARCHAR(40));"
                                "INSERT INTO clock VALUES (1, '10:00:00', '2024-01-02 10:00:00', 'x')"),
              SQL_SUCCESS)
        << Records(SQL_HANDLE_STMT, fStmt);
    const auto file = [&] {
        return kyvo::test::FileRows(fServer->DatabasePath(), "SELECT id, quote(tm), quote(ts), quote(v) FROM clock");
    };
    const kyvo::test::Rows before = file();
    const struct {
        const char* what;
        SQLSMALLINT cType;
        std::string bytes;
    } bad[] = {
        {"10:60:00", SQL_C_TYPE_TIME, Bytes(kyvo::test::Time(10, 60, 0))},
        {"10:00:60", SQL_C_TYPE_TIME, Bytes(kyvo::test::Time(10, 0, 60))},
        {"24:00:00", SQL_C_TYPE_TIME, Bytes(kyvo::test::Time(24, 0, 0))},
        {"65535:00:00", SQL_C_TIME, Bytes(kyvo::test::Time(65535, 0, 0))},
        {"month 13", SQL_C_TYPE_TIMESTAMP, Bytes(kyvo::test::Stamp(2024, 13, 1, 0, 0, 0, 0))},
        {"30 February", SQL_C_TYPE_TIMESTAMP, Bytes(kyvo::test::Stamp(2024, 2, 30, 0, 0, 0, 0))},
        {"hour 24", SQL_C_TYPE_TIMESTAMP, Bytes(kyvo::test::Stamp(2024, 1, 2, 24, 0, 0, 0))},
        {"a fraction of 1e9", SQL_C_TYPE_TIMESTAMP, Bytes(kyvo::test::Stamp(2024, 1, 2, 10, 0, 0, 1000000000u))},
        {"day 32", SQL_C_TYPE_DATE, Bytes(kyvo::test::Date(2024, 1, 32))},
    };
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(fStmt, SQL_ATTR_USE_BOOKMARKS, (SQLPOINTER)SQL_UB_VARIABLE, 0)));
    ASSERT_EQ(SQLSetStmtAttr(fStmt, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_STATIC, 0), SQL_SUCCESS);
    ASSERT_EQ(ExecDirect(fStmt, "SELECT tm, ts, v FROM clock ORDER BY id"), SQL_SUCCESS)
        << Records(SQL_HANDLE_STMT, fStmt);
    ASSERT_EQ(SQLFetch(fStmt), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, fStmt);
    SQLUINTEGER bookmark = 0;
    std::string buffer(32, '\0');
    SQLLEN indicator = 0;
    // Each road, with the value bound to one column alone; SQLSTATEs or "".
    const auto roads = [&](SQLUSMALLINT inColumn, SQLSMALLINT inCType, const std::string& inBytes) {
        EXPECT_EQ(SQLFreeStmt(fStmt, SQL_UNBIND), SQL_SUCCESS);
        EXPECT_EQ(SQLBindCol(fStmt, 0, SQL_C_BOOKMARK, &bookmark, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(SQLBindCol(fStmt, inColumn, inCType, buffer.data(), static_cast<SQLLEN>(buffer.size()), &indicator),
                  SQL_SUCCESS);
        std::string states;
        const auto run = [&](const std::function<SQLRETURN()>& inCall) {
            buffer.replace(0, inBytes.size(), inBytes);
            indicator = static_cast<SQLLEN>(inBytes.size());
            bookmark = 1;
            const SQLRETURN rc = inCall();
            states += (rc == SQL_SUCCESS ? std::string("ok") : States()) + ";";
        };
        run([&] { return SQLSetPos(fStmt, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE); });
        run([&] { return SQLSetPos(fStmt, 1, SQL_ADD, SQL_LOCK_NO_CHANGE); });
        run([&] { return SQLBulkOperations(fStmt, SQL_ADD); });
        run([&] { return SQLBulkOperations(fStmt, SQL_UPDATE_BY_BOOKMARK); });
        return states;
    };
    for (const auto& b : bad) {
        for (SQLUSMALLINT column = 1; column <= 3; ++column) {
            SCOPED_TRACE(std::string(b.what) + " into column " + std::to_string(column));
            EXPECT_EQ(roads(column, b.cType, b.bytes), "22008;22008;22008;22008;");
            EXPECT_EQ(file(), before);
        }
    }
    // The last of each range: 23:59:59 into the time, 29 February 23:59:59.999
    // into the time stamp, every road taking it (two rows added a road).
    EXPECT_EQ(roads(1, SQL_C_TYPE_TIME, Bytes(kyvo::test::Time(23, 59, 59))), "ok;ok;ok;ok;");
    EXPECT_EQ(roads(2, SQL_C_TYPE_TIMESTAMP, Bytes(kyvo::test::Stamp(2024, 2, 29, 23, 59, 59, 999000000u))),
              "ok;ok;ok;ok;");
    EXPECT_EQ(kyvo::test::FileRows(fServer->DatabasePath(), "SELECT quote(tm), quote(ts) FROM clock ORDER BY id"),
              (kyvo::test::Rows{{"'23:59:59'", "'2024-02-29 23:59:59.999'"},
                                {"'23:59:59'", "NULL"},
                                {"'23:59:59'", "NULL"},
                                {"NULL", "'2024-02-29 23:59:59.999'"},
                                {"NULL", "'2024-02-29 23:59:59.999'"}}));
}

// An interval's fraction counts units of the ARD record's SQL_DESC_PRECISION
// both ways through the cursor: written with SQLSetPos and SQLBulkOperations
// (250 at precision 3 is a quarter of a second), and read into a bound
// column (6 digits until the application sets others; with 2 a finer
// fraction is cut, 01S07) and by SQLGetData (6 digits; iODBC refuses
// SQL_ARD_TYPE itself, which the library tests read). The fraction was read
// and written as nanoseconds.
TEST_P(PositionedThroughDriverManagerTest, AnIntervalsFractionCountsUnitsOfTheARDsPrecision)
{
    ASSERT_EQ(ExecDirect(fStmt, "CREATE TABLE spans (id INTEGER PRIMARY KEY, iv INTERVAL);"
                                "INSERT INTO spans VALUES (1, '00:00:01'), (2, '00:00:01')"),
              SQL_SUCCESS)
        << Records(SQL_HANDLE_STMT, fStmt);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(fStmt, SQL_ATTR_USE_BOOKMARKS, (SQLPOINTER)SQL_UB_VARIABLE, 0)));
    ASSERT_EQ(SQLSetStmtAttr(fStmt, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_STATIC, 0), SQL_SUCCESS);
    SQLHDESC ard = SQL_NULL_HANDLE;
    ASSERT_EQ(SQLGetStmtAttr(fStmt, SQL_ATTR_APP_ROW_DESC, &ard, 0, nullptr), SQL_SUCCESS);
    SQLUINTEGER bookmark = 0;
    SQL_INTERVAL_STRUCT span{};
    SQLLEN indicator = 0;
    // The spans' column bound as SQL_C_INTERVAL_SECOND, its fraction of
    // inPrecision digits (0: as binding leaves it).
    const auto bind = [&](SQLSMALLINT inPrecision) {
        ASSERT_EQ(SQLBindCol(fStmt, 0, SQL_C_BOOKMARK, &bookmark, 0, nullptr), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(fStmt, 1, SQL_C_INTERVAL_SECOND, &span, sizeof span, &indicator), SQL_SUCCESS);
        SQLSMALLINT precision = -1;
        ASSERT_EQ(SQLGetDescField(ard, 1, SQL_DESC_PRECISION, &precision, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(precision, 6);
        if (inPrecision != 0) {
            ASSERT_EQ(SQLSetDescField(ard, 1, SQL_DESC_PRECISION, reinterpret_cast<SQLPOINTER>(inPrecision), 0),
                      SQL_SUCCESS);
        }
    };
    ASSERT_EQ(ExecDirect(fStmt, "SELECT iv FROM spans ORDER BY id"), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, fStmt);
    ASSERT_NO_FATAL_FAILURE(bind(3));
    ASSERT_EQ(SQLFetch(fStmt), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, fStmt);
    const auto seconds = [&](SQLUINTEGER inSecond, SQLUINTEGER inFraction) {
        span = SQL_INTERVAL_STRUCT{};
        span.interval_type = SQL_IS_SECOND;
        span.intval.day_second.second = inSecond;
        span.intval.day_second.fraction = inFraction;
        indicator = sizeof span;
    };
    seconds(4, 250);
    ASSERT_EQ(SQLSetPos(fStmt, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, fStmt);
    seconds(5, 125);
    bookmark = 2;
    ASSERT_EQ(SQLBulkOperations(fStmt, SQL_UPDATE_BY_BOOKMARK), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, fStmt);
    seconds(6, 5);
    ASSERT_EQ(SQLBulkOperations(fStmt, SQL_ADD), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, fStmt);
    seconds(7, 1000); // a whole second at 3 digits
    EXPECT_EQ(SQLSetPos(fStmt, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
    EXPECT_EQ(States(), "22015");
    ASSERT_EQ(SQLCloseCursor(fStmt), SQL_SUCCESS);
    ASSERT_EQ(SQLFreeStmt(fStmt, SQL_UNBIND), SQL_SUCCESS);
    EXPECT_EQ(kyvo::test::FileRows(fServer->DatabasePath(), "SELECT id, iv FROM spans ORDER BY id"),
              (kyvo::test::Rows{{"1", "00:00:04.250"}, {"2", "00:00:05.125"}, {"3", "00:00:06.005"}}));

    // Read back: each row's fraction at the bound column's precision, then by
    // SQLGetData at the default and at the ARD's.
    const struct {
        SQLSMALLINT precision;
        SQLUINTEGER fractions[3];
        const char* states;
    } reads[] = {
        {0, {250000, 125000, 5000}, "ok;ok;ok;"},
        {3, {250, 125, 5}, "ok;ok;ok;"},
        {2, {25, 12, 0}, "ok;01S07;01S07;"},
        {9, {250000000, 125000000, 5000000}, "ok;ok;ok;"},
    };
    for (const auto& r : reads) {
        SCOPED_TRACE("precision " + std::to_string(r.precision));
        ASSERT_EQ(ExecDirect(fStmt, "SELECT iv FROM spans ORDER BY id"), SQL_SUCCESS)
            << Records(SQL_HANDLE_STMT, fStmt);
        ASSERT_NO_FATAL_FAILURE(bind(r.precision));
        std::string states;
        for (int row = 0; row < 3; ++row) {
            const SQLRETURN rc = SQLFetch(fStmt);
            ASSERT_TRUE(SQL_SUCCEEDED(rc)) << Records(SQL_HANDLE_STMT, fStmt);
            states += (rc == SQL_SUCCESS ? std::string("ok") : States()) + ";";
            EXPECT_EQ(span.intval.day_second.second, static_cast<SQLUINTEGER>(4 + row));
            EXPECT_EQ(span.intval.day_second.fraction, r.fractions[row]);
            SQL_INTERVAL_STRUCT got{};
            SQLLEN length = 0;
            ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(fStmt, 1, SQL_C_INTERVAL_SECOND, &got, sizeof got, &length)));
            EXPECT_EQ(got.intval.day_second.fraction, reads[0].fractions[row]);
        }
        EXPECT_EQ(states, r.states);
        ASSERT_EQ(SQLCloseCursor(fStmt), SQL_SUCCESS);
        ASSERT_EQ(SQLFreeStmt(fStmt, SQL_UNBIND), SQL_SUCCESS);
    }
}

// An interval written through the cursor is read as its bound C type says,
// on every road (SQLSetPos SQL_UPDATE and SQL_ADD, SQLBulkOperations SQL_ADD
// and SQL_UPDATE_BY_BOOKMARK): a structure reused with every other field set
// and the interval_type of another kind stores what a clean one of the type
// stores, and a year-month type changes nothing (07006).
TEST_P(PositionedThroughDriverManagerTest, AnIntervalWrittenThroughTheCursorIsReadAsItsCTypeSays)
{
    // Each type with the fields {1 day, 2 h, 3 min, 4.5 s} it has: day (0)
    // to second (3), none for years and months; and what the column stores.
    const struct {
        SQLSMALLINT cType;
        int first, last;
        const char* stored;
    } types[] = {
        {SQL_C_INTERVAL_YEAR, -1, -2, nullptr},
        {SQL_C_INTERVAL_MONTH, -1, -2, nullptr},
        {SQL_C_INTERVAL_YEAR_TO_MONTH, -1, -2, nullptr},
        {SQL_C_INTERVAL_DAY, 0, 0, "86400"},
        {SQL_C_INTERVAL_HOUR, 1, 1, "'02:00:00'"},
        {SQL_C_INTERVAL_MINUTE, 2, 2, "'00:03:00'"},
        {SQL_C_INTERVAL_SECOND, 3, 3, "'00:00:04.500'"},
        {SQL_C_INTERVAL_DAY_TO_HOUR, 0, 1, "93600"},
        {SQL_C_INTERVAL_DAY_TO_MINUTE, 0, 2, "93780"},
        {SQL_C_INTERVAL_DAY_TO_SECOND, 0, 3, "93784.5"},
        {SQL_C_INTERVAL_HOUR_TO_MINUTE, 1, 2, "'02:03:00'"},
        {SQL_C_INTERVAL_HOUR_TO_SECOND, 1, 3, "'02:03:04.500'"},
        {SQL_C_INTERVAL_MINUTE_TO_SECOND, 2, 3, "'00:03:04.500'"},
    };
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(fStmt, SQL_ATTR_USE_BOOKMARKS, (SQLPOINTER)SQL_UB_VARIABLE, 0)));
    ASSERT_EQ(SQLSetStmtAttr(fStmt, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_STATIC, 0), SQL_SUCCESS);
    const auto file = [&] {
        return kyvo::test::FileRows(fServer->DatabasePath(), "SELECT id, quote(iv) FROM spans ORDER BY id");
    };
    SQLUINTEGER bookmark = 0;
    SQL_INTERVAL_STRUCT span{};
    SQLLEN indicator = 0;
    for (const auto& t : types) {
        SCOPED_TRACE(t.cType);
        ASSERT_EQ(ExecDirect(fStmt, "DROP TABLE IF EXISTS spans; CREATE TABLE spans (id INTEGER PRIMARY KEY, iv "
                                    "INTERVAL); INSERT INTO spans VALUES (1, '00:00:01')"),
                  SQL_SUCCESS)
            << Records(SQL_HANDLE_STMT, fStmt);
        const kyvo::test::Rows before = file();
        ASSERT_EQ(ExecDirect(fStmt, "SELECT iv FROM spans"), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, fStmt);
        ASSERT_EQ(SQLBindCol(fStmt, 0, SQL_C_BOOKMARK, &bookmark, 0, nullptr), SQL_SUCCESS);
        ASSERT_EQ(SQLFetch(fStmt), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, fStmt);
        // Bound once the row is fetched: no year-month type reads one.
        ASSERT_EQ(SQLBindCol(fStmt, 1, t.cType, &span, sizeof span, &indicator), SQL_SUCCESS);
        // The structure as an application reusing it leaves it: every field
        // the type has not set (each out of its range, or counted, had it
        // been read), the interval_type of another kind.
        const auto reused = [&] {
            const SQLUINTEGER own[5] = {1, 2, 3, 4, 500000};
            const SQLUINTEGER stray[5] = {7, 30, 61, 75, 999999999};
            SQLUINTEGER fields[5];
            for (int i = 0; i < 5; ++i)
                fields[i] = (i == 4 ? t.last == 3 : i >= t.first && i <= t.last) ? own[i] : stray[i];
            span = SQL_INTERVAL_STRUCT{};
            span.interval_type = t.first >= 0 ? SQL_IS_YEAR : SQL_IS_DAY_TO_SECOND;
            span.intval.day_second = {fields[0], fields[1], fields[2], fields[3], fields[4]};
            indicator = sizeof span;
            bookmark = 1;
        };
        std::string states;
        const auto run = [&](SQLRETURN inResult) {
            states += (inResult == SQL_SUCCESS ? std::string("ok") : States()) + ";";
        };
        reused();
        run(SQLSetPos(fStmt, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE));
        reused();
        run(SQLSetPos(fStmt, 1, SQL_ADD, SQL_LOCK_NO_CHANGE));
        reused();
        run(SQLBulkOperations(fStmt, SQL_ADD));
        reused();
        run(SQLBulkOperations(fStmt, SQL_UPDATE_BY_BOOKMARK));
        ASSERT_EQ(SQLCloseCursor(fStmt), SQL_SUCCESS);
        ASSERT_EQ(SQLFreeStmt(fStmt, SQL_UNBIND), SQL_SUCCESS);
        if (t.stored == nullptr) {
            EXPECT_EQ(states, "07006;07006;07006;07006;");
            EXPECT_EQ(file(), before);
            continue;
        }
        EXPECT_EQ(states, "ok;ok;ok;ok;");
        EXPECT_EQ(file(), (kyvo::test::Rows{{"1", t.stored}, {"2", t.stored}, {"3", t.stored}}));
    }
}

// The driver takes no lock and checks no row version or value when a row is
// changed through the cursor, and its cursors show no change made after they
// opened: a concurrency or a sensitivity that promises either is answered
// with 01S02 and reads back as what the cursor is. They were taken and read
// back as set.
// SQLSetPos changes rows as it did.
TEST_P(PositionedThroughDriverManagerTest, ACursorsAttributesReadBackWhatItIs)
{
    struct Case {
        const char* name;
        std::function<SQLRETURN()> set;
    };
    const Case cases[] = {
        {"lock", [&] { return SQLSetStmtAttr(fStmt, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_LOCK, 0); }},
        {"row versions", [&] { return SQLSetStmtAttr(fStmt, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_ROWVER, 0); }},
        {"values", [&] { return SQLSetStmtAttr(fStmt, SQL_ATTR_CONCURRENCY, (SQLPOINTER)SQL_CONCUR_VALUES, 0); }},
        {"sensitive", [&] { return SQLSetStmtAttr(fStmt, SQL_ATTR_CURSOR_SENSITIVITY, (SQLPOINTER)SQL_SENSITIVE, 0); }},
    };
    auto attribute = [&](SQLINTEGER inAttribute) {
        SQLULEN value = 99;
        EXPECT_EQ(SQLGetStmtAttr(fStmt, inAttribute, &value, 0, nullptr), SQL_SUCCESS) << inAttribute;
        return value;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.set(), SQL_SUCCESS_WITH_INFO);
        EXPECT_EQ(States(), "01S02") << Records(SQL_HANDLE_STMT, fStmt);
        EXPECT_EQ(attribute(SQL_ATTR_CONCURRENCY), static_cast<SQLULEN>(SQL_CONCUR_READ_ONLY));
        EXPECT_EQ(attribute(SQL_ATTR_CURSOR_SENSITIVITY), static_cast<SQLULEN>(SQL_INSENSITIVE));
    }
    // Asking for an insensitive cursor asks for a static one.
    EXPECT_EQ(attribute(SQL_ATTR_CURSOR_TYPE), static_cast<SQLULEN>(SQL_CURSOR_STATIC));
    EXPECT_EQ(attribute(SQL_ATTR_CURSOR_SCROLLABLE), static_cast<SQLULEN>(SQL_SCROLLABLE));

    // A change through the cursor of that statement is made as before.
    ASSERT_NO_FATAL_FAILURE(FetchRowsetOfThree());
    std::strcpy(fRows.names[1], "changed");
    fRows.nameInd[1] = SQL_NTS;
    ASSERT_EQ(SQLSetPos(fStmt, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, fStmt);
    EXPECT_EQ(Table(), "10:n10:1\n20:changed:2\n30:n30:3\n");

    // No row is locked: a lock asked of SQLSetPos is refused, and the
    // operation it came with is not made.
    std::strcpy(fRows.names[2], "locked");
    fRows.nameInd[2] = SQL_NTS;
    for (SQLUSMALLINT lock : {SQL_LOCK_EXCLUSIVE, SQL_LOCK_UNLOCK}) {
        SCOPED_TRACE(lock);
        EXPECT_EQ(SQLSetPos(fStmt, 3, SQL_UPDATE, lock), SQL_ERROR);
        EXPECT_EQ(States(), "HYC00") << Records(SQL_HANDLE_STMT, fStmt);
        EXPECT_EQ(SQLSetPos(fStmt, 3, SQL_POSITION, lock), SQL_ERROR);
        EXPECT_EQ(States(), "HYC00") << Records(SQL_HANDLE_STMT, fStmt);
    }
    EXPECT_EQ(Table(), "10:n10:1\n20:changed:2\n30:n30:3\n");
}

// A block cursor reads long values by positioning on each row of a rowset
// and reading them with SQLGetData. Positioning reads no bound buffer, so a
// row whose bound text or binary value was cut by the fetch (its length
// beyond its buffer, as ODBC has it) is positioned on like any other; it was
// refused with HY090. A change through the cursor still checks the lengths.
TEST_P(PositionedThroughDriverManagerTest, PositioningOnRowsWhoseBoundValuesWereCutReadsThemWhole)
{
    constexpr int kRows = 100;
    constexpr SQLLEN kBuffer = 16;
    // Text and bytes of lengths from 1 to well past the buffers; every
    // third row's fit.
    std::vector<std::string> texts(kRows);
    std::vector<std::string> bytes(kRows);
    std::string sql = "CREATE TABLE longs (id INTEGER PRIMARY KEY, t TEXT, b BLOB); INSERT INTO longs VALUES ";
    for (int i = 0; i < kRows; ++i) {
        const size_t length = i % 3 == 0 ? 1 + i % 14 : 16 + (i * 37) % 150;
        for (size_t k = 0; k < length; ++k) {
            texts[i] += static_cast<char>('a' + (i + k) % 26);
            bytes[i] += static_cast<char>((i * 7 + k * 11) % 256);
        }
        std::string hex;
        for (unsigned char c : bytes[i]) {
            char two[3];
            std::snprintf(two, sizeof two, "%02X", c);
            hex += two;
        }
        sql += (i > 0 ? ", (" : "(") + std::to_string(i + 1) + ", '" + texts[i] + "', X'" + hex + "')";
    }
    SQLHSTMT setup = SQL_NULL_HANDLE;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, fDbc, &setup), SQL_SUCCESS);
    ASSERT_EQ(ExecDirect(setup, sql), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, setup);
    SQLFreeHandle(SQL_HANDLE_STMT, setup);

    std::vector<SQLUSMALLINT> statuses(kRows);
    std::vector<char> textBuffers(kRows * kBuffer);
    std::vector<char> byteBuffers(kRows * kBuffer);
    std::vector<SQLLEN> textInd(kRows);
    std::vector<SQLLEN> byteInd(kRows);
    ASSERT_EQ(SQLSetStmtAttr(fStmt, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_STATIC, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(fStmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)kRows, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(fStmt, SQL_ATTR_ROW_STATUS_PTR, statuses.data(), 0), SQL_SUCCESS);
    ASSERT_EQ(ExecDirect(fStmt, "SELECT t, b FROM longs ORDER BY id"), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, fStmt);
    ASSERT_EQ(SQLBindCol(fStmt, 1, SQL_C_CHAR, textBuffers.data(), kBuffer, textInd.data()), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(fStmt, 2, SQL_C_BINARY, byteBuffers.data(), kBuffer, byteInd.data()), SQL_SUCCESS);
    ASSERT_EQ(SQLFetchScroll(fStmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS_WITH_INFO) << Records(SQL_HANDLE_STMT, fStmt);
    int cut = 0;
    for (int i = 0; i < kRows; ++i) {
        const bool rowCut = texts[i].size() >= static_cast<size_t>(kBuffer);
        cut += rowCut ? 1 : 0;
        EXPECT_EQ(statuses[i], rowCut ? SQL_ROW_SUCCESS_WITH_INFO : SQL_ROW_SUCCESS) << "row " << i + 1;
        EXPECT_EQ(textInd[i], static_cast<SQLLEN>(texts[i].size())) << "row " << i + 1;
        EXPECT_EQ(byteInd[i], static_cast<SQLLEN>(bytes[i].size())) << "row " << i + 1;
    }
    EXPECT_EQ(cut, 66);

    for (int i = 0; i < kRows; ++i) {
        SCOPED_TRACE("row " + std::to_string(i + 1));
        ASSERT_EQ(SQLSetPos(fStmt, static_cast<SQLSETPOSIROW>(i + 1), SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS)
            << Records(SQL_HANDLE_STMT, fStmt);
        char text[256] = {};
        char data[256] = {};
        SQLLEN length = 0;
        ASSERT_EQ(SQLGetData(fStmt, 1, SQL_C_CHAR, text, sizeof text, &length), SQL_SUCCESS)
            << Records(SQL_HANDLE_STMT, fStmt);
        EXPECT_EQ(std::string(text, static_cast<size_t>(length)), texts[i]);
        ASSERT_EQ(SQLGetData(fStmt, 2, SQL_C_BINARY, data, sizeof data, &length), SQL_SUCCESS)
            << Records(SQL_HANDLE_STMT, fStmt);
        EXPECT_EQ(std::string(data, static_cast<size_t>(length)), bytes[i]);
    }
    // The whole rowset at once, too.
    EXPECT_EQ(SQLSetPos(fStmt, 0, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, fStmt);

    // Writing the cut row back through the cursor is refused, and changes nothing.
    EXPECT_EQ(SQLSetPos(fStmt, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
    EXPECT_EQ(States(), "HY090") << Records(SQL_HANDLE_STMT, fStmt);
    EXPECT_EQ(kyvo::test::FileRows(fServer->DatabasePath(), "SELECT t, hex(b) FROM longs WHERE id = 2").at(0).at(0),
              texts[1]);
}

INSTANTIATE_TEST_SUITE_P(Servers, PositionedThroughDriverManagerTest,
                         ::testing::Values(ServerKind::kOwn, ServerKind::kProtocolAlone), kyvo::test::ServerKindName);
