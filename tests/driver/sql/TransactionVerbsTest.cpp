/*
 * Checks how a text is cut into statements, and which verb and savepoint name each one gives.
 * Expected verbs are written as one letter per statement, so a string's length checks the cutting
 * and its letters check the reading. Two tests work from fixed tables. The last one joins
 * statements at random and also lets SQLite split the same text, so the expected count is
 * confirmed by the real parser.
 */
#include "TransactionVerbs.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <random>
#include <string>
#include <vector>

using qurn::VString;

namespace {

// The verbs as letters: - none, B begin, E end, T rollback to, S savepoint, R release.
std::string Letters(const std::vector<ETransactionVerb>& inVerbs)
{
    // The enumerator's value is the index into the letters, so their order must follow that of
    // ETransactionVerb: 0 gives '-', 1 gives 'B', 5 gives 'R'. A verb added to the enum needs its
    // letter at the same place, or the strings expected below no longer match.
    std::string letters;
    for (ETransactionVerb verb : inVerbs)
        letters += "-BETSR"[static_cast<int>(verb)];
    return letters;
}

} // namespace

TEST(TransactionVerbsTest, StatementsAreSplitAsTheServerSplitsThem)
{
    // COMMIT, END and a plain ROLLBACK share the letter E, while ROLLBACK TO has its own, T. Empty
    // statements give no letter: "INSERT ... ;; COMMIT; ;\n; ROLLBACK" is "-EE". Semicolons in a
    // trigger's body don't split it. In "2 END; END; BEGIN" the first END belongs to the CASE and
    // the second, coming after a semicolon, closes the trigger, which leaves "-B".
    const struct {
        const char* what;
        const char* text;
        const char* verbs;
    } cases[] = {
        {"nothing", " \n ; ; -- only a comment", ""},
        {"a plain statement", "INSERT INTO t VALUES (1)", "-"},
        {"the words of a transaction, in any case", "begin; Commit; END; rollback", "BEEE"},
        {"behind a block comment", "/* app */ COMMIT", "E"},
        {"behind a line comment and blanks", "-- undo\n \t ROLLBACK TRANSACTION", "E"},
        {"an unclosed comment hides the rest", "/* COMMIT", ""},
        {"a rollback to a savepoint", "ROLLBACK TRANSACTION TO SAVEPOINT s; ROLLBACK TO s", "TT"},
        {"savepoints", "SAVEPOINT a; RELEASE SAVEPOINT a", "SR"},
        {"the last statement of a batch", "INSERT INTO t VALUES (1); END TRANSACTION", "-E"},
        {"no semicolon at the end", "SELECT 1; COMMIT", "-E"},
        {"words inside literals and names", "SELECT 'x; COMMIT', \"y; END\", `z;BEGIN`, [w;END] FROM t", "-"},
        {"a doubled quote stays inside", "SELECT 'it''s; COMMIT'; END", "-E"},
        {"a word that only begins like one", "COMMITTED; ENDING; BEGINS", "---"},
        {"'$', digits and letters past ASCII go on a word", "COMMIT$; END2; BEGIN\xC3\xA9; 1END", "----"},
        {"a trigger's body", "CREATE TRIGGER g AFTER INSERT ON t BEGIN DELETE FROM u; END; COMMIT", "-E"},
        {"a temporary trigger with statements ending in END",
         "CREATE TEMP TRIGGER g AFTER INSERT ON t BEGIN UPDATE u SET a = CASE WHEN 1 THEN 2 END; END; BEGIN", "-B"},
        {"a statement that starts with a parenthesis", "(SELECT 1); COMMIT", "-E"},
        {"empty statements before the words", "INSERT INTO t VALUES (1) ;; COMMIT; ;\n; ROLLBACK", "-EE"},
        {"statements commented out", "BEGIN; /* INSERT INTO t VALUES (2) */; -- SAVEPOINT a\n; RELEASE a", "BR"},
        {"an empty statement first", "; ROLLBACK", "E"},
        {"an EXPLAIN of any statement begins and ends nothing",
         "EXPLAIN BEGIN; explain query plan COMMIT; EXPLAIN ROLLBACK TO a; EXPLAIN SAVEPOINT a; EXPLAIN RELEASE a", "-----"},
        {"nor an EXPLAIN of a trigger whose body ends in END",
         "EXPLAIN CREATE TRIGGER g AFTER INSERT ON t BEGIN DELETE FROM u; END; COMMIT", "-E"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Letters(TransactionVerbs::Of(VString(c.text))), c.verbs) << c.text;
    }
}

// A savepoint is named by the statement's last token, compared as the server
// compares names: quotes off, a doubled quote inside standing for one, ASCII
// letters in either case alike, other units as they are.
TEST(TransactionVerbsTest, SavepointsAreNamedAsTheServerComparesNames)
{
    const struct {
        const char* what;
        const char* text;
        std::vector<std::u16string> names;
    } cases[] = {
        {"plain names", "SAVEPOINT a; RELEASE b; ROLLBACK TO c", {u"A", u"B", u"C"}},
        {"the optional words", "RELEASE SAVEPOINT sp1; ROLLBACK TRANSACTION TO SAVEPOINT Sp2", {u"SP1", u"SP2"}},
        {"quoted in every way", "SAVEPOINT \"a b\"; SAVEPOINT [x y]; SAVEPOINT `q`; SAVEPOINT 'it''s'",
         {u"A B", u"X Y", u"Q", u"IT'S"}},
        {"a doubled quote in a quoted name", "RELEASE \"say \"\"hi\"\"\"", {u"SAY \"HI\""}},
        {"letters past ASCII keep their case", "SAVEPOINT \xC3\xA9t\xC3\xA9", {u"\u00e9T\u00e9"}},
        {"behind comments", "SAVEPOINT /* c */ s -- end\n", {u"S"}},
        {"behind empty statements", ";; SAVEPOINT a;; /* RELEASE b */; RELEASE a;;", {u"A", u"A"}},
        {"other statements name none", "BEGIN; INSERT INTO t VALUES (1); COMMIT; ROLLBACK", {u"", u"", u"", u""}},
        {"a statement without a name", "SAVEPOINT; RELEASE", {u"", u""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // One entry per statement, empty where it names no savepoint, so a text cut in the wrong
        // places fails here too.
        std::vector<std::u16string> names;
        for (const TransactionStatement& statement : TransactionVerbs::Statements(VString(c.text)))
            names.push_back(statement.fName);
        EXPECT_EQ(names, c.names) << c.text;
    }
}

// Texts of statements with empty ones between them (";;", statements
// commented out), in front and behind: SQLite finds as many statements in
// each as were put in it, and the verbs are those of the statements put in,
// in order. Fixed seeds.
TEST(TransactionVerbsTest, EmptyStatementsAreNoStatements)
{
    // These are only compiled, never run, so a COMMIT needs no open transaction and the same
    // CREATE TRIGGER may occur twice in one text.
    const struct {
        const char* text;
        char verb;
    } statements[] = {
        {"INSERT INTO t VALUES (1)", '-'},
        {"SELECT ';', 'COMMIT'", '-'},
        {"CREATE TRIGGER g AFTER INSERT ON t BEGIN DELETE FROM t; END", '-'},
        {"BEGIN", 'B'},
        {"BEGIN IMMEDIATE", 'B'},
        {"COMMIT", 'E'},
        {"END TRANSACTION", 'E'},
        {"ROLLBACK", 'E'},
        {"ROLLBACK TO a", 'T'},
        {"SAVEPOINT a", 'S'},
        {"RELEASE a", 'R'},
    };
    // The first character of every gap, blanks aside, is a semicolon, which ends the statement
    // before it. A line comment in a gap needs its newline, or it would swallow the statements
    // that follow.
    const char* const gaps[] = {
        ";",  "; ", ";;", "; ;", ";\n;", " ;;; ", ";/**/;", "; /* COMMIT */ ;", "; -- ROLLBACK\n;",
        "; /* INSERT INTO t VALUES (2) */;",
    };
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    // SQLite looks up table names while compiling, so without t the INSERT and the CREATE TRIGGER
    // would fail to prepare.
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t (a)", nullptr, nullptr, nullptr), SQLITE_OK);
    std::mt19937 random(20260211u);
    // A plain remainder instead of a standard distribution: the generator's numbers are fixed by
    // the C++ standard, a distribution's results are not, so the texts are the same with every
    // library.
    const auto pick = [&random](size_t inCount) { return static_cast<size_t>(random() % inCount); };
    for (int round = 0; round < 300; ++round) {
        std::string text = pick(3) == 0 ? gaps[pick(std::size(gaps))] : "";
        std::string verbs;
        // One to five statements, with a gap before each but the first. BEGIN, ";;" and COMMIT
        // make "BEGIN;;COMMIT" and the verbs "BE".
        for (size_t count = 1 + pick(5), i = 0; i < count; ++i) {
            const auto& statement = statements[pick(std::size(statements))];
            text += (i == 0 ? "" : gaps[pick(std::size(gaps))]) + std::string(statement.text);
            verbs += statement.verb;
        }
        // Without a gap at the end, the last statement is closed by the end of the text alone.
        if (pick(2) == 0)
            text += gaps[pick(std::size(gaps))];
        SCOPED_TRACE(text);
        size_t found = 0;
        // Each call compiles the first statement at tail and moves tail behind it, until the whole
        // text is used up. For a stretch of only blanks, comments or a semicolon SQLite returns
        // SQLITE_OK with a null statement, which isn't counted; finalizing null does nothing.
        for (const char *tail = text.c_str(), *end = tail + text.size(); tail < end;) {
            sqlite3_stmt* statement = nullptr;
            ASSERT_EQ(sqlite3_prepare_v2(db, tail, static_cast<int>(end - tail), &statement, &tail), SQLITE_OK)
                << sqlite3_errmsg(db);
            found += statement != nullptr ? 1 : 0;
            sqlite3_finalize(statement);
        }
        // Checks the test's own text first: if SQLite counts differently, the text was put
        // together wrongly, and the verbs below say little about the reader.
        EXPECT_EQ(found, verbs.size()) << "SQLite's statements";
        EXPECT_EQ(Letters(TransactionVerbs::Of(VString(text.c_str()))), verbs);
    }
    // Closing succeeds only once every statement is finalized, as the loop does after each
    // prepare.
    sqlite3_close(db);
}
