// VSslDelegate.h - one TLS connection over a connected socket descriptor.
//
// A delegate does the TLS reads, writes and shutdown of a promoted socket. The
// client verifies the server's certificate chain against the trusted roots and
// its name (or address) against the host it was asked to reach. The handshake
// runs inside the first read or write. Writes never raise SIGPIPE.
#pragma once

#include "VObject.h"
#include "VError.h"

#include <cstdint>
#include <string>

typedef struct ssl_st SSL;

namespace qurn {

class VKeyCertChain;

class VSslDelegate : public VObject {
public:
    // What the last operation waits for.
    enum EState : int32_t {
        kStateNone = 0,
        kStateWantsRead = 1,
        kStateWantsWrite = 2,
        kStatePeerClosed = 3,
    };

    // The OpenSSL connection, owned by its delegate.
    class XConnection : public VObject {
    public:
        explicit XConnection(SSL* inSsl) : fSsl(inSsl) {}
        ~XConnection() override;
        XConnection(const XConnection&) = delete;
        XConnection& operator=(const XConnection&) = delete;
        SSL* GetSSL() const { return fSsl; }

    private:
        SSL* fSsl;
    };

    // A client connection that verifies the server: inPeerName is the host
    // name (checked against the certificate's DNS subject alternative names
    // alone, never the subject's common name, and sent as SNI) or the address
    // text that was connected to (checked against its IP ones). An empty name cannot be verified and is
    // refused. The chain, when given, is offered as client certificate.
    static VSslDelegate* NewClientDelegate(int inDescriptor, VKeyCertChain* inKeyChain, const std::string& inPeerName);
    // A server connection. Without a chain the context's default certificate
    // and key are used. With inVerifyClient the client must present a
    // certificate that the trusted roots vouch for.
    static VSslDelegate* NewServerDelegate(int inDescriptor, VKeyCertChain* inKeyChain, bool inVerifyClient);

    ~VSslDelegate() override;
    VSslDelegate(const VSslDelegate&) = delete;
    VSslDelegate& operator=(const VSslDelegate&) = delete;

    // One TLS read or write of at most *ioLength bytes; *ioLength becomes the
    // count. 'srvr' 52 asks to retry when the socket is ready for GetState();
    // 59 when the peer closed; 58 when the peer's certificate was refused.
    VError Read(void* outBuffer, uint32_t* ioLength);
    VError Write(const void* inBuffer, uint32_t* ioLength);
    // Decrypted bytes already waiting.
    uint32_t GetBufferedDataLen() const;
    // Sends the close notification.
    VError Shutdown();
    // One client handshake step: 0 when done or waiting to read.
    VError HandShake();
    // Drives the handshake on: 0 when it is complete, 'srvr' 52 to retry when
    // the socket is ready for GetState(), 58 when the peer's certificate or
    // name was refused, 41 for any other failure.
    VError ContinueHandShake();
    EState GetState() const { return fState; }

private:
    explicit VSslDelegate(XConnection* inConnection) : fConnection(inConnection) {}
    static VSslDelegate* NewDelegate(int inDescriptor);
    // Records a failed handshake or record operation; a refused peer
    // certificate is told apart, with the reason and the name it was checked for.
    VError ThrowFailure(VError inDefault) const;
    // For a TLS call that would block: notes which way the socket must become
    // ready (GetState) and answers true; false for any other reason.
    bool NoteWouldBlock(int inReason);

    EState fState = kStateNone;
    XConnection* fConnection;
    VKeyCertChain* fKeyChain = nullptr;
    // What a client verifies the server against (empty for a server).
    std::string fPeerName;
};

} // namespace qurn
