// VHashKeyMap.h - the hash index over the names of a packed dictionary.
//
// Each entry holds a slot index or kEmpty. Slots are put by linear probing
// from their hash and never taken out one by one, so a lookup follows the
// probe chain from the name's hash to the first empty entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "VError.h"

namespace qurn {

class VStream;

class _VHashKeyMap {
public:
    static constexpr uint32_t kEmpty = 0xFFFFFFFF;

    // The entry count for a number of keys (that of the first table row whose
    // capacity is at least inCount).
    static uint32_t _ComputeHashVectorSize(uint32_t inCount);

    // Replaces the entries by empty ones sized for inCount keys; false (and
    // an empty index) when memory runs out.
    bool Rebuild(uint32_t inCount);
    // Stores a slot index at the first empty entry from hash mod size on; false when full.
    bool Put(uint32_t inHash, uint32_t inSlotIndex);
    void Clear() { fEntries.clear(); }
    bool IsEmpty() const { return fEntries.empty(); }
    uint32_t GetSize() const { return static_cast<uint32_t>(fEntries.size()); }
    uint32_t GetEntry(uint32_t inHash) const { return fEntries[inHash % fEntries.size()]; }
    uint32_t GetEntryAt(size_t inIndex) const { return fEntries[inIndex]; }

    // Entry count then entries; answers the stream's pending error.
    VError WriteToStream(VStream* inStream) const;

private:
    std::vector<uint32_t> fEntries;
};

} // namespace qurn
