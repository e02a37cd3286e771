// VLong8.cpp
#include "VLong8.h"

#include "VDuration.h"
#include "VFloat.h"
#include "VString.h"
#include "VValueText_p.h"

namespace qurn {

const VValueInfo_scalar<VLong8, VK_LONG8, int64_t> VLong8::sInfo;

VLong8::VLong8(const int64_t* inPtr, bool inNull) : VValueScalar(inNull || inPtr == nullptr ? 0 : static_cast<int64_t>(*inPtr)) {}

const VValueInfo* VLong8::GetValueInfo() const { return &sInfo; }

VValue* VLong8::Clone() const
{
    // The constructor takes no null flag, so the flag is copied separately below. The pointer is
    // tested first because VObject's operator new answers null when memory runs out.
    VLong8* copy = new VLong8(fValue);
    if (copy != nullptr)
        copy->SetNull(IsNull());
    return copy;
}

bool VLong8::GetBoolean() const { return fValue != 0; }
// The narrowing getters keep the low bits and neither clamp nor report a loss: 300 gives 44 as a
// byte, and 4294967301 gives 5 as a 32-bit integer.
int8_t VLong8::GetByte() const { return static_cast<int8_t>(fValue); }
int16_t VLong8::GetWord() const { return static_cast<int16_t>(fValue); }
int32_t VLong8::GetLong() const { return static_cast<int32_t>(fValue); }
int64_t VLong8::GetLong8() const { return fValue; }
// A double holds 53 significant bits, so a large number may be rounded: 9007199254740993 comes out
// as 9007199254740992.
double VLong8::GetReal() const { return static_cast<double>(fValue); }

// A decimal target takes the number through the setter of this kind, as every value target does.
void VLong8::GetFloat(VFloat& outValue) const { GetValue(outValue); }

void VLong8::GetDuration(VDuration& outValue) const { static_cast<VValueSingle&>(outValue).FromLong8(fValue); }

void VLong8::GetString(VString& outValue) const { valuetext_p::SetText(outValue, valuetext_p::FormatInteger(fValue).c_str()); }

void VLong8::GetValue(VValueSingle& outValue) const { outValue.FromLong8(fValue); }

void VLong8::FromBoolean(bool inValue)
{
    fValue = inValue ? 1 : 0;
    _GotValue(false);
}

void VLong8::FromByte(int8_t inValue)
{
    fValue = inValue;
    _GotValue(false);
}

void VLong8::FromWord(int16_t inValue)
{
    fValue = inValue;
    _GotValue(false);
}

void VLong8::FromLong(int32_t inValue)
{
    fValue = inValue;
    _GotValue(false);
}

void VLong8::FromLong8(int64_t inValue)
{
    fValue = inValue;
    _GotValue(false);
}

void VLong8::FromReal(double inValue)
{
    // In C++ a plain cast is undefined for not-a-number and for reals outside the 64-bit range,
    // hence the helper.
    fValue = TruncateRealToLong8(inValue);
    _GotValue(false);
}

void VLong8::FromFloat(const VFloat& inValue) { FromValue(inValue); }

void VLong8::FromDuration(const VDuration& inValue)
{
    // The number is taken over even from a null source; the null state travels separately through
    // _GotValue.
    fValue = static_cast<const VValueSingle&>(inValue).GetLong8();
    _GotValue(inValue.IsNull());
}

void VLong8::FromString(const VString& inValue)
{
    // A null text leaves the number as it was.
    if (!inValue.IsNull())
        fValue = valuetext_p::ReadLong8(inValue);
    _GotValue(inValue.IsNull());
}

void VLong8::FromValue(const VValueSingle& inValue)
{
    fValue = static_cast<const VValueSingle&>(inValue).GetLong8();
    _GotValue(inValue.IsNull());
}

CompareResult VLong8::CompareTo(const VValueSingle& inValue, bool) const
{
    int64_t mine = fValue;
    // The other side becomes a 64-bit integer first, so a real loses its fraction: 5 against 5.7
    // compares equal.
    int64_t other = inValue.GetLong8();
    return mine == other ? CR_EQUAL : (mine > other ? CR_BIGGER : CR_SMALLER);
}

} // namespace qurn
