// ServerOptions.cpp - command-line parsing and the usage text.
#include "ServerOptions.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <utility>

namespace kyvo::server {

namespace {

// Turns the command line into a ServerOptions, whose defaults stand for whatever is not given, and
// supplies the help text. ParseServerOptions walks the arguments once: flags set their field
// directly, and the other options are looked up in a table whose entry checks and stores the
// argument that follows. Numbers pass through one range-checked conversion that writes its output
// only on success. Rules that concern several options, such as those that must be given, are
// checked after the walk, so the order of options does not matter. A failed parse may leave some
// fields already changed, so the options are to be used only after it returned true without asking
// for help.
bool ToInt(const std::string& inText, int32_t inMin, int32_t inMax, int32_t& outValue)
{
    // An empty text would otherwise pass as 0: strtol converts nothing and leaves end on the
    // terminating zero, which looks like a complete number.
    if (inText.empty())
        return false;
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it, so an older error would make a good
    // number fail.
    errno = 0;
    const long value = std::strtol(inText.c_str(), &end, 10);
    // The whole text must be the number: "80x" leaves end on the x and is refused. The range is
    // tested on the long, before the cast, so that a value too wide for 32 bits is not cut to one
    // that seems to fit.
    if (errno != 0 || end == nullptr || *end != '\0' || value < inMin || value > inMax)
        return false;
    outValue = static_cast<int32_t>(value);
    return true;
}

} // namespace

std::string ServerUsage()
{
    return "Usage: kyvo-liteserver --database PATH|:memory: --accounts FILE [options]\n"
           "\n"
           "Serves the Kyvo request protocol over an SQLite database.\n"
           "\n"
           "  --database PATH     the SQLite database file (created when missing; a path, not a\n"
           "                      URI), or :memory:\n"
           "                      for a throw-away database shared by all clients and removed at exit\n"
           "  --accounts FILE     the accounts allowed to log in, one \"user:password\" per line\n"
           "                      (empty lines and lines starting with # are skipped)\n"
           "  --listen ADDR       the address to listen on (default 127.0.0.1)\n"
           "  --port N            the TCP port (default 19812; 0 lets the system choose)\n"
           "  --cert FILE         PEM certificate: clients must then talk TLS (needs --key)\n"
           "  --key FILE          PEM private key of the certificate\n"
           "  --init-sql FILE     SQL run once at start (a sample schema, for example)\n"
           "  --no-extensions     offer no extension of the protocol: no row streaming, no\n"
           "                      payload sizes, no stop requests; clients get the protocol alone\n"
           "  --help              this text\n"
           "\n"
           "Once listening, the server prints \"kyvo-liteserver listening on ADDR:PORT\".\n"
           "SIGTERM and SIGINT stop it. A stop that waits for another program to end its read\n"
           "of a replaced database file (it says so) ends at a second one.\n"
           "\n"
           "Test hooks (only for exercising clients' error handling):\n"
           "  --test-delay-ms N        wait N ms before every reply\n"
           "  --test-chunk-bytes N     send replies in pieces of N bytes with short pauses\n"
           "  --test-close-in-reply N  close the connection in the middle of its Nth reply\n"
           "  --test-stop-status-row N send a 0xFF stop status and code in place of the row of\n"
           "                           index N (0-based) and end that reply; once per connection\n"
           "  --test-silent            accept connections and read requests, never answer\n"
           "  --test-no-links          no link to the database file can be made, as on a file\n"
           "                           system without hard links\n"
           "  --test-no-value-kinds    offer every extension but VALUE-KINDS, as a server from\n"
           "                           before it: a streamed result stops at a value that its\n"
           "                           column's settled kind cannot carry\n"
           "  --test-stop-wait-ms N    a stop request waits N ms (not 10 s) for the row of a\n"
           "                           window being stepped before it stops that row's step\n"
           "  --test-request-log FILE  append to FILE, per request read, a line with its verb\n"
           "                           and the names of its header lines (no values)\n"
           "  --test-hold-folder DIR   give SQL the function test_hold(name): it makes the file\n"
           "                           DIR/name.held, then waits until DIR/name.release exists\n"
           "                           or the statement is stopped, and answers 1; and\n"
           "                           test_hold_unstoppable(name), which a stop does not end:\n"
           "                           it makes DIR/name.stop when asked to stop and holds on\n";
}

bool ParseServerOptions(const std::vector<std::string>& inArgs, ServerOptions& outOptions, bool& outHelp,
                        std::string& outError)
{
    // Set first, so that the caller can rely on it after each way out, failures included.
    outHelp = false;
    // The options that take a value, and where each puts it: an option is
    // found by its name before its value is looked for, so that a misspelt
    // one is called unknown wherever it stands.
    const auto text = [](std::string& outField) {
        // The capture refers to the field of outOptions itself, so the setter writes straight into
        // the caller's object. The setters live in a local table and do not outlast the call. Text
        // is stored as it comes, even when empty.
        return [&outField](const std::string& inValue) {
            outField = inValue;
            return true;
        };
    };
    // The limits are copied into the setter and the field is held by reference. A value that ToInt
    // refuses leaves the field at what it was, and the false goes back to the parse loop, which
    // words the error.
    const auto number = [](int32_t inMin, int32_t inMax, int32_t& outField) {
        return [inMin, inMax, &outField](const std::string& inValue) { return ToInt(inValue, inMin, inMax, outField); };
    };
    // One entry per option that takes a value. The lower limits keep the defaults that mean "off"
    // from being given by hand: --test-stop-status-row starts at 0 while its default is -1, and
    // --test-chunk-bytes starts at 1 while its default is 0. The upper limit 1 << 30 still fits an
    // int32_t.
    const std::pair<const char*, std::function<bool(const std::string&)>> valued[] = {
        {"--database", text(outOptions.database)},
        {"--accounts", text(outOptions.accountsFile)},
        {"--listen", text(outOptions.listenAddress)},
        {"--port", number(0, 65535, outOptions.port)},
        {"--cert", text(outOptions.certificateFile)},
        {"--key", text(outOptions.keyFile)},
        {"--init-sql", text(outOptions.initSqlFile)},
        {"--test-delay-ms", number(0, 600000, outOptions.testDelayMs)},
        {"--test-chunk-bytes", number(1, 1 << 30, outOptions.testChunkBytes)},
        {"--test-close-in-reply", number(1, 1 << 30, outOptions.testCloseInReply)},
        {"--test-request-log", text(outOptions.testRequestLog)},
        {"--test-hold-folder", text(outOptions.testHoldFolder)},
        {"--test-stop-status-row", number(0, 1 << 30, outOptions.testStopStatusRow)},
        {"--test-stop-wait-ms", number(0, 600000, outOptions.testStopWaitMs)},
    };
    for (size_t i = 0; i < inArgs.size(); ++i) {
        const std::string& arg = inArgs[i];
        // Help ends the parse at once with success, before the checks for required options, so
        // "--help" alone is a good command line. Arguments after it are not looked at, but an
        // error in one before it is still reported.
        if (arg == "--help" || arg == "-h") {
            outHelp = true;
            return true;
        }
        if (arg == "--test-silent") {
            outOptions.testSilent = true;
            continue;
        }
        if (arg == "--no-extensions") {
            outOptions.offerExtensions = false;
            continue;
        }
        if (arg == "--test-no-value-kinds") {
            outOptions.offerValueKinds = false;
            continue;
        }
        if (arg == "--test-no-links") {
            outOptions.testNoLinks = true;
            continue;
        }
        // Names are compared whole: neither a shortened name nor the form "--port=80" is found. An
        // option given twice is simply stored twice, so the last one counts.
        const auto option = std::find_if(std::begin(valued), std::end(valued),
                                         [&arg](const auto& inOption) { return arg == inOption.first; });
        if (option == std::end(valued)) {
            outError = "unknown option " + arg;
            return false;
        }
        if (i + 1 >= inArgs.size()) {
            outError = "missing value after " + arg;
            return false;
        }
        // This steps over the value, so that the loop does not read it as an option. The next
        // argument is taken whatever it looks like, even if it starts with dashes. The reference
        // arg still names the option, which the error message below needs.
        const std::string& value = inArgs[++i];
        if (!option->second(value)) {
            outError = "bad value for " + arg + ": " + value;
            return false;
        }
    }
    // The test is on the stored text, so an option given with an empty value counts as one not
    // given.
    if (outOptions.database.empty()) {
        outError = "--database is required";
        return false;
    }
    if (outOptions.accountsFile.empty()) {
        outError = "--accounts is required";
        return false;
    }
    // True when exactly one of the two is empty. Both or neither is fine, and this is what lets
    // UsesTLS look at the certificate alone.
    if (outOptions.certificateFile.empty() != outOptions.keyFile.empty()) {
        outError = "--cert and --key go together";
        return false;
    }
    return true;
}

} // namespace kyvo::server
