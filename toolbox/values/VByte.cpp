// VByte.cpp
#include "VByte.h"

#include "VDuration.h"
#include "VFloat.h"
#include "VString.h"
#include "VValueText_p.h"

namespace qurn {

const VValueInfo_scalar<VByte, VK_BYTE, int8_t> VByte::sInfo;

// Only the first character counts, and it is taken as a number, not as a digit: '7' gives its
// code, 55. With inNull set or a null pointer nothing is read and the number is 0.
VByte::VByte(const char* inPtr, bool inNull) : VValueScalar(inNull || inPtr == nullptr ? 0 : static_cast<int8_t>(*inPtr)) {}

const VValueInfo* VByte::GetValueInfo() const { return &sInfo; }

// The constructor used here takes the number alone, so the null state is carried over in a second
// step. The caller owns the new value.
VValue* VByte::Clone() const
{
    VByte* copy = new VByte(fValue);
    if (copy != nullptr)
        copy->SetNull(IsNull());
    return copy;
}

bool VByte::GetBoolean() const { return fValue != 0; }
int8_t VByte::GetByte() const { return fValue; }
int16_t VByte::GetWord() const { return fValue; }
int32_t VByte::GetLong() const { return fValue; }
int64_t VByte::GetLong8() const { return fValue; }
double VByte::GetReal() const { return static_cast<double>(fValue); }

// A decimal target takes the number through the setter of this kind, as every value target does.
void VByte::GetFloat(VFloat& outValue) const { GetValue(outValue); }

// The number widens to 16 bits and goes in through the target's own FromWord.
void VByte::GetDuration(VDuration& outValue) const { outValue.FromWord(fValue); }

void VByte::GetString(VString& outValue) const { valuetext_p::SetText(outValue, valuetext_p::FormatInteger(fValue).c_str()); }

void VByte::GetValue(VValueSingle& outValue) const { outValue.FromWord(fValue); }

void VByte::FromBoolean(bool inValue)
{
    fValue = inValue ? 1 : 0;
    _GotValue(false);
}

void VByte::FromByte(int8_t inValue)
{
    fValue = inValue;
    _GotValue(false);
}

// Keeps the low eight bits with no range check: 200 becomes -56 and 256 becomes 0. FromLong and
// FromLong8 narrow in the same way.
void VByte::FromWord(int16_t inValue)
{
    fValue = static_cast<int8_t>(inValue);
    _GotValue(false);
}

void VByte::FromLong(int32_t inValue)
{
    fValue = static_cast<int8_t>(inValue);
    _GotValue(false);
}

void VByte::FromLong8(int64_t inValue)
{
    fValue = static_cast<int8_t>(inValue);
    _GotValue(false);
}

void VByte::FromReal(double inValue)
{
    fValue = static_cast<int8_t>(TruncateRealToLong(inValue));
    _GotValue(false);
}

void VByte::FromFloat(const VFloat& inValue) { FromValue(inValue); }

// Unlike the plain number setters, which pass false, the setters from another value hand the null
// state of their source to _GotValue.
void VByte::FromDuration(const VDuration& inValue)
{
    fValue = static_cast<int8_t>(inValue.GetWord());
    _GotValue(inValue.IsNull());
}

void VByte::FromString(const VString& inValue)
{
    fValue = static_cast<int8_t>(valuetext_p::ReadWord(inValue));
    _GotValue(inValue.IsNull());
}

void VByte::FromValue(const VValueSingle& inValue)
{
    fValue = static_cast<int8_t>(inValue.GetWord());
    _GotValue(inValue.IsNull());
}

// Both sides are compared as 32-bit integers, so the other value counts as whatever its GetLong
// gives. The diacritical flag plays no part.
CompareResult VByte::CompareTo(const VValueSingle& inValue, bool) const
{
    int32_t mine = fValue;
    int32_t other = inValue.GetLong();
    return mine == other ? CR_EQUAL : (mine > other ? CR_BIGGER : CR_SMALLER);
}

// The stream holds 16 bits for this one byte; reader and writer must keep the same width.
VError VByte::ReadFromStream(VStream* inStream, int32_t)
{
    if (inStream == nullptr)
        return VE_INVALID_PARAMETER;
    int16_t value = 0;
    VError err = inStream->Get(value);
    fValue = static_cast<int8_t>(value);
    return err;
}

VError VByte::WriteToStream(VStream* inStream, int32_t) const
{
    if (inStream == nullptr)
        return VE_INVALID_PARAMETER;
    return inStream->Put(static_cast<int16_t>(fValue));
}

} // namespace qurn
