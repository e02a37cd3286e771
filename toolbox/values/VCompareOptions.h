// VCompareOptions.h - the options of one comparison of values.
//
// A plain record: its user sets every field before comparing. The string
// comparisons read the international settings, the like flag (wildcard
// matching), the diacritical flag (sensitive to diacritics and case) and the
// begins-with flag; the real comparisons read the diacritical flag (exact) and
// the tolerance.
#pragma once

#include <cstdint>

namespace qurn {

class VIntlMgr;

class VCompareOptions {
public:
    VIntlMgr* GetIntlMgr() const { return fIntlMgr; }
    void SetIntlMgr(VIntlMgr* inIntlMgr) { fIntlMgr = inIntlMgr; }

    bool IsLike() const { return fLike != 0; }
    void SetLike(bool inLike) { fLike = inLike ? 1 : 0; }

    bool IsDiacritical() const { return fDiacritical != 0; }
    void SetDiacritical(bool inDiacritical) { fDiacritical = inDiacritical ? 1 : 0; }

    bool IsBeginsWith() const { return fBeginsWith != 0; }
    void SetBeginsWith(bool inBeginsWith) { fBeginsWith = inBeginsWith ? 1 : 0; }

    double GetEpsilon() const { return fEpsilon; }
    void SetEpsilon(double inEpsilon) { fEpsilon = inEpsilon; }

    VIntlMgr* fIntlMgr = nullptr;
    uint8_t fLike = 0;
    uint8_t fDiacritical = 0;
    uint8_t fBeginsWith = 0;
    double fEpsilon = 0.0;
};

} // namespace qurn
