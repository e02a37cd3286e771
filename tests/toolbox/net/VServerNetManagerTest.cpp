#include "VServerNetManager.h"

#include "ServerNetTools.h"
#include "NetTestSupport_p.h"

#include <gtest/gtest.h>

using namespace qurn;

namespace {

class CountingHook : public ICriticalError {
public:
    void SignalCriticalError(VError inError) override { fLast = inError; ++fCount; }
    VError fLast = 0;
    int fCount = 0;
};

} // namespace

TEST(VServerNetManagerTest, InitDetectsStacksOnceAndKeepsTheFirstHook)
{
    CountingHook hook;
    VServerNetManager::Init(&hook, kIpPolicyV6WithV4);
    VServerNetManager* manager = VServerNetManager::Get();
    const int32_t stacks = manager->GetIpStacks();
    EXPECT_TRUE(stacks == 4 || stacks == 6 || stacks == 46) << stacks;
    EXPECT_EQ(manager->GetIpPolicy(), kIpPolicyV6WithV4);

    CountingHook other;
    VServerNetManager::Init(&other, kIpPolicyV4);
    EXPECT_EQ(manager->GetIpPolicy(), kIpPolicyV6WithV4) << "a second Init changes nothing";
    EXPECT_EQ(manager->SignalCriticalError(42), 42u);
    EXPECT_EQ(hook.fCount, 1);
    EXPECT_EQ(other.fCount, 0);
    EXPECT_EQ(ServerNetTools::SignalNetError(7), 7u);
    EXPECT_EQ(hook.fLast, 7u);
    VServerNetManager::DeInit();
}

TEST(VServerNetManagerTest, SettingsAndIds)
{
    VServerNetManager* manager = VServerNetManager::Get();
    EXPECT_EQ(manager->GetDefaultClientIdleTimeOut(), 20000);
    EXPECT_EQ(manager->GetSelectIODelay(), 300);
    ServerNetTools::SetSelectIODelay(150);
    EXPECT_EQ(ServerNetTools::GetSelectIODelay(), 150);
    const int32_t first = ServerNetTools::GetNextSimpleID();
    EXPECT_EQ(ServerNetTools::GetNextSimpleID(), first + 1);
}

TEST(VServerNetManagerTest, PolicyTable)
{
    struct Row {
        IpPolicy fPolicy;
        bool fListV4, fListV6, fResolveToV4, fResolveToV6, fFallback, fFromV4, fFromV6, fMapped;
    } const kRows[] = {
        {kIpPolicyV4, true, false, true, false, false, true, false, false},
        {kIpPolicyV4WithV6, true, false, true, false, false, true, true, true},
        {kIpPolicyV6WithV4, false, true, false, true, true, true, true, true},
        {kIpPolicyV6, false, true, false, true, false, false, true, false},
    };
    for (const Row& r : kRows) {
        nettest::StIpPolicy policy(r.fPolicy);
        EXPECT_EQ(ServerNetTools::ListV4(), r.fListV4) << r.fPolicy;
        EXPECT_EQ(ServerNetTools::ListV6(), r.fListV6) << r.fPolicy;
        EXPECT_EQ(ServerNetTools::ResolveToV4(), r.fResolveToV4) << r.fPolicy;
        EXPECT_EQ(ServerNetTools::ResolveToV6(), r.fResolveToV6) << r.fPolicy;
        EXPECT_EQ(ServerNetTools::ResolveWithV4Fallback(), r.fFallback) << r.fPolicy;
        EXPECT_EQ(ServerNetTools::ConvertFromV4(), r.fFromV4) << r.fPolicy;
        EXPECT_EQ(ServerNetTools::ConvertFromV6(), r.fFromV6) << r.fPolicy;
        EXPECT_EQ(ServerNetTools::WithV4mappedV6(), r.fMapped) << r.fPolicy;
        if (r.fPolicy != kIpPolicyV4WithV6) {
            EXPECT_FALSE(ServerNetTools::PromoteAnyToV6()) << r.fPolicy;
        }
    }
}
