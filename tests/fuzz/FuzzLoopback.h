// FuzzLoopback.h - a connection on the loopback interface for targets whose
// reader sits behind a socket: one side is the toolbox's socket the reader
// uses, the other a plain descriptor the target writes the input into (as the
// scripted peers of the tests do).
#pragma once

#include "XBsdTCPSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>

namespace qurn_fuzz {

class Loopback {
public:
    // Connects a new toolbox socket to a listener of this process; Ok() tells.
    Loopback()
    {
        static const int listener = OpenListener(sPort);
        if (listener < 0)
            return;
        fSocket = qurn::XBsdTCPSocket::NewClientConnectedSock("127.0.0.1", sPort, 5000);
        if (fSocket == nullptr)
            return;
        pollfd entry{listener, POLLIN, 0};
        if (::poll(&entry, 1, 5000) > 0)
            fPeer = ::accept(listener, nullptr, nullptr);
        // Writing the input never waits long, whatever the reader does.
        timeval limit{1, 0};
        if (fPeer >= 0)
            ::setsockopt(fPeer, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    }
    ~Loopback()
    {
        delete fSocket;
        if (fPeer >= 0)
            ::close(fPeer);
    }
    Loopback(const Loopback&) = delete;
    Loopback& operator=(const Loopback&) = delete;

    bool Ok() const { return fSocket != nullptr && fPeer >= 0; }
    // The reader's side; TakeSocket hands it over to an owner.
    qurn::XBsdTCPSocket* TakeSocket()
    {
        qurn::XBsdTCPSocket* socket = fSocket;
        fSocket = nullptr;
        return socket;
    }
    // The target's side.
    int Peer() const { return fPeer; }

    // Sends the bytes (as many as go within the write limit), then closes the
    // peer's writing half: the reader gets the bytes, then the end.
    void SendAndEnd(const uint8_t* inData, size_t inSize)
    {
        size_t sent = 0;
        while (sent < inSize) {
            const ssize_t n = ::send(fPeer, inData + sent, inSize - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<size_t>(n);
        }
        ::shutdown(fPeer, SHUT_WR);
    }

private:
    static int OpenListener(int32_t& outPort)
    {
        std::signal(SIGPIPE, SIG_IGN);
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener, 16) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return -1;
        outPort = ntohs(address.sin_port);
        return listener;
    }

    static inline int32_t sPort = 0;
    qurn::XBsdTCPSocket* fSocket = nullptr;
    int fPeer = -1;
};

} // namespace qurn_fuzz
