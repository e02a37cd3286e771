/*
 * Builds socket addresses from ports, raw addresses or text and sorts them into classes by their
 * leading bits. Storage and conversion lie in fAddr, while ServerNetTools supplies the IP policy
 * that decides between the IPv4 and IPv6 wildcards. IPv4 values travel in network byte order and
 * are turned to host order just for the mask tests.
 */
#include "VNetAddress.h"

#include "NetText_p.h"
#include "ServerNetTools.h"
#include "VErrorBase.h"

#include <arpa/inet.h>

namespace qurn {

VNetAddress::VNetAddress(int32_t inPort) { FromAnyIpAndPort(inPort); }

VNetAddress::VNetAddress(uint32_t inIPv4NetOrder, int32_t inPort) { fAddr.FromIP4AndPort(inIPv4NetOrder, inPort); }

VNetAddress::VNetAddress(const in6_addr& inAddr, int32_t inPort) { fAddr.FromIP6AndPort(inAddr, inPort); }

VNetAddress::VNetAddress(const std::string& inIP, int32_t inPort)
{
    std::string ip = inIP;
    if (ip.empty() || ServerNetTools::IsAny(ip))
        ip = GetAnyIP();
    VError err = fAddr.FromIpAndPort(ip, inPort);
    if (err != VE_OK)
        _ThrowError(err);
}

VNetAddress::VNetAddress(const VString& inIP, int32_t inPort) : VNetAddress(nettext::ToUTF8(inIP), inPort) {}

void VNetAddress::GetIP(VString& outIP, int32_t* outVersion) const { outIP = nettext::ToVString(GetIP(outVersion)); }

std::string VNetAddress::GetAnyIP()
{
    return (ServerNetTools::ListV6() || ServerNetTools::PromoteAnyToV6()) ? "::" : "0.0.0.0";
}

std::string VNetAddress::GetLoopbackIP() { return ServerNetTools::ListV6() ? "::1" : "127.0.0.1"; }

VError VNetAddress::FromAnyIpAndPort(int32_t inPort)
{
    if (ServerNetTools::ListV6())
        return fAddr.FromIP6AndPort(in6addr_any, inPort);
    return fAddr.FromIP4AndPort(htonl(INADDR_ANY), inPort);
}

bool VNetAddress::IsAPIPA() const { return IsV4() && (ntohl(fAddr.GetV4()) & 0xFFFF0000u) == 0xA9FE0000u; }

// The mask drops the lowest bit, so first bytes 0xFC and 0xFD both pass; for 0xFD the flag becomes
// true. On a false result the flag is left untouched, so a caller must set it beforehand.
bool VNetAddress::IsULA(bool* outLocallyAssigned) const
{
    if (!IsV6())
        return false;
    const unsigned char first = fAddr.GetV6().s6_addr[0];
    if ((first & 0xFE) != 0xFC)
        return false;
    if (outLocallyAssigned != nullptr)
        *outLocallyAssigned = (first & 0x01) != 0;
    return true;
}

bool VNetAddress::IsLocal() const
{
    if (IsV4()) {
        const uint32_t a = ntohl(fAddr.GetV4());
        return (a & 0xFF000000u) == 0x0A000000u      // 10.0.0.0/8
               || (a & 0xFFF00000u) == 0xAC100000u   // 172.16.0.0/12
               || (a & 0xFFFF0000u) == 0xC0A80000u   // 192.168.0.0/16
               || IsAPIPA();
    }
    if (IsV6()) {
        const in6_addr a = fAddr.GetV6();
        return IN6_IS_ADDR_LINKLOCAL(&a) || IsULA();
    }
    return false;
}

bool VNetAddress::IsLocallyAssigned() const
{
    bool assigned = false;
    return IsAPIPA() || (IsULA(&assigned) && assigned);
}

std::string VNetAddress::GetProperties(const std::string& inSeparator) const
{
    std::string text = GetName();
    if (!text.empty())
        text += inSeparator;
    if (IsV4())
        text += "v4";
    else if (IsV6())
        text += "v6";
    const struct {
        bool fApplies;
        const char* fWord;
    } kWords[] = {
        {IsV4MappedV6(), "v4 mapped v6"}, {IsLoopBack(), "loopback"}, {IsAny(), "any"},   {IsAPIPA(), "APIPA"},
        {IsULA(), "ULA"},                 {IsLocal(), "Local"},       {IsLocallyAssigned(), "LocallyAssigned"},
    };
    for (const auto& word : kWords) {
        if (word.fApplies) {
            text += inSeparator;
            text += word.fWord;
        }
    }
    return text;
}

void VNetAddress::FillIpV4(uint32_t* outIPv4NetOrder) const
{
    if (outIPv4NetOrder != nullptr)
        *outIPv4NetOrder = fAddr.GetV4();
}

void VNetAddress::FillIpV6(in6_addr* outAddr) const
{
    if (outAddr != nullptr)
        *outAddr = fAddr.GetV6();
}

} // namespace qurn
