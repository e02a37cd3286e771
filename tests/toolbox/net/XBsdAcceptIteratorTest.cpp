#include "XBsdAcceptIterator.h"

#include "NetTestSupport_p.h"
#include "VNetAddress.h"
#include "VNetErrors.h"
#include "XBsdTCPSocket.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

using namespace qurn;
using qurn::nettest::StIpPolicy;

TEST(XBsdAcceptIteratorTest, OneWaitServesSeveralAccepts)
{
    StIpPolicy policy(kIpPolicyV4);
    std::unique_ptr<XBsdTCPSocket> a(XBsdTCPSocket::NewServerListeningSock(VNetAddress("127.0.0.1", 0), -1, false));
    std::unique_ptr<XBsdTCPSocket> b(XBsdTCPSocket::NewServerListeningSock(VNetAddress("127.0.0.1", 0), -1, false));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);

    XBsdAcceptIterator iterator;
    ASSERT_EQ(iterator.AddServiceSocket(a.get()), VE_OK);
    ASSERT_EQ(iterator.AddServiceSocket(b.get()), VE_OK);

    std::vector<std::unique_ptr<XBsdTCPSocket>> clients;
    clients.emplace_back(XBsdTCPSocket::NewClientConnectedSock("127.0.0.1", a->GetServicePort(), 5000));
    clients.emplace_back(XBsdTCPSocket::NewClientConnectedSock("127.0.0.1", b->GetServicePort(), 5000));
    ASSERT_NE(clients[0], nullptr);
    ASSERT_NE(clients[1], nullptr);
    // Both connections are queued before the wait.
    ASSERT_EQ(XBsdTCPSocket::WaitFor(b->GetRawSocket(), XBsdTCPSocket::kRead, 20000, nullptr), VE_OK);
    ASSERT_EQ(XBsdTCPSocket::WaitFor(a->GetRawSocket(), XBsdTCPSocket::kRead, 20000, nullptr), VE_OK);

    XBsdTCPSocket* raw = nullptr;
    bool fromEarlier = true;
    ASSERT_EQ(iterator.GetNewConnectedSocket(&raw, 20000, &fromEarlier), VE_OK);
    std::unique_ptr<XBsdTCPSocket> first(raw);
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(fromEarlier);
    EXPECT_EQ(first->GetServicePort(), a->GetServicePort());

    ASSERT_EQ(iterator.GetNewConnectedSocket(&raw, 20000, &fromEarlier), VE_OK);
    std::unique_ptr<XBsdTCPSocket> second(raw);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(fromEarlier) << "the second accept comes from the first wait";
    EXPECT_EQ(second->GetServicePort(), b->GetServicePort());

    // Nothing left: a new wait that times out.
    EXPECT_EQ(iterator.GetNewConnectedSocket(&raw, 100), VE_SRV_TIMEOUT);
    EXPECT_EQ(raw, nullptr);
}

TEST(XBsdAcceptIteratorTest, BadCalls)
{
    XBsdAcceptIterator iterator;
    XBsdTCPSocket* raw = nullptr;
    EXPECT_EQ(iterator.GetNewConnectedSocket(&raw, 10), VE_INVALID_PARAMETER) << "no service sockets";
    EXPECT_EQ(iterator.GetNewConnectedSocket(nullptr, 10), VE_INVALID_PARAMETER);
    EXPECT_EQ(iterator.GetNewConnectedSocket(&raw, -1), VE_SRV_TIMEOUT);
    EXPECT_EQ(iterator.AddServiceSocket(nullptr), VE_INVALID_PARAMETER);
}
