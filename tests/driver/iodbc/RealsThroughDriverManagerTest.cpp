// Reals, SQLite's doubles, read through the iODBC driver manager under every
// declared type of column that holds them (REAL, NUMERIC, DECIMAL, a UNION
// whose first branch is NUMERIC, and none in a column that holds a text too),
// from the project's server as it offers its extensions and as it speaks the
// protocol alone. What each reading gives is judged against the value SQLite
// holds in the file, its storage class and its double or integer, whose exact
// decimal digits the test works out itself with integer arithmetic.
#include "DriverManagerFixture_p.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using kyvo::test::LiteServer;
using kyvo::test::ServerKind;

namespace {

// The exact decimal value of a number: sign, digits (no leading zeros, no
// trailing ones; "0" for zero) and the power of ten of the last digit.
struct Exact {
    bool negative = false;
    std::string digits = "0";
    int exponent = 0;
    bool operator==(const Exact&) const = default;
};

Exact Normalised(bool inNegative, std::string inDigits, int inExponent)
{
    const size_t first = inDigits.find_first_not_of('0');
    if (first == std::string::npos)
        return Exact{};
    inDigits.erase(0, first);
    while (inDigits.back() == '0') {
        inDigits.pop_back();
        ++inExponent;
    }
    return Exact{inNegative, inDigits, inExponent};
}

// A double is mantissa x 2^e: its digits by multiplying out the mantissa's
// decimal digits by 2 (or by 5, with the point moved, for a negative e).
Exact ExactOf(double inValue)
{
    if (inValue == 0)
        return Exact{};
    int power = 0;
    const double fraction = std::frexp(std::fabs(inValue), &power);
    uint64_t mantissa = static_cast<uint64_t>(std::ldexp(fraction, 53));
    power -= 53;
    std::vector<int> digits; // least significant first
    for (; mantissa != 0; mantissa /= 10)
        digits.push_back(static_cast<int>(mantissa % 10));
    const auto times = [&](int inFactor) {
        int carry = 0;
        for (int& digit : digits) {
            const int product = digit * inFactor + carry;
            digit = product % 10;
            carry = product / 10;
        }
        for (; carry != 0; carry /= 10)
            digits.push_back(carry % 10);
    };
    for (int i = 0; i < std::abs(power); ++i)
        times(power > 0 ? 2 : 5);
    std::string text;
    for (auto d = digits.rbegin(); d != digits.rend(); ++d)
        text += static_cast<char>('0' + *d);
    return Normalised(std::signbit(inValue), text, power < 0 ? power : 0);
}

Exact ExactOf(int64_t inValue)
{
    const uint64_t magnitude = inValue < 0 ? 0 - static_cast<uint64_t>(inValue) : static_cast<uint64_t>(inValue);
    return Normalised(inValue < 0, std::to_string(magnitude), 0);
}

// The exact value of a number's text: "-123.45", "1.5E+18", "9007199254740994.0".
Exact ExactOfText(const std::string& inText)
{
    size_t at = 0;
    const bool negative = !inText.empty() && inText[0] == '-';
    at += negative ? 1 : 0;
    std::string digits;
    int exponent = 0;
    bool point = false;
    for (; at < inText.size() && (std::isdigit(static_cast<unsigned char>(inText[at])) || inText[at] == '.'); ++at) {
        if (inText[at] == '.') {
            point = true;
            continue;
        }
        digits += inText[at];
        exponent -= point ? 1 : 0;
    }
    if (at < inText.size() && (inText[at] == 'E' || inText[at] == 'e'))
        exponent += std::atoi(inText.c_str() + at + 1);
    return Normalised(negative, digits, exponent);
}

// The whole number of an exact value cut at inScale digits after the point,
// whether digits were cut that are not 0, and whether it is past 128 bits.
struct Cut {
    unsigned __int128 magnitude = 0;
    bool overflow = false;
    bool fractionCut = false;
    int digits = 0; // of the magnitude
};

Cut CutAt(const Exact& inValue, int inScale)
{
    Cut cut;
    std::string digits = inValue.digits;
    const int shift = inValue.exponent + inScale;
    if (shift >= 0) {
        digits.append(static_cast<size_t>(shift), '0');
    } else {
        const size_t keep = digits.size() > static_cast<size_t>(-shift) ? digits.size() - static_cast<size_t>(-shift) : 0;
        cut.fractionCut = digits.find_first_not_of('0', keep) != std::string::npos;
        digits.erase(keep);
    }
    const size_t first = digits.find_first_not_of('0');
    digits = first == std::string::npos ? "" : digits.substr(first);
    cut.digits = static_cast<int>(digits.size());
    const unsigned __int128 max = ~static_cast<unsigned __int128>(0);
    for (const char c : digits) {
        const auto digit = static_cast<unsigned>(c - '0');
        if (cut.magnitude > (max - digit) / 10) {
            cut.overflow = true;
            break;
        }
        cut.magnitude = cut.magnitude * 10 + digit;
    }
    return cut;
}

// The fewest significant digits of a text that reads back as the double.
int ShortestDigits(double inValue)
{
    for (int digits = 1; digits < 17; ++digits) {
        char text[40];
        std::snprintf(text, sizeof text, "%.*e", digits - 1, inValue);
        if (std::strtod(text, nullptr) == inValue)
            return digits;
    }
    return 17;
}

// The shortest text that reads back as the double, in the layout of %e.
std::string ShortestText(double inValue)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.*e", ShortestDigits(inValue) - 1, inValue);
    return text;
}

// The text a column of text holds a real as: 15 significant digits where
// they read back, else 17, in the layout of %g.
std::string ColumnText(double inValue)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.15g", inValue);
    if (std::strtod(text, nullptr) != inValue)
        std::snprintf(text, sizeof text, "%.17g", inValue);
    return text;
}

// A cell as SQLite holds it in the file.
struct Held {
    int type = SQLITE_NULL; // SQLITE_INTEGER or SQLITE_FLOAT
    int64_t integer = 0;
    double real = 0;
    Exact Value() const { return type == SQLITE_INTEGER ? ExactOf(integer) : ExactOf(real); }
    double AsDouble() const { return type == SQLITE_INTEGER ? static_cast<double>(integer) : real; }
};

std::vector<std::vector<Held>> HeldCells(const std::string& inPath, const std::string& inSQL)
{
    std::vector<std::vector<Held>> rows;
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(inPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, inSQL.c_str(), -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    while (statement != nullptr && sqlite3_step(statement) == SQLITE_ROW) {
        std::vector<Held>& row = rows.emplace_back();
        for (int c = 0; c < sqlite3_column_count(statement); ++c)
            row.push_back({sqlite3_column_type(statement, c), sqlite3_column_int64(statement, c),
                           sqlite3_column_double(statement, c)});
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

// The values, as SQL literals of reals; a NUMERIC column keeps those that
// are whole numbers of 64 bits as integers.
const char* const kValues[] = {"9007199254740994.0", "9223372036854775808.0", "-9223372036854775808.0",
                               "1234567890123456768.0", "1e300", "0.1", "1.5", "-0.0"};

std::string InitSql()
{
    std::string sql = "CREATE TABLE reals (id INTEGER PRIMARY KEY, r REAL, n NUMERIC, d DECIMAL(30,10));"
                      "CREATE TABLE numerics (n NUMERIC);"
                      "CREATE TABLE mixed (id INTEGER PRIMARY KEY, m);";
    int id = 0;
    for (const char* value : kValues) {
        sql += "INSERT INTO reals VALUES (" + std::to_string(++id) + ", " + value + ", " + value + ", " + value + ");";
        sql += "INSERT INTO mixed VALUES (" + std::to_string(id) + ", " + value + ");";
    }
    // A text after the reals: the column is one of text.
    sql += "INSERT INTO mixed VALUES (" + std::to_string(++id) + ", 'text');";
    return sql;
}

class RealsThroughDriverManagerTest : public kyvo::test::DriverManagerFixture,
                                      public ::testing::WithParamInterface<ServerKind> {
protected:
    void SetUp() override { ServeAndConnect(fServer, InitSql(), "KyvoReals", "", GetParam()); }

    // The SQLSTATE of the statement's first record.
    std::string State()
    {
        SQLCHAR state[6] = {};
        SQLCHAR message[256] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        if (!SQL_SUCCEEDED(SQLGetDiagRec(SQL_HANDLE_STMT, fStmt, 1, state, &native, message, sizeof message, &length)))
            return "";
        return reinterpret_cast<char*>(state);
    }

    std::unique_ptr<LiteServer> fServer;
};

// One column read: the query, the column's place in it, and where SQLite
// holds its values (a query on the file of the same rows, in order).
struct ReadColumn {
    const char* what;
    const char* query;
    SQLUSMALLINT column;
    const char* held;
    bool real; // described as a real (REAL): the kind of real its text takes in any case
    bool text = false; // described as text: a text among its values, read last
};

const ReadColumn kReadColumns[] = {
    {"REAL", "SELECT r, n, d FROM reals ORDER BY id", 1, "SELECT r FROM reals ORDER BY id", true},
    {"NUMERIC", "SELECT r, n, d FROM reals ORDER BY id", 2, "SELECT n FROM reals ORDER BY id", false},
    {"DECIMAL", "SELECT r, n, d FROM reals ORDER BY id", 3, "SELECT d FROM reals ORDER BY id", false},
    {"a UNION's first branch NUMERIC", "SELECT 0, n FROM numerics UNION ALL SELECT id, r FROM reals ORDER BY 1", 2,
     "SELECT r FROM reals ORDER BY id", false},
    {"a column of text and reals", "SELECT id, m FROM mixed ORDER BY id", 2, "SELECT m FROM mixed ORDER BY id", false,
     true},
};

} // namespace

// A real reads as its exact value in every C type, under any declared type:
// - SQL_C_SBIGINT its exact integer, 22003 when it does not fit in 64 bits
//   (2^63; -2^63 fits), 01S07 for a fraction cut;
// - SQL_C_NUMERIC its exact digits at the scale (0 for SQLGetData, 20 set
//   on the ARD for a bound column), 01S07 when digits are cut (0.1 is
//   0.1000000000000000055511151231257827...), 22003 past 128 bits;
// - SQL_C_DOUBLE the double;
// - SQL_C_CHAR and SQL_C_WCHAR a text that reads back as the double: the
//   shortest such, but every digit of a whole number in a column of
//   decimals, which lays its values out as decimals
//   ("9223372036854775808.0", "0.1"), where a REAL column writes
//   "9.223372036854776E+18"; and in a column of text (its values reals and
//   a text) the text it holds the real as, 15 digits where they read back,
//   else 17 ("9.2233720368547758e+18"), as before.
// A server of the protocol alone sends a column of decimals as decimals
// alone: a fraction there has the digits of its shortest text, which
// SQL_C_NUMERIC then reads (0.1 as 0.1, without 01S07); and a column of text
// as text alone, which every C type reads (2^63 as 9223372036854775800
// through SQL_C_SBIGINT).
// Reals past 2^53 under NUMERIC and DECIMAL came from the server as 17
// digits (2^63 read as 9223372036854775800 through SQL_C_SBIGINT), and
// SQL_C_NUMERIC kept 15 digits of a real (9007199254740994 as
// 9007199254740990, without 01S07); in a column of text they still did.
TEST_P(RealsThroughDriverManagerTest, ARealReadsAsItsExactValueInEveryCTypeUnderAnyDeclaredType)
{
    ASSERT_FALSE(HasFatalFailure());
    const bool ownServer = GetParam() == ServerKind::kOwn;
    SQLHDESC ard = SQL_NULL_HANDLE;
    ASSERT_EQ(SQLGetStmtAttr(fStmt, SQL_ATTR_APP_ROW_DESC, &ard, 0, nullptr), SQL_SUCCESS);
    for (const ReadColumn& read : kReadColumns) {
        SCOPED_TRACE(read.what);
        const auto held = HeldCells(fServer->DatabasePath(), read.held);
        ASSERT_EQ(held.size(), std::size(kValues) + (read.text ? 1 : 0));
        // Each C type by SQLGetData, and SQL_C_NUMERIC bound at scale 20 too.
        const struct {
            SQLSMALLINT cType;
            bool bound;
        } readings[] = {{SQL_C_SBIGINT, false}, {SQL_C_NUMERIC, false}, {SQL_C_DOUBLE, false}, {SQL_C_CHAR, false},
                        {SQL_C_WCHAR, false},   {SQL_C_NUMERIC, true}};
        for (const auto& reading : readings) {
            const SQLSMALLINT cType = reading.cType;
            const bool bound = reading.bound;
            const int scale = bound ? 20 : 0;
            SCOPED_TRACE("C type " + std::to_string(cType) + (bound ? " bound" : ""));
            ASSERT_EQ(kyvo::test::ExecDirect(fStmt, read.query), SQL_SUCCESS) << Records();
            SQL_NUMERIC_STRUCT boundNumber{};
            SQLLEN boundIndicator = 0;
            if (bound) {
                ASSERT_EQ(SQLBindCol(fStmt, read.column, SQL_C_NUMERIC, &boundNumber, sizeof boundNumber,
                                     &boundIndicator),
                          SQL_SUCCESS);
                ASSERT_EQ(SQLSetDescField(ard, static_cast<SQLSMALLINT>(read.column), SQL_DESC_SCALE,
                                          reinterpret_cast<SQLPOINTER>(20), 0),
                          SQL_SUCCESS);
                ASSERT_EQ(SQLSetDescField(ard, static_cast<SQLSMALLINT>(read.column), SQL_DESC_DATA_PTR,
                                          &boundNumber, 0),
                          SQL_SUCCESS);
            }
            for (size_t row = 0; row < std::size(kValues); ++row) {
                const Held& cell = held[row].at(0);
                SCOPED_TRACE(std::string(kValues[row]) + (cell.type == SQLITE_INTEGER ? " held as an integer" : ""));
                // A server of the protocol alone sends a column of text as
                // text alone: every reading reads the text.
                const bool textOnly = !ownServer && read.text && cell.type == SQLITE_FLOAT;
                const Exact exact = textOnly ? ExactOfText(ColumnText(cell.real)) : cell.Value();
                // The text of a real is the shortest that reads back as it,
                // but for a whole number in a column of decimals, which
                // writes every digit.
                const bool whole = cell.type == SQLITE_FLOAT && std::trunc(cell.real) == cell.real;
                const bool shortest = cell.type == SQLITE_FLOAT && (read.real || !whole);
                // A server of the protocol alone sends a column of decimals
                // decimals alone: a fraction with the digits of that text.
                const bool decimalOnly = !ownServer && !read.real && !read.text && cell.type == SQLITE_FLOAT && !whole;
                SQLRETURN rc = SQLFetch(fStmt);
                std::string state = rc == SQL_SUCCESS ? "" : State();
                if (!bound) {
                    ASSERT_EQ(rc, SQL_SUCCESS) << Records();
                }
                SQLBIGINT integer = 0;
                SQL_NUMERIC_STRUCT number{};
                double real = 0;
                char text[400] = {};
                SQLWCHAR wide[400] = {};
                SQLLEN indicator = 0;
                if (!bound) {
                    void* target = cType == SQL_C_SBIGINT  ? static_cast<void*>(&integer)
                                   : cType == SQL_C_NUMERIC ? static_cast<void*>(&number)
                                   : cType == SQL_C_DOUBLE  ? static_cast<void*>(&real)
                                   : cType == SQL_C_WCHAR   ? static_cast<void*>(wide)
                                                            : static_cast<void*>(text);
                    rc = SQLGetData(fStmt, read.column, cType, target, cType == SQL_C_WCHAR ? sizeof wide : sizeof text,
                                    &indicator);
                    state = rc == SQL_SUCCESS ? "" : State();
                    // The wide text as the narrow one, which it must be (ASCII).
                    for (size_t k = 0; cType == SQL_C_WCHAR && wide[k] != 0; ++k)
                        text[k] = wide[k] < 0x80 ? static_cast<char>(wide[k]) : '?';
                } else {
                    number = boundNumber;
                }
                if (cType == SQL_C_SBIGINT) {
                    const Cut whole = CutAt(exact, 0);
                    const bool fits = !whole.overflow &&
                                      whole.magnitude <= (static_cast<unsigned __int128>(1) << 63) - (exact.negative ? 0 : 1);
                    EXPECT_EQ(state, !fits ? "22003" : whole.fractionCut ? "01S07" : "");
                    if (fits) {
                        const auto expected = static_cast<SQLBIGINT>(exact.negative ? -static_cast<__int128>(whole.magnitude)
                                                                                    : static_cast<__int128>(whole.magnitude));
                        EXPECT_EQ(integer, expected);
                    }
                } else if (cType == SQL_C_DOUBLE) {
                    EXPECT_EQ(state, "");
                    EXPECT_EQ(real, cell.AsDouble());
                } else if (cType == SQL_C_CHAR || cType == SQL_C_WCHAR) {
                    EXPECT_EQ(state, "");
                    const std::string got = text;
                    EXPECT_EQ(std::strtod(got.c_str(), nullptr), cell.AsDouble()) << got;
                    const Exact digits = ExactOfText(got);
                    if (read.text) {
                        EXPECT_EQ(got, ColumnText(cell.AsDouble()));
                    } else if (shortest) {
                        EXPECT_EQ(static_cast<int>(digits.digits.size()), ShortestDigits(cell.real)) << got;
                    } else {
                        EXPECT_EQ(digits.digits, exact.digits) << got;
                        EXPECT_EQ(digits.exponent, exact.exponent) << got;
                    }
                    // A column of decimals lays its values out as decimals:
                    // no exponent, a point.
                    if (!read.real && !read.text) {
                        EXPECT_EQ(got.find_first_of("Ee"), std::string::npos) << got;
                    }
                } else {
                    const Cut cut = CutAt(decimalOnly ? ExactOfText(ShortestText(cell.real)) : exact, scale);
                    EXPECT_EQ(state, cut.overflow ? "22003" : cut.fractionCut ? "01S07" : "");
                    if (!cut.overflow) {
                        unsigned __int128 magnitude = 0;
                        for (int k = SQL_MAX_NUMERIC_LEN - 1; k >= 0; --k)
                            magnitude = magnitude << 8 | number.val[k];
                        EXPECT_TRUE(magnitude == cut.magnitude)
                            << "low 64 bits " << static_cast<uint64_t>(magnitude) << " for "
                            << static_cast<uint64_t>(cut.magnitude);
                        EXPECT_EQ(number.scale, scale);
                        EXPECT_EQ(number.sign, exact.negative && cut.magnitude != 0 ? 0 : 1);
                        EXPECT_EQ(number.precision, std::max({cut.digits, scale, 1}));
                    }
                }
            }
            if (read.text) {
                // The text, which no number C type reads.
                const SQLRETURN rc = SQLFetch(fStmt);
                if (!bound) {
                    EXPECT_EQ(rc, SQL_SUCCESS) << Records();
                    char text[40] = {};
                    SQLLEN indicator = 0;
                    EXPECT_EQ(SQLGetData(fStmt, read.column, SQL_C_CHAR, text, sizeof text, &indicator), SQL_SUCCESS);
                    EXPECT_STREQ(text, "text");
                } else {
                    EXPECT_EQ(rc, SQL_ERROR);
                    EXPECT_EQ(State(), "22018");
                }
            }
            EXPECT_EQ(SQLFetch(fStmt), SQL_NO_DATA);
            ASSERT_EQ(SQLCloseCursor(fStmt), SQL_SUCCESS);
            ASSERT_EQ(SQLFreeStmt(fStmt, SQL_UNBIND), SQL_SUCCESS);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, RealsThroughDriverManagerTest,
                         ::testing::Values(ServerKind::kOwn, ServerKind::kProtocolAlone), kyvo::test::ServerKindName);
