// VValueSingle.h - a value holding one item, with the conversion matrix.
//
// Each concrete kind overrides the getters that read its content as another
// kind and the setters that replace its content from another kind. A setter of
// a concrete kind clears the null flag (or takes the source's, for a value
// source) and sets the dirty flag. The defaults here answer zero, false or an
// empty target, and the setters do nothing.
#pragma once

#include <cstdint>

#include "VValue.h"

namespace qurn {

class VDuration;
class VFloat;
class VTime;
class VUUID;

class VValueSingle : public VValue {
public:
    VValueSingle() = default;
    VValueSingle(const VValueSingle& inOther) = default;
    ~VValueSingle() override = default;

    // The value's text cut to ioSize/2 units, as native UTF-16 without terminator.
    CharSet DebugDump(char* outBuffer, int32_t& ioSize) const override;

    const VValueSingle* IsVValueSingle() const override { return this; }
    VValueSingle* IsVValueSingle() override { return this; }

    // FromString and GetString by default.
    VError FromJSONString(const VString& inJSON, uint32_t inOptions = 0) override;
    VError GetJSONString(VString& outJSON, uint32_t inOptions = 0) const override;

    virtual bool GetBoolean() const { return false; }
    virtual int8_t GetByte() const { return 0; }
    virtual int16_t GetWord() const { return 0; }
    virtual int32_t GetLong() const { return 0; }
    virtual int64_t GetLong8() const { return 0; }
    virtual double GetReal() const { return 0.0; }
    virtual void GetFloat(VFloat& outValue) const;
    virtual void GetDuration(VDuration& outValue) const;
    virtual void GetTime(VTime& outValue) const;
    // The value's text form; the default clears the target.
    virtual void GetString(VString& outValue) const;
    virtual void GetVUUID(VUUID& outValue) const;
    // The value converted into the target's kind; the default clears the target.
    virtual void GetValue(VValueSingle& outValue) const;

    virtual void FromBoolean(bool) {}
    virtual void FromByte(int8_t) {}
    virtual void FromWord(int16_t) {}
    virtual void FromLong(int32_t) {}
    virtual void FromLong8(int64_t) {}
    virtual void FromReal(double) {}
    virtual void FromFloat(const VFloat&) {}
    virtual void FromDuration(const VDuration&) {}
    virtual void FromTime(const VTime&) {}
    virtual void FromString(const VString&) {}
    virtual void FromVUUID(const VUUID&) {}
    virtual void FromValue(const VValueSingle&) {}

    virtual void GetXMLString(VString& outText, uint32_t inOptions = 0) const;
    virtual bool FromXMLString(const VString& inText);

    // A new value of the kind holding this content and null flag, owned by the
    // caller; null when the kind is unknown or not a single value.
    virtual VValueSingle* ConvertTo(int32_t inKind) const;

    virtual CompareResult CompareTo(const VValueSingle& inValue, bool inDiacritical = false) const = 0;
    virtual bool EqualTo(const VValueSingle& inValue, bool inDiacritical = false) const;
};

} // namespace qurn
