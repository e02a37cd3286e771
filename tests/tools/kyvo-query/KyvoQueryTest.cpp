// kyvo-query as users run it: the built program, the iODBC driver manager,
// the built driver and kyvo-liteserver. Its output form is checked whole: a
// join as a table, update counts, parameters, several results, and a failing
// statement's diagnostic with a non-zero exit.
#include "LiteServer.h"
#include "TempOdbcIni.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

// POSIX leaves this declaration to the program. It is passed to the child, so every setenv made
// before a run reaches kyvo-query.
extern char** environ;

using kyvo::test::LiteServer;
using kyvo::test::LiteServerOptions;

namespace {

// Two customers and two orders, on which the expected row counts below depend. One name is not
// ASCII and one city is NULL, so the join covers column alignment and the printing of NULL.
const char kSample[] = R"(
CREATE TABLE customers (id INTEGER PRIMARY KEY, name VARCHAR(40) NOT NULL, city VARCHAR(40));
CREATE TABLE orders (id INTEGER PRIMARY KEY, customer_id INTEGER NOT NULL REFERENCES customers (id),
                     item VARCHAR(60) NOT NULL, quantity INTEGER NOT NULL);
INSERT INTO customers VALUES (1, 'Ada', 'London'), (2, 'Émile', NULL);
INSERT INTO orders VALUES (1, 1, 'Pen', 3), (2, 2, 'Slide rule', 12);
)";

// The status stays -1 when the program could not be started, which no exit code can equal.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// A data source "Sample" on the built driver and the server, in a private
// odbc.ini; the password only in the client's environment.
class KyvoQueryTest : public ::testing::Test {
protected:
    // The server must run first, because its host, port and user go into the data source written
    // afterwards.
    void SetUp() override
    {
        LiteServerOptions options;
        options.initSql = kSample;
        fServer = std::make_unique<LiteServer>(options);
        // A fatal failure here leaves SetUp at once with fIni still null; the test body is then
        // skipped, but TearDown runs all the same.
        ASSERT_TRUE(fServer->Started()) << fServer->Error();
        fIni = std::make_unique<qurn_test::StTempOdbcIni>("kyvo_query");
        const std::string instIni = (fIni->Folder() / "odbcinst.ini").string();
        // The driver is registered in a file of the test's own folder, so no driver installed on
        // the machine is needed or used by name.
        setenv("ODBCINSTINI", instIni.c_str(), 1);
        qurn_test::StTempOdbcIni::Write(instIni, std::string("[ODBC Drivers]\nKyvo = Installed\n\n[Kyvo]\nDriver = ") +
                                                     KYVO_DRIVER_PATH + "\n");
        qurn_test::StTempOdbcIni::Write(fIni->UserFile(),
                                        std::string("[ODBC Data Sources]\nSample = Kyvo\n\n[Sample]\nDriver = ") +
                                            KYVO_DRIVER_PATH + "\nServer = " + fServer->Host() +
                                            "\nPort = " + std::to_string(fServer->Port()) +
                                            "\nUID = " + fServer->User() + "\n");
        // The ini file names only the user. Tests that need another password change this variable
        // after SetUp.
        setenv("KYVO_PASSWORD", fServer->Password().c_str(), 1);
    }
    void TearDown() override
    {
        // The environment belongs to the whole test process, so what SetUp added is taken out
        // before the next test. Resetting a null pointer does nothing, which keeps this valid
        // after a failed start.
        unsetenv("KYVO_PASSWORD");
        unsetenv("ODBCINSTINI");
        fIni.reset();
        fServer.reset();
    }

    // Runs kyvo-query with these arguments and standard input; collects its
    // exit status and both output streams.
    Outcome Query(std::vector<std::string> inArgs, const std::string& inInput = "")
    {
        // Each run reuses the same three files, so a test must take its results from the returned
        // Outcome before the folder goes.
        const std::string folder = fIni->Folder().string();
        const std::string inFile = folder + "/in.txt", outFile = folder + "/out.txt", errFile = folder + "/err.txt";
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the child opens it. With no input given the file is empty, and the child
        // reads end of file at once instead of waiting on a terminal.
        std::ofstream(inFile) << inInput;
        // The driver manager unloads the driver at exit, which the leak
        // checker's walk over thread-local storage does not survive.
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, inFile.c_str(), O_RDONLY, 0);
        // Files rather than pipes take the output: the child can write any amount while the parent
        // only waits, with no full pipe to block on. O_TRUNC drops what an earlier run in the same
        // test left.
        posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // The path becomes argv[0]. It must be inserted before the pointers below are taken, since
        // inserting moves the strings.
        inArgs.insert(inArgs.begin(), KYVO_QUERY_PATH);
        // The pointers refer to the strings in inArgs, the method's own copy, which stays
        // unchanged until the child has been started.
        std::vector<char*> argv;
        for (std::string& arg : inArgs)
            argv.push_back(arg.data());
        // posix_spawn finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        Outcome outcome;
        pid_t pid = -1;
        // posix_spawn does not search PATH, so KYVO_QUERY_PATH has to be a usable path. It answers
        // 0 on success and an error number otherwise.
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
            int status = 0;
            waitpid(pid, &status, 0);
            // A child ended by a signal is reported as a shell does it: signal 11 gives 128 + 11 =
            // 139, which no test here expects.
            outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        posix_spawn_file_actions_destroy(&actions);
        // Read only after waitpid, when the child has ended and its output is complete.
        outcome.out = qurn_test::StTempOdbcIni::Read(outFile);
        outcome.err = qurn_test::StTempOdbcIni::Read(errFile);
        return outcome;
    }

    std::unique_ptr<LiteServer> fServer;
    std::unique_ptr<qurn_test::StTempOdbcIni> fIni;
};

TEST_F(KyvoQueryTest, JoinInsertWithParametersAndUpdateCounts)
{
    // The statements run in order on the same data. The three parameters stand before the INSERT
    // and fill its three markers; the quote and the semicolon inside one of them must arrive as
    // plain text. The INSERT gives no id, and the new row is then found under id 3, after the
    // sample's 1 and 2.
    const Outcome outcome = Query({"--dsn", "Sample",
                                   "SELECT o.id, c.name, c.city, o.item, o.quantity FROM orders o "
                                   "JOIN customers c ON c.id = o.customer_id ORDER BY o.id",
                                   "--param", "1", "--param", "Ink; blue 'royal'", "--param", "2",
                                   "INSERT INTO orders (customer_id, item, quantity) VALUES (?, ?, ?)",
                                   "SELECT item, quantity FROM orders WHERE id = 3",
                                   "UPDATE orders SET quantity = quantity + 1", "DELETE FROM orders WHERE id > 99"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    // Numbers are aligned right and text left, and "Émile" counts as five columns although it has
    // six bytes. The UPDATE reports 3 rows, the two samples and the inserted one, and a DELETE
    // that matches nothing still prints its count of 0.
    EXPECT_EQ(outcome.out,
              "id | name  | city   | item       | quantity\n"
              "---+-------+--------+------------+---------\n"
              " 1 | Ada   | London | Pen        |        3\n"
              " 2 | Émile | NULL   | Slide rule |       12\n"
              "(2 rows)\n"
              "\n"
              "1 row affected\n"
              "\n"
              "item              | quantity\n"
              "------------------+---------\n"
              "Ink; blue 'royal' |        2\n"
              "(1 row)\n"
              "\n"
              "3 rows affected\n"
              "\n"
              "0 rows affected\n");
}

TEST_F(KyvoQueryTest, FailingStatementPrintsItsDiagnosticAndStops)
{
    // The failing statement stands in the middle, so the test sees both that earlier output is
    // kept and that later statements do not run.
    const Outcome outcome = Query({"--dsn", "Sample", "SELECT 1 AS one", "SELECT * FROM nowhere", "SELECT 2 AS two"});
    EXPECT_EQ(outcome.status, 1);
    // The blank line after the first result is already written when the second statement fails; no
    // column "two" follows.
    EXPECT_EQ(outcome.out, "one\n---\n  1\n(1 row)\n\n");
    // "kyvo-query: error SQLSTATE (native N): text", the server's reason in it.
    EXPECT_EQ(outcome.err.rfind("kyvo-query: error ", 0), 0u) << outcome.err;
    EXPECT_NE(outcome.err.find("(native "), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find("no such table: nowhere"), std::string::npos) << outcome.err;
}

TEST_F(KyvoQueryTest, ScriptOnStandardInputAndSeveralResults)
{
    // Without a statement argument the script comes from standard input. The semicolons in the
    // comment and in 'a;b' must not split it, so exactly two results are printed.
    const Outcome outcome =
        Query({"--connect", "DSN=Sample"}, "SELECT COUNT(*) AS n FROM customers;\n-- done;\nSELECT 'a;b' AS t;\n");
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "n\n-\n2\n(1 row)\n\nt\n---\na;b\n(1 row)\n");

    // Two statements in one argument give the same output form as two separate ones, with a blank
    // line between the results.
    const Outcome batch = Query({"--dsn", "Sample", "SELECT 1 AS a; SELECT 2 AS b"});
    EXPECT_EQ(batch.status, 0) << batch.err;
    EXPECT_EQ(batch.out, "a\n-\n1\n(1 row)\n\nb\n-\n2\n(1 row)\n");
}

TEST_F(KyvoQueryTest, TableListing)
{
    // Only the heading's start, some names and the count are checked, not the whole table. The 2
    // rows are the sample's customers and orders.
    const Outcome outcome = Query({"--dsn", "Sample", "--tables"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.out.rfind("TABLE_CAT", 0), 0u) << outcome.out;
    for (const char* name : {"TABLE_NAME", "TABLE_TYPE", "customers", "orders", "(2 rows)"})
        EXPECT_NE(outcome.out.find(name), std::string::npos) << name << " in\n" << outcome.out;
}

TEST_F(KyvoQueryTest, PasswordsStayOffTheCommandLineAndBadLoginsFail)
{
    // A password in the connection string is refused as a usage error, status 2. The message has
    // to name the variable to use instead and must not repeat the password.
    const Outcome onCommandLine = Query({"--connect", "DSN=Sample;PWD=" + fServer->Password(), "SELECT 1"});
    EXPECT_EQ(onCommandLine.status, 2);
    EXPECT_NE(onCommandLine.err.find("KYVO_PASSWORD"), std::string::npos) << onCommandLine.err;
    EXPECT_EQ(onCommandLine.err.find(fServer->Password()), std::string::npos);

    // Replaces the right password from SetUp. The refused login ends with status 1, like a failed
    // statement, and SQLSTATE 08004 says that the server rejected the connection.
    setenv("KYVO_PASSWORD", "wrong", 1);
    const Outcome refused = Query({"--dsn", "Sample", "SELECT 1"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find("08004"), std::string::npos) << refused.err;

    // The user given apart from the data source, the password from another variable.
    unsetenv("KYVO_PASSWORD");
    // With KYVO_PASSWORD unset, the login can succeed only through the variable named by
    // --password-env.
    setenv("KYVO_QUERY_TEST_SECRET", fServer->Password().c_str(), 1);
    const Outcome named = Query({"--dsn", "Sample", "--user", fServer->User(), "--password-env",
                                 "KYVO_QUERY_TEST_SECRET", "SELECT 5 AS five"});
    unsetenv("KYVO_QUERY_TEST_SECRET");
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(named.out, "five\n----\n   5\n(1 row)\n");
}

TEST_F(KyvoQueryTest, UsageErrors)
{
    // In order: no data source, two ways of naming one, a parameter with no statement after it,
    // and an unknown option. Each has to end with status 2 and show the usage text.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"SELECT 1"},
             {"--dsn", "Sample", "--connect", "DSN=Sample", "SELECT 1"},
             {"--dsn", "Sample", "SELECT 1", "--param", "left over"},
             {"--dsn", "Sample", "--bogus"}}) {
        const Outcome outcome = Query(args);
        EXPECT_EQ(outcome.status, 2) << args.back();
        EXPECT_NE(outcome.err.find("Usage: kyvo-query"), std::string::npos) << outcome.err;
    }
}

} // namespace
