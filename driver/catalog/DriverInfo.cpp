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
    {73, "Y"},                   // SQL_INTEGRITY
    {87, "N"},                   // SQL_COLUMN_ALIAS
    {90, "N"},                   // SQL_ORDER_BY_COLUMNS_IN_SELECT
    {94, ""},                    // SQL_SPECIAL_CHARACTERS
    {103, "N"},                  // SQL_MAX_ROW_SIZE_INCLUDES_LONG
    {111, "N"},                  // SQL_NEED_LONG_DATA_LEN
    {113, "Y"},                  // SQL_LIKE_ESCAPE_CLAUSE
    {10000, "1995"},             // SQL_XOPEN_CLI_YEAR
    {10002, "Y"},                // SQL_DESCRIBE_PARAMETER
    {10003, "N"},                // SQL_CATALOG_NAME
    {38, "Y"},                   // SQL_OUTER_JOINS: as SQL_OJ_CAPABILITIES tells, not nested
};

// 16-bit answers. A commit and a rollback keep cursors open where they stand
// (SQL_CURSOR_COMMIT_BEHAVIOR 23 and SQL_CURSOR_ROLLBACK_BEHAVIOR 24:
// SQL_CB_PRESERVE); iODBC takes both answers together for either end.
constexpr NumberEntry kWordAnswers[] = {
    {0, 0},   {1, 0},   {22, 0},  {31, 0},  {34, 0},   {84, 0},    {85, 0},  {97, 0},  {98, 0},
    {99, 0},  {100, 0}, {101, 0}, {106, 0}, {114, 0},  {75, 1},    {116, 1}, {9, 2},   {15, 2},
    {23, 2},  {24, 2},  {46, 2},  {74, 2},  {88, 2},   {28, 4},    {93, 4},  {30, 30}, {32, 30},
    {35, 30}, {107, 30}, {10005, 30}, {33, 92},
};

// 32-bit answers; each value is the set of ODBC bits of its type. A batch
// gives its first statement's count alone, so SQL_BATCH_ROW_COUNT (120)
// names no way of having the counts of its statements.
constexpr NumberEntry kLongAnswers[] = {
    {26, 0},         {43, 0},         {51, 0},         {54, 0},         {69, 0},         {71, 0},
    {83, 0},         {91, 0},         {92, 0},         {96, 0},         {102, 0},        {104, 0},
    {105, 0},        {108, 0},        {112, 0},        {117, 0},        {124, 0},        {127, 0},
    {128, 0},        {129, 0},        {130, 0},        {131, 0},        {133, 0},        {134, 0},
    {136, 0},        {137, 0},        {138, 0},        {139, 0},        {140, 0},        {142, 0},
    {145, 0},        {147, 0},        {148, 0},        {149, 0},        {151, 0},        {156, 0},
    {157, 0},        {158, 0},        {162, 0},        {163, 0},        {168, 0},        {1750, 0},
    {10021, 0},      {10022, 0},      {8, 1},          {79, 1},         {141, 1},        {143, 1},
    {146, 1},        {153, 1},        {154, 1},        {10001, 1},      {120, 0},        {166, 2},
    {48, 3},         {80, 3},         {121, 3},        {152, 3},        {170, 3},        {172, 3},
    {78, 7},         {155, 7},        {118, 8},        {72, 10},        {81, 0xF},       {165, 0xF},
    {95, 0x17},      {82, 0x1D},      {44, 0x1F},      {115, 0x27},     {65003, 0x27},   {159, 0x3F},
    {169, 0x7F},     {164, 0xEE},     {161, 0x158},    {109, 0x15F},    {110, 0x15F},    {56, 0x301},
    {119, 0x1007},   {132, 0x1601},   {160, 0x1F07},   {53, 0x63FB},    {58, 0x63FB},    {59, 0x63FB},
    {60, 0x63FB},    {61, 0x63FB},    {62, 0x63FB},    {63, 0x63FB},    {64, 0x63FB},    {65, 0x63FB},
    {68, 0x63FB},    {70, 0x63FB},    {55, 0x73FB},    {57, 0x8301},    {66, 0x163FB},   {67, 0x263FB},
    {144, 0x78E0F},  {150, 0x78E0F},  {167, 0x78E0F},  {123, 0x1063FB}, {52, 0x1F9FFE}, {49, 0xFFFFFF},
    {50, 0xFC7FBF},
    // Wide text converts as the other text does (SQL_CONVERT_WCHAR,
    // _WLONGVARCHAR, _WVARCHAR); a GUID converts to nothing (SQL_CONVERT_GUID).
    {122, 0x63FB},   {125, 0x63FB},   {126, 0x63FB},   {173, 0},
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
        return NumberAnswer(eInfo_Long, inConnection->GetODBCVersion() == 3 ? 0x28 : 3);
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
