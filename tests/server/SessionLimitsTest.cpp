// What a session may cost the server: a client without a login sends little
// before it is turned away, a long header line of a logged-in client costs
// what its bytes do whatever its name, and a statement whose client has gone,
// or that runs when the server stops, is stopped.
#include "LiteServer.h"
#include "ProtocolClient_p.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

using namespace kyvo::test;

namespace {

// Counts for ever while holding the table's write lock.
const char* const kEndlessUpdate =
    "UPDATE t SET n = (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c)";
const char* const kEndlessSelect =
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c";

LiteServerOptions WithTable()
{
    LiteServerOptions options;
    options.initSql = "CREATE TABLE t (n INT32); INSERT INTO t VALUES (1);";
    return options;
}

TEST(SessionLimitsTest, BeforeALoginAHeaderStaysSmall)
{
    LiteServer server;
    ASSERT_TRUE(server.Started()) << server.Error();

    // A header line that never ends: answered and cut off at 64 KiB.
    ProtocolClient endless(server.Port());
    ASSERT_TRUE(endless.Connected());
    endless.Send("0.0 LOGIN\r\nUSER-NAME-BASE64: " + std::string(200 << 10, 'A')); // may fail once the server hangs up
    EXPECT_TRUE(endless.WaitClosed(10000));

    // A statement request with parameters is not read without a login.
    ProtocolClient early(server.Port());
    ASSERT_TRUE(early.Connected());
    early.Request("EXECUTE-STATEMENT\r\nSTATEMENT-BASE64: " + B64("select ?") + "\r\nPARAMETER-TYPES: VK_TEXT",
                  std::string("1") + Int32(-3) + std::string("a\0b\0c\0", 6));
    EXPECT_EQ(HeaderValue(early.ReadHeader(), "Error-Code"), "3004");
    EXPECT_TRUE(early.WaitClosed(10000));

    // After a login a statement of megabytes is fine.
    ProtocolClient client(server.Port());
    ASSERT_TRUE(client.Login(server.User(), server.Password()));
    const std::string big = "select '" + std::string(3 << 20, 'x') + "'";
    EXPECT_EQ(HeaderValue(client.Execute(big, 0), "Row-Count"), "1");
}

// A line of a process's status in /proc ("VmHWM", "VmRSS"), in KiB; -1 when
// it is not there whole.
long StatusKiB(int inPid, const std::string& inName)
{
    std::ifstream in("/proc/" + std::to_string(inPid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(inName + ":", 0) != 0)
            continue;
        std::istringstream fields(line.substr(inName.size() + 1));
        long kib = -1;
        std::string unit;
        return fields >> kib >> unit && unit == "kB" && kib > 0 ? kib : -1;
    }
    return -1;
}

// What one request costs the server at its peak, in KiB: the peak of a server
// that has just let a client log in, once the request's reply has arrived,
// above what the server held before it. -1 when it cannot be measured. With
// a query, the query's result is made first and "$ID" in the request names it;
// inLeading goes before the request, as what a client leaves behind after
// its last payload.
long PeakCostKiB(std::string inRequest, const std::string& inPayload, const std::string& inErrorCode,
                 const std::string& inQuery = "", const std::string& inLeading = "")
{
    LiteServerOptions options;
    options.initSql = "CREATE TABLE t (x TEXT, y TEXT); INSERT INTO t VALUES ('a', 'b');";
    LiteServer server(options);
    ProtocolClient client(server.Port());
    if (!server.Started() || !client.Login(server.User(), server.Password()))
        return -1;
    if (!inQuery.empty()) {
        const std::string id = HeaderValue(client.Execute(inQuery, 0), "Statement-ID");
        if (id.empty())
            return -1;
        inRequest.replace(inRequest.find("$ID"), 3, id);
    }
    // The peak is set back to what the server holds now.
    const std::string clearRefs = "/proc/" + std::to_string(server.Pid()) + "/clear_refs";
    if (!(std::ofstream(clearRefs) << "5"))
        return -1;
    const long before = StatusKiB(server.Pid(), "VmRSS");
    client.Send(inLeading);
    client.Request(inRequest, inPayload);
    const std::string reply = client.ReadHeader();
    EXPECT_EQ(HeaderValue(reply, "Error-Code"), inErrorCode) << reply.substr(0, 200);
    const long peak = StatusKiB(server.Pid(), "VmHWM");
    return before > 0 && peak > 0 && !reply.empty() ? peak - before : -1;
}

TEST(SessionLimitsTest, ALongLineOfAnyHeaderCostsWhatItsBytesDo)
{
    // Lines of 8 MB: the words and numbers in them are not made into strings
    // of their own, and a list longer than the request's parameters is
    // refused as soon as that shows.
    constexpr size_t kLineBytes = 8u << 20;
    std::string numbers;
    while (numbers.size() < kLineBytes)
        numbers += "1 ";
    std::string types;
    while (types.size() < kLineBytes)
        types += "VK_LONG ";
    const std::string select = "EXECUTE-STATEMENT\r\nSTATEMENT-BASE64: " + B64("SELECT ?") +
                               "\r\nOUTPUT-MODE: RELEASE\r\nPARAMETER-TYPES: VK_LONG";
    const std::string value = "1" + Int32(7);
    const std::string bulk = "BULK-MODIFY\r\nSTATEMENT-ID: $ID\r\nCOMMAND-INDEX: 0\r\nROW-COUNT: 1\r\nPAYLOAD-SIZE: 0";
    const long unknown = PeakCostKiB(select + "\r\nX-NOT-A-HEADER: " + numbers, value, "<absent>");
    ASSERT_GT(unknown, 0) << "the server's peak cannot be read";

    const struct {
        const char* name;
        std::string request;
        std::string payload;
        std::string errorCode;
        std::string query = "";
    } cases[] = {
        {"DATE-PARAMETERS", select + "\r\nDATE-PARAMETERS: " + numbers, value, "3002"},
        {"ROW-STREAM", select + "\r\nROW-STREAM: " + numbers, value, "<absent>"},
        {"TRANSACTION-STATE", select + "\r\nTRANSACTION-STATE: " + numbers, value, "<absent>"},
        {"PAYLOAD-SIZE", "BULK-MODIFY\r\nSTATEMENT-ID: 1\r\nPAYLOAD-SIZE: " + std::string(kLineBytes, '0'), "", "3002"},
        {"STOP-REQUEST", "STOP-REQUEST\r\nTRANSACTION-STATE: Y\r\nX-NOT-A-HEADER: " + numbers, "", "<absent>"},
        {"PARAMETER-TYPES", "EXECUTE-STATEMENT\r\nSTATEMENT-BASE64: " + B64("SELECT 1") + "\r\nPARAMETER-TYPES: " +
                                types + "VK_NOTHING",
         "", "3006"},
        {"VALUE-TYPES", bulk + "\r\nVALUE-TYPES: " + types + "VK_NOTHING", "", "3002", "SELECT x FROM t"},
        {"DATE-VALUES", bulk + "\r\nVALUE-TYPES: VK_TIME\r\nDATE-VALUES: " + numbers, "", "3002", "SELECT x FROM t"},
        {"DATE-COLUMNS", select + "\r\nDATE-COLUMNS: " + numbers, value, "<absent>"},
        {"VALUE-KINDS", select + "\r\nROW-STREAM: FORWARD\r\nVALUE-KINDS: " + numbers, value, "<absent>"},
    };
    for (const auto& c : cases) {
        const long cost = PeakCostKiB(c.request, c.payload, c.errorCode, c.query);
        ASSERT_GT(cost, 0) << c.name;
        EXPECT_LT(static_cast<double>(cost) / static_cast<double>(unknown), 1.15)
            << c.name << ": " << cost << " KiB at the peak, against " << unknown << " KiB for a line the server does not know";
    }
}

// A payload costs the server what its bytes do. Bytes past a request's
// parameters or rows are refused as soon as they show (nulls that leave the
// values named no parameter to go to, more entries in a row than the result
// has columns, a column named twice, bytes past the rows of a known size):
// the server holds next to nothing of them. The rows of a request are held as
// their bytes until they are written: no more than a header line of as many
// bytes costs.
TEST(SessionLimitsTest, APayloadCostsWhatItsBytesDo)
{
    constexpr size_t kPayloadBytes = 8u << 20;
    std::string numbers;
    while (numbers.size() < kPayloadBytes)
        numbers += "1 ";
    const long unknown = PeakCostKiB("EXECUTE-STATEMENT\r\nSTATEMENT-BASE64: " + B64("SELECT ?") +
                                         "\r\nPARAMETER-TYPES: VK_LONG\r\nX-NOT-A-HEADER: " + numbers,
                                     "1" + Int32(7), "<absent>");
    ASSERT_GT(unknown, 0) << "the server's peak cannot be read";

    // Rows of a BULK-MODIFY up to the payload's size, and the request.
    const auto rows = [&](const std::string& inRow) {
        std::string payload;
        while (payload.size() + inRow.size() <= kPayloadBytes)
            payload += inRow;
        return payload;
    };
    const auto bulk = [](size_t inRows, const std::string& inPayload) {
        return "BULK-MODIFY\r\nSTATEMENT-ID: $ID\r\nCOMMAND-INDEX: 0\r\nROW-COUNT: " + std::to_string(inRows) +
               "\r\nPAYLOAD-SIZE: " + std::to_string(inPayload.size());
    };
    const std::string null = Int16(0) + "0";
    const std::string threeNulls = rows("1" + Int32(1) + Int16(3) + null + Int16(1) + "0" + null);
    const std::string twice = rows("1" + Int32(1) + Int16(2) + null + null);
    const std::string pastRows = "3" + Int32(1) + std::string(kPayloadBytes, '0');
    const std::string nullRow = "1" + Int32(1) + Int16(2) + null + Int16(1) + "0";
    const std::string nullRows = rows(nullRow);
    const std::string updatable = "SELECT x, y FROM t";

    const struct {
        const char* name;
        std::string request;
        std::string payload;
        std::string errorCode;
        std::string query;
        double most; // the cost against a header line's of the same bytes
        std::string leading = std::string();
    } cases[] = {
        {"nulls past the parameters",
         "EXECUTE-STATEMENT\r\nSTATEMENT-BASE64: " + B64("SELECT ?, ?") + "\r\nPARAMETER-TYPES: VK_LONG VK_LONG",
         std::string(kPayloadBytes, '0') + "1" + Int32(1) + "1" + Int32(2), "3006", "", 0.25},
        {"more entries than columns", bulk(threeNulls.size() / 19, threeNulls), threeNulls, "3006", updatable, 0.25},
        {"a column named twice", bulk(twice.size() / 13, twice), twice, "3006", updatable, 0.25},
        {"bytes past the rows", bulk(1, pastRows), pastRows, "3006", updatable, 0.25},
        // Read whole, then refused: the result cannot be changed.
        {"rows of null entries", bulk(nullRows.size() / nullRow.size(), nullRows), nullRows, "3009",
         "SELECT DISTINCT x, y FROM t", 1.15},
        // Null presence bytes a client leaves after a payload (those of a
        // request without PARAMETER-TYPES) are skipped before the next
        // request, and not kept meanwhile.
        {"null presence bytes between requests",
         "EXECUTE-STATEMENT\r\nSTATEMENT-BASE64: " + B64("SELECT ?") + "\r\nPARAMETER-TYPES: VK_LONG",
         "1" + Int32(7), "<absent>", "", 0.25, std::string(kPayloadBytes, '0')},
    };
    for (const auto& c : cases) {
        const long cost = PeakCostKiB(c.request, c.payload, c.errorCode, c.query, c.leading);
        ASSERT_GT(cost, 0) << c.name;
        EXPECT_LT(static_cast<double>(cost) / static_cast<double>(unknown), c.most)
            << c.name << ": " << cost << " KiB at the peak, against " << unknown << " KiB for a line the server does not know";
    }
}

TEST(SessionLimitsTest, TheStatementOfAClientThatLeftIsStopped)
{
    LiteServer server(WithTable());
    ASSERT_TRUE(server.Started()) << server.Error();
    {
        ProtocolClient leaving(server.Port());
        ASSERT_TRUE(leaving.Login(server.User(), server.Password()));
        leaving.Request("EXECUTE-STATEMENT\r\nSTATEMENT-BASE64: " + B64(kEndlessUpdate) + "\r\nFIRST-PAGE-SIZE: 0");
        EXPECT_EQ(leaving.ReadFor(300), "") << "the update runs";
    }
    // The lock of the gone client's update is given up: another client
    // writes (waiting for the lock at most the server's busy time).
    ProtocolClient other(server.Port());
    ASSERT_TRUE(other.Login(server.User(), server.Password()));
    const std::string reply = other.Execute("INSERT INTO t VALUES (2)");
    EXPECT_EQ(HeaderValue(reply, "Result-Type"), "Update-Count") << reply;
    EXPECT_EQ(HeaderValue(other.Execute("select n from t order by n", 5), "Row-Count"), "2");
}

TEST(SessionLimitsTest, SigtermStopsRunningStatements)
{
    LiteServer server(WithTable());
    ASSERT_TRUE(server.Started()) << server.Error();
    ProtocolClient client(server.Port());
    ASSERT_TRUE(client.Login(server.User(), server.Password()));
    client.Request("EXECUTE-STATEMENT\r\nSTATEMENT-BASE64: " + B64(kEndlessSelect) + "\r\nFIRST-PAGE-SIZE: 0");
    EXPECT_EQ(client.ReadFor(300), "") << "the select runs";
    // Ended by the signal itself, not by the kill that follows a long wait.
    EXPECT_EQ(server.Stop(), 0) << server.Log();
    EXPECT_TRUE(client.WaitClosed(10000));
}

} // namespace
