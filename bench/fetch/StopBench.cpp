// StopBench.cpp - what a stop costs the fetch after it, through iODBC and the
// driver from kyvo-liteserver: the server runs a streamed result's query
// again, in its snapshot, to where the stop found it before that fetch reads
// on.
//
// The data: 2,000,000 rows of the fetch benchmark's five columns (integer,
// big integer, double, 20-character text, time stamp), made by the server's
// start-up SQL; pages and rowsets of 1,000 rows, bound. One iteration runs
// the query and reads it to the stop: the server waits at row N + 1 (held
// there by the test hook test_hold) and SQLCancel stops the fetch that waits
// for it (HY008). The hold let go, the fetches after it read on to the
// rowset that holds row N + 1, which the server steps once it has passed
// again the N rows it had stepped: their time is the iteration's (manual
// time; the rowsets before it the server holds). Cases:
//   stop      N, the rows read before the stop;
//   cursor    0 forward-only, 1 static;
//   work      0 the rows as they are; else each row's filter costs the
//             server about that many more microseconds, and the fetches
//             after the stop run with a query time-out of 1 s: they are
//             tried again after each HYT00 until one reads on.
// Counters:
//   read_s          the time from the execution to the stop;
//   next_s          the time from the first fetch after the stop to the one
//                   that brings row N + 1;
//   next_over_read  next_s / read_s, both in the same iteration;
//   timeouts        the fetches after the stop that answered HYT00.
// A fetch after the stop that never reads on (60 in a row answering HYT00)
// ends the program with an error. STOP_BENCH_SERVER names another
// kyvo-liteserver to measure (an earlier build's, that has the test hooks).
#include "DriverManagerCalls.h"
#include "FiveBoundColumns.h"
#include "LiteServer.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using kyvo::test::Require;

constexpr int64_t kRows = 2000000;
constexpr SQLULEN kRowset = 1000;
constexpr int kTextChars = 20;
constexpr int kTimeOutTries = 60;

kyvo::test::LiteServer& Server()
{
    static std::unique_ptr<kyvo::test::LiteServer> sServer;
    if (!sServer) {
        kyvo::test::LiteServerOptions options;
        // printf('row %016d') is exactly 20 characters for every row number used here.
        options.initSql = "CREATE TABLE bench (i INTEGER, b BIGINT, d DOUBLE, t VARCHAR(20), ts TIMESTAMP);"
                          "INSERT INTO bench (i, b, d, t, ts)"
                          "  WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < " +
                          std::to_string(kRows) +
                          ")"
                          "  SELECT n, n * 4294967296, n * 0.25, printf('row %016d', n),"
                          "         datetime(1600000000 + n * 37, 'unixepoch') FROM c;";
        options.holds = true;
        if (const char* program = std::getenv("STOP_BENCH_SERVER"))
            options.program = program;
        sServer = std::make_unique<kyvo::test::LiteServer>(options);
        if (!sServer->Started())
            throw std::runtime_error("kyvo-liteserver did not start: " + sServer->Error());
    }
    return *sServer;
}

double Since(Clock::time_point inStart) { return std::chrono::duration<double>(Clock::now() - inStart).count(); }

// The SQLSTATE of the statement's first record ("" when it has none).
std::string FirstState(SQLHSTMT inStatement)
{
    const std::vector<std::string> states = kyvo::test::States(SQL_HANDLE_STMT, inStatement);
    return states.empty() ? std::string() : states.front();
}

void BM_FetchAfterStop(benchmark::State& state)
{
    const int64_t stopRow = state.range(0);
    const bool isStatic = state.range(1) != 0;
    const int64_t work = state.range(2);
    kyvo::test::LiteServer& server = Server();
    kyvo::test::DriverSession session(std::string("DRIVER=") + KYVO_DRIVER_PATH + ";" + server.ConnectionString() +
                                      "DefaultPageSize=1000");
    SQLHSTMT stmt = session.stmt;
    if (isStatic)
        Require(SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_STATIC), 0),
                SQL_HANDLE_STMT, stmt, "SQL_ATTR_CURSOR_TYPE");
    kyvo::bench::FiveBoundColumns columns(stmt, kRowset, kTextChars);
    // hex() of a zero blob of 400 bytes costs the server about a microsecond
    // (i & 0 makes it the row's own, not a constant computed once).
    std::string query = "SELECT i, b, d, t, ts FROM bench WHERE (CASE WHEN i = " + std::to_string(stopRow + 1) +
                        " THEN test_hold('stop') ELSE 1 END) = 1";
    for (int64_t k = 0; k < work; ++k)
        query += " AND length(hex(zeroblob(400 + (i & 0)))) = 800";
    double readSeconds = 0;
    double nextSeconds = 0;
    int64_t timeouts = 0;
    for (auto _ : state) {
        server.Rearm("stop");
        SQLFreeStmt(stmt, SQL_CLOSE);
        Require(SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(0), 0), SQL_HANDLE_STMT,
                stmt, "SQL_ATTR_QUERY_TIMEOUT");
        const auto start = Clock::now();
        Require(kyvo::test::ExecDirect(stmt, query), SQL_HANDLE_STMT, stmt, "SQLExecDirectW");
        // The rows up to the stop, read on a thread of their own.
        int64_t read = 0;
        SQLRETURN stopped = SQL_SUCCESS;
        std::thread reader([&] {
            while ((stopped = SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0)) == SQL_SUCCESS)
                read += static_cast<int64_t>(columns.fFetched);
        });
        while (!server.IsHeld("stop"))
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        Require(SQLCancel(stmt), SQL_HANDLE_STMT, stmt, "SQLCancel");
        reader.join();
        const double toStop = Since(start);
        server.Release("stop");
        if (stopped != SQL_ERROR || FirstState(stmt) != "HY008")
            throw std::runtime_error("the stop: " + kyvo::test::Records(SQL_HANDLE_STMT, stmt));
        if (work > 0)
            Require(SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(1), 0), SQL_HANDLE_STMT,
                    stmt, "SQL_ATTR_QUERY_TIMEOUT");
        // On to the rowset that holds row N + 1, which the server steps once
        // it has passed again the rows it had stepped before the stop (the
        // rowsets before it it holds).
        const auto next = Clock::now();
        int64_t row = read;
        int tries = 0;
        while (row <= stopRow) {
            const SQLRETURN fetched = SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0);
            if (fetched == SQL_ERROR && work > 0 && FirstState(stmt) == "HYT00" && ++tries < kTimeOutTries) {
                ++timeouts;
                continue;
            }
            Require(fetched, SQL_HANDLE_STMT, stmt, "a fetch after the stop");
            if (columns.fInt[0] != row + 1)
                throw std::runtime_error("a fetch after the stop read row " + std::to_string(columns.fInt[0]) +
                                         " after row " + std::to_string(row));
            row += static_cast<int64_t>(columns.fFetched);
            tries = 0;
        }
        const double after = Since(next);
        state.SetIterationTime(after);
        readSeconds += toStop;
        nextSeconds += after;
    }
    const auto iterations = static_cast<double>(state.iterations());
    if (iterations > 0 && readSeconds > 0) {
        state.counters["read_s"] = readSeconds / iterations;
        state.counters["next_s"] = nextSeconds / iterations;
        state.counters["next_over_read"] = nextSeconds / readSeconds;
        state.counters["timeouts"] = static_cast<double>(timeouts) / iterations;
    }
}
BENCHMARK(BM_FetchAfterStop)
    ->ArgNames({"stop", "cursor", "work"})
    ->Args({100000, 0, 0})
    ->Args({1000000, 0, 0})
    ->Args({1900000, 0, 0})
    ->Args({1900000, 1, 0})
    ->Args({400000, 0, 3})
    ->Args({400000, 1, 3})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
