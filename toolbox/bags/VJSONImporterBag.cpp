// JSON object text read straight into a value bag, without JSON values.
#include <cerrno>
#include <cstdlib>
#include <string>

#include "StPackedDictionaryKey.h"
#include "VBoolean.h"
#include "VJSONImporter.h"
#include "VLong8.h"
#include "VReal.h"
#include "VValueBag.h"

namespace qurn {

// Reads one JSON object token by token and stores each member in a value bag as soon as its value
// is known. JSONObjectToBag takes the opening brace, then _ReadBagMembers loops over name, colon
// and value, sorting bare words with KindOfWord and WordToLong8. A nested object goes through
// _ReadChildBag, which runs _ReadBagMembers on a new bag, so the two recurse together. Both share
// the importer's cursor and start once the opening brace has been read.
static_assert(kBagMaxDepth == kJSONMaxDepth, "bags and JSON text nest equally deep");

namespace {

const StPackedDictionaryKey& ObjectMarkName()
{
    // Built on first use, so it does not depend on the order in which static objects of other
    // files are set up.
    static const StPackedDictionaryKey sKey("____objectunic");
    return sKey;
}

enum class WordKind { kInteger, kReal, kOther };

// The form of a bare word: a decimal integer, another JSON-like number
// (fraction, exponent, leading '+'), or neither.
WordKind KindOfWord(const VString& inWord)
{
    const uint16_t* p = inWord.GetCPointer();
    const int32_t n = inWord.GetLength();
    int32_t i = 0;
    if (i < n && (p[i] == '-' || p[i] == '+'))
        ++i;
    const int32_t digitsStart = i;
    while (i < n && p[i] >= '0' && p[i] <= '9')
        ++i;
    // Digits on either side of the point are enough: "5." and ".5" are reals, while "-" and "."
    // alone are kOther.
    bool digits = i > digitsStart;
    bool integer = true;
    if (i < n && p[i] == '.') {
        integer = false;
        ++i;
        const int32_t fraction = i;
        while (i < n && p[i] >= '0' && p[i] <= '9')
            ++i;
        digits = digits || i > fraction;
    }
    if (!digits)
        return WordKind::kOther;
    if (i < n && (p[i] == 'e' || p[i] == 'E')) {
        integer = false;
        ++i;
        if (i < n && (p[i] == '-' || p[i] == '+'))
            ++i;
        const int32_t exponent = i;
        while (i < n && p[i] >= '0' && p[i] <= '9')
            ++i;
        // An exponent sign or letter needs a digit after it, so "1e" and "1e+" stay plain words.
        if (i == exponent)
            return WordKind::kOther;
    }
    if (i != n)
        return WordKind::kOther;
    // A leading sign does not change the kind: "+5" and "-5" are kInteger, "5.0" and "5e0" are
    // kReal.
    return integer ? WordKind::kInteger : WordKind::kReal;
}

// The word as a 64-bit integer; false when it does not fit.
bool WordToLong8(const VString& inWord, int64_t& outValue)
{
    std::string ascii;
    // Narrowing each unit to char loses nothing here, because the caller passes only kInteger
    // words: an optional sign and ASCII digits.
    for (int32_t i = 0; i < inWord.GetLength(); ++i)
        ascii.push_back(static_cast<char>(inWord.GetCPointer()[i]));
    // strtoll sets errno on overflow but never clears it, so an older ERANGE would otherwise
    // reject a good number.
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(ascii.c_str(), &end, 10);
    if (errno == ERANGE || end != ascii.c_str() + ascii.size())
        return false;
    outValue = value;
    return true;
}

} // namespace

VError VJSONImporter::JSONObjectToBag(VValueBag& ioBag)
{
    VString text;
    VError error = VE_OK;
    const JsonToken token = GetNextJSONToken(text, nullptr, &error);
    if (error != VE_OK)
        return error;
    // A word is reported by its own text, any other token by the text of its kind.
    if (token != jsonBeginObject)
        return _ThrowErrorInvalidToken(token == jsonString ? text : _TokenToString(token), VString("{"));
    return _ReadBagMembers(ioBag);
}

VError VJSONImporter::_ReadChildBag(VValueBag& ioParent, const VString& inName, bool inMark)
{
    // Checked before the bag is created; this bounds the recursion. Each later exit must call
    // LeaveContainer once to keep the depth balanced.
    VError error = EnterContainer(jsonBeginObject);
    if (error != VE_OK)
        return error;
    VValueBag* child = new VValueBag();
    if (child == nullptr) {
        LeaveContainer();
        return vThrowError(VE_MEMORY_FULL);
    }
    // The mark tells a single object from an array of one: {"a":{}} gives a marked child "a",
    // {"a":[{}]} an unmarked one.
    if (inMark)
        child->SetAttribute(ObjectMarkName(), VBoolean(true));
    error = _ReadBagMembers(*child);
    LeaveContainer();
    // A child that failed partway is not attached, so its members do not reach the parent.
    if (error == VE_OK)
        ioParent.AddElement(StPackedDictionaryKey(inName), child);
    child->Release();
    return error;
}

VError VJSONImporter::_ReadBagMembers(VValueBag& ioBag)
{
    VError error = VE_OK;
    VString name;
    VString value;
    bool isString = false;
    bool first = true;
    JsonToken token = GetNextJSONToken(name, &isString, &error);
    while (error == VE_OK && token != jsonNone && token != jsonEndObject) {
        if (token != jsonString)
            return _ThrowErrorInvalidToken(_TokenToString(token), first ? sExpectedFirstMember() : sExpectedName());
        // The quoted flag is not checked for names, so {a:1} is read like {"a":1}.
        const StPackedDictionaryKey key(name);
        // An empty key from a non-empty name means the name was refused; a name that is itself
        // empty passes.
        if (key.GetKeyLength() == 0 && name.GetLength() > 0)
            return _ThrowErrorInvalidToken(name, sExpectedName()); // past 255 UTF-8 bytes
        token = GetNextJSONToken(&error);
        if (error != VE_OK)
            return error;
        if (token != jsonAssignment)
            return _ThrowErrorInvalidToken(_GetStartTokenFirstChar(), sExpectedColon());
        token = GetNextJSONToken(value, &isString, &error);
        if (error != VE_OK)
            return error;
        if (token == jsonBeginObject) {
            error = _ReadChildBag(ioBag, name, true);
        } else if (token == jsonBeginArray) {
            // Objects become children; every other token up to the first
            // "]" (that of a nested array included) is skipped.
            while (error == VE_OK) {
                // A bracket inside a quoted string belongs to that string's token, so it does not
                // end the array.
                token = GetNextJSONToken(&error);
                if (error != VE_OK || token == jsonNone || token == jsonEndArray)
                    break;
                if (token == jsonBeginObject)
                    error = _ReadChildBag(ioBag, name, false);
            }
        } else if (token == jsonString) {
            // Tested before the value's form, so a bare 12 or null is kept here as text.
            if (name.EqualToUSASCIICString("__CDATA")) {
                ioBag.SetAttribute(VValueBag::CDataAttributeName(), value);
            } else if (isString) {
                // Quoted text is never converted: "12" and "true" in quotes stay strings.
                ioBag.SetAttribute(key, value);
            } else if (value.EqualToUSASCIICString("null")) {
                VString nothing;
                nothing.SetNull(true);
                ioBag.SetAttribute(key, nothing);
            } else if (value.EqualToUSASCIICString("true") || value.EqualToUSASCIICString("false")) {
                ioBag.SetAttribute(key, VBoolean(value.EqualToUSASCIICString("true")));
            } else {
                const WordKind kind = KindOfWord(value);
                int64_t integer = 0;
                // An integer too large falls through to the real branch: 9223372036854775807 gives
                // a VLong8, 9223372036854775808 a VReal.
                if (kind == WordKind::kInteger && WordToLong8(value, integer))
                    ioBag.SetAttribute(key, VLong8(integer));
                else if (kind != WordKind::kOther)
                    ioBag.SetAttribute(key, VReal(JSONWordToReal(value.GetCPointer(), value.GetLength())));
                else
                    ioBag.SetAttribute(key, value);
            }
        } else {
            return _ThrowErrorInvalidToken(_TokenToString(token), sExpectedValue());
        }
        if (error != VE_OK)
            return error;
        first = false;
        token = GetNextJSONToken(name, &isString, &error);
        // Skips at most one comma. A second one in a row reaches the check at the top of the loop
        // and is refused as a name.
        if (error == VE_OK && token == jsonSeparator)
            token = GetNextJSONToken(name, &isString, &error);
    }
    return error;
}

namespace {

VError ReadBagJSON(VValueBag& ioBag, const VString& inJSON)
{
    // Options 0 selects lenient reading. A new importer for each text means no cursor or depth
    // carries over.
    VJSONImporter importer(inJSON, 0);
    return importer.JSONObjectToBag(ioBag);
}

} // namespace

void InstallBagJSONReader() { VValueBag::SetJSONReader(&ReadBagJSON); }

} // namespace qurn
