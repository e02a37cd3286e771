// ClientTierTest.cpp - the outside clients the README names, run as their
// users run them: Node's odbc package (each version tests/clients/node pins),
// Ruby's ODBC binding, Tcl's TDBC and iODBC's iodbctest, each through iODBC
// against this build's driver, registered in a home folder of the test's as
// the README registers it ("Kyvo v14 ODBC Driver", the data source "Sales"),
// and a kyvo-liteserver of the test's own.
//
// The scripts beside this file hold each client's cases, in its own
// language, in groups: a test runs one group of one client and reads its
// report, a line a case ("ok NAME", or "not ok NAME" and indented lines that
// say why) and a last line that counts them. iodbctest, a program with no
// language of its own, has its cases here.
#include "DatabaseFile_p.h"
#include "LiteServer.h"
#include "StEnv.h"
#include "TempOdbcIni.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

using kyvo::test::FileRows;
using kyvo::test::LiteServer;
using kyvo::test::LiteServerOptions;
using kyvo::test::Rows;

namespace {

const std::string kScripts = KYVO_CLIENT_SCRIPTS;

// What a client left: its exit status, its two streams, or why it did not
// start.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
    std::string notStarted;
};

// The folder scripts/install-node-odbc installs Node's odbc package into by
// default, read before a test sets a home folder of its own.
std::string ClientsCache()
{
    if (const char* folder = std::getenv("KYVO_CLIENTS_CACHE"); folder != nullptr && *folder != '\0')
        return folder;
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && *cache != '\0')
        return std::string(cache) + "/kyvo/clients";
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/.cache/kyvo/clients";
}

std::vector<std::string> Lines(const std::string& inText)
{
    std::vector<std::string> lines;
    std::istringstream stream(inText);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

class ClientTier : public ::testing::Test {
protected:
    // Starts the server on a database made by inInitSql, and registers the
    // driver and the data source "Sales" on it in a fresh home folder, with
    // the README's lines. Callers check HasFatalFailure() afterwards.
    void Serve(const std::string& inInitSql = "")
    {
        fCache = ClientsCache();
        LiteServerOptions options;
        options.initSql = inInitSql;
        fServer = std::make_unique<LiteServer>(options);
        ASSERT_TRUE(fServer->Started()) << fServer->Error();
        fIni = std::make_unique<qurn_test::StTempOdbcIni>("clients");
        const std::string instIni = (fIni->Folder() / ".odbcinst.ini").string();
        setenv("ODBCINSTINI", instIni.c_str(), 1);
        qurn_test::StTempOdbcIni::Write(instIni, std::string("[ODBC Drivers]\nKyvo v14 ODBC Driver = Installed\n\n"
                                                             "[Kyvo v14 ODBC Driver]\nDriver = ") +
                                                     KYVO_DRIVER_PATH + "\nSetup = " + KYVO_DRIVER_PATH + "\n");
        qurn_test::StTempOdbcIni::Write(fIni->UserFile(),
                                        "[ODBC Data Sources]\nSales = Kyvo v14 ODBC Driver\n\n[Sales]\n"
                                        "Driver = Kyvo v14 ODBC Driver\nServer = localhost\nPort = " +
                                            std::to_string(fServer->Port()) + "\nUID = " + fServer->User() + "\n");
    }

    void TearDown() override
    {
        unsetenv("ODBCINSTINI");
        fIni.reset();
        fServer.reset();
    }

    // The connection string of the docs, the password given in it.
    std::string Login() const { return "DSN=Sales;PWD=" + fServer->Password(); }

    // Runs a client (searched on PATH) with these arguments, the process's
    // environment with inEnvironment over it, and inInput on its standard
    // input; waits for its end.
    Outcome Run(std::vector<std::string> inArgs, std::map<std::string, std::string> inEnvironment,
                const std::string& inInput = "")
    {
        const std::string folder = fIni->Folder().string();
        const std::string inFile = folder + "/in.txt", outFile = folder + "/out.txt", errFile = folder + "/err.txt";
        std::ofstream(inFile) << inInput;
#ifdef KYVO_ASAN_RUNTIME
        // The sanitizers' runtime first, for the driver this build made; no
        // leak check in clients that leave their memory to the end, and no
        // signal stack of the sanitizers' own: Ruby puts one of its heap in
        // its place, which the sanitizers then fail to unmap as the thread
        // ends, now and then.
        std::string& preload = inEnvironment["LD_PRELOAD"];
        preload = preload.empty() ? KYVO_ASAN_RUNTIME : std::string(KYVO_ASAN_RUNTIME) + " " + preload;
        inEnvironment["ASAN_OPTIONS"] = "detect_leaks=0:abort_on_error=0:use_sigaltstack=0";
#endif
        std::map<std::string, std::string> environment;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const char* equals = std::strchr(*entry, '=');
            if (equals != nullptr)
                environment[std::string(*entry, static_cast<size_t>(equals - *entry))] = equals + 1;
        }
        // The locale the clients' text needs, whatever the tests were given
        // (none, in a container or a minimal system): without it Tcl reads
        // its script and sqlite3's output as Latin-1. C.UTF-8 is in every
        // glibc Debian ships.
        environment["LC_ALL"] = "C.UTF-8";
        for (const auto& [name, value] : inEnvironment)
            environment[name] = value;
        std::vector<std::string> assignments;
        for (const auto& [name, value] : environment)
            assignments.push_back(name + "=" + value);
        std::vector<char*> envp;
        for (std::string& assignment : assignments)
            envp.push_back(assignment.data());
        envp.push_back(nullptr);
        std::vector<char*> argv;
        for (std::string& arg : inArgs)
            argv.push_back(arg.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, inFile.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        Outcome outcome;
        pid_t pid = -1;
        const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            outcome.notStarted = inArgs[0] + ": " + std::strerror(spawned);
            return outcome;
        }
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        outcome.out = qurn_test::StTempOdbcIni::Read(outFile);
        outcome.err = qurn_test::StTempOdbcIni::Read(errFile);
        return outcome;
    }

    std::string fCache;
    std::unique_ptr<LiteServer> fServer;
    std::unique_ptr<qurn_test::StTempOdbcIni> fIni;
};

// ---------------------------------------------------------------------------
// The scripts' cases.

struct Group {
    std::string client;  // "node", "ruby" or "tcl"
    std::string version; // Node's odbc package: the version pinned
    std::string name;    // the group in the script
};

void PrintTo(const Group& inGroup, std::ostream* outStream)
{
    *outStream << inGroup.client << (inGroup.version.empty() ? "" : " ") << inGroup.version << " " << inGroup.name;
}

std::vector<Group> Groups()
{
    std::vector<Group> groups;
    std::istringstream versions(KYVO_NODE_ODBC_VERSIONS);
    for (std::string version; std::getline(versions, version, ',');)
        for (const char* name : {"Docs", "Parameters", "FailingRow", "Transaction", "RowInError"})
            groups.push_back({"node", version, name});
    for (const char* client : {"ruby", "tcl"})
        for (const char* name : {"Docs", "Parameters", "FailingRow", "Transaction"})
            groups.push_back({client, "", name});
    return groups;
}

std::string GroupName(const ::testing::TestParamInfo<Group>& inInfo)
{
    std::string name = inInfo.param.client == "node" ? "Node" : inInfo.param.client == "ruby" ? "Ruby" : "Tcl";
    for (char c : inInfo.param.version)
        name += c == '.' ? '_' : c;
    return name + "_" + inInfo.param.name;
}

class ClientScripts : public ClientTier, public ::testing::WithParamInterface<Group> {};

TEST_P(ClientScripts, CasesPass)
{
    ASSERT_NO_FATAL_FAILURE(Serve());
    const Group& group = GetParam();
    std::map<std::string, std::string> environment = {
        {"KYVO_CONNECTION", Login()},
        {"KYVO_DATABASE", fServer->DatabasePath()},
        {"KYVO_DRIVER", std::filesystem::canonical(KYVO_DRIVER_PATH).string()}};
    std::vector<std::string> command;
    std::string package;
    if (group.client == "node") {
        // Installed by scripts/install-node-odbc, as docs/clients.md says.
        const std::string installed = fCache + "/node-odbc-" + group.version;
        ASSERT_TRUE(std::filesystem::exists(installed + "/installed"))
            << "Node's odbc " << group.version << " is not installed in " << installed
            << ": scripts/install-node-odbc installs it (./test runs it)";
        environment["NODE_PATH"] = installed + "/node_modules";
        environment["KYVO_NODE_ODBC_VERSION"] = group.version;
        command = {"node", kScripts + "/node/cases.js", group.name};
        package = "Debian's nodejs, from deps/client-packages.txt, or a Node of the machine's own";
    } else if (group.client == "ruby") {
        // The README's way to iODBC.
        environment["LD_PRELOAD"] = "libiodbc.so.2";
        command = {"ruby", kScripts + "/ruby/cases.rb", group.name};
        package = "Debian's ruby-odbc, from deps/client-packages.txt";
    } else {
        // docs/clients.md's way to iODBC: its library under unixODBC's name.
        const std::filesystem::path link = fIni->Folder() / "iodbc-as-odbc";
        std::filesystem::create_directories(link);
        std::filesystem::create_symlink("/usr/lib/x86_64-linux-gnu/libiodbc.so.2", link / "libodbc.so.2");
        environment["LD_LIBRARY_PATH"] = link.string();
        // The shell of the Tcl that TDBC's package is built for: "tclsh" is
        // only a link, in Debian's tcl package, to the default version.
        command = {"tclsh8.6", kScripts + "/tcl/cases.tcl", group.name};
        package = "Debian's tcl8.6 and tcl8.6-tdbc-odbc, from deps/client-packages.txt";
    }
    const Outcome outcome = Run(command, environment);
    ASSERT_EQ(outcome.notStarted, "") << "the client cannot be run (" << package << ")";

    // One line a case, then "end: N cases, F failed".
    const std::vector<std::string> lines = Lines(outcome.out);
    int passed = 0, failed = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind("ok ", 0) == 0) {
            ++passed;
        } else if (lines[i].rfind("not ok ", 0) == 0) {
            ++failed;
            std::string why = lines[i];
            while (i + 1 < lines.size() && lines[i + 1].rfind("  ", 0) == 0)
                why += "\n" + lines[++i];
            ADD_FAILURE() << why;
        }
    }
    ASSERT_FALSE(lines.empty()) << "no report\n" << outcome.err;
    EXPECT_EQ(lines.back(), "end: " + std::to_string(passed + failed) + " cases, " + std::to_string(failed) + " failed")
        << "the report did not end as it must: the client stopped before its last case\n"
        << outcome.out << outcome.err;
    EXPECT_GT(passed + failed, 0);
    EXPECT_EQ(outcome.status, failed == 0 ? 0 : 1) << outcome.err;
}

INSTANTIATE_TEST_SUITE_P(Clients, ClientScripts, ::testing::ValuesIn(Groups()), GroupName);

// The clients run in C.UTF-8 whatever locale the tests were given: none in a
// container or a minimal system, where Tcl read its script and sqlite3's
// output as Latin-1 and its cases failed (issue 111), or one of another
// character set.
TEST_F(ClientTier, ClientsRunInTheUtf8LocaleWhateverTheTestsWereGiven)
{
    ASSERT_NO_FATAL_FAILURE(Serve());
    const qurn_test::StEnv all("LC_ALL", "POSIX"), lang("LANG", "POSIX");
    const Outcome outcome = Run({"tclsh8.6"}, {}, "puts [encoding system]\n");
    ASSERT_EQ(outcome.notStarted, "") << "the client cannot be run (Debian's tcl8.6, from deps/client-packages.txt)";
    EXPECT_EQ(outcome.out, "utf-8\n") << outcome.err;
}

// ---------------------------------------------------------------------------
// iODBC's iodbctest: the connection string at its prompt, then SQL a line,
// as the README's first query. It prints results on its standard output and
// every diagnostic on its standard error.

class Iodbctest : public ClientTier {
protected:
    Outcome Session(const std::vector<std::string>& inSql)
    {
        std::string input = Login() + "\n";
        for (const std::string& line : inSql)
            input += line + "\n";
        return Run({"iodbctest"}, {}, input + "quit\n");
    }
    void ExpectStarted(const Outcome& inOutcome)
    {
        ASSERT_EQ(inOutcome.notStarted, "") << "iodbctest cannot be run (Debian's iodbc, from deps/debian-packages.txt)";
        EXPECT_EQ(inOutcome.status, 0) << inOutcome.err;
        // The README's lines of a connection, and of the end.
        EXPECT_NE(inOutcome.out.find("Driver: 14.00.01.00 (Kyvo v14 ODBC-Driver)\n"), std::string::npos)
            << inOutcome.out;
        EXPECT_NE(inOutcome.err.find("1: SQLDriverConnect = General warning (0) SQLSTATE=01000\n"), std::string::npos)
            << inOutcome.err;
        EXPECT_NE(inOutcome.out.find("Have a nice day."), std::string::npos) << inOutcome.out;
    }
};

TEST_F(Iodbctest, FirstQueryAsTheReadmeShows)
{
    std::ifstream sample(KYVO_SAMPLE_SQL);
    std::stringstream sql;
    sql << sample.rdbuf();
    ASSERT_FALSE(sql.str().empty()) << KYVO_SAMPLE_SQL;
    ASSERT_NO_FATAL_FAILURE(Serve(sql.str()));
    const Outcome outcome = Session({"SELECT name, city FROM customers"});
    ASSERT_NO_FATAL_FAILURE(ExpectStarted(outcome));
    // NULL as asterisks; padded by bytes, so the line with é is one short.
    EXPECT_NE(outcome.out.find("SQL>\n"
                               "name        |city  \n"
                               "------------+------\n"
                               "Ada Lovelace|London\n"
                               "\xC3\x89mile Borel|Paris \n"
                               "Grace Hopper|******\n"
                               "\n"
                               " result set 1 returned 3 rows.\n"),
              std::string::npos)
        << outcome.out;
}

// A query that fails at row k, at rowset and page edges (the first page is
// DefaultPageSize, 100, rows): iodbctest prints the rows before it and the
// error, and the same session goes on.
TEST_F(Iodbctest, FailingRowGivesItsErrorAndTheSessionGoesOn)
{
    ASSERT_NO_FATAL_FAILURE(Serve("CREATE TABLE t (id INTEGER PRIMARY KEY);"
                                  "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 300) "
                                  "INSERT INTO t SELECT x FROM c;"));
    for (int k : {2, 100, 101}) {
        SCOPED_TRACE("failing at row " + std::to_string(k));
        const Outcome outcome =
            Session({"SELECT CASE WHEN id = " + std::to_string(k) +
                         " THEN abs(-9223372036854775808) ELSE id END AS v FROM t",
                     "SELECT count(*) AS n FROM t"});
        ASSERT_NO_FATAL_FAILURE(ExpectStarted(outcome));
        std::string rows;
        for (int id = 1; id < k; ++id)
            rows += std::to_string(id) + std::string(11 - std::to_string(id).size(), ' ') + "\n";
        EXPECT_NE(outcome.out.find("v          \n-----------\n" + rows + "\n result set 1 returned " +
                                   std::to_string(k - 1) + " rows.\n"),
                  std::string::npos)
            << outcome.out;
        EXPECT_NE(outcome.err.find("1: Fetch = General error:\ninteger overflow (1) SQLSTATE=HY000\n"),
                  std::string::npos)
            << outcome.err;
        EXPECT_NE(outcome.out.find("n          \n-----------\n300        \n"), std::string::npos) << outcome.out;
    }
}

// A connection string that lacks the user name, given where no window can be
// shown: iodbctest asks for completion, the window that would ask for the
// user cannot open, and the connection fails with IM008 ("Dialog failed"),
// the README's answer; nothing connects.
TEST_F(Iodbctest, AConnectionWithoutItsUserFailsWithIM008WhereNoWindowCanBeShown)
{
    ASSERT_NO_FATAL_FAILURE(Serve());
    const std::string lacking = "DRIVER={Kyvo v14 ODBC Driver};Server=localhost;Port=" +
                                std::to_string(fServer->Port()) + ";PWD=" + fServer->Password();
    const Outcome outcome = Run({"iodbctest"}, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"KYVO_SETUP_SCRIPT", ""}},
                                lacking + "\nquit\n");
    ASSERT_EQ(outcome.notStarted, "") << "iodbctest cannot be run (Debian's iodbc, from deps/debian-packages.txt)";
    EXPECT_NE(outcome.err.find("SQLDriverConnect = Dialog failed"), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find("SQLSTATE=IM008"), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.err.find("SQLSTATE=IM007"), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.out.find("Driver: 14.00.01.00"), std::string::npos) << outcome.out;
}

// In a transaction, a statement that fails changes nothing and the
// transaction goes on; a rollback takes back what it held; the session reads
// on.
TEST_F(Iodbctest, TransactionWithAFailingStatement)
{
    ASSERT_NO_FATAL_FAILURE(Serve("CREATE TABLE k (id INTEGER PRIMARY KEY, note TEXT);"));
    const Outcome outcome = Session({"BEGIN", "INSERT INTO k VALUES (1, 'kept')", "INSERT INTO k VALUES (1, 'twice')",
                                     "INSERT INTO k VALUES (2, 'kept too')", "COMMIT", "BEGIN",
                                     "INSERT INTO k VALUES (3, 'taken back')", "INSERT INTO nosuch VALUES (1)",
                                     "ROLLBACK", "SELECT count(*) AS n FROM k"});
    ASSERT_NO_FATAL_FAILURE(ExpectStarted(outcome));
    EXPECT_NE(outcome.err.find("UNIQUE constraint failed: k.id"), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find("no such table: nosuch"), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.out.find("n          \n-----------\n2          \n"), std::string::npos) << outcome.out;
    EXPECT_EQ(FileRows(fServer->DatabasePath(), "SELECT id, note FROM k ORDER BY id"),
              (Rows{{"1", "kept"}, {"2", "kept too"}}));
}

} // namespace
