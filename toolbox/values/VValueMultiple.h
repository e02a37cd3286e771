// VValueMultiple.h - base of values with several elements (the typed arrays).
//
// Elements are set by 1-based index. The default setters funnel narrower
// kinds into wider ones (boolean into word, byte and word into long, long and
// long8 into real); a kind overrides the forms it stores.
#pragma once

#include <cstdint>

#include "VValue.h"

namespace qurn {

class VDuration;
class VFloat;
class VTime;

class VValueMultiple : public VValue {
public:
    VValueMultiple() = default;
    VValueMultiple(const VValueMultiple& inOther) = default;
    ~VValueMultiple() override = default;

    bool CanBeEvaluated() const override { return false; }
    VValue* Clone() const override { return nullptr; }

    // The kind of a multiple value as a whole: 65535 (VK_UNDEFINED). Each
    // array kind has its own descriptor (GetValueInfo) and element kind.
    virtual ValueKind GetValueKind() const;
    virtual int32_t GetCount() const = 0;

    virtual void FromBoolean(bool inValue, int32_t inIndex);
    virtual void FromByte(int8_t inValue, int32_t inIndex);
    virtual void FromWord(int16_t inValue, int32_t inIndex);
    virtual void FromLong(int32_t inValue, int32_t inIndex);
    virtual void FromLong8(int64_t inValue, int32_t inIndex);
    virtual void FromReal(double inValue, int32_t inIndex);
    virtual void FromFloat(const VFloat& inValue, int32_t inIndex);
    virtual void FromString(const VString& inValue, int32_t inIndex);
    virtual void FromDuration(const VDuration& inValue, int32_t inIndex);
    virtual void FromTime(const VTime& inValue, int32_t inIndex);
    virtual CompareResult CompareTo(const VValueSingle& inValue, bool inDiacritical, int32_t inIndex) const;
};

} // namespace qurn
