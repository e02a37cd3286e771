// NarrowSets.h - the two character sets a connection's narrow text can be in,
// for tests that run once in each: UTF-8, and Mac Roman, the system's default
// set that CharsEncoding=System chooses. Encode writes a test's text in a
// set's bytes.
#pragma once

#include "LiteServer.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace kyvo::test {

struct NarrowSet {
    const char* name;          // in the test's name
    const char* charsEncoding; // the CharsEncoding value that chooses it
    bool macRoman;
};

inline void PrintTo(const NarrowSet& inSet, std::ostream* outStream) { *outStream << inSet.name; }

// For INSTANTIATE_TEST_SUITE_P(Sets, Suite, NarrowSets(), NarrowSetName).
inline auto NarrowSets()
{
    return ::testing::Values(NarrowSet{"UTF8", "UTF-8", false}, NarrowSet{"MacRoman", "System", true});
}
inline std::string NarrowSetName(const ::testing::TestParamInfo<NarrowSet>& inInfo) { return inInfo.param.name; }

// A server for such tests: its table "café" has the text column "prénom"
// and the number n.
inline LiteServerOptions NarrowTextServerOptions()
{
    LiteServerOptions options;
    options.initSql = "CREATE TABLE \"caf\xC3\xA9\" (\"pr\xC3\xA9nom\" TEXT, n INTEGER);";
    return options;
}

// A text of ASCII and the characters below in the set's bytes.
inline std::string Encode(const NarrowSet& inSet, const std::wstring& inText)
{
    static const struct {
        wchar_t c;
        const char* utf8;
        const char* macRoman;
    } kCharacters[] = {
        {L'\u00e9', "\xC3\xA9", "\x8E"}, // é
        {L'\u00ef', "\xC3\xAF", "\x95"}, // ï
        {L'\u00c9', "\xC3\x89", "\x83"}, // É
    };
    std::string bytes;
    for (const wchar_t c : inText) {
        if (c < 0x80) {
            bytes += static_cast<char>(c);
            continue;
        }
        for (const auto& known : kCharacters)
            if (known.c == c)
                bytes += inSet.macRoman ? known.macRoman : known.utf8;
    }
    return bytes;
}

} // namespace kyvo::test
