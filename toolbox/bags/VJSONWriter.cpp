#include "VJSONWriter.h"

#include <algorithm>
#include <cmath>

#include "UnicodeCodecs_p.h"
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

void AppendASCII(const char* inText, std::string& ioText) { ioText.append(inText); }

// UTF-16 units appended as they stand, or encoded to UTF-8 (a lone surrogate
// becomes U+FFFD, as in the whole-text conversion).
void AppendUnits(const uint16_t* inUnits, size_t inCount, std::u16string& ioText)
{
    ioText.append(reinterpret_cast<const char16_t*>(inUnits), inCount);
}

void AppendUnits(const uint16_t* inUnits, size_t inCount, std::string& ioText)
{
    size_t i = 0;
    while (i < inCount) {
        size_t ascii = i;
        while (ascii < inCount && inUnits[ascii] < 0x80)
            ++ascii;
        for (; i < ascii; ++i)
            ioText.push_back(static_cast<char>(inUnits[i]));
        size_t wide = i;
        while (wide < inCount && inUnits[wide] >= 0x80)
            ++wide;
        if (wide > i) {
            const size_t at = ioText.size();
            ioText.resize(at + 3 * (wide - i));
            size_t consumed = 0;
            size_t produced = 0;
            utf::EncodeUTF8(inUnits + i, wide - i, &consumed, reinterpret_cast<uint8_t*>(&ioText[at]), 3 * (wide - i),
                            &produced);
            ioText.resize(at + produced);
            i = wide;
        }
    }
}

template <typename Text>
void AppendChar(char inChar, Text& ioText)
{
    ioText.push_back(static_cast<typename Text::value_type>(inChar));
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

template <typename Text>
void VJSONWriter::_AppendLinePrefix(Text& ioText) const
{
    if ((fOptions & kJSONPretty) != 0)
        AppendUnits(fLinePrefix.GetCPointer(), static_cast<size_t>(fLinePrefix.GetLength()), ioText);
}

template <typename Text>
void VJSONWriter::_AppendString(const uint16_t* inUnits, int32_t inCount, Text& ioText) const
{
    const bool quoted = (fOptions & kJSONQuoted) != 0;
    if (quoted)
        AppendChar('"', ioText);
    if ((fOptions & kJSONNoEscape) != 0) {
        AppendUnits(inUnits, static_cast<size_t>(inCount), ioText);
    } else {
        // Runs of units that need no escape in one step; each other unit
        // escaped as VString::WriteJSONUnits escapes it.
        int32_t run = 0;
        for (int32_t i = 0; i <= inCount; ++i) {
            const uint16_t unit = i < inCount ? inUnits[i] : 0;
            if (i < inCount && unit >= 0x20 && unit != '"' && unit != '\\' && unit != 0x7F)
                continue;
            AppendUnits(inUnits + run, static_cast<size_t>(i - run), ioText);
            if (i < inCount) {
                uint16_t escaped[8];
                const int32_t n = VString::WriteJSONUnits(&unit, 1, 0, escaped);
                AppendUnits(escaped, static_cast<size_t>(n), ioText);
            }
            run = i + 1;
        }
    }
    if (quoted)
        AppendChar('"', ioText);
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
    return _AppendValue(inValue, ioText);
}

template <typename Text>
VError VJSONWriter::_AppendValue(const VJSONValue& inValue, Text& ioText)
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

template <typename Text>
VError VJSONWriter::_AppendObject(const VJSONObject* inObject, Text& ioText)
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
            AppendUnits(own.GetCPointer(), static_cast<size_t>(own.GetLength()), ioText);
    } else if (inObject->IsEmpty()) {
        AppendASCII("{}", ioText);
    } else {
        const bool pretty = (fOptions & kJSONPretty) != 0;
        AppendChar('{', ioText);
        IncrementLevel();
        const size_t level = fOpen.size() - 1;
        if (fOrdered.size() <= level)
            fOrdered.resize(level + 1);
        VJSONPropertyConstOrderedIterator::CaptureOrdered(inObject, fOrdered[level]);
        const size_t count = fOrdered[level].size();
        bool first = true;
        // Deeper objects may grow fOrdered: entries are reached by index.
        for (size_t i = 0; i < count && error == VE_OK; ++i) {
            const VJSONObject::PropertyTable::value_type* entry = fOrdered[level][i];
            if (entry == nullptr)
                continue;
            if (!first)
                AppendChar(',', ioText);
            first = false;
            _AppendLinePrefix(ioText);
            const VString& name = entry->first;
            _AppendString(name.GetCPointer(), name.GetLength(), ioText);
            AppendChar(':', ioText);
            if (pretty)
                AppendChar(' ', ioText);
            error = _AppendValue(entry->second.first, ioText);
        }
        DecrementLevel();
        _AppendLinePrefix(ioText);
        AppendChar('}', ioText);
    }
    fOpen.pop_back();
    return error;
}

template <typename Text>
VError VJSONWriter::_AppendArray(const VJSONArray* inArray, Text& ioText)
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
    AppendChar('[', ioText);
    IncrementLevel();
    bool first = true;
    for (const VJSONValue& value : inArray->GetValues()) {
        if (!first)
            AppendChar(',', ioText);
        first = false;
        _AppendLinePrefix(ioText);
        error = _AppendValue(value, ioText);
        if (error != VE_OK)
            break;
    }
    DecrementLevel();
    _AppendLinePrefix(ioText);
    AppendChar(']', ioText);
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
    const VError error = _AppendValue(inValue, text);
    return _Commit(error, text, outText);
}

VError VJSONWriter::StringifyValueToUTF8(const VJSONValue& inValue, std::string& outText)
{
    std::string text;
    text.reserve(4096);
    const VError error = _AppendValue(inValue, text);
    if (error == VE_OK)
        outText.swap(text);
    return error;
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
