// VNetAddressList.h - an ordered list of socket addresses, filled from the
// machine's interfaces or from name resolution under the IP policy.
#pragma once

#include "VObject.h"
#include "VNetAddress.h"

#include <string>
#include <vector>

namespace qurn {

class VNetAddressList : public VObject {
public:
    using const_iterator = std::vector<VNetAddress>::const_iterator;

    VNetAddressList() = default;
    ~VNetAddressList() override = default;

    // Appends the addresses of the local interfaces that the policy lists.
    VError FromLocalInterfaces();
    // Appends the TCP addresses of a host name or address text; a port of 0
    // means none. A host the resolver does not know is an error.
    VError FromDnsQuery(const std::string& inHost, int32_t inPort);
    VError FromDnsQuery(const VString& inHost, int32_t inPort);
    VError FromDnsQuery(const char* inHost, int32_t inPort)
    {
        return FromDnsQuery(std::string(inHost != nullptr ? inHost : ""), inPort);
    }

    const_iterator begin() const { return fList.begin(); }
    const_iterator end() const { return fList.end(); }
    size_t size() const { return fList.size(); }
    bool empty() const { return fList.empty(); }
    const VNetAddress& operator[](size_t inIndex) const { return fList[inIndex]; }

    void PushXNetAddr(const XBsdNetAddr& inAddr) { fList.emplace_back(inAddr); }
    void PushNetAddr(const VNetAddress& inAddr) { fList.push_back(inAddr); }
    // Whether an address with the same text (port not compared) is listed.
    bool ContainsIP(const std::string& inIP) const;

private:
    std::vector<VNetAddress> fList;
};

} // namespace qurn
