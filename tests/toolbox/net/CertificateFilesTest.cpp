// Trusted roots from files and chain certificates from folders, against
// openssl s_server and s_client on 127.0.0.1.
#include "SslFramework.h"

#include "NetTestSupport_p.h"
#include "StEnv.h"
#include "VFileSystem.h"
#include "VKeyCertChain.h"
#include "VNetAddress.h"
#include "VNetErrors.h"
#include "XBsdTCPSocket.h"

#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <thread>

using namespace qurn;
using namespace qurn::nettest;

namespace {

// An upper limit for connecting, accepting and the handshake, not a delay: a call that is done
// sooner returns sooner.
constexpr int32_t kGenerousMs = 20000;

// A root, an intermediate it signed, and a server certificate for localhost
// the intermediate signed: <p>root.pem, <p>int.pem, <p>leaf.pem, <p>leaf.key.
bool MakeChain(const StTempDir& inDir, const std::string& inPrefix)
{
    // The prefix goes into the file names and also into the subject names of root and
    // intermediate, so chains of different tests stay distinct in a context they share.
    const std::string d = inDir.Path() + "/" + inPrefix;
    // The stream is a temporary, so the file is flushed and closed at the end of the statement,
    // before openssl reads it. CA:TRUE is what lets the intermediate sign: without it a client
    // would reject the leaf below it.
    std::ofstream(d + "int.cnf") << "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n";
    std::ofstream(d + "leaf.cnf") << "subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n";
    // The order matters, as each signing step reads the key and certificate made before it: root
    // signs intermediate, intermediate signs leaf. The first failure ends the chain of commands.
    // The keys are written without a passphrase, so nothing waits for input.
    return RunQuietly("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + d + "root.key -out " + d +
                      "root.pem -days 2 -subj '/CN=qurn root " + inPrefix + "'") &&
           RunQuietly("openssl req -newkey rsa:2048 -nodes -keyout " + d + "int.key -out " + d +
                      "int.csr -subj '/CN=qurn intermediate " + inPrefix + "'") &&
           RunQuietly("openssl x509 -req -in " + d + "int.csr -CA " + d + "root.pem -CAkey " + d +
                      "root.key -CAcreateserial -out " + d + "int.pem -days 2 -extfile " + d + "int.cnf") &&
           RunQuietly("openssl req -newkey rsa:2048 -nodes -keyout " + d + "leaf.key -out " + d +
                      "leaf.csr -subj /CN=localhost") &&
           RunQuietly("openssl x509 -req -in " + d + "leaf.csr -CA " + d + "int.pem -CAkey " + d +
                      "int.key -CAcreateserial -out " + d + "leaf.pem -days 2 -extfile " + d + "leaf.cnf");
}

// "openssl s_server" for one connection, presenting the leaf and the
// intermediate; the port, or -1.
int32_t StartChainServer(std::unique_ptr<ChildProcess>& outServer, const StTempDir& inDir, const std::string& inPrefix)
{
    // Port 0 lets the system pick a free one, which StartSServer then finds out. The root is not
    // sent, so a client has to know it already. After one connection the server ends, which is why
    // each handshake needs a new one.
    outServer = std::make_unique<ChildProcess>(std::vector<std::string>{
        "openssl", "s_server", "-accept", "127.0.0.1:0", "-cert", inDir.File(inPrefix + "leaf.pem"), "-key",
        inDir.File(inPrefix + "leaf.key"), "-cert_chain", inDir.File(inPrefix + "int.pem"), "-naccept", "1"});
    return StartSServer(*outServer);
}

// Our client's handshake with a fresh chain server.
VError HandShakeWith(const StTempDir& inDir, const std::string& inPrefix)
{
    // Declared before the client so that it is destroyed after it; the server lives until the
    // handshake has its result.
    std::unique_ptr<ChildProcess> server;
    const int32_t port = StartChainServer(server, inDir, inPrefix);
    // Failures of the setup get an error of their own, so that they are not mistaken for
    // VE_SRV_PEER_NOT_TRUSTED, which the tests expect as a verdict.
    if (port <= 0)
        return VE_UNKNOWN_ERROR;
    // Connects by name, because "localhost" is one of the names in the leaf certificate.
    std::unique_ptr<XBsdTCPSocket> client(XBsdTCPSocket::NewClientConnectedSock("localhost", port, kGenerousMs));
    if (client == nullptr || client->PromoteToSSL(nullptr) != VE_OK)
        return VE_UNKNOWN_ERROR;
    return client->CompleteSSLHandShake(kGenerousMs);
}

// Looks for a part of the name, not the whole: "qurn test CA n1" would also match "qurn test CA
// n1_". Names used with it should not begin with one another.
bool ClientCANamesHold(const std::string& inCommonName)
{
    // The list belongs to the context and is not freed here. It can be null when no name was
    // added, which the loop condition covers.
    STACK_OF(X509_NAME)* names = SSL_CTX_get_client_CA_list(SslFramework::GetContext()->GetOpenSSLContext());
    for (int i = 0; names != nullptr && i < sk_X509_NAME_num(names); ++i) {
        char text[512] = {};
        X509_NAME_oneline(sk_X509_NAME_value(names, i), text, sizeof(text));
        // Both spellings of the name are accepted, with and without spaces around the equals sign.
        if (std::string(text).find("CN = " + inCommonName) != std::string::npos ||
            std::string(text).find("CN=" + inCommonName) != std::string::npos)
            return true;
    }
    return false;
}

class CertificateFilesTest : public ::testing::Test {
protected:
    void SetUp() override { VServerNetManager::Get(); }

    StIpPolicy fPolicy{kIpPolicyV6WithV4};
    // GoogleTest makes a new fixture for each test, so the folder is new too. The framework's
    // context is not part of the fixture: roots added by one test stay for the next, hence a
    // different file prefix in each.
    StTempDir fDir;
};

} // namespace

TEST_F(CertificateFilesTest, RootsFileMakesTheServerTrusted)
{
    ASSERT_TRUE(MakeChain(fDir, "a_"));
    // The refusal before any root is added gives the later success its meaning.
    EXPECT_EQ(HandShakeWith(fDir, "a_"), VE_SRV_PEER_NOT_TRUSTED);

    const std::string root = ReadFile(fDir.File("a_root.pem"));
    // Both files have the same content, so the extension alone decides. Skipping the .txt file is
    // reported as VE_OK, and just the handshake shows that nothing was read; ".PEM" shows that
    // capitals are accepted.
    std::ofstream(fDir.File("ca.txt")) << root;
    std::ofstream(fDir.File("ca.PEM")) << root;
    EXPECT_EQ(SslFramework::AddRootCertificates(PosixFile(fDir.File("ca.txt"))), VE_OK);
    EXPECT_EQ(HandShakeWith(fDir, "a_"), VE_SRV_PEER_NOT_TRUSTED) << "a .txt file is not read";

    EXPECT_EQ(SslFramework::AddRootCertificates(PosixFile(fDir.File("ca.PEM"))), VE_OK);
    EXPECT_EQ(HandShakeWith(fDir, "a_"), VE_OK);
}

// Run as a child of SslCertFileAloneIsTrusted, with the server's port and the
// expected verdict in the environment.
TEST_F(CertificateFilesTest, ChildHandShake)
{
    // Without both variables, as in a normal run of all tests, there is no server to talk to and
    // the test skips itself.
    const char* port = std::getenv("QURN_CERT_CHILD_PORT");
    const char* expect = std::getenv("QURN_CERT_CHILD_EXPECT");
    if (port == nullptr || expect == nullptr)
        GTEST_SKIP() << "run by SslCertFileAloneIsTrusted";
    // A process that has started the framework has read no roots yet: the
    // first connection does.
    ASSERT_NE(SslFramework::GetContext(), nullptr);
    // False here and true after PromoteToSSL: that call reads the system's roots, before the
    // handshake needs them.
    EXPECT_FALSE(SslFramework::GetContext()->HasSystemRoots());
    std::unique_ptr<XBsdTCPSocket> client(XBsdTCPSocket::NewClientConnectedSock("localhost", std::atoi(port), kGenerousMs));
    ASSERT_NE(client, nullptr);
    ASSERT_EQ(client->PromoteToSSL(nullptr), VE_OK);
    EXPECT_TRUE(SslFramework::GetContext()->HasSystemRoots());
    const VError result = client->CompleteSSLHandShake(kGenerousMs);
    // Any error counts as "refused", not just a missing trust.
    EXPECT_EQ(result == VE_OK ? "trusted" : "refused", std::string(expect));
}

TEST_F(CertificateFilesTest, SslCertFileAloneIsTrusted)
{
    ASSERT_TRUE(MakeChain(fDir, "e_"));
    // The child is this same test program. It has to be a new process, because a context reads the
    // system's roots once and this one may have done so already.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // The second run names a file that does not exist. Its refusal shows that the trust in the
    // first run comes from SSL_CERT_FILE and not from roots installed on the machine.
    const struct {
        std::string certFile;
        const char* expect;
    } runs[] = {{fDir.File("e_root.pem"), "trusted"}, {fDir.File("e_int.pem") + ".missing", "refused"}};
    for (const auto& run : runs) {
        std::unique_ptr<ChildProcess> server;
        const int32_t port = StartChainServer(server, fDir, "e_");
        ASSERT_GT(port, 0) << server->Output();
        // The certificate folder is set to a missing one as well, or OpenSSL would fall back to
        // its default folder.
        ChildProcess child({"env", "SSL_CERT_FILE=" + run.certFile, "SSL_CERT_DIR=" + fDir.Path() + "/none",
                            "QURN_CERT_CHILD_PORT=" + std::to_string(port), std::string("QURN_CERT_CHILD_EXPECT=") + run.expect,
                            self, "--gtest_filter=CertificateFilesTest.ChildHandShake"});
        ASSERT_TRUE(child.Started());
        // A child that skipped itself reports 0 passed tests, so this text proves that the
        // handshake was really tried.
        EXPECT_TRUE(child.WaitForOutput("[  PASSED  ] 1 test", 120000)) << run.expect << "\n" << child.Output();
    }
}

TEST_F(CertificateFilesTest, ChainFolderReachesOpenSslClient)
{
    ASSERT_TRUE(MakeChain(fDir, "c_"));
    SSL_CTX* ctx = SslFramework::GetContext()->GetOpenSSLContext();
    const std::string key = ReadFile(fDir.File("c_leaf.key"));
    const std::string leaf = ReadFile(fDir.File("c_leaf.pem"));
    // The chain object gets the key and the leaf alone; the intermediate has to reach the client
    // by way of the folder.
    VKeyCertChain* chain = SslFramework::RetainKeyCertificateChain(key.data(), key.size(), leaf.data(), leaf.size());
    ASSERT_NE(chain, nullptr);

    const std::string folder = fDir.File("chain");
    std::filesystem::create_directory(folder);
    std::filesystem::copy_file(fDir.File("c_int.pem"), folder + "/intermediate.pem");
    // The frame is right but "AAAA" decodes to three zero bytes, which are no certificate. The
    // mixed-case ending makes sure the file is picked up.
    std::ofstream(folder + "/damaged.Pem") << "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n";
    std::ofstream(folder + "/notes.txt") << "not a certificate";
    std::filesystem::copy_file(fDir.File("c_int.pem"), folder + "/.hidden.pem");
    // The error comes from the damaged file, yet the good one beside it must still be added. The
    // text file and the hidden file are passed over.
    EXPECT_EQ(ServerNetTools::AddIntermediateCertificateDirectory(PosixFolder(folder)), VE_SRV_CERT_REFUSED);
    // The call hands out the context's own list. It is not freed here, and it has to be fetched
    // again after each clearing.
    STACK_OF(X509)* extra = nullptr;
    SSL_CTX_get_extra_chain_certs(ctx, &extra);
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(sk_X509_num(extra), 1) << "the good file only";

    std::unique_ptr<XBsdTCPSocket> listener(XBsdTCPSocket::NewServerListeningSock(VNetAddress("127.0.0.1", 0), -1, false));
    ASSERT_NE(listener, nullptr);
    // The client knows the root alone and stops on a failed verification, so it succeeds just when
    // the server sends the intermediate too.
    ChildProcess client({"openssl", "s_client", "-connect", "127.0.0.1:" + std::to_string(listener->GetServicePort()),
                         "-CAfile", fDir.File("c_root.pem"), "-verify_return_error", "-servername", "localhost",
                         "-showcerts", "-no_ign_eof"});
    ASSERT_TRUE(client.Started());
    // The client may connect before this call; the listening socket keeps the connection waiting.
    std::unique_ptr<XBsdTCPSocket> peer(listener->Accept(kGenerousMs));
    ASSERT_NE(peer, nullptr);
    ASSERT_EQ(peer->PromoteToSSL(chain), VE_OK);
    // Our hold on the chain is given up before the handshake, which must still succeed: the
    // connection may not depend on the caller's reference.
    SslFramework::ReleaseKeyCertificateChain(&chain);
    EXPECT_EQ(peer->CompleteSSLHandShake(kGenerousMs), VE_OK);
    EXPECT_TRUE(client.WaitForOutput("Verify return code: 0 (ok)")) << client.Output();
    // s_client numbers the certificates it was sent from 0, the leaf, so 1 is the intermediate.
    EXPECT_NE(client.Output().find(" 1 s:CN = qurn intermediate c_"), std::string::npos) << client.Output();
    client.CloseStdin();
    // The context is shared by the whole process, so the list is emptied before the next count and
    // before other tests.
    SSL_CTX_clear_extra_chain_certs(ctx);

    // The folder is walked by its iterator: a link is read as its target,
    // unless the folder's file system confines it and the link leads out.
    std::filesystem::create_symlink(fDir.File("c_int.pem"), folder + "/linked.pem");
    // Still refused, since the damaged file is still in the folder; the count shows what was added
    // in spite of it.
    EXPECT_EQ(SslFramework::AddCertificateDirectory(PosixFolder(folder)), VE_SRV_CERT_REFUSED);
    SSL_CTX_get_extra_chain_certs(ctx, &extra);
    EXPECT_EQ(extra == nullptr ? 0 : sk_X509_num(extra), 2) << "intermediate.pem and linked.pem";
    SSL_CTX_clear_extra_chain_certs(ctx);
    // This file system has the chain folder as its root, while the link points to a file in the
    // folder above it.
    VFileSystem* confined = VFileSystem::Create(VString("certs"), PosixFolder(folder).GetPath(), 0, 0, 0);
    ASSERT_NE(confined, nullptr);
    EXPECT_EQ(SslFramework::AddCertificateDirectory(VFolder(confined->GetRoot(), confined)), VE_SRV_CERT_REFUSED);
    confined->Release();
    SSL_CTX_get_extra_chain_certs(ctx, &extra);
    EXPECT_EQ(extra == nullptr ? 0 : sk_X509_num(extra), 1) << "the link out is left out";
    SSL_CTX_clear_extra_chain_certs(ctx);

    // A missing folder holds no file: nothing is added, and that is no failure.
    EXPECT_EQ(SslFramework::AddCertificateDirectory(PosixFolder(fDir.File("no-such-folder"))), VE_OK);
    SSL_CTX_get_extra_chain_certs(ctx, &extra);
    EXPECT_TRUE(extra == nullptr || sk_X509_num(extra) == 0);
}

TEST_F(CertificateFilesTest, RootsFilesAddTheirIssuerNames)
{
    ASSERT_TRUE(MakeTestCA(fDir, "n1_"));
    ASSERT_TRUE(MakeTestCA(fDir, "n2_"));
    EXPECT_EQ(SslFramework::AddRootCertificates(PosixFile(fDir.File("n1_ca.pem"))), VE_OK);
    EXPECT_EQ(SslFramework::AddRootCertificates(PosixFile(fDir.File("n2_ca.pem"))), VE_OK);
    // Checked after both files were added: the second must extend the list of names, not replace
    // it.
    EXPECT_TRUE(ClientCANamesHold("qurn test CA n1_"));
    EXPECT_TRUE(ClientCANamesHold("qurn test CA n2_"));
}

TEST_F(CertificateFilesTest, OverlongPathIsRefusedNotCut)
{
    ASSERT_TRUE(MakeTestCA(fDir, "long_"));
    // A roots file whose path is 2047 bytes, and a longer path that begins
    // with it: cut to 2047 bytes, the second would name the first.
    std::string folder = fDir.Path();
    const std::string fileName = "/roots.pem";
    // The path grows by names of 200 bytes, as a single name is commonly limited to 255, and the
    // last one fills the gap. From a folder of 20 bytes, ten rounds give 2030; then a slash, six
    // letters and the ten bytes of "/roots.pem" make 2047.
    while (folder.size() + 201 + fileName.size() + 2 < 2047)
        folder += "/" + std::string(200, 'd');
    folder += "/" + std::string(2047 - fileName.size() - folder.size() - 1, 'e');
    std::filesystem::create_directories(folder);
    const std::string shortPath = folder + fileName;
    ASSERT_EQ(shortPath.size(), 2047u);
    std::filesystem::copy_file(fDir.File("long_ca.pem"), shortPath);
    // The folder's name is the first file's name plus "x", so the first 2047 bytes of the longer
    // path are exactly the path of the good file.
    std::filesystem::create_directory(shortPath + "x");
    // This file holds no certificate. Loading the good file by mistake would therefore show twice:
    // as VE_OK and as its CA name in the list.
    std::ofstream(shortPath + "x/other.pem") << "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n";
    const std::string longPath = shortPath + "x/other.pem";

    EXPECT_EQ(SslFramework::AddRootCertificates(PosixFile(longPath)), VE_SRV_CERT_REFUSED);
    EXPECT_FALSE(ClientCANamesHold("qurn test CA long_")) << "the shorter file was loaded instead";
}

// The system's roots come into a context once, on the first call, whichever
// thread makes it; the files named at that moment are those read.
TEST_F(CertificateFilesTest, SystemRootsAreReadOnceByTheFirstCaller)
{
    ASSERT_TRUE(MakeTestCA(fDir, "s1_"));
    ASSERT_TRUE(MakeTestCA(fDir, "s2_"));
    qurn_test::StEnv file("SSL_CERT_FILE", fDir.File("s1_ca.pem"));
    qurn_test::StEnv folder("SSL_CERT_DIR", fDir.File("none"));

    // A context of its own is needed, as the shared one may have read the system's roots in an
    // earlier test.
    SslFramework::XContext context;
    ASSERT_EQ(context.Init(), VE_OK);
    X509_STORE* store = SSL_CTX_get_cert_store(context.GetOpenSSLContext());
    EXPECT_EQ(sk_X509_OBJECT_num(X509_STORE_get0_objects(store)), 0) << "nothing read at the context's start";
    EXPECT_FALSE(context.HasSystemRoots());

    std::atomic<int> ready{0};
    auto first = [&] {
        ++ready;
        // Each thread waits until both have started, so that the two calls overlap as closely as
        // possible.
        while (ready.load() < 2) {
        }
        context.LoadSystemRoots();
        // This must hold in both threads: the one that comes second may not return before the
        // roots are in.
        EXPECT_TRUE(context.HasSystemRoots());
    };
    std::thread a(first);
    std::thread b(first);
    a.join();
    b.join();
    EXPECT_EQ(sk_X509_OBJECT_num(X509_STORE_get0_objects(store)), 1);

    // Another file with another certificate is named now, so a second reading would raise the
    // count to 2. The final 1 tells setenv to overwrite the value.
    setenv("SSL_CERT_FILE", fDir.File("s2_ca.pem").c_str(), 1);
    context.LoadSystemRoots();
    EXPECT_EQ(sk_X509_OBJECT_num(X509_STORE_get0_objects(store)), 1) << "read again";
}
