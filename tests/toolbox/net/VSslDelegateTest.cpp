#include "VSslDelegate.h"

#include "NetTestSupport_p.h"
#include "VKeyCertChain.h"
#include "VNetAddress.h"
#include "VNetAddressList.h"
#include "VNetErrors.h"
#include "XBsdTCPSocket.h"

#include <gtest/gtest.h>
#include <memory>

using namespace qurn;
using namespace qurn::nettest;

namespace {

constexpr int32_t kGenerousMs = 20000;

class VSslDelegateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        VServerNetManager::Get();
        ASSERT_TRUE(MakeTestCA(fDir, "t_"));
        ASSERT_EQ(SslFramework::AddRootCertificates(PosixFile(fDir.File("t_ca.pem"))), VE_OK);
    }

    std::vector<std::string> SServerArgs(const std::string& inPrefix)
    {
        return {"openssl", "s_server", "-accept", "127.0.0.1:0", "-cert", fDir.File(inPrefix + "server.pem"),
                "-key",    fDir.File(inPrefix + "server.key"), "-rev", "-naccept", "1"};
    }

    StIpPolicy fPolicy{kIpPolicyV6WithV4};
    StTempDir fDir;
};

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

std::string ReadUntil(XBsdTCPSocket& inSocket, const std::string& inEnd, VError* outErr)
{
    std::string all;
    *outErr = VE_OK;
    while (all.find(inEnd) == std::string::npos) {
        char buf[256];
        uint32_t length = sizeof(buf);
        *outErr = inSocket.ReadWithTimeout(buf, &length, kGenerousMs, nullptr);
        if (*outErr != VE_OK)
            break;
        all.append(buf, length);
    }
    return all;
}

} // namespace

TEST_F(VSslDelegateTest, ClientTalksToAnOpenSslServerItTrusts)
{
    ChildProcess server(SServerArgs("t_"));
    const int32_t port = StartSServer(server);
    ASSERT_GT(port, 0) << server.Output();

    std::unique_ptr<XBsdTCPSocket> client(XBsdTCPSocket::NewClientConnectedSock("localhost", port, kGenerousMs));
    ASSERT_NE(client, nullptr);
    ASSERT_EQ(client->PromoteToSSL(nullptr), VE_OK);
    EXPECT_TRUE(client->IsSSL());
    EXPECT_EQ(client->PromoteToSSL(nullptr), VE_SRV_CANNOT_PROMOTE) << "promoted once";

    // The handshake runs inside the first (blocking) write.
    uint32_t length = 10;
    ASSERT_EQ(client->Write("hello tls\n", &length), VE_OK);
    ASSERT_EQ(length, 10u);
    VError err;
    EXPECT_EQ(ReadUntil(*client, "\n", &err), "slt olleh\n");
    EXPECT_EQ(err, VE_OK);

    // Timed calls over TLS, then a clean close.
    ASSERT_EQ(WriteAll(*client, "abc\n"), VE_OK);
    EXPECT_EQ(ReadUntil(*client, "\n", &err), "cba\n");
    EXPECT_TRUE(client->IsBlocking()) << "timed calls restore blocking mode";
    EXPECT_EQ(client->Close(false), VE_OK);
}

TEST_F(VSslDelegateTest, ClientVerifiesAnAddressAgainstTheCertificate)
{
    ChildProcess server(SServerArgs("t_"));
    const int32_t port = StartSServer(server);
    ASSERT_GT(port, 0) << server.Output();
    std::unique_ptr<XBsdTCPSocket> client(XBsdTCPSocket::NewClientConnectedSock("127.0.0.1", port, kGenerousMs));
    ASSERT_NE(client, nullptr);
    ASSERT_EQ(client->PromoteToSSL(nullptr), VE_OK);
    ASSERT_EQ(WriteAll(*client, "ip\n"), VE_OK);
    VError err;
    EXPECT_EQ(ReadUntil(*client, "\n", &err), "pi\n");
}

TEST_F(VSslDelegateTest, WrongHostNameIsRefused)
{
    ChildProcess server(SServerArgs("t_"));
    const int32_t port = StartSServer(server);
    ASSERT_GT(port, 0) << server.Output();
    VNetAddressList addresses;
    addresses.PushNetAddr(VNetAddress("127.0.0.1", port));
    std::unique_ptr<XBsdTCPSocket> client(XBsdTCPSocket::NewClientConnectedSock(addresses, kGenerousMs, "db.example.com"));
    ASSERT_NE(client, nullptr);
    ASSERT_EQ(client->PromoteToSSL(nullptr), VE_OK);
    uint32_t length = 3;
    EXPECT_EQ(client->Write("hi\n", &length), VE_SRV_PEER_NOT_TRUSTED);
    EXPECT_EQ(length, 0u);
}

// Regression test for issue 111 (item 7): a trusted certificate that named
// the host only in its subject's common name was taken. The name is looked
// for among the subject alternative names alone, an address among the IP
// ones: a certificate without them names no host.
TEST_F(VSslDelegateTest, ACommonNameAloneNamesNoHost)
{
    const struct {
        const char* fPrefix;
        const char* fCommonName;
        const char* fConnectTo;
    } rows[] = {{"cn_", "localhost", "localhost"}, {"cnip_", "127.0.0.1", "127.0.0.1"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fPrefix);
        // Signed by the authority the process trusts.
        ASSERT_TRUE(MakeTestCA(fDir, row.fPrefix, "", row.fCommonName));
        ASSERT_TRUE(RunQuietly("openssl x509 -req -in " + fDir.File(std::string(row.fPrefix) + "server.csr") +
                               " -CA " + fDir.File("t_ca.pem") + " -CAkey " + fDir.File("t_ca.key") +
                               " -CAcreateserial -out " + fDir.File(std::string(row.fPrefix) + "server.pem") +
                               " -days 2 -extfile " + fDir.File(std::string(row.fPrefix) + "ext.cnf")));
        ChildProcess server(SServerArgs(row.fPrefix));
        const int32_t port = StartSServer(server);
        ASSERT_GT(port, 0) << server.Output();
        std::unique_ptr<XBsdTCPSocket> client(
            XBsdTCPSocket::NewClientConnectedSock(row.fConnectTo, port, kGenerousMs));
        ASSERT_NE(client, nullptr);
        ASSERT_EQ(client->PromoteToSSL(nullptr), VE_OK);
        uint32_t length = 3;
        EXPECT_EQ(client->Write("hi\n", &length), VE_SRV_PEER_NOT_TRUSTED);
        EXPECT_EQ(length, 0u);
    }
}

TEST_F(VSslDelegateTest, UntrustedCertificateIsRefused)
{
    ASSERT_TRUE(MakeTestCA(fDir, "rogue_"));
    ChildProcess server(SServerArgs("rogue_"));
    const int32_t port = StartSServer(server);
    ASSERT_GT(port, 0) << server.Output();
    std::unique_ptr<XBsdTCPSocket> client(XBsdTCPSocket::NewClientConnectedSock("localhost", port, kGenerousMs));
    ASSERT_NE(client, nullptr);
    ASSERT_EQ(client->PromoteToSSL(nullptr), VE_OK);
    char buf[8];
    uint32_t length = sizeof(buf);
    EXPECT_EQ(client->ReadWithTimeout(buf, &length, kGenerousMs, nullptr), VE_SRV_PEER_NOT_TRUSTED);
}

TEST_F(VSslDelegateTest, ServerTalksToAnOpenSslClient)
{
    std::unique_ptr<XBsdTCPSocket> listener(
        XBsdTCPSocket::NewServerListeningSock(VNetAddress("127.0.0.1", 0), -1, false));
    ASSERT_NE(listener, nullptr);
    const std::string key = ReadFile(fDir.File("t_server.key"));
    const std::string cert = ReadFile(fDir.File("t_server.pem"));
    VKeyCertChain* chain = SslFramework::RetainKeyCertificateChain(key.data(), key.size(), cert.data(), cert.size());
    ASSERT_NE(chain, nullptr);

    ChildProcess client({"openssl", "s_client", "-connect", "127.0.0.1:" + std::to_string(listener->GetServicePort()),
                         "-CAfile", fDir.File("t_ca.pem"), "-verify_return_error", "-servername", "localhost",
                         "-verify_hostname", "localhost", "-quiet", "-no_ign_eof"});
    ASSERT_TRUE(client.Started());
    std::unique_ptr<XBsdTCPSocket> peer(listener->Accept(kGenerousMs));
    ASSERT_NE(peer, nullptr);
    ASSERT_EQ(peer->PromoteToSSL(chain), VE_OK);
    SslFramework::ReleaseKeyCertificateChain(&chain); // the delegate keeps its own reference

    ASSERT_TRUE(client.WriteStdin("ping\n"));
    VError err;
    EXPECT_EQ(ReadUntil(*peer, "\n", &err), "ping\n");
    ASSERT_EQ(WriteAll(*peer, "pong\n"), VE_OK);
    EXPECT_TRUE(client.WaitForOutput("pong")) << client.Output();

    // The client ends its session: the server's read sees the close.
    client.CloseStdin();
    char buf[8];
    uint32_t length = sizeof(buf);
    EXPECT_EQ(peer->ReadWithTimeout(buf, &length, kGenerousMs, nullptr), VE_SRV_CONNECTION_CLOSED);
    EXPECT_EQ(length, 0u);
}

TEST_F(VSslDelegateTest, ClientDelegateNeedsAPeerName)
{
    EXPECT_EQ(VSslDelegate::NewClientDelegate(0, nullptr, ""), nullptr);
    EXPECT_EQ(VSslDelegate::NewServerDelegate(-1, nullptr, false), nullptr);
}

TEST_F(VSslDelegateTest, HandShakeCompletesBeforeAnyDataOrReportsTheRefusal)
{
    ASSERT_TRUE(MakeTestCA(fDir, "rogue_"));
    // A trusted server, one reached under another name, and an untrusted one.
    const struct {
        const char* prefix;
        const char* peerName;
        VError expected;
    } cases[] = {{"t_", "localhost", VE_OK},
                 {"t_", "db.example.com", VE_SRV_PEER_NOT_TRUSTED},
                 {"rogue_", "localhost", VE_SRV_PEER_NOT_TRUSTED}};
    for (const auto& c : cases) {
        ChildProcess server(SServerArgs(c.prefix));
        const int32_t port = StartSServer(server);
        ASSERT_GT(port, 0) << server.Output();
        VNetAddressList addresses;
        addresses.PushNetAddr(VNetAddress("127.0.0.1", port));
        std::unique_ptr<XBsdTCPSocket> client(XBsdTCPSocket::NewClientConnectedSock(addresses, kGenerousMs, c.peerName));
        ASSERT_NE(client, nullptr);
        ASSERT_EQ(client->PromoteToSSL(nullptr), VE_OK);
        EXPECT_EQ(client->CompleteSSLHandShake(kGenerousMs), c.expected) << c.prefix << " " << c.peerName;
        EXPECT_TRUE(client->IsBlocking());
        if (c.expected == VE_OK) {
            ASSERT_EQ(WriteAll(*client, "ok\n"), VE_OK);
            VError err;
            EXPECT_EQ(ReadUntil(*client, "\n", &err), "ko\n");
        }
    }
}

TEST_F(VSslDelegateTest, HandShakeWithASilentPeerEndsWithTheTimeLimit)
{
    std::unique_ptr<XBsdTCPSocket> listener(
        XBsdTCPSocket::NewServerListeningSock(VNetAddress("127.0.0.1", 0), -1, false));
    ASSERT_NE(listener, nullptr);
    VNetAddress local;
    ASSERT_EQ(local.FromLocalAddr(listener->GetRawSocket()), VE_OK);
    std::unique_ptr<XBsdTCPSocket> client(XBsdTCPSocket::NewClientConnectedSock("127.0.0.1", local.GetPort(), kGenerousMs));
    ASSERT_NE(client, nullptr);
    ASSERT_EQ(client->PromoteToSSL(nullptr), VE_OK);
    EXPECT_EQ(client->CompleteSSLHandShake(200), VE_SRV_TIMEOUT);

    std::unique_ptr<XBsdTCPSocket> plain(XBsdTCPSocket::NewClientConnectedSock("127.0.0.1", local.GetPort(), kGenerousMs));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->CompleteSSLHandShake(200), VE_SRV_CANNOT_PROMOTE);
}
