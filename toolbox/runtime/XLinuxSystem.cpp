#include "XLinuxSystem.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

namespace qurn {

bool XLinuxSystem::FindMapping(uintptr_t address, uintptr_t& start, uintptr_t& end)
{
    FILE* maps = std::fopen("/proc/self/maps", "re");
    if (maps == nullptr)
        return false;
    bool found = false;
    char* line = nullptr;
    size_t capacity = 0;
    // Mappings are listed in address order.
    while (::getline(&line, &capacity, maps) > 0) {
        uintptr_t lo = 0;
        uintptr_t hi = 0;
        if (std::sscanf(line, "%" SCNxPTR "-%" SCNxPTR, &lo, &hi) == 2 && hi > address) {
            start = lo;
            end = hi;
            found = true;
            break;
        }
    }
    std::free(line);
    std::fclose(maps);
    return found;
}

} // namespace qurn
