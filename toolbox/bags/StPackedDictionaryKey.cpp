/*
 * Builds the names under which bag attributes are looked up, as UTF-8 bytes with a length and a
 * hash. A key either owns a copy of its bytes or points at bytes of the caller, and fOwnedBuffer
 * tells the two apart when keys are copied or freed. Wide text and VString text are converted
 * first and then always owned.
 */
#include "StPackedDictionaryKey.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "BagUTF8_p.h"
#include "VString.h"

namespace qurn {

namespace {

std::string WideToUTF8(const wchar_t* inText, bool& outOk)
{
    std::u16string units;
    // A null pointer ends the loop at once and gives empty text.
    for (const wchar_t* p = inText; p != nullptr && *p != 0; ++p) {
        uint32_t c = static_cast<uint32_t>(*p);
        // Where wchar_t holds whole code points, those above 0xFFFF are split into a surrogate
        // pair: 0x1F600 becomes 0xD83D 0xDE00. Where it holds UTF-16 units, pairs pass through
        // unchanged and are joined by UTF16ToUTF8.
        if (c >= 0x10000 && c <= 0x10FFFF) {
            units.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else if (c > 0x10FFFF) {
            units.push_back(u'\uFFFD');
        } else {
            units.push_back(static_cast<char16_t>(c));
        }
    }
    std::string bytes;
    outOk = UTF16ToUTF8(reinterpret_cast<const uint16_t*>(units.data()), static_cast<int32_t>(units.size()),
                        StPackedDictionaryKey::kMaxKeyLength, false, bytes);
    return bytes;
}

} // namespace

StPackedDictionaryKey::StPackedDictionaryKey(const wchar_t* inText)
{
    bool ok = false;
    std::string bytes = WideToUTF8(inText, ok);
    if (ok)
        _SetOwned(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

StPackedDictionaryKey::StPackedDictionaryKey(const VString& inText)
{
    std::string bytes;
    if (UTF16ToUTF8(inText.GetCPointer(), inText.GetLength(), kMaxKeyLength, false, bytes))
        _SetOwned(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

StPackedDictionaryKey::StPackedDictionaryKey(const char* inBytes, uint32_t inLength)
{
    // A longer key would not fit its length byte in the key block: it is
    // marked so that it equals no stored name and is never appended.
    if (inLength > kMaxKeyLength)
        fLength = kInvalidLength;
    else if (inBytes != nullptr)
        _SetOwned(inBytes, inLength);
}

StPackedDictionaryKey::StPackedDictionaryKey(const char* inBytes, uint32_t inLength, BorrowTag)
{
    if (inLength > kMaxKeyLength) {
        fLength = kInvalidLength;
    } else if (inBytes != nullptr) {
        // Nothing is copied, so the caller's bytes must outlive this key and every copy made of
        // it.
        fBytes = inBytes;
        fLength = inLength;
        fHash = GetHashCode(inBytes, inLength);
    }
}

StPackedDictionaryKey::StPackedDictionaryKey(const char* inConstantName)
{
    if (inConstantName != nullptr) {
        fBytes = inConstantName;
        fLength = static_cast<uint32_t>(std::strlen(inConstantName));
        fHash = GetHashCode(fBytes, fLength);
    }
}

StPackedDictionaryKey::StPackedDictionaryKey(const StPackedDictionaryKey& inOther) { _CopyFrom(inOther); }

StPackedDictionaryKey::~StPackedDictionaryKey() { _Free(); }

void StPackedDictionaryKey::_Free()
{
    // Freeing null does nothing, so borrowed keys come through here too; their bytes are left
    // alone.
    std::free(fOwnedBuffer);
    fOwnedBuffer = nullptr;
    fBytes = "";
    fLength = 0;
    fHash = 0;
}

void StPackedDictionaryKey::_SetOwned(const char* inBytes, uint32_t inLength)
{
    char* buffer = static_cast<char*>(std::malloc(inLength + 1));
    if (buffer == nullptr)
        return;
    if (inLength > 0)
        std::memcpy(buffer, inBytes, inLength);
    // The terminator is not counted in fLength.
    buffer[inLength] = 0;
    fOwnedBuffer = buffer;
    fBytes = buffer;
    fLength = inLength;
    fHash = GetHashCode(buffer, inLength);
}

void StPackedDictionaryKey::_CopyFrom(const StPackedDictionaryKey& inOther)
{
    // Freeing first would destroy the very bytes that a self-copy is about to read.
    if (&inOther == this)
        return;
    _Free();
    if (inOther.fOwnedBuffer != nullptr) {
        _SetOwned(inOther.fBytes, inOther.fLength);
    } else {
        // Borrowed bytes stay borrowed. The length is copied as it is, so a key marked
        // kInvalidLength stays marked.
        fBytes = inOther.fBytes;
        fLength = inOther.fLength;
    }
    fHash = inOther.fHash;
}

uint32_t StPackedDictionaryKey::GetHashCode(const char* inBytes, uint32_t inLength)
{
    // Starting from the length sets apart names that differ only by leading zero bytes. Overflow
    // simply wraps; "a" gives 1 * 257 + 97 = 354.
    uint32_t h = inLength;
    // Read as unsigned, so bytes above 0x7F hash alike whether or not char is signed.
    const uint8_t* p = reinterpret_cast<const uint8_t*>(inBytes);
    if (inLength <= 16) {
        for (uint32_t i = 0; i < inLength; ++i)
            h = h * 257 + p[i];
    } else {
        // Long names: the first and last 8 bytes are enough to spread them.
        for (uint32_t i = 0; i < 8; ++i)
            h = h * 257 + p[i];
        // At 17 bytes this covers positions 9 to 16 and leaves out position 8. Long names that
        // differ only in the middle share a hash, so an equal hash does not prove equal names.
        for (uint32_t i = inLength - 8; i < inLength; ++i)
            h = h * 257 + p[i];
    }
    return h;
}

} // namespace qurn
