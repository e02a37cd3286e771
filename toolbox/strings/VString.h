// VString.h - the toolbox string: UTF-16 text with a length, a null flag and a
// dirty flag, and the typed value of kind 10.
//
// Storage. The text lives in one of three places:
//  - the object's inline buffer (none beyond the terminator for a plain
//    VString; N units for VStr<N>);
//  - a heap block shared by reference count between copies (copy-on-write):
//    capacity + 1 units of text and terminator, then a 32-bit count at the
//    first 4-byte boundary after the terminator;
//  - a buffer the caller supplied, which the string never frees and leaves as
//    soon as the text must grow past it.
// The unit at index GetLength() is always 0. Positions in every interface are
// 1-based; searches answer 0 when they find nothing.
//
// Failures. A write that cannot get its buffer leaves the text unchanged and
// records VE_STRING_MAX_LENGTH_EXCEEDED (fixed maximum length) or
// VE_STRING_ALLOC_FAILED (no memory).
//
// Threads. One string object is used by one thread at a time; heap blocks may
// be shared between threads, and their counts change atomically.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "CharSet.h"
#include "VMemoryBuffer.h"
#include "VValueInfo.h"
#include "VValueSingle.h"

namespace qurn {

class VCollator;
class VIntlMgr;
class VStream;
class VValueBag;

constexpr VError VE_STRING_MAX_LENGTH_EXCEEDED = MakeToolboxError(106);
constexpr VError VE_STRING_ALLOC_FAILED = MakeToolboxError(107);

// Options of the JSON text forms.
constexpr uint32_t kJSONQuoted = 1;    // surround with quotes (writing only)
constexpr uint32_t kJSONNoEscape = 16; // text taken and given as it stands

// Base64 text holding a unit that is no ASCII character.
constexpr VError VE_STRING_BASE64_NOT_ASCII = MakeToolboxError(210);

// The largest length a string can be asked for, and the "no maximum" of SetMaxLength.
constexpr int32_t kMAX_VString_Length = 0x7FFFFFFF;

// A string's text held without a string object: the record owns one reference
// on a shareable heap block (null for the empty text).
struct VInlineString {
    int32_t fLength = 0;
    uint16_t* fString = nullptr;
    int32_t fCapacity = 0;
};

// Descriptor of kind 10. Raw data (the flat form) is a 32-bit length in units
// then the units, no terminator; in reading, the top bit of the length is ignored.
class VString_info : public VValueInfo {
public:
    VString_info() : VValueInfo(VK_STRING, VK_STRING) {}

    VValue* Generate() const override;
    VValue* Generate(VBlob* inBlob) const override;
    VValue* LoadFromPtr(const void* inPtr, bool inSwap = false) const override;
    void* ByteSwapPtr(void* inPtr, bool inFromNative) const override;
    CompareResult CompareTwoPtrToData(const void* inPtr1, const void* inPtr2,
                                      bool inDiacritical = false) const override;
    CompareResult CompareTwoPtrToDataBegining(const void* inPtr1, const void* inPtr2,
                                              bool inDiacritical = false) const override;
    CompareResult CompareTwoPtrToData_Like(const void* inPtr1, const void* inPtr2,
                                           bool inDiacritical = false) const override;
    CompareResult CompareTwoPtrToDataBegining_Like(const void* inPtr1, const void* inPtr2,
                                                   bool inDiacritical = false) const override;
    CompareResult CompareTwoPtrToDataWithOptions(const void* inPtr1, const void* inPtr2,
                                                 const VCompareOptions& inOptions) const override;
    uint32_t GetSizeOfValueDataPtr(const void* inPtr) const override;
    uint32_t GetAvgSpace() const override { return 64; }
};

class VString : public VValueSingle {
public:
    // Construction. Every constructor leaves the string dirty.
    VString();
    explicit VString(bool inNull);
    VString(const VString& inOther);
    explicit VString(uint16_t inUnit);
    // Units up to a zero unit; a null pointer gives an empty string.
    VString(const uint16_t* inUniCString);
    // 4-byte wide text; a character above U+FFFF becomes a surrogate pair, and
    // a value that is no Unicode character becomes U+FFFD.
    VString(const wchar_t* inWideCString);
    VString(const wchar_t* inWideText, uint32_t inLength);
    // Zero-terminated UTF-8; ill-formed sequences become U+FFFD.
    VString(const char* inUTF8CString);
    // A constant string of exactly `inCount` units from a 4-byte wide literal;
    // units above U+FFFF become surrogate pairs. In a VStr of at least that many
    // units it lives in the inline buffer and is copied, never shared.
    VString(uint32_t inCount, const wchar_t* inLiteral);
    // Text in a caller's buffer of `inSizeInBytes` bytes (0xFFFFFFFF: size
    // unknown, the text ends at its zero unit). The string writes into that
    // buffer while the text fits and never frees it. Without a zero unit inside
    // the buffer, the text is copied into a buffer of the string's own.
    VString(uint16_t* inBuffer, uint32_t inSizeInBytes);
    // The same with a known length; a null buffer gives a null, empty string.
    VString(uint16_t* inBuffer, int32_t inLength, uint32_t inSizeInBytes);
    // Shares the record's block (one more reference).
    explicit VString(const VInlineString& inInline);
    // Bytes decoded from a character set (FromBlock).
    VString(const void* inBuffer, uint32_t inNbBytes, CharSet inCharSet);
    ~VString() override;

    VString& operator=(const VString& inOther)
    {
        FromString(inOther);
        return *this;
    }

    // A new heap string whose inline buffer holds `inCapacity` units.
    static VString* NewString(int32_t inCapacity);

    // Content.
    int32_t GetLength() const { return fLength; }
    bool IsEmpty() const { return fLength == 0; }
    const uint16_t* GetCPointer() const { return fString; }
    // A private buffer for at least `inLength` units (the text kept), for a
    // caller that writes units and then calls Validate; null when that fails.
    uint16_t* GetCPointerForWrite(int32_t inLength);
    int32_t GetCapacity() const { return fCapacity; }

    // Buffer operations.
    bool _PrepareWriteKeepContent(int32_t inLength);
    bool _PrepareWriteTrashContent(int32_t inLength);
    bool _EnlargeBuffer(int32_t inLength, bool inKeepContent);
    bool _ReallocBuffer(int32_t inLength, bool inKeepContent);
    // The text's block with one more reference, for a VInlineString; a fresh
    // shareable copy when the text is not in a shareable heap block. Null (and
    // both outputs 0) for a null or empty text or when memory runs out.
    uint16_t* RetainBuffer(int32_t* outLength, int32_t* outCapacity) const;
    // The same for a shareable heap block only; null otherwise.
    uint16_t* _RetainBuffer() const;
    // Releases the current buffer without changing any field.
    void _ReleaseBuffer() const;
    // Releases one reference of a block handed out by RetainBuffer.
    static void ReleaseRetainedBuffer(uint16_t* inBlock, int32_t inCapacity);
    // Adds one reference to such a block (nothing for a null block).
    static void RetainRetainedBuffer(uint16_t* inBlock, int32_t inCapacity);

    bool Validate(int32_t inLength);
    uint16_t GetUniChar(int32_t inPosition) const;
    bool SetUniChar(int32_t inPosition, uint16_t inUnit);
    static int32_t UniCStringLength(const uint16_t* inUniCString);

    int32_t GetMaxLength() const;
    // Fixes the maximum length (kMAX_VString_Length removes it). The buffer is
    // made able to hold the maximum first; a text longer than the maximum is cut.
    bool SetMaxLength(int32_t inMaxLength);

    void Clear() override;
    void _Clear();

    void FromString(const VString& inOther) override;
    void FromString(const VInlineString& inInline);
    void Swap(VString& ioOther);
    void Truncate(int32_t inLength);

    // Editing.
    void FromUniChar(uint16_t inUnit);
    void FromUniChars(const uint16_t* inUnits, int32_t inCount);
    VString& AppendUniChar(uint16_t inUnit);
    VString& AppendUniChars(const uint16_t* inUnits, int32_t inCount);
    VString& AppendString(const VString& inOther);
    VString& AppendValue(const VValueSingle& inValue);
    void Insert(const VString& inText, int32_t inPosition);
    void Insert(uint16_t inUnit, int32_t inPosition);
    void Remove(int32_t inPosition, int32_t inCount);
    void Replace(const VString& inText, int32_t inPosition, int32_t inCount);
    void SubString(int32_t inPosition, int32_t inCount);
    void GetSubString(int32_t inPosition, int32_t inCount, VString& outResult) const;
    // White space is TAB and SPACE without settings, else what their IsSpace tells.
    void RemoveWhiteSpaces(bool inLeading = true, bool inTrailing = true, int32_t* outLeadingRemoved = nullptr,
                           int32_t* outTrailingRemoved = nullptr, VIntlMgr* inIntlMgr = nullptr);
    void TrimeSpaces();
    // Case mapping with no particular locale; the flag is not used.
    void ToUpperCase(bool inFlag = false);
    void ToLowerCase(bool inFlag = false);
    // Unicode normalisation forms D (decomposed) and C (composed).
    void Decompose();
    void Compose();
    void ConvertCarriageReturns(ECarriageReturnMode inMode);
    ECarriageReturnMode GetCarriageReturnMode(ECarriageReturnMode inDefault = eCRM_CR) const;
    void Exchange(uint16_t inToFind, uint16_t inReplacement, int32_t inPosition = 1,
                  int32_t inCount = kMAX_VString_Length);
    // Replaces up to `inCount` matches (negative: no limit) found by a collator
    // (null: the current one) from `inPosition` on.
    void Exchange(const VString& inPattern, const VString& inReplacement, int32_t inPosition = 1,
                  int32_t inCount = kMAX_VString_Length, bool inDiacritical = false, VCollator* inCollator = nullptr);
    void ExchangeRawString(const VString& inPattern, const VString& inReplacement, int32_t inPosition = 1,
                           int32_t inCount = kMAX_VString_Length);
    bool GetSubStrings(uint16_t inSeparator, std::vector<VString>& outParts, bool inKeepEmpty = false,
                       bool inTrim = false) const;
    bool GetSubStrings(const VString& inSeparator, std::vector<VString>& outParts, bool inKeepEmpty = false,
                       bool inTrim = false) const;
    bool Join(const std::vector<VString>& inParts, uint16_t inSeparator);

    // Searching.
    int32_t Find(const VString& inPattern, int32_t inPosition = 1, bool inDiacritical = false) const;
    int32_t FindUniChar(uint16_t inUnit, int32_t inPosition = 1, bool inBackward = false) const;
    static int32_t FindRawString(const uint16_t* inText, int32_t inTextLength, const uint16_t* inPattern,
                                 int32_t inPatternLength);
    bool BeginsWith(const VString& inText, bool inDiacritical = false) const;
    bool EndsWith(const VString& inText, bool inDiacritical = false) const;

    // Comparison under the current settings' collator.
    CompareResult CompareToString(const VString& inOther, bool inDiacritical = false) const;
    CompareResult CompareToString_Like(const VString& inPattern, bool inDiacritical = false) const;
    bool EqualToString(const VString& inOther, bool inDiacritical = false) const;
    bool EqualToString_Like(const VString& inPattern, bool inDiacritical = false) const;
    // Exact: equal lengths and equal units.
    bool EqualToStringRaw(const VString& inOther) const;
    // Exact, unit for byte, over the whole text; bytes above 0x7F never match.
    bool EqualToUSASCIICString(const char* inASCII) const;

    // Numbers as text. Decimal text has a minus sign for negatives and no
    // leading zeros; reals are written with "%.14G" in the C locale, whatever
    // locale the process has set. The From forms empty the string first.
    VString& AppendLong(int32_t inValue);
    VString& AppendLong8(int64_t inValue);
    VString& AppendULong8(uint64_t inValue);
    VString& AppendReal(double inValue);
    // A finite real as JSON and XML texts and the driver write it: the fewest
    // significant digits that read back as the same double (of those, the
    // closest to it; subnormals too: 5E-324), laid out as "%.<p>G" lays out
    // its digits, p being 14 or that count of digits when greater (so
    // 1E+20, 0.1, -0, 1.7976931348623157E+308); '.' as the separator whatever
    // the locale. Writes at most kRealTextRoom bytes (no terminator) and
    // answers their count.
    static constexpr int32_t kRealTextRoom = 32;
    static int32_t FormatRealRoundTrip(double inValue, char* outText);
    // The code's four bytes, most significant first, decoded as UTF-8.
    VString& AppendOsType(uint32_t inCode);
    void FromByte(int8_t inValue) override;
    void FromWord(int16_t inValue) override;
    void FromLong(int32_t inValue) override;
    void FromLong8(int64_t inValue) override;
    virtual void FromULong8(uint64_t inValue);
    void FromReal(double inValue) override;
    void FromOsType(uint32_t inCode);
    // "true" or "false".
    void FromBoolean(bool inValue) override;
    // Upper-case hexadecimal without leading zeros; with `inPrefix`, "0x" and
    // zeros up to 2 digits (8 bits), else 4, 8 or the next multiple of 8.
    // Signed values are taken as unsigned of the same width.
    void FromHexLong(uint64_t inValue, bool inPrefix = false);
    void FromHexLong(int64_t inValue, bool inPrefix = false);
    void FromHexLong(uint32_t inValue, bool inPrefix = false);
    void FromHexLong(int32_t inValue, bool inPrefix = false);
    void FromHexLong(uint8_t inValue, bool inPrefix = false);
    void FromHexLong(int8_t inValue, bool inPrefix = false);
    static VString ToString(int32_t inValue);
    static VString ToString(int64_t inValue);
    static VString ToString(uint64_t inValue);
    static VString ToString(uint32_t inValue);

    // Text as numbers. GetLong8 reads the digits, skipping any other unit, up
    // to the decimal separator; a minus before the first non-zero digit makes
    // it negative. GetLong and GetWord answer 0 outside their range. GetReal
    // reads in the C locale and answers 0 for text that holds no number.
    int64_t GetLong8() const override;
    int32_t GetLong() const override;
    int16_t GetWord() const override;
    double GetReal() const override;
    // True for "true" in any case.
    bool GetBoolean() const override;
    // The first four bytes of the UTF-8 text, padded with spaces.
    uint32_t GetOsType() const;
    // The hexadecimal digits of the text, others skipped.
    uint64_t GetHexLong() const;

    // printf formatting with three more conversions taking an object pointer:
    // %S a VString, %V any VObject (its debug text), %A a VValueSingle (its
    // text). Each conversion takes its argument by its own type and length
    // modifiers; the output has no length limit. Printf and VPrintf replace
    // the text, AppendPrintf and _Printf append.
    void Printf(const char* inFormat, ...);
    void VPrintf(const char* inFormat, va_list inArgs);
    VString& AppendPrintf(const char* inFormat, ...);
    void _Printf(const char* inFormat, va_list inArgs);

    // Replaces each placeholder {name} (no space inside, not empty) by the text
    // of the bag's attribute of that name; a name the bag lacks is removed
    // with `inRemoveMissing`, else kept. Doubled braces stay as they are.
    VString& Format(const VValueBag* inBag, bool inRemoveMissing = false);

    // Byte blocks. UTF-16 in native order is copied unit by unit (an odd last
    // byte is dropped); every other set goes through its converter. Bytes that
    // do not decode end the text; a character cut off at the end of the block
    // becomes U+FFFD.
    void FromBlock(const void* inBuffer, uint32_t inNbBytes, CharSet inCharSet);
    VString& AppendBlock(const void* inBuffer, uint32_t inNbBytes, CharSet inCharSet);
    // A leading byte-order mark is skipped and chooses the character set.
    void FromBlockWithOptionalBOM(const void* inBuffer, uint32_t inNbBytes, CharSet inCharSet);
    // Writes the text in the character set into a buffer of `inBufferSize`
    // bytes, with a zero terminator and/or a length prefix (one byte; for
    // UTF-16 one 16-bit unit count) when asked, and answers the text bytes
    // written. What does not fit is left out and `outTruncated` (when given)
    // says so; a prefix that cannot hold the count is written 0 and the answer
    // is then 0. Nothing is written past the buffer, whatever its size.
    uint32_t ToBlock(void* outBuffer, uint32_t inBufferSize, CharSet inCharSet, bool inWithTrailingZero,
                     bool inWithLengthPrefix, bool* outTruncated = nullptr) const;

    // Stream form: a 32-bit negated length then the units, in the stream's
    // byte order; an empty or null string is the word 0. An older form (a
    // positive length, a 32-bit tag, then the units and a zero unit) is read
    // too. Both answer the stream's pending error. Reading leaves the string
    // empty and the stream after the length word when the length is no
    // string's (VE_STRING_MAX_LENGTH_EXCEEDED) or more than the stream still
    // holds (end of data); on a stream that cannot tell its size the text grows
    // as the units arrive. Without memory for the text, the units are skipped.
    VError WriteToStream(VStream* inStream, int32_t inParam = 0) const override;
    VError ReadFromStream(VStream* inStream, int32_t inParam = 0) override;
    uint32_t GetSizeInStream() const { return 4 + static_cast<uint32_t>(fLength) * 2; }

    // XML text: & > " < ' become entities; with `inEscapeControls` the control
    // units but TAB, LF and CR, and 0x7F, become &#xHH;. Reading turns the five
    // entities and hexadecimal and decimal character references (a character
    // above U+FFFF becomes a surrogate pair) back into text; anything else
    // stays as it is.
    void TranscodeToXML(bool inEscapeControls = false);
    void TranscodeFromXML();
    void GetXMLString(VString& outText, uint32_t inOptions = 0) const override;
    bool FromXMLString(const VString& inText) override;

    // JSON string text with the kJSON... options.
    // The JSON text of units into a buffer of at least inCount * 6 + 2 units;
    // answers the count written.
    static int32_t WriteJSONUnits(const uint16_t* inUnits, int32_t inCount, uint32_t inOptions, uint16_t* outUnits);
    VError GetJSONString(VString& outJSON, uint32_t inOptions = 0) const override;
    VError FromJSONString(const VString& inJSON, uint32_t inOptions = 0) override;
    // A null string gives JSON null, any other a JSON string sharing the text.
    VError GetJSONValue(VJSONValue& outValue) const override;
    // JSON null makes the string null; any other value gives its text
    // (VJSONValue::GetString), whose error is returned.
    VError FromJSONValue(const VJSONValue& inValue) override;

    // Base64. Encoding replaces the text with the Base64 of the bytes (or of
    // the text in the character set) and answers whether it did. Decoding
    // answers false, with VE_STRING_BASE64_NOT_ASCII or VE_MEMORY_FULL
    // recorded, or for text that is not Base64.
    bool EncodeBase64(const void* inData, size_t inSize);
    bool EncodeBase64(CharSet inCharSet);
    bool DecodeBase64(VMemoryBuffer<1024, 2, 1048576>& outData) const;
    // Replaces the text by its decoded bytes read in the character set; an
    // empty or null string answers true and stays as it is.
    bool DecodeBase64(CharSet inCharSet);

    // The hash of the text for hash tables (length, then the units; for 17
    // units or more only the first and last eight).
    uint32_t GetHashValue() const;

    // Length-prefixed byte strings (a length byte then the bytes); buffer
    // sizes count every byte, the length byte or terminator included.
    static void PStringCopy(const uint8_t* inSource, uint8_t* outDest, uint32_t inDestSize);
    static void PStringToCString(const uint8_t* inSource, char* outDest, uint32_t inDestSize);
    static void CStringToPString(const char* inSource, uint8_t* outDest, uint32_t inDestSize);

    // The units as native UTF-16, cut to the buffer less 2 bytes.
    CharSet DebugDump(char* outBuffer, int32_t& ioSize) const override;
    // False for a heap buffer the process allocator does not know, or a text
    // whose terminator is missing.
    bool IsStringValid() const;

    // The value interface.
    const VValueInfo* GetValueInfo() const override;
    VValue* Clone() const override;
    void GetString(VString& outValue) const override;
    void GetFloat(VFloat& outValue) const override;
    void FromFloat(const VFloat& inValue) override;
    void GetDuration(VDuration& outValue) const override;
    void FromDuration(const VDuration& inValue) override;
    void GetTime(VTime& outValue) const override;
    void FromTime(const VTime& inValue) override;
    void GetVUUID(VUUID& outValue) const override;
    void FromVUUID(const VUUID& inValue) override;
    void GetValue(VValueSingle& outValue) const override;
    void FromValue(const VValueSingle& inValue) override;
    bool FromValueSameKind(const VValue* inValue) override;
    CompareResult CompareTo(const VValueSingle& inValue, bool inDiacritical = false) const override;

    CompareResult CompareToSameKindWithOptions(const VValue* inValue,
                                               const VCompareOptions& inOptions) const override;
    bool EqualToSameKindWithOptions(const VValue* inValue, const VCompareOptions& inOptions) const override;
    CompareResult CompareToSameKindPtrWithOptions(const void* inPtr, const VCompareOptions& inOptions) const override;
    bool EqualToSameKindPtrWithOptions(const void* inPtr, const VCompareOptions& inOptions) const override;
    CompareResult Swap_CompareToSameKindPtrWithOptions(const void* inPtr,
                                                       const VCompareOptions& inOptions) const override;

    CompareResult CompareToSameKind(const VValue* inValue, bool inDiacritical = false) const override;
    CompareResult CompareBeginingToSameKind(const VValue* inValue, bool inDiacritical = false) const override;
    bool EqualToSameKind(const VValue* inValue, bool inDiacritical = false) const override;
    CompareResult CompareToSameKindPtr(const void* inPtr, bool inDiacritical = false) const override;
    CompareResult Swap_CompareToSameKindPtr(const void* inPtr, bool inDiacritical = false) const override;
    CompareResult CompareBeginingToSameKindPtr(const void* inPtr, bool inDiacritical = false) const override;
    CompareResult IsTheBeginingToSameKindPtr(const void* inPtr, bool inDiacritical = false) const override;
    bool EqualToSameKindPtr(const void* inPtr, bool inDiacritical = false) const override;
    CompareResult CompareToSameKind_Like(const VValue* inValue, bool inDiacritical = false) const override;
    CompareResult CompareBeginingToSameKind_Like(const VValue* inValue, bool inDiacritical = false) const override;
    bool EqualToSameKind_Like(const VValue* inValue, bool inDiacritical = false) const override;
    CompareResult CompareToSameKindPtr_Like(const void* inPtr, bool inDiacritical = false) const override;
    CompareResult Swap_CompareToSameKindPtr_Like(const void* inPtr, bool inDiacritical = false) const override;
    CompareResult CompareBeginingToSameKindPtr_Like(const void* inPtr, bool inDiacritical = false) const override;
    CompareResult IsTheBeginingToSameKindPtr_Like(const void* inPtr, bool inDiacritical = false) const override;
    bool EqualToSameKindPtr_Like(const void* inPtr, bool inDiacritical = false) const override;
    bool Swap_EqualToSameKindPtr_Like(const void* inPtr, bool inDiacritical = false) const override;

    // Flat form: a 32-bit length then the units.
    uint32_t GetSpace(uint32_t inLimit = 0) const override;
    void* WriteToPtr(void* outPtr, bool inSwap = false, uint32_t inLimit = 0) const override;
    const void* LoadFromPtr(const void* inPtr, bool inSwap = false) override;

    static const VString_info sInfo;

protected:
    // For subclasses that carry an inline buffer of `inInlineCapacity` units
    // plus the terminator.
    VString(uint16_t* inInlineBuffer, int32_t inInlineCapacity);
    VString(uint16_t* inInlineBuffer, int32_t inInlineCapacity, uint32_t inCount, const wchar_t* inLiteral);

    void DoNullChanged() override;

    // For a new string: the other's text copied when it fits the inline buffer,
    // else taken by FromString.
    void _CopyOrShare(const VString& inOther);

private:
    friend class VStringTestAccess;

    // Flags of the string, in the value's flags byte.
    static constexpr uint8_t kFlagNotOwned = 0x10;
    static constexpr uint8_t kFlagFixedMax = 0x20;
    static constexpr uint8_t kFlagNotShareable = 0x40;
    // The current block came from the system allocator while no process
    // allocator existed; it is owned and freed with free().
    static constexpr uint8_t kFlagSystemBlock = 0x08;
    static constexpr uint8_t kBufferFlags = kFlagNotOwned | kFlagNotShareable | kFlagSystemBlock;

    bool IsInline() const { return fString == fInline; }
    bool IsSharedBlock() const;
    void InitInline(uint16_t* inInlineBuffer, int32_t inInlineCapacity);
    void InitFromWide(const wchar_t* inText, size_t inLength);
    void TakeShare(const VString& inOther);
    void TakeShare(const VInlineString& inInline);
    void SetTextWritten(int32_t inLength);
    void ResetToInline();
    // Replaces the text by what a conversion writes; `inConvert` fills a
    // buffer of the given room and answers the full size it needs, or -1.
    template <class Convert>
    void ReplaceByConversion(Convert inConvert);
    // Replace, answering whether the text was changed.
    bool DoReplace(const VString& inText, int32_t inPosition, int32_t inCount);

    uint16_t* fString = nullptr;
    int32_t fLength = 0;
    int32_t fCapacity = 0;
    int32_t fInlineCapacity = 0;
    int32_t fMaxLength = kMAX_VString_Length;
    uint16_t* fInline = nullptr;
    uint16_t fInlineZero[1] = {0};
};

// A string whose inline buffer holds N units besides its terminator.
template <int32_t N>
class VStr : public VString {
public:
    VStr() : VString(fBuffer, N) {}
    // Texts that fit are copied into the inline buffer; longer ones are shared
    // or copied like any string's.
    VStr(const VString& inOther) : VString(fBuffer, N) { _CopyOrShare(inOther); }
    VStr(const VStr& inOther) : VString(fBuffer, N) { _CopyOrShare(inOther); }
    VStr(const char* inUTF8CString) : VString(fBuffer, N) { _CopyOrShare(VString(inUTF8CString)); }
    VStr(const uint16_t* inUniCString) : VString(fBuffer, N) { _CopyOrShare(VString(inUniCString)); }
    VStr(uint32_t inCount, const wchar_t* inLiteral) : VString(fBuffer, N, inCount, inLiteral) {}
    ~VStr() override = default;

    VStr& operator=(const VString& inOther)
    {
        FromString(inOther);
        return *this;
    }
    VStr& operator=(const VStr& inOther)
    {
        FromString(inOther);
        return *this;
    }

private:
    uint16_t fBuffer[N + 1];
};

// A four-unit string from a four-character code, most significant byte first.
class VOsTypeString : public VStr<4> {
public:
    explicit VOsTypeString(uint32_t inCode);
    ~VOsTypeString() override = default;
};

VString operator+(const VString& inFirst, const VString& inSecond);

} // namespace qurn
