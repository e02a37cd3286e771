// LiteServer.h - runs the project's kyvo-liteserver for a test: a private
// folder with a database, an accounts file (user "tester" with a random
// password) and optional start-up SQL; the server on a port the system
// chooses; stopped and its folder removed when the object goes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kyvo::test {

struct LiteServerOptions {
    // SQL run once when the server starts (tables, sample rows).
    std::string initSql;
    // Serve TLS with a certificate for "localhost" and 127.0.0.1 signed by a
    // test authority (CAFile() then names the authority to trust).
    bool tls = false;
    // ":memory:" instead of a database file in the folder.
    bool inMemory = false;
    // Offer no extension of the protocol (--no-extensions): the server then
    // stands for any server that speaks the protocol alone.
    bool plainProtocol = false;
    // Write the form of every request read (--test-request-log), for
    // RequestForms().
    bool logRequests = false;
    // Give SQL the function test_hold(name) (--test-hold-folder on a folder
    // of the server's): a statement that calls it waits there until Release
    // (or until it is stopped); WaitHeld tells when it has begun to wait.
    bool holds = false;
    // More command-line arguments, e.g. {"--test-delay-ms", "200"}.
    std::vector<std::string> extraArgs;
    // Another kyvo-liteserver than the build's (an installed one).
    std::string program;
    // The whole command line, the program first, in place of the one made
    // from the options above (the folder and its accounts file are still
    // made); extraArgs follow it.
    std::vector<std::string> commandLine;
};

class LiteServer {
public:
    explicit LiteServer(const LiteServerOptions& inOptions = {});
    ~LiteServer();
    LiteServer(const LiteServer&) = delete;
    LiteServer& operator=(const LiteServer&) = delete;

    // True once the server printed its listening line.
    bool Started() const { return fPort > 0; }
    // Why it did not start (with the server's own messages), for test output.
    const std::string& Error() const { return fError; }

    const std::string& Host() const { return fHost; }
    // The address its listening line names (the brackets of IPv6 taken away).
    const std::string& ListeningAddress() const { return fListening; }
    uint16_t Port() const { return fPort; }
    const std::string& User() const { return fUser; }
    const std::string& Password() const { return fPassword; }
    const std::string& Folder() const { return fFolder; }
    std::string DatabasePath() const { return fFolder + "/test.sqlite"; }
    // The server's process id (-1 when it is not running).
    int Pid() const { return fPid; }
    // The authority certificate to trust when TLS is on (empty otherwise).
    std::string CAFile() const { return fCAFile; }
    // A connection string for the driver: Server, Port, UID, PWD (and SSL=true with TLS).
    std::string ConnectionString() const;
    // What the server wrote on its standard error so far.
    std::string Log() const;
    // With logRequests: one line per request read so far, its verb and the
    // names of its header lines separated by tabs (server/RequestLog.h).
    std::vector<std::string> RequestForms() const;

    // With holds: waits until a statement calls test_hold(inName) (true), or
    // until the generous limit of a server's reply passes (false).
    bool WaitHeld(const std::string& inName) const;
    // With holds: waits until the statement held by
    // test_hold_unstoppable(inName) has met a stop request (true), or until
    // the generous limit of a server's reply passes (false).
    bool WaitStopSeen(const std::string& inName) const;
    // With holds: lets test_hold(inName) answer, now or when it is called.
    void Release(const std::string& inName) const;
    // With holds: whether a statement has called test_hold(inName), asked
    // now (its wait may have ended since).
    bool IsHeld(const std::string& inName) const;
    // With holds: test_hold(inName) waits again at its next call, as if it
    // had never been called nor released.
    void Rearm(const std::string& inName) const;

    // Stops the server (SIGTERM, then SIGKILL after a generous wait) and
    // returns its exit status (-1 when it was not running).
    int Stop();
    // Kills the server at once (SIGKILL), as a crash would end it, and waits
    // for it; -1 when it was not running.
    int Kill();
    // Starts the server again (stopping it first if it runs) on the same
    // database and accounts, without its start-up SQL, on a port the system
    // chooses (Port() then gives it). False when it did not start (Error()).
    bool Restart();

    // The path of the built server program.
    static std::string ProgramPath();

private:
    // Starts the program with fArgs and reads the port it listens on.
    void Launch();
    // Waits until the hold folder has the file inFile, at most the limit of a reply.
    bool WaitHoldMark(const std::string& inFile) const;

    std::vector<std::string> fArgs;
    std::string fHost = "127.0.0.1";
    std::string fListening;
    uint16_t fPort = 0;
    std::string fUser = "tester";
    std::string fPassword;
    std::string fFolder;
    std::string fCAFile;
    std::string fError;
    int fPid = -1;
    bool fTls = false;
};

} // namespace kyvo::test
