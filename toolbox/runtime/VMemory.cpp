/*
 * Forwards plain-pointer requests to the process allocator, which is looked up anew on each call;
 * without one, allocation and resizing answer null and disposal leaves the block alone.
 */
#include "VMemory.h"

#include "VCppMemMgr.h"

#include <cstring>

namespace qurn {

VMemoryMgr* VMemory::sMemoryMgr = nullptr;

void* VMemory::NewPtr(size_t size, int32_t tag)
{
    VCppMemMgr* manager = VCppMemMgr::GetProcessMemMgr();
    return manager == nullptr ? nullptr : manager->Malloc(size, false, tag, -1);
}

void* VMemory::NewPtrClear(size_t size, int32_t tag)
{
    void* block = NewPtr(size, tag);
    // Only the bytes asked for are cleared, and a failed allocation is passed on as null.
    if (block != nullptr)
        std::memset(block, 0, size);
    return block;
}

void VMemory::DisposePtr(void* block)
{
    if (block == nullptr)
        return;
    VCppMemMgr* manager = VCppMemMgr::GetProcessMemMgr();
    if (manager != nullptr)
        manager->Free(block);
}

void* VMemory::SetPtrSize(void* block, size_t size)
{
    VCppMemMgr* manager = VCppMemMgr::GetProcessMemMgr();
    return manager == nullptr ? nullptr : manager->Realloc(block, size);
}

} // namespace qurn
