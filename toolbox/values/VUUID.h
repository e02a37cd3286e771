// VUUID.h - the typed value of kind 13: a 16-byte unique identifier.
//
// An identifier is null exactly when it carries none, and its bytes are then
// all 0: becoming null zeroes the bytes; setters that take bytes make it null
// exactly when all 16 are 0, while the text readers and the stream reader
// always make it not null. Bytes are stored, written and compared in their
// order, never swapped.
//
// Text: 32 upper-case hexadecimal digits. Reading takes a text of 32
// hexadecimal digits among characters that are neither letters nor digits
// (dashes, braces and spaces stand anywhere), after RFC 4122's "urn:uuid:"
// in any case; any other text (fewer or more digits, another letter) is
// taken as up to 16 bytes of its UTF-8, padded with spaces.
//
// A cached text (GetCachedConvertedString) follows every later change.
#pragma once

#include "VValueInfo.h"
#include "VValueSingle.h"

namespace qurn {

// The 16 raw bytes of an identifier.
class VUUIDBuffer {
public:
    uint8_t fBytes[16];
};

constexpr VUUIDBuffer kNULL_UUID_DATA = {};

class VUUID;

// Descriptor of kind 13: raw data is the 16 bytes, compared as unsigned bytes
// from the first.
class VUUID_info : public VValueInfo_default<VUUID, VK_UUID> {
public:
    CompareResult CompareTwoPtrToData(const void* inPtr1, const void* inPtr2,
                                      bool inDiacritical = false) const override;
    CompareResult CompareTwoPtrToDataBegining(const void* inPtr1, const void* inPtr2,
                                              bool inDiacritical = false) const override;
    CompareResult CompareTwoPtrToDataWithOptions(const void* inPtr1, const void* inPtr2,
                                                 const VCompareOptions& inOptions) const override;
    uint32_t GetSizeOfValueDataPtr(const void*) const override { return 16; }
    uint32_t GetAvgSpace() const override { return 16; }
};

class VUUID : public VValueSingle {
public:
    // All bytes 0, null.
    VUUID();
    // A new identifier from the system generator when inGenerate is set (not
    // null, bytes 0 when the generator fails); else as VUUID().
    explicit VUUID(bool inGenerate);
    explicit VUUID(const VUUIDBuffer& inBuffer);
    // FromBuffer(inText) over 16 zero bytes.
    explicit VUUID(const char* inText);
    // The bytes and the null flag; no cached text.
    VUUID(const VUUID& inOther);
    ~VUUID() override;

    VUUID& operator=(const VUUID& inOther);

    const VValueInfo* GetValueInfo() const override;
    // All bytes 0, null.
    void Clear() override;
    VValue* Clone() const override;

    // The 32 digits, in double quotes with option bit 1. Returns 0.
    VError GetJSONString(VString& outJSON, uint32_t inOptions = 0) const override;
    // JSON null makes the identifier null; any other value is read as text by
    // FromString. Returns 0.
    VError FromJSONValue(const VJSONValue& inValue) override;
    // JSON null for a null identifier, else a JSON string of GetString. Returns 0.
    VError GetJSONValue(VJSONValue& outValue) const override;

    CompareResult CompareToSameKindWithOptions(const VValue* inValue, const VCompareOptions& inOptions) const override;
    bool EqualToSameKindWithOptions(const VValue* inValue, const VCompareOptions& inOptions) const override;
    CompareResult CompareToSameKindPtrWithOptions(const void* inPtr, const VCompareOptions& inOptions) const override;
    bool EqualToSameKindPtrWithOptions(const void* inPtr, const VCompareOptions& inOptions) const override;
    CompareResult CompareToSameKind(const VValue* inValue, bool inDiacritical = false) const override;
    bool EqualToSameKind(const VValue* inValue, bool inDiacritical = false) const override;
    bool FromValueSameKind(const VValue* inValue) override;
    CompareResult CompareToSameKindPtr(const void* inPtr, bool inDiacritical = false) const override;
    bool EqualToSameKindPtr(const void* inPtr, bool inDiacritical = false) const override;

    const void* LoadFromPtr(const void* inPtr, bool inSwap = false) override;
    void* WriteToPtr(void* outPtr, bool inSwap = false, uint32_t inLimit = 0) const override;
    uint32_t GetSpace(uint32_t = 0) const override { return 16; }

    // The 16 bytes as they are. Reading makes the identifier not null, even
    // when all bytes are 0.
    VError ReadFromStream(VStream* inStream, int32_t inParam = 0) override;
    VError WriteToStream(VStream* inStream, int32_t inParam = 0) const override;

    void GetString(VString& outValue) const override;
    void GetVUUID(VUUID& outValue) const override;
    void GetValue(VValueSingle& outValue) const override;
    void FromString(const VString& inValue) override;
    void FromVUUID(const VUUID& inValue) override;
    void FromValue(const VValueSingle& inValue) override;

    // -1000 unless the other value is an identifier.
    CompareResult CompareTo(const VValueSingle& inValue, bool inDiacritical = false) const override;

    void FromBuffer(const VUUIDBuffer& inBuffer);
    // A text of at most 16 bytes is the bytes themselves padded with zeros; a
    // text of exactly 32 characters is 32 hexadecimal digits (another
    // character counts as 0); any other text changes nothing.
    void FromBuffer(const char* inText);
    void ToBuffer(VUUIDBuffer& outBuffer) const;
    const VUUIDBuffer& GetBuffer() const { return fData; }
    // New bytes from the system generator; not null. The bytes stay as they
    // were when the generator fails.
    void Regenerate();
    // 16 spaces over which up to 16 bytes of the text's UTF-8 are written; not null.
    void BuildFromAnsiString(const VString& inText);

    // The cached text, made (filled and given the null flag) when asked and
    // absent; null when absent and not asked for.
    VString* GetCachedConvertedString(bool inCreate = true);

    bool operator==(const VUUID& inOther) const;
    bool operator!=(const VUUID& inOther) const { return !(*this == inOther); }
    bool operator<(const VUUID& inOther) const;

    static const VUUID sNullUUID;
    static const VUUID_info sInfo;

protected:
    void DoNullChanged() override;

private:
    // The common end of the setters: the null flag as given, dirty, and the
    // cached text refreshed.
    void _GotValue(bool inNull);
    void RefreshCachedString();

    VUUIDBuffer fData = {};
    VString* fCachedString = nullptr;
};

} // namespace qurn
