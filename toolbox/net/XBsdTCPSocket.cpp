#include "XBsdTCPSocket.h"

#include "NetText_p.h"
#include "NetWait_p.h"
#include "ServerNetTools.h"
#include "StErrorContextInstaller.h"
#include "VErrorBase.h"
#include "VInterlocked.h"
#include "VNetAddress.h"
#include "VNetAddressList.h"
#include "VNetErrors.h"
#include "VSslDelegate.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <new>
#include <poll.h>
#include <sys/socket.h>

namespace qurn {

namespace {

// Every connected or accepted socket: no Nagle delay, keep-alive probes. (A
// write to a closed peer cannot raise SIGPIPE: every send passes MSG_NOSIGNAL.)
// Returns 0 or the errno of the option that failed.
int SetConnectionOptions(int inDescriptor)
{
    const int one = 1;
    if (setsockopt(inDescriptor, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one)) != 0)
        return errno != 0 ? errno : EINVAL;
    if (setsockopt(inDescriptor, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof(one)) != 0)
        return errno != 0 ? errno : EINVAL;
    return 0;
}

short PollEvents(XBsdTCPSocket::FdSet inSet)
{
    switch (inSet) {
    case XBsdTCPSocket::kWrite:
        return POLLOUT;
    case XBsdTCPSocket::kExcept:
        return POLLPRI;
    default:
        return POLLIN;
    }
}

int32_t ClampMs(int64_t inMs) { return static_cast<int32_t>(std::clamp<int64_t>(inMs, INT32_MIN, INT32_MAX)); }

} // namespace

XBsdTCPSocket::~XBsdTCPSocket()
{
    if (fDescriptor != -1)
        Close(false);
    delete fSslDelegate;
}

XBsdTCPSocket* XBsdTCPSocket::NewClientConnectedSock(const VString& inHost, int32_t inPort, int32_t inTimeoutMs)
{
    return NewClientConnectedSock(nettext::ToUTF8(inHost), inPort, inTimeoutMs);
}

XBsdTCPSocket* XBsdTCPSocket::NewClientConnectedSock(const std::string& inHost, int32_t inPort, int32_t inTimeoutMs)
{
    VNetAddressList addresses;
    if (addresses.FromDnsQuery(inHost, inPort) != VE_OK || addresses.empty())
        return nullptr;
    return NewClientConnectedSock(addresses, inTimeoutMs, inHost);
}

XBsdTCPSocket* XBsdTCPSocket::NewClientConnectedSock(const VNetAddressList& inAddresses, int32_t inTimeoutMs,
                                                     const std::string& inPeerName)
{
    for (const VNetAddress& address : inAddresses) {
        const int fd = ::socket(address.GetPfFamily(), SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
        if (fd < 0) {
            _ThrowNativeError(errno);
            continue;
        }
        // A refused option only rules out this address; the others may still do.
        if (int native = SetConnectionOptions(fd); native != 0) {
            _ThrowNativeError(native);
            netwait::CloseDescriptor(fd);
            continue;
        }
        auto* sock = new XBsdTCPSocket(fd);
        if (sock == nullptr) {
            netwait::CloseDescriptor(fd);
            vThrowError(VE_MEMORY_FULL);
            return nullptr;
        }
        // Each failed address leaves its reason for the caller.
        if (sock->Connect(address, inTimeoutMs) != VE_OK) {
            sock->Close(false);
            delete sock;
            continue;
        }
        sock->fServicePort = address.GetPort();
        sock->fPeerName = inPeerName.empty() ? address.GetIP() : inPeerName;
        return sock;
    }
    return nullptr;
}

VError XBsdTCPSocket::Connect(const VNetAddress& inAddress, int32_t inTimeoutMs)
{
    if (VError err = SetBlocking(false); err != VE_OK)
        return err;
    int rc;
    do {
        rc = ::connect(fDescriptor, inAddress.GetSockAddr(), inAddress.GetAddrLen());
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        if (errno != EINPROGRESS && errno != EALREADY)
            return ServerNetTools::ThrowNativeOr(errno, VE_SRV_BAD_SOCKET);
        // The wait returns a time-out without recording it: recorded here.
        if (VError err = WaitFor(fDescriptor, kWrite, inTimeoutMs, nullptr); err != VE_OK)
            return err == VE_SRV_TIMEOUT ? vThrowError(VE_SRV_TIMEOUT) : err;
        // Writable means the attempt ended; its outcome is the socket's error.
        int pending = 0;
        socklen_t len = sizeof(pending);
        if (getsockopt(fDescriptor, SOL_SOCKET, SO_ERROR, &pending, &len) != 0)
            return ServerNetTools::ThrowNativeOr(errno, VE_SRV_BAD_SOCKET);
        if (pending != 0 && pending != EISCONN)
            return _ThrowNativeError(pending);
    }
    fKind = kKindClient;
    return SetBlocking(true);
}

VError XBsdTCPSocket::WaitFor(int inDescriptor, FdSet inSet, int32_t inTimeoutMs, int32_t* outElapsedMs)
{
    if (inDescriptor == -1)
        return VE_SRV_BAD_SOCKET;
    if (inTimeoutMs < 0)
        return VE_SRV_TIMEOUT;
    const int64_t start = netwait::NowMs();
    const int64_t deadline = start + inTimeoutMs;
    for (;;) {
        const int64_t remaining = std::max<int64_t>(0, deadline - netwait::NowMs());
        pollfd entry{inDescriptor, PollEvents(inSet), 0};
        const int rc = ::poll(&entry, 1, static_cast<int>(std::min<int64_t>(remaining, netwait::kWaitStepMs)));
        if (outElapsedMs != nullptr)
            *outElapsedMs = ClampMs(netwait::NowMs() - start);
        if (rc < 0) {
            if (errno == EINTR)
                continue;
            return ServerNetTools::ThrowNativeOr(errno, VE_SRV_BAD_SOCKET);
        }
        if (rc > 0) {
            if ((entry.revents & POLLNVAL) != 0)
                return VE_SRV_BAD_SOCKET;
            // Errors and hang-ups count as ready: the next call reports them.
            return VE_OK;
        }
        netwait::Yield();
        if (netwait::NowMs() >= deadline)
            return VE_SRV_TIMEOUT;
    }
}

VError XBsdTCPSocket::WaitForConnect(int32_t inTimeoutMs, int32_t* outElapsedMs)
{
    return WaitFor(fDescriptor, kWrite, inTimeoutMs, outElapsedMs);
}

VError XBsdTCPSocket::WaitForWrite(int32_t inTimeoutMs, int32_t* outElapsedMs)
{
    return WaitFor(fDescriptor, kWrite, inTimeoutMs, outElapsedMs);
}

VError XBsdTCPSocket::WaitForRead(int32_t inTimeoutMs, int32_t* outElapsedMs)
{
    return WaitFor(fDescriptor, kRead, inTimeoutMs, outElapsedMs);
}

VError XBsdTCPSocket::WaitForAccept(int32_t inTimeoutMs, int32_t* outElapsedMs)
{
    return WaitFor(fDescriptor, kRead, inTimeoutMs, outElapsedMs);
}

VError XBsdTCPSocket::Read(void* outBuffer, uint32_t* ioLength)
{
    if (fSslDelegate != nullptr)
        return fSslDelegate->Read(outBuffer, ioLength);
    if (outBuffer == nullptr || ioLength == nullptr)
        return vThrowError(VE_INVALID_PARAMETER);
    return _Receive(outBuffer, ioLength, 0);
}

VError XBsdTCPSocket::_Receive(void* outBuffer, uint32_t* ioLength, int inFlags)
{
    ssize_t received;
    do {
        received = ::recv(fDescriptor, outBuffer, *ioLength, inFlags);
    } while (received < 0 && errno == EINTR);
    if (received > 0) {
        *ioLength = static_cast<uint32_t>(received);
        return VE_OK;
    }
    *ioLength = 0;
    if (received == 0)
        return VE_SRV_CONNECTION_CLOSED;
    const int native = errno;
    if (native == EAGAIN || native == EWOULDBLOCK)
        return VE_SRV_WOULD_BLOCK;
    if (native == EBADF || native == ENOTSOCK || native == ECONNRESET)
        return ServerNetTools::vThrowNativeCombo(VE_SRV_BAD_SOCKET, native);
    return ServerNetTools::vThrowNativeCombo(VE_SRV_RECEIVE_FAILED, native);
}

VError XBsdTCPSocket::Write(const void* inBuffer, uint32_t* ioLength, bool)
{
    if (fSslDelegate != nullptr)
        return fSslDelegate->Write(inBuffer, ioLength);
    if (inBuffer == nullptr || ioLength == nullptr)
        return vThrowError(VE_INVALID_PARAMETER);
    return _Send(inBuffer, ioLength, 0);
}

VError XBsdTCPSocket::_Send(const void* inBuffer, uint32_t* ioLength, int inFlags)
{
    ssize_t sent;
    // A signal that interrupts the send is no failure: the send is made again.
    do {
        sent = ::send(fDescriptor, inBuffer, *ioLength, MSG_NOSIGNAL | inFlags);
    } while (sent < 0 && errno == EINTR);
    if (sent >= 0) {
        *ioLength = static_cast<uint32_t>(sent);
        return VE_OK;
    }
    *ioLength = 0;
    const int native = errno;
    if (native == EAGAIN || native == EWOULDBLOCK)
        return VE_SRV_WOULD_BLOCK;
    if (native == EBADF || native == ENOTSOCK || native == ECONNRESET || native == EPIPE)
        return ServerNetTools::vThrowNativeCombo(VE_SRV_BAD_SOCKET, native);
    return ServerNetTools::vThrowNativeCombo(VE_SRV_SEND_FAILED, native);
}

VError XBsdTCPSocket::ReadWithTimeout(void* outBuffer, uint32_t* ioLength, int32_t inTimeoutMs, int32_t* outElapsedMs)
{
    if (outBuffer == nullptr || ioLength == nullptr)
        return vThrowError(VE_INVALID_PARAMETER);
    if (fSslDelegate != nullptr)
        return DoTLSReadWithTimeout(outBuffer, ioLength, inTimeoutMs, outElapsedMs);

    int64_t budget = inTimeoutMs;
    int64_t spent = 0;
    uint32_t received = 0;
    VError err = VE_OK;
    // A receive that filled the whole buffer most likely left bytes behind:
    // they are taken at once, without a wait before them.
    bool tryFirst = fLastReadFilled;
    for (;;) {
        int32_t step = 0;
        if (!tryFirst) {
            err = WaitFor(fDescriptor, kRead, ClampMs(budget), &step);
            spent += step;
            if (err != VE_OK)
                break;
        }
        uint32_t length = *ioLength;
        err = _Receive(outBuffer, &length, tryFirst ? MSG_DONTWAIT : 0);
        if (err == VE_SRV_WOULD_BLOCK && tryFirst) {
            tryFirst = false;
            continue;
        }
        tryFirst = false;
        if (err == VE_SRV_WOULD_BLOCK) {
            netwait::Sleep(100);
            spent += 100;
            budget -= 100 + step;
            continue;
        }
        if (err != VE_OK)
            break;
        if (length > 0) {
            received = length;
            break;
        }
        budget -= step;
    }
    if (outElapsedMs != nullptr)
        *outElapsedMs = ClampMs(spent);
    fLastReadFilled = err == VE_OK && received == *ioLength;
    *ioLength = received;
    if (err == VE_OK && received == 0)
        err = VE_SRV_CONNECTION_CLOSED;
    if (err != VE_OK && err != VE_SRV_TIMEOUT && err != VE_SRV_CONNECTION_CLOSED)
        _ThrowError(err);
    return err;
}

VError XBsdTCPSocket::DoTLSReadWithTimeout(void* outBuffer, uint32_t* ioLength, int32_t inTimeoutMs,
                                           int32_t* outElapsedMs)
{
    if (*ioLength > 0 && fSslDelegate->GetBufferedDataLen() >= *ioLength) {
        if (outElapsedMs != nullptr)
            *outElapsedMs = 0;
        return fSslDelegate->Read(outBuffer, ioLength);
    }
    const bool wasBlocking = IsBlocking();
    if (wasBlocking)
        SetBlocking(false);
    int64_t budget = inTimeoutMs;
    int64_t spent = 0;
    uint32_t received = 0;
    VError err = VE_OK;
    for (;;) {
        uint32_t length = *ioLength;
        err = fSslDelegate->Read(outBuffer, &length);
        if (err == VE_OK) {
            received = length;
            break;
        }
        if (err != VE_SRV_WOULD_BLOCK)
            break;
        const VSslDelegate::EState state = fSslDelegate->GetState();
        if (state != VSslDelegate::kStateWantsRead && state != VSslDelegate::kStateWantsWrite)
            break;
        int32_t step = 0;
        err = WaitFor(fDescriptor, state == VSslDelegate::kStateWantsWrite ? kWrite : kRead, ClampMs(budget), &step);
        spent += step;
        budget -= step;
        if (err != VE_OK)
            break;
    }
    if (wasBlocking)
        SetBlocking(true);
    if (outElapsedMs != nullptr)
        *outElapsedMs = ClampMs(spent);
    *ioLength = received;
    if (err == VE_OK && received == 0)
        err = VE_SRV_CONNECTION_CLOSED;
    if (err != VE_OK && err != VE_SRV_TIMEOUT && err != VE_SRV_CONNECTION_CLOSED)
        _ThrowError(err);
    return err;
}

VError XBsdTCPSocket::WriteWithTimeout(const void* inBuffer, uint32_t* ioLength, int32_t inTimeoutMs,
                                       int32_t* outElapsedMs, bool)
{
    if (inBuffer == nullptr || ioLength == nullptr)
        return vThrowError(VE_INVALID_PARAMETER);
    if (outElapsedMs != nullptr)
        *outElapsedMs = 0;
    // Nothing to send is done at once (waiting for it to be sent would never end).
    if (*ioLength == 0)
        return VE_OK;
    if (fSslDelegate != nullptr)
        return DoTLSWriteWithTimeout(inBuffer, ioLength, inTimeoutMs, outElapsedMs);

    int64_t budget = inTimeoutMs;
    int64_t spent = 0;
    uint32_t sent = 0;
    VError err = VE_OK;
    // Room in the socket's send buffer is the rule: the send is tried before
    // any wait. No send waits: one on a socket in blocking mode would wait,
    // past the time limit, until the peer had taken room for every byte, for
    // as long as the peer does not read; a send takes what the buffer holds.
    bool tryFirst = true;
    for (;;) {
        int32_t step = 0;
        if (!tryFirst) {
            err = WaitFor(fDescriptor, kWrite, ClampMs(budget), &step);
            spent += step;
            if (err != VE_OK)
                break;
        }
        uint32_t length = *ioLength;
        err = _Send(inBuffer, &length, MSG_DONTWAIT);
        if (err == VE_SRV_WOULD_BLOCK && tryFirst) {
            tryFirst = false;
            continue;
        }
        tryFirst = false;
        if (err == VE_SRV_WOULD_BLOCK) {
            netwait::Sleep(100);
            spent += 100;
            budget -= 100 + step;
            continue;
        }
        if (err != VE_OK)
            break;
        if (length > 0) {
            sent = length;
            break;
        }
        budget -= step;
    }
    if (outElapsedMs != nullptr)
        *outElapsedMs = ClampMs(spent);
    *ioLength = sent;
    if (err != VE_OK)
        _ThrowError(err);
    return err;
}

VError XBsdTCPSocket::DoTLSWriteWithTimeout(const void* inBuffer, uint32_t* ioLength, int32_t inTimeoutMs,
                                            int32_t* outElapsedMs)
{
    const bool wasBlocking = IsBlocking();
    if (wasBlocking)
        SetBlocking(false);
    int64_t budget = inTimeoutMs;
    int64_t spent = 0;
    uint32_t sent = 0;
    VError err = VE_OK;
    for (;;) {
        uint32_t length = *ioLength;
        err = fSslDelegate->Write(inBuffer, &length);
        if (err == VE_OK) {
            sent = length;
            break;
        }
        if (err != VE_SRV_WOULD_BLOCK)
            break;
        const VSslDelegate::EState state = fSslDelegate->GetState();
        if (state != VSslDelegate::kStateWantsRead && state != VSslDelegate::kStateWantsWrite)
            break;
        int32_t step = 0;
        err = WaitFor(fDescriptor, state == VSslDelegate::kStateWantsRead ? kRead : kWrite, ClampMs(budget), &step);
        spent += step;
        budget -= step;
        if (err != VE_OK)
            break;
    }
    if (wasBlocking)
        SetBlocking(true);
    if (outElapsedMs != nullptr)
        *outElapsedMs = ClampMs(spent);
    *ioLength = sent;
    if (err != VE_OK)
        _ThrowError(err);
    return err;
}

bool XBsdTCPSocket::IsPeerClosed() const
{
    if (fDescriptor == -1)
        return true;
    // Plain text already decrypted still belongs to the connection.
    if (fSslDelegate != nullptr && fSslDelegate->GetBufferedDataLen() > 0)
        return false;
    pollfd entry{fDescriptor, POLLIN, 0};
    int rc;
    do {
        rc = ::poll(&entry, 1, 0);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0 || (rc > 0 && (entry.revents & POLLNVAL) != 0))
        return true;
    if (rc == 0)
        return false;
    char byte;
    ssize_t peeked;
    do {
        peeked = ::recv(fDescriptor, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    } while (peeked < 0 && errno == EINTR);
    if (peeked > 0)
        return false;
    if (peeked == 0)
        return true;
    return errno != EAGAIN && errno != EWOULDBLOCK;
}

VError XBsdTCPSocket::Close(bool inWithDrain)
{
    StErrorContextInstaller scope(true, true);
    const int fd = VInterlocked::Exchange(&fDescriptor, -1);
    if (fd == -1)
        return _ThrowNativeError(EBADF);
    if (fSslDelegate != nullptr) {
        const int flags = fcntl(fd, F_GETFL);
        if (flags != -1)
            fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
        fSslDelegate->Shutdown();
    }
    const bool shutDown = ::shutdown(fd, SHUT_WR) == 0;
    if (shutDown && inWithDrain) {
        StErrorContextInstaller dropped(false, true);
        TrashWithTimeout(fd, 3000, nullptr);
    }
    if (netwait::CloseDescriptor(fd) != 0)
        return ServerNetTools::ThrowNativeOr(errno, VE_SRV_BAD_SOCKET);
    return VE_OK;
}

void XBsdTCPSocket::TrashWithTimeout(int inDescriptor, int32_t inTimeoutMs, int32_t* outElapsedMs)
{
    if (inDescriptor == -1 || inTimeoutMs < 0)
        return;
    const int64_t start = netwait::NowMs();
    const int64_t deadline = start + inTimeoutMs;
    char scratch[1024];
    for (;;) {
        const int64_t remaining = deadline - netwait::NowMs();
        if (remaining <= 0)
            return;
        pollfd entry{inDescriptor, POLLIN, 0};
        const int rc = ::poll(&entry, 1, static_cast<int>(std::min<int64_t>(remaining, netwait::kWaitStepMs)));
        if (outElapsedMs != nullptr)
            *outElapsedMs = ClampMs(netwait::NowMs() - start);
        if (rc < 0 && errno == EINTR)
            continue;
        if (rc < 0 || (entry.revents & POLLNVAL) != 0)
            return;
        if (rc == 0)
            continue;
        ssize_t received;
        do {
            received = ::recv(inDescriptor, scratch, sizeof(scratch), 0);
        } while (received < 0 && errno == EINTR);
        if (received <= 0)
            return;
    }
}

VError XBsdTCPSocket::SetBlocking(bool inBlocking)
{
    const int flags = fcntl(fDescriptor, F_GETFL);
    if (flags == -1)
        return ServerNetTools::ThrowNativeOr(errno, VE_SRV_BAD_SOCKET);
    const int wanted = inBlocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    if (wanted != flags && fcntl(fDescriptor, F_SETFL, wanted) == -1)
        return ServerNetTools::ThrowNativeOr(errno, VE_SRV_BAD_SOCKET);
    return VE_OK;
}

bool XBsdTCPSocket::IsBlocking() const
{
    const int flags = fcntl(fDescriptor, F_GETFL);
    if (flags == -1) {
        _ThrowNativeError(errno);
        return false;
    }
    return (flags & O_NONBLOCK) == 0;
}

VError XBsdTCPSocket::SetNoDelay(bool inNoDelay)
{
    const int value = inNoDelay ? 1 : 0;
    if (setsockopt(fDescriptor, IPPROTO_TCP, TCP_NODELAY, &value, sizeof(value)) != 0)
        return ServerNetTools::ThrowNativeOr(errno, VE_SRV_BAD_SOCKET);
    return VE_OK;
}

VError XBsdTCPSocket::PromoteToSSL(VKeyCertChain* inKeyChain)
{
    if (fSslDelegate != nullptr || fDescriptor == -1)
        return vThrowError(VE_SRV_CANNOT_PROMOTE);
    VSslDelegate* delegate = nullptr;
    if (fKind == kKindClient)
        delegate = VSslDelegate::NewClientDelegate(fDescriptor, nullptr, fPeerName);
    else if (fKind == kKindAccepted)
        delegate = VSslDelegate::NewServerDelegate(fDescriptor, inKeyChain, false);
    if (delegate == nullptr)
        return vThrowError(VE_SRV_CANNOT_PROMOTE);
    fSslDelegate = delegate;
    return VE_OK;
}

VError XBsdTCPSocket::CompleteSSLHandShake(int32_t inTimeoutMs)
{
    if (fSslDelegate == nullptr || fDescriptor == -1)
        return vThrowError(VE_SRV_CANNOT_PROMOTE);
    const bool wasBlocking = IsBlocking();
    if (wasBlocking)
        SetBlocking(false);
    const int64_t deadline = netwait::NowMs() + std::max<int32_t>(inTimeoutMs, 0);
    VError err = VE_OK;
    for (;;) {
        err = fSslDelegate->ContinueHandShake();
        if (err != VE_SRV_WOULD_BLOCK)
            break;
        const FdSet set = fSslDelegate->GetState() == VSslDelegate::kStateWantsWrite ? kWrite : kRead;
        err = WaitFor(fDescriptor, set, ClampMs(deadline - netwait::NowMs()), nullptr);
        if (err != VE_OK)
            break;
    }
    if (wasBlocking)
        SetBlocking(true);
    if (err == VE_SRV_TIMEOUT)
        vThrowError(err);
    return err;
}

std::string XBsdTCPSocket::GetIP() const
{
    VNetAddress address;
    const VError err = fKind == kKindClient ? address.FromPeerAddr(fDescriptor) : address.FromLocalAddr(fDescriptor);
    return err == VE_OK ? address.GetIP() : std::string();
}

void XBsdTCPSocket::GetIP(VString& outIP) const { outIP = nettext::ToVString(GetIP()); }

VError XBsdTCPSocket::Listen(const VNetAddress& inAddress, bool inAlreadyBound, bool inReuseAddress)
{
    if (!inAlreadyBound) {
        if (inAddress.IsV6()) {
            const int v6Only = ServerNetTools::WithV4mappedV6() ? 0 : 1;
            if (setsockopt(fDescriptor, IPPROTO_IPV6, IPV6_V6ONLY, &v6Only, sizeof(v6Only)) != 0)
                return ServerNetTools::ThrowNativeOr(errno, VE_SRV_BAD_SOCKET);
        }
        if (inReuseAddress) {
            const int one = 1;
            if (setsockopt(fDescriptor, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one)) != 0)
                return ServerNetTools::ThrowNativeOr(errno, VE_SRV_BAD_SOCKET);
        }
        if (::bind(fDescriptor, inAddress.GetSockAddr(), inAddress.GetAddrLen()) != 0)
            return ServerNetTools::ThrowNativeOr(errno, VE_SRV_BAD_SOCKET);
    }
    if (::listen(fDescriptor, 128) != 0)
        return ServerNetTools::ThrowNativeOr(errno, VE_SRV_BAD_SOCKET);
    fKind = kKindListening;
    return VE_OK;
}

XBsdTCPSocket* XBsdTCPSocket::NewServerListeningSock(const VNetAddress& inAddress, int inDescriptor,
                                                     bool inReuseAddress)
{
    const bool supplied = inDescriptor != -1;
    int fd = inDescriptor;
    if (!supplied) {
        fd = ::socket(inAddress.GetPfFamily(), SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
        if (fd < 0) {
            _ThrowNativeError(errno);
            return nullptr;
        }
    }
    auto* sock = new XBsdTCPSocket(fd);
    if (sock == nullptr) {
        if (!supplied)
            netwait::CloseDescriptor(fd);
        vThrowError(VE_MEMORY_FULL);
        return nullptr;
    }
    sock->fServicePort = inAddress.GetPort();
    VError err = sock->Listen(inAddress, supplied, inReuseAddress);
    if (err == VE_OK)
        err = sock->SetBlocking(false);
    if (err == VE_OK) {
        // Port 0 lets the system choose: report the port it chose.
        if (sock->fServicePort == 0) {
            VNetAddress bound;
            if (bound.FromLocalAddr(fd) == VE_OK)
                sock->fServicePort = bound.GetPort();
        }
        return sock;
    }
    // The caller's descriptor stays open and remains the caller's.
    sock->fDescriptor = -1;
    if (!supplied)
        netwait::CloseDescriptor(fd);
    delete sock;
    return nullptr;
}

XBsdTCPSocket* XBsdTCPSocket::NewServerListeningSock(int32_t inPort, int inDescriptor, bool inReuseAddress)
{
    VNetAddress any;
    any.FromAnyIpAndPort(inPort);
    return NewServerListeningSock(any, inDescriptor, inReuseAddress);
}

XBsdTCPSocket* XBsdTCPSocket::Accept(int32_t inTimeoutMs)
{
    if (inTimeoutMs != 0 && WaitFor(fDescriptor, kRead, inTimeoutMs, nullptr) != VE_OK)
        return nullptr;
    if (SetBlocking(false) != VE_OK)
        return nullptr;
    sockaddr_storage peer{};
    socklen_t peerLength = sizeof(peer);
    int fd;
    do {
        peerLength = sizeof(peer);
        fd = ::accept4(fDescriptor, reinterpret_cast<sockaddr*>(&peer), &peerLength, SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        ServerNetTools::ThrowNativeOr(errno, VE_SRV_BAD_SOCKET);
        return nullptr;
    }
    if (peer.ss_family != AF_INET && peer.ss_family != AF_INET6) {
        netwait::CloseDescriptor(fd);
        return nullptr;
    }
    if (int native = SetConnectionOptions(fd); native != 0) {
        _ThrowNativeError(native);
        netwait::CloseDescriptor(fd);
        return nullptr;
    }
    auto* sock = new XBsdTCPSocket(fd);
    if (sock == nullptr) {
        netwait::CloseDescriptor(fd);
        vThrowError(VE_MEMORY_FULL);
        return nullptr;
    }
    sock->fKind = kKindAccepted;
    if (sock->SetBlocking(true) != VE_OK) {
        delete sock;
        return nullptr;
    }
    sock->fServicePort = fServicePort;
    return sock;
}

} // namespace qurn
