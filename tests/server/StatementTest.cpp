// Statements through the server: reply headers, row bytes, paging,
// parameters, batches, changes through a result and the system tables.
#include "LoggedInServerTest_p.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace kyvo::test;
using namespace std::string_literals;

namespace {

const char* const kSchema =
    "CREATE TABLE items (id INTEGER PRIMARY KEY, name VARCHAR(20) NOT NULL, price REAL, qty SMALLINT,"
    " added DATE, flag BOOLEAN, note TEXT);"
    "INSERT INTO items VALUES (1, 'apple', 1.5, 10, '2001-12-25', 1, NULL);"
    "INSERT INTO items VALUES (2, 'pear', 2.25, 20, '2002-01-31 10:20:30.500', 0, 'ripe');"
    "INSERT INTO items VALUES (3, 'plum', NULL, 30, NULL, NULL, 'x');"
    "INSERT INTO items VALUES (4, 'fig', 4, 40, NULL, NULL, NULL);"
    "INSERT INTO items VALUES (5, 'kiwi', 5, 50, NULL, NULL, NULL);"
    "CREATE TABLE orders (oid INTEGER PRIMARY KEY, item INTEGER REFERENCES items(id), amount INT32);"
    "CREATE VIEW cheap AS SELECT name, price FROM items WHERE price < 3;";

std::string Row(const std::vector<std::string>& inColumns)
{
    std::string row;
    for (const std::string& column : inColumns)
        row += column;
    return row;
}
std::string Null() { return "0"; }
std::string Val(const std::string& inBytes) { return "1" + inBytes; }

class StatementTest : public LoggedInServerTest {
protected:
    StatementTest()
        : LoggedInServerTest(kSchema)
    {
    }
};

TEST_F(StatementTest, SelectDescribesItsColumnsAndSendsRowsWithBookmarks)
{
    const std::string reply = fClient.Execute("select id, name, price, qty, added, note from items where id <= 2", 10);
    EXPECT_EQ(reply, fClient.LastId() +
                         " OK\r\nColumn-Count: 6\r\n"
                         "Column-Types: VK_LONG8 VK_STRING VK_REAL VK_WORD VK_TIME VK_TEXT\r\n"
                         "Column-Aliases: [id] [name] [price] [qty] [added] [note]\r\n"
                         "Column-Updateability: Y Y Y Y Y Y\r\nResult-Type: Row-Set\r\n"
                         "Row-Count: 2\r\nRow-Count-Sent: 2\r\nStatement-ID: 1\r\n\r\n");
    // The rowid comes first as the bookmark (32 bits; the INTEGER column, 64);
    // a date is year, month, day and the milliseconds of the day.
    const std::string date1 = Int16(2001) + "\x0c\x19" + Int32(0);
    const std::string date2 = Int16(2002) + "\x01\x1f" + Int32(((10 * 60 + 20) * 60 + 30) * 1000 + 500);
    const std::string expected =
        Row({Val(Int32(1)), Val(Int64(1)), Val(Str("apple")), Val(Real(1.5)), Val(Int16(10)), Val(date1), Null()}) +
        Row({Val(Int32(2)), Val(Int64(2)), Val(Str("pear")), Val(Real(2.25)), Val(Int16(20)), Val(date2), Val(Str("ripe"))});
    EXPECT_EQ(fClient.ReadBytes(expected.size()), expected);
    EXPECT_EQ(fClient.ReadFor(100), "") << "nothing after the rows";
}

TEST_F(StatementTest, ExpressionsAreNotUpdatableAndTakeTheKindOfTheirValues)
{
    const std::string reply = fClient.Execute("select count(*) as n, max(price), 'a b' from items", 5);
    EXPECT_EQ(HeaderValue(reply, "Column-Types"), "VK_LONG VK_REAL VK_STRING");
    EXPECT_EQ(HeaderValue(reply, "Column-Aliases"), "[n] [max(price)] ['a b']");
    EXPECT_EQ(HeaderValue(reply, "Column-Updateability"), "N N N");
    const std::string expected = Row({Val(Int32(5)), Val(Real(5)), Val(Str("a b"))});
    EXPECT_EQ(fClient.ReadBytes(expected.size()), expected);
}

TEST_F(StatementTest, ValuesThatDoNotFitTheDeclaredTypeWidenTheColumn)
{
    fClient.Execute("insert into items (id, name, qty) values (6, 'big', 100000)");
    fClient.ReadBytes(8);
    const std::string reply = fClient.Execute("select qty from items where id >= 5 order by id", 5);
    EXPECT_EQ(HeaderValue(reply, "Column-Types"), "VK_LONG");
    const std::string expected = Row({Val(Int32(5)), Val(Int32(50))}) + Row({Val(Int32(6)), Val(Int32(100000))});
    EXPECT_EQ(fClient.ReadBytes(expected.size()), expected);
}

// A value that is text in the database travels as that text, whatever it
// reads as: the texts of a compound SELECT's other branch under a first
// column declared DECIMAL or BOOLEAN make the column one of text, as a text
// does under a column declared SMALLINT; numbers alone keep the declared kind.
TEST_F(StatementTest, TextUnderAColumnOfNumbersTravelsAsItsText)
{
    fClient.Execute("create table amounts (a DECIMAL(10,2), ok BOOLEAN)");
    fClient.ReadBytes(8);
    fClient.Execute("insert into amounts values (7, 1)");
    fClient.ReadBytes(8);
    const struct {
        const char* sql;
        const char* kind;
        std::vector<std::string> texts; // the rows, when the column is one of text
    } cases[] = {
        {"select a from amounts union all select '007' union all select '1.50' union all select ' 12'"
         " union all select '-0'",
         "VK_STRING", {"7", "007", "1.50", " 12", "-0"}},
        {"select ok from amounts union all select 'true' union all select '0'", "VK_STRING", {"1", "true", "0"}},
        {"select qty from items where id = 1 union all select '20'", "VK_STRING", {"10", "20"}},
        {"select a from amounts union all select 2.5", "VK_FLOAT", {}},
        {"select ok from amounts union all select 0", "VK_BOOLEAN", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        // The kind is settled on every row, sent or not.
        const std::string reply = fClient.Execute(c.sql, c.texts.empty() ? 0 : 10);
        EXPECT_EQ(HeaderValue(reply, "Column-Types"), c.kind);
        if (c.texts.empty())
            continue;
        ASSERT_EQ(HeaderValue(reply, "Row-Count-Sent"), std::to_string(c.texts.size()));
        std::string expected;
        for (const std::string& text : c.texts)
            expected += Val(Str(text));
        EXPECT_EQ(fClient.ReadBytes(expected.size()), expected);
    }
}

TEST_F(StatementTest, FirstPageThenFetchWindows)
{
    const std::string reply = fClient.Execute("select name from items order by id", 2);
    EXPECT_EQ(HeaderValue(reply, "Row-Count"), "5");
    EXPECT_EQ(HeaderValue(reply, "Row-Count-Sent"), "2");
    const std::string id = HeaderValue(reply, "Statement-ID");
    const std::string first = Row({Val(Int32(1)), Val(Str("apple"))}) + Row({Val(Int32(2)), Val(Str("pear"))});
    EXPECT_EQ(fClient.ReadBytes(first.size()), first);

    auto fetch = [&](int inFirst, int inLast) {
        fClient.Request("FETCH-RESULT\r\nSTATEMENT-ID: " + id + "\r\nCOMMAND-INDEX: 0\r\nFIRST-ROW-INDEX: " +
                        std::to_string(inFirst) + "\r\nLAST-ROW-INDEX: " + std::to_string(inLast) + "\r\nOUTPUT-MODE: RELEASE");
        return fClient.ReadHeader();
    };
    const std::string window34 = fetch(3, 4);
    EXPECT_EQ(window34, fClient.LastId() + " OK\r\nRow-Count-Sent: 2\r\n\r\n");
    const std::string window = Row({Val(Int32(4)), Val(Str("fig"))}) + Row({Val(Int32(5)), Val(Str("kiwi"))});
    EXPECT_EQ(fClient.ReadBytes(window.size()), window);
    // Backwards is fine; beyond the result is not.
    fetch(0, 0);
    const std::string apple = Row({Val(Int32(1)), Val(Str("apple"))});
    EXPECT_EQ(fClient.ReadBytes(apple.size()), apple);
    EXPECT_EQ(HeaderValue(fetch(4, 5), "Error-Code"), "3007");
    EXPECT_EQ(HeaderValue(fetch(2, 1), "Error-Code"), "3007");

    fClient.Request("CLOSE-STATEMENT\r\nSTATEMENT-ID: " + id);
    EXPECT_EQ(fClient.ReadHeader(), fClient.LastId() + " OK\r\n\r\n");
    EXPECT_EQ(HeaderValue(fetch(0, 0), "Error-Code"), "3005");
}

TEST_F(StatementTest, UpdatesReportTheirCountAndHoldNoStatement)
{
    const std::string reply = fClient.Execute("update items set qty = qty + 1 where id > 2");
    EXPECT_EQ(reply, fClient.LastId() +
                         " OK\r\nColumn-Count: 1\r\nColumn-Types: VK_LONG8\r\nColumn-Aliases: [Update-Count]\r\n"
                         "Column-Updateability: N\r\nResult-Type: Update-Count\r\nRow-Count: 0\r\n"
                         "Row-Count-Sent: 0\r\nStatement-ID: 0\r\n\r\n");
    EXPECT_EQ(fClient.ReadBytes(8), Int64(3));
    // Ending a transaction that is not there succeeds; a real one commits.
    EXPECT_EQ(HeaderValue(fClient.Execute("COMMIT"), "Result-Type"), "Update-Count");
    EXPECT_EQ(fClient.ReadBytes(8), Int64(0));
    fClient.Execute("BEGIN");
    fClient.ReadBytes(8);
    fClient.Execute("delete from items");
    EXPECT_EQ(fClient.ReadBytes(8), Int64(5));
    fClient.Execute("ROLLBACK");
    fClient.ReadBytes(8);
    EXPECT_EQ(HeaderValue(fClient.Execute("select * from items"), "Row-Count"), "5");
}

TEST_F(StatementTest, BatchDescribesTheFirstResultAndLaterRowSets)
{
    const std::string reply =
        fClient.Execute("insert into orders values (1, 1, 7); select amount from orders; insert into orders values (2, 1, 8)");
    EXPECT_EQ(HeaderValue(reply, "Column-Count"), "1 1");
    EXPECT_EQ(HeaderValue(reply, "Result-Type"), "Update-Count Row-Set");
    EXPECT_EQ(HeaderValue(reply, "Column-Types"), "VK_LONG8 VK_LONG");
    EXPECT_EQ(HeaderValue(reply, "Row-Count"), "0 1");
    EXPECT_EQ(fClient.ReadBytes(8), Int64(1));
    fClient.Request("FETCH-RESULT\r\nSTATEMENT-ID: " + HeaderValue(reply, "Statement-ID") +
                    "\r\nCOMMAND-INDEX: 1\r\nFIRST-ROW-INDEX: 0\r\nLAST-ROW-INDEX: 0");
    EXPECT_EQ(HeaderValue(fClient.ReadHeader(), "Row-Count-Sent"), "1");
    // With several results, none carries bookmarks.
    EXPECT_EQ(HeaderValue(reply, "Column-Updateability"), "N N");
    const std::string row = Val(Int32(7));
    EXPECT_EQ(fClient.ReadBytes(row.size()), row);
    // The last statement ran too.
    EXPECT_EQ(HeaderValue(fClient.Execute("select * from orders"), "Row-Count"), "2");
}

// Empty statements (";;", a statement commented out) around a statement are
// nothing: a lone SELECT amid them is still one statement whose rows can be
// changed through its result.
TEST_F(StatementTest, EmptyStatementsAroundAStatementAreNothing)
{
    for (const char* text : {"select id, name from items where id = 1",
                             "; /* select 1 */ ;; select id, name from items where id = 1 ;; -- select 2\n;"}) {
        SCOPED_TRACE(text);
        const std::string reply = fClient.Execute(text, 10);
        EXPECT_EQ(HeaderValue(reply, "Result-Type"), "Row-Set");
        EXPECT_EQ(HeaderValue(reply, "Column-Updateability"), "Y Y");
        EXPECT_EQ(HeaderValue(reply, "Row-Count"), "1");
        const std::string row = Row({Val(Int32(1)), Val(Int64(1)), Val(Str("apple"))});
        EXPECT_EQ(fClient.ReadBytes(row.size()), row);
    }
}

TEST_F(StatementTest, ParametersFollowTheirPresenceBytes)
{
    // Three markers (the one in the literal and the quoted name do not count);
    // the second is null and has no type name.
    const std::string sql = "select name, '?' as \"a?\" from items where id = ? or name = ? or qty = ? order by id";
    const std::string payload = Val(Int32(1)) + "0" + Val(Int16(50));
    const std::string reply = fClient.Execute(sql, 10, "\r\nPARAMETER-TYPES: VK_LONG VK_WORD", payload);
    EXPECT_EQ(HeaderValue(reply, "Row-Count"), "2") << reply;
    const std::string rows = Row({Val(Str("apple")), Val(Str("?"))}) + Row({Val(Str("kiwi")), Val(Str("?"))});
    EXPECT_EQ(fClient.ReadBytes(rows.size()), rows);

    // All nulls: no type names, only presence bytes, which are skipped.
    const std::string nulls = fClient.Execute("select count(*) from items where note = ? or note = ?", 10, "", "00");
    EXPECT_EQ(HeaderValue(nulls, "Row-Count"), "1") << nulls;
    EXPECT_EQ(fClient.ReadBytes(5), Val(Int32(0)));

    // Text, time and blob values reach SQLite in its own forms.
    const std::string insert = "insert into items (id, name, added, note) values (?, ?, ?, ?)";
    const std::string values = Val(Int32(9)) + Val(Str("lime")) + Val(Int16(2003) + "\x02\x03" + Int32(0)) +
                               Val(Int32(3) + "a\0b"s);
    fClient.Execute(insert, 0, "\r\nPARAMETER-TYPES: VK_LONG VK_TEXT VK_TIME VK_BLOB", values);
    EXPECT_EQ(fClient.ReadBytes(8), Int64(1));
    const std::string check = fClient.Execute("select added, hex(note) from items where id = 9", 10);
    EXPECT_EQ(HeaderValue(check, "Row-Count"), "1");
    EXPECT_EQ(fClient.ReadBytes(1 + 8 + 1 + 4 + 12), Val(Int16(2003) + "\x02\x03" + Int32(0)) + Val(Str("610062")));
}

// A payload has a presence byte for each parameter of the request: one a
// marker of its text, or as many as PARAMETER-TYPES names values when those
// are more. A null that leaves the values still to come no parameter to go
// to is past the parameters, and refused there, before anything more is read
// (the payload below stops there: nothing more is waited for); as the rest
// cannot be told from a request, the connection ends.
TEST_F(StatementTest, PresenceBytesPastTheParametersAreRefusedAtOnce)
{
    const struct {
        const char* name;
        const char* sql;
        const char* types;
        std::string payload;
        std::string row; // empty: refused
    } cases[] = {
        {"a null, then its value", "select ?, ?", "VK_LONG", "0" + Val(Int32(5)), Null() + Val(Int32(5))},
        {"a value no marker takes", "select ?", "VK_LONG VK_LONG", Val(Int32(5)) + Val(Int32(6)), Val(Int32(5))},
        {"a null past the markers", "select ?", "VK_LONG", "0", ""},
        {"nulls for values named", "select ?, ?", "VK_LONG VK_LONG", "0", ""},
        {"a zero byte for a value named", "select ?, ?, ?", "VK_LONG VK_LONG VK_LONG", Val(Int32(5)) + '\0', ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProtocolClient client(fServer.Port());
        ASSERT_TRUE(client.Login(fServer.User(), fServer.Password()));
        const std::string reply = client.Execute(c.sql, 1, "\r\nPARAMETER-TYPES: " + std::string(c.types), c.payload);
        if (c.row.empty()) {
            EXPECT_EQ(HeaderValue(reply, "Error-Code"), "3006") << reply;
            EXPECT_TRUE(client.WaitClosed());
            continue;
        }
        EXPECT_EQ(HeaderValue(reply, "Row-Count"), "1") << reply;
        EXPECT_EQ(client.ReadBytes(c.row.size()), c.row);
    }
}

// A time value is a date that exists, or the zero date of a time of day
// alone, with a time of day within the day. Any other is refused as its
// parameter's error, as a parameter and as a value written through a result
// (in its column's kind and in its own): nothing of the request is stored,
// and the session goes on.
TEST_F(StatementTest, TimeValuesOutsideADayAreRefused)
{
    const auto time = [](int16_t inYear, int inMonth, int inDay, int32_t inMilliseconds) {
        return Int16(inYear) + static_cast<char>(inMonth) + static_cast<char>(inDay) + Int32(inMilliseconds);
    };
    const struct {
        const char* name;
        std::string value;
        const char* stored; // null: refused
    } cases[] = {
        {"the last millisecond of a day", time(2024, 3, 4, 86399999), "2024-03-04 23:59:59.999"},
        {"a time of day alone", time(0, 0, 0, 3600000), "01:00:00"},
        {"midnight of the next day", time(2024, 3, 4, 86400000), nullptr},
        {"before midnight", time(2024, 3, 4, -1), nullptr},
        {"a time of day alone past a day", time(0, 0, 0, 90000000), nullptr},
        {"no such month", time(2024, 13, 1, 0), nullptr},
        {"30 February", time(2024, 2, 30, 0), nullptr},
        {"no day of the month", time(2024, 3, 0, 0), nullptr},
    };
    const std::string id = HeaderValue(fClient.Execute("select added from items", 0), "Statement-ID");
    // The value stored, as SQLite quotes it (ASCII).
    const auto stored = [&] {
        const std::string reply = fClient.Execute("select quote(added) from items where id = 2", 1);
        if (HeaderValue(reply, "Row-Count") != "1")
            return reply;
        int32_t length = 0;
        std::memcpy(&length, fClient.ReadBytes(1 + 4).data() + 1, 4);
        std::string text;
        for (const char c : fClient.ReadBytes(2 * static_cast<size_t>(-length)))
            if (c != '\0')
                text += c;
        return text;
    };
    const auto bulk = [&](const std::string& inLines, const std::string& inPayload) {
        fClient.Request("BULK-MODIFY\r\nSTATEMENT-ID: " + id + "\r\nCOMMAND-INDEX: 0\r\nROW-COUNT: 1\r\nPAYLOAD-SIZE: " +
                            std::to_string(inPayload.size()) + inLines,
                        inPayload);
        const std::string header = fClient.ReadHeader();
        return header == fClient.LastId() + " OK\r\n\r\n" ? std::string("OK") : HeaderValue(header, "Error-Code");
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string expected = c.stored != nullptr ? std::string("'") + c.stored + "'" : "'before'";
        const std::string code = c.stored != nullptr ? "OK" : "3006";
        const std::string update = "1" + Int32(2) + Int16(1) + Int16(0) + Val(c.value);
        for (const std::string& lines : {std::string(), std::string("\r\nVALUE-TYPES: VK_TIME"), std::string("parameter")}) {
            SCOPED_TRACE(lines);
            fClient.Execute("update items set added = 'before' where id = 2");
            ASSERT_EQ(fClient.ReadBytes(8), Int64(1));
            if (lines == "parameter") {
                const std::string reply = fClient.Execute("update items set added = ? where id = 2", 0,
                                                          "\r\nPARAMETER-TYPES: VK_TIME", Val(c.value));
                EXPECT_EQ(HeaderValue(reply, "Error-Code"), c.stored != nullptr ? "<absent>" : "3006") << reply;
                EXPECT_EQ(fClient.ReadBytes(reply.find(" OK\r\n") != std::string::npos ? 8 : 0),
                          c.stored != nullptr ? Int64(1) : "");
            } else {
                EXPECT_EQ(bulk(lines, update), code);
            }
            EXPECT_EQ(stored(), expected);
        }
    }
}

TEST_F(StatementTest, PrepareDescribesWithoutRunning)
{
    fClient.Request("PREPARE-STATEMENT\r\ndescribe-parameters:Y\r\nSTATEMENT-BASE64: " +
                    B64("select name, price from items where id = ?"));
    const std::string reply = fClient.ReadHeader();
    EXPECT_EQ(HeaderValue(reply, "Column-Types"), "VK_STRING VK_REAL");
    EXPECT_EQ(HeaderValue(reply, "Row-Count"), "<absent>");
    fClient.Request("PREPARE-STATEMENT\r\nSTATEMENT-BASE64: " + B64("delete from items"));
    EXPECT_EQ(HeaderValue(fClient.ReadHeader(), "Result-Type"), "Update-Count");
    EXPECT_EQ(HeaderValue(fClient.Execute("select * from items"), "Row-Count"), "5");
}

TEST_F(StatementTest, BulkModifyChangesAddsAndDeletesRows)
{
    const std::string reply = fClient.Execute("select name, qty from items order by id", 0);
    const std::string id = HeaderValue(reply, "Statement-ID");
    auto bulk = [&](int inRows, const std::string& inPayload) {
        fClient.Request("BULK-MODIFY\r\nSTATEMENT-ID: " + id + "\r\nCOMMAND-INDEX: 0\r\nROW-COUNT : " + std::to_string(inRows),
                        inPayload);
        const std::string header = fClient.ReadHeader();
        // The answer to an update or delete is the bare OK.
        return header == fClient.LastId() + " OK\r\n\r\n" ? std::string("OK") : header;
    };
    // Update row 2: name only; delete row 3; add two rows.
    EXPECT_EQ(bulk(1, "1" + Int32(2) + Int16(1) + Int16(0) + Val(Str("PEAR"))), "OK");
    EXPECT_EQ(bulk(1, "3" + Int32(3)), "OK");
    const std::string add = "2" + Int16(2) + Int16(0) + Val(Str("new")) + Int16(1) + Null();
    EXPECT_EQ(bulk(2, add + add), "OK");
    EXPECT_EQ(fClient.ReadBytes(8), Int32(6) + Int32(7));
    // Positioning changes nothing, even on a result that cannot be changed.
    EXPECT_EQ(bulk(2, "5" + Int16(0) + Null() + "5" + Int16(0) + Null()), "OK");
    // A bad value rolls every change of the request back.
    const std::string bad = "1" + Int32(1) + Int16(1) + Int16(0) + Null();
    EXPECT_EQ(HeaderValue(bulk(1, bad), "Error-Code"), "1299") << "NOT NULL constraint";

    const std::string check = fClient.Execute("select name from items order by id", 10);
    EXPECT_EQ(HeaderValue(check, "Row-Count"), "6");
    const std::string rows = Row({Val(Int32(1)), Val(Str("apple"))}) + Row({Val(Int32(2)), Val(Str("PEAR"))}) +
                             Row({Val(Int32(4)), Val(Str("fig"))}) + Row({Val(Int32(5)), Val(Str("kiwi"))}) +
                             Row({Val(Int32(6)), Val(Str("new"))}) + Row({Val(Int32(7)), Val(Str("new"))});
    EXPECT_EQ(fClient.ReadBytes(rows.size()), rows);
}

// With PAYLOAD-SIZE the server knows where a BULK-MODIFY ends, whatever its
// entries: a request sent right behind it is answered, not swallowed.
TEST_F(StatementTest, PayloadSizeEndsABulkModify)
{
    const std::string id = HeaderValue(fClient.Execute("select name, qty from items order by id", 0), "Statement-ID");
    auto bulkThenSelect = [&](const std::string& inStatement, const std::string& inPayload) {
        fClient.Request("BULK-MODIFY\r\nSTATEMENT-ID: " + inStatement + "\r\nCOMMAND-INDEX: 0\r\nROW-COUNT : 2" +
                            "\r\nPAYLOAD-SIZE: " + std::to_string(inPayload.size()),
                        inPayload);
        const std::string bulkId = fClient.LastId();
        fClient.Request("EXECUTE-STATEMENT\r\nSTATEMENT-BASE64: " + B64("select 1") + "\r\nFIRST-PAGE-SIZE: 0");
        const std::string bulk = fClient.ReadHeader();
        const std::string select = fClient.ReadHeader(5000);
        EXPECT_EQ(HeaderValue(select, "Row-Count"), "1") << inPayload.size();
        return bulk == bulkId + " OK\r\n\r\n" ? std::string("OK") : HeaderValue(bulk, "Error-Code");
    };
    // Position entries with their values.
    const std::string position = "5" + Int16(0) + Val(Str("apple")) + Int16(1) + Val(Int16(3));
    EXPECT_EQ(bulkThenSelect(id, position + position), "OK");
    // An entry the server cannot read, and a statement it does not know.
    EXPECT_EQ(bulkThenSelect(id, "9" + std::string(40, '\x01')), "3006");
    // Rows that are not the result's: more values than it has columns, a
    // column it does not have (a null too), a column twice, a count below
    // zero; and bytes past the rows.
    const std::string deleteRow = "3" + Int32(2);
    for (const std::string& row : {"1" + Int32(1) + Int16(3) + Int16(0) + Null() + Int16(1) + Null() + Int16(0) + Null(),
                                   "1" + Int32(1) + Int16(1) + Int16(2) + Null(),
                                   "2" + Int16(2) + Int16(1) + Null() + Int16(1) + Val(Int16(3)),
                                   "1" + Int32(1) + Int16(-1)})
        EXPECT_EQ(bulkThenSelect(id, row + deleteRow), "3006") << row.size();
    EXPECT_EQ(bulkThenSelect(id, deleteRow + deleteRow + "\x01"), "3006");
    EXPECT_EQ(bulkThenSelect("99", "3" + Int32(1) + "3" + Int32(2)), "3005");
    // The rows are untouched.
    EXPECT_EQ(HeaderValue(fClient.Execute("select * from items", 0), "Row-Count"), "5");
}

// A BULK-MODIFY carries at most 1,000,000 rows: a count past it is refused
// with a text that names the limit, a count that is no number with one that
// says what it must be; the payload is dropped and the session goes on.
TEST_F(StatementTest, BulkModifyNamesItsLimitOfRows)
{
    const std::string id = HeaderValue(fClient.Execute("select name, qty from items order by id", 0), "Statement-ID");
    const std::string position = "5" + Int16(0) + Val(Str("apple")) + Int16(1) + Val(Int16(3));
    const std::string notANumber = "Malformed request: ROW-COUNT must be a number of rows from 0 to 1,000,000.";
    const struct {
        const char* count;
        const char* description; // nullptr: accepted
    } cases[] = {
        {"1000000", nullptr},
        {"1000001", "A BULK-MODIFY request carries at most 1,000,000 rows; this one counts 1000001 (ROW-COUNT)."},
        {"99999999999", "A BULK-MODIFY request carries at most 1,000,000 rows; this one counts 99999999999 (ROW-COUNT)."},
        {"-1", notANumber.c_str()},
        {"many", notANumber.c_str()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        fClient.Request(std::string("BULK-MODIFY\r\nSTATEMENT-ID: ") + id + "\r\nCOMMAND-INDEX: 0\r\nROW-COUNT: " + c.count +
                            "\r\nPAYLOAD-SIZE: " + std::to_string(position.size()),
                        position);
        const std::string bulkId = fClient.LastId();
        EXPECT_EQ(fClient.ReadHeader(),
                  c.description == nullptr
                      ? bulkId + " OK\r\n\r\n"
                      : bulkId + " ERROR\r\nError-Code:3002\r\nError-Description:" + c.description + "\r\n\r\n");
        EXPECT_EQ(HeaderValue(fClient.Execute("select 1", 0), "Row-Count"), "1");
    }
}

TEST_F(StatementTest, SystemTablesDescribeTheSchema)
{
    auto rows = [&](const std::string& inSql) {
        const std::string reply = fClient.Execute(inSql, 100);
        return std::make_pair(reply, fClient.ReadFor(300));
    };
    auto [tables, tableRows] = rows("select [table_name],[temporary] from [_user_tables] order by [table_name]");
    EXPECT_EQ(HeaderValue(tables, "Column-Types"), "VK_STRING VK_BOOLEAN");
    EXPECT_EQ(tableRows, Row({Val(Str("items")), Val(Int16(0))}) + Row({Val(Str("orders")), Val(Int16(0))}));

    auto [views, viewRows] = rows("select [view_name] from [_user_views]");
    EXPECT_EQ(viewRows, Val(Str("cheap")));

    auto [columns, columnRows] = rows(
        "select [TABLE_NAME],[COLUMN_NAME],[DATA_TYPE],[NULLABLE],[COLUMN_ID],[DATA_LENGTH] from [_USER_COLUMNS]"
        " where [TABLE_NAME]='items' and [COLUMN_ID] <= 3 order by [COLUMN_ID]");
    EXPECT_EQ(HeaderValue(columns, "Column-Types"), "VK_STRING VK_STRING VK_LONG VK_BOOLEAN VK_LONG VK_LONG");
    EXPECT_EQ(columnRows,
              Row({Val(Str("items")), Val(Str("id")), Val(Int32(5)), Val(Int16(0)), Val(Int32(1)), Val(Int32(8))}) +
                  Row({Val(Str("items")), Val(Str("name")), Val(Int32(10)), Val(Int16(0)), Val(Int32(2)), Val(Int32(40))}) +
                  Row({Val(Str("items")), Val(Str("price")), Val(Int32(6)), Val(Int16(1)), Val(Int32(3)), Val(Int32(8))}));

    // The primary key of items and the foreign key of orders, as the catalog asks for them.
    auto [keys, keyRows] = rows(
        "select [_USER_CONSTRAINTS].[RELATED_TABLE_NAME],[_USER_CONS_COLUMNS].[RELATED_COLUMN_NAME],"
        "[_USER_CONS_COLUMNS].[TABLE_NAME],[_USER_CONS_COLUMNS].[COLUMN_NAME],[_USER_CONSTRAINTS].[CONSTRAINT_TYPE]"
        " from [_USER_CONS_COLUMNS],[_USER_CONSTRAINTS]"
        " where ([_USER_CONS_COLUMNS].[CONSTRAINT_ID]=[_USER_CONSTRAINTS].[CONSTRAINT_ID]"
        " and [_USER_CONSTRAINTS].[RELATED_TABLE_NAME]='items') order by [_USER_CONSTRAINTS].[CONSTRAINT_TYPE]");
    EXPECT_EQ(keyRows, Row({Val(Str("items")), Val(Str("id")), Val(Str("items")), Val(Str("id")), Val(Str("P"))}) +
                           Row({Val(Str("items")), Val(Str("id")), Val(Str("orders")), Val(Str("item")), Val(Str("R"))}));

    auto [viewColumns, viewColumnRows] =
        rows("select [COLUMN_NAME],[DATA_TYPE] from [_USER_VIEW_COLUMNS] where [VIEW_NAME]='cheap'");
    EXPECT_EQ(viewColumnRows, Row({Val(Str("name")), Val(Int32(10))}) + Row({Val(Str("price")), Val(Int32(6))}));
}

} // namespace
