/*
 * Passes the list itself to a query object, which fills it from the local interfaces or from name
 * resolution.
 */
#include "VNetAddressList.h"

#include "NetText_p.h"
#include "XBsdAddrDnsQuery.h"
#include "XBsdAddrLocalQuery.h"

namespace qurn {

VError VNetAddressList::FromLocalInterfaces() { return XBsdAddrLocalQuery(this).FillAddrList(); }

VError VNetAddressList::FromDnsQuery(const std::string& inHost, int32_t inPort)
{
    return XBsdAddrDnsQuery(this).FillAddrList(inHost, inPort, XBsdAddrDnsQuery::kTCP);
}

VError VNetAddressList::FromDnsQuery(const VString& inHost, int32_t inPort)
{
    return FromDnsQuery(nettext::ToUTF8(inHost), inPort);
}

bool VNetAddressList::ContainsIP(const std::string& inIP) const
{
    // Characters are compared, not address bytes, so another spelling of the same address is not
    // found.
    for (const VNetAddress& addr : fList) {
        if (addr.GetIP() == inIP)
            return true;
    }
    return false;
}

} // namespace qurn
