// The query client's text helpers: statements split from a script, the
// printed table, wide text, and the password kept out of connection strings.
#include "QueryClient.h"
#include "SqlScript.h"
#include "TextTable.h"
#include "WideText.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace kyvo::query;

namespace {

// One script and the statements expected from it; the name becomes part of the test's name, so it
// may hold only letters and digits.
struct SplitCase {
    const char* name;
    std::string script;
    std::vector<std::string> statements;
};

class SplitStatementsTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitStatementsTest, SemicolonsEndOnlyStatements)
{
    EXPECT_EQ(SplitStatements(GetParam().script), GetParam().statements);
}

// Statements come back trimmed and without their semicolon, and pieces that hold only blanks or
// comments are dropped. A doubled quote stays inside its string, and an unclosed string runs to
// the end of the script, so "SELECT 'open; ended" is one statement.
INSTANTIATE_TEST_SUITE_P(
    Scripts, SplitStatementsTest,
    ::testing::Values(
        SplitCase{"plain", " SELECT 1 ;\n\nSELECT 2\n", {"SELECT 1", "SELECT 2"}},
        SplitCase{"empty", " ;; \n ; ", {}},
        SplitCase{"quoted", "SELECT 'a;''b'; SELECT \"x;y\", [p;q], `r;s`",
                  {"SELECT 'a;''b'", "SELECT \"x;y\", [p;q], `r;s`"}},
        SplitCase{"comments", "-- only a comment; here\n;SELECT 1 /* a; b */; /* alone; */",
                  {"SELECT 1 /* a; b */"}},
        SplitCase{"commentInStatement", "SELECT 1 -- one; two\n, 2;", {"SELECT 1 -- one; two\n, 2"}},
        SplitCase{"unclosed", "SELECT 'open; ended", {"SELECT 'open; ended"}},
        SplitCase{"minus", "SELECT 3 - 1; SELECT -1", {"SELECT 3 - 1", "SELECT -1"}}),
    [](const ::testing::TestParamInfo<SplitCase>& inInfo) { return std::string(inInfo.param.name); });

TEST(TextTableTest, AlignsColumnsAndShowsNull)
{
    // The flag given to AddColumn selects right alignment, as "id" shows, and an empty optional
    // prints as NULL.
    TextTable table;
    table.AddColumn("id", true);
    table.AddColumn("name", false);
    table.AddColumn("city", false);
    table.AddRow({"1", "Émile", "Paris"});
    table.AddRow({"12", "Bo", std::nullopt});
    std::ostringstream out;
    table.Print(out);
    EXPECT_EQ(out.str(),
              "id | name  | city\n"
              "---+-------+------\n"
              " 1 | Émile | Paris\n"
              "12 | Bo    | NULL\n"
              "(2 rows)\n");
}

TEST(TextTableTest, EmptyResultAndEscapedControlCharacters)
{
    // A table without rows still prints its heading, a rule and a count of 0.
    TextTable empty;
    empty.AddColumn("n", true);
    std::ostringstream out;
    empty.Print(out);
    EXPECT_EQ(out.str(), "n\n-\n(0 rows)\n");

    TextTable table;
    table.AddColumn("v", false);
    table.AddColumn("w", false);
    // Control characters are written as visible escapes, so a cell cannot break its line or send
    // the terminal a command. The width is that of the escaped text: 16 characters here, hence 17
    // dashes with the space before the bar.
    table.AddRow({"a\nb\tc\r\x1b[2J", "x"});
    std::ostringstream escaped;
    table.Print(escaped);
    EXPECT_EQ(escaped.str(),
              "v                | w\n"
              "-----------------+--\n"
              "a\\nb\\tc\\r\\x1B[2J | x\n"
              "(1 row)\n");
}

TEST(WideTextTest, RoundTripsAndReplacesWhatIsNotText)
{
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"; // a é € 😀
    // The four characters take 1, 2, 3 and 4 bytes, one for each UTF-8 length, and each becomes a
    // single wide unit.
    const WideString wide = Utf8ToWide(text);
    EXPECT_EQ(wide, (WideString{'a', 0xE9, 0x20AC, 0x1F600}));
    EXPECT_EQ(WideToUtf8(wide), text);
    // Width counts characters and not the 10 bytes.
    EXPECT_EQ(DisplayWidth(text), 4u);

    // A lone continuation byte, an overlong form, a cut sequence at the end,
    // an encoded surrogate: each bad byte is one U+FFFD, the rest survives.
    EXPECT_EQ(Utf8ToWide("x\x80y"), (WideString{'x', 0xFFFD, 'y'}));
    EXPECT_EQ(Utf8ToWide("\xC0\xAF"), (WideString{0xFFFD, 0xFFFD}));
    EXPECT_EQ(Utf8ToWide("z\xE2\x82"), (WideString{'z', 0xFFFD, 0xFFFD}));
    EXPECT_EQ(Utf8ToWide("\xED\xA0\x80"), (WideString{0xFFFD, 0xFFFD, 0xFFFD}));
    // Units that are no code points.
    const SQLWCHAR bad[] = {0xD800, static_cast<SQLWCHAR>(0x110000), 'k'};
    EXPECT_EQ(WideToUtf8(bad, 3), "\xEF\xBF\xBD\xEF\xBF\xBD" "k");
}

TEST(ConnectionTextTest, PasswordKeyIsFoundAndQuoted)
{
    // The key is matched without regard to case or to blanks around it.
    EXPECT_TRUE(HasPasswordKey("DSN=x;PWD=secret"));
    EXPECT_TRUE(HasPasswordKey(" pwd = secret ;DSN=x"));
    // Inside braces a semicolon is text and a doubled closing brace stands for one, so the UID is
    // "a;b};c" and Pwd is the next key.
    EXPECT_TRUE(HasPasswordKey("UID={a;b}};c};Pwd={s}"));
    EXPECT_FALSE(HasPasswordKey("DSN=x;UID=pwd"));
    EXPECT_FALSE(HasPasswordKey("DSN=x;UID={;PWD=in braces}"));
    EXPECT_FALSE(HasPasswordKey(""));

    // The value is put in braces with its closing brace doubled, so the semicolon in it cannot
    // start another key. A semicolon already at the end of the text is not doubled.
    EXPECT_EQ(WithKey("DSN=x", "PWD", "a}b;c"), "DSN=x;PWD={a}}b;c}");
    EXPECT_EQ(WithKey("DSN=x;", "UID", "p"), "DSN=x;UID={p}");
}

} // namespace
