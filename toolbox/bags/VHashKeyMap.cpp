/*
 * Keeps slot indexes in a flat table whose size comes from a pair of parallel arrays. Rebuild
 * sizes and empties the table, after which the owner must Put every slot again, since the old
 * entries are gone. Neither names nor hashes are stored, so a lookup has to compare the name in
 * the slot it is led to.
 */
#include "VHashKeyMap.h"

#include <new>

#include "VStream.h"

namespace qurn {

namespace {

// Capacities 4, 8, 17, then Lucas numbers; each row's entry count is a prime
// about 1.618 times the capacity.
constexpr uint32_t sVHashKeyMap_Capacities[42] = {
    4, 8, 17, 29, 47, 76, 123, 199, 322, 521, 843, 1364, 2207, 3571, 5778, 9349, 15127, 24476, 39603, 64079,
    103682, 167761, 271443, 439204, 710647, 1149851, 1860498, 3010349, 4870847, 7881196, 12752043, 20633239,
    33385282, 54018521, 87403803, 141422324, 228826127, 370248451, 599074578, 969323029, 1568397607, 2537720636u};

// Read by the same row number as the capacities. Each value exceeds its row's capacity, so a table
// filled only to capacity keeps an empty entry to end a probe chain.
constexpr uint32_t sVHashKeyMap_Buckets[42] = {
    5, 11, 23, 41, 67, 113, 199, 317, 521, 839, 1361, 2207, 3571, 5779, 9349, 15121, 24473, 39607, 64081,
    103681, 167759, 271429, 439199, 710641, 1149857, 1860503, 3010349, 4870843, 7881193, 12752029, 20633237,
    33385273, 54018521, 87403763, 141422317, 228826121, 370248451, 599074561, 969323023, 1568397599,
    2537720629u, 4106118251u};

} // namespace

uint32_t _VHashKeyMap::_ComputeHashVectorSize(uint32_t inCount)
{
    // The first match is the tightest only because capacities ascend: 10 keys skip 4 and 8, stop
    // at 17 and get 23 entries.
    for (size_t i = 0; i < 42; ++i) {
        if (sVHashKeyMap_Capacities[i] >= inCount)
            return sVHashKeyMap_Buckets[i];
    }
    return sVHashKeyMap_Buckets[41];
}

bool _VHashKeyMap::Rebuild(uint32_t inCount)
{
    fEntries.clear();
    try {
        fEntries.assign(_ComputeHashVectorSize(inCount), kEmpty);
    } catch (const std::bad_alloc&) {
        fEntries.clear();
        return false;
    }
    return true;
}

// Does not look for duplicates: putting a slot twice uses two entries. With 5 entries, hash 13
// tries 3, 4, 0, 1, 2 and then gives up.
bool _VHashKeyMap::Put(uint32_t inHash, uint32_t inSlotIndex)
{
    if (fEntries.empty())
        return false;
    const size_t start = inHash % fEntries.size();
    size_t i = start;
    do {
        if (fEntries[i] == kEmpty) {
            fEntries[i] = inSlotIndex;
            return true;
        }
        i = (i + 1 == fEntries.size()) ? 0 : i + 1;
    } while (i != start);
    return false;
}

VError _VHashKeyMap::WriteToStream(VStream* inStream) const
{
    inStream->Put(static_cast<uint32_t>(fEntries.size()));
    if (!fEntries.empty())
        inStream->PutLongs(fEntries.data(), static_cast<int32_t>(fEntries.size()));
    return inStream->GetLastError();
}

} // namespace qurn
