// SortAlgorithm_p.h - the one in-place sort behind QSort and the sorts of
// ISortable: an iterative quicksort over element indexes.
//
// Ops gives, over indexes first ... last (inclusive, 64-bit):
//   bool Less(a, b)        element a goes strictly before element b
//   void Swap(a, b)
//   void SortSmall(f, l)   sorts a short range (an insertion sort)
//   static constexpr bool kTotalOrder
//                          Less is a strict weak order; when false (a
//                          comparison through an interface) the scans also
//                          check their bounds, so that an inconsistent order
//                          never reads outside the range.
//
// The pivot is the median of three elements (of three medians of three on
// large ranges) and moved to the front; one of the other elements is not
// below it, so the upward scan needs no bound. Both scans stop on keys
// equal to the pivot, so ranges of equal keys split in the middle instead of
// one at a time. The smaller part is sorted first and the larger one waits on
// a stack (at most log2 of the count entries); short ranges go to SortSmall,
// and a range that has been split more than twice log2 of its size times is
// sorted by heap sort, so no input takes more than n log n steps.
#pragma once

#include <cstdint>

namespace qurn::sort_p {

// Ranges of this many elements or fewer are left to SortSmall.
constexpr int64_t kSmallRange = 16;
// Ranges above this size take their pivot from nine elements.
constexpr int64_t kNintherRange = 128;

// Heap sort of first ... last with Less and Swap only.
template <class Ops>
void HeapSort(Ops& ops, int64_t first, int64_t last)
{
    const int64_t n = last - first + 1;
    auto siftDown = [&](int64_t root, int64_t end) {
        for (;;) {
            int64_t child = 2 * root + 1;
            if (child >= end)
                return;
            if (child + 1 < end && ops.Less(first + child, first + child + 1))
                ++child;
            if (!ops.Less(first + root, first + child))
                return;
            ops.Swap(first + root, first + child);
            root = child;
        }
    };
    for (int64_t start = n / 2 - 1; start >= 0; --start)
        siftDown(start, n);
    for (int64_t end = n - 1; end > 0; --end) {
        ops.Swap(first, first + end);
        siftDown(0, end);
    }
}

// The index of the median of elements a, b and c; outHigh receives one of
// the two others whose element is not below the median's.
template <class Ops>
int64_t MedianOfThree(Ops& ops, int64_t a, int64_t b, int64_t c, int64_t& outHigh)
{
    if (ops.Less(a, b)) {
        if (ops.Less(b, c)) {
            outHigh = c;
            return b;
        }
        outHigh = b;
        return ops.Less(a, c) ? c : a;
    }
    if (ops.Less(a, c)) {
        outHigh = c;
        return a;
    }
    outHigh = a;
    return ops.Less(b, c) ? c : b;
}

// Splits first ... last (more than kSmallRange elements) around a pivot and
// answers the pivot's final index: what lies before it is not above it, what
// lies after it is not below it.
template <class Ops>
int64_t Partition(Ops& ops, int64_t first, int64_t last)
{
    const int64_t size = last - first + 1;
    const int64_t mid = first + size / 2;
    int64_t high = 0;
    int64_t pivot;
    if (size > kNintherRange) {
        const int64_t step = size / 8;
        int64_t h1 = 0, h2 = 0, h3 = 0;
        const int64_t m1 = MedianOfThree(ops, first, first + step, first + 2 * step, h1);
        const int64_t m2 = MedianOfThree(ops, mid - step, mid, mid + step, h2);
        const int64_t m3 = MedianOfThree(ops, last - 2 * step, last - step, last, h3);
        pivot = MedianOfThree(ops, m1, m2, m3, high);
    } else {
        pivot = MedianOfThree(ops, first + 1, mid, last, high);
    }
    // The element not below the pivot stays in first + 1 ... last (it moves
    // to the pivot's place when it was at first): the upward scan stops on
    // it at the latest.
    ops.Swap(first, pivot);
    (void)high;

    int64_t i = first + 1;
    int64_t j = last;
    for (;;) {
        if constexpr (Ops::kTotalOrder) {
            while (ops.Less(i, first))
                ++i;
            while (ops.Less(first, j))
                --j;
        } else {
            while (i < last && ops.Less(i, first))
                ++i;
            while (j > first && ops.Less(first, j))
                --j;
        }
        if (i >= j)
            break;
        ops.Swap(i, j);
        ++i;
        --j;
    }
    ops.Swap(first, i - 1);
    return i - 1;
}

template <class Ops>
void Sort(Ops& ops, int64_t first, int64_t last)
{
    if (last - first < 1)
        return;
    int depth = 0;
    for (int64_t n = last - first + 1; n > 1; n >>= 1)
        depth += 2;

    struct Range {
        int64_t first;
        int64_t last;
        int depth;
    };
    Range pending[64];
    int top = 0;
    for (;;) {
        if (last - first + 1 <= kSmallRange) {
            ops.SortSmall(first, last);
        } else if (depth == 0) {
            HeapSort(ops, first, last);
        } else {
            --depth;
            const int64_t p = Partition(ops, first, last);
            int64_t smallFirst = first, smallLast = p - 1, bigFirst = p + 1, bigLast = last;
            if (smallLast - smallFirst > bigLast - bigFirst) {
                smallFirst = p + 1;
                smallLast = last;
                bigFirst = first;
                bigLast = p - 1;
            }
            const bool smallSorts = smallLast > smallFirst;
            const bool bigSorts = bigLast > bigFirst;
            if (smallSorts) {
                if (bigSorts)
                    pending[top++] = Range{bigFirst, bigLast, depth};
                first = smallFirst;
                last = smallLast;
                continue;
            }
            if (bigSorts) {
                first = bigFirst;
                last = bigLast;
                continue;
            }
        }
        if (top == 0)
            return;
        --top;
        first = pending[top].first;
        last = pending[top].last;
        depth = pending[top].depth;
    }
}

} // namespace qurn::sort_p
