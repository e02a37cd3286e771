// DisconnectBench.cpp - the memory a pooled connection keeps over connect,
// execute and disconnect cycles through iODBC against kyvo-liteserver, when
// the application lets SQLDisconnect free its statements (iODBC then drops
// its own handles for them without calling the driver).
//
// One case runs 1,000 cycles on one connection handle: SQLDriverConnectW;
// three statements, each executing a query and fetching its first row (its
// row cache then holds the first page of the result); SQLDisconnect. With
// `freed` 1 the statements are freed with SQLFreeHandle before the
// disconnection, as a reference. The data (`rows` 1000): a table of 1,000
// rows of an integer and a 1,000-character text, whose first page (100 rows,
// the default) each statement holds; `rows` 1: SELECT 1.
// Twenty cycles run first, so that the heaps and the driver's caches reach
// their size; the growth is measured over the 1,000 cycles after them.
// Counters:
//   growth_MB       VmRSS after the cycles less VmRSS before them;
//   KiB_per_cycle   that growth per cycle.
// The iteration's time is the 1,000 cycles' wall time.
#include "DriverManagerCalls.h"
#include "LiteServer.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

constexpr int kCycles = 1000;
constexpr int kWarmUpCycles = 20;
constexpr int kStatements = 3;

using kyvo::test::Require;

// VmRSS of the process in KiB; 0 when unreadable.
double ResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 6, "VmRSS:") == 0)
            return std::stod(line.substr(6));
    return 0;
}

// One environment and one connection handle, connected again for each cycle.
struct PooledConnection {
    SQLHENV env = SQL_NULL_HANDLE;
    SQLHDBC dbc = SQL_NULL_HANDLE;
    std::wstring login;

    explicit PooledConnection(const kyvo::test::LiteServer& inServer)
    {
        Require(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_HANDLE_ENV, env, "SQLAllocHandle");
        Require(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
              SQL_HANDLE_ENV, env, "SQLSetEnvAttr");
        Require(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_HANDLE_ENV, env, "SQLAllocHandle");
        login = kyvo::test::Wide(std::string("DRIVER=") + KYVO_DRIVER_PATH + ";" + inServer.ConnectionString());
    }
    ~PooledConnection()
    {
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, env);
    }
    PooledConnection(const PooledConnection&) = delete;
    PooledConnection& operator=(const PooledConnection&) = delete;

    void Cycle(const std::string& inQuery, bool inFree)
    {
        Require(SQLDriverConnectW(dbc, nullptr, login.data(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT),
              SQL_HANDLE_DBC, dbc, "SQLDriverConnectW");
        SQLHSTMT statements[kStatements] = {};
        for (SQLHSTMT& stmt : statements) {
            Require(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_HANDLE_DBC, dbc, "SQLAllocHandle");
            Require(kyvo::test::ExecDirect(stmt, inQuery), SQL_HANDLE_STMT, stmt, "SQLExecDirectW");
            Require(SQLFetch(stmt), SQL_HANDLE_STMT, stmt, "SQLFetch");
        }
        if (inFree) {
            for (SQLHSTMT stmt : statements)
                SQLFreeHandle(SQL_HANDLE_STMT, stmt);
        }
        Require(SQLDisconnect(dbc), SQL_HANDLE_DBC, dbc, "SQLDisconnect");
    }
};

void BM_DisconnectCycles(benchmark::State& state) try {
    const std::string query = state.range(0) > 1 ? "SELECT id, label FROM t ORDER BY id" : "SELECT 1";
    const bool freed = state.range(1) != 0;
    kyvo::test::LiteServerOptions options;
    options.initSql = "CREATE TABLE t (id INTEGER, label TEXT);"
                      "INSERT INTO t WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 1000)"
                      " SELECT n, printf('%.1000c', 'x') FROM c;";
    const kyvo::test::LiteServer server(options);
    if (!server.Started())
        throw std::runtime_error("kyvo-liteserver did not start: " + server.Error());
    PooledConnection connection(server);
    for (int i = 0; i < kWarmUpCycles; ++i)
        connection.Cycle(query, freed);
    double growthKiB = 0;
    for (auto _ : state) {
        const double before = ResidentKiB();
        for (int i = 0; i < kCycles; ++i)
            connection.Cycle(query, freed);
        growthKiB = ResidentKiB() - before;
    }
    state.counters["growth_MB"] = growthKiB / 1024;
    state.counters["KiB_per_cycle"] = growthKiB / kCycles;
} catch (const std::exception& error) {
    state.SkipWithError(error.what());
}

BENCHMARK(BM_DisconnectCycles)
    ->ArgNames({"rows", "freed"})
    ->ArgsProduct({{1000, 1}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
