// The readers of application text that becomes a time, a duration, a number
// or bytes: ODBC escape literals ({d '...'}, {t '...'}, {ts '...'},
// {INTERVAL ...}), interval texts, times in their own text form, decimal and
// hexadecimal texts. The first byte picks the SQL type asked for.
#include "FuzzSupport.h"

#include "CSQLParser_p.h"
#include "VDecimalNumber.h"
#include "VDuration.h"
#include "VTime.h"

#include <sql.h>
#include <sqlext.h>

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
    qurn::VTime other;
    sqlparser_p::ReadTimeText(text, other);
    qurn::VDuration otherDuration;
    sqlparser_p::ReadDurationText(text, type, otherDuration);

    qurn::VDecimalNumber number;
    sqlparser_p::ReadDecimalText(text, number);
    std::vector<uint8_t> bytes;
    if (sqlparser_p::ReadHexText(text, bytes))
        qurn_fuzz::Check(bytes.size() <= static_cast<size_t>(text.GetLength()) / 2, "more bytes than digit pairs");
    return 0;
}
