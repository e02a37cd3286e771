// Random queries (tests/support/RandomStatements.h) through the iODBC driver
// manager, the driver's rewriter and kyvo-liteserver give the rows that
// SQLite gives for them on the same file, in the same order: numbers that
// name items of the select list (ORDER BY, that of a compound SELECT, GROUP
// BY) name the application's items whatever the server adds for its own
// ends (a bookmark column), with bookmarks off and on; the values of a
// column that change kind after the first page arrive as they are stored,
// and texts under a column of numbers as their texts.
#include "CValues_p.h"
#include "DriverManagerFixture_p.h"
#include "RandomStatements.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using kyvo::test::Hex;
using kyvo::test::LiteServer;

namespace {

// One value as SQLite gives it: its storage class and its text (or bytes).
struct Value {
    int fType = SQLITE_NULL;
    std::string fText;
};

// What a query gave: its rows, or that it failed (at any point).
struct Outcome {
    bool fFailed = false;
    int fColumns = 0;
    std::vector<std::vector<Value>> fRows;
    std::vector<bool> fBinary; // per column, as the driver describes it
};

Outcome FromSQLite(sqlite3* inDatabase, const std::string& inSQL)
{
    Outcome outcome;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(inDatabase, inSQL.c_str(), -1, &statement, nullptr) != SQLITE_OK || statement == nullptr) {
        outcome.fFailed = true;
        return outcome;
    }
    outcome.fColumns = sqlite3_column_count(statement);
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        std::vector<Value> row;
        for (int c = 0; c < outcome.fColumns; ++c) {
            Value value;
            value.fType = sqlite3_column_type(statement, c);
            if (value.fType == SQLITE_BLOB) {
                const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, c));
                value.fText.assign(bytes != nullptr ? bytes : "", static_cast<size_t>(sqlite3_column_bytes(statement, c)));
            } else if (value.fType == SQLITE_FLOAT) {
                // All its digits: SQLite's own text of a real keeps 15.
                char text[40];
                std::snprintf(text, sizeof text, "%.17g", sqlite3_column_double(statement, c));
                value.fText = text;
            } else if (value.fType != SQLITE_NULL) {
                value.fText = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
            }
            row.push_back(value);
        }
        outcome.fRows.push_back(row);
    }
    outcome.fFailed = rc != SQLITE_DONE;
    sqlite3_finalize(statement);
    return outcome;
}

std::string Unhex(const std::string& inHex)
{
    std::string bytes;
    for (size_t i = 0; i + 1 < inHex.size(); i += 2)
        bytes += static_cast<char>(std::strtol(inHex.substr(i, 2).c_str(), nullptr, 16));
    return bytes;
}

// Whether the driver's text is the number SQLite gives as text: a real's
// text may be written otherwise (100.0 as 100), an integer's too where the
// column's kind is real, but only where a real is the integer exactly.
bool SameNumber(const std::string& inDriver, const Value& inValue)
{
    char* end = nullptr;
    if (inDriver.empty())
        return false;
    const double real = std::strtod(inDriver.c_str(), &end);
    if (*end != 0)
        return false;
    if (inValue.fType == SQLITE_FLOAT)
        return real == std::strtod(inValue.fText.c_str(), nullptr);
    const long long integer = std::strtoll(inValue.fText.c_str(), nullptr, 10);
    return std::fabs(real) <= 9007199254740992.0 && static_cast<double>(integer) == real &&
           std::llabs(integer) <= 9007199254740992LL;
}

// The driver's text of a value (SQL_C_CHAR) stands for SQLite's value: the
// same text, the same number, or, in a binary column or for a blob, the
// hexadecimal digits of its bytes.
bool Stands(const std::string& inDriver, bool inNull, bool inBinaryColumn, const Value& inValue)
{
    if (inValue.fType == SQLITE_NULL || inNull)
        return inValue.fType == SQLITE_NULL && inNull;
    if (inValue.fType == SQLITE_BLOB)
        return inDriver == Hex(inValue.fText);
    const std::string text = inBinaryColumn ? Unhex(inDriver) : inDriver;
    if (inBinaryColumn && Hex(text) != inDriver)
        return false;
    if (text == inValue.fText)
        return true;
    return (inValue.fType == SQLITE_INTEGER || inValue.fType == SQLITE_FLOAT) && SameNumber(text, inValue);
}

// Runs a query through the driver (every parameter null), each value read
// as text with SQLGetData.
Outcome FromDriver(SQLHSTMT inStatement, const std::string& inSQL)
{
    Outcome outcome;
    outcome.fFailed = true;
    SQLFreeStmt(inStatement, SQL_CLOSE);
    SQLFreeStmt(inStatement, SQL_RESET_PARAMS);
    std::wstring text = kyvo::test::Wide(inSQL);
    if (!SQL_SUCCEEDED(SQLPrepareW(inStatement, text.data(), SQL_NTS)))
        return outcome;
    SQLSMALLINT parameters = 0;
    if (!SQL_SUCCEEDED(SQLNumParams(inStatement, &parameters)))
        return outcome;
    static SQLLEN nullIndicator = SQL_NULL_DATA;
    for (SQLUSMALLINT p = 1; p <= static_cast<SQLUSMALLINT>(parameters); ++p)
        if (!SQL_SUCCEEDED(SQLBindParameter(inStatement, p, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, nullptr, 0,
                                            &nullIndicator)))
            return outcome;
    if (!SQL_SUCCEEDED(SQLExecute(inStatement)))
        return outcome;
    SQLSMALLINT columns = 0;
    if (!SQL_SUCCEEDED(SQLNumResultCols(inStatement, &columns)))
        return outcome;
    outcome.fColumns = columns;
    for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(columns); ++c) {
        SQLLEN type = 0;
        SQLColAttributeW(inStatement, c, SQL_DESC_CONCISE_TYPE, nullptr, 0, nullptr, &type);
        outcome.fBinary.push_back(type == SQL_BINARY || type == SQL_VARBINARY || type == SQL_LONGVARBINARY);
    }
    SQLRETURN rc;
    while (SQL_SUCCEEDED(rc = SQLFetch(inStatement))) {
        std::vector<Value> row;
        for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(columns); ++c) {
            char buffer[4096];
            SQLLEN indicator = 0;
            if (!SQL_SUCCEEDED(SQLGetData(inStatement, c, SQL_C_CHAR, buffer, sizeof buffer, &indicator)))
                return outcome;
            Value value;
            value.fType = indicator == SQL_NULL_DATA ? SQLITE_NULL : SQLITE_TEXT;
            if (indicator != SQL_NULL_DATA)
                value.fText = buffer;
            row.push_back(value);
        }
        outcome.fRows.push_back(row);
    }
    outcome.fFailed = rc != SQL_NO_DATA;
    return outcome;
}

// The first difference between SQLite's outcome and the driver's, or empty.
std::string Difference(const Outcome& inSQLite, const Outcome& inDriver)
{
    if (inSQLite.fFailed || inDriver.fFailed)
        return inSQLite.fFailed == inDriver.fFailed ? std::string()
                                                    : inSQLite.fFailed ? "only SQLite fails" : "only the driver fails";
    if (inSQLite.fColumns != inDriver.fColumns)
        return "columns " + std::to_string(inSQLite.fColumns) + " against " + std::to_string(inDriver.fColumns);
    if (inSQLite.fRows.size() != inDriver.fRows.size())
        return "rows " + std::to_string(inSQLite.fRows.size()) + " against " + std::to_string(inDriver.fRows.size());
    for (size_t r = 0; r < inSQLite.fRows.size(); ++r)
        for (size_t c = 0; c < static_cast<size_t>(inSQLite.fColumns); ++c) {
            const Value& expected = inSQLite.fRows[r][c];
            const Value& got = inDriver.fRows[r][c];
            if (!Stands(got.fText, got.fType == SQLITE_NULL, inDriver.fBinary[c], expected))
                return "row " + std::to_string(r + 1) + " column " + std::to_string(c + 1) + ": SQLite " +
                       (expected.fType == SQLITE_NULL ? "NULL" : expected.fText) + " (type " +
                       std::to_string(expected.fType) + "), the driver " +
                       (got.fType == SQLITE_NULL ? "NULL" : got.fText);
        }
    return std::string();
}

// One server for the suite, on the random statements' schema; pages of two
// rows, so that most results are streamed and their kinds settled on two
// rows.
class RandomQueriesThroughDriverManagerTest : public kyvo::test::DriverManagerFixture,
                                              public ::testing::WithParamInterface<uint32_t> {
protected:
    static void TearDownTestSuite() { sServer.reset(); }

    void SetUp() override
    {
        if (sServer == nullptr) {
            kyvo::test::LiteServerOptions options;
            options.initSql = kyvo::test::kRandomStatementSchema;
            sServer = std::make_unique<LiteServer>(options);
        }
        ASSERT_TRUE(sServer->Started()) << sServer->Error();
        WriteDataSource("KyvoRandom", kyvo::test::ServerSettings(*sServer));
        ConnectWide(DataSourceLogin("KyvoRandom", *sServer) + L";DefaultPageSize=2");
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(sqlite3_open_v2(sServer->DatabasePath().c_str(), &fJudge, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    }
    void TearDown() override
    {
        sqlite3_close(fJudge);
        DriverManagerFixture::TearDown();
    }

    // The query through SQLite and through the driver, with bookmarks off on
    // a forward-only cursor and on on a static one.
    ::testing::AssertionResult SameRows(const std::string& inSQL)
    {
        const Outcome expected = FromSQLite(fJudge, inSQL);
        for (const bool bookmarks : {false, true}) {
            SQLSetStmtAttr(fStmt, SQL_ATTR_USE_BOOKMARKS, (SQLPOINTER)(bookmarks ? SQL_UB_VARIABLE : SQL_UB_OFF), 0);
            SQLSetStmtAttr(fStmt, SQL_ATTR_CURSOR_TYPE,
                           (SQLPOINTER)(bookmarks ? SQL_CURSOR_STATIC : SQL_CURSOR_FORWARD_ONLY), 0);
            const std::string difference = Difference(expected, FromDriver(fStmt, inSQL));
            if (!difference.empty())
                return ::testing::AssertionFailure()
                       << inSQL << "\nwith bookmarks " << (bookmarks ? "on" : "off") << ": " << difference
                       << "\n" << Records();
        }
        return ::testing::AssertionSuccess();
    }

    static inline std::unique_ptr<LiteServer> sServer;
    sqlite3* fJudge = nullptr;
};

} // namespace

// The statements of the random ones that once came wrong.
TEST_F(RandomQueriesThroughDriverManagerTest, StatementsThatOnceCameWrongGiveSQLitesRows)
{
    const char* const kOnceWrong[] = {
        // A number in ORDER BY counted the bookmark column the server put in
        // front of the application's (and the last one, out of range, sorted
        // by that column).
        "SELECT b, a FROM t ORDER BY 1",
        "SELECT b, a FROM t ORDER BY 2 DESC LIMIT 1",
        "SELECT a, b FROM t ORDER BY 2",
        "SELECT * FROM t ORDER BY 3 DESC, 1",
        "SELECT b FROM t ORDER BY 2",
        // Texts under a column declared DECIMAL, the first branch's of a
        // compound SELECT, came as the numbers they read as ('007' as '7.0').
        "SELECT m FROM t UNION ALL SELECT '007' FROM u",
        "SELECT m, a FROM t UNION SELECT ' 12', '1.50' FROM u ORDER BY 2, 1",
        "SELECT m FROM t WHERE m IS NOT NULL UNION ALL SELECT '-0' FROM u u WHERE k > 1",
        "SELECT * FROM (SELECT t.m AS x0 FROM t UNION ALL SELECT e FROM u) s",
    };
    for (const char* sql : kOnceWrong)
        EXPECT_TRUE(SameRows(sql));
}

TEST_P(RandomQueriesThroughDriverManagerTest, RandomQueriesGiveSQLitesRows)
{
    kyvo::test::StatementMaker maker(GetParam());
    for (int i = 0; i < 150; ++i)
        ASSERT_TRUE(SameRows(maker.Query())) << "query " << i << " of seed " << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomQueriesThroughDriverManagerTest,
                         ::testing::Values(20250101u, 73u, 4242u, 977u));
