// An application run under valgrind's memcheck, fetching through iODBC from
// the project's server: nothing memcheck reports comes from the driver. The
// program is kyvo-query of this build, which fetches row by row and reads the
// values with SQLGetData.
//
// memcheck runs programs built without sanitizers: the test is skipped in
// the sanitizer builds, and runs in the Release build.
#include "DriverManagerFixture_p.h"
#include "StEnv.h"

#include <sql.h>
#include <sqlext.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace {

// The reports of a memcheck log (each from its first line to the blank line
// after its stack) with a frame of the driver in their stack ("at 0x...:
// name (in .../libkyvoodbc.so)", "by 0x...").
std::vector<std::string> DriverReports(const std::string& inLog)
{
    std::vector<std::string> reports;
    std::string report;
    bool driverFrame = false;
    size_t at = 0;
    while (at < inLog.size()) {
        size_t end = inLog.find('\n', at);
        end = end == std::string::npos ? inLog.size() : end;
        const std::string line = inLog.substr(at, end - at);
        at = end + 1;
        // "==pid== " then the text; a blank text ends a report.
        const size_t text = line.find("== ");
        const bool blank = text == std::string::npos || line.find_first_not_of(' ', text + 3) == std::string::npos;
        if (!blank) {
            const bool frame = line.find(" at 0x") != std::string::npos || line.find(" by 0x") != std::string::npos;
            driverFrame = driverFrame || (frame && line.find("libkyvoodbc") != std::string::npos);
            report += line + "\n";
            continue;
        }
        if (driverFrame)
            reports.push_back(report);
        report.clear();
        driverFrame = false;
    }
    return reports;
}

// Runs a program under memcheck with its log in inLog; answers its exit
// status, or -1 when it could not be run.
int RunUnderMemcheck(const std::vector<std::string>& inArguments, const std::string& inLog)
{
    std::vector<std::string> words = {"valgrind", "--tool=memcheck", "--num-callers=40", "--log-file=" + inLog};
    words.insert(words.end(), inArguments.begin(), inArguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, "valgrind", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

std::string FileText(const std::string& inPath)
{
    std::ifstream in(inPath);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class ValgrindThroughDriverManagerTest : public kyvo::test::DriverManagerFixture {
protected:
    void SetUp() override
    {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        GTEST_SKIP() << "memcheck runs programs built without sanitizers: the Release build runs this test";
#endif
        ServeAndConnect(fServer,
                        "CREATE TABLE t (i INTEGER, b BIGINT, d DOUBLE, s VARCHAR(16), ts TIMESTAMP, u UUID);"
                        "INSERT INTO t WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 40)"
                        " SELECT n, n * 4294967296, n * 0.25, 'row ' || n, '2024-01-02 03:04:05.678',"
                        " '01234567-89ab-cdef-0123-456789abcdef' FROM c;",
                        "KyvoValgrind");
    }

    std::unique_ptr<kyvo::test::LiteServer> fServer;
};

} // namespace

// The fetch compared its bound columns' targets with those its plan was made
// from byte by byte, padding included: memcheck reported a jump on
// uninitialised values at every fetch call (686 reports for 50 rows).
TEST_F(ValgrindThroughDriverManagerTest, AFetchShowsMemcheckNothingOfTheDriver)
{
    const std::string log = fIni->Folder().string() + "/memcheck.log";
    qurn_test::StEnv password("KYVO_PASSWORD", fServer->Password());
    const std::string connect = std::string("DRIVER=") + KYVO_DRIVER_PATH + ";Server=" + fServer->Host() +
                                ";Port=" + std::to_string(fServer->Port()) + ";UID=" + fServer->User() + ";";
    ASSERT_EQ(RunUnderMemcheck({KYVO_QUERY_PATH, "--connect", connect, "SELECT * FROM t ORDER BY i"}, log), 0)
        << "valgrind or kyvo-query failed (valgrind is installed by scripts/install-deps):\n"
        << FileText(log);
    const std::string text = FileText(log);
    ASSERT_NE(text.find("ERROR SUMMARY"), std::string::npos) << text;
    const std::vector<std::string> reports = DriverReports(text);
    EXPECT_TRUE(reports.empty()) << reports.size() << " reports through the driver; the first:\n" << reports[0];
}
