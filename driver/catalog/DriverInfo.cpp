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
    {37, "Y"},                   // SQL_MULTIPLE_ACTIVE_TXN: each connection has its own
    {39, "Owner"},               // SQL_SCHEMA_TERM
    {40, "Procedure"},           // SQL_PROCEDURE_TERM
    {41, ""},                    // SQL_CATALOG_NAME_SEPARATOR: no catalogs
    {42, ""},                    // SQL_CATALOG_TERM
    {45, "Table"},               // SQL_TABLE_TERM
    {73, "N"},                   // SQL_INTEGRITY: foreign keys are not kept
    {87, "Y"},                   // SQL_COLUMN_ALIAS
    {90, "N"},                   // SQL_ORDER_BY_COLUMNS_IN_SELECT
    {94, "$"},                   // SQL_SPECIAL_CHARACTERS: in a name past its first character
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
// (SQL_ODBC_SQL_CONFORMANCE 15: no GRANT, no escape clause). A limit of 0
// is none: names of any length, any number of environments.
constexpr NumberEntry kWordAnswers[] = {
    {0, 0},     // SQL_MAX_DRIVER_CONNECTIONS
    {1, 0},     // SQL_MAX_CONCURRENT_ACTIVITIES
    {9, 1},     // SQL_ODBC_API_CONFORMANCE: level 1
    {15, 0},    // SQL_ODBC_SQL_CONFORMANCE: minimum
    {22, 0},    // SQL_CONCAT_NULL_BEHAVIOR: NULL
    {23, 2},    // SQL_CURSOR_COMMIT_BEHAVIOR: preserve
    {24, 2},    // SQL_CURSOR_ROLLBACK_BEHAVIOR: preserve
    {28, 4},    // SQL_IDENTIFIER_CASE: mixed
    {30, 0},    // SQL_MAX_COLUMN_NAME_LEN
    {31, 0},    // SQL_MAX_CURSOR_NAME_LEN (no cursor names)
    {32, 0},    // SQL_MAX_SCHEMA_NAME_LEN (no schemas)
    {33, 0},    // SQL_MAX_PROCEDURE_NAME_LEN (no procedures)
    {34, 0},    // SQL_MAX_CATALOG_NAME_LEN (no catalogs)
    {35, 0},    // SQL_MAX_TABLE_NAME_LEN
    {46, 2},    // SQL_TXN_CAPABLE: DML and DDL
    {74, 2},    // SQL_CORRELATION_NAME: any
    {75, 1},    // SQL_NON_NULLABLE_COLUMNS: NOT NULL
    {84, 0},    // SQL_FILE_USAGE: not a single-tier driver
    {85, 1},    // SQL_NULL_COLLATION: low
    {88, 3},    // SQL_GROUP_BY: no relation (a selected column need not be grouped)
    {93, 4},    // SQL_QUOTED_IDENTIFIER_CASE: mixed
    {97, 0},    // SQL_MAX_COLUMNS_IN_GROUP_BY
    {98, 0},    // SQL_MAX_COLUMNS_IN_INDEX
    {99, 0},    // SQL_MAX_COLUMNS_IN_ORDER_BY
    {100, 0},   // SQL_MAX_COLUMNS_IN_SELECT
    {101, 0},   // SQL_MAX_COLUMNS_IN_TABLE
    {106, 0},   // SQL_MAX_TABLES_IN_SELECT
    {107, 0},   // SQL_MAX_USER_NAME_LEN
    {114, 0},   // SQL_CATALOG_LOCATION (no catalogs)
    {116, 0},   // SQL_ACTIVE_ENVIRONMENTS
    {10005, 0}, // SQL_MAX_IDENTIFIER_LEN
};

// 32-bit answers; each value is the set of ODBC bits of its type, and claims
// only what the driver and the server do. The driver translates no ODBC
// escape clause, so the answers about escapes claim nothing: the scalar
// functions of {fn} and TIMESTAMPADD's and TIMESTAMPDIFF's intervals, the
// CONVERT function and the conversions SQL_CONVERT_xxx says it makes, {oj}
// (SQL_OJ_CAPABILITIES and its ODBC 2 number 65003). What the SQL-92 answers
// claim is the server's own SQL; the cursors are forward-only and static
// ones, a static one seeing no change made after it opened. A cursor's
// answers hold for every result, those the server streams among them (a
// result longer than its first page): a forward-only cursor over one cannot
// go back to the rows it has passed, which the server has let go, and the
// count of its rows is known only once it has been read to its end.
constexpr NumberEntry kLongAnswers[] = {
    {8, 0xBF},         // SQL_FETCH_DIRECTION: SQLFetchScroll's on a static cursor, all but SQL_FD_FETCH_RESUME
    {26, 8},           // SQL_DEFAULT_TXN_ISOLATION: serializable, as SQLite's transactions are
    {43, 1},           // SQL_SCROLL_CONCURRENCY: read only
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
    {72, 8},           // SQL_TXN_ISOLATION_OPTION: serializable
    {78, 1},           // SQL_LOCK_TYPES: no change (the driver takes no locks)
    {79, 0x1D},        // SQL_POS_OPERATIONS: position, update, delete, add (no refresh)
    {80, 0},           // SQL_POSITIONED_STATEMENTS (no WHERE CURRENT OF, no cursor names)
    {81, 0xF},         // SQL_GETDATA_EXTENSIONS: any column, any order, block, bound
    {82, 0x7F},        // SQL_BOOKMARK_PERSISTENCE: close, delete, drop, transaction, update, another statement, scrolling
    {83, 0},           // SQL_STATIC_SENSITIVITY
    {91, 0},           // SQL_SCHEMA_USAGE
    {92, 0},           // SQL_CATALOG_USAGE
    {95, 0x17},        // SQL_SUBQUERIES: comparison, EXISTS, IN, correlated
    {96, 3},           // SQL_UNION: UNION, UNION ALL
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
    {120, 0},          // SQL_BATCH_ROW_COUNT: a count before a query of the batch is dropped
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
    {132, 0x3E13},     // SQL_CREATE_TABLE: table, local temporary (rows kept at commit), column constraints, defaults
                       // and collations, table constraints, constraint names
    {133, 0},          // SQL_CREATE_TRANSLATION
    {134, 1},          // SQL_CREATE_VIEW: CREATE VIEW (no CHECK OPTION)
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
    {146, 0x70E41},    // SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1: as a static cursor's, but for the fetches of
                       // SQL_FETCH_NEXT alone
    {147, 0x881},      // SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2: read only, SQL_ATTR_MAX_ROWS on SELECT and
                       // catalog results
    {148, 3},          // SQL_INDEX_KEYWORDS: ASC, DESC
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
    {161, 0x1FE},      // SQL_SQL92_RELATIONAL_JOIN_OPERATORS: all but CORRESPONDING and UNION JOIN
    {162, 0},          // SQL_SQL92_REVOKE
    {163, 0xB},        // SQL_SQL92_ROW_VALUE_CONSTRUCTOR: value expressions, NULL, row subqueries
    {164, 6},          // SQL_SQL92_STRING_FUNCTIONS: LOWER, UPPER
    {165, 0xF},        // SQL_SQL92_VALUE_EXPRESSIONS: CASE, CAST, COALESCE, NULLIF
    {166, 0},          // SQL_STANDARD_CLI_CONFORMANCE (no cursor names)
    {167, 0x70E4F},    // SQL_STATIC_CURSOR_ATTRIBUTES1: fetches, bookmarks, SQLSetPos (no lock) and SQLBulkOperations
    {168, 0x881},      // SQL_STATIC_CURSOR_ATTRIBUTES2: as a forward-only cursor's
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
        // ADD COLUMN, with a default or a collation, and DROP COLUMN (ODBC 2's
        // bits, which ODBC 3's set has no other for); no ADD CONSTRAINT.
        // ODBC 2's ADD COLUMN and DROP COLUMN.
        return NumberAnswer(eInfo_Long, inConnection->GetODBCVersion() == 3 ? 0xE3 : 3);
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
                           int16_t* outLength, bool inNarrow)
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
        length = inNarrow ? inConnection->PutNarrowAnswer(answer.fText, outValue, inBufferLength)
                          : inConnection->PutWideAnswer(answer.fText, outValue, inBufferLength);
        break;
    case eInfo_None:
        return inConnection->PushError(kSQLState_HY096);
    }
    if (outLength != nullptr && inConnection->IsStateClear())
        *outLength = static_cast<int16_t>(std::min<int64_t>(length, INT16_MAX));
    return inConnection->GetState();
}
