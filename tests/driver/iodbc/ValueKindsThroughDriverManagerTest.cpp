// Results whose first page (100 rows, the default) gives a column a kind
// that a later row's value does not have, through the iODBC driver manager
// from kyvo-liteserver, streamed or held whole: every row arrives, each
// value as it is stored, through the usual conversion to the C type it is
// read as (text whole, a time stamp with its microseconds, a text in a column
// of time stamps a time stamp only when it is one); a C type that cannot take
// the value fails that row alone, and the column keeps the description it
// had. At
// rowsets of 1 and 100, bound and read with SQLGetData. A server that does
// not offer values of their own kind ends such a result at that row, with
// an error that names the row and the column and asks for no retry.
#include "CValues_p.h"
#include "DatabaseFile_p.h"
#include "DriverManagerFixture_p.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

using kyvo::test::Bytes;
using kyvo::test::Date;
using kyvo::test::LiteServer;
using kyvo::test::ServerKind;
using kyvo::test::Stamp;

namespace {

constexpr int kRows = 250;
constexpr int kOdd = 150; // the id of the row that holds the odd value

// 250 rows; in each column row 150 (and for the dates row 160 too, for the
// time stamps rows 151 to 156) holds a value that the kind its first 100
// rows give it does not carry: in the second column of dates a time of day.
std::string InitSql()
{
    return "CREATE TABLE facts (id INTEGER PRIMARY KEY, n INTEGER, nt INTEGER, d DATE, sm SMALLINT, dt DATETIME,"
           " ev TIMESTAMP, dd DATE);"
           "INSERT INTO facts WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 250)"
           " SELECT i, i, i, date('2024-01-01', '+' || i || ' days'), i, datetime(1700000000 + i, 'unixepoch'),"
           " datetime(1700000000 + i, 'unixepoch'), '2024-01-02' FROM c;"
           "UPDATE facts SET n = 3000000000, nt = 'N/A', d = '', sm = 40000, dt = '2024-01-02 03:04:05.123456',"
           " dd = '2024-06-01 10:20:30.400' WHERE id = 150;"
           "UPDATE facts SET d = '05/06/2024' WHERE id = 160;"
           // Texts in a column of time stamps: a time of day, an offset, and
           // texts that are no time stamps though they hold digits.
           "UPDATE facts SET ev = CASE id WHEN 150 THEN '03:02:24' WHEN 151 THEN 'C3A9C3A9'"
           " WHEN 152 THEN '1940-09-16 20:27:25+02:00' WHEN 153 THEN '24:00:00' WHEN 154 THEN '24-01-02'"
           " WHEN 155 THEN '2024-01-02T10:11:12-05:00' WHEN 156 THEN '2024-02-30 10:00:00' END"
           " WHERE id BETWEEN 150 AND 156;"
           // Amounts stored as integers, with a half from id 150 on: the
           // sums are whole, then not.
           "CREATE TABLE sales (id INTEGER, amount NUMERIC);"
           "INSERT INTO sales SELECT id, 1 FROM facts UNION ALL SELECT id, 2 FROM facts"
           " UNION ALL SELECT id, 0.5 FROM facts WHERE id >= 150;";
}

// What reading row id as the case's C type gives: its bytes (text without
// its terminator), or the SQLSTATE of a failing row, or of a warning along
// with the bytes; or anything that succeeds.
struct Expected {
    std::string fState; // empty: success
    std::string fBytes;
    bool fAny = false;
    std::string fOr = {}; // other bytes that may be read (a date of the day after fBytes's)
};
Expected Value(const std::string& inBytes) { return Expected{"", inBytes}; }
Expected Fails(const char* inState) { return Expected{inState, ""}; }
Expected Warns(const char* inState, const std::string& inBytes) { return Expected{inState, inBytes}; }
Expected Any() { return Expected{"", "", true}; }
bool IsError(const Expected& inExpected) { return !inExpected.fState.empty() && inExpected.fState.substr(0, 2) != "01"; }

struct Case {
    const char* fWhat;
    std::string fQuery; // two columns: the id, the value
    SQLSMALLINT fCType;
    SQLLEN fSize; // of the buffer
    std::function<Expected(int)> fExpect;
};

std::vector<Case> Cases()
{
    const auto big = [](int64_t v) { return Bytes(static_cast<SQLBIGINT>(v)); };
    const auto slong = [](int64_t v) { return Bytes(static_cast<SQLINTEGER>(v)); };
    const char* const times = "SELECT id, id * 10000000 FROM facts ORDER BY id";
    const char* const sums = "SELECT id, sum(amount) FROM sales GROUP BY id ORDER BY id";
    const char* const cases = "SELECT id, CASE WHEN id < 150 THEN id ELSE 'many' END FROM facts ORDER BY id";
    // A text in a column of time stamps is one only when it is one: a time
    // of day is on today's date (or the next day's, for a run that passes
    // midnight), an offset gives the same instant in UTC.
    const kyvo::test::Days days = kyvo::test::TodayAndTomorrow();
    const auto atThree = [](const DATE_STRUCT& inDay) {
        return Bytes(Stamp(inDay.year, inDay.month, inDay.day, 3, 2, 24, 0));
    };
    const Expected timeOfDay{"", atThree(days.today), false, atThree(days.tomorrow)};
    const auto evStamp = [=](int id) {
        switch (id) {
        case 150: return timeOfDay;
        case 152: return Value(Bytes(Stamp(1940, 9, 16, 18, 27, 25, 0)));
        case 155: return Value(Bytes(Stamp(2024, 1, 2, 15, 11, 12, 0)));
        case 151:
        case 153:
        case 154:
        case 156: return Fails("22018");
        default: {
            // 1700000000 is 2023-11-14 22:13:20 UTC.
            const int s = 20 + id;
            return Value(Bytes(Stamp(2023, 11, 14, 22, 13 + s / 60, s % 60, 0)));
        }
        }
    };
    return {
        // Past 32 bits from row 215 on.
        {"a product past 32 bits", times, SQL_C_SBIGINT, 8, [=](int id) { return Value(big(id * 10000000LL)); }},
        {"a product past 32 bits as a 32-bit integer", times, SQL_C_SLONG, 4,
         [=](int id) { return id <= 214 ? Value(slong(id * 10000000LL)) : Fails("22003"); }},
        {"a product past 32 bits as text", times, SQL_C_CHAR, 32,
         [](int id) { return Value(std::to_string(id * 10000000LL)); }},
        {"sums that stop being whole", sums, SQL_C_DOUBLE, 8,
         [](int id) { return Value(Bytes(id < kOdd ? 3.0 : 3.5)); }},
        {"sums that stop being whole as an integer", sums, SQL_C_SLONG, 4,
         [=](int id) { return id < kOdd ? Value(slong(3)) : Warns("01S07", slong(3)); }},
        {"an INTEGER column holding 3000000000", "SELECT id, n FROM facts ORDER BY id", SQL_C_SBIGINT, 8,
         [=](int id) { return Value(big(id == kOdd ? 3000000000LL : id)); }},
        {"an INTEGER column holding 3000000000 as a 32-bit integer", "SELECT id, n FROM facts ORDER BY id",
         SQL_C_SLONG, 4, [=](int id) { return id == kOdd ? Fails("22003") : Value(slong(id)); }},
        {"an INTEGER column holding 'N/A'", "SELECT id, nt FROM facts ORDER BY id", SQL_C_CHAR, 16,
         [](int id) { return Value(id == kOdd ? "N/A" : std::to_string(id)); }},
        {"an INTEGER column holding 'N/A' as an integer", "SELECT id, nt FROM facts ORDER BY id", SQL_C_SLONG, 4,
         [=](int id) { return id == kOdd ? Fails("22018") : Value(slong(id)); }},
        {"a DATE column holding '' and another form", "SELECT id, d FROM facts ORDER BY id", SQL_C_CHAR, 32,
         [](int id) { return id == kOdd ? Value("") : id == 160 ? Value("05/06/2024") : Any(); }},
        {"a DATE column holding '' and another form as a date", "SELECT id, d FROM facts ORDER BY id", SQL_C_TYPE_DATE, 6,
         [](int id) {
             // 2024-01-01 and id days.
             int y = 2024, m = 1, d = 1 + id;
             const int lengths[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
             while (d > lengths[m - 1])
                 d -= lengths[m++ - 1];
             return id == kOdd || id == 160 ? Fails("22018") : Value(Bytes(Date(y, m, d)));
         }},
        {"a SMALLINT above 32767", "SELECT id, sm FROM facts ORDER BY id", SQL_C_SLONG, 4,
         [=](int id) { return Value(slong(id == kOdd ? 40000 : id)); }},
        {"a SMALLINT above 32767 as a short", "SELECT id, sm FROM facts ORDER BY id", SQL_C_SSHORT, 2,
         [](int id) { return id == kOdd ? Fails("22003") : Value(Bytes(static_cast<SQLSMALLINT>(id))); }},
        {"a CASE giving a number then text", cases, SQL_C_CHAR, 16,
         [](int id) { return Value(id < kOdd ? std::to_string(id) : "many"); }},
        {"a CASE giving a number then text as an integer", cases, SQL_C_SLONG, 4,
         [=](int id) { return id < kOdd ? Value(slong(id)) : Fails("22018"); }},
        {"a DATETIME with microseconds after whole seconds", "SELECT id, dt FROM facts ORDER BY id",
         SQL_C_TYPE_TIMESTAMP, 16,
         [](int id) {
             // 1700000000 is 2023-11-14 22:13:20 UTC.
             const int s = 20 + id;
             return Value(Bytes(id == kOdd ? Stamp(2024, 1, 2, 3, 4, 5, 123456000u)
                                           : Stamp(2023, 11, 14, 22, 13 + s / 60, s % 60, 0)));
         }},
        {"a DATETIME with microseconds as text", "SELECT id, dt FROM facts ORDER BY id", SQL_C_CHAR, 40,
         [](int id) { return id == kOdd ? Value("2024-01-02 03:04:05.123456") : Any(); }},
        {"a TIMESTAMP holding texts", "SELECT id, ev FROM facts ORDER BY id", SQL_C_TYPE_TIMESTAMP, 16, evStamp},
        {"a TIMESTAMP holding texts as its default C type", "SELECT id, ev FROM facts ORDER BY id", SQL_C_DEFAULT,
         16, evStamp},
        {"a TIMESTAMP holding texts as a date", "SELECT id, ev FROM facts ORDER BY id", SQL_C_TYPE_DATE, 6,
         [](int id) {
             if (id == 152)
                 return Warns("01S07", Bytes(Date(1940, 9, 16)));
             if (id == 155)
                 return Warns("01S07", Bytes(Date(2024, 1, 2)));
             return id >= 150 && id <= 156 ? Fails("22018") : Warns("01S07", Bytes(Date(2023, 11, 14)));
         }},
        // Described as dates: the first page holds dates alone.
        {"a DATE column of dates, then a time of day, as text", "SELECT id, dd FROM facts ORDER BY id", SQL_C_CHAR, 32,
         [](int id) { return Value(id == kOdd ? "2024-06-01 10:20:30.400" : "2024-01-02"); }},
        {"a DATE column of dates, then a time of day, as a time stamp", "SELECT id, dd FROM facts ORDER BY id",
         SQL_C_TYPE_TIMESTAMP, 16,
         [](int id) {
             return Value(Bytes(id == kOdd ? Stamp(2024, 6, 1, 10, 20, 30, 400000000u) : Stamp(2024, 1, 2, 0, 0, 0, 0)));
         }},
        {"a DATE column of dates, then a time of day, as a date", "SELECT id, dd FROM facts ORDER BY id",
         SQL_C_TYPE_DATE, 6,
         [](int id) { return id == kOdd ? Warns("01S07", Bytes(Date(2024, 6, 1))) : Value(Bytes(Date(2024, 1, 2))); }},
    };
}

class ValueKindsThroughDriverManagerTest : public kyvo::test::DriverManagerFixture {
protected:
    static void TearDownTestSuite()
    {
        sOwn.reset();
        sEarlier.reset();
    }

    // Connects to the suite's server; inEarlier: one that does not offer
    // values of their own kind.
    void Connect(bool inEarlier)
    {
        std::unique_ptr<LiteServer>& server = inEarlier ? sEarlier : sOwn;
        if (server == nullptr) {
            kyvo::test::LiteServerOptions options;
            options.initSql = InitSql();
            if (inEarlier)
                options.extraArgs = {"--test-no-value-kinds"};
            server = std::make_unique<LiteServer>(options);
        }
        ConnectTo(*server, "KyvoKinds");
    }

    SQLRETURN Execute(const std::string& inSQL, SQLULEN inRowset)
    {
        SQLFreeStmt(fStmt, SQL_CLOSE);
        SQLFreeStmt(fStmt, SQL_UNBIND);
        SQLSetStmtAttr(fStmt, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0);
        SQLSetStmtAttr(fStmt, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0);
        SQLSetStmtAttr(fStmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)inRowset, 0);
        return kyvo::test::ExecDirect(fStmt, inSQL);
    }

    // Whether one of the statement's records has the state.
    bool HasState(const std::string& inState) { return Records().find(inState + " ") != std::string::npos; }

    // Reads the case's value column at rowset inRowset, bound or with
    // SQLGetData, and checks every row against the case.
    void Check(const Case& inCase, SQLULEN inRowset, bool inBound);

    static inline std::unique_ptr<LiteServer> sOwn;
    static inline std::unique_ptr<LiteServer> sEarlier;
};

void ValueKindsThroughDriverManagerTest::Check(const Case& inCase, SQLULEN inRowset, bool inBound)
{
    SCOPED_TRACE(std::string(inCase.fWhat) + (inBound ? ", bound" : ", SQLGetData") + ", rowset " +
                 std::to_string(inRowset));
    ASSERT_EQ(Execute(inCase.fQuery, inRowset), SQL_SUCCESS) << Records();
    const auto describedType = [&] {
        SQLSMALLINT type = 0;
        SQLWCHAR name[64];
        SQLSMALLINT nameLength = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        SQLDescribeColW(fStmt, 2, name, 64, &nameLength, &type, &size, &digits, &nullable);
        return type;
    };
    const SQLSMALLINT described = describedType();
    const size_t size = static_cast<size_t>(inCase.fSize);
    std::vector<char> data(size * inRowset);
    std::vector<SQLLEN> indicators(inRowset);
    std::vector<SQLUSMALLINT> statuses(inRowset);
    SQLULEN fetched = 0;
    ASSERT_EQ(SQLSetStmtAttr(fStmt, SQL_ATTR_ROW_STATUS_PTR, statuses.data(), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(fStmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
    if (inBound) {
        ASSERT_EQ(SQLBindCol(fStmt, 2, inCase.fCType, data.data(), inCase.fSize, indicators.data()), SQL_SUCCESS);
    }

    // A row's value as read against what the case expects.
    const auto compare = [&](int inId, const char* inBytes, SQLLEN inIndicator) {
        const Expected expected = inCase.fExpect(inId);
        if (expected.fAny)
            return;
        const size_t length = inCase.fCType == SQL_C_CHAR ? static_cast<size_t>(inIndicator) : size;
        ASSERT_NE(inIndicator, SQL_NULL_DATA) << "row " << inId;
        const std::string read(inBytes, std::min(length, size));
        if (!expected.fOr.empty() && read == expected.fOr)
            return;
        EXPECT_EQ(read, expected.fBytes) << "row " << inId;
    };

    int next = 1; // the id of the next row
    SQLRETURN rc;
    while ((rc = SQLFetch(fStmt)) != SQL_NO_DATA) {
        ASSERT_LE(next, kRows);
        const SQLULEN rows = inRowset == 1 ? 1 : fetched;
        ASSERT_GE(rows, 1u) << Records();
        bool anyError = false, allError = true, anyNote = false;
        for (SQLULEN i = 0; i < rows; ++i) {
            const Expected e = inCase.fExpect(next + static_cast<int>(i));
            anyError = anyError || (inBound && IsError(e));
            allError = allError && inBound && IsError(e);
            anyNote = anyNote || (inBound && !e.fState.empty());
        }
        // Bound, a failing row fails alone: the fetch fails only when all
        // of its rows do, and the next fetch goes on.
        EXPECT_EQ(rc, allError ? SQL_ERROR : anyNote ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS)
            << "rows from " << next << "\n" << Records();
        for (SQLULEN i = 0; i < rows; ++i, ++next) {
            SCOPED_TRACE("row " + std::to_string(next));
            const Expected e = inCase.fExpect(next);
            if (inBound) {
                if (inRowset > 1) {
                    EXPECT_EQ(statuses[i], IsError(e)              ? SQL_ROW_ERROR
                                           : !e.fState.empty()    ? SQL_ROW_SUCCESS_WITH_INFO
                                                                  : SQL_ROW_SUCCESS);
                }
                if (!e.fState.empty()) {
                    EXPECT_TRUE(HasState(e.fState)) << Records();
                }
                if (!IsError(e))
                    compare(next, data.data() + i * size, indicators[i]);
                continue;
            }
            if (inRowset > 1) {
                ASSERT_EQ(SQLSetPos(fStmt, static_cast<SQLSETPOSIROW>(i + 1), SQL_POSITION, SQL_LOCK_NO_CHANGE),
                          SQL_SUCCESS)
                    << Records();
            }
            std::vector<char> value(size);
            SQLLEN indicator = 0;
            const SQLRETURN got = SQLGetData(fStmt, 2, inCase.fCType, value.data(), inCase.fSize, &indicator);
            EXPECT_EQ(got, IsError(e) ? SQL_ERROR : !e.fState.empty() ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS)
                << Records();
            if (!e.fState.empty()) {
                EXPECT_TRUE(HasState(e.fState)) << Records();
            }
            if (!IsError(e))
                compare(next, value.data(), indicator);
        }
    }
    EXPECT_EQ(next, kRows + 1) << "every row arrives";
    EXPECT_EQ(describedType(), described) << "the description stays";
    if (inCase.fQuery.find(" dd ") != std::string::npos) {
        EXPECT_EQ(described, SQL_TYPE_DATE) << "a column of dates, as its first page says";
    }
}

} // namespace

TEST_F(ValueKindsThroughDriverManagerTest, EveryRowArrivesWithEachValueAsStored)
{
    Connect(false);
    ASSERT_FALSE(HasFatalFailure());
    // The judge: the odd values are in the file as the cases say.
    sqlite3* judge = nullptr;
    ASSERT_EQ(sqlite3_open_v2(sOwn->DatabasePath().c_str(), &judge, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* read = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(judge,
                                 "SELECT typeof(n), typeof(nt), quote(d), typeof(sm), dt,"
                                 " (SELECT group_concat(typeof(ev) || ' ' || ev, ', ') FROM facts"
                                 " WHERE id BETWEEN 150 AND 156) FROM facts WHERE id = 150",
                                 -1, &read, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(read), SQLITE_ROW);
    std::string stored;
    for (int c = 0; c < 6; ++c)
        stored += std::string(reinterpret_cast<const char*>(sqlite3_column_text(read, c))) + "|";
    EXPECT_EQ(stored, "integer|text|''|integer|2024-01-02 03:04:05.123456|text 03:02:24, text C3A9C3A9, text "
                      "1940-09-16 20:27:25+02:00, text 24:00:00, text 24-01-02, text 2024-01-02T10:11:12-05:00, "
                      "text 2024-02-30 10:00:00|");
    sqlite3_finalize(read);
    sqlite3_close(judge);

    // Streamed, and held whole by the server as the first result of a text
    // of two statements, whose kinds are settled on its first page too.
    for (const char* tail : {"", "; SELECT 1"})
        for (Case c : Cases()) {
            c.fQuery += tail;
            for (const SQLULEN rowset : std::initializer_list<SQLULEN>{1, 100})
                for (const bool bound : {true, false}) {
                    Check(c, rowset, bound);
                    if (HasFatalFailure())
                        return;
                }
        }
}

TEST_F(ValueKindsThroughDriverManagerTest, AServerWithoutThemEndsTheResultWithAnErrorThatNamesTheRowAndColumn)
{
    Connect(true);
    ASSERT_FALSE(HasFatalFailure());
    for (const SQLULEN rowset : std::initializer_list<SQLULEN>{1, 100}) {
        SCOPED_TRACE(rowset);
        ASSERT_EQ(Execute("SELECT id, nt FROM facts ORDER BY id", rowset), SQL_SUCCESS) << Records();
        SQLULEN fetched = 0;
        ASSERT_EQ(SQLSetStmtAttr(fStmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
        std::vector<SQLINTEGER> ids(rowset);
        std::vector<SQLLEN> indicators(rowset);
        ASSERT_EQ(SQLBindCol(fStmt, 1, SQL_C_SLONG, ids.data(), 4, indicators.data()), SQL_SUCCESS);
        // The rows before it arrive whole; the fetch that reaches it fails
        // and changes nothing at rowset 1, while at rowset 100 it fetches
        // the rows of its rowset before it and the others in error, the
        // whole rowset counted among the rows fetched (the result failed:
        // no count says it ended); every fetch after it fails. The error
        // asks for no retry, and says where: the row and the column.
        const char* where = "Row 150 holds in column 2 (nt) a value";
        const auto sayWhere = [&] {
            const std::string records = Records();
            EXPECT_EQ(records.find("40001"), std::string::npos) << records;
            EXPECT_EQ(records.rfind("HY000 ", 0), 0u) << records;
            EXPECT_NE(records.find(where), std::string::npos) << records;
        };
        SQLULEN rows = 0;
        SQLRETURN rc;
        while ((rc = SQLFetch(fStmt)) != SQL_ERROR) {
            ASSERT_TRUE(SQL_SUCCEEDED(rc)) << rows << Records();
            EXPECT_EQ(ids[0], static_cast<SQLINTEGER>(rows + 1));
            rows += fetched;
            if (rc == SQL_SUCCESS_WITH_INFO)
                sayWhere();
        }
        EXPECT_EQ(rows, static_cast<SQLULEN>(rowset == 1 ? kOdd - 1 : 200));
        EXPECT_EQ(fetched, rowset) << "the failed fetch wrote its count";
        for (int again = 0; again < 2; ++again) {
            sayWhere();
            if (again == 0) {
                EXPECT_EQ(SQLFetch(fStmt), SQL_ERROR);
            }
        }
        // The connection goes on.
        ASSERT_EQ(Execute("SELECT count(*) FROM facts", 1), SQL_SUCCESS) << Records();
        ASSERT_EQ(SQLFetch(fStmt), SQL_SUCCESS) << Records();
    }
}

// --- Text under a column of numbers

namespace {

// 250 amounts in a column declared DECIMAL: whole ones and quarters.
const char* const kAmounts =
    "CREATE TABLE amounts (id INTEGER PRIMARY KEY, a DECIMAL(10,2));"
    "INSERT INTO amounts WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 250)"
    " SELECT i, CASE WHEN i % 2 = 0 THEN i ELSE i + 0.25 END FROM c;";

class TextUnderNumbersThroughDriverManagerTest : public kyvo::test::DriverManagerFixture,
                                                 public ::testing::WithParamInterface<ServerKind> {
protected:
    void SetUp() override { ServeAndConnect(fServer, kAmounts, "KyvoAmounts", "", GetParam()); }

    std::unique_ptr<LiteServer> fServer;
};

} // namespace

// A value that is text in the database reads as that text, whatever it reads
// as: a compound SELECT whose first column is declared DECIMAL gives the
// texts of its other branch as they are, in a small result (a column of
// text) and in one whose first page holds numbers alone (the texts then come
// in a kind of their own, from a server that streams it), as sqlite3 gives
// them on the same file. They came as the numbers they read as: '007' as
// '7.0', '1.50' as '1.5', ' 12' as '12.0', '-0' as '0.0'.
TEST_P(TextUnderNumbersThroughDriverManagerTest, TextUnderADecimalColumnReadsAsItsText)
{
    ASSERT_FALSE(HasFatalFailure());
    const std::string texts = " UNION ALL SELECT '007' UNION ALL SELECT '1.50' UNION ALL SELECT ' 12'"
                              " UNION ALL SELECT '-0' UNION ALL SELECT 5";
    const struct {
        std::string query;
        SQLLEN described; // the column's type
    } cases[] = {
        {"SELECT a FROM amounts WHERE id <= 4" + texts, SQL_VARCHAR},
        // Past the first page (100 rows): a streamed result keeps the kind
        // its first page gives the column.
        {"SELECT a FROM amounts" + texts, GetParam() == ServerKind::kOwn ? SQL_DOUBLE : SQL_VARCHAR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        const kyvo::test::Rows stored =
            kyvo::test::FileRows(fServer->DatabasePath(), "SELECT typeof(a), a FROM (" + c.query + ")");
        ASSERT_EQ(stored.size() >= 9 ? stored[stored.size() - 5][0] : "", "text");
        ASSERT_EQ(kyvo::test::ExecDirect(fStmt, c.query), SQL_SUCCESS) << Records();
        SQLLEN type = 0;
        ASSERT_EQ(SQLColAttributeW(fStmt, 1, SQL_DESC_CONCISE_TYPE, nullptr, 0, nullptr, &type), SQL_SUCCESS);
        EXPECT_EQ(type, c.described);
        for (const std::vector<std::string>& row : stored) {
            ASSERT_EQ(SQLFetch(fStmt), SQL_SUCCESS) << Records();
            char text[64] = {0};
            SQLLEN indicator = 0;
            ASSERT_EQ(SQLGetData(fStmt, 1, SQL_C_CHAR, text, sizeof text, &indicator), SQL_SUCCESS) << Records();
            if (row[0] == "text")
                EXPECT_EQ(std::string(text), row[1]);
            else
                EXPECT_EQ(std::strtod(text, nullptr), std::strtod(row[1].c_str(), nullptr)) << text << " for " << row[1];
        }
        EXPECT_EQ(SQLFetch(fStmt), SQL_NO_DATA);
        SQLCloseCursor(fStmt);
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, TextUnderNumbersThroughDriverManagerTest,
                         ::testing::Values(ServerKind::kOwn, ServerKind::kProtocolAlone), kyvo::test::ServerKindName);
