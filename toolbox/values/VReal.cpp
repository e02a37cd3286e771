// VReal.cpp
#include "VReal.h"

#include <cmath>
#include <cstdlib>
#include <locale.h>

#include "VDuration.h"
#include "VFloat.h"
#include "VString.h"
#include "VValueText_p.h"

namespace qurn {

namespace {

std::string RoundTripText(double inValue)
{
    char text[VString::kRealTextRoom];
    // The returned length bounds the string, so no terminating zero is relied on.
    return std::string(text, static_cast<size_t>(VString::FormatRealRoundTrip(inValue, text)));
}

// The C locale, so that reading never depends on the process's locale.
locale_t CLocale()
{
    // Made once, on the first call, even if several threads arrive together, and kept until the
    // process ends.
    static locale_t sLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return sLocale;
}

} // namespace

const VReal::VValueInfo_real VReal::sInfo;

CompareResult VReal::VValueInfo_real::CompareTwoPtrToDataWithOptions(const void* inPtr1, const void* inPtr2,
                                                                     const VCompareOptions& inOptions) const
{
    double a = ReadRaw(inPtr1), b = ReadRaw(inPtr2);
    bool aNaN = std::isnan(a), bNaN = std::isnan(b);
    // Not-a-number is settled first: every ordering test against it is false, so the general
    // comparison could give a sort no consistent order.
    if (aNaN || bNaN)
        return aNaN && bNaN ? CR_EQUAL : (aNaN ? CR_SMALLER : CR_BIGGER);
    return CompareScalarRaw<double>(a, b, inOptions.fDiacritical != 0, inOptions.fEpsilon);
}

VReal::VReal(const double* inPtr, bool inNull) : VValueScalar(inNull || inPtr == nullptr ? 0.0 : *inPtr) {}

const VValueInfo* VReal::GetValueInfo() const { return &sInfo; }

VValue* VReal::Clone() const
{
    VReal* copy = new VReal(fValue);
    if (copy != nullptr)
        copy->SetNull(IsNull());
    return copy;
}

VError VReal::FromJSONString(const VString& inJSON, uint32_t)
{
    // FromXMLString leaves the value alone when it fails, so 0.0 has to be stored here or the
    // earlier number would survive.
    if (!FromXMLString(inJSON)) {
        fValue = 0.0;
        _GotValue(false);
    }
    return VE_OK;
}

VError VReal::GetJSONString(VString& outJSON, uint32_t) const
{
    // JSON has no notation for not-a-number or the infinities.
    if (!std::isfinite(fValue))
        valuetext_p::SetText(outJSON, "null");
    else
        valuetext_p::SetText(outJSON, RoundTripText(fValue).c_str());
    return VE_OK;
}

VError VReal::FromJSONValue(const VJSONValue& inValue)
{
    if (inValue.IsNull()) {
        SetNull(true);
    } else {
        fValue = inValue.GetNumber();
        _GotValue(false);
    }
    return VE_OK;
}

VError VReal::GetJSONValue(VJSONValue& outValue) const { return _NumberToJSONValue(outValue); }

// Not-a-number differs from 0.0, so it needs its own test to count as false.
bool VReal::GetBoolean() const { return fValue != 0.0 && !std::isnan(fValue); }
// The real is truncated to 32 bits first and only then cut to its low bits: 300.7 becomes 300,
// then 44 as a byte.
int8_t VReal::GetByte() const { return static_cast<int8_t>(TruncateRealToLong(fValue)); }
int16_t VReal::GetWord() const { return static_cast<int16_t>(TruncateRealToLong(fValue)); }
int32_t VReal::GetLong() const { return TruncateRealToLong(fValue); }
int64_t VReal::GetLong8() const { return TruncateRealToLong8(fValue); }
double VReal::GetReal() const { return fValue; }

// A decimal target takes the number through the setter of this kind, as every value target does.
void VReal::GetFloat(VFloat& outValue) const { GetValue(outValue); }

void VReal::GetDuration(VDuration& outValue) const { outValue.FromReal(fValue); }

void VReal::GetString(VString& outValue) const
{
    valuetext_p::SetText(outValue, valuetext_p::FormatNumber("%.14G", fValue).c_str());
}

void VReal::GetValue(VValueSingle& outValue) const { outValue.FromReal(fValue); }

void VReal::FromBoolean(bool inValue)
{
    fValue = inValue ? 1.0 : 0.0;
    _GotValue(false);
}

void VReal::FromByte(int8_t inValue)
{
    fValue = inValue;
    _GotValue(false);
}

void VReal::FromWord(int16_t inValue)
{
    fValue = inValue;
    _GotValue(false);
}

void VReal::FromLong(int32_t inValue)
{
    fValue = inValue;
    _GotValue(false);
}

void VReal::FromLong8(int64_t inValue)
{
    // Integers beyond 2 to the power 53 may be rounded to a neighbouring double.
    fValue = static_cast<double>(inValue);
    _GotValue(false);
}

void VReal::FromReal(double inValue)
{
    fValue = inValue;
    _GotValue(false);
}

void VReal::FromFloat(const VFloat& inValue) { FromValue(inValue); }

void VReal::FromDuration(const VDuration& inValue)
{
    fValue = inValue.GetReal();
    _GotValue(inValue.IsNull());
}

void VReal::FromString(const VString& inValue)
{
    if (!inValue.IsNull()) {
        std::string text = valuetext_p::ToUTF8(inValue);
        // With no end pointer, whatever follows the number is ignored: "12.5 kg" gives 12.5, and a
        // text that does not start with a number gives 0.
        fValue = strtod_l(text.c_str(), nullptr, CLocale());
    }
    _GotValue(inValue.IsNull());
}

void VReal::FromValue(const VValueSingle& inValue)
{
    fValue = inValue.GetReal();
    _GotValue(inValue.IsNull());
}

void VReal::RealToXMLString(double inValue, VString& outText)
{
    std::string text = std::isfinite(inValue) ? RoundTripText(inValue) : valuetext_p::FormatNumber("%.14G", inValue);
    // The 'G' format writes "NAN", which becomes "NaN" here; "INF" has no 'A' in second place and
    // "-INF" is longer, so both pass unchanged.
    if (text.size() == 3 && text[1] == 'A')
        text[1] = 'a';
    valuetext_p::SetText(outText, text.c_str());
}

void VReal::GetXMLString(VString& outText, uint32_t) const { RealToXMLString(fValue, outText); }

bool VReal::FromXMLString(const VString& inText)
{
    std::string text = valuetext_p::ToUTF8(inText);
    if (text.size() > 255)
        text.resize(255);
    // A comma is taken as the decimal point, not as a thousands separator: "1,5" reads as 1.5,
    // while "1,234.5" turns into "1.234.5", is read only as far as "1.234", and is refused.
    for (char& c : text) {
        if (c == ',')
            c = '.';
    }
    char* end = nullptr;
    double value = strtod_l(text.c_str(), &end, CLocale());
    // Nothing has been stored yet, which is how a refusal keeps the old value. An empty text
    // passes this test, because the end is also the start, and is stored as 0.0 below.
    if (end != text.c_str() + text.size())
        return false;
    fValue = text.empty() ? 0.0 : value;
    _GotValue(false);
    return true;
}

CompareResult VReal::CompareTo(const VValueSingle& inValue, bool) const
{
    // Equality within a tolerance does not chain: a may equal b and b equal c while a and c
    // differ, so it must not serve as an exact key.
    return CompareScalarRaw<double>(fValue, inValue.GetReal(), false, kTolerance);
}

} // namespace qurn
