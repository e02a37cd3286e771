/*
 * Checks the server's address helpers and its RSA encryption of short data. Address tests whose
 * results depend on the IP policy first create a StIpPolicy, which sets it for the whole process
 * and restores the earlier one at the end of the scope. The encryption test makes fresh keys with
 * OpenSSL, damages the line ends of the key text, and recovers the data block by block to compare
 * it with the input.
 */
#include "ServerNetTools.h"

#include "NetTestSupport_p.h"
#include "VNetErrors.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <unistd.h>

using namespace qurn;
using qurn::nettest::StIpPolicy;

// The two blocks run the same questions under different policies. The inner scopes matter: the
// first policy is put back before the second is set.
TEST(ServerNetToolsTest, AnyAndLoopbackTexts)
{
    {
        StIpPolicy policy(kIpPolicyV4);
        EXPECT_TRUE(ServerNetTools::IsAny("0"));
        EXPECT_TRUE(ServerNetTools::IsAny("0.0.0.0"));
        // Under the IPv4 policy the IPv6 form is not accepted as "any"; the second block accepts
        // it with and without brackets.
        EXPECT_FALSE(ServerNetTools::IsAny("[::]"));
        EXPECT_EQ(ServerNetTools::GetLoopbackIP(true), "127.0.0.1");
        EXPECT_TRUE(ServerNetTools::IsLoopBack("127.0.0.1"));
        EXPECT_FALSE(ServerNetTools::IsLoopBack("[::1]"));
    }
    {
        StIpPolicy policy(kIpPolicyV6WithV4);
        EXPECT_TRUE(ServerNetTools::IsAny("0"));
        EXPECT_TRUE(ServerNetTools::IsAny("[::]"));
        EXPECT_TRUE(ServerNetTools::IsAny("::"));
        EXPECT_FALSE(ServerNetTools::IsAny("1.2.3.4"));
        EXPECT_EQ(ServerNetTools::GetLoopbackIP(true), "[::1]");
        EXPECT_EQ(ServerNetTools::GetLoopbackIP(false), "::1");
        EXPECT_TRUE(ServerNetTools::IsLoopBack("[::1]"));
        EXPECT_FALSE(ServerNetTools::IsLoopBack("not an ip"));
    }
}

TEST(ServerNetToolsTest, EquivalentAddresses)
{
    StIpPolicy policy(kIpPolicyV6WithV4);
    // Both loopback addresses count as equal, and so do an IPv4 address and its "::ffff:" mapped
    // form, with or without brackets. "::" does not match other addresses as a wildcard. Text that
    // is no address equals nothing, not even itself, so "junk" against "junk" is false.
    struct Case {
        const char* fA;
        const char* fB;
        bool fEquivalent;
    } const kCases[] = {
        {"127.0.0.1", "::1", true},        {"::ffff:10.0.0.1", "10.0.0.1", true}, {"10.0.0.1", "[::ffff:10.0.0.1]", true},
        {"::", "10.0.0.1", false},         {"fe80::1", "[fe80::1]", true},        {"fe80::1", "fe80::2", false},
        {"10.0.0.1", "10.0.0.2", false},   {"junk", "junk", false},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(ServerNetTools::AreEquivalentIPs(c.fA, c.fB), c.fEquivalent) << c.fA << " vs " << c.fB;
}

TEST(ServerNetToolsTest, Brackets)
{
    StIpPolicy policy(kIpPolicyV6WithV4);
    EXPECT_EQ(ServerNetTools::RemoveIPv6Brackets("[fe80::1]"), "fe80::1");
    // Without the closing bracket the text comes back as it was.
    EXPECT_EQ(ServerNetTools::RemoveIPv6Brackets("[fe80::1"), "[fe80::1");
    // The address is also rewritten in its short form, so "fe80:0::1" loses its zero group.
    EXPECT_EQ(ServerNetTools::AddIPv6Brackets("fe80:0::1"), "[fe80::1]");
    EXPECT_EQ(ServerNetTools::AddIPv6Brackets("10.0.0.1"), "10.0.0.1");
}

TEST(ServerNetToolsTest, BeautifyAndIPv4Conversions)
{
    StIpPolicy policy(kIpPolicyV6WithV4);
    EXPECT_EQ(ServerNetTools::BeautifyIPString("::ffff:192.0.2.7"), "192.0.2.7");
    EXPECT_EQ(ServerNetTools::BeautifyIPString("192.0.2.7"), "192.0.2.7");
    // The buffer starts zeroed and gethostname gets one byte less, so the name stays terminated
    // even when it is cut.
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof(host) - 1), 0);
    // The loopback address is shown as the machine's own host name.
    EXPECT_EQ(ServerNetTools::BeautifyIPString("127.0.0.1"), host);

    // inet_addr gives network byte order, so both conversions must use that order too.
    EXPECT_EQ(ServerNetTools::GetStringFromIP4(inet_addr("10.1.2.3")), "10.1.2.3");
    EXPECT_EQ(ServerNetTools::GetIP4FromString("10.1.2.3"), inet_addr("10.1.2.3"));
    // inet_addr itself would take three parts; this parser wants all four and answers 0.
    EXPECT_EQ(ServerNetTools::GetIP4FromString("10.1.2"), 0u);
}

TEST(ServerNetToolsTest, HostIPsAndLocalInterfaces)
{
    StIpPolicy policy(kIpPolicyV4);
    std::vector<std::string> ips;
    const int32_t count = ServerNetTools::GetHostIPs(&ips);
    EXPECT_EQ(count, static_cast<int32_t>(ips.size()));
    EXPECT_GE(count, 1);
    std::string joined;
    EXPECT_EQ(ServerNetTools::GetHostIPs(&joined, ','), count);
    // The cast gives the null pointer the type of the vector overload. No output list gives -1,
    // not a count.
    EXPECT_EQ(ServerNetTools::GetHostIPs(static_cast<std::vector<std::string>*>(nullptr)), -1);
    EXPECT_TRUE(ServerNetTools::IsLocalInterface("127.0.0.1"));
    EXPECT_FALSE(ServerNetTools::IsLocalInterface("192.0.2.250"));
    EXPECT_FALSE(ServerNetTools::GetFirstLocalAddress().empty());
    EXPECT_EQ(ServerNetTools::GetFirstResolvedAddress("127.0.0.1"), "127.0.0.1");
}

TEST(ServerNetToolsTest, TransportAddresses)
{
    // A missing or empty port gives -1. Unbracketed "fe80::1" is taken whole as a host, since its
    // last colon could not be told from a port separator; with brackets, "[::1]:443" splits into
    // "::1" and 443.
    struct Case {
        const char* fText;
        const char* fHost;
        int32_t fPort;
    } const kCases[] = {
        {"dbhost:19812", "dbhost", 19812}, {"dbhost", "dbhost", -1},   {"[::1]:443", "::1", 443},
        {"[fe80::1]", "fe80::1", -1},      {"fe80::1", "fe80::1", -1}, {"10.0.0.1:", "10.0.0.1", -1},
    };
    for (const Case& c : kCases) {
        std::string host = "unchanged";
        int32_t port = 0;
        ServerNetTools::ParseTransportAddress(c.fText, &host, &port);
        EXPECT_EQ(host, c.fHost) << c.fText;
        EXPECT_EQ(port, c.fPort) << c.fText;
    }
}

namespace {

// Returns a new private key in the traditional RSA PEM form. The text is copied by length before
// BIO_free, because the data pointer refers to memory the BIO owns.
std::string MakeRsaKeyPem(int inBits)
{
    EVP_PKEY* key = EVP_RSA_gen(static_cast<unsigned>(inBits));
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey_traditional(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    std::string pem(data, static_cast<size_t>(length));
    BIO_free(bio);
    EVP_PKEY_free(key);
    return pem;
}

// Undoes one private key block with the public half of the same key. outLength goes in as the room
// and comes back as the data length. A failed recovery returns an empty string, which makes the
// caller's comparison fail.
std::string RecoverWithPublicKey(const std::string& inKeyPem, const unsigned char* inBlock, size_t inBlockSize)
{
    BIO* bio = BIO_new_mem_buf(inKeyPem.data(), static_cast<int>(inKeyPem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    EVP_PKEY_verify_recover_init(ctx);
    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
    std::string out(inBlockSize, '\0');
    size_t outLength = out.size();
    const bool ok = EVP_PKEY_verify_recover(ctx, reinterpret_cast<unsigned char*>(out.data()), &outLength, inBlock,
                                            inBlockSize) == 1;
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(key);
    out.resize(ok ? outLength : 0);
    return out;
}

} // namespace

// The key text may arrive with its line ends replaced; any key size is
// restored, and the caller's text is never written to.
TEST(ServerNetToolsTest, EncryptRestoresLineEndsWithoutTouchingTheCallersKey)
{
    for (int bits : {1024, 2048}) {
        const std::string pem = MakeRsaKeyPem(bits);
        std::string mangled = pem;
        for (char& c : mangled) {
            if (c == '\n')
                c = '#';
        }
        // Encrypt receives a pointer to writable text, so this copy is needed to show that it
        // repaired the line ends elsewhere.
        const std::string before = mangled;
        const std::string data(200, 'x');
        std::vector<unsigned char> out(1024);
        size_t outLength = out.size();
        ASSERT_EQ(ServerNetTools::Encrypt(mangled.data(), mangled.size(), data.data(), data.size(), out.data(),
                                          &outLength),
                  VE_OK)
            << bits;
        EXPECT_EQ(mangled, before) << "the caller's key text is unchanged";
        const size_t block = static_cast<size_t>(bits / 8);
        // PKCS#1 padding takes at least 11 bytes of each block. With 1024 bits, 128 - 11 leaves
        // 117, so 200 bytes need two blocks; with 2048 bits, 245 fit and one is enough. Both give
        // 256 bytes.
        const size_t perBlock = block - 11;
        EXPECT_EQ(outLength, block * ((data.size() + perBlock - 1) / perBlock));
        std::string recovered;
        // Each block was padded by itself, so each must be recovered by itself and the pieces
        // joined in order.
        for (size_t at = 0; at < outLength; at += block)
            recovered += RecoverWithPublicKey(pem, out.data() + at, block);
        EXPECT_EQ(recovered, data);
    }
}

TEST(ServerNetToolsTest, EncryptRefusesMissingArguments)
{
    size_t outLength = 10;
    unsigned char out[10];
    EXPECT_EQ(ServerNetTools::Encrypt(nullptr, 0, "a", 1, out, &outLength), VE_SRV_TLS_SETTING_REFUSED);
    EXPECT_EQ(ServerNetTools::Encrypt("key", 3, "a", 0, out, &outLength), VE_SRV_TLS_SETTING_REFUSED);
    // Text that is no key gets the same code as a missing key.
    EXPECT_EQ(ServerNetTools::Encrypt("not a key", 9, "a", 1, out, &outLength), VE_SRV_TLS_SETTING_REFUSED);
}
