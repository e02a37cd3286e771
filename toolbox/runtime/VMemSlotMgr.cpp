/*
 * Maps handle values to true handles through one growable table of slots, guarded by fLock. Public
 * methods that take a handle resolve it with _Find under the lock and then act on the slot found.
 * New handles take a slot through _MakeHandle and _GetSlot, and released ones give it back through
 * _LooseSlot, which chains reusable slots into a free list. The table is itself a true handle and
 * can move when it grows, so a HandleBlock pointer holds only until the next _GetSlot. Methods
 * call each other with fLock held, so the lock must be one that its owning thread can take again.
 */
#include "VMemSlotMgr.h"

#include "StLocker.h"
#include "VErrorBase.h"
#include "VMemory.h"
#include "XLinuxMemoryMgr.h"

#include <atomic>
#include <cstring>
#include <new>

namespace qurn {

// One table entry. A null fHandle is what marks a slot as not live, so it must be cleared whenever
// the slot is given up.
struct VMemSlotMgr::HandleBlock {
    char** fHandle;          // null in a free or retired slot
    size_t fPhysicalSize;    // the true handle's size
    size_t fLogicalSize;     // the owner's size; in a free slot, the next free slot number
    uint16_t fGranule;       // 0 or the step of the physical size
    // While this is not 0 _SetHandleSize refuses to resize, which keeps the address given out by
    // LockHandle in place.
    uint16_t fLockCount;
    uint16_t fGeneration;    // part of the handle value; advances on every reuse
};

namespace {

constexpr uint32_t kValueMask = 0x7fffffff;
constexpr uint32_t kSlotBits = 20;
constexpr uint32_t kSlotMask = (uint32_t{1} << kSlotBits) - 1;
constexpr uint32_t kMaxGeneration = kValueMask >> kSlotBits; // 2047
// The key kValueMask would give the value 0, the null handle.
constexpr uint32_t kMaxSlots = kSlotMask - 1;

// One result per thread, shared by all managers, so another thread's call cannot overwrite it
// between an operation and GetLastError.
thread_local VError tLastError = VE_OK;

// Records the error before calling _ThrowError, so GetLastError already answers it while the error
// is being raised.
VError Fail(VError inError)
{
    tLastError = inError;
    _ThrowError(inError);
    return inError;
}

void Succeed() { tLastError = VE_OK; }

// Slot 1 in generation 1 has the key 0x100001 and so the value 0x7feffffe. _Find undoes the same
// subtraction, so the two must change together.
OpaqueHandle* ValueOf(uint32_t inSlotNumber, uint16_t inGeneration)
{
    uint32_t key = (static_cast<uint32_t>(inGeneration) << kSlotBits) | inSlotNumber;
    return reinterpret_cast<OpaqueHandle*>(static_cast<uintptr_t>(kValueMask - key));
}

// The physical size for a logical size; false when it does not fit.
bool PhysicalRequest(size_t inSize, uint16_t inGranule, size_t& outRequest)
{
    if (inSize > VMemSlotMgr::kMaxHandleSize)
        return false;
    // Always goes past inSize to the next step, even from an exact multiple: size 128 with granule
    // 64 gives 192. A handle with a granule therefore starts with at least one spare byte.
    outRequest = inGranule == 0 ? inSize : (inSize / inGranule + 1) * inGranule;
    return true;
}

std::atomic<VMemSlotMgr*> sInstance{nullptr};

} // namespace

VMemSlotMgr::VMemSlotMgr()
{
    fSlotTableHandle = XLinuxMemoryMgr::NewHandle(0);
}

VMemSlotMgr::~VMemSlotMgr()
{
    // Must run before the table's own handle is disposed, since the blocks live inside it. No lock
    // is taken, so no other thread may still be using the manager.
    for (uint32_t slot = fSlotCount; slot >= 1; --slot) {
        HandleBlock& block = fSlotTable[slot - 1];
        if (block.fHandle != nullptr) {
            block.fLockCount = 0;
            XLinuxMemoryMgr::DisposeHandle(block.fHandle);
            block.fHandle = nullptr;
        }
    }
    XLinuxMemoryMgr::DisposeHandle(fSlotTableHandle);
}

VMemSlotMgr* VMemSlotMgr::Get()
{
    VMemSlotMgr* manager = sInstance.load(std::memory_order_acquire);
    if (manager != nullptr)
        return manager;
    auto* made = new (std::nothrow) VMemSlotMgr;
    if (made == nullptr)
        return nullptr;
    // If another thread has installed its manager meanwhile, the exchange fails and loads that one
    // into manager, which is then returned in place of the discarded one.
    if (sInstance.compare_exchange_strong(manager, made, std::memory_order_acq_rel))
        return made;
    delete made; // another thread was first
    return manager;
}

VError VMemSlotMgr::GetLastError() { return tLastError; }

uint32_t VMemSlotMgr::GetCapacity()
{
    StLocker lock(fLock);
    return fCapacity;
}

uint32_t VMemSlotMgr::GetSlotCount()
{
    StLocker lock(fLock);
    return fSlotCount;
}

// Resolves a handle value to its live slot, or null; outNull separates the null handle from a bad
// value. The caller must hold fLock and must not keep the result across a _GetSlot.
VMemSlotMgr::HandleBlock* VMemSlotMgr::_Find(OpaqueHandle* inHandle, bool& outNull)
{
    uintptr_t value = reinterpret_cast<uintptr_t>(inHandle);
    outNull = value == 0;
    if (outNull || value > UINT32_MAX)
        return nullptr;
    // Traced for 0x7feffffe: the key is 0x100001, which gives slot 1 and generation 1. The value
    // 0x7fffffff gives key 0 and is refused as slot 0.
    uint32_t key = kValueMask - (static_cast<uint32_t>(value) & kValueMask);
    uint32_t slot = key & kSlotMask;
    uint32_t generation = key >> kSlotBits;
    if (slot == 0 || slot > fSlotCount)
        return nullptr;
    HandleBlock* block = &fSlotTable[slot - 1];
    // Both tests are needed: a reused slot is live but has a newer generation, while a retired
    // slot keeps its last generation and is told apart only by its null fHandle.
    if (block->fHandle == nullptr || block->fGeneration != generation)
        return nullptr;
    return block;
}

VError VMemSlotMgr::CheckHandle(OpaqueHandle* inHandle)
{
    StLocker lock(fLock);
    bool isNull = false;
    if (_Find(inHandle, isNull) == nullptr)
        return VE_INVALID_MEMORY_HANDLE;
    return VE_OK;
}

// Takes the most recently freed slot first, and otherwise extends the used part of the table. The
// slot is not live until _MakeHandle sets fHandle.
VMemSlotMgr::HandleBlock* VMemSlotMgr::_GetSlot(uint32_t& outSlotNumber)
{
    if (fFreeSlot != 0) {
        outSlotNumber = fFreeSlot;
        HandleBlock* block = &fSlotTable[fFreeSlot - 1];
        // In a free slot this field holds the next free slot number, so it must be read before
        // _MakeHandle stores the real size there.
        fFreeSlot = static_cast<uint32_t>(block->fLogicalSize);
        return block;
    }
    if (fSlotCount >= kMaxSlots) {
        // Every slot number is live or retired: no value is left to hand out.
        Fail(VE_MEMORY_FULL);
        return nullptr;
    }
    if (fSlotCount == fCapacity) {
        // The first call takes the capacity from 0 to 128 slots. fSlotTable and fCapacity change
        // only after MemError has reported success, and the pointer must be read again because the
        // table may have moved.
        XLinuxMemoryMgr::SetHandleSize(fSlotTableHandle, (static_cast<size_t>(fCapacity) + kSlotGrowth) * sizeof(HandleBlock));
        if (XLinuxMemoryMgr::MemError() != 0) {
            Fail(VE_MEMORY_FULL);
            return nullptr;
        }
        fSlotTable = reinterpret_cast<HandleBlock*>(*fSlotTableHandle);
        fCapacity += kSlotGrowth;
    }
    ++fSlotCount;
    outSlotNumber = fSlotCount;
    HandleBlock* block = &fSlotTable[fSlotCount - 1];
    *block = HandleBlock{nullptr, 0, 0, 0, 0, 0};
    return block;
}

// Gives up the slot but not the true handle, so the caller must have taken fHandle out first.
// Advancing the generation here makes old values stale at once, before the slot is reused.
void VMemSlotMgr::_LooseSlot(HandleBlock* ioBlock)
{
    ioBlock->fLockCount = 0;
    ioBlock->fHandle = nullptr;
    ioBlock->fPhysicalSize = 0;
    ioBlock->fGranule = 0;
    if (ioBlock->fGeneration == kMaxGeneration)
        return; // retired: its values are used up, and no stale one may come back
    ++ioBlock->fGeneration;
    ioBlock->fLogicalSize = fFreeSlot;
    fFreeSlot = static_cast<uint32_t>(ioBlock - fSlotTable) + 1;
}

// On a null result the true handle still belongs to the caller: NewHandle disposes it, and
// InsertTrueHandle leaves it with whoever passed it in.
OpaqueHandle* VMemSlotMgr::_MakeHandle(char** inTrueHandle, size_t inLogicalSize, uint16_t inGranule)
{
    uint32_t slot = 0;
    HandleBlock* block = _GetSlot(slot);
    if (block == nullptr)
        return nullptr;
    block->fHandle = inTrueHandle;
    block->fPhysicalSize = XLinuxMemoryMgr::GetHandleSize(inTrueHandle);
    block->fLogicalSize = inLogicalSize;
    block->fGranule = inGranule;
    block->fLockCount = 0;
    return ValueOf(slot, block->fGeneration);
}

OpaqueHandle* VMemSlotMgr::NewHandle(size_t inSize, uint16_t inGranule)
{
    StLocker lock(fLock);
    size_t request = 0;
    char** trueHandle = nullptr;
    // An oversized request leaves trueHandle null and so ends like an allocation that failed.
    if (PhysicalRequest(inSize, inGranule, request))
        trueHandle = XLinuxMemoryMgr::NewHandle(request);
    if (trueHandle == nullptr) {
        // No error is raised for the handle's own memory; the null result says it.
        tLastError = VE_MEMORY_FULL;
        return nullptr;
    }
    // A failure here has already been recorded and raised by _GetSlot, so only the unused memory
    // remains to be released.
    OpaqueHandle* handle = _MakeHandle(trueHandle, inSize, inGranule);
    if (handle == nullptr) {
        XLinuxMemoryMgr::DisposeHandle(trueHandle);
        return nullptr;
    }
    Succeed();
    return handle;
}

OpaqueHandle* VMemSlotMgr::NewHandleClear(size_t inSize, uint16_t inGranule)
{
    StLocker lock(fLock);
    OpaqueHandle* handle = NewHandle(inSize, inGranule);
    // Clears the logical size only; spare bytes from the granule are left as they are, and
    // SetHandleSizeClear clears them if the handle grows into them.
    if (handle != nullptr && inSize != 0) {
        bool isNull = false;
        std::memset(*_Find(handle, isNull)->fHandle, 0, inSize);
    }
    return handle;
}

OpaqueHandle* VMemSlotMgr::NewHandleFromData(const void* inData, size_t inSize)
{
    // Null data is accepted with size 0 and makes an empty handle.
    if (inData == nullptr && inSize != 0) {
        Fail(VE_INVALID_PARAMETER);
        return nullptr;
    }
    StLocker lock(fLock);
    OpaqueHandle* handle = NewHandle(inSize, 0);
    if (handle != nullptr && inSize != 0) {
        bool isNull = false;
        std::memcpy(*_Find(handle, isNull)->fHandle, inData, inSize);
    }
    return handle;
}

OpaqueHandle* VMemSlotMgr::NewHandleFromHandle(OpaqueHandle* inHandle)
{
    StLocker lock(fLock);
    bool isNull = false;
    HandleBlock* source = _Find(inHandle, isNull);
    if (source == nullptr) {
        if (isNull)
            Succeed();
        else
            Fail(VE_INVALID_MEMORY_HANDLE);
        return nullptr;
    }
    // Kept in a local because source may dangle once NewHandle has grown the table. The copy
    // starts with no locks, whatever the source has.
    size_t size = source->fLogicalSize;
    OpaqueHandle* copy = NewHandle(size, source->fGranule);
    if (copy != nullptr && size != 0) {
        // The table may have moved while the copy's slot was taken.
        HandleBlock* from = _Find(inHandle, isNull);
        HandleBlock* to = _Find(copy, isNull);
        std::memcpy(*to->fHandle, *from->fHandle, size);
    }
    return copy;
}

void VMemSlotMgr::DisposeHandle(OpaqueHandle* inHandle)
{
    // The slot is released under the lock and the memory after it. By then no handle value leads
    // to the true handle, so other threads cannot reach it.
    char** trueHandle = ForgetTrueHandle(inHandle);
    XLinuxMemoryMgr::DisposeHandle(trueHandle);
}

char** VMemSlotMgr::ForgetTrueHandle(OpaqueHandle* inHandle)
{
    StLocker lock(fLock);
    bool isNull = false;
    HandleBlock* block = _Find(inHandle, isNull);
    if (block == nullptr) {
        if (isNull)
            Succeed();
        else
            Fail(VE_INVALID_MEMORY_HANDLE);
        return nullptr;
    }
    char** trueHandle = block->fHandle;
    _LooseSlot(block);
    Succeed();
    return trueHandle;
}

OpaqueHandle* VMemSlotMgr::InsertTrueHandle(char** inTrueHandle)
{
    StLocker lock(fLock);
    if (inTrueHandle == nullptr) {
        Succeed();
        return nullptr;
    }
    // The whole true handle counts as the logical size. With granule 0, later growth requests
    // exactly the size asked for.
    OpaqueHandle* handle = _MakeHandle(inTrueHandle, XLinuxMemoryMgr::GetHandleSize(inTrueHandle), 0);
    if (handle != nullptr)
        Succeed();
    return handle;
}

size_t VMemSlotMgr::GetHandleSize(OpaqueHandle* inHandle)
{
    StLocker lock(fLock);
    bool isNull = false;
    HandleBlock* block = _Find(inHandle, isNull);
    if (block == nullptr) {
        if (isNull)
            Succeed();
        else
            Fail(VE_INVALID_MEMORY_HANDLE);
        return 0;
    }
    Succeed();
    return block->fLogicalSize;
}

bool VMemSlotMgr::SetHandleSize(OpaqueHandle* inHandle, size_t inSize) { return _SetHandleSize(inHandle, inSize, false); }

bool VMemSlotMgr::SetHandleSizeClear(OpaqueHandle* inHandle, size_t inSize) { return _SetHandleSize(inHandle, inSize, true); }

// Changes the logical size and touches the true handle only when the physical size no longer
// suits. On each failure path the recorded sizes stay as they were.
bool VMemSlotMgr::_SetHandleSize(OpaqueHandle* inHandle, size_t inSize, bool inClear)
{
    StLocker lock(fLock);
    bool isNull = false;
    HandleBlock* block = _Find(inHandle, isNull);
    if (block == nullptr) {
        if (isNull)
            Succeed();
        else
            Fail(VE_INVALID_MEMORY_HANDLE);
        return false;
    }
    if (block->fLockCount != 0) {
        Fail(VE_MEMORY_HANDLE_LOCKED);
        return false;
    }
    const size_t oldSize = block->fLogicalSize;
    const size_t granule = block->fGranule;
    bool fits;
    // A shrink keeps the memory while at most one granule would be spare. With granule 64 and size
    // 100 (128 physical), a shrink to 70 stays in place since 128 - 64 <= 70, but a shrink to 50
    // reallocates to 64. The first test keeps the unsigned subtraction from wrapping. With granule
    // 0, a shrink below the physical size reallocates.
    if (oldSize > inSize)
        fits = block->fPhysicalSize >= granule && block->fPhysicalSize - granule <= inSize;
    else
        fits = block->fPhysicalSize >= inSize;
    if (!fits) {
        size_t request = 0;
        if (!PhysicalRequest(inSize, block->fGranule, request)) {
            Fail(VE_MEMORY_FULL);
            return false;
        }
        XLinuxMemoryMgr::SetHandleSize(block->fHandle, request);
        if (XLinuxMemoryMgr::MemError() != 0) {
            Fail(VE_MEMORY_FULL);
            return false;
        }
        block->fPhysicalSize = XLinuxMemoryMgr::GetHandleSize(block->fHandle);
    }
    // Bytes past the old logical size may hold data from before an earlier shrink, so they are
    // cleared even when no memory was added.
    if (inClear && inSize > oldSize)
        std::memset(*block->fHandle + oldSize, 0, inSize - oldSize);
    block->fLogicalSize = inSize;
    Succeed();
    return true;
}

void* VMemSlotMgr::LockHandle(OpaqueHandle* inHandle)
{
    StLocker lock(fLock);
    bool isNull = false;
    HandleBlock* block = _Find(inHandle, isNull);
    if (block == nullptr) {
        if (isNull)
            Succeed();
        else
            Fail(VE_INVALID_MEMORY_HANDLE);
        return nullptr;
    }
    Succeed();
    // An empty handle gives null with success recorded, so callers tell it from a bad handle by
    // GetLastError. UnlockHandle skips empty handles in the same way.
    if (block->fLogicalSize == 0)
        return nullptr;
    if (block->fLockCount == UINT16_MAX) {
        // One more lock would wrap to 0 and let the bytes move under the holders.
        Fail(VE_MEMORY_HANDLE_LOCKED);
        return nullptr;
    }
    ++block->fLockCount;
    return *block->fHandle;
}

void VMemSlotMgr::UnlockHandle(OpaqueHandle* inHandle)
{
    StLocker lock(fLock);
    bool isNull = false;
    HandleBlock* block = _Find(inHandle, isNull);
    if (block == nullptr) {
        if (isNull)
            Succeed();
        else
            Fail(VE_INVALID_MEMORY_HANDLE);
        return;
    }
    Succeed();
    if (block->fLogicalSize == 0)
        return;
    if (block->fLockCount == 0) {
        Fail(VE_MEMORY_HANDLE_NOT_LOCKED);
        return;
    }
    --block->fLockCount;
}

bool VMemSlotMgr::IsLocked(OpaqueHandle* inHandle)
{
    StLocker lock(fLock);
    bool isNull = false;
    HandleBlock* block = _Find(inHandle, isNull);
    if (block == nullptr) {
        if (isNull)
            Succeed();
        else
            Fail(VE_INVALID_MEMORY_HANDLE);
        return false;
    }
    Succeed();
    return block->fLockCount != 0;
}

void* VMemSlotMgr::NewPtr(OpaqueHandle* inHandle)
{
    StLocker lock(fLock);
    bool isNull = false;
    HandleBlock* block = _Find(inHandle, isNull);
    if (block == nullptr) {
        if (isNull)
            Succeed();
        else
            Fail(VE_INVALID_MEMORY_HANDLE);
        return nullptr;
    }
    // The bytes are copied under fLock, so no lock count is needed to keep them in place. Failure
    // is recorded but not raised, as in NewHandle.
    void* copy = VMemory::NewPtr(block->fLogicalSize, 'slot');
    if (copy == nullptr) {
        tLastError = VE_MEMORY_FULL;
        return nullptr;
    }
    if (block->fLogicalSize != 0)
        std::memcpy(copy, *block->fHandle, block->fLogicalSize);
    Succeed();
    return copy;
}

size_t VMemSlotMgr::GetFreeMemory()
{
    Succeed();
    return XLinuxMemoryMgr::GetFreeMemory();
}

// The request is ignored, and false is answered with success recorded.
bool VMemSlotMgr::SetWithLeaksCheck(bool)
{
    Succeed();
    return false;
}

void VMemSlotMgr::DumpLeaks() { Succeed(); }

} // namespace qurn
