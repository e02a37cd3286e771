#include "VSystem.h"

#include "XLinuxSystem.h"

#include <atomic>
#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

namespace qurn {

namespace {

std::atomic<size_t> sPageSize{0};

} // namespace

size_t VSystem::GetVMPageSize()
{
    size_t size = sPageSize.load(std::memory_order_relaxed);
    if (size == 0) {
        long n = ::sysconf(_SC_PAGESIZE);
        size = n > 0 ? static_cast<size_t>(n) : 4096;
        sPageSize.store(size, std::memory_order_relaxed);
    }
    return size;
}

size_t VSystem::RoundUpVMPageSize(size_t size)
{
    size_t page = GetVMPageSize();
    size_t rest = size % page;
    if (rest == 0)
        return size;
    if (size > SIZE_MAX - (page - rest))
        return 0;
    return size + (page - rest);
}

namespace {

void* MapPages(size_t size, const void* address, bool locked)
{
    size_t rounded = VSystem::RoundUpVMPageSize(size);
    if (rounded == 0)
        return nullptr;
    int flags = MAP_PRIVATE | MAP_ANONYMOUS;
    if (address != nullptr)
        flags |= MAP_FIXED_NOREPLACE;
    if (locked)
        flags |= MAP_LOCKED;
    void* p = ::mmap(const_cast<void*>(address), rounded, PROT_READ | PROT_WRITE, flags, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    if (address != nullptr && p != address) {
        // Kernels without MAP_FIXED_NOREPLACE take it as a hint.
        ::munmap(p, rounded);
        return nullptr;
    }
    return p;
}

} // namespace

void* VSystem::VirtualAlloc(size_t size, const void* address)
{
    return MapPages(size, address, false);
}

void* VSystem::VirtualAllocPhysicalMemory(size_t size, const void* address, bool* physical)
{
    void* p = MapPages(size, address, true);
    bool locked = p != nullptr;
    if (p == nullptr)
        p = MapPages(size, address, false);
    if (physical != nullptr)
        *physical = p != nullptr && locked;
    return p;
}

void VSystem::VirtualFree(void* address, size_t size, bool)
{
    if (address == nullptr)
        return;
    size_t rounded = RoundUpVMPageSize(size);
    if (rounded != 0)
        ::munmap(address, rounded);
}

bool VSystem::VirtualQuery(const void* address, size_t* size, uint32_t* flags, const void** base)
{
    uintptr_t at = reinterpret_cast<uintptr_t>(address);
    uintptr_t start = 0;
    uintptr_t end = 0;
    size_t outSize = 0;
    uint32_t outFlags = 0;
    uintptr_t outBase = 0;
    if (XLinuxSystem::FindMapping(at, start, end)) {
        if (start > at) {
            outFlags = 1;
            outBase = at;
            outSize = start - at;
        } else {
            outFlags = 0;
            outBase = start;
            outSize = end - start;
        }
    }
    if (size != nullptr)
        *size = outSize;
    if (flags != nullptr)
        *flags = outFlags;
    if (base != nullptr)
        *base = reinterpret_cast<const void*>(outBase);
    return outSize != 0;
}

} // namespace qurn
