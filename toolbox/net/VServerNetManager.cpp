/*
 * Creates the process-wide network manager on first use and settles once which IP policy it runs
 * under. Init goes through Get, offers its error hook on every call, then under a mutex detects
 * the stacks, stores the policy and loads the proxy settings. A nonzero fIpStacks marks that work
 * as done, so later calls stop there.
 */
#include "VServerNetManager.h"

#include "SslFramework.h"
#include "VNetAddressList.h"
#include "VProxyManager.h"

#include <mutex>

namespace qurn {

VServerNetManager* VServerNetManager::sInstance = nullptr;

VServerNetManager* VServerNetManager::Get()
{
    // Hosts may reach the network layer from several threads at once; the
    // manager is still made exactly once.
    static std::once_flag sOnce;
    std::call_once(sOnce, [] {
        auto* manager = new VServerNetManager();
        SslFramework::Init();
        sInstance = manager;
    });
    return sInstance;
}

void VServerNetManager::Init(ICriticalError* inHook, IpPolicy inPolicy)
{
    VServerNetManager* manager = Get();
    if (inHook != nullptr) {
        ICriticalError* none = nullptr;
        manager->fCriticalErrorHook.compare_exchange_strong(none, inHook);
    }
    static std::mutex sInitMutex;
    std::lock_guard<std::mutex> lock(sInitMutex);
    if (manager->fIpStacks.load() != 0)
        return;

    // The policy is narrowed to one family at a time because address operations consult it, so
    // each list answers for one stack.
    manager->fIpPolicy.store(kIpPolicyV4);
    VNetAddressList v4;
    v4.FromLocalInterfaces();
    manager->fIpPolicy.store(kIpPolicyV6);
    VNetAddressList v6;
    v6.FromLocalInterfaces();
    const bool hasV4 = !v4.empty();
    const bool hasV6 = !v6.empty();
    const int32_t stacks = (hasV4 && hasV6) ? 46 : (hasV4 ? 4 : 6);

    IpPolicy policy = inPolicy;
    if (policy < kIpPolicyAuto || policy > kIpPolicyV6)
        policy = kIpPolicyAuto;
    // With both stacks (46) auto becomes policy 3, with IPv4 alone policy 1, with IPv6 alone
    // policy 4.
    if (policy == kIpPolicyAuto)
        policy = stacks == 6 ? kIpPolicyV6 : (stacks == 46 ? kIpPolicyV6WithV4 : kIpPolicyV4);
    manager->fIpPolicy.store(policy);
    manager->fIpStacks.store(stacks);
    // Read once here; only read afterwards.
    VProxyManager::Init();
}

VError VServerNetManager::SignalCriticalError(VError inError)
{
    ICriticalError* hook = fCriticalErrorHook.load();
    if (hook != nullptr)
        hook->SignalCriticalError(inError);
    return inError;
}

} // namespace qurn
