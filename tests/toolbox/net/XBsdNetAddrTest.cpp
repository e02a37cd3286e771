#include "XBsdNetAddr.h"

#include "NetTestSupport_p.h"
#include "StErrorContextInstaller.h"
#include "VNetErrors.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

using namespace qurn;
using qurn::nettest::StIpPolicy;

TEST(XBsdNetAddrTest, AddressTextFollowsThePolicy)
{
    struct Case {
        IpPolicy fPolicy;
        const char* fText;
        bool fParses;
        int fFamily;
    } const kCases[] = {
        {kIpPolicyV4, "127.0.0.1", true, AF_INET},   {kIpPolicyV4, "::1", false, 0},
        {kIpPolicyV4WithV6, "::1", true, AF_INET6},   {kIpPolicyV6WithV4, "10.1.2.3", true, AF_INET},
        {kIpPolicyV6WithV4, "fe80::1", true, AF_INET6}, {kIpPolicyV6, "::1", true, AF_INET6},
        {kIpPolicyV6, "127.0.0.1", false, 0},        {kIpPolicyV6WithV4, "[::1]", false, 0},
        {kIpPolicyV6WithV4, "localhost", false, 0},  {kIpPolicyV6WithV4, "", false, 0},
    };
    for (const Case& c : kCases) {
        StIpPolicy policy(c.fPolicy);
        XBsdNetAddr addr;
        const VError err = addr.FromIpAndPort(c.fText, 8080);
        EXPECT_EQ(err == VE_OK, c.fParses) << c.fText << " policy " << c.fPolicy;
        if (c.fParses) {
            EXPECT_EQ(addr.GetPfFamily(), c.fFamily) << c.fText;
            EXPECT_EQ(addr.GetPort(), 8080);
        }
    }
}

TEST(XBsdNetAddrTest, RejectsTextsTooLongOrWithEmbeddedZero)
{
    XBsdNetAddr addr;
    EXPECT_EQ(addr.FromIpAndPort(AF_INET6, std::string(46, '1'), 1), VE_INVALID_PARAMETER);
    EXPECT_EQ(addr.FromIpAndPort(AF_INET, std::string("1.2.3.4\0junk", 12), 1), VE_INVALID_PARAMETER);
    EXPECT_EQ(addr.FromIpAndPort(AF_UNIX, "1.2.3.4", 1), VE_SRV_UNSUPPORTED_FAMILY);
}

TEST(XBsdNetAddrTest, ClassifiesAndPrintsAddresses)
{
    XBsdNetAddr v4;
    ASSERT_EQ(v4.FromIpAndPort(AF_INET, "127.0.0.1", 80), VE_OK);
    int32_t version = 0;
    EXPECT_EQ(v4.GetIP(&version), "127.0.0.1");
    EXPECT_EQ(version, 4);
    EXPECT_TRUE(v4.IsLoopBack());
    EXPECT_EQ(v4.GetAddrLen(), sizeof(sockaddr_in));

    XBsdNetAddr rest;
    ASSERT_EQ(rest.FromIpAndPort(AF_INET, "127.0.0.2", 80), VE_OK);
    EXPECT_FALSE(rest.IsLoopBack()) << "only the loopback address itself, not its network";

    XBsdNetAddr mapped;
    ASSERT_EQ(mapped.FromIpAndPort(AF_INET6, "::ffff:10.0.0.1", 0), VE_OK);
    EXPECT_TRUE(mapped.IsV4MappedV6());
    EXPECT_EQ(mapped.GetV4(), inet_addr("10.0.0.1"));
    EXPECT_EQ(mapped.GetAddrLen(), sizeof(sockaddr_in6));

    XBsdNetAddr any;
    ASSERT_EQ(any.FromIpAndPort(AF_INET6, "::", 0), VE_OK);
    EXPECT_TRUE(any.IsAny());
    EXPECT_FALSE(any.IsLoopBack());

    XBsdNetAddr empty;
    EXPECT_EQ(empty.GetIP(), "");
    EXPECT_EQ(empty.GetPort(), 0);
    EXPECT_EQ(empty.GetName(), "");
    EXPECT_EQ(empty.GetAddrLen(), sizeof(sockaddr_storage));
}

TEST(XBsdNetAddrTest, HostOrderConstructorAndBadDescriptors)
{
    XBsdNetAddr addr(0x7F000001u, 19812);
    EXPECT_EQ(addr.GetIP(), "127.0.0.1");
    EXPECT_EQ(addr.GetPort(), 19812);
    EXPECT_EQ(addr.FromLocalAddr(-1), VE_INVALID_PARAMETER);
    EXPECT_NE(addr.FromPeerAddr(987654), VE_OK);
}

// An IPv6 text under a policy that tries IPv4 first leaves no error behind.
TEST(XBsdNetAddrTest, SecondFamilyParseRecordsNothing)
{
    StIpPolicy policy(kIpPolicyV6WithV4);
    StErrorContextInstaller scope(false, true);
    XBsdNetAddr addr;
    ASSERT_EQ(addr.FromIpAndPort("::1", 1), VE_OK);
    EXPECT_EQ(scope.GetLastError(), VE_OK);
    EXPECT_NE(addr.FromIpAndPort("nonsense", 1), VE_OK);
    EXPECT_NE(scope.GetLastError(), VE_OK);
}
