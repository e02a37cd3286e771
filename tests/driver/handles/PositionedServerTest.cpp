// SQLSetPos and SQLBulkOperations against the project's server: rows updated,
// deleted and added through a result, each change checked in the database
// with a second statement afterwards (issue 17).
#include "ServerStatementSupport_p.h"

#include "CHConnection.h"
#include "CHStatement.h"
#include "ODBCInternal.h"
#include "ODBCInternalExecute.h"
#include "StringUtils.h"
#include "XBsdTCPSocket.h"

#include <sql.h>
#include <sqlext.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace qurn;

namespace {

using kyvo::test::DiagState;
using kyvo::test::DiagTexts;
using kyvo::test::ExecDirect;

// Rows whose bookmarks (their rowids) differ from their places in any result:
// ids 10, 20, 30, 40, 50.
std::string Items()
{
    std::string sql = "CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT, qty INTEGER);";
    for (int i = 1; i <= 5; ++i)
        sql += "INSERT INTO items VALUES (" + std::to_string(10 * i) + ", 'n" + std::to_string(10 * i) + "', " +
               std::to_string(i) + ");";
    return sql;
}

class PositionedServer : public kyvo::test::ServerStatementFixture {
protected:
    static kyvo::test::LiteServerOptions Options()
    {
        kyvo::test::LiteServerOptions options;
        options.initSql = Items();
        return options;
    }

    PositionedServer()
        : fServer(Options())
    {
    }

    void SetUp() override
    {
        ASSERT_TRUE(fServer.Started()) << fServer.Error();
        StDriverLock lock;
        ConnectTo(fServer);
        if (HasFatalFailure())
            return;
        fStatement = NewStatement();
    }


    // The table as "id:name:qty" lines, read by a second statement; NULL
    // shows as "-".
    std::string Table()
    {
        CHStatement* reader = NewStatement();
        std::string all;
        EXPECT_EQ(ExecDirect(*reader, "SELECT id, name, qty FROM items ORDER BY id"), kSQL_SUCCESS)
            << DiagTexts(*reader);
        int32_t id = 0;
        int32_t qty = 0;
        char name[32] = {};
        SQLLEN nameInd = 0;
        SQLLEN qtyInd = 0;
        internalSQLBindCol(reader, 1, SQL_C_SLONG, &id, 0, nullptr);
        internalSQLBindCol(reader, 2, SQL_C_CHAR, name, sizeof name, &nameInd);
        internalSQLBindCol(reader, 3, SQL_C_SLONG, &qty, 0, &qtyInd);
        while (internalFetchScroll(*reader, SQL_FETCH_NEXT, 0, nullptr) == kSQL_SUCCESS) {
            all += std::to_string(id) + ":" + (nameInd == SQL_NULL_DATA ? std::string("-") : std::string(name)) + ":" +
                   (qtyInd == SQL_NULL_DATA ? std::string("-") : std::to_string(qty)) + "\n";
        }
        delete reader;
        return all;
    }

    kyvo::test::LiteServer fServer;
};

} // namespace

// Chosen rows of a rowset are updated and deleted by their own bookmarks,
// without a bound bookmark column; a null and an ignored column do what
// their indicators say.
TEST_F(PositionedServer, SetPosUpdatesAndDeletesChosenRows)
{
    StDriverLock lock;
    ASSERT_EQ(ExecDirect(*fStatement, "SELECT name, qty FROM items ORDER BY id"), kSQL_SUCCESS)
        << DiagTexts(*fStatement);
    SetRowset(3);
    char names[3][16] = {};
    int32_t qty[3] = {};
    SQLLEN nameInd[3] = {};
    SQLLEN qtyInd[3] = {};
    uint16_t statuses[3] = {};
    internalSQLBindCol(fStatement, 1, SQL_C_CHAR, names, sizeof names[0], nameInd);
    internalSQLBindCol(fStatement, 2, SQL_C_SLONG, qty, 0, qtyInd);
    SetPointer(SQL_ATTR_ROW_STATUS_PTR, statuses);
    ASSERT_EQ(Fetch(), kSQL_SUCCESS) << DiagTexts(*fStatement);
    ASSERT_STREQ(names[1], "n20");

    std::strcpy(names[1], "changed");
    nameInd[1] = SQL_NTS;
    qty[1] = 77;
    ASSERT_EQ(SetPos(2, SQL_UPDATE), kSQL_SUCCESS) << DiagTexts(*fStatement);
    EXPECT_EQ(statuses[1], SQL_ROW_UPDATED);

    nameInd[0] = SQL_NULL_DATA;
    qty[0] = 99;
    qtyInd[0] = SQL_COLUMN_IGNORE;
    ASSERT_EQ(SetPos(1, SQL_UPDATE), kSQL_SUCCESS) << DiagTexts(*fStatement);

    ASSERT_EQ(SetPos(3, SQL_DELETE), kSQL_SUCCESS) << DiagTexts(*fStatement);
    EXPECT_EQ(statuses[2], SQL_ROW_DELETED);
    int64_t count = 0;
    internalSQLRowCount(fStatement, &count);
    EXPECT_EQ(count, 1);

    EXPECT_EQ(Table(), "10:-:1\n20:changed:77\n40:n40:4\n50:n50:5\n");
}

// Adding returns the new rows' bookmarks into the bound bookmark column;
// they then name those rows for an update and a delete by bookmark.
TEST_F(PositionedServer, BulkAddThenUpdateAndDeleteByBookmark)
{
    StDriverLock lock;
    ASSERT_EQ(ExecDirect(*fStatement, "SELECT name, qty FROM items"), kSQL_SUCCESS) << DiagTexts(*fStatement);
    SetRowset(2);
    uint32_t bookmarks[2] = {};
    char names[2][8] = {"a", "b"};
    int32_t qty[2] = {100, 200};
    SQLLEN qtyInd[2] = {SQL_COLUMN_IGNORE, 0};
    uint16_t statuses[2] = {};
    internalSQLBindCol(fStatement, 0, SQL_C_BOOKMARK, bookmarks, 0, nullptr);
    internalSQLBindCol(fStatement, 1, SQL_C_CHAR, names, sizeof names[0], nullptr);
    internalSQLBindCol(fStatement, 2, SQL_C_SLONG, qty, 0, qtyInd);
    SetPointer(SQL_ATTR_ROW_STATUS_PTR, statuses);
    ASSERT_EQ(Bulk(SQL_ADD), kSQL_SUCCESS) << DiagTexts(*fStatement);
    EXPECT_EQ(bookmarks[0], 51u);
    EXPECT_EQ(bookmarks[1], 52u);
    EXPECT_EQ(statuses[0], SQL_ROW_ADDED);
    EXPECT_EQ(statuses[1], SQL_ROW_ADDED);
    EXPECT_EQ(Table(), "10:n10:1\n20:n20:2\n30:n30:3\n40:n40:4\n50:n50:5\n51:a:-\n52:b:200\n");

    // Update by bookmark: one new row and one old one.
    bookmarks[0] = 52;
    bookmarks[1] = 30;
    std::strcpy(names[0], "B");
    std::strcpy(names[1], "C");
    qtyInd[0] = qtyInd[1] = 0;
    qty[0] = 2;
    qty[1] = 3;
    ASSERT_EQ(Bulk(SQL_UPDATE_BY_BOOKMARK), kSQL_SUCCESS) << DiagTexts(*fStatement);
    EXPECT_EQ(statuses[0], SQL_ROW_UPDATED);
    EXPECT_EQ(Table(), "10:n10:1\n20:n20:2\n30:C:3\n40:n40:4\n50:n50:5\n51:a:-\n52:B:2\n");

    // Delete by bookmark, the bookmarks given as variable-length bookmarks
    // (least significant byte first, as the driver writes them).
    uint8_t binary[2][4] = {{51, 0, 0, 0}, {10, 0, 0, 0}};
    SQLLEN binaryInd[2] = {4, 4};
    internalSQLBindCol(fStatement, 0, SQL_C_VARBOOKMARK, binary, sizeof binary[0], binaryInd);
    ASSERT_EQ(Bulk(SQL_DELETE_BY_BOOKMARK), kSQL_SUCCESS) << DiagTexts(*fStatement);
    EXPECT_EQ(statuses[1], SQL_ROW_DELETED);
    EXPECT_EQ(Table(), "20:n20:2\n30:C:3\n40:n40:4\n50:n50:5\n52:B:2\n");
}

// A result the server cannot change refuses the request: the server's
// message on the statement, the table untouched, the rows marked failed.
// Positioning is still allowed.
TEST_F(PositionedServer, ReadOnlyResultIsRefused)
{
    StDriverLock lock;
    ASSERT_EQ(ExecDirect(*fStatement, "SELECT name, qty + 1 FROM items ORDER BY id"), kSQL_SUCCESS)
        << DiagTexts(*fStatement);
    SetRowset(1);
    char name[16] = {};
    uint16_t status = 0;
    internalSQLBindCol(fStatement, 1, SQL_C_CHAR, name, sizeof name, nullptr);
    SetPointer(SQL_ATTR_ROW_STATUS_PTR, &status);
    ASSERT_EQ(Fetch(), kSQL_SUCCESS) << DiagTexts(*fStatement);
    EXPECT_EQ(SetPos(1, SQL_DELETE), kSQL_ERROR);
    EXPECT_NE(DiagTexts(*fStatement).find("cannot be changed"), std::string::npos) << DiagTexts(*fStatement);
    EXPECT_EQ(status, SQL_ROW_ERROR);
    // Positioning changes nothing, so a read-only result takes it.
    EXPECT_EQ(SetPos(1, SQL_POSITION), kSQL_SUCCESS) << DiagTexts(*fStatement);
    EXPECT_EQ(Table(), "10:n10:1\n20:n20:2\n30:n30:3\n40:n40:4\n50:n50:5\n");
}

// ODBC 2's SQL_GET_BOOKMARK reads the bookmark of the row the cursor stands
// on: the first of the rowset fetched, then the row SQLSetPos positions on
// (a row deleted through the cursor too), the row's rowid in a result of one
// table. It is refused while bookmarks are off (HY011), on no row (24000) and
// while the statement waits for data at execution (HY010), the caller's
// value left as it was.
TEST_F(PositionedServer, CurrentRowBookmarkIsTheBookmarkOfTheCursorsRow)
{
    StDriverLock lock;
    int32_t bookmark = -1;
    auto read = [&]() -> std::string {
        fStatement->FlushErrors();
        bookmark = -1;
        if (fStatement->CurrentRowBookmark(bookmark))
            return std::to_string(bookmark);
        return bookmark == -1 ? DiagState(*fStatement) : "written on a failure";
    };
    fStatement->SetAttributeValue(SQL_ATTR_USE_BOOKMARKS, SQL_UB_ON);
    ASSERT_EQ(ExecDirect(*fStatement, "SELECT name FROM items ORDER BY id DESC"), kSQL_SUCCESS)
        << DiagTexts(*fStatement);
    SetRowset(2);
    EXPECT_EQ(read(), "24000"); // before the first fetch
    ASSERT_EQ(Fetch(), kSQL_SUCCESS) << DiagTexts(*fStatement);
    EXPECT_EQ(read(), "50");
    ASSERT_EQ(SetPos(2, SQL_POSITION), kSQL_SUCCESS) << DiagTexts(*fStatement);
    EXPECT_EQ(read(), "40");
    ASSERT_EQ(SetPos(2, SQL_DELETE), kSQL_SUCCESS) << DiagTexts(*fStatement);
    EXPECT_EQ(read(), "40");
    ASSERT_EQ(Fetch(), kSQL_SUCCESS) << DiagTexts(*fStatement);
    EXPECT_EQ(read(), "30");
    fStatement->SetAttributeValue(SQL_ATTR_USE_BOOKMARKS, SQL_UB_OFF);
    EXPECT_EQ(read(), "HY011");
    fStatement->SetAttributeValue(SQL_ATTR_USE_BOOKMARKS, SQL_UB_ON);
    ASSERT_EQ(Fetch(), kSQL_SUCCESS) << DiagTexts(*fStatement);
    EXPECT_EQ(read(), "10");
    EXPECT_EQ(Fetch(), kSQL_NO_DATA);
    EXPECT_EQ(read(), "24000"); // after the last row

    SQLLEN atExecution = SQL_DATA_AT_EXEC;
    ASSERT_EQ(internalSQLPrepare(fStatement, VString("UPDATE items SET name = ? WHERE id = 10")), kSQL_SUCCESS)
        << DiagTexts(*fStatement);
    fStatement->BindParameter(1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 0, 0, reinterpret_cast<void*>(1), 0,
                              &atExecution);
    ASSERT_EQ(internalSQLExecute(*fStatement, nullptr), kSQL_NEED_DATA) << DiagTexts(*fStatement);
    EXPECT_EQ(read(), "HY010");
}
