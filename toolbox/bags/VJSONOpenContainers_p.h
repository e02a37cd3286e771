// VJSONOpenContainers_p.h - the containers a walk of JSON containers is inside.
#pragma once

#include <cstddef>
#include <unordered_set>
#include <vector>

namespace qurn {

// The containers a walk has entered and not yet left, innermost last.
// Looking one up scans them while they are few and goes through a hash set
// past that, so that a walk down a deep chain stays linear and a shallow
// one allocates nothing per container.
class VJSONOpenContainers {
public:
    bool Contains(const void* inContainer) const;
    // May throw std::bad_alloc, the container then not entered.
    void Enter(const void* inContainer);
    // Leaves the innermost.
    void Leave();

private:
    static constexpr size_t kScanned = 32;
    std::vector<const void*> fOpen;
    std::unordered_set<const void*> fDeep; // those past the first kScanned
};

} // namespace qurn
