// UTF-8 to UTF-16 and back: the toolbox's converters against ICU's
// u_strFromUTF8 / u_strToUTF8 on the same text, in the same run, on raw
// buffers and through VString. And the Mac sets served by our own tables
// against ICU's nearest sets on the same text: Mac Hebrew against
// windows-1255, Mac Japanese against Shift_JIS, both ways.
//
// Run a Release build: ./TextConverterBench --benchmark_filter=ASCII
#include "StStringConverter.h"
#include "UnicodeCodecs_p.h"
#include "VFromUnicodeConverter.h"
#include "VToUnicodeConverter.h"
#include "VString.h"
#include "VTextConverters.h"

#include <benchmark/benchmark.h>
#include <unicode/ustring.h>

#include <string>
#include <vector>

namespace {

using namespace qurn;

// The values are also the first benchmark argument: TextArgs passes them and each benchmark casts
// range(0) back to this type.
enum TextKind { kASCII = 0, kMixed = 1 };

// About inBytes of UTF-8: plain ASCII, or prose mixing ASCII, accented Latin,
// Cyrillic, CJK and an emoji now and then.
std::string MakeText(TextKind inKind, size_t inBytes)
{
    const std::string piece = inKind == kASCII ? std::string("SELECT name, price FROM items WHERE id = 42;\n")
                                               : std::string("Caf\xC3\xA9 \xD0\xBC\xD0\xB8\xD1\x80 "
                                                             "\xE6\x97\xA5\xE6\x9C\xAC plain words here "
                                                             "\xF0\x9F\x98\x80 na\xC3\xAFve r\xC3\xA9sum\xC3\xA9\n");
    std::string text;
    // Whole pieces are added, so no multi-byte character is cut, and the text may run past the
    // size asked for. The ASCII piece has 45 bytes: a request for 64 gives 90, one for 4,096 gives
    // 4,140. Callers therefore count text.size(), not the argument.
    while (text.size() < inBytes)
        text += piece;
    return text;
}

// Decodes with the toolbox to prepare the UTF-16 input of both encoding benchmarks, so the two
// encoders work on identical units. UTF-8 never yields more UTF-16 units than it has bytes, so
// size() + 1 is room enough, and the vector is then cut to what was produced. The mixed piece, for
// example, goes from 58 bytes to 45 units.
std::vector<UniChar> ToUnits(const std::string& inText)
{
    std::vector<UniChar> units(inText.size() + 1);
    size_t consumed = 0, produced = 0;
    utf::DecodeUTF8(reinterpret_cast<const uint8_t*>(inText.data()), inText.size(), &consumed, units.data(),
                    units.size(), &produced);
    units.resize(produced);
    return units;
}

// Call it after the loop, when iterations() is final. The UTF-8 benchmarks pass the UTF-8 length
// in both directions, so their rates share one basis even where the input is UTF-16.
void SetCounters(benchmark::State& ioState, size_t inBytes)
{
    ioState.SetBytesProcessed(static_cast<int64_t>(ioState.iterations()) * static_cast<int64_t>(inBytes));
}

void BM_FromUTF8_Toolbox(benchmark::State& ioState)
{
    const std::string text = MakeText(static_cast<TextKind>(ioState.range(0)), static_cast<size_t>(ioState.range(1)));
    // Allocated once outside the loop and overwritten by each pass, so only the conversion is
    // timed.
    std::vector<UniChar> units(text.size() + 1);
    for (auto _ : ioState) {
        size_t consumed = 0, produced = 0;
        utf::DecodeUTF8(reinterpret_cast<const uint8_t*>(text.data()), text.size(), &consumed, units.data(),
                        units.size(), &produced);
        benchmark::DoNotOptimize(units.data());
        benchmark::DoNotOptimize(produced);
    }
    SetCounters(ioState, text.size());
}

void BM_FromUTF8_ICU(benchmark::State& ioState)
{
    const std::string text = MakeText(static_cast<TextKind>(ioState.range(0)), static_cast<size_t>(ioState.range(1)));
    // The extra unit leaves ICU room for the terminating zero it writes when the buffer allows.
    std::vector<UChar> units(text.size() + 1);
    for (auto _ : ioState) {
        int32_t produced = 0;
        // Must be reset for each call: ICU functions return without doing their work when they are
        // handed a status that already holds a failure.
        UErrorCode status = U_ZERO_ERROR;
        u_strFromUTF8(units.data(), static_cast<int32_t>(units.size()), &produced, text.data(),
                      static_cast<int32_t>(text.size()), &status);
        benchmark::DoNotOptimize(units.data());
        benchmark::DoNotOptimize(produced);
    }
    SetCounters(ioState, text.size());
}

void BM_ToUTF8_Toolbox(benchmark::State& ioState)
{
    const std::string text = MakeText(static_cast<TextKind>(ioState.range(0)), static_cast<size_t>(ioState.range(1)));
    const std::vector<UniChar> units = ToUnits(text);
    // Three bytes per unit is the worst case: a unit outside the surrogates takes at most three,
    // and a surrogate pair takes four for its two units. The 45 units of one mixed piece get 135
    // bytes of room and use 58.
    std::string bytes(units.size() * 3, '\0');
    for (auto _ : ioState) {
        size_t consumed = 0, produced = 0;
        utf::EncodeUTF8(units.data(), units.size(), &consumed, reinterpret_cast<uint8_t*>(bytes.data()),
                        bytes.size(), &produced);
        benchmark::DoNotOptimize(bytes.data());
        benchmark::DoNotOptimize(produced);
    }
    SetCounters(ioState, text.size());
}

void BM_ToUTF8_ICU(benchmark::State& ioState)
{
    const std::string text = MakeText(static_cast<TextKind>(ioState.range(0)), static_cast<size_t>(ioState.range(1)));
    // The units come from the toolbox's decoder and are made before the loop, so its cost stays
    // out of ICU's figure.
    const std::vector<UniChar> units = ToUnits(text);
    std::string bytes(units.size() * 3, '\0');
    for (auto _ : ioState) {
        int32_t produced = 0;
        UErrorCode status = U_ZERO_ERROR;
        u_strToUTF8(bytes.data(), static_cast<int32_t>(bytes.size()), &produced,
                    reinterpret_cast<const UChar*>(units.data()), static_cast<int32_t>(units.size()), &status);
        benchmark::DoNotOptimize(bytes.data());
        benchmark::DoNotOptimize(produced);
    }
    SetCounters(ioState, text.size());
}

// Through the string: bytes into a VString (the registry's shared UTF-8
// converter), and a VString back into bytes (the one-step stack converter).
void BM_FromUTF8_VString(benchmark::State& ioState)
{
    const std::string text = MakeText(static_cast<TextKind>(ioState.range(0)), static_cast<size_t>(ioState.range(1)));
    VTextConverters* registry = VTextConverters::Get();
    VString string;
    for (auto _ : ioState) {
        // The registry is looked up once, before the loop. What is timed is the call through it,
        // including the work of filling the string, which the raw-buffer benchmarks leave out.
        registry->ConvertToVString(text.data(), static_cast<uint32_t>(text.size()), VTC_UTF_8, string);
        benchmark::DoNotOptimize(string.GetCPointer());
    }
    SetCounters(ioState, text.size());
}

void BM_ToUTF8_VString(benchmark::State& ioState)
{
    const std::string text = MakeText(static_cast<TextKind>(ioState.range(0)), static_cast<size_t>(ioState.range(1)));
    VString string;
    // Fills the source string once, untimed. The loop then only reads it.
    VTextConverters::Get()->ConvertToVString(text.data(), static_cast<uint32_t>(text.size()), VTC_UTF_8, string);
    for (auto _ : ioState) {
        // Constructed and destroyed in every pass, so the figure covers the converter's own setup
        // and cleanup as well as the encoding.
        StStringConverter<char> bytes(string, VTC_UTF_8);
        benchmark::DoNotOptimize(bytes.GetCPointer());
    }
    SetCounters(ioState, text.size());
}

void TextArgs(benchmark::internal::Benchmark* ioBenchmark)
{
    // The names follow the order of the arguments: range(0) is the kind of text, range(1) the
    // bytes asked for. Two kinds by three sizes make six runs of each benchmark.
    ioBenchmark->ArgNames({"mixed", "bytes"});
    for (int64_t kind : {kASCII, kMixed})
        for (int64_t size : {64, 4096, 65536})
            ioBenchmark->Args({kind, size});
}

// Hebrew prose with ASCII, or Japanese prose of kana, kanji and ASCII, as
// UTF-16; every character is in both sets compared.
std::u16string MakeLegacyText(bool inJapanese, size_t inUnits)
{
    const std::u16string piece = inJapanese ? std::u16string(u"\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8 "
                                                             u"SELECT 42; \u6f22\u5b57\u3068\u304b\u306a\u3002\n")
                                            : std::u16string(u"\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd "
                                                             u"SELECT 42; \u05d8\u05e7\u05e1\u05d8 (\u05d0).\n");
    std::u16string text;
    // Whole pieces again, so the length may exceed the request: the Hebrew piece has 31 units and
    // the Japanese one 27, and a request for 64 gives 93 and 81.
    while (text.size() < inUnits)
        text += piece;
    return text;
}

// Arguments: 0 Mac Hebrew (ours), 1 windows-1255 (ICU), 2 Mac Japanese (ours),
// 3 Shift_JIS (ICU); the text's length in units.
const CharSet kLegacySets[] = {VTC_MacHebrew, VTC_WinHebrew, VTC_MacJapanese, VTC_ShiftJIS};

// Prepares the input of the decoding benchmark. Two bytes per unit suffice, since Hebrew sets use
// one byte for a character and the Japanese ones at most two for the characters of this text. The
// converter is retained here, so it must be released before returning.
std::string EncodeLegacy(CharSet inCharSet, const std::u16string& inText)
{
    VFromUnicodeConverter* converter = VTextConverters::Get()->RetainFromUnicodeConverter(inCharSet);
    std::string bytes(inText.size() * 2 + 2, '\0');
    int32_t consumed = 0;
    uint32_t produced = 0;
    converter->Convert(reinterpret_cast<const UniChar*>(inText.data()), static_cast<int32_t>(inText.size()),
                       &consumed, bytes.data(), static_cast<uint32_t>(bytes.size()), &produced);
    converter->Release();
    bytes.resize(produced);
    return bytes;
}

void BM_LegacyDecode(benchmark::State& ioState)
{
    const CharSet charSet = kLegacySets[ioState.range(0)];
    // Sets 2 and 3 are the Japanese ones, hence the test for at least 2. The text is encoded in
    // the same set that is then decoded, so each converter reads bytes valid for it.
    const std::string bytes =
        EncodeLegacy(charSet, MakeLegacyText(ioState.range(0) >= 2, static_cast<size_t>(ioState.range(1))));
    VToUnicodeConverter* converter = VTextConverters::Get()->RetainToUnicodeConverter(charSet);
    // Each character of the text is one unit and takes at least one byte, so there are never more
    // units than bytes.
    std::vector<UniChar> units(bytes.size() + 1);
    for (auto _ : ioState) {
        uint32_t consumed = 0;
        int32_t produced = 0;
        converter->Convert(bytes.data(), static_cast<uint32_t>(bytes.size()), &consumed, units.data(),
                           static_cast<int32_t>(units.size()), &produced);
        benchmark::DoNotOptimize(units.data());
        benchmark::DoNotOptimize(produced);
    }
    converter->Release();
    // Decoding counts the bytes of the legacy set, its input, whereas BM_LegacyEncode counts two
    // bytes per UTF-16 unit. The rates of the two directions are thus on different bases.
    SetCounters(ioState, bytes.size());
}

void BM_LegacyEncode(benchmark::State& ioState)
{
    const CharSet charSet = kLegacySets[ioState.range(0)];
    const std::u16string text = MakeLegacyText(ioState.range(0) >= 2, static_cast<size_t>(ioState.range(1)));
    // One converter is retained for the whole run and released after the loop, so finding it in
    // the registry is not timed.
    VFromUnicodeConverter* converter = VTextConverters::Get()->RetainFromUnicodeConverter(charSet);
    std::string bytes(text.size() * 2 + 2, '\0');
    for (auto _ : ioState) {
        int32_t consumed = 0;
        uint32_t produced = 0;
        converter->Convert(reinterpret_cast<const UniChar*>(text.data()), static_cast<int32_t>(text.size()),
                           &consumed, bytes.data(), static_cast<uint32_t>(bytes.size()), &produced);
        benchmark::DoNotOptimize(bytes.data());
        benchmark::DoNotOptimize(produced);
    }
    converter->Release();
    SetCounters(ioState, text.size() * 2);
}

void LegacyArgs(benchmark::internal::Benchmark* ioBenchmark)
{
    ioBenchmark->ArgNames({"set", "units"});
    // These index kLegacySets and must stay within it. Compare 0 with 1 and 2 with 3, which
    // convert the same text.
    for (int64_t set : {0, 1, 2, 3})
        for (int64_t size : {64, 4096, 65536})
            ioBenchmark->Args({set, size});
}

BENCHMARK(BM_FromUTF8_Toolbox)->Apply(TextArgs);
BENCHMARK(BM_FromUTF8_ICU)->Apply(TextArgs);
BENCHMARK(BM_ToUTF8_Toolbox)->Apply(TextArgs);
BENCHMARK(BM_ToUTF8_ICU)->Apply(TextArgs);
BENCHMARK(BM_FromUTF8_VString)->Apply(TextArgs);
BENCHMARK(BM_ToUTF8_VString)->Apply(TextArgs);
BENCHMARK(BM_LegacyDecode)->Apply(LegacyArgs);
BENCHMARK(BM_LegacyEncode)->Apply(LegacyArgs);

} // namespace
