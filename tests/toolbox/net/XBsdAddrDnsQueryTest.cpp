#include "XBsdAddrDnsQuery.h"

#include "NetTestSupport_p.h"
#include "VNetAddressList.h"
#include "StErrorContextInstaller.h"
#include "VNetErrors.h"

#include <gtest/gtest.h>

using namespace qurn;
using qurn::nettest::StIpPolicy;

namespace {

// A resolver answer made by hand: each entry an address text and a protocol.
class FakeResults {
public:
    FakeResults(std::initializer_list<std::pair<const char*, int>> inEntries)
    {
        fEntries.reserve(inEntries.size());
        fAddrs.reserve(inEntries.size());
        for (const auto& [text, protocol] : inEntries) {
            XBsdNetAddr addr;
            const bool v6 = std::string(text).find(':') != std::string::npos;
            addr.FromIpAndPort(v6 ? AF_INET6 : AF_INET, text, 443);
            fAddrs.push_back(addr.GetAddr());
            addrinfo entry{};
            entry.ai_family = v6 ? AF_INET6 : AF_INET;
            entry.ai_protocol = protocol;
            entry.ai_addrlen = addr.GetAddrLen();
            fEntries.push_back(entry);
        }
        for (size_t i = 0; i < fEntries.size(); ++i) {
            fEntries[i].ai_addr = reinterpret_cast<sockaddr*>(&fAddrs[i]);
            fEntries[i].ai_next = i + 1 < fEntries.size() ? &fEntries[i + 1] : nullptr;
        }
    }
    const addrinfo* Head() const { return fEntries.empty() ? nullptr : &fEntries[0]; }

private:
    std::vector<addrinfo> fEntries;
    std::vector<sockaddr_storage> fAddrs;
};

std::vector<std::string> Texts(const VNetAddressList& inList)
{
    std::vector<std::string> texts;
    for (const VNetAddress& addr : inList)
        texts.push_back(addr.GetIP());
    return texts;
}

} // namespace

TEST(XBsdAddrDnsQueryTest, PoliciesOrderAndFilterTheResolverAnswer)
{
    const FakeResults answer{{"10.0.0.1", IPPROTO_TCP}, {"10.0.0.1", IPPROTO_UDP}, {"2001:db8::1", IPPROTO_TCP},
                             {"::ffff:10.0.0.9", IPPROTO_TCP}, {"10.0.0.2", 0}, {"2001:db8::2", IPPROTO_TCP}};
    struct Case {
        IpPolicy fPolicy;
        std::vector<std::string> fExpected;
    } const kCases[] = {
        {kIpPolicyV4, {"10.0.0.1", "10.0.0.2"}},
        {kIpPolicyV4WithV6, {"10.0.0.1", "10.0.0.2"}},
        // IPv6 first, then the IPv4 results as fallback (a server listening on
        // IPv4 only stays reachable).
        {kIpPolicyV6WithV4, {"2001:db8::1", "::ffff:10.0.0.9", "2001:db8::2", "10.0.0.1", "10.0.0.2"}},
        {kIpPolicyV6, {"2001:db8::1", "2001:db8::2"}},
    };
    for (const Case& c : kCases) {
        StIpPolicy policy(c.fPolicy);
        VNetAddressList list;
        XBsdAddrDnsQuery(&list).AppendResults(answer.Head(), XBsdAddrDnsQuery::kTCP);
        EXPECT_EQ(Texts(list), c.fExpected) << "policy " << c.fPolicy;
        for (const VNetAddress& addr : list)
            EXPECT_EQ(addr.GetPort(), 443);
    }
}

TEST(XBsdAddrDnsQueryTest, IPv4OnlyHostStillResolvesUnderIPv6FirstPolicy)
{
    StIpPolicy policy(kIpPolicyV6WithV4);
    const FakeResults answer{{"127.0.0.1", IPPROTO_TCP}, {"127.0.0.1", IPPROTO_UDP}};
    VNetAddressList list;
    XBsdAddrDnsQuery(&list).AppendResults(answer.Head(), XBsdAddrDnsQuery::kTCP);
    EXPECT_EQ(Texts(list), std::vector<std::string>{"127.0.0.1"});
}

TEST(XBsdAddrDnsQueryTest, UdpQueriesSkipTcpResults)
{
    StIpPolicy policy(kIpPolicyV4);
    const FakeResults answer{{"10.0.0.1", IPPROTO_TCP}, {"10.0.0.3", IPPROTO_UDP}};
    VNetAddressList list;
    XBsdAddrDnsQuery(&list).AppendResults(answer.Head(), XBsdAddrDnsQuery::kUDP);
    EXPECT_EQ(Texts(list), std::vector<std::string>{"10.0.0.3"});
}

TEST(XBsdAddrDnsQueryTest, AddressTextWithPortIsTakenAsItIs)
{
    StIpPolicy policy(kIpPolicyV6WithV4);
    VNetAddressList list;
    ASSERT_EQ(list.FromDnsQuery("::1", 19812), VE_OK);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].GetIP(), "::1");
    EXPECT_EQ(list[0].GetPort(), 19812);
}

TEST(XBsdAddrDnsQueryTest, LocalhostResolvesUnderEveryPolicyThatAllowsIPv4)
{
    for (IpPolicy p : {kIpPolicyV4, kIpPolicyV4WithV6, kIpPolicyV6WithV4}) {
        StIpPolicy policy(p);
        VNetAddressList list;
        ASSERT_EQ(list.FromDnsQuery("localhost", 80), VE_OK) << "policy " << p;
        EXPECT_FALSE(list.empty()) << "policy " << p;
    }
}

TEST(XBsdAddrDnsQueryTest, FailuresAreReportedNotEmptySuccess)
{
    StIpPolicy policy(kIpPolicyV6WithV4);
    VNetAddressList list;
    {
        StErrorContextInstaller scope(false, true);
        EXPECT_NE(list.FromDnsQuery("no-such-host.invalid", 80), VE_OK);
        EXPECT_NE(scope.GetLastError(), VE_OK) << "the failure is recorded";
    }
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.FromDnsQuery(std::string(255, 'a'), 80), VE_INVALID_PARAMETER);
    EXPECT_EQ(list.FromDnsQuery("", 80), VE_INVALID_PARAMETER);
    EXPECT_EQ(list.FromDnsQuery("localhost", 70000), VE_INVALID_PARAMETER);
    EXPECT_EQ(list.FromDnsQuery("localhost", -5), VE_INVALID_PARAMETER);
}
