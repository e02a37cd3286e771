// XMemCppImpl.h - the back end interface of the process allocator.
//
// VCppMemMgr hands every request to one back end: the system allocator
// (VMemCppImpl_stdlib) or the toolbox's own heaps. A back end answers null on
// failure and never throws.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qurn {

class VCppMemMgr;
class VMemStats;

class XMemCppImpl {
public:
    virtual ~XMemCppImpl() = default;

    // Called once, after construction, with the manager that owns the back end.
    virtual void Init(VCppMemMgr* manager) = 0;

    // A block of at least size bytes, or null. bigBlock and flag are kept by
    // back ends that have block headers; tag names the block's user.
    virtual void* Malloc(size_t size, uint8_t bigBlock, uint8_t flag, int32_t tag) = 0;
    virtual void Free(void* block) = 0;
    virtual void* Realloc(void* block, size_t size) = 0;

    // Usable size of a live block.
    virtual size_t GetPtrSize(const void* block) = 0;

    virtual bool CheckPtr(const void* block) = 0;
    virtual bool Check(void* block) = 0;

    // Hands a region of address space to the back end; false when it takes none.
    virtual bool AddAllocation(size_t size, const void* address, uint8_t physical) = 0;
    virtual int32_t CountAllocations() = 0;
    virtual void SetAutoAllocationState(bool on) = 0;
    virtual void GetStats(VMemStats& stats, int16_t heapIndex) = 0;
    virtual size_t GetTotalAllocation() const = 0;
    virtual void GetMemUsageInfo(size_t& total, size_t& used) = 0;
};

} // namespace qurn
