// The toolbox heaps against glibc's malloc and mimalloc on one mixed
// small-block workload, and the memory each keeps resident once its blocks
// are freed (see bench/README.md). Built only without sanitizers: they
// replace the system allocator.
//
// mimalloc is loaded at run time into a scope of its own: linked into the
// program it would take over malloc and free, and glibc's __libc_malloc and
// __libc_free as well, so that "glibc" would measure mimalloc.
#include "VCppMemMgr.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <mimalloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

extern "C" void* __libc_malloc(size_t size);
extern "C" void __libc_free(void* block);

using namespace qurn;

namespace {

constexpr size_t kLive = 10000;      // live blocks per thread
constexpr size_t kScript = 1u << 16; // steps replayed in a loop

struct Step {
    uint32_t slot;
    uint32_t size;
};

// 95 % from 16 to 1024 bytes, cubed towards the small end; 5 % from 1025 to
// 16384 bytes, uniform.
uint32_t PickSize(std::mt19937& random)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    if (random() % 100 < 95) {
        double u = unit(random);
        return 16 + static_cast<uint32_t>(1008.0 * u * u * u);
    }
    return 1025 + static_cast<uint32_t>(random() % (16384 - 1024));
}

// Every allocator replays the same steps; each thread has its own.
struct Script {
    explicit Script(uint32_t seed)
    {
        std::mt19937 random(seed);
        for (uint32_t& size : fFirst)
            size = PickSize(random);
        fSteps.resize(kScript);
        for (Step& step : fSteps) {
            step.slot = static_cast<uint32_t>(random() % kLive);
            step.size = PickSize(random);
        }
    }
    uint32_t fFirst[kLive];
    std::vector<Step> fSteps;
};

struct Heaps {
    static VCppMemMgr*& Slot()
    {
        static VCppMemMgr* manager = nullptr;
        return manager;
    }
    static VCppMemMgr* Manager()
    {
        VCppMemMgr*& manager = Slot();
        if (manager == nullptr)
            manager = new VCppMemMgr(VCppMemMgr::eAllocator_Heaps);
        return manager;
    }
    // A manager of its own for a child process (the parent's holds regions).
    static void Fresh() { Slot() = new VCppMemMgr(VCppMemMgr::eAllocator_Heaps); }
    static void* Malloc(size_t size) { return Manager()->Malloc(size, false, 'bnch'); }
    static void Free(void* block) { Manager()->Free(block); }
};

struct Glibc {
    static void Fresh() {}
    static void* Malloc(size_t size) { return __libc_malloc(size); }
    static void Free(void* block) { __libc_free(block); }
};

struct Mimalloc {
    struct Entries {
        Entries()
        {
            void* library = dlopen(QURN_MIMALLOC_PATH, RTLD_NOW | RTLD_LOCAL);
            if (library != nullptr) {
                fMalloc = reinterpret_cast<decltype(&mi_malloc)>(dlsym(library, "mi_malloc"));
                fFree = reinterpret_cast<decltype(&mi_free)>(dlsym(library, "mi_free"));
            }
            if (fMalloc == nullptr || fFree == nullptr) {
                std::fprintf(stderr, "cannot load mimalloc from %s\n", QURN_MIMALLOC_PATH);
                std::exit(1);
            }
        }
        decltype(&mi_malloc) fMalloc = nullptr;
        decltype(&mi_free) fFree = nullptr;
    };
    static const Entries& Get()
    {
        static const Entries entries;
        return entries;
    }
    static void Fresh() { Get(); }
    static void* Malloc(size_t size) { return Get().fMalloc(size); }
    static void Free(void* block) { Get().fFree(block); }
};

// One iteration frees a random live block and allocates its replacement.
template <class Allocator>
void BM_MixedSmallBlocks(benchmark::State& state)
{
    auto* script = new Script(1000 + static_cast<uint32_t>(state.thread_index()));
    std::vector<void*> live(kLive);
    for (size_t i = 0; i < kLive; ++i) {
        live[i] = Allocator::Malloc(script->fFirst[i]);
        std::memset(live[i], 0, 16);
    }
    size_t next = 0;
    for (auto _ : state) {
        const Step& step = script->fSteps[next];
        next = (next + 1) & (kScript - 1);
        Allocator::Free(live[step.slot]);
        void* block = Allocator::Malloc(step.size);
        std::memset(block, 0, 16);
        live[step.slot] = block;
    }
    state.SetItemsProcessed(state.iterations());
    for (void* block : live)
        Allocator::Free(block);
    delete script;
}

} // namespace

BENCHMARK_TEMPLATE(BM_MixedSmallBlocks, Heaps)->Name("heaps")->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK_TEMPLATE(BM_MixedSmallBlocks, Glibc)->Name("glibc")->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK_TEMPLATE(BM_MixedSmallBlocks, Mimalloc)->Name("mimalloc")->Threads(1)->Threads(4)->UseRealTime();

namespace {

// Resident bytes of this process (/proc/self/statm).
size_t ResidentBytes()
{
    unsigned long pages = 0;
    unsigned long resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%lu %lu", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

struct Resident {
    double fPeak = 0;      // MB in use at the peak, above the start
    double fAfter = 0;     // MB still resident just after the last free
    double fSettled = 0;   // the same 200 ms later, after one more malloc and free
};

// Scenario 0: one block of 1.5 GB written whole, then freed. Scenario 1:
// 8 threads each allocate 200,000 small blocks (16 to 1,024 bytes, cubed
// towards the small end, first 16 bytes written), then free them all.
template <class Allocator>
Resident RunScenario(int scenario)
{
    Allocator::Fresh();
    const size_t start = ResidentBytes();
    Resident result;
    if (scenario == 0) {
        const size_t size = size_t{1536} << 20;
        char* block = static_cast<char*>(Allocator::Malloc(size));
        if (block == nullptr)
            return result;
        std::memset(block, 1, size);
        result.fPeak = static_cast<double>(ResidentBytes() - start) / 1048576.0;
        Allocator::Free(block);
    } else {
        constexpr int kThreads = 8;
        constexpr size_t kBlocks = 200000;
        std::vector<std::vector<void*>> blocks(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&blocks, t] {
                std::mt19937 random(7000 + static_cast<uint32_t>(t));
                std::uniform_real_distribution<double> unit(0.0, 1.0);
                blocks[t].reserve(kBlocks);
                for (size_t i = 0; i < kBlocks; ++i) {
                    const double u = unit(random);
                    void* block = Allocator::Malloc(16 + static_cast<size_t>(1008.0 * u * u * u));
                    std::memset(block, 0, 16);
                    blocks[t].push_back(block);
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        result.fPeak = static_cast<double>(ResidentBytes() - start) / 1048576.0;
        threads.clear();
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&blocks, t] {
                for (void* block : blocks[t])
                    Allocator::Free(block);
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        blocks.clear();
        blocks.shrink_to_fit();
    }
    const size_t after = ResidentBytes();
    result.fAfter = after > start ? static_cast<double>(after - start) / 1048576.0 : 0.0;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Allocator::Free(Allocator::Malloc(64));
    const size_t settled = ResidentBytes();
    result.fSettled = settled > start ? static_cast<double>(settled - start) / 1048576.0 : 0.0;
    return result;
}

// Each run in a child process of its own, so that no allocator sees what
// another left behind.
template <class Allocator>
void BM_ResidentAfterFree(benchmark::State& state)
{
    Resident result;
    for (auto _ : state) {
        int channel[2];
        if (pipe(channel) != 0) {
            state.SkipWithError("pipe");
            return;
        }
        const pid_t child = fork();
        if (child == 0) {
            close(channel[0]);
            const Resident measured = RunScenario<Allocator>(static_cast<int>(state.range(0)));
            const ssize_t written = write(channel[1], &measured, sizeof measured);
            _exit(written == sizeof measured ? 0 : 1);
        }
        close(channel[1]);
        const ssize_t got = child > 0 ? read(channel[0], &result, sizeof result) : -1;
        close(channel[0]);
        int status = 0;
        if (child > 0)
            waitpid(child, &status, 0);
        if (got != sizeof result) {
            state.SkipWithError("the child process failed");
            return;
        }
    }
    state.counters["peak_MB"] = result.fPeak;
    state.counters["after_free_MB"] = result.fAfter;
    state.counters["settled_MB"] = result.fSettled;
}

} // namespace

BENCHMARK_TEMPLATE(BM_ResidentAfterFree, Heaps)
    ->Name("resident/heaps")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK_TEMPLATE(BM_ResidentAfterFree, Glibc)
    ->Name("resident/glibc")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseRealTime();
BENCHMARK_TEMPLATE(BM_ResidentAfterFree, Mimalloc)
    ->Name("resident/mimalloc")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseRealTime();
