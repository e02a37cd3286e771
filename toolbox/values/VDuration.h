// VDuration.h - the typed value of kind 9: a signed count of milliseconds.
//
// Calendar parts (days, hours, minutes, seconds, milliseconds) are taken with
// division and remainder truncating toward zero, so every part of a negative
// duration is zero or negative. Sums and products saturate at the ends of the
// 64-bit range instead of wrapping.
//
// Copies (the copy constructor, Clone, assignment and FromDuration) keep the
// null flag: a null duration copied stays null.
//
// Text: GetString is the count of milliseconds (empty when null); the XML
// form is whole seconds, or with option 1 an ISO 8601 duration
// ("P1DT1H1M1.001S", every part of a negative duration with its '-'); the
// JSON form is the count of milliseconds.
#pragma once

#include "VValueScalar.h"

namespace qurn {

class VDuration : public VValueScalar<int64_t> {
public:
    explicit VDuration(int64_t inMilliseconds = 0) : VValueScalar(inMilliseconds) {}
    // 0 (the pointer not read) when inNull is set, else the count at the pointer; not null.
    VDuration(const int64_t* inPtr, bool inNull);
    VDuration(const VDuration& inOther) = default;
    ~VDuration() override = default;

    VDuration& operator=(const VDuration& inOther);

    const VValueInfo* GetValueInfo() const override;
    VValue* Clone() const override;

    VError FromJSONString(const VString& inJSON, uint32_t inOptions = 0) override;
    VError GetJSONString(VString& outJSON, uint32_t inOptions = 0) const override;
    // JSON: the number of milliseconds truncated toward zero (0 when not a
    // number or beyond 64 bits), not null; JSON null only sets the null flag.
    // Returns 0.
    VError FromJSONValue(const VJSONValue& inValue) override;
    // JSON null for a null duration, else the milliseconds. Returns 0.
    VError GetJSONValue(VJSONValue& outValue) const override;

    bool GetBoolean() const override;
    int8_t GetByte() const override;
    int16_t GetWord() const override;
    int32_t GetLong() const override;
    int64_t GetLong8() const override;
    double GetReal() const override;
    // Copies the count into the target; none of the target's flags change.
    void GetFloat(VFloat& outValue) const override;
    void GetDuration(VDuration& outValue) const override;
    void GetString(VString& outValue) const override;
    void GetValue(VValueSingle& outValue) const override;

    void FromBoolean(bool inValue) override;
    void FromByte(int8_t inValue) override;
    void FromWord(int16_t inValue) override;
    void FromLong(int32_t inValue) override;
    void FromLong8(int64_t inValue) override;
    void FromReal(double inValue) override;
    void FromFloat(const VFloat& inValue) override;
    void FromDuration(const VDuration& inValue) override;
    // The text's integer as milliseconds; not null.
    void FromString(const VString& inValue) override;
    void FromValue(const VValueSingle& inValue) override;

    void GetXMLString(VString& outText, uint32_t inOptions = 0) const override;
    // Reads, spaces around the text aside: a duration of XML Schema
    // ("-P1Y2M3DT4H5M6.5S": an optional sign, 'P', then nY, nM, nD, 'T', nH,
    // nM, nS in that order, at least one part, a fraction only on the
    // seconds; a year counts 360 days and a month 30; each part may carry
    // its own '-' as GetXMLString writes it), a number of seconds with an
    // optional sign and fraction (cut to the millisecond), or an empty text
    // (0). A text with ':' goes to FromString. Answers false for any other
    // text (a week, a fraction of an hour, a count beyond 64 bits), the
    // duration then null (0).
    bool FromXMLString(const VString& inText) override;

    CompareResult CompareTo(const VValueSingle& inValue, bool inDiacritical = false) const override;

    // Calendar parts.
    int64_t GetDay() const;
    int32_t GetHour() const;
    int32_t GetMinute() const;
    int32_t GetSecond() const;
    int32_t GetMillisecond() const;
    // The five parts; -1 for each when null. Days beyond 32 bits are clamped.
    void GetDuration(int32_t& outDays, int32_t& outHours, int32_t& outMinutes, int32_t& outSeconds,
                     int32_t& outMilliseconds) const;

    int64_t ConvertToMilliseconds() const { return fValue; }
    int64_t ConvertToSeconds() const { return fValue / 1000; }
    int64_t ConvertToMinutes() const { return fValue / 60000; }
    int64_t ConvertToHours() const { return fValue / 3600000; }

    void FromNbMilliseconds(int64_t inCount);
    void FromNbSeconds(int64_t inCount);
    void FromNbMinutes(int64_t inCount);
    void FromNbHours(int64_t inCount);
    void FromNbDays(int64_t inCount);

    double GetDecimalHour() const { return static_cast<double>(fValue) / 3600000.0; }
    void FromDecimalHour(double inHours);
    void AddDecimalHour(double inHours);

    void SetDuration(int32_t inDays, int32_t inHours, int32_t inMinutes, int32_t inSeconds, int32_t inMilliseconds);
    void AddDuration(int32_t inDays, int32_t inHours, int32_t inMinutes, int32_t inSeconds, int32_t inMilliseconds);
    void AddDays(int32_t inCount);
    void AddHours(int32_t inCount);
    void AddMinutes(int32_t inCount);
    void AddSeconds(int32_t inCount);
    void AddMilliseconds(int64_t inCount);

    // The count becomes (count rem 1 day) + inDays days.
    void AdjustDay(int32_t inDays);
    // Replace one part, keeping the others.
    void AdjustHour(int32_t inHours);
    void AdjustMinute(int32_t inMinutes);
    void AdjustSecond(int32_t inSeconds);
    void AdjustMillisecond(int32_t inMilliseconds);

    // Arithmetic that leaves the flags alone.
    VDuration& Add(const VDuration& inOther);
    VDuration& Substract(const VDuration& inOther);
    VDuration& Multiply(double inFactor);
    VDuration& Divide(double inDivisor);
    // The ratio of the two counts.
    double Divide(const VDuration& inOther) const;
    // The count becomes its remainder by the other count; a zero divisor
    // leaves it unchanged.
    VDuration& Remainder(const VDuration& inOther);

    bool operator==(const VDuration& inOther) const { return fValue == inOther.fValue; }
    bool operator!=(const VDuration& inOther) const { return fValue != inOther.fValue; }
    bool operator<(const VDuration& inOther) const { return fValue < inOther.fValue; }
    bool operator>(const VDuration& inOther) const { return fValue > inOther.fValue; }
    bool operator<=(const VDuration& inOther) const { return fValue <= inOther.fValue; }
    bool operator>=(const VDuration& inOther) const { return fValue >= inOther.fValue; }

    static const VValueInfo_scalar<VDuration, VK_DURATION, int64_t> sInfo;

private:
    void SetCount(int64_t inCount)
    {
        fValue = inCount;
        _GotValue(false);
    }
};

} // namespace qurn
