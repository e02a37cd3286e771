// What an application sees through the iODBC driver manager once the
// server's database file is replaced while the server runs: its statements
// and new connections fail with the server's text, which tells the operator
// what to do, and nothing more is written. By the time the application learns
// of it, the old file holds every write it was told of, and nothing of the
// old file's log is left beside the path. A file moved away while another
// program reads it is whole by its new name, where the operator may write.
#include "DatabaseFile_p.h"
#include "DriverManagerFixture_p.h"
#include "OutsideReader.h"

#include <sqlite3.h>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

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
    // Waits, within a generous limit, until the server's standard error
    // holds inText.
    bool WaitForLog(const std::string& inText) const
    {
        const auto deadline = std::chrono::steady_clock::now() + kyvo::test::kCallLimit;
        while (fServer->Log().find(inText) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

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

// The application writes while another program reads the file as it was
// before those writes, and the operator moves the file away: once the
// application is refused, the file opened by its new name (as the server's
// line names it) holds every row the application was told of, a row the
// operator writes there is kept, and once the reader has ended the server
// writes the log into the file, whole by itself.
TEST_F(ReplacedDatabaseThroughDriverManagerTest, AFileMovedAwayIsWholeByItsNewNameAndTakesTheOperatorsWrites)
{
    ServeAndConnect(fServer, "CREATE TABLE t (n INTEGER);", "KyvoMoved");
    ASSERT_FALSE(HasFatalFailure());
    const std::string path = fServer->DatabasePath();
    kyvo::test::OutsideReader reader(path, "SELECT count(*) FROM t");
    ASSERT_TRUE(reader.Reading());
    for (int n = 1; n <= 50; ++n)
        ASSERT_EQ(ExecDirect(fStmt, "INSERT INTO t VALUES (" + std::to_string(n) + ")"), SQL_SUCCESS) << Records();

    const std::string moved = fServer->Folder() + "/moved.sqlite";
    ASSERT_EQ(std::rename(path.c_str(), moved.c_str()), 0);
    EXPECT_EQ(ExecDirect(fStmt, "INSERT INTO t VALUES (51)"), SQL_ERROR);
    EXPECT_NE(Records().find(kReplacedText), std::string::npos) << Records();
    EXPECT_NE(fServer->Log().find("to beside " + std::filesystem::canonical(moved).string() +
                                  ", the name that file has now"),
              std::string::npos)
        << fServer->Log();

    using kyvo::test::Rows;
    EXPECT_EQ(kyvo::test::FileRows(moved, "PRAGMA integrity_check"), (Rows{{"ok"}}));
    EXPECT_EQ(kyvo::test::FileRows(moved, "SELECT count(*), sum(n) FROM t"), (Rows{{"50", "1275"}}));
    sqlite3* database = nullptr;
    ASSERT_EQ(sqlite3_open(moved.c_str(), &database), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(database, "INSERT INTO t VALUES (100)", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(database);

    EXPECT_TRUE(reader.End());
    EXPECT_TRUE(WaitForLog("its -wal and -shm are gone from " + std::filesystem::canonical(moved).string()))
        << fServer->Log();
    const std::string alone = fServer->Folder() + "/moved-alone.sqlite";
    std::filesystem::copy_file(moved, alone);
    EXPECT_EQ(kyvo::test::FileRows(alone, "PRAGMA integrity_check"), (Rows{{"ok"}}));
    EXPECT_EQ(kyvo::test::FileRows(alone, "SELECT count(*), sum(n) FROM t"), (Rows{{"51", "1375"}}));
    EXPECT_EQ(fServer->Stop(), 0);
    EXPECT_EQ(kyvo::test::FileRows(moved, "SELECT count(*), sum(n) FROM t"), (Rows{{"51", "1375"}}));
}
