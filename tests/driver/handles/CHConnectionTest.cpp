// The request protocol of the connection handle against scripted byte-level
// peers, and ODBC 2's statement options set on a connection.
#include "CHConnection.h"

#include "CBuffer.h"
#include "CHStatement.h"
#include "LiteServer.h"
#include "ODBCInternal.h"
#include "ODBCInternalExecute.h"
#include "ScriptedPeer.h"
#include "StringUtils.h"
#include "XBsdTCPSocket.h"

#include <sql.h>
#include <sqlext.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using qurn_test::PeerConnection;
using qurn_test::ScriptedPeer;

namespace {

std::string U8(const qurn::VString& s) { return StringUtils::ToUTF8(s); }

std::string OK(const std::string& id, const std::string& headers = "") { return id + "OK\r\n" + headers + "\r\n"; }

const char kProbeWord[] = "****7Please,8cOUld9yOu10reSEnd11tHE12bAZarD13?";

// An environment and a connection handle; Attach gives the connection a
// socket to a peer.
class CHConnectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(internalSQLAllocHandle(kHandle_Env, nullptr, &fEnvironment), kSQL_SUCCESS);
    }
    void TearDown() override { delete fEnvironment; }

    CHConnection* NewConnection()
    {
        CSQLHandle* handle = nullptr;
        EXPECT_EQ(internalSQLAllocHandle(kHandle_Dbc, fEnvironment, &handle), kSQL_SUCCESS);
        return static_cast<CHConnection*>(handle);
    }

    static void Attach(CHConnection* connection, const ScriptedPeer& peer)
    {
        ASSERT_TRUE(peer.Ok());
        qurn::XBsdTCPSocket* socket = qurn::XBsdTCPSocket::NewClientConnectedSock("127.0.0.1", peer.Port(), 10000);
        ASSERT_NE(socket, nullptr);
        connection->_SetSocket(socket);
    }

    // SQLSTATE, native error and text of the newest record.
    static std::string Newest(const CSQLHandle* handle)
    {
        const CDiagRec* record = handle->GetDiagRec(1);
        if (record == nullptr)
            return "<none>";
        return std::string(record->GetSQLState()) + "|" + std::to_string(record->GetNativeError()) + "|" +
               U8(record->GetText());
    }

    // Drops the connection without logging out (the scripted peers answer
    // only what each test asks of them).
    static void Drop(CHConnection* connection)
    {
        connection->_CloseSocket();
        delete connection;
    }

    // The peer's answer to a resynchronisation probe, as read.
    static std::string ProbeAnswer(const std::string& probe)
    {
        return probe.substr(0, probe.size() - 4) + " ERROR\r\nError-Code:3001\r\nError-Description:Unknown command.\r\n\r\n";
    }

    // The peer's part once a cancel left bytes owed: it reads the probe of the
    // connection's next request, sends inOwed (what is left of earlier
    // replies) with the probe's answer, then answers that request with a
    // Row-Count of 5. What it reads goes to ioSeen.
    static void DropOwedThenAnswerNext(PeerConnection& peer, std::vector<std::string>& ioSeen,
                                       const std::string& inOwed)
    {
        const std::string probe = peer.ReadRequest();
        ioSeen.push_back(probe);
        peer.Send(inOwed + ProbeAnswer(probe));
        const std::string next = peer.ReadRequest();
        ioSeen.push_back(next);
        peer.Send(OK(PeerConnection::IdentifierOf(next), "Row-Count: 5\r\n"));
        peer.WaitForClose();
    }

    // Where a statement call on another thread lets the cancel come (it sets
    // fReached), and a way for it to wait until the cancel has come.
    struct CancelPoint {
        std::promise<void> fReached;
        std::promise<void> fCancelled;
    };
    // Runs inCall as a statement call that SQLCancel reaches (a cancellable
    // frame on its own thread) and cancels it at its point.
    static void CancelAtItsPoint(CSQLHandle* statement, const std::function<void(CancelPoint&)>& inCall)
    {
        CancelPoint point;
        std::thread call([&] {
            StHandleFrame frame(kHandle_Stmt, statement->GetHandleValue(), EFrameCall::kCancellable);
            inCall(point);
        });
        point.fReached.get_future().wait();
        EXPECT_TRUE(CHStatement::PostCancel(statement->GetHandleValue()));
        point.fCancelled.set_value();
        call.join();
    }

    // The reply header to the connection's next request, made on a buffer of
    // its own as the next call's; empty when it fails.
    static std::string NextReply(CHConnection* connection)
    {
        connection->FlushErrors();
        CBuffer other;
        other.SetTimeLimit(60);
        qurn::VString reply;
        EXPECT_EQ(connection->Request(other, qurn::VString("FETCH-RESULT"), &reply, nullptr, 0), kSQL_SUCCESS)
            << Newest(connection);
        return U8(reply);
    }

    static bool HasState(const CSQLHandle* handle, const char* state)
    {
        for (int16_t i = 1; i <= handle->CountDiagRecs(); ++i) {
            if (std::string(handle->GetDiagRec(i)->GetSQLState()) == state)
                return true;
        }
        return false;
    }

    CSQLHandle* fEnvironment = nullptr;
};

} // namespace

TEST_F(CHConnectionTest, RequestsAreNumberedPerConnectionAndFramedByteForByte)
{
    std::mutex seenLock;
    std::vector<std::string> seen;
    auto record = [&](const std::string& request) {
        std::lock_guard<std::mutex> guard(seenLock);
        seen.push_back(request);
    };
    ScriptedPeer first([&](PeerConnection& peer) {
        for (int i = 0; i < 2; ++i) {
            const std::string request = peer.ReadRequest();
            record(request);
            peer.Send(OK(PeerConnection::IdentifierOf(request)));
        }
    });
    ScriptedPeer second([&](PeerConnection& peer) {
        const std::string request = peer.ReadRequest();
        record(request);
        peer.Send(OK(PeerConnection::IdentifierOf(request)));
    });

    CHConnection::sCurrentConnectionID = 0;
    CHConnection* a = NewConnection();
    CHConnection* b = NewConnection();
    Attach(a, first);
    Attach(b, second);

    EXPECT_EQ(a->_SendLogin(qurn::VString("bob"), qurn::VString("s\xC3\xA9same")), kSQL_SUCCESS) << Newest(a);
    EXPECT_EQ(a->_SendLogout(), kSQL_SUCCESS) << Newest(a);
    EXPECT_EQ(b->_SendQuit(), kSQL_SUCCESS) << Newest(b);
    first.Join();
    second.Join();

    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], "0.0 LOGIN\r\nREPLY-WITH-BASE64-TEXT: Y\r\nUSER-NAME-BASE64: Ym9i\r\n"
                       "USER-PASSWORD-BASE64: c8Opc2FtZQ==\r\nPROTOCOL-VERSION: 0.1a\r\n\r\n");
    EXPECT_EQ(seen[1], "0.1 LOGOUT\r\n\r\n");
    EXPECT_EQ(seen[2], "1.0 QUIT\r\n\r\n");
    EXPECT_EQ(a->GetRequestCounter(), 2);
}

// The extensions a server offers in its reply to LOGIN: taken from an
// accepted login alone, as the Base64 form too, and forgotten with the socket.
TEST_F(CHConnectionTest, TheLoginReplyTellsTheServersOffers)
{
    const struct {
        const char* name;
        std::string headers; // of the reply, after OK
        bool refused;
        bool rowStream;
        bool payloadSize;
        bool stopRequest;
        bool transactionState;
        bool dateParameters;
        bool valueKinds;
    } cases[] = {
        {"none", "", false, false, false, false, false, false, false},
        {"all", "Extensions: ROW-STREAM PAYLOAD-SIZE STOP-REQUEST TRANSACTION-STATE DATE-PARAMETERS VALUE-KINDS\r\n",
         false, true, true, true, true, true, true},
        {"one among unknown ones", "Extensions: ZIP payload-size LATER\r\n", false, false, true, false, false, false,
         false},
        {"in Base64", "Extensions-Base64: Uk9XLVNUUkVBTQ==\r\n", false, true, false, false, false, false, false},
        {"refused",
         "Error-Code: 3003\r\nExtensions: ROW-STREAM PAYLOAD-SIZE STOP-REQUEST TRANSACTION-STATE DATE-PARAMETERS "
         "VALUE-KINDS\r\n",
         true, false, false, false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer server([&](PeerConnection& peer) {
            const std::string id = PeerConnection::IdentifierOf(peer.ReadRequest());
            peer.Send(c.refused ? id + "ERROR\r\n" + c.headers + "\r\n" : OK(id, c.headers));
            peer.WaitForClose();
        });
        CHConnection* connection = NewConnection();
        Attach(connection, server);
        EXPECT_EQ(connection->_SendLogin(qurn::VString("bob"), qurn::VString("pw")), c.refused ? kSQL_ERROR : kSQL_SUCCESS)
            << Newest(connection);
        EXPECT_EQ(connection->OffersRowStream(), c.rowStream);
        EXPECT_EQ(connection->OffersPayloadSize(), c.payloadSize);
        EXPECT_EQ(connection->OffersStopRequest(), c.stopRequest);
        EXPECT_EQ(connection->OffersTransactionState(), c.transactionState);
        EXPECT_EQ(connection->OffersDateParameters(), c.dateParameters);
        EXPECT_EQ(connection->OffersValueKinds(), c.valueKinds);
        connection->_CloseSocket();
        EXPECT_FALSE(connection->OffersRowStream());
        EXPECT_FALSE(connection->OffersPayloadSize());
        EXPECT_FALSE(connection->OffersStopRequest());
        EXPECT_FALSE(connection->OffersTransactionState());
        EXPECT_FALSE(connection->OffersDateParameters());
        EXPECT_FALSE(connection->OffersValueKinds());
        Drop(connection);
    }
}

// However the reply header is cut into socket reads, the header reader takes
// exactly the header and leaves the reply data for the requester.
TEST_F(CHConnectionTest, ReplyHeaderIsTakenExactlyWhateverTheSplit)
{
    struct Case {
        const char* name;
        std::vector<std::string> pieces; // after the identifier
        std::string header;              // expected, after the identifier
    } cases[] = {
        {"terminator split after CR LF CR", {"OK\r\nRow-Count: 3\r\n\r", "\nDATA"}, "OK\r\nRow-Count: 3\r\n\r\n"},
        {"terminator split in the middle", {"OK\r\nA: 1\r\n", "\r\nDATA"}, "OK\r\nA: 1\r\n\r\n"},
        {"terminator split after CR", {"OK\r\nA: 1\r", "\n\r\nDATA"}, "OK\r\nA: 1\r\n\r\n"},
        {"header and data in one piece", {"OK\r\n\r\nDATA"}, "OK\r\n\r\n"},
        {"character split over two reads", {"OK\r\nColumn-Aliases: caf\xC3", "\xA9\r\n\r\nDATA"},
         "OK\r\nColumn-Aliases: caf\xC3\xA9\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer server([&](PeerConnection& peer) {
            const std::string id = PeerConnection::IdentifierOf(peer.ReadRequest());
            std::vector<std::string> pieces = c.pieces;
            pieces[0] = id + pieces[0];
            peer.SendInPieces(pieces);
            peer.WaitForClose();
        });
        CHConnection* connection = NewConnection();
        Attach(connection, server);
        CBuffer buffer;
        qurn::VString header;
        EXPECT_EQ(connection->Request(buffer, qurn::VString("FETCH-RESULT"), &header, nullptr, 0), kSQL_SUCCESS)
            << Newest(connection);
        qurn::VString id;
        buffer.GetRequestID(id);
        EXPECT_EQ(U8(header), U8(id) + c.header);
        char data[4] = {};
        uint32_t got = 0;
        EXPECT_EQ(connection->GetData(data, 4, &got), qurn::VE_OK);
        EXPECT_EQ(std::string(data, got), "DATA");
        Drop(connection);
    }
}

TEST_F(CHConnectionTest, ZeroBytesBeforeAReplyAreSkippedButKeptInside)
{
    ScriptedPeer server([](PeerConnection& peer) {
        const std::string id = PeerConnection::IdentifierOf(peer.ReadRequest());
        peer.SendInPieces({std::string(3, '\0'), std::string(2, '\0') + id + "OK\r\nX: a" + std::string(1, '\0') +
                                                     "b\r\n\r\n"});
        peer.WaitForClose();
    });
    CHConnection* connection = NewConnection();
    Attach(connection, server);
    CBuffer buffer;
    qurn::VString header;
    EXPECT_EQ(connection->Request(buffer, qurn::VString("LOGOUT"), &header, nullptr, 0), kSQL_SUCCESS)
        << Newest(connection);
    qurn::VString id;
    buffer.GetRequestID(id);
    EXPECT_EQ(U8(header), U8(id) + "OK\r\nX: a" + std::string(1, '\0') + "b\r\n\r\n");
    Drop(connection);
}

// Statement errors are general errors with the server's code and text; only
// a refused login says that the server rejected the connection.
TEST_F(CHConnectionTest, ErrorRepliesBecomeRecords)
{
    struct Case {
        const char* name;
        bool login;
        bool otherIdentifier;
        std::string reply; // after the identifier
        std::string expected;
    } cases[] = {
        {"statement error", false, false, "ERROR\r\nError-Code:1234\r\nError-Description:Table unknown\r\n\r\n",
         "HY000|1234|Table unknown"},
        {"refused login", true, false, "ERROR\r\nError-Code:3\r\nError-Description: Bad password\r\n\r\n",
         "08004|3|Bad password"},
        {"no description: the whole header", false, false, "ERROR\r\nError-Code:7\r\n\r\n",
         "HY000|7|<id>ERROR\r\nError-Code:7"},
        {"no code: native 0", false, false, "ERROR\r\nError-Description:Oops\r\n\r\n", "HY000|0|Oops"},
        {"description in Base64", false, false, "ERROR\r\nError-Description-Base64: w6l0w6k=\r\n\r\n",
         "HY000|0|\xC3\xA9t\xC3\xA9"},
        {"reply of another request", false, true, "OK\r\n\r\n", "HY000|0|9.9 OK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer server([&](PeerConnection& peer) {
            const std::string id = PeerConnection::IdentifierOf(peer.ReadRequest());
            peer.Send((c.otherIdentifier ? std::string("9.9 ") : id) + c.reply);
            peer.WaitForClose();
        });
        CHConnection* connection = NewConnection();
        Attach(connection, server);
        std::string id = std::to_string(connection->GetConnectionNumber()) + ".0 ";
        std::string expected = c.expected;
        if (size_t at = expected.find("<id>"); at != std::string::npos)
            expected.replace(at, 4, id);
        if (c.login)
            EXPECT_EQ(connection->_SendLogin(qurn::VString("u"), qurn::VString("p")), kSQL_ERROR);
        else
            EXPECT_EQ(connection->_SendLogout(), kSQL_ERROR);
        EXPECT_EQ(connection->CountDiagRecs(), 1);
        EXPECT_EQ(Newest(connection), expected);
        EXPECT_TRUE(connection->IsAlive()) << "a whole error reply leaves the connection usable";
        Drop(connection);
    }
}

TEST_F(CHConnectionTest, PayloadFollowsTheHeader)
{
    std::string received;
    ScriptedPeer server([&](PeerConnection& peer) {
        const std::string request = peer.ReadRequest();
        received = request + peer.ReadBytes(5);
        peer.Send(OK(PeerConnection::IdentifierOf(request)));
        peer.WaitForClose();
    });
    CHConnection* connection = NewConnection();
    Attach(connection, server);
    CBuffer buffer;
    EXPECT_EQ(connection->Request(buffer, qurn::VString("EXECUTE-STATEMENT\r\nA: b"), nullptr, "\x01\x02\0yz", 5),
              kSQL_SUCCESS);
    const std::string id = std::to_string(connection->GetConnectionNumber()) + ".0 ";
    Drop(connection);
    server.Join();
    EXPECT_EQ(received, id + "EXECUTE-STATEMENT\r\nA: b\r\n\r\n" + std::string("\x01\x02\0yz", 5));
}

TEST_F(CHConnectionTest, ExecuteHeaderLinesRefuseLineBreaks)
{
    CHConnection* connection = NewConnection();
    qurn::VString text("EXECUTE-STATEMENT");
    connection->_SetExecuteHeaderTexts(qurn::VString("100"), qurn::VString("png jpeg"));
    connection->AddOptionalExecuteHeader(text);
    EXPECT_EQ(U8(text), "EXECUTE-STATEMENT\r\nFIRST-PAGE-SIZE: 100\r\nPREFERRED-IMAGE-TYPES: png jpeg");
    EXPECT_EQ(connection->GetState(), kSQL_SUCCESS);

    text = qurn::VString("EXECUTE-STATEMENT");
    connection->_SetExecuteHeaderTexts(qurn::VString("100\r\nUSER-NAME-BASE64: x"), qurn::VString("a\nb"));
    connection->AddOptionalExecuteHeader(text);
    EXPECT_EQ(U8(text), "EXECUTE-STATEMENT") << "nothing of either value goes out";
    EXPECT_EQ(connection->GetState(), kSQL_ERROR);
    EXPECT_TRUE(HasState(connection, "HY024"));
}

TEST_F(CHConnectionTest, RequestWithoutSocket)
{
    CHConnection* connection = NewConnection();
    CBuffer buffer;
    EXPECT_EQ(connection->OpenRequest(buffer, qurn::VString("LOGOUT")), kSQL_ERROR);
    EXPECT_EQ(Newest(connection), "HY010|0|No SQLConnect done on this ConnectionHandle.");
    EXPECT_FALSE(connection->IsAlive());
}

// A statement option set on a connection without statements is judged by
// its value alone, with the records a statement would give: at the limit on
// live handles it is taken or refused as with room, no handle is made, and
// the statements allocated once there is room take what was taken.
TEST_F(CHConnectionTest, AStatementOptionOnAConnectionWithoutStatementsMakesNoHandle)
{
    CHConnection* connection = NewConnection();
    const int32_t live = CSQLHandle::CountLiveHandles();
    struct StLimit {
        explicit StLimit(int32_t inLimit) { CSQLHandle::SetLiveHandleLimit(static_cast<uint32_t>(inLimit)); }
        ~StLimit() { CSQLHandle::SetLiveHandleLimit(0); }
    };
    {
        StLimit limit(live);
        const struct {
            int32_t option;
            intptr_t value;
            int16_t answer;
            const char* state; // of the one record, or none
        } cases[] = {
            {SQL_MAX_ROWS, 5, kSQL_SUCCESS, nullptr},
            {SQL_CURSOR_TYPE, SQL_CURSOR_DYNAMIC, kSQL_SUCCESS_WITH_INFO, "01S02"},
            {SQL_ROWSET_SIZE, 0, kSQL_ERROR, "HY024"},
            {SQL_NOSCAN, 3, kSQL_ERROR, "HY024"},
            {SQL_MAX_LENGTH, 10, kSQL_SUCCESS_WITH_INFO, "01S02"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.option);
            connection->FlushErrors();
            EXPECT_EQ(connection->SetStatementOption(c.option, reinterpret_cast<void*>(c.value)), c.answer);
            EXPECT_EQ(connection->CountDiagRecs(), c.state != nullptr ? 1 : 0) << Newest(connection);
            if (c.state != nullptr) {
                EXPECT_EQ(std::string(connection->GetDiagRec(1)->GetSQLState()), c.state);
            }
            EXPECT_EQ(CSQLHandle::CountLiveHandles(), live);
        }
    }
    connection->FlushErrors();
    CSQLHandle* statement = nullptr;
    ASSERT_EQ(internalSQLAllocHandle(kHandle_Stmt, connection, &statement), kSQL_SUCCESS);
    const CHStatement& taken = *static_cast<CHStatement*>(statement);
    EXPECT_EQ(taken.GetAttributeValue(SQL_ATTR_MAX_ROWS), 5);
    EXPECT_EQ(taken.GetAttributeValue(SQL_ATTR_CURSOR_TYPE), SQL_CURSOR_STATIC);
    EXPECT_EQ(taken.GetAttributeValue(SQL_ATTR_ROW_ARRAY_SIZE), 1);
    EXPECT_EQ(taken.GetAttributeValue(SQL_ATTR_NOSCAN), SQL_NOSCAN_OFF);
    EXPECT_EQ(taken.GetAttributeValue(SQL_ATTR_MAX_LENGTH), 0);
    EXPECT_EQ(statement->CountDiagRecs(), 0);
    delete statement;
    delete connection;
}

// After damaged reply data, the probe's answer is found behind the garbage
// (also when the garbage ends with part of the answer), and the next request
// gets its own reply.
TEST_F(CHConnectionTest, ResynchronisationDropsGarbageAndTheNextRequestWorks)
{
    std::string probe;
    ScriptedPeer server([&](PeerConnection& peer) {
        const std::string id = PeerConnection::IdentifierOf(peer.ReadRequest());
        peer.Send(id + "OK\r\n\r\n" + "\x01\x02garbage**" + kProbeWord);
        probe = peer.ReadRequest();
        const std::string word = probe.substr(0, probe.size() - 4);
        // The stale answer the driver must not stop at, then the real one,
        // glued to stars that look like its beginning.
        peer.SendInPieces({"more garbage **", "*" + word + " ERROR\r\nError-Code:3001\r\n"
                                                           "Error-Description:Unknown command.\r\n\r\n"});
        const std::string next = peer.ReadRequest();
        peer.Send(OK(PeerConnection::IdentifierOf(next)));
        peer.WaitForClose();
    });
    CHConnection* connection = NewConnection();
    Attach(connection, server);
    connection->_UseLoginTimeLimit(false);
    CBuffer buffer;
    ASSERT_EQ(connection->Request(buffer, qurn::VString("FETCH-RESULT"), nullptr, nullptr, 0), kSQL_SUCCESS);
    char data[4];
    uint32_t got = 0;
    ASSERT_EQ(connection->GetData(data, 2, &got), qurn::VE_OK);

    connection->FlushStream();
    EXPECT_EQ(connection->GetState(), kSQL_SUCCESS) << Newest(connection);
    EXPECT_EQ(probe.rfind(std::string(kProbeWord) + "1", 0), 0u) << probe; // counter 1, first attempt 17
    EXPECT_EQ(probe.substr(probe.size() - 4), "\r\n\r\n");
    EXPECT_EQ(connection->_SendLogout(), kSQL_SUCCESS) << Newest(connection);
    EXPECT_TRUE(connection->IsAlive());
    Drop(connection);
}

// A cancel in the middle of a statement's reply data, with a server that
// takes no stop request: the read ends with HY008 and the connection stays.
// The next request first sends one probe and drops every byte up to its
// answer (the rest of the reply, even bytes that look like the next reply),
// then gets its own.
TEST_F(CHConnectionTest, ACancelledReplyIsDroppedBeforeTheNextRequest)
{
    std::vector<std::string> seen;
    CHConnection* connection = NewConnection();
    const std::string nextId = std::to_string(connection->GetConnectionNumber()) + ".1 ";
    ScriptedPeer server([&](PeerConnection& peer) {
        const std::string first = peer.ReadRequest();
        seen.push_back(first);
        peer.Send(OK(PeerConnection::IdentifierOf(first)) + "abcd");
        DropOwedThenAnswerNext(peer, seen, "efgh" + OK(nextId, "Row-Count: 99\r\n"));
    });
    Attach(connection, server);
    connection->_UseLoginTimeLimit(false);
    CSQLHandle* statement = nullptr;
    ASSERT_EQ(internalSQLAllocHandle(kHandle_Stmt, connection, &statement), kSQL_SUCCESS);

    int16_t sent = kSQL_ERROR;
    qurn::VError read = qurn::VE_OK;
    uint32_t got = 0;
    CancelAtItsPoint(statement, [&](CancelPoint& point) {
        CBuffer buffer;
        buffer.SetTimeLimit(60); // a wait the cancel does not reach fails, late, instead of hanging
        sent = connection->Request(buffer, qurn::VString("EXECUTE-STATEMENT"), nullptr, nullptr, 0);
        // Half the reply data has come (or is coming): the read waits for the rest.
        point.fReached.set_value();
        char data[8];
        read = connection->GetData(data, sizeof data, &got);
    });
    EXPECT_EQ(sent, kSQL_SUCCESS);
    EXPECT_NE(read, qurn::VE_OK);
    EXPECT_TRUE(HasState(connection, "HY008")) << Newest(connection);
    EXPECT_TRUE(connection->IsAlive());
    EXPECT_TRUE(connection->HasReplyToDrop());

    EXPECT_EQ(NextReply(connection), nextId + "OK\r\nRow-Count: 5\r\n\r\n");
    EXPECT_FALSE(connection->HasReplyToDrop());
    Drop(connection);
    server.Join();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1].rfind(kProbeWord, 0), 0u) << seen[1];
    EXPECT_EQ(seen.back().rfind(nextId + "FETCH-RESULT", 0), 0u) << seen.back();
}

// A server that offered the stop request gets one at the cancel, and the
// call reads on: a reply that comes whole (the request had finished) is the
// call's own, with no HY008. The stop request's reply, which follows it, is
// dropped before the next request by one probe (issue 74).
TEST_F(CHConnectionTest, AfterAStopRequestAReplyThatComesWholeIsTheCallsOwn)
{
    std::vector<std::string> seen;
    CHConnection* connection = NewConnection();
    const std::string number = std::to_string(connection->GetConnectionNumber());
    ScriptedPeer server([&](PeerConnection& peer) {
        const std::string first = peer.ReadRequest();
        seen.push_back(first);
        peer.Send(OK(PeerConnection::IdentifierOf(first)) + "abcd");
        const std::string stop = peer.ReadRequest();
        seen.push_back(stop);
        peer.Send("efgh");
        DropOwedThenAnswerNext(peer, seen, OK(PeerConnection::IdentifierOf(stop)));
    });
    Attach(connection, server);
    connection->_UseLoginTimeLimit(false);
    connection->_TakeServerOffers(qurn::VString("0.0 OK\r\nExtensions: STOP-REQUEST\r\n\r\n"));
    CSQLHandle* statement = nullptr;
    ASSERT_EQ(internalSQLAllocHandle(kHandle_Stmt, connection, &statement), kSQL_SUCCESS);

    qurn::VError read = qurn::VE_STREAM_EOF;
    char data[9] = {};
    uint32_t got = 0;
    CancelAtItsPoint(statement, [&](CancelPoint& point) {
        CBuffer buffer;
        buffer.SetTimeLimit(60);
        EXPECT_EQ(connection->Request(buffer, qurn::VString("EXECUTE-STATEMENT"), nullptr, nullptr, 0),
                  kSQL_SUCCESS);
        point.fReached.set_value();
        read = connection->GetData(data, 8, &got);
    });
    EXPECT_EQ(read, qurn::VE_OK);
    EXPECT_STREQ(data, "abcdefgh");
    EXPECT_EQ(connection->CountDiagRecs(), 0) << Newest(connection);
    EXPECT_TRUE(connection->OwesStopReply());

    EXPECT_EQ(NextReply(connection), number + ".2 OK\r\nRow-Count: 5\r\n\r\n");
    EXPECT_FALSE(connection->OwesStopReply());
    Drop(connection);
    server.Join();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[1], number + ".1 STOP-REQUEST\r\n\r\n");
    EXPECT_EQ(seen[2].rfind(kProbeWord, 0), 0u) << seen[2];
}

// A request the stop reached answers error 3013: the call has HY008, and the
// stop request's reply, which follows at once, is read with it. In manual-
// commit mode, a server that does not tell its transaction state leaves the
// open transaction, which holds an earlier statement's work, unknown: it
// counts as lost. Statements are then refused (25000) with nothing sent, and
// a commit sends ROLLBACK and fails (25S03), which ends it (issue 74).
TEST_F(CHConnectionTest, AStoppedRequestIsHY008AndATransactionThatMayBeGoneCountsAsLost)
{
    std::vector<std::string> seen;
    ScriptedPeer server([&](PeerConnection& peer) {
        for (int i = 0; i < 3; ++i) { // BEGIN, a statement, then the one stopped
            const std::string request = peer.ReadRequest();
            seen.push_back(request);
            if (i < 2)
                peer.Send(OK(PeerConnection::IdentifierOf(request)));
        }
        const std::string stop = peer.ReadRequest();
        seen.push_back(stop);
        peer.Send(PeerConnection::IdentifierOf(seen[2]) +
                  "ERROR\r\nError-Code:3013\r\nError-Description:The request was stopped.\r\n\r\n" +
                  OK(PeerConnection::IdentifierOf(stop)));
        const std::string rollback = peer.ReadRequest();
        seen.push_back(rollback);
        peer.Send(OK(PeerConnection::IdentifierOf(rollback)));
        peer.WaitForClose();
    });
    CHConnection* connection = NewConnection();
    Attach(connection, server);
    connection->_UseLoginTimeLimit(false);
    connection->_TakeServerOffers(qurn::VString("0.0 OK\r\nExtensions: STOP-REQUEST\r\n\r\n"));
    connection->SetAttribute(kConnAttr_Autocommit, nullptr, 0, 0, eAccess_AppWrite);
    CSQLHandle* statement = nullptr;
    ASSERT_EQ(internalSQLAllocHandle(kHandle_Stmt, connection, &statement), kSQL_SUCCESS);
    ASSERT_EQ(connection->_BeginTransactionIfManual(), kSQL_SUCCESS) << Newest(connection);
    CBuffer first;
    first.SetTimeLimit(60);
    ASSERT_EQ(connection->Request(first, qurn::VString("EXECUTE-STATEMENT\r\nSTATEMENT-BASE64: eA=="), nullptr,
                                  nullptr, 0),
              kSQL_SUCCESS)
        << Newest(connection);

    int16_t result = kSQL_SUCCESS;
    CancelAtItsPoint(statement, [&](CancelPoint& point) {
        CBuffer buffer;
        buffer.SetTimeLimit(60);
        EXPECT_EQ(connection->OpenRequest(buffer, qurn::VString("EXECUTE-STATEMENT\r\nSTATEMENT-BASE64: eA==")),
                  kSQL_SUCCESS);
        point.fReached.set_value();
        result = connection->CloseRequest(buffer, nullptr);
    });
    EXPECT_EQ(result, kSQL_ERROR);
    EXPECT_EQ(connection->GetDiagRec(1) != nullptr ? std::string(connection->GetDiagRec(1)->GetSQLState()) : "",
              "HY008")
        << Newest(connection);
    EXPECT_TRUE(HasState(connection, "25S03")) << Newest(connection);
    EXPECT_FALSE(HasState(connection, "HY000")) << "the server's error is not the call's";
    EXPECT_FALSE(connection->OwesStopReply());
    EXPECT_TRUE(connection->IsTransactionLost());

    connection->FlushErrors();
    EXPECT_EQ(connection->_BeginTransactionIfManual(qurn::VString("INSERT INTO t VALUES (1)")), kSQL_ERROR);
    EXPECT_EQ(Newest(connection).substr(0, 6), "25000|") << Newest(connection);
    connection->FlushErrors();
    connection->SQLEndTran(0 /* SQL_COMMIT */);
    EXPECT_EQ(Newest(connection).substr(0, 6), "25S03|") << Newest(connection);
    EXPECT_FALSE(connection->IsTransactionLost());
    Drop(connection);
    server.Join();
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_NE(seen[0].find("STATEMENT-BASE64: QkVHSU4="), std::string::npos) << seen[0];
    EXPECT_NE(seen[3].find("STOP-REQUEST"), std::string::npos) << seen[3];
    EXPECT_NE(seen[4].find("STATEMENT-BASE64: Uk9MTEJBQ0s="), std::string::npos) << "no ROLLBACK: " << seen[4];
}

// After its stop request a call waits for the server's answer as long as any
// answer to a stop request (30 seconds, lowered here to 2), not only its own
// shorter time limit, and no longer: a server that answers nothing more
// leaves the statement's outcome unknown (40003), and the connection is
// closed.
TEST_F(CHConnectionTest, AfterAStopRequestASilentServerEndsTheCallWhenTheWaitForAnAnswerPasses)
{
    CHConnection::SetStopAnswerLimit(2000);
    struct StLimitGivenBack {
        ~StLimitGivenBack() { CHConnection::SetStopAnswerLimit(0); }
    } givenBack;
    ScriptedPeer server([](PeerConnection& peer) {
        peer.ReadRequest();
        peer.ReadRequest(); // the stop request, which is never answered
        peer.WaitForClose();
    });
    CHConnection* connection = NewConnection();
    Attach(connection, server);
    connection->_UseLoginTimeLimit(false);
    connection->_TakeServerOffers(qurn::VString("0.0 OK\r\nExtensions: STOP-REQUEST\r\n\r\n"));
    CSQLHandle* statement = nullptr;
    ASSERT_EQ(internalSQLAllocHandle(kHandle_Stmt, connection, &statement), kSQL_SUCCESS);
    // The cancel comes before the call waits for the reply: the stop request
    // goes at once, and the time limit counts from there. (SQLCancel itself
    // returns only once the stop request has gone: the call looks for the
    // cancel here.)
    int16_t result = kSQL_SUCCESS;
    CancelAtItsPoint(statement, [&](CancelPoint& point) {
        CBuffer buffer;
        buffer.SetTimeLimit(1);
        EXPECT_EQ(connection->OpenRequest(buffer, qurn::VString("EXECUTE-STATEMENT")), kSQL_SUCCESS);
        point.fReached.set_value();
        while (!connection->_CallCancelled())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        result = connection->CloseRequest(buffer, nullptr);
    });
    EXPECT_EQ(result, kSQL_ERROR);
    EXPECT_EQ(Newest(connection).substr(0, 6), "40003|") << Newest(connection);
    EXPECT_TRUE(connection->IsBroken());
    delete connection; // closes the socket: the peer's wait ends
    server.Join();
}

// A cancel of an execution whose reply has come up to its first row: the
// statement reports HY008 alone (not a damaged value) wherever its read was
// (the header or the rows), and sends nothing more in that call; the
// connection's next request drops the rest.
TEST_F(CHConnectionTest, ACancelledExecutionReportsHY008Alone)
{
    const std::string description = "Column-Count: 1\r\nColumn-Types: VK_LONG\r\nColumn-Aliases: n\r\n"
                                    "Column-Updateability: N\r\nResult-Type: Row-Set\r\n";
    auto row = [](int32_t inValue) { return std::string("1") + std::string(reinterpret_cast<char*>(&inValue), 4); };
    std::vector<std::string> seen;
    std::promise<void> oneRowSent;
    ScriptedPeer server([&](PeerConnection& peer) {
        std::string request = peer.ReadRequest();
        seen.push_back(request);
        peer.Send(OK(PeerConnection::IdentifierOf(request), description));
        request = peer.ReadRequest();
        seen.push_back(request);
        peer.Send(OK(PeerConnection::IdentifierOf(request),
                     description + "Row-Count: 3\r\nRow-Count-Sent: 3\r\nStatement-ID: 7\r\n") +
                  row(1));
        oneRowSent.set_value();
        request = peer.ReadRequest();
        seen.push_back(request);
        peer.Send(row(2) + row(3) + ProbeAnswer(request));
        request = peer.ReadRequest();
        seen.push_back(request);
        peer.Send(OK(PeerConnection::IdentifierOf(request)));
        peer.WaitForClose();
    });
    CHConnection* connection = NewConnection();
    Attach(connection, server);
    connection->_UseLoginTimeLimit(false);
    CSQLHandle* handle = nullptr;
    ASSERT_EQ(internalSQLAllocHandle(kHandle_Stmt, connection, &handle), kSQL_SUCCESS);
    CHStatement* statement = static_cast<CHStatement*>(handle);
    ASSERT_EQ(internalSQLPrepare(statement, qurn::VString("SELECT n FROM t")), kSQL_SUCCESS) << Newest(statement);

    int16_t executed = kSQL_SUCCESS;
    std::thread call([&] {
        StHandleFrame frame(kHandle_Stmt, statement->GetHandleValue(), EFrameCall::kCancellable);
        statement->FlushErrors();
        executed = statement->Execute();
    });
    oneRowSent.get_future().wait();
    EXPECT_TRUE(CHStatement::PostCancel(statement->GetHandleValue()));
    call.join();
    EXPECT_EQ(executed, kSQL_ERROR);
    EXPECT_TRUE(HasState(statement, "HY008")) << Newest(statement);
    EXPECT_FALSE(HasState(statement, "40001")) << Newest(statement);
    EXPECT_FALSE(HasState(statement, "08S01")) << Newest(statement);

    EXPECT_TRUE(connection->IsAlive());

    // The connection's next request drops the rest first.
    NextReply(connection);
    Drop(connection);
    server.Join();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[2].rfind(kProbeWord, 0), 0u) << "a request went out in the cancelled call: " << seen[2];
    EXPECT_NE(seen[3].find("FETCH-RESULT"), std::string::npos) << seen[3];
}

TEST_F(CHConnectionTest, LoginTimesOutWithASilentPeer)
{
    ScriptedPeer server([](PeerConnection& peer) {
        peer.ReadRequest();
        peer.WaitForClose(); // never answers
    });
    CHConnection* connection = NewConnection();
    Attach(connection, server);
    connection->_GetSlot(kConnAttr_LoginTimeout)->fInt32 = 1;
    EXPECT_EQ(connection->_SendLogin(qurn::VString("u"), qurn::VString("p")), kSQL_ERROR);
    EXPECT_EQ(Newest(connection), "08001|0|Timeout on network byte-reading.");
    EXPECT_EQ(connection->CountDiagRecs(), 1);
    EXPECT_FALSE(connection->IsAlive()) << "a half-awaited reply must not be read as the next one";
    delete connection; // closes the socket: the peer's wait ends
}

// While logged in, the requester's time limit (the statement's query
// time-out) bounds the wait. A peer that takes the stop request is told to
// stop the request when it passes, and the call reads on: a reply saying it
// stopped the request gives HYT00, and the connection goes on. With any other
// peer the connection is broken, not half-read: an execution, which may have
// changed data, fails with 40003 (whether it ran is not known), a window of
// rows with HYT00.
TEST_F(CHConnectionTest, AQueryTimeLimitIsJudgedAsACancel)
{
    const struct {
        const char* what;
        bool stops;
        const char* verb;
        const char* state;
        bool alive;
    } cases[] = {
        {"an execution at a peer that stops it", true, "EXECUTE-STATEMENT", "HYT00", true},
        {"an execution", false, "EXECUTE-STATEMENT", "40003", false},
        {"a window of rows", false, "FETCH-RESULT", "HYT00", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> seen;
        ScriptedPeer server([&](PeerConnection& peer) {
            const std::string request = peer.ReadRequest();
            seen.push_back(request);
            if (!c.stops) {
                peer.Send(PeerConnection::IdentifierOf(request) + "OK\r\n"); // the rest of the header never comes
                peer.WaitForClose();
                return;
            }
            const std::string stop = peer.ReadRequest(); // sent when the time limit passes
            seen.push_back(stop);
            peer.Send(PeerConnection::IdentifierOf(request) +
                      "ERROR\r\nError-Code:3013\r\nError-Description:The request was stopped.\r\n\r\n" +
                      OK(PeerConnection::IdentifierOf(stop)));
            peer.WaitForClose();
        });
        CHConnection* connection = NewConnection();
        Attach(connection, server);
        connection->_UseLoginTimeLimit(false);
        if (c.stops)
            connection->_TakeServerOffers(qurn::VString("0.0 OK\r\nExtensions: STOP-REQUEST\r\n\r\n"));
        CBuffer buffer;
        buffer.SetTimeLimit(1);
        EXPECT_EQ(connection->Request(buffer, qurn::VString(c.verb), nullptr, nullptr, 0), kSQL_ERROR);
        EXPECT_EQ(Newest(connection).substr(0, 6), std::string(c.state) + "|") << Newest(connection);
        EXPECT_EQ(connection->IsAlive(), c.alive);
        EXPECT_EQ(connection->IsBroken(), !c.alive);
        EXPECT_FALSE(connection->OwesStopReply());
        if (!c.stops) {
            connection->_FlushDiagRecs();
            connection->SetState(kSQL_SUCCESS);
            EXPECT_EQ(connection->OpenRequest(buffer, qurn::VString("LOGOUT")), kSQL_ERROR);
            EXPECT_TRUE(HasState(connection, "08S01"));
        }
        Drop(connection);
        server.Join();
        ASSERT_EQ(seen.size(), c.stops ? 2u : 1u);
        if (c.stops) {
            EXPECT_NE(seen[1].find(" STOP-REQUEST\r\n"), std::string::npos) << seen[1];
        }
    }
}

// Replies that come after the query time-out has passed, although the
// request took no time: the request's own reply, then the stop request's,
// each later than the time limit. The call answers the request's own result,
// and the next request, whose time limit is as short, drops the stop
// request's reply first, waiting for it as for any answer to a stop request:
// the connection goes on.
TEST_F(CHConnectionTest, LateRepliesAfterATimeOutsStopRequestAreWaitedFor)
{
    constexpr auto kLate = std::chrono::milliseconds(2000);
    std::vector<std::string> seen;
    CHConnection* connection = NewConnection();
    const std::string number = std::to_string(connection->GetConnectionNumber());
    ScriptedPeer server([&](PeerConnection& peer) {
        const std::string request = peer.ReadRequest();
        seen.push_back(request);
        const std::string stop = peer.ReadRequest(); // sent when the time limit passes
        seen.push_back(stop);
        std::this_thread::sleep_for(kLate);
        peer.Send(OK(PeerConnection::IdentifierOf(request), "Row-Count: 1\r\n"));
        const std::string probe = peer.ReadRequest();
        seen.push_back(probe);
        std::this_thread::sleep_for(kLate);
        peer.Send(OK(PeerConnection::IdentifierOf(stop)));
        std::this_thread::sleep_for(kLate);
        peer.Send(ProbeAnswer(probe));
        const std::string next = peer.ReadRequest();
        seen.push_back(next);
        peer.Send(OK(PeerConnection::IdentifierOf(next), "Row-Count: 2\r\n"));
        peer.WaitForClose();
    });
    Attach(connection, server);
    connection->_UseLoginTimeLimit(false);
    connection->_TakeServerOffers(qurn::VString("0.0 OK\r\nExtensions: STOP-REQUEST\r\n\r\n"));
    CBuffer buffer;
    buffer.SetTimeLimit(1);
    qurn::VString reply;
    EXPECT_EQ(connection->Request(buffer, qurn::VString("EXECUTE-STATEMENT"), &reply, nullptr, 0), kSQL_SUCCESS)
        << Newest(connection);
    EXPECT_EQ(U8(reply), number + ".0 OK\r\nRow-Count: 1\r\n\r\n");
    EXPECT_TRUE(connection->OwesStopReply());
    CBuffer next;
    next.SetTimeLimit(1);
    EXPECT_EQ(connection->Request(next, qurn::VString("EXECUTE-STATEMENT"), &reply, nullptr, 0), kSQL_SUCCESS)
        << Newest(connection);
    EXPECT_EQ(U8(reply), number + ".2 OK\r\nRow-Count: 2\r\n\r\n");
    EXPECT_FALSE(connection->OwesStopReply());
    EXPECT_TRUE(connection->IsAlive());
    Drop(connection);
    server.Join();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[1], number + ".1 STOP-REQUEST\r\n\r\n");
    EXPECT_EQ(seen[2].rfind(kProbeWord, 0), 0u) << seen[2];
}

// A peer that goes away is seen at once: by the liveness test, and by a
// read that would otherwise wait for the whole login time-out.
TEST_F(CHConnectionTest, ClosedPeerFailsAtOnce)
{
    ScriptedPeer server([](PeerConnection& peer) {
        peer.ReadRequest();
        peer.Close();
    });
    CHConnection* connection = NewConnection();
    Attach(connection, server);
    ASSERT_EQ(connection->_GetSlot(kConnAttr_LoginTimeout)->fInt32, 30);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(connection->_SendLogin(qurn::VString("u"), qurn::VString("p")), kSQL_ERROR);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(Newest(connection), "08S01|0|The server closed the connection.");
    EXPECT_LT(waited, std::chrono::seconds(20)) << "not the 30 s of the login time-out";
    EXPECT_FALSE(connection->IsAlive());
}

TEST_F(CHConnectionTest, LivenessSeesThePeerClose)
{
    ScriptedPeer server([](PeerConnection& peer) { peer.Close(); });
    CHConnection* connection = NewConnection();
    Attach(connection, server);
    server.Join();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (connection->IsAlive() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(connection->IsAlive());
}

// The same requests against the project's own server: login refused and
// accepted, a resynchronisation answered by the server, logout and quit.
TEST_F(CHConnectionTest, AgainstTheProjectServer)
{
    kyvo::test::LiteServer server;
    ASSERT_TRUE(server.Started()) << server.Error();
    auto connect = [&](CHConnection* connection) {
        qurn::XBsdTCPSocket* socket =
            qurn::XBsdTCPSocket::NewClientConnectedSock(server.Host(), server.Port(), 10000);
        ASSERT_NE(socket, nullptr);
        connection->_SetSocket(socket);
    };

    CHConnection* refused = NewConnection();
    connect(refused);
    EXPECT_EQ(refused->_SendLogin(qurn::VString(server.User().c_str()), qurn::VString("wrong")), kSQL_ERROR);
    EXPECT_EQ(std::string(refused->GetDiagRec(1)->GetSQLState()), "08004") << Newest(refused);
    Drop(refused);

    CHConnection* connection = NewConnection();
    connect(connection);
    EXPECT_EQ(connection->_SendLogin(qurn::VString(server.User().c_str()), qurn::VString(server.Password().c_str())),
              kSQL_SUCCESS)
        << Newest(connection);
    connection->_UseLoginTimeLimit(false);
    connection->FlushStream();
    EXPECT_EQ(connection->GetState(), kSQL_SUCCESS) << Newest(connection);
    EXPECT_TRUE(connection->IsAlive());
    EXPECT_EQ(connection->_SendLogout(), kSQL_SUCCESS) << Newest(connection);
    EXPECT_EQ(connection->_SendQuit(), kSQL_SUCCESS) << Newest(connection);
    Drop(connection);
}
