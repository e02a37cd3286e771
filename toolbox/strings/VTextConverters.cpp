// VTextConverters.cpp
#include "VTextConverters.h"

#include "CharSetNames_p.h"
#include "VFromUnicodeConverter_Null.h"
#include "VFromUnicodeConverter_Swap.h"
#include "VFromUnicodeConverter_UTF32.h"
#include "VFromUnicodeConverter_UTF32_Raw.h"
#include "VFromUnicodeConverter_UTF8.h"
#include "VFromUnicodeConverter_Void.h"
#include "VICUFromUnicodeConverter.h"
#include "VICUToUnicodeConverter.h"
#include "VToUnicodeConverter_Null.h"
#include "VToUnicodeConverter_Swap.h"
#include "VToUnicodeConverter_UTF32.h"
#include "VToUnicodeConverter_UTF32_Raw.h"
#include "VToUnicodeConverter_UTF8.h"
#include "VToUnicodeConverter_Void.h"

#include <cstring>
#include <initializer_list>
#include <new>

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

VTextConverters* VTextConverters::sInstance = nullptr;

VTextConverters* VTextConverters::Get()
{
    // A function-local static is made exactly once even when threads race to
    // the first call; the registry itself is never destroyed.
    static VTextConverters* const sRegistry = [] {
        sInstance = new (std::nothrow) VTextConverters;
        return sInstance;
    }();
    return sRegistry;
}

VTextConverters::VTextConverters()
    : fToDefault(VICUToUnicodeConverter::New(VTC_DefaultTextExport))
    , fFromDefault(VICUFromUnicodeConverter::New(VTC_DefaultTextExport))
    , fToNull(new (std::nothrow) VToUnicodeConverter_Null)
    , fFromNull(new (std::nothrow) VFromUnicodeConverter_Null)
    , fToSwap(new (std::nothrow) VToUnicodeConverter_Swap)
    , fFromSwap(new (std::nothrow) VFromUnicodeConverter_Swap)
    , fToWide(new (std::nothrow) VToUnicodeConverter_UTF32_Raw(false))
    , fFromWide(new (std::nothrow) VFromUnicodeConverter_UTF32_Raw(false))
    , fToUTF32(new (std::nothrow) VToUnicodeConverter_UTF32(false))
    , fFromUTF32(new (std::nothrow) VFromUnicodeConverter_UTF32(false))
    , fToUTF8(new (std::nothrow) VToUnicodeConverter_UTF8)
    , fFromUTF8(new (std::nothrow) VFromUnicodeConverter_UTF8)
{
    // Without ICU data the system default set falls back on converters that
    // fail cleanly.
    if (fToDefault == nullptr)
        fToDefault = new (std::nothrow) VToUnicodeConverter_Void;
    if (fFromDefault == nullptr)
        fFromDefault = new (std::nothrow) VFromUnicodeConverter_Void;
}

VTextConverters::~VTextConverters()
{
    for (VToUnicodeConverter* converter : {fToDefault, fToNull, fToSwap, fToWide, fToUTF32, fToUTF8}) {
        if (converter != nullptr)
            converter->Release();
    }
    for (VFromUnicodeConverter* converter : {fFromDefault, fFromNull, fFromSwap, fFromWide, fFromUTF32, fFromUTF8}) {
        if (converter != nullptr)
            converter->Release();
    }
}

VToUnicodeConverter* VTextConverters::GetSharedToUnicode(CharSet inCharSet) const
{
    switch (inCharSet) {
    case VTC_DefaultTextExport:
        return fToDefault;
    case VTC_UTF_16_BIGENDIAN:
        return fToSwap;
    case VTC_UTF_16:
        return fToNull;
    case VTC_UTF_32:
        return fToUTF32;
    case VTC_WCHAR_T:
        return fToWide;
    case VTC_UTF_8:
        return fToUTF8;
    default:
        return nullptr;
    }
}

VFromUnicodeConverter* VTextConverters::GetSharedFromUnicode(CharSet inCharSet) const
{
    switch (inCharSet) {
    case VTC_DefaultTextExport:
        return fFromDefault;
    case VTC_UTF_16_BIGENDIAN:
        return fFromSwap;
    case VTC_UTF_16:
        return fFromNull;
    case VTC_UTF_32:
        return fFromUTF32;
    case VTC_WCHAR_T:
        return fFromWide;
    case VTC_UTF_8:
        return fFromUTF8;
    default:
        return nullptr;
    }
}

VToUnicodeConverter* VTextConverters::RetainToUnicodeConverter(CharSet inCharSet)
{
    VToUnicodeConverter* converter = GetSharedToUnicode(inCharSet);
    if (converter != nullptr) {
        converter->Retain();
        return converter;
    }
    switch (inCharSet) {
    case VTC_UTF_32_BIGENDIAN:
        converter = new (std::nothrow) VToUnicodeConverter_UTF32(true);
        break;
    case VTC_UTF_32_RAW_SWAPPED:
        converter = new (std::nothrow) VToUnicodeConverter_UTF32_Raw(true);
        break;
    default:
        converter = VICUToUnicodeConverter::New(inCharSet);
        if (converter == nullptr)
            converter = new (std::nothrow) VToUnicodeConverter_Void;
        break;
    }
    return converter;
}

VFromUnicodeConverter* VTextConverters::RetainFromUnicodeConverter(CharSet inCharSet)
{
    VFromUnicodeConverter* converter = GetSharedFromUnicode(inCharSet);
    if (converter != nullptr) {
        converter->Retain();
        return converter;
    }
    switch (inCharSet) {
    case VTC_UTF_32_BIGENDIAN:
        converter = new (std::nothrow) VFromUnicodeConverter_UTF32(true);
        break;
    case VTC_UTF_32_RAW_SWAPPED:
        converter = new (std::nothrow) VFromUnicodeConverter_UTF32_Raw(true);
        break;
    default:
        converter = VICUFromUnicodeConverter::New(inCharSet);
        if (converter == nullptr)
            converter = new (std::nothrow) VFromUnicodeConverter_Void;
        break;
    }
    return converter;
}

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
