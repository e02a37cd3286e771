// HexDigit.h - the value of one hexadecimal digit, for the readers of hex
// text (strings, UUIDs, binary values given as text).
#pragma once

#include <cstdint>

namespace qurn {

// 0 to 15 for '0'-'9', 'A'-'F' and 'a'-'f'; -1 for anything else.
inline int HexDigitValue(uint32_t inUnit)
{
    if (inUnit >= '0' && inUnit <= '9')
        return static_cast<int>(inUnit - '0');
    if (inUnit >= 'A' && inUnit <= 'F')
        return static_cast<int>(inUnit - 'A' + 10);
    if (inUnit >= 'a' && inUnit <= 'f')
        return static_cast<int>(inUnit - 'a' + 10);
    return -1;
}

} // namespace qurn
