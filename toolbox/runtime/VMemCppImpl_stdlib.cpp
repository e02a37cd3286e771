/*
 * Passes allocation, resizing and release straight to the C library's heap and keeps no state of
 * its own. With no bookkeeping to consult, the checks pass for any pointer and the counters answer
 * with constants.
 */
#include "VMemCppImpl_stdlib.h"

#include <cstdlib>
#include <malloc.h>

namespace qurn {

namespace {
constexpr size_t kNominalTotal = 1048576;
}

void VMemCppImpl_stdlib::Init(VCppMemMgr*) {}

void* VMemCppImpl_stdlib::Malloc(size_t size, uint8_t, uint8_t, int32_t)
{
    return std::malloc(size);
}

void VMemCppImpl_stdlib::Free(void* block)
{
    std::free(block);
}

void* VMemCppImpl_stdlib::Realloc(void* block, size_t size)
{
    // For a nonzero size, a null result leaves the old block allocated, so the caller must keep
    // its pointer until it has checked.
    return std::realloc(block, size);
}

size_t VMemCppImpl_stdlib::GetPtrSize(const void* block)
{
    return block == nullptr ? 0 : malloc_usable_size(const_cast<void*>(block));
}

bool VMemCppImpl_stdlib::CheckPtr(const void*) { return true; }
bool VMemCppImpl_stdlib::Check(void*) { return true; }
bool VMemCppImpl_stdlib::AddAllocation(size_t, const void*, uint8_t) { return false; }
int32_t VMemCppImpl_stdlib::CountAllocations() { return 1; }
void VMemCppImpl_stdlib::SetAutoAllocationState(bool) {}
// Writes nothing, so the caller sees whatever stats held before.
void VMemCppImpl_stdlib::GetStats(VMemStats&, int16_t) {}
size_t VMemCppImpl_stdlib::GetTotalAllocation() const { return kNominalTotal; }

void VMemCppImpl_stdlib::GetMemUsageInfo(size_t& total, size_t& used)
{
    total = kNominalTotal;
    used = 0;
}

} // namespace qurn
