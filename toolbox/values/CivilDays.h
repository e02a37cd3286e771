// Days from 1970-01-01 of a date of the proleptic Gregorian calendar, and
// back (H. Hinnant's algorithms), for any year a 64-bit count holds.
#pragma once

#include <cstdint>

namespace qurn {

inline int64_t DaysFromCivil(int64_t inYear, int64_t inMonth, int64_t inDay)
{
    const int64_t year = inYear - (inMonth <= 2 ? 1 : 0);
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (inMonth + (inMonth > 2 ? -3 : 9)) + 2) / 5 + inDay - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

inline void CivilFromDays(int64_t inDays, int32_t& outYear, int32_t& outMonth, int32_t& outDay)
{
    const int64_t shifted = inDays + 719468;
    const int64_t era = (shifted >= 0 ? shifted : shifted - 146096) / 146097;
    const int64_t dayOfEra = shifted - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
    const int64_t month = monthFromMarch + (monthFromMarch < 10 ? 3 : -9);
    outYear = static_cast<int32_t>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
    outMonth = static_cast<int32_t>(month);
    outDay = static_cast<int32_t>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
}

} // namespace qurn
