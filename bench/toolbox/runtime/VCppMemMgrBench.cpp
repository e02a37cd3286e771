// Cost of the process allocator's front end over the system allocator.
#include "VCppMemMgr.h"
#include "VMemory.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

using namespace qurn;

// Each pass frees its block before asking for the next, so the loop holds one block at a time and
// the time is that of a matched pair.
static void BM_MallocFree(benchmark::State& state)
{
    VCppMemMgr* mgr = VCppMemMgr::GetProcessMemMgr();
    const size_t size = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        void* block = mgr->Malloc(size, false, 'bnch');
        benchmark::DoNotOptimize(block);
        mgr->Free(block);
    }
}
BENCHMARK(BM_MallocFree)->Arg(16)->Arg(256)->Arg(64 << 10);

static void BM_SystemMallocFree(benchmark::State& state)
{
    const size_t size = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        void* block = std::malloc(size);
        // Compilers may drop a malloc and free pair whose block is never used. Letting the pointer
        // escape here keeps both calls in the loop.
        benchmark::DoNotOptimize(block);
        std::free(block);
    }
}
BENCHMARK(BM_SystemMallocFree)->Arg(16)->Arg(256)->Arg(64 << 10);

// A string-like growth pattern: doubling from 32 bytes to 64 KiB.
static void BM_ReallocGrowth(benchmark::State& state)
{
    for (auto _ : state) {
        void* block = VMemory::NewPtr(32, 'bnch');
        // Sizes run 64, 128 and so on to 65,536, so a full pass times 11 resizes besides the first
        // allocation and the disposal. A null result ends the growth early.
        for (size_t size = 64; size <= (64u << 10) && block != nullptr; size *= 2)
            block = VMemory::SetPtrSize(block, size);
        benchmark::DoNotOptimize(block);
        VMemory::DisposePtr(block);
    }
}
BENCHMARK(BM_ReallocGrowth);

static void BM_Calloc(benchmark::State& state)
{
    VCppMemMgr* mgr = VCppMemMgr::GetProcessMemMgr();
    for (auto _ : state) {
        void* block = mgr->Calloc(64, 16, 'bnch');
        benchmark::DoNotOptimize(block);
        mgr->Free(block);
    }
}
BENCHMARK(BM_Calloc);
