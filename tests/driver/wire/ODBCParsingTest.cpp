/*
 * Pins down the tables by which ODBCParsing translates between type systems: server type names,
 * numeric value kinds, SQL and C type codes, and the canonical Eodbc3Type in the middle. The
 * mappings are not one to one, so several tests go forth and back and state which type wins. Table
 * entries that have no counterpart are listed too, with the result that stands for "none" in each
 * function: false, eType_None, a null pointer or 0. Changing a row in one table can therefore
 * break a round trip through another.
 */
#include "ODBCParsing.h"

#include "StringUtils.h"
#include "VValueInfo.h"
#include "VValueSingle.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using qurn::VString;

namespace {

std::string U8(const VString& s) { return StringUtils::ToUTF8(s); }

// Takes ownership of the string and deletes it on return. A null pointer becomes "<null>", so it
// cannot be confused with an empty name.
std::string OwnedText(VString* inText)
{
    std::unique_ptr<VString> owned(inText);
    return owned ? U8(*owned) : "<null>";
}

// One call of GetType by name. fWanted goes in through the same variable that fType is read from
// afterwards; when fFound is false, the type is still the wanted one and the size still -1.
struct NameCase {
    const char* fName;
    Eodbc3Type fWanted;
    // Asks for the long form of a type: VK_TEXT has size 256 without it and 32004 with it.
    bool fLongText;
    bool fFound;
    Eodbc3Type fType;
    int32_t fSize;
};

} // namespace

TEST(ODBCParsingTest, ServerTypeNamesGiveTypeAndSize)
{
    // The wanted type chooses among the rows that share a name: VK_TIME gives a 16-byte TIMESTAMP
    // if that is wanted, but a 6-byte DATE if nothing is. A wanted type that the name does not
    // have is overruled, so VK_FLOAT with NUMERIC gives DOUBLE. With an empty name only the type
    // decides, and NUMERIC then finds no row.
    const NameCase cases[] = {
        {"VK_TIME", eType_TIMESTAMP, false, true, eType_TIMESTAMP, 16},
        {"VK_TIME", eType_None, false, true, eType_DATE, 6},
        {"vk_time", eType_None, false, true, eType_DATE, 6},
        // A name known only with other types gives its first row.
        {"VK_TIME", eType_INTEGER, false, true, eType_DATE, 6},
        {"INTERVAL", eType_None, false, true, eType_DATE, 6},
        {"INTERVAL", eType_TIME, false, true, eType_TIME, 6},
        {"VK_DURATION", eType_INTERVAL, false, true, eType_INTERVAL, 28},
        {"VK_TEXT", eType_None, false, true, eType_WCHAR, 256},
        {"VK_TEXT", eType_CHAR, false, true, eType_CHAR, 256},
        {"VK_TEXT", eType_None, true, true, eType_WCHAR, 32004},
        {"VK_BLOB", eType_None, true, true, eType_BINARY, 2147483647},
        {"VK_IMAGE", eType_None, false, true, eType_BINARY, 2147483647},
        {"DOUBLE PRECISION", eType_None, false, true, eType_DOUBLE, 8},
        {"VK_FLOAT", eType_NUMERIC, false, true, eType_DOUBLE, 8},
        {"INT64", eType_None, false, true, eType_BIGINT, 8},
        {"CLOB", eType_None, true, true, eType_WCHAR, 32004},
        {"VK_UUID", eType_None, false, true, eType_GUID, 16},
        // No name: the first row of the wanted type.
        {"", eType_SMALLINT, false, true, eType_SMALLINT, 2},
        {"", eType_INTERVAL, false, true, eType_INTERVAL, 28},
        {"", eType_NUMERIC, false, false, eType_NUMERIC, -1},
        {"NO SUCH TYPE", eType_INTEGER, false, false, eType_INTEGER, -1},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(std::string(c.fName) + " wanted " + std::to_string(c.fWanted));
        Eodbc3Type type = c.fWanted;
        // Starts at a size no row has, so an untouched size can be recognised.
        int32_t size = -1;
        EXPECT_EQ(ODBCParsing::GetType(VString(c.fName), type, size, c.fLongText), c.fFound);
        EXPECT_EQ(type, c.fType);
        EXPECT_EQ(size, c.fSize);
    }
    // A VString constructed this way behaves like the empty name above: the wanted REAL is kept
    // and its 4 bytes are reported.
    Eodbc3Type type = eType_REAL;
    int32_t size = -1;
    EXPECT_TRUE(ODBCParsing::GetType(VString(true), type, size, false));
    EXPECT_EQ(type, eType_REAL);
    EXPECT_EQ(size, 4);
}

TEST(ODBCParsingTest, ValueKindsGiveTypes)
{
    // Kinds 1 to 20 each have a type, several of them the same one: 5, 15 and 16 all give BIGINT.
    // The values just outside, 0 and 21, and a negative one give eType_None.
    const std::pair<int32_t, Eodbc3Type> cases[] = {
        {1, eType_BIT},     {2, eType_TINYINT},   {3, eType_SMALLINT}, {4, eType_INTEGER},  {5, eType_BIGINT},
        {6, eType_REAL},    {7, eType_DOUBLE},    {8, eType_TIMESTAMP}, {9, eType_TIME},     {10, eType_WCHAR},
        {11, eType_BINARY}, {12, eType_BINARY},   {13, eType_GUID},    {14, eType_WCHAR},   {15, eType_BIGINT},
        {16, eType_BIGINT}, {17, eType_WCHAR},    {18, eType_BINARY},  {19, eType_WCHAR},   {20, eType_WCHAR},
        {0, eType_None},    {21, eType_None},     {-1, eType_None},
    };
    for (const auto& [kind, type] : cases)
        EXPECT_EQ(ODBCParsing::GetType(kind), type) << "kind " << kind;
}

TEST(ODBCParsingTest, TypeNamesAndServerNamesOfTypes)
{
    // An empty fVKName means that GetTypeName returns false and empties the name. "<null>" in
    // fServerName is the text OwnedText makes from a null pointer, not a name sent to the server.
    // The two columns are independent: DEFAULT has a "VK_" name but no server name.
    struct Row {
        Eodbc3Type fType;
        const char* fVKName;
        const char* fServerName;
    };
    const Row rows[] = {
        {eType_GUID, "VK_UUID", "UUID"},
        {eType_WCHAR, "VK_TEXT", "TEXT"},
        {eType_BIT, "VK_BOOLEAN", "BOOLEAN"},
        {eType_TINYINT, "VK_BYTE", "BYTE"},
        {eType_BIGINT, "VK_LONG8", "INT64"},
        {eType_BINARY, "VK_BLOB", "BINARY"},
        {eType_CHAR, "VK_TEXT", "TEXT"},
        {eType_NUMERIC, "VK_FLOAT", "DOUBLE PRECISION"},
        {eType_INTEGER, "VK_LONG", "INT32"},
        {eType_SMALLINT, "VK_WORD", "INT16"},
        {eType_REAL, "VK_REAL", "REAL"},
        {eType_DOUBLE, "VK_FLOAT", "DOUBLE PRECISION"},
        {eType_DATE, "VK_TIME", "DATE"},
        {eType_TIME, "VK_DURATION", "TIME"},
        {eType_TIMESTAMP, "VK_TIME", "TIMESTAMP"},
        {eType_DEFAULT, "VK_UNKNOWN", "<null>"},
        {eType_INTERVAL, "VK_DURATION", "DURATION"},
        {static_cast<Eodbc3Type>(3), "", "<null>"},
        {eType_None, "", "<null>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fType);
        // Begins with some other text so that a type without a name shows whether the output is
        // really cleared.
        VString name("stale");
        EXPECT_EQ(ODBCParsing::GetTypeName(row.fType, name), row.fVKName[0] != 0);
        EXPECT_EQ(U8(name), row.fVKName);
        EXPECT_EQ(OwnedText(ODBCParsing::CreateTypeNameForRequest(row.fType)), row.fServerName);

        // Back again: the "VK_" name with the type wanted gives the type,
        // except for decimals, which travel as reals.
        if (row.fVKName[0] == 0 || row.fType == eType_DEFAULT)
            continue;
        // The type is passed in as the wanted one because the name alone is ambiguous: VK_TEXT
        // belongs to both CHAR and WCHAR, and VK_TIME to both DATE and TIMESTAMP.
        Eodbc3Type back = row.fType;
        int32_t size = 0;
        EXPECT_TRUE(ODBCParsing::GetType(name, back, size, false));
        EXPECT_EQ(back, row.fType == eType_NUMERIC ? eType_DOUBLE : row.fType);
        // Types of variable length return the 999 passed in; the others must agree with the size
        // GetType just gave. For NUMERIC the comparison uses DOUBLE and its 8 bytes, since the
        // round trip has already changed the type.
        EXPECT_EQ(ODBCParsing::GetByteSize(back, 999), back == eType_CHAR || back == eType_WCHAR ||
                                                               back == eType_BINARY
                                                           ? 999
                                                           : size);
    }
}

TEST(ODBCParsingTest, ServerNamesOfValueKinds)
{
    // The declared type of the argument selects the table, so the pairs hold qurn::ValueKind and
    // not plain integers. As a kind, 1 gives BOOLEAN; the same 1 passed as an int below gives
    // TEXT. Kinds without a server name, such as 13 and 0, return null.
    const std::pair<qurn::ValueKind, const char*> cases[] = {
        {10, "VARCHAR"}, {8, "INTERVAL"}, {9, "INTERVAL"}, {1, "BOOLEAN"},          {2, "INT8"},
        {3, "INT16"},    {4, "INT32"},    {5, "INT64"},    {6, "REAL"},             {7, "DOUBLE PRECISION"},
        {11, "BLOB"},    {12, "IMAGE"},   {14, "CLOB"},    {13, "<null>"},          {0, "<null>"},
    };
    for (const auto& [kind, name] : cases)
        EXPECT_EQ(OwnedText(ODBCParsing::CreateTypeNameForRequest(kind)), name) << "kind " << kind;
    EXPECT_EQ(OwnedText(ODBCParsing::CreateTypeNameForRequest(qurn::VK_LONG)), "INT32");
    // Any other integer argument reads the type table, not the kind table.
    EXPECT_EQ(OwnedText(ODBCParsing::CreateTypeNameForRequest(eType_CHAR)), "TEXT");
    EXPECT_EQ(OwnedText(ODBCParsing::CreateTypeNameForRequest(1)), "TEXT");
    const int32_t integer = 1;
    EXPECT_EQ(OwnedText(ODBCParsing::CreateTypeNameForRequest(integer)), "TEXT");
}

TEST(ODBCParsingTest, SQLAndCTypesFoldOntoCanonicalTypes)
{
    // fVersion is part of the input because some codes depend on it: -96 is WCHAR for an ODBC 2
    // application and eType_None for an ODBC 3 one, while 10 means TIME to both.
    struct Case {
        int16_t fCode;
        EodbcVersion fVersion;
        Eodbc3Type fType;
    };
    // Character, binary, integer and interval codes that differ only in length, sign or subtype
    // fold onto one type. The interval range is tested at both ends: 101 and 113 belong to it, 100
    // and 114 do not.
    const Case cases[] = {
        {0, kODBCVersion3, eType_DEFAULT},       // SQL_C_DEFAULT
        {99, kODBCVersion3, eType_DEFAULT},
        {1, kODBCVersion3, eType_CHAR},          // SQL_CHAR
        {12, kODBCVersion3, eType_CHAR},         // SQL_VARCHAR
        {-1, kODBCVersion3, eType_CHAR},         // SQL_LONGVARCHAR
        {-8, kODBCVersion3, eType_WCHAR},        // SQL_WCHAR
        {-9, kODBCVersion3, eType_WCHAR},        // SQL_WVARCHAR
        {-10, kODBCVersion3, eType_WCHAR},       // SQL_WLONGVARCHAR
        {-2, kODBCVersion3, eType_BINARY},       // SQL_BINARY
        {-3, kODBCVersion3, eType_BINARY},       // SQL_VARBINARY
        {-4, kODBCVersion3, eType_BINARY},       // SQL_LONGVARBINARY
        {2, kODBCVersion3, eType_NUMERIC},       // SQL_NUMERIC
        {3, kODBCVersion3, eType_NUMERIC},       // SQL_DECIMAL
        {4, kODBCVersion3, eType_INTEGER},       // SQL_INTEGER, SQL_C_LONG
        {-16, kODBCVersion3, eType_INTEGER},     // SQL_C_SLONG
        {-18, kODBCVersion3, eType_INTEGER},     // SQL_C_ULONG
        {5, kODBCVersion3, eType_SMALLINT},      // SQL_SMALLINT
        {-15, kODBCVersion3, eType_SMALLINT},    // SQL_C_SSHORT
        {-17, kODBCVersion3, eType_SMALLINT},    // SQL_C_USHORT
        {-6, kODBCVersion3, eType_TINYINT},      // SQL_TINYINT
        {-26, kODBCVersion3, eType_TINYINT},     // SQL_C_STINYINT
        {-28, kODBCVersion3, eType_TINYINT},     // SQL_C_UTINYINT
        {-5, kODBCVersion3, eType_BIGINT},       // SQL_BIGINT
        {-25, kODBCVersion3, eType_BIGINT},      // SQL_C_SBIGINT
        {-27, kODBCVersion3, eType_BIGINT},      // SQL_C_UBIGINT
        {7, kODBCVersion3, eType_REAL},          // SQL_REAL, SQL_C_FLOAT
        {6, kODBCVersion3, eType_DOUBLE},        // SQL_FLOAT is double precision
        {8, kODBCVersion3, eType_DOUBLE},        // SQL_DOUBLE
        {9, kODBCVersion3, eType_DATE},          // SQL_DATE
        {91, kODBCVersion3, eType_DATE},         // SQL_TYPE_DATE
        {10, kODBCVersion3, eType_TIME},         // SQL_TIME
        {92, kODBCVersion3, eType_TIME},
        {11, kODBCVersion3, eType_TIMESTAMP},    // SQL_TIMESTAMP
        {93, kODBCVersion3, eType_TIMESTAMP},
        {101, kODBCVersion3, eType_INTERVAL},    // SQL_INTERVAL_YEAR
        {110, kODBCVersion3, eType_INTERVAL},
        {113, kODBCVersion3, eType_INTERVAL},    // SQL_INTERVAL_MINUTE_TO_SECOND
        {-11, kODBCVersion3, eType_GUID},
        {-7, kODBCVersion3, eType_BIT},
        {100, kODBCVersion3, eType_None},
        {114, kODBCVersion3, eType_None},
        {-50, kODBCVersion3, eType_None},
        {-85, kODBCVersion3, eType_None},        // ODBC 2 codes mean nothing to ODBC 3
        {-96, kODBCVersion3, eType_None},
        {-85, kODBCVersion2, eType_INTERVAL},    // ODBC 2 interval
        {-80, kODBCVersion2, eType_INTERVAL},
        {-92, kODBCVersion2, eType_INTERVAL},
        {-96, kODBCVersion2, eType_WCHAR},       // ODBC 2 Unicode
        {10, kODBCVersion2, eType_TIME},
        {4, kODBCVersion2, eType_INTEGER},
        {6, kODBCVersion3_80, eType_DOUBLE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ODBCParsing::ODBC3Datatype(c.fCode, c.fVersion), c.fType)
            << "code " << c.fCode << " version " << c.fVersion;
}

TEST(ODBCParsingTest, UnsignedCTypesAreKnown)
{
    // ODBC3Datatype maps -16 and -18 both to eType_INTEGER, so the sign is lost there and has to
    // be asked from the original C type code.
    for (int16_t code : {-28, -27, -18, -17})
        EXPECT_TRUE(ODBCParsing::IsUnsignedCType(code)) << code;
    // Besides the explicitly signed codes, the plain ones such as 4 and 5 and the default code 99
    // count as not unsigned.
    for (int16_t code : {-26, -25, -16, -15, -6, -5, 4, 5, 0, 99})
        EXPECT_FALSE(ODBCParsing::IsUnsignedCType(code)) << code;
}

TEST(ODBCParsingTest, TypesReportedToOdbc2Applications)
{
    // The reverse of ODBC3Datatype for reporting: the version chooses the code, so WCHAR is -8 for
    // version 3 and -96 for version 2, a code that ODBC3Datatype accepts only under version 2. A
    // type without a code is reported as 0.
    const std::tuple<EodbcVersion, Eodbc3Type, int32_t> cases[] = {
        {kODBCVersion3, eType_WCHAR, -8},   {kODBCVersion3, eType_INTERVAL, 110}, {kODBCVersion3, eType_TIME, 92},
        {kODBCVersion2, eType_WCHAR, -96},  {kODBCVersion2, eType_INTERVAL, -89}, {kODBCVersion2, eType_TIME, 10},
        {kODBCVersion2, eType_DATE, 9},     {kODBCVersion2, eType_TIMESTAMP, 11}, {kODBCVersion2, eType_GUID, -11},
        {kODBCVersion2, eType_DEFAULT, 99},
        {kODBCVersion2, static_cast<Eodbc3Type>(3), 0},
    };
    for (const auto& [version, type, reported] : cases)
        EXPECT_EQ(ODBCParsing::DatatypeForOutput(version, type), reported) << version << " " << type;
}

TEST(ODBCParsingTest, EmptyValuesOfTypes)
{
    // Types that share a storage kind get the same sort of value: DATE and TIMESTAMP both use
    // VK_TIME, TIME and INTERVAL both use VK_DURATION, and NUMERIC is held as VK_FLOAT.
    const std::pair<Eodbc3Type, qurn::ValueKind> cases[] = {
        {eType_GUID, qurn::VK_UUID},       {eType_WCHAR, qurn::VK_STRING},    {eType_CHAR, qurn::VK_STRING},
        {eType_BIT, qurn::VK_BOOLEAN},     {eType_TINYINT, qurn::VK_BYTE},    {eType_BIGINT, qurn::VK_LONG8},
        {eType_BINARY, qurn::VK_BLOB},     {eType_NUMERIC, qurn::VK_FLOAT},   {eType_DOUBLE, qurn::VK_FLOAT},
        {eType_INTEGER, qurn::VK_LONG},    {eType_SMALLINT, qurn::VK_WORD},   {eType_REAL, qurn::VK_REAL},
        {eType_DATE, qurn::VK_TIME},       {eType_TIMESTAMP, qurn::VK_TIME},  {eType_TIME, qurn::VK_DURATION},
        {eType_INTERVAL, qurn::VK_DURATION},
    };
    for (const auto& [type, kind] : cases) {
        // The caller owns the new value, which starts out null until something is read into it.
        std::unique_ptr<qurn::VValueSingle> value(ODBCParsing::CreateVValue(type));
        ASSERT_NE(value, nullptr) << type;
        EXPECT_EQ(value->GetValueInfo()->GetKind(), kind) << type;
        EXPECT_TRUE(value->IsNull()) << type;
        // The kind maps back onto a type of the same family.
        EXPECT_NE(ODBCParsing::GetType(kind), eType_None) << type;
    }
    // Types without a storage kind give a null pointer, so callers have to check before using the
    // result.
    EXPECT_EQ(ODBCParsing::CreateVValue(eType_DEFAULT), nullptr);
    EXPECT_EQ(ODBCParsing::CreateVValue(static_cast<Eodbc3Type>(3)), nullptr);
}

TEST(ODBCParsingTest, ByteSizesOfCBuffers)
{
    // The second argument of GetByteSize is the caller's own buffer length, here 300. It is
    // returned for CHAR, WCHAR, BINARY and DEFAULT and ignored for types of fixed size. Those
    // sizes follow the ODBC C structures: a date is three 2-byte fields, so 6, and a timestamp is
    // six of them plus a 4-byte fraction, so 16.
    const std::pair<Eodbc3Type, int32_t> cases[] = {
        {eType_NUMERIC, 19}, {eType_INTEGER, 4}, {eType_DOUBLE, 8},     {eType_SMALLINT, 2}, {eType_REAL, 4},
        {eType_DATE, 6},     {eType_TIME, 6},    {eType_TIMESTAMP, 16}, {eType_GUID, 16},    {eType_INTERVAL, 28},
        {eType_BIT, 1},      {eType_TINYINT, 1}, {eType_BIGINT, 8},     {eType_CHAR, 300},   {eType_WCHAR, 300},
        {eType_BINARY, 300}, {eType_DEFAULT, 300},
    };
    for (const auto& [type, size] : cases)
        EXPECT_EQ(ODBCParsing::GetByteSize(type, 300), size) << type;
}
