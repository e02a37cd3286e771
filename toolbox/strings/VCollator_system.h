// VCollator_system.h - the collator over ICU: comparison, search and wildcard
// matching of UTF-16 text by the rules of one locale.
//
// Two ICU collators are made at creation and never changed afterwards: one of
// tertiary strength (sensitive: case and diacritics count) and one of primary
// strength (case, diacritics and width ignored), both with normalisation on.
// Comparisons may therefore run on any number of threads at once; each search
// opens its own ICU string search.
#pragma once

#include <memory>
#include <string>

#include "VCollator.h"

namespace qurn {

class VIntlMgr;

class VCollator_system : public VCollator {
public:
    VCollator_system(const VCollator_system& inOther) = default;
    ~VCollator_system() override = default;

    // A new collator (one reference) for the dialect, or null when ICU has no
    // collator for it.
    static VCollator_system* Create(int32_t inDialect, VIntlMgr* inIntlMgr);
    // A new collator (one reference) for an ICU locale identifier ("" for the
    // root locale), or null.
    static VCollator_system* CreateForLocale(const std::string& inLocaleID, int32_t inDialect);
    // The root-locale collator of the process, made once; used where there
    // are no settings.
    static VCollator* GetRoot();

    CompareResult CompareString(const UniChar* inText1, int32_t inSize1, const UniChar* inText2, int32_t inSize2,
                                bool inSensitive) const override;
    bool EqualString(const UniChar* inText1, int32_t inSize1, const UniChar* inText2, int32_t inSize2,
                     bool inSensitive) const override;
    int32_t FindString(const UniChar* inText, int32_t inTextSize, const UniChar* inPattern, int32_t inPatternSize,
                       bool inSensitive, int32_t* outMatchedSize) const override;
    int32_t ReversedFindString(const UniChar* inText, int32_t inTextSize, const UniChar* inPattern,
                               int32_t inPatternSize, bool inSensitive, int32_t* outMatchedSize) const override;
    VCollator* Clone() const override;
    // Worked out from the rules at the first call (clones share the answer).
    bool HasPlainASCII() const override;
    // "system:" followed by ICU's version of the collation rules.
    void GetStringComparisonAlgorithmSignature(VString& outSignature) const override;

    // The ICU collator of a strength (a UCollator*), for measuring.
    const void* GetICUCollator(bool inSensitive) const;

private:
    struct Collators;
    explicit VCollator_system(std::shared_ptr<const Collators> inCollators, int32_t inDialect);
    int32_t Locate(const UniChar* inText, int32_t inTextSize, const UniChar* inPattern, int32_t inPatternSize,
                   bool inSensitive, bool inLast, int32_t* outMatchedSize) const;

    // Shared by clones: nothing in it changes after creation.
    std::shared_ptr<const Collators> fCollators;
};

} // namespace qurn
