// Column sizes, decimal digits, display sizes and octet lengths through the
// iODBC driver manager, as ODBC defines them (issue 73): what SQLDescribeCol,
// SQLColAttribute (ODBC 3 and ODBC 2 fields), SQLColumns and SQLGetTypeInfo
// answer for every server type, and that a tool that binds every column as
// SQL_C_CHAR with the display size and a terminator reads every value whole
// (and with the column size and a terminator, the values within it).
#include "DatabaseFile_p.h"
#include "DriverManagerFixture_p.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <map>
#include <string>
#include <vector>

using kyvo::test::LiteServer;
using kyvo::test::LiteServerOptions;

namespace {

// Row 1 holds ordinary values, rows 2 and 3 the extremes (negative numbers,
// doubles of 24 and 19 characters, a decimal of 33, text beyond ASCII with a
// character outside the BMP, a time stamp's milliseconds, a time of day of a
// million hours), row 4 nulls.
const char* const kInitSql =
    "CREATE TABLE sizes (id INTEGER, i INTEGER, b BIGINT, sm SMALLINT, ti TINYINT, r REAL, n DECIMAL(20,6),"
    " f BOOLEAN, s VARCHAR(20), x TEXT, bl BLOB, ts TIMESTAMP, dt DATE, tm TIME, u UUID);"
    "INSERT INTO sizes VALUES (1, 123, 1234567890, 12, 1, 1.5, 12.5, 1, 'abc', 'plain', X'0102',"
    " '2024-01-02 03:04:05', '2024-01-02', '01:02:03', '01234567-89ab-cdef-0123-456789abcdef');"
    "INSERT INTO sizes VALUES (2, -2147483648, -9223372036854775808, -32768, -128, -1.2345678901234567e-300,"
    " -1e-30, 0, 'h\xC3\xA9llo \xF0\x9F\x98\x80', '', X'', '2024-02-29 13:45:56.789', '2024-02-29',"
    " '12:34:56.789', 'ffffffff-ffff-ffff-ffff-ffffffffffff');"
    "INSERT INTO sizes VALUES (3, 2147483647, 9223372036854775807, 32767, 127, 0.30000000000000004,"
    " 123456789012.125, 1, 'x', 'a longer ascii text', X'00FF10AB', '9999-12-31 23:59:59.999', '9999-12-31',"
    " 3600000000.123, '00000000-0000-0000-0000-000000000001');"
    "INSERT INTO sizes (id) VALUES (4);"
    "CREATE TABLE grow (id INTEGER, t TEXT);"
    "INSERT INTO grow VALUES (1, 'a'), (2, 'b'), (3, 'abcd\xC3\xA9" "fghij'), (4, 'c'), (5, 'd'), (6, 'e'), (7, 'f'),"
    " (8, 'g'), (9, 'h'), (10, 'i'), (11, 'j'), (12, 'k');";

const char* const kSelectAll = "SELECT i, b, sm, ti, r, n, f, s, x, bl, ts, dt, tm, u FROM sizes ORDER BY id";
// The same with row 2's emoji, which Mac Roman cannot hold (its value would
// be refused as SQL_C_CHAR, 22018), as '?'.
const char* const kSelectAllMacRoman = "SELECT i, b, sm, ti, r, n, f, replace(s, char(128512), '?') AS s, x, bl, ts,"
                                       " dt, tm, u FROM sizes ORDER BY id";
constexpr SQLUSMALLINT kColumns = 14;

// What a column of the result of kSelectAll is described as, in a UTF-8
// connection: SQLDescribeCol's type, column size and decimal digits, and
// SQLColAttribute's SQL_DESC_LENGTH, SQL_DESC_PRECISION, SQL_DESC_DISPLAY_SIZE
// and SQL_DESC_OCTET_LENGTH.
struct Described {
    const char* name;
    SQLSMALLINT type;
    SQLULEN size;
    SQLSMALLINT digits;
    SQLLEN length;
    SQLLEN precision;
    SQLLEN display;
    SQLLEN octets;
};
const Described kDescribed[kColumns] = {
    // SQLite's INTEGER holds 64-bit integers.
    {"i", SQL_BIGINT, 19, 0, 19, 19, 20, 8},
    {"b", SQL_BIGINT, 19, 0, 19, 19, 20, 8},
    {"sm", SQL_SMALLINT, 5, 0, 5, 5, 6, 2},
    {"ti", SQL_TINYINT, 3, 0, 3, 3, 4, 1},
    {"r", SQL_DOUBLE, 15, 0, 15, 15, 24, 8},
    // A decimal is described as a double; its display size holds the
    // longest text read ("-0.000000000000000000000000000001").
    {"n", SQL_DOUBLE, 15, 0, 15, 15, 33, 8},
    {"f", SQL_BIT, 1, 0, 1, 1, 1, 1},
    // "héllo 😀": 11 bytes of UTF-8, 8 UTF-16 units, 4 bytes a unit as wide text.
    {"s", SQL_VARCHAR, 11, 0, 11, 11, 11, 32},
    {"x", SQL_VARCHAR, 19, 0, 19, 19, 19, 76},
    {"bl", SQL_BINARY, 4, 0, 4, 4, 8, 4},
    {"ts", SQL_TYPE_TIMESTAMP, 23, 3, 23, 3, 23, 16},
    {"dt", SQL_TYPE_DATE, 10, 0, 10, 0, 10, 6},
    // "1000000:00:00.123" widens the display size.
    {"tm", SQL_TYPE_TIME, 12, 3, 12, 3, 17, 6},
    {"u", SQL_GUID, 36, 0, 36, 36, 36, 16},
};

class ColumnSizesThroughDriverManagerTest : public kyvo::test::DriverManagerFixture {
protected:
    static void SetUpTestSuite()
    {
        LiteServerOptions options;
        options.initSql = kInitSql;
        sServer = new LiteServer(options);
        // The same rows in replies sent a few bytes at a time: values cut by
        // the ends of reads are read by their own readers and measured there.
        options.extraArgs = {"--test-chunk-bytes", "7"};
        sChunkedServer = new LiteServer(options);
    }
    static void TearDownTestSuite()
    {
        delete sServer;
        delete sChunkedServer;
        sServer = sChunkedServer = nullptr;
    }

    // Connects with the keys inKeys after the login (";CharsEncoding=...").
    void Connect(const std::wstring& inKeys = L"", LiteServer* inServer = sServer)
    {
        ASSERT_TRUE(inServer->Started()) << inServer->Error();
        WriteDataSource("KyvoSizes", kyvo::test::ServerSettings(*inServer));
        ConnectWide(DataSourceLogin("KyvoSizes", *inServer) + inKeys);
    }

    SQLLEN Attribute(SQLUSMALLINT inColumn, SQLUSMALLINT inField)
    {
        SQLLEN value = -12345;
        EXPECT_EQ(SQLColAttributeW(fStmt, inColumn, inField, nullptr, 0, nullptr, &value), SQL_SUCCESS)
            << inField << "\n"
            << Records();
        return value;
    }

    // Every value of every row of the open result, bound as SQL_C_CHAR in
    // buffers of inLengths[c] bytes, inRowset rows a fetch (column-wise);
    // "<null>" for a null. Each fetch must succeed without a warning.
    std::vector<std::vector<std::string>> ReadAsText(const std::vector<SQLLEN>& inLengths, SQLULEN inRowset)
    {
        std::vector<std::vector<char>> buffers(inLengths.size());
        std::vector<std::vector<SQLLEN>> indicators(inLengths.size(), std::vector<SQLLEN>(inRowset));
        EXPECT_EQ(SQLSetStmtAttrW(fStmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)inRowset, 0), SQL_SUCCESS);
        SQLULEN fetched = 0;
        EXPECT_EQ(SQLSetStmtAttrW(fStmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
        for (size_t c = 0; c < inLengths.size(); ++c) {
            buffers[c].assign(static_cast<size_t>(inLengths[c]) * inRowset, '\x7F');
            EXPECT_EQ(SQLBindCol(fStmt, static_cast<SQLUSMALLINT>(c + 1), SQL_C_CHAR, buffers[c].data(), inLengths[c],
                                 indicators[c].data()),
                      SQL_SUCCESS);
        }
        std::vector<std::vector<std::string>> rows;
        SQLRETURN rc;
        while ((rc = SQLFetch(fStmt)) != SQL_NO_DATA) {
            EXPECT_EQ(rc, SQL_SUCCESS) << "after row " << rows.size() << "\n" << Records();
            if (!SQL_SUCCEEDED(rc))
                break;
            for (SQLULEN r = 0; r < fetched; ++r) {
                std::vector<std::string> row;
                for (size_t c = 0; c < inLengths.size(); ++c) {
                    const char* text = buffers[c].data() + r * static_cast<size_t>(inLengths[c]);
                    const SQLLEN indicator = indicators[c][r];
                    if (indicator == SQL_NULL_DATA) {
                        row.push_back("<null>");
                        continue;
                    }
                    // Whole: the length given is the text's, and it fits before the terminator.
                    EXPECT_LT(indicator, inLengths[c]) << "column " << c + 1;
                    const size_t length = strnlen(text, static_cast<size_t>(inLengths[c]));
                    EXPECT_EQ(static_cast<SQLLEN>(length), indicator) << "column " << c + 1;
                    row.push_back(std::string(text, length));
                }
                rows.push_back(row);
            }
        }
        SQLFreeStmt(fStmt, SQL_UNBIND);
        SQLCloseCursor(fStmt);
        SQLSetStmtAttrW(fStmt, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
        SQLSetStmtAttrW(fStmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)1, 0);
        return rows;
    }

    static inline LiteServer* sServer = nullptr;
    static inline LiteServer* sChunkedServer = nullptr;
};

} // namespace

TEST_F(ColumnSizesThroughDriverManagerTest, EachTypeIsDescribedAsODBCDefinesIt)
{
    for (LiteServer* server : {sServer, sChunkedServer}) {
        SCOPED_TRACE(server == sServer ? "whole replies" : "replies in pieces");
        TearDown();
        Connect(L"", server);
        if (HasFatalFailure())
            return;
        ASSERT_EQ(kyvo::test::ExecDirect(fStmt, kSelectAll), SQL_SUCCESS) << Records();
        for (SQLUSMALLINT c = 1; c <= kColumns; ++c) {
            const Described& want = kDescribed[c - 1];
            SCOPED_TRACE(want.name);
            SQLSMALLINT type = 0;
            SQLULEN size = 0;
            SQLSMALLINT digits = -1;
            ASSERT_EQ(SQLDescribeColW(fStmt, c, nullptr, 0, nullptr, &type, &size, &digits, nullptr), SQL_SUCCESS)
                << Records();
            EXPECT_EQ(type, want.type);
            EXPECT_EQ(size, want.size);
            EXPECT_EQ(digits, want.digits);
            EXPECT_EQ(Attribute(c, SQL_DESC_LENGTH), want.length);
            EXPECT_EQ(Attribute(c, SQL_DESC_PRECISION), want.precision);
            EXPECT_EQ(Attribute(c, SQL_DESC_DISPLAY_SIZE), want.display);
            EXPECT_EQ(Attribute(c, SQL_DESC_OCTET_LENGTH), want.octets);
            // ODBC 2: length the octet length, precision the column size, scale
            // the decimal digits.
            EXPECT_EQ(Attribute(c, SQL_COLUMN_LENGTH), want.octets);
            EXPECT_EQ(Attribute(c, SQL_COLUMN_PRECISION), static_cast<SQLLEN>(want.size));
            EXPECT_EQ(Attribute(c, SQL_COLUMN_SCALE), want.digits);
            EXPECT_EQ(Attribute(c, SQL_COLUMN_DISPLAY_SIZE), want.display);
        }
    }
}

// The tools: every column as SQL_C_CHAR in a buffer of the display
// size and a terminator reads every value whole, row by row and a rowset at
// a time, in either narrow set (in Mac Roman a character is a byte); a buffer
// of the column size and a terminator reads the ordinary row whole.
TEST_F(ColumnSizesThroughDriverManagerTest, DisplaySizeBuffersHoldEveryValueWhole)
{
    for (const wchar_t* keys : {L"", L";CharsEncoding=ISO-8859-1"}) {
        SCOPED_TRACE(keys[0] == 0 ? "UTF-8" : "Mac Roman");
        const std::string selectAll = keys[0] == 0 ? kSelectAll : kSelectAllMacRoman;
        TearDown();
        Connect(keys);
        if (HasFatalFailure())
            return;
        ASSERT_EQ(kyvo::test::ExecDirect(fStmt, selectAll), SQL_SUCCESS) << Records();
        const std::vector<std::vector<std::string>> whole = ReadAsText(std::vector<SQLLEN>(kColumns, 256), 1);
        ASSERT_EQ(whole.size(), 4u);
        EXPECT_EQ(whole[1][0], "-2147483648");
        EXPECT_EQ(whole[1][4], "-1.2345678901234568E-300");
        EXPECT_EQ(whole[1][5], "-0.000000000000000000000000000001");
        EXPECT_EQ(whole[2][4], "0.30000000000000004");
        EXPECT_EQ(whole[2][10], "9999-12-31 23:59:59.999");
        EXPECT_EQ(whole[2][12], "1000000:00:00.123");

        for (SQLULEN rowset : {1, 4}) {
            SCOPED_TRACE(rowset);
            ASSERT_EQ(kyvo::test::ExecDirect(fStmt, selectAll), SQL_SUCCESS) << Records();
            std::vector<SQLLEN> lengths;
            for (SQLUSMALLINT c = 1; c <= kColumns; ++c)
                lengths.push_back(Attribute(c, SQL_DESC_DISPLAY_SIZE) + 1);
            EXPECT_EQ(ReadAsText(lengths, rowset), whole);
        }

        ASSERT_EQ(kyvo::test::ExecDirect(fStmt, selectAll + " LIMIT 1"), SQL_SUCCESS) << Records();
        std::vector<SQLLEN> lengths;
        for (SQLUSMALLINT c = 1; c <= kColumns; ++c) {
            SQLULEN size = 0;
            ASSERT_EQ(SQLDescribeColW(fStmt, c, nullptr, 0, nullptr, nullptr, &size, nullptr, nullptr), SQL_SUCCESS);
            // A binary column's size counts bytes, its text two hex digits a byte.
            lengths.push_back(c == 10 ? Attribute(c, SQL_DESC_DISPLAY_SIZE) + 1 : static_cast<SQLLEN>(size) + 1);
        }
        EXPECT_EQ(ReadAsText(lengths, 1), std::vector<std::vector<std::string>>{whole[0]});
    }
}

// A text column's sizes are those of the longest value of the rows last
// read from the server, its UTF-8 bytes counted when a size is asked for
// (SQLDescribeCol, SQLColAttribute, the IRD's fields, a copy of the IRD):
// the window that holds row 3's text, then a window without it, then the
// next result, each described by its own rows.
TEST_F(ColumnSizesThroughDriverManagerTest, TextSizesAreThoseOfTheRowsLastRead)
{
    Connect(L";DefaultPageSize=2");
    if (HasFatalFailure())
        return;
    auto size = [this] {
        SQLULEN value = 0;
        EXPECT_EQ(SQLDescribeColW(fStmt, 1, nullptr, 0, nullptr, nullptr, &value, nullptr, nullptr), SQL_SUCCESS);
        return value;
    };
    auto fetch = [this](int inRows) {
        for (int r = 0; r < inRows; ++r)
            ASSERT_EQ(SQLFetch(fStmt), SQL_SUCCESS) << Records();
    };
    SQLHDESC ird = SQL_NULL_HANDLE;
    ASSERT_EQ(SQLGetStmtAttrW(fStmt, SQL_ATTR_IMP_ROW_DESC, &ird, 0, nullptr), SQL_SUCCESS);

    // "abcdéfghij": 10 characters, 11 bytes of UTF-8, 40 bytes of wide text.
    ASSERT_EQ(kyvo::test::ExecDirect(fStmt, "SELECT t FROM grow ORDER BY id"), SQL_SUCCESS) << Records();
    EXPECT_EQ(size(), 1u); // the first page: "a", "b"
    fetch(3);              // row 3 comes in the second window
    SQLHDESC copy = SQL_NULL_HANDLE;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DESC, fDbc, &copy), SQL_SUCCESS);
    ASSERT_EQ(SQLCopyDesc(ird, copy), SQL_SUCCESS) << Records(SQL_HANDLE_DESC, copy);
    SQLLEN length = 0;
    EXPECT_EQ(SQLGetDescFieldW(copy, 1, SQL_DESC_LENGTH, &length, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(length, 11);
    SQLFreeHandle(SQL_HANDLE_DESC, copy);
    EXPECT_EQ(Attribute(1, SQL_DESC_OCTET_LENGTH), 40);

    fetch(4); // row 7: the third window, of single letters
    EXPECT_EQ(size(), 1u);
    EXPECT_EQ(Attribute(1, SQL_DESC_OCTET_LENGTH), 4);
    ASSERT_EQ(SQLCloseCursor(fStmt), SQL_SUCCESS);

    // Whichever size is asked first after the window came counts the UTF-8
    // forms: through the IRD, SQLColAttribute and SQLDescribeCol.
    for (SQLUSMALLINT field : {SQL_DESC_LENGTH, SQL_DESC_DISPLAY_SIZE, SQL_DESC_PRECISION}) {
        SCOPED_TRACE(field);
        ASSERT_EQ(kyvo::test::ExecDirect(fStmt, "SELECT t FROM grow ORDER BY id"), SQL_SUCCESS) << Records();
        fetch(3);
        SQLLEN value = 0;
        ASSERT_EQ(SQLGetDescFieldW(ird, 1, field, &value, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(value, 11);
        ASSERT_EQ(SQLCloseCursor(fStmt), SQL_SUCCESS);
    }
    ASSERT_EQ(kyvo::test::ExecDirect(fStmt, "SELECT t FROM grow ORDER BY id"), SQL_SUCCESS) << Records();
    fetch(3);
    EXPECT_EQ(Attribute(1, SQL_COLUMN_PRECISION), 11);
    ASSERT_EQ(SQLCloseCursor(fStmt), SQL_SUCCESS);
    ASSERT_EQ(kyvo::test::ExecDirect(fStmt, "SELECT t FROM grow ORDER BY id"), SQL_SUCCESS) << Records();
    fetch(3);
    EXPECT_EQ(size(), 11u);
    ASSERT_EQ(SQLCloseCursor(fStmt), SQL_SUCCESS);

    // A new result, its first page of two single letters: nothing of the
    // last one stays.
    ASSERT_EQ(kyvo::test::ExecDirect(fStmt, "SELECT t FROM grow WHERE id > 3 ORDER BY id"), SQL_SUCCESS) << Records();
    EXPECT_EQ(Attribute(1, SQL_DESC_PRECISION), 1);
    EXPECT_EQ(size(), 1u);
}

// A client that sizes its buffer by the display size, as Ruby's binding does
// through ODBC 2's SQLColAttributes, gets a later, longer value whole only
// when the first page holds every row: OpenQuery changes what SQLDescribeCol
// answers, not the display size of the first page.
TEST_F(ColumnSizesThroughDriverManagerTest, ADisplaySizedBufferHoldsEveryValueOnlyWhenTheFirstPageHoldsEveryRow)
{
    const struct {
        const wchar_t* keys;
        bool whole; // row 3, "abcdéfghij" (11 bytes), read whole
    } cases[] = {
        {L";DefaultPageSize=2", false},
        {L";DefaultPageSize=2;OpenQuery=true", false},
        {L";DefaultPageSize=1000000", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.keys, c.keys + wcslen(c.keys)));
        FreeHandles();
        Connect(c.keys);
        if (HasFatalFailure())
            return;
        ASSERT_EQ(kyvo::test::ExecDirect(fStmt, "SELECT t FROM grow ORDER BY id"), SQL_SUCCESS) << Records();
        const bool openQuery = wcsstr(c.keys, L"OpenQuery") != nullptr;
        SQLSMALLINT type = 0;
        SQLULEN size = 0;
        ASSERT_EQ(SQLDescribeColW(fStmt, 1, nullptr, 0, nullptr, &type, &size, nullptr, nullptr), SQL_SUCCESS);
        EXPECT_EQ(type, openQuery ? SQL_LONGVARCHAR : SQL_VARCHAR);
        if (openQuery) {
            EXPECT_EQ(size, 65535u);
        }
        SQLLEN display = 0;
        ASSERT_EQ(SQLColAttribute(fStmt, 1, SQL_COLUMN_DISPLAY_SIZE, nullptr, 0, nullptr, &display), SQL_SUCCESS)
            << Records();
        ASSERT_GT(display, 0);
        EXPECT_EQ(display >= 11, c.whole) << display;

        std::vector<char> buffer(static_cast<size_t>(display) + 1, '\x7F');
        SQLLEN indicator = 0;
        ASSERT_EQ(SQLBindCol(fStmt, 1, SQL_C_CHAR, buffer.data(), static_cast<SQLLEN>(buffer.size()), &indicator),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLFetch(fStmt), SQL_SUCCESS) << Records();
        ASSERT_EQ(SQLFetch(fStmt), SQL_SUCCESS) << Records();
        const SQLRETURN third = SQLFetch(fStmt);
        EXPECT_EQ(indicator, 11);
        if (c.whole) {
            EXPECT_EQ(third, SQL_SUCCESS) << Records();
            EXPECT_STREQ(buffer.data(), "abcd\xC3\xA9"
                                        "fghij");
        } else {
            // Cut, and said so: the client that ignores 01004 or takes the
            // indicator for what its buffer holds reads the wrong value.
            EXPECT_EQ(third, SQL_SUCCESS_WITH_INFO);
            EXPECT_EQ(kyvo::test::States(SQL_HANDLE_STMT, fStmt), std::vector<std::string>{"01004"});
            EXPECT_EQ(strlen(buffer.data()), buffer.size() - 1);
        }
    }
}

// SQLColumns and SQLGetTypeInfo answer the same sizes as the result's
// description: COLUMN_SIZE in digits or characters, BUFFER_LENGTH in bytes,
// the fraction digits of times and time stamps, radix 10 for numbers.
TEST_F(ColumnSizesThroughDriverManagerTest, CatalogSizesAgreeWithTheDescription)
{
    Connect();
    if (HasFatalFailure())
        return;
    auto longOf = [this](SQLUSMALLINT inColumn) {
        SQLINTEGER value = 0;
        SQLLEN indicator = 0;
        EXPECT_EQ(SQLGetData(fStmt, inColumn, SQL_C_SLONG, &value, 0, &indicator), SQL_SUCCESS) << Records();
        return indicator == SQL_NULL_DATA ? -1 : static_cast<int>(value);
    };

    struct Catalogued {
        int size, bufferLength, digits, radix;
    };
    const std::map<std::string, Catalogued> columns = {
        {"i", {19, 8, 0, 10}},   {"b", {19, 8, 0, 10}},   {"sm", {5, 2, 0, 10}},  {"ti", {3, 1, 0, 10}},
        {"r", {15, 8, 0, 10}},   {"n", {15, 8, 0, 10}},   {"f", {1, 1, 0, 2}},    {"s", {20, 40, 0, 0}},
        {"x", {256, 512, 0, 0}}, {"bl", {0, 0, 0, 0}},    {"ts", {23, 16, 3, 0}}, {"dt", {10, 6, 0, 0}},
        {"tm", {12, 6, 3, 0}},   {"u", {36, 16, 0, 2}},   {"id", {19, 8, 0, 10}},
    };
    ASSERT_EQ(SQLColumnsW(fStmt, nullptr, 0, nullptr, 0, (SQLWCHAR*)L"sizes", SQL_NTS, nullptr, 0), SQL_SUCCESS)
        << Records();
    size_t seen = 0;
    while (SQLFetch(fStmt) == SQL_SUCCESS) {
        char name[64] = {0};
        SQLLEN indicator = 0;
        ASSERT_EQ(SQLGetData(fStmt, 4, SQL_C_CHAR, name, sizeof name, &indicator), SQL_SUCCESS);
        SCOPED_TRACE(name);
        ASSERT_EQ(columns.count(name), 1u);
        const Catalogued& want = columns.at(name);
        EXPECT_EQ(longOf(7), want.size);
        EXPECT_EQ(longOf(8), want.bufferLength);
        EXPECT_EQ(longOf(9), want.digits);
        EXPECT_EQ(longOf(10), want.radix);
        ++seen;
    }
    EXPECT_EQ(seen, columns.size());
    ASSERT_EQ(SQLCloseCursor(fStmt), SQL_SUCCESS);

    // The types' COLUMN_SIZE is the column size of the result's description;
    // times and time stamps have a fixed scale of 3.
    struct Typed {
        int size, minimumScale, maximumScale;
    };
    const std::map<int, Typed> types = {
        {SQL_BIT, {1, 0, 0}},      {SQL_TINYINT, {3, 0, 0}},         {SQL_SMALLINT, {5, 0, 0}},
        {SQL_INTEGER, {10, 0, 0}}, {SQL_BIGINT, {19, 0, 0}},         {SQL_DOUBLE, {15, 0, 0}},
        {SQL_GUID, {36, 0, 0}},    {SQL_TYPE_TIMESTAMP, {23, 3, 3}}, {SQL_TYPE_TIME, {12, 3, 3}},
        {SQL_TYPE_DATE, {10, 0, 0}},
    };
    ASSERT_EQ(SQLGetTypeInfoW(fStmt, SQL_ALL_TYPES), SQL_SUCCESS) << Records();
    size_t typed = 0;
    while (SQLFetch(fStmt) == SQL_SUCCESS) {
        const int type = longOf(2);
        SCOPED_TRACE(type);
        const auto want = types.find(type);
        if (want == types.end())
            continue;
        EXPECT_EQ(longOf(3), want->second.size);
        EXPECT_EQ(longOf(14), want->second.minimumScale);
        EXPECT_EQ(longOf(15), want->second.maximumScale);
        ++typed;
    }
    EXPECT_EQ(typed, types.size() + 1); // two rows of SQL_DOUBLE
}

namespace {

// A column of no declared type whose first rows are small integers and whose
// row after them is a text of 30 characters (issue 109.5).
const char* const kMixedSql = "CREATE TABLE mixed (id INTEGER PRIMARY KEY, v);"
                              "INSERT INTO mixed VALUES (1, 1), (2, 2), (3, 3), (4, 4), (5, 5),"
                              " (100, 'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa'), (101, 7), (102, 8);";

class MixedColumnSizesThroughDriverManagerTest : public kyvo::test::DriverManagerFixture,
                                                 public ::testing::WithParamInterface<kyvo::test::ServerKind> {
protected:
    static void TearDownTestSuite() { sServers.Stop(); }
    static inline kyvo::test::ServerPerKind sServers;
};

} // namespace

// A column's kind and its sizes settle on the same rows, and the value that
// decides the kind is counted in the size. With pages of p rows, the query
// gives p small integers, then the text, then two integers: read on demand, as
// the rows an INSERT ... RETURNING writes into a fresh table, and as the first
// result of a text of two statements and the second of another (the server
// holds those whole). The project's server settles both on the first page,
// streamed or whole: the column is one of integers, which read as integers, and
// the text, read as a text, comes whole (as a value of its own kind; as an
// integer it fails its row alone, and the rows after it read on). A server that
// speaks the protocol alone settles its kind on every row and its sizes on the
// first page, as the limits say; a first page that holds every row makes both
// the same there too: a text column whose display size holds the text. A later
// result comes with no rows: its kinds are settled as the first result's, and
// until a fetch a text column's display size is 256. Every value read as text
// is sqlite3's, and so is what the INSERT wrote. Before, the streamed column
// was text for the row after the first page, sized by the first page's integers
// (1), and a whole result's still was: the text read cut in a buffer of its
// display size.
TEST_P(MixedColumnSizesThroughDriverManagerTest, KindAndSizesSettleOnTheSameRows)
{
    const bool ownKinds = GetParam() == kyvo::test::ServerKind::kOwn;
    LiteServer& server = sServers.For(GetParam(), kMixedSql);
    ASSERT_TRUE(server.Started()) << server.Error();
    const std::string text(30, 'a');
    int tables = 0;
    for (const int page : {1, 2, 5, 1000000}) {
        SCOPED_TRACE("DefaultPageSize=" + std::to_string(page));
        FreeHandles();
        ConnectTo(server, "KyvoMixed", "DefaultPageSize = " + std::to_string(page) + "\n");
        ASSERT_FALSE(HasFatalFailure());
        const int limit = std::min(page, 5);
        const std::string rows = "FROM mixed WHERE id <= " + std::to_string(limit) + " OR id >= 100 ORDER BY id";
        const std::string query = "SELECT v " + rows;
        const kyvo::test::Rows expected = kyvo::test::FileRows(server.DatabasePath(), query);
        ASSERT_EQ(expected.size(), static_cast<size_t>(limit + 3));
        ASSERT_EQ(expected[static_cast<size_t>(limit)].at(0), text);
        const bool firstPageHoldsAll = page >= limit + 3;
        const bool integers = ownKinds && !firstPageHoldsAll;

        for (const char* form : {"query", "INSERT ... RETURNING", "two statements", "a later result"}) {
            SCOPED_TRACE(form);
            // Executes the form; an INSERT writes into a table of its own each time.
            std::string written;
            const auto execute = [&] {
                if (form[0] == 'q')
                    return kyvo::test::ExecDirect(fStmt, query);
                if (form[0] == 't')
                    return kyvo::test::ExecDirect(fStmt, query + "; SELECT 1");
                if (form[0] == 'a') {
                    const SQLRETURN executed = kyvo::test::ExecDirect(fStmt, "SELECT 1; " + query);
                    return executed == SQL_SUCCESS ? SQLMoreResults(fStmt) : executed;
                }
                written = "fresh" + std::to_string(++tables);
                EXPECT_EQ(kyvo::test::ExecDirect(fStmt, "CREATE TABLE " + written + " (id INTEGER PRIMARY KEY, v)"),
                          SQL_SUCCESS)
                    << Records();
                return kyvo::test::ExecDirect(fStmt, "INSERT INTO " + written + " SELECT id, v " + rows + " RETURNING v");
            };

            ASSERT_EQ(execute(), SQL_SUCCESS) << Records();
            SQLSMALLINT type = 0;
            ASSERT_EQ(SQLDescribeColW(fStmt, 1, nullptr, 0, nullptr, &type, nullptr, nullptr, nullptr), SQL_SUCCESS);
            SQLLEN display = 0;
            ASSERT_EQ(SQLColAttributeW(fStmt, 1, SQL_DESC_DISPLAY_SIZE, nullptr, 0, nullptr, &display), SQL_SUCCESS);
            if (integers) {
                EXPECT_TRUE(type == SQL_INTEGER || type == SQL_BIGINT) << type;
            } else {
                EXPECT_EQ(type, SQL_VARCHAR);
                // Sized by the rows the kind was settled on when the first
                // page holds them all; by the first page alone otherwise; a
                // later result by no rows yet.
                EXPECT_EQ(display, form[0] == 'a' ? 256 : firstPageHoldsAll ? 30 : 1);
            }

            // Every value as text, whole, as sqlite3 reads it.
            for (size_t row = 0; row < expected.size(); ++row) {
                ASSERT_EQ(SQLFetch(fStmt), SQL_SUCCESS) << row << Records();
                char value[64] = {};
                SQLLEN indicator = 0;
                ASSERT_EQ(SQLGetData(fStmt, 1, SQL_C_CHAR, value, sizeof value, &indicator), SQL_SUCCESS)
                    << row << Records();
                EXPECT_EQ(std::string(value, static_cast<size_t>(indicator)), expected[row].at(0)) << row;
            }
            EXPECT_EQ(SQLFetch(fStmt), SQL_NO_DATA);
            ASSERT_EQ(SQLCloseCursor(fStmt), SQL_SUCCESS);
            if (!written.empty()) {
                EXPECT_EQ(kyvo::test::FileRows(server.DatabasePath(), "SELECT v FROM " + written + " ORDER BY id"),
                          expected);
            }

            // Integers read as integers; the text, as an integer, fails its
            // row alone.
            if (!integers)
                continue;
            ASSERT_EQ(execute(), SQL_SUCCESS) << Records();
            for (size_t row = 0; row < expected.size(); ++row) {
                ASSERT_EQ(SQLFetch(fStmt), SQL_SUCCESS) << row << Records();
                SQLBIGINT number = -1;
                const SQLRETURN read = SQLGetData(fStmt, 1, SQL_C_SBIGINT, &number, 0, nullptr);
                if (row == static_cast<size_t>(limit)) {
                    EXPECT_EQ(read, SQL_ERROR);
                    EXPECT_EQ(kyvo::test::States(SQL_HANDLE_STMT, fStmt), std::vector<std::string>{"22018"});
                } else {
                    EXPECT_EQ(read, SQL_SUCCESS) << row << Records();
                    EXPECT_EQ(std::to_string(number), expected[row].at(0)) << row;
                }
            }
            EXPECT_EQ(SQLFetch(fStmt), SQL_NO_DATA);
            ASSERT_EQ(SQLCloseCursor(fStmt), SQL_SUCCESS);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, MixedColumnSizesThroughDriverManagerTest,
                         ::testing::Values(kyvo::test::ServerKind::kOwn, kyvo::test::ServerKind::kProtocolAlone),
                         kyvo::test::ServerKindName);
