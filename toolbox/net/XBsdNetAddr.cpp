#include "XBsdNetAddr.h"

#include "ServerNetTools.h"
#include "StErrorContextInstaller.h"
#include "VErrorContext.h"
#include "VErrorBase.h"
#include "VNetErrors.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <net/if.h>

namespace qurn {

namespace {

constexpr size_t kMaxIPTextBytes = 46; // INET6_ADDRSTRLEN, terminating zero included

uint16_t PortToNet(int32_t inPort) { return htons(static_cast<uint16_t>(inPort)); }

} // namespace

XBsdNetAddr::XBsdNetAddr() : fIndex(-1) { std::memset(&fAddr, 0, sizeof(fAddr)); }

XBsdNetAddr::XBsdNetAddr(const sockaddr_storage& inAddr) : fAddr(inAddr), fIndex(-1) {}

XBsdNetAddr::XBsdNetAddr(const sockaddr_in& inAddr) : XBsdNetAddr()
{
    std::memcpy(&fAddr, &inAddr, sizeof(inAddr));
}

XBsdNetAddr::XBsdNetAddr(const sockaddr_in6& inAddr) : XBsdNetAddr()
{
    std::memcpy(&fAddr, &inAddr, sizeof(inAddr));
}

XBsdNetAddr::XBsdNetAddr(const sockaddr* inAddr, int32_t inIndex) : XBsdNetAddr()
{
    fIndex = inIndex;
    if (inAddr == nullptr)
        return;
    if (inAddr->sa_family == AF_INET)
        std::memcpy(&fAddr, inAddr, sizeof(sockaddr_in));
    else if (inAddr->sa_family == AF_INET6)
        std::memcpy(&fAddr, inAddr, sizeof(sockaddr_in6));
}

XBsdNetAddr::XBsdNetAddr(uint32_t inIPv4HostOrder, int32_t inPort) : XBsdNetAddr()
{
    FromIP4AndPort(htonl(inIPv4HostOrder), inPort);
}

VError XBsdNetAddr::FromIP4AndPort(uint32_t inIPv4NetOrder, int32_t inPort)
{
    std::memset(&fAddr, 0, sizeof(fAddr));
    auto* v4 = reinterpret_cast<sockaddr_in*>(&fAddr);
    v4->sin_family = AF_INET;
    v4->sin_port = PortToNet(inPort);
    v4->sin_addr.s_addr = inIPv4NetOrder;
    return VE_OK;
}

VError XBsdNetAddr::FromIP6AndPort(const in6_addr& inAddr, int32_t inPort)
{
    std::memset(&fAddr, 0, sizeof(fAddr));
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&fAddr);
    v6->sin6_family = AF_INET6;
    v6->sin6_port = PortToNet(inPort);
    v6->sin6_addr = inAddr;
    return VE_OK;
}

VError XBsdNetAddr::FromLocalAddr(int inDescriptor)
{
    if (inDescriptor < 0)
        return vThrowError(VE_INVALID_PARAMETER);
    sockaddr_storage addr{};
    socklen_t len = sizeof(addr);
    if (getsockname(inDescriptor, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return ServerNetTools::ThrowNativeOr(errno, VE_SRV_BAD_SOCKET);
    fAddr = addr;
    return VE_OK;
}

VError XBsdNetAddr::FromPeerAddr(int inDescriptor)
{
    if (inDescriptor < 0)
        return vThrowError(VE_INVALID_PARAMETER);
    sockaddr_storage addr{};
    socklen_t len = sizeof(addr);
    if (getpeername(inDescriptor, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return ServerNetTools::ThrowNativeOr(errno, VE_SRV_BAD_SOCKET);
    fAddr = addr;
    return VE_OK;
}

VError XBsdNetAddr::FromIpAndPort(const std::string& inIP, int32_t inPort)
{
    StErrorContextInstaller scope(true, true);
    VError err = VE_INVALID_PARAMETER;
    if (ServerNetTools::ConvertFromV4())
        err = FromIpAndPort(AF_INET, inIP, inPort);
    if (err != VE_OK && ServerNetTools::ConvertFromV6())
        err = FromIpAndPort(AF_INET6, inIP, inPort);
    // A text that is the second family is no failure of the first.
    if (err == VE_OK && scope.GetContext() != nullptr)
        scope.GetContext()->Flush();
    return err;
}

VError XBsdNetAddr::FromIpAndPort(int inFamily, const std::string& inIP, int32_t inPort)
{
    if (inFamily != AF_INET && inFamily != AF_INET6)
        return vThrowError(VE_SRV_UNSUPPORTED_FAMILY);
    // The text must fit the system's longest address text with its zero, and
    // an embedded zero would make the parser read only a prefix.
    if (inIP.size() >= kMaxIPTextBytes || inIP.find('\0') != std::string::npos)
        return vThrowError(VE_INVALID_PARAMETER);
    unsigned char raw[sizeof(in6_addr)] = {};
    errno = 0;
    int rc = inet_pton(inFamily, inIP.c_str(), raw);
    if (rc == 0)
        return vThrowError(VE_INVALID_PARAMETER);
    if (rc < 0)
        return ServerNetTools::vThrowNativeCombo(VE_INVALID_PARAMETER, errno);
    if (inFamily == AF_INET) {
        uint32_t v4;
        std::memcpy(&v4, raw, sizeof(v4));
        return FromIP4AndPort(v4, inPort);
    }
    in6_addr v6;
    std::memcpy(&v6, raw, sizeof(v6));
    return FromIP6AndPort(v6, inPort);
}

void XBsdNetAddr::SetAddr(const sockaddr_storage& inAddr) { fAddr = inAddr; }

void XBsdNetAddr::FillAddrStorage(sockaddr_storage* outAddr) const
{
    if (outAddr != nullptr)
        *outAddr = fAddr;
}

socklen_t XBsdNetAddr::GetAddrLen() const
{
    if (IsV4())
        return sizeof(sockaddr_in);
    if (IsV6())
        return sizeof(sockaddr_in6);
    return sizeof(sockaddr_storage);
}

std::string XBsdNetAddr::GetIP(int32_t* outVersion) const
{
    char text[kMaxIPTextBytes] = {};
    const char* done = nullptr;
    if (IsV4()) {
        done = inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&fAddr)->sin_addr, text, sizeof(text));
        if (outVersion != nullptr)
            *outVersion = 4;
    } else if (IsV6()) {
        done = inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&fAddr)->sin6_addr, text, sizeof(text));
        if (outVersion != nullptr)
            *outVersion = 6;
    } else {
        vThrowError(VE_SRV_UNSUPPORTED_FAMILY);
        return std::string();
    }
    return done != nullptr ? std::string(text) : std::string();
}

int32_t XBsdNetAddr::GetPort() const
{
    if (IsV4())
        return ntohs(reinterpret_cast<const sockaddr_in*>(&fAddr)->sin_port);
    if (IsV6())
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&fAddr)->sin6_port);
    vThrowError(VE_SRV_UNSUPPORTED_FAMILY);
    return 0;
}

std::string XBsdNetAddr::GetName() const
{
    if (fIndex < 1)
        return std::string();
    char name[IF_NAMESIZE] = {};
    if (if_indextoname(static_cast<unsigned>(fIndex), name) == nullptr)
        return std::string();
    return std::string(name);
}

bool XBsdNetAddr::IsV4MappedV6() const
{
    if (!IsV6())
        return false;
    const in6_addr a = GetV6();
    static const unsigned char kPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return std::memcmp(a.s6_addr, kPrefix, sizeof(kPrefix)) == 0;
}

bool XBsdNetAddr::IsLoopBack() const
{
    if (IsV4())
        return GetV4() == htonl(INADDR_LOOPBACK);
    if (IsV6()) {
        const in6_addr a = GetV6();
        return IN6_IS_ADDR_LOOPBACK(&a);
    }
    return false;
}

bool XBsdNetAddr::IsAny() const
{
    if (IsV4())
        return GetV4() == htonl(INADDR_ANY);
    if (IsV6()) {
        const in6_addr a = GetV6();
        return IN6_IS_ADDR_UNSPECIFIED(&a);
    }
    return false;
}

uint32_t XBsdNetAddr::GetV4() const
{
    if (IsV4())
        return reinterpret_cast<const sockaddr_in*>(&fAddr)->sin_addr.s_addr;
    if (IsV6()) {
        uint32_t v4;
        std::memcpy(&v4, reinterpret_cast<const sockaddr_in6*>(&fAddr)->sin6_addr.s6_addr + 12, sizeof(v4));
        return v4;
    }
    return 0;
}

in6_addr XBsdNetAddr::GetV6() const
{
    in6_addr a{};
    if (IsV6())
        a = reinterpret_cast<const sockaddr_in6*>(&fAddr)->sin6_addr;
    return a;
}

} // namespace qurn
