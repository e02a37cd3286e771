/*
 * Runs TLS over an already connected socket by joining an OpenSSL connection to a custom socket
 * BIO. The client and server factories both build on NewDelegate, then set the handshake
 * direction, the verification rules and the key chain before any byte moves. Reads, writes and
 * handshake steps share one pattern: clear OpenSSL's error queue, make the call, ask SSL_get_error
 * for the reason, then report either a would-block with the awaited direction in fState or a
 * recorded failure.
 */
#include "VSslDelegate.h"

#include "SslFramework.h"
#include "StErrorContextInstaller.h"
#include "VErrorBase.h"
#include "VKeyCertChain.h"
#include "VNetErrors.h"
#include "VString.h"
#include "XBsdNetAddr.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

namespace qurn {

namespace {

// A socket BIO that sends with MSG_NOSIGNAL: a write to a closed peer gives
// EPIPE instead of raising SIGPIPE in the host, and no signal handler changes.
struct SocketBioData {
    // Borrowed: destroying the BIO frees this struct but leaves the descriptor open.
    int fDescriptor;
    bool fEof;
};

int SocketBioWrite(BIO* inBio, const char* inData, int inLength)
{
    auto* data = static_cast<SocketBioData*>(BIO_get_data(inBio));
    // A retry flag left from an earlier call would make OpenSSL take a real error for a
    // would-block.
    BIO_clear_retry_flags(inBio);
    ssize_t sent;
    do {
        sent = ::send(data->fDescriptor, inData, static_cast<size_t>(inLength), MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    // A full send buffer gives -1 with the retry flag set; SSL_get_error turns that into
    // SSL_ERROR_WANT_WRITE, which NoteWouldBlock stores as kStateWantsWrite.
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        BIO_set_retry_write(inBio);
    return static_cast<int>(sent);
}

int SocketBioRead(BIO* inBio, char* outData, int inLength)
{
    auto* data = static_cast<SocketBioData*>(BIO_get_data(inBio));
    BIO_clear_retry_flags(inBio);
    ssize_t received;
    do {
        received = ::recv(data->fDescriptor, outData, static_cast<size_t>(inLength), 0);
    } while (received < 0 && errno == EINTR);
    if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        BIO_set_retry_read(inBio);
    // A zero-length recv also returns 0, so only a request for at least one byte can prove the end
    // of the stream.
    if (received == 0 && inLength > 0)
        data->fEof = true;
    return static_cast<int>(received);
}

int SocketBioPuts(BIO* inBio, const char* inText) { return SocketBioWrite(inBio, inText, static_cast<int>(strlen(inText))); }

long SocketBioCtrl(BIO* inBio, int inCommand, long, void*)
{
    auto* data = static_cast<SocketBioData*>(BIO_get_data(inBio));
    switch (inCommand) {
    case BIO_C_GET_FD:
        return data != nullptr ? data->fDescriptor : -1;
    case BIO_CTRL_EOF:
        return data != nullptr && data->fEof ? 1 : 0;
    // OpenSSL flushes the BIO while handshaking and takes 0 as a failure, so flush must succeed
    // although nothing is buffered here.
    case BIO_CTRL_FLUSH:
    case BIO_CTRL_DUP:
        return 1;
    default:
        return 0;
    }
}

int SocketBioCreate(BIO*) { return 1; }

int SocketBioDestroy(BIO* inBio)
{
    // The data is still null when NewSocketBio frees a BIO whose data could not be allocated;
    // deleting null does nothing.
    delete static_cast<SocketBioData*>(BIO_get_data(inBio));
    BIO_set_data(inBio, nullptr);
    BIO_set_init(inBio, 0);
    return 1;
}

// The method table is built once and shared by every connection. If it cannot be made, the result
// is null and NewSocketBio answers null too.
BIO_METHOD* SocketBioMethod()
{
    static BIO_METHOD* sMethod = nullptr;
    static std::once_flag sOnce;
    std::call_once(sOnce, [] {
        // The descriptor type bit lets OpenSSL find this BIO when asked for the connection's
        // descriptor, which BIO_C_GET_FD then answers.
        BIO_METHOD* method = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR,
                                          "qurn socket");
        if (method == nullptr)
            return;
        BIO_meth_set_write(method, SocketBioWrite);
        BIO_meth_set_read(method, SocketBioRead);
        BIO_meth_set_puts(method, SocketBioPuts);
        BIO_meth_set_ctrl(method, SocketBioCtrl);
        BIO_meth_set_create(method, SocketBioCreate);
        BIO_meth_set_destroy(method, SocketBioDestroy);
        sMethod = method;
    });
    return sMethod;
}

BIO* NewSocketBio(int inDescriptor)
{
    BIO_METHOD* method = SocketBioMethod();
    if (method == nullptr)
        return nullptr;
    BIO* bio = BIO_new(method);
    if (bio == nullptr)
        return nullptr;
    auto* data = new (std::nothrow) SocketBioData{inDescriptor, false};
    if (data == nullptr) {
        BIO_free(bio);
        return nullptr;
    }
    BIO_set_data(bio, data);
    // OpenSSL refuses to read or write through a BIO not marked as initialised, so the mark is set
    // only once the data is in place.
    BIO_set_init(bio, 1);
    return bio;
}

// Keeps OpenSSL's verdict; the failure itself is reported by the read or
// write that ran the handshake.
int SLogValidationCallBack(int inPreverifyOk, X509_STORE_CTX*) { return inPreverifyOk; }

} // namespace

VSslDelegate::XConnection::~XConnection()
{
    if (fSsl != nullptr)
        SSL_free(fSsl);
}

VSslDelegate::~VSslDelegate()
{
    delete fConnection;
    if (fKeyChain != nullptr)
        fKeyChain->Release();
}

VSslDelegate* VSslDelegate::NewDelegate(int inDescriptor)
{
    SslFramework::XContext* context = SslFramework::GetContext();
    // The trusted roots are in the store before the first connection reads it.
    if (context != nullptr && inDescriptor >= 0)
        context->LoadSystemRoots();
    SSL* ssl = (context != nullptr && inDescriptor >= 0) ? SSL_new(context->GetOpenSSLContext()) : nullptr;
    BIO* bio = ssl != nullptr ? NewSocketBio(inDescriptor) : nullptr;
    // A missing context, a negative descriptor and a failed SSL_new all leave bio null, so this
    // one test covers every earlier failure.
    if (bio == nullptr) {
        if (ssl != nullptr)
            SSL_free(ssl);
        vThrowError(VE_SRV_TLS_CONNECTION);
        return nullptr;
    }
    // The connection takes over the BIO here, used for both directions under a single reference.
    // From now on SSL_free releases it too, and it must not be freed separately.
    SSL_set_bio(ssl, bio, bio);
    auto* connection = new XConnection(ssl);
    if (connection == nullptr) {
        SSL_free(ssl);
        vThrowError(VE_MEMORY_FULL);
        return nullptr;
    }
    auto* delegate = new VSslDelegate(connection);
    if (delegate == nullptr) {
        delete connection;
        vThrowError(VE_MEMORY_FULL);
        return nullptr;
    }
    return delegate;
}

VSslDelegate* VSslDelegate::NewClientDelegate(int inDescriptor, VKeyCertChain* inKeyChain, const std::string& inPeerName)
{
    ERR_clear_error();
    // The name is later passed as a C string, which ends at the first NUL: "a.example", a NUL and
    // "b" would be checked as "a.example" alone.
    if (inPeerName.empty() || inPeerName.find('\0') != std::string::npos) {
        vThrowError(VE_SRV_PEER_NOT_TRUSTED);
        return nullptr;
    }
    VSslDelegate* delegate = NewDelegate(inDescriptor);
    if (delegate == nullptr)
        return nullptr;
    delegate->fPeerName = inPeerName;
    SSL* ssl = delegate->fConnection->GetSSL();
    SSL_set_connect_state(ssl);
    // SSL_VERIFY_PEER makes a client abort the handshake when verification fails, and the callback
    // passes that verdict through unchanged.
    SSL_set_verify(ssl, SSL_VERIFY_PEER, SLogValidationCallBack);

    // An address text is checked against the certificate's IP entries; a
    // name against its DNS names alone, never its subject's common name (a
    // certificate without subject alternative names names no host), and sent
    // for the server to pick its certificate.
    StErrorContextInstaller quiet(false, true);
    XBsdNetAddr literal;
    const bool isAddress = literal.FromIpAndPort(AF_INET, inPeerName, 0) == VE_OK ||
                           literal.FromIpAndPort(AF_INET6, inPeerName, 0) == VE_OK;
    bool ok;
    if (isAddress) {
        ok = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), inPeerName.c_str()) == 1;
    } else {
        SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS | X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
        ok = SSL_set_tlsext_host_name(ssl, inPeerName.c_str()) == 1 && SSL_set1_host(ssl, inPeerName.c_str()) == 1;
    }
    if (!ok) {
        delete delegate;
        SslFramework::ThrowWithQueue(VE_SRV_TLS_CONNECTION);
        return nullptr;
    }
    if (inKeyChain != nullptr && inKeyChain->LoadIntoConnection(ssl) == VE_OK) {
        // The delegate holds its own reference to the chain, which its destructor releases after
        // the connection is gone.
        inKeyChain->Retain();
        delegate->fKeyChain = inKeyChain;
    }
    return delegate;
}

VSslDelegate* VSslDelegate::NewServerDelegate(int inDescriptor, VKeyCertChain* inKeyChain, bool inVerifyClient)
{
    ERR_clear_error();
    VSslDelegate* delegate = NewDelegate(inDescriptor);
    if (delegate == nullptr)
        return nullptr;
    SSL* ssl = delegate->fConnection->GetSSL();
    SSL_set_accept_state(ssl);
    if (inKeyChain != nullptr) {
        // Loading comes before the reference is taken, so on failure the delegate can be deleted
        // without releasing a chain it never retained.
        VError err = inKeyChain->LoadIntoConnection(ssl);
        if (err != VE_OK) {
            delete delegate;
            SslFramework::ThrowWithQueue(err);
            return nullptr;
        }
        inKeyChain->Retain();
        delegate->fKeyChain = inKeyChain;
    }
    // SSL_VERIFY_PEER alone would let a client without a certificate through; the second flag
    // turns a missing one into a failed handshake.
    SSL_set_verify(ssl, inVerifyClient ? (SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT) : SSL_VERIFY_NONE,
                   SLogValidationCallBack);
    return delegate;
}

// The verification result counts only while the handshake is unfinished, when a bad chain or a
// name mismatch can be what stopped it. After that, a failure belongs to the read or write itself
// and gets inDefault.
VError VSslDelegate::ThrowFailure(VError inDefault) const
{
    SSL* ssl = fConnection->GetSSL();
    const long verdict = SSL_get_verify_result(ssl);
    if (!SSL_is_init_finished(ssl) && verdict != X509_V_OK) {
        const VString reason(X509_verify_cert_error_string(verdict));
        const VString peer(fPeerName.c_str());
        return SslFramework::ThrowWithQueue(VE_SRV_PEER_NOT_TRUSTED, &reason, &peer);
    }
    return SslFramework::ThrowWithQueue(inDefault);
}

bool VSslDelegate::NoteWouldBlock(int inReason)
{
    if (inReason == SSL_ERROR_WANT_READ) {
        fState = kStateWantsRead;
        return true;
    }
    // A socket that is still connecting becomes writable when the connection is made, so it waits
    // like a blocked write.
    if (inReason == SSL_ERROR_WANT_WRITE || inReason == SSL_ERROR_WANT_CONNECT) {
        fState = kStateWantsWrite;
        return true;
    }
    return false;
}

VError VSslDelegate::Read(void* outBuffer, uint32_t* ioLength)
{
    ERR_clear_error();
    if (outBuffer == nullptr || ioLength == nullptr)
        return vThrowError(VE_INVALID_PARAMETER);
    fState = kStateNone;
    SSL* ssl = fConnection->GetSSL();
    // OpenSSL counts in int: a request for 3000000000 bytes is cut to 2147483647, and *ioLength
    // tells the caller what was really read.
    const int length = *ioLength > INT32_MAX ? INT32_MAX : static_cast<int>(*ioLength);
    // The end-of-stream test below relies on errno being 0, so a value left by an earlier call
    // must not remain.
    errno = 0;
    const int result = SSL_read(ssl, outBuffer, length);
    if (result > 0) {
        *ioLength = static_cast<uint32_t>(result);
        return VE_OK;
    }
    *ioLength = 0;
    const int reason = SSL_get_error(ssl, result);
    if (NoteWouldBlock(reason))
        return VE_SRV_WOULD_BLOCK;
    // The peer has closed either with a TLS close notification or, in the second case, by ending
    // the stream with no system error.
    if (reason == SSL_ERROR_ZERO_RETURN || (reason == SSL_ERROR_SYSCALL && result == 0 && errno == 0)) {
        fState = kStatePeerClosed;
        ERR_clear_error();
        return VE_SRV_CONNECTION_CLOSED;
    }
    return ThrowFailure(VE_SRV_TLS_READ);
}

// On a would-block *ioLength becomes 0, so the caller must restore the length before repeating the
// call with the same bytes. A retry with 0 would return VE_OK and send nothing, and OpenSSL
// rejects a retry shorter than the pending write.
VError VSslDelegate::Write(const void* inBuffer, uint32_t* ioLength)
{
    ERR_clear_error();
    if (inBuffer == nullptr || ioLength == nullptr)
        return vThrowError(VE_INVALID_PARAMETER);
    // Nothing to send is no failure (TLS refuses empty writes).
    if (*ioLength == 0)
        return VE_OK;
    SSL* ssl = fConnection->GetSSL();
    const int length = *ioLength > INT32_MAX ? INT32_MAX : static_cast<int>(*ioLength);
    const int result = SSL_write(ssl, inBuffer, length);
    if (result > 0) {
        *ioLength = static_cast<uint32_t>(result);
        return VE_OK;
    }
    *ioLength = 0;
    const int reason = SSL_get_error(ssl, result);
    if (NoteWouldBlock(reason))
        return VE_SRV_WOULD_BLOCK;
    return ThrowFailure(VE_SRV_TLS_WRITE);
}

// These bytes have already left the socket, so polling the descriptor does not report them; a
// caller that waits without asking here first may wait for data it already has.
uint32_t VSslDelegate::GetBufferedDataLen() const
{
    const int pending = SSL_pending(fConnection->GetSSL());
    return pending > 0 ? static_cast<uint32_t>(pending) : 0;
}

VError VSslDelegate::Shutdown()
{
    ERR_clear_error();
    SSL* ssl = fConnection->GetSSL();
    // A connection whose handshake never finished has nothing to close.
    if (!SSL_is_init_finished(ssl))
        return VE_OK;
    // A result of 0 means that the notification was sent but the peer's has not arrived. That
    // counts as success, and the peer's answer is not awaited.
    if (SSL_shutdown(ssl) < 0)
        return SslFramework::ThrowWithQueue(VE_SRV_TLS_SHUTDOWN);
    return VE_OK;
}

VError VSslDelegate::HandShake()
{
    SSL* ssl = fConnection->GetSSL();
    const int result = SSL_connect(ssl);
    if (result == 1 || SSL_get_error(ssl, result) == SSL_ERROR_WANT_READ)
        return VE_OK;
    return VE_ACCESS_DENIED;
}

VError VSslDelegate::ContinueHandShake()
{
    ERR_clear_error();
    fState = kStateNone;
    SSL* ssl = fConnection->GetSSL();
    // The direction comes from the connect or accept state set by the factory, so this serves
    // clients and servers alike.
    const int result = SSL_do_handshake(ssl);
    if (result == 1)
        return VE_OK;
    const int reason = SSL_get_error(ssl, result);
    if (NoteWouldBlock(reason))
        return VE_SRV_WOULD_BLOCK;
    return ThrowFailure(VE_SRV_TLS_CONNECTION);
}

} // namespace qurn
