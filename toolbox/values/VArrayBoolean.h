// VArrayBoolean.h - the typed array of booleans (kind 100), one bit each.
//
// Element k is bit (k - 1) mod 8 (value 1 is bit 0) of byte (k - 1) / 8; the
// block has (count + 8) / 8 bytes, so one more than the bits need when the
// count is a multiple of 8. Its stream form is the count, then, when the
// count is above 0, those bytes as they are.
#pragma once

#include "VArrayValue.h"

namespace qurn {

class VArrayBoolean : public VArrayValue {
public:
    explicit VArrayBoolean(int32_t inCount = 0);
    VArrayBoolean(const VArrayBoolean& inOther);

    const VValueInfo* GetValueInfo() const override;
    VValue* Clone() const override { return new VArrayBoolean(*this); }
    ValueKind GetElemValueKind() const override { return VK_BOOLEAN; }

    bool SetCount(int32_t inCount) override;

    // The element, false outside 1 ... count.
    bool GetBoolean(int32_t inPosition) const;
    void FromBoolean(bool inValue, int32_t inPosition) override;

    // Searches only for elements equal to the value's boolean, whatever the method.
    using VArrayValue::Find;
    int32_t Find(const VValueSingle& inValue, int32_t inStart = 1, bool inForward = true,
                 CompareMethod inMethod = CM_Equal) const override;
    int32_t Find(bool inValue, int32_t inStart = 1, bool inForward = true, CompareMethod inMethod = CM_Equal) const;

    // The whole array is sorted by counting its true bits; a part of it by
    // the general sort.
    void Sort(int32_t inFrom, int32_t inTo, uint8_t inDescending = 0) override;

    void FromValue(const VValueSingle& inValue, int32_t inPosition) override;
    void GetValue(VValueSingle& outValue, int32_t inPosition) const override;
    VValueSingle* CloneValue(int32_t inPosition) const override;
    CompareResult CompareTo(const VValueSingle& inValue, bool inDiacritical, int32_t inPosition) const override;

    void MoveElements(int32_t inFrom, int32_t inTo, int32_t inCount) override;
    void InitElements(int32_t inFrom, int32_t inCount) override;
    void SwapElements(uint8_t* inData, int32_t inA, int32_t inB) override;
    int32_t CompareElements(uint8_t* inData, int32_t inA, int32_t inB) override;

    VError WriteToStream(VStream* inStream, int32_t inParam = 0) const override;
    VError ReadFromStream(VStream* inStream, int32_t inParam = 0) override;

    // The count of set bits in each byte value.
    static const uint8_t sByteWeight[256];
    static const VValueInfo_array<VArrayBoolean, VK_ARRAY_BOOLEAN, unsigned char> sInfo;

protected:
    int64_t BlockBytesFor(int32_t inCount) const override { return (static_cast<int64_t>(inCount) + 8) / 8; }

private:
    static bool Bit(const uint8_t* inData, int64_t inIndex) { return (inData[inIndex >> 3] >> (inIndex & 7)) & 1; }
    static void SetBit(uint8_t* ioData, int64_t inIndex, bool inValue)
    {
        const uint8_t mask = static_cast<uint8_t>(1u << (inIndex & 7));
        if (inValue)
            ioData[inIndex >> 3] |= mask;
        else
            ioData[inIndex >> 3] &= static_cast<uint8_t>(~mask);
    }
    // Sets bits from ... from + n - 1 to the value.
    void FillBits(int64_t inFrom, int64_t inCount, bool inValue);
};

} // namespace qurn
