// Decimal arithmetic at 20 and 100 significant digits, through the VFloat interface.
#include <benchmark/benchmark.h>

#include <string>

#include "VFloat.h"
#include "VString.h"

using namespace qurn;

namespace {

// A decimal of `digits` significant digits with a fractional part.
VFloat MakeNumber(int digits, int seed)
{
    std::string text;
    // Digits run from 1 to 9, never 0, so no leading or trailing zero shortens the number. Seed 1
    // starts 2, 9, 7, 5, and all nine digits appear before the cycle repeats.
    for (int i = 0; i < digits; ++i)
        text += static_cast<char>('1' + (i * 7 + seed) % 9);
    // Puts the point in the middle: 20 digits become ten before it and ten after.
    text.insert(text.size() / 2, ".");
    VFloat n;
    n.FromString(VString(text.c_str()));
    return n;
}

void BM_VFloatAdd(benchmark::State& state)
{
    VFloat a = MakeNumber(static_cast<int>(state.range(0)), 1);
    VFloat b = MakeNumber(static_cast<int>(state.range(0)), 5);
    // Built once outside the loop, so constructing the result object is not timed.
    VFloat r;
    for (auto _ : state) {
        a.Add(r, b);
        benchmark::DoNotOptimize(r);
    }
}

void BM_VFloatMultiply(benchmark::State& state)
{
    VFloat a = MakeNumber(static_cast<int>(state.range(0)), 2);
    VFloat b = MakeNumber(static_cast<int>(state.range(0)), 7);
    VFloat r;
    for (auto _ : state) {
        a.Multiply(r, b);
        benchmark::DoNotOptimize(r);
    }
}

// Division at max(D, 30) places.
void BM_VFloatDivide(benchmark::State& state)
{
    VFloat a = MakeNumber(static_cast<int>(state.range(0)), 3);
    // A number from MakeNumber has no zero digit, so the divisor cannot be zero.
    VFloat b = MakeNumber(static_cast<int>(state.range(0)), 4);
    VFloat r;
    for (auto _ : state) {
        a.Divide(r, b);
        benchmark::DoNotOptimize(r);
    }
}

} // namespace

// The arguments are the significant digits of both operands.
BENCHMARK(BM_VFloatAdd)->Arg(20)->Arg(100);
BENCHMARK(BM_VFloatMultiply)->Arg(20)->Arg(100);
BENCHMARK(BM_VFloatDivide)->Arg(20)->Arg(100);
