// StopBench.cpp - what a stop costs the fetch after it, and what a query
// time-out costs a read, through iODBC and the driver from kyvo-liteserver.
//
// BM_FetchAfterStop: the data is 2,000,000 rows of the fetch benchmark's five
// columns (integer, big integer, double, 20-character text, time stamp), made
// by the server's start-up SQL; pages and rowsets of 1,000 rows, bound. One
// iteration runs the query and reads it to the stop: the server waits at row
// N + 1 (held there by the test hook test_hold) and SQLCancel stops the fetch
// that waits for it (HY008, or its rowset when row N + 1 was only read ahead
// of it). The fetches after it read on to the rowset that holds row N + 1:
// their time is the iteration's (manual time; the rowsets before it the
// server holds). Cases:
//   stop      N, the rows read before the stop;
//   cursor    0 forward-only, 1 static;
//   work      0 the rows as they are; else each row's filter costs the
//             server about that many more microseconds, and the fetches
//             after the stop run with a query time-out of 1 s: they are
//             tried again after each HYT00 until one reads on;
//   wait      0 row N + 1 outlasts the stop's wait (a server whose stop
//             waits for no row: the row's step is stopped, and the server
//             runs the query again, in its snapshot, to there before the
//             fetch after reads on); 1 the stop waits for the row (the hold
//             let go once the server has seen the stop, as a cheap row ends
//             within the wait): the window ends after it, and the fetch
//             after reads on from there.
// Counters:
//   read_s          the time from the execution to the stop;
//   next_s          the time from the first fetch after the stop to the one
//                   that brings row N + 1;
//   next_over_read  next_s / read_s, both in the same iteration;
//   timeouts        the fetches after the stop that answered HYT00.
// A fetch after the stop that never reads on (60 in a row answering HYT00)
// ends the program with an error.
//
// BM_ReadUnderTimeOut: a table of 2,000 rows, each of whose rows costs the
// server a recursive count of `work` thousand steps (about 2 ms for 10), read
// a row a fetch (SQLFetch, or SQLFetchScroll on a static cursor) to its end,
// with a query time-out of `timeout` seconds (0: none) and a first page of
// `page` rows; each HYT00 is tried again (60 in a row end the program).
// Counters: `rows`, `timeouts` (the HYT00 answered), `row_ms` (the read's time
// a row).
//
// STOP_BENCH_SERVER names another kyvo-liteserver to measure (an earlier
// build's, that has the test hooks; one without --test-stop-wait-ms stops a
// row at once, as wait 0 does), STOP_BENCH_DRIVER another driver library.
#include "DriverManagerCalls.h"
#include "FiveBoundColumns.h"
#include "LiteServer.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using kyvo::test::Require;

constexpr int64_t kRows = 2000000;
constexpr int64_t kFewRows = 2000;
constexpr SQLULEN kRowset = 1000;
constexpr int kTextChars = 20;
constexpr int kTimeOutTries = 60;

// The server whose stop waits for the row being stepped (inWaits), or for no
// row; made once each.
kyvo::test::LiteServer& Server(bool inWaits)
{
    static std::unique_ptr<kyvo::test::LiteServer> sServers[2];
    std::unique_ptr<kyvo::test::LiteServer>& server = sServers[inWaits ? 1 : 0];
    if (!server) {
        kyvo::test::LiteServerOptions options;
        // printf('row %016d') is exactly 20 characters for every row number used here.
        options.initSql = "CREATE TABLE bench (i INTEGER, b BIGINT, d DOUBLE, t VARCHAR(20), ts TIMESTAMP);"
                          "INSERT INTO bench (i, b, d, t, ts)"
                          "  WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < " +
                          std::to_string(kRows) +
                          ")"
                          "  SELECT n, n * 4294967296, n * 0.25, printf('row %016d', n),"
                          "         datetime(1600000000 + n * 37, 'unixepoch') FROM c;"
                          "CREATE TABLE few (id INTEGER PRIMARY KEY);"
                          "INSERT INTO few WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < " +
                          std::to_string(kFewRows) + ") SELECT n FROM c;";
        options.holds = true;
        if (const char* program = std::getenv("STOP_BENCH_SERVER"))
            options.program = program;
        else if (!inWaits)
            options.extraArgs = {"--test-stop-wait-ms", "0"};
        server = std::make_unique<kyvo::test::LiteServer>(options);
        if (!server->Started())
            throw std::runtime_error("kyvo-liteserver did not start: " + server->Error());
    }
    return *server;
}

std::string DriverPath()
{
    const char* driver = std::getenv("STOP_BENCH_DRIVER");
    return driver != nullptr ? driver : KYVO_DRIVER_PATH;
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
    const bool waits = state.range(3) != 0;
    kyvo::test::LiteServer& server = Server(waits);
    kyvo::test::DriverSession session("DRIVER=" + DriverPath() + ";" + server.ConnectionString() +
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
        // The rows up to the stop, read on a thread of their own; the fetch
        // that the stop reaches is its last.
        int64_t read = 0;
        SQLRETURN stopped = SQL_SUCCESS;
        std::atomic<bool> cancelled{false};
        std::thread reader([&] {
            while ((stopped = SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0)) == SQL_SUCCESS) {
                read += static_cast<int64_t>(columns.fFetched);
                if (cancelled)
                    break;
            }
        });
        while (!server.IsHeld("stop"))
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        cancelled = true;
        Require(SQLCancel(stmt), SQL_HANDLE_STMT, stmt, "SQLCancel");
        if (waits) {
            if (!server.WaitStopSeen("stop"))
                throw std::runtime_error("the stop did not reach the server");
            server.Release("stop");
        }
        reader.join();
        const double toStop = Since(start);
        server.Release("stop");
        if (stopped != SQL_SUCCESS && (stopped != SQL_ERROR || FirstState(stmt) != "HY008"))
            throw std::runtime_error("the stop: " + kyvo::test::Records(SQL_HANDLE_STMT, stmt));
        if (work > 0)
            Require(SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(1), 0), SQL_HANDLE_STMT,
                    stmt, "SQL_ATTR_QUERY_TIMEOUT");
        // On to the rowset that holds row N + 1: where the server stopped its
        // step, it steps it once it has passed again the rows it had stepped
        // (the rowsets before it it holds).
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
    ->ArgNames({"stop", "cursor", "work", "wait"})
    ->Args({100000, 0, 0, 0})
    ->Args({1000000, 0, 0, 0})
    ->Args({1900000, 0, 0, 0})
    ->Args({1900000, 1, 0, 0})
    ->Args({400000, 0, 3, 0})
    ->Args({400000, 1, 3, 0})
    ->Args({1900000, 0, 0, 1})
    ->Args({1900000, 1, 0, 1})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_ReadUnderTimeOut(benchmark::State& state)
{
    const int64_t rows = state.range(0);
    const int64_t work = state.range(1);
    const bool isStatic = state.range(2) != 0;
    const int64_t timeOut = state.range(3);
    const int64_t page = state.range(4);
    kyvo::test::LiteServer& server = Server(true);
    kyvo::test::DriverSession session("DRIVER=" + DriverPath() + ";" + server.ConnectionString() +
                                      "DefaultPageSize=" + std::to_string(page));
    SQLHSTMT stmt = session.stmt;
    if (isStatic)
        Require(SQLSetStmtAttr(stmt, SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_STATIC), 0),
                SQL_HANDLE_STMT, stmt, "SQL_ATTR_CURSOR_TYPE");
    Require(SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(timeOut), 0), SQL_HANDLE_STMT,
            stmt, "SQL_ATTR_QUERY_TIMEOUT");
    SQLBIGINT id = 0;
    Require(SQLBindCol(stmt, 1, SQL_C_SBIGINT, &id, 0, nullptr), SQL_HANDLE_STMT, stmt, "SQLBindCol");
    // A recursive count of the row's own (few.id & 0 keeps it from being
    // computed once for all rows): about 0.2 microseconds a step.
    const std::string query = "SELECT id, (SELECT count(*) FROM (WITH RECURSIVE c(n) AS (SELECT 0 UNION ALL SELECT "
                              "n + 1 FROM c WHERE n < " +
                              std::to_string(work * 1000) +
                              " + (few.id & 0)) SELECT n FROM c)) FROM few WHERE id <= " + std::to_string(rows) +
                              " ORDER BY id";
    int64_t timeouts = 0;
    double seconds = 0;
    // A call that answers HYT00 is made again, as long as it does not do so
    // kTimeOutTries times in a row.
    const auto retried = [&](const std::function<SQLRETURN()>& inCall, const char* inWhat) {
        for (int tries = 1;; ++tries) {
            const SQLRETURN result = inCall();
            if (result != SQL_ERROR)
                return result;
            if (FirstState(stmt) != "HYT00" || tries == kTimeOutTries)
                Require(result, SQL_HANDLE_STMT, stmt, inWhat); // throws
            ++timeouts;
        }
    };
    for (auto _ : state) {
        SQLFreeStmt(stmt, SQL_CLOSE);
        const auto start = Clock::now();
        retried([&] { return kyvo::test::ExecDirect(stmt, query); }, "SQLExecDirectW");
        for (int64_t row = 1;; ++row) {
            const SQLRETURN fetched =
                retried([&] { return isStatic ? SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0) : SQLFetch(stmt); }, "a fetch");
            if (fetched == SQL_NO_DATA) {
                if (row != rows + 1)
                    throw std::runtime_error("the read ended after row " + std::to_string(row - 1));
                break;
            }
            Require(fetched, SQL_HANDLE_STMT, stmt, "a fetch");
            if (id != row)
                throw std::runtime_error("row " + std::to_string(id) + " where row " + std::to_string(row) + " was due");
        }
        seconds += Since(start);
    }
    const auto iterations = static_cast<double>(state.iterations());
    if (iterations > 0) {
        state.counters["rows"] = static_cast<double>(rows);
        state.counters["timeouts"] = static_cast<double>(timeouts) / iterations;
        state.counters["row_ms"] = seconds * 1000 / iterations / static_cast<double>(rows);
    }
}
BENCHMARK(BM_ReadUnderTimeOut)
    ->ArgNames({"rows", "work", "cursor", "timeout", "page"})
    ->Args({1500, 10, 0, 0, 100})
    ->Args({1500, 10, 0, 1, 100})
    ->Args({800, 25, 0, 0, 100})
    ->Args({800, 25, 0, 1, 100})
    ->Args({800, 25, 1, 1, 100})
    ->Args({150, 100, 0, 0, 100})
    ->Args({150, 100, 0, 1, 100})
    ->Args({150, 100, 1, 1, 100})
    ->Args({5, 2700, 0, 0, 1})
    ->Args({5, 2700, 0, 1, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
