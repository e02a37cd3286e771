// DisconnectBench.cpp - what handles cost as their number grows, and the
// memory a pooled connection keeps over connect, execute and disconnect
// cycles through iODBC against kyvo-liteserver.
//
// The handle counts (BM_DisconnectStatementsLeft, BM_AllocAmongLiveStatements,
// BM_FreeDescriptorsOneByOne, `handles` 1,000 and 10,000) call the driver
// itself, opened with dlopen as a driver manager opens it: iODBC keeps lists
// of its own per handle, whose cost would hide the driver's. One connection
// to the server, made for each case:
//   BM_DisconnectStatementsLeft   SQLDisconnect with `handles` statements
//                                 allocated on the connection and left to it;
//   BM_AllocAmongLiveStatements   SQLAllocHandle of one statement while
//                                 `handles` statements are live, then its
//                                 SQLFreeHandle: the time is the allocation's
//                                 alone, the counter `free` the freeing's;
//   BM_FreeDescriptorsOneByOne    SQLFreeHandle of `handles` descriptors the
//                                 application allocated, one by one, in the
//                                 order they were allocated.
// Counter: per_handle, the time a statement or descriptor of the case
// (the iteration's time divided by `handles`; for the allocation, the time
// of one).
//
// The memory case (BM_DisconnectCycles) runs 1,000 cycles on one connection
// handle through iODBC, when the application lets SQLDisconnect free its
// statements (iODBC then drops its own handles for them without calling the
// driver): SQLDriverConnectW;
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

#include <dlfcn.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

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

// --- Handle counts, against the driver itself

// The driver's exported functions, found as a driver manager finds them.
class Driver {
    // First: the functions below are found through it.
    void* fLibrary = dlopen(KYVO_DRIVER_PATH, RTLD_NOW | RTLD_LOCAL);

public:
    static const Driver& Get()
    {
        static const Driver driver;
        return driver;
    }

    decltype(&::SQLAllocHandle) AllocHandle = Find<decltype(&::SQLAllocHandle)>("SQLAllocHandle");
    decltype(&::SQLFreeHandle) FreeHandle = Find<decltype(&::SQLFreeHandle)>("SQLFreeHandle");
    decltype(&::SQLSetEnvAttr) SetEnvAttr = Find<decltype(&::SQLSetEnvAttr)>("SQLSetEnvAttr");
    decltype(&::SQLDriverConnectW) DriverConnectW = Find<decltype(&::SQLDriverConnectW)>("SQLDriverConnectW");
    decltype(&::SQLDisconnect) Disconnect = Find<decltype(&::SQLDisconnect)>("SQLDisconnect");

private:
    Driver() = default;
    template <class F>
    F Find(const char* inName) const
    {
        void* found = fLibrary != nullptr ? dlsym(fLibrary, inName) : nullptr;
        if (found == nullptr)
            throw std::runtime_error(std::string("the driver has no ") + inName);
        return reinterpret_cast<F>(found);
    }
};

void Check(SQLRETURN inResult, const char* inWhat)
{
    if (!SQL_SUCCEEDED(inResult))
        throw std::runtime_error(std::string(inWhat) + " failed");
}

// The server the handle counts connect to, started once.
const kyvo::test::LiteServer& CountsServer()
{
    static const kyvo::test::LiteServer server;
    if (!server.Started())
        throw std::runtime_error("kyvo-liteserver did not start: " + server.Error());
    return server;
}

// An environment and a connection of the driver itself, which Connect
// connects to the server.
struct DirectConnection {
    const Driver& d = Driver::Get();
    SQLHENV env = SQL_NULL_HANDLE;
    SQLHDBC dbc = SQL_NULL_HANDLE;
    std::wstring login = kyvo::test::Wide(CountsServer().ConnectionString());

    DirectConnection()
    {
        Check(d.AllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), "SQLAllocHandle");
        Check(d.SetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
              "SQLSetEnvAttr");
        Check(d.AllocHandle(SQL_HANDLE_DBC, env, &dbc), "SQLAllocHandle");
    }
    ~DirectConnection() { d.FreeHandle(SQL_HANDLE_ENV, env); }
    DirectConnection(const DirectConnection&) = delete;
    DirectConnection& operator=(const DirectConnection&) = delete;

    void Connect()
    {
        Check(d.DriverConnectW(dbc, nullptr, reinterpret_cast<SQLWCHAR*>(login.data()), SQL_NTS, nullptr, 0,
                               nullptr, SQL_DRIVER_NOPROMPT),
              "SQLDriverConnectW");
    }
    std::vector<SQLHANDLE> Allocate(SQLSMALLINT inType, int64_t inCount)
    {
        std::vector<SQLHANDLE> handles(static_cast<size_t>(inCount));
        for (SQLHANDLE& handle : handles)
            Check(d.AllocHandle(inType, dbc, &handle), "SQLAllocHandle");
        return handles;
    }
};

benchmark::Counter PerHandle(int64_t inHandles)
{
    return benchmark::Counter(static_cast<double>(inHandles),
                              benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_DisconnectStatementsLeft(benchmark::State& state) try {
    const int64_t count = state.range(0);
    DirectConnection connection;
    for (auto _ : state) {
        state.PauseTiming();
        connection.Connect();
        connection.Allocate(SQL_HANDLE_STMT, count);
        state.ResumeTiming();
        Check(connection.d.Disconnect(connection.dbc), "SQLDisconnect");
    }
    state.counters["per_handle"] = PerHandle(count);
} catch (const std::exception& error) {
    state.SkipWithError(error.what());
}

void BM_AllocAmongLiveStatements(benchmark::State& state) try {
    DirectConnection connection;
    connection.Connect();
    connection.Allocate(SQL_HANDLE_STMT, state.range(0));
    double freeing = 0;
    for (auto _ : state) {
        SQLHSTMT stmt = SQL_NULL_HANDLE;
        const auto begin = std::chrono::steady_clock::now();
        const SQLRETURN allocated = connection.d.AllocHandle(SQL_HANDLE_STMT, connection.dbc, &stmt);
        const auto between = std::chrono::steady_clock::now();
        const SQLRETURN freed = connection.d.FreeHandle(SQL_HANDLE_STMT, stmt);
        const auto end = std::chrono::steady_clock::now();
        Check(allocated, "SQLAllocHandle");
        Check(freed, "SQLFreeHandle");
        freeing += std::chrono::duration<double>(end - between).count();
        state.SetIterationTime(std::chrono::duration<double>(between - begin).count());
    }
    state.counters["per_handle"] = PerHandle(1);
    state.counters["free"] = benchmark::Counter(freeing, benchmark::Counter::kAvgIterations);
    connection.d.Disconnect(connection.dbc);
} catch (const std::exception& error) {
    state.SkipWithError(error.what());
}

void BM_FreeDescriptorsOneByOne(benchmark::State& state) try {
    const int64_t count = state.range(0);
    DirectConnection connection;
    connection.Connect();
    for (auto _ : state) {
        state.PauseTiming();
        const std::vector<SQLHANDLE> descriptors = connection.Allocate(SQL_HANDLE_DESC, count);
        state.ResumeTiming();
        for (SQLHANDLE desc : descriptors)
            Check(connection.d.FreeHandle(SQL_HANDLE_DESC, desc), "SQLFreeHandle");
    }
    state.counters["per_handle"] = PerHandle(count);
    connection.d.Disconnect(connection.dbc);
} catch (const std::exception& error) {
    state.SkipWithError(error.what());
}

// The two numbers of handles.
void HandleCounts(benchmark::internal::Benchmark* ioBenchmark)
{
    ioBenchmark->ArgName("handles")->Arg(1000)->Arg(10000);
}

BENCHMARK(BM_DisconnectStatementsLeft)
    ->Apply(HandleCounts)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllocAmongLiveStatements)
    ->Apply(HandleCounts)
    ->Iterations(2000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FreeDescriptorsOneByOne)
    ->Apply(HandleCounts)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
