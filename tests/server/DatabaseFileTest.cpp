// The database file the server started with: a file put in its place, or its
// removal, while the server runs. The sessions are refused, nothing is
// written into another file, no login makes a database, and the file put in
// place is served as it is once the server is started again.
// Soon after the path changes, every acknowledged write is in the old file
// and nothing of its log is left at the path, whatever opens the new file
// then and however the server ends; no client learns of the change before.
// The old file's log leaves the path at the server's first look, whatever
// the sessions do: beside the file's new name, where the file is whole and
// takes writes, or beside a link, while nothing opens the file; never into a
// file opened beside a log of its own meanwhile.
#include "DatabaseQuery_p.h"
#include "LiteServer.h"
#include "OutsideReader.h"
#include "ProtocolClient_p.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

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

// The file inPath names, as device and inode (0, 0 when none).
std::pair<dev_t, ino_t> FileAt(const std::string& inPath)
{
    struct stat status {};
    if (::stat(inPath.c_str(), &status) != 0)
        return {0, 0};
    return {status.st_dev, status.st_ino};
}

// What a file holds by itself, whatever log is beside it: a query on a copy
// of the file alone (one a tag, for queries made at once).
std::string QueryFileAlone(const std::string& inPath, const std::string& inSql, const std::string& inTag = "")
{
    const std::string copy = inPath + ".alone" + inTag;
    std::filesystem::remove(copy);
    std::filesystem::remove(copy + "-wal");
    std::filesystem::remove(copy + "-shm");
    std::error_code error;
    if (!std::filesystem::copy_file(inPath, copy, error))
        return "cannot copy: " + error.message();
    return Query(copy, inSql);
}

// Waits, within a generous limit, until the server's log holds inText.
bool WaitForLog(const LiteServer& inServer, const std::string& inText)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReplyLimitMs * 2);
    while (inServer.Log().find(inText) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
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

// A file renamed onto the path while sessions hold the old one: one in an
// open transaction that read before any of the writes, one with a streamed
// result left unread, one whose query is still running, one whose client
// asked for a large first page and reads none of it, so that the server's
// reply waits on a full connection (all keep the log from being written
// into the file), and writers that go on until they are refused. One more
// runs a statement that the move does not stop and that holds the old file
// until the test lets it go: the server cannot let go of the file before,
// and the clients' requests meanwhile wait for it.
class MovedFileTest : public ::testing::Test {
protected:
    static constexpr int kWriters = 4;
    static constexpr int kRowsBefore = 300;
    // What the server tells once the log is in the old file and gone, and
    // once it has moved the log away from the path beside a link.
    static constexpr const char* kReleasedLine = "its -wal and -shm are gone from";
    static constexpr const char* kMovedAwayLine = "its -wal and -shm are moved away from the path";

    void SetUp() override
    {
        ASSERT_TRUE(fServer.Started()) << fServer.Error();
        fPath = fServer.DatabasePath();
        fOld = fServer.Folder() + "/old.sqlite";
        ASSERT_EQ(::link(fPath.c_str(), fOld.c_str()), 0) << "the test keeps the old file through a link";
        ASSERT_TRUE(fPinned.Login(fServer.User(), fServer.Password()));
        fPinned.Request("EXECUTE-STATEMENT\r\nSTATEMENT-BASE64: " + B64("SELECT test_hold_unstoppable('pin')") +
                        "\r\nFIRST-PAGE-SIZE: 1");
        ASSERT_TRUE(fServer.WaitHeld("pin"));
        fOldLog = FileAt(fPath + "-wal");
        ASSERT_NE(fOldLog.second, 0u) << "the database is in WAL mode";
        ASSERT_TRUE(fReader.Login(fServer.User(), fServer.Password()));
        ASSERT_TRUE(fStreamer.Login(fServer.User(), fServer.Password()));
        ASSERT_EQ(HeaderValue(fReader.Execute("BEGIN"), "Result-Type"), "Update-Count");
        fReader.ReadBytes(8);
        ASSERT_EQ(HeaderValue(fReader.Execute("SELECT count(*) FROM u", 1), "Row-Count"), "1");
        const std::string streamed = fStreamer.Execute("SELECT a FROM u", 10, "\r\nROW-STREAM: FORWARD");
        ASSERT_EQ(HeaderValue(streamed, "Row-Count"), "-1") << streamed;
        ASSERT_TRUE(fRunning.Login(fServer.User(), fServer.Password()));
        fRunning.Request("EXECUTE-STATEMENT\r\nSTATEMENT-BASE64: " +
                         B64("SELECT count(*) FROM u WHERE test_hold('running') = 1") + "\r\nFIRST-PAGE-SIZE: 1");
        ASSERT_TRUE(fServer.WaitHeld("running"));
        // 3,000 rows of some 2 KB each on the wire: more than the
        // connection holds, so that the reply waits once it has begun.
        ASSERT_TRUE(fSilent.Login(fServer.User(), fServer.Password()));
        fSilent.Request("EXECUTE-STATEMENT\r\nSTATEMENT-BASE64: " +
                        B64("SELECT u.a, printf('%01000d', c.n) FROM u, (WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL "
                            "SELECT n + 1 FROM c WHERE n < 10) SELECT n FROM c) AS c") +
                        "\r\nFIRST-PAGE-SIZE: 100000");
        ASSERT_TRUE(fSilent.WaitReadable());
    }

    static LiteServerOptions Options()
    {
        LiteServerOptions options;
        options.holds = true;
        options.logRequests = true;
        options.initSql = "CREATE TABLE u (a INTEGER, b TEXT); WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 "
                          "FROM c WHERE n < " +
                          std::to_string(kRowsBefore) + ") INSERT INTO u SELECT n, 'before' FROM c;";
        return options;
    }

    // What a client finds at the moment the server tells it of the move:
    // nothing of the old file's log at the path (a log that came with the new
    // file may be there), and every write acknowledged before (inAcknowledged,
    // counted before the look) in the old file by itself. Empty when so.
    std::string WhatAToldClientFinds(int inAcknowledged, const std::string& inTag) const
    {
        std::string wrong;
        if (Exists(fPath + "-shm"))
            wrong += "the old file's -shm is at the path; ";
        if (FileAt(fPath + "-wal") == fOldLog)
            wrong += "the old file's -wal is at the path; ";
        const std::string rows = QueryFileAlone(fOld, "SELECT count(*) FROM u WHERE b LIKE 'w%'", inTag);
        if (rows.find_first_not_of("0123456789") != std::string::npos || rows.empty() || std::stoll(rows) < inAcknowledged)
            wrong += "the old file holds " + rows + " of the " + std::to_string(inAcknowledged) + " rows acknowledged; ";
        return wrong;
    }

    // Reads inClient's reply in a thread of its own and judges, as soon as it
    // has come, what the client finds (WhatAToldClientFinds).
    struct ToldClient {
        std::string reply;
        std::string finding;
        std::thread reader;
    };
    void ReadWhenTold(ProtocolClient& inClient, ToldClient& outTold, const std::atomic<int>& inAcknowledged,
                      const std::string& inTag)
    {
        outTold.reader = std::thread([&, inTag] {
            outTold.reply = inClient.ReadHeader();
            outTold.finding = WhatAToldClientFinds(inAcknowledged, inTag);
        });
    }

    // Writers insert rows until the server refuses them; inMove puts the
    // other file in place once 200 rows are acknowledged. Once the server
    // has begun to let go of the old file (the pinned statement met the
    // stop) the old log is still at the path, and a client logs in; the
    // pinned statement is then let go. Every refusal, the login's and that
    // of the query stopped meanwhile among them, comes once nothing of the
    // old file's log is at the path and the old file holds every
    // acknowledged row. Returns how many were acknowledged.
    int WriteWhileTheFileMoves(const std::function<void()>& inMove)
    {
        std::atomic<int> acknowledged{0};
        std::vector<std::string> lastReplies(kWriters);
        std::vector<std::string> findings(kWriters);
        std::vector<std::thread> writers;
        for (int w = 0; w < kWriters; ++w) {
            writers.emplace_back([&, w] {
                ProtocolClient client(fServer.Port());
                if (!client.Login(fServer.User(), fServer.Password()))
                    return;
                for (int n = 0; n < 1000000; ++n) {
                    const std::string reply = client.Execute("INSERT INTO u VALUES (" + std::to_string(n) + ", 'w" +
                                                             std::to_string(w) + "')");
                    if (HeaderValue(reply, "Result-Type") != "Update-Count" || client.ReadBytes(8) != Int64(1)) {
                        findings[static_cast<size_t>(w)] = WhatAToldClientFinds(acknowledged, "w" + std::to_string(w));
                        lastReplies[static_cast<size_t>(w)] = reply;
                        return;
                    }
                    ++acknowledged;
                }
            });
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReplyLimitMs * 2);
        while (acknowledged < 200 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        inMove();
        ToldClient running;
        ReadWhenTold(fRunning, running, acknowledged, "running");
        ToldClient pinned;
        ReadWhenTold(fPinned, pinned, acknowledged, "pinned");

        // The server lets go of the file, and cannot finish while the pinned
        // statement holds it; the old file's log leaves the path all the same,
        // at once, and nobody is told yet.
        EXPECT_TRUE(fServer.WaitStopSeen("pin"));
        EXPECT_TRUE(WaitForLog(fServer, kMovedAwayLine)) << fServer.Log();
        EXPECT_FALSE(Exists(fPath + "-shm")) << "the old file's -shm is at the path";
        EXPECT_NE(FileAt(fPath + "-wal"), fOldLog) << "the old file's -wal is at the path";
        EXPECT_EQ(fServer.Log().find(kReleasedLine), std::string::npos) << fServer.Log();
        ProtocolClient late(fServer.Port());
        late.Request("LOGIN\r\nREPLY-WITH-BASE64-TEXT: N\r\nUSER-NAME-BASE64: " + B64(fServer.User()) +
                     "\r\nUSER-PASSWORD-BASE64: " + B64(fServer.Password()) + "\r\nX-LATE-LOGIN: Y");
        ToldClient lateLogin;
        ReadWhenTold(late, lateLogin, acknowledged, "late");
        // Once the server has read the login, the statement is let go.
        const auto read = [&] {
            for (const std::string& form : fServer.RequestForms())
                if (form.find("X-LATE-LOGIN") != std::string::npos)
                    return true;
            return false;
        };
        while (!read() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_TRUE(read()) << "the late login was not read";
        fServer.Release("pin");

        for (std::thread& writer : writers)
            writer.join();
        for (ToldClient* told : {&running, &pinned, &lateLogin})
            told->reader.join();
        // Each writer was stopped by the refusal, not by anything else, and
        // so were the query and the login.
        for (int w = 0; w < kWriters; ++w) {
            EXPECT_EQ(HeaderValue(lastReplies[static_cast<size_t>(w)], "Error-Code"), "3010")
                << lastReplies[static_cast<size_t>(w)];
            EXPECT_EQ(findings[static_cast<size_t>(w)], "") << "writer " << w;
        }
        EXPECT_EQ(HeaderValue(running.reply, "Error-Code"), "3010") << running.reply;
        EXPECT_EQ(lateLogin.reply,
                  late.LastId() + " ERROR\r\nError-Code:3010\r\nError-Description:" + kReplacedText + "\r\n\r\n");
        for (const ToldClient* told : {&running, &pinned, &lateLogin})
            EXPECT_EQ(told->finding, "") << told->reply;
        return acknowledged;
    }

    // The old file holds the rows from before and every acknowledged one,
    // and no other, by itself.
    void ExpectAcknowledgedRowsInTheOldFile(int inAcknowledged)
    {
        EXPECT_EQ(QueryFileAlone(fOld, "PRAGMA integrity_check"), "ok");
        EXPECT_EQ(QueryFileAlone(fOld, "SELECT count(*) FROM u WHERE b = 'before'"), std::to_string(kRowsBefore));
        EXPECT_EQ(QueryFileAlone(fOld, "SELECT count(*) FROM u WHERE b LIKE 'w%'"), std::to_string(inAcknowledged));
    }


    LiteServer fServer{Options()};
    ProtocolClient fPinned{fServer.Port()};
    ProtocolClient fReader{fServer.Port()};
    ProtocolClient fStreamer{fServer.Port()};
    ProtocolClient fRunning{fServer.Port()};
    ProtocolClient fSilent{fServer.Port(), 4096};
    std::string fPath;
    std::string fOld;
    std::pair<dev_t, ino_t> fOldLog; // the old file's -wal
};

TEST_F(MovedFileTest, TheOperatorReadsTheFilePutInPlaceWhileSessionsStay)
{
    // The new file comes with a log of its own, holding its last row: the
    // server takes away its own log's names, never that one.
    const std::string other = fServer.Folder() + "/other.sqlite";
    {
        sqlite3* database = nullptr;
        ASSERT_EQ(sqlite3_open(other.c_str(), &database), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(database,
                               "PRAGMA journal_mode=WAL; CREATE TABLE u (x TEXT NOT NULL, y BLOB); INSERT INTO u VALUES "
                               "('in the file', x'00'); PRAGMA wal_checkpoint(TRUNCATE); INSERT INTO u VALUES "
                               "('in its log', x'01');",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        std::filesystem::copy_file(other, other + ".copy");
        std::filesystem::copy_file(other + "-wal", other + ".copy-wal");
        sqlite3_close(database);
    }
    const int acknowledged = WriteWhileTheFileMoves([&] {
        ASSERT_EQ(std::rename((other + ".copy").c_str(), fPath.c_str()), 0);
        ASSERT_EQ(std::rename((other + ".copy-wal").c_str(), (fPath + "-wal").c_str()), 0);
    });
    EXPECT_GE(acknowledged, 200);

    // Soon, while the sessions stay connected, the server's log is in the old
    // file and its index gone from the path; the new file's log is still there.
    EXPECT_TRUE(WaitForLog(fServer, kReleasedLine)) << fServer.Log();
    EXPECT_FALSE(Exists(fPath + "-shm"));
    EXPECT_TRUE(Exists(fPath + "-wal"));
    ExpectAcknowledgedRowsInTheOldFile(acknowledged);

    // The operator reads the file put in place: its own rows, whole.
    EXPECT_EQ(Query(fPath, "SELECT x FROM u ORDER BY x"), "in its log;in the file");
    EXPECT_EQ(Query(fPath, "PRAGMA integrity_check"), "ok");

    // The sessions are refused, and the stop writes nothing anywhere.
    EXPECT_EQ(HeaderValue(fReader.Execute("COMMIT"), "Error-Code"), "3010");
    EXPECT_EQ(fServer.Stop(), 0);
    ExpectAcknowledgedRowsInTheOldFile(acknowledged);
    EXPECT_EQ(Query(fPath, "SELECT x FROM u ORDER BY x"), "in its log;in the file");
    EXPECT_EQ(Query(fPath, "PRAGMA integrity_check"), "ok");
}

TEST_F(MovedFileTest, AServerKilledAfterTheMoveLosesNothing)
{
    const std::string other = fServer.Folder() + "/other.sqlite";
    ASSERT_TRUE(MakeDatabase(other, "CREATE TABLE u (x TEXT NOT NULL, y BLOB); INSERT INTO u VALUES ('new', x'00');"));
    const std::string otherBytes = FileBytes(other);
    const int acknowledged =
        WriteWhileTheFileMoves([&] { ASSERT_EQ(std::rename(other.c_str(), fPath.c_str()), 0); });
    EXPECT_GE(acknowledged, 200);

    EXPECT_TRUE(WaitForLog(fServer, kReleasedLine)) << fServer.Log();
    fServer.Kill();

    // Nothing of the old file is left at the path, and nothing was written
    // into the new one.
    EXPECT_FALSE(Exists(fPath + "-wal"));
    EXPECT_FALSE(Exists(fPath + "-shm"));
    EXPECT_TRUE(FileBytes(fPath) == otherBytes) << "the new file was written into";
    ExpectAcknowledgedRowsInTheOldFile(acknowledged);
    EXPECT_EQ(Query(fPath, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(Query(fPath, "SELECT x FROM u"), "new");

    // Started again, the server serves the new file.
    ASSERT_TRUE(fServer.Restart()) << fServer.Error();
    ProtocolClient client(fServer.Port());
    ASSERT_TRUE(client.Login(fServer.User(), fServer.Password()));
    EXPECT_EQ(HeaderValue(client.Execute("SELECT x FROM u WHERE x = 'new'"), "Row-Count"), "1");
    EXPECT_EQ(HeaderValue(client.Execute("SELECT 1 FROM u WHERE x <> 'new'"), "Row-Count"), "0");
}

// A server started on a link to its database: SQLite keeps the log and its
// index beside the file the link leads to. Once the link leads to another
// file, the server writes the log into its file and takes the log's names
// away from there, and its line says so, naming that place and the path.
TEST(LinkedDatabaseFileTest, TheLogIsTakenAwayFromBesideTheFileTheLinkLedTo)
{
    std::string folder = ::testing::TempDir() + "kyvo_linked_XXXXXX";
    ASSERT_NE(::mkdtemp(folder.data()), nullptr);
    const std::string real = folder + "/real";
    ASSERT_TRUE(std::filesystem::create_directory(real));
    const std::string target = real + "/data.sqlite";
    const std::string link = folder + "/link.sqlite";
    ASSERT_TRUE(MakeDatabase(target, kSchema));
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    LiteServerOptions options;
    options.extraArgs = {"--database", link};
    LiteServer server(options);
    ASSERT_TRUE(server.Started()) << server.Error();
    {
        ProtocolClient client(server.Port());
        ASSERT_TRUE(client.Login(server.User(), server.Password()));
        ASSERT_EQ(HeaderValue(client.Execute("INSERT INTO t VALUES (3, 'three')"), "Result-Type"), "Update-Count");
        ASSERT_EQ(client.ReadBytes(8), Int64(1));
    }
    EXPECT_TRUE(Exists(target + "-wal"));
    EXPECT_FALSE(Exists(link + "-wal"));

    // The link now leads to another file.
    const std::string other = folder + "/other.sqlite";
    ASSERT_TRUE(MakeDatabase(other, "CREATE TABLE u (x TEXT);"));
    ASSERT_EQ(::symlink(other.c_str(), (link + ".new").c_str()), 0);
    ASSERT_EQ(std::rename((link + ".new").c_str(), link.c_str()), 0);
    EXPECT_TRUE(WaitForLog(server, "its -wal and -shm are gone from " + target + " (where " + link + " led)."))
        << server.Log();
    EXPECT_FALSE(Exists(target + "-wal"));
    EXPECT_FALSE(Exists(target + "-shm"));
    EXPECT_EQ(QueryFileAlone(target, "SELECT group_concat(name) FROM t"), "one,two,three");
    EXPECT_EQ(server.Stop(), 0);
    std::filesystem::remove_all(folder);
}

// A database file the server makes is its owner's alone whatever the umask,
// and so are the -wal and -shm that SQLite makes beside it with the file's
// mode; a file that exists keeps its mode, and they take that one.
TEST(DatabaseFileModeTest, ANewFileIsItsOwnersAloneAndAFileThatExistsKeepsItsMode)
{
    const struct {
        const char* name;
        mode_t umask;
        mode_t existing; // 0: no file at the path
        mode_t expected;
    } cases[] = {
        {"new under 022", 022, 0, 0600},
        {"new under 000", 0, 0, 0600},
        {"new under 277", 0277, 0, 0600},
        {"existing 0644 under 022", 022, 0644, 0644},
        {"existing 0640 under 077", 077, 0640, 0640},
    };
    for (const auto& c : cases) {
        std::string folder = ::testing::TempDir() + "kyvo_modes_XXXXXX";
        ASSERT_NE(::mkdtemp(folder.data()), nullptr);
        const std::string path = folder + "/data.sqlite";
        if (c.existing != 0) {
            ASSERT_TRUE(MakeDatabase(path, kSchema)) << c.name;
            ASSERT_EQ(::chmod(path.c_str(), c.existing), 0) << c.name;
        }
        LiteServerOptions options;
        options.initSql = "CREATE TABLE IF NOT EXISTS t (n INTEGER, name VARCHAR(20));";
        options.extraArgs = {"--database", path};
        const mode_t before = ::umask(c.umask);
        LiteServer server(options);
        ::umask(before);
        ASSERT_TRUE(server.Started()) << c.name << ": " << server.Error();
        ProtocolClient client(server.Port());
        ASSERT_TRUE(client.Login(server.User(), server.Password())) << c.name;
        ASSERT_EQ(HeaderValue(client.Execute("INSERT INTO t VALUES (3, 'three')"), "Result-Type"), "Update-Count")
            << c.name;
        ASSERT_EQ(client.ReadBytes(8), Int64(1)) << c.name;
        for (const char* suffix : {"", "-wal", "-shm"}) {
            struct stat status {};
            ASSERT_EQ(::stat((path + suffix).c_str(), &status), 0) << c.name << suffix;
            EXPECT_EQ(status.st_mode & 07777, c.expected) << c.name << suffix;
        }
        EXPECT_EQ(server.Stop(), 0) << c.name;
        std::filesystem::remove_all(folder);
    }
}

// What the server says once the old file's log waits away from the path for
// a reader, once a stop waits for that reader, and once the log is in the
// old file and its link gone.
const char* const kKeptLine = "its -wal and -shm are moved away from the path";
const char* const kStopWaitsLine = "Waiting for that reader";
const char* const kKeptGoneLine = "the link made for them gone too.";

// A file renamed over the path while another program holds a read
// transaction on the old file: the reader keeps the log from going into the
// file, so the server moves the log away from the path at once, beside a
// link to the old file, and every acknowledged write reaches the old file
// once the reader has ended, whether the server runs, stops or is killed.
class StopWhileAReaderHoldsTheOldFile : public ::testing::Test {
protected:
    static constexpr int kCommits = 30; // of ten rows each

    void SetUp() override
    {
        ASSERT_TRUE(fServer.Started()) << fServer.Error();
        fPath = fServer.DatabasePath();
        fOld = fServer.Folder() + "/old.sqlite";
        ASSERT_EQ(::link(fPath.c_str(), fOld.c_str()), 0) << "the test keeps the old file through a link";
        fKept = std::filesystem::canonical(fPath).string() + ".old-" + std::to_string(FileAt(fPath).second);
        ASSERT_TRUE(fWriter.Login(fServer.User(), fServer.Password()));
    }

    static LiteServerOptions Options()
    {
        LiteServerOptions options;
        options.initSql = "CREATE TABLE u (a INTEGER, b TEXT); INSERT INTO u VALUES (0, 'before');";
        return options;
    }

    // Commits kCommits transactions of ten rows; returns the rows acknowledged.
    int Write()
    {
        int acknowledged = 0;
        for (int c = 0; c < kCommits; ++c) {
            const std::string reply = fWriter.Execute("INSERT INTO u WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT "
                                                      "n + 1 FROM c WHERE n < 10) SELECT n, 'w' FROM c");
            if (HeaderValue(reply, "Result-Type") == "Update-Count" && fWriter.ReadBytes(8) == Int64(10))
                acknowledged += 10;
        }
        return acknowledged;
    }

    // Renames another database over the path, then waits until the server,
    // letting go of the old file, says inLine.
    void Move(const char* inLine)
    {
        const std::string other = fServer.Folder() + "/other.sqlite";
        ASSERT_TRUE(MakeDatabase(other, "CREATE TABLE u (x TEXT); INSERT INTO u VALUES ('new');"));
        fNewBytes = FileBytes(other);
        ASSERT_EQ(std::rename(other.c_str(), fPath.c_str()), 0);
        ASSERT_TRUE(WaitForLog(fServer, inLine)) << fServer.Log();
    }

    // Nothing but the new file at the path, as it was put there.
    void ExpectTheNewFileAloneAtThePath() const
    {
        EXPECT_FALSE(Exists(fPath + "-wal"));
        EXPECT_FALSE(Exists(fPath + "-shm"));
        EXPECT_TRUE(FileBytes(fPath) == fNewBytes) << "the new file was written into";
    }

    // After the server: the new file whole with its own row, and the old
    // file, by itself, with every acknowledged row.
    void ExpectBothFilesWhole(int inAcknowledged) const
    {
        ExpectTheNewFileAloneAtThePath();
        EXPECT_EQ(Query(fPath, "PRAGMA integrity_check"), "ok");
        EXPECT_EQ(Query(fPath, "SELECT group_concat(x) FROM u"), "new");
        EXPECT_EQ(QueryFileAlone(fOld, "PRAGMA integrity_check"), "ok");
        EXPECT_EQ(QueryFileAlone(fOld, "SELECT count(*) FROM u WHERE b = 'w'"), std::to_string(inAcknowledged));
        EXPECT_EQ(QueryFileAlone(fOld, "SELECT count(*) FROM u WHERE b = 'before'"), "1");
        EXPECT_EQ(QueryFileAlone(fOld, "SELECT count(*) FROM u"), std::to_string(inAcknowledged + 1));
    }

    // With inReader's transaction begun before the writes: the writes and
    // the move. The server, running on, moves the log away from the path
    // beside the link it makes to the old file, and only then refuses the
    // sessions. Sets how many rows were acknowledged.
    void MoveWhileAReaderReads(const OutsideReader& inReader, int& outAcknowledged)
    {
        ASSERT_TRUE(inReader.Reading());
        outAcknowledged = Write();
        ASSERT_EQ(outAcknowledged, kCommits * 10);
        ASSERT_NO_FATAL_FAILURE(Move(kKeptLine));
        ExpectTheNewFileAloneAtThePath();
        EXPECT_EQ(FileAt(fKept), FileAt(fOld));
        EXPECT_TRUE(Exists(fKept + "-wal"));
        EXPECT_NE(fServer.Log().find("beside " + fKept + ", a link to that file made for them."), std::string::npos)
            << fServer.Log();
        EXPECT_EQ(HeaderValue(fWriter.Execute("INSERT INTO u VALUES (-1, 'late')"), "Error-Code"), "3010");
    }

    // Then a stop, which waits for the reader.
    void BeginAStopThatWaits(const OutsideReader& inReader, int& outAcknowledged)
    {
        ASSERT_NO_FATAL_FAILURE(MoveWhileAReaderReads(inReader, outAcknowledged));
        ASSERT_EQ(::kill(fServer.Pid(), SIGTERM), 0);
        ASSERT_TRUE(WaitForLog(fServer, kStopWaitsLine)) << fServer.Log();
        EXPECT_NE(fServer.Log().find("stopping: the log of the file the server started with is beside " + fKept),
                  std::string::npos)
            << fServer.Log();
        ExpectTheNewFileAloneAtThePath();
        EXPECT_TRUE(Exists(fKept + "-wal"));
    }

    size_t Count(const std::string& inText) const
    {
        const std::string log = fServer.Log();
        size_t count = 0;
        for (size_t at = log.find(inText); at != std::string::npos; at = log.find(inText, at + 1))
            ++count;
        return count;
    }

    LiteServer fServer{Options()};
    ProtocolClient fWriter{fServer.Port()};
    std::string fPath;
    std::string fOld;
    std::string fKept; // the link to the old file the server makes
    std::string fNewBytes;
};

// The reader ends while the server runs: the log goes into the old file, and
// the link goes with the log; the stop then has nothing to wait for.
TEST_F(StopWhileAReaderHoldsTheOldFile, OnceTheReaderEndsTheLogGoesIntoTheOldFile)
{
    OutsideReader reader(fPath);
    int acknowledged = 0;
    ASSERT_NO_FATAL_FAILURE(MoveWhileAReaderReads(reader, acknowledged));

    EXPECT_TRUE(reader.End());
    ASSERT_TRUE(WaitForLog(fServer, kKeptGoneLine)) << fServer.Log();
    EXPECT_FALSE(Exists(fKept));
    EXPECT_FALSE(Exists(fKept + "-wal"));
    EXPECT_FALSE(Exists(fKept + "-shm"));
    ExpectBothFilesWhole(acknowledged);
    EXPECT_EQ(fServer.Stop(), 0);
    EXPECT_EQ(Count("stopping:"), 0u) << fServer.Log();
    ExpectBothFilesWhole(acknowledged);
}

// The stop waits for the reader, says so once, and once the reader has ended
// writes the log into the old file and removes the link with the log.
TEST_F(StopWhileAReaderHoldsTheOldFile, TheStopWaitsForTheReaderThenWritesTheLogIntoTheOldFile)
{
    OutsideReader reader(fPath);
    int acknowledged = 0;
    ASSERT_NO_FATAL_FAILURE(BeginAStopThatWaits(reader, acknowledged));

    EXPECT_TRUE(reader.End());
    ASSERT_TRUE(WaitForLog(fServer, std::string(kKeptGoneLine) + " The server stops.")) << fServer.Log();
    EXPECT_EQ(fServer.Stop(), 0);
    EXPECT_EQ(Count("stopping:"), 1u) << fServer.Log();
    EXPECT_FALSE(Exists(fKept));
    EXPECT_FALSE(Exists(fKept + "-wal"));
    EXPECT_FALSE(Exists(fKept + "-shm"));
    ExpectBothFilesWhole(acknowledged);
}

// Stopped again while it waits (SIGTERM or SIGINT), or killed, the server
// leaves the log beside the link it made, away from the path: once the reader
// has ended, the old file opened by that link holds every acknowledged row,
// and its close writes them into the file.
class StopThatDoesNotWait : public StopWhileAReaderHoldsTheOldFile, public ::testing::WithParamInterface<int> {};

TEST_P(StopThatDoesNotWait, LeavesTheLogBesideALinkToTheOldFile)
{
    OutsideReader reader(fPath);
    int acknowledged = 0;
    ASSERT_NO_FATAL_FAILURE(BeginAStopThatWaits(reader, acknowledged));

    if (GetParam() == SIGKILL) {
        fServer.Kill();
    } else {
        ASSERT_EQ(::kill(fServer.Pid(), GetParam()), 0);
        ASSERT_TRUE(WaitForLog(fServer, "stopped without waiting further")) << fServer.Log();
        EXPECT_EQ(fServer.Stop(), 0);
        EXPECT_NE(fServer.Log().find("stays beside " + fKept + "."), std::string::npos) << fServer.Log();
    }
    ExpectTheNewFileAloneAtThePath();
    EXPECT_EQ(FileAt(fKept), FileAt(fOld));
    EXPECT_TRUE(Exists(fKept + "-wal"));

    EXPECT_TRUE(reader.End());
    EXPECT_EQ(Query(fKept, "SELECT count(*) FROM u WHERE b = 'w'"), std::to_string(acknowledged));
    EXPECT_FALSE(Exists(fKept + "-wal")) << "the close of the last connection writes the log into the file";
    ExpectBothFilesWhole(acknowledged);
}

INSTANTIATE_TEST_SUITE_P(SecondSignal, StopThatDoesNotWait, ::testing::Values(SIGTERM, SIGINT, SIGKILL),
                         [](const ::testing::TestParamInfo<int>& inInfo) {
                             return std::string(inInfo.param == SIGTERM  ? "SIGTERM"
                                                : inInfo.param == SIGINT ? "SIGINT"
                                                                         : "SIGKILL");
                         });

// The file removed rather than moved (no name of it left): its log goes with
// it as soon as the server sees it, and the stop does not wait for the
// reader.
TEST_F(StopWhileAReaderHoldsTheOldFile, TheLogOfARemovedFileGoesWithIt)
{
    OutsideReader reader(fPath);
    ASSERT_TRUE(reader.Reading());
    ASSERT_EQ(Write(), kCommits * 10);
    ASSERT_EQ(std::remove(fOld.c_str()), 0);
    ASSERT_EQ(std::remove(fPath.c_str()), 0);
    ASSERT_TRUE(WaitForLog(fServer, "that file has no name left")) << fServer.Log();
    EXPECT_FALSE(Exists(fPath + "-wal"));
    EXPECT_FALSE(Exists(fPath + "-shm"));
    EXPECT_EQ(fServer.Stop(), 0);
    EXPECT_EQ(fServer.Log().find(kStopWaitsLine), std::string::npos) << fServer.Log();
    EXPECT_FALSE(Exists(fPath));
    EXPECT_FALSE(Exists(fPath + "-wal"));
    EXPECT_FALSE(Exists(fPath + "-shm"));
    EXPECT_FALSE(Exists(fKept));
    EXPECT_TRUE(reader.End());
}

// The reader began after the writes: its snapshot holds them all, so the
// server writes the log into the old file at once and removes it from the
// path, the reader still reading, and the stop does not wait.
TEST_F(StopWhileAReaderHoldsTheOldFile, AReaderOfEveryWriteDoesNotHoldTheLog)
{
    const int acknowledged = Write();
    ASSERT_EQ(acknowledged, kCommits * 10);
    OutsideReader reader(fPath);
    ASSERT_TRUE(reader.Reading());
    ASSERT_NO_FATAL_FAILURE(Move("another process still reads that file. Sessions are refused"));
    ExpectBothFilesWhole(acknowledged);
    EXPECT_EQ(fServer.Stop(), 0);
    EXPECT_EQ(fServer.Log().find(kStopWaitsLine), std::string::npos) << fServer.Log();
    EXPECT_FALSE(Exists(fKept));
    ExpectBothFilesWhole(acknowledged);
    EXPECT_TRUE(reader.End());
    ExpectBothFilesWhole(acknowledged);
}

// A write of the operator's own (sqlite3), waiting for the server's writers;
// empty once committed, else the error.
std::string OperatorWrites(const std::string& inPath)
{
    sqlite3* database = nullptr;
    std::string error;
    if (sqlite3_open_v2(inPath.c_str(), &database, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
        sqlite3_busy_timeout(database, kReplyLimitMs) != SQLITE_OK ||
        sqlite3_exec(database, "INSERT INTO u VALUES (1, 'operator')", nullptr, nullptr, nullptr) != SQLITE_OK)
        error = sqlite3_errmsg(database);
    sqlite3_close(database);
    return error;
}

// The file leaves its path while the server is held still (SIGSTOP), so
// that what happens before its first look happens for sure: the operator
// opens the file by its new name then, or the server is killed then.
class BeforeTheServerLooks : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fServer.Started()) << fServer.Error();
        fPath = fServer.DatabasePath();
        fOldLog = FileAt(fPath + "-wal");
        ASSERT_NE(fOldLog.second, 0u) << "the database is in WAL mode";
        fKept = std::filesystem::canonical(fPath).string() + ".old-" + std::to_string(FileAt(fPath).second);
        ASSERT_TRUE(fWriter.Login(fServer.User(), fServer.Password()));
        ASSERT_TRUE(fReader.Reading());
        const std::string reply = fWriter.Execute("INSERT INTO u WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT "
                                                  "n + 1 FROM c WHERE n < 300) SELECT n, 'w' FROM c");
        ASSERT_EQ(HeaderValue(reply, "Result-Type"), "Update-Count") << reply;
        ASSERT_EQ(fWriter.ReadBytes(8), Int64(300));
    }

    static LiteServerOptions Options()
    {
        LiteServerOptions options;
        options.initSql = "CREATE TABLE u (a INTEGER, b TEXT); INSERT INTO u VALUES (0, 'before');";
        return options;
    }

    LiteServer fServer{Options()};
    // Stays logged in: a session that ends closes its connection, whose
    // close holds a lock on the file for a moment, and the server may be
    // held still in that moment.
    ProtocolClient fWriter{fServer.Port()};
    std::string fPath;
    std::pair<dev_t, ino_t> fOldLog; // the old file's -wal
    std::string fKept;               // the names the server keeps a log at
    // Reads from before the writes, so that they cannot go into the file.
    OutsideReader fReader{fServer.DatabasePath()};
};

// Opened by its new name before the server has moved its log there, the file
// has a log of its own beside it: the server never writes its log into that
// file, which stays whole as the operator's program left it.
TEST_F(BeforeTheServerLooks, AFileOpenedByItsNewNameWithALogOfItsOwnNeverGetsTheServersLog)
{
    const std::string moved = fServer.Folder() + "/moved.sqlite";
    ASSERT_EQ(::kill(fServer.Pid(), SIGSTOP), 0);
    ASSERT_EQ(std::rename(fPath.c_str(), moved.c_str()), 0);
    // Without the log, the file lacks even the table the server made.
    EXPECT_EQ(Query(moved, "CREATE TABLE o (x TEXT); INSERT INTO o VALUES ('operator')"), "");
    const std::string seen = Query(moved, "SELECT group_concat(name) FROM sqlite_schema");
    EXPECT_EQ(seen, "o");
    ASSERT_EQ(::kill(fServer.Pid(), SIGCONT), 0);

    EXPECT_TRUE(WaitForLog(fServer, "and that file was opened as " + std::filesystem::canonical(moved).string() +
                                        " beside a -wal or -shm of its own before the server could move its log "
                                        "there"))
        << fServer.Log();
    EXPECT_NE(fServer.Log().find("That log is moved to " + fKept + "-wal and -shm"), std::string::npos)
        << fServer.Log();
    EXPECT_FALSE(Exists(fPath + "-wal"));
    EXPECT_FALSE(Exists(fPath + "-shm"));
    EXPECT_TRUE(fReader.End());
    EXPECT_EQ(fServer.Stop(), 0);

    // The file holds what the operator's program saw and wrote, whole: the
    // server's log, kept apart, went nowhere.
    EXPECT_EQ(Query(moved, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(Query(moved, "SELECT group_concat(name) FROM sqlite_schema"), seen);
    EXPECT_EQ(Query(moved, "SELECT x FROM o"), "operator");
    EXPECT_FALSE(Exists(fKept));
    EXPECT_EQ(FileAt(fKept + "-wal"), fOldLog);
}

// A kill before the server's first look leaves the old file's -wal and -shm
// at the path, with the rows they hold: docs/limits.md says what the operator
// does then, before anything opens the path, and this does it.
TEST_F(BeforeTheServerLooks, AKillBeforeTheServersLineLeavesTheLogWhereTheDocsSay)
{
    ASSERT_EQ(::kill(fServer.Pid(), SIGSTOP), 0);
    // Another file renamed over the path: on copies of the folder as a kill
    // would leave it (the file, its log and index).
    const struct {
        const char* name;
        bool keptByLink; // the old file keeps a name, a link made before
    } cases[] = {
        {"replaced, the old file kept by a link", true},
        {"replaced, the old file kept by no name", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = fServer.Folder() + "/" + std::to_string(&c - cases);
        ASSERT_TRUE(std::filesystem::create_directory(folder));
        const std::string path = folder + "/test.sqlite";
        for (const char* suffix : {"", "-wal", "-shm"})
            std::filesystem::copy_file(fPath + suffix, path + suffix);
        const std::string old = folder + "/old.sqlite";
        if (c.keptByLink) {
            ASSERT_EQ(::link(path.c_str(), old.c_str()), 0);
        }
        const std::string other = folder + "/other.sqlite";
        ASSERT_TRUE(MakeDatabase(other, "CREATE TABLE u (x TEXT); INSERT INTO u VALUES ('new');"));
        const std::string newBytes = FileBytes(other);
        ASSERT_EQ(std::rename(other.c_str(), path.c_str()), 0);
        // What the docs say, before anything opens the path: the -wal and
        // -shm go beside the old file's name, or away when it has none.
        for (const char* suffix : {"-wal", "-shm"})
            ASSERT_EQ(c.keptByLink ? std::rename((path + suffix).c_str(), (old + suffix).c_str())
                                   : std::remove((path + suffix).c_str()),
                      0);
        if (c.keptByLink) {
            EXPECT_EQ(Query(old, "PRAGMA integrity_check"), "ok");
            EXPECT_EQ(Query(old, "SELECT count(*) FROM u WHERE b = 'w'"), "300");
        }
        EXPECT_TRUE(FileBytes(path) == newBytes);
        EXPECT_EQ(Query(path, "PRAGMA integrity_check"), "ok");
        EXPECT_EQ(Query(path, "SELECT group_concat(x) FROM u"), "new");
    }

    // Moved away, and the server killed before its first look: it said
    // nothing of the move, and the old file's log is still at the path, the
    // reader still reading.
    const std::string moved = fServer.Folder() + "/moved.sqlite";
    ASSERT_EQ(std::rename(fPath.c_str(), moved.c_str()), 0);
    fServer.Kill();
    EXPECT_EQ(fServer.Log().find("no longer names"), std::string::npos) << fServer.Log();
    EXPECT_EQ(FileAt(fPath + "-wal"), fOldLog);
    for (const char* suffix : {"-wal", "-shm"})
        ASSERT_EQ(std::rename((fPath + suffix).c_str(), (moved + suffix).c_str()), 0);
    EXPECT_EQ(Query(moved, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(Query(moved, "SELECT count(*) FROM u WHERE b = 'w'"), "300");
    EXPECT_EQ(OperatorWrites(moved), "");
    EXPECT_TRUE(fReader.End());
    EXPECT_EQ(QueryFileAlone(moved, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(Query(moved, "SELECT count(*) FROM u"), "302");
    EXPECT_FALSE(Exists(moved + "-wal")) << "the last close writes the log into the file";
    EXPECT_EQ(QueryFileAlone(moved, "SELECT count(*) FROM u"), "302");
}

// Writers that insert rows through the server, each row named by its writer
// and its number, until the server refuses them or goes; the rows it
// acknowledged are kept.
class Writers {
public:
    Writers(const LiteServer& inServer, int inCount)
    {
        for (int w = 0; w < inCount; ++w)
            fThreads.emplace_back([this, &inServer, w] {
                ProtocolClient client(inServer.Port());
                if (!client.Login(inServer.User(), inServer.Password()))
                    return;
                for (int n = 1; !fStop; ++n) {
                    const std::string reply = client.Execute("INSERT INTO u VALUES (" + std::to_string(n) + ", 'w" +
                                                             std::to_string(w) + "')");
                    if (HeaderValue(reply, "Result-Type") != "Update-Count" || client.ReadBytes(8) != Int64(1))
                        return;
                    std::lock_guard<std::mutex> hold(fLock);
                    fAcknowledged.push_back("w" + std::to_string(w) + ":" + std::to_string(n));
                }
            });
    }
    ~Writers()
    {
        fStop = true;
        Join();
    }

    // Waits, within a generous limit, until inRows are acknowledged.
    bool WaitFor(size_t inRows)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReplyLimitMs * 2);
        while (std::chrono::steady_clock::now() < deadline) {
            {
                std::lock_guard<std::mutex> hold(fLock);
                if (fAcknowledged.size() >= inRows)
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // Once every writer has ended: the rows acknowledged.
    const std::vector<std::string>& Join()
    {
        for (std::thread& thread : fThreads)
            if (thread.joinable())
                thread.join();
        return fAcknowledged;
    }

    // The rows acknowledged so far, while the writers may still write.
    std::vector<std::string> Acknowledged()
    {
        std::lock_guard<std::mutex> hold(fLock);
        return fAcknowledged;
    }

    // The acknowledged rows the database at inPath lacks (or why it cannot
    // be read), empty when it has every one: once every writer has ended, or
    // those of inRows.
    std::string Missing(const std::string& inPath) { return Missing(inPath, Join()); }
    static std::string Missing(const std::string& inPath, const std::vector<std::string>& inRows)
    {
        const std::string rows = Query(inPath, "SELECT b || ':' || a FROM u WHERE b LIKE 'w%'");
        std::set<std::string> found;
        for (size_t at = 0; at < rows.size();) {
            const size_t end = std::min(rows.find(';', at), rows.size());
            found.insert(rows.substr(at, end - at));
            at = end + 1;
        }
        size_t missing = 0;
        for (const std::string& row : inRows)
            missing += found.count(row) == 0 ? 1 : 0;
        return missing == 0 ? std::string() : std::to_string(missing) + " of " + std::to_string(inRows.size()) +
                                                  " acknowledged rows missing; " + rows.substr(0, 200);
    }

private:
    std::vector<std::thread> fThreads;
    std::atomic<bool> fStop{false}; // a test that failed early ends them
    std::mutex fLock;
    std::vector<std::string> fAcknowledged;
};

// How the file leaves its path.
enum class Leaves {
    kMovedAway,              // renamed to another name, which the server learns
    kRenamedOver,            // another file renamed over it, the old one kept by a link beside
    kRemovedLinkedElsewhere, // removed from the path, a link to it kept in another folder
    kRemoved,                // removed, no name of it left
};

// How the server ends.
enum class Ending {
    kKilledRunning,  // killed once it has said where the log is, no stop asked
    kSignalThenKill, // a stop asked once it has said where the log is; killed inDelayMs later
    kSignalAtMove,   // a stop asked as the file leaves, before the server may have seen it; killed
                     // inDelayMs after its line
    kReaderEnds,     // the reader ends while the server runs; then a stop
};

// What the operator does once the server has said where the log is, the
// reader still reading and the writers perhaps still writing.
enum class Then {
    kNothing,
    kWritesAtItsName,       // reads the moved file by its new name, and writes a row there
    kMovesItBack,           // moves the file alone back to the path, waits for the server's line, and
                            // reads and writes it there
    kMovesItBackWithItsLog, // moves the file back with its -wal and -shm, and reads and writes it there
    kTriesAnotherName,      // opens the file by the name the server cannot learn
};

struct KillCase {
    const char* name;
    Leaves leaves;
    Ending ending;
    int signal;
    int delayMs;
    bool noLinks;              // no link to the file can be made (--test-no-links)
    Then then = Then::kNothing;
    bool pinned = false;       // a statement the move does not stop holds the file until the kill
};

void PrintTo(const KillCase& inCase, std::ostream* outStream) { *outStream << inCase.name; }

// Two writers commit through the server, another program holds a read
// transaction begun before their writes, and the file leaves its path; the
// operator may then use the file, and the server is ended at a moment the
// case chooses. Whenever the kill lands once the server has said what it
// did, nothing of the old file is at the path (a new file there is as it was
// put), and every acknowledged row is where the server's line said: in the
// old file opened by the name the server learnt, wherever the operator moved
// it since; once the reader has ended, in the old file opened by the link
// beside the path, or, without a link, in a copy of the old file put where
// the line says; and a row the operator wrote by the file's name is kept.
// By a name the server cannot learn, nothing opens the file while its log is
// kept away from it.
class KillAtAnyMoment : public ::testing::TestWithParam<KillCase> {};

TEST_P(KillAtAnyMoment, LeavesNothingOfTheOldFileAtThePathAndLosesNoAcknowledgedRow)
{
    const KillCase& c = GetParam();
    LiteServerOptions options;
    options.initSql = "CREATE TABLE u (a INTEGER, b TEXT); INSERT INTO u VALUES (0, 'before');";
    options.holds = c.pinned;
    if (c.noLinks)
        options.extraArgs = {"--test-no-links"};
    LiteServer server(options);
    ASSERT_TRUE(server.Started()) << server.Error();
    const std::string path = server.DatabasePath();
    const std::string canonicalPath = std::filesystem::canonical(path).string();
    const std::string kept = canonicalPath + ".old-" + std::to_string(FileAt(path).second);
    std::string old; // where the test finds the old file afterwards
    if (c.leaves == Leaves::kMovedAway) {
        old = server.Folder() + "/moved.sqlite";
    } else if (c.leaves == Leaves::kRenamedOver) {
        old = server.Folder() + "/old.sqlite";
        ASSERT_EQ(::link(path.c_str(), old.c_str()), 0);
    } else if (c.leaves == Leaves::kRemovedLinkedElsewhere) {
        ASSERT_TRUE(std::filesystem::create_directory(server.Folder() + "/elsewhere"));
        old = server.Folder() + "/elsewhere/kept.sqlite";
        ASSERT_EQ(::link(path.c_str(), old.c_str()), 0);
    }
    std::string newBytes;
    const std::string other = server.Folder() + "/other.sqlite";
    if (c.leaves == Leaves::kRenamedOver) {
        ASSERT_TRUE(MakeDatabase(other, "CREATE TABLE u (x TEXT); INSERT INTO u VALUES ('new');"));
        newBytes = FileBytes(other);
    }

    OutsideReader reader(path);
    ASSERT_TRUE(reader.Reading());
    std::unique_ptr<ProtocolClient> pinned;
    if (c.pinned) {
        pinned = std::make_unique<ProtocolClient>(server.Port());
        ASSERT_TRUE(pinned->Login(server.User(), server.Password()));
        pinned->Request("EXECUTE-STATEMENT\r\nSTATEMENT-BASE64: " + B64("SELECT test_hold_unstoppable('pin')") +
                       "\r\nFIRST-PAGE-SIZE: 1");
        ASSERT_TRUE(server.WaitHeld("pin"));
    }
    Writers writers(server, 2);
    ASSERT_TRUE(writers.WaitFor(200));
    const std::string& from = c.leaves == Leaves::kRenamedOver ? other : path;
    const int moved = c.leaves == Leaves::kMovedAway      ? std::rename(path.c_str(), old.c_str())
                      : c.leaves == Leaves::kRenamedOver ? std::rename(other.c_str(), path.c_str())
                                                          : std::remove(path.c_str());
    ASSERT_EQ(moved, 0) << from;
    if (c.ending == Ending::kSignalAtMove) {
        ASSERT_EQ(::kill(server.Pid(), c.signal), 0);
    }
    const bool learnt = c.leaves == Leaves::kMovedAway;
    const std::string oldName = learnt ? std::filesystem::canonical(old).string() : std::string();
    const std::string line = c.leaves == Leaves::kRemoved ? "that file has no name left"
                             : learnt ? "to beside " + oldName + ", the name that file has now"
                                      : kKeptLine;
    ASSERT_TRUE(WaitForLog(server, line)) << server.Log();
    if (c.pinned && c.leaves != Leaves::kRemoved) {
        // The line came while a statement still holds the file: the sessions
        // are not told yet.
        EXPECT_EQ(server.Log().find("Sessions are refused"), std::string::npos) << server.Log();
    }

    // Where the operator finds the old file: by the name the server learnt,
    // or back at the path.
    std::string at = old;
    if (c.then == Then::kMovesItBack) {
        ASSERT_EQ(std::rename(old.c_str(), path.c_str()), 0);
        ASSERT_TRUE(WaitForLog(server, "the file the server started with is now " + canonicalPath +
                                           ": its -wal and -shm are moved from beside " + oldName + " to beside it"))
            << server.Log();
        at = path;
    } else if (c.then == Then::kMovesItBackWithItsLog) {
        for (const char* suffix : {"-wal", "-shm"})
            ASSERT_EQ(std::rename((old + suffix).c_str(), (path + suffix).c_str()), 0) << suffix;
        ASSERT_EQ(std::rename(old.c_str(), path.c_str()), 0);
        at = path;
    }
    const bool writes = c.then == Then::kWritesAtItsName || c.then == Then::kMovesItBack ||
                        c.then == Then::kMovesItBackWithItsLog;
    if (writes) {
        // Every row acknowledged before the look is there, and a write there
        // is kept.
        const std::vector<std::string> before = writers.Acknowledged();
        EXPECT_EQ(Query(at, "PRAGMA integrity_check"), "ok");
        EXPECT_EQ(Writers::Missing(at, before), "");
        EXPECT_EQ(OperatorWrites(at), "");
    }
    if (c.then == Then::kTriesAnotherName) {
        EXPECT_EQ(Query(old, "SELECT count(*) FROM u"), "error: database is locked");
        EXPECT_FALSE(Exists(old + "-wal"));
        EXPECT_FALSE(Exists(old + "-shm"));
    }

    if (c.ending == Ending::kSignalThenKill) {
        ASSERT_EQ(::kill(server.Pid(), c.signal), 0);
    }
    if (c.ending == Ending::kReaderEnds) {
        if (c.pinned)
            server.Release("pin");
        EXPECT_TRUE(reader.End());
        EXPECT_TRUE(WaitForLog(server, "are gone from " + (learnt ? std::filesystem::canonical(at).string() : kept)))
            << server.Log();
        EXPECT_EQ(server.Stop(), 0);
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(c.delayMs));
        server.Kill();
    }
    const std::vector<std::string>& acknowledged = writers.Join();
    EXPECT_GE(acknowledged.size(), 200u);
    const std::string log = server.Log();

    // Nothing of the old file at the path (unless the operator moved it
    // back), and the reader's end leaves nothing there either.
    const auto expectNothingOfTheOldFileAtThePath = [&] {
        if (at == path)
            return;
        EXPECT_FALSE(Exists(path + "-wal"));
        EXPECT_FALSE(Exists(path + "-shm"));
        if (c.leaves == Leaves::kRenamedOver) {
            EXPECT_TRUE(FileBytes(path) == newBytes) << "the new file was written into";
        } else {
            EXPECT_FALSE(Exists(path));
        }
    };
    expectNothingOfTheOldFileAtThePath();
    reader.End();
    expectNothingOfTheOldFileAtThePath();
    if (c.leaves == Leaves::kRenamedOver) {
        EXPECT_EQ(Query(path, "SELECT group_concat(x) FROM u"), "new");
    }
    if (c.leaves == Leaves::kRemoved) {
        EXPECT_NE(log.find("its -wal and -shm are gone from " + std::filesystem::canonical(server.Folder()).string()),
                  std::string::npos)
            << log;
        return;
    }

    // Every acknowledged row where the line said.
    if (learnt) {
        // No link: the log was beside the file's name, which sqlite3 opens.
        EXPECT_FALSE(Exists(kept));
        EXPECT_FALSE(Exists(kept + "-wal"));
        if (c.ending == Ending::kReaderEnds) {
            EXPECT_FALSE(Exists(at + "-wal"));
            EXPECT_FALSE(Exists(at + "-shm"));
        }
        EXPECT_EQ(Query(at, "PRAGMA integrity_check"), "ok");
        EXPECT_EQ(writers.Missing(at), "");
        EXPECT_EQ(Query(at, "SELECT count(*) FROM u WHERE b = 'operator'"), writes ? "1" : "0");
        EXPECT_EQ(Query(at, "SELECT count(*) FROM u WHERE b = 'before'"), "1");
    } else if (c.ending == Ending::kReaderEnds) {
        EXPECT_FALSE(Exists(kept));
        EXPECT_FALSE(Exists(kept + "-wal"));
        EXPECT_FALSE(Exists(kept + "-shm"));
    } else if (c.noLinks) {
        EXPECT_NE(log.find("to " + kept + "-wal and -shm (no link to that file could be made: " +
                           std::strerror(EMLINK) + ")"),
                  std::string::npos)
            << log;
        EXPECT_FALSE(Exists(kept));
        EXPECT_TRUE(Exists(kept + "-wal"));
        std::filesystem::copy_file(old, kept);
        EXPECT_EQ(Query(kept, "PRAGMA integrity_check"), "ok");
        EXPECT_EQ(writers.Missing(kept), "");
    } else {
        EXPECT_NE(log.find("beside " + kept + ", a link to that file made for them."), std::string::npos) << log;
        EXPECT_EQ(FileAt(kept), FileAt(old));
        EXPECT_EQ(Query(kept, "PRAGMA integrity_check"), "ok");
        EXPECT_EQ(writers.Missing(kept), "");
    }
    // The file by itself, once SQLite has taken its log in.
    if (!c.noLinks || learnt || c.ending == Ending::kReaderEnds) {
        EXPECT_EQ(QueryFileAlone(at, "PRAGMA integrity_check"), "ok");
        EXPECT_EQ(QueryFileAlone(at, "SELECT count(*) FROM u WHERE b = 'before'"), "1");
        const std::string alone = at + ".alone";
        std::filesystem::remove(alone);
        std::filesystem::copy_file(at, alone);
        EXPECT_EQ(writers.Missing(alone), "");
    }
}

constexpr KillCase kKillCases[] = {
    {"MovedAwayKilledRunning", Leaves::kMovedAway, Ending::kKilledRunning, 0, 0, false},
    {"MovedAwaySigtermThenKill50ms", Leaves::kMovedAway, Ending::kSignalThenKill, SIGTERM, 50, false},
    {"MovedAwaySigintThenKill1200ms", Leaves::kMovedAway, Ending::kSignalThenKill, SIGINT, 1200, false},
    {"MovedAwaySigtermAtTheMoveKill300ms", Leaves::kMovedAway, Ending::kSignalAtMove, SIGTERM, 300, false},
    {"MovedAwayReaderEndsFirst", Leaves::kMovedAway, Ending::kReaderEnds, 0, 0, false},
    {"RenamedOverKilledRunning", Leaves::kRenamedOver, Ending::kKilledRunning, 0, 0, false},
    {"RenamedOverSigintThenKill50ms", Leaves::kRenamedOver, Ending::kSignalThenKill, SIGINT, 50, false},
    {"RenamedOverSigtermThenKill1200ms", Leaves::kRenamedOver, Ending::kSignalThenKill, SIGTERM, 1200, false},
    {"RenamedOverSigtermThenKill5s", Leaves::kRenamedOver, Ending::kSignalThenKill, SIGTERM, 5000, false},
    {"RenamedOverSigtermAtTheMoveKill50ms", Leaves::kRenamedOver, Ending::kSignalAtMove, SIGTERM, 50, false},
    {"LinkedElsewhereKilledRunning", Leaves::kRemovedLinkedElsewhere, Ending::kKilledRunning, 0, 0, false},
    {"LinkedElsewhereSigtermThenKill300ms", Leaves::kRemovedLinkedElsewhere, Ending::kSignalThenKill, SIGTERM, 300,
     false},
    {"LinkedElsewhereSigintAtTheMoveKill1200ms", Leaves::kRemovedLinkedElsewhere, Ending::kSignalAtMove, SIGINT, 1200,
     false},
    {"RemovedKilledRunning", Leaves::kRemoved, Ending::kKilledRunning, 0, 0, false},
    {"RemovedSigtermThenKill50ms", Leaves::kRemoved, Ending::kSignalThenKill, SIGTERM, 50, false},
    {"NoLinkMovedAwayKilledRunning", Leaves::kMovedAway, Ending::kKilledRunning, 0, 0, true},
    {"NoLinkRenamedOverSigintThenKill300ms", Leaves::kRenamedOver, Ending::kSignalThenKill, SIGINT, 300, true},
    {"NoLinkRenamedOverReaderEndsFirst", Leaves::kRenamedOver, Ending::kReaderEnds, 0, 0, true},
    // The operator uses the moved file while the reader reads.
    {"WrittenAtItsNameReaderEndsFirst", Leaves::kMovedAway, Ending::kReaderEnds, 0, 0, false, Then::kWritesAtItsName},
    {"WrittenAtItsNameKilledRunning", Leaves::kMovedAway, Ending::kKilledRunning, 0, 0, false,
     Then::kWritesAtItsName},
    {"NoLinkWrittenAtItsNameSigtermThenKill300ms", Leaves::kMovedAway, Ending::kSignalThenKill, SIGTERM, 300, true,
     Then::kWritesAtItsName},
    {"MovedBackReaderEndsFirst", Leaves::kMovedAway, Ending::kReaderEnds, 0, 0, false, Then::kMovesItBack},
    {"NoLinkMovedBackKilledRunning", Leaves::kMovedAway, Ending::kKilledRunning, 0, 0, true, Then::kMovesItBack},
    {"MovedBackWithItsLogReaderEndsFirst", Leaves::kMovedAway, Ending::kReaderEnds, 0, 0, false,
     Then::kMovesItBackWithItsLog},
    {"MovedBackWithItsLogSigintThenKill50ms", Leaves::kMovedAway, Ending::kSignalThenKill, SIGINT, 50, false,
     Then::kMovesItBackWithItsLog},
    {"RenamedOverOtherNameLockedReaderEndsFirst", Leaves::kRenamedOver, Ending::kReaderEnds, 0, 0, false,
     Then::kTriesAnotherName},
    {"LinkedElsewhereOtherNameLockedKilledRunning", Leaves::kRemovedLinkedElsewhere, Ending::kKilledRunning, 0, 0,
     false, Then::kTriesAnotherName},
    {"NoLinkRenamedOverOtherNameLockedReaderEndsFirst", Leaves::kRenamedOver, Ending::kReaderEnds, 0, 0, true,
     Then::kTriesAnotherName},
    // The log leaves the path at the server's first look, while a statement
    // the move does not stop still holds the file.
    {"MovedAwayKilledAtTheLineWhileHeld", Leaves::kMovedAway, Ending::kKilledRunning, 0, 0, false, Then::kNothing,
     true},
    {"RenamedOverKilledAtTheLineWhileHeld", Leaves::kRenamedOver, Ending::kKilledRunning, 0, 0, false,
     Then::kNothing, true},
    {"RemovedKilledAtTheLineWhileHeld", Leaves::kRemoved, Ending::kKilledRunning, 0, 0, false, Then::kNothing, true},
    {"MovedAwayWrittenWhileHeldReaderEndsFirst", Leaves::kMovedAway, Ending::kReaderEnds, 0, 0, false,
     Then::kWritesAtItsName, true},
};

INSTANTIATE_TEST_SUITE_P(Sweep, KillAtAnyMoment, ::testing::ValuesIn(kKillCases),
                         [](const ::testing::TestParamInfo<KillCase>& inInfo) { return inInfo.param.name; });

} // namespace
