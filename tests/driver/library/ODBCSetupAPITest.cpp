// The setup helper seen from the driver library: the library links no
// toolkit, and a connect prompt runs in kyvo-setup without holding the
// driver up or handing it the password outside the socket.
#include "DriverLibrary.h"

#include "LiteServer.h"
#include "SetupHelperChild.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include <signal.h>
#include <unistd.h>

namespace {

DriverLibrary& D() { return DriverLibrary::Get(); }

// Runs readelf on inFile and keeps only its NEEDED lines, the libraries the file itself asks for.
// The result is empty both when the tool could not run and when nothing matched, so a caller that
// looks for an absence must first check that it got something.
std::string NeededLibraries(const std::string& inFile)
{
    std::string command = std::string(KYVO_READELF_PATH) + " -d '" + inFile + "'";
    FILE* pipe = popen(command.c_str(), "r");
    std::string needed;
    char line[1024];
    while (pipe != nullptr && std::fgets(line, sizeof(line), pipe) != nullptr)
        if (std::strstr(line, "(NEEDED)") != nullptr)
            needed += line;
    if (pipe != nullptr)
        pclose(pipe);
    return needed;
}

using qurn_test::ReadOnceFilled;
using qurn_test::ReadWholeFile;
using qurn_test::WaitForSetupHelper;

// Widens byte by byte, which is right only for ASCII text.
std::wstring Wide(const std::string& inText)
{
    return std::wstring(inText.begin(), inText.end());
}

TEST(ODBCSetupAPITest, TheDriverLibraryLinksNoToolkit)
{
    const std::string driver = NeededLibraries(KYVO_DRIVER_PATH);
    // An empty list would let every absence check below pass without proving anything.
    ASSERT_FALSE(driver.empty());
    for (const char* toolkit : {"gtk", "gdk", "glib", "gobject", "gio", "pango", "cairo", "atk", "X11"})
        EXPECT_EQ(driver.find(toolkit), std::string::npos) << driver;
    // The helper beside it draws the windows.
    EXPECT_NE(NeededLibraries(KYVO_SETUP_HELPER_PATH).find("libgtk-3"), std::string::npos);
}

TEST(ODBCSetupAPITest, APromptLetsOtherThreadsWorkAndKeepsThePasswordInTheSocket)
{
    kyvo::test::LiteServer server;
    ASSERT_TRUE(server.Started()) << server.Error();
    const std::string folder = server.Folder();
    const std::string script = folder + "/prompt.script";
    const std::string record = folder + "/prompt.record";
    const std::string go = folder + "/go";
    // The script keeps the window open until the go file exists, which gives the test a stretch of
    // time to look around in. The temporary stream closes at the end of this statement, so the
    // file is complete before the prompt starts.
    std::ofstream(script) << "window DriverConnect\nawait " << go << "\nhit OK  \n";
    setenv("KYVO_SETUP_SCRIPT", script.c_str(), 1);
    setenv("KYVO_SETUP_RECORD", record.c_str(), 1);

    UnconnectedHandles prompting(SQL_OV_ODBC3);
    UnconnectedHandles other(SQL_OV_ODBC3);
    const std::wstring keys = Wide("Server=" + server.Host() + ";Port=" + std::to_string(server.Port()) +
                                   ";UID=" + server.User() + ";PWD={" + server.Password() + "}");
    // Written by the prompt thread and read only after the join, so it needs no lock.
    SQLRETURN prompted = SQL_ERROR;
    std::thread prompt([&] {
        prompted = D().SQLDriverConnectW(prompting.dbc, nullptr, (SQLWCHAR*)keys.c_str(), SQL_NTS, nullptr, 0,
                                         nullptr, SQL_DRIVER_PROMPT);
    });

    const int helper = WaitForSetupHelper();
    // Not an ASSERT: returning here would destroy a thread that is still joinable, which ends the
    // whole process.
    EXPECT_GT(helper, 0);
    if (helper > 0) {
        // Read once the kernel has filled them, and known to be the helper's
        // own (its descriptor argument, the script this test gave it), so
        // that no check passes on an empty read.
        const std::string arguments = ReadOnceFilled(helper, "cmdline");
        const std::string environment = ReadOnceFilled(helper, "environ");
        // Each argument in cmdline ends in a zero byte, so the search matches the whole argument
        // and not the start of a longer one.
        const bool ownArguments = arguments.find(std::string("--fd") + '\0') != std::string::npos;
        const bool ownEnvironment =
            environment.find("KYVO_SETUP_SCRIPT=" + script + '\0') != std::string::npos;
        EXPECT_TRUE(ownArguments) << arguments;
        EXPECT_TRUE(ownEnvironment) << environment.size() << " bytes";
        EXPECT_TRUE(ownArguments && arguments.find(server.Password()) == std::string::npos);
        EXPECT_TRUE(ownEnvironment && environment.find(server.Password()) == std::string::npos);
    }
    // The prompting connection refuses calls; the driver serves the others.
    if (helper > 0) {
        // These answers hold only while the prompt is up, hence the test for a helper.
        EXPECT_EQ(D().SQLDisconnect(prompting.dbc), SQL_ERROR);
        EXPECT_EQ(GetDiag(SQL_HANDLE_DBC, prompting.dbc, 1).fState, L"HY010");
        EXPECT_EQ(D().SQLFreeHandle(SQL_HANDLE_ENV, prompting.env), SQL_ERROR);
    }
    // Were the driver to hold a common lock during the prompt, this call would wait for a prompt
    // that itself waits for the go file written further down, and the test would hang.
    EXPECT_EQ(D().SQLDriverConnectW(other.dbc, nullptr, (SQLWCHAR*)keys.c_str(), SQL_NTS, nullptr, 0, nullptr,
                                    SQL_DRIVER_NOPROMPT),
              SQL_SUCCESS)
        << GetDiag(SQL_HANDLE_DBC, other.dbc, 1).fMessage.size();
    EXPECT_EQ(D().SQLDisconnect(other.dbc), SQL_SUCCESS);

    // Must come before the join, which would otherwise wait for a prompt that never ends.
    std::ofstream(go) << "go";
    prompt.join();
    EXPECT_TRUE(SQL_SUCCEEDED(prompted)) << std::string(GetDiag(SQL_HANDLE_DBC, prompting.dbc, 1).fMessage.begin(),
                                                        GetDiag(SQL_HANDLE_DBC, prompting.dbc, 1).fMessage.end());
    EXPECT_EQ(D().SQLDisconnect(prompting.dbc), SQL_SUCCESS);
    const std::string shown = ReadWholeFile(record);
    // Finding the masked field first shows that the record was written, so the absence of the
    // password below means something.
    EXPECT_NE(shown.find("  ePWD = ****\n"), std::string::npos) << shown;
    EXPECT_EQ(shown.find(server.Password()), std::string::npos) << shown;
    // The environment belongs to the process: later tests would hand the same script to their
    // helpers.
    unsetenv("KYVO_SETUP_SCRIPT");
    unsetenv("KYVO_SETUP_RECORD");
}

TEST(ODBCSetupAPITest, AHelperThatDiesIsAFailedPrompt)
{
    const std::string folder = std::filesystem::temp_directory_path() / ("kyvo_dying_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string script = folder + "/prompt.script";
    // Nothing creates the awaited file, so the helper cannot press OK before it is killed.
    std::ofstream(script) << "window DriverConnect\nawait " << folder << "/never\nhit OK  \n";
    setenv("KYVO_SETUP_SCRIPT", script.c_str(), 1);
    UnconnectedHandles h(SQL_OV_ODBC3);
    std::wstring keys = L"Server=127.0.0.1;Port=1;UID=ann";
    // Starts as the opposite of what is expected, so a result that was never stored fails the
    // test.
    SQLRETURN prompted = SQL_SUCCESS;
    std::thread prompt([&] {
        prompted = D().SQLDriverConnectW(h.dbc, nullptr, (SQLWCHAR*)keys.c_str(), SQL_NTS, nullptr, 0, nullptr,
                                         SQL_DRIVER_PROMPT);
    });
    const int helper = WaitForSetupHelper();
    EXPECT_GT(helper, 0);
    // The guard matters: kill with 0 or -1 would signal a whole group of processes, this test
    // among them.
    if (helper > 0)
        kill(helper, SIGKILL);
    prompt.join();
    EXPECT_EQ(prompted, SQL_ERROR);
    // IM008 is ODBC's state for a dialog that failed.
    EXPECT_EQ(GetDiag(SQL_HANDLE_DBC, h.dbc, 1).fState, L"IM008");
    unsetenv("KYVO_SETUP_SCRIPT");
    std::filesystem::remove_all(folder);
}

TEST(ODBCSetupAPITest, WithoutADisplayThePromptCannotBeShown)
{
    // The helper is never started: nothing could show its window.
    const char* display = std::getenv("DISPLAY");
    // Copied, because the pointer from getenv may not outlive a change to the environment.
    std::string saved = display != nullptr ? display : "";
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    UnconnectedHandles h(SQL_OV_ODBC3);
    std::wstring keys = L"Server=127.0.0.1;Port=1;UID=ann";
    EXPECT_EQ(D().SQLDriverConnectW(h.dbc, nullptr, (SQLWCHAR*)keys.c_str(), SQL_NTS, nullptr, 0, nullptr,
                                    SQL_DRIVER_PROMPT),
              SQL_ERROR);
    EXPECT_EQ(GetDiag(SQL_HANDLE_DBC, h.dbc, 1).fState, L"IM008");
    // Restored only if it was set, since an empty DISPLAY is not the same as none.
    if (display != nullptr)
        setenv("DISPLAY", saved.c_str(), 1);
}

} // namespace
