// VBlobWithHandle.cpp
#include "VBlobWithHandle.h"

#include <cstring>

#include "VMemory.h"
#include "VMemoryMgr.h"
#include "VStream.h"

namespace qurn {

namespace {

// Keeps a blob's bytes in one handle of the manager that Manager() looks up anew on each use.
// PutData writes and has SetSize make or enlarge the handle first; GetData reads; the flat and
// stream forms build on these or on the same lock, copy, unlock sequence. No handle and a handle
// of size 0 both read as an empty blob. Resizing may move the bytes, so it happens between locks
// and no address is kept past an unlock.
VMemoryMgr* Manager() { return VMemory::sMemoryMgr; }

constexpr uint32_t kReadStep = 1024 * 1024;

} // namespace

VBlobWithHandle::VBlobWithHandle() = default;

VBlobWithHandle::VBlobWithHandle(const char* inData, int32_t inSize)
{
    // A negative size or null data leaves the blob without a handle, which reads as size 0.
    if (Manager() != nullptr && inData != nullptr && inSize >= 0)
        fHandle = Manager()->NewHandleFromData(inData, static_cast<size_t>(inSize));
}

VBlobWithHandle::VBlobWithHandle(const VBlobWithHandle& inOther) : VBlob(inOther)
{
    // The handle is duplicated, not shared, because each blob disposes its own in the destructor.
    SetDirty(true);
    if (inOther.fHandle != nullptr && Manager() != nullptr)
        fHandle = Manager()->NewHandleFromHandle(inOther.fHandle);
}

VBlobWithHandle::~VBlobWithHandle() { DisposeHandle(); }

void VBlobWithHandle::DisposeHandle()
{
    if (fHandle != nullptr && Manager() != nullptr)
        Manager()->DisposeHandle(fHandle);
    // Cleared so that a later SetSize makes a new handle instead of resizing a disposed one.
    fHandle = nullptr;
}

uint32_t VBlobWithHandle::GetSize() const
{
    // A size above 0 therefore proves that both handle and manager exist; GetData and
    // WriteToStream rely on this before they lock.
    if (fHandle == nullptr || Manager() == nullptr)
        return 0;
    return static_cast<uint32_t>(Manager()->GetHandleSize(fHandle));
}

VError VBlobWithHandle::SetSize(uint32_t inSize)
{
    if (fHandle == nullptr) {
        // An empty blob needs no handle, so this succeeds even without a manager.
        if (inSize == 0)
            return VE_OK;
        if (Manager() == nullptr)
            return VE_MEMORY_FULL;
        fHandle = Manager()->NewHandleClear(inSize, 0);
        return fHandle != nullptr ? VE_OK : VE_MEMORY_FULL;
    }
    if (Manager() == nullptr || !Manager()->SetHandleSizeClear(fHandle, inSize))
        return VE_MEMORY_FULL;
    return VE_OK;
}

VError VBlobWithHandle::GetData(void* outData, uint32_t inLength, int32_t inOffset, uint32_t* outRead) const
{
    uint64_t end;
    VError err = CheckRange(inLength, inOffset, end);
    uint32_t count = 0;
    if (err == VE_OK) {
        uint32_t size = GetSize();
        uint32_t offset = static_cast<uint32_t>(inOffset);
        // The offset is tested first so that size - offset cannot wrap below 0. With 10 bytes,
        // offset 8 and length 4, end is 12 and count is 2: those 2 bytes are copied and the result
        // is still 200.
        count = offset >= size ? 0 : (end <= size ? inLength : size - offset);
        if (count > 0) {
            uint8_t* bytes = static_cast<uint8_t*>(Manager()->LockHandle(fHandle));
            if (bytes != nullptr)
                std::memmove(outData, bytes + offset, count);
            else
                count = 0;
            // Runs after a failed lock too, so each LockHandle has its UnlockHandle.
            Manager()->UnlockHandle(fHandle);
        }
        if (count != inLength)
            err = MakeToolboxError(200);
    }
    if (outRead != nullptr)
        *outRead = count;
    return err;
}

VError VBlobWithHandle::PutData(const void* inData, uint32_t inLength, int32_t inOffset)
{
    uint64_t end64;
    VError err = CheckRange(inLength, inOffset, end64);
    if (err != VE_OK)
        return err;
    const uint32_t end = static_cast<uint32_t>(end64);
    // Only growth resizes; a write that ends inside the blob leaves the size alone.
    if (GetSize() < end) {
        err = SetSize(end); // added bytes, in front of the offset too, are zero
        if (err != VE_OK)
            return err;
    }
    // With inLength above 0 the end is above 0 too, so the handle exists by now. Null inData
    // writes zeros.
    if (inLength > 0) {
        uint8_t* bytes = static_cast<uint8_t*>(Manager()->LockHandle(fHandle));
        if (bytes == nullptr) {
            Manager()->UnlockHandle(fHandle);
            return VE_MEMORY_FULL;
        }
        if (inData != nullptr)
            std::memmove(bytes + inOffset, inData, inLength);
        else
            std::memset(bytes + inOffset, 0, inLength);
        Manager()->UnlockHandle(fHandle);
    }
    // The error returns above skip this, so a failed write leaves the null flag as it was.
    SetNull(false);
    return VE_OK;
}

bool VBlobWithHandle::FromValueSameKind(const VValue* inValue)
{
    const VBlobWithHandle* source = dynamic_cast<const VBlobWithHandle*>(inValue);
    if (source == nullptr)
        return false;
    // Must come before DisposeHandle, which would otherwise destroy the very bytes to be
    // duplicated.
    if (source == this)
        return true;
    DisposeHandle();
    bool made = true;
    if (source->fHandle != nullptr) {
        fHandle = Manager() != nullptr ? Manager()->NewHandleFromHandle(source->fHandle) : nullptr;
        made = fHandle != nullptr;
    }
    SetNull(source->IsNull());
    return made;
}

const void* VBlobWithHandle::LoadFromPtr(const void* inPtr, bool)
{
    uint32_t length = FlatLength(inPtr);
    const uint8_t* bytes = static_cast<const uint8_t*>(inPtr) + 4;
    // Dropping the old handle first makes the new size exactly length, as PutData alone never
    // shrinks the blob.
    DisposeHandle();
    if (length > 0)
        PutData(bytes, length, 0);
    return bytes + length;
}

void* VBlobWithHandle::WriteToPtr(void* outPtr, bool, uint32_t) const
{
    uint8_t* p = static_cast<uint8_t*>(outPtr);
    uint32_t size = GetSize();
    int32_t length = static_cast<int32_t>(size);
    std::memcpy(p, &length, 4);
    if (size > 0)
        GetData(p + 4, size, 0);
    return p + 4 + size;
}

uint32_t VBlobWithHandle::GetSpace(uint32_t) const { return fHandle == nullptr ? 4 : GetSize() + 4; }

VError VBlobWithHandle::WriteToStream(VStream* inStream, int32_t) const
{
    if (inStream == nullptr)
        return VE_INVALID_PARAMETER;
    uint32_t size = GetSize();
    VError err = inStream->Put(size);
    if (err != VE_OK || size == 0)
        return err;
    const void* bytes = Manager()->LockHandle(fHandle);
    err = bytes != nullptr ? inStream->PutData(bytes, size) : VE_MEMORY_FULL;
    Manager()->UnlockHandle(fHandle);
    return err;
}

VError VBlobWithHandle::ReadFromStream(VStream* inStream, int32_t)
{
    if (inStream == nullptr)
        return VE_INVALID_PARAMETER;
    // The old bytes go before the length is read, so a stream that fails at once leaves the blob
    // empty.
    DisposeHandle();
    uint32_t raw = 0;
    VError err = inStream->Get(raw);
    if (err != VE_OK)
        return err;
    int32_t length = static_cast<int32_t>(raw);
    // A length word with its top bit set turns negative here and counts as an empty blob, not as
    // an error.
    if (length <= 0)
        return VE_OK;
    err = inStream->CheckLengthToRead(static_cast<uint64_t>(length));
    if (err != VE_OK)
        return err;
    const uint32_t total = static_cast<uint32_t>(length);
    const bool known = inStream->GetSizeLeft() >= static_cast<int64_t>(total);
    uint32_t done = 0;
    while (done < total) {
        uint32_t step = total - done;
        if (!known) {
            // An unconfirmed length is read in steps that double what has arrived: 3.5 MiB comes
            // as 1, 1 and 1.5 MiB.
            uint32_t most = done > kReadStep ? done : kReadStep;
            if (step > most)
                step = most;
        }
        // Resized while unlocked, then locked again for each step, since the bytes may lie
        // elsewhere afterwards.
        if (SetSize(done + step) != VE_OK)
            return VE_MEMORY_FULL;
        uint8_t* bytes = static_cast<uint8_t*>(Manager()->LockHandle(fHandle));
        uint32_t got = 0;
        err = bytes != nullptr ? inStream->GetData(bytes + done, step, &got) : VE_MEMORY_FULL;
        Manager()->UnlockHandle(fHandle);
        done += got;
        if (err != VE_OK)
            break;
    }
    // A step that came up short leaves zeros at the end; cut them so that the size equals the
    // bytes received.
    if (done < GetSize())
        SetSize(done);
    return err;
}

VValue* VBlobWithHandle::Clone() const { return new VBlobWithHandle(*this); }

void VBlobWithHandle::GetValue(VValueSingle&) const {}

void VBlobWithHandle::FromValue(const VValueSingle&) {}

} // namespace qurn
