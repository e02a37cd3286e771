// What an application sees through the iODBC driver manager once the
// server's database file is replaced while the server runs: its statements
// and new connections fail with the server's text, which tells the operator
// what to do, and nothing more is written. By the time the application learns
// of it, the old file holds every write it was told of, and nothing of the
// old file's log is left beside the path.
#include "DatabaseFile_p.h"
#include "DriverManagerFixture_p.h"

#include <sqlite3.h>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

using kyvo::test::ExecDirect;
using kyvo::test::LiteServer;

namespace {

const char* const kReplacedText =
    "The database file was replaced or removed after the server started; the server uses no other file. Stop the "
    "server, put the database file in place, then start the server again.";

class ReplacedDatabaseThroughDriverManagerTest : public kyvo::test::DriverManagerFixture {
protected:
    std::unique_ptr<LiteServer> fServer;
};

} // namespace

TEST_F(ReplacedDatabaseThroughDriverManagerTest, StatementsAndConnectionsAreRefusedWithTheOperatorsWay)
{
    ServeAndConnect(fServer, "CREATE TABLE t (n INTEGER);", "KyvoReplaced");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(ExecDirect(fStmt, "INSERT INTO t VALUES (1)"), SQL_SUCCESS) << Records();

    const std::string path = fServer->DatabasePath();
    const std::string old = fServer->Folder() + "/old.sqlite";
    ASSERT_EQ(::link(path.c_str(), old.c_str()), 0) << "the test keeps the old file through a link";
    const std::string other = fServer->Folder() + "/other.sqlite";
    sqlite3* database = nullptr;
    ASSERT_EQ(sqlite3_open(other.c_str(), &database), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(database, "CREATE TABLE t (n INTEGER)", nullptr, nullptr, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_close(database), SQLITE_OK);
    ASSERT_EQ(std::rename(other.c_str(), path.c_str()), 0);

    // The statement fails with the server's text and its code as the native
    // error; by then the old file's log is in it and gone from the path.
    EXPECT_EQ(ExecDirect(fStmt, "INSERT INTO t VALUES (2)"), SQL_ERROR);
    struct stat status {};
    EXPECT_NE(::stat((path + "-wal").c_str(), &status), 0) << "the old file's -wal is beside the path";
    EXPECT_NE(::stat((path + "-shm").c_str(), &status), 0) << "the old file's -shm is beside the path";
    const std::string alone = fServer->Folder() + "/old-alone.sqlite";
    std::filesystem::copy_file(old, alone);
    EXPECT_EQ(kyvo::test::FileRows(alone, "SELECT n FROM t"), kyvo::test::Rows{{"1"}});
    SQLWCHAR state[6] = {0};
    SQLWCHAR message[512] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    ASSERT_EQ(SQLGetDiagRecW(SQL_HANDLE_STMT, fStmt, 1, state, &native, message, 512, &length), SQL_SUCCESS);
    EXPECT_EQ(std::wstring(reinterpret_cast<wchar_t*>(state)), L"HY000");
    EXPECT_EQ(native, 3010);
    EXPECT_NE(std::wstring(reinterpret_cast<wchar_t*>(message)).find(kyvo::test::Wide(kReplacedText)),
              std::wstring::npos)
        << Records();

    // A new connection is rejected with the same text.
    SQLHDBC late = SQL_NULL_HANDLE;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, fEnv, &late), SQL_SUCCESS);
    std::wstring login = DataSourceLogin("KyvoReplaced", *fServer);
    EXPECT_EQ(SQLDriverConnectW(late, nullptr, login.data(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT),
              SQL_ERROR);
    const std::string records = Records(SQL_HANDLE_DBC, late);
    EXPECT_EQ(records.substr(0, 6), "08004 ") << records;
    EXPECT_NE(records.find(kReplacedText), std::string::npos) << records;
    SQLFreeHandle(SQL_HANDLE_DBC, late);

    // The file put in place holds what it held.
    fServer->Stop();
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &database, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* count = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(database, "SELECT count(*) FROM t", -1, &count, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(count, 0), 0);
    sqlite3_finalize(count);
    sqlite3_close(database);
}
