// The setup windows as a user types into them: a connection that lacks its
// user name asks for it, or a data source is added; kyvo-setup shows the
// window on the display, and xdotool types into it through the X server's
// keyboard (the user name, Tab, the password and Return; a name and Return).
// on-display.sh runs this program on a virtual display, with and without a
// window manager.
#include "CDiagRec.h"
#include "CHConnection.h"
#include "CHStatement.h"
#include "ODBCInternal.h"
#include "ODBCInternalExecute.h"
#include "OdbcIniStore.h"
#include "SetupHelper.h"
#include "StringUtils.h"

#include "LiteServer.h"
#include "SetupHelperChild.h"
#include "TempOdbcIni.h"

#include <gtest/gtest.h>

#include <odbcinst.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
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

bool Managed()
{
    const char* manager = std::getenv("KYVO_TEST_WINDOW_MANAGER");
    return manager != nullptr && std::string(manager) == "1";
}

// Waits for the window titled inTitle, gives it the keyboard and types each
// step: ("type", text) or ("key", name). False when no such window showed;
// the helper is then killed, so that the call waiting on it ends.
bool TypeIntoWindow(const std::string& inTitle, const std::vector<std::pair<std::string, std::string>>& inSteps)
{
    // Searched again and again rather than with xdotool's own --sync: a
    // window that goes while xdotool walks the windows (another program's
    // window closing, or one of GTK's own as the window is made) ends that
    // search with an X error (BadWindow), not the wait.
    std::string found;
    bool shown = false;
    for (int i = 0; i < 1200 && !shown; ++i) {
        found.clear();
        shown = RunProgram({"xdotool", "search", "--onlyvisible", "--name", "^" + inTitle + "$"}, &found) == 0 &&
                found.find('\n') != std::string::npos;
        if (!shown)
            usleep(50000);
    }
    if (!shown) {
        if (const int helper = qurn_test::FindSetupHelper(); helper > 0)
            kill(helper, SIGKILL);
        return false;
    }
    const std::string window = found.substr(0, found.find('\n'));
    EXPECT_EQ(RunProgram({"xdotool", Managed() ? "windowactivate" : "windowfocus", "--sync", window}), 0);
    for (const auto& [verb, text] : inSteps) {
        if (verb == "type")
            EXPECT_EQ(RunProgram({"xdotool", "type", "--delay", "20", text}), 0);
        else
            EXPECT_EQ(RunProgram({"xdotool", "key", text}), 0);
    }
    return true;
}

// Waits until no window titled inTitle shows (60 s at most): a question
// answered is gone before the window under it takes keys again.
bool WaitUntilGone(const std::string& inTitle)
{
    for (int i = 0; i < 1200; ++i) {
        if (RunProgram({"xdotool", "search", "--onlyvisible", "--name", "^" + inTitle + "$"}) != 0)
            return true;
        usleep(50000);
    }
    return false;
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
        const bool shown = TypeIntoWindow(
            c.title, {{"type", server.User()}, {"key", "Tab"}, {"type", server.Password()}, {"key", "Return"}});
        connect.join();
        EXPECT_TRUE(shown) << "no window titled " << c.title;
        EXPECT_TRUE(code == kSQL_SUCCESS || code == kSQL_SUCCESS_WITH_INFO) << Records(connection);
        static_cast<CHConnection*>(connection)->Disconnect();
        delete environment;
    }
    kyvo::SetOdbcIniDriverPath("");
}

// A key the window has no control for (Windev) goes through the prompt as
// the data source gave it: the connection runs with it, and the completed
// string has it.
TEST(KeyboardPromptTest, ThePromptKeepsWhatItCannotShow)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs on a display: tests/setup/tool/on-display.sh";
    kyvo::test::LiteServerOptions options;
    options.initSql = "CREATE TABLE t(name VARCHAR(20)); INSERT INTO t VALUES ('a');";
    kyvo::test::LiteServer server(options);
    ASSERT_TRUE(server.Started()) << server.Error();
    qurn_test::StTempOdbcIni ini("keyboard");
    qurn_test::StTempOdbcIni::Write(ini.UserFile(), "[ODBC Data Sources]\nWindevSample=Kyvo\n\n[WindevSample]\n"
                                                    "Driver=" KYVO_DRIVER_PATH "\nServer=" +
                                                        server.Host() + "\nPort=" + std::to_string(server.Port()) +
                                                        "\nOpenQuery=true\nWindev=true\n");
    kyvo::SetOdbcIniDriverPath(KYVO_DRIVER_PATH);
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);

    CSQLHandle* environment = nullptr;
    CSQLHandle* connection = nullptr;
    ASSERT_EQ(internalSQLAllocHandle(kHandle_Env, nullptr, &environment), kSQL_SUCCESS);
    ASSERT_EQ(internalSQLAllocHandle(kHandle_Dbc, environment, &connection), kSQL_SUCCESS);
    int16_t code = kSQL_ERROR;
    qurn::VString completed;
    std::thread connect([&] {
        code = internalSQLDriverConnectW(connection, nullptr, qurn::VString("DSN=WindevSample"),
                                         1 /* SQL_DRIVER_COMPLETE */, &completed, 1024);
    });
    const bool shown = TypeIntoWindow("Connect to WindevSample", {{"type", server.User()},
                                                                   {"key", "Tab"},
                                                                   {"type", server.Password()},
                                                                   {"key", "Return"}});
    connect.join();
    EXPECT_TRUE(shown);
    ASSERT_TRUE(code == kSQL_SUCCESS || code == kSQL_SUCCESS_WITH_INFO) << Records(connection);
    const std::string text = StringUtils::ToUTF8(completed);
    EXPECT_NE(text.find(";Windev=true"), std::string::npos) << text;
    EXPECT_NE(text.find(";OpenQuery=true"), std::string::npos) << text;
    EXPECT_NE(text.find(";UID=" + server.User() + ";"), std::string::npos) << text;
    {
        // A text column as a Windev client sees it.
        StDriverLock lock;
        CSQLHandle* statement = nullptr;
        ASSERT_EQ(internalSQLAllocHandle(kHandle_Stmt, connection, &statement), kSQL_SUCCESS);
        auto* stmt = static_cast<CHStatement*>(statement);
        ASSERT_EQ(internalSQLPrepare(stmt, qurn::VString("SELECT name FROM t")), kSQL_SUCCESS) << Records(stmt);
        const int16_t executed = internalSQLExecute(*stmt, nullptr);
        ASSERT_TRUE(executed == kSQL_SUCCESS || executed == kSQL_SUCCESS_WITH_INFO) << Records(stmt);
        CHStatement::SColumnDescription column;
        ASSERT_TRUE(stmt->DescribeCol(1, column)) << Records(stmt);
        EXPECT_EQ(column.fType, 1); // SQL_CHAR
        EXPECT_EQ(column.fSize, 255u);
    }
    static_cast<CHConnection*>(connection)->Disconnect();
    delete environment;
    kyvo::SetOdbcIniDriverPath("");
}

// SYSODBCINI=D/odbc.ini with ODBCINI=D/odbc.ini, or a link to it: one file holds user
// and system data sources, and a data source added in the configuration
// window stays in it once OK wrote it.
TEST(KeyboardConfigTest, OneFileForBothKeepsTheDataSourceAdded)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs on a display: tests/setup/tool/on-display.sh";
    qurn_test::StTempOdbcIni ini("keyboard");
    const std::filesystem::path file = ini.SystemFile();
    const std::filesystem::path link = ini.Folder() / "link.ini";
    qurn_test::StTempOdbcIni::Write(file, "[ODBC Data Sources]\nKeep=Kyvo\n\n[Keep]\nServer=k\n");
    std::filesystem::create_symlink(file, link);
    kyvo::SetOdbcIniDriverPath(KYVO_DRIVER_PATH);
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    struct Case {
        std::filesystem::path userFile;
        WORD request;
        const char* name;
    } const cases[] = {
        {file, ODBC_ADD_DSN, "UserDirect"},
        {file, ODBC_ADD_SYS_DSN, "SystemDirect"},
        {link, ODBC_ADD_DSN, "UserLinked"},
        {link, ODBC_ADD_SYS_DSN, "SystemLinked"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setenv("ODBCINI", c.userFile.c_str(), 1);
        kyvo::SetupRequest request;
        request.request = c.request;
        request.systemFile = c.request == ODBC_ADD_SYS_DSN;
        request.driverPath = KYVO_DRIVER_PATH;
        kyvo::SetupReply reply;
        std::string why;
        kyvo::ESetupRun run = kyvo::ESetupRun::kFailed;
        std::thread configure([&] { run = kyvo::RunSetupHelper(request, reply, why); });
        // The keyboard starts in the name; the server is the default one.
        const bool shown = TypeIntoWindow("Kyvo data source", {{"type", c.name}, {"key", "Return"}});
        configure.join();
        EXPECT_TRUE(shown);
        ASSERT_EQ(run, kyvo::ESetupRun::kDone) << why;
        EXPECT_TRUE(reply.result) << reply.error;
        const std::string text = qurn_test::StTempOdbcIni::Read(file);
        EXPECT_NE(text.find(std::string("\n") + c.name + "=Kyvo v14 ODBC Driver\n"), std::string::npos) << text;
        EXPECT_NE(text.find(std::string("[") + c.name + "]\nDriver=" KYVO_DRIVER_PATH "\n"), std::string::npos)
            << text;
        EXPECT_NE(text.find("[Keep]\nServer=k\n"), std::string::npos) << text;
        EXPECT_TRUE(std::filesystem::is_symlink(link));
    }
    kyvo::SetOdbcIniDriverPath("");
}

// OK on the name of another data source asks first, in a question of its
// own: Return and Escape keep that data source and the window stays open;
// Tab to Replace and Return replace it. Renaming one, then adding one.
TEST(KeyboardConfigTest, OKAsksBeforeItReplacesAnotherDataSource)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs on a display: tests/setup/tool/on-display.sh";
    qurn_test::StTempOdbcIni ini("keyboard");
    const std::string other = "[Other]\nDriver=" KYVO_DRIVER_PATH "\nServer=other.example.com\nAppTag=reports\n";
    const std::string original = "[ODBC Data Sources]\nLegacy=Kyvo v14 ODBC Driver\nOther=Kyvo v14 ODBC Driver\n\n"
                                 "[Legacy]\nDriver=" KYVO_DRIVER_PATH "\nServer=legacy.example.com\n\n" + other;
    kyvo::SetOdbcIniDriverPath(KYVO_DRIVER_PATH);
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    const std::string question = "Data source exists.";
    const std::string window = "Kyvo data source";
    struct Case {
        const char* name;
        WORD request;
        const char* dataSource;
        std::vector<std::pair<std::string, std::string>> naming; // typed into the name field
        const char* server;                                     // Other's server once replaced
    } const cases[] = {
        {"rename", ODBC_CONFIG_DSN, "Legacy", {{"key", "ctrl+a"}, {"type", "Other"}}, "legacy.example.com"},
        {"add", ODBC_ADD_DSN, "", {{"type", "Other"}}, "localhost"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qurn_test::StTempOdbcIni::Write(ini.UserFile(), original);
        kyvo::SetupRequest request;
        request.request = c.request;
        request.name = c.dataSource;
        request.driverPath = KYVO_DRIVER_PATH;
        kyvo::SetupReply reply;
        std::string why;
        kyvo::ESetupRun run = kyvo::ESetupRun::kFailed;
        std::thread configure([&] { run = kyvo::RunSetupHelper(request, reply, why); });
        std::vector<std::pair<std::string, std::string>> steps = c.naming;
        steps.emplace_back("key", "Return");
        bool shown = TypeIntoWindow(window, steps);
        for (const char* key : {"Return", "Escape"}) {
            SCOPED_TRACE(key);
            shown = shown && TypeIntoWindow(question, {{"key", key}}) && WaitUntilGone(question);
            EXPECT_EQ(qurn_test::StTempOdbcIni::Read(ini.UserFile()), original);
            // Still open, the name chosen again.
            shown = shown && TypeIntoWindow(window, {{"type", "Other"}, {"key", "Return"}});
        }
        shown = shown && TypeIntoWindow(question, {{"key", "Tab"}, {"key", "Return"}});
        configure.join();
        EXPECT_TRUE(shown);
        ASSERT_EQ(run, kyvo::ESetupRun::kDone) << why;
        EXPECT_TRUE(reply.result) << reply.error;
        const std::string text = qurn_test::StTempOdbcIni::Read(ini.UserFile());
        EXPECT_EQ(text.find("AppTag=reports"), std::string::npos) << text;
        const size_t section = text.find("[Other]\n");
        ASSERT_NE(section, std::string::npos) << text;
        EXPECT_NE(text.find(std::string("\nServer=") + c.server + "\n", section), std::string::npos) << text;
        EXPECT_EQ(text.find("\nOther=") != text.rfind("\nOther="), false) << text;
        EXPECT_EQ(text.find("[Legacy]") != std::string::npos, c.request == ODBC_ADD_DSN) << text;
    }
    kyvo::SetOdbcIniDriverPath("");
}

// The configuration window of a data source another tool wrote, drawn by
// GTK and closed with Return: OK writes the window's keys and keeps the rest
// of the section (keys the driver does not know, comments, the file's CR LF
// line ends and the spelling of its keys) in its place (issue 75).
TEST(KeyboardConfigTest, OKKeepsWhatTheWindowDoesNotKnow)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs on a display: tests/setup/tool/on-display.sh";
    qurn_test::StTempOdbcIni ini("keyboard");
    const std::string head = "[ODBC Data Sources]\r\nNightly=Kyvo v14 ODBC Driver\r\n[Nightly]\r\n"
                             "; why this source exists\r\nDriver=" KYVO_DRIVER_PATH "\r\nserver = db.example.com\r\n"
                             "AppTag = nightly-report\r\n";
    const std::string tail = "; the next one is for tests\r\n[Other]\r\nServer=o\r\n";
    qurn_test::StTempOdbcIni::Write(ini.UserFile(), head + tail);
    kyvo::SetOdbcIniDriverPath(KYVO_DRIVER_PATH);
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    kyvo::SetupRequest request;
    request.request = ODBC_CONFIG_DSN;
    request.name = "Nightly";
    request.driverPath = KYVO_DRIVER_PATH;
    kyvo::SetupReply reply;
    std::string why;
    kyvo::ESetupRun run = kyvo::ESetupRun::kFailed;
    std::thread configure([&] { run = kyvo::RunSetupHelper(request, reply, why); });
    const bool shown = TypeIntoWindow("Kyvo data source", {{"key", "Return"}});
    configure.join();
    EXPECT_TRUE(shown);
    ASSERT_EQ(run, kyvo::ESetupRun::kDone) << why;
    EXPECT_TRUE(reply.result) << reply.error;
    // The keys the window shows with their defaults join the section after
    // its last entry.
    EXPECT_EQ(qurn_test::StTempOdbcIni::Read(ini.UserFile()),
              head +
                  "Description=Kyvo v14 ODBC Datasource\r\nPort=19812\r\nSSL=false\r\nPhysicalConnectionTimeout=30\r\n"
                  "LoginTimeout=30\r\nQueryTimeout=240\r\nDefaultPageSize=100\r\nNetworkCacheSize=128\r\n"
                  "CharsEncoding=UTF-8\r\nOpenQuery=false\r\nMSAccess=false\r\n" +
                  tail);
    kyvo::SetOdbcIniDriverPath("");
}

} // namespace
