// VEmpty.h - the value of the empty kind (0): no data, born null.
#pragma once

#include "VValueInfo.h"
#include "VValueSingle.h"

namespace qurn {

class VEmpty;

// Descriptor of kind 0: creates empty values; raw data has no bytes.
class VEmpty_info : public VValueInfo {
public:
    VEmpty_info() : VValueInfo(VK_EMPTY) {}
    VValue* Generate() const override;
    VValue* Generate(VBlob* inBlob) const override;
    VValue* LoadFromPtr(const void* inPtr, bool inSwap = false) const override;
    void* ByteSwapPtr(void* inPtr, bool inFromNative) const override;
};

class VEmpty : public VValueSingle {
public:
    VEmpty() { fFlags = kFlagNull | kFlagDirty; }
    VEmpty(const VEmpty& inOther) = default;
    ~VEmpty() override = default;

    const VValueInfo* GetValueInfo() const override;
    VValue* Clone() const override;
    bool CanBeEvaluated() const override { return false; }
    CompareResult CompareTo(const VValueSingle& inValue, bool inDiacritical = false) const override;

    static const VEmpty_info sInfo;
};

} // namespace qurn
