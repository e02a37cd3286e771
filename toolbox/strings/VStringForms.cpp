// VStringForms.cpp - the string's other forms: bytes in a character set,
// the stream form, XML and JSON text, Base64.
#include "VString.h"
#include "HexDigit.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Base64Coder.h"
#include "UnicodeCodecs_p.h"
#include "VCppMemMgr.h"
#include "VErrorBase.h"
#include "VJSONValue.h"
#include "VStream.h"
#include "VStringUTF8_p.h"
#include "VString_p.h"
#include "VFromUnicodeConverter.h"
#include "VTextConverters.h"
#include "VToUnicodeConverter.h"

namespace qurn {

// ---------------------------------------------------------------------------
// Byte blocks

VString::VString(const void* inBuffer, uint32_t inNbBytes, CharSet inCharSet)
{
    InitInline(fInlineZero, 0);
    FromBlock(inBuffer, inNbBytes, inCharSet);
}

void VString::FromBlock(const void* inBuffer, uint32_t inNbBytes, CharSet inCharSet)
{
    if (inBuffer == nullptr)
        inNbBytes = 0;
    if (inCharSet == VTC_UTF_16) {
        const uint32_t units = inNbBytes / 2;
        if (units > static_cast<uint32_t>(kMAX_VString_Length)) {
            _ThrowError(VE_STRING_ALLOC_FAILED);
            return;
        }
        const uint16_t* source = static_cast<const uint16_t*>(inBuffer);
        if (units > 0 && PointsInto(source, fString, fCapacity)) {
            VString copy(inBuffer, inNbBytes, inCharSet);
            FromString(copy);
            return;
        }
        if (!_PrepareWriteTrashContent(static_cast<int32_t>(units)))
            return;
        if (units > 0)
            std::memcpy(fString, inBuffer, static_cast<size_t>(units) * 2);
        SetTextWritten(static_cast<int32_t>(units));
        return;
    }
    if (inNbBytes > 0 && PointsInto(static_cast<const uint16_t*>(inBuffer), fString, fCapacity)) {
        VString copy(inBuffer, inNbBytes, inCharSet);
        FromString(copy);
        return;
    }
    _ReleaseBuffer();
    ResetToInline();
    SetNull(false);
    SetDirty(true);
    AppendBlock(inBuffer, inNbBytes, inCharSet);
}

VString& VString::AppendBlock(const void* inBuffer, uint32_t inNbBytes, CharSet inCharSet)
{
    if (inBuffer == nullptr || inNbBytes == 0)
        return *this;
    if (inCharSet == VTC_UTF_16) {
        const uint32_t units = inNbBytes / 2;
        if (units > static_cast<uint32_t>(kMAX_VString_Length)) {
            _ThrowError(VE_STRING_ALLOC_FAILED);
            return *this;
        }
        if (PointsInto(static_cast<const uint16_t*>(inBuffer), fString, fCapacity)) {
            VString copy(inBuffer, inNbBytes, inCharSet);
            return AppendString(copy);
        }
        if (static_cast<int32_t>(units) > kMAX_VString_Length - fLength) {
            _ThrowError(VE_STRING_ALLOC_FAILED);
            return *this;
        }
        if (!_PrepareWriteKeepContent(fLength + static_cast<int32_t>(units)))
            return *this;
        std::memcpy(fString + fLength, inBuffer, static_cast<size_t>(units) * 2);
        SetTextWritten(fLength + static_cast<int32_t>(units));
        return *this;
    }
    if (PointsInto(static_cast<const uint16_t*>(inBuffer), fString, fCapacity)) {
        VString copy(inBuffer, inNbBytes, inCharSet);
        return AppendString(copy);
    }
    if (inCharSet == VTC_UTF_8) {
        // Decoded once, straight into this text's buffer sized for it; a
        // failure to get memory leaves the text as it was.
        AppendUTF8Bytes(*this, static_cast<const char*>(inBuffer), inNbBytes);
        return *this;
    }
    VToUnicodeConverter* converter = VTextConverters::Get()->RetainToUnicodeConverter(inCharSet);
    if (converter == nullptr)
        return *this;
    // The decoded text is built apart and appended whole, so that a failure
    // to get memory leaves this text as it was.
    VString decoded;
    const uint8_t* source = static_cast<const uint8_t*>(inBuffer);
    uint32_t left = inNbBytes;
    // Every character set here takes at least one byte per unit; the room
    // still grows when a converter writes more.
    int64_t room = std::min<int64_t>(static_cast<int64_t>(inNbBytes) + 1, kMAX_VString_Length);
    bool ok = true;
    while (left > 0) {
        if (!decoded._PrepareWriteKeepContent(static_cast<int32_t>(room))) {
            ok = false;
            break;
        }
        uint32_t consumed = 0;
        int32_t produced = 0;
        const bool converted = converter->Convert(source, left, &consumed, decoded.fString + decoded.fLength,
                                                  decoded.fCapacity - decoded.fLength, &produced);
        decoded.fLength += produced;
        decoded.fString[decoded.fLength] = 0;
        source += consumed;
        left -= consumed;
        if (!converted || (consumed == 0 && produced == 0)) {
            // Bytes that do not decode end the text; a character cut off at
            // the end of the block stands as one replacement character.
            if (converted && decoded._PrepareWriteKeepContent(decoded.fLength + 1)) {
                decoded.fString[decoded.fLength++] = utf::kReplacementChar;
                decoded.fString[decoded.fLength] = 0;
            }
            break;
        }
        if (left > 0) {
            if (decoded.fLength >= kMAX_VString_Length) {
                _ThrowError(VE_STRING_ALLOC_FAILED);
                ok = false;
                break;
            }
            room = std::min<int64_t>(static_cast<int64_t>(decoded.fLength) + left + 16, kMAX_VString_Length);
        } else if (!converter->StateEndsText() && decoded._PrepareWriteKeepContent(decoded.fLength + 1)) {
            // Every byte taken, but a set with a state holds a character
            // that they never completed: it stands as one replacement.
            decoded.fString[decoded.fLength++] = utf::kReplacementChar;
            decoded.fString[decoded.fLength] = 0;
        }
    }
    converter->Release();
    if (ok || decoded.fLength > 0)
        AppendString(decoded);
    return *this;
}

void VString::FromBlockWithOptionalBOM(const void* inBuffer, uint32_t inNbBytes, CharSet inCharSet)
{
    size_t bomSize = 0;
    CharSet bomCharSet = inCharSet;
    if (inBuffer != nullptr && VTextConverters::ParseBOM(inBuffer, inNbBytes, &bomSize, &bomCharSet)) {
        FromBlock(static_cast<const char*>(inBuffer) + bomSize, inNbBytes - static_cast<uint32_t>(bomSize),
                  bomCharSet);
        return;
    }
    FromBlock(inBuffer, inNbBytes, inCharSet);
}

uint32_t VString::ToBlock(void* outBuffer, uint32_t inBufferSize, CharSet inCharSet, bool inWithTrailingZero,
                          bool inWithLengthPrefix, bool* outTruncated) const
{
    if (outTruncated != nullptr)
        *outTruncated = false;
    if (outBuffer == nullptr)
        inBufferSize = 0;
    const uint32_t unitSize = inCharSet == VTC_UTF_16 ? 2 : 1;
    const uint32_t overhead = (inWithTrailingZero ? unitSize : 0) + (inWithLengthPrefix ? unitSize : 0);
    uint8_t* out = static_cast<uint8_t*>(outBuffer);
    if (inBufferSize < overhead) {
        // Not even room for the prefix and the terminator: nothing is written.
        if (outTruncated != nullptr)
            *outTruncated = true;
        return 0;
    }
    uint8_t* text = out + (inWithLengthPrefix ? unitSize : 0);
    const uint32_t room = inBufferSize - overhead;
    uint32_t written = 0;
    bool truncated = false;
    if (inCharSet == VTC_UTF_16) {
        const uint32_t units = std::min<uint32_t>(room / 2, static_cast<uint32_t>(fLength));
        truncated = units < static_cast<uint32_t>(fLength);
        if (units > 0)
            std::memcpy(text, fString, static_cast<size_t>(units) * 2);
        written = units * 2;
        if (inWithTrailingZero)
            std::memset(text + written, 0, 2);
        if (inWithLengthPrefix) {
            uint16_t count = 0;
            if (written < 0x20000) {
                count = static_cast<uint16_t>(units);
            } else {
                written = 0;
                truncated = true;
            }
            std::memcpy(out, &count, 2);
        }
    } else {
        VFromUnicodeConverter* converter = VTextConverters::Get()->RetainFromUnicodeConverter(inCharSet);
        int32_t consumed = 0;
        if (converter != nullptr) {
            converter->ConvertToEnd(fString, fLength, &consumed, text, room, &written);
            converter->Release();
        }
        truncated = consumed < fLength;
        if (inWithTrailingZero)
            text[written] = 0;
        if (inWithLengthPrefix) {
            if (written < 256) {
                out[0] = static_cast<uint8_t>(written);
            } else {
                out[0] = 0;
                written = 0;
                truncated = true;
            }
        }
    }
    if (outTruncated != nullptr)
        *outTruncated = truncated;
    return written;
}

// ---------------------------------------------------------------------------
// Stream form

VError VString::WriteToStream(VStream* inStream, int32_t) const
{
    if (inStream == nullptr)
        return VE_INVALID_PARAMETER;
    const int32_t length = IsNull() ? 0 : fLength;
    inStream->Put(static_cast<int32_t>(-length));
    if (length > 0)
        inStream->PutWords(fString, length);
    return inStream->GetLastError();
}

namespace {

// Units read from a stream that cannot tell how much it holds are taken in
// pieces of this many, so that a false length costs no more memory than the
// units that really arrive.
constexpr int32_t kStreamChunkUnits = 64 * 1024;

} // namespace

VError VString::ReadFromStream(VStream* inStream, int32_t)
{
    if (inStream == nullptr)
        return VE_INVALID_PARAMETER;
    int32_t word = 0;
    if (inStream->Get(word) != VE_OK)
        return inStream->GetLastError();

    if (word == 0) {
        Clear();
        return inStream->GetLastError();
    }

    int64_t units = 0;
    bool withZero = false;
    if (word < 0) {
        units = -static_cast<int64_t>(word);
    } else {
        uint32_t tag = 0;
        if (inStream->Get(tag) != VE_OK)
            return inStream->GetLastError();
        if (tag != VTC_UTF_16_BIGENDIAN && tag != VTC_UTF_16) {
            // Another character set's text, which this form never carried: skipped.
            inStream->SetPosByOffset(static_cast<int64_t>(word) + 1);
            return inStream->GetLastError();
        }
        units = word;
        withZero = true;
    }
    if (units > kMAX_VString_Length) {
        Clear();
        _ThrowError(VE_STRING_MAX_LENGTH_EXCEEDED);
        return VE_STRING_MAX_LENGTH_EXCEEDED;
    }
    const int64_t wordsToRead = units + (withZero ? 1 : 0);
    if (inStream->CheckLengthToRead(static_cast<uint64_t>(wordsToRead) * 2) != VE_OK) {
        Clear();
        return inStream->GetLastError();
    }
    const bool sizeKnown = inStream->GetSizeLeft() >= 0;
    const int32_t length = static_cast<int32_t>(units);

    // Known sizes get their buffer at once; unknown ones grow as the units come.
    const int32_t firstRoom = sizeKnown ? length : std::min(length, kStreamChunkUnits);
    if (!_PrepareWriteTrashContent(firstRoom)) {
        // No memory for the text: the value is passed over so that the stream
        // stays at the next one.
        Clear();
        inStream->SetPosByOffset(wordsToRead * 2);
        const VError streamError = inStream->GetLastError();
        return streamError != VE_OK ? streamError : VE_STRING_ALLOC_FAILED;
    }
    fLength = 0;
    fString[0] = 0;
    int32_t got = 0;
    while (got < length) {
        const int32_t want = std::min(length - got, sizeKnown ? length : kStreamChunkUnits);
        if (!_PrepareWriteKeepContent(got + want)) {
            SetTextWritten(got);
            inStream->SetPosByOffset(static_cast<int64_t>(wordsToRead - got) * 2);
            const VError streamError = inStream->GetLastError();
            return streamError != VE_OK ? streamError : VE_STRING_ALLOC_FAILED;
        }
        int32_t count = want;
        inStream->GetWords(fString + got, &count);
        got += count;
        fLength = got;
        fString[got] = 0;
        if (count < want || inStream->GetLastError() != VE_OK)
            break;
    }
    if (withZero && got == length) {
        uint16_t zero = 0;
        int32_t count = 1;
        inStream->GetWords(&zero, &count);
    }
    SetTextWritten(got);
    return inStream->GetLastError();
}

// ---------------------------------------------------------------------------
// XML

namespace {

struct XMLEntity {
    uint16_t fUnit;
    const char* fText;
    int32_t fLength;
};

// The units written as named entities, in the order ampersand, greater-than,
// quote, less-than, apostrophe.
constexpr XMLEntity sXMLEntities[] = {
    {'&', "&amp;", 5}, {'>', "&gt;", 4}, {'"', "&quot;", 6}, {'<', "&lt;", 4}, {'\'', "&apos;", 6},
};

const XMLEntity* FindXMLEntity(uint16_t inUnit)
{
    for (const XMLEntity& entity : sXMLEntities) {
        if (entity.fUnit == inUnit)
            return &entity;
    }
    return nullptr;
}

void AppendASCII(VString& ioText, const char* inASCII, int32_t inLength)
{
    uint16_t units[16];
    for (int32_t i = 0; i < inLength; ++i)
        units[i] = static_cast<uint8_t>(inASCII[i]);
    ioText.AppendUniChars(units, inLength);
}

// The text up to its first zero unit.
int32_t TextLength(const uint16_t* inUnits, int32_t inLength)
{
    for (int32_t i = 0; i < inLength; ++i) {
        if (inUnits[i] == 0)
            return i;
    }
    return inLength;
}

// A character reference "&#xHEX;" or "&#DEC;" at `inUnits` (which starts at
// its ampersand): its length and code point, or 0 when it is none or names no
// Unicode character (zero, a surrogate, or beyond U+10FFFF).
int32_t ParseCharacterReference(const uint16_t* inUnits, int32_t inLeft, uint32_t& outCodePoint)
{
    if (inLeft < 4 || inUnits[1] != '#')
        return 0;
    const bool hex = inUnits[2] == 'x' || inUnits[2] == 'X';
    int32_t i = hex ? 3 : 2;
    const int32_t firstDigit = i;
    uint32_t value = 0;
    for (; i < inLeft; ++i) {
        const int digit = hex ? HexDigitValue(inUnits[i]) : (inUnits[i] >= '0' && inUnits[i] <= '9' ? inUnits[i] - '0' : -1);
        if (digit < 0)
            break;
        value = value * (hex ? 16 : 10) + static_cast<uint32_t>(digit);
        if (value > utf::kMaxCodePoint)
            return 0;
    }
    if (i == firstDigit || i >= inLeft || inUnits[i] != ';')
        return 0;
    if (value == 0 || utf::IsSurrogate(value))
        return 0;
    outCodePoint = value;
    return i + 1;
}

} // namespace

void VString::TranscodeToXML(bool inEscapeControls)
{
    const int32_t length = TextLength(fString, fLength);
    VString result;
    bool changed = false;
    int32_t copied = 0;
    for (int32_t i = 0; i < length; ++i) {
        const uint16_t unit = fString[i];
        const XMLEntity* entity = FindXMLEntity(unit);
        const bool control = inEscapeControls && ((unit >= 1 && unit <= 0x1F && unit != 9 && unit != 10 && unit != 13) ||
                                                  unit == 0x7F);
        if (entity == nullptr && !control)
            continue;
        result.AppendUniChars(fString + copied, i - copied);
        if (entity != nullptr) {
            AppendASCII(result, entity->fText, entity->fLength);
        } else {
            char text[16];
            std::snprintf(text, sizeof(text), "&#x%02X;", static_cast<unsigned>(unit & 0xFF));
            AppendASCII(result, text, static_cast<int32_t>(std::strlen(text)));
        }
        copied = i + 1;
        changed = true;
    }
    if (!changed)
        return;
    result.AppendUniChars(fString + copied, length - copied);
    FromString(result);
}

void VString::TranscodeFromXML()
{
    const int32_t length = TextLength(fString, fLength);
    VString result;
    bool changed = false;
    int32_t copied = 0;
    for (int32_t i = 0; i < length; ++i) {
        if (fString[i] != '&')
            continue;
        const int32_t left = length - i;
        int32_t consumed = 0;
        uint16_t replacement[2] = {0, 0};
        int32_t replacementLength = 0;
        for (const XMLEntity& entity : sXMLEntities) {
            if (left < entity.fLength)
                continue;
            bool same = true;
            for (int32_t k = 0; k < entity.fLength && same; ++k)
                same = fString[i + k] == static_cast<uint8_t>(entity.fText[k]);
            if (same) {
                consumed = entity.fLength;
                replacement[0] = entity.fUnit;
                replacementLength = 1;
                break;
            }
        }
        uint32_t codePoint = 0;
        if (consumed == 0 && (consumed = ParseCharacterReference(fString + i, left, codePoint)) > 0) {
            if (codePoint > 0xFFFF) {
                replacement[0] = static_cast<uint16_t>(0xD800 + ((codePoint - 0x10000) >> 10));
                replacement[1] = static_cast<uint16_t>(0xDC00 + ((codePoint - 0x10000) & 0x3FF));
                replacementLength = 2;
            } else {
                replacement[0] = static_cast<uint16_t>(codePoint);
                replacementLength = 1;
            }
        }
        if (consumed == 0)
            continue;
        result.AppendUniChars(fString + copied, i - copied);
        result.AppendUniChars(replacement, replacementLength);
        copied = i + consumed;
        i += consumed - 1;
        changed = true;
    }
    if (!changed)
        return;
    result.AppendUniChars(fString + copied, length - copied);
    FromString(result);
}

void VString::GetXMLString(VString& outText, uint32_t) const
{
    outText.FromString(*this);
    outText.TranscodeToXML(false);
}

bool VString::FromXMLString(const VString& inText)
{
    FromString(inText);
    TranscodeFromXML();
    return true;
}

// ---------------------------------------------------------------------------
// JSON

int32_t VString::WriteJSONUnits(const uint16_t* inUnits, int32_t inCount, uint32_t inOptions, uint16_t* outUnits)
{
    const bool quoted = (inOptions & kJSONQuoted) != 0;
    uint16_t* out = outUnits;
    if (quoted)
        *out++ = '"';
    if ((inOptions & kJSONNoEscape) != 0) {
        std::copy(inUnits, inUnits + inCount, out);
        out += inCount;
    } else {
        static const char kHex[] = "0123456789ABCDEF";
        for (int32_t i = 0; i < inCount; ++i) {
            const uint16_t unit = inUnits[i];
            if (unit >= 0x20 && unit != '"' && unit != '\\' && unit != 0x7F) {
                *out++ = unit;
                continue;
            }
            uint16_t escape = 0;
            switch (unit) {
            case '"': escape = '"'; break;
            case '\\': escape = '\\'; break;
            case 8: escape = 'b'; break;
            case 9: escape = 't'; break;
            case 10: escape = 'n'; break;
            case 12: escape = 'f'; break;
            case 13: escape = 'r'; break;
            default: break;
            }
            *out++ = '\\';
            if (escape != 0) {
                *out++ = escape;
            } else {
                *out++ = 'u';
                *out++ = '0';
                *out++ = '0';
                *out++ = static_cast<uint16_t>(kHex[unit >> 4]);
                *out++ = static_cast<uint16_t>(kHex[unit & 0xF]);
            }
        }
    }
    if (quoted)
        *out++ = '"';
    return static_cast<int32_t>(out - outUnits);
}

VError VString::GetJSONString(VString& outJSON, uint32_t inOptions) const
{
    const bool quoted = (inOptions & kJSONQuoted) != 0;
    if ((inOptions & kJSONNoEscape) != 0) {
        if (&outJSON != this)
            GetString(outJSON);
        if (quoted) {
            outJSON.Insert(uint16_t('"'), 1);
            outJSON.AppendUniChar('"');
        }
        return VE_OK;
    }
    const int64_t room = static_cast<int64_t>(fLength) * 6 + 4;
    if (room > kMAX_VString_Length)
        return VE_STRING_ALLOC_FAILED;
    // Built apart: the target may be this string.
    VString json;
    if (!json._PrepareWriteTrashContent(static_cast<int32_t>(room)))
        return VE_MEMORY_FULL;
    const int32_t n = WriteJSONUnits(fString, fLength, inOptions, json.fString);
    json.SetTextWritten(n);
    outJSON.FromString(json);
    return VE_OK;
}

VError VString::GetJSONValue(VJSONValue& outValue) const
{
    if (IsNull())
        outValue.SetNull();
    else
        outValue.SetString(*this);
    return VE_OK;
}

VError VString::FromJSONValue(const VJSONValue& inValue)
{
    if (inValue.IsNull()) {
        SetNull(true);
        return VE_OK;
    }
    return inValue.GetString(*this);
}

VError VString::FromJSONString(const VString& inJSON, uint32_t inOptions)
{
    if ((inOptions & kJSONNoEscape) != 0) {
        FromString(inJSON);
        return VE_OK;
    }
    VString text;
    if (!text._PrepareWriteTrashContent(inJSON.fLength))
        return VE_OK;
    const uint16_t* in = inJSON.fString;
    const int32_t length = inJSON.fLength;
    int32_t n = 0;
    for (int32_t i = 0; i < length; ++i) {
        const uint16_t unit = in[i];
        if (unit != '\\') {
            text.fString[n++] = unit;
            continue;
        }
        if (i + 1 >= length)
            break; // a backslash that ends the text is dropped
        const uint16_t next = in[++i];
        switch (next) {
        case 'b': text.fString[n++] = 8; break;
        case 'f': text.fString[n++] = 12; break;
        case 'n': text.fString[n++] = 10; break;
        case 'r': text.fString[n++] = 13; break;
        case 't': text.fString[n++] = 9; break;
        case 'u':
            if (i + 4 < length) {
                uint32_t value = 0;
                const int first = HexDigitValue(in[i + 1]);
                value = first < 0 ? 0 : static_cast<uint32_t>(first);
                for (int k = 2; k <= 4; ++k) {
                    const int digit = HexDigitValue(in[i + k]);
                    if (digit >= 0)
                        value = (value << 4) | static_cast<uint32_t>(digit);
                }
                text.fString[n++] = static_cast<uint16_t>(value);
                i += 4;
            } else {
                text.fString[n++] = 'u';
            }
            break;
        default: text.fString[n++] = next; break;
        }
    }
    text.SetTextWritten(n);
    FromString(text);
    return VE_OK;
}

// ---------------------------------------------------------------------------
// Base64

bool VString::EncodeBase64(const void* inData, size_t inSize)
{
    const size_t size = Base64Coder::GetEncodedSize(inSize, Base64Coder::kDefaultGroupsPerLine);
    if (size > static_cast<size_t>(kMAX_VString_Length)) {
        _ThrowError(VE_STRING_ALLOC_FAILED);
        return false;
    }
    std::vector<char> text;
    text.resize(size);
    size_t produced = 0;
    if (!Base64Coder::Encode(inData, inSize, text.data(), Base64Coder::kDefaultGroupsPerLine, &produced))
        return false;
    VString result;
    if (!result._PrepareWriteTrashContent(static_cast<int32_t>(produced)))
        return false;
    for (size_t i = 0; i < produced; ++i)
        result.fString[i] = static_cast<uint8_t>(text[i]);
    result.SetTextWritten(static_cast<int32_t>(produced));
    if ((fFlags & kFlagFixedMax) != 0 && result.fLength > fMaxLength) {
        _ThrowError(VE_STRING_MAX_LENGTH_EXCEEDED);
        return false;
    }
    FromString(result);
    return true;
}

bool VString::EncodeBase64(CharSet inCharSet)
{
    if (inCharSet == VTC_UTF_16)
        return EncodeBase64(fString, static_cast<size_t>(fLength) * 2);
    VFromUnicodeConverter* converter = VTextConverters::Get()->RetainFromUnicodeConverter(inCharSet);
    if (converter == nullptr)
        return false;
    void* bytes = nullptr;
    uint32_t used = 0;
    const bool converted = converter->ConvertRealloc(fString, fLength, bytes, used, 0);
    converter->Release();
    bool result = false;
    if (converted)
        result = EncodeBase64(bytes, used);
    if (bytes != nullptr) {
        if (VCppMemMgr* manager = VCppMemMgr::GetProcessMemMgr())
            manager->Free(bytes);
    }
    return result;
}

bool VString::DecodeBase64(VMemoryBuffer<1024, 2, 1048576>& outData) const
{
    outData.Clear();
    if (fLength <= 0)
        return true;
    VCppMemMgr* manager = VCppMemMgr::GetProcessMemMgr();
    uint8_t* text = manager != nullptr
                        ? static_cast<uint8_t*>(manager->Malloc(static_cast<size_t>(fLength), false, 'memb', -1))
                        : nullptr;
    if (text == nullptr) {
        _ThrowError(VE_MEMORY_FULL);
        return false;
    }
    for (int32_t i = 0; i < fLength; ++i) {
        if (fString[i] >= 128) {
            manager->Free(text);
            _ThrowError(VE_STRING_BASE64_NOT_ASCII);
            return false;
        }
        text[i] = static_cast<uint8_t>(fString[i]);
    }
    const bool ok = Base64Coder::Decode(text, static_cast<size_t>(fLength), outData,
                                        Base64Coder::eConformance_SkipWhiteSpace);
    manager->Free(text);
    return ok;
}

bool VString::DecodeBase64(CharSet inCharSet)
{
    if (IsNull() || fLength == 0)
        return true;
    VMemoryBuffer<1024, 2, 1048576> bytes;
    if (!DecodeBase64(bytes))
        return false;
    FromBlock(bytes.GetDataPtr(), bytes.GetDataSize(), inCharSet);
    return true;
}

} // namespace qurn
