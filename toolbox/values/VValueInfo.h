// VValueInfo.h - the descriptor of one value kind.
//
// One static descriptor per kind registers itself under its true kind when it
// is constructed and leaves the registry when it is destroyed. It creates
// values of its kind and creates, swaps, measures and compares their raw data.
#pragma once

#include <cstdint>

#include "VObject.h"
#include "VValue.h"

namespace qurn {

class VBlob;
class VCompareOptions;

class VValueInfo : public VObject {
public:
    explicit VValueInfo(ValueKind inKind);
    VValueInfo(ValueKind inKind, ValueKind inTrueKind);
    VValueInfo(const VValueInfo&) = delete;
    VValueInfo& operator=(const VValueInfo&) = delete;
    ~VValueInfo() override;

    // A new value of the kind (not null, dirty, zero content), owned by the caller.
    virtual VValue* Generate() const = 0;
    virtual VValue* Generate(VBlob* inBlob) const = 0;
    // A new value built from raw data.
    virtual VValue* LoadFromPtr(const void* inPtr, bool inSwap = false) const = 0;
    // Swaps raw data in place and answers the address just past it. `inFromNative`
    // tells whether the data is in native order before the swap.
    virtual void* ByteSwapPtr(void* inPtr, bool inFromNative) const = 0;

    virtual CompareResult CompareTwoPtrToData(const void* inPtr1, const void* inPtr2,
                                              bool inDiacritical = false) const;
    virtual CompareResult CompareTwoPtrToDataBegining(const void* inPtr1, const void* inPtr2,
                                                      bool inDiacritical = false) const;
    virtual CompareResult CompareTwoPtrToData_Like(const void* inPtr1, const void* inPtr2,
                                                   bool inDiacritical = false) const;
    virtual CompareResult CompareTwoPtrToDataBegining_Like(const void* inPtr1, const void* inPtr2,
                                                           bool inDiacritical = false) const;
    virtual CompareResult CompareTwoPtrToDataWithOptions(const void* inPtr1, const void* inPtr2,
                                                         const VCompareOptions& inOptions) const;
    // The size in bytes of the raw data at the pointer.
    virtual uint32_t GetSizeOfValueDataPtr(const void* inPtr) const;
    // The typical raw size of the kind.
    virtual uint32_t GetAvgSpace() const;

    ValueKind GetKind() const { return fKind; }
    ValueKind GetTrueKind() const { return fTrueKind; }

private:
    ValueKind fKind;
    ValueKind fTrueKind;
};

// Descriptor of a kind whose values are objects of class V with a default
// constructor and a LoadFromPtr of their own.
template <class V, ValueKind K>
class VValueInfo_default : public VValueInfo {
public:
    VValueInfo_default() : VValueInfo(K) {}

    VValue* Generate() const override { return new V(); }
    VValue* Generate(VBlob*) const override { return new V(); }
    VValue* LoadFromPtr(const void* inPtr, bool inSwap = false) const override
    {
        V* value = new V();
        if (value != nullptr)
            value->LoadFromPtr(inPtr, inSwap);
        return value;
    }
    void* ByteSwapPtr(void* inPtr, bool) const override { return inPtr; }
};

} // namespace qurn
