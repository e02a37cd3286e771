// VStringUTF8_p.h - UTF-8 bytes into a string, for the string family's own
// constructors and debug dumps.
#pragma once

#include <cstddef>

namespace qurn {

class VString;

// Appends UTF-8 bytes decoded into UTF-16; ill-formed sequences become U+FFFD.
// Answers false (text unchanged) when no buffer can be had.
bool AppendUTF8Bytes(VString& ioString, const char* inBytes, size_t inSize);

} // namespace qurn
