// VValueScalar.h - common part of the values that hold one fixed-size number.
//
// VBoolean, VByte, VWord, VLong, VLong8, VReal, VDuration and VTime's
// neighbours share here their content field, the same-kind comparisons, the
// raw form (the number in native order) and the default stream form (the
// number in the stream's order). Comparisons look at the content only, never
// at the null flags.
#pragma once

#include <cmath>
#include <cstring>
#include <limits>

#include "VCompareOptions.h"
#include "VJSONValue.h"
#include "VStream.h"
#include "VValueInfo_scalar.h"
#include "VValueSingle.h"

namespace qurn {

// A double truncated toward zero; not-a-number and values outside the range
// give the smallest number of the type, as the processor's conversion does.
inline int32_t TruncateRealToLong(double inValue)
{
    if (!(inValue > -2147483649.0 && inValue < 2147483648.0))
        return INT32_MIN;
    return static_cast<int32_t>(inValue);
}

inline int64_t TruncateRealToLong8(double inValue)
{
    if (!(inValue >= -9223372036854775808.0 && inValue < 9223372036854775808.0))
        return INT64_MIN;
    return static_cast<int64_t>(inValue);
}

// A JSON number brought to a signed integer type, floored or truncated toward
// zero first; not-a-number, infinities and numbers outside the type give 0.
// The range is tested on the double, before any conversion.
template <class I>
I JSONNumberToInteger(double inNumber, bool inFloor)
{
    static_assert(std::numeric_limits<I>::is_signed);
    const double whole = inFloor ? std::floor(inNumber) : std::trunc(inNumber);
    constexpr double kLow = static_cast<double>(std::numeric_limits<I>::min()); // -2^(bits-1), exact
    if (!(whole >= kLow && whole < -kLow))
        return 0;
    return static_cast<I>(whole);
}

template <class T>
class VValueScalar : public VValueSingle {
public:
    using RawType = T;

    // Number 0, not null, dirty.
    void Clear() override
    {
        fValue = 0;
        _GotValue(false);
    }

    CompareResult CompareToSameKindWithOptions(const VValue* inValue, const VCompareOptions& inOptions) const override
    {
        return Compare(fValue, Other(inValue), inOptions.fEpsilon);
    }
    bool EqualToSameKindWithOptions(const VValue* inValue, const VCompareOptions& inOptions) const override
    {
        return CompareToSameKindWithOptions(inValue, inOptions) == CR_EQUAL;
    }
    CompareResult CompareToSameKindPtrWithOptions(const void* inPtr, const VCompareOptions& inOptions) const override
    {
        return Compare(fValue, Raw(inPtr), inOptions.fEpsilon);
    }
    bool EqualToSameKindPtrWithOptions(const void* inPtr, const VCompareOptions& inOptions) const override
    {
        return CompareToSameKindPtrWithOptions(inPtr, inOptions) == CR_EQUAL;
    }
    CompareResult CompareToSameKind(const VValue* inValue, bool = false) const override
    {
        return Compare(fValue, Other(inValue), kTolerance);
    }
    bool EqualToSameKind(const VValue* inValue, bool inDiacritical = false) const override
    {
        return CompareToSameKind(inValue, inDiacritical) == CR_EQUAL;
    }
    CompareResult CompareToSameKindPtr(const void* inPtr, bool = false) const override
    {
        return Compare(fValue, Raw(inPtr), kTolerance);
    }
    bool EqualToSameKindPtr(const void* inPtr, bool inDiacritical = false) const override
    {
        return CompareToSameKindPtr(inPtr, inDiacritical) == CR_EQUAL;
    }

    // Copies the number and the null flag of a value of the same kind; false
    // (nothing changed) for no value or a value of another kind.
    bool FromValueSameKind(const VValue* inValue) override
    {
        if (inValue == nullptr || inValue->GetValueInfo() != GetValueInfo())
            return false;
        fValue = static_cast<const VValueScalar*>(inValue)->fValue;
        _GotValue(inValue->IsNull());
        return true;
    }

    const void* LoadFromPtr(const void* inPtr, bool = false) override
    {
        std::memcpy(&fValue, inPtr, sizeof(T));
        _GotValue(false);
        return static_cast<const uint8_t*>(inPtr) + sizeof(T);
    }
    void* WriteToPtr(void* outPtr, bool = false, uint32_t = 0) const override
    {
        std::memcpy(outPtr, &fValue, sizeof(T));
        return static_cast<uint8_t*>(outPtr) + sizeof(T);
    }
    uint32_t GetSpace(uint32_t = 0) const override { return sizeof(T); }

    // The number in the stream's byte order; no kind, no null flag. A failed
    // read leaves 0. The flags do not change.
    VError ReadFromStream(VStream* inStream, int32_t = 0) override
    {
        if (inStream == nullptr)
            return VE_INVALID_PARAMETER;
        T value = 0;
        VError err = inStream->Get(value);
        fValue = value;
        return err;
    }
    VError WriteToStream(VStream* inStream, int32_t = 0) const override
    {
        if (inStream == nullptr)
            return VE_INVALID_PARAMETER;
        return inStream->Put(fValue);
    }
    // The number as ReadFromStream takes it, in native order, for decoders
    // that read the stream form in place; the flags do not change.
    void FromStreamValue(T inValue) { fValue = inValue; }

protected:
    static constexpr double kTolerance = 1e-6;

    VValueScalar() = default;
    explicit VValueScalar(T inValue) : fValue(inValue) {}
    VValueScalar(const VValueScalar&) = default;

    // JSON values of the integer kinds: the number floored (0 out of range),
    // null exactly for JSON null, dirty.
    VError _IntegerFromJSONValue(const VJSONValue& inValue)
    {
        fValue = JSONNumberToInteger<T>(inValue.GetNumber(), true);
        _GotValue(inValue.IsNull());
        return VE_OK;
    }
    // JSON null for a null value, else the number.
    VError _NumberToJSONValue(VJSONValue& outValue) const
    {
        if (IsNull())
            outValue.SetNull();
        else
            outValue.SetNumber(static_cast<double>(fValue));
        return VE_OK;
    }

    // The common end of the setters: the null flag as given, dirty.
    void _GotValue(bool inNull)
    {
        SetNull(inNull);
        SetDirty(true);
    }

    static CompareResult Compare(T inA, T inB, double inEpsilon)
    {
        return CompareScalarRaw<T>(inA, inB, false, inEpsilon);
    }
    static T Raw(const void* inPtr)
    {
        T value;
        std::memcpy(&value, inPtr, sizeof(T));
        return value;
    }
    T Other(const VValue* inValue) const
    {
        return inValue == nullptr ? 0 : static_cast<const VValueScalar*>(inValue)->fValue;
    }

    T fValue = 0;
};

} // namespace qurn
