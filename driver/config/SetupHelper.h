// SetupHelper.h - the setup windows run in kyvo-setup, a program beside the
// driver library, so that the host process never loads a toolkit (a host
// built on another toolkit version works too). The driver starts the helper
// from its own folder (or the installed helper's folder), hands it one
// request over a socket and reads one reply back; the password travels only there, never in arguments or environment.
//
// Wire form, both ways: "KYVS", a 32-bit request or result, a 32-bit flag
// word (a request's system-file flag; a reply's return code of the
// connection test), then texts, each a presence byte, a 32-bit length and
// UTF-8 bytes. Numbers are little-endian.
//
// The configuration window's connection test runs in a helper of its own
// (request kSetupRequestTest), so that its Cancel can end an attempt that
// waits on a server: the process is killed and its socket closes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace kyvo {

// Requests beyond those of ConfigDSN (1 to 7).
inline constexpr int32_t kSetupRequestPrompt = 100;
// Connect with the values of keys 1 to 16 and answer how it went; no window.
inline constexpr int32_t kSetupRequestTest = 101;

// The values of the connection keys 1 to 16 (Description to Windev), present
// or missing; index 0 is key 1.
using SetupValues = std::array<std::optional<std::string>, 16>;

struct SetupRequest {
    int32_t request = 0;
    bool systemFile = false;
    std::string name;       // the data source's name (ConfigDSN, the prompt)
    std::string driverPath; // written as "Driver" of a data source
    SetupValues values;     // the prompt's values; the test's
};

struct SetupReply {
    bool result = false;
    int16_t code = 0;   // the connection test's return code
    SetupValues values; // the prompt's values after OK
    std::string error;  // why nothing could be shown; the test's failure lines
};

// Whole messages on a descriptor; false on a short read or write.
bool WriteSetupRequest(int inFd, const SetupRequest& inRequest);
bool ReadSetupRequest(int inFd, SetupRequest& outRequest);
bool WriteSetupReply(int inFd, const SetupReply& inReply);
bool ReadSetupReply(int inFd, SetupReply& outReply);

enum class ESetupRun {
    kDone,        // the helper ran and replied
    kUnavailable, // no display (and no script) or no helper: nothing shown
    kFailed       // the helper could not start or died before replying
};

// Runs the helper for one request: "kyvo-setup" in the folder of the driver
// library (as the build lays them out), else in the helper's folder of an
// installed driver (`cmake --install`: <libexecdir>/kyvo, reached from
// <libdir>). outWhy says why for anything but kDone (no helper: every place
// looked at).
ESetupRun RunSetupHelper(const SetupRequest& inRequest, SetupReply& outReply, std::string& outWhy);

// A helper started for one request, whose reply the caller waits for on
// Descriptor() (readable once the reply is there or the helper is gone),
// then reads with Finish, or which Cancel ends at once. A started helper
// that is neither finished nor cancelled is cancelled when the object goes.
class CSetupHelperProcess {
public:
    CSetupHelperProcess() = default;
    ~CSetupHelperProcess() { Cancel(); }
    CSetupHelperProcess(const CSetupHelperProcess&) = delete;
    CSetupHelperProcess& operator=(const CSetupHelperProcess&) = delete;

    // Starts the program inPath (a kyvo-setup) and sends it the request.
    // kUnavailable when it is not an executable file.
    ESetupRun Start(const std::string& inPath, const SetupRequest& inRequest, std::string& outWhy);
    bool Running() const { return fPid > 0; }
    int Descriptor() const { return fSocket; }
    // Reads the reply (waiting for it) and reaps the helper.
    ESetupRun Finish(SetupReply& outReply, std::string& outWhy);
    // Kills the helper (its connections close with it) and reaps it.
    void Cancel();

private:
    void Reap();

    int fPid = -1;
    int fSocket = -1;
};

// ConfigDSN's removal requests: 3 (user) and 6 (system) remove the data
// source from the file the request names only, 7 (the default data source,
// "Default" when no name is given) from the current file. False when it is
// not there or the file could not be written.
bool RemoveForSetupRequest(int32_t inRequest, const std::string& inName);

// The name after "DSN=" in the first of the attributes (up to their first
// zero byte): the pairs are separated by ';', the key compared without regard
// to case. Empty when there is none.
std::string DataSourceNameFromAttributes(const char* inAttributes);

} // namespace kyvo
