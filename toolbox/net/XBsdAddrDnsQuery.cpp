#include "XBsdAddrDnsQuery.h"

#include "ServerNetTools.h"
#include "StErrorContextInstaller.h"
#include "VErrorBase.h"
#include "VNetAddressList.h"
#include "VNetErrors.h"

#include <cerrno>
#include <string>
#include <sys/socket.h>
#include <vector>

namespace qurn {

namespace {

constexpr size_t kMaxHostBytes = 255;

} // namespace

VError XBsdAddrDnsQuery::FillAddrList(const std::string& inHost, int32_t inPort, EProtocol inProtocol)
{
    if (fList == nullptr)
        return VE_INVALID_PARAMETER;
    const bool hasPort = inPort != 0 && inPort != -1;
    if (hasPort && (inPort < 0 || inPort > 65535))
        return vThrowError(VE_INVALID_PARAMETER);

    if (hasPort) {
        StErrorContextInstaller quiet(false, true);
        XBsdNetAddr literal;
        // A failed parse only means the text is a name.
        if (literal.FromIpAndPort(inHost, inPort) == VE_OK) {
            fList->PushXNetAddr(literal);
            return VE_OK;
        }
    }

    if (inHost.empty() || inHost.size() >= kMaxHostBytes || inHost.find('\0') != std::string::npos)
        return vThrowError(VE_INVALID_PARAMETER);
    const std::string service = hasPort ? std::to_string(inPort) : std::string();

    addrinfo hints{};
    if (hasPort)
        hints.ai_flags = AI_NUMERICSERV;
    addrinfo* results = nullptr;
    int rc;
    do {
        errno = 0;
        rc = getaddrinfo(inHost.c_str(), hasPort ? service.c_str() : nullptr, &hints, &results);
    } while (rc == EAI_SYSTEM && errno == EINTR);

    if (rc != 0) {
        if (results != nullptr)
            freeaddrinfo(results);
        // A name that does not resolve is a failure, never an empty success.
        if (rc == EAI_SYSTEM && errno != 0)
            return ServerNetTools::vThrowNativeCombo(VE_SRV_HOST_NOT_RESOLVED, errno);
        if (rc == EAI_MEMORY)
            return vThrowError(VE_MEMORY_FULL);
        return vThrowError(VE_SRV_HOST_NOT_RESOLVED);
    }
    AppendResults(results, inProtocol);
    freeaddrinfo(results);
    return VE_OK;
}

void XBsdAddrDnsQuery::AppendResults(const addrinfo* inResults, EProtocol inProtocol)
{
    const bool toV4 = ServerNetTools::ResolveToV4();
    const bool toV6 = ServerNetTools::ResolveToV6();
    const bool v4Fallback = ServerNetTools::ResolveWithV4Fallback();
    const bool keepMapped = ServerNetTools::WithV4mappedV6();
    const int otherProtocol = inProtocol == kTCP ? IPPROTO_UDP : IPPROTO_TCP;

    std::vector<XBsdNetAddr> fallbacks;
    for (const addrinfo* result = inResults; result != nullptr; result = result->ai_next) {
        if (result->ai_addr == nullptr)
            continue;
        const int family = result->ai_addr->sa_family;
        if (family != AF_INET && family != AF_INET6)
            continue;
        if (result->ai_protocol == otherProtocol)
            continue;
        XBsdNetAddr addr(result->ai_addr, -1);
        if (family == AF_INET6 && toV4 && !toV6)
            continue;
        if (family == AF_INET && toV6 && !toV4) {
            // Kept aside: a host reachable only over IPv4 (or a machine whose
            // IPv6 is off) must still be reachable under the IPv6-first policy.
            if (v4Fallback)
                fallbacks.push_back(addr);
            continue;
        }
        if (addr.IsV4MappedV6() && !keepMapped)
            continue;
        if (fList->ContainsIP(addr.GetIP()))
            continue;
        fList->PushXNetAddr(addr);
    }
    for (const XBsdNetAddr& addr : fallbacks) {
        if (!fList->ContainsIP(addr.GetIP()))
            fList->PushXNetAddr(addr);
    }
}

} // namespace qurn
