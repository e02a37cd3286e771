/*
 * Checks the TLS framework's cipher lists, certificate loading, key chains, RSA encryption and
 * locking callbacks. The fixture asks for the network manager before each test body. The calls
 * work through static functions and a shared context, so tests that change the cipher list or the
 * extra chain put it back before they end. Certificates and keys come from the openssl tool and
 * live in a temporary folder that is removed with its StTempDir.
 */
#include "SslFramework.h"

#include "NetTestSupport_p.h"
#include "VKeyCertChain.h"
#include "VNetErrors.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <thread>
#include <vector>

using namespace qurn;
using namespace qurn::nettest;

namespace {

class SslFrameworkTest : public ::testing::Test {
protected:
    void SetUp() override { VServerNetManager::Get(); }
};

} // namespace

TEST_F(SslFrameworkTest, DefaultCipherListHasModernCiphersOnly)
{
    // An assertion, not an expectation: without a context the rest of the test would have nothing
    // to read.
    ASSERT_NE(SslFramework::GetContext(), nullptr);
    std::string list;
    ASSERT_EQ(SslFramework::GetDefaultCipherList(&list), VE_OK);
    EXPECT_NE(list.find("ECDHE-RSA-AES128-GCM-SHA256"), std::string::npos) << list;
    // TLS 1.3 suites have names of their own, so one is looked for beside the older style name
    // above.
    EXPECT_NE(list.find("TLS_AES_256_GCM_SHA384"), std::string::npos) << list;
    EXPECT_EQ(list.find("RC4"), std::string::npos) << list;
    EXPECT_EQ(list.find("DES-CBC3"), std::string::npos) << list;
    EXPECT_EQ(SslFramework::GetDefaultCipherList(nullptr), VE_INVALID_PARAMETER);
}

TEST_F(SslFrameworkTest, CipherListChanges)
{
    // A list without any known cipher is refused with a code; the lists after it are accepted.
    EXPECT_EQ(SslFramework::SetDefaultCipherList("NOT-A-CIPHER"), VE_SRV_TLS_SETTING_REFUSED);
    EXPECT_EQ(SslFramework::SetDefaultCipherList(gSNET_CIPHER_LIST), VE_OK);
    EXPECT_EQ(SslFramework::SetDefaultCipherList(gTRQ_CIPHER_LIST), VE_OK);
    std::string list;
    ASSERT_EQ(SslFramework::GetDefaultCipherList(&list), VE_OK);
    EXPECT_EQ(list.find("RC4"), std::string::npos) << "refused whatever the list asks";
    // This call brings the default ciphers back, as the restored list shows. Without it the list
    // set above would remain for later tests in the same process.
    EXPECT_EQ(SslFramework::SetDefaultCipherList(""), VE_OK);
    std::string restored;
    ASSERT_EQ(SslFramework::GetDefaultCipherList(&restored), VE_OK);
    EXPECT_NE(restored.find("ECDHE-RSA-AES128-GCM-SHA256"), std::string::npos);
}

TEST_F(SslFrameworkTest, UnreadablePemGivesItsCode)
{
    const std::string junk = "no pem here";
    EXPECT_EQ(SslFramework::SetDefaultCertificate(junk.data(), junk.size()), VE_SRV_CERT_UNREADABLE);
    EXPECT_EQ(SslFramework::SetDefaultPrivateKey(junk.data(), junk.size()), VE_SRV_KEY_UNREADABLE);
    EXPECT_EQ(SslFramework::AddRootCertificatePEM(junk.data(), junk.size()), VE_SRV_CERT_UNREADABLE);
    // This call returns a pointer, so it reports failure as null and not through a code.
    EXPECT_EQ(SslFramework::RetainKeyCertificateChain(junk.data(), junk.size(), junk.data(), junk.size()), nullptr);
    // The missing chain is answered with the settings code, although the PEM text is unreadable as
    // well.
    EXPECT_EQ(SslFramework::PushIntermediateCertificate(nullptr, junk.data(), junk.size()), VE_SRV_TLS_SETTING_REFUSED);
}

TEST_F(SslFrameworkTest, RootFilesAreTakenByExtension)
{
    StTempDir dir;
    ASSERT_TRUE(MakeTestCA(dir, "r_"));
    const std::string pem = ReadFile(dir.File("r_ca.pem"));
    // Both files hold the same valid CA text and differ only in name and extension.
    std::ofstream(dir.File("roots.txt")) << pem;
    std::ofstream(dir.File("roots.PEM")) << pem;
    // The PEM frame is complete but the body is far too short for a certificate, so the failure
    // comes from the content, not from missing markers.
    std::ofstream(dir.File("broken.pem")) << "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n";
    EXPECT_EQ(SslFramework::AddRootCertificates(PosixFile(dir.File("roots.txt"))), VE_OK);
    EXPECT_EQ(SslFramework::AddRootCertificates(PosixFile(dir.File("roots.PEM"))), VE_OK);
    EXPECT_EQ(SslFramework::AddRootCertificates(PosixFile(dir.File("broken.pem"))), VE_SRV_CERT_REFUSED);
    // A file that does not exist gives the same code as a broken one.
    EXPECT_EQ(SslFramework::AddRootCertificates(PosixFile(dir.File("missing.pem"))), VE_SRV_CERT_REFUSED);
}

TEST_F(SslFrameworkTest, KeyChainTakesFurtherCertificatesAsExtraChain)
{
    StTempDir dir;
    ASSERT_TRUE(MakeTestCA(dir, "k_"));
    const std::string key = ReadFile(dir.File("k_server.key"));
    const std::string cert = ReadFile(dir.File("k_server.pem"));
    const std::string ca = ReadFile(dir.File("k_ca.pem"));
    // The first certificate must belong to the key. The two after it become the extra chain, hence
    // the count of 2 below; the repeated CA is not merged.
    const std::string three = cert + ca + ca;

    VKeyCertChain* chain = SslFramework::RetainKeyCertificateChain(key.data(), key.size(), three.data(), three.size());
    ASSERT_NE(chain, nullptr);
    // The context keeps ownership of this stack, so the test must not free it. It is fetched again
    // after the push to see the added certificate.
    STACK_OF(X509)* extra = nullptr;
    SSL_CTX_get_extra_chain_certs(SslFramework::GetContext()->GetOpenSSLContext(), &extra);
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(sk_X509_num(extra), 2);
    EXPECT_EQ(SslFramework::PushIntermediateCertificate(chain, ca.data(), ca.size()), VE_OK);
    SSL_CTX_get_extra_chain_certs(SslFramework::GetContext()->GetOpenSSLContext(), &extra);
    EXPECT_EQ(sk_X509_num(extra), 3);
    // Takes the address of the pointer so that it can also set it to null, leaving the caller no
    // stale handle.
    SslFramework::ReleaseKeyCertificateChain(&chain);
    EXPECT_EQ(chain, nullptr);
    // The extra certificates sit in the shared context. Left there, they would add to the exact
    // counts of a later run in the same process.
    SSL_CTX_clear_extra_chain_certs(SslFramework::GetContext()->GetOpenSSLContext());

    // A key without its certificate is refused.
    EXPECT_EQ(SslFramework::RetainKeyCertificateChain(key.data(), key.size(), key.data(), key.size()), nullptr);
}

TEST_F(SslFrameworkTest, EncryptionSizes)
{
    // Both sizes are multiples of 139, which is 128 + 11. 100 bytes count as one block, and 117
    // bytes, exactly 128 - 11, already count as two.
    EXPECT_EQ(SslFramework::GetEncryptedPKCS1DataSize(128, 100), 139u);
    EXPECT_EQ(SslFramework::GetEncryptedPKCS1DataSize(128, 117), 278u);
    // A block of 11 bytes has no room for data after the padding, so the answer is 0.
    EXPECT_EQ(SslFramework::GetEncryptedPKCS1DataSize(11, 5), 0u);

    StTempDir dir;
    ASSERT_TRUE(RunQuietly("openssl genrsa -traditional -out " + dir.File("k1024.pem") + " 1024"));
    const std::string key = ReadFile(dir.File("k1024.pem"));
    const std::string data(200, 'd');
    std::vector<unsigned char> out(512);

    // The last argument carries the room in and the bytes written out. A 1024-bit key makes
    // 128-byte blocks, and 200 bytes split into 117 and 83, so 256 are needed. With 255 the first
    // block fits and leaves 127, too few for the second.
    size_t room = 255;
    EXPECT_EQ(SslFramework::Encrypt(key.data(), key.size(), data.data(), data.size(), out.data(), &room),
              VE_SRV_TLS_SETTING_REFUSED);
    EXPECT_EQ(room, 128u) << "stopped after the first block";

    room = 256;
    EXPECT_EQ(SslFramework::Encrypt(key.data(), key.size(), data.data(), data.size(), out.data(), &room), VE_OK);
    EXPECT_EQ(room, 256u);

    // Block type 1 padding is deterministic: the same input gives the same bytes.
    std::vector<unsigned char> again(512);
    // The first call used its room variable as output, so the second run gets its own, with the
    // same room.
    size_t roomAgain = 256;
    ASSERT_EQ(SslFramework::Encrypt(key.data(), key.size(), data.data(), data.size(), again.data(), &roomAgain), VE_OK);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 256, again.begin()));

    // No data means no blocks, so even zero room is enough and the call succeeds.
    room = 0;
    EXPECT_EQ(SslFramework::Encrypt(key.data(), key.size(), data.data(), 0, out.data(), &room), VE_OK);
    EXPECT_EQ(room, 0u);
}

TEST_F(SslFrameworkTest, LockingCallbacksUseCriticalSectionsAndTaskNumbers)
{
    using XContext = SslFramework::XContext;
    XContext::LockingProc(CRYPTO_LOCK, 0, __FILE__, __LINE__);
    XContext::LockingProc(CRYPTO_LOCK, 0, __FILE__, __LINE__); // recursive for its owner
    // Each lock needs its own unlock; with one missing, this thread would go on holding the
    // section.
    XContext::LockingProc(CRYPTO_UNLOCK, 0, __FILE__, __LINE__);
    XContext::LockingProc(CRYPTO_UNLOCK, 0, __FILE__, __LINE__);
    // Numbers outside the lock table must return without touching a section; the test passes here
    // by getting past both calls.
    XContext::LockingProc(CRYPTO_LOCK, -1, __FILE__, __LINE__);    // ignored
    XContext::LockingProc(CRYPTO_LOCK, 100000, __FILE__, __LINE__); // ignored

    const unsigned long mine = XContext::ThreadIdProc();
    EXPECT_EQ(XContext::ThreadIdProc(), mine);
    // Starts equal to mine, so the last check fails unless the thread's call gives a different
    // number. The join makes that value ready before it is read, and the main thread is still
    // alive, so its number is in use.
    unsigned long other = mine;
    std::thread([&] { other = XContext::ThreadIdProc(); }).join();
    EXPECT_NE(other, mine);
}
