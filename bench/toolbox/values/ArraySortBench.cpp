// Sorting 1M numbers with QSort against std::sort and std::stable_sort on the
// same data (random, sorted, reversed, organ pipe, 4 distinct keys, all
// equal), and 100k strings by MultiCriteriaQSort (a string array's Sort)
// against std::sort with the same comparison.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "ISortable.h"
#include "VArrayString.h"
#include "VString.h"

using namespace qurn;

namespace {

constexpr int32_t kNumbers = 1000000;
constexpr int32_t kStrings = 100000;

// Indexed by the benchmark argument, so the order here must match the cases of Pattern and the
// argument range 0 to 5 that QURN_NUMBERS registers.
const char* const kPatterns[] = {"random", "sorted", "reversed", "organ_pipe", "4_distinct", "all_equal"};

// Builds the million numbers of one pattern; an argument outside 0 to 4 gives the all-equal data.
template <class T>
std::vector<T> Pattern(int64_t inPattern)
{
    // The seed is fixed and the generator is made anew on each call, so for a given T the three
    // sorters get identical data.
    std::mt19937_64 random(42);
    std::vector<T> items(kNumbers);
    for (int32_t i = 0; i < kNumbers; ++i) {
        switch (inPattern) {
        case 0:
            items[i] = static_cast<T>(random());
            break;
        case 1:
            items[i] = static_cast<T>(i);
            break;
        case 2:
            // Strictly descending from 1000000 down to 1, with no duplicates.
            items[i] = static_cast<T>(kNumbers - i);
            break;
        case 3:
            // Climbs from 0 to 499999 and falls back to 0: indexes 499999 and 500000 both give
            // 499999, so each value occurs exactly twice.
            items[i] = static_cast<T>(std::min(i, kNumbers - 1 - i));
            break;
        case 4:
            // The keys are 0 to 3, about a quarter of the items each, which shows how a sorter
            // copes with long runs of equal keys.
            items[i] = static_cast<T>(random() % 4);
            break;
        default:
            items[i] = static_cast<T>(7);
            break;
        }
    }
    return items;
}

enum class Sorter { kQSort, kStdSort, kStableSort };

template <class T, Sorter S>
void BM_Numbers(benchmark::State& state)
{
    const std::vector<T> source = Pattern<T>(state.range(0));
    std::vector<T> items;
    state.SetLabel(kPatterns[state.range(0)]);
    for (auto _ : state) {
        state.PauseTiming();
        // A sort leaves its input sorted, so each iteration needs a fresh copy, made while the
        // clock is stopped. From the second iteration on, the assignment reuses the memory items
        // already has.
        items = source;
        state.ResumeTiming();
        // S is a template argument, so the choice is made at compile time and no branch is
        // measured.
        if constexpr (S == Sorter::kQSort)
            QSort(items.data(), kNumbers, 0);
        else if constexpr (S == Sorter::kStdSort)
            std::sort(items.begin(), items.end());
        else
            std::stable_sort(items.begin(), items.end());
        benchmark::DoNotOptimize(items.data());
    }
    // Counts elements, not sorts, so the reported rate is numbers per second.
    state.SetItemsProcessed(state.iterations() * kNumbers);
}

// With its fixed seed this returns the same words on every call, so both string benchmarks sort
// equal input.
std::vector<std::string> RandomWords()
{
    std::mt19937 random(7);
    std::vector<std::string> words(kStrings);
    for (std::string& word : words) {
        // Lengths run from 6 to 15: the remainder is 0 to 9.
        const int length = 6 + static_cast<int>(random() % 10);
        for (int i = 0; i < length; ++i)
            word += static_cast<char>('a' + random() % 26);
    }
    return words;
}

void BM_StringsMultiCriteria(benchmark::State& state)
{
    VArrayString source;
    for (const std::string& word : RandomWords())
        source.AppendString(VString(word.c_str()));
    VArrayString items;
    for (auto _ : state) {
        state.PauseTiming();
        // Restores the unsorted order outside the timed part, as the previous iteration left items
        // sorted.
        items.Copy(source);
        state.ResumeTiming();
        items.Sort(1, kStrings);
    }
    state.SetItemsProcessed(state.iterations() * kStrings);
}

void BM_StringsStdSort(benchmark::State& state)
{
    std::vector<VString> strings;
    for (const std::string& word : RandomWords())
        strings.emplace_back(word.c_str());
    // The pointers are taken only once strings is complete, since growing that vector would move
    // its elements and leave them dangling. Sorting then swaps pointers, not whole VString
    // objects.
    std::vector<const VString*> source;
    for (const VString& s : strings)
        source.push_back(&s);
    std::vector<const VString*> items;
    for (auto _ : state) {
        state.PauseTiming();
        items = source;
        state.ResumeTiming();
        // Only CR_SMALLER counts as less, so equal strings compare false both ways, as the strict
        // ordering of std::sort demands.
        std::sort(items.begin(), items.end(),
                  [](const VString* a, const VString* b) { return a->CompareToString(*b, true) == CR_SMALLER; });
        benchmark::DoNotOptimize(items.data());
    }
    state.SetItemsProcessed(state.iterations() * kStrings);
}

// Registers 18 benchmarks per type: three sorters times six patterns. The last line has no
// semicolon because the use of the macro supplies it.
#define QURN_NUMBERS(T)                                                                                                \
    BENCHMARK_TEMPLATE(BM_Numbers, T, Sorter::kQSort)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);                \
    BENCHMARK_TEMPLATE(BM_Numbers, T, Sorter::kStdSort)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);              \
    BENCHMARK_TEMPLATE(BM_Numbers, T, Sorter::kStableSort)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)

QURN_NUMBERS(int32_t);
QURN_NUMBERS(int64_t);
QURN_NUMBERS(double);
BENCHMARK(BM_StringsMultiCriteria)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StringsStdSort)->Unit(benchmark::kMillisecond);

} // namespace
