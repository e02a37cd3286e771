// ServerListener.cpp - listening, accepting and the life of the sessions.
#include "ServerListener.h"

#include "ClientSession.h"
#include "SqlEngine.h"
#include "SslFramework.h"
#include "VNetAddress.h"
#include "VServerNetManager.h"
#include "XBsdTCPSocket.h"

#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <unistd.h>

namespace kyvo::server {

namespace {

// Brings the server up in steps, serves each client on a thread of its own, and takes everything
// down in reverse. Start must succeed before Run: it loads the accounts, prepares the database,
// reads the TLS files when asked and opens the listening socket last. Run then accepts on the
// calling thread and hands each connection to a session that works through pointers to the
// listener's own members. So the sessions are joined before the database file is closed or those
// members go away.
bool ReadWholeFile(const std::string& inPath, std::string& outText)
{
    std::ifstream in(inPath, std::ios::binary);
    if (!in)
        return false;
    std::stringstream text;
    text << in.rdbuf();
    outText = text.str();
    return true;
}

} // namespace

ServerListener::ServerListener(ServerOptions inOptions) : fOptions(std::move(inOptions)) {}

ServerListener::~ServerListener()
{
    // Also runs after a Start that failed halfway, so the pieces below are released only if they
    // were made. After a finished Run the client list is already empty.
    fStopping = true;
    ReapFinished(true);
    fDatabaseFile.Close();
    if (fListener != nullptr) {
        fListener->Close(false);
        delete fListener;
    }
    if (fChain != nullptr)
        qurn::SslFramework::ReleaseKeyCertificateChain(&fChain);
    // Set only for ":memory:", so a database file named in the options is never removed. The
    // folder goes after the database file is closed, and the error_code form keeps a failed
    // removal from throwing out of the destructor.
    if (!fTemporaryFolder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(fTemporaryFolder, ignored);
    }
}

bool ServerListener::PrepareDatabase(std::string& outError)
{
    if (fOptions.database == ":memory:") {
        // One database that every client sees, gone when the server stops:
        // a file in a private folder gives each client its own connection
        // with ordinary locking.
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kyvo-liteserver-XXXXXX";
        // mkdtemp writes the chosen name over the X's in place, so it needs a writable,
        // zero-terminated copy.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data()) == nullptr) {
            outError = "cannot create a temporary folder for the in-memory database";
            return false;
        }
        fTemporaryFolder = buffer.data();
        fDatabasePath = fTemporaryFolder + "/memory.sqlite";
    } else {
        fDatabasePath = fOptions.database;
        outError = DatabasePathProblem(fDatabasePath);
        if (!outError.empty())
            return false;
    }
    // A file the server makes is its user's alone, as the accounts beside it.
    MakeFileIfMissing(fDatabasePath);
    sqlite3* database = nullptr;
    if (sqlite3_open_v2(fDatabasePath.c_str(), &database, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        // SQLite can hand back a connection even when opening fails: its message must be read
        // before the close, and the close is still needed.
        outError = "cannot open the database " + fDatabasePath + ": " + sqlite3_errmsg(database);
        sqlite3_close_v2(database);
        return false;
    }
    // Set before the first statement, so that the journal change and the start-up SQL also wait up
    // to ten seconds for another process's lock.
    sqlite3_busy_timeout(database, 10000);
    bool ok = true;
    std::string message;
    // Readers go on while a writer writes (and its writers queue in the
    // server, one transaction at a time). A file system that cannot share
    // the log's index leaves the database in its own mode.
    ok = SqlEngine::RunScript(database, "PRAGMA journal_mode=WAL", message);
    // Runs at every start, on an existing database too: a plain CREATE TABLE that succeeds the
    // first time fails the second start, where IF NOT EXISTS would pass.
    if (ok && !fOptions.initSqlFile.empty()) {
        std::string sql;
        if (!ReadWholeFile(fOptions.initSqlFile, sql)) {
            message = "cannot read " + fOptions.initSqlFile;
            ok = false;
        } else {
            ok = SqlEngine::RunScript(database, sql, message);
            if (!ok)
                message = "the start-up SQL failed: " + message;
        }
    }
    if (!ok) {
        // Until Keep is called, the connection is this method's to close.
        sqlite3_close_v2(database);
        outError = message;
        return false;
    }
    // The connection stays open for the server's life: it keeps the file the
    // sessions keep to.
    if (fOptions.testNoLinks)
        fDatabaseFile.RefuseLinks();
    return fDatabaseFile.Keep(fDatabasePath, database, outError);
}

bool ServerListener::Start(std::string& outError)
{
    if (!fAccounts.Load(fOptions.accountsFile, outError))
        return false;
    if (fAccounts.Count() == 0) {
        outError = "the accounts file holds no account";
        return false;
    }
    if (!PrepareDatabase(outError))
        return false;
    if (!fOptions.testRequestLog.empty()) {
        fRequestLog = std::make_unique<RequestLog>();
        if (!fRequestLog->Open(fOptions.testRequestLog, outError))
            return false;
    }
    qurn::VServerNetManager::Init(nullptr, qurn::kIpPolicyV6WithV4);
    if (fOptions.UsesTLS()) {
        std::string certificate;
        std::string key;
        if (!ReadWholeFile(fOptions.certificateFile, certificate) || !ReadWholeFile(fOptions.keyFile, key)) {
            outError = "cannot read the certificate or the key file";
            return false;
        }
        if (qurn::SslFramework::Init() != qurn::VE_OK) {
            outError = "TLS cannot be started";
            return false;
        }
        // A chain that stays null means plain connections: Run tests it for each client.
        fChain = qurn::SslFramework::RetainKeyCertificateChain(key.data(), key.size(), certificate.data(), certificate.size());
        if (fChain == nullptr) {
            outError = "the certificate or the key cannot be used";
            return false;
        }
    }
    // Opened last, so no client can connect before the accounts are loaded and the start-up SQL
    // has run.
    fListener = qurn::XBsdTCPSocket::NewServerListeningSock(qurn::VNetAddress(fOptions.listenAddress, fOptions.port), -1, true);
    if (fListener == nullptr) {
        outError = "cannot listen on " + fOptions.listenAddress + ":" + std::to_string(fOptions.port);
        return false;
    }
    // Asked of the socket, not the options, since port 0 lets the system choose one.
    fPort = fListener->GetServicePort();
    return true;
}

std::string ServerListener::ListeningText() const
{
    // An IPv6 address has colons of its own, so brackets set the port apart: "::1" with port 8080
    // gives "[::1]:8080".
    if (fOptions.listenAddress.find(':') != std::string::npos)
        return "[" + fOptions.listenAddress + "]:" + std::to_string(fPort);
    return fOptions.listenAddress + ":" + std::to_string(fPort);
}

void ServerListener::ReapFinished(bool inAll)
{
    for (auto it = fClients.begin(); it != fClients.end();) {
        if (inAll)
            it->session->Interrupt();
        if (inAll || it->session->Finished()) {
            // Destroying a thread that is still joinable ends the whole process, so the join must
            // come before the erase.
            if (it->thread.joinable())
                it->thread.join();
            it = fClients.erase(it);
        } else {
            ++it;
        }
    }
}

void ServerListener::Run(const std::atomic<int>& inStopSignals)
{
    ServerContext context;
    context.options = &fOptions;
    context.requestLog = fRequestLog.get();
    context.accounts = &fAccounts;
    context.databasePath = fDatabasePath;
    context.database = &fDatabaseFile;
    context.stopping = &fStopping;
    context.writeQueue = &fWriteQueue;
    fDatabaseFile.Watch();
    while (inStopSignals.load() == 0) {
        qurn::XBsdTCPSocket* peer = fListener->Accept(250);
        ReapFinished(false);
        // A turn without a client still reaps finished sessions and tests the stop count again.
        if (peer == nullptr)
            continue;
        if (fChain != nullptr && peer->PromoteToSSL(fChain) != qurn::VE_OK) {
            // No session owns the socket yet, so it is closed and deleted here.
            peer->Close(false);
            delete peer;
            continue;
        }
        auto session = std::make_shared<ClientSession>(peer, context);
        Client client;
        client.session = session;
        // The lambda holds its own shared_ptr, so the session outlives its Run whatever happens to
        // the list entry.
        client.thread = std::thread([session] { session->Run(); });
        fClients.push_back(std::move(client));
    }
    fStopping = true;
    ReapFinished(true);
    // The sessions are gone: the keeper is the last connection.
    fDatabaseFile.Close([&inStopSignals] { return inStopSignals.load() > 1; });
}

} // namespace kyvo::server
