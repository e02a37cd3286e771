// VSystem.h - the toolbox's questions to the operating system.
//
// A class of static functions, callable from any thread. Functions that ask
// the system answer 0, false or an unchanged output when the system refuses.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qurn {

class VSystem {
public:
    VSystem() = delete;

    // Virtual memory. Sizes are rounded up to whole pages.
    static size_t GetVMPageSize();
    static size_t RoundUpVMPageSize(size_t size);
    // Reserves and commits size bytes, anywhere when address is null, else
    // exactly at address (never replacing an existing mapping). Null on failure.
    static void* VirtualAlloc(size_t size, const void* address);
    // As VirtualAlloc, but asks for memory locked in RAM; physical tells
    // whether that was granted (false: ordinary memory). Null when both fail.
    static void* VirtualAllocPhysicalMemory(size_t size, const void* address, bool* physical);
    static void VirtualFree(void* address, size_t size, bool physical);
    // Describes the memory at or after address: when the next mapping starts
    // after address, the gap up to it is free (flags 1, base address);
    // otherwise the mapping holding address is in use (flags 0, its base and
    // size). When no mapping follows, size and base are 0. Any output may be
    // null. True when the size is not 0.
    static bool VirtualQuery(const void* address, size_t* size, uint32_t* flags, const void** base);
};

} // namespace qurn
