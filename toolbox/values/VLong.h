// VLong.h - the typed value of kind 4: a signed 32-bit integer.
//
// Conversions narrow by keeping the low bits and widen with the sign; reals
// are truncated toward zero. Text is the decimal form, read with the toolbox's
// integer reading (digits wherever they stand, '-' before them).
#pragma once

#include "VValueScalar.h"

namespace qurn {

class VLong : public VValueScalar<int32_t> {
public:
    VLong() = default;
    explicit VLong(int32_t inValue) : VValueScalar(VLong::RawType(inValue)) {}
    // Number 0 (the pointer not read) when inNull is set, else the number at the pointer; not null.
    VLong(const int32_t* inPtr, bool inNull);
    VLong(const VLong& inOther) = default;
    ~VLong() override = default;

    const VValueInfo* GetValueInfo() const override;
    VValue* Clone() const override;

    // JSON: a number, floored; 0 when not a number or outside the type. JSON
    // null makes the value null. Both return 0.
    VError FromJSONValue(const VJSONValue& inValue) override { return _IntegerFromJSONValue(inValue); }
    VError GetJSONValue(VJSONValue& outValue) const override { return _NumberToJSONValue(outValue); }

    bool GetBoolean() const override;
    int8_t GetByte() const override;
    int16_t GetWord() const override;
    int32_t GetLong() const override;
    int64_t GetLong8() const override;
    double GetReal() const override;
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
    void FromString(const VString& inValue) override;
    void FromValue(const VValueSingle& inValue) override;

    CompareResult CompareTo(const VValueSingle& inValue, bool inDiacritical = false) const override;

    int32_t Get() const { return fValue; }

    static const VValueInfo_scalar<VLong, VK_LONG, int32_t> sInfo;
};

} // namespace qurn
