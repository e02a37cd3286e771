// SQLSetPos and SQLBulkOperations through the iODBC driver manager against
// the project's server: a row updated and one deleted through a fetched
// rowset, rows added with their new bookmarks coming back in a 32-bit
// SQL_C_BOOKMARK column, each change read back by a second statement. The
// byte forms are proved in tests/driver; here the point is the road through
// the manager (SQLSETPOSIROW and SQLLEN widths, the bookmark column).
#include "LiteServer.h"
#include "TempOdbcIni.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

using kyvo::test::LiteServer;
using kyvo::test::LiteServerOptions;

namespace {

std::wstring Wide(const std::string& inText) { return std::wstring(inText.begin(), inText.end()); }

std::string Records(SQLSMALLINT inType, SQLHANDLE inHandle)
{
    std::string all;
    SQLWCHAR state[6] = {0};
    SQLWCHAR message[1024] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    for (SQLSMALLINT i = 1; SQLGetDiagRecW(inType, inHandle, i, state, &native, message, 1024, &length) == SQL_SUCCESS;
         ++i) {
        for (const SQLWCHAR* p = state; *p != 0; ++p)
            all += static_cast<char>(*p);
        all += ' ';
        for (const SQLWCHAR* p = message; *p != 0; ++p)
            all += *p < 128 ? static_cast<char>(*p) : '?';
        all += '\n';
    }
    return all;
}

class PositionedThroughDriverManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        LiteServerOptions options;
        options.initSql = "CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT, qty INTEGER);"
                          "INSERT INTO items VALUES (10, 'n10', 1), (20, 'n20', 2), (30, 'n30', 3);";
        fServer = std::make_unique<LiteServer>(options);
        ASSERT_TRUE(fServer->Started()) << fServer->Error();
        fIni = std::make_unique<qurn_test::StTempOdbcIni>("iodbc_positioned");
        setenv("ODBCINSTINI", (fIni->Folder() / "sys" / "odbcinst.ini").c_str(), 1);
        qurn_test::StTempOdbcIni::Write(fIni->Folder() / "sys" / "odbcinst.ini",
                                        std::string("[ODBC Drivers]\nKyvo = Installed\n\n[Kyvo]\nDriver = ") +
                                            KYVO_DRIVER_PATH + "\n");
        qurn_test::StTempOdbcIni::Write(fIni->UserFile(), "[ODBC Data Sources]\nKyvoPos = Kyvo\n\n[KyvoPos]\nDriver = " +
                                                              std::string(KYVO_DRIVER_PATH) + "\nServer = " +
                                                              fServer->Host() + "\nPort = " +
                                                              std::to_string(fServer->Port()) + "\n");
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &fEnv), SQL_SUCCESS);
        ASSERT_EQ(SQLSetEnvAttr(fEnv, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, fEnv, &fDbc), SQL_SUCCESS);
        std::wstring text = L"DSN=KyvoPos;UID=" + Wide(fServer->User()) + L";PWD={" + Wide(fServer->Password()) + L"}";
        SQLWCHAR out[512] = {0};
        SQLSMALLINT length = 0;
        ASSERT_TRUE(SQL_SUCCEEDED(
            SQLDriverConnectW(fDbc, nullptr, text.data(), SQL_NTS, out, 512, &length, SQL_DRIVER_NOPROMPT)))
            << Records(SQL_HANDLE_DBC, fDbc);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, fDbc, &fStmt), SQL_SUCCESS);
    }
    void TearDown() override
    {
        if (fStmt != SQL_NULL_HANDLE)
            SQLFreeHandle(SQL_HANDLE_STMT, fStmt);
        if (fDbc != SQL_NULL_HANDLE) {
            SQLDisconnect(fDbc);
            SQLFreeHandle(SQL_HANDLE_DBC, fDbc);
        }
        if (fEnv != SQL_NULL_HANDLE)
            SQLFreeHandle(SQL_HANDLE_ENV, fEnv);
        unsetenv("ODBCINSTINI");
        fIni.reset();
    }

    SQLRETURN ExecDirect(SQLHSTMT inStatement, const char* inSQL)
    {
        std::wstring text = Wide(inSQL);
        return SQLExecDirectW(inStatement, text.data(), SQL_NTS);
    }

    // The table as "id:name:qty" lines, read by a second statement.
    std::string Table()
    {
        SQLHSTMT reader = SQL_NULL_HANDLE;
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, fDbc, &reader), SQL_SUCCESS);
        EXPECT_EQ(ExecDirect(reader, "SELECT id, name, qty FROM items ORDER BY id"), SQL_SUCCESS)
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

    std::unique_ptr<LiteServer> fServer;
    std::unique_ptr<qurn_test::StTempOdbcIni> fIni;
    SQLHENV fEnv = SQL_NULL_HANDLE;
    SQLHDBC fDbc = SQL_NULL_HANDLE;
    SQLHSTMT fStmt = SQL_NULL_HANDLE;
};

} // namespace

TEST_F(PositionedThroughDriverManagerTest, UpdateDeleteAndAddThroughTheCursor)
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
