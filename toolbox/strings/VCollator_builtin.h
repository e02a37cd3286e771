// VCollator_builtin.h - the toolbox's built-in collator: comparison by code
// unit, with ASCII letters folded to upper case when the comparison is not
// sensitive. It stands behind every string comparison until locale-aware
// collation is available.
#pragma once

#include "VCollator.h"

namespace qurn {

class VCollator_builtin : public VCollator {
public:
    VCollator_builtin() = default;
    VCollator_builtin(const VCollator_builtin& inOther) = default;
    ~VCollator_builtin() override = default;

    CompareResult CompareString(const UniChar* inText1, int32_t inSize1, const UniChar* inText2, int32_t inSize2,
                                bool inSensitive) const override;
    bool EqualString(const UniChar* inText1, int32_t inSize1, const UniChar* inText2, int32_t inSize2,
                     bool inSensitive) const override;
    int32_t FindString(const UniChar* inText, int32_t inTextSize, const UniChar* inPattern, int32_t inPatternSize,
                       bool inSensitive, int32_t* outMatchedSize) const override;
    int32_t ReversedFindString(const UniChar* inText, int32_t inTextSize, const UniChar* inPattern,
                               int32_t inPatternSize, bool inSensitive, int32_t* outMatchedSize) const override;
    VCollator* Clone() const override;
    // "builtin:" followed by the version of its rules.
    void GetStringComparisonAlgorithmSignature(VString& outSignature) const override;

    // The collator of the string comparisons: shared for the whole process.
    static VCollator* Get();
};

} // namespace qurn
