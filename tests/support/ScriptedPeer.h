// ScriptedPeer.h - a byte-level stand-in for the server in tests: a loopback
// listener on a port the system chooses, whose one accepted connection is
// driven by a script running on its own thread. The script reads requests and
// writes canned bytes, so a test controls exactly what the driver receives and
// when (split replies, silence, a close in the middle).
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qurn_test {

// The peer's side of one accepted connection, as the script sees it. Every
// read waits at most kGenerousMs; a failed read answers what it got.
class PeerConnection {
public:
    static constexpr int kGenerousMs = 20000;

    explicit PeerConnection(int inDescriptor) : fDescriptor(inDescriptor) {}

    // Reads one request header, up to and including its CR LF CR LF; empty
    // when the connection ends first.
    std::string ReadRequest();
    // Reads exactly inCount bytes (fewer when the connection ends first).
    std::string ReadBytes(size_t inCount);
    // Sends all bytes; false when the driver's side is gone.
    bool Send(const std::string& inBytes);
    // Sends the bytes in the given pieces, pausing between them so that each
    // arrives in its own read on the other side.
    bool SendInPieces(const std::vector<std::string>& inPieces, int inPauseMs = 50);
    // The identifier that opens a request ("3.7 " for "3.7 VERB..."), blank included.
    static std::string IdentifierOf(const std::string& inRequest);
    // Waits until the driver closes its side, at most inMs.
    bool WaitForClose(int inMs = kGenerousMs);
    void Close();

private:
    int fDescriptor;
    std::string fPending; // bytes read past the last request
};

class ScriptedPeer {
public:
    using Script = std::function<void(PeerConnection&)>;

    // Listens on 127.0.0.1, port chosen by the system; the script runs on the
    // first connection accepted.
    explicit ScriptedPeer(Script inScript);
    // Waits for the script to end (it ends early when the driver's side goes).
    ~ScriptedPeer();

    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    int32_t Port() const { return fPort; }
    bool Ok() const { return fListener >= 0; }
    // Waits for the script to end.
    void Join();

private:
    int fListener = -1;
    int32_t fPort = 0;
    std::thread fThread;
};

} // namespace qurn_test
