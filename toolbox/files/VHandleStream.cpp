// VHandleStream.cpp
#include "VHandleStream.h"

#include <cstring>

#include "VErrorBase.h"
#include "VMemory.h"
#include "VMemoryMgr.h"

namespace qurn {

namespace {

// Backs a stream with a memory-manager handle, either borrowed from the caller or owned by the
// stream. Opening locks the handle and takes its size; reads and writes then go through the locked
// pointer at the base stream's position. Writing grows the block with slack, so the written end
// and the allocated size are tracked apart until closing can trim the handle to the written end.
// Closing unlocks and zeroes both sizes, so data access needs an open phase.
VMemoryMgr* Manager() { return VMemory::sMemoryMgr; }

// Slack left after the written end.
constexpr int64_t kSlack = 1024;
// A handle's size stays within 31 bits.
constexpr int64_t kMaxHandleSize = 0x7fffffff;

} // namespace

// With a handle slot, the stream borrows: a null slot is filled with a new empty handle, which the
// caller sees and must dispose of. Without one, the stream makes its own handle and disposes of it
// in the destructor.
VHandleStream::VHandleStream(OpaqueHandle** ioHandle)
{
    if (ioHandle != nullptr) {
        if (*ioHandle == nullptr && Manager() != nullptr)
            *ioHandle = Manager()->NewHandle(0, 0);
        fHandle = *ioHandle;
        fOwnsHandle = false;
    } else {
        fHandle = Manager() != nullptr ? Manager()->NewHandle(0, 0) : nullptr;
        fOwnsHandle = true;
    }
    if (fHandle != nullptr)
        fSize = fAllocatedSize = static_cast<int64_t>(Manager()->GetHandleSize(fHandle));
}

// The copy gets its own handle and a default-constructed base, so it does not inherit the other's
// stream state. During an open phase fSize is used, because the other's handle may also hold slack
// beyond the written end.
VHandleStream::VHandleStream(const VHandleStream& inOther) : VStream(), fOwnsHandle(true)
{
    VMemoryMgr* manager = Manager();
    if (manager == nullptr)
        return;
    // Outside a phase the other's bytes are its whole handle.
    int64_t size = inOther.fLocked || inOther.fHandle == nullptr
                       ? inOther.fSize
                       : static_cast<int64_t>(manager->GetHandleSize(inOther.fHandle));
    fHandle = manager->NewHandleClear(static_cast<size_t>(size), 0);
    if (fHandle == nullptr)
        return;
    if (size > 0 && inOther.fHandle != nullptr) {
        void* to = manager->LockHandle(fHandle);
        const void* from = manager->LockHandle(inOther.fHandle);
        if (to != nullptr && from != nullptr)
            std::memcpy(to, from, static_cast<size_t>(size));
        manager->UnlockHandle(inOther.fHandle);
        manager->UnlockHandle(fHandle);
    }
    fSize = fAllocatedSize = size;
}

VHandleStream::~VHandleStream()
{
    Unlock();
    if (fOwnsHandle && fHandle != nullptr && Manager() != nullptr)
        Manager()->DisposeHandle(fHandle);
}

void* VHandleStream::GetDataPtr() const
{
    if (!fLocked) {
        vThrowError(VE_STREAM_NO_DATA_BLOCK);
        return nullptr;
    }
    return fData;
}

void VHandleStream::Unlock()
{
    if (fLocked && fHandle != nullptr && Manager() != nullptr)
        Manager()->UnlockHandle(fHandle);
    fLocked = false;
    fData = nullptr;
}

VError VHandleStream::DoOpenReading()
{
    if (fHandle == nullptr || Manager() == nullptr)
        return vThrowError(VE_STREAM_NO_DATA_BLOCK);
    fData = static_cast<uint8_t*>(Manager()->LockHandle(fHandle));
    fLocked = true;
    fSize = fAllocatedSize = static_cast<int64_t>(Manager()->GetHandleSize(fHandle));
    return VE_OK;
}

VError VHandleStream::DoOpenWriting()
{
    if (fHandle == nullptr || Manager() == nullptr)
        return vThrowError(VE_STREAM_NO_DATA_BLOCK);
    // Growing unlocks and resizes the handle, so one that is already locked is refused for
    // writing.
    if (Manager()->IsLocked(fHandle))
        return vThrowError(VE_STREAM_NOT_FOR_WRITE);
    return DoOpenReading();
}

VError VHandleStream::DoCloseReading()
{
    Unlock();
    fSize = fAllocatedSize = 0;
    return VE_OK;
}

VError VHandleStream::DoCloseWriting(bool inSetSize)
{
    Unlock();
    // Drops the slack, so the handle's size again equals the written bytes; this must precede the
    // zeroing of fSize.
    if (inSetSize && fHandle != nullptr && Manager() != nullptr)
        Manager()->SetHandleSize(fHandle, static_cast<size_t>(fSize));
    fSize = fAllocatedSize = 0;
    return VE_OK;
}

// Unlocks around the resize because the block may move; pointers obtained earlier from GetDataPtr
// may then be stale. The handle is locked again even after a failure, keeping the phase open.
// fSize is left to the callers.
VError VHandleStream::ResizeLocked(int64_t inSize)
{
    if (inSize < 0 || inSize > kMaxHandleSize || Manager() == nullptr)
        return vThrowError(VE_MEMORY_FULL);
    Manager()->UnlockHandle(fHandle);
    bool done = Manager()->SetHandleSizeClear(fHandle, static_cast<size_t>(inSize));
    fData = static_cast<uint8_t*>(Manager()->LockHandle(fHandle));
    if (!done)
        return vThrowError(VE_MEMORY_FULL);
    fAllocatedSize = static_cast<int64_t>(Manager()->GetHandleSize(fHandle));
    return VE_OK;
}

VError VHandleStream::DoPutData(const void* inBuffer, uint32_t inCount)
{
    const int64_t position = GetPos();
    const int64_t end = position + inCount;
    if (!fLocked)
        return vThrowError(VE_STREAM_NO_DATA_BLOCK);
    if (end > fAllocatedSize) {
        // Writing 100 bytes into an empty handle allocates 1124 and sets fSize to 100. Near the
        // 31-bit limit the slack is dropped; an end beyond it fails in ResizeLocked.
        int64_t target = end + kSlack > kMaxHandleSize ? end : end + kSlack;
        VError err = ResizeLocked(target);
        if (err != VE_OK)
            return err;
    }
    if (position > fSize)
        std::memset(fData + fSize, 0, static_cast<size_t>(position - fSize));
    if (inCount > 0)
        std::memmove(fData + position, inBuffer, inCount);
    if (end > fSize)
        fSize = end;
    return VE_OK;
}

VError VHandleStream::DoGetData(void* outBuffer, uint32_t& ioCount)
{
    const int64_t position = GetPos();
    if (position > fSize || !fLocked) {
        ioCount = 0;
        return VE_STREAM_EOF;
    }
    int64_t left = fSize - position;
    // A short read still delivers what is left: with 10 bytes, position 8 and a request for 4,
    // ioCount becomes 2 and the result is VE_STREAM_EOF.
    if (static_cast<int64_t>(ioCount) > left) {
        vThrowError(VE_STREAM_EOF);
        ioCount = static_cast<uint32_t>(left);
        if (ioCount > 0)
            std::memmove(outBuffer, fData + position, ioCount);
        return VE_STREAM_EOF;
    }
    if (ioCount > 0)
        std::memmove(outBuffer, fData + position, ioCount);
    return VE_OK;
}

int64_t VHandleStream::DoGetSize() { return fSize; }

VError VHandleStream::DoSetSize(int64_t inSize)
{
    if (fHandle == nullptr || !fLocked)
        return vThrowError(VE_STREAM_NO_DATA_BLOCK);
    VError err = ResizeLocked(inSize);
    if (err != VE_OK)
        return err;
    // The size is exact, without slack, and may shrink the data.
    fSize = inSize;
    return VE_OK;
}

VError VHandleStream::DoSetPos(int64_t inPosition)
{
    if (!IsWriting())
        return VE_OK;
    if (inPosition > fAllocatedSize) {
        int64_t target = inPosition + kSlack > kMaxHandleSize ? inPosition : inPosition + kSlack;
        VError err = ResizeLocked(target);
        if (err != VE_OK)
            return err;
    }
    // Seeking past the end while writing extends the data at once: from size 10 to position 50,
    // bytes 10 to 49 become zero and fSize 50.
    if (inPosition > fSize) {
        // The bytes between the old end and the new position are zero, never old heap contents.
        std::memset(fData + fSize, 0, static_cast<size_t>(inPosition - fSize));
        fSize = inPosition;
    }
    return VE_OK;
}

} // namespace qurn
