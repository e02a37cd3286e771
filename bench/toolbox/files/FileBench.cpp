// Whole-file reads and writes beside the system calls they rest on, at 4 KiB
// and 64 MiB: VFile::GetContent against one open, fstat and read(2) loop (and
// std::ifstream for comparison), VFile::SetContent against write(2) of a temp
// file, fsync and rename(2), the work a write that never loses the old file
// has to do, and beside the same with the folder synced after the rename.
// Files live in the working folder.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "VFile.h"

using namespace qurn;

namespace {

std::string BenchPath(int64_t inSize)
{
    return std::filesystem::absolute("filebench-" + std::to_string(inSize) + ".bin").string();
}

const std::vector<char>& Bytes(int64_t inSize)
{
    static std::vector<char> bytes;
    if (static_cast<int64_t>(bytes.size()) != inSize) {
        bytes.resize(static_cast<size_t>(inSize));
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>(i * 131);
    }
    return bytes;
}

void Prepare(int64_t inSize)
{
    std::ofstream(BenchPath(inSize), std::ios::binary).write(Bytes(inSize).data(), inSize);
}

void BM_GetContent(benchmark::State& state)
{
    Prepare(state.range(0));
    VFile file(VFilePath(VString(BenchPath(state.range(0)).c_str()), FPS_POSIX));
    for (auto _ : state) {
        VMemoryBuffer<1024, 2, 1048576> buffer;
        if (file.GetContent(buffer) != VE_OK)
            state.SkipWithError("GetContent failed");
        benchmark::DoNotOptimize(buffer.GetDataPtr());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_ReadSyscall(benchmark::State& state)
{
    Prepare(state.range(0));
    const std::string path = BenchPath(state.range(0));
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat info{};
        ::fstat(fd, &info);
        std::vector<char> buffer(static_cast<size_t>(info.st_size));
        size_t done = 0;
        while (done < buffer.size()) {
            const ssize_t got = ::read(fd, buffer.data() + done, buffer.size() - done);
            if (got <= 0)
                break;
            done += static_cast<size_t>(got);
        }
        ::close(fd);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_ReadIfstream(benchmark::State& state)
{
    Prepare(state.range(0));
    const std::string path = BenchPath(state.range(0));
    for (auto _ : state) {
        std::ifstream in(path, std::ios::binary);
        std::vector<char> buffer(static_cast<size_t>(state.range(0)));
        in.read(buffer.data(), state.range(0));
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_SetContent(benchmark::State& state)
{
    const std::vector<char>& bytes = Bytes(state.range(0));
    VFile file(VFilePath(VString(BenchPath(state.range(0)).c_str()), FPS_POSIX));
    for (auto _ : state) {
        if (file.SetContent(bytes.data(), bytes.size()) != VE_OK)
            state.SkipWithError("SetContent failed");
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The bytes written to a temp file, synced and renamed over the file; with a
// folder descriptor (inFolder >= 0) the folder is synced after the rename
// too, as SetContent does to keep the new name on disk.
void PlainWrite(const std::vector<char>& inBytes, const std::string& inPath, const std::string& inTemp, int inFolder)
{
    const int fd = ::open(inTemp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    size_t done = 0;
    while (done < inBytes.size()) {
        const ssize_t put = ::write(fd, inBytes.data() + done, inBytes.size() - done);
        if (put <= 0)
            break;
        done += static_cast<size_t>(put);
    }
    ::fsync(fd);
    ::close(fd);
    ::rename(inTemp.c_str(), inPath.c_str());
    if (inFolder >= 0)
        ::fsync(inFolder);
}

int OpenFolderOf(const std::string& inPath)
{
    return ::open(std::filesystem::path(inPath).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

void WriteFsyncRename(benchmark::State& state, bool inSyncFolder)
{
    const std::vector<char>& bytes = Bytes(state.range(0));
    const std::string path = BenchPath(state.range(0));
    const std::string temp = path + ".temp";
    const int folder = inSyncFolder ? OpenFolderOf(path) : -1;
    for (auto _ : state)
        PlainWrite(bytes, path, temp, folder);
    if (folder >= 0)
        ::close(folder);
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_WriteFsyncRename(benchmark::State& state)
{
    WriteFsyncRename(state, false);
}

void BM_WriteFsyncRenameSyncFolder(benchmark::State& state)
{
    WriteFsyncRename(state, true);
}

// The three writes in turn, one of each per iteration, so that the disk's
// changing load slows them alike: the counters are SetContent's time over
// each baseline's.
void BM_SetContentRatio(benchmark::State& state)
{
    const std::vector<char>& bytes = Bytes(state.range(0));
    const std::string path = BenchPath(state.range(0));
    const std::string temp = path + ".temp";
    const int folder = OpenFolderOf(path);
    VFile file(VFilePath(VString(path.c_str()), FPS_POSIX));
    using Clock = std::chrono::steady_clock;
    Clock::duration ours{}, bare{}, synced{};
    for (auto _ : state) {
        const auto start = Clock::now();
        if (file.SetContent(bytes.data(), bytes.size()) != VE_OK)
            state.SkipWithError("SetContent failed");
        const auto first = Clock::now();
        PlainWrite(bytes, path, temp, -1);
        const auto second = Clock::now();
        PlainWrite(bytes, path, temp, folder);
        const auto end = Clock::now();
        ours += first - start;
        bare += second - first;
        synced += end - second;
    }
    ::close(folder);
    state.counters["ours_over_plain"] = static_cast<double>(ours.count()) / static_cast<double>(bare.count());
    state.counters["synced_over_plain"] = static_cast<double>(synced.count()) / static_cast<double>(bare.count());
    state.counters["ours_over_synced"] = static_cast<double>(ours.count()) / static_cast<double>(synced.count());
}

} // namespace

BENCHMARK(BM_GetContent)->Arg(4096)->Arg(64 << 20);
BENCHMARK(BM_ReadSyscall)->Arg(4096)->Arg(64 << 20);
BENCHMARK(BM_ReadIfstream)->Arg(4096)->Arg(64 << 20);
BENCHMARK(BM_SetContent)->Arg(4096)->Arg(64 << 20)->Iterations(20);
BENCHMARK(BM_WriteFsyncRename)->Arg(4096)->Arg(64 << 20)->Iterations(20);
BENCHMARK(BM_WriteFsyncRenameSyncFolder)->Arg(4096)->Arg(64 << 20)->Iterations(20);
BENCHMARK(BM_SetContentRatio)->Arg(4096)->Iterations(100);
