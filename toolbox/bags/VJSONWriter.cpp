#include "VJSONWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <type_traits>

#include "UnicodeCodecs_p.h"
#include "VErrorBase.h"
#include "VJSONImporter.h"
#include "VJSONObject.h"
#include "VJSONValue.h"

namespace qurn {

namespace {

// The text being written: UTF-16 units for a std::u16string, UTF-8 bytes for
// a std::string. Writers put units through a pointer after one room check
// per piece; the buffer grows by doubling with realloc, which neither fills
// the new room nor, for large buffers, copies the text. AppendTo hands the
// text over.
template <typename Text>
class Sink {
public:
    using Unit = typename Text::value_type;

    Sink() = default;
    Sink(const Sink&) = delete;
    Sink& operator=(const Sink&) = delete;
    ~Sink() { std::free(fBuffer); }

    // Room for inCount more units; the pointer is valid until the next Room.
    Unit* Room(size_t inCount)
    {
        if (fCapacity - fUsed < inCount)
            _Grow(inCount);
        return fBuffer + fUsed;
    }
    void Done(const Unit* inEnd) { fUsed = static_cast<size_t>(inEnd - fBuffer); }

    void Put(char inChar)
    {
        *Room(1) = static_cast<Unit>(inChar);
        ++fUsed;
    }
    void Put(const char* inText, size_t inCount)
    {
        Unit* out = Room(inCount);
        for (size_t i = 0; i < inCount; ++i)
            out[i] = static_cast<Unit>(inText[i]);
        fUsed += inCount;
    }
    template <size_t N>
    void Put(const char (&inLiteral)[N])
    {
        Put(inLiteral, N - 1);
    }

    void AppendTo(Text& ioText) const { ioText.append(fBuffer, fUsed); }
    const Unit* GetData() const { return fBuffer; }
    size_t GetSize() const { return fUsed; }

private:
    void _Grow(size_t inCount)
    {
        const size_t capacity = std::max(fCapacity * 2, std::max<size_t>(fUsed + inCount, 4096));
        if (capacity > SIZE_MAX / sizeof(Unit))
            throw std::bad_alloc();
        void* buffer = std::realloc(fBuffer, capacity * sizeof(Unit));
        if (buffer == nullptr)
            throw std::bad_alloc();
        fBuffer = static_cast<Unit*>(buffer);
        fCapacity = capacity;
    }

    Unit* fBuffer = nullptr;
    size_t fUsed = 0;
    size_t fCapacity = 0;
};

// One unit written as it stands in UTF-16; in UTF-8 a whole character, a
// surrogate pair joined and a lone surrogate as U+FFFD (as the whole-text
// conversion writes it). Answers the units of input taken.
inline size_t PutUnit(const uint16_t* inUnits, size_t, char16_t*& ioOut)
{
    *ioOut++ = static_cast<char16_t>(*inUnits);
    return 1;
}

inline size_t PutUnit(const uint16_t* inUnits, size_t inLeft, char*& ioOut)
{
    uint32_t unit = *inUnits;
    size_t taken = 1;
    if (unit < 0x80) {
        *ioOut++ = static_cast<char>(unit);
        return 1;
    }
    if (unit < 0x800) {
        ioOut[0] = static_cast<char>(0xC0 | (unit >> 6));
        ioOut[1] = static_cast<char>(0x80 | (unit & 0x3F));
        ioOut += 2;
        return 1;
    }
    if (utf::IsSurrogate(unit)) {
        if (utf::IsHighSurrogate(unit) && inLeft > 1 && utf::IsLowSurrogate(inUnits[1])) {
            unit = utf::JoinSurrogates(unit, inUnits[1]);
            ioOut[0] = static_cast<char>(0xF0 | (unit >> 18));
            ioOut[1] = static_cast<char>(0x80 | ((unit >> 12) & 0x3F));
            ioOut[2] = static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
            ioOut[3] = static_cast<char>(0x80 | (unit & 0x3F));
            ioOut += 4;
            return 2;
        }
        unit = utf::kReplacementChar;
    }
    ioOut[0] = static_cast<char>(0xE0 | (unit >> 12));
    ioOut[1] = static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
    ioOut[2] = static_cast<char>(0x80 | (unit & 0x3F));
    ioOut += 3;
    return taken;
}

// The most units of output one unit of input can give: a \u00XX escape.
constexpr size_t kMostPerUnit = 6;

// Units of a string in one pass: escaped as VString::WriteJSONUnits escapes
// them unless inEscape is false, and encoded for the text.
template <typename Text>
void PutString(const uint16_t* inUnits, size_t inCount, bool inQuoted, bool inEscape, Sink<Text>& ioSink)
{
    static const char kHex[] = "0123456789ABCDEF";
    using Unit = typename Text::value_type;
    Unit* out = ioSink.Room(inCount * kMostPerUnit + 2);
    if (inQuoted)
        *out++ = static_cast<Unit>('"');
    size_t i = 0;
    while (i < inCount) {
        const uint16_t unit = inUnits[i];
        if (unit >= 0x20 && unit < 0x7F && unit != '"' && unit != '\\') {
            *out++ = static_cast<Unit>(unit);
            ++i;
            continue;
        }
        if (unit >= 0x80 || !inEscape) {
            i += PutUnit(inUnits + i, inCount - i, out);
            continue;
        }
        *out++ = static_cast<Unit>('\\');
        switch (unit) {
        case '"': *out++ = static_cast<Unit>('"'); break;
        case '\\': *out++ = static_cast<Unit>('\\'); break;
        case 8: *out++ = static_cast<Unit>('b'); break;
        case 9: *out++ = static_cast<Unit>('t'); break;
        case 10: *out++ = static_cast<Unit>('n'); break;
        case 12: *out++ = static_cast<Unit>('f'); break;
        case 13: *out++ = static_cast<Unit>('r'); break;
        default:
            out[0] = static_cast<Unit>('u');
            out[1] = static_cast<Unit>('0');
            out[2] = static_cast<Unit>('0');
            out[3] = static_cast<Unit>(kHex[unit >> 4]);
            out[4] = static_cast<Unit>(kHex[unit & 0xF]);
            out += 5;
            break;
        }
        ++i;
    }
    if (inQuoted)
        *out++ = static_cast<Unit>('"');
    ioSink.Done(out);
}

// A container's items are read once, in order, from memory the writer has
// usually not touched: the items a few steps ahead and the text or container
// of the next one are asked for early, so that their reads overlap.
constexpr size_t kAhead = 4;

// The first lines of a container's items.
template <typename Item>
inline void PrefetchFirstItems(const std::vector<Item>& inItems)
{
    const char* begin = reinterpret_cast<const char*>(inItems.data());
    const size_t bytes = std::min<size_t>(inItems.size() * sizeof(Item), 256);
    for (size_t at = 0; at < bytes; at += 64)
        __builtin_prefetch(begin + at);
}

// What a value points to: its text or container, and for a container whose
// header was asked for a step before, its first items.
inline void PrefetchPayload(const VJSONValue& inValue, bool inItems)
{
    if (inValue.IsString()) {
        __builtin_prefetch(inValue.GetInlineString().fString);
    } else if (const VJSONObject* object = inValue.GetObject()) {
        if (inItems)
            PrefetchFirstItems(object->GetMembers());
        else
            __builtin_prefetch(object);
    } else if (const VJSONArray* array = inValue.GetArray()) {
        if (inItems)
            PrefetchFirstItems(array->GetValues());
        else
            __builtin_prefetch(array);
    }
}

template <typename Item>
inline const VJSONValue& ValueOf(const Item& inItem)
{
    if constexpr (std::is_same_v<Item, VJSONValue>)
        return inItem;
    else
        return inItem.fValue;
}

template <typename Item>
inline void PrefetchItems(const std::vector<Item>& inItems, size_t inAt)
{
    if (inAt + kAhead < inItems.size())
        __builtin_prefetch(&inItems[inAt + kAhead]);
    if (inAt + 2 < inItems.size())
        PrefetchPayload(ValueOf(inItems[inAt + 2]), false);
    if (inAt + 1 < inItems.size())
        PrefetchPayload(ValueOf(inItems[inAt + 1]), true);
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

// Text below is a Sink of UTF-16 or UTF-8 text.

template <typename Text>
void VJSONWriter::_AppendLinePrefix(Text& ioText) const
{
    if ((fOptions & kJSONPretty) != 0) {
        // A line feed and tabs: ASCII.
        auto* out = ioText.Room(static_cast<size_t>(fLinePrefix.GetLength()));
        const uint16_t* units = fLinePrefix.GetCPointer();
        for (int32_t i = 0; i < fLinePrefix.GetLength(); ++i)
            *out++ = static_cast<typename std::remove_pointer_t<decltype(out)>>(units[i]);
        ioText.Done(out);
    }
}

template <typename Text>
void VJSONWriter::_AppendString(const uint16_t* inUnits, int32_t inCount, Text& ioText) const
{
    PutString(inUnits, static_cast<size_t>(inCount), (fOptions & kJSONQuoted) != 0, (fOptions & kJSONNoEscape) == 0,
              ioText);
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
    Sink<std::u16string> sink;
    const VError error = _AppendValue(inValue, sink);
    sink.AppendTo(ioText);
    return error;
}

template <typename Text>
VError VJSONWriter::_AppendValue(const VJSONValue& inValue, Text& ioText)
{
    switch (inValue.GetType()) {
    case JSON_null: ioText.Put("null"); return VE_OK;
    case JSON_true: ioText.Put("true"); return VE_OK;
    case JSON_false: ioText.Put("false"); return VE_OK;
    case JSON_string: {
        const VInlineString text = inValue.GetInlineString();
        _AppendString(text.fString, text.fLength, ioText);
        return VE_OK;
    }
    case JSON_number: {
        const double number = inValue.GetNumber();
        if (!std::isfinite(number)) {
            ioText.Put("null");
        } else {
            char text[VString::kRealTextRoom];
            const int32_t count = VString::FormatRealRoundTrip(number, text);
            ioText.Put(text, static_cast<size_t>(count));
        }
        return VE_OK;
    }
    case JSON_object: return _AppendObject(inValue.GetObject(), ioText);
    case JSON_array: return _AppendArray(inValue.GetArray(), ioText);
    default: ioText.Put("undefined"); return VE_OK;
    }
}

template <typename Text>
VError VJSONWriter::_AppendObject(const VJSONObject* inObject, Text& ioText)
{
    if (inObject == nullptr) {
        ioText.Put("undefined");
        return VE_OK;
    }
    VError error = _Open(inObject);
    if (error != VE_OK)
        return error;
    VString own;
    if (inObject->DoStringify(own, *this, &error)) {
        if (error == VE_OK)
            PutString(own.GetCPointer(), static_cast<size_t>(own.GetLength()), false, false, ioText);
    } else if (inObject->IsEmpty()) {
        ioText.Put("{}");
    } else {
        const bool pretty = (fOptions & kJSONPretty) != 0;
        ioText.Put('{');
        IncrementLevel();
        const std::vector<VJSONObject::Member>& members = inObject->GetMembers();
        for (size_t i = 0; i < kAhead && i < members.size(); ++i)
            __builtin_prefetch(&members[i]);
        for (size_t i = 0; i < members.size(); ++i) {
            const VJSONObject::Member& member = members[i];
            PrefetchItems(members, i);
            if (i > 0)
                ioText.Put(',');
            _AppendLinePrefix(ioText);
            const VInlineString name = member.fName.GetInlineString();
            _AppendString(name.fString, name.fLength, ioText);
            if (pretty)
                ioText.Put(": ");
            else
                ioText.Put(':');
            error = _AppendValue(member.fValue, ioText);
            if (error != VE_OK)
                break;
        }
        DecrementLevel();
        _AppendLinePrefix(ioText);
        ioText.Put('}');
    }
    fOpen.pop_back();
    return error;
}

template <typename Text>
VError VJSONWriter::_AppendArray(const VJSONArray* inArray, Text& ioText)
{
    if (inArray == nullptr) {
        ioText.Put("undefined");
        return VE_OK;
    }
    VError error = _Open(inArray);
    if (error != VE_OK)
        return error;
    if (inArray->GetCount() == 0) {
        ioText.Put("[]");
        fOpen.pop_back();
        return VE_OK;
    }
    ioText.Put('[');
    IncrementLevel();
    const std::vector<VJSONValue>& values = inArray->GetValues();
    for (size_t i = 0; i < kAhead && i < values.size(); ++i)
        __builtin_prefetch(&values[i]);
    for (size_t i = 0; i < values.size(); ++i) {
        const VJSONValue& value = values[i];
        PrefetchItems(values, i);
        if (i > 0)
            ioText.Put(',');
        _AppendLinePrefix(ioText);
        error = _AppendValue(value, ioText);
        if (error != VE_OK)
            break;
    }
    DecrementLevel();
    _AppendLinePrefix(ioText);
    ioText.Put(']');
    fOpen.pop_back();
    return error;
}

namespace {

// The text written, or the writer's error; the string changes only on success.
VError Commit(VError inError, const Sink<std::u16string>& inText, VString& outText)
{
    if (inError != VE_OK)
        return inError;
    if (inText.GetSize() > static_cast<size_t>(kMAX_VString_Length))
        return vThrowError(VE_JSON_JOIN_FAILED);
    VString text;
    text.FromUniChars(reinterpret_cast<const uint16_t*>(inText.GetData()), static_cast<int32_t>(inText.GetSize()));
    if (text.GetLength() != static_cast<int32_t>(inText.GetSize()))
        return vThrowError(VE_JSON_JOIN_FAILED);
    outText.FromString(text);
    return VE_OK;
}

} // namespace

VError VJSONWriter::StringifyValue(const VJSONValue& inValue, VString& outText)
{
    Sink<std::u16string> sink;
    return Commit(_AppendValue(inValue, sink), sink, outText);
}

VError VJSONWriter::StringifyValueToUTF8(const VJSONValue& inValue, std::string& outText)
{
    Sink<std::string> sink;
    const VError error = _AppendValue(inValue, sink);
    if (error == VE_OK) {
        std::string text;
        sink.AppendTo(text);
        outText.swap(text);
    }
    return error;
}

VError VJSONWriter::StringifyObject(const VJSONObject* inObject, VString& outText)
{
    Sink<std::u16string> sink;
    return Commit(_AppendObject(inObject, sink), sink, outText);
}

VError VJSONWriter::StringifyArray(const VJSONArray* inArray, VString& outText)
{
    Sink<std::u16string> sink;
    return Commit(_AppendArray(inArray, sink), sink, outText);
}

} // namespace qurn

namespace qurn {

VError VJSONValue::Stringify(VString& outText, uint32_t inOptions) const
{
    VJSONWriter writer(inOptions);
    return writer.StringifyValue(*this, outText);
}

} // namespace qurn
