// ServerMemory.cpp - the peak memory of kyvo-liteserver while its clients
// take their replies slowly or not at all.
//
//   kyvo-server-memory [case ...]
//
// Runs each case named (all when none is) against a kyvo-liteserver of its
// own (the tests' fixture) on a table of 200 rows of a 1 MiB blob each.
// Before a case the server's high-water mark of resident memory is reset
// (clear_refs "5"); once the case's clients are done it prints the server's
// VmHWM less its VmRSS before the case: what the case cost it at the peak;
// and the longest a client waited for a reply's header after its request
// (its pause included). The clients speak the protocol on plain sockets and
// send the lines the driver sends with a query (ROW-STREAM, VALUE-KINDS,
// DATE-COLUMNS, TRANSACTION-STATE), with a receive buffer of 64 KiB; a client
// that pauses waits 1.5 s before it reads, so that the server has put its
// reply together and waits for room on the connection.
//
// Cases:
//   paused           one client, a forward stream of 100-row pages: the first
//                    page paused, then the next window of 100 rows paused;
//   paused-whole     the same without ROW-STREAM: the server steps the query
//                    to its end first and holds its rows;
//   silent-three     three clients at once, each with a first page of the whole
//                    200 rows, none read for 1.5 s;
//   mixed-fifty      fifty clients at once, 10-row pages of a query of 20 rows
//                    starting at a row of their own, every other one pausing
//                    before each of its two windows.
#include "LiteServer.h"
#include "ProtocolClient_p.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace kyvo::test;

namespace {

constexpr int kBlobRows = 200;
constexpr int kReceiveBuffer = 64 << 10;
constexpr auto kPause = std::chrono::milliseconds(1500);
constexpr int kQuietMs = 300; // a reply is taken whole once nothing more comes for this long
constexpr int kHeaderLimitMs = 600000; // a server that puts a reply together slowly is waited for

// The longest a client of the case waited for a reply's header, in
// milliseconds from its request (the pause included).
std::atomic<long> gLongestWaitMs{0};

// Reads a reply's header, noting the wait since inAsked.
std::string TimedHeader(ProtocolClient& ioClient, std::chrono::steady_clock::time_point inAsked)
{
    const std::string header = ioClient.ReadHeader(kHeaderLimitMs);
    const long waited = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - inAsked).count());
    for (long longest = gLongestWaitMs; waited > longest && !gLongestWaitMs.compare_exchange_weak(longest, waited);) {
    }
    return header;
}

// A field of /proc/<pid>/status in KiB ("VmHWM", "VmRSS"), -1 when unreadable.
long StatusKiB(int inPid, const std::string& inField)
{
    std::ifstream status("/proc/" + std::to_string(inPid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(inField + ":", 0) == 0)
            return std::stol(line.substr(inField.size() + 1));
    return -1;
}

bool ResetPeak(int inPid)
{
    std::ofstream clear("/proc/" + std::to_string(inPid) + "/clear_refs");
    clear << "5";
    return static_cast<bool>(clear.flush());
}

// The lines the driver sends with a query to this server.
std::string QueryLines(bool inStream)
{
    return std::string("\r\nDATE-COLUMNS: Y\r\nTRANSACTION-STATE: Y") +
           (inStream ? "\r\nROW-STREAM: FORWARD\r\nVALUE-KINDS: Y" : "");
}

// Takes what comes until nothing more does for kQuietMs; the bytes taken.
size_t ReadUntilQuiet(ProtocolClient& ioClient)
{
    size_t taken = 0;
    for (std::string chunk; !(chunk = ioClient.ReadFor(kQuietMs)).empty();)
        taken += chunk.size();
    return taken;
}

// A client that reads one query's first page and, when the result goes on,
// one more window, pausing before each when told to. Returns the bytes taken, 0 on a failure.
size_t ReadQuery(const LiteServer& inServer, const std::string& inSql, int inPageSize, bool inStream, bool inPause)
{
    ProtocolClient client(inServer.Port(), kReceiveBuffer);
    if (!client.Login(inServer.User(), inServer.Password()))
        return 0;
    auto asked = std::chrono::steady_clock::now();
    client.Request("EXECUTE-STATEMENT\r\nSTATEMENT-BASE64: " + B64(inSql) +
                   "\r\nOUTPUT-MODE: RELEASE\r\nFIRST-PAGE-SIZE: " + std::to_string(inPageSize) + QueryLines(inStream));
    if (inPause)
        std::this_thread::sleep_for(kPause);
    const std::string reply = TimedHeader(client, asked);
    const std::string id = HeaderValue(reply, "Statement-ID");
    if (id == "<absent>") {
        std::fprintf(stderr, "query refused: %s\n", reply.c_str());
        return 0;
    }
    size_t taken = reply.size() + ReadUntilQuiet(client);
    // A first page that held the whole result has no window after it.
    if (HeaderValue(reply, "Row-Count") != "-1" &&
        std::stol(HeaderValue(reply, "Row-Count")) <= std::stol(HeaderValue(reply, "Row-Count-Sent")))
        return taken;
    asked = std::chrono::steady_clock::now();
    client.Request("FETCH-RESULT\r\nSTATEMENT-ID: " + id + "\r\nCOMMAND-INDEX: 0\r\nFIRST-ROW-INDEX: " +
                   std::to_string(inPageSize) + "\r\nLAST-ROW-INDEX: " + std::to_string(2 * inPageSize - 1) +
                   "\r\nTRANSACTION-STATE: Y");
    if (inPause)
        std::this_thread::sleep_for(kPause);
    const std::string window = TimedHeader(client, asked);
    if (HeaderValue(window, "Row-Count-Sent") == "<absent>") {
        std::fprintf(stderr, "window refused: %s\n", window.c_str());
        return 0;
    }
    return taken + window.size() + ReadUntilQuiet(client);
}

struct Case {
    const char* name;
    std::function<size_t(const LiteServer&)> run; // bytes the clients took
};

size_t InParallel(int inClients, const std::function<size_t(int)>& inClient)
{
    std::vector<size_t> taken(static_cast<size_t>(inClients), 0);
    std::vector<std::thread> threads;
    for (int c = 0; c < inClients; ++c)
        threads.emplace_back([&, c] { taken[static_cast<size_t>(c)] = inClient(c); });
    size_t total = 0;
    for (int c = 0; c < inClients; ++c) {
        threads[static_cast<size_t>(c)].join();
        total += taken[static_cast<size_t>(c)];
    }
    return total;
}

const Case kCases[] = {
    {"paused", [](const LiteServer& s) { return ReadQuery(s, "SELECT b FROM blobs", 100, true, true); }},
    {"paused-whole", [](const LiteServer& s) { return ReadQuery(s, "SELECT b FROM blobs", 100, false, true); }},
    {"silent-three",
     [](const LiteServer& s) {
         return InParallel(3, [&](int) { return ReadQuery(s, "SELECT b FROM blobs", 1000, true, true); });
     }},
    {"mixed-fifty",
     [](const LiteServer& s) {
         return InParallel(50, [&](int inClient) {
             const std::string sql =
                 "SELECT b FROM blobs WHERE n > " + std::to_string(inClient * 3) + " ORDER BY n LIMIT 20";
             return ReadQuery(s, sql, 10, true, inClient % 2 == 0);
         });
     }},
};

} // namespace

int main(int argc, char** argv)
{
    LiteServerOptions options;
    options.initSql = "CREATE TABLE blobs (n INTEGER PRIMARY KEY, b BLOB); WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL "
                      "SELECT n + 1 FROM c WHERE n < " +
                      std::to_string(kBlobRows) + ") INSERT INTO blobs SELECT n, zeroblob(1048576) FROM c;";
    std::printf("%-14s %10s %11s %14s %12s\n", "case", "taken_MiB", "before_MiB", "peak_cost_MiB", "longest_s");
    int failures = 0;
    for (const Case& c : kCases) {
        bool wanted = argc == 1;
        for (int a = 1; a < argc; ++a)
            wanted = wanted || std::strcmp(argv[a], c.name) == 0;
        if (!wanted)
            continue;
        // A server of its own: what the cases before left in its heaps does
        // not count.
        LiteServer server(options);
        if (!server.Started()) {
            std::fprintf(stderr, "the server did not start: %s\n", server.Error().c_str());
            return 1;
        }
        gLongestWaitMs = 0;
        const long before = StatusKiB(server.Pid(), "VmRSS");
        if (before < 0 || !ResetPeak(server.Pid())) {
            std::fprintf(stderr, "the server's memory cannot be read\n");
            return 1;
        }
        const size_t taken = c.run(server);
        const long peak = StatusKiB(server.Pid(), "VmHWM");
        if (taken == 0 || peak < 0) {
            ++failures;
            std::printf("%-14s failed\n%s\n", c.name, server.Log().c_str());
            continue;
        }
        std::printf("%-14s %10.1f %11.1f %14.1f %12.1f\n", c.name, static_cast<double>(taken) / (1 << 20),
                    static_cast<double>(before) / 1024, static_cast<double>(peak - before) / 1024,
                    static_cast<double>(gLongestWaitMs) / 1000);
        std::fflush(stdout);
    }
    return failures == 0 ? 0 : 1;
}
