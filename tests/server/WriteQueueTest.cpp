// Writers of one database take turns: one write transaction at a time, the
// others waiting in the order they came until it commits or rolls back,
// while readers go on.
#include "LiteServer.h"
#include "ProtocolClient_p.h"
#include "SqlEngine.h"
#include "TempFolderTest.h"
#include "VValueSingle.h"
#include "WriteQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace kyvo::test;
using kyvo::server::EngineError;
using kyvo::server::Parameter;
using kyvo::server::Result;
using kyvo::server::SqlEngine;
using kyvo::server::WriteQueue;

namespace {

// --- The queue alone

TEST(WriteQueueTest, WritersGetTheTurnInTheOrderTheyCameAndOneWhoGivesUpLeavesIt)
{
    WriteQueue queue;
    int first = 0, second = 0, third = 0;
    ASSERT_TRUE(queue.Enter(&first, nullptr));
    EXPECT_TRUE(queue.Enter(&first, nullptr)) << "the holder enters again at once";

    std::mutex lock;
    std::vector<int*> order;
    std::atomic<bool> secondGivesUp{false};
    std::atomic<bool> secondGone{false};
    std::thread secondWriter([&] {
        const bool entered = queue.Enter(&second, [&] { return secondGivesUp.load(); });
        EXPECT_FALSE(entered);
        secondGone = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::thread thirdWriter([&] {
        if (queue.Enter(&third, nullptr)) {
            std::lock_guard<std::mutex> hold(lock);
            order.push_back(&third);
            queue.Leave(&third);
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(queue.Holds(&first));

    // The second writer leaves the queue; the third still waits for the holder.
    secondGivesUp = true;
    secondWriter.join();
    EXPECT_TRUE(secondGone);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    {
        std::lock_guard<std::mutex> hold(lock);
        EXPECT_TRUE(order.empty()) << "nobody writes while the turn is held";
    }
    queue.Leave(&second); // not the holder: nothing happens
    EXPECT_TRUE(queue.Holds(&first));
    queue.Leave(&first);
    thirdWriter.join();
    ASSERT_EQ(order.size(), 1u);
    EXPECT_FALSE(queue.Holds(&third));
}

TEST(WriteQueueTest, AWriterWhoseTurnComesIsAskedFirstWhetherItIsStillWanted)
{
    // The holder leaves while the waiting writer is being asked whether it
    // gives up, and the writer's client goes at that same moment: when the
    // turn comes to it the writer is asked again, and leaves without it.
    WriteQueue queue;
    int holder = 0, writer = 0, next = 0;
    ASSERT_TRUE(queue.Enter(&holder, nullptr));
    std::atomic<int> asked{0};
    std::atomic<bool> gone{false};
    bool entered = true;
    std::thread waiting([&] {
        entered = queue.Enter(&writer, [&] {
            if (++asked == 1) {
                queue.Leave(&holder);
                gone = true;
                return false; // still there when asked
            }
            return gone.load();
        });
    });
    waiting.join();
    EXPECT_FALSE(entered) << "the turn went to a writer whose client had gone";
    EXPECT_GE(asked.load(), 2);
    if (queue.Holds(&writer))
        queue.Leave(&writer);
    // The turn is free for the next one.
    EXPECT_TRUE(queue.Enter(&next, [] { return false; }));
    EXPECT_TRUE(queue.Holds(&next));
    queue.Leave(&next);
}

// --- The queue in the engine

class EngineWriteTurnTest : public qurn::TempFolderTest {
protected:
    bool Run(SqlEngine& ioEngine, const std::string& inSql)
    {
        std::vector<Parameter> none;
        std::vector<Result> results;
        fError = EngineError();
        const bool ran = ioEngine.Execute(inSql, none, results, fError);
        ioEngine.LeaveQueueIfDone();
        return ran;
    }
    EngineError fError;
};

TEST_F(EngineWriteTurnTest, AStatementWhoseClientWentWhileItWaitedDoesNotRunWhenTheTurnComes)
{
    WriteQueue queue;
    SqlEngine holder;
    SqlEngine waiting;
    holder.SetWriteQueue(&queue);
    waiting.SetWriteQueue(&queue);
    // While the statement waits, the transaction before it commits and the
    // statement's client goes, at the first look at the client. The
    // statement's cancel test answers from that look, made before the
    // client went; asked again, the client is gone.
    bool committed = false;
    const auto firstLook = [&] {
        if (committed)
            return false;
        committed = true;
        EXPECT_TRUE(Run(holder, "COMMIT")) << fError.message;
        return true;
    };
    int asked = 0;
    waiting.SetCancelTest([&] {
        firstLook();
        return false;
    });
    waiting.SetClientGoneTest([&] {
        ++asked;
        return !firstLook();
    });
    EngineError error;
    ASSERT_TRUE(holder.Open(P("db.sqlite"), error)) << error.message;
    ASSERT_TRUE(waiting.Open(P("db.sqlite"), error)) << error.message;
    ASSERT_TRUE(Run(holder, "CREATE TABLE w (n INTEGER)")) << fError.message;
    ASSERT_TRUE(Run(holder, "BEGIN IMMEDIATE")) << fError.message;

    EXPECT_FALSE(Run(waiting, "INSERT INTO w VALUES (1)")) << "the statement of a gone client ran";
    EXPECT_EQ(asked, 2);
    ASSERT_TRUE(Run(holder, "INSERT INTO w VALUES (2)")) << "the turn is free: " << fError.message;
    std::vector<Parameter> none;
    std::vector<Result> results;
    ASSERT_TRUE(holder.Execute("SELECT count(*), sum(n) FROM w", none, results, error));
    ASSERT_EQ(results.size(), 1u);
    ASSERT_EQ(results[0].rows.size(), 1u);
    EXPECT_EQ(results[0].rows[0][0].integer, 1);
    EXPECT_EQ(results[0].rows[0][1].integer, 2);
}

// --- Through the server

const char* const kSchema = "CREATE TABLE w (writer INT32, n INT32);";

LiteServerOptions WithSchema()
{
    LiteServerOptions options;
    options.initSql = kSchema;
    return options;
}

// Runs a statement whose result is an update count (or a transaction
// statement) and reads its payload; the reply header, empty when none came
// within inLimitMs.
std::string Update(ProtocolClient& ioClient, const std::string& inSql, int inLimitMs = kReplyLimitMs)
{
    ioClient.Request("EXECUTE-STATEMENT\r\nSTATEMENT-BASE64: " + B64(inSql) + "\r\nOUTPUT-MODE: RELEASE\r\nFIRST-PAGE-SIZE: 0");
    const std::string header = ioClient.ReadHeader(inLimitMs);
    if (HeaderValue(header, "Result-Type") == "Update-Count")
        ioClient.ReadBytes(8);
    return header;
}

// The reply of the request sent last, read after the fact.
std::string UpdateReply(ProtocolClient& ioClient, int inLimitMs = kReplyLimitMs)
{
    const std::string header = ioClient.ReadHeader(inLimitMs);
    if (HeaderValue(header, "Result-Type") == "Update-Count")
        ioClient.ReadBytes(8);
    return header;
}

bool IsOk(const std::string& inReply) { return inReply.find(" OK\r\n") != std::string::npos; }

// count(*) of a query; -1 when the reply is not one row of one integer.
int32_t Count(ProtocolClient& ioClient, const std::string& inSql)
{
    const std::string header = ioClient.Execute(inSql, 1);
    if (HeaderValue(header, "Row-Count-Sent") != "1" || HeaderValue(header, "Column-Types") != "VK_LONG")
        return -1;
    const std::string bytes = ioClient.ReadBytes(5);
    if (bytes.size() != 5 || bytes[0] != '1')
        return -1;
    int32_t value = 0;
    std::memcpy(&value, bytes.data() + 1, 4);
    return value;
}

class WriterTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(fServer.Started()) << fServer.Error(); }
    std::unique_ptr<ProtocolClient> Client()
    {
        auto client = std::make_unique<ProtocolClient>(fServer.Port());
        EXPECT_TRUE(client->Login(fServer.User(), fServer.Password()));
        return client;
    }
    LiteServer fServer{WithSchema()};
};

TEST_F(WriterTest, AWriterWaitsForTheTransactionBeforeItWhileReadersGoOn)
{
    auto first = Client();
    auto second = Client();
    auto reader = Client();
    ASSERT_TRUE(IsOk(Update(*first, "BEGIN")));
    ASSERT_TRUE(IsOk(Update(*first, "INSERT INTO w VALUES (1, 1)")));

    // The second writer waits, longer than the server waits for a lock held
    // from outside (10 s), and gets no error.
    second->Request("EXECUTE-STATEMENT\r\nSTATEMENT-BASE64: " + B64("INSERT INTO w VALUES (2, 1)") +
                    "\r\nOUTPUT-MODE: RELEASE\r\nFIRST-PAGE-SIZE: 0");
    EXPECT_EQ(second->ReadFor(500), "") << "the second writer waits for its turn";
    EXPECT_EQ(Count(*reader, "SELECT count(*) FROM w"), 0) << "a reader goes on and sees what was committed";
    EXPECT_EQ(second->ReadFor(11000), "") << "the second writer still waits";

    // A rollback hands the turn on as a commit does.
    ASSERT_TRUE(IsOk(Update(*first, "ROLLBACK")));
    EXPECT_TRUE(IsOk(UpdateReply(*second))) << "the second writer goes on once the first one ends";
    EXPECT_EQ(Count(*reader, "SELECT count(*) FROM w WHERE writer = 1"), 0);
    EXPECT_EQ(Count(*reader, "SELECT count(*) FROM w WHERE writer = 2"), 1);
}

TEST_F(WriterTest, AWaitingWriterWhoseClientLeftGivesItsPlaceUp)
{
    auto first = Client();
    auto third = Client();
    ASSERT_TRUE(IsOk(Update(*first, "BEGIN IMMEDIATE")));
    {
        auto leaving = Client();
        leaving->Request("EXECUTE-STATEMENT\r\nSTATEMENT-BASE64: " + B64("INSERT INTO w VALUES (2, 1)") +
                         "\r\nOUTPUT-MODE: RELEASE\r\nFIRST-PAGE-SIZE: 0");
        EXPECT_EQ(leaving->ReadFor(200), "") << "BEGIN IMMEDIATE holds the turn";
    }
    third->Request("EXECUTE-STATEMENT\r\nSTATEMENT-BASE64: " + B64("INSERT INTO w VALUES (3, 1)") +
                   "\r\nOUTPUT-MODE: RELEASE\r\nFIRST-PAGE-SIZE: 0");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(IsOk(Update(*first, "COMMIT")));
    EXPECT_TRUE(IsOk(UpdateReply(*third, 5000))) << "the writer behind the one who left gets the turn";
    EXPECT_EQ(Count(*first, "SELECT count(*) FROM w WHERE writer = 2"), 0) << "the gone client's insert never ran";
}

TEST_F(WriterTest, AClientThatLeavesInItsTransactionHandsTheTurnOn)
{
    auto second = Client();
    {
        auto leaving = Client();
        ASSERT_TRUE(IsOk(Update(*leaving, "BEGIN")));
        ASSERT_TRUE(IsOk(Update(*leaving, "INSERT INTO w VALUES (1, 1)")));
    }
    EXPECT_TRUE(IsOk(Update(*second, "INSERT INTO w VALUES (2, 1)", 5000)));
    EXPECT_EQ(Count(*second, "SELECT count(*) FROM w"), 1) << "the uncommitted insert is rolled back";
}

TEST_F(WriterTest, AReadBeforeAnotherWritersCommitMakesTheFirstWriteFail)
{
    auto reader = Client();
    auto other = Client();
    ASSERT_TRUE(IsOk(Update(*reader, "BEGIN")));
    EXPECT_EQ(Count(*reader, "SELECT count(*) FROM w"), 0);
    ASSERT_TRUE(IsOk(Update(*other, "INSERT INTO w VALUES (2, 1)")));
    // What the transaction read is out of date: writing on it fails at once,
    // and the transaction can still be rolled back.
    const std::string reply = Update(*reader, "INSERT INTO w VALUES (1, 1)", 5000);
    EXPECT_NE(reply.find("database is locked"), std::string::npos) << reply;
    EXPECT_TRUE(IsOk(Update(*reader, "ROLLBACK")));
    EXPECT_TRUE(IsOk(Update(*reader, "INSERT INTO w VALUES (1, 2)", 5000)));
    EXPECT_EQ(Count(*other, "SELECT count(*) FROM w"), 2);
}

TEST_F(WriterTest, EightWritersInTurnLoseNothing)
{
    constexpr int kWriters = 8;
    constexpr int kTransactions = 15;
    constexpr int kInserts = 10;
    std::atomic<int> failures{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            auto client = Client();
            for (int t = 0; t < kTransactions; ++t) {
                bool ok = IsOk(Update(*client, "BEGIN"));
                for (int i = 0; i < kInserts && ok; ++i)
                    ok = IsOk(Update(*client, "INSERT INTO w VALUES (" + std::to_string(w) + ", " + std::to_string(i) + ")"));
                // The transaction reads back its own rows.
                ok = ok && Count(*client, "SELECT count(*) FROM w WHERE writer = " + std::to_string(w)) == (t + 1) * kInserts;
                ok = ok && IsOk(Update(*client, "COMMIT"));
                if (!ok) {
                    ++failures;
                    Update(*client, "ROLLBACK");
                }
            }
        });
    }
    for (std::thread& writer : writers)
        writer.join();
    EXPECT_EQ(failures.load(), 0);
    auto reader = Client();
    EXPECT_EQ(Count(*reader, "SELECT count(*) FROM w"), kWriters * kTransactions * kInserts);
}

} // namespace
