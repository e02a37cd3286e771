#include "XBsdUDPSocket.h"

#include "NetWait_p.h"
#include "ServerNetTools.h"
#include "VErrorBase.h"
#include "VNetAddress.h"
#include "VNetAddressList.h"
#include "VNetErrors.h"

#include <cerrno>
#include <fcntl.h>
#include <new>
#include <set>
#include <sys/socket.h>

namespace qurn {

XBsdUDPSocket::~XBsdUDPSocket()
{
    if (fDescriptor != -1)
        Close();
}

XBsdUDPSocket* XBsdUDPSocket::NewMulticastSock(const std::string& inGroup, int32_t inPort)
{
    VNetAddress local(inPort);
    VNetAddress group(inGroup, inPort);

    const int fd = ::socket(local.GetPfFamily(), SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0) {
        _ThrowNativeError(errno);
        return nullptr;
    }
    auto* sock = new XBsdUDPSocket(fd);
    if (sock == nullptr) {
        netwait::CloseDescriptor(fd);
        vThrowError(VE_MEMORY_FULL);
        return nullptr;
    }
    const int one = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof(one)) != 0) {
        delete sock;
        return nullptr;
    }

    int joined = 0;
    int joinErrno = 0;
    if (ServerNetTools::ListV6() && group.IsV6()) {
        VNetAddressList interfaces;
        interfaces.FromLocalInterfaces();
        std::set<std::string> seen;
        for (const VNetAddress& addr : interfaces) {
            if (!addr.IsV6() || addr.IsLocal() || addr.IsLoopBack() || addr.GetIndex() < 1)
                continue;
            if (!seen.insert(addr.GetName()).second)
                continue;
            ipv6_mreq request{};
            group.FillIpV6(&request.ipv6mr_multiaddr);
            request.ipv6mr_interface = static_cast<unsigned>(addr.GetIndex());
            joined = setsockopt(fd, IPPROTO_IPV6, IPV6_JOIN_GROUP, &request, sizeof(request));
            if (joined == 0) {
                const unsigned index = request.ipv6mr_interface;
                joined = setsockopt(fd, IPPROTO_IPV6, IPV6_MULTICAST_IF, &index, sizeof(index));
            }
            joinErrno = joined != 0 ? errno : 0;
        }
    } else if (ServerNetTools::ListV4() && group.IsV4()) {
        ip_mreq request{};
        group.FillIpV4(&request.imr_multiaddr.s_addr);
        request.imr_interface.s_addr = htonl(INADDR_ANY);
        joined = setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof(request));
        joinErrno = joined != 0 ? errno : 0;
    } else {
        vThrowError(VE_INVALID_PARAMETER);
        vThrowError(VE_SRV_MULTICAST_FAILED);
        delete sock;
        return nullptr;
    }
    if (joined != 0) {
        ServerNetTools::vThrowNativeCombo(VE_SRV_MULTICAST_FAILED, joinErrno);
        delete sock;
        return nullptr;
    }
    if (::bind(fd, local.GetSockAddr(), local.GetAddrLen()) != 0) {
        ServerNetTools::vThrowNativeCombo(VE_SRV_MULTICAST_FAILED, errno);
        delete sock;
        return nullptr;
    }
    return sock;
}

VError XBsdUDPSocket::Read(void* outBuffer, uint32_t* ioLength, VNetAddress* outFrom)
{
    if (outBuffer == nullptr || ioLength == nullptr)
        return vThrowError(VE_INVALID_PARAMETER);
    sockaddr_storage from{};
    socklen_t fromLength;
    ssize_t received;
    do {
        fromLength = sizeof(from);
        received = ::recvfrom(fDescriptor, outBuffer, *ioLength, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
    } while (received < 0 && errno == EINTR);
    if (received >= 0) {
        *ioLength = static_cast<uint32_t>(received);
        if (outFrom != nullptr)
            outFrom->SetAddr(from);
        return VE_OK;
    }
    *ioLength = 0;
    const int native = errno;
    if (native == EAGAIN || native == EWOULDBLOCK)
        return VE_SRV_WOULD_BLOCK;
    if (native == ECONNRESET || native == ENOTSOCK || native == EBADF)
        return ServerNetTools::vThrowNativeCombo(VE_SRV_BAD_SOCKET, native);
    return ServerNetTools::vThrowNativeCombo(VE_SRV_RECEIVE_FAILED, native);
}

VError XBsdUDPSocket::Write(const void* inBuffer, uint32_t inLength, const VNetAddress& inTo)
{
    if (inBuffer == nullptr)
        return vThrowError(VE_INVALID_PARAMETER);
    if (::sendto(fDescriptor, inBuffer, inLength, MSG_NOSIGNAL, inTo.GetSockAddr(), inTo.GetAddrLen()) >= 0)
        return VE_OK;
    const int native = errno;
    if (native == EAGAIN || native == EWOULDBLOCK)
        return VE_SRV_WOULD_BLOCK;
    if (native == ECONNRESET || native == ENOTSOCK || native == EBADF)
        return ServerNetTools::vThrowNativeCombo(VE_SRV_BAD_SOCKET, native);
    return ServerNetTools::vThrowNativeCombo(VE_SRV_SEND_FAILED, native);
}

VError XBsdUDPSocket::SetBlocking(bool inBlocking)
{
    const int flags = fcntl(fDescriptor, F_GETFL);
    if (flags == -1)
        return ServerNetTools::ThrowNativeOr(errno, VE_SRV_BAD_SOCKET);
    const int wanted = inBlocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    if (wanted != flags && fcntl(fDescriptor, F_SETFL, wanted) == -1)
        return ServerNetTools::ThrowNativeOr(errno, VE_SRV_BAD_SOCKET);
    return VE_OK;
}

VError XBsdUDPSocket::Close()
{
    const int fd = fDescriptor;
    fDescriptor = -1;
    if (fd == -1)
        return _ThrowNativeError(EBADF);
    if (netwait::CloseDescriptor(fd) != 0)
        return ServerNetTools::ThrowNativeOr(errno, VE_SRV_BAD_SOCKET);
    return VE_OK;
}

} // namespace qurn
