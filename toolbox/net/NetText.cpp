/*
 * Turns toolbox UTF-16 strings into UTF-8 byte strings through one converter shared by all calls;
 * an empty text gives an empty string.
 */
#include "NetText_p.h"

#include "VFromUnicodeConverter_UTF8.h"

namespace qurn::nettext {

std::string ToUTF8(const VString& inText)
{
    static VFromUnicodeConverter_UTF8* sConverter = new VFromUnicodeConverter_UTF8();
    const int32_t units = inText.GetLength();
    if (units <= 0 || inText.GetCPointer() == nullptr)
        return std::string();
    // Every UTF-16 unit takes at most 3 UTF-8 bytes.
    std::string bytes(static_cast<size_t>(units) * 3, '\0');
    int32_t consumed = 0;
    uint32_t produced = 0;
    sConverter->Convert(inText.GetCPointer(), units, &consumed, bytes.data(), static_cast<uint32_t>(bytes.size()),
                        &produced);
    // Cuts off the unused part of the worst-case buffer: "abc" reserves 9 bytes and keeps 3.
    bytes.resize(produced);
    return bytes;
}

} // namespace qurn::nettext
