// VCollator_system_p.h - one comparison on an ICU collator: the body of the
// system collator's CompareString, also called straight by the current
// settings' comparison (VIntlMgr::CompareCurrentString) without the virtual
// call.
#pragma once

#include <unicode/ucol.h>

#include <cstring>

#include "VCollator.h"

namespace qurn {

inline CompareResult CompareOnICU(const UCollator* inCollator, const UniChar* inText1, int32_t inSize1,
                                  const UniChar* inText2, int32_t inSize2)
{
    if (inSize1 <= 0)
        return inSize2 <= 0 ? CR_EQUAL : CR_SMALLER;
    if (inSize2 <= 0)
        return CR_BIGGER;
    // Identical units need no collation. The ends are looked at first so that
    // texts that differ there (keys with a counter, say) are not read twice.
    if (inSize1 == inSize2 && inText1[inSize1 - 1] == inText2[inSize2 - 1] && inText1[0] == inText2[0] &&
        std::memcmp(inText1, inText2, static_cast<size_t>(inSize1) * 2) == 0)
        return CR_EQUAL;
    // ICU's results are the toolbox's (checked below): handed back as they
    // are, so that the call can be the last one.
    return static_cast<CompareResult>(ucol_strcoll(inCollator, reinterpret_cast<const UChar*>(inText1), inSize1,
                                                   reinterpret_cast<const UChar*>(inText2), inSize2));
}

static_assert(static_cast<int>(UCOL_LESS) == static_cast<int>(CR_SMALLER) &&
              static_cast<int>(UCOL_EQUAL) == static_cast<int>(CR_EQUAL) &&
              static_cast<int>(UCOL_GREATER) == static_cast<int>(CR_BIGGER));

} // namespace qurn
