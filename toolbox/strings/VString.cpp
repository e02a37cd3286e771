// VString.cpp - the string's storage: construction, inline, shared and
// exclusive buffers, copy-on-write, capacity, assignment, the flat form and
// the value-kind plumbing.
#include "VString.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "UnicodeCodecs_p.h"
#include "VCppMemMgr.h"
#include "VErrorBase.h"
#include "VInterlocked.h"
#include "VStringUTF8_p.h"
#include "VString_p.h"

namespace qurn {

namespace {

// The two tags tell the manager's blocks apart: this one marks the buffers of _ReallocBuffer, the
// other the private copies made by RetainBuffer.
constexpr int32_t kTagString = 'str ';
constexpr int32_t kTagStringCopy = 'strX';
// Upper bound, in units, of the spare room _ReallocBuffer adds. _EnlargeBuffer keeps the same
// amount free below the longest length, so the two must use one constant.
constexpr int32_t kSlackMax = 0xA00000;

// The reference count of a shareable block lies at the first 4-byte boundary
// after the terminator: unit index (capacity + 2) rounded down to even.
int32_t* CountOf(uint16_t* inBlock, int32_t inCapacity)
{
    // For a block of 32 units the capacity is 29: 31 rounded down gives unit 30, so the count
    // fills units 30 and 31, the last four bytes. The place depends on the capacity alone, so
    // whoever passes a block on must pass its exact capacity too. The sum is made in 64 bits
    // because the capacity may be near the 32-bit limit.
    return reinterpret_cast<int32_t*>(inBlock + ((static_cast<int64_t>(inCapacity) + 2) & ~int64_t{1}));
}

int32_t LoadCount(uint16_t* inBlock, int32_t inCapacity)
{
    // The count is a plain integer inside the text block, hence the atomic_ref. Acquire order
    // keeps the caller's later writes to the units from moving ahead of this test.
    return std::atomic_ref<int32_t>(*CountOf(inBlock, inCapacity)).load(std::memory_order_acquire);
}

// Blocks come from the process allocator; when it cannot be had (its own
// pages were refused) the system allocator stands in and the block is marked
// so that it goes back to free().
void* AllocBlock(size_t inBytes, int32_t inTag, bool& outSystem)
{
    // The caller has to keep outSystem with the block, since FreeBlock cannot find out where a
    // block came from. The result may be null in both branches.
    if (VCppMemMgr* manager = VCppMemMgr::GetProcessMemMgr()) {
        outSystem = false;
        return manager->Malloc(inBytes, false, inTag, -1);
    }
    outSystem = true;
    return std::malloc(inBytes);
}

// inSystem must be what AllocBlock reported for this block; the two allocators cannot free each
// other's memory.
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

// fInlineZero holds just the terminator, so the capacity is 0 and the first unit of text brings a
// block from the allocator.
VString::VString() { InitInline(fInlineZero, 0); }

VString::VString(bool inNull)
{
    InitInline(fInlineZero, 0);
    if (inNull)
        fFlags |= kFlagNull;
}

VString::VString(uint16_t* inInlineBuffer, int32_t inInlineCapacity) { InitInline(inInlineBuffer, inInlineCapacity); }

// A block with a count is shared; inline text and callers' buffers are copied, because they may
// vanish before the copy does. A null source gives a null string without text. A fixed maximum
// length is not taken over, since of the source's flags only the null one is kept.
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
    // A null pointer has length 0 here, so the pointer itself is not read for its length.
    AppendUniChars(inUniCString, UniCStringLength(inUniCString));
}

// Serves the constructors, after InitInline. Null or empty text and every failure leave the string
// empty.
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
    // Room for the worst case is taken first and the text decoded straight into it; the real
    // length is set only afterwards, from produced.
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

// The length is the caller's, so zero units within the text are kept, unlike in the constructor
// above.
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
    // Ends at inCount or at the first zero unit, whichever comes first, so a count that includes
    // the literal's terminator does no harm.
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
        // A unit above 0xFFFF takes two UTF-16 units, which the plain copy below cannot make; such
        // text goes through the decoder.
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

// Wraps the caller's buffer without copying when it holds a zero unit. The buffer must then
// outlive the string, and later edits that fit are made in it directly. A null buffer gives a null
// string.
VString::VString(uint16_t* inBuffer, uint32_t inSizeInBytes)
{
    InitInline(fInlineZero, 0);
    if (inBuffer == nullptr) {
        fFlags |= kFlagNull;
        return;
    }
    // This value means that the size is not known: the text is measured, and the capacity is just
    // its length, so any growth moves the text to a block of its own.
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
        // One unit is set aside for the terminator: a buffer of 20 bytes that holds abc gives
        // length 3 and capacity 9.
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
    // An unknown size becomes -1, which makes the test below fail for any length: with no known
    // end the unit after the text is not read, and the text is copied.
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
    // The string gets a share of its own and inInline keeps the one it has. Without a buffer the
    // string stays empty, not null.
    if (inInline.fString != nullptr)
        TakeShare(inInline);
}

VString::~VString() { _ReleaseBuffer(); }

// Puts the object and its inline buffer in one allocation, so that deleting the object frees both
// and text of up to inCapacity units needs no other block. Gives null when memory is refused.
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
    // The order of the tests matters: inline and non-shareable buffers have no count behind the
    // text, so the count may be read only after both are ruled out.
    return !IsInline() && (fFlags & kFlagNotShareable) == 0 && LoadCount(fString, fCapacity) >= 2;
}

// Gives up the buffer but leaves fString pointing at it, so each caller must set a new buffer
// afterwards or be the destructor. Inline text and callers' buffers are left alone; an owned block
// without a count is freed outright; a shared one is freed by the last holder.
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

// Ends a hold taken with RetainBuffer. inCapacity must be the capacity given there, as it tells
// where the count lies.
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

// Does not release the former buffer; call _ReleaseBuffer first.
void VString::ResetToInline()
{
    fString = fInline;
    fLength = 0;
    fCapacity = fInlineCapacity;
    fString[0] = 0;
    fFlags &= static_cast<uint8_t>(~kBufferFlags);
}

// Joins the other string's block. That string must have a block with a count, so callers test for
// inline and non-shareable buffers first. The null and dirty marks are left to the caller.
void VString::TakeShare(const VString& inOther)
{
    // Taken before the release: if both strings already hold this block, releasing first could
    // bring the count to zero and free it.
    VInterlocked::Increment(CountOf(inOther.fString, inOther.fCapacity));
    _ReleaseBuffer();
    fString = inOther.fString;
    fLength = inOther.fLength;
    fCapacity = inOther.fCapacity;
    // The mark for the allocator travels with the block, because this string may become the last
    // holder and have to free it.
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
    // A VInlineString has no flag for the allocator, so it is inferred as in
    // ReleaseRetainedBuffer.
    if (VCppMemMgr::GetProcessMemMgr() == nullptr)
        fFlags |= kFlagSystemBlock;
}

// Closes a write into fString. The caller must have made room for inLength units; the terminator
// goes behind them.
void VString::SetTextWritten(int32_t inLength)
{
    fLength = inLength;
    fString[inLength] = 0;
    SetNull(false);
    SetDirty(true);
}

// Moves the text to an exclusive buffer for at least inLength units, inline if it fits. fLength is
// not changed, so the caller has to set it when the text was cut or dropped. On failure the old
// buffer and text stay as they were.
bool VString::_ReallocBuffer(int32_t inLength, bool inKeepContent)
{
    if (inLength < 0)
        inLength = 0;
    const int32_t kept = inKeepContent ? std::min(fLength, inLength) : 0;

    if (inLength <= fInlineCapacity) {
        // Already at home in the inline buffer, which no other string can share.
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

    // A first fill, or a private copy of the same length, gets the least slack. Text that changes
    // its length gets half of the new length, and at least 32 units, against repeated moves.
    int64_t slack = 0;
    if (fLength != 0 && fLength != inLength)
        slack = std::max<int64_t>((static_cast<int64_t>(inLength) + 1) / 2, 32);
    // The lower bound of 2 makes the block long enough: units is at least length + slack + 1, so
    // units - 3 cannot fall below the length.
    slack = std::clamp<int64_t>(slack, 2, kSlackMax);
    // Rounds up to a multiple of 16. An empty string asked for 20 units gets (20 + 2 + 16) & ~15 =
    // 32, capacity 29. One that holds 20 and needs 100 has slack 50 and gets 160, capacity 157.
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
    // Copied before the release, which may free the old block.
    std::memcpy(block, fString, static_cast<size_t>(kept) * 2);
    _ReleaseBuffer();
    fString = block;
    fString[kept] = 0;
    // Of the units taken off, one is for the terminator and two are for the reference count.
    fCapacity = static_cast<int32_t>(units - 3);
    fFlags &= static_cast<uint8_t>(~kBufferFlags);
    if (system)
        fFlags |= kFlagSystemBlock;
    *CountOf(fString, fCapacity) = 1;
    return fCapacity >= inLength;
}

// Asks for more than needed so that a string built piece by piece does not move at each step. For
// a heap string that needs 200 units the request is 300, and _ReallocBuffer adds its slack of 150:
// 464 units, capacity 461.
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
    // Growth beyond the fixed maximum would be room that may not be used, so the request is cut
    // back to it, though not below inLength.
    if ((fFlags & kFlagFixedMax) != 0)
        request = std::max<int64_t>(std::min<int64_t>(request, fMaxLength), inLength);
    return _ReallocBuffer(static_cast<int32_t>(request), inKeepContent) && fCapacity >= inLength;
}

// Call before any write that keeps the text. True means that fString is not shared and has room
// for inLength units and the terminator; fLength is unchanged. False leaves the string as it was.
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

// Like _PrepareWriteKeepContent, but the old text is lost if the buffer moves. After success the
// caller must write all units and set the length, since fLength still has the former value.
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

// Gives an exclusive buffer that still holds the text, or null on failure. The pointer is good
// until the string next changes its buffer; after writing, Validate sets the new length.
uint16_t* VString::GetCPointerForWrite(int32_t inLength)
{
    return _PrepareWriteKeepContent(std::max(inLength, fLength)) ? fString : nullptr;
}

// Lets a caller hold the text beyond the life of the string. The result must be given back through
// ReleaseRetainedBuffer with the capacity reported here. Empty and null strings give a null
// pointer with both numbers 0.
uint16_t* VString::RetainBuffer(int32_t* outLength, int32_t* outCapacity) const
{
    int32_t length = 0;
    int32_t capacity = 0;
    uint16_t* result = nullptr;
    if (!IsNull() && fLength > 0) {
        // ReleaseRetainedBuffer would return such a block to the manager, although it came from
        // malloc, so the text is copied instead.
        const bool systemMismatch = (fFlags & kFlagSystemBlock) != 0 && VCppMemMgr::GetProcessMemMgr() != nullptr;
        if (!IsInline() && (fFlags & kFlagNotShareable) == 0 && !systemMismatch) {
            VInterlocked::Increment(CountOf(fString, fCapacity));
            result = fString;
            length = fLength;
            capacity = fCapacity;
        } else {
            // Room for the units, the terminator and an aligned count: 5 units give (10 + 8) & ~3
            // = 16 bytes, with the text and terminator in 12 and the count in the last 4.
            const size_t bytes = (static_cast<size_t>(fLength) * 2 + 8) & ~size_t{3};
            bool system = false;
            uint16_t* block = static_cast<uint16_t*>(AllocBlock(bytes, kTagStringCopy, system));
            if (block != nullptr) {
                std::memcpy(block, fString, (static_cast<size_t>(fLength) + 1) * 2);
                *CountOf(block, fLength) = 1;
                result = block;
                length = fLength;
                // CountOf placed the count by the length, so the length has to be reported as the
                // capacity.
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

// Adds a share of the block without ever copying. Null means that the buffer has no count to
// raise, not that the string is empty.
uint16_t* VString::_RetainBuffer() const
{
    if (IsInline() || (fFlags & kFlagNotShareable) != 0)
        return nullptr;
    VInterlocked::Increment(CountOf(fString, fCapacity));
    return fString;
}

// Turns units written through GetCPointerForWrite into text. A length beyond the capacity or the
// fixed maximum is refused and the string left unchanged.
bool VString::Validate(int32_t inLength)
{
    if (inLength < 0 || inLength > fCapacity)
        return false;
    if ((fFlags & kFlagFixedMax) != 0 && inLength > fMaxLength)
        return false;
    SetTextWritten(inLength);
    return true;
}

// Positions count from 1. Outside the text the result is 0, which cannot be told from a zero unit
// within it.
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
    // The length stays, but a shared block must be copied first, or the unit would change in the
    // other strings as well.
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

// Fixes the longest text the string may hold and reserves room for it at once; longer text is cut.
// kMAX_VString_Length lifts the limit.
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
    // The old limit is lifted for the moment, since _PrepareWriteKeepContent would otherwise
    // refuse to go from 10 to 50.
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

// Gives the buffer back rather than keeping it for reuse. A null string becomes an empty one.
void VString::Clear()
{
    _ReleaseBuffer();
    ResetToInline();
    SetNull(false);
    SetDirty(true);
}

// Drops the text like Clear, but leaves the null and dirty marks alone.
void VString::_Clear()
{
    _ReleaseBuffer();
    ResetToInline();
}

// Keeps the rule that a null string holds no text. When null is turned off there is nothing to do,
// as the string is then already empty.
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
    // Equal pointers mean self-assignment or two strings on one block; the text is then already
    // there, and only the marks are set.
    if (inOther.fString != fString) {
        // Tested here because TakeShare does not look at the maximum. After the error the string
        // still has its former text.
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
        // A VInlineString without a buffer stands for empty text, so the result is empty and not
        // null.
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
    // An inline buffer belongs to its object and cannot change owners, so the pointers are
    // exchanged only if neither string uses one.
    if (!IsInline() && !ioOther.IsInline()) {
        // Heap and caller buffers change owners without a copy.
        std::swap(fString, ioOther.fString);
        std::swap(fLength, ioOther.fLength);
        std::swap(fCapacity, ioOther.fCapacity);
        // The flags that describe the buffer move with it, since they decide how it is freed
        // later. The other flags, such as a fixed maximum, stay with their string.
        const uint8_t mine = fFlags & kBufferFlags;
        fFlags = static_cast<uint8_t>((fFlags & ~kBufferFlags) | (ioOther.fFlags & kBufferFlags));
        ioOther.fFlags = static_cast<uint8_t>((ioOther.fFlags & ~kBufferFlags) | mine);
        SetNull(false);
        ioOther.SetNull(false);
        SetDirty(true);
        ioOther.SetDirty(true);
        return;
    }
    // Holds this string's text while it is overwritten; a block with a count is merely shared for
    // that time.
    VString saved(*this);
    FromString(ioOther);
    ioOther.FromString(saved);
    SetDirty(true);
    ioOther.SetDirty(true);
}

void VString::Truncate(int32_t inLength)
{
    // Truncation cannot lengthen: a length at or beyond the end changes nothing, not even the
    // dirty mark.
    if (fLength <= inLength)
        return;
    const int32_t newLength = std::max(inLength, 0);
    if (IsInline()) {
        fLength = newLength;
        // A shared block needs a private copy, because the new terminator would cut the text of
        // the others. An exclusive one is given back when it is much too large: for 80 units the
        // limit is 80 + 10 + 32 = 122, so capacity 157 moves and 109 stays.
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

void VString::GetString(VString& outValue) const { outValue.FromString(*this); }

void VString::GetValue(VValueSingle& outValue) const { outValue.FromString(*this); }

void VString::FromValue(const VValueSingle& inValue) { inValue.GetString(*this); }

bool VString::FromValueSameKind(const VValue* inValue)
{
    if (inValue == nullptr)
        return false;
    // The cast is not checked at run time, so the caller must make sure that the value is a
    // VString.
    FromString(*static_cast<const VString*>(inValue));
    return true;
}

// ---------------------------------------------------------------------------
// Flat form

uint32_t VString::GetSpace(uint32_t inLimit) const
{
    const uint32_t space = static_cast<uint32_t>(fLength) * 2 + 4;
    return (inLimit != 0 && space > inLimit) ? inLimit : space;
}

// Writes the flat form and returns the address behind it. A limit below 4 has no room for the
// count, so nothing is written and outPtr comes back.
void* VString::WriteToPtr(void* outPtr, bool inSwap, uint32_t inLimit) const
{
    uint32_t length = static_cast<uint32_t>(fLength);
    if (inLimit != 0 && length * 2 + 4 > inLimit) {
        if (inLimit < 4)
            return outPtr;
        // Only whole units are written: a limit of 9 leaves 5 bytes for text, which gives 2 units,
        // and the count says 2.
        length = (inLimit - 4) / 2;
    }
    char* out = static_cast<char*>(outPtr);
    uint32_t word = inSwap ? utf::SwapBytes32(length) : length;
    // Copied bytewise, because the destination need not be aligned for a 32-bit word.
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

// Reads what WriteToPtr wrote. inPtr must lead to a complete value, as the size of the data is not
// passed.
const void* VString::LoadFromPtr(const void* inPtr, bool inSwap)
{
    uint32_t word;
    std::memcpy(&word, inPtr, 4);
    if (inSwap)
        word = utf::SwapBytes32(word);
    const int32_t length = static_cast<int32_t>(word & kFlatLengthMask);
    const char* units = static_cast<const char*>(inPtr) + 4;
    // Worked out before the buffer is prepared, so that even if memory is refused the caller gets
    // the start of the next value.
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

// Swaps a flat value in place, in either direction, and returns the address behind it.
void* VString_info::ByteSwapPtr(void* inPtr, bool inFromNative) const
{
    char* data = static_cast<char*>(inPtr);
    uint32_t word;
    std::memcpy(&word, data, 4);
    const uint32_t swapped = utf::SwapBytes32(word);
    // The length must be read in native order: that is the word before the swap when the data is
    // native, and the swapped word otherwise.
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
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(inBytes);
    // The text before this point is kept; on failure the string is cut back to it.
    const int32_t start = ioString.GetLength();
    // The units are counted first and decoded once, straight into a buffer of
    // that size (and one unit more for a sequence broken off at the end).
    // Ill-formed sequences may give more units than counted: the room then
    // grows by what the bytes left can give, at most one unit per byte.
    size_t room = utf::CountUTF8Units(bytes, inSize) + 1;
    size_t done = 0;
    size_t written = 0;
    while (true) {
        // Keeps start + room within a 32-bit length before the cast below.
        if (room > static_cast<size_t>(kMAX_VString_Length - start)) {
            _ThrowError(VE_STRING_ALLOC_FAILED);
            ioString.Truncate(start);
            return false;
        }
        // Fetched anew in each round, since growing may have moved the buffer.
        uint16_t* units = ioString.GetCPointerForWrite(start + static_cast<int32_t>(room));
        if (units == nullptr) {
            ioString.Truncate(start);
            return false;
        }
        size_t consumed = 0;
        size_t produced = 0;
        utf::DecodeUTF8(bytes + done, inSize - done, &consumed, units + start + written, room - written, &produced);
        done += consumed;
        written += produced;
        if (done == inSize)
            break;
        // One character takes at most two units, so with two left the decoder must have stopped
        // because the input ended.
        if (room - written >= 2) {
            // Not stopped for room: a well-formed start cut off by the end.
            units[start + static_cast<int32_t>(written++)] = utf::kReplacementChar;
            break;
        }
        ioString.Validate(start + static_cast<int32_t>(written)); // kept through the growth
        // At most one unit can come from each byte left, so this round cannot run out of room
        // again. The extra unit is for a sequence cut off at the end.
        room = written + (inSize - done) + 1;
    }
    ioString.Validate(start + static_cast<int32_t>(written));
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
    // The remainder keeps the shift below 32, as a shift by the full width is undefined. Overflow
    // simply wraps.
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
        // One byte is kept for the terminator, and longer text is cut. A null source gives an
        // empty C string.
        count = std::min<uint32_t>(inSource[0], inDestSize - 1);
        std::memmove(outDest, inSource + 1, count);
    }
    outDest[count] = 0;
}

void VString::CStringToPString(const char* inSource, uint8_t* outDest, uint32_t inDestSize)
{
    if (outDest == nullptr || inDestSize == 0)
        return;
    // The length byte can count to 255 at most, however large the destination is, and it takes one
    // byte of the space itself.
    const uint32_t limit = std::min<uint32_t>(inDestSize, 256) - 1;
    uint32_t count = 0;
    if (inSource != nullptr) {
        while (count < limit && inSource[count] != 0)
            ++count;
        std::memmove(outDest + 1, inSource, count);
    }
    // Written after the text has moved up by one, so the conversion also works in place.
    outDest[0] = static_cast<uint8_t>(count);
}

// ioSize comes in as the size of the buffer and goes out as the bytes used. No terminator is
// written, so the caller must go by ioSize.
CharSet VString::DebugDump(char* outBuffer, int32_t& ioSize) const
{
    int32_t bytes = 0;
    // Clearing the lowest bit avoids half a unit: a buffer of 11 bytes leaves 9, of which 8 are
    // used.
    if (outBuffer != nullptr && ioSize > 2)
        bytes = std::min<int64_t>(static_cast<int64_t>(fLength) * 2, ioSize - 2) & ~1;
    if (bytes > 0)
        std::memcpy(outBuffer, fString, static_cast<size_t>(bytes));
    ioSize = bytes;
    return VTC_UTF_16;
}

bool VString::IsStringValid() const
{
    // Only blocks of the manager can be checked by it; callers' buffers and system blocks are
    // unknown to it and get just the test of the terminator.
    if (!IsInline() && (fFlags & (kFlagNotOwned | kFlagSystemBlock)) == 0) {
        VCppMemMgr* manager = VCppMemMgr::GetProcessMemMgr();
        if (manager != nullptr && !manager->CheckPtr(fString))
            return false;
    }
    return fLength == 0 || fString[fLength] == 0;
}

} // namespace qurn
