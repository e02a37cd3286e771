// Costs of the string's storage: appending (growth by half again keeps it
// linear), copying a heap text (one atomic increment), the first write to a
// shared copy, and the exact search.
#include <benchmark/benchmark.h>

#include <vector>

#include "VString.h"

namespace {

using qurn::VStr;
using qurn::VString;

// Each pass builds a string from empty, so its growth and its destruction are both timed. Items
// are units appended: a rate that holds steady as the count rises shows that growth stays linear.
void BM_AppendUnits(benchmark::State& state)
{
    const int32_t count = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        VString s;
        for (int32_t i = 0; i < count; ++i)
            s.AppendUniChar(static_cast<uint16_t>('a' + i % 26));
        benchmark::DoNotOptimize(s.GetCPointer());
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_AppendUnits)->Range(16, 1 << 20);

void BM_CopyHeapText(benchmark::State& state)
{
    VString source;
    for (int32_t i = 0; i < state.range(0); ++i)
        source.AppendUniChar('x');
    for (auto _ : state) {
        // The source keeps its own reference, so destroying the copy at the end of a pass does not
        // free the text.
        VString copy(source);
        benchmark::DoNotOptimize(copy.GetCPointer());
    }
}
BENCHMARK(BM_CopyHeapText)->Arg(64)->Arg(1 << 16);

void BM_FirstWriteToSharedCopy(benchmark::State& state)
{
    VString source;
    for (int32_t i = 0; i < state.range(0); ++i)
        source.AppendUniChar('x');
    for (auto _ : state) {
        VString copy(source);
        // The write forces the copy to take its own storage. The source stays unchanged, so the
        // next pass shares and separates again. For 64 units, 128 bytes are counted.
        copy.SetUniChar(1, 'y');
        benchmark::DoNotOptimize(copy.GetCPointer());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}
BENCHMARK(BM_FirstWriteToSharedCopy)->Arg(64)->Arg(1 << 16);

void BM_SmallStackString(benchmark::State& state)
{
    for (auto _ : state) {
        VStr<32> s("a short text");
        s.AppendUniChar('!');
        benchmark::DoNotOptimize(s.GetCPointer());
    }
}
BENCHMARK(BM_SmallStackString);

// The text is a run of 'a' with one 'b' at the end, and the pattern is 63 'a' and a 'b', so it
// matches only at the very end: offset 4,032 of 4,096 units. Compared from the front, each earlier
// offset agrees for 63 units before failing, which is the costly case for a simple search.
void BM_FindRawString(benchmark::State& state)
{
    const int32_t length = static_cast<int32_t>(state.range(0));
    std::vector<uint16_t> text(static_cast<size_t>(length), 'a');
    text.back() = 'b';
    std::vector<uint16_t> pattern(64, 'a');
    pattern.back() = 'b';
    for (auto _ : state)
        benchmark::DoNotOptimize(VString::FindRawString(text.data(), length, pattern.data(), 64));
    state.SetBytesProcessed(state.iterations() * length * 2);
}
BENCHMARK(BM_FindRawString)->Arg(1 << 12)->Arg(1 << 20);

} // namespace
