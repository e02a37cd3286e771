// VBlob.cpp
#include "VBlob.h"

#include <cstring>

#include "VBlobWithPtr.h"

namespace qurn {

const VBlob_info VBlob::sInfo;

// Swaps the 4-byte length only; the data bytes keep their order. The length is taken from
// whichever side of the swap is native, so a length of 5 answers p + 9 in both directions. A
// negative length counts as 0.
void* VBlob_info::ByteSwapPtr(void* inPtr, bool inFromNative) const
{
    uint8_t* p = static_cast<uint8_t*>(inPtr);
    uint32_t length;
    std::memcpy(&length, p, 4);
    uint32_t swapped = __builtin_bswap32(length);
    std::memcpy(p, &swapped, 4);
    int32_t native = static_cast<int32_t>(inFromNative ? length : swapped);
    return p + 4 + (native > 0 ? native : 0);
}

uint32_t VBlob_info::GetSizeOfValueDataPtr(const void* inPtr) const { return 4 + VBlob::FlatLength(inPtr); }

const VValueInfo* VBlob::GetValueInfo() const { return &sInfo; }

void VBlob::Clear() { FromData(nullptr, 0); }

const void* VBlob::LoadFromPtr(const void*, bool) { return nullptr; }

void* VBlob::WriteToPtr(void*, bool, uint32_t) const { return nullptr; }

void VBlob::GetValue(VValueSingle&) const {}

void VBlob::FromValue(const VValueSingle&) {}

CompareResult VBlob::CompareTo(const VValueSingle&, bool) const { return CR_UNRELEVANT; }

VError VBlob::FromData(const void* inData, uint32_t inLength)
{
    // The size is set first so that PutData has room. With length 0 the data pointer is not used,
    // which lets Clear pass null.
    VError err = SetSize(inLength);
    if (err != VE_OK || inLength == 0)
        return err;
    return PutData(inData, inLength, 0);
}

void VBlob::DoNullChanged()
{
    if (IsNull())
        SetSize(0);
}

// The sum is formed in 64 bits so it cannot wrap: offset 10 and length 20 give an end of 30, while
// an end above UINT32_MAX is refused.
VError VBlob::CheckRange(uint32_t inLength, int32_t inOffset, uint64_t& outEnd)
{
    if (inOffset < 0)
        return VE_INVALID_PARAMETER;
    outEnd = static_cast<uint64_t>(inOffset) + inLength;
    if (outEnd > UINT32_MAX)
        return VE_INVALID_PARAMETER;
    return VE_OK;
}

uint32_t VBlob::FlatLength(const void* inPtr)
{
    int32_t length;
    std::memcpy(&length, inPtr, 4);
    return length > 0 ? static_cast<uint32_t>(length) : 0;
}

} // namespace qurn
