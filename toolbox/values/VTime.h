// VTime.h - the typed value of kind 8: a date and time in UTC, to the millisecond.
//
// Content: a Gregorian date (year, month 1-12, day 1-length of the month) and
// the milliseconds of the day, all in UTC. The zero date (year, month and day
// all 0) is a valid, non-null content: the content of a new time and of Clear;
// it may carry a time of day, and operations that check dates skip it.
//
// Day numbers: J(1970-01-01) is 2440587; the millisecond count of a time is
// J x 86400000 + milliseconds of the day, with the zero date as day 0 and a
// null time counting -1. Arithmetic goes through that count.
//
// Failures: a setter given an impossible date or time (31 February, hour 24,
// a year below 0 ...) clears the time and makes it null; nothing else is
// reported. Local time goes through the process's time zone (VSystem).
//
// Forms: raw, the 64-bit stamp year << 48 | month << 40 | day << 32 | ms in
// native order; stream, year (16 bits), month and day (8 bits each) and the
// milliseconds (32 bits), numbers in the stream's order; text, RFC 3339,
// RFC 822 and plain numbers.
#pragma once

#include "VDuration.h"
#include "VValueInfo_scalar.h"
#include "VValueSingle.h"

namespace qurn {

namespace time_p {
struct TimeData;
}

// What the constructor starts from: 1 the current time, anything else the zero date.
enum VTimeInitParam : int32_t {
    eInitWithZero = 0,
    eInitWithCurrentTime = 1,
};

// Option bits of GetRfc3339String.
constexpr uint32_t kRfc3339_UTC = 1;            // UTC, ending in 'Z'
constexpr uint32_t kRfc3339_LocalNoOffset = 2;  // local time without its offset
constexpr uint32_t kRfc3339_TimeOnly = 4;
constexpr uint32_t kRfc3339_DateOnly = 8;
constexpr uint32_t kRfc3339_ZeroDate = 16;      // year, month and day written as 0

class VTime : public VValueSingle {
public:
    VTime();
    explicit VTime(VTimeInitParam inInit);
    VTime(const VTime& inOther);
    explicit VTime(uint64_t inStamp);
    // The zero date (the pointer not read) when inNull is set, else the stamp at the pointer; not null.
    VTime(const uint64_t* inStamp, bool inNull);
    ~VTime() override = default;

    VTime& operator=(const VTime& inOther);

    const VValueInfo* GetValueInfo() const override;
    // The zero date, not null, dirty.
    void Clear() override;
    VValue* Clone() const override;

    // RFC 3339 in UTC; in double quotes when option bit 1 is set. Returns 0.
    VError GetJSONString(VString& outJSON, uint32_t inOptions = 0) const override;
    // FromXMLString (a text it cannot read makes the time null). Returns 0.
    VError FromJSONString(const VString& inJSON, uint32_t inOptions = 0) override;
    // JSON null makes the time null; any other value is read as text by
    // FromXMLString. Returns 0.
    VError FromJSONValue(const VJSONValue& inValue) override;
    // JSON null for a null time, else a JSON string of GetJSONString. Returns 0.
    VError GetJSONValue(VJSONValue& outValue) const override;

    CompareResult CompareToSameKindWithOptions(const VValue* inValue, const VCompareOptions& inOptions) const override;
    bool EqualToSameKindWithOptions(const VValue* inValue, const VCompareOptions& inOptions) const override;
    CompareResult CompareToSameKindPtrWithOptions(const void* inPtr, const VCompareOptions& inOptions) const override;
    bool EqualToSameKindPtrWithOptions(const void* inPtr, const VCompareOptions& inOptions) const override;
    CompareResult CompareToSameKind(const VValue* inValue, bool inDiacritical = false) const override;
    bool EqualToSameKind(const VValue* inValue, bool inDiacritical = false) const override;
    bool FromValueSameKind(const VValue* inValue) override;
    CompareResult CompareToSameKindPtr(const void* inPtr, bool inDiacritical = false) const override;
    bool EqualToSameKindPtr(const void* inPtr, bool inDiacritical = false) const override;

    const void* LoadFromPtr(const void* inPtr, bool inSwap = false) override;
    void* WriteToPtr(void* outPtr, bool inSwap = false, uint32_t inLimit = 0) const override;
    uint32_t GetSpace(uint32_t = 0) const override { return 8; }

    VError ReadFromStream(VStream* inStream, int32_t inParam = 0) override;
    VError WriteToStream(VStream* inStream, int32_t inParam = 0) const override;

    // The stamp as a double.
    double GetReal() const override;
    void GetTime(VTime& outValue) const override;
    // The UTC date and time as "YYYY-MM-DD HH:MM:SS"; empty for a null time.
    void GetString(VString& outValue) const override;
    void GetValue(VValueSingle& outValue) const override;
    // The four fields and the null flag.
    void FromTime(const VTime& inValue) override;
    // The text of numbers: "year month day [hour minute second millisecond]"
    // separated by anything, or "day!month!year".
    void FromString(const VString& inValue) override;
    void FromValue(const VValueSingle& inValue) override;
    // GetRfc3339String with the same options.
    void GetXMLString(VString& outText, uint32_t inOptions = 0) const override;
    // A text with '!' is read by FromString (a zero date then becomes null),
    // true; any other by FromRfc3339String, whose result is returned.
    bool FromXMLString(const VString& inText) override;

    CompareResult CompareTo(const VValueSingle& inValue, bool inDiacritical = false) const override;

    uint64_t GetStamp() const;
    void FromStamp(uint64_t inStamp);
    // The fields as the stream form carries them (ReadFromStream's year,
    // month, day and milliseconds), taken as they are; the flags do not
    // change. For decoders that read the stream form in place.
    void FromStreamFields(int16_t inYear, uint8_t inMonth, uint8_t inDay, int32_t inMilliseconds)
    {
        fYear = inYear;
        fMonth = static_cast<int8_t>(inMonth);
        fDay = static_cast<int8_t>(inDay);
        fMilliseconds = inMilliseconds;
    }

    // UTC and local fields.
    void FromUTCTime(int16_t inYear, int16_t inMonth, int16_t inDay, int16_t inHour, int16_t inMinute,
                     int16_t inSecond, int16_t inMillisecond);
    void GetUTCTime(int16_t& outYear, int16_t& outMonth, int16_t& outDay, int16_t& outHour, int16_t& outMinute,
                    int16_t& outSecond, int16_t& outMillisecond) const;
    void FromLocalTime(int16_t inYear, int16_t inMonth, int16_t inDay, int16_t inHour, int16_t inMinute,
                       int16_t inSecond, int16_t inMillisecond);
    void GetLocalTime(int16_t& outYear, int16_t& outMonth, int16_t& outDay, int16_t& outHour, int16_t& outMinute,
                      int16_t& outSecond, int16_t& outMillisecond) const;
    int16_t GetLocalYear() const;
    int16_t GetLocalMonth() const;
    int16_t GetLocalDay() const;
    int16_t GetLocalHour() const;
    int16_t GetLocalMinute() const;
    int16_t GetLocalSecond() const;
    int16_t GetLocalMillisecond() const;
    VDuration GetLocalDurationSinceMidnight() const;
    // Replace one local field; values beyond a field's range run into the
    // next ones (day 0 is the last day of the previous month).
    void SetLocalYear(int32_t inYear);
    void SetLocalMonth(int32_t inMonth);
    void SetLocalDay(int32_t inDay);
    void SetLocalHour(int32_t inHour);
    void SetLocalMinute(int32_t inMinute);
    void SetLocalSecond(int32_t inSecond);
    void SetLocalMillisecond(int32_t inMillisecond);

    static void Now(VTime& outNow);
    void FromSystemTime();
    // Today's local midnight plus inMilliseconds.
    void FromToday(int32_t inMilliseconds = 0);
    // Makes a zero date null.
    void NullIfZero();

    // Day numbers and calendars.
    static int32_t ComputeJulianDay(int32_t inYear, int32_t inMonth, int32_t inDay);
    int32_t GetJulianDay() const;
    // The date of a day number, time of day 0; day 0 is the zero date, and a
    // day before 1 January of the year 0 (or past the year 32767) makes the
    // time null.
    void FromJulianDay(int32_t inDayNumber);
    // 0 Sunday to 6 Saturday; -1 for a null time.
    static int32_t ComputeWeekDay(int32_t inYear, int32_t inMonth, int32_t inDay);
    int32_t GetWeekDay() const;
    // 1 for 1 January; -1 for a null time.
    static int32_t ComputeYearDay(int32_t inYear, int32_t inMonth, int32_t inDay);
    int32_t GetYearDay() const;
    static bool CheckDate(int32_t inYear, int32_t inMonth, int32_t inDay);
    static bool IsLeapYear(int32_t inYear);
    // The date in the Julian calendar; zeros for a null time.
    void GetJulianDate(int16_t& outYear, int16_t& outMonth, int16_t& outDay) const;
    // The Gregorian date of a Julian-calendar date, time of day 0; null when
    // the Julian date does not exist or its Gregorian year is below 0.
    void FromJulianDate(int16_t inYear, int16_t inMonth, int16_t inDay);

    // The millisecond count (-1 when null) and its inverse: -1 makes the time
    // null; other negative counts, counts before the year 0 (days 1 to
    // 1721058: the years -4713 to -1) and counts beyond the year 32767 too.
    int64_t GetMilliseconds() const;
    void FromMilliseconds(int64_t inCount);

    // Arithmetic through the millisecond count.
    void Add(const VDuration& inDuration);
    void Substract(const VDuration& inDuration);
    void AddMilliseconds(int64_t inCount);
    void AddSeconds(int32_t inCount);
    void AddMinutes(int32_t inCount);
    void AddHours(int32_t inCount);
    void AddDays(int32_t inCount);
    // This time less another, not null.
    void Substract(const VTime& inOther, VDuration& outDuration) const;
    // Years and months move the date and keep the day when the new month has
    // it, else take the month's last day (31 January + 1 month = 28 or 29
    // February). The zero date does not move; a year moved below 0 or past
    // 32767 makes the time null.
    void AddYears(int32_t inCount);
    void AddMonths(int32_t inCount);

    bool operator==(const VTime& inOther) const;
    bool operator!=(const VTime& inOther) const { return !(*this == inOther); }
    bool operator<(const VTime& inOther) const;
    bool operator>(const VTime& inOther) const { return inOther < *this; }
    bool operator<=(const VTime& inOther) const { return !(inOther < *this); }
    bool operator>=(const VTime& inOther) const { return !(*this < inOther); }

    // Text forms.
    void FormatByOS(VString& outText, bool inUTC) const;
    void FormatByOS(VString& outDate, VString& outTime, bool inUTC) const;
    // Local "year-month-day hour:minute:second:millisecond", unpadded; empty when null.
    void GetStringLocalTime(VString& outText) const;
    // UTC "day!month!year", unpadded; a null time makes the text null.
    void toSimpleDateString(VString& outText) const;

    // RFC 3339 in whole seconds: UTC (kRfc3339_UTC), local time without its
    // offset, or local time with its offset, whose whole minutes are all the
    // form holds: a zone whose offset had seconds (Amsterdam until 1937) is
    // written with the nearest whole-minute offset and the fields of that
    // offset, so that the text names the time to the second. A null time
    // writes "0000-00-00T00:00:00Z", and the zero date at 0 that text (in
    // UTC), which reads back null. A zero date's time of day past 99 hours
    // takes the digits it needs, and one below 0 has one '-' before its
    // hours ("0000-00-00T-05:02:03Z").
    void GetRfc3339String(VString& outText, uint32_t inOptions = 0) const;
    // Reads what RFC 3339's grammar allows (a date, a date and time, a time
    // of day, each with its zone), a number of seconds, and every text
    // GetRfc3339String writes (years of five digits, 10000 to 32767, and a
    // zero date's time of day of two to four digits of hours, negative
    // after a '-', among them): the time written in UTC or with its offset
    // reads back to the second. False for an empty text and any other text:
    // a field short of digits, signed, after a blank or out of its range, a
    // fraction without digits, an offset past 23:59, text after the zone
    // (the time is then null); true otherwise, even when the date read does
    // not exist and the time became null. Fractional seconds are read
    // exactly, cut to the millisecond. A zone is always read: a date alone
    // with one is its midnight in UTC or at its offset ("2024-01-02+05:00"
    // is 2024-01-01T19:00Z); a time of day alone (and the zero date's) is on
    // the zero date, whose clock is UTC's, an offset moving it back by
    // itself ("10:00:00+05:00" reads as "05:00:00Z", "01:00+02:00" as
    // "-01:00:00Z").
    bool FromRfc3339String(const VString& inText);
    // "Sun, 06 Nov 1994 08:49:37 GMT".
    void GetRfc822String(VString& outText) const;
    // Reads "[Day, ]DD Mon YY[YY] HH:MM[:SS] [zone]", the zone moving the time to UTC.
    void FromRfc822String(const VString& inText);
    // The compiler's __DATE__ and __TIME__ texts, in local time.
    void FromCompilerDateTime(const char* inDate, const char* inTime);

    static const VValueInfo_scalar<VTime, VK_TIME, uint64_t> sInfo;

private:
    time_p::TimeData GetData() const;
    // Takes the fields and the null flag of the record; dirty.
    void SetData(const time_p::TimeData& inData);
    CompareResult CompareFields(const VTime& inOther) const;

    int16_t fYear = 0;
    int8_t fMonth = 0;
    int8_t fDay = 0;
    int32_t fMilliseconds = 0;
};

} // namespace qurn
