// VJSONImporter.h - reads JSON text into VJSONValues.
//
// The text is UTF-16; positions count units. The reader is lenient by default:
// bare words other than numbers, true, false and null become strings, an
// unterminated string keeps what was read, and text after the first value is
// not read. Option kJSONStrict reads RFC 8259 exactly. A leading byte-order
// mark is skipped in both modes.
//
// Every syntax error is recorded on the current task: 551 (unexpected token)
// or 554 (unexpected end), 552 (unterminated string) or 553 (extra comma),
// then 550 (malformed text) with the source, line and position of the token.
// Containers nest at most kJSONMaxDepth deep; the bracket past that is an
// unexpected token, so outside text never drives the reader's recursion
// further.
//
// Threads: an importer is used by one thread; errors go to that thread's task.
#pragma once

#include <cstdint>
#include <string>

#include <vector>

#include "VError.h"
#include "VJSONObject.h"
#include "VJSONValue.h"
#include "VObject.h"
#include "VString.h"

namespace qurn {

class VFile;
class VJSONValue;
class VValueBag;

constexpr VError VE_JSON_UNEXPECTED_TOKEN = MakeToolboxError(551);
constexpr VError VE_JSON_UNTERMINATED_STRING = MakeToolboxError(552);
constexpr VError VE_JSON_EXTRA_COMMA = MakeToolboxError(553);
constexpr VError VE_JSON_UNEXPECTED_END = MakeToolboxError(554);

// Reader options.
constexpr uint32_t kJSONUndefinedOnError = 1; // a failed parse gives undefined
constexpr uint32_t kJSONStrict = 2;           // RFC 8259 exactly

// The deepest nesting of containers any JSON reader of the toolbox accepts.
constexpr int32_t kJSONMaxDepth = 512;

class VJSONImporter : public VObject {
public:
    enum JsonToken : int32_t {
        jsonNone = 0, // end of text, or a tokenizer error
        jsonBeginObject = 1,
        jsonEndObject = 2,
        jsonBeginArray = 3,
        jsonEndArray = 4,
        jsonSeparator = 5,
        jsonAssignment = 6,
        jsonString = 7, // a quoted string or a bare word
    };

    // Shares the text's buffer.
    VJSONImporter(const VString& inText, uint32_t inOptions = 0);
    ~VJSONImporter() override;

    // The next token. For jsonString the text is set (escapes decoded) and
    // *outIsString tells a quoted string from a bare word. outIsString and
    // outError may be null; *outError becomes 550 when an error was recorded.
    JsonToken GetNextJSONToken(VString& outToken, bool* outIsString, VError* outError);
    // The same scan keeping no text (string contents are not decoded).
    JsonToken GetNextJSONToken(VError* outError);

    // Reads one value from the cursor. On failure the value holds what was
    // built (a partly filled container), or undefined with kJSONUndefinedOnError.
    VError Parse(VJSONValue& outValue);
    static VError ParseString(const VString& inText, VJSONValue& outValue, uint32_t inOptions = 0);
    // Reads a value from the whole file, taken as UTF-8 (a byte-order mark
    // skipped) with its line ends kept; error 550 names the file's POSIX path
    // as its source. A null file gives undefined and 0; a read error is
    // returned with the value untouched. (Defined with the files layer.)
    static VError ParseFile(const VFile* inFile, VJSONValue& outValue, uint32_t inOptions = 0);

    // Reads the text of one JSON object straight into the bag (attributes
    // set, children appended): strings, true, false and null become
    // attributes; integers that fit 64 bits VLong8, other numbers VReal;
    // other bare words strings; "__CDATA" the character data; an object a
    // child marked "____objectunic", an array the children of its objects.
    // Commas between members are optional. Names past 255 UTF-8 bytes and
    // objects nested past kJSONMaxDepth are refused. 0, or 550 after a
    // recorded error; what was read before an error stays in the bag.
    VError JSONObjectToBag(VValueBag& ioBag);

    // Names where the text comes from in error 550 (a file's path).
    void SetSource(const VString& inSource) { fSource.FromString(inSource); }
    const VString& GetSource() const { return fSource; }

    // The nesting of containers being read; readers built on the tokenizer
    // keep it at most kJSONMaxDepth through EnterContainer and LeaveContainer.
    int32_t GetDepth() const { return fDepth; }
    // Enters a container whose opening token was just read; past the limit
    // it records the token as unexpected (551, then 550) and returns 550.
    VError EnterContainer(JsonToken inOpening);
    void LeaveContainer() { --fDepth; }

    // Error builders: each records its error, then 550 at the last token, and returns 550.
    VError _ThrowErrorMalformed();
    VError _ThrowErrorInvalidToken(const VString& inFound, const VString& inExpected);
    VError _ThrowErrorUnterminated();
    VError _ThrowErrorExtraComma(const VString& inToken);

    // The text of a token kind, as errors name it.
    static VString _TokenToString(JsonToken inToken);
    // The first unit of the last token after white space; empty at the end.
    VString _GetStartTokenFirstChar() const;

    // Expected texts of errors.
    static const VString& sExpectedValue();        // E1
    static const VString& sExpectedElement();      // E2
    static const VString& sExpectedAfterMember();  // "} ,"
    static const VString& sExpectedAfterElement(); // "] ,"
    static const VString& sExpectedFirstMember();  // "\" }"
    static const VString& sExpectedName();         // "\""
    static const VString& sExpectedColon();        // ":"
    static const VString& sExpectedNumber();       // "+- 0-9 eE"

    // Line (1-based) and position (1-based, in units) of a place in the text,
    // as error 550 reports them: the white space at a token's start skipped,
    // lines ended by LF, CR or CR LF (where the position is one greater).
    static void GetLineAndPosition(const uint16_t* inText, int32_t inLength, int32_t inPlace, int32_t& outLine,
                                   int32_t& outPosition, bool inSkipSpace = true);

private:
    JsonToken _Scan(std::u16string* outText, bool* outIsString, VError* outError);
    JsonToken _ScanString(std::u16string* outText, VError* outError);
    // A strict-mode fault at a unit: 551 with its text, then 550 at that very unit.
    VError _ThrowErrorAt(int32_t inPlace, const VString& inFound, const VString& inExpected);
    VError _ParseValue(VJSONValue& outValue, const VString& inExpected);
    VError _ParseFromToken(JsonToken inToken, bool inIsString, const VString& inExpected, VJSONValue& outValue);
    VError _ParseObject(VJSONValue& outValue);
    VError _ParseArray(VJSONValue& outValue);
    VError _StringToValue(const std::u16string& inToken, bool inIsString, const VString& inExpected,
                          VJSONValue& outValue);
    // The number syntax check; with strict, also "-" without a digit and U+2212.
    bool _ParseNumber(const std::u16string& inWord) const;

    // A string value of the text; short texts met before (names above all)
    // share one block. Not a string when memory runs out.
    const VJSONValue& _SharedText(const std::u16string& inText);

    VError _ReadBagMembers(VValueBag& ioBag);
    VError _ReadChildBag(VValueBag& ioParent, const VString& inName, bool inMark);

    VString fText;
    uint32_t fOptions = 0;
    int32_t fLength = 0;
    int32_t fCursor = 0;
    const uint16_t* fStart = nullptr;
    int32_t fTokenStart = 0;
    VString fSource;
    int32_t fDepth = 0;
    bool fExactPlace = false; // the next 550 names fTokenStart itself, not the token after space
    std::u16string fToken;
    // Short texts read before, by a hash of their units.
    struct CachedText {
        std::u16string fText;
        VJSONValue fValue;
    };
    std::vector<CachedText> fCache;
    VJSONValue fUncached;
    // The members and elements read so far in the open objects and arrays,
    // innermost last; each container takes its own at its end, with room for
    // exactly that many.
    std::vector<VJSONObject::Member> fMembers;
    std::vector<VJSONValue> fElements;
};

// The number of a JSON number word, correctly rounded and locale-free: the
// longest leading part that reads as a decimal number, U+2212 read as '-';
// 0 when none, infinite beyond the range of a double.
double JSONWordToReal(const uint16_t* inUnits, int32_t inCount);

// Lets VValueBag::FromJSONString read object text through JSONObjectToBag;
// the toolbox start calls it, and so may any program that reads bags.
void InstallBagJSONReader();

} // namespace qurn
