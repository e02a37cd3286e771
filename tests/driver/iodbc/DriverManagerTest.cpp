/*
 * Loads the built driver through iODBC from a throwaway configuration and checks which diagnostics
 * a failed connect leaves. The fixture writes both ini files and points iODBC at them before its
 * first ODBC call, then allocates an environment and a connection on it. The test connects by data
 * source name and walks the connection's records, which stay readable until the handle is freed in
 * teardown.
 */
#include <sql.h>
#include <sqlext.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// A data source "KyvoTest" on the built driver, in odbc.ini and odbcinst.ini
// files of a fresh folder that iODBC reads through its environment variables.
class DriverManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes that run at once out of each other's folder.
        fFolder = std::filesystem::temp_directory_path() / ("kyvo_iodbc_" + std::to_string(getpid()));
        std::filesystem::create_directories(fFolder);
        std::ofstream(fFolder / "odbcinst.ini") << "[ODBC Drivers]\nKyvo = Installed\n\n[Kyvo]\nDriver = "
                                                << KYVO_DRIVER_PATH << "\n";
        std::ofstream(fFolder / "odbc.ini") << "[ODBC Data Sources]\nKyvoTest = Kyvo\n\n[KyvoTest]\nDriver = "
                                            << KYVO_DRIVER_PATH << "\nServer = 127.0.0.1\nPort = 1\n";
        setenv("ODBCINI", (fFolder / "odbc.ini").c_str(), 1);
        setenv("SYSODBCINI", (fFolder / "odbc.ini").c_str(), 1);
        setenv("ODBCINSTINI", (fFolder / "odbcinst.ini").c_str(), 1);

        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &fEnv), SQL_SUCCESS);
        // ODBC requires the version before a connection can be allocated; the value travels in the
        // pointer argument itself.
        ASSERT_EQ(SQLSetEnvAttr(fEnv, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, fEnv, &fDbc), SQL_SUCCESS);
    }

    void TearDown() override
    {
        // Teardown also runs after a failed assertion in SetUp, so either handle may still be
        // null. The connection goes first because an environment cannot be freed while it has one.
        if (fDbc != nullptr)
            SQLFreeHandle(SQL_HANDLE_DBC, fDbc);
        if (fEnv != nullptr)
            SQLFreeHandle(SQL_HANDLE_ENV, fEnv);
        // With an error code, a failed removal does not throw.
        std::error_code ignored;
        std::filesystem::remove_all(fFolder, ignored);
    }

    std::filesystem::path fFolder;
    SQLHENV fEnv = nullptr;
    SQLHDBC fDbc = nullptr;
};

} // namespace

TEST_F(DriverManagerTest, LoadsTheDriverAndShowsItsOwnRecord)
{
    SQLRETURN rc = SQLConnect(fDbc, (SQLCHAR*)"KyvoTest", SQL_NTS, (SQLCHAR*)"user", SQL_NTS, (SQLCHAR*)"pwd", SQL_NTS);
    EXPECT_EQ(rc, SQL_ERROR);

    SQLCHAR state[6] = {0};
    SQLCHAR message[512] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    bool found = false;
    // Records count from 1, and SQL_NO_DATA past the last one ends the loop.
    for (SQLSMALLINT i = 1; SQLGetDiagRec(SQL_HANDLE_DBC, fDbc, i, state, &native, message, sizeof(message),
                                          &length) == SQL_SUCCESS;
         ++i) {
        std::string text(reinterpret_cast<char*>(message));
        // The driver's own record, not one of the driver manager's (IM...).
        // Nothing listens on port 1: the driver says it could not connect.
        if (std::string(reinterpret_cast<char*>(state)) == "08001" &&
            text.find("Client unable to establish connection") != std::string::npos)
            found = true;
        else
            ADD_FAILURE() << "unexpected record " << state << " " << text;
    }
    // Without records the loop body never runs, so only this check fails then.
    EXPECT_TRUE(found);
}
