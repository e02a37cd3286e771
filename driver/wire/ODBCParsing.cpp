// ODBCParsing.cpp - the type tables: server type names, value kinds, ODBC
#include "StringUtils.h"
// SQL and C types, canonical types, typed values and C buffer sizes.
#include "ODBCParsing.h"

#include "VBlobWithPtr.h"
#include "VBoolean.h"
#include "VByte.h"
#include "VDuration.h"
#include "VFloat.h"
#include "VLong.h"
#include "VLong8.h"
#include "VReal.h"
#include "VTime.h"
#include "VUUID.h"
#include "VWord.h"

namespace {

// One server name paired with one type it can carry and that type's default column size. A name
// may have several rows, so their order matters to GetType.
struct TypeNameRow {
    const char* fName;
    Eodbc3Type fType;
    int32_t fSize;
};

// The largest int32_t, used as the size of types without a practical length limit.
constexpr int32_t kUnboundedSize = 2147483647;

// Server type names, searched in this order: the first row of a name is the
// type it stands for when no type is wanted.
const TypeNameRow kTypeNames[] = {
    {"VK_BOOLEAN", eType_BIT, 1},
    {"VK_BYTE", eType_TINYINT, 1},
    {"VK_WORD", eType_SMALLINT, 2},
    {"VK_LONG", eType_INTEGER, 4},
    {"VK_REAL", eType_REAL, 4},
    {"VK_FLOAT", eType_DOUBLE, 8},
    {"VK_TIME", eType_DATE, 6},
    {"VK_TIME", eType_TIMESTAMP, 16},
    {"VK_DURATION", eType_TIME, 6},
    {"VK_DURATION", eType_INTERVAL, 28},
    {"VK_STRING", eType_WCHAR, 256},
    {"VK_TEXT", eType_WCHAR, 256},
    {"VK_STRING", eType_CHAR, 256},
    {"VK_TEXT", eType_CHAR, 256},
    {"VK_BLOB", eType_BINARY, kUnboundedSize},
    {"VK_IMAGE", eType_BINARY, kUnboundedSize},
    {"VK_LONG8", eType_BIGINT, 8},
    {"VARCHAR", eType_WCHAR, 256},
    {"INTERVAL", eType_DATE, 6},
    {"INTERVAL", eType_TIME, 6},
    {"BOOLEAN", eType_BIT, 1},
    {"INT8", eType_TINYINT, 1},
    {"INT16", eType_SMALLINT, 2},
    {"INT32", eType_INTEGER, 4},
    {"INT64", eType_BIGINT, 8},
    {"REAL", eType_REAL, 4},
    {"DOUBLE PRECISION", eType_DOUBLE, 8},
    {"BLOB", eType_BINARY, kUnboundedSize},
    {"CLOB", eType_WCHAR, 256},
    {"VK_UUID", eType_GUID, 16},
};

// Several kinds may share a type, but each kind has one row, so the order of these rows does not
// change a lookup.
struct KindRow {
    int32_t fKind;
    Eodbc3Type fType;
};

// Value kind numbers of the toolbox (1 boolean, 2 byte, 3 word, 4 long,
// 5 long8, 6 real, 7 float, 8 time, 9 duration, 10 string, 11 blob,
// 12 picture, 13 UUID, 14 text; the others are kinds the server may name).
const KindRow kKinds[] = {
    {1, eType_BIT},      {2, eType_TINYINT},  {3, eType_SMALLINT}, {4, eType_INTEGER},  {6, eType_REAL},
    {7, eType_DOUBLE},   {8, eType_TIMESTAMP}, {9, eType_TIME},     {10, eType_WCHAR},   {14, eType_WCHAR},
    {11, eType_BINARY},  {12, eType_BINARY},  {5, eType_BIGINT},   {13, eType_GUID},    {15, eType_BIGINT},
    {16, eType_BIGINT},  {17, eType_WCHAR},   {18, eType_BINARY},  {19, eType_WCHAR},   {20, eType_WCHAR},
};

// Kinds without a row here, such as 13, have no request name, even where kKinds gives them a type.
struct KindNameRow {
    int32_t fKind;
    const char* fName;
};

const KindNameRow kKindNames[] = {
    {10, "VARCHAR"}, {8, "INTERVAL"}, {9, "INTERVAL"},          {1, "BOOLEAN"}, {2, "INT8"},
    {3, "INT16"},    {4, "INT32"},    {5, "INT64"},             {6, "REAL"},    {7, "DOUBLE PRECISION"},
    {11, "BLOB"},    {12, "IMAGE"},   {14, "CLOB"},
};

// Each type has one row, but names repeat: both character types give "TEXT", and numeric shares
// "DOUBLE PRECISION" with double. The type therefore cannot be recovered from the name alone.
struct TypeServerNameRow {
    Eodbc3Type fType;
    const char* fName;
};

// The names SQLGetTypeInfo lists the types by (ODBCTypeInfo's table), which
// the server takes as declared types too.
const TypeServerNameRow kTypeServerNames[] = {
    {eType_BIT, "BOOLEAN"},
    {eType_CHAR, "TEXT"},
    {eType_TINYINT, "BYTE"},
    {eType_SMALLINT, "INT16"},
    {eType_INTEGER, "INT32"},
    {eType_BIGINT, "INT64"},
    {eType_GUID, "UUID"},
    {eType_REAL, "REAL"},
    {eType_DOUBLE, "DOUBLE PRECISION"},
    {eType_WCHAR, "TEXT"},
    {eType_BINARY, "BINARY"},
    {eType_NUMERIC, "DOUBLE PRECISION"},
    {eType_DATE, "DATE"},
    {eType_TIME, "TIME"},
    {eType_TIMESTAMP, "TIMESTAMP"},
    {eType_INTERVAL, "DURATION"},
};

// ODBC type codes this file folds (the numbers of sql.h and sqlext.h).
enum : int16_t {
    // The signed and unsigned C codes lie 20 and 22 below the plain code of their width: 4 for a
    // 32-bit integer gives -16 and -18.
    kC_UTINYINT = -28,
    kC_UBIGINT = -27,
    kC_STINYINT = -26,
    kC_SBIGINT = -25,
    kC_ULONG = -18,
    kC_USHORT = -17,
    kC_SLONG = -16,
    kC_SSHORT = -15,
    kSQL_WLONGVARCHAR = -10,
    kSQL_WVARCHAR = -9,
    kSQL_LONGVARBINARY = -4,
    kSQL_VARBINARY = -3,
    kSQL_LONGVARCHAR = -1,
    kSQL_DECIMAL = 3,
    kSQL_FLOAT = 6,
    kSQL_DATE = 9,
    kSQL_TIME = 10,
    kSQL_TIMESTAMP = 11,
    kSQL_VARCHAR = 12,
    kSQL_INTERVAL_FIRST = 101, // SQL_INTERVAL_YEAR
    kSQL_INTERVAL_LAST = 113,  // SQL_INTERVAL_MINUTE_TO_SECOND
};

} // namespace

// Picks one row, then copies its type and size out together. Because the fallback can answer
// another type than the wanted one, callers have to read ioType again after a success.
bool ODBCParsing::GetType(const qurn::VString& inName, Eodbc3Type& ioType, int32_t& ioSize, bool inLongText)
{
    const TypeNameRow* taken = nullptr;
    if (!inName.IsNull() && !inName.IsEmpty()) {
        const TypeNameRow* firstOfName = nullptr;
        for (const TypeNameRow& row : kTypeNames) {
            if (!StringUtils::EqualASCIINoCase(inName, row.fName))
                continue;
            if (firstOfName == nullptr)
                firstOfName = &row;
            // "VK_TIME" with eType_TIMESTAMP wanted skips the date row and takes size 16; with
            // eType_None the date row wins, with size 6.
            if (ioType == eType_None || row.fType == ioType) {
                taken = &row;
                break;
            }
        }
        if (taken == nullptr && firstOfName != nullptr) {
            // The name exists with other types only: take its first row.
            ioType = eType_None;
            // "VARCHAR" wanted as eType_CHAR ends here and comes back as eType_WCHAR, the only
            // type that name has.
            taken = firstOfName;
        }
    } else {
        // Without a name the type alone decides: eType_TIME finds the "VK_DURATION" row with size
        // 6. eType_None and eType_NUMERIC have no row, so they answer false.
        for (const TypeNameRow& row : kTypeNames) {
            if (row.fType == ioType) {
                taken = &row;
                break;
            }
        }
    }
    if (taken == nullptr)
        return false;
    ioType = taken->fType;
    // The size 256 is what marks a text row here, so a row of another type given that size would
    // be enlarged as well. Binary rows keep kUnboundedSize.
    ioSize = (inLongText && taken->fSize == 256) ? 32004 : taken->fSize;
    return true;
}

Eodbc3Type ODBCParsing::GetType(int32_t inKind)
{
    for (const KindRow& row : kKinds) {
        if (row.fKind == inKind)
            return row.fType;
    }
    return eType_None;
}

// Several types share a name, so a reader needs the type as well to tell them apart. eType_NUMERIC
// gives "VK_FLOAT", which GetType turns into eType_DOUBLE even when numeric is wanted, as that
// name has no numeric row.
bool ODBCParsing::GetTypeName(Eodbc3Type inType, qurn::VString& outName)
{
    outName.Clear();
    const char* name = nullptr;
    switch (inType) {
    case eType_GUID: name = "VK_UUID"; break;
    case eType_WCHAR:
    case eType_CHAR: name = "VK_TEXT"; break;
    case eType_BIT: name = "VK_BOOLEAN"; break;
    case eType_TINYINT: name = "VK_BYTE"; break;
    case eType_BIGINT: name = "VK_LONG8"; break;
    case eType_BINARY: name = "VK_BLOB"; break;
    case eType_NUMERIC:
    case eType_DOUBLE: name = "VK_FLOAT"; break;
    case eType_INTEGER: name = "VK_LONG"; break;
    case eType_SMALLINT: name = "VK_WORD"; break;
    case eType_REAL: name = "VK_REAL"; break;
    case eType_DATE:
    case eType_TIMESTAMP: name = "VK_TIME"; break;
    case eType_TIME:
    case eType_INTERVAL: name = "VK_DURATION"; break;
    case eType_DEFAULT: name = "VK_UNKNOWN"; break;
    default: break;
    }
    // Types left without a name keep outName as cleared above, which makes the answer false.
    if (name != nullptr)
        outName.FromString(qurn::VString(name));
    return !outName.IsEmpty();
}

// The same number means different things to the two overloads: 5 as a kind gives "INT64", while 5
// as a type is eType_SMALLINT and gives "INT16". A kind held in an int must be converted to
// qurn::ValueKind before the call.
qurn::VString* ODBCParsing::CreateTypeNameForRequest(qurn::ValueKind inKind)
{
    for (const KindNameRow& row : kKindNames) {
        if (row.fKind == inKind)
            return new qurn::VString(row.fName);
    }
    return nullptr;
}

// eType_None and eType_DEFAULT have no row and give null, so the result has to be tested before
// use.
qurn::VString* ODBCParsing::CreateTypeNameForRequest(const Eodbc3Type& inType)
{
    for (const TypeServerNameRow& row : kTypeServerNames) {
        if (row.fType == inType)
            return new qurn::VString(row.fName);
    }
    return nullptr;
}

// Canonical codes other than 0 fold onto themselves, so folding a second time does no harm. The
// case labels mix canonical and raw codes, and a new one must differ from all the others to
// compile.
Eodbc3Type ODBCParsing::ODBC3Datatype(int16_t inType, EodbcVersion inVersion)
{
    int32_t type = inType;
    // These negative ranges are recognised for ODBC 2 applications only; with another version they
    // reach the default case and give eType_None.
    if (inVersion == kODBCVersion2) {
        if (type >= -92 && type <= -80) // ODBC 2 interval types
            return eType_INTERVAL;
        if (type >= -97 && type <= -95) // ODBC 2 Unicode types
            return eType_WCHAR;
        if (type == kSQL_TIME)
            return eType_TIME;
    }
    // The range contains eType_INTERVAL itself (110), so the canonical code needs no case of its
    // own below.
    if (type >= kSQL_INTERVAL_FIRST && type <= kSQL_INTERVAL_LAST)
        return eType_INTERVAL;
    switch (type) {
    // 0 is also the value of eType_None: an unsupported result passed in again comes out as
    // eType_DEFAULT, so test for eType_None before folding again.
    case 0: return eType_DEFAULT;
    case eType_CHAR:
    case kSQL_VARCHAR:
    case kSQL_LONGVARCHAR: return eType_CHAR;
    case eType_NUMERIC:
    case kSQL_DECIMAL: return eType_NUMERIC;
    case eType_INTEGER:
    case kC_SLONG:
    case kC_ULONG: return eType_INTEGER;
    case eType_SMALLINT:
    case kC_SSHORT:
    case kC_USHORT: return eType_SMALLINT;
    case eType_REAL: return eType_REAL;
    // SQL_FLOAT is a double-precision type, like SQL_DOUBLE.
    case kSQL_FLOAT:
    case eType_DOUBLE: return eType_DOUBLE;
    case kSQL_DATE:
    case eType_DATE: return eType_DATE;
    case kSQL_TIME:
    case eType_TIME: return eType_TIME;
    case kSQL_TIMESTAMP:
    case eType_TIMESTAMP: return eType_TIMESTAMP;
    case eType_DEFAULT: return eType_DEFAULT;
    case eType_TINYINT:
    case kC_STINYINT:
    case kC_UTINYINT: return eType_TINYINT;
    case eType_BIGINT:
    case kC_SBIGINT:
    case kC_UBIGINT: return eType_BIGINT;
    case eType_GUID: return eType_GUID;
    case eType_BIT: return eType_BIT;
    case eType_WCHAR:
    case kSQL_WVARCHAR:
    case kSQL_WLONGVARCHAR: return eType_WCHAR;
    case eType_BINARY:
    case kSQL_VARBINARY:
    case kSQL_LONGVARBINARY: return eType_BINARY;
    default: return eType_None;
    }
}

// Takes the application's raw code, not a folded one: ODBC3Datatype turns both -18 and -16 into 4,
// and the sign can no longer be told from that.
bool ODBCParsing::IsUnsignedCType(int16_t inCType)
{
    return inCType == kC_UTINYINT || inCType == kC_USHORT || inCType == kC_ULONG || inCType == kC_UBIGINT;
}

// The ODBC 2 codes given here fold back through ODBC3Datatype with the same version: eType_DATE
// goes out as 9, and 9 comes in as eType_DATE. Versions 3 and 380 get the canonical code
// unchanged.
int32_t ODBCParsing::DatatypeForOutput(EodbcVersion inVersion, Eodbc3Type inType)
{
    if (inVersion != kODBCVersion2)
        return inType;
    switch (inType) {
    case eType_GUID:
    case eType_BIT:
    case eType_TINYINT:
    case eType_BIGINT:
    case eType_BINARY:
    case eType_None:
    case eType_CHAR:
    case eType_NUMERIC:
    case eType_INTEGER:
    case eType_SMALLINT:
    case eType_REAL:
    case eType_DOUBLE:
    case eType_DEFAULT: return inType;
    case eType_WCHAR: return -96;     // ODBC 2's SQL_UNICODE_VARCHAR
    case eType_DATE: return kSQL_DATE;
    case eType_TIME: return kSQL_TIME;
    case eType_TIMESTAMP: return kSQL_TIMESTAMP;
    case eType_INTERVAL: return -89; // ODBC 2's SQL_INTERVAL_DAY_TO_SECOND
    default: return 0;
    }
}

// Related types share a value class, so the object alone does not tell a date from a time stamp,
// or a time from an interval; the caller has to keep the type beside it.
qurn::VValueSingle* ODBCParsing::CreateVValue(Eodbc3Type inType)
{
    qurn::VValueSingle* value = nullptr;
    switch (inType) {
    case eType_GUID: value = new qurn::VUUID(); break;
    case eType_WCHAR:
    case eType_CHAR: value = new qurn::VString(); break;
    case eType_BIT: value = new qurn::VBoolean(); break;
    case eType_TINYINT: value = new qurn::VByte(); break;
    case eType_BIGINT: value = new qurn::VLong8(); break;
    case eType_BINARY: value = new qurn::VBlobWithPtr(); break;
    // A numeric is held in a floating-point value, like a double, not as exact decimal digits.
    case eType_NUMERIC:
    case eType_DOUBLE: value = new qurn::VFloat(); break;
    case eType_INTEGER: value = new qurn::VLong(); break;
    case eType_SMALLINT: value = new qurn::VWord(); break;
    case eType_REAL: value = new qurn::VReal(); break;
    case eType_DATE:
    case eType_TIMESTAMP: value = new qurn::VTime(); break;
    case eType_TIME:
    case eType_INTERVAL: value = new qurn::VDuration(); break;
    default: break;
    }
    // A new value starts as null rather than as zero or empty text, so it reads as having no data
    // until it is set.
    if (value != nullptr)
        value->SetNull(true);
    return value;
}

// These are the sizes of the ODBC C structures, so they have to match the layout applications
// compile with. Character and binary types have no fixed size and give inLength back.
int32_t ODBCParsing::GetByteSize(Eodbc3Type inType, int32_t inLength)
{
    switch (inType) {
    // SQL_NUMERIC_STRUCT: one byte each for precision, scale and sign, then 16 bytes of value.
    case eType_NUMERIC: return 19;
    case eType_INTEGER: return 4;
    case eType_DOUBLE: return 8;
    case eType_SMALLINT: return 2;
    case eType_REAL: return 4;
    case eType_DATE:
    case eType_TIME: return 6;
    // A time stamp has six 2-byte fields and a 4-byte fraction: 6 * 2 + 4 = 16.
    case eType_TIMESTAMP:
    case eType_GUID: return 16;
    // A 4-byte interval type, a 2-byte sign with 2 bytes of padding, and five 4-byte fields: 4 + 4
    // + 20 = 28.
    case eType_INTERVAL: return 28;
    case eType_BIT:
    case eType_TINYINT: return 1;
    case eType_BIGINT: return 8;
    default: return inLength;
    }
}

ODBCColumnSizes ODBCParsing::ColumnSizes(Eodbc3Type inType)
{
    // Column size, decimal digits, display size and radix; the octet length
    // is the C form's.
    const auto sizes = [inType](int32_t inColumnSize, int16_t inDigits, int32_t inDisplaySize, int16_t inRadix) {
        // The length of 0 does not show in any result, since each type passed through here has a
        // fixed size in GetByteSize.
        return ODBCColumnSizes{inColumnSize, inDigits, inDisplaySize, GetByteSize(inType, 0), inRadix};
    };
    switch (inType) {
    // ODBC's "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee"; the driver's text is
    // the 32 hexadecimal digits alone.
    case eType_GUID: return sizes(36, 0, 36, 2);
    case eType_BIT: return sizes(1, 0, 1, 2);
    // For the integers the display size is the column size plus one for a minus sign: three digits
    // give 4, as in "-128".
    case eType_TINYINT: return sizes(3, 0, 4, 10);
    case eType_SMALLINT: return sizes(5, 0, 6, 10);
    case eType_INTEGER: return sizes(10, 0, 11, 10);
    case eType_BIGINT: return sizes(19, 0, 20, 10);
    // Ten digits, a sign and a decimal point make 12 characters.
    case eType_NUMERIC: return sizes(10, 0, 12, 10);
    // A sign, the digits, a point, "E", the exponent's sign and digits.
    case eType_REAL: return sizes(7, 0, 14, 10);
    case eType_DOUBLE: return sizes(15, 0, 24, 10);
    case eType_DATE: return sizes(10, 0, 10, 0);
    // "hh:mm:ss" is 8 characters; the point and three fraction digits make 12. The time stamp adds
    // the ten of the date and a blank, which gives 23.
    case eType_TIME: return sizes(12, 3, 12, 0);
    case eType_TIMESTAMP: return sizes(23, 3, 23, 0);
    case eType_INTERVAL: return sizes(10, 0, 10, 0);
    // Text, binary, eType_DEFAULT and eType_None get all zeros; for text and binary the caller has
    // to take the sizes from the values.
    default: return ODBCColumnSizes{};
    }
}
