// What a stop (SQLCancel, the query time-out) leaves of a streamed result,
// through the iODBC driver manager: the rows the driver reads past those the
// application asked for (the rest of an execution's first page, a window's
// rows past the rowset) never make a call fail, and a stop that lands while
// the server steps rows keeps the statement's place, so that the next fetch
// reads on without the server running the query again. The server's holds
// (test_hold) stand for rows that take the server a while: a stop waits for
// such a row (the hold let go once the server has seen the stop), or the row
// outlasts the stop's wait (a server whose wait is 0, the hold let go only
// after the call has answered).
#include "DatabaseFile_p.h"
#include "DriverManagerFixture_p.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

using kyvo::test::Ends;
using kyvo::test::ExecDirect;
using kyvo::test::kCallLimit;
using kyvo::test::LiteServer;
using kyvo::test::LiteServerOptions;
using kyvo::test::ServerKind;

namespace {

// big: 1000 rows, id and v = 10 * id.
constexpr int kBigRows = 1000;
const char kInitSql[] = "CREATE TABLE big (id INTEGER PRIMARY KEY, v INTEGER);"
                        "INSERT INTO big WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 1000) "
                        "SELECT n, 10 * n FROM c;";

enum class Stop { kCancel, kTimeOut };
enum class Wait { kForTheRow, kNone }; // the server's stop wait: 10 s (the row let go once seen), or 0

using Case = std::tuple<bool, Stop, Wait>; // a static cursor, the stop, the wait

std::string CaseName(const ::testing::TestParamInfo<Case>& inInfo)
{
    const auto [isStatic, stop, wait] = inInfo.param;
    return std::string(isStatic ? "Static" : "ForwardOnly") + (stop == Stop::kCancel ? "Cancel" : "TimeOut") +
           (wait == Wait::kForTheRow ? "WaitedFor" : "Outlasted");
}

class ReadAheadThroughDriverManagerTest : public kyvo::test::DriverManagerFixture,
                                          public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override
    {
        std::tie(fStatic, fStop, fWait) = GetParam();
        LiteServerOptions options;
        options.initSql = kInitSql;
        options.holds = true;
        if (fWait == Wait::kNone)
            options.extraArgs = {"--test-stop-wait-ms", "0"};
        fServer = std::make_unique<LiteServer>(options);
        // A first page of five rows: the execution wants the first alone.
        ConnectTo(*fServer, "KyvoReadAhead", "DefaultPageSize = 5\n");
        if (HasFatalFailure())
            return;
        if (fStatic) {
            ASSERT_EQ(SQLSetStmtAttr(fStmt, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_STATIC, 0), SQL_SUCCESS)
                << Records();
        }
        ASSERT_EQ(SQLBindCol(fStmt, 1, SQL_C_SBIGINT, &fId, 0, nullptr), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(fStmt, 2, SQL_C_SBIGINT, &fV, 0, nullptr), SQL_SUCCESS);
    }

    void TearDown() override
    {
        // Whatever a failed test left waiting at the server ends.
        if (fServer != nullptr)
            for (const std::string& name : fHolds)
                fServer->Release(name);
        DriverManagerFixture::TearDown();
    }

    SQLRETURN Next() { return fStatic ? SQLFetchScroll(fStmt, SQL_FETCH_NEXT, 0) : SQLFetch(fStmt); }

    // Runs inCall on a thread of its own until it ends (false) or the server
    // waits at the hold inName (true); then stops it (SQLCancel, or the query
    // time-out on its own) and, where the server's stop waits for the row
    // (inWaits: a row past the execution's first), lets the row go once the
    // server has seen the stop.
    template <class Call>
    bool StopAtHold(std::future<SQLRETURN>& outCall, const std::string& inName, Call inCall, bool inWaits = true)
    {
        outCall = std::async(std::launch::async, std::move(inCall));
        const auto deadline = std::chrono::steady_clock::now() + kCallLimit;
        while (!fServer->IsHeld(inName)) {
            if (outCall.wait_for(std::chrono::milliseconds(1)) == std::future_status::ready &&
                !fServer->IsHeld(inName))
                return false;
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "neither the call's end nor the hold " << inName;
                return false;
            }
        }
        if (fStop == Stop::kCancel) {
            EXPECT_EQ(SQLCancel(fStmt), SQL_SUCCESS);
        }
        if (inWaits && fWait == Wait::kForTheRow) {
            EXPECT_TRUE(fServer->WaitStopSeen(inName)) << inName;
            fServer->Release(inName);
        }
        EXPECT_TRUE(Ends(outCall));
        return true;
    }

    // The SQLSTATE a stopped call answers.
    const char* StopState() const { return fStop == Stop::kCancel ? "HY008 " : "HYT00 "; }

    void SetTimeOut(SQLULEN inSeconds)
    {
        ASSERT_EQ(SQLSetStmtAttr(fStmt, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(inSeconds), 0),
                  SQL_SUCCESS)
            << Records();
    }

    std::unique_ptr<LiteServer> fServer;
    std::vector<std::string> fHolds;
    bool fStatic = false;
    Stop fStop = Stop::kCancel;
    Wait fWait = Wait::kForTheRow;
    SQLBIGINT fId = 0;
    SQLBIGINT fV = 0;
};

} // namespace

// The query's rows 3 (read ahead by the execution, whose first page is five
// rows), 7, 40, 41 and 300 take the server a while (holds), and a stop lands
// in each. A stop that the row waits for ends the call after it: the call
// answers its rows, and the next fetch reads on from where the server stands
// (row 1's hold, waiting again, is never met: the query never runs again). A
// row that outlasts the stop's wait has its step stopped: the call still
// answers when that row was only read ahead; when it is the row the fetch
// was asked for, the fetch alone fails (HY008 or HYT00), writes nothing and
// leaves the cursor where it stood, and the next fetch has the server run
// the query again to that row and reads on. Either way the rows come each
// once, in order, as sqlite3 reads them in the file; a stop in the first row
// of an execution, which nothing was read ahead of, fails it.
TEST_P(ReadAheadThroughDriverManagerTest, AStopThatLandsInRowsReadAheadNeverFailsTheCall)
{
    if (HasFatalFailure())
        return;
    const kyvo::test::Rows file = kyvo::test::FileRows(fServer->DatabasePath(), "SELECT id, v FROM big ORDER BY id");
    ASSERT_EQ(file.size(), static_cast<size_t>(kBigRows));
    fHolds = {"first", "r1", "r3", "r7", "r40", "r41", "r300"};
    if (fStop == Stop::kTimeOut) {
        ASSERT_NO_FATAL_FAILURE(SetTimeOut(1));
    }

    // The execution's own first row.
    std::future<SQLRETURN> call;
    ASSERT_TRUE(StopAtHold(
        call, "first",
        [this] {
            return ExecDirect(fStmt,
                              "SELECT id, v FROM big WHERE (CASE WHEN id = 1 THEN test_hold('first') ELSE 1 END) = 1");
        },
        false));
    EXPECT_EQ(call.get(), SQL_ERROR);
    EXPECT_EQ(Records().substr(0, 6), StopState()) << Records();
    fServer->Release("first");
    ASSERT_EQ(SQLFreeStmt(fStmt, SQL_CLOSE), SQL_SUCCESS) << Records();

    fServer->Release("r1");
    const std::string query = "SELECT id, v FROM big WHERE (CASE WHEN id IN (1, 3, 7, 40, 41, 300) THEN "
                              "test_hold('r' || id) ELSE 1 END) = 1 ORDER BY id";
    if (fWait == Wait::kForTheRow) {
        // Read ahead by the execution: the first page ends after it.
        ASSERT_TRUE(StopAtHold(call, "r3", [&] { return ExecDirect(fStmt, query); }));
        ASSERT_EQ(call.get(), SQL_SUCCESS) << Records();
        fServer->Rearm("r1");
    } else {
        fServer->Release("r3");
        ASSERT_EQ(ExecDirect(fStmt, query), SQL_SUCCESS) << Records();
    }
    int64_t row = 0; // the rows read, the cursor on the last
    for (const int hold : {7, 40, 41, 300}) {
        const std::string name = "r" + std::to_string(hold);
        SCOPED_TRACE(name);
        for (;;) {
            fId = fV = -7;
            if (!StopAtHold(call, name, [this] { return Next(); })) {
                const SQLRETURN result = call.get();
                // A fetch that the time-out of a busy machine stopped is tried again.
                if (fStop == Stop::kTimeOut && result == SQL_ERROR && Records().substr(0, 6) == "HYT00 " &&
                    fId == -7 && fV == -7)
                    continue;
                ASSERT_EQ(result, SQL_SUCCESS) << "after row " << row << ": " << Records();
                ASSERT_EQ(fId, row + 1);
                ASSERT_EQ(std::to_string(fV), file[static_cast<size_t>(row)][1]);
                ++row;
                continue;
            }
            const SQLRETURN stopped = call.get();
            if (fWait == Wait::kNone && hold == row + 1) {
                // The row asked for outlasted the stop's wait.
                EXPECT_EQ(stopped, SQL_ERROR);
                EXPECT_EQ(Records().substr(0, 6), StopState()) << Records();
                EXPECT_TRUE(fId == -7 && fV == -7) << "the stopped fetch wrote a bound buffer";
                fServer->Release(name);
                break;
            }
            ASSERT_EQ(stopped, SQL_SUCCESS) << "after row " << row << ": " << Records();
            ASSERT_EQ(fId, row + 1);
            ASSERT_EQ(std::to_string(fV), file[static_cast<size_t>(row)][1]);
            ++row;
            if (fWait == Wait::kForTheRow)
                break;
            // Read ahead, its step stopped: the server steps it again when a
            // fetch asks for it, and it waits there again.
            fServer->Rearm(name);
        }
        if (fWait == Wait::kForTheRow) {
            EXPECT_FALSE(fServer->IsHeld("r1")) << "the query ran again from its first row";
        }
    }
    if (fStop == Stop::kTimeOut) {
        ASSERT_NO_FATAL_FAILURE(SetTimeOut(0));
    }
    for (const std::string& name : fHolds)
        fServer->Release(name);
    for (;;) {
        fId = fV = -7;
        const SQLRETURN result = Next();
        if (result == SQL_NO_DATA)
            break;
        ASSERT_EQ(result, SQL_SUCCESS) << "after row " << row << ": " << Records();
        ASSERT_EQ(fId, row + 1);
        ASSERT_EQ(std::to_string(fV), file[static_cast<size_t>(row)][1]);
        ++row;
    }
    EXPECT_EQ(row, kBigRows);
}

INSTANTIATE_TEST_SUITE_P(Stops, ReadAheadThroughDriverManagerTest,
                         ::testing::Combine(::testing::Bool(), ::testing::Values(Stop::kCancel, Stop::kTimeOut),
                                            ::testing::Values(Wait::kForTheRow, Wait::kNone)),
                         CaseName);
