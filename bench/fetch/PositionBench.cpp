// PositionBench.cpp - SQLSetPos SQL_POSITION on every row of the rowset a
// fetch brought, through iODBC and the driver, from kyvo-liteserver with its
// extensions and from the same server speaking the protocol alone
// (--no-extensions), as Node's odbc package positions on each row when its
// fetch size is above 1.
//
// The data: 10,000 rows (id, a 20-character text), made by the server's
// start-up SQL; pages of 100 rows. One iteration fetches the next rowset of
// 10 rows of a forward-only cursor (the query runs again once it is read to
// its end) and positions on each of the rowset's rows, reading its id with
// SQLGetData. Cases (`server`): 0 the server with its extensions, 1 the
// server speaking the protocol alone.
// Counters:
//   positions_per_s  SQLSetPos calls a second of the time spent in them;
//   iterations_per_s iterations a second of wall time (the fetch, the
//                    positionings and the reads).
#include "DriverManagerCalls.h"
#include "LiteServer.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
using kyvo::test::Require;

constexpr SQLULEN kRowset = 10;

kyvo::test::LiteServer& Server(bool inPlainProtocol)
{
    static std::unique_ptr<kyvo::test::LiteServer> sServers[2];
    std::unique_ptr<kyvo::test::LiteServer>& server = sServers[inPlainProtocol ? 1 : 0];
    if (!server) {
        kyvo::test::LiteServerOptions options;
        options.initSql = "CREATE TABLE t (id INTEGER PRIMARY KEY, label TEXT);"
                          "INSERT INTO t WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 10000) "
                          "SELECT n, printf('label %014d', n) FROM c;";
        options.plainProtocol = inPlainProtocol;
        server = std::make_unique<kyvo::test::LiteServer>(options);
        if (!server->Started())
            throw std::runtime_error("kyvo-liteserver did not start: " + server->Error());
    }
    return *server;
}

// An environment, a connection to the server and a statement whose cursor
// reads the table in rowsets of kRowset rows; freed in turn.
struct Session : kyvo::test::DriverSession {
    explicit Session(const kyvo::test::LiteServer& inServer)
        : DriverSession(std::string("DRIVER=") + KYVO_DRIVER_PATH + ";" + inServer.ConnectionString() +
                        "DefaultPageSize=100")
    {
        Require(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(kRowset), 0),
                SQL_HANDLE_STMT, stmt, "SQLSetStmtAttr");
    }

    void Open()
    {
        SQLFreeStmt(stmt, SQL_CLOSE);
        Require(kyvo::test::ExecDirect(stmt, "SELECT id, label FROM t ORDER BY id"), SQL_HANDLE_STMT, stmt,
                "SQLExecDirectW");
    }
};

void BM_Position(benchmark::State& state)
{
    Session session(Server(state.range(0) != 0));
    session.Open();
    double positionSeconds = 0;
    int64_t positions = 0;
    const auto start = Clock::now();
    for (auto _ : state) {
        SQLRETURN fetched = SQLFetchScroll(session.stmt, SQL_FETCH_NEXT, 0);
        if (fetched == SQL_NO_DATA) {
            session.Open();
            fetched = SQLFetchScroll(session.stmt, SQL_FETCH_NEXT, 0);
        }
        Require(fetched, SQL_HANDLE_STMT, session.stmt, "SQLFetchScroll");
        for (SQLSETPOSIROW row = 1; row <= kRowset; ++row) {
            const auto before = Clock::now();
            const SQLRETURN positioned = SQLSetPos(session.stmt, row, SQL_POSITION, SQL_LOCK_NO_CHANGE);
            positionSeconds += std::chrono::duration<double>(Clock::now() - before).count();
            Require(positioned, SQL_HANDLE_STMT, session.stmt, "SQLSetPos");
            SQLINTEGER id = 0;
            Require(SQLGetData(session.stmt, 1, SQL_C_SLONG, &id, 0, nullptr), SQL_HANDLE_STMT, session.stmt,
                    "SQLGetData");
            benchmark::DoNotOptimize(id);
            ++positions;
        }
    }
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    state.counters["positions_per_s"] = positionSeconds > 0 ? static_cast<double>(positions) / positionSeconds : 0;
    state.counters["iterations_per_s"] = wall > 0 ? static_cast<double>(state.iterations()) / wall : 0;
}
BENCHMARK(BM_Position)->ArgName("server")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
