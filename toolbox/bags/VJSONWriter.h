// VJSONWriter.h - writes VJSONValues as JSON text.
//
// Objects are written in the insertion order of their properties. Options:
// kJSONQuoted (strings and names in double quotes), kJSONPretty (a line per
// member or element, one tab per level, a space after ':') and kJSONNoEscape
// (strings written as they stand). Numbers are written so that they read back
// as the same double (VString::FormatRealRoundTrip); NaN and the infinities
// are written as null.
//
// A container met again inside itself (a cycle through objects or arrays), or
// nesting deeper than a JSON reader accepts (kJSONMaxDepth), is refused with
// VE_JSON_CANNOT_WRITE (900); memory running out gives VE_MEMORY_FULL. A
// failure leaves the caller's text unchanged.
// The whole text is built in one buffer, so writing is linear in its size.
//
// Threads: a writer is used by one thread; the values it writes must not
// change meanwhile.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "VError.h"
#include "VJSONObject.h"
#include "VObject.h"
#include "VString.h"

namespace qurn {

class VFile;
class VJSONArray;
class VJSONObject;
class VJSONValue;

constexpr VError VE_JSON_CANNOT_WRITE = MakeToolboxError(900);

constexpr uint32_t kJSONPretty = 8;

class VJSONWriter : public VObject {
public:
    explicit VJSONWriter(uint32_t inOptions = 0);
    ~VJSONWriter() override;

    uint32_t GetOptions() const { return fOptions; }

    // Each replaces the text with the JSON text; a null container gives "undefined".
    VError StringifyValue(const VJSONValue& inValue, VString& outText);
    VError StringifyObject(const VJSONObject* inObject, VString& outText);
    VError StringifyArray(const VJSONArray* inArray, VString& outText);
    // The same text as StringifyValue, encoded to UTF-8 as it is written.
    VError StringifyValueToUTF8(const VJSONValue& inValue, std::string& outText);
    // Writes the value's text into the file: a UTF-8 byte-order mark, then
    // the text as StringifyValueToUTF8 makes it (so a lone surrogate is kept
    // as an escape), its line ends as they are.
    // A null file writes nothing and gives 0; when the text cannot be made,
    // its error is returned and the file is left as it was. (Defined with the
    // files layer.)
    static VError StringifyValueToFile(VFile* inFile, const VJSONValue& inValue, uint32_t inOptions);

    // The nesting level; with kJSONPretty the line prefix (a line feed and one
    // tab per level) follows it.
    void IncrementLevel();
    void DecrementLevel();
    int32_t GetLevel() const { return fLevel; }
    // Append the line prefix to a text, or put it in front; kJSONPretty only.
    void AppendIndentString(VString& ioText) const;
    void InsertIndentString(VString& ioText) const;

    // The text of a value appended to a buffer of UTF-16 units; on failure
    // the buffer may hold part of it.
    VError AppendValue(const VJSONValue& inValue, std::u16string& ioText);

private:
    // Text is the writer's buffer of UTF-16 units or of UTF-8 bytes.
    template <typename Text>
    VError _AppendValue(const VJSONValue& inValue, Text& ioText);
    template <typename Text>
    VError _AppendObject(const VJSONObject* inObject, Text& ioText);
    template <typename Text>
    VError _AppendArray(const VJSONArray* inArray, Text& ioText);
    template <typename Text>
    void _AppendString(const uint16_t* inUnits, int32_t inCount, Text& ioText) const;
    template <typename Text>
    void _AppendLinePrefix(Text& ioText) const;
    // Refuses a container already open or one level too deep (900).
    VError _Open(const void* inContainer);
    // Runs a writing; memory running out gives VE_MEMORY_FULL (recorded) and
    // leaves the writer usable.
    template <typename Write>
    VError _Guarded(Write inWrite);

    uint32_t fOptions;
    int32_t fLevel = 0;
    VString fIndent;
    VString fLinePrefix;
    std::vector<const void*> fOpen; // the containers being written, innermost last
};

} // namespace qurn
