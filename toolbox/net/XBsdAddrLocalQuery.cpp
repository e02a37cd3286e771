#include "XBsdAddrLocalQuery.h"

#include "ServerNetTools.h"
#include "VErrorBase.h"
#include "VNetAddressList.h"
#include "VNetErrors.h"

#include <cerrno>
#include <ifaddrs.h>
#include <net/if.h>
#include <string>

namespace qurn {

VError XBsdAddrLocalQuery::FillAddrList()
{
    if (fList == nullptr)
        return VE_INVALID_PARAMETER;
    ifaddrs* entries = nullptr;
    if (getifaddrs(&entries) != 0)
        return ServerNetTools::vThrowNativeCombo(VE_SRV_NO_INTERFACES, errno);
    const bool keepV4 = ServerNetTools::ListV4();
    const bool keepV6 = ServerNetTools::ListV6();
    for (ifaddrs* entry = entries; entry != nullptr; entry = entry->ifa_next) {
        // Entries without an address and link-layer (packet) entries carry no IP address.
        if (entry->ifa_addr == nullptr)
            continue;
        const int family = entry->ifa_addr->sa_family;
        if (!((family == AF_INET && keepV4) || (family == AF_INET6 && keepV6)))
            continue;
        // Alias labels ("eth0:1") name no interface of their own.
        std::string name = entry->ifa_name != nullptr ? entry->ifa_name : "";
        const size_t colon = name.find(':');
        if (colon != std::string::npos)
            name.resize(colon);
        int32_t index = -1;
        errno = 0;
        const unsigned found = if_nametoindex(name.c_str());
        if (found == 0) {
            if (errno != 0)
                _ThrowNativeError(errno);
        } else {
            index = static_cast<int32_t>(found);
        }
        fList->PushXNetAddr(XBsdNetAddr(entry->ifa_addr, index));
    }
    freeifaddrs(entries);
    return VE_OK;
}

} // namespace qurn
