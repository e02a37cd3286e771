// The type of a column through the iODBC driver manager, as a generic report,
// export or copy tool reads it: for every declared type the server's tests
// use, SQLDescribeCol, SQLColAttribute, the IRD, SQLColumns and
// SQLSpecialColumns give the column one type, named as SQLGetTypeInfo lists
// it; a table copied through the driver, binding the columns as any of those
// answers says, is the same table, sqlite3 on the file judging; a date
// column's values read as ODBC's table for dates has them; ODBC 2
// applications and the MSAccess key see the ODBC 2 codes; an integer in a
// time column counts seconds; a duration's text is read into an interval to
// its last digit.
#include "CValues_p.h"
#include "DatabaseFile_p.h"
#include "DriverManagerFixture_p.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using kyvo::test::ExecDirect;
using kyvo::test::LiteServer;
using kyvo::test::ServerKind;

namespace {

// A column of each declared type the server's tests use, and the type an
// ODBC 3 application is told for it (a server that cannot tell dates from
// time stamps describes both as time stamps). A column declared DATE whose
// values carry a time of day holds time stamps.
struct DeclaredColumn {
    const char* name;
    const char* declared;
    SQLSMALLINT type;
};
const DeclaredColumn kColumns[] = {
    {"i", "INTEGER", SQL_BIGINT},      {"i32", "INT32", SQL_INTEGER},    {"b", "BIGINT", SQL_BIGINT},
    {"b64", "INT64", SQL_BIGINT},      {"sm", "SMALLINT", SQL_SMALLINT}, {"s16", "INT16", SQL_SMALLINT},
    {"ti", "TINYINT", SQL_TINYINT},    {"r", "REAL", SQL_DOUBLE},        {"n", "DECIMAL(20,6)", SQL_DOUBLE},
    {"f", "BOOLEAN", SQL_BIT},         {"v", "VARCHAR(20)", SQL_VARCHAR}, {"x", "TEXT", SQL_VARCHAR},
    {"bl", "BLOB", SQL_BINARY},        {"d", "DATE", SQL_TYPE_DATE},     {"dt", "DATETIME", SQL_TYPE_TIMESTAMP},
    {"ts", "TIMESTAMP", SQL_TYPE_TIMESTAMP}, {"tm", "TIME", SQL_TYPE_TIME}, {"u", "UUID", SQL_GUID},
    {"dtm", "DATE", SQL_TYPE_TIMESTAMP},
};
constexpr SQLUSMALLINT kColumnCount = sizeof kColumns / sizeof kColumns[0];

std::string ColumnList(const std::string& inPrefix = "")
{
    std::string list;
    for (const DeclaredColumn& column : kColumns)
        list += (list.empty() ? "" : ", ") + inPrefix + column.name;
    return list;
}

// A table of every declared type whose key is every column (so that
// SQLSpecialColumns names each).
std::string CreateTable(const std::string& inName)
{
    std::string sql = "CREATE TABLE " + inName + " (id INTEGER";
    for (const DeclaredColumn& column : kColumns)
        sql += std::string(", ") + column.name + " " + column.declared;
    return sql + ");";
}

// The rows of the copies: the extremes of the integers, reals and decimals
// stored as reals and as integers, text beyond ASCII and empty, bytes,
// dates, time stamps with milliseconds and at midnight (in a DATE column too),
// times of day, nulls.
// (A UUID written as SQL_C_GUID is stored in a text form of its own, not in
// its source's: no UUID is copied.)
const char* const kRows =
    "INSERT INTO src VALUES (1, 5000000000, 2147483647, 9223372036854775807, -9223372036854775808, 32767, -32768,"
    " -128, 0.1, 1234.56, 1, 'h\xC3\xA9llo', 'a longer text', X'00FF10', '2024-01-02', '2024-01-02 03:04:05.678',"
    " '2024-02-29 00:00:00', '12:34:56', NULL, '2024-01-02 10:00:00');"
    "INSERT INTO src VALUES (2, -1, -2147483648, 0, 1, 0, 1, 127, 1e308, 100, 0, '', '', X'', '9999-12-31',"
    " '1970-01-01 00:00:00.001', '2000-01-01 23:59:59', '00:00:00', NULL, '2024-01-03 00:00:00');"
    "INSERT INTO src (id) VALUES (3);";

// The verbose type and the subcode ODBC pairs with a concise type (-1: none).
std::pair<SQLSMALLINT, SQLSMALLINT> VerboseOf(SQLSMALLINT inType)
{
    if (inType >= SQL_TYPE_DATE && inType <= SQL_TYPE_TIMESTAMP)
        return {SQL_DATETIME, static_cast<SQLSMALLINT>(inType - 90)};
    if (inType >= SQL_INTERVAL_YEAR && inType <= SQL_INTERVAL_MINUTE_TO_SECOND)
        return {SQL_INTERVAL, static_cast<SQLSMALLINT>(inType - 100)};
    return {inType, -1};
}

// The C type ODBC gives values of an SQL type by default, which a generic
// tool binds.
SQLSMALLINT DefaultCType(SQLSMALLINT inType)
{
    switch (inType) {
    case SQL_BIT: return SQL_C_BIT;
    case SQL_TINYINT: return SQL_C_STINYINT;
    case SQL_SMALLINT: return SQL_C_SSHORT;
    case SQL_INTEGER: return SQL_C_SLONG;
    case SQL_BIGINT: return SQL_C_SBIGINT;
    case SQL_REAL: return SQL_C_FLOAT;
    case SQL_FLOAT:
    case SQL_DOUBLE: return SQL_C_DOUBLE;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY: return SQL_C_BINARY;
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR: return SQL_C_WCHAR;
    case SQL_TYPE_DATE: return SQL_C_TYPE_DATE;
    case SQL_TYPE_TIME: return SQL_C_TYPE_TIME;
    case SQL_TYPE_TIMESTAMP: return SQL_C_TYPE_TIMESTAMP;
    case SQL_GUID: return SQL_C_GUID;
    default: return SQL_C_CHAR;
    }
}

class TypesThroughDriverManagerTest : public kyvo::test::DriverManagerFixture,
                                      public ::testing::WithParamInterface<ServerKind> {
protected:
    void SetUp() override
    {
        ServeAndConnect(fServer, CreateTable("src") + kRows, "KyvoTypes", "", GetParam());
    }

    SQLSMALLINT Expected(const DeclaredColumn& inColumn) const
    {
        const bool dates = GetParam() == ServerKind::kOwn;
        return inColumn.type == SQL_TYPE_DATE && !dates ? SQL_TYPE_TIMESTAMP : inColumn.type;
    }

    // Column inColumn (1-based) of every row of the open result as text.
    std::vector<std::vector<std::string>> Fetch(SQLHSTMT inStatement, std::vector<SQLUSMALLINT> inColumns)
    {
        std::vector<std::vector<std::string>> rows;
        while (SQL_SUCCEEDED(SQLFetch(inStatement))) {
            std::vector<std::string> row;
            for (SQLUSMALLINT c : inColumns) {
                char text[256] = {0};
                SQLLEN indicator = 0;
                EXPECT_TRUE(SQL_SUCCEEDED(SQLGetData(inStatement, c, SQL_C_CHAR, text, sizeof text, &indicator)))
                    << Records(SQL_HANDLE_STMT, inStatement);
                row.push_back(indicator == SQL_NULL_DATA ? "<null>" : text);
            }
            rows.push_back(row);
        }
        SQLCloseCursor(inStatement);
        return rows;
    }

    // Copies src into a new table of the same declared types, reading each
    // column bound as the default C type of inTypes[c] and writing it with
    // parameters of that C type and SQL type; every fetch and execution must
    // succeed without a warning. Then src and the copy must hold the same
    // values of the same storage classes.
    void ExpectCopyKeepsEveryValue(const std::string& inCopy, const std::vector<SQLSMALLINT>& inTypes)
    {
        ASSERT_EQ(ExecDirect(fStmt, CreateTable(inCopy)), SQL_SUCCESS) << Records();
        SQLHSTMT insert = SQL_NULL_HANDLE;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, fDbc, &insert), SQL_SUCCESS);
        std::string marks = "?";
        for (SQLUSMALLINT c = 0; c < kColumnCount; ++c)
            marks += ", ?";
        const std::wstring text = kyvo::test::Wide("INSERT INTO " + inCopy + " (id, " + ColumnList() +
                                                   ") VALUES (" + marks + ")");
        ASSERT_EQ(SQLPrepareW(insert, const_cast<SQLWCHAR*>(text.c_str()), SQL_NTS), SQL_SUCCESS)
            << Records(SQL_HANDLE_STMT, insert);
        ASSERT_EQ(ExecDirect(fStmt, "SELECT id, " + ColumnList() + " FROM src ORDER BY id"), SQL_SUCCESS) << Records();
        std::vector<std::vector<char>> buffers(kColumnCount + 1, std::vector<char>(256));
        std::vector<SQLLEN> indicators(kColumnCount + 1);
        for (SQLUSMALLINT c = 0; c <= kColumnCount; ++c) {
            const SQLSMALLINT type = c == 0 ? SQL_BIGINT : inTypes[c - 1];
            const SQLSMALLINT cType = DefaultCType(type);
            ASSERT_EQ(SQLBindCol(fStmt, c + 1, cType, buffers[c].data(), 256, &indicators[c]), SQL_SUCCESS);
            ASSERT_EQ(SQLBindParameter(insert, c + 1, SQL_PARAM_INPUT, cType, type, 255, 3, buffers[c].data(), 256,
                                       &indicators[c]),
                      SQL_SUCCESS)
                << Records(SQL_HANDLE_STMT, insert);
        }
        SQLRETURN rc;
        while ((rc = SQLFetch(fStmt)) != SQL_NO_DATA) {
            ASSERT_EQ(rc, SQL_SUCCESS) << Records();
            ASSERT_EQ(SQLExecute(insert), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, insert);
        }
        SQLFreeHandle(SQL_HANDLE_STMT, insert);
        ASSERT_EQ(SQLCloseCursor(fStmt), SQL_SUCCESS);
        ASSERT_EQ(SQLFreeStmt(fStmt, SQL_UNBIND), SQL_SUCCESS);

        std::string judged = "id";
        for (const DeclaredColumn& column : kColumns)
            judged += std::string(", typeof(") + column.name + ") || ' ' || quote(" + column.name + ")";
        const std::string path = fServer->DatabasePath();
        EXPECT_EQ(kyvo::test::FileRows(path, "SELECT " + judged + " FROM " + inCopy + " ORDER BY id"),
                  kyvo::test::FileRows(path, "SELECT " + judged + " FROM src ORDER BY id"));
    }

    std::unique_ptr<LiteServer> fServer;
};

} // namespace

// Every answer gives the column one type, its verbose type and subcode a
// pair ODBC defines, and its name one that SQLGetTypeInfo lists with that
// code; SQLGetTypeInfo lists a type for every code.
TEST_P(TypesThroughDriverManagerTest, EveryAnswerGivesAColumnOneType)
{
    ASSERT_FALSE(HasFatalFailure());
    // The names SQLGetTypeInfo lists for each code, and its pairs.
    std::map<int, std::set<std::string>> listed;
    ASSERT_EQ(SQLGetTypeInfo(fStmt, SQL_ALL_TYPES), SQL_SUCCESS) << Records();
    for (const auto& row : Fetch(fStmt, {1, 2, 16, 17})) {
        const SQLSMALLINT code = static_cast<SQLSMALLINT>(std::stoi(row[1]));
        listed[code].insert(row[0]);
        const auto [verbose, subcode] = VerboseOf(code);
        EXPECT_EQ(row[2], std::to_string(verbose)) << row[0];
        EXPECT_EQ(row[3], subcode < 0 ? "<null>" : std::to_string(subcode)) << row[0];
    }

    // A table whose key is every column, for SQLSpecialColumns, with the
    // values of the copies: the answers come from them.
    std::string keyed = "CREATE TABLE keyed (";
    for (const DeclaredColumn& column : kColumns)
        keyed += std::string(column.name) + " " + column.declared + ", ";
    ASSERT_EQ(ExecDirect(fStmt, keyed + "PRIMARY KEY (" + ColumnList() + "));" + "INSERT INTO keyed SELECT " +
                                    ColumnList() + " FROM src"),
              SQL_SUCCESS)
        << Records();

    // The result's description.
    ASSERT_EQ(ExecDirect(fStmt, "SELECT " + ColumnList() + " FROM keyed"), SQL_SUCCESS) << Records();
    SQLHDESC ird = SQL_NULL_HANDLE;
    ASSERT_EQ(SQLGetStmtAttr(fStmt, SQL_ATTR_IMP_ROW_DESC, &ird, 0, nullptr), SQL_SUCCESS);
    for (SQLUSMALLINT c = 1; c <= kColumnCount; ++c) {
        const DeclaredColumn& column = kColumns[c - 1];
        SCOPED_TRACE(column.declared);
        const SQLSMALLINT want = Expected(column);
        SQLCHAR name[64] = {0};
        SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        ASSERT_EQ(SQLDescribeCol(fStmt, c, name, sizeof name, &nameLength, &type, &size, &digits, &nullable),
                  SQL_SUCCESS);
        EXPECT_EQ(type, want) << "SQLDescribeCol";
        SQLLEN concise = 0, verbose = 0, subcode = 0;
        ASSERT_EQ(SQLColAttribute(fStmt, c, SQL_DESC_CONCISE_TYPE, nullptr, 0, nullptr, &concise), SQL_SUCCESS);
        ASSERT_EQ(SQLColAttribute(fStmt, c, SQL_DESC_TYPE, nullptr, 0, nullptr, &verbose), SQL_SUCCESS);
        ASSERT_EQ(SQLColAttribute(fStmt, c, SQL_DESC_DATETIME_INTERVAL_CODE, nullptr, 0, nullptr, &subcode),
                  SQL_SUCCESS);
        EXPECT_EQ(concise, want) << "SQLColAttribute";
        EXPECT_EQ(verbose, VerboseOf(want).first);
        EXPECT_EQ(subcode, std::max<SQLSMALLINT>(VerboseOf(want).second, 0));
        SQLSMALLINT irdType = 0;
        ASSERT_EQ(SQLGetDescField(ird, c, SQL_DESC_CONCISE_TYPE, &irdType, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(irdType, want) << "the IRD";
        char typeName[64] = {0};
        ASSERT_EQ(SQLGetDescField(ird, c, SQL_DESC_TYPE_NAME, typeName, sizeof typeName, nullptr), SQL_SUCCESS);
        EXPECT_EQ(listed[want].count(typeName), 1u) << typeName << " is no name listed for " << want;
    }
    ASSERT_EQ(SQLCloseCursor(fStmt), SQL_SUCCESS);

    // The catalog's.
    ASSERT_EQ(SQLColumns(fStmt, nullptr, 0, nullptr, 0, (SQLCHAR*)"keyed", SQL_NTS, nullptr, 0), SQL_SUCCESS)
        << Records();
    const auto columns = Fetch(fStmt, {4, 5, 6, 14, 15});
    ASSERT_EQ(SQLSpecialColumns(fStmt, SQL_BEST_ROWID, nullptr, 0, nullptr, 0, (SQLCHAR*)"keyed", SQL_NTS,
                                SQL_SCOPE_SESSION, SQL_NULLABLE),
              SQL_SUCCESS)
        << Records();
    const auto special = Fetch(fStmt, {2, 3, 4});
    ASSERT_EQ(columns.size(), static_cast<size_t>(kColumnCount));
    ASSERT_EQ(special.size(), static_cast<size_t>(kColumnCount));
    for (SQLUSMALLINT c = 0; c < kColumnCount; ++c) {
        const DeclaredColumn& column = kColumns[c];
        SCOPED_TRACE(column.declared);
        const SQLSMALLINT want = Expected(column);
        const auto [verbose, subcode] = VerboseOf(want);
        EXPECT_EQ(columns[c], (std::vector<std::string>{column.name, std::to_string(want), columns[c][2],
                                                        std::to_string(verbose),
                                                        subcode < 0 ? "<null>" : std::to_string(subcode)}))
            << "SQLColumns";
        EXPECT_EQ(listed[want].count(columns[c][2]), 1u) << columns[c][2] << " is no name listed for " << want;
        EXPECT_EQ(special[c], (std::vector<std::string>{column.name, std::to_string(want), special[c][2]}))
            << "SQLSpecialColumns";
        EXPECT_EQ(listed[want].count(special[c][2]), 1u) << special[c][2] << " is no name listed for " << want;
    }
}

// A tool that copies a table binding each column as one of the answers says
// (SQLDescribeCol, SQLColAttribute, the IRD, SQLColumns: their default C
// types, and the type for the parameters) makes the same table: integers
// beyond 32 bits, dates as dates, time stamps with their milliseconds and at
// midnight, text, bytes, reals and decimals, nulls. Against a server that
// cannot tell dates from time stamps a date would come back a time stamp:
// the copy is made with the one that can.
TEST_P(TypesThroughDriverManagerTest, ACopyBindingByEachAnswerKeepsEveryValue)
{
    ASSERT_FALSE(HasFatalFailure());
    if (GetParam() != ServerKind::kOwn)
        GTEST_SKIP() << "dates are described as time stamps";
    // The answers, column by column.
    std::map<std::string, std::vector<SQLSMALLINT>> answers;
    ASSERT_EQ(ExecDirect(fStmt, "SELECT " + ColumnList() + " FROM src"), SQL_SUCCESS) << Records();
    SQLHDESC ird = SQL_NULL_HANDLE;
    ASSERT_EQ(SQLGetStmtAttr(fStmt, SQL_ATTR_IMP_ROW_DESC, &ird, 0, nullptr), SQL_SUCCESS);
    for (SQLUSMALLINT c = 1; c <= kColumnCount; ++c) {
        SQLCHAR name[64] = {0};
        SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        ASSERT_EQ(SQLDescribeCol(fStmt, c, name, sizeof name, &nameLength, &type, &size, &digits, &nullable),
                  SQL_SUCCESS);
        answers["SQLDescribeCol"].push_back(type);
        SQLLEN concise = 0;
        ASSERT_EQ(SQLColAttribute(fStmt, c, SQL_DESC_CONCISE_TYPE, nullptr, 0, nullptr, &concise), SQL_SUCCESS);
        answers["SQLColAttribute"].push_back(static_cast<SQLSMALLINT>(concise));
        SQLSMALLINT irdType = 0;
        ASSERT_EQ(SQLGetDescField(ird, c, SQL_DESC_CONCISE_TYPE, &irdType, 0, nullptr), SQL_SUCCESS);
        answers["IRD"].push_back(irdType);
    }
    ASSERT_EQ(SQLCloseCursor(fStmt), SQL_SUCCESS);
    ASSERT_EQ(SQLColumns(fStmt, nullptr, 0, nullptr, 0, (SQLCHAR*)"src", SQL_NTS, nullptr, 0), SQL_SUCCESS)
        << Records();
    for (const auto& row : Fetch(fStmt, {4, 5}))
        if (row[0] != "id")
            answers["SQLColumns"].push_back(static_cast<SQLSMALLINT>(std::stoi(row[1])));

    int copy = 0;
    for (const auto& [source, types] : answers) {
        SCOPED_TRACE("bound as " + source + " says");
        ASSERT_EQ(types.size(), static_cast<size_t>(kColumnCount));
        ExpectCopyKeepsEveryValue("copy" + std::to_string(++copy), types);
    }
}

// A column declared DATE is read as ODBC's table for dates has it: its own
// text ("yyyy-mm-dd"), a date, a time stamp at midnight, no time of day. A
// value with a time of day stored in it is not cut unseen: its whole text,
// its whole time stamp, and as a date 01S07.
TEST_P(TypesThroughDriverManagerTest, ADateColumnIsReadAsODBCsTableForDatesHasIt)
{
    ASSERT_FALSE(HasFatalFailure());
    if (GetParam() != ServerKind::kOwn)
        GTEST_SKIP() << "dates are described as time stamps";
    using kyvo::test::Bytes;
    ASSERT_EQ(ExecDirect(fStmt, "CREATE TABLE days (id INTEGER, d DATE);"
                                "INSERT INTO days VALUES (1, '2024-01-02'), (2, '2024-01-02 10:20:30.400')"),
              SQL_SUCCESS)
        << Records();
    const struct {
        int row;
        SQLSMALLINT cType;
        std::string bytes;
        const char* state;
    } cases[] = {
        {1, SQL_C_CHAR, std::string("2024-01-02", 11), ""},
        {1, SQL_C_WCHAR, kyvo::test::WideBytes(L"2024-01-02"), ""},
        {1, SQL_C_TYPE_DATE, Bytes(kyvo::test::Date(2024, 1, 2)), ""},
        {1, SQL_C_DEFAULT, Bytes(kyvo::test::Date(2024, 1, 2)), ""},
        {1, SQL_C_TYPE_TIMESTAMP, Bytes(kyvo::test::Stamp(2024, 1, 2, 0, 0, 0, 0)), ""},
        {1, SQL_C_TYPE_TIME, "", "07006"},
        {2, SQL_C_CHAR, std::string("2024-01-02 10:20:30.400", 24), ""},
        {2, SQL_C_TYPE_TIMESTAMP, Bytes(kyvo::test::Stamp(2024, 1, 2, 10, 20, 30, 400000000)), ""},
        {2, SQL_C_TYPE_DATE, Bytes(kyvo::test::Date(2024, 1, 2)), "01S07"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("row " + std::to_string(c.row) + " as C type " + std::to_string(c.cType));
        ASSERT_EQ(ExecDirect(fStmt, "SELECT d FROM days WHERE id = " + std::to_string(c.row)), SQL_SUCCESS)
            << Records();
        ASSERT_EQ(SQLFetch(fStmt), SQL_SUCCESS) << Records();
        std::string buffer(64, '\x5A');
        SQLLEN indicator = 0;
        const SQLRETURN rc = SQLGetData(fStmt, 1, c.cType, buffer.data(), 64, &indicator);
        const std::string state = c.state;
        if (state.empty()) {
            EXPECT_EQ(rc, SQL_SUCCESS) << Records();
        } else {
            EXPECT_EQ(rc, state == "01S07" ? SQL_SUCCESS_WITH_INFO : SQL_ERROR);
            EXPECT_EQ(Records().substr(0, 5), state) << Records();
        }
        if (state != "07006") {
            EXPECT_EQ(kyvo::test::Hex(buffer.substr(0, c.bytes.size())), kyvo::test::Hex(c.bytes));
        }
        ASSERT_EQ(SQLCloseCursor(fStmt), SQL_SUCCESS);
    }
}

// A column declared DATE is a date in an answer only when its values are
// dates alone, so that a tool that binds by any answer reads every value
// whole: one with a time of day among its values, its only one too, holds
// time stamps in the description of a result and in the catalog (which reads
// every value of the table), and before any row is read (a statement only
// prepared) every DATE column does. Read as each answer's C type, no value
// loses its time of day.
TEST_P(TypesThroughDriverManagerTest, ADateColumnIsADateOnlyWhenItsValuesAreDates)
{
    ASSERT_FALSE(HasFatalFailure());
    using kyvo::test::Bytes;
    const auto day = [](int d) { return Bytes(kyvo::test::Stamp(2024, 1, d, 0, 0, 0, 0)); };
    const struct {
        const char* name;
        const char* values;
        bool dates;
        std::vector<std::string> stamps; // the values read as time stamps, in their order
    } cases[] = {
        {"dates", "('2024-01-02'), (NULL), ('2024-01-03')", true, {day(2), "<null>", day(3)}},
        {"only nulls", "(NULL)", true, {"<null>"}},
        {"a time of day alone", "('2024-01-02 10:00:00')", false,
         {Bytes(kyvo::test::Stamp(2024, 1, 2, 10, 0, 0, 0))}},
        {"a date then a time of day", "('2024-01-02'), ('2024-01-03 23:59:59.999')", false,
         {day(2), Bytes(kyvo::test::Stamp(2024, 1, 3, 23, 59, 59, 999000000))}},
        {"midnight written out", "('2024-01-03 00:00:00')", false, {day(3)}},
    };
    const bool own = GetParam() == ServerKind::kOwn;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(ExecDirect(fStmt, std::string("DROP TABLE IF EXISTS days; CREATE TABLE days (d DATE);"
                                                "INSERT INTO days VALUES ") +
                                        c.values),
                  SQL_SUCCESS)
            << Records();
        const SQLSMALLINT valuesSay = own && c.dates ? SQL_TYPE_DATE : SQL_TYPE_TIMESTAMP;
        const auto described = [&] {
            SQLCHAR name[16] = {0};
            SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
            SQLULEN size = 0;
            EXPECT_EQ(SQLDescribeCol(fStmt, 1, name, sizeof name, &nameLength, &type, &size, &digits, &nullable),
                      SQL_SUCCESS);
            return type;
        };
        ASSERT_EQ(ExecDirect(fStmt, "SELECT d FROM days ORDER BY rowid"), SQL_SUCCESS) << Records();
        EXPECT_EQ(described(), valuesSay) << "the result";
        ASSERT_EQ(SQLCloseCursor(fStmt), SQL_SUCCESS);
        ASSERT_EQ(SQLColumns(fStmt, nullptr, 0, nullptr, 0, (SQLCHAR*)"days", SQL_NTS, nullptr, 0), SQL_SUCCESS)
            << Records();
        const auto catalogued = Fetch(fStmt, {5});
        ASSERT_EQ(catalogued.size(), 1u);
        EXPECT_EQ(catalogued[0][0], std::to_string(valuesSay)) << "SQLColumns";
        const std::wstring select = kyvo::test::Wide("SELECT d FROM days ORDER BY rowid");
        ASSERT_EQ(SQLPrepareW(fStmt, const_cast<SQLWCHAR*>(select.c_str()), SQL_NTS), SQL_SUCCESS) << Records();
        EXPECT_EQ(described(), SQL_TYPE_TIMESTAMP) << "prepared, before any row";

        // Every value read as the C type of each answer: whole.
        for (const SQLSMALLINT type : {valuesSay, static_cast<SQLSMALLINT>(SQL_TYPE_TIMESTAMP)}) {
            SCOPED_TRACE(type);
            ASSERT_EQ(SQLExecute(fStmt), SQL_SUCCESS) << Records();
            EXPECT_EQ(described(), valuesSay) << "executed";
            std::vector<std::string> read;
            while (SQLFetch(fStmt) == SQL_SUCCESS) {
                TIMESTAMP_STRUCT stamp{};
                DATE_STRUCT date{};
                const bool asDate = type == SQL_TYPE_DATE;
                SQLLEN indicator = 0;
                EXPECT_EQ(asDate ? SQLGetData(fStmt, 1, SQL_C_TYPE_DATE, &date, sizeof date, &indicator)
                                 : SQLGetData(fStmt, 1, SQL_C_TYPE_TIMESTAMP, &stamp, sizeof stamp, &indicator),
                          SQL_SUCCESS)
                    << Records();
                if (asDate)
                    stamp = kyvo::test::Stamp(date.year, date.month, date.day, 0, 0, 0, 0);
                read.push_back(indicator == SQL_NULL_DATA ? "<null>" : Bytes(stamp));
            }
            EXPECT_EQ(read, c.stamps);
            ASSERT_EQ(SQLCloseCursor(fStmt), SQL_SUCCESS);
        }
    }
}

// An ODBC 2 application sees ODBC 2's codes of dates, times and time stamps
// (SQL_DATE, SQL_TIME, SQL_TIMESTAMP) in every answer, and SQLGetTypeInfo
// lists them; with the MSAccess key every date and time is SQL_TIMESTAMP.
// Reals are SQL_DOUBLE, with the key or without.
TEST_P(TypesThroughDriverManagerTest, Odbc2ApplicationsAndTheMSAccessKeySeeODBC2sCodes)
{
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(ExecDirect(fStmt, "CREATE TABLE old (d DATE, ts TIMESTAMP, tm TIME, r REAL)"), SQL_SUCCESS)
        << Records();
    const bool dates = GetParam() == ServerKind::kOwn;
    for (const bool access : {false, true}) {
        SCOPED_TRACE(access ? "MSAccess" : "ODBC 2");
        const std::vector<std::string> want =
            access ? std::vector<std::string>{"11", "11", "11", "8"}
                   : std::vector<std::string>{dates ? "9" : "11", "11", "10", "8"};
        FreeHandles();
        ConnectWide(DataSourceLogin("KyvoTypes", *fServer) + (access ? L";MSAccess=true" : L""), SQL_OV_ODBC2);
        ASSERT_FALSE(HasFatalFailure());

        ASSERT_EQ(ExecDirect(fStmt, "SELECT d, ts, tm, r FROM old"), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, fStmt);
        std::vector<std::string> described, attributes;
        for (SQLUSMALLINT c = 1; c <= 4; ++c) {
            SQLCHAR name[16] = {0};
            SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
            SQLULEN size = 0;
            ASSERT_EQ(SQLDescribeCol(fStmt, c, name, sizeof name, &nameLength, &type, &size, &digits, &nullable),
                      SQL_SUCCESS);
            described.push_back(std::to_string(type));
            SQLLEN columnType = 0;
            ASSERT_EQ(SQLColAttributes(fStmt, c, SQL_COLUMN_TYPE, nullptr, 0, nullptr, &columnType), SQL_SUCCESS);
            attributes.push_back(std::to_string(columnType));
        }
        EXPECT_EQ(attributes, want) << "SQLColAttributes";
        EXPECT_EQ(described, want) << "SQLDescribeCol";
        ASSERT_EQ(SQLFreeStmt(fStmt, SQL_CLOSE), SQL_SUCCESS);

        ASSERT_EQ(SQLColumns(fStmt, nullptr, 0, nullptr, 0, (SQLCHAR*)"old", SQL_NTS, nullptr, 0), SQL_SUCCESS)
            << Records(SQL_HANDLE_STMT, fStmt);
        std::vector<std::string> catalogued;
        for (const auto& row : Fetch(fStmt, {5}))
            catalogued.push_back(row[0]);
        EXPECT_EQ(catalogued, want) << "SQLColumns";
        ASSERT_EQ(SQLGetTypeInfo(fStmt, SQL_ALL_TYPES), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, fStmt);
        std::set<std::string> listed;
        for (const auto& row : Fetch(fStmt, {2}))
            listed.insert(row[0]);
        for (const std::string& code : want)
            EXPECT_EQ(listed.count(code), 1u) << code << " is listed by SQLGetTypeInfo";
    }
}

// An integer stored in a time column is the seconds of the day it is, as a
// time parameter counts them (not milliseconds); a duration beyond a day
// written as a parameter is stored as its seconds and reads back the same.
TEST_P(TypesThroughDriverManagerTest, AnIntegerInATimeColumnCountsSeconds)
{
    ASSERT_FALSE(HasFatalFailure());
    using kyvo::test::Bytes;
    ASSERT_EQ(ExecDirect(fStmt, "CREATE TABLE times (id INTEGER, tm TIME);"
                                "INSERT INTO times VALUES (1, 45296), (2, 45296.5)"),
              SQL_SUCCESS)
        << Records();
    SQL_INTERVAL_STRUCT longer{};
    longer.interval_type = SQL_IS_DAY_TO_SECOND;
    longer.intval.day_second.day = 1;
    longer.intval.day_second.hour = 2;
    longer.intval.day_second.minute = 3;
    longer.intval.day_second.second = 4;
    longer.intval.day_second.fraction = 500000; // millionths: the APD's default precision
    SQLLEN length = sizeof longer;
    ASSERT_EQ(SQLBindParameter(fStmt, 1, SQL_PARAM_INPUT, SQL_C_INTERVAL_DAY_TO_SECOND, SQL_INTERVAL_DAY_TO_SECOND,
                               0, 3, &longer, sizeof longer, &length),
              SQL_SUCCESS);
    ASSERT_EQ(ExecDirect(fStmt, "INSERT INTO times VALUES (3, ?)"), SQL_SUCCESS) << Records();
    ASSERT_EQ(SQLFreeStmt(fStmt, SQL_RESET_PARAMS), SQL_SUCCESS);
    EXPECT_EQ(kyvo::test::FileRows(fServer->DatabasePath(), "SELECT typeof(tm), tm FROM times WHERE id = 3"),
              (kyvo::test::Rows{{"real", "93784.5"}}));

    ASSERT_EQ(ExecDirect(fStmt, "SELECT tm FROM times ORDER BY id"), SQL_SUCCESS) << Records();
    const char* const texts[] = {"12:34:56", "12:34:56.500", "26:03:04.500"};
    for (const char* text : texts) {
        ASSERT_EQ(SQLFetch(fStmt), SQL_SUCCESS) << Records();
        char buffer[32] = {0};
        SQLLEN indicator = 0;
        EXPECT_EQ(SQLGetData(fStmt, 1, SQL_C_CHAR, buffer, sizeof buffer, &indicator), SQL_SUCCESS) << Records();
        EXPECT_STREQ(buffer, text);
    }
    EXPECT_EQ(SQLFetch(fStmt), SQL_NO_DATA);
    ASSERT_EQ(SQLCloseCursor(fStmt), SQL_SUCCESS);

    ASSERT_EQ(ExecDirect(fStmt, "SELECT tm FROM times WHERE id = 1"), SQL_SUCCESS) << Records();
    ASSERT_EQ(SQLFetch(fStmt), SQL_SUCCESS) << Records();
    TIME_STRUCT time{};
    SQLLEN indicator = 0;
    EXPECT_EQ(SQLGetData(fStmt, 1, SQL_C_TYPE_TIME, &time, sizeof time, &indicator), SQL_SUCCESS) << Records();
    EXPECT_EQ(Bytes(time), Bytes(kyvo::test::Time(12, 34, 56)));
}

namespace {

// An interval structure as "[-]day hour:minute:second.fraction", with
// " 01S07" when its conversion cut a part, or the SQLSTATE of a refusal.
std::string IntervalRead(SQLRETURN inResult, const SQL_INTERVAL_STRUCT& inValue, SQLHSTMT inStatement)
{
    const std::vector<std::string> states = kyvo::test::States(SQL_HANDLE_STMT, inStatement);
    if (!SQL_SUCCEEDED(inResult))
        return states.empty() ? "failed without a record" : states[0];
    const SQL_DAY_SECOND_STRUCT& f = inValue.intval.day_second;
    return (inValue.interval_sign == SQL_TRUE ? "-" : "") + std::to_string(f.day) + " " + std::to_string(f.hour) +
           ":" + std::to_string(f.minute) + ":" + std::to_string(f.second) + "." + std::to_string(f.fraction) +
           (inResult == SQL_SUCCESS_WITH_INFO && !states.empty() ? " " + states[0] : "");
}

} // namespace

// A duration's text read into an interval C type, from a column declared
// INTERVAL (whose texts of a time of day the server sends as its durations)
// and from one without a type, with SQLGetData (ODBC's default precisions:
// 2 digits of leading field, 6 of fraction) and into a bound column whose
// ARD record says its precisions: as ODBC converts character data to an
// interval. A field after the leading one out of its range is 22018
// ('12:61:00' was read as 13:01:00, '23:59:60' as a day), a leading field
// beyond the leading precision 22015, a fraction finer than the seconds
// precision and fields below the type's last are cut with 01S07, and the
// fraction counts units of the precision ('00:00:00.0005' at 6 digits is
// 500; it was 0, unsaid).
TEST_P(TypesThroughDriverManagerTest, DurationTextsAreReadIntoIntervalsToTheirLastDigit)
{
    ASSERT_FALSE(HasFatalFailure());
    const struct {
        const char* value; // SQL
        SQLSMALLINT cType;
        SQLSMALLINT precision; // for the bound column; SQLGetData reads at 6
        SQLINTEGER leading;    // for the bound column; SQLGetData reads at 2
        const char* got;       // by SQLGetData
        const char* bound;     // into the bound column
    } cases[] = {
        {"'12:61:00'", SQL_C_INTERVAL_DAY_TO_SECOND, 6, 2, "22018", "22018"},
        {"'23:59:60'", SQL_C_INTERVAL_HOUR_TO_SECOND, 6, 2, "22018", "22018"},
        {"'1 24:00:00'", SQL_C_INTERVAL_DAY_TO_SECOND, 6, 2, "22018", "22018"},
        {"'00:00:00.0005'", SQL_C_INTERVAL_SECOND, 6, 2, "0 0:0:0.500", "0 0:0:0.500"},
        {"'00:00:00.0005'", SQL_C_INTERVAL_MINUTE_TO_SECOND, 3, 2, "0 0:0:0.500", "0 0:0:0.0 01S07"},
        {"'01:02:03.5'", SQL_C_INTERVAL_MINUTE, 0, 2, "0 0:62:0.0 01S07", "0 0:62:0.0 01S07"},
        {"'01:02:03.5'", SQL_C_INTERVAL_HOUR_TO_SECOND, 1, 2, "0 1:2:3.500000", "0 1:2:3.5"},
        {"'-1 02:03:04.25'", SQL_C_INTERVAL_DAY_TO_SECOND, 2, 2, "-1 2:3:4.250000", "-1 2:3:4.25"},
        {"'36:00:00'", SQL_C_INTERVAL_DAY_TO_HOUR, 0, 2, "1 12:0:0.0", "1 12:0:0.0"},
        {"'100:00:00'", SQL_C_INTERVAL_HOUR, 0, 3, "22015", "0 100:0:0.0"},
        {"'99:59:59.999999'", SQL_C_INTERVAL_HOUR_TO_SECOND, 6, 2, "0 99:59:59.999999", "0 99:59:59.999999"},
        {"5400", SQL_C_INTERVAL_MINUTE_TO_SECOND, 0, 2, "0 0:90:0.0", "0 0:90:0.0"},
    };
    std::string insert = "CREATE TABLE spans (id INTEGER, d INTERVAL, u);";
    for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k)
        insert += "INSERT INTO spans VALUES (" + std::to_string(k) + ", " + cases[k].value + ", " + cases[k].value +
                  ");";
    ASSERT_EQ(ExecDirect(fStmt, insert), SQL_SUCCESS) << Records();
    SQLHDESC ard = SQL_NULL_HANDLE;
    ASSERT_EQ(SQLGetStmtAttr(fStmt, SQL_ATTR_APP_ROW_DESC, &ard, 0, nullptr), SQL_SUCCESS);
    for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
        const auto& c = cases[k];
        for (const char* column : {"d", "u"}) {
            SCOPED_TRACE(std::string(c.value) + " in " + column + " as " + std::to_string(c.cType));
            const std::string query = std::string("SELECT ") + column + " FROM spans WHERE id = " + std::to_string(k);
            ASSERT_EQ(ExecDirect(fStmt, query), SQL_SUCCESS) << Records();
            ASSERT_EQ(SQLFetch(fStmt), SQL_SUCCESS) << Records();
            SQL_INTERVAL_STRUCT got{};
            SQLLEN indicator = 0;
            const SQLRETURN gotResult = SQLGetData(fStmt, 1, c.cType, &got, sizeof got, &indicator);
            EXPECT_EQ(IntervalRead(gotResult, got, fStmt), c.got);
            ASSERT_EQ(SQLCloseCursor(fStmt), SQL_SUCCESS);

            SQL_INTERVAL_STRUCT bound{};
            ASSERT_EQ(SQLBindCol(fStmt, 1, c.cType, &bound, sizeof bound, &indicator), SQL_SUCCESS);
            ASSERT_EQ(SQLSetDescField(ard, 1, SQL_DESC_PRECISION, reinterpret_cast<SQLPOINTER>(c.precision), 0),
                      SQL_SUCCESS);
            ASSERT_EQ(SQLSetDescField(ard, 1, SQL_DESC_DATETIME_INTERVAL_PRECISION,
                                      reinterpret_cast<SQLPOINTER>(static_cast<SQLLEN>(c.leading)), 0),
                      SQL_SUCCESS);
            ASSERT_EQ(ExecDirect(fStmt, query), SQL_SUCCESS) << Records();
            const SQLRETURN boundResult = SQLFetch(fStmt);
            EXPECT_EQ(IntervalRead(boundResult, bound, fStmt), c.bound);
            ASSERT_EQ(SQLCloseCursor(fStmt), SQL_SUCCESS);
            ASSERT_EQ(SQLFreeStmt(fStmt, SQL_UNBIND), SQL_SUCCESS);
        }
    }
}

// Issue 110: values read into interval C types as SQL and ODBC define
// them, with SQLGetData and into bound columns, from a column declared
// INTERVAL and from one without a type, as sqlite3 stores them there:
// - an interval literal with precisions in its qualifier, each field in its
//   place ({INTERVAL '1:30' MINUTE(2) TO SECOND} was read as 1 h 30 min);
//   a malformed one 22018 (they were read as the quoted text's seconds);
// - an ISO 8601 duration of years or months 22018 (P1M was 30 days), its
//   fraction to its last digit, 01S07 when cut;
// - a number, or a number's text, that many of a single field (SELECT 7
//   read as SQL_C_INTERVAL_HOUR was 0 hours with 01S07), 22015 past the
//   leading precision; seconds of more fields. A number in the column of
//   durations is the duration the server reads it as: its seconds.
TEST_P(TypesThroughDriverManagerTest, IntervalTextsAndNumbersAreReadInTheTypesFields)
{
    ASSERT_FALSE(HasFatalFailure());
    const struct {
        const char* value; // SQL
        SQLSMALLINT cType;
        const char* inDurations; // the column declared INTERVAL
        const char* inUntyped;   // the column without a type
    } cases[] = {
        {"'{INTERVAL ''1:30'' MINUTE(2) TO SECOND}'", SQL_C_INTERVAL_SECOND, "0 0:0:90.0", "0 0:0:90.0"},
        {"'{INTERVAL ''1:30'' MINUTE(2) TO SECOND}'", SQL_C_INTERVAL_HOUR_TO_SECOND, "0 0:1:30.0", "0 0:1:30.0"},
        {"'INTERVAL -''1:30.25'' MINUTE(2) TO SECOND(3)'", SQL_C_INTERVAL_MINUTE_TO_SECOND, "-0 0:1:30.250000",
         "-0 0:1:30.250000"},
        {"'{INTERVAL ''163'' HOUR(2)}'", SQL_C_INTERVAL_HOUR, "22018", "22018"},
        {"'{INTERVAL ''5'' DAY} x'", SQL_C_INTERVAL_DAY, "22018", "22018"},
        {"'{INTERVAL ''5'' DAY}}'", SQL_C_INTERVAL_DAY, "22018", "22018"},
        {"'{INTERVAL ''5'' DAY'", SQL_C_INTERVAL_DAY, "22018", "22018"},
        {"'P1M'", SQL_C_INTERVAL_DAY_TO_SECOND, "22018", "22018"},
        {"'P1Y'", SQL_C_INTERVAL_DAY, "22018", "22018"},
        {"'PT0.0005S'", SQL_C_INTERVAL_SECOND, "0 0:0:0.500", "0 0:0:0.500"},
        {"'PT1.0000005S'", SQL_C_INTERVAL_SECOND, "0 0:0:1.0 01S07", "0 0:0:1.0 01S07"},
        {"'P1DT2H'", SQL_C_INTERVAL_DAY_TO_HOUR, "1 2:0:0.0", "1 2:0:0.0"},
        {"'1:30'", SQL_C_INTERVAL_MINUTE_TO_SECOND, "0 0:1:30.0", "0 0:1:30.0"},
        {"7", SQL_C_INTERVAL_HOUR, "0 0:0:0.0 01S07", "0 7:0:0.0"},
        {"7", SQL_C_INTERVAL_DAY, "0 0:0:0.0 01S07", "7 0:0:0.0"},
        {"-7", SQL_C_INTERVAL_MINUTE, "-0 0:0:0.0 01S07", "-0 0:7:0.0"},
        {"7", SQL_C_INTERVAL_SECOND, "0 0:0:7.0", "0 0:0:7.0"},
        {"100", SQL_C_INTERVAL_HOUR, "0 0:0:0.0 01S07", "22015"},
        {"7.5", SQL_C_INTERVAL_HOUR, "0 0:0:0.0 01S07", "0 7:0:0.0 01S07"},
        {"90", SQL_C_INTERVAL_MINUTE_TO_SECOND, "0 0:1:30.0", "0 0:1:30.0"},
        // Two days as the server stores them: a duration among durations, a
        // number elsewhere.
        {"172800", SQL_C_INTERVAL_DAY, "2 0:0:0.0", "22015"},
        {"172800", SQL_C_INTERVAL_DAY_TO_SECOND, "2 0:0:0.0", "2 0:0:0.0"},
    };
    std::string insert = "CREATE TABLE spans (id INTEGER, d INTERVAL, u);";
    for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k)
        insert += "INSERT INTO spans VALUES (" + std::to_string(k) + ", " + cases[k].value + ", " + cases[k].value +
                  ");";
    ASSERT_EQ(ExecDirect(fStmt, insert), SQL_SUCCESS) << Records();
    for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
        const auto& c = cases[k];
        for (const char* column : {"d", "u"}) {
            SCOPED_TRACE(std::string(c.value) + " in " + column + " as " + std::to_string(c.cType));
            const char* const expected = column[0] == 'd' ? c.inDurations : c.inUntyped;
            const std::string query = std::string("SELECT ") + column + " FROM spans WHERE id = " + std::to_string(k);
            ASSERT_EQ(ExecDirect(fStmt, query), SQL_SUCCESS) << Records();
            ASSERT_EQ(SQLFetch(fStmt), SQL_SUCCESS) << Records();
            SQL_INTERVAL_STRUCT got{};
            SQLLEN indicator = 0;
            EXPECT_EQ(IntervalRead(SQLGetData(fStmt, 1, c.cType, &got, sizeof got, &indicator), got, fStmt),
                      expected);
            ASSERT_EQ(SQLCloseCursor(fStmt), SQL_SUCCESS);

            SQL_INTERVAL_STRUCT bound{};
            ASSERT_EQ(SQLBindCol(fStmt, 1, c.cType, &bound, sizeof bound, &indicator), SQL_SUCCESS);
            ASSERT_EQ(ExecDirect(fStmt, query), SQL_SUCCESS) << Records();
            EXPECT_EQ(IntervalRead(SQLFetch(fStmt), bound, fStmt), expected);
            ASSERT_EQ(SQLCloseCursor(fStmt), SQL_SUCCESS);
            ASSERT_EQ(SQLFreeStmt(fStmt, SQL_UNBIND), SQL_SUCCESS);
        }
    }

    // The number of a statement's own, as the issue read it.
    ASSERT_EQ(ExecDirect(fStmt, "SELECT 7"), SQL_SUCCESS) << Records();
    ASSERT_EQ(SQLFetch(fStmt), SQL_SUCCESS) << Records();
    SQL_INTERVAL_STRUCT hours{};
    SQLLEN indicator = 0;
    EXPECT_EQ(IntervalRead(SQLGetData(fStmt, 1, SQL_C_INTERVAL_HOUR, &hours, sizeof hours, &indicator), hours, fStmt),
              "0 7:0:0.0");
    ASSERT_EQ(SQLCloseCursor(fStmt), SQL_SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Servers, TypesThroughDriverManagerTest,
                         ::testing::Values(ServerKind::kOwn, ServerKind::kProtocolAlone), kyvo::test::ServerKindName);
