#include "XBsdTCPSocket.h"

#include "LoopbackPorts.h"
#include "NetTestSupport_p.h"
#include "VNetAddress.h"
#include "VNetAddressList.h"
#include "VNetErrors.h"
#include "StErrorContextInstaller.h"
#include "VErrorContext.h"
#include "VString.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <thread>

using namespace qurn;
using qurn::nettest::StIpPolicy;

namespace {

constexpr int32_t kGenerousMs = 20000;

// A listening socket on an IPv4 or IPv6 loopback address and a port the system chose.
class LoopbackServer {
public:
    explicit LoopbackServer(const char* inAddress = "127.0.0.1")
        : fListener(XBsdTCPSocket::NewServerListeningSock(VNetAddress(inAddress, 0), -1, false))
    {
    }
    bool Ok() const { return fListener != nullptr; }
    int32_t Port() const { return fListener->GetServicePort(); }
    std::unique_ptr<XBsdTCPSocket> Accept() { return std::unique_ptr<XBsdTCPSocket>(fListener->Accept(kGenerousMs)); }
    XBsdTCPSocket* Listener() { return fListener.get(); }

private:
    std::unique_ptr<XBsdTCPSocket> fListener;
};

std::string ReadSome(XBsdTCPSocket& inSocket, uint32_t inMax, VError* outErr)
{
    std::string buf(inMax, '\0');
    uint32_t length = inMax;
    *outErr = inSocket.ReadWithTimeout(buf.data(), &length, kGenerousMs, nullptr);
    buf.resize(length);
    return buf;
}

// Reads until inCount bytes came or an error ends the stream.
std::string ReadExactly(XBsdTCPSocket& inSocket, size_t inCount, VError* outErr)
{
    std::string all;
    *outErr = VE_OK;
    while (all.size() < inCount && *outErr == VE_OK)
        all += ReadSome(inSocket, static_cast<uint32_t>(inCount - all.size()), outErr);
    return all;
}

VError WriteAll(XBsdTCPSocket& inSocket, const std::string& inText)
{
    size_t done = 0;
    while (done < inText.size()) {
        uint32_t length = static_cast<uint32_t>(inText.size() - done);
        if (VError err = inSocket.WriteWithTimeout(inText.data() + done, &length, kGenerousMs, nullptr); err != VE_OK)
            return err;
        done += length;
    }
    return VE_OK;
}

class XBsdTCPSocketTest : public ::testing::Test {
protected:
    StIpPolicy fPolicy{kIpPolicyV4};
};

// A client connected to the loopback server, and the server's end of it.
void ConnectPair(LoopbackServer& inServer, std::unique_ptr<XBsdTCPSocket>& outClient,
                 std::unique_ptr<XBsdTCPSocket>& outPeer)
{
    ASSERT_TRUE(inServer.Ok());
    outClient.reset(XBsdTCPSocket::NewClientConnectedSock("127.0.0.1", inServer.Port(), 5000));
    ASSERT_NE(outClient, nullptr);
    outPeer = inServer.Accept();
    ASSERT_NE(outPeer, nullptr);
}

} // namespace

TEST_F(XBsdTCPSocketTest, ConnectsAndExchangesBytesBothWays)
{
    LoopbackServer server;
    std::unique_ptr<XBsdTCPSocket> client, peer;
    ASSERT_NO_FATAL_FAILURE(ConnectPair(server, client, peer));

    EXPECT_EQ(client->GetKind(), XBsdTCPSocket::kKindClient);
    EXPECT_EQ(peer->GetKind(), XBsdTCPSocket::kKindAccepted);
    EXPECT_EQ(client->GetServicePort(), server.Port());
    EXPECT_EQ(peer->GetServicePort(), server.Port());
    EXPECT_EQ(client->GetIP(), "127.0.0.1");
    EXPECT_TRUE(client->IsBlocking());
    EXPECT_TRUE(peer->IsBlocking());
    EXPECT_FALSE(server.Listener()->IsBlocking());

    // Plain blocking calls, as the driver makes them.
    uint32_t length = 5;
    ASSERT_EQ(client->Write("hello", &length), VE_OK);
    EXPECT_EQ(length, 5u);
    VError err;
    EXPECT_EQ(ReadExactly(*peer, 5, &err), "hello");
    ASSERT_EQ(err, VE_OK);

    const std::string big(256 * 1024, 'z');
    ASSERT_EQ(WriteAll(*peer, big), VE_OK);
    std::string got;
    while (got.size() < big.size()) {
        char buf[8192];
        uint32_t n = sizeof(buf);
        ASSERT_EQ(client->Read(buf, &n), VE_OK);
        ASSERT_GT(n, 0u);
        got.append(buf, n);
    }
    EXPECT_EQ(got, big);
}

TEST_F(XBsdTCPSocketTest, ReadFromSilentPeerTimesOut)
{
    LoopbackServer server;
    std::unique_ptr<XBsdTCPSocket> client, peer;
    ASSERT_NO_FATAL_FAILURE(ConnectPair(server, client, peer));

    char buf[16];
    uint32_t length = sizeof(buf);
    int32_t elapsed = -1;
    EXPECT_EQ(client->ReadWithTimeout(buf, &length, 200, &elapsed), VE_SRV_TIMEOUT);
    EXPECT_EQ(length, 0u);
    EXPECT_GE(elapsed, 200);
    EXPECT_EQ(XBsdTCPSocket::WaitFor(client->GetRawSocket(), XBsdTCPSocket::kRead, 0, nullptr), VE_SRV_TIMEOUT);

    // The connection is still usable afterwards.
    length = 2;
    ASSERT_EQ(peer->Write("ok", &length), VE_OK);
    VError err;
    EXPECT_EQ(ReadExactly(*client, 2, &err), "ok");
}

TEST_F(XBsdTCPSocketTest, ReadsAfterAFullBufferStillWaitForBytesToCome)
{
    // A read that fills its buffer has the next one try the socket before
    // any wait: it must still wait, within its time limit, when nothing is
    // there, and take bytes that come later.
    LoopbackServer server;
    std::unique_ptr<XBsdTCPSocket> client, peer;
    ASSERT_NO_FATAL_FAILURE(ConnectPair(server, client, peer));
    uint32_t length = 8;
    ASSERT_EQ(peer->Write("abcdefgh", &length), VE_OK);
    VError err;
    EXPECT_EQ(ReadExactly(*client, 4, &err), "abcd");
    EXPECT_EQ(ReadExactly(*client, 4, &err), "efgh");

    char buf[4];
    length = sizeof(buf);
    int32_t elapsed = -1;
    EXPECT_EQ(client->ReadWithTimeout(buf, &length, 200, &elapsed), VE_SRV_TIMEOUT);
    EXPECT_EQ(length, 0u);
    EXPECT_GE(elapsed, 200);

    length = 4;
    ASSERT_EQ(peer->Write("ijkl", &length), VE_OK);
    EXPECT_EQ(ReadExactly(*client, 4, &err), "ijkl");
    EXPECT_EQ(err, VE_OK);
}

TEST_F(XBsdTCPSocketTest, PeerClosingMidStreamEndsTheReadsWithClosed)
{
    LoopbackServer server;
    std::unique_ptr<XBsdTCPSocket> client, peer;
    ASSERT_NO_FATAL_FAILURE(ConnectPair(server, client, peer));

    ASSERT_EQ(WriteAll(*peer, "partial"), VE_OK);
    ASSERT_EQ(peer->Close(false), VE_OK);

    VError err;
    EXPECT_EQ(ReadExactly(*client, 100, &err), "partial");
    EXPECT_EQ(err, VE_SRV_CONNECTION_CLOSED);
    char buf[8];
    uint32_t length = sizeof(buf);
    EXPECT_EQ(client->Read(buf, &length), VE_SRV_CONNECTION_CLOSED);
    EXPECT_EQ(length, 0u);
}

// Writing to a peer that is gone must give an error, never SIGPIPE (which
// would end this test program).
TEST_F(XBsdTCPSocketTest, WritingToAClosedPeerFailsWithoutSignal)
{
    LoopbackServer server;
    std::unique_ptr<XBsdTCPSocket> client, peer;
    ASSERT_NO_FATAL_FAILURE(ConnectPair(server, client, peer));
    peer.reset();

    const std::string chunk(4096, 'x');
    VError err = VE_OK;
    for (int i = 0; i < 1000 && err == VE_OK; ++i) {
        uint32_t length = static_cast<uint32_t>(chunk.size());
        err = client->Write(chunk.data(), &length);
    }
    EXPECT_EQ(err, VE_SRV_BAD_SOCKET);
}

// A timed write that waits for room, on a connection that a peer has
// filled, sends what the socket then holds and returns when the peer takes
// part of it and reads no more: it never waits, past its time limit, for
// room for every byte.
TEST_F(XBsdTCPSocketTest, TimedWriteToAPeerThatStopsReadingSendsWhatFits)
{
    LoopbackServer server;
    std::unique_ptr<XBsdTCPSocket> client, peer;
    ASSERT_NO_FATAL_FAILURE(ConnectPair(server, client, peer));
    ASSERT_TRUE(client->IsBlocking());
    // Buffers of a fixed size, which the system does not grow.
    const int size = 64 * 1024;
    ASSERT_EQ(::setsockopt(client->GetRawSocket(), SOL_SOCKET, SO_SNDBUF, &size, sizeof size), 0);
    ASSERT_EQ(::setsockopt(peer->GetRawSocket(), SOL_SOCKET, SO_RCVBUF, &size, sizeof size), 0);

    // The connection filled: a timed write sends nothing more.
    const std::string chunk(size, 'f');
    size_t filled = 0;
    for (;;) {
        uint32_t length = static_cast<uint32_t>(chunk.size());
        const VError err = client->WriteWithTimeout(chunk.data(), &length, 100, nullptr);
        filled += length;
        if (err == VE_SRV_TIMEOUT && length == 0)
            break;
        ASSERT_EQ(err, VE_OK);
        ASSERT_LT(filled, size_t(1) << 28) << "the connection never filled";
    }
    // A write of more than the connection holds waits for room; the peer
    // takes half of what was sent, then reads no more.
    const std::string big(8 * filled, 'b');
    std::atomic<bool> done{false};
    VError writeErr = VE_OK;
    uint32_t written = static_cast<uint32_t>(big.size());
    std::thread writer([&] {
        writeErr = client->WriteWithTimeout(big.data(), &written, kGenerousMs / 4, nullptr);
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    VError err = VE_OK;
    EXPECT_EQ(ReadExactly(*peer, filled / 2, &err).size(), filled / 2);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGenerousMs);
    while (!done && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const bool returned = done;
    // A write still waiting is freed by reading all it sends.
    while (!done)
        ReadSome(*peer, 1 << 20, &err);
    writer.join();
    EXPECT_TRUE(returned) << "the timed write waited for room for every byte";
    EXPECT_EQ(writeErr, VE_OK);
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, big.size());
}

TEST_F(XBsdTCPSocketTest, TimedWriteOfNothingReturnsAtOnce)
{
    LoopbackServer server;
    ASSERT_TRUE(server.Ok());
    std::unique_ptr<XBsdTCPSocket> client(XBsdTCPSocket::NewClientConnectedSock("127.0.0.1", server.Port(), 5000));
    ASSERT_NE(client, nullptr);
    uint32_t length = 0;
    EXPECT_EQ(client->WriteWithTimeout("", &length, 1000, nullptr), VE_OK);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(client->Write("", &length), VE_OK);
}

TEST_F(XBsdTCPSocketTest, NullArgumentsAndBadDescriptors)
{
    LoopbackServer server;
    ASSERT_TRUE(server.Ok());
    std::unique_ptr<XBsdTCPSocket> client(XBsdTCPSocket::NewClientConnectedSock("127.0.0.1", server.Port(), 5000));
    ASSERT_NE(client, nullptr);
    uint32_t length = 4;
    char buf[4];
    EXPECT_EQ(client->Read(nullptr, &length), VE_INVALID_PARAMETER);
    EXPECT_EQ(client->Write(buf, nullptr), VE_INVALID_PARAMETER);
    EXPECT_EQ(client->ReadWithTimeout(nullptr, &length, 10, nullptr), VE_INVALID_PARAMETER);
    EXPECT_EQ(client->WriteWithTimeout(nullptr, &length, 10, nullptr), VE_INVALID_PARAMETER);
    EXPECT_EQ(XBsdTCPSocket::WaitFor(-1, XBsdTCPSocket::kRead, 10, nullptr), VE_SRV_BAD_SOCKET);
    EXPECT_EQ(XBsdTCPSocket::WaitFor(client->GetRawSocket(), XBsdTCPSocket::kRead, -1, nullptr), VE_SRV_TIMEOUT);
    EXPECT_EQ(server.Listener()->PromoteToSSL(nullptr), VE_SRV_CANNOT_PROMOTE);
}

TEST_F(XBsdTCPSocketTest, CloseTwiceAndDeleteWithoutClose)
{
    LoopbackServer server;
    std::unique_ptr<XBsdTCPSocket> client, peer;
    ASSERT_NO_FATAL_FAILURE(ConnectPair(server, client, peer));

    // The drain discards what the peer still sends until it closes.
    ASSERT_EQ(WriteAll(*peer, "bye"), VE_OK);
    ASSERT_EQ(peer->Close(false), VE_OK);
    EXPECT_EQ(client->Close(true), VE_OK);
    EXPECT_EQ(client->GetRawSocket(), -1);
    EXPECT_NE(client->Close(false), VE_OK);

    std::unique_ptr<XBsdTCPSocket> other(XBsdTCPSocket::NewClientConnectedSock("127.0.0.1", server.Port(), 5000));
    ASSERT_NE(other, nullptr);
    const int fd = other->GetRawSocket();
    other.reset();
    EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "deleting a socket closes its descriptor";
}

// A connection that cannot be made gives null and leaves its reason in the
// error context: a name that does not resolve, a port that refuses, a peer
// that never answers within the time limit.
TEST_F(XBsdTCPSocketTest, FailedConnectionGivesNullAndLeavesItsReason)
{
    qurn_test::RefusingPort refusing;
    qurn_test::UnansweredPort unanswered;
    ASSERT_TRUE(refusing.Ok());
    ASSERT_TRUE(unanswered.Ok());
    const struct {
        const char* host;
        int32_t port;
        VError reason;
    } cases[] = {
        {"no-such-host.invalid", 80, VE_SRV_HOST_NOT_RESOLVED},
        {"127.0.0.1", refusing.Port(), MakeVError(kComponentPosix, ECONNREFUSED)},
        {"127.0.0.1", unanswered.Port(), VE_SRV_TIMEOUT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.host) + " port " + std::to_string(c.port));
        StErrorContextInstaller attempt(false, true);
        EXPECT_EQ(XBsdTCPSocket::NewClientConnectedSock(c.host, c.port, 300), nullptr);
        ASSERT_NE(attempt.GetContext(), nullptr);
        EXPECT_NE(attempt.GetContext()->Find(c.reason), nullptr) << "newest: " << attempt.GetLastError();
    }
}

// The first address refuses (nothing listens on IPv6), the second accepts.
TEST_F(XBsdTCPSocketTest, FallsBackToTheNextAddress)
{
    StIpPolicy policy(kIpPolicyV6WithV4);
    LoopbackServer server("127.0.0.1");
    ASSERT_TRUE(server.Ok());
    VNetAddressList addresses;
    addresses.PushNetAddr(VNetAddress("::1", server.Port()));
    addresses.PushNetAddr(VNetAddress("127.0.0.1", server.Port()));
    ASSERT_TRUE(addresses[0].IsV6());
    std::unique_ptr<XBsdTCPSocket> client(XBsdTCPSocket::NewClientConnectedSock(addresses, 5000, ""));
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->GetIP(), "127.0.0.1");
    EXPECT_EQ(client->GetServicePort(), server.Port());
}

// Under the driver's IPv6-first policy a name that resolves to IPv4 only (or
// whose IPv6 addresses refuse) still connects to a server on 127.0.0.1.
TEST_F(XBsdTCPSocketTest, LocalhostReachesAnIPv4OnlyServerUnderIPv6FirstPolicy)
{
    StIpPolicy policy(kIpPolicyV6WithV4);
    LoopbackServer server("127.0.0.1");
    ASSERT_TRUE(server.Ok());
    std::unique_ptr<XBsdTCPSocket> client(XBsdTCPSocket::NewClientConnectedSock("localhost", server.Port(), 5000));
    ASSERT_NE(client, nullptr);
    std::unique_ptr<XBsdTCPSocket> peer = server.Accept();
    ASSERT_NE(peer, nullptr);
    ASSERT_EQ(WriteAll(*client, "v4"), VE_OK);
    VError err;
    EXPECT_EQ(ReadExactly(*peer, 2, &err), "v4");
}

TEST_F(XBsdTCPSocketTest, IPv6Loopback)
{
    StIpPolicy policy(kIpPolicyV6);
    LoopbackServer server("::1");
    if (!server.Ok())
        GTEST_SKIP() << "no IPv6 loopback on this machine";
    std::unique_ptr<XBsdTCPSocket> client(XBsdTCPSocket::NewClientConnectedSock("::1", server.Port(), 5000));
    ASSERT_NE(client, nullptr);
    std::unique_ptr<XBsdTCPSocket> peer = server.Accept();
    ASSERT_NE(peer, nullptr);
    EXPECT_EQ(client->GetIP(), "::1");
    ASSERT_EQ(WriteAll(*peer, "six"), VE_OK);
    VError err;
    EXPECT_EQ(ReadExactly(*client, 3, &err), "six");
}

TEST_F(XBsdTCPSocketTest, ListeningOnAPortInUseFails)
{
    LoopbackServer server;
    ASSERT_TRUE(server.Ok());
    std::unique_ptr<XBsdTCPSocket> second(
        XBsdTCPSocket::NewServerListeningSock(VNetAddress("127.0.0.1", server.Port()), -1, false));
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(server.Listener()->Accept(0), nullptr) << "nothing pending: no wait, no socket";
}

// The driver names its server with a toolbox string.
TEST_F(XBsdTCPSocketTest, ConnectsToAHostGivenAsToolboxString)
{
    LoopbackServer server;
    ASSERT_TRUE(server.Ok());
    const VString host("127.0.0.1");
    std::unique_ptr<XBsdTCPSocket> client(XBsdTCPSocket::NewClientConnectedSock(host, server.Port(), 5000));
    ASSERT_NE(client, nullptr);
    VString ip;
    client->GetIP(ip);
    EXPECT_TRUE(ip.EqualToUSASCIICString("127.0.0.1"));
    EXPECT_EQ(XBsdTCPSocket::NewClientConnectedSock(VString(), server.Port(), 5000), nullptr);
}

TEST_F(XBsdTCPSocketTest, TimeOutsAndClosesOfReadsAreNotRecorded)
{
    LoopbackServer server;
    std::unique_ptr<XBsdTCPSocket> client, peer;
    ASSERT_NO_FATAL_FAILURE(ConnectPair(server, client, peer));

    StErrorContextInstaller scope(false, true);
    char buf[8];
    uint32_t length = sizeof(buf);
    EXPECT_EQ(client->ReadWithTimeout(buf, &length, 50, nullptr), VE_SRV_TIMEOUT);
    ASSERT_EQ(peer->Close(false), VE_OK);
    length = sizeof(buf);
    EXPECT_EQ(client->ReadWithTimeout(buf, &length, kGenerousMs, nullptr), VE_SRV_CONNECTION_CLOSED);
    EXPECT_EQ(scope.GetLastError(), VE_OK);

    // A timed write that cannot be made is recorded.
    length = 2;
    EXPECT_NE(peer->WriteWithTimeout("no", &length, 50, nullptr), VE_OK);
    EXPECT_NE(scope.GetLastError(), VE_OK);
}

// The liveness test must see a peer's close (which a zero-byte send does not
// on Linux), yet count unread bytes as a live connection and consume none.
TEST_F(XBsdTCPSocketTest, IsPeerClosedSeesTheCloseButNotPendingBytes)
{
    LoopbackServer server;
    std::unique_ptr<XBsdTCPSocket> client, peer;
    ASSERT_NO_FATAL_FAILURE(ConnectPair(server, client, peer));
    EXPECT_FALSE(client->IsPeerClosed()) << "connected, nothing sent";

    ASSERT_EQ(WriteAll(*peer, "ab"), VE_OK);
    ASSERT_EQ(peer->Close(false), VE_OK);
    ASSERT_EQ(client->WaitForRead(kGenerousMs, nullptr), VE_OK);
    EXPECT_FALSE(client->IsPeerClosed()) << "closed, but two bytes wait";
    VError err;
    EXPECT_EQ(ReadExactly(*client, 2, &err), "ab") << "the test consumed nothing";
    EXPECT_TRUE(client->IsPeerClosed());

    ASSERT_EQ(client->Close(false), VE_OK);
    EXPECT_TRUE(client->IsPeerClosed()) << "no descriptor";
}
