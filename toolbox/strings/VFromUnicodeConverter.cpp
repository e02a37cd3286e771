// VFromUnicodeConverter.cpp
#include "VFromUnicodeConverter.h"

#include "VCppMemMgr.h"
#include "VErrorBase.h"
#include "VString.h"

#include <algorithm>

namespace qurn {

// Appends the converted bytes after the first ioBytesUsed bytes of the buffer, which must be null
// or a block of the process allocator, since it is reallocated there. The extra bytes are reserved
// but never counted in ioBytesUsed.
bool VFromUnicodeConverter::ConvertRealloc(const UniChar* inSource, int32_t inSourceUnits, void*& ioBuffer,
                                           uint32_t& ioBytesUsed, uint32_t inExtraBytes, uint32_t* outSubstituted)
{
    if (outSubstituted != nullptr)
        *outSubstituted = 0;
    VCppMemMgr* allocator = VCppMemMgr::GetProcessMemMgr();
    if (inSourceUnits <= 0 || inSource == nullptr) {
        // Nothing to convert, but the caller's extra room is promised all the same.
        const size_t needed = static_cast<size_t>(ioBytesUsed) + inExtraBytes;
        // A block that is already large enough is kept, and when no bytes are needed at all a null
        // buffer stays null and still succeeds.
        if (needed == 0 || (ioBuffer != nullptr && allocator != nullptr && allocator->GetPtrSize(ioBuffer) >= needed))
            return true;
        void* grown = allocator != nullptr ? allocator->Realloc(ioBuffer, needed) : nullptr;
        if (grown == nullptr) {
            const VString reason("mem failure");
            _ThrowError(VE_STRING_CONVERSION_FAILED, &reason);
            return false;
        }
        ioBuffer = grown;
        return true;
    }

    // At least 1, so that the estimate below can't come out as zero.
    const uint64_t charSize = static_cast<uint64_t>(std::max(GetCharSize(), 1));
    int32_t done = 0;
    // Room for the rest at the converter's own estimate; a character that
    // does not fit even so (an escape sequence of a stateful set) doubles it.
    uint64_t growth = 1;
    while (done < inSourceUnits) {
        // Ten units left at two bytes each ask for (10 + 2) * 2 = 24 bytes on the first try.
        const uint64_t estimate = (static_cast<uint64_t>(inSourceUnits - done) + 2) * charSize * growth;
        const uint64_t total = static_cast<uint64_t>(ioBytesUsed) + inExtraBytes + estimate;
        // The sum is made in 64 bits and checked before allocating, because the byte count and the
        // destination size passed on are 32-bit. On failure ioBuffer keeps its old value.
        void* grown = total <= UINT32_MAX && allocator != nullptr ? allocator->Realloc(ioBuffer, total) : nullptr;
        if (grown == nullptr) {
            const VString reason("mem failure");
            _ThrowError(VE_STRING_CONVERSION_FAILED, &reason);
            return false;
        }
        ioBuffer = grown;

        int32_t consumed = 0;
        uint32_t produced = 0;
        uint32_t substituted = 0;
        // Worked out again on each pass, as the reallocation may have moved the block.
        uint8_t* const dest = static_cast<uint8_t*>(ioBuffer) + ioBytesUsed;
        const bool ok = ConvertToEnd(inSource + done, inSourceUnits - done, &consumed, dest,
                                     static_cast<uint32_t>(estimate), &produced,
                                     outSubstituted != nullptr ? &substituted : nullptr);
        // Counted before the result is tested, so that after a failed conversion ioBytesUsed still
        // covers the bytes already written.
        ioBytesUsed += produced;
        done += consumed;
        if (outSubstituted != nullptr)
            *outSubstituted += substituted;
        if (!ok)
            return false;
        // Growth runs 1, 2, 4 up to 64 and isn't reset by progress, so the seventh pass that
        // consumes nothing ends the call, with false and no error thrown here.
        if (consumed == 0) {
            if (growth >= 64)
                return false; // no character fits in any sensible room: give up rather than loop
            growth *= 2;
        }
    }
    return true;
}

// Makes a single Convert call and reports zero substitutions, as Convert is given no counter. It
// may stop before the end of the source: ConvertRealloc calls again with the units left over.
bool VFromUnicodeConverter::ConvertToEnd(const UniChar* inSource, int32_t inSourceUnits, int32_t* outUnitsConsumed,
                                         void* outDest, uint32_t inDestBytes, uint32_t* outBytesProduced,
                                         uint32_t* outSubstituted)
{
    if (outSubstituted != nullptr)
        *outSubstituted = 0;
    return Convert(inSource, inSourceUnits, outUnitsConsumed, outDest, inDestBytes, outBytesProduced);
}

} // namespace qurn
