#include "XBsdUDPSocket.h"

#include "NetTestSupport_p.h"
#include "VNetAddress.h"
#include "VNetErrors.h"
#include "XBsdTCPSocket.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>

using namespace qurn;
using qurn::nettest::StIpPolicy;

TEST(XBsdUDPSocketTest, DatagramsOnLoopback)
{
    StIpPolicy policy(kIpPolicyV4);
    std::unique_ptr<XBsdUDPSocket> receiver(XBsdUDPSocket::NewMulticastSock("239.255.77.1", 0));
    if (receiver == nullptr)
        GTEST_SKIP() << "multicast membership is not available here";
    std::unique_ptr<XBsdUDPSocket> sender(XBsdUDPSocket::NewMulticastSock("239.255.77.1", 0));
    ASSERT_NE(sender, nullptr);

    VNetAddress local;
    ASSERT_EQ(local.FromLocalAddr(receiver->GetRawSocket()), VE_OK);
    const VNetAddress to("127.0.0.1", local.GetPort());
    ASSERT_EQ(sender->Write("hello world", 11, to), VE_OK);

    ASSERT_EQ(XBsdTCPSocket::WaitFor(receiver->GetRawSocket(), XBsdTCPSocket::kRead, 20000, nullptr), VE_OK);
    char buf[16] = {};
    uint32_t length = 5;
    VNetAddress from;
    ASSERT_EQ(receiver->Read(buf, &length, &from), VE_OK);
    EXPECT_EQ(std::string(buf, length), "hello") << "a longer datagram is cut to the buffer";
    EXPECT_EQ(from.GetIP(), "127.0.0.1");

    ASSERT_EQ(receiver->SetBlocking(false), VE_OK);
    length = sizeof(buf);
    EXPECT_EQ(receiver->Read(buf, &length, nullptr), VE_SRV_WOULD_BLOCK);
    EXPECT_EQ(receiver->Read(nullptr, &length, nullptr), VE_INVALID_PARAMETER);
    EXPECT_EQ(sender->Write(nullptr, 1, to), VE_INVALID_PARAMETER);

    EXPECT_EQ(receiver->Close(), VE_OK);
    EXPECT_NE(receiver->Close(), VE_OK);
}

TEST(XBsdUDPSocketTest, DeletingClosesTheDescriptor)
{
    StIpPolicy policy(kIpPolicyV4);
    XBsdUDPSocket* sock = XBsdUDPSocket::NewMulticastSock("239.255.77.2", 0);
    if (sock == nullptr)
        GTEST_SKIP() << "multicast membership is not available here";
    const int fd = sock->GetRawSocket();
    delete sock;
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);
}

TEST(XBsdUDPSocketTest, GroupOfAFamilyThePolicyDoesNotListIsRefused)
{
    StIpPolicy policy(kIpPolicyV6WithV4);
    EXPECT_EQ(XBsdUDPSocket::NewMulticastSock("239.255.77.3", 0), nullptr);
}
