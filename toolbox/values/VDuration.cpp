// VDuration.cpp
#include "VDuration.h"

#include <climits>

#include "VDuration_p.h"
#include "VFloat.h"
#include "VString.h"
#include "VValueText_p.h"

namespace qurn {

using duration_p::kMsPerDay;
using duration_p::kMsPerHour;
using duration_p::kMsPerMinute;
using duration_p::kMsPerSecond;
using duration_p::SatAdd;
using duration_p::SatMul;

const VValueInfo_scalar<VDuration, VK_DURATION, int64_t> VDuration::sInfo;

VDuration::VDuration(const int64_t* inPtr, bool inNull) : VValueScalar(inNull || inPtr == nullptr ? 0 : *inPtr) {}

VDuration& VDuration::operator=(const VDuration& inOther)
{
    FromDuration(inOther);
    return *this;
}

const VValueInfo* VDuration::GetValueInfo() const { return &sInfo; }

VValue* VDuration::Clone() const { return new VDuration(*this); }

VError VDuration::FromJSONString(const VString& inJSON, uint32_t)
{
    SetCount(valuetext_p::ReadLong8(inJSON));
    return VE_OK;
}

VError VDuration::GetJSONString(VString& outJSON, uint32_t) const
{
    valuetext_p::SetText(outJSON, valuetext_p::FormatInteger(fValue).c_str());
    return VE_OK;
}

VError VDuration::FromJSONValue(const VJSONValue& inValue)
{
    if (inValue.IsNull())
        SetNull(true);
    else
        SetCount(JSONNumberToInteger<int64_t>(inValue.GetNumber(), false));
    return VE_OK;
}

VError VDuration::GetJSONValue(VJSONValue& outValue) const { return _NumberToJSONValue(outValue); }

bool VDuration::GetBoolean() const { return fValue != 0; }
int8_t VDuration::GetByte() const { return static_cast<int8_t>(fValue); }
int16_t VDuration::GetWord() const { return static_cast<int16_t>(fValue); }
int32_t VDuration::GetLong() const { return static_cast<int32_t>(fValue); }
int64_t VDuration::GetLong8() const { return fValue; }
double VDuration::GetReal() const { return static_cast<double>(fValue); }

void VDuration::GetFloat(VFloat& outValue) const { outValue.FromLong8(fValue); }

void VDuration::GetDuration(VDuration& outValue) const { outValue.fValue = fValue; }

void VDuration::GetString(VString& outValue) const
{
    if (IsNull()) {
        outValue.Clear();
        return;
    }
    valuetext_p::SetText(outValue, valuetext_p::FormatInteger(fValue).c_str());
}

void VDuration::GetValue(VValueSingle& outValue) const { outValue.FromDuration(*this); }

void VDuration::FromBoolean(bool inValue) { SetCount(inValue ? 1 : 0); }
void VDuration::FromByte(int8_t inValue) { SetCount(inValue); }
void VDuration::FromWord(int16_t inValue) { SetCount(inValue); }
void VDuration::FromLong(int32_t inValue) { SetCount(inValue); }
void VDuration::FromLong8(int64_t inValue) { SetCount(inValue); }
void VDuration::FromReal(double inValue) { SetCount(duration_p::TruncateToInt64(inValue)); }

void VDuration::FromFloat(const VFloat& inValue) { SetCount(inValue.GetLong8()); }

void VDuration::FromDuration(const VDuration& inValue)
{
    fValue = inValue.fValue;
    _GotValue(inValue.IsNull());
}

void VDuration::FromString(const VString& inValue) { SetCount(valuetext_p::ReadLong8(inValue)); }

void VDuration::FromValue(const VValueSingle& inValue)
{
    if (&inValue == this)
        return;
    inValue.GetDuration(*this);
    _GotValue(inValue.IsNull());
}

void VDuration::GetXMLString(VString& outText, uint32_t inOptions) const
{
    valuetext_p::SetText(outText, duration_p::FormatXML(fValue, IsNull(), inOptions).c_str());
}

bool VDuration::FromXMLString(const VString& inText)
{
    // Spaces around the text are no part of it (XML Schema collapses them).
    const std::string utf8 = valuetext_p::ToUTF8(inText);
    const char* const kSpaces = " \t\r\n";
    const size_t first = utf8.find_first_not_of(kSpaces);
    if (first == std::string::npos) {
        SetCount(0);
        return true;
    }
    const std::string text = utf8.substr(first, utf8.find_last_not_of(kSpaces) + 1 - first);
    const size_t afterSign = text[0] == '-' || text[0] == '+' ? 1 : 0;
    int64_t ms = 0;
    bool read = false;
    if (afterSign < text.size() && text[afterSign] == 'P') {
        read = duration_p::ParseIso8601(text, ms);
    } else if (text.find(':') != std::string::npos) {
        FromString(inText);
        return true;
    } else {
        read = duration_p::ParseSeconds(text, ms);
    }
    if (!read) {
        fValue = 0;
        _GotValue(true);
        return false;
    }
    SetCount(ms);
    return true;
}

CompareResult VDuration::CompareTo(const VValueSingle& inValue, bool) const
{
    VDuration other;
    inValue.GetDuration(other);
    return fValue == other.fValue ? CR_EQUAL : (fValue > other.fValue ? CR_BIGGER : CR_SMALLER);
}

int64_t VDuration::GetDay() const { return fValue / kMsPerDay; }
int32_t VDuration::GetHour() const { return static_cast<int32_t>((fValue % kMsPerDay) / kMsPerHour); }
int32_t VDuration::GetMinute() const { return static_cast<int32_t>((fValue % kMsPerHour) / kMsPerMinute); }
int32_t VDuration::GetSecond() const { return static_cast<int32_t>((fValue % kMsPerMinute) / kMsPerSecond); }
int32_t VDuration::GetMillisecond() const { return static_cast<int32_t>(fValue % kMsPerSecond); }

void VDuration::GetDuration(int32_t& outDays, int32_t& outHours, int32_t& outMinutes, int32_t& outSeconds,
                            int32_t& outMilliseconds) const
{
    if (IsNull()) {
        outDays = outHours = outMinutes = outSeconds = outMilliseconds = -1;
        return;
    }
    int64_t days = GetDay();
    outDays = days > INT32_MAX ? INT32_MAX : (days < INT32_MIN ? INT32_MIN : static_cast<int32_t>(days));
    outHours = GetHour();
    outMinutes = GetMinute();
    outSeconds = GetSecond();
    outMilliseconds = GetMillisecond();
}

void VDuration::FromNbMilliseconds(int64_t inCount) { SetCount(inCount); }
void VDuration::FromNbSeconds(int64_t inCount) { SetCount(SatMul(inCount, kMsPerSecond)); }
void VDuration::FromNbMinutes(int64_t inCount) { SetCount(SatMul(inCount, kMsPerMinute)); }
void VDuration::FromNbHours(int64_t inCount) { SetCount(SatMul(inCount, kMsPerHour)); }
void VDuration::FromNbDays(int64_t inCount) { SetCount(SatMul(inCount, kMsPerDay)); }

void VDuration::FromDecimalHour(double inHours) { SetCount(duration_p::TruncateToInt64(inHours * 3600000.0)); }

void VDuration::AddDecimalHour(double inHours)
{
    SetCount(SatAdd(fValue, duration_p::TruncateToInt64(inHours * 3600000.0)));
}

namespace {

int64_t SumOfParts(int32_t inDays, int32_t inHours, int32_t inMinutes, int32_t inSeconds, int32_t inMilliseconds)
{
    // Each product fits 64 bits for 32-bit parts; only the sum can pass the range.
    int64_t sum = static_cast<int64_t>(inDays) * kMsPerDay;
    sum = SatAdd(sum, static_cast<int64_t>(inHours) * kMsPerHour);
    sum = SatAdd(sum, static_cast<int64_t>(inMinutes) * kMsPerMinute);
    sum = SatAdd(sum, static_cast<int64_t>(inSeconds) * kMsPerSecond);
    return SatAdd(sum, inMilliseconds);
}

} // namespace

void VDuration::SetDuration(int32_t inDays, int32_t inHours, int32_t inMinutes, int32_t inSeconds,
                            int32_t inMilliseconds)
{
    SetCount(SumOfParts(inDays, inHours, inMinutes, inSeconds, inMilliseconds));
}

void VDuration::AddDuration(int32_t inDays, int32_t inHours, int32_t inMinutes, int32_t inSeconds,
                            int32_t inMilliseconds)
{
    SetCount(SatAdd(fValue, SumOfParts(inDays, inHours, inMinutes, inSeconds, inMilliseconds)));
}

void VDuration::AddDays(int32_t inCount) { SetCount(SatAdd(fValue, static_cast<int64_t>(inCount) * kMsPerDay)); }
void VDuration::AddHours(int32_t inCount) { SetCount(SatAdd(fValue, static_cast<int64_t>(inCount) * kMsPerHour)); }
void VDuration::AddMinutes(int32_t inCount)
{
    SetCount(SatAdd(fValue, static_cast<int64_t>(inCount) * kMsPerMinute));
}
void VDuration::AddSeconds(int32_t inCount)
{
    SetCount(SatAdd(fValue, static_cast<int64_t>(inCount) * kMsPerSecond));
}
void VDuration::AddMilliseconds(int64_t inCount) { SetCount(SatAdd(fValue, inCount)); }

void VDuration::AdjustDay(int32_t inDays)
{
    SetCount(SatAdd(fValue % kMsPerDay, static_cast<int64_t>(inDays) * kMsPerDay));
}

void VDuration::AdjustHour(int32_t inHours)
{
    SetCount(SatAdd(fValue, (static_cast<int64_t>(inHours) - GetHour()) * kMsPerHour));
}

void VDuration::AdjustMinute(int32_t inMinutes)
{
    SetCount(SatAdd(fValue, (static_cast<int64_t>(inMinutes) - GetMinute()) * kMsPerMinute));
}

void VDuration::AdjustSecond(int32_t inSeconds)
{
    SetCount(SatAdd(fValue, (static_cast<int64_t>(inSeconds) - GetSecond()) * kMsPerSecond));
}

void VDuration::AdjustMillisecond(int32_t inMilliseconds)
{
    SetCount(SatAdd(fValue, static_cast<int64_t>(inMilliseconds) - GetMillisecond()));
}

VDuration& VDuration::Add(const VDuration& inOther)
{
    fValue = SatAdd(fValue, inOther.fValue);
    return *this;
}

VDuration& VDuration::Substract(const VDuration& inOther)
{
    fValue = inOther.fValue == INT64_MIN ? SatAdd(SatAdd(fValue, INT64_MAX), 1) : SatAdd(fValue, -inOther.fValue);
    return *this;
}

VDuration& VDuration::Multiply(double inFactor)
{
    fValue = duration_p::TruncateToInt64(static_cast<double>(fValue) * inFactor);
    return *this;
}

VDuration& VDuration::Divide(double inDivisor)
{
    fValue = duration_p::TruncateToInt64(static_cast<double>(fValue) / inDivisor);
    return *this;
}

double VDuration::Divide(const VDuration& inOther) const
{
    return static_cast<double>(fValue) / static_cast<double>(inOther.fValue);
}

VDuration& VDuration::Remainder(const VDuration& inOther)
{
    if (inOther.fValue == -1)
        fValue = 0;
    else if (inOther.fValue != 0)
        fValue %= inOther.fValue;
    return *this;
}

} // namespace qurn
