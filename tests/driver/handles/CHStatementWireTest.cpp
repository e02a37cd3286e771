// Statement requests on the wire, against a scripted server: PREPARE-STATEMENT
// and its description, the parameter types and payload bytes of
// EXECUTE-STATEMENT, data at execution, update counts, batches of results,
// CLOSE-STATEMENT and the end of transactions.
#include "ServerStatementSupport_p.h"
#include "StatementPeer_p.h"

#include "CHConnection.h"
#include "CHDescriptor.h"
#include "CHStatement.h"
#include "ODBCInternal.h"
#include "ODBCInternalExecute.h"
#include "StringUtils.h"
#include "VBlobWithPtr.h"
#include "VDuration.h"
#include "VFloat.h"
#include "VLong.h"
#include "VLong8.h"
#include "VPtrStream.h"
#include "VReal.h"
#include "VTime.h"
#include "VWord.h"
#include "XBsdTCPSocket.h"

#include <sql.h>
#include <sqlext.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace qurn;
using kyvo::test::StatementPeer;
using kyvo::test::Bytes;
using kyvo::test::DiagState;
using kyvo::test::DiagTexts;
using kyvo::test::HeaderOf;
using kyvo::test::PayloadOf;

namespace {

std::string Present(const VValueSingle& inValue) { return "1" + Bytes(inValue); }

std::string Base64(const char* inText)
{
    VString encoded;
    StringUtils::B64Encode(VString(inText), encoded);
    return StringUtils::ToUTF8(encoded);
}

// A reply describing one update result of n rows, with its count as data.
std::string UpdateReply(int64_t inCount)
{
    std::string reply = "{ID}OK\r\nColumn-Count: 1\r\nColumn-Types: VK_LONG8\r\nColumn-Aliases: count\r\n"
                        "Column-Updateability: N\r\nResult-Type: Update-Count\r\nRow-Count: " +
                        std::to_string(inCount) + "\r\n\r\n";
    return reply + Bytes(VLong8(inCount));
}

class StatementWire : public kyvo::test::ServerStatementFixture {
protected:
    void SetUp() override
    {
        StDriverLock lock;
        AllocateConnection();
        if (HasFatalFailure())
            return;
        UsePeer(fPeer.Port());
        fStatement = NewStatement();
    }

    void TearDown() override
    {
        StDriverLock lock;
        // The scripted server knows no LOGOUT: the connection just goes.
        fConnection->_SetSocket(nullptr);
        ServerStatementFixture::TearDown();
    }

    // As the exported functions do: records cleared, then the internal half.
    int16_t Exec(void** outToken = nullptr)
    {
        fStatement->FlushErrors();
        return internalSQLExecute(*fStatement, outToken);
    }
    int16_t Put(const void* inData, int64_t inLength)
    {
        fStatement->FlushErrors();
        return fStatement->PutData(inData, inLength);
    }

    // Prepares with a reply that describes the parameters.
    void PrepareWithParameters(const char* inSQL, const char* inParameterTypes)
    {
        fPeer.Expect(0, std::string("{ID}OK\r\nParameter-Types: ") + inParameterTypes + "\r\n\r\n");
        StDriverLock lock;
        ASSERT_EQ(internalSQLPrepare(fStatement, VString(inSQL)), kSQL_SUCCESS);
    }

    StatementPeer fPeer;
};

} // namespace

TEST_F(StatementWire, PrepareAsksForParameterDescriptionsOnlyWithMarkers)
{
    fPeer.Expect(0, "{ID}OK\r\nColumn-Count: 2\r\nColumn-Types: VK_LONG VK_STRING\r\nColumn-Aliases: [a b] 'c'\r\n"
                    "Column-Updateability: N N\r\nResult-Type: Row-Set\r\n\r\n");
    fPeer.Expect(0, "{ID}OK\r\nParameter-Types: VK_LONG8\r\n\r\n");
    StDriverLock lock;
    ASSERT_EQ(internalSQLPrepare(fStatement, VString("SELECT a, c FROM t")), kSQL_SUCCESS);
    CHDescriptor* ird = fStatement->GetIRD();
    ASSERT_EQ(ird->GetSQL_DESC_COUNT(), 2);
    EXPECT_EQ(StringUtils::ToUTF8(ird->GetRecord(1)->GetName()), "a b");
    EXPECT_EQ(StringUtils::ToUTF8(ird->GetRecord(2)->GetName()), "c");

    // Two markers, one described: the IPD still counts two, the first a
    // 64-bit integer (a 64-bit value must not be cut to 32 bits).
    ASSERT_EQ(internalSQLPrepare(fStatement, VString("SELECT * FROM t WHERE a = ? AND b = ?")), kSQL_SUCCESS);
    CHDescriptor* ipd = fStatement->GetIPD();
    ASSERT_EQ(ipd->GetSQL_DESC_COUNT(), 2);
    EXPECT_EQ(ipd->GetRecord(1)->GetConciseType(), SQL_BIGINT);

    ASSERT_TRUE(fPeer.WaitForRequests(2));
    std::vector<std::string> requests = fPeer.Requests();
    EXPECT_EQ(requests[0].find("describe-parameters"), std::string::npos);
    EXPECT_NE(requests[0].find("PREPARE-STATEMENT\r\nSTATEMENT-BASE64: " + Base64("SELECT a, c FROM t") + "\r\n\r\n"),
              std::string::npos);
    EXPECT_NE(requests[1].find("PREPARE-STATEMENT\r\ndescribe-parameters:Y\r\nSTATEMENT-BASE64: "), std::string::npos);
    // Preparing sends no parameter values.
    EXPECT_EQ(requests[1].find("PARAMETER-TYPES"), std::string::npos);
    EXPECT_EQ(PayloadOf(requests[1]), "");
}

// An execution asks for a streamed row set only of a server that offered it
// at login (forward for a forward-only cursor); any other server gets the
// request of the protocol, byte for byte.
TEST_F(StatementWire, ExecutionAsksForAStreamOnlyOfAServerThatOfferedIt)
{
    fPeer.Expect(0, "{ID}OK\r\n\r\n");
    StDriverLock lock;
    fConnection->_SetExecuteHeaderTexts(VString("16"), VString());
    ASSERT_EQ(internalSQLPrepare(fStatement, VString("SELECT a FROM t")), kSQL_SUCCESS);
    const struct {
        const char* loginReply;
        uint64_t cursorType;
        std::string lines; // after FIRST-PAGE-SIZE
    } cases[] = {
        {"0.0 OK\r\n\r\n", SQL_CURSOR_FORWARD_ONLY, ""},
        {"0.0 OK\r\nExtensions: PAYLOAD-SIZE\r\n\r\n", SQL_CURSOR_STATIC, ""},
        {"0.0 OK\r\nExtensions: ROW-STREAM PAYLOAD-SIZE\r\n\r\n", SQL_CURSOR_FORWARD_ONLY, "\r\nROW-STREAM: FORWARD"},
        {"0.0 OK\r\nExtensions: ROW-STREAM\r\n\r\n", SQL_CURSOR_STATIC, "\r\nROW-STREAM: SCROLL"},
    };
    size_t request = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.loginReply);
        fConnection->_TakeServerOffers(VString(c.loginReply));
        fStatement->SetAttributeValue(SQL_ATTR_CURSOR_TYPE, static_cast<int64_t>(c.cursorType));
        fPeer.Expect(0, UpdateReply(0));
        ASSERT_EQ(Exec(), kSQL_SUCCESS) << DiagTexts(*fStatement);
        ASSERT_TRUE(fPeer.WaitForRequests(request + 1));
        const std::string sent = fPeer.Requests()[request++];
        // The header after the identifier.
        EXPECT_EQ(HeaderOf(sent).substr(sent.find(' ') + 1),
                  "EXECUTE-STATEMENT\r\nSTATEMENT-BASE64: " + Base64("SELECT a FROM t") +
                      "\r\nOUTPUT-MODE: RELEASE\r\nFIRST-PAGE-SIZE: 16" + c.lines + "\r\n\r\n");
    }
}

TEST_F(StatementWire, FailedPrepareIsReported)
{
    fPeer.Expect(0, "{ID}ERROR\r\nError-Code: 1234\r\nError-Description: no such table: nowhere\r\n\r\n");
    StDriverLock lock;
    EXPECT_EQ(internalSQLPrepare(fStatement, VString("SELECT * FROM nowhere")), kSQL_ERROR);
    const CDiagRec* record = fStatement->GetDiagRec(1);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->GetNativeError(), 1234);
    EXPECT_NE(StringUtils::ToUTF8(record->GetText()).find("no such table: nowhere"), std::string::npos);
}

// Columns are numbered in 16 bits: a reply that describes more (a count the
// description's loop could never reach) is refused at once, and the
// statement takes the next reply as it comes.
TEST_F(StatementWire, ReplyDescribingMoreColumnsThanAResultHoldsIsRefused)
{
    for (const char* count : {"32768", "210120"}) {
        SCOPED_TRACE(count);
        fPeer.Expect(0, std::string("{ID}OK\r\nColumn-Count: ") + count +
                            "\r\nColumn-Types: VK_LONG\r\nColumn-Aliases: a\r\n"
                            "Column-Updateability: N\r\nResult-Type: Row-Set\r\n\r\n");
        StDriverLock lock;
        fStatement->FlushErrors();
        EXPECT_EQ(internalSQLPrepare(fStatement, VString("SELECT a FROM t")), kSQL_ERROR);
        EXPECT_EQ(DiagState(*fStatement), "08S01");
        EXPECT_EQ(fStatement->GetIRD()->GetSQL_DESC_COUNT(), 0);
    }
    fPeer.Expect(0, "{ID}OK\r\nColumn-Count: 1\r\nColumn-Types: VK_LONG\r\nColumn-Aliases: a\r\n"
                    "Column-Updateability: N\r\nResult-Type: Row-Set\r\n\r\n");
    StDriverLock lock;
    fStatement->FlushErrors();
    ASSERT_EQ(internalSQLPrepare(fStatement, VString("SELECT a FROM t")), kSQL_SUCCESS);
    EXPECT_EQ(fStatement->GetIRD()->GetSQL_DESC_COUNT(), 1);
}

TEST_F(StatementWire, ParametersOfEveryKindOnTheWire)
{
    PrepareWithParameters("INSERT INTO t VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                          "VK_LONG VK_TEXT VK_TEXT VK_REAL VK_FLOAT VK_TIME VK_BLOB VK_FLOAT VK_TEXT");
    SQLINTEGER number = 42;
    SQLLEN nullInd = SQL_NULL_DATA;
    char text[] = "abc";
    SQLLEN nts = SQL_NTS;
    char empty[] = "";
    SQLLEN zero = 0;
    float real = 2.5f;
    double dbl = 1234.5;
    TIMESTAMP_STRUCT stamp{2001, 12, 25, 23, 59, 58, 500000000};
    unsigned char bytes[] = {0x00, 0x7F, 0xFF};
    SQLLEN byteCount = 3;
    SQL_NUMERIC_STRUCT numeric{};
    numeric.precision = 5;
    numeric.scale = 2;
    numeric.sign = 0; // negative
    numeric.val[0] = 0x39;
    numeric.val[1] = 0x30; // 12345
    SQLLEN numericSize = sizeof(numeric);

    StDriverLock lock;
    fStatement->BindParameter(1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &number, 0, nullptr);
    fStatement->BindParameter(2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, text, 4, &nullInd);
    fStatement->BindParameter(3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, text, 4, &nts);
    fStatement->BindParameter(4, SQL_PARAM_INPUT, SQL_C_FLOAT, SQL_REAL, 0, 0, &real, 0, nullptr);
    fStatement->BindParameter(5, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &dbl, 0, nullptr);
    fStatement->BindParameter(6, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 0, 0, &stamp, 0, nullptr);
    fStatement->BindParameter(7, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_VARBINARY, 3, 0, bytes, 3, &byteCount);
    fStatement->BindParameter(8, SQL_PARAM_INPUT, SQL_C_NUMERIC, SQL_NUMERIC, 5, 2, &numeric, 0, &numericSize);
    fStatement->BindParameter(9, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, empty, 1, &zero);
    ASSERT_TRUE(fStatement->IsStateClear());

    VTime time;
    time.FromUTCTime(2001, 12, 25, 23, 59, 58, 500);
    VFloat decimal;
    VString("-123.45").GetFloat(decimal);
    std::string payload = Present(VLong(42)) + "0" + Present(VString("abc")) + Present(VReal(2.5)) +
                          Present(VFloat(1234.5)) + Present(time) + Present(VBlobWithPtr(bytes, 3)) +
                          Present(decimal) + Present(VString(""));
    fPeer.Expect(payload.size(), UpdateReply(1));
    ASSERT_EQ(Exec(), kSQL_SUCCESS) << DiagTexts(*fStatement);

    ASSERT_TRUE(fPeer.WaitForRequests(2));
    std::string request = fPeer.Requests()[1];
    EXPECT_NE(HeaderOf(request).find("EXECUTE-STATEMENT\r\nSTATEMENT-BASE64: "), std::string::npos);
    EXPECT_NE(HeaderOf(request).find("\r\nOUTPUT-MODE: RELEASE"), std::string::npos);
    // The null has no entry; the empty text is a value.
    EXPECT_NE(HeaderOf(request).find(
                  "\r\nPARAMETER-TYPES: VK_LONG VK_TEXT VK_REAL VK_FLOAT VK_TIME VK_BLOB VK_FLOAT VK_TEXT\r\n\r\n"),
              std::string::npos)
        << HeaderOf(request);
    EXPECT_EQ(PayloadOf(request), payload);
    int64_t count = 0;
    internalSQLRowCount(fStatement, &count);
    EXPECT_EQ(count, 1);
}

TEST_F(StatementWire, TextsAreSentAsTheDescribedTypes)
{
    PrepareWithParameters("INSERT INTO t VALUES (?, ?, ?, ?, ?, ?)",
                          "VK_LONG VK_TIME VK_TIME VK_DURATION VK_BLOB VK_LONG8");
    const char* texts[] = {"-17", "{ts '2001-12-25 23:59:58.5'}", "{d '1999-01-31'}", "{t '10:20:30'}", "0aFf",
                           "9000000000"};
    StDriverLock lock;
    for (uint16_t i = 0; i < 6; ++i) {
        fStatement->BindParameter(static_cast<uint16_t>(i + 1), SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 40, 0,
                                  const_cast<char*>(texts[i]), 0, nullptr);
    }
    VTime stamp;
    stamp.FromUTCTime(2001, 12, 25, 23, 59, 58, 500);
    VTime date;
    date.FromUTCTime(1999, 1, 31, 0, 0, 0, 0);
    const unsigned char hex[] = {0x0A, 0xFF};
    std::string payload = Present(VLong(-17)) + Present(stamp) + Present(date) +
                          Present(VDuration((10 * 3600 + 20 * 60 + 30) * 1000LL)) + Present(VBlobWithPtr(hex, 2)) +
                          Present(VLong8(9000000000LL));
    fPeer.Expect(payload.size(), UpdateReply(1));
    ASSERT_EQ(Exec(), kSQL_SUCCESS) << DiagTexts(*fStatement);
    ASSERT_TRUE(fPeer.WaitForRequests(2));
    std::string request = fPeer.Requests()[1];
    EXPECT_NE(HeaderOf(request).find("PARAMETER-TYPES: VK_LONG VK_TIME VK_TIME VK_DURATION VK_BLOB VK_LONG8\r\n"),
              std::string::npos)
        << HeaderOf(request);
    EXPECT_EQ(PayloadOf(request), payload);
}

TEST_F(StatementWire, UnsendableParametersStopTheRequest)
{
    PrepareWithParameters("INSERT INTO t VALUES (?, ?)", "VK_LONG VK_LONG");
    SQLINTEGER number = 1;
    StDriverLock lock;
    fStatement->BindParameter(1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &number, 0, nullptr);
    // One marker without a parameter: the server would wait for its byte.
    EXPECT_EQ(Exec(), kSQL_ERROR);
    EXPECT_EQ(DiagState(*fStatement), "07002");

    char notANumber[] = "12abc";
    fStatement->FlushErrors();
    fStatement->BindParameter(2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 0, 0, notANumber, 0, nullptr);
    EXPECT_EQ(Exec(), kSQL_ERROR);
    EXPECT_EQ(DiagState(*fStatement), "22018") << DiagTexts(*fStatement);
    // Nothing was sent for either.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(fPeer.Requests().size(), 1u);
    EXPECT_EQ(fPeer.CountUnexpectedBytes(), 0u);
}

TEST_F(StatementWire, DataAtExecutionCycle)
{
    PrepareWithParameters("INSERT INTO t VALUES (?, ?)", "VK_TEXT VK_BLOB");
    SQLLEN atExec1 = SQL_DATA_AT_EXEC;
    SQLLEN atExec2 = SQL_LEN_DATA_AT_EXEC(0);
    StDriverLock lock;
    fStatement->BindParameter(1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 0, 0, reinterpret_cast<void*>(101), 0,
                              &atExec1);
    fStatement->BindParameter(2, SQL_PARAM_INPUT, SQL_C_BINARY, SQL_VARBINARY, 0, 0, reinterpret_cast<void*>(102), 0,
                              &atExec2);
    std::string payload = Present(VString("abcd")) + Present(VBlobWithPtr("\x01\x02\x03", 3));

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        fPeer.Expect(payload.size(), UpdateReply(1));
        ASSERT_EQ(Exec(), kSQL_NEED_DATA);
        void* token = nullptr;
        ASSERT_EQ(Exec(&token), kSQL_NEED_DATA);
        EXPECT_EQ(token, reinterpret_cast<void*>(101));
        // Executing again in the middle of the cycle is refused; the cycle goes on.
        EXPECT_EQ(Exec(), kSQL_ERROR);
        EXPECT_EQ(DiagState(*fStatement), "HY010");
        EXPECT_EQ(Put(L"ab", SQL_NTS), kSQL_SUCCESS);
        EXPECT_EQ(Put(L"cd", SQL_NTS), kSQL_SUCCESS);
        ASSERT_EQ(Exec(&token), kSQL_NEED_DATA);
        EXPECT_EQ(token, reinterpret_cast<void*>(102));
        EXPECT_EQ(Put("\x01\x02", 2), kSQL_SUCCESS);
        EXPECT_EQ(Put("\x03", 1), kSQL_SUCCESS);
        ASSERT_EQ(Exec(&token), kSQL_SUCCESS) << DiagTexts(*fStatement);
        ASSERT_TRUE(fPeer.WaitForRequests(static_cast<size_t>(2 + round)));
        EXPECT_EQ(PayloadOf(fPeer.Requests()[static_cast<size_t>(1 + round)]), payload);
        // The application's indicators are left as they were.
        EXPECT_EQ(atExec1, SQL_DATA_AT_EXEC);
        EXPECT_EQ(atExec2, SQL_LEN_DATA_AT_EXEC(0));
    }
    // No data is being gathered now.
    EXPECT_EQ(Put("x", 1), kSQL_ERROR);
    EXPECT_EQ(DiagState(*fStatement), "HY010");
}

TEST_F(StatementWire, BatchOfResultsAndMoreResults)
{
    fPeer.Expect(0, "{ID}OK\r\n\r\n");
    std::string reply = "{ID}OK\r\nColumn-Count: 1 3 1\r\nRow-Count: 5 0 7\r\nRow-Count-Sent: 0\r\n"
                        "Column-Types: VK_LONG8 VK_LONG VK_STRING VK_REAL VK_LONG8\r\n"
                        "Column-Aliases: n a \"b\" `c` m\r\nColumn-Updateability: N N N N N\r\n"
                        "Result-Type: Update-Count Row-Set Update-Count\r\nStatement-ID: 9\r\n\r\n";
    fPeer.Expect(0, reply + Bytes(VLong8(5)));
    fPeer.Expect(0, "{ID}OK\r\n\r\n"); // CLOSE-STATEMENT
    StDriverLock lock;
    ASSERT_EQ(internalSQLPrepare(fStatement, VString("UPDATE t SET a = 1; SELECT a, b, c FROM t; DELETE FROM u")),
              kSQL_SUCCESS);
    ASSERT_EQ(Exec(), kSQL_SUCCESS) << DiagTexts(*fStatement);
    int64_t count = 0;
    internalSQLRowCount(fStatement, &count);
    EXPECT_EQ(count, 5);
    EXPECT_EQ(fStatement->GetIRD()->GetSQL_DESC_COUNT(), 0);

    ASSERT_EQ(internalSQLMoreResults(*fStatement), kSQL_SUCCESS);
    ASSERT_EQ(fStatement->GetIRD()->GetSQL_DESC_COUNT(), 3);
    EXPECT_EQ(StringUtils::ToUTF8(fStatement->GetIRD()->GetRecord(2)->GetName()), "b");
    EXPECT_EQ(StringUtils::ToUTF8(fStatement->GetIRD()->GetRecord(3)->GetName()), "c");

    // The count of a later update result comes with the headers: nothing is read.
    ASSERT_EQ(internalSQLMoreResults(*fStatement), kSQL_SUCCESS);
    internalSQLRowCount(fStatement, &count);
    EXPECT_EQ(count, 7);
    EXPECT_EQ(internalSQLMoreResults(*fStatement), kSQL_NO_DATA);

    // Closing releases the server's statement once; a second close finds no cursor.
    EXPECT_TRUE(fStatement->CloseCursor());
    EXPECT_FALSE(fStatement->CloseCursor());
    ASSERT_TRUE(fPeer.WaitForRequests(3));
    EXPECT_NE(fPeer.Requests()[2].find("CLOSE-STATEMENT\r\nSTATEMENT-ID: 9\r\n\r\n"), std::string::npos);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(fPeer.Requests().size(), 3u);
}

TEST_F(StatementWire, EndOfTransactionOncePerConnection)
{
    fPeer.Expect(0, UpdateReply(0));
    fPeer.Expect(0, UpdateReply(0));
    fPeer.Expect(0, UpdateReply(0));
    StDriverLock lock;
    NewStatement();
    fConnection->SQLEndTran(SQL_COMMIT);
    EXPECT_TRUE(fConnection->IsStateClear()) << DiagTexts(*fConnection);
    fConnection->SQLEndTran(SQL_ROLLBACK);
    EXPECT_TRUE(fConnection->IsStateClear()) << DiagTexts(*fConnection);
    delete fStatement;
    fStatement = nullptr;
    // Statements or none, it is one request.
    for (CSQLHandle* child : std::vector<CSQLHandle*>(fConnection->GetChildren().begin(),
                                                      fConnection->GetChildren().end())) {
        if (child->GetType() == kHandle_Stmt)
            delete child;
    }
    fConnection->SQLEndTran(SQL_COMMIT);
    EXPECT_TRUE(fConnection->IsStateClear()) << DiagTexts(*fConnection);
    ASSERT_TRUE(fPeer.WaitForRequests(3));
    std::vector<std::string> requests = fPeer.Requests();
    EXPECT_NE(requests[0].find("EXECUTE-STATEMENT\r\nSTATEMENT-BASE64: " + Base64("COMMIT") +
                               "\r\nOUTPUT-MODE: RELEASE\r\n\r\n"),
              std::string::npos);
    EXPECT_NE(requests[1].find("STATEMENT-BASE64: " + Base64("ROLLBACK")), std::string::npos);
    EXPECT_NE(requests[2].find("STATEMENT-BASE64: " + Base64("COMMIT")), std::string::npos);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(fPeer.Requests().size(), 3u);
    EXPECT_EQ(fPeer.CountUnexpectedBytes(), 0u);
}
