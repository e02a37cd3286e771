#include "SetupHelper.h"

#include "OdbcIniStore.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// The installed helper's folder as seen from the installed library's folder
// (the build gives it from its install folders).
#ifndef KYVO_SETUP_HELPER_FROM_LIBDIR
#define KYVO_SETUP_HELPER_FROM_LIBDIR "../libexec/kyvo"
#endif

namespace kyvo {

namespace {

constexpr char kMagic[4] = {'K', 'Y', 'V', 'S'};
// Nothing the setup sends comes near this; a bigger length is a broken peer.
constexpr uint32_t kMaxText = 1 << 20;
constexpr int kHelperFd = 3;

void PutNumber(std::string& ioBytes, uint32_t inValue)
{
    for (int i = 0; i < 4; ++i)
        ioBytes += static_cast<char>((inValue >> (8 * i)) & 0xFF);
}

void PutText(std::string& ioBytes, const std::optional<std::string>& inText)
{
    ioBytes += static_cast<char>(inText.has_value() ? 1 : 0);
    PutNumber(ioBytes, inText.has_value() ? static_cast<uint32_t>(inText->size()) : 0);
    if (inText.has_value())
        ioBytes += *inText;
}

bool SendAll(int inFd, const std::string& inBytes)
{
    size_t done = 0;
    while (done < inBytes.size()) {
        ssize_t put = send(inFd, inBytes.data() + done, inBytes.size() - done, MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0) {
            // Not a socket (a pipe in a test): a plain write.
            if (errno != ENOTSOCK)
                return false;
            put = write(inFd, inBytes.data() + done, inBytes.size() - done);
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                return false;
        }
        done += static_cast<size_t>(put);
    }
    return true;
}

bool ReceiveAll(int inFd, void* outBytes, size_t inCount)
{
    char* bytes = static_cast<char*>(outBytes);
    size_t done = 0;
    while (done < inCount) {
        ssize_t got = read(inFd, bytes + done, inCount - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

bool GetNumber(int inFd, uint32_t& outValue)
{
    unsigned char bytes[4];
    if (!ReceiveAll(inFd, bytes, 4))
        return false;
    outValue = static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
               (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
    return true;
}

bool GetText(int inFd, std::optional<std::string>& outText)
{
    unsigned char present = 0;
    uint32_t length = 0;
    if (!ReceiveAll(inFd, &present, 1) || present > 1 || !GetNumber(inFd, length) || length > kMaxText ||
        (present == 0 && length != 0))
        return false;
    if (present == 0) {
        outText.reset();
        return true;
    }
    std::string text(length, '\0');
    if (length > 0 && !ReceiveAll(inFd, text.data(), length))
        return false;
    outText = std::move(text);
    return true;
}

bool GetText(int inFd, std::string& outText)
{
    std::optional<std::string> text;
    if (!GetText(inFd, text))
        return false;
    outText = text.value_or(std::string());
    return true;
}

bool GetHeader(int inFd, uint32_t& outNumber, uint32_t& outFlags)
{
    char magic[4];
    return ReceiveAll(inFd, magic, 4) && std::memcmp(magic, kMagic, 4) == 0 && GetNumber(inFd, outNumber) &&
           GetNumber(inFd, outFlags);
}

std::string Header(uint32_t inNumber, uint32_t inFlags)
{
    std::string bytes(kMagic, 4);
    PutNumber(bytes, inNumber);
    PutNumber(bytes, inFlags);
    return bytes;
}

bool CanShowWindows()
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "KYVO_SETUP_SCRIPT"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != 0)
            return true;
    }
    return false;
}

} // namespace

bool WriteSetupRequest(int inFd, const SetupRequest& inRequest)
{
    std::string bytes = Header(static_cast<uint32_t>(inRequest.request), inRequest.systemFile ? 1 : 0);
    PutText(bytes, inRequest.name);
    PutText(bytes, inRequest.driverPath);
    for (const auto& value : inRequest.values)
        PutText(bytes, value);
    return SendAll(inFd, bytes);
}

bool ReadSetupRequest(int inFd, SetupRequest& outRequest)
{
    uint32_t number = 0;
    uint32_t flags = 0;
    if (!GetHeader(inFd, number, flags) || flags > 1)
        return false;
    outRequest.request = static_cast<int32_t>(number);
    outRequest.systemFile = flags == 1;
    if (!GetText(inFd, outRequest.name) || !GetText(inFd, outRequest.driverPath))
        return false;
    for (auto& value : outRequest.values)
        if (!GetText(inFd, value))
            return false;
    return true;
}

bool WriteSetupReply(int inFd, const SetupReply& inReply)
{
    std::string bytes = Header(inReply.result ? 1 : 0, static_cast<uint32_t>(static_cast<int32_t>(inReply.code)));
    for (const auto& value : inReply.values)
        PutText(bytes, value);
    PutText(bytes, inReply.error);
    return SendAll(inFd, bytes);
}

bool ReadSetupReply(int inFd, SetupReply& outReply)
{
    uint32_t result = 0;
    uint32_t flags = 0;
    if (!GetHeader(inFd, result, flags) || result > 1)
        return false;
    outReply.result = result == 1;
    outReply.code = static_cast<int16_t>(static_cast<int32_t>(flags));
    for (auto& value : outReply.values)
        if (!GetText(inFd, value))
            return false;
    return GetText(inFd, outReply.error);
}

namespace {

// Where the helper may be: beside the library, then the installed helper's
// folder. None when the library's path is not known.
std::vector<std::string> HelperPlaces()
{
    const std::string& library = OdbcIniDriverPath();
    size_t slash = library.rfind('/');
    if (slash == std::string::npos)
        return {};
    const std::string folder = library.substr(0, slash + 1);
    return {folder + "kyvo-setup", folder + KYVO_SETUP_HELPER_FROM_LIBDIR + "/kyvo-setup"};
}

bool IsProgram(const std::string& inPath)
{
    struct stat info {};
    return stat(inPath.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(inPath.c_str(), X_OK) == 0;
}

} // namespace

ESetupRun RunSetupHelper(const SetupRequest& inRequest, SetupReply& outReply, std::string& outWhy)
{
    outReply = SetupReply();
    if (!CanShowWindows()) {
        outWhy = "No window can be shown: neither DISPLAY nor WAYLAND_DISPLAY is set.";
        return ESetupRun::kUnavailable;
    }
    const std::vector<std::string> places = HelperPlaces();
    const auto found = std::find_if(places.begin(), places.end(), IsProgram);
    if (found == places.end()) {
        // Every place looked at is named.
        outWhy = "The setup helper " + (places.empty() ? std::string("kyvo-setup") : places[0]) + " is not installed.";
        if (places.size() > 1)
            outWhy += " Nor is " + places[1] + ".";
        return ESetupRun::kUnavailable;
    }
    CSetupHelperProcess helper;
    ESetupRun started = helper.Start(*found, inRequest, outWhy);
    return started == ESetupRun::kDone ? helper.Finish(outReply, outWhy) : started;
}

ESetupRun CSetupHelperProcess::Start(const std::string& inPath, const SetupRequest& inRequest, std::string& outWhy)
{
    Cancel();
    if (inPath.empty() || !IsProgram(inPath)) {
        outWhy = "The setup helper " + (inPath.empty() ? std::string("kyvo-setup") : inPath) + " is not installed.";
        return ESetupRun::kUnavailable;
    }

    int sockets[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
        outWhy = std::string("The setup helper could not be started: ") + std::strerror(errno);
        return ESetupRun::kFailed;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The helper's end becomes its descriptor 3 (dup2 clears close-on-exec);
    // nothing else of the host reaches it.
    posix_spawn_file_actions_adddup2(&actions, sockets[1], kHelperFd);
    posix_spawn_file_actions_addclosefrom_np(&actions, kHelperFd + 1);
    std::string fdText = std::to_string(kHelperFd);
    std::vector<char*> argv = {const_cast<char*>(inPath.c_str()), const_cast<char*>("--fd"), fdText.data(), nullptr};
    pid_t pid = -1;
    int spawned = posix_spawn(&pid, inPath.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(sockets[1]);
    if (spawned != 0) {
        close(sockets[0]);
        outWhy = std::string("The setup helper could not be started: ") + std::strerror(spawned);
        return ESetupRun::kFailed;
    }
    fPid = pid;
    fSocket = sockets[0];
    // The request is small: it fits the socket's buffer whatever the helper does.
    if (!WriteSetupRequest(fSocket, inRequest) || shutdown(fSocket, SHUT_WR) != 0) {
        Cancel();
        outWhy = "The setup helper ended without answering.";
        return ESetupRun::kFailed;
    }
    return ESetupRun::kDone;
}

ESetupRun CSetupHelperProcess::Finish(SetupReply& outReply, std::string& outWhy)
{
    outReply = SetupReply();
    if (!Running()) {
        outWhy = "The setup helper is not running.";
        return ESetupRun::kFailed;
    }
    const bool replied = ReadSetupReply(fSocket, outReply);
    Reap();
    // The whole reply tells: a helper that died before it is a failure.
    if (!replied) {
        outReply = SetupReply();
        outWhy = "The setup helper ended without answering.";
        return ESetupRun::kFailed;
    }
    return ESetupRun::kDone;
}

void CSetupHelperProcess::Cancel()
{
    if (fPid > 0) {
        // Only a child not reaped yet is killed: its number is still its own.
        int status = 0;
        pid_t waited = -1;
        do {
            waited = waitpid(fPid, &status, WNOHANG);
        } while (waited < 0 && errno == EINTR);
        if (waited == 0)
            kill(fPid, SIGKILL);
        else
            fPid = -1; // gone already (reaped now, or by a host that ignores SIGCHLD)
    }
    Reap();
}

void CSetupHelperProcess::Reap()
{
    if (fSocket >= 0)
        close(fSocket);
    fSocket = -1;
    if (fPid <= 0)
        return;
    int status = 0;
    pid_t waited = -1;
    do {
        waited = waitpid(fPid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    (void)waited; // reaped; a host that ignores SIGCHLD has reaped it already
    fPid = -1;
}

bool RemoveForSetupRequest(int32_t inRequest, const std::string& inName)
{
    constexpr int32_t kRemoveSysDSN = 6;
    constexpr int32_t kRemoveDefaultDSN = 7;
    if (inRequest == kRemoveDefaultDSN)
        return RemoveDataSourceFrom(inName.empty() ? std::string("Default") : inName, IsOdbcIniSystemFile());
    return RemoveDataSourceFrom(inName, inRequest == kRemoveSysDSN);
}

std::string DataSourceNameFromAttributes(const char* inAttributes)
{
    if (inAttributes == nullptr)
        return std::string();
    std::string_view text(inAttributes);
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find(';', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view pair = text.substr(pos, end - pos);
        while (!pair.empty() && (pair.front() == ' ' || pair.front() == '\t'))
            pair.remove_prefix(1);
        if (pair.size() >= 4 && strncasecmp(pair.data(), "DSN=", 4) == 0) {
            std::string_view name = pair.substr(4);
            while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
                name.remove_suffix(1);
            return std::string(name);
        }
        pos = end + 1;
    }
    return std::string();
}

} // namespace kyvo
