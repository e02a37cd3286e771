// ServerTypes.cpp - value kinds, declared types and the cell conversions.
#include "ServerTypes.h"

#include "VBlobWithPtr.h"
#include "VBoolean.h"
#include "VByte.h"
#include "VDuration.h"
#include "VFloat.h"
#include "VLong.h"
#include "VLong8.h"
#include "VReal.h"
#include "VStream.h"
#include "VString.h"
#include "VTime.h"
#include "VUUID.h"
#include "VWord.h"

#include <sqlite3.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace kyvo::server {

namespace {

// Converts between SQLite cells and the typed values of the protocol, in both directions. For
// results, a kind comes from the declared type of a column or is inferred from its cells;
// CellFitsKind then decides whether a cell can be carried in that kind unchanged, and
// WriteCellValue writes it, relying on that answer because it does not report a text that fails to
// parse. For parameters, a type name gives the kind, an empty value of that kind is created, its
// raw date fields can be checked, and BindValue stores it in a statement. The text forms that
// BindValue writes for dates, clocks and durations are ones the parsers here read back, so the two
// sides must change together.
struct NamedKind {
    // Upper case, with single blanks between words: the lookups compare it with the result of
    // BaseTypeName, so an entry in any other form would never match.
    const char* name;
    Kind kind;
};

// Declared type names, matched on the whole name without its size.
constexpr NamedKind kDeclaredNames[] = {
    {"BOOLEAN", Kind::Boolean}, {"BOOL", Kind::Boolean}, {"BIT", Kind::Boolean},
    {"TINYINT", Kind::Byte}, {"INT8", Kind::Byte}, {"BYTE", Kind::Byte},
    {"SMALLINT", Kind::Word}, {"INT16", Kind::Word}, {"WORD", Kind::Word}, {"INT2", Kind::Word},
    // SQLite's INTEGER (and INT) holds any 64-bit integer: only names that
    // give a width narrower than that are narrower kinds.
    {"INT", Kind::Long8}, {"INTEGER", Kind::Long8}, {"INT32", Kind::Long}, {"INT4", Kind::Long},
    {"MEDIUMINT", Kind::Long}, {"LONG", Kind::Long},
    {"BIGINT", Kind::Long8}, {"INT64", Kind::Long8}, {"LONG8", Kind::Long8},
    {"REAL", Kind::Real}, {"FLOAT", Kind::Real}, {"DOUBLE", Kind::Real}, {"DOUBLE PRECISION", Kind::Real},
    {"FLOAT4", Kind::Real}, {"FLOAT8", Kind::Real},
    {"DECIMAL", Kind::Float}, {"NUMERIC", Kind::Float}, {"NUMBER", Kind::Float}, {"MONEY", Kind::Float},
    {"DATE", Kind::Time}, {"DATETIME", Kind::Time}, {"TIMESTAMP", Kind::Time},
    {"TIME", Kind::Duration}, {"INTERVAL", Kind::Duration}, {"DURATION", Kind::Duration},
    {"UUID", Kind::UUID}, {"GUID", Kind::UUID},
    {"BLOB", Kind::Blob}, {"BINARY", Kind::Blob}, {"VARBINARY", Kind::Blob}, {"BYTEA", Kind::Blob},
    {"IMAGE", Kind::Blob}, {"PICTURE", Kind::Blob},
    {"TEXT", Kind::Text}, {"CLOB", Kind::Text},
    {"VARCHAR", Kind::String}, {"CHAR", Kind::String}, {"NVARCHAR", Kind::String}, {"NCHAR", Kind::String},
    {"CHARACTER", Kind::String}, {"CHARACTER VARYING", Kind::String}, {"STRING", Kind::String},
    {"VARYING CHARACTER", Kind::String}, {"NATIVE CHARACTER", Kind::String},
};

// The value kind names of the protocol.
constexpr NamedKind kKindNames[] = {
    {"VK_BOOLEAN", Kind::Boolean}, {"VK_BYTE", Kind::Byte}, {"VK_WORD", Kind::Word}, {"VK_LONG", Kind::Long},
    {"VK_LONG8", Kind::Long8}, {"VK_REAL", Kind::Real}, {"VK_FLOAT", Kind::Float}, {"VK_TIME", Kind::Time},
    {"VK_DURATION", Kind::Duration}, {"VK_STRING", Kind::String}, {"VK_TEXT", Kind::Text},
    {"VK_BLOB", Kind::Blob}, {"VK_IMAGE", Kind::Picture}, {"VK_UUID", Kind::UUID},
};

// Server type names that requests may use for parameters.
constexpr NamedKind kServerTypeNames[] = {
    {"BOOLEAN", Kind::Boolean}, {"INT8", Kind::Byte}, {"INT16", Kind::Word}, {"INT32", Kind::Long},
    {"INT64", Kind::Long8}, {"REAL", Kind::Real}, {"DOUBLE PRECISION", Kind::Float}, {"VARCHAR", Kind::String},
    {"CLOB", Kind::Text}, {"BLOB", Kind::Blob}, {"IMAGE", Kind::Picture}, {"UUID", Kind::UUID},
    {"TIMESTAMP", Kind::Time}, {"INTERVAL", Kind::Duration},
};

// "VARCHAR (20)" -> "VARCHAR", blanks folded, upper case.
std::string BaseTypeName(std::string_view inDeclared, std::string* outSize = nullptr)
{
    std::string name;
    size_t i = 0;
    // Reading stops at the first parenthesis, and what follows the closing one is ignored:
    // "INT(10) UNSIGNED" gives "INT".
    for (; i < inDeclared.size() && inDeclared[i] != '('; ++i) {
        const char c = inDeclared[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            // Blanks at the start are dropped and a run of them becomes one, so "double
            // precision" matches "DOUBLE PRECISION".
            if (!name.empty() && name.back() != ' ')
                name += ' ';
        } else {
            name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
    }
    // Removes the blank left before a parenthesis: "VARCHAR (20)" has become "VARCHAR " by now.
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    // Here i is short of the end only when the loop stopped at a parenthesis. Without one, outSize
    // keeps what the caller put there.
    if (outSize != nullptr && i < inDeclared.size()) {
        // The size is the raw text between the parentheses, "10,2" for "DECIMAL(10,2)". If the
        // closing one is absent, the rest of the text is taken.
        const size_t close = inDeclared.find(')', i);
        *outSize = std::string(inDeclared.substr(i + 1, close == std::string_view::npos ? std::string_view::npos : close - i - 1));
    }
    return name;
}

// Reads exactly inCount digits, no sign and no blanks. The position and the output change only on
// success. The callers ask for two or four digits, so the value cannot overflow.
bool ReadDigits(std::string_view inText, size_t& ioPos, size_t inCount, int32_t& outValue)
{
    if (ioPos + inCount > inText.size())
        return false;
    int32_t value = 0;
    for (size_t i = 0; i < inCount; ++i) {
        const char c = inText[ioPos + i];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    ioPos += inCount;
    outValue = value;
    return true;
}

// Reads ".fff..." when present: milliseconds from the first three digits.
// A digit other than 0 past them is more than a time value holds: the text
// is then no time value (false), so that it is never carried cut.
bool ReadFraction(std::string_view inText, size_t& ioPos, int32_t& outMilliseconds)
{
    outMilliseconds = 0;
    if (ioPos >= inText.size() || inText[ioPos] != '.')
        return true;
    ++ioPos;
    size_t digits = 0;
    // The weight of the next digit in milliseconds: ".5" gives 500 and ".123" gives 100 + 20 + 3.
    // ".1230" is accepted as the same value, while ".1234" is not exact and fails.
    int32_t scale = 100;
    bool exact = true;
    while (ioPos < inText.size() && std::isdigit(static_cast<unsigned char>(inText[ioPos]))) {
        if (digits < 3)
            outMilliseconds += (inText[ioPos] - '0') * scale;
        else if (inText[ioPos] != '0')
            exact = false;
        scale /= 10;
        ++digits;
        ++ioPos;
    }
    // A point with no digit after it is refused.
    return digits > 0 && exact;
}

// Reads HH:MM, then optionally :SS, and a fraction only after seconds. It stops at the first
// character that it does not know and leaves ioPos there, so the caller must check what remains.
bool ParseClock(std::string_view inText, size_t& ioPos, int32_t& outHour, int32_t& outMinute, int32_t& outSecond,
                int32_t& outMillisecond)
{
    outSecond = 0;
    outMillisecond = 0;
    if (!ReadDigits(inText, ioPos, 2, outHour) || ioPos >= inText.size() || inText[ioPos] != ':')
        return false;
    ++ioPos;
    if (!ReadDigits(inText, ioPos, 2, outMinute))
        return false;
    if (ioPos < inText.size() && inText[ioPos] == ':') {
        ++ioPos;
        if (!ReadDigits(inText, ioPos, 2, outSecond) || !ReadFraction(inText, ioPos, outMillisecond))
            return false;
    }
    // ReadDigits lets through any two digits, so the ranges are checked here. "24:00" and a leap
    // second "23:59:60" are refused.
    return outHour < 24 && outMinute < 60 && outSecond < 60;
}

bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// 16 bytes from 32 hexadecimal digits, dashes allowed between them.
bool ParseUUIDText(std::string_view inText, uint8_t outBytes[16])
{
    size_t count = 0;
    for (size_t i = 0; i < inText.size(); ++i) {
        const char c = inText[i];
        if (c == '-')
            continue;
        // The count test comes before the write: a 33rd digit would go into outBytes[16], past the
        // end of the array.
        if (!IsHex(c) || count >= 32)
            return false;
        const int nibble = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::toupper(c) - 'A' + 10);
        // The first digit of a pair assigns the whole byte, so the array need not be cleared
        // beforehand. "3F" gives 0x30, then 0x30 | 15 = 0x3F. A text that fails may leave some
        // bytes written.
        if (count % 2 == 0)
            outBytes[count / 2] = static_cast<uint8_t>(nibble << 4);
        else
            outBytes[count / 2] = static_cast<uint8_t>(outBytes[count / 2] | nibble);
        ++count;
    }
    // Fewer than 32 digits is a failure too, which also covers an empty text.
    return count == 32;
}

bool IsIntegralReal(double inValue, double inLow, double inHigh)
{
    return std::isfinite(inValue) && std::floor(inValue) == inValue && inValue >= inLow && inValue <= inHigh;
}

// Accepts an integer cell, or a real one that holds a whole number, so 1.0 passes as 1. The
// callers' limits need at most 32 bits, so turning them into doubles changes nothing.
bool IntegerInRange(const Cell& inCell, int64_t inLow, int64_t inHigh)
{
    if (inCell.type == SQLITE_INTEGER)
        return inCell.integer >= inLow && inCell.integer <= inHigh;
    if (inCell.type == SQLITE_FLOAT)
        return IsIntegralReal(inCell.real, static_cast<double>(inLow), static_cast<double>(inHigh));
    return false;
}

// The cast of a real is defined only when the value fits 64 bits. CellFitsKind must have accepted
// the cell for an integer kind before this is called.
int64_t CellInteger(const Cell& inCell)
{
    return inCell.type == SQLITE_FLOAT ? static_cast<int64_t>(inCell.real) : inCell.integer;
}

// The text of a cell that is a number or text.
std::string CellText(const Cell& inCell)
{
    switch (inCell.type) {
    case SQLITE_INTEGER:
        return std::to_string(inCell.integer);
    case SQLITE_FLOAT:
        return FormatReal(inCell.real);
    default:
        return inCell.bytes;
    }
}

qurn::VString StringFromUTF8(const std::string& inText)
{
    return qurn::VString(inText.data(), static_cast<uint32_t>(inText.size()), qurn::VTC_UTF_8);
}

// Expects zero or more, since the remainder of a negative number would be negative. For example,
// 45296789 gives ms 789 and 45296 seconds, written as "12:34:56.789". Whole seconds are written
// without a fraction, so that equal times have equal texts.
std::string ClockText(int64_t inMilliseconds)
{
    const int64_t ms = inMilliseconds % 1000;
    const int64_t seconds = inMilliseconds / 1000;
    char buffer[48];
    if (ms != 0)
        std::snprintf(buffer, sizeof buffer, "%02lld:%02lld:%02lld.%03lld", static_cast<long long>(seconds / 3600),
                      static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60),
                      static_cast<long long>(ms));
    else
        std::snprintf(buffer, sizeof buffer, "%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                      static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    return buffer;
}

} // namespace

// The cast to unsigned char is needed because toupper is undefined for negative values, which the
// bytes of UTF-8 text can be where char is signed.
std::string ToUpperAscii(std::string_view inText)
{
    std::string upper(inText);
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper;
}

std::string FormatReal(double inValue)
{
    char buffer[64];
    // Fifteen digits give the short form people expect: 0.1 stays "0.1", where seventeen digits
    // would print 0.10000000000000001.
    std::snprintf(buffer, sizeof buffer, "%.15g", inValue);
    // If the short form does not read back as the same number, seventeen digits are used, which
    // are enough for any double. The sum 0.1 + 0.2 prints as "0.3" first, fails the comparison and
    // becomes "0.30000000000000004".
    if (std::strtod(buffer, nullptr) != inValue)
        std::snprintf(buffer, sizeof buffer, "%.17g", inValue);
    return buffer;
}

std::string ToUTF8(const qurn::VValueSingle& inValue)
{
    qurn::VString text;
    inValue.GetString(text);
    // UTF-8 needs at most three bytes for one UTF-16 unit. The four extra bytes also keep the
    // buffer from being empty when the text is.
    const uint32_t room = static_cast<uint32_t>(text.GetLength()) * 3 + 4;
    std::vector<char> buffer(room);
    const uint32_t size = text.ToBlock(buffer.data(), room, qurn::VTC_UTF_8, false, false);
    return std::string(buffer.data(), size);
}

// Reads YYYY-MM-DD, optionally followed by a blank or a T and a clock, and optionally by a Z. The
// fields come out as year, month, day, hour, minute, second, millisecond, the order in which
// WriteCellValue hands them on.
bool ParseDateTime(std::string_view inText, int16_t outFields[7])
{
    size_t pos = 0;
    int32_t year = 0;
    int32_t month = 0;
    int32_t day = 0;
    if (!ReadDigits(inText, pos, 4, year) || pos >= inText.size() || inText[pos] != '-')
        return false;
    ++pos;
    if (!ReadDigits(inText, pos, 2, month) || pos >= inText.size() || inText[pos] != '-')
        return false;
    ++pos;
    if (!ReadDigits(inText, pos, 2, day))
        return false;
    int32_t hour = 0;
    int32_t minute = 0;
    int32_t second = 0;
    int32_t millisecond = 0;
    if (pos < inText.size() && (inText[pos] == ' ' || inText[pos] == 'T')) {
        ++pos;
        if (!ParseClock(inText, pos, hour, minute, second, millisecond))
            return false;
    }
    // The Z changes no field, as the text is taken as UTC with or without it. An offset such as
    // "+01:00" is left over and makes the next check fail.
    if (pos < inText.size() && inText[pos] == 'Z')
        ++pos;
    if (pos != inText.size() || !qurn::VTime::CheckDate(year, month, day))
        return false;
    const int32_t fields[7] = {year, month, day, hour, minute, second, millisecond};
    // Written only after every check has passed. Each field fits 16 bits, since the largest is a
    // four-digit year.
    for (int i = 0; i < 7; ++i)
        outFields[i] = static_cast<int16_t>(fields[i]);
    return true;
}

// The whole text must be a clock time. "01:02:03.5" gives ((1 * 60 + 2) * 60 + 3) * 1000 + 500 =
// 3723500, and the largest result is 86399999.
bool ParseTimeOfDay(std::string_view inText, int64_t& outMilliseconds)
{
    size_t pos = 0;
    int32_t hour = 0;
    int32_t minute = 0;
    int32_t second = 0;
    int32_t millisecond = 0;
    if (!ParseClock(inText, pos, hour, minute, second, millisecond) || pos != inText.size())
        return false;
    outMilliseconds = ((hour * 60LL + minute) * 60 + second) * 1000 + millisecond;
    return true;
}

// Reads each of the forms in which BindValue stores a duration: clock text, whole seconds as an
// integer, or seconds with a fraction as a real. Blobs and nulls are not durations.
bool DurationOfCell(const Cell& inCell, int64_t& outMilliseconds)
{
    // The milliseconds of a count of seconds, when they fit 64 bits.
    constexpr int64_t kMostSeconds = INT64_MAX / 1000;
    switch (inCell.type) {
    case SQLITE_TEXT:
        return ParseTimeOfDay(inCell.bytes, outMilliseconds);
    case SQLITE_INTEGER:
        // Checked before the multiplication, because signed overflow is undefined. The largest
        // count accepted is 9223372036854775 seconds, in either direction.
        if (inCell.integer > kMostSeconds || inCell.integer < -kMostSeconds)
            return false;
        outMilliseconds = inCell.integer * 1000;
        return true;
    case SQLITE_FLOAT: {
        // Seconds with a fraction: only one of whole milliseconds is a
        // duration as it is.
        const double ms = inCell.real * 1000.0;
        // The limit lies a little below 2^63, so the rounded result fits int64_t. The finite test
        // also catches a product that overflowed to infinity.
        if (!std::isfinite(ms) || std::fabs(ms) >= 9.2e18)
            return false;
        const auto whole = static_cast<int64_t>(std::llround(ms));
        // Dividing back must give the very same real. 1.5 becomes 1500 and returns as 1.5, so it
        // is accepted; 0.0005 becomes 0.5, is rounded to 1 and returns as 0.001, so it is refused.
        // BindValue makes its reals by the same division, so they pass.
        if (static_cast<double>(whole) / 1000.0 != inCell.real)
            return false;
        outMilliseconds = whole;
        return true;
    }
    default:
        return false;
    }
}

// A double has 53 significant bits, so large integers may change when converted: 9007199254740993
// (2^53 + 1) becomes 9007199254740992 and gives false.
bool IntegerIsExactReal(int64_t inValue)
{
    const double real = static_cast<double>(inValue);
    // The range is tested before the cast back, and the upper limit is excluded: the largest
    // int64_t rounds up to 2^63 as a double, and casting that to int64_t is undefined.
    return real >= -9223372036854775808.0 && real < 9223372036854775808.0 && static_cast<int64_t>(real) == inValue;
}

const char* KindName(Kind inKind)
{
    // Dates and time stamps are one kind of value on the wire.
    if (inKind == Kind::Date)
        return "VK_TIME";
    for (const NamedKind& entry : kKindNames)
        if (entry.kind == inKind)
            return entry.name;
    // Reached by a kind with no entry in the table, such as Kind::None, which is thus announced as
    // a string.
    return "VK_STRING";
}

// Tries the exact names first and guesses from parts of the name only after that. The order
// matters: "INTERVAL" and "SMALLINT" both contain "INT" and would become Long8 if the guess came
// first.
Kind KindFromDeclaredType(std::string_view inDeclared)
{
    const std::string name = BaseTypeName(inDeclared);
    // Without a type name there is nothing to go by, and None tells the caller so. An unknown name
    // such as "JSON" ends the same way at the bottom.
    if (name.empty())
        return Kind::None;
    for (const NamedKind& entry : kDeclaredNames)
        if (name == entry.name)
            return entry.kind;
    for (const NamedKind& entry : kKindNames)
        if (name == entry.name)
            return entry.kind == Kind::Picture ? Kind::Blob : entry.kind;
    // SQLite's own affinity rules, in its order.
    if (name.find("INT") != std::string::npos)
        return Kind::Long8;
    // Reached only when "INT" is not in the name, so "CHARINT" has already been taken as an
    // integer.
    if (name.find("CHAR") != std::string::npos || name.find("CLOB") != std::string::npos ||
        name.find("TEXT") != std::string::npos)
        return Kind::String;
    if (name.find("BLOB") != std::string::npos)
        return Kind::Blob;
    if (name.find("REAL") != std::string::npos || name.find("FLOA") != std::string::npos ||
        name.find("DOUB") != std::string::npos)
        return Kind::Real;
    return Kind::None;
}

// DATE, DATETIME and TIMESTAMP all map to Kind::Time, so the kind alone cannot tell that a column
// holds dates without a clock. This looks at the name again.
bool DeclaresDateAlone(std::string_view inDeclared) { return BaseTypeName(inDeclared) == "DATE"; }

bool TextIsDate(std::string_view inText)
{
    int16_t fields[7];
    // Ten characters are just the date, YYYY-MM-DD, which leaves no room for a clock or a Z.
    return inText.size() == 10 && ParseDateTime(inText, fields);
}

// The length in bytes of a column's values: fixed for numbers, times and UUIDs, 0 for blobs, and
// two bytes per declared character for everything else, unknown types included.
int32_t DataLengthOfDeclaredType(std::string_view inDeclared)
{
    std::string size;
    BaseTypeName(inDeclared, &size);
    switch (KindFromDeclaredType(inDeclared)) {
    case Kind::Boolean:
    case Kind::Byte:
        return 1;
    case Kind::Word:
        return 2;
    case Kind::Long:
        return 4;
    case Kind::Long8:
    case Kind::Real:
    case Kind::Float:
    case Kind::Time:
    case Kind::Duration:
        return 8;
    case Kind::UUID:
        return 16;
    case Kind::Blob:
    case Kind::Picture:
        return 0;
    default: {
        // strtol reads the leading number and ignores the rest. "VARCHAR(20)" gives 20 and so 40
        // bytes; "TEXT", with no size, gives 0 and so the default of 512.
        const long count = size.empty() ? 0 : std::strtol(size.c_str(), nullptr, 10);
        // The upper limit keeps count * 2 within an int32_t.
        return count > 0 && count < 0x3fffffff ? static_cast<int32_t>(count * 2) : 512;
    }
    }
}

// For names in requests, not in table declarations. There is no guessing from parts of a name, so
// "INT" gives None, and some names differ: "DOUBLE PRECISION" is Float here but Real for a column.
// A size in parentheses is ignored.
Kind KindFromTypeName(std::string_view inName)
{
    const std::string name = BaseTypeName(inName);
    for (const NamedKind& entry : kKindNames)
        if (name == entry.name)
            return entry.kind;
    for (const NamedKind& entry : kServerTypeNames)
        if (name == entry.name)
            return entry.kind;
    return Kind::None;
}

Cell Cell::FromColumn(sqlite3_stmt* inStatement, int inColumn)
{
    Cell cell;
    // The type is asked for before any value is read, because SQLite leaves it undefined once a
    // read has converted the column.
    cell.type = sqlite3_column_type(inStatement, inColumn);
    switch (cell.type) {
    case SQLITE_INTEGER:
        cell.integer = sqlite3_column_int64(inStatement, inColumn);
        break;
    case SQLITE_FLOAT:
        cell.real = sqlite3_column_double(inStatement, inColumn);
        break;
    case SQLITE_TEXT: {
        // The text is fetched before its length: sqlite3_column_text may convert the value, and
        // sqlite3_column_bytes then counts the bytes of the converted form. The bytes are copied
        // because SQLite's pointer lasts only until the statement moves on.
        const unsigned char* text = sqlite3_column_text(inStatement, inColumn);
        cell.bytes.assign(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(inStatement, inColumn)));
        break;
    }
    case SQLITE_BLOB: {
        const void* blob = sqlite3_column_blob(inStatement, inColumn);
        const int size = sqlite3_column_bytes(inStatement, inColumn);
        // SQLite returns a null pointer for a blob of length zero. The cell stays SQLITE_BLOB with
        // no bytes, so it remains distinct from a NULL.
        if (blob != nullptr && size > 0)
            cell.bytes.assign(static_cast<const char*>(blob), static_cast<size_t>(size));
        break;
    }
    default:
        cell.type = SQLITE_NULL;
        break;
    }
    return cell;
}

// Tells whether WriteCellValue can carry the cell in this kind without changing its value. The two
// switches belong together: a form accepted here must be handled there.
bool CellFitsKind(const Cell& inCell, Kind inKind)
{
    if (inCell.IsNull())
        return true;
    switch (inKind) {
    // Numbers alone: a text, even one that reads as a number ('007',
    // '1.50', 'true'), is text in the database and travels as its text.
    case Kind::Boolean:
        return IntegerInRange(inCell, 0, 1);
    case Kind::Byte:
        return IntegerInRange(inCell, -128, 127);
    case Kind::Word:
        return IntegerInRange(inCell, -32768, 32767);
    case Kind::Long:
        return IntegerInRange(inCell, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
    case Kind::Long8:
        // The limits are just inside the range of int64_t, so the cast in CellInteger is defined.
        // The exact maximum cannot serve as a limit, because as a double it rounds up to 2^63.
        return inCell.type == SQLITE_INTEGER ||
               (inCell.type == SQLITE_FLOAT && IsIntegralReal(inCell.real, -9.2e18, 9.2e18));
    case Kind::Real:
        return inCell.type == SQLITE_FLOAT || (inCell.type == SQLITE_INTEGER && IntegerIsExactReal(inCell.integer));
    case Kind::Float:
        // Any 64-bit integer fits, unlike for Real, as WriteCellValue passes it on as an integer
        // rather than through a double. Infinity is refused here although Real takes it.
        return inCell.type == SQLITE_INTEGER || (inCell.type == SQLITE_FLOAT && std::isfinite(inCell.real));
    case Kind::Time: {
        int16_t fields[7];
        return inCell.type == SQLITE_TEXT && ParseDateTime(inCell.bytes, fields);
    }
    case Kind::Date:
        return inCell.type == SQLITE_TEXT && TextIsDate(inCell.bytes);
    case Kind::Duration: {
        int64_t ms = 0;
        return DurationOfCell(inCell, ms);
    }
    case Kind::UUID: {
        uint8_t bytes[16];
        // The blob must have exactly 16 bytes, since WriteCellValue copies that many without
        // looking at the size again.
        return (inCell.type == SQLITE_BLOB && inCell.bytes.size() == 16) ||
               (inCell.type == SQLITE_TEXT && ParseUUIDText(inCell.bytes, bytes));
    }
    case Kind::String:
    case Kind::Text:
        // Numbers are accepted because they can be written out as text. A blob is not, since its
        // bytes need not be text.
        return inCell.type != SQLITE_BLOB;
    case Kind::Blob:
    case Kind::Picture:
        // Any cell can travel as bytes: a number or a text is sent as the bytes of its text.
        return true;
    default:
        return false;
    }
}

// Call once for each cell of the column. Each flag is only ever moved one way, so the order of the
// cells does not matter. Nulls are skipped because they fit every kind.
void KindInference::Add(const Cell& inCell)
{
    if (inCell.IsNull())
        return;
    fAny = true;
    if (inCell.type != SQLITE_INTEGER)
        fAllInteger = false;
    else if (inCell.integer < std::numeric_limits<int32_t>::min() || inCell.integer > std::numeric_limits<int32_t>::max())
        fFitsLong = false;
    // Recorded for each integer, even while the column holds nothing else, because a real may
    // still follow and Result then needs to know about the earlier ones.
    if (inCell.type == SQLITE_INTEGER && !IntegerIsExactReal(inCell.integer))
        fIntegersAreReals = false;
    if (inCell.type != SQLITE_INTEGER && inCell.type != SQLITE_FLOAT)
        fAllNumber = false;
    if (inCell.type == SQLITE_BLOB)
        fAnyBlob = true;
}

// Chooses a kind that can carry every cell added, testing from the narrowest to the widest. For
// example, 1 and 2 give Long, 1 and 3000000000 give Long8, 1 and 2.5 give Real, but
// 9007199254740993 and 2.5 give String.
Kind KindInference::Result() const
{
    // No cell, or nothing but nulls: any kind would do.
    if (!fAny)
        return Kind::String;
    if (fAllInteger)
        return fFitsLong ? Kind::Long : Kind::Long8;
    // Integers and reals together are reals when every integer is one
    // exactly; otherwise only text carries them all as they are.
    if (fAllNumber)
        return fIntegersAreReals ? Kind::Real : Kind::String;
    // One blob among texts or numbers decides for Blob, since CellFitsKind refuses blobs for
    // String while Blob takes every cell.
    if (fAnyBlob)
        return Kind::Blob;
    return Kind::String;
}

// The cell must have passed CellFitsKind for the same kind, and it must not be null: that check
// accepts nulls, but nothing written here marks one, so the caller has to deal with them first.
qurn::VError WriteCellValue(qurn::VStream& ioStream, const Cell& inCell, Kind inKind)
{
    switch (inKind) {
    case Kind::Boolean:
        return qurn::VBoolean(CellInteger(inCell) != 0).WriteToStream(&ioStream);
    case Kind::Byte:
        return qurn::VByte(static_cast<int8_t>(CellInteger(inCell))).WriteToStream(&ioStream);
    case Kind::Word:
        return qurn::VWord(static_cast<int16_t>(CellInteger(inCell))).WriteToStream(&ioStream);
    case Kind::Long:
        return qurn::VLong(static_cast<int32_t>(CellInteger(inCell))).WriteToStream(&ioStream);
    case Kind::Long8:
        return qurn::VLong8(CellInteger(inCell)).WriteToStream(&ioStream);
    case Kind::Real:
        return qurn::VReal(inCell.type == SQLITE_INTEGER ? static_cast<double>(inCell.integer) : inCell.real)
            .WriteToStream(&ioStream);
    case Kind::Float: {
        // An integer with every digit, a real with the digits it is
        // written with (every one of a whole number: 2^63 is no
        // 9223372036854775800).
        qurn::VFloat value;
        if (inCell.type == SQLITE_INTEGER)
            value.FromLong8(inCell.integer);
        else if (inCell.type == SQLITE_FLOAT)
            value.FromRealDigits(inCell.real);
        else
            value.FromString(StringFromUTF8(CellText(inCell)));
        return value.WriteToStream(&ioStream);
    }
    case Kind::Time:
    case Kind::Date: {
        int16_t f[7] = {};
        // The result is not looked at, because a cell that CellFitsKind accepted parses. The array
        // starts as zeros, so no field is ever read unset.
        ParseDateTime(inCell.bytes, f);
        qurn::VTime value;
        // The fields go in as UTC, and BindValue takes them out with GetUTCTime, so no time zone
        // shifts a time on its way through.
        value.FromUTCTime(f[0], f[1], f[2], f[3], f[4], f[5], f[6]);
        return value.WriteToStream(&ioStream);
    }
    case Kind::Duration: {
        int64_t ms = 0;
        DurationOfCell(inCell, ms);
        return qurn::VDuration(ms).WriteToStream(&ioStream);
    }
    case Kind::UUID: {
        qurn::VUUIDBuffer buffer{};
        uint8_t bytes[16] = {};
        if (inCell.type == SQLITE_BLOB)
            std::memcpy(bytes, inCell.bytes.data(), 16);
        else
            ParseUUIDText(inCell.bytes, bytes);
        std::memcpy(buffer.fBytes, bytes, 16);
        return qurn::VUUID(buffer).WriteToStream(&ioStream);
    }
    case Kind::Blob:
    case Kind::Picture: {
        // A local copy that lives until the write is done, since the text of a number exists
        // nowhere else.
        const std::string bytes = inCell.type == SQLITE_BLOB ? inCell.bytes : CellText(inCell);
        return qurn::VBlobWithPtr(bytes.data(), static_cast<uint32_t>(bytes.size())).WriteToStream(&ioStream);
    }
    default:
        return StringFromUTF8(CellText(inCell)).WriteToStream(&ioStream);
    }
}

// The caller owns the new value and gets nullptr for Kind::None. The class chosen here is what
// ValueIsOfKind and BindValue cast to, so a kind given another class must be changed there as
// well.
qurn::VValueSingle* NewValueOfKind(Kind inKind)
{
    switch (inKind) {
    case Kind::Boolean:
        return new qurn::VBoolean(false);
    case Kind::Byte:
        return new qurn::VByte(0);
    case Kind::Word:
        return new qurn::VWord(0);
    case Kind::Long:
        return new qurn::VLong(0);
    case Kind::Long8:
        return new qurn::VLong8(0);
    case Kind::Real:
        return new qurn::VReal(0);
    case Kind::Float:
        return new qurn::VFloat();
    case Kind::Time:
    case Kind::Date:
        return new qurn::VTime();
    case Kind::Duration:
        return new qurn::VDuration(0);
    case Kind::String:
    case Kind::Text:
        return new qurn::VString();
    case Kind::Blob:
    case Kind::Picture:
        return new qurn::VBlobWithPtr();
    case Kind::UUID:
        return new qurn::VUUID();
    default:
        return nullptr;
    }
}

// Checks the raw fields of times and dates, and answers true for other kinds and for nulls. The
// value must be one that NewValueOfKind makes for inKind, since it is cast to VTime without a
// test.
bool ValueIsOfKind(const qurn::VValueSingle& inValue, Kind inKind)
{
    if ((inKind != Kind::Time && inKind != Kind::Date) || inValue.IsNull())
        return true;
    // The fields as the stream form carries them, before any setter checks
    // them: year, month, day and the milliseconds of the day.
    const uint64_t stamp = static_cast<const qurn::VTime&>(inValue).GetStamp();
    // The stamp holds the year in its upper 16 bits, then 8 bits of month, 8 of day and 32 of
    // milliseconds. 0x07E8011F00000000 is 2024-01-31 at midnight.
    const auto year = static_cast<int16_t>(static_cast<uint16_t>(stamp >> 48));
    const auto month = static_cast<uint8_t>(stamp >> 40);
    const auto day = static_cast<uint8_t>(stamp >> 32);
    const auto milliseconds = static_cast<int32_t>(static_cast<uint32_t>(stamp));
    // An all-zero date stands for a time without a date, which BindValue stores as a clock alone.
    // It is let through here, so CheckDate is not asked about it.
    const bool zeroDate = year == 0 && month == 0 && day == 0;
    return milliseconds >= 0 && milliseconds < 86400000 && (zeroDate || qurn::VTime::CheckDate(year, month, day));
}

// Returns SQLite's result code, and inIndex counts from 1 as SQLite does. Text and blobs are bound
// with SQLITE_TRANSIENT, which makes SQLite copy them at once; the strings built here are gone
// when the function returns.
int BindValue(sqlite3_stmt* inStatement, int inIndex, const qurn::VValueSingle& inValue, Kind inKind,
              bool inDateAlone)
{
    if (inValue.IsNull())
        return sqlite3_bind_null(inStatement, inIndex);
    // A date is stored by the Time case, with the short form asked for whatever the caller passed.
    if (inKind == Kind::Date) {
        inKind = Kind::Time;
        inDateAlone = true;
    }
    switch (inKind) {
    case Kind::Boolean:
    case Kind::Byte:
    case Kind::Word:
    case Kind::Long:
    case Kind::Long8:
        return sqlite3_bind_int64(inStatement, inIndex, inValue.GetLong8());
    case Kind::Real:
        return sqlite3_bind_double(inStatement, inIndex, inValue.GetReal());
    case Kind::Float: {
        // An integer, its fraction's zeros (a decimal's text may end in
        // ".0") left out, is stored as one, every digit kept.
        std::string text = ToUTF8(inValue);
        const size_t point = text.find('.');
        // "12.00" is cut to "12", while "12.50" is left alone. Text with an exponent is not cut,
        // since in "1.0e3" the digits after the point are not the whole story.
        if (point != std::string::npos && text.find_first_of("eE") == std::string::npos &&
            text.find_first_not_of('0', point + 1) == std::string::npos)
            text.erase(point);
        if (text.find_first_of(".eE") == std::string::npos) {
            char* end = nullptr;
            // errno tells whether the digits fit 64 bits. "9223372036854775808" is one too large,
            // so it is not bound as an integer and goes on to the double below.
            errno = 0;
            const long long integer = std::strtoll(text.c_str(), &end, 10);
            if (errno == 0 && end != nullptr && *end == '\0')
                return sqlite3_bind_int64(inStatement, inIndex, integer);
        }
        return sqlite3_bind_double(inStatement, inIndex, std::strtod(text.c_str(), nullptr));
    }
    case Kind::Time: {
        const auto& time = static_cast<const qurn::VTime&>(inValue);
        int16_t y, mo, d, h, mi, s, ms;
        time.GetUTCTime(y, mo, d, h, mi, s, ms);
        // 60LL makes the whole sum 64 bits wide, the type that ClockText takes.
        const int64_t clock = ((h * 60LL + mi) * 60 + s) * 1000 + ms;
        std::string text;
        // No date at all: only the clock is stored, in the form ParseTimeOfDay reads.
        if (y == 0 && mo == 0 && d == 0) {
            text = ClockText(clock);
        } else {
            // Every time stamp in one form, midnight included, and every date
            // in the other, so that each compares equal to literals of its
            // own form. A date that comes with a time of day keeps it.
            char buffer[32];
            std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", y, mo, d);
            text = buffer;
            // With inDateAlone, midnight gives "2024-01-31" and noon gives "2024-01-31 12:00:00";
            // without it, midnight gives "2024-01-31 00:00:00".
            if (!inDateAlone || clock != 0)
                text += " " + ClockText(clock);
        }
        return sqlite3_bind_text(inStatement, inIndex, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    case Kind::Duration: {
        // A time of day as its text; any other duration as the seconds it
        // lasts, which a time column reads back as the same duration
        // (DurationOfCell).
        const int64_t ms = inValue.GetLong8();
        // Below 24 hours the clock text can be read back by ParseClock, which refuses hours from
        // 24 on. Negative durations have no clock form either.
        if (ms >= 0 && ms < 86400000) {
            const std::string text = ClockText(ms);
            return sqlite3_bind_text(inStatement, inIndex, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        }
        // 25 hours are 90000000 ms and stored as the integer 90000; -1500 ms are stored as the
        // real -1.5. Whole seconds stay integers, so no digit is lost to rounding.
        if (ms % 1000 == 0)
            return sqlite3_bind_int64(inStatement, inIndex, ms / 1000);
        return sqlite3_bind_double(inStatement, inIndex, static_cast<double>(ms) / 1000.0);
    }
    case Kind::Blob:
    case Kind::Picture: {
        const auto& blob = static_cast<const qurn::VBlobWithPtr&>(inValue);
        // SQLite binds NULL when the pointer is null, so an empty blob is given a pointer to an
        // empty literal and stays a blob of length zero.
        return sqlite3_bind_blob(inStatement, inIndex, blob.GetSize() > 0 ? blob.GetDataPtr() : "", static_cast<int>(blob.GetSize()),
                                 SQLITE_TRANSIENT);
    }
    // Strings and texts come here, and so do UUIDs, which are therefore stored as text and not as
    // 16 bytes. ParseUUIDText reads their digits with or without dashes.
    default: {
        const std::string text = ToUTF8(inValue);
        return sqlite3_bind_text(inStatement, inIndex, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    }
}

} // namespace kyvo::server
