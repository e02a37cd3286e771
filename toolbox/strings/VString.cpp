#include "VString.h"
#include "HexDigit.h"

#include <algorithm>
#include <clocale>
#include <cwchar>
#include <locale.h>
#include <string>
#include <sys/types.h>
#include <atomic>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <limits>

#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include "Base64Coder.h"
#include "UnicodeCodecs_p.h"
#include "VCollator.h"
#include "VCompareOptions.h"
#include "VCppMemMgr.h"
#include "VErrorBase.h"
#include "VDuration.h"
#include "VFloat.h"
#include "VTime.h"
#include "VUUID.h"
#include "StPackedDictionaryKey.h"
#include "VValueBag.h"
#include "VInterlocked.h"
#include "VJSONValue.h"
#include "VStringCollation_p.h"
#include "VStream.h"
#include "VStringUTF8_p.h"
#include "VFromUnicodeConverter.h"
#include "VTextConverters.h"
#include "VToUnicodeConverter.h"

namespace qurn {

namespace {

constexpr int32_t kTagString = 'str ';
constexpr int32_t kTagStringCopy = 'strX';
constexpr int32_t kSlackMax = 0xA00000;
constexpr uint32_t kFlatLengthMask = 0x7FFFFFFF;

// The reference count of a shareable block lies at the first 4-byte boundary
// after the terminator: unit index (capacity + 2) rounded down to even.
int32_t* CountOf(uint16_t* inBlock, int32_t inCapacity)
{
    return reinterpret_cast<int32_t*>(inBlock + ((static_cast<int64_t>(inCapacity) + 2) & ~int64_t{1}));
}

int32_t LoadCount(uint16_t* inBlock, int32_t inCapacity)
{
    return std::atomic_ref<int32_t>(*CountOf(inBlock, inCapacity)).load(std::memory_order_acquire);
}

// Blocks come from the process allocator; when it cannot be had (its own
// pages were refused) the system allocator stands in and the block is marked
// so that it goes back to free().
void* AllocBlock(size_t inBytes, int32_t inTag, bool& outSystem)
{
    if (VCppMemMgr* manager = VCppMemMgr::GetProcessMemMgr()) {
        outSystem = false;
        return manager->Malloc(inBytes, false, inTag, -1);
    }
    outSystem = true;
    return std::malloc(inBytes);
}

void FreeBlock(void* inBlock, bool inSystem)
{
    if (inBlock == nullptr)
        return;
    if (inSystem) {
        std::free(inBlock);
    } else if (VCppMemMgr* manager = VCppMemMgr::GetProcessMemMgr()) {
        manager->Free(inBlock);
    }
}

uint32_t ReadFlatLength(const void* inPtr)
{
    uint32_t word;
    std::memcpy(&word, inPtr, sizeof(word));
    return word & kFlatLengthMask;
}

// The text of a flat form, with its units moved to an aligned place when the
// form does not lie on a 2-byte boundary.
// A null form reads as the empty text, and so does a misaligned one whose copy
// cannot be had.
class StFlatText {
public:
    explicit StFlatText(const void* inPtr)
    {
        if (inPtr == nullptr)
            return;
        fLength = static_cast<int32_t>(ReadFlatLength(inPtr));
        const char* units = static_cast<const char*>(inPtr) + 4;
        if ((reinterpret_cast<uintptr_t>(units) & 1) == 0) {
            fUnits = reinterpret_cast<const uint16_t*>(units);
            return;
        }
        fCopy = static_cast<uint16_t*>(std::malloc((static_cast<size_t>(fLength) + 1) * 2));
        if (fCopy == nullptr) {
            fLength = 0;
            return;
        }
        std::memcpy(fCopy, units, static_cast<size_t>(fLength) * 2);
        fUnits = fCopy;
    }
    ~StFlatText() { std::free(fCopy); }
    StFlatText(const StFlatText&) = delete;
    StFlatText& operator=(const StFlatText&) = delete;

    const uint16_t* fUnits = nullptr;
    int32_t fLength = 0;

private:
    uint16_t* fCopy = nullptr;
};

bool IsTabOrSpace(uint16_t inUnit) { return inUnit == 0x20 || inUnit == 0x09; }

} // namespace

const VString_info VString::sInfo;

// ---------------------------------------------------------------------------
// Construction

void VString::InitInline(uint16_t* inInlineBuffer, int32_t inInlineCapacity)
{
    fInline = inInlineBuffer;
    fInlineCapacity = inInlineCapacity;
    fString = inInlineBuffer;
    fLength = 0;
    fCapacity = inInlineCapacity;
    fString[0] = 0;
}

VString::VString() { InitInline(fInlineZero, 0); }

VString::VString(bool inNull)
{
    InitInline(fInlineZero, 0);
    if (inNull)
        fFlags |= kFlagNull;
}

VString::VString(uint16_t* inInlineBuffer, int32_t inInlineCapacity) { InitInline(inInlineBuffer, inInlineCapacity); }

VString::VString(const VString& inOther) : VValueSingle()
{
    InitInline(fInlineZero, 0);
    fFlags = static_cast<uint8_t>(kFlagDirty | (inOther.fFlags & kFlagNull));
    if (inOther.IsNull())
        return;
    if (!inOther.IsInline() && (inOther.fFlags & kFlagNotShareable) == 0) {
        TakeShare(inOther);
    } else if (_PrepareWriteTrashContent(inOther.fLength)) {
        std::memcpy(fString, inOther.fString, static_cast<size_t>(inOther.fLength) * 2);
        SetTextWritten(inOther.fLength);
    }
}

VString::VString(uint16_t inUnit)
{
    InitInline(fInlineZero, 0);
    AppendUniChar(inUnit);
}

VString::VString(const uint16_t* inUniCString)
{
    InitInline(fInlineZero, 0);
    AppendUniChars(inUniCString, UniCStringLength(inUniCString));
}

void VString::InitFromWide(const wchar_t* inText, size_t inLength)
{
    if (inText == nullptr || inLength == 0)
        return;
    // Each wide unit gives at most two UTF-16 units.
    if (inLength > static_cast<size_t>(kMAX_VString_Length) / 2) {
        _ThrowError(VE_STRING_ALLOC_FAILED);
        return;
    }
    const int32_t most = static_cast<int32_t>(inLength * 2);
    if (!_PrepareWriteTrashContent(most))
        return;
    size_t consumed = 0;
    size_t produced = 0;
    utf::DecodeWide(reinterpret_cast<const uint8_t*>(inText), inLength * sizeof(wchar_t), false, &consumed, fString,
                    static_cast<size_t>(most), &produced);
    SetTextWritten(static_cast<int32_t>(produced));
}

VString::VString(const wchar_t* inWideCString)
{
    InitInline(fInlineZero, 0);
    InitFromWide(inWideCString, inWideCString == nullptr ? 0 : std::wcslen(inWideCString));
}

VString::VString(const wchar_t* inWideText, uint32_t inLength)
{
    InitInline(fInlineZero, 0);
    InitFromWide(inWideText, inLength);
}

VString::VString(const char* inUTF8CString)
{
    InitInline(fInlineZero, 0);
    if (inUTF8CString != nullptr)
        AppendUTF8Bytes(*this, inUTF8CString, std::strlen(inUTF8CString));
}

VString::VString(uint32_t inCount, const wchar_t* inLiteral)
{
    InitInline(fInlineZero, 0);
    size_t length = 0;
    while (inLiteral != nullptr && length < inCount && inLiteral[length] != 0)
        ++length;
    InitFromWide(inLiteral, length);
}

VString::VString(uint16_t* inInlineBuffer, int32_t inInlineCapacity, uint32_t inCount, const wchar_t* inLiteral)
{
    InitInline(inInlineBuffer, inInlineCapacity);
    size_t length = 0;
    bool wide = false;
    while (inLiteral != nullptr && length < inCount && inLiteral[length] != 0) {
        if (static_cast<uint32_t>(inLiteral[length]) > 0xFFFF)
            wide = true;
        ++length;
    }
    if (!wide && length <= static_cast<size_t>(inInlineCapacity)) {
        // A constant: the units live in the inline buffer and are copied, never shared.
        for (size_t i = 0; i < length; ++i)
            fString[i] = static_cast<uint16_t>(inLiteral[i]);
        fLength = static_cast<int32_t>(length);
        fString[fLength] = 0;
        fFlags |= kFlagNotOwned | kFlagNotShareable;
    } else {
        InitFromWide(inLiteral, length);
    }
}

VString::VString(uint16_t* inBuffer, uint32_t inSizeInBytes)
{
    InitInline(fInlineZero, 0);
    if (inBuffer == nullptr) {
        fFlags |= kFlagNull;
        return;
    }
    if (inSizeInBytes == 0xFFFFFFFF) {
        const int32_t length = UniCStringLength(inBuffer);
        fString = inBuffer;
        fLength = length;
        fCapacity = length;
        fFlags |= kFlagNotOwned | kFlagNotShareable;
        return;
    }
    const size_t units = std::min<size_t>(inSizeInBytes / 2, static_cast<size_t>(kMAX_VString_Length));
    size_t length = 0;
    while (length < units && inBuffer[length] != 0)
        ++length;
    if (length < units) {
        fString = inBuffer;
        fLength = static_cast<int32_t>(length);
        fCapacity = static_cast<int32_t>(units - 1);
        fFlags |= kFlagNotOwned | kFlagNotShareable;
    } else {
        // No zero unit inside the buffer: the whole buffer is text, and it needs
        // one more unit for the terminator than the caller gave.
        AppendUniChars(inBuffer, static_cast<int32_t>(length));
    }
}

VString::VString(uint16_t* inBuffer, int32_t inLength, uint32_t inSizeInBytes)
{
    InitInline(fInlineZero, 0);
    if (inBuffer == nullptr) {
        fFlags |= kFlagNull;
        return;
    }
    if (inLength < 0)
        inLength = 0;
    const int64_t units = inSizeInBytes == 0xFFFFFFFF ? -1 : static_cast<int64_t>(inSizeInBytes / 2);
    if (inLength < units && inBuffer[inLength] == 0) {
        fString = inBuffer;
        fLength = inLength;
        fCapacity = static_cast<int32_t>(std::min<int64_t>(units - 1, kMAX_VString_Length));
        fFlags |= kFlagNotOwned | kFlagNotShareable;
    } else {
        // The text is not followed by a zero unit inside the caller's buffer:
        // writing one would change the caller's data (or the buffer), so the
        // text is copied and its length holds.
        AppendUniChars(inBuffer, inLength);
    }
}

VString::VString(const VInlineString& inInline)
{
    InitInline(fInlineZero, 0);
    if (inInline.fString != nullptr)
        TakeShare(inInline);
}

VString::~VString() { _ReleaseBuffer(); }

VString* VString::NewString(int32_t inCapacity)
{
    if (inCapacity < 0)
        inCapacity = 0;
    const size_t bytes = sizeof(VString) + (static_cast<size_t>(inCapacity) + 1) * sizeof(uint16_t);
    void* block = VObject::operator new(bytes);
    if (block == nullptr)
        return nullptr;
    // The inline buffer follows the object in the same allocation.
    uint16_t* inlineBuffer = reinterpret_cast<uint16_t*>(static_cast<char*>(block) + sizeof(VString));
    return new (block) VString(inlineBuffer, inCapacity);
}

// ---------------------------------------------------------------------------
// Buffers

bool VString::IsSharedBlock() const
{
    return !IsInline() && (fFlags & kFlagNotShareable) == 0 && LoadCount(fString, fCapacity) >= 2;
}

void VString::_ReleaseBuffer() const
{
    if (IsInline() || (fFlags & kFlagNotOwned) != 0)
        return;
    const bool system = (fFlags & kFlagSystemBlock) != 0;
    if ((fFlags & kFlagNotShareable) != 0) {
        FreeBlock(fString, system);
        return;
    }
    if (VInterlocked::Decrement(CountOf(fString, fCapacity)) == 0)
        FreeBlock(fString, system);
}

void VString::ReleaseRetainedBuffer(uint16_t* inBlock, int32_t inCapacity)
{
    if (inBlock == nullptr)
        return;
    if (VInterlocked::Decrement(CountOf(inBlock, inCapacity)) == 0)
        FreeBlock(inBlock, VCppMemMgr::GetProcessMemMgr() == nullptr);
}

void VString::RetainRetainedBuffer(uint16_t* inBlock, int32_t inCapacity)
{
    if (inBlock != nullptr)
        VInterlocked::Increment(CountOf(inBlock, inCapacity));
}

void VString::ResetToInline()
{
    fString = fInline;
    fLength = 0;
    fCapacity = fInlineCapacity;
    fString[0] = 0;
    fFlags &= static_cast<uint8_t>(~kBufferFlags);
}

void VString::TakeShare(const VString& inOther)
{
    VInterlocked::Increment(CountOf(inOther.fString, inOther.fCapacity));
    _ReleaseBuffer();
    fString = inOther.fString;
    fLength = inOther.fLength;
    fCapacity = inOther.fCapacity;
    fFlags = static_cast<uint8_t>((fFlags & ~kBufferFlags) | (inOther.fFlags & kFlagSystemBlock));
}

void VString::TakeShare(const VInlineString& inInline)
{
    VInterlocked::Increment(CountOf(inInline.fString, inInline.fCapacity));
    _ReleaseBuffer();
    fString = inInline.fString;
    fLength = inInline.fLength;
    fCapacity = inInline.fCapacity;
    fFlags &= static_cast<uint8_t>(~kBufferFlags);
    if (VCppMemMgr::GetProcessMemMgr() == nullptr)
        fFlags |= kFlagSystemBlock;
}

void VString::SetTextWritten(int32_t inLength)
{
    fLength = inLength;
    fString[inLength] = 0;
    SetNull(false);
    SetDirty(true);
}

bool VString::_ReallocBuffer(int32_t inLength, bool inKeepContent)
{
    if (inLength < 0)
        inLength = 0;
    const int32_t kept = inKeepContent ? std::min(fLength, inLength) : 0;

    if (inLength <= fInlineCapacity) {
        if (IsInline())
            return true;
        std::memmove(fInline, fString, static_cast<size_t>(kept) * 2);
        _ReleaseBuffer();
        fString = fInline;
        fString[kept] = 0;
        fCapacity = fInlineCapacity;
        fFlags &= static_cast<uint8_t>(~kBufferFlags);
        return true;
    }

    int64_t slack = 0;
    if (fLength != 0 && fLength != inLength)
        slack = std::max<int64_t>((static_cast<int64_t>(inLength) + 1) / 2, 32);
    slack = std::clamp<int64_t>(slack, 2, kSlackMax);
    const int64_t units = (static_cast<int64_t>(inLength) + slack + 16) & ~int64_t{15};
    // The capacity (units - 3) must stay a 32-bit length.
    if (units - 3 > kMAX_VString_Length) {
        _ThrowError(VE_STRING_ALLOC_FAILED);
        return false;
    }
    bool system = false;
    uint16_t* block = static_cast<uint16_t*>(AllocBlock(static_cast<size_t>(units) * 2, kTagString, system));
    if (block == nullptr) {
        _ThrowError(VE_STRING_ALLOC_FAILED);
        return false;
    }
    std::memcpy(block, fString, static_cast<size_t>(kept) * 2);
    _ReleaseBuffer();
    fString = block;
    fString[kept] = 0;
    fCapacity = static_cast<int32_t>(units - 3);
    fFlags &= static_cast<uint8_t>(~kBufferFlags);
    if (system)
        fFlags |= kFlagSystemBlock;
    *CountOf(fString, fCapacity) = 1;
    return fCapacity >= inLength;
}

bool VString::_EnlargeBuffer(int32_t inLength, bool inKeepContent)
{
    if ((fFlags & kFlagFixedMax) != 0 && inLength > fMaxLength) {
        _ThrowError(VE_STRING_MAX_LENGTH_EXCEEDED);
        return false;
    }
    int64_t request = inLength;
    if (inLength >= 128 && !IsInline()) {
        // Half again, computed wide and kept where the block size still fits
        // a 32-bit capacity; never below the length asked for.
        request += inLength / 2;
        request = std::max<int64_t>(std::min<int64_t>(request, kMAX_VString_Length - kSlackMax - 16), inLength);
    }
    if ((fFlags & kFlagFixedMax) != 0)
        request = std::max<int64_t>(std::min<int64_t>(request, fMaxLength), inLength);
    return _ReallocBuffer(static_cast<int32_t>(request), inKeepContent) && fCapacity >= inLength;
}

bool VString::_PrepareWriteKeepContent(int32_t inLength)
{
    if (inLength < 0)
        return false;
    if ((fFlags & kFlagFixedMax) != 0 && inLength > fMaxLength) {
        _ThrowError(VE_STRING_MAX_LENGTH_EXCEEDED);
        return false;
    }
    if (IsSharedBlock())
        return _ReallocBuffer(std::max(fLength, inLength), true);
    if (fCapacity >= inLength)
        return true;
    return _EnlargeBuffer(inLength, true);
}

bool VString::_PrepareWriteTrashContent(int32_t inLength)
{
    if (inLength < 0)
        return false;
    if ((fFlags & kFlagFixedMax) != 0 && inLength > fMaxLength) {
        _ThrowError(VE_STRING_MAX_LENGTH_EXCEEDED);
        return false;
    }
    if (IsSharedBlock())
        return _ReallocBuffer(inLength, false);
    if (fCapacity >= inLength)
        return true;
    return _EnlargeBuffer(inLength, false);
}

uint16_t* VString::GetCPointerForWrite(int32_t inLength)
{
    return _PrepareWriteKeepContent(std::max(inLength, fLength)) ? fString : nullptr;
}

uint16_t* VString::RetainBuffer(int32_t* outLength, int32_t* outCapacity) const
{
    int32_t length = 0;
    int32_t capacity = 0;
    uint16_t* result = nullptr;
    if (!IsNull() && fLength > 0) {
        const bool systemMismatch = (fFlags & kFlagSystemBlock) != 0 && VCppMemMgr::GetProcessMemMgr() != nullptr;
        if (!IsInline() && (fFlags & kFlagNotShareable) == 0 && !systemMismatch) {
            VInterlocked::Increment(CountOf(fString, fCapacity));
            result = fString;
            length = fLength;
            capacity = fCapacity;
        } else {
            const size_t bytes = (static_cast<size_t>(fLength) * 2 + 8) & ~size_t{3};
            bool system = false;
            uint16_t* block = static_cast<uint16_t*>(AllocBlock(bytes, kTagStringCopy, system));
            if (block != nullptr) {
                std::memcpy(block, fString, (static_cast<size_t>(fLength) + 1) * 2);
                *CountOf(block, fLength) = 1;
                result = block;
                length = fLength;
                capacity = fLength;
            }
        }
    }
    if (outLength != nullptr)
        *outLength = length;
    if (outCapacity != nullptr)
        *outCapacity = capacity;
    return result;
}

uint16_t* VString::_RetainBuffer() const
{
    if (IsInline() || (fFlags & kFlagNotShareable) != 0)
        return nullptr;
    VInterlocked::Increment(CountOf(fString, fCapacity));
    return fString;
}

bool VString::Validate(int32_t inLength)
{
    if (inLength < 0 || inLength > fCapacity)
        return false;
    if ((fFlags & kFlagFixedMax) != 0 && inLength > fMaxLength)
        return false;
    SetTextWritten(inLength);
    return true;
}

uint16_t VString::GetUniChar(int32_t inPosition) const
{
    if (IsNull() || inPosition < 1 || inPosition > fLength)
        return 0;
    return fString[inPosition - 1];
}

bool VString::SetUniChar(int32_t inPosition, uint16_t inUnit)
{
    if (IsNull() || inPosition < 1 || inPosition > fLength)
        return false;
    if (!_PrepareWriteKeepContent(fLength))
        return false;
    fString[inPosition - 1] = inUnit;
    return true;
}

int32_t VString::UniCStringLength(const uint16_t* inUniCString)
{
    if (inUniCString == nullptr)
        return 0;
    int32_t length = 0;
    while (inUniCString[length] != 0 && length < kMAX_VString_Length)
        ++length;
    return length;
}

int32_t VString::GetMaxLength() const
{
    return (fFlags & kFlagFixedMax) != 0 ? fMaxLength : kMAX_VString_Length;
}

bool VString::SetMaxLength(int32_t inMaxLength)
{
    if (inMaxLength == kMAX_VString_Length) {
        fFlags &= static_cast<uint8_t>(~kFlagFixedMax);
        fMaxLength = kMAX_VString_Length;
        return true;
    }
    if (inMaxLength < 0) {
        _ThrowError(VE_INVALID_PARAMETER);
        return false;
    }
    // Make room under the former rule; only a success fixes the new maximum,
    // so a failure leaves the string as free (or as bounded) as it was.
    const uint8_t oldFlags = fFlags;
    const int32_t oldMax = fMaxLength;
    fFlags &= static_cast<uint8_t>(~kFlagFixedMax);
    fMaxLength = kMAX_VString_Length;
    if (!_PrepareWriteKeepContent(inMaxLength)) {
        fFlags = static_cast<uint8_t>((fFlags & ~kFlagFixedMax) | (oldFlags & kFlagFixedMax));
        fMaxLength = oldMax;
        return false;
    }
    if (fLength > inMaxLength)
        Truncate(inMaxLength);
    fFlags |= kFlagFixedMax;
    fMaxLength = inMaxLength;
    return true;
}

void VString::Clear()
{
    _ReleaseBuffer();
    ResetToInline();
    SetNull(false);
    SetDirty(true);
}

void VString::_Clear()
{
    _ReleaseBuffer();
    ResetToInline();
}

void VString::DoNullChanged()
{
    if (IsNull()) {
        _ReleaseBuffer();
        ResetToInline();
    }
}

void VString::FromString(const VString& inOther)
{
    if (inOther.IsNull()) {
        SetNull(true);
        return;
    }
    if (inOther.fString != fString) {
        if ((fFlags & kFlagFixedMax) != 0 && inOther.fLength > fMaxLength) {
            _ThrowError(VE_STRING_MAX_LENGTH_EXCEEDED);
            return;
        }
        if (!inOther.IsInline() && (inOther.fFlags & kFlagNotShareable) == 0) {
            TakeShare(inOther);
        } else {
            if (!_PrepareWriteTrashContent(inOther.fLength))
                return;
            std::memcpy(fString, inOther.fString, static_cast<size_t>(inOther.fLength) * 2);
            fLength = inOther.fLength;
            fString[fLength] = 0;
        }
    }
    SetNull(false);
    SetDirty(true);
}

void VString::FromString(const VInlineString& inInline)
{
    if (inInline.fString != fString) {
        if (inInline.fString == nullptr) {
            _ReleaseBuffer();
            ResetToInline();
        } else {
            TakeShare(inInline);
        }
    }
    SetNull(false);
    SetDirty(true);
}

void VString::_CopyOrShare(const VString& inOther)
{
    if (inOther.IsNull())
        SetNull(true);
    else if (inOther.fLength <= fInlineCapacity)
        AppendString(inOther);
    else
        FromString(inOther);
}

void VString::Swap(VString& ioOther)
{
    if (&ioOther == this)
        return;
    if (!IsInline() && !ioOther.IsInline()) {
        // Heap and caller buffers change owners without a copy.
        std::swap(fString, ioOther.fString);
        std::swap(fLength, ioOther.fLength);
        std::swap(fCapacity, ioOther.fCapacity);
        const uint8_t mine = fFlags & kBufferFlags;
        fFlags = static_cast<uint8_t>((fFlags & ~kBufferFlags) | (ioOther.fFlags & kBufferFlags));
        ioOther.fFlags = static_cast<uint8_t>((ioOther.fFlags & ~kBufferFlags) | mine);
        SetNull(false);
        ioOther.SetNull(false);
        SetDirty(true);
        ioOther.SetDirty(true);
        return;
    }
    VString saved(*this);
    FromString(ioOther);
    ioOther.FromString(saved);
    SetDirty(true);
    ioOther.SetDirty(true);
}

void VString::Truncate(int32_t inLength)
{
    if (fLength <= inLength)
        return;
    const int32_t newLength = std::max(inLength, 0);
    if (IsInline()) {
        fLength = newLength;
        fString[fLength] = 0;
    } else if (IsSharedBlock() ||
               static_cast<int64_t>(fCapacity) > static_cast<int64_t>(newLength) + newLength / 8 + 32) {
        // A private copy of the kept part, or memory given back.
        if (!_ReallocBuffer(newLength, true))
            return;
        fLength = newLength;
        fString[fLength] = 0;
    } else {
        fLength = newLength;
        fString[fLength] = 0;
    }
    SetDirty(true);
}

VValue* VString::Clone() const { return new VString(*this); }

VString operator+(const VString& inFirst, const VString& inSecond)
{
    VString result(inFirst);
    result.AppendString(inSecond);
    return result;
}

const VValueInfo* VString::GetValueInfo() const { return &sInfo; }

// ---------------------------------------------------------------------------
// Flat form

uint32_t VString::GetSpace(uint32_t inLimit) const
{
    const uint32_t space = static_cast<uint32_t>(fLength) * 2 + 4;
    return (inLimit != 0 && space > inLimit) ? inLimit : space;
}

void* VString::WriteToPtr(void* outPtr, bool inSwap, uint32_t inLimit) const
{
    uint32_t length = static_cast<uint32_t>(fLength);
    if (inLimit != 0 && length * 2 + 4 > inLimit) {
        if (inLimit < 4)
            return outPtr;
        length = (inLimit - 4) / 2;
    }
    char* out = static_cast<char*>(outPtr);
    uint32_t word = inSwap ? utf::SwapBytes32(length) : length;
    std::memcpy(out, &word, 4);
    if (inSwap) {
        for (uint32_t i = 0; i < length; ++i) {
            const uint16_t unit = utf::SwapBytes16(fString[i]);
            std::memcpy(out + 4 + i * 2, &unit, 2);
        }
    } else {
        std::memcpy(out + 4, fString, static_cast<size_t>(length) * 2);
    }
    return out + 4 + static_cast<size_t>(length) * 2;
}

const void* VString::LoadFromPtr(const void* inPtr, bool inSwap)
{
    uint32_t word;
    std::memcpy(&word, inPtr, 4);
    if (inSwap)
        word = utf::SwapBytes32(word);
    const int32_t length = static_cast<int32_t>(word & kFlatLengthMask);
    const char* units = static_cast<const char*>(inPtr) + 4;
    const char* end = units + static_cast<size_t>(length) * 2;
    if (!_PrepareWriteTrashContent(length))
        return end;
    std::memcpy(fString, units, static_cast<size_t>(length) * 2);
    if (inSwap) {
        for (int32_t i = 0; i < length; ++i)
            fString[i] = utf::SwapBytes16(fString[i]);
    }
    SetTextWritten(length);
    return end;
}

// ---------------------------------------------------------------------------
// Descriptor

VValue* VString_info::Generate() const { return new VString(); }

VValue* VString_info::Generate(VBlob*) const { return new VString(); }

VValue* VString_info::LoadFromPtr(const void* inPtr, bool inSwap) const
{
    VString* string = new VString();
    if (string != nullptr)
        string->LoadFromPtr(inPtr, inSwap);
    return string;
}

void* VString_info::ByteSwapPtr(void* inPtr, bool inFromNative) const
{
    char* data = static_cast<char*>(inPtr);
    uint32_t word;
    std::memcpy(&word, data, 4);
    const uint32_t swapped = utf::SwapBytes32(word);
    const uint32_t length = (inFromNative ? word : swapped) & kFlatLengthMask;
    std::memcpy(data, &swapped, 4);
    for (uint32_t i = 0; i < length; ++i) {
        uint16_t unit;
        std::memcpy(&unit, data + 4 + i * 2, 2);
        unit = utf::SwapBytes16(unit);
        std::memcpy(data + 4 + i * 2, &unit, 2);
    }
    return data + 4 + static_cast<size_t>(length) * 2;
}

uint32_t VString_info::GetSizeOfValueDataPtr(const void* inPtr) const { return 4 + ReadFlatLength(inPtr) * 2; }

// ---------------------------------------------------------------------------
// UTF-8

bool AppendUTF8Bytes(VString& ioString, const char* inBytes, size_t inSize)
{
    if (inSize == 0)
        return true;
    // UTF-8 never takes fewer bytes than UTF-16 takes units, plus one U+FFFD
    // for a sequence broken off at the end.
    if (inSize + 1 > static_cast<size_t>(kMAX_VString_Length) - static_cast<size_t>(ioString.GetLength())) {
        _ThrowError(VE_STRING_ALLOC_FAILED);
        return false;
    }
    const int32_t start = ioString.GetLength();
    uint16_t* units = ioString.GetCPointerForWrite(start + static_cast<int32_t>(inSize) + 1);
    if (units == nullptr)
        return false;
    size_t consumed = 0;
    size_t produced = 0;
    utf::DecodeUTF8(reinterpret_cast<const uint8_t*>(inBytes), inSize, &consumed, units + start, inSize + 1,
                    &produced);
    if (consumed < inSize)
        units[start + static_cast<int32_t>(produced++)] = utf::kReplacementChar;
    ioString.Validate(start + static_cast<int32_t>(produced));
    return true;
}

// ---------------------------------------------------------------------------
// Editing

namespace {

// True when the units lie in the string's current buffer: they must then be
// read before the buffer is replaced.
bool PointsInto(const uint16_t* inUnits, const uint16_t* inBuffer, int32_t inCapacity)
{
    return inUnits >= inBuffer && inUnits <= inBuffer + inCapacity;
}

} // namespace

void VString::FromUniChar(uint16_t inUnit)
{
    if (inUnit == 0) {
        Clear();
        return;
    }
    if (!_PrepareWriteTrashContent(1))
        return;
    fString[0] = inUnit;
    SetTextWritten(1);
}

void VString::FromUniChars(const uint16_t* inUnits, int32_t inCount)
{
    if (inUnits == nullptr || inCount < 0)
        inCount = 0;
    if (inCount > 0 && PointsInto(inUnits, fString, fCapacity)) {
        VString copy;
        copy.AppendUniChars(inUnits, inCount);
        FromString(copy);
        return;
    }
    if (!_PrepareWriteTrashContent(inCount))
        return;
    if (inCount > 0)
        std::memcpy(fString, inUnits, static_cast<size_t>(inCount) * 2);
    SetTextWritten(inCount);
}

VString& VString::AppendUniChar(uint16_t inUnit) { return AppendUniChars(&inUnit, 1); }

VString& VString::AppendUniChars(const uint16_t* inUnits, int32_t inCount)
{
    if (inUnits == nullptr || inCount <= 0)
        return *this;
    if (inCount > kMAX_VString_Length - fLength) {
        _ThrowError(VE_STRING_ALLOC_FAILED);
        return *this;
    }
    if (PointsInto(inUnits, fString, fCapacity)) {
        VString copy;
        copy.AppendUniChars(inUnits, inCount);
        return AppendUniChars(copy.fString, copy.fLength);
    }
    if (!_PrepareWriteKeepContent(fLength + inCount))
        return *this;
    std::memcpy(fString + fLength, inUnits, static_cast<size_t>(inCount) * 2);
    SetTextWritten(fLength + inCount);
    return *this;
}

VString& VString::AppendString(const VString& inOther)
{
    if (inOther.IsNull() || inOther.fLength == 0)
        return *this;
    return AppendUniChars(inOther.fString, inOther.fLength);
}

VString& VString::AppendValue(const VValueSingle& inValue)
{
    VStr<255> text;
    inValue.GetString(text);
    return AppendString(text);
}

void VString::Insert(const VString& inText, int32_t inPosition)
{
    if (inPosition < 1)
        return;
    if (inPosition > fLength) {
        AppendString(inText);
        return;
    }
    const int32_t count = inText.IsNull() ? 0 : inText.fLength;
    if (count == 0)
        return;
    if (count > kMAX_VString_Length - fLength) {
        _ThrowError(VE_STRING_ALLOC_FAILED);
        return;
    }
    if (PointsInto(inText.fString, fString, fCapacity)) {
        VString copy;
        copy.AppendUniChars(inText.fString, count);
        Insert(copy, inPosition);
        return;
    }
    if (!_PrepareWriteKeepContent(fLength + count))
        return;
    uint16_t* at = fString + inPosition - 1;
    std::memmove(at + count, at, static_cast<size_t>(fLength - inPosition + 1) * 2);
    std::memcpy(at, inText.fString, static_cast<size_t>(count) * 2);
    SetTextWritten(fLength + count);
}

void VString::Insert(uint16_t inUnit, int32_t inPosition)
{
    if (inUnit == 0 || inPosition < 1)
        return;
    uint16_t units[2] = {inUnit, 0};
    VString text(units, 1, sizeof(units));
    Insert(text, inPosition);
}

void VString::Remove(int32_t inPosition, int32_t inCount)
{
    if (inPosition < 1 || inPosition > fLength || inCount < 0)
        return;
    const int32_t count = std::min(inCount, fLength - inPosition + 1);
    if (count == 0) {
        SetDirty(true);
        return;
    }
    if (!_PrepareWriteKeepContent(fLength))
        return;
    uint16_t* at = fString + inPosition - 1;
    std::memmove(at, at + count, static_cast<size_t>(fLength - (inPosition - 1) - count) * 2);
    SetTextWritten(fLength - count);
}

void VString::Replace(const VString& inText, int32_t inPosition, int32_t inCount)
{
    DoReplace(inText, inPosition, inCount);
}

bool VString::DoReplace(const VString& inText, int32_t inPosition, int32_t inCount)
{
    if (inCount <= 0 || inPosition < 1 || inPosition > fLength)
        return false;
    const int32_t textLength = inText.IsNull() ? 0 : inText.fLength;
    if (textLength > 0 && PointsInto(inText.fString, fString, fCapacity)) {
        VString copy;
        copy.AppendUniChars(inText.fString, textLength);
        return DoReplace(copy, inPosition, inCount);
    }
    if (static_cast<int64_t>(inPosition) + inCount - 1 >= fLength) {
        // The range reaches the end: cut there and append.
        if (textLength > kMAX_VString_Length - (inPosition - 1)) {
            _ThrowError(VE_STRING_ALLOC_FAILED);
            return false;
        }
        if (!_PrepareWriteKeepContent(inPosition - 1 + textLength))
            return false;
        if (textLength > 0)
            std::memcpy(fString + inPosition - 1, inText.fString, static_cast<size_t>(textLength) * 2);
        SetTextWritten(inPosition - 1 + textLength);
        return true;
    } else if (textLength == inCount) {
        if (!_PrepareWriteKeepContent(fLength))
            return false;
        std::memcpy(fString + inPosition - 1, inText.fString, static_cast<size_t>(textLength) * 2);
        SetTextWritten(fLength);
        return true;
    } else {
        if (textLength - inCount > kMAX_VString_Length - fLength) {
            _ThrowError(VE_STRING_ALLOC_FAILED);
            return false;
        }
        const int32_t newLength = fLength - inCount + textLength;
        if (!_PrepareWriteKeepContent(std::max(fLength, newLength)))
            return false;
        uint16_t* at = fString + inPosition - 1;
        std::memmove(at + textLength, at + inCount, static_cast<size_t>(fLength - (inPosition - 1) - inCount) * 2);
        if (textLength > 0)
            std::memcpy(at, inText.fString, static_cast<size_t>(textLength) * 2);
        SetTextWritten(newLength);
        return true;
    }
}

void VString::SubString(int32_t inPosition, int32_t inCount)
{
    if (inPosition < 1 || inPosition > fLength + 1 || inCount < 0)
        return;
    const int32_t count = std::min(inCount, fLength - inPosition + 1);
    if (!_PrepareWriteKeepContent(fLength))
        return;
    std::memmove(fString, fString + inPosition - 1, static_cast<size_t>(count) * 2);
    SetTextWritten(count);
}

void VString::GetSubString(int32_t inPosition, int32_t inCount, VString& outResult) const
{
    if (inCount == 0 || inPosition < 1 || inPosition > fLength || inCount < 0) {
        outResult.Clear();
        return;
    }
    const int32_t count = std::min(inCount, fLength - inPosition + 1);
    outResult.FromUniChars(fString + inPosition - 1, count);
}

void VString::RemoveWhiteSpaces(bool inLeading, bool inTrailing, int32_t* outLeadingRemoved,
                                int32_t* outTrailingRemoved, VIntlMgr*)
{
    int32_t leading = 0;
    int32_t trailing = 0;
    if (inLeading) {
        while (leading < fLength && IsTabOrSpace(fString[leading]))
            ++leading;
        if (leading > 0) {
            if (_PrepareWriteKeepContent(fLength)) {
                std::memmove(fString, fString + leading, static_cast<size_t>(fLength - leading) * 2);
                SetTextWritten(fLength - leading);
            } else {
                leading = 0;
            }
        }
    }
    if (inTrailing) {
        while (trailing < fLength && IsTabOrSpace(fString[fLength - 1 - trailing]))
            ++trailing;
        if (trailing > 0) {
            const int32_t oldLength = fLength;
            Truncate(fLength - trailing);
            if (fLength == oldLength)
                trailing = 0;
        }
    }
    if (inLeading && outLeadingRemoved != nullptr)
        *outLeadingRemoved = leading;
    if (inTrailing && outTrailingRemoved != nullptr)
        *outTrailingRemoved = trailing;
}

void VString::TrimeSpaces()
{
    if (fLength == 0)
        return;
    int32_t first = 0;
    while (first < fLength && fString[first] == 0x20)
        ++first;
    if (first == fLength) {
        Clear();
        return;
    }
    int32_t last = fLength;
    while (last > first && fString[last - 1] == 0x20)
        --last;
    if (first == 0 && last == fLength)
        return;
    SubString(first + 1, last - first);
}

template <class Convert>
void VString::ReplaceByConversion(Convert inConvert)
{
    if (IsNull() || fLength == 0)
        return;
    // A first attempt in a buffer of twice the length, then one of the exact
    // size the conversion asked for. The text is replaced only on success.
    VString result;
    int32_t room = fLength <= kMAX_VString_Length / 2 ? fLength * 2 : kMAX_VString_Length;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!result._PrepareWriteTrashContent(room))
            return;
        const int32_t needed = inConvert(result.fString, result.fCapacity);
        if (needed < 0)
            return;
        if (needed <= result.fCapacity) {
            result.SetTextWritten(needed);
            if ((fFlags & kFlagFixedMax) != 0 && needed > fMaxLength) {
                _ThrowError(VE_STRING_MAX_LENGTH_EXCEEDED);
                return;
            }
            FromString(result);
            return;
        }
        room = needed;
    }
}

void VString::ToUpperCase(bool)
{
    const VString source(*this);
    ReplaceByConversion([&source](uint16_t* outUnits, int32_t inRoom) {
        UErrorCode status = U_ZERO_ERROR;
        const int32_t size = u_strToUpper(reinterpret_cast<UChar*>(outUnits), inRoom,
                                          reinterpret_cast<const UChar*>(source.fString), source.fLength, "", &status);
        return (U_SUCCESS(status) || status == U_BUFFER_OVERFLOW_ERROR) ? size : -1;
    });
}

void VString::ToLowerCase(bool)
{
    const VString source(*this);
    ReplaceByConversion([&source](uint16_t* outUnits, int32_t inRoom) {
        UErrorCode status = U_ZERO_ERROR;
        const int32_t size = u_strToLower(reinterpret_cast<UChar*>(outUnits), inRoom,
                                          reinterpret_cast<const UChar*>(source.fString), source.fLength, "", &status);
        return (U_SUCCESS(status) || status == U_BUFFER_OVERFLOW_ERROR) ? size : -1;
    });
}

namespace {

int32_t Normalize(const UNormalizer2* inNormalizer, UErrorCode inStatus, const uint16_t* inUnits, int32_t inLength,
                  uint16_t* outUnits, int32_t inRoom)
{
    if (U_FAILURE(inStatus) || inNormalizer == nullptr)
        return -1;
    UErrorCode status = U_ZERO_ERROR;
    const int32_t size = unorm2_normalize(inNormalizer, reinterpret_cast<const UChar*>(inUnits), inLength,
                                          reinterpret_cast<UChar*>(outUnits), inRoom, &status);
    return (U_SUCCESS(status) || status == U_BUFFER_OVERFLOW_ERROR) ? size : -1;
}

} // namespace

void VString::Decompose()
{
    const VString source(*this);
    ReplaceByConversion([&source](uint16_t* outUnits, int32_t inRoom) {
        UErrorCode status = U_ZERO_ERROR;
        const UNormalizer2* normalizer = unorm2_getNFDInstance(&status);
        return Normalize(normalizer, status, source.fString, source.fLength, outUnits, inRoom);
    });
}

void VString::Compose()
{
    const VString source(*this);
    ReplaceByConversion([&source](uint16_t* outUnits, int32_t inRoom) {
        UErrorCode status = U_ZERO_ERROR;
        const UNormalizer2* normalizer = unorm2_getNFCInstance(&status);
        return Normalize(normalizer, status, source.fString, source.fLength, outUnits, inRoom);
    });
}

void VString::ConvertCarriageReturns(ECarriageReturnMode inMode)
{
    if (inMode != eCRM_CRLF && inMode != eCRM_CR && inMode != eCRM_LF)
        return;
    if (fLength == 0)
        return;
    const uint8_t flags = fFlags & (kFlagNull | kFlagDirty);
    if (inMode == eCRM_CRLF) {
        // Every line end becomes CR LF. The whole text is read, embedded zero
        // units included, and the text is rebuilt without marking units in place.
        int32_t added = 0;
        for (int32_t i = 0; i < fLength; ++i) {
            if (fString[i] == 0x0D && (i + 1 >= fLength || fString[i + 1] != 0x0A))
                ++added;
            else if (fString[i] == 0x0A && (i == 0 || fString[i - 1] != 0x0D))
                ++added;
        }
        if (added == 0)
            return;
        if (added > kMAX_VString_Length - fLength) {
            _ThrowError(VE_STRING_ALLOC_FAILED);
            return;
        }
        const int32_t oldLength = fLength;
        const int32_t newLength = oldLength + added;
        if (!_PrepareWriteKeepContent(newLength))
            return;
        // Backward pass: the text moves towards the end, each lone CR or LF
        // becoming CR LF.
        int32_t out = newLength;
        for (int32_t i = oldLength - 1; i >= 0; --i) {
            const uint16_t unit = fString[i];
            const bool loneCR = unit == 0x0D && (i + 1 >= oldLength || fString[i + 1] != 0x0A);
            const bool loneLF = unit == 0x0A && (i == 0 || fString[i - 1] != 0x0D);
            if (loneCR || loneLF) {
                fString[--out] = 0x0A;
                fString[--out] = 0x0D;
            } else {
                fString[--out] = unit;
            }
        }
        fLength = newLength;
        fString[fLength] = 0;
    } else {
        if (!_PrepareWriteKeepContent(fLength))
            return;
        int32_t out = 0;
        for (int32_t i = 0; i < fLength; ++i) {
            const uint16_t unit = fString[i];
            const bool pair = unit == 0x0D && i + 1 < fLength && fString[i + 1] == 0x0A;
            if (inMode == eCRM_CR) {
                fString[out++] = unit == 0x0A ? 0x0D : unit;
                if (pair)
                    ++i;
            } else if (pair) {
                // CR LF becomes LF: drop the CR.
            } else {
                fString[out++] = unit == 0x0D ? 0x0A : unit;
            }
        }
        fLength = out;
        fString[fLength] = 0;
    }
    fFlags = static_cast<uint8_t>((fFlags & ~(kFlagNull | kFlagDirty)) | flags);
}

ECarriageReturnMode VString::GetCarriageReturnMode(ECarriageReturnMode inDefault) const
{
    for (int32_t i = 0; i < fLength; ++i) {
        if (fString[i] == 0x0A)
            return eCRM_LF;
        if (fString[i] == 0x0D)
            return (i + 1 < fLength && fString[i + 1] == 0x0A) ? eCRM_CRLF : eCRM_CR;
    }
    return inDefault;
}

void VString::Exchange(uint16_t inToFind, uint16_t inReplacement, int32_t inPosition, int32_t inCount)
{
    if (IsNull() || fLength == 0 || inToFind == 0 || inCount < 1 || inPosition < 1 || inPosition > fLength)
        return;
    if (!_PrepareWriteKeepContent(fLength))
        return;
    for (int32_t i = inPosition - 1; i < fLength && inCount > 0; ++i) {
        if (fString[i] == inToFind) {
            fString[i] = inReplacement;
            --inCount;
        }
    }
}

void VString::Exchange(const VString& inPattern, const VString& inReplacement, int32_t inPosition, int32_t inCount,
                       bool inDiacritical, VCollator* inCollator)
{
    if (inCount == 0 || inPattern.IsNull() || inPattern.fLength == 0)
        return;
    VCollator* collator = inCollator != nullptr ? inCollator : GetCurrentCollator();
    // Copies, so that a pattern or replacement that is this string stays as it was.
    const VString pattern(inPattern);
    const VString replacement(inReplacement);
    const int32_t replacementLength = replacement.IsNull() ? 0 : replacement.fLength;
    int32_t position = std::max(inPosition, 1);
    while (inCount != 0 && position <= fLength) {
        int32_t matched = 0;
        const int32_t found = collator->FindString(fString + position - 1, fLength - position + 1, pattern.fString,
                                                   pattern.fLength, inDiacritical, &matched);
        if (found == 0 || matched <= 0)
            break;
        const int32_t at = position + found - 1;
        if (!DoReplace(replacement, at, matched))
            break; // the buffer could not be had
        position = at + replacementLength;
        if (inCount > 0)
            --inCount;
    }
}

void VString::ExchangeRawString(const VString& inPattern, const VString& inReplacement, int32_t inPosition,
                                int32_t inCount)
{
    // An empty pattern matches everywhere without consuming anything: nothing to exchange.
    if (inCount == 0 || inPattern.IsNull() || inPattern.fLength == 0)
        return;
    const VString pattern(inPattern);
    const VString replacement(inReplacement);
    const int32_t replacementLength = replacement.IsNull() ? 0 : replacement.fLength;
    int32_t position = std::max(inPosition, 1);
    while (inCount != 0 && position <= fLength) {
        const int32_t found =
            FindRawString(fString + position - 1, fLength - position + 1, pattern.fString, pattern.fLength);
        if (found == 0)
            break;
        const int32_t at = position + found - 1;
        if (!DoReplace(replacement, at, pattern.fLength))
            break; // the buffer could not be had
        position = at + replacementLength;
        if (inCount > 0)
            --inCount;
    }
}

bool VString::GetSubStrings(uint16_t inSeparator, std::vector<VString>& outParts, bool inKeepEmpty,
                            bool inTrim) const
{
    outParts.clear();
    if (IsNull() || fLength == 0) {
        if (inKeepEmpty)
            outParts.emplace_back();
        return false;
    }
    bool found = false;
    auto addPart = [&](int32_t inStart, int32_t inEnd) {
        VString part;
        part.FromUniChars(fString + inStart, inEnd - inStart);
        if (inTrim)
            part.TrimeSpaces();
        if (!part.IsEmpty() || inKeepEmpty)
            outParts.push_back(part);
    };
    int32_t start = 0;
    for (int32_t i = 0; i < fLength; ++i) {
        if (fString[i] == inSeparator) {
            found = true;
            addPart(start, i);
            start = i + 1;
        }
    }
    if (start < fLength)
        addPart(start, fLength);
    else if (inKeepEmpty)
        outParts.emplace_back();
    return found;
}

bool VString::GetSubStrings(const VString& inSeparator, std::vector<VString>& outParts, bool inKeepEmpty,
                            bool inTrim) const
{
    outParts.clear();
    if (IsNull() || fLength == 0)
        return false;
    VCollator* collator = GetCurrentCollator();
    int32_t matched = 0;
    if (inSeparator.IsNull() || inSeparator.fLength == 0 ||
        collator->FindString(fString, fLength, inSeparator.fString, inSeparator.fLength, true, &matched) == 0 ||
        matched <= 0) {
        outParts.push_back(*this);
        return false;
    }
    auto addPart = [&](int32_t inStart, int32_t inEnd) {
        VString part;
        part.FromUniChars(fString + inStart, inEnd - inStart);
        if (inTrim)
            part.TrimeSpaces();
        if (!part.IsEmpty() || inKeepEmpty)
            outParts.push_back(part);
    };
    int32_t start = 0;
    while (start < fLength) {
        const int32_t found = collator->FindString(fString + start, fLength - start, inSeparator.fString,
                                                   inSeparator.fLength, true, &matched);
        if (found == 0 || matched <= 0)
            break;
        addPart(start, start + found - 1);
        start += found - 1 + matched;
    }
    if (start < fLength)
        addPart(start, fLength);
    else if (inKeepEmpty)
        outParts.emplace_back();
    return true;
}

bool VString::Join(const std::vector<VString>& inParts, uint16_t inSeparator)
{
    if (inParts.empty()) {
        Clear();
        return true;
    }
    int64_t total = static_cast<int64_t>(inParts.size()) - 1;
    for (const VString& part : inParts)
        total += part.fLength;
    if (total > kMAX_VString_Length) {
        _ThrowError(VE_STRING_ALLOC_FAILED);
        return false;
    }
    // Built aside, since a part may be this string.
    VString joined;
    if (!joined._PrepareWriteTrashContent(static_cast<int32_t>(total)))
        return false;
    int32_t at = 0;
    for (size_t i = 0; i < inParts.size(); ++i) {
        std::memcpy(joined.fString + at, inParts[i].fString, static_cast<size_t>(inParts[i].fLength) * 2);
        at += inParts[i].fLength;
        if (i + 1 < inParts.size())
            joined.fString[at++] = inSeparator;
    }
    joined.SetTextWritten(at);
    if ((fFlags & kFlagFixedMax) != 0 && at > fMaxLength) {
        _ThrowError(VE_STRING_MAX_LENGTH_EXCEEDED);
        return false;
    }
    FromString(joined);
    return fLength == at;
}

// ---------------------------------------------------------------------------
// Searching

int32_t VString::Find(const VString& inPattern, int32_t inPosition, bool inDiacritical) const
{
    if (inPosition < 1 || inPosition > fLength + 1)
        return 0;
    int32_t matched = 0;
    const int32_t found = GetCurrentCollator()->FindString(fString + inPosition - 1, fLength - inPosition + 1,
                                                           inPattern.fString, inPattern.fLength, inDiacritical,
                                                           &matched);
    return found == 0 ? 0 : found + inPosition - 1;
}

int32_t VString::FindUniChar(uint16_t inUnit, int32_t inPosition, bool inBackward) const
{
    if (fLength == 0)
        return 0;
    int32_t position = std::min(inPosition, fLength);
    if (position < 1)
        position = 1;
    if (inBackward) {
        for (int32_t i = position; i >= 1; --i) {
            if (fString[i - 1] == inUnit)
                return i;
        }
    } else {
        for (int32_t i = position; i <= fLength; ++i) {
            if (fString[i - 1] == inUnit)
                return i;
        }
    }
    return 0;
}

int32_t VString::FindRawString(const uint16_t* inText, int32_t inTextLength, const uint16_t* inPattern,
                               int32_t inPatternLength)
{
    if (inPatternLength <= 0)
        return 1;
    if (inText == nullptr || inTextLength < inPatternLength)
        return 0;
    // Knuth-Morris-Pratt: failure[i] is the length of the longest proper
    // border of the pattern's first i units.
    int32_t stackTable[256];
    int32_t* failure = stackTable;
    if (inPatternLength >= 256) {
        failure = static_cast<int32_t*>(std::malloc((static_cast<size_t>(inPatternLength) + 1) * sizeof(int32_t)));
        if (failure == nullptr) {
            // No memory for the table: a plain search gives the same answer.
            for (int32_t i = 0; i + inPatternLength <= inTextLength; ++i) {
                if (std::memcmp(inText + i, inPattern, static_cast<size_t>(inPatternLength) * 2) == 0)
                    return i + 1;
            }
            return 0;
        }
    }
    failure[0] = -1;
    int32_t k = -1;
    for (int32_t i = 0; i < inPatternLength; ++i) {
        while (k >= 0 && inPattern[k] != inPattern[i])
            k = failure[k];
        ++k;
        failure[i + 1] = (i + 1 < inPatternLength && inPattern[i + 1] == inPattern[k]) ? failure[k] : k;
    }
    int32_t result = 0;
    int32_t matched = 0;
    for (int32_t i = 0; i < inTextLength; ++i) {
        while (matched >= 0 && inPattern[matched] != inText[i])
            matched = failure[matched];
        ++matched;
        if (matched == inPatternLength) {
            result = i - inPatternLength + 2;
            break;
        }
    }
    if (failure != stackTable)
        std::free(failure);
    return result;
}

bool VString::BeginsWith(const VString& inText, bool inDiacritical) const
{
    return GetCurrentCollator()->BeginsWithString(fString, fLength, inText.fString, inText.fLength, inDiacritical,
                                                  nullptr);
}

bool VString::EndsWith(const VString& inText, bool inDiacritical) const
{
    return GetCurrentCollator()->EndsWithString(fString, fLength, inText.fString, inText.fLength, inDiacritical,
                                                nullptr);
}

// ---------------------------------------------------------------------------
// Comparison

CompareResult VString::CompareToString(const VString& inOther, bool inDiacritical) const
{
    return GetCurrentCollator()->CompareString(fString, fLength, inOther.fString, inOther.fLength, inDiacritical);
}

CompareResult VString::CompareToString_Like(const VString& inPattern, bool inDiacritical) const
{
    return GetCurrentCollator()->CompareString_Like(fString, fLength, inPattern.fString, inPattern.fLength,
                                                    inDiacritical);
}

bool VString::EqualToString(const VString& inOther, bool inDiacritical) const
{
    return GetCurrentCollator()->EqualString(fString, fLength, inOther.fString, inOther.fLength, inDiacritical);
}

bool VString::EqualToString_Like(const VString& inPattern, bool inDiacritical) const
{
    return GetCurrentCollator()->EqualString_Like(fString, fLength, inPattern.fString, inPattern.fLength,
                                                  inDiacritical);
}

bool VString::EqualToStringRaw(const VString& inOther) const
{
    return fLength == inOther.fLength &&
           std::memcmp(fString, inOther.fString, static_cast<size_t>(fLength) * sizeof(uint16_t)) == 0;
}

bool VString::EqualToUSASCIICString(const char* inASCII) const
{
    if (inASCII == nullptr)
        return fLength == 0;
    for (int32_t i = 0; i < fLength; ++i) {
        const unsigned char byte = static_cast<unsigned char>(inASCII[i]);
        if (byte == 0 || byte > 0x7F || fString[i] != byte)
            return false;
    }
    return inASCII[fLength] == 0;
}

void VString::GetString(VString& outValue) const { outValue.FromString(*this); }

void VString::GetValue(VValueSingle& outValue) const { outValue.FromString(*this); }

void VString::FromValue(const VValueSingle& inValue) { inValue.GetString(*this); }

bool VString::FromValueSameKind(const VValue* inValue)
{
    if (inValue == nullptr)
        return false;
    FromString(*static_cast<const VString*>(inValue));
    return true;
}

CompareResult VString::CompareTo(const VValueSingle& inValue, bool inDiacritical) const
{
    VStr<255> text;
    inValue.GetString(text);
    return CompareToString(text, inDiacritical);
}

namespace {

// The two texts of a comparison.
struct Operands {
    const uint16_t* fText1;
    int32_t fSize1;
    const uint16_t* fText2;
    int32_t fSize2;
};

CompareResult Plain(const Operands& inOps, bool inDiacritical)
{
    return GetCurrentCollator()->CompareString(inOps.fText1, inOps.fSize1, inOps.fText2, inOps.fSize2,
                                               inDiacritical);
}

CompareResult Like(const Operands& inOps, bool inDiacritical)
{
    return GetCurrentCollator()->CompareString_Like(inOps.fText1, inOps.fSize1, inOps.fText2, inOps.fSize2,
                                                    inDiacritical);
}

CompareResult WithOptions(Operands inOps, const VCompareOptions& inOptions, bool inCutFirst, bool inCutBoth)
{
    if (inOptions.IsBeginsWith()) {
        if (inCutBoth) {
            const int32_t shorter = std::min(inOps.fSize1, inOps.fSize2);
            inOps.fSize1 = shorter;
            inOps.fSize2 = shorter;
        } else if (inCutFirst && inOps.fSize1 > inOps.fSize2) {
            inOps.fSize1 = inOps.fSize2;
        }
    }
    VCollator* collator = GetCollatorOf(inOptions.GetIntlMgr());
    if (inOptions.IsLike())
        return collator->CompareString_Like(inOps.fText1, inOps.fSize1, inOps.fText2, inOps.fSize2,
                                            inOptions.IsDiacritical());
    return collator->CompareString(inOps.fText1, inOps.fSize1, inOps.fText2, inOps.fSize2, inOptions.IsDiacritical());
}

bool EqualWithOptions(const Operands& inOps, const VCompareOptions& inOptions)
{
    VCollator* collator = GetCollatorOf(inOptions.GetIntlMgr());
    if (inOptions.IsLike())
        return collator->EqualString_Like(inOps.fText1, inOps.fSize1, inOps.fText2, inOps.fSize2,
                                          inOptions.IsDiacritical());
    return collator->EqualString(inOps.fText1, inOps.fSize1, inOps.fText2, inOps.fSize2, inOptions.IsDiacritical());
}

int32_t CutTo(int32_t inSize, int32_t inLimit) { return inSize > inLimit ? inLimit : inSize; }

} // namespace

CompareResult VString::CompareToSameKindWithOptions(const VValue* inValue, const VCompareOptions& inOptions) const
{
    if (inValue == nullptr)
        return CR_UNRELEVANT;
    const VString* other = static_cast<const VString*>(inValue);
    return WithOptions({fString, fLength, other->fString, other->fLength}, inOptions, true, false);
}

bool VString::EqualToSameKindWithOptions(const VValue* inValue, const VCompareOptions& inOptions) const
{
    if (inValue == nullptr)
        return false;
    const VString* other = static_cast<const VString*>(inValue);
    return EqualWithOptions({fString, fLength, other->fString, other->fLength}, inOptions);
}

CompareResult VString::CompareToSameKindPtrWithOptions(const void* inPtr, const VCompareOptions& inOptions) const
{
    StFlatText flat(inPtr);
    return WithOptions({fString, fLength, flat.fUnits, flat.fLength}, inOptions, false, true);
}

bool VString::EqualToSameKindPtrWithOptions(const void* inPtr, const VCompareOptions& inOptions) const
{
    StFlatText flat(inPtr);
    return EqualWithOptions({fString, fLength, flat.fUnits, flat.fLength}, inOptions);
}

CompareResult VString::Swap_CompareToSameKindPtrWithOptions(const void* inPtr, const VCompareOptions& inOptions) const
{
    StFlatText flat(inPtr);
    return WithOptions({flat.fUnits, flat.fLength, fString, fLength}, inOptions, false, true);
}

CompareResult VString::CompareToSameKind(const VValue* inValue, bool inDiacritical) const
{
    if (inValue == nullptr)
        return CR_UNRELEVANT;
    const VString* other = static_cast<const VString*>(inValue);
    return Plain({fString, fLength, other->fString, other->fLength}, inDiacritical);
}

CompareResult VString::CompareBeginingToSameKind(const VValue* inValue, bool inDiacritical) const
{
    if (inValue == nullptr)
        return CR_UNRELEVANT;
    const VString* other = static_cast<const VString*>(inValue);
    return Plain({fString, CutTo(fLength, other->fLength), other->fString, other->fLength}, inDiacritical);
}

bool VString::EqualToSameKind(const VValue* inValue, bool inDiacritical) const
{
    if (inValue == nullptr)
        return false;
    const VString* other = static_cast<const VString*>(inValue);
    return GetCurrentCollator()->EqualString(fString, fLength, other->fString, other->fLength, inDiacritical);
}

CompareResult VString::CompareToSameKindPtr(const void* inPtr, bool inDiacritical) const
{
    StFlatText flat(inPtr);
    return Plain({fString, fLength, flat.fUnits, flat.fLength}, inDiacritical);
}

CompareResult VString::Swap_CompareToSameKindPtr(const void* inPtr, bool inDiacritical) const
{
    StFlatText flat(inPtr);
    return Plain({flat.fUnits, flat.fLength, fString, fLength}, inDiacritical);
}

CompareResult VString::CompareBeginingToSameKindPtr(const void* inPtr, bool inDiacritical) const
{
    StFlatText flat(inPtr);
    return Plain({fString, CutTo(fLength, flat.fLength), flat.fUnits, flat.fLength}, inDiacritical);
}

CompareResult VString::IsTheBeginingToSameKindPtr(const void* inPtr, bool inDiacritical) const
{
    StFlatText flat(inPtr);
    return Plain({fString, fLength, flat.fUnits, CutTo(flat.fLength, fLength)}, inDiacritical);
}

bool VString::EqualToSameKindPtr(const void* inPtr, bool inDiacritical) const
{
    StFlatText flat(inPtr);
    return GetCurrentCollator()->EqualString(fString, fLength, flat.fUnits, flat.fLength, inDiacritical);
}

CompareResult VString::CompareToSameKind_Like(const VValue* inValue, bool inDiacritical) const
{
    if (inValue == nullptr)
        return CR_UNRELEVANT;
    const VString* other = static_cast<const VString*>(inValue);
    return Like({fString, fLength, other->fString, other->fLength}, inDiacritical);
}

CompareResult VString::CompareBeginingToSameKind_Like(const VValue* inValue, bool inDiacritical) const
{
    if (inValue == nullptr)
        return CR_UNRELEVANT;
    const VString* other = static_cast<const VString*>(inValue);
    return Like({fString, CutTo(fLength, other->fLength), other->fString, other->fLength}, inDiacritical);
}

bool VString::EqualToSameKind_Like(const VValue* inValue, bool inDiacritical) const
{
    if (inValue == nullptr)
        return false;
    const VString* other = static_cast<const VString*>(inValue);
    return GetCurrentCollator()->EqualString_Like(fString, fLength, other->fString, other->fLength, inDiacritical);
}

CompareResult VString::CompareToSameKindPtr_Like(const void* inPtr, bool inDiacritical) const
{
    StFlatText flat(inPtr);
    return Like({fString, fLength, flat.fUnits, flat.fLength}, inDiacritical);
}

CompareResult VString::Swap_CompareToSameKindPtr_Like(const void* inPtr, bool inDiacritical) const
{
    StFlatText flat(inPtr);
    return Like({flat.fUnits, flat.fLength, fString, fLength}, inDiacritical);
}

CompareResult VString::CompareBeginingToSameKindPtr_Like(const void* inPtr, bool inDiacritical) const
{
    StFlatText flat(inPtr);
    return Like({fString, CutTo(fLength, flat.fLength), flat.fUnits, flat.fLength}, inDiacritical);
}

CompareResult VString::IsTheBeginingToSameKindPtr_Like(const void* inPtr, bool inDiacritical) const
{
    StFlatText flat(inPtr);
    return Like({fString, fLength, flat.fUnits, CutTo(flat.fLength, fLength)}, inDiacritical);
}

bool VString::EqualToSameKindPtr_Like(const void* inPtr, bool inDiacritical) const
{
    StFlatText flat(inPtr);
    return GetCurrentCollator()->EqualString_Like(fString, fLength, flat.fUnits, flat.fLength, inDiacritical);
}

bool VString::Swap_EqualToSameKindPtr_Like(const void* inPtr, bool inDiacritical) const
{
    StFlatText flat(inPtr);
    return GetCurrentCollator()->EqualString_Like(flat.fUnits, flat.fLength, fString, fLength, inDiacritical);
}

CompareResult VString_info::CompareTwoPtrToData(const void* inPtr1, const void* inPtr2, bool inDiacritical) const
{
    StFlatText first(inPtr1);
    StFlatText second(inPtr2);
    return Plain({first.fUnits, first.fLength, second.fUnits, second.fLength}, inDiacritical);
}

CompareResult VString_info::CompareTwoPtrToDataBegining(const void* inPtr1, const void* inPtr2,
                                                        bool inDiacritical) const
{
    StFlatText first(inPtr1);
    StFlatText second(inPtr2);
    return Plain({first.fUnits, CutTo(first.fLength, second.fLength), second.fUnits, second.fLength}, inDiacritical);
}

CompareResult VString_info::CompareTwoPtrToData_Like(const void* inPtr1, const void* inPtr2, bool inDiacritical) const
{
    StFlatText first(inPtr1);
    StFlatText second(inPtr2);
    return Like({first.fUnits, first.fLength, second.fUnits, second.fLength}, inDiacritical);
}

CompareResult VString_info::CompareTwoPtrToDataBegining_Like(const void* inPtr1, const void* inPtr2,
                                                             bool inDiacritical) const
{
    StFlatText first(inPtr1);
    StFlatText second(inPtr2);
    return Like({first.fUnits, CutTo(first.fLength, second.fLength), second.fUnits, second.fLength}, inDiacritical);
}

CompareResult VString_info::CompareTwoPtrToDataWithOptions(const void* inPtr1, const void* inPtr2,
                                                           const VCompareOptions& inOptions) const
{
    StFlatText first(inPtr1);
    StFlatText second(inPtr2);
    return WithOptions({first.fUnits, first.fLength, second.fUnits, second.fLength}, inOptions, false, true);
}

// ---------------------------------------------------------------------------
// Four-character codes

VOsTypeString::VOsTypeString(uint32_t inCode)
{
    const char bytes[4] = {static_cast<char>(inCode >> 24), static_cast<char>(inCode >> 16),
                           static_cast<char>(inCode >> 8), static_cast<char>(inCode)};
    AppendUTF8Bytes(*this, bytes, 4);
}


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
            converter->Convert(fString, fLength, &consumed, text, room, &written);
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
    uint16_t* out = json.fString;
    int32_t n = 0;
    if (quoted)
        out[n++] = '"';
    static const char kHex[] = "0123456789ABCDEF";
    for (int32_t i = 0; i < fLength; ++i) {
        const uint16_t unit = fString[i];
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
        if (escape != 0) {
            out[n++] = '\\';
            out[n++] = escape;
        } else if (unit < 0x20 || unit == 0x7F) {
            out[n++] = '\\';
            out[n++] = 'u';
            out[n++] = '0';
            out[n++] = '0';
            out[n++] = static_cast<uint16_t>(kHex[unit >> 4]);
            out[n++] = static_cast<uint16_t>(kHex[unit & 0xF]);
        } else {
            out[n++] = unit;
        }
    }
    if (quoted)
        out[n++] = '"';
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

// ---------------------------------------------------------------------------
// Hashing, byte strings, checks

uint32_t VString::GetHashValue() const
{
    const uint32_t n = static_cast<uint32_t>(fLength);
    if (n == 0)
        return 0;
    uint32_t h = n;
    if (n <= 16) {
        for (uint32_t i = 0; i < n; ++i)
            h = h * 257 + fString[i];
    } else {
        for (uint32_t i = 0; i < 8; ++i)
            h = h * 257 + fString[i];
        for (uint32_t i = n - 8; i < n; ++i)
            h = h * 257 + fString[i];
    }
    return (h << (n % 32)) + h;
}

void VString::PStringCopy(const uint8_t* inSource, uint8_t* outDest, uint32_t inDestSize)
{
    if (inSource == nullptr || outDest == nullptr || inDestSize == 0)
        return;
    const uint32_t size = std::min<uint32_t>(static_cast<uint32_t>(inSource[0]) + 1, inDestSize);
    std::memmove(outDest, inSource, size);
}

void VString::PStringToCString(const uint8_t* inSource, char* outDest, uint32_t inDestSize)
{
    if (outDest == nullptr || inDestSize == 0)
        return;
    uint32_t count = 0;
    if (inSource != nullptr) {
        count = std::min<uint32_t>(inSource[0], inDestSize - 1);
        std::memmove(outDest, inSource + 1, count);
    }
    outDest[count] = 0;
}

void VString::CStringToPString(const char* inSource, uint8_t* outDest, uint32_t inDestSize)
{
    if (outDest == nullptr || inDestSize == 0)
        return;
    const uint32_t limit = std::min<uint32_t>(inDestSize, 256) - 1;
    uint32_t count = 0;
    if (inSource != nullptr) {
        while (count < limit && inSource[count] != 0)
            ++count;
        std::memmove(outDest + 1, inSource, count);
    }
    outDest[0] = static_cast<uint8_t>(count);
}

CharSet VString::DebugDump(char* outBuffer, int32_t& ioSize) const
{
    int32_t bytes = 0;
    if (outBuffer != nullptr && ioSize > 2)
        bytes = std::min<int64_t>(static_cast<int64_t>(fLength) * 2, ioSize - 2) & ~1;
    if (bytes > 0)
        std::memcpy(outBuffer, fString, static_cast<size_t>(bytes));
    ioSize = bytes;
    return VTC_UTF_16;
}

bool VString::IsStringValid() const
{
    if (!IsInline() && (fFlags & (kFlagNotOwned | kFlagSystemBlock)) == 0) {
        VCppMemMgr* manager = VCppMemMgr::GetProcessMemMgr();
        if (manager != nullptr && !manager->CheckPtr(fString))
            return false;
    }
    return fLength == 0 || fString[fLength] == 0;
}


// ---------------------------------------------------------------------------
// Numbers

namespace {

// The C locale, made once: reals are written and read with a dot whatever
// locale the host application set.
locale_t CLocale()
{
    static const locale_t sCLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return sCLocale;
}

// Decimal digits of a magnitude, written backwards.
int32_t DecimalDigits(uint64_t inMagnitude, bool inNegative, uint16_t (&outUnits)[24])
{
    int32_t pos = 24;
    do {
        outUnits[--pos] = static_cast<uint16_t>('0' + inMagnitude % 10);
        inMagnitude /= 10;
    } while (inMagnitude != 0);
    if (inNegative)
        outUnits[--pos] = '-';
    return pos;
}

VString& AppendDecimal(VString& ioText, uint64_t inMagnitude, bool inNegative)
{
    uint16_t units[24];
    const int32_t first = DecimalDigits(inMagnitude, inNegative, units);
    return ioText.AppendUniChars(units + first, 24 - first);
}

uint64_t Magnitude(int64_t inValue)
{
    return inValue < 0 ? ~static_cast<uint64_t>(inValue) + 1 : static_cast<uint64_t>(inValue);
}

template <class T>
void StringFromHexLong(VString& ioText, T inValue, bool inPrefix)
{
    constexpr int32_t kDigits = static_cast<int32_t>(sizeof(T) * 2);
    static const char kHex[] = "0123456789ABCDEF";
    uint16_t digits[kDigits];
    int32_t count = 0;
    uint64_t value = inValue;
    do {
        digits[kDigits - 1 - count++] = static_cast<uint16_t>(kHex[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    int32_t padded = count;
    if (inPrefix) {
        if (sizeof(T) == 1)
            padded = 2;
        else if (count <= 4)
            padded = 4;
        else if (count <= 8)
            padded = 8;
        else
            padded = (count + 7) / 8 * 8;
    }
    uint16_t text[kDigits + 2];
    int32_t n = 0;
    if (inPrefix) {
        text[n++] = '0';
        text[n++] = 'x';
    }
    for (int32_t i = count; i < padded; ++i)
        text[n++] = '0';
    for (int32_t i = kDigits - count; i < kDigits; ++i)
        text[n++] = digits[i];
    VString result;
    if (!result.GetCPointerForWrite(n)) {
        ioText.Clear();
        return;
    }
    result.FromUniChars(text, n);
    ioText.FromString(result);
}

} // namespace

VString& VString::AppendLong(int32_t inValue) { return AppendDecimal(*this, Magnitude(inValue), inValue < 0); }

VString& VString::AppendLong8(int64_t inValue) { return AppendDecimal(*this, Magnitude(inValue), inValue < 0); }

VString& VString::AppendULong8(uint64_t inValue) { return AppendDecimal(*this, inValue, false); }

VString& VString::AppendReal(double inValue)
{
    char text[64];
    const locale_t previous = uselocale(CLocale());
    const int size = std::snprintf(text, sizeof(text), "%.14G", inValue);
    uselocale(previous);
    if (size > 0)
        AppendUTF8Bytes(*this, text, std::min<size_t>(static_cast<size_t>(size), sizeof(text) - 1));
    return *this;
}

VString& VString::AppendOsType(uint32_t inCode)
{
    const char bytes[4] = {static_cast<char>(inCode >> 24), static_cast<char>(inCode >> 16),
                           static_cast<char>(inCode >> 8), static_cast<char>(inCode)};
    AppendUTF8Bytes(*this, bytes, 4);
    return *this;
}

void VString::FromByte(int8_t inValue) { FromLong(inValue); }

void VString::FromWord(int16_t inValue) { FromLong(inValue); }

void VString::FromLong(int32_t inValue)
{
    Truncate(0);
    AppendLong(inValue);
    SetNull(false);
    SetDirty(true);
}

void VString::FromLong8(int64_t inValue)
{
    Truncate(0);
    AppendLong8(inValue);
    SetNull(false);
    SetDirty(true);
}

void VString::FromULong8(uint64_t inValue)
{
    Truncate(0);
    AppendULong8(inValue);
    SetNull(false);
    SetDirty(true);
}

void VString::FromReal(double inValue)
{
    Truncate(0);
    AppendReal(inValue);
    SetNull(false);
    SetDirty(true);
}

void VString::FromOsType(uint32_t inCode)
{
    const char bytes[4] = {static_cast<char>(inCode >> 24), static_cast<char>(inCode >> 16),
                           static_cast<char>(inCode >> 8), static_cast<char>(inCode)};
    FromBlock(bytes, 4, VTC_UTF_8);
}

void VString::FromBoolean(bool inValue) { FromString(VString(inValue ? "true" : "false")); }

void VString::FromHexLong(uint64_t inValue, bool inPrefix) { StringFromHexLong<uint64_t>(*this, inValue, inPrefix); }

void VString::FromHexLong(int64_t inValue, bool inPrefix)
{
    StringFromHexLong<uint64_t>(*this, static_cast<uint64_t>(inValue), inPrefix);
}

void VString::FromHexLong(uint32_t inValue, bool inPrefix) { StringFromHexLong<uint32_t>(*this, inValue, inPrefix); }

void VString::FromHexLong(int32_t inValue, bool inPrefix)
{
    StringFromHexLong<uint32_t>(*this, static_cast<uint32_t>(inValue), inPrefix);
}

void VString::FromHexLong(uint8_t inValue, bool inPrefix) { StringFromHexLong<uint8_t>(*this, inValue, inPrefix); }

void VString::FromHexLong(int8_t inValue, bool inPrefix)
{
    StringFromHexLong<uint8_t>(*this, static_cast<uint8_t>(inValue), inPrefix);
}

VString VString::ToString(int32_t inValue)
{
    VString text;
    text.AppendLong(inValue);
    return text;
}

VString VString::ToString(int64_t inValue)
{
    VString text;
    text.AppendLong8(inValue);
    return text;
}

VString VString::ToString(uint64_t inValue)
{
    VString text;
    text.AppendULong8(inValue);
    return text;
}

VString VString::ToString(uint32_t inValue)
{
    VString text;
    text.AppendLong8(static_cast<int64_t>(inValue));
    return text;
}

int64_t VString::GetLong8() const
{
    if (fLength == 0)
        return 0;
    // The decimal separator of the C settings, until settings of the user's
    // dialect are at hand.
    constexpr uint16_t kDecimalSeparator = '.';
    uint64_t value = 0;
    bool negative = false;
    for (int32_t i = 0; i < fLength; ++i) {
        const uint16_t unit = fString[i];
        if (unit >= '0' && unit <= '9') {
            value = value * 10 + (unit - '0');
        } else if (unit == '-') {
            if (value == 0)
                negative = true;
        } else if (unit == kDecimalSeparator) {
            break;
        }
    }
    return static_cast<int64_t>(negative ? ~value + 1 : value);
}

int32_t VString::GetLong() const
{
    const int64_t value = GetLong8();
    return value >= INT32_MIN && value <= INT32_MAX ? static_cast<int32_t>(value) : 0;
}

int16_t VString::GetWord() const
{
    const int64_t value = GetLong8();
    return value >= INT16_MIN && value <= INT16_MAX ? static_cast<int16_t>(value) : 0;
}

double VString::GetReal() const
{
    if (fLength == 0)
        return 0.0;
    std::vector<char> bytes(static_cast<size_t>(fLength) * 3 + 1);
    size_t consumed = 0;
    size_t produced = 0;
    utf::EncodeUTF8(fString, static_cast<size_t>(fLength), &consumed, reinterpret_cast<uint8_t*>(bytes.data()),
                    bytes.size() - 1, &produced);
    bytes[produced] = 0;
    char* end = nullptr;
    const double value = strtod_l(bytes.data(), &end, CLocale());
    return end == bytes.data() ? 0.0 : value;
}

bool VString::GetBoolean() const { return EqualToString(VString("true"), false); }

uint32_t VString::GetOsType() const
{
    uint8_t bytes[4] = {' ', ' ', ' ', ' '};
    size_t consumed = 0;
    size_t produced = 0;
    utf::EncodeUTF8(fString, static_cast<size_t>(fLength), &consumed, bytes, 4, &produced);
    return (static_cast<uint32_t>(bytes[0]) << 24) | (static_cast<uint32_t>(bytes[1]) << 16) |
           (static_cast<uint32_t>(bytes[2]) << 8) | bytes[3];
}

uint64_t VString::GetHexLong() const
{
    uint64_t value = 0;
    for (int32_t i = 0; i < fLength; ++i) {
        const int digit = HexDigitValue(fString[i]);
        if (digit >= 0)
            value = (value << 4) | static_cast<uint64_t>(digit);
    }
    return value;
}

// The kinds below live in a library above the strings: reach them only
// through the base class, whose functions are virtual, so that nothing here
// names their code.
namespace {
VValueSingle& Single(VValueSingle& inValue) { return inValue; }
const VValueSingle& Single(const VValueSingle& inValue) { return inValue; }
} // namespace

void VString::GetFloat(VFloat& outValue) const { Single(outValue).FromString(*this); }

void VString::FromFloat(const VFloat& inValue) { Single(inValue).GetString(*this); }

// The other kinds read and write their own text forms.
void VString::GetDuration(VDuration& outValue) const { Single(outValue).FromString(*this); }

void VString::FromDuration(const VDuration& inValue) { Single(inValue).GetString(*this); }

void VString::GetTime(VTime& outValue) const { Single(outValue).FromString(*this); }

void VString::FromTime(const VTime& inValue) { Single(inValue).GetString(*this); }

void VString::GetVUUID(VUUID& outValue) const { Single(outValue).FromString(*this); }

void VString::FromVUUID(const VUUID& inValue) { Single(inValue).GetString(*this); }

// ---------------------------------------------------------------------------
// printf

namespace {

// The text of an object named by %S, %V or %A.
void ObjectText(char inConversion, const void* inObject, VString& outText)
{
    const VObject* object = nullptr;
    if (inObject != nullptr) {
        if (VCppMemMgr* manager = VCppMemMgr::GetProcessMemMgr())
            object = static_cast<const VObject*>(manager->CheckVObject(inObject));
        else
            object = static_cast<const VObject*>(inObject);
    }
    if (object == nullptr) {
        outText.FromString(VString("@@invalid VObject@@"));
        return;
    }
    switch (inConversion) {
    case 'A':
        if (const VValueSingle* value = dynamic_cast<const VValueSingle*>(object))
            value->GetString(outText);
        else
            outText.FromString(VString("@@invalid VValueSingle@@"));
        break;
    case 'S':
        if (const VString* text = dynamic_cast<const VString*>(object))
            outText.FromString(*text);
        else
            outText.FromString(VString("@@invalid VString@@"));
        break;
    default:
        object->DebugDump(outText);
        break;
    }
}

// One ordinary conversion formatted into `ioOut`, in the process locale as
// printf would.
template <class T>
void AppendFormatted(std::string& ioOut, const std::string& inSpec, T inValue)
{
    char small[256];
    const int size = std::snprintf(small, sizeof(small), inSpec.c_str(), inValue);
    if (size < 0)
        return;
    if (static_cast<size_t>(size) < sizeof(small)) {
        ioOut.append(small, static_cast<size_t>(size));
        return;
    }
    std::string big(static_cast<size_t>(size) + 1, '\0');
    std::snprintf(big.data(), big.size(), inSpec.c_str(), inValue);
    ioOut.append(big.data(), static_cast<size_t>(size));
}

} // namespace

void VString::_Printf(const char* inFormat, va_list inArgs)
{
    if (inFormat == nullptr)
        return;
    va_list args;
    va_copy(args, inArgs);
    VString result;
    std::string bytes;
    auto flush = [&]() {
        AppendUTF8Bytes(result, bytes.data(), bytes.size());
        bytes.clear();
    };
    const char* p = inFormat;
    while (*p != 0) {
        if (*p != '%') {
            bytes.push_back(*p++);
            continue;
        }
        const char* start = p++;
        if (*p == '%') {
            bytes.push_back('%');
            ++p;
            continue;
        }
        // Flags, width and precision; a '*' takes an int from the arguments.
        std::string spec = "%";
        while (*p != 0 && std::strchr("-+ #0'", *p) != nullptr)
            spec.push_back(*p++);
        if (*p == '*') {
            spec += std::to_string(va_arg(args, int));
            ++p;
        } else {
            while (*p >= '0' && *p <= '9')
                spec.push_back(*p++);
        }
        if (*p == '.') {
            spec.push_back(*p++);
            if (*p == '*') {
                spec += std::to_string(va_arg(args, int));
                ++p;
            } else {
                while (*p >= '0' && *p <= '9')
                    spec.push_back(*p++);
            }
        }
        // Length modifiers.
        enum class Size { kDefault, kChar, kShort, kLong, kLongLong, kIntMax, kSize, kPtrDiff, kLongDouble };
        Size size = Size::kDefault;
        if (p[0] == 'h' && p[1] == 'h') {
            size = Size::kChar;
            p += 2;
        } else if (p[0] == 'l' && p[1] == 'l') {
            size = Size::kLongLong;
            p += 2;
        } else if (*p == 'h') {
            size = Size::kShort;
            ++p;
        } else if (*p == 'l') {
            size = Size::kLong;
            ++p;
        } else if (*p == 'q') {
            size = Size::kLongLong;
            ++p;
        } else if (*p == 'j') {
            size = Size::kIntMax;
            ++p;
        } else if (*p == 'z') {
            size = Size::kSize;
            ++p;
        } else if (*p == 't') {
            size = Size::kPtrDiff;
            ++p;
        } else if (*p == 'L') {
            size = Size::kLongDouble;
            ++p;
        }
        const char conversion = *p;
        if (conversion == 0) {
            // A format that ends inside a conversion: the rest is kept as text.
            bytes.append(start);
            break;
        }
        ++p;
        switch (conversion) {
        case 'S':
        case 'V':
        case 'A': {
            VString text;
            ObjectText(conversion, va_arg(args, const void*), text);
            flush();
            result.AppendString(text);
            break;
        }
        case 'd':
        case 'i': {
            spec += "lld";
            long long value = 0;
            switch (size) {
            case Size::kLong: value = va_arg(args, long); break;
            case Size::kLongLong: value = va_arg(args, long long); break;
            case Size::kIntMax: value = va_arg(args, intmax_t); break;
            case Size::kSize: value = va_arg(args, ssize_t); break;
            case Size::kPtrDiff: value = va_arg(args, ptrdiff_t); break;
            case Size::kChar: value = static_cast<signed char>(va_arg(args, int)); break;
            case Size::kShort: value = static_cast<short>(va_arg(args, int)); break;
            default: value = va_arg(args, int); break;
            }
            AppendFormatted(bytes, spec, value);
            break;
        }
        case 'u':
        case 'o':
        case 'x':
        case 'X': {
            spec += "ll";
            spec.push_back(conversion);
            unsigned long long value = 0;
            switch (size) {
            case Size::kLong: value = va_arg(args, unsigned long); break;
            case Size::kLongLong: value = va_arg(args, unsigned long long); break;
            case Size::kIntMax: value = va_arg(args, uintmax_t); break;
            case Size::kSize: value = va_arg(args, size_t); break;
            case Size::kPtrDiff: value = static_cast<unsigned long long>(va_arg(args, ptrdiff_t)); break;
            case Size::kChar: value = static_cast<unsigned char>(va_arg(args, unsigned int)); break;
            case Size::kShort: value = static_cast<unsigned short>(va_arg(args, unsigned int)); break;
            default: value = va_arg(args, unsigned int); break;
            }
            AppendFormatted(bytes, spec, value);
            break;
        }
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
            if (size == Size::kLongDouble) {
                spec.push_back('L');
                spec.push_back(conversion);
                AppendFormatted(bytes, spec, va_arg(args, long double));
            } else {
                spec.push_back(conversion);
                AppendFormatted(bytes, spec, va_arg(args, double));
            }
            break;
        case 'c':
            if (size == Size::kLong) {
                // A wide character, as UTF-8.
                const wchar_t wide[2] = {static_cast<wchar_t>(va_arg(args, wint_t)), 0};
                flush();
                result.AppendString(VString(wide));
            } else {
                spec.push_back('c');
                AppendFormatted(bytes, spec, va_arg(args, int));
            }
            break;
        case 's':
            if (size == Size::kLong) {
                const wchar_t* wide = va_arg(args, const wchar_t*);
                flush();
                result.AppendString(VString(wide != nullptr ? wide : L"(null)"));
            } else {
                const char* text = va_arg(args, const char*);
                spec.push_back('s');
                AppendFormatted(bytes, spec, text != nullptr ? text : "(null)");
            }
            break;
        case 'p':
            spec.push_back('p');
            AppendFormatted(bytes, spec, va_arg(args, void*));
            break;
        case 'n':
            // Writing through a pointer the format names is no service a
            // string gives: the argument is taken and left alone.
            (void)va_arg(args, void*);
            break;
        default:
            // Not a conversion: kept as it stands, taking no argument.
            bytes.append(start, static_cast<size_t>(p - start));
            break;
        }
    }
    va_end(args);
    flush();
    AppendString(result);
}

void VString::VPrintf(const char* inFormat, va_list inArgs)
{
    Truncate(0);
    SetNull(false);
    SetDirty(true);
    _Printf(inFormat, inArgs);
}

void VString::Printf(const char* inFormat, ...)
{
    va_list args;
    va_start(args, inFormat);
    VPrintf(inFormat, args);
    va_end(args);
}

VString& VString::AppendPrintf(const char* inFormat, ...)
{
    va_list args;
    va_start(args, inFormat);
    _Printf(inFormat, args);
    va_end(args);
    return *this;
}


// ---------------------------------------------------------------------------
// Placeholders

VString& VString::Format(const VValueBag* inBag, bool inRemoveMissing)
{
    if (inBag == nullptr || inBag->IsEmpty() || fLength < 2)
        return *this;
    int32_t from = 0; // 0-based index where the next search starts
    while (from < fLength) {
        int32_t open = -1;
        for (int32_t i = from; i < fLength; ++i) {
            if (fString[i] == '{') {
                open = i;
                break;
            }
        }
        if (open < 0)
            break;
        if (open + 1 < fLength && fString[open + 1] == '{') {
            from = open + 2;
            continue;
        }
        int32_t close = -1;
        for (int32_t i = open + 1; i < fLength; ++i) {
            if (fString[i] == '}') {
                close = i;
                break;
            }
        }
        if (close < 0)
            break;
        if (close + 1 < fLength && fString[close + 1] == '}') {
            from = close + 2;
            continue;
        }
        bool hasSpace = false;
        for (int32_t i = open + 1; i < close && !hasSpace; ++i)
            hasSpace = fString[i] == ' ';
        if (close == open + 1 || hasSpace) {
            from = open + 1;
            continue;
        }
        VString name;
        GetSubString(open + 2, close - open - 1, name);
        const VValueSingle* value = inBag->GetAttribute(StPackedDictionaryKey(name));
        if (value != nullptr) {
            VString text;
            value->GetString(text);
            Replace(text, open + 1, close - open + 1);
            from = open + text.GetLength();
        } else if (inRemoveMissing) {
            Remove(open + 1, close - open + 1);
            from = open;
        } else {
            from = open + 1;
        }
    }
    return *this;
}

} // namespace qurn
