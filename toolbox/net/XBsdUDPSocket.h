// XBsdUDPSocket.h - a UDP socket that joins a multicast group.
#pragma once

#include "VObject.h"
#include "VError.h"

#include <cstdint>
#include <string>

namespace qurn {

class VNetAddress;

class XBsdUDPSocket : public VObject {
public:
    // A socket bound to the policy's "any" address and the port (0 lets the
    // system choose), member of the group; null on failure.
    static XBsdUDPSocket* NewMulticastSock(const std::string& inGroup, int32_t inPort);

    // Closes the descriptor when its owner has not.
    ~XBsdUDPSocket() override;
    XBsdUDPSocket(const XBsdUDPSocket&) = delete;
    XBsdUDPSocket& operator=(const XBsdUDPSocket&) = delete;

    // One datagram; a longer one is cut to *ioLength bytes. outFrom gets the sender.
    VError Read(void* outBuffer, uint32_t* ioLength, VNetAddress* outFrom);
    // One datagram of the whole length to the address.
    VError Write(const void* inBuffer, uint32_t inLength, const VNetAddress& inTo);
    VError SetBlocking(bool inBlocking);
    VError Close();
    int GetRawSocket() const { return fDescriptor; }

private:
    explicit XBsdUDPSocket(int inDescriptor) : fDescriptor(inDescriptor) {}

    int32_t fDescriptor;
};

} // namespace qurn
