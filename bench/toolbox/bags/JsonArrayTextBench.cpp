// The text of a deep chain of arrays (VJSONValue::GetString): 100,000, 200,000
// and 400,000 levels, each array holding the next. Shape 0: the deepest array
// holds a number, the others only the next (the text is "7"); shape 1: each
// array holds a number and then the next (the text is "1,1,...,1,7", two units
// a level). The time of one text should grow with the depth, not its square:
// the figures per level at the three depths are compared.
//
// Run a Release build: ./JsonArrayTextBench
#include <benchmark/benchmark.h>

#include <utility>

#include "VJSONObject.h"
#include "VJSONValue.h"
#include "VString.h"

namespace {

using namespace qurn;

VJSONValue MakeChain(int inLevels, bool inNumberEachLevel)
{
    VJSONValue inner(7.0);
    for (int level = 0; level < inLevels; ++level) {
        VJSONValue outer(JSON_array);
        if (inNumberEachLevel)
            outer.GetArray()->Push(VJSONValue(1.0));
        outer.GetArray()->Push(std::move(inner));
        inner = std::move(outer);
    }
    return inner;
}

void BM_ArrayChainText(benchmark::State& state)
{
    const int levels = static_cast<int>(state.range(0));
    const bool numberEachLevel = state.range(1) != 0;
    const VJSONValue chain = MakeChain(levels, numberEachLevel);
    const int32_t expected = numberEachLevel ? 2 * levels + 1 : 1;
    for (auto _ : state) {
        VString text;
        if (chain.GetString(text) != VE_OK || text.GetLength() != expected)
            state.SkipWithError("wrong text");
        benchmark::DoNotOptimize(text);
    }
    state.counters["per_level"] =
        benchmark::Counter(static_cast<double>(levels), benchmark::Counter::kIsIterationInvariantRate |
                                                            benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(BM_ArrayChainText)
    ->ArgsProduct({{100000, 200000, 400000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
