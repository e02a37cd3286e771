// VMemSlotMgr.h - the relocatable-handle manager over platform true handles.
//
// Each handle is a slot in a table, and each slot owns one true handle
// (XLinuxMemoryMgr). A handle value is not an address: it is 0x7fffffff minus
// the slot's key, where the key holds the slot number (1-based, low 20 bits)
// and the slot's generation (next 11 bits); the top bit of a 32-bit value is
// ignored. The first handles of a process are therefore 0x7ffffffe,
// 0x7ffffffd, ... A disposed slot is reused with the next generation, so a
// stale handle value never reaches another handle's data: it is refused like
// any foreign value. A slot whose generations are used up is retired.
//
// Every operation first checks its handle: the null handle does nothing and
// answers 0, false or null; an invalid, foreign or stale value raises
// VE_INVALID_MEMORY_HANDLE and answers the same. Each operation leaves its
// result in GetLastError for the calling thread. The manager is safe to use
// from several threads; the bytes of a locked handle are the caller's to guard.
#pragma once

#include "VCriticalSection.h"
#include "VError.h"
#include "VMemoryMgr.h"

#include <cstddef>
#include <cstdint>

namespace qurn {

constexpr VError VE_INVALID_MEMORY_HANDLE = MakeToolboxError(102);
constexpr VError VE_MEMORY_HANDLE_LOCKED = MakeToolboxError(103);
constexpr VError VE_MEMORY_HANDLE_NOT_LOCKED = MakeToolboxError(105);

class VMemSlotMgr : public VMemoryMgr {
public:
    VMemSlotMgr();
    // Disposes every handle still alive.
    ~VMemSlotMgr() override;

    VMemSlotMgr(const VMemSlotMgr&) = delete;
    VMemSlotMgr& operator=(const VMemSlotMgr&) = delete;

    // The process's manager, made on first use. The toolbox start installs it
    // in VMemory::sMemoryMgr.
    static VMemSlotMgr* Get();

    // The result of the calling thread's last operation on any manager: 0 or
    // one of VE_INVALID_MEMORY_HANDLE, VE_MEMORY_HANDLE_LOCKED,
    // VE_MEMORY_HANDLE_NOT_LOCKED, VE_MEMORY_FULL.
    static VError GetLastError();

    // The largest size of a handle; larger requests fail for want of memory.
    static constexpr size_t kMaxHandleSize = 0x7fffffff;

    // Reserves size bytes, rounded up to the next whole granule past size when
    // granule is not 0 (size 100, granule 64 reserves 128). Null when the
    // memory or a slot cannot be had.
    OpaqueHandle* NewHandle(size_t size, uint16_t granule) override;
    // Same logical size, granule and content as the handle.
    OpaqueHandle* NewHandleFromHandle(OpaqueHandle* handle) override;
    OpaqueHandle* NewHandleFromData(const void* data, size_t size) override;
    OpaqueHandle* NewHandleClear(size_t size, uint16_t granule) override;
    // Drops any locks and frees the handle; its value becomes invalid.
    void DisposeHandle(OpaqueHandle* handle) override;
    size_t GetHandleSize(OpaqueHandle* handle) override;
    // Refused with VE_MEMORY_HANDLE_LOCKED while the handle is locked; on
    // failure for memory (VE_MEMORY_FULL) the handle keeps its size and bytes.
    bool SetHandleSize(OpaqueHandle* handle, size_t size) override;
    bool SetHandleSizeClear(OpaqueHandle* handle, size_t size) override;
    // Adds a lock (at most 65535) and answers the address of the bytes, valid
    // until the matching unlock. A handle of size 0 is not locked and gives null.
    void* LockHandle(OpaqueHandle* handle) override;
    // VE_MEMORY_HANDLE_NOT_LOCKED when there is no lock to remove.
    void UnlockHandle(OpaqueHandle* handle) override;
    bool IsLocked(OpaqueHandle* handle) override;
    // Adopts a true handle made by XLinuxMemoryMgr::NewHandle; null for null.
    OpaqueHandle* InsertTrueHandle(char** platformHandle) override;
    // Frees the slot and gives its true handle to the caller.
    char** ForgetTrueHandle(OpaqueHandle* handle) override;
    // A copy of the bytes in a block of the process allocator (tag 'slot').
    void* NewPtr(OpaqueHandle* handle) override;
    size_t GetFreeMemory() override;
    bool SetWithLeaksCheck(bool on) override;
    void DumpLeaks() override;

    // Checks a handle value without touching it: 0 for a live handle,
    // VE_INVALID_MEMORY_HANDLE otherwise (the null handle included).
    VError CheckHandle(OpaqueHandle* handle);

    // The number of slots the table has room for, and the highest slot number used.
    uint32_t GetCapacity();
    uint32_t GetSlotCount();

private:
    struct HandleBlock;

    static constexpr uint32_t kSlotGrowth = 128;

    HandleBlock* _Find(OpaqueHandle* handle, bool& outNull);
    HandleBlock* _GetSlot(uint32_t& outSlotNumber);
    void _LooseSlot(HandleBlock* block);
    bool _SetHandleSize(OpaqueHandle* handle, size_t size, bool clear);
    OpaqueHandle* _MakeHandle(char** trueHandle, size_t logicalSize, uint16_t granule);

    VCriticalSection fLock;
    char** fSlotTableHandle = nullptr;
    uint32_t fFreeSlot = 0;
    uint32_t fCapacity = 0;
    uint32_t fSlotCount = 0;
    HandleBlock* fSlotTable = nullptr;
};

} // namespace qurn
