// Fetching through the iODBC driver manager from the project's server, once
// as it offers its extensions (row streaming) and once speaking the protocol
// alone: every server column type into the C types an application would ask
// for, NULLs with their 64-bit indicators, column-wise rowsets with row status
// and rows fetched, wide text in pieces, a result of several pages read to
// the end and scrolled, and results that the server streams (count unknown
// until the end) or sends in FETCH-RESULT windows of a known count.
// What the driver does below the manager is proved in tests/driver; here the
// point is the road through iODBC: wide text, SQLLEN and SQLULEN widths.
#include "CValues_p.h"
#include "DatabaseFile_p.h"
#include "DriverManagerFixture_p.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using kyvo::test::LiteServer;
using kyvo::test::Bytes;
using kyvo::test::Date;
using kyvo::test::Numeric;
using kyvo::test::ServerKind;
using kyvo::test::Stamp;
using kyvo::test::Time;
using kyvo::test::WideBytes;

namespace {

constexpr int kManyRows = 250;

std::string InitSql()
{
    std::string sql =
        "CREATE TABLE kinds (id INTEGER, i INTEGER, b BIGINT, r REAL, s VARCHAR(20), x TEXT, bl BLOB, f BOOLEAN,"
        " ts TIMESTAMP, dt DATE, tm TIME, n DECIMAL(10,3), sm SMALLINT, ti TINYINT, u UUID);"
        "INSERT INTO kinds VALUES (1, -123456, 9007199254740993, 1.5, 'h\xC3\xA9llo w\xC3\xB6rld', 'text value',"
        " X'00FF10', 1, '2024-02-29 13:45:56.789', '2024-02-29', '13:45:56', -123.456, -300, 7,"
        " '01234567-89ab-cdef-0123-456789abcdef');"
        "INSERT INTO kinds (id) VALUES (2);"
        "CREATE TABLE many (id INTEGER, label VARCHAR(10));"
        // 40 small numbers, then one beyond 32 bits.
        "CREATE TABLE odd (v INTEGER);"
        "INSERT INTO odd WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 40) SELECT n FROM c;"
        "INSERT INTO odd VALUES (1099511627776);"
        // Columns whose values no one kind but text carries as they are (issue 73).
        "CREATE TABLE mixed (tbl TEXT, id INTEGER, v);"
        "CREATE TABLE mixbig (id INTEGER, v BIGINT);"
        "INSERT INTO mixbig VALUES (1, 9007199254740993), (2, 2.5);"
        "CREATE TABLE micro (id INTEGER, dt DATETIME, tm TIME);"
        "INSERT INTO micro VALUES (1, '2024-01-02 03:04:05.123456', '03:04:05.123456'),"
        " (2, '2024-01-02 03:04:05.123', '03:04:05');"
        "INSERT INTO mixed VALUES ('numbers', 1, 9007199254740993), ('numbers', 2, 1.5),"
        " ('numbers', 3, 9223372036854775807), ('numbers', 4, -9223372036854775808),"
        " ('inttext', 1, 5), ('inttext', 2, 'abc'), ('realtext', 1, 1.25), ('realtext', 2, 'x'),"
        " ('blobtext', 1, X'00FF'), ('blobtext', 2, 'ab');"
        // A first page of NULLs, then values; a first page of reals, then an
        // integer beyond 2^53.
        "INSERT INTO mixed WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 20)"
        " SELECT 'nullsfirst', n, NULL FROM c UNION ALL SELECT 'laterbig', n, n + 0.5 FROM c;"
        "INSERT INTO mixed VALUES ('nullsfirst', 21, 5), ('nullsfirst', 22, 'abc'),"
        " ('nullsfirst', 23, 9007199254740993), ('laterbig', 21, 9007199254740993);"
        "CREATE TABLE latermicro (id INTEGER, dt DATETIME);"
        "INSERT INTO latermicro WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 20)"
        " SELECT n, '2024-01-02 03:04:05.123' FROM c;"
        "INSERT INTO latermicro VALUES (21, '2024-01-02 03:04:05.123456');";
    // Labels of varying lengths and some NULLs, so that each window of the
    // row cache holds other lengths and NULLs at the same places than the last.
    sql += "INSERT INTO many WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < " +
           std::to_string(kManyRows) +
           ") SELECT n, CASE WHEN n % 7 = 3 THEN NULL ELSE substr('L' || n || 'xxxxxxxx', 1, 1 + n % 6) END FROM c;";
    return sql;
}

// The label of row n of "many" (empty for NULL).
std::wstring Label(int n)
{
    if (n % 7 == 3)
        return std::wstring();
    return (L"L" + std::to_wstring(n) + L"xxxxxxxx").substr(0, static_cast<size_t>(1 + n % 6));
}

// ASCII wide text as narrow text.
std::string Narrow(const std::wstring& inText)
{
    std::string narrow;
    for (wchar_t c : inText)
        narrow += static_cast<char>(c);
    return narrow;
}

// A server of each kind started once for the suite, when a test first asks
// for it; the driver manager's files in a fresh HOME with the data source
// "KyvoFetch" on the built driver.
class FetchThroughDriverManagerTest : public kyvo::test::DriverManagerFixture,
                                      public ::testing::WithParamInterface<ServerKind> {
protected:
    static void TearDownTestSuite()
    {
        sServers.Stop();
        sServer = nullptr;
    }

    void SetUp() override
    {
        sServer = &sServers.For(GetParam(), InitSql());
        ASSERT_TRUE(sServer->Started()) << sServer->Error();
        // The password is given with the connection string, not kept in the file.
        WriteDataSource("KyvoFetch", kyvo::test::ServerSettings(*sServer));
        ConnectWide(DataSourceLogin("KyvoFetch", *sServer) + L";DefaultPageSize=16");
    }

    SQLRETURN ExecDirect(const std::string& inSQL) { return kyvo::test::ExecDirect(fStmt, inSQL); }

    // The SQLSTATEs of the statement's records, newest first.
    std::vector<std::string> StatementStates()
    {
        std::vector<std::string> states;
        SQLWCHAR state[6];
        SQLINTEGER native = 0;
        SQLWCHAR text[512];
        SQLSMALLINT length = 0;
        for (SQLSMALLINT i = 1;
             SQLGetDiagRecW(SQL_HANDLE_STMT, fStmt, i, state, &native, text, 512, &length) == SQL_SUCCESS; ++i)
            states.push_back(Narrow(state));
        return states;
    }

    // Whether the server streams long row sets to this connection.
    static bool Streams() { return GetParam() == ServerKind::kOwn; }

    // Rowsets of inRows rows, the rows each fetch delivers counted in *outFetched.
    void UseRowsets(SQLULEN inRows, SQLULEN* outFetched)
    {
        ASSERT_EQ(SQLSetStmtAttrW(fStmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)inRows, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttrW(fStmt, SQL_ATTR_ROWS_FETCHED_PTR, outFetched, 0), SQL_SUCCESS);
    }

    // A fetch refused because it moves a forward-only cursor otherwise than
    // to the next rowset (HY106).
    ::testing::AssertionResult RefusedAsForwardOnly(SQLRETURN inResult)
    {
        const std::vector<std::string> states = StatementStates();
        if (inResult != SQL_ERROR || states.empty() || states.front() != "HY106")
            return ::testing::AssertionFailure() << "result " << inResult << "\n" << Records();
        return ::testing::AssertionSuccess();
    }

    static inline kyvo::test::ServerPerKind sServers;
    static inline LiteServer* sServer = nullptr;
};

// One column of row 1 bound as one C type.
struct ConversionCase {
    const char* column;
    SQLSMALLINT cType;
    SQLLEN bufferLength;
    std::string bytes;      // the leading bytes the buffer must hold
    SQLLEN indicator;       // the length reported
    const char* state;      // "" for SQL_SUCCESS, else the SQLSTATE expected
};

} // namespace

TEST_P(FetchThroughDriverManagerTest, EveryColumnTypeIntoItsCTypes)
{
    const std::string hello = "h\xC3\xA9llo w\xC3\xB6rld";
    const std::vector<ConversionCase> cases = {
        {"i", SQL_C_SLONG, 4, Bytes(SQLINTEGER(-123456)), 4, ""},
        {"i", SQL_C_SBIGINT, 8, Bytes(SQLBIGINT(-123456)), 8, ""},
        {"i", SQL_C_DOUBLE, 8, Bytes(double(-123456)), 8, ""},
        {"i", SQL_C_CHAR, 16, std::string("-123456", 8), 7, ""},
        {"i", SQL_C_WCHAR, 64, WideBytes(L"-123456"), 7 * 4, ""},
        {"i", SQL_C_SSHORT, 2, "", 0, "22003"},
        {"i", SQL_C_ULONG, 4, "", 0, "22003"},
        {"b", SQL_C_SBIGINT, 8, Bytes(SQLBIGINT(9007199254740993LL)), 8, ""},
        {"b", SQL_C_CHAR, 32, std::string("9007199254740993", 17), 16, ""},
        {"b", SQL_C_SLONG, 4, "", 0, "22003"},
        {"r", SQL_C_DOUBLE, 8, Bytes(1.5), 8, ""},
        {"r", SQL_C_FLOAT, 4, Bytes(1.5f), 4, ""},
        {"r", SQL_C_CHAR, 16, std::string("1.5", 4), 3, ""},
        {"r", SQL_C_SLONG, 4, Bytes(SQLINTEGER(1)), 4, "01S07"},
        {"s", SQL_C_CHAR, 32, hello + '\0', 13, ""},
        {"s", SQL_C_WCHAR, 64, WideBytes(L"h\u00e9llo w\u00f6rld"), 11 * 4, ""},
        {"s", SQL_C_CHAR, 6, std::string("h\xC3\xA9ll", 6), 13, "01004"},
        {"s", SQL_C_WCHAR, 16, WideBytes(L"h\u00e9l"), 11 * 4, "01004"},
        {"x", SQL_C_CHAR, 32, std::string("text value", 11), 10, ""},
        {"x", SQL_C_WCHAR, 64, WideBytes(L"text value"), 10 * 4, ""},
        {"bl", SQL_C_BINARY, 8, std::string("\x00\xFF\x10", 3), 3, ""},
        {"bl", SQL_C_BINARY, 2, std::string("\x00\xFF", 2), 3, "01004"},
        {"bl", SQL_C_CHAR, 16, std::string("00FF10", 7), 6, ""},
        {"f", SQL_C_BIT, 1, std::string("\x01", 1), 1, ""},
        {"f", SQL_C_SLONG, 4, Bytes(SQLINTEGER(1)), 4, ""},
        {"ts", SQL_C_TYPE_TIMESTAMP, 16, Bytes(Stamp(2024, 2, 29, 13, 45, 56, 789000000)), 16, ""},
        {"ts", SQL_C_TYPE_DATE, 6, Bytes(Date(2024, 2, 29)), 6, "01S07"},
        {"ts", SQL_C_TYPE_TIME, 6, Bytes(Time(13, 45, 56)), 6, "01S07"},
        {"dt", SQL_C_TYPE_DATE, 6, Bytes(Date(2024, 2, 29)), 6, ""},
        {"dt", SQL_C_TYPE_TIMESTAMP, 16, Bytes(Stamp(2024, 2, 29, 0, 0, 0, 0)), 16, ""},
        {"tm", SQL_C_TYPE_TIME, 6, Bytes(Time(13, 45, 56)), 6, ""},
        {"tm", SQL_C_SLONG, 4, "", 0, "07006"}, // a time of day is no number
        {"n", SQL_C_DOUBLE, 8, Bytes(-123.456), 8, ""},
        {"n", SQL_C_CHAR, 16, std::string("-123.456", 9), 8, ""},
        {"n", SQL_C_NUMERIC, 19, Bytes(Numeric(3, 0, 0, 123)), 19, "01S07"}, // the fraction cut
        {"sm", SQL_C_SSHORT, 2, Bytes(SQLSMALLINT(-300)), 2, ""},
        {"sm", SQL_C_SLONG, 4, Bytes(SQLINTEGER(-300)), 4, ""},
        {"sm", SQL_C_STINYINT, 1, "", 0, "22003"},
        {"ti", SQL_C_STINYINT, 1, std::string("\x07", 1), 1, ""},
        {"ti", SQL_C_UTINYINT, 1, std::string("\x07", 1), 1, ""},
        {"u", SQL_C_BINARY, 16, std::string("\x01\x23\x45\x67\x89\xab\xcd\xef\x01\x23\x45\x67\x89\xab\xcd\xef", 16), 16,
         ""},
    };
    for (const ConversionCase& c : cases) {
        SCOPED_TRACE(std::string(c.column) + " as C type " + std::to_string(c.cType));
        ASSERT_EQ(ExecDirect(std::string("SELECT ") + c.column + " FROM kinds WHERE id = 1"), SQL_SUCCESS) << Records();
        std::vector<char> buffer(static_cast<size_t>(c.bufferLength) + 8, '\x5A');
        SQLLEN indicator = 0x5A5A5A5A5A5A5A5ALL;
        ASSERT_EQ(SQLBindCol(fStmt, 1, c.cType, buffer.data(), c.bufferLength, &indicator), SQL_SUCCESS) << Records();
        const SQLRETURN rc = SQLFetch(fStmt);
        if (std::string(c.state).empty()) {
            EXPECT_EQ(rc, SQL_SUCCESS) << Records();
        } else {
            EXPECT_NE(rc, SQL_SUCCESS);
            EXPECT_NE(Records().find(std::string(c.state) + " "), std::string::npos) << Records();
        }
        // A failed conversion writes nothing.
        if (std::string(c.state).empty() || std::string(c.state).rfind("01", 0) == 0) {
            EXPECT_EQ(std::string(buffer.data(), c.bytes.size()), c.bytes);
            EXPECT_EQ(indicator, c.indicator);
            // Nothing is written past the buffer.
            EXPECT_EQ(std::string(buffer.data() + c.bufferLength, 8), std::string(8, '\x5A'));
        }
        EXPECT_EQ(SQLCloseCursor(fStmt), SQL_SUCCESS) << Records();
        EXPECT_EQ(SQLFreeStmt(fStmt, SQL_UNBIND), SQL_SUCCESS);
    }
}

TEST_P(FetchThroughDriverManagerTest, ColumnsAreDescribedThroughTheWideEntryPoints)
{
    ASSERT_EQ(ExecDirect("SELECT i, b, s, bl, ts FROM kinds"), SQL_SUCCESS) << Records();
    SQLSMALLINT count = 0;
    ASSERT_EQ(SQLNumResultCols(fStmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 5);
    const struct {
        const wchar_t* name;
        SQLSMALLINT type;
    } expected[] = {{L"i", SQL_BIGINT}, {L"b", SQL_BIGINT}, {L"s", SQL_VARCHAR}, {L"bl", SQL_BINARY},
                    {L"ts", SQL_TYPE_TIMESTAMP}};
    for (SQLUSMALLINT c = 1; c <= 5; ++c) {
        SCOPED_TRACE(c);
        SQLWCHAR name[64] = {0};
        SQLSMALLINT nameLength = -1;
        SQLSMALLINT type = 0;
        SQLULEN size = 0x5A5A5A5A5A5A5A5AULL;
        SQLSMALLINT digits = 0;
        SQLSMALLINT nullable = -1;
        ASSERT_TRUE(SQL_SUCCEEDED(SQLDescribeColW(fStmt, c, name, 64, &nameLength, &type, &size, &digits, &nullable)))
            << Records();
        EXPECT_EQ(std::wstring(name), expected[c - 1].name);
        EXPECT_EQ(nameLength, static_cast<SQLSMALLINT>(std::wcslen(expected[c - 1].name)));
        EXPECT_EQ(type, expected[c - 1].type);
        // The whole 64-bit size is the driver's: no byte of the fill is left.
        EXPECT_LT(size, 0x100000000ULL);
    }
}

TEST_P(FetchThroughDriverManagerTest, NullsGiveTheirIndicatorInEveryCType)
{
    ASSERT_EQ(ExecDirect("SELECT i, b, r, s, bl, ts, n FROM kinds WHERE id = 2"), SQL_SUCCESS) << Records();
    const SQLSMALLINT types[] = {SQL_C_SLONG,  SQL_C_SBIGINT,         SQL_C_DOUBLE, SQL_C_WCHAR,
                                 SQL_C_BINARY, SQL_C_TYPE_TIMESTAMP, SQL_C_NUMERIC};
    char buffers[7][32];
    SQLLEN indicators[7];
    for (int c = 0; c < 7; ++c) {
        std::memset(buffers[c], 0x5A, sizeof buffers[c]);
        indicators[c] = 0x5A5A5A5A5A5A5A5ALL;
        ASSERT_EQ(SQLBindCol(fStmt, static_cast<SQLUSMALLINT>(c + 1), types[c], buffers[c], sizeof buffers[c],
                             &indicators[c]),
                  SQL_SUCCESS);
    }
    ASSERT_EQ(SQLFetch(fStmt), SQL_SUCCESS) << Records();
    for (int c = 0; c < 7; ++c)
        EXPECT_EQ(indicators[c], SQL_NULL_DATA) << "column " << c + 1;
    // Wide text reads as an empty text as well.
    EXPECT_EQ(std::memcmp(buffers[3], "\0\0\0\0", 4), 0);

    // SQLGetData says NULL the same way, and a NULL without an indicator is 22002.
    ASSERT_EQ(SQLFreeStmt(fStmt, SQL_UNBIND), SQL_SUCCESS);
    ASSERT_EQ(SQLCloseCursor(fStmt), SQL_SUCCESS);
    ASSERT_EQ(ExecDirect("SELECT x, i FROM kinds WHERE id = 2"), SQL_SUCCESS) << Records();
    ASSERT_EQ(SQLFetch(fStmt), SQL_SUCCESS) << Records();
    SQLWCHAR text[8];
    SQLLEN indicator = 0;
    EXPECT_EQ(SQLGetData(fStmt, 1, SQL_C_WCHAR, text, sizeof text, &indicator), SQL_SUCCESS) << Records();
    EXPECT_EQ(indicator, SQL_NULL_DATA);
    SQLINTEGER number = 0;
    EXPECT_EQ(SQLGetData(fStmt, 2, SQL_C_SLONG, &number, 0, nullptr), SQL_ERROR);
    EXPECT_NE(Records().find("22002 "), std::string::npos) << Records();
}

TEST_P(FetchThroughDriverManagerTest, ColumnWiseRowsetsWithStatusAndRowsFetched)
{
    constexpr SQLULEN kRowset = 3;
    SQLINTEGER ids[kRowset];
    SQLWCHAR labels[kRowset][8];
    SQLLEN idIndicators[kRowset + 1];
    SQLLEN labelIndicators[kRowset + 1];
    SQLUSMALLINT status[kRowset + 1];
    SQLULEN fetched = 0;
    ASSERT_EQ(SQLSetStmtAttrW(fStmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)kRowset, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttrW(fStmt, SQL_ATTR_ROW_STATUS_PTR, status, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttrW(fStmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
    // Five rows, one label NULL: rowsets of 3 then 2.
    ASSERT_EQ(ExecDirect("SELECT id, CASE WHEN id = 5 THEN NULL ELSE 'L' || id END FROM many WHERE id <= 5 ORDER BY id"),
              SQL_SUCCESS)
        << Records();
    ASSERT_EQ(SQLBindCol(fStmt, 1, SQL_C_SLONG, ids, sizeof(SQLINTEGER), idIndicators), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(fStmt, 2, SQL_C_WCHAR, labels, sizeof labels[0], labelIndicators), SQL_SUCCESS);

    const struct {
        SQLULEN rows;
        int firstId;
    } rowsets[] = {{3, 1}, {2, 4}};
    for (const auto& rowset : rowsets) {
        SCOPED_TRACE(rowset.firstId);
        // Sentinels one past the rowset prove the 8-byte strides stop there.
        std::fill(std::begin(idIndicators), std::end(idIndicators), 0x5A5A5A5A5A5A5A5ALL);
        std::fill(std::begin(labelIndicators), std::end(labelIndicators), 0x5A5A5A5A5A5A5A5ALL);
        std::fill(std::begin(status), std::end(status), 0x5A5A);
        ASSERT_EQ(SQLFetch(fStmt), SQL_SUCCESS) << Records();
        EXPECT_EQ(fetched, rowset.rows);
        for (SQLULEN r = 0; r < kRowset; ++r) {
            SCOPED_TRACE(r);
            if (r >= rowset.rows) {
                EXPECT_EQ(status[r], SQL_ROW_NOROW);
                continue;
            }
            const int id = rowset.firstId + static_cast<int>(r);
            EXPECT_EQ(status[r], SQL_ROW_SUCCESS);
            EXPECT_EQ(ids[r], id);
            EXPECT_EQ(idIndicators[r], 4);
            if (id == 5) {
                EXPECT_EQ(labelIndicators[r], SQL_NULL_DATA);
            } else {
                const std::wstring label = L"L" + std::to_wstring(id);
                EXPECT_EQ(std::wstring(labels[r]), label);
                EXPECT_EQ(labelIndicators[r], static_cast<SQLLEN>(label.size() * sizeof(SQLWCHAR)));
            }
        }
        EXPECT_EQ(status[kRowset], 0x5A5A);
        EXPECT_EQ(idIndicators[kRowset], 0x5A5A5A5A5A5A5A5ALL);
        EXPECT_EQ(labelIndicators[kRowset], 0x5A5A5A5A5A5A5A5ALL);
    }
    EXPECT_EQ(SQLFetch(fStmt), SQL_NO_DATA);
}

TEST_P(FetchThroughDriverManagerTest, WideTextInPiecesThenNoData)
{
    ASSERT_EQ(ExecDirect("SELECT s FROM kinds WHERE id = 1"), SQL_SUCCESS) << Records();
    ASSERT_EQ(SQLFetch(fStmt), SQL_SUCCESS) << Records();
    // 11 characters, 4 bytes each, read through a buffer of 4 characters
    // (three and the terminator): 3 + 3 + 3 + 2.
    std::wstring whole;
    SQLWCHAR piece[4];
    SQLLEN indicator = 0;
    const SQLLEN reported[] = {44, 32, 20, 8};
    for (SQLLEN expected : reported) {
        const SQLRETURN rc = SQLGetData(fStmt, 1, SQL_C_WCHAR, piece, sizeof piece, &indicator);
        EXPECT_EQ(rc, expected > static_cast<SQLLEN>(sizeof piece) - 4 ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS)
            << Records();
        EXPECT_EQ(indicator, expected);
        whole += piece;
    }
    EXPECT_EQ(whole, L"h\u00e9llo w\u00f6rld");
    EXPECT_EQ(SQLGetData(fStmt, 1, SQL_C_WCHAR, piece, sizeof piece, &indicator), SQL_NO_DATA);
}

TEST_P(FetchThroughDriverManagerTest, AResultOfManyPagesIsReadToTheEnd)
{
    // Pages of 16 rows (DefaultPageSize), rowsets of 7: the windows never
    // line up with the rowsets.
    constexpr SQLULEN kRowset = 7;
    SQLINTEGER ids[kRowset];
    SQLLEN indicators[kRowset];
    SQLWCHAR labels[kRowset][12];
    SQLLEN labelIndicators[kRowset];
    SQLULEN fetched = 0;
    ASSERT_NO_FATAL_FAILURE(UseRowsets(kRowset, &fetched));
    ASSERT_EQ(ExecDirect("SELECT id, label FROM many ORDER BY id"), SQL_SUCCESS) << Records();
    ASSERT_EQ(SQLBindCol(fStmt, 1, SQL_C_SLONG, ids, sizeof(SQLINTEGER), indicators), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(fStmt, 2, SQL_C_WCHAR, labels, sizeof labels[0], labelIndicators), SQL_SUCCESS);
    // SQLFetchScroll throughout: iODBC refuses to mix it with SQLFetch on one cursor.
    int next = 1;
    SQLRETURN rc;
    while ((rc = SQLFetchScroll(fStmt, SQL_FETCH_NEXT, 0)) == SQL_SUCCESS) {
        for (SQLULEN r = 0; r < fetched; ++r, ++next) {
            ASSERT_EQ(ids[r], next);
            const std::wstring label = Label(next);
            if (label.empty()) {
                EXPECT_EQ(labelIndicators[r], SQL_NULL_DATA) << next;
            } else {
                EXPECT_EQ(std::wstring(labels[r]), label) << next;
                EXPECT_EQ(labelIndicators[r], static_cast<SQLLEN>(label.size() * sizeof(SQLWCHAR))) << next;
            }
        }
    }
    EXPECT_EQ(rc, SQL_NO_DATA) << Records();
    EXPECT_EQ(next, kManyRows + 1);
    EXPECT_EQ(fetched, 0u);
    // A forward-only cursor does not go back to the start, whoever serves
    // the result; a static one does.
    EXPECT_TRUE(RefusedAsForwardOnly(SQLFetchScroll(fStmt, SQL_FETCH_FIRST, 0)));
    ASSERT_EQ(SQLCloseCursor(fStmt), SQL_SUCCESS) << Records();
    ASSERT_EQ(SQLSetStmtAttrW(fStmt, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_STATIC, 0), SQL_SUCCESS);
    ASSERT_EQ(ExecDirect("SELECT id, label FROM many ORDER BY id"), SQL_SUCCESS) << Records();
    ASSERT_EQ(SQLFetchScroll(fStmt, SQL_FETCH_LAST, 0), SQL_SUCCESS) << Records();
    EXPECT_EQ(ids[kRowset - 1], kManyRows);
    ASSERT_EQ(SQLFetchScroll(fStmt, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << Records();
    EXPECT_EQ(ids[0], 1);
    EXPECT_EQ(fetched, kRowset);
}

// The server that offers it streams a result of more rows than a page
// (DefaultPageSize 16 here): the count is not known until the end has been
// read. The other tells the count with its first page.

// Reads "SELECT id FROM many ..." with SQLFetch to the end; the ids in order.
std::vector<SQLINTEGER> ReadIds(SQLHSTMT inStatement)
{
    std::vector<SQLINTEGER> ids;
    SQLINTEGER id = 0;
    SQLLEN indicator = 0;
    SQLBindCol(inStatement, 1, SQL_C_SLONG, &id, sizeof id, &indicator);
    while (SQLFetch(inStatement) == SQL_SUCCESS)
        ids.push_back(id);
    return ids;
}

std::vector<SQLINTEGER> Range(SQLINTEGER inFirst, SQLINTEGER inLast)
{
    std::vector<SQLINTEGER> ids;
    for (SQLINTEGER id = inFirst; id <= inLast; ++id)
        ids.push_back(id);
    return ids;
}

TEST_P(FetchThroughDriverManagerTest, AStreamedResultCountsItsRowsOnceReadToTheEnd)
{
    ASSERT_EQ(ExecDirect("SELECT id FROM many ORDER BY id"), SQL_SUCCESS) << Records();
    SQLLEN count = 0;
    ASSERT_EQ(SQLRowCount(fStmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, Streams() ? -1 : kManyRows) << "a streamed count is not known before the end";
    EXPECT_EQ(ReadIds(fStmt), Range(1, kManyRows));
    ASSERT_EQ(SQLRowCount(fStmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, kManyRows);
    ASSERT_EQ(SQLFreeStmt(fStmt, SQL_CLOSE), SQL_SUCCESS);

    // A result within the first page has its count at once.
    ASSERT_EQ(ExecDirect("SELECT id FROM many WHERE id <= 10"), SQL_SUCCESS) << Records();
    ASSERT_EQ(SQLRowCount(fStmt, &count), SQL_SUCCESS);
    EXPECT_EQ(count, 10);
}

TEST_P(FetchThroughDriverManagerTest, AStreamedResultScrollsToItsEndAndBack)
{
    // A static cursor (the server keeps every row) scrolls; a forward-only
    // one takes the next rowset alone, whether or not the server lets go of
    // the rows it has passed, and a move it refuses changes nothing.
    for (SQLULEN type : {SQL_CURSOR_FORWARD_ONLY, SQL_CURSOR_STATIC}) {
        SCOPED_TRACE(type);
        const bool forwardOnly = type == SQL_CURSOR_FORWARD_ONLY;
        ASSERT_EQ(SQLSetStmtAttrW(fStmt, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)type, 0), SQL_SUCCESS) << Records();
        ASSERT_EQ(ExecDirect("SELECT id FROM many ORDER BY id"), SQL_SUCCESS) << Records();
        SQLINTEGER id = 0;
        SQLLEN indicator = 0;
        ASSERT_EQ(SQLBindCol(fStmt, 1, SQL_C_SLONG, &id, sizeof id, &indicator), SQL_SUCCESS);
        // What a static cursor answers, and the row a forward-only one stands
        // on after each move (it moves with SQL_FETCH_NEXT alone).
        const struct {
            SQLSMALLINT orientation;
            SQLLEN offset;
            SQLRETURN rc;
            SQLINTEGER id;
            SQLINTEGER forwardId;
        } moves[] = {{SQL_FETCH_ABSOLUTE, 200, SQL_SUCCESS, 200, 0},
                     {SQL_FETCH_NEXT, 0, SQL_SUCCESS, 201, 1},
                     {SQL_FETCH_ABSOLUTE, 3, SQL_SUCCESS, 3, 1},
                     {SQL_FETCH_LAST, 0, SQL_SUCCESS, kManyRows, 1},
                     {SQL_FETCH_PRIOR, 0, SQL_SUCCESS, kManyRows - 1, 1},
                     {SQL_FETCH_NEXT, 0, SQL_SUCCESS, kManyRows, 2},
                     {SQL_FETCH_RELATIVE, 1000, SQL_NO_DATA, 0, 2},
                     {SQL_FETCH_ABSOLUTE, -2, SQL_SUCCESS, kManyRows - 1, 2},
                     {SQL_FETCH_FIRST, 0, SQL_SUCCESS, 1, 2},
                     {SQL_FETCH_NEXT, 0, SQL_SUCCESS, 2, 3}};
        for (const auto& move : moves) {
            SCOPED_TRACE(std::to_string(move.orientation) + " " + std::to_string(move.offset));
            id = -1;
            const SQLRETURN rc = SQLFetchScroll(fStmt, move.orientation, move.offset);
            if (forwardOnly && move.orientation != SQL_FETCH_NEXT) {
                EXPECT_TRUE(RefusedAsForwardOnly(rc));
                EXPECT_EQ(id, -1) << "the refused fetch wrote the buffer";
            } else {
                EXPECT_EQ(rc, forwardOnly ? SQL_SUCCESS : move.rc) << Records();
                if (rc == SQL_SUCCESS) {
                    EXPECT_EQ(id, forwardOnly ? move.forwardId : move.id);
                }
            }
            SQLULEN row = 0;
            ASSERT_EQ(SQLGetStmtAttrW(fStmt, SQL_ATTR_ROW_NUMBER, &row, 0, nullptr), SQL_SUCCESS);
            EXPECT_EQ(row, static_cast<SQLULEN>(forwardOnly ? move.forwardId : move.rc == SQL_SUCCESS ? move.id : 0));
        }
        if (forwardOnly) {
            // The rest of the result, every row once.
            std::vector<SQLINTEGER> rest;
            while (SQLFetchScroll(fStmt, SQL_FETCH_NEXT, 0) == SQL_SUCCESS)
                rest.push_back(id);
            EXPECT_EQ(rest, Range(4, kManyRows));
        }
        SQLLEN count = 0;
        ASSERT_EQ(SQLRowCount(fStmt, &count), SQL_SUCCESS);
        EXPECT_EQ(count, kManyRows);
        ASSERT_EQ(SQLFreeStmt(fStmt, SQL_CLOSE), SQL_SUCCESS);
        ASSERT_EQ(SQLFreeStmt(fStmt, SQL_UNBIND), SQL_SUCCESS);
    }
}

// A forward-only cursor answers every move but the next with HY106, on a
// result of many windows and on one within its first page alike, and the
// move changes nothing: the rowset, the row statuses, the rows fetched and
// the buffers stay, and reading on gives every row once. What the cursor is
// cannot change while it is open (24000); a static cursor scrolls.
TEST_P(FetchThroughDriverManagerTest, AForwardOnlyCursorTakesTheNextRowsetAlone)
{
    constexpr SQLULEN kRowset = 10;
    SQLINTEGER ids[kRowset];
    SQLUSMALLINT status[kRowset];
    SQLULEN fetched = 0;
    ASSERT_NO_FATAL_FAILURE(UseRowsets(kRowset, &fetched));
    ASSERT_EQ(SQLSetStmtAttrW(fStmt, SQL_ATTR_ROW_STATUS_PTR, status, 0), SQL_SUCCESS);
    for (const int rows : {kManyRows, 5}) {
        SCOPED_TRACE(std::to_string(rows) + " rows");
        ASSERT_EQ(ExecDirect("SELECT id FROM many WHERE id <= " + std::to_string(rows) + " ORDER BY id"), SQL_SUCCESS)
            << Records();
        ASSERT_EQ(SQLBindCol(fStmt, 1, SQL_C_SLONG, ids, sizeof(SQLINTEGER), nullptr), SQL_SUCCESS);
        std::vector<SQLINTEGER> read;
        const auto readOn = [&](int inRowsets) {
            for (int i = 0; i < inRowsets && SQLFetchScroll(fStmt, SQL_FETCH_NEXT, 0) == SQL_SUCCESS; ++i)
                read.insert(read.end(), ids, ids + fetched);
        };
        readOn(rows > 100 ? 15 : 1);
        const SQLINTEGER current = read.size() > kRowset ? read[read.size() - kRowset] : 1;
        const struct {
            SQLSMALLINT orientation;
            SQLLEN offset;
        } moves[] = {{SQL_FETCH_LAST, 0},     {SQL_FETCH_FIRST, 0},    {SQL_FETCH_ABSOLUTE, 1}, {SQL_FETCH_PRIOR, 0},
                     {SQL_FETCH_RELATIVE, -3}, {SQL_FETCH_ABSOLUTE, -1}, {SQL_FETCH_RELATIVE, 10}};
        for (const auto& move : moves) {
            SCOPED_TRACE(std::to_string(move.orientation) + " " + std::to_string(move.offset));
            std::fill(std::begin(ids), std::end(ids), -1);
            std::fill(std::begin(status), std::end(status), SQLUSMALLINT{77});
            fetched = 77;
            EXPECT_TRUE(RefusedAsForwardOnly(SQLFetchScroll(fStmt, move.orientation, move.offset)));
            EXPECT_EQ(ids[0], -1);
            EXPECT_EQ(status[0], 77);
            EXPECT_EQ(fetched, 77u);
            SQLULEN row = 0;
            ASSERT_EQ(SQLGetStmtAttrW(fStmt, SQL_ATTR_ROW_NUMBER, &row, 0, nullptr), SQL_SUCCESS);
            EXPECT_EQ(row, static_cast<SQLULEN>(current));
        }
        SQLINTEGER id = 0;
        ASSERT_EQ(SQLGetData(fStmt, 1, SQL_C_SLONG, &id, 0, nullptr), SQL_SUCCESS) << Records();
        EXPECT_EQ(id, current);
        EXPECT_EQ(SQLSetStmtAttrW(fStmt, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_STATIC, 0), SQL_ERROR);
        EXPECT_EQ(StatementStates(), std::vector<std::string>{"24000"});
        readOn(rows);
        EXPECT_EQ(read, Range(1, rows));
        ASSERT_EQ(SQLCloseCursor(fStmt), SQL_SUCCESS) << Records();
    }
    ASSERT_EQ(SQLSetStmtAttrW(fStmt, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0), SQL_SUCCESS);
}

// SQL_RD_OFF: a fetch positions the cursor and leaves the bound buffers to
// the application, which SQLSetPos then writes from: the row positioned on
// takes the application's values, and no other row changes (the database
// file is the judge).
TEST_P(FetchThroughDriverManagerTest, RetrievalOffLeavesTheBuffersToSQLSetPos)
{
    ASSERT_EQ(ExecDirect("CREATE TABLE rdoff (id INTEGER PRIMARY KEY, v VARCHAR(10)); INSERT INTO rdoff VALUES "
                         "(1, 'one'), (2, 'two'), (3, 'three')"),
              SQL_SUCCESS)
        << Records();
    ASSERT_EQ(SQLSetStmtAttrW(fStmt, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_STATIC, 0), SQL_SUCCESS);
    ASSERT_EQ(ExecDirect("SELECT id, v FROM rdoff ORDER BY id"), SQL_SUCCESS) << Records();
    SQLINTEGER id = 2;
    char v[11] = "new";
    SQLLEN idLength = 0;
    SQLLEN vLength = SQL_NTS;
    ASSERT_EQ(SQLBindCol(fStmt, 1, SQL_C_SLONG, &id, 0, &idLength), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(fStmt, 2, SQL_C_CHAR, v, sizeof v, &vLength), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttrW(fStmt, SQL_ATTR_RETRIEVE_DATA, (SQLPOINTER)SQL_RD_OFF, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLFetchScroll(fStmt, SQL_FETCH_ABSOLUTE, 2), SQL_SUCCESS) << Records();
    EXPECT_STREQ(v, "new");
    EXPECT_EQ(vLength, SQL_NTS);
    EXPECT_EQ(idLength, 0);
    ASSERT_EQ(SQLSetPos(fStmt, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << Records();
    ASSERT_EQ(SQLCloseCursor(fStmt), SQL_SUCCESS) << Records();
    ASSERT_EQ(SQLFreeStmt(fStmt, SQL_UNBIND), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttrW(fStmt, SQL_ATTR_RETRIEVE_DATA, (SQLPOINTER)SQL_RD_ON, 0), SQL_SUCCESS);

    // The database file holds the new value in row 2 alone.
    EXPECT_EQ(kyvo::test::FileRows(sServer->DatabasePath(), "SELECT id, v FROM rdoff ORDER BY id"),
              (kyvo::test::Rows{{"1", "one"}, {"2", "new"}, {"3", "three"}}));
    ASSERT_EQ(ExecDirect("DROP TABLE rdoff"), SQL_SUCCESS) << Records();
}

// What the statement attributes say they do: an execution writes the sets
// of parameters it processed (SQLParamOptions' count too) and the set's
// status, and never the rows fetched, which the fetches alone write.
// SQL_ATTR_MAX_LENGTH is not taken (01S02, it reads 0): values come whole.
TEST_P(FetchThroughDriverManagerTest, StatementAttributesDoWhatTheySay)
{
    SQLULEN processed = 77;
    SQLUSMALLINT paramStatus = 77;
    SQLULEN fetched = 77;
    ASSERT_EQ(SQLSetStmtAttrW(fStmt, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttrW(fStmt, SQL_ATTR_PARAM_STATUS_PTR, &paramStatus, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttrW(fStmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
    SQLINTEGER limit = 12;
    ASSERT_EQ(SQLBindParameter(fStmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &limit, 0, nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(ExecDirect("SELECT id FROM many WHERE id <= ?"), SQL_SUCCESS) << Records();
    EXPECT_EQ(processed, 1u);
    EXPECT_EQ(paramStatus, SQL_PARAM_SUCCESS);
    EXPECT_EQ(fetched, 77u) << "the execution wrote the rows fetched";
    ASSERT_EQ(SQLFetch(fStmt), SQL_SUCCESS) << Records();
    EXPECT_EQ(fetched, 1u);
    ASSERT_EQ(SQLCloseCursor(fStmt), SQL_SUCCESS);

    // A set the server refuses is processed, in error; a statement without
    // parameters processes none.
    paramStatus = 77;
    processed = 77;
    EXPECT_EQ(ExecDirect("SELECT abs(-9223372036854775807 - id) FROM many WHERE id <= ?"), SQL_ERROR);
    EXPECT_EQ(processed, 1u);
    EXPECT_EQ(paramStatus, SQL_PARAM_ERROR);
    ASSERT_EQ(SQLFreeStmt(fStmt, SQL_RESET_PARAMS), SQL_SUCCESS);
    ASSERT_EQ(ExecDirect("SELECT 1"), SQL_SUCCESS) << Records();
    EXPECT_EQ(processed, 0u);
    ASSERT_EQ(SQLCloseCursor(fStmt), SQL_SUCCESS);

    // ODBC 2's count, through the driver manager's mapping.
    SQLULEN sets = 77;
    ASSERT_EQ(SQLParamOptions(fStmt, 1, &sets), SQL_SUCCESS) << Records();
    ASSERT_EQ(SQLBindParameter(fStmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &limit, 0, nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(ExecDirect("SELECT id FROM many WHERE id <= ?"), SQL_SUCCESS) << Records();
    EXPECT_EQ(sets, 1u);
    ASSERT_EQ(SQLCloseCursor(fStmt), SQL_SUCCESS);
    ASSERT_EQ(SQLFreeStmt(fStmt, SQL_RESET_PARAMS), SQL_SUCCESS);
    for (SQLINTEGER attribute : {SQL_ATTR_PARAMS_PROCESSED_PTR, SQL_ATTR_PARAM_STATUS_PTR, SQL_ATTR_ROWS_FETCHED_PTR})
        ASSERT_EQ(SQLSetStmtAttrW(fStmt, attribute, nullptr, 0), SQL_SUCCESS);

    EXPECT_EQ(SQLSetStmtAttrW(fStmt, SQL_ATTR_MAX_LENGTH, (SQLPOINTER)10, 0), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(StatementStates(), std::vector<std::string>{"01S02"});
    SQLULEN maxLength = 77;
    ASSERT_EQ(SQLGetStmtAttrW(fStmt, SQL_ATTR_MAX_LENGTH, &maxLength, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(maxLength, 0u);
    ASSERT_EQ(ExecDirect("SELECT 'abcdefghijklmnopqrstuvwxyz1234'"), SQL_SUCCESS) << Records();
    char text[40] = {};
    SQLLEN length = 0;
    ASSERT_EQ(SQLBindCol(fStmt, 1, SQL_C_CHAR, text, sizeof text, &length), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(fStmt), SQL_SUCCESS) << Records();
    EXPECT_STREQ(text, "abcdefghijklmnopqrstuvwxyz1234");
    EXPECT_EQ(length, 30);
    ASSERT_EQ(SQLCloseCursor(fStmt), SQL_SUCCESS);
    ASSERT_EQ(SQLFreeStmt(fStmt, SQL_UNBIND), SQL_SUCCESS);
}

TEST_P(FetchThroughDriverManagerTest, StreamsClosedMidwayOrSideBySide)
{
    // Closed in its second window, then the statement runs another query.
    ASSERT_EQ(ExecDirect("SELECT id FROM many ORDER BY id"), SQL_SUCCESS) << Records();
    SQLINTEGER id = 0;
    SQLLEN indicator = 0;
    ASSERT_EQ(SQLBindCol(fStmt, 1, SQL_C_SLONG, &id, sizeof id, &indicator), SQL_SUCCESS);
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(SQLFetch(fStmt), SQL_SUCCESS) << Records();
    EXPECT_EQ(id, 20);
    ASSERT_EQ(SQLCloseCursor(fStmt), SQL_SUCCESS) << Records();
    ASSERT_EQ(ExecDirect("SELECT id FROM many WHERE id > 100 ORDER BY id"), SQL_SUCCESS) << Records();
    EXPECT_EQ(ReadIds(fStmt), Range(101, kManyRows));
    ASSERT_EQ(SQLCloseCursor(fStmt), SQL_SUCCESS) << Records();

    // Two statements of one connection, their windows asked for in turn.
    SQLHSTMT other = SQL_NULL_HSTMT;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, fDbc, &other), SQL_SUCCESS);
    ASSERT_EQ(ExecDirect("SELECT id FROM many ORDER BY id"), SQL_SUCCESS) << Records();
    ASSERT_EQ(kyvo::test::ExecDirect(other, "SELECT id FROM many ORDER BY id DESC"), SQL_SUCCESS);
    SQLINTEGER up = 0;
    SQLINTEGER down = 0;
    SQLLEN upIndicator = 0;
    SQLLEN downIndicator = 0;
    ASSERT_EQ(SQLBindCol(fStmt, 1, SQL_C_SLONG, &up, sizeof up, &upIndicator), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(other, 1, SQL_C_SLONG, &down, sizeof down, &downIndicator), SQL_SUCCESS);
    for (SQLINTEGER n = 1; n <= kManyRows; ++n) {
        ASSERT_EQ(SQLFetch(fStmt), SQL_SUCCESS) << n << Records();
        ASSERT_EQ(SQLFetch(other), SQL_SUCCESS) << n << Records(SQL_HANDLE_STMT, other);
        ASSERT_EQ(up, n);
        ASSERT_EQ(down, kManyRows + 1 - n);
    }
    EXPECT_EQ(SQLFetch(fStmt), SQL_NO_DATA);
    EXPECT_EQ(SQLFetch(other), SQL_NO_DATA);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, other), SQL_SUCCESS);
}

TEST_P(FetchThroughDriverManagerTest, AStreamedValueBeyondItsColumnTypeArrivesWhole)
{
    // Streamed, the first page settles the expression's column as a 32-bit
    // integer; row 41 does not fit it, and comes as the number it is. A
    // server that does not stream sees every row before it settles the
    // column.
    ASSERT_EQ(ExecDirect("SELECT v + 0 FROM odd ORDER BY rowid"), SQL_SUCCESS) << Records();
    SQLBIGINT value = 0;
    SQLLEN indicator = 0;
    ASSERT_EQ(SQLBindCol(fStmt, 1, SQL_C_SBIGINT, &value, sizeof value, &indicator), SQL_SUCCESS);
    for (int row = 1; row <= 40; ++row) {
        ASSERT_EQ(SQLFetch(fStmt), SQL_SUCCESS) << row << Records();
        EXPECT_EQ(value, row);
    }
    ASSERT_EQ(SQLFetch(fStmt), SQL_SUCCESS) << Records();
    EXPECT_EQ(value, 1099511627776LL);
    EXPECT_EQ(SQLFetch(fStmt), SQL_NO_DATA) << Records();
    ASSERT_EQ(SQLCloseCursor(fStmt), SQL_SUCCESS) << Records();
    ASSERT_EQ(ExecDirect("SELECT id FROM many WHERE id <= 3"), SQL_SUCCESS) << Records();
    EXPECT_EQ(ReadIds(fStmt), Range(1, 3));
}

// A value reaches the application as it is stored (issue 73): each column's
// kind carries every value of its first page exactly (text where no other
// kind does), and a later value that the settled kind would change comes in
// a kind of its own. A server that does not stream settles the kind on
// every row: the same values come.
TEST_P(FetchThroughDriverManagerTest, EveryValueArrivesAsStored)
{
    const std::vector<std::string> realsThenBig = [] {
        std::vector<std::string> texts;
        for (int n = 1; n <= 20; ++n)
            texts.push_back(std::to_string(n) + ".5");
        texts.push_back("9007199254740993");
        return texts;
    }();
    const std::vector<std::string> nullsThenValues = [] {
        std::vector<std::string> texts(20, "<null>");
        texts.insert(texts.end(), {"5", "abc", "9007199254740993"});
        return texts;
    }();
    const std::vector<std::string> millisThenMicros = [] {
        std::vector<std::string> texts(20, "2024-01-02 03:04:05.123");
        texts.push_back("2024-01-02 03:04:05.123456");
        return texts;
    }();
    struct Case {
        std::string query;
        std::vector<std::string> texts; // each row's value through SQL_C_CHAR
    } const cases[] = {
        {"SELECT v FROM mixed WHERE tbl = 'numbers' ORDER BY id",
         {"9007199254740993", "1.5", "9223372036854775807", "-9223372036854775808"}},
        {"SELECT v FROM mixbig ORDER BY id", {"9007199254740993", "2.5"}},
        {"SELECT dt FROM micro ORDER BY id", {"2024-01-02 03:04:05.123456", "2024-01-02 03:04:05.123"}},
        {"SELECT tm FROM micro ORDER BY id", {"03:04:05.123456", "03:04:05"}},
        {"SELECT v FROM mixed WHERE tbl = 'inttext' ORDER BY id", {"5", "abc"}},
        {"SELECT v FROM mixed WHERE tbl = 'realtext' ORDER BY id", {"1.25", "x"}},
        // One blob makes every value of the column binary: text reads as its bytes in hexadecimal.
        {"SELECT v FROM mixed WHERE tbl = 'blobtext' ORDER BY id", {"00FF", "6162"}},
        {"SELECT v FROM mixed WHERE tbl = 'nullsfirst' ORDER BY id", nullsThenValues},
        {"SELECT v FROM mixed WHERE tbl = 'laterbig' ORDER BY id", realsThenBig},
        {"SELECT dt FROM latermicro ORDER BY id", millisThenMicros},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        ASSERT_EQ(ExecDirect(c.query), SQL_SUCCESS) << Records();
        for (size_t row = 0; row < c.texts.size(); ++row) {
            ASSERT_EQ(SQLFetch(fStmt), SQL_SUCCESS) << "row " << row << "\n" << Records();
            char text[64] = {};
            SQLLEN indicator = 0;
            ASSERT_EQ(SQLGetData(fStmt, 1, SQL_C_CHAR, text, sizeof text, &indicator), SQL_SUCCESS) << Records();
            EXPECT_EQ(indicator == SQL_NULL_DATA ? std::string("<null>") : std::string(text), c.texts[row])
                << "row " << row;
        }
        EXPECT_EQ(SQLFetch(fStmt), SQL_NO_DATA) << Records();
        ASSERT_EQ(SQLCloseCursor(fStmt), SQL_SUCCESS) << Records();
    }

    // The values in the C types of their own: integers beyond 2^53, time
    // stamps with microseconds.
    ASSERT_EQ(ExecDirect("SELECT v FROM mixed WHERE tbl = 'numbers' ORDER BY id"), SQL_SUCCESS) << Records();
    const SQLBIGINT integers[] = {9007199254740993LL, 0, INT64_MAX, INT64_MIN};
    for (SQLBIGINT expected : integers) {
        ASSERT_EQ(SQLFetch(fStmt), SQL_SUCCESS) << Records();
        if (expected == 0) {
            double real = 0;
            ASSERT_EQ(SQLGetData(fStmt, 1, SQL_C_DOUBLE, &real, 0, nullptr), SQL_SUCCESS) << Records();
            EXPECT_EQ(real, 1.5);
            continue;
        }
        SQLBIGINT integer = 0;
        ASSERT_EQ(SQLGetData(fStmt, 1, SQL_C_SBIGINT, &integer, 0, nullptr), SQL_SUCCESS) << Records();
        EXPECT_EQ(integer, expected);
    }
    ASSERT_EQ(SQLCloseCursor(fStmt), SQL_SUCCESS) << Records();
    ASSERT_EQ(ExecDirect("SELECT dt FROM micro ORDER BY id"), SQL_SUCCESS) << Records();
    for (SQLUINTEGER fraction : {123456000u, 123000000u}) {
        ASSERT_EQ(SQLFetch(fStmt), SQL_SUCCESS) << Records();
        TIMESTAMP_STRUCT stamp{};
        ASSERT_EQ(SQLGetData(fStmt, 1, SQL_C_TYPE_TIMESTAMP, &stamp, 0, nullptr), SQL_SUCCESS) << Records();
        EXPECT_EQ(Bytes(stamp), Bytes(Stamp(2024, 1, 2, 3, 4, 5, fraction)));
    }
}

// Bound columns are written from the received bytes and SQLGetData reads
// the same rows as typed values: both on the same row, bindings changed
// between fetches, and a scroll back to rows whose window was replaced (a
// static cursor, which keeps the rows it has passed).
TEST_P(FetchThroughDriverManagerTest, BoundColumnsAndGetDataOnTheSameRowsAcrossWindows)
{
    ASSERT_EQ(SQLSetStmtAttrW(fStmt, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_STATIC, 0), SQL_SUCCESS) << Records();
    ASSERT_EQ(ExecDirect("SELECT id, label, label FROM many ORDER BY id"), SQL_SUCCESS) << Records();
    SQLINTEGER id = 0;
    SQLLEN idIndicator = 0;
    char narrow[4];
    SQLWCHAR wide[16];
    SQLLEN labelIndicator = 0;
    ASSERT_EQ(SQLBindCol(fStmt, 1, SQL_C_SLONG, &id, 0, &idIndicator), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(fStmt, 2, SQL_C_CHAR, narrow, sizeof narrow, &labelIndicator), SQL_SUCCESS);
    bool wideLabel = false;

    // The row n as bound and as SQLGetData gives its third column.
    auto check = [&](int n, SQLRETURN inFetched) {
        SCOPED_TRACE(n);
        const std::wstring label = Label(n);
        EXPECT_EQ(id, n);
        EXPECT_EQ(idIndicator, 4);
        if (label.empty()) {
            EXPECT_EQ(inFetched, SQL_SUCCESS) << Records();
            EXPECT_EQ(labelIndicator, SQL_NULL_DATA);
        } else if (wideLabel) {
            EXPECT_EQ(inFetched, SQL_SUCCESS) << Records();
            EXPECT_EQ(std::wstring(wide), label);
            EXPECT_EQ(labelIndicator, static_cast<SQLLEN>(label.size() * sizeof(SQLWCHAR)));
        } else {
            EXPECT_EQ(inFetched, label.size() > 3 ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS) << Records();
            EXPECT_EQ(std::string(narrow), Narrow(label.substr(0, 3)));
            EXPECT_EQ(labelIndicator, static_cast<SQLLEN>(label.size()));
        }
        SQLWCHAR whole[16] = {0};
        SQLLEN indicator = 0;
        ASSERT_EQ(SQLGetData(fStmt, 3, SQL_C_WCHAR, whole, sizeof whole, &indicator), SQL_SUCCESS) << Records();
        if (label.empty()) {
            EXPECT_EQ(indicator, SQL_NULL_DATA);
        } else {
            EXPECT_EQ(std::wstring(whole), label);
            EXPECT_EQ(indicator, static_cast<SQLLEN>(label.size() * sizeof(SQLWCHAR)));
        }
    };

    // Row by row through three windows of 16 rows; the label is bound as wide
    // text from row 20 on.
    for (int n = 1; n <= 40; ++n) {
        if (n == 20) {
            ASSERT_EQ(SQLBindCol(fStmt, 2, SQL_C_WCHAR, wide, sizeof wide, &labelIndicator), SQL_SUCCESS);
            wideLabel = true;
        }
        const SQLRETURN rc = SQLFetchScroll(fStmt, SQL_FETCH_NEXT, 0);
        ASSERT_TRUE(SQL_SUCCEEDED(rc)) << Records();
        check(n, rc);
    }
    // Unbound, the number is no longer written.
    ASSERT_EQ(SQLBindCol(fStmt, 1, SQL_C_SLONG, nullptr, 0, nullptr), SQL_SUCCESS);
    id = -1;
    ASSERT_EQ(SQLFetchScroll(fStmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << Records();
    EXPECT_EQ(id, -1);
    ASSERT_EQ(SQLBindCol(fStmt, 1, SQL_C_SLONG, &id, 0, &idIndicator), SQL_SUCCESS);

    // Back to rows whose window has been replaced, and on from there.
    const struct {
        SQLSMALLINT orientation;
        SQLLEN offset;
        int row;
    } moves[] = {{SQL_FETCH_ABSOLUTE, 5, 5}, {SQL_FETCH_PRIOR, 0, 4}, {SQL_FETCH_RELATIVE, 31, 35},
                 {SQL_FETCH_ABSOLUTE, 3, 3}, {SQL_FETCH_NEXT, 0, 4}, {SQL_FETCH_LAST, 0, kManyRows}};
    for (const auto& move : moves) {
        const SQLRETURN rc = SQLFetchScroll(fStmt, move.orientation, move.offset);
        ASSERT_TRUE(SQL_SUCCEEDED(rc)) << Records();
        check(move.row, rc);
    }
}

// Every row of a rowset of a forward-only cursor is read again as it was
// fetched, the rowsets cut by the server's windows too (pages of 16 rows,
// rowsets of 7): each row positioned on and read by SQLGetData gives the
// rows the query gave when it ran, while another connection deletes and
// changes rows in front of the cursor and behind it.
TEST_P(FetchThroughDriverManagerTest, EveryRowOfARowsetIsReadAgainAsTheQueryGaveIt)
{
    SQLHDBC otherDbc = SQL_NULL_HDBC;
    SQLHSTMT other = SQL_NULL_HSTMT;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, fEnv, &otherDbc), SQL_SUCCESS);
    std::wstring login = DataSourceLogin("KyvoFetch", *sServer);
    ASSERT_TRUE(SQL_SUCCEEDED(
        SQLDriverConnectW(otherDbc, nullptr, login.data(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)))
        << Records(SQL_HANDLE_DBC, otherDbc);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, otherDbc, &other), SQL_SUCCESS);
    for (const char* sql : {"DROP TABLE IF EXISTS kept", "CREATE TABLE kept AS SELECT id, label FROM many"})
        ASSERT_EQ(kyvo::test::ExecDirect(other, sql), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, other);

    constexpr SQLULEN kRowset = 7;
    SQLINTEGER ids[kRowset];
    SQLLEN indicators[kRowset];
    SQLULEN fetched = 0;
    ASSERT_NO_FATAL_FAILURE(UseRowsets(kRowset, &fetched));
    ASSERT_EQ(ExecDirect("SELECT id, label FROM kept ORDER BY id"), SQL_SUCCESS) << Records();
    ASSERT_EQ(SQLBindCol(fStmt, 1, SQL_C_SLONG, ids, sizeof(SQLINTEGER), indicators), SQL_SUCCESS);
    int next = 1;
    SQLRETURN rc;
    while ((rc = SQLFetchScroll(fStmt, SQL_FETCH_NEXT, 0)) == SQL_SUCCESS) {
        if (next == 1 + 2 * static_cast<int>(kRowset)) {
            for (const char* sql : {"DELETE FROM kept WHERE id <= 10 OR id BETWEEN 30 AND 40 OR id > 240",
                                    "UPDATE kept SET label = 'late'"})
                ASSERT_EQ(kyvo::test::ExecDirect(other, sql), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, other);
        }
        for (SQLULEN r = 0; r < fetched; ++r, ++next) {
            ASSERT_EQ(ids[r], next);
            ASSERT_EQ(SQLSetPos(fStmt, static_cast<SQLSETPOSIROW>(r + 1), SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS)
                << Records();
            SQLWCHAR label[16] = {0};
            SQLLEN length = 0;
            ASSERT_EQ(SQLGetData(fStmt, 2, SQL_C_WCHAR, label, sizeof label, &length), SQL_SUCCESS)
                << next << Records();
            EXPECT_EQ(length == SQL_NULL_DATA ? std::wstring() : std::wstring(label), Label(next)) << next;
        }
    }
    EXPECT_EQ(rc, SQL_NO_DATA) << Records();
    EXPECT_EQ(next, kManyRows + 1);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, other), SQL_SUCCESS);
    EXPECT_EQ(SQLDisconnect(otherDbc), SQL_SUCCESS);
    EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, otherDbc), SQL_SUCCESS);
}

// The statuses of a rowset come row by row, each row's columns in order,
// whichever way the values were written.
TEST_P(FetchThroughDriverManagerTest, RowsetStatusesComeRowByRow)
{
    constexpr SQLULEN kRowset = 4;
    SQLSMALLINT numbers[kRowset];
    SQLLEN numberIndicators[kRowset];
    char labels[kRowset][2];
    SQLLEN labelIndicators[kRowset];
    SQLUSMALLINT status[kRowset];
    ASSERT_EQ(SQLSetStmtAttrW(fStmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)kRowset, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttrW(fStmt, SQL_ATTR_ROW_STATUS_PTR, status, 0), SQL_SUCCESS);
    // Labels "L1", "L2x", NULL, "L4xxx" into 2 bytes: cut in rows 1, 2 and 4;
    // the number of row 2 loses its fraction in a small integer.
    ASSERT_EQ(ExecDirect("SELECT CASE WHEN id = 2 THEN 2.5 ELSE id END, label FROM many WHERE id <= 4 ORDER BY id"),
              SQL_SUCCESS)
        << Records();
    ASSERT_EQ(SQLBindCol(fStmt, 1, SQL_C_SSHORT, numbers, 0, numberIndicators), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(fStmt, 2, SQL_C_CHAR, labels, sizeof labels[0], labelIndicators), SQL_SUCCESS);
    ASSERT_EQ(SQLFetchScroll(fStmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS_WITH_INFO) << Records();
    EXPECT_EQ(status[0], SQL_ROW_SUCCESS_WITH_INFO);
    EXPECT_EQ(status[1], SQL_ROW_SUCCESS_WITH_INFO);
    EXPECT_EQ(status[2], SQL_ROW_SUCCESS);
    EXPECT_EQ(status[3], SQL_ROW_SUCCESS_WITH_INFO);
    EXPECT_EQ(numbers[0], 1);
    EXPECT_EQ(numbers[1], 2);
    EXPECT_EQ(numbers[3], 4);
    EXPECT_EQ(labelIndicators[0], 2);
    EXPECT_EQ(labelIndicators[2], SQL_NULL_DATA);
    EXPECT_EQ(labelIndicators[3], 5);
    const std::vector<std::string> states = StatementStates();
    // Pushed row by row (row 1: 01004; row 2: 01S07 then 01004; row 4:
    // 01004), the records are read back newest first.
    EXPECT_EQ(states, (std::vector<std::string>{"01004", "01004", "01S07", "01004"}));
}

// The same over a rowset of many rows, which the driver writes in blocks of
// rows: the statuses of rows far apart still come in the order of rows.
TEST_P(FetchThroughDriverManagerTest, RowsetStatusesOfManyRowsComeRowByRow)
{
    constexpr SQLULEN kRowset = 200;
    std::vector<SQLINTEGER> ids(kRowset);
    std::vector<SQLSMALLINT> numbers(kRowset);
    std::vector<std::array<char, 4>> labels(kRowset);
    std::vector<SQLLEN> idIndicators(kRowset), numberIndicators(kRowset), labelIndicators(kRowset);
    std::vector<SQLUSMALLINT> status(kRowset);
    ASSERT_EQ(SQLSetStmtAttrW(fStmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)kRowset, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttrW(fStmt, SQL_ATTR_ROW_STATUS_PTR, status.data(), 0), SQL_SUCCESS);
    // Rows 70 and 150 lose a fraction; labels of 4 characters or more are cut.
    ASSERT_EQ(ExecDirect("SELECT id, CASE WHEN id IN (70, 150) THEN id + 0.5 ELSE id * 1.0 END, label FROM many"
                         " WHERE id <= 200 ORDER BY id"),
              SQL_SUCCESS)
        << Records();
    ASSERT_EQ(SQLBindCol(fStmt, 1, SQL_C_SLONG, ids.data(), 0, idIndicators.data()), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(fStmt, 2, SQL_C_SSHORT, numbers.data(), 0, numberIndicators.data()), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(fStmt, 3, SQL_C_CHAR, labels.data(), 4, labelIndicators.data()), SQL_SUCCESS);
    ASSERT_EQ(SQLFetchScroll(fStmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS_WITH_INFO) << Records();
    std::vector<std::string> expected;
    for (int id = 1; id <= static_cast<int>(kRowset); ++id) {
        const size_t i = static_cast<size_t>(id - 1);
        const std::string label = Narrow(Label(id));
        const bool lost = id == 70 || id == 150;
        const bool cut = label.size() >= 4;
        EXPECT_EQ(ids[i], id);
        EXPECT_EQ(numbers[i], id);
        if (id % 7 == 3) {
            EXPECT_EQ(labelIndicators[i], SQL_NULL_DATA) << id;
        } else {
            EXPECT_EQ(labelIndicators[i], static_cast<SQLLEN>(label.size())) << id;
            EXPECT_EQ(std::string(labels[i].data()), label.substr(0, 3)) << id;
        }
        EXPECT_EQ(status[i], lost || cut ? SQL_ROW_SUCCESS_WITH_INFO : SQL_ROW_SUCCESS) << id;
        if (lost)
            expected.insert(expected.begin(), "01S07");
        if (cut)
            expected.insert(expected.begin(), "01004");
    }
    const std::vector<std::string> states = StatementStates();
    EXPECT_EQ(states, expected);
}

// A text longer than what the driver walks at a time, and one longer than a
// whole read from the socket, between short rows of one rowset.
TEST_P(FetchThroughDriverManagerTest, LongTextsAmongShortRowsOfARowset)
{
    constexpr SQLULEN kRowset = 6;
    for (const int longChars : {20000, 100000}) {
        SCOPED_TRACE(longChars);
        const size_t width = static_cast<size_t>(longChars) + 1;
        std::vector<char> texts(kRowset * width);
        std::vector<SQLLEN> indicators(kRowset);
        ASSERT_EQ(SQLSetStmtAttrW(fStmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)kRowset, 0), SQL_SUCCESS);
        const std::string sql = "SELECT CASE WHEN id = 3 THEN replace(hex(zeroblob(" + std::to_string(longChars / 2) +
                                ")), '0', 'x') ELSE 'L' || id END FROM many WHERE id <= 6 ORDER BY id";
        ASSERT_EQ(ExecDirect(sql), SQL_SUCCESS) << Records();
        ASSERT_EQ(SQLBindCol(fStmt, 1, SQL_C_CHAR, texts.data(), static_cast<SQLLEN>(width), indicators.data()),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLFetchScroll(fStmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << Records();
        for (size_t i = 0; i < kRowset; ++i) {
            const std::string expected =
                i == 2 ? std::string(static_cast<size_t>(longChars), 'x') : "L" + std::to_string(i + 1);
            EXPECT_EQ(indicators[i], static_cast<SQLLEN>(expected.size())) << i;
            EXPECT_EQ(std::string(&texts[i * width]), expected) << i;
        }
        ASSERT_EQ(SQLFreeStmt(fStmt, SQL_CLOSE), SQL_SUCCESS);
        ASSERT_EQ(SQLFreeStmt(fStmt, SQL_UNBIND), SQL_SUCCESS);
    }
}

// Rowsets of wide rows bigger than a window of a rowset and the next: each
// rowset still comes whole, in order, and its last row can be read again by
// SQLGetData after positioning on it.
TEST_P(FetchThroughDriverManagerTest, BigRowsetsOfWideRowsComeWholeAndInOrder)
{
    constexpr SQLULEN kRowset = 3000;
    constexpr int kRows = 7000;
    constexpr size_t kWidth = 256;
    std::vector<SQLINTEGER> ids(kRowset);
    std::vector<char> texts(kRowset * kWidth);
    std::vector<SQLLEN> idIndicators(kRowset), textIndicators(kRowset);
    SQLULEN fetched = 0;
    ASSERT_EQ(SQLSetStmtAttrW(fStmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)kRowset, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttrW(fStmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
    ASSERT_EQ(ExecDirect("WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < " +
                         std::to_string(kRows) + ") SELECT n, n || replace(hex(zeroblob(100)), '0', 'y') FROM c"),
              SQL_SUCCESS)
        << Records();
    ASSERT_EQ(SQLBindCol(fStmt, 1, SQL_C_SLONG, ids.data(), 0, idIndicators.data()), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(fStmt, 2, SQL_C_CHAR, texts.data(), kWidth, textIndicators.data()), SQL_SUCCESS);
    int next = 1;
    for (SQLRETURN rc; (rc = SQLFetch(fStmt)) != SQL_NO_DATA;) {
        ASSERT_EQ(rc, SQL_SUCCESS) << Records();
        ASSERT_EQ(fetched, std::min<SQLULEN>(kRowset, static_cast<SQLULEN>(kRows - next + 1)));
        for (SQLULEN i = 0; i < fetched; ++i, ++next) {
            ASSERT_EQ(ids[i], next);
            ASSERT_EQ(std::string(&texts[i * kWidth]), std::to_string(next) + std::string(200, 'y')) << next;
        }
        ASSERT_EQ(SQLSetPos(fStmt, static_cast<SQLSETPOSIROW>(fetched), SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS)
            << Records();
        SQLINTEGER last = 0;
        ASSERT_EQ(SQLGetData(fStmt, 1, SQL_C_SLONG, &last, 0, nullptr), SQL_SUCCESS) << Records();
        EXPECT_EQ(last, next - 1);
    }
    EXPECT_EQ(next, kRows + 1);
}

// The type list as a query tool reads it through the manager: the narrow and
// the wide call, columns bound with 64-bit indicators.
TEST_P(FetchThroughDriverManagerTest, TypeInfoThroughTheManager)
{
    SQLCHAR name[64] = {0};
    SQLSMALLINT type = 0;
    SQLINTEGER size = 0;
    SQLLEN nameLength = 0, typeLength = 0, sizeLength = 0;
    auto bind = [&]() {
        ASSERT_EQ(SQLBindCol(fStmt, 1, SQL_C_CHAR, name, sizeof(name), &nameLength), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(fStmt, 2, SQL_C_SSHORT, &type, 0, &typeLength), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(fStmt, 3, SQL_C_SLONG, &size, 0, &sizeLength), SQL_SUCCESS);
    };

    ASSERT_EQ(SQLGetTypeInfo(fStmt, SQL_ALL_TYPES), SQL_SUCCESS) << Records();
    SQLSMALLINT columns = 0;
    ASSERT_EQ(SQLNumResultCols(fStmt, &columns), SQL_SUCCESS);
    EXPECT_EQ(columns, 19);
    bind();
    std::vector<std::string> rows;
    SQLRETURN result;
    while ((result = SQLFetch(fStmt)) == SQL_SUCCESS)
        rows.push_back(std::string(reinterpret_cast<char*>(name)) + "/" + std::to_string(type) + "/" +
                       std::to_string(size));
    EXPECT_EQ(result, SQL_NO_DATA) << Records();
    ASSERT_EQ(rows.size(), 16u);
    EXPECT_EQ(rows[0], "BOOLEAN/-7/1");
    EXPECT_EQ(rows[5], "INT32/4/10");
    EXPECT_EQ(rows[14], "TIMESTAMP/93/23");
    EXPECT_EQ(nameLength, 8); // "DURATION", the last row
    ASSERT_EQ(SQLFreeStmt(fStmt, SQL_CLOSE), SQL_SUCCESS);

    ASSERT_EQ(SQLGetTypeInfoW(fStmt, SQL_TYPE_TIMESTAMP), SQL_SUCCESS) << Records();
    ASSERT_EQ(SQLFetch(fStmt), SQL_SUCCESS) << Records();
    EXPECT_STREQ(reinterpret_cast<char*>(name), "TIMESTAMP");
    EXPECT_EQ(type, SQL_TYPE_TIMESTAMP);
    EXPECT_EQ(SQLFetch(fStmt), SQL_NO_DATA);
    EXPECT_EQ(SQLGetTypeInfoW(fStmt, 1000), SQL_ERROR);
    EXPECT_NE(Records().find("HY004"), std::string::npos) << Records();
}

INSTANTIATE_TEST_SUITE_P(Servers, FetchThroughDriverManagerTest,
                         ::testing::Values(ServerKind::kOwn, ServerKind::kProtocolAlone), kyvo::test::ServerKindName);
