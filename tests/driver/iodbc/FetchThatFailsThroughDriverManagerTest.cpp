// What a fetch that fails leaves, through the iODBC driver manager: the
// cursor where it stood, on forward-only and static cursors. A fetch that
// SQLCancel stops while the server steps the rows it asked for, in a row
// that outlasts the stop's wait, answers HY008, and the cursor's row is read,
// the next rowset is the one that was asked for, a static cursor scrolls,
// and the result is read on to its end, every row once (the server's holds
// land the cancel there; a query that takes a while for each row lands it
// anywhere, and whatever it ended the cursor reads on; stops while the
// server runs the query again to where it stood leave it there, so that
// every fetch after a stop reads on). A stop that lands in a row only read
// ahead leaves the fetch its rowset; one that the row being stepped waits
// for keeps the statement's place, so that the next fetch reads on without
// the server running the query again. A fetch whose
// server is lost (08S01) leaves the rowset the driver holds to SQLGetData
// and SQLSetPos. Positioning within that rowset
// asks the server for nothing. A row with which the server ends a streamed
// result in error: the rows before it arrive, no place of its rowset says
// that the result ended, and a static cursor fails only the moves that reach
// it.
#include "DatabaseFile_p.h"
#include "DriverManagerFixture_p.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <chrono>
#include <future>
#include <initializer_list>
#include <memory>
#include <random>
#include <set>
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

// big: 1000 rows, id and v = 10 * id. slow: ids 1 to kSlowRows, whose query
// below counts the pairs of u's rows whose k add up to the id: id - 1 of
// them (0 for id 1), each row a moment's work for the server.
constexpr int kBigRows = 1000;
constexpr int kSlowRows = 40;
const char kInitSql[] =
    "CREATE TABLE big (id INTEGER PRIMARY KEY, v INTEGER);"
    "INSERT INTO big WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 1000) "
    "SELECT n, 10 * n FROM c;"
    "CREATE TABLE u (k INTEGER);"
    "INSERT INTO u WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 150) SELECT n FROM c;"
    "CREATE TABLE slow (id INTEGER PRIMARY KEY);"
    "INSERT INTO slow WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < 40) SELECT n FROM c;";
const char kSlowQuery[] = "SELECT id, (SELECT count(*) FROM u a, u b WHERE slow.id > 1 AND a.k + b.k = slow.id) AS v "
                          "FROM slow ORDER BY id";
int64_t SlowValue(int64_t inId) { return inId > 1 ? inId - 1 : 0; }

class FetchThatFailsFixture : public kyvo::test::DriverManagerFixture {
protected:
    // A server of the kind given (with holds and the request log, and the
    // arguments given) and a connection whose first page is one row; a
    // static cursor when asked.
    void Start(ServerKind inKind, bool inStatic, std::vector<std::string> inExtraArgs = {},
               const std::string& inSettings = "DefaultPageSize = 1\n")
    {
        fStatic = inStatic;
        LiteServerOptions options;
        options.initSql = kInitSql;
        options.plainProtocol = inKind == ServerKind::kProtocolAlone;
        options.holds = true;
        options.logRequests = true;
        options.extraArgs = std::move(inExtraArgs);
        fServer = std::make_unique<LiteServer>(options);
        ConnectTo(*fServer, "KyvoFetchFails", inSettings);
        if (HasFatalFailure())
            return;
        if (fStatic) {
            ASSERT_EQ(SQLSetStmtAttr(fStmt, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_STATIC, 0), SQL_SUCCESS)
                << Records();
        }
    }

    void TearDown() override
    {
        // Whatever a failed test left waiting at the server ends.
        if (fServer != nullptr)
            for (const std::string& name : fHolds)
                fServer->Release(name);
        DriverManagerFixture::TearDown();
    }

    // The next rowset: SQLFetch on a forward-only cursor, SQLFetchScroll on
    // a static one (iODBC refuses a mix of the two on one cursor).
    SQLRETURN Next() { return fStatic ? SQLFetchScroll(fStmt, SQL_FETCH_NEXT, 0) : SQLFetch(fStmt); }
    // The integer of column inColumn of the cursor's row; -1 when it cannot be read.
    int64_t Column(SQLUSMALLINT inColumn)
    {
        SQLBIGINT value = -1;
        SQLLEN indicator = 0;
        if (SQLGetData(fStmt, inColumn, SQL_C_SBIGINT, &value, 0, &indicator) != SQL_SUCCESS)
            return -1;
        return value;
    }

    // Reads the rest of the result row by row, or inLimit rows of it: false
    // when a row is missing, out of order, of another value, or a fetch
    // fails before the end.
    ::testing::AssertionResult ReadOn(int64_t& ioRow, int64_t inLast, int64_t (*inValue)(int64_t),
                                      int64_t inLimit = INT64_MAX)
    {
        for (int64_t read = 0; read < inLimit; ++read) {
            const SQLRETURN fetched = Next();
            if (fetched == SQL_NO_DATA)
                break;
            if (fetched != SQL_SUCCESS)
                return ::testing::AssertionFailure() << "after row " << ioRow << ": " << Records();
            const int64_t id = Column(1);
            if (id != ioRow + 1 || Column(2) != inValue(id))
                return ::testing::AssertionFailure() << "row " << id << " after row " << ioRow << ": " << Records();
            ++ioRow;
        }
        if (inLimit == INT64_MAX && ioRow != inLast)
            return ::testing::AssertionFailure() << "the result ends after row " << ioRow;
        return ::testing::AssertionSuccess();
    }

    // Runs inCall on a thread of its own.
    template <class Call>
    static std::future<SQLRETURN> OnThread(Call inCall)
    {
        return std::async(std::launch::async, std::move(inCall));
    }
    // Waits until the call ends (false) or the server waits at the hold
    // inName (true); nothing else can happen first.
    bool ReachesHold(std::future<SQLRETURN>& ioCall, const std::string& inName)
    {
        const auto deadline = std::chrono::steady_clock::now() + kCallLimit;
        while (!fServer->IsHeld(inName)) {
            if (ioCall.wait_for(std::chrono::milliseconds(1)) == std::future_status::ready)
                return fServer->IsHeld(inName);
            if (std::chrono::steady_clock::now() > deadline)
                return false;
        }
        return true;
    }

    size_t CountForms(const std::string& inVerb) const
    {
        const std::vector<std::string> forms = fServer->RequestForms();
        return static_cast<size_t>(std::count_if(forms.begin(), forms.end(), [&](const std::string& form) {
            return form.rfind(inVerb, 0) == 0;
        }));
    }

    std::unique_ptr<LiteServer> fServer;
    std::vector<std::string> fHolds;
    bool fStatic = false;
};

int64_t BigValue(int64_t inId) { return 10 * inId; }

std::string CursorName(const ::testing::TestParamInfo<bool>& inInfo)
{
    return inInfo.param ? "Static" : "ForwardOnly";
}

// The project's server, which takes the stop request, and whose stop waits
// for no row of a window (a row at a hold outlasts the stop's wait: its step
// is stopped, and the server runs the query again to there when it is next
// asked for); a forward-only or a static cursor.
class CancelledFetchThroughDriverManagerTest : public FetchThatFailsFixture,
                                               public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override { Start(ServerKind::kOwn, GetParam(), {"--test-stop-wait-ms", "0"}); }
};

} // namespace

// The query's rows 3, 40 and 700 wait at the server until they are let go:
// the fetch whose window reaches one of them waits there, and SQLCancel stops
// it. Where the row was read ahead past the fetch's own, the fetch answers
// its row; the fetch that asks for the row itself (the server runs the query
// again to there) answers HY008, and the cursor stands where it stood:
// SQLGetData reads its row, a static cursor scrolls back and forth, and the
// next fetch returns the rowset it would have. Row 900 goes on past the stop
// request (test_hold_unstoppable): the server had finished, and the fetch
// answers its rows as if there had been no cancel. The result is then read
// to its end, every row once.
TEST_P(CancelledFetchThroughDriverManagerTest, ACancelWhileTheServerStepsTheWindowLeavesTheCursorWhereItStood)
{
    if (HasFatalFailure())
        return;
    fHolds = {"r3", "r40", "r700", "u900"};
    ASSERT_EQ(ExecDirect(fStmt, "SELECT id, v FROM big WHERE (CASE WHEN id IN (3, 40, 700) THEN test_hold('r' || id) "
                                "WHEN id = 900 THEN test_hold_unstoppable('u900') ELSE 1 END) = 1 ORDER BY id"),
              SQL_SUCCESS)
        << Records();
    int64_t row = 0;
    SQLBIGINT value = 0;
    SQLLEN indicator = 0;
    for (const std::string hold : {"r3", "r40", "r700", "u900"}) {
        SCOPED_TRACE(hold);
        for (;;) {
            std::future<SQLRETURN> fetch = OnThread([this] { return Next(); });
            if (!ReachesHold(fetch, hold)) {
                ASSERT_TRUE(Ends(fetch));
                ASSERT_EQ(fetch.get(), SQL_SUCCESS) << Records();
                ASSERT_EQ(Column(1), row + 1);
                ++row;
                continue;
            }
            EXPECT_EQ(SQLCancel(fStmt), SQL_SUCCESS);
            if (hold[0] == 'r' && std::stoll(hold.substr(1)) > row + 1) {
                // Read ahead: the fetch answers its row, and the server
                // steps the row again when a fetch asks for it.
                ASSERT_TRUE(Ends(fetch));
                ASSERT_EQ(fetch.get(), SQL_SUCCESS) << Records();
                ASSERT_EQ(Column(1), row + 1);
                ++row;
                fServer->Rearm(hold);
                continue;
            }
            if (hold[0] == 'u') {
                // Too far on to be stopped: it ends as it would have.
                ASSERT_TRUE(fServer->WaitStopSeen(hold));
                fServer->Release(hold);
                ASSERT_TRUE(Ends(fetch));
                EXPECT_EQ(fetch.get(), SQL_SUCCESS) << Records();
                EXPECT_EQ(Column(1), row + 1);
                EXPECT_EQ(Column(2), BigValue(row + 1));
                ++row;
                break;
            }
            ASSERT_TRUE(Ends(fetch));
            EXPECT_EQ(fetch.get(), SQL_ERROR);
            EXPECT_EQ(Records().substr(0, 6), "HY008 ") << Records();
            // Column 1 of the row was read before the fetch: SQLGetData
            // reads on from there, and column 2 is the row's.
            EXPECT_EQ(SQLGetData(fStmt, 1, SQL_C_SBIGINT, &value, 0, &indicator), SQL_NO_DATA) << Records();
            EXPECT_EQ(Column(2), BigValue(row)) << Records();
            fServer->Release(hold);
            if (fStatic) {
                for (const int64_t to : {int64_t{6}, row}) {
                    ASSERT_EQ(SQLFetchScroll(fStmt, SQL_FETCH_ABSOLUTE, to), SQL_SUCCESS) << to << Records();
                    EXPECT_EQ(Column(1), to);
                }
            }
            break;
        }
    }
    EXPECT_TRUE(ReadOn(row, kBigRows, BigValue));
}

// A query whose rows are not the data's alone (a value of random() in each
// row, an order by random()) is stopped in the fetch whose window reaches
// row 40: by SQLCancel (HY008) or by its query time-out (HYT00), or, where
// row 40 was only read ahead, the fetch answers its row. Its
// statement, run again, gives other rows, so the fetches after it read on
// through the rows the server's first run had stepped, each once and in
// order, and then fail with HY000 and the server's reason, again at the
// next fetch; never a row of the second run, and never a status that tells
// the application to try again or that the result ended: read in one
// rowset, row 40 and the row after it are in error and the count is the
// rowset's. A static cursor scrolls back over the rows read, which are those
// it read before.
TEST_P(CancelledFetchThroughDriverManagerTest, AQueryThatGivesOtherRowsWhenRunAgainEndsAfterTheRowsOfItsFirstRun)
{
    if (HasFatalFailure())
        return;
    const char* const queries[] = {
        "SELECT id, random() FROM big WHERE (CASE WHEN id = 40 THEN test_hold('HOLD') ELSE 1 END) = 1 ORDER BY id",
        "SELECT k, id FROM (SELECT id, row_number() OVER (ORDER BY random()) AS k FROM big) "
        "WHERE (CASE WHEN k = 40 THEN test_hold('HOLD') ELSE 1 END) = 1",
    };
    // Read on a row a fetch (rowset 1), or in one rowset that holds the rest
    // of the rows the first run had reached, row 40 in error, and row 41
    // (rowset 0); stopped by SQLCancel or by a query time-out of a second.
    const struct {
        const char* query;
        SQLULEN rowset;
        bool timeOut;
    } readings[] = {{queries[0], 1, false}, {queries[0], 0, false}, {queries[1], 1, false},
                    {queries[1], 0, false}, {queries[0], 0, true},  {queries[1], 1, true}};
    for (const auto& [query, rowset, timeOut] : readings) {
        SCOPED_TRACE(query);
        SCOPED_TRACE(rowset);
        SCOPED_TRACE(timeOut ? "a query time-out" : "SQLCancel");
        const std::string hold = "o" + std::to_string(fHolds.size());
        fHolds.push_back(hold);
        std::string sql = query;
        sql.replace(sql.find("HOLD"), 4, hold);
        ASSERT_EQ(SQLFreeStmt(fStmt, SQL_CLOSE), SQL_SUCCESS) << Records();
        ASSERT_EQ(SQLSetStmtAttr(fStmt, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(timeOut ? 1 : 0), 0),
                  SQL_SUCCESS);
        ASSERT_EQ(ExecDirect(fStmt, sql.c_str()), SQL_SUCCESS) << Records();
        // Column 2 of each row read, by the row's place (its column 1).
        std::vector<int64_t> seconds;
        for (;;) {
            std::future<SQLRETURN> fetch = OnThread([this] { return Next(); });
            if (!ReachesHold(fetch, hold)) {
                ASSERT_TRUE(Ends(fetch));
                ASSERT_EQ(fetch.get(), SQL_SUCCESS) << Records();
                ASSERT_EQ(Column(1), static_cast<int64_t>(seconds.size()) + 1);
                seconds.push_back(Column(2));
                continue;
            }
            if (!timeOut) {
                EXPECT_EQ(SQLCancel(fStmt), SQL_SUCCESS);
            }
            ASSERT_TRUE(Ends(fetch));
            const SQLRETURN stopped = fetch.get();
            if (seconds.size() + 1 < 40) {
                // Row 40 was read ahead.
                ASSERT_EQ(stopped, SQL_SUCCESS) << Records();
                ASSERT_EQ(Column(1), static_cast<int64_t>(seconds.size()) + 1);
                seconds.push_back(Column(2));
            } else {
                EXPECT_EQ(stopped, SQL_ERROR);
                EXPECT_EQ(Records().substr(0, 6), timeOut ? "HYT00 " : "HY008 ") << Records();
            }
            fServer->Release(hold);
            break;
        }
        ASSERT_EQ(SQLSetStmtAttr(fStmt, SQL_ATTR_QUERY_TIMEOUT, nullptr, 0), SQL_SUCCESS);
        const int64_t row = static_cast<int64_t>(seconds.size());
        ASSERT_GT(row, 0);
        EXPECT_EQ(Column(1), row) << "the cursor stands where it stood";
        SQLRETURN fetched;
        if (rowset == 1) {
            while ((fetched = Next()) == SQL_SUCCESS) {
                ASSERT_EQ(Column(1), static_cast<int64_t>(seconds.size()) + 1);
                seconds.push_back(Column(2));
            }
        } else {
            // A static cursor that stands past row 37 goes back to it, so
            // that the rowset holds rows before row 40 too.
            const std::vector<int64_t> read = seconds;
            if (fStatic && row > 37) {
                ASSERT_EQ(SQLFetchScroll(fStmt, SQL_FETCH_ABSOLUTE, 37), SQL_SUCCESS) << Records();
                seconds.resize(37);
            }
            ASSERT_LT(seconds.size(), 39u);
            const SQLULEN size = 41 - seconds.size();
            std::vector<SQLUSMALLINT> statuses(size);
            SQLULEN count = 0;
            ASSERT_EQ(SQLSetStmtAttr(fStmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(size), 0),
                      SQL_SUCCESS);
            ASSERT_EQ(SQLSetStmtAttr(fStmt, SQL_ATTR_ROW_STATUS_PTR, statuses.data(), 0), SQL_SUCCESS);
            ASSERT_EQ(SQLSetStmtAttr(fStmt, SQL_ATTR_ROWS_FETCHED_PTR, &count, 0), SQL_SUCCESS);
            fetched = Next();
            const std::string records = Records();
            EXPECT_EQ(fetched, SQL_SUCCESS_WITH_INFO) << records;
            EXPECT_EQ(count, size) << "a short count says that the result ended";
            EXPECT_NE(records.find("other rows when it ran again after a stop"), std::string::npos) << records;
            for (SQLULEN i = 0; i < size; ++i) {
                SCOPED_TRACE(i);
                if (i + 2 >= size) {
                    EXPECT_EQ(statuses[i], SQL_ROW_ERROR);
                    continue;
                }
                ASSERT_EQ(statuses[i], SQL_ROW_SUCCESS);
                ASSERT_EQ(SQLSetPos(fStmt, static_cast<SQLSETPOSIROW>(i + 1), SQL_POSITION, SQL_LOCK_NO_CHANGE),
                          SQL_SUCCESS)
                    << Records();
                ASSERT_EQ(Column(1), static_cast<int64_t>(seconds.size()) + 1);
                seconds.push_back(Column(2));
            }
            ASSERT_EQ(seconds.size(), 39u);
            for (size_t k = 0; k < read.size(); ++k)
                EXPECT_EQ(seconds[k], read[k]) << "row " << k + 1 << " as read before";
            // Setting the attributes clears the records: the fetches after
            // are read a row a fetch.
            ASSERT_EQ(SQLSetStmtAttr(fStmt, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0), SQL_SUCCESS);
            ASSERT_EQ(SQLSetStmtAttr(fStmt, SQL_ATTR_ROWS_FETCHED_PTR, nullptr, 0), SQL_SUCCESS);
            ASSERT_EQ(SQLSetStmtAttr(fStmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1), 0),
                      SQL_SUCCESS);
            fetched = Next();
        }
        EXPECT_LT(seconds.size(), 40u) << "row 40 is the first the first run had not stepped";
        for (int again = 0; again < 2; ++again) {
            EXPECT_EQ(fetched, SQL_ERROR);
            EXPECT_NE(Records().find("HY000 "), std::string::npos) << Records();
            EXPECT_NE(Records().find("other rows when it ran again after a stop"), std::string::npos) << Records();
            EXPECT_EQ(Records().find("HY008"), std::string::npos) << Records();
            fetched = Next();
        }
        if (std::string(query).rfind("SELECT k", 0) == 0) {
            std::vector<int64_t> ids = seconds;
            std::sort(ids.begin(), ids.end());
            EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end()) << "each id once";
        }
        if (fStatic) {
            for (const int64_t to : {int64_t{1}, row, static_cast<int64_t>(seconds.size())}) {
                ASSERT_EQ(SQLFetchScroll(fStmt, SQL_FETCH_ABSOLUTE, to), SQL_SUCCESS) << to << Records();
                EXPECT_EQ(Column(1), to);
                EXPECT_EQ(Column(2), seconds[static_cast<size_t>(to - 1)]) << to;
            }
        }
    }
}

// A stop lands in the step of rows 300, 400 and 500, which the server's
// first run had not reached (in a fetch that asks for that row: one that
// only read it ahead answers its own, and the server steps the row again),
// and three more while the server runs the query
// again to where it stood (at rows 100 and 200 after the second, at row 100
// after the third), each held there longer than the query time-out or than
// the time to the next SQLCancel: the fetch answers HYT00 or HY008 and
// writes nothing, and the next fetch that needs the server goes on from the
// row it stood at (a hold passed before, waiting again, is not met), so
// that every fetch after a stop reads on. The fetch after a stop asks for
// its rowset alone, not the window it would have grown to: after the first
// it does not reach row 400. The rows come each once, in order, as sqlite3
// reads them in the file. A fetch that some other time-out stops (a busy
// machine) is tried again.
TEST_P(CancelledFetchThroughDriverManagerTest, EveryFetchAfterAStopReadsOnWhereverTheStopCame)
{
    if (HasFatalFailure())
        return;
    const kyvo::test::Rows file = kyvo::test::FileRows(fServer->DatabasePath(), "SELECT id, v FROM big ORDER BY id");
    ASSERT_EQ(file.size(), static_cast<size_t>(kBigRows));
    fHolds = {"c100", "c200", "c300", "c400", "c500"};
    fServer->Release("c100");
    fServer->Release("c200");
    ASSERT_EQ(ExecDirect(fStmt, "SELECT id, v FROM big WHERE (CASE WHEN id IN (100, 200, 300, 400, 500) THEN "
                                "test_hold('c' || id) ELSE 1 END) = 1 ORDER BY id"),
              SQL_SUCCESS)
        << Records();
    SQLBIGINT id = 0;
    SQLBIGINT v = 0;
    ASSERT_EQ(SQLBindCol(fStmt, 1, SQL_C_SBIGINT, &id, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(fStmt, 2, SQL_C_SBIGINT, &v, 0, nullptr), SQL_SUCCESS);
    const auto setTimeout = [this](SQLULEN inSeconds) {
        ASSERT_EQ(SQLSetStmtAttr(fStmt, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(inSeconds), 0),
                  SQL_SUCCESS)
            << Records();
    };
    int64_t row = 0; // the rows read, the cursor on the last
    // Fetches on a thread until the server waits at the hold inHold (true),
    // or until the fetch has read the next row (false); a fetch that the
    // time-out of a busy machine stops is tried again.
    std::future<SQLRETURN> fetch;
    const auto fetchTo = [&](const std::string& inHold, bool inTimeOut) {
        for (;;) {
            id = v = -7;
            fetch = OnThread([this] { return Next(); });
            if (ReachesHold(fetch, inHold))
                return true;
            if (!Ends(fetch)) {
                ADD_FAILURE() << "the fetch after row " << row << " waits";
                for (const std::string& name : fHolds)
                    fServer->Release(name);
                fetch.wait();
                return false;
            }
            const SQLRETURN result = fetch.get();
            if (inTimeOut && result == SQL_ERROR && Records().substr(0, 6) == "HYT00 " && id == -7 && v == -7)
                continue;
            EXPECT_EQ(result, SQL_SUCCESS) << "after row " << row << ": " << Records();
            EXPECT_EQ(id, row + 1);
            EXPECT_EQ(std::to_string(v), file[static_cast<size_t>(row)][1]) << id;
            ++row;
            return false;
        }
    };
    const struct {
        const char* hold;
        bool catchingUp; // the server runs the query again to where it stood
        bool timeOut;    // the query time-out stops it, not SQLCancel
        std::vector<std::string> passed;  // holds waiting again that the server passed before this stop
        std::vector<std::string> rearmed; // holds waiting again after it
    } stops[] = {
        {"c300", false, false, {}, {}},
        {"c400", false, false, {}, {"c100", "c200"}},
        {"c100", true, true, {}, {"c100"}},
        {"c200", true, false, {"c100"}, {}},
        {"c500", false, false, {}, {"c100"}},
        {"c100", true, false, {}, {}},
    };
    for (const auto& stop : stops) {
        SCOPED_TRACE(stop.hold);
        if (stop.timeOut) {
            ASSERT_NO_FATAL_FAILURE(setTimeout(1));
        }
        SQLRETURN stopped = SQL_SUCCESS;
        for (;;) {
            while (!fetchTo(stop.hold, stop.timeOut)) {
                ASSERT_FALSE(HasFailure());
            }
            for (const std::string& passed : stop.passed)
                EXPECT_FALSE(fServer->IsHeld(passed)) << passed << " met again: the query ran again from its start";
            if (!stop.timeOut) {
                EXPECT_EQ(SQLCancel(fStmt), SQL_SUCCESS);
            }
            // A stop while the server catches up waits for the row it steps;
            // any other ends the step.
            if (stop.catchingUp) {
                ASSERT_TRUE(fServer->WaitStopSeen(stop.hold));
                fServer->Release(stop.hold);
            }
            ASSERT_TRUE(Ends(fetch));
            fServer->Release(stop.hold);
            stopped = fetch.get();
            if (stop.catchingUp || stopped != SQL_SUCCESS)
                break;
            // The row was read ahead: the fetch answers its own, and the
            // server steps the row again when a fetch asks for it.
            EXPECT_EQ(id, row + 1);
            EXPECT_EQ(std::to_string(v), file[static_cast<size_t>(row)][1]) << id;
            ++row;
            fServer->Rearm(stop.hold);
        }
        EXPECT_EQ(stopped, SQL_ERROR);
        EXPECT_EQ(Records().substr(0, 6), stop.timeOut ? "HYT00 " : "HY008 ") << Records();
        EXPECT_TRUE(id == -7 && v == -7) << "the stopped fetch wrote a bound buffer";
        if (stop.timeOut) {
            ASSERT_NO_FATAL_FAILURE(setTimeout(0));
        }
        if (&stop == &stops[0]) {
            // The rowset alone, not a window that reaches row 400.
            if (fetchTo("c400", false)) {
                ADD_FAILURE() << "the fetch after the stop reached row 400";
                fServer->Release("c400");
                fetch.wait();
            }
            ASSERT_FALSE(HasFailure());
        }
        for (const std::string& name : stop.passed)
            fServer->Release(name);
        for (const std::string& name : stop.rearmed)
            fServer->Rearm(name);
    }
    // The rest, each row once.
    for (;;) {
        id = v = -7;
        const SQLRETURN result = Next();
        if (result == SQL_NO_DATA)
            break;
        ASSERT_EQ(result, SQL_SUCCESS) << "after row " << row << ": " << Records();
        ASSERT_EQ(id, row + 1);
        ASSERT_EQ(std::to_string(v), file[static_cast<size_t>(row)][1]);
        ++row;
    }
    EXPECT_EQ(row, kBigRows);
}

INSTANTIATE_TEST_SUITE_P(Cursors, CancelledFetchThroughDriverManagerTest, ::testing::Values(false, true), CursorName);

namespace {

enum class Stop { kCancel, kTimeOut };
// The server's stop waits for the row at a hold (let go once the server has
// seen the stop), or for no row (the row outlasts the wait: its step is
// stopped).
enum class Wait { kForTheRow, kNone };
using StopCase = std::tuple<bool, Stop, Wait>; // a static cursor, the stop, the wait

std::string StopCaseName(const ::testing::TestParamInfo<StopCase>& inInfo)
{
    const auto [isStatic, stop, wait] = inInfo.param;
    return std::string(isStatic ? "Static" : "ForwardOnly") + (stop == Stop::kCancel ? "Cancel" : "TimeOut") +
           (wait == Wait::kForTheRow ? "WaitedFor" : "Outlasted");
}

// The project's server and a first page of five rows, of which the execution
// wants the first alone.
class ReadAheadThroughDriverManagerTest : public FetchThatFailsFixture, public ::testing::WithParamInterface<StopCase> {
protected:
    void SetUp() override
    {
        bool isStatic = false;
        std::tie(isStatic, fStop, fWait) = GetParam();
        Start(ServerKind::kOwn, isStatic,
              fWait == Wait::kNone ? std::vector<std::string>{"--test-stop-wait-ms", "0"} : std::vector<std::string>{},
              "DefaultPageSize = 5\n");
    }

    // Runs inCall on a thread of its own until it ends (false) or the server
    // waits at the hold inName (true); then stops it (SQLCancel, or the query
    // time-out on its own) and, where the stop waits for the row (inWaits: a
    // row past an execution's first), lets the row go once the server has
    // seen the stop. The call has ended either way.
    template <class Call>
    bool StopAtHold(std::future<SQLRETURN>& outCall, const std::string& inName, Call inCall, bool inWaits = true)
    {
        outCall = OnThread(std::move(inCall));
        if (!ReachesHold(outCall, inName)) {
            EXPECT_TRUE(Ends(outCall)) << "neither the call's end nor the hold " << inName;
            return false;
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

    // What a stopped call answers.
    const char* StopState() const { return fStop == Stop::kCancel ? "HY008 " : "HYT00 "; }

    void SetTimeOut(SQLULEN inSeconds)
    {
        ASSERT_EQ(SQLSetStmtAttr(fStmt, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(inSeconds), 0),
                  SQL_SUCCESS)
            << Records();
    }

    Stop fStop = Stop::kCancel;
    Wait fWait = Wait::kForTheRow;
};

} // namespace

// What the driver reads past the rows the application asked for (the rest
// of an execution's first page, a window's rows past the rowset) never makes
// a call fail, and a stop keeps the statement's place. The query's rows 3
// (read ahead by the execution), 7, 40, 41 and 300 take the server a while
// (holds), and a stop lands in each. A stop that the row waits for ends the
// call after it: the call answers its rows, and the next fetch reads on from
// where the server stands (row 1's hold, waiting again, is never met: the
// query never runs again). A row that outlasts the stop's wait has its step
// stopped: the call still answers when that row was only read ahead; when it
// is the row the fetch asked for, the fetch alone fails (HY008 or HYT00) and
// leaves the cursor where it stood, and the next fetch has the server run the
// query again to that row and reads on. The rows come each once, in order. A
// stop in the first row of an execution, of which nothing was read ahead,
// fails it.
TEST_P(ReadAheadThroughDriverManagerTest, AStopThatLandsInRowsReadAheadNeverFailsTheCall)
{
    if (HasFatalFailure())
        return;
    fHolds = {"first", "r1", "r3", "r7", "r40", "r41", "r300"};
    if (fStop == Stop::kTimeOut) {
        ASSERT_NO_FATAL_FAILURE(SetTimeOut(1));
    }
    std::future<SQLRETURN> call;
    ASSERT_TRUE(StopAtHold(
        call, "first",
        [this] {
            return ExecDirect(fStmt, "SELECT id, v FROM big WHERE (CASE WHEN id = 1 THEN test_hold('first') ELSE 1 "
                                     "END) = 1");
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
            if (!StopAtHold(call, name, [this] { return Next(); })) {
                const SQLRETURN result = call.get();
                // A fetch that the time-out of a busy machine stopped is tried again.
                if (fStop == Stop::kTimeOut && result == SQL_ERROR && Records().substr(0, 6) == "HYT00 ")
                    continue;
                ASSERT_EQ(result, SQL_SUCCESS) << "after row " << row << ": " << Records();
                ASSERT_EQ(Column(2), BigValue(row + 1));
                ++row;
                continue;
            }
            const SQLRETURN stopped = call.get();
            if (fWait == Wait::kNone && hold == row + 1) {
                // The row asked for outlasted the stop's wait.
                EXPECT_EQ(stopped, SQL_ERROR);
                EXPECT_EQ(Records().substr(0, 6), StopState()) << Records();
                EXPECT_EQ(Column(1), row) << "the cursor stands where it stood";
                fServer->Release(name);
                break;
            }
            ASSERT_EQ(stopped, SQL_SUCCESS) << "after row " << row << ": " << Records();
            ASSERT_EQ(Column(2), BigValue(row + 1));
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
    EXPECT_TRUE(ReadOn(row, kBigRows, BigValue));
}

INSTANTIATE_TEST_SUITE_P(Stops, ReadAheadThroughDriverManagerTest,
                         ::testing::Combine(::testing::Bool(), ::testing::Values(Stop::kCancel, Stop::kTimeOut),
                                            ::testing::Values(Wait::kForTheRow, Wait::kNone)),
                         StopCaseName);

namespace {

using ServerAndCursor = std::tuple<ServerKind, bool>;

std::string ServerAndCursorName(const ::testing::TestParamInfo<ServerAndCursor>& inInfo)
{
    return std::string(kyvo::test::ServerKindText(std::get<0>(inInfo.param))) +
           (std::get<1>(inInfo.param) ? "Static" : "ForwardOnly");
}

// Both kinds of server, each cursor type; each test starts its server.
class FetchThatFailsThroughDriverManagerTest : public FetchThatFailsFixture,
                                               public ::testing::WithParamInterface<ServerAndCursor> {
protected:
    void Start(std::vector<std::string> inExtraArgs, const std::string& inSettings)
    {
        FetchThatFailsFixture::Start(std::get<0>(GetParam()), std::get<1>(GetParam()), std::move(inExtraArgs),
                                     inSettings);
    }
};

} // namespace

// A query whose every row takes the server a moment, run again for each
// attempt: the fetch that sends the first, second, third or fourth request
// for rows is cancelled from another thread 0 to 3 ms after the server has
// it, which lands the cancel while the server works, once it has finished,
// while the reply comes, or after the call (a server without the stop request
// is slow to reply, so that the cancel mostly ends the call's wait). Rows
// are read on after each, and to the end after the last. Whichever it was, what the call answered
// holds: HY008, and the cursor stands where it stood; success, and it stands
// on the rows asked for. A cancel that finds no call running closes the
// cursor (ODBC 2's rule): the row fetched is then no longer read, and the
// test runs the query again to where it was. A static cursor's cancelled
// fetch may jump (ABSOLUTE, LAST). The rows after it come each once.
TEST_P(FetchThatFailsThroughDriverManagerTest, CancelsAtAnyMomentOfASlowQueryLeaveTheCursorReadable)
{
    // A server that does not take the stop request is slow to reply, so that
    // the call sees the cancel while it waits (it looks every 100 ms): 150 ms
    // a reply.
    const bool own = std::get<0>(GetParam()) == ServerKind::kOwn;
    Start(own ? std::vector<std::string>{} : std::vector<std::string>{"--test-delay-ms", "150"},
          "DefaultPageSize = 1\n");
    if (HasFatalFailure())
        return;
    std::mt19937 random(20261218);
    // The query run again, the cursor on row inRow (0: before the first).
    const auto open = [this](int64_t inRow) {
        SQLFreeStmt(fStmt, SQL_CLOSE);
        ASSERT_EQ(ExecDirect(fStmt, kSlowQuery), SQL_SUCCESS) << Records();
        if (fStatic && inRow > 0) {
            ASSERT_EQ(SQLFetchScroll(fStmt, SQL_FETCH_ABSOLUTE, inRow), SQL_SUCCESS) << Records();
        } else {
            for (int64_t r = 0; r < inRow; ++r)
                ASSERT_EQ(Next(), SQL_SUCCESS) << Records();
        }
    };
    const int kAttempts = own ? 8 : 4;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        ASSERT_NO_FATAL_FAILURE(open(0));
        int64_t row = 0; // the row the cursor stands on, 0 before the first
        for (int requestsToPass = attempt % 4;;) {
            // Where the fetch takes the cursor: on, or for a static cursor
            // whose fetch is to be cancelled, now and then elsewhere.
            int16_t orientation = SQL_FETCH_NEXT;
            int64_t offset = 0;
            int64_t target = row + 1;
            if (fStatic && requestsToPass == 0 && attempt % 3 != 0) {
                orientation = attempt % 3 == 1 ? SQL_FETCH_LAST : SQL_FETCH_ABSOLUTE;
                offset = orientation == SQL_FETCH_ABSOLUTE ? 1 + static_cast<int64_t>(random() % kSlowRows) : 0;
                target = orientation == SQL_FETCH_ABSOLUTE ? offset : kSlowRows;
            }
            const std::string story = "attempt " + std::to_string(attempt) + " from row " + std::to_string(row) +
                                      " to row " + std::to_string(target);
            ASSERT_LT(row, kSlowRows) << story << ": no fetch sent the request";
            const size_t requests = fServer->RequestForms().size();
            std::future<SQLRETURN> fetch = OnThread([this, orientation, offset] {
                return fStatic ? SQLFetchScroll(fStmt, orientation, offset) : SQLFetch(fStmt);
            });
            const auto deadline = std::chrono::steady_clock::now() + kCallLimit;
            while (fetch.wait_for(std::chrono::microseconds(200)) != std::future_status::ready &&
                   fServer->RequestForms().size() == requests && std::chrono::steady_clock::now() < deadline) {
            }
            const bool cancelled = fServer->RequestForms().size() > requests && requestsToPass-- == 0;
            if (cancelled) {
                std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
                EXPECT_EQ(SQLCancel(fStmt), SQL_SUCCESS) << story;
            }
            ASSERT_TRUE(Ends(fetch)) << story;
            const SQLRETURN result = fetch.get();
            if (result == SQL_ERROR) {
                ASSERT_TRUE(cancelled) << story << ": " << Records();
                ASSERT_EQ(Records().substr(0, 6), "HY008 ") << story << ": " << Records();
                if (row > 0) {
                    EXPECT_EQ(Column(1), row) << story << ": " << Records();
                    EXPECT_EQ(Column(2), SlowValue(row)) << story;
                }
            } else {
                ASSERT_EQ(result, SQL_SUCCESS) << story << ": " << Records();
                const int64_t id = Column(1);
                if (id == -1 && cancelled) {
                    // The cancel came once the fetch was over and closed the cursor.
                    ASSERT_NO_FATAL_FAILURE(open(target)) << story;
                } else {
                    ASSERT_EQ(id, target) << story;
                    EXPECT_EQ(Column(2), SlowValue(target)) << story;
                }
                row = target;
            }
            if (cancelled)
                break;
        }
        if (fStatic && row == kSlowRows) {
            ASSERT_EQ(SQLFetchScroll(fStmt, SQL_FETCH_ABSOLUTE, 1), SQL_SUCCESS) << Records();
            row = 1;
        }
        // The rows after it, and after the last attempt every row to the end.
        EXPECT_TRUE(ReadOn(row, kSlowRows, SlowValue, attempt + 1 < kAttempts ? 3 : INT64_MAX)) << "attempt " << attempt;
    }
}

// The server is lost in the middle of the reply that brings a window of
// rows (its connection closed by --test-close-in-reply: the login, the
// preparation, the execution and the first window are answered): the fetch answers 08S01 and
// writes nothing, and the rowset the driver holds stays the cursor's.
// SQLGetData reads it, SQLSetPos SQL_POSITION moves within it, and a change
// through the cursor that fails leaves the cursor on the row it stood on.
// Rowsets of three rows over pages of two.
TEST_P(FetchThatFailsThroughDriverManagerTest, ALostServerLeavesTheRowsetTheDriverHolds)
{
    Start({"--test-close-in-reply", "5"}, "DefaultPageSize = 2\n");
    if (HasFatalFailure())
        return;
    SQLINTEGER ids[3] = {};
    SQLLEN indicators[3] = {};
    SQLUSMALLINT statuses[3] = {};
    SQLULEN fetched = 0;
    ASSERT_EQ(SQLSetStmtAttr(fStmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)3, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(fStmt, SQL_ATTR_ROW_STATUS_PTR, statuses, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(fStmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
    ASSERT_EQ(ExecDirect(fStmt, "SELECT id, v FROM big ORDER BY id"), SQL_SUCCESS) << Records();
    ASSERT_EQ(SQLBindCol(fStmt, 1, SQL_C_SLONG, ids, 0, indicators), SQL_SUCCESS);
    int64_t first = 1;
    for (;; first += 3) {
        const SQLRETURN result = SQLFetchScroll(fStmt, SQL_FETCH_NEXT, 0);
        if (result != SQL_SUCCESS)
            break;
        ASSERT_EQ(fetched, 3u);
        ASSERT_EQ(ids[0], first);
        std::fill(std::begin(ids), std::end(ids), -7);
        std::fill(std::begin(statuses), std::end(statuses), uint16_t{77});
        fetched = 77;
    }
    first -= 3;
    ASSERT_GT(first, 1) << "the first rowset came: " << Records();
    for (const SQLUSMALLINT column : {1, 2}) {
        EXPECT_EQ(Records().substr(0, 6), "08S01 ") << Records();
        EXPECT_EQ(ids[0], -7) << "the failed fetch wrote a bound buffer";
        EXPECT_EQ(statuses[0], 77);
        EXPECT_EQ(fetched, 77u);
        EXPECT_EQ(Column(column), column == 1 ? first : BigValue(first)) << Records();
        EXPECT_EQ(SQLFetchScroll(fStmt, SQL_FETCH_NEXT, 0), SQL_ERROR);
    }
    for (const int to : {2, 3, 2}) {
        const int64_t id = first + to - 1;
        EXPECT_EQ(SQLSetPos(fStmt, to, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << Records();
        EXPECT_EQ(Column(1), id) << Records();
        EXPECT_EQ(Column(2), BigValue(id)) << Records();
    }
    ids[2] = 33;
    indicators[2] = sizeof(SQLINTEGER);
    EXPECT_EQ(SQLSetPos(fStmt, 3, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_ERROR);
    EXPECT_FALSE(Records().empty());
    EXPECT_EQ(Column(1), first + 1) << "the failed update moved the cursor: " << Records();
}

// Positioning on every row of rowsets of ten that cross the server's pages of
// four, 60 times over six rowsets: each SQLSetPos SQL_POSITION answers at
// once with the row, SQLGetData reads it, and the server reads no request
// for any of them (a server that does not take payload sizes could only
// answer one once the client went quiet).
TEST_P(FetchThatFailsThroughDriverManagerTest, PositioningWithinTheRowsetAsksTheServerNothing)
{
    Start({}, "DefaultPageSize = 4\n");
    if (HasFatalFailure())
        return;
    constexpr SQLULEN kRowset = 10;
    SQLULEN fetched = 0;
    ASSERT_EQ(SQLSetStmtAttr(fStmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)kRowset, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(fStmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0), SQL_SUCCESS);
    ASSERT_EQ(ExecDirect(fStmt, "SELECT id, v FROM big ORDER BY id"), SQL_SUCCESS) << Records();
    int64_t first = 1;
    for (int rowset = 0; rowset < 6; ++rowset, first += kRowset) {
        ASSERT_EQ(SQLFetchScroll(fStmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << Records();
        ASSERT_EQ(fetched, kRowset);
        const size_t requests = fServer->RequestForms().size();
        for (SQLSETPOSIROW r = kRowset; r >= 1; --r) {
            ASSERT_EQ(SQLSetPos(fStmt, r, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << Records();
            ASSERT_EQ(Column(1), first + static_cast<int64_t>(r) - 1) << Records();
            ASSERT_EQ(Column(2), BigValue(first + static_cast<int64_t>(r) - 1));
        }
        EXPECT_EQ(fServer->RequestForms().size(), requests) << "positioning sent a request";
    }
    EXPECT_EQ(CountForms("BULK-MODIFY"), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    ServersAndCursors, FetchThatFailsThroughDriverManagerTest,
    ::testing::Combine(::testing::Values(ServerKind::kOwn, ServerKind::kProtocolAlone), ::testing::Bool()),
    ServerAndCursorName);

// --- A row with which the server ends a streamed result

namespace {

// odd: rows 1 to 60 of big, whose value at row 23 is a text in a column of
// integers. A server that does not send values of their own kind ends a
// streamed result of it there (3012). side: a table to write into.
const char kOddSql[] = "CREATE TABLE odd (id INTEGER PRIMARY KEY, n INTEGER);"
                       "INSERT INTO odd SELECT id, v FROM big WHERE id <= 60;"
                       "UPDATE odd SET n = 'N/A' WHERE id = 23;"
                       "CREATE TABLE side (x INTEGER)";

// What the server is: with every extension, without values of their own
// kind (a value that its column's kind cannot carry then ends a streamed
// result), or with the protocol alone (it streams nothing: a query is
// stepped to its end before the reply).
enum class Road { kOwn, kWithoutValueKinds, kProtocolAlone };

// A result of big, id and v, that the server ends at row k with that row's
// error: the query, and what the error's record holds. SQLite's own error
// computing the row ends a stream on any server that streams; a text in a
// column of integers ends it for a server without values of their own kind,
// past the first page alone (the server settles a column's kind on the rows
// it steps before the reply, the first page and one more).
struct Ending {
    const char* name;
    std::string (*query)(int64_t inRow);
    SQLINTEGER native;
    std::string (*text)(int64_t inRow);
    int64_t firstRow; // the first row that can end the result so
};

std::vector<Ending> Endings(Road inRoad)
{
    std::vector<Ending> endings = {
        {"SQLite's error",
         [](int64_t inRow) {
             const std::string k = std::to_string(inRow);
             return "SELECT id, CASE WHEN id = " + k + " THEN abs(-9223372036854775807 - 1 + " + k +
                    " - id) ELSE v END AS v FROM big ORDER BY id";
         },
         1, [](int64_t) { return std::string("integer overflow"); }, 1}};
    if (inRoad == Road::kWithoutValueKinds)
        endings.push_back({"a value its column cannot carry",
                           [](int64_t inRow) {
                               return "SELECT id, CASE WHEN id = " + std::to_string(inRow) +
                                      " THEN 'N/A' ELSE v END AS v FROM big ORDER BY id";
                           },
                           3012, [](int64_t inRow) { return "Row " + std::to_string(inRow) + " holds in column 2 (v)"; },
                           102});
    return endings;
}

// The server of a road (with big, odd and side) and a connection; its first page
// is DefaultPageSize's default, 100 rows, unless inSettings says otherwise.
// Rowsets bound with their count, and their statuses unless asked.
class RowThatEndsTheResultFixture : public FetchThatFailsFixture {
protected:
    void Start(Road inRoad, bool inStatic, std::vector<std::string> inExtraArgs = {},
               const std::string& inSettings = "")
    {
        if (inRoad == Road::kWithoutValueKinds)
            inExtraArgs.push_back("--test-no-value-kinds");
        FetchThatFailsFixture::Start(inRoad == Road::kProtocolAlone ? ServerKind::kProtocolAlone : ServerKind::kOwn,
                                     inStatic, std::move(inExtraArgs), inSettings);
        if (HasFatalFailure())
            return;
        ASSERT_EQ(ExecDirect(fStmt, kOddSql), SQL_SUCCESS) << Records();
    }

    // Runs the query with rowsets of inRowset rows (with or without their
    // statuses): column 1 bound as an integer, column 2 as text. Answers
    // what the execution did.
    SQLRETURN Open(const std::string& inQuery, SQLULEN inRowset, bool inStatuses = true)
    {
        SQLFreeStmt(fStmt, SQL_CLOSE);
        SQLFreeStmt(fStmt, SQL_UNBIND);
        fIds.assign(inRowset, 0);
        fTexts.assign(inRowset, Text{});
        fIndicators.assign(inRowset, 0);
        fStatuses.assign(inRowset, 0);
        EXPECT_EQ(SQLSetStmtAttr(fStmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)inRowset, 0), SQL_SUCCESS);
        EXPECT_EQ(SQLSetStmtAttr(fStmt, SQL_ATTR_ROW_STATUS_PTR, inStatuses ? fStatuses.data() : nullptr, 0),
                  SQL_SUCCESS);
        EXPECT_EQ(SQLSetStmtAttr(fStmt, SQL_ATTR_ROWS_FETCHED_PTR, &fFetched, 0), SQL_SUCCESS);
        EXPECT_EQ(SQLBindCol(fStmt, 1, SQL_C_SLONG, fIds.data(), 0, nullptr), SQL_SUCCESS);
        EXPECT_EQ(SQLBindCol(fStmt, 2, SQL_C_CHAR, fTexts.data(), sizeof(Text), fIndicators.data()), SQL_SUCCESS);
        return ExecDirect(fStmt, inQuery);
    }
    // Marks what a fetch writes.
    void Mark()
    {
        std::fill(fIds.begin(), fIds.end(), -7);
        std::fill(fTexts.begin(), fTexts.end(), Text{'x'});
        std::fill(fIndicators.begin(), fIndicators.end(), -7);
        std::fill(fStatuses.begin(), fStatuses.end(), SQLUSMALLINT{77});
        fFetched = 77;
    }
    // Whether row r of the rowset buffers holds inRow of the file, or was left
    // as Mark left it.
    ::testing::AssertionResult Holds(size_t inIndex, const std::vector<std::string>& inRow)
    {
        if (std::to_string(fIds[inIndex]) != inRow[0] || std::string(fTexts[inIndex].data()) != inRow[1] ||
            fIndicators[inIndex] != static_cast<SQLLEN>(inRow[1].size()))
            return ::testing::AssertionFailure() << "row " << inIndex + 1 << " of the rowset holds " << fIds[inIndex]
                                                 << ", \"" << fTexts[inIndex].data() << "\"; the file " << inRow[0]
                                                 << ", " << inRow[1];
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult Unwritten(size_t inIndex)
    {
        if (fIds[inIndex] != -7 || fTexts[inIndex][0] != 'x' || fIndicators[inIndex] != -7)
            return ::testing::AssertionFailure() << "row " << inIndex + 1 << " of the rowset buffers was written";
        return ::testing::AssertionSuccess();
    }
    // The text of column 2 of the cursor's row read with SQLGetData.
    std::string Text2()
    {
        char text[32] = {};
        SQLLEN indicator = 0;
        if (SQLGetData(fStmt, 2, SQL_C_CHAR, text, sizeof text, &indicator) != SQL_SUCCESS)
            return "(" + Records() + ")";
        return text;
    }
    // A number field of the statement's first record (-7 when it cannot be read).
    template <class T>
    T FirstRecord(SQLSMALLINT inField)
    {
        T value = -7;
        SQLSMALLINT length = 0;
        if (SQLGetDiagFieldW(SQL_HANDLE_STMT, fStmt, 1, inField, &value, 0, &length) != SQL_SUCCESS)
            return -7;
        return value;
    }
    SQLLEN FirstRecordRow() { return FirstRecord<SQLLEN>(SQL_DIAG_ROW_NUMBER); }
    SQLINTEGER FirstRecordNative() { return FirstRecord<SQLINTEGER>(SQL_DIAG_NATIVE); }
    // Whether the statement's records are the error of inEnding at row inRow.
    ::testing::AssertionResult IsTheError(const Ending& inEnding, int64_t inRow)
    {
        const std::string text = Records();
        if (text.rfind("HY000 ", 0) == 0 && text.find(inEnding.text(inRow)) != std::string::npos &&
            FirstRecordNative() == inEnding.native)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << text << " native " << FirstRecordNative();
    }

    using Text = std::array<char, 32>;
    std::vector<SQLINTEGER> fIds;
    std::vector<Text> fTexts;
    std::vector<SQLLEN> fIndicators;
    std::vector<SQLUSMALLINT> fStatuses;
    SQLULEN fFetched = 0;
};

// How the failing result is read: the rowset, whether its statuses are
// bound, and whether another statement of the connection writes after the
// first fetch (the server then reads the result on to the failing row first).
struct Reading {
    const char* name;
    SQLULEN rowset;
    bool statuses;
    bool write;
};

constexpr Reading kReadings[] = {
    {"rowsets of 1", 1, true, false},
    {"rowsets of 10", 10, true, false},
    {"rowsets of 10 without statuses", 10, false, false},
    {"rowsets of 10, a write after the first fetch", 10, true, true},
    {"rowsets of 100", 100, true, false},
};

// The rows at which the result fails, for rowsets of inRowset rows: the
// first two, the ends of the first rowsets, the end of the server's first
// page (100 rows, and the row it steps after them), the ends of the first
// rowsets after it, and the last row of big.
std::set<int64_t> FailingRows(int64_t inRowset)
{
    const int64_t after = (102 / inRowset + 1) * inRowset;
    std::set<int64_t> rows = {1,   2,   inRowset - 1, inRowset, inRowset + 1, 100, 101,
                              102, after - 1, after, after + 1, kBigRows};
    rows.erase(0);
    return rows;
}

using RoadAndCursor = std::tuple<Road, bool>;

std::string RoadAndCursorName(const ::testing::TestParamInfo<RoadAndCursor>& inInfo)
{
    const Road road = std::get<0>(inInfo.param);
    return std::string(road == Road::kOwn                 ? "OwnServer"
                       : road == Road::kWithoutValueKinds ? "WithoutValueKinds"
                                                          : "ProtocolAlone") +
           (std::get<1>(inInfo.param) ? "Static" : "ForwardOnly");
}

class RowThatEndsTheResultThroughDriverManagerTest : public RowThatEndsTheResultFixture,
                                                     public ::testing::WithParamInterface<RoadAndCursor> {
protected:
    void SetUp() override { Start(std::get<0>(GetParam()), std::get<1>(GetParam())); }

    // Reads the result that inEnding ends at row inRow as inReading says,
    // through the fetch that reaches that row and two more.
    void ReadToTheError(const Ending& inEnding, const Reading& inReading, int64_t inRow, SQLHSTMT inWriter)
    {
        const SQLULEN rowset = inReading.rowset;
        const kyvo::test::Rows file = kyvo::test::FileRows(
            fServer->DatabasePath(), "SELECT id, v FROM big WHERE id < " + std::to_string(inRow) + " ORDER BY id");
        ASSERT_EQ(file.size(), static_cast<size_t>(inRow - 1));
        // The error, as the fetch of that row alone gives it.
        const auto records = [&] { return IsTheError(inEnding, inRow); };
        const SQLRETURN executed = Open(inEnding.query(inRow), rowset, inReading.statuses);
        if (std::get<0>(GetParam()) == Road::kProtocolAlone || inRow == 1) {
            // Stepped to that row before the reply, or failing first: the
            // execution fails.
            EXPECT_EQ(executed, SQL_ERROR);
            EXPECT_TRUE(records());
            return;
        }
        ASSERT_EQ(executed, SQL_SUCCESS) << Records();
        const auto statusesAre = [&](size_t inBefore) {
            for (size_t r = 0; r < rowset && inReading.statuses; ++r) {
                const SQLUSMALLINT expected = r < inBefore ? SQL_ROW_SUCCESS : SQL_ROW_ERROR;
                if (fStatuses[r] != expected)
                    return ::testing::AssertionFailure() << "row " << r + 1 << " of the rowset: status " << fStatuses[r];
            }
            return ::testing::AssertionSuccess();
        };
        // The rowsets before it, each whole.
        int64_t first = 1;
        bool wrote = !inReading.write;
        SQLRETURN result = SQL_SUCCESS;
        for (;; first += static_cast<int64_t>(rowset)) {
            Mark();
            result = Next();
            if (!wrote) {
                ASSERT_EQ(ExecDirect(inWriter, "INSERT INTO side VALUES (1)"), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, inWriter);
                wrote = true;
            }
            if (first + static_cast<int64_t>(rowset) > inRow)
                break;
            ASSERT_EQ(result, SQL_SUCCESS) << first << " " << Records();
            ASSERT_EQ(fFetched, rowset);
            ASSERT_TRUE(statusesAre(rowset));
            for (size_t r = 0; r < rowset; ++r)
                ASSERT_TRUE(Holds(r, file[static_cast<size_t>(first) - 1 + r]));
        }
        // The rowset that holds it.
        EXPECT_TRUE(records());
        const auto before = static_cast<size_t>(inRow - first);
        if (before == 0) {
            EXPECT_EQ(result, SQL_ERROR);
            EXPECT_EQ(fFetched, 77u);
            EXPECT_EQ(fStatuses[0], 77);
            EXPECT_TRUE(Unwritten(0));
            if (first > 1) {
                EXPECT_EQ(Column(1), first - static_cast<int64_t>(rowset)) << "the failed fetch moved the cursor";
            }
        } else {
            ASSERT_EQ(result, SQL_SUCCESS_WITH_INFO) << Records();
            EXPECT_EQ(FirstRecordRow(), static_cast<SQLLEN>(before + 1));
            EXPECT_EQ(fFetched, rowset) << "a count short of the rowset says that the result ended";
            EXPECT_TRUE(statusesAre(before));
            for (size_t r = 0; r < rowset; ++r)
                EXPECT_TRUE(r < before ? Holds(r, file[static_cast<size_t>(first) - 1 + r]) : Unwritten(r));
            // The cursor moves onto every row of it: those before the
            // failing row read as the file has them, the others not at all.
            for (size_t r = rowset; r >= 1; --r) {
                ASSERT_EQ(SQLSetPos(fStmt, r, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << Records();
                if (r <= before) {
                    EXPECT_EQ(Text2(), file[static_cast<size_t>(first) - 2 + r][1]);
                } else {
                    char text[32] = {};
                    SQLLEN indicator = 0;
                    EXPECT_EQ(SQLGetData(fStmt, 2, SQL_C_CHAR, text, sizeof text, &indicator), SQL_ERROR) << r;
                    EXPECT_EQ(Records().substr(0, 6), "HY109 ") << Records();
                }
            }
        }
        // Every fetch after it fails with its error and writes nothing; a
        // static cursor's move to the end too, and it scrolls back to the
        // first rows.
        for (int again = 0; again < 2; ++again) {
            Mark();
            EXPECT_EQ(Next(), SQL_ERROR);
            EXPECT_TRUE(records());
            EXPECT_EQ(fFetched, 77u);
            EXPECT_EQ(fStatuses[0], 77);
            EXPECT_TRUE(Unwritten(0));
        }
        if (fStatic) {
            Mark();
            EXPECT_EQ(SQLFetchScroll(fStmt, SQL_FETCH_LAST, 0), SQL_ERROR);
            EXPECT_TRUE(records());
            EXPECT_EQ(fFetched, 77u);
            const SQLRETURN back = SQLFetchScroll(fStmt, SQL_FETCH_ABSOLUTE, 1);
            const size_t rows = std::min<size_t>(rowset, static_cast<size_t>(inRow - 1));
            EXPECT_EQ(back, static_cast<int64_t>(rowset) < inRow ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO) << Records();
            EXPECT_EQ(fFetched, rowset);
            for (size_t r = 0; r < rows; ++r)
                EXPECT_TRUE(Holds(r, file[r]));
        }
    }
};

} // namespace

// A result that the server ends at a row with that row's error (SQLite's,
// or a value its column cannot carry) is read with rowsets of 1, 10 and 100
// rows, the failing row at each end of a rowset, of the server's first page
// and of the result (FailingRows), after a write on the same connection too.
// Each rowset before it arrives whole, its rows those of the file. The
// rowset that holds it fetches the rows before it (their values those of
// the file), and no place of it says that the result ended: that row and
// every row after it are SQL_ROW_ERROR, the rows fetched count the whole
// rowset, and the fetch answers SQL_SUCCESS_WITH_INFO with the error, whose
// record's row number is that row's in the rowset (without statuses, the
// count and the return say the same). The cursor moves onto each row of it;
// SQLGetData reads those before the failing row and refuses the others
// (HY109). A rowset that begins with it fails whole and writes nothing, as
// does every fetch after it, never SQL_NO_DATA; a static cursor's move to
// the last row fails too, and it scrolls back to the first rows. A server
// that steps the query before it replies fails the execution instead, as
// does any server when the first row fails.
TEST_P(RowThatEndsTheResultThroughDriverManagerTest, NoPlaceOfTheRowsetThatHoldsItSaysTheResultEnded)
{
    if (HasFatalFailure())
        return;
    SQLHSTMT writer = SQL_NULL_HANDLE;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, fDbc, &writer), SQL_SUCCESS);
    for (const Ending& ending : Endings(std::get<0>(GetParam()))) {
        for (const Reading& reading : kReadings) {
            for (const int64_t row : FailingRows(static_cast<int64_t>(reading.rowset))) {
                if (row < ending.firstRow)
                    continue;
                SCOPED_TRACE(std::string(ending.name) + ", " + reading.name + ", failing row " + std::to_string(row));
                ASSERT_NO_FATAL_FAILURE(ReadToTheError(ending, reading, row, writer));
            }
        }
    }
    SQLFreeHandle(SQL_HANDLE_STMT, writer);
}

INSTANTIATE_TEST_SUITE_P(RoadsAndCursors, RowThatEndsTheResultThroughDriverManagerTest,
                         ::testing::Combine(::testing::Values(Road::kOwn, Road::kWithoutValueKinds,
                                                              Road::kProtocolAlone),
                                            ::testing::Bool()),
                         RoadAndCursorName);

namespace {

// A move of a static cursor: its orientation, and its offset from the row
// that ends the result (k), the rowset's size and the first row of the
// cursor's rowset (at).
struct Move {
    const char* name;
    SQLSMALLINT orientation;
    SQLLEN (*offset)(int64_t inK, int64_t inRowset, int64_t inAt);
};

constexpr Move kMoves[] = {
    {"FIRST", SQL_FETCH_FIRST, [](int64_t, int64_t, int64_t) -> SQLLEN { return 0; }},
    {"PRIOR", SQL_FETCH_PRIOR, [](int64_t, int64_t, int64_t) -> SQLLEN { return 0; }},
    {"RELATIVE 0, its rowset again", SQL_FETCH_RELATIVE, [](int64_t, int64_t, int64_t) -> SQLLEN { return 0; }},
    {"RELATIVE -3", SQL_FETCH_RELATIVE, [](int64_t, int64_t, int64_t) -> SQLLEN { return -3; }},
    {"ABSOLUTE 1", SQL_FETCH_ABSOLUTE, [](int64_t, int64_t, int64_t) -> SQLLEN { return 1; }},
    {"ABSOLUTE to the last rowset before it", SQL_FETCH_ABSOLUTE,
     [](int64_t inK, int64_t inRowset, int64_t) -> SQLLEN { return inK - inRowset; }},
    {"ABSOLUTE to the first rowset that holds it", SQL_FETCH_ABSOLUTE,
     [](int64_t inK, int64_t inRowset, int64_t) -> SQLLEN { return inK - inRowset + 1; }},
    {"ABSOLUTE to it", SQL_FETCH_ABSOLUTE, [](int64_t inK, int64_t, int64_t) -> SQLLEN { return inK; }},
    {"ABSOLUTE past it", SQL_FETCH_ABSOLUTE, [](int64_t inK, int64_t, int64_t) -> SQLLEN { return inK + 5; }},
    {"ABSOLUTE past the rows of the query", SQL_FETCH_ABSOLUTE,
     [](int64_t, int64_t, int64_t) -> SQLLEN { return kBigRows + 5; }},
    {"ABSOLUTE -1, from the end", SQL_FETCH_ABSOLUTE, [](int64_t, int64_t, int64_t) -> SQLLEN { return -1; }},
    {"LAST", SQL_FETCH_LAST, [](int64_t, int64_t, int64_t) -> SQLLEN { return 0; }},
    {"NEXT", SQL_FETCH_NEXT, [](int64_t, int64_t, int64_t) -> SQLLEN { return 0; }},
    {"RELATIVE onto it", SQL_FETCH_RELATIVE, [](int64_t inK, int64_t, int64_t inAt) -> SQLLEN { return inK - inAt; }},
};

// The first row of the rowset a move asks for; INT64_MAX for the moves
// that count from the end, which the result never reaches.
int64_t Target(const Move& inMove, SQLLEN inOffset, int64_t inRowset, int64_t inAt)
{
    switch (inMove.orientation) {
    case SQL_FETCH_FIRST: return 1;
    case SQL_FETCH_PRIOR: return inAt - inRowset;
    case SQL_FETCH_NEXT: return inAt + inRowset;
    case SQL_FETCH_RELATIVE: return inAt + inOffset;
    case SQL_FETCH_ABSOLUTE: return inOffset > 0 ? inOffset : INT64_MAX;
    default: return INT64_MAX;
    }
}

// A static cursor over a result that a server without values of their own
// kind ends at a row (SQLite's error, or a value its column cannot carry).
class StaticCursorAfterTheRowThatEndsTheResultThroughDriverManagerTest : public RowThatEndsTheResultFixture {
protected:
    void SetUp() override { Start(Road::kWithoutValueKinds, true); }

    // What the fetch of the rowset from row inFirst answered and wrote, as
    // the row inRow that ends the result allows: the rows before it as the
    // file has them; a rowset that reaches it holds those rows and marks the
    // others SQL_ROW_ERROR, with the error; a rowset that begins at it or
    // after it fails whole and writes nothing.
    ::testing::AssertionResult Fetched(SQLRETURN inResult, int64_t inFirst, const Ending& inEnding, int64_t inRow,
                                       const kyvo::test::Rows& inFile)
    {
        const auto rowset = static_cast<int64_t>(fIds.size());
        if (inFirst >= inRow) {
            if (inResult != SQL_ERROR || fFetched != 77u || fStatuses[0] != 77 || !Unwritten(0))
                return ::testing::AssertionFailure() << "the rowset from row " << inFirst << " answered " << inResult
                                                     << ", " << fFetched << " rows: " << Records();
            return IsTheError(inEnding, inRow);
        }
        const int64_t before = std::min(rowset, inRow - inFirst);
        if (inResult != (before == rowset ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO) ||
            fFetched != static_cast<SQLULEN>(rowset))
            return ::testing::AssertionFailure() << "the rowset from row " << inFirst << " answered " << inResult
                                                 << ", " << fFetched << " rows: " << Records();
        for (int64_t r = 0; r < rowset; ++r) {
            const size_t index = static_cast<size_t>(r);
            if (fStatuses[index] != (r < before ? SQL_ROW_SUCCESS : SQL_ROW_ERROR))
                return ::testing::AssertionFailure() << "row " << r + 1 << " of the rowset from row " << inFirst
                                                     << ": status " << fStatuses[index];
            ::testing::AssertionResult holds =
                r < before ? Holds(index, inFile[static_cast<size_t>(inFirst + r - 1)]) : Unwritten(index);
            if (!holds)
                return holds << " (the rowset from row " << inFirst << ")";
        }
        return before == rowset ? ::testing::AssertionSuccess() : IsTheError(inEnding, inRow);
    }
};

} // namespace

// After the fetch that met the row that ends its result, a static cursor's
// moves whose rowset ends before that row (FIRST, PRIOR, RELATIVE and
// ABSOLUTE to rows before it, its own rowset again) return their rows as
// the file has them; a rowset that begins before it and reaches it returns
// the rows before it with the error, the others SQL_ROW_ERROR; every move
// whose rowset begins at it or after it, and every move from the end (LAST,
// ABSOLUTE -1), fails with its error and writes nothing. From a rowset
// before it the cursor reads on with NEXT to the same rows and the same
// error, and a move that failed leaves it where it stood.
TEST_F(StaticCursorAfterTheRowThatEndsTheResultThroughDriverManagerTest, OnlyTheMovesThatReachItFail)
{
    if (HasFatalFailure())
        return;
    // The rowset's size and the row that ends the result: one row a
    // rowset, and rowsets of ten whose row it begins or falls within.
    const std::pair<int64_t, int64_t> cases[] = {{1, 125}, {10, 121}, {10, 125}};
    for (const Ending& ending : Endings(Road::kWithoutValueKinds)) {
        for (const auto& [rowset, row] : cases) {
            const kyvo::test::Rows file = kyvo::test::FileRows(
                fServer->DatabasePath(), "SELECT id, v FROM big WHERE id < " + std::to_string(row) + " ORDER BY id");
            ASSERT_EQ(file.size(), static_cast<size_t>(row - 1));
            for (const Move& move : kMoves) {
                SCOPED_TRACE(std::string(ending.name) + ", rowsets of " + std::to_string(rowset) + ", failing row " +
                             std::to_string(row) + ", " + move.name);
                ASSERT_EQ(Open(ending.query(row), static_cast<SQLULEN>(rowset)), SQL_SUCCESS) << Records();
                // NEXT to the fetch that fails.
                int64_t at = 1 - rowset;
                for (;;) {
                    Mark();
                    const SQLRETURN result = Next();
                    ASSERT_TRUE(Fetched(result, at + rowset, ending, row, file));
                    if (result == SQL_ERROR)
                        break;
                    at += rowset;
                }
                const SQLLEN offset = move.offset(row, rowset, at);
                const int64_t first = Target(move, offset, rowset, at);
                Mark();
                const SQLRETURN moved = SQLFetchScroll(fStmt, move.orientation, offset);
                ASSERT_TRUE(Fetched(moved, first, ending, row, file));
                if (moved == SQL_ERROR) {
                    Mark();
                    EXPECT_TRUE(Fetched(SQLFetchScroll(fStmt, SQL_FETCH_RELATIVE, 0), at, ending, row, file))
                        << "the failed move left the cursor elsewhere";
                    continue;
                }
                for (int64_t from = first + rowset; from < row + rowset; from += rowset) {
                    Mark();
                    const SQLRETURN result = Next();
                    ASSERT_TRUE(Fetched(result, from, ending, row, file));
                    if (result == SQL_ERROR)
                        break;
                }
            }
        }
    }
}

namespace {

// The project's server, a connection of an ODBC 2 application beside the
// fixture's.
class RowThatEndsTheResultForODBC2ThroughDriverManagerTest : public RowThatEndsTheResultFixture {
protected:
    void SetUp() override
    {
        Start(Road::kOwn, false);
        if (HasFatalFailure())
            return;
        ASSERT_EQ(SQLAllocEnv(&fOldEnv), SQL_SUCCESS);
        ASSERT_EQ(SQLSetEnvAttr(fOldEnv, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC2, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLAllocConnect(fOldEnv, &fOldDbc), SQL_SUCCESS);
        std::wstring login = DataSourceLogin("KyvoFetchFails", *fServer);
        ASSERT_TRUE(SQL_SUCCEEDED(
            SQLDriverConnectW(fOldDbc, nullptr, login.data(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)))
            << Records(SQL_HANDLE_DBC, fOldDbc);
    }
    void TearDown() override
    {
        if (fOldDbc != SQL_NULL_HANDLE) {
            SQLDisconnect(fOldDbc);
            SQLFreeConnect(fOldDbc);
        }
        if (fOldEnv != SQL_NULL_HANDLE)
            SQLFreeEnv(fOldEnv);
        RowThatEndsTheResultFixture::TearDown();
    }

    SQLHENV fOldEnv = SQL_NULL_HANDLE;
    SQLHDBC fOldDbc = SQL_NULL_HANDLE;
};

} // namespace

// An ODBC 2 application sets its rowset of ten rows (SQL_ATTR_ROW_ARRAY_SIZE,
// the rowset of SQLFetch and SQLFetchScroll) and reads a result that fails
// at row 15 with SQLFetchScroll on a static cursor (SQLSetScrollOptions) or
// SQLFetch on a forward-only one: the second rowset holds rows 11 to 14, the
// rows from 15 on are SQL_ROW_ERROR and the count is ten; every fetch after
// it fails with the error.
TEST_F(RowThatEndsTheResultForODBC2ThroughDriverManagerTest, ItsCountAndStatusesSayTheSame)
{
    if (HasFatalFailure())
        return;
    for (const bool scrolls : {true, false}) {
        SCOPED_TRACE(scrolls ? "SQLFetchScroll, static" : "SQLFetch, forward-only");
        SQLHSTMT statement = SQL_NULL_HANDLE;
        ASSERT_EQ(SQLAllocStmt(fOldDbc, &statement), SQL_SUCCESS);
        auto records = [&] { return Records(SQL_HANDLE_STMT, statement); };
        if (scrolls) {
            ASSERT_EQ(SQLSetScrollOptions(statement, SQL_CONCUR_READ_ONLY, SQL_SCROLL_STATIC, 10), SQL_SUCCESS)
                << records();
        }
        ASSERT_EQ(SQLSetStmtAttr(statement, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)10, 0), SQL_SUCCESS) << records();
        SQLULEN count = 77;
        SQLUSMALLINT statuses[10] = {};
        SQLINTEGER ids[10] = {};
        ASSERT_EQ(SQLSetStmtAttr(statement, SQL_ATTR_ROWS_FETCHED_PTR, &count, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLSetStmtAttr(statement, SQL_ATTR_ROW_STATUS_PTR, statuses, 0), SQL_SUCCESS);
        ASSERT_EQ(SQLBindCol(statement, 1, SQL_C_SLONG, ids, 0, nullptr), SQL_SUCCESS);
        ASSERT_EQ(ExecDirect(statement, Endings(Road::kOwn)[0].query(15)), SQL_SUCCESS) << records();
        const auto fetch = [&] { return scrolls ? SQLFetchScroll(statement, SQL_FETCH_NEXT, 0) : SQLFetch(statement); };
        ASSERT_EQ(fetch(), SQL_SUCCESS) << records();
        EXPECT_EQ(count, 10u);
        EXPECT_EQ(ids[9], 10);
        std::fill(std::begin(ids), std::end(ids), -7);
        EXPECT_EQ(fetch(), SQL_SUCCESS_WITH_INFO) << records();
        EXPECT_NE(records().find("integer overflow"), std::string::npos) << records();
        EXPECT_EQ(count, 10u) << "a short count says that the result ended";
        for (size_t r = 0; r < 10; ++r) {
            EXPECT_EQ(statuses[r], r < 4 ? SQL_ROW_SUCCESS : SQL_ROW_ERROR) << r;
            EXPECT_EQ(ids[r], r < 4 ? static_cast<SQLINTEGER>(11 + r) : -7) << r;
        }
        for (int again = 0; again < 2; ++again) {
            count = 77;
            EXPECT_EQ(fetch(), SQL_ERROR);
            EXPECT_NE(records().find("integer overflow"), std::string::npos) << records();
            EXPECT_EQ(count, 77u);
        }
        SQLFreeStmt(statement, SQL_DROP);
    }
}

namespace {

// A static cursor over odd from a server without values of their own kind:
// its result ends at row 23, whose value is a text in a column of integers.
class RowThatEndsTheResultChangesThroughDriverManagerTest : public RowThatEndsTheResultFixture {
protected:
    void StartWithout(std::vector<std::string> inExtraArgs = {})
    {
        Start(Road::kWithoutValueKinds, true, std::move(inExtraArgs), "DefaultPageSize = 2\n");
    }
    // Fetches rowsets of five rows up to the one that holds row 23 (rows 21
    // to 25), and answers what its fetch did.
    SQLRETURN FetchToTheEnd()
    {
        if (Open("SELECT id, n FROM odd ORDER BY id", 5) != SQL_SUCCESS)
            return SQL_INVALID_HANDLE;
        for (int rowset = 0; rowset < 4; ++rowset)
            if (Next() != SQL_SUCCESS)
                return SQL_INVALID_HANDLE;
        Mark();
        return Next();
    }
};

} // namespace

// The rows before the one in error change through the cursor, each alone or
// with the whole rowset; that row and the rows after it, which the fetch
// could not fetch, are refused each alone (HY109; 01S01 in a change of the
// whole rowset, their statuses SQL_ROW_ERROR), and nothing is sent for them:
// the file keeps them as they were, and has the others' changes.
TEST_F(RowThatEndsTheResultChangesThroughDriverManagerTest, TheRowsBeforeItChangeAndTheOthersAreRefused)
{
    ASSERT_NO_FATAL_FAILURE(StartWithout());
    ASSERT_EQ(FetchToTheEnd(), SQL_SUCCESS_WITH_INFO) << Records();
    ASSERT_EQ(fFetched, 5u);
    const std::string path = fServer->DatabasePath();
    const auto fileRows = [&] { return kyvo::test::FileRows(path, "SELECT id, n FROM odd WHERE id BETWEEN 21 AND 25"); };
    const kyvo::test::Rows stored = {{"21", "210"}, {"22", "220"}, {"23", "N/A"}, {"24", "240"}, {"25", "250"}};
    ASSERT_EQ(fileRows(), stored);

    std::strcpy(fTexts[1].data(), "777");
    fIndicators[1] = SQL_NTS;
    ASSERT_EQ(SQLSetPos(fStmt, 2, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << Records();
    for (const SQLSETPOSIROW row : {3, 4, 5}) {
        for (const SQLUSMALLINT operation : {SQL_UPDATE, SQL_DELETE}) {
            std::strcpy(fTexts[row - 1].data(), "888");
            fIndicators[row - 1] = SQL_NTS;
            EXPECT_EQ(SQLSetPos(fStmt, row, operation, SQL_LOCK_NO_CHANGE), SQL_ERROR) << row;
            EXPECT_EQ(Records().substr(0, 6), "HY109 ") << Records();
        }
    }
    kyvo::test::Rows expected = stored;
    expected[1][1] = "777";
    EXPECT_EQ(fileRows(), expected);

    ASSERT_EQ(SQLSetPos(fStmt, 0, SQL_DELETE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS_WITH_INFO) << Records();
    // An 01S01 for each of rows 3 to 5, in an order of ODBC's choosing.
    std::multiset<SQLLEN> refused;
    SQLLEN row = 0;
    for (SQLSMALLINT record = 1;
         SQLGetDiagFieldW(SQL_HANDLE_STMT, fStmt, record, SQL_DIAG_ROW_NUMBER, &row, 0, nullptr) == SQL_SUCCESS;
         ++record)
        refused.insert(row);
    EXPECT_EQ(refused, (std::multiset<SQLLEN>{3, 4, 5})) << Records();
    EXPECT_EQ(kyvo::test::States(SQL_HANDLE_STMT, fStmt), (std::vector<std::string>(3, "01S01"))) << Records();
    EXPECT_EQ(fStatuses[0], SQL_ROW_DELETED);
    EXPECT_EQ(fStatuses[1], SQL_ROW_DELETED);
    for (size_t r = 2; r < 5; ++r)
        EXPECT_EQ(fStatuses[r], SQL_ROW_ERROR) << r;
    EXPECT_EQ(fileRows(), (kyvo::test::Rows{{"23", "N/A"}, {"24", "240"}, {"25", "250"}}));
    // The result still ends there.
    EXPECT_EQ(Next(), SQL_ERROR);
    EXPECT_NE(Records().find("Row 23 holds in column 2 (n)"), std::string::npos) << Records();
}

// The server is lost while it answers the request that would tell why the
// window ended before the rowset's last row (its connection closed in that
// reply): that is no error of the row, and the fetch fails whole (08S01),
// writing nothing, the cursor on the rowset before.
TEST_F(RowThatEndsTheResultChangesThroughDriverManagerTest, ALostServerIsNoErrorOfTheRow)
{
    ASSERT_NO_FATAL_FAILURE(StartWithout());
    ASSERT_EQ(FetchToTheEnd(), SQL_SUCCESS_WITH_INFO) << Records();
    // The request that asked from row 23 on was the last.
    const std::vector<std::string> forms = fServer->RequestForms();
    ASSERT_FALSE(forms.empty());
    ASSERT_EQ(forms.back().rfind("FETCH-RESULT", 0), 0u) << forms.back();
    FreeHandles();
    ASSERT_NO_FATAL_FAILURE(StartWithout({"--test-close-in-reply", std::to_string(forms.size())}));
    EXPECT_EQ(FetchToTheEnd(), SQL_ERROR);
    EXPECT_EQ(Records().substr(0, 6), "08S01 ") << Records();
    EXPECT_EQ(fFetched, 77u);
    for (size_t r = 0; r < 5; ++r) {
        EXPECT_EQ(fStatuses[r], 77);
        EXPECT_TRUE(Unwritten(r));
    }
    EXPECT_EQ(Column(1), 16);
    EXPECT_EQ(Text2(), "160");
}
