// FetchCallsClient.cpp - one whole result fetched through iODBC, whose calls
// bench/fetch/measure-calls counts under callgrind: what the driver spends
// on each SQLFetch besides the rows' bytes, with one row a call and with a
// thousand.
//
//   kyvo-fetch-calls-client CONNECTION-STRING ROWSET ROWS [PASSES [whole]]
//
// The table "bench" holds ROWS rows of five columns (INTEGER, BIGINT, DOUBLE,
// a 16-character text, a time stamp), all bound column-wise, ROWSET rows a
// call. The result is executed and fetched to its end once before the
// measured pass, so that the loader's first look-ups and the first-time
// allocations stay outside it. The measured pass, SQLExecDirectW through the
// last SQLFetch and SQLCloseCursor, is the function FetchCallsMeasuredPass:
// callgrind counts only it (--toggle-collect), on this thread.
//
// PASSES 1 runs the measured pass alone: one read of the result, whose cost
// to the server bench/server/measure-instructions counts. With "whole" the
// query is followed by a second statement ("; SELECT 1"), so that the server
// holds its result whole rather than stream it.
//
// Exit status 0 when every pass delivered every row whole (the sum of the
// integer column tells); otherwise the diagnostics are printed.
#include "DriverManagerCalls.h"
#include "FiveBoundColumns.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using kyvo::test::Require;

constexpr int kTextChars = 16;

// The statement and its bound columns; the pass's rows and their sum.
struct Bound {
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    std::unique_ptr<kyvo::bench::FiveBoundColumns> columns;
    int64_t rows = 0;
    int64_t sum = 0;
    SQLWCHAR* query = nullptr;
};

// One pass: execute, fetch to the end, close; 0, or the step that failed.
__attribute__((noinline)) int RunPass(Bound& ioBound)
{
    ioBound.rows = 0;
    ioBound.sum = 0;
    if (SQLExecDirectW(ioBound.stmt, ioBound.query, SQL_NTS) != SQL_SUCCESS)
        return 1;
    SQLRETURN rc;
    const kyvo::bench::FiveBoundColumns& columns = *ioBound.columns;
    while ((rc = SQLFetch(ioBound.stmt)) == SQL_SUCCESS) {
        for (SQLULEN r = 0; r < columns.fFetched; ++r)
            ioBound.sum += columns.fInt[r];
        ioBound.rows += static_cast<int64_t>(columns.fFetched);
    }
    if (rc != SQL_NO_DATA)
        return 2;
    return SQLCloseCursor(ioBound.stmt) == SQL_SUCCESS ? 0 : 3;
}

} // namespace

// The measured pass. Its name is what measure-calls hands to callgrind: it
// stays a function of its own, and calls the pass (no jump into it).
extern "C" __attribute__((noinline)) int FetchCallsMeasuredPass(void* ioBound)
{
    const int result = RunPass(*static_cast<Bound*>(ioBound));
    asm volatile("" ::: "memory");
    return result;
}

int main(int argc, char** argv)
{
    if (argc < 4 || argc > 6 || (argc == 6 && std::strcmp(argv[5], "whole") != 0)) {
        std::fprintf(stderr, "usage: %s CONNECTION-STRING ROWSET ROWS [PASSES [whole]]\n", argv[0]);
        return 2;
    }
    const std::string connect = argv[1];
    const long rowset = std::strtol(argv[2], nullptr, 10);
    const long long rows = std::strtoll(argv[3], nullptr, 10);
    const long passes = argc >= 5 ? std::strtol(argv[4], nullptr, 10) : 2;
    if (rowset < 1 || rows < 1 || (passes != 1 && passes != 2)) {
        std::fprintf(stderr, "ROWSET and ROWS must be positive, PASSES 1 or 2\n");
        return 2;
    }
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    Bound bound;
    // The query, as wide characters made before any pass.
    const std::string sql = std::string("SELECT i, b, d, t, ts FROM bench") + (argc == 6 ? "; SELECT 1" : "");
    std::vector<SQLWCHAR> query(sql.begin(), sql.end());
    query.push_back(0);
    bound.query = query.data();
    int status = 0;
    try {
        Require(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_HANDLE_ENV, env, "SQLAllocHandle(ENV)");
        Require(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
                SQL_HANDLE_ENV, env, "SQLSetEnvAttr");
        Require(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_HANDLE_ENV, env, "SQLAllocHandle(DBC)");
        std::wstring text = kyvo::test::Wide(connect);
        std::vector<SQLWCHAR> wide(text.begin(), text.end());
        wide.push_back(0);
        Require(SQLDriverConnectW(dbc, nullptr, wide.data(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT),
                SQL_HANDLE_DBC, dbc, "SQLDriverConnectW");
        Require(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &bound.stmt), SQL_HANDLE_DBC, dbc, "SQLAllocHandle(STMT)");
        bound.columns = std::make_unique<kyvo::bench::FiveBoundColumns>(bound.stmt, static_cast<SQLULEN>(rowset),
                                                                        kTextChars);
        const long long expectedSum = rows * (rows + 1) / 2;
        for (long pass = 2 - passes; pass < 2; ++pass) {
            const int failed = pass == 0 ? RunPass(bound) : FetchCallsMeasuredPass(&bound);
            if (failed != 0)
                throw std::runtime_error("the pass failed at step " + std::to_string(failed) + ": " +
                                         kyvo::test::Records(SQL_HANDLE_STMT, bound.stmt));
            if (bound.rows != rows || bound.sum != expectedSum)
                throw std::runtime_error("fetched " + std::to_string(bound.rows) + " rows, expected " +
                                         std::to_string(rows));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        status = 1;
    }
    if (bound.stmt != SQL_NULL_HSTMT)
        SQLFreeHandle(SQL_HANDLE_STMT, bound.stmt);
    if (dbc != SQL_NULL_HDBC) {
        SQLDisconnect(dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    }
    if (env != SQL_NULL_HENV)
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    return status;
}
