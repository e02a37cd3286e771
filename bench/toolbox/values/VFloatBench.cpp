// Decimal arithmetic at 20 and 100 significant digits.
#include <benchmark/benchmark.h>

#include <string>

#include "VDecimalNumber.h"

using namespace qurn;

namespace {

// A number of `digits` significant digits with a fractional part.
VDecimalNumber MakeNumber(int digits, int seed)
{
    std::string text;
    for (int i = 0; i < digits; ++i)
        text += static_cast<char>('1' + (i * 7 + seed) % 9);
    text.insert(text.size() / 2, ".");
    VDecimalNumber n;
    n.FromText(text.data(), text.size());
    return n;
}

void BM_DecimalAdd(benchmark::State& state)
{
    VDecimalNumber a = MakeNumber(static_cast<int>(state.range(0)), 1);
    VDecimalNumber b = MakeNumber(static_cast<int>(state.range(0)), 5);
    VDecimalNumber r;
    for (auto _ : state) {
        VDecimalNumber::Add(r, a, b);
        benchmark::DoNotOptimize(r);
    }
}

void BM_DecimalMultiply(benchmark::State& state)
{
    VDecimalNumber a = MakeNumber(static_cast<int>(state.range(0)), 2);
    VDecimalNumber b = MakeNumber(static_cast<int>(state.range(0)), 7);
    VDecimalNumber r;
    for (auto _ : state) {
        VDecimalNumber::Multiply(r, a, b);
        benchmark::DoNotOptimize(r);
    }
}

void BM_DecimalDivide(benchmark::State& state)
{
    VDecimalNumber a = MakeNumber(static_cast<int>(state.range(0)), 3);
    VDecimalNumber b = MakeNumber(static_cast<int>(state.range(0)), 4);
    VDecimalNumber r;
    uint32_t places = std::max<uint32_t>(a.SignificantDigits(), VDecimalNumber::kMinPlaces);
    for (auto _ : state) {
        VDecimalNumber::Divide(r, a, b, places);
        benchmark::DoNotOptimize(r);
    }
}

} // namespace

BENCHMARK(BM_DecimalAdd)->Arg(20)->Arg(100);
BENCHMARK(BM_DecimalMultiply)->Arg(20)->Arg(100);
BENCHMARK(BM_DecimalDivide)->Arg(20)->Arg(100);
