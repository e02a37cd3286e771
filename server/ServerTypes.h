// ServerTypes.h - the server's value kinds: their names on the wire, how
// declared SQLite column types map onto them, and how SQLite cells become
// typed values in their stream forms (and parameters become SQLite values).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "VError.h"

struct sqlite3_stmt;

namespace qurn {
class VStream;
class VValueSingle;
}

namespace kyvo::server {

// The toolbox's value kind numbers, which the system tables report as DATA_TYPE.
enum class Kind : int32_t {
    None = 0,
    Boolean = 1,
    Byte = 2,
    Word = 3,
    Long = 4,
    Long8 = 5,
    Real = 6,
    Float = 7,   // arbitrary-precision decimal
    Time = 8,    // date and time
    Duration = 9,
    String = 10,
    Blob = 11,
    Picture = 12,
    UUID = 13,
    Text = 14,
    // Not a value kind of its own: a result column declared DATE whose values
    // are dates alone (TextIsDate). Its values travel as Time; a value with a
    // time of day does not fit it.
    Date = 108,
};

// The name that describes a column of this kind ("VK_LONG" ...).
const char* KindName(Kind inKind);

// The kind a declared column type asks for (None when the text says nothing
// that we know: the values then decide). Case and a "(n)" size are ignored;
// names of the "VK_" family are understood too.
Kind KindFromDeclaredType(std::string_view inDeclared);

// True for a column declared DATE: a time value without a time of day is
// stored in it as a date.
bool DeclaresDateAlone(std::string_view inDeclared);

// True for the text of a date alone, 'YYYY-MM-DD' (a date that exists): the
// form a date parameter is stored in, which SQLite's date functions read as
// that date with no time of day.
bool TextIsDate(std::string_view inText);

// The byte length reported for a column of the declared type: twice the
// declared character count for text (UTF-16 bytes, 512 without a count),
// the size of the stream value for fixed kinds, 0 for blobs.
int32_t DataLengthOfDeclaredType(std::string_view inDeclared);

// The kind a parameter type name of a request stands for ("VK_TEXT", "INT32"
// ...); None for a name the server does not know.
Kind KindFromTypeName(std::string_view inName);

// One value read from SQLite, kept with its storage class.
struct Cell {
    int32_t type = 5; // SQLITE_INTEGER 1, SQLITE_FLOAT 2, SQLITE_TEXT 3, SQLITE_BLOB 4, SQLITE_NULL 5
    int64_t integer = 0;
    double real = 0;
    std::string bytes; // text (UTF-8) or blob bytes

    bool IsNull() const { return type == 5; }
    static Cell FromColumn(sqlite3_stmt* inStatement, int inColumn);
};

// True when the cell can be sent as a value of the kind without losing
// anything: an integer beyond 2^53 that a double would round is no real, a
// time of day finer than milliseconds no time value, a time stamp no date.
// A text is no number of any kind, whatever it reads as ('007', '1.50',
// 'true'): the numbers' kinds take integers and reals alone.
bool CellFitsKind(const Cell& inCell, Kind inKind);

// The duration a cell of a time column stands for, in milliseconds: a time
// of day's text ('HH:MM:SS[.fff]'), or a number of seconds (an integer, or
// a real of whole milliseconds), as a time parameter counts them. False for
// any other cell.
bool DurationOfCell(const Cell& inCell, int64_t& outMilliseconds);

// The narrowest kind that holds every one of these cells exactly (used when
// the declared kind does not fit the data or there is none): integers,
// reals, blobs (text then travels as its bytes), else text.
class KindInference {
public:
    void Add(const Cell& inCell);
    Kind Result() const;

private:
    bool fAny = false;
    bool fAllInteger = true;
    bool fAllNumber = true;
    bool fAnyBlob = false;
    bool fFitsLong = true;
    bool fIntegersAreReals = true; // every integer is a double exactly
};

// Writes the stream form of the cell as a value of the kind (the cell is not
// null and fits the kind). Returns the stream's error.
qurn::VError WriteCellValue(qurn::VStream& ioStream, const Cell& inCell, Kind inKind);

// A new empty value whose stream form a parameter of the kind has, or null.
qurn::VValueSingle* NewValueOfKind(Kind inKind);

// True when a value read from a request is what its kind says: a time value
// is a date that exists (or the zero date of a time of day alone) with a time
// of day within the day. Every stream form of the other kinds is one of
// their values.
bool ValueIsOfKind(const qurn::VValueSingle& inValue, Kind inKind);

// Binds a value read from a request to a statement parameter. A time value
// is bound as the text 'YYYY-MM-DD HH:MM:SS[.mmm]', or with inDateAlone (a
// date, not a time stamp; as a value of the date kind) at midnight as
// 'YYYY-MM-DD'; one without a date as its time of day. A duration is bound
// as a time of day's text when it is one, else as its seconds (an integer
// when whole, else a real).
int BindValue(sqlite3_stmt* inStatement, int inIndex, const qurn::VValueSingle& inValue, Kind inKind,
              bool inDateAlone = false);

// Text helpers.
std::string ToUpperAscii(std::string_view inText);
bool ParseDateTime(std::string_view inText, int16_t outFields[7]);
bool ParseTimeOfDay(std::string_view inText, int64_t& outMilliseconds);
std::string FormatReal(double inValue);
// True when the integer is a double exactly: every one up to 2^53, and
// larger ones whose low bits are zero (not 2^63 - 1, which rounds up).
bool IntegerIsExactReal(int64_t inValue);
// UTF-8 bytes of a toolbox string, and back.
std::string ToUTF8(const qurn::VValueSingle& inString);

} // namespace kyvo::server
