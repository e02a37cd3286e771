// SetupHelper.h - the setup windows run in kyvo-setup, a program beside the
// driver library, so that the host process never loads a toolkit (a host
// built on another toolkit version works too). The driver starts the helper
// from its own folder (or the installed helper's folder), hands it one
// request over a socket and reads one reply back; the password travels only there, never in arguments or environment.
//
// Wire form, both ways: "KYVS", a 32-bit request or result, a 32-bit flag
// word, then texts, each a presence byte, a 32-bit length and UTF-8 bytes.
// Numbers are little-endian.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace kyvo {

// Requests beyond those of ConfigDSN (1 to 7).
inline constexpr int32_t kSetupRequestPrompt = 100;

// The values of the connection keys 1 to 16 (Description to Windev), present
// or missing; index 0 is key 1.
using SetupValues = std::array<std::optional<std::string>, 16>;

struct SetupRequest {
    int32_t request = 0;
    bool systemFile = false;
    std::string name;       // the data source's name (ConfigDSN, the prompt)
    std::string driverPath; // written as "Driver" of a data source
    SetupValues values;     // the prompt's values
};

struct SetupReply {
    bool result = false;
    SetupValues values; // the prompt's values after OK
    std::string error;  // why nothing could be shown
};

// Whole messages on a descriptor; false on a short read or write.
bool WriteSetupRequest(int inFd, const SetupRequest& inRequest);
bool ReadSetupRequest(int inFd, SetupRequest& outRequest);
bool WriteSetupReply(int inFd, const SetupReply& inReply);
bool ReadSetupReply(int inFd, SetupReply& outReply);

// The helper's path: "kyvo-setup" in the folder of the driver library (as
// the build lays them out), else in the helper's folder of an installed
// driver (`cmake --install`: <libexecdir>/kyvo, reached from <libdir>). When
// neither holds a program, the first (empty when the library's path is not
// known).
std::string SetupHelperPath();

enum class ESetupRun {
    kDone,        // the helper ran and replied
    kUnavailable, // no display (and no script) or no helper: nothing shown
    kFailed       // the helper could not start or died before replying
};

// Runs the helper for one request. outWhy says why for anything but kDone.
ESetupRun RunSetupHelper(const SetupRequest& inRequest, SetupReply& outReply, std::string& outWhy);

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
