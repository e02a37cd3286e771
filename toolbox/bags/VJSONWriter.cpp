#include "VJSONWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <type_traits>

#include "UnicodeCodecs_p.h"
#include "VErrorBase.h"
#include "VJSONImporter.h"
#include "VJSONObject.h"
#include "VJSONValue.h"

namespace qurn {

namespace {

// The text being written: UTF-16 units for a std::u16string, UTF-8 bytes for
// a std::string (below). Writers put units through a pointer after one room
// check per piece; the buffer grows by doubling with realloc, which neither
// fills the new room nor, for large buffers, copies the text. AppendTo hands
// the text over.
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

// UTF-8 text is written straight into the string handed back (no copy at
// the end). Its first room is the size of the last UTF-8 text this thread
// wrote (at least 4 KiB, at most 64 MiB), so that writing documents of
// similar size again does not grow the string step by step; growth doubles.
thread_local size_t tLastUTF8Size = 0;

template <>
class Sink<std::string> {
public:
    using Unit = char;

    Sink()
    {
        constexpr size_t kMostFirstRoom = size_t{64} << 20;
        const size_t last = std::min(tLastUTF8Size, kMostFirstRoom);
        fText.resize(std::max<size_t>(last + last / 8, 4096));
    }
    Sink(const Sink&) = delete;
    Sink& operator=(const Sink&) = delete;

    char* Room(size_t inCount)
    {
        if (fText.size() - fUsed < inCount)
            fText.resize(std::max(fText.size() * 2, fUsed + inCount));
        return fText.data() + fUsed;
    }
    void Done(const char* inEnd) { fUsed = static_cast<size_t>(inEnd - fText.data()); }

    void Put(char inChar)
    {
        *Room(1) = inChar;
        ++fUsed;
    }
    void Put(const char* inText, size_t inCount)
    {
        std::memcpy(Room(inCount), inText, inCount);
        fUsed += inCount;
    }
    template <size_t N>
    void Put(const char (&inLiteral)[N])
    {
        Put(inLiteral, N - 1);
    }

    // Hands the text over; the sink is empty after. A text far smaller than
    // its room (after a larger one) is copied into a string of its size.
    void MoveTo(std::string& outText)
    {
        fText.resize(fUsed);
        if (fUsed < fText.capacity() / 2)
            fText.shrink_to_fit();
        tLastUTF8Size = fUsed;
        outText.swap(fText);
        fText.clear();
        fUsed = 0;
    }
    const char* GetData() const { return fText.data(); }
    size_t GetSize() const { return fUsed; }

private:
    std::string fText;
    size_t fUsed = 0;
};

constexpr char kHexDigits[] = "0123456789ABCDEF";

// One unit written as it stands in UTF-16; in UTF-8 a whole character, a
// surrogate pair joined, and a lone surrogate, which UTF-8 cannot carry, as
// an escape (\uD800) so that the text reads back the same, or as U+FFFD
// where nothing is escaped (as the whole-text conversion writes it). Answers
// the units of input taken; at most six units of output.
inline size_t PutUnit(const uint16_t* inUnits, size_t, bool, char16_t*& ioOut)
{
    *ioOut++ = static_cast<char16_t>(*inUnits);
    return 1;
}

inline size_t PutUnit(const uint16_t* inUnits, size_t inLeft, bool inEscape, char*& ioOut)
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
        if (inEscape) {
            ioOut[0] = '\\';
            ioOut[1] = 'u';
            for (int i = 0; i < 4; ++i)
                ioOut[2 + i] = kHexDigits[(unit >> (12 - 4 * i)) & 0xF];
            ioOut += 6;
            return 1;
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
            i += PutUnit(inUnits + i, inCount - i, inEscape, out);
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
            out[3] = static_cast<Unit>(kHexDigits[unit >> 4]);
            out[4] = static_cast<Unit>(kHexDigits[unit & 0xF]);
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
// usually not touched. Along a container's items the reads are staged so
// that each arrives before it is needed: the container header of the item
// four steps ahead, its items three ahead, what those point to (texts, inner
// containers' headers) two ahead, and the inner containers' items one ahead.
// Deeper levels follow from the inner loops. The helpers are always inlined:
// a call to one, which only reads, would be dropped as having no effect.
constexpr size_t kAhead = 8;
// The most bytes of one container's items asked for at once.
constexpr size_t kItemBytes = 1024;

template <typename Item>
inline const VJSONValue& ValueOf(const Item& inItem)
{
    if constexpr (std::is_same_v<Item, VJSONValue>)
        return inItem;
    else
        return inItem.fValue;
}

// The lines of a container's items, up to kItemBytes.
template <typename Item>
[[gnu::always_inline]] inline void PrefetchLines(const std::vector<Item>& inItems)
{
    const char* begin = reinterpret_cast<const char*>(inItems.data());
    const size_t bytes = std::min<size_t>(inItems.size() * sizeof(Item), kItemBytes);
    for (size_t at = 0; at < bytes; at += 64)
        __builtin_prefetch(begin + at);
}

// The container header of a value.
[[gnu::always_inline]] inline void PrefetchHeader(const VJSONValue& inValue)
{
    if (inValue.IsObject())
        __builtin_prefetch(inValue.GetObject());
    else if (inValue.IsArray())
        __builtin_prefetch(inValue.GetArray());
}

// The stages below, each for the items of a container.
enum class Stage { kLines, kTargets, kInnerLines };

template <Stage S>
[[gnu::always_inline]] inline void PrefetchStage(const VJSONValue& inValue);

template <Stage S, typename Item>
[[gnu::always_inline]] inline void PrefetchStage(const std::vector<Item>& inItems);

// A stage for the items of a value's container (nothing for other kinds).
template <Stage S>
[[gnu::always_inline]] inline void PrefetchStage(const VJSONValue& inValue)
{
    if (const VJSONObject* object = inValue.GetObject())
        PrefetchStage<S>(object->GetMembers());
    else if (const VJSONArray* array = inValue.GetArray())
        PrefetchStage<S>(array->GetValues());
}

// What one item points to: its text (and a member's name) or its
// container's header.
[[gnu::always_inline]] inline void PrefetchTarget(const VJSONValue& inValue)
{
    if (inValue.IsString())
        __builtin_prefetch(inValue.GetInlineString().fString);
    else
        PrefetchHeader(inValue);
}

// kLines: the items' lines, the container's header already asked for.
// kTargets: what they point to, their lines already asked for. kInnerLines:
// the items of the containers they hold, those headers already asked for.
template <Stage S, typename Item>
[[gnu::always_inline]] inline void PrefetchStage(const std::vector<Item>& inItems)
{
    if constexpr (S == Stage::kLines) {
        PrefetchLines(inItems);
    } else {
        const size_t count = std::min<size_t>(inItems.size(), kItemBytes / sizeof(Item));
        for (size_t i = 0; i < count; ++i) {
            if constexpr (S == Stage::kInnerLines) {
                PrefetchStage<Stage::kLines>(ValueOf(inItems[i]));
            } else {
                if constexpr (!std::is_same_v<Item, VJSONValue>)
                    __builtin_prefetch(inItems[i].fName.GetInlineString().fString);
                PrefetchTarget(ValueOf(inItems[i]));
            }
        }
    }
}

// At the start of a container's items.
template <typename Item>
[[gnu::always_inline]] inline void PrefetchFirst(const std::vector<Item>& inItems)
{
    PrefetchLines(inItems);
    for (size_t i = 0; i < 4 && i < inItems.size(); ++i)
        PrefetchTarget(ValueOf(inItems[i]));
}

// Before item inAt is written.
template <typename Item>
[[gnu::always_inline]] inline void PrefetchItems(const std::vector<Item>& inItems, size_t inAt)
{
    const size_t count = inItems.size();
    if (inAt + kAhead < count && (inAt + kAhead) * sizeof(Item) >= kItemBytes)
        __builtin_prefetch(&inItems[inAt + kAhead]);
    if (inAt + 4 < count)
        PrefetchTarget(ValueOf(inItems[inAt + 4]));
    if (inAt + 3 < count)
        PrefetchStage<Stage::kLines>(ValueOf(inItems[inAt + 3]));
    if (inAt + 2 < count)
        PrefetchStage<Stage::kTargets>(ValueOf(inItems[inAt + 2]));
    if (inAt + 1 < count)
        PrefetchStage<Stage::kInnerLines>(ValueOf(inItems[inAt + 1]));
}

// Whole numbers below 10^14 in magnitude (not -0), written as
// VString::FormatRealRoundTrip writes them: all their digits.
constexpr char kDigitPairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                               "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                               "8081828384858687888990919293949596979899";

inline bool IsSmallWhole(double inNumber)
{
    return inNumber > -1e14 && inNumber < 1e14 && inNumber == static_cast<double>(static_cast<int64_t>(inNumber)) &&
           !(inNumber == 0 && std::signbit(inNumber));
}

// Writes the digits of a whole number below 10^14 in magnitude; answers
// their count (at most 15 with the sign).
inline size_t FormatWhole(int64_t inNumber, char* outText)
{
    char* out = outText;
    uint64_t magnitude = static_cast<uint64_t>(inNumber);
    if (inNumber < 0) {
        *out++ = '-';
        magnitude = 0 - magnitude;
    }
    size_t count = 1;
    for (uint64_t bound = 10; count < 14 && magnitude >= bound; bound *= 10)
        ++count;
    char* at = out + count;
    while (magnitude >= 100) {
        const size_t pair = static_cast<size_t>(magnitude % 100) * 2;
        magnitude /= 100;
        at -= 2;
        at[0] = kDigitPairs[pair];
        at[1] = kDigitPairs[pair + 1];
    }
    if (magnitude >= 10) {
        at[-2] = kDigitPairs[magnitude * 2];
        at[-1] = kDigitPairs[magnitude * 2 + 1];
    } else {
        at[-1] = static_cast<char>('0' + magnitude);
    }
    return static_cast<size_t>(out - outText) + count;
}

// The JSON text of a finite number; at most VString::kRealTextRoom bytes.
inline size_t FormatNumber(double inNumber, char* outText)
{
    if (IsSmallWhole(inNumber))
        return FormatWhole(static_cast<int64_t>(inNumber), outText);
    return static_cast<size_t>(VString::FormatRealRoundTrip(inNumber, outText));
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

template <typename Write>
VError VJSONWriter::_Guarded(Write inWrite)
{
    // Memory running out leaves the writer as it was: its level, line prefix
    // and open containers.
    const int32_t level = fLevel;
    const size_t open = fOpen.size();
    try {
        return inWrite();
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    while (fLevel > level)
        DecrementLevel();
    fOpen.resize(open);
    return vThrowError(VE_MEMORY_FULL);
}

VError VJSONWriter::AppendValue(const VJSONValue& inValue, std::u16string& ioText)
{
    return _Guarded([&] {
        Sink<std::u16string> sink;
        const VError error = _AppendValue(inValue, sink);
        sink.AppendTo(ioText);
        return error;
    });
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
        } else if constexpr (std::is_same_v<Text, Sink<std::string>>) {
            char* out = ioText.Room(VString::kRealTextRoom);
            ioText.Done(out + FormatNumber(number, out));
        } else {
            char text[VString::kRealTextRoom];
            ioText.Put(text, FormatNumber(number, text));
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
        PrefetchFirst(members);
        bool first = true;
        for (size_t i = 0; i < members.size(); ++i) {
            const VJSONObject::Member& member = members[i];
            PrefetchItems(members, i);
            if (VJSONObject::IsHole(member))
                continue;
            if (!first)
                ioText.Put(',');
            first = false;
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
    PrefetchFirst(values);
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
    return _Guarded([&] {
        Sink<std::u16string> sink;
        return Commit(_AppendValue(inValue, sink), sink, outText);
    });
}

VError VJSONWriter::StringifyValueToUTF8(const VJSONValue& inValue, std::string& outText)
{
    return _Guarded([&] {
        Sink<std::string> sink;
        const VError error = _AppendValue(inValue, sink);
        if (error == VE_OK)
            sink.MoveTo(outText);
        return error;
    });
}

VError VJSONWriter::StringifyObject(const VJSONObject* inObject, VString& outText)
{
    return _Guarded([&] {
        Sink<std::u16string> sink;
        return Commit(_AppendObject(inObject, sink), sink, outText);
    });
}

VError VJSONWriter::StringifyArray(const VJSONArray* inArray, VString& outText)
{
    return _Guarded([&] {
        Sink<std::u16string> sink;
        return Commit(_AppendArray(inArray, sink), sink, outText);
    });
}

} // namespace qurn

namespace qurn {

VError VJSONValue::Stringify(VString& outText, uint32_t inOptions) const
{
    VJSONWriter writer(inOptions);
    return writer.StringifyValue(*this, outText);
}

} // namespace qurn
