// Transactions on the server: a client that asks learns from each reply
// whether a transaction is open on its session (an extension offered at
// login), and a text of several statements happens whole or not at all,
// inside a transaction or outside one.
#include "LiteServer.h"
#include "ProtocolClient_p.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

using namespace kyvo::test;

namespace {

const char kAsk[] = "\r\nTRANSACTION-STATE: Y";

LiteServerOptions Options(bool inPlain)
{
    LiteServerOptions options;
    options.initSql = "CREATE TABLE t (k TEXT PRIMARY KEY);"
                      "INSERT INTO t VALUES ('a'), ('b');";
    options.plainProtocol = inPlain;
    return options;
}

// Runs a text and reads its whole reply; the reply header.
std::string RunText(ProtocolClient& ioClient, const std::string& inSql, const std::string& inExtra = kAsk)
{
    const std::string header = ioClient.Execute(inSql, 100, inExtra);
    if (HeaderValue(header, "Result-Type").rfind("Update-Count", 0) == 0)
        ioClient.ReadBytes(8);
    else if (HeaderValue(header, "Row-Count-Sent") != "<absent>")
        ioClient.ReadFor(100); // rows of a query: not looked at here
    return header;
}

bool IsOk(const std::string& inReply) { return inReply.find(" OK\r\n") != std::string::npos; }

// count(*) of t, by a client of its own (what is committed).
std::string CommittedKeys(const LiteServer& inServer)
{
    ProtocolClient judge(inServer.Port());
    if (!judge.Login(inServer.User(), inServer.Password()))
        return "<no login>";
    const std::string header = judge.Execute("SELECT group_concat(k, ',') FROM (SELECT k FROM t ORDER BY k)", 1);
    if (HeaderValue(header, "Row-Count-Sent") != "1")
        return "<no row>";
    // One text value: presence byte, its length as minus its units, then UTF-16 units.
    const std::string presence = judge.ReadBytes(1);
    if (presence != "1")
        return "";
    const std::string lengthBytes = judge.ReadBytes(4);
    int32_t length = 0;
    std::memcpy(&length, lengthBytes.data(), 4);
    const std::string units = judge.ReadBytes(static_cast<size_t>(-length) * 2);
    std::string keys;
    for (size_t i = 0; i < units.size(); i += 2)
        keys += units[i];
    return keys;
}

// One text of a session and what it leaves.
struct Step {
    const char* sql;
    bool ok;
    const char* committed; // the keys afterwards
    const char* state;     // the transaction after it
};

// Runs the steps in order on a session of a server of each kind: each step's
// committed keys are read by another client, the transaction state by the
// extension where it is offered. inAfter runs on the session after the steps.
void RunSteps(const std::vector<Step>& inSteps, const std::function<void(ProtocolClient&)>& inAfter = {})
{
    for (const bool plain : {false, true}) {
        SCOPED_TRACE(plain ? "without extensions" : "with extensions");
        LiteServer server(Options(plain));
        ASSERT_TRUE(server.Started()) << server.Error();
        ProtocolClient client(server.Port());
        ASSERT_TRUE(client.Login(server.User(), server.Password()));
        for (const Step& step : inSteps) {
            const std::string reply = RunText(client, step.sql);
            EXPECT_EQ(IsOk(reply), step.ok) << step.sql << ": " << reply;
            EXPECT_EQ(CommittedKeys(server), step.committed) << step.sql;
            EXPECT_EQ(HeaderValue(reply, "Transaction-State"), plain ? "<absent>" : step.state) << step.sql;
        }
        if (inAfter)
            inAfter(client);
    }
}

} // namespace

TEST(TransactionStateTest, EachReplySaysWhetherATransactionIsOpenWhenAsked)
{
    LiteServer server(Options(false));
    ASSERT_TRUE(server.Started()) << server.Error();
    ProtocolClient client(server.Port());
    std::string login;
    ASSERT_TRUE(client.Login(server.User(), server.Password(), &login));
    EXPECT_EQ(login, client.LastId() + " OK\r\nExtensions: ROW-STREAM PAYLOAD-SIZE STOP-REQUEST TRANSACTION-STATE DATE-PARAMETERS DATE-COLUMNS VALUE-TYPES VALUE-KINDS ROWS-WANTED\r\n\r\n");

    struct Step {
        const char* sql;
        bool ok;
        const char* state;
    };
    const Step steps[] = {
        {"SELECT 1", true, "NONE"},
        {"BEGIN", true, "OPEN"},
        {"INSERT INTO t VALUES ('c')", true, "OPEN"},
        {"INSERT INTO t VALUES ('c')", false, "OPEN"}, // a refused statement leaves the transaction open
        {"INSERT OR ROLLBACK INTO t VALUES ('a')", false, "NONE"}, // the server rolled back by itself
        {"SAVEPOINT s", true, "OPEN"},
        {"RELEASE s", true, "NONE"},
        {"BEGIN; INSERT INTO t VALUES ('d')", true, "OPEN"},
        {"/* the end */ COMMIT", true, "NONE"},
    };
    for (const Step& step : steps) {
        const std::string reply = RunText(client, step.sql);
        EXPECT_EQ(IsOk(reply), step.ok) << step.sql << ": " << reply;
        EXPECT_EQ(HeaderValue(reply, "Transaction-State"), step.state) << step.sql;
    }
    EXPECT_EQ(CommittedKeys(server), "a,b,d");

    // Only a request that asks is told.
    EXPECT_EQ(HeaderValue(RunText(client, "BEGIN", ""), "Transaction-State"), "<absent>");
    EXPECT_EQ(HeaderValue(RunText(client, "ROLLBACK"), "Transaction-State"), "NONE");
}

TEST(TransactionStateTest, AServerWithoutExtensionsTellsNothing)
{
    LiteServer server(Options(true));
    ASSERT_TRUE(server.Started()) << server.Error();
    ProtocolClient client(server.Port());
    ASSERT_TRUE(client.Login(server.User(), server.Password()));
    for (const char* sql : {"BEGIN", "INSERT INTO t VALUES ('a')", "ROLLBACK"})
        EXPECT_EQ(HeaderValue(RunText(client, sql), "Transaction-State"), "<absent>") << sql;
}


// A text of several statements happens whole or not at all, outside a
// transaction or inside the client's, whose work goes on when the text
// fails. A statement of the text that begins or ends a transaction or a
// savepoint keeps what ran before it (committed outside a transaction), and a
// transaction the text began itself is gone when it fails.
TEST(AtomicTextTest, ATextHappensWholeOrNotAtAllInATransactionOrNot)
{
    RunSteps(
        {
            // Outside a transaction.
            {"DELETE FROM t; INSERT INTO t VALUES ('k1'); INSERT INTO nosuch VALUES (1); INSERT INTO t VALUES ('k2')",
             false, "a,b", "NONE"},
            {"SELECT k FROM t; DELETE FROM t WHERE k = 'a'; INSERT INTO t VALUES ('b')", false, "a,b", "NONE"},
            {"SELECT k FROM t; INSERT OR FAIL INTO t VALUES ('e'), ('a')", false, "a,b", "NONE"},
            {"INSERT INTO t VALUES ('c'); INSERT INTO t VALUES ('d'); SELECT k FROM t", true, "a,b,c,d", "NONE"},
            {"DELETE FROM t WHERE k = 'c'; COMMIT; INSERT INTO t VALUES ('a')", false, "a,b,d", "NONE"},
            {"CREATE TABLE u (n INTEGER); INSERT INTO u VALUES (1); INSERT INTO nosuch VALUES (1)", false, "a,b,d",
             "NONE"},
            {"BEGIN; INSERT INTO t VALUES ('e'); INSERT INTO nosuch VALUES (1)", false, "a,b,d", "NONE"},
            {"SAVEPOINT s; INSERT INTO t VALUES ('e'); INSERT INTO t VALUES ('a')", false, "a,b,d", "NONE"},
            {"INSERT INTO t VALUES ('e'); BEGIN; INSERT INTO t VALUES ('f'); INSERT INTO t VALUES ('a')", false,
             "a,b,d,e", "NONE"},
            // Inside the client's transaction, which goes on.
            {"BEGIN", true, "a,b,d,e", "OPEN"},
            {"INSERT INTO t VALUES ('f')", true, "a,b,d,e", "OPEN"},
            {"INSERT INTO t VALUES ('g'); INSERT INTO t VALUES ('a')", false, "a,b,d,e", "OPEN"},
            {"DELETE FROM t WHERE k = 'f'; SELECT * FROM nosuch", false, "a,b,d,e", "OPEN"},
            {"INSERT INTO t VALUES ('h'); SAVEPOINT s; INSERT INTO t VALUES ('i'); INSERT INTO t VALUES ('a')", false,
             "a,b,d,e", "OPEN"},
            {"COMMIT", true, "a,b,d,e,f,h", "NONE"},
        },
        [](ProtocolClient& ioClient) {
            EXPECT_FALSE(IsOk(RunText(ioClient, "SELECT * FROM u"))) << "the table of the failed text was not made";
        });
}

// An empty statement (";;", a statement commented out) is nothing: before a
// statement that begins or ends a transaction or a savepoint, that statement
// is read as what it is, and the text does what it does with one semicolon
// there.
TEST(AtomicTextTest, AnEmptyStatementIsNothing)
{
    RunSteps({
        {"INSERT INTO t VALUES ('c') ;; COMMIT", true, "a,b,c", "NONE"},
        {"; ROLLBACK", true, "a,b,c", "NONE"},
        {"SELECT 1 ;; ROLLBACK", true, "a,b,c", "NONE"},
        {"BEGIN; INSERT INTO t VALUES ('d'); /* INSERT INTO t VALUES ('x') */; COMMIT", true, "a,b,c,d", "NONE"},
        {"SAVEPOINT s; INSERT INTO t VALUES ('e') ;; RELEASE s", true, "a,b,c,d,e", "NONE"},
        {"SAVEPOINT s;; INSERT INTO t VALUES ('x'); -- a note\n; ROLLBACK TO s;;; RELEASE s", true, "a,b,c,d,e",
         "NONE"},
        // What ran before the SAVEPOINT is committed; the savepoint opens the
        // client's transaction.
        {"INSERT INTO t VALUES ('f') ;; SAVEPOINT s; INSERT INTO t VALUES ('x')", true, "a,b,c,d,e,f", "OPEN"},
        // The ROLLBACK ends the client's transaction; the BEGIN's is the
        // text's, gone when it fails.
        {"ROLLBACK ;; BEGIN; INSERT INTO nosuch VALUES (1)", false, "a,b,c,d,e,f", "NONE"},
        {"INSERT INTO t VALUES ('g') ;; BEGIN; INSERT INTO t VALUES ('h')", true, "a,b,c,d,e,f,g", "OPEN"},
        {"COMMIT ;; SAVEPOINT s; INSERT INTO t VALUES ('x'); BEGIN", false, "a,b,c,d,e,f,g,h", "NONE"},
        {"INSERT INTO t VALUES ('i');; -- END\n", true, "a,b,c,d,e,f,g,h,i", "NONE"},
    });
}
