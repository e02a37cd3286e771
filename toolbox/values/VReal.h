// VReal.h - the typed value of kind 6: an IEEE 754 double.
//
// Comparisons count two reals as equal when they differ by less than 1e-6
// (the WithOptions forms use the options' tolerance). Text is "%.14G" with a
// '.' as decimal point whatever the locale; JSON and XML texts are the
// shortest that reads back as the same double (VString::FormatRealRoundTrip).
// Reading accepts ',' as well.
#pragma once

#include "VValueScalar.h"

namespace qurn {

class VReal : public VValueScalar<double> {
public:
    // Descriptor of kind 6: raw comparisons with options order not-a-number
    // before every number (and equal to another not-a-number), then compare
    // exactly when the options' diacritical flag is set, else within their tolerance.
    class VValueInfo_real : public VValueInfo_scalar<VReal, VK_REAL, double> {
    public:
        CompareResult CompareTwoPtrToDataWithOptions(const void* inPtr1, const void* inPtr2,
                                                     const VCompareOptions& inOptions) const override;
    };

    VReal() = default;
    explicit VReal(double inValue) : VValueScalar(inValue) {}
    // 0 (the pointer not read) when inNull is set, else the number at the pointer; not null.
    VReal(const double* inPtr, bool inNull);
    VReal(const VReal& inOther) = default;
    ~VReal() override = default;

    const VValueInfo* GetValueInfo() const override;
    VValue* Clone() const override;

    // FromXMLString; a text that is no number gives 0.0, not null. Returns 0.
    VError FromJSONString(const VString& inJSON, uint32_t inOptions = 0) override;
    // VString::FormatRealRoundTrip (it reads back as the same double);
    // not-a-number and infinities give "null". Returns 0.
    VError GetJSONString(VString& outJSON, uint32_t inOptions = 0) const override;
    // JSON: the value's number, not null; JSON null only sets the null flag
    // (the number stays). Returns 0.
    VError FromJSONValue(const VJSONValue& inValue) override;
    // JSON null for a null value, else the number. Returns 0.
    VError GetJSONValue(VJSONValue& outValue) const override;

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
    // The longest leading number of the text; a null text leaves the number as it was.
    void FromString(const VString& inValue) override;
    void FromValue(const VValueSingle& inValue) override;

    void GetXMLString(VString& outText, uint32_t inOptions = 0) const override;
    // The whole text must be a number ("," counts as "."); an empty text is
    // 0.0. Anything else answers false and leaves the value unchanged.
    bool FromXMLString(const VString& inText) override;

    CompareResult CompareTo(const VValueSingle& inValue, bool inDiacritical = false) const override;

    // VString::FormatRealRoundTrip for finite numbers; not-a-number is "NaN",
    // the infinities "INF" and "-INF".
    static void RealToXMLString(double inValue, VString& outText);

    double Get() const { return fValue; }

    static const VValueInfo_real sInfo;
};

} // namespace qurn
