// VCompareOptions.h - the options of one comparison of values.
//
// A plain record: its user sets every field before comparing. The string
// comparisons read the international settings, the like flag (wildcard
// matching), the diacritical flag (sensitive to diacritics and case) and the
// begins-with flag; the real comparisons read the diacritical flag (exact) and
// the tolerance.
#pragma once

#include <cstdint>

#include "VError.h"

namespace qurn {

class VIntlMgr;
class VJSONObject;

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

    // JSON form: the property "diacritical", true or false. Reading takes it
    // only when it is a JSON boolean and leaves every other field alone. Both
    // return 0, or VE_INVALID_PARAMETER without an object.
    VError ToJSON(VJSONObject* ioObject) const;
    VError FromJSON(const VJSONObject* inObject);

    VIntlMgr* fIntlMgr = nullptr;
    uint8_t fLike = 0;
    uint8_t fDiacritical = 0;
    uint8_t fBeginsWith = 0;
    double fEpsilon = 0.0;
};

} // namespace qurn
