// LiteServer.cpp - starting and stopping kyvo-liteserver for tests.
#include "LiteServer.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <random>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace kyvo::test {

namespace {

constexpr int kStartLimitMs = 60000; // generous: eight builds may run at once
constexpr int kHoldLimitMs = 60000;  // a statement that never comes to its hold is a failure

std::string RandomPassword()
{
    std::random_device device;
    static const char kChars[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    std::string password;
    for (int i = 0; i < 20; ++i)
        password += kChars[device() % (sizeof kChars - 1)];
    return password;
}

bool RunQuietly(const std::string& inCommand) { return std::system((inCommand + " >/dev/null 2>&1").c_str()) == 0; }

} // namespace

std::string LiteServer::ProgramPath() { return KYVO_LITESERVER_PATH; }

LiteServer::LiteServer(const LiteServerOptions& inOptions) : fTls(inOptions.tls)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "kyvo_liteserver_XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
        fError = "cannot create a temporary folder";
        return;
    }
    fFolder = buffer.data();
    fPassword = RandomPassword();
    {
        std::ofstream accounts(fFolder + "/accounts");
        accounts << fUser << ":" << fPassword << "\n";
    }
    std::vector<std::string> args = {inOptions.program.empty() ? ProgramPath() : inOptions.program, "--database", inOptions.inMemory ? ":memory:" : DatabasePath(),
                                     "--accounts", fFolder + "/accounts", "--listen", fHost, "--port", "0"};
    if (!inOptions.initSql.empty()) {
        std::ofstream(fFolder + "/init.sql") << inOptions.initSql;
        args.insert(args.end(), {"--init-sql", fFolder + "/init.sql"});
    }
    if (inOptions.tls) {
        const std::string d = fFolder + "/";
        std::ofstream(d + "ext.cnf") << "subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n";
        const bool made =
            RunQuietly("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + d + "ca.key -out " + d +
                       "ca.pem -days 2 -subj '/CN=kyvo test CA'") &&
            RunQuietly("openssl req -newkey rsa:2048 -nodes -keyout " + d + "server.key -out " + d +
                       "server.csr -subj /CN=localhost") &&
            RunQuietly("openssl x509 -req -in " + d + "server.csr -CA " + d + "ca.pem -CAkey " + d +
                       "ca.key -CAcreateserial -out " + d + "server.pem -days 2 -extfile " + d + "ext.cnf");
        if (!made) {
            fError = "cannot make the test certificates with openssl";
            return;
        }
        fCAFile = d + "ca.pem";
        args.insert(args.end(), {"--cert", d + "server.pem", "--key", d + "server.key"});
    }
    if (inOptions.plainProtocol)
        args.push_back("--no-extensions");
    if (inOptions.logRequests)
        args.insert(args.end(), {"--test-request-log", fFolder + "/requests.log"});
    if (inOptions.holds) {
        std::filesystem::create_directory(fFolder + "/holds");
        args.insert(args.end(), {"--test-hold-folder", fFolder + "/holds"});
    }
    if (!inOptions.commandLine.empty())
        args = inOptions.commandLine;
    args.insert(args.end(), inOptions.extraArgs.begin(), inOptions.extraArgs.end());
    fArgs = args;
    Launch();
}

bool LiteServer::Restart()
{
    if (fFolder.empty() || fArgs.empty())
        return false;
    Stop();
    fPort = 0;
    fError.clear();
    // The database is made already: its start-up SQL is not run again.
    for (size_t i = 0; i + 1 < fArgs.size(); ++i) {
        if (fArgs[i] == "--init-sql") {
            fArgs.erase(fArgs.begin() + static_cast<std::ptrdiff_t>(i), fArgs.begin() + static_cast<std::ptrdiff_t>(i) + 2);
            break;
        }
    }
    Launch();
    return Started();
}

int LiteServer::Kill()
{
    if (fPid <= 0)
        return -1;
    kill(fPid, SIGKILL);
    int status = 0;
    waitpid(fPid, &status, 0);
    fPid = -1;
    return 128 + SIGKILL;
}

void LiteServer::Launch()
{
    std::vector<std::string> args = fArgs;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        fError = "cannot make a pipe";
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, (fFolder + "/server.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        fError = std::string("cannot start ") + argv[0] + ": " + std::strerror(spawned);
        return;
    }
    fPid = pid;

    // Read the one line that says where it listens.
    static const std::string kTag = "kyvo-liteserver listening on ";
    std::string output;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartLimitMs);
    while (output.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd entry{out[0], POLLIN, 0};
        if (poll(&entry, 1, 100) <= 0)
            continue;
        char chunk[256];
        const ssize_t n = read(out[0], chunk, sizeof chunk);
        if (n <= 0)
            break;
        output.append(chunk, static_cast<size_t>(n));
    }
    close(out[0]);
    const size_t at = output.find(kTag);
    const size_t colon = output.rfind(':');
    if (at == std::string::npos || colon == std::string::npos || colon < at) {
        fError = "the server did not start: " + output + Log();
        Stop();
        return;
    }
    fPort = static_cast<uint16_t>(std::atoi(output.c_str() + colon + 1));
    fListening = output.substr(at + kTag.size(), colon - at - kTag.size());
    if (fListening.size() >= 2 && fListening.front() == '[' && fListening.back() == ']')
        fListening = fListening.substr(1, fListening.size() - 2);
}

LiteServer::~LiteServer()
{
    Stop();
    if (!fFolder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(fFolder, ignored);
    }
}

std::string LiteServer::ConnectionString() const
{
    std::string text = "Server=" + fHost + ";Port=" + std::to_string(fPort) + ";UID=" + fUser + ";PWD=" + fPassword + ";";
    if (fTls)
        text += "SSL=true;";
    return text;
}

std::string LiteServer::Log() const
{
    std::ifstream in(fFolder + "/server.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> LiteServer::RequestForms() const
{
    std::ifstream in(fFolder + "/requests.log");
    std::vector<std::string> forms;
    for (std::string line; std::getline(in, line);)
        forms.push_back(line);
    return forms;
}

bool LiteServer::WaitHeld(const std::string& inName) const { return WaitHoldMark(inName + ".held"); }

bool LiteServer::WaitStopSeen(const std::string& inName) const { return WaitHoldMark(inName + ".stop"); }

bool LiteServer::WaitHoldMark(const std::string& inFile) const
{
    const std::string mark = fFolder + "/holds/" + inFile;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHoldLimitMs);
    while (access(mark.c_str(), F_OK) != 0) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void LiteServer::Release(const std::string& inName) const
{
    std::ofstream(fFolder + "/holds/" + inName + ".release").put('\n');
}

bool LiteServer::IsHeld(const std::string& inName) const
{
    return access((fFolder + "/holds/" + inName + ".held").c_str(), F_OK) == 0;
}

void LiteServer::Rearm(const std::string& inName) const
{
    for (const char* mark : {".release", ".held", ".stop"})
        std::remove((fFolder + "/holds/" + inName + mark).c_str());
}

int LiteServer::Stop()
{
    if (fPid <= 0)
        return -1;
    kill(fPid, SIGTERM);
    int status = 0;
    for (int waited = 0; waited < 30000; waited += 20) {
        const pid_t done = waitpid(fPid, &status, WNOHANG);
        if (done == fPid) {
            fPid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(fPid, SIGKILL);
    waitpid(fPid, &status, 0);
    fPid = -1;
    return 128 + SIGKILL;
}

} // namespace kyvo::test
