// VPtrStream.cpp
#include "VPtrStream.h"

#include <cstring>

#include "VErrorBase.h"

namespace qurn {

VError VPtrStream::DoPutData(const void* inBuffer, uint32_t inCount)
{
    const int64_t position = GetPos();
    const uint64_t end = static_cast<uint64_t>(position) + inCount;
    if (position < 0 || end > UINT32_MAX)
        return VE_MEMORY_FULL;
    const uint32_t oldSize = fBuffer.GetDataSize();
    if (end > fBuffer.GetCapacity() && !fBuffer._EnlargeAmortized(end))
        return VE_MEMORY_FULL;
    uint8_t* data = fBuffer.GetDataPtr();
    if (static_cast<uint64_t>(position) > oldSize)
        std::memset(data + oldSize, 0, static_cast<size_t>(position) - oldSize);
    if (inCount > 0)
        std::memmove(data + position, inBuffer, inCount);
    if (end > oldSize)
        fBuffer.SetDataSize(static_cast<uint32_t>(end));
    return VE_OK;
}

VError VPtrStream::DoGetData(void* outBuffer, uint32_t& ioCount)
{
    const int64_t position = GetPos();
    const int64_t size = fBuffer.GetDataSize();
    uint32_t count = 0;
    if (position < size) {
        int64_t left = size - position;
        count = left < ioCount ? static_cast<uint32_t>(left) : ioCount;
        std::memmove(outBuffer, fBuffer.GetDataPtr() + position, count);
    }
    const bool shortRead = count < ioCount;
    ioCount = count;
    if (shortRead)
        return vThrowError(VE_STREAM_EOF);
    return VE_OK;
}

int64_t VPtrStream::DoGetSize() { return fBuffer.GetDataSize(); }

VError VPtrStream::DoSetSize(int64_t inSize)
{
    if (inSize < 0 || inSize > UINT32_MAX)
        return VE_MEMORY_FULL;
    const uint32_t size = static_cast<uint32_t>(inSize);
    const uint32_t oldSize = fBuffer.GetDataSize();
    if (!fBuffer._Reallocate(size))
        return VE_MEMORY_FULL;
    if (size > oldSize)
        std::memset(fBuffer.GetDataPtr() + oldSize, 0, size - oldSize);
    fBuffer.SetDataSize(size);
    return VE_OK;
}

VError VPtrStream::DoSetPos(int64_t inPosition)
{
    if (inPosition <= static_cast<int64_t>(fBuffer.GetDataSize()))
        return VE_OK;
    return DoSetSize(inPosition);
}

} // namespace qurn
