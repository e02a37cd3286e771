// The JSON form of a value bag: written here, read through the JSON layer.
#include <atomic>

#include "VBagArray.h"
#include "VString.h"
#include "VValueBag.h"
#include "VValueSingle.h"

namespace qurn {

namespace {

constexpr uint32_t kJSONWriteOneObject = 32; // a single bag under a name as an object
constexpr uint32_t kJSONWritePretty = 8;

std::atomic<VValueBag::JSONReader> sJSONReader{nullptr};

bool IsReadingMark(const VString& inName)
{
    static const VString sObjectMark("____objectunic");
    static const VString sArrayName("____property_name_in_jsarray");
    return inName.EqualToString(sObjectMark, false) || inName.EqualToString(sArrayName, false);
}

void AppendTabs(VString& ioJSON, int32_t inCount)
{
    for (int32_t i = 0; i < inCount; ++i)
        ioJSON.AppendUniChar('\t');
}

void AppendOpening(VString& ioJSON, int32_t& ioLevel, bool inPretty, uint16_t inBrace)
{
    if (inPretty) {
        ioJSON.AppendUniChar('\n');
        AppendTabs(ioJSON, ioLevel);
    }
    ioJSON.AppendUniChar(inBrace);
    ++ioLevel;
}

void AppendClosing(VString& ioJSON, int32_t& ioLevel, bool inPretty, uint16_t inBrace)
{
    --ioLevel;
    if (inPretty) {
        ioJSON.AppendUniChar('\n');
        AppendTabs(ioJSON, ioLevel);
    }
    ioJSON.AppendUniChar(inBrace);
}

} // namespace

void AppendJSONNewline(VString& ioJSON, bool inPretty)
{
    if (inPretty)
        ioJSON.AppendUniChar('\n');
}

void AjustJSONTab(VString& ioJSON, int32_t inLevel, bool inPretty)
{
    if (inPretty)
        AppendTabs(ioJSON, inLevel);
}

void AppendBeginJSONObject(VString& ioJSON, int32_t& ioLevel, bool inPretty)
{
    AppendOpening(ioJSON, ioLevel, inPretty, '{');
}

void AppendEndJSONObject(VString& ioJSON, int32_t& ioLevel, bool inPretty)
{
    AppendClosing(ioJSON, ioLevel, inPretty, '}');
}

void AppendBeginJSONArray(VString& ioJSON, int32_t& ioLevel, bool inPretty)
{
    AppendOpening(ioJSON, ioLevel, inPretty, '[');
}

void AppendEndJSONArray(VString& ioJSON, int32_t& ioLevel, bool inPretty)
{
    AppendClosing(ioJSON, ioLevel, inPretty, ']');
}

void AppendJSONPropertyName(VString& ioJSON, int32_t inLevel, bool inPretty, const VString& inName)
{
    AppendJSONNewline(ioJSON, inPretty);
    AjustJSONTab(ioJSON, inLevel, inPretty);
    VString quoted;
    inName.GetJSONString(quoted, kJSONQuoted);
    ioJSON.AppendString(quoted);
    if (inPretty)
        ioJSON.AppendString(VString(" : "));
    else
        ioJSON.AppendUniChar(':');
}

VError VBagArray::_GetJSONString(VString& ioJSON, int32_t& ioLevel, bool inPretty, uint32_t inOptions) const
{
    AppendBeginJSONArray(ioJSON, ioLevel, inPretty);
    bool first = true;
    for (const VValueBag* bag : fBags) {
        if (bag == nullptr)
            continue;
        if (!first)
            ioJSON.AppendUniChar(',');
        first = false;
        bag->_GetJSONString(ioJSON, ioLevel, inPretty, inOptions);
    }
    AppendEndJSONArray(ioJSON, ioLevel, inPretty);
    return VE_OK;
}

VError VValueBag::_GetJSONString(VString& ioJSON, int32_t& ioLevel, bool inPretty, uint32_t inOptions) const
{
    static const VString sCDataName("__CDATA");
    static const VString sCDataKey("<>");
    static const StPackedDictionaryKey sObjectMarkKey("____objectunic");
    AppendBeginJSONObject(ioJSON, ioLevel, inPretty);
    bool first = true;
    VString name;
    VString text;
    const int32_t attributes = static_cast<int32_t>(fAttributes.GetCount());
    for (int32_t i = 1; i <= attributes; ++i) {
        const VValueSingle* value = fAttributes.GetNthValue(i, &name);
        if (IsReadingMark(name))
            continue;
        if (!first)
            ioJSON.AppendUniChar(',');
        first = false;
        AppendJSONPropertyName(ioJSON, ioLevel, inPretty, name.EqualToString(sCDataKey, true) ? sCDataName : name);
        text.Clear();
        if (value != nullptr && !value->IsNull())
            value->GetJSONString(text, kJSONQuoted);
        // A kind whose JSON text is empty (a blob) still gives the member a value.
        if (text.GetLength() == 0)
            text = VString("null");
        ioJSON.AppendString(text);
    }
    const int32_t elements = GetElementNamesCount();
    for (int32_t i = 1; i <= elements; ++i) {
        const VBagArray* list = GetNthElementName(i, &name);
        if (!first)
            ioJSON.AppendUniChar(',');
        first = false;
        AppendJSONPropertyName(ioJSON, ioLevel, inPretty, name);
        const VValueBag* firstBag = list != nullptr ? list->GetNth(1) : nullptr;
        if (firstBag != nullptr &&
            (((inOptions & kJSONWriteOneObject) != 0 && list->GetCount() == 1) ||
             firstBag->GetAttribute(sObjectMarkKey) != nullptr)) {
            firstBag->_GetJSONString(ioJSON, ioLevel, inPretty, inOptions);
        } else if (list != nullptr) {
            list->_GetJSONString(ioJSON, ioLevel, inPretty, inOptions);
        } else {
            // A name kept without a list writes an empty array.
            VBagArray empty;
            empty._GetJSONString(ioJSON, ioLevel, inPretty, inOptions);
        }
    }
    AppendEndJSONObject(ioJSON, ioLevel, inPretty);
    return VE_OK;
}

VError VValueBag::GetJSONString(VString& outJSON, uint32_t inOptions) const
{
    outJSON.Clear();
    int32_t level = 0;
    return _GetJSONString(outJSON, level, (inOptions & kJSONWritePretty) != 0, inOptions);
}

void VValueBag::SetJSONReader(JSONReader inReader) { sJSONReader.store(inReader); }

VError VValueBag::FromJSONString(const VString& inJSON, uint32_t inOptions)
{
    JSONReader reader = sJSONReader.load();
    if (reader == nullptr)
        return VValue::FromJSONString(inJSON, inOptions);
    return reader(*this, inJSON);
}

} // namespace qurn
