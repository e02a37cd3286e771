// VMemory.h - plain-pointer front end of the process allocator, and the
// holder of the relocatable-handle manager.
//
// All blocks come from VCppMemMgr::GetProcessMemMgr(); failures are null
// results and disposing null does nothing.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qurn {

class VMemoryMgr;

class VMemory {
public:
    VMemory() = delete;

    // A block of size bytes tagged tag, or null.
    static void* NewPtr(size_t size, int32_t tag);
    // NewPtr filled with zeros.
    static void* NewPtrClear(size_t size, int32_t tag);
    static void DisposePtr(void* block);
    // Resizes a block (see VCppMemMgr::Realloc): answers the block, which may
    // have moved, or null, in which case the old block is unchanged.
    static void* SetPtrSize(void* block, size_t size);

    // The process's relocatable-handle manager, installed by the toolbox start.
    static VMemoryMgr* sMemoryMgr;
};

} // namespace qurn
