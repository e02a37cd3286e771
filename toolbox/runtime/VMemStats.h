// VMemStats.h - memory statistics gathered from the allocator's back ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "VError.h"

namespace qurn {

class VStream;

class VMemStats {
public:
    struct CountAndSize {
        uint32_t fCount = 0;
        size_t fSize = 0;
    };
    struct UsedAndFree {
        uint32_t fUsed = 0;
        uint32_t fFree = 0;
    };
    struct FullAndPartial {
        uint32_t fFull = 0;
        uint32_t fPartial = 0;
    };

    // Zeroes the twelve counters; the maps are kept.
    void Clear();

    // The statistics as text, one line each, every line ended by a line feed:
    // used, free and biggest free memory, the objects by class and the blocks
    // by tag.
    std::string GetDumpText() const;
    // Writes that text into the stream (VStream::PutText, in the stream's
    // character set) and answers its error; VE_INVALID_PARAMETER for null.
    VError DumpToStream(VStream* ioStream) const;
    // Build the texts of a dump and discard them: nothing is shown here.
    void Dump() const;
    void DumpMemBlockInfo(const std::pair<const size_t, UsedAndFree>& blocks) const;

    uint64_t fFreeMem = 0;
    uint64_t fUsedMem = 0;
    uint32_t fNbPagesSmallBlocks = 0;
    uint32_t fNbObjects = 0;
    uint32_t fNbSmallBlocks = 0;
    uint32_t fNbFreeSmallBlocks = 0;
    uint32_t fNbUsedSmallBlocks = 0;
    uint32_t fNbBigBlocks = 0;
    uint32_t fNbFreeBigBlocks = 0;
    uint32_t fNbUsedBigBlocks = 0;
    uint32_t fBiggestBlock = 0;
    uint32_t fBiggestFreeBlock = 0;

    std::map<std::string, CountAndSize> fObjectsByClass;
    std::map<int32_t, CountAndSize> fBlocksByTag;
    std::map<size_t, UsedAndFree> fSmallBlocksBySize;
    std::map<size_t, FullAndPartial> fAllocationsBySize;
    std::map<size_t, UsedAndFree> fOtherBlocksBySize;
};

} // namespace qurn
