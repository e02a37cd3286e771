// VBlobWithPtr.cpp
#include "VBlobWithPtr.h"

#include <cstring>

#include "VMemory.h"
#include "VStream.h"

namespace qurn {

namespace {

// Spare room of growth: half the new end again, at most 1 MiB, in whole KiB.
uint64_t GrownCapacity(uint64_t inEnd)
{
    // For an end of 3000, extra is 1500 and the sum 4500 rounds up to 5120. The sum is made in 64
    // bits so that an end near 4 GiB does not wrap; PutData checks the result against 32 bits.
    uint64_t extra = inEnd / 2;
    if (extra > 1048576)
        extra = 1048576;
    return (inEnd + extra + 1023) & ~static_cast<uint64_t>(1023);
}

// Stream reads of unknown length go in steps of this many bytes.
constexpr uint32_t kReadStep = 1024 * 1024;

} // namespace

VBlobWithPtr::VBlobWithPtr() = default;

VBlobWithPtr::VBlobWithPtr(const void* inData, uint32_t inSize)
{
    // Reallocate sets both size and owner flag, so when it fails the blob is simply empty.
    if (inSize > 0 && Reallocate(inSize) && inData != nullptr)
        std::memmove(fData, inData, inSize);
}

VBlobWithPtr::VBlobWithPtr(void* inData, uint32_t inSize, bool inCopy)
{
    if (inCopy) {
        if (inSize > 0 && Reallocate(inSize) && inData != nullptr)
            std::memmove(fData, inData, inSize);
    } else if (inData != nullptr) {
        // The owner flag stays unset, which keeps the destructor from freeing the caller's block
        // and makes PutData refuse it.
        fData = static_cast<uint8_t*>(inData);
        fSize = fCapacity = inSize;
    }
}

VBlobWithPtr::VBlobWithPtr(const VBlobWithPtr& inOther) : VBlob(inOther)
{
    // The base copy can bring the source's owner bit along, but this object has no block yet;
    // Reallocate sets the bit again once it has one.
    fFlags &= static_cast<uint8_t>(~kFlagOwner);
    SetDirty(true);
    if (!inOther.IsNull() && inOther.fSize > 0 && Reallocate(inOther.fSize))
        std::memmove(fData, inOther.fData, inOther.fSize);
}

VBlobWithPtr::VBlobWithPtr(const VBlob& inOther)
{
    uint32_t size = inOther.IsNull() ? 0 : inOther.GetSize();
    // The virtual GetData lets this work for either storage class. Reallocate has zeroed the
    // block, so bytes that GetData does not deliver are zero.
    if (size > 0 && Reallocate(size))
        inOther.GetData(fData, size, 0);
    SetNull(inOther.IsNull());
}

VBlobWithPtr::~VBlobWithPtr()
{
    if (IsOwner())
        VMemory::DisposePtr(fData);
}

void VBlobWithPtr::SetOwner(bool inOwner)
{
    if (inOwner)
        fFlags |= kFlagOwner;
    else
        fFlags &= static_cast<uint8_t>(~kFlagOwner);
}

// Central resizing step for SetSize, FromData and the readers. It takes one of four ways: a new
// block when there is none or it is borrowed, no allocation when the capacity already fits,
// release at size 0, and otherwise a resize in place of the old block. Null and dirty flags are
// left to the callers.
bool VBlobWithPtr::Reallocate(uint32_t inSize)
{
    const uint32_t oldSize = fSize;
    if (!IsOwner() || fData == nullptr) {
        // Borrowed block or no block: a block of our own.
        uint8_t* old = fData;
        uint8_t* block = nullptr;
        if (inSize > 0) {
            block = static_cast<uint8_t*>(VMemory::NewPtr(inSize, kTag));
            if (block == nullptr) {
                if (IsOwner())
                    VMemory::DisposePtr(fData);
                SetOwner(true);
                fData = nullptr;
                // A borrowed block is let go here and the blob ends empty, whereas a failed resize
                // of an owned block, further down, leaves block and size as they were.
                fSize = fCapacity = 0;
                return false;
            }
            // Going from 10 borrowed bytes to 16 copies 10 and zeroes 6; going to 4 copies just 4.
            // The borrowed block itself is only read.
            uint32_t kept = inSize < oldSize ? inSize : oldSize;
            if (old != nullptr && kept > 0)
                std::memcpy(block, old, kept);
            std::memset(block + kept, 0, inSize - kept);
        }
        SetOwner(true);
        fData = block;
        fSize = fCapacity = inSize;
        return true;
    }
    // Size can lie below capacity after PutData left spare room. With size 3000 in a block of
    // 5120, SetSize(5120) only zeroes the last 2120 bytes, which may hold old heap contents.
    if (fCapacity == inSize) {
        if (inSize > oldSize)
            std::memset(fData + oldSize, 0, inSize - oldSize);
        fSize = inSize;
        return true;
    }
    // An owned blob of size 0 has no block at all, so a null fData can stand for empty elsewhere.
    if (inSize == 0) {
        VMemory::DisposePtr(fData);
        fData = nullptr;
        fSize = fCapacity = 0;
        return true;
    }
    uint8_t* block = static_cast<uint8_t*>(VMemory::SetPtrSize(fData, inSize));
    if (block == nullptr)
        return false;
    // Stored only after success, because the block may have moved and the old address must survive
    // a failure.
    fData = block;
    if (inSize > oldSize)
        std::memset(fData + oldSize, 0, inSize - oldSize);
    fSize = fCapacity = inSize;
    return true;
}

VError VBlobWithPtr::SetSize(uint32_t inSize) { return Reallocate(inSize) ? VE_OK : VE_MEMORY_FULL; }

VError VBlobWithPtr::GetData(void* outData, uint32_t inLength, int32_t inOffset, uint32_t* outRead) const
{
    uint64_t end;
    VError err = CheckRange(inLength, inOffset, end);
    uint32_t count = 0;
    if (err == VE_OK) {
        uint32_t offset = static_cast<uint32_t>(inOffset);
        // Testing the offset first keeps fSize - offset from wrapping. With 10 bytes, offset 10
        // and length 4 copy nothing and give 200, while offset 10 and length 0 succeed.
        count = offset >= fSize ? 0 : (end <= fSize ? inLength : fSize - offset);
        if (count > 0)
            std::memmove(outData, fData + offset, count);
        if (count != inLength)
            err = MakeToolboxError(200);
    }
    if (outRead != nullptr)
        *outRead = count;
    return err;
}

// Checks the range, then ownership, then makes room in one of three ways (first block, larger
// block, spare capacity) and writes last. Unlike SetSize, it can leave capacity above size, so a
// run of small appends does not resize the block each time.
VError VBlobWithPtr::PutData(const void* inData, uint32_t inLength, int32_t inOffset)
{
    uint64_t end64;
    VError err = CheckRange(inLength, inOffset, end64);
    // Only an existing block can be borrowed; a blob without one passes even with the owner flag
    // unset and becomes owner below.
    if (err == VE_OK && fData != nullptr && !IsOwner())
        err = MakeToolboxError(204);
    if (err == VE_OK) {
        const uint32_t end = static_cast<uint32_t>(end64);
        // Kept because fSize is moved to the new end before the gap is zeroed.
        const uint32_t oldSize = fSize;
        if (fData == nullptr) {
            SetOwner(true);
            if (end > 0) {
                fData = static_cast<uint8_t*>(VMemory::NewPtr(end, kTag));
                if (fData == nullptr) {
                    fSize = fCapacity = 0;
                    err = VE_MEMORY_FULL;
                } else {
                    fSize = fCapacity = end;
                }
            }
        } else if (fCapacity < end) {
            uint64_t grown = GrownCapacity(end);
            // Rounded-up room that no longer fits in 32 bits falls back to the exact end, which
            // CheckRange has limited to 32 bits.
            uint32_t capacity = grown > UINT32_MAX ? end : static_cast<uint32_t>(grown);
            uint8_t* block = static_cast<uint8_t*>(VMemory::SetPtrSize(fData, capacity));
            if (block == nullptr) {
                // Spare room is a convenience, so when it cannot be had the exact size is tried:
                // for an end of 3000, first 5120, then 3000. fData keeps the old block until one
                // of them succeeds.
                capacity = end;
                block = static_cast<uint8_t*>(VMemory::SetPtrSize(fData, capacity));
            }
            if (block == nullptr) {
                err = VE_MEMORY_FULL;
            } else {
                fData = block;
                fCapacity = capacity;
                fSize = end;
            }
        } else if (end > fSize) {
            fSize = end;
        }
        if (err == VE_OK && inLength > 0) {
            // The gap between the old end and the offset holds zeros, not old heap bytes.
            uint32_t offset = static_cast<uint32_t>(inOffset);
            // With 10 old bytes and 4 written at offset 16, the end is 20 and bytes 10 to 15 are
            // zeroed.
            if (offset > oldSize)
                std::memset(fData + oldSize, 0, offset - oldSize);
            if (inData != nullptr)
                std::memmove(fData + offset, inData, inLength);
            else
                std::memset(fData + offset, 0, inLength);
        }
    }
    SetNull(false);
    SetDirty(true);
    return err;
}

VError VBlobWithPtr::FromData(const void* inData, uint32_t inLength)
{
    VError err = VE_OK;
    if (!Reallocate(inLength))
        err = VE_MEMORY_FULL;
    else if (inLength > 0 && inData != nullptr)
        std::memmove(fData, inData, inLength);
    SetNull(false);
    SetDirty(true);
    return err;
}

bool VBlobWithPtr::FromValueSameKind(const VValue* inValue)
{
    const VBlobWithPtr* source = dynamic_cast<const VBlobWithPtr*>(inValue);
    if (source == nullptr)
        return false;
    // Copying from itself needs no work, and a null blob must not have its own block resized as
    // both source and target.
    if (source == this)
        return true;
    uint32_t size = source->IsNull() ? 0 : source->fSize;
    bool copied = Reallocate(size);
    if (copied && size > 0)
        std::memmove(fData, source->fData, size);
    // Set after the copy, because becoming null sets the size to 0.
    SetNull(source->IsNull());
    SetDirty(true);
    return copied;
}

const void* VBlobWithPtr::LoadFromPtr(const void* inPtr, bool)
{
    uint32_t length = FlatLength(inPtr);
    const uint8_t* bytes = static_cast<const uint8_t*>(inPtr) + 4;
    // A flat form of length 0 empties the blob instead of keeping old bytes.
    FromData(bytes, length);
    return bytes + length;
}

void* VBlobWithPtr::WriteToPtr(void* outPtr, bool, uint32_t) const
{
    uint8_t* p = static_cast<uint8_t*>(outPtr);
    int32_t length = static_cast<int32_t>(fSize);
    std::memcpy(p, &length, 4);
    if (fSize > 0)
        std::memcpy(p + 4, fData, fSize);
    return p + 4 + fSize;
}

VError VBlobWithPtr::WriteToStream(VStream* inStream, int32_t) const
{
    if (inStream == nullptr)
        return VE_INVALID_PARAMETER;
    VError err = inStream->Put(fSize);
    // Without a block the size is 0, and the length word alone is the whole stream form.
    if (err != VE_OK || fData == nullptr)
        return err;
    return inStream->PutData(fData, fSize);
}

VError VBlobWithPtr::ReadFromStream(VStream* inStream, int32_t)
{
    if (inStream == nullptr)
        return VE_INVALID_PARAMETER;
    uint32_t raw = 0;
    VError err = inStream->Get(raw);
    // Nothing has been touched yet, so a failure to read the length keeps the old bytes; later
    // failures do not.
    if (err != VE_OK)
        return err;
    int32_t length = static_cast<int32_t>(raw);
    // Read as signed, a length word of 2^31 or more is negative and empties the blob without an
    // error.
    if (length <= 0) {
        Reallocate(0);
        return VE_OK;
    }
    err = inStream->CheckLengthToRead(static_cast<uint64_t>(length));
    if (err != VE_OK) {
        Reallocate(0);
        return err;
    }
    // When the stream knows that the bytes are there, one block; otherwise the
    // block grows (doubling, from 1 MiB) as the bytes arrive, so that a length
    // nobody vouches for never makes a huge block before a byte has come.
    const uint32_t total = static_cast<uint32_t>(length);
    const bool known = inStream->GetSizeLeft() >= static_cast<int64_t>(total);
    // Emptied first so that growth does not copy old contents along; a borrowed block is dropped
    // here without being written.
    Reallocate(0);
    uint32_t done = 0;
    while (done < total) {
        uint32_t step = total - done;
        if (!known) {
            // For 5 MiB the steps are 1, 1, 2 and 1 MiB: each is at most what has already arrived,
            // but never held below 1 MiB.
            uint32_t most = done > kReadStep ? done : kReadStep;
            if (step > most)
                step = most;
        }
        if (!Reallocate(done + step)) {
            err = VE_MEMORY_FULL;
            break;
        }
        uint32_t got = 0;
        err = inStream->GetData(fData + done, step, &got);
        done += got;
        if (err != VE_OK)
            break;
    }
    // The block was sized for the whole step. If 60 of 100 bytes came, it shrinks to 60 and the
    // stream's error is still returned.
    if (done < fSize && err != VE_MEMORY_FULL)
        Reallocate(done);
    return err;
}

VValue* VBlobWithPtr::Clone() const { return new VBlobWithPtr(*this); }

void VBlobWithPtr::GetValue(VValueSingle& outValue) const
{
    const VValueInfo* info = outValue.GetValueInfo();
    // The kind check is what permits the cast: both storage classes report VK_BLOB, and FromData
    // is virtual. The blob itself is excluded because it would be resizing the block it reads
    // from.
    if (info != nullptr && info->GetKind() == VK_BLOB && &outValue != this)
        static_cast<VBlob&>(outValue).FromData(fData, fSize);
}

void VBlobWithPtr::FromValue(const VValueSingle& inValue)
{
    // Needed before Clear, which would wipe the source if it were this blob.
    if (&inValue == this)
        return;
    Clear();
    const VBlobWithPtr* source = dynamic_cast<const VBlobWithPtr*>(&inValue);
    if (source != nullptr && source->fSize > 0)
        PutData(source->fData, source->fSize, 0);
}

} // namespace qurn
