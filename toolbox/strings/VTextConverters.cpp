// VTextConverters.cpp
#include "VTextConverters.h"

#include "CharSetNames_p.h"

#include <cstring>

namespace qurn {

namespace {

constexpr uint8_t kBOM_UTF16BE[] = {0xFE, 0xFF};
constexpr uint8_t kBOM_UTF16LE[] = {0xFF, 0xFE};
constexpr uint8_t kBOM_UTF32BE[] = {0x00, 0x00, 0xFE, 0xFF};
constexpr uint8_t kBOM_UTF32LE[] = {0xFF, 0xFE, 0x00, 0x00};
constexpr uint8_t kBOM_UTF8[] = {0xEF, 0xBB, 0xBF};

struct BOMRow {
    CharSet fCharSet;
    const uint8_t* fBytes;
    size_t fSize;
};

// In the order in which ParseBOM tries them: longer marks that begin like
// shorter ones come first.
constexpr BOMRow sBOMs[] = {
    {VTC_UTF_8, kBOM_UTF8, sizeof(kBOM_UTF8)},
    {VTC_UTF_32_BIGENDIAN, kBOM_UTF32BE, sizeof(kBOM_UTF32BE)},
    {VTC_UTF_32, kBOM_UTF32LE, sizeof(kBOM_UTF32LE)},
    {VTC_UTF_16, kBOM_UTF16LE, sizeof(kBOM_UTF16LE)},
    {VTC_UTF_16_BIGENDIAN, kBOM_UTF16BE, sizeof(kBOM_UTF16BE)},
};

} // namespace

bool VTextConverters::ParseBOM(const void* inData, size_t inSize, size_t* outBOMSize, CharSet* outCharSet)
{
    if (inData != nullptr) {
        for (const BOMRow& bom : sBOMs) {
            if (inSize >= bom.fSize && std::memcmp(inData, bom.fBytes, bom.fSize) == 0) {
                if (outBOMSize != nullptr)
                    *outBOMSize = bom.fSize;
                if (outCharSet != nullptr)
                    *outCharSet = bom.fCharSet;
                return true;
            }
        }
    }
    if (outBOMSize != nullptr)
        *outBOMSize = 0;
    if (outCharSet != nullptr)
        *outCharSet = VTC_UNKNOWN;
    return false;
}

const uint8_t* VTextConverters::GetBOMForCharSet(CharSet inCharSet, size_t* outSize)
{
    for (const BOMRow& bom : sBOMs) {
        if (bom.fCharSet == inCharSet) {
            if (outSize != nullptr)
                *outSize = bom.fSize;
            return bom.fBytes;
        }
    }
    if (outSize != nullptr)
        *outSize = 0;
    return nullptr;
}

} // namespace qurn
