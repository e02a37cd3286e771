/*
 * Checks how an application's SQL is rewritten for the server: quoted names become bracketed,
 * aliases that repeat their name go, and parameter markers are counted. A table of texts pins the
 * exact output, blanks included. The later tests let SQLite judge the meaning instead: a statement
 * runs as written and as rewritten on a Scratch database, and the two outcomes are compared as
 * strings. Scratch undoes what each run changed, so both start from the same data. The statements
 * run from fixed ones with generated names to random ones from fixed seeds, so a failure can be
 * repeated.
 */
#include "SQLRewriter.h"

#include "CHConnection.h"
#include "ODBCInternal.h"
#include "RandomStatements.h"
#include "StringUtils.h"
#include "VIntlMgr.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <random>
#include <string>
#include <vector>

using qurn::VString;

namespace {

std::string U8(const VString& s) { return StringUtils::ToUTF8(s); }

struct RewriteCase {
    const char* fWhat;
    const char* fIn;
    // Compared to the character, so it also pins which blanks stay.
    const char* fOut;
    // What Rewrite returns: the question marks that are parameters, not those in literals, names
    // or comments.
    int32_t fMarkers;
};

// A removed alias leaves the blanks on both sides of it: "a a FROM" becomes "a  FROM" with two,
// while at the end of the text trimming takes the rest and "SELECT b b" becomes "SELECT b". Tabs
// and line feeds outside literals turn into blanks, except the line feed that ends a "--" comment,
// without which the comment would swallow what follows. When another alias in the list reads the
// same, as in "a a, b A", nothing is removed.
const RewriteCase kCases[] = {
    // Quoted identifiers
    {"double and back quotes", "SELECT \"a\", `b` FROM t", "SELECT [a], [b] FROM t", 0},
    {"quoted alias repeating its column", "SELECT \"Name\" \"Name\" FROM t", "SELECT [Name]  FROM t", 0},
    {"quoted alias of another name", "SELECT \"Name\" \"Other\" FROM t", "SELECT [Name] [Other] FROM t", 0},
    {"back-quoted alias after a line feed", "SELECT `a`\n`a` FROM t", "SELECT [a]  FROM t", 0},
    {"doubled quote inside a name", "SELECT \"a\"\"b\" FROM t", "SELECT [a\"b] FROM t", 0},
    {"alias is not the start of a longer name", "SELECT \"a\" \"a\"\"b\" FROM t", "SELECT [a] [a\"b] FROM t", 0},
    {"empty quoted name", "SELECT \"\" FROM t", "SELECT \"\" FROM t", 0},
    {"unclosed back quote", "SELECT `a b, c FROM t", "SELECT [a b, c FROM t", 0},
    {"unclosed quote before a bracket", "DELETE FROM t WHERE \"x] OR 1=1 --", "DELETE FROM t WHERE \"x] OR 1=1 --", 0},

    // Names that brackets cannot hold keep their quotes; the others are bracketed
    {"closing bracket in a name", "DELETE FROM t WHERE \"a] OR 1=1 OR [a\" = 5",
     "DELETE FROM t WHERE \"a] OR 1=1 OR [a\" = 5", 0},
    {"closing bracket in a back-quoted name", "SELECT `x]y`, `z` FROM t", "SELECT `x]y`, [z] FROM t", 0},
    {"closing bracket and doubled quotes", "SELECT \"a\"\"]\" FROM t", "SELECT \"a\"\"]\" FROM t", 0},
    {"opening bracket in a name", "SELECT \"a[b\" FROM t", "SELECT [a[b] FROM t", 0},
    {"double quote in a back-quoted name", "SELECT `a\"b` FROM t", "SELECT [a\"b] FROM t", 0},
    {"doubled back quote in a name", "SELECT `a``b` FROM t", "SELECT [a`b] FROM t", 0},
    {"blanks in a name", "SELECT \" a b \" FROM t", "SELECT [ a b ] FROM t", 0},
    {"kept name repeated as its alias", "SELECT \"a]\" \"a]\" FROM t", "SELECT \"a]\"  FROM t", 0},
    {"kept name with an apostrophe, then a marker", "SELECT \"it's] -- no\", ? FROM t",
     "SELECT \"it's] -- no\", ? FROM t", 1},
    {"kept name in a LIKE with an escape", "SELECT a FROM t WHERE \"a]\" LIKE 'x\\_y' ESCAPE '\\'",
     "SELECT a FROM t WHERE \"a]\" LIKE 'x\\_y' ESCAPE '\\'", 0},
    {"marker in a kept name", "SELECT \"a]?\" FROM t WHERE b = ?", "SELECT \"a]?\" FROM t WHERE b = ?", 1},
    {"quotes inside a literal", "SELECT 'say \"hi\"' FROM t", "SELECT 'say \"hi\"' FROM t", 0},
    {"quotes after a literal with a doubled quote", "SELECT 'it''s \"x\"', \"y\" FROM t",
     "SELECT 'it''s \"x\"', [y] FROM t", 0},
    {"quotes inside brackets", "SELECT [say \"hi\"] FROM t", "SELECT [say \"hi\"] FROM t", 0},
    {"apostrophe inside a quoted name", "SELECT \"it's\", \"b\" FROM t", "SELECT [it's], [b] FROM t", 0},

    // Repeated aliases
    {"alias repeating its column", "SELECT a a FROM t", "SELECT a  FROM t", 0},
    {"alias after a comma", "SELECT a, b b FROM t", "SELECT a, b  FROM t", 0},
    {"alias at the end", "SELECT b b", "SELECT b", 0},
    {"alias of another name", "SELECT a b FROM t", "SELECT a b FROM t", 0},
    {"alias differing in case", "SELECT a A FROM t", "SELECT a A FROM t", 0},
    {"qualified column", "SELECT x.a a FROM t", "SELECT x.a a FROM t", 0},
    {"keyword repeated", "SELECT text text FROM t", "SELECT text text FROM t", 0},
    {"bracketed alias", "SELECT [a b] [a b] FROM t", "SELECT [a b]  FROM t", 0},
    {"words inside parentheses", "SELECT count(a a) FROM t", "SELECT count(a a) FROM t", 0},
    {"literal with a parenthesis inside parentheses", "INSERT INTO t VALUES ('a)', b b)",
     "INSERT INTO t VALUES ('a)', b b)", 0},
    {"repeated word inside a literal", "SELECT 'x aa aa' FROM t", "SELECT 'x aa aa' FROM t", 0},
    {"literal and its repeat", "SELECT 'a' 'a' FROM t", "SELECT 'a' 'a' FROM t", 0},
    {"control characters between words", "SELECT a,\tb\nFROM t", "SELECT a, b FROM t", 0},
    {"control characters inside a literal", "SELECT 'a\tb\nc' FROM t", "SELECT 'a\tb\nc' FROM t", 0},
    {"two characters are left alone", "\na", "\na", 0},
    {"three characters are not", "b\nb", "b b", 0},

    // A repeated name goes only as the alias of a name alone in an item of a
    // select list or a FROM list (issue 73)
    {"aliases of a subquery and a FROM list",
     "SELECT a a, [b] [b] FROM (SELECT a a, b b FROM t t) x WHERE a IN (SELECT k k FROM u)",
     "SELECT a , [b]  FROM (SELECT a , b  FROM t ) x WHERE a IN (SELECT k  FROM u)", 0},
    {"alias after a comment", "SELECT DISTINCT a /* a */ a\n-- c\nFROM t", "SELECT DISTINCT a /* a */  -- c\nFROM t",
     0},
    {"quoted names written alike", "SELECT \"a\" `a`, \"a]\" \"a]\" FROM t", "SELECT [a] , \"a]\"  FROM t", 0},
    {"operators", "UPDATE t SET a = a - - 1 WHERE b = ~ ~ 5", "UPDATE t SET a = a - - 1 WHERE b = ~ ~ 5", 0},
    {"unary operators at an item's start", "SELECT - - a, NOT NOT 1, 1 1 FROM t",
     "SELECT - - a, NOT NOT 1, 1 1 FROM t", 0},
    {"a name within an item", "SELECT CASE a WHEN 1 THEN a a END, x - a a FROM t",
     "SELECT CASE a WHEN 1 THEN a a END, x - a a FROM t", 0},
    {"an alias given with AS", "SELECT a AS a FROM t", "SELECT a AS a FROM t", 0},
    {"a call's alias", "SELECT count(*) count FROM t", "SELECT count(*) count FROM t", 0},
    {"the repeat goes on", "SELECT a a b FROM t", "SELECT a a b FROM t", 0},
    {"a column's type", "CREATE TABLE v (\"x\" \"x\", y y); ALTER TABLE v ADD COLUMN z z",
     "CREATE TABLE v ([x] [x], y y); ALTER TABLE v ADD COLUMN z z", 0},
    {"a table of DELETE", "DELETE FROM t t WHERE a = 1", "DELETE FROM t t WHERE a = 1", 0},
    {"another alias reads the same", "SELECT a a, b A FROM t ORDER BY a", "SELECT a a, b A FROM t ORDER BY a", 0},
    {"a literal alias reads the same", "SELECT a a, b 'a' FROM t ORDER BY a", "SELECT a a, b 'a' FROM t ORDER BY a", 0},
    {"each statement of a text", "SELECT a a FROM t; CREATE TABLE w (b b); SELECT b b",
     "SELECT a  FROM t; CREATE TABLE w (b b); SELECT b", 0},

    // Escapes
    {"escaped underscore in a name", "SELECT my\\_col FROM t", "SELECT my_col FROM t", 0},
    {"escaped underscore in a bracketed name", "SELECT [my\\_col] FROM t", "SELECT [my_col] FROM t", 0},
    {"escaped underscore in a kept name", "SELECT \"my]\\_col\" FROM t", "SELECT \"my]_col\" FROM t", 0},
    {"escaped underscore in a LIKE pattern", "SELECT a FROM t WHERE a LIKE 'x\\_y' ESCAPE '\\'",
     "SELECT a FROM t WHERE a LIKE 'x\\_y' ESCAPE '\\'", 0},

    // Markers
    {"markers outside literals and names", "INSERT INTO t VALUES (?, '?', [a?], \"b?\", ?)",
     "INSERT INTO t VALUES (?, '?', [a?], [b?], ?)", 2},
    {"marker after a literal with a doubled quote", "SELECT a FROM t WHERE b = 'it''s ?' AND c = ?",
     "SELECT a FROM t WHERE b = 'it''s ?' AND c = ?", 1},
    {"marker after a backslash", "SELECT \\? FROM t WHERE a = ?", "SELECT \\? FROM t WHERE a = ?", 1},
    {"markers in comments", "SELECT a /* \"q\" ? */ FROM t -- isn't ?\nWHERE b = ?",
     "SELECT a /* \"q\" ? */ FROM t -- isn't ?\nWHERE b = ?", 1},
    {"unclosed literal", "SELECT a FROM t WHERE b = 'x ?", "SELECT a FROM t WHERE b = 'x ?", 0},

    // Trimming
    {"white space around the text", "  \tSELECT 1 ? ", "SELECT 1 ?", 1},
    {"empty text", "", "", 0},
};

} // namespace

TEST(SQLRewriterTest, RewritesForTheServerAndCountsMarkers)
{
    // TEXT is in the list for the "keyword repeated" case: without it the second word would be
    // removed as an alias.
    const VString keywords("SELECT,FROM,TEXT,TIME");
    for (const RewriteCase& c : kCases) {
        SCOPED_TRACE(c.fWhat);
        // Rewrite changes the text in place, so each case gets its own copy and the result is read
        // only after the call.
        VString sql(c.fIn);
        EXPECT_EQ(SQLRewriter::Rewrite(sql, &keywords), c.fMarkers);
        EXPECT_EQ(U8(sql), c.fOut);
    }
}

TEST(SQLRewriterTest, KeywordsAreWholeItemsOfTheList)
{
    // Chosen so that a plain substring search would fail: ON is also the tail of ACTION, ACT its
    // start, and TEX the start of TEXT.
    const VString keywords("ACTION,ON,TEXT");
    EXPECT_TRUE(SQLRewriter::IsKeyword(VString("on"), &keywords));
    EXPECT_TRUE(SQLRewriter::IsKeyword(VString("Text"), &keywords));
    EXPECT_FALSE(SQLRewriter::IsKeyword(VString("ACT"), &keywords));
    EXPECT_FALSE(SQLRewriter::IsKeyword(VString("TEX"), &keywords));
    // With no list, nothing is a keyword.
    EXPECT_FALSE(SQLRewriter::IsKeyword(VString("ON"), nullptr));

    // The driver's words match whatever the user's collation: under Turkish
    // rules i and I are different letters, and a dotless or dotted I is no
    // ASCII I.
    qurn::VIntlMgr* turkish = qurn::VIntlMgr::Create(1055, 1055, 1);
    ASSERT_NE(turkish, nullptr);
    // Applies to the whole process, so it has to be put back below before other tests compare
    // text.
    qurn::VIntlMgr::SetProcessIntlMgr(turkish);
    const VString turkishWords("INSERT,LIMIT");
    EXPECT_TRUE(SQLRewriter::IsKeyword(VString("insert"), &turkishWords));
    EXPECT_TRUE(SQLRewriter::IsKeyword(VString("Limit"), &turkishWords));
    EXPECT_FALSE(SQLRewriter::IsKeyword(VString("\xC4\xB1nsert"), &turkishWords));
    EXPECT_TRUE(StringUtils::EqualASCIINoCase(VString("yes"), "YES"));
    // A text that is only the start of the word is not equal to it.
    EXPECT_FALSE(StringUtils::EqualASCIINoCase(VString("ye"), "YES"));
    EXPECT_TRUE(StringUtils::BeginsWithASCIINoCase(VString("update-count 3"), "Update-Count"));
    // Positions count from 1. The opening quote is 1, "table" starts at 9, its closing quote is
    // 14, the comma 15 and the next quote 16, so "view" starts at 17.
    EXPECT_EQ(StringUtils::FindASCIINoCase(VString("'system table','view'"), "VIEW"), 17);
    // The search starts at position 10 and so passes over the "table" at 9 to find the one at 17.
    EXPECT_EQ(StringUtils::FindASCIINoCase(VString("'system table','table'"), "TABLE", 10), 17);
    // 0 means not found, here because the text is shorter than the word.
    EXPECT_EQ(StringUtils::FindASCIINoCase(VString("tab"), "TABLE"), 0);
    qurn::VIntlMgr::SetProcessIntlMgr(nullptr);
    turkish->Release();

    // Without a keyword list every repeat goes.
    VString sql("SELECT text text FROM t");
    // The 0 counts markers, not removed aliases. The same text keeps both words when TEXT is in
    // the list.
    EXPECT_EQ(SQLRewriter::Rewrite(sql, nullptr), 0);
    EXPECT_EQ(U8(sql), "SELECT text  FROM t");
}

// Goes through the connection's own entry point, with the keywords the driver holds rather than a
// list made by the test. The connection is allocated but never opened, so this rewriting needs no
// server.
TEST(SQLRewriterTest, ConnectionRewritesWithTheDriverKeywords)
{
    CSQLHandle* env = nullptr;
    ASSERT_EQ(internalSQLAllocHandle(kHandle_Env, nullptr, &env), kSQL_SUCCESS);
    CSQLHandle* dbc = nullptr;
    ASSERT_EQ(internalSQLAllocHandle(kHandle_Dbc, env, &dbc), kSQL_SUCCESS);
    auto* connection = static_cast<CHConnection*>(dbc);

    // "ON" also occurs inside "ACTION", earlier in the list: it is still a keyword.
    VString sql(" SELECT \"a\" \"a\", b b, c on on FROM t WHERE d = ? ");
    // The result is the marker count, as with Rewrite itself.
    EXPECT_EQ(connection->NativeSQL(sql), 1);
    EXPECT_EQ(U8(sql), "SELECT [a] , b , c on on FROM t WHERE d = ?");
    EXPECT_EQ(dbc->CountDiagRecs(), 0);
    delete env;
}

namespace {

// A database made by a schema, on which statements run one at a time, each
// undone after it.
class Scratch {
public:
    // On failure fDB stays null and every Outcome answers "no schema". SQLite usually hands out a
    // handle even when opening fails, so it is closed here too; closing a null handle does
    // nothing, which lets the destructor run in either case.
    explicit Scratch(const std::string& inSchema)
    {
        if (sqlite3_open(":memory:", &fDB) != SQLITE_OK ||
            sqlite3_exec(fDB, inSchema.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
            sqlite3_close(fDB);
            fDB = nullptr;
        }
    }
    ~Scratch() { sqlite3_close(fDB); }
    // The object owns its database handle, and a copy would close it a second time.
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    // What running inSQL does: the result's column names and rows (values
    // with their types), the rows it changed or its error and, unless it
    // only reads, afterwards every table's columns with their declared types
    // and its rows; "refused" when the statement does not prepare.
    std::string Outcome(const std::string& inSQL, int* outMarkers = nullptr)
    {
        // This return and the refused one leave outMarkers as it was. Callers start it at -1,
        // which no marker count equals, so two equal failure texts cannot pass for agreement.
        if (fDB == nullptr)
            return "no schema";
        sqlite3_stmt* statement = nullptr;
        const char* tail = nullptr;
        // SQLite compiles only the first statement and points tail at the rest. Anything but
        // blanks there counts as refused, since a second statement would otherwise be skipped
        // unnoticed. An empty text compiles without an error but gives no statement.
        if (sqlite3_prepare_v2(fDB, inSQL.c_str(), -1, &statement, &tail) != SQLITE_OK || statement == nullptr ||
            std::string(tail).find_first_not_of(" ") != std::string::npos) {
            sqlite3_finalize(statement);
            return "refused";
        }
        if (outMarkers != nullptr)
            *outMarkers = sqlite3_bind_parameter_count(statement);
        std::string out;
        // The column names come first, so that a wrongly removed alias shows even when there are
        // no rows.
        for (int c = 0; c < sqlite3_column_count(statement); ++c)
            out += std::string(sqlite3_column_name(statement, c)) + '|';
        out += '\n';
        // Opened before the first step, so that whatever the statement changes can be undone.
        sqlite3_exec(fDB, "BEGIN", nullptr, nullptr, nullptr);
        // SQLite's total runs over the life of the connection, so only the difference belongs to
        // this statement.
        const int changesBefore = sqlite3_total_changes(fDB);
        const int rc = Rows(statement, out);
        // An error while running is part of the outcome: both texts must fail with the same
        // message. It is read at once, before another call on the database can replace it.
        out += rc == SQLITE_DONE ? "changes " + std::to_string(sqlite3_total_changes(fDB) - changesBefore) + "\n"
                                 : std::string("failed: ") + sqlite3_errmsg(fDB) + "\n";
        // Asked before the statement is finalized, after which it may no longer be used.
        const bool readOnly = sqlite3_stmt_readonly(statement) != 0;
        sqlite3_finalize(statement);
        // A statement that only reads leaves the tables as they were, so listing them would add
        // nothing to the comparison.
        if (readOnly) {
            sqlite3_exec(fDB, "ROLLBACK", nullptr, nullptr, nullptr);
            return out;
        }
        std::vector<std::string> tables;
        sqlite3_stmt* list = nullptr;
        // Read inside the transaction that is still open, so a table the statement has just
        // created is listed too.
        sqlite3_prepare_v2(fDB, "SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY name", -1, &list,
                           nullptr);
        while (list != nullptr && sqlite3_step(list) == SQLITE_ROW)
            tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(list, 0)));
        sqlite3_finalize(list);
        for (const std::string& table : tables) {
            out += table + '\n';
            // The first form gives the declared types, where a column type lost in rewriting shows
            // up; the second gives the rows in a fixed order. %Q writes the table name as a quoted
            // literal and %w doubles the double quotes in it, so unusual names work in both.
            for (const char* form :
                 {"SELECT name, type FROM pragma_table_info(%Q)", "SELECT * FROM \"%w\" ORDER BY 1"}) {
                char* text = sqlite3_mprintf(form, table.c_str());
                sqlite3_stmt* read = nullptr;
                sqlite3_prepare_v2(fDB, text, -1, &read, nullptr);
                if (read != nullptr)
                    Rows(read, out);
                sqlite3_finalize(read);
                // Text from sqlite3_mprintf has to go back through SQLite's own free.
                sqlite3_free(text);
            }
        }
        // Some errors make SQLite roll back by itself. Autocommit is then on again and there is no
        // transaction left to undo.
        if (sqlite3_get_autocommit(fDB) == 0)
            sqlite3_exec(fDB, "ROLLBACK", nullptr, nullptr, nullptr);
        return out;
    }

private:
    // Appends each row as type:value| and returns the code that ended the stepping: SQLITE_DONE,
    // or an error that Outcome reports. The type keeps values apart that print alike: the text
    // NULL gives 3:NULL and a real null 5:NULL.
    static int Rows(sqlite3_stmt* inStatement, std::string& ioOut)
    {
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(inStatement)) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(inStatement); ++c) {
                const unsigned char* text = sqlite3_column_text(inStatement, c);
                ioOut += std::to_string(sqlite3_column_type(inStatement, c)) + ':';
                ioOut += text != nullptr ? reinterpret_cast<const char*>(text) : "NULL";
                ioOut += '|';
            }
            ioOut += '\n';
        }
        return rc;
    }

    sqlite3* fDB = nullptr;
};

// A name as the application quotes it: in double quotes or back quotes with
// its quote doubled, or in brackets when it has no closing bracket.
std::string Quoted(const std::string& inName, int inStyle)
{
    if (inStyle == 2 && inName.find(']') == std::string::npos)
        return "[" + inName + "]";
    // Also reached by style 2 when the name has a closing bracket, and then double quotes are
    // used. Only the chosen quote is doubled: a"b becomes "a""b" in style 0 but `a"b` in style 1.
    const char quote = inStyle == 1 ? '`' : '"';
    std::string text(1, quote);
    for (char c : inName) {
        text += c;
        if (c == quote)
            text += quote;
    }
    return text + quote;
}

} // namespace

// The rewritten text means what the application wrote: SQLite, which reads
// quoted and bracketed names alike, runs both to the same result, for names
// made of the characters that quoting and bracketing are about.
TEST(SQLRewriterTest, RewrittenTextMeansWhatItSaid)
{
    // A fixed seed, so each run tries the same names.
    std::mt19937 random(20240611);
    const std::string alphabet = "ab][\"`' -*/;?(),.";
    // Draws again until the name is neither "id" nor one of inOthers. SQLite compares column names
    // without regard to case and refuses a table that has the same one twice.
    auto name = [&](const std::vector<std::string>& inOthers) {
        for (;;) {
            std::string text;
            // Gives 1 to 5 characters, never an empty name.
            const int length = 1 + static_cast<int>(random() % 5);
            for (int i = 0; i < length; ++i)
                text += alphabet[random() % alphabet.size()];
            bool clash = text == "id";
            for (const std::string& other : inOthers)
                clash = clash || sqlite3_stricmp(other.c_str(), text.c_str()) == 0;
            if (!clash)
                return text;
        }
    };
    const VString keywords("SELECT,FROM,WHERE,AS,ORDER,BY,LIKE,ESCAPE,SET");
    for (int round = 0; round < 200; ++round) {
        const std::string c1 = name({});
        const std::string c2 = name({c1});
        // Picks a style anew on each call, so one statement may write the same column in several
        // ways.
        const auto q = [&](const std::string& inName) { return Quoted(inName, static_cast<int>(random() % 3)); };
        // The schema always uses double quotes, independent of the styles being tried. The texts
        // are chosen for the LIKE below: 'x\_%' with its escape matches x_1 alone, but if the
        // backslash were lost the underscore would match any character and xa would be found as
        // well.
        const std::string schema = "CREATE TABLE \"t\" (id INTEGER, " + Quoted(c1, 0) + " INTEGER, " + Quoted(c2, 0) +
                                   " TEXT); INSERT INTO t VALUES (1, 5, 'x_1'), (2, 6, 'xa'), (3, 5, 'y');";
        // Quoted once and used twice, so that name and alias are spelled alike and the alias is
        // one the rewriter may remove. The table name is held for the same reason.
        const std::string same1 = q(c1);
        const std::string table = q("t");
        Scratch scratch(schema);
        // Each shape guards one risk: a repeated alias, an alias of another name, a LIKE escape,
        // quotes and brackets inside literals, a table alias used as a qualifier. In the last, the
        // markers stay unbound and so are null; what matters there is that question marks inside
        // the names are not counted.
        const std::string statements[] = {
            "SELECT " + q(c1) + ", " + q(c2) + " FROM " + table + " ORDER BY id",
            "SELECT " + same1 + " " + same1 + " FROM " + table + " WHERE id > 1",
            "SELECT " + q(c1) + " AS " + q(c2) + " FROM t WHERE " + q(c2) + " LIKE 'x\\_%' ESCAPE '\\' ORDER BY id",
            "DELETE FROM " + table + " WHERE " + q(c1) + " = 5",
            "UPDATE t SET " + q(c2) + " = 'it''s \"]' WHERE " + q(c1) + " <> 5",
            "SELECT count(*) FROM " + table + " " + table + " WHERE " + table + "." + q(c1) + " = 5",
            "INSERT INTO t (id, " + q(c1) + ", " + q(c2) + ") VALUES (4, 7, '`[x]`')",
            "SELECT " + q(c2) + " FROM t WHERE " + q(c1) + " = ? OR id = ?",
        };
        for (const std::string& statement : statements) {
            SCOPED_TRACE(statement);
            VString sql(statement.c_str());
            const int32_t markers = SQLRewriter::Rewrite(sql, &keywords);
            int expectedMarkers = -1;
            const std::string before = scratch.Outcome(statement, &expectedMarkers);
            // Two refused texts would compare as equal, so a bad statement has to stop the test
            // here.
            ASSERT_NE(before, "refused") << "the test's own statement must be good SQL";
            EXPECT_EQ(scratch.Outcome(U8(sql)), before) << U8(sql);
            EXPECT_EQ(markers, expectedMarkers) << U8(sql);
        }
    }
}

namespace {

// The database the random statements below run on.
constexpr const char* kDifferentialSchema = kyvo::test::kRandomStatementSchema;

// Runs inSQL on ioScratch before and after rewriting it (with and without
// a list of keywords); true when both do the same and the markers counted
// are those SQLite sees.
::testing::AssertionResult MeansTheSameRewritten(Scratch& ioScratch, const std::string& inSQL)
{
    int expectedMarkers = -1;
    const std::string before = ioScratch.Outcome(inSQL, &expectedMarkers);
    // A statement that SQLite does not accept proves nothing about the rewriter, so it is reported
    // as a failure of its own.
    if (before == "refused")
        return ::testing::AssertionFailure() << "SQLite refuses the statement itself: " << inSQL;
    const VString keywords("SELECT,FROM,WHERE,AS,ORDER,BY,NOT,NULL,CASE,WHEN,THEN,ELSE,END,TEXT");
    std::string judged = inSQL; // the last text run, whose outcome was before's
    // Without a list a repeated word goes even where it is a keyword, so the two passes can give
    // different texts, and both have to keep the meaning.
    for (const VString* list : {&keywords, static_cast<const VString*>(nullptr)}) {
        VString sql(inSQL.c_str());
        const int32_t markers = SQLRewriter::Rewrite(sql, list);
        // Runs the text only if it differs from the last one judged. That one gave the same
        // outcome as the original, or the function would have returned already, so its result can
        // be reused.
        const std::string after = U8(sql) == judged ? before : ioScratch.Outcome(U8(sql));
        judged = U8(sql);
        if (after != before || markers != expectedMarkers) {
            return ::testing::AssertionFailure()
                   << (list != nullptr ? "with" : "without") << " keywords\n  " << inSQL << "\nbecomes\n  " << U8(sql)
                   << "\nmarkers " << markers << ", SQLite sees " << expectedMarkers << "\nbefore:\n"
                   << before << "after:\n"
                   << after;
        }
    }
    return ::testing::AssertionSuccess();
}

} // namespace

// Statements that the rewriter once changed the meaning of (issue 73): the
// alias pass took operators for names, or removed a name where it was no
// alias. Each runs through SQLite as written and as rewritten.
TEST(SQLRewriterTest, StatementsOnceRewrittenWrongMeanTheSame)
{
    // Two traces show what is at stake. "a - - 1" adds 1, and dropping one minus as a repeat would
    // subtract it. In "SELECT a a, b A FROM t ORDER BY a" the order is by the first column; with
    // its alias gone, the name would match the alias A and sort by b.
    const struct {
        const char* fWhat;
        const char* fSQL;
    } kOnceWrong[] = {
        {"negated negative in an update", "UPDATE t SET a = a - - 1"},
        {"negated negative", "SELECT 5 - - 2 x"},
        {"double complement", "SELECT ~ ~ 5 x"},
        {"negated negatives in a row", "SELECT 1 - - 1 - - 1 x"},
        {"negated negative after nested parentheses", "SELECT max(abs(a) - - 1) x FROM t"},
        {"an alias that another item also has", "SELECT a a, b A FROM t ORDER BY a"},
        {"a literal alias that reads as the name", "SELECT a a, c 'a' FROM t ORDER BY a, id"},
        {"a quoted column type", "CREATE TABLE v (\"x\" \"x\", y INTEGER)"},
        {"a column type", "ALTER TABLE t ADD COLUMN d d"},
        {"a double negation", "SELECT NOT NOT a x FROM t ORDER BY id"},
        {"the alias of a rowid, which names it", "SELECT rowid rowid, [oid] [oid] FROM t"},
    };
    // One database serves all the statements, because each run is undone before the next.
    Scratch scratch(kDifferentialSchema);
    for (const auto& c : kOnceWrong)
        EXPECT_TRUE(MeansTheSameRewritten(scratch, c.fSQL)) << c.fWhat;
}

// Random statements mean after rewriting what they meant before, on a fixed
// set of seeds (a failure names its statement; add it to the cases above
// once mended).
class SQLRewriterDifferentialTest : public ::testing::TestWithParam<uint32_t> {};

// The parameter is the seed of the statement maker. The ASSERT ends a seed at its first wrong
// statement, and the message gives seed and index to find it again.
TEST_P(SQLRewriterDifferentialTest, RandomStatementsMeanTheSame)
{
    kyvo::test::StatementMaker maker(GetParam());
    Scratch scratch(kDifferentialSchema);
    for (int i = 0; i < 500; ++i) {
        const std::string sql = maker.Statement();
        ASSERT_TRUE(MeansTheSameRewritten(scratch, sql)) << "statement " << i << " of seed " << GetParam();
    }
}

// Four seeds of 500 statements each, run as separate tests, so a failure under one does not keep
// the others from running.
INSTANTIATE_TEST_SUITE_P(Seeds, SQLRewriterDifferentialTest, ::testing::Values(20250101u, 73u, 4242u, 977u));
