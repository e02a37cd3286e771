// XLinuxUUID.h - new random identifiers (version 4 UUIDs) from the kernel's
// random source.
#pragma once

#include <cstdint>

namespace qurn {

// The 16 raw bytes of an identifier.
class VUUIDBuffer;

class XLinuxUUID {
public:
    XLinuxUUID() = delete;

    // Fills the 16 bytes with a new identifier; false, leaving the bytes
    // unchanged, when the random source fails.
    static bool Generate(VUUIDBuffer* buffer);
    static bool GenerateBytes(uint8_t* bytes);
};

} // namespace qurn
