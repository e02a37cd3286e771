#include "VArrayBoolean.h"

#include <algorithm>
#include <cstring>

#include "VArrayScalar.h"
#include "VBoolean.h"
#include "VStream.h"

namespace qurn {

namespace {

constexpr uint8_t Weight(int inByte)
{
    return static_cast<uint8_t>((inByte & 1) + ((inByte >> 1) & 1) + ((inByte >> 2) & 1) + ((inByte >> 3) & 1) +
                                ((inByte >> 4) & 1) + ((inByte >> 5) & 1) + ((inByte >> 6) & 1) + ((inByte >> 7) & 1));
}

} // namespace

const uint8_t VArrayBoolean::sByteWeight[256] = {
#define QURN_W4(n) Weight(n), Weight(n + 1), Weight(n + 2), Weight(n + 3)
#define QURN_W16(n) QURN_W4(n), QURN_W4(n + 4), QURN_W4(n + 8), QURN_W4(n + 12)
#define QURN_W64(n) QURN_W16(n), QURN_W16(n + 16), QURN_W16(n + 32), QURN_W16(n + 48)
    QURN_W64(0), QURN_W64(64), QURN_W64(128), QURN_W64(192)
#undef QURN_W64
#undef QURN_W16
#undef QURN_W4
};

VArrayBoolean::VArrayBoolean(int32_t inCount) : VArrayValue(0)
{
    SetCount(inCount);
}

VArrayBoolean::VArrayBoolean(const VArrayBoolean& inOther) : VArrayValue(inOther)
{
    Copy(inOther);
}

bool VArrayBoolean::SetCount(int32_t inCount)
{
    const int32_t old = fCount;
    if (!VArrayValue::SetCount(inCount))
        return false;
    // The bits of the last old byte that lay past the old count are cleared too.
    if (fCount > old)
        InitElements(old, fCount - old);
    return true;
}

void VArrayBoolean::FillBits(int64_t inFrom, int64_t inCount, bool inValue)
{
    int64_t bit = inFrom;
    const int64_t end = inFrom + inCount;
    for (; bit < end && (bit & 7) != 0; ++bit)
        SetBit(fData, bit, inValue);
    const int64_t wholeBytes = (end - bit) / 8;
    if (wholeBytes > 0) {
        std::memset(fData + (bit >> 3), inValue ? 0xFF : 0x00, static_cast<size_t>(wholeBytes));
        bit += wholeBytes * 8;
    }
    for (; bit < end; ++bit)
        SetBit(fData, bit, inValue);
}

bool VArrayBoolean::GetBoolean(int32_t inPosition) const
{
    return ValidIndex(inPosition) && fData != nullptr && Bit(fData, inPosition - 1);
}

void VArrayBoolean::FromBoolean(bool inValue, int32_t inPosition)
{
    if (ValidIndex(inPosition) && fData != nullptr)
        SetBit(fData, inPosition - 1, inValue);
}

int32_t VArrayBoolean::Find(const VValueSingle& inValue, int32_t inStart, bool inForward, CompareMethod inMethod) const
{
    return Find(inValue.GetBoolean(), inStart, inForward, inMethod);
}

int32_t VArrayBoolean::Find(bool inValue, int32_t inStart, bool inForward, CompareMethod) const
{
    if (fData == nullptr)
        return -1;
    return array_p::FindPosition(fCount, inStart, inForward,
                                 [&](int32_t inPosition) { return Bit(fData, inPosition - 1) == inValue; });
}

void VArrayBoolean::Sort(int32_t inFrom, int32_t inTo, uint8_t inDescending)
{
    if (inFrom < 1 || inFrom >= inTo || inTo > fCount)
        return;
    if (inFrom != 1 || inTo != fCount) {
        VArrayValue::Sort(inFrom, inTo, inDescending);
        return;
    }
    int64_t trues = 0;
    const int64_t wholeBytes = fCount / 8;
    for (int64_t i = 0; i < wholeBytes; ++i)
        trues += sByteWeight[fData[i]];
    for (int64_t bit = wholeBytes * 8; bit < fCount; ++bit)
        trues += Bit(fData, bit);
    const int64_t falses = fCount - trues;
    if (inDescending != 0) {
        FillBits(0, trues, true);
        FillBits(trues, falses, false);
    } else {
        FillBits(0, falses, false);
        FillBits(falses, trues, true);
    }
}

void VArrayBoolean::FromValue(const VValueSingle& inValue, int32_t inPosition)
{
    FromBoolean(inValue.GetBoolean(), inPosition);
}

void VArrayBoolean::GetValue(VValueSingle& outValue, int32_t inPosition) const
{
    outValue.FromBoolean(GetBoolean(inPosition));
}

VValueSingle* VArrayBoolean::CloneValue(int32_t inPosition) const
{
    auto* value = new VBoolean();
    GetValue(*value, inPosition);
    return value;
}

CompareResult VArrayBoolean::CompareTo(const VValueSingle& inValue, bool, int32_t inPosition) const
{
    return static_cast<CompareResult>(array_p::CompareRaw<int>(GetBoolean(inPosition), inValue.GetBoolean()));
}

void VArrayBoolean::MoveElements(int32_t inFrom, int32_t inTo, int32_t inCount)
{
    if (inFrom < 0 || inTo < 0 || inFrom == inTo || inCount < 1 || static_cast<int64_t>(inFrom) + inCount > fCount ||
        static_cast<int64_t>(inTo) + inCount > fCount || fData == nullptr)
        return;
    if (inTo > inFrom) {
        for (int64_t i = inCount - 1; i >= 0; --i)
            SetBit(fData, inTo + i, Bit(fData, inFrom + i));
    } else {
        for (int64_t i = 0; i < inCount; ++i)
            SetBit(fData, inTo + i, Bit(fData, inFrom + i));
    }
}

void VArrayBoolean::InitElements(int32_t inFrom, int32_t inCount)
{
    if (inFrom < 0 || inCount < 1 || static_cast<int64_t>(inFrom) + inCount > fCount || fData == nullptr)
        return;
    FillBits(inFrom, inCount, false);
}

void VArrayBoolean::SwapElements(uint8_t* inData, int32_t inA, int32_t inB)
{
    const bool a = Bit(inData, inA);
    SetBit(inData, inA, Bit(inData, inB));
    SetBit(inData, inB, a);
}

int32_t VArrayBoolean::CompareElements(uint8_t* inData, int32_t inA, int32_t inB)
{
    return array_p::CompareRaw<int>(Bit(inData, inA), Bit(inData, inB));
}

VError VArrayBoolean::WriteToStream(VStream* inStream, int32_t inParam) const
{
    if (WriteStreamHead(inStream, inParam) != VE_OK || fCount == 0)
        return inStream == nullptr ? VE_INVALID_PARAMETER : inStream->GetLastError();
    return inStream->PutData(fData, static_cast<uint32_t>(BlockBytesFor(fCount)));
}

VError VArrayBoolean::ReadFromStream(VStream* inStream, int32_t)
{
    int32_t count = 0;
    VError err = ReadStreamCount(inStream, 0, count);
    if (err != VE_OK)
        return err;
    if (count > 0 && inStream->CheckLengthToRead(static_cast<uint64_t>(BlockBytesFor(count))) != VE_OK)
        return inStream->GetLastError();
    SetCount(0);
    // Whole bytes at a time: have stays a multiple of 8 until the last step.
    int32_t have = 0;
    while (have < count) {
        int32_t step = ReadStep(inStream, have, count);
        if (step < count - have)
            step = std::max<int32_t>(8, step & ~7);
        if (!SetCount(have + step))
            return VE_MEMORY_FULL;
        const int64_t fromByte = have / 8;
        const int64_t toByte = have + step == count ? BlockBytesFor(count) : (have + step) / 8;
        const uint32_t bytes = static_cast<uint32_t>(toByte - fromByte);
        uint32_t got = 0;
        inStream->GetData(fData + fromByte, bytes, &got);
        if (got < bytes) {
            SetCount(static_cast<int32_t>(std::min<int64_t>(have + static_cast<int64_t>(got) * 8, count)));
            err = inStream->GetLastError();
            return err != VE_OK ? err : VE_STREAM_EOF;
        }
        have += step;
    }
    return inStream->GetLastError();
}

} // namespace qurn
