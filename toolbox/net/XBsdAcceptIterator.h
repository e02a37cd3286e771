// XBsdAcceptIterator.h - waits on several listening sockets at once and hands
// out their new connections, one per call, in the order of the sockets.
#pragma once

#include "VObject.h"
#include "VError.h"

#include <cstddef>
#include <vector>

namespace qurn {

class XBsdTCPSocket;

class XBsdAcceptIterator : public VObject {
public:
    XBsdAcceptIterator() = default;
    ~XBsdAcceptIterator() override = default;

    // The iterator does not own the listening sockets.
    VError AddServiceSocket(XBsdTCPSocket* inSocket);
    VError ClearServiceSockets();

    // The next accepted connection: from the sockets an earlier wait found
    // ready, else after a new wait of at most inTimeoutMs ('srvr' 50 when
    // nothing came). 0 with a null socket when the ready sockets had nothing
    // left to accept; the two-argument form then waits anew once.
    VError GetNewConnectedSocket(XBsdTCPSocket** outSocket, int32_t inTimeoutMs, bool* outFromEarlierWait);
    VError GetNewConnectedSocket(XBsdTCPSocket** outSocket, int32_t inTimeoutMs);

private:
    bool IsReady(int inDescriptor) const;

    std::vector<XBsdTCPSocket*> fServiceSockets;
    size_t fCursor = 0; // == fServiceSockets.size() when no earlier wait's result remains
    std::vector<int> fReadySet;
};

} // namespace qurn
