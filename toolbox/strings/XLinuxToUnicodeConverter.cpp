// XLinuxToUnicodeConverter.cpp
#include "XLinuxToUnicodeConverter.h"

#include "ICUCharSets_p.h"
#include "MacTables_p.h"
#include "StLocker.h"
#include "VErrorBase.h"

#include <unicode/ucnv.h>

#include <algorithm>
#include <new>

namespace qurn {

namespace {

// A character set and the Mac text encoding's base, variant and format.
struct MacCharSetRow {
    int32_t fCharSet;
    uint32_t fBase;
    uint32_t fVariant;
    uint32_t fFormat;
};

constexpr uint32_t kMacUnicode = 0x100;
constexpr uint32_t kNoTextEncoding = 0xFFFF;

// The sets and the Mac encodings published for them, first row first; the
// closing row has no set.
constexpr MacCharSetRow sMAC_CharSetMap[] = {
    {VTC_US_ASCII, 0x600, 0, 0},
    {VTC_EBCDIC_037, 0xC02, 0, 0},
    {VTC_MacOSAnsi, 0, 0, 0},
    {VTC_Win32Ansi, 0x500, 0, 0},
    {VTC_MacCentralEurRoman, 29, 0, 0},
    {VTC_WinLatin2, 0x501, 0, 0},
    {VTC_MacCyrillic, 7, 0, 0},
    {VTC_WinCyrillic, 0x502, 0, 0},
    {VTC_MacGreek, 6, 0, 0},
    {VTC_WinGreek, 0x503, 0, 0},
    {VTC_MacTurkish, 35, 0, 0},
    {VTC_WinTurkish, 0x504, 0, 0},
    {VTC_MacArabic, 4, 0, 0},
    {VTC_WinArabic, 0x506, 0, 0},
    {VTC_MacHebrew, 5, 0, 0},
    {VTC_WinHebrew, 0x505, 0, 0},
    {VTC_MacCE, 29, 0, 0},
    {VTC_WinBaltic, 0x507, 0, 0},
    {VTC_ShiftJIS, 0xA01, 0, 0},
    {VTC_Windows31J, 0x420, 0, 0},
    {VTC_Jis, 0x820, 0, 0},
    {VTC_MacJapanese, 1, 0, 0},
    {VTC_Big5, 0xA03, 0, 0},
    {VTC_Korean_EUC, 0x940, 0, 0},
    {VTC_KOI8_R, 0xA02, 0, 0},
    {VTC_ISO_8859_1, 0x201, 0, 0},
    {VTC_ISO_8859_2, 0x202, 0, 0},
    {VTC_ISO_8859_3, 0x203, 0, 0},
    {VTC_ISO_8859_4, 0x204, 0, 0},
    {VTC_ISO_8859_5, 0x205, 0, 0},
    {VTC_ISO_8859_6, 0x206, 0, 0},
    {VTC_ISO_8859_7, 0x207, 0, 0},
    {VTC_ISO_8859_8, 0x208, 0, 0},
    {VTC_ISO_8859_9, 0x209, 0, 0},
    {VTC_ISO_8859_10, 0x20A, 0, 0},
    {VTC_ISO_8859_13, 0x20D, 0, 0},
    {VTC_ISO_8859_15, 0x20F, 0, 0},
    {VTC_GB2312, 0x421, 0, 0},
    {VTC_GB2312_80, 0x630, 0, 0},
    {VTC_MacSimplifiedChinese, 25, 0, 0},
    {VTC_GBK, 0x421, 0, 0},
    {VTC_MacTraditionalChinese, 2, 0, 0},
    {VTC_WinTraditionalChinese, 0x423, 0, 0},
    {VTC_DOS_437, 0x400, 0, 0},
    {VTC_UTF_32, kMacUnicode, 0, 3},
    {VTC_UNKNOWN, kNoTextEncoding, 0, 0},
};

constexpr uint32_t CreateTextEncoding(uint32_t inBase, uint32_t inVariant, uint32_t inFormat)
{
    return (inFormat & 0x3F) << 26 | (inVariant & 0x3FF) << 16 | (inBase & 0xFFFF);
}

} // namespace

uint32_t XLinuxToUnicodeConverter::CharSetToTextEncoding(CharSet inCharSet)
{
    switch (inCharSet) {
    case VTC_UTF_16:
        return CreateTextEncoding(kMacUnicode, 0, 0);
    case VTC_UTF_32:
        return CreateTextEncoding(kMacUnicode, 0, 3);
    case VTC_UTF_8:
        return CreateTextEncoding(kMacUnicode, 0, 2);
    case VTC_UTF_7:
        return CreateTextEncoding(kMacUnicode, 0, 1);
    case VTC_DefaultTextExport:
        return 0; // Mac Roman
    default:
        break;
    }
    for (const MacCharSetRow& row : sMAC_CharSetMap) {
        if (row.fCharSet == VTC_UNKNOWN)
            break;
        if (row.fCharSet == inCharSet)
            return CreateTextEncoding(row.fBase, row.fVariant, row.fFormat);
    }
    return kNoTextEncoding;
}

XLinuxToUnicodeConverter::XLinuxToUnicodeConverter(CharSet inCharSet)
    : fCharSet(inCharSet)
    , fConverter(nullptr)
    , fTable(mactables::MacTable::Find(inCharSet))
    , fStateful(false)
    , fBase64(false)
{
    if (fTable == nullptr) {
        fConverter = icucharsets::OpenConverter(inCharSet);
        fStateful = fConverter != nullptr && icucharsets::IsStateful(fConverter);
        fBase64 = fConverter != nullptr && icucharsets::IsBase64(fConverter);
    }
}

XLinuxToUnicodeConverter::~XLinuxToUnicodeConverter() { icucharsets::CloseConverter(fConverter); }

XLinuxToUnicodeConverter* XLinuxToUnicodeConverter::New(CharSet inCharSet)
{
    XLinuxToUnicodeConverter* converter = new XLinuxToUnicodeConverter(inCharSet);
    if (converter != nullptr && !converter->IsValid()) {
        converter->Release();
        converter = nullptr;
    }
    return converter;
}

bool XLinuxToUnicodeConverter::ConvertString(const void* inSource, uint32_t inSourceBytes, uint32_t* outBytesConsumed,
                                             VString& ioString)
{
    const uint32_t unitsPerByte = fTable != nullptr ? fTable->GetMaxUnitsPerByte() : 1;
    return ConvertStringWithRoom(inSource, inSourceBytes, outBytesConsumed, ioString, unitsPerByte, 1);
}

void XLinuxToUnicodeConverter::ResetState()
{
    if (fConverter != nullptr) {
        StLocker locker(fLock);
        ucnv_resetToUnicode(fConverter);
    }
}

bool XLinuxToUnicodeConverter::StateEndsText()
{
    if (!fStateful || fConverter == nullptr)
        return true;
    StLocker locker(fLock);
    UErrorCode status = U_ZERO_ERROR;
    UConverter* copy = ucnv_clone(fConverter, &status);
    if (U_FAILURE(status) || copy == nullptr) {
        icucharsets::CloseConverter(copy);
        return true; // nothing known against it
    }
    // Flushing writes a replacement (through the callback) for what the state
    // holds of an unfinished character, and nothing otherwise.
    UChar units[8];
    UChar* written = units;
    const char* none = "";
    status = U_ZERO_ERROR;
    ucnv_toUnicode(copy, &written, units + 8, &none, none, nullptr, true, &status);
    icucharsets::CloseConverter(copy);
    return U_SUCCESS(status) && written == units;
}

bool XLinuxToUnicodeConverter::ConvertPieces(const char* inSource, uint32_t inSourceBytes, char16_t* outDest,
                                             int32_t inDestUnits, uint32_t* outConsumed, int32_t* outProduced)
{
    uint32_t consumed = 0;
    int32_t produced = 0;
    // None of these sets gives more units than it reads bytes, so feeding no
    // more bytes than there are units of room left never overflows the
    // destination, and the counts stay exact.
    while (consumed < inSourceBytes && produced < inDestUnits) {
        const uint32_t piece =
            std::min<uint32_t>(inSourceBytes - consumed, static_cast<uint32_t>(inDestUnits - produced));
        const char* read = inSource + consumed;
        UChar* written = outDest + produced;
        UErrorCode status = U_ZERO_ERROR;
        ucnv_toUnicode(fConverter, &written, outDest + inDestUnits, &read, inSource + consumed + piece, nullptr,
                       false, &status);
        if (U_FAILURE(status) && status != U_BUFFER_OVERFLOW_ERROR) {
            _ThrowError(MakeVError(icucharsets::kComponentICU, status));
            *outConsumed = 0;
            *outProduced = 0;
            return false;
        }
        consumed = static_cast<uint32_t>(read - inSource);
        produced = static_cast<int32_t>(written - outDest);
        if (status == U_BUFFER_OVERFLOW_ERROR)
            break; // the rest of that character waits inside ICU for the next call
    }
    *outConsumed = consumed;
    *outProduced = produced;
    return true;
}

bool XLinuxToUnicodeConverter::Convert(const void* inSource, uint32_t inSourceBytes, uint32_t* outBytesConsumed,
                                       UniChar* outDest, int32_t inDestUnits, int32_t* outUnitsProduced)
{
    uint32_t consumed = 0;
    int32_t produced = 0;
    bool ok = IsValid();
    if (ok && inSource != nullptr && outDest != nullptr && inDestUnits > 0) {
        if (fTable != nullptr) {
            size_t bytes = 0, units = 0;
            ok = fTable->Decode(static_cast<const uint8_t*>(inSource), inSourceBytes, &bytes,
                                reinterpret_cast<char16_t*>(outDest), static_cast<size_t>(inDestUnits), &units);
            consumed = static_cast<uint32_t>(bytes);
            produced = static_cast<int32_t>(units);
        } else {
            const char* const source = static_cast<const char*>(inSource);
            UChar* const dest = reinterpret_cast<UChar*>(outDest);
            StLocker locker(fLock);
            // ICU keeps the bytes of a character that the source cuts off
            // inside. They go back to the caller unconsumed, so the state must
            // be the one before them: a set with shift states keeps a copy of
            // its state before the call and replays up to that character.
            UConverter* before = nullptr;
            if (fStateful) {
                UErrorCode status = U_ZERO_ERROR;
                before = ucnv_clone(fConverter, &status);
                if (U_FAILURE(status)) {
                    _ThrowError(MakeVError(icucharsets::kComponentICU, status));
                    ok = false;
                }
            }
            uint32_t end = inSourceBytes;
            bool keepPending = false;
            while (ok) {
                ok = ConvertPieces(source, end, dest, inDestUnits, &consumed, &produced);
                if (!ok)
                    break;
                UErrorCode status = U_ZERO_ERROR;
                const int32_t pending = ucnv_toUCountPending(fConverter, &status);
                if (U_FAILURE(status) || pending <= 0 || keepPending)
                    break;
                // A base64 run stopped by a full room: ICU holds the byte whose
                // first bits made the last unit, the rest of them in its state.
                if (fBase64 && produced == inDestUnits)
                    break;
                if (end < inSourceBytes) {
                    // The replay too ends inside a character: without the bytes
                    // after them ICU reads the bytes before the cut otherwise
                    // (an escape sequence unfinished alone and illegal with what
                    // follows it; a base64 run whose units end inside bytes, or
                    // whose bits came with an earlier call). The whole source is
                    // converted again and ICU keeps the unfinished character, as
                    // between any two calls: StateEndsText tells at the end.
                    keepPending = true;
                    end = inSourceBytes;
                } else if (consumed == 0) {
                    // No bytes (what ICU holds came with an earlier call).
                    break;
                } else if (before == nullptr) {
                    // Between two whole characters a set without shift states
                    // is in its initial state.
                    ucnv_resetToUnicode(fConverter);
                    consumed -= std::min(consumed, static_cast<uint32_t>(pending));
                    break;
                } else {
                    end = consumed - std::min(consumed, static_cast<uint32_t>(pending));
                }
                ucnv_close(fConverter);
                status = U_ZERO_ERROR;
                fConverter = ucnv_clone(before, &status);
                if (U_FAILURE(status) || fConverter == nullptr) {
                    _ThrowError(MakeVError(icucharsets::kComponentICU, status));
                    icucharsets::CloseConverter(fConverter);
                    fConverter = before;
                    before = nullptr;
                    ok = false;
                    break;
                }
            }
            if (!ok) {
                consumed = 0;
                produced = 0;
                if (before != nullptr) {
                    // A failed call leaves the state as it found it.
                    std::swap(fConverter, before);
                } else {
                    ucnv_resetToUnicode(fConverter);
                }
            }
            icucharsets::CloseConverter(before);
        }
    }
    if (outBytesConsumed != nullptr)
        *outBytesConsumed = consumed;
    if (outUnitsProduced != nullptr)
        *outUnitsProduced = produced;
    return ok;
}

} // namespace qurn
