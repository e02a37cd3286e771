// VBoolean.cpp
#include "VBoolean.h"

#include "VDuration.h"
#include "VFloat.h"
#include "VString.h"
#include "VValueText_p.h"

namespace qurn {

// Holds a truth value in one byte, fValue, beside the null flag of the base class. Setters store
// the value first and then call _GotValue, which records whether it is null; numbers wider than a
// byte count as true when they are not 0. Getters read fValue directly, and conversions to other
// value types call the target's FromBoolean. The text readers differ: FromXMLString, which
// FromJSONString builds on, also takes digits and can refuse a text, while FromString turns what
// it does not know into false.
const VValueInfo_scalar<VBoolean, VK_BOOLEAN, uint8_t> VBoolean::sInfo;

// A byte such as 7 is stored as 1; a null pointer is not read and gives 0.
VBoolean::VBoolean(const uint8_t* inPtr, bool inNull)
    : VValueScalar(inNull || inPtr == nullptr ? 0 : (*inPtr != 0 ? 1 : 0))
{
}

const VValueInfo* VBoolean::GetValueInfo() const { return &sInfo; }

VValue* VBoolean::Clone() const
{
    VBoolean* copy = new VBoolean();
    if (copy != nullptr) {
        copy->fValue = fValue;
        copy->SetNull(IsNull());
    }
    return copy;
}

VError VBoolean::FromJSONString(const VString& inJSON, uint32_t)
{
    // Text that FromXMLString refuses becomes a non-null false, and the result is VE_OK all the
    // same.
    if (!FromXMLString(inJSON)) {
        fValue = 0;
        _GotValue(false);
    }
    return VE_OK;
}

VError VBoolean::GetJSONString(VString& outJSON, uint32_t) const
{
    valuetext_p::SetText(outJSON, fValue != 0 ? "true" : "false");
    return VE_OK;
}

VError VBoolean::FromJSONValue(const VJSONValue& inValue)
{
    fValue = inValue.GetBool() ? 1 : 0;
    _GotValue(inValue.IsNull());
    return VE_OK;
}

VError VBoolean::GetJSONValue(VJSONValue& outValue) const
{
    if (IsNull())
        outValue.SetNull();
    else
        outValue.SetBool(fValue != 0);
    return VE_OK;
}

CompareResult VBoolean::CompareToSameKindWithOptions(const VValue* inValue, const VCompareOptions&) const
{
    // Options have no bearing on two states, so the plain comparison serves.
    return CompareToSameKind(inValue);
}

CompareResult VBoolean::CompareToSameKindPtrWithOptions(const void* inPtr, const VCompareOptions&) const
{
    return CompareToSameKindPtr(inPtr);
}

const void* VBoolean::LoadFromPtr(const void* inPtr, bool)
{
    // The flat form is a single byte, so there is no order to swap; any non-zero byte loads as 1.
    fValue = *static_cast<const uint8_t*>(inPtr) != 0 ? 1 : 0;
    _GotValue(false);
    return static_cast<const uint8_t*>(inPtr) + 1;
}

void* VBoolean::WriteToPtr(void* outPtr, bool, uint32_t) const
{
    *static_cast<uint8_t*>(outPtr) = fValue != 0 ? 1 : 0;
    return static_cast<uint8_t*>(outPtr) + 1;
}

VError VBoolean::ReadFromStream(VStream* inStream, int32_t)
{
    if (inStream == nullptr)
        return VE_INVALID_PARAMETER;
    // The stream form takes 16 bits where the flat form takes 8, matching WriteToStream. Starting
    // from 0 gives false when Get fails without storing anything. The null flag is not touched.
    uint16_t value = 0;
    VError err = inStream->Get(value);
    fValue = value != 0 ? 1 : 0;
    return err;
}

VError VBoolean::WriteToStream(VStream* inStream, int32_t) const
{
    if (inStream == nullptr)
        return VE_INVALID_PARAMETER;
    return inStream->Put(static_cast<uint16_t>(fValue));
}

bool VBoolean::GetBoolean() const { return fValue != 0; }
int8_t VBoolean::GetByte() const { return static_cast<int8_t>(fValue); }
int16_t VBoolean::GetWord() const { return fValue; }
int32_t VBoolean::GetLong() const { return fValue; }
int64_t VBoolean::GetLong8() const { return fValue; }
double VBoolean::GetReal() const { return fValue; }

// A decimal target takes the number through the setter of this kind, as every value target does.
void VBoolean::GetFloat(VFloat& outValue) const { GetValue(outValue); }

void VBoolean::GetDuration(VDuration& outValue) const { outValue.FromBoolean(fValue != 0); }

void VBoolean::GetString(VString& outValue) const { valuetext_p::SetText(outValue, fValue != 0 ? "true" : "false"); }

void VBoolean::GetValue(VValueSingle& outValue) const { outValue.FromBoolean(fValue != 0); }

void VBoolean::FromBoolean(bool inValue)
{
    fValue = inValue ? 1 : 0;
    _GotValue(false);
}

void VBoolean::FromByte(int8_t inValue)
{
    fValue = static_cast<uint8_t>(inValue);
    _GotValue(false);
}

void VBoolean::FromWord(int16_t inValue)
{
    // Compared rather than cast: 256 has a low byte of 0, so a cast to uint8_t would turn it into
    // false. The wider setters below do the same.
    fValue = inValue != 0 ? 1 : 0;
    _GotValue(false);
}

void VBoolean::FromLong(int32_t inValue)
{
    fValue = inValue != 0 ? 1 : 0;
    _GotValue(false);
}

void VBoolean::FromLong8(int64_t inValue)
{
    fValue = inValue != 0 ? 1 : 0;
    _GotValue(false);
}

void VBoolean::FromReal(double inValue)
{
    // Not-a-number is not 0, so it gives true.
    fValue = inValue != 0.0 ? 1 : 0;
    _GotValue(false);
}

// Goes through FromValue, so the decimal's own GetBoolean decides and its null flag is taken over.
void VBoolean::FromFloat(const VFloat& inValue) { FromValue(inValue); }

void VBoolean::FromDuration(const VDuration& inValue)
{
    fValue = inValue.GetBoolean() ? 1 : 0;
    _GotValue(inValue.IsNull());
}

void VBoolean::FromString(const VString& inValue)
{
    // The text "true" in any case is true; every other text is false.
    bool isTrue = false;
    // The length test also bounds the four reads below. The text "1" is false here, although
    // FromXMLString reads it as true.
    if (inValue.GetLength() == 4) {
        static const char kTrue[] = "true";
        isTrue = true;
        for (int32_t i = 0; i < 4; ++i) {
            uint16_t c = inValue.GetCPointer()[i];
            // Folds ASCII letters only, so the outcome does not depend on a locale.
            if (c >= 'A' && c <= 'Z')
                c = static_cast<uint16_t>(c - 'A' + 'a');
            if (c != static_cast<uint16_t>(kTrue[i]))
                isTrue = false;
        }
    }
    fValue = isTrue ? 1 : 0;
    // A null string makes this value null, unlike an unknown text, which is a plain false.
    _GotValue(inValue.IsNull());
}

void VBoolean::FromValue(const VValueSingle& inValue)
{
    fValue = inValue.GetBoolean() ? 1 : 0;
    _GotValue(inValue.IsNull());
}

void VBoolean::GetXMLString(VString& outText, uint32_t) const
{
    valuetext_p::SetText(outText, fValue != 0 ? "true" : "false");
}

// Accepts "0", "1", and "true" or "false" in any case. Each refusal returns before fValue or the
// null flag is set, so the old value survives.
bool VBoolean::FromXMLString(const VString& inText)
{
    auto equalsNoCase = [&](const char* inWord) {
        // Runs over the length of the text, not of the word; the switch calls it only when the two
        // are equal, which keeps inWord[i] in range.
        for (int32_t i = 0; i < inText.GetLength(); ++i) {
            uint16_t c = inText.GetCPointer()[i];
            if (c >= 'A' && c <= 'Z')
                c = static_cast<uint16_t>(c - 'A' + 'a');
            if (c != static_cast<uint16_t>(inWord[i]))
                return false;
        }
        return true;
    };
    bool value;
    switch (inText.GetLength()) {
    case 1:
        if (inText.GetCPointer()[0] == '0')
            value = false;
        else if (inText.GetCPointer()[0] == '1')
            value = true;
        else
            return false;
        break;
    case 4:
        if (!equalsNoCase("true"))
            return false;
        value = true;
        break;
    case 5:
        if (!equalsNoCase("false"))
            return false;
        value = false;
        break;
    default:
        return false;
    }
    fValue = value ? 1 : 0;
    _GotValue(false);
    return true;
}

CompareResult VBoolean::CompareTo(const VValueSingle& inValue, bool) const
{
    // Both sides are reduced to true or false, with false ordered before true: true against false
    // gives CR_BIGGER. Null flags are not consulted.
    bool mine = fValue != 0;
    bool other = inValue.GetBoolean();
    return mine == other ? CR_EQUAL : (mine ? CR_BIGGER : CR_SMALLER);
}

} // namespace qurn
