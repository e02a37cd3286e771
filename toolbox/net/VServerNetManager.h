// VServerNetManager.h - the process-wide state of the network layer.
//
// The manager starts the TLS framework when it is created, detects which IP
// stacks the machine offers and holds the IP policy that every address
// operation consults. Before Init the policy is 1 (IPv4 only).
#pragma once

#include "VObject.h"
#include "ICriticalError.h"
#include "VError.h"

#include <atomic>
#include <cstdint>

namespace qurn {

// 0 chosen from the machine's stacks, 1 IPv4 only, 2 IPv4 accepting IPv6,
// 3 IPv6 with IPv4 accepted and as fallback, 4 IPv6 only.
enum IpPolicy : int32_t {
    kIpPolicyAuto = 0,
    kIpPolicyV4 = 1,
    kIpPolicyV4WithV6 = 2,
    kIpPolicyV6WithV4 = 3,
    kIpPolicyV6 = 4,
};

class VServerNetManager : public VObject {
public:
    // The instance, created (and the TLS framework started) on first use.
    static VServerNetManager* Get();

    // One-time set-up: keeps the hook when none is set yet; the first call
    // detects the stacks and stores the policy (0 picks one from the stacks).
    static void Init(ICriticalError* inHook, IpPolicy inPolicy);
    // Nothing to undo: the manager lives until the process ends.
    static void DeInit() {}

    int32_t GetDefaultClientIdleTimeOut() const { return fDefaultClientIdleTimeOut.load(); }
    void SetDefaultClientIdleTimeOut(int32_t inMs) { fDefaultClientIdleTimeOut.store(inMs); }
    int32_t GetSelectIODelay() const { return fSelectIODelay.load(); }
    void SetSelectIODelay(int32_t inMs) { fSelectIODelay.store(inMs); }
    // 1 for the first call, then 2, 3, ...
    int32_t GetNextSimpleID() { return ++fSimpleIDCounter; }

    // Hands the error to the hook, if any; returns the error.
    VError SignalCriticalError(VError inError);

    IpPolicy GetIpPolicy() const { return static_cast<IpPolicy>(fIpPolicy.load()); }
    // 0 not yet detected, 4 IPv4 only, 6 IPv6 only, 46 both.
    int32_t GetIpStacks() const { return fIpStacks.load(); }

    // Replaces the policy of a running process. Meant for tests and for hosts
    // that choose before any socket exists; sockets already made keep their family.
    void SetIpPolicy(IpPolicy inPolicy) { fIpPolicy.store(inPolicy); }

    static VServerNetManager* sInstance;

private:
    VServerNetManager() = default;

    std::atomic<ICriticalError*> fCriticalErrorHook{nullptr};
    std::atomic<int32_t> fDefaultClientIdleTimeOut{20000};
    std::atomic<int32_t> fSelectIODelay{300};
    std::atomic<int32_t> fSimpleIDCounter{0};
    std::atomic<int32_t> fIpPolicy{kIpPolicyV4};
    std::atomic<int32_t> fIpStacks{0};
};

} // namespace qurn
