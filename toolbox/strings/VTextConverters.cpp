// VTextConverters.cpp
#include "VTextConverters.h"

#include "CharSetNames_p.h"
#include "UnicodeCodecs_p.h"
#include "VString.h"
#include "VFromUnicodeConverter_Null.h"
#include "VFromUnicodeConverter_Swap.h"
#include "VFromUnicodeConverter_UTF32.h"
#include "VFromUnicodeConverter_UTF32_Raw.h"
#include "VFromUnicodeConverter_UTF8.h"
#include "VFromUnicodeConverter_Void.h"
#include "XLinuxFromUnicodeConverter.h"
#include "XLinuxToUnicodeConverter.h"
#include "VToUnicodeConverter_Null.h"
#include "VToUnicodeConverter_Swap.h"
#include "VToUnicodeConverter_UTF32.h"
#include "VToUnicodeConverter_UTF32_Raw.h"
#include "VToUnicodeConverter_UTF8.h"
#include "VToUnicodeConverter_Void.h"

#include <cstring>
#include <initializer_list>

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
        sInstance = new VTextConverters;
        return sInstance;
    }();
    return sRegistry;
}

VTextConverters::VTextConverters()
    : fToDefault(XLinuxToUnicodeConverter::New(VTC_DefaultTextExport))
    , fFromDefault(XLinuxFromUnicodeConverter::New(VTC_DefaultTextExport))
    , fToNull(new VToUnicodeConverter_Null)
    , fFromNull(new VFromUnicodeConverter_Null)
    , fToSwap(new VToUnicodeConverter_Swap)
    , fFromSwap(new VFromUnicodeConverter_Swap)
    , fToWide(new VToUnicodeConverter_UTF32_Raw(false))
    , fFromWide(new VFromUnicodeConverter_UTF32_Raw(false))
    , fToUTF32(new VToUnicodeConverter_UTF32(false))
    , fFromUTF32(new VFromUnicodeConverter_UTF32(false))
    , fToUTF8(new VToUnicodeConverter_UTF8)
    , fFromUTF8(new VFromUnicodeConverter_UTF8)
{
    // Without ICU data the system default set falls back on converters that
    // fail cleanly.
    if (fToDefault == nullptr)
        fToDefault = new VToUnicodeConverter_Void;
    if (fFromDefault == nullptr)
        fFromDefault = new VFromUnicodeConverter_Void;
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
        converter = new VToUnicodeConverter_UTF32(true);
        break;
    case VTC_UTF_32_RAW_SWAPPED:
        converter = new VToUnicodeConverter_UTF32_Raw(true);
        break;
    default:
        converter = XLinuxToUnicodeConverter::New(inCharSet);
        if (converter == nullptr)
            converter = new VToUnicodeConverter_Void;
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
        converter = new VFromUnicodeConverter_UTF32(true);
        break;
    case VTC_UTF_32_RAW_SWAPPED:
        converter = new VFromUnicodeConverter_UTF32_Raw(true);
        break;
    default:
        converter = XLinuxFromUnicodeConverter::New(inCharSet);
        if (converter == nullptr)
            converter = new VFromUnicodeConverter_Void;
        break;
    }
    return converter;
}

namespace {

void SetName(const charsetnames::CharSetNameRow* inRow, VString& outName)
{
    outName.Clear();
    if (inRow != nullptr)
        outName.FromString(VString(inRow->fWideName));
}

const charsetnames::CharSetNameRow* FindRowByName(const VString& inName)
{
    return charsetnames::FindRowByName(inName.GetCPointer(), static_cast<size_t>(inName.GetLength()));
}

} // namespace

bool VTextConverters::ConvertToVString(const void* inBytes, uint32_t inSize, CharSet inCharSet, VString& outString)
{
    outString.Truncate(0);
    if (inCharSet == VTC_UTF_16) {
        const uint32_t units = inSize / 2;
        if (units > 0 && inBytes != nullptr)
            outString.FromUniChars(static_cast<const UniChar*>(inBytes), static_cast<int32_t>(units));
        return inSize % 2 == 0 && (inBytes != nullptr || inSize == 0);
    }

    VToUnicodeConverter* shared = GetSharedToUnicode(inCharSet);
    VToUnicodeConverter* converter = shared != nullptr ? shared : RetainToUnicodeConverter(inCharSet);
    if (converter == nullptr)
        return false;
    uint32_t consumed = 0;
    bool ok = converter->ConvertString(inBytes, inSize, &consumed, outString);
    if (ok && (consumed < inSize || !converter->StateEndsText())) {
        // The data ends inside a character: say so rather than drop it.
        outString.AppendUniChar(utf::kReplacementChar);
    }
    if (shared == nullptr)
        converter->Release();
    return ok;
}

bool VTextConverters::ConvertFromVString(const VString& inText, int32_t* outUnitsConsumed, void* outDest,
                                         uint32_t inDestBytes, uint32_t* outBytesProduced, CharSet inCharSet)
{
    VFromUnicodeConverter* shared = GetSharedFromUnicode(inCharSet);
    VFromUnicodeConverter* converter = shared != nullptr ? shared : RetainFromUnicodeConverter(inCharSet);
    if (converter == nullptr) {
        if (outUnitsConsumed != nullptr)
            *outUnitsConsumed = 0;
        if (outBytesProduced != nullptr)
            *outBytesProduced = 0;
        return false;
    }
    const bool ok = converter->ConvertToEnd(inText.GetCPointer(), inText.GetLength(), outUnitsConsumed, outDest,
                                            inDestBytes, outBytesProduced);
    if (shared == nullptr)
        converter->Release();
    return ok;
}

void VTextConverters::GetNameFromCharSet(CharSet inCharSet, VString& outName) const
{
    SetName(charsetnames::FindRowByCharSet(inCharSet), outName);
}

CharSet VTextConverters::GetCharSetFromName(const VString& inName) const
{
    const charsetnames::CharSetNameRow* row = FindRowByName(inName);
    return row != nullptr ? row->fCharSet : VTC_UNKNOWN;
}

int32_t VTextConverters::GetMIBEnumFromCharSet(CharSet inCharSet) const
{
    const charsetnames::CharSetNameRow* row = charsetnames::FindRowByCharSet(inCharSet);
    return row != nullptr ? row->fMIBEnum : 0;
}

int32_t VTextConverters::GetMIBEnumFromName(const VString& inName) const
{
    const charsetnames::CharSetNameRow* row = FindRowByName(inName);
    return row != nullptr ? row->fMIBEnum : 0;
}

CharSet VTextConverters::GetCharSetFromMIBEnum(int32_t inMIBEnum) const
{
    const charsetnames::CharSetNameRow* row = charsetnames::FindRowByMIBEnum(inMIBEnum);
    return row != nullptr ? row->fCharSet : VTC_UNKNOWN;
}

void VTextConverters::GetNameFromMIBEnum(int32_t inMIBEnum, VString& outName) const
{
    SetName(charsetnames::FindRowByMIBEnum(inMIBEnum), outName);
}

void VTextConverters::EnumWebCharsets(std::vector<VString>& outNames, std::vector<CharSet>& outCharSets) const
{
    outNames.clear();
    outCharSets.clear();
    for (const charsetnames::CharSetNameRow* row = charsetnames::sCharSetNameMap; row->fCharSet != VTC_UNKNOWN;
         ++row) {
        if (row->fWeb != 0) {
            outNames.emplace_back(row->fWideName);
            outCharSets.push_back(row->fCharSet);
        }
    }
}

void VTextConverters::EnumCharsets(std::vector<VString>& outNames, std::vector<CharSet>& outCharSets) const
{
    std::vector<VString> names;
    std::vector<CharSet> charSets;
    CharSet previous = VTC_UNKNOWN;
    for (const charsetnames::CharSetNameRow* row = charsetnames::sCharSetNameMap; row->fCharSet != VTC_UNKNOWN;
         ++row) {
        if (row->fCharSet == previous)
            continue;
        previous = row->fCharSet;
        const VString name(row->fWideName);
        // Lower bound: a name equal to one already present goes before it.
        size_t low = 0, high = names.size();
        while (low < high) {
            const size_t middle = (low + high) / 2;
            if (names[middle].CompareToString(name, false) == CR_SMALLER)
                low = middle + 1;
            else
                high = middle;
        }
        names.insert(names.begin() + static_cast<std::ptrdiff_t>(low), name);
        charSets.insert(charSets.begin() + static_cast<std::ptrdiff_t>(low), row->fCharSet);
    }
    outNames.swap(names);
    outCharSets.swap(charSets);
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
