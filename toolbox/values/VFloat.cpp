// VFloat.cpp - the decimal value kind over VDecimalNumber.
#include "VFloat.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "VCppMemMgr.h"
#include "VDuration.h"
#include "VErrorBase.h"
#include "VStream.h"
#include "VString.h"

namespace qurn {

namespace {

constexpr int32_t kDigitBlockTag = 'mapm';
// Digit bytes are read from a stream in blocks of at most this size, so that a
// count announced by a peer costs memory only as its bytes actually arrive.
constexpr uint32_t kStreamBlock = 64 * 1024;

uint32_t FormCount(const void* inPtr, bool inSwap)
{
    int32_t exponent;
    int8_t sign;
    uint32_t count;
    VDecimalNumber::ReadFormHeader(static_cast<const uint8_t*>(inPtr), inSwap, exponent, sign, count);
    return count;
}

CompareResult ToCompareResult(int inResult)
{
    return inResult < 0 ? CR_SMALLER : (inResult > 0 ? CR_BIGGER : CR_EQUAL);
}

// Records a failed operation and passes its code on.
VError Report(VError inError)
{
    if (inError != VE_OK)
        _ThrowError(inError);
    return inError;
}

} // namespace

// --- descriptor ---

const VFloat_info VFloat::sInfo;

void* VFloat_info::ByteSwapPtr(void* inPtr, bool inFromNative) const
{
    uint8_t* p = static_cast<uint8_t*>(inPtr);
    uint32_t count = FormCount(p, false);
    uint32_t exponent;
    std::memcpy(&exponent, p, 4);
    exponent = __builtin_bswap32(exponent);
    std::memcpy(p, &exponent, 4);
    uint32_t swappedCount = __builtin_bswap32(count);
    std::memcpy(p + 5, &swappedCount, 4);
    // L is the native one: before the swap when the data was native, after it otherwise.
    uint32_t nativeCount = inFromNative ? count : swappedCount;
    return p + kDecimalFormHeaderSize + nativeCount;
}

CompareResult VFloat_info::CompareTwoPtrToData(const void* inPtr1, const void* inPtr2, bool) const
{
    return ToCompareResult(VDecimalNumber::CompareForms(static_cast<const uint8_t*>(inPtr1), false,
                                                        static_cast<const uint8_t*>(inPtr2), false));
}

CompareResult VFloat_info::CompareTwoPtrToDataBegining(const void* inPtr1, const void* inPtr2,
                                                       bool inDiacritical) const
{
    return CompareTwoPtrToData(inPtr1, inPtr2, inDiacritical);
}

CompareResult VFloat_info::CompareTwoPtrToDataWithOptions(const void* inPtr1, const void* inPtr2,
                                                          const VCompareOptions&) const
{
    return CompareTwoPtrToData(inPtr1, inPtr2, false);
}

uint32_t VFloat_info::GetSizeOfValueDataPtr(const void* inPtr) const
{
    return static_cast<uint32_t>(kDecimalFormHeaderSize) + FormCount(inPtr, false);
}

// --- life ---

VFloat::VFloat() = default;

VFloat::VFloat(const VFloat& inOther) : VValueSingle(), fNumber(inOther.fNumber)
{
}

VFloat::VFloat(double inValue)
{
    if (fNumber.FromDouble(inValue) != VE_OK)
        SetNull(true);
}

VFloat::VFloat(int32_t inValue)
{
    fNumber.FromInt32(inValue);
}

VFloat::VFloat(int64_t inValue)
{
    fNumber.FromInt64(inValue);
}

VFloat::VFloat(const uint8_t* inFlat, uint8_t)
{
    LoadFromPtr(inFlat, false);
}

VFloat& VFloat::operator=(const VFloat& inOther)
{
    if (&inOther != this)
        fNumber.Assign(inOther.fNumber);
    SetNull(inOther.IsNull());
    SetDirty(true);
    return *this;
}

VFloat& VFloat::operator=(double inValue)
{
    FromReal(inValue);
    return *this;
}

VFloat& VFloat::operator=(int32_t inValue)
{
    FromLong(inValue);
    return *this;
}

const VValueInfo* VFloat::GetValueInfo() const
{
    return &sInfo;
}

void VFloat::Clear()
{
    fNumber.SetZero();
}

VValue* VFloat::Clone() const
{
    return new VFloat(*this);
}

// --- comparison ---

CompareResult VFloat::CompareToSameKindWithOptions(const VValue* inValue, const VCompareOptions&) const
{
    return CompareToSameKind(inValue, false);
}

bool VFloat::EqualToSameKindWithOptions(const VValue* inValue, const VCompareOptions&) const
{
    return CompareToSameKind(inValue, false) == CR_EQUAL;
}

CompareResult VFloat::CompareToSameKindPtrWithOptions(const void* inPtr, const VCompareOptions&) const
{
    return CompareToSameKindPtr(inPtr, false);
}

bool VFloat::EqualToSameKindPtrWithOptions(const void* inPtr, const VCompareOptions&) const
{
    return CompareToSameKindPtr(inPtr, false) == CR_EQUAL;
}

CompareResult VFloat::CompareToSameKind(const VValue* inValue, bool) const
{
    if (inValue == nullptr)
        return CR_UNRELEVANT;
    return ToCompareResult(Compare(*static_cast<const VFloat*>(inValue)));
}

bool VFloat::EqualToSameKind(const VValue* inValue, bool inDiacritical) const
{
    return CompareToSameKind(inValue, inDiacritical) == CR_EQUAL;
}

bool VFloat::FromValueSameKind(const VValue* inValue)
{
    if (inValue == nullptr)
        return false;
    FromFloat(*static_cast<const VFloat*>(inValue));
    return true;
}

CompareResult VFloat::CompareToSameKindPtr(const void* inPtr, bool) const
{
    if (inPtr == nullptr)
        return CR_UNRELEVANT;
    return ToCompareResult(VDecimalNumber::CompareToForm(fNumber, static_cast<const uint8_t*>(inPtr), false));
}

bool VFloat::EqualToSameKindPtr(const void* inPtr, bool inDiacritical) const
{
    return CompareToSameKindPtr(inPtr, inDiacritical) == CR_EQUAL;
}

CompareResult VFloat::CompareTo(const VValueSingle& inValue, bool) const
{
    VFloat other;
    inValue.GetFloat(other);
    return ToCompareResult(Compare(other));
}

// --- flat and stream forms ---

const void* VFloat::LoadFromPtr(const void* inPtr, bool inSwap)
{
    const uint8_t* p = static_cast<const uint8_t*>(inPtr);
    int32_t exponent;
    int8_t sign;
    uint32_t count;
    VDecimalNumber::ReadFormHeader(p, inSwap, exponent, sign, count);
    fNumber.FromForm(exponent, sign, count, p + kDecimalFormHeaderSize);
    return p + kDecimalFormHeaderSize + count;
}

void* VFloat::WriteToPtr(void* outPtr, bool inSwap, uint32_t) const
{
    return fNumber.WriteForm(static_cast<uint8_t*>(outPtr), inSwap);
}

uint32_t VFloat::GetSpace(uint32_t) const
{
    return static_cast<uint32_t>(fNumber.GetFormSize());
}

VError VFloat::WriteToStream(VStream* inStream, int32_t) const
{
    inStream->Put(fNumber.GetFormExponent());
    inStream->Put(static_cast<int8_t>(fNumber.Sign()));
    inStream->Put(fNumber.SignificantDigits());
    // The digit pairs and their filler go out as they are kept.
    uint32_t count = fNumber.SignificantDigits();
    uint32_t pairs = (count + 1) / 2;
    inStream->PutData(fNumber.GetDigitPairs(), pairs);
    static const uint8_t kFiller[16] = {};
    for (uint32_t left = count / 2; left > 0;) {
        uint32_t chunk = std::min<uint32_t>(left, sizeof(kFiller));
        inStream->PutData(kFiller, chunk);
        left -= chunk;
    }
    return inStream->GetLastError();
}

VError VFloat::ReadFromStream(VStream* inStream, int32_t)
{
    int32_t exponent = 0;
    int8_t sign = 0;
    uint32_t count = 0;
    inStream->Get(exponent);
    inStream->Get(sign);
    inStream->Get(count);
    VError err = inStream->GetLastError();
    if (err != VE_OK)
        return err;
    if (count == 0 || count > VDecimalNumber::kMaxDigits) {
        fNumber.SetZero();
        return Report(VE_DECIMAL_INVALID_FORM);
    }
    err = inStream->CheckLengthToRead(count);
    if (err != VE_OK)
        return err;
    // The digit pairs, in a block that grows as they arrive; then the filler, skipped.
    VCppMemMgr* memory = VCppMemMgr::GetProcessMemMgr();
    uint32_t pairs = (count + 1) / 2;
    uint32_t capacity = std::min(pairs, kStreamBlock);
    uint8_t* block = static_cast<uint8_t*>(memory->Malloc(capacity, false, kDigitBlockTag));
    if (block == nullptr)
        return VE_MEMORY_FULL;
    uint32_t received = 0;
    while (received < pairs && err == VE_OK) {
        if (received == capacity) {
            uint32_t grown = std::min(pairs, capacity * 2);
            uint8_t* larger = static_cast<uint8_t*>(memory->Realloc(block, grown));
            if (larger == nullptr) {
                err = VE_MEMORY_FULL;
                break;
            }
            block = larger;
            capacity = grown;
        }
        err = inStream->GetData(block + received, capacity - received);
        if (err == VE_OK)
            received = capacity;
    }
    uint8_t scratch[256];
    for (uint32_t left = count / 2; left > 0 && err == VE_OK;) {
        uint32_t chunk = std::min<uint32_t>(left, sizeof(scratch));
        err = inStream->GetData(scratch, chunk);
        left -= chunk;
    }
    if (err == VE_OK) {
        err = fNumber.FromForm(exponent, sign, count, block);
        if (err != VE_OK)
            Report(err);
    }
    memory->Free(block);
    return err;
}

// --- conversions ---

bool VFloat::GetBoolean() const
{
    return !fNumber.IsZero();
}

int16_t VFloat::GetWord() const
{
    return static_cast<int16_t>(static_cast<uint16_t>(GetLong()));
}

int32_t VFloat::GetLong() const
{
    return fNumber.GetInt32();
}

int64_t VFloat::GetLong8() const
{
    return fNumber.GetInt64();
}

double VFloat::GetReal() const
{
    return fNumber.GetDouble();
}

void VFloat::GetFloat(VFloat& outValue) const
{
    outValue.FromFloat(*this);
}

void VFloat::GetDuration(VDuration& outValue) const
{
    if (IsNull()) {
        outValue.SetNull(true);
        return;
    }
    outValue.FromLong8(GetLong8());
}

void VFloat::GetString(VString& outValue) const
{
    if (IsNull()) {
        outValue.SetNull(true);
        return;
    }
    size_t length = fNumber.GetFixedTextLength();
    VCppMemMgr* memory = VCppMemMgr::GetProcessMemMgr();
    char* text = static_cast<char*>(memory->Malloc(length + 1, false, kDigitBlockTag));
    uint16_t* units = static_cast<uint16_t*>(memory->Malloc((length + 1) * 2, false, kDigitBlockTag));
    if (text != nullptr && units != nullptr) {
        length = fNumber.GetFixedText(text, length + 1);
        for (size_t i = 0; i < length; ++i)
            units[i] = static_cast<uint8_t>(text[i]);
        outValue.FromUniChars(units, static_cast<int32_t>(length));
    } else {
        Report(VE_MEMORY_FULL);
    }
    memory->Free(units);
    memory->Free(text);
}

void VFloat::GetValue(VValueSingle& outValue) const
{
    outValue.FromFloat(*this);
}

void VFloat::FromBoolean(bool inValue)
{
    FromLong(inValue ? 1 : 0);
}

void VFloat::FromWord(int16_t inValue)
{
    FromLong(inValue);
}

void VFloat::FromLong(int32_t inValue)
{
    fNumber.FromInt32(inValue);
    SetNull(false);
    SetDirty(true);
}

void VFloat::FromLong8(int64_t inValue)
{
    fNumber.FromInt64(inValue);
    SetNull(false);
    SetDirty(true);
}

void VFloat::FromReal(double inValue) { _FromFiniteReal(inValue, &VDecimalNumber::FromDouble); }

void VFloat::FromRealDigits(double inValue) { _FromFiniteReal(inValue, &VDecimalNumber::FromDoubleDigits); }

void VFloat::_FromFiniteReal(double inValue, VError (VDecimalNumber::*inSetter)(double))
{
    if (!std::isfinite(inValue)) {
        SetNull(true);
        return;
    }
    (fNumber.*inSetter)(inValue);
    SetNull(false);
    SetDirty(true);
}

void VFloat::FromFloat(const VFloat& inValue)
{
    if (&inValue != this)
        fNumber.Assign(inValue.fNumber);
    SetNull(inValue.IsNull());
    SetDirty(true);
}

void VFloat::FromDuration(const VDuration& inValue)
{
    FromLong8(inValue.GetLong8());
}

void VFloat::FromString(const VString& inValue)
{
    if (inValue.IsNull()) {
        SetNull(true);
        return;
    }
    SetNull(false);
    SetDirty(true);
    // A number is ASCII text; any other unit makes the text no number (0).
    int32_t length = inValue.GetLength();
    const uint16_t* units = inValue.GetCPointer();
    VCppMemMgr* memory = VCppMemMgr::GetProcessMemMgr();
    char* text = static_cast<char*>(memory->Malloc(static_cast<size_t>(length) + 1, false, kDigitBlockTag));
    if (text == nullptr) {
        fNumber.SetZero();
        Report(VE_MEMORY_FULL);
        return;
    }
    bool ascii = true;
    for (int32_t i = 0; i < length && ascii; ++i) {
        ascii = units[i] != 0 && units[i] < 0x80;
        text[i] = static_cast<char>(units[i]);
    }
    if (ascii)
        fNumber.FromText(text, static_cast<size_t>(length));
    else
        fNumber.SetZero();
    memory->Free(text);
}

void VFloat::FromValue(const VValueSingle& inValue)
{
    // A kind without a decimal reading of its own leaves 0 behind.
    if (&inValue != this)
        fNumber.SetZero();
    inValue.GetFloat(*this);
}

// --- arithmetic ---

uint32_t VFloat::Places() const
{
    return std::max(fNumber.SignificantDigits(), VDecimalNumber::kMinPlaces);
}

VError VFloat::Add(VFloat& outResult, const VFloat& inOther) const
{
    return Report(VDecimalNumber::Add(outResult.fNumber, fNumber, inOther.fNumber));
}

VError VFloat::Sub(VFloat& outResult, const VFloat& inOther) const
{
    return Report(VDecimalNumber::Subtract(outResult.fNumber, fNumber, inOther.fNumber));
}

VError VFloat::Multiply(VFloat& outResult, const VFloat& inOther) const
{
    return Report(VDecimalNumber::Multiply(outResult.fNumber, fNumber, inOther.fNumber));
}

VError VFloat::Divide(VFloat& outResult, const VFloat& inDivisor) const
{
    return Report(VDecimalNumber::Divide(outResult.fNumber, fNumber, inDivisor.fNumber, Places()));
}

VError VFloat::IntegerDivide(VFloat& outQuotient, const VFloat& inDivisor) const
{
    return Report(VDecimalNumber::IntegerDivide(outQuotient.fNumber, fNumber, inDivisor.fNumber));
}

VError VFloat::IntegerDivRemainder(VFloat& outRemainder, const VFloat& inDivisor) const
{
    return Report(VDecimalNumber::IntegerRemainder(outRemainder.fNumber, fNumber, inDivisor.fNumber));
}

VError VFloat::Round(VFloat& outResult, int32_t inPlaces) const
{
    return Report(VDecimalNumber::Round(outResult.fNumber, fNumber, inPlaces));
}

VError VFloat::Floor(VFloat& outResult) const
{
    return Report(VDecimalNumber::Floor(outResult.fNumber, fNumber));
}

VError VFloat::Ceil(VFloat& outResult) const
{
    return Report(VDecimalNumber::Ceil(outResult.fNumber, fNumber));
}

VError VFloat::Abs(VFloat& outResult) const
{
    return Report(VDecimalNumber::Abs(outResult.fNumber, fNumber));
}

VError VFloat::Negate(VFloat& outResult) const
{
    return Report(VDecimalNumber::Negate(outResult.fNumber, fNumber));
}

VError VFloat::Pow(VFloat& outResult, const VFloat& inExponent) const
{
    uint32_t places = std::max(Places(), inExponent.fNumber.SignificantDigits());
    return Report(VDecimalNumber::Power(outResult.fNumber, fNumber, inExponent.fNumber, places));
}

VError VFloat::Apply(VDecimalNumber::Function inFunction, VFloat& outResult) const
{
    return Report(VDecimalNumber::Apply(inFunction, outResult.fNumber, fNumber, Places()));
}

VError VFloat::Sqrt(VFloat& outResult) const { return Apply(VDecimalNumber::Function::kSqrt, outResult); }
VError VFloat::Cbrt(VFloat& outResult) const { return Apply(VDecimalNumber::Function::kCbrt, outResult); }
VError VFloat::Log(VFloat& outResult) const { return Apply(VDecimalNumber::Function::kLog, outResult); }
VError VFloat::Log10(VFloat& outResult) const { return Apply(VDecimalNumber::Function::kLog10, outResult); }
VError VFloat::Exp(VFloat& outResult) const { return Apply(VDecimalNumber::Function::kExp, outResult); }
VError VFloat::Sin(VFloat& outResult) const { return Apply(VDecimalNumber::Function::kSin, outResult); }
VError VFloat::Cos(VFloat& outResult) const { return Apply(VDecimalNumber::Function::kCos, outResult); }
VError VFloat::Tan(VFloat& outResult) const { return Apply(VDecimalNumber::Function::kTan, outResult); }
VError VFloat::Asin(VFloat& outResult) const { return Apply(VDecimalNumber::Function::kAsin, outResult); }
VError VFloat::Acos(VFloat& outResult) const { return Apply(VDecimalNumber::Function::kAcos, outResult); }
VError VFloat::Atan(VFloat& outResult) const { return Apply(VDecimalNumber::Function::kAtan, outResult); }
VError VFloat::Sinh(VFloat& outResult) const { return Apply(VDecimalNumber::Function::kSinh, outResult); }
VError VFloat::Cosh(VFloat& outResult) const { return Apply(VDecimalNumber::Function::kCosh, outResult); }
VError VFloat::Tanh(VFloat& outResult) const { return Apply(VDecimalNumber::Function::kTanh, outResult); }
VError VFloat::Asinh(VFloat& outResult) const { return Apply(VDecimalNumber::Function::kAsinh, outResult); }
VError VFloat::Acosh(VFloat& outResult) const { return Apply(VDecimalNumber::Function::kAcosh, outResult); }
VError VFloat::Atanh(VFloat& outResult) const { return Apply(VDecimalNumber::Function::kAtanh, outResult); }

VError VFloat::Pi(VFloat& outResult)
{
    return Report(VDecimalNumber::Pi(outResult.fNumber, VDecimalNumber::kMinPlaces));
}

VError VFloat::Random(VFloat& outResult)
{
    return Report(VDecimalNumber::Random(outResult.fNumber));
}

} // namespace qurn
