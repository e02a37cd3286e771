// The toolbox heaps against glibc's malloc and mimalloc on one mixed
// small-block workload (see bench/README.md). Built only without sanitizers:
// they replace the system allocator.
//
// mimalloc is loaded at run time into a scope of its own: linked into the
// program it would take over malloc and free, and glibc's __libc_malloc and
// __libc_free as well, so that "glibc" would measure mimalloc.
#include "VCppMemMgr.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <mimalloc.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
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
    static VCppMemMgr* Manager()
    {
        static VCppMemMgr* manager = new VCppMemMgr(VCppMemMgr::eAllocator_Heaps);
        return manager;
    }
    static void* Malloc(size_t size) { return Manager()->Malloc(size, false, 'bnch'); }
    static void Free(void* block) { Manager()->Free(block); }
};

struct Glibc {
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
