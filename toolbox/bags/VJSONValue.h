// VJSONValue.h - the toolbox's in-memory JSON value.
//
// A value is one of eight kinds. It is small and copied freely: what it
// carries that may be large is shared, never copied deeply. A string shares
// the reference-counted heap block of a VString (its text never changes in
// place: setters replace the reference); an object or an array holds one
// reference to a VJSONObject or VJSONArray (VJSONObject.h).
//
// Threads: a value is used by one thread at a time. String blocks may be
// shared between threads (their counts change atomically); a container must
// not be changed while another thread uses it.
#pragma once

#include <cstdint>

#include "VError.h"
#include "VObject.h"
#include "VString.h"

namespace qurn {

class VFile;
class VJSONArray;
class VJSONObject;
class VValueSingle;

enum JSONType : int32_t {
    JSON_null = 0,
    JSON_true = 1,
    JSON_false = 2,
    JSON_string = 3,
    JSON_number = 4,
    JSON_object = 5,
    JSON_array = 6,
    JSON_undefined = 7,
};

// A JSON array's elements could not be joined into one text.
constexpr VError VE_JSON_JOIN_FAILED = MakeToolboxError(107);
// JSON text that does not read (and text a reader would refuse, which is
// not written).
constexpr VError VE_JSON_MALFORMED = MakeToolboxError(550);

class VJSONValue : public VObject {
public:
    // A value of the kind with an empty payload: the empty string, the number
    // 0, a new empty object or array (held by this value alone), or nothing.
    VJSONValue(JSONType inType = JSON_undefined);
    // Retains the container; a null pointer gives undefined.
    explicit VJSONValue(VJSONObject* inObject);
    explicit VJSONValue(VJSONArray* inArray);
    // Shares the text's block; a null text gives null, an empty one the empty
    // string. When no shareable block can be had the value is undefined and
    // VE_MEMORY_FULL is recorded.
    explicit VJSONValue(const VString& inText);
    // One more reference to the record's block.
    explicit VJSONValue(const VInlineString& inText);
    explicit VJSONValue(double inNumber) : fType(JSON_number) { fPayload.fNumber = inNumber; }
    VJSONValue(const VJSONValue& inOther) : VObject() { _CopyFrom(inOther); }
    // Takes the other's payload without touching a count; the other becomes undefined.
    VJSONValue(VJSONValue&& inOther) noexcept : VObject() { _Take(inOther); }
    // Assigning a value to itself changes nothing.
    VJSONValue& operator=(const VJSONValue& inOther);
    VJSONValue& operator=(VJSONValue&& inOther) noexcept;
    ~VJSONValue() override { _Dispose(); }

    JSONType GetType() const { return fType; }
    bool IsNull() const { return fType == JSON_null; }
    bool IsUndefined() const { return fType == JSON_undefined; }
    bool IsTrue() const { return fType == JSON_true; }
    bool IsFalse() const { return fType == JSON_false; }
    bool IsBool() const { return fType == JSON_true || fType == JSON_false; }
    bool IsString() const { return fType == JSON_string; }
    bool IsNumber() const { return fType == JSON_number; }
    bool IsObject() const { return fType == JSON_object; }
    bool IsArray() const { return fType == JSON_array; }

    // The container held, or null for another kind; no reference is added.
    VJSONObject* GetObject() const { return fType == JSON_object ? fPayload.fObject : nullptr; }
    VJSONArray* GetArray() const { return fType == JSON_array ? fPayload.fArray : nullptr; }
    // The shared text record of a string value (empty for other kinds); no reference is added.
    VInlineString GetInlineString() const { return fType == JSON_string ? fPayload.fString : VInlineString{}; }

    // Setters; each releases the former payload.
    void SetNull() { _SetPlain(JSON_null); }
    void SetUndefined() { _SetPlain(JSON_undefined); }
    void SetBool(bool inValue) { _SetPlain(inValue ? JSON_true : JSON_false); }
    void SetNumber(double inNumber);
    // A null text makes the value null; the text's own block already held
    // changes nothing.
    void SetString(const VString& inText);
    void SetString(const VInlineString& inText);
    // A null pointer makes the value undefined; the container already held
    // changes nothing.
    void SetObject(VJSONObject* inObject);
    void SetArray(VJSONArray* inArray);

    // For an object value its property (undefined when missing); undefined otherwise.
    VJSONValue GetProperty(const VString& inName) const;
    // Sets the property of an object value; other kinds do nothing.
    void SetProperty(const VString& inName, const VJSONValue& inValue) const;

    // Conversions, as JavaScript makes them. GetNumber: true is 1, a string
    // its leading decimal number (0 when none); null, false, undefined and
    // containers 0. GetBool: true, containers, a non-empty string and a
    // number other than 0 (NaN too) are true.
    double GetNumber() const;
    bool GetBool() const;
    // The value's text: "" for null and undefined, "true" and "false", the
    // string itself (sharing its block), a number's JSON text (VString::FormatRealRoundTrip, "null"
    // for NaN and the infinities), "[object Object]", or an array's elements
    // joined with ','. Fails only when an array's texts cannot be joined.
    VError GetString(VString& outText) const;

    // A new typed value that the caller owns: a VBoolean, a VString sharing
    // the text, a VReal, or a null VString for null, undefined and containers.
    // Null when memory runs out. (Defined with the value kinds above the core.)
    VValueSingle* CreateVValue() const;

    // Reads the value from JSON text with no options (VJSONImporter::ParseString)
    // and writes it as JSON text with the writer's options (VJSONWriter);
    // each returns the callee's result. (Defined with the JSON text layer.)
    VError ParseFromString(const VString& inText);
    VError Stringify(VString& outText, uint32_t inOptions = 0) const;
    // The same with a file: VJSONImporter::ParseFile with no options, and
    // VJSONWriter::StringifyValueToFile with quoted strings. (Defined with the
    // files layer.)
    VError LoadFromFile(const VFile* inFile);
    VError SaveToFile(VFile* inFile) const;

    // The JSON text of a number as this value and VReal write it.
    static void NumberToJSONString(double inNumber, VString& outText);

    static const VJSONValue sUndefined;
    static const VJSONValue sNull;
    static const VJSONValue sTrue;
    static const VJSONValue sFalse;

    // "undefined", "null", "true", "false" and "[object Object]", made on first use.
    static const VString& sUndefinedString();
    static const VString& sNullString();
    static const VString& sTrueString();
    static const VString& sFalseString();
    static const VString& sObjectString();

private:
    struct ConstantTag {};
    // For the shared constants, made before any code runs.
    constexpr VJSONValue(JSONType inType, ConstantTag) : fType(inType) {}

    void _CopyFrom(const VJSONValue& inOther);
    void _Take(VJSONValue& ioOther);
    void _Dispose();
    void _SetPlain(JSONType inType);

    union Payload {
        constexpr Payload() : fNumber(0) {}
        double fNumber;
        VJSONObject* fObject;
        VJSONArray* fArray;
        VInlineString fString;
    };

    JSONType fType = JSON_undefined;
    Payload fPayload;
};

} // namespace qurn
