// Cost of asking for the caller's task number (done on every lock) and of
// opening and closing an error scope that records nothing (done by every
// file and stream operation).
#include "StErrorContextInstaller.h"
#include "VErrorBase.h"
#include "VTaskMgr.h"

#include <benchmark/benchmark.h>

using namespace qurn;

static void BM_CurrentTaskIDOfAHostThread(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(VTaskMgr::sInstance.GetCurrentTaskID());
}
BENCHMARK(BM_CurrentTaskIDOfAHostThread)->Threads(1)->Threads(4);

static void BM_CurrentTaskIDOfTheMainTask(benchmark::State& state)
{
    VTaskMgr::Init();
    for (auto _ : state)
        benchmark::DoNotOptimize(VTaskMgr::sInstance.GetCurrentTaskID());
    VTaskMgr::DeInit();
}
BENCHMARK(BM_CurrentTaskIDOfTheMainTask);

static void BM_EmptyErrorScope(benchmark::State& state)
{
    for (auto _ : state) {
        StErrorContextInstaller scope(true, false);
        benchmark::DoNotOptimize(scope.GetContext());
    }
}
BENCHMARK(BM_EmptyErrorScope);

static void BM_ErrorScopeWithOneDroppedError(benchmark::State& state)
{
    const VError error = MakeVError('bnch', 1);
    for (auto _ : state) {
        StErrorContextInstaller scope(false, true);
        vThrowError(error);
    }
}
BENCHMARK(BM_ErrorScopeWithOneDroppedError);
