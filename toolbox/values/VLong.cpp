// VLong.cpp
#include "VLong.h"

#include "VDuration.h"
#include "VFloat.h"
#include "VString.h"
#include "VValueText_p.h"

namespace qurn {

const VValueInfo_scalar<VLong, VK_LONG, int32_t> VLong::sInfo;

VLong::VLong(const int32_t* inPtr, bool inNull) : VValueScalar(inNull || inPtr == nullptr ? 0 : static_cast<int32_t>(*inPtr)) {}

const VValueInfo* VLong::GetValueInfo() const { return &sInfo; }

VValue* VLong::Clone() const
{
    VLong* copy = new VLong(fValue);
    if (copy != nullptr)
        copy->SetNull(IsNull());
    return copy;
}

bool VLong::GetBoolean() const { return fValue != 0; }
int8_t VLong::GetByte() const { return static_cast<int8_t>(fValue); }
int16_t VLong::GetWord() const { return static_cast<int16_t>(fValue); }
int32_t VLong::GetLong() const { return fValue; }
int64_t VLong::GetLong8() const { return fValue; }
double VLong::GetReal() const { return static_cast<double>(fValue); }

// A decimal target takes the number through the setter of this kind, as every value target does.
void VLong::GetFloat(VFloat& outValue) const { GetValue(outValue); }

void VLong::GetDuration(VDuration& outValue) const { static_cast<VValueSingle&>(outValue).FromLong(fValue); }

void VLong::GetString(VString& outValue) const { valuetext_p::SetText(outValue, valuetext_p::FormatInteger(fValue).c_str()); }

void VLong::GetValue(VValueSingle& outValue) const { outValue.FromLong(fValue); }

void VLong::FromBoolean(bool inValue)
{
    fValue = inValue ? 1 : 0;
    _GotValue(false);
}

void VLong::FromByte(int8_t inValue)
{
    fValue = inValue;
    _GotValue(false);
}

void VLong::FromWord(int16_t inValue)
{
    fValue = inValue;
    _GotValue(false);
}

void VLong::FromLong(int32_t inValue)
{
    fValue = inValue;
    _GotValue(false);
}

void VLong::FromLong8(int64_t inValue)
{
    fValue = static_cast<int32_t>(inValue);
    _GotValue(false);
}

void VLong::FromReal(double inValue)
{
    fValue = TruncateRealToLong(inValue);
    _GotValue(false);
}

void VLong::FromFloat(const VFloat& inValue) { FromValue(inValue); }

void VLong::FromDuration(const VDuration& inValue)
{
    fValue = static_cast<const VValueSingle&>(inValue).GetLong();
    _GotValue(inValue.IsNull());
}

void VLong::FromString(const VString& inValue)
{
    fValue = valuetext_p::ReadLong(inValue);
    _GotValue(inValue.IsNull());
}

void VLong::FromValue(const VValueSingle& inValue)
{
    fValue = static_cast<const VValueSingle&>(inValue).GetLong();
    _GotValue(inValue.IsNull());
}

CompareResult VLong::CompareTo(const VValueSingle& inValue, bool) const
{
    int32_t mine = fValue;
    int32_t other = inValue.GetLong();
    return mine == other ? CR_EQUAL : (mine > other ? CR_BIGGER : CR_SMALLER);
}

} // namespace qurn
