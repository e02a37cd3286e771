// VMemoryMgr.h - interface of the relocatable-handle manager.
//
// A handle is an opaque value that stays the same while the bytes behind it
// are resized and moved. The process holds one manager in VMemory::sMemoryMgr.
// The null handle is quietly ignored by every operation.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qurn {

class OpaqueHandle;

class VMemoryMgr {
public:
    virtual ~VMemoryMgr() = default;

    // A handle of size bytes (rounded up in steps of granule when not 0); null on failure.
    virtual OpaqueHandle* NewHandle(size_t size, uint16_t granule) = 0;
    // A new handle holding a copy of the handle's bytes; null on failure.
    virtual OpaqueHandle* NewHandleFromHandle(OpaqueHandle* handle) = 0;
    // A new handle holding a copy of size bytes at data; null on failure.
    virtual OpaqueHandle* NewHandleFromData(const void* data, size_t size) = 0;
    // NewHandle with the first size bytes set to zero.
    virtual OpaqueHandle* NewHandleClear(size_t size, uint16_t granule) = 0;
    virtual void DisposeHandle(OpaqueHandle* handle) = 0;
    // The size last asked for; 0 for a null or invalid handle.
    virtual size_t GetHandleSize(OpaqueHandle* handle) = 0;
    // Resizes, keeping the bytes up to the smaller size; a locked handle is refused.
    virtual bool SetHandleSize(OpaqueHandle* handle, size_t size) = 0;
    // SetHandleSize that zeroes every added byte.
    virtual bool SetHandleSizeClear(OpaqueHandle* handle, size_t size) = 0;
    // Raises the lock count and answers the bytes' address, valid until the matching unlock.
    virtual void* LockHandle(OpaqueHandle* handle) = 0;
    virtual void UnlockHandle(OpaqueHandle* handle) = 0;
    virtual bool IsLocked(OpaqueHandle* handle) = 0;
    // Adopts a platform handle into a new handle; null when it cannot.
    virtual OpaqueHandle* InsertTrueHandle(char** platformHandle) = 0;
    // Gives up a handle and answers its platform handle, which the caller then owns.
    virtual char** ForgetTrueHandle(OpaqueHandle* handle) = 0;
    // A copy of the handle's bytes in a block of the process allocator (freed with VMemory::DisposePtr).
    virtual void* NewPtr(OpaqueHandle* handle) = 0;
    virtual size_t GetFreeMemory() = 0;
    virtual bool SetWithLeaksCheck(bool on) = 0;
    virtual void DumpLeaks() = 0;
};

} // namespace qurn
