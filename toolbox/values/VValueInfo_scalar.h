// VValueInfo_scalar.h - descriptor of a fixed-size value kind.
//
// The raw data of such a kind is one item of type Raw in native byte order
// (read and written with memcpy: packed data is not aligned). V is the value
// class; its LoadFromPtr reads the raw item.
//
// Raw comparisons: integers and stamps by their numeric order (signed or
// unsigned as Raw is); booleans (Raw uint8_t) by truth, false before true,
// whatever non-zero byte stands for true; reals exactly when the diacritical
// flag is set, else equal within 1e-6.
#pragma once

#include <cmath>
#include <cstring>
#include <type_traits>

#include "VCompareOptions.h"
#include "VValueInfo.h"

namespace qurn {

// Three-way comparison of two raw items (see the header comment).
template <class Raw>
CompareResult CompareScalarRaw(Raw inA, Raw inB, bool inExact, double inEpsilon)
{
    if constexpr (std::is_same_v<Raw, uint8_t>) {
        bool a = inA != 0, b = inB != 0;
        return a == b ? CR_EQUAL : (a ? CR_BIGGER : CR_SMALLER);
    } else if constexpr (std::is_floating_point_v<Raw>) {
        // Equal numbers are equal whatever the tolerance, even a tolerance of 0.
        if (inA == inB || (!inExact && std::fabs(inA - inB) < inEpsilon))
            return CR_EQUAL;
        return inA > inB ? CR_BIGGER : CR_SMALLER;
    } else {
        return inA == inB ? CR_EQUAL : (inA > inB ? CR_BIGGER : CR_SMALLER);
    }
}

template <class V, ValueKind K, class Raw>
class VValueInfo_scalar : public VValueInfo {
public:
    VValueInfo_scalar() : VValueInfo(K) {}

    VValue* Generate() const override { return new V(); }
    VValue* Generate(VBlob*) const override { return new V(); }

    VValue* LoadFromPtr(const void* inPtr, bool = false) const override
    {
        V* value = new V();
        if (value != nullptr)
            value->LoadFromPtr(inPtr, false);
        return value;
    }

    void* ByteSwapPtr(void* inPtr, bool) const override
    {
        uint8_t* bytes = static_cast<uint8_t*>(inPtr);
        for (size_t i = 0; i < sizeof(Raw) / 2; ++i) {
            uint8_t b = bytes[i];
            bytes[i] = bytes[sizeof(Raw) - 1 - i];
            bytes[sizeof(Raw) - 1 - i] = b;
        }
        return bytes + sizeof(Raw);
    }

    CompareResult CompareTwoPtrToData(const void* inPtr1, const void* inPtr2,
                                      bool inDiacritical = false) const override
    {
        return CompareScalarRaw<Raw>(ReadRaw(inPtr1), ReadRaw(inPtr2), inDiacritical, 1e-6);
    }

    CompareResult CompareTwoPtrToDataBegining(const void* inPtr1, const void* inPtr2,
                                              bool inDiacritical = false) const override
    {
        return CompareTwoPtrToData(inPtr1, inPtr2, inDiacritical);
    }

    CompareResult CompareTwoPtrToDataWithOptions(const void* inPtr1, const void* inPtr2,
                                                 const VCompareOptions&) const override
    {
        return CompareTwoPtrToData(inPtr1, inPtr2, false);
    }

    uint32_t GetSizeOfValueDataPtr(const void*) const override { return sizeof(Raw); }
    uint32_t GetAvgSpace() const override { return sizeof(Raw); }

    static Raw ReadRaw(const void* inPtr)
    {
        Raw value;
        std::memcpy(&value, inPtr, sizeof(Raw));
        return value;
    }
};

} // namespace qurn
