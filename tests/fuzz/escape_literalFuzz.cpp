// The readers of application text that becomes a time, a duration, a number
// or bytes: ODBC escape literals ({d '...'}, {t '...'}, {ts '...'},
// {INTERVAL ...}), interval texts, the texts of dates, times and time stamps,
// decimal and hexadecimal texts. The first byte picks the SQL type asked for.
// A text read as a date, a time or a time stamp gives fields in range, and
// its fields written in ODBC's form read back as the same fields; an
// interval text read field by field likewise.
#include "FuzzSupport.h"

#include "CSQLParser_p.h"
#include "VDecimalNumber.h"
#include "VDuration.h"
#include "VTime.h"

#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* inData, size_t inSize)
{
    if (inSize > 1 << 14)
        return 0;
    static const int32_t kTypes[] = {SQL_TYPE_DATE, SQL_TYPE_TIME, SQL_TYPE_TIMESTAMP, SQL_INTERVAL_DAY_TO_SECOND,
                                     SQL_INTERVAL_SECOND, SQL_INTERVAL_HOUR_TO_MINUTE, SQL_CHAR, SQL_TIME,
                                     SQL_TIMESTAMP, SQL_INTERVAL_YEAR_TO_MONTH};
    qurn_fuzz::Input input(inData, inSize);
    const int32_t type = kTypes[input.TakeByte() % (sizeof kTypes / sizeof kTypes[0])];
    qurn::VString text;
    text.FromBlock(input.Data(), static_cast<uint32_t>(input.Size()), qurn::VTC_UTF_8);

    qurn::VTime time;
    qurn::VDuration duration;
    bool isDuration = false;
    bool valid = false;
    sqlparser_p::ReadEscapeLiteral(text, type, time, duration, isDuration, valid);

    int64_t milliseconds = 0;
    sqlparser_p::ReadIntervalText(text, milliseconds);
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
    qurn::VDuration otherDuration;
    sqlparser_p::ReadDurationText(text, type, otherDuration);

    // An interval text read field by field keeps the fields after its
    // leading one in range, and its fields written in the plain form of
    // days and time read back as the same fields.
    sqlparser_p::IntervalFields interval;
    if (sqlparser_p::ReadIntervalFields(text, interval) == sqlparser_p::EIntervalText::kValid) {
        qurn_fuzz::Check(interval.value[1] < 24 || interval.first >= 1, "an hour of an interval out of range");
        qurn_fuzz::Check((interval.value[2] < 60 || interval.first >= 2) && (interval.value[3] < 60 ||
                                                                            interval.first >= 3),
                         "a minute or second of an interval out of range");
        qurn_fuzz::Check(interval.nanoseconds >= 0 && interval.nanoseconds <= 999999999,
                         "an interval's fraction out of range");
        char again[128];
        std::snprintf(again, sizeof again, "%s%llu %llu:%llu:%llu.%09d", interval.negative ? "-" : "",
                      static_cast<unsigned long long>(interval.value[0]),
                      static_cast<unsigned long long>(interval.value[1]),
                      static_cast<unsigned long long>(interval.value[2]),
                      static_cast<unsigned long long>(interval.value[3]), interval.nanoseconds);
        sqlparser_p::IntervalFields back;
        const bool plainDays = interval.first == 0;
        if (plainDays)
            qurn_fuzz::Check(sqlparser_p::ReadIntervalFields(qurn::VString(again), back) ==
                                     sqlparser_p::EIntervalText::kValid &&
                                 back.negative == interval.negative && back.value[0] == interval.value[0] &&
                                 back.value[1] == interval.value[1] && back.value[2] == interval.value[2] &&
                                 back.value[3] == interval.value[3] && back.nanoseconds == interval.nanoseconds,
                             "an interval's fields written as days and time read back otherwise");
    }

    qurn::VDecimalNumber number;
    sqlparser_p::ReadDecimalText(text, number);
    std::vector<uint8_t> bytes;
    if (sqlparser_p::ReadHexText(text, bytes))
        qurn_fuzz::Check(bytes.size() <= static_cast<size_t>(text.GetLength()) / 2, "more bytes than digit pairs");
    return 0;
}
