// ServerListener.h - the listening side of kyvo-liteserver: the database, the
// accounts, TLS, and one thread per client connection.
#pragma once

#include "Accounts.h"
#include "DatabaseFile.h"
#include "RequestLog.h"
#include "ServerOptions.h"
#include "WriteQueue.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace qurn {
class VKeyCertChain;
class XBsdTCPSocket;
}

namespace kyvo::server {

class ClientSession;

class ServerListener {
public:
    explicit ServerListener(ServerOptions inOptions);
    ~ServerListener();
    ServerListener(const ServerListener&) = delete;
    ServerListener& operator=(const ServerListener&) = delete;

    // Reads the accounts, prepares the database (and runs the start-up SQL),
    // loads the certificate and starts listening. False with a message.
    bool Start(std::string& outError);
    // "address:port" as listened on.
    std::string ListeningText() const;
    int32_t Port() const { return fPort; }

    // Accepts clients until inStopSignals counts one, then ends every
    // session and lets go of the database file; a stop that waits for
    // another process to let go of a moved file ends at the second.
    void Run(const std::atomic<int>& inStopSignals);

private:
    struct Client {
        std::shared_ptr<ClientSession> session;
        std::thread thread;
    };

    bool PrepareDatabase(std::string& outError);
    void ReapFinished(bool inAll);

    ServerOptions fOptions;
    Accounts fAccounts;
    std::string fDatabasePath;
    DatabaseFile fDatabaseFile; // the file the sessions keep to, watched while the server runs
    std::string fTemporaryFolder; // holds the throw-away database of ":memory:"
    qurn::XBsdTCPSocket* fListener = nullptr;
    qurn::VKeyCertChain* fChain = nullptr;
    std::unique_ptr<RequestLog> fRequestLog;
    int32_t fPort = 0;
    std::atomic<bool> fStopping{false};
    WriteQueue fWriteQueue;
    std::vector<Client> fClients;
};

} // namespace kyvo::server
