// CallCostsClient.cpp - the calls an application makes on a statement row by
// row, through iODBC, whose instructions bench/fetch/measure-calls counts
// under callgrind (WORK=costs): what one call of SQLFetch, SQLGetData,
// SQLRowCount, SQLNumResultCols and SQLGetStmtAttr costs the client.
//
//   kyvo-call-costs-client CONNECTION-STRING MODE ROWS
//
// The table "bench" is measure-calls' (ROWS rows of INTEGER, BIGINT, DOUBLE,
// a 16-character text, a time stamp), read one row a call with nothing bound.
// Each row: SQLFetch alone (MODE fetch); then SQLGetData of the first four
// columns (SQL_C_SLONG, SQL_C_SBIGINT, SQL_C_DOUBLE, SQL_C_CHAR; MODE
// getdata); or one SQLRowCount (rowcount), one SQLNumResultCols
// (numresultcols) or one SQLGetStmtAttr(SQL_ATTR_ROW_NUMBER) (getstmtattr).
// A call's instructions are its mode's less fetch's, over the calls. The
// result is read to its end once before the measured pass, so that the
// loader's first look-ups and the first-time allocations stay outside it.
// The measured pass, SQLExecDirectW through the last SQLFetch and
// SQLCloseCursor, is the function CallCostsMeasuredPass: callgrind counts
// only it (--toggle-collect).
//
// Exit status 0 when every pass read every row whole (the sum of the
// integer column, and of the text's digits, tell); otherwise the diagnostics
// are printed.
#include "DriverManagerCalls.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <stdexcept>
#include <string>

namespace {

enum class EMode { kFetch, kGetData, kRowCount, kNumResultCols, kGetStmtAttr };

struct Pass {
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    EMode mode = EMode::kFetch;
    int64_t rows = 0;
    int64_t sum = 0;
    int64_t textSum = 0;
};

// One pass: execute, read to the end, close; 0, or the step that failed.
__attribute__((noinline)) int RunPass(Pass& ioPass)
{
    static SQLWCHAR sQuery[] = {'S', 'E', 'L', 'E', 'C', 'T', ' ', 'i', ',', ' ', 'b', ',', ' ', 'd', ',', ' ', 't',
                                ',', ' ', 't', 's', ' ', 'F', 'R', 'O', 'M', ' ', 'b', 'e', 'n', 'c', 'h', 0};
    ioPass.rows = 0;
    ioPass.sum = 0;
    ioPass.textSum = 0;
    SQLHSTMT s = ioPass.stmt;
    if (SQLExecDirectW(s, sQuery, SQL_NTS) != SQL_SUCCESS)
        return 1;
    SQLRETURN rc;
    while ((rc = SQLFetch(s)) == SQL_SUCCESS) {
        ++ioPass.rows;
        switch (ioPass.mode) {
        case EMode::kFetch: break;
        case EMode::kGetData: {
            SQLINTEGER i = 0;
            SQLBIGINT b = 0;
            double d = 0;
            char t[17] = {};
            SQLLEN ind = 0;
            if (SQLGetData(s, 1, SQL_C_SLONG, &i, 0, &ind) != SQL_SUCCESS ||
                SQLGetData(s, 2, SQL_C_SBIGINT, &b, 0, &ind) != SQL_SUCCESS ||
                SQLGetData(s, 3, SQL_C_DOUBLE, &d, 0, &ind) != SQL_SUCCESS ||
                SQLGetData(s, 4, SQL_C_CHAR, t, sizeof t, &ind) != SQL_SUCCESS)
                return 2;
            ioPass.sum += i;
            ioPass.textSum += std::strtoll(t, nullptr, 10);
            break;
        }
        case EMode::kRowCount: {
            SQLLEN count = 0;
            if (SQLRowCount(s, &count) != SQL_SUCCESS)
                return 3;
            break;
        }
        case EMode::kNumResultCols: {
            SQLSMALLINT columns = 0;
            if (SQLNumResultCols(s, &columns) != SQL_SUCCESS || columns != 5)
                return 3;
            break;
        }
        case EMode::kGetStmtAttr: {
            SQLULEN row = 0;
            if (SQLGetStmtAttr(s, SQL_ATTR_ROW_NUMBER, &row, 0, nullptr) != SQL_SUCCESS)
                return 3;
            ioPass.sum += static_cast<int64_t>(row);
            break;
        }
        }
    }
    if (rc != SQL_NO_DATA)
        return 4;
    return SQLCloseCursor(s) == SQL_SUCCESS ? 0 : 5;
}

} // namespace

// The measured pass. Its name is what measure-calls (WORK=costs) hands to
// callgrind: it stays a function of its own, and calls the pass.
extern "C" __attribute__((noinline)) int CallCostsMeasuredPass(void* ioPass)
{
    const int result = RunPass(*static_cast<Pass*>(ioPass));
    asm volatile("" ::: "memory");
    return result;
}

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s CONNECTION-STRING MODE ROWS\n", argv[0]);
        return 2;
    }
    const std::string connect = argv[1];
    const std::string mode = argv[2];
    const long long rows = std::strtoll(argv[3], nullptr, 10);
    const std::map<std::string, EMode> modes = {{"fetch", EMode::kFetch},
                                                 {"getdata", EMode::kGetData},
                                                 {"rowcount", EMode::kRowCount},
                                                 {"numresultcols", EMode::kNumResultCols},
                                                 {"getstmtattr", EMode::kGetStmtAttr}};
    if (modes.count(mode) == 0 || rows < 1) {
        std::fprintf(stderr, "MODE must be fetch, getdata, rowcount, numresultcols or getstmtattr; ROWS positive\n");
        return 2;
    }
    Pass pass;
    pass.mode = modes.at(mode);
    try {
        kyvo::test::DriverSession session(connect);
        pass.stmt = session.stmt;
        const long long expectedSum = rows * (rows + 1) / 2;
        for (int round = 0; round < 2; ++round) {
            const int failed = round == 0 ? RunPass(pass) : CallCostsMeasuredPass(&pass);
            if (failed != 0)
                throw std::runtime_error("the pass failed at step " + std::to_string(failed) + ": " +
                                         kyvo::test::Records(SQL_HANDLE_STMT, pass.stmt));
            const bool summed = pass.mode == EMode::kGetData || pass.mode == EMode::kGetStmtAttr;
            if (pass.rows != rows || (summed && pass.sum != expectedSum) ||
                (pass.mode == EMode::kGetData && pass.textSum != expectedSum))
                throw std::runtime_error("read " + std::to_string(pass.rows) + " rows, expected " +
                                         std::to_string(rows));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
