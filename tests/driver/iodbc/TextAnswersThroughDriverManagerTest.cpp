// Text answers and diagnostics through the iODBC driver manager against the
// project's server. A text answer (information, SQLNativeSql, a connection's
// text attribute read back) reports the whole text's length, writes what fits
// of it and says 01004 when it had to cut; a null buffer or a buffer length
// of 0 asks for the length, but for the names and texts of columns and
// descriptor records, which a buffer of no room cuts. SQLGetDiagField answers every field ODBC defines
// from what the handle and its records hold. An unknown attribute or column
// field gets its own refusal alone.
//
// iODBC hands the wide calls to the driver as they are; a narrow call it
// converts itself: it reports the length of what the driver wrote for a cut
// text, the driver's length in wide bytes for a null buffer. The wide calls
// show the driver's answers; the narrow ones are tested for what an
// application sees.
#include "DriverManagerFixture_p.h"
#include "SuiteServer.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr SQLWCHAR kFill = 0x5A5A5A5A;

// SQL_CONVERT_GUID (ODBC 3.5), which iODBC's headers do not name.
constexpr SQLUSMALLINT kConvertGUID = 173;

using kyvo::test::States;

// The ASCII text of a wide buffer of inCount characters, up to its
// terminator (never past the buffer).
std::string Narrow(const SQLWCHAR* inText, size_t inCount)
{
    std::string text;
    for (size_t i = 0; i < inCount && inText[i] != 0; ++i)
        text += static_cast<char>(inText[i]);
    return text;
}
template <size_t N>
std::string Narrow(const SQLWCHAR (&inText)[N])
{
    return Narrow(inText, N);
}

// A wide answer into a buffer of inBytes bytes: the call's result, the
// length it reported, the text written (empty when nothing was) and whether
// anything was written past the text's terminator.
struct WideAnswer {
    SQLRETURN result = SQL_ERROR;
    SQLLEN length = -1;
    bool written = false;
    std::string text;
    bool pastTerminator = false;
};

template <class Call>
WideAnswer AskWide(int inBytes, Call&& inCall)
{
    SQLWCHAR buffer[40];
    std::fill(std::begin(buffer), std::end(buffer), kFill);
    WideAnswer answer;
    answer.result = inCall(inBytes < 0 ? nullptr : buffer, std::max(inBytes, 0), answer.length);
    answer.written = buffer[0] != kFill;
    if (answer.written) {
        answer.text = Narrow(buffer);
        for (size_t i = answer.text.size() + 1; i < std::size(buffer); ++i)
            answer.pastTerminator = answer.pastTerminator || buffer[i] != kFill;
    }
    return answer;
}

class TextAnswersThroughDriverManagerTest
    : public kyvo::test::SuiteServer<TextAnswersThroughDriverManagerTest, kyvo::test::DriverManagerFixture> {
public:
    static kyvo::test::LiteServerOptions ServerOptions()
    {
        kyvo::test::LiteServerOptions options;
        options.initSql = "CREATE TABLE t (a INTEGER, b TEXT);";
        return options;
    }

protected:
    void SetUp() override
    {
        ConnectTo(*sServer, "TextAnswers");
        if (HasFatalFailure())
            return;
        ASSERT_EQ(kyvo::test::ExecDirect(fStmt, "DELETE FROM t"), SQL_SUCCESS) << Records();
    }

    // The sizes of a wide text of inCharacters characters worth asking for:
    // none, a null buffer (-1), no room for a character, odd counts, one
    // short of the whole, the whole with its terminator, more.
    static std::vector<int> WideSizes(int inCharacters)
    {
        const int whole = (inCharacters + 1) * 4;
        return {-1, 0, 1, 3, 4, 5, 7, 8, whole - 4, whole - 1, whole, whole + 3, 160};
    }

    // Checks a wide answer of inText into inBytes bytes whose length counts
    // inUnit bytes a character (1: bytes, 4: characters). A name is cut by a
    // buffer of no room; another text answers its length alone.
    enum class ENoRoom { kAsksTheLength, kCuts };
    void CheckWide(const WideAnswer& inAnswer, const std::string& inText, int inBytes, int inUnit,
                   ENoRoom inNoRoom = ENoRoom::kAsksTheLength)
    {
        SCOPED_TRACE("buffer of " + std::to_string(inBytes) + " bytes");
        const int fits = inBytes < 4 ? -1 : inBytes / 4 - 1; // characters that fit before the terminator
        const bool whole = fits >= static_cast<int>(inText.size());
        EXPECT_EQ(inAnswer.length, static_cast<SQLLEN>(inText.size() * 4 / inUnit));
        if (inBytes < 0 || (inBytes == 0 && inNoRoom == ENoRoom::kAsksTheLength)) {
            EXPECT_EQ(inAnswer.result, SQL_SUCCESS) << "a null buffer or no room asks for the length";
            EXPECT_FALSE(inAnswer.written);
            return;
        }
        EXPECT_EQ(inAnswer.result, whole ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO);
        EXPECT_EQ(inAnswer.written, fits >= 0);
        if (fits >= 0) {
            EXPECT_EQ(inAnswer.text, inText.substr(0, static_cast<size_t>(fits)));
        }
        EXPECT_FALSE(inAnswer.pastTerminator);
    }
};

// SQLGetInfo's text: the whole length whatever the buffer, what fits of the
// text; "ask, make room, ask again" gets the whole text, wide and narrow.
TEST_F(TextAnswersThroughDriverManagerTest, InformationTextReportsItsWholeLength)
{
    const std::string name = "Kyvov14";
    for (const int bytes : WideSizes(static_cast<int>(name.size()))) {
        const WideAnswer answer = AskWide(bytes, [&](SQLWCHAR* buffer, int room, SQLLEN& length) {
            SQLSMALLINT l = -1;
            const SQLRETURN rc = SQLGetInfoW(fDbc, SQL_DBMS_NAME, buffer, static_cast<SQLSMALLINT>(room), &l);
            length = l;
            return rc;
        });
        CheckWide(answer, name, bytes, 1);
    }

    // The keyword list, asked for its length first.
    for (const bool wide : {true, false}) {
        SCOPED_TRACE(wide ? "wide" : "narrow");
        SQLSMALLINT length = -1;
        ASSERT_EQ(wide ? SQLGetInfoW(fDbc, SQL_KEYWORDS, nullptr, 0, &length)
                       : SQLGetInfo(fDbc, SQL_KEYWORDS, nullptr, 0, &length),
                  SQL_SUCCESS);
        ASSERT_GT(length, 1000);
        std::vector<SQLWCHAR> room(static_cast<size_t>(length) + 4, kFill);
        SQLSMALLINT again = -1;
        std::string keywords;
        if (wide) {
            ASSERT_EQ(SQLGetInfoW(fDbc, SQL_KEYWORDS, room.data(), static_cast<SQLSMALLINT>(length + 4), &again),
                      SQL_SUCCESS);
            keywords = Narrow(room.data(), room.size());
            EXPECT_EQ(again, length);
            EXPECT_EQ(static_cast<size_t>(length), keywords.size() * 4);
        } else {
            char* text = reinterpret_cast<char*>(room.data());
            ASSERT_EQ(SQLGetInfo(fDbc, SQL_KEYWORDS, text, static_cast<SQLSMALLINT>(length + 1), &again),
                      SQL_SUCCESS);
            keywords = text;
            EXPECT_EQ(static_cast<size_t>(again), keywords.size());
        }
        EXPECT_EQ(keywords.substr(0, 16), "ABSOLUTE,ACTION,");
        EXPECT_EQ(keywords.substr(keywords.size() - 5), ",ZONE");
    }
}

// SQLNativeSql counts characters in wide form and bytes in narrow form: the
// whole text's, what fits of it.
TEST_F(TextAnswersThroughDriverManagerTest, NativeSqlReportsItsWholeLength)
{
    const std::string sql = "SELECT a FROM t";
    std::wstring wide(sql.begin(), sql.end());
    for (const int bytes : WideSizes(static_cast<int>(sql.size()))) {
        if (bytes >= 0 && bytes % 4 != 0)
            continue; // the buffer counts characters
        const WideAnswer answer = AskWide(bytes, [&](SQLWCHAR* buffer, int room, SQLLEN& length) {
            SQLINTEGER l = -1;
            const SQLRETURN rc = SQLNativeSqlW(fDbc, wide.data(), SQL_NTS, buffer, room / 4, &l);
            length = l;
            return rc;
        });
        CheckWide(answer, sql, bytes, 4);
    }

    const int whole = static_cast<int>(sql.size());
    for (const int room : {-1, 1, 2, whole - 1, whole, whole + 1, 64}) {
        SCOPED_TRACE("narrow buffer of " + std::to_string(room));
        char text[80];
        std::fill(std::begin(text), std::end(text), 'Z');
        SQLINTEGER length = -1;
        const SQLRETURN rc =
            SQLNativeSql(fDbc, (SQLCHAR*)sql.c_str(), SQL_NTS, room < 0 ? nullptr : (SQLCHAR*)text, std::max(room, 0),
                         &length);
        EXPECT_EQ(length, whole);
        EXPECT_EQ(rc, room <= 0 || room > whole ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO);
        if (room > 0) {
            EXPECT_EQ(std::string(text), sql.substr(0, static_cast<size_t>(std::min(room - 1, whole))));
        }
    }
}

// A connection's text attribute read back (the current catalog): the whole
// length in bytes, what fits of it.
TEST_F(TextAnswersThroughDriverManagerTest, ATextAttributeReadBackReportsItsWholeLength)
{
    const std::string catalog = "catalogue";
    std::wstring wide(catalog.begin(), catalog.end());
    ASSERT_EQ(SQLSetConnectAttrW(fDbc, SQL_ATTR_CURRENT_CATALOG, wide.data(), SQL_NTS), SQL_SUCCESS)
        << Records(SQL_HANDLE_DBC, fDbc);
    for (const int bytes : WideSizes(static_cast<int>(catalog.size()))) {
        const WideAnswer answer = AskWide(bytes, [&](SQLWCHAR* buffer, int room, SQLLEN& length) {
            SQLINTEGER l = -1;
            const SQLRETURN rc = SQLGetConnectAttrW(fDbc, SQL_ATTR_CURRENT_CATALOG, buffer, room, &l);
            length = l;
            return rc;
        });
        CheckWide(answer, catalog, bytes, 1);
        if (answer.result == SQL_SUCCESS_WITH_INFO) {
            EXPECT_EQ(States(SQL_HANDLE_DBC, fDbc), std::vector<std::string>{"01004"});
        }
    }
    // In narrow form: asked with a null buffer, then read whole.
    SQLINTEGER length = -1;
    ASSERT_EQ(SQLGetConnectAttr(fDbc, SQL_ATTR_CURRENT_CATALOG, nullptr, 0, &length), SQL_SUCCESS);
    ASSERT_GE(length, static_cast<SQLINTEGER>(catalog.size()));
    std::vector<char> text(static_cast<size_t>(length) + 1, 'Z');
    ASSERT_EQ(SQLGetConnectAttr(fDbc, SQL_ATTR_CURRENT_CATALOG, text.data(), length + 1, &length), SQL_SUCCESS);
    EXPECT_EQ(std::string(text.data()), catalog);
    EXPECT_EQ(length, static_cast<SQLINTEGER>(catalog.size()));
}

// Regression (issue 72): SQLGetDescRecW took its buffer length and reported
// the name's length in bytes; ODBC counts characters, as in SQLDescribeColW.
TEST_F(TextAnswersThroughDriverManagerTest, ADescriptorRecordsNameCountsCharacters)
{
    const std::string name = "amounts";
    ASSERT_EQ(kyvo::test::ExecDirect(fStmt, "SELECT a AS " + name + " FROM t"), SQL_SUCCESS) << Records();
    SQLHDESC ird = SQL_NULL_HANDLE;
    ASSERT_EQ(SQLGetStmtAttrW(fStmt, SQL_ATTR_IMP_ROW_DESC, &ird, 0, nullptr), SQL_SUCCESS) << Records();
    for (const int characters : {-1, 0, 1, 2, 4, 7, 8, 9, 11, 40}) {
        const int bytes = characters < 0 ? -1 : characters * 4;
        const WideAnswer answer = AskWide(bytes, [&](SQLWCHAR* buffer, int room, SQLLEN& length) {
            SQLSMALLINT l = -1;
            SQLSMALLINT type = 0;
            const SQLRETURN rc = SQLGetDescRecW(ird, 1, buffer, static_cast<SQLSMALLINT>(room / 4), &l, &type,
                                                nullptr, nullptr, nullptr, nullptr, nullptr);
            EXPECT_EQ(type, SQL_BIGINT); // SQLite's INTEGER holds 64 bits
            length = l;
            return rc;
        });
        CheckWide(answer, name, bytes, 4, ENoRoom::kCuts);
    }
}

// A name in a buffer of no room is cut (01004) in the four functions that
// answer the names of columns and descriptor records, an empty one is not;
// a null buffer asks for the length. They answered SQL_SUCCESS. The narrow
// forms are iODBC's: it reads a narrow buffer of no room as wide text after
// the call, past its end, whatever the driver answers, and hands a null
// buffer of SQLColAttribute, SQLGetDescRec and SQLGetDescField on as a wide
// buffer of no room of its own.
TEST_F(TextAnswersThroughDriverManagerTest, ANameInABufferOfNoRoomIsCut)
{
    ASSERT_EQ(kyvo::test::ExecDirect(fStmt, "SELECT a AS amounts FROM t"), SQL_SUCCESS) << Records();
    SQLHDESC ird = SQL_NULL_HANDLE;
    SQLHDESC ard = SQL_NULL_HANDLE;
    ASSERT_EQ(SQLGetStmtAttrW(fStmt, SQL_ATTR_IMP_ROW_DESC, &ird, 0, nullptr), SQL_SUCCESS) << Records();
    ASSERT_EQ(SQLGetStmtAttrW(fStmt, SQL_ATTR_APP_ROW_DESC, &ard, 0, nullptr), SQL_SUCCESS) << Records();
    SQLINTEGER bound = 0;
    ASSERT_EQ(SQLBindCol(fStmt, 1, SQL_C_SLONG, &bound, 0, nullptr), SQL_SUCCESS) << Records();
    struct Case {
        const char* name;
        SQLSMALLINT handleType;
        SQLHANDLE handle;
        std::function<SQLRETURN(SQLPOINTER, SQLLEN&)> call; // a buffer of no room, or null
        SQLLEN length;                                     // the text's, as the call counts it
    };
    SQLSMALLINT type = 0;
    SQLULEN size = 0;
    SQLSMALLINT digits = 0;
    SQLSMALLINT nullable = 0;
    auto nameField = [](SQLHDESC inDesc) {
        return [inDesc](SQLPOINTER buffer, SQLLEN& length) {
            SQLINTEGER l = -1;
            const SQLRETURN rc = SQLGetDescFieldW(inDesc, 1, SQL_DESC_NAME, buffer, 0, &l);
            length = l;
            return rc;
        };
    };
    const Case cases[] = {
        {"SQLDescribeColW", SQL_HANDLE_STMT, fStmt,
         [&](SQLPOINTER buffer, SQLLEN& length) {
             SQLSMALLINT l = -1;
             const SQLRETURN rc = SQLDescribeColW(fStmt, 1, static_cast<SQLWCHAR*>(buffer), 0, &l, &type, &size,
                                                  &digits, &nullable);
             length = l;
             return rc;
         },
         7},
        {"SQLColAttributeW", SQL_HANDLE_STMT, fStmt,
         [&](SQLPOINTER buffer, SQLLEN& length) {
             SQLSMALLINT l = -1;
             const SQLRETURN rc = SQLColAttributeW(fStmt, 1, SQL_DESC_NAME, buffer, 0, &l, nullptr);
             length = l;
             return rc;
         },
         28},
        {"SQLGetDescRecW", SQL_HANDLE_DESC, ird,
         [&](SQLPOINTER buffer, SQLLEN& length) {
             SQLSMALLINT l = -1;
             const SQLRETURN rc = SQLGetDescRecW(ird, 1, static_cast<SQLWCHAR*>(buffer), 0, &l, &type, nullptr,
                                                 nullptr, nullptr, nullptr, nullptr);
             length = l;
             return rc;
         },
         7},
        {"SQLGetDescFieldW", SQL_HANDLE_DESC, ird, nameField(ird), 28},
        {"an empty name: SQLGetDescFieldW of the ARD", SQL_HANDLE_DESC, ard, nameField(ard), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SQLWCHAR buffer[4] = {kFill, kFill, kFill, kFill};
        SQLLEN length = -1;
        EXPECT_EQ(c.call(buffer, length), c.length > 0 ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS);
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(States(c.handleType, c.handle),
                  c.length > 0 ? std::vector<std::string>{"01004"} : std::vector<std::string>{});
        EXPECT_EQ(buffer[0], kFill) << "nothing is written into no room";
        length = -1;
        EXPECT_EQ(c.call(nullptr, length), SQL_SUCCESS);
        EXPECT_EQ(length, c.length);
    }
}

// The conversions of wide text and GUIDs, and ODBC 2's outer joins, are
// answered (what they claim: InfoClaimsThroughDriverManagerTest).
TEST_F(TextAnswersThroughDriverManagerTest, WideConversionsAndOuterJoinsAreAnswered)
{
    SQLUINTEGER varchar = 0;
    ASSERT_EQ(SQLGetInfoW(fDbc, SQL_CONVERT_VARCHAR, &varchar, 4, nullptr), SQL_SUCCESS);
    for (const SQLUSMALLINT type : {SQL_CONVERT_WCHAR, SQL_CONVERT_WVARCHAR, SQL_CONVERT_WLONGVARCHAR}) {
        SQLUINTEGER mask = 0xA5A5A5A5;
        EXPECT_EQ(SQLGetInfoW(fDbc, type, &mask, 4, nullptr), SQL_SUCCESS) << type << Records(SQL_HANDLE_DBC, fDbc);
        EXPECT_EQ(mask, varchar) << "wide text converts as text does";
    }
    SQLUINTEGER guid = 0xA5A5A5A5;
    EXPECT_EQ(SQLGetInfoW(fDbc, kConvertGUID, &guid, 4, nullptr), SQL_SUCCESS) << Records(SQL_HANDLE_DBC, fDbc);
    EXPECT_EQ(guid, 0u);
    char joins[8] = {0};
    SQLSMALLINT length = 0;
    EXPECT_EQ(SQLGetInfo(fDbc, SQL_OUTER_JOINS, joins, sizeof joins, &length), SQL_SUCCESS)
        << Records(SQL_HANDLE_DBC, fDbc);
    EXPECT_STREQ(joins, "N") << "the escape {oj} is not translated";
}

// The header fields of a statement tell what its last statement was and did.
TEST_F(TextAnswersThroughDriverManagerTest, DiagnosticHeaderTellsTheStatementAndItsRows)
{
    const struct {
        const char* sql;
        const char* function;
        SQLINTEGER code;
        SQLLEN rows; // SQL_DIAG_ROW_COUNT
    } cases[] = {
        {"INSERT INTO t VALUES (1, 'a'), (2, 'b'), (3, 'c')", "INSERT", SQL_DIAG_INSERT, 3},
        {"UPDATE t SET b = 'x' WHERE a > 1", "UPDATE WHERE", SQL_DIAG_UPDATE_WHERE, 2},
        {"CREATE TABLE u (c INTEGER)", "CREATE TABLE", SQL_DIAG_CREATE_TABLE, 0},
        {"DROP TABLE u", "DROP TABLE", SQL_DIAG_DROP_TABLE, 0},
        {"DELETE FROM t WHERE a = 3", "DELETE WHERE", SQL_DIAG_DELETE_WHERE, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        ASSERT_EQ(kyvo::test::ExecDirect(fStmt, c.sql), SQL_SUCCESS) << Records();
        SQLLEN rows = -7;
        SQLSMALLINT length = -1;
        EXPECT_EQ(SQLGetDiagFieldW(SQL_HANDLE_STMT, fStmt, 0, SQL_DIAG_ROW_COUNT, &rows, 0, &length), SQL_SUCCESS);
        EXPECT_EQ(rows, c.rows);
        SQLINTEGER code = -7;
        EXPECT_EQ(SQLGetDiagFieldW(SQL_HANDLE_STMT, fStmt, 0, SQL_DIAG_DYNAMIC_FUNCTION_CODE, &code, 0, &length),
                  SQL_SUCCESS);
        EXPECT_EQ(code, c.code);
        SQLWCHAR function[32] = {0};
        EXPECT_EQ(SQLGetDiagFieldW(SQL_HANDLE_STMT, fStmt, 0, SQL_DIAG_DYNAMIC_FUNCTION, function, sizeof function,
                                   &length),
                  SQL_SUCCESS);
        EXPECT_EQ(Narrow(function), c.function);
        EXPECT_EQ(length, static_cast<SQLSMALLINT>(std::strlen(c.function) * 4));
        SQLINTEGER number = -7;
        EXPECT_EQ(SQLGetDiagFieldW(SQL_HANDLE_STMT, fStmt, 0, SQL_DIAG_NUMBER, &number, 0, &length), SQL_SUCCESS);
        EXPECT_EQ(number, 0);
        SQLFreeStmt(fStmt, SQL_CLOSE);
    }

    // A cursor: its function and its rows.
    ASSERT_EQ(kyvo::test::ExecDirect(fStmt, "SELECT a, b FROM t ORDER BY a"), SQL_SUCCESS) << Records();
    SQLLEN rows = -7;
    SQLSMALLINT length = -1;
    EXPECT_EQ(SQLGetDiagFieldW(SQL_HANDLE_STMT, fStmt, 0, SQL_DIAG_CURSOR_ROW_COUNT, &rows, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(rows, 2);
    SQLINTEGER code = -7;
    EXPECT_EQ(SQLGetDiagFieldW(SQL_HANDLE_STMT, fStmt, 0, SQL_DIAG_DYNAMIC_FUNCTION_CODE, &code, 0, &length),
              SQL_SUCCESS);
    EXPECT_EQ(code, SQL_DIAG_SELECT_CURSOR);
    SQLWCHAR function[2];
    EXPECT_EQ(SQLGetDiagFieldW(SQL_HANDLE_STMT, fStmt, 0, SQL_DIAG_DYNAMIC_FUNCTION, function, sizeof function,
                               &length),
              SQL_SUCCESS_WITH_INFO)
        << "cut text";
    EXPECT_EQ(Narrow(function), "S");
    EXPECT_EQ(length, 13 * 4);

    // Statement fields belong to statements.
    EXPECT_EQ(SQLGetDiagFieldW(SQL_HANDLE_DBC, fDbc, 0, SQL_DIAG_ROW_COUNT, &rows, 0, &length), SQL_ERROR);
    EXPECT_EQ(SQLGetDiagFieldW(SQL_HANDLE_DBC, fDbc, 0, SQL_DIAG_DYNAMIC_FUNCTION_CODE, &code, 0, &length),
              SQL_ERROR);
}

// A record's fields: its SQLSTATE, native error and message as
// SQLGetDiagRec gives them, the documents its class and subclass come from,
// the connection's server and data source; no record past the last.
TEST_F(TextAnswersThroughDriverManagerTest, DiagnosticRecordFieldsTellWhatTheRecordHolds)
{
    ASSERT_EQ(kyvo::test::ExecDirect(fStmt, "SELECT * FROM nothere"), SQL_ERROR);
    SQLWCHAR state[6] = {0};
    SQLWCHAR message[512] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT messageLength = 0;
    ASSERT_EQ(SQLGetDiagRecW(SQL_HANDLE_STMT, fStmt, 1, state, &native, message, 512, &messageLength), SQL_SUCCESS);

    const struct {
        SQLSMALLINT field;
        std::string text;
    } texts[] = {
        {SQL_DIAG_SQLSTATE, Narrow(state)},
        {SQL_DIAG_MESSAGE_TEXT, Narrow(message)},
        {SQL_DIAG_CLASS_ORIGIN, "ISO 9075"},
        {SQL_DIAG_SUBCLASS_ORIGIN, "ISO 9075"},
        {SQL_DIAG_CONNECTION_NAME, sServer->Host() + ":" + std::to_string(sServer->Port())},
        {SQL_DIAG_SERVER_NAME, "TextAnswers"},
    };
    for (const auto& t : texts) {
        SCOPED_TRACE(t.field);
        SQLWCHAR text[512];
        std::fill(std::begin(text), std::end(text), kFill);
        SQLSMALLINT length = -1;
        EXPECT_EQ(SQLGetDiagFieldW(SQL_HANDLE_STMT, fStmt, 1, t.field, text, sizeof text, &length), SQL_SUCCESS);
        EXPECT_EQ(Narrow(text), t.text);
        EXPECT_EQ(length, static_cast<SQLSMALLINT>(t.text.size() * 4));
        // Cut: what fits, the whole length.
        std::fill(std::begin(text), std::end(text), kFill);
        EXPECT_EQ(SQLGetDiagFieldW(SQL_HANDLE_STMT, fStmt, 1, t.field, text, 12, &length), SQL_SUCCESS_WITH_INFO);
        EXPECT_EQ(Narrow(text), t.text.substr(0, 2));
        EXPECT_EQ(text[3], kFill);
        EXPECT_EQ(length, static_cast<SQLSMALLINT>(t.text.size() * 4));
    }
    EXPECT_EQ(Narrow(state), "HY000");

    SQLINTEGER value = -7;
    SQLSMALLINT length = -1;
    EXPECT_EQ(SQLGetDiagFieldW(SQL_HANDLE_STMT, fStmt, 1, SQL_DIAG_NATIVE, &value, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(value, native);
    EXPECT_NE(native, 0) << "the server's code";
    SQLLEN row = -7;
    EXPECT_EQ(SQLGetDiagFieldW(SQL_HANDLE_STMT, fStmt, 1, SQL_DIAG_ROW_NUMBER, &row, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(row, SQL_ROW_NUMBER_UNKNOWN);
    value = -7;
    EXPECT_EQ(SQLGetDiagFieldW(SQL_HANDLE_STMT, fStmt, 1, SQL_DIAG_COLUMN_NUMBER, &value, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(value, SQL_COLUMN_NUMBER_UNKNOWN);
    SQLINTEGER number = -7;
    EXPECT_EQ(SQLGetDiagFieldW(SQL_HANDLE_STMT, fStmt, 0, SQL_DIAG_NUMBER, &number, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(number, 1);

    // Past the last record; before the first.
    SQLWCHAR text[16];
    EXPECT_EQ(SQLGetDiagFieldW(SQL_HANDLE_STMT, fStmt, 2, SQL_DIAG_MESSAGE_TEXT, text, sizeof text, &length),
              SQL_NO_DATA);
    EXPECT_EQ(SQLGetDiagFieldW(SQL_HANDLE_STMT, fStmt, 2, SQL_DIAG_NATIVE, &value, 0, &length), SQL_NO_DATA);

    // A subclass ODBC defines (01S02, a value changed) comes from "ODBC 3.0".
    SQLFreeStmt(fStmt, SQL_CLOSE);
    ASSERT_EQ(SQLSetStmtAttrW(fStmt, SQL_ATTR_CURSOR_TYPE, (SQLPOINTER)SQL_CURSOR_DYNAMIC, 0), SQL_SUCCESS_WITH_INFO);
    for (const auto& origin : {std::make_pair(SQL_DIAG_CLASS_ORIGIN, "ISO 9075"),
                               std::make_pair(SQL_DIAG_SUBCLASS_ORIGIN, "ODBC 3.0")}) {
        SQLWCHAR text[16] = {0};
        EXPECT_EQ(SQLGetDiagFieldW(SQL_HANDLE_STMT, fStmt, 1, origin.first, text, sizeof text, &length), SQL_SUCCESS);
        EXPECT_EQ(Narrow(text), origin.second);
    }
}

// An attribute the handle does not have is HY092 alone; a field
// SQLColAttribute does not know is HY091 alone.
TEST_F(TextAnswersThroughDriverManagerTest, AnUnknownAttributeOrFieldGetsItsOwnRecordAlone)
{
    SQLLEN value = 0;
    SQLINTEGER length = 0;
    EXPECT_EQ(SQLGetStmtAttrW(fStmt, 123456, &value, 0, &length), SQL_ERROR);
    EXPECT_EQ(States(SQL_HANDLE_STMT, fStmt), std::vector<std::string>{"HY092"});
    EXPECT_EQ(SQLGetConnectAttrW(fDbc, 123456, &value, 0, &length), SQL_ERROR);
    EXPECT_EQ(States(SQL_HANDLE_DBC, fDbc), std::vector<std::string>{"HY092"});

    ASSERT_EQ(kyvo::test::ExecDirect(fStmt, "SELECT a, b FROM t"), SQL_SUCCESS) << Records();
    SQLWCHAR text[32];
    SQLSMALLINT textLength = 0;
    EXPECT_EQ(SQLColAttributeW(fStmt, 1, 9999, text, sizeof text, &textLength, &value), SQL_ERROR);
    EXPECT_EQ(States(SQL_HANDLE_STMT, fStmt), std::vector<std::string>{"HY091"});
    // A known field still answers.
    EXPECT_EQ(SQLColAttributeW(fStmt, 2, SQL_DESC_NAME, text, sizeof text, &textLength, &value), SQL_SUCCESS);
    EXPECT_EQ(Narrow(text), "b");
}

} // namespace
