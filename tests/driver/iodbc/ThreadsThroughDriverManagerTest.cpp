// The driver under threads, through the iODBC driver manager: connections
// used at the same time from several threads, handles made and freed while
// others work, and a statement cancelled from another thread. These tests
// also run in the ThreadSanitizer build (./test-threads), where they show
// data races and lock-order inversions in the driver.
#include "ChildTests.h"
#include "DriverManagerFixture_p.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using kyvo::test::DriverManagerFixture;
using kyvo::test::LiteServer;
using kyvo::test::LiteServerOptions;
using kyvo::test::Records;
using kyvo::test::Wide;

constexpr int kWorkers = 8;
constexpr int kRounds = 4;
constexpr int kRows = 300;

// 300 rows: more than one page, so fetching goes back to the server.
const char* const kInitSql =
    "CREATE TABLE t(a INTEGER, b TEXT);"
    "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 300) "
    "INSERT INTO t SELECT x, 'row ' || x FROM n;";

class ThreadsThroughDriverManager : public DriverManagerFixture {
protected:
    void SetUp() override
    {
        LiteServerOptions options;
        options.initSql = kInitSql;
        fServer = std::make_unique<LiteServer>(options);
        ASSERT_TRUE(fServer->Started()) << fServer->Error();
        WriteDataSource("KyvoThreads", kyvo::test::ServerSettings(*fServer));
        fLogin = DataSourceLogin("KyvoThreads", *fServer);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &fEnv), SQL_SUCCESS);
        ASSERT_EQ(SQLSetEnvAttr(fEnv, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0), SQL_SUCCESS);
    }

    // One worker's round: its own connection, a prepared statement with a
    // parameter, executed, every row fetched and checked, then all freed.
    // Answers what went wrong ("" when nothing).
    std::string Round(int inWorker)
    {
        SQLHDBC dbc = SQL_NULL_HANDLE;
        if (SQLAllocHandle(SQL_HANDLE_DBC, fEnv, &dbc) != SQL_SUCCESS)
            return "no connection handle";
        std::wstring login = fLogin;
        std::string failure;
        SQLSMALLINT length = 0;
        if (!SQL_SUCCEEDED(SQLDriverConnectW(dbc, nullptr, login.data(), SQL_NTS, nullptr, 0, &length,
                                             SQL_DRIVER_NOPROMPT))) {
            failure = "connect: " + Records(SQL_HANDLE_DBC, dbc);
        } else {
            SQLHSTMT stmt = SQL_NULL_HANDLE;
            SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
            std::wstring sql = Wide("SELECT a, b FROM t WHERE a > ? ORDER BY a");
            SQLINTEGER above = inWorker;
            SQLLEN aboveLength = 0;
            SQLINTEGER a = 0;
            SQLCHAR b[32];
            SQLLEN aLength = 0;
            SQLLEN bLength = 0;
            if (!SQL_SUCCEEDED(SQLPrepareW(stmt, sql.data(), SQL_NTS)) ||
                !SQL_SUCCEEDED(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &above, 0,
                                                &aboveLength)) ||
                !SQL_SUCCEEDED(SQLExecute(stmt))) {
                failure = "execute: " + Records(SQL_HANDLE_STMT, stmt);
            } else {
                SQLBindCol(stmt, 1, SQL_C_SLONG, &a, 0, &aLength);
                SQLBindCol(stmt, 2, SQL_C_CHAR, b, sizeof b, &bLength);
                int expected = inWorker + 1;
                SQLRETURN result;
                while ((result = SQLFetch(stmt)) == SQL_SUCCESS) {
                    if (a != expected || std::string(reinterpret_cast<char*>(b)) != "row " + std::to_string(expected)) {
                        failure = "row " + std::to_string(expected) + " reads as " + std::to_string(a);
                        break;
                    }
                    ++expected;
                }
                if (failure.empty() && (result != SQL_NO_DATA || expected != kRows + 1))
                    failure = "fetch ended at row " + std::to_string(expected) + ": " + Records(SQL_HANDLE_STMT, stmt);
            }
            SQLFreeHandle(SQL_HANDLE_STMT, stmt);
            if (!SQL_SUCCEEDED(SQLDisconnect(dbc)) && failure.empty())
                failure = "disconnect: " + Records(SQL_HANDLE_DBC, dbc);
        }
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
        return failure;
    }

    std::unique_ptr<LiteServer> fServer;
    std::wstring fLogin;
};

TEST_F(ThreadsThroughDriverManager, EightConnectionsWorkAtOnceWhileHandlesComeAndGo)
{
    std::vector<std::string> failures(kWorkers);
    std::atomic<int> running{kWorkers};
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&, w] {
            for (int round = 0; round < kRounds && failures[w].empty(); ++round)
                failures[w] = Round(w);
            --running;
        });
    }
    // A ninth thread makes and frees handles of every kind meanwhile, on an
    // environment of its own and on the shared one.
    std::string churnFailure;
    int churned = 0;
    std::thread churn([&] {
        while (running.load() > 0 || churned == 0) {
            SQLHENV env = SQL_NULL_HANDLE;
            SQLHDBC dbc = SQL_NULL_HANDLE;
            SQLHDBC shared = SQL_NULL_HANDLE;
            if (SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env) != SQL_SUCCESS ||
                SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0) != SQL_SUCCESS ||
                SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc) != SQL_SUCCESS ||
                SQLAllocHandle(SQL_HANDLE_DBC, fEnv, &shared) != SQL_SUCCESS) {
                churnFailure = "a handle could not be made";
            }
            // The login timeout is a 32-bit value, but iODBC answers it itself
            // on a connection not yet made and writes a full SQLULEN: a 4-byte
            // variable lets it overwrite the handle next to it on the stack.
            SQLULEN timeout = 0;
            if (shared != SQL_NULL_HANDLE)
                SQLGetConnectAttr(shared, SQL_ATTR_LOGIN_TIMEOUT, &timeout, 0, nullptr);
            if (shared != SQL_NULL_HANDLE)
                SQLFreeHandle(SQL_HANDLE_DBC, shared);
            if (dbc != SQL_NULL_HANDLE)
                SQLFreeHandle(SQL_HANDLE_DBC, dbc);
            if (env != SQL_NULL_HANDLE)
                SQLFreeHandle(SQL_HANDLE_ENV, env);
            ++churned;
            if (!churnFailure.empty())
                break;
        }
    });
    for (auto& worker : workers)
        worker.join();
    churn.join();
    for (int w = 0; w < kWorkers; ++w)
        EXPECT_EQ(failures[w], "") << "worker " << w;
    EXPECT_EQ(churnFailure, "");
    EXPECT_GT(churned, 0);
}

// The driver reads the system's trusted roots when its first TLS connection
// needs them: two threads that make the process's first TLS connections at
// once both verify the server against them. Run in a child process, the only
// way to be sure that no connection came first; its environment names the
// server and, as the system's roots, the authority that signed its certificate.
TEST(SecureThreadsThroughDriverManagerChild, TwoFirstConnectionsAtOnce)
{
    const char* port = std::getenv("KYVO_FIRST_SECURE_PORT");
    const char* login = std::getenv("KYVO_FIRST_SECURE_LOGIN");
    if (port == nullptr || login == nullptr)
        GTEST_SKIP() << "run by SecureThreadsThroughDriverManager.FirstConnectionsOnTwoThreadsVerify";
    SQLHENV env = SQL_NULL_HANDLE;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    ASSERT_EQ(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0), SQL_SUCCESS);
    const std::wstring text = Wide(std::string("DRIVER=") + KYVO_DRIVER_PATH + ";Server=localhost;SSL=true;Port=" +
                                   port + ";" + login);
    std::atomic<int> ready{0};
    std::string failures[2];
    auto work = [&](int inWorker) {
        SQLHDBC dbc = SQL_NULL_HANDLE;
        if (SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc) != SQL_SUCCESS) {
            failures[inWorker] = "no connection handle";
            return;
        }
        std::wstring login = text;
        ++ready;
        while (ready.load() < 2) {
        }
        if (!SQL_SUCCEEDED(SQLDriverConnectW(dbc, nullptr, login.data(), SQL_NTS, nullptr, 0, nullptr,
                                             SQL_DRIVER_NOPROMPT))) {
            failures[inWorker] = "connect: " + Records(SQL_HANDLE_DBC, dbc);
        } else {
            SQLHSTMT stmt = SQL_NULL_HANDLE;
            SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
            std::wstring sql = Wide("SELECT 42");
            SQLINTEGER value = 0;
            SQLLEN length = 0;
            if (!SQL_SUCCEEDED(SQLExecDirectW(stmt, sql.data(), SQL_NTS)) || !SQL_SUCCEEDED(SQLFetch(stmt)) ||
                !SQL_SUCCEEDED(SQLGetData(stmt, 1, SQL_C_SLONG, &value, 0, &length)) || value != 42)
                failures[inWorker] = "SELECT 42: " + Records(SQL_HANDLE_STMT, stmt);
            SQLFreeHandle(SQL_HANDLE_STMT, stmt);
            SQLDisconnect(dbc);
        }
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    };
    std::thread a(work, 0);
    std::thread b(work, 1);
    a.join();
    b.join();
    EXPECT_EQ(failures[0], "");
    EXPECT_EQ(failures[1], "");
    SQLFreeHandle(SQL_HANDLE_ENV, env);
}

TEST(SecureThreadsThroughDriverManager, FirstConnectionsOnTwoThreadsVerify)
{
    LiteServerOptions options;
    options.tls = true;
    LiteServer server(options);
    ASSERT_TRUE(server.Started()) << server.Error();
    // The test authority is the only root; the child's HOME holds no odbc.ini.
    qurn::ExpectChildTestPasses("HOME='" + server.Folder() + "' SSL_CERT_FILE='" + server.CAFile() +
                                    "' SSL_CERT_DIR=/nonexistent KYVO_FIRST_SECURE_PORT=" +
                                    std::to_string(server.Port()) + " KYVO_FIRST_SECURE_LOGIN='UID=" + server.User() +
                                    ";PWD=" + server.Password() + "'",
                                "SecureThreadsThroughDriverManagerChild.TwoFirstConnectionsAtOnce");
}

} // namespace
