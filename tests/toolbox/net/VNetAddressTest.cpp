#include "VNetAddress.h"

#include "NetTestSupport_p.h"
#include "VString.h"

#include <gtest/gtest.h>

using namespace qurn;
using qurn::nettest::StIpPolicy;

TEST(VNetAddressTest, AnyAddressDependsOnThePolicy)
{
    {
        StIpPolicy policy(kIpPolicyV4);
        VNetAddress addr(std::string(), 80);
        EXPECT_EQ(addr.GetIP(), "0.0.0.0");
        EXPECT_EQ(addr.GetPort(), 80);
        EXPECT_EQ(VNetAddress::GetLoopbackIP(), "127.0.0.1");
        EXPECT_EQ(VNetAddress(81).GetIP(), "0.0.0.0");
    }
    {
        StIpPolicy policy(kIpPolicyV6WithV4);
        VNetAddress addr(std::string(), 80);
        EXPECT_EQ(addr.GetIP(), "::");
        EXPECT_EQ(VNetAddress("0", 80).GetIP(), "::");
        EXPECT_EQ(VNetAddress::GetLoopbackIP(), "::1");
    }
}

TEST(VNetAddressTest, UnparsableTextLeavesAnEmptyAddress)
{
    StIpPolicy policy(kIpPolicyV4);
    VNetAddress addr("not an address", 80);
    EXPECT_FALSE(addr.IsV4());
    EXPECT_FALSE(addr.IsV6());
}

TEST(VNetAddressTest, ClassesOfAddresses)
{
    StIpPolicy policy(kIpPolicyV6WithV4);
    struct Case {
        const char* fText;
        bool fLocal;
        bool fULA;
        bool fLocallyAssigned;
        bool fAPIPA;
    } const kCases[] = {
        {"10.0.0.1", true, false, false, false},       {"172.16.5.4", true, false, false, false},
        {"172.32.0.1", false, false, false, false},    {"192.168.1.2", true, false, false, false},
        {"169.254.3.4", true, false, true, true},      {"8.8.8.8", false, false, false, false},
        {"fd12::1", true, true, true, false},          {"fc00::1", true, true, false, false},
        {"fe80::1", true, false, false, false},        {"ff02::1", false, false, false, false},
        {"fec0::1", false, false, false, false},       {"2001:db8::1", false, false, false, false},
    };
    for (const Case& c : kCases) {
        VNetAddress addr(c.fText, 0);
        EXPECT_EQ(addr.IsLocal(), c.fLocal) << c.fText;
        EXPECT_EQ(addr.IsULA(), c.fULA) << c.fText;
        EXPECT_EQ(addr.IsLocallyAssigned(), c.fLocallyAssigned) << c.fText;
        EXPECT_EQ(addr.IsAPIPA(), c.fAPIPA) << c.fText;
    }
    bool assigned = true;
    EXPECT_TRUE(VNetAddress("fc00::1", 0).IsULA(&assigned));
    EXPECT_FALSE(assigned);
}

TEST(VNetAddressTest, PropertiesText)
{
    StIpPolicy policy(kIpPolicyV6WithV4);
    EXPECT_EQ(VNetAddress("192.168.1.2", 0).GetProperties(","), "v4,Local");
    EXPECT_EQ(VNetAddress("::1", 0).GetProperties(","), "v6,loopback");
    EXPECT_EQ(VNetAddress("::ffff:10.0.0.1", 0).GetProperties("|"), "v6|v4 mapped v6");
    EXPECT_EQ(VNetAddress("fd00::5", 0).GetProperties(","), "v6,ULA,Local,LocallyAssigned");
}

TEST(VNetAddressTest, ToolboxStringTexts)
{
    StIpPolicy policy(kIpPolicyV6WithV4);
    VNetAddress addr(VString("::1"), 5);
    ASSERT_TRUE(addr.IsV6());
    VString text;
    int32_t version = 0;
    addr.GetIP(text, &version);
    EXPECT_TRUE(text.EqualToUSASCIICString("::1"));
    EXPECT_EQ(version, 6);
    EXPECT_EQ(VNetAddress(VString(), 7).GetIP(), "::");
}
