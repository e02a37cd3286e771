// VFloat.h - the typed value of kind 7: an arbitrary-precision decimal.
//
// A VFloat holds one VDecimalNumber (sign x 0.d1...dL x 10^exponent, digits
// kept in pairs). A new decimal is 0, not null and dirty.
//
// Flat and stream forms (no kind, no null flag), 9 + L bytes:
//   exponent int32 | sign int8 (1, 0, -1 as 0xFF) | L uint32 | (L+1)/2 digit-pair bytes | L/2 zero bytes
// The flat form is in native order, the stream form in the stream's order.
//
// Arithmetic writes its result into the first argument and leaves that
// value's flags alone. Add, Sub and Multiply are exact; Divide and the
// functions work with max(D(this), 30) places (D = significant digits),
// Pow with max(D(e), D(this), 30): a result of places + 1 significant digits,
// rounded half away from zero. A power with an integer exponent is exact.
// Failures (division by zero, an argument outside a function's domain, an
// exponent beyond 32 bits) give 0 and return and record their error.
// Text is read and written independently of the process locale.
#pragma once

#include <cstdint>

#include "VDecimalNumber.h"
#include "VValueInfo.h"
#include "VValueSingle.h"

namespace qurn {

class VFloat;

// Descriptor of kind 7.
class VFloat_info : public VValueInfo_default<VFloat, VK_FLOAT> {
public:
    VFloat_info() = default;
    // Swaps the exponent and L of a flat form in place and answers the address
    // past the form; L is read before the swap when the data is native (inFromNative).
    void* ByteSwapPtr(void* inPtr, bool inFromNative) const override;
    CompareResult CompareTwoPtrToData(const void* inPtr1, const void* inPtr2,
                                      bool inDiacritical = false) const override;
    CompareResult CompareTwoPtrToDataBegining(const void* inPtr1, const void* inPtr2,
                                              bool inDiacritical = false) const override;
    CompareResult CompareTwoPtrToDataWithOptions(const void* inPtr1, const void* inPtr2,
                                                 const VCompareOptions& inOptions) const override;
    // 9 + L.
    uint32_t GetSizeOfValueDataPtr(const void* inPtr) const override;
    uint32_t GetAvgSpace() const override { return 25; }
};

class VFloat : public VValueSingle {
public:
    VFloat();
    // A copy of the number; not null, dirty (the null flag is not copied).
    VFloat(const VFloat& inOther);
    // The real rounded to 15 significant digits; null (number 0) when not finite.
    explicit VFloat(double inValue);
    explicit VFloat(int32_t inValue);
    explicit VFloat(int64_t inValue);
    // Read from a flat form at the address.
    VFloat(const uint8_t* inFlat, uint8_t inUnused);
    ~VFloat() override = default;

    // Copies the number and the other's null flag; sets dirty.
    VFloat& operator=(const VFloat& inOther);
    // A finite real as FromReal; a non-finite one only makes the decimal null.
    VFloat& operator=(double inValue);
    VFloat& operator=(int32_t inValue);

    // The value interface.
    const VValueInfo* GetValueInfo() const override;
    // The number becomes 0; the null flag is not changed.
    void Clear() override;
    VValue* Clone() const override;
    bool CanBeEvaluated() const override { return true; }

    CompareResult CompareToSameKindWithOptions(const VValue* inValue,
                                               const VCompareOptions& inOptions) const override;
    bool EqualToSameKindWithOptions(const VValue* inValue, const VCompareOptions& inOptions) const override;
    CompareResult CompareToSameKindPtrWithOptions(const void* inPtr,
                                                  const VCompareOptions& inOptions) const override;
    bool EqualToSameKindPtrWithOptions(const void* inPtr, const VCompareOptions& inOptions) const override;
    CompareResult CompareToSameKind(const VValue* inValue, bool inDiacritical = false) const override;
    bool EqualToSameKind(const VValue* inValue, bool inDiacritical = false) const override;
    bool FromValueSameKind(const VValue* inValue) override;
    CompareResult CompareToSameKindPtr(const void* inPtr, bool inDiacritical = false) const override;
    bool EqualToSameKindPtr(const void* inPtr, bool inDiacritical = false) const override;

    // Flat form; neither touches the flags. A malformed form gives 0.
    const void* LoadFromPtr(const void* inPtr, bool inSwap = false) override;
    void* WriteToPtr(void* outPtr, bool inSwap = false, uint32_t inLimit = 0) const override;
    uint32_t GetSpace(uint32_t inLimit = 0) const override;

    // Stream form. Reading checks the digit count before it allocates (0 and
    // counts above VDecimalNumber::kMaxDigits give VE_DECIMAL_INVALID_FORM),
    // grows its block only as bytes arrive, and leaves the flags alone.
    VError ReadFromStream(VStream* inStream, int32_t inParam = 0) override;
    VError WriteToStream(VStream* inStream, int32_t inParam = 0) const override;

    // Conversions. Integers are the number truncated toward zero, wrapping
    // outside the target's range; GetWord is GetLong cut to 16 bits.
    bool GetBoolean() const override;
    int16_t GetWord() const override;
    int32_t GetLong() const override;
    int64_t GetLong8() const override;
    double GetReal() const override;
    void GetFloat(VFloat& outValue) const override;
    // GetLong8() milliseconds; a null decimal makes the target null.
    void GetDuration(VDuration& outValue) const override;
    // Fixed-point text ("5.0", "0.001", "-0.5"); a null decimal makes the target null.
    void GetString(VString& outValue) const override;
    void GetValue(VValueSingle& outValue) const override;

    void FromBoolean(bool inValue) override;
    void FromWord(int16_t inValue) override;
    void FromLong(int32_t inValue) override;
    void FromLong8(int64_t inValue) override;
    // A finite real rounded to 15 significant digits; a non-finite one makes the
    // decimal null and keeps the number.
    void FromReal(double inValue) override;
    // A finite real with the digits it is written with as a decimal
    // (VDecimalNumber::FromDoubleDigits: every digit of a whole number, the
    // fewest that read back as it for any other); a non-finite one makes the
    // decimal null and keeps the number.
    void FromRealDigits(double inValue);
    // Takes the source's null flag and number.
    void FromFloat(const VFloat& inValue) override;
    // FromLong8 of the duration's milliseconds.
    void FromDuration(const VDuration& inValue) override;
    // A null string makes the decimal null; text that is not a number gives 0.
    void FromString(const VString& inValue) override;
    void FromValue(const VValueSingle& inValue) override;

    // The other value through its GetFloat, compared by value.
    CompareResult CompareTo(const VValueSingle& inValue, bool inDiacritical = false) const override;

    bool operator==(const VFloat& inOther) const { return Compare(inOther) == 0; }
    bool operator!=(const VFloat& inOther) const { return Compare(inOther) != 0; }
    bool operator<(const VFloat& inOther) const { return Compare(inOther) < 0; }
    bool operator<=(const VFloat& inOther) const { return Compare(inOther) <= 0; }
    bool operator>(const VFloat& inOther) const { return Compare(inOther) > 0; }
    bool operator>=(const VFloat& inOther) const { return Compare(inOther) >= 0; }

    // Arithmetic: outResult = this (op) inOther. outResult may be this decimal or the operand.
    VError Add(VFloat& outResult, const VFloat& inOther) const;
    VError Sub(VFloat& outResult, const VFloat& inOther) const;
    VError Multiply(VFloat& outResult, const VFloat& inOther) const;
    VError Divide(VFloat& outResult, const VFloat& inDivisor) const;
    // The quotient truncated toward zero.
    VError IntegerDivide(VFloat& outQuotient, const VFloat& inDivisor) const;
    // this - quotient x divisor, with the sign of this.
    VError IntegerDivRemainder(VFloat& outRemainder, const VFloat& inDivisor) const;
    // inPlaces + 1 significant digits.
    VError Round(VFloat& outResult, int32_t inPlaces) const;
    VError Floor(VFloat& outResult) const;
    VError Ceil(VFloat& outResult) const;
    VError Abs(VFloat& outResult) const;
    VError Negate(VFloat& outResult) const;
    VError Pow(VFloat& outResult, const VFloat& inExponent) const;
    VError Sqrt(VFloat& outResult) const;
    VError Cbrt(VFloat& outResult) const;
    VError Log(VFloat& outResult) const;
    VError Log10(VFloat& outResult) const;
    VError Exp(VFloat& outResult) const;
    VError Sin(VFloat& outResult) const;
    VError Cos(VFloat& outResult) const;
    VError Tan(VFloat& outResult) const;
    VError Asin(VFloat& outResult) const;
    VError Acos(VFloat& outResult) const;
    VError Atan(VFloat& outResult) const;
    VError Sinh(VFloat& outResult) const;
    VError Cosh(VFloat& outResult) const;
    VError Tanh(VFloat& outResult) const;
    VError Asinh(VFloat& outResult) const;
    VError Acosh(VFloat& outResult) const;
    VError Atanh(VFloat& outResult) const;
    // Pi to 31 significant digits.
    static VError Pi(VFloat& outResult);
    // A pseudo-random number from 0 up to 1.
    static VError Random(VFloat& outResult);

    // Properties.
    int32_t Sign() const { return fNumber.Sign(); }
    // The power of ten of the first significant digit (0 for zero; 3 for 1234).
    int32_t Exponent() const { return fNumber.Exponent(); }
    uint32_t SignificantDigits() const { return fNumber.SignificantDigits(); }
    bool IsInteger() const { return fNumber.IsInteger(); }

    const VDecimalNumber& GetNumber() const { return fNumber; }

    static const VFloat_info sInfo;

private:
    int Compare(const VFloat& inOther) const { return VDecimalNumber::Compare(fNumber, inOther.fNumber); }
    VError Apply(VDecimalNumber::Function inFunction, VFloat& outResult) const;
    uint32_t Places() const;
    // A finite real through inSetter; a non-finite one makes the decimal null.
    void _FromFiniteReal(double inValue, VError (VDecimalNumber::*inSetter)(double));

    VDecimalNumber fNumber;
};

} // namespace qurn
