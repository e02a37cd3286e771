/*
 * Draws 16 bytes from the kernel and stamps the UUID version and variant bits on them.
 */
#include "XLinuxUUID.h"

#include <cerrno>
#include <cstring>
#include <sys/random.h>

namespace qurn {

bool XLinuxUUID::Generate(VUUIDBuffer* buffer)
{
    return GenerateBytes(reinterpret_cast<uint8_t*>(buffer));
}

bool XLinuxUUID::GenerateBytes(uint8_t* bytes)
{
    if (bytes == nullptr)
        return false;
    // Filled locally, so a failure halfway leaves the caller's bytes untouched.
    uint8_t random[16];
    size_t got = 0;
    // getrandom may deliver fewer bytes than asked, so the loop requests the rest.
    while (got < sizeof(random)) {
        ssize_t n = ::getrandom(random + got, sizeof(random) - got, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        got += static_cast<size_t>(n);
    }
    // RFC 9562: version 4 in the high nibble of byte 6, variant 10 in byte 8.
    random[6] = static_cast<uint8_t>((random[6] & 0x0f) | 0x40);
    // Keeps the low six bits: 0xFF becomes 0xBF.
    random[8] = static_cast<uint8_t>((random[8] & 0x3f) | 0x80);
    std::memcpy(bytes, random, sizeof(random));
    return true;
}

} // namespace qurn
