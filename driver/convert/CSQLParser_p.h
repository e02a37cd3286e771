// CSQLParser_p.h - text readers and value helpers shared by the two
// directions of CSQLParser. Not part of the driver's interface.
#pragma once

#include "CSQLParser.h"
#include "VDecimalNumber.h"

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace qurn {
class VFloat;
class VString;
class VTime;
class VValueSingle;
} // namespace qurn

namespace sqlparser_p {

// A time stamp from its fields, milliseconds as its fraction.
inline TIMESTAMP_STRUCT MakeTimeStamp(int64_t inYear, int64_t inMonth, int64_t inDay, int64_t inHour,
                                      int64_t inMinute, int64_t inSecond, int64_t inMillisecond)
{
    TIMESTAMP_STRUCT stamp;
    std::memset(&stamp, 0, sizeof(stamp));
    stamp.year = static_cast<SQLSMALLINT>(inYear);
    stamp.month = static_cast<SQLUSMALLINT>(inMonth);
    stamp.day = static_cast<SQLUSMALLINT>(inDay);
    stamp.hour = static_cast<SQLUSMALLINT>(inHour);
    stamp.minute = static_cast<SQLUSMALLINT>(inMinute);
    stamp.second = static_cast<SQLUSMALLINT>(inSecond);
    stamp.fraction = static_cast<SQLUINTEGER>(inMillisecond * 1000000);
    return stamp;
}

// An SQLGUID from the 16 bytes of a UUID in the order its text writes them
// (qurn::VUUID's order: "01234567-89ab-cdef-0123-456789abcdef" is the bytes
// 01 23 45 67 89 ab ...). Data1, Data2 and Data3 are the numbers that the
// text's first three groups write, stored as the machine stores numbers (on a
// little-endian machine their bytes are reversed against the text's); Data4
// is the last eight bytes in order.
inline SQLGUID GuidFromTextOrder(const uint8_t inBytes[16])
{
    SQLGUID guid;
    guid.Data1 = static_cast<uint32_t>(inBytes[0]) << 24 | static_cast<uint32_t>(inBytes[1]) << 16 |
                 static_cast<uint32_t>(inBytes[2]) << 8 | inBytes[3];
    guid.Data2 = static_cast<uint16_t>(inBytes[4] << 8 | inBytes[5]);
    guid.Data3 = static_cast<uint16_t>(inBytes[6] << 8 | inBytes[7]);
    std::memcpy(guid.Data4, inBytes + 8, 8);
    return guid;
}

// The 16 bytes of a UUID in its text's order from an SQLGUID (the reverse of
// GuidFromTextOrder).
inline void TextOrderFromGuid(const SQLGUID& inGuid, uint8_t outBytes[16])
{
    for (int i = 0; i < 4; ++i)
        outBytes[i] = static_cast<uint8_t>(inGuid.Data1 >> (24 - 8 * i));
    outBytes[4] = static_cast<uint8_t>(inGuid.Data2 >> 8);
    outBytes[5] = static_cast<uint8_t>(inGuid.Data2);
    outBytes[6] = static_cast<uint8_t>(inGuid.Data3 >> 8);
    outBytes[7] = static_cast<uint8_t>(inGuid.Data3);
    std::memcpy(outBytes + 8, inGuid.Data4, 8);
}

// The usual text of a UUID from its 16 bytes in its text's order:
// "01234567-89ab-cdef-0123-456789abcdef", lower case.
void WriteUuidText(const uint8_t inBytes[16], qurn::VString& outText);

// Kinds of text values: strings, texts and their variants.
bool IsTextKind(int32_t inKind);
// Kinds of byte values: blobs and pictures.
bool IsBlobKind(int32_t inKind);
// Kinds of time values: points in time and durations.
inline bool IsTimeKind(int32_t inKind) { return inKind == qurn::VK_TIME || inKind == qurn::VK_DURATION; }

// 10 to the power of 0 to 18.
inline int64_t TenToThe(int inDigits)
{
    int64_t value = 1;
    for (int i = 0; i < inDigits; ++i)
        value *= 10;
    return value;
}
// The value's kind number (0 for a value without descriptor).
int32_t KindOf(const qurn::VValueSingle& inValue);

// Hexadecimal text as bytes, the first digit of a pair the high half; an odd
// last digit is ignored; blanks around the text are dropped. False for any
// character that is no hexadecimal digit.
bool ReadHexText(const qurn::VString& inText, std::vector<uint8_t>& outBytes);
// A real's text as a column of decimals gives it: the fixed text of the
// digits it is written with (VDecimalNumber::FromDoubleDigits); false for a
// real that is no number (the text is then untouched).
bool WriteRealAsDecimalText(double inValue, qurn::VString& outText);
// A real's text as a column of text gives it, the text the server sends for
// it there: 15 significant digits where they read back as the real, else 17,
// in printf's %g layout ("0.1", "9.2233720368547758e+18", "inf").
void WriteRealAsColumnText(double inValue, qurn::VString& outText);
// Two upper-case hexadecimal digits per byte.
void WriteHexText(const uint8_t* inBytes, size_t inCount, qurn::VString& outText);

// A decimal number from text (blanks around it dropped); false for an empty
// text or one that is no number.
bool ReadDecimalText(const qurn::VString& inText, qurn::VDecimalNumber& outNumber);

// The fields of a day-time interval, the leading one first.
enum EIntervalField : int { kIntervalDay = 0, kIntervalHour = 1, kIntervalMinute = 2, kIntervalSecond = 3 };
// How many of each field make one of the field before it (hours of a day,
// minutes of an hour, seconds of a minute): a field after the leading one
// stays below it. Days have none before them.
inline constexpr uint32_t kIntervalFieldLimit[4] = {0, 24, 60, 60};
// How many seconds one of each field lasts.
inline constexpr uint64_t kIntervalFieldSeconds[4] = {86400, 3600, 60, 1};

// The leading and the last field of a day-time interval kind (SQL_IS_DAY
// to SQL_IS_MINUTE_TO_SECOND: SQL_IS_HOUR_TO_SECOND has hour to second);
// false for the year-month kinds and any other code.
bool DayTimeFieldsOf(int32_t inIntervalKind, int& outFirst, int& outLast);

// The interval kind (SQL_IS_YEAR to SQL_IS_MINUTE_TO_SECOND) of an interval C
// type or SQL type (their codes are the same); SQL_IS_DAY_TO_SECOND for any
// other code, the canonical one among them.
inline int32_t IntervalKindOfCType(int32_t inCType)
{
    return inCType >= SQL_C_INTERVAL_YEAR && inCType <= SQL_C_INTERVAL_MINUTE_TO_SECOND ? inCType - 100
                                                                                       : SQL_IS_DAY_TO_SECOND;
}

// What a text is as an interval.
enum class EIntervalText : uint8_t {
    kNone,     // no interval text
    kInvalid,  // an interval literal or an ISO 8601 duration not of its form, or of years and months
    kBadField, // a field after the leading one out of its range: hour 24 after days, minute or second 60
    kValid,
};

// A day-time interval's value to the nanosecond: its sign, its whole
// seconds and its fraction.
struct ExactInterval {
    bool negative = false;
    unsigned __int128 seconds = 0;
    int32_t nanoseconds = 0;
    bool fractionCut = false; // digits beyond the nanoseconds that were not 0

    // Nothing at all, not even digits cut: such a value has no sign.
    bool IsZero() const { return seconds == 0 && nanoseconds == 0 && !fractionCut; }
};

// An interval of a count of milliseconds.
inline ExactInterval ExactIntervalOfMilliseconds(int64_t inMilliseconds)
{
    ExactInterval value;
    value.negative = inMilliseconds < 0;
    const uint64_t magnitude = value.negative ? static_cast<uint64_t>(-(inMilliseconds + 1)) + 1
                                              : static_cast<uint64_t>(inMilliseconds);
    value.seconds = magnitude / 1000;
    value.nanoseconds = static_cast<int32_t>(magnitude % 1000) * 1000000;
    return value;
}

// A number read as an interval of the fields inFirst to inLast (ODBC's
// conversion of an exact number to an interval): of a single field, that
// many of it (7 as hours is 7 hours, 1.5 as minutes 90 seconds); of more
// fields, that many seconds. Exact to the nanosecond, the rest marked cut;
// 10^19 or more stands for a value past any leading field (the largest
// seconds).
void ExactIntervalOfNumber(const qurn::VDecimalNumber& inNumber, int inFirst, int inLast, ExactInterval& outValue);

// What a text gives an interval of the fields inFirst to inLast, for
// values read into interval C types and text parameters of interval SQL
// types alike (ODBC's conversions of character data to intervals). Blanks
// around it are dropped. In this order:
// - an interval literal ("{INTERVAL '1:30' MINUTE(2) TO SECOND(3)}",
//   "INTERVAL -'5' DAY"), whose qualifier says the fields its text gives,
//   each in its place, the leading one within the qualifier's leading
//   precision (2 digits unless given), the fraction within its seconds
//   precision (6 unless given); any other text that begins with the word
//   INTERVAL, after a brace or not, is kInvalid (another form, years and
//   months, a brace not closed, anything after the literal);
// - a time or time-stamp escape ({t '...'}, {ts '...'}): its time of day;
// - an ISO 8601 duration ("P1DT2H", "PT0.0005S"): weeks, days, hours,
//   minutes and seconds, a fraction to its last digit; one of years or
//   months is kInvalid;
// - a number ("90", "-1.5", "1e-05"): ExactIntervalOfNumber;
// - the fields inFirst to inLast alone ("1:30" of minutes to seconds is a
//   minute and a half);
// - the plain forms "[+|-][days ]hh:mm[:ss[.f]]" and "[+|-]days hh".
// The leading field takes any number of digits (the reader of the value
// judges its precision), the others their range (kBadField beyond it: hour
// 24 after days, minute or second 60); a fraction follows the seconds
// alone and has any number of digits. kValid with the value.
EIntervalText ReadIntervalText(const qurn::VString& inText, int inFirst, int inLast, ExactInterval& outValue);

// What a text is as a date, a time of day or a time stamp.
enum class EDateTimeText : uint8_t {
    kNone,     // none of the forms below
    kBadField, // one of them with a field out of range: month 13, 30 February, hour 24, offset +15:00...
    kDate,
    kTime,
    kTimeStamp,
};

// The fields a date-time text gives; those the form has not are 0.
struct DateTimeFields {
    int32_t year = 0;
    int32_t month = 0;
    int32_t day = 0;
    int32_t hour = 0;
    int32_t minute = 0;
    int32_t second = 0;
    int32_t nanoseconds = 0;  // the fraction to nanoseconds
    bool fractionCut = false; // a digit other than 0 beyond them
};

// The one reader of date-time text, for values read into date-time C types
// and for text parameters of date-time SQL types. Blanks around the text are
// dropped. It takes ODBC's forms and ISO 8601's: 'yyyy-mm-dd', 'hh:mm:ss',
// 'yyyy-mm-dd hh:mm:ss', a time with a fraction of any number of digits
// ('.5', '.123456789'), 'T' instead of the blank, and after a time 'Z'; a
// time stamp may end in an offset '+hh:mm' or '-hh:mm' (up to 14 hours),
// which gives the same instant in UTC, as SQLite's date functions read it.
// The escapes {d 'yyyy-mm-dd'}, {t 'hh:mm:ss[.f]'} and
// {ts 'yyyy-mm-dd hh:mm:ss[.f]'} hold ODBC's forms alone. Anything else,
// digits in other groups among them, is kNone; a year has four digits,
// every other field two.
EDateTimeText ReadDateTimeText(const qurn::VString& inText, DateTimeFields& outFields);

// Today's date on the machine's clock, in its time zone (the date ODBC gives
// a time of day read or sent as a time stamp).
void TodaysDate(int32_t& outYear, int32_t& outMonth, int32_t& outDay);

// ODBC's text of a time stamp: "yyyy-mm-dd hh:mm:ss", then ".fff" when the
// time has milliseconds; UTC fields, as the time-stamp structures get them.
// With inDate, a date's text, "yyyy-mm-dd", when the time has no time of day.
void WriteTimestampText(const qurn::VTime& inTime, qurn::VString& outText, bool inDate = false);
// ODBC's text of a time of day: "hh:mm:ss", then ".fff" when it has
// milliseconds; a duration beyond a day counts its hours on, a negative one
// has a sign.
void WriteTimeOfDayText(int64_t inMilliseconds, qurn::VString& outText);

// A decimal number made into a typed value.
qurn::VFloat* NewFloat(const qurn::VDecimalNumber& inNumber);
// A real made into a decimal with every digit that tells it from its
// neighbours (the shortest text that reads back as the same double), where
// qurn::VFloat's own constructor keeps 15 of them. Null for a real that is
// not finite.
qurn::VFloat* NewFloatOfReal(double inValue);

// The canonical code of an ODBC SQL type or C type; SQL_FLOAT is a double.
int32_t CanonicalSQLType(int32_t inType);

} // namespace sqlparser_p
