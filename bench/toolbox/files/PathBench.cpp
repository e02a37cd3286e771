// Paths and percent-encoding beside uriparser: POSIX text to a VFilePath and
// back, and Encode and Decode of 100-character texts, against uriparser's
// file-name conversions and uriEscapeA / uriUnescapeInPlaceA on the same
// texts' UTF-8 bytes.
#include <benchmark/benchmark.h>

#include <uriparser/Uri.h>

#include <cstring>
#include <string>
#include <vector>

#include "VFilePath.h"
#include "VURL.h"

using namespace qurn;

namespace {

// The texts, as UTF-8. Each URL text is 100 characters.
const char* const kPosixPath = "/home/kyvo/projects/driver/toolbox/files/tests/fixtures/some folder/report 2026.txt";

// 100 characters: letters, digits, "/", a few spaces and separators.
const char* const kASCIIText =
    "reports/2026/q4/sales summary (final) v2.pdf?lang=en&page=3#section-4 and more text to reach 100 cha";
// 100 characters of which 40 are not ASCII (Latin, Greek, CJK).
const char* const kMixedText =
    "r\xC3\xA9sum\xC3\xA9/\xCE\xB1\xCE\xB2\xCE\xB3/\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E "
    "caf\xC3\xA9 na\xC3\xAFve \xC3\xBC\xC3\xB6\xC3\xA4\xC3\x9F/"
    "\xCE\xB4\xCE\xB5\xCE\xB6\xCE\xB7\xCE\xB8/\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97 "
    "\xC3\xA0\xC3\xA8\xC3\xAC\xC3\xB2\xC3\xB9 "
    "\xC3\xB1\xC3\xA7\xC3\xB8\xC3\xA5\xC3\xA6 "
    "\xCE\xB9\xCE\xBA\xCE\xBB\xCE\xBC\xCE\xBD "
    "\xE6\x9D\xB1\xE4\xBA\xAC\xE9\x83\xBD "
    "end of the mixed text for this bench.";

// Zero picks the ASCII text and any other value the mixed one, the same split as in SetLabel, so
// the label matches the text measured.
const char* TextOf(int64_t inKind) { return inKind == 0 ? kASCIIText : kMixedText; }

void SetLabel(benchmark::State& ioState, int64_t inKind)
{
    ioState.SetLabel(inKind == 0 ? "ascii" : "mixed");
}

// --- paths

void BM_PosixToFilePathAndBack(benchmark::State& ioState)
{
    const VString posix(kPosixPath);
    VFilePath path;
    VString back;
    for (auto _ : ioState) {
        path.FromFullPath(posix, FPS_POSIX);
        path.GetPosixPath(back);
        benchmark::DoNotOptimize(back.GetCPointer());
    }
    // Every pass converts the same path, so checking the last result after the loop is enough and
    // keeps the comparison out of the timing.
    if (!back.EqualToStringRaw(posix))
        ioState.SkipWithError("the path did not come back");
}
BENCHMARK(BM_PosixToFilePathAndBack);

void BM_Uriparser_UnixFilenameToURIAndBack(benchmark::State& ioState)
{
    const size_t length = std::strlen(kPosixPath);
    std::vector<char> uri(7 + 3 * length + 1);
    // Unescaping gives back the original path, so its own length plus the terminator is enough.
    std::vector<char> back(length + 1);
    for (auto _ : ioState) {
        uriUnixFilenameToUriStringA(kPosixPath, uri.data());
        uriUriStringToUnixFilenameA(uri.data(), back.data());
        benchmark::DoNotOptimize(back.data());
    }
    if (std::strcmp(back.data(), kPosixPath) != 0)
        ioState.SkipWithError("the path did not come back");
}
BENCHMARK(BM_Uriparser_UnixFilenameToURIAndBack);

// --- percent-encoding

void BM_Encode(benchmark::State& ioState)
{
    const VString source(TextOf(ioState.range(0)));
    VString text;
    for (auto _ : ioState) {
        // Encode changes its argument, so each pass needs a fresh copy. Without it the second pass
        // would start from text that is already encoded. The copy is therefore part of the
        // measured time.
        text = source;
        VURL::Encode(text);
        benchmark::DoNotOptimize(text.GetCPointer());
    }
    SetLabel(ioState, ioState.range(0));
}
BENCHMARK(BM_Encode)->Arg(0)->Arg(1);

void BM_Uriparser_Escape(benchmark::State& ioState)
{
    const char* source = TextOf(ioState.range(0));
    // Six characters per byte is the library's bound when line breaks are normalized, where one
    // break can become %0D%0A. With that switched off, as here, a byte takes at most three.
    std::vector<char> out(std::strlen(source) * 6 + 1);
    for (auto _ : ioState) {
        // The first flag keeps a space as %20 instead of a plus sign, and the second leaves line
        // breaks as they are.
        uriEscapeA(source, out.data(), URI_FALSE, URI_FALSE);
        benchmark::DoNotOptimize(out.data());
    }
    SetLabel(ioState, ioState.range(0));
}
BENCHMARK(BM_Uriparser_Escape)->Arg(0)->Arg(1);

void BM_Decode(benchmark::State& ioState)
{
    VString encoded(TextOf(ioState.range(0)));
    // Encoding happens once, before the loop, so only the copy and Decode are timed. The check
    // after the loop thus covers the whole round trip through both.
    VURL::Encode(encoded);
    VString text;
    for (auto _ : ioState) {
        text = encoded;
        VURL::Decode(text);
        benchmark::DoNotOptimize(text.GetCPointer());
    }
    if (!text.EqualToStringRaw(VString(TextOf(ioState.range(0)))))
        ioState.SkipWithError("the text did not come back");
    SetLabel(ioState, ioState.range(0));
}
BENCHMARK(BM_Decode)->Arg(0)->Arg(1);

void BM_Uriparser_Unescape(benchmark::State& ioState)
{
    const char* source = TextOf(ioState.range(0));
    std::vector<char> encoded(std::strlen(source) * 6 + 1);
    uriEscapeA(source, encoded.data(), URI_FALSE, URI_FALSE);
    // The terminator is counted in, so the memcpy below carries it along and the unescaping finds
    // its end. Decoding only shortens text, as %20 goes from three characters to one, so a buffer
    // of this size is enough.
    const size_t size = std::strlen(encoded.data()) + 1;
    std::vector<char> text(size);
    for (auto _ : ioState) {
        std::memcpy(text.data(), encoded.data(), size); // it decodes in place, like ours
        // This form leaves plus signs alone, which fits the escaping above, where spaces became
        // %20.
        uriUnescapeInPlaceA(text.data());
        benchmark::DoNotOptimize(text.data());
    }
    if (std::strcmp(text.data(), source) != 0)
        ioState.SkipWithError("the text did not come back");
    SetLabel(ioState, ioState.range(0));
}
BENCHMARK(BM_Uriparser_Unescape)->Arg(0)->Arg(1);

} // namespace
