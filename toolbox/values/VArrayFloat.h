// VArrayFloat.h - the typed array of decimals (kind 106).
//
// Entries are owned VFloat objects or missing; a missing entry compares,
// sorts and is searched as the decimal 0. Stream marker: "FLOA".
#pragma once

#include "VArrayOwned.h"
#include "VFloat.h"

namespace qurn {

class VArrayFloat : public VArrayOwned<VArrayFloat, VFloat, 'FLOA'> {
public:
    explicit VArrayFloat(int32_t inCount = 0) : VArrayOwned(inCount) {}
    VArrayFloat(const VArrayFloat& inOther) = default;

    ValueKind GetElemValueKind() const override { return VK_FLOAT; }

    // The element into the target; outside 1 ... count or for a missing
    // entry the target is cleared.
    void GetFloat(VFloat& outValue, int32_t inPosition) const;
    void FromFloat(const VFloat& inValue, int32_t inPosition) override { StoreEntry(inValue, inPosition); }

    using VArrayValue::Find;
    int32_t Find(const VValueSingle& inValue, int32_t inStart = 1, bool inForward = true,
                 CompareMethod inMethod = CM_Equal) const override;
    int32_t Find(const VFloat& inValue, int32_t inStart = 1, bool inForward = true,
                 CompareMethod inMethod = CM_Equal) const;
    int32_t QuickFind(const VFloat& inValue) const;

    void FromValue(const VValueSingle& inValue, int32_t inPosition) override;
    void GetValue(VValueSingle& outValue, int32_t inPosition) const override;
    VValueSingle* CloneValue(int32_t inPosition) const override;
    CompareResult CompareTo(const VValueSingle& inValue, bool inDiacritical, int32_t inPosition) const override;
    int32_t CompareElements(uint8_t* inData, int32_t inA, int32_t inB) override;

    static const VValueInfo_array<VArrayFloat, VK_ARRAY_FLOAT, char> sInfo;
};

} // namespace qurn
