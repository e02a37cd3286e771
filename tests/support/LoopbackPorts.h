// LoopbackPorts.h - sockets on 127.0.0.1, and ports there where a connection
// fails in a known way, whatever the machine's speed: one refuses every
// connection, one never answers. Each holds its port for its own life, so no
// other program takes it.
#pragma once

#include <cstdint>

namespace qurn_test {

// A TCP socket bound to 127.0.0.1 on a port the system chooses (outPort), or
// -1; the caller closes it.
int BoundLoopbackSocket(uint16_t& outPort);

// A socket bound to a port the system chooses and never listening: the system
// refuses every connection to it (ECONNREFUSED).
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    bool Ok() const { return fPort > 0; }
    uint16_t Port() const { return fPort; }

private:
    int fDescriptor = -1;
    uint16_t fPort = 0;
};

// A listener whose queue of connections is full and never accepted from: the
// system drops every new connection's first packet, so a connection to it
// stays pending until the client's own time limit ends it.
class UnansweredPort {
public:
    UnansweredPort();
    ~UnansweredPort();
    UnansweredPort(const UnansweredPort&) = delete;
    UnansweredPort& operator=(const UnansweredPort&) = delete;

    // True once the queue is known to be full.
    bool Ok() const { return fPort > 0; }
    uint16_t Port() const { return fPort; }

private:
    int fListener = -1;
    int fFiller = -1; // the connection that fills the queue
    uint16_t fPort = 0;
};

} // namespace qurn_test
