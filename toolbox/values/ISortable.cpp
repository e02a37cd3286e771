#include "ISortable.h"

#include <cmath>
#include <type_traits>
#include <utility>

#include "SortAlgorithm_p.h"
#include "VMemory.h"
#include "VValue.h"

namespace qurn {

namespace {

constexpr int32_t kSortTag = 'sort';

// Raw numbers, compared with < (reversed when descending).
template <class T, bool Descending>
struct RawOps {
    static constexpr bool kTotalOrder = true;
    T* fItems;

    static bool Before(T inA, T inB)
    {
        if constexpr (Descending)
            return inB < inA;
        else
            return inA < inB;
    }
    bool Less(int64_t inA, int64_t inB) const { return Before(fItems[inA], fItems[inB]); }
    void Swap(int64_t inA, int64_t inB) const { std::swap(fItems[inA], fItems[inB]); }
    void SortSmall(int64_t inFirst, int64_t inLast) const
    {
        for (int64_t i = inFirst + 1; i <= inLast; ++i) {
            T item = fItems[i];
            int64_t j = i;
            for (; j > inFirst && Before(item, fItems[j - 1]); --j)
                fItems[j] = fItems[j - 1];
            fItems[j] = item;
        }
    }
};

template <class T, bool Descending>
void SortRaw(T* ioItems, int64_t inCount)
{
    RawOps<T, Descending> ops{ioItems};
    sort_p::Sort(ops, 0, inCount - 1);
}

// Every sortable of a list, through the interface.
struct SortableOps {
    static constexpr bool kTotalOrder = false;
    ISortable** fSortables;
    uint8_t** fData;
    const uint8_t* fDescending;
    int32_t fCriteria;

    ISortable* fAlone; // the only sortable of the list, or null
    bool fAloneDescending;

    bool Less(int64_t inA, int64_t inB) const
    {
        const int32_t a = static_cast<int32_t>(inA), b = static_cast<int32_t>(inB);
        if (fAlone != nullptr) {
            const int32_t result = fAlone->CompareElements(fData[0], a, b);
            if (result == CR_EQUAL || result == CR_UNRELEVANT)
                return false;
            return (result < 0) != fAloneDescending;
        }
        return ISortable::MultiCriteriaCompare(fSortables, fData, fDescending, fCriteria, a, b) < 0;
    }
    void Swap(int64_t inA, int64_t inB) const
    {
        const int32_t a = static_cast<int32_t>(inA), b = static_cast<int32_t>(inB);
        if (fAlone != nullptr)
            fAlone->SwapElements(fData[0], a, b);
        else
            ISortable::MultiCriteriaSwap(fSortables, fData, a, b);
    }
    // Binary insertion: comparisons through the interface cost more than swaps.
    void SortSmall(int64_t inFirst, int64_t inLast) const
    {
        for (int64_t i = inFirst + 1; i <= inLast; ++i) {
            int64_t lo = inFirst, hi = i;
            while (lo < hi) {
                const int64_t mid = lo + (hi - lo) / 2;
                if (Less(i, mid))
                    hi = mid;
                else
                    lo = mid + 1;
            }
            for (int64_t j = i; j > lo; --j)
                Swap(j, j - 1);
        }
    }
};

} // namespace

int32_t CompareRealsForSort(double inA, double inB)
{
    if (inA < inB)
        return CR_SMALLER;
    if (inA > inB)
        return CR_BIGGER;
    const bool nanA = std::isnan(inA), nanB = std::isnan(inB);
    if (nanA == nanB)
        return CR_EQUAL;
    return nanA ? CR_BIGGER : CR_SMALLER;
}

template <class T>
void QSort(T* ioElements, int32_t inCount, uint8_t inDescending)
{
    if (ioElements == nullptr || inCount < 2)
        return;
    int64_t first = 0;
    int64_t count = inCount;
    if constexpr (std::is_floating_point_v<T>) {
        // Reals that are not numbers are set apart first: at the end, or at
        // the front when descending. The rest has a total order.
        if (inDescending != 0) {
            int64_t numbers = inCount;
            for (int64_t i = inCount - 1; i >= 0; --i)
                if (!std::isnan(ioElements[i]))
                    std::swap(ioElements[--numbers], ioElements[i]);
            first = numbers;
            count = inCount - numbers;
        } else {
            int64_t numbers = 0;
            for (int64_t i = 0; i < inCount; ++i)
                if (!std::isnan(ioElements[i]))
                    std::swap(ioElements[numbers++], ioElements[i]);
            count = numbers;
        }
    }
    if (inDescending != 0)
        SortRaw<T, true>(ioElements + first, count);
    else
        SortRaw<T, false>(ioElements + first, count);
}

template void QSort<int8_t>(int8_t*, int32_t, uint8_t);
template void QSort<int16_t>(int16_t*, int32_t, uint8_t);
template void QSort<int32_t>(int32_t*, int32_t, uint8_t);
template void QSort<int64_t>(int64_t*, int32_t, uint8_t);
template void QSort<uint64_t>(uint64_t*, int32_t, uint8_t);
template void QSort<double>(double*, int32_t, uint8_t);

int32_t ISortable::MultiCriteriaCompare(ISortable** inSortables, uint8_t** inData, const uint8_t* inDescending,
                                        int32_t inCriteria, int32_t inA, int32_t inB)
{
    for (int32_t i = 0; i < inCriteria; ++i) {
        int32_t result = inSortables[i]->CompareElements(inData[i], inA, inB);
        if (result == CR_EQUAL || result == CR_UNRELEVANT)
            continue;
        result = result < 0 ? CR_SMALLER : CR_BIGGER;
        return inDescending != nullptr && inDescending[i] != 0 ? -result : result;
    }
    return CR_EQUAL;
}

void ISortable::MultiCriteriaSwap(ISortable** inSortables, uint8_t** inData, int32_t inA, int32_t inB)
{
    for (int32_t i = 0; inSortables[i] != nullptr; ++i)
        inSortables[i]->SwapElements(inData[i], inA, inB);
}

void ISortable::MultiCriteriaQSort(ISortable** inSortables, const uint8_t* inDescending, int32_t inCriteria,
                                   int32_t inFirst, int32_t inLast)
{
    if (inSortables == nullptr || inFirst < 0 || inLast - inFirst < 1)
        return;
    int32_t count = 0;
    while (inSortables[count] != nullptr)
        ++count;
    if (count == 0)
        return;
    uint8_t** data = static_cast<uint8_t**>(VMemory::NewPtr(sizeof(uint8_t*) * count, kSortTag));
    if (data == nullptr)
        return;
    for (int32_t i = 0; i < count; ++i)
        data[i] = inSortables[i]->LockAndGetData();
    const int32_t criteria = inCriteria < count ? inCriteria : count;
    const bool alone = count == 1 && criteria == 1;
    SortableOps ops{inSortables, data, inDescending, criteria, alone ? inSortables[0] : nullptr,
                    alone && inDescending != nullptr && inDescending[0] != 0};
    sort_p::Sort(ops, inFirst, inLast);
    for (int32_t i = 0; i < count; ++i)
        inSortables[i]->UnlockData();
    VMemory::DisposePtr(data);
}

} // namespace qurn
