#include "ScriptedPeer.h"

#include "LoopbackPorts.h"

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qurn_test {

namespace {

// Waits until the descriptor can be read, at most inMs; false on time-out.
bool WaitReadable(int inDescriptor, int inMs)
{
    pollfd entry{inDescriptor, POLLIN, 0};
    int rc;
    do {
        rc = ::poll(&entry, 1, inMs);
    } while (rc < 0 && errno == EINTR);
    return rc > 0;
}

// One receive; 0 when the connection ended or nothing came in time.
ssize_t ReceiveSome(int inDescriptor, char* outBuffer, size_t inSize)
{
    if (!WaitReadable(inDescriptor, PeerConnection::kGenerousMs))
        return 0;
    ssize_t got;
    do {
        got = ::recv(inDescriptor, outBuffer, inSize, 0);
    } while (got < 0 && errno == EINTR);
    return got < 0 ? 0 : got;
}

} // namespace

std::string PeerConnection::ReadRequest()
{
    for (;;) {
        const size_t end = fPending.find("\r\n\r\n");
        if (end != std::string::npos) {
            std::string request = fPending.substr(0, end + 4);
            fPending.erase(0, end + 4);
            return request;
        }
        char chunk[4096];
        const ssize_t got = ReceiveSome(fDescriptor, chunk, sizeof chunk);
        if (got <= 0)
            return std::string();
        fPending.append(chunk, static_cast<size_t>(got));
    }
}

std::string PeerConnection::ReadBytes(size_t inCount)
{
    while (fPending.size() < inCount) {
        char chunk[4096];
        const ssize_t got = ReceiveSome(fDescriptor, chunk, sizeof chunk);
        if (got <= 0)
            break;
        fPending.append(chunk, static_cast<size_t>(got));
    }
    std::string bytes = fPending.substr(0, inCount);
    fPending.erase(0, bytes.size());
    return bytes;
}

bool PeerConnection::Send(const std::string& inBytes)
{
    size_t done = 0;
    while (done < inBytes.size()) {
        const ssize_t sent = ::send(fDescriptor, inBytes.data() + done, inBytes.size() - done, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        done += static_cast<size_t>(sent);
    }
    return true;
}

bool PeerConnection::SendInPieces(const std::vector<std::string>& inPieces, int inPauseMs)
{
    for (size_t i = 0; i < inPieces.size(); ++i) {
        if (i > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(inPauseMs));
        if (!Send(inPieces[i]))
            return false;
    }
    return true;
}

std::string PeerConnection::IdentifierOf(const std::string& inRequest)
{
    const size_t blank = inRequest.find(' ');
    return blank == std::string::npos ? std::string() : inRequest.substr(0, blank + 1);
}

bool PeerConnection::WaitForClose(int inMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(inMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (!WaitReadable(fDescriptor, 50))
            continue;
        char chunk[4096];
        ssize_t got;
        do {
            got = ::recv(fDescriptor, chunk, sizeof chunk, 0);
        } while (got < 0 && errno == EINTR);
        if (got <= 0)
            return true;
        fPending.append(chunk, static_cast<size_t>(got));
    }
    return false;
}

void PeerConnection::Close()
{
    if (fDescriptor >= 0) {
        ::close(fDescriptor);
        fDescriptor = -1;
    }
}

ScriptedPeer::ScriptedPeer(Script inScript)
{
    uint16_t port = 0;
    fListener = BoundLoopbackSocket(port);
    if (fListener < 0)
        return;
    if (::listen(fListener, 4) != 0) {
        ::close(fListener);
        fListener = -1;
        return;
    }
    fPort = port;
    const int listener = fListener;
    fThread = std::thread([listener, script = std::move(inScript)]() {
        if (!WaitReadable(listener, PeerConnection::kGenerousMs))
            return;
        const int accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (accepted < 0)
            return;
        PeerConnection connection(accepted);
        script(connection);
        connection.Close();
    });
}

ScriptedPeer::~ScriptedPeer()
{
    Join();
    if (fListener >= 0)
        ::close(fListener);
}

void ScriptedPeer::Join()
{
    if (fThread.joinable())
        fThread.join();
}

} // namespace qurn_test
