// VWord.cpp
#include "VWord.h"

#include "VDuration.h"
#include "VFloat.h"
#include "VString.h"
#include "VValueText_p.h"

namespace qurn {

const VValueInfo_scalar<VWord, VK_WORD, int16_t> VWord::sInfo;

VWord::VWord(const int16_t* inPtr, bool inNull) : VValueScalar(inNull || inPtr == nullptr ? 0 : static_cast<int16_t>(*inPtr)) {}

const VValueInfo* VWord::GetValueInfo() const { return &sInfo; }

VValue* VWord::Clone() const
{
    VWord* copy = new VWord(fValue);
    // The constructor above receives the number alone, so the null flag is carried over
    // separately.
    if (copy != nullptr)
        copy->SetNull(IsNull());
    return copy;
}

bool VWord::GetBoolean() const { return fValue != 0; }
int8_t VWord::GetByte() const { return static_cast<int8_t>(fValue); }
int16_t VWord::GetWord() const { return fValue; }
int32_t VWord::GetLong() const { return fValue; }
int64_t VWord::GetLong8() const { return fValue; }
double VWord::GetReal() const { return static_cast<double>(fValue); }

// A decimal target takes the number through the setter of this kind, as every value target does.
void VWord::GetFloat(VFloat& outValue) const { GetValue(outValue); }

void VWord::GetDuration(VDuration& outValue) const { outValue.FromWord(fValue); }

void VWord::GetString(VString& outValue) const { valuetext_p::SetText(outValue, valuetext_p::FormatInteger(fValue).c_str()); }

void VWord::GetValue(VValueSingle& outValue) const { outValue.FromWord(fValue); }

void VWord::FromBoolean(bool inValue)
{
    fValue = inValue ? 1 : 0;
    _GotValue(false);
}

void VWord::FromByte(int8_t inValue)
{
    fValue = inValue;
    _GotValue(false);
}

void VWord::FromWord(int16_t inValue)
{
    fValue = inValue;
    _GotValue(false);
}

void VWord::FromLong(int32_t inValue)
{
    // Keeps the low 16 bits without a range check: 70000 becomes 4464 (70000 - 65536).
    fValue = static_cast<int16_t>(inValue);
    _GotValue(false);
}

void VWord::FromLong8(int64_t inValue)
{
    fValue = static_cast<int16_t>(inValue);
    _GotValue(false);
}

void VWord::FromReal(double inValue)
{
    // Cut in two steps, first toward zero to 32 bits, then to the low 16: 40000.7 gives 40000,
    // then -25536. Not-a-number gives INT32_MIN, whose low 16 bits are 0.
    fValue = static_cast<int16_t>(TruncateRealToLong(inValue));
    _GotValue(false);
}

void VWord::FromFloat(const VFloat& inValue) { FromValue(inValue); }

void VWord::FromDuration(const VDuration& inValue)
{
    fValue = inValue.GetWord();
    _GotValue(inValue.IsNull());
}

void VWord::FromString(const VString& inValue)
{
    // Follows the digit-collecting rule of ReadLong8, so "12a3.9" reads as 123; a null text makes
    // this value null.
    fValue = static_cast<int16_t>(valuetext_p::ReadLong(inValue));
    _GotValue(inValue.IsNull());
}

void VWord::FromValue(const VValueSingle& inValue)
{
    fValue = inValue.GetWord();
    _GotValue(inValue.IsNull());
}

// Both sides are compared as 32-bit numbers, so a source whose GetLong answers 70000 is not cut to
// 4464 first, and a word of 5 is CR_SMALLER than it. The null flags play no part.
CompareResult VWord::CompareTo(const VValueSingle& inValue, bool) const
{
    int32_t mine = fValue;
    int32_t other = inValue.GetLong();
    return mine == other ? CR_EQUAL : (mine > other ? CR_BIGGER : CR_SMALLER);
}

} // namespace qurn
