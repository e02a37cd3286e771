// SQLGetData in pieces through the iODBC driver manager, against the
// project's server with its extensions and speaking the protocol alone: a
// narrow piece fills its buffer, BufferLength - 1 bytes, splitting a
// character's bytes between pieces where it must, a wide piece holds whole
// characters, a wide buffer with room for no character asks the length left
// without moving on, long texts and blobs read in pieces of random lengths,
// as text, wide text, bytes and hexadecimal text, make exactly the value
// read whole,
// a value whose reading failed is read again as another C type, an empty
// text is read after a length probe, and a value read on in another C type
// goes on at the same character.
#include "CValues_p.h"
#include "DriverManagerFixture_p.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using kyvo::test::Hex;
using kyvo::test::ServerKind;

namespace {

// 'Zoë ☃ 𝄞': characters of one, two, three and four bytes in UTF-8.
const std::string kShort = "Zo\xC3\xAB \xE2\x98\x83 \xF0\x9D\x84\x9E";
const std::wstring kShortWide = L"Zo\u00EB \u2603 \U0001D11E";

// Characters beyond ASCII, of two, three and four bytes in UTF-8.
const struct {
    const char* utf8;
    wchar_t wide;
} kBeyondASCII[] = {
    {"\xC3\xA9", 0xE9},
    {"\xC3\x9F", 0xDF},
    {"\xD0\x96", 0x416},
    {"\xD7\x90", 0x5D0},
    {"\xE2\x82\xAC", 0x20AC},
    {"\xE2\x98\x83", 0x2603},
    {"\xE6\x97\xA5", 0x65E5},
    {"\xEF\xBF\xBD", 0xFFFD},
    {"\xF0\x9D\x84\x9E", 0x1D11E},
    {"\xF0\x9F\x98\x80", 0x1F600},
    {"\xF0\xA0\x80\x8B", 0x2000B},
    {"\xF4\x8F\xBF\xBD", 0x10FFFD},
};

// A long text of random characters (ASCII and those above) and a long blob
// of random bytes, the same in every run.
struct LongValues {
    std::string text;   // UTF-8
    std::wstring wide;  // the same characters
    std::string blob;
    std::string hex;    // the blob as upper-case hexadecimal digits

    LongValues()
    {
        std::mt19937 random(424242);
        std::uniform_int_distribution<int> pick(0, 99);
        for (int i = 0; i < 20000; ++i) {
            if (pick(random) < 55) {
                const auto c = static_cast<char>(0x20 + random() % 0x5F);
                text += c;
                wide += static_cast<wchar_t>(c);
            } else {
                const auto& c = kBeyondASCII[random() % (sizeof kBeyondASCII / sizeof kBeyondASCII[0])];
                text += c.utf8;
                wide += c.wide;
            }
        }
        for (int i = 0; i < 30001; ++i)
            blob += static_cast<char>(static_cast<uint8_t>(random()));
        hex = Hex(blob);
    }
};

const LongValues& Long()
{
    static const LongValues sValues;
    return sValues;
}

std::string InitSql()
{
    std::string text;
    for (char c : Long().text)
        text += c == '\'' ? std::string("''") : std::string(1, c);
    return "CREATE TABLE pieces (id INTEGER, t TEXT, b BLOB);"
           "INSERT INTO pieces VALUES (1, '" + kShort + "', X'00FF10');"
           "INSERT INTO pieces VALUES (2, '" + text + "', X'" + Long().hex + "');"
           "INSERT INTO pieces VALUES (3, '', X'');"
           // Long texts of characters of two, three and four bytes in UTF-8.
           "INSERT INTO pieces VALUES (4, replace(hex(zeroblob(5000)), '00', '\xC3\xA7'), X'');"
           "INSERT INTO pieces VALUES (5, replace(hex(zeroblob(3333)), '00', '\xE2\x82\xAC'), X'');"
           "INSERT INTO pieces VALUES (6, replace(hex(zeroblob(2500)), '00', '\xF0\x9D\x84\x9E'), X'');"
           "INSERT INTO pieces VALUES (7, replace(hex(zeroblob(1111)), '00', 'a\xC3\xA7\xE2\x82\xAC\xF0\x9D\x84\x9E'),"
           " X'');"
           "CREATE TABLE fallback (t TEXT, big INTEGER, n INTEGER, z TEXT);"
           "INSERT INTO fallback VALUES ('abc', 99999999999, 7, NULL);";
}

std::string WideBytes(const std::wstring& inText)
{
    return std::string(reinterpret_cast<const char*>(inText.data()), inText.size() * sizeof(wchar_t));
}

template <class Text>
Text Repeated(const Text& inText, size_t inTimes)
{
    Text text;
    for (size_t i = 0; i < inTimes; ++i)
        text += inText;
    return text;
}
std::string Repeated(const char* inText, size_t inTimes) { return Repeated(std::string(inText), inTimes); }
std::wstring Repeated(const wchar_t* inText, size_t inTimes) { return Repeated(std::wstring(inText), inTimes); }

constexpr char kFill = '\x5A';

class GetDataThroughDriverManagerTest : public kyvo::test::DriverManagerFixture,
                                        public ::testing::WithParamInterface<ServerKind> {
protected:
    static void TearDownTestSuite() { sServers.Stop(); }

    void SetUp() override
    {
        ConnectTo(sServers.For(GetParam(), InitSql()), "KyvoPieces");
    }

    // Positions on the row of "pieces" whose id is inId.
    void OnRow(int inId)
    {
        SQLCloseCursor(fStmt);
        ASSERT_EQ(kyvo::test::ExecDirect(fStmt, "SELECT t, b FROM pieces WHERE id = " + std::to_string(inId)),
                  SQL_SUCCESS)
            << Records();
        ASSERT_EQ(SQLFetchScroll(fStmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS) << Records();
    }

    // Reads a column in pieces until SQL_SUCCESS, each piece into a buffer of
    // the length inLengths gives for it, and answers the data of the pieces
    // (without terminators). Every piece must report the length of what is
    // left (inWhole less what came before), each but the last must fill its
    // buffer, less the terminator (text: BufferLength - 1 bytes narrow, whole
    // 4-byte characters wide) with 01004, and the call after the last one
    // answers SQL_NO_DATA.
    template <class Lengths>
    std::string ReadInPieces(SQLUSMALLINT inColumn, SQLSMALLINT inCType, size_t inWhole, Lengths inLengths)
    {
        const size_t unit = inCType == SQL_C_CHAR ? 1 : inCType == SQL_C_WCHAR ? sizeof(wchar_t) : 0;
        std::string read;
        for (int calls = 0; calls < 100000; ++calls) {
            const SQLLEN length = inLengths();
            std::string piece(static_cast<size_t>(length) + 8, kFill);
            SQLLEN indicator = -7;
            const SQLRETURN rc = SQLGetData(fStmt, inColumn, inCType, piece.data(), length, &indicator);
            EXPECT_TRUE(rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) << rc << " " << Records();
            if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO)
                return read;
            EXPECT_EQ(piece.substr(static_cast<size_t>(length)), std::string(8, kFill)) << "written past the buffer";
            EXPECT_EQ(indicator, static_cast<SQLLEN>(inWhole - read.size())) << "after " << read.size() << " bytes";
            // What the piece holds: all of what is left when it fits, else
            // the buffer less its terminator, which ends it.
            const size_t left = inWhole - read.size();
            size_t held = 0;
            if (rc == SQL_SUCCESS) {
                held = left;
            } else {
                EXPECT_EQ(Records().substr(0, 5), "01004") << Records();
                held = unit == 0 ? static_cast<size_t>(length) : (static_cast<size_t>(length) / unit - 1) * unit;
                EXPECT_EQ(piece.substr(held, unit), std::string(unit, '\0')) << "no terminator after the piece";
                EXPECT_GT(held, 0u) << "a piece that gives nothing, after " << read.size() << " bytes";
                if (held == 0)
                    return read;
            }
            read += piece.substr(0, held);
            if (rc == SQL_SUCCESS) {
                std::string after(8, kFill);
                EXPECT_EQ(SQLGetData(fStmt, inColumn, inCType, after.data(), 8, &indicator), SQL_NO_DATA);
                return read;
            }
        }
        ADD_FAILURE() << "the value never ended";
        return read;
    }

    static inline kyvo::test::ServerPerKind sServers;
};

} // namespace

// A narrow piece fills its buffer less the terminator, BufferLength - 1
// bytes, whatever character its end falls in: the next piece goes on with
// the rest of that character's bytes, and the pieces joined are the text's
// bytes. A wide piece holds BufferLength / 4 - 1 characters, a character
// above U+FFFF one 4-byte unit. (pyodbc reads on that rule: pieces that
// stopped short put terminators and stale bytes into its values.)
TEST_P(GetDataThroughDriverManagerTest, NarrowPiecesFillTheirBufferWholeCharactersOrNot)
{
    OnRow(1);
    if (HasFatalFailure())
        return;
    // In 4-byte buffers, three bytes and the terminator.
    const std::vector<std::string> expected = {"Zo\xC3", "\xAB \xE2", "\x98\x83 ", "\xF0\x9D\x84", "\x9E"};
    std::vector<std::string> pieces;
    SQLLEN indicator = 0;
    for (int calls = 0; calls < 20; ++calls) {
        char piece[4];
        const SQLRETURN rc = SQLGetData(fStmt, 1, SQL_C_CHAR, piece, sizeof piece, &indicator);
        if (rc == SQL_NO_DATA)
            break;
        ASSERT_TRUE(rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) << Records();
        pieces.emplace_back(piece);
    }
    EXPECT_EQ(pieces, expected);

    // Every buffer length from the smallest that holds a byte of data, and
    // buffers of 4096 bytes and a few more, whose ends long texts of
    // characters of two, three and four bytes cross at every place.
    const struct {
        int row;
        std::string text;
        std::wstring wide;
    } texts[] = {
        {1, kShort, kShortWide},
        {4, Repeated("\xC3\xA7", 5000), std::wstring(5000, L'\u00E7')},
        {5, Repeated("\xE2\x82\xAC", 3333), std::wstring(3333, L'\u20AC')},
        {6, Repeated("\xF0\x9D\x84\x9E", 2500), std::wstring(2500, static_cast<wchar_t>(0x1D11E))},
        {7, Repeated("a\xC3\xA7\xE2\x82\xAC\xF0\x9D\x84\x9E", 1111), Repeated(L"a\u00E7\u20AC\U0001D11E", 1111)},
    };
    for (const auto& text : texts) {
        std::vector<SQLLEN> lengths = {4096, 4097, 4098, 4099};
        for (SQLLEN length = 2; text.row == 1 && length <= 16; ++length)
            lengths.push_back(length);
        for (const SQLLEN length : lengths) {
            SCOPED_TRACE("row " + std::to_string(text.row) + " in pieces of " + std::to_string(length));
            OnRow(text.row);
            if (HasFatalFailure())
                return;
            EXPECT_EQ(Hex(ReadInPieces(1, SQL_C_CHAR, text.text.size(), [&] { return length; })), Hex(text.text));
            if (length < 8)
                continue;
            OnRow(text.row);
            if (HasFatalFailure())
                return;
            EXPECT_TRUE(ReadInPieces(1, SQL_C_WCHAR, text.wide.size() * sizeof(wchar_t), [&] { return length; }) ==
                        WideBytes(text.wide));
        }
    }
}

// A wide buffer of fewer than 8 bytes holds no character besides its
// terminator: as SQL_C_WCHAR it asks the length left, with 01004, the
// terminator written when it fits, and the reading stays where it stood.
TEST_P(GetDataThroughDriverManagerTest, AWideBufferWithoutRoomForACharacterAsksTheLength)
{
    const SQLLEN whole = static_cast<SQLLEN>(kShortWide.size() * sizeof(wchar_t));
    for (SQLSMALLINT cType : {SQL_C_WCHAR}) {
        SCOPED_TRACE("C type " + std::to_string(cType));
        OnRow(1);
        if (HasFatalFailure())
            return;
        // Before any character, and after the first one.
        for (SQLLEN read : {SQLLEN(0), SQLLEN(sizeof(wchar_t))}) {
            if (read > 0) {
                SQLWCHAR first[2] = {};
                SQLLEN indicator = 0;
                ASSERT_EQ(SQLGetData(fStmt, 1, cType, first, sizeof first, &indicator), SQL_SUCCESS_WITH_INFO);
                ASSERT_EQ(first[0], static_cast<SQLWCHAR>(kShortWide[0]));
            }
            for (SQLLEN length : {0, 1, 3, 4, 7}) {
                SCOPED_TRACE("buffer of " + std::to_string(length) + " after " + std::to_string(read));
                std::string buffer(8, kFill);
                SQLLEN indicator = -7;
                EXPECT_EQ(SQLGetData(fStmt, 1, cType, buffer.data(), length, &indicator), SQL_SUCCESS_WITH_INFO)
                    << Records();
                EXPECT_EQ(Records().substr(0, 5), "01004") << Records();
                EXPECT_EQ(indicator, whole - read);
                // The buffer zeroed: the terminator when it fits, and a
                // cut piece zeroes what follows it.
                const std::string written(static_cast<size_t>(length), '\0');
                EXPECT_EQ(Hex(buffer), Hex(written + std::string(8 - written.size(), kFill)));
            }
        }
        // The reading goes on where it stood, one character a piece.
        EXPECT_EQ(ReadInPieces(1, SQL_C_WCHAR, static_cast<size_t>(whole) - sizeof(wchar_t), [] { return SQLLEN(8); }),
                  WideBytes(kShortWide.substr(1)));
    }

    // An empty text fits a buffer of its terminator alone.
    OnRow(3);
    if (HasFatalFailure())
        return;
    SQLWCHAR buffer[2] = {0x5A5A, 0x5A5A};
    SQLLEN indicator = -7;
    EXPECT_EQ(SQLGetData(fStmt, 1, SQL_C_WCHAR, buffer, 4, &indicator), SQL_SUCCESS) << Records();
    EXPECT_EQ(indicator, 0);
    EXPECT_EQ(buffer[0], 0u);
}

// A reading that fails leaves the column unread: it is read again as
// another C type, whatever made the first reading fail.
TEST_P(GetDataThroughDriverManagerTest, AFailedReadingLeavesTheColumnUnread)
{
    const struct {
        SQLUSMALLINT column;
        SQLSMALLINT failingType;
        bool withIndicator;
        const char* state;
        SQLSMALLINT cType; // then read as this C type...
        const char* text;  // ...giving this text (as SQL_C_CHAR) or "NULL"
        SQLBIGINT number;  // ...or this number (as SQL_C_SBIGINT)
    } cases[] = {
        {1, SQL_C_SLONG, true, "22018", SQL_C_CHAR, "abc", 0},
        {1, SQL_C_TYPE_DATE, true, "22018", SQL_C_CHAR, "abc", 0},
        {2, SQL_C_SSHORT, true, "22003", SQL_C_SBIGINT, nullptr, 99999999999},
        {3, SQL_C_GUID, true, "07006", SQL_C_SBIGINT, nullptr, 7},
        {4, SQL_C_CHAR, false, "22002", SQL_C_CHAR, "NULL", 0},
    };
    for (const auto& reading : cases) {
        SCOPED_TRACE("column " + std::to_string(reading.column) + " as C type " +
                     std::to_string(reading.failingType));
        SQLCloseCursor(fStmt);
        ASSERT_EQ(kyvo::test::ExecDirect(fStmt, "SELECT t, big, n, z FROM fallback"), SQL_SUCCESS) << Records();
        ASSERT_EQ(SQLFetch(fStmt), SQL_SUCCESS) << Records();
        // Twice: the failed reading itself moves nothing either.
        for (int attempt = 0; attempt < 2; ++attempt) {
            char failed[64] = {};
            SQLLEN indicator = 0;
            EXPECT_EQ(SQLGetData(fStmt, reading.column, reading.failingType, failed, sizeof failed,
                                 reading.withIndicator ? &indicator : nullptr),
                      SQL_ERROR);
            EXPECT_EQ(Records().substr(0, 5), reading.state) << Records();
        }
        SQLLEN indicator = 0;
        if (reading.cType == SQL_C_CHAR) {
            char text[16] = {};
            EXPECT_EQ(SQLGetData(fStmt, reading.column, SQL_C_CHAR, text, sizeof text, &indicator), SQL_SUCCESS)
                << Records();
            EXPECT_EQ(indicator == SQL_NULL_DATA ? std::string("NULL") : std::string(text), reading.text);
        } else {
            SQLBIGINT number = 0;
            EXPECT_EQ(SQLGetData(fStmt, reading.column, SQL_C_SBIGINT, &number, 0, &indicator), SQL_SUCCESS)
                << Records();
            EXPECT_EQ(number, reading.number);
        }
    }
}

// Long values read in pieces of random lengths, down to the smallest that
// takes data, as every C type that reads in pieces: the pieces make exactly
// the value read whole. Reading another column, or fetching the row again,
// starts the value over.
TEST_P(GetDataThroughDriverManagerTest, LongValuesInRandomPiecesMakeTheWholeValue)
{
    // Static: the row is fetched again from the first rowset below.
    ASSERT_EQ(SQLSetStmtAttrW(fStmt, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_STATIC, 0), SQL_SUCCESS);
    const LongValues& values = Long();
    const struct {
        SQLUSMALLINT column;
        SQLSMALLINT cType;
        std::string whole;
        SQLLEN smallest;
    } readings[] = {
        {1, SQL_C_CHAR, values.text, 2},
        {1, SQL_C_WCHAR, WideBytes(values.wide), 8},
        {1, SQL_C_BINARY, values.text, 1},
        {2, SQL_C_BINARY, values.blob, 1},
        {2, SQL_C_CHAR, values.hex, 2},
        {2, SQL_C_WCHAR, WideBytes(std::wstring(values.hex.begin(), values.hex.end())), 8},
    };
    std::mt19937 random(7);
    for (const auto& reading : readings) {
        SCOPED_TRACE("column " + std::to_string(reading.column) + " as C type " + std::to_string(reading.cType));
        OnRow(2);
        if (HasFatalFailure())
            return;
        // Lengths from tiny to a few kilobytes, odd ones among them.
        const auto lengths = [&] {
            const int kind = static_cast<int>(random() % 4);
            return kind == 0 ? reading.smallest + static_cast<SQLLEN>(random() % 7)
                             : reading.smallest + static_cast<SQLLEN>(random() % (kind == 3 ? 4001 : 301));
        };
        const std::string read = ReadInPieces(reading.column, reading.cType, reading.whole.size(), lengths);
        ASSERT_EQ(read.size(), reading.whole.size());
        EXPECT_TRUE(read == reading.whole) << "the pieces differ from the value";
    }

    // Part of the text, the other column, then the text again: from its start.
    OnRow(2);
    if (HasFatalFailure())
        return;
    std::string part(101, kFill);
    SQLLEN indicator = 0;
    ASSERT_EQ(SQLGetData(fStmt, 1, SQL_C_CHAR, part.data(), 101, &indicator), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(indicator, static_cast<SQLLEN>(values.text.size()));
    std::string blob(values.blob.size(), kFill);
    ASSERT_EQ(SQLGetData(fStmt, 2, SQL_C_BINARY, blob.data(), static_cast<SQLLEN>(blob.size()), &indicator),
              SQL_SUCCESS);
    EXPECT_TRUE(blob == values.blob);
    std::string again(values.text.size() + 1, kFill);
    ASSERT_EQ(SQLGetData(fStmt, 1, SQL_C_CHAR, again.data(), static_cast<SQLLEN>(again.size()), &indicator),
              SQL_SUCCESS);
    EXPECT_EQ(indicator, static_cast<SQLLEN>(values.text.size()));
    EXPECT_TRUE(again.substr(0, values.text.size()) == values.text);

    // The text read to its end gives no more; fetched again, part of it,
    // fetched again, the text from its start.
    EXPECT_EQ(SQLGetData(fStmt, 1, SQL_C_CHAR, part.data(), 101, &indicator), SQL_NO_DATA);
    ASSERT_EQ(SQLFetchScroll(fStmt, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << Records();
    ASSERT_EQ(SQLGetData(fStmt, 1, SQL_C_CHAR, part.data(), 101, &indicator), SQL_SUCCESS_WITH_INFO);
    ASSERT_EQ(SQLGetData(fStmt, 1, SQL_C_CHAR, part.data(), 101, &indicator), SQL_SUCCESS_WITH_INFO);
    ASSERT_EQ(SQLFetchScroll(fStmt, SQL_FETCH_FIRST, 0), SQL_SUCCESS) << Records();
    ASSERT_EQ(SQLGetData(fStmt, 1, SQL_C_CHAR, again.data(), static_cast<SQLLEN>(again.size()), &indicator),
              SQL_SUCCESS);
    EXPECT_TRUE(again.substr(0, values.text.size()) == values.text);
}

namespace {

// The C types a text is read in pieces as; SQL_C_DEFAULT is SQL_C_CHAR for
// text, which is described as SQL_VARCHAR.
const SQLSMALLINT kPieceTypes[] = {SQL_C_CHAR, SQL_C_WCHAR, SQL_C_DEFAULT, SQL_C_BINARY};

bool IsWide(SQLSMALLINT inCType) { return inCType == SQL_C_WCHAR; }
bool IsNarrow(SQLSMALLINT inCType) { return inCType == SQL_C_CHAR || inCType == SQL_C_DEFAULT; }

// The smallest buffer that takes data besides the terminator.
SQLLEN Smallest(SQLSMALLINT inCType) { return IsWide(inCType) ? 8 : IsNarrow(inCType) ? 2 : 1; }

bool IsContinuation(char inByte) { return (static_cast<unsigned char>(inByte) & 0xC0) == 0x80; }

// The bytes of the UTF-8 character that starts with inLead.
size_t CharacterBytes(char inLead)
{
    const auto lead = static_cast<unsigned char>(inLead);
    return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// The characters of UTF-8 text, up to a character cut at its end.
std::wstring Decoded(const std::string& inText)
{
    std::wstring wide;
    for (size_t i = 0; i < inText.size();) {
        const auto lead = static_cast<unsigned char>(inText[i]);
        const size_t count = CharacterBytes(inText[i]);
        if (i + count > inText.size())
            break;
        uint32_t c = count == 1 ? lead : lead & (0x7F >> count);
        for (size_t k = 1; k < count; ++k)
            c = (c << 6) | (static_cast<unsigned char>(inText[i + k]) & 0x3F);
        wide += static_cast<wchar_t>(c);
        i += count;
    }
    return wide;
}

// A text value read through SQLGetData: the value in UTF-8 (narrow text and
// bytes are its bytes), how far the pieces went, and the pieces themselves:
// the characters of those before the last narrow ones, and the bytes of
// those (wide text goes on only after a whole character).
struct Reading {
    std::string value;
    size_t at = 0;        // bytes of the value delivered
    std::wstring pieces;  // the characters the pieces held...
    std::string narrow;   // ...and the bytes of the narrow pieces after them
    bool done = false;    // the whole value, terminator and all, was delivered

    std::wstring Read() const { return pieces + Decoded(narrow); }
};

// One call of SQLGetData on the column as inCType into a buffer of inLength
// bytes, checked byte for byte against what the rules give from the place
// the reading stands at: the length of what is left in the C type's own
// measure; the rest with its terminator when it fits; else, as SQL_C_CHAR,
// the buffer full less its terminator, as wide text the whole characters
// that fit (none in fewer than 8 bytes), as bytes the buffer full, with
// 01004 and a cut text's buffer zeroed after its piece. Wide text cannot go on from
// inside a character: HY000, and nothing moves. After the whole value: no
// data. The reading moves on by what was delivered.
SQLRETURN Step(SQLHSTMT inStmt, SQLUSMALLINT inColumn, SQLSMALLINT inCType, SQLLEN inLength, Reading& ioReading)
{
    const std::string& value = ioReading.value;
    const bool wide = IsWide(inCType);
    const size_t terminator = wide ? sizeof(wchar_t) : IsNarrow(inCType) ? 1 : 0;
    constexpr size_t kGuard = 8;
    std::string buffer(static_cast<size_t>(inLength) + kGuard, kFill);
    SQLLEN indicator = -7;
    const SQLRETURN rc = SQLGetData(inStmt, inColumn, inCType, buffer.data(), inLength, &indicator);
    const std::string trace = "as C type " + std::to_string(inCType) + " into " + std::to_string(inLength) +
                              " bytes after " + std::to_string(ioReading.at) + " bytes";
    if (ioReading.done) {
        EXPECT_EQ(rc, SQL_NO_DATA) << trace;
        return rc;
    }
    const std::string rest = value.substr(ioReading.at);
    const bool between = rest.empty() || !IsContinuation(rest[0]);
    if (wide && !between) {
        EXPECT_EQ(rc, SQL_ERROR) << trace;
        EXPECT_EQ(kyvo::test::Records(SQL_HANDLE_STMT, inStmt).substr(0, 5), "HY000") << trace;
        EXPECT_EQ(indicator, -7) << trace;
        EXPECT_EQ(buffer, std::string(buffer.size(), kFill)) << trace;
        return rc;
    }
    const std::wstring restChars = wide ? Decoded(rest) : std::wstring();
    const size_t left = wide ? restChars.size() * sizeof(wchar_t) : rest.size();
    const bool fits = left + terminator <= static_cast<size_t>(inLength);

    // The buffer as the rules have it, and the bytes of the value it delivers.
    std::string expected(buffer.size(), kFill);
    size_t delivered = 0;
    size_t deliveredChars = 0;
    if (wide) {
        const size_t room = static_cast<size_t>(std::max<SQLLEN>(inLength / 4 - 1, 0));
        const size_t count = fits ? restChars.size() : room;
        std::wstring units = restChars.substr(0, count);
        std::string bytes(reinterpret_cast<const char*>(units.c_str()), (units.size() + 1) * sizeof(wchar_t));
        if (!fits)
            bytes.resize(static_cast<size_t>(inLength), '\0');
        expected.replace(0, bytes.size(), bytes);
        deliveredChars = count;
        for (size_t k = 0; k < count; ++k)
            delivered += CharacterBytes(rest[delivered]);
    } else if (inCType == SQL_C_BINARY) {
        delivered = std::min(rest.size(), static_cast<size_t>(inLength));
        expected.replace(0, delivered, rest.substr(0, delivered));
    } else {
        const size_t room = static_cast<size_t>(std::max<SQLLEN>(inLength - 1, 0));
        if (fits) {
            delivered = rest.size();
            expected.replace(0, rest.size() + 1, rest + '\0');
        } else {
            delivered = room;
            std::string bytes = rest.substr(0, delivered);
            bytes.resize(static_cast<size_t>(inLength), '\0');
            expected.replace(0, bytes.size(), bytes);
        }
    }

    EXPECT_EQ(rc, fits ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO)
        << trace << " " << kyvo::test::Records(SQL_HANDLE_STMT, inStmt);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO)
        return rc;
    if (!fits) {
        EXPECT_EQ(kyvo::test::Records(SQL_HANDLE_STMT, inStmt).substr(0, 5), "01004") << trace;
    }
    EXPECT_EQ(indicator, static_cast<SQLLEN>(left)) << trace;
    EXPECT_EQ(Hex(buffer), Hex(expected)) << trace;
    if (wide) {
        std::wstring units(deliveredChars, L'\0');
        std::memcpy(units.data(), buffer.data(), deliveredChars * sizeof(wchar_t));
        ioReading.pieces = ioReading.Read() + units;
        ioReading.narrow.clear();
    } else {
        ioReading.narrow += buffer.substr(0, delivered);
    }
    ioReading.at += delivered;
    ioReading.done = fits;
    return rc;
}

} // namespace

// An empty text is read whole, with its terminator, by the first call that
// has room for the terminator, whatever length probes came before; then no
// data. As bytes it has no terminator: the first call gives it. (Issue 72.)
TEST_P(GetDataThroughDriverManagerTest, AnEmptyTextIsReadAfterALengthProbe)
{
    const struct {
        SQLSMALLINT probeType;
        SQLLEN probe;
        SQLSMALLINT cType; // then read as this C type
    } cases[] = {
        {SQL_C_CHAR, 0, SQL_C_CHAR},     {SQL_C_WCHAR, 0, SQL_C_WCHAR},   {SQL_C_WCHAR, 1, SQL_C_WCHAR},
        {SQL_C_WCHAR, 3, SQL_C_WCHAR},   {SQL_C_DEFAULT, 0, SQL_C_DEFAULT}, {SQL_C_CHAR, 0, SQL_C_WCHAR},
        {SQL_C_WCHAR, 3, SQL_C_CHAR},    {SQL_C_CHAR, 0, SQL_C_BINARY},   {SQL_C_BINARY, 0, SQL_C_CHAR},
    };
    for (const auto& reading : cases) {
        SCOPED_TRACE("probe of " + std::to_string(reading.probe) + " bytes as C type " +
                     std::to_string(reading.probeType) + ", then C type " + std::to_string(reading.cType));
        OnRow(3);
        if (HasFatalFailure())
            return;
        Reading empty;
        Step(fStmt, 1, reading.probeType, reading.probe, empty);
        EXPECT_EQ(empty.done, reading.probeType == SQL_C_BINARY);
        for (int call = 0; call < 2; ++call)
            Step(fStmt, 1, reading.cType, 4, empty);
        EXPECT_TRUE(empty.done);
    }
}

// A text read on in another C type goes on at the same character: every
// pair of SQL_C_CHAR, SQL_C_WCHAR, SQL_C_DEFAULT and SQL_C_BINARY, from
// every place a first piece (and a piece of one byte after it) can stop,
// with length probes in the new type before each piece. The pieces make
// the value. Where narrow text or bytes stopped inside a character, wide
// text is refused (HY000) and the reading goes on as before. (Issue 72.)
TEST_P(GetDataThroughDriverManagerTest, ATextReadOnInAnotherCTypeGoesOnAtTheSameCharacter)
{
    for (const int row : {1, 3}) {
        OnRow(row);
        if (HasFatalFailure())
            return;
        const std::string value = row == 1 ? kShort : std::string();
        for (const SQLSMALLINT first : kPieceTypes) {
            for (const SQLSMALLINT then : kPieceTypes) {
                for (SQLLEN length = 0; length <= 40; ++length) {
                    for (const bool byteMore : {false, true}) {
                        SCOPED_TRACE("row " + std::to_string(row) + ": " + std::to_string(length) +
                                     " bytes as C type " + std::to_string(first) +
                                     (byteMore ? " and the smallest piece" : "") + ", then C type " +
                                     std::to_string(then));
                        // Reading the other column starts this one over.
                        char other[64];
                        SQLLEN indicator = 0;
                        ASSERT_EQ(SQLGetData(fStmt, 2, SQL_C_BINARY, other, sizeof other, &indicator), SQL_SUCCESS)
                            << Records();
                        Reading reading;
                        reading.value = value;
                        Step(fStmt, 1, first, length, reading);
                        if (byteMore)
                            Step(fStmt, 1, first, Smallest(first), reading);
                        for (int call = 0; !reading.done && call < 60; ++call) {
                            // A probe: no buffer, or one too small for data.
                            Step(fStmt, 1, then, call % 2 == 0 ? 0 : Smallest(then) - 1, reading);
                            if (Step(fStmt, 1, then, Smallest(then) + call % 4, reading) == SQL_ERROR)
                                Step(fStmt, 1, first, Smallest(first), reading);
                            if (HasFailure())
                                return;
                        }
                        ASSERT_TRUE(reading.done);
                        EXPECT_EQ(Hex(WideBytes(reading.Read())), Hex(WideBytes(Decoded(value))));
                        Step(fStmt, 1, first, 64, reading);
                        Step(fStmt, 1, then, 64, reading);
                    }
                }
            }
        }
    }
}

// A blob read on in another C type goes on at the same place of its
// hexadecimal text, two digits a byte: as bytes only after a whole byte's
// digits (else HY000, and nothing moves). A number read on as bytes gives
// its whole binary form, as its own C type would, whatever of its text was
// read. (Issue 72.)
TEST_P(GetDataThroughDriverManagerTest, ABlobOrANumberReadOnInAnotherCType)
{
    struct Call {
        SQLSMALLINT cType;
        SQLLEN length;
        SQLRETURN rc;
        SQLLEN indicator;  // when the call succeeds
        std::string bytes; // what the buffer holds then (the rest untouched)
    };
    const std::string ffWide = WideBytes(L"FF") + std::string(4, '\0');
    const std::string real = kyvo::test::Bytes(SQLDOUBLE{1234.5678});
    const struct {
        const char* sql;
        std::vector<Call> calls;
    } readings[] = {
        {"SELECT b FROM pieces WHERE id = 1",
         {{SQL_C_CHAR, 4, SQL_SUCCESS_WITH_INFO, 6, std::string("00F\0", 4)},
          {SQL_C_BINARY, 8, SQL_ERROR, 0, ""},
          {SQL_C_CHAR, 2, SQL_SUCCESS_WITH_INFO, 3, std::string("F\0", 2)},
          {SQL_C_BINARY, 8, SQL_SUCCESS, 1, "\x10"},
          {SQL_C_CHAR, 8, SQL_NO_DATA, 0, ""}}},
        {"SELECT b FROM pieces WHERE id = 1",
         {{SQL_C_WCHAR, 12, SQL_SUCCESS_WITH_INFO, 24, WideBytes(L"00") + std::string(4, '\0')},
          {SQL_C_BINARY, 1, SQL_SUCCESS_WITH_INFO, 2, "\xFF"},
          {SQL_C_DEFAULT, 8, SQL_SUCCESS, 1, "\x10"},
          {SQL_C_WCHAR, 8, SQL_NO_DATA, 0, ""}}},
        {"SELECT b FROM pieces WHERE id = 1",
         {{SQL_C_BINARY, 1, SQL_SUCCESS_WITH_INFO, 3, std::string(1, '\0')},
          {SQL_C_WCHAR, 12, SQL_SUCCESS_WITH_INFO, 16, ffWide},
          {SQL_C_CHAR, 1, SQL_SUCCESS_WITH_INFO, 2, std::string(1, '\0')},
          {SQL_C_CHAR, 3, SQL_SUCCESS, 2, std::string("10\0", 3)}}},
        {"SELECT 1234.5678 FROM fallback",
         {{SQL_C_CHAR, 6, SQL_SUCCESS_WITH_INFO, 9, std::string("1234.\0", 6)},
          {SQL_C_BINARY, 16, SQL_SUCCESS, 8, real},
          {SQL_C_CHAR, 8, SQL_NO_DATA, 0, ""}}},
        {"SELECT 1234.5678 FROM fallback",
         {{SQL_C_CHAR, 6, SQL_SUCCESS_WITH_INFO, 9, std::string("1234.\0", 6)},
          {SQL_C_DOUBLE, 8, SQL_SUCCESS, 8, real},
          {SQL_C_BINARY, 8, SQL_NO_DATA, 0, ""}}},
    };
    for (const auto& reading : readings) {
        SQLCloseCursor(fStmt);
        ASSERT_EQ(kyvo::test::ExecDirect(fStmt, reading.sql), SQL_SUCCESS) << Records();
        ASSERT_EQ(SQLFetch(fStmt), SQL_SUCCESS) << Records();
        for (size_t i = 0; i < reading.calls.size(); ++i) {
            const Call& call = reading.calls[i];
            SCOPED_TRACE(std::string(reading.sql) + ", call " + std::to_string(i + 1));
            std::string buffer(static_cast<size_t>(call.length) + 8, kFill);
            SQLLEN indicator = -7;
            EXPECT_EQ(SQLGetData(fStmt, 1, call.cType, buffer.data(), call.length, &indicator), call.rc)
                << Records();
            if (call.rc == SQL_ERROR) {
                EXPECT_EQ(Records().substr(0, 5), "HY000") << Records();
            }
            if (call.rc != SQL_SUCCESS && call.rc != SQL_SUCCESS_WITH_INFO) {
                EXPECT_EQ(indicator, -7);
                EXPECT_EQ(buffer, std::string(buffer.size(), kFill));
                continue;
            }
            EXPECT_EQ(indicator, call.indicator);
            EXPECT_EQ(Hex(buffer), Hex(call.bytes + std::string(buffer.size() - call.bytes.size(), kFill)));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, GetDataThroughDriverManagerTest,
                         ::testing::Values(ServerKind::kOwn, ServerKind::kProtocolAlone),
                         kyvo::test::ServerKindName);
