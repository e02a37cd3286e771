/*
 * Turns JSON text in UTF-16 into VJSONValue trees by recursive descent. Parse reads one value:
 * _Scan delivers a token, _ParseFromToken picks the object, array or scalar reader, and the two
 * container readers come back to it for what they hold. All of them share the cursor, the scratch
 * text fToken, and the fMembers and fElements stacks, on which nested containers pile up their
 * items. A syntax error pushes a specific error, then one with the line and position, and comes
 * back as VE_JSON_MALFORMED. Without kJSONStrict the reader also takes bare words as names and
 * strings, and ignores text after the value.
 */
#include "VJSONImporter.h"

#include <charconv>
#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <new>

#include "VErrorBase.h"
#include "VJSONObject.h"
#include "VJSONValue.h"
#include "VLong.h"
#include "VTask.h"
#include "VValueBag.h"

namespace qurn {

namespace {

// In lenient mode _ParseNumber takes this unit as an exponent's sign, and JSONWordToReal turns it
// into '-'. A word that starts with it is not tried as a number.
constexpr uint16_t kMinusSign = 0x2212;
constexpr uint16_t kByteOrderMark = 0xFEFF;

// Narrower than the tokenizer's own test, which skips every unit below 33; strict mode uses this
// one to refuse the others.
bool IsJSONSpace(uint16_t inUnit) { return inUnit == ' ' || inUnit == '\t' || inUnit == '\n' || inUnit == '\r'; }

// Every unit listed here is either skipped as space or handled by the switch in _Scan before a
// bare word starts, so a bare word has at least one unit and the scan always moves on.
bool EndsBareWord(uint16_t inUnit)
{
    return inUnit < 33 || inUnit == '"' || inUnit == '{' || inUnit == '}' || inUnit == '[' || inUnit == ']' ||
           inUnit == ',' || inUnit == ':';
}

// Gives 0 to 15, or -1 for a unit that is no hex digit: 'B' gives 1 + 10 = 11.
int HexDigit(uint16_t inUnit)
{
    if (inUnit >= '0' && inUnit <= '9')
        return inUnit - '0';
    if (inUnit >= 'A' && inUnit <= 'F')
        return inUnit - 'A' + 10;
    if (inUnit >= 'a' && inUnit <= 'f')
        return inUnit - 'a' + 10;
    return -1;
}

bool IsDigit(uint16_t inUnit) { return inUnit >= '0' && inUnit <= '9'; }

VString Units(const uint16_t* inUnits, int32_t inCount)
{
    VString text;
    text.FromUniChars(inUnits, inCount);
    return text;
}

VString Units(const std::u16string& inText)
{
    return Units(reinterpret_cast<const uint16_t*>(inText.data()), static_cast<int32_t>(inText.size()));
}

// "U+000B": how a unit that cannot be shown is named in errors.
VString UnitName(uint16_t inUnit)
{
    static const char kHex[] = "0123456789ABCDEF";
    // Each index is four bits wide, so it stays within kHex: 0x000B splits into 0, 0, 0 and 11,
    // which gives "U+000B".
    char text[7] = {'U', '+', kHex[inUnit >> 12], kHex[(inUnit >> 8) & 15], kHex[(inUnit >> 4) & 15],
                    kHex[inUnit & 15], 0};
    return VString(text);
}

locale_t CNumericLocale()
{
    // Made on first use and kept for the life of the process. Plain strtod would follow the
    // process locale, where the decimal separator may be a comma.
    static locale_t sLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return sLocale;
}

// Gives no result of its own: the callers return their error code whether or not an error object
// could be made.
void PushParameters(VError inError, std::initializer_list<std::pair<const char*, const VValueSingle*>> inParameters)
{
    VErrorBase* error = new VErrorBase(inError, 0);
    if (error == nullptr)
        return;
    for (const auto& [name, value] : inParameters)
        error->GetBag()->SetAttribute(StPackedDictionaryKey(name), *value);
    VTask::PushRetainedError(error);
}

} // namespace

// Each text is built on first use and never deleted, so the reference handed out stays valid even
// while static objects are being destroyed at exit.
#define QURN_JSON_TEXT(name, text)                                                                                     \
    const VString& VJSONImporter::name()                                                                               \
    {                                                                                                                  \
        static const VString* const value = new VString(text);                                                         \
        return *value;                                                                                                 \
    }
QURN_JSON_TEXT(sExpectedValue, "\" 0-9 null true false { [")
QURN_JSON_TEXT(sExpectedElement, "\" 0-9 null true false { [ ]")
QURN_JSON_TEXT(sExpectedAfterMember, "} ,")
QURN_JSON_TEXT(sExpectedAfterElement, "] ,")
QURN_JSON_TEXT(sExpectedFirstMember, "\" }")
QURN_JSON_TEXT(sExpectedName, "\"")
QURN_JSON_TEXT(sExpectedColon, ":")
QURN_JSON_TEXT(sExpectedNumber, "+- 0-9 eE")
#undef QURN_JSON_TEXT

double JSONWordToReal(const uint16_t* inUnits, int32_t inCount)
{
    // A number word is ASCII but for U+2212; anything else ends the number.
    char small[64];
    std::string large;
    char* bytes = small;
    // The terminating zero needs a place too: 63 units still fit the small buffer, 64 go to the
    // string.
    if (inCount >= static_cast<int32_t>(sizeof(small))) {
        large.resize(static_cast<size_t>(inCount) + 1);
        bytes = large.data();
    }
    int32_t n = 0;
    for (; n < inCount; ++n) {
        const uint16_t unit = inUnits[n] == kMinusSign ? uint16_t('-') : inUnits[n];
        if (unit == 0 || unit > 0x7F)
            break;
        bytes[n] = static_cast<char>(unit);
    }
    // strtod_l below reads up to this zero, whereas from_chars is given the end explicitly.
    bytes[n] = 0;
    double value = 0;
    const auto [end, error] = std::from_chars(bytes, bytes + n, value);
    if (error == std::errc() && end != bytes)
        return value;
    // Out of range, or a form from_chars does not take (a leading '.' after
    // '-'): strtod in the C locale gives infinities, zeros and the rest.
    char* stop = nullptr;
    // For example 1e999 is out of range for from_chars and becomes infinity here.
    value = strtod_l(bytes, &stop, CNumericLocale());
    return stop == bytes ? 0.0 : value;
}

// fStart points into the importer's own fText, so that text must not change while the importer is
// in use.
VJSONImporter::VJSONImporter(const VString& inText, uint32_t inOptions)
    : fText(inText), fOptions(inOptions), fLength(fText.GetLength()), fStart(fText.GetCPointer())
{
    // The mark is stepped over by moving the start, so every place, and with it the position in
    // errors, counts from the unit after it.
    if (fLength > 0 && fStart[0] == kByteOrderMark) {
        ++fStart;
        --fLength;
    }
}

VJSONImporter::~VJSONImporter() = default;

void VJSONImporter::GetLineAndPosition(const uint16_t* inText, int32_t inLength, int32_t inPlace, int32_t& outLine,
                                       int32_t& outPosition, bool inSkipSpace)
{
    int32_t place = inPlace;
    // A token's start is noted before the white space in front of it; skipping that space here
    // makes the error point at the token itself.
    while (inSkipSpace && place < inLength && inText[place] < 33)
        ++place;
    int32_t feeds = 0;
    int32_t returns = 0;
    int32_t afterFeed = 0;
    int32_t afterReturn = 0;
    for (int32_t i = 0; i < place; ++i) {
        if (inText[i] == '\n') {
            ++feeds;
            afterFeed = i + 1;
        } else if (inText[i] == '\r') {
            ++returns;
            afterReturn = i + 1;
        }
    }
    outLine = std::max(feeds, returns) + 1;
    const int32_t lineStart = feeds > returns ? afterFeed : afterReturn;
    outPosition = place - lineStart + 1;
}

// Adds the place to the specific error its callers have pushed just before. Its return value is
// theirs too, so a parse reports VE_JSON_MALFORMED for any syntax error, and the details are in
// the pushed errors.
VError VJSONImporter::_ThrowErrorMalformed()
{
    int32_t line = 0;
    int32_t position = 0;
    GetLineAndPosition(fStart, fLength, fTokenStart, line, position, !fExactPlace);
    // Holds for one error only; left set, it would stop the next one from skipping white space.
    fExactPlace = false;
    VString source("");
    if (!fSource.IsEmpty()) {
        source.FromString(fSource);
        source.AppendString(VString(", "));
    }
    const VLong lineValue(line);
    const VLong positionValue(position);
    PushParameters(VE_JSON_MALFORMED, {{"source", &source}, {"line", &lineValue}, {"position", &positionValue}});
    return VE_JSON_MALFORMED;
}

VError VJSONImporter::_ThrowErrorInvalidToken(const VString& inFound, const VString& inExpected)
{
    // An empty found text stands for the end of the input: _TokenToString gives it for jsonNone,
    // and _GetStartTokenFirstChar when only white space is left.
    PushParameters(inFound.IsEmpty() ? VE_JSON_UNEXPECTED_END : VE_JSON_UNEXPECTED_TOKEN,
                   {{"found", &inFound}, {"expected", &inExpected}});
    return _ThrowErrorMalformed();
}

VError VJSONImporter::_ThrowErrorUnterminated()
{
    const VString token("\"");
    PushParameters(VE_JSON_UNTERMINATED_STRING, {{"token", &token}});
    return _ThrowErrorMalformed();
}

VError VJSONImporter::_ThrowErrorExtraComma(const VString& inToken)
{
    PushParameters(VE_JSON_EXTRA_COMMA, {{"token", &inToken}});
    return _ThrowErrorMalformed();
}

// For errors about a unit inside a token or about white space. The place must be taken exactly,
// since a refused control unit is itself below 33 and would otherwise be skipped.
VError VJSONImporter::_ThrowErrorAt(int32_t inPlace, const VString& inFound, const VString& inExpected)
{
    fTokenStart = inPlace;
    fExactPlace = true;
    return _ThrowErrorInvalidToken(inFound, inExpected);
}

VString VJSONImporter::_TokenToString(JsonToken inToken)
{
    // Indexed by the token's value, so the order must follow the JsonToken enumeration. A value
    // outside the range gives the empty text.
    static const char* const kTexts[] = {"", "{", "}", "[", "]", ",", ":", "\""};
    const int32_t index = (inToken >= jsonNone && inToken <= jsonString) ? inToken : 0;
    return VString(kTexts[index]);
}

// _TokenToString can only show a quote for a jsonString token, even for a bare word. This reads
// the text instead, so that {"a" 1} reports 1 as found where the colon was expected.
VString VJSONImporter::_GetStartTokenFirstChar() const
{
    int32_t place = fTokenStart;
    while (place < fLength && fStart[place] < 33)
        ++place;
    return place < fLength ? Units(fStart + place, 1) : VString("");
}

VError VJSONImporter::EnterContainer(JsonToken inOpening)
{
    // Containers are read by recursion, so this limit bounds the use of the call stack. A refused
    // container is not counted, which is why the callers return at once without LeaveContainer;
    // after a success they must call it on every way out.
    if (fDepth >= kJSONMaxDepth)
        return _ThrowErrorInvalidToken(_TokenToString(inOpening), sExpectedValue());
    ++fDepth;
    return VE_OK;
}

// --- tokenizer

VJSONImporter::JsonToken VJSONImporter::GetNextJSONToken(VString& outToken, bool* outIsString, VError* outError)
{
    // fToken serves as scratch space and is emptied by the scan, so outToken is empty for
    // punctuation.
    const JsonToken token = _Scan(&fToken, outIsString, outError);
    outToken.FromUniChars(reinterpret_cast<const uint16_t*>(fToken.data()), static_cast<int32_t>(fToken.size()));
    return token;
}

VJSONImporter::JsonToken VJSONImporter::GetNextJSONToken(VError* outError)
{
    return _Scan(nullptr, nullptr, outError);
}

// Leaves outError alone unless something is wrong, so callers set it to VE_OK first. They must
// check it before the token, because jsonNone means both an error and the end of the text.
VJSONImporter::JsonToken VJSONImporter::_Scan(std::u16string* outText, bool* outIsString, VError* outError)
{
    if (outText != nullptr)
        outText->clear();
    if (outIsString != nullptr)
        *outIsString = false;
    // Taken before white space is skipped; the error functions step over that space when they need
    // the token's own place.
    fTokenStart = fCursor;
    const bool strict = (fOptions & kJSONStrict) != 0;
    while (fCursor < fLength && fStart[fCursor] < 33) {
        if (strict && outError != nullptr && !IsJSONSpace(fStart[fCursor])) {
            *outError = _ThrowErrorAt(fCursor, UnitName(fStart[fCursor]), VString("space tab LF CR"));
            return jsonNone;
        }
        ++fCursor;
    }
    if (fCursor >= fLength)
        return jsonNone;
    const uint16_t unit = fStart[fCursor];
    switch (unit) {
    case '{': ++fCursor; return jsonBeginObject;
    case '}': ++fCursor; return jsonEndObject;
    case '[': ++fCursor; return jsonBeginArray;
    case ']': ++fCursor; return jsonEndArray;
    case ',': ++fCursor; return jsonSeparator;
    case ':': ++fCursor; return jsonAssignment;
    case '"':
        ++fCursor;
        // Quoted strings and bare words both come back as jsonString; this flag alone tells them
        // apart, so that "true" in quotes stays a string.
        if (outIsString != nullptr)
            *outIsString = true;
        return _ScanString(outText, outError);
    default: break;
    }
    // A bare word; the unit that ends it is left for the next token (white
    // space is skipped there).
    const int32_t begin = fCursor;
    while (fCursor < fLength && !EndsBareWord(fStart[fCursor]))
        ++fCursor;
    if (outText != nullptr)
        outText->assign(reinterpret_cast<const char16_t*>(fStart + begin), static_cast<size_t>(fCursor - begin));
    return jsonString;
}

// Starts just after the opening quote and leaves the cursor after the closing one. Without outText
// the string is only passed over: its escapes are neither decoded nor checked.
VJSONImporter::JsonToken VJSONImporter::_ScanString(std::u16string* outText, VError* outError)
{
    const bool strict = (fOptions & kJSONStrict) != 0;
    const bool checking = strict && outError != nullptr && outText != nullptr;
    const uint16_t* text = fStart;
    while (true) {
        // A run of plain units in one step.
        const int32_t run = fCursor;
        while (fCursor < fLength) {
            const uint16_t unit = text[fCursor];
            if (unit == '"' || unit == '\\' || unit < 0x20)
                break;
            ++fCursor;
        }
        if (outText != nullptr && fCursor > run)
            outText->append(reinterpret_cast<const char16_t*>(text + run), static_cast<size_t>(fCursor - run));
        if (fCursor >= fLength)
            break; // unterminated
        const uint16_t unit = text[fCursor++];
        if (unit == '"')
            return jsonString;
        if (unit != '\\') { // a control unit
            if (checking) {
                *outError = _ThrowErrorAt(fCursor - 1, UnitName(unit), VString("\\u"));
                return jsonNone;
            }
            // Lenient mode keeps raw control units in the string, except zero, which is dropped.
            if (unit != 0 && outText != nullptr)
                outText->push_back(static_cast<char16_t>(unit));
            continue;
        }
        if (fCursor >= fLength)
            break; // a backslash at the end
        const uint16_t escape = text[fCursor++];
        if (outText == nullptr)
            continue;
        // Stands for the quote, the backslash and the slash, and in lenient mode for unknown
        // escapes too: \q gives q.
        uint16_t decoded = escape;
        switch (escape) {
        case 'b': decoded = 0x08; break;
        case 'f': decoded = 0x0C; break;
        case 'n': decoded = 0x0A; break;
        case 'r': decoded = 0x0D; break;
        case 't': decoded = 0x09; break;
        case '"':
        case '\\':
        case '/': break;
        case 'u': {
            // Fewer than four units cannot hold the digits, so the string is treated as running
            // off the end of the text. This also keeps the loop below within the text.
            if (fLength - fCursor < 4) {
                fCursor = fLength;
                goto unterminated;
            }
            uint32_t value = 0;
            for (int32_t i = 0; i < 4; ++i) {
                const int digit = HexDigit(text[fCursor + i]);
                if (digit < 0 && checking) {
                    *outError = _ThrowErrorAt(fCursor - 2, Units(text + fCursor - 2, 6), VString("\\u 0-9 A-F a-f"));
                    return jsonNone;
                }
                if (digit >= 0) // an invalid digit is skipped
                    value = (value << 4) | static_cast<uint32_t>(digit);
            }
            fCursor += 4;
            decoded = static_cast<uint16_t>(value);
            break;
        }
        default:
            if (checking) {
                *outError = _ThrowErrorAt(fCursor - 2, Units(text + fCursor - 2, 2), VString("\\\" \\\\ \\/ \\b \\f \\n \\r \\t \\u"));
                return jsonNone;
            }
            break;
        }
        if (decoded != 0)
            outText->push_back(static_cast<char16_t>(decoded));
    }
unterminated:
    // Lenient mode accepts the end of the text as the end of the string and keeps what was read.
    if (strict) {
        if (outError != nullptr)
            *outError = _ThrowErrorUnterminated();
        return jsonNone;
    }
    return jsonString;
}

// --- values

VError VJSONImporter::ParseString(const VString& inText, VJSONValue& outValue, uint32_t inOptions)
{
    VJSONImporter importer(inText, inOptions);
    return importer.Parse(outValue);
}

VError VJSONImporter::Parse(VJSONValue& outValue)
{
    // After an error outValue may hold what was read so far: "[1,2,}" leaves an array of 1 and 2,
    // unless kJSONUndefinedOnError is set.
    VError error = _ParseValue(outValue, sExpectedValue());
    if (error == VE_OK && (fOptions & kJSONStrict) != 0) {
        // Only white space may follow the value.
        while (fCursor < fLength && IsJSONSpace(fStart[fCursor]))
            ++fCursor;
        if (fCursor < fLength) {
            const uint16_t unit = fStart[fCursor];
            error = _ThrowErrorAt(fCursor, unit < 33 ? UnitName(unit) : Units(fStart + fCursor, 1),
                                  VString("the end of the text"));
        }
    }
    if (error != VE_OK && (fOptions & kJSONUndefinedOnError) != 0)
        outValue.SetUndefined();
    return error;
}

VError VJSONImporter::_ParseValue(VJSONValue& outValue, const VString& inExpected)
{
    outValue.SetUndefined();
    VError error = VE_OK;
    bool isString = false;
    const JsonToken token = _Scan(&fToken, &isString, &error);
    if (error != VE_OK)
        return error;
    // At the end of the text the token is jsonNone without an error, which _ParseFromToken reports
    // as an unexpected end.
    return _ParseFromToken(token, isString, inExpected, outValue);
}

// Apart from _ParseValue because an array must look at the token first, to see whether it is the
// closing bracket. The text of a jsonString is taken from fToken, so no other scan into fToken may
// come between.
VError VJSONImporter::_ParseFromToken(JsonToken inToken, bool inIsString, const VString& inExpected,
                                      VJSONValue& outValue)
{
    switch (inToken) {
    case jsonBeginObject: return _ParseObject(outValue);
    case jsonBeginArray: return _ParseArray(outValue);
    case jsonString: return _StringToValue(fToken, inIsString, inExpected, outValue);
    default: return _ThrowErrorInvalidToken(_TokenToString(inToken), inExpected);
    }
}

namespace {

// A new empty container held by the value; false when it cannot be made.
template <class Container>
bool MakeContainer(VJSONValue& outValue, Container*& outContainer)
{
    outContainer = new Container();
    if (outContainer == nullptr)
        return false;
    outValue = VJSONValue(outContainer);
    // The value keeps a reference of its own, so outContainer stays usable only as long as
    // outValue holds the container.
    outContainer->Release();
    return true;
}

} // namespace

VError VJSONImporter::_ParseObject(VJSONValue& outValue)
{
    VError error = EnterContainer(jsonBeginObject);
    if (error != VE_OK)
        return error;
    VJSONObject* object = nullptr;
    if (!MakeContainer(outValue, object)) {
        LeaveContainer();
        return VE_MEMORY_FULL;
    }
    // fMembers is one stack for all open objects. A nested object adds its members above this mark
    // and removes them before it returns, so those from base on are this object's alone.
    const size_t base = fMembers.size();
    bool empty = true;
    bool isString = false;
    // Kept apart from fToken, which reading the member's value overwrites.
    std::u16string name;
    while (error == VE_OK) {
        JsonToken token = _Scan(&name, &isString, &error);
        if (error != VE_OK)
            break;
        if (token == jsonEndObject) {
            // Past the first member the loop comes round only after a comma, so a closing brace
            // here follows one, as in {"a":1,}.
            if (!empty)
                error = _ThrowErrorExtraComma(_TokenToString(token));
            break;
        }
        if (token != jsonString) {
            error = _ThrowErrorInvalidToken(_TokenToString(token), empty ? sExpectedFirstMember() : sExpectedName());
            break;
        }
        if (!isString && (fOptions & kJSONStrict) != 0) {
            error = _ThrowErrorInvalidToken(Units(name), sExpectedName());
            break;
        }
        token = _Scan(nullptr, nullptr, &error);
        if (error != VE_OK)
            break;
        if (token != jsonAssignment) {
            error = _ThrowErrorInvalidToken(_GetStartTokenFirstChar(), sExpectedColon());
            break;
        }
        VJSONValue value;
        error = _ParseValue(value, sExpectedValue());
        // The value is dropped with whatever it had read: in an array, "[1,[2,}" likewise leaves
        // only the 1.
        if (error != VE_OK)
            break;
        // Looked up after the value is parsed: the reference is to a cache slot or to fUncached,
        // and texts read within the value could replace either.
        const VJSONValue& key = _SharedText(name);
        if (!key.IsString()) {
            error = VE_MEMORY_FULL;
            break;
        }
        try {
            fMembers.push_back(VJSONObject::Member{key, std::move(value)});
        } catch (const std::bad_alloc&) {
            error = VE_MEMORY_FULL;
            break;
        }
        empty = false;
        token = _Scan(nullptr, nullptr, &error);
        if (error != VE_OK || token == jsonEndObject)
            break;
        if (token != jsonSeparator)
            error = _ThrowErrorInvalidToken(_TokenToString(token), sExpectedAfterMember());
    }
    // The members read go into the object, after an error too; a repeated
    // name replaces the value and keeps its first place.
    bool stored = object->ReserveMembers(fMembers.size() - base);
    for (size_t i = base; i < fMembers.size() && stored; ++i)
        stored = object->SetMember(std::move(fMembers[i].fName), std::move(fMembers[i].fValue));
    // Takes the stack back to where the enclosing object left it, also when storing stopped early.
    fMembers.erase(fMembers.begin() + static_cast<ptrdiff_t>(base), fMembers.end());
    // A parse error found earlier takes precedence over a failure to store.
    if (!stored && error == VE_OK)
        error = VE_MEMORY_FULL;
    LeaveContainer();
    return error;
}

VError VJSONImporter::_ParseArray(VJSONValue& outValue)
{
    VError error = EnterContainer(jsonBeginArray);
    if (error != VE_OK)
        return error;
    VJSONArray* array = nullptr;
    if (!MakeContainer(outValue, array)) {
        LeaveContainer();
        return VE_MEMORY_FULL;
    }
    // Works as fMembers does for objects: nested arrays put their elements above this mark and
    // remove them again, so the size equals base exactly while this array has no element.
    const size_t base = fElements.size();
    bool isString = false;
    while (error == VE_OK) {
        JsonToken token = _Scan(&fToken, &isString, &error);
        if (error != VE_OK)
            break;
        const bool empty = fElements.size() == base;
        if (token == jsonEndArray) {
            if (!empty)
                error = _ThrowErrorExtraComma(_TokenToString(token));
            break;
        }
        if (token != jsonBeginObject && token != jsonBeginArray && token != jsonString) {
            error = _ThrowErrorInvalidToken(_TokenToString(token), empty ? sExpectedElement() : sExpectedValue());
            break;
        }
        VJSONValue value;
        error = _ParseFromToken(token, isString, sExpectedElement(), value);
        if (error != VE_OK)
            break;
        try {
            fElements.push_back(std::move(value));
        } catch (const std::bad_alloc&) {
            error = VE_MEMORY_FULL;
            break;
        }
        token = _Scan(nullptr, nullptr, &error);
        if (error != VE_OK || token == jsonEndArray)
            break;
        // The first unit is shown rather than the token, so [1 2] reports 2 as found.
        if (token != jsonSeparator)
            error = _ThrowErrorInvalidToken(_GetStartTokenFirstChar(), sExpectedAfterElement());
    }
    // The elements read go into the array, after an error too.
    bool stored = array->Reserve(fElements.size() - base);
    for (size_t i = base; i < fElements.size() && stored; ++i)
        stored = array->Push(std::move(fElements[i]));
    fElements.erase(fElements.begin() + static_cast<ptrdiff_t>(base), fElements.end());
    if (!stored && error == VE_OK)
        error = VE_MEMORY_FULL;
    LeaveContainer();
    return error;
}

// Checks the form only; JSONWordToReal makes the value. Fractions and exponents need at least one
// digit in both modes, so "1." and "1e" fail.
bool VJSONImporter::_ParseNumber(const std::u16string& inWord) const
{
    const bool strict = (fOptions & kJSONStrict) != 0;
    const size_t n = inWord.size();
    size_t i = 0;
    if (i < n && inWord[i] == '-')
        ++i;
    // A leading zero ends the whole part, so in "01" the 1 is left over and the last test refuses
    // the word, in lenient mode too.
    if (i < n && inWord[i] == '0') {
        ++i;
    } else {
        const size_t digits = i;
        while (i < n && IsDigit(inWord[i]))
            ++i;
        // Lenient mode lets the whole part be missing, as in "-.5".
        if (strict && i == digits)
            return false;
    }
    if (i < n && inWord[i] == '.') {
        ++i;
        const size_t digits = i;
        while (i < n && IsDigit(inWord[i]))
            ++i;
        if (i == digits)
            return false;
    }
    if (i < n && (inWord[i] == 'e' || inWord[i] == 'E')) {
        ++i;
        if (i < n && (inWord[i] == '+' || inWord[i] == '-' || (!strict && inWord[i] == kMinusSign)))
            ++i;
        const size_t digits = i;
        while (i < n && IsDigit(inWord[i]))
            ++i;
        if (i == digits)
            return false;
    }
    return i == n;
}

VError VJSONImporter::_StringToValue(const std::u16string& inToken, bool inIsString, const VString& inExpected,
                                     VJSONValue& outValue)
{
    if (inIsString) {
        outValue = _SharedText(inToken);
        return VE_OK;
    }
    if (inToken == u"true") {
        outValue.SetBool(true);
        return VE_OK;
    }
    if (inToken == u"false") {
        outValue.SetBool(false);
        return VE_OK;
    }
    if (inToken == u"null") {
        outValue.SetNull();
        return VE_OK;
    }
    // A bare word that starts like a number must be one: 12ab is an error even in lenient mode,
    // whereas ab12 and +5 become strings there.
    if (!inToken.empty() && (inToken[0] == '-' || IsDigit(inToken[0]))) {
        if (!_ParseNumber(inToken))
            return _ThrowErrorInvalidToken(Units(inToken), sExpectedNumber());
        outValue.SetNumber(
            JSONWordToReal(reinterpret_cast<const uint16_t*>(inToken.data()), static_cast<int32_t>(inToken.size())));
        return VE_OK;
    }
    if ((fOptions & kJSONStrict) != 0)
        return _ThrowErrorInvalidToken(Units(inToken), inExpected);
    outValue = _SharedText(inToken);
    return VE_OK;
}

// Short texts, such as names repeated in many objects, share one value through a table with one
// place per slot; a different text that falls on the same slot replaces the old one. The result is
// valid only until the next call, so callers copy it, and a result that is no string means that
// memory ran out.
const VJSONValue& VJSONImporter::_SharedText(const std::u16string& inText)
{
    constexpr size_t kSlots = 512;
    constexpr size_t kLongest = 32;
    if (inText.size() <= kLongest) {
        try {
            if (fCache.empty())
                fCache.resize(kSlots);
            uint32_t hash = 2166136261u;
            for (const char16_t unit : inText)
                hash = (hash ^ unit) * 16777619u;
            // The mask picks the low nine bits, 0 to 511, and works because kSlots is a power of
            // two.
            CachedText& slot = fCache[hash & (kSlots - 1)];
            if (!slot.fValue.IsString() || slot.fText != inText) {
                // Cleared first: if either step below throws, the slot holds no string and cannot
                // be taken for the new text with the old value.
                slot.fValue.SetUndefined();
                slot.fText = inText;
                slot.fValue.SetString(Units(inText));
            }
            return slot.fValue;
        } catch (const std::bad_alloc&) {
            // Read without the cache.
        }
    }
    // For texts longer than 32 units, or when the cache could not get memory.
    fUncached.SetString(Units(inText));
    return fUncached;
}

} // namespace qurn

namespace qurn {

// With no options set the parse is lenient, and after an error this value keeps what was read so
// far.
VError VJSONValue::ParseFromString(const VString& inText) { return VJSONImporter::ParseString(inText, *this, 0); }

} // namespace qurn
