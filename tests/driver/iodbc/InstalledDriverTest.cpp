// The driver as `cmake --install` lays it out: the library in the library
// folder, kyvo-setup in its own folder under libexec, an odbcinst.ini that
// registers the driver under the name its data sources are listed with, the
// server and the client among the programs and the sample's SQL beside the
// registration. A child process that knows only the installed files serves
// the sample with the installed server, connects through iODBC to a data
// source registered against that name, queries it with the installed client,
// and adds a data source with the driver's own setup window (the helper
// found in its installed folder). Last, the README's lines that uninstall from a
// prefix of the install's own leave nothing of that prefix.
#include "ChildTests.h"
#include "DriverManagerCalls.h"
#include "LiteServer.h"
#include "TempOdbcIni.h"

#include <odbcinst.h>
#include <sql.h>
#include <sqlext.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace kyvo::test {
namespace {

namespace fs = std::filesystem;

const char* const kDriverName = "Kyvo v14 ODBC Driver";

// The installed files under a prefix, by the build's install folders.
fs::path InstalledDriver(const fs::path& inPrefix) { return inPrefix / KYVO_INSTALL_LIBDIR / "libkyvoodbc.so"; }
fs::path InstalledHelper(const fs::path& inPrefix) { return inPrefix / KYVO_INSTALL_HELPERDIR / "kyvo-setup"; }
fs::path InstalledOdbcinst(const fs::path& inPrefix)
{
    return inPrefix / KYVO_INSTALL_DATADIR / "kyvo" / "odbcinst.ini";
}
fs::path InstalledSample(const fs::path& inPrefix) { return inPrefix / KYVO_INSTALL_DATADIR / "kyvo" / "sample.sql"; }
fs::path InstalledProgram(const fs::path& inPrefix, const char* inName)
{
    return inPrefix / KYVO_INSTALL_BINDIR / inName;
}

// What a command wrote (both streams) and whether it ended well.
bool RunCommand(const std::string& inCommand, std::string& outOutput)
{
    FILE* child = ::popen((inCommand + " 2>&1").c_str(), "r");
    if (child == nullptr)
        return false;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof(buffer), child))
        outOutput.append(buffer, n);
    const int status = ::pclose(child);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The README's shell block that uninstalls from a prefix of its own ("/opt/kyvo"), without
// sudo, for the given prefix and build folder (both quoted for the shell); empty when the
// README has no such block.
std::string ReadmeUninstallFromOwnPrefix(const std::string& inPrefix, const std::string& inBuild)
{
    const std::string readme = qurn_test::StTempOdbcIni::Read(KYVO_README_PATH);
    const std::string example = "/opt/kyvo";
    const size_t mention = readme.find("(`--prefix " + example + "`)");
    const size_t open = mention == std::string::npos ? mention : readme.find("```sh\n", mention);
    const size_t close = open == std::string::npos ? open : readme.find("```", open + 6);
    if (close == std::string::npos)
        return {};
    std::string block = readme.substr(open + 6, close - open - 6);
    auto replaceAll = [&block](const std::string& inFrom, const std::string& inTo) {
        for (size_t at = block.find(inFrom); at != std::string::npos; at = block.find(inFrom, at + inTo.size()))
            block.replace(at, inFrom.size(), inTo);
    };
    replaceAll("sudo ", "");
    replaceAll(example, "'" + inPrefix + "'");
    replaceAll("build-rel/", "'" + inBuild + "'/");
    return block;
}

TEST(InstalledDriverTest, ADataSourceOnTheInstalledDriverWorksThroughTheDriverManager)
{
    const fs::path prefix =
        fs::temp_directory_path() / ("kyvo_install_" + std::to_string(::getpid()) + " with a blank");
    fs::remove_all(prefix);
    std::string output;
    ASSERT_TRUE(RunCommand("'" KYVO_CMAKE_COMMAND "' --install '" KYVO_BUILD_DIR "' --prefix '" + prefix.string() + "'",
                    output))
        << output;

    EXPECT_TRUE(fs::is_regular_file(InstalledDriver(prefix))) << output;
    EXPECT_EQ(::access(InstalledHelper(prefix).c_str(), X_OK), 0) << output;
    for (const char* program : {"kyvo-liteserver", "kyvo-query"})
        EXPECT_EQ(::access(InstalledProgram(prefix, program).c_str(), X_OK), 0) << program << ": " << output;
    EXPECT_TRUE(fs::is_regular_file(InstalledSample(prefix))) << output;
    // Nothing beside the library: the driver must find its helper in the helper's folder.
    EXPECT_FALSE(fs::exists(InstalledDriver(prefix).parent_path() / "kyvo-setup"));
    const std::string odbcinst = qurn_test::StTempOdbcIni::Read(InstalledOdbcinst(prefix));
    EXPECT_EQ(odbcinst, std::string("[ODBC Drivers]\n") + kDriverName + " = Installed\n\n[" + kDriverName +
                            "]\nDescription = Kyvo ODBC 3 driver\nDriver = " + InstalledDriver(prefix).string() +
                            "\nSetup = " + InstalledDriver(prefix).string() + "\n");

    qurn::ExpectChildTestPasses("KYVO_INSTALLED_PREFIX='" + prefix.string() + "'", "InstalledDriverChild.*");

    // The README's lines that uninstall from a prefix of its own leave nothing of it.
    const std::string uninstall = ReadmeUninstallFromOwnPrefix(prefix.string(), KYVO_BUILD_DIR);
    ASSERT_FALSE(uninstall.empty()) << "the README names no uninstall from a prefix of its own";
    output.clear();
    EXPECT_TRUE(RunCommand(uninstall, output)) << uninstall << "\n" << output;
    EXPECT_FALSE(fs::exists(prefix)) << uninstall << "\n" << output;
    fs::remove_all(prefix);
}

TEST(InstalledDriverChild, ConnectsAndAddsADataSource)
{
    const char* installed = std::getenv("KYVO_INSTALLED_PREFIX");
    if (installed == nullptr)
        GTEST_SKIP() << "run in a child process by ADataSourceOnTheInstalledDriverWorksThroughTheDriverManager";
    const fs::path prefix = installed;
    const std::string driver = InstalledDriver(prefix).string();

    // The installed server, serving the installed sample.
    LiteServerOptions options;
    options.program = InstalledProgram(prefix, "kyvo-liteserver").string();
    options.initSql = qurn_test::StTempOdbcIni::Read(InstalledSample(prefix));
    LiteServer server(options);
    ASSERT_TRUE(server.Started()) << server.Error();
    qurn_test::StTempOdbcIni ini("installed");
    // The driver manager's registry is the installed odbcinst.ini itself; the
    // data source names the driver by that registration, not by a path.
    setenv("ODBCINSTINI", InstalledOdbcinst(prefix).c_str(), 1);
    qurn_test::StTempOdbcIni::Write(ini.UserFile(), std::string("[ODBC Data Sources]\nInstalled = ") + kDriverName +
                                                        "\n\n[Installed]\nDriver = " + kDriverName +
                                                        "\nServer = " + server.Host() +
                                                        "\nPort = " + std::to_string(server.Port()) + "\n");

    SQLHENV env = SQL_NULL_HANDLE;
    SQLHDBC dbc = SQL_NULL_HANDLE;
    SQLHSTMT stmt = SQL_NULL_HANDLE;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    ASSERT_EQ(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    const std::string login = "DSN=Installed;UID=" + server.User() + ";PWD={" + server.Password() + "}";
    ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)login.c_str(), SQL_NTS, nullptr, 0, nullptr,
                                               SQL_DRIVER_NOPROMPT)))
        << Records(SQL_HANDLE_DBC, dbc, DiagCalls::kNarrow);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(stmt, (SQLCHAR*)"SELECT 6 * 7", SQL_NTS)))
        << Records(SQL_HANDLE_STMT, stmt, DiagCalls::kNarrow);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    SQLINTEGER answer = 0;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt, 1, SQL_C_SLONG, &answer, 0, nullptr)));
    EXPECT_EQ(answer, 42);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);

    // The installed client, its password from the environment.
    std::string rows;
    setenv("KYVO_PASSWORD", server.Password().c_str(), 1);
    EXPECT_TRUE(RunCommand("'" + InstalledProgram(prefix, "kyvo-query").string() + "' --dsn Installed --user '" +
                               server.User() + "' 'SELECT name FROM customers WHERE id = 1'",
                           rows))
        << rows;
    unsetenv("KYVO_PASSWORD");
    EXPECT_NE(rows.find("Ada Lovelace"), std::string::npos) << rows;

    // The installed library is the one the manager loaded.
    std::ifstream maps("/proc/self/maps");
    std::string mapped((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
    EXPECT_NE(mapped.find(driver), std::string::npos);

    // The driver's own setup window, found through the registration: it
    // writes the new data source against the installed library.
    const fs::path script = ini.Folder() / "setup.script";
    std::ofstream(script) << "window ConfigDSN\nset eDSN Added\nset eSRV db.example.com\nhit OK  \n";
    setenv("KYVO_SETUP_SCRIPT", script.c_str(), 1);
    const BOOL added = SQLConfigDataSource(nullptr, ODBC_ADD_DSN, kDriverName, "DSN=Added\0");
    unsetenv("KYVO_SETUP_SCRIPT");
    DWORD code = 0;
    char message[512] = {0};
    WORD length = 0;
    if (!added)
        SQLInstallerError(1, &code, message, sizeof(message), &length);
    ASSERT_TRUE(added) << message;
    const std::string user = qurn_test::StTempOdbcIni::Read(ini.UserFile());
    EXPECT_NE(user.find(std::string("Added=") + kDriverName + "\n"), std::string::npos) << user;
    EXPECT_NE(user.find("[Added]\nDriver=" + driver + "\n"), std::string::npos) << user;
    unsetenv("ODBCINSTINI");
}

} // namespace
} // namespace kyvo::test
