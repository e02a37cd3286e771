// The readers of application text that becomes a time, a duration, a number
// or bytes: the texts of dates, times and time stamps with ODBC's escapes
// ({d '...'}, {t '...'}, {ts '...'}), interval texts (literals,
// {INTERVAL ...}, ISO 8601 durations, numbers, fields), decimal and
// hexadecimal texts. The first byte picks the SQL type asked for, an
// interval type's fields among them. A text read as a date, a time or a
// time stamp gives fields in range, and its fields written in ODBC's form
// read back as the same fields; an interval's value written as days and
// time, and as an ISO 8601 duration, likewise.
#include "FuzzSupport.h"

#include "CSQLParser_p.h"
#include "VDecimalNumber.h"
#include "VTime.h"

#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize)
{
    if (inSize > 1 << 14)
        return 0;
    static const int32_t kTypes[] = {SQL_TYPE_DATE,       SQL_TYPE_TIME,      SQL_TYPE_TIMESTAMP,
                                     SQL_INTERVAL_DAY_TO_SECOND, SQL_INTERVAL_SECOND, SQL_INTERVAL_HOUR_TO_MINUTE,
                                     SQL_CHAR,            SQL_TIME,           SQL_TIMESTAMP,
                                     SQL_INTERVAL_YEAR_TO_MONTH, SQL_INTERVAL_HOUR, SQL_INTERVAL_MINUTE_TO_SECOND};
    qurn_fuzz::Input input(inData, inSize);
    const int32_t type = kTypes[input.TakeByte() % (sizeof kTypes / sizeof kTypes[0])];
    qurn::VString text;
    text.FromBlock(input.Data(), static_cast<uint32_t>(input.Size()), qurn::VTC_UTF_8);

    sqlparser_p::DateTimeFields fields;
    const sqlparser_p::EDateTimeText form = sqlparser_p::ReadDateTimeText(text, fields);
    if (form == sqlparser_p::EDateTimeText::kDate || form == sqlparser_p::EDateTimeText::kTime ||
        form == sqlparser_p::EDateTimeText::kTimeStamp) {
        const bool date = form != sqlparser_p::EDateTimeText::kTime;
        qurn_fuzz::Check(!date || (fields.year <= 9999 && qurn::VTime::CheckDate(fields.year, fields.month, fields.day)),
                         "a date out of range");
        qurn_fuzz::Check(fields.hour <= 23 && fields.minute <= 59 && fields.second <= 59 &&
                             fields.nanoseconds >= 0 && fields.nanoseconds <= 999999999,
                         "a time out of range");
        char again[64];
        if (form == sqlparser_p::EDateTimeText::kDate)
            std::snprintf(again, sizeof again, "%04d-%02d-%02d", fields.year, fields.month, fields.day);
        else if (form == sqlparser_p::EDateTimeText::kTime)
            std::snprintf(again, sizeof again, "%02d:%02d:%02d.%09d", fields.hour, fields.minute, fields.second,
                          fields.nanoseconds);
        else
            std::snprintf(again, sizeof again, "%04d-%02d-%02d %02d:%02d:%02d.%09d", fields.year, fields.month,
                          fields.day, fields.hour, fields.minute, fields.second, fields.nanoseconds);
        sqlparser_p::DateTimeFields back;
        qurn_fuzz::Check(sqlparser_p::ReadDateTimeText(qurn::VString(again), back) == form &&
                             back.year == fields.year && back.month == fields.month && back.day == fields.day &&
                             back.hour == fields.hour && back.minute == fields.minute &&
                             back.second == fields.second && back.nanoseconds == fields.nanoseconds,
                         "a date or time written in ODBC's form reads back otherwise");
    }
    // An interval text read in the fields of the type asked for (days to
    // seconds for a type of no interval) keeps its fraction in range, and
    // its value written as days and time, and as an ISO 8601 duration, reads
    // back as the same value in any fields.
    int first = sqlparser_p::kIntervalDay;
    int last = sqlparser_p::kIntervalSecond;
    (void)sqlparser_p::DayTimeFieldsOf(sqlparser_p::IntervalKindOfCType(type), first, last);
    sqlparser_p::ExactInterval interval;
    if (sqlparser_p::ReadIntervalText(text, first, last, interval) == sqlparser_p::EIntervalText::kValid) {
        qurn_fuzz::Check(interval.nanoseconds >= 0 && interval.nanoseconds <= 999999999,
                         "an interval's fraction out of range");
        qurn_fuzz::Check(!interval.negative || interval.seconds != 0 || interval.nanoseconds != 0 ||
                             interval.fractionCut,
                         "a negative interval of nothing");
        if (!interval.fractionCut && interval.seconds < 1000000000000000000ULL) {
            const auto seconds = static_cast<unsigned long long>(interval.seconds);
            char asFields[96];
            std::snprintf(asFields, sizeof asFields, "%s%llu %02llu:%02llu:%02llu.%09d", interval.negative ? "-" : "",
                          seconds / 86400, seconds / 3600 % 24, seconds / 60 % 60, seconds % 60,
                          interval.nanoseconds);
            char asIso[96];
            std::snprintf(asIso, sizeof asIso, "%sPT%llu.%09dS", interval.negative ? "-" : "", seconds,
                          interval.nanoseconds);
            for (const char* again : {asFields, asIso}) {
                sqlparser_p::ExactInterval back;
                qurn_fuzz::Check(sqlparser_p::ReadIntervalText(qurn::VString(again), sqlparser_p::kIntervalHour,
                                                               sqlparser_p::kIntervalSecond, back) ==
                                         sqlparser_p::EIntervalText::kValid &&
                                     back.negative == interval.negative && back.seconds == interval.seconds &&
                                     back.nanoseconds == interval.nanoseconds && !back.fractionCut,
                                 "an interval written as days and time or as ISO 8601 reads back otherwise");
            }
        }
    }

    qurn::VDecimalNumber number;
    sqlparser_p::ReadDecimalText(text, number);
    std::vector<uint8_t> bytes;
    if (sqlparser_p::ReadHexText(text, bytes))
        qurn_fuzz::Check(bytes.size() <= static_cast<size_t>(text.GetLength()) / 2, "more bytes than digit pairs");
    return 0;
}
