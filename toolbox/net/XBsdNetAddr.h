// XBsdNetAddr.h - one IPv4 or IPv6 BSD socket address with its interface index.
//
// Ports and addresses are kept in network byte order, as the socket interface
// keeps them; the accessors give ports in host order. The IP policy of the
// network manager decides which families an address text may be.
#pragma once

#include "VError.h"

#include <cstdint>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>

namespace qurn {

class XBsdNetAddr {
public:
    XBsdNetAddr();
    explicit XBsdNetAddr(const sockaddr_storage& inAddr);
    explicit XBsdNetAddr(const sockaddr_in& inAddr);
    explicit XBsdNetAddr(const sockaddr_in6& inAddr);
    // Copies by the address's family (IPv4 or IPv6); any other family leaves it empty.
    XBsdNetAddr(const sockaddr* inAddr, int32_t inIndex);
    // An IPv4 address in host byte order and a port.
    XBsdNetAddr(uint32_t inIPv4HostOrder, int32_t inPort);

    // IPv4 address in network byte order.
    VError FromIP4AndPort(uint32_t inIPv4NetOrder, int32_t inPort);
    VError FromIP6AndPort(const in6_addr& inAddr, int32_t inPort);

    // The socket's own or peer address.
    VError FromLocalAddr(int inDescriptor);
    VError FromPeerAddr(int inDescriptor);

    // Address text (no brackets) under the IP policy: IPv4 first when allowed, then IPv6.
    VError FromIpAndPort(const std::string& inIP, int32_t inPort);
    // Address text of one family (AF_INET or AF_INET6).
    VError FromIpAndPort(int inFamily, const std::string& inIP, int32_t inPort);

    void SetAddr(const sockaddr_storage& inAddr);
    void FillAddrStorage(sockaddr_storage* outAddr) const;
    const sockaddr_storage& GetAddr() const { return fAddr; }
    const sockaddr* GetSockAddr() const { return reinterpret_cast<const sockaddr*>(&fAddr); }
    // 16 for IPv4, 28 for IPv6, the whole storage otherwise.
    socklen_t GetAddrLen() const;
    int GetPfFamily() const { return fAddr.ss_family; }
    int32_t GetIndex() const { return fIndex; }
    void SetIndex(int32_t inIndex) { fIndex = inIndex; }

    // The address as text; outVersion gets 4 or 6. Another family records
    // 'srvr' 55 and gives an empty text.
    std::string GetIP(int32_t* outVersion = nullptr) const;
    // Port in host byte order; 0 (and 'srvr' 55 recorded) for another family.
    int32_t GetPort() const;
    // The interface's name when the index is known, else empty.
    std::string GetName() const;

    bool IsV4() const { return fAddr.ss_family == AF_INET; }
    bool IsV6() const { return fAddr.ss_family == AF_INET6; }
    bool IsV4MappedV6() const;
    bool IsLoopBack() const;
    bool IsAny() const;
    // The IPv4 address (network byte order), or the last 4 bytes of an IPv6 address.
    uint32_t GetV4() const;
    // The 16 address bytes of an IPv6 address (zero for another family).
    in6_addr GetV6() const;

private:
    sockaddr_storage fAddr;
    int32_t fIndex;
};

} // namespace qurn
