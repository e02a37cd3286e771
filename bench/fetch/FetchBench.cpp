// FetchBench.cpp - fetching a whole result through iODBC and the driver from
// kyvo-liteserver, against a floor: the same reply bytes read from a loopback
// socket without decoding them.
//
// The data: N rows of five columns (integer, big integer, double, 20-character
// text, timestamp), made once per N by the server's start-up SQL. The server
// runs in its own process, so the figures below are the client's alone.
//
// Counters of every case:
//   rows_per_s      rows delivered per second of wall time (execute + fetch loop);
//   cpu_ns_per_row  the process's user + system CPU time (getrusage RUSAGE_SELF)
//                   over the same span, per row; sys_ns_per_row its system part;
//   peak_KiB        VmHWM of the process at the end of the case, after the
//                   high-water mark was reset (clear_refs "5") when the case began;
//   growth_KiB      that peak less the resident size when the case began;
//   waits_per_1k_rows  voluntary context switches (waits for the peer's bytes)
//                   per 1000 rows: the CPU time of a wait and its wake-up is
//                   the client's, so a slower peer costs the client CPU too;
//   faults_per_1k_rows  page faults (minor: fresh pages of memory) per 1000 rows.
// Floor cases (BM_Floor) replay the exchange of the driver case with the same
// arguments, recorded once through a loopback proxy: per request, the same
// request bytes are sent and exactly the same reply bytes are read back.
// Paced floor cases (BM_PacedFloor) do the same with a peer that answers each
// request as late as the server did when it was recorded, busy meanwhile.
// BM_FreshProcess fetches the whole result once in a process of its own
// (this program run again with --fresh-fetch), as an application that
// connects, reads a result and ends: its first windows and their memory
// weigh there as they do in such a program, where BM_Fetch measures a
// statement that has fetched the same result many times.
// BM_Parallel runs eight fetches side by side, on threads of this process
// (each with its own connection) or in eight processes; BM_Server measures
// the server's CPU time per row beside a plain loop of sqlite3_step and
// sqlite3_column_* over the same table (BM_SqliteLoop); BM_FirstRow the time
// from SQLExecDirectW to the first row. BM_Writers runs eight writers side by
// side (threads or processes), each in transactions of ten inserts, a
// read-back and a commit.
#include "DriverManagerCalls.h"
#include "FiveBoundColumns.h"
#include "LiteServer.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <functional>
#include <iterator>
#include <sstream>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kTextChars = 20;

// ---------------------------------------------------------------- measuring

// The process's user + system CPU time, and how often it waited for input
// (voluntary context switches: each one is a wait for the peer's bytes) and
// took a page fault.
struct Usage {
    double cpuSeconds = 0;
    double systemSeconds = 0;
    int64_t waits = 0;
    int64_t faults = 0;

    static Usage Now()
    {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        Usage now;
        now.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        now.systemSeconds = static_cast<double>(usage.ru_stime.tv_sec) + static_cast<double>(usage.ru_stime.tv_usec) / 1e6;
        now.waits = usage.ru_nvcsw;
        now.faults = usage.ru_minflt + usage.ru_majflt;
        return now;
    }
};

// A field of /proc/self/status in KiB ("VmHWM", "VmRSS"), 0 when unreadable.
double StatusKiB(const char* inField)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(inField) + ":";
    while (std::getline(status, line))
        if (line.compare(0, prefix.size(), prefix) == 0)
            return std::stod(line.substr(prefix.size()));
    return 0;
}

// Makes VmHWM start again from the present resident size.
void ResetPeakMemory()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

// What one case adds up over its iterations.
struct Measure {
    double wallSeconds = 0;
    double cpuSeconds = 0;
    double systemSeconds = 0;
    int64_t waits = 0;
    int64_t faults = 0;
    int64_t rows = 0;
    double startRssKiB = 0;
    Usage fStart;
    Clock::time_point fStartTime;

    void Begin()
    {
        ResetPeakMemory();
        startRssKiB = StatusKiB("VmRSS");
    }
    // Around the measured part of one iteration; End answers its wall time.
    void Start()
    {
        fStart = Usage::Now();
        fStartTime = Clock::now();
    }
    double End(int64_t inRows)
    {
        const double seconds = std::chrono::duration<double>(Clock::now() - fStartTime).count();
        const Usage now = Usage::Now();
        cpuSeconds += now.cpuSeconds - fStart.cpuSeconds;
        systemSeconds += now.systemSeconds - fStart.systemSeconds;
        waits += now.waits - fStart.waits;
        faults += now.faults - fStart.faults;
        wallSeconds += seconds;
        rows += inRows;
        return seconds;
    }
    // Adds what another measure counted (a child process's).
    void Add(const Measure& inOther)
    {
        wallSeconds += inOther.wallSeconds;
        cpuSeconds += inOther.cpuSeconds;
        systemSeconds += inOther.systemSeconds;
        waits += inOther.waits;
        faults += inOther.faults;
        rows += inOther.rows;
    }
    void Report(benchmark::State& state) const
    {
        state.counters["rows_per_s"] = wallSeconds > 0 ? static_cast<double>(rows) / wallSeconds : 0;
        state.counters["cpu_ns_per_row"] = rows > 0 ? cpuSeconds * 1e9 / static_cast<double>(rows) : 0;
        state.counters["sys_ns_per_row"] = rows > 0 ? systemSeconds * 1e9 / static_cast<double>(rows) : 0;
        state.counters["waits_per_1k_rows"] = rows > 0 ? static_cast<double>(waits) * 1000 / static_cast<double>(rows) : 0;
        state.counters["faults_per_1k_rows"] = rows > 0 ? static_cast<double>(faults) * 1000 / static_cast<double>(rows) : 0;
        const double peak = StatusKiB("VmHWM");
        state.counters["peak_KiB"] = peak;
        state.counters["growth_KiB"] = peak - startRssKiB;
    }
};

// ---------------------------------------------------------------- the server

std::string InitSql(int64_t inRows)
{
    // printf('row %016d') is exactly 20 characters for every row number used here.
    return "CREATE TABLE bench (i INTEGER, b BIGINT, d DOUBLE, t VARCHAR(20), ts TIMESTAMP);\n"
           "INSERT INTO bench (i, b, d, t, ts)\n"
           "  WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < " +
           std::to_string(inRows) +
           ")\n"
           "  SELECT n, n * 4294967296, n * 0.25, printf('row %016d', n),\n"
           "         datetime(1600000000 + n * 37, 'unixepoch') FROM c;\n";
}

// One server per row count, started on first use and kept for the whole run.
kyvo::test::LiteServer& ServerFor(int64_t inRows)
{
    static std::map<int64_t, std::unique_ptr<kyvo::test::LiteServer>> sServers;
    auto& server = sServers[inRows];
    if (!server) {
        kyvo::test::LiteServerOptions options;
        options.initSql = InitSql(inRows);
        server = std::make_unique<kyvo::test::LiteServer>(options);
        if (!server->Started())
            throw std::runtime_error("kyvo-liteserver did not start: " + server->Error());
    }
    return *server;
}

// ---------------------------------------------------------------- ODBC

using kyvo::test::Wide;

// Every diagnostic record of a handle, for the messages of failures.
std::string Diagnostics(SQLSMALLINT inType, SQLHANDLE inHandle) { return kyvo::test::Records(inType, inHandle); }

using kyvo::test::Require;

// An environment and a connection through iODBC to the built driver.
class Connection {
public:
    Connection(const std::string& inHost, uint16_t inPort, const std::string& inUser, const std::string& inPassword)
    {
        Require(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &fEnv), SQL_HANDLE_ENV, fEnv, "SQLAllocHandle(ENV)");
        Require(SQLSetEnvAttr(fEnv, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
              SQL_HANDLE_ENV, fEnv, "SQLSetEnvAttr");
        Require(SQLAllocHandle(SQL_HANDLE_DBC, fEnv, &fDbc), SQL_HANDLE_ENV, fEnv, "SQLAllocHandle(DBC)");
        std::wstring text = Wide(std::string("DRIVER=") + KYVO_DRIVER_PATH + ";Server=" + inHost +
                                 ";Port=" + std::to_string(inPort) + ";UID=" + inUser + ";PWD={" + inPassword + "};");
        SQLWCHAR out[1024] = {0};
        SQLSMALLINT outLength = 0;
        Require(SQLDriverConnectW(fDbc, nullptr, text.data(), SQL_NTS, out, 1024, &outLength, SQL_DRIVER_NOPROMPT),
              SQL_HANDLE_DBC, fDbc, "SQLDriverConnectW");
    }
    ~Connection()
    {
        SQLDisconnect(fDbc);
        SQLFreeHandle(SQL_HANDLE_DBC, fDbc);
        SQLFreeHandle(SQL_HANDLE_ENV, fEnv);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    SQLHDBC Handle() const { return fDbc; }

private:
    SQLHENV fEnv = SQL_NULL_HANDLE;
    SQLHDBC fDbc = SQL_NULL_HANDLE;
};

// A statement with the five columns bound column-wise, rowset rows at a time.
class BoundSelect {
public:
    BoundSelect(SQLHDBC inDbc, SQLULEN inRowset) : fStmt(Allocate(inDbc)), fColumns(fStmt, inRowset, kTextChars) {}
    ~BoundSelect() { SQLFreeHandle(SQL_HANDLE_STMT, fStmt); }
    BoundSelect(const BoundSelect&) = delete;
    BoundSelect& operator=(const BoundSelect&) = delete;

    // Executes the query and fetches to the end; returns the rows delivered.
    // The sum of the integer column proves that every row arrived whole.
    int64_t Run(int64_t inExpectedRows)
    {
        static std::wstring sQuery = L"SELECT i, b, d, t, ts FROM bench";
        Require(SQLExecDirectW(fStmt, sQuery.data(), SQL_NTS), SQL_HANDLE_STMT, fStmt, "SQLExecDirectW");
        int64_t rows = 0;
        int64_t sum = 0;
        for (;;) {
            const SQLRETURN rc = SQLFetch(fStmt);
            if (rc == SQL_NO_DATA)
                break;
            if (rc != SQL_SUCCESS)
                throw std::runtime_error("SQLFetch: " + Diagnostics(SQL_HANDLE_STMT, fStmt));
            for (SQLULEN r = 0; r < fColumns.fFetched; ++r)
                sum += fColumns.fInt[r];
            rows += static_cast<int64_t>(fColumns.fFetched);
        }
        benchmark::DoNotOptimize(fColumns.fText.data());
        if (rows != inExpectedRows || sum != inExpectedRows * (inExpectedRows + 1) / 2)
            throw std::runtime_error("fetched " + std::to_string(rows) + " rows, expected " +
                                     std::to_string(inExpectedRows));
        return rows;
    }
    void Close() { Require(SQLCloseCursor(fStmt), SQL_HANDLE_STMT, fStmt, "SQLCloseCursor"); }
    // Executes the query and fetches its first rowset only.
    void First()
    {
        static std::wstring sQuery = L"SELECT i, b, d, t, ts FROM bench";
        Require(SQLExecDirectW(fStmt, sQuery.data(), SQL_NTS), SQL_HANDLE_STMT, fStmt, "SQLExecDirectW");
        if (SQLFetch(fStmt) != SQL_SUCCESS || fColumns.fInt[0] != 1)
            throw std::runtime_error("SQLFetch: " + Diagnostics(SQL_HANDLE_STMT, fStmt));
    }

private:
    static SQLHSTMT Allocate(SQLHDBC inDbc)
    {
        SQLHSTMT statement = SQL_NULL_HANDLE;
        Require(SQLAllocHandle(SQL_HANDLE_STMT, inDbc, &statement), SQL_HANDLE_DBC, inDbc, "SQLAllocHandle(STMT)");
        return statement;
    }

    SQLHSTMT fStmt = SQL_NULL_HANDLE;
    kyvo::bench::FiveBoundColumns fColumns;
};

// ---------------------------------------------------------------- sockets

int ListenOnLoopback(uint16_t& outPort)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener, 4) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot listen on the loopback interface");
    outPort = ntohs(address.sin_port);
    return listener;
}

int ConnectToLoopback(uint16_t inPort)
{
    const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(inPort);
    if (sock < 0 || ::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
        throw std::runtime_error("cannot connect on the loopback interface");
    const int on = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    return sock;
}

bool WriteAll(int inSocket, const char* inData, size_t inSize)
{
    while (inSize > 0) {
        const ssize_t n = ::send(inSocket, inData, inSize, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        inData += n;
        inSize -= static_cast<size_t>(n);
    }
    return true;
}

// Reads and drops exactly inSize bytes.
bool ReadExactly(int inSocket, size_t inSize, std::vector<char>& ioScratch)
{
    while (inSize > 0) {
        const ssize_t n = ::recv(inSocket, ioScratch.data(), std::min(inSize, ioScratch.size()), 0);
        if (n <= 0)
            return false;
        inSize -= static_cast<size_t>(n);
    }
    return true;
}

// ---------------------------------------------------------------- recording

// One request and its reply, as they crossed the wire.
struct Exchange {
    std::string request;
    std::string reply;
    // From the request's last bytes handed to the server to the reply's first.
    Clock::duration wait{};
};

// A loopback proxy between the driver and the server that keeps every
// request with its reply. The protocol answers each request before the
// client sends the next, so client bytes that follow server bytes begin a
// new exchange.
class RecordingProxy {
public:
    RecordingProxy(const std::string& inServerHost, uint16_t inServerPort) : fServerPort(inServerPort)
    {
        (void)inServerHost; // the server listens on the loopback address
        fListener = ListenOnLoopback(fPort);
        fThread = std::thread([this] { Relay(); });
    }
    ~RecordingProxy()
    {
        if (fThread.joinable())
            fThread.join();
        ::close(fListener);
    }
    uint16_t Port() const { return fPort; }
    size_t Count()
    {
        std::lock_guard<std::mutex> guard(fLock);
        return fExchanges.size();
    }
    // Waits for the connection to end and hands over what crossed it.
    std::vector<Exchange> Finish()
    {
        fThread.join();
        return std::move(fExchanges);
    }

private:
    void Relay()
    {
        const int client = ::accept4(fListener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            return;
        const int server = ConnectToLoopback(fServerPort);
        std::vector<char> buffer(1 << 16);
        bool serverSpoke = true;
        Clock::time_point asked;
        pollfd entries[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        for (;;) {
            if (::poll(entries, 2, -1) < 0)
                break;
            bool done = false;
            for (int side = 0; side < 2 && !done; ++side) {
                if ((entries[side].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
                    continue;
                const ssize_t n = ::recv(entries[side].fd, buffer.data(), buffer.size(), 0);
                if (n <= 0) {
                    done = true;
                    break;
                }
                {
                    std::lock_guard<std::mutex> guard(fLock);
                    if (side == 0) {
                        if (serverSpoke)
                            fExchanges.emplace_back();
                        serverSpoke = false;
                        fExchanges.back().request.append(buffer.data(), static_cast<size_t>(n));
                    } else {
                        if (fExchanges.empty())
                            fExchanges.emplace_back();
                        if (!serverSpoke)
                            fExchanges.back().wait = Clock::now() - asked;
                        serverSpoke = true;
                        fExchanges.back().reply.append(buffer.data(), static_cast<size_t>(n));
                    }
                }
                if (!WriteAll(side == 0 ? server : client, buffer.data(), static_cast<size_t>(n)))
                    done = true;
                if (side == 0)
                    asked = Clock::now();
            }
            if (done)
                break;
        }
        ::close(client);
        ::close(server);
    }

    uint16_t fServerPort;
    uint16_t fPort = 0;
    int fListener = -1;
    std::thread fThread;
    std::mutex fLock;
    std::vector<Exchange> fExchanges;
};

// The exchanges of one execute-and-fetch-to-the-end, as the driver makes them.
std::vector<Exchange> RecordFetch(int64_t inRows, SQLULEN inRowset)
{
    kyvo::test::LiteServer& server = ServerFor(inRows);
    RecordingProxy proxy(server.Host(), server.Port());
    size_t first = 0;
    size_t last = 0;
    {
        Connection connection("127.0.0.1", proxy.Port(), server.User(), server.Password());
        BoundSelect select(connection.Handle(), inRowset);
        first = proxy.Count();
        select.Run(inRows);
        last = proxy.Count();
        select.Close();
    }
    std::vector<Exchange> all = proxy.Finish();
    return std::vector<Exchange>(std::make_move_iterator(all.begin() + static_cast<ptrdiff_t>(first)),
                                 std::make_move_iterator(all.begin() + static_cast<ptrdiff_t>(last)));
}

// A child process that answers each recorded request with its recorded reply
// on a loopback socket, round after round, until the reader hangs up. A paced
// peer first keeps its processor busy for as long as the server took to
// answer that request.
class ReplayPeer {
public:
    ReplayPeer(const std::vector<Exchange>& inExchanges, bool inPaced)
    {
        uint16_t port = 0;
        const int listener = ListenOnLoopback(port);
        fPid = ::fork();
        if (fPid == 0) {
            const int peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            std::vector<char> scratch(1 << 16);
            for (bool going = peer >= 0; going;)
                for (const Exchange& exchange : inExchanges) {
                    if (!ReadExactly(peer, exchange.request.size(), scratch)) {
                        going = false;
                        break;
                    }
                    if (inPaced)
                        for (const Clock::time_point until = Clock::now() + exchange.wait; Clock::now() < until;) {
                        }
                    if (!WriteAll(peer, exchange.reply.data(), exchange.reply.size())) {
                        going = false;
                        break;
                    }
                }
            ::_exit(0);
        }
        ::close(listener);
        if (fPid < 0)
            throw std::runtime_error("cannot fork the replaying peer");
        fSocket = ConnectToLoopback(port);
    }
    ~ReplayPeer()
    {
        ::close(fSocket);
        int status = 0;
        ::waitpid(fPid, &status, 0);
    }
    int Socket() const { return fSocket; }

private:
    pid_t fPid = -1;
    int fSocket = -1;
};

// ---------------------------------------------------------------- cases

void BM_Fetch(benchmark::State& state)
try {
    const int64_t rows = state.range(0);
    const SQLULEN rowset = static_cast<SQLULEN>(state.range(1));
    kyvo::test::LiteServer& server = ServerFor(rows);
    Measure measure;
    measure.Begin();
    {
        Connection connection(server.Host(), server.Port(), server.User(), server.Password());
        BoundSelect select(connection.Handle(), rowset);
        for (auto _ : state) {
            measure.Start();
            const int64_t fetched = select.Run(rows);
            state.SetIterationTime(measure.End(fetched));
            select.Close();
        }
    }
    measure.Report(state);
} catch (const std::exception& error) {
    state.SkipWithError(error.what());
}

// ---------------------------------------------------------------- fresh processes

// What a process that fetched one result reports: the measure of the fetch
// (SQLExecDirectW to the last row), then the page faults and CPU seconds of
// its whole life so far (start, libraries, connection, fetch).
struct FreshFigures {
    Measure fetch;
    int64_t processFaults = 0;
    double processCpu = 0;
};

// The child's side: reads "host port user password rows rowset" on its
// standard input, connects, fetches the whole result once, writes its
// figures on its standard output. Answers the exit status.
int FreshFetchChild()
{
    std::string host;
    std::string user;
    std::string password;
    int port = 0;
    int64_t rows = 0;
    SQLULEN rowset = 0;
    std::cin >> host >> port >> user >> password >> rows >> rowset;
    if (!std::cin)
        return 2;
    try {
        Connection connection(host, static_cast<uint16_t>(port), user, password);
        BoundSelect select(connection.Handle(), rowset);
        Measure measure;
        measure.Start();
        const int64_t fetched = select.Run(rows);
        measure.End(fetched);
        select.Close();
        const Usage life = Usage::Now();
        std::cout << measure.wallSeconds << ' ' << measure.cpuSeconds << ' ' << measure.systemSeconds << ' '
                  << measure.waits << ' ' << measure.faults << ' ' << measure.rows << ' ' << life.faults << ' '
                  << life.cpuSeconds << std::endl;
    } catch (const std::exception& error) {
        std::cerr << error.what() << std::endl;
        return 1;
    }
    return 0;
}

// Runs this program again as a fresh process that fetches the whole result
// of inRows rows once.
FreshFigures FetchInFreshProcess(kyvo::test::LiteServer& ioServer, int64_t inRows, SQLULEN inRowset)
{
    int toChild[2];
    int fromChild[2];
    if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(toChild[0], 0);
        ::dup2(fromChild[1], 1);
        char self[] = "/proc/self/exe";
        char flag[] = "--fresh-fetch";
        char* arguments[] = {self, flag, nullptr};
        ::execv(self, arguments);
        ::_exit(127);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    if (pid < 0)
        throw std::runtime_error("fork");
    // The password goes through the pipe, not the command line.
    const std::string request = ioServer.Host() + ' ' + std::to_string(ioServer.Port()) + ' ' + ioServer.User() +
                                ' ' + ioServer.Password() + ' ' + std::to_string(inRows) + ' ' +
                                std::to_string(inRowset) + '\n';
    (void)!::write(toChild[1], request.data(), request.size()); // far below a pipe's room
    ::close(toChild[1]);
    std::string answer;
    char buffer[512];
    for (ssize_t n; (n = ::read(fromChild[0], buffer, sizeof buffer)) > 0;)
        answer.append(buffer, static_cast<size_t>(n));
    ::close(fromChild[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    FreshFigures figures;
    Measure& fetch = figures.fetch;
    std::istringstream in(answer);
    in >> fetch.wallSeconds >> fetch.cpuSeconds >> fetch.systemSeconds >> fetch.waits >> fetch.faults >> fetch.rows >>
        figures.processFaults >> figures.processCpu;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !in)
        throw std::runtime_error("the fetching process failed (status " + std::to_string(status) + "): " + answer);
    return figures;
}

// One fetch of the whole result in a process of its own, as an application
// that connects, reads a result and ends: the first windows' memory and
// requests weigh here as they do there, where BM_Fetch shows a statement
// that has fetched many times.
void BM_FreshProcess(benchmark::State& state)
try {
    const int64_t rows = state.range(0);
    const SQLULEN rowset = static_cast<SQLULEN>(state.range(1));
    kyvo::test::LiteServer& server = ServerFor(rows);
    Measure measure;
    int64_t processFaults = 0;
    double processCpu = 0;
    for (auto _ : state) {
        const FreshFigures figures = FetchInFreshProcess(server, rows, rowset);
        measure.Add(figures.fetch);
        processFaults += figures.processFaults;
        processCpu += figures.processCpu;
        state.SetIterationTime(figures.fetch.wallSeconds);
    }
    measure.Report(state);
    // The peak and growth are the parent's, not the child's.
    state.counters.erase("peak_KiB");
    state.counters.erase("growth_KiB");
    const auto runs = static_cast<double>(state.iterations());
    state.counters["process_faults"] = runs > 0 ? static_cast<double>(processFaults) / runs : 0;
    state.counters["process_cpu_ms"] = runs > 0 ? processCpu * 1e3 / runs : 0;
} catch (const std::exception& error) {
    state.SkipWithError(error.what());
}

// The floor: the driver case's exchanges replayed, the replies read and
// dropped; paced, each reply comes as late as the server's did.
void RunFloor(benchmark::State& state, bool inPaced)
try {
    const int64_t rows = state.range(0);
    const SQLULEN rowset = static_cast<SQLULEN>(state.range(1));
    const std::vector<Exchange> exchanges = RecordFetch(rows, rowset);
    size_t replyBytes = 0;
    for (const Exchange& exchange : exchanges)
        replyBytes += exchange.reply.size();
    Measure measure;
    measure.Begin();
    {
        ReplayPeer peer(exchanges, inPaced);
        std::vector<char> scratch(1 << 16);
        for (auto _ : state) {
            measure.Start();
            for (const Exchange& exchange : exchanges)
                if (!WriteAll(peer.Socket(), exchange.request.data(), exchange.request.size()) ||
                    !ReadExactly(peer.Socket(), exchange.reply.size(), scratch)) {
                    state.SkipWithError("the replaying peer went away");
                    return;
                }
            state.SetIterationTime(measure.End(rows));
        }
    }
    measure.Report(state);
    state.counters["exchanges"] = static_cast<double>(exchanges.size());
    state.counters["reply_bytes_per_row"] = static_cast<double>(replyBytes) / static_cast<double>(rows);
} catch (const std::exception& error) {
    state.SkipWithError(error.what());
}

void BM_Floor(benchmark::State& state) { RunFloor(state, false); }
void BM_PacedFloor(benchmark::State& state) { RunFloor(state, true); }


// ---------------------------------------------------------------- side by side

// One whole fetch of N rows through a connection of its own, started when
// the go flag is raised; answers the rows.
int64_t FetchOnOwnConnection(kyvo::test::LiteServer& ioServer, int64_t inRows, const std::function<void()>& inReady)
{
    Connection connection(ioServer.Host(), ioServer.Port(), ioServer.User(), ioServer.Password());
    BoundSelect select(connection.Handle(), 1000);
    inReady();
    const int64_t rows = select.Run(inRows);
    select.Close();
    return rows;
}

// Runs inWorkers bodies side by side, on threads of this process or in
// forked processes. Each body gets ready (connects, prepares), calls its
// ready function, which returns at the go given once all are ready, and
// answers its result as bytes. Answers the results in worker order and sets
// outGo to the time of the go; a body that throws fails the whole run.
std::vector<std::string> RunSideBySide(int inWorkers, bool inProcesses,
                                       const std::function<std::string(int, const std::function<void()>&)>& inBody,
                                       Clock::time_point& outGo)
{
    std::vector<std::string> results(static_cast<size_t>(inWorkers));
    std::vector<std::string> errors(static_cast<size_t>(inWorkers));
    if (!inProcesses) {
        std::mutex lock;
        std::condition_variable changed;
        int ready = 0;
        bool go = false;
        auto signal = [&](bool inWait) {
            std::unique_lock<std::mutex> guard(lock);
            ++ready;
            changed.notify_all();
            if (inWait)
                changed.wait(guard, [&] { return go; });
        };
        std::vector<std::thread> workers;
        for (int w = 0; w < inWorkers; ++w)
            workers.emplace_back([&, w] {
                bool said = false;
                try {
                    results[static_cast<size_t>(w)] = inBody(w, [&] {
                        said = true;
                        signal(true);
                    });
                } catch (const std::exception& error) {
                    errors[static_cast<size_t>(w)] = error.what();
                    if (!said)
                        signal(false);
                }
            });
        {
            std::unique_lock<std::mutex> guard(lock);
            changed.wait(guard, [&] { return ready == inWorkers; });
            go = true;
            outGo = Clock::now();
            changed.notify_all();
        }
        for (std::thread& worker : workers)
            worker.join();
    } else {
        // Each child says it is ready with a byte on its pipe, waits for the
        // go byte, then writes one record: its number, whether it failed,
        // the length of its result and the result (a write below PIPE_BUF is
        // never interleaved with another child's).
        int toChildren[2];
        int fromChildren[2];
        if (::pipe(toChildren) != 0 || ::pipe(fromChildren) != 0)
            throw std::runtime_error("pipe");
        constexpr size_t kMaxResult = 3000;
        std::vector<pid_t> children;
        for (int w = 0; w < inWorkers; ++w) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::close(toChildren[1]);
                ::close(fromChildren[0]);
                bool said = false;
                auto ready = [&] {
                    char byte = 'r';
                    (void)!::write(fromChildren[1], &byte, 1);
                    (void)!::read(toChildren[0], &byte, 1);
                    said = true;
                };
                int32_t failed = 0;
                std::string result;
                try {
                    result = inBody(w, ready);
                } catch (const std::exception& error) {
                    failed = 1;
                    result = error.what();
                }
                if (!said) {
                    char byte = 'r';
                    (void)!::write(fromChildren[1], &byte, 1);
                }
                result.resize(std::min(result.size(), kMaxResult));
                const int32_t index = w;
                const auto length = static_cast<uint32_t>(result.size());
                std::string record(reinterpret_cast<const char*>(&index), sizeof index);
                record.append(reinterpret_cast<const char*>(&failed), sizeof failed);
                record.append(reinterpret_cast<const char*>(&length), sizeof length);
                record += result;
                (void)!::write(fromChildren[1], record.data(), record.size());
                ::_exit(0);
            }
            children.push_back(pid);
        }
        ::close(toChildren[0]);
        ::close(fromChildren[1]);
        auto readExactly = [&](void* outBytes, size_t inSize) {
            size_t got = 0;
            while (got < inSize) {
                const ssize_t n = ::read(fromChildren[0], static_cast<char*>(outBytes) + got, inSize - got);
                if (n <= 0)
                    return false;
                got += static_cast<size_t>(n);
            }
            return true;
        };
        bool whole = true;
        for (int w = 0; w < inWorkers && whole; ++w) {
            char byte = 0;
            whole = readExactly(&byte, 1);
        }
        outGo = Clock::now();
        const std::string go(static_cast<size_t>(inWorkers), 'g');
        (void)!::write(toChildren[1], go.data(), go.size());
        for (int w = 0; w < inWorkers && whole; ++w) {
            int32_t index = 0;
            int32_t failed = 0;
            uint32_t length = 0;
            whole = readExactly(&index, sizeof index) && readExactly(&failed, sizeof failed) &&
                    readExactly(&length, sizeof length) && index >= 0 && index < inWorkers && length <= kMaxResult;
            std::string result(whole ? length : 0, '\0');
            whole = whole && readExactly(result.data(), result.size());
            if (whole)
                (failed != 0 ? errors : results)[static_cast<size_t>(index)] = std::move(result);
        }
        for (pid_t child : children)
            ::waitpid(child, nullptr, 0);
        ::close(toChildren[1]);
        ::close(fromChildren[0]);
        if (!whole)
            throw std::runtime_error("a process ended without its result");
    }
    for (const std::string& error : errors)
        if (!error.empty())
            throw std::runtime_error(error);
    return results;
}

// Eight fetches side by side: arg 0 threads of this process, 1 processes.
// rows_per_s counts the rows of all eight over the wall time from the start
// signal to the last one's end.
void BM_Parallel(benchmark::State& state)
try {
    constexpr int kWorkers = 8;
    const int64_t rows = state.range(0);
    const bool processes = state.range(1) == 1;
    kyvo::test::LiteServer& server = ServerFor(rows);
    double wall = 0;
    int64_t total = 0;
    for (auto _ : state) {
        Clock::time_point start;
        const std::vector<std::string> fetched = RunSideBySide(
            kWorkers, processes,
            [&](int, const std::function<void()>& inReady) {
                return std::to_string(FetchOnOwnConnection(server, rows, inReady));
            },
            start);
        for (const std::string& count : fetched)
            total += std::stoll(count);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        wall += seconds;
    }
    state.counters["rows_per_s"] = wall > 0 ? static_cast<double>(total) / wall : 0;
} catch (const std::exception& error) {
    state.SkipWithError(error.what());
}

// ---------------------------------------------------------------- writers

// What one writer did over its span.
struct WriterTally {
    int64_t transactions = 0; // committed
    int64_t statements = 0;   // of the committed transactions: inserts, read-back, commit
    int64_t rows = 0;         // rows committed
    int64_t failures = 0;     // transactions that failed (rolled back)
    char lastError[256] = {0};
};

constexpr int kInsertsPerTransaction = 10;

// The server of the writer cases: one table that every writer adds to.
kyvo::test::LiteServer& WriterServer()
{
    static std::unique_ptr<kyvo::test::LiteServer> sServer;
    if (!sServer) {
        kyvo::test::LiteServerOptions options;
        // The index keeps a read-back as cheap with a million rows as with none.
        options.initSql = "CREATE TABLE w (writer INTEGER, n INTEGER); CREATE INDEX w_writer_n ON w (writer, n);";
        sServer = std::make_unique<kyvo::test::LiteServer>(options);
        if (!sServer->Started())
            throw std::runtime_error("kyvo-liteserver did not start: " + sServer->Error());
    }
    return *sServer;
}

// Transactions on a connection of its own in manual-commit mode until the
// time is up: ten prepared inserts (the writer's number, and the
// transaction's number times ten plus the insert's), a read-back that must
// count the ten, and a commit. A transaction that fails is rolled back and
// counted.
WriterTally WriteOnOwnConnection(kyvo::test::LiteServer& ioServer, int32_t inWriter, double inSeconds,
                                 const std::function<void()>& inReady)
{
    Connection connection(ioServer.Host(), ioServer.Port(), ioServer.User(), ioServer.Password());
    const SQLHDBC dbc = connection.Handle();
    Require(SQLSetConnectAttrW(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
          SQL_HANDLE_DBC, dbc, "SQL_ATTR_AUTOCOMMIT");
    SQLHSTMT insert = SQL_NULL_HANDLE;
    SQLHSTMT count = SQL_NULL_HANDLE;
    Require(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &insert), SQL_HANDLE_DBC, dbc, "SQLAllocHandle(STMT)");
    Require(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &count), SQL_HANDLE_DBC, dbc, "SQLAllocHandle(STMT)");
    SQLINTEGER writer = inWriter;
    SQLINTEGER n = 0;
    SQLINTEGER from = 0;
    SQLLEN counted = 0;
    std::wstring insertText = Wide("INSERT INTO w (writer, n) VALUES (?, ?)");
    std::wstring countText = Wide("SELECT count(*) FROM w WHERE writer = ? AND n >= ?");
    Require(SQLPrepareW(insert, insertText.data(), SQL_NTS), SQL_HANDLE_STMT, insert, "SQLPrepareW");
    Require(SQLPrepareW(count, countText.data(), SQL_NTS), SQL_HANDLE_STMT, count, "SQLPrepareW");
    Require(SQLBindParameter(insert, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &writer, 0, nullptr),
          SQL_HANDLE_STMT, insert, "SQLBindParameter");
    Require(SQLBindParameter(insert, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &n, 0, nullptr),
          SQL_HANDLE_STMT, insert, "SQLBindParameter");
    Require(SQLBindParameter(count, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &writer, 0, nullptr),
          SQL_HANDLE_STMT, count, "SQLBindParameter");
    Require(SQLBindParameter(count, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &from, 0, nullptr),
          SQL_HANDLE_STMT, count, "SQLBindParameter");
    Require(SQLBindCol(count, 1, SQL_C_SBIGINT, &counted, 0, nullptr), SQL_HANDLE_STMT, count, "SQLBindCol");
    inReady();
    WriterTally tally;
    const Clock::time_point end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                      std::chrono::duration<double>(inSeconds));
    auto fail = [&](SQLSMALLINT inType, SQLHANDLE inHandle) {
        ++tally.failures;
        const std::string text = Diagnostics(inType, inHandle);
        std::snprintf(tally.lastError, sizeof tally.lastError, "%s", text.c_str());
        SQLCloseCursor(count);
        SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK);
    };
    for (int32_t transaction = 0; Clock::now() < end; ++transaction) {
        bool ok = true;
        from = transaction * kInsertsPerTransaction;
        for (int i = 0; i < kInsertsPerTransaction && ok; ++i) {
            n = from + i;
            const SQLRETURN rc = SQLExecute(insert);
            if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) {
                fail(SQL_HANDLE_STMT, insert);
                ok = false;
            }
        }
        if (!ok)
            continue;
        const int64_t expected = kInsertsPerTransaction;
        SQLRETURN rc = SQLExecute(count);
        if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO)
            rc = SQLFetch(count);
        if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) {
            fail(SQL_HANDLE_STMT, count);
            continue;
        }
        SQLCloseCursor(count);
        if (counted != expected) {
            ++tally.failures;
            std::snprintf(tally.lastError, sizeof tally.lastError, "read back %lld rows, expected %lld",
                          static_cast<long long>(counted), static_cast<long long>(expected));
            SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK);
            continue;
        }
        rc = SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT);
        if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) {
            fail(SQL_HANDLE_DBC, dbc);
            continue;
        }
        ++tally.transactions;
        tally.statements += kInsertsPerTransaction + 2;
        tally.rows += kInsertsPerTransaction;
    }
    SQLFreeHandle(SQL_HANDLE_STMT, insert);
    SQLFreeHandle(SQL_HANDLE_STMT, count);
    return tally;
}

// Rows of one writer in the server's table, read on a connection of its own.
int64_t RowsOfWriter(kyvo::test::LiteServer& ioServer, int32_t inWriter)
{
    Connection connection(ioServer.Host(), ioServer.Port(), ioServer.User(), ioServer.Password());
    SQLHSTMT statement = SQL_NULL_HANDLE;
    Require(SQLAllocHandle(SQL_HANDLE_STMT, connection.Handle(), &statement), SQL_HANDLE_DBC, connection.Handle(),
          "SQLAllocHandle(STMT)");
    SQLBIGINT rows = -1;
    Require(kyvo::test::ExecDirect(statement, "SELECT count(*) FROM w WHERE writer = " + std::to_string(inWriter)),
          SQL_HANDLE_STMT, statement, "count");
    Require(SQLBindCol(statement, 1, SQL_C_SBIGINT, &rows, 0, nullptr), SQL_HANDLE_STMT, statement, "SQLBindCol");
    Require(SQLFetch(statement), SQL_HANDLE_STMT, statement, "SQLFetch");
    SQLFreeHandle(SQL_HANDLE_STMT, statement);
    return rows;
}

// Eight writers side by side for arg 0 seconds: arg 1 0 for threads of this
// process, 1 for processes, each with its own connection. Counters:
// statements_per_s and transactions_per_s of all eight over the span,
// failures (transactions that failed), lost (committed rows that the table
// does not hold afterwards; rows of failed transactions found there count
// too).
void BM_Writers(benchmark::State& state)
try {
    constexpr int kWorkers = 8;
    const double seconds = static_cast<double>(state.range(0));
    const bool processes = state.range(1) == 1;
    kyvo::test::LiteServer& server = WriterServer();
    static int32_t sNextWriter = 1;
    WriterTally sum;
    std::string lastError;
    int64_t lost = 0;
    double wall = 0;
    for (auto _ : state) {
        const int32_t firstWriter = sNextWriter;
        sNextWriter += kWorkers;
        Clock::time_point start;
        const std::vector<std::string> results = RunSideBySide(
            kWorkers, processes,
            [&](int inWorker, const std::function<void()>& inReady) {
                const WriterTally tally = WriteOnOwnConnection(server, firstWriter + inWorker, seconds, inReady);
                return std::string(reinterpret_cast<const char*>(&tally), sizeof tally);
            },
            start);
        std::vector<WriterTally> tallies(kWorkers);
        for (int w = 0; w < kWorkers; ++w)
            if (results[static_cast<size_t>(w)].size() == sizeof(WriterTally))
                std::memcpy(&tallies[static_cast<size_t>(w)], results[static_cast<size_t>(w)].data(), sizeof(WriterTally));
        const double span = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(span);
        wall += span;
        for (int w = 0; w < kWorkers; ++w) {
            const WriterTally& tally = tallies[static_cast<size_t>(w)];
            sum.transactions += tally.transactions;
            sum.statements += tally.statements;
            sum.failures += tally.failures;
            if (tally.lastError[0] != 0)
                lastError = tally.lastError;
            lost += std::abs(tally.rows - RowsOfWriter(server, firstWriter + w));
        }
    }
    state.counters["statements_per_s"] = wall > 0 ? static_cast<double>(sum.statements) / wall : 0;
    state.counters["transactions_per_s"] = wall > 0 ? static_cast<double>(sum.transactions) / wall : 0;
    state.counters["transactions"] = static_cast<double>(sum.transactions);
    state.counters["failures"] = static_cast<double>(sum.failures);
    state.counters["lost"] = static_cast<double>(lost);
    if (!lastError.empty())
        state.SetLabel(lastError.substr(0, lastError.find('\n')));
} catch (const std::exception& error) {
    state.SkipWithError(error.what());
}

// ---------------------------------------------------------------- the server

// User + system CPU seconds of a process, from /proc/<pid>/stat.
double ProcessCpuSeconds(int inPid)
{
    std::ifstream stat("/proc/" + std::to_string(inPid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i == 14 || i == 15)
            ticks += std::stod(field);
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The server's CPU time per row while the driver fetches the whole result
// (rowset 1000).
void BM_Server(benchmark::State& state)
try {
    const int64_t rows = state.range(0);
    kyvo::test::LiteServer& server = ServerFor(rows);
    Connection connection(server.Host(), server.Port(), server.User(), server.Password());
    BoundSelect select(connection.Handle(), 1000);
    double cpu = 0;
    int64_t total = 0;
    for (auto _ : state) {
        const double before = ProcessCpuSeconds(server.Pid());
        const Clock::time_point start = Clock::now();
        total += select.Run(rows);
        select.Close();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        cpu += ProcessCpuSeconds(server.Pid()) - before;
    }
    state.counters["server_cpu_ns_per_row"] = total > 0 ? cpu * 1e9 / static_cast<double>(total) : 0;
} catch (const std::exception& error) {
    state.SkipWithError(error.what());
}

// A plain loop over the same table in this process: sqlite3_step, and each
// column read as the server's kinds read them.
void BM_SqliteLoop(benchmark::State& state)
try {
    const int64_t rows = state.range(0);
    kyvo::test::LiteServer& server = ServerFor(rows);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(server.DatabasePath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot open the server's database");
    Measure measure;
    int64_t sum = 0;
    for (auto _ : state) {
        measure.Start();
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, "SELECT i, b, d, t, ts FROM bench", -1, &statement, nullptr);
        int64_t count = 0;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            sum += sqlite3_column_int(statement, 0) + sqlite3_column_int64(statement, 1);
            benchmark::DoNotOptimize(sqlite3_column_double(statement, 2));
            benchmark::DoNotOptimize(sqlite3_column_text(statement, 3));
            benchmark::DoNotOptimize(sqlite3_column_bytes(statement, 3));
            benchmark::DoNotOptimize(sqlite3_column_text(statement, 4));
            ++count;
        }
        sqlite3_finalize(statement);
        state.SetIterationTime(measure.End(count));
    }
    benchmark::DoNotOptimize(sum);
    sqlite3_close(db);
    state.counters["cpu_ns_per_row"] =
        measure.rows > 0 ? measure.cpuSeconds * 1e9 / static_cast<double>(measure.rows) : 0;
} catch (const std::exception& error) {
    state.SkipWithError(error.what());
}

// From SQLExecDirectW to the first row in the bound buffers (rowset 1).
void BM_FirstRow(benchmark::State& state)
try {
    const int64_t rows = state.range(0);
    kyvo::test::LiteServer& server = ServerFor(rows);
    Connection connection(server.Host(), server.Port(), server.User(), server.Password());
    BoundSelect select(connection.Handle(), 1);
    double wall = 0;
    int64_t runs = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        select.First();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        select.Close();
        state.SetIterationTime(seconds);
        wall += seconds;
        ++runs;
    }
    state.counters["first_row_ms"] = runs > 0 ? wall * 1e3 / static_cast<double>(runs) : 0;
} catch (const std::exception& error) {
    state.SkipWithError(error.what());
}

void Cases(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"rows", "rowset"});
    for (int64_t rows : {100000, 1000000})
        b->Args({rows, 1});
    // Results of every size at rowset 1000: most applications fetch 10^4 to
    // 10^5 rows, where the first windows weigh as much as the later ones.
    for (int64_t rows : {1000, 3000, 10000, 30000, 100000, 1000000})
        b->Args({rows, 1000});
    // A big rowset: windows of a megabyte and more.
    b->Args({100000, 10000});
    b->UseManualTime()->Unit(benchmark::kMillisecond);
}

// Driver cases first: the floor's recordings must not sit in memory while
// the driver's peak is measured.
BENCHMARK(BM_Fetch)->Apply(Cases);
BENCHMARK(BM_Floor)->Apply(Cases);
BENCHMARK(BM_FreshProcess)
    ->ArgNames({"rows", "rowset"})
    ->Args({1000, 1000})
    ->Args({3000, 1000})
    ->Args({10000, 1000})
    ->Args({30000, 1000})
    ->Args({100000, 1000})
    ->Args({1000000, 1000})
    ->Args({30000, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PacedFloor)
    ->ArgNames({"rows", "rowset"})
    ->Args({100000, 1})
    ->Args({100000, 1000})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parallel)
    ->ArgNames({"rows", "processes"})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Writers)
    ->ArgNames({"seconds", "processes"})
    ->Args({20, 0})
    ->Args({20, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Server)->ArgName("rows")->Arg(1000000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteLoop)->ArgName("rows")->Arg(1000000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstRow)->ArgName("rows")->Arg(100000)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

// The benchmarks, or with --fresh-fetch one fetch for BM_FreshProcess.
int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--fresh-fetch") == 0)
        return FreshFetchChild();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
