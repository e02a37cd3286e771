// The exported statement-attribute functions, called as a driver manager
// calls them: the narrow SQLSetStmtAttr that iODBC hands ODBC 2's
// SQLSetStmtOption to, on a statement only prepared (iODBC refuses that call
// itself, so the driver's part is tried here), and what a statement only
// prepared is: a description without a cursor.
#include "DriverLibrary.h"
#include "LiteServer.h"

#include <string>

namespace {

DriverLibrary& D() { return DriverLibrary::Get(); }

SQLWCHAR* Text(const wchar_t* inText) { return reinterpret_cast<SQLWCHAR*>(const_cast<wchar_t*>(inText)); }

class ODBCStatementAttributeAPITest : public DriverConnectionTest {
protected:
    void SetUp() override
    {
        kyvo::test::LiteServerOptions options;
        options.initSql = "CREATE TABLE t (id INTEGER PRIMARY KEY);"
                          "INSERT INTO t VALUES (1), (2), (3), (4), (5);";
        fServer = std::make_unique<kyvo::test::LiteServer>(options);
        ASSERT_TRUE(fServer->Started()) << fServer->Error();
        AllocateConnection();
        const std::string narrow = fServer->ConnectionString();
        std::wstring connect(narrow.begin(), narrow.end());
        ASSERT_TRUE(SQL_SUCCEEDED(D().SQLDriverConnectW(fDbc, nullptr, reinterpret_cast<SQLWCHAR*>(connect.data()),
                                                        SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)))
            << Diag(SQL_HANDLE_DBC, fDbc);
        ASSERT_EQ(D().SQLAllocHandle(SQL_HANDLE_STMT, fDbc, &fStmt), SQL_SUCCESS);
    }
    SQLULEN Attribute(SQLINTEGER inAttribute)
    {
        SQLULEN value = 777;
        EXPECT_EQ(D().SQLGetStmtAttrW(fStmt, inAttribute, &value, 0, nullptr), SQL_SUCCESS) << inAttribute;
        return value;
    }

    std::unique_ptr<kyvo::test::LiteServer> fServer;
};

// ODBC 2's SQLSetStmtOption, as iODBC hands it to the driver (the narrow
// SQLSetStmtAttr), on a statement only prepared: every cursor option is
// taken and its execution scrolls; once the cursor is open it answers 24000
// and changes nothing.
TEST_F(ODBCStatementAttributeAPITest, ODBC2CursorOptionsAfterPrepareAreTaken)
{
    ASSERT_FALSE(HasFatalFailure());
    auto setOption = D().Find<SQLRETURN(SQLHSTMT, SQLINTEGER, SQLPOINTER, SQLINTEGER)>("SQLSetStmtAttr");
    ASSERT_NE(setOption, nullptr);
    ASSERT_EQ(D().SQLPrepareW(fStmt, Text(L"SELECT id FROM t ORDER BY id"), SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(setOption(fStmt, SQL_CONCURRENCY, reinterpret_cast<SQLPOINTER>(SQL_CONCUR_READ_ONLY), 0), SQL_SUCCESS)
        << Diag(SQL_HANDLE_STMT, fStmt);
    EXPECT_EQ(setOption(fStmt, SQL_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_STATIC), 0), SQL_SUCCESS)
        << Diag(SQL_HANDLE_STMT, fStmt);
    EXPECT_EQ(Attribute(SQL_ATTR_CURSOR_TYPE), static_cast<SQLULEN>(SQL_CURSOR_STATIC));
    EXPECT_EQ(Attribute(SQL_ATTR_CURSOR_SCROLLABLE), static_cast<SQLULEN>(SQL_SCROLLABLE));
    ASSERT_EQ(D().SQLExecute(fStmt), SQL_SUCCESS) << Diag(SQL_HANDLE_STMT, fStmt);
    SQLINTEGER id = 0;
    ASSERT_EQ(D().SQLBindCol(fStmt, 1, SQL_C_SLONG, &id, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(D().SQLFetchScroll(fStmt, SQL_FETCH_LAST, 0), SQL_SUCCESS) << Diag(SQL_HANDLE_STMT, fStmt);
    EXPECT_EQ(id, 5);
    EXPECT_EQ(setOption(fStmt, SQL_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_FORWARD_ONLY), 0),
              SQL_ERROR);
    EXPECT_EQ(GetDiag(SQL_HANDLE_STMT, fStmt, 1).fState, L"24000");
    EXPECT_EQ(Attribute(SQL_ATTR_CURSOR_TYPE), static_cast<SQLULEN>(SQL_CURSOR_STATIC));
    EXPECT_EQ(D().SQLFetchScroll(fStmt, SQL_FETCH_PRIOR, 0), SQL_SUCCESS);
    EXPECT_EQ(id, 4);
}

// A statement only prepared has its result's description, not a cursor:
// taking a cursor attribute does not close what the prepare read, and the
// description still answers.
TEST_F(ODBCStatementAttributeAPITest, APreparedStatementKeepsItsDescription)
{
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(D().SQLPrepareW(fStmt, Text(L"SELECT id, id * 2 AS twice FROM t"), SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(D().SQLSetStmtAttrW(fStmt, SQL_ATTR_CURSOR_SCROLLABLE, reinterpret_cast<SQLPOINTER>(SQL_SCROLLABLE), 0),
              SQL_SUCCESS);
    SQLSMALLINT columns = 0;
    EXPECT_EQ(D().SQLNumResultCols(fStmt, &columns), SQL_SUCCESS);
    EXPECT_EQ(columns, 2);
    SQLWCHAR name[16] = {};
    SQLSMALLINT length = 0;
    SQLSMALLINT type = 0;
    SQLULEN size = 0;
    SQLSMALLINT digits = 0;
    SQLSMALLINT nullable = 0;
    EXPECT_EQ(D().SQLDescribeColW(fStmt, 2, name, 16, &length, &type, &size, &digits, &nullable), SQL_SUCCESS);
    EXPECT_EQ(std::wstring(reinterpret_cast<wchar_t*>(name)), L"twice");
}

} // namespace
