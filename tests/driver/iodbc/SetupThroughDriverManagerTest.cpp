// The setup through the iODBC installer and driver manager: SQLConfigDataSource
// adds, configures and removes user and system data sources with the setup
// helper playing a script, fails cleanly where no window can be shown, and a
// prompting connection logs in with the window's values or is cancelled.
#include "DriverManagerFixture_p.h"

#include <odbcinst.h>

#include <fstream>

namespace kyvo::test {
namespace {

// Each test writes a script, calls the installer or driver manager, then checks the ini files and
// the record left by the setup helper. Script and record paths travel through environment
// variables, which belong to the whole process, so SetUp sets them before any call and TearDown
// clears them before the base fixture ends.
class SetupThroughDriverManagerTest : public DriverManagerFixture {
protected:
    void SetUp() override
    {
        // This comes first because the paths below are built from fIni's folder. Base is also the
        // entry that the test without a display removes.
        WriteDataSource("Base", ""); // the fresh home and odbcinst.ini
        // The driver is its own setup library.
        qurn_test::StTempOdbcIni::Write(fIni->Folder() / "sys" / "odbcinst.ini",
                                        std::string("[ODBC Drivers]\nKyvo = Installed\n\n[Kyvo]\nDriver = ") +
                                            KYVO_DRIVER_PATH + "\nSetup = " + KYVO_DRIVER_PATH + "\n");
        fScript = (fIni->Folder() / "setup.script").string();
        fRecord = (fIni->Folder() / "setup.record").string();
        setenv("KYVO_SETUP_SCRIPT", fScript.c_str(), 1);
        setenv("KYVO_SETUP_RECORD", fRecord.c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("KYVO_SETUP_SCRIPT");
        unsetenv("KYVO_SETUP_RECORD");
        DriverManagerFixture::TearDown();
    }
    // Every call replaces the whole script. The temporary stream is destroyed at the end of the
    // statement, so the text is flushed and closed before the next ODBC call can start the helper.
    void Script(const std::string& inText) { std::ofstream(fScript, std::ios::trunc) << inText; }
    std::string User() const { return qurn_test::StTempOdbcIni::Read(fIni->UserFile()); }
    std::string System() const { return qurn_test::StTempOdbcIni::Read(fIni->SystemFile()); }
    // Reads only the first installer error record. The buffer starts zeroed, so a call that fails
    // without writing a message gives an empty string, while "(none)" means there was no record.
    static std::string InstallerError()
    {
        DWORD code = 0;
        char message[512] = {0};
        WORD length = 0;
        if (SQLInstallerError(1, &code, message, sizeof(message), &length) == SQL_NO_DATA)
            return "(none)";
        return message;
    }

    std::string fScript;
    std::string fRecord;
};

TEST_F(SetupThroughDriverManagerTest, AddsConfiguresAndRemovesUserAndSystemDataSources)
{
    Script("window ConfigDSN\nset eDSN Sales\nset eSRV db.example.com\nset eUID ann\nset ePWD pw\nhit OK  \n");
    // The attribute list must end with two null bytes: the written \0 ends the one pair and the
    // literal's own terminator ends the list.
    ASSERT_TRUE(SQLConfigDataSource(nullptr, ODBC_ADD_DSN, "Kyvo", "DSN=Sales\0")) << InstallerError();
    EXPECT_NE(User().find("[Sales]\nDriver=" KYVO_DRIVER_PATH "\nDescription=Kyvo v14 ODBC Datasource\n"
                          "Server=db.example.com\n"),
              std::string::npos)
        << User();
    EXPECT_NE(User().find("PWD=pw\n"), std::string::npos);

    // Only the server is changed here. UID=ann must still be found afterwards, which shows that
    // configuring keeps the stored values the script does not touch.
    Script("window ConfigDSN\nset eSRV other.example.com\nhit OK  \n");
    ASSERT_TRUE(SQLConfigDataSource(nullptr, ODBC_CONFIG_DSN, "Kyvo", "DSN=Sales\0")) << InstallerError();
    EXPECT_NE(User().find("Server=other.example.com\n"), std::string::npos) << User();
    EXPECT_NE(User().find("UID=ann\n"), std::string::npos) << User();

    // The script types a password on purpose, so the check that the system file has no PWD means
    // something. The user data source above does keep its PWD=pw.
    Script("window ConfigDSN\nset eDSN Shared\nset eSRV db.example.com\nset ePWD pw\nhit OK  \n");
    ASSERT_TRUE(SQLConfigDataSource(nullptr, ODBC_ADD_SYS_DSN, "Kyvo", "DSN=Shared\0")) << InstallerError();
    EXPECT_NE(System().find("[Shared]\n"), std::string::npos) << System();
    EXPECT_EQ(System().find("PWD"), std::string::npos) << System();
    EXPECT_EQ(User().find("Shared"), std::string::npos);
    const std::string record = qurn_test::StTempOdbcIni::Read(fRecord);
    EXPECT_NE(record.find("window ConfigDSN\n  eDSN = Shared\n"), std::string::npos) << record;
    EXPECT_NE(record.find("  rgTY = 2\n"), std::string::npos) << record;

    // A system removal leaves the user's data source of that name alone.
    EXPECT_FALSE(SQLConfigDataSource(nullptr, ODBC_REMOVE_SYS_DSN, "Kyvo", "DSN=Sales\0"));
    EXPECT_NE(User().find("[Sales]"), std::string::npos);
    EXPECT_TRUE(SQLConfigDataSource(nullptr, ODBC_REMOVE_SYS_DSN, "Kyvo", "DSN=Shared\0")) << InstallerError();
    EXPECT_EQ(System().find("Shared"), std::string::npos) << System();
    EXPECT_TRUE(SQLConfigDataSource(nullptr, ODBC_REMOVE_DSN, "Kyvo", "DSN=Sales\0")) << InstallerError();
    EXPECT_EQ(User().find("Sales"), std::string::npos) << User();
}

TEST_F(SetupThroughDriverManagerTest, WithoutADisplayAddFailsWithItsReasonAndRemoveWorks)
{
    // SetUp named a script for the helper; it has to go, or the helper could play it instead of
    // needing a display.
    unsetenv("KYVO_SETUP_SCRIPT");
    const char* display = std::getenv("DISPLAY");
    // Copied because the pointer from getenv may no longer be valid once the environment is
    // changed.
    const std::string saved = display != nullptr ? display : "";
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    EXPECT_FALSE(SQLConfigDataSource(nullptr, ODBC_ADD_DSN, "Kyvo", "DSN=New\0"));
    EXPECT_NE(InstallerError().find("No window can be shown"), std::string::npos) << InstallerError();
    // Removal needs no window, so it must succeed in the same environment where adding has just
    // failed.
    EXPECT_TRUE(SQLConfigDataSource(nullptr, ODBC_REMOVE_DSN, "Kyvo", "DSN=Base\0")) << InstallerError();
    EXPECT_EQ(User().find("[Base]"), std::string::npos) << User();
    if (display != nullptr)
        setenv("DISPLAY", saved.c_str(), 1);
}

// iODBC answers SQL_DRIVER_PROMPT itself (without a window handle: no data);
// a string that lacks the user name reaches the driver's window with
// SQL_DRIVER_COMPLETE.
TEST_F(SetupThroughDriverManagerTest, APromptLogsInWithTheWindowsValuesOrIsCancelled)
{
    LiteServerOptions options;
    LiteServer server(options);
    ASSERT_TRUE(server.Started()) << server.Error();
    WriteDataSource("Lite", ServerSettings(server));
    AllocateConnection();
    // A fatal assertion inside a helper only leaves that helper, so the test has to stop itself
    // here.
    ASSERT_FALSE(HasFatalFailure());
    SQLCHAR out[1024] = {0};
    SQLSMALLINT length = 0;
    // Reuses one connection handle for every attempt: after a cancelled or failed login it is
    // still allocated and unconnected, so it can try again.
    auto connect = [&] {
        return SQLDriverConnect(fDbc, nullptr, (SQLCHAR*)"DSN=Lite", SQL_NTS, out, sizeof(out), &length,
                                SQL_DRIVER_COMPLETE);
    };

    // This script would press OK, so the SQL_NO_DATA below cannot come from a window that was
    // closed.
    Script("window DriverConnect\nhit OK  \n");
    EXPECT_EQ(SQLDriverConnect(fDbc, nullptr, (SQLCHAR*)"DSN=Lite", SQL_NTS, out, sizeof(out), &length,
                               SQL_DRIVER_PROMPT),
              SQL_NO_DATA);
    EXPECT_EQ(qurn_test::StTempOdbcIni::Read(fRecord), ""); // the driver's window never showed

    Script("window DriverConnect\nclose\n");
    EXPECT_EQ(connect(), SQL_NO_DATA);
    // A wrong password must give SQL_ERROR, distinct from the SQL_NO_DATA of a cancelled window.
    Script("window DriverConnect\nset eUID " + server.User() + "\nset ePWD wrong\nhit OK  \n");
    EXPECT_EQ(connect(), SQL_ERROR);
    Script("window DriverConnect\nset eUID " + server.User() + "\nset ePWD " + server.Password() + "\nhit OK  \n");
    EXPECT_TRUE(SQL_SUCCEEDED(connect())) << Records(SQL_HANDLE_DBC, fDbc, DiagCalls::kNarrow);
    // The connection string passed in names only the DSN, so finding the user name in the
    // completed string shows that the window's value was used.
    EXPECT_NE(std::string(reinterpret_cast<char*>(out)).find("UID=" + server.User()), std::string::npos);
    const std::string record = qurn_test::StTempOdbcIni::Read(fRecord);
    EXPECT_NE(record.find("window DriverConnect\n  eCMT = Kyvo v14 ODBC Datasource\n  eSRV = " + server.Host() +
                          "\n"),
              std::string::npos)
        << record;
    EXPECT_NE(record.find("  title: Connect to Lite\n  focus: eUID\n"), std::string::npos) << record;
    // The script typed the real password, so this checks that the record does not reveal it.
    EXPECT_EQ(record.find(server.Password()), std::string::npos);
}

} // namespace
} // namespace kyvo::test
