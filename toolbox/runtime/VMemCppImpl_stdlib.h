// VMemCppImpl_stdlib.h - the system allocator as a back end of VCppMemMgr.
//
// Blocks come from malloc and go back to free; tags and flags are not kept.
// Blocks are aligned as malloc aligns them (16 bytes on x86_64).
#pragma once

#include "XMemCppImpl.h"

namespace qurn {

class VMemCppImpl_stdlib : public XMemCppImpl {
public:
    void Init(VCppMemMgr* manager) override;
    void* Malloc(size_t size, uint8_t bigBlock, uint8_t flag, int32_t tag) override;
    void Free(void* block) override;
    void* Realloc(void* block, size_t size) override;
    // The usable size (malloc_usable_size); 0 for null.
    size_t GetPtrSize(const void* block) override;
    bool CheckPtr(const void* block) override;
    bool Check(void* block) override;
    bool AddAllocation(size_t size, const void* address, uint8_t physical) override;
    int32_t CountAllocations() override;
    void SetAutoAllocationState(bool on) override;
    void GetStats(VMemStats& stats, int16_t heapIndex) override;
    // The system allocator reports a nominal 1 MiB total and nothing used.
    size_t GetTotalAllocation() const override;
    void GetMemUsageInfo(size_t& total, size_t& used) override;
};

} // namespace qurn
