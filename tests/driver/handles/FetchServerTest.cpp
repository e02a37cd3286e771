// Fetching against the project's server: results larger than the first page
// read window by window, every fetch orientation with rowsets of one and of
// several rows, column-wise and row-wise binding with indicators and row
// status, SQLGetData piece by piece, and the server's stop status.
#include "ServerStatementSupport_p.h"

#include "CHConnection.h"
#include "CHDescriptor.h"
#include "CHStatement.h"
#include "ODBCInternal.h"
#include "ODBCInternalExecute.h"
#include "StringUtils.h"
#include "XBsdTCPSocket.h"

#include <sql.h>
#include <sqlext.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace qurn;

namespace {

using kyvo::test::DiagTexts;

// Ten rows: id 1 to 10, name "n1" to "n10" (NULL for id 4), first page of 4 rows.
std::string TenRows()
{
    std::string sql = "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, data BLOB);";
    for (int i = 1; i <= 10; ++i) {
        sql += "INSERT INTO t (id, name) VALUES (" + std::to_string(i) + ", " +
               (i == 4 ? std::string("NULL") : "'n" + std::to_string(i) + "'") + ");";
    }
    sql += "CREATE TABLE longs (txt TEXT, bin BLOB, big INTEGER);"
           "INSERT INTO longs VALUES ('abcdef', X'0102030405', 300);";
    return sql;
}

class FetchServer : public kyvo::test::ServerStatementFixture {
protected:
    static kyvo::test::LiteServerOptions Options(std::vector<std::string> inArgs = {})
    {
        kyvo::test::LiteServerOptions options;
        options.initSql = TenRows();
        options.extraArgs = std::move(inArgs);
        return options;
    }

    explicit FetchServer(kyvo::test::LiteServerOptions inOptions = Options())
        : fServer(inOptions)
    {
    }

    void SetUp() override
    {
        ASSERT_TRUE(fServer.Started()) << fServer.Error();
        StDriverLock lock;
        ConnectTo(fServer);
        if (HasFatalFailure())
            return;
        // A small first page, so that ten rows need several windows.
        fConnection->_SetExecuteHeaderTexts(VString("4"), VString());
        fStatement = NewStatement();
        ASSERT_NE(fStatement, nullptr);
    }

    int16_t ExecDirect(const char* inSQL) { return kyvo::test::ExecDirect(*fStatement, inSQL); }
    int16_t GetData(uint16_t inColumn, int16_t inType, void* outData, int64_t inLength, int64_t* outIndicator)
    {
        fStatement->FlushErrors();
        return fStatement->GetData(inColumn, inType, outData, inLength, outIndicator);
    }
    std::string States() { return DiagTexts(*fStatement); }
    // Rowsets of inRowset rows of (id, a value of C type inType): the ids
    // without indicators, the values' indicators, the statuses and the count.
    void BindRowsets(uint64_t inRowset, int32_t* outIds, int16_t inType, void* outValues, int64_t inValueLength,
                     int64_t* outIndicators, uint16_t* outStatus, uint64_t* outFetched)
    {
        SetRowset(inRowset);
        internalSQLBindCol(fStatement, 1, SQL_C_SLONG, outIds, sizeof(int32_t), nullptr);
        internalSQLBindCol(fStatement, 2, inType, outValues, inValueLength, outIndicators);
        SetPointer(SQL_ATTR_ROW_STATUS_PTR, outStatus);
        SetPointer(SQL_ATTR_ROWS_FETCHED_PTR, outFetched);
    }

    kyvo::test::LiteServer fServer;
};

} // namespace

TEST_F(FetchServer, ForwardThroughSeveralWindowsHoldsOneWindow)
{
    StDriverLock lock;
    // Windows of the rows wanted and the first page's size (4 rows): a
    // scrollable cursor's, which reading on does not make longer.
    fStatement->SetAttributeValue(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC);
    ASSERT_EQ(ExecDirect("SELECT id, name FROM t ORDER BY id"), kSQL_SUCCESS) << States();
    int32_t id = 0;
    char name[16] = {};
    int64_t idIndicator = 0;
    int64_t nameIndicator = 0;
    internalSQLBindCol(fStatement, 1, SQL_C_SLONG, &id, 0, &idIndicator);
    internalSQLBindCol(fStatement, 2, SQL_C_CHAR, name, sizeof name, &nameIndicator);
    for (int expected = 1; expected <= 10; ++expected) {
        ASSERT_EQ(Fetch(), kSQL_SUCCESS) << expected << " " << States();
        EXPECT_EQ(id, expected);
        if (expected == 4) {
            EXPECT_EQ(nameIndicator, SQL_NULL_DATA);
            EXPECT_STREQ(name, "");
        } else {
            EXPECT_EQ(std::string(name), "n" + std::to_string(expected));
            EXPECT_EQ(nameIndicator, static_cast<int64_t>(std::strlen(name)));
        }
        EXPECT_LE(fStatement->CountCachedRows(), 4u);
    }
    EXPECT_EQ(Fetch(), kSQL_NO_DATA);
    EXPECT_EQ(Fetch(), kSQL_NO_DATA);
}

// A forward-only cursor read in order takes each window twice the last, up
// to 512 KB of rows: few requests, and memory that does not grow with the
// result. Windows are sized by what their rows took in the reply, which does
// not depend on how the reply was cut into socket reads: with a small
// receive buffer most long texts are cut by the end of a read and kept as
// typed values beside the window's bytes, and the windows are the same.
TEST_F(FetchServer, ReadingOnForwardDoublesTheWindowUpToItsCap)
{
    StDriverLock lock;
    // 3,000 rows of a 1,000-character text: about 2 KB a row on the wire,
    // some 260 rows in 512 KB.
    ASSERT_EQ(ExecDirect("CREATE TABLE wide AS WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c "
                         "WHERE n < 3000) SELECT n AS id, printf('%01000d', n) AS txt FROM c"),
              kSQL_SUCCESS)
        << States();
    constexpr size_t kRows = 3000;
    constexpr size_t kCap = 512 * 1024;
    for (const int32_t packet : {0, 4096}) {
        SCOPED_TRACE(packet);
        if (packet != 0)
            fConnection->SetAttribute(SQL_ATTR_PACKET_SIZE, reinterpret_cast<void*>(static_cast<intptr_t>(packet)), 0,
                                      0, eAccess_AppWrite);
        ASSERT_EQ(ExecDirect("SELECT id, txt FROM wide ORDER BY id"), kSQL_SUCCESS) << States();
        int32_t id = 0;
        int64_t indicator = 0;
        char text[1001] = {};
        int64_t textIndicator = 0;
        internalSQLBindCol(fStatement, 1, SQL_C_SLONG, &id, 0, &indicator);
        internalSQLBindCol(fStatement, 2, SQL_C_CHAR, text, sizeof text, &textIndicator);
        const int32_t requestsBefore = fConnection->GetRequestCounter();
        int32_t requests = requestsBefore - 1;
        std::vector<size_t> sizes;
        size_t rowBytes = 0;
        bool cut = false; // a window whose block holds less than its reply
        for (size_t expected = 1; expected <= kRows; ++expected) {
            ASSERT_EQ(Fetch(), kSQL_SUCCESS) << expected << " " << States();
            ASSERT_EQ(id, static_cast<int32_t>(expected));
            char wanted[1001];
            std::snprintf(wanted, sizeof wanted, "%01000zu", expected);
            ASSERT_STREQ(text, wanted);
            if (fConnection->GetRequestCounter() == requests)
                continue;
            // A new window: the first page, then one per FETCH-RESULT.
            requests = fConnection->GetRequestCounter();
            const size_t rows = fStatement->CountCachedRows();
            const size_t reply = fStatement->CountCachedReplyBytes();
            sizes.push_back(rows);
            ASSERT_GT(rows, 0u);
            ASSERT_EQ(reply % rows, 0u) << "rows of one size, row " << expected;
            if (rowBytes == 0)
                rowBytes = reply / rows;
            ASSERT_EQ(reply / rows, rowBytes) << "row " << expected;
            ASSERT_LE(reply, kCap) << "row " << expected;
            ASSERT_LE(fStatement->CountCachedBytes(), reply) << "row " << expected;
            cut = cut || fStatement->CountCachedBytes() < reply;
        }
        if (packet != 0) {
            EXPECT_TRUE(cut) << "reads of 4 KB cut none of the texts";
        }
        EXPECT_EQ(Fetch(), kSQL_NO_DATA);
        // The first page, then 8, 16, ... rows until the cap, then as many
        // rows as the cap holds, the last window what is left.
        ASSERT_GT(rowBytes, 1000u);
        std::vector<size_t> expectedSizes;
        for (size_t size = 4, sum = 0; sum < kRows; size = std::min(2 * size, kCap / rowBytes)) {
            expectedSizes.push_back(std::min(size, kRows - sum));
            sum += expectedSizes.back();
        }
        EXPECT_EQ(sizes, expectedSizes);
        EXPECT_EQ(expectedSizes[7], kCap / rowBytes);
        // Windows of 4 rows would take 749 requests.
        EXPECT_LT(fConnection->GetRequestCounter() - requestsBefore, 25);
        fStatement->CloseCursor();
    }
}

// A forward-only cursor over a streamed result, whose server lets go of the
// rows in front of each window: each window begins with a rowset and holds
// whole rowsets (the rowset that the first page cuts is asked for whole), so
// that every row of the rowset fetched is read again by SQLGetData without a
// request, and no rowset is asked for twice.
TEST_F(FetchServer, RowsetsOfAForwardStreamStayWholeInTheCache)
{
    StDriverLock lock;
    constexpr int32_t kRows = 100;
    ASSERT_EQ(ExecDirect("CREATE TABLE hundred AS WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c "
                         "WHERE n < 100) SELECT n AS id FROM c"),
              kSQL_SUCCESS)
        << States();
    ASSERT_EQ(ExecDirect("SELECT id FROM hundred ORDER BY id"), kSQL_SUCCESS) << States();
    SetRowset(3);
    int32_t ids[3] = {};
    int64_t indicators[3] = {};
    uint64_t fetched = 0;
    SetPointer(SQL_ATTR_ROWS_FETCHED_PTR, &fetched);
    internalSQLBindCol(fStatement, 1, SQL_C_SLONG, ids, sizeof(int32_t), indicators);
    int32_t next = 1;
    int windows = 0;
    for (;;) {
        const int32_t before = fConnection->GetRequestCounter();
        const int16_t result = Fetch();
        if (result == kSQL_NO_DATA)
            break;
        ASSERT_EQ(result, kSQL_SUCCESS) << next << " " << States();
        ASSERT_EQ(fetched, static_cast<uint64_t>(std::min(3, kRows + 1 - next)));
        const int32_t requests = fConnection->GetRequestCounter();
        if (requests != before) {
            // A window from this rowset on: whole rowsets, or the rest.
            ++windows;
            const size_t rows = fStatement->CountCachedRows();
            EXPECT_TRUE(rows % 3 == 0 || rows == static_cast<size_t>(kRows + 1 - next)) << rows << " rows from " << next;
        }
        for (uint64_t r = 0; r < fetched; ++r) {
            ASSERT_EQ(ids[r], next + static_cast<int32_t>(r));
            ASSERT_TRUE(fStatement->SetCursorRowInRowset(r + 1));
            int32_t id = 0;
            ASSERT_EQ(GetData(1, SQL_C_SLONG, &id, 0, nullptr), kSQL_SUCCESS) << States();
            EXPECT_EQ(id, next + static_cast<int32_t>(r));
        }
        EXPECT_EQ(fConnection->GetRequestCounter(), requests) << "rowset from " << next << " read again from the server";
        next += static_cast<int32_t>(fetched);
    }
    EXPECT_EQ(next, kRows + 1);
    EXPECT_GT(windows, 2);
    fStatement->CloseCursor();
    fStatement->UnbindColumns();
    SetPointer(SQL_ATTR_ROWS_FETCHED_PTR, nullptr);
}

namespace {

struct FetchStep {
    int16_t orientation;
    int64_t offset;
    int16_t result;
    int32_t firstId; // of the delivered rowset
    uint64_t rows;
};

struct OrientationCase {
    const char* name;
    uint64_t rowset;
    std::vector<FetchStep> steps;
};

} // namespace

TEST_F(FetchServer, EveryOrientationFollowsTheCursor)
{
    const std::vector<OrientationCase> cases = {
        {"rowset 1",
         1,
         {{SQL_FETCH_LAST, 0, kSQL_SUCCESS, 10, 1},
          {SQL_FETCH_NEXT, 0, kSQL_NO_DATA, 0, 0},
          {SQL_FETCH_PRIOR, 0, kSQL_SUCCESS, 10, 1},
          {SQL_FETCH_RELATIVE, -3, kSQL_SUCCESS, 7, 1},
          {SQL_FETCH_ABSOLUTE, 2, kSQL_SUCCESS, 2, 1},
          {SQL_FETCH_PRIOR, 0, kSQL_SUCCESS, 1, 1},
          {SQL_FETCH_PRIOR, 0, kSQL_NO_DATA, 0, 0},
          {SQL_FETCH_NEXT, 0, kSQL_SUCCESS, 1, 1},
          {SQL_FETCH_ABSOLUTE, -2, kSQL_SUCCESS, 9, 1},
          {SQL_FETCH_ABSOLUTE, 0, kSQL_NO_DATA, 0, 0},
          {SQL_FETCH_ABSOLUTE, 11, kSQL_NO_DATA, 0, 0},
          {SQL_FETCH_PRIOR, 0, kSQL_SUCCESS, 10, 1},
          {SQL_FETCH_FIRST, 0, kSQL_SUCCESS, 1, 1},
          {SQL_FETCH_BOOKMARK, 2, kSQL_SUCCESS, 6, 1}}},
        {"rowset 3",
         3,
         {{SQL_FETCH_FIRST, 0, kSQL_SUCCESS, 1, 3},
          {SQL_FETCH_NEXT, 0, kSQL_SUCCESS, 4, 3},
          {SQL_FETCH_RELATIVE, 2, kSQL_SUCCESS, 6, 3},
          {SQL_FETCH_PRIOR, 0, kSQL_SUCCESS, 3, 3},
          {SQL_FETCH_PRIOR, 0, kSQL_SUCCESS_WITH_INFO, 1, 3}, // 01S06: before the first rowset
          {SQL_FETCH_PRIOR, 0, kSQL_NO_DATA, 0, 0},
          {SQL_FETCH_NEXT, 0, kSQL_SUCCESS, 1, 3},
          {SQL_FETCH_LAST, 0, kSQL_SUCCESS, 8, 3},
          {SQL_FETCH_NEXT, 0, kSQL_NO_DATA, 0, 0},
          {SQL_FETCH_PRIOR, 0, kSQL_SUCCESS, 8, 3},
          {SQL_FETCH_ABSOLUTE, 9, kSQL_SUCCESS, 9, 2},
          {SQL_FETCH_ABSOLUTE, -1, kSQL_SUCCESS, 10, 1},
          {SQL_FETCH_RELATIVE, -12, kSQL_NO_DATA, 0, 0},
          {SQL_FETCH_RELATIVE, 4, kSQL_SUCCESS, 4, 3},
          {SQL_FETCH_BOOKMARK, 1, kSQL_SUCCESS, 5, 3}}},
    };
    StDriverLock lock;
    // A static cursor: a forward-only one over a streamed result cannot go
    // back to the rows it has passed, which the server has let go.
    fStatement->SetAttributeValue(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC);
    for (const OrientationCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(ExecDirect("SELECT id FROM t ORDER BY id"), kSQL_SUCCESS) << States();
        SetRowset(c.rowset);
        int32_t ids[3] = {};
        int64_t indicators[3] = {};
        uint16_t status[3] = {};
        uint64_t fetched = 0;
        // The result is updatable: its bookmarks are the rows' ids.
        int32_t bookmark = 4;
        internalSQLBindCol(fStatement, 1, SQL_C_SLONG, ids, sizeof(int32_t), indicators);
        SetPointer(SQL_ATTR_ROW_STATUS_PTR, status);
        SetPointer(SQL_ATTR_ROWS_FETCHED_PTR, &fetched);
        SetPointer(SQL_ATTR_FETCH_BOOKMARK_PTR, &bookmark);
        for (size_t s = 0; s < c.steps.size(); ++s) {
            const FetchStep& step = c.steps[s];
            SCOPED_TRACE("step " + std::to_string(s));
            std::fill(std::begin(ids), std::end(ids), 0);
            ASSERT_EQ(Fetch(step.orientation, step.offset), step.result) << States();
            if (step.result == kSQL_NO_DATA)
                continue;
            EXPECT_EQ(fetched, step.rows);
            for (uint64_t r = 0; r < c.rowset; ++r) {
                if (r < step.rows) {
                    EXPECT_EQ(ids[r], step.firstId + static_cast<int32_t>(r));
                    EXPECT_EQ(status[r], SQL_ROW_SUCCESS);
                    EXPECT_EQ(indicators[r], 4);
                } else {
                    EXPECT_EQ(status[r], SQL_ROW_NOROW);
                }
            }
        }
        fStatement->CloseCursor();
        fStatement->UnbindColumns();
        SetPointer(SQL_ATTR_ROW_STATUS_PTR, nullptr);
        SetPointer(SQL_ATTR_ROWS_FETCHED_PTR, nullptr);
        SetPointer(SQL_ATTR_FETCH_BOOKMARK_PTR, nullptr);
    }
}

namespace {

// A forward-only cursor over a streamed result of a hundred rows (id, and a
// label "row <id>"), read in rowsets of three with the statuses and the rows
// fetched, and what a fetch that fails must leave as it found.
class FetchRefusals : public FetchServer {
protected:
    static constexpr int32_t kRows = 100;

    void Open()
    {
        ASSERT_EQ(ExecDirect("CREATE TABLE hundred AS WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM "
                             "c WHERE n < 100) SELECT n AS id FROM c"),
                  kSQL_SUCCESS)
            << States();
        ASSERT_EQ(ExecDirect("SELECT id, 'row ' || id FROM hundred ORDER BY id"), kSQL_SUCCESS) << States();
        SetRowset(3);
        internalSQLBindCol(fStatement, 1, SQL_C_SLONG, fIds, sizeof(int32_t), fIndicators);
        SetPointer(SQL_ATTR_ROW_STATUS_PTR, fStatus);
        SetPointer(SQL_ATTR_ROWS_FETCHED_PTR, &fFetched);
    }

    // Checks a rowset just fetched and counts its rows.
    void Delivered()
    {
        ASSERT_EQ(fFetched, static_cast<uint64_t>(std::min(3, kRows + 1 - fNext)));
        for (uint64_t r = 0; r < fFetched; ++r) {
            ASSERT_EQ(fIds[r], fNext + static_cast<int32_t>(r));
            ASSERT_EQ(fStatus[r], SQL_ROW_SUCCESS);
        }
        fNext += static_cast<int32_t>(fFetched);
    }
    // Reads inRowsets rowsets on, or to the end.
    void ReadOn(int inRowsets = kRows)
    {
        for (int i = 0; i < inRowsets; ++i) {
            const int16_t result = Fetch();
            if (result == kSQL_NO_DATA)
                return;
            ASSERT_EQ(result, kSQL_SUCCESS) << States();
            ASSERT_NO_FATAL_FAILURE(Delivered());
        }
    }

    // Marks what a fetch writes, and begins reading the current row's label
    // with SQLGetData: "row", the first piece.
    void Prepare()
    {
        std::fill(std::begin(fIds), std::end(fIds), -7);
        std::fill(std::begin(fIndicators), std::end(fIndicators), -7);
        std::fill(std::begin(fStatus), std::end(fStatus), uint16_t{77});
        fFetched = 77;
        char piece[4] = {};
        int64_t indicator = 0;
        int32_t id = 0;
        EXPECT_EQ(GetData(1, SQL_C_SLONG, &id, 0, nullptr), kSQL_SUCCESS) << States();
        EXPECT_EQ(GetData(2, SQL_C_CHAR, piece, sizeof piece, &indicator), kSQL_SUCCESS_WITH_INFO) << States();
        EXPECT_STREQ(piece, "row");
        fStatement->FlushErrors();
    }

    // Whether a fetch that answered inResult failed with inState (and
    // inText among its records) and left everything as it was: the buffers,
    // the statuses and the count unwritten, the cursor on the rowset before,
    // whose label SQLGetData reads on from where it stood.
    ::testing::AssertionResult Refused(int16_t inResult, const char* inState, const char* inText = "")
    {
        const std::string records = States();
        if (inResult != kSQL_ERROR || records.rfind(inState, 0) != 0 || records.find(inText) == std::string::npos)
            return ::testing::AssertionFailure() << "result " << inResult << ": " << records;
        for (int r = 0; r < 3; ++r)
            if (fIds[r] != -7 || fIndicators[r] != -7 || fStatus[r] != 77)
                return ::testing::AssertionFailure() << "row " << r << " of the rowset buffers was written";
        if (fFetched != 77)
            return ::testing::AssertionFailure() << "rows fetched written: " << fFetched;
        const int32_t current = fNext - 3;
        if (fStatement->GetRowsetStart() != current || fStatement->GetRowNumber() != static_cast<uint64_t>(current))
            return ::testing::AssertionFailure() << "the cursor moved to " << fStatement->GetRowsetStart();
        char rest[16] = {};
        int64_t indicator = 0;
        const std::string expected = " " + std::to_string(current);
        if (GetData(2, SQL_C_CHAR, rest, sizeof rest, &indicator) != kSQL_SUCCESS || rest != expected)
            return ::testing::AssertionFailure() << "SQLGetData reads on \"" << rest << "\": " << States();
        return ::testing::AssertionSuccess();
    }

    int32_t fIds[3] = {};
    int64_t fIndicators[3] = {};
    uint16_t fStatus[3] = {};
    uint64_t fFetched = 0;
    int32_t fNext = 1;
};

} // namespace

// Every refusal of a fetch leaves the cursor, the buffers, the statuses, the
// count and SQLGetData's reading as they were, and the result is read to its
// end afterwards, every row once: a forward-only cursor's moves other than
// the next (HY106, SQLExtendedFetch's too, whose own array and count stay
// unwritten), a window the server refuses (rows the stream has let go of),
// and a cancel of the fetch that asks for a window (HY008).
TEST_F(FetchRefusals, AFetchThatFailsChangesNothing)
{
    StDriverLock lock;
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(ReadOn(5));
    int32_t bookmark = 2;
    SetPointer(SQL_ATTR_FETCH_BOOKMARK_PTR, &bookmark);
    const struct {
        int16_t orientation;
        int64_t offset;
    } moves[] = {{SQL_FETCH_FIRST, 0},    {SQL_FETCH_LAST, 0},     {SQL_FETCH_PRIOR, 0},   {SQL_FETCH_ABSOLUTE, 1},
                 {SQL_FETCH_ABSOLUTE, 40}, {SQL_FETCH_RELATIVE, -3}, {SQL_FETCH_RELATIVE, 1}, {SQL_FETCH_BOOKMARK, 0}};
    for (const auto& move : moves) {
        SCOPED_TRACE(std::to_string(move.orientation) + " " + std::to_string(move.offset));
        Prepare();
        EXPECT_TRUE(Refused(Fetch(move.orientation, move.offset), "HY106"));
    }
    SetPointer(SQL_ATTR_FETCH_BOOKMARK_PTR, nullptr);
    Prepare();
    uint64_t rows = 77;
    uint16_t own[3] = {77, 77, 77};
    EXPECT_TRUE(Refused(internalSQLExtendedFetch(*fStatement, SQL_FETCH_LAST, 0, &rows, own), "HY106"));
    EXPECT_EQ(rows, 77u);
    EXPECT_EQ(own[0], 77);

    // The rows in front of the stream's window are gone at the server: the
    // cursor's type changed under it (which SQLSetStmtAttr refuses while the
    // cursor is open) lets the fetch ask for them.
    ASSERT_NO_FATAL_FAILURE(ReadOn(1));
    fStatement->SetAttributeValue(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC);
    Prepare();
    EXPECT_TRUE(Refused(Fetch(SQL_FETCH_FIRST), "HY000", "has been passed"));
    fStatement->SetAttributeValue(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_FORWARD_ONLY);

    // Cancelled: fetches served from the window at hand need no request and
    // succeed; the one that asks the server for the next window ends at once.
    for (;;) {
        Prepare();
        int16_t result = kSQL_ERROR;
        const int32_t requests = fConnection->GetRequestCounter();
        {
            StHandleFrame frame(kHandle_Stmt, fStatement->GetHandleValue(), EFrameCall::kCancellable);
            EXPECT_TRUE(CHStatement::PostCancel(fStatement->GetHandleValue()));
            result = Fetch();
        }
        if (result != kSQL_SUCCESS) {
            EXPECT_TRUE(Refused(result, "HY008"));
            EXPECT_EQ(fConnection->GetRequestCounter(), requests) << "the cancelled fetch sent its request";
            break;
        }
        ASSERT_NO_FATAL_FAILURE(Delivered());
        ASSERT_LT(fNext, kRows) << "no fetch asked for a window";
    }
    ASSERT_NO_FATAL_FAILURE(ReadOn());
    EXPECT_EQ(fNext, kRows + 1);
}

// A static cursor over a streamed result: a move that must ask the server,
// for the result's count (SQL_FETCH_LAST) or for rows past the window
// (SQL_FETCH_ABSOLUTE), fails when cancelled and changes nothing either; the
// cursor then reads on and scrolls to the end.
TEST_F(FetchRefusals, ACancelledScrollChangesNothing)
{
    StDriverLock lock;
    fStatement->SetAttributeValue(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC);
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_NO_FATAL_FAILURE(ReadOn(2));
    ASSERT_EQ(fStatement->GetRowCount(), INT32_MAX) << "the result's count came with its first rows";
    const struct {
        int16_t orientation;
        int64_t offset;
    } moves[] = {{SQL_FETCH_LAST, 0}, {SQL_FETCH_ABSOLUTE, 90}};
    for (const auto& move : moves) {
        SCOPED_TRACE(std::to_string(move.orientation) + " " + std::to_string(move.offset));
        Prepare();
        int16_t result = kSQL_SUCCESS;
        {
            StHandleFrame frame(kHandle_Stmt, fStatement->GetHandleValue(), EFrameCall::kCancellable);
            EXPECT_TRUE(CHStatement::PostCancel(fStatement->GetHandleValue()));
            result = Fetch(move.orientation, move.offset);
        }
        EXPECT_TRUE(Refused(result, "HY008"));
    }
    ASSERT_NO_FATAL_FAILURE(ReadOn());
    EXPECT_EQ(fNext, kRows + 1);
    ASSERT_EQ(Fetch(SQL_FETCH_LAST), kSQL_SUCCESS) << States();
    EXPECT_EQ(fFetched, 3u);
    EXPECT_EQ(fIds[2], kRows);
}

// A value that fails its conversion is an error of its row, not of the
// fetch: the rowset is fetched, that row marked SQL_ROW_ERROR (SQL_ERROR when
// it is the rowset's only row, the cursor on it) and its record tells which
// row of the rowset it is, and the next fetch goes on with the rows after it,
// every row once.
TEST_F(FetchServer, ARowThatCannotBeReadIsFetchedInError)
{
    StDriverLock lock;
    ASSERT_EQ(ExecDirect("CREATE TABLE dates (id INTEGER, d TEXT); INSERT INTO dates WITH RECURSIVE c(n) AS (SELECT "
                         "1 UNION ALL SELECT n + 1 FROM c WHERE n < 9) SELECT n, CASE n WHEN 5 THEN 'no date' ELSE "
                         "'2024-01-0' || n END FROM c"),
              kSQL_SUCCESS)
        << States();
    for (const uint64_t rowset : {uint64_t{1}, uint64_t{3}}) {
        SCOPED_TRACE("rowset " + std::to_string(rowset));
        ASSERT_EQ(ExecDirect("SELECT id, d FROM dates ORDER BY id"), kSQL_SUCCESS) << States();
        int32_t ids[3] = {};
        SQL_DATE_STRUCT dates[3] = {};
        int64_t indicators[3] = {};
        uint16_t status[3] = {};
        uint64_t fetched = 0;
        BindRowsets(rowset, ids, SQL_C_TYPE_DATE, dates, sizeof dates[0], indicators, status, &fetched);
        int32_t next = 1;
        for (int16_t result; (result = Fetch()) != kSQL_NO_DATA;) {
            ASSERT_NE(next, 10) << "rows after the last";
            const bool holdsFive = next <= 5 && 5 < next + static_cast<int32_t>(rowset);
            const int16_t expected = !holdsFive ? kSQL_SUCCESS : rowset == 1 ? kSQL_ERROR : kSQL_SUCCESS_WITH_INFO;
            ASSERT_EQ(result, expected) << next << " " << States();
            if (holdsFive) {
                EXPECT_NE(States().find("22018"), std::string::npos) << States();
                const CDiagRec* record = fStatement->GetDiagRec(1);
                ASSERT_NE(record, nullptr);
                EXPECT_EQ(record->GetRowNumber(), 5 - next + 1) << "the record's row in the rowset";
            }
            for (uint64_t r = 0; r < fetched; ++r) {
                const int32_t id = next + static_cast<int32_t>(r);
                EXPECT_EQ(ids[r], id);
                EXPECT_EQ(status[r], id == 5 ? SQL_ROW_ERROR : SQL_ROW_SUCCESS) << id;
                if (id != 5) {
                    EXPECT_EQ(dates[r].day, id);
                }
            }
            EXPECT_EQ(fStatement->GetRowsetStart(), next);
            next += static_cast<int32_t>(fetched);
        }
        EXPECT_EQ(next, 10);
        fStatement->CloseCursor();
        fStatement->UnbindColumns();
    }
    SetPointer(SQL_ATTR_ROW_STATUS_PTR, nullptr);
    SetPointer(SQL_ATTR_ROWS_FETCHED_PTR, nullptr);
}

// A row that SQLite cannot compute (row 2,500's abs() overflows) read one
// row at a time: every row before it arrives, whatever windows the driver
// asks for, and the fetch of that row fails with SQLite's error (as does
// the next), writing nothing; so too when a write on the same connection
// read the server's stream to its end before the rows were fetched.
TEST_F(FetchServer, EveryRowBeforeARowThatFailsArrivesThenItsError)
{
    StDriverLock lock;
    ASSERT_EQ(ExecDirect("CREATE TABLE series AS WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c "
                         "WHERE n < 3000) SELECT n AS id FROM c"),
              kSQL_SUCCESS)
        << States();
    CHStatement* writer = NewStatement();
    ASSERT_NE(writer, nullptr);
    for (const int32_t writeAfter : {0, 1, 20}) {
        SCOPED_TRACE("a write after row " + std::to_string(writeAfter));
        ASSERT_EQ(ExecDirect("SELECT id, CASE WHEN id = 2500 THEN abs(-9223372036854773308 - id) ELSE id END FROM "
                             "series ORDER BY rowid"),
                  kSQL_SUCCESS)
            << States();
        int32_t id = 0;
        int64_t value = 0;
        internalSQLBindCol(fStatement, 1, SQL_C_SLONG, &id, 0, nullptr);
        internalSQLBindCol(fStatement, 2, SQL_C_SBIGINT, &value, 0, nullptr);
        int32_t expected = 1;
        for (; expected < 2500; ++expected) {
            if (writeAfter > 0 && expected == writeAfter + 1) {
                ASSERT_EQ(kyvo::test::ExecDirect(*writer, "INSERT INTO t (id) VALUES (100)"), kSQL_SUCCESS)
                    << DiagTexts(*writer);
                ASSERT_EQ(kyvo::test::ExecDirect(*writer, "DELETE FROM t WHERE id = 100"), kSQL_SUCCESS);
            }
            ASSERT_EQ(Fetch(), kSQL_SUCCESS) << expected << " " << States();
            ASSERT_EQ(id, expected);
            ASSERT_EQ(value, expected);
        }
        id = -7;
        for (int again = 0; again < 2; ++again) {
            EXPECT_EQ(Fetch(), kSQL_ERROR);
            EXPECT_EQ(States(), "HY000 integer overflow\n");
            EXPECT_EQ(id, -7) << "a failed fetch wrote its buffer";
        }
        fStatement->CloseCursor();
        fStatement->UnbindColumns();
    }
}

// A result that fails at row 15 (its abs() overflows) read in rowsets of
// ten on the roads that the tests through iODBC do not take: SQLExtendedFetch,
// with its own count and statuses; SQL_ATTR_RETRIEVE_DATA off; a row limit
// (SQL_ATTR_MAX_ROWS) past the failing row, at the end of its rowset or
// within it. The second rowset holds rows 11 to 14, and its other places are
// SQL_ROW_ERROR: the count is ten, and the fetch answers
// SQL_SUCCESS_WITH_INFO with the error. Every fetch after it fails with the
// error and writes nothing: the row limit does not make a failed result end,
// nor a move past it once the result has failed at a rowset's first row.
TEST_F(FetchServer, ARowsetInWhichTheResultFailsIsWhole)
{
    StDriverLock lock;
    ASSERT_EQ(ExecDirect("CREATE TABLE thirty AS WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c "
                         "WHERE n < 30) SELECT n AS id FROM c"),
              kSQL_SUCCESS)
        << States();
    const struct {
        const char* name;
        bool extended;
        bool retrieve;
        int64_t maxRows;
    } roads[] = {
        {"SQLExtendedFetch", true, true, 0},
        {"no data retrieved", false, false, 0},
        {"at most 20 rows", false, true, 20},
        {"at most 17 rows", false, true, 17},
    };
    int32_t ids[10] = {};
    int64_t values[10] = {};
    uint16_t statuses[10] = {};
    uint64_t fetched = 0;
    // The query that fails at row inRow, read in rowsets of ten, with the
    // statuses and the count of SQL_ATTR_ROW_STATUS_PTR and
    // SQL_ATTR_ROWS_FETCHED_PTR unless SQLExtendedFetch's own are used.
    const auto open = [&](int inRow, bool inOwnArrays) {
        const std::string row = std::to_string(inRow);
        ASSERT_EQ(ExecDirect(("SELECT id, CASE WHEN id = " + row + " THEN abs(-9223372036854775807 - 1 + " + row +
                              " - id) ELSE id END FROM thirty ORDER BY rowid")
                                 .c_str()),
                  kSQL_SUCCESS)
            << States();
        BindRowsets(10, ids, SQL_C_SBIGINT, values, 0, nullptr, inOwnArrays ? nullptr : statuses,
                    inOwnArrays ? nullptr : &fetched);
        // SQLExtendedFetch's rowset is SQL_ROWSET_SIZE's.
        fStatement->SetAttributeValue(SQL_ROWSET_SIZE, inOwnArrays ? 10 : 1);
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        fStatement->SetAttributeValue(SQL_ATTR_MAX_ROWS, road.maxRows);
        fStatement->SetAttributeValue(SQL_ATTR_RETRIEVE_DATA, road.retrieve ? SQL_RD_ON : SQL_RD_OFF);
        ASSERT_NO_FATAL_FAILURE(open(15, road.extended));
        const auto fetch = [&] {
            std::fill(std::begin(ids), std::end(ids), -7);
            std::fill(std::begin(statuses), std::end(statuses), uint16_t{77});
            fetched = 77;
            if (!road.extended)
                return Fetch();
            fStatement->FlushErrors();
            return internalSQLExtendedFetch(*fStatement, SQL_FETCH_NEXT, 0, &fetched, statuses);
        };
        ASSERT_EQ(fetch(), kSQL_SUCCESS) << States();
        EXPECT_EQ(fetched, 10u);
        ASSERT_EQ(fetch(), kSQL_SUCCESS_WITH_INFO) << States();
        EXPECT_EQ(States(), "HY000 integer overflow\n");
        EXPECT_EQ(fetched, 10u);
        for (int32_t r = 0; r < 10; ++r) {
            EXPECT_EQ(statuses[r], r < 4 ? SQL_ROW_SUCCESS : SQL_ROW_ERROR) << r;
            EXPECT_EQ(ids[r], r < 4 && road.retrieve ? 11 + r : -7) << r;
        }
        int32_t id = 0;
        EXPECT_EQ(GetData(1, SQL_C_SLONG, &id, 0, nullptr), kSQL_SUCCESS) << States();
        EXPECT_EQ(id, 11);
        for (int again = 0; again < 2; ++again) {
            EXPECT_EQ(fetch(), kSQL_ERROR);
            EXPECT_EQ(States(), "HY000 integer overflow\n");
            EXPECT_EQ(fetched, 77u);
            EXPECT_EQ(statuses[0], 77);
            EXPECT_EQ(ids[0], -7);
        }
        fStatement->CloseCursor();
        fStatement->UnbindColumns();
    }
    // Failing at row 11, the first of a rowset, under a limit of 20 rows: a
    // static cursor's move past the limit answers the error too, once the
    // result has been seen to fail, and its first rows stay.
    fStatement->SetAttributeValue(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC);
    fStatement->SetAttributeValue(SQL_ATTR_MAX_ROWS, 20);
    fStatement->SetAttributeValue(SQL_ATTR_RETRIEVE_DATA, SQL_RD_ON);
    ASSERT_NO_FATAL_FAILURE(open(11, false));
    ASSERT_EQ(Fetch(), kSQL_SUCCESS) << States();
    for (const auto& [orientation, offset] : {std::pair{SQL_FETCH_NEXT, 0}, std::pair{SQL_FETCH_ABSOLUTE, 21},
                                              std::pair{SQL_FETCH_RELATIVE, 15}}) {
        fetched = 77;
        EXPECT_EQ(Fetch(orientation, offset), kSQL_ERROR) << orientation;
        EXPECT_EQ(States(), "HY000 integer overflow\n");
        EXPECT_EQ(fetched, 77u);
    }
    ASSERT_EQ(Fetch(SQL_FETCH_ABSOLUTE, 1), kSQL_SUCCESS) << States();
    EXPECT_EQ(ids[9], 10);
    fStatement->CloseCursor();
    fStatement->UnbindColumns();
    fStatement->SetAttributeValue(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_FORWARD_ONLY);
    fStatement->SetAttributeValue(SQL_ATTR_MAX_ROWS, 0);
    SetPointer(SQL_ATTR_ROW_STATUS_PTR, nullptr);
    SetPointer(SQL_ATTR_ROWS_FETCHED_PTR, nullptr);
}

// With SQL_ATTR_RETRIEVE_DATA SQL_RD_OFF a fetch positions the cursor and
// writes no bound buffer, length or indicator; the statuses and the count
// tell the rowset, and SQLGetData reads its rows.
TEST_F(FetchServer, RetrievalOffPositionsAndWritesNoBuffer)
{
    StDriverLock lock;
    fStatement->SetAttributeValue(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC);
    ASSERT_EQ(ExecDirect("SELECT id, name FROM t ORDER BY id"), kSQL_SUCCESS) << States();
    int32_t ids[2] = {};
    char names[2][8] = {};
    int64_t indicators[2] = {};
    uint16_t status[2] = {};
    uint64_t fetched = 0;
    BindRowsets(2, ids, SQL_C_CHAR, names, sizeof names[0], indicators, status, &fetched);
    fStatement->SetAttributeValue(SQL_ATTR_RETRIEVE_DATA, SQL_RD_OFF);
    const struct {
        int16_t orientation;
        int64_t offset;
        int32_t first;
    } moves[] = {{SQL_FETCH_ABSOLUTE, 5, 5}, {SQL_FETCH_NEXT, 0, 7}, {SQL_FETCH_LAST, 0, 9}, {SQL_FETCH_FIRST, 0, 1}};
    for (const auto& move : moves) {
        SCOPED_TRACE(move.first);
        std::fill(std::begin(ids), std::end(ids), -7);
        std::fill(std::begin(indicators), std::end(indicators), -7);
        std::strcpy(names[0], "mine");
        ASSERT_EQ(Fetch(move.orientation, move.offset), kSQL_SUCCESS) << States();
        EXPECT_EQ(ids[0], -7);
        EXPECT_EQ(ids[1], -7);
        EXPECT_EQ(indicators[0], -7);
        EXPECT_STREQ(names[0], "mine");
        EXPECT_EQ(fetched, 2u);
        EXPECT_EQ(status[0], SQL_ROW_SUCCESS);
        EXPECT_EQ(status[1], SQL_ROW_SUCCESS);
        int32_t id = 0;
        ASSERT_EQ(GetData(1, SQL_C_SLONG, &id, 0, nullptr), kSQL_SUCCESS) << States();
        EXPECT_EQ(id, move.first);
    }
    // On again: the fetch writes the rowset.
    fStatement->SetAttributeValue(SQL_ATTR_RETRIEVE_DATA, SQL_RD_ON);
    ASSERT_EQ(Fetch(), kSQL_SUCCESS) << States();
    EXPECT_EQ(ids[0], 3);
    EXPECT_EQ(ids[1], 4);
    EXPECT_STREQ(names[0], "n3");
    EXPECT_EQ(indicators[1], SQL_NULL_DATA);
    fStatement->CloseCursor();
    fStatement->UnbindColumns();
    SetPointer(SQL_ATTR_ROW_STATUS_PTR, nullptr);
    SetPointer(SQL_ATTR_ROWS_FETCHED_PTR, nullptr);
}

TEST_F(FetchServer, FirstOnAnEmptyResultIsNoData)
{
    StDriverLock lock;
    fStatement->SetAttributeValue(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC);
    ASSERT_EQ(ExecDirect("SELECT id FROM t WHERE id > 100"), kSQL_SUCCESS) << States();
    EXPECT_EQ(Fetch(SQL_FETCH_FIRST), kSQL_NO_DATA);
    EXPECT_NE(States().find("01S06"), std::string::npos);
}

TEST_F(FetchServer, RowWiseBindingWithIndicatorsAndTruncation)
{
    struct Row {
        int32_t id;
        int64_t idIndicator;
        char name[3];
        int64_t nameIndicator;
    };
    StDriverLock lock;
    ASSERT_EQ(ExecDirect("SELECT id, name FROM t WHERE id <= 5 ORDER BY id"), kSQL_SUCCESS) << States();
    Row rows[3] = {};
    uint16_t status[3] = {};
    uint64_t fetched = 0;
    SetRowset(3);
    fStatement->SetAttributeValue(SQL_ATTR_ROW_BIND_TYPE, sizeof(Row));
    SetPointer(SQL_ATTR_ROW_STATUS_PTR, status);
    SetPointer(SQL_ATTR_ROWS_FETCHED_PTR, &fetched);
    internalSQLBindCol(fStatement, 1, SQL_C_SLONG, &rows[0].id, 0, &rows[0].idIndicator);
    internalSQLBindCol(fStatement, 2, SQL_C_CHAR, rows[0].name, sizeof rows[0].name, &rows[0].nameIndicator);

    // Rows 1 to 3: "n1", "n2" and "n3" fit in 3 bytes.
    ASSERT_EQ(Fetch(), kSQL_SUCCESS) << States();
    EXPECT_EQ(fetched, 3u);
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(rows[r].id, r + 1);
        EXPECT_EQ(rows[r].nameIndicator, 2);
        EXPECT_EQ(std::string(rows[r].name), "n" + std::to_string(r + 1));
        EXPECT_EQ(status[r], SQL_ROW_SUCCESS);
    }
    // Rows 4 and 5 only; row 4's name is NULL; the third entry has no row.
    ASSERT_EQ(Fetch(), kSQL_SUCCESS) << States();
    EXPECT_EQ(fetched, 2u);
    EXPECT_EQ(rows[0].id, 4);
    EXPECT_EQ(rows[0].nameIndicator, SQL_NULL_DATA);
    EXPECT_EQ(rows[1].id, 5);
    EXPECT_EQ(std::string(rows[1].name), "n5");
    EXPECT_EQ(status[2], SQL_ROW_NOROW);

    // A bind offset moves every address; a name too long for its buffer is cut.
    ASSERT_EQ(ExecDirect("SELECT 7, 'long name'"), kSQL_SUCCESS) << States();
    SetRowset(1);
    int64_t offset = sizeof(Row);
    SetPointer(SQL_ATTR_ROW_BIND_OFFSET_PTR, &offset);
    ASSERT_EQ(Fetch(), kSQL_SUCCESS_WITH_INFO) << States();
    EXPECT_NE(States().find("01004"), std::string::npos);
    EXPECT_EQ(rows[1].id, 7);
    EXPECT_STREQ(rows[1].name, "lo");
    EXPECT_EQ(rows[1].nameIndicator, 9);
    EXPECT_EQ(status[0], SQL_ROW_SUCCESS_WITH_INFO);
}

TEST_F(FetchServer, GetDataReadsPiecesOfTheCurrentRow)
{
    StDriverLock lock;
    ASSERT_EQ(ExecDirect("SELECT txt, bin, big, NULL FROM longs"), kSQL_SUCCESS) << States();
    ASSERT_EQ(Fetch(), kSQL_SUCCESS) << States();

    char text[4] = {};
    int64_t indicator = 0;
    EXPECT_EQ(GetData(1, SQL_C_CHAR, text, sizeof text, &indicator), kSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(indicator, 6);
    EXPECT_STREQ(text, "abc");
    EXPECT_EQ(GetData(1, SQL_C_CHAR, text, sizeof text, &indicator), kSQL_SUCCESS) << States();
    EXPECT_EQ(indicator, 3);
    EXPECT_STREQ(text, "def");
    EXPECT_EQ(GetData(1, SQL_C_CHAR, text, sizeof text, &indicator), kSQL_NO_DATA);

    unsigned char bytes[2] = {};
    const int64_t remaining[] = {5, 3, 1};
    for (int piece = 0; piece < 3; ++piece) {
        int16_t expected = piece < 2 ? kSQL_SUCCESS_WITH_INFO : kSQL_SUCCESS;
        EXPECT_EQ(GetData(2, SQL_C_BINARY, bytes, sizeof bytes, &indicator), expected) << piece;
        EXPECT_EQ(indicator, remaining[piece]);
        EXPECT_EQ(bytes[0], piece * 2 + 1);
    }
    EXPECT_EQ(GetData(2, SQL_C_BINARY, bytes, sizeof bytes, &indicator), kSQL_NO_DATA);

    // 300 does not fit a tiny integer.
    int8_t tiny = 0;
    EXPECT_EQ(GetData(3, SQL_C_STINYINT, &tiny, 0, &indicator), kSQL_ERROR);
    EXPECT_NE(States().find("22003"), std::string::npos);

    // A null needs an indicator (22002); with one it reads SQL_NULL_DATA.
    int32_t number = 5;
    EXPECT_EQ(GetData(4, SQL_C_SLONG, &number, 0, nullptr), kSQL_ERROR);
    EXPECT_NE(States().find("22002"), std::string::npos);
    EXPECT_EQ(GetData(1, SQL_C_CHAR, text, sizeof text, &indicator), kSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(GetData(4, SQL_C_SLONG, &number, 0, &indicator), kSQL_SUCCESS);
    EXPECT_EQ(indicator, SQL_NULL_DATA);
}

TEST_F(FetchServer, GetDataReadsTheCursorRowOfARowset)
{
    StDriverLock lock;
    fStatement->SetAttributeValue(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC);
    ASSERT_EQ(ExecDirect("SELECT id FROM t ORDER BY id"), kSQL_SUCCESS) << States();
    SetRowset(3);
    ASSERT_EQ(Fetch(SQL_FETCH_ABSOLUTE, 5), kSQL_SUCCESS) << States();
    int32_t id = 0;
    int64_t indicator = 0;
    ASSERT_EQ(GetData(1, SQL_C_SLONG, &id, 0, &indicator), kSQL_SUCCESS) << States();
    EXPECT_EQ(id, 5);
    ASSERT_TRUE(fStatement->SetCursorRowInRowset(3));
    ASSERT_EQ(GetData(1, SQL_C_SLONG, &id, 0, &indicator), kSQL_SUCCESS) << States();
    EXPECT_EQ(id, 7);
    EXPECT_EQ(fStatement->GetRowNumber(), 7u);
    EXPECT_FALSE(fStatement->SetCursorRowInRowset(4));
}

// A fetch keeps its targets from call to call; whatever changes the
// bindings in between shows at the next fetch.
TEST_F(FetchServer, BindingsChangedBetweenFetchesTakeEffectAtTheNextFetch)
{
    StDriverLock lock;
    ASSERT_EQ(ExecDirect("SELECT id, name FROM t ORDER BY id"), kSQL_SUCCESS) << States();
    int32_t first = 0;
    int32_t second = 0;
    int64_t indicator = 0;
    char text[8] = {};
    internalSQLBindCol(fStatement, 1, SQL_C_SLONG, &first, 0, &indicator);
    ASSERT_EQ(Fetch(), kSQL_SUCCESS) << States();
    EXPECT_EQ(first, 1);

    // Bound again, to another buffer, then as text.
    internalSQLBindCol(fStatement, 1, SQL_C_SLONG, &second, 0, &indicator);
    ASSERT_EQ(Fetch(), kSQL_SUCCESS) << States();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 2);
    internalSQLBindCol(fStatement, 1, SQL_C_CHAR, text, sizeof text, &indicator);
    ASSERT_EQ(Fetch(), kSQL_SUCCESS) << States();
    EXPECT_STREQ(text, "3");
    EXPECT_EQ(second, 2);

    // A field of the descriptor's record: the data pointer.
    CHDescriptor* implicitARD = fStatement->GetARD();
    char other[8] = {};
    implicitARD->SetAttribute(SQL_DESC_DATA_PTR, other, 0, 1, eAccess_AppWrite);
    ASSERT_EQ(Fetch(), kSQL_SUCCESS) << States();
    EXPECT_STREQ(other, "4");
    EXPECT_STREQ(text, "3");

    // Another descriptor as the ARD, binding the second column alone; then
    // the statement's own again.
    CSQLHandle* handle = nullptr;
    ASSERT_EQ(internalSQLAllocHandle(kHandle_Desc, fConnection, &handle), kSQL_SUCCESS);
    auto* explicitARD = static_cast<CHDescriptor*>(handle);
    char name[8] = {};
    int64_t nameIndicator = 0;
    fStatement->SetAttribute(SQL_ATTR_APP_ROW_DESC, explicitARD->GetHandleValue(), 0, 0, eAccess_AppWrite);
    internalSQLBindCol(fStatement, 2, SQL_C_CHAR, name, sizeof name, &nameIndicator);
    ASSERT_EQ(Fetch(), kSQL_SUCCESS) << States();
    EXPECT_STREQ(name, "n5");
    EXPECT_STREQ(other, "4");
    fStatement->SetAttribute(SQL_ATTR_APP_ROW_DESC, nullptr, 0, 0, eAccess_AppWrite);
    ASSERT_EQ(Fetch(), kSQL_SUCCESS) << States();
    EXPECT_STREQ(other, "6");
    EXPECT_STREQ(name, "n5");

    // No column bound: nothing is written.
    fStatement->UnbindColumns();
    ASSERT_EQ(Fetch(), kSQL_SUCCESS) << States();
    EXPECT_STREQ(other, "6");

    // A new result with other columns under the same binding.
    internalSQLBindCol(fStatement, 1, SQL_C_CHAR, text, sizeof text, &indicator);
    ASSERT_EQ(ExecDirect("SELECT name, id FROM t WHERE id = 9"), kSQL_SUCCESS) << States();
    ASSERT_EQ(Fetch(), kSQL_SUCCESS) << States();
    EXPECT_STREQ(text, "n9");
    delete explicitARD;
}

TEST_F(FetchServer, FetchWithoutAResultIsACursorStateError)
{
    StDriverLock lock;
    EXPECT_EQ(Fetch(), kSQL_ERROR);
    EXPECT_NE(States().find("24000"), std::string::npos);
    ASSERT_EQ(ExecDirect("SELECT id FROM t"), kSQL_SUCCESS) << States();
    EXPECT_EQ(Fetch(7), kSQL_ERROR);
    EXPECT_NE(States().find("HY106"), std::string::npos);
}

namespace {

class FetchStopStatus : public FetchServer {
protected:
    FetchStopStatus()
        : FetchServer(Options({"--test-stop-status-row", "5"}))
    {
    }
};

} // namespace

TEST_F(FetchStopStatus, StopsTheFetchAndTheConnectionGoesOn)
{
    StDriverLock lock;
    ASSERT_EQ(ExecDirect("SELECT id FROM t ORDER BY id"), kSQL_SUCCESS) << States();
    int32_t id = 0;
    int64_t indicator = 0;
    internalSQLBindCol(fStatement, 1, SQL_C_SLONG, &id, 0, &indicator);
    for (int expected = 1; expected <= 4; ++expected) {
        ASSERT_EQ(Fetch(), kSQL_SUCCESS) << States();
        EXPECT_EQ(id, expected);
    }
    // The window of rows 4 to 7 carries the stop status in place of row 5:
    // the fetch fails and changes nothing, and the next one goes on.
    id = -7;
    EXPECT_EQ(Fetch(), kSQL_ERROR);
    EXPECT_NE(States().find("40001 -1: Must stop the fetch process."), std::string::npos) << States();
    EXPECT_EQ(id, -7);
    EXPECT_EQ(fStatement->GetRowNumber(), 4u);
    int32_t current = 0;
    ASSERT_EQ(GetData(1, SQL_C_SLONG, &current, 0, nullptr), kSQL_SUCCESS) << States();
    EXPECT_EQ(current, 4);
    for (int expected = 5; expected <= 10; ++expected) {
        ASSERT_EQ(Fetch(), kSQL_SUCCESS) << States();
        EXPECT_EQ(id, expected);
    }
    EXPECT_EQ(Fetch(), kSQL_NO_DATA);

    // The stream was resynchronised: the next statement works.
    ASSERT_EQ(ExecDirect("SELECT count(*) FROM t"), kSQL_SUCCESS) << States();
    ASSERT_EQ(Fetch(), kSQL_SUCCESS) << States();
    EXPECT_EQ(id, 10);
}
