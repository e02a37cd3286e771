// VJSONValue.cpp - the in-memory JSON value.

#include "VJSONValue.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "VErrorBase.h"
#include "VJSONObject.h"

namespace qurn {

constinit const VJSONValue VJSONValue::sUndefined(JSON_undefined, ConstantTag{});
constinit const VJSONValue VJSONValue::sNull(JSON_null, ConstantTag{});
constinit const VJSONValue VJSONValue::sTrue(JSON_true, ConstantTag{});
constinit const VJSONValue VJSONValue::sFalse(JSON_false, ConstantTag{});

const VString& VJSONValue::sUndefinedString()
{
    static const VString text("undefined");
    return text;
}

const VString& VJSONValue::sNullString()
{
    static const VString text("null");
    return text;
}

const VString& VJSONValue::sTrueString()
{
    static const VString text("true");
    return text;
}

const VString& VJSONValue::sFalseString()
{
    static const VString text("false");
    return text;
}

const VString& VJSONValue::sObjectString()
{
    static const VString text("[object Object]");
    return text;
}

// ---------------------------------------------------------------------------
// Construction and payloads

VJSONValue::VJSONValue(JSONType inType) : fType(inType)
{
    if (inType == JSON_object) {
        fPayload.fObject = new VJSONObject;
        if (fPayload.fObject == nullptr)
            fType = JSON_undefined;
    } else if (inType == JSON_array) {
        fPayload.fArray = new VJSONArray;
        if (fPayload.fArray == nullptr)
            fType = JSON_undefined;
    } else if (inType == JSON_string) {
        fPayload.fString = VInlineString{};
    } else if (inType < JSON_null || inType > JSON_undefined) {
        fType = JSON_undefined;
    }
}

VJSONValue::VJSONValue(VJSONObject* inObject) { SetObject(inObject); }

VJSONValue::VJSONValue(VJSONArray* inArray) { SetArray(inArray); }

VJSONValue::VJSONValue(const VString& inText) { SetString(inText); }

VJSONValue::VJSONValue(const VInlineString& inText) { SetString(inText); }

VJSONValue& VJSONValue::operator=(const VJSONValue& inOther)
{
    if (this != &inOther) {
        // The new payload is taken before the old one goes: the other value
        // may live only inside the container released here.
        VJSONValue former(std::move(*this));
        _CopyFrom(inOther);
    }
    return *this;
}

VJSONValue& VJSONValue::operator=(VJSONValue&& inOther) noexcept
{
    if (this != &inOther) {
        VJSONValue former(std::move(*this));
        _Take(inOther);
    }
    return *this;
}

void VJSONValue::_CopyFrom(const VJSONValue& inOther)
{
    fType = inOther.fType;
    fPayload = inOther.fPayload;
    if (fType == JSON_string)
        VString::RetainRetainedBuffer(fPayload.fString.fString, fPayload.fString.fCapacity);
    else if (fType == JSON_object)
        fPayload.fObject->Retain();
    else if (fType == JSON_array)
        fPayload.fArray->Retain();
}

void VJSONValue::_Take(VJSONValue& ioOther)
{
    fType = ioOther.fType;
    fPayload = ioOther.fPayload;
    ioOther.fType = JSON_undefined;
    ioOther.fPayload = Payload{};
}

void VJSONValue::_Dispose()
{
    // The value is left undefined before a container's Release runs, which
    // may reach this value again through a cycle.
    const JSONType type = fType;
    const Payload payload = fPayload;
    fType = JSON_undefined;
    fPayload = Payload{};
    if (type == JSON_string)
        VString::ReleaseRetainedBuffer(payload.fString.fString, payload.fString.fCapacity);
    else if (type == JSON_object)
        payload.fObject->Release();
    else if (type == JSON_array)
        payload.fArray->Release();
}

void VJSONValue::_SetPlain(JSONType inType)
{
    _Dispose();
    fType = inType;
}

void VJSONValue::SetNumber(double inNumber)
{
    _Dispose();
    fType = JSON_number;
    fPayload.fNumber = inNumber;
}

void VJSONValue::SetString(const VString& inText)
{
    if (inText.IsNull()) {
        SetNull();
        return;
    }
    if (fType == JSON_string && fPayload.fString.fString != nullptr && fPayload.fString.fString == inText.GetCPointer())
        return;
    VInlineString text;
    text.fString = inText.RetainBuffer(&text.fLength, &text.fCapacity);
    _Dispose();
    if (text.fString == nullptr && inText.GetLength() > 0) {
        _ThrowError(VE_MEMORY_FULL);
        return;
    }
    fType = JSON_string;
    fPayload.fString = text;
}

void VJSONValue::SetString(const VInlineString& inText)
{
    if (fType == JSON_string && fPayload.fString.fString == inText.fString)
        return;
    VString::RetainRetainedBuffer(inText.fString, inText.fCapacity);
    _Dispose();
    fType = JSON_string;
    fPayload.fString = inText.fString != nullptr ? inText : VInlineString{};
}

void VJSONValue::SetObject(VJSONObject* inObject)
{
    if (inObject == nullptr) {
        SetUndefined();
        return;
    }
    if (fType == JSON_object && fPayload.fObject == inObject)
        return;
    inObject->Retain();
    _Dispose();
    fType = JSON_object;
    fPayload.fObject = inObject;
}

void VJSONValue::SetArray(VJSONArray* inArray)
{
    if (inArray == nullptr) {
        SetUndefined();
        return;
    }
    if (fType == JSON_array && fPayload.fArray == inArray)
        return;
    inArray->Retain();
    _Dispose();
    fType = JSON_array;
    fPayload.fArray = inArray;
}

// ---------------------------------------------------------------------------
// Properties and conversions

VJSONValue VJSONValue::GetProperty(const VString& inName) const
{
    if (fType == JSON_object)
        return fPayload.fObject->GetProperty(inName);
    return sUndefined;
}

void VJSONValue::SetProperty(const VString& inName, const VJSONValue& inValue) const
{
    if (fType == JSON_object)
        fPayload.fObject->SetProperty(inName, inValue);
}

double VJSONValue::GetNumber() const
{
    switch (fType) {
    case JSON_true:
        return 1.0;
    case JSON_number:
        return fPayload.fNumber;
    case JSON_string:
        return fPayload.fString.fString == nullptr ? 0.0 : VString(fPayload.fString).GetReal();
    default:
        return 0.0;
    }
}

bool VJSONValue::GetBool() const
{
    switch (fType) {
    case JSON_true:
    case JSON_object:
    case JSON_array:
        return true;
    case JSON_string:
        return fPayload.fString.fString != nullptr;
    case JSON_number:
        return fPayload.fNumber != 0.0;
    default:
        return false;
    }
}

void VJSONValue::NumberToJSONString(double inNumber, VString& outText)
{
    outText.Clear();
    if (std::isfinite(inNumber)) {
        char text[VString::kRealTextRoom];
        uint16_t units[VString::kRealTextRoom];
        const int32_t count = VString::FormatRealRoundTrip(inNumber, text);
        std::copy(text, text + count, units);
        outText.AppendUniChars(units, count);
    }
    else
        outText.FromString(sNullString());
}

VError VJSONValue::GetString(VString& outText) const
{
    switch (fType) {
    case JSON_true:
        outText.FromString(sTrueString());
        return VE_OK;
    case JSON_false:
        outText.FromString(sFalseString());
        return VE_OK;
    case JSON_string:
        outText.FromString(fPayload.fString);
        return VE_OK;
    case JSON_number:
        NumberToJSONString(fPayload.fNumber, outText);
        return VE_OK;
    case JSON_object:
        return fPayload.fObject->GetString(outText);
    case JSON_array:
        return fPayload.fArray->GetString(outText);
    default:
        outText.Clear();
        return VE_OK;
    }
}

} // namespace qurn
