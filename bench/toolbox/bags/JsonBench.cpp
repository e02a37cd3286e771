// JSON text read from UTF-8 and written back: the toolbox's reader and writer
// against nlohmann::json and rapidjson::Document/Writer, on the same generated
// document of about 5 MB (objects, arrays of numbers, escaped and non-ASCII
// strings), in the same run. Figures are MB/s of UTF-8 text. The same kind of
// document of about 20 MB read once by a fresh process (a cold parse: its
// memory never touched before). Members added to an object and removed from
// it in random order. And the cost per name of objects whose 100,000 names
// share their first and last 8 units, beside plain names.
//
// Run a Release build: ./JsonBench
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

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

// --- a cold parse: one parse of a 20 MB document by a fresh process

enum class Library { kQurn, kNlohmann, kRapidJSON };

const char* const kLibraryNames[] = {"qurn", "nlohmann", "rapidjson"};

// Parses the text once; answers whether it read. The value is left for the
// process's end: only the parse is timed.
bool ParseOnce(Library inLibrary, const std::string& inText)
{
    switch (inLibrary) {
    case Library::kQurn: {
        VJSONValue* value = new VJSONValue;
        return VJSONImporter::ParseString(FromUTF8(inText), *value) == VE_OK && value->IsArray();
    }
    case Library::kNlohmann: return (new nlohmann::json(nlohmann::json::parse(inText)))->is_array();
    case Library::kRapidJSON: {
        rapidjson::Document* value = new rapidjson::Document;
        value->Parse<rapidjson::kParseFullPrecisionFlag>(inText.c_str(), inText.size());
        return !value->HasParseError();
    }
    }
    return false;
}

// The child's side (JsonBench --cold-parse <library> <file>): reads the
// file, then prints the nanoseconds of one parse of it.
int ColdParseChild(const char* inLibrary, const char* inPath)
{
    std::ifstream file(inPath, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    for (size_t i = 0; i < std::size(kLibraryNames); ++i) {
        if (std::strcmp(inLibrary, kLibraryNames[i]) != 0)
            continue;
        const auto start = std::chrono::steady_clock::now();
        if (text.empty() || !ParseOnce(static_cast<Library>(i), text))
            return 1;
        const auto spent = std::chrono::steady_clock::now() - start;
        std::printf("%lld\n", static_cast<long long>(std::chrono::nanoseconds(spent).count()));
        std::fflush(stdout);
        _exit(0); // the values are left to the system

    }
    return 1;
}

// The 20 MB document in a file that the children read; removed at exit.
char sColdPath[] = "/tmp/jsonbench-XXXXXX";

const char* ColdDocumentPath()
{
    static const bool sWritten = [] {
        const int fd = mkstemp(sColdPath);
        if (fd < 0)
            std::abort();
        std::atexit([] { unlink(sColdPath); });
        const std::string text = MakeDocument(20 * 1000 * 1000);
        if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            std::abort();
        close(fd);
        return true;
    }();
    return sWritten ? sColdPath : nullptr;
}

// One process per iteration; the time is the child's own measure of its parse.
void BM_ParseCold20MB(benchmark::State& state)
{
    const char* path = ColdDocumentPath();
    state.SetLabel(kLibraryNames[state.range(0)]);
    for (auto _ : state) {
        int fds[2];
        if (pipe(fds) != 0)
            std::abort();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::string self = "/proc/self/exe";
        std::string flag = "--cold-parse";
        std::string name = kLibraryNames[state.range(0)];
        std::string file = path;
        char* argv[] = {self.data(), flag.data(), name.data(), file.data(), nullptr};
        pid_t child = 0;
        if (posix_spawn(&child, "/proc/self/exe", &actions, nullptr, argv, environ) != 0)
            std::abort();
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        std::string out;
        char buffer[64];
        for (ssize_t got; (got = read(fds[0], buffer, sizeof(buffer))) > 0;)
            out.append(buffer, static_cast<size_t>(got));
        close(fds[0]);
        int status = 0;
        waitpid(child, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || out.empty()) {
            state.SkipWithError("the child did not parse");
            break;
        }
        state.SetIterationTime(std::strtod(out.c_str(), nullptr) / 1e9);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 20 * 1000 * 1000);
}

// --- members added to an object, then removed in random order

constexpr int kMembers = 20000;

std::vector<std::string> MemberNames()
{
    std::vector<std::string> names;
    for (int i = 0; i < kMembers; ++i)
        names.push_back("member" + std::to_string(i));
    return names;
}

std::vector<std::string> ShuffledNames()
{
    std::vector<std::string> names = MemberNames();
    std::shuffle(names.begin(), names.end(), std::mt19937(7));
    return names;
}

// range(0): 0 times the additions, 1 the removals (after the same additions,
// untimed). inBuild makes an object of kMembers members, inRemoveAll removes
// them all; the object is released untimed.
template <typename Build, typename RemoveAll>
void TimeMembers(benchmark::State& state, Build inBuild, RemoveAll inRemoveAll)
{
    const bool removal = state.range(0) != 0;
    for (auto _ : state) {
        if (removal)
            state.PauseTiming();
        auto object = inBuild();
        if (removal) {
            state.ResumeTiming();
            inRemoveAll(*object);
        }
        benchmark::DoNotOptimize(object.get());
        state.PauseTiming();
        object.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kMembers);
}

void BM_MembersQurn(benchmark::State& state)
{
    std::vector<VString> names;
    std::vector<VString> shuffled;
    for (const std::string& name : MemberNames())
        names.emplace_back(name.c_str());
    for (const std::string& name : ShuffledNames())
        shuffled.emplace_back(name.c_str());
    TimeMembers(
        state,
        [&] {
            auto value = std::make_unique<VJSONValue>(JSON_object);
            for (int i = 0; i < kMembers; ++i)
                value->GetObject()->SetProperty(names[static_cast<size_t>(i)], VJSONValue(1.0 * i));
            return value;
        },
        [&](VJSONValue& ioValue) {
            for (const VString& name : shuffled)
                ioValue.GetObject()->RemoveProperty(name);
            if (ioValue.GetObject()->GetCount() != 0)
                std::abort();
        });
}

void BM_MembersNlohmann(benchmark::State& state)
{
    const std::vector<std::string> names = MemberNames();
    const std::vector<std::string> shuffled = ShuffledNames();
    TimeMembers(
        state,
        [&] {
            auto value = std::make_unique<nlohmann::json>(nlohmann::json::object());
            for (int i = 0; i < kMembers; ++i)
                (*value)[names[static_cast<size_t>(i)]] = 1.0 * i;
            return value;
        },
        [&](nlohmann::json& ioValue) {
            for (const std::string& name : shuffled)
                ioValue.erase(name);
            if (!ioValue.empty())
                std::abort();
        });
}

// RapidJSON's objects keep their members in order in an array; finding a
// name walks it, so each removal is linear in the members left.
void BM_MembersRapidJSON(benchmark::State& state)
{
    const std::vector<std::string> names = MemberNames();
    const std::vector<std::string> shuffled = ShuffledNames();
    TimeMembers(
        state,
        [&] {
            auto value = std::make_unique<rapidjson::Document>();
            value->SetObject();
            auto& allocator = value->GetAllocator();
            for (int i = 0; i < kMembers; ++i) {
                const std::string& name = names[static_cast<size_t>(i)];
                value->AddMember(
                    rapidjson::Value(name.c_str(), static_cast<rapidjson::SizeType>(name.size()), allocator),
                    rapidjson::Value(1.0 * i), allocator);
            }
            return value;
        },
        [&](rapidjson::Document& ioValue) {
            for (const std::string& name : shuffled)
                ioValue.EraseMember(rapidjson::StringRef(name.c_str(), name.size()));
            if (ioValue.MemberCount() != 0)
                std::abort();
        });
}

BENCHMARK(BM_ParseQurn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseNlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseRapidJSON)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteQurn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteNlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteRapidJSON)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseNames)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseCold20MB)->DenseRange(0, 2)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MembersQurn)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MembersNlohmann)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MembersRapidJSON)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

// The benchmarks, or one cold parse when the program runs itself as a child.
int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--cold-parse") == 0)
        return ColdParseChild(argv[2], argv[3]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
