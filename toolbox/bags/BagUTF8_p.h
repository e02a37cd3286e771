// BagUTF8_p.h - UTF-16 text to UTF-8 bytes for keys and element paths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qurn {

class VString;

// Converts UTF-16 units to UTF-8 (unpaired surrogates become U+FFFD). When
// the result would exceed inMaxBytes: with inCut the text is cut after the
// last whole character that fits and true is answered; without it false is
// answered and outBytes is empty.
bool UTF16ToUTF8(const uint16_t* inUnits, int32_t inCount, size_t inMaxBytes, bool inCut, std::string& outBytes);

// Decodes UTF-8 bytes into the string (replacing its content).
void UTF8ToString(const char* inBytes, uint32_t inLength, VString& outText);

} // namespace qurn
