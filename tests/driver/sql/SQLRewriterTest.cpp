#include "SQLRewriter.h"

#include "CHConnection.h"
#include "ODBCInternal.h"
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
    const char* fOut;
    int32_t fMarkers;
};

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
    {"three characters are not", "b\nb", "b", 0},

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
    const VString keywords("SELECT,FROM,TEXT,TIME");
    for (const RewriteCase& c : kCases) {
        SCOPED_TRACE(c.fWhat);
        VString sql(c.fIn);
        EXPECT_EQ(SQLRewriter::Rewrite(sql, &keywords), c.fMarkers);
        EXPECT_EQ(U8(sql), c.fOut);
    }
}

TEST(SQLRewriterTest, KeywordsAreWholeItemsOfTheList)
{
    const VString keywords("ACTION,ON,TEXT");
    EXPECT_TRUE(SQLRewriter::IsKeyword(VString("on"), &keywords));
    EXPECT_TRUE(SQLRewriter::IsKeyword(VString("Text"), &keywords));
    EXPECT_FALSE(SQLRewriter::IsKeyword(VString("ACT"), &keywords));
    EXPECT_FALSE(SQLRewriter::IsKeyword(VString("TEX"), &keywords));
    EXPECT_FALSE(SQLRewriter::IsKeyword(VString("ON"), nullptr));

    // The driver's words match whatever the user's collation: under Turkish
    // rules i and I are different letters, and a dotless or dotted I is no
    // ASCII I.
    qurn::VIntlMgr* turkish = qurn::VIntlMgr::Create(1055, 1055, 1);
    ASSERT_NE(turkish, nullptr);
    qurn::VIntlMgr::SetProcessIntlMgr(turkish);
    const VString turkishWords("INSERT,LIMIT");
    EXPECT_TRUE(SQLRewriter::IsKeyword(VString("insert"), &turkishWords));
    EXPECT_TRUE(SQLRewriter::IsKeyword(VString("Limit"), &turkishWords));
    EXPECT_FALSE(SQLRewriter::IsKeyword(VString("\xC4\xB1nsert"), &turkishWords));
    EXPECT_TRUE(StringUtils::EqualASCIINoCase(VString("yes"), "YES"));
    EXPECT_FALSE(StringUtils::EqualASCIINoCase(VString("ye"), "YES"));
    EXPECT_TRUE(StringUtils::BeginsWithASCIINoCase(VString("update-count 3"), "Update-Count"));
    EXPECT_EQ(StringUtils::FindASCIINoCase(VString("'system table','view'"), "VIEW"), 17);
    EXPECT_EQ(StringUtils::FindASCIINoCase(VString("'system table','table'"), "TABLE", 10), 17);
    EXPECT_EQ(StringUtils::FindASCIINoCase(VString("tab"), "TABLE"), 0);
    qurn::VIntlMgr::SetProcessIntlMgr(nullptr);
    turkish->Release();

    // Without a keyword list every repeat goes.
    VString sql("SELECT text text FROM t");
    EXPECT_EQ(SQLRewriter::Rewrite(sql, nullptr), 0);
    EXPECT_EQ(U8(sql), "SELECT text  FROM t");
}

TEST(SQLRewriterTest, ConnectionRewritesWithTheDriverKeywords)
{
    CSQLHandle* env = nullptr;
    ASSERT_EQ(internalSQLAllocHandle(kHandle_Env, nullptr, &env), kSQL_SUCCESS);
    CSQLHandle* dbc = nullptr;
    ASSERT_EQ(internalSQLAllocHandle(kHandle_Dbc, env, &dbc), kSQL_SUCCESS);
    auto* connection = static_cast<CHConnection*>(dbc);

    // "ON" also occurs inside "ACTION", earlier in the list: it is still a keyword.
    VString sql(" SELECT \"a\" \"a\", b b, c on on FROM t WHERE d = ? ");
    EXPECT_EQ(connection->NativeSQL(sql), 1);
    EXPECT_EQ(U8(sql), "SELECT [a] , b , c on on FROM t WHERE d = ?");
    EXPECT_EQ(dbc->CountDiagRecs(), 0);
    delete env;
}

namespace {

// What running one statement does on a fresh database made by inSchema: the
// result's column names and rows, the rows it changed and every table's rows
// afterwards; "refused" when the statement does not prepare.
std::string Outcome(const std::string& inSchema, const std::string& inSQL, int* outMarkers = nullptr)
{
    sqlite3* db = nullptr;
    if (sqlite3_open(":memory:", &db) != SQLITE_OK || sqlite3_exec(db, inSchema.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return "no schema";
    }
    std::string out;
    sqlite3_stmt* statement = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db, inSQL.c_str(), -1, &statement, &tail) != SQLITE_OK || statement == nullptr ||
        std::string(tail).find_first_not_of(" ") != std::string::npos) {
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return "refused";
    }
    if (outMarkers != nullptr)
        *outMarkers = sqlite3_bind_parameter_count(statement);
    auto row = [&](sqlite3_stmt* inStatement) {
        for (int c = 0; c < sqlite3_column_count(inStatement); ++c) {
            const unsigned char* text = sqlite3_column_text(inStatement, c);
            out += text != nullptr ? reinterpret_cast<const char*>(text) : "NULL";
            out += '|';
        }
        out += '\n';
    };
    for (int c = 0; c < sqlite3_column_count(statement); ++c)
        out += std::string(sqlite3_column_name(statement, c)) + '|';
    out += '\n';
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW)
        row(statement);
    out += rc == SQLITE_DONE ? "changes " + std::to_string(sqlite3_changes(db)) + "\n" : "failed\n";
    sqlite3_finalize(statement);
    sqlite3_stmt* dump = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM \"t\" ORDER BY 1", -1, &dump, nullptr);
    while (dump != nullptr && sqlite3_step(dump) == SQLITE_ROW)
        row(dump);
    sqlite3_finalize(dump);
    sqlite3_close(db);
    return out;
}

// A name as the application quotes it: in double quotes or back quotes with
// its quote doubled, or in brackets when it has no closing bracket.
std::string Quoted(const std::string& inName, int inStyle)
{
    if (inStyle == 2 && inName.find(']') == std::string::npos)
        return "[" + inName + "]";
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
    std::mt19937 random(20240611);
    const std::string alphabet = "ab][\"`' -*/;?(),.";
    auto name = [&](const std::vector<std::string>& inOthers) {
        for (;;) {
            std::string text;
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
        const auto q = [&](const std::string& inName) { return Quoted(inName, static_cast<int>(random() % 3)); };
        const std::string schema = "CREATE TABLE \"t\" (id INTEGER, " + Quoted(c1, 0) + " INTEGER, " + Quoted(c2, 0) +
                                   " TEXT); INSERT INTO t VALUES (1, 5, 'x_1'), (2, 6, 'xa'), (3, 5, 'y');";
        const std::string same1 = q(c1);
        const std::string table = q("t");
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
            const std::string before = Outcome(schema, statement, &expectedMarkers);
            ASSERT_NE(before, "refused") << "the test's own statement must be good SQL";
            EXPECT_EQ(Outcome(schema, U8(sql)), before) << U8(sql);
            EXPECT_EQ(markers, expectedMarkers) << U8(sql);
        }
    }
}
