// StatementPeer_p.h - a scripted server for statement tests: it listens on a
// loopback port chosen by the system, takes one connection, and for each step
// of its script reads one request (the header up to CR LF CR LF and a given
// number of payload bytes), keeps it, and answers with canned bytes in which
// "{ID}" stands for the request's identifier.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kyvo::test {

class StatementPeer {
public:
    struct Step {
        size_t fPayloadBytes = 0; // bytes read after the header
        std::string fReply;       // "{ID}" is replaced by the request's identifier
    };

    StatementPeer()
    {
        fListener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        ::bind(fListener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        ::listen(fListener, 1);
        socklen_t length = sizeof(address);
        ::getsockname(fListener, reinterpret_cast<sockaddr*>(&address), &length);
        fPort = ntohs(address.sin_port);
        fThread = std::thread([this] { Serve(); });
    }

    ~StatementPeer()
    {
        fStop = true;
        if (fThread.joinable())
            fThread.join();
        if (fPeer >= 0)
            ::close(fPeer);
        ::close(fListener);
    }

    StatementPeer(const StatementPeer&) = delete;
    StatementPeer& operator=(const StatementPeer&) = delete;

    int Port() const { return fPort; }

    // Adds a step to the script (before or while it runs).
    void Expect(size_t inPayloadBytes, std::string inReply)
    {
        std::lock_guard<std::mutex> lock(fMutex);
        fScript.push_back(Step{inPayloadBytes, std::move(inReply)});
    }

    // The requests read so far, header and payload bytes each.
    std::vector<std::string> Requests()
    {
        std::lock_guard<std::mutex> lock(fMutex);
        return fRequests;
    }

    // Waits (generously) until n requests have been read.
    bool WaitForRequests(size_t inCount)
    {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < until) {
            if (Requests().size() >= inCount)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // Bytes the driver sent beyond what the script read (should be none).
    size_t CountUnexpectedBytes()
    {
        std::lock_guard<std::mutex> lock(fMutex);
        return fUnexpected;
    }

private:
    // Appends what arrives; false when the peer closed, the test ends, or
    // (with a limit) nothing came for that long.
    bool ReadSome(std::string& ioData, int inIdleLimitMs = -1)
    {
        int idle = 0;
        while (!fStop) {
            pollfd p{fPeer, POLLIN, 0};
            int ready = ::poll(&p, 1, 20);
            if (ready < 0)
                return false;
            if (ready == 0) {
                idle += 20;
                if (inIdleLimitMs >= 0 && idle >= inIdleLimitMs)
                    return false;
                continue;
            }
            char chunk[4096];
            ssize_t n = ::recv(fPeer, chunk, sizeof(chunk), 0);
            if (n <= 0)
                return false;
            ioData.append(chunk, static_cast<size_t>(n));
            return true;
        }
        return false;
    }

    void Serve()
    {
        while (!fStop && fPeer < 0) {
            pollfd p{fListener, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0)
                fPeer = ::accept(fListener, nullptr, nullptr);
        }
        std::string pending;
        size_t step = 0;
        while (!fStop) {
            Step current;
            {
                std::lock_guard<std::mutex> lock(fMutex);
                if (step < fScript.size())
                    current = fScript[step];
                else {
                    fUnexpected = pending.size();
                    current.fReply.clear();
                    current.fPayloadBytes = SIZE_MAX;
                }
            }
            if (current.fPayloadBytes == SIZE_MAX) {
                // Past the script: count what arrives, answer nothing.
                if (!ReadSome(pending))
                    return;
                std::lock_guard<std::mutex> lock(fMutex);
                fUnexpected = pending.size();
                continue;
            }
            size_t end;
            while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
                if (!ReadSome(pending))
                    return;
            }
            // A payload shorter than the script says is answered all the same
            // after a while, so that the test sees the difference at once.
            size_t total = end + 4 + current.fPayloadBytes;
            while (pending.size() < total) {
                if (!ReadSome(pending, 2000))
                    break;
            }
            total = std::min(total, pending.size());
            std::string request = pending.substr(0, total);
            pending.erase(0, total);
            std::string id = request.substr(0, request.find(' ') + 1);
            std::string reply = current.fReply;
            for (size_t at; (at = reply.find("{ID}")) != std::string::npos;)
                reply.replace(at, 4, id);
            {
                std::lock_guard<std::mutex> lock(fMutex);
                fRequests.push_back(request);
            }
            ++step;
            size_t sent = 0;
            while (sent < reply.size()) {
                ssize_t n = ::send(fPeer, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
                if (n <= 0)
                    return;
                sent += static_cast<size_t>(n);
            }
        }
    }

    int fListener = -1;
    int fPeer = -1;
    int fPort = 0;
    std::atomic<bool> fStop{false};
    std::mutex fMutex;
    std::vector<Step> fScript;
    std::vector<std::string> fRequests;
    size_t fUnexpected = 0;
    std::thread fThread;
};

} // namespace kyvo::test
