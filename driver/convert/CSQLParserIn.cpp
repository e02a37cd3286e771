// CSQLParserIn.cpp - a held C value made into a typed value, and typed values
// converted to the kind of an ODBC SQL type.
#include "CSQLParser.h"
#include "CSQLParser_p.h"

#include "StringUtils.h"
#include "VBlobWithPtr.h"
#include "VBoolean.h"
#include "VByte.h"
#include "VDuration.h"
#include "VFloat.h"
#include "VLong.h"
#include "VLong8.h"
#include "VReal.h"
#include "VString.h"
#include "VTime.h"
#include "VUUID.h"
#include "VWord.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace sqlparser_p;

namespace {

template <typename T>
T ReadAs(const uint8_t* inData)
{
    T value;
    std::memcpy(&value, inData, sizeof(T));
    return value;
}

constexpr int64_t kMsPerSecond = 1000;

// What a text parameter that is no date, time or time stamp of its SQL type
// is refused with: a form of none (or of another type), an invalid datetime
// format; a field out of range, a datetime field overflow.
Eodbc3ErrorCode DateTimeTextRefusal(EDateTimeText inForm)
{
    return inForm == EDateTimeText::kBadField ? kSQLState_22008 : kSQLState_22007;
}

// The milliseconds of an interval given in the fields inFirst to inLast
// of an interval SQL type, as a structure of those fields gives them: a
// value that such a structure cannot hold, below its last field (the
// minutes of 1:30 as hours) or a leading field past its 32 bits, is 22015
// (ODBC's "one of the fields truncated"); a fraction finer than the
// milliseconds a duration keeps is cut, as a structure's is.
Eodbc3ErrorCode DurationOfInterval(const ExactInterval& inValue, int inFirst, int inLast, int64_t& outMilliseconds)
{
    const uint64_t unit = kIntervalFieldSeconds[inLast];
    const bool belowLast = inLast == kIntervalSecond
                               ? false
                               : inValue.seconds % unit != 0 || inValue.nanoseconds != 0 || inValue.fractionCut;
    if (belowLast || inValue.seconds / kIntervalFieldSeconds[inFirst] > UINT32_MAX)
        return kSQLState_22015;
    // Within 2^32 days: far inside 64 bits of milliseconds.
    const auto milliseconds = static_cast<int64_t>(inValue.seconds) * kMsPerSecond + inValue.nanoseconds / 1000000;
    outMilliseconds = inValue.negative ? -milliseconds : milliseconds;
    return kSQLState_00000;
}

} // namespace

qurn::VValueSingle* CSQLParser::CreateVValue()
{
    fStatus = kSQLState_00000;
    if (fLength == -1)
        return nullptr;
    const uint8_t* data = static_cast<const uint8_t*>(_GetDataBuffer());
    const int32_t held = fHeldLength;

    switch (fType) {
    case SQL_C_CHAR: {
        // The bytes before the first zero byte; an empty text is a value.
        // Bytes the set cannot read (not UTF-8 in UTF-8; Mac Roman reads
        // every byte) would reach the server as other characters: 22018.
        int32_t count = 0;
        while (count < held && data[count] != 0)
            ++count;
        if (fCharSet == qurn::VTC_UTF_8 && !StringUtils::IsUTF8(data, static_cast<size_t>(count))) {
            _SetStatus(kSQLState_22018);
            return nullptr;
        }
        qurn::VString* text = new qurn::VString();
        if (count > 0)
            text->FromBlock(data, static_cast<uint32_t>(count), fCharSet);
        return text;
    }
    case SQL_C_WCHAR: {
        qurn::VString* text = new qurn::VString();
        if (held >= 4)
            StringUtils::VStringFromODBCWString(reinterpret_cast<const wchar_t*>(data), held / 4, *text);
        return text;
    }
    case SQL_C_BINARY:
        return new qurn::VBlobWithPtr(data, static_cast<uint32_t>(held));
    default:
        break;
    }

    // Fixed-size values need all their bytes.
    int64_t size = FixedSizeOf(fType, 0);
    if (size <= 0) {
        _SetStatus(kSQLState_07006);
        return nullptr;
    }
    if (data == nullptr || held < size) {
        _SetStatus(kSQLState_22003);
        return nullptr;
    }

    switch (fType) {
    case SQL_C_BIT:
        return new qurn::VBoolean(data[0] != 0);
    case SQL_C_TINYINT:
        if (fCType == SQL_C_UTINYINT)
            return new qurn::VWord(static_cast<int16_t>(data[0]));
        return new qurn::VByte(ReadAs<int8_t>(data));
    case SQL_C_SHORT:
        if (fCType == SQL_C_USHORT)
            return new qurn::VLong(static_cast<int32_t>(ReadAs<uint16_t>(data)));
        return new qurn::VWord(ReadAs<int16_t>(data));
    case SQL_C_LONG:
        if (fCType == SQL_C_ULONG)
            return new qurn::VLong8(static_cast<int64_t>(ReadAs<uint32_t>(data)));
        return new qurn::VLong(ReadAs<int32_t>(data));
    case SQL_BIGINT:
        if (fCType == SQL_C_UBIGINT) {
            uint64_t value = ReadAs<uint64_t>(data);
            if (value <= static_cast<uint64_t>(INT64_MAX))
                return new qurn::VLong8(static_cast<int64_t>(value));
            // Beyond the signed range only a decimal holds it exactly.
            qurn::VDecimalNumber number;
            (void)number.FromUInt64(value);
            return NewFloat(number);
        }
        return new qurn::VLong8(ReadAs<int64_t>(data));
    case SQL_C_FLOAT:
    case SQL_C_DOUBLE: {
        const double real = fType == SQL_C_FLOAT ? static_cast<double>(ReadAs<float>(data)) : ReadAs<double>(data);
        if (std::isnan(real)) {
            // No number: SQLite would store it as a null.
            _SetStatus(kSQLState_22003);
            return nullptr;
        }
        // A double's every digit, in a decimal; an infinity (which SQLite
        // stores as such) in a real, which a decimal cannot hold.
        if (fType == SQL_C_FLOAT || std::isinf(real))
            return new qurn::VReal(real);
        return NewFloatOfReal(real);
    }
    case SQL_C_NUMERIC: {
        SQL_NUMERIC_STRUCT numeric;
        std::memcpy(&numeric, data, sizeof(numeric));
        unsigned __int128 magnitude = 0;
        for (int k = SQL_MAX_NUMERIC_LEN - 1; k >= 0; --k)
            magnitude = magnitude << 8 | numeric.val[k];
        std::string digits;
        do {
            digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
            magnitude /= 10;
        } while (magnitude != 0);
        qurn::VDecimalNumber number;
        int sign = numeric.sign == 0 ? -1 : 1;
        (void)number.FromDigits(sign, digits.data(), digits.size(), -static_cast<int64_t>(numeric.scale));
        return NewFloat(number);
    }
    case SQL_C_GUID: {
        SQLGUID guid;
        std::memcpy(&guid, data, sizeof guid);
        qurn::VUUIDBuffer buffer;
        TextOrderFromGuid(guid, buffer.fBytes);
        return new qurn::VUUID(buffer);
    }
    case SQL_C_TYPE_DATE:
    case SQL_C_TYPE_TIMESTAMP: {
        int16_t year, month, day, hour = 0, minute = 0, second = 0, ms = 0;
        if (fType == SQL_C_TYPE_DATE) {
            DATE_STRUCT date;
            std::memcpy(&date, data, sizeof(date));
            year = date.year;
            month = static_cast<int16_t>(date.month);
            day = static_cast<int16_t>(date.day);
        } else {
            TIMESTAMP_STRUCT stamp;
            std::memcpy(&stamp, data, sizeof(stamp));
            year = stamp.year;
            month = static_cast<int16_t>(stamp.month);
            day = static_cast<int16_t>(stamp.day);
            hour = static_cast<int16_t>(stamp.hour);
            minute = static_cast<int16_t>(stamp.minute);
            second = static_cast<int16_t>(stamp.second);
            if (stamp.fraction > 999999999) {
                _SetStatus(kSQLState_22008);
                return nullptr;
            }
            ms = static_cast<int16_t>(stamp.fraction / 1000000);
        }
        if (!qurn::VTime::CheckDate(year, month, day) || hour > 23 || minute > 59 || second > 59 || hour < 0 ||
            minute < 0 || second < 0) {
            _SetStatus(kSQLState_22008);
            return nullptr;
        }
        qurn::VTime* time = new qurn::VTime();
        time->FromUTCTime(year, month, day, hour, minute, second, ms);
        return time;
    }
    case SQL_C_TYPE_TIME: {
        TIME_STRUCT value;
        std::memcpy(&value, data, sizeof(value));
        // A time of day: 24:00:00 is none, and no field carries into the next.
        if (value.hour > 23 || value.minute > 59 || value.second > 59) {
            _SetStatus(kSQLState_22008);
            return nullptr;
        }
        int64_t seconds = static_cast<int64_t>(value.hour) * 3600 + value.minute * 60 + value.second;
        return new qurn::VDuration(seconds * kMsPerSecond);
    }
    case SQL_C_INTERVAL_DAY_TO_SECOND: {
        SQL_INTERVAL_STRUCT interval;
        std::memcpy(&interval, data, sizeof(interval));
        // The C type alone says which fields are read: a structure whose
        // interval_type says another kind, or whose other fields hold
        // something, gives what a clean one of the type gives.
        int first = kIntervalDay;
        int last = kIntervalSecond;
        if (!DayTimeFieldsOf(IntervalKindOfCType(fCType), first, last)) {
            // Years and months have no length in milliseconds.
            _SetStatus(kSQLState_07006);
            return nullptr;
        }
        const SQL_DAY_SECOND_STRUCT& f = interval.intval.day_second;
        const SQLUINTEGER fields[4] = {f.day, f.hour, f.minute, f.second};
        // The fields after the leading one keep to their ranges (no hour 24
        // of a day, no minute or second 60): none carries into the one
        // before. The fraction, of the types with seconds, counts units of
        // the seconds precision.
        static const int64_t kMsOf[4] = {86400000, 3600000, 60000, kMsPerSecond};
        int64_t ms = 0;
        for (int i = first; i <= last; ++i) {
            if (i > first && fields[i] >= kIntervalFieldLimit[i]) {
                _SetStatus(kSQLState_22015);
                return nullptr;
            }
            ms += static_cast<int64_t>(fields[i]) * kMsOf[i];
        }
        if (last == kIntervalSecond) {
            if (f.fraction >= TenToThe(fIntervalPrecision)) {
                _SetStatus(kSQLState_22015);
                return nullptr;
            }
            // Finer than the milliseconds a duration keeps is cut, as a time
            // stamp's fraction is.
            ms += fIntervalPrecision <= 3 ? f.fraction * TenToThe(3 - fIntervalPrecision)
                                          : f.fraction / TenToThe(fIntervalPrecision - 3);
        }
        if (interval.interval_sign == SQL_TRUE)
            ms = -ms;
        return new qurn::VDuration(ms);
    }
    default:
        _SetStatus(kSQLState_07006);
        return nullptr;
    }
}

qurn::VValueSingle* CSQLParser::CreateVValue(int32_t inSQLType)
{
    std::unique_ptr<qurn::VValueSingle> natural(CreateVValue());
    if (natural == nullptr)
        return nullptr;
    const int32_t type = CanonicalSQLType(inSQLType);
    if (fType == SQL_C_TYPE_DATE && (type == SQL_CHAR || type == SQL_WCHAR)) {
        // A date's own text, "yyyy-mm-dd".
        auto* text = new qurn::VString();
        WriteTimestampText(static_cast<const qurn::VTime&>(*natural), *text, true);
        _SetStatus(kSQLState_00000);
        return text;
    }
    if (fType == SQL_C_DOUBLE && type == SQL_REAL) {
        // The server's real is a double: the double itself, every bit kept.
        _SetStatus(kSQLState_00000);
        return new qurn::VReal(ReadAs<double>(static_cast<const uint8_t*>(_GetDataBuffer())));
    }
    if (fType == SQL_C_TYPE_DATE && type == SQL_TYPE_TIME) {
        // A date has no time of day to give (ODBC has no such conversion).
        _SetStatus(kSQLState_07006);
        return nullptr;
    }
    if (fType == SQL_C_TYPE_TIMESTAMP && type == SQL_TYPE_DATE) {
        // A fraction finer than the milliseconds a time value keeps is a
        // time of day too: it is not dropped unseen.
        TIMESTAMP_STRUCT stamp;
        std::memcpy(&stamp, _GetDataBuffer(), sizeof stamp);
        if (stamp.fraction != 0) {
            _SetStatus(kSQLState_22008);
            return nullptr;
        }
    }
    Eodbc3ErrorCode status = kSQLState_00000;
    qurn::VValueSingle* result = ConvertValue(*natural, inSQLType, status);
    _SetStatus(status);
    return result;
}

int32_t CSQLParser::SentSQLType(int32_t inCType, int32_t inStandsFor)
{
    switch (inCType) {
    case SQL_C_UTINYINT:
        return SQL_SMALLINT;
    case SQL_C_USHORT:
        return SQL_INTEGER;
    case SQL_C_ULONG:
        return SQL_BIGINT;
    case SQL_C_DOUBLE:
        return SQL_REAL;
    default:
        return inStandsFor;
    }
}

qurn::VValueSingle* CSQLParser::CreateVValueFromText(const qurn::VString& inText, int32_t inSQLType,
                                                     Eodbc3ErrorCode& outStatus)
{
    return ConvertValue(inText, inSQLType, outStatus);
}

qurn::VValueSingle* CSQLParser::ConvertValue(const qurn::VValueSingle& inValue, int32_t inSQLType,
                                             Eodbc3ErrorCode& outStatus)
{
    outStatus = kSQLState_00000;
    if (inValue.IsNull())
        return nullptr;
    const int32_t type = CanonicalSQLType(inSQLType);
    const int32_t kind = KindOf(inValue);
    // No SQL type given: the value keeps its own kind.
    if (inSQLType == 0 || inSQLType == SQL_C_DEFAULT)
        return static_cast<qurn::VValueSingle*>(inValue.Clone());

    switch (type) {
    case SQL_CHAR:
    case SQL_WCHAR: {
        qurn::VString* text = new qurn::VString();
        if (IsBlobKind(kind)) {
            const qurn::VBlob& blob = static_cast<const qurn::VBlob&>(inValue);
            std::vector<uint8_t> bytes(blob.GetSize());
            if (!bytes.empty())
                (void)blob.GetData(bytes.data(), static_cast<uint32_t>(bytes.size()), 0);
            WriteHexText(bytes.data(), bytes.size(), *text);
        } else if (kind == qurn::VK_TIME) {
            // ODBC's text of a time stamp, whatever the user's date style.
            qurn::VTime time;
            time.FromValue(inValue);
            WriteTimestampText(time, *text);
        } else if (kind == qurn::VK_DURATION) {
            WriteTimeOfDayText(inValue.GetLong8(), *text);
        } else if (kind == qurn::VK_UUID) {
            WriteUuidText(static_cast<const qurn::VUUID&>(inValue).GetBuffer().fBytes, *text);
        } else {
            inValue.GetString(*text);
            text->SetNull(false);
        }
        return text;
    }
    case SQL_BINARY: {
        if (IsBlobKind(kind))
            return static_cast<qurn::VValueSingle*>(inValue.Clone());
        if (IsTextKind(kind)) {
            qurn::VString text;
            inValue.GetString(text);
            std::vector<uint8_t> bytes;
            if (!ReadHexText(text, bytes)) {
                outStatus = kSQLState_22018;
                return nullptr;
            }
            return new qurn::VBlobWithPtr(bytes.data(), static_cast<uint32_t>(bytes.size()));
        }
        if (kind == qurn::VK_UUID) {
            const qurn::VUUID& uuid = static_cast<const qurn::VUUID&>(inValue);
            return new qurn::VBlobWithPtr(uuid.GetBuffer().fBytes, 16);
        }
        outStatus = kSQLState_07006;
        return nullptr;
    }
    case SQL_REAL: {
        // The server's real is a double: no detour through a 4-byte float.
        if (kind == qurn::VK_REAL)
            return static_cast<qurn::VValueSingle*>(inValue.Clone());
        if (IsTextKind(kind) || kind == qurn::VK_FLOAT) {
            qurn::VDecimalNumber number;
            if (kind == qurn::VK_FLOAT) {
                number = static_cast<const qurn::VFloat&>(inValue).GetNumber();
            } else {
                qurn::VString text;
                inValue.GetString(text);
                if (!ReadDecimalText(text, number)) {
                    outStatus = kSQLState_22018;
                    return nullptr;
                }
            }
            double real = number.GetDouble();
            if (!std::isfinite(real)) {
                outStatus = kSQLState_22003;
                return nullptr;
            }
            return new qurn::VReal(real);
        }
        if (IsBlobKind(kind) || kind == qurn::VK_UUID || IsTimeKind(kind)) {
            outStatus = kSQLState_07006;
            return nullptr;
        }
        return new qurn::VReal(inValue.GetReal());
    }
    case SQL_NUMERIC:
    case SQL_DOUBLE: {
        if (kind == qurn::VK_FLOAT)
            return static_cast<qurn::VValueSingle*>(inValue.Clone());
        // An infinity stays a real, which the server stores as SQLite's
        // infinity; no decimal holds it.
        if (kind == qurn::VK_REAL && type == SQL_DOUBLE && std::isinf(inValue.GetReal()))
            return static_cast<qurn::VValueSingle*>(inValue.Clone());
        if (IsTextKind(kind)) {
            qurn::VString text;
            inValue.GetString(text);
            qurn::VDecimalNumber number;
            if (!ReadDecimalText(text, number)) {
                outStatus = kSQLState_22018;
                return nullptr;
            }
            return NewFloat(number);
        }
        // Times are no numbers (ODBC has no such conversion).
        if (IsBlobKind(kind) || kind == qurn::VK_UUID || IsTimeKind(kind)) {
            outStatus = kSQLState_07006;
            return nullptr;
        }
        if (kind == qurn::VK_REAL) {
            double real = inValue.GetReal();
            if (!std::isfinite(real)) {
                outStatus = kSQLState_22003;
                return nullptr;
            }
            return NewFloatOfReal(real);
        }
        if (kind == qurn::VK_BOOLEAN || kind == qurn::VK_BYTE || kind == qurn::VK_WORD || kind == qurn::VK_LONG ||
            kind == qurn::VK_LONG8) {
            // Every digit of an integer, with no detour through a double.
            qurn::VDecimalNumber number;
            (void)number.FromInt64(inValue.GetLong8());
            return NewFloat(number);
        }
        qurn::VFloat* result = new qurn::VFloat();
        result->FromValue(inValue);
        return result;
    }
    case SQL_TYPE_TIME:
    case SQL_INTERVAL_DAY_TO_SECOND: {
        if (kind == qurn::VK_DURATION)
            return static_cast<qurn::VValueSingle*>(inValue.Clone());
        int first = kIntervalDay;
        int last = kIntervalSecond;
        if (type == SQL_INTERVAL_DAY_TO_SECOND && !DayTimeFieldsOf(IntervalKindOfCType(inSQLType), first, last)) {
            // Years and months have no length in milliseconds.
            outStatus = kSQLState_07006;
            return nullptr;
        }
        if (IsTextKind(kind)) {
            qurn::VString text;
            inValue.GetString(text);
            if (type == SQL_TYPE_TIME) {
                // A time of day, or the time of a time stamp.
                DateTimeFields fields;
                const EDateTimeText form = ReadDateTimeText(text, fields);
                if (form != EDateTimeText::kTime && form != EDateTimeText::kTimeStamp) {
                    outStatus = DateTimeTextRefusal(form);
                    return nullptr;
                }
                return new qurn::VDuration(((fields.hour * 60LL + fields.minute) * 60 + fields.second) * 1000 +
                                           fields.nanoseconds / 1000000);
            }
            // The interval the text gives in the SQL type's fields (a
            // literal, the fields alone...), made the duration a structure
            // of the same fields makes.
            ExactInterval value;
            if (ReadIntervalText(text, first, last, value) != EIntervalText::kValid) {
                outStatus = kSQLState_22018;
                return nullptr;
            }
            int64_t milliseconds = 0;
            outStatus = DurationOfInterval(value, first, last, milliseconds);
            if (outStatus != kSQLState_00000)
                return nullptr;
            return new qurn::VDuration(milliseconds);
        }
        if (kind == qurn::VK_TIME) {
            // A point in time gives its time of day.
            const qurn::VTime& time = static_cast<const qurn::VTime&>(inValue);
            int16_t y, mo, d, h, mi, s, ms;
            time.GetUTCTime(y, mo, d, h, mi, s, ms);
            return new qurn::VDuration(((h * 60 + mi) * 60 + s) * 1000LL + ms);
        }
        if (IsBlobKind(kind) || kind == qurn::VK_UUID) {
            outStatus = kSQLState_07006;
            return nullptr;
        }
        // Numbers count seconds.
        double seconds = inValue.GetReal();
        if (!std::isfinite(seconds) || std::fabs(seconds) > 9.2e15) {
            outStatus = kSQLState_22015;
            return nullptr;
        }
        return new qurn::VDuration(static_cast<int64_t>(std::llround(seconds * 1000.0)));
    }
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIMESTAMP: {
        std::unique_ptr<qurn::VTime> time;
        if (kind == qurn::VK_TIME) {
            time.reset(static_cast<qurn::VTime*>(inValue.Clone()));
        } else if (kind == qurn::VK_DURATION && type == SQL_TYPE_TIMESTAMP) {
            // A time of day is on today's date; a duration that is none (a
            // day or more, or below zero) is no valid time.
            const int64_t ms = inValue.GetLong8();
            if (ms < 0 || ms >= 86400000) {
                outStatus = kSQLState_22007;
                return nullptr;
            }
            int32_t year = 0, month = 0, day = 0;
            TodaysDate(year, month, day);
            time = std::make_unique<qurn::VTime>();
            time->FromUTCTime(static_cast<int16_t>(year), static_cast<int16_t>(month), static_cast<int16_t>(day),
                              static_cast<int16_t>(ms / 3600000), static_cast<int16_t>(ms / 60000 % 60),
                              static_cast<int16_t>(ms / 1000 % 60), static_cast<int16_t>(ms % 1000));
        } else if (IsTextKind(kind)) {
            // A date or a time stamp; a time of day is on today's date, and
            // no date.
            qurn::VString text;
            inValue.GetString(text);
            DateTimeFields fields;
            const EDateTimeText form = ReadDateTimeText(text, fields);
            if (form == EDateTimeText::kNone || form == EDateTimeText::kBadField ||
                (form == EDateTimeText::kTime && type == SQL_TYPE_DATE)) {
                outStatus = DateTimeTextRefusal(form);
                return nullptr;
            }
            if (type == SQL_TYPE_DATE && (fields.hour != 0 || fields.minute != 0 || fields.second != 0 ||
                                          fields.nanoseconds != 0 || fields.fractionCut)) {
                outStatus = kSQLState_22008;
                return nullptr;
            }
            if (form == EDateTimeText::kTime)
                TodaysDate(fields.year, fields.month, fields.day);
            time = std::make_unique<qurn::VTime>();
            time->FromUTCTime(static_cast<int16_t>(fields.year), static_cast<int16_t>(fields.month),
                              static_cast<int16_t>(fields.day), static_cast<int16_t>(fields.hour),
                              static_cast<int16_t>(fields.minute), static_cast<int16_t>(fields.second),
                              static_cast<int16_t>(fields.nanoseconds / 1000000));
        } else {
            outStatus = kSQLState_07006;
            return nullptr;
        }
        if (type == SQL_TYPE_DATE) {
            // A date has no time of day: one given is not dropped unseen.
            int16_t y, mo, d, h, mi, s, ms;
            time->GetUTCTime(y, mo, d, h, mi, s, ms);
            if (h != 0 || mi != 0 || s != 0 || ms != 0) {
                outStatus = kSQLState_22008;
                return nullptr;
            }
        }
        return time.release();
    }
    case SQL_GUID: {
        if (kind == qurn::VK_UUID)
            return static_cast<qurn::VValueSingle*>(inValue.Clone());
        CSQLParser holder;
        holder._SetType(SQL_C_GUID);
        holder._Init(inValue, 0, 0);
        if (holder.IsError()) {
            outStatus = holder.GetStatus();
            return nullptr;
        }
        return holder.CreateVValue();
    }
    case SQL_BIT:
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT: {
        if (kind == qurn::VK_BOOLEAN && type == SQL_BIT)
            return static_cast<qurn::VValueSingle*>(inValue.Clone());
        // Through the C integer of the SQL type's width, which checks the range.
        CSQLParser holder;
        holder._SetType(type == SQL_BIGINT ? SQL_C_SBIGINT : type);
        holder._Init(inValue, 0, 0);
        outStatus = holder.GetStatus();
        if (holder.IsError())
            return nullptr;
        return holder.CreateVValue();
    }
    default:
        outStatus = kSQLState_07006;
        return nullptr;
    }
}
