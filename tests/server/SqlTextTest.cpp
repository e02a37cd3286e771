// The server's own pieces: counting markers, recognising updatable
// selects, declared types and the accounts file.
#include "Accounts.h"
#include "ServerTypes.h"
#include "SqlText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace kyvo::server;

// Counting depends on knowing where each quoted run or comment ends, so the cases put a marker
// just inside or just past such an end.
TEST(SqlTextTest, CountsMarkersOutsideLiteralsNamesAndComments)
{
    // The doubled quote in 'it''s ?' keeps that literal open, so only the final marker of the
    // second case counts. A line comment ends at its newline: in the fourth case the markers
    // before "--" and after the block comment make 2. An unterminated literal runs to the end of
    // the text and hides its marker.
    const std::pair<const char*, size_t> cases[] = {
        {"select ?", 1},
        {"select '?', 'it''s ?', ?", 1},
        {"select \"a?\", [b?], `c?` from t where x = ?", 1},
        {"select ? -- ?\n, /* ? */ ?", 2},
        {"insert into t values (?,?,?)", 3},
        {"select 'unterminated ?", 0},
        {"", 0},
    };
    for (const auto& [text, count] : cases)
        EXPECT_EQ(CountMarkers(text), count) << text;
}

// SQLite hands a statement back with the empty statements before it: the
// statement begins past them.
TEST(SqlTextTest, AStatementBeginsPastTheEmptyStatementsBeforeIt)
{
    // Whitespace, semicolons and comments of both forms are passed over in any mix, and a
    // semicolon inside a comment ends nothing. Only the front is trimmed: what follows the
    // statement stays, as in "q" ; y.
    const std::pair<const char*, const char*> cases[] = {
        {"COMMIT", "COMMIT"},
        {"; COMMIT", "COMMIT"},
        {" ;;\t;\n ROLLBACK TO a", "ROLLBACK TO a"},
        {"/* INSERT INTO t VALUES (1) */; END", "END"},
        {"-- SELECT 1\n;\n-- a note; COMMIT\nBEGIN", "BEGIN"},
        {"/**/;/* ; */ -- ;\n(SELECT 1)", "(SELECT 1)"},
        {"; 'x'", "'x'"},
        {"; \"q\" ; y", "\"q\" ; y"},
        {" ; -- to the end", ""},
        {";; /* unclosed ; COMMIT", ""},
        {"", ""},
    };
    for (const auto& [text, statement] : cases) {
        const std::string_view view(text);
        // When nothing but empty statements is found, the start must equal the text's length:
        // substr then gives an empty view, while a larger position would throw.
        EXPECT_EQ(view.substr(StatementStart(view)), statement) << text;
    }
}

TEST(SqlTextTest, UpdatableShapeIsAPlainSelectOverOneTable)
{
    // The refused selects have rows that do not each stand for one row of one named table:
    // duplicates merged, groups, two tables, a union, a subquery or no table at all. A trailing
    // semicolon does no harm.
    const std::pair<const char*, bool> cases[] = {
        {"select a, b from t", true},
        {"SELECT * FROM [my table] WHERE a = 1 ORDER BY b", true},
        {"select a from t;", true},
        {"select distinct a from t", false},
        {"select a from t group by a", false},
        {"select a from t, u", false},
        {"select a from t join u on t.x = u.x", false},
        {"select a from t union select a from u", false},
        {"select a from (select a from t)", false},
        {"select 1", false},
        {"update t set a = 1", false},
    };
    for (const auto& [text, expected] : cases) {
        size_t end = 0;
        EXPECT_EQ(IsSingleTableSelect(text, end), expected) << text;
    }
    size_t end = 0;
    // The offset counts from the start of the text, leading blanks included: 2 blanks, 6 for
    // "select", then a blank, "a" and a blank make 11.
    ASSERT_TRUE(IsSingleTableSelect("  select a from t", end));
    EXPECT_EQ(end, 11u) << "where FROM begins";
}

TEST(SqlTextTest, DeclaredTypesMapToKinds)
{
    // Case does not matter, and a length in parentheses does not change the kind. The digits in
    // INT8 and int32 count bits, giving Byte and Long, while plain int and INTEGER take the 64-bit
    // kind. An empty or unknown type gives None.
    const std::pair<const char*, Kind> cases[] = {
        {"INTEGER", Kind::Long8},         {"int", Kind::Long8},      {"int32", Kind::Long},
        {"BIGINT", Kind::Long8},
        {"smallint", Kind::Word},         {"INT8", Kind::Byte},      {"VARCHAR(20)", Kind::String},
        {"TEXT", Kind::Text},             {"double precision", Kind::Real}, {"DECIMAL(10,2)", Kind::Float},
        {"DATE", Kind::Time},             {"TIME", Kind::Duration},  {"BOOLEAN", Kind::Boolean},
        {"BLOB", Kind::Blob},             {"UUID", Kind::UUID},      {"UNSIGNED BIG INT", Kind::Long8},
        {"NATIVE CHARACTER(70)", Kind::String}, {"", Kind::None},    {"whatever", Kind::None},
    };
    for (const auto& [declared, kind] : cases)
        EXPECT_EQ(KindFromDeclaredType(declared), kind) << declared;
    // A declared length counts characters and the result counts two for each, so 20 gives 40. TEXT
    // declares no length and gets the fixed 512.
    EXPECT_EQ(DataLengthOfDeclaredType("VARCHAR(20)"), 40);
    EXPECT_EQ(DataLengthOfDeclaredType("TEXT"), 512);
    // Type names are accepted with the VK_ prefix or as a bare name such as INT16.
    EXPECT_EQ(KindFromTypeName("VK_TEXT"), Kind::Text);
    EXPECT_EQ(KindFromTypeName("INT16"), Kind::Word);
    EXPECT_EQ(KindFromTypeName("VK_UNKNOWN"), Kind::None);
}

// A time column's cell is the duration it stands for: a time of day's
// text, or seconds (an integer, or a real of whole milliseconds), as a time
// parameter counts them.
TEST(SqlTextTest, ATimeColumnsNumbersCountSeconds)
{
    // 45296 seconds are 12:34:56, or 45296000 ms. 9223372036854775 is the last count of seconds
    // whose product with 1000 fits in 64 bits; one more is refused instead of wrapping. 1.0001
    // seconds would be 1000.1 ms, not a whole number, so it is refused too. 93784.5 shows that a
    // duration may pass 24 hours.
    struct Case {
        int type; // SQLITE_INTEGER 1, SQLITE_FLOAT 2, SQLITE_TEXT 3, SQLITE_BLOB 4
        long long integer;
        double real;
        const char* text;
        bool duration;
        int64_t milliseconds;
    } const cases[] = {
        {1, 45296, 0, nullptr, true, 45296000},
        {1, -5, 0, nullptr, true, -5000},
        {1, 9223372036854775LL, 0, nullptr, true, 9223372036854775000LL},
        {1, 9223372036854776LL, 0, nullptr, false, 0},
        {2, 0, 45296.5, nullptr, true, 45296500},
        {2, 0, 93784.5, nullptr, true, 93784500},
        {2, 0, 1.0001, nullptr, false, 0},
        {3, 0, 0, "12:34:56", true, 45296000},
        {3, 0, 0, "45296", false, 0},
        {4, 0, 0, "12:34:56", false, 0},
    };
    for (const Case& c : cases) {
        Cell cell;
        cell.type = c.type;
        cell.integer = c.integer;
        cell.real = c.real;
        // A null pointer must not be read as a string, so the rows of numbers get empty bytes.
        cell.bytes = c.text != nullptr ? c.text : "";
        int64_t ms = 0;
        SCOPED_TRACE(c.text != nullptr ? c.text : std::to_string(c.type == 1 ? c.integer : c.real));
        EXPECT_EQ(DurationOfCell(cell, ms), c.duration);
        // Both functions must agree: a cell said to fit the kind but without a duration could not
        // be sent as one.
        EXPECT_EQ(CellFitsKind(cell, Kind::Duration), c.duration);
        if (c.duration) {
            EXPECT_EQ(ms, c.milliseconds);
        }
    }
}

TEST(SqlTextTest, CellsFitKindsOnlyWithoutLoss)
{
    Cell big;
    big.type = 1;
    big.integer = 100000;
    // 100000 is past 32767, the top of a signed 16-bit value, but well within 32 bits.
    EXPECT_FALSE(CellFitsKind(big, Kind::Word));
    EXPECT_TRUE(CellFitsKind(big, Kind::Long));
    Cell date;
    date.type = 3;
    date.bytes = "2001-02-29";
    EXPECT_FALSE(CellFitsKind(date, Kind::Time)) << "no such day";
    // 2000 is a leap year, being divisible by 400, while 2001 is not. The T separator, the
    // milliseconds and the closing Z are accepted as well.
    date.bytes = "2000-02-29T23:59:59.999Z";
    EXPECT_TRUE(CellFitsKind(date, Kind::Time));
    Cell uuid;
    uuid.type = 3;
    // Sixteen hex digits, a hyphen and sixteen more are taken as a UUID, in either letter case.
    uuid.bytes = "0123456789abcdef-0123456789ABCDEF";
    EXPECT_TRUE(CellFitsKind(uuid, Kind::UUID));
    EXPECT_FALSE(CellFitsKind(uuid, Kind::Float));

    // A value that its kind would change does not fit it (issue 73).
    struct Case {
        int type; // SQLITE_INTEGER 1, SQLITE_FLOAT 2, SQLITE_TEXT 3
        long long integer;
        const char* text;
        Kind kind;
        bool fits;
    } const cases[] = {
        {1, 9007199254740992LL, nullptr, Kind::Real, true},
        {1, 9007199254740993LL, nullptr, Kind::Real, false},
        {1, INT64_MAX, nullptr, Kind::Real, false},
        {1, INT64_MIN, nullptr, Kind::Real, true},
        {1, INT64_MAX, nullptr, Kind::Float, true},
        {3, 0, "2024-01-02 03:04:05.123", Kind::Time, true},
        {3, 0, "2024-01-02 03:04:05.123000", Kind::Time, true},
        {3, 0, "2024-01-02 03:04:05.123456", Kind::Time, false},
        {3, 0, "03:04:05.123456", Kind::Duration, false},
        {3, 0, "03:04:05.5", Kind::Duration, true},
        // A text is no number, whatever it reads as: it travels as its text.
        {3, 0, "12.50", Kind::Float, false},
        {3, 0, "007", Kind::Float, false},
        {3, 0, "12", Kind::Long8, false},
        {3, 0, "true", Kind::Boolean, false},
        {3, 0, "1", Kind::Boolean, false},
        {1, 1, nullptr, Kind::Boolean, true},
        {1, 12, nullptr, Kind::Float, true},
    };
    // 9007199254740992 is 2^53; the next integer has no exact double. INT64_MAX would round up to
    // 2^63, while INT64_MIN is exactly -2^63 and fits. Times keep milliseconds, so .123000 loses
    // nothing but .123456 would.
    for (const Case& c : cases) {
        Cell cell;
        cell.type = c.type;
        cell.integer = c.integer;
        cell.bytes = c.text != nullptr ? c.text : "";
        EXPECT_EQ(CellFitsKind(cell, c.kind), c.fits) << (c.text != nullptr ? c.text : std::to_string(c.integer));
    }
}

// The kind that columns of mixed cells take carries each of them as it is:
// integers and reals become reals only when every integer is a double
// exactly, else text; one blob makes the column binary.
TEST(SqlTextTest, MixedCellsTakeAKindThatCarriesEveryOne)
{
    // Each call starts a fresh inference, so no column's cells affect the next, and the kind is
    // asked for only after the last cell.
    auto kindOf = [](const std::vector<Cell>& inCells) {
        KindInference inference;
        for (const Cell& cell : inCells)
            inference.Add(cell);
        return inference.Result();
    };
    auto integer = [](long long inValue) {
        Cell cell;
        cell.type = 1;
        cell.integer = inValue;
        return cell;
    };
    Cell real;
    real.type = 2;
    real.real = 1.5;
    Cell text;
    text.type = 3;
    text.bytes = "abc";
    Cell blob;
    blob.type = 4;
    blob.bytes = "ab";
    EXPECT_EQ(kindOf({integer(3), real}), Kind::Real);
    EXPECT_EQ(kindOf({integer(9007199254740993LL), real}), Kind::String);
    // Without a real in the column no integer has to become a double, so even the extremes stay
    // 64-bit integers.
    EXPECT_EQ(kindOf({integer(INT64_MAX), integer(INT64_MIN)}), Kind::Long8);
    EXPECT_EQ(kindOf({integer(5), text}), Kind::String);
    EXPECT_EQ(kindOf({real, text}), Kind::String);
    EXPECT_EQ(kindOf({text, blob}), Kind::Blob);
    EXPECT_EQ(kindOf({Cell(), Cell()}), Kind::String);
}

TEST(SqlTextTest, AccountsFileAndPasswordCheck)
{
    Accounts accounts;
    std::string error;
    // The name ends at the first colon, so the password "pa:ss" keeps its own. The comment and the
    // blank line add no account, the carriage return is not part of the password, and a password
    // may be empty.
    ASSERT_TRUE(accounts.LoadFromText("# comment\n\ntester:pa:ss\r\nother:\n", error)) << error;
    EXPECT_EQ(accounts.Count(), 2u);
    EXPECT_TRUE(accounts.Check("tester", "pa:ss"));
    EXPECT_TRUE(accounts.Check("other", ""));
    // A password that is one character short or long must fail, so neither a prefix nor an
    // extension matches; names are case-sensitive.
    EXPECT_FALSE(accounts.Check("tester", "pa:s"));
    EXPECT_FALSE(accounts.Check("tester", "pa:sss"));
    EXPECT_FALSE(accounts.Check("Tester", "pa:ss"));
    EXPECT_FALSE(accounts.LoadFromText("no colon here\n", error));
    // A line without a colon may still hold a password, so the error must not carry its text.
    EXPECT_EQ(error.find("no colon"), std::string::npos) << "the line is not echoed";
}
