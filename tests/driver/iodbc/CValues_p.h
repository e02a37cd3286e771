// CValues_p.h - the C values that the tests through the iODBC driver manager
// expect in application buffers: a value's bytes (and their hexadecimal
// text), wide text with its terminator, the date, time and numeric
// structures, and today's date.
//
// This file is an implementation detail of kyvo_iodbc_tests.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <ctime>
#include <string>

namespace kyvo::test {

template <typename T>
std::string Bytes(const T& inValue)
{
    return std::string(reinterpret_cast<const char*>(&inValue), sizeof(T));
}

// Bytes as upper-case hexadecimal digits, two a byte.
inline std::string Hex(const std::string& inBytes)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned char c : inBytes) {
        hex += kDigits[c >> 4];
        hex += kDigits[c & 15];
    }
    return hex;
}

// 4-byte wide text and its terminator.
inline std::string WideBytes(const std::wstring& inText)
{
    return std::string(reinterpret_cast<const char*>(inText.c_str()), (inText.size() + 1) * sizeof(wchar_t));
}

inline TIMESTAMP_STRUCT Stamp(int y, int mo, int d, int h, int mi, int s, unsigned fraction)
{
    TIMESTAMP_STRUCT t{};
    t.year = static_cast<SQLSMALLINT>(y);
    t.month = static_cast<SQLUSMALLINT>(mo);
    t.day = static_cast<SQLUSMALLINT>(d);
    t.hour = static_cast<SQLUSMALLINT>(h);
    t.minute = static_cast<SQLUSMALLINT>(mi);
    t.second = static_cast<SQLUSMALLINT>(s);
    t.fraction = fraction;
    return t;
}

inline DATE_STRUCT Date(int y, int mo, int d)
{
    DATE_STRUCT t{};
    t.year = static_cast<SQLSMALLINT>(y);
    t.month = static_cast<SQLUSMALLINT>(mo);
    t.day = static_cast<SQLUSMALLINT>(d);
    return t;
}

inline TIME_STRUCT Time(int h, int mi, int s)
{
    TIME_STRUCT t{};
    t.hour = static_cast<SQLUSMALLINT>(h);
    t.minute = static_cast<SQLUSMALLINT>(mi);
    t.second = static_cast<SQLUSMALLINT>(s);
    return t;
}

// The local date of today (year, month and day, the rest 0) and of the day
// after, which a test that passes midnight may see as "today".
struct Days {
    DATE_STRUCT today;
    DATE_STRUCT tomorrow;
};
inline Days TodayAndTomorrow()
{
    const std::time_t now = std::time(nullptr);
    std::tm today{};
    localtime_r(&now, &today);
    std::tm tomorrow = today;
    tomorrow.tm_mday += 1;
    tomorrow.tm_hour = 12;
    std::mktime(&tomorrow);
    const auto date = [](const std::tm& inDay) { return Date(inDay.tm_year + 1900, inDay.tm_mon + 1, inDay.tm_mday); };
    return {date(today), date(tomorrow)};
}

// A numeric structure whose magnitude fits 64 bits (sign 1 positive, 0 negative).
inline SQL_NUMERIC_STRUCT Numeric(SQLCHAR inPrecision, SQLSCHAR inScale, SQLCHAR inSign, uint64_t inMagnitude)
{
    SQL_NUMERIC_STRUCT n{};
    n.precision = inPrecision;
    n.scale = inScale;
    n.sign = inSign;
    for (int k = 0; k < 8; ++k)
        n.val[k] = static_cast<SQLCHAR>(inMagnitude >> (8 * k));
    return n;
}

} // namespace kyvo::test
