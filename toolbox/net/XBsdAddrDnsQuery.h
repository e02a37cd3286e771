// XBsdAddrDnsQuery.h - fills an address list by name resolution under the IP policy.
#pragma once

#include "VError.h"

#include <cstdint>
#include <netdb.h>
#include <string>

namespace qurn {

class VNetAddressList;

class XBsdAddrDnsQuery {
public:
    enum EProtocol { kTCP = 0, kUDP = 1 };

    explicit XBsdAddrDnsQuery(VNetAddressList* inList) : fList(inList) {}

    // An address text with a port is appended as it is; a name is resolved.
    // A port of 0 means none (the addresses then carry port 0).
    VError FillAddrList(const std::string& inHost, int32_t inPort, EProtocol inProtocol);

    // Appends the resolver's results that the policy keeps, in order, without
    // duplicate addresses. Under the IPv6-first policy the IPv4 results follow
    // the IPv6 ones, so a connection can fall back to them.
    void AppendResults(const addrinfo* inResults, EProtocol inProtocol);

private:
    VNetAddressList* fList;
};

} // namespace qurn
