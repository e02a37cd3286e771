// kyvo-setup: shows the driver's setup windows for one request of the driver
// library (SetupHelper.h), read from the descriptor given with --fd, and
// writes the reply back there. The configuration window's connection test
// runs in another kyvo-setup started for it (a request without window), which
// its Cancel kills. The windows are drawn by GTK 3, or played
// from the script KYVO_SETUP_SCRIPT names (its record appended to the file
// KYVO_SETUP_RECORD names). "--screenshots FOLDER" photographs both windows
// and an alert instead, and tries their keyboard (tests/setup/screenshots.sh).
#include "CSQLHandle.h"
#include "GtkToolkit.h"
#include "HeadlessToolkit.h"
#include "OdbcIniStore.h"
#include "SetupDialogs.h"
#include "XLinuxProcess.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace {

using namespace kyvo::setup;

// This program's file, to start again for the connection test.
std::string ThisProgram()
{
    return qurn::XLinuxProcess::ReadExecutablePath();
}

int Serve(int inFd)
{
    kyvo::SetupRequest request;
    if (!kyvo::ReadSetupRequest(inFd, request))
        return 2;
    kyvo::SetupReply reply;
    if (request.request == kyvo::kSetupRequestTest) {
        reply.code = ConnectForTest(request.values, reply.error);
        reply.result = reply.code == kSQL_SUCCESS || reply.code == kSQL_SUCCESS_WITH_INFO;
        return kyvo::WriteSetupReply(inFd, reply) ? 0 : 3;
    }
    SetConnectionTestProgram(ThisProgram());
    std::unique_ptr<CSetupToolkit> toolkit;
    CHeadlessToolkit* headless = nullptr;
    const char* script = std::getenv("KYVO_SETUP_SCRIPT");
    if (script != nullptr && *script != 0) {
        auto played = std::make_unique<CHeadlessToolkit>();
        if (played->LoadScriptFile(script, reply.error)) {
            headless = played.get();
            toolkit = std::move(played);
        }
    } else {
        toolkit = CreateGtkToolkit(reply.error);
    }
    if (toolkit != nullptr) {
        SetSetupToolkit(toolkit.get());
        kyvo::SetOdbcIniDriverPath(request.driverPath);
        if (request.request == kyvo::kSetupRequestPrompt) {
            kyvo::SetupValues values = request.values;
            reply.result = PromptForDriverConnect(values, request.name);
            if (reply.result)
                reply.values = values;
        } else {
            kyvo::SetOdbcIniSystemFile(request.systemFile);
            reply.result = RunConfigDSN(request.request, request.name);
        }
        if (!reply.result)
            reply.error = g.lastError;
        SetSetupToolkit(nullptr);
    }
    if (headless != nullptr) {
        const char* recordPath = std::getenv("KYVO_SETUP_RECORD");
        if (recordPath != nullptr && *recordPath != 0) {
            std::ofstream record(recordPath, std::ios::app);
            record << headless->Record();
        }
    }
    return kyvo::WriteSetupReply(inFd, reply) ? 0 : 3;
}

int Photograph(const char* inFolder)
{
    std::string why;
    std::unique_ptr<CSetupToolkit> toolkit = CreateGtkToolkit(why);
    if (toolkit == nullptr) {
        std::fprintf(stderr, "kyvo-setup: %s\n", why.c_str());
        return 1;
    }
    SetScreenshotFolder(inFolder);
    SetConnectionTestProgram(ThisProgram());
    SetSetupToolkit(toolkit.get());
    // Nothing is written: the pictures' OK lacks the name, then the server,
    // and Cancel follows.
    RunConfigDSN(1, "Sample");
    // No user: the keyboard starts there; the pictures type "emile", Tab,
    // "pw" and Return.
    kyvo::SetupValues values;
    values[1] = "db.example.com"; // Server
    values[2] = "19812";          // Port
    const bool confirmed = PromptForDriverConnect(values, "Sample");
    SetSetupToolkit(nullptr);
    if (!confirmed || values[3] != "emile" || values[4] != "pw" || values[0] != "") {
        std::fprintf(stderr, "kyvo-setup: the connect window did not return the user and password typed "
                             "(user \"%s\", description \"%s\")\n",
                     values[3].value_or("(none)").c_str(), values[0].value_or("(none)").c_str());
        return 1;
    }
    return ScreenshotsSucceeded() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--fd") == 0) {
        char* end = nullptr;
        long fd = std::strtol(argv[2], &end, 10);
        if (end == argv[2] || *end != 0 || fd < 0 || fd > 1024)
            return 2;
        return Serve(static_cast<int>(fd));
    }
    if (argc == 3 && std::strcmp(argv[1], "--screenshots") == 0)
        return Photograph(argv[2]);
    std::fprintf(stderr,
                 "kyvo-setup is started by the Kyvo ODBC driver to show its setup windows.\n"
                 "usage: kyvo-setup --fd N | --screenshots FOLDER\n");
    return 2;
}
