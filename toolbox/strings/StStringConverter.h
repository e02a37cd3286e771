// StStringConverter.h - one string to a zero-terminated byte buffer, in one step.
//
//     StStringConverter<char> utf8(text, VTC_UTF_8);
//     if (utf8.IsOK()) use(utf8.GetCPointer(), utf8.GetSize());
//
// Line ends are converted first unless the mode is eCRM_NATIVE. The bytes
// live in a 512-byte buffer inside the object, or on the heap when they do
// not fit; either way they last as long as the object.
#pragma once

#include "CharSet.h"

#include <cstdint>

namespace qurn {

class VString;
class VFromUnicodeConverter;

class StStringConverterBase {
public:
    static constexpr uint32_t kInlineBufferSize = 512;

    StStringConverterBase(CharSet inCharSet, ECarriageReturnMode inMode);
    ~StStringConverterBase();
    StStringConverterBase(const StStringConverterBase&) = delete;
    StStringConverterBase& operator=(const StStringConverterBase&) = delete;

    // Converts the units and writes inZeroBytes zero bytes after the result
    // (not counted in the size). After a failure the size is 0 and the buffer
    // reads as empty.
    void _ConvertString(const UniChar* inUnits, int32_t inCount, uint32_t inZeroBytes);

    // The text with its line ends converted to the mode first.
    void ConvertString(const VString& inText, uint32_t inZeroBytes);

    bool IsOK() const { return fOK; }
    // Bytes of the converted text, without the zero bytes.
    uint32_t GetSize() const { return fSize; }
    const char* GetBytes() const { return fBuffer; }

private:
    char* fBuffer;
    uint32_t fSize;
    ECarriageReturnMode fMode;
    bool fOK;
    uint32_t fCapacity;
    void* fHeapBuffer;
    VFromUnicodeConverter* fConverter;
    char fInlineBuffer[kInlineBufferSize];
};

template <class T>
class StStringConverter : public StStringConverterBase {
public:
    StStringConverter(const VString& inText, CharSet inCharSet, ECarriageReturnMode inMode = eCRM_NATIVE)
        : StStringConverterBase(inCharSet, inMode)
    {
        ConvertString(inText, sizeof(T));
    }

    const T* GetCPointer() const { return reinterpret_cast<const T*>(GetBytes()); }
};

} // namespace qurn
