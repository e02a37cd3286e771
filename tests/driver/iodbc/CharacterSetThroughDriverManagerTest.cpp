// A connection whose CharsEncoding names another character set than UTF-8
// (here "System", the system's default set: Mac Roman), through the iODBC
// driver manager against the project's server with its extensions and
// speaking the protocol alone. The application's narrow buffers hold text in
// that one set both ways: a text written as a SQL_C_CHAR parameter, or
// through the cursor, reads back as the same bytes, bound (row by row and a
// rowset at a time), by SQLGetData whole and in pieces, and in catalog
// results; a value with a character the set cannot hold is refused as
// SQL_C_CHAR (22018), while the server keeps it (the wide text reads it back).
#include "DriverManagerFixture_p.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

using kyvo::test::ServerKind;

namespace {

// Characters and their bytes in Mac Roman.
const struct {
    const wchar_t* wide;
    const char* macRoman;
} kCharacters[] = {
    {L"a", "a"},           {L" ", " "},           {L"\u00C9", "\x83"}, // É
    {L"\u00E9", "\x8E"},   {L"\u00EF", "\x95"},   {L"\u00DF", "\xA7"}, // é ï ß
    {L"\u00C4", "\x80"},   {L"\u20AC", "\xDB"},   {L"\u2122", "\xAA"}, // Ä € ™
    {L"\u03C0", "\xB9"},                                              // π
};

std::string InitSql()
{
    return "CREATE TABLE words (id INTEGER PRIMARY KEY, w TEXT);"
           "CREATE TABLE people (\"pr\xC3\xA9nom\" TEXT);"
           "CREATE TABLE \"\xD0\x96\" (x TEXT);"; // Ж, which Mac Roman lacks
}

constexpr char kFill = '\x5A';

class CharacterSetThroughDriverManagerTest : public kyvo::test::DriverManagerFixture,
                                             public ::testing::WithParamInterface<ServerKind> {
protected:
    static void TearDownTestSuite() { sServers.Stop(); }

    void SetUp() override
    {
        ConnectTo(sServers.For(GetParam(), InitSql()), "KyvoMacRoman", "CharsEncoding = System\n");
        if (HasFatalFailure())
            return;
        ASSERT_EQ(kyvo::test::ExecDirect(fStmt, "DELETE FROM words"), SQL_SUCCESS) << Records();
        SQLCloseCursor(fStmt);
    }

    // Inserts a row of words whose text is a parameter of the C type given
    // (SQL_C_CHAR: inBytes; SQL_C_WCHAR: inWide).
    void Insert(int inId, SQLSMALLINT inCType, const std::string& inBytes, const std::wstring& inWide = L"")
    {
        SQLHSTMT writer = SQL_NULL_HANDLE;
        ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, fDbc, &writer), SQL_SUCCESS);
        SQLINTEGER id = inId;
        std::string bytes = inBytes;
        std::wstring wide = inWide;
        SQLLEN nts = SQL_NTS;
        EXPECT_EQ(SQLBindParameter(writer, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, nullptr),
                  SQL_SUCCESS);
        if (inCType == SQL_C_CHAR)
            EXPECT_EQ(SQLBindParameter(writer, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 8000, 0, bytes.data(), 0, &nts),
                      SQL_SUCCESS);
        else
            EXPECT_EQ(SQLBindParameter(writer, 2, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 8000, 0, wide.data(), 0,
                                       &nts),
                      SQL_SUCCESS);
        EXPECT_EQ(kyvo::test::ExecDirect(writer, "INSERT INTO words VALUES (?, ?)"), SQL_SUCCESS)
            << Records(SQL_HANDLE_STMT, writer);
        SQLFreeHandle(SQL_HANDLE_STMT, writer);
    }

    // Positions on the row of words whose id is inId.
    void OnRow(int inId)
    {
        SQLCloseCursor(fStmt);
        ASSERT_EQ(kyvo::test::ExecDirect(fStmt, "SELECT w FROM words WHERE id = " + std::to_string(inId)),
                  SQL_SUCCESS)
            << Records();
        ASSERT_EQ(SQLFetch(fStmt), SQL_SUCCESS) << Records();
    }

    // The text of a row read whole by SQLGetData as wide text.
    std::wstring WideOf(int inId)
    {
        OnRow(inId);
        SQLWCHAR text[256] = {0};
        SQLLEN indicator = 0;
        EXPECT_EQ(SQLGetData(fStmt, 1, SQL_C_WCHAR, text, sizeof text, &indicator), SQL_SUCCESS) << Records();
        return std::wstring(reinterpret_cast<wchar_t*>(text));
    }

    // A column of the row the cursor stands on, read whole by SQLGetData as
    // SQL_C_CHAR; its length into outIndicator.
    std::string Narrow(SQLUSMALLINT inColumn, SQLLEN& outIndicator)
    {
        char text[64];
        EXPECT_EQ(SQLGetData(fStmt, inColumn, SQL_C_CHAR, text, sizeof text, &outIndicator), SQL_SUCCESS) << Records();
        return text;
    }

    // The text of the row the cursor stands on, read by SQLGetData as
    // SQL_C_CHAR in pieces into buffers of the lengths inLengths gives, each
    // piece reporting the length of what is left.
    template <class Lengths>
    std::string NarrowInPieces(Lengths inLengths)
    {
        std::string read;
        for (int calls = 0; calls < 100000; ++calls) {
            const SQLLEN length = inLengths();
            std::string piece(static_cast<size_t>(length) + 8, kFill);
            SQLLEN indicator = -7;
            const SQLRETURN rc = SQLGetData(fStmt, 1, SQL_C_CHAR, piece.data(), length, &indicator);
            if (rc == SQL_NO_DATA)
                return read;
            EXPECT_TRUE(rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) << rc << " " << Records();
            if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO)
                return read;
            EXPECT_EQ(piece.substr(static_cast<size_t>(length)), std::string(8, kFill)) << "written past the buffer";
            const std::string data(piece.c_str());
            EXPECT_EQ(rc == SQL_SUCCESS, indicator == static_cast<SQLLEN>(data.size())) << "after " << read.size();
            EXPECT_GE(indicator, static_cast<SQLLEN>(data.size()));
            if (rc == SQL_SUCCESS_WITH_INFO) {
                EXPECT_EQ(data.size(), static_cast<size_t>(length - 1)) << "every byte is a character";
            }
            read += data;
        }
        ADD_FAILURE() << "the value never ended";
        return read;
    }

    static inline kyvo::test::ServerPerKind sServers;
};

// Texts of characters Mac Roman holds, written from narrow buffers and read
// back into narrow buffers by every road the fetch takes.
TEST_P(CharacterSetThroughDriverManagerTest, ANarrowParameterReadsBackAsTheSameBytes)
{
    const struct {
        std::string macRoman;
        std::wstring wide;
    } words[] = {
        {"\x83mile", L"\u00C9mile"},          {"na\x95ve", L"na\u00EFve"}, {"caf\x8E", L"caf\u00E9"},
        {"\x80rger \xA7", L"\u00C4rger \u00DF"}, {"plain", L"plain"},     {"\xDB 5 \xAA", L"\u20AC 5 \u2122"},
    };
    const int count = static_cast<int>(sizeof words / sizeof words[0]);
    for (int i = 0; i < count; ++i)
        Insert(i + 1, SQL_C_CHAR, words[i].macRoman);
    if (HasFailure())
        return;
    // The server holds the characters themselves.
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(WideOf(i + 1), words[i].wide) << i;

    // Bound, a whole rowset at a time and row by row.
    for (const size_t rowset : {static_cast<size_t>(count), size_t(1)}) {
        SCOPED_TRACE("rowsets of " + std::to_string(rowset));
        SQLCloseCursor(fStmt);
        ASSERT_EQ(SQLSetStmtAttr(fStmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)rowset, 0), SQL_SUCCESS);
        ASSERT_EQ(kyvo::test::ExecDirect(fStmt, "SELECT w FROM words ORDER BY id"), SQL_SUCCESS) << Records();
        std::vector<char> texts(static_cast<size_t>(count) * 32, kFill);
        std::vector<SQLLEN> lengths(static_cast<size_t>(count), -7);
        ASSERT_EQ(SQLBindCol(fStmt, 1, SQL_C_CHAR, texts.data(), 32, lengths.data()), SQL_SUCCESS);
        std::vector<std::string> read;
        while (read.size() < static_cast<size_t>(count)) {
            ASSERT_EQ(SQLFetch(fStmt), SQL_SUCCESS) << Records();
            for (size_t r = 0; r < rowset; ++r) {
                read.emplace_back(&texts[r * 32]);
                EXPECT_EQ(lengths[r], static_cast<SQLLEN>(read.back().size()));
            }
        }
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(read[static_cast<size_t>(i)], words[i].macRoman) << i;
        SQLFreeStmt(fStmt, SQL_UNBIND);
        ASSERT_EQ(SQLSetStmtAttr(fStmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)1, 0), SQL_SUCCESS);
    }

    // By SQLGetData, whole and in pieces of one byte.
    for (int i = 0; i < count; ++i) {
        OnRow(i + 1);
        if (HasFatalFailure())
            return;
        SQLLEN indicator = 0;
        EXPECT_EQ(Narrow(1, indicator), words[i].macRoman);
        EXPECT_EQ(indicator, static_cast<SQLLEN>(words[i].macRoman.size()));
        OnRow(i + 1);
        if (HasFatalFailure())
            return;
        EXPECT_EQ(NarrowInPieces([] { return SQLLEN(2); }), words[i].macRoman) << i;
    }

    // The information names the set.
    char collation[32] = {};
    SQLSMALLINT length = 0;
    ASSERT_EQ(SQLGetInfo(fDbc, SQL_COLLATION_SEQ, collation, sizeof collation, &length), SQL_SUCCESS);
    EXPECT_STREQ(collation, "MAC ROMAN");
}

// Regression test for issue 110 (item 8): a character Mac Roman cannot hold
// read as another one ('x²' as "x2") or as '?' without a word. ODBC's
// SQLGetData and SQLFetch give 22018 for a character with no representation
// in the buffer's set: SQLGetData writes nothing, whole or in pieces, and a
// bound rowset marks that row alone in error; the wide text reads it whole.
TEST_P(CharacterSetThroughDriverManagerTest, AValueWithACharacterTheSetCannotHoldIsRefused)
{
    const std::wstring lacking[] = {
        L"x\u00B2",          // ² (ICU's fallback wrote "2")
        L"2\u00D73",         // × ("*")
        L"a\u200Bb",         // an invisible one (written as nothing)
        L"\u65E5 \u00E9",    // 日 beside é, which Mac Roman holds
        L"\U0001F600",       // an emoji
    };
    const int count = static_cast<int>(sizeof lacking / sizeof lacking[0]);
    Insert(1, SQL_C_CHAR, "before");
    for (int i = 0; i < count; ++i)
        Insert(i + 2, SQL_C_WCHAR, "", lacking[i]);
    Insert(count + 2, SQL_C_CHAR, "after");
    if (HasFailure())
        return;
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(WideOf(i + 2), lacking[i]);
        // Whole, and a first piece of two bytes: refused, nothing written.
        for (const SQLLEN room : {SQLLEN(64), SQLLEN(2)}) {
            OnRow(i + 2);
            if (HasFatalFailure())
                return;
            std::string text(64, kFill);
            SQLLEN indicator = -7;
            EXPECT_EQ(SQLGetData(fStmt, 1, SQL_C_CHAR, text.data(), room, &indicator), SQL_ERROR);
            EXPECT_NE(Records().find("22018 "), std::string::npos) << Records();
            EXPECT_EQ(text, std::string(64, kFill));
            EXPECT_EQ(indicator, -7);
            // The value is still there, as wide text.
            SQLWCHAR wide[32] = {0};
            EXPECT_EQ(SQLGetData(fStmt, 1, SQL_C_WCHAR, wide, sizeof wide, &indicator), SQL_SUCCESS) << Records();
            EXPECT_EQ(std::wstring(reinterpret_cast<wchar_t*>(wide)), lacking[i]);
        }
    }

    // Bound: the rows it cannot hold are in error, the others read.
    SQLCloseCursor(fStmt);
    const size_t rows = static_cast<size_t>(count) + 2;
    ASSERT_EQ(SQLSetStmtAttr(fStmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)rows, 0), SQL_SUCCESS);
    std::vector<SQLUSMALLINT> statuses(rows, 99);
    ASSERT_EQ(SQLSetStmtAttr(fStmt, SQL_ATTR_ROW_STATUS_PTR, statuses.data(), 0), SQL_SUCCESS);
    ASSERT_EQ(kyvo::test::ExecDirect(fStmt, "SELECT w FROM words ORDER BY id"), SQL_SUCCESS) << Records();
    std::vector<char> texts(rows * 32, kFill);
    std::vector<SQLLEN> lengths(rows, -7);
    ASSERT_EQ(SQLBindCol(fStmt, 1, SQL_C_CHAR, texts.data(), 32, lengths.data()), SQL_SUCCESS);
    EXPECT_EQ(SQLFetch(fStmt), SQL_SUCCESS_WITH_INFO);
    EXPECT_NE(Records().find("22018 "), std::string::npos) << Records();
    EXPECT_EQ(statuses.front(), SQL_ROW_SUCCESS);
    EXPECT_EQ(std::string(&texts[0]), "before");
    for (size_t r = 1; r + 1 < rows; ++r)
        EXPECT_EQ(statuses[r], SQL_ROW_ERROR) << r;
    EXPECT_EQ(statuses.back(), SQL_ROW_SUCCESS);
    EXPECT_EQ(std::string(&texts[(rows - 1) * 32]), "after");
    SQLFreeStmt(fStmt, SQL_UNBIND);
    SQLCloseCursor(fStmt);
    SQLSetStmtAttr(fStmt, SQL_ATTR_ROW_STATUS_PTR, nullptr, 0);
    ASSERT_EQ(SQLSetStmtAttr(fStmt, SQL_ATTR_ROW_ARRAY_SIZE, (SQLPOINTER)1, 0), SQL_SUCCESS);

    // One row bound: the fetch fails.
    ASSERT_EQ(kyvo::test::ExecDirect(fStmt, "SELECT w FROM words WHERE id = 2"), SQL_SUCCESS) << Records();
    char one[32];
    SQLLEN length = 0;
    ASSERT_EQ(SQLBindCol(fStmt, 1, SQL_C_CHAR, one, sizeof one, &length), SQL_SUCCESS);
    EXPECT_EQ(SQLFetch(fStmt), SQL_ERROR);
    EXPECT_NE(Records().find("22018 "), std::string::npos) << Records();
    SQLFreeStmt(fStmt, SQL_UNBIND);
}

// A row changed through the cursor from a narrow buffer takes its text in
// the connection's set, as a parameter does.
TEST_P(CharacterSetThroughDriverManagerTest, TextSetThroughTheCursorIsReadInTheSameSet)
{
    Insert(1, SQL_C_CHAR, "old");
    if (HasFailure())
        return;
    SQLCloseCursor(fStmt);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetStmtAttr(fStmt, SQL_ATTR_USE_BOOKMARKS, (SQLPOINTER)SQL_UB_VARIABLE, 0)));
    ASSERT_EQ(SQLSetStmtAttr(fStmt, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_STATIC, 0), SQL_SUCCESS);
    ASSERT_EQ(kyvo::test::ExecDirect(fStmt, "SELECT w FROM words ORDER BY id"), SQL_SUCCESS) << Records();
    char text[16] = {};
    SQLLEN indicator = 0;
    ASSERT_EQ(SQLBindCol(fStmt, 1, SQL_C_CHAR, text, sizeof text, &indicator), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(fStmt), SQL_SUCCESS) << Records();
    std::strcpy(text, "na\x95ve \x83");
    indicator = SQL_NTS;
    ASSERT_EQ(SQLSetPos(fStmt, 1, SQL_UPDATE, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << Records();
    SQLFreeStmt(fStmt, SQL_UNBIND);
    EXPECT_EQ(WideOf(1), L"na\u00EFve \u00C9");
}

// Catalog results are read into narrow buffers in the connection's set too,
// and a name the set cannot hold is refused there as any value is (22018).
TEST_P(CharacterSetThroughDriverManagerTest, CatalogResultsAreInTheSameSet)
{
    std::wstring table = L"people";
    ASSERT_EQ(SQLColumnsW(fStmt, nullptr, 0, nullptr, 0, table.data(), SQL_NTS, nullptr, 0), SQL_SUCCESS) << Records();
    ASSERT_EQ(SQLFetch(fStmt), SQL_SUCCESS) << Records();
    SQLLEN indicator = 0;
    EXPECT_EQ(Narrow(4, indicator), "pr\x8Enom");
    EXPECT_EQ(indicator, 6);

    SQLCloseCursor(fStmt);
    table = L"\u0416";
    ASSERT_EQ(SQLColumnsW(fStmt, nullptr, 0, nullptr, 0, table.data(), SQL_NTS, nullptr, 0), SQL_SUCCESS) << Records();
    ASSERT_EQ(SQLFetch(fStmt), SQL_SUCCESS) << Records();
    char name[16] = {'Z'};
    indicator = -7;
    EXPECT_EQ(SQLGetData(fStmt, 3, SQL_C_CHAR, name, sizeof name, &indicator), SQL_ERROR);
    EXPECT_NE(Records().find("22018 "), std::string::npos) << Records();
    EXPECT_EQ(name[0], 'Z');
    SQLWCHAR wide[8] = {0};
    EXPECT_EQ(SQLGetData(fStmt, 3, SQL_C_WCHAR, wide, sizeof wide, &indicator), SQL_SUCCESS) << Records();
    EXPECT_EQ(std::wstring(reinterpret_cast<wchar_t*>(wide)), table);
}

// A long text read by SQLGetData in pieces of random lengths: the pieces make
// the whole text in Mac Roman, every piece as full as its buffer.
TEST_P(CharacterSetThroughDriverManagerTest, ALongTextInRandomPiecesMakesTheWholeText)
{
    std::mt19937 random(1107);
    std::wstring wide;
    std::string macRoman;
    for (int i = 0; i < 2000; ++i) {
        const auto& c = kCharacters[random() % (sizeof kCharacters / sizeof kCharacters[0])];
        wide += c.wide;
        macRoman += c.macRoman;
    }
    Insert(1, SQL_C_WCHAR, "", wide);
    if (HasFailure())
        return;
    // Pieces of one to a few bytes, and longer ones.
    OnRow(1);
    if (HasFatalFailure())
        return;
    const auto lengths = [&] {
        return random() % 3 == 0 ? SQLLEN(2 + random() % 60) : SQLLEN(2 + random() % 4);
    };
    EXPECT_EQ(NarrowInPieces(lengths), macRoman);
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Servers, CharacterSetThroughDriverManagerTest,
                         ::testing::Values(ServerKind::kOwn, ServerKind::kProtocolAlone),
                         kyvo::test::ServerKindName);
