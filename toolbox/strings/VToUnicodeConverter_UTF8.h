// VToUnicodeConverter_UTF8.h - UTF-8, decoded as RFC 3629 requires: each ill-formed sequence becomes
// U+FFFD and decoding resumes at the byte that broke it. A well-formed but
// incomplete sequence at the end of the source is left unconsumed.
#pragma once

#include "VToUnicodeConverter.h"

namespace qurn {

class VToUnicodeConverter_UTF8 : public VToUnicodeConverter {
public:
    bool Convert(const void* inSource, uint32_t inSourceBytes, uint32_t* outBytesConsumed, UniChar* outDest,
                 int32_t inDestUnits, int32_t* outUnitsProduced) override;
};

} // namespace qurn
