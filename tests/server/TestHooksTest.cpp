// The server's test hooks, which make it misbehave on purpose for the
// driver's error paths, and TLS.
#include "LiteServer.h"
#include "ProtocolClient_p.h"

#include "SslFramework.h"
#include "VFilePath.h"
#include "VServerNetManager.h"
#include "XBsdTCPSocket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

using namespace kyvo::test;

namespace {

const char* const kRows = "CREATE TABLE t (n INT32); INSERT INTO t VALUES (0),(1),(2),(3),(4);";

LiteServerOptions WithArgs(std::vector<std::string> inArgs)
{
    LiteServerOptions options;
    options.initSql = kRows;
    options.extraArgs = std::move(inArgs);
    return options;
}

std::string RowBytes(int inFirst, int inLast)
{
    std::string bytes;
    for (int n = inFirst; n <= inLast; ++n)
        bytes += "1" + Int32(n + 1) + "1" + Int32(n); // the rowid as bookmark, then n
    return bytes;
}

TEST(TestHooksTest, StopStatusReplacesARowOnceAndTheProbeStillAnswers)
{
    LiteServer server(WithArgs({"--test-stop-status-row", "2"}));
    ASSERT_TRUE(server.Started()) << server.Error();
    ProtocolClient client(server.Port());
    ASSERT_TRUE(client.Login(server.User(), server.Password()));
    const std::string reply = client.Execute("select n from t", 5);
    EXPECT_EQ(HeaderValue(reply, "Row-Count-Sent"), "5");
    // Rows 0 and 1, then the stop status and its code, and nothing more.
    EXPECT_EQ(client.ReadFor(300), RowBytes(0, 1) + "\xff" + Int32(1));
    const std::string probe = "****7Please,8cOUld9yOu10reSEnd11tHE12bAZarD13?21700";
    ASSERT_TRUE(client.Send(probe + "\r\n\r\n"));
    EXPECT_EQ(client.ReadHeader(), probe + " ERROR\r\nError-Code:3001\r\nError-Description:Unknown command.\r\n\r\n");
    // The window asked again comes whole.
    client.Request("FETCH-RESULT\r\nSTATEMENT-ID: " + HeaderValue(reply, "Statement-ID") +
                   "\r\nCOMMAND-INDEX: 0\r\nFIRST-ROW-INDEX: 0\r\nLAST-ROW-INDEX: 4");
    EXPECT_EQ(HeaderValue(client.ReadHeader(), "Row-Count-Sent"), "5");
    EXPECT_EQ(client.ReadBytes(50), RowBytes(0, 4));
}

TEST(TestHooksTest, CloseInTheMiddleOfAReply)
{
    LiteServer server(WithArgs({"--test-close-in-reply", "2"}));
    ASSERT_TRUE(server.Started()) << server.Error();
    ProtocolClient client(server.Port());
    ASSERT_TRUE(client.Login(server.User(), server.Password()));
    client.Request("NOTHING");
    EXPECT_EQ(client.ReadHeader(), "") << "half a header, then the end";
    EXPECT_TRUE(client.WaitClosed());
}

TEST(TestHooksTest, DelayAndChunksKeepTheBytes)
{
    LiteServer server(WithArgs({"--test-delay-ms", "300", "--test-chunk-bytes", "3"}));
    ASSERT_TRUE(server.Started()) << server.Error();
    ProtocolClient client(server.Port());
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(client.Login(server.User(), server.Password()));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    EXPECT_EQ(HeaderValue(client.Execute("select n from t", 5), "Row-Count"), "5");
    EXPECT_EQ(client.ReadBytes(50), RowBytes(0, 4));
}

TEST(TestHooksTest, SilentServerAcceptsAndNeverAnswers)
{
    LiteServer server(WithArgs({"--test-silent"}));
    ASSERT_TRUE(server.Started()) << server.Error();
    ProtocolClient client(server.Port());
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(client.Request("LOGIN\r\nUSER-NAME-BASE64: " + B64("tester")));
    EXPECT_EQ(client.ReadFor(500), "");
}

TEST(TestHooksTest, TlsServerTalksToATrustingClient)
{
    LiteServerOptions options;
    options.tls = true;
    LiteServer server(options);
    ASSERT_TRUE(server.Started()) << server.Error();
    qurn::VServerNetManager::Init(nullptr, qurn::kIpPolicyV6WithV4);
    ASSERT_EQ(qurn::SslFramework::AddRootCertificates(qurn::VFilePath(qurn::VString(server.CAFile().c_str()), qurn::FPS_POSIX)), qurn::VE_OK);
    std::unique_ptr<qurn::XBsdTCPSocket> socket(qurn::XBsdTCPSocket::NewClientConnectedSock("localhost", server.Port(), 20000));
    ASSERT_NE(socket, nullptr);
    ASSERT_EQ(socket->PromoteToSSL(nullptr), qurn::VE_OK);
    const std::string request = "0.0 LOGIN\r\nUSER-NAME-BASE64: " + B64(server.User()) + "\r\nUSER-PASSWORD-BASE64: " +
                                B64(server.Password()) + "\r\n\r\n";
    uint32_t length = static_cast<uint32_t>(request.size());
    ASSERT_EQ(socket->WriteWithTimeout(request.data(), &length, 20000, nullptr), qurn::VE_OK);
    std::string reply;
    while (reply.find("\r\n\r\n") == std::string::npos) {
        char buffer[256];
        uint32_t got = sizeof buffer;
        ASSERT_EQ(socket->ReadWithTimeout(buffer, &got, 20000, nullptr), qurn::VE_OK);
        reply.append(buffer, got);
    }
    EXPECT_EQ(reply.rfind("0.0 OK\r\n", 0), 0u) << reply;
    socket->Close(false);

    // A client in clear gets nothing it can read as a reply.
    ProtocolClient clear(server.Port());
    ASSERT_TRUE(clear.Connected());
    clear.Request("LOGIN");
    EXPECT_EQ(clear.ReadHeader(3000).find(" OK"), std::string::npos);
}

// test_hold(name) holds its statement until the test lets it go; a name
// that is no plain word is refused, and without the hook there is no such
// function.
TEST(TestHooksTest, AHeldStatementAnswersOnceReleased)
{
    LiteServerOptions options;
    options.holds = true;
    LiteServer server(options);
    ASSERT_TRUE(server.Started()) << server.Error();
    ProtocolClient client(server.Port());
    ASSERT_TRUE(client.Login(server.User(), server.Password()));
    client.Request("EXECUTE-STATEMENT\r\nSTATEMENT-BASE64: " + B64("SELECT test_hold('h-1')") +
                   "\r\nOUTPUT-MODE: RELEASE\r\nFIRST-PAGE-SIZE: 1");
    ASSERT_TRUE(server.WaitHeld("h-1"));
    server.Release("h-1");
    EXPECT_EQ(HeaderValue(client.ReadHeader(), "Row-Count"), "1");
    EXPECT_EQ(client.ReadBytes(5), "1" + Int32(1));

    for (const char* sql : {"SELECT test_hold('../h')", "SELECT test_hold('')", "SELECT test_hold(NULL)"})
        EXPECT_EQ(client.Execute(sql).find(client.LastId() + " ERROR"), 0u) << sql;

    LiteServer without(WithArgs({}));
    ASSERT_TRUE(without.Started()) << without.Error();
    ProtocolClient other(without.Port());
    ASSERT_TRUE(other.Login(without.User(), without.Password()));
    EXPECT_EQ(other.Execute("SELECT test_hold('h')").find(other.LastId() + " ERROR"), 0u);
}

TEST(TestHooksTest, StopsCleanlyOnSigterm)
{
    LiteServer server(WithArgs({}));
    ASSERT_TRUE(server.Started()) << server.Error();
    ProtocolClient client(server.Port());
    ASSERT_TRUE(client.Login(server.User(), server.Password()));
    EXPECT_EQ(server.Stop(), 0) << server.Log();
    EXPECT_TRUE(client.WaitClosed());
}

} // namespace
