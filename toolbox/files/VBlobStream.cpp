// VBlobStream.cpp
#include "VBlobStream.h"

#include "VBlobWithPtr.h"

namespace qurn {

namespace {

// The blob interface takes 32-bit signed offsets.
constexpr int64_t kMaxOffset = INT32_MAX;

} // namespace

VBlobStream::VBlobStream(VBlob* inBlob) : fBlob(inBlob)
{
    if (fBlob == nullptr) {
        fBlob = new VBlobWithPtr();
        fOwnsBlob = fBlob != nullptr;
    }
}

VBlobStream::~VBlobStream()
{
    if (fOwnsBlob)
        delete fBlob;
}

VError VBlobStream::DoPutData(const void* inBuffer, uint32_t inCount)
{
    if (fBlob == nullptr)
        return VE_STREAM_NO_DATA_BLOCK;
    // The start must fit the blob's signed 32-bit offset, while the end may run up to UINT32_MAX.
    // Position 2147483647 with 10 bytes therefore passes this test and leaves the verdict to the
    // blob.
    const int64_t position = GetPos();
    if (position < 0 || position > kMaxOffset || position + inCount > static_cast<int64_t>(UINT32_MAX))
        return VE_MEMORY_FULL;
    return fBlob->PutData(inBuffer, inCount, static_cast<int32_t>(position));
}

VError VBlobStream::DoGetData(void* outBuffer, uint32_t& ioCount)
{
    if (fBlob == nullptr) {
        ioCount = 0;
        return VE_STREAM_NO_DATA_BLOCK;
    }
    const int64_t position = GetPos();
    if (position < 0 || position > kMaxOffset) {
        ioCount = 0;
        return VE_STREAM_EOF;
    }
    uint32_t delivered = 0;
    // Never ask beyond 32 bits of end: the blob would refuse the whole read.
    uint32_t asked = ioCount;
    // With position 2147483647 and a count of 4294967295, the request is cut to 2147483648 bytes,
    // so that position plus count is exactly UINT32_MAX.
    if (static_cast<uint64_t>(position) + asked > UINT32_MAX)
        asked = static_cast<uint32_t>(UINT32_MAX - static_cast<uint64_t>(position));
    VError err = fBlob->GetData(outBuffer, asked, static_cast<int32_t>(position), &delivered);
    // The blob met the shortened request in full, but the caller asked for more, so the result
    // must still say that the data ended.
    if (err == VE_OK && asked < ioCount)
        err = VE_STREAM_EOF;
    ioCount = delivered;
    return err;
}

int64_t VBlobStream::DoGetSize() { return fBlob == nullptr ? 0 : fBlob->GetSize(); }

VError VBlobStream::DoSetSize(int64_t inSize)
{
    if (fBlob == nullptr)
        return VE_STREAM_NO_DATA_BLOCK;
    if (inSize < 0 || inSize > kMaxOffset)
        return VE_MEMORY_FULL;
    return fBlob->SetSize(static_cast<uint32_t>(inSize));
}

VError VBlobStream::DoSetPos(int64_t inPosition)
{
    if (fBlob == nullptr)
        return VE_STREAM_NO_DATA_BLOCK;
    // A position up to the size needs no work, since the blob takes its offset at each read or
    // write. With 10 bytes in the blob, position 10 changes nothing and position 15 grows it to
    // 15.
    if (inPosition <= static_cast<int64_t>(fBlob->GetSize()))
        return VE_OK;
    return DoSetSize(inPosition);
}

} // namespace qurn
