/*
 * Reads a block of a stated length from a stream in steps, checking the length with the stream
 * first and leaving the output empty on failure.
 */
#include "VPackedDictionary_base.h"

namespace qurn {

VError ReadBlockFromStream(VStream* inStream, uint64_t inCount, std::vector<uint8_t>& outBytes)
{
    outBytes.clear();
    VError err = inStream->CheckLengthToRead(inCount);
    if (err != VE_OK)
        return err;
    constexpr uint64_t kChunk = 65536;
    try {
        while (outBytes.size() < inCount) {
            const size_t done = outBytes.size();
            // The last step takes what remains: 150000 bytes arrive as 65536, 65536 and 18928.
            const size_t step = static_cast<size_t>(std::min<uint64_t>(kChunk, inCount - done));
            outBytes.resize(done + step);
            err = inStream->GetData(outBytes.data() + done, static_cast<uint32_t>(step));
            if (err != VE_OK) {
                outBytes.clear();
                return err;
            }
        }
    } catch (const std::bad_alloc&) {
        outBytes.clear();
        return vThrowError(VE_MEMORY_FULL);
    }
    return VE_OK;
}

} // namespace qurn
