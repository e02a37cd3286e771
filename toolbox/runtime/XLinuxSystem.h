// XLinuxSystem.h - Linux back end of VSystem: what is read from /proc and
// the C library.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qurn {

class XLinuxSystem {
public:
    XLinuxSystem() = delete;

    // The first mapping of this process that ends after address
    // (/proc/self/maps); false when none does or the map cannot be read.
    static bool FindMapping(uintptr_t address, uintptr_t& start, uintptr_t& end);
};

} // namespace qurn
