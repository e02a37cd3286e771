// kyvo-liteserver as its operator runs it: a stop by SIGTERM, as a service
// manager sends it, leaves the database whole in its one file, and a server
// that cannot start says why on its standard error and ends with a status
// that tells a refused option from a failed start.
#include "DatabaseQuery_p.h"
#include "LiteServer.h"
#include "ProtocolClient_p.h"
#include "TempFolderTest.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

using namespace kyvo::test;

namespace {

bool Exists(const std::string& inPath)
{
    std::error_code ignored;
    return std::filesystem::exists(inPath, ignored);
}

TEST(ServerProgramTest, SigtermLeavesWhatWasCommittedInTheFileAlone)
{
    LiteServerOptions options;
    options.initSql = "CREATE TABLE t (x TEXT);";
    LiteServer server(options);
    ASSERT_TRUE(server.Started()) << server.Error();

    ProtocolClient committed(server.Port());
    ASSERT_TRUE(committed.Login(server.User(), server.Password()));
    EXPECT_EQ(HeaderValue(committed.Execute("INSERT INTO t VALUES ('kept')"), "Result-Type"), "Update-Count");
    // A client that leaves a transaction open when the server is stopped.
    ProtocolClient open(server.Port());
    ASSERT_TRUE(open.Login(server.User(), server.Password()));
    open.Execute("BEGIN");
    EXPECT_EQ(HeaderValue(open.Execute("INSERT INTO t VALUES ('open')"), "Result-Type"), "Update-Count");

    const std::string path = server.DatabasePath();
    ASSERT_TRUE(Exists(path + "-wal")) << "the server writes through its log";
    EXPECT_EQ(server.Stop(), 0) << server.Log();
    EXPECT_TRUE(committed.WaitClosed());
    EXPECT_TRUE(open.WaitClosed());

    // The log is written into the file and goes with the -shm: the file is
    // the whole database, to copy or move as it is.
    EXPECT_FALSE(Exists(path + "-wal"));
    EXPECT_FALSE(Exists(path + "-shm"));
    EXPECT_EQ(Query(path, "SELECT x FROM t"), "kept");
    EXPECT_EQ(Query(path, "PRAGMA integrity_check"), "ok");
}

class ServerStartTest : public qurn::TempFolderTest {
protected:
    const char* Prefix() const override { return "server_start"; }

    // Runs the server with inArgs (from the fixture's folder with
    // inInFolder); its exit status (-1 when it did not end by itself, 124
    // when it was still running a generous while later) and what it wrote on
    // its standard error.
    int Run(const std::string& inArgs, std::string& outErrors, bool inInFolder = false) const
    {
        const std::string command = (inInFolder ? "cd '" + P("") + "' && " : std::string()) + "timeout 60 '" +
                                    LiteServer::ProgramPath() + "' " + inArgs + " 2>'" + P("errors") + "' >'" +
                                    P("output") + "'";
        const int status = std::system(command.c_str());
        outErrors = Read("errors");
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

TEST_F(ServerStartTest, SaysWhyItDoesNotStartAndEndsWithItsStatus)
{
    Write("accounts", "ann:secret\n");
    const std::string accounts = " --accounts '" + P("accounts") + "'";
    std::string errors;

    // An option it does not take, last or followed by others, and one that
    // lacks its value: 2, with the reason and its usage.
    const struct {
        const char* options;
        const char* reason;
    } refused[] = {
        {" --no-such-option", "unknown option --no-such-option"},
        {" --no-extension", "unknown option --no-extension"},
        {" --verbose", "unknown option --verbose"},
        {" --verbose --port 0", "unknown option --verbose"},
        {" --port", "missing value after --port"},
        {" --port many", "bad value for --port: many"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.options);
        EXPECT_EQ(Run("--database '" + P("a.sqlite") + "'" + accounts + r.options, errors), 2);
        EXPECT_EQ(errors.rfind(std::string("kyvo-liteserver: ") + r.reason + "\n", 0), 0u) << errors;
        EXPECT_NE(errors.find("Usage: kyvo-liteserver"), std::string::npos) << errors;
        EXPECT_EQ(Read("output"), "") << "it never listened";
    }

    // A database it cannot open (its folder is not there): 1, with the reason.
    EXPECT_EQ(Run("--database '" + P("missing/a.sqlite") + "'" + accounts + " --port 0", errors), 1);
    EXPECT_EQ(errors.rfind("kyvo-liteserver: ", 0), 0u) << errors;
    EXPECT_NE(errors.find("missing/a.sqlite"), std::string::npos) << errors;
    EXPECT_EQ(Read("output"), "") << "it never listened";
}

// SQLite reads a database name that begins with "file:" as a URI, whose
// query may name another file, or open it read-only: the server refuses one
// before it makes or opens anything. A file whose name begins so is given by
// a path.
TEST_F(ServerStartTest, ADatabaseGivenAsAURIIsRefusedAndNothingIsMade)
{
    Write("accounts", "ann:secret\n");
    const std::string accounts = " --accounts '" + P("accounts") + "'";
    const std::string uris[] = {"file:u.db?mode=rwc", "file:u.db", "file:" + P("u.db") + "?mode=rwc",
                                "file:u.db?mode=ro", "file::memory:"};
    for (const std::string& uri : uris) {
        SCOPED_TRACE(uri);
        std::string errors;
        EXPECT_EQ(Run("--database '" + uri + "'" + accounts + " --port 0", errors, true), 1);
        EXPECT_EQ(errors.rfind("kyvo-liteserver: the database " + uri + " is a URI", 0), 0u) << errors;
        EXPECT_NE(errors.find("--database takes the path of a file"), std::string::npos) << errors;
        EXPECT_EQ(Read("output"), "") << "it never listened";
        std::set<std::string> made;
        for (const auto& entry : std::filesystem::directory_iterator(P("")))
            made.insert(entry.path().filename().string());
        EXPECT_EQ(made, (std::set<std::string>{"accounts", "errors", "output"}));
    }

    LiteServerOptions options;
    options.initSql = "CREATE TABLE t (x TEXT); INSERT INTO t VALUES ('named');";
    options.extraArgs = {"--database", P("file:u.db")};
    LiteServer server(options);
    ASSERT_TRUE(server.Started()) << server.Error();
    EXPECT_EQ(server.Stop(), 0);
    EXPECT_EQ(Query(P("file:u.db"), "SELECT x FROM t"), "named");
}

} // namespace
