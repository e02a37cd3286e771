// URLEscape_p.h - the tables of bytes that percent-encoding escapes.
//
// Every table escapes the UTF-8 bytes below 32, 127 and 128 to 255, and
// < > " % { } | \ ^ ` and space. The tables of the parts add the separators
// that would end their part when the encoded URL is read again.
#pragma once

#include <cstdint>

namespace qurn {

class VString;

struct URLEscapeTable {
    bool fEscape[256];
};

constexpr URLEscapeTable MakeURLEscapeTable(bool inBrackets, const char* inExtra)
{
    URLEscapeTable table{};
    for (int i = 0; i < 256; ++i)
        table.fEscape[i] = i < 32 || i >= 127;
    for (const char* p = "<>\"%{}|\\^` "; *p != 0; ++p)
        table.fEscape[static_cast<uint8_t>(*p)] = true;
    if (inBrackets) {
        table.fEscape[static_cast<uint8_t>('[')] = true;
        table.fEscape[static_cast<uint8_t>(']')] = true;
    }
    for (const char* p = inExtra; *p != 0; ++p)
        table.fEscape[static_cast<uint8_t>(*p)] = true;
    return table;
}

inline constexpr URLEscapeTable kURLEscapeBrackets = MakeURLEscapeTable(true, "");
inline constexpr URLEscapeTable kURLEscapeKeepBrackets = MakeURLEscapeTable(false, "");
// The network location keeps the brackets of an IPv6 host.
inline constexpr URLEscapeTable kURLEscapeNetworkLocation = MakeURLEscapeTable(false, "/?#");
inline constexpr URLEscapeTable kURLEscapePath = MakeURLEscapeTable(true, ";?#");
inline constexpr URLEscapeTable kURLEscapeParameters = MakeURLEscapeTable(true, "?#");
inline constexpr URLEscapeTable kURLEscapeQuery = MakeURLEscapeTable(true, "#");

// Replaces the text with its encoding under the table.
void EncodeWithTable(VString& ioText, const URLEscapeTable& inTable);

} // namespace qurn
