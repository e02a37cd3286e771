/*
 * Runs KindOfStatement over a table of SQL texts and compares both parts of each answer, the name
 * and the number. No state passes from one row to the next, so their order doesn't matter.
 */
#include "StatementKind.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The kind a statement's first words give, whatever comes before them
// (blanks, comments, parentheses) and whatever names or literals hold.
TEST(StatementKindTest, TheFirstWordsNameTheKind)
{
    // A leading WITH doesn't decide the kind, the statement after its table expressions does:
    // "WITH x(a) AS (SELECT 1) INSERT ..." is INSERT, 50, not a cursor. The words WHERE CURRENT OF
    // turn an UPDATE from 82 into 81, but only outside a literal, hence the row that has them
    // inside quotes and still expects 82.
    const struct {
        const char* sql;
        const char* name;
        // Signed, because the two index kinds expect -1 and -2; a text without a kind expects 0.
        int32_t code;
    } cases[] = {
        {"SELECT a FROM t", "SELECT CURSOR", 85},
        {"  \n\t select 1", "SELECT CURSOR", 85},
        {"-- a comment\n/* another */ (SELECT 1) UNION SELECT 2", "SELECT CURSOR", 85},
        {"VALUES (1), (2)", "SELECT CURSOR", 85},
        {"; /* SELECT 1 */ ;; insert into t values (1)", "INSERT", 50},
        {"WITH x AS (SELECT 1 AS a) SELECT a FROM x", "SELECT CURSOR", 85},
        {"WITH x(a) AS (SELECT 1) INSERT INTO t SELECT a FROM x", "INSERT", 50},
        {"WITH RECURSIVE x AS (SELECT 1 UNION ALL SELECT 2) DELETE FROM t WHERE a IN (SELECT * FROM x)",
         "DELETE WHERE", 19},
        {"insert into t values (1)", "INSERT", 50},
        {"REPLACE INTO t VALUES (1)", "INSERT", 50},
        {"UPDATE t SET a = 1", "UPDATE WHERE", 82},
        {"UPDATE t SET a = 'WHERE CURRENT OF c' WHERE a = 2", "UPDATE WHERE", 82},
        {"UPDATE t SET a = 1 WHERE CURRENT OF c1", "DYNAMIC UPDATE CURSOR", 81},
        {"DELETE FROM t", "DELETE WHERE", 19},
        {"delete from t where current of c1", "DYNAMIC DELETE CURSOR", 38},
        {"CREATE TABLE t (a INTEGER)", "CREATE TABLE", 77},
        {"CREATE TEMPORARY TABLE t (a)", "CREATE TABLE", 77},
        {"CREATE UNIQUE INDEX i ON t (a)", "CREATE INDEX", -1},
        {"CREATE VIEW v AS SELECT 1", "CREATE VIEW", 84},
        {"DROP TABLE t", "DROP TABLE", 32},
        {"DROP INDEX i", "DROP INDEX", -2},
        {"DROP VIEW v", "DROP VIEW", 36},
        {"ALTER TABLE t ADD COLUMN b", "ALTER TABLE", 4},
        {"GRANT SELECT ON t TO u", "GRANT", 48},
        {"REVOKE SELECT ON t FROM u", "REVOKE", 59},
        {"{call p(1)}", "CALL", 7},
        {"{ ?= call p(?)}", "CALL", 7},
        {"CALL p()", "CALL", 7},
        // Nothing ODBC names.
        {"", "", 0},
        {"   -- only a comment", "", 0},
        {"PRAGMA table_info(t)", "", 0},
        {"CREATE TRIGGER tr AFTER INSERT ON t BEGIN SELECT 1; END", "", 0},
        {"[SELECT] a", "", 0},
        {"'SELECT'", "", 0},
        {"BEGIN TRANSACTION", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        const StatementKind kind = KindOfStatement(qurn::VString(c.sql));
        // EXPECT_STREQ compares characters, and to it a null pointer differs from "". A text
        // without a kind must therefore give an empty name, not a null one.
        EXPECT_STREQ(kind.fName, c.name);
        EXPECT_EQ(kind.fCode, c.code);
    }
}

} // namespace
