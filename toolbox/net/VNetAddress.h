// VNetAddress.h - a portable IPv4 or IPv6 socket address with port and
// interface index, and its classification (loopback, any, private, link-local,
// unique local). Conversions from text obey the IP policy.
#pragma once

#include "VObject.h"
#include "XBsdNetAddr.h"

#include <string>

namespace qurn {

class VString;

class VNetAddress : public VObject {
public:
    VNetAddress() = default;
    // The policy's "any" address (:: when ListV6, else 0.0.0.0) with the port.
    explicit VNetAddress(int32_t inPort);
    explicit VNetAddress(const sockaddr_storage& inAddr) : fAddr(inAddr) {}
    explicit VNetAddress(const sockaddr_in& inAddr) : fAddr(inAddr) {}
    explicit VNetAddress(const sockaddr_in6& inAddr) : fAddr(inAddr) {}
    explicit VNetAddress(const XBsdNetAddr& inAddr) : fAddr(inAddr) {}
    // IPv4 address in network byte order.
    VNetAddress(uint32_t inIPv4NetOrder, int32_t inPort);
    VNetAddress(const in6_addr& inAddr, int32_t inPort);
    // An empty text or one IsAny accepts stands for GetAnyIP(); a text that does
    // not convert leaves the address empty (family 0) with the error recorded.
    VNetAddress(const std::string& inIP, int32_t inPort);
    VNetAddress(const VString& inIP, int32_t inPort);
    VNetAddress(const char* inIP, int32_t inPort) : VNetAddress(std::string(inIP != nullptr ? inIP : ""), inPort) {}
    ~VNetAddress() override = default;

    // "::" when ListV6 or PromoteAnyToV6, else "0.0.0.0".
    static std::string GetAnyIP();
    // "::1" when ListV6, else "127.0.0.1".
    static std::string GetLoopbackIP();

    VError FromAnyIpAndPort(int32_t inPort);
    VError FromIpAndPort(const std::string& inIP, int32_t inPort) { return fAddr.FromIpAndPort(inIP, inPort); }
    VError FromLocalAddr(int inDescriptor) { return fAddr.FromLocalAddr(inDescriptor); }
    VError FromPeerAddr(int inDescriptor) { return fAddr.FromPeerAddr(inDescriptor); }

    const sockaddr_storage& GetAddr() const { return fAddr.GetAddr(); }
    const sockaddr* GetSockAddr() const { return fAddr.GetSockAddr(); }
    socklen_t GetAddrLen() const { return fAddr.GetAddrLen(); }
    std::string GetIP(int32_t* outVersion = nullptr) const { return fAddr.GetIP(outVersion); }
    void GetIP(VString& outIP, int32_t* outVersion = nullptr) const;
    std::string GetName() const { return fAddr.GetName(); }
    int32_t GetIndex() const { return fAddr.GetIndex(); }
    int32_t GetPort() const { return fAddr.GetPort(); }
    int GetPfFamily() const { return fAddr.GetPfFamily(); }
    void SetAddr(const sockaddr_storage& inAddr) { fAddr.SetAddr(inAddr); }
    void FillAddrStorage(sockaddr_storage* outAddr) const { fAddr.FillAddrStorage(outAddr); }
    const XBsdNetAddr& GetXAddr() const { return fAddr; }

    bool IsV4() const { return fAddr.IsV4(); }
    bool IsV6() const { return fAddr.IsV6(); }
    bool IsV4MappedV6() const { return fAddr.IsV4MappedV6(); }
    bool IsLoopBack() const { return fAddr.IsLoopBack(); }
    bool IsAny() const { return fAddr.IsAny(); }
    // IPv4 169.254.0.0/16.
    bool IsAPIPA() const;
    // IPv6 fc00::/7; outLocallyAssigned gets the lowest bit of the first byte.
    bool IsULA(bool* outLocallyAssigned = nullptr) const;
    // Private IPv4 ranges and APIPA; IPv6 link-local and unique local.
    bool IsLocal() const;
    // APIPA, or unique local with the locally-assigned bit.
    bool IsLocallyAssigned() const;
    // "en0,v4,Local": interface name, family, then the classes that apply.
    std::string GetProperties(const std::string& inSeparator) const;

    void FillIpV4(uint32_t* outIPv4NetOrder) const;
    void FillIpV6(in6_addr* outAddr) const;

private:
    XBsdNetAddr fAddr;
};

} // namespace qurn
