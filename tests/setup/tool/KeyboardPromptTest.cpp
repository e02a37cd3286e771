// The connect prompt as a user types into it: a connection that lacks its
// user name asks for it, kyvo-setup shows the window on the display, and
// xdotool types the user name, Tab, the password and Return through the X
// server's keyboard. on-display.sh runs this program on a virtual display,
// with and without a window manager.
#include "CDiagRec.h"
#include "CHConnection.h"
#include "ODBCInternal.h"
#include "OdbcIniStore.h"
#include "StringUtils.h"

#include "LiteServer.h"
#include "SetupHelperChild.h"
#include "TempOdbcIni.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Runs a program found on the PATH with its arguments (no shell); its exit
// status (-1 when it could not run), its standard output in outOutput.
int RunProgram(const std::vector<std::string>& inArguments, std::string* outOutput = nullptr)
{
    int out[2];
    if (pipe(out) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> argv;
    for (const std::string& argument : inArguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string output;
    char bytes[4096];
    for (ssize_t got; spawned == 0 && (got = read(out[0], bytes, sizeof(bytes))) != 0;)
        if (got > 0)
            output.append(bytes, static_cast<size_t>(got));
    close(out[0]);
    if (outOutput != nullptr)
        *outOutput = output;
    int status = 0;
    if (spawned != 0 || waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Records(CSQLHandle* inHandle)
{
    std::string out;
    for (int16_t i = 1; i <= inHandle->CountDiagRecs(); ++i) {
        const CDiagRec* record = inHandle->GetDiagRec(i);
        out += std::string(record->GetSQLState()) + " " + StringUtils::ToUTF8(record->GetText()) + "\n";
    }
    return out;
}

// Focus starts in User; Tab takes it to Password, whatever shows the
// window: a connection string with server and port, and a data source.
TEST(KeyboardPromptTest, UserTabPasswordReturnConnects)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs on a display: tests/setup/tool/on-display.sh";
    kyvo::test::LiteServer server;
    ASSERT_TRUE(server.Started()) << server.Error();
    const std::string port = std::to_string(server.Port());
    qurn_test::StTempOdbcIni ini("keyboard");
    qurn_test::StTempOdbcIni::Write(ini.UserFile(), "[ODBC Data Sources]\nSample=Kyvo\n\n[Sample]\nDriver=" +
                                                        std::string(KYVO_DRIVER_PATH) + "\nServer=" + server.Host() +
                                                        "\nPort=" + port + "\n");
    // The helper is the kyvo-setup beside the driver library; GTK keeps its
    // caches for the life of the helper: no leak report there.
    kyvo::SetOdbcIniDriverPath(KYVO_DRIVER_PATH);
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    const char* manager = std::getenv("KYVO_TEST_WINDOW_MANAGER");
    const bool managed = manager != nullptr && std::string(manager) == "1";

    struct Case {
        std::string keys;
        std::string title;
    } const cases[] = {
        {"Server=" + server.Host() + ";Port=" + port, "Connect to " + server.Host()},
        {"DSN=Sample", "Connect to Sample"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        CSQLHandle* environment = nullptr;
        CSQLHandle* connection = nullptr;
        ASSERT_EQ(internalSQLAllocHandle(kHandle_Env, nullptr, &environment), kSQL_SUCCESS);
        ASSERT_EQ(internalSQLAllocHandle(kHandle_Dbc, environment, &connection), kSQL_SUCCESS);
        int16_t code = kSQL_ERROR;
        std::thread connect([&] {
            code = internalSQLDriverConnectW(connection, nullptr, qurn::VString(c.keys.c_str()),
                                             1 /* SQL_DRIVER_COMPLETE */);
        });
        // The window as it shows, then the keys as a user types them.
        std::string found;
        const bool shown = RunProgram({"timeout", "60", "xdotool", "search", "--sync", "--onlyvisible", "--name",
                                "^" + c.title + "$"},
                               &found) == 0;
        const std::string window = found.substr(0, found.find('\n'));
        if (shown) {
            EXPECT_EQ(RunProgram({"xdotool", managed ? "windowactivate" : "windowfocus", "--sync", window}), 0);
            EXPECT_EQ(RunProgram({"xdotool", "type", "--delay", "20", server.User()}), 0);
            EXPECT_EQ(RunProgram({"xdotool", "key", "Tab"}), 0);
            EXPECT_EQ(RunProgram({"xdotool", "type", "--delay", "20", server.Password()}), 0);
            EXPECT_EQ(RunProgram({"xdotool", "key", "Return"}), 0);
        } else if (const int helper = qurn_test::FindSetupHelper(); helper > 0) {
            kill(helper, SIGKILL); // the connection then fails instead of waiting
        }
        connect.join();
        EXPECT_TRUE(shown) << "no window titled " << c.title;
        EXPECT_TRUE(code == kSQL_SUCCESS || code == kSQL_SUCCESS_WITH_INFO) << Records(connection);
        static_cast<CHConnection*>(connection)->Disconnect();
        delete environment;
    }
    kyvo::SetOdbcIniDriverPath("");
}

} // namespace
