// Listing a folder of 10,000 files: VFileIterator (a file object per entry)
// and VFolder::GetContents (names only) beside std::filesystem's
// directory_iterator, which hands out paths. The folder lives in the working
// folder and is made once.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "VArrayString.h"
#include "VFolder.h"

using namespace qurn;

namespace {

// The item rates below multiply by this constant, not by the entries counted, so the folder must
// hold exactly this many listed files. Files left from a run with a larger value stay in the
// folder and are listed too.
constexpr int kFiles = 10000;

const std::string& BenchFolder()
{
    // The lambda runs on the first call only, and later calls return the same string. Each
    // benchmark calls this before its loop, so making the files is not timed.
    static const std::string folder = [] {
        const std::string path = std::filesystem::absolute("folderbench").string();
        std::filesystem::create_directories(path);
        for (int i = 0; i < kFiles; ++i) {
            const std::string name = path + "/file-" + std::to_string(i) + ".txt";
            // Files already there are kept, so a later run pays only for the checks. A new file
            // holds its index as text: file-42.txt holds 42.
            if (!std::filesystem::exists(name))
                std::ofstream(name) << i;
        }
        return path;
    }();
    return folder;
}

void BM_VFileIterator(benchmark::State& state)
{
    VFolder folder(VString((BenchFolder() + "/").c_str()), FPS_POSIX);
    for (auto _ : state) {
        int count = 0;
        for (VFileIterator it(&folder, FI_WANT_FILES); it.IsValid(); ++it)
            ++count;
        benchmark::DoNotOptimize(count);
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}

void BM_GetContents(benchmark::State& state)
{
    VFolder folder(VString((BenchFolder() + "/").c_str()), FPS_POSIX);
    for (auto _ : state) {
        VArrayString* names = folder.GetContents(FF_FILES);
        benchmark::DoNotOptimize(names);
        // The caller owns the returned array, so freeing it is part of the timed work.
        delete names;
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}

void BM_DirectoryIterator(benchmark::State& state)
{
    const std::string& path = BenchFolder();
    for (auto _ : state) {
        int count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(path)) {
            // No file made here starts with a dot, so the name test leaves the count alone but
            // adds its cost to each entry.
            if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')
                ++count;
        }
        benchmark::DoNotOptimize(count);
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}

} // namespace

BENCHMARK(BM_VFileIterator);
BENCHMARK(BM_GetContents);
BENCHMARK(BM_DirectoryIterator);
