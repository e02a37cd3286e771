// ServerOptions.h - the command line of kyvo-liteserver.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kyvo::server {

struct ServerOptions {
    std::string database;      // a file path, or ":memory:" for a throw-away database
    std::string accountsFile;  // "user:password" lines
    std::string listenAddress = "127.0.0.1";
    int32_t port = 19812;      // 0: the system chooses
    std::string certificateFile;
    std::string keyFile;
    std::string initSqlFile;
    // Offers the protocol's extensions (row streaming, payload sizes) in the
    // reply to LOGIN and honours them; off, the server speaks the protocol
    // alone and takes no notice of their header lines.
    bool offerExtensions = true;
    // With the extensions, also VALUE-KINDS (a value of another kind than
    // its column's in a streamed result); off, the server answers as one
    // from before it (a test hook, --test-no-value-kinds).
    bool offerValueKinds = true;

    // Test hooks: they make the server misbehave on purpose so that the
    // driver's error paths can be exercised.
    int32_t testDelayMs = 0;         // wait before every reply
    int32_t testChunkBytes = 0;      // send replies in pieces of this size, pausing between them
    int32_t testCloseInReply = 0;    // close the connection in the middle of this reply (1-based, per connection)
    int32_t testStopStatusRow = -1;  // send a stop status in place of this row (0-based), once per connection
    bool testSilent = false;         // accept connections, read, never answer
    std::string testRequestLog;      // write the form of every request read to this file (RequestLog.h)
    std::string testHoldFolder;      // the folder of the test_hold(name) SQL function's marks
    bool testNoLinks = false;        // no hard link to the database file can be made (EMLINK)
    // How long a stop request waits for a row of a window being stepped
    // before it stops that row's step (-1: 10 s, as for any client).
    int32_t testStopWaitMs = -1;

    bool UsesTLS() const { return !certificateFile.empty(); }
};

// Reads the arguments (without the program name). False with a message for
// a bad command line; outHelp is set for --help.
bool ParseServerOptions(const std::vector<std::string>& inArgs, ServerOptions& outOptions, bool& outHelp,
                        std::string& outError);

// The --help text.
std::string ServerUsage();

} // namespace kyvo::server
