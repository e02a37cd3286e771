// Value bags in their forms: one JSON object of 1,000 or 100,000 members read
// straight into a bag (items are members, so the per-member cost of the two
// sizes can be compared), and a bag of 100,000 attributes and 10,000 children
// written to and read from a memory stream in its 'VBAG' form (MB/s).
//
// Run a Release build: ./BagFormsBench
#include <benchmark/benchmark.h>

#include <string>

#include "VJSONImporter.h"
#include "VLong.h"
#include "VPtrStream.h"
#include "VString.h"
#include "VValueBag.h"

namespace {

using namespace qurn;

VString MakeObject(int inMembers)
{
    std::string text = "{";
    for (int i = 0; i < inMembers; ++i) {
        if (i > 0)
            text += ",";
        text += "\"member" + std::to_string(i) + "\":" + (i % 2 == 0 ? std::to_string(i) : "\"text\"");
    }
    return VString((text + "}").c_str());
}

void BM_ObjectIntoBag(benchmark::State& state)
{
    const int members = static_cast<int>(state.range(0));
    const VString text = MakeObject(members);
    for (auto _ : state) {
        VValueBag bag;
        VJSONImporter importer(text);
        if (importer.JSONObjectToBag(bag) != VE_OK || bag.GetAttributesCount() != static_cast<uint32_t>(members))
            state.SkipWithError("bad read");
    }
    state.SetItemsProcessed(state.iterations() * members);
}

VValueBag* MakeLargeBag()
{
    VValueBag* bag = new VValueBag();
    for (int i = 0; i < 100000; ++i) {
        const std::string name = "attribute" + std::to_string(i);
        bag->SetAttribute(StPackedDictionaryKey(name.data(), static_cast<uint32_t>(name.size())), VLong(i));
    }
    for (int i = 0; i < 10000; ++i) {
        VValueBag* child = new VValueBag();
        child->SetAttribute(StPackedDictionaryKey("text"), VString("some child text"));
        bag->AddElement(StPackedDictionaryKey("child"), child);
        child->Release();
    }
    return bag;
}

void BM_StreamWrite(benchmark::State& state)
{
    VValueBag* bag = MakeLargeBag();
    int64_t bytes = 0;
    for (auto _ : state) {
        VPtrStream stream;
        stream.OpenWriting();
        bag->WriteToStream(&stream);
        stream.CloseWriting();
        bytes = stream.GetSize();
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    bag->Release();
}

void BM_StreamRead(benchmark::State& state)
{
    VValueBag* bag = MakeLargeBag();
    VPtrStream stream;
    stream.OpenWriting();
    bag->WriteToStream(&stream);
    stream.CloseWriting();
    bag->Release();
    const int64_t bytes = stream.GetSize();
    for (auto _ : state) {
        stream.OpenReading();
        VValueBag copy;
        if (copy.ReadFromStream(&stream) != VE_OK)
            state.SkipWithError("bad read");
        stream.CloseReading();
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

} // namespace

BENCHMARK(BM_ObjectIntoBag)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamRead)->Unit(benchmark::kMillisecond);
