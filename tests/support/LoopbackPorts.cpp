#include "LoopbackPorts.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qurn_test {

namespace {

constexpr int kGenerousMs = 20000;

void CloseIfOpen(int inDescriptor)
{
    if (inDescriptor >= 0)
        ::close(inDescriptor);
}

} // namespace

int BoundLoopbackSocket(uint16_t& outPort)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return -1;
    }
    outPort = ntohs(address.sin_port);
    return fd;
}

RefusingPort::RefusingPort()
{
    uint16_t port = 0;
    fDescriptor = BoundLoopbackSocket(port);
    if (fDescriptor >= 0)
        fPort = port;
}

RefusingPort::~RefusingPort() { CloseIfOpen(fDescriptor); }

UnansweredPort::UnansweredPort()
{
    uint16_t port = 0;
    fListener = BoundLoopbackSocket(port);
    // A backlog of 0 holds one connection: the filler's.
    if (fListener < 0 || ::listen(fListener, 0) != 0)
        return;
    fFiller = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fFiller < 0)
        return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fFiller, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return;
    // Readable once the filler waits in the queue: the queue is then full.
    pollfd entry{fListener, POLLIN, 0};
    int rc;
    do {
        rc = ::poll(&entry, 1, kGenerousMs);
    } while (rc < 0 && errno == EINTR);
    if (rc > 0)
        fPort = port;
}

UnansweredPort::~UnansweredPort()
{
    CloseIfOpen(fFiller);
    CloseIfOpen(fListener);
}

} // namespace qurn_test
