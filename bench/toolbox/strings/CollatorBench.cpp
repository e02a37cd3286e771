// The cost of a string comparison through the current settings' collator
// (VString::CompareToString) against a bare ucol_strcoll on the same ICU
// collator, at both strengths, for ASCII, accented and Japanese texts. The
// pairs differ in their last character, so both sides walk the whole text.
#include <benchmark/benchmark.h>

#include <unicode/ucol.h>

#include <chrono>
#include <string>

#include "VCollator_system.h"
#include "VIntlMgr.h"
#include "VString.h"

namespace {

using qurn::VString;

struct Pair {
    const char* fName;
    const char* fFirst;
    const char* fSecond;
};

const Pair kPairs[] = {
    {"ascii", "The quick brown fox jumps over the lazy dog, number one",
     "The quick brown fox jumps over the lazy dog, number two"},
    {"accented", "\xC3\x89l\xC3\xA8ve \xC3\xA0 l'\xC3\xA9" "cole fran\xC3\xA7" "aise, num\xC3\xA9ro un",
     "\xC3\x89l\xC3\xA8ve \xC3\xA0 l'\xC3\xA9" "cole fran\xC3\xA7" "aise, num\xC3\xA9ro deux"},
    {"japanese",
     "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3\x83\x88\xE3\x82\x92"
     "\xE6\xAF\x94\xE8\xBC\x83\xE3\x81\x97\xE3\x81\xBE\xE3\x81\x99\xE4\xB8\x80",
     "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3\x83\x88\xE3\x82\x92"
     "\xE6\xAF\x94\xE8\xBC\x83\xE3\x81\x97\xE3\x81\xBE\xE3\x81\x99\xE4\xBA\x8C"},
};

// The process's settings for the whole run: the host's threads use them.
qurn::VIntlMgr* Settings()
{
    static qurn::VIntlMgr* sSettings = [] {
        qurn::VIntlMgr* intl = qurn::VIntlMgr::Create(1033, 1033, 1);
        qurn::VIntlMgr::SetProcessIntlMgr(intl);
        return intl;
    }();
    return sSettings;
}

void BM_CompareToString(benchmark::State& state)
{
    Settings();
    const Pair& pair = kPairs[state.range(0)];
    const bool sensitive = state.range(1) != 0;
    const VString first(pair.fFirst);
    const VString second(pair.fSecond);
    state.SetLabel(std::string(pair.fName) + (sensitive ? " sensitive" : " insensitive"));
    for (auto _ : state)
        benchmark::DoNotOptimize(first.CompareToString(second, sensitive));
}

void BM_ucol_strcoll(benchmark::State& state)
{
    const auto* collator = static_cast<const qurn::VCollator_system*>(Settings()->GetCollator());
    const Pair& pair = kPairs[state.range(0)];
    const bool sensitive = state.range(1) != 0;
    const auto* icu = static_cast<const UCollator*>(collator->GetICUCollator(sensitive));
    const VString first(pair.fFirst);
    const VString second(pair.fSecond);
    state.SetLabel(std::string(pair.fName) + (sensitive ? " sensitive" : " insensitive"));
    for (auto _ : state)
        benchmark::DoNotOptimize(ucol_strcoll(icu, reinterpret_cast<const UChar*>(first.GetCPointer()),
                                              first.GetLength(), reinterpret_cast<const UChar*>(second.GetCPointer()),
                                              second.GetLength()));
}

// Both in turn, in blocks of 256 calls, so that a loaded machine slows them
// alike: the counter ours_over_icu is the ratio of their times.
void BM_Ratio(benchmark::State& state)
{
    const auto* collator = static_cast<const qurn::VCollator_system*>(Settings()->GetCollator());
    const Pair& pair = kPairs[state.range(0)];
    const bool sensitive = state.range(1) != 0;
    const auto* icu = static_cast<const UCollator*>(collator->GetICUCollator(sensitive));
    const VString first(pair.fFirst);
    const VString second(pair.fSecond);
    const auto* a = reinterpret_cast<const UChar*>(first.GetCPointer());
    const auto* b = reinterpret_cast<const UChar*>(second.GetCPointer());
    state.SetLabel(std::string(pair.fName) + (sensitive ? " sensitive" : " insensitive"));
    using Clock = std::chrono::steady_clock;
    Clock::duration ours{}, theirs{};
    for (auto _ : state) {
        const auto start = Clock::now();
        for (int i = 0; i < 256; ++i)
            benchmark::DoNotOptimize(first.CompareToString(second, sensitive));
        const auto middle = Clock::now();
        for (int i = 0; i < 256; ++i)
            benchmark::DoNotOptimize(ucol_strcoll(icu, a, first.GetLength(), b, second.GetLength()));
        const auto end = Clock::now();
        ours += middle - start;
        theirs += end - middle;
    }
    state.counters["ours_over_icu"] = static_cast<double>(ours.count()) / static_cast<double>(theirs.count());
}

BENCHMARK(BM_CompareToString)->ArgsProduct({{0, 1, 2}, {0, 1}});
BENCHMARK(BM_Ratio)->ArgsProduct({{0, 1, 2}, {0, 1}});
BENCHMARK(BM_ucol_strcoll)->ArgsProduct({{0, 1, 2}, {0, 1}});

} // namespace
