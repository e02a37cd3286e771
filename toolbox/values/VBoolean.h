// VBoolean.h - the typed value of kind 1: a boolean.
//
// The content is one byte: 0 is false, any other byte true. FromBoolean and
// FromByte keep the byte they are given (FromByte(5) stores 5); every other
// setter stores 0 or 1. Getters and the stream form pass the stored byte on;
// the raw form writes 0 or 1. Comparisons look at truth only: false comes
// before true and two true values are equal whatever bytes they hold.
#pragma once

#include "VValueScalar.h"

namespace qurn {

class VBoolean : public VValueScalar<uint8_t> {
public:
    VBoolean() = default;
    explicit VBoolean(bool inValue) : VValueScalar(inValue ? 1 : 0) {}
    // False (the pointer not read) when inNull is set, else the truth of the byte; not null.
    VBoolean(const uint8_t* inPtr, bool inNull);
    VBoolean(const VBoolean& inOther) = default;
    ~VBoolean() override = default;

    const VValueInfo* GetValueInfo() const override;
    VValue* Clone() const override;

    VError FromJSONString(const VString& inJSON, uint32_t inOptions = 0) override;
    VError GetJSONString(VString& outJSON, uint32_t inOptions = 0) const override;
    // JSON: the value's truth; JSON null makes the value null. Returns 0.
    VError FromJSONValue(const VJSONValue& inValue) override;
    // JSON null, true or false. Returns 0.
    VError GetJSONValue(VJSONValue& outValue) const override;

    CompareResult CompareToSameKindWithOptions(const VValue* inValue, const VCompareOptions& inOptions) const override;
    CompareResult CompareToSameKindPtrWithOptions(const void* inPtr, const VCompareOptions& inOptions) const override;

    // Raw form: one byte, 0 or 1.
    const void* LoadFromPtr(const void* inPtr, bool inSwap = false) override;
    void* WriteToPtr(void* outPtr, bool inSwap = false, uint32_t inLimit = 0) const override;

    // Stream form: the stored byte as an unsigned 16-bit number; read back as
    // true when that number is not 0.
    VError ReadFromStream(VStream* inStream, int32_t inParam = 0) override;
    VError WriteToStream(VStream* inStream, int32_t inParam = 0) const override;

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

    // "true" or "false".
    void GetXMLString(VString& outText, uint32_t inOptions = 0) const override;
    // Accepts "0", "1", "true" and "false" (letters in any case); any other
    // text answers false and leaves the value unchanged.
    bool FromXMLString(const VString& inText) override;

    CompareResult CompareTo(const VValueSingle& inValue, bool inDiacritical = false) const override;

    bool Get() const { return fValue != 0; }

    static const VValueInfo_scalar<VBoolean, VK_BOOLEAN, uint8_t> sInfo;
};

} // namespace qurn
