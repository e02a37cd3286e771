#include "VJSONWriter.h"

#include <algorithm>
#include <cmath>

#include "VErrorBase.h"
#include "VJSONImporter.h"
#include "VJSONObject.h"
#include "VJSONValue.h"

namespace qurn {

namespace {

void AppendASCII(const char* inText, std::u16string& ioText)
{
    for (; *inText != 0; ++inText)
        ioText.push_back(static_cast<char16_t>(*inText));
}

} // namespace

VJSONWriter::VJSONWriter(uint32_t inOptions) : fOptions(inOptions), fIndent("\t")
{
    if ((fOptions & kJSONPretty) != 0)
        fLinePrefix.FromString(VString("\n"));
    else
        fLinePrefix.FromString(VString(""));
}

VJSONWriter::~VJSONWriter() = default;

void VJSONWriter::IncrementLevel()
{
    ++fLevel;
    if ((fOptions & kJSONPretty) != 0)
        fLinePrefix.AppendString(fIndent);
}

void VJSONWriter::DecrementLevel()
{
    --fLevel;
    if ((fOptions & kJSONPretty) != 0 && fLinePrefix.GetLength() > 1)
        fLinePrefix.Truncate(fLinePrefix.GetLength() - fIndent.GetLength());
}

void VJSONWriter::AppendIndentString(VString& ioText) const
{
    if ((fOptions & kJSONPretty) != 0)
        ioText.AppendString(fLinePrefix);
}

void VJSONWriter::InsertIndentString(VString& ioText) const
{
    if ((fOptions & kJSONPretty) != 0)
        ioText.Insert(fLinePrefix, 1);
}

void VJSONWriter::_AppendLinePrefix(std::u16string& ioText) const
{
    if ((fOptions & kJSONPretty) != 0)
        ioText.append(reinterpret_cast<const char16_t*>(fLinePrefix.GetCPointer()),
                      static_cast<size_t>(fLinePrefix.GetLength()));
}

void VJSONWriter::_AppendString(const uint16_t* inUnits, int32_t inCount, std::u16string& ioText) const
{
    const bool quoted = (fOptions & kJSONQuoted) != 0;
    if (quoted)
        ioText.push_back(u'"');
    if ((fOptions & kJSONNoEscape) != 0) {
        ioText.append(reinterpret_cast<const char16_t*>(inUnits), static_cast<size_t>(inCount));
    } else {
        // Runs of units that need no escape in one step; each other unit
        // escaped as VString::WriteJSONUnits escapes it.
        int32_t run = 0;
        for (int32_t i = 0; i <= inCount; ++i) {
            const uint16_t unit = i < inCount ? inUnits[i] : 0;
            if (i < inCount && unit >= 0x20 && unit != '"' && unit != '\\' && unit != 0x7F)
                continue;
            ioText.append(reinterpret_cast<const char16_t*>(inUnits + run), static_cast<size_t>(i - run));
            if (i < inCount) {
                uint16_t escaped[8];
                const int32_t n = VString::WriteJSONUnits(&unit, 1, 0, escaped);
                ioText.append(reinterpret_cast<const char16_t*>(escaped), static_cast<size_t>(n));
            }
            run = i + 1;
        }
    }
    if (quoted)
        ioText.push_back(u'"');
}

VError VJSONWriter::_Open(const void* inContainer)
{
    if (fOpen.size() >= static_cast<size_t>(kJSONMaxDepth) ||
        std::find(fOpen.begin(), fOpen.end(), inContainer) != fOpen.end())
        return vThrowError(VE_JSON_CANNOT_WRITE);
    fOpen.push_back(inContainer);
    return VE_OK;
}

VError VJSONWriter::AppendValue(const VJSONValue& inValue, std::u16string& ioText)
{
    switch (inValue.GetType()) {
    case JSON_null: AppendASCII("null", ioText); return VE_OK;
    case JSON_true: AppendASCII("true", ioText); return VE_OK;
    case JSON_false: AppendASCII("false", ioText); return VE_OK;
    case JSON_string: {
        const VInlineString text = inValue.GetInlineString();
        _AppendString(text.fString, text.fLength, ioText);
        return VE_OK;
    }
    case JSON_number: {
        const double number = inValue.GetNumber();
        if (!std::isfinite(number)) {
            AppendASCII("null", ioText);
        } else {
            char text[VString::kRealTextRoom];
            const int32_t count = VString::FormatRealRoundTrip(number, text);
            ioText.append(text, text + count);
        }
        return VE_OK;
    }
    case JSON_object: return _AppendObject(inValue.GetObject(), ioText);
    case JSON_array: return _AppendArray(inValue.GetArray(), ioText);
    default: AppendASCII("undefined", ioText); return VE_OK;
    }
}

VError VJSONWriter::_AppendObject(const VJSONObject* inObject, std::u16string& ioText)
{
    if (inObject == nullptr) {
        AppendASCII("undefined", ioText);
        return VE_OK;
    }
    VError error = _Open(inObject);
    if (error != VE_OK)
        return error;
    VString own;
    if (inObject->DoStringify(own, *this, &error)) {
        if (error == VE_OK)
            ioText.append(reinterpret_cast<const char16_t*>(own.GetCPointer()), static_cast<size_t>(own.GetLength()));
    } else if (inObject->IsEmpty()) {
        AppendASCII("{}", ioText);
    } else {
        const bool pretty = (fOptions & kJSONPretty) != 0;
        ioText.push_back(u'{');
        IncrementLevel();
        bool first = true;
        for (VJSONPropertyConstOrderedIterator it(inObject); it.IsValid() && error == VE_OK; ++it) {
            if (!first)
                ioText.push_back(u',');
            first = false;
            _AppendLinePrefix(ioText);
            const VString& name = it.GetName();
            _AppendString(name.GetCPointer(), name.GetLength(), ioText);
            ioText.push_back(u':');
            if (pretty)
                ioText.push_back(u' ');
            error = AppendValue(it.GetValue(), ioText);
        }
        DecrementLevel();
        _AppendLinePrefix(ioText);
        ioText.push_back(u'}');
    }
    fOpen.pop_back();
    return error;
}

VError VJSONWriter::_AppendArray(const VJSONArray* inArray, std::u16string& ioText)
{
    if (inArray == nullptr) {
        AppendASCII("undefined", ioText);
        return VE_OK;
    }
    VError error = _Open(inArray);
    if (error != VE_OK)
        return error;
    if (inArray->GetCount() == 0) {
        AppendASCII("[]", ioText);
        fOpen.pop_back();
        return VE_OK;
    }
    ioText.push_back(u'[');
    IncrementLevel();
    bool first = true;
    for (const VJSONValue& value : inArray->GetValues()) {
        if (!first)
            ioText.push_back(u',');
        first = false;
        _AppendLinePrefix(ioText);
        error = AppendValue(value, ioText);
        if (error != VE_OK)
            break;
    }
    DecrementLevel();
    _AppendLinePrefix(ioText);
    ioText.push_back(u']');
    fOpen.pop_back();
    return error;
}

VError VJSONWriter::_Commit(VError inError, const std::u16string& inText, VString& outText) const
{
    if (inError != VE_OK)
        return inError;
    if (inText.size() > static_cast<size_t>(kMAX_VString_Length))
        return vThrowError(VE_JSON_JOIN_FAILED);
    VString text;
    text.FromUniChars(reinterpret_cast<const uint16_t*>(inText.data()), static_cast<int32_t>(inText.size()));
    if (text.GetLength() != static_cast<int32_t>(inText.size()))
        return vThrowError(VE_JSON_JOIN_FAILED);
    outText.FromString(text);
    return VE_OK;
}

VError VJSONWriter::StringifyValue(const VJSONValue& inValue, VString& outText)
{
    std::u16string text;
    text.reserve(4096);
    const VError error = AppendValue(inValue, text);
    return _Commit(error, text, outText);
}

VError VJSONWriter::StringifyObject(const VJSONObject* inObject, VString& outText)
{
    std::u16string text;
    const VError error = _AppendObject(inObject, text);
    return _Commit(error, text, outText);
}

VError VJSONWriter::StringifyArray(const VJSONArray* inArray, VString& outText)
{
    std::u16string text;
    const VError error = _AppendArray(inArray, text);
    return _Commit(error, text, outText);
}

} // namespace qurn

namespace qurn {

VError VJSONValue::Stringify(VString& outText, uint32_t inOptions) const
{
    VJSONWriter writer(inOptions);
    return writer.StringifyValue(*this, outText);
}

} // namespace qurn
