// Row sets streamed to a client that announces it takes a row count not
// known yet: first page, windows stepped on demand, the count at the end,
// kinds settled on the first rows, and the replies of a client that did not
// announce it.
#include "LoggedInServerTest_p.h"
#include "RowStream.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <random>
#include <utility>
#include <vector>

using namespace kyvo::test;

namespace {

// 250 rows: n (INTEGER) 0..249 with big = 1e12 + n (BIGINT), name 'r<n>'.
std::string Schema()
{
    return "CREATE TABLE t (n INTEGER, big BIGINT, name VARCHAR(10));"
           "WITH RECURSIVE c(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM c WHERE x < 249)"
           " INSERT INTO t SELECT x, 1000000000000 + x, 'r' || x FROM c;"
           "CREATE TABLE odd (v INTEGER);"
           "WITH RECURSIVE c(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM c WHERE x < 149)"
           " INSERT INTO odd SELECT x FROM c;"
           "INSERT INTO odd VALUES (1099511627776);"
           "CREATE TABLE far (v INTEGER);"
           "WITH RECURSIVE c(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM c WHERE x < 149)"
           " INSERT INTO far SELECT x FROM c;"
           "INSERT INTO far (rowid, v) VALUES (5000000000, 150);"
           "CREATE TABLE days (d DATE);"
           "WITH RECURSIVE c(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM c WHERE x < 149)"
           " INSERT INTO days SELECT '2024-01-02' FROM c;"
           "INSERT INTO days VALUES ('2024-01-02 10:00:00');"
           "CREATE TABLE money (m NUMERIC);"
           "INSERT INTO money VALUES (0.1), (9223372036854775808.0), (12);"
           "CREATE TABLE prices (p NUMERIC);"
           "WITH RECURSIVE c(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM c WHERE x < 149)"
           " INSERT INTO prices SELECT x + 0.5 FROM c;";
}

// The stream form of a decimal of these digits, a point before the first
// of them moved by inExponent places: exponent, sign, digit count, the
// digits two to a byte, then a zero byte for each whole pair.
std::string Decimal(int inSign, const std::string& inDigits, int32_t inExponent)
{
    std::string bytes = Int32(inExponent) + static_cast<char>(inSign) + Int32(static_cast<int32_t>(inDigits.size()));
    for (size_t i = 0; i < inDigits.size(); i += 2)
        bytes += static_cast<char>((inDigits[i] - '0') * 10 + (i + 1 < inDigits.size() ? inDigits[i + 1] - '0' : 0));
    bytes.append(inDigits.size() / 2, '\0');
    return bytes;
}

// Row n of kQuery (not updatable, so without a bookmark column).
std::string RowOf(int inN)
{
    return "1" + Int32(inN) + "1" + Str("r" + std::to_string(inN));
}
std::string RowsOf(int inFirst, int inLast)
{
    std::string rows;
    for (int n = inFirst; n <= inLast; ++n)
        rows += RowOf(n);
    return rows;
}

const char* const kQuery = "SELECT n + 0 AS n, name FROM t ORDER BY n";

// A window of a result's rows asked for; the reply header without the
// request's identifier in front.
// inExtra: more header lines.
std::string FetchWindow(ProtocolClient& ioClient, const std::string& inId, long long inFirst, long long inLast,
                        const std::string& inExtra = std::string())
{
    ioClient.Request("FETCH-RESULT\r\nSTATEMENT-ID: " + inId + "\r\nCOMMAND-INDEX: 0\r\nFIRST-ROW-INDEX: " +
                     std::to_string(inFirst) + "\r\nLAST-ROW-INDEX: " + std::to_string(inLast) +
                     "\r\nOUTPUT-MODE: RELEASE" + inExtra);
    const std::string header = ioClient.ReadHeader();
    return header.compare(0, ioClient.LastId().size(), ioClient.LastId()) == 0 ? header.substr(ioClient.LastId().size())
                                                                                : header;
}

// The error code and description of a refusal.
std::string Refusal(const std::string& inReply)
{
    return HeaderValue(inReply, "Error-Code") + " " + HeaderValue(inReply, "Error-Description");
}

class StreamingTest : public LoggedInServerTest {
protected:
    StreamingTest()
        : LoggedInServerTest(Schema())
    {
    }
    std::string Fetch(const std::string& inId, long long inFirst, long long inLast,
                      const std::string& inExtra = std::string())
    {
        return FetchWindow(fClient, inId, inFirst, inLast, inExtra);
    }
};

TEST_F(StreamingTest, AClientThatDoesNotAnnounceItGetsTheWholeCount)
{
    for (const char* extra : {"", "\r\nROW-STREAM: SIDEWAYS"}) {
        const std::string reply = fClient.Execute(kQuery, 100, extra);
        EXPECT_EQ(HeaderValue(reply, "Row-Count"), "250") << extra;
        EXPECT_EQ(HeaderValue(reply, "Row-Count-Sent"), "100");
        EXPECT_EQ(fClient.ReadBytes(RowsOf(0, 99).size()), RowsOf(0, 99));
        const std::string id = HeaderValue(reply, "Statement-ID");
        EXPECT_EQ(Fetch(id, 100, 249), " OK\r\nRow-Count-Sent: 150\r\n\r\n");
        EXPECT_EQ(fClient.ReadBytes(RowsOf(100, 249).size()), RowsOf(100, 249));
        EXPECT_EQ(HeaderValue(Fetch(id, 240, 250), "Error-Code"), "3007") << "no window past the end";
    }
    // A result within the first page has its count, announced or not.
    const std::string small = fClient.Execute("SELECT n + 0 AS n, name FROM t WHERE n < 5 ORDER BY n", 100, "\r\nROW-STREAM: FORWARD");
    EXPECT_EQ(HeaderValue(small, "Row-Count"), "5");
    EXPECT_EQ(fClient.ReadBytes(RowsOf(0, 4).size()), RowsOf(0, 4));
}

TEST_F(StreamingTest, ForwardStreamSendsWindowsAndTheCountAtTheEnd)
{
    const std::string reply = fClient.Execute(kQuery, 100, "\r\nROW-STREAM: FORWARD");
    EXPECT_EQ(HeaderValue(reply, "Column-Types"), "VK_LONG VK_STRING");
    EXPECT_EQ(HeaderValue(reply, "Row-Count"), "-1");
    EXPECT_EQ(HeaderValue(reply, "Row-Count-Sent"), "100");
    EXPECT_EQ(fClient.ReadBytes(RowsOf(0, 99).size()), RowsOf(0, 99));
    const std::string id = HeaderValue(reply, "Statement-ID");

    EXPECT_EQ(Fetch(id, 100, 199), " OK\r\nRow-Count-Sent: 100\r\n\r\n");
    EXPECT_EQ(fClient.ReadBytes(RowsOf(100, 199).size()), RowsOf(100, 199));
    // The window that reaches the end is short and brings the count.
    EXPECT_EQ(Fetch(id, 200, 299), " OK\r\nRow-Count-Sent: 50\r\nRow-Count: 250\r\n\r\n");
    EXPECT_EQ(fClient.ReadBytes(RowsOf(200, 249).size()), RowsOf(200, 249));
    EXPECT_EQ(Fetch(id, 250, 260), " OK\r\nRow-Count-Sent: 0\r\nRow-Count: 250\r\n\r\n");
    // Rows already let go are gone: a window that begins before the first
    // row held is refused, and the rows held stay.
    const std::string passed = Fetch(id, 5, 6);
    EXPECT_EQ(HeaderValue(passed, "Error-Code"), "3007") << passed;
    EXPECT_NE(passed.find("Row 6 of this forward-only result has been passed"), std::string::npos) << passed;
    EXPECT_EQ(HeaderValue(Fetch(id, 199, 200), "Error-Code"), "3007");
    EXPECT_EQ(Fetch(id, 200, 201), " OK\r\nRow-Count-Sent: 2\r\nRow-Count: 250\r\n\r\n");
    EXPECT_EQ(fClient.ReadBytes(RowsOf(200, 201).size()), RowsOf(200, 201));
    EXPECT_EQ(HeaderValue(Fetch(id, 7, 6), "Error-Code"), "3007");
    EXPECT_EQ(fClient.ReadFor(100), "") << "nothing after the replies";

    fClient.Request("CLOSE-STATEMENT\r\nSTATEMENT-ID: " + id);
    EXPECT_EQ(fClient.ReadHeader(), fClient.LastId() + " OK\r\n\r\n");
    EXPECT_EQ(HeaderValue(Fetch(id, 0, 0), "Error-Code"), "3005");
}

// Replies far larger than what goes out with their header in one write, of a
// result held whole and of a stream, with the transaction's state asked
// for: the state line ends the header and the rows follow it whole, byte for
// byte.
TEST_F(StreamingTest, ALargeReplyIsItsHeaderWithTheStateLineThenEveryRow)
{
    const auto row = [](int inN) {
        char text[1001];
        std::snprintf(text, sizeof text, "%01000d", inN);
        return "1" + Int32(inN) + "1" + Str(text);
    };
    const auto rows = [&](int inFirst, int inLast) {
        std::string bytes;
        for (int n = inFirst; n <= inLast; ++n)
            bytes += row(n);
        return bytes;
    };
    const char* const query = "SELECT n + 0 AS n, printf('%01000d', n) AS text FROM t ORDER BY n";
    for (const char* transaction : {"", "BEGIN"}) {
        SCOPED_TRACE(transaction);
        if (*transaction != '\0') {
            ASSERT_EQ(HeaderValue(fClient.Execute(transaction), "Result-Type"), "Update-Count");
            fClient.ReadBytes(8);
        }
        const std::string state = *transaction != '\0' ? "OPEN" : "NONE";
        // Held whole: all 250 rows in the first page.
        std::string reply = fClient.Execute(query, 250, "\r\nTRANSACTION-STATE: Y");
        const std::string end = "\r\nTransaction-State: " + state + "\r\n\r\n";
        EXPECT_EQ(reply.substr(reply.size() - std::min(reply.size(), end.size())), end);
        EXPECT_EQ(HeaderValue(reply, "Row-Count-Sent"), "250");
        EXPECT_TRUE(fClient.ReadBytes(rows(0, 249).size()) == rows(0, 249));
        // Streamed: a first page of 200 rows, then the window to the end.
        reply = fClient.Execute(query, 200, "\r\nROW-STREAM: FORWARD\r\nTRANSACTION-STATE: Y");
        EXPECT_EQ(HeaderValue(reply, "Row-Count"), "-1");
        EXPECT_EQ(HeaderValue(reply, "Transaction-State"), state);
        EXPECT_TRUE(fClient.ReadBytes(rows(0, 199).size()) == rows(0, 199));
        fClient.Request("FETCH-RESULT\r\nSTATEMENT-ID: " + HeaderValue(reply, "Statement-ID") +
                        "\r\nCOMMAND-INDEX: 0\r\nFIRST-ROW-INDEX: 200\r\nLAST-ROW-INDEX: 299\r\nTRANSACTION-STATE: Y");
        EXPECT_EQ(fClient.ReadHeader(), fClient.LastId() + " OK\r\nRow-Count-Sent: 50\r\nRow-Count: 250\r\nTransaction-State: " +
                                            state + "\r\n\r\n");
        EXPECT_TRUE(fClient.ReadBytes(rows(200, 249).size()) == rows(200, 249));
    }
    EXPECT_EQ(fClient.ReadFor(100), "") << "nothing after the replies";
}

TEST_F(StreamingTest, AWindowPastAnyRowLearnsTheCountAndScrollingKeepsTheRows)
{
    const std::string reply = fClient.Execute(kQuery, 100, "\r\nROW-STREAM: SCROLL");
    EXPECT_EQ(HeaderValue(reply, "Row-Count"), "-1");
    fClient.ReadBytes(RowsOf(0, 99).size());
    const std::string id = HeaderValue(reply, "Statement-ID");
    EXPECT_EQ(Fetch(id, INT32_MAX - 1, INT32_MAX - 1),
              " OK\r\nRow-Count-Sent: 0\r\nRow-Count: 250\r\n\r\n");
    Fetch(id, 248, 249);
    EXPECT_EQ(fClient.ReadBytes(RowsOf(248, 249).size()), RowsOf(248, 249));
    Fetch(id, 0, 1);
    EXPECT_EQ(fClient.ReadBytes(RowsOf(0, 1).size()), RowsOf(0, 1));
}

TEST_F(StreamingTest, TwoStreamsOfOneSessionAndChangesMadeMeanwhile)
{
    // Two open streams, the forward one past its first window; then the
    // session changes the table. The streams keep the rows as they were
    // when they ran; the rows the forward one had let go stay gone.
    const std::string a = fClient.Execute(kQuery, 100, "\r\nROW-STREAM: FORWARD");
    fClient.ReadBytes(RowsOf(0, 99).size());
    const std::string idA = HeaderValue(a, "Statement-ID");
    EXPECT_EQ(Fetch(idA, 100, 199), " OK\r\nRow-Count-Sent: 100\r\n\r\n");
    fClient.ReadBytes(RowsOf(100, 199).size());
    const std::string b = fClient.Execute(kQuery, 100, "\r\nROW-STREAM: SCROLL");
    fClient.ReadBytes(RowsOf(0, 99).size());
    const std::string idB = HeaderValue(b, "Statement-ID");
    EXPECT_NE(idA, idB);
    fClient.Execute("UPDATE t SET n = -1, name = 'gone'");
    EXPECT_EQ(fClient.ReadBytes(8), Int64(250));
    EXPECT_EQ(Fetch(idA, 200, 299), " OK\r\nRow-Count-Sent: 50\r\nRow-Count: 250\r\n\r\n");
    EXPECT_EQ(fClient.ReadBytes(RowsOf(200, 249).size()), RowsOf(200, 249));
    EXPECT_EQ(Fetch(idB, 100, 299), " OK\r\nRow-Count-Sent: 150\r\nRow-Count: 250\r\n\r\n");
    EXPECT_EQ(fClient.ReadBytes(RowsOf(100, 249).size()), RowsOf(100, 249));
    EXPECT_EQ(Fetch(idB, 0, 1), " OK\r\nRow-Count-Sent: 2\r\nRow-Count: 250\r\n\r\n");
    EXPECT_EQ(fClient.ReadBytes(RowsOf(0, 1).size()), RowsOf(0, 1));
    EXPECT_EQ(HeaderValue(Fetch(idA, 0, 1), "Error-Code"), "3007");
    EXPECT_EQ(Fetch(idA, 200, 201), " OK\r\nRow-Count-Sent: 2\r\nRow-Count: 250\r\n\r\n");
    EXPECT_EQ(fClient.ReadBytes(RowsOf(200, 201).size()), RowsOf(200, 201));
}

TEST_F(StreamingTest, ALaterValueThatDoesNotFitTheSettledKindComesInAKindOfItsOwn)
{
    // The first 101 rows settle the column as VK_LONG; row 150 holds 2^40.
    // A client that reads values of their own kind gets every row: that one
    // as a VK_LONG8 after its own status, and the rows after it.
    std::string rows;
    for (int v = 100; v < 150; ++v)
        rows += "1" + Int32(v);
    const std::string own = fClient.Execute("SELECT v + 0 AS v FROM odd ORDER BY rowid", 100,
                                            "\r\nROW-STREAM: FORWARD\r\nVALUE-KINDS: Y");
    EXPECT_EQ(HeaderValue(own, "Column-Types"), "VK_LONG");
    fClient.ReadBytes(100 * 5);
    EXPECT_EQ(Fetch(HeaderValue(own, "Statement-ID"), 100, 199), " OK\r\nRow-Count-Sent: 51\r\nRow-Count: 151\r\n\r\n");
    EXPECT_EQ(fClient.ReadBytes(rows.size() + 10), rows + "3\x05" + Int64(1099511627776LL));

    // Any other client: the rows in front of it arrive whole, and the window
    // that begins with it is refused with an error that names the row and
    // the column (no stop status, which would tell the client to try again).
    const std::string reply = fClient.Execute("SELECT v + 0 AS v FROM odd ORDER BY rowid", 100, "\r\nROW-STREAM: FORWARD");
    const std::string id = HeaderValue(reply, "Statement-ID");
    fClient.ReadBytes(100 * 5);
    EXPECT_EQ(Fetch(id, 100, 199), " OK\r\nRow-Count-Sent: 50\r\n\r\n");
    EXPECT_EQ(fClient.ReadBytes(rows.size()), rows);
    const std::string refused = Fetch(id, 150, 249);
    EXPECT_EQ(HeaderValue(refused, "Error-Code"), "3012");
    EXPECT_NE(refused.find("Row 151 holds in column 1 (v) a value"), std::string::npos) << refused;
    EXPECT_EQ(HeaderValue(Fetch(id, 151, 160), "Error-Code"), "3012") << "nor does any row after it";
    EXPECT_EQ(fClient.ReadFor(100), "") << "nothing after the reply";
    // The same query for a client that takes only whole counts widens the column.
    EXPECT_EQ(HeaderValue(fClient.Execute("SELECT v + 0 AS v FROM odd ORDER BY rowid", 100), "Column-Types"), "VK_LONG8");
}

// A real in a column of decimals (declared NUMERIC) travels as the real
// itself to a client that reads values in kinds of their own, in a whole
// result and in the windows of a stream alike; to any other as a decimal of
// the digits it is written with, every digit of a whole number, the fewest
// that read back for a fraction. An integer beside it stays a decimal. Reals
// went as their text of 15 or 17 digits (2^63 as 9223372036854775800).
TEST_F(StreamingTest, ARealInAColumnOfDecimalsTravelsAsItself)
{
    // Not updatable (two tables): no bookmark column.
    const char* const kMoney = "SELECT m FROM money, (SELECT 1) ORDER BY money.rowid";
    const char* const kPrices = "SELECT p FROM prices, (SELECT 1) ORDER BY prices.rowid";
    const std::string exact = "1" + Decimal(1, "1", 0) + "1" + Decimal(1, "9223372036854775808", 19) + "1" +
                              Decimal(1, "12", 2);
    const std::string plain = fClient.Execute(kMoney, 100);
    EXPECT_EQ(HeaderValue(plain, "Column-Types"), "VK_FLOAT");
    EXPECT_EQ(fClient.ReadBytes(exact.size()), exact);
    const std::string own = "3\x06" + Real(0.1) + "3\x06" + Real(9223372036854775808.0) + "1" + Decimal(1, "12", 2);
    const std::string whole =
        fClient.Execute(kMoney, 100, "\r\nROW-STREAM: FORWARD\r\nVALUE-KINDS: Y");
    EXPECT_EQ(HeaderValue(whole, "Column-Types"), "VK_FLOAT");
    EXPECT_EQ(HeaderValue(whole, "Row-Count"), "3");
    EXPECT_EQ(fClient.ReadBytes(own.size()), own);

    // A stream: the first page, then a window stepped from the statement.
    const auto reals = [](int inFirst, int inLast) {
        std::string rows;
        for (int n = inFirst; n <= inLast; ++n)
            rows += "3\x06" + Real(n + 0.5);
        return rows;
    };
    const std::string streamed =
        fClient.Execute(kPrices, 100, "\r\nROW-STREAM: FORWARD\r\nVALUE-KINDS: Y");
    EXPECT_EQ(HeaderValue(streamed, "Row-Count"), "-1");
    EXPECT_EQ(fClient.ReadBytes(reals(0, 99).size()), reals(0, 99));
    EXPECT_EQ(Fetch(HeaderValue(streamed, "Statement-ID"), 100, 199),
              " OK\r\nRow-Count-Sent: 50\r\nRow-Count: 150\r\n\r\n");
    EXPECT_EQ(fClient.ReadBytes(reals(100, 149).size()), reals(100, 149));
    // Without VALUE-KINDS the stream's rows are decimals.
    const auto decimals = [](int inFirst, int inLast) {
        std::string rows;
        for (int n = inFirst; n <= inLast; ++n) {
            const std::string whole = n == 0 ? "" : std::to_string(n);
            rows += "1" + Decimal(1, whole + "5", static_cast<int32_t>(whole.size()));
        }
        return rows;
    };
    const std::string plainStream = fClient.Execute(kPrices, 100, "\r\nROW-STREAM: FORWARD");
    EXPECT_EQ(fClient.ReadBytes(decimals(0, 99).size()), decimals(0, 99));
    EXPECT_EQ(Fetch(HeaderValue(plainStream, "Statement-ID"), 100, 199),
              " OK\r\nRow-Count-Sent: 50\r\nRow-Count: 150\r\n\r\n");
    EXPECT_EQ(fClient.ReadBytes(decimals(100, 149).size()), decimals(100, 149));
}

// A column declared DATE whose first page holds dates alone is a column of
// dates; a later value with a time of day is no date: it comes in a kind of
// its own (text, which reads it whole), or ends the result for a client that
// reads no such value.
TEST_F(StreamingTest, ALaterTimeOfDayInAColumnOfDatesComesInAKindOfItsOwn)
{
    // Not updatable (two tables): no bookmark column.
    const char* const query = "SELECT d FROM days, (SELECT 1) ORDER BY days.rowid";
    const std::string day = "1" + Int16(2024) + "\x01\x02" + Int32(0);
    std::string days;
    for (int n = 100; n < 150; ++n)
        days += day;
    const std::string own = fClient.Execute(query, 100, "\r\nROW-STREAM: FORWARD\r\nVALUE-KINDS: Y\r\nDATE-COLUMNS: Y");
    EXPECT_EQ(HeaderValue(own, "Column-Types"), "VK_TIME");
    EXPECT_EQ(HeaderValue(own, "Date-Columns"), "1");
    fClient.ReadBytes(100 * day.size());
    EXPECT_EQ(Fetch(HeaderValue(own, "Statement-ID"), 100, 199), " OK\r\nRow-Count-Sent: 51\r\nRow-Count: 151\r\n\r\n");
    EXPECT_EQ(fClient.ReadBytes(days.size() + 2 + 4 + 2 * 19), days + "3\x0a" + Str("2024-01-02 10:00:00"));

    const std::string reply = fClient.Execute(query, 100, "\r\nROW-STREAM: FORWARD\r\nDATE-COLUMNS: Y");
    EXPECT_EQ(HeaderValue(reply, "Date-Columns"), "1");
    const std::string id = HeaderValue(reply, "Statement-ID");
    fClient.ReadBytes(100 * day.size());
    EXPECT_EQ(Fetch(id, 100, 199), " OK\r\nRow-Count-Sent: 50\r\n\r\n");
    EXPECT_EQ(fClient.ReadBytes(days.size()), days);
    const std::string refused = Fetch(id, 150, 199);
    EXPECT_EQ(HeaderValue(refused, "Error-Code"), "3012");
    EXPECT_NE(refused.find("Row 151 holds in column 1 (d) a value that the column's type, VK_TIME of dates alone,"),
              std::string::npos)
        << refused;
    // Stepped to its end first, the result holds time stamps.
    EXPECT_EQ(HeaderValue(fClient.Execute(query, 0, "\r\nDATE-COLUMNS: Y"), "Date-Columns"), "<absent>");
}

// The rows of "SELECT id + 0 AS id, v || '' AS v FROM snap ORDER BY id" in
// their wire form, as SQLite alone reads the server's database file now.
std::vector<std::string> SnapRowsInFile(const std::string& inPath)
{
    std::vector<std::string> rows;
    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_open_v2(inPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "SELECT id, v FROM snap ORDER BY id", -1, &statement, nullptr) == SQLITE_OK)
        while (sqlite3_step(statement) == SQLITE_ROW)
            rows.push_back("1" + Int32(sqlite3_column_int(statement, 0)) + "1" +
                           Str(reinterpret_cast<const char*>(sqlite3_column_text(statement, 1))));
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return rows;
}

// The rows of inRows from inFirst up to inEnd, joined.
std::string Joined(const std::vector<std::string>& inRows, size_t inFirst, size_t inEnd)
{
    std::string bytes;
    for (size_t r = inFirst; r < inEnd && r < inRows.size(); ++r)
        bytes += inRows[r];
    return bytes;
}

// Whether the bytes read are those of the rows expected; else where they part.
::testing::AssertionResult SameRows(const std::string& inRead, const std::string& inExpected)
{
    if (inRead == inExpected)
        return ::testing::AssertionSuccess();
    const size_t at = static_cast<size_t>(
        std::mismatch(inRead.begin(), inRead.begin() + static_cast<std::ptrdiff_t>(std::min(inRead.size(), inExpected.size())),
                      inExpected.begin())
            .first -
        inRead.begin());
    return ::testing::AssertionFailure() << inRead.size() << " bytes read, " << inExpected.size()
                                         << " expected; they part at byte " << at;
}

// A streamed result keeps the snapshot it ran in. Another connection commits
// changes before and after the rows the result has passed; then the
// result's own connection writes (which reads its streams to their end
// first), or is stopped while it would, or runs in a transaction of its
// own. The rest of the result is the rows the query gave when it ran, and
// rows let go stay gone.
TEST_F(StreamingTest, AResultReadToItsEndBeforeAWriteKeepsItsSnapshot)
{
    constexpr int kRows = 2000;
    ProtocolClient other(fServer.Port());
    ASSERT_TRUE(other.Login(fServer.User(), fServer.Password()));
    const auto run = [](ProtocolClient& ioClient, const std::string& inSql) {
        const std::string reply = ioClient.Execute(inSql);
        if (HeaderValue(reply, "Result-Type") == "Update-Count")
            ioClient.ReadBytes(8);
        return HeaderValue(reply, "Error-Code");
    };
    ASSERT_EQ(run(other, "CREATE TABLE snap (id INTEGER PRIMARY KEY, v TEXT)"), "<absent>");
    ASSERT_EQ(run(other, "CREATE TABLE note (x VARCHAR(20))"), "<absent>");
    ASSERT_EQ(run(other, "INSERT INTO note VALUES ('first')"), "<absent>");

    enum class Write { Insert, StoppedInsert, ThroughAnotherResult };
    const struct {
        const char* name;
        const char* mode;
        bool manualCommit;
        Write write;
        const char* writeError; // the write's Error-Code, "<absent>" when it runs
    } cases[] = {
        {"forward, a write that runs", "FORWARD", false, Write::Insert, "<absent>"},
        {"forward, a write stopped", "FORWARD", false, Write::StoppedInsert, "3013"},
        {"forward, a change through another result", "FORWARD", false, Write::ThroughAnotherResult, "<absent>"},
        {"scrolling, a write that runs", "SCROLL", false, Write::Insert, "<absent>"},
        // The transaction read before the other connection committed: its
        // write is refused (its snapshot is out of date).
        {"forward, in a transaction", "FORWARD", true, Write::Insert, "517"},
    };
    const std::string query = "SELECT id + 0 AS id, v || '' AS v FROM snap ORDER BY id";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(run(other, "DELETE FROM snap"), "<absent>");
        ASSERT_EQ(run(other, "INSERT INTO snap WITH RECURSIVE c(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM c WHERE n < " +
                                 std::to_string(kRows) + ") SELECT n, 'v' || n FROM c"),
                  "<absent>");
        const std::vector<std::string> atOpen = SnapRowsInFile(fServer.DatabasePath());
        ASSERT_EQ(atOpen.size(), static_cast<size_t>(kRows));
        // A result whose rows can be changed (none of them sent).
        const std::string table = fClient.Execute("SELECT x FROM note", 0);
        ASSERT_EQ(HeaderValue(table, "Column-Updateability"), "Y") << table;
        if (c.manualCommit) {
            ASSERT_EQ(run(fClient, "BEGIN"), "<absent>");
        }

        // The first page and a window: 300 rows passed.
        const std::string reply = fClient.Execute(query, 100, std::string("\r\nROW-STREAM: ") + c.mode);
        ASSERT_EQ(HeaderValue(reply, "Row-Count"), "-1") << reply;
        ASSERT_EQ(HeaderValue(reply, "Column-Types"), "VK_LONG VK_STRING");
        const std::string id = HeaderValue(reply, "Statement-ID");
        EXPECT_TRUE(SameRows(fClient.ReadBytes(Joined(atOpen, 0, 100).size()), Joined(atOpen, 0, 100)));
        ASSERT_EQ(Fetch(id, 100, 299), " OK\r\nRow-Count-Sent: 200\r\n\r\n");
        EXPECT_TRUE(SameRows(fClient.ReadBytes(Joined(atOpen, 100, 300).size()), Joined(atOpen, 100, 300)));

        // Changes of rows passed (deleted, changed), of rows to come, and new rows.
        for (const char* change : {"DELETE FROM snap WHERE id BETWEEN 101 AND 200 OR id > 1900",
                                   "UPDATE snap SET v = 'late' WHERE id = 50 OR id > 1500",
                                   "INSERT INTO snap SELECT id + 5000, 'new' FROM snap WHERE id < 20"})
            ASSERT_EQ(run(other, change), "<absent>") << change;
        ASSERT_EQ(SnapRowsInFile(fServer.DatabasePath()).size(), static_cast<size_t>(kRows - 100 - 100 + 19))
            << "the changes are committed";

        std::string written;
        switch (c.write) {
        case Write::Insert:
            written = run(fClient, "INSERT INTO note VALUES ('later')");
            break;
        case Write::StoppedInsert: {
            // The stop comes with the write, and finds it reading the result.
            const std::string insert = "EXECUTE-STATEMENT\r\nSTATEMENT-BASE64: " + B64("INSERT INTO note VALUES ('later')");
            ASSERT_TRUE(fClient.Send("0.900 " + insert + "\r\n\r\n0.901 STOP-REQUEST\r\n\r\n"));
            written = HeaderValue(fClient.ReadHeader(), "Error-Code");
            EXPECT_EQ(fClient.ReadHeader(), "0.901 OK\r\n\r\n");
            break;
        }
        case Write::ThroughAnotherResult: {
            const std::string update = "1" + Int32(1) + Int16(1) + Int16(0) + "1" + Str("changed");
            fClient.Request("BULK-MODIFY\r\nSTATEMENT-ID: " + HeaderValue(table, "Statement-ID") +
                                "\r\nCOMMAND-INDEX: 0\r\nROW-COUNT: 1\r\nPAYLOAD-SIZE: " + std::to_string(update.size()),
                            update);
            written = HeaderValue(fClient.ReadHeader(), "Error-Code");
            break;
        }
        }
        EXPECT_EQ(written, c.writeError);

        // The rest of the result, as the query gave it when it ran.
        const size_t from = std::string(c.mode) == "SCROLL" ? 0 : 300;
        EXPECT_EQ(Fetch(id, static_cast<long long>(from), 100000),
                  " OK\r\nRow-Count-Sent: " + std::to_string(kRows - from) + "\r\nRow-Count: " + std::to_string(kRows) +
                      "\r\n\r\n");
        const std::string rest = Joined(atOpen, from, atOpen.size());
        EXPECT_TRUE(SameRows(fClient.ReadBytes(rest.size()), rest));
        if (from > 0) {
            EXPECT_EQ(HeaderValue(Fetch(id, 5, 6), "Error-Code"), "3007") << "rows passed stay gone";
        }
        EXPECT_EQ(fClient.ReadFor(50), "") << "nothing after the replies";

        fClient.Request("CLOSE-STATEMENT\r\nSTATEMENT-ID: " + id);
        EXPECT_EQ(fClient.ReadHeader(), fClient.LastId() + " OK\r\n\r\n");
        if (c.manualCommit) {
            EXPECT_EQ(run(fClient, "ROLLBACK"), "<absent>");
        }
    }
}

// A server on Schema() that gives SQL test_hold; with inStopWaitMs, a stop
// request waits that long (not 10 s) for the row of a window being stepped.
LiteServerOptions HoldingOptions(int inStopWaitMs = -1)
{
    LiteServerOptions options;
    options.initSql = Schema();
    options.holds = true;
    if (inStopWaitMs >= 0)
        options.extraArgs = {"--test-stop-wait-ms", std::to_string(inStopWaitMs)};
    return options;
}

// Asks for window inFirst to inLast of statement inId, and once the server
// waits at the hold inHold in it sends a stop request, which that row
// outlasts (the server's stop wait being 0): its step is stopped, the window
// alone fails, with 3013, and the stop request succeeds.
void StopWindowAtHold(ProtocolClient& ioClient, const LiteServer& inServer, const std::string& inId, int inFirst,
                      int inLast, const std::string& inHold)
{
    ASSERT_TRUE(ioClient.Request("FETCH-RESULT\r\nSTATEMENT-ID: " + inId + "\r\nCOMMAND-INDEX: 0\r\nFIRST-ROW-INDEX: " +
                                 std::to_string(inFirst) + "\r\nLAST-ROW-INDEX: " + std::to_string(inLast)));
    const std::string fetchId = ioClient.LastId();
    ASSERT_TRUE(inServer.WaitHeld(inHold));
    ASSERT_TRUE(ioClient.Request("STOP-REQUEST"));
    const std::string stopped = ioClient.ReadHeader();
    EXPECT_EQ(stopped.rfind(fetchId + " ERROR", 0), 0u) << stopped;
    EXPECT_EQ(HeaderValue(stopped, "Error-Code"), "3013") << stopped;
    EXPECT_EQ(ioClient.ReadHeader(), ioClient.LastId() + " OK\r\n\r\n");
}

// Asks for window inFirst to inLast of statement inId while the statement,
// run again after a stop, passes over the rows it had stepped: once it
// waits at the hold inHold, in a row it stepped before or the first row
// after them, a stop request comes. The stop waits for that row (the hold
// marks that it has met it): once the row is let go the window fails between
// rows, 3013, and the stop request succeeds. None of inPassed, holds of rows
// before it waiting again, was met on the way: the run again went on from
// where the last stop left it.
void StopCatchUpAtHold(ProtocolClient& ioClient, const LiteServer& inServer, const std::string& inId, int inFirst,
                       int inLast, const std::string& inHold, const std::vector<std::string>& inPassed)
{
    ASSERT_TRUE(ioClient.Request("FETCH-RESULT\r\nSTATEMENT-ID: " + inId + "\r\nCOMMAND-INDEX: 0\r\nFIRST-ROW-INDEX: " +
                                 std::to_string(inFirst) + "\r\nLAST-ROW-INDEX: " + std::to_string(inLast)));
    const std::string fetchId = ioClient.LastId();
    ASSERT_TRUE(inServer.WaitHeld(inHold));
    for (const std::string& passed : inPassed)
        EXPECT_FALSE(inServer.IsHeld(passed)) << passed << " met again: the run again began anew";
    ASSERT_TRUE(ioClient.Request("STOP-REQUEST"));
    ASSERT_TRUE(inServer.WaitStopSeen(inHold));
    inServer.Release(inHold);
    const std::string stopped = ioClient.ReadHeader();
    EXPECT_EQ(stopped.rfind(fetchId + " ERROR", 0), 0u) << stopped;
    EXPECT_EQ(HeaderValue(stopped, "Error-Code"), "3013") << stopped;
    EXPECT_EQ(ioClient.ReadHeader(), ioClient.LastId() + " OK\r\n\r\n");
}

// A stop request that comes while a window of a streamed result is stepped,
// in a row that outlasts the stop's wait (held at the server by test_hold,
// the wait being 0), stops that request alone (3013): the result goes on from
// where it stood, in the snapshot it ran in, whatever another connection
// commits meanwhile. The stop lands in a window's step, then in a later row,
// then while the statement, run again after the stops, passes over the rows
// it had stepped before (that stop waits for the row, 10 s whatever the
// stop's wait); a write of the session then reads the stream to its end;
// forward and scrolling.
TEST(StoppedStreams, AStopEndsItsWindowAndTheResultGoesOn)
{
    for (const std::string mode : {"FORWARD", "SCROLL"}) {
        SCOPED_TRACE(mode);
        LiteServer server(HoldingOptions(0));
        ASSERT_TRUE(server.Started()) << server.Error();
        ProtocolClient client(server.Port());
        ProtocolClient other(server.Port());
        ASSERT_TRUE(client.Login(server.User(), server.Password()));
        ASSERT_TRUE(other.Login(server.User(), server.Password()));
        // The rows in the table's order, each stepped as a window asks for
        // it; rows 120 and 180 wait at the server until they are let go.
        const std::string reply = client.Execute(
            "SELECT n + 0 AS n, name FROM t WHERE (CASE WHEN n IN (120, 180) THEN test_hold('s' || n) ELSE 1 END) = 1",
            100, "\r\nROW-STREAM: " + mode);
        ASSERT_EQ(HeaderValue(reply, "Row-Count"), "-1") << reply;
        ASSERT_EQ(client.ReadBytes(RowsOf(0, 99).size()), RowsOf(0, 99));
        const std::string id = HeaderValue(reply, "Statement-ID");

        // The window from row 100 waits at the hold, and a stop request stops it.
        const auto stopAt = [&](const std::string& inHold) { StopWindowAtHold(client, server, id, 100, 199, inHold); };
        ASSERT_NO_FATAL_FAILURE(stopAt("s120"));
        for (const char* change : {"DELETE FROM t WHERE n BETWEEN 110 AND 130 OR n > 240", "UPDATE t SET name = 'late'"}) {
            const std::string changed = other.Execute(change);
            ASSERT_EQ(HeaderValue(changed, "Result-Type"), "Update-Count") << changed;
            other.ReadBytes(8);
        }
        server.Release("s120");
        ASSERT_NO_FATAL_FAILURE(stopAt("s180"));
        server.Rearm("s120");
        ASSERT_NO_FATAL_FAILURE(StopCatchUpAtHold(client, server, id, 100, 199, "s120", {}));
        server.Release("s120");
        server.Release("s180");
        // A write of the session reads the stream to its end first, the
        // statement run again to where it stood.
        const std::string written = client.Execute("INSERT INTO odd VALUES (7)");
        ASSERT_EQ(HeaderValue(written, "Result-Type"), "Update-Count") << written;
        EXPECT_EQ(client.ReadBytes(8), Int64(1));

        EXPECT_EQ(FetchWindow(client, id, 100, 199), " OK\r\nRow-Count-Sent: 100\r\nRow-Count: 250\r\n\r\n");
        EXPECT_EQ(client.ReadBytes(RowsOf(100, 199).size()), RowsOf(100, 199));
        EXPECT_EQ(FetchWindow(client, id, 200, 299), " OK\r\nRow-Count-Sent: 50\r\nRow-Count: 250\r\n\r\n");
        EXPECT_EQ(client.ReadBytes(RowsOf(200, 249).size()), RowsOf(200, 249));
        if (mode == "SCROLL") {
            EXPECT_EQ(FetchWindow(client, id, 0, 249), " OK\r\nRow-Count-Sent: 250\r\nRow-Count: 250\r\n\r\n");
            EXPECT_EQ(client.ReadBytes(RowsOf(0, 249).size()), RowsOf(0, 249));
        }
        EXPECT_EQ(client.ReadFor(50), "") << "nothing after the replies";
    }
}

// A query whose rows are not the data's alone gives other rows when it runs
// again after a stop (random(), an order by random()): the stream then ends
// where the stop found it. The rows its first run stepped stay readable,
// the same bytes as before, and every window from the first row it had not
// reached is refused with error 3010: no row of the second run goes out,
// none comes twice or goes missing. A query that gives the same rows goes
// on, and so does one whose other rows are only those a forward window
// passed over unsent. The stop lands in row 180's step, after windows that
// (forward) let go of the rows before row 150; a write of the session reads
// a stream to its end first, the statement run again then too.
TEST(StoppedStreams, AQueryThatGivesOtherRowsWhenRunAgainEndsWhereTheStopFoundIt)
{
    LiteServer server(HoldingOptions(0));
    ASSERT_TRUE(server.Started()) << server.Error();
    ProtocolClient client(server.Port());
    ASSERT_TRUE(client.Login(server.User(), server.Password()));
    // Row 180 of each query waits at a hold. A row's first column is its
    // place (n from 0, k from 1); rows of two 32-bit integers are 10 bytes,
    // with a 64-bit second one 14.
    const char* const kRandomOrder =
        "SELECT k, n FROM (SELECT n + 0 AS n, row_number() OVER (ORDER BY random()) AS k FROM t)";
    const struct {
        const char* name;
        const char* mode;
        const char* select;
        size_t rowBytes;
        bool same;       // the run again gives the rows of the first: (n, n)
        int stopped;     // the first row of the window stopped
        bool writeFirst; // a write of the session reads the stream to its end before the next window
    } cases[] = {
        {"the same rows, forward", "FORWARD", "SELECT n + 0 AS n, n + 0 AS r FROM t", 10, true, 150, false},
        {"the same rows, scrolling", "SCROLL", "SELECT n + 0 AS n, n + 0 AS r FROM t", 10, true, 150, false},
        {"random() in every row, forward", "FORWARD", "SELECT n + 0 AS n, random() AS r FROM t", 14, false, 150, false},
        {"random() in every row, scrolling", "SCROLL", "SELECT n + 0 AS n, random() AS r FROM t", 14, false, 150, false},
        {"random() in every row, read to its end by a write", "SCROLL", "SELECT n + 0 AS n, random() AS r FROM t", 14,
         false, 150, true},
        {"random() in the rows let go alone, forward", "FORWARD",
         "SELECT n + 0 AS n, CASE WHEN n < 100 THEN random() ELSE n END AS r FROM t", 14, false, 150, false},
        {"random() in rows passed over unsent alone, forward", "FORWARD",
         "SELECT n + 0 AS n, CASE WHEN n BETWEEN 150 AND 169 THEN random() ELSE n END AS r FROM t", 10, true, 170, false},
        {"order by random(), forward", "FORWARD", kRandomOrder, 10, false, 150, false},
        {"order by random(), scrolling", "SCROLL", kRandomOrder, 10, false, 150, false},
    };
    const auto sameRows = [](int inFirst, int inLast) {
        std::string bytes;
        for (int n = inFirst; n <= inLast; ++n)
            bytes += "1" + Int32(n) + "1" + Int32(n);
        return bytes;
    };
    const std::string otherRows =
        "3010 The query gave other rows when it ran again after a stop: its result cannot be read on.";
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string hold = "h" + std::to_string(++number);
        const int place = c.select == kRandomOrder ? 1 : 0;
        const std::string query = std::string(c.select) + " WHERE (CASE WHEN " + (place == 1 ? "k = 181" : "n = 180") +
                                  " THEN test_hold('" + hold + "') ELSE 1 END) = 1";
        const bool scrolling = std::string(c.mode) == "SCROLL";

        // The first page, then rows 100 to 149 (forward, the rows before the
        // window stopped are then let go) or 100 to 169 (the window from
        // 170 passes over rows 150 to 169 without sending them).
        const std::string reply = client.Execute(query, 100, std::string("\r\nROW-STREAM: ") + c.mode);
        ASSERT_EQ(HeaderValue(reply, "Row-Count"), "-1") << reply;
        const std::string id = HeaderValue(reply, "Statement-ID");
        std::string read = client.ReadBytes(100 * c.rowBytes);
        ASSERT_EQ(FetchWindow(client, id, 100, 149), " OK\r\nRow-Count-Sent: 50\r\n\r\n");
        read += client.ReadBytes(50 * c.rowBytes);
        StopWindowAtHold(client, server, id, c.stopped, 199, hold);
        server.Release(hold);
        if (c.writeFirst) {
            const std::string written = client.Execute("INSERT INTO odd VALUES (7)");
            ASSERT_EQ(HeaderValue(written, "Result-Type"), "Update-Count") << written;
            EXPECT_EQ(client.ReadBytes(8), Int64(1));
        }

        if (c.same) {
            EXPECT_EQ(FetchWindow(client, id, c.stopped, 199),
                      " OK\r\nRow-Count-Sent: " + std::to_string(200 - c.stopped) + "\r\n\r\n");
            EXPECT_EQ(client.ReadBytes(sameRows(c.stopped, 199).size()), sameRows(c.stopped, 199));
            EXPECT_EQ(FetchWindow(client, id, 200, 299), " OK\r\nRow-Count-Sent: 50\r\nRow-Count: 250\r\n\r\n");
            EXPECT_EQ(client.ReadBytes(sameRows(200, 249).size()), sameRows(200, 249));
        } else {
            // The rows the first run stepped in the window stopped, then its end.
            EXPECT_EQ(FetchWindow(client, id, c.stopped, 199),
                      " OK\r\nRow-Count-Sent: " + std::to_string(180 - c.stopped) + "\r\n\r\n");
            read += client.ReadBytes((180 - c.stopped) * c.rowBytes);
            EXPECT_EQ(Refusal(FetchWindow(client, id, 180, 199)), otherRows);
            EXPECT_EQ(Refusal(FetchWindow(client, id, 200, 249)), otherRows) << "a window further on";
            // Every row once, in its place.
            ASSERT_EQ(read.size(), 180 * c.rowBytes);
            std::vector<std::string> seconds;
            for (size_t r = 0; r < 180; ++r) {
                EXPECT_EQ(read.substr(r * c.rowBytes, 5), "1" + Int32(static_cast<int32_t>(r) + place)) << r;
                seconds.push_back(read.substr(r * c.rowBytes + 5));
            }
            if (place == 1) {
                std::sort(seconds.begin(), seconds.end());
                EXPECT_EQ(std::unique(seconds.begin(), seconds.end()), seconds.end()) << "each n once";
            }
            if (scrolling) {
                EXPECT_EQ(FetchWindow(client, id, 0, 199), " OK\r\nRow-Count-Sent: 180\r\n\r\n");
                EXPECT_TRUE(client.ReadBytes(read.size()) == read) << "the rows held, as they were sent";
            }
        }
        EXPECT_EQ(client.ReadFor(50), "") << "nothing after the replies";
        client.Request("CLOSE-STATEMENT\r\nSTATEMENT-ID: " + id);
        EXPECT_EQ(client.ReadHeader(), client.LastId() + " OK\r\n\r\n");
    }
}

// A stop that comes while a stream runs its statement again to where an
// earlier stop found it fails its window between two rows and leaves the
// statement where it stands: the next window goes on from there, however
// many stops come, so that a run again that takes longer than the time
// between two stops still ends (those stops wait 10 s for the row, whatever
// the stop's wait of other rows, 0 here). The first stop lands in row 180's
// step (the window 150 to 199, after windows that, forward, let go of the
// rows before it), then three more at rows 40, 120 and 160 of the runs
// again, each hold of a row passed waiting again at the next window; the
// next window begins (forward) at row 180, letting go of rows the run again
// has passed in part, and goes on from row 160 of the run again (row 40's
// hold, waiting again, is not met). The rows come each once,
// in order; a query whose rows let go or held come otherwise still ends
// with 3010 at the first row not reached, compared across the stopped runs
// again.
TEST(StoppedStreams, AStopWhileTheStatementRunsAgainLeavesItWhereItStands)
{
    LiteServer server(HoldingOptions(0));
    ASSERT_TRUE(server.Started()) << server.Error();
    ProtocolClient client(server.Port());
    ASSERT_TRUE(client.Login(server.User(), server.Password()));
    const struct {
        const char* name;
        const char* mode;
        const char* second; // the second column; n where the run again gives the same rows
        bool same;
    } cases[] = {
        {"the same rows, forward", "FORWARD", "n + 0", true},
        {"the same rows, scrolling", "SCROLL", "n + 0", true},
        {"random() in rows let go before the stops, forward", "FORWARD",
         "CASE WHEN n < 100 THEN random() % 1000000 ELSE n END", false},
        {"random() in rows held at the stops, forward", "FORWARD",
         "CASE WHEN n BETWEEN 161 AND 179 THEN random() % 1000000 ELSE n END", false},
        {"random() in rows held at the stops, scrolling", "SCROLL",
         "CASE WHEN n BETWEEN 161 AND 179 THEN random() % 1000000 ELSE n END", false},
    };
    const auto sameRows = [](int inFirst, int inLast) {
        std::string bytes;
        for (int n = inFirst; n <= inLast; ++n)
            bytes += "1" + Int32(n) + "1" + Int32(n);
        return bytes;
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string prefix = "k" + std::to_string(++number) + "_";
        const auto hold = [&](int inRow) { return prefix + std::to_string(inRow); };
        const bool scrolling = std::string(c.mode) == "SCROLL";
        // The first run passes rows 40, 120 and 160 and waits at row 180.
        for (const int row : {40, 120, 160})
            server.Release(hold(row));
        const std::string reply =
            client.Execute(std::string("SELECT n + 0 AS n, ") + c.second + " AS r FROM t WHERE (CASE WHEN n IN (40, " +
                               "120, 160, 180) THEN test_hold('" + prefix + "' || n) ELSE 1 END) = 1",
                           100, std::string("\r\nROW-STREAM: ") + c.mode);
        ASSERT_EQ(HeaderValue(reply, "Row-Count"), "-1") << reply;
        const std::string id = HeaderValue(reply, "Statement-ID");
        std::string read = client.ReadBytes(100 * 10);
        ASSERT_EQ(FetchWindow(client, id, 100, 149), " OK\r\nRow-Count-Sent: 50\r\n\r\n");
        read += client.ReadBytes(50 * 10);
        ASSERT_NO_FATAL_FAILURE(StopWindowAtHold(client, server, id, 150, 199, hold(180)));

        std::vector<std::string> passed;
        for (const int row : {40, 120, 160, 180})
            server.Rearm(hold(row));
        for (const int row : {40, 120, 160}) {
            ASSERT_NO_FATAL_FAILURE(StopCatchUpAtHold(client, server, id, 150, 199, hold(row), passed));
            passed.push_back(hold(row));
            for (const std::string& name : passed)
                server.Rearm(name);
        }
        for (const std::string& name : passed)
            server.Release(name);

        const int from = scrolling ? 150 : 180;
        server.Release(hold(180));
        if (c.same)
            server.Rearm(hold(40));
        const std::string last = FetchWindow(client, id, from, 299);
        if (c.same) {
            EXPECT_FALSE(server.IsHeld(hold(40))) << "the statement ran again";
            server.Release(hold(40));
            EXPECT_EQ(last, " OK\r\nRow-Count-Sent: " + std::to_string(250 - from) + "\r\nRow-Count: 250\r\n\r\n");
            EXPECT_EQ(client.ReadBytes(sameRows(from, 249).size()), sameRows(from, 249));
            if (scrolling) {
                EXPECT_EQ(FetchWindow(client, id, 0, 249), " OK\r\nRow-Count-Sent: 250\r\nRow-Count: 250\r\n\r\n");
                EXPECT_EQ(client.ReadBytes(sameRows(0, 249).size()), sameRows(0, 249));
            }
        } else {
            if (scrolling) {
                // The rows the first run stepped in the window stopped.
                EXPECT_EQ(last, " OK\r\nRow-Count-Sent: 30\r\n\r\n");
                const std::string held = client.ReadBytes(30 * 10);
                ASSERT_EQ(held.size(), 30u * 10);
                for (int r = 0; r < 30; ++r)
                    EXPECT_EQ(held.substr(static_cast<size_t>(r) * 10, 5), "1" + Int32(150 + r)) << r;
                EXPECT_EQ(HeaderValue(FetchWindow(client, id, 180, 199), "Error-Code"), "3010");
            } else {
                EXPECT_EQ(HeaderValue(last, "Error-Code"), "3010") << last;
            }
            EXPECT_EQ(HeaderValue(FetchWindow(client, id, 200, 249), "Error-Code"), "3010") << "a window further on";
        }
        EXPECT_EQ(read.size(), 150u * 10);
        EXPECT_EQ(read.substr(1000), sameRows(100, 149)) << "the rows read before the stops";
        EXPECT_EQ(client.ReadFor(50), "") << "nothing after the replies";
        client.Request("CLOSE-STATEMENT\r\nSTATEMENT-ID: " + id);
        EXPECT_EQ(client.ReadHeader(), client.LastId() + " OK\r\n\r\n");
    }
}

// A stop request waits for the row of a window being stepped (held at the
// server until the stop has come, then let go) and ends the window after it:
// the statement stays where it stands, and the next window reads on without
// running it again (row 30's hold, waiting again, is never met). A window
// whose rows are all wanted fails (3013), the rows stepped kept for the
// next; one stopped past its wanted rows ("ROWS-WANTED") is the reply, up to
// that row. So too in the first page of an execution past its wanted first
// row; a stop in that first row stops it (3013), since nothing stays of it.
// Forward and scrolling.
TEST(StoppedStreams, AStopBetweenRowsEndsTheWindowThereAndTheNextReadsOn)
{
    LiteServer server(HoldingOptions());
    ASSERT_TRUE(server.Started()) << server.Error();
    ProtocolClient client(server.Port());
    ASSERT_TRUE(client.Login(server.User(), server.Password()));
    // The stop request, once the server waits at inHold: the row is let go
    // once the stop has reached it; the header of the reply of the request
    // stopped, without its identifier (its rows and the stop request's own
    // reply follow it).
    const auto stopAt = [&](const std::string& inHold) {
        const std::string stopped = client.LastId();
        EXPECT_TRUE(server.WaitHeld(inHold)) << inHold;
        EXPECT_TRUE(client.Request("STOP-REQUEST"));
        EXPECT_TRUE(server.WaitStopSeen(inHold)) << inHold;
        server.Release(inHold);
        std::string reply = client.ReadHeader();
        EXPECT_EQ(reply.rfind(stopped + " ", 0), 0u) << reply;
        return reply.substr(std::min(reply.size(), stopped.size()));
    };
    const auto stopReply = [&] { EXPECT_EQ(client.ReadHeader(), client.LastId() + " OK\r\n\r\n"); };
    int number = 0;
    for (const std::string mode : {"FORWARD", "SCROLL"}) {
        SCOPED_TRACE(mode);
        const std::string prefix = "w" + std::to_string(++number) + "_";
        const auto hold = [&](int inRow) { return prefix + std::to_string(inRow); };
        const std::string query = "SELECT n + 0 AS n, name FROM t WHERE (CASE WHEN n IN (30, 105, 120, 160) THEN test_hold('" +
                                  prefix + "' || n) ELSE 1 END) = 1";
        server.Release(hold(30));

        // The first page wants its first row: a stop at row 105 ends it after that row.
        client.Request("EXECUTE-STATEMENT\r\nSTATEMENT-BASE64: " + B64(query) +
                       "\r\nOUTPUT-MODE: RELEASE\r\nFIRST-PAGE-SIZE: 150\r\nROW-STREAM: " + mode +
                       "\r\nROWS-WANTED: 1");
        const std::string page = stopAt(hold(105));
        ASSERT_EQ(page.rfind(" OK\r\n", 0), 0u) << page;
        EXPECT_EQ(HeaderValue(page, "Row-Count"), "-1");
        EXPECT_EQ(HeaderValue(page, "Row-Count-Sent"), "106");
        ASSERT_EQ(client.ReadBytes(RowsOf(0, 105).size()), RowsOf(0, 105));
        stopReply();
        const std::string id = HeaderValue(page, "Statement-ID");
        server.Rearm(hold(30));

        // Every row of the window wanted: it fails, row 120 kept.
        client.Request("FETCH-RESULT\r\nSTATEMENT-ID: " + id + "\r\nCOMMAND-INDEX: 0\r\nFIRST-ROW-INDEX: 106" +
                       "\r\nLAST-ROW-INDEX: 199\r\nOUTPUT-MODE: RELEASE");
        EXPECT_EQ(Refusal(stopAt(hold(120))), "3013 The request was stopped; nothing of it stays.");
        stopReply();
        // Rows 106 to 129 wanted, row 160 read ahead: the window ends after it.
        client.Request("FETCH-RESULT\r\nSTATEMENT-ID: " + id + "\r\nCOMMAND-INDEX: 0\r\nFIRST-ROW-INDEX: 106" +
                       "\r\nLAST-ROW-INDEX: 199\r\nOUTPUT-MODE: RELEASE\r\nROWS-WANTED: 24");
        EXPECT_EQ(stopAt(hold(160)), " OK\r\nRow-Count-Sent: 55\r\n\r\n");
        EXPECT_EQ(client.ReadBytes(RowsOf(106, 160).size()), RowsOf(106, 160));
        stopReply();
        EXPECT_EQ(FetchWindow(client, id, 161, 299), " OK\r\nRow-Count-Sent: 89\r\nRow-Count: 250\r\n\r\n");
        EXPECT_EQ(client.ReadBytes(RowsOf(161, 249).size()), RowsOf(161, 249));
        EXPECT_FALSE(server.IsHeld(hold(30))) << "the query ran again";
        if (mode == "SCROLL") {
            EXPECT_EQ(FetchWindow(client, id, 0, 249), " OK\r\nRow-Count-Sent: 250\r\nRow-Count: 250\r\n\r\n");
            EXPECT_EQ(client.ReadBytes(RowsOf(0, 249).size()), RowsOf(0, 249));
        }
        server.Release(hold(30));

        // A stop in the first row of an execution stops it.
        client.Request("EXECUTE-STATEMENT\r\nSTATEMENT-BASE64: " +
                       B64("SELECT n + 0 AS n, name FROM t WHERE (CASE WHEN n = 0 THEN test_hold('" + prefix +
                           "first') ELSE 1 END) = 1") +
                       "\r\nOUTPUT-MODE: RELEASE\r\nFIRST-PAGE-SIZE: 100\r\nROW-STREAM: " + mode + "\r\nROWS-WANTED: 1");
        const std::string execution = client.LastId();
        ASSERT_TRUE(server.WaitHeld(prefix + "first"));
        ASSERT_TRUE(client.Request("STOP-REQUEST"));
        const std::string first = client.ReadHeader();
        EXPECT_EQ(first.rfind(execution + " ERROR", 0), 0u) << first;
        EXPECT_EQ(HeaderValue(first, "Error-Code"), "3013") << first;
        EXPECT_EQ(client.ReadHeader(), client.LastId() + " OK\r\n\r\n");
        server.Release(prefix + "first");
        EXPECT_EQ(client.ReadFor(50), "") << "nothing after the replies";
    }
}

// A row read ahead past a window's wanted rows that outlasts the stop's
// wait (0 here) has its step stopped: the window is the reply all the same,
// up to that row, and the next window runs the statement again to there and
// reads on.
TEST(StoppedStreams, AReadAheadRowThatOutlastsTheStopsWaitEndsTheWindowBeforeIt)
{
    LiteServer server(HoldingOptions(0));
    ASSERT_TRUE(server.Started()) << server.Error();
    ProtocolClient client(server.Port());
    ASSERT_TRUE(client.Login(server.User(), server.Password()));
    for (const std::string mode : {"FORWARD", "SCROLL"}) {
        SCOPED_TRACE(mode);
        const std::string hold = "a_" + mode;
        const std::string reply = client.Execute(
            "SELECT n + 0 AS n, name FROM t WHERE (CASE WHEN n = 150 THEN test_hold('" + hold + "') ELSE 1 END) = 1",
            100, "\r\nROW-STREAM: " + mode);
        ASSERT_EQ(client.ReadBytes(RowsOf(0, 99).size()), RowsOf(0, 99));
        const std::string id = HeaderValue(reply, "Statement-ID");
        client.Request("FETCH-RESULT\r\nSTATEMENT-ID: " + id + "\r\nCOMMAND-INDEX: 0\r\nFIRST-ROW-INDEX: 100" +
                       "\r\nLAST-ROW-INDEX: 199\r\nOUTPUT-MODE: RELEASE\r\nROWS-WANTED: 10");
        const std::string window = client.LastId();
        ASSERT_TRUE(server.WaitHeld(hold));
        ASSERT_TRUE(client.Request("STOP-REQUEST"));
        EXPECT_EQ(client.ReadHeader(), window + " OK\r\nRow-Count-Sent: 50\r\n\r\n");
        EXPECT_EQ(client.ReadBytes(RowsOf(100, 149).size()), RowsOf(100, 149));
        EXPECT_EQ(client.ReadHeader(), client.LastId() + " OK\r\n\r\n");
        server.Release(hold);
        EXPECT_EQ(FetchWindow(client, id, 150, 299), " OK\r\nRow-Count-Sent: 100\r\nRow-Count: 250\r\n\r\n");
        EXPECT_EQ(client.ReadBytes(RowsOf(150, 249).size()), RowsOf(150, 249));
        EXPECT_EQ(client.ReadFor(50), "") << "nothing after the replies";
    }
}

// A row that SQLite cannot compute (row 151's abs() overflows) ends a stream after
// the rows in front of it: they all arrive, whatever the windows, and every
// window from that row on is refused with SQLite's error. So too when the
// first page holds the row, and when the stream was read to its end before a
// write on its connection, where windows before the row stay whole. A row
// that fails first fails the execution, and so does any failing row for a
// client that takes no stream, as the protocol has it.
TEST_F(StreamingTest, EveryRowBeforeARowThatFailsArrivesThenItsError)
{
    const std::string query = "SELECT CASE WHEN n = 150 THEN abs(-9223372036854775658 - n) ELSE n END AS v FROM t ORDER BY rowid";
    const auto values = [](int inFirst, int inLast) {
        std::string bytes;
        for (int v = inFirst; v <= inLast; ++v)
            bytes += "1" + Int32(v);
        return bytes;
    };
    const struct {
        const char* name;
        const char* mode;
        int page;
        bool writeFirst; // a write on the connection reads the stream to its end
    } cases[] = {
        {"forward", "FORWARD", 100, false},
        {"scroll", "SCROLL", 7, false},
        {"forward, read to its end before a write", "FORWARD", 100, true},
        {"scroll, read to its end before a write", "SCROLL", 10, true},
        {"in the first page", "FORWARD", 200, false},
        {"the last row of the first page", "SCROLL", 150, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string reply = fClient.Execute(query, c.page, std::string("\r\nROW-STREAM: ") + c.mode);
        ASSERT_EQ(HeaderValue(reply, "Row-Count"), "-1") << reply;
        const int sent = std::min(c.page, 150);
        ASSERT_EQ(HeaderValue(reply, "Row-Count-Sent"), std::to_string(sent));
        ASSERT_EQ(fClient.ReadBytes(values(0, sent - 1).size()), values(0, sent - 1));
        const std::string id = HeaderValue(reply, "Statement-ID");
        if (c.writeFirst) {
            ASSERT_EQ(HeaderValue(fClient.Execute("INSERT INTO odd VALUES (0)"), "Result-Type"), "Update-Count");
            fClient.ReadBytes(8);
        }
        // Windows of 40 rows: the one that meets the row ends before it.
        for (int first = sent; first < 150; first += 40) {
            const int rows = std::min(40, 150 - first);
            ASSERT_EQ(Fetch(id, first, first + 39), " OK\r\nRow-Count-Sent: " + std::to_string(rows) + "\r\n\r\n")
                << first;
            ASSERT_EQ(fClient.ReadBytes(values(first, first + rows - 1).size()), values(first, first + rows - 1));
        }
        EXPECT_EQ(Refusal(Fetch(id, 150, 189)), "1 integer overflow");
        EXPECT_EQ(Refusal(Fetch(id, 150, 150)), "1 integer overflow") << "asked again";
        EXPECT_EQ(Refusal(Fetch(id, 170, 180)), "1 integer overflow") << "a window past it";
        if (std::string(c.mode) == "SCROLL") {
            EXPECT_EQ(Fetch(id, 145, 155), " OK\r\nRow-Count-Sent: 5\r\n\r\n") << "a window across it, again";
            EXPECT_EQ(fClient.ReadBytes(values(145, 149).size()), values(145, 149));
            EXPECT_EQ(Fetch(id, 0, 2), " OK\r\nRow-Count-Sent: 3\r\n\r\n");
            EXPECT_EQ(fClient.ReadBytes(values(0, 2).size()), values(0, 2));
        }
        EXPECT_EQ(fClient.ReadFor(100), "") << "nothing after the replies";
        fClient.Request("CLOSE-STATEMENT\r\nSTATEMENT-ID: " + id);
        EXPECT_EQ(fClient.ReadHeader(), fClient.LastId() + " OK\r\n\r\n");
    }
    EXPECT_EQ(Refusal(fClient.Execute("SELECT CASE WHEN n = 0 THEN abs(-9223372036854775808 + n) ELSE n END FROM t ORDER BY rowid",
                                      100, "\r\nROW-STREAM: FORWARD")),
              "1 integer overflow");
    EXPECT_EQ(Refusal(fClient.Execute(query, 100)), "1 integer overflow");
    EXPECT_EQ(HeaderValue(fClient.Execute("SELECT count(*) FROM t"), "Row-Count"), "1") << "the session goes on";
}

// "ROWS-WANTED" and "READ-AHEAD-MS": the rows wanted always come; those past
// them are read ahead while the milliseconds given last from the request, so
// that with 0 a window, or an execution's first page, holds its wanted rows
// alone, and with a long time the whole window. A window that ends so never
// says that the result ended: the next reads on, and the count comes with
// the window that reaches the end. Lines that are no numbers (or no rows) are
// refused; a server that speaks the protocol alone takes no notice of them.
TEST_F(StreamingTest, RowsPastTheWantedOnesAreReadAheadWhileTheRequestsTimeLasts)
{
    for (const char* mode : {"FORWARD", "SCROLL"}) {
        SCOPED_TRACE(mode);
        const std::string reply =
            fClient.Execute(kQuery, 100, std::string("\r\nROW-STREAM: ") + mode + "\r\nROWS-WANTED: 1\r\nREAD-AHEAD-MS: 0");
        EXPECT_EQ(HeaderValue(reply, "Row-Count"), "-1") << reply;
        EXPECT_EQ(HeaderValue(reply, "Row-Count-Sent"), "1");
        EXPECT_EQ(fClient.ReadBytes(RowsOf(0, 0).size()), RowsOf(0, 0));
        const std::string id = HeaderValue(reply, "Statement-ID");
        EXPECT_EQ(Fetch(id, 1, 99, "\r\nROWS-WANTED: 10\r\nREAD-AHEAD-MS: 0"), " OK\r\nRow-Count-Sent: 10\r\n\r\n");
        EXPECT_EQ(fClient.ReadBytes(RowsOf(1, 10).size()), RowsOf(1, 10));
        EXPECT_EQ(Fetch(id, 11, 99, "\r\nROWS-WANTED: 10\r\nREAD-AHEAD-MS: 600000"), " OK\r\nRow-Count-Sent: 89\r\n\r\n");
        EXPECT_EQ(fClient.ReadBytes(RowsOf(11, 99).size()), RowsOf(11, 99));
        EXPECT_EQ(Fetch(id, 100, 299, "\r\nROWS-WANTED: 500\r\nREAD-AHEAD-MS: 0"),
                  " OK\r\nRow-Count-Sent: 150\r\nRow-Count: 250\r\n\r\n");
        EXPECT_EQ(fClient.ReadBytes(RowsOf(100, 249).size()), RowsOf(100, 249));
        for (const char* bad : {"\r\nROWS-WANTED: 0", "\r\nROWS-WANTED: many", "\r\nREAD-AHEAD-MS: -1"}) {
            EXPECT_EQ(HeaderValue(Fetch(id, 100, 199, bad), "Error-Code"), "3002") << bad;
            EXPECT_EQ(HeaderValue(fClient.Execute(kQuery, 100, std::string("\r\nROW-STREAM: ") + mode + bad),
                                  "Error-Code"),
                      "3002")
                << bad;
        }
        EXPECT_EQ(fClient.ReadFor(50), "") << "nothing after the replies";
    }
    LiteServerOptions options = Options(Schema());
    options.plainProtocol = true;
    LiteServer plain(options);
    ASSERT_TRUE(plain.Started()) << plain.Error();
    ProtocolClient client(plain.Port());
    ASSERT_TRUE(client.Login(plain.User(), plain.Password()));
    const std::string reply = client.Execute(kQuery, 100, "\r\nROWS-WANTED: 0\r\nREAD-AHEAD-MS: 0");
    EXPECT_EQ(HeaderValue(reply, "Row-Count"), "250") << reply;
    EXPECT_EQ(client.ReadBytes(RowsOf(0, 99).size()), RowsOf(0, 99));
    EXPECT_EQ(FetchWindow(client, HeaderValue(reply, "Statement-ID"), 100, 249, "\r\nROWS-WANTED: x\r\nREAD-AHEAD-MS: 0"),
              " OK\r\nRow-Count-Sent: 150\r\n\r\n");
}

TEST_F(StreamingTest, BookmarksTravelOnlyWhenEveryRowidOfTheTableFits)
{
    const std::string near = fClient.Execute("SELECT v FROM odd", 100, "\r\nROW-STREAM: FORWARD");
    EXPECT_EQ(HeaderValue(near, "Column-Updateability"), "Y");
    // SQLite's INTEGER is a 64-bit integer; the bookmark, 32 bits.
    EXPECT_EQ(fClient.ReadBytes(14), "1" + Int32(1) + "1" + Int64(0)) << "rowid 1 first, as bookmark";
    fClient.ReadFor(100);
    const std::string far = fClient.Execute("SELECT v FROM far", 100, "\r\nROW-STREAM: FORWARD");
    EXPECT_EQ(HeaderValue(far, "Column-Updateability"), "N");
    EXPECT_EQ(fClient.ReadBytes(18), "1" + Int64(0) + "1" + Int64(1)) << "no bookmark column";
}

// Forward, the server holds one window whatever the length of the result;
// scrolling, it holds what has been stepped.
TEST(RowStreamMemory, ForwardHoldsOneWindowScrollKeepsWhatWasStepped)
{
    using kyvo::server::RowStream;
    using kyvo::server::StreamMode;
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    const char* const sql = "WITH RECURSIVE c(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM c WHERE x < 99999) SELECT x FROM c";
    constexpr size_t kWindow = 100;
    constexpr size_t kRowBytes = 5; // status byte and a 32-bit integer
    for (StreamMode mode : {StreamMode::Forward, StreamMode::Scroll}) {
        sqlite3_stmt* statement = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, sql, -1, &statement, nullptr), SQLITE_OK);
        RowStream stream(statement, {{0, kyvo::server::Kind::Long}}, mode, false);
        size_t most = 0;
        for (size_t first = 0; !stream.CountKnown(); first += kWindow) {
            kyvo::server::EngineError error;
            ASSERT_TRUE(stream.Reach(first, first + kWindow - 1, error)) << error.message;
            std::string bytes;
            ASSERT_EQ(stream.Append(first, first + kWindow - 1, bytes), stream.CountKnown() ? 0u : kWindow);
            if (!bytes.empty()) {
                ASSERT_EQ(bytes.substr(0, kRowBytes), "1" + Int32(static_cast<int32_t>(first)));
            }
            most = std::max(most, stream.HeldBytes());
        }
        EXPECT_EQ(stream.Total(), 100000u);
        if (mode == StreamMode::Forward)
            EXPECT_LE(most, kWindow * kRowBytes);
        else
            EXPECT_EQ(most, 100000 * kRowBytes);
    }
    sqlite3_close(db);
}

// A stream holds its rows in blocks of whole rows, about 256 KB each: windows
// that begin, end and cross inside blocks come whole and in order, forward
// and scrolling (back over rows read before too), after the first page's
// rows handed over as cells and after the rest read into memory.
TEST(RowStreamBlocks, WindowsAcrossBlocksComeWholeAndInOrder)
{
    using kyvo::server::RowStream;
    using kyvo::server::StreamMode;
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    // Rows of some 1.6 KB: a block holds about 160 of them.
    const char* const sql = "WITH RECURSIVE c(x) AS (SELECT 0 UNION ALL SELECT x + 1 FROM c WHERE x < 1999) "
                            "SELECT x, printf('%0800d', x) FROM c";
    const auto row = [](size_t inX) {
        char text[801];
        std::snprintf(text, sizeof text, "%0800zu", inX);
        return "1" + Int32(static_cast<int32_t>(inX)) + "1" + Str(text);
    };
    const auto rows = [&](size_t inFirst, size_t inLast) {
        std::string bytes;
        for (size_t x = inFirst; x <= inLast; ++x)
            bytes += row(x);
        return bytes;
    };
    for (StreamMode mode : {StreamMode::Forward, StreamMode::Scroll}) {
        SCOPED_TRACE(mode == StreamMode::Forward ? "forward" : "scroll");
        sqlite3_stmt* statement = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, sql, -1, &statement, nullptr), SQLITE_OK);
        // The first page, 300 rows, read as cells and handed over.
        std::vector<std::vector<kyvo::server::Cell>> page;
        for (int x = 0; x < 300; ++x) {
            ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
            page.push_back({kyvo::server::Cell::FromColumn(statement, 0), kyvo::server::Cell::FromColumn(statement, 1)});
        }
        RowStream stream(statement, {{0, kyvo::server::Kind::Long}, {1, kyvo::server::Kind::String}}, mode, false);
        for (const auto& cells : page)
            stream.AddRow(cells);
        kyvo::server::EngineError error;
        for (const auto& [first, last] : std::vector<std::pair<size_t, size_t>>{
                 {0, 299}, {100, 101}, {102, 700}, {650, 1400}}) {
            ASSERT_TRUE(stream.Reach(first, last, error)) << error.message;
            std::string bytes;
            ASSERT_EQ(stream.Append(first, last, bytes), last - first + 1);
            EXPECT_TRUE(bytes == rows(first, last)) << first << " to " << last;
        }
        std::string bytes;
        if (mode == StreamMode::Forward) {
            ASSERT_TRUE(stream.Reach(1401, 1999, error)) << error.message;
            ASSERT_EQ(stream.Append(1401, 1999, bytes), 599u);
            EXPECT_TRUE(bytes == rows(1401, 1999));
        } else {
            // Back over what was read, and on through the rest read at once.
            ASSERT_TRUE(stream.Drain(error)) << error.message;
            ASSERT_EQ(stream.Append(90, 1999, bytes), 1910u);
            EXPECT_TRUE(bytes == rows(90, 1999));
        }
    }
    sqlite3_close(db);
}

// A digest is of the bytes, not of how they were fed: random runs of bytes
// fed whole and in random pieces (empty ones too) give one digest, and the
// run with a byte changed, two bytes swapped or a zero byte more another.
TEST(ByteDigest, TheSameBytesGiveOneDigestHoweverTheyAreCut)
{
    std::mt19937 random(20261220);
    const auto digest = [&random](const std::string& inBytes, bool inPieces) {
        kyvo::server::ByteDigest digest;
        for (size_t at = 0; at < inBytes.size();) {
            const size_t take = inPieces ? std::min<size_t>(random() % 40, inBytes.size() - at) : inBytes.size();
            digest.Add(inBytes.data() + at, take);
            at += take;
        }
        return digest.Value();
    };
    for (size_t size = 0; size < 300; ++size) {
        std::string bytes(size, '\0');
        for (char& byte : bytes)
            byte = static_cast<char>(random());
        const uint64_t whole = digest(bytes, false);
        EXPECT_EQ(digest(bytes, true), whole) << size;
        EXPECT_NE(digest(bytes + '\0', true), whole) << size;
        if (size < 2)
            continue;
        std::string changed = bytes;
        changed[random() % size] ^= static_cast<char>(1 + random() % 255);
        EXPECT_NE(digest(changed, true), whole) << size;
        const size_t at = random() % (size - 1);
        if (bytes[at] != bytes[at + 1]) {
            std::string swapped = bytes;
            std::swap(swapped[at], swapped[at + 1]);
            EXPECT_NE(digest(swapped, true), whole) << size;
        }
    }
}

// The direct wire form of a column is the bytes of the general one.
TEST(RowEncoding, ColumnsAreWrittenAsTheirCellsWouldBe)
{
    using kyvo::server::Kind;
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    const char* const values[] = {"NULL",          "0",          "-7",         "2147483647", "2147483648",
                                  "-2147483649",   "3.0",        "2.5",        "'abc'",      "''",
                                  "'été'",         "'a' || char(0) || 'b'",    "x'00ff'",    "'2024-02-29'",
                                  "'2024-02-30'",  "'1999-12-31 23:59:59.999'", "'12:30:00'", "1e300",
                                  "9007199254740993", "9223372036854775807", "-9223372036854775808",
                                  "'2024-01-02 03:04:05.123456'", "'2024-01-02 03:04:05.123000'",
                                  "'03:04:05.123456'"};
    const Kind kinds[] = {Kind::Long, Kind::Long8, Kind::Real,    Kind::String,  Kind::Text,    Kind::Time,
                          Kind::Date, Kind::Word,  Kind::Float, Kind::Blob, Kind::Boolean, Kind::Duration};
    for (const char* value : values) {
        sqlite3_stmt* statement = nullptr;
        const std::string sql = std::string("SELECT ") + value;
        ASSERT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sql;
        ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
        const kyvo::server::Cell cell = kyvo::server::Cell::FromColumn(statement, 0);
        for (Kind kind : kinds) {
            // For a client that reads values in kinds of their own, a value
            // that goes as itself is written so.
            for (const bool ownKinds : {false, true}) {
                std::string direct = "keep";
                std::string general = "keep";
                const bool directFits = kyvo::server::EncodeColumn(statement, 0, kind, ownKinds, direct);
                const bool asItself = kyvo::server::GoesAsItself(ownKinds, kind, cell.type);
                if (asItself)
                    kyvo::server::EncodeOwnKind(cell, general);
                const bool generalFits = asItself || kyvo::server::EncodeCell(cell, kind, general);
                EXPECT_EQ(directFits, generalFits) << value << " as kind " << static_cast<int>(kind) << ownKinds;
                EXPECT_EQ(direct, general) << value << " as kind " << static_cast<int>(kind) << ownKinds;
            }
            std::string general;
            if (kyvo::server::EncodeCell(cell, kind, general))
                continue;
            // A value that does not fit goes in a kind of its own, one that
            // carries it exactly: the status, the kind, the kind's form.
            std::string own;
            kyvo::server::EncodeOwnKind(cell, own);
            ASSERT_GE(own.size(), 2u);
            const auto ownKind = static_cast<Kind>(own[1]);
            std::string form;
            EXPECT_TRUE(kyvo::server::EncodeCell(cell, ownKind, form)) << value;
            EXPECT_EQ(own, std::string(1, kyvo::server::kOwnKindStatus) + own[1] + form.substr(1)) << value;
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
}

} // namespace
