// NetTestSupport_p.h - helpers of the network tests: a scoped IP policy, a
// temporary folder, a test certificate authority made with the openssl tool,
// and child processes (openssl s_server / s_client) with piped stdin/stdout.
#pragma once

#include "ServerNetTools.h"
#include "SslFramework.h"
#include "VFilePath.h"
#include "VFolder.h"
#include "VServerNetManager.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace qurn::nettest {

// Sets the process's IP policy for one test and restores it afterwards.
class StIpPolicy {
public:
    explicit StIpPolicy(IpPolicy inPolicy)
    {
        VServerNetManager* manager = VServerNetManager::Get();
        fSaved = manager->GetIpPolicy();
        manager->SetIpPolicy(inPolicy);
    }
    ~StIpPolicy() { VServerNetManager::Get()->SetIpPolicy(fSaved); }

private:
    IpPolicy fSaved;
};

class StTempDir {
public:
    StTempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "qurn_net_XXXXXX").string();
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (mkdtemp(buf.data()) != nullptr)
            fPath = buf.data();
    }
    ~StTempDir()
    {
        std::error_code ec;
        if (!fPath.empty())
            std::filesystem::remove_all(fPath, ec);
    }
    const std::string& Path() const { return fPath; }
    std::string File(const std::string& inName) const { return fPath + "/" + inName; }

private:
    std::string fPath;
};

// The file and folder of an absolute POSIX path, as the certificate calls take them.
inline VFilePath PosixFile(const std::string& inPath)
{
    return VFilePath(VString(inPath.c_str()), FPS_POSIX);
}

inline VFolder PosixFolder(const std::string& inPath)
{
    return VFolder(VString((inPath + "/").c_str()), FPS_POSIX);
}

inline std::string ReadFile(const std::string& inPath)
{
    std::ifstream in(inPath, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline bool RunQuietly(const std::string& inCommand) { return std::system((inCommand + " >/dev/null 2>&1").c_str()) == 0; }

// A CA and a server certificate for "localhost" and 127.0.0.1 it signed, in a
// temporary folder: <prefix>ca.pem, <prefix>server.pem, <prefix>server.key.
// Another subject common name and other subject alternative names may be
// given (none when inAltNames is empty).
inline bool MakeTestCA(const StTempDir& inDir, const std::string& inPrefix,
                       const std::string& inAltNames = "DNS:localhost,IP:127.0.0.1",
                       const std::string& inCommonName = "localhost")
{
    const std::string d = inDir.Path() + "/" + inPrefix;
    std::ofstream(d + "ext.cnf") << (inAltNames.empty() ? "" : "subjectAltName=" + inAltNames + "\n")
                                 << "basicConstraints=CA:FALSE\n";
    return RunQuietly("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + d + "ca.key -out " + d +
               "ca.pem -days 2 -subj '/CN=qurn test CA " + inPrefix + "'") &&
           RunQuietly("openssl req -newkey rsa:2048 -nodes -keyout " + d + "server.key -out " + d +
               "server.csr -subj /CN=" + inCommonName) &&
           RunQuietly("openssl x509 -req -in " + d + "server.csr -CA " + d + "ca.pem -CAkey " + d + "ca.key -CAcreateserial -out " +
               d + "server.pem -days 2 -extfile " + d + "ext.cnf");
}

// A child process with its stdin and stdout (stderr joined) piped; killed
// and reaped when the object goes.
class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& inArgs)
    {
        int in[2];
        int out[2];
        if (pipe2(in, O_CLOEXEC) != 0)
            return;
        if (pipe2(out, O_CLOEXEC) != 0) {
            close(in[0]);
            close(in[1]);
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, out[1], 2);
        std::vector<char*> argv;
        for (const std::string& arg : inArgs)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        if (posix_spawnp(&fPid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            fPid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        fStdin = in[1];
        fStdout = out[0];
    }
    ~ChildProcess()
    {
        CloseStdin();
        if (fPid > 0) {
            kill(fPid, SIGTERM);
            int status = 0;
            waitpid(fPid, &status, 0);
        }
        if (fStdout != -1)
            close(fStdout);
    }
    bool Started() const { return fPid > 0; }

    bool WriteStdin(const std::string& inText)
    {
        size_t done = 0;
        while (done < inText.size()) {
            ssize_t n = write(fStdin, inText.data() + done, inText.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }
    void CloseStdin()
    {
        if (fStdin != -1)
            close(fStdin);
        fStdin = -1;
    }

    // Reads the child's output until it holds inWanted or time runs out
    // (a generous limit: the machine may be loaded).
    bool WaitForOutput(const std::string& inWanted, int inTimeoutMs = 30000)
    {
        return WaitUntil([&](const std::string& inOut) { return inOut.find(inWanted) != std::string::npos; },
                         inTimeoutMs);
    }
    template <class Predicate> bool WaitUntil(Predicate inDone, int inTimeoutMs = 30000)
    {
        int waited = 0;
        while (!inDone(fOutput)) {
            if (waited >= inTimeoutMs)
                return false;
            pollfd entry{fStdout, POLLIN, 0};
            const int rc = poll(&entry, 1, 100);
            waited += 100;
            if (rc <= 0)
                continue;
            char buf[4096];
            const ssize_t n = read(fStdout, buf, sizeof(buf));
            if (n <= 0)
                return inDone(fOutput);
            fOutput.append(buf, static_cast<size_t>(n));
        }
        return true;
    }
    const std::string& Output() const { return fOutput; }

private:
    pid_t fPid = -1;
    int fStdin = -1;
    int fStdout = -1;
    std::string fOutput;
};

// Starts "openssl s_server" on 127.0.0.1 and a port the system chooses;
// returns the port, or -1.
inline int32_t StartSServer(ChildProcess& ioServer)
{
    static const std::string kTag = "ACCEPT 127.0.0.1:";
    const bool ok = ioServer.Started() && ioServer.WaitUntil([](const std::string& inOut) {
        const size_t at = inOut.find(kTag);
        return at != std::string::npos && inOut.find('\n', at) != std::string::npos;
    });
    if (!ok)
        return -1;
    const std::string& out = ioServer.Output();
    return std::atoi(out.c_str() + out.find(kTag) + kTag.size());
}

} // namespace qurn::nettest
