// The server's framing: identifiers, the unknown-command reply that clients
// resynchronise on, logging in and out with the offer of the extensions (or
// none), the stop request, header forms, and the request log of the tests.
#include "LiteServer.h"
#include "ProtocolClient_p.h"

#include <gtest/gtest.h>

using namespace kyvo::test;

namespace {

class LoginAndFramingTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(fServer.Started()) << fServer.Error(); }
    LiteServer fServer;
};

TEST_F(LoginAndFramingTest, UnknownCommandEchoesTheFirstWordByteForByte)
{
    ProtocolClient client(fServer.Port());
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(client.Send("0.0 NO-SUCH-VERB\r\nA: b\r\n\r\n"));
    EXPECT_EQ(client.ReadHeader(), "0.0 ERROR\r\nError-Code:3001\r\nError-Description:Unknown command.\r\n\r\n");

    // The resynchronisation probe is one word; the answer repeats it whole.
    const std::string probe = "****7Please,8cOUld9yOu10reSEnd11tHE12bAZarD13?51701";
    ASSERT_TRUE(client.Send(probe + "\r\n\r\n"));
    EXPECT_EQ(client.ReadHeader(), probe + " ERROR\r\nError-Code:3001\r\nError-Description:Unknown command.\r\n\r\n");
}

TEST_F(LoginAndFramingTest, LoginChecksTheAccount)
{
    struct Case {
        const char* name;
        std::string user;
        std::string password;
        bool ok;
    };
    const Case cases[] = {
        {"good", "tester", fServer.Password(), true},
        {"wrong password", "tester", fServer.Password() + "x", false},
        {"password prefix", "tester", fServer.Password().substr(0, 5), false},
        {"unknown user", "nobody", fServer.Password(), false},
        {"empty", "", "", false},
    };
    for (const Case& c : cases) {
        ProtocolClient client(fServer.Port());
        ASSERT_TRUE(client.Connected());
        client.Request("LOGIN\r\nREPLY-WITH-BASE64-TEXT: Y\r\nUSER-NAME-BASE64: " + B64(c.user) +
                       "\r\nUSER-PASSWORD-BASE64: " + B64(c.password) + "\r\nPROTOCOL-VERSION: 0.1a");
        const std::string reply = client.ReadHeader();
        if (c.ok) {
            EXPECT_EQ(reply, "0.0 OK\r\nExtensions: ROW-STREAM PAYLOAD-SIZE STOP-REQUEST TRANSACTION-STATE DATE-PARAMETERS DATE-COLUMNS VALUE-TYPES VALUE-KINDS ROWS-WANTED\r\n\r\n") << c.name;
        } else {
            EXPECT_EQ(reply, "0.0 ERROR\r\nError-Code:3003\r\nError-Description:Invalid user name or password.\r\n\r\n")
                << c.name;
            // Nothing else works before a login, the stop request neither.
            EXPECT_EQ(HeaderValue(client.Execute("select 1"), "Error-Code"), "3004") << c.name;
            client.Request("STOP-REQUEST");
            EXPECT_EQ(HeaderValue(client.ReadHeader(), "Error-Code"), "3004") << c.name;
        }
    }
}

TEST_F(LoginAndFramingTest, LogoutAndQuit)
{
    ProtocolClient client(fServer.Port());
    ASSERT_TRUE(client.Login(fServer.User(), fServer.Password()));
    EXPECT_EQ(HeaderValue(client.Execute("select 1"), "Row-Count"), "1");
    client.Request("LOGOUT");
    EXPECT_EQ(client.ReadHeader(), client.LastId() + " OK\r\n\r\n");
    EXPECT_EQ(HeaderValue(client.Execute("select 1"), "Error-Code"), "3004");
    client.Request("QUIT");
    EXPECT_EQ(client.ReadHeader(), client.LastId() + " OK\r\n\r\n");
    EXPECT_TRUE(client.WaitClosed());
}

TEST_F(LoginAndFramingTest, HeadersSplitOverWritesAndLooseForms)
{
    ProtocolClient client(fServer.Port());
    // Zero bytes before a request are skipped; the header arrives in pieces,
    // the CR LF CR LF itself split; names in any case, blanks around the colon.
    const std::string login = std::string("\0\0", 2) + "1.0 login\r\nuser-name-base64 : " + B64("tester") +
                              "\r\nUSER-PASSWORD-BASE64:" + B64(fServer.Password()) + "\r\n\r";
    for (size_t at = 0; at < login.size(); at += 7) {
        ASSERT_TRUE(client.Send(login.substr(at, 7)));
        usleep(2000);
    }
    EXPECT_EQ(client.ReadFor(200), "") << "no reply before the header is complete";
    ASSERT_TRUE(client.Send("\n"));
    EXPECT_EQ(client.ReadHeader(), "1.0 OK\r\nExtensions: ROW-STREAM PAYLOAD-SIZE STOP-REQUEST TRANSACTION-STATE DATE-PARAMETERS DATE-COLUMNS VALUE-TYPES VALUE-KINDS ROWS-WANTED\r\n\r\n");
}

TEST_F(LoginAndFramingTest, MalformedRequestsGetErrorReplies)
{
    ProtocolClient client(fServer.Port());
    ASSERT_TRUE(client.Login(fServer.User(), fServer.Password()));
    struct Case {
        const char* name;
        std::string text;
        const char* code;
    };
    const Case cases[] = {
        {"login without password", "LOGIN\r\nUSER-NAME-BASE64: " + B64("tester"), "3002"},
        {"execute without statement", "EXECUTE-STATEMENT\r\nFIRST-PAGE-SIZE: 5", "3002"},
        {"statement not Base64", "EXECUTE-STATEMENT\r\nSTATEMENT-BASE64: %%%", "3002"},
        {"line without colon", "EXECUTE-STATEMENT\r\nSTATEMENT-BASE64 " + B64("select 1"), "3002"},
        {"fetch of no statement", "FETCH-RESULT\r\nSTATEMENT-ID: 999\r\nCOMMAND-INDEX: 0\r\nFIRST-ROW-INDEX: 0\r\nLAST-ROW-INDEX: 0", "3005"},
        {"fetch with words for numbers", "FETCH-RESULT\r\nSTATEMENT-ID: one\r\nFIRST-ROW-INDEX: 0\r\nLAST-ROW-INDEX: 0", "3002"},
        {"close with no id", "CLOSE-STATEMENT", "3002"},
        {"empty statement", "EXECUTE-STATEMENT\r\nSTATEMENT-BASE64: " + B64(" -- nothing\n"), "3008"},
        {"syntax error", "EXECUTE-STATEMENT\r\nSTATEMENT-BASE64: " + B64("selec 1"), "1"},
        {"unknown parameter type", "EXECUTE-STATEMENT\r\nSTATEMENT-BASE64: " + B64("select 1") + "\r\nPARAMETER-TYPES: VK_NOTHING", "3006"},
    };
    for (const Case& c : cases) {
        // A payload error leaves the stream unreadable: the server answers and hangs up.
        const bool closes = std::string(c.code) == "3006";
        ProtocolClient fresh(fServer.Port());
        ProtocolClient& use = closes ? fresh : client;
        if (closes) {
            ASSERT_TRUE(fresh.Login(fServer.User(), fServer.Password()));
        }
        use.Request(c.text);
        const std::string reply = use.ReadHeader();
        EXPECT_EQ(reply.substr(0, use.LastId().size() + 8), use.LastId() + " ERROR\r\n") << c.name;
        EXPECT_EQ(HeaderValue(reply, "Error-Code"), c.code) << c.name << ": " << reply;
        if (closes) {
            EXPECT_TRUE(use.WaitClosed()) << c.name;
        }
    }
    // The connection still serves requests.
    EXPECT_EQ(HeaderValue(client.Execute("select 1"), "Row-Count"), "1");
}

TEST_F(LoginAndFramingTest, ATruncatedPayloadEndsOnlyThatSession)
{
    {
        ProtocolClient client(fServer.Port());
        ASSERT_TRUE(client.Login(fServer.User(), fServer.Password()));
        // One marker, a string announced with 100 units, three bytes sent, then gone.
        client.Request("EXECUTE-STATEMENT\r\nSTATEMENT-BASE64: " + B64("select ?") + "\r\nPARAMETER-TYPES: VK_TEXT",
                       std::string("1") + Int32(-100) + "abc");
    }
    ProtocolClient other(fServer.Port());
    ASSERT_TRUE(other.Login(fServer.User(), fServer.Password()));
    EXPECT_EQ(HeaderValue(other.Execute("select 1"), "Row-Count"), "1");
}

// Run with --no-extensions, the server offers nothing and takes no notice of
// the extensions' lines: a long row set comes with its count, and a
// BULK-MODIFY payload is read by its entries alone.
TEST(ServerWithoutExtensions, OffersAndHonoursNone)
{
    LiteServerOptions options;
    options.initSql = "CREATE TABLE t (n INTEGER);"
                      "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 30)"
                      " INSERT INTO t SELECT x FROM c;";
    options.plainProtocol = true;
    LiteServer server(options);
    ASSERT_TRUE(server.Started()) << server.Error();
    ProtocolClient client(server.Port());
    std::string login;
    ASSERT_TRUE(client.Login(server.User(), server.Password(), &login));
    EXPECT_EQ(login, "0.0 OK\r\n\r\n");

    const std::string reply = client.Execute("SELECT n + 0 FROM t ORDER BY n", 10, "\r\nROW-STREAM: FORWARD");
    EXPECT_EQ(HeaderValue(reply, "Row-Count"), "30");
    EXPECT_EQ(HeaderValue(reply, "Row-Count-Sent"), "10");
    EXPECT_EQ(client.ReadBytes(10 * 5).size(), 50u);
    EXPECT_EQ(client.ReadFor(100), "") << "rows of an expression travel without a bookmark";

    // A size that would cut the entry short is not taken: the entry is read whole.
    const std::string id = HeaderValue(client.Execute("SELECT n FROM t", 0), "Statement-ID");
    client.Request("BULK-MODIFY\r\nSTATEMENT-ID: " + id + "\r\nCOMMAND-INDEX: 0\r\nROW-COUNT : 1\r\nPAYLOAD-SIZE: 1",
                   "3" + Int32(1));
    EXPECT_EQ(client.ReadHeader(), client.LastId() + " OK\r\n\r\n");
    EXPECT_EQ(HeaderValue(client.Execute("SELECT n FROM t"), "Row-Count"), "29");
}

// STOP-REQUEST, an extension: sent while a request runs, it stops that
// request, which answers at once with error 3013 (nothing of it stays), then
// gets its own OK; with nothing running it only gets its OK. A server that
// does not offer it takes it for an unknown command and stops nothing.
TEST(ServerStopRequest, StopsTheRunningRequestWhereOffered)
{
    for (const bool offered : {true, false}) {
        SCOPED_TRACE(offered ? "offered" : "not offered");
        LiteServerOptions options;
        options.holds = true;
        options.plainProtocol = !offered;
        LiteServer server(options);
        ASSERT_TRUE(server.Started()) << server.Error();
        ProtocolClient client(server.Port());
        ASSERT_TRUE(client.Login(server.User(), server.Password()));

        client.Request("EXECUTE-STATEMENT\r\nSTATEMENT-BASE64: " + B64("SELECT test_hold('stop')") +
                       "\r\nOUTPUT-MODE: RELEASE\r\nFIRST-PAGE-SIZE: 1");
        const std::string held = client.LastId();
        ASSERT_TRUE(server.WaitHeld("stop"));
        client.Request("STOP-REQUEST");
        const std::string stop = client.LastId();
        if (offered) {
            EXPECT_EQ(client.ReadHeader().rfind(held + " ERROR\r\nError-Code:3013\r\n", 0), 0u);
            EXPECT_EQ(client.ReadHeader(), stop + " OK\r\n\r\n");
            client.Request("STOP-REQUEST");
            EXPECT_EQ(client.ReadHeader(), client.LastId() + " OK\r\n\r\n") << "nothing to stop";
        } else {
            server.Release("stop");
            EXPECT_EQ(HeaderValue(client.ReadHeader(), "Row-Count"), "1");
            EXPECT_EQ(client.ReadBytes(5), "1" + Int32(1));
            EXPECT_EQ(client.ReadHeader(),
                      stop + " ERROR\r\nError-Code:3001\r\nError-Description:Unknown command.\r\n\r\n");
        }
        server.Release("stop");
        EXPECT_EQ(HeaderValue(client.Execute("SELECT 7", 1), "Row-Count"), "1") << "the session goes on";
    }
}

// DATE-PARAMETERS, an extension: the numbers of the parameters that are
// dates, which are then stored as 'YYYY-MM-DD' while time stamps keep their
// time of day, midnight included; a number that names no parameter is a
// malformed request, and the session goes on. A server that does not offer
// it takes no notice of the line.
TEST(ServerDateParameters, AreStoredAsDatesWhereOffered)
{
    for (const bool offered : {true, false}) {
        SCOPED_TRACE(offered ? "offered" : "not offered");
        LiteServerOptions options;
        options.initSql = "CREATE TABLE t (a, b, c);";
        options.plainProtocol = !offered;
        LiteServer server(options);
        ASSERT_TRUE(server.Started()) << server.Error();
        ProtocolClient client(server.Port());
        ASSERT_TRUE(client.Login(server.User(), server.Password()));

        const std::string midnight = Int16(2024) + "\x01\x02" + Int32(0);
        const std::string morning = Int16(2024) + "\x01\x02" + Int32(36000000);
        const std::string values = "1" + midnight + "1" + midnight + "1" + morning;
        const std::string types = "\r\nPARAMETER-TYPES: VK_TIME VK_TIME VK_TIME";
        const std::string insert = "INSERT INTO t VALUES (?, ?, ?)";
        for (const char* wrong : {"4", "0", "1 x"}) {
            const std::string refused = client.Execute(insert, 0, types + "\r\nDATE-PARAMETERS: " + wrong, values);
            EXPECT_EQ(HeaderValue(refused, "Error-Code"), offered ? "3002" : "<absent>") << wrong;
            if (!offered)
                client.ReadBytes(8);
        }
        client.Execute("DELETE FROM t", 0);
        client.ReadBytes(8);
        EXPECT_EQ(HeaderValue(client.Execute(insert, 0, types + "\r\nDATE-PARAMETERS: 1 3", values), "Row-Count"), "0");
        EXPECT_EQ(client.ReadBytes(8), Int64(1));
        EXPECT_EQ(HeaderValue(client.Execute("SELECT a || '|' || b || '|' || c FROM t", 5), "Row-Count"), "1");
        const std::string stored = offered ? "2024-01-02|2024-01-02 00:00:00|2024-01-02 10:00:00"
                                           : "2024-01-02 00:00:00|2024-01-02 00:00:00|2024-01-02 10:00:00";
        EXPECT_EQ(client.ReadBytes(1 + 4 + 2 * stored.size()), "1" + Str(stored));
    }
}

// DATE-COLUMNS, an extension: a client that asks ("DATE-COLUMNS: Y") learns
// which result columns are declared DATE and hold dates alone, by their place
// in Column-Types over every result. A time of day among the values (at
// midnight too, and in the only row), or a value that is no date, leaves the
// column out, as does a statement only prepared, whose values are not known.
// The system tables' IS_DATE tells the same of the columns of tables and
// views, from all their values. A client that does not ask, or asks with
// another value, or a server that does not offer it, gets no such line.
TEST(ServerDateColumns, AreNamedToAClientThatAsksWhereOffered)
{
    // A DATE column's three values, and whether it holds dates alone.
    const struct {
        const char* name;
        const char* values[3];
        bool dates;
    } columns[] = {
        {"days", {"'2024-01-02'", "NULL", "'9999-12-31'"}, true},
        {"nulls", {"NULL", "NULL", "NULL"}, true},
        {"lone", {"'2024-01-02 10:00:00'", "NULL", "NULL"}, false},
        {"midnight", {"'2024-01-02'", "'2024-01-03 00:00:00'", "NULL"}, false},
        {"later", {"'2024-01-02'", "NULL", "'2024-01-03 10:00:00.500'"}, false},
        {"text", {"'N/A'", "'2024-01-02'", "NULL"}, false},
        {"noday", {"'2024-02-30'", "NULL", "NULL"}, false},
        {"number", {"2460000", "NULL", "NULL"}, false},
    };
    std::string schema = "CREATE TABLE t (id INTEGER PRIMARY KEY, s DATETIME";
    std::string list = "s";
    std::string named;     // the places of the columns of dates in "SELECT <list>"
    std::string isDate;    // the system tables' IS_DATE of t's columns, then of v's
    std::string viewDates; // of v's
    size_t place = 1;
    for (const auto& column : columns) {
        schema += std::string(", ") + column.name + " DATE";
        list += std::string(", ") + column.name;
        ++place;
        if (column.dates)
            named += (named.empty() ? "" : " ") + std::to_string(place);
        isDate += std::string(" ") + column.name + (column.dates ? "1" : "0");
        viewDates += std::string(" v.") + column.name + (column.dates ? "1" : "0");
    }
    schema += "); CREATE VIEW v AS SELECT " + list + " FROM t;";
    for (int row = 0; row < 3; ++row) {
        schema += "INSERT INTO t (s";
        std::string values = "'2024-01-02 10:00:00'";
        for (const auto& column : columns) {
            schema += std::string(", ") + column.name;
            values += std::string(", ") + column.values[row];
        }
        schema += ") VALUES (" + values + ");";
    }

    for (const bool offered : {true, false}) {
        SCOPED_TRACE(offered ? "offered" : "not offered");
        LiteServerOptions options;
        options.initSql = schema;
        options.plainProtocol = !offered;
        LiteServer server(options);
        ASSERT_TRUE(server.Started()) << server.Error();
        ProtocolClient client(server.Port());
        ASSERT_TRUE(client.Login(server.User(), server.Password()));

        // Over two results: the second's places follow the first's.
        const std::string select = "SELECT " + list + " FROM t";
        const std::string both = HeaderValue(
            client.Execute(select + "; SELECT s, days, lone FROM t", 0, "\r\nDATE-COLUMNS: Y"), "Date-Columns");
        EXPECT_EQ(both, offered ? named + " " + std::to_string(place + 2) : "<absent>");
        EXPECT_EQ(HeaderValue(client.Execute(select, 0, "\r\ndate-columns: y"), "Date-Columns"),
                  offered ? named : "<absent>");
        for (const char* other : {"", "\r\nDATE-COLUMNS: N", "\r\nDATE-COLUMNS:", "\r\nDATE-COLUMNS: yes"})
            EXPECT_EQ(HeaderValue(client.Execute(select, 0, other), "Date-Columns"), "<absent>") << other;
        client.Request("PREPARE-STATEMENT\r\nSTATEMENT-BASE64: " + B64(select) + "\r\nDATE-COLUMNS: Y");
        EXPECT_EQ(HeaderValue(client.ReadHeader(), "Date-Columns"), "<absent>") << "before any value";

        // The catalog's view of the same columns, from all their values.
        const std::string reply = client.Execute(
            "SELECT group_concat(name, ' ') FROM (SELECT [COLUMN_NAME] || [IS_DATE] AS name FROM [_USER_COLUMNS]"
            " WHERE [TABLE_NAME] = 't' AND [COLUMN_NAME] NOT IN ('id', 's') UNION ALL SELECT 'v.' || [COLUMN_NAME] ||"
            " [IS_DATE] FROM [_USER_VIEW_COLUMNS] WHERE [COLUMN_NAME] <> 's')",
            1);
        EXPECT_EQ(HeaderValue(reply, "Row-Count"), "1") << reply;
        const std::string listed = isDate.substr(1) + viewDates;
        EXPECT_EQ(client.ReadBytes(1 + 4 + 2 * listed.size()), "1" + Str(listed));
    }
}

// VALUE-TYPES, an extension: a BULK-MODIFY that names the kind of each value
// it carries (and with DATE-VALUES which are dates) has them stored as
// parameters of those kinds, not as the kinds of their columns; a kind the
// server does not know is a malformed request, and the session goes on. A
// server that does not offer it reads each value as its column's kind.
TEST(ServerValueTypes, StoreChangesAsParametersOfTheirKindsWhereOffered)
{
    for (const bool offered : {true, false}) {
        SCOPED_TRACE(offered ? "offered" : "not offered");
        LiteServerOptions options;
        options.initSql = "CREATE TABLE t (id INTEGER PRIMARY KEY, x TEXT, n NUMERIC); INSERT INTO t (id) VALUES (1);";
        options.plainProtocol = !offered;
        LiteServer server(options);
        ASSERT_TRUE(server.Started()) << server.Error();
        ProtocolClient client(server.Port());
        ASSERT_TRUE(client.Login(server.User(), server.Password()));
        const std::string id = HeaderValue(client.Execute("SELECT x, n FROM t", 0), "Statement-ID");
        auto bulk = [&](const std::string& inLines, const std::string& inPayload) {
            client.Request("BULK-MODIFY\r\nSTATEMENT-ID: " + id + "\r\nCOMMAND-INDEX: 0\r\nROW-COUNT : 1" +
                               "\r\nPAYLOAD-SIZE: " + std::to_string(inPayload.size()) + inLines,
                           inPayload);
            const std::string header = client.ReadHeader();
            return header == client.LastId() + " OK\r\n\r\n" ? std::string("OK") : HeaderValue(header, "Error-Code");
        };
        const std::string day = "1" + Int16(2024) + "\x01\x02" + Int32(0);
        const std::string stamp = "1" + Int16(2024) + "\x01\x02" + Int32(36000000);
        const std::string text = "1" + Str("7");
        if (offered) {
            EXPECT_EQ(bulk("\r\nVALUE-TYPES: VK_TIME VK_NOTHING", "1" + Int32(1) + Int16(1) + Int16(0) + day),
                      "3002");
            EXPECT_EQ(bulk("\r\nVALUE-TYPES: VK_TIME VK_TIME\r\nDATE-VALUES: 1",
                           "1" + Int32(1) + Int16(2) + Int16(0) + day + Int16(1) + stamp),
                      "OK");
        } else {
            EXPECT_EQ(bulk("\r\nVALUE-TYPES: VK_TIME\r\nDATE-VALUES: 1", "1" + Int32(1) + Int16(1) + Int16(0) + text),
                      "OK");
        }
        EXPECT_EQ(HeaderValue(client.Execute("SELECT quote(x) || '|' || quote(n) FROM t", 1), "Row-Count"), "1");
        const std::string stored = offered ? "'2024-01-02'|'2024-01-02 10:00:00'" : "'7'|NULL";
        EXPECT_EQ(client.ReadBytes(1 + 4 + 2 * stored.size()), "1" + Str(stored));
    }
}

// The test hook's log: a line per request with its verb and the names of its
// header lines as written, never a value.
TEST(ServerRequestLog, HoldsEachRequestsFormWithoutValues)
{
    LiteServerOptions options;
    options.logRequests = true;
    LiteServer server(options);
    ASSERT_TRUE(server.Started()) << server.Error();
    ProtocolClient client(server.Port());
    ASSERT_TRUE(client.Login(server.User(), server.Password()));
    client.Execute("select 1", 5, "\r\nrow-stream : FORWARD");
    client.Request("NO-SUCH-VERB\r\nA line without a colon");
    client.ReadHeader();
    const std::vector<std::string> forms = server.RequestForms();
    ASSERT_EQ(forms.size(), 3u);
    EXPECT_EQ(forms[0], "LOGIN\tREPLY-WITH-BASE64-TEXT\tUSER-NAME-BASE64\tUSER-PASSWORD-BASE64\tPROTOCOL-VERSION");
    EXPECT_EQ(forms[1], "EXECUTE-STATEMENT\tSTATEMENT-BASE64\tOUTPUT-MODE\tFIRST-PAGE-SIZE\trow-stream ");
    EXPECT_EQ(forms[2], "NO-SUCH-VERB\t(no colon)");
    for (const std::string& form : forms)
        EXPECT_EQ(form.find(B64(server.Password())), std::string::npos) << form;
}

} // namespace
