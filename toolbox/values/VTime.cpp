// VTime.cpp
#include "VTime.h"
#include "VIntlMgr.h"

#include <cstring>

#include "VStream.h"
#include "VString.h"
#include "VSystem.h"
#include "VTime_p.h"
#include "VValueText_p.h"

namespace qurn {

using time_p::kMsPerDay;
using time_p::kMsPerHour;
using time_p::kMsPerMinute;
using time_p::kMsPerSecond;
using time_p::TimeData;

namespace {

// These two wrappers have the plain function form that the time_p readers and writers take as an
// argument. Both change an array of seven fields in place, ordered year, month, day, hour, minute,
// second, millisecond.
void UTCToLocal(int16_t* ioFields) { VSystem::UTCToLocalTime(ioFields); }
void LocalToUTC(int16_t* ioFields) { VSystem::LocalToUTCTime(ioFields); }

uint64_t StampOf(int16_t inYear, int8_t inMonth, int8_t inDay, int32_t inMilliseconds)
{
    // Year in bits 48 to 63, month in 40 to 47, day in 32 to 39, milliseconds of the day in the
    // low 32. Each part passes through its unsigned type so that a negative one cannot spread its
    // sign over the parts above. 15 March 2024 at 01:00 UTC gives 0x07E8030F0036EE80.
    return (static_cast<uint64_t>(static_cast<uint16_t>(inYear)) << 48) |
           (static_cast<uint64_t>(static_cast<uint8_t>(inMonth)) << 40) |
           (static_cast<uint64_t>(static_cast<uint8_t>(inDay)) << 32) | static_cast<uint32_t>(inMilliseconds);
}

// The unpacked parts of a stamp, which let a stored stamp be compared without building a VTime
// from it.
struct Fields {
    int16_t fYear;
    int8_t fMonth;
    int8_t fDay;
    int32_t fMilliseconds;
};

Fields FieldsOfStamp(uint64_t inStamp)
{
    // The inverse of StampOf. Nothing checks that the parts form a real date; they come back just
    // as they were packed.
    return Fields{static_cast<int16_t>(static_cast<uint16_t>(inStamp >> 48)),
                  static_cast<int8_t>(static_cast<uint8_t>(inStamp >> 40)),
                  static_cast<int8_t>(static_cast<uint8_t>(inStamp >> 32)),
                  static_cast<int32_t>(static_cast<uint32_t>(inStamp))};
}

CompareResult CompareTuple(const Fields& inA, const Fields& inB)
{
    auto cmp = [](int64_t a, int64_t b) { return a == b ? CR_EQUAL : (a > b ? CR_BIGGER : CR_SMALLER); };
    // The largest unit that differs decides, so milliseconds count only when year, month and day
    // agree.
    if (inA.fYear != inB.fYear)
        return cmp(inA.fYear, inB.fYear);
    if (inA.fMonth != inB.fMonth)
        return cmp(inA.fMonth, inB.fMonth);
    if (inA.fDay != inB.fDay)
        return cmp(inA.fDay, inB.fDay);
    return cmp(inA.fMilliseconds, inB.fMilliseconds);
}

} // namespace

const VValueInfo_scalar<VTime, VK_TIME, uint64_t> VTime::sInfo;

VTime::VTime() = default;

VTime::VTime(VTimeInitParam inInit)
{
    if (inInit == eInitWithCurrentTime)
        Now(*this);
}

// The null flag is not among the members listed here, so it depends on the base class copy. Clone
// relies on this constructor.
VTime::VTime(const VTime& inOther)
    : VValueSingle(inOther), fYear(inOther.fYear), fMonth(inOther.fMonth), fDay(inOther.fDay),
      fMilliseconds(inOther.fMilliseconds)
{
}

VTime::VTime(uint64_t inStamp) { FromStamp(inStamp); }

VTime::VTime(const uint64_t* inStamp, bool inNull)
{
    if (!inNull && inStamp != nullptr) {
        // Copied byte by byte, so the pointer need not be aligned for a 64-bit integer.
        uint64_t stamp;
        std::memcpy(&stamp, inStamp, sizeof(stamp));
        FromStamp(stamp);
    }
}

VTime& VTime::operator=(const VTime& inOther)
{
    // Assignment goes through FromTime, so it also takes over the null flag and marks this value
    // dirty.
    FromTime(inOther);
    return *this;
}

TimeData VTime::GetData() const
{
    // GetData and SetData are the bridge to the time_p functions, which work on a plain TimeData.
    // The usual pattern is to take the data out, let a function change it, then store it whole.
    TimeData data;
    data.fYear = fYear;
    data.fMonth = fMonth;
    data.fDay = fDay;
    data.fMilliseconds = fMilliseconds;
    data.fNull = IsNull();
    return data;
}

void VTime::SetData(const TimeData& inData)
{
    fYear = inData.fYear;
    fMonth = inData.fMonth;
    fDay = inData.fDay;
    fMilliseconds = inData.fMilliseconds;
    // The null flag comes from the data, so a time_p function that sets fNull makes this value
    // null.
    SetNull(inData.fNull);
    SetDirty(true);
}

const VValueInfo* VTime::GetValueInfo() const { return &sInfo; }

void VTime::Clear()
{
    SetData(TimeData{});
}

VValue* VTime::Clone() const { return new VTime(*this); }

VError VTime::GetJSONString(VString& outJSON, uint32_t inOptions) const
{
    std::string text = time_p::FormatRfc3339(GetData(), time_p::kRfc3339UTC, UTCToLocal);
    // Bit 0 of the options asks for the surrounding quotes. GetJSONValue passes 0, since it needs
    // the bare text for a JSON string value.
    if ((inOptions & 1) != 0)
        text = "\"" + text + "\"";
    valuetext_p::SetText(outJSON, text.c_str());
    return VE_OK;
}

VError VTime::FromJSONString(const VString& inJSON, uint32_t)
{
    // The answer of FromXMLString is dropped: the caller gets VE_OK whether or not the text could
    // be read.
    FromXMLString(inJSON);
    return VE_OK;
}

VError VTime::FromJSONValue(const VJSONValue& inValue)
{
    return valuetext_p::TextFromJSONValue(*this, inValue, [this](const VString& inText) { FromXMLString(inText); });
}

VError VTime::GetJSONValue(VJSONValue& outValue) const
{
    return valuetext_p::TextToJSONValue(*this, outValue, [this](VString& outText) { GetJSONString(outText, 0); });
}

CompareResult VTime::CompareFields(const VTime& inOther) const
{
    // Compares the stored UTC fields only. The null flags play no part, so a caller to whom null
    // matters must test it first.
    return CompareTuple(Fields{fYear, fMonth, fDay, fMilliseconds},
                        Fields{inOther.fYear, inOther.fMonth, inOther.fDay, inOther.fMilliseconds});
}

CompareResult VTime::CompareToSameKindWithOptions(const VValue* inValue, const VCompareOptions&) const
{
    // Times compare exactly, so the tolerance and text options have nothing to act on. The other
    // three WithOptions forms ignore them likewise.
    return CompareToSameKind(inValue);
}

bool VTime::EqualToSameKindWithOptions(const VValue* inValue, const VCompareOptions&) const
{
    return EqualToSameKind(inValue);
}

CompareResult VTime::CompareToSameKindPtrWithOptions(const void* inPtr, const VCompareOptions&) const
{
    return CompareToSameKindPtr(inPtr);
}

bool VTime::EqualToSameKindPtrWithOptions(const void* inPtr, const VCompareOptions&) const
{
    return EqualToSameKindPtr(inPtr);
}

CompareResult VTime::CompareToSameKind(const VValue* inValue, bool) const
{
    if (inValue == nullptr)
        return CR_UNRELEVANT;
    // The cast is unchecked: the caller must pass a VTime. FromValueSameKind, by contrast, tests
    // the kind first.
    return CompareFields(*static_cast<const VTime*>(inValue));
}

bool VTime::EqualToSameKind(const VValue* inValue, bool) const
{
    return inValue != nullptr && CompareFields(*static_cast<const VTime*>(inValue)) == CR_EQUAL;
}

bool VTime::FromValueSameKind(const VValue* inValue)
{
    // The kind is recognised by the address of its descriptor, which works because every VTime
    // answers the same static sInfo.
    if (inValue == nullptr || inValue->GetValueInfo() != GetValueInfo())
        return false;
    FromTime(*static_cast<const VTime*>(inValue));
    return true;
}

CompareResult VTime::CompareToSameKindPtr(const void* inPtr, bool) const
{
    uint64_t stamp;
    // The pointer may lead into packed data, so the stamp is copied out rather than read in place.
    std::memcpy(&stamp, inPtr, sizeof(stamp));
    return CompareTuple(Fields{fYear, fMonth, fDay, fMilliseconds}, FieldsOfStamp(stamp));
}

bool VTime::EqualToSameKindPtr(const void* inPtr, bool) const { return CompareToSameKindPtr(inPtr) == CR_EQUAL; }

const void* VTime::LoadFromPtr(const void* inPtr, bool)
{
    uint64_t stamp;
    std::memcpy(&stamp, inPtr, sizeof(stamp));
    FromStamp(stamp);
    // Answers the position just after the eight bytes of the stamp, so a caller can go on to the
    // next value. WriteToPtr advances by the same amount, and the two must stay in step.
    return static_cast<const uint8_t*>(inPtr) + 8;
}

void* VTime::WriteToPtr(void* outPtr, bool, uint32_t) const
{
    // The stamp holds the four fields but not the null flag, and FromStamp clears that flag on
    // reading; a null state has to be recorded elsewhere by the caller.
    uint64_t stamp = GetStamp();
    std::memcpy(outPtr, &stamp, sizeof(stamp));
    return static_cast<uint8_t*>(outPtr) + 8;
}

VError VTime::ReadFromStream(VStream* inStream, int32_t)
{
    if (inStream == nullptr)
        return VE_INVALID_PARAMETER;
    // The locals start from the current fields, so a Get that writes nothing leaves its field as
    // it was.
    int16_t year = fYear;
    uint8_t month = static_cast<uint8_t>(fMonth), day = static_cast<uint8_t>(fDay);
    int32_t ms = fMilliseconds;
    inStream->Get(year);
    inStream->Get(month);
    inStream->Get(day);
    inStream->Get(ms);
    fYear = year;
    fMonth = static_cast<int8_t>(month);
    fDay = static_cast<int8_t>(day);
    fMilliseconds = ms;
    return inStream->GetLastError();
}

VError VTime::WriteToStream(VStream* inStream, int32_t) const
{
    if (inStream == nullptr)
        return VE_INVALID_PARAMETER;
    // The order year, month, day, milliseconds and the width of each item form the stored layout;
    // ReadFromStream must match them.
    inStream->Put(fYear);
    inStream->Put(static_cast<uint8_t>(fMonth));
    inStream->Put(static_cast<uint8_t>(fDay));
    return inStream->Put(fMilliseconds);
}

// The number is the packed stamp, not a count of time. It is too large for a double to hold
// exactly: for the year 2024 neighbouring doubles lie 64 apart, so times a few milliseconds apart
// can give the same real.
double VTime::GetReal() const { return static_cast<double>(GetStamp()); }

void VTime::GetTime(VTime& outValue) const { outValue.FromTime(*this); }

void VTime::GetString(VString& outValue) const
{
    if (IsNull()) {
        outValue.Clear();
        return;
    }
    FormatByOS(outValue, true);
}

void VTime::GetValue(VValueSingle& outValue) const { outValue.FromTime(*this); }

void VTime::FromTime(const VTime& inValue)
{
    fYear = inValue.fYear;
    fMonth = inValue.fMonth;
    fDay = inValue.fDay;
    fMilliseconds = inValue.fMilliseconds;
    SetNull(inValue.IsNull());
    SetDirty(true);
}

void VTime::FromString(const VString& inValue)
{
    TimeData data = GetData();
    time_p::ParseNumbers(valuetext_p::ToUTF8(inValue), data);
    SetData(data);
}

void VTime::FromValue(const VValueSingle& inValue)
{
    if (&inValue == this)
        return;
    VTime read;
    // The source writes itself into a temporary through its own GetTime, so its kind need not be
    // known here.
    inValue.GetTime(read);
    FromTime(read);
    // The null state of the source itself has the last word, over whatever GetTime left in the
    // temporary.
    SetNull(inValue.IsNull());
    SetDirty(true);
}

void VTime::GetXMLString(VString& outText, uint32_t inOptions) const { GetRfc3339String(outText, inOptions); }

bool VTime::FromXMLString(const VString& inText)
{
    // A '!' marks the day!month!year form that toSimpleDateString writes; any other text is read
    // as RFC 3339. The result 0 of FindUniChar means that the character does not occur.
    if (inText.FindUniChar('!') != 0) {
        FromString(inText);
        // A zero date such as 0!0!0 stands for no date, so it becomes null. This branch answers
        // true in every case.
        NullIfZero();
        return true;
    }
    return FromRfc3339String(inText);
}

CompareResult VTime::CompareTo(const VValueSingle& inValue, bool) const
{
    VTime other;
    inValue.GetTime(other);
    return CompareFields(other);
}

uint64_t VTime::GetStamp() const { return StampOf(fYear, fMonth, fDay, fMilliseconds); }

void VTime::FromStamp(uint64_t inStamp)
{
    Fields f = FieldsOfStamp(inStamp);
    fYear = f.fYear;
    fMonth = f.fMonth;
    fDay = f.fDay;
    fMilliseconds = f.fMilliseconds;
    // A stamp has no null form, so loading one always ends the null state, even when all its parts
    // are zero.
    SetNull(false);
    SetDirty(true);
}

void VTime::FromUTCTime(int16_t inYear, int16_t inMonth, int16_t inDay, int16_t inHour, int16_t inMinute,
                        int16_t inSecond, int16_t inMillisecond)
{
    TimeData data = GetData();
    time_p::SetUTC(data, inYear, inMonth, inDay, inHour, inMinute, inSecond, inMillisecond);
    SetData(data);
}

void VTime::GetUTCTime(int16_t& outYear, int16_t& outMonth, int16_t& outDay, int16_t& outHour, int16_t& outMinute,
                       int16_t& outSecond, int16_t& outMillisecond) const
{
    int16_t f[7];
    time_p::GetUTCFields(GetData(), f);
    outYear = f[0];
    outMonth = f[1];
    outDay = f[2];
    outHour = f[3];
    outMinute = f[4];
    outSecond = f[5];
    outMillisecond = f[6];
}

void VTime::FromLocalTime(int16_t inYear, int16_t inMonth, int16_t inDay, int16_t inHour, int16_t inMinute,
                          int16_t inSecond, int16_t inMillisecond)
{
    int16_t f[7] = {inYear, inMonth, inDay, inHour, inMinute, inSecond, inMillisecond};
    // Conversion happens on the separate fields, before they are packed, because the object stores
    // UTC only.
    LocalToUTC(f);
    FromUTCTime(f[0], f[1], f[2], f[3], f[4], f[5], f[6]);
}

void VTime::GetLocalTime(int16_t& outYear, int16_t& outMonth, int16_t& outDay, int16_t& outHour, int16_t& outMinute,
                         int16_t& outSecond, int16_t& outMillisecond) const
{
    int16_t f[7];
    time_p::GetUTCFields(GetData(), f);
    // A null time has no moment to convert, so its fields are handed out as GetUTCFields gave
    // them.
    if (!IsNull()) {
        // The millisecond is put back after the conversion, so it does not depend on what the
        // system call does with that field.
        int16_t ms = f[6];
        UTCToLocal(f);
        f[6] = ms;
    }
    outYear = f[0];
    outMonth = f[1];
    outDay = f[2];
    outHour = f[3];
    outMinute = f[4];
    outSecond = f[5];
    outMillisecond = f[6];
}

namespace {

struct LocalFields {
    int16_t f[7];
};

LocalFields LocalOf(const VTime& inTime)
{
    LocalFields l;
    // Each call converts all seven fields again. Code that needs several of them should call
    // GetLocalTime once instead of the single getters.
    inTime.GetLocalTime(l.f[0], l.f[1], l.f[2], l.f[3], l.f[4], l.f[5], l.f[6]);
    return l;
}

} // namespace

int16_t VTime::GetLocalYear() const { return LocalOf(*this).f[0]; }
int16_t VTime::GetLocalMonth() const { return LocalOf(*this).f[1]; }
int16_t VTime::GetLocalDay() const { return LocalOf(*this).f[2]; }
int16_t VTime::GetLocalHour() const { return LocalOf(*this).f[3]; }
int16_t VTime::GetLocalMinute() const { return LocalOf(*this).f[4]; }
int16_t VTime::GetLocalSecond() const { return LocalOf(*this).f[5]; }
int16_t VTime::GetLocalMillisecond() const { return LocalOf(*this).f[6]; }

VDuration VTime::GetLocalDurationSinceMidnight() const
{
    LocalFields l = LocalOf(*this);
    VDuration d;
    // Built from the local clock reading, not from elapsed time: on a day when the clocks change,
    // 10:00 still gives ten hours.
    d.SetDuration(0, l.f[3], l.f[4], l.f[5], l.f[6]);
    return d;
}

namespace {

enum class LocalField { kYear, kMonth, kDay, kHour, kMinute, kSecond, kMillisecond };

// Replaces one local field of a time, carrying over-large values into the
// next fields, and sets the result back in UTC.
void SetLocalField(VTime& ioTime, LocalField inField, int64_t inValue)
{
    LocalFields l = LocalOf(ioTime);
    // Worked on in 64 bits, so that a large argument can be added and range-checked before it is
    // cut to 16 bits.
    int64_t f[7];
    for (int i = 0; i < 7; ++i)
        f[i] = l.f[i];
    switch (inField) {
    case LocalField::kYear:
        f[0] = inValue;
        break;
    case LocalField::kMonth:
        // Months count from 1, hence the shift by one before dividing. Month 14 of 2024 adds 13 /
        // 12 = 1 year and leaves 14 - 12 = 2, February 2025; month 12 adds nothing.
        f[0] += (inValue - 1) / 12;
        f[1] = inValue - 12 * ((inValue - 1) / 12);
        break;
    case LocalField::kDay: {
        // Moves by the difference between the wanted and the present day, which carries across
        // month ends: day 31 set on 10 April is 21 days on, 1 May. Day 0 is the last day of the
        // month before.
        int64_t dayNumber = time_p::ComputeDayNumber(f[0], f[1], f[2]) + inValue - f[2];
        time_p::DateFromDayNumber(dayNumber, f[0], f[1], f[2]);
        break;
    }
    default: {
        static const int64_t kUnits[] = {kMsPerHour, kMsPerMinute, kMsPerSecond, 1};
        int index = static_cast<int>(inField) - static_cast<int>(LocalField::kHour);
        // The old value of the field is removed first, then the new one is added as a count of its
        // unit. Minute 90 set at 10:15:30 starts from 10:00:30 and gives 11:30:30.
        f[3 + index] = 0;
        // This count is of local clock time, not UTC. That is sound only because the result is
        // split into fields again and converted at the end of the function.
        int64_t count = time_p::ComputeDayNumber(f[0], f[1], f[2]) * kMsPerDay + f[3] * kMsPerHour +
                        f[4] * kMsPerMinute + f[5] * kMsPerSecond + f[6];
        count = time_p::AddCounts(count, time_p::MulCount(inValue, kUnits[index]));
        TimeData moved;
        time_p::SetCount(moved, count);
        if (moved.fNull) {
            ioTime.FromUTCTime(-1, 1, 1, 0, 0, 0, 0); // no such date: null
            return;
        }
        int16_t g[7];
        time_p::GetUTCFields(moved, g);
        for (int i = 0; i < 7; ++i)
            f[i] = g[i];
        break;
    }
    }
    for (int i = 0; i < 7; ++i) {
        // Without this test the narrowing below would wrap: year 70000 would turn into 4464 and
        // pass for a valid date. Such a result becomes null instead.
        if (f[i] < INT16_MIN || f[i] > INT16_MAX) {
            ioTime.FromUTCTime(-1, 1, 1, 0, 0, 0, 0);
            return;
        }
    }
    int16_t g[7];
    for (int i = 0; i < 7; ++i)
        g[i] = static_cast<int16_t>(f[i]);
    // Only a real calendar date is converted. One such as 31 February, reached by changing the
    // month alone, goes to FromUTCTime as it stands and is judged there.
    if (time_p::CheckDate(g[0], g[1], g[2]))
        LocalToUTC(g);
    ioTime.FromUTCTime(g[0], g[1], g[2], g[3], g[4], g[5], g[6]);
}

} // namespace

void VTime::SetLocalYear(int32_t inYear) { SetLocalField(*this, LocalField::kYear, inYear); }
void VTime::SetLocalMonth(int32_t inMonth) { SetLocalField(*this, LocalField::kMonth, inMonth); }
void VTime::SetLocalDay(int32_t inDay) { SetLocalField(*this, LocalField::kDay, inDay); }
void VTime::SetLocalHour(int32_t inHour) { SetLocalField(*this, LocalField::kHour, inHour); }
void VTime::SetLocalMinute(int32_t inMinute) { SetLocalField(*this, LocalField::kMinute, inMinute); }
void VTime::SetLocalSecond(int32_t inSecond) { SetLocalField(*this, LocalField::kSecond, inSecond); }
void VTime::SetLocalMillisecond(int32_t inMillisecond)
{
    SetLocalField(*this, LocalField::kMillisecond, inMillisecond);
}

void VTime::Now(VTime& outNow)
{
    int16_t f[7];
    VSystem::GetSystemLocalTime(f);
    // Kept aside so that the conversion cannot alter the millisecond.
    int16_t ms = f[6];
    LocalToUTC(f);
    outNow.FromUTCTime(f[0], f[1], f[2], f[3], f[4], f[5], ms);
}

void VTime::FromSystemTime()
{
    int16_t f[7];
    VSystem::GetSystemUTCTime(f);
    FromUTCTime(f[0], f[1], f[2], f[3], f[4], f[5], f[6]);
}

void VTime::FromToday(int32_t inMilliseconds)
{
    int16_t f[7];
    VSystem::GetSystemLocalTime(f);
    // Local midnight is fixed before the conversion, as it may fall on another UTC day: one hour
    // ahead of UTC, midnight on 15 March is 23:00 on the 14th. The milliseconds are added
    // afterwards as elapsed time.
    f[3] = f[4] = f[5] = f[6] = 0;
    LocalToUTC(f);
    FromUTCTime(f[0], f[1], f[2], f[3], f[4], f[5], f[6]);
    AddMilliseconds(inMilliseconds);
}

void VTime::NullIfZero()
{
    // The milliseconds are not looked at: a zero date with a time of day becomes null as well.
    if (fYear == 0 && fMonth == 0 && fDay == 0)
        SetNull(true);
}

int32_t VTime::ComputeJulianDay(int32_t inYear, int32_t inMonth, int32_t inDay)
{
    return static_cast<int32_t>(time_p::ComputeDayNumber(inYear, inMonth, inDay));
}

int32_t VTime::GetJulianDay() const
{
    if (IsNull())
        return -1;
    // Uses the stored UTC date, so near midnight the day can differ from the one GetLocalDay
    // shows. The week day and year day getters work the same way.
    return ComputeJulianDay(fYear, fMonth, fDay);
}

void VTime::FromJulianDay(int32_t inDayNumber)
{
    TimeData data;
    // The result is midnight UTC at the start of that day. The number is widened before
    // multiplying, since 25 days of milliseconds already exceed 32 bits.
    time_p::SetCount(data, static_cast<int64_t>(inDayNumber) * kMsPerDay);
    SetData(data);
}

int32_t VTime::ComputeWeekDay(int32_t inYear, int32_t inMonth, int32_t inDay)
{
    return time_p::WeekDayOfDayNumber(time_p::ComputeDayNumber(inYear, inMonth, inDay));
}

int32_t VTime::GetWeekDay() const { return IsNull() ? -1 : ComputeWeekDay(fYear, fMonth, fDay); }

int32_t VTime::ComputeYearDay(int32_t inYear, int32_t inMonth, int32_t inDay)
{
    // The added 1 makes 1 January day 1. For 1 March 2024 the difference is 31 + 29 = 60, which
    // gives 61.
    return static_cast<int32_t>(time_p::ComputeDayNumber(inYear, inMonth, inDay) -
                                time_p::ComputeDayNumber(inYear, 1, 1) + 1);
}

int32_t VTime::GetYearDay() const { return IsNull() ? -1 : ComputeYearDay(fYear, fMonth, fDay); }

bool VTime::CheckDate(int32_t inYear, int32_t inMonth, int32_t inDay)
{
    return time_p::CheckDate(inYear, inMonth, inDay);
}

bool VTime::IsLeapYear(int32_t inYear) { return time_p::IsLeapYear(inYear); }

void VTime::GetJulianDate(int16_t& outYear, int16_t& outMonth, int16_t& outDay) const
{
    if (IsNull()) {
        outYear = outMonth = outDay = 0;
        return;
    }
    int64_t y, m, d;
    // The day number is common to both calendars, so converting means splitting the same number by
    // the Julian rules: 14 January 2024 gives 1 January 2024.
    time_p::JulianDateFromDayNumber(time_p::ComputeDayNumber(fYear, fMonth, fDay), y, m, d);
    outYear = static_cast<int16_t>(y);
    outMonth = static_cast<int16_t>(m);
    outDay = static_cast<int16_t>(d);
}

void VTime::FromJulianDate(int16_t inYear, int16_t inMonth, int16_t inDay)
{
    // The Julian calendar needs its own check, because it has dates the Gregorian one lacks, such
    // as 29 February 1900. A refused date sets the null flag and leaves the fields alone.
    if (!time_p::CheckJulianDate(inYear, inMonth, inDay)) {
        SetNull(true);
        SetDirty(true);
        return;
    }
    TimeData data;
    time_p::SetCount(data, time_p::ComputeJulianCalendarDayNumber(inYear, inMonth, inDay) * kMsPerDay);
    SetData(data);
}

int64_t VTime::GetMilliseconds() const { return time_p::GetCount(GetData()); }

void VTime::FromMilliseconds(int64_t inCount)
{
    // AddMilliseconds and both ways of moving by a duration end here, so SetCount is the one place
    // that turns their count back into a date.
    TimeData data = GetData();
    time_p::SetCount(data, inCount);
    SetData(data);
}

void VTime::Add(const VDuration& inDuration) { AddMilliseconds(inDuration.GetLong8()); }

void VTime::Substract(const VDuration& inDuration)
{
    int64_t ms = inDuration.GetLong8();
    // The lowest 64-bit integer has no positive counterpart and negating it would overflow, so the
    // highest one is used in its place.
    FromMilliseconds(time_p::AddCounts(GetMilliseconds(), ms == INT64_MIN ? INT64_MAX : -ms));
}

void VTime::AddMilliseconds(int64_t inCount) { FromMilliseconds(time_p::AddCounts(GetMilliseconds(), inCount)); }
void VTime::AddSeconds(int32_t inCount) { AddMilliseconds(static_cast<int64_t>(inCount) * kMsPerSecond); }
void VTime::AddMinutes(int32_t inCount) { AddMilliseconds(static_cast<int64_t>(inCount) * kMsPerMinute); }
void VTime::AddHours(int32_t inCount) { AddMilliseconds(static_cast<int64_t>(inCount) * kMsPerHour); }
// Adds whole 24-hour spans to the UTC time; after a clock change the local hour therefore shifts.
// The count is widened first, since 25 days do not fit in 32 bits of milliseconds.
void VTime::AddDays(int32_t inCount) { AddMilliseconds(static_cast<int64_t>(inCount) * kMsPerDay); }

void VTime::Substract(const VTime& inOther, VDuration& outDuration) const
{
    int64_t a = GetMilliseconds(), b = inOther.GetMilliseconds();
    int64_t d;
    // When the difference does not fit, it is held at the limit on the side of its true sign.
    if (__builtin_sub_overflow(a, b, &d))
        d = a > b ? INT64_MAX : INT64_MIN;
    outDuration.FromNbMilliseconds(d);
}

void VTime::AddYears(int32_t inCount)
{
    TimeData data = GetData();
    // Years and months vary in length, so they cannot go through the millisecond count as days do;
    // time_p moves the calendar fields instead.
    time_p::AddYears(data, inCount);
    SetData(data);
}

void VTime::AddMonths(int32_t inCount)
{
    TimeData data = GetData();
    time_p::AddMonths(data, inCount);
    SetData(data);
}

// Like operator< below, this looks at the fields alone, so two times can be equal while only one
// of them is null.
bool VTime::operator==(const VTime& inOther) const { return CompareFields(inOther) == CR_EQUAL; }

bool VTime::operator<(const VTime& inOther) const { return CompareFields(inOther) == CR_SMALLER; }

namespace {

// The short date and time styles of the current settings; without settings
// (before the toolbox starts) ISO 8601 date and 24-hour time.
void FormatFields(const VTime& inTime, bool inUTC, VString& outDate, VString& outTime)
{
    if (VIntlMgr* intl = VIntlMgr::GetCurrent()) {
        intl->FormatDate(inTime, outDate, eOS_SHORT_FORMAT, inUTC);
        intl->FormatTime(inTime, outTime, eOS_SHORT_FORMAT, inUTC);
        return;
    }
    // The fixed form pads with zeros, as in 2024-03-05 and 09:07:02, and leaves the milliseconds
    // out.
    int16_t y, mo, d, h, mi, s, ms;
    if (inUTC)
        inTime.GetUTCTime(y, mo, d, h, mi, s, ms);
    else
        inTime.GetLocalTime(y, mo, d, h, mi, s, ms);
    char date[64], time[64];
    std::snprintf(date, sizeof(date), "%04d-%02d-%02d", y, mo, d);
    std::snprintf(time, sizeof(time), "%02d:%02d:%02d", h, mi, s);
    valuetext_p::SetText(outDate, date);
    valuetext_p::SetText(outTime, time);
}

} // namespace

void VTime::FormatByOS(VString& outText, bool inUTC) const
{
    if (IsNull()) {
        outText.Clear();
        return;
    }
    VString time;
    // The date is written straight into the result; the time needs its own string because it is
    // appended after the space.
    FormatFields(*this, inUTC, outText, time);
    outText.AppendUniChar(' ');
    outText.AppendString(time);
}

void VTime::FormatByOS(VString& outDate, VString& outTime, bool inUTC) const
{
    if (IsNull()) {
        outDate.Clear();
        outTime.Clear();
        return;
    }
    FormatFields(*this, inUTC, outDate, outTime);
}

void VTime::GetStringLocalTime(VString& outText) const
{
    if (IsNull()) {
        outText.Clear();
        return;
    }
    int16_t y, mo, d, h, mi, s, ms;
    GetLocalTime(y, mo, d, h, mi, s, ms);
    char buffer[128];
    // Numbers are not padded and the milliseconds follow a last colon, as in 2024-3-5 9:7:2:45.
    // Texts of this form do not sort by time.
    std::snprintf(buffer, sizeof(buffer), "%d-%d-%d %d:%d:%d:%d", y, mo, d, h, mi, s, ms);
    valuetext_p::SetText(outText, buffer);
}

void VTime::toSimpleDateString(VString& outText) const
{
    if (IsNull()) {
        // Marks the text null, whereas the other formatters here only clear it.
        outText.SetNull(true);
        return;
    }
    char buffer[64];
    // Takes the date from the stored UTC fields, without a change to local time: 15 March 2024
    // gives 15!3!2024.
    std::snprintf(buffer, sizeof(buffer), "%d!%d!%d", fDay, fMonth, fYear);
    valuetext_p::SetText(outText, buffer);
}

void VTime::GetRfc3339String(VString& outText, uint32_t inOptions) const
{
    // The conversion function is handed over so that the formatter can produce local time when the
    // options call for it.
    valuetext_p::SetText(outText, time_p::FormatRfc3339(GetData(), inOptions, UTCToLocal).c_str());
}

bool VTime::FromRfc3339String(const VString& inText)
{
    TimeData data = GetData();
    // A null text is read as an empty one, so the parser alone decides what it yields.
    bool result = time_p::ParseRfc3339(inText.IsNull() ? std::string() : valuetext_p::ToUTF8(inText), data,
                                       LocalToUTC);
    // Stored whatever the parser answers, so after a false result the value holds what the parser
    // left in the data. Callers should go by the answer, not by the value.
    SetData(data);
    return result;
}

void VTime::GetRfc822String(VString& outText) const
{
    valuetext_p::SetText(outText, time_p::FormatRfc822(GetData()).c_str());
}

void VTime::FromRfc822String(const VString& inText)
{
    TimeData data = GetData();
    // The parser gets no conversion function, unlike those for RFC 3339 and for the compiler's
    // texts, and its result is not reported.
    time_p::ParseRfc822(valuetext_p::ToUTF8(inText), data);
    SetData(data);
}

void VTime::FromCompilerDateTime(const char* inDate, const char* inTime)
{
    TimeData data = GetData();
    // These texts carry no time zone, so LocalToUTC is passed along to bring the local clock
    // reading to UTC.
    time_p::ParseCompilerDateTime(inDate, inTime, data, LocalToUTC);
    SetData(data);
}

} // namespace qurn
