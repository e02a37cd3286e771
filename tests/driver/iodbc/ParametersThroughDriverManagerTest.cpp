// Parameters through the iODBC driver manager against the project's server,
// the database file judging what was written: values bound the way Python's
// pyodbc binds them (None without a value pointer, after SQLDescribeParam), a
// null value pointer read only through its indicator, runs of data at
// execution that fail and the execution after them, a bind offset stepped
// over rows of parameters (row-wise and column-wise), the fetch pointers of
// the implementation row descriptor, time stamps stored in one form, and
// dates stored as dates where the server offers to tell them apart.
#include "CValues_p.h"
#include "DatabaseFile_p.h"
#include "DriverManagerFixture_p.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using kyvo::test::Date;
using kyvo::test::LiteServer;
using kyvo::test::LiteServerOptions;
using kyvo::test::ServerKind;
using kyvo::test::Stamp;

namespace {

const char* const kSchema = "CREATE TABLE people (id INTEGER, name TEXT, qty INTEGER, price REAL, born DATE,"
                            " seen TIMESTAMP);"
                            "CREATE TABLE nulls (id INTEGER, v);"
                            "CREATE TABLE dae (id INTEGER PRIMARY KEY, v INTEGER, note TEXT);"
                            "CREATE TABLE offs (id INTEGER, name TEXT, price REAL);"
                            "CREATE TABLE stamps (id INTEGER, ts TIMESTAMP);"
                            "CREATE TABLE seven (n INTEGER);"
                            "CREATE TABLE guids (id INTEGER, u UUID, t TEXT);"
                            "INSERT INTO seven VALUES (1), (2), (3), (4), (5), (6), (7);";

using kyvo::test::FileRows;
using kyvo::test::Rows;

std::string StateOf(SQLSMALLINT inType, SQLHANDLE inHandle)
{
    SQLWCHAR state[6] = {0};
    SQLWCHAR message[512] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    if (SQLGetDiagRecW(inType, inHandle, 1, state, &native, message, 512, &length) != SQL_SUCCESS)
        return "";
    std::string text;
    for (const SQLWCHAR* p = state; *p != 0; ++p)
        text += static_cast<char>(*p);
    return text;
}

class ParametersThroughDriverManagerTest : public kyvo::test::DriverManagerFixture {
protected:
    void SetUp() override { ServeAndConnect(fServer, kSchema, "KyvoParams"); }

    Rows File(const std::string& inSQL) { return FileRows(fServer->DatabasePath(), inSQL); }
    std::string State() { return StateOf(SQL_HANDLE_STMT, fStmt); }

    void Prepare(const std::string& inSQL)
    {
        std::wstring text = kyvo::test::Wide(inSQL);
        ASSERT_EQ(SQLPrepareW(fStmt, text.data(), SQL_NTS), SQL_SUCCESS) << Records();
    }

    std::unique_ptr<LiteServer> fServer;
};

// --- Values as pyodbc binds them

// One parameter value as pyodbc binds it: None without a value pointer (with
// the C type and SQL type of the case), the others with pyodbc's C and SQL
// types (text as UTF-8, which pyodbc sends after setencoding).
struct PyValue {
    enum Kind { kNone, kInt, kText, kDouble, kDate, kStamp } kind = kNone;
    SQLSMALLINT noneCType = SQL_C_DEFAULT; // for None: SQL_C_DEFAULT takes the described type
    SQLSMALLINT noneSQLType = 0;           // for None: 0 takes the described type
    long long integer = 0;
    std::string text;
    double real = 0;
    DATE_STRUCT date{};
    TIMESTAMP_STRUCT stamp{};
};

PyValue None(SQLSMALLINT inCType = SQL_C_DEFAULT, SQLSMALLINT inSQLType = 0)
{
    PyValue v;
    v.noneCType = inCType;
    v.noneSQLType = inSQLType;
    return v;
}
PyValue Int(long long inValue)
{
    PyValue v;
    v.kind = PyValue::kInt;
    v.integer = inValue;
    return v;
}
PyValue Text(const std::string& inValue)
{
    PyValue v;
    v.kind = PyValue::kText;
    v.text = inValue;
    return v;
}
PyValue Real(double inValue)
{
    PyValue v;
    v.kind = PyValue::kDouble;
    v.real = inValue;
    return v;
}
PyValue Day(int y, int m, int d)
{
    PyValue v;
    v.kind = PyValue::kDate;
    v.date = Date(y, m, d);
    return v;
}
PyValue At(int y, int mo, int d, int h, int mi, int s, int ms)
{
    PyValue v;
    v.kind = PyValue::kStamp;
    v.stamp = Stamp(y, mo, d, h, mi, s, static_cast<unsigned>(ms) * 1000000u);
    return v;
}

TEST_F(ParametersThroughDriverManagerTest, ValuesBoundAsPyodbcBindsThemReadBackEqual)
{
    Prepare("INSERT INTO people (id, name, qty, price, born, seen) VALUES (?, ?, ?, ?, ?, ?)");
    if (HasFatalFailure())
        return;
    SQLSMALLINT count = 0;
    ASSERT_EQ(SQLNumParams(fStmt, &count), SQL_SUCCESS);
    ASSERT_EQ(count, 6);
    // The server describes nothing: each parameter is a type ODBC has, with
    // a size, which the application may bind with.
    SQLSMALLINT described[6] = {};
    for (SQLUSMALLINT p = 1; p <= 6; ++p) {
        SQLULEN size = 0;
        SQLSMALLINT digits = -1;
        SQLSMALLINT nullable = -1;
        ASSERT_EQ(SQLDescribeParam(fStmt, p, &described[p - 1], &size, &digits, &nullable), SQL_SUCCESS) << Records();
        EXPECT_EQ(described[p - 1], SQL_VARCHAR) << "parameter " << p;
        EXPECT_GT(size, 0u) << "parameter " << p;
        EXPECT_EQ(digits, 0);
        EXPECT_EQ(nullable, SQL_NULLABLE_UNKNOWN);
    }

    const std::vector<std::vector<PyValue>> rows = {
        {Int(1), Text("Ada Lovelace"), Int(3), Real(2.5), Day(1815, 12, 10), At(2001, 1, 25, 10, 20, 30, 250)},
        // None in each of the forms libraries bind it.
        {Int(2), None(), None(SQL_C_CHAR, SQL_VARCHAR), None(SQL_C_BINARY, SQL_VARBINARY), None(SQL_C_DEFAULT),
         None(SQL_C_WCHAR, SQL_WVARCHAR)},
        {Int(3), Text(""), Int(-7), Real(-1.0e-300), None(SQL_C_CHAR, SQL_CHAR), At(2001, 1, 25, 0, 0, 0, 0)},
        {Int(4), Text("h\xC3\xA9llo \xE2\x82\xAC"), Int(2147483647), Real(1.0 / 3), Day(2024, 2, 29), None()},
    };
    for (const std::vector<PyValue>& row : rows) {
        SCOPED_TRACE("row " + std::to_string(row[0].integer));
        // pyodbc binds every parameter anew before each execution.
        std::vector<SQLLEN> indicators(row.size());
        std::vector<SQLINTEGER> integers(row.size());
        for (size_t i = 0; i < row.size(); ++i) {
            const PyValue& v = row[i];
            const SQLUSMALLINT number = static_cast<SQLUSMALLINT>(i + 1);
            SQLRETURN rc = SQL_ERROR;
            switch (v.kind) {
            case PyValue::kNone:
                indicators[i] = SQL_NULL_DATA;
                rc = SQLBindParameter(fStmt, number, SQL_PARAM_INPUT, v.noneCType,
                                      v.noneSQLType != 0 ? v.noneSQLType : described[i], 1, 0, nullptr, 0,
                                      &indicators[i]);
                break;
            case PyValue::kInt:
                integers[i] = static_cast<SQLINTEGER>(v.integer);
                rc = SQLBindParameter(fStmt, number, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &integers[i], 0,
                                      nullptr);
                break;
            case PyValue::kText:
                indicators[i] = static_cast<SQLLEN>(v.text.size());
                rc = SQLBindParameter(fStmt, number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                                      std::max<size_t>(v.text.size(), 1), 0, const_cast<char*>(v.text.data()),
                                      indicators[i], &indicators[i]);
                break;
            case PyValue::kDouble:
                rc = SQLBindParameter(fStmt, number, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0,
                                      const_cast<double*>(&v.real), 0, nullptr);
                break;
            case PyValue::kDate:
                rc = SQLBindParameter(fStmt, number, SQL_PARAM_INPUT, SQL_C_TYPE_DATE, SQL_TYPE_DATE, 10, 0,
                                      const_cast<DATE_STRUCT*>(&v.date), 0, nullptr);
                break;
            case PyValue::kStamp:
                rc = SQLBindParameter(fStmt, number, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23, 3,
                                      const_cast<TIMESTAMP_STRUCT*>(&v.stamp), 0, nullptr);
                break;
            }
            ASSERT_EQ(rc, SQL_SUCCESS) << "parameter " << number << "\n" << Records();
        }
        ASSERT_EQ(SQLExecute(fStmt), SQL_SUCCESS) << Records();
        ASSERT_EQ(SQLFreeStmt(fStmt, SQL_RESET_PARAMS), SQL_SUCCESS);
    }

    // What the described type binds: a value as text with SQL_C_DEFAULT.
    char values[6][24] = {"5", "five", "42", "0.5", "2024-02-29", "2024-02-29 23:59:58"};
    SQLLEN lengths[6];
    for (SQLUSMALLINT p = 1; p <= 6; ++p) {
        lengths[p - 1] = SQL_NTS;
        ASSERT_EQ(SQLBindParameter(fStmt, p, SQL_PARAM_INPUT, SQL_C_DEFAULT, described[p - 1], 255, 0, values[p - 1],
                                   sizeof values[p - 1], &lengths[p - 1]),
                  SQL_SUCCESS)
            << Records();
    }
    ASSERT_EQ(SQLExecute(fStmt), SQL_SUCCESS) << Records();
    ASSERT_EQ(SQLFreeStmt(fStmt, SQL_RESET_PARAMS), SQL_SUCCESS);

    // Read back through the driver: every value as it went in.
    ASSERT_EQ(kyvo::test::ExecDirect(fStmt, "SELECT id, name, qty, price, born, seen FROM people ORDER BY id"),
              SQL_SUCCESS)
        << Records();
    std::vector<std::vector<PyValue>> expected = rows;
    expected.push_back({Int(5), Text("five"), Int(42), Real(0.5), Day(2024, 2, 29), At(2024, 2, 29, 23, 59, 58, 0)});
    for (const std::vector<PyValue>& row : expected) {
        SCOPED_TRACE("row " + std::to_string(row[0].integer));
        ASSERT_EQ(SQLFetch(fStmt), SQL_SUCCESS) << Records();
        for (size_t i = 0; i < row.size(); ++i) {
            const PyValue& v = row[i];
            const SQLUSMALLINT column = static_cast<SQLUSMALLINT>(i + 1);
            SQLLEN indicator = 0;
            switch (v.kind) {
            case PyValue::kNone: {
                char ignored[64];
                ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(fStmt, column, SQL_C_CHAR, ignored, sizeof ignored, &indicator)));
                EXPECT_EQ(indicator, SQL_NULL_DATA) << "column " << column;
                break;
            }
            case PyValue::kInt: {
                SQLINTEGER value = 0;
                ASSERT_EQ(SQLGetData(fStmt, column, SQL_C_LONG, &value, 0, &indicator), SQL_SUCCESS) << Records();
                EXPECT_EQ(value, v.integer) << "column " << column;
                break;
            }
            case PyValue::kText: {
                char value[64] = {0};
                ASSERT_EQ(SQLGetData(fStmt, column, SQL_C_CHAR, value, sizeof value, &indicator), SQL_SUCCESS)
                    << Records();
                EXPECT_EQ(std::string(value), v.text) << "column " << column;
                break;
            }
            case PyValue::kDouble: {
                double value = 0;
                ASSERT_EQ(SQLGetData(fStmt, column, SQL_C_DOUBLE, &value, 0, &indicator), SQL_SUCCESS) << Records();
                EXPECT_EQ(value, v.real) << "column " << column;
                break;
            }
            case PyValue::kDate: {
                DATE_STRUCT value{};
                ASSERT_EQ(SQLGetData(fStmt, column, SQL_C_TYPE_DATE, &value, 0, &indicator), SQL_SUCCESS)
                    << Records();
                EXPECT_EQ(kyvo::test::Bytes(value), kyvo::test::Bytes(v.date)) << "column " << column;
                break;
            }
            case PyValue::kStamp: {
                TIMESTAMP_STRUCT value{};
                ASSERT_EQ(SQLGetData(fStmt, column, SQL_C_TYPE_TIMESTAMP, &value, 0, &indicator), SQL_SUCCESS)
                    << Records();
                EXPECT_EQ(kyvo::test::Bytes(value), kyvo::test::Bytes(v.stamp)) << "column " << column;
                break;
            }
            }
        }
    }
    EXPECT_EQ(SQLFetch(fStmt), SQL_NO_DATA);
}

// --- A null value pointer

TEST_F(ParametersThroughDriverManagerTest, ANullValuePointerIsReadOnlyThroughItsIndicator)
{
    Prepare("INSERT INTO nulls (id, v) VALUES (?, ?)");
    if (HasFatalFailure())
        return;
    SQLINTEGER id = 0;
    ASSERT_EQ(SQLBindParameter(fStmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &id, 0, nullptr),
              SQL_SUCCESS);
    struct Case {
        const char* what;
        SQLSMALLINT cType;
        SQLSMALLINT sqlType;
        SQLLEN indicator;
        const char* stored; // quote(v) in the file; nullptr: the execution fails with HY090
    } const cases[] = {
        {"integer, null", SQL_C_LONG, SQL_INTEGER, SQL_NULL_DATA, "NULL"},
        {"double, null", SQL_C_DOUBLE, SQL_DOUBLE, SQL_NULL_DATA, "NULL"},
        {"text, null", SQL_C_CHAR, SQL_VARCHAR, SQL_NULL_DATA, "NULL"},
        {"text, length 0", SQL_C_CHAR, SQL_VARCHAR, 0, "''"},
        {"binary, length 0", SQL_C_BINARY, SQL_VARBINARY, 0, "X''"},
        {"integer, a length", SQL_C_LONG, SQL_INTEGER, 4, nullptr},
        {"integer, length 0", SQL_C_LONG, SQL_INTEGER, 0, nullptr},
        {"text, SQL_NTS", SQL_C_CHAR, SQL_VARCHAR, SQL_NTS, nullptr},
        {"text, 5 bytes", SQL_C_CHAR, SQL_VARCHAR, 5, nullptr},
        {"wide text, 8 bytes", SQL_C_WCHAR, SQL_WVARCHAR, 8, nullptr},
        {"time stamp, a length", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 16, nullptr},
    };
    std::vector<std::vector<std::string>> expected;
    SQLLEN indicator = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++id;
        indicator = c.indicator;
        ASSERT_EQ(SQLBindParameter(fStmt, 2, SQL_PARAM_INPUT, c.cType, c.sqlType, 10, 0, nullptr, 0, &indicator),
                  SQL_SUCCESS)
            << Records();
        const SQLRETURN rc = SQLExecute(fStmt);
        if (c.stored == nullptr) {
            EXPECT_EQ(rc, SQL_ERROR);
            EXPECT_EQ(State(), "HY090") << Records();
            // The same binding with a null indicator runs at once.
            ++id;
            indicator = SQL_NULL_DATA;
            ASSERT_EQ(SQLExecute(fStmt), SQL_SUCCESS) << Records();
            expected.push_back({std::to_string(id), "NULL"});
        } else {
            ASSERT_EQ(rc, SQL_SUCCESS) << Records();
            expected.push_back({std::to_string(id), c.stored});
        }
    }
    EXPECT_EQ(File("SELECT id, quote(v) FROM nulls ORDER BY id"), expected);
}

// --- Data at execution

TEST_F(ParametersThroughDriverManagerTest, AFailedRunOfDataAtExecutionLeavesTheStatementReady)
{
    Prepare("INSERT INTO dae (id, v, note) VALUES (?, ?, ?)");
    if (HasFatalFailure())
        return;
    SQLINTEGER id = 0;
    SQLLEN atExec = SQL_DATA_AT_EXEC;
    SQLLEN atExecLength = SQL_LEN_DATA_AT_EXEC(0);
    // The tokens SQLParamData answers: the value pointers as bound.
    void* const vToken = reinterpret_cast<void*>(2);
    void* const noteToken = reinterpret_cast<void*>(3);
    ASSERT_EQ(SQLBindParameter(fStmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &id, 0, nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(fStmt, 2, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, vToken, 0, &atExec),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(fStmt, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 100, 0, noteToken, 0,
                               &atExecLength),
              SQL_SUCCESS);

    SQLINTEGER v = 0x12345678;
    auto next = [&](void* inToken) {
        SQLPOINTER token = nullptr;
        EXPECT_EQ(SQLParamData(fStmt, &token), SQL_NEED_DATA) << Records();
        EXPECT_EQ(token, inToken);
    };
    // A whole run of data at execution for row inId.
    std::vector<std::vector<std::string>> expected;
    auto whole = [&](SQLINTEGER inId) {
        id = inId;
        ASSERT_EQ(SQLExecute(fStmt), SQL_NEED_DATA) << Records();
        next(vToken);
        ASSERT_EQ(SQLPutData(fStmt, &v, sizeof v), SQL_SUCCESS) << Records();
        next(noteToken);
        ASSERT_EQ(SQLPutData(fStmt, const_cast<char*>("whole "), SQL_NTS), SQL_SUCCESS) << Records();
        ASSERT_EQ(SQLPutData(fStmt, const_cast<char*>("run"), 3), SQL_SUCCESS) << Records();
        ASSERT_EQ(SQLParamData(fStmt, nullptr), SQL_SUCCESS) << Records();
        expected.push_back({std::to_string(inId), std::to_string(v), "whole run"});
    };
    whole(1);

    struct Case {
        const char* what;
        // Drives the statement into the failure: answers the SQLSTATE of the
        // failing call (empty when the run ends well).
        std::function<std::string()> run;
    };
    const char* const text = "text";
    const Case cases[] = {
        {"the length of a fixed-size piece is not read",
         [&] {
             id = 10;
             EXPECT_EQ(SQLExecute(fStmt), SQL_NEED_DATA);
             next(vToken);
             EXPECT_EQ(SQLPutData(fStmt, &v, 2), SQL_SUCCESS) << Records();
             next(noteToken);
             EXPECT_EQ(SQLPutData(fStmt, const_cast<char*>(text), SQL_NTS), SQL_SUCCESS);
             if (SQLParamData(fStmt, nullptr) != SQL_SUCCESS)
                 return State();
             expected.push_back({"10", std::to_string(v), "text"});
             return std::string();
         }},
        {"a second piece of a fixed-size parameter",
         [&] {
             id = 20;
             EXPECT_EQ(SQLExecute(fStmt), SQL_NEED_DATA);
             next(vToken);
             EXPECT_EQ(SQLPutData(fStmt, &v, sizeof v), SQL_SUCCESS);
             EXPECT_EQ(SQLPutData(fStmt, &v, sizeof v), SQL_ERROR);
             return State();
         }},
        {"a null after a piece",
         [&] {
             id = 30;
             EXPECT_EQ(SQLExecute(fStmt), SQL_NEED_DATA);
             next(vToken);
             EXPECT_EQ(SQLPutData(fStmt, &v, sizeof v), SQL_SUCCESS);
             next(noteToken);
             EXPECT_EQ(SQLPutData(fStmt, const_cast<char*>(text), 2), SQL_SUCCESS);
             EXPECT_EQ(SQLPutData(fStmt, nullptr, SQL_NULL_DATA), SQL_ERROR);
             return State();
         }},
        {"a piece before SQLParamData",
         [&] {
             id = 40;
             EXPECT_EQ(SQLExecute(fStmt), SQL_NEED_DATA);
             EXPECT_EQ(SQLPutData(fStmt, &v, sizeof v), SQL_ERROR);
             return State();
         }},
        {"no piece for a fixed-size parameter",
         [&] {
             id = 50;
             EXPECT_EQ(SQLExecute(fStmt), SQL_NEED_DATA);
             next(vToken);
             EXPECT_EQ(SQLParamData(fStmt, nullptr), SQL_ERROR);
             return State();
         }},
        {"the server refuses the row",
         [&] {
             id = 1; // taken
             EXPECT_EQ(SQLExecute(fStmt), SQL_NEED_DATA);
             next(vToken);
             EXPECT_EQ(SQLPutData(fStmt, &v, sizeof v), SQL_SUCCESS);
             next(noteToken);
             EXPECT_EQ(SQLPutData(fStmt, const_cast<char*>(text), SQL_NTS), SQL_SUCCESS);
             EXPECT_EQ(SQLParamData(fStmt, nullptr), SQL_ERROR);
             return State();
         }},
        {"SQLCancel",
         [&] {
             id = 60;
             EXPECT_EQ(SQLExecute(fStmt), SQL_NEED_DATA);
             next(vToken);
             EXPECT_EQ(SQLPutData(fStmt, &v, sizeof v), SQL_SUCCESS);
             EXPECT_EQ(SQLCancel(fStmt), SQL_SUCCESS) << Records();
             return std::string("cancelled");
         }},
        {"another statement text while data is wanted",
         [&] {
             id = 70;
             EXPECT_EQ(SQLExecute(fStmt), SQL_NEED_DATA);
             next(vToken);
             EXPECT_EQ(kyvo::test::ExecDirect(fStmt, "DELETE FROM dae"), SQL_ERROR);
             // iODBC refuses it before the driver, in ODBC 2's code.
             const std::string state = State() == "S1010" ? "HY010" : State();
             // The run goes on as if nothing had been asked.
             EXPECT_EQ(SQLPutData(fStmt, &v, sizeof v), SQL_SUCCESS) << Records();
             next(noteToken);
             EXPECT_EQ(SQLPutData(fStmt, const_cast<char*>(text), SQL_NTS), SQL_SUCCESS);
             EXPECT_EQ(SQLParamData(fStmt, nullptr), SQL_SUCCESS) << Records();
             expected.push_back({"70", std::to_string(v), "text"});
             return state;
         }},
    };
    const char* const states[] = {"", "HY019", "HY020", "HY010", "HY010", "HY000", "cancelled", "HY010"};
    SQLINTEGER after = 100;
    for (size_t c = 0; c < std::size(cases); ++c) {
        SCOPED_TRACE(cases[c].what);
        EXPECT_EQ(cases[c].run(), states[c]);
        // Whatever became of that run, the next one goes through whole.
        whole(++after);
        if (HasFatalFailure())
            return;
    }
    EXPECT_EQ(File("SELECT id, v, note FROM dae ORDER BY id"), [&] {
        std::sort(expected.begin(), expected.end(),
                  [](const auto& a, const auto& b) { return std::stoi(a[0]) < std::stoi(b[0]); });
        return expected;
    }());
}

// --- The parameter bind offset

// A parameter bound with SQL_C_DEFAULT is read as ODBC's default C type of
// its SQL type: text for the decimals. They were read as a 19-byte numeric
// structure: '12.34' was stored as 1.3363e-46, and a buffer of 16 bytes was
// read past its end.
TEST_F(ParametersThroughDriverManagerTest, ADefaultCTypeIsTheDefaultOfTheSQLType)
{
    Prepare("INSERT INTO offs (id, name, price) VALUES (?, ?, ?)");
    if (HasFatalFailure())
        return;
    struct Case {
        SQLSMALLINT sqlType;
        const char* text;
        const char* stored;
    } const cases[] = {{SQL_DECIMAL, "12.34", "12.34"}, {SQL_NUMERIC, "-0.5", "-0.5"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SQLINTEGER id = c.sqlType;
        char price[16] = {};
        std::strncpy(price, c.text, sizeof price - 1);
        SQLLEN length = SQL_NTS;
        SQLBIGINT name = 1099511627776; // SQL_BIGINT's default: SQL_C_SBIGINT
        ASSERT_EQ(SQLBindParameter(fStmt, 1, SQL_PARAM_INPUT, SQL_C_DEFAULT, SQL_INTEGER, 0, 0, &id, 0, nullptr),
                  SQL_SUCCESS)
            << Records();
        ASSERT_EQ(SQLBindParameter(fStmt, 2, SQL_PARAM_INPUT, SQL_C_DEFAULT, SQL_BIGINT, 0, 0, &name, 0, nullptr),
                  SQL_SUCCESS)
            << Records();
        ASSERT_EQ(SQLBindParameter(fStmt, 3, SQL_PARAM_INPUT, SQL_C_DEFAULT, c.sqlType, 10, 2, price, sizeof price,
                                   &length),
                  SQL_SUCCESS)
            << Records();
        EXPECT_EQ(SQLExecute(fStmt), SQL_SUCCESS) << Records();
    }
    EXPECT_EQ(File("SELECT id, name, price FROM offs ORDER BY id"),
              (Rows{{"2", "1099511627776", "-0.5"}, {"3", "1099511627776", "12.34"}}));
}

// An SQLGUID holds in Data1, Data2 and Data3 the numbers that its text's first
// three groups write, and in Data4 the last eight bytes in order, both ways:
// a GUID written as a parameter is stored as the text other readers read as
// the same identifier, and that text reads back as the same GUID. The fields
// were the text's bytes in memory order: '01234567-89ab-...' read as Data1
// 67452301, and {01234567-89ab-...} was stored as '67452301AB89EFCD...'.
TEST_F(ParametersThroughDriverManagerTest, AGuidHoldsTheNumbersItsTextWrites)
{
    const SQLGUID expected = {0x01234567, 0x89ab, 0xcdef, {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef}};
    Prepare("INSERT INTO guids (id, u, t) VALUES (1, ?, ?)");
    if (HasFatalFailure())
        return;
    SQLGUID value = expected;
    ASSERT_EQ(SQLBindParameter(fStmt, 1, SQL_PARAM_INPUT, SQL_C_GUID, SQL_GUID, 0, 0, &value, sizeof value, nullptr),
              SQL_SUCCESS)
        << Records();
    ASSERT_EQ(SQLBindParameter(fStmt, 2, SQL_PARAM_INPUT, SQL_C_GUID, SQL_VARCHAR, 36, 0, &value, sizeof value,
                               nullptr),
              SQL_SUCCESS)
        << Records();
    ASSERT_EQ(SQLExecute(fStmt), SQL_SUCCESS) << Records();
    EXPECT_EQ(File("SELECT u, t FROM guids"),
              (Rows{{"01234567-89ab-cdef-0123-456789abcdef", "01234567-89ab-cdef-0123-456789abcdef"}}));

    // The identifier column, the text column and a text in the standard form,
    // each read as SQL_C_GUID.
    ASSERT_EQ(SQLFreeStmt(fStmt, SQL_RESET_PARAMS), SQL_SUCCESS);
    ASSERT_EQ(kyvo::test::ExecDirect(fStmt, "SELECT u, t, '01234567-89ab-cdef-0123-456789abcdef' FROM guids"),
              SQL_SUCCESS)
        << Records();
    ASSERT_EQ(SQLFetch(fStmt), SQL_SUCCESS) << Records();
    for (SQLUSMALLINT column = 1; column <= 3; ++column) {
        SCOPED_TRACE("column " + std::to_string(column));
        SQLGUID read{};
        SQLLEN length = 0;
        ASSERT_EQ(SQLGetData(fStmt, column, SQL_C_GUID, &read, sizeof read, &length), SQL_SUCCESS) << Records();
        EXPECT_EQ(length, static_cast<SQLLEN>(sizeof read));
        EXPECT_EQ(read.Data1, expected.Data1);
        EXPECT_EQ(read.Data2, expected.Data2);
        EXPECT_EQ(read.Data3, expected.Data3);
        EXPECT_EQ(std::memcmp(read.Data4, expected.Data4, sizeof read.Data4), 0);
    }
}

// A GUID parameter is sent as the usual text, dashed and in lower case: a
// lookup by one finds the rows other programs wrote, in an identifier
// column and in a text column alike. Values the driver wrote before, 32
// hexadecimal digits, are found once the statement of docs/limits.md has
// given them that form; it leaves every other value as it was.
TEST_F(ParametersThroughDriverManagerTest, AGuidParameterFindsTheRowsOtherProgramsWrote)
{
    ASSERT_EQ(kyvo::test::ExecDirect(fStmt, "INSERT INTO guids (id, u, t) VALUES"
                                            " (1, '01234567-89ab-cdef-0123-456789abcdef', '01234567-89ab-cdef-0123-456789abcdef'),"
                                            " (2, '0123456789ABCDEF0123456789ABCDEF', '0123456789abcdef0123456789abcdef'),"
                                            " (3, 'ffffffff-ffff-ffff-ffff-ffffffffffff', 'no identifier'),"
                                            " (4, X'0123456789ABCDEF0123456789ABCDEF', '0123456789ABCDEF0123456789ABCDE')"),
              SQL_SUCCESS)
        << Records();
    const SQLGUID wanted = {0x01234567, 0x89ab, 0xcdef, {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef}};
    const auto found = [&](const char* inColumn, SQLSMALLINT inSQLType) {
        SQLGUID value = wanted;
        EXPECT_EQ(SQLBindParameter(fStmt, 1, SQL_PARAM_INPUT, SQL_C_GUID, inSQLType, 36, 0, &value, sizeof value,
                                   nullptr),
                  SQL_SUCCESS)
            << Records();
        EXPECT_EQ(kyvo::test::ExecDirect(fStmt, std::string("SELECT id FROM guids WHERE ") + inColumn + " = ? ORDER BY id"),
                  SQL_SUCCESS)
            << Records();
        std::vector<int> ids;
        SQLINTEGER id = 0;
        while (SQLFetch(fStmt) == SQL_SUCCESS) {
            EXPECT_EQ(SQLGetData(fStmt, 1, SQL_C_SLONG, &id, 0, nullptr), SQL_SUCCESS) << Records();
            ids.push_back(id);
        }
        SQLCloseCursor(fStmt);
        SQLFreeStmt(fStmt, SQL_RESET_PARAMS);
        return ids;
    };
    for (const SQLSMALLINT sqlType : {SQL_GUID, SQL_VARCHAR, SQL_WVARCHAR}) {
        SCOPED_TRACE("SQL type " + std::to_string(sqlType));
        EXPECT_EQ(found("u", sqlType), std::vector<int>{1});
        EXPECT_EQ(found("t", sqlType), std::vector<int>{1});
    }

    // The statement of docs/limits.md, run as users run it, on both columns.
    for (const char* column : {"u", "t"}) {
        const std::string c = column;
        ASSERT_EQ(kyvo::test::ExecDirect(fStmt, "UPDATE guids SET " + c + " = lower(substr(" + c + ", 1, 8) || '-' || substr(" +
                                                    c + ", 9, 4) || '-' || substr(" + c + ", 13, 4) || '-' || substr(" + c +
                                                    ", 17, 4) || '-' || substr(" + c + ", 21, 12)) WHERE typeof(" + c +
                                                    ") = 'text' AND length(" + c + ") = 32 AND " + c +
                                                    " NOT GLOB '*[^0-9A-Fa-f]*'"),
                  SQL_SUCCESS)
            << Records();
    }
    EXPECT_EQ(File("SELECT id, typeof(u), hex(u), t FROM guids ORDER BY id"),
              (Rows{{"1", "text", "30313233343536372D383961622D636465662D303132332D343536373839616263646566",
                     "01234567-89ab-cdef-0123-456789abcdef"},
                    {"2", "text", "30313233343536372D383961622D636465662D303132332D343536373839616263646566",
                     "01234567-89ab-cdef-0123-456789abcdef"},
                    {"3", "text", "66666666666666662D666666662D666666662D666666662D666666666666666666666666",
                     "no identifier"},
                    {"4", "blob", "0123456789ABCDEF0123456789ABCDEF", "0123456789ABCDEF0123456789ABCDE"}}));
    EXPECT_EQ(found("u", SQL_GUID), std::vector<int>({1, 2}));
    EXPECT_EQ(found("t", SQL_GUID), std::vector<int>({1, 2}));
}

// Infinities bound as doubles or floats are stored as SQLite's infinities
// and read back as such; a NaN, which SQLite would store as a null, is
// refused (22003) and nothing is stored.
TEST_F(ParametersThroughDriverManagerTest, InfinitiesAreStoredAndNaNIsRefused)
{
    Prepare("INSERT INTO nulls (id, v) VALUES (?, ?)");
    if (HasFatalFailure())
        return;
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        SQLSMALLINT cType;
        SQLSMALLINT sqlType;
        double value;
        const char* state; // "" when stored
    } cases[] = {
        {SQL_C_DOUBLE, SQL_DOUBLE, inf, ""},
        {SQL_C_DOUBLE, SQL_DOUBLE, -inf, ""},
        {SQL_C_DOUBLE, SQL_FLOAT, inf, ""},
        {SQL_C_DOUBLE, SQL_REAL, -inf, ""},
        {SQL_C_FLOAT, SQL_DOUBLE, inf, ""},
        {SQL_C_FLOAT, SQL_REAL, -inf, ""},
        {SQL_C_DOUBLE, SQL_DOUBLE, std::nan(""), "22003"},
        {SQL_C_FLOAT, SQL_REAL, std::nan(""), "22003"},
    };
    SQLINTEGER id = 0;
    double number = 0;
    float single = 0;
    std::vector<std::vector<std::string>> stored;
    for (const auto& c : cases) {
        SCOPED_TRACE("C type " + std::to_string(c.cType) + ", SQL type " + std::to_string(c.sqlType) + ", " +
                     std::to_string(c.value));
        ++id;
        number = c.value;
        single = static_cast<float>(c.value);
        void* data = c.cType == SQL_C_DOUBLE ? static_cast<void*>(&number) : static_cast<void*>(&single);
        ASSERT_EQ(SQLBindParameter(fStmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, nullptr),
                  SQL_SUCCESS);
        ASSERT_EQ(SQLBindParameter(fStmt, 2, SQL_PARAM_INPUT, c.cType, c.sqlType, 15, 0, data, 0, nullptr),
                  SQL_SUCCESS)
            << Records();
        const SQLRETURN rc = SQLExecute(fStmt);
        if (*c.state == '\0') {
            EXPECT_EQ(rc, SQL_SUCCESS) << Records();
            stored.push_back({std::to_string(id), "real", c.value > 0 ? "1" : "-1"});
        } else {
            EXPECT_EQ(rc, SQL_ERROR);
            EXPECT_EQ(State(), c.state) << Records();
        }
    }
    ASSERT_EQ(SQLFreeStmt(fStmt, SQL_RESET_PARAMS), SQL_SUCCESS);
    EXPECT_EQ(File("SELECT id, typeof(v), CASE v WHEN 9e999 THEN 1 WHEN -9e999 THEN -1 END FROM nulls ORDER BY id"),
              stored);

    // Read back as doubles, each the infinity it was.
    ASSERT_EQ(kyvo::test::ExecDirect(fStmt, "SELECT v FROM nulls ORDER BY id"), SQL_SUCCESS) << Records();
    for (const auto& row : stored) {
        ASSERT_EQ(SQLFetch(fStmt), SQL_SUCCESS) << Records();
        double back = 0;
        ASSERT_EQ(SQLGetData(fStmt, 1, SQL_C_DOUBLE, &back, 0, nullptr), SQL_SUCCESS) << Records();
        EXPECT_EQ(back, row[2] == "1" ? inf : -inf);
    }
    EXPECT_EQ(SQLFetch(fStmt), SQL_NO_DATA);
}

TEST_F(ParametersThroughDriverManagerTest, ABindOffsetStepsOverRowsOfParameters)
{
    constexpr int kRows = 100;
    Prepare("INSERT INTO offs (id, name, price) VALUES (?, ?, ?)");
    if (HasFatalFailure())
        return;
    std::vector<std::vector<std::string>> expected;
    auto price = [](int inRow) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", inRow + 0.25);
        return std::string(text);
    };

    // Row-wise, the offset set as a statement attribute; a few names null,
    // a few given at execution, where the token is the value pointer bound.
    struct Row {
        SQLINTEGER id;
        SQLLEN idIndicator;
        char name[12];
        SQLLEN nameIndicator;
        double price;
        SQLLEN priceIndicator;
    };
    std::vector<Row> rows(kRows);
    for (int i = 0; i < kRows; ++i) {
        Row& r = rows[static_cast<size_t>(i)];
        r.id = 1000 + i;
        r.idIndicator = 0;
        std::snprintf(r.name, sizeof r.name, "r%d", i);
        r.nameIndicator = i % 7 == 3 ? SQL_NULL_DATA : i % 10 == 5 ? SQL_DATA_AT_EXEC : SQL_NTS;
        r.price = i + 0.25;
        r.priceIndicator = i % 9 == 4 ? SQL_NULL_DATA : 0;
        const std::string name = r.nameIndicator == SQL_NULL_DATA      ? "<null>"
                                 : r.nameIndicator == SQL_DATA_AT_EXEC ? "put" + std::to_string(i)
                                                                       : r.name;
        expected.push_back({std::to_string(r.id), name, r.priceIndicator == SQL_NULL_DATA ? "<null>" : price(i)});
    }
    SQLLEN offset = 0;
    ASSERT_EQ(SQLSetStmtAttr(fStmt, SQL_ATTR_PARAM_BIND_TYPE, reinterpret_cast<SQLPOINTER>(sizeof(Row)), 0),
              SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(fStmt, SQL_ATTR_PARAM_BIND_OFFSET_PTR, &offset, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(fStmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &rows[0].id, 0,
                               &rows[0].idIndicator),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(fStmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 12, 0, rows[0].name,
                               sizeof rows[0].name, &rows[0].nameIndicator),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(fStmt, 3, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &rows[0].price, 0,
                               &rows[0].priceIndicator),
              SQL_SUCCESS);
    for (int i = 0; i < kRows; ++i) {
        SCOPED_TRACE("row-wise row " + std::to_string(i));
        offset = static_cast<SQLLEN>(i * sizeof(Row));
        if (i % 10 == 5 && i % 7 != 3) {
            ASSERT_EQ(SQLExecute(fStmt), SQL_NEED_DATA) << Records();
            SQLPOINTER token = nullptr;
            ASSERT_EQ(SQLParamData(fStmt, &token), SQL_NEED_DATA) << Records();
            EXPECT_EQ(token, rows[0].name);
            const std::string piece = "put" + std::to_string(i);
            ASSERT_EQ(SQLPutData(fStmt, const_cast<char*>(piece.c_str()), SQL_NTS), SQL_SUCCESS) << Records();
            ASSERT_EQ(SQLParamData(fStmt, &token), SQL_SUCCESS) << Records();
        } else {
            ASSERT_EQ(SQLExecute(fStmt), SQL_SUCCESS) << Records();
        }
    }
    ASSERT_EQ(SQLFreeStmt(fStmt, SQL_RESET_PARAMS), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(fStmt, SQL_ATTR_PARAM_BIND_TYPE, SQL_PARAM_BIND_BY_COLUMN, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(fStmt, SQL_ATTR_PARAM_BIND_OFFSET_PTR, nullptr, 0), SQL_SUCCESS);

    // Column-wise, every element 8 bytes long, the offset set in the APD.
    std::vector<SQLBIGINT> ids(kRows);
    std::vector<char> names(kRows * 8);
    std::vector<double> prices(kRows);
    std::vector<SQLLEN> idIndicators(kRows, 0), nameIndicators(kRows), priceIndicators(kRows, 0);
    for (int i = 0; i < kRows; ++i) {
        const size_t r = static_cast<size_t>(i);
        ids[r] = 2000 + i;
        std::snprintf(&names[r * 8], 8, "c%d", i);
        nameIndicators[r] = i % 11 == 6 ? SQL_NULL_DATA : static_cast<SQLLEN>(std::strlen(&names[r * 8]));
        prices[r] = i + 0.25;
        expected.push_back({std::to_string(2000 + i), i % 11 == 6 ? "<null>" : std::string(&names[r * 8]), price(i)});
    }
    SQLHDESC apd = SQL_NULL_HANDLE;
    ASSERT_EQ(SQLGetStmtAttr(fStmt, SQL_ATTR_APP_PARAM_DESC, &apd, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLSetDescField(apd, 0, SQL_DESC_BIND_OFFSET_PTR, &offset, 0), SQL_SUCCESS)
        << Records(SQL_HANDLE_DESC, apd);
    ASSERT_EQ(SQLBindParameter(fStmt, 1, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, ids.data(), 0,
                               idIndicators.data()),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(fStmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 8, 0, names.data(), 8,
                               nameIndicators.data()),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(fStmt, 3, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, prices.data(), 0,
                               priceIndicators.data()),
              SQL_SUCCESS);
    for (int i = 0; i < kRows; ++i) {
        SCOPED_TRACE("column-wise row " + std::to_string(i));
        offset = static_cast<SQLLEN>(i * 8);
        ASSERT_EQ(SQLExecute(fStmt), SQL_SUCCESS) << Records();
    }
    EXPECT_EQ(File("SELECT id, name, price FROM offs ORDER BY id"), expected);
}

// --- Arrays of parameters

// One set of parameters runs an execution, so a set size above 1 is refused
// on every road to it (pyodbc's fast_executemany sets the attribute and
// stops at its error), and the size stays what it was. It used to answer
// 01S02, which such an application takes as success: its execution then
// stored the first of 1,000 rows and reported them all done.
TEST_F(ParametersThroughDriverManagerTest, AParameterSetSizeAboveOneIsRefusedOnEveryRoad)
{
    Prepare("INSERT INTO seven (n) VALUES (?)");
    if (HasFatalFailure())
        return;
    SQLINTEGER values[3] = {101, 102, 103};
    SQLLEN indicators[3] = {0, 0, 0};
    ASSERT_EQ(SQLBindParameter(fStmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, values, 0, indicators),
              SQL_SUCCESS);
    SQLHDESC apd = SQL_NULL_HANDLE;
    ASSERT_EQ(SQLGetStmtAttr(fStmt, SQL_ATTR_APP_PARAM_DESC, &apd, 0, nullptr), SQL_SUCCESS);
    // A road, and the handle that reports its refusal.
    struct Road {
        const char* name;
        std::function<SQLRETURN(SQLULEN)> set;
        SQLSMALLINT handleType;
        SQLHANDLE handle;
    };
    const Road roads[] = {
        {"SQLSetStmtAttr",
         [&](SQLULEN inSize) { return SQLSetStmtAttr(fStmt, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)inSize, 0); },
         SQL_HANDLE_STMT, fStmt},
        {"SQLSetStmtAttrW",
         [&](SQLULEN inSize) { return SQLSetStmtAttrW(fStmt, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)inSize, 0); },
         SQL_HANDLE_STMT, fStmt},
        {"the APD's SQL_DESC_ARRAY_SIZE",
         [&](SQLULEN inSize) { return SQLSetDescField(apd, 0, SQL_DESC_ARRAY_SIZE, (SQLPOINTER)inSize, 0); },
         SQL_HANDLE_DESC, apd},
    };
    auto size = [&] {
        SQLULEN attribute = 99;
        SQLULEN field = 99;
        EXPECT_EQ(SQLGetStmtAttr(fStmt, SQL_ATTR_PARAMSET_SIZE, &attribute, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(SQLGetDescField(apd, 0, SQL_DESC_ARRAY_SIZE, &field, 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(attribute, field);
        return attribute;
    };
    for (const SQLULEN before : std::vector<SQLULEN>{0, 1}) {
        if (before == 1) {
            ASSERT_EQ(SQLSetStmtAttr(fStmt, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)1, 0), SQL_SUCCESS) << Records();
        }
        for (const Road& road : roads) {
            for (const SQLULEN wanted : std::vector<SQLULEN>{3, 1000, ~static_cast<SQLULEN>(0)}) {
                SCOPED_TRACE(std::string(road.name) + " " + std::to_string(wanted) + " after " +
                             std::to_string(before));
                EXPECT_EQ(road.set(wanted), SQL_ERROR);
                EXPECT_EQ(StateOf(road.handleType, road.handle), "HYC00") << Records(road.handleType, road.handle);
                EXPECT_EQ(size(), before);
            }
        }
    }
    // The size of 1 runs the one set, as it did.
    ASSERT_EQ(SQLExecute(fStmt), SQL_SUCCESS) << Records();
    EXPECT_EQ(File("SELECT n FROM seven WHERE n > 100"), (Rows{{"101"}}));
}

// --- The fetch pointers of the IRD

TEST_F(ParametersThroughDriverManagerTest, TheImplementationRowDescriptorTakesTheFetchPointers)
{
    SQLHDESC ird = SQL_NULL_HANDLE;
    ASSERT_EQ(SQLGetStmtAttr(fStmt, SQL_ATTR_IMP_ROW_DESC, &ird, 0, nullptr), SQL_SUCCESS);
    SQLUSMALLINT statuses[5];
    SQLULEN fetched = 99;
    ASSERT_EQ(SQLSetDescField(ird, 0, SQL_DESC_ARRAY_STATUS_PTR, statuses, 0), SQL_SUCCESS)
        << Records(SQL_HANDLE_DESC, ird);
    ASSERT_EQ(SQLSetDescField(ird, 0, SQL_DESC_ROWS_PROCESSED_PTR, &fetched, 0), SQL_SUCCESS)
        << Records(SQL_HANDLE_DESC, ird);
    // They are the statement's attributes, and read back from the IRD.
    SQLPOINTER pointer = nullptr;
    ASSERT_EQ(SQLGetStmtAttr(fStmt, SQL_ATTR_ROW_STATUS_PTR, &pointer, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(pointer, statuses);
    ASSERT_EQ(SQLGetStmtAttr(fStmt, SQL_ATTR_ROWS_FETCHED_PTR, &pointer, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(pointer, &fetched);
    pointer = nullptr;
    ASSERT_EQ(SQLGetDescField(ird, 0, SQL_DESC_ARRAY_STATUS_PTR, &pointer, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(pointer, statuses);
    // Nothing else of the IRD is the application's to write.
    EXPECT_EQ(SQLSetDescField(ird, 0, SQL_DESC_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(5), 0), SQL_ERROR);
    EXPECT_EQ(StateOf(SQL_HANDLE_DESC, ird), "HY016");

    ASSERT_EQ(SQLSetStmtAttr(fStmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(5), 0), SQL_SUCCESS);
    ASSERT_EQ(kyvo::test::ExecDirect(fStmt, "SELECT n FROM seven ORDER BY n"), SQL_SUCCESS) << Records();
    SQLINTEGER n[5] = {};
    ASSERT_EQ(SQLBindCol(fStmt, 1, SQL_C_LONG, n, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(fStmt), SQL_SUCCESS) << Records();
    EXPECT_EQ(fetched, 5u);
    for (SQLUSMALLINT status : statuses)
        EXPECT_EQ(status, SQL_ROW_SUCCESS);
    ASSERT_EQ(SQLFetch(fStmt), SQL_SUCCESS) << Records();
    EXPECT_EQ(fetched, 2u);
    const SQLUSMALLINT last[5] = {SQL_ROW_SUCCESS, SQL_ROW_SUCCESS, SQL_ROW_NOROW, SQL_ROW_NOROW, SQL_ROW_NOROW};
    EXPECT_EQ(std::vector<SQLUSMALLINT>(statuses, statuses + 5), std::vector<SQLUSMALLINT>(last, last + 5));
    EXPECT_EQ(n[0], 6);
    EXPECT_EQ(n[1], 7);
}

// --- Time stamps

TEST_F(ParametersThroughDriverManagerTest, EveryTimeStampIsStoredInOneForm)
{
    Prepare("INSERT INTO stamps (id, ts) VALUES (?, ?)");
    if (HasFatalFailure())
        return;
    const TIMESTAMP_STRUCT stamps[] = {
        Stamp(2001, 1, 24, 23, 59, 59, 0),         Stamp(2001, 1, 25, 0, 0, 0, 0),
        Stamp(2001, 1, 25, 0, 0, 0, 500000000u),   Stamp(2001, 1, 25, 10, 20, 30, 0),
        Stamp(2001, 1, 26, 0, 0, 0, 0),
    };
    SQLINTEGER id = 0;
    TIMESTAMP_STRUCT stamp{};
    ASSERT_EQ(SQLBindParameter(fStmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &id, 0, nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(fStmt, 2, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23, 3, &stamp, 0,
                               nullptr),
              SQL_SUCCESS);
    for (const TIMESTAMP_STRUCT& s : stamps) {
        ++id;
        stamp = s;
        ASSERT_EQ(SQLExecute(fStmt), SQL_SUCCESS) << Records();
    }
    ASSERT_EQ(SQLFreeStmt(fStmt, SQL_RESET_PARAMS), SQL_SUCCESS);
    EXPECT_EQ(File("SELECT id, ts FROM stamps ORDER BY id"),
              (Rows{{"1", "2001-01-24 23:59:59"},
                    {"2", "2001-01-25 00:00:00"},
                    {"3", "2001-01-25 00:00:00.500"},
                    {"4", "2001-01-25 10:20:30"},
                    {"5", "2001-01-26 00:00:00"}}));

    // Comparisons as text and with time stamp parameters meet midnight.
    struct Case {
        const char* where;
        const TIMESTAMP_STRUCT* parameter;
        std::vector<int> ids;
    } const cases[] = {
        {"ts = '2001-01-25 00:00:00'", nullptr, {2}},
        {"ts >= '2001-01-25 00:00:00' AND ts < '2001-01-26 00:00:00'", nullptr, {2, 3, 4}},
        {"ts BETWEEN '2001-01-25 00:00:00' AND '2001-01-26 00:00:00'", nullptr, {2, 3, 4, 5}},
        {"ts > '2001-01-25 00:00:00'", nullptr, {3, 4, 5}},
        {"ts = ?", &stamps[1], {2}},
        {"ts < ?", &stamps[4], {1, 2, 3, 4}},
        {"ts >= ?", &stamps[1], {2, 3, 4, 5}},
        {"1 = 1 ORDER BY ts DESC", nullptr, {5, 4, 3, 2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        if (c.parameter != nullptr) {
            stamp = *c.parameter;
            ASSERT_EQ(SQLBindParameter(fStmt, 1, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 23, 3,
                                       &stamp, 0, nullptr),
                      SQL_SUCCESS);
        }
        ASSERT_EQ(kyvo::test::ExecDirect(fStmt, std::string("SELECT id FROM stamps WHERE ") + c.where +
                                                    (std::strstr(c.where, "ORDER") ? "" : " ORDER BY id")),
                  SQL_SUCCESS)
            << Records();
        std::vector<int> ids;
        SQLINTEGER found = 0;
        while (SQLFetch(fStmt) == SQL_SUCCESS) {
            ASSERT_EQ(SQLGetData(fStmt, 1, SQL_C_LONG, &found, 0, nullptr), SQL_SUCCESS);
            ids.push_back(found);
        }
        EXPECT_EQ(ids, c.ids);
        SQLCloseCursor(fStmt);
        SQLFreeStmt(fStmt, SQL_RESET_PARAMS);
    }

    // Read back through the driver, each time stamp as it went in.
    ASSERT_EQ(kyvo::test::ExecDirect(fStmt, "SELECT ts FROM stamps ORDER BY id"), SQL_SUCCESS) << Records();
    for (const TIMESTAMP_STRUCT& s : stamps) {
        ASSERT_EQ(SQLFetch(fStmt), SQL_SUCCESS);
        TIMESTAMP_STRUCT back{};
        ASSERT_EQ(SQLGetData(fStmt, 1, SQL_C_TYPE_TIMESTAMP, &back, 0, nullptr), SQL_SUCCESS) << Records();
        EXPECT_EQ(kyvo::test::Bytes(back), kyvo::test::Bytes(s));
    }
}

// A text parameter bound as a date, a time or a time stamp is one only when
// it is one, narrow or wide: an offset (up to 14 hours either way) gives the
// same instant in UTC, a time of day is on today's date, a time stamp's time
// of day is a time; a text of other digits is 22007, a field out of range (an
// offset past 14 hours among them) or a date given a time of day 22008, and
// nothing is stored then. Texts bound as times were stored as they came
// ('N/A', '25:99:99').
TEST_F(ParametersThroughDriverManagerTest, TextsAreSentAsDatesAndTimeStampsOnlyWhenTheyAreOnes)
{
    Prepare("INSERT INTO nulls (id, v) VALUES (?, ?)");
    if (HasFatalFailure())
        return;
    // Today's date and the next day's, for a run that passes midnight.
    const kyvo::test::Days days = kyvo::test::TodayAndTomorrow();
    const auto dayText = [](const DATE_STRUCT& inDay) {
        char text[40];
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", inDay.year, inDay.month, inDay.day);
        return std::string(text);
    };
    const struct {
        const wchar_t* text; // ASCII, sent as SQL_C_CHAR and as SQL_C_WCHAR
        SQLSMALLINT sqlType;
        const char* stored; // or the SQLSTATE of the refusal; "today" for today's date
    } cases[] = {
        {L"2024-01-02T10:11:12-05:00", SQL_TYPE_TIMESTAMP, "2024-01-02 15:11:12"},
        {L"1940-09-16 20:27:25+02:00", SQL_TYPE_TIMESTAMP, "1940-09-16 18:27:25"},
        {L"2024-01-02 10:11:12+14:00", SQL_TYPE_TIMESTAMP, "2024-01-01 20:11:12"},
        {L"2024-01-02 10:11:12-14:00", SQL_TYPE_TIMESTAMP, "2024-01-03 00:11:12"},
        {L"2024-01-02 10:11:12+14:30", SQL_TYPE_TIMESTAMP, "22008"},
        {L"2024-01-02 10:11:12-14:01", SQL_TYPE_TIME, "22008"},
        {L"2024-01-02T10:11:12.5Z", SQL_TYPE_TIMESTAMP, "2024-01-02 10:11:12.500"},
        {L"{ts '2024-01-02 10:11:12'}", SQL_TYPE_TIMESTAMP, "2024-01-02 10:11:12"},
        {L"2024-01-02", SQL_TYPE_TIMESTAMP, "2024-01-02 00:00:00"},
        {L"03:02:24", SQL_TYPE_TIMESTAMP, "today 03:02:24"},
        {L" 2024-01-02 ", SQL_TYPE_DATE, "2024-01-02"},
        {L"2024-01-02 23:00:00-01:00", SQL_TYPE_DATE, "2024-01-03"},
        {L"03:02:24", SQL_TYPE_DATE, "22007"},
        {L"00", SQL_TYPE_TIMESTAMP, "22007"},
        {L"C3A9C3A9", SQL_TYPE_TIMESTAMP, "22007"},
        {L"24-01-02", SQL_TYPE_DATE, "22007"},
        {L"2024-01-02 10:11", SQL_TYPE_TIMESTAMP, "22007"},
        {L"2024-02-30", SQL_TYPE_DATE, "22008"},
        {L"2024-01-02 24:00:00", SQL_TYPE_TIMESTAMP, "22008"},
        {L"2024-01-02T10:11:12-05:00", SQL_TYPE_DATE, "22008"},
        {L"10:11:12", SQL_TYPE_TIME, "10:11:12"},
        {L" {t '10:11:12'} ", SQL_TYPE_TIME, "10:11:12"},
        {L"10:11:12.5", SQL_TYPE_TIME, "10:11:12.500"},
        {L"2024-01-02T10:11:12-05:00", SQL_TYPE_TIME, "15:11:12"},
        {L"N/A", SQL_TYPE_TIME, "22007"},
        {L"10:11:12+02:00", SQL_TYPE_TIME, "22007"},
        {L"2024-01-02", SQL_TYPE_TIME, "22007"},
        {L"10:11", SQL_TYPE_TIME, "22007"},
        {L"25:99:99", SQL_TYPE_TIME, "22008"},
    };
    SQLINTEGER id = 0;
    Rows expected;
    for (const auto& c : cases) {
        for (const SQLSMALLINT cType : {SQL_C_CHAR, SQL_C_WCHAR}) {
            const std::wstring given = c.text;
            const std::string narrow(given.begin(), given.end());
            SCOPED_TRACE("'" + narrow + "' as C type " + std::to_string(cType) + ", SQL type " +
                         std::to_string(c.sqlType));
            ++id;
            std::wstring wide = c.text;
            std::string text = narrow;
            void* data = cType == SQL_C_CHAR ? static_cast<void*>(text.data()) : static_cast<void*>(wide.data());
            SQLLEN length = SQL_NTS;
            ASSERT_EQ(SQLBindParameter(fStmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, nullptr),
                      SQL_SUCCESS);
            ASSERT_EQ(SQLBindParameter(fStmt, 2, SQL_PARAM_INPUT, cType, c.sqlType, 23, 3, data, 0, &length),
                      SQL_SUCCESS)
                << Records();
            const SQLRETURN rc = SQLExecute(fStmt);
            const std::string stored = c.stored;
            if (stored.size() == 5 && stored[0] == '2') {
                EXPECT_EQ(rc, SQL_ERROR);
                EXPECT_EQ(State(), stored) << Records();
                continue;
            }
            ASSERT_EQ(rc, SQL_SUCCESS) << Records();
            if (stored.rfind("today", 0) == 0) {
                const Rows row = File("SELECT v FROM nulls WHERE id = " + std::to_string(id));
                const std::string time = stored.substr(5);
                const bool either =
                    row == Rows{{dayText(days.today) + time}} || row == Rows{{dayText(days.tomorrow) + time}};
                EXPECT_TRUE(either) << (row.empty() ? "no row" : row[0][0]);
                expected.push_back({std::to_string(id), row.empty() ? "" : row[0][0]});
            } else {
                expected.push_back({std::to_string(id), stored});
            }
        }
    }
    ASSERT_EQ(SQLFreeStmt(fStmt, SQL_RESET_PARAMS), SQL_SUCCESS);
    EXPECT_EQ(File("SELECT id, v FROM nulls ORDER BY id"), expected);
}

// --- Values stored as SQLite stores them

// How SQLite itself is given the value a parameter stands for, or the
// SQLSTATE the driver refuses the parameter with.
struct Stored {
    const char* state = nullptr;
    std::function<int(sqlite3_stmt*, int)> bind;
    std::function<int(sqlite3_stmt*, int)> orBind = nullptr; // another value it may be (the next day's date)
};
Stored AsInteger(int64_t inValue)
{
    return {nullptr, [inValue](sqlite3_stmt* s, int i) { return sqlite3_bind_int64(s, i, inValue); }};
}
Stored AsReal(double inValue)
{
    return {nullptr, [inValue](sqlite3_stmt* s, int i) { return sqlite3_bind_double(s, i, inValue); }};
}
std::function<int(sqlite3_stmt*, int)> TextBinder(const std::string& inValue)
{
    return [inValue](sqlite3_stmt* s, int i) {
        return sqlite3_bind_text(s, i, inValue.c_str(), static_cast<int>(inValue.size()), SQLITE_TRANSIENT);
    };
}
Stored AsText(const std::string& inValue) { return {nullptr, TextBinder(inValue)}; }
Stored Refused(const char* inState) { return {inState, nullptr}; }

template <class T>
std::vector<char> Raw(const T& inValue)
{
    std::vector<char> bytes(sizeof inValue);
    std::memcpy(bytes.data(), &inValue, sizeof inValue);
    return bytes;
}

const char* const kStoredSchema = "CREATE TABLE vals (id INTEGER, v, t TEXT); CREATE TABLE spans (id INTEGER, u, d INTERVAL);";

// What the values of vals's row inId are, as "typeof quote" of v and of t.
std::string StoredRow(sqlite3* inDatabase, int64_t inId)
{
    sqlite3_stmt* read = nullptr;
    sqlite3_prepare_v2(inDatabase,
                       "SELECT typeof(v) || ' ' || quote(v) || ', ' || typeof(t) || ' ' || quote(t) FROM vals WHERE id = ?",
                       -1, &read, nullptr);
    sqlite3_bind_int64(read, 1, inId);
    std::string row = sqlite3_step(read) == SQLITE_ROW ? reinterpret_cast<const char*>(sqlite3_column_text(read, 0))
                                                       : "no row";
    sqlite3_finalize(read);
    return row;
}

// The same value given to SQLite itself: the row it stores in vals.
std::string SQLiteStores(const std::function<int(sqlite3_stmt*, int)>& inBind)
{
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db, kStoredSchema, nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO vals VALUES (1, ?, ?)", -1, &insert, nullptr);
    inBind(insert, 1);
    inBind(insert, 2);
    sqlite3_step(insert);
    sqlite3_finalize(insert);
    const std::string row = StoredRow(db, 1);
    sqlite3_close(db);
    return row;
}

class StoredParametersThroughDriverManagerTest : public kyvo::test::DriverManagerFixture,
                                                 public ::testing::WithParamInterface<ServerKind> {
protected:
    void SetUp() override { ServeAndConnect(fServer, kStoredSchema, "KyvoStored", "", GetParam()); }
    std::string State() { return StateOf(SQL_HANDLE_STMT, fStmt); }

    // Executes the prepared statement; with inAtExecution its parameter bound
    // for data at execution (token inToken) gets inSize bytes at inData
    // through SQLPutData. The result of the last call.
    SQLRETURN ExecuteGiving(bool inAtExecution, const void* inToken, const void* inData, SQLLEN inSize)
    {
        SQLRETURN rc = SQLExecute(fStmt);
        if (!inAtExecution)
            return rc;
        EXPECT_EQ(rc, SQL_NEED_DATA) << Records();
        SQLPOINTER asked = nullptr;
        EXPECT_EQ(SQLParamData(fStmt, &asked), SQL_NEED_DATA) << Records();
        EXPECT_EQ(asked, inToken);
        EXPECT_EQ(SQLPutData(fStmt, const_cast<void*>(inData), inSize), SQL_SUCCESS) << Records();
        return SQLParamData(fStmt, nullptr);
    }

    // That an execution that answered inResult stored vals's row inId as
    // inStored says, or (a SQLSTATE) was refused with it, storing nothing.
    void ExpectStored(SQLRETURN inResult, sqlite3* inJudge, int64_t inId, const std::string& inStored)
    {
        if (inStored.size() == 5) {
            EXPECT_EQ(inResult, SQL_ERROR);
            EXPECT_EQ(State(), inStored) << Records();
            EXPECT_EQ(StoredRow(inJudge, inId), "no row");
            return;
        }
        EXPECT_EQ(inResult, SQL_SUCCESS) << Records();
        EXPECT_EQ(StoredRow(inJudge, inId), inStored);
    }

    std::unique_ptr<LiteServer> fServer;
};

// A value of every C type is stored as SQLite stores the value it stands
// for, sqlite3 on the same file judging its storage class and its text in a
// column without a type and in a TEXT column:
// - every integer whole, whatever integer or number SQL type it is bound
//   as: an unsigned one at its type's largest value, a signed one beyond
//   the range of its SQL type (100000 as SQL_SMALLINT, 2 as SQL_BIT). Only
//   SQL_C_UBIGINT past 2^63 - 1, which SQLite cannot hold, is refused with
//   22003. The unsigned ones were refused from 32768 (SQL_C_USHORT), 2^31
//   (SQL_C_ULONG) and 128 (SQL_C_UTINYINT) on, whatever their SQL type;
// - a double as a real: 2.0 is '2.0' in a TEXT column. It was stored as the
//   integer 2, and -0.0 as 0;
// - times as ODBC's tables from C to SQL types have them: a time of day as
//   a time stamp on today's date (it was stored as the time alone), a time
//   stamp as a time its time of day, a time stamp with any time of day, a
//   nanosecond too, refused as a date (22008; it was stored as a date), a
//   date as a time and a time as a date refused (07006);
// - a date, time or time-stamp structure with a field out of range (a
//   minute or second 60, hour 24, month 13, 30 February, a fraction of a
//   second or more) refused with 22008 under every SQL type (the time of
//   24:00:00 as a time stamp was refused with 22007).
TEST_P(StoredParametersThroughDriverManagerTest, EveryValueIsStoredAsSQLiteStoresIt)
{
    ASSERT_FALSE(HasFatalFailure());
    const kyvo::test::Days days = kyvo::test::TodayAndTomorrow();
    const auto onDay = [](const DATE_STRUCT& inDay, const char* inTime) {
        char text[40];
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %s", inDay.year, inDay.month, inDay.day, inTime);
        return std::string(text);
    };
    Stored atTenToday = AsText(onDay(days.today, "10:11:12"));
    atTenToday.orBind = TextBinder(onDay(days.tomorrow, "10:11:12"));
    struct Case {
        std::string what;
        SQLSMALLINT cType;
        SQLSMALLINT sqlType;
        std::vector<char> value;
        Stored stored;
    };
    std::vector<Case> cases = {
        {"SQL_C_UTINYINT 128 as SQL_BIGINT", SQL_C_UTINYINT, SQL_BIGINT, Raw<uint8_t>(128), AsInteger(128)},
        {"SQL_C_USHORT 32768 as SQL_INTEGER", SQL_C_USHORT, SQL_INTEGER, Raw<uint16_t>(32768), AsInteger(32768)},
        {"SQL_C_USHORT 32768 as SQL_VARCHAR", SQL_C_USHORT, SQL_VARCHAR, Raw<uint16_t>(32768), AsInteger(32768)},
        {"SQL_C_USHORT 40000 as SQL_TINYINT", SQL_C_USHORT, SQL_TINYINT, Raw<uint16_t>(40000), AsInteger(40000)},
        {"SQL_C_ULONG 2147483648 as SQL_BIGINT", SQL_C_ULONG, SQL_BIGINT, Raw<uint32_t>(2147483648u),
         AsInteger(2147483648LL)},
        {"SQL_C_ULONG 3000000000 as SQL_DOUBLE", SQL_C_ULONG, SQL_DOUBLE, Raw<uint32_t>(3000000000u),
         AsInteger(3000000000LL)},
        {"SQL_C_ULONG 3000000000 as SQL_SMALLINT", SQL_C_ULONG, SQL_SMALLINT, Raw<uint32_t>(3000000000u),
         AsInteger(3000000000LL)},
        // Signed values beyond their SQL type's range, stored as they always were.
        {"SQL_C_SLONG 100000 as SQL_SMALLINT", SQL_C_SLONG, SQL_SMALLINT, Raw<int32_t>(100000), AsInteger(100000)},
        {"SQL_C_SLONG 2 as SQL_BIT", SQL_C_SLONG, SQL_BIT, Raw<int32_t>(2), AsInteger(2)},
        {"SQL_C_SSHORT -300 as SQL_TINYINT", SQL_C_SSHORT, SQL_TINYINT, Raw<int16_t>(-300), AsInteger(-300)},
        {"SQL_C_SBIGINT 5000000000 as SQL_INTEGER", SQL_C_SBIGINT, SQL_INTEGER, Raw<int64_t>(5000000000LL),
         AsInteger(5000000000LL)},
        {"SQL_C_SBIGINT -2^63 as SQL_SMALLINT", SQL_C_SBIGINT, SQL_SMALLINT, Raw<int64_t>(INT64_MIN),
         AsInteger(INT64_MIN)},
        {"SQL_C_SBIGINT -5000000000 as SQL_BIGINT", SQL_C_SBIGINT, SQL_BIGINT, Raw<int64_t>(-5000000000LL),
         AsInteger(-5000000000LL)},
        {"SQL_C_DOUBLE 2.0", SQL_C_DOUBLE, SQL_DOUBLE, Raw(2.0), AsReal(2.0)},
        {"SQL_C_DOUBLE -0.0", SQL_C_DOUBLE, SQL_DOUBLE, Raw(-0.0), AsReal(-0.0)},
        {"SQL_C_DOUBLE 0.1 as SQL_NUMERIC", SQL_C_DOUBLE, SQL_NUMERIC, Raw(0.1), AsReal(0.1)},
        {"SQL_C_DOUBLE 1/3 as SQL_FLOAT", SQL_C_DOUBLE, SQL_FLOAT, Raw(1.0 / 3), AsReal(1.0 / 3)},
        {"SQL_C_DOUBLE 1e300 as SQL_VARCHAR", SQL_C_DOUBLE, SQL_VARCHAR, Raw(1e300), AsReal(1e300)},
        {"SQL_C_FLOAT 3.0", SQL_C_FLOAT, SQL_REAL, Raw(3.0f), AsReal(3.0)},
        {"SQL_C_TYPE_TIME as SQL_TYPE_TIMESTAMP", SQL_C_TYPE_TIME, SQL_TYPE_TIMESTAMP, Raw(TIME_STRUCT{10, 11, 12}),
         atTenToday},
        {"SQL_C_TYPE_TIME as SQL_TYPE_TIME", SQL_C_TYPE_TIME, SQL_TYPE_TIME, Raw(TIME_STRUCT{10, 11, 12}),
         AsText("10:11:12")},
        {"SQL_C_TYPE_TIME as SQL_TYPE_DATE", SQL_C_TYPE_TIME, SQL_TYPE_DATE, Raw(TIME_STRUCT{10, 11, 12}),
         Refused("07006")},
        {"SQL_C_TYPE_DATE as SQL_TYPE_TIME", SQL_C_TYPE_DATE, SQL_TYPE_TIME, Raw(Date(2024, 1, 2)), Refused("07006")},
        {"SQL_C_TYPE_TIMESTAMP as SQL_TYPE_TIME", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIME,
         Raw(Stamp(2024, 1, 2, 10, 11, 12, 500000000u)), AsText("10:11:12.500")},
        {"SQL_C_TYPE_TIMESTAMP 00:00:00.000000999 as SQL_TYPE_DATE", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_DATE,
         Raw(Stamp(2024, 1, 2, 0, 0, 0, 999u)), Refused("22008")},
    };
    // Each unsigned type's largest value under every integer SQL type and a
    // number one; SQL_C_UBIGINT's largest that SQLite holds, and one past it.
    const struct {
        const char* what;
        SQLSMALLINT cType;
        std::vector<char> value;
        Stored stored;
    } largest[] = {
        {"SQL_C_UTINYINT 255", SQL_C_UTINYINT, Raw<uint8_t>(255), AsInteger(255)},
        {"SQL_C_USHORT 65535", SQL_C_USHORT, Raw<uint16_t>(65535), AsInteger(65535)},
        {"SQL_C_ULONG 4294967295", SQL_C_ULONG, Raw<uint32_t>(4294967295u), AsInteger(4294967295LL)},
        {"SQL_C_UBIGINT 2^63 - 1", SQL_C_UBIGINT, Raw<uint64_t>(9223372036854775807ULL), AsInteger(INT64_MAX)},
        {"SQL_C_UBIGINT 2^63", SQL_C_UBIGINT, Raw<uint64_t>(9223372036854775808ULL), Refused("22003")},
    };
    const std::pair<SQLSMALLINT, const char*> integerTypes[] = {
        {SQL_BIT, "SQL_BIT"},         {SQL_TINYINT, "SQL_TINYINT"}, {SQL_SMALLINT, "SQL_SMALLINT"},
        {SQL_INTEGER, "SQL_INTEGER"}, {SQL_BIGINT, "SQL_BIGINT"},   {SQL_NUMERIC, "SQL_NUMERIC"},
    };
    for (const auto& l : largest)
        for (const auto& [sqlType, name] : integerTypes)
            cases.push_back({std::string(l.what) + " as " + name, l.cType, sqlType, l.value, l.stored});
    // Structures with a field out of range, under every SQL type they may be
    // bound as. They were stored with the field carried into the next one
    // ({10, 60, 0} as '11:00:00', {24, 0, 0} as the integer 86400,
    // {65535, 0, 0} as VARCHAR 235926000).
    const struct {
        const char* what;
        SQLSMALLINT cType;
        std::vector<char> value;
    } outOfRange[] = {
        {"SQL_C_TYPE_TIME 10:60:00", SQL_C_TYPE_TIME, Raw(TIME_STRUCT{10, 60, 0})},
        {"SQL_C_TYPE_TIME 10:00:60", SQL_C_TYPE_TIME, Raw(TIME_STRUCT{10, 0, 60})},
        {"SQL_C_TYPE_TIME 24:00:00", SQL_C_TYPE_TIME, Raw(TIME_STRUCT{24, 0, 0})},
        {"SQL_C_TYPE_TIME 99:59:59", SQL_C_TYPE_TIME, Raw(TIME_STRUCT{99, 59, 59})},
        {"SQL_C_TIME 65535:00:00", SQL_C_TIME, Raw(TIME_STRUCT{65535, 0, 0})},
        {"SQL_C_TYPE_TIMESTAMP month 13", SQL_C_TYPE_TIMESTAMP, Raw(Stamp(2024, 13, 1, 0, 0, 0, 0))},
        {"SQL_C_TYPE_TIMESTAMP 30 February", SQL_C_TYPE_TIMESTAMP, Raw(Stamp(2024, 2, 30, 0, 0, 0, 0))},
        {"SQL_C_TYPE_TIMESTAMP 24:00", SQL_C_TYPE_TIMESTAMP, Raw(Stamp(2024, 1, 2, 24, 0, 0, 0))},
        {"SQL_C_TYPE_TIMESTAMP a fraction of 1e9", SQL_C_TYPE_TIMESTAMP,
         Raw(Stamp(2024, 1, 2, 10, 0, 0, 1000000000u))},
        {"SQL_C_TYPE_DATE day 32", SQL_C_TYPE_DATE, Raw(Date(2024, 1, 32))},
        {"SQL_C_TYPE_DATE 29 February 2023", SQL_C_TYPE_DATE, Raw(Date(2023, 2, 29))},
    };
    const std::pair<SQLSMALLINT, const char*> timeTypes[] = {
        {SQL_TYPE_TIME, "SQL_TYPE_TIME"}, {SQL_TYPE_TIMESTAMP, "SQL_TYPE_TIMESTAMP"}, {SQL_TYPE_DATE, "SQL_TYPE_DATE"},
        {SQL_VARCHAR, "SQL_VARCHAR"},     {SQL_WVARCHAR, "SQL_WVARCHAR"},             {SQL_INTEGER, "SQL_INTEGER"},
    };
    for (const auto& o : outOfRange)
        for (const auto& [sqlType, name] : timeTypes)
            cases.push_back({std::string(o.what) + " as " + name, o.cType, sqlType, o.value, Refused("22008")});
    const std::wstring insert = kyvo::test::Wide("INSERT INTO vals VALUES (?, ?, ?)");
    ASSERT_EQ(SQLPrepareW(fStmt, const_cast<SQLWCHAR*>(insert.c_str()), SQL_NTS), SQL_SUCCESS) << Records();
    sqlite3* judge = nullptr;
    ASSERT_EQ(sqlite3_open_v2(fServer->DatabasePath().c_str(), &judge, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    SQLINTEGER id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ++id;
        std::vector<char> value = c.value;
        ASSERT_EQ(SQLBindParameter(fStmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, nullptr),
                  SQL_SUCCESS);
        for (SQLUSMALLINT p : {2, 3})
            ASSERT_EQ(SQLBindParameter(fStmt, p, SQL_PARAM_INPUT, c.cType, c.sqlType, 0, 0, value.data(), 0, nullptr),
                      SQL_SUCCESS)
                << Records();
        const SQLRETURN rc = SQLExecute(fStmt);
        if (c.stored.state != nullptr) {
            EXPECT_EQ(rc, SQL_ERROR);
            EXPECT_EQ(State(), c.stored.state) << Records();
            EXPECT_EQ(StoredRow(judge, id), "no row");
            continue;
        }
        ASSERT_EQ(rc, SQL_SUCCESS) << Records();
        const std::string row = StoredRow(judge, id);
        if (c.stored.orBind != nullptr && row == SQLiteStores(c.stored.orBind))
            continue;
        EXPECT_EQ(row, SQLiteStores(c.stored.bind));
    }
    sqlite3_close(judge);
}

// A structure given at execution (SQLPutData) is read as one bound is: a
// time with a field out of range is refused with 22008, nothing stored, and
// the statement takes its next execution. An interval's fraction counts
// units of the APD record's SQL_DESC_PRECISION, bound or given at execution:
// 6 digits until the application sets another (1 day 4 s and 500000 is
// 86404.5 seconds), 3 once it is set (4 s and 250 is 4.25 s); a fraction of
// a whole second or more at that precision is refused with 22015. (They were
// read as nanoseconds: stored as 86404 and '00:00:04'.) Years and months,
// which no duration holds, are refused with 07006 under every SQL type.
TEST_P(StoredParametersThroughDriverManagerTest, IntervalFractionsAndStructuresAtExecutionAreReadAsBound)
{
    ASSERT_FALSE(HasFatalFailure());
    const std::wstring insert = kyvo::test::Wide("INSERT INTO vals (id, v) VALUES (?, ?)");
    ASSERT_EQ(SQLPrepareW(fStmt, const_cast<SQLWCHAR*>(insert.c_str()), SQL_NTS), SQL_SUCCESS) << Records();
    SQLHDESC apd = SQL_NULL_HANDLE;
    ASSERT_EQ(SQLGetStmtAttr(fStmt, SQL_ATTR_APP_PARAM_DESC, &apd, 0, nullptr), SQL_SUCCESS);
    sqlite3* judge = nullptr;
    ASSERT_EQ(sqlite3_open_v2(fServer->DatabasePath().c_str(), &judge, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    SQLINTEGER id = 0;
    ASSERT_EQ(SQLBindParameter(fStmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, nullptr),
              SQL_SUCCESS);
    const auto interval = [](SQLSMALLINT inCType, SQLUINTEGER inDay, SQLUINTEGER inSecond, SQLUINTEGER inFraction) {
        SQL_INTERVAL_STRUCT value{};
        value.interval_type = static_cast<SQLINTERVAL>(inCType - 100);
        value.intval.day_second.day = inDay;
        value.intval.day_second.second = inSecond;
        value.intval.day_second.fraction = inFraction;
        return Raw(value);
    };
    SQL_INTERVAL_STRUCT yearAndMonths{};
    yearAndMonths.interval_type = SQL_IS_YEAR_TO_MONTH;
    yearAndMonths.intval.year_month.year = 1;
    yearAndMonths.intval.year_month.month = 2;
    const std::vector<char> months = Raw(yearAndMonths);
    const struct {
        const char* what;
        SQLSMALLINT cType;
        SQLSMALLINT sqlType;
        std::vector<char> value;
        SQLSMALLINT precision; // set on the APD record once bound; 0 leaves it as binding made it
        const char* stored;    // the row, or the SQLSTATE of the refusal
    } cases[] = {
        {"1 day 4 s and 500000", SQL_C_INTERVAL_DAY_TO_SECOND, SQL_INTERVAL_DAY_TO_SECOND,
         interval(SQL_C_INTERVAL_DAY_TO_SECOND, 1, 4, 500000), 0, "real 86404.5, null NULL"},
        {"4 s and 250 at precision 3", SQL_C_INTERVAL_SECOND, SQL_INTERVAL_SECOND,
         interval(SQL_C_INTERVAL_SECOND, 0, 4, 250), 3, "text '00:00:04.250', null NULL"},
        {"4 s and 250 as text at precision 3", SQL_C_INTERVAL_SECOND, SQL_VARCHAR,
         interval(SQL_C_INTERVAL_SECOND, 0, 4, 250), 3, "text '00:00:04.250', null NULL"},
        {"4 s and 250 at precision 6", SQL_C_INTERVAL_SECOND, SQL_INTERVAL_SECOND,
         interval(SQL_C_INTERVAL_SECOND, 0, 4, 250), 0, "text '00:00:04', null NULL"},
        {"4 s and 5 at precision 1", SQL_C_INTERVAL_MINUTE_TO_SECOND, SQL_INTERVAL_MINUTE_TO_SECOND,
         interval(SQL_C_INTERVAL_MINUTE_TO_SECOND, 0, 4, 5), 1, "text '00:00:04.500', null NULL"},
        {"4 s and 500000000 at precision 6", SQL_C_INTERVAL_SECOND, SQL_INTERVAL_SECOND,
         interval(SQL_C_INTERVAL_SECOND, 0, 4, 500000000), 0, "22015"},
        {"4 s and 1000 at precision 3", SQL_C_INTERVAL_SECOND, SQL_INTERVAL_SECOND,
         interval(SQL_C_INTERVAL_SECOND, 0, 4, 1000), 3, "22015"},
        {"10:11:12", SQL_C_TYPE_TIME, SQL_TYPE_TIME, Raw(TIME_STRUCT{10, 11, 12}), 0, "text '10:11:12', null NULL"},
        {"24:00:00", SQL_C_TYPE_TIME, SQL_TYPE_TIME, Raw(TIME_STRUCT{24, 0, 0}), 0, "22008"},
        {"10:60:00 as text", SQL_C_TYPE_TIME, SQL_VARCHAR, Raw(TIME_STRUCT{10, 60, 0}), 0, "22008"},
        {"30 February 10:00", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, Raw(Stamp(2024, 2, 30, 10, 0, 0, 0)), 0,
         "22008"},
        // Years and months are refused under every SQL type.
        {"a year and two months", SQL_C_INTERVAL_YEAR_TO_MONTH, SQL_INTERVAL_YEAR_TO_MONTH, months, 0, "07006"},
        {"a year and two months as text", SQL_C_INTERVAL_YEAR_TO_MONTH, SQL_VARCHAR, months, 0, "07006"},
        {"a year and two months as an integer", SQL_C_INTERVAL_YEAR_TO_MONTH, SQL_INTEGER, months, 0, "07006"},
    };
    for (const bool atExecution : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (atExecution ? " at execution" : " bound"));
            ++id;
            std::vector<char> value = c.value;
            SQLLEN atExec = SQL_DATA_AT_EXEC;
            void* const token = reinterpret_cast<void*>(2);
            ASSERT_EQ(SQLBindParameter(fStmt, 2, SQL_PARAM_INPUT, c.cType, c.sqlType, 0, 0,
                                       atExecution ? token : value.data(), 0, atExecution ? &atExec : nullptr),
                      SQL_SUCCESS)
                << Records();
            if (c.precision != 0) {
                ASSERT_EQ(SQLSetDescField(apd, 2, SQL_DESC_PRECISION, reinterpret_cast<SQLPOINTER>(c.precision), 0),
                          SQL_SUCCESS);
            }
            const SQLRETURN rc =
                ExecuteGiving(atExecution, token, value.data(), static_cast<SQLLEN>(value.size()));
            ExpectStored(rc, judge, id, c.stored);
        }
    }
    sqlite3_close(judge);
}

// An interval parameter is read as its C type says, bound or given at
// execution: the fields of that type alone, whatever the structure's
// interval_type says (another kind, or none) and whatever its other fields
// hold. A structure reused with stray fields and another interval_type
// stores what a clean one stores; a year-month type is refused with 07006
// whatever the structure says. (SQL_C_INTERVAL_HOUR {hour 2, minute 30} was
// stored as 02:30:00 and {hour 2, fraction 500000} refused with 22015; a
// year and months whose structure said day to second were stored as days;
// 4 s whose structure said year were refused with 07006.)
TEST_P(StoredParametersThroughDriverManagerTest, AnIntervalParameterIsReadAsItsCTypeSays)
{
    ASSERT_FALSE(HasFatalFailure());
    const std::wstring insert = kyvo::test::Wide("INSERT INTO vals (id, v) VALUES (?, ?)");
    ASSERT_EQ(SQLPrepareW(fStmt, const_cast<SQLWCHAR*>(insert.c_str()), SQL_NTS), SQL_SUCCESS) << Records();
    sqlite3* judge = nullptr;
    ASSERT_EQ(sqlite3_open_v2(fServer->DatabasePath().c_str(), &judge, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    SQLINTEGER id = 0;
    ASSERT_EQ(SQLBindParameter(fStmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, nullptr),
              SQL_SUCCESS);
    // Each type with the fields {1 day, 2 h, 3 min, 4.5 s} it has: day (0)
    // to second (3), none for years and months.
    const struct {
        SQLSMALLINT cType;
        int first, last;
        SQLSMALLINT sqlType;
        const char* stored;
    } types[] = {
        {SQL_C_INTERVAL_YEAR, -1, -2, SQL_INTERVAL_YEAR, "07006"},
        {SQL_C_INTERVAL_MONTH, -1, -2, SQL_INTERVAL_MONTH, "07006"},
        {SQL_C_INTERVAL_YEAR_TO_MONTH, -1, -2, SQL_INTERVAL_YEAR_TO_MONTH, "07006"},
        {SQL_C_INTERVAL_DAY, 0, 0, SQL_INTERVAL_DAY, "integer 86400, null NULL"},
        {SQL_C_INTERVAL_HOUR, 1, 1, SQL_INTERVAL_HOUR, "text '02:00:00', null NULL"},
        {SQL_C_INTERVAL_MINUTE, 2, 2, SQL_INTERVAL_MINUTE, "text '00:03:00', null NULL"},
        {SQL_C_INTERVAL_SECOND, 3, 3, SQL_INTERVAL_SECOND, "text '00:00:04.500', null NULL"},
        {SQL_C_INTERVAL_DAY_TO_HOUR, 0, 1, SQL_INTERVAL_DAY_TO_HOUR, "integer 93600, null NULL"},
        {SQL_C_INTERVAL_DAY_TO_MINUTE, 0, 2, SQL_INTERVAL_DAY_TO_MINUTE, "integer 93780, null NULL"},
        {SQL_C_INTERVAL_DAY_TO_SECOND, 0, 3, SQL_INTERVAL_DAY_TO_SECOND, "real 93784.5, null NULL"},
        {SQL_C_INTERVAL_HOUR_TO_MINUTE, 1, 2, SQL_INTERVAL_HOUR_TO_MINUTE, "text '02:03:00', null NULL"},
        {SQL_C_INTERVAL_HOUR_TO_SECOND, 1, 3, SQL_VARCHAR, "text '02:03:04.500', null NULL"},
        {SQL_C_INTERVAL_MINUTE_TO_SECOND, 2, 3, SQL_INTERVAL_MINUTE_TO_SECOND, "text '00:03:04.500', null NULL"},
    };
    for (const bool atExecution : {false, true}) {
        for (const auto& t : types) {
            const bool dayTime = t.first >= 0;
            // Clean: the type's own kind and fields. Reused: every other field
            // set (each out of its range, or counted, had it been read) and
            // the interval_type of another kind.
            for (const bool reused : {false, true}) {
                SCOPED_TRACE(std::to_string(t.cType) + (reused ? " reused" : " clean") +
                             (atExecution ? " at execution" : " bound"));
                const SQLUINTEGER own[5] = {1, 2, 3, 4, 500000};
                const SQLUINTEGER stray[5] = {7, 30, 61, 75, 999999999};
                SQLUINTEGER fields[5];
                for (int i = 0; i < 5; ++i) {
                    const bool mine = i == 4 ? t.last == 3 : i >= t.first && i <= t.last;
                    fields[i] = mine ? own[i] : reused ? stray[i] : 0;
                }
                SQL_INTERVAL_STRUCT value{};
                value.intval.day_second = {fields[0], fields[1], fields[2], fields[3], fields[4]};
                if (!dayTime && !reused)
                    value.intval.year_month = {3, 5};
                value.interval_type = static_cast<SQLINTERVAL>(
                    !reused ? t.cType - 100 : dayTime ? (t.cType == SQL_C_INTERVAL_YEAR ? 0 : SQL_IS_YEAR)
                                                      : SQL_IS_DAY_TO_SECOND);
                ++id;
                SQLLEN atExec = SQL_DATA_AT_EXEC;
                void* const token = reinterpret_cast<void*>(2);
                ASSERT_EQ(SQLBindParameter(fStmt, 2, SQL_PARAM_INPUT, t.cType, t.sqlType, 0, 0,
                                           atExecution ? token : &value, 0, atExecution ? &atExec : nullptr),
                          SQL_SUCCESS)
                    << Records();
                ExpectStored(ExecuteGiving(atExecution, token, &value, sizeof value), judge, id, t.stored);
            }
        }
    }
    sqlite3_close(judge);
}

// Issue 110: a text bound as a day-time interval SQL type is read in that
// type's fields as ODBC converts character data (an interval literal, the
// fields alone, the driver's other forms) and stored as the same interval
// bound in a structure of those fields is, in a column without a type and
// in one declared INTERVAL, sqlite3 judging both, bound as narrow or wide
// text or given at execution in two pieces; the column of durations reads
// it back as that interval. A text that gives no interval is refused with
// 22018, one whose value such a structure cannot hold (a field below the
// type's last) with 22015, nothing stored. A text bound as a year-month type,
// which no duration holds, goes as the text it is. ('90' as SQL_INTERVAL_DAY
// went as the text: stored as 90, read back as 90 seconds; {INTERVAL '5'
// DAY} was stored as that text.)
TEST_P(StoredParametersThroughDriverManagerTest, ATextOfAnIntervalTypeIsStoredAsItsStructureIs)
{
    ASSERT_FALSE(HasFatalFailure());
    const std::wstring insert = kyvo::test::Wide("INSERT INTO spans VALUES (?, ?, ?)");
    ASSERT_EQ(SQLPrepareW(fStmt, const_cast<SQLWCHAR*>(insert.c_str()), SQL_NTS), SQL_SUCCESS) << Records();
    const auto spansRow = [this](int64_t inId) {
        const Rows rows = FileRows(fServer->DatabasePath(), "SELECT typeof(u) || ' ' || quote(u) || ', ' || typeof(d) "
                                                            "|| ' ' || quote(d) FROM spans WHERE id = " +
                                                                std::to_string(inId));
        return rows.empty() ? std::string("no row") : rows[0][0];
    };
    const auto fields = [](SQLSMALLINT inCType, bool inNegative, SQL_DAY_SECOND_STRUCT inFields) {
        SQL_INTERVAL_STRUCT value{};
        value.interval_type = static_cast<SQLINTERVAL>(inCType - 100);
        value.interval_sign = inNegative ? SQL_TRUE : SQL_FALSE;
        value.intval.day_second = inFields;
        return value;
    };
    const struct {
        const char* text;
        SQLSMALLINT sqlType;
        SQL_INTERVAL_STRUCT same; // the structure of the SQL type's C type that stores the same
        const char* refusal;      // or the SQLSTATE
    } cases[] = {
        {"90", SQL_INTERVAL_DAY, fields(SQL_C_INTERVAL_DAY, false, {90, 0, 0, 0, 0}), nullptr},
        {"{INTERVAL '5' DAY}", SQL_INTERVAL_DAY, fields(SQL_C_INTERVAL_DAY, false, {5, 0, 0, 0, 0}), nullptr},
        {" INTERVAL -'7' HOUR(2) ", SQL_INTERVAL_HOUR, fields(SQL_C_INTERVAL_HOUR, true, {0, 7, 0, 0, 0}), nullptr},
        {"{INTERVAL '1:30' MINUTE(2) TO SECOND}", SQL_INTERVAL_MINUTE_TO_SECOND,
         fields(SQL_C_INTERVAL_MINUTE_TO_SECOND, false, {0, 0, 1, 30, 0}), nullptr},
        {"1:30", SQL_INTERVAL_MINUTE_TO_SECOND, fields(SQL_C_INTERVAL_MINUTE_TO_SECOND, false, {0, 0, 1, 30, 0}),
         nullptr},
        {"1 02:03:04.5", SQL_INTERVAL_DAY_TO_SECOND,
         fields(SQL_C_INTERVAL_DAY_TO_SECOND, false, {1, 2, 3, 4, 500000}), nullptr},
        {"PT1H30M", SQL_INTERVAL_HOUR_TO_MINUTE, fields(SQL_C_INTERVAL_HOUR_TO_MINUTE, false, {0, 1, 30, 0, 0}),
         nullptr},
        {"02:00:00", SQL_INTERVAL_HOUR, fields(SQL_C_INTERVAL_HOUR, false, {0, 2, 0, 0, 0}), nullptr},
        {"{INTERVAL '5' DAY} x", SQL_INTERVAL_DAY, {}, "22018"},
        {"P1M", SQL_INTERVAL_DAY_TO_SECOND, {}, "22018"},
        {"1:75", SQL_INTERVAL_MINUTE_TO_SECOND, {}, "22018"},
        {"soon", SQL_INTERVAL_SECOND, {}, "22018"},
        {"1.5", SQL_INTERVAL_MINUTE, {}, "22015"},
        {"{INTERVAL '1:30' MINUTE TO SECOND}", SQL_INTERVAL_MINUTE, {}, "22015"},
    };
    SQLINTEGER id = 0;
    ASSERT_EQ(SQLBindParameter(fStmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, nullptr),
              SQL_SUCCESS);
    enum class Road { kNarrow, kWide, kTwoPieces };
    for (const auto& c : cases) {
        // What the structure stores, the text's row to match.
        std::string expected = c.refusal != nullptr ? c.refusal : "";
        if (c.refusal == nullptr) {
            SQL_INTERVAL_STRUCT same = c.same;
            const SQLSMALLINT cType = c.sqlType; // an interval's C type has its SQL type's code
            for (SQLUSMALLINT p : {2, 3})
                ASSERT_EQ(SQLBindParameter(fStmt, p, SQL_PARAM_INPUT, cType, c.sqlType, 0, 0, &same, 0, nullptr),
                          SQL_SUCCESS);
            ++id;
            ASSERT_EQ(SQLExecute(fStmt), SQL_SUCCESS) << c.text << Records();
            expected = spansRow(id);
        }
        for (const Road road : {Road::kNarrow, Road::kWide, Road::kTwoPieces}) {
            SCOPED_TRACE(std::string(c.text) + " as " + std::to_string(c.sqlType) + " by road " +
                         std::to_string(static_cast<int>(road)));
            ++id;
            std::string narrow = c.text;
            std::wstring wide = kyvo::test::Wide(c.text);
            SQLLEN atExec = SQL_DATA_AT_EXEC;
            void* const token = reinterpret_cast<void*>(2);
            SQLRETURN rc = SQL_SUCCESS;
            if (road == Road::kTwoPieces) {
                for (SQLUSMALLINT p : {2, 3})
                    ASSERT_EQ(SQLBindParameter(fStmt, p, SQL_PARAM_INPUT, SQL_C_CHAR, c.sqlType, 0, 0, token, 0,
                                               &atExec),
                              SQL_SUCCESS);
                rc = SQLExecute(fStmt);
                SQLPOINTER asked = nullptr;
                while (rc == SQL_NEED_DATA) {
                    rc = SQLParamData(fStmt, &asked);
                    if (rc != SQL_NEED_DATA)
                        break;
                    const SQLLEN half = static_cast<SQLLEN>(narrow.size() / 2);
                    ASSERT_EQ(SQLPutData(fStmt, narrow.data(), half), SQL_SUCCESS) << Records();
                    ASSERT_EQ(SQLPutData(fStmt, narrow.data() + half, static_cast<SQLLEN>(narrow.size()) - half),
                              SQL_SUCCESS)
                        << Records();
                }
            } else {
                const bool isWide = road == Road::kWide;
                for (SQLUSMALLINT p : {2, 3})
                    ASSERT_EQ(SQLBindParameter(fStmt, p, SQL_PARAM_INPUT, isWide ? SQL_C_WCHAR : SQL_C_CHAR,
                                               c.sqlType, 0, 0,
                                               isWide ? static_cast<void*>(wide.data()) : narrow.data(), 0, nullptr),
                              SQL_SUCCESS);
                rc = SQLExecute(fStmt);
            }
            if (c.refusal != nullptr) {
                EXPECT_EQ(rc, SQL_ERROR);
                EXPECT_EQ(State(), c.refusal) << Records();
                EXPECT_EQ(spansRow(id), "no row");
                // The statement takes its next execution.
                ASSERT_EQ(SQLFreeStmt(fStmt, SQL_CLOSE), SQL_SUCCESS);
                continue;
            }
            ASSERT_EQ(rc, SQL_SUCCESS) << Records();
            EXPECT_EQ(spansRow(id), expected);
        }
        if (c.refusal != nullptr)
            continue;
        // The column of durations reads the value back as that interval.
        SQLHSTMT read = SQL_NULL_HSTMT;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, fDbc, &read), SQL_SUCCESS);
        const std::wstring select = kyvo::test::Wide("SELECT d FROM spans WHERE id = " + std::to_string(id));
        ASSERT_EQ(SQLExecDirectW(read, const_cast<SQLWCHAR*>(select.c_str()), SQL_NTS), SQL_SUCCESS);
        ASSERT_EQ(SQLFetch(read), SQL_SUCCESS);
        SQL_INTERVAL_STRUCT back{};
        SQLLEN indicator = 0;
        EXPECT_EQ(SQLGetData(read, 1, c.sqlType, &back, sizeof back, &indicator), SQL_SUCCESS) << c.text;
        EXPECT_EQ(back.interval_sign, c.same.interval_sign) << c.text;
        EXPECT_EQ(std::memcmp(&back.intval.day_second, &c.same.intval.day_second, sizeof back.intval.day_second), 0)
            << c.text;
        SQLFreeHandle(SQL_HANDLE_STMT, read);
    }

    // Years and months go as the text they are, as one bound as text does.
    for (const SQLSMALLINT yearMonth : {SQL_INTERVAL_YEAR, SQL_INTERVAL_YEAR_TO_MONTH, SQL_VARCHAR}) {
        std::string text = "5";
        for (SQLUSMALLINT p : {2, 3})
            ASSERT_EQ(SQLBindParameter(fStmt, p, SQL_PARAM_INPUT, SQL_C_CHAR, yearMonth, 0, 0, text.data(), 0, nullptr),
                      SQL_SUCCESS);
        ++id;
        ASSERT_EQ(SQLExecute(fStmt), SQL_SUCCESS) << Records();
        EXPECT_EQ(spansRow(id), "text '5', integer 5") << yearMonth;
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, StoredParametersThroughDriverManagerTest,
                         ::testing::Values(ServerKind::kOwn, ServerKind::kProtocolAlone), kyvo::test::ServerKindName);

// --- Dates and time stamps, each in its own form (issue 73)

// The protocol carries dates and time stamps as one kind of value. The
// project's server offers to be told which parameters are dates and stores
// those as 'YYYY-MM-DD', time stamps as 'YYYY-MM-DD HH:MM:SS[.fff]'; a server
// that speaks the protocol alone gets the requests as ever and stores a date
// as a time stamp at midnight.
class DateParametersThroughDriverManagerTest : public kyvo::test::DriverManagerFixture,
                                               public ::testing::WithParamInterface<ServerKind> {
protected:
    void SetUp() override
    {
        LiteServerOptions options;
        options.initSql = "CREATE TABLE days (id INTEGER, d DATE);"
                          "INSERT INTO days VALUES (1, '2024-01-02'), (2, '2024-01-03');"
                          "CREATE TABLE stamps (id INTEGER, ts TIMESTAMP);"
                          "INSERT INTO stamps VALUES (1, '2024-01-02 00:00:00'), (2, '2024-01-02 10:20:30.500');";
        options.plainProtocol = GetParam() == ServerKind::kProtocolAlone;
        options.logRequests = true;
        fServer = std::make_unique<LiteServer>(options);
        ConnectTo(*fServer, "KyvoDates");
    }

    bool Offered() const { return GetParam() == ServerKind::kOwn; }

    // One parameter: text when inText is given, else the date or time stamp
    // structure of the C type.
    struct Value {
        SQLSMALLINT cType;
        SQLSMALLINT sqlType;
        const char* text;
        DATE_STRUCT date;
        TIMESTAMP_STRUCT stamp;
    };
    SQLRETURN Bind(SQLUSMALLINT inNumber, const Value& inValue)
    {
        fValue = inValue;
        const bool stamp = inValue.sqlType == SQL_TYPE_TIMESTAMP || inValue.sqlType == SQL_TIMESTAMP;
        const SQLULEN size = stamp ? 23 : 10;
        const SQLSMALLINT digits = stamp ? 3 : 0;
        if (inValue.text != nullptr) {
            fLength = SQL_NTS;
            return SQLBindParameter(fStmt, inNumber, SQL_PARAM_INPUT, SQL_C_CHAR, inValue.sqlType, size, digits,
                                    const_cast<char*>(inValue.text), 0, &fLength);
        }
        void* data = inValue.cType == SQL_C_TYPE_DATE ? static_cast<void*>(&fValue.date)
                                                      : static_cast<void*>(&fValue.stamp);
        return SQLBindParameter(fStmt, inNumber, SQL_PARAM_INPUT, inValue.cType, inValue.sqlType, size, digits, data,
                                0, nullptr);
    }
    // The first column of every row of a query, as integers.
    std::vector<int> Ids(const std::string& inSQL)
    {
        std::vector<int> ids;
        EXPECT_EQ(kyvo::test::ExecDirect(fStmt, inSQL), SQL_SUCCESS) << inSQL << "\n" << Records();
        SQLINTEGER id = 0;
        while (SQLFetch(fStmt) == SQL_SUCCESS) {
            EXPECT_EQ(SQLGetData(fStmt, 1, SQL_C_LONG, &id, 0, nullptr), SQL_SUCCESS) << Records();
            ids.push_back(id);
        }
        SQLCloseCursor(fStmt);
        SQLFreeStmt(fStmt, SQL_RESET_PARAMS);
        return ids;
    }

    std::unique_ptr<LiteServer> fServer;
    Value fValue{};
    SQLLEN fLength = 0;
};

TEST_P(DateParametersThroughDriverManagerTest, DatesAndTimeStampsAreStoredEachInItsForm)
{
    const DATE_STRUCT day2 = Date(2024, 1, 2);
    const DATE_STRUCT day3 = Date(2024, 1, 3);
    const TIMESTAMP_STRUCT midnight = Stamp(2024, 1, 2, 0, 0, 0, 0);
    const TIMESTAMP_STRUCT morning = Stamp(2024, 1, 2, 10, 20, 30, 500000000u);
    struct Case {
        const char* table; // days (d DATE) or stamps (ts TIMESTAMP)
        Value value;
        const char* stored; // own server; nullptr: refused with 22008
        const char* storedPlain; // a server without the extension, when it differs
    } const cases[] = {
        {"days", {SQL_C_TYPE_DATE, SQL_TYPE_DATE, nullptr, day2, {}}, "2024-01-02", "2024-01-02 00:00:00"},
        {"days", {SQL_C_TYPE_TIMESTAMP, SQL_TYPE_DATE, nullptr, {}, midnight}, "2024-01-02", "2024-01-02 00:00:00"},
        {"days", {SQL_C_CHAR, SQL_TYPE_DATE, "2024-01-02", {}, {}}, "2024-01-02", "2024-01-02 00:00:00"},
        {"days", {SQL_C_CHAR, SQL_TYPE_DATE, "{d '2024-01-03'}", {}, {}}, "2024-01-03", "2024-01-03 00:00:00"},
        // ODBC 2's SQL_DATE.
        {"days", {SQL_C_TYPE_DATE, SQL_DATE, nullptr, day3, {}}, "2024-01-03", "2024-01-03 00:00:00"},
        // Text as text.
        {"days", {SQL_C_CHAR, SQL_VARCHAR, "2024-01-02", {}, {}}, "2024-01-02", nullptr},
        // A date has no time of day to keep.
        {"days", {SQL_C_TYPE_TIMESTAMP, SQL_TYPE_DATE, nullptr, {}, morning}, nullptr, nullptr},
        {"days", {SQL_C_CHAR, SQL_TYPE_DATE, "2024-01-02 10:00:00", {}, {}}, nullptr, nullptr},
        {"stamps", {SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, nullptr, {}, midnight}, "2024-01-02 00:00:00", nullptr},
        {"stamps", {SQL_C_TYPE_DATE, SQL_TYPE_TIMESTAMP, nullptr, day2, {}}, "2024-01-02 00:00:00", nullptr},
        {"stamps", {SQL_C_CHAR, SQL_TYPE_TIMESTAMP, "2024-01-02", {}, {}}, "2024-01-02 00:00:00", nullptr},
        {"stamps", {SQL_C_CHAR, SQL_TYPE_TIMESTAMP, "2024-01-02 10:20:30.5", {}, {}}, "2024-01-02 10:20:30.500",
         nullptr},
        // ODBC 2's SQL_TIMESTAMP.
        {"stamps", {SQL_C_TYPE_TIMESTAMP, SQL_TIMESTAMP, nullptr, {}, morning}, "2024-01-02 10:20:30.500", nullptr},
        {"stamps", {SQL_C_CHAR, SQL_VARCHAR, "2024-01-02 00:00:00", {}, {}}, "2024-01-02 00:00:00", nullptr},
    };
    std::map<std::string, Rows> expected = {
        {"days", {{"1", "2024-01-02"}, {"2", "2024-01-03"}}},
        {"stamps", {{"1", "2024-01-02 00:00:00"}, {"2", "2024-01-02 10:20:30.500"}}},
    };
    std::map<std::string, SQLINTEGER> ids = {{"days", 2}, {"stamps", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.table) + " " + std::to_string(ids[c.table] + 1));
        const std::string column = std::string(c.table) == "days" ? "d" : "ts";
        const std::string insert = std::string("INSERT INTO ") + c.table + " VALUES (?, ?)";
        SQLINTEGER id = ids[c.table] + 1;
        ASSERT_EQ(SQLBindParameter(fStmt, 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &id, 0, nullptr),
                  SQL_SUCCESS);
        ASSERT_EQ(Bind(2, c.value), SQL_SUCCESS) << Records();
        const SQLRETURN rc = kyvo::test::ExecDirect(fStmt, insert);
        const std::string state = StateOf(SQL_HANDLE_STMT, fStmt);
        const std::string records = Records();
        SQLFreeStmt(fStmt, SQL_RESET_PARAMS);
        if (c.stored == nullptr) {
            EXPECT_EQ(rc, SQL_ERROR);
            EXPECT_EQ(state, "22008") << records;
            continue;
        }
        ASSERT_EQ(rc, SQL_SUCCESS) << records;
        ids[c.table] = id;
        expected[c.table].push_back({std::to_string(id), !Offered() && c.storedPlain != nullptr ? c.storedPlain : c.stored});
    }
    EXPECT_EQ(FileRows(fServer->DatabasePath(), "SELECT id, d FROM days ORDER BY id"), expected["days"]);
    EXPECT_EQ(FileRows(fServer->DatabasePath(), "SELECT id, ts FROM stamps ORDER BY id"), expected["stamps"]);

    // Each compares equal to literals of its own form, in WHERE, DISTINCT and
    // ORDER BY, and to parameters of its type.
    const std::vector<int> day2Rows = Offered() ? std::vector<int>{1, 3, 4, 5, 8} : std::vector<int>{1, 8};
    EXPECT_EQ(Ids("SELECT id FROM days WHERE d = '2024-01-02' ORDER BY id"), day2Rows);
    EXPECT_EQ(Ids("SELECT count(DISTINCT d) FROM days"), std::vector<int>{Offered() ? 2 : 4});
    EXPECT_EQ(Ids("SELECT id FROM days ORDER BY d, id"),
              Offered() ? std::vector<int>({1, 3, 4, 5, 8, 2, 6, 7}) : std::vector<int>({1, 8, 3, 4, 5, 2, 6, 7}));
    for (const Value& v : {Value{SQL_C_TYPE_DATE, SQL_TYPE_DATE, nullptr, day2, {}},
                           Value{SQL_C_CHAR, SQL_TYPE_DATE, "2024-01-02", {}, {}}}) {
        ASSERT_EQ(Bind(1, v), SQL_SUCCESS) << Records();
        EXPECT_EQ(Ids("SELECT id FROM days WHERE d = ? ORDER BY id"),
                  Offered() ? day2Rows : std::vector<int>({3, 4, 5}));
    }
    const std::vector<int> midnightRows = {1, 3, 4, 5, 8};
    EXPECT_EQ(Ids("SELECT id FROM stamps WHERE ts = '2024-01-02 00:00:00' ORDER BY id"), midnightRows);
    EXPECT_EQ(Ids("SELECT count(DISTINCT ts) FROM stamps"), std::vector<int>{2});
    EXPECT_EQ(Ids("SELECT id FROM stamps ORDER BY ts DESC, id"), std::vector<int>({2, 6, 7, 1, 3, 4, 5, 8}));
    ASSERT_EQ(Bind(1, Value{SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, nullptr, {}, midnight}), SQL_SUCCESS);
    EXPECT_EQ(Ids("SELECT id FROM stamps WHERE ts = ? ORDER BY id"), midnightRows);
    ASSERT_EQ(Bind(1, Value{SQL_C_CHAR, SQL_TYPE_TIMESTAMP, "2024-01-02 10:20:30.500", {}, {}}), SQL_SUCCESS);
    EXPECT_EQ(Ids("SELECT id FROM stamps WHERE ts = ? ORDER BY id"), std::vector<int>({2, 6, 7}));

    // The server is told which parameters are dates only when it offered to be.
    int told = 0;
    for (const std::string& form : fServer->RequestForms())
        told += form.find("DATE-PARAMETERS") != std::string::npos ? 1 : 0;
    if (Offered())
        EXPECT_EQ(told, 7) << "five inserts and two queries with a date parameter";
    else
        EXPECT_EQ(told, 0);
}

INSTANTIATE_TEST_SUITE_P(Servers, DateParametersThroughDriverManagerTest,
                         ::testing::Values(ServerKind::kOwn, ServerKind::kProtocolAlone), kyvo::test::ServerKindName);

} // namespace
