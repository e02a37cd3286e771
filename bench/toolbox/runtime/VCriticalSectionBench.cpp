// Costs of the toolbox's locks and atomic operations: an uncontended
// critical section must stay a handful of atomic operations, with no system
// call, compared here with a recursive std::mutex.
#include "IRefCountable.h"
#include "VCriticalSection.h"
#include "VInterlocked.h"
#include "VMemSlotMgr.h"

#include <benchmark/benchmark.h>

#include <mutex>

using namespace qurn;

namespace {

void BM_CriticalSectionUncontended(benchmark::State& state)
{
    VCriticalSection section;
    for (auto _ : state) {
        section.Lock();
        section.Unlock();
    }
}
BENCHMARK(BM_CriticalSectionUncontended);

// The outer Lock is taken before timing starts, so each Lock in the loop is a re-entry by the
// thread that already owns the section. The Unlock after the loop balances the outer one.
void BM_CriticalSectionNested(benchmark::State& state)
{
    VCriticalSection section;
    section.Lock();
    for (auto _ : state) {
        section.Lock();
        section.Unlock();
    }
    section.Unlock();
}
BENCHMARK(BM_CriticalSectionNested);

void BM_RecursiveMutexUncontended(benchmark::State& state)
{
    std::recursive_mutex mutex;
    for (auto _ : state) {
        mutex.lock();
        mutex.unlock();
    }
}
BENCHMARK(BM_RecursiveMutexUncontended);

VCriticalSection gShared;
// Plain integer shared by the benchmark's threads: change it only while holding gShared.
int64_t gSharedCounter = 0;

void BM_CriticalSectionContended(benchmark::State& state)
{
    for (auto _ : state) {
        gShared.Lock();
        benchmark::DoNotOptimize(++gSharedCounter);
        gShared.Unlock();
    }
}
// Runs with 1, 2, 4 and 8 threads. Wall time is used because a thread that sleeps while waiting
// for the lock uses no CPU time, which would hide the wait.
BENCHMARK(BM_CriticalSectionContended)->ThreadRange(1, 8)->UseRealTime();

void BM_InterlockedIncrement(benchmark::State& state)
{
    int32_t value = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(VInterlocked::Increment(&value));
}
BENCHMARK(BM_InterlockedIncrement);

// The reference that comes with the new object is kept until after the loop, so the Release in
// each pass only undoes its Retain and no destruction is timed.
void BM_RetainRelease(benchmark::State& state)
{
    IRefCountable* object = new IRefCountable;
    for (auto _ : state) {
        object->Retain();
        object->Release();
    }
    object->Release();
}
BENCHMARK(BM_RetainRelease);

void BM_HandleLockUnlock(benchmark::State& state)
{
    VMemSlotMgr mgr;
    OpaqueHandle* handle = mgr.NewHandle(64, 0);
    for (auto _ : state) {
        // Each lock is undone in the same pass, so the handle is unlocked again when it is
        // disposed of after the loop.
        benchmark::DoNotOptimize(mgr.LockHandle(handle));
        mgr.UnlockHandle(handle);
    }
    mgr.DisposeHandle(handle);
}
BENCHMARK(BM_HandleLockUnlock);

void BM_HandleNewDispose(benchmark::State& state)
{
    VMemSlotMgr mgr;
    for (auto _ : state)
        mgr.DisposeHandle(mgr.NewHandle(static_cast<size_t>(state.range(0)), 0));
}
BENCHMARK(BM_HandleNewDispose)->Arg(16)->Arg(4096);

} // namespace
