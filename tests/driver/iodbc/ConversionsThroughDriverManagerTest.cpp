// Values into application buffers through the iODBC driver manager: every
// server column type read as every C type in several buffer lengths, four
// ways — SQLFetch one row at a time, column-wise rowsets, row-wise rowsets
// with a bind offset, and SQLGetData — which must give the same bytes,
// lengths, row statuses and records (but that SQLGetData fills its buffer
// with the bytes of a character that does not fit whole, where a bound
// column ends before it); the same again with the server's
// replies cut into small pieces. Then what the values must be (ODBC's
// conversion tables), text read in pieces of every length, and how a real
// is described.
#include "CValues_p.h"
#include "DriverManagerFixture_p.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using kyvo::test::LiteServer;
using kyvo::test::LiteServerOptions;
using kyvo::test::Bytes;
using kyvo::test::Hex;
using kyvo::test::Numeric;
using kyvo::test::Stamp;
using kyvo::test::Time;
using kyvo::test::WideBytes;

namespace
{

// One column of each kind the server has, and the C type SQL_C_DEFAULT
// stands for there.
struct ColumnKind
{
    const char* name;
    SQLSMALLINT defaultCType;
};
const ColumnKind kColumns[] = {
    {"i", SQL_C_SBIGINT},
    {"b", SQL_C_SBIGINT},
    {"sm", SQL_C_SSHORT},
    {"ti", SQL_C_STINYINT},
    {"r", SQL_C_DOUBLE},
    {"n", SQL_C_DOUBLE},
    {"f", SQL_C_BIT},
    {"s", SQL_C_CHAR},
    {"x", SQL_C_CHAR},
    {"bl", SQL_C_BINARY},
    {"ts", SQL_C_TYPE_TIMESTAMP},
    {"dt", SQL_C_TYPE_DATE},
    {"tm", SQL_C_TYPE_TIME},
    {"u", SQL_C_GUID},
};
constexpr size_t kColumnCount = sizeof kColumns / sizeof kColumns[0];
constexpr int kRows = 6;

std::string InitSql()
{
    return "CREATE TABLE conv (id INTEGER, i INTEGER, b BIGINT, sm SMALLINT, ti TINYINT, r REAL, n "
           "DECIMAL(20,6),"
           " f BOOLEAN, s VARCHAR(200), x TEXT, bl BLOB, ts TIMESTAMP, dt DATE, tm TIME, u UUID);"
           "INSERT INTO conv VALUES (1, -123456, 9007199254740993, -300, 7, 0.30000000000000004, 1234.56, 1,"
           " 'h\xC3\xA9llo w\xC3\xB6rld', 'abcdefg', X'00FF10', '2024-02-29 13:45:56.789', '2024-02-29',"
           " '12:34:56.789', '01234567-89ab-cdef-0123-456789abcdef');"
           "INSERT INTO conv (id) VALUES (2);"
           "INSERT INTO conv VALUES (3, 2147483647, -9223372036854775808, 32767, -128, 1e308, -0.5, 0,"
           " '\xEF\xBF\xBDx\xF0\x9F\x98\x80', '', X'', '1999-12-31 23:59:59', '2000-01-01', '00:00:00',"
           " 'ffffffff-ffff-ffff-ffff-ffffffffffff');"
           "INSERT INTO conv VALUES (4, 0, 1, 1, 1, 9007199254740992.0, 12.5, 1, '42', '2024-01-02 03:04:05',"
           " X'616263', '2024-02-29 00:00:00', '2024-03-01', '23:59:59', "
           "'00000000-0000-0000-0000-000000000001');"
           "INSERT INTO conv VALUES (5, 1, 0, 0, 0, 123456789.123456789, 0.001, 0, '3.75', 'true', X'C3A9',"
           " '2024-02-29 13:45:56', '2024-02-29', '01:02:03.004', '01234567-89ab-cdef-0123-456789abcdef');"
           "INSERT INTO conv VALUES (6, -1, 255, -1, -1, 0.1, 100, 1,"
           " replace(hex(zeroblob(50)), '00', 'ab\xE2\x82\xAC'), 'not a date', zeroblob(40),"
           " '1970-01-01 00:00:00.001', '1970-01-01', '00:00:00.5', '01234567-89ab-cdef-0123-456789abcdef');"
           "CREATE TABLE prices (id INTEGER PRIMARY KEY, price REAL);"
           "INSERT INTO prices VALUES (1, 1.5), (2, 2.5);";
}

std::string SelectAll()
{
    std::string sql = "SELECT ";
    for (size_t c = 0; c < kColumnCount; ++c)
        sql += std::string(c > 0 ? ", " : "") + kColumns[c].name;
    return sql + " FROM conv ORDER BY id";
}

// The bytes of a buffer of a fixed-size C type (0 for text and binary).
SQLLEN FixedSize(SQLSMALLINT inCType)
{
    switch (inCType)
    {
    case SQL_C_BIT:
    case SQL_C_STINYINT:
    case SQL_C_UTINYINT:
        return 1;
    case SQL_C_SSHORT:
    case SQL_C_USHORT:
        return 2;
    case SQL_C_SLONG:
    case SQL_C_ULONG:
    case SQL_C_FLOAT:
        return 4;
    case SQL_C_SBIGINT:
    case SQL_C_UBIGINT:
    case SQL_C_DOUBLE:
        return 8;
    case SQL_C_NUMERIC:
        return sizeof(SQL_NUMERIC_STRUCT);
    case SQL_C_TYPE_DATE:
        return sizeof(DATE_STRUCT);
    case SQL_C_TYPE_TIME:
        return sizeof(TIME_STRUCT);
    case SQL_C_TYPE_TIMESTAMP:
        return sizeof(TIMESTAMP_STRUCT);
    case SQL_C_GUID:
        return sizeof(SQLGUID);
    case SQL_C_INTERVAL_DAY_TO_SECOND:
        return sizeof(SQL_INTERVAL_STRUCT);
    default:
        return 0;
    }
}

// One way of reading: a C type for every column, its buffer length, and
// whether an indicator is bound.
struct Reading
{
    SQLSMALLINT cType;
    SQLLEN bufferLength;
    bool indicator = true;
};

// The room of one value of column c: the element of a fixed-size C type,
// else the buffer length.
SQLLEN Element(const Reading& inReading, size_t inColumn)
{
    const SQLSMALLINT cType =
        inReading.cType == SQL_C_DEFAULT ? kColumns[inColumn].defaultCType : inReading.cType;
    const SQLLEN fixed = FixedSize(cType);
    return fixed > 0 ? fixed : inReading.bufferLength;
}

constexpr char kFill = '\x5A';
constexpr SQLLEN kFillIndicator = 0x5A5A5A5A5A5A5A5ALL;

// What one row gave: its status and, per column, the bytes of the element
// and the indicator.
struct RowResult
{
    SQLUSMALLINT status = 0;
    std::vector<std::string> bytes;
    std::vector<SQLLEN> indicators;
    bool operator==(const RowResult&) const = default;
};

// What a way of reading gave: the rows, and the records in the order pushed.
struct Outcome
{
    std::vector<RowResult> rows;
    std::vector<std::string> states;
};

std::string Describe(const RowResult& inRow)
{
    std::ostringstream text;
    text << "status " << inRow.status;
    for (size_t c = 0; c < inRow.bytes.size(); ++c)
        text << "\n  " << kColumns[c].name << ": " << Hex(inRow.bytes[c]) << " / " << inRow.indicators[c];
    return text.str();
}

// The return code of a fetch whose rows have these statuses.
SQLRETURN ExpectedReturn(const std::vector<SQLUSMALLINT>& inStatuses)
{
    size_t failed = 0;
    bool info = false;
    for (SQLUSMALLINT status : inStatuses)
    {
        failed += status == SQL_ROW_ERROR ? 1 : 0;
        info = info || status != SQL_ROW_SUCCESS;
    }
    if (!inStatuses.empty() && failed == inStatuses.size())
        return SQL_ERROR;
    return info ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

class ConversionsThroughDriverManagerTest : public kyvo::test::DriverManagerFixture
{
protected:
    static void SetUpTestSuite()
    {
        LiteServerOptions options;
        options.initSql = InitSql();
        sServer = new LiteServer(options);
        // The same database behind a server that sends its replies in pieces
        // of a few bytes, so that values are cut by the ends of reads.
        options.extraArgs = {"--test-chunk-bytes", "61"};
        sSplitServer = new LiteServer(options);
    }
    static void TearDownTestSuite()
    {
        delete sServer;
        delete sSplitServer;
        sServer = sSplitServer = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(sServer->Started()) << sServer->Error();
        // Pages of 4 rows: a rowset of the six rows spans two windows.
        WriteDataSource("KyvoConv", kyvo::test::ServerSettings(*sServer));
        ConnectWide(DataSourceLogin("KyvoConv", *sServer) + L";DefaultPageSize=4");
    }

    // A connection to the server that splits its replies (freed by the caller).
    SQLHDBC ConnectSplit()
    {
        EXPECT_TRUE(sSplitServer->Started()) << sSplitServer->Error();
        SQLHDBC dbc = SQL_NULL_HANDLE;
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, fEnv, &dbc), SQL_SUCCESS);
        // The data source's keys, its server and port taken from the string.
        std::wstring text = DataSourceLogin("KyvoConv", *sSplitServer) + L";Server=" +
                            kyvo::test::Wide(sSplitServer->Host()) + L";Port=" +
                            std::to_wstring(sSplitServer->Port()) + L";DefaultPageSize=4";
        SQLWCHAR out[512] = {0};
        SQLSMALLINT length = 0;
        EXPECT_TRUE(SQL_SUCCEEDED(
            SQLDriverConnectW(dbc, nullptr, text.data(), SQL_NTS, out, 512, &length, SQL_DRIVER_NOPROMPT)))
            << Records(SQL_HANDLE_DBC, dbc);
        return dbc;
    }

    SQLHSTMT NewStatement(SQLHDBC inConnection)
    {
        SQLHSTMT statement = SQL_NULL_HANDLE;
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, inConnection, &statement), SQL_SUCCESS);
        return statement;
    }

    // The SQLSTATEs of a statement's records in the order they were pushed
    // (the manager gives the newest first).
    static std::vector<std::string> States(SQLHSTMT inStatement)
    {
        std::vector<std::string> states;
        SQLWCHAR state[6];
        SQLINTEGER native = 0;
        SQLWCHAR text[512];
        SQLSMALLINT length = 0;
        for (SQLSMALLINT i = 1; SQLGetDiagRecW(SQL_HANDLE_STMT, inStatement, i, state, &native, text, 512,
                                               &length) == SQL_SUCCESS;
             ++i)
        {
            std::string narrow;
            for (int k = 0; k < 5; ++k)
                narrow += static_cast<char>(state[k]);
            states.insert(states.begin(), narrow);
        }
        return states;
    }

    // SQLFetch one row at a time, every column bound.
    Outcome ByRow(SQLHDBC inConnection, const Reading& inReading)
    {
        Outcome outcome;
        SQLHSTMT statement = NewStatement(inConnection);
        EXPECT_EQ(kyvo::test::ExecDirect(statement, SelectAll()), SQL_SUCCESS)
            << Records(SQL_HANDLE_STMT, statement);
        std::vector<std::string> buffers(kColumnCount);
        std::vector<SQLLEN> indicators(kColumnCount);
        for (size_t c = 0; c < kColumnCount; ++c)
        {
            buffers[c].assign(static_cast<size_t>(Element(inReading, c)) + 1, kFill);
            EXPECT_EQ(SQLBindCol(statement, static_cast<SQLUSMALLINT>(c + 1), inReading.cType,
                                 buffers[c].data(), inReading.bufferLength,
                                 inReading.indicator ? &indicators[c] : nullptr),
                      SQL_SUCCESS)
                << Records(SQL_HANDLE_STMT, statement);
        }
        SQLUSMALLINT status = 0;
        EXPECT_EQ(SQLSetStmtAttrW(statement, SQL_ATTR_ROW_STATUS_PTR, &status, 0), SQL_SUCCESS);
        for (int r = 0; r < kRows; ++r)
        {
            for (size_t c = 0; c < kColumnCount; ++c)
            {
                std::fill(buffers[c].begin(), buffers[c].end(), kFill);
                indicators[c] = kFillIndicator;
            }
            status = 0x5A5A;
            const SQLRETURN rc = SQLFetch(statement);
            RowResult row;
            row.status = status;
            EXPECT_EQ(rc, ExpectedReturn({status})) << "row " << r + 1 << Records(SQL_HANDLE_STMT, statement);
            for (size_t c = 0; c < kColumnCount; ++c)
            {
                EXPECT_EQ(buffers[c].back(), kFill) << "written past the buffer of " << kColumns[c].name;
                row.bytes.push_back(buffers[c].substr(0, buffers[c].size() - 1));
                row.indicators.push_back(indicators[c]);
            }
            outcome.rows.push_back(row);
            const std::vector<std::string> states = States(statement);
            outcome.states.insert(outcome.states.end(), states.begin(), states.end());
        }
        EXPECT_EQ(SQLFetch(statement), SQL_NO_DATA);
        SQLFreeHandle(SQL_HANDLE_STMT, statement);
        return outcome;
    }

    // One rowset of up to 1000 rows, bound column-wise.
    Outcome ByColumns(SQLHDBC inConnection, const Reading& inReading)
    {
        constexpr SQLULEN kRowset = 1000;
        Outcome outcome;
        SQLHSTMT statement = NewStatement(inConnection);
        std::vector<SQLUSMALLINT> statuses(kRowset, 0x5A5A);
        SQLULEN fetched = 0;
        EXPECT_EQ(SQLSetStmtAttrW(statement, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)kRowset, 0), SQL_SUCCESS);
        EXPECT_EQ(SQLSetStmtAttrW(statement, SQL_ATTR_ROW_STATUS_PTR, statuses.data(), 0), SQL_SUCCESS);
        EXPECT_EQ(SQLSetStmtAttrW(statement, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
        EXPECT_EQ(kyvo::test::ExecDirect(statement, SelectAll()), SQL_SUCCESS)
            << Records(SQL_HANDLE_STMT, statement);
        std::vector<std::string> buffers(kColumnCount);
        std::vector<std::vector<SQLLEN>> indicators(kColumnCount,
                                                    std::vector<SQLLEN>(kRowset, kFillIndicator));
        for (size_t c = 0; c < kColumnCount; ++c)
        {
            buffers[c].assign(static_cast<size_t>(Element(inReading, c)) * kRowset + 1, kFill);
            EXPECT_EQ(SQLBindCol(statement, static_cast<SQLUSMALLINT>(c + 1), inReading.cType,
                                 buffers[c].data(), inReading.bufferLength,
                                 inReading.indicator ? indicators[c].data() : nullptr),
                      SQL_SUCCESS);
        }
        const SQLRETURN rc = SQLFetch(statement);
        EXPECT_EQ(fetched, static_cast<SQLULEN>(kRows));
        EXPECT_EQ(rc, ExpectedReturn(std::vector<SQLUSMALLINT>(statuses.begin(), statuses.begin() + kRows)))
            << Records(SQL_HANDLE_STMT, statement);
        EXPECT_EQ(statuses[kRows], SQL_ROW_NOROW);
        for (int r = 0; r < kRows; ++r)
        {
            RowResult row;
            row.status = statuses[static_cast<size_t>(r)];
            for (size_t c = 0; c < kColumnCount; ++c)
            {
                const size_t element = static_cast<size_t>(Element(inReading, c));
                row.bytes.push_back(buffers[c].substr(static_cast<size_t>(r) * element, element));
                row.indicators.push_back(indicators[c][static_cast<size_t>(r)]);
            }
            outcome.rows.push_back(row);
        }
        for (size_t c = 0; c < kColumnCount; ++c)
        {
            EXPECT_EQ(buffers[c].back(), kFill) << kColumns[c].name;
            const size_t element = static_cast<size_t>(Element(inReading, c));
            EXPECT_EQ(buffers[c].substr(kRows * element, element), std::string(element, kFill))
                << "row past the result written in " << kColumns[c].name;
        }
        outcome.states = States(statement);
        SQLFreeHandle(SQL_HANDLE_STMT, statement);
        return outcome;
    }

    // Rowsets of 4 rows bound row-wise, through a bind offset.
    Outcome ByRowsWithOffset(SQLHDBC inConnection, const Reading& inReading)
    {
        constexpr SQLULEN kRowset = 4;
        constexpr SQLLEN kOffset = 40;
        Outcome outcome;
        SQLHSTMT statement = NewStatement(inConnection);
        // A row: per column an indicator then the element, each on 8 bytes.
        std::vector<size_t> at(kColumnCount);
        size_t rowSize = 0;
        for (size_t c = 0; c < kColumnCount; ++c)
        {
            at[c] = rowSize;
            rowSize += 8 + ((static_cast<size_t>(Element(inReading, c)) + 7) / 8) * 8;
        }
        std::vector<SQLUSMALLINT> statuses(kRowset);
        SQLULEN fetched = 0;
        SQLLEN offset = kOffset;
        EXPECT_EQ(SQLSetStmtAttrW(statement, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)kRowset, 0), SQL_SUCCESS);
        EXPECT_EQ(SQLSetStmtAttrW(statement, SQL_ATTR_ROW_BIND_TYPE, (SQLPOINTER)rowSize, 0), SQL_SUCCESS);
        EXPECT_EQ(SQLSetStmtAttrW(statement, SQL_ATTR_ROW_BIND_OFFSET_PTR, &offset, 0), SQL_SUCCESS);
        EXPECT_EQ(SQLSetStmtAttrW(statement, SQL_ATTR_ROW_STATUS_PTR, statuses.data(), 0), SQL_SUCCESS);
        EXPECT_EQ(SQLSetStmtAttrW(statement, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
        EXPECT_EQ(kyvo::test::ExecDirect(statement, SelectAll()), SQL_SUCCESS)
            << Records(SQL_HANDLE_STMT, statement);
        // Eight-byte aligned storage: the bound addresses lie kOffset bytes
        // before the rows.
        std::vector<uint64_t> storage((kOffset + kRowset * rowSize + 8) / 8 + 1);
        char* base = reinterpret_cast<char*>(storage.data());
        for (size_t c = 0; c < kColumnCount; ++c)
        {
            EXPECT_EQ(SQLBindCol(statement, static_cast<SQLUSMALLINT>(c + 1), inReading.cType,
                                 base + at[c] + 8, inReading.bufferLength,
                                 inReading.indicator ? reinterpret_cast<SQLLEN*>(base + at[c]) : nullptr),
                      SQL_SUCCESS);
        }
        for (;;)
        {
            std::memset(base, kFill, storage.size() * 8);
            std::fill(statuses.begin(), statuses.end(), 0x5A5A);
            const SQLRETURN rc = SQLFetch(statement);
            if (rc == SQL_NO_DATA)
                break;
            EXPECT_EQ(rc,
                      ExpectedReturn(std::vector<SQLUSMALLINT>(statuses.begin(), statuses.begin() + fetched)))
                << Records(SQL_HANDLE_STMT, statement);
            for (SQLULEN r = 0; r < fetched; ++r)
            {
                const char* row = base + kOffset + r * rowSize;
                RowResult result;
                result.status = statuses[r];
                for (size_t c = 0; c < kColumnCount; ++c)
                {
                    SQLLEN indicator;
                    std::memcpy(&indicator, row + at[c], sizeof indicator);
                    result.bytes.emplace_back(row + at[c] + 8, static_cast<size_t>(Element(inReading, c)));
                    result.indicators.push_back(indicator);
                }
                outcome.rows.push_back(result);
            }
            // Nothing before the rows (the bound addresses themselves).
            EXPECT_EQ(std::string(base, kOffset), std::string(kOffset, kFill));
            const std::vector<std::string> states = States(statement);
            outcome.states.insert(outcome.states.end(), states.begin(), states.end());
            if (outcome.rows.size() > static_cast<size_t>(kRows))
                break;
        }
        SQLFreeHandle(SQL_HANDLE_STMT, statement);
        return outcome;
    }

    // SQLFetch one row at a time, nothing bound, each column by SQLGetData.
    Outcome ByGetData(SQLHDBC inConnection, const Reading& inReading)
    {
        Outcome outcome;
        SQLHSTMT statement = NewStatement(inConnection);
        EXPECT_EQ(kyvo::test::ExecDirect(statement, SelectAll()), SQL_SUCCESS)
            << Records(SQL_HANDLE_STMT, statement);
        for (int r = 0; r < kRows; ++r)
        {
            EXPECT_EQ(SQLFetch(statement), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, statement);
            RowResult row;
            row.status = SQL_ROW_SUCCESS;
            for (size_t c = 0; c < kColumnCount; ++c)
            {
                std::string buffer(static_cast<size_t>(Element(inReading, c)) + 1, kFill);
                SQLLEN indicator = kFillIndicator;
                const SQLRETURN rc =
                    SQLGetData(statement, static_cast<SQLUSMALLINT>(c + 1), inReading.cType, buffer.data(),
                               inReading.bufferLength, inReading.indicator ? &indicator : nullptr);
                if (rc == SQL_ERROR)
                    row.status = SQL_ROW_ERROR;
                else if (rc == SQL_SUCCESS_WITH_INFO && row.status == SQL_ROW_SUCCESS)
                    row.status = SQL_ROW_SUCCESS_WITH_INFO;
                EXPECT_TRUE(rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO || rc == SQL_ERROR) << rc;
                EXPECT_EQ(buffer.back(), kFill) << "written past the buffer of " << kColumns[c].name;
                row.bytes.push_back(buffer.substr(0, buffer.size() - 1));
                row.indicators.push_back(indicator);
                const std::vector<std::string> states = States(statement);
                outcome.states.insert(outcome.states.end(), states.begin(), states.end());
            }
            outcome.rows.push_back(row);
        }
        SQLFreeHandle(SQL_HANDLE_STMT, statement);
        return outcome;
    }

    // The records as the driver ranks them: the warnings, then the errors,
    // each in the order pushed (row by row, column by column).
    static std::vector<std::string> Ranked(std::vector<std::string> inStates)
    {
        std::stable_partition(inStates.begin(), inStates.end(),
                              [](const std::string& inState) { return inState.rfind("01", 0) == 0; });
        return inStates;
    }

    static void ExpectSame(const Outcome& inReference, const Outcome& inOther, const char* inWay)
    {
        SCOPED_TRACE(inWay);
        ASSERT_EQ(inOther.rows.size(), inReference.rows.size());
        for (size_t r = 0; r < inReference.rows.size(); ++r)
            EXPECT_TRUE(inOther.rows[r] == inReference.rows[r])
                << "row " << r + 1 << "\nexpected " << Describe(inReference.rows[r]) << "\nbut got "
                << Describe(inOther.rows[r]);
        EXPECT_EQ(Ranked(inOther.states), Ranked(inReference.states));
    }

    static inline LiteServer* sServer = nullptr;
    static inline LiteServer* sSplitServer = nullptr;
};

// The readings: every C type; text and binary in lengths that cut values
// inside characters and fractions, fixed-size types with a buffer length of
// 0 (ignored) and of their size; some without indicator.
std::vector<Reading> Readings()
{
    std::vector<Reading> readings;
    for (SQLSMALLINT cType : {SQL_C_CHAR, SQL_C_WCHAR, SQL_C_BINARY})
        for (SQLLEN length : {0, 1, 3, 5, 9, 10, 13, 17, 24, 64, 1200})
            readings.push_back({cType, length});
    for (SQLSMALLINT cType :
         {SQL_C_BIT, SQL_C_STINYINT, SQL_C_UTINYINT, SQL_C_SSHORT, SQL_C_USHORT, SQL_C_SLONG, SQL_C_ULONG,
          SQL_C_SBIGINT, SQL_C_UBIGINT, SQL_C_FLOAT, SQL_C_DOUBLE, SQL_C_NUMERIC, SQL_C_TYPE_DATE,
          SQL_C_TYPE_TIME, SQL_C_TYPE_TIMESTAMP, SQL_C_GUID, SQL_C_INTERVAL_DAY_TO_SECOND})
    {
        readings.push_back({cType, 0});
        readings.push_back({cType, FixedSize(cType)});
    }
    readings.push_back({SQL_C_DEFAULT, 7});
    readings.push_back({SQL_C_DEFAULT, 512});
    // Without indicator: a NULL is 22002.
    readings.push_back({SQL_C_CHAR, 64, false});
    readings.push_back({SQL_C_SLONG, 4, false});
    return readings;
}

// What SQLGetData gives where a bound column differs: as SQL_C_CHAR, a cut
// text fills the buffer less its terminator, BufferLength - 1 bytes, even
// where that splits a character (so that the pieces of a reading are the
// text's bytes), where a bound column ends before the character that does
// not fit whole. inWhole holds the values as a bound SQL_C_CHAR column of
// 1200 bytes gets them.
Outcome AsGetDataGivesIt(Outcome inBound, const Reading& inReading, const Outcome& inWhole)
{
    if ((inReading.cType != SQL_C_CHAR && inReading.cType != SQL_C_DEFAULT) || inReading.bufferLength < 2)
        return inBound;
    const auto room = static_cast<size_t>(inReading.bufferLength - 1);
    for (size_t r = 0; r < inBound.rows.size(); ++r)
        for (size_t c = 0; c < kColumnCount; ++c)
        {
            // SQL_C_DEFAULT is SQL_C_CHAR for text.
            if (inReading.cType == SQL_C_DEFAULT && kColumns[c].defaultCType != SQL_C_CHAR)
                continue;
            std::string& bytes = inBound.rows[r].bytes[c];
            const SQLLEN length = inWhole.rows[r].indicators[c];
            // A cut text (a failed conversion wrote nothing).
            if (length == SQL_NULL_DATA || length < inReading.bufferLength || bytes == std::string(bytes.size(), kFill))
                continue;
            bytes = inWhole.rows[r].bytes[c].substr(0, room) + '\0';
        }
    return inBound;
}

std::string Name(const Reading& inReading)
{
    return "C type " + std::to_string(inReading.cType) + ", buffer length " +
           std::to_string(inReading.bufferLength) + (inReading.indicator ? "" : ", no indicator");
}

} // namespace

TEST_F(ConversionsThroughDriverManagerTest, FourWaysOfFetchingGiveTheSameValues)
{
    SQLHDBC split = ConnectSplit();
    ASSERT_FALSE(HasFailure());
    const Outcome whole = ByRow(fDbc, Reading{SQL_C_CHAR, 1200});
    ASSERT_EQ(whole.rows.size(), static_cast<size_t>(kRows));
    for (const Reading& reading : Readings())
    {
        SCOPED_TRACE(Name(reading));
        const Outcome reference = ByRow(fDbc, reading);
        ASSERT_EQ(reference.rows.size(), static_cast<size_t>(kRows));
        ExpectSame(reference, ByColumns(fDbc, reading), "column-wise rowset");
        ExpectSame(reference, ByRowsWithOffset(fDbc, reading), "row-wise rowsets with a bind offset");
        // SQLGetData refuses a wide buffer that holds no character besides
        // its terminator while characters are left (HY090, in
        // GetDataThroughDriverManagerTest), where a bound column gets none.
        const bool wideTooSmall = reading.cType == SQL_C_WCHAR && reading.bufferLength > 0 && reading.bufferLength < 8;
        if (!wideTooSmall)
            ExpectSame(AsGetDataGivesIt(reference, reading, whole), ByGetData(fDbc, reading), "SQLGetData");
        ExpectSame(reference, ByColumns(split, reading), "column-wise rowset, replies in pieces");
        if (HasFailure())
            break; // one reading's faults are enough to read
    }
    SQLDisconnect(split);
    SQLFreeHandle(SQL_HANDLE_DBC, split);
}

namespace
{

// One value of the table as a C type: what the buffer must start with, the
// length reported, and the SQLSTATE ("" for none; an error writes nothing).
struct Expected
{
    const char* column;
    int row;
    SQLSMALLINT cType;
    SQLLEN bufferLength;
    std::string bytes;
    SQLLEN indicator;
    const char* state;
};

} // namespace

TEST_F(ConversionsThroughDriverManagerTest, ValuesFollowODBCsConversionTables)
{
    std::time_t now = std::time(nullptr);
    std::tm today{};
    localtime_r(&now, &today);
    const std::vector<Expected> cases = {
        // Numbers into text: the fraction may be cut, the whole digits not.
        {"i", 3, SQL_C_CHAR, 11, std::string("2147483647", 11), 10, ""},
        {"i", 3, SQL_C_CHAR, 5, "", 0, "22003"},
        {"i", 3, SQL_C_WCHAR, 40, "", 0, "22003"},
        {"r", 3, SQL_C_CHAR, 6, "", 0, "22003"},
        {"r", 3, SQL_C_CHAR, 7, std::string("1E+308", 7), 6, ""},
        {"n", 1, SQL_C_CHAR, 5, std::string("1234", 5), 7, "01004"},
        {"n", 1, SQL_C_CHAR, 4, "", 0, "22003"},
        // A double's text is the shortest that reads back as the same double.
        {"r", 1, SQL_C_CHAR, 64, std::string("0.30000000000000004", 20), 19, ""},
        {"r", 4, SQL_C_CHAR, 64, std::string("9007199254740992", 17), 16, ""},
        {"r", 5, SQL_C_CHAR, 64, std::string("123456789.12345679", 19), 18, ""},
        {"r", 6, SQL_C_WCHAR, 64, WideBytes(L"0.1"), 12, ""},
        // A real is a double: SQL_C_DEFAULT keeps every bit.
        {"r", 6, SQL_C_DEFAULT, 8, Bytes(0.1), 8, ""},
        {"r", 3, SQL_C_DEFAULT, 8, Bytes(1e308), 8, ""},
        {"r", 1, SQL_C_FLOAT, 4, Bytes(0.3f), 4, ""},
        // Booleans are "1" and "0".
        {"f", 1, SQL_C_CHAR, 8, std::string("1", 2), 1, ""},
        {"f", 3, SQL_C_WCHAR, 8, WideBytes(L"0"), 4, ""},
        // Time stamps and times of day are no numbers.
        {"ts", 1, SQL_C_SLONG, 4, "", 0, "07006"},
        {"ts", 1, SQL_C_BIT, 1, "", 0, "07006"},
        {"ts", 1, SQL_C_DOUBLE, 8, "", 0, "07006"},
        {"tm", 1, SQL_C_SLONG, 4, "", 0, "07006"},
        {"tm", 1, SQL_C_NUMERIC, 19, "", 0, "07006"},
        // A time of day: "hh:mm:ss[.fff]" as text, no date, today's date as a time stamp.
        {"tm", 1, SQL_C_CHAR, 64, std::string("12:34:56.789", 13), 12, ""},
        {"tm", 4, SQL_C_CHAR, 64, std::string("23:59:59", 9), 8, ""},
        {"tm", 1, SQL_C_CHAR, 10, std::string("12:34:56.", 10), 12, "01004"},
        {"tm", 1, SQL_C_CHAR, 8, "", 0, "22003"},
        {"tm", 1, SQL_C_TYPE_DATE, 6, "", 0, "07006"},
        {"tm", 1, SQL_C_TYPE_TIMESTAMP, 16,
         Bytes(Stamp(today.tm_year + 1900, today.tm_mon + 1, today.tm_mday, 12, 34, 56, 789000000)), 16, ""},
        {"tm", 4, SQL_C_TYPE_TIME, 6, Bytes(Time(23, 59, 59)), 6, ""},
        // Time stamps as text: the fraction may be cut.
        {"ts", 1, SQL_C_CHAR, 22, std::string("2024-02-29 13:45:56.7", 22), 23, "01004"},
        {"ts", 1, SQL_C_CHAR, 19, "", 0, "22003"},
        // Text that is no date or time.
        {"x", 6, SQL_C_TYPE_DATE, 6, "", 0, "22018"},
        {"x", 6, SQL_C_TYPE_TIME, 6, "", 0, "22018"},
        {"x", 6, SQL_C_TYPE_TIMESTAMP, 16, "", 0, "22018"},
        {"x", 4, SQL_C_TYPE_TIMESTAMP, 16, Bytes(Stamp(2024, 1, 2, 3, 4, 5, 0)), 16, ""},
        // Text as binary: its bytes as SQL_C_CHAR gives them, no terminator.
        {"x", 1, SQL_C_BINARY, 64, "abcdefg", 7, ""},
        {"s", 1, SQL_C_BINARY, 64, "h\xC3\xA9llo w\xC3\xB6rld", 13, ""},
        {"x", 1, SQL_C_BINARY, 3, "abc", 7, "01004"},
        // Other values as binary: the bytes of their default C type.
        {"i", 1, SQL_C_BINARY, 8, Bytes(SQLBIGINT(-123456)), 8, ""},
        {"i", 1, SQL_C_BINARY, 3, "", 0, "22003"},
        {"b", 1, SQL_C_BINARY, 8, Bytes(SQLBIGINT(9007199254740993LL)), 8, ""},
        {"f", 1, SQL_C_BINARY, 8, std::string("\x01", 1), 1, ""},
        {"r", 1, SQL_C_BINARY, 8, Bytes(0.30000000000000004), 8, ""},
        {"n", 1, SQL_C_BINARY, 8, Bytes(1234.56), 8, ""},
        {"ts", 1, SQL_C_BINARY, 16, Bytes(Stamp(2024, 2, 29, 13, 45, 56, 789000000)), 16, ""},
        {"tm", 4, SQL_C_BINARY, 16, Bytes(Time(23, 59, 59)), 6, ""},
        {"tm", 1, SQL_C_BINARY, 16, Bytes(Time(12, 34, 56)), 6, "01S07"},
        {"u", 1, SQL_C_BINARY, 16,
         std::string("\x01\x23\x45\x67\x89\xab\xcd\xef\x01\x23\x45\x67\x89\xab\xcd\xef", 16), 16, ""},
        // SQL_C_NUMERIC cuts beyond its scale (0) with 01S07 and fills its precision.
        {"n", 4, SQL_C_NUMERIC, 19, Bytes(Numeric(2, 0, 1, 12)), 19, "01S07"},
        {"n", 3, SQL_C_NUMERIC, 19, Bytes(Numeric(1, 0, 1, 0)), 19, "01S07"},
        {"n", 6, SQL_C_NUMERIC, 19, Bytes(Numeric(3, 0, 1, 100)), 19, ""},
        {"i", 1, SQL_C_NUMERIC, 19, Bytes(Numeric(6, 0, 0, 123456)), 19, ""},
        // A text cut to its buffer ends at a whole character.
        {"s", 3, SQL_C_CHAR, 3, std::string(3, '\0'), 8, "01004"},
        {"s", 3, SQL_C_CHAR, 5, std::string("\xEF\xBF\xBDx\0", 5), 8, "01004"},
        {"s", 1, SQL_C_CHAR, 3, std::string("h\0\0", 3), 13, "01004"},
        {"s", 1, SQL_C_WCHAR, 9, std::string("h\0\0\0\0\0\0\0\0", 9), 44, "01004"},
    };
    for (const Expected& c : cases)
    {
        SCOPED_TRACE(std::string(c.column) + " of row " + std::to_string(c.row) + " as C type " +
                     std::to_string(c.cType) + " in " + std::to_string(c.bufferLength) + " bytes");
        ASSERT_EQ(kyvo::test::ExecDirect(fStmt, std::string("SELECT ") + c.column +
                                                    " FROM conv WHERE id = " + std::to_string(c.row)),
                  SQL_SUCCESS)
            << Records();
        std::string buffer(static_cast<size_t>(std::max<SQLLEN>(c.bufferLength, 19)) + 8, kFill);
        SQLLEN indicator = kFillIndicator;
        ASSERT_EQ(SQLBindCol(fStmt, 1, c.cType, buffer.data(), c.bufferLength, &indicator), SQL_SUCCESS)
            << Records();
        const SQLRETURN rc = SQLFetch(fStmt);
        const std::string state = c.state;
        const std::vector<std::string> states = States(fStmt);
        if (state.empty())
        {
            EXPECT_EQ(rc, SQL_SUCCESS) << Records();
        }
        else
        {
            EXPECT_EQ(rc, state.rfind("01", 0) == 0 ? SQL_SUCCESS_WITH_INFO : SQL_ERROR);
            EXPECT_EQ(states, std::vector<std::string>{state}) << Records();
        }
        if (state.empty() || state.rfind("01", 0) == 0)
        {
            EXPECT_EQ(Hex(buffer.substr(0, c.bytes.size())), Hex(c.bytes));
            EXPECT_EQ(indicator, c.indicator);
        }
        else
        {
            EXPECT_EQ(buffer, std::string(buffer.size(), kFill)) << "a failed conversion writes nothing";
            EXPECT_EQ(indicator, kFillIndicator);
        }
        ASSERT_EQ(SQLCloseCursor(fStmt), SQL_SUCCESS) << Records();
        ASSERT_EQ(SQLFreeStmt(fStmt, SQL_UNBIND), SQL_SUCCESS);
    }
}

// Text and bytes read with SQLGetData in pieces of every buffer length: the
// pieces make the whole value, whatever the length (a wide buffer need not
// hold whole characters).
TEST_F(ConversionsThroughDriverManagerTest, PiecesOfEveryLengthMakeTheWholeValue)
{
    // Static: each length reads the row again from the first rowset.
    ASSERT_EQ(SQLSetStmtAttrW(fStmt, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_STATIC, 0), SQL_SUCCESS);
    for (const char* column : {"s", "x", "bl"})
    {
        for (int row : {1, 3, 6})
        {
            for (SQLSMALLINT cType : {SQL_C_CHAR, SQL_C_WCHAR, SQL_C_BINARY})
            {
                const SQLLEN unit = cType == SQL_C_CHAR ? 1 : cType == SQL_C_WCHAR ? 4 : 0;
                ASSERT_EQ(kyvo::test::ExecDirect(fStmt, std::string("SELECT ") + column +
                                                            " FROM conv WHERE id = " + std::to_string(row)),
                          SQL_SUCCESS)
                    << Records();
                ASSERT_EQ(SQLFetchScroll(fStmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << Records();
                // The whole value at once.
                std::string whole(4096, kFill);
                SQLLEN wholeLength = 0;
                ASSERT_EQ(SQLGetData(fStmt, 1, cType, whole.data(), 4096, &wholeLength), SQL_SUCCESS)
                    << Records();
                whole.resize(static_cast<size_t>(wholeLength));
                // Then in pieces, from the smallest buffers that hold a byte of
                // data besides the terminator on (a narrow piece fills its
                // buffer, whatever character its end falls in).
                for (SQLLEN length = std::max<SQLLEN>(1, 2 * unit); length <= 21;
                     ++length)
                {
                    SCOPED_TRACE(std::string(column) + " of row " + std::to_string(row) + " as C type " +
                                 std::to_string(cType) + " in pieces of " + std::to_string(length));
                    ASSERT_EQ(SQLFetchScroll(fStmt, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << Records();
                    std::string pieces;
                    SQLRETURN rc = SQL_SUCCESS;
                    for (int calls = 0; calls < 4000; ++calls)
                    {
                        std::string piece(static_cast<size_t>(length) + 1, kFill);
                        SQLLEN indicator = kFillIndicator;
                        rc = SQLGetData(fStmt, 1, cType, piece.data(), length, &indicator);
                        if (rc == SQL_NO_DATA)
                            break;
                        ASSERT_TRUE(rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) << Records();
                        ASSERT_EQ(piece.back(), kFill) << "written past the buffer";
                        // The length of what is left, then what this piece holds.
                        ASSERT_EQ(indicator, wholeLength - static_cast<SQLLEN>(pieces.size()));
                        size_t held = 0;
                        if (cType == SQL_C_BINARY)
                            held = static_cast<size_t>(std::min(indicator, length));
                        else
                            while (held + static_cast<size_t>(unit) <= static_cast<size_t>(length) &&
                                   piece.compare(held, static_cast<size_t>(unit),
                                                 std::string(static_cast<size_t>(unit), '\0')) != 0)
                                held += static_cast<size_t>(unit);
                        pieces += piece.substr(0, held);
                        if (rc == SQL_SUCCESS)
                            break;
                        ASSERT_GT(held, 0u) << "a piece that gives nothing";
                    }
                    EXPECT_EQ(rc, SQL_SUCCESS);
                    EXPECT_EQ(Hex(pieces), Hex(whole));
                    EXPECT_EQ(SQLGetData(fStmt, 1, cType, whole.data(), length, nullptr), SQL_NO_DATA);
                }
                ASSERT_EQ(SQLCloseCursor(fStmt), SQL_SUCCESS);
            }
        }
    }
}

// A numeric structure is 19 bytes: column-wise, each row's value lies 19
// bytes after the last, whatever the buffer length bound.
TEST_F(ConversionsThroughDriverManagerTest, NumericStructuresOfARowsetDoNotOverlap)
{
    constexpr SQLULEN kRowset = 3;
    SQL_NUMERIC_STRUCT values[kRowset + 1];
    std::memset(values, 0x5A, sizeof values);
    SQLLEN indicators[kRowset];
    SQLUSMALLINT statuses[kRowset];
    ASSERT_EQ(SQLSetStmtAttrW(fStmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)kRowset, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttrW(fStmt, SQL_ATTR_ROW_STATUS_PTR, statuses, 0), SQL_SUCCESS);
    ASSERT_EQ(kyvo::test::ExecDirect(fStmt, "SELECT 1 UNION ALL SELECT 2 UNION ALL SELECT 3"), SQL_SUCCESS)
        << Records();
    ASSERT_EQ(SQLBindCol(fStmt, 1, SQL_C_NUMERIC, values, 8, indicators), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(fStmt), SQL_SUCCESS) << Records();
    for (SQLULEN r = 0; r < kRowset; ++r)
    {
        EXPECT_EQ(statuses[r], SQL_ROW_SUCCESS);
        EXPECT_EQ(indicators[r], 19);
        EXPECT_EQ(Hex(Bytes(values[r])), Hex(Bytes(Numeric(1, 0, 1, r + 1)))) << r;
    }
    EXPECT_EQ(Hex(Bytes(values[kRowset])), Hex(std::string(sizeof(SQL_NUMERIC_STRUCT), kFill)));
}

// A rowset in which some rows fail is fetched with information, each
// failing row marked; only a rowset whose every row fails is an error.
TEST_F(ConversionsThroughDriverManagerTest, ARowsetFailsOnlyWhenEveryRowFails)
{
    constexpr SQLULEN kRowset = 8;
    SQLSMALLINT values[kRowset];
    SQLLEN indicators[kRowset];
    SQLUSMALLINT statuses[kRowset];
    SQLULEN fetched = 0;
    ASSERT_EQ(SQLSetStmtAttrW(fStmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)kRowset, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttrW(fStmt, SQL_ATTR_ROW_STATUS_PTR, statuses, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttrW(fStmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);

    // Rows 1 and 3 do not fit a small integer; row 2 is NULL.
    ASSERT_EQ(kyvo::test::ExecDirect(fStmt, "SELECT i FROM conv ORDER BY id"), SQL_SUCCESS) << Records();
    ASSERT_EQ(SQLBindCol(fStmt, 1, SQL_C_SSHORT, values, 0, indicators), SQL_SUCCESS);
    EXPECT_EQ(SQLFetch(fStmt), SQL_SUCCESS_WITH_INFO) << Records();
    EXPECT_EQ(fetched, static_cast<SQLULEN>(kRows));
    const SQLUSMALLINT expected[kRows] = {SQL_ROW_ERROR,   SQL_ROW_SUCCESS, SQL_ROW_ERROR,
                                          SQL_ROW_SUCCESS, SQL_ROW_SUCCESS, SQL_ROW_SUCCESS};
    for (int r = 0; r < kRows; ++r)
        EXPECT_EQ(statuses[r], expected[r]) << r;
    EXPECT_EQ(values[3], 0);
    EXPECT_EQ(values[5], -1);
    EXPECT_EQ(States(fStmt), (std::vector<std::string>{"22003", "22003"}));
    ASSERT_EQ(SQLCloseCursor(fStmt), SQL_SUCCESS);

    // Every row fails.
    ASSERT_EQ(kyvo::test::ExecDirect(fStmt, "SELECT ts FROM conv WHERE ts IS NOT NULL ORDER BY id"),
              SQL_SUCCESS)
        << Records();
    EXPECT_EQ(SQLFetch(fStmt), SQL_ERROR);
    EXPECT_EQ(fetched, static_cast<SQLULEN>(kRows - 1));
    for (int r = 0; r < kRows - 1; ++r)
        EXPECT_EQ(statuses[r], SQL_ROW_ERROR) << r;
    EXPECT_EQ(States(fStmt), std::vector<std::string>(kRows - 1, "07006"));
}

// The server's real holds 8 bytes: every description says SQL_DOUBLE, and a
// real written back through the cursor keeps its value.
TEST_F(ConversionsThroughDriverManagerTest, ARealIsDescribedAsADouble)
{
    ASSERT_EQ(kyvo::test::ExecDirect(fStmt, "SELECT r FROM conv"), SQL_SUCCESS) << Records();
    SQLSMALLINT type = 0;
    SQLULEN size = 0;
    ASSERT_EQ(SQLDescribeColW(fStmt, 1, nullptr, 0, nullptr, &type, &size, nullptr, nullptr), SQL_SUCCESS)
        << Records();
    EXPECT_EQ(type, SQL_DOUBLE);
    EXPECT_EQ(size, 15u);
    SQLLEN number = 0;
    ASSERT_EQ(SQLColAttributeW(fStmt, 1, SQL_DESC_CONCISE_TYPE, nullptr, 0, nullptr, &number), SQL_SUCCESS);
    EXPECT_EQ(number, SQL_DOUBLE);
    ASSERT_EQ(SQLColAttributeW(fStmt, 1, SQL_DESC_OCTET_LENGTH, nullptr, 0, nullptr, &number), SQL_SUCCESS);
    EXPECT_EQ(number, 8);
    SQLHDESC ird = SQL_NULL_HANDLE;
    ASSERT_EQ(SQLGetStmtAttrW(fStmt, SQL_ATTR_IMP_ROW_DESC, &ird, 0, nullptr), SQL_SUCCESS);
    SQLSMALLINT descType = 0;
    ASSERT_EQ(SQLGetDescFieldW(ird, 1, SQL_DESC_TYPE, &descType, 0, nullptr), SQL_SUCCESS);
    EXPECT_EQ(descType, SQL_DOUBLE);
    ASSERT_EQ(SQLCloseCursor(fStmt), SQL_SUCCESS);

    // SQLColumns: SQL_DOUBLE, the server's own name for it.
    ASSERT_EQ(
        SQLColumnsW(fStmt, nullptr, 0, nullptr, 0, (SQLWCHAR*)L"conv", SQL_NTS, (SQLWCHAR*)L"r", SQL_NTS),
        SQL_SUCCESS)
        << Records();
    SQLSMALLINT dataType = 0;
    char typeName[32] = {};
    SQLINTEGER columnSize = 0;
    SQLLEN lengths[3];
    ASSERT_EQ(SQLBindCol(fStmt, 5, SQL_C_SSHORT, &dataType, 0, &lengths[0]), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(fStmt, 6, SQL_C_CHAR, typeName, sizeof typeName, &lengths[1]), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(fStmt, 7, SQL_C_SLONG, &columnSize, 0, &lengths[2]), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(fStmt), SQL_SUCCESS) << Records();
    EXPECT_EQ(dataType, SQL_DOUBLE);
    EXPECT_STREQ(typeName, "REAL");
    EXPECT_EQ(columnSize, 15);
    ASSERT_EQ(SQLCloseCursor(fStmt), SQL_SUCCESS);
    ASSERT_EQ(SQLFreeStmt(fStmt, SQL_UNBIND), SQL_SUCCESS);

    // SQLGetTypeInfo: both double-precision types, no 4-byte real.
    std::vector<std::string> types;
    for (SQLSMALLINT asked : {SQL_DOUBLE, SQL_REAL})
    {
        ASSERT_EQ(SQLGetTypeInfoW(fStmt, asked), SQL_SUCCESS) << Records();
        ASSERT_EQ(SQLBindCol(fStmt, 1, SQL_C_CHAR, typeName, sizeof typeName, &lengths[1]), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(fStmt, 2, SQL_C_SSHORT, &dataType, 0, &lengths[0]), SQL_SUCCESS);
        while (SQLFetch(fStmt) == SQL_SUCCESS)
            types.push_back(std::string(typeName) + "/" + std::to_string(dataType));
        ASSERT_EQ(SQLCloseCursor(fStmt), SQL_SUCCESS);
    }
    EXPECT_EQ(types, (std::vector<std::string>{"REAL/8", "DOUBLE PRECISION/8"}));
    ASSERT_EQ(SQLFreeStmt(fStmt, SQL_UNBIND), SQL_SUCCESS);

    // Written back through the cursor as a double, read again.
    ASSERT_EQ(kyvo::test::ExecDirect(fStmt, "SELECT price FROM prices ORDER BY id"), SQL_SUCCESS)
        << Records();
    double price = 0;
    SQLLEN priceLength = 0;
    ASSERT_EQ(SQLBindCol(fStmt, 1, SQL_C_DOUBLE, &price, 0, &priceLength), SQL_SUCCESS);
    ASSERT_EQ(SQLFetchScroll(fStmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << Records();
    EXPECT_EQ(price, 1.5);
    price = 0.30000000000000004;
    ASSERT_EQ(SQLSetPos(fStmt, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << Records();
    ASSERT_EQ(SQLCloseCursor(fStmt), SQL_SUCCESS);
    ASSERT_EQ(kyvo::test::ExecDirect(fStmt, "SELECT price FROM prices WHERE id = 1"), SQL_SUCCESS)
        << Records();
    price = 0;
    ASSERT_EQ(SQLFetch(fStmt), SQL_SUCCESS) << Records();
    EXPECT_EQ(price, 0.30000000000000004);
}

// A variable-length bookmark is the bytes of the row's bookmark, and it
// finds its row again.
TEST_F(ConversionsThroughDriverManagerTest, AVariableBookmarkIsDeliveredAndFindsItsRow)
{
    ASSERT_EQ(SQLSetStmtAttrW(fStmt, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_STATIC, 0), SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttrW(fStmt, SQL_ATTR_USE_BOOKMARKS, (SQLPOINTER)SQL_UB_VARIABLE, 0)))
        << Records();
    ASSERT_EQ(kyvo::test::ExecDirect(fStmt, "SELECT id FROM conv ORDER BY id"), SQL_SUCCESS) << Records();
    unsigned char bookmark[16];
    std::memset(bookmark, 0x5A, sizeof bookmark);
    SQLLEN bookmarkLength = 0;
    SQLINTEGER id = 0;
    ASSERT_EQ(SQLBindCol(fStmt, 0, SQL_C_VARBOOKMARK, bookmark, sizeof bookmark, &bookmarkLength),
              SQL_SUCCESS)
        << Records();
    ASSERT_EQ(SQLBindCol(fStmt, 1, SQL_C_SLONG, &id, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLFetchScroll(fStmt, SQL_FETCH_ABSOLUTE, 3), SQL_SUCCESS) << Records();
    EXPECT_EQ(id, 3);
    ASSERT_GT(bookmarkLength, 0);
    ASSERT_LE(bookmarkLength, static_cast<SQLLEN>(sizeof bookmark));
    ASSERT_EQ(SQLFetchScroll(fStmt, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << Records();
    EXPECT_EQ(id, 1);
    std::vector<unsigned char> kept(bookmark, bookmark + bookmarkLength);
    ASSERT_EQ(SQLFetchScroll(fStmt, SQL_FETCH_ABSOLUTE, 3), SQL_SUCCESS) << Records();
    kept.assign(bookmark, bookmark + bookmarkLength);
    ASSERT_EQ(SQLFetchScroll(fStmt, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << Records();
    ASSERT_EQ(SQLSetStmtAttrW(fStmt, SQL_ATTR_FETCH_BOOKMARK_PTR, kept.data(), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLFetchScroll(fStmt, SQL_FETCH_BOOKMARK, 1), SQL_SUCCESS) << Records();
    EXPECT_EQ(id, 4);
}

// A double column as text, narrow and wide, is the shortest text that reads
// back as the same double (laid out as "%G" lays out 14 digits or more): the
// edges of the range, subnormals, where the layout turns scientific, integers
// past 2^53, and random doubles, read in one rowset and by SQLGetData.
TEST_F(ConversionsThroughDriverManagerTest, DoublesAsTextAreTheirShortestForm)
{
    const std::vector<std::pair<double, std::string>> edges = {
        {5e-324, "5E-324"},
        {-1.5e-323, "-1.5E-323"},
        {2.225073858507201e-308, "2.225073858507201E-308"},
        {1.2345678e-310, "1.2345678E-310"},
        {2.2250738585072014e-308, "2.2250738585072014E-308"},
        {1.7976931348623157e308, "1.7976931348623157E+308"},
        {-1.7976931348623157e308, "-1.7976931348623157E+308"},
        {0.1, "0.1"},
        {1e21, "1E+21"},
        {1e-5, "1E-05"},
        {123456789012345.6, "123456789012345.6"},
        {9007199254740994.0, "9007199254740994"},
        {18014398509481984.0, "18014398509481984"},
        {1152921504606846976.0, "1.152921504606847E+18"},
        {5.684341886080802e-14, "5.684341886080802E-14"},
    };
    std::vector<double> values;
    for (const auto& edge : edges)
        values.push_back(edge.first);
    std::mt19937_64 random(5324);
    while (values.size() < edges.size() + 200)
    {
        uint64_t bits = random();
        if (values.size() % 4 == 0)
            bits &= 0x800FFFFFFFFFFFFFull; // a subnormal
        double value = 0;
        std::memcpy(&value, &bits, sizeof value);
        if (std::isfinite(value) && value != 0)
            values.push_back(value);
    }
    ASSERT_TRUE(SQL_SUCCEEDED(kyvo::test::ExecDirect(fStmt, "CREATE TABLE shortest (id INTEGER, r REAL)")))
        << Records();
    std::wstring insert = L"INSERT INTO shortest VALUES (?, ?)";
    ASSERT_EQ(SQLPrepareW(fStmt, insert.data(), SQL_NTS), SQL_SUCCESS) << Records();
    SQLINTEGER id = 0;
    double value = 0;
    ASSERT_EQ(SQLBindParameter(fStmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(fStmt, 2, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &value, 0, nullptr),
              SQL_SUCCESS);
    for (id = 0; id < static_cast<SQLINTEGER>(values.size()); ++id)
    {
        value = values[static_cast<size_t>(id)];
        ASSERT_TRUE(SQL_SUCCEEDED(SQLExecute(fStmt))) << Records();
    }
    ASSERT_EQ(SQLFreeStmt(fStmt, SQL_RESET_PARAMS), SQL_SUCCESS);

    // One rowset, column-wise: the real as a double, as text and as wide text.
    const size_t count = values.size();
    std::vector<double> reals(count);
    std::vector<char> narrow(count * 32);
    std::vector<SQLWCHAR> wide(count * 32);
    std::vector<SQLLEN> lengths(count * 3);
    SQLULEN fetched = 0;
    ASSERT_EQ(SQLSetStmtAttr(fStmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(count), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(fStmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
    ASSERT_EQ(kyvo::test::ExecDirect(fStmt, "SELECT r FROM shortest ORDER BY id"), SQL_SUCCESS) << Records();
    ASSERT_EQ(SQLBindCol(fStmt, 1, SQL_C_DOUBLE, reals.data(), 0, lengths.data()), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(fStmt), SQL_SUCCESS) << Records();
    ASSERT_EQ(fetched, count);
    for (size_t row = 0; row < count; ++row)
        ASSERT_EQ(std::memcmp(&reals[row], &values[row], sizeof(double)), 0) << "row " << row << " as stored";
    ASSERT_EQ(SQLCloseCursor(fStmt), SQL_SUCCESS);
    ASSERT_EQ(SQLFreeStmt(fStmt, SQL_UNBIND), SQL_SUCCESS);
    ASSERT_EQ(kyvo::test::ExecDirect(fStmt, "SELECT r, r FROM shortest ORDER BY id"), SQL_SUCCESS) << Records();
    ASSERT_EQ(SQLBindCol(fStmt, 1, SQL_C_CHAR, narrow.data(), 32, lengths.data() + count), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(fStmt, 2, SQL_C_WCHAR, wide.data(), 32 * sizeof(SQLWCHAR), lengths.data() + 2 * count),
              SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(fStmt), SQL_SUCCESS) << Records();
    ASSERT_EQ(fetched, count);
    size_t wrong = 0;
    for (size_t row = 0; row < count && wrong < 10; ++row)
    {
        const std::string text(&narrow[row * 32]);
        const std::wstring wideText(&wide[row * 32]);
        const double back = std::strtod(text.c_str(), nullptr);
        const bool right = (row < edges.size() ? text == edges[row].second
                                               : std::memcmp(&back, &values[row], sizeof(double)) == 0) &&
                           wideText == std::wstring(text.begin(), text.end()) &&
                           lengths[count + row] == static_cast<SQLLEN>(text.size()) &&
                           lengths[2 * count + row] == static_cast<SQLLEN>(text.size() * sizeof(SQLWCHAR));
        if (!right)
        {
            ++wrong;
            ADD_FAILURE() << "row " << row << ": " << text << " for " << values[row];
        }
    }
    ASSERT_EQ(SQLCloseCursor(fStmt), SQL_SUCCESS);
    ASSERT_EQ(SQLFreeStmt(fStmt, SQL_UNBIND), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(fStmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1), 0), SQL_SUCCESS);

    // A value at a time through SQLGetData, and a negative zero, which the
    // stored column does not keep.
    ASSERT_EQ(kyvo::test::ExecDirect(fStmt, "SELECT r, r, -0.0, -0.0 FROM shortest WHERE id = 0"), SQL_SUCCESS) << Records();
    ASSERT_EQ(SQLFetch(fStmt), SQL_SUCCESS) << Records();
    char text[32] = {};
    SQLWCHAR wideText[32] = {};
    SQLLEN length = 0;
    ASSERT_EQ(SQLGetData(fStmt, 1, SQL_C_CHAR, text, sizeof text, &length), SQL_SUCCESS) << Records();
    EXPECT_STREQ(text, "5E-324");
    ASSERT_EQ(SQLGetData(fStmt, 2, SQL_C_WCHAR, wideText, sizeof wideText, &length), SQL_SUCCESS) << Records();
    EXPECT_EQ(std::wstring(wideText), L"5E-324");
    ASSERT_EQ(SQLGetData(fStmt, 3, SQL_C_CHAR, text, sizeof text, &length), SQL_SUCCESS) << Records();
    EXPECT_STREQ(text, "-0");
    ASSERT_EQ(SQLGetData(fStmt, 4, SQL_C_WCHAR, wideText, sizeof wideText, &length), SQL_SUCCESS) << Records();
    EXPECT_EQ(std::wstring(wideText), L"-0");
}

