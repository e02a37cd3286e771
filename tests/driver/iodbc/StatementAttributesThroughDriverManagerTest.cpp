// Statement attributes through the iODBC driver manager: SQL_ATTR_MAX_ROWS
// limits the results made after it is set and never the open one, on the
// statement and set on the connection as Ruby's binding sets it; the cursor
// attributes are taken by a statement only prepared, for its next execution,
// and refused (24000) while its cursor is open; SQLGetStmtAttr and
// SQLGetStmtAttrW write the whole SQLULEN of every ODBC 3 statement attribute.
#include "DatabaseFile_p.h"
#include "DriverManagerFixture_p.h"
#include "SuiteServer.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

using kyvo::test::ExecDirect;
using kyvo::test::LiteServer;
using kyvo::test::ServerKind;
using kyvo::test::States;

namespace {

constexpr int kRows = 10;

std::string InitSql()
{
    return "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT);"
           "INSERT INTO t WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < " +
           std::to_string(kRows) + ") SELECT n, 'v' || n FROM c;";
}

// What SQLGetStmtAttr (an application's narrow call) or SQLGetStmtAttrW
// writes for a statement attribute into 8 bytes filled with inFill.
struct Written {
    SQLRETURN result;
    uint64_t value;
};
Written ReadAttribute(SQLHSTMT inStatement, SQLINTEGER inAttribute, bool inWide, uint8_t inFill)
{
    uint64_t value = 0;
    std::memset(&value, inFill, sizeof value);
    const SQLRETURN result = inWide ? SQLGetStmtAttrW(inStatement, inAttribute, &value, 0, nullptr)
                                    : SQLGetStmtAttr(inStatement, inAttribute, &value, 0, nullptr);
    return {result, value};
}

class StatementAttributeWidthsTest
    : public kyvo::test::SuiteServer<StatementAttributeWidthsTest, kyvo::test::DriverManagerFixture> {
public:
    static kyvo::test::LiteServerOptions ServerOptions()
    {
        kyvo::test::LiteServerOptions options;
        options.initSql = InitSql();
        return options;
    }
};

// Every statement attribute that ODBC 3 gives an SQLULEN (or a pointer)
// comes whole into a buffer filled with 0xAA, through the narrow call and the
// wide one: what a buffer filled with zeros reads, and the value set where
// the test sets one.
TEST_F(StatementAttributeWidthsTest, EveryAttributeIsAWholeSQLULEN)
{
    ASSERT_TRUE(sServer->Started()) << sServer->Error();
    ConnectTo(*sServer, "KyvoWidths");
    ASSERT_FALSE(HasFatalFailure());
    SQLULEN processed = 0;
    SQLULEN fetched = 0;
    SQLUSMALLINT statuses[4] = {};
    SQLUSMALLINT operations[4] = {};
    SQLLEN offset = 0;
    SQLUINTEGER bookmark = 0;
    const auto pointer = [](const void* inAddress) { return reinterpret_cast<uint64_t>(inAddress); };
    constexpr uint64_t kRead = ~uint64_t{0}; // not set: whatever zeros read
    struct Case {
        SQLINTEGER attribute;
        uint64_t set; // the value set first, or kRead
        uint64_t read;
    } const cases[] = {
        {SQL_ATTR_APP_PARAM_DESC, kRead, kRead},
        {SQL_ATTR_APP_ROW_DESC, kRead, kRead},
        {SQL_ATTR_IMP_PARAM_DESC, kRead, kRead},
        {SQL_ATTR_IMP_ROW_DESC, kRead, kRead},
        {SQL_ATTR_ASYNC_ENABLE, kRead, SQL_ASYNC_ENABLE_OFF},
        {SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC, SQL_CURSOR_STATIC},
        {SQL_ATTR_CONCURRENCY, kRead, SQL_CONCUR_READ_ONLY},
        {SQL_ATTR_CURSOR_SCROLLABLE, kRead, SQL_SCROLLABLE},
        {SQL_ATTR_CURSOR_SENSITIVITY, kRead, SQL_INSENSITIVE},
        {SQL_ATTR_ENABLE_AUTO_IPD, SQL_TRUE, SQL_TRUE},
        {SQL_ATTR_FETCH_BOOKMARK_PTR, pointer(&bookmark), pointer(&bookmark)},
        {SQL_ATTR_KEYSET_SIZE, 7, 7},
        {SQL_ATTR_MAX_LENGTH, kRead, 0},
        {SQL_ATTR_MAX_ROWS, 5, 5},
        {SQL_ATTR_METADATA_ID, kRead, kRead},
        {SQL_ATTR_NOSCAN, SQL_NOSCAN_ON, SQL_NOSCAN_ON},
        {SQL_ATTR_PARAM_BIND_OFFSET_PTR, pointer(&offset), pointer(&offset)},
        {SQL_ATTR_PARAM_BIND_TYPE, 24, 24},
        {SQL_ATTR_PARAM_OPERATION_PTR, pointer(operations), pointer(operations)},
        {SQL_ATTR_PARAM_STATUS_PTR, pointer(statuses), pointer(statuses)},
        {SQL_ATTR_PARAMS_PROCESSED_PTR, pointer(&processed), pointer(&processed)},
        {SQL_ATTR_PARAMSET_SIZE, kRead, kRead},
        {SQL_ATTR_QUERY_TIMEOUT, 11, 11},
        {SQL_ATTR_RETRIEVE_DATA, SQL_RD_OFF, SQL_RD_OFF},
        {SQL_ATTR_ROW_ARRAY_SIZE, 4, 4},
        {SQL_ATTR_ROW_BIND_OFFSET_PTR, pointer(&offset), pointer(&offset)},
        {SQL_ATTR_ROW_BIND_TYPE, 16, 16},
        {SQL_ATTR_ROW_NUMBER, kRead, 0},
        {SQL_ATTR_ROW_OPERATION_PTR, pointer(operations), pointer(operations)},
        {SQL_ATTR_ROW_STATUS_PTR, pointer(statuses), pointer(statuses)},
        {SQL_ATTR_ROWS_FETCHED_PTR, pointer(&fetched), pointer(&fetched)},
        {SQL_ATTR_SIMULATE_CURSOR, SQL_SC_NON_UNIQUE, SQL_SC_NON_UNIQUE},
        {SQL_ATTR_USE_BOOKMARKS, SQL_UB_VARIABLE, SQL_UB_VARIABLE},
    };
    for (const Case& c : cases) {
        if (c.set != kRead) {
            ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(fStmt, c.attribute, reinterpret_cast<SQLPOINTER>(c.set), 0)))
                << c.attribute << " " << Records();
        }
    }
    for (const Case& c : cases) {
        for (bool wide : {false, true}) {
            SCOPED_TRACE(std::to_string(c.attribute) + (wide ? " SQLGetStmtAttrW" : " SQLGetStmtAttr"));
            const Written zeros = ReadAttribute(fStmt, c.attribute, wide, 0x00);
            const Written filled = ReadAttribute(fStmt, c.attribute, wide, 0xAA);
            EXPECT_EQ(zeros.result, SQL_SUCCESS) << Records();
            EXPECT_EQ(filled.result, SQL_SUCCESS) << Records();
            EXPECT_EQ(filled.value, zeros.value) << std::hex << filled.value;
            if (c.read != kRead) {
                EXPECT_EQ(filled.value, c.read) << std::hex << filled.value;
            }
        }
    }
}

constexpr const char* kQuery = "SELECT id, v FROM t ORDER BY id";

// Pages of two rows: every result here is longer than its first page, and a
// rowset of four spans pages.
constexpr const char* kPageSize = "DefaultPageSize = 2\n";

// A server of each kind, the data source "KyvoAttrs" on it, and an ODBC 3
// connection through SQLDriverConnectW.
class StatementAttributesTest : public kyvo::test::DriverManagerFixture,
                                public ::testing::WithParamInterface<ServerKind> {
protected:
    static void TearDownTestSuite() { sServers.Stop(); }

    void SetUp() override
    {
        fServer = &sServers.For(GetParam(), InitSql());
        ConnectTo(*fServer, "KyvoAttrs", kPageSize);
    }
    void TearDown() override
    {
        if (fOdbc2Dbc != SQL_NULL_HANDLE) {
            SQLDisconnect(fOdbc2Dbc);
            SQLFreeHandle(SQL_HANDLE_DBC, fOdbc2Dbc);
            SQLFreeHandle(SQL_HANDLE_ENV, fOdbc2Env);
        }
        DriverManagerFixture::TearDown();
    }

    // An ODBC 2 application's connection to the same data source, as Ruby's
    // binding makes it (SQLAllocEnv asks for ODBC 2); null after a failure.
    SQLHDBC Odbc2Connection()
    {
        EXPECT_EQ(SQLAllocEnv(&fOdbc2Env), SQL_SUCCESS);
        EXPECT_EQ(SQLAllocConnect(fOdbc2Env, &fOdbc2Dbc), SQL_SUCCESS);
        const std::string login = "DSN=KyvoAttrs;UID=" + fServer->User() + ";PWD={" + fServer->Password() + "}";
        const SQLRETURN connected = SQLDriverConnect(fOdbc2Dbc, nullptr, (SQLCHAR*)login.c_str(), SQL_NTS, nullptr,
                                                     0, nullptr, SQL_DRIVER_NOPROMPT);
        EXPECT_TRUE(SQL_SUCCEEDED(connected)) << Records(SQL_HANDLE_DBC, fOdbc2Dbc);
        return SQL_SUCCEEDED(connected) ? fOdbc2Dbc : nullptr;
    }

    // The ids of the rows of the table from row inFirst (1-based) on, at most
    // inCount of them, as SQLite reads the file: the judge of what a fetch
    // brings.
    std::vector<int> FileIds(int inFirst, int inCount) const
    {
        std::vector<int> ids;
        for (const auto& row : kyvo::test::FileRows(fServer->DatabasePath(), "SELECT id FROM t ORDER BY id"))
            ids.push_back(std::stoi(row.at(0)));
        if (inFirst > static_cast<int>(ids.size()))
            return {};
        ids.erase(ids.begin(), ids.begin() + (inFirst - 1));
        if (static_cast<int>(ids.size()) > inCount)
            ids.resize(static_cast<size_t>(inCount));
        return ids;
    }

    // Column 1 of every row SQLFetch brings from the cursor's place on, read
    // with SQLGetData.
    static std::vector<int> FetchRest(SQLHSTMT inStatement)
    {
        std::vector<int> ids;
        SQLINTEGER id = 0;
        while (SQLFetch(inStatement) == SQL_SUCCESS) {
            EXPECT_EQ(SQLGetData(inStatement, 1, SQL_C_SLONG, &id, 0, nullptr), SQL_SUCCESS);
            ids.push_back(id);
        }
        return ids;
    }

    static inline kyvo::test::ServerPerKind sServers;
    LiteServer* fServer = nullptr;
    SQLHENV fOdbc2Env = SQL_NULL_HANDLE;
    SQLHDBC fOdbc2Dbc = SQL_NULL_HANDLE;
};

// A static cursor of rowsets of four: the ids of the rowset a scroll brings
// and the rows it holds.
struct Rowset {
    std::vector<int> ids;
    SQLULEN fetched = 0;
};

// SQL_ATTR_MAX_ROWS set while a cursor is open and part-read leaves the open
// result whole, read on or scrolled, whether the new limit is lower or none;
// the next execution takes it.
TEST_P(StatementAttributesTest, MaxRowsWaitsForTheNextResult)
{
    ASSERT_FALSE(HasFatalFailure());
    // Forward-only, row by row: 1 row read, then a limit of 3.
    ASSERT_EQ(ExecDirect(fStmt, kQuery), SQL_SUCCESS) << Records();
    ASSERT_EQ(SQLFetch(fStmt), SQL_SUCCESS) << Records();
    ASSERT_EQ(SQLSetStmtAttr(fStmt, SQL_ATTR_MAX_ROWS, (SQLPOINTER)3, 0), SQL_SUCCESS) << Records();
    EXPECT_EQ(FetchRest(fStmt), FileIds(2, kRows));
    ASSERT_EQ(SQLCloseCursor(fStmt), SQL_SUCCESS);
    ASSERT_EQ(ExecDirect(fStmt, kQuery), SQL_SUCCESS) << Records();
    EXPECT_EQ(FetchRest(fStmt), FileIds(1, 3));
    // The limit lifted while that result is open: it keeps its three rows.
    ASSERT_EQ(SQLCloseCursor(fStmt), SQL_SUCCESS);
    ASSERT_EQ(ExecDirect(fStmt, kQuery), SQL_SUCCESS) << Records();
    ASSERT_EQ(SQLFetch(fStmt), SQL_SUCCESS) << Records();
    ASSERT_EQ(SQLSetStmtAttr(fStmt, SQL_ATTR_MAX_ROWS, (SQLPOINTER)0, 0), SQL_SUCCESS) << Records();
    EXPECT_EQ(FetchRest(fStmt), FileIds(2, 2));
    ASSERT_EQ(SQLCloseCursor(fStmt), SQL_SUCCESS);

    // A static cursor of rowsets of four over pages of two.
    ASSERT_EQ(SQLSetStmtAttr(fStmt, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_STATIC, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(fStmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)4, 0), SQL_SUCCESS);
    SQLINTEGER ids[4] = {};
    SQLULEN fetched = 0;
    ASSERT_EQ(SQLBindCol(fStmt, 1, SQL_C_SLONG, ids, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(fStmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
    auto scroll = [&](SQLSMALLINT inOrientation, SQLLEN inOffset) {
        Rowset rowset;
        std::fill(std::begin(ids), std::end(ids), -1);
        fetched = 99;
        const SQLRETURN result = SQLFetchScroll(fStmt, inOrientation, inOffset);
        EXPECT_TRUE(result == SQL_SUCCESS || result == SQL_NO_DATA) << Records();
        rowset.fetched = fetched;
        for (SQLULEN i = 0; result == SQL_SUCCESS && i < fetched && i < 4; ++i)
            rowset.ids.push_back(ids[i]);
        return rowset;
    };
    ASSERT_EQ(ExecDirect(fStmt, kQuery), SQL_SUCCESS) << Records();
    EXPECT_EQ(scroll(SQL_FETCH_NEXT, 0).ids, FileIds(1, 4));
    ASSERT_EQ(SQLSetStmtAttr(fStmt, SQL_ATTR_MAX_ROWS, (SQLPOINTER)3, 0), SQL_SUCCESS) << Records();
    SQLULEN limit = 0;
    EXPECT_EQ(SQLGetStmtAttr(fStmt, SQL_ATTR_MAX_ROWS, &limit, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(limit, 3u);
    EXPECT_EQ(scroll(SQL_FETCH_NEXT, 0).ids, FileIds(5, 4));
    EXPECT_EQ(scroll(SQL_FETCH_LAST, 0).ids, FileIds(kRows - 3, 4));
    EXPECT_EQ(scroll(SQL_FETCH_ABSOLUTE, 9).ids, FileIds(9, 4));
    EXPECT_EQ(scroll(SQL_FETCH_ABSOLUTE, -1).ids, FileIds(kRows, 4));
    ASSERT_EQ(SQLCloseCursor(fStmt), SQL_SUCCESS);
    // The next execution: three rows, wherever the cursor goes.
    ASSERT_EQ(ExecDirect(fStmt, kQuery), SQL_SUCCESS) << Records();
    const Rowset last = scroll(SQL_FETCH_LAST, 0);
    EXPECT_EQ(last.ids, FileIds(1, 3));
    EXPECT_EQ(last.fetched, 3u);
    EXPECT_EQ(scroll(SQL_FETCH_NEXT, 0).ids, std::vector<int>{});
    EXPECT_EQ(scroll(SQL_FETCH_ABSOLUTE, 4).ids, std::vector<int>{});
    EXPECT_EQ(scroll(SQL_FETCH_ABSOLUTE, 2).ids, FileIds(2, 2));
}

// A catalog function's result is made with the limit set when it is called,
// not the one of the statement's last execution, and keeps it while open.
TEST_P(StatementAttributesTest, MaxRowsOfACatalogResult)
{
    ASSERT_FALSE(HasFatalFailure());
    auto columnsOfT = [&] { return SQLColumnsW(fStmt, nullptr, 0, nullptr, 0, (SQLWCHAR*)L"t", SQL_NTS, nullptr, 0); };
    auto rest = [&] {
        int rows = 0;
        while (SQLFetch(fStmt) == SQL_SUCCESS)
            ++rows;
        return rows;
    };
    ASSERT_EQ(SQLSetStmtAttr(fStmt, SQL_ATTR_MAX_ROWS, (SQLPOINTER)1, 0), SQL_SUCCESS);
    ASSERT_EQ(ExecDirect(fStmt, kQuery), SQL_SUCCESS) << Records();
    EXPECT_EQ(rest(), 1);
    ASSERT_EQ(SQLCloseCursor(fStmt), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(fStmt, SQL_ATTR_MAX_ROWS, (SQLPOINTER)0, 0), SQL_SUCCESS);
    ASSERT_EQ(columnsOfT(), SQL_SUCCESS) << Records();
    ASSERT_EQ(SQLFetch(fStmt), SQL_SUCCESS) << Records();
    ASSERT_EQ(SQLSetStmtAttr(fStmt, SQL_ATTR_MAX_ROWS, (SQLPOINTER)1, 0), SQL_SUCCESS);
    EXPECT_EQ(rest(), 1) << "the second of t's two columns";
    ASSERT_EQ(SQLCloseCursor(fStmt), SQL_SUCCESS);
    ASSERT_EQ(columnsOfT(), SQL_SUCCESS) << Records();
    EXPECT_EQ(rest(), 1);
}

// The same limit set on the connection while a statement's cursor is open,
// as Ruby's db.maxrows= sets it (SQLSetConnectOption): the open result reads
// on whole, and the statement's next execution, like a statement allocated
// later, takes the limit.
TEST_P(StatementAttributesTest, MaxRowsSetOnTheConnectionWaitsForTheNextResult)
{
    ASSERT_FALSE(HasFatalFailure());
    SQLHDBC dbc = Odbc2Connection();
    ASSERT_NE(dbc, nullptr);
    SQLHSTMT statement = SQL_NULL_HANDLE;
    ASSERT_EQ(SQLAllocStmt(dbc, &statement), SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(statement, (SQLCHAR*)kQuery, SQL_NTS), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, statement);
    ASSERT_EQ(SQLFetch(statement), SQL_SUCCESS);
    EXPECT_EQ(SQLSetConnectOption(dbc, SQL_MAX_ROWS, 3), SQL_SUCCESS) << Records(SQL_HANDLE_DBC, dbc);
    EXPECT_EQ(FetchRest(statement), FileIds(2, kRows));
    SQLFreeStmt(statement, SQL_CLOSE);
    ASSERT_EQ(SQLExecDirect(statement, (SQLCHAR*)kQuery, SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(FetchRest(statement), FileIds(1, 3));
    SQLFreeStmt(statement, SQL_CLOSE);
    SQLHSTMT later = SQL_NULL_HANDLE;
    ASSERT_EQ(SQLAllocStmt(dbc, &later), SQL_SUCCESS);
    ASSERT_EQ(SQLExecDirect(later, (SQLCHAR*)kQuery, SQL_NTS), SQL_SUCCESS);
    EXPECT_EQ(FetchRest(later), FileIds(1, 3));
    SQLFreeStmt(later, SQL_DROP);
    SQLFreeStmt(statement, SQL_DROP);
}

// A cursor attribute set while the statement is only prepared is taken, and
// its execution opens that cursor; the description the prepare read does not
// depend on it. While the cursor is open each attribute answers 24000 and
// changes nothing; once it is closed it is taken again.
TEST_P(StatementAttributesTest, CursorAttributesAfterPrepareReachTheExecution)
{
    ASSERT_FALSE(HasFatalFailure());
    struct Case {
        SQLINTEGER attribute;
        SQLULEN value;
        SQLRETURN answer;
        SQLULEN read;       // the attribute read back
        SQLULEN cursorType; // the cursor the execution opens
    } const cases[] = {
        {SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC, SQL_SUCCESS, SQL_CURSOR_STATIC, SQL_CURSOR_STATIC},
        {SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN, SQL_SUCCESS_WITH_INFO, SQL_CURSOR_STATIC, SQL_CURSOR_STATIC},
        {SQL_ATTR_CURSOR_SCROLLABLE, SQL_SCROLLABLE, SQL_SUCCESS, SQL_SCROLLABLE, SQL_CURSOR_STATIC},
        {SQL_ATTR_CURSOR_SENSITIVITY, SQL_INSENSITIVE, SQL_SUCCESS, SQL_INSENSITIVE, SQL_CURSOR_STATIC},
        {SQL_ATTR_CONCURRENCY, SQL_CONCUR_LOCK, SQL_SUCCESS_WITH_INFO, SQL_CONCUR_READ_ONLY, SQL_CURSOR_FORWARD_ONLY},
    };
    auto attribute = [](SQLHSTMT inStatement, SQLINTEGER inAttribute) {
        SQLULEN value = 777;
        EXPECT_EQ(SQLGetStmtAttr(inStatement, inAttribute, &value, 0, nullptr), SQL_SUCCESS);
        return value;
    };
    auto describe = [](SQLHSTMT inStatement) {
        std::string description;
        SQLSMALLINT count = 0;
        EXPECT_EQ(SQLNumResultCols(inStatement, &count), SQL_SUCCESS);
        for (SQLUSMALLINT c = 1; c <= count; ++c) {
            SQLCHAR name[32] = {};
            SQLSMALLINT type = 0;
            SQLSMALLINT nullable = 0;
            SQLSMALLINT digits = 0;
            SQLULEN size = 0;
            EXPECT_EQ(SQLDescribeCol(inStatement, c, name, sizeof name, nullptr, &type, &size, &digits, &nullable),
                      SQL_SUCCESS);
            description += std::string(reinterpret_cast<char*>(name)) + " " + std::to_string(type) + " " +
                           std::to_string(size) + ";";
        }
        return description;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attribute);
        SQLHSTMT statement = SQL_NULL_HANDLE;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, fDbc, &statement), SQL_SUCCESS);
        ASSERT_EQ(SQLPrepare(statement, (SQLCHAR*)kQuery, SQL_NTS), SQL_SUCCESS);
        const std::string described = describe(statement);
        EXPECT_EQ(SQLSetStmtAttr(statement, c.attribute, (SQLPOINTER)c.value, 0), c.answer)
            << Records(SQL_HANDLE_STMT, statement);
        EXPECT_EQ(attribute(statement, c.attribute), c.read);
        EXPECT_EQ(attribute(statement, SQL_ATTR_CURSOR_TYPE), c.cursorType);
        EXPECT_EQ(describe(statement), described);

        ASSERT_EQ(SQLExecute(statement), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, statement);
        SQLINTEGER id = 0;
        SQLBindCol(statement, 1, SQL_C_SLONG, &id, 0, nullptr);
        if (c.cursorType == SQL_CURSOR_STATIC) {
            EXPECT_EQ(SQLFetchScroll(statement, SQL_FETCH_LAST, 0), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, statement);
            EXPECT_EQ(id, FileIds(kRows, 1).at(0));
        } else {
            EXPECT_EQ(SQLFetchScroll(statement, SQL_FETCH_LAST, 0), SQL_ERROR);
            EXPECT_EQ(States(SQL_HANDLE_STMT, statement), std::vector<std::string>{"HY106"});
            EXPECT_EQ(SQLFetchScroll(statement, SQL_FETCH_NEXT, 0), SQL_SUCCESS);
            EXPECT_EQ(id, FileIds(1, 1).at(0));
        }
        // Open: refused, nothing changes, the cursor goes on.
        const SQLULEN other = c.attribute == SQL_ATTR_CONCURRENCY ? SQL_CONCUR_READ_ONLY : 0;
        EXPECT_EQ(SQLSetStmtAttr(statement, c.attribute, (SQLPOINTER)other, 0), SQL_ERROR);
        EXPECT_EQ(States(SQL_HANDLE_STMT, statement), std::vector<std::string>{"24000"});
        EXPECT_EQ(attribute(statement, c.attribute), c.read);
        EXPECT_EQ(attribute(statement, SQL_ATTR_CURSOR_TYPE), c.cursorType);
        if (c.cursorType == SQL_CURSOR_STATIC) {
            EXPECT_EQ(SQLFetchScroll(statement, SQL_FETCH_PRIOR, 0), SQL_SUCCESS);
            EXPECT_EQ(id, FileIds(kRows - 1, 1).at(0));
        }
        // Closed: taken, and the next execution is forward-only again.
        ASSERT_EQ(SQLCloseCursor(statement), SQL_SUCCESS);
        EXPECT_EQ(SQLSetStmtAttr(statement, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_FORWARD_ONLY, 0),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLExecute(statement), SQL_SUCCESS);
        EXPECT_EQ(SQLFetchScroll(statement, SQL_FETCH_LAST, 0), SQL_ERROR);
        EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, statement), SQL_SUCCESS);
    }
}

// The same set on the connection, as Ruby's db.cursortype= sets it
// (SQLSetConnectOption) after a db.prepare: the prepared statement and an
// idle one take it, and the prepared one's execution scrolls. iODBC itself
// refuses an ODBC 2 application's SQLSetStmtOption of a cursor option on a
// prepared statement (S1011; the driver's part of that call is tried in
// tests/driver/library). Once the cursor is open the option is refused for
// all, and none changes.
TEST_P(StatementAttributesTest, CursorTypeSetOnTheConnectionAfterPrepare)
{
    ASSERT_FALSE(HasFatalFailure());
    SQLHDBC dbc = Odbc2Connection();
    ASSERT_NE(dbc, nullptr);
    SQLHSTMT prepared = SQL_NULL_HANDLE;
    SQLHSTMT idle = SQL_NULL_HANDLE;
    ASSERT_EQ(SQLAllocStmt(dbc, &prepared), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocStmt(dbc, &idle), SQL_SUCCESS);
    ASSERT_EQ(SQLPrepare(prepared, (SQLCHAR*)kQuery, SQL_NTS), SQL_SUCCESS);
    auto cursorType = [](SQLHSTMT inStatement) {
        SQLULEN type = 777;
        EXPECT_EQ(SQLGetStmtOption(inStatement, SQL_CURSOR_TYPE, &type), SQL_SUCCESS);
        return type;
    };
    EXPECT_EQ(SQLSetStmtOption(prepared, SQL_CURSOR_TYPE, SQL_CURSOR_STATIC), SQL_ERROR);
    EXPECT_EQ(States(SQL_HANDLE_STMT, prepared), std::vector<std::string>{"S1011"});
    EXPECT_EQ(cursorType(prepared), static_cast<SQLULEN>(SQL_CURSOR_FORWARD_ONLY));
    EXPECT_EQ(SQLSetConnectOption(dbc, SQL_CURSOR_TYPE, SQL_CURSOR_STATIC), SQL_SUCCESS)
        << Records(SQL_HANDLE_DBC, dbc);
    EXPECT_EQ(cursorType(prepared), static_cast<SQLULEN>(SQL_CURSOR_STATIC));
    EXPECT_EQ(cursorType(idle), static_cast<SQLULEN>(SQL_CURSOR_STATIC));
    ASSERT_EQ(SQLExecute(prepared), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, prepared);
    SQLINTEGER id = 0;
    SQLBindCol(prepared, 1, SQL_C_SLONG, &id, 0, nullptr);
    EXPECT_EQ(SQLFetchScroll(prepared, SQL_FETCH_LAST, 0), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, prepared);
    EXPECT_EQ(id, FileIds(kRows, 1).at(0));
    EXPECT_EQ(SQLFetchScroll(prepared, SQL_FETCH_FIRST, 0), SQL_SUCCESS);
    EXPECT_EQ(id, FileIds(1, 1).at(0));

    EXPECT_EQ(SQLSetConnectOption(dbc, SQL_CURSOR_TYPE, SQL_CURSOR_FORWARD_ONLY), SQL_ERROR);
    EXPECT_EQ(States(SQL_HANDLE_DBC, dbc), std::vector<std::string>{"24000"}) << Records(SQL_HANDLE_DBC, dbc);
    EXPECT_EQ(cursorType(prepared), static_cast<SQLULEN>(SQL_CURSOR_STATIC));
    EXPECT_EQ(cursorType(idle), static_cast<SQLULEN>(SQL_CURSOR_STATIC));
    EXPECT_EQ(SQLFetchScroll(prepared, SQL_FETCH_NEXT, 0), SQL_SUCCESS);
    EXPECT_EQ(id, FileIds(2, 1).at(0));
    SQLFreeStmt(prepared, SQL_DROP);
    SQLFreeStmt(idle, SQL_DROP);
}

// ODBC 2's SQL_ROWSET_SIZE is the rowset of SQLExtendedFetch alone, a
// setting of its own: an application that sets it (SQLSetStmtOption,
// SQLSetScrollOptions, SQLSetConnectOption, or an ODBC 3 application's
// SQLSetStmtAttr) and reads with SQLFetch or SQLFetchScroll into one bound
// variable gets one row a call, every row once, nothing written past the
// variable, and reads its rowset size back as it set it. SQLFetch and
// SQLFetchScroll follow SQL_ATTR_ROW_ARRAY_SIZE alone. (Issue 109.4: before,
// the five rows of the rowset size were written each call, four of them
// into the application's memory past its variable.)
TEST_P(StatementAttributesTest, RowsetSizeIsSQLExtendedFetchsAlone)
{
    ASSERT_FALSE(HasFatalFailure());
    SQLHDBC odbc2 = Odbc2Connection();
    ASSERT_NE(odbc2, nullptr);
    enum class Set { kStatementOption, kScrollOptions, kConnectionOption, kStatementAttribute };
    const struct {
        const char* name;
        bool odbc2;
        Set set;
        bool scroll;
    } ways[] = {
        {"ODBC 2, SQLSetStmtOption, SQLFetch", true, Set::kStatementOption, false},
        {"ODBC 2, SQLSetStmtOption, SQLFetchScroll", true, Set::kStatementOption, true},
        {"ODBC 2, SQLSetScrollOptions, SQLFetchScroll", true, Set::kScrollOptions, true},
        {"ODBC 2, SQLSetConnectOption, SQLFetch", true, Set::kConnectionOption, false},
        {"ODBC 3, SQLSetStmtAttr, SQLFetch", false, Set::kStatementAttribute, false},
        {"ODBC 3, SQLSetStmtAttr, SQLFetchScroll", false, Set::kStatementAttribute, true},
    };
    constexpr SQLINTEGER kGuard = 0x5A5A5A5A;
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        SQLHDBC connection = way.odbc2 ? odbc2 : fDbc;
        if (way.set == Set::kConnectionOption) {
            ASSERT_EQ(SQLSetConnectOption(connection, SQL_ROWSET_SIZE, 5), SQL_SUCCESS)
                << Records(SQL_HANDLE_DBC, connection);
        }
        SQLHSTMT statement = SQL_NULL_HANDLE;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, connection, &statement), SQL_SUCCESS);
        auto records = [&] { return Records(SQL_HANDLE_STMT, statement); };
        switch (way.set) {
        case Set::kStatementOption:
            ASSERT_EQ(SQLSetStmtOption(statement, SQL_ROWSET_SIZE, 5), SQL_SUCCESS) << records();
            break;
        case Set::kScrollOptions:
            ASSERT_EQ(SQLSetScrollOptions(statement, SQL_CONCUR_READ_ONLY, SQL_SCROLL_STATIC, 5), SQL_SUCCESS)
                << records();
            break;
        case Set::kConnectionOption: break;
        case Set::kStatementAttribute:
            ASSERT_EQ(SQLSetStmtAttr(statement, SQL_ROWSET_SIZE, (SQLPOINTER)5, 0), SQL_SUCCESS) << records();
            break;
        }
        SQLULEN size = 0;
        if (way.odbc2)
            EXPECT_EQ(SQLGetStmtOption(statement, SQL_ROWSET_SIZE, &size), SQL_SUCCESS) << records();
        else
            EXPECT_EQ(SQLGetStmtAttr(statement, SQL_ROWSET_SIZE, &size, 0, nullptr), SQL_SUCCESS) << records();
        EXPECT_EQ(size, 5u);
        EXPECT_EQ(SQLGetStmtAttr(statement, SQL_ATTR_ROW_ARRAY_SIZE, &size, 0, nullptr), SQL_SUCCESS) << records();
        EXPECT_EQ(size, 1u);

        // One bound SQLINTEGER with guards after it, as the application's
        // memory holds it.
        struct {
            SQLINTEGER id;
            SQLINTEGER after[7];
        } memory{};
        std::fill(std::begin(memory.after), std::end(memory.after), kGuard);
        SQLULEN fetched = 77;
        ASSERT_EQ(SQLSetStmtAttr(statement, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS) << records();
        ASSERT_EQ(SQLBindCol(statement, 1, SQL_C_SLONG, &memory.id, 0, nullptr), SQL_SUCCESS) << records();
        ASSERT_EQ(ExecDirect(statement, "SELECT id FROM t ORDER BY id"), SQL_SUCCESS) << records();
        std::vector<int> ids;
        SQLRETURN result = SQL_SUCCESS;
        while ((result = way.scroll ? SQLFetchScroll(statement, SQL_FETCH_NEXT, 0) : SQLFetch(statement)) ==
               SQL_SUCCESS) {
            ids.push_back(memory.id);
            EXPECT_EQ(fetched, 1u);
            for (SQLINTEGER guard : memory.after)
                ASSERT_EQ(guard, kGuard) << "a row was written past the bound variable, after id " << memory.id;
        }
        EXPECT_EQ(result, SQL_NO_DATA) << records();
        EXPECT_EQ(ids, FileIds(1, kRows));

        // The row array size alone makes the rowset: three rows a call.
        SQLFreeStmt(statement, SQL_CLOSE);
        SQLINTEGER three[3 + 4] = {};
        std::fill(std::begin(three) + 3, std::end(three), kGuard);
        ASSERT_EQ(SQLSetStmtAttr(statement, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)3, 0), SQL_SUCCESS) << records();
        ASSERT_EQ(SQLBindCol(statement, 1, SQL_C_SLONG, three, 0, nullptr), SQL_SUCCESS) << records();
        ASSERT_EQ(ExecDirect(statement, "SELECT id FROM t ORDER BY id"), SQL_SUCCESS) << records();
        ASSERT_EQ(way.scroll ? SQLFetchScroll(statement, SQL_FETCH_NEXT, 0) : SQLFetch(statement), SQL_SUCCESS)
            << records();
        EXPECT_EQ(fetched, 3u);
        EXPECT_EQ(std::vector<int>(std::begin(three), std::begin(three) + 3), FileIds(1, 3));
        for (size_t i = 3; i < std::size(three); ++i)
            EXPECT_EQ(three[i], kGuard) << i;
        if (way.odbc2)
            EXPECT_EQ(SQLGetStmtOption(statement, SQL_ROWSET_SIZE, &size), SQL_SUCCESS) << records();
        else
            EXPECT_EQ(SQLGetStmtAttr(statement, SQL_ROWSET_SIZE, &size, 0, nullptr), SQL_SUCCESS) << records();
        EXPECT_EQ(size, 5u);
        SQLFreeHandle(SQL_HANDLE_STMT, statement);
        if (way.set == Set::kConnectionOption) {
            ASSERT_EQ(SQLSetConnectOption(connection, SQL_ROWSET_SIZE, 1), SQL_SUCCESS);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, StatementAttributesTest,
                         ::testing::Values(ServerKind::kOwn, ServerKind::kProtocolAlone),
                         kyvo::test::ServerKindName);

} // namespace
