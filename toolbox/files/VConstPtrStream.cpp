// VConstPtrStream.cpp
#include "VConstPtrStream.h"

#include <cstring>

#include "VErrorBase.h"

namespace qurn {

VError VConstPtrStream::DoOpenWriting() { return vThrowError(VE_STREAM_NOT_FOR_WRITE); }

VError VConstPtrStream::DoPutData(const void*, uint32_t) { return vThrowError(VE_STREAM_NOT_FOR_WRITE); }

VError VConstPtrStream::DoSetSize(int64_t) { return vThrowError(VE_STREAM_NOT_FOR_WRITE); }

VError VConstPtrStream::DoGetData(void* outBuffer, uint32_t& ioCount)
{
    const int64_t position = GetPos();
    uint32_t count = 0;
    // With a size of 10, position 8 and 5 bytes asked, 2 are left: 2 are copied and the call ends
    // with end of data.
    if (position >= 0 && position < static_cast<int64_t>(fSize)) {
        int64_t left = static_cast<int64_t>(fSize) - position;
        count = left < ioCount ? static_cast<uint32_t>(left) : ioCount;
        // A null block delivers nothing whatever its size.
        if (fData != nullptr)
            std::memmove(outBuffer, fData + position, count);
        else
            count = 0;
    }
    // The comparison must come before ioCount is overwritten with the delivered count. A request
    // for zero bytes is not short, so it succeeds even at the end.
    const bool shortRead = count < ioCount;
    ioCount = count;
    if (shortRead)
        return vThrowError(VE_STREAM_EOF);
    return VE_OK;
}

int64_t VConstPtrStream::DoGetSize() { return fSize; }

VError VConstPtrStream::DoSetPos(int64_t inPosition)
{
    return inPosition <= static_cast<int64_t>(fSize) ? VE_OK : VE_STREAM_EOF;
}

} // namespace qurn
