// SQLGetInfoW through the built driver: every answer, the output rules and
// the refused information types.
#include "DriverLibrary.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

DriverLibrary& D() { return DriverLibrary::Get(); }

struct Handles : UnconnectedHandles {
    explicit Handles(SQLINTEGER version = SQL_OV_ODBC3) : UnconnectedHandles(version) {}
};

enum class Kind { Text, Word, Long };

// SQL_CONVERT_GUID (ODBC 3.5), which iODBC's headers do not name.
constexpr SQLUSMALLINT kConvertGUID = 173;

struct Expected {
    SQLUSMALLINT fType;
    Kind fKind;
    SQLUINTEGER fNumber;
    const wchar_t* fText;
};

Expected T(SQLUSMALLINT type, const wchar_t* text) { return {type, Kind::Text, 0, text}; }
Expected W(SQLUSMALLINT type, SQLUINTEGER value) { return {type, Kind::Word, value, nullptr}; }
Expected L(SQLUSMALLINT type, SQLUINTEGER value) { return {type, Kind::Long, value, nullptr}; }

// Every answer of a connection that is not connected (its data source name
// and user name are empty, its server ":0") in an ODBC 3 environment. What
// the answers claim is tried in InfoClaimsThroughDriverManagerTest.
std::vector<Expected> AllAnswers()
{
    return {
        T(SQL_DATA_SOURCE_NAME, L"DEFAULT"), T(SQL_DRIVER_NAME, L"Kyvo v14 ODBC-Driver"), T(SQL_DRIVER_VER, L"14.00.01.00"),
        T(SQL_ODBC_VER, L"03.52.0000"), T(SQL_ROW_UPDATES, L"N"), T(SQL_SERVER_NAME, L"127.0.0.1:19812"),
        T(SQL_SEARCH_PATTERN_ESCAPE, L"\\"), T(SQL_DATABASE_NAME, L""), T(SQL_DBMS_NAME, L"Kyvov14"),
        T(SQL_DBMS_VER, L"14.00.0000"), T(SQL_ACCESSIBLE_TABLES, L"Y"), T(SQL_ACCESSIBLE_PROCEDURES, L"Y"),
        T(SQL_PROCEDURES, L"N"), T(SQL_DATA_SOURCE_READ_ONLY, L"N"), T(SQL_EXPRESSIONS_IN_ORDERBY, L"Y"),
        T(SQL_IDENTIFIER_QUOTE_CHAR, L"`"), T(SQL_MULT_RESULT_SETS, L"Y"), T(SQL_MULTIPLE_ACTIVE_TXN, L"Y"),
        T(SQL_SCHEMA_TERM, L"Owner"), T(SQL_PROCEDURE_TERM, L"Procedure"), T(SQL_CATALOG_NAME_SEPARATOR, L""),
        T(SQL_CATALOG_TERM, L""), T(SQL_TABLE_TERM, L"Table"), T(SQL_USER_NAME, L""), T(SQL_INTEGRITY, L"N"),
        T(SQL_DRIVER_ODBC_VER, L"03.52"), T(SQL_COLUMN_ALIAS, L"Y"), T(SQL_ORDER_BY_COLUMNS_IN_SELECT, L"N"),
        T(SQL_SPECIAL_CHARACTERS, L"$"), T(SQL_MAX_ROW_SIZE_INCLUDES_LONG, L"N"), T(SQL_NEED_LONG_DATA_LEN, L"N"),
        T(SQL_LIKE_ESCAPE_CLAUSE, L"N"), T(SQL_XOPEN_CLI_YEAR, L"1995"), T(SQL_DESCRIBE_PARAMETER, L"Y"),
        T(SQL_CATALOG_NAME, L"N"), T(SQL_COLLATION_SEQ, L"MAC ROMAN"),

        W(SQL_MAX_DRIVER_CONNECTIONS, 0), W(SQL_MAX_CONCURRENT_ACTIVITIES, 0), W(SQL_CONCAT_NULL_BEHAVIOR, 0),
        W(SQL_MAX_CURSOR_NAME_LEN, 0), W(SQL_MAX_CATALOG_NAME_LEN, 0), W(SQL_FILE_USAGE, 0),
        W(SQL_NULL_COLLATION, 1), W(SQL_MAX_COLUMNS_IN_GROUP_BY, 0), W(SQL_MAX_COLUMNS_IN_INDEX, 0),
        W(SQL_MAX_COLUMNS_IN_ORDER_BY, 0), W(SQL_MAX_COLUMNS_IN_SELECT, 0), W(SQL_MAX_COLUMNS_IN_TABLE, 0),
        W(SQL_MAX_TABLES_IN_SELECT, 0), W(SQL_CATALOG_LOCATION, 0), W(SQL_NON_NULLABLE_COLUMNS, 1),
        W(SQL_ACTIVE_ENVIRONMENTS, 0), W(SQL_ODBC_API_CONFORMANCE, 1), W(SQL_ODBC_SQL_CONFORMANCE, 0),
        W(SQL_CURSOR_COMMIT_BEHAVIOR, 2), W(SQL_CURSOR_ROLLBACK_BEHAVIOR, 2), W(SQL_TXN_CAPABLE, 2),
        W(SQL_CORRELATION_NAME, 2), W(SQL_GROUP_BY, 3), W(SQL_IDENTIFIER_CASE, 4), W(SQL_QUOTED_IDENTIFIER_CASE, 4),
        W(SQL_MAX_COLUMN_NAME_LEN, 0), W(SQL_MAX_SCHEMA_NAME_LEN, 0), W(SQL_MAX_TABLE_NAME_LEN, 0),
        W(SQL_MAX_USER_NAME_LEN, 0), W(SQL_MAX_IDENTIFIER_LEN, 0), W(SQL_MAX_PROCEDURE_NAME_LEN, 0),

        L(SQL_DEFAULT_TXN_ISOLATION, 8), L(SQL_SCROLL_CONCURRENCY, 1), L(SQL_SYSTEM_FUNCTIONS, 0),
        L(SQL_CONVERT_BINARY, 0), L(SQL_CONVERT_VARBINARY, 0), L(SQL_CONVERT_LONGVARBINARY, 0),
        L(SQL_STATIC_SENSITIVITY, 0), L(SQL_SCHEMA_USAGE, 0), L(SQL_CATALOG_USAGE, 0), L(SQL_UNION, 3),
        L(SQL_MAX_INDEX_SIZE, 0), L(SQL_MAX_ROW_SIZE, 0), L(SQL_MAX_STATEMENT_LEN, 0), L(SQL_MAX_CHAR_LITERAL_LEN, 0),
        L(SQL_MAX_BINARY_LITERAL_LEN, 0), L(SQL_ALTER_DOMAIN, 0), L(SQL_CONVERT_INTERVAL_YEAR_MONTH, 0),
        L(SQL_CREATE_ASSERTION, 0), L(SQL_CREATE_CHARACTER_SET, 0), L(SQL_CREATE_COLLATION, 0),
        L(SQL_CREATE_DOMAIN, 0), L(SQL_CREATE_SCHEMA, 0), L(SQL_CREATE_TRANSLATION, 0), L(SQL_CREATE_VIEW, 1),
        L(SQL_DROP_ASSERTION, 0), L(SQL_DROP_CHARACTER_SET, 0), L(SQL_DROP_COLLATION, 0), L(SQL_DROP_DOMAIN, 0),
        L(SQL_DROP_SCHEMA, 0), L(SQL_DROP_TRANSLATION, 0), L(SQL_DYNAMIC_CURSOR_ATTRIBUTES2, 0),
        L(SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2, 0x881), L(SQL_INDEX_KEYWORDS, 3), L(SQL_INFO_SCHEMA_VIEWS, 0),
        L(SQL_KEYSET_CURSOR_ATTRIBUTES2, 0), L(SQL_SQL92_FOREIGN_KEY_DELETE_RULE, 0),
        L(SQL_SQL92_FOREIGN_KEY_UPDATE_RULE, 0), L(SQL_SQL92_GRANT, 0), L(SQL_SQL92_REVOKE, 0),
        L(SQL_SQL92_ROW_VALUE_CONSTRUCTOR, 0xB), L(SQL_STATIC_CURSOR_ATTRIBUTES2, 0x881), L(SQL_DTC_TRANSITION_COST, 0),
        L(SQL_ASYNC_MODE, 0), L(SQL_MAX_ASYNC_CONCURRENT_STATEMENTS, 0),
        L(SQL_FETCH_DIRECTION, 0xBF), L(SQL_POS_OPERATIONS, 0x1D), L(SQL_DROP_TABLE, 1), L(SQL_DROP_VIEW, 1),
        L(SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1, 0x70E41), L(SQL_PARAM_ARRAY_ROW_COUNTS, 2), L(SQL_PARAM_ARRAY_SELECTS, 2),
        L(SQL_CURSOR_SENSITIVITY, 1), L(SQL_BATCH_ROW_COUNT, 0), L(SQL_STANDARD_CLI_CONFORMANCE, 0),
        L(SQL_CONVERT_FUNCTIONS, 2), L(SQL_POSITIONED_STATEMENTS, 0), L(SQL_BATCH_SUPPORT, 3),
        L(SQL_ODBC_INTERFACE_CONFORMANCE, 1), L(SQL_DDL_INDEX, 3), L(SQL_INSERT_STATEMENT, 3), L(SQL_LOCK_TYPES, 1),
        L(SQL_SQL92_DATETIME_FUNCTIONS, 7), L(SQL_SQL_CONFORMANCE, 0), L(SQL_TXN_ISOLATION_OPTION, 8),
        L(SQL_GETDATA_EXTENSIONS, 0xF), L(SQL_SQL92_VALUE_EXPRESSIONS, 0xF), L(SQL_SUBQUERIES, 0x17),
        L(SQL_BOOKMARK_PERSISTENCE, 0x7F), L(SQL_SCROLL_OPTIONS, 0x11), L(SQL_OJ_CAPABILITIES, 0),
        L(65003, 0), // SQL_OJ_CAPABILITIES as ODBC 2 numbers it
        L(SQL_SQL92_NUMERIC_VALUE_FUNCTIONS, 0), L(SQL_AGGREGATE_FUNCTIONS, 0x7F),
        L(SQL_SQL92_STRING_FUNCTIONS, 0x6), L(SQL_SQL92_RELATIONAL_JOIN_OPERATORS, 0x1FE),
        L(SQL_TIMEDATE_ADD_INTERVALS, 0), L(SQL_TIMEDATE_DIFF_INTERVALS, 0), L(SQL_CONVERT_CHAR, 0),
        L(SQL_DATETIME_LITERALS, 0), L(SQL_CREATE_TABLE, 0x3E13), L(SQL_SQL92_PREDICATES, 0x1E07),
        L(SQL_CONVERT_BIGINT, 0), L(SQL_CONVERT_DECIMAL, 0), L(SQL_CONVERT_DOUBLE, 0),
        L(SQL_CONVERT_FLOAT, 0), L(SQL_CONVERT_INTEGER, 0), L(SQL_CONVERT_LONGVARCHAR, 0),
        L(SQL_CONVERT_NUMERIC, 0), L(SQL_CONVERT_REAL, 0), L(SQL_CONVERT_SMALLINT, 0),
        L(SQL_CONVERT_TINYINT, 0), L(SQL_CONVERT_VARCHAR, 0), L(SQL_CONVERT_BIT, 0),
        L(SQL_CONVERT_DATE, 0), L(SQL_CONVERT_TIME, 0), L(SQL_CONVERT_TIMESTAMP, 0),
        L(SQL_DYNAMIC_CURSOR_ATTRIBUTES1, 0), L(SQL_KEYSET_CURSOR_ATTRIBUTES1, 0),
        L(SQL_STATIC_CURSOR_ATTRIBUTES1, 0x70E4F), L(SQL_CONVERT_INTERVAL_DAY_TIME, 0),
        L(SQL_TIMEDATE_FUNCTIONS, 0), L(SQL_NUMERIC_FUNCTIONS, 0), L(SQL_STRING_FUNCTIONS, 0),
        L(SQL_ALTER_TABLE, 0xE3),
        // ODBC 3's conversions of wide text and GUIDs, and ODBC 2's outer joins.
        L(SQL_CONVERT_WCHAR, 0), L(SQL_CONVERT_WLONGVARCHAR, 0), L(SQL_CONVERT_WVARCHAR, 0),
        L(kConvertGUID, 0), T(SQL_OUTER_JOINS, L"N"),
    };
}

std::wstring StateOf(SQLHDBC dbc) { return GetDiag(SQL_HANDLE_DBC, dbc, 1).fState; }

} // namespace

TEST(ODBCInfoAPITest, EveryAnswer)
{
    Handles h;
    for (const Expected& e : AllAnswers()) {
        SCOPED_TRACE(e.fType);
        SQLWCHAR buffer[64];
        std::fill(std::begin(buffer), std::end(buffer), 0x7F7F7F7F);
        SQLSMALLINT length = -1;
        ASSERT_EQ(D().SQLGetInfoW(h.dbc, e.fType, buffer, sizeof(buffer), &length), SQL_SUCCESS);
        switch (e.fKind) {
        case Kind::Text:
            EXPECT_EQ(std::wstring(buffer), e.fText);
            EXPECT_EQ(length, static_cast<SQLSMALLINT>(std::wcslen(e.fText) * sizeof(SQLWCHAR)));
            break;
        case Kind::Word: {
            SQLUSMALLINT value;
            std::memcpy(&value, buffer, sizeof(value));
            EXPECT_EQ(value, e.fNumber);
            EXPECT_EQ(length, 2);
            // Two bytes written, nothing more.
            EXPECT_EQ(reinterpret_cast<unsigned char*>(buffer)[2], 0x7F);
            break;
        }
        case Kind::Long: {
            SQLUINTEGER value;
            std::memcpy(&value, buffer, sizeof(value));
            EXPECT_EQ(value, e.fNumber);
            EXPECT_EQ(length, 4);
            EXPECT_EQ(buffer[1], 0x7F7F7F7Fu);
            break;
        }
        }
    }
}

TEST(ODBCInfoAPITest, EverythingElseIsRefusedWithHY096)
{
    Handles h;
    std::vector<bool> answered(65536, false);
    for (const Expected& e : AllAnswers())
        answered[e.fType] = true;
    answered[SQL_KEYWORDS] = true; // its own test below
    int count = 0;
    for (unsigned type = 0; type < 65536; ++type) {
        SQLUINTEGER value = 0xA5A5A5A5;
        SQLSMALLINT length = -1;
        const SQLRETURN result = D().SQLGetInfoW(h.dbc, static_cast<SQLUSMALLINT>(type), &value, 4, &length);
        if (answered[type]) {
            ++count;
            EXPECT_NE(result, SQL_ERROR) << type;
            continue;
        }
        ASSERT_EQ(result, SQL_ERROR) << type;
        ASSERT_EQ(StateOf(h.dbc), L"HY096") << type;
        ASSERT_EQ(value, 0xA5A5A5A5u) << type;
        ASSERT_EQ(length, -1) << type;
    }
    EXPECT_EQ(count, 177);
    // The driver manager answers these itself; the driver refuses them.
    for (SQLUSMALLINT type : {SQL_DRIVER_HDBC, SQL_DRIVER_HENV, SQL_DRIVER_HSTMT, SQL_DRIVER_HLIB, SQL_DRIVER_HDESC,
                              SQL_DM_VER, SQL_ODBC_SAG_CLI_CONFORMANCE})
        EXPECT_FALSE(answered[type]) << type;
}

TEST(ODBCInfoAPITest, ODBC2Environment)
{
    Handles h(SQL_OV_ODBC2);
    SQLWCHAR buffer[16];
    SQLSMALLINT length = 0;
    ASSERT_EQ(D().SQLGetInfoW(h.dbc, SQL_ODBC_VER, buffer, sizeof(buffer), &length), SQL_SUCCESS);
    EXPECT_EQ(std::wstring(buffer), L"02.00.0000");
    EXPECT_EQ(length, 40);
    ASSERT_EQ(D().SQLGetInfoW(h.dbc, SQL_DRIVER_ODBC_VER, buffer, sizeof(buffer), &length), SQL_SUCCESS);
    EXPECT_EQ(std::wstring(buffer), L"02.00");
    SQLUINTEGER alter = 0;
    ASSERT_EQ(D().SQLGetInfoW(h.dbc, SQL_ALTER_TABLE, &alter, 4, nullptr), SQL_SUCCESS);
    EXPECT_EQ(alter, 3u);
}

TEST(ODBCInfoAPITest, KeywordsAreTheDriverKeywordList)
{
    Handles h;
    SQLSMALLINT length = 0;
    std::vector<SQLWCHAR> buffer(8000);
    ASSERT_EQ(D().SQLGetInfoW(h.dbc, SQL_KEYWORDS, buffer.data(), static_cast<SQLSMALLINT>(buffer.size() * 4),
                              &length),
              SQL_SUCCESS);
    const std::wstring keywords(buffer.data());
    EXPECT_GT(keywords.size(), 10u);
    EXPECT_EQ(length, static_cast<SQLSMALLINT>(keywords.size() * 4));
}

// Text answers: the buffer length counts bytes of 4-byte characters; a cut
// text ends in a terminator when there is room for one, warns with 01004 and
// reports the whole text's length, so that an application can ask, make room
// and ask again; a null buffer or no room asks for the length.
TEST(ODBCInfoAPITest, TextCuts)
{
    Handles h;
    struct Case {
        SQLSMALLINT fBytes;
        SQLRETURN fResult;
        const wchar_t* fText; // null: nothing written
        const wchar_t* fState;
    };
    // (An answer that adds no record leaves those of the call before it: no
    // room comes first.)
    const Case cases[] = {
        {0, SQL_SUCCESS, nullptr, L""}, // no room: the length alone
        {64, SQL_SUCCESS, L"03.52", L""},
        {24, SQL_SUCCESS, L"03.52", L""},              // exactly the text and its terminator
        {23, SQL_SUCCESS_WITH_INFO, L"03.5", L"01004"}, // one byte short: an odd count
        {20, SQL_SUCCESS_WITH_INFO, L"03.5", L"01004"}, // no room for the terminator
        {8, SQL_SUCCESS_WITH_INFO, L"0", L"01004"},
        {7, SQL_SUCCESS_WITH_INFO, L"", L"01004"}, // odd byte count: one character of room
        {4, SQL_SUCCESS_WITH_INFO, L"", L"01004"},
        {3, SQL_SUCCESS_WITH_INFO, nullptr, L"01004"}, // no room for a character: the length
        {1, SQL_SUCCESS_WITH_INFO, nullptr, L"01004"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fBytes);
        SQLWCHAR buffer[17];
        std::fill(std::begin(buffer), std::end(buffer), 0x7F7F7F7F);
        SQLSMALLINT length = -1;
        EXPECT_EQ(D().SQLGetInfoW(h.dbc, SQL_DRIVER_ODBC_VER, buffer, c.fBytes, &length), c.fResult);
        EXPECT_EQ(length, 20);
        if (c.fText != nullptr) {
            EXPECT_EQ(std::wstring(buffer), c.fText);
        }
        const size_t written = c.fText != nullptr ? std::wcslen(c.fText) + 1 : 0;
        for (size_t i = written; i < std::size(buffer); ++i)
            EXPECT_EQ(buffer[i], 0x7F7F7F7Fu) << "written past the text at " << i;
        EXPECT_EQ(StateOf(h.dbc), c.fState);
    }
    // Without a buffer: the length alone, without a warning.
    SQLSMALLINT length = -1;
    EXPECT_EQ(D().SQLGetInfoW(h.dbc, SQL_DRIVER_ODBC_VER, nullptr, 0, &length), SQL_SUCCESS);
    EXPECT_EQ(length, 20);
    // A negative buffer length is refused.
    SQLWCHAR buffer[4] = {0x7F7F7F7F};
    EXPECT_EQ(D().SQLGetInfoW(h.dbc, SQL_DRIVER_ODBC_VER, buffer, -1, &length), SQL_ERROR);
    EXPECT_EQ(StateOf(h.dbc), L"HY090");
    EXPECT_EQ(buffer[0], 0x7F7F7F7Fu);
}

// Numeric answers ignore the buffer length; a null value pointer asks for
// the length alone, whatever the type.
TEST(ODBCInfoAPITest, NumbersIgnoreTheBufferLengthAndNullValueAsksTheLength)
{
    Handles h;
    for (SQLSMALLINT bytes : {0, -5, 1}) {
        SQLUSMALLINT word = 0;
        SQLSMALLINT length = -1;
        EXPECT_EQ(D().SQLGetInfoW(h.dbc, SQL_MAX_COLUMN_NAME_LEN, &word, bytes, &length), SQL_SUCCESS);
        EXPECT_EQ(word, 0);
        EXPECT_EQ(length, 2);
        SQLUINTEGER value = 0;
        EXPECT_EQ(D().SQLGetInfoW(h.dbc, SQL_POS_OPERATIONS, &value, bytes, &length), SQL_SUCCESS);
        EXPECT_EQ(value, 0x1Du);
        EXPECT_EQ(length, 4);
    }
    // No length pointer.
    SQLUINTEGER value = 0;
    EXPECT_EQ(D().SQLGetInfoW(h.dbc, SQL_GETDATA_EXTENSIONS, &value, 4, nullptr), SQL_SUCCESS);
    EXPECT_EQ(value, 0xFu);

    const struct {
        SQLUSMALLINT type;
        SQLSMALLINT length;
    } probes[] = {{SQL_DRIVER_NAME, 80}, {SQL_MAX_COLUMN_NAME_LEN, 2}, {SQL_POS_OPERATIONS, 4}};
    for (const auto& probe : probes) {
        for (SQLSMALLINT bytes : {0, 64}) {
            SQLSMALLINT length = -1;
            EXPECT_EQ(D().SQLGetInfoW(h.dbc, probe.type, nullptr, bytes, &length), SQL_SUCCESS) << probe.type;
            EXPECT_EQ(length, probe.length) << probe.type;
        }
    }
    // A type that is not answered stays refused.
    SQLSMALLINT length = -1;
    EXPECT_EQ(D().SQLGetInfoW(h.dbc, SQL_DRIVER_HSTMT, nullptr, 64, &length), SQL_ERROR);
    EXPECT_EQ(StateOf(h.dbc), L"HY096");
    EXPECT_EQ(length, -1);
}

TEST(ODBCInfoAPITest, WrongHandle)
{
    Handles h;
    SQLUINTEGER value = 0;
    EXPECT_EQ(D().SQLGetInfoW(h.env, SQL_POS_OPERATIONS, &value, 4, nullptr), SQL_INVALID_HANDLE);
    EXPECT_EQ(D().SQLGetInfoW(nullptr, SQL_POS_OPERATIONS, &value, 4, nullptr), SQL_INVALID_HANDLE);
}

// The narrow form, which iODBC asks for its own questions: the same answers,
// text in the connection's set (here the other set, a byte a character).
TEST(ODBCInfoAPITest, TheNarrowFormGivesTheSameAnswers)
{
    Handles h;
    using GetInfo = SQLRETURN (*)(SQLHDBC, SQLUSMALLINT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT*);
    auto narrow = reinterpret_cast<GetInfo>(dlsym(D().Handle(), "SQLGetInfo"));
    ASSERT_NE(narrow, nullptr);
    for (const Expected& e : AllAnswers()) {
        SCOPED_TRACE(e.fType);
        char buffer[64] = {0};
        SQLSMALLINT length = -1;
        ASSERT_EQ(narrow(h.dbc, e.fType, buffer, sizeof(buffer), &length), SQL_SUCCESS);
        if (e.fKind == Kind::Text) {
            EXPECT_EQ(std::string(buffer), std::string(e.fText, e.fText + std::wcslen(e.fText)));
            EXPECT_EQ(length, static_cast<SQLSMALLINT>(std::wcslen(e.fText)));
        } else {
            SQLUINTEGER value = 0;
            std::memcpy(&value, buffer, e.fKind == Kind::Word ? 2 : 4);
            EXPECT_EQ(value, e.fNumber);
        }
    }
    // A text cut to the buffer: 01004 and the whole length.
    char small[4] = {0};
    SQLSMALLINT length = 0;
    EXPECT_EQ(narrow(h.dbc, SQL_DRIVER_NAME, small, sizeof(small), &length), SQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(small, "Kyv");
    EXPECT_EQ(length, 20);
}
