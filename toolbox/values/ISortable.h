// ISortable.h - things whose elements can be compared and swapped by index,
// and the in-place sorts over them.
//
// MultiCriteriaQSort sorts several sortables in step: the first ones, in order
// of priority, decide the order of two indexes and every sortable of the list
// follows the swaps (parallel columns). QSort sorts raw numbers in place.
//
// Both sorts are quicksorts that stop on keys equal to the pivot, sort the
// smaller part first and fall back to heap sort past a depth limit: n log n
// steps on every input, no allocation per element, no lock. Neither keeps
// the input order of equal keys.
#pragma once

#include <cstdint>

namespace qurn {

class ISortable {
public:
    virtual ~ISortable() = default;

    // The address handed to SwapElements and CompareElements; the default
    // answers null. Held until UnlockData.
    virtual uint8_t* LockAndGetData() const { return nullptr; }
    virtual void UnlockData() const {}
    // Exchanges elements a and b (0-based).
    virtual void SwapElements(uint8_t* inData, int32_t inA, int32_t inB) = 0;
    // -1, 0 or 1 for element a against element b (0-based); -1000 when the two
    // cannot be ordered, which the sorts take as equal.
    virtual int32_t CompareElements(uint8_t* inData, int32_t inA, int32_t inB) = 0;

    // Sorts the elements first ... last (0-based, inclusive) of every sortable
    // of the null-terminated list in step. The first inCriteria sortables
    // decide, in that priority, each ascending or, when its flag in
    // inDescending is not 0, descending. Every sortable must hold the range.
    // Nothing happens for fewer than two elements or when the scratch block
    // cannot be had.
    static void MultiCriteriaQSort(ISortable** inSortables, const uint8_t* inDescending, int32_t inCriteria,
                                   int32_t inFirst, int32_t inLast);
    // The first comparison of the criteria that is not equal, reversed for a
    // descending one; 0 when all are equal.
    static int32_t MultiCriteriaCompare(ISortable** inSortables, uint8_t** inData, const uint8_t* inDescending,
                                        int32_t inCriteria, int32_t inA, int32_t inB);
    static void MultiCriteriaSwap(ISortable** inSortables, uint8_t** inData, int32_t inA, int32_t inB);
};

// Sorts inCount raw numbers in place, ascending or, when inDescending is not
// 0, descending. Reals that are not numbers go after every number (before
// them when descending). Instances: int8_t, int16_t, int32_t, int64_t,
// uint64_t and double.
template <class T>
void QSort(T* ioElements, int32_t inCount, uint8_t inDescending);

// The order of the sorts for two reals: a real that is not a number comes
// after every number; two of them are equal.
int32_t CompareRealsForSort(double inA, double inB);

} // namespace qurn
