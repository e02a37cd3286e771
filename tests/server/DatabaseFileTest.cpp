// The database file the server started with: a file put in its place, or
// its removal, while the server runs (issue 75). The sessions are refused,
// nothing is written into another file, no login makes a database, and the
// file put in place is served as it is once the server is started again.
#include "LiteServer.h"
#include "ProtocolClient_p.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

using namespace kyvo::test;

namespace {

const char* const kSchema = "CREATE TABLE t (n INTEGER, name VARCHAR(20)); INSERT INTO t VALUES (1, 'one'), (2, 'two');";

const char* const kReplacedText =
    "The database file was replaced or removed after the server started; the server uses no other file. Stop the "
    "server, put the database file in place, then start the server again.";

// A database of its own at inPath, made by inSql and closed.
bool MakeDatabase(const std::string& inPath, const std::string& inSql)
{
    sqlite3* database = nullptr;
    bool ok = sqlite3_open(inPath.c_str(), &database) == SQLITE_OK &&
              sqlite3_exec(database, inSql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    return sqlite3_close(database) == SQLITE_OK && ok;
}

std::string FileBytes(const std::string& inPath)
{
    std::ifstream in(inPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& inPath)
{
    struct stat status {};
    return ::stat(inPath.c_str(), &status) == 0;
}

class DatabaseFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fServer.Started()) << fServer.Error();
        ASSERT_TRUE(fWriter.Login(fServer.User(), fServer.Password()));
        ASSERT_TRUE(fReader.Login(fServer.User(), fServer.Password()));
        // Rows in the database's log, and two results still open on the reader:
        // one it steps as it is read, one whose rows can be changed.
        ASSERT_EQ(HeaderValue(fWriter.Execute("INSERT INTO t VALUES (3, 'three')"), "Result-Type"), "Update-Count");
        ASSERT_EQ(fWriter.ReadBytes(8), Int64(1));
        const std::string streamed = fReader.Execute("SELECT n FROM t", 0, "\r\nROW-STREAM: FORWARD");
        ASSERT_EQ(HeaderValue(streamed, "Row-Count"), "-1") << streamed;
        fStreamed = HeaderValue(streamed, "Statement-ID");
        const std::string table = fReader.Execute("SELECT n, name FROM t", 0);
        ASSERT_EQ(HeaderValue(table, "Column-Updateability"), "Y Y") << table;
        fTable = HeaderValue(table, "Statement-ID");
    }

    static LiteServerOptions Options()
    {
        LiteServerOptions options;
        options.initSql = kSchema;
        return options;
    }

    // Every request of an open session that would read or write the
    // database is refused; a request's payload is read all the same, so each
    // reply answers its own request.
    void ExpectSessionsRefused()
    {
        const std::string update = "1" + Int32(1) + Int16(1) + Int16(1) + "1" + Str("ONE");
        const struct {
            const char* name;
            ProtocolClient& client;
            std::string request;
            std::string payload;
        } cases[] = {
            {"write", fWriter, "EXECUTE-STATEMENT\r\nSTATEMENT-BASE64: " + B64("INSERT INTO t VALUES (4, 'four')"), ""},
            {"read", fWriter, "EXECUTE-STATEMENT\r\nSTATEMENT-BASE64: " + B64("SELECT n FROM t"), ""},
            {"write with parameters", fWriter,
             "EXECUTE-STATEMENT\r\nSTATEMENT-BASE64: " + B64("INSERT INTO t VALUES (?, ?)") +
                 "\r\nPARAMETER-TYPES: VK_LONG VK_STRING",
             "1" + Int32(5) + "1" + Str("five")},
            {"prepare", fWriter, "PREPARE-STATEMENT\r\nSTATEMENT-BASE64: " + B64("SELECT n FROM t"), ""},
            {"window of a streamed result", fReader,
             "FETCH-RESULT\r\nSTATEMENT-ID: " + fStreamed + "\r\nFIRST-ROW-INDEX: 0\r\nLAST-ROW-INDEX: 1", ""},
            {"change through a result", fReader,
             "BULK-MODIFY\r\nSTATEMENT-ID: " + fTable + "\r\nCOMMAND-INDEX: 0\r\nROW-COUNT: 1\r\nPAYLOAD-SIZE: " +
                 std::to_string(update.size()),
             update},
        };
        for (const auto& c : cases) {
            ASSERT_TRUE(c.client.Request(c.request, c.payload)) << c.name;
            EXPECT_EQ(c.client.ReadHeader(),
                      c.client.LastId() + " ERROR\r\nError-Code:3010\r\nError-Description:" + kReplacedText + "\r\n\r\n")
                << c.name;
        }
    }

    // A new login is refused, and the server answers on.
    void ExpectLoginRefused()
    {
        ProtocolClient late(fServer.Port());
        std::string reply;
        EXPECT_FALSE(late.Login(fServer.User(), fServer.Password(), &reply));
        EXPECT_EQ(reply, late.LastId() + " ERROR\r\nError-Code:3010\r\nError-Description:" + kReplacedText + "\r\n\r\n");
        EXPECT_EQ(HeaderValue(late.Execute("SELECT 1"), "Error-Code"), "3004");
    }

    LiteServer fServer{Options()};
    ProtocolClient fWriter{fServer.Port()};
    ProtocolClient fReader{fServer.Port()};
    std::string fStreamed;
    std::string fTable;
};

TEST_F(DatabaseFileTest, AFilePutInPlaceIsNotUsedAndServedAsItIsAfterARestart)
{
    // Another database renamed onto the path, as a restore of a copy does.
    const std::string path = fServer.DatabasePath();
    const std::string other = fServer.Folder() + "/other.sqlite";
    ASSERT_TRUE(MakeDatabase(other, "CREATE TABLE o (x TEXT); INSERT INTO o VALUES ('kept');"));
    const std::string otherBytes = FileBytes(other);
    ASSERT_EQ(std::rename(other.c_str(), path.c_str()), 0);

    ExpectSessionsRefused();
    ExpectLoginRefused();

    // Nothing was written into the file put in place, the stop included,
    // which ends the sessions still open on the old file.
    EXPECT_EQ(fServer.Stop(), 0);
    EXPECT_EQ(FileBytes(path), otherBytes);

    // Started again, the server serves that file as it is: the old file's
    // log left nothing in it.
    ASSERT_TRUE(fServer.Restart()) << fServer.Error();
    ProtocolClient client(fServer.Port());
    ASSERT_TRUE(client.Login(fServer.User(), fServer.Password()));
    EXPECT_EQ(HeaderValue(client.Execute("SELECT 1 FROM pragma_integrity_check WHERE integrity_check = 'ok'"),
                          "Row-Count"),
              "1");
    EXPECT_EQ(HeaderValue(client.Execute("SELECT 1 FROM o WHERE x = 'kept'"), "Row-Count"), "1");
    EXPECT_EQ(HeaderValue(client.Execute("SELECT count(*) FROM o"), "Row-Count"), "1");
    EXPECT_EQ(HeaderValue(client.Execute("SELECT 1 FROM sqlite_schema WHERE name = 't'"), "Row-Count"), "0");
}

TEST_F(DatabaseFileTest, ARemovedFileIsNotMadeAgainByALogin)
{
    const std::string path = fServer.DatabasePath();
    ASSERT_EQ(std::remove(path.c_str()), 0);

    ExpectSessionsRefused();
    ExpectLoginRefused();
    // A session that logs out closes the old file without making one either.
    fReader.Request("LOGOUT");
    EXPECT_EQ(fReader.ReadHeader(), fReader.LastId() + " OK\r\n\r\n");
    EXPECT_FALSE(Exists(path)) << "a login made a database";
    EXPECT_EQ(fServer.Stop(), 0);
    EXPECT_FALSE(Exists(path));
}

} // namespace
