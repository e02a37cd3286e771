// XBsdTCPSocket.h - one TCP connection, or listening endpoint, over a BSD
// socket descriptor, with an optional TLS delegate.
//
// Sockets are made only by the factories (NewClientConnectedSock,
// NewServerListeningSock, Accept); the caller owns and deletes them. Waits
// poll in steps of at most 50 ms. Writes never raise SIGPIPE. Time-outs (50)
// and the peer's close (59) of reads are returned without being recorded.
#pragma once

#include "VObject.h"
#include "VError.h"

#include <cstdint>
#include <string>

namespace qurn {

class VString;
class VKeyCertChain;
class VNetAddress;
class VNetAddressList;
class VSslDelegate;

class XBsdTCPSocket : public VObject {
public:
    enum EKind : int32_t { kKindNone = 0, kKindListening = 1, kKindAccepted = 2, kKindClient = 3 };
    // What a wait watches for.
    enum FdSet : int32_t { kRead = 0, kWrite = 1, kExcept = 2 };

    // Resolves the host (name or address text) under the IP policy and tries
    // its addresses in order, each with the connect time limit; returns a
    // connected, blocking socket or null. The host is what TLS later verifies.
    // On null the error context holds why: 'srvr' 57 for a name that does not
    // resolve, and per address tried its native error or 50 for a time-out.
    static XBsdTCPSocket* NewClientConnectedSock(const VString& inHost, int32_t inPort, int32_t inTimeoutMs);
    static XBsdTCPSocket* NewClientConnectedSock(const std::string& inHost, int32_t inPort, int32_t inTimeoutMs);
    static XBsdTCPSocket* NewClientConnectedSock(const char* inHost, int32_t inPort, int32_t inTimeoutMs)
    {
        return NewClientConnectedSock(std::string(inHost != nullptr ? inHost : ""), inPort, inTimeoutMs);
    }
    // The same over addresses already resolved; inPeerName (the name to
    // verify under TLS) may be empty, and the connected address's text is then used.
    static XBsdTCPSocket* NewClientConnectedSock(const VNetAddressList& inAddresses, int32_t inTimeoutMs,
                                                 const std::string& inPeerName);

    // A listening, non-blocking socket on an address, or null. inDescriptor is
    // -1 to create one, or an already bound descriptor that stays the caller's
    // on failure.
    static XBsdTCPSocket* NewServerListeningSock(const VNetAddress& inAddress, int inDescriptor, bool inReuseAddress);
    // The same on the policy's "any" address and a port (0 lets the system choose).
    static XBsdTCPSocket* NewServerListeningSock(int32_t inPort, int inDescriptor, bool inReuseAddress);

    ~XBsdTCPSocket() override;
    XBsdTCPSocket(const XBsdTCPSocket&) = delete;
    XBsdTCPSocket& operator=(const XBsdTCPSocket&) = delete;

    // Connects to the address within the time limit, the socket left blocking;
    // a failure is recorded: its native error, or 50 for a time-out.
    VError Connect(const VNetAddress& inAddress, int32_t inTimeoutMs);
    VError Listen(const VNetAddress& inAddress, bool inAlreadyBound, bool inReuseAddress);
    // A new accepted (blocking) socket, or null; a time-out of 0 does not wait.
    XBsdTCPSocket* Accept(int32_t inTimeoutMs);

    // Waits until the descriptor is ready for the set: 'srvr' 51 for
    // descriptor -1, 50 for a negative time-out or when time runs out (a
    // time-out of 0 polls once). outElapsedMs gets the time waited.
    static VError WaitFor(int inDescriptor, FdSet inSet, int32_t inTimeoutMs, int32_t* outElapsedMs);
    VError WaitForConnect(int32_t inTimeoutMs, int32_t* outElapsedMs);
    VError WaitForWrite(int32_t inTimeoutMs, int32_t* outElapsedMs);
    VError WaitForRead(int32_t inTimeoutMs, int32_t* outElapsedMs);
    VError WaitForAccept(int32_t inTimeoutMs, int32_t* outElapsedMs);

    // One receive of at most *ioLength bytes; *ioLength becomes the count.
    // 59 when the peer closed (count 0), 52 when it would block.
    VError Read(void* outBuffer, uint32_t* ioLength);
    // One send of at most *ioLength bytes; *ioLength becomes the count sent
    // (callers loop over partial writes). The flag has no effect.
    VError Write(const void* inBuffer, uint32_t* ioLength, bool inWithEmptyTail = false);
    // A receive or send that waits within the time limit. A send is tried at
    // once and waits only when the socket has no room, then sends what the
    // socket holds (never waiting for room for every byte, even in blocking
    // mode); a receive waits first unless the last one filled its whole
    // buffer (more bytes are then most likely there already).
    VError ReadWithTimeout(void* outBuffer, uint32_t* ioLength, int32_t inTimeoutMs, int32_t* outElapsedMs);
    VError WriteWithTimeout(const void* inBuffer, uint32_t* ioLength, int32_t inTimeoutMs, int32_t* outElapsedMs,
                            bool inWithEmptyTail = false);

    // Ends the connection (TLS close notification, shutdown of writing,
    // optionally a drain of up to 3 s) and closes the descriptor. A second
    // Close returns the bad-descriptor error.
    VError Close(bool inWithDrain);
    // Reads and discards incoming bytes until the peer stops or time runs out.
    static void TrashWithTimeout(int inDescriptor, int32_t inTimeoutMs, int32_t* outElapsedMs);

    // True when the peer has closed its end or the connection failed and no
    // received byte is left to read; false while it stands or bytes still
    // wait. Never blocks and consumes nothing (a zero-byte send cannot tell
    // a closed peer on Linux).
    bool IsPeerClosed() const;

    VError SetBlocking(bool inBlocking);
    bool IsBlocking() const;
    VError SetNoDelay(bool inNoDelay);

    // Client sockets start a TLS client that verifies the server; accepted
    // sockets a TLS server with the chain (or the context's default
    // certificate). Other kinds: 'srvr' 56.
    VError PromoteToSSL(VKeyCertChain* inKeyChain);
    // Completes the TLS handshake of a promoted socket within the time limit,
    // so that a refused certificate shows before any data is sent: 0 when
    // done, 'srvr' 58 when the peer is not trusted, 50 when time runs out,
    // 56 for a socket that was not promoted.
    VError CompleteSSLHandShake(int32_t inTimeoutMs);
    bool IsSSL() const { return fSslDelegate != nullptr; }

    // The peer's address text for a client socket, the local one otherwise.
    std::string GetIP() const;
    void GetIP(VString& outIP) const;
    int32_t GetPort() const { return fServicePort; }
    int32_t GetServicePort() const { return fServicePort; }
    VError SetServicePort(int32_t inPort)
    {
        fServicePort = inPort;
        return VE_OK;
    }
    int GetRawSocket() const { return fDescriptor; }
    EKind GetKind() const { return fKind; }

private:
    explicit XBsdTCPSocket(int inDescriptor) : fDescriptor(inDescriptor) {}

    // One recv or send with the flags, and their errors as Read and Write give them.
    VError _Receive(void* outBuffer, uint32_t* ioLength, int inFlags);
    VError _Send(const void* inBuffer, uint32_t* ioLength, int inFlags);
    VError DoTLSReadWithTimeout(void* outBuffer, uint32_t* ioLength, int32_t inTimeoutMs, int32_t* outElapsedMs);
    VError DoTLSWriteWithTimeout(const void* inBuffer, uint32_t* ioLength, int32_t inTimeoutMs, int32_t* outElapsedMs);

    int32_t fDescriptor;
    int32_t fServicePort = -1;
    EKind fKind = kKindNone;
    // The last plain read filled the caller's whole buffer.
    bool fLastReadFilled = false;
    VSslDelegate* fSslDelegate = nullptr;
    // The host name or address text a client connected to, verified under TLS.
    std::string fPeerName;
};

} // namespace qurn
