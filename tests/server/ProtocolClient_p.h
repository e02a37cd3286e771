// ProtocolClient_p.h - a plain socket client for the server's tests: sends
// raw bytes and reads replies byte for byte, with generous time limits.
#pragma once

#include "Base64Coder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace kyvo::test {

constexpr int kReplyLimitMs = 30000;

inline std::string B64(const std::string& inText)
{
    qurn::VMemoryBuffer<1024, 2, 1048576> buffer;
    if (inText.empty() || !qurn::Base64Coder::Encode(inText.data(), inText.size(), buffer, 1 << 30))
        return std::string();
    return std::string(reinterpret_cast<const char*>(buffer.GetDataPtr()), buffer.GetDataSize());
}

// Little-endian stream forms of the values the tests send and expect.
inline std::string Int32(int32_t inValue)
{
    std::string bytes(4, '\0');
    std::memcpy(bytes.data(), &inValue, 4);
    return bytes;
}
inline std::string Int16(int16_t inValue)
{
    std::string bytes(2, '\0');
    std::memcpy(bytes.data(), &inValue, 2);
    return bytes;
}
inline std::string Int64(int64_t inValue)
{
    std::string bytes(8, '\0');
    std::memcpy(bytes.data(), &inValue, 8);
    return bytes;
}
inline std::string Real(double inValue)
{
    std::string bytes(8, '\0');
    std::memcpy(bytes.data(), &inValue, 8);
    return bytes;
}
// A string: its negated length, then UTF-16 units (ASCII here).
inline std::string Str(const std::string& inAscii)
{
    std::string bytes = Int32(-static_cast<int32_t>(inAscii.size()));
    for (char c : inAscii) {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

class ProtocolClient {
public:
    // inReceiveBuffer, when given, is the socket's receive buffer, set before
    // it connects (a client that reads slowly, or not at all).
    explicit ProtocolClient(uint16_t inPort, int inReceiveBuffer = 0)
    {
        fSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (inReceiveBuffer > 0)
            ::setsockopt(fSocket, SOL_SOCKET, SO_RCVBUF, &inReceiveBuffer, sizeof inReceiveBuffer);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(inPort);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fSocket);
            fSocket = -1;
        }
        int one = 1;
        if (fSocket >= 0)
            ::setsockopt(fSocket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~ProtocolClient()
    {
        if (fSocket >= 0)
            ::close(fSocket);
    }
    ProtocolClient(const ProtocolClient&) = delete;
    ProtocolClient& operator=(const ProtocolClient&) = delete;

    bool Connected() const { return fSocket >= 0; }

    bool Send(const std::string& inBytes)
    {
        size_t done = 0;
        while (done < inBytes.size()) {
            const ssize_t n = ::send(fSocket, inBytes.data() + done, inBytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }
    // Sends a request: the identifier "C.N " then the text, CR LF CR LF, the payload.
    bool Request(const std::string& inText, const std::string& inPayload = std::string())
    {
        fLastId = std::to_string(fConnection) + "." + std::to_string(fCounter++);
        return Send(fLastId + " " + inText + "\r\n\r\n" + inPayload);
    }
    const std::string& LastId() const { return fLastId; }

    // Reads until the reply header is complete; the header (with its CR LF CR
    // LF) is returned, bytes behind it stay buffered. Empty on time-out or close.
    std::string ReadHeader(int inLimitMs = kReplyLimitMs)
    {
        for (;;) {
            const size_t end = fBuffer.find("\r\n\r\n");
            if (end != std::string::npos) {
                std::string header = fBuffer.substr(0, end + 4);
                fBuffer.erase(0, end + 4);
                return header;
            }
            if (!Fill(inLimitMs))
                return std::string();
        }
    }
    // Reads exactly n more bytes (fewer on time-out or close).
    std::string ReadBytes(size_t inCount, int inLimitMs = kReplyLimitMs)
    {
        while (fBuffer.size() < inCount)
            if (!Fill(inLimitMs))
                break;
        const size_t take = std::min(inCount, fBuffer.size());
        std::string bytes = fBuffer.substr(0, take);
        fBuffer.erase(0, take);
        return bytes;
    }
    // True when the server closes the connection within the limit (bytes before are dropped).
    bool WaitClosed(int inLimitMs = kReplyLimitMs)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(inLimitMs);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd entry{fSocket, POLLIN, 0};
            if (::poll(&entry, 1, 100) <= 0)
                continue;
            char chunk[4096];
            const ssize_t n = ::recv(fSocket, chunk, sizeof chunk, 0);
            if (n <= 0)
                return true;
            fBuffer.append(chunk, static_cast<size_t>(n));
        }
        return false;
    }
    // True once bytes have come that are not read yet (within the limit).
    bool WaitReadable(int inLimitMs = kReplyLimitMs)
    {
        if (!fBuffer.empty())
            return true;
        pollfd entry{fSocket, POLLIN, 0};
        return ::poll(&entry, 1, inLimitMs) > 0 && (entry.revents & POLLIN) != 0;
    }
    // Bytes that arrived within the time (for checking that nothing comes).
    std::string ReadFor(int inMs)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(inMs);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd entry{fSocket, POLLIN, 0};
            if (::poll(&entry, 1, 20) <= 0)
                continue;
            char chunk[4096];
            const ssize_t n = ::recv(fSocket, chunk, sizeof chunk, 0);
            if (n <= 0)
                break;
            fBuffer.append(chunk, static_cast<size_t>(n));
        }
        std::string all;
        all.swap(fBuffer);
        return all;
    }

    // Logs in; true on an OK reply (whose header outReply receives).
    bool Login(const std::string& inUser, const std::string& inPassword, std::string* outReply = nullptr)
    {
        Request("LOGIN\r\nREPLY-WITH-BASE64-TEXT: N\r\nUSER-NAME-BASE64: " + B64(inUser) +
                "\r\nUSER-PASSWORD-BASE64: " + B64(inPassword) + "\r\nPROTOCOL-VERSION: 0.1a");
        const std::string reply = ReadHeader();
        if (outReply != nullptr)
            *outReply = reply;
        return reply.rfind(fLastId + " OK\r\n", 0) == 0;
    }
    // EXECUTE-STATEMENT with the text; returns the reply header.
    std::string Execute(const std::string& inSql, int inPageSize = 0, const std::string& inExtra = std::string(),
                        const std::string& inPayload = std::string())
    {
        Request("EXECUTE-STATEMENT\r\nSTATEMENT-BASE64: " + B64(inSql) + "\r\nOUTPUT-MODE: RELEASE\r\nFIRST-PAGE-SIZE: " +
                    std::to_string(inPageSize) + inExtra,
                inPayload);
        return ReadHeader();
    }

    int fConnection = 0;

private:
    bool Fill(int inLimitMs)
    {
        pollfd entry{fSocket, POLLIN, 0};
        if (::poll(&entry, 1, inLimitMs) <= 0)
            return false;
        char chunk[65536];
        const ssize_t n = ::recv(fSocket, chunk, sizeof chunk, 0);
        if (n <= 0)
            return false;
        fBuffer.append(chunk, static_cast<size_t>(n));
        return true;
    }

    int fSocket = -1;
    int fCounter = 0;
    std::string fLastId;
    std::string fBuffer;
};

// The value of a reply header line ("Name: value"), or "<absent>".
inline std::string HeaderValue(const std::string& inReply, const std::string& inName)
{
    const std::string key = "\r\n" + inName + ":";
    const size_t at = inReply.find(key);
    if (at == std::string::npos)
        return "<absent>";
    size_t start = at + key.size();
    while (start < inReply.size() && inReply[start] == ' ')
        ++start;
    return inReply.substr(start, inReply.find("\r\n", start) - start);
}

} // namespace kyvo::test
