// StPackedDictionaryKey.h - the name of a bag attribute or element.
//
// A key is UTF-8 bytes (at most kMaxKeyLength of them), their count and a
// 32-bit hash computed once. Keys compare byte for byte. A key either owns a
// copy of its bytes or borrows bytes that outlive it (constant names).
#pragma once

#include <cstdint>

namespace qurn {

class VString;

class StPackedDictionaryKey {
public:
    static constexpr uint32_t kMaxKeyLength = 255;
    static constexpr uint32_t kInvalidLength = 0xFFFFFFFF;

    // Converts the text to UTF-8; a text whose UTF-8 form cannot be had whole
    // within kMaxKeyLength bytes gives the empty key.
    explicit StPackedDictionaryKey(const wchar_t* inText);
    explicit StPackedDictionaryKey(const VString& inText);
    // Copies the bytes; no memory gives the empty key. More than kMaxKeyLength
    // bytes give a key that matches no name and that no dictionary stores.
    StPackedDictionaryKey(const char* inBytes, uint32_t inLength);
    // Borrows inLength bytes that outlive the key.
    enum BorrowTag { kBorrow };
    StPackedDictionaryKey(const char* inBytes, uint32_t inLength, BorrowTag);
    // Borrows a zero-terminated constant name that outlives the key. A name
    // longer than kMaxKeyLength is kept but refused by every dictionary.
    explicit StPackedDictionaryKey(const char* inConstantName);
    StPackedDictionaryKey(const StPackedDictionaryKey& inOther);
    StPackedDictionaryKey& operator=(const StPackedDictionaryKey&) = delete;
    ~StPackedDictionaryKey();

    const char* GetKey() const { return fBytes; }
    uint32_t GetKeyLength() const { return fLength; }
    uint32_t GetHash() const { return fHash; }
    bool IsEmpty() const { return fLength == 0; }
    // Whether a dictionary may store the key.
    bool IsValid() const { return fLength <= kMaxKeyLength; }

    static uint32_t GetHashCode(const char* inBytes, uint32_t inLength);

    // Becomes a copy of the other key: owned bytes are copied, borrowed ones borrowed again.
    void _CopyFrom(const StPackedDictionaryKey& inOther);

private:
    void _SetOwned(const char* inBytes, uint32_t inLength);
    void _Free();

    const char* fBytes = "";
    uint32_t fLength = 0;
    char* fOwnedBuffer = nullptr;
    uint32_t fHash = 0;
};

} // namespace qurn
