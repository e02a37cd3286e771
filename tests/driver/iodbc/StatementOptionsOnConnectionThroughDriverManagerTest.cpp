// ODBC 2's statement options set on a connection (SQLSetConnectOption, which
// iODBC hands the driver as SQLSetConnectAttr), as Ruby's ODBC binding sets
// them (ODBC::Database#maxrows=, #cursortype=, #timeout=): they reach the
// statements the connection has and become the default of those it
// allocates later; a value one statement refuses changes none.
#include "DriverManagerFixture_p.h"
#include "SuiteServer.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using kyvo::test::ExecDirect;
using kyvo::test::States;

namespace {

class StatementOptionsOnConnectionTest
    : public kyvo::test::SuiteServer<StatementOptionsOnConnectionTest, kyvo::test::DriverManagerFixture> {
public:
    static kyvo::test::LiteServerOptions ServerOptions()
    {
        kyvo::test::LiteServerOptions options;
        options.initSql = "CREATE TABLE opt_t (a INTEGER PRIMARY KEY, b TEXT);"
                          "INSERT INTO opt_t VALUES (1, 'w'), (2, 'x'), (3, 'y'), (4, 'z');";
        return options;
    }

protected:
    // An ODBC 2 application's connection (SQLAllocEnv asks for ODBC 2), as
    // Ruby's binding makes it.
    void SetUp() override
    {
        ASSERT_TRUE(sServer->Started()) << sServer->Error();
        WriteDataSource("Options", kyvo::test::ServerSettings(*sServer));
        ASSERT_EQ(SQLAllocEnv(&fEnv), SQL_SUCCESS);
        ASSERT_EQ(SQLAllocConnect(fEnv, &fDbc), SQL_SUCCESS);
        Connect();
    }
    void Connect()
    {
        const std::string login = "DSN=Options;UID=" + sServer->User() + ";PWD={" + sServer->Password() + "}";
        ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(fDbc, nullptr, (SQLCHAR*)login.c_str(), SQL_NTS, nullptr, 0,
                                                   nullptr, SQL_DRIVER_NOPROMPT)))
            << Records(SQL_HANDLE_DBC, fDbc);
    }
    void TearDown() override
    {
        for (SQLHSTMT statement : fStatements)
            SQLFreeStmt(statement, SQL_DROP);
        DriverManagerFixture::TearDown();
    }

    SQLHSTMT NewStatement()
    {
        SQLHSTMT statement = SQL_NULL_HANDLE;
        EXPECT_EQ(SQLAllocStmt(fDbc, &statement), SQL_SUCCESS) << Records(SQL_HANDLE_DBC, fDbc);
        fStatements.push_back(statement);
        return statement;
    }
    static SQLULEN Option(SQLHSTMT inStatement, SQLUSMALLINT inOption)
    {
        SQLULEN value = 777;
        EXPECT_EQ(SQLGetStmtOption(inStatement, inOption, &value), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, inStatement);
        return value;
    }
    // Column a of the rows a query gives, fetched with SQLFetch: "1 2 3 ".
    static std::string Rows(SQLHSTMT inStatement)
    {
        SQLFreeStmt(inStatement, SQL_CLOSE);
        if (!SQL_SUCCEEDED(ExecDirect(inStatement, "SELECT a FROM opt_t ORDER BY a")))
            return "error: " + Records(SQL_HANDLE_STMT, inStatement);
        std::string rows;
        SQLINTEGER a = 0;
        while (SQL_SUCCEEDED(SQLFetch(inStatement))) {
            SQLGetData(inStatement, 1, SQL_C_SLONG, &a, 0, nullptr);
            rows += std::to_string(a) + " ";
        }
        SQLFreeStmt(inStatement, SQL_CLOSE);
        return rows;
    }

    std::vector<SQLHSTMT> fStatements;
};

// SQL_MAX_ROWS limits the rows, SQL_CURSOR_TYPE static lets SQLFetchScroll
// scroll and SQL_QUERY_TIMEOUT reads back, on a statement allocated before
// the options were set and on one allocated after; an option set on a
// statement afterwards wins for that statement alone.
TEST_F(StatementOptionsOnConnectionTest, OptionsReachStatementsBeforeAndAfter)
{
    SQLHSTMT before = NewStatement();
    EXPECT_EQ(SQLSetConnectOption(fDbc, SQL_MAX_ROWS, 2), SQL_SUCCESS) << Records(SQL_HANDLE_DBC, fDbc);
    EXPECT_EQ(SQLSetConnectOption(fDbc, SQL_CURSOR_TYPE, SQL_CURSOR_STATIC), SQL_SUCCESS)
        << Records(SQL_HANDLE_DBC, fDbc);
    EXPECT_EQ(SQLSetConnectOption(fDbc, SQL_QUERY_TIMEOUT, 5), SQL_SUCCESS) << Records(SQL_HANDLE_DBC, fDbc);
    SQLHSTMT after = NewStatement();

    for (SQLHSTMT statement : {before, after}) {
        SCOPED_TRACE(statement == before ? "allocated before" : "allocated after");
        EXPECT_EQ(Option(statement, SQL_MAX_ROWS), 2u);
        EXPECT_EQ(Option(statement, SQL_CURSOR_TYPE), static_cast<SQLULEN>(SQL_CURSOR_STATIC));
        EXPECT_EQ(Option(statement, SQL_QUERY_TIMEOUT), 5u);
        ASSERT_EQ(ExecDirect(statement, "SELECT a FROM opt_t ORDER BY a"), SQL_SUCCESS)
            << Records(SQL_HANDLE_STMT, statement);
        SQLINTEGER a = 0;
        SQLBindCol(statement, 1, SQL_C_SLONG, &a, 0, nullptr);
        EXPECT_EQ(SQLFetchScroll(statement, SQL_FETCH_LAST, 0), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, statement);
        EXPECT_EQ(a, 2);
        EXPECT_EQ(SQLFetchScroll(statement, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, statement);
        EXPECT_EQ(a, 1);
        EXPECT_EQ(SQLFetchScroll(statement, SQL_FETCH_NEXT, 0), SQL_SUCCESS);
        EXPECT_EQ(a, 2);
        EXPECT_EQ(SQLFetchScroll(statement, SQL_FETCH_NEXT, 0), SQL_NO_DATA);
        SQLFreeStmt(statement, SQL_CLOSE);
        SQLFreeStmt(statement, SQL_UNBIND);
    }

    EXPECT_EQ(SQLSetStmtOption(after, SQL_MAX_ROWS, 0), SQL_SUCCESS);
    EXPECT_EQ(Rows(after), "1 2 3 4 ");
    EXPECT_EQ(Rows(before), "1 2 ");
    EXPECT_EQ(Option(NewStatement(), SQL_MAX_ROWS), 2u);
    // Setting it on the connection again reaches the statement that set its own.
    EXPECT_EQ(SQLSetConnectOption(fDbc, SQL_MAX_ROWS, 3), SQL_SUCCESS);
    EXPECT_EQ(Rows(after), "1 2 3 ");

    // What was set stays the connection's when it connects again.
    ASSERT_EQ(SQLDisconnect(fDbc), SQL_SUCCESS) << Records(SQL_HANDLE_DBC, fDbc);
    fStatements.clear(); // freed with the connection
    Connect();
    ASSERT_FALSE(HasFatalFailure());
    SQLHSTMT again = NewStatement();
    EXPECT_EQ(Option(again, SQL_CURSOR_TYPE), static_cast<SQLULEN>(SQL_CURSOR_STATIC));
    EXPECT_EQ(Rows(again), "1 2 3 ");
}

// A value the driver replaces is told once on the connection, however many
// statements took it, and every statement reads back what it took.
TEST_F(StatementOptionsOnConnectionTest, AReplacedValueIsToldOnceAndReadBack)
{
    const std::vector<SQLHSTMT> statements = {NewStatement(), NewStatement()};
    const struct {
        SQLUSMALLINT option;
        SQLULEN value;
        SQLULEN taken;
    } cases[] = {{SQL_CONCURRENCY, SQL_CONCUR_LOCK, SQL_CONCUR_READ_ONLY},
                 {SQL_MAX_LENGTH, 10, 0},
                 {SQL_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN, SQL_CURSOR_STATIC}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        EXPECT_EQ(SQLSetConnectOption(fDbc, c.option, c.value), SQL_SUCCESS_WITH_INFO);
        EXPECT_EQ(States(SQL_HANDLE_DBC, fDbc), std::vector<std::string>{"01S02"}) << Records(SQL_HANDLE_DBC, fDbc);
        for (SQLHSTMT statement : statements) {
            EXPECT_TRUE(States(SQL_HANDLE_STMT, statement).empty()) << Records(SQL_HANDLE_STMT, statement);
            EXPECT_EQ(Option(statement, c.option), c.taken);
        }
        EXPECT_EQ(Option(NewStatement(), c.option), c.taken);
    }
}

// A value one statement refuses, or that no statement takes, fails on the
// connection with that statement's SQLSTATE, and changes nothing: no other
// statement, no open cursor, no statement's own records, and not the
// default of later statements.
TEST_F(StatementOptionsOnConnectionTest, ARefusedValueChangesNothing)
{
    // No statement yet: the value itself is judged.
    EXPECT_EQ(SQLSetConnectOption(fDbc, SQL_ROWSET_SIZE, 0), SQL_ERROR);
    EXPECT_EQ(States(SQL_HANDLE_DBC, fDbc), std::vector<std::string>{"HY024"}) << Records(SQL_HANDLE_DBC, fDbc);
    // Idle statements allocated before and after the one whose cursor will
    // be open, so that one is tried before it whatever the order.
    SQLHSTMT idle = NewStatement();
    SQLHSTMT open = NewStatement();
    SQLHSTMT idleAfter = NewStatement();
    EXPECT_EQ(Option(idle, SQL_ROWSET_SIZE), 1u);
    EXPECT_EQ(SQLSetConnectOption(fDbc, SQL_ROWSET_SIZE, 0), SQL_ERROR);
    EXPECT_EQ(States(SQL_HANDLE_DBC, fDbc), std::vector<std::string>{"HY024"});
    for (SQLHSTMT statement : {idle, open, idleAfter})
        EXPECT_EQ(Option(statement, SQL_ROWSET_SIZE), 1u);

    // A cursor attribute while a statement's cursor is open: 24000, and the
    // idle statements, tried before or after it, keep their cursor type.
    ASSERT_EQ(ExecDirect(open, "SELECT a, b FROM opt_t ORDER BY a"), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, open);
    SQLINTEGER a = 0;
    SQLBindCol(open, 1, SQL_C_SLONG, &a, 0, nullptr);
    ASSERT_EQ(SQLFetch(open), SQL_SUCCESS);
    // The statement's last call leaves a warning, which stays its own.
    char b[1];
    SQLLEN length = 0;
    ASSERT_EQ(SQLGetData(open, 2, SQL_C_CHAR, b, sizeof b, &length), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(SQLSetConnectOption(fDbc, SQL_CURSOR_TYPE, SQL_CURSOR_STATIC), SQL_ERROR);
    EXPECT_EQ(States(SQL_HANDLE_DBC, fDbc), std::vector<std::string>{"24000"}) << Records(SQL_HANDLE_DBC, fDbc);
    EXPECT_EQ(States(SQL_HANDLE_STMT, open), std::vector<std::string>{"01004"}) << Records(SQL_HANDLE_STMT, open);
    EXPECT_TRUE(States(SQL_HANDLE_STMT, idle).empty()) << Records(SQL_HANDLE_STMT, idle);
    for (SQLHSTMT statement : {idle, open, idleAfter})
        EXPECT_EQ(Option(statement, SQL_CURSOR_TYPE), static_cast<SQLULEN>(SQL_CURSOR_FORWARD_ONLY));
    EXPECT_EQ(Option(NewStatement(), SQL_CURSOR_TYPE), static_cast<SQLULEN>(SQL_CURSOR_FORWARD_ONLY));
    // The open cursor goes on where it was.
    EXPECT_EQ(SQLFetch(open), SQL_SUCCESS);
    EXPECT_EQ(a, 2);
    // Once it is closed, the option reaches it.
    SQLFreeStmt(open, SQL_CLOSE);
    EXPECT_EQ(SQLSetConnectOption(fDbc, SQL_CURSOR_TYPE, SQL_CURSOR_STATIC), SQL_SUCCESS)
        << Records(SQL_HANDLE_DBC, fDbc);
    for (SQLHSTMT statement : {idle, open, idleAfter})
        EXPECT_EQ(Option(statement, SQL_CURSOR_TYPE), static_cast<SQLULEN>(SQL_CURSOR_STATIC));
}

// What is not one of ODBC 2's statement options stays refused on the
// connection, and no statement option is read there: ODBC has them read on
// the statement.
TEST_F(StatementOptionsOnConnectionTest, OtherAttributesAndReadsStayRefused)
{
    SQLULEN value = 777;
    EXPECT_EQ(SQLGetConnectOption(fDbc, SQL_MAX_ROWS, &value), SQL_ERROR);
    EXPECT_EQ(States(SQL_HANDLE_DBC, fDbc), std::vector<std::string>{"HY092"});
    EXPECT_EQ(value, 777u);

    // An ODBC 3 application: an attribute of ODBC 3 alone is refused, and an
    // APD or ARD the application allocated keeps its header fields, while
    // the statement's own takes the option.
    SQLHENV env = SQL_NULL_HANDLE;
    SQLHDBC dbc = SQL_NULL_HANDLE;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    std::wstring login = DataSourceLogin("Options", *sServer);
    ASSERT_TRUE(SQL_SUCCEEDED(
        SQLDriverConnectW(dbc, nullptr, login.data(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)));
    SQLHSTMT statement = SQL_NULL_HANDLE;
    SQLHDESC ard = SQL_NULL_HANDLE;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &statement), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, dbc, &ard), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(statement, SQL_ATTR_APP_ROW_DESC, ard, 0), SQL_SUCCESS);
    for (SQLINTEGER attribute : {SQL_ATTR_PARAMSET_SIZE, SQL_ATTR_ROW_ARRAY_SIZE, SQL_ATTR_CURSOR_SCROLLABLE}) {
        EXPECT_EQ(SQLSetConnectAttr(dbc, attribute, (SQLPOINTER)1, 0), SQL_ERROR) << attribute;
        EXPECT_EQ(States(SQL_HANDLE_DBC, dbc), std::vector<std::string>{"HY092"}) << attribute;
    }
    EXPECT_EQ(SQLSetConnectAttr(dbc, SQL_BIND_TYPE, (SQLPOINTER)24, 0), SQL_SUCCESS) << Records(SQL_HANDLE_DBC, dbc);
    SQLULEN size = 0;
    EXPECT_EQ(SQLGetStmtAttr(statement, SQL_ATTR_ROW_BIND_TYPE, &size, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(size, 0u);
    ASSERT_EQ(SQLSetStmtAttr(statement, SQL_ATTR_APP_ROW_DESC, SQL_NULL_HANDLE, 0), SQL_SUCCESS);
    EXPECT_EQ(SQLGetStmtAttr(statement, SQL_ATTR_ROW_BIND_TYPE, &size, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(size, 24u);
    // SQL_ROWSET_SIZE is SQLExtendedFetch's, no header field of the ARD: the
    // statement takes it, and its row array size stays.
    EXPECT_EQ(SQLSetConnectAttr(dbc, SQL_ROWSET_SIZE, (SQLPOINTER)3, 0), SQL_SUCCESS) << Records(SQL_HANDLE_DBC, dbc);
    EXPECT_EQ(SQLGetStmtAttr(statement, SQL_ROWSET_SIZE, &size, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(SQLGetStmtAttr(statement, SQL_ATTR_ROW_ARRAY_SIZE, &size, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(size, 1u);
    SQLFreeHandle(SQL_HANDLE_DESC, ard);
    SQLFreeHandle(SQL_HANDLE_STMT, statement);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
}

} // namespace
