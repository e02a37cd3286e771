// Cost of a progress call. A stream reports every transfer, so a call with
// no reader waiting must stay close to one atomic addition, which this
// program measures as the floor in the same run. With a reader request
// pending on every call, the worker copies its sessions into a snapshot.
#include "VProgressIndicator.h"

#include <benchmark/benchmark.h>

#include <atomic>

using namespace qurn;

namespace {

void BM_AtomicFetchAddFloor(benchmark::State& state)
{
    std::atomic<int64_t> value{0};
    for (auto _ : state)
        benchmark::DoNotOptimize(value.fetch_add(1));
}
BENCHMARK(BM_AtomicFetchAddFloor);

void BM_ProgressNoReader(benchmark::State& state)
{
    auto* indicator = new VProgressIndicator;
    indicator->BeginSession(int64_t{1} << 40, "bench");
    int64_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(indicator->Progress(++i));
    indicator->EndSession();
    indicator->Release();
}
BENCHMARK(BM_ProgressNoReader);

void BM_IncrementNoReader(benchmark::State& state)
{
    auto* indicator = new VProgressIndicator;
    indicator->BeginSession(int64_t{1} << 40, "bench");
    for (auto _ : state)
        benchmark::DoNotOptimize(indicator->Increment(4096));
    indicator->EndSession();
    indicator->Release();
}
BENCHMARK(BM_IncrementNoReader);

// A reader asks before every call: each call builds a snapshot of two sessions.
void BM_ProgressReaderPending(benchmark::State& state)
{
    auto* indicator = new VProgressIndicator;
    indicator->BeginSession(10, "outer");
    indicator->BeginSession(int64_t{1} << 40, "inner {curValue}");
    int64_t i = 0;
    for (auto _ : state) {
        indicator->UpdateSessionsInfos();
        benchmark::DoNotOptimize(indicator->Progress(++i));
    }
    indicator->EndSession();
    indicator->EndSession();
    indicator->Release();
}
BENCHMARK(BM_ProgressReaderPending);

} // namespace
