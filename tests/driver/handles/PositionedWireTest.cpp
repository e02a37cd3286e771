// SQLSetPos and SQLBulkOperations on the wire, against a scripted server: the
// "BULK-MODIFY" header and the exact payload bytes of update, delete, add and
// position entries, the bookmarks that name rows (the row cache's own, or the
// bound bookmark column's, binary ones least significant byte first), the
// application's lengths and indicators (SQL_NTS, SQL_NULL_DATA,
// SQL_COLUMN_IGNORE), the new bookmarks after an add, and the cases that
// must send nothing at all (issue 17).
#include "ServerStatementSupport_p.h"
#include "StatementPeer_p.h"

#include "CHConnection.h"
#include "CHDescriptor.h"
#include "CHStatement.h"
#include "ODBCInternal.h"
#include "ODBCInternalExecute.h"
#include "StringUtils.h"
#include "VLong.h"
#include "VPtrStream.h"
#include "VWord.h"
#include "XBsdTCPSocket.h"

#include <sql.h>
#include <sqlext.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

using namespace qurn;
using kyvo::test::StatementPeer;
using kyvo::test::Bytes;
using kyvo::test::DiagState;
using kyvo::test::DiagTexts;
using kyvo::test::HeaderOf;
using kyvo::test::PayloadOf;

namespace {

std::string Long(int32_t inValue) { return Bytes(VLong(inValue)); }
std::string Word(int16_t inValue) { return Bytes(VWord(inValue)); }
std::string Text(const char* inValue) { return Bytes(VString(inValue)); }

// An updatable result of three rows (a INTEGER, b TEXT) whose bookmarks are
// 100, 200 and 300: the rows travel with column 0, the bookmark, in front.
const char* const kRows[3] = {"one", "two", "three"};

std::string UpdatableReply(const char* inUpdateability = "Y Y")
{
    std::string reply = "{ID}OK\r\nColumn-Count: 2\r\nRow-Count: 3\r\nRow-Count-Sent: 3\r\n"
                        "Column-Types: VK_LONG VK_STRING\r\nColumn-Aliases: a b\r\n"
                        "Column-Updateability: " + std::string(inUpdateability) +
                        "\r\nResult-Type: Row-Set\r\nStatement-ID: 7\r\n\r\n";
    for (int r = 0; r < 3; ++r)
        reply += "1" + Long(100 * (r + 1)) + "1" + Long(r + 1) + "1" + Text(kRows[r]);
    return reply;
}

class PositionedWire : public kyvo::test::ServerStatementFixture {
protected:
    void SetUp() override
    {
        StDriverLock lock;
        AllocateConnection();
        if (HasFatalFailure())
            return;
        UsePeer(fPeer.Port());
        fStatement = NewStatement();
        ASSERT_NE(fStatement, nullptr);
    }

    void TearDown() override
    {
        StDriverLock lock;
        // The scripted server knows no LOGOUT nor CLOSE-STATEMENT here: the
        // connection just goes.
        fConnection->_SetSocket(nullptr);
        ServerStatementFixture::TearDown();
    }

    // Prepares and executes a SELECT answered by the updatable result.
    void OpenResult(const char* inUpdateability = "Y Y")
    {
        fPeer.Expect(0, "{ID}OK\r\n\r\n");
        fPeer.Expect(0, UpdatableReply(inUpdateability));
        StDriverLock lock;
        ASSERT_EQ(internalSQLPrepare(fStatement, VString("SELECT a, b FROM t")), kSQL_SUCCESS);
        ASSERT_EQ(internalSQLExecute(*fStatement, nullptr), kSQL_SUCCESS) << DiagTexts(*fStatement);
        ASSERT_TRUE(fPeer.WaitForRequests(2));
    }
    // The n-th request (0-based), once it has arrived.
    std::string Request(size_t inIndex)
    {
        EXPECT_TRUE(fPeer.WaitForRequests(inIndex + 1));
        std::vector<std::string> requests = fPeer.Requests();
        return inIndex < requests.size() ? requests[inIndex] : std::string();
    }
    // The whole header of a BULK-MODIFY of inRows entries whose payload is
    // inPayload: its size only to a server that offered to take it.
    std::string BulkHeader(size_t inRows, const std::string& inPayload)
    {
        return "BULK-MODIFY\r\nSTATEMENT-ID: 7\r\nCOMMAND-INDEX: " + std::to_string(fStatement->GetResultIndex()) +
               "\r\nROW-COUNT : " + std::to_string(inRows) +
               (fConnection->OffersPayloadSize() ? "\r\nPAYLOAD-SIZE: " + std::to_string(inPayload.size()) : "") +
               "\r\n\r\n";
    }

    StatementPeer fPeer;
};

} // namespace

// The row's own bookmark names it, bound bookmark column or not: never its
// place within the operation.
TEST_F(PositionedWire, SetPosDeleteSendsTheRowsOwnBookmark)
{
    OpenResult();
    StDriverLock lock;
    SetRowset(3);
    uint16_t statuses[3] = {};
    SetPointer(SQL_ATTR_ROW_STATUS_PTR, statuses);
    ASSERT_EQ(Fetch(), kSQL_SUCCESS) << DiagTexts(*fStatement);

    const std::string expected = "3" + Long(200);
    fPeer.Expect(expected.size(), "{ID}OK\r\n\r\n");
    ASSERT_EQ(SetPos(2, SQL_DELETE), kSQL_SUCCESS) << DiagTexts(*fStatement);
    std::string request = Request(2);
    EXPECT_NE(HeaderOf(request).find(BulkHeader(1, expected)), std::string::npos) << request;
    EXPECT_EQ(PayloadOf(request), expected);
    EXPECT_EQ(statuses[1], SQL_ROW_DELETED);
    EXPECT_EQ(statuses[0], SQL_ROW_SUCCESS);
    EXPECT_EQ(fStatement->GetRowNumber(), 2u);
    int64_t count = 0;
    internalSQLRowCount(fStatement, &count);
    EXPECT_EQ(count, 1);

    // A bookmark column of another C type than a bookmark's still sends the
    // row's own bookmark.
    uint16_t wrongType[3] = {9, 9, 9};
    fStatement->GetARD()->Bind(0, SQL_C_USHORT, wrongType, sizeof wrongType[0], nullptr);
    const std::string third = "3" + Long(300);
    fPeer.Expect(third.size(), "{ID}OK\r\n\r\n");
    ASSERT_EQ(SetPos(3, SQL_DELETE), kSQL_SUCCESS) << DiagTexts(*fStatement);
    EXPECT_EQ(PayloadOf(Request(3)), third);
}

// Row 0 updates every row of the rowset. Lengths and indicators decide what
// is sent: a given length cuts the text, SQL_NTS stops at the terminator or
// the buffer's end, SQL_NULL_DATA sends a null, SQL_COLUMN_IGNORE leaves the
// column out. The application's buffers are never written.
TEST_F(PositionedWire, SetPosUpdateHonoursLengthsAndIndicators)
{
    OpenResult();
    StDriverLock lock;
    SetRowset(3);
    int32_t a[3] = {};
    char b[3][4] = {};
    SQLLEN aInd[3] = {};
    SQLLEN bInd[3] = {};
    internalSQLBindCol(fStatement, 1, SQL_C_SLONG, a, 0, aInd);
    internalSQLBindCol(fStatement, 2, SQL_C_CHAR, b, sizeof b[0], bInd);
    uint16_t statuses[3] = {};
    SetPointer(SQL_ATTR_ROW_STATUS_PTR, statuses);
    ASSERT_EQ(Fetch(), kSQL_SUCCESS_WITH_INFO) << DiagTexts(*fStatement); // "three" is cut

    a[0] = 11, a[1] = 22, a[2] = 33;
    std::memcpy(b[0], "xyz", 4);
    bInd[0] = 2;                    // "xy"
    bInd[1] = SQL_NULL_DATA;        // null
    std::memcpy(b[2], "full", 4);   // no terminator inside the buffer
    bInd[2] = SQL_NTS;
    aInd[0] = aInd[1] = 0;
    aInd[2] = SQL_COLUMN_IGNORE;
    char before[3][4];
    std::memcpy(before, b, sizeof b);

    const std::string expected = "1" + Long(100) + Word(2) + Word(0) + "1" + Long(11) + Word(1) + "1" + Text("xy") +
                                 "1" + Long(200) + Word(2) + Word(0) + "1" + Long(22) + Word(1) + "0" +
                                 "1" + Long(300) + Word(1) + Word(1) + "1" + Text("full");
    fPeer.Expect(expected.size(), "{ID}OK\r\n\r\n");
    ASSERT_EQ(SetPos(0, SQL_UPDATE), kSQL_SUCCESS) << DiagTexts(*fStatement);
    std::string request = Request(2);
    EXPECT_NE(HeaderOf(request).find(BulkHeader(3, expected)), std::string::npos) << request;
    EXPECT_EQ(PayloadOf(request), expected);
    EXPECT_EQ(std::memcmp(before, b, sizeof b), 0);
    for (uint16_t status : statuses)
        EXPECT_EQ(status, SQL_ROW_UPDATED);

    // Rows marked SQL_ROW_IGNORE stay out of a whole-rowset operation.
    uint16_t operations[3] = {SQL_ROW_IGNORE, SQL_ROW_PROCEED, SQL_ROW_IGNORE};
    SetPointer(SQL_ATTR_ROW_OPERATION_PTR, operations);
    const std::string second = "3" + Long(200);
    fPeer.Expect(second.size(), "{ID}OK\r\n\r\n");
    ASSERT_EQ(SetPos(0, SQL_DELETE), kSQL_SUCCESS) << DiagTexts(*fStatement);
    request = Request(3);
    EXPECT_NE(HeaderOf(request).find(BulkHeader(1, second)), std::string::npos) << request;
    EXPECT_EQ(PayloadOf(request), second);
}

// Adding sends the bound values without bookmarks; the reply's bookmarks go
// into the bound bookmark column, a binary one least significant byte first.
TEST_F(PositionedWire, BulkAddWritesTheNewBookmarks)
{
    OpenResult();
    StDriverLock lock;
    SetRowset(2);
    int32_t a[2] = {5, 6};
    wchar_t b[2][8] = {L"new", L"row"};
    SQLLEN bInd[2] = {SQL_NTS, SQL_NTS};
    uint8_t bookmarks[2][6] = {};
    SQLLEN bookmarkInd[2] = {};
    internalSQLBindCol(fStatement, 0, SQL_C_VARBOOKMARK, bookmarks, sizeof bookmarks[0], bookmarkInd);
    internalSQLBindCol(fStatement, 1, SQL_C_SLONG, a, 0, nullptr);
    internalSQLBindCol(fStatement, 2, SQL_C_WCHAR, b, sizeof b[0], bInd);
    ASSERT_TRUE(fStatement->IsStateClear()) << DiagTexts(*fStatement);

    const std::string expected = "2" + Word(2) + Word(0) + "1" + Long(5) + Word(1) + "1" + Text("new") +
                                 "2" + Word(2) + Word(0) + "1" + Long(6) + Word(1) + "1" + Text("row");
    fPeer.Expect(expected.size(), "{ID}OK\r\n\r\n" + Long(0x01020304) + Long(502));
    ASSERT_EQ(Bulk(SQL_ADD), kSQL_SUCCESS) << DiagTexts(*fStatement);
    std::string request = Request(2);
    EXPECT_NE(HeaderOf(request).find(BulkHeader(2, expected)), std::string::npos) << request;
    EXPECT_EQ(PayloadOf(request), expected);
    const uint8_t first[6] = {4, 3, 2, 1, 0, 0};
    const uint8_t second[6] = {502 & 0xFF, 502 >> 8, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(bookmarks[0], first, 6), 0);
    EXPECT_EQ(std::memcmp(bookmarks[1], second, 6), 0);
    EXPECT_EQ(bookmarkInd[0], 4);
    EXPECT_EQ(bookmarkInd[1], 4);

    // Those bookmarks name the rows of a later update by bookmark as written.
    a[0] = 50, a[1] = 60;
    const std::string update = "1" + Long(0x01020304) + Word(2) + Word(0) + "1" + Long(50) + Word(1) + "1" +
                               Text("new") + "1" + Long(502) + Word(2) + Word(0) + "1" + Long(60) + Word(1) + "1" +
                               Text("row");
    fPeer.Expect(update.size(), "{ID}OK\r\n\r\n");
    ASSERT_EQ(Bulk(SQL_UPDATE_BY_BOOKMARK), kSQL_SUCCESS) << DiagTexts(*fStatement);
    EXPECT_EQ(PayloadOf(Request(3)), update);
}

// The payload's size goes with the request only when the server offered to
// take it at login; an offer of row streaming alone does not bring it.
TEST_F(PositionedWire, PayloadSizeOnlyToAServerThatOfferedIt)
{
    OpenResult();
    StDriverLock lock;
    SetRowset(3);
    ASSERT_EQ(Fetch(), kSQL_SUCCESS) << DiagTexts(*fStatement);
    const struct {
        const char* loginReply;
        bool sized;
    } cases[] = {
        {"0.0 OK\r\nExtensions: ROW-STREAM\r\n\r\n", false},
        {"0.0 OK\r\nExtensions: row-stream payload-size\r\n\r\n", true},
        {"0.0 OK\r\nExtensions: PAYLOAD-SIZES\r\n\r\n", false},
    };
    size_t request = 2;
    uint64_t row = 1; // each case deletes another row
    for (const auto& c : cases) {
        SCOPED_TRACE(c.loginReply);
        fConnection->_TakeServerOffers(VString(c.loginReply));
        EXPECT_EQ(fConnection->OffersPayloadSize(), c.sized);
        const std::string expected = "3" + Long(static_cast<int32_t>(100 * row));
        fPeer.Expect(expected.size(), "{ID}OK\r\n\r\n");
        ASSERT_EQ(SetPos(row++, SQL_DELETE), kSQL_SUCCESS) << DiagTexts(*fStatement);
        const std::string sent = Request(request++);
        EXPECT_NE(HeaderOf(sent).find(BulkHeader(1, expected)), std::string::npos) << sent;
        EXPECT_EQ(HeaderOf(sent).find("PAYLOAD-SIZE: 5\r\n") != std::string::npos, c.sized) << sent;
        EXPECT_EQ(PayloadOf(sent), expected);
    }
}

// Delete by bookmark reads SQL_C_BOOKMARK values as they are, and without a
// bound bookmark column names the current rowset's rows.
TEST_F(PositionedWire, BulkDeleteByBookmark)
{
    OpenResult();
    StDriverLock lock;
    SetRowset(2);
    uint32_t bookmarks[2] = {300, 150};
    internalSQLBindCol(fStatement, 0, SQL_C_BOOKMARK, bookmarks, 0, nullptr);
    const std::string expected = "3" + Long(300) + "3" + Long(150);
    fPeer.Expect(expected.size(), "{ID}OK\r\n\r\n");
    ASSERT_EQ(Bulk(SQL_DELETE_BY_BOOKMARK), kSQL_SUCCESS) << DiagTexts(*fStatement);
    EXPECT_EQ(PayloadOf(Request(2)), expected);

    fStatement->GetARD()->Bind(0, SQL_C_BOOKMARK, nullptr, 0, nullptr);
    ASSERT_EQ(Fetch(), kSQL_SUCCESS) << DiagTexts(*fStatement);
    const std::string own = "3" + Long(100) + "3" + Long(200);
    fPeer.Expect(own.size(), "{ID}OK\r\n\r\n");
    ASSERT_EQ(Bulk(SQL_DELETE_BY_BOOKMARK), kSQL_SUCCESS) << DiagTexts(*fStatement);
    EXPECT_EQ(PayloadOf(Request(3)), own);
}

// A row deleted through the cursor is never sent again until the result is
// closed: among others it is reported (01S01, SQL_ROW_ERROR) and the others
// go; alone, or with every other row deleted too, nothing goes at all
// (HY109). A row added under a deleted row's bookmark is a row again.
TEST_F(PositionedWire, RowsDeletedThroughTheCursorAreNotSentAgain)
{
    OpenResult();
    StDriverLock lock;
    SetRowset(3);
    int32_t a[3] = {};
    internalSQLBindCol(fStatement, 1, SQL_C_SLONG, a, 0, nullptr);
    uint16_t statuses[3] = {};
    SetPointer(SQL_ATTR_ROW_STATUS_PTR, statuses);
    ASSERT_EQ(Fetch(), kSQL_SUCCESS) << DiagTexts(*fStatement);

    const std::string deleted = "3" + Long(200);
    fPeer.Expect(deleted.size(), "{ID}OK\r\n\r\n");
    ASSERT_EQ(SetPos(2, SQL_DELETE), kSQL_SUCCESS) << DiagTexts(*fStatement);
    EXPECT_EQ(PayloadOf(Request(2)), deleted);

    a[0] = 11, a[1] = 22, a[2] = 33;
    const std::string update = "1" + Long(100) + Word(1) + Word(0) + "1" + Long(11) + //
                               "1" + Long(300) + Word(1) + Word(0) + "1" + Long(33);
    fPeer.Expect(update.size(), "{ID}OK\r\n\r\n");
    EXPECT_EQ(SetPos(0, SQL_UPDATE), kSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(DiagState(*fStatement), "01S01");
    std::string request = Request(3);
    EXPECT_NE(HeaderOf(request).find(BulkHeader(2, update)), std::string::npos) << request;
    EXPECT_EQ(PayloadOf(request), update);
    EXPECT_EQ(statuses[0], SQL_ROW_UPDATED);
    EXPECT_EQ(statuses[1], SQL_ROW_ERROR);
    EXPECT_EQ(statuses[2], SQL_ROW_UPDATED);

    // Nothing at all goes for the row alone, nor for the same bookmark twice
    // in one delete.
    for (uint16_t operation : {SQL_UPDATE, SQL_DELETE}) {
        EXPECT_EQ(SetPos(2, operation), kSQL_ERROR) << operation;
        EXPECT_EQ(DiagState(*fStatement), "HY109") << operation;
    }
    uint32_t bookmarks[3] = {300, 300, 200};
    fStatement->FlushErrors();
    internalSQLBindCol(fStatement, 0, SQL_C_BOOKMARK, bookmarks, 0, nullptr);
    ASSERT_TRUE(fStatement->IsStateClear()) << DiagTexts(*fStatement);
    const std::string once = "3" + Long(300);
    fPeer.Expect(once.size(), "{ID}OK\r\n\r\n");
    EXPECT_EQ(Bulk(SQL_DELETE_BY_BOOKMARK), kSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(PayloadOf(Request(4)), once);
    EXPECT_EQ(statuses[0], SQL_ROW_DELETED);
    EXPECT_EQ(statuses[1], SQL_ROW_ERROR);
    EXPECT_EQ(statuses[2], SQL_ROW_ERROR);
    bookmarks[1] = 200;
    EXPECT_EQ(Bulk(SQL_UPDATE_BY_BOOKMARK), kSQL_ERROR);
    EXPECT_EQ(DiagState(*fStatement), "HY109");
    EXPECT_EQ(fPeer.Requests().size(), 5u) << "no request for rows already deleted";

    // The server hands bookmark 200 to a new row: it can be changed again.
    SetRowset(1);
    const std::string add = "2" + Word(1) + Word(0) + "1" + Long(11);
    fPeer.Expect(add.size(), "{ID}OK\r\n\r\n" + Long(200));
    ASSERT_EQ(Bulk(SQL_ADD), kSQL_SUCCESS) << DiagTexts(*fStatement);
    EXPECT_EQ(bookmarks[0], 200u);
    const std::string again = "3" + Long(200);
    fPeer.Expect(again.size(), "{ID}OK\r\n\r\n");
    EXPECT_EQ(Bulk(SQL_DELETE_BY_BOOKMARK), kSQL_SUCCESS) << DiagTexts(*fStatement);
    EXPECT_EQ(PayloadOf(Request(6)), again);
}

// A column the server cannot change is never sent, bound or not.
TEST_F(PositionedWire, ReadOnlyColumnsAreNotSent)
{
    OpenResult("N Y");
    StDriverLock lock;
    SetRowset(1);
    int32_t a = 0;
    char b[8] = {};
    internalSQLBindCol(fStatement, 1, SQL_C_SLONG, &a, 0, nullptr);
    internalSQLBindCol(fStatement, 2, SQL_C_CHAR, b, sizeof b, nullptr);
    ASSERT_EQ(Fetch(), kSQL_SUCCESS) << DiagTexts(*fStatement);
    a = 42;
    std::strcpy(b, "new");
    const std::string expected = "1" + Long(100) + Word(1) + Word(1) + "1" + Text("new");
    fPeer.Expect(expected.size(), "{ID}OK\r\n\r\n");
    ASSERT_EQ(SetPos(1, SQL_UPDATE), kSQL_SUCCESS) << DiagTexts(*fStatement);
    EXPECT_EQ(PayloadOf(Request(2)), expected);
}

// Positioning moves the cursor to the row of the rowset the driver holds and
// sends nothing. It reads no bound buffer, so a value the fetch cut (its
// length beyond its buffer) or any other length in the indicator changes
// nothing. A change through the cursor that fails leaves it where it stood.
TEST_F(PositionedWire, SetPosPositionMovesTheCursorAndSendsNothing)
{
    OpenResult();
    StDriverLock lock;
    // Static: the cursor goes back to the first rowset below.
    fStatement->SetAttributeValue(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC);
    SetRowset(3);
    ASSERT_EQ(Fetch(), kSQL_SUCCESS) << DiagTexts(*fStatement);
    const size_t requests = fPeer.Requests().size();
    ASSERT_EQ(SetPos(3, SQL_POSITION), kSQL_SUCCESS) << DiagTexts(*fStatement);
    EXPECT_EQ(fStatement->GetRowNumber(), 3u);
    EXPECT_EQ(fStatement->GetCursorRowInRowset(), 3u);
    int32_t a = 0;
    SQLLEN indicator = 0;
    ASSERT_EQ(fStatement->GetData(1, SQL_C_SLONG, &a, 0, &indicator), kSQL_SUCCESS);
    EXPECT_EQ(a, 3);

    int32_t ints[3] = {};
    char texts[3][4] = {};
    SQLLEN aInd[3] = {};
    SQLLEN bInd[3] = {};
    internalSQLBindCol(fStatement, 1, SQL_C_SLONG, ints, 0, aInd);
    internalSQLBindCol(fStatement, 2, SQL_C_CHAR, texts, sizeof texts[0], bInd);
    ASSERT_EQ(Fetch(SQL_FETCH_FIRST), kSQL_SUCCESS_WITH_INFO) << DiagTexts(*fStatement); // "three" is cut
    ASSERT_EQ(bInd[2], 5);
    aInd[1] = -77;
    ASSERT_EQ(SetPos(3, SQL_POSITION), kSQL_SUCCESS) << DiagTexts(*fStatement);
    EXPECT_EQ(fStatement->GetCursorRowInRowset(), 3u);
    ASSERT_EQ(SetPos(0, SQL_POSITION), kSQL_SUCCESS) << DiagTexts(*fStatement);
    EXPECT_EQ(fStatement->GetCursorRowInRowset(), 1u);
    EXPECT_EQ(fPeer.Requests().size(), requests) << "positioning sent a request";
    // Writing the cut row back checks its length, and the cursor stays.
    EXPECT_EQ(SetPos(3, SQL_UPDATE), kSQL_ERROR);
    EXPECT_EQ(DiagState(*fStatement), "HY090");
    EXPECT_EQ(fStatement->GetCursorRowInRowset(), 1u);
    EXPECT_EQ(fStatement->GetRowNumber(), 1u);
}

// A refused request leaves the server's records on the statement and marks
// the rows as failed; no bookmarks are read.
TEST_F(PositionedWire, ErrorReplyMarksTheRows)
{
    OpenResult();
    StDriverLock lock;
    SetRowset(1);
    int32_t a = 9;
    internalSQLBindCol(fStatement, 1, SQL_C_SLONG, &a, 0, nullptr);
    uint16_t status = 0;
    SetPointer(SQL_ATTR_ROW_STATUS_PTR, &status);
    const std::string expected = "2" + Word(1) + Word(0) + "1" + Long(9);
    fPeer.Expect(expected.size(), "{ID}ERROR\r\nError-Code: 7\r\nError-Description: The result cannot be changed.\r\n\r\n");
    EXPECT_EQ(Bulk(SQL_ADD), kSQL_ERROR);
    EXPECT_NE(DiagTexts(*fStatement).find("The result cannot be changed."), std::string::npos)
        << DiagTexts(*fStatement);
    EXPECT_EQ(status, SQL_ROW_ERROR);
    EXPECT_EQ(PayloadOf(Request(2)), expected);
}

// Every refusal is decided before the request is opened: nothing at all
// reaches the server, not even an operation byte.
TEST_F(PositionedWire, RefusalsSendNothing)
{
    StDriverLock lock;
    // No result open yet: 24000.
    int32_t a[3] = {1, 2, 3};
    SQLLEN aInd[3] = {};
    internalSQLBindCol(fStatement, 1, SQL_C_SLONG, a, 0, aInd);
    EXPECT_EQ(SetPos(1, SQL_UPDATE), kSQL_ERROR);
    EXPECT_EQ(DiagState(*fStatement), "24000");
    EXPECT_EQ(Bulk(SQL_UPDATE_BY_BOOKMARK), kSQL_ERROR);
    EXPECT_EQ(DiagState(*fStatement), "24000");

    OpenResult();
    SetRowset(3);
    // A result, but no rowset fetched: update, delete and position have no row.
    for (uint16_t operation : {SQL_UPDATE, SQL_DELETE, SQL_POSITION}) {
        EXPECT_EQ(SetPos(1, operation), kSQL_ERROR) << operation;
        EXPECT_EQ(DiagState(*fStatement), "24000") << operation;
    }
    // Without a bound bookmark column, bookmarks come from the rowset: none.
    EXPECT_EQ(Bulk(SQL_DELETE_BY_BOOKMARK), kSQL_ERROR);
    EXPECT_EQ(DiagState(*fStatement), "24000");

    ASSERT_EQ(Fetch(), kSQL_SUCCESS) << DiagTexts(*fStatement);
    struct Case {
        uint64_t fRow;
        uint16_t fOperation;
        const char* fState;
    } cases[] = {
        {1, SQL_REFRESH, "HYC00"},
        {4, SQL_UPDATE, "HY107"},
        {1, 7, "HYC00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SetPos(c.fRow, c.fOperation), kSQL_ERROR) << c.fOperation;
        EXPECT_EQ(DiagState(*fStatement), c.fState) << c.fOperation;
    }
    EXPECT_EQ(Bulk(SQL_FETCH_BY_BOOKMARK), kSQL_ERROR);
    EXPECT_EQ(DiagState(*fStatement), "HYC00");
    // A length beyond the buffer, and data at execution.
    aInd[0] = SQL_DATA_AT_EXEC;
    EXPECT_EQ(SetPos(1, SQL_UPDATE), kSQL_ERROR);
    EXPECT_EQ(DiagState(*fStatement), "HYC00");
    char text[4] = "abc";
    SQLLEN textInd = 10;
    aInd[0] = 0;
    fStatement->FlushErrors(); // as the exported function does
    internalSQLBindCol(fStatement, 2, SQL_C_CHAR, text, sizeof text, &textInd);
    SetRowset(1);
    EXPECT_EQ(SetPos(1, SQL_UPDATE), kSQL_ERROR);
    EXPECT_EQ(DiagState(*fStatement), "HY090");
    // A value that is no number for an integer column.
    fStatement->FlushErrors();
    internalSQLBindCol(fStatement, 1, SQL_C_CHAR, text, sizeof text, nullptr);
    textInd = SQL_COLUMN_IGNORE;
    EXPECT_EQ(SetPos(1, SQL_UPDATE), kSQL_ERROR);
    EXPECT_EQ(DiagState(*fStatement), "22018");

    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(fPeer.Requests().size(), 2u);
    EXPECT_EQ(fPeer.CountUnexpectedBytes(), 0u);
}
