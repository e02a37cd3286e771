// Statements through the iODBC driver manager as applications make them: a
// zero character inside text given with its length is refused, never cut; a
// text without a statement is refused; a quoted name means the name it holds; the text rewritten for the server
// means what the application wrote; a server that goes away in the middle of
// a fetch is reported as a communication failure.
#include "DriverManagerFixture_p.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

using kyvo::test::ExecDirect;
using kyvo::test::LiteServer;
using kyvo::test::LiteServerOptions;

namespace {

class StatementTextAndLostServerTest : public kyvo::test::DriverManagerFixture {
protected:
    void SetUp() override
    {
        ServeAndConnect(fServer,
                        "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT);"
                        "INSERT INTO t VALUES (1, 'a'), (2, 'b'), (3, 'c'), (4, 'd'), (5, 'e'), (6, 'f');",
                        "KyvoText", "DefaultPageSize = 2\n");
    }

    int64_t Count()
    {
        SQLHSTMT reader = SQL_NULL_HANDLE;
        EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, fDbc, &reader), SQL_SUCCESS);
        EXPECT_EQ(ExecDirect(reader, "SELECT count(*) FROM t"), SQL_SUCCESS) << Records(SQL_HANDLE_STMT, reader);
        SQLBIGINT count = -1;
        EXPECT_EQ(SQLFetch(reader), SQL_SUCCESS);
        EXPECT_EQ(SQLGetData(reader, 1, SQL_C_SBIGINT, &count, 0, nullptr), SQL_SUCCESS);
        SQLFreeHandle(SQL_HANDLE_STMT, reader);
        return count;
    }

    // The first column of inSQL's first row as text, read with a statement of
    // its own; what failed when it cannot be read.
    std::string FirstValue(const std::string& inSQL)
    {
        SQLHSTMT reader = SQL_NULL_HANDLE;
        if (SQLAllocHandle(SQL_HANDLE_STMT, fDbc, &reader) != SQL_SUCCESS)
            return "no statement";
        std::string value;
        char text[32] = {};
        if (ExecDirect(reader, inSQL) != SQL_SUCCESS)
            value = "not run: " + Records(SQL_HANDLE_STMT, reader);
        else if (SQLFetch(reader) != SQL_SUCCESS)
            value = "no row: " + Records(SQL_HANDLE_STMT, reader);
        else if (SQLGetData(reader, 1, SQL_C_CHAR, text, sizeof text, nullptr) != SQL_SUCCESS)
            value = "not read: " + Records(SQL_HANDLE_STMT, reader);
        else
            value = text;
        SQLFreeHandle(SQL_HANDLE_STMT, reader);
        return value;
    }

    std::unique_ptr<LiteServer> fServer;
};

} // namespace

TEST_F(StatementTextAndLostServerTest, AZeroInsideTextWithItsLengthIsRefused)
{
    const std::wstring cut(L"DELETE FROM t\0 WHERE id = 1", 27);
    EXPECT_EQ(SQLExecDirectW(fStmt, const_cast<SQLWCHAR*>(cut.data()), static_cast<SQLINTEGER>(cut.size())),
              SQL_ERROR);
    EXPECT_EQ(Records().substr(0, 6), "42000 ") << Records();
    EXPECT_EQ(SQLPrepareW(fStmt, const_cast<SQLWCHAR*>(cut.data()), static_cast<SQLINTEGER>(cut.size())), SQL_ERROR);
    EXPECT_EQ(Records().substr(0, 6), "42000 ") << Records();
    EXPECT_EQ(Count(), 6) << "nothing was deleted";

    // A zero after the given length, or ending SQL_NTS text, is no part of it.
    const std::wstring whole(L"DELETE FROM t WHERE id = 1\0 OR 1 = 1", 36);
    EXPECT_EQ(SQLExecDirectW(fStmt, const_cast<SQLWCHAR*>(whole.data()), 26), SQL_SUCCESS) << Records();
    EXPECT_EQ(Count(), 5);
}

// Names quoted the standard way mean what they say, whatever they hold: one
// with a closing bracket keeps its quotes (brackets cannot hold it), the
// others are bracketed for the server.
// A text that holds no statement (blanks, comments, ';') is refused by the
// server, prepared or executed at once; an empty one by the driver.
TEST_F(StatementTextAndLostServerTest, ATextWithNoStatementIsRefused)
{
    // "SQLSTATE native" of the statement's first record.
    auto state = [&] {
        SQLWCHAR code[6] = {0};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        SQLGetDiagRecW(SQL_HANDLE_STMT, fStmt, 1, code, &native, nullptr, 0, &length);
        return std::string(code, code + 5) + " " + std::to_string(native);
    };
    for (const std::string text : {"   ", "-- a note", ";", " ; /* two */ ;"}) {
        SCOPED_TRACE("\"" + text + "\"");
        EXPECT_EQ(ExecDirect(fStmt, text), SQL_ERROR);
        EXPECT_EQ(state(), "HY000 3008") << Records();
        std::wstring wide = kyvo::test::Wide(text);
        EXPECT_EQ(SQLPrepareW(fStmt, wide.data(), SQL_NTS), SQL_ERROR);
        EXPECT_EQ(state(), "HY000 3008") << Records();
    }
    EXPECT_EQ(ExecDirect(fStmt, ""), SQL_ERROR);
    EXPECT_EQ(state(), "HY090 0") << Records();
    EXPECT_EQ(Count(), 6);
}

TEST_F(StatementTextAndLostServerTest, AQuotedNameHoldingBracketsOrQuotesStaysOneName)
{
    ASSERT_EQ(ExecDirect(fStmt, "CREATE TABLE q (a INTEGER, \"a] OR 1=1 OR [a\" INTEGER, `it's [x]` TEXT, "
                                "\"b\"\"c\" INTEGER)"),
              SQL_SUCCESS)
        << Records();
    ASSERT_EQ(ExecDirect(fStmt, "INSERT INTO q VALUES (5, 5, 'x', 1), (5, 6, 'y', 2), (5, 7, 'z', 3)"), SQL_SUCCESS)
        << Records();
    // An application that quotes a name from its user: the comparison is of
    // that one column, not "a OR 1=1 OR a".
    ASSERT_EQ(ExecDirect(fStmt, "DELETE FROM q WHERE \"a] OR 1=1 OR [a\" = 5"), SQL_SUCCESS) << Records();
    SQLLEN deleted = -1;
    EXPECT_EQ(SQLRowCount(fStmt, &deleted), SQL_SUCCESS);
    EXPECT_EQ(deleted, 1);

    const struct {
        const char* sql;
        const char* value;
    } queries[] = {
        {"SELECT `it's [x]` FROM q WHERE \"a] OR 1=1 OR [a\" = 6", "y"},
        {"SELECT \"b\"\"c\" \"b\"\"c\" FROM q WHERE `it's [x]` LIKE 'z%'", "3"},
        {"SELECT count(*) FROM q AS \"x]\" WHERE \"x]\".`a] OR 1=1 OR [a` > 5", "2"},
    };
    for (const auto& query : queries)
        EXPECT_EQ(FirstValue(query.sql), query.value) << query.sql;
}

// The driver drops an alias that only repeats its column, and nothing else:
// operators in a row, a name that another item also takes as its alias, a
// column's type are the server's to read as written (issue 73).
TEST_F(StatementTextAndLostServerTest, RewritingKeepsWhatAStatementMeans)
{
    ASSERT_EQ(ExecDirect(fStmt, "CREATE TABLE n (id INTEGER PRIMARY KEY, a INTEGER, b INTEGER)"), SQL_SUCCESS)
        << Records();
    ASSERT_EQ(ExecDirect(fStmt, "INSERT INTO n VALUES (1, 10, 2), (2, 20, 1)"), SQL_SUCCESS) << Records();
    ASSERT_EQ(ExecDirect(fStmt, "UPDATE n SET a = a - - 1"), SQL_SUCCESS) << Records();
    ASSERT_EQ(ExecDirect(fStmt, "CREATE TABLE v (\"x\" \"x\", y)"), SQL_SUCCESS) << Records();
    ASSERT_EQ(ExecDirect(fStmt, "INSERT INTO v VALUES ('5', '5')"), SQL_SUCCESS) << Records();

    const struct {
        const char* sql;
        const char* value;
    } reads[] = {
        {"SELECT a FROM n WHERE id = 1", "11"},
        {"SELECT 5 - - 2", "7"},
        {"SELECT ~ ~ 5", "5"},
        {"SELECT 1 - - 1 - - 1", "3"},
        {"SELECT a a, b A FROM n ORDER BY a", "11"},
        {"SELECT typeof(x) || typeof(y) FROM v", "integertext"},
        {"SELECT id id FROM n n WHERE n.id = 2", "2"},
    };
    for (const auto& read : reads)
        EXPECT_EQ(FirstValue(read.sql), read.value) << read.sql;
}

TEST_F(StatementTextAndLostServerTest, AServerLostInAFetchIsACommunicationFailure)
{
    ASSERT_EQ(ExecDirect(fStmt, "SELECT id FROM t ORDER BY id"), SQL_SUCCESS) << Records();
    SQLINTEGER id = 0;
    ASSERT_EQ(SQLBindCol(fStmt, 1, SQL_C_SLONG, &id, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(fStmt), SQL_SUCCESS); // the first page holds rows 1 and 2
    ASSERT_EQ(SQLFetch(fStmt), SQL_SUCCESS);
    EXPECT_EQ(id, 2);
    fServer->Stop();
    // Row 3 must be asked for: the server is gone.
    EXPECT_EQ(SQLFetch(fStmt), SQL_ERROR);
    EXPECT_EQ(Records().substr(0, 6), "08S01 ") << Records();
    EXPECT_EQ(SQLFetch(fStmt), SQL_ERROR);
    EXPECT_EQ(Records().substr(0, 6), "08S01 ") << Records();
    SQLHSTMT other = SQL_NULL_HANDLE;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, fDbc, &other), SQL_SUCCESS);
    EXPECT_EQ(ExecDirect(other, "SELECT 1"), SQL_ERROR);
    EXPECT_EQ(Records(SQL_HANDLE_STMT, other).substr(0, 6), "08S01 ") << Records(SQL_HANDLE_STMT, other);
    SQLFreeHandle(SQL_HANDLE_STMT, other);
}
