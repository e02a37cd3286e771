// VArrayString.h - the typed array of strings (kind 109).
//
// Entries are owned VString objects or missing. Sorting compares through the
// current settings' collator, sensitive to diacriticals, with missing entries
// before any text; searches are not sensitive to diacriticals and pass over
// missing entries. Stream marker: 2.
#pragma once

#include "VArrayOwned.h"
#include "VString.h"

namespace qurn {

class VArrayString : public VArrayOwned<VArrayString, VString, 2> {
public:
    explicit VArrayString(int32_t inCount = 0) : VArrayOwned(inCount) {}
    VArrayString(const VArrayString& inOther) = default;

    ValueKind GetElemValueKind() const override { return VK_STRING; }

    // The element into the target; outside 1 ... count the target is
    // cleared, for a missing entry it is cleared and made null.
    void GetString(VString& outValue, int32_t inPosition) const;
    void FromString(const VString& inValue, int32_t inPosition) override { StoreEntry(inValue, inPosition); }

    using VArrayValue::Find;
    int32_t Find(const VValueSingle& inValue, int32_t inStart = 1, bool inForward = true,
                 CompareMethod inMethod = CM_Equal) const override;
    int32_t Find(const VString& inValue, int32_t inStart = 1, bool inForward = true,
                 CompareMethod inMethod = CM_Equal) const;
    int32_t QuickFind(const VString& inValue) const;

    void FromValue(const VValueSingle& inValue, int32_t inPosition) override;
    void GetValue(VValueSingle& outValue, int32_t inPosition) const override;
    VValueSingle* CloneValue(int32_t inPosition) const override;
    // -1 outside 1 ... count and for a missing entry.
    CompareResult CompareTo(const VValueSingle& inValue, bool inDiacritical, int32_t inPosition) const override;
    int32_t CompareElements(uint8_t* inData, int32_t inA, int32_t inB) override;

    static const VValueInfo_array<VArrayString, VK_ARRAY_STRING, char> sInfo;
};

// Lets VValueBag::_ReadFromStream_v1 read its name arrays; the toolbox start
// calls it, and so may any program that reads bags in the older layout.
void InstallBagStringArrayReader();

} // namespace qurn
