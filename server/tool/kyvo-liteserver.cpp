// kyvo-liteserver - serves the Kyvo request protocol over SQLite.
#include "ServerListener.h"
#include "ServerOptions.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <iostream>

namespace {

// SIGTERM and SIGINT received so far: the first stops the server, a second
// ends a wait of its stop.
std::atomic<int> gStopSignals{0};

extern "C" void OnStopSignal(int) { gStopSignals.fetch_add(1); }

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    kyvo::server::ServerOptions options;
    bool help = false;
    std::string error;
    if (!kyvo::server::ParseServerOptions(args, options, help, error)) {
        std::cerr << "kyvo-liteserver: " << error << "\n\n" << kyvo::server::ServerUsage();
        return 2;
    }
    if (help) {
        std::cout << kyvo::server::ServerUsage();
        return 0;
    }
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    kyvo::server::ServerListener server(options);
    if (!server.Start(error)) {
        std::cerr << "kyvo-liteserver: " << error << "\n";
        return 1;
    }
    std::printf("kyvo-liteserver listening on %s\n", server.ListeningText().c_str());
    std::fflush(stdout);
    server.Run(gStopSignals);
    return 0;
}
