// JSON text read from UTF-8 and written back: the toolbox's reader and writer
// against nlohmann::json and rapidjson::Document/Writer, on the same generated
// document of about 5 MB (objects, arrays of numbers, escaped and non-ASCII
// strings), in the same run. Figures are MB/s of UTF-8 text. And the cost per
// name of objects whose 100,000 names share their first and last 8 units,
// beside plain names.
//
// Run a Release build: ./JsonBench
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "CharSet.h"
#include "UnicodeCodecs_p.h"
#include "VJSONImporter.h"
#include "VJSONObject.h"
#include "VJSONValue.h"
#include "VJSONWriter.h"
#include "VString.h"

namespace {

using namespace qurn;

// About inBytes of JSON: an array of records, each with a name, an escaped
// note, a non-ASCII label, a nested object and an array of numbers.
std::string MakeDocument(size_t inBytes)
{
    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> real(-1e6, 1e6);
    std::string text = "[";
    char number[40];
    for (int record = 0; text.size() < inBytes; ++record) {
        if (record > 0)
            text += ",";
        text += "{\"id\":" + std::to_string(record) + ",\"name\":\"record " + std::to_string(record) +
                "\",\"note\":\"line one\\nline \\\"two\\\"\\tend \\\\ \\u00e9\",\"label\":\"Caf\xC3\xA9 "
                "\xD0\xBC\xD0\xB8\xD1\x80 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80\",\"active\":" +
                std::string(record % 3 == 0 ? "true" : "false") +
                ",\"owner\":null,\"place\":{\"x\":" + std::to_string(record % 1000) + ",\"y\":-" +
                std::to_string(record % 77) + ",\"tags\":[\"a\",\"b\",\"c\"]},\"values\":[";
        for (int i = 0; i < 16; ++i) {
            if (i % 4 == 0)
                std::snprintf(number, sizeof(number), "%d", static_cast<int>(random() % 100000));
            else
                std::snprintf(number, sizeof(number), "%.17g", real(random));
            text += (i > 0 ? "," : "") + std::string(number);
        }
        text += "]}";
    }
    return text + "]";
}

const std::string& Document()
{
    static const std::string sText = MakeDocument(5 * 1000 * 1000);
    return sText;
}

VString FromUTF8(const std::string& inText)
{
    VString text;
    text.FromBlock(inText.data(), static_cast<uint32_t>(inText.size()), VTC_UTF_8);
    return text;
}

std::string ToUTF8(const VString& inText)
{
    std::string out(static_cast<size_t>(inText.GetLength()) * 3, '\0');
    size_t consumed = 0;
    size_t produced = 0;
    utf::EncodeUTF8(inText.GetCPointer(), static_cast<size_t>(inText.GetLength()), &consumed,
                    reinterpret_cast<uint8_t*>(out.data()), out.size(), &produced);
    out.resize(produced);
    return out;
}

std::string OurWrite(const VJSONValue& inValue)
{
    std::string text;
    VJSONWriter writer(kJSONQuoted);
    if (writer.StringifyValueToUTF8(inValue, text) != VE_OK)
        std::abort();
    return text;
}

// Our output must read in nlohmann as the document itself.
void CheckOurOutput()
{
    static bool sChecked = false;
    if (sChecked)
        return;
    sChecked = true;
    VJSONValue value;
    if (VJSONImporter::ParseString(FromUTF8(Document()), value, kJSONStrict) != VE_OK)
        std::abort();
    if (nlohmann::json::parse(OurWrite(value)) != nlohmann::json::parse(Document())) {
        std::fprintf(stderr, "nlohmann reads our output as another document\n");
        std::abort();
    }
    VString text;
    if (VJSONWriter(kJSONQuoted).StringifyValue(value, text) != VE_OK || ToUTF8(text) != OurWrite(value)) {
        std::fprintf(stderr, "the UTF-8 writer differs from the UTF-16 one\n");
        std::abort();
    }
}

void BM_ParseQurn(benchmark::State& state)
{
    CheckOurOutput();
    const std::string& text = Document();
    for (auto _ : state) {
        VJSONValue value;
        if (VJSONImporter::ParseString(FromUTF8(text), value) != VE_OK)
            std::abort();
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_ParseNlohmann(benchmark::State& state)
{
    const std::string& text = Document();
    for (auto _ : state) {
        nlohmann::json value = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_ParseRapidJSON(benchmark::State& state)
{
    const std::string& text = Document();
    for (auto _ : state) {
        rapidjson::Document value;
        value.Parse<rapidjson::kParseFullPrecisionFlag>(text.c_str(), text.size());
        if (value.HasParseError())
            std::abort();
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_WriteQurn(benchmark::State& state)
{
    VJSONValue value;
    VJSONImporter::ParseString(FromUTF8(Document()), value);
    size_t bytes = 0;
    for (auto _ : state) {
        const std::string out = OurWrite(value);
        bytes += out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void BM_WriteNlohmann(benchmark::State& state)
{
    const nlohmann::json value = nlohmann::json::parse(Document());
    size_t bytes = 0;
    for (auto _ : state) {
        const std::string out = value.dump();
        bytes += out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void BM_WriteRapidJSON(benchmark::State& state)
{
    rapidjson::Document value;
    value.Parse<rapidjson::kParseFullPrecisionFlag>(Document().c_str(), Document().size());
    size_t bytes = 0;
    for (auto _ : state) {
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        value.Accept(writer);
        bytes += buffer.GetSize();
        benchmark::DoNotOptimize(buffer.GetString());
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

// One object of 100,000 names: names that differ only in their middle
// (range 1) or plain ones of the same length (range 0). Items are names.
void BM_ParseNames(benchmark::State& state)
{
    const bool shared = state.range(0) != 0;
    std::string text = "{";
    for (int i = 0; i < 100000; ++i) {
        const std::string middle = std::to_string(i);
        const std::string name = shared ? "prefix__" + middle + "__suffix" : middle + std::string(16, 'x');
        text += (i > 0 ? ",\"" : "\"") + name + "\":" + std::to_string(i);
    }
    text += "}";
    const VString input = FromUTF8(text);
    for (auto _ : state) {
        VJSONValue value;
        if (VJSONImporter::ParseString(input, value) != VE_OK || value.GetObject()->GetCount() != 100000)
            std::abort();
        benchmark::DoNotOptimize(value);
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}

BENCHMARK(BM_ParseQurn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseNlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseRapidJSON)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteQurn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteNlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteRapidJSON)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseNames)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
