// XBsdAddrLocalQuery.h - fills an address list from the local interfaces.
#pragma once

#include "VError.h"

namespace qurn {

class VNetAddressList;

class XBsdAddrLocalQuery {
public:
    explicit XBsdAddrLocalQuery(VNetAddressList* inList) : fList(inList) {}
    // Appends the interface addresses of the families the policy lists, in the
    // system's order, loopback included, each with its interface index.
    VError FillAddrList();

private:
    VNetAddressList* fList;
};

} // namespace qurn
