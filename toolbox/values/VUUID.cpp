// VUUID.cpp
#include "VUUID.h"
#include "HexDigit.h"

#include <cstring>

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include "VStream.h"
#include "VString.h"
#include "VValueText_p.h"
#include "XLinuxUUID.h"

namespace qurn {

namespace {

CompareResult CompareBytes(const void* inA, const void* inB)
{
    int r = std::memcmp(inA, inB, 16);
    return r == 0 ? CR_EQUAL : (r > 0 ? CR_BIGGER : CR_SMALLER);
}

bool IsAllZero(const VUUIDBuffer& inBuffer) { return std::memcmp(&inBuffer, &kNULL_UUID_DATA, 16) == 0; }

void FillWithText(VUUIDBuffer& outBuffer, const VString& inText)
{
    std::memset(outBuffer.fBytes, ' ', 16);
    std::string utf8 = valuetext_p::ToUTF8(inText);
    std::memcpy(outBuffer.fBytes, utf8.data(), utf8.size() < 16 ? utf8.size() : 16);
}

// Whether the character at ioAt (a pair of surrogates counts as one, which
// ioAt then passes) is a letter, a digit or a mark (which makes a letter or
// digit of the one before it) of any script. ASCII's are the letters and
// digits.
bool IsWordCharacter(const UniChar* inUnits, int32_t inLength, int32_t& ioAt)
{
    UChar32 c = inUnits[ioAt];
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (U16_IS_LEAD(c) && ioAt + 1 < inLength && U16_IS_TRAIL(inUnits[ioAt + 1]))
        c = U16_GET_SUPPLEMENTARY(c, inUnits[++ioAt]);
    return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

// The identifier a text writes: 32 hexadecimal digits, ASCII's '0' to '9',
// 'A' to 'F' and 'a' to 'f', after RFC 4122's "urn:uuid:" (in any case)
// when it begins with that, among any characters that are neither letters
// nor digits (dashes, braces, spaces). A 33rd digit, or a letter, digit or
// mark of any script that is not one of those digits, makes the text
// something other than an identifier: false.
bool ReadDigits(const UniChar* inUnits, int32_t inLength, VUUIDBuffer& outBytes)
{
    static const char kURN[] = "urn:uuid:";
    constexpr int32_t kURNLength = sizeof kURN - 1;
    int32_t at = 0;
    if (inLength >= kURNLength) {
        int32_t same = 0;
        auto lower = [](UniChar inUnit) { return inUnit >= 'A' && inUnit <= 'Z' ? inUnit + ('a' - 'A') : inUnit; };
        while (same < kURNLength && lower(inUnits[same]) == static_cast<UniChar>(kURN[same]))
            ++same;
        if (same == kURNLength)
            at = kURNLength;
    }
    int digits = 0;
    for (; at < inLength; ++at) {
        const int v = HexDigitValue(inUnits[at]);
        if (v < 0) {
            if (IsWordCharacter(inUnits, inLength, at))
                return false;
            continue;
        }
        if (digits == 32)
            return false;
        outBytes.fBytes[digits / 2] =
            static_cast<uint8_t>(outBytes.fBytes[digits / 2] | (digits % 2 == 0 ? v << 4 : v));
        ++digits;
    }
    return digits == 32;
}

} // namespace

CompareResult VUUID_info::CompareTwoPtrToData(const void* inPtr1, const void* inPtr2, bool) const
{
    return CompareBytes(inPtr1, inPtr2);
}

CompareResult VUUID_info::CompareTwoPtrToDataBegining(const void* inPtr1, const void* inPtr2, bool) const
{
    return CompareBytes(inPtr1, inPtr2);
}

CompareResult VUUID_info::CompareTwoPtrToDataWithOptions(const void* inPtr1, const void* inPtr2,
                                                         const VCompareOptions&) const
{
    return CompareBytes(inPtr1, inPtr2);
}

const VUUID_info VUUID::sInfo;
const VUUID VUUID::sNullUUID;

VUUID::VUUID() { SetNull(true); }

VUUID::VUUID(bool inGenerate)
{
    if (inGenerate) {
        VUUIDBuffer bytes = kNULL_UUID_DATA;
        if (XLinuxUUID::Generate(&bytes))
            fData = bytes;
    } else {
        SetNull(true);
    }
}

VUUID::VUUID(const VUUIDBuffer& inBuffer) : fData(inBuffer) { SetNull(IsAllZero(fData)); }

VUUID::VUUID(const char* inText)
{
    FromBuffer(inText);
}

VUUID::VUUID(const VUUID& inOther) : VValueSingle(inOther), fData(inOther.fData) {}

VUUID::~VUUID() { delete fCachedString; }

VUUID& VUUID::operator=(const VUUID& inOther)
{
    FromVUUID(inOther);
    return *this;
}

const VValueInfo* VUUID::GetValueInfo() const { return &sInfo; }

void VUUID::Clear()
{
    fData = kNULL_UUID_DATA;
    _GotValue(true);
}

VValue* VUUID::Clone() const { return new VUUID(fData); }

VError VUUID::FromJSONValue(const VJSONValue& inValue)
{
    return valuetext_p::TextFromJSONValue(*this, inValue, [this](const VString& inText) { FromString(inText); });
}

VError VUUID::GetJSONValue(VJSONValue& outValue) const
{
    return valuetext_p::TextToJSONValue(*this, outValue, [this](VString& outText) { GetString(outText); });
}

VError VUUID::GetJSONString(VString& outJSON, uint32_t inOptions) const
{
    VString text;
    GetString(text);
    std::string utf8 = valuetext_p::ToUTF8(text);
    if ((inOptions & 1) != 0)
        utf8 = "\"" + utf8 + "\"";
    valuetext_p::SetText(outJSON, utf8.c_str());
    return VE_OK;
}

CompareResult VUUID::CompareToSameKindWithOptions(const VValue* inValue, const VCompareOptions&) const
{
    return CompareToSameKind(inValue);
}

bool VUUID::EqualToSameKindWithOptions(const VValue* inValue, const VCompareOptions&) const
{
    return EqualToSameKind(inValue);
}

CompareResult VUUID::CompareToSameKindPtrWithOptions(const void* inPtr, const VCompareOptions&) const
{
    return CompareBytes(&fData, inPtr);
}

bool VUUID::EqualToSameKindPtrWithOptions(const void* inPtr, const VCompareOptions&) const
{
    return CompareBytes(&fData, inPtr) == CR_EQUAL;
}

CompareResult VUUID::CompareToSameKind(const VValue* inValue, bool) const
{
    if (inValue == nullptr)
        return CR_UNRELEVANT;
    return CompareBytes(&fData, &static_cast<const VUUID*>(inValue)->fData);
}

bool VUUID::EqualToSameKind(const VValue* inValue, bool) const { return CompareToSameKind(inValue) == CR_EQUAL; }

bool VUUID::FromValueSameKind(const VValue* inValue)
{
    if (inValue == nullptr || inValue->GetValueInfo() != GetValueInfo())
        return false;
    FromVUUID(*static_cast<const VUUID*>(inValue));
    return true;
}

CompareResult VUUID::CompareToSameKindPtr(const void* inPtr, bool) const { return CompareBytes(&fData, inPtr); }

bool VUUID::EqualToSameKindPtr(const void* inPtr, bool) const { return CompareBytes(&fData, inPtr) == CR_EQUAL; }

const void* VUUID::LoadFromPtr(const void* inPtr, bool)
{
    std::memcpy(&fData, inPtr, 16);
    _GotValue(IsAllZero(fData));
    return static_cast<const uint8_t*>(inPtr) + 16;
}

void* VUUID::WriteToPtr(void* outPtr, bool, uint32_t) const
{
    std::memcpy(outPtr, &fData, 16);
    return static_cast<uint8_t*>(outPtr) + 16;
}

VError VUUID::ReadFromStream(VStream* inStream, int32_t)
{
    if (inStream == nullptr)
        return VE_INVALID_PARAMETER;
    // Bytes keep what was read, also when the stream ends early.
    VError err = inStream->GetData(fData.fBytes, 16);
    _GotValue(false);
    return err;
}

VError VUUID::WriteToStream(VStream* inStream, int32_t) const
{
    if (inStream == nullptr)
        return VE_INVALID_PARAMETER;
    return inStream->PutData(fData.fBytes, 16);
}

void VUUID::GetString(VString& outValue) const
{
    static const char kDigits[] = "0123456789ABCDEF";
    char text[33];
    for (int i = 0; i < 16; ++i) {
        text[2 * i] = kDigits[fData.fBytes[i] >> 4];
        text[2 * i + 1] = kDigits[fData.fBytes[i] & 0x0F];
    }
    text[32] = 0;
    valuetext_p::SetText(outValue, text);
}

void VUUID::GetVUUID(VUUID& outValue) const { outValue.FromVUUID(*this); }

void VUUID::GetValue(VValueSingle& outValue) const { outValue.FromVUUID(*this); }

void VUUID::FromString(const VString& inValue)
{
    VUUIDBuffer bytes = kNULL_UUID_DATA;
    if (ReadDigits(inValue.GetCPointer(), inValue.GetLength(), bytes))
        fData = bytes;
    else
        FillWithText(fData, inValue);
    _GotValue(false);
}

void VUUID::FromVUUID(const VUUID& inValue)
{
    if (&inValue == this)
        return;
    fData = inValue.fData;
    _GotValue(inValue.IsNull());
}

void VUUID::FromValue(const VValueSingle& inValue)
{
    if (&inValue == this)
        return;
    inValue.GetVUUID(*this);
}

CompareResult VUUID::CompareTo(const VValueSingle& inValue, bool) const
{
    const VValueInfo* info = inValue.GetValueInfo();
    if (info == nullptr || info->GetKind() != VK_UUID)
        return CR_UNRELEVANT;
    return CompareBytes(&fData, &static_cast<const VUUID&>(inValue).fData);
}

void VUUID::FromBuffer(const VUUIDBuffer& inBuffer)
{
    fData = inBuffer;
    _GotValue(IsAllZero(fData));
}

void VUUID::FromBuffer(const char* inText)
{
    if (inText == nullptr)
        return;
    size_t length = std::strlen(inText);
    if (length <= 16) {
        fData = kNULL_UUID_DATA;
        std::memcpy(fData.fBytes, inText, length);
    } else if (length == 32) {
        for (int i = 0; i < 16; ++i) {
            int high = HexDigitValue(static_cast<unsigned char>(inText[2 * i]));
            int low = HexDigitValue(static_cast<unsigned char>(inText[2 * i + 1]));
            fData.fBytes[i] = static_cast<uint8_t>(((high < 0 ? 0 : high) << 4) | (low < 0 ? 0 : low));
        }
    } else {
        return;
    }
    _GotValue(IsAllZero(fData));
}

void VUUID::ToBuffer(VUUIDBuffer& outBuffer) const { outBuffer = fData; }

void VUUID::Regenerate()
{
    VUUIDBuffer bytes = fData;
    if (XLinuxUUID::Generate(&bytes))
        fData = bytes;
    _GotValue(false);
}

void VUUID::BuildFromAnsiString(const VString& inText)
{
    FillWithText(fData, inText);
    _GotValue(false);
}

VString* VUUID::GetCachedConvertedString(bool inCreate)
{
    if (fCachedString == nullptr && inCreate) {
        fCachedString = new VString();
        RefreshCachedString();
    }
    return fCachedString;
}

bool VUUID::operator==(const VUUID& inOther) const { return CompareBytes(&fData, &inOther.fData) == CR_EQUAL; }

bool VUUID::operator<(const VUUID& inOther) const { return CompareBytes(&fData, &inOther.fData) == CR_SMALLER; }

void VUUID::DoNullChanged()
{
    if (IsNull())
        fData = kNULL_UUID_DATA;
    RefreshCachedString();
}

void VUUID::_GotValue(bool inNull)
{
    SetNull(inNull);
    SetDirty(true);
    RefreshCachedString();
}

void VUUID::RefreshCachedString()
{
    if (fCachedString == nullptr)
        return;
    GetString(*fCachedString);
    fCachedString->SetNull(IsNull());
}

} // namespace qurn
