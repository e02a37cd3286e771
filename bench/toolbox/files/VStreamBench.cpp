// Typed numbers through a stream whose medium is costly per call: every hook
// call pays a fixed toll, as a socket send or receive would.
#include "VStream.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace qurn;

namespace {

// The bytes live in fData, which is public so that BM_GetLongs can fill a reading stream without
// going through the hooks. The constructor's buffer size is what the benchmarks vary, 0 against
// 4096.
class TollStream : public VStream {
public:
    explicit TollStream(uint32_t inBufferSize) { SetBufferSize(inBufferSize); }
    std::vector<uint8_t> fData;
    int64_t fCalls = 0;

protected:
    VError DoPutData(const void* inBuffer, uint32_t inCount) override
    {
        Toll();
        const uint8_t* bytes = static_cast<const uint8_t*>(inBuffer);
        // Bytes go at the end whatever the stream's position, so this hook suits writing in order
        // only.
        fData.insert(fData.end(), bytes, bytes + inCount);
        return VE_OK;
    }
    VError DoGetData(void* outBuffer, uint32_t& ioCount) override
    {
        Toll();
        uint64_t position = static_cast<uint64_t>(GetPos());
        // The test keeps the unsigned subtraction from wrapping when the position is at or past
        // the end. With 10 bytes held, position 8 and 4 asked for, left is 2, so 2 bytes are
        // copied and VE_STREAM_EOF is returned.
        uint64_t left = position < fData.size() ? fData.size() - position : 0;
        uint32_t asked = ioCount;
        ioCount = static_cast<uint32_t>(std::min<uint64_t>(asked, left));
        std::memcpy(outBuffer, fData.data() + position, ioCount);
        return ioCount < asked ? VE_STREAM_EOF : VE_OK;
    }
    int64_t DoGetSize() override { return static_cast<int64_t>(fData.size()); }
    VError DoSetSize(int64_t inSize) override
    {
        fData.resize(static_cast<size_t>(inSize));
        return VE_OK;
    }

private:
    void Toll()
    {
        ++fCalls;
        // Adding zero leaves the count at one per call, while DoNotOptimize keeps the compiler
        // from dropping the 50 rounds.
        for (int i = 0; i < 50; ++i)
            benchmark::DoNotOptimize(fCalls += 0);
    }
};

constexpr int kNumbers = 10000;

void BM_PutLongs(benchmark::State& state)
{
    for (auto _ : state)
    {
        // A new stream per iteration starts with empty fData; a reused one would keep growing,
        // since DoPutData appends.
        TollStream stream(static_cast<uint32_t>(state.range(0)));
        stream.SetNeedSwap(true);
        stream.OpenWriting();
        for (int32_t i = 0; i < kNumbers; ++i)
            stream.Put(i);
        stream.CloseWriting();
        benchmark::DoNotOptimize(stream.fData.data());
    }
    state.SetItemsProcessed(state.iterations() * kNumbers);
}
BENCHMARK(BM_PutLongs)->Arg(0)->Arg(4096);

void BM_GetLongs(benchmark::State& state)
{
    // Filled once, outside the timing. SetNeedSwap is called neither here nor on the reading
    // stream, so both treat the numbers alike.
    TollStream source(0);
    source.OpenWriting();
    for (int32_t i = 0; i < kNumbers; ++i)
        source.Put(i);
    source.CloseWriting();
    for (auto _ : state)
    {
        TollStream stream(static_cast<uint32_t>(state.range(0)));
        stream.fData = source.fData;
        stream.OpenReading();
        int32_t value = 0;
        int64_t sum = 0;
        for (int32_t i = 0; i < kNumbers; ++i)
        {
            stream.Get(value);
            sum += value;
        }
        stream.CloseReading();
        // Using the sum keeps the reads from being optimized away. For 0 to 9999 it comes to
        // 49,995,000.
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kNumbers);
}
BENCHMARK(BM_GetLongs)->Arg(0)->Arg(4096);

} // namespace
