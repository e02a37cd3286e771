// DriverInfo.cpp - the table of SQLGetInfoW answers and their output.
#include "DriverInfo.h"

#include "CHConnection.h"
#include "CSQLHandle.h"

#include <algorithm>
#include <cstring>

namespace {

struct TextEntry {
    uint16_t fType;
    const char* fText;
};

struct NumberEntry {
    uint16_t fType;
    uint32_t fValue;
};

// Constant text answers (the connection's and the version's come below).
constexpr TextEntry kTextAnswers[] = {
    {6, "Kyvo v14 ODBC-Driver"}, // SQL_DRIVER_NAME
    {7, "14.00.01.00"},          // SQL_DRIVER_VER
    {11, "N"},                   // SQL_ROW_UPDATES
    {14, "\\"},                  // SQL_SEARCH_PATTERN_ESCAPE
    {16, ""},                    // SQL_DATABASE_NAME
    {17, "Kyvov14"},             // SQL_DBMS_NAME
    {18, "14.00.0000"},          // SQL_DBMS_VER
    {19, "Y"},                   // SQL_ACCESSIBLE_TABLES
    {20, "Y"},                   // SQL_ACCESSIBLE_PROCEDURES
    {21, "N"},                   // SQL_PROCEDURES
    {25, "N"},                   // SQL_DATA_SOURCE_READ_ONLY
    {27, "Y"},                   // SQL_EXPRESSIONS_IN_ORDERBY
    {29, "`"},                   // SQL_IDENTIFIER_QUOTE_CHAR
    {36, "Y"},                   // SQL_MULT_RESULT_SETS
    {37, "N"},                   // SQL_MULTIPLE_ACTIVE_TXN
    {39, "Owner"},               // SQL_SCHEMA_TERM
    {40, "Procedure"},           // SQL_PROCEDURE_TERM
    {41, "."},                   // SQL_CATALOG_NAME_SEPARATOR
    {42, ""},                    // SQL_CATALOG_TERM
    {45, "Table"},               // SQL_TABLE_TERM
    {73, "N"},                   // SQL_INTEGRITY: foreign keys are not kept
    {87, "N"},                   // SQL_COLUMN_ALIAS
    {90, "N"},                   // SQL_ORDER_BY_COLUMNS_IN_SELECT
    {94, ""},                    // SQL_SPECIAL_CHARACTERS
    {103, "N"},                  // SQL_MAX_ROW_SIZE_INCLUDES_LONG
    {111, "N"},                  // SQL_NEED_LONG_DATA_LEN
    {113, "N"},                  // SQL_LIKE_ESCAPE_CLAUSE: the escape {escape} is not translated
    {10000, "1995"},             // SQL_XOPEN_CLI_YEAR
    {10002, "Y"},                // SQL_DESCRIBE_PARAMETER
    {10003, "N"},                // SQL_CATALOG_NAME
    {38, "N"},                   // SQL_OUTER_JOINS: the escape {oj} is not translated
};

// 16-bit answers. A commit and a rollback keep cursors open where they stand
// (SQL_CURSOR_COMMIT_BEHAVIOR 23 and SQL_CURSOR_ROLLBACK_BEHAVIOR 24:
// SQL_CB_PRESERVE); iODBC takes both answers together for either end. NULL
// sorts below every value (SQL_NULL_COLLATION 85: SQL_NC_LOW). Of ODBC 2's
// levels, the API is level 1 (SQL_ODBC_API_CONFORMANCE 9: no
// SQLBrowseConnect) and the SQL grammar the minimum one
// (SQL_ODBC_SQL_CONFORMANCE 15: no GRANT, no escape clause).
constexpr NumberEntry kWordAnswers[] = {
    {0, 0},   {1, 0},   {22, 0},  {31, 0},  {34, 0},   {84, 0},    {85, 1},  {97, 0},  {98, 0},
    {99, 0},  {100, 0}, {101, 0}, {106, 0}, {114, 0},  {75, 1},    {116, 1}, {9, 1},   {15, 0},
    {23, 2},  {24, 2},  {46, 2},  {74, 2},  {88, 2},   {28, 4},    {93, 4},  {30, 30}, {32, 30},
    {35, 30}, {107, 30}, {10005, 30}, {33, 92},
};

// 32-bit answers; each value is the set of ODBC bits of its type, and claims
// only what the driver and the server do. The driver translates no ODBC
// escape clause, so the answers about escapes claim nothing: the scalar
// functions of {fn} and TIMESTAMPADD's and TIMESTAMPDIFF's intervals, the
// CONVERT function and the conversions SQL_CONVERT_xxx says it makes, {oj}
// (SQL_OJ_CAPABILITIES and its ODBC 2 number 65003). What the SQL-92 answers
// claim is the server's own SQL; the cursors are forward-only and static
// ones, a static one seeing no change made after it opened.
constexpr NumberEntry kLongAnswers[] = {
    {8, 1},            // SQL_FETCH_DIRECTION: next
    {26, 0},           // SQL_DEFAULT_TXN_ISOLATION
    {43, 0},           // SQL_SCROLL_CONCURRENCY
    {44, 0x11},        // SQL_SCROLL_OPTIONS: forward only, static
    {48, 2},           // SQL_CONVERT_FUNCTIONS: CAST
    {49, 0},           // SQL_NUMERIC_FUNCTIONS ({fn})
    {50, 0},           // SQL_STRING_FUNCTIONS ({fn})
    {51, 0},           // SQL_SYSTEM_FUNCTIONS ({fn})
    {52, 0},           // SQL_TIMEDATE_FUNCTIONS ({fn})
    {53, 0},           // SQL_CONVERT_BIGINT ({fn CONVERT}, as every SQL_CONVERT_xxx)
    {54, 0},           // SQL_CONVERT_BINARY
    {55, 0},           // SQL_CONVERT_BIT
    {56, 0},           // SQL_CONVERT_CHAR
    {57, 0},           // SQL_CONVERT_DATE
    {58, 0},           // SQL_CONVERT_DECIMAL
    {59, 0},           // SQL_CONVERT_DOUBLE
    {60, 0},           // SQL_CONVERT_FLOAT
    {61, 0},           // SQL_CONVERT_INTEGER
    {62, 0},           // SQL_CONVERT_LONGVARCHAR
    {63, 0},           // SQL_CONVERT_NUMERIC
    {64, 0},           // SQL_CONVERT_REAL
    {65, 0},           // SQL_CONVERT_SMALLINT
    {66, 0},           // SQL_CONVERT_TIME
    {67, 0},           // SQL_CONVERT_TIMESTAMP
    {68, 0},           // SQL_CONVERT_TINYINT
    {69, 0},           // SQL_CONVERT_VARBINARY
    {70, 0},           // SQL_CONVERT_VARCHAR
    {71, 0},           // SQL_CONVERT_LONGVARBINARY
    {72, 10},          // SQL_TXN_ISOLATION_OPTION: read committed, serializable
    {78, 1},           // SQL_LOCK_TYPES: no change (the driver takes no locks)
    {79, 1},           // SQL_POS_OPERATIONS: position
    {80, 0},           // SQL_POSITIONED_STATEMENTS (no WHERE CURRENT OF, no cursor names)
    {81, 0xF},         // SQL_GETDATA_EXTENSIONS: any column, any order, block, bound
    {82, 0x1D},        // SQL_BOOKMARK_PERSISTENCE: close, drop, transaction, update
    {83, 0},           // SQL_STATIC_SENSITIVITY
    {91, 0},           // SQL_SCHEMA_USAGE
    {92, 0},           // SQL_CATALOG_USAGE
    {95, 0x17},        // SQL_SUBQUERIES: comparison, EXISTS, IN, correlated
    {96, 0},           // SQL_UNION
    {102, 0},          // SQL_MAX_INDEX_SIZE
    {104, 0},          // SQL_MAX_ROW_SIZE
    {105, 0},          // SQL_MAX_STATEMENT_LEN
    {108, 0},          // SQL_MAX_CHAR_LITERAL_LEN
    {109, 0},          // SQL_TIMEDATE_ADD_INTERVALS ({fn TIMESTAMPADD})
    {110, 0},          // SQL_TIMEDATE_DIFF_INTERVALS ({fn TIMESTAMPDIFF})
    {112, 0},          // SQL_MAX_BINARY_LITERAL_LEN
    {115, 0},          // SQL_OJ_CAPABILITIES ({oj})
    {117, 0},          // SQL_ALTER_DOMAIN
    {118, 0},          // SQL_SQL_CONFORMANCE: not entry level (no ALL, ANY, SOME)
    {119, 0},          // SQL_DATETIME_LITERALS (no DATE '...', TIME '...', TIMESTAMP '...')
    {120, 0},          // SQL_BATCH_ROW_COUNT: a batch gives its first statement's count alone
    {121, 3},          // SQL_BATCH_SUPPORT: queries, statements that count rows
    {122, 0},          // SQL_CONVERT_WCHAR
    {123, 0},          // SQL_CONVERT_INTERVAL_DAY_TIME
    {124, 0},          // SQL_CONVERT_INTERVAL_YEAR_MONTH
    {125, 0},          // SQL_CONVERT_WLONGVARCHAR
    {126, 0},          // SQL_CONVERT_WVARCHAR
    {127, 0},          // SQL_CREATE_ASSERTION
    {128, 0},          // SQL_CREATE_CHARACTER_SET
    {129, 0},          // SQL_CREATE_COLLATION
    {130, 0},          // SQL_CREATE_DOMAIN
    {131, 0},          // SQL_CREATE_SCHEMA
    {132, 0x1601},     // SQL_CREATE_TABLE: table, column constraints and defaults, table constraints
    {133, 0},          // SQL_CREATE_TRANSLATION
    {134, 0},          // SQL_CREATE_VIEW
    {136, 0},          // SQL_DROP_ASSERTION
    {137, 0},          // SQL_DROP_CHARACTER_SET
    {138, 0},          // SQL_DROP_COLLATION
    {139, 0},          // SQL_DROP_DOMAIN
    {140, 0},          // SQL_DROP_SCHEMA
    {141, 1},          // SQL_DROP_TABLE
    {142, 0},          // SQL_DROP_TRANSLATION
    {143, 1},          // SQL_DROP_VIEW
    {144, 0},          // SQL_DYNAMIC_CURSOR_ATTRIBUTES1 (no dynamic cursor)
    {145, 0},          // SQL_DYNAMIC_CURSOR_ATTRIBUTES2
    {146, 1},          // SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1: next
    {147, 0},          // SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2
    {148, 0},          // SQL_INDEX_KEYWORDS
    {149, 0},          // SQL_INFO_SCHEMA_VIEWS
    {150, 0},          // SQL_KEYSET_CURSOR_ATTRIBUTES1 (no keyset-driven cursor)
    {151, 0},          // SQL_KEYSET_CURSOR_ATTRIBUTES2
    {152, 1},          // SQL_ODBC_INTERFACE_CONFORMANCE: core
    {153, 2},          // SQL_PARAM_ARRAY_ROW_COUNTS: one count (one parameter set an execution)
    {154, 2},          // SQL_PARAM_ARRAY_SELECTS: one result
    {155, 7},          // SQL_SQL92_DATETIME_FUNCTIONS: CURRENT_DATE, _TIME, _TIMESTAMP
    {156, 0},          // SQL_SQL92_FOREIGN_KEY_DELETE_RULE
    {157, 0},          // SQL_SQL92_FOREIGN_KEY_UPDATE_RULE
    {158, 0},          // SQL_SQL92_GRANT
    {159, 0},          // SQL_SQL92_NUMERIC_VALUE_FUNCTIONS
    {160, 0x1E07},     // SQL_SQL92_PREDICATES: all but the MATCH forms, OVERLAPS and UNIQUE
    {161, 0x158},      // SQL_SQL92_RELATIONAL_JOIN_OPERATORS: inner, left, right and full outer joins
    {162, 0},          // SQL_SQL92_REVOKE
    {163, 0},          // SQL_SQL92_ROW_VALUE_CONSTRUCTOR
    {164, 6},          // SQL_SQL92_STRING_FUNCTIONS: LOWER, UPPER
    {165, 0xF},        // SQL_SQL92_VALUE_EXPRESSIONS: CASE, CAST, COALESCE, NULLIF
    {166, 0},          // SQL_STANDARD_CLI_CONFORMANCE (no cursor names)
    {167, 0x70E0F},    // SQL_STATIC_CURSOR_ATTRIBUTES1: fetches, bookmarks, SQLSetPos and SQLBulkOperations
    {168, 0},          // SQL_STATIC_CURSOR_ATTRIBUTES2
    {169, 0x7F},       // SQL_AGGREGATE_FUNCTIONS: all
    {170, 3},          // SQL_DDL_INDEX: CREATE INDEX, DROP INDEX
    {172, 3},          // SQL_INSERT_STATEMENT: VALUES, SELECT
    {173, 0},          // SQL_CONVERT_GUID
    {1750, 0},         // SQL_DTC_TRANSITION_COST
    {10001, 1},        // SQL_CURSOR_SENSITIVITY: insensitive
    {10021, 0},        // SQL_ASYNC_MODE
    {10022, 0},        // SQL_MAX_ASYNC_CONCURRENT_STATEMENTS
    {65003, 0},        // SQL_OJ_CAPABILITIES of ODBC 2 ({oj})
};

// Information types whose answer comes from the connection or the version.
enum : uint16_t {
    kInfo_DataSourceName = 2,
    kInfo_ODBCVer = 10,
    kInfo_ServerName = 13,
    kInfo_UserName = 47,
    kInfo_DriverODBCVer = 77,
    kInfo_AlterTable = 86,
    kInfo_Keywords = 89,
    kInfo_CollationSeq = 10004
};

constexpr int32_t kCharSet_UTF8 = 7;

// What the connection tells about itself.
struct ConnectionFacts {
    qurn::VString fDataSourceName;
    qurn::VString fServerAddress;
    uint16_t fPort = 0;
    qurn::VString fUserName;
};

ConnectionFacts GetConnectionFacts(CHConnection* inConnection)
{
    ConnectionFacts facts;
    facts.fDataSourceName = inConnection->GetDataSourceName();
    facts.fServerAddress = inConnection->GetServerAddress();
    facts.fPort = inConnection->GetPort();
    facts.fUserName = inConnection->GetUserName();
    return facts;
}

const char* DriverODBCVersion(CHConnection* inConnection)
{
    switch (inConnection->GetODBCVersion()) {
    case 3:
        return "03.52";
    case 2:
        return "02.00";
    default:
        return "";
    }
}

InfoAnswer TextAnswer(const qurn::VString& inText)
{
    InfoAnswer answer;
    answer.fKind = eInfo_Text;
    answer.fText = inText;
    return answer;
}

InfoAnswer TextAnswer(const char* inText)
{
    return TextAnswer(qurn::VString(inText));
}

InfoAnswer NumberAnswer(EInfoKind inKind, uint32_t inValue)
{
    InfoAnswer answer;
    answer.fKind = inKind;
    answer.fNumber = inValue;
    return answer;
}

} // namespace

InfoAnswer GetInfoAnswer(CHConnection* inConnection, uint16_t inInfoType)
{
    switch (inInfoType) {
    case kInfo_DataSourceName:
        return TextAnswer(GetConnectionFacts(inConnection).fDataSourceName);
    case kInfo_ODBCVer: {
        qurn::VString text(DriverODBCVersion(inConnection));
        text.AppendString(qurn::VString(".0000"));
        return TextAnswer(text);
    }
    case kInfo_ServerName: {
        const ConnectionFacts facts = GetConnectionFacts(inConnection);
        qurn::VString text(facts.fServerAddress);
        text.AppendUniChar(u':');
        text.AppendLong(static_cast<int32_t>(facts.fPort));
        return TextAnswer(text);
    }
    case kInfo_UserName:
        return TextAnswer(GetConnectionFacts(inConnection).fUserName);
    case kInfo_DriverODBCVer:
        return TextAnswer(DriverODBCVersion(inConnection));
    case kInfo_AlterTable:
        // ADD COLUMN alone of ODBC 3's set (SQL_AT_ADD_COLUMN_SINGLE; no
        // ADD CONSTRAINT); ODBC 2's ADD COLUMN and DROP COLUMN.
        return NumberAnswer(eInfo_Long, inConnection->GetODBCVersion() == 3 ? 0x20 : 3);
    case kInfo_Keywords:
        return TextAnswer(CSQLHandle::sSQLKeywords != nullptr ? *CSQLHandle::sSQLKeywords : qurn::VString());
    case kInfo_CollationSeq:
        return TextAnswer(inConnection->GetCharSet() == kCharSet_UTF8 ? "UTF-8" : "MAC ROMAN");
    default:
        break;
    }
    for (const TextEntry& entry : kTextAnswers)
        if (entry.fType == inInfoType)
            return TextAnswer(entry.fText);
    for (const NumberEntry& entry : kWordAnswers)
        if (entry.fType == inInfoType)
            return NumberAnswer(eInfo_Word, entry.fValue);
    for (const NumberEntry& entry : kLongAnswers)
        if (entry.fType == inInfoType)
            return NumberAnswer(eInfo_Long, entry.fValue);
    return InfoAnswer();
}

int16_t internalSQLGetInfo(CHConnection* inConnection, uint16_t inInfoType, void* outValue, int16_t inBufferLength,
                           int16_t* outLength)
{
    const InfoAnswer answer = GetInfoAnswer(inConnection, inInfoType);
    int64_t length = 0;
    switch (answer.fKind) {
    case eInfo_Word: {
        // A number takes its own size, whatever the buffer length says.
        const uint16_t value = static_cast<uint16_t>(answer.fNumber);
        if (outValue != nullptr)
            std::memcpy(outValue, &value, sizeof(value));
        length = sizeof(value);
        break;
    }
    case eInfo_Long: {
        const uint32_t value = answer.fNumber;
        if (outValue != nullptr)
            std::memcpy(outValue, &value, sizeof(value));
        length = sizeof(value);
        break;
    }
    case eInfo_Text:
        if (inBufferLength < 0 && outValue != nullptr)
            return inConnection->PushError(kSQLState_HY090, "The buffer length is negative.");
        length = inConnection->PutWideAnswer(answer.fText, outValue, inBufferLength);
        break;
    case eInfo_None:
        return inConnection->PushError(kSQLState_HY096);
    }
    if (outLength != nullptr && inConnection->IsStateClear())
        *outLength = static_cast<int16_t>(std::min<int64_t>(length, INT16_MAX));
    return inConnection->GetState();
}
