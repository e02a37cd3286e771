#include "SQLRewriter.h"

#include "CHConnection.h"
#include "ODBCInternal.h"
#include "StringUtils.h"
#include "VIntlMgr.h"

#include <gtest/gtest.h>

#include <string>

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
    {"doubled quote outside a name", "SELECT \"\" FROM t", "SELECT \" FROM t", 0},
    {"unclosed back quote", "SELECT `a b, c FROM t", "SELECT [a b, c FROM t", 0},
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
