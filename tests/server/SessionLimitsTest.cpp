// What a session may cost the server: a client without a login sends little
// before it is turned away, and a statement whose client has gone, or that
// runs when the server stops, is stopped.
#include "LiteServer.h"
#include "ProtocolClient_p.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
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
