/*
 * Supplies what all toolbox objects inherit: allocation through malloc and free, and a debugging
 * dump whose text form calls the virtual byte form, then bounds and decodes what it wrote.
 */
#include "VObject.h"

#include <cstdlib>
#include <cstring>

#include "VString.h"
#include "VStringUTF8_p.h"

namespace qurn {

std::atomic<VCppMemMgr*> VObject::sCppMemMgr{nullptr};
std::atomic<VCppMemMgr*> VObject::sAlternateCppMemMgr{nullptr};

CharSet VObject::DebugDump(char* /*outBuffer*/, int32_t& ioSize) const
{
    ioSize = 0;
    return VTC_UTF_8;
}

void VObject::DebugDump(VString& outDump) const
{
    char buffer[1024];
    int32_t size = sizeof(buffer);
    CharSet charSet = DebugDump(buffer, size);
    if (size < 0)
        size = 0;
    if (size > static_cast<int32_t>(sizeof(buffer)))
        size = sizeof(buffer);
    outDump.Clear();
    if (charSet == VTC_UTF_16) {
        uint16_t units[sizeof(buffer) / 2];
        // An odd trailing byte is half a UTF-16 unit and is dropped: 7 bytes give 3 units.
        std::memcpy(units, buffer, static_cast<size_t>(size) & ~size_t{1});
        outDump.AppendUniChars(units, size / 2);
    } else {
        // Every other dump is taken as UTF-8.
        AppendUTF8Bytes(outDump, buffer, static_cast<size_t>(size));
    }
}

void VObject::DebugGetClassName(VString& outName) const { outName.Clear(); }

// As this is noexcept, a null result makes the new-expression skip the constructor and yield null.
void* VObject::operator new(size_t inSize) noexcept { return std::malloc(inSize == 0 ? 1 : inSize); }

void VObject::operator delete(void* inBlock) noexcept { std::free(inBlock); }

} // namespace qurn
