// MacTables.cpp
#include "MacTables_p.h"

#include "UnicodeCodecs_p.h"

#include <algorithm>
#include <map>

namespace qurn::mactables {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

bool IsHint(char16_t inUnit) { return inUnit >= 0xF860 && inUnit <= 0xF87F; }

void PutCode(uint16_t inCode, uint8_t* outDest, size_t* ioProduced)
{
    if (inCode > 0xFF)
        outDest[(*ioProduced)++] = static_cast<uint8_t>(inCode >> 8);
    outDest[(*ioProduced)++] = static_cast<uint8_t>(inCode);
}

} // namespace

const MacTable* MacTable::Find(CharSet inCharSet)
{
    // Each table is made once, on first use, even when threads race to it.
    switch (inCharSet) {
    case VTC_MacArabic: {
        static const MacTable sTable(kArabicRows, kArabicRowCount, false);
        return &sTable;
    }
    case VTC_MacHebrew: {
        static const MacTable sTable(kHebrewRows, kHebrewRowCount, false);
        return &sTable;
    }
    case VTC_MacSimplifiedChinese: {
        static const MacTable sTable(kChineseSimpRows, kChineseSimpRowCount, true);
        return &sTable;
    }
    case VTC_MacTraditionalChinese: {
        static const MacTable sTable(kChineseTradRows, kChineseTradRowCount, true);
        return &sTable;
    }
    case VTC_MacJapanese: {
        static const MacTable sTable(kJapaneseRows, kJapaneseRowCount, true);
        return &sTable;
    }
    default:
        return nullptr;
    }
}

MacTable::MacTable(const MacTableRow* inRows, size_t inCount, bool inDoubleByte)
    : fDecode(inDoubleByte ? 0x10000 : 0x100, 0)
    , fEncode(0x10000, kNoCode)
    , fStartsSequence(0x10000, false)
    , fDoubleByte(inDoubleByte)
{
    // Which code each text encodes to: a row without hint or right-to-left mark
    // wins over one with, then the lower code.
    struct Claim {
        uint16_t fCode;
        bool fPlain;
    };
    std::map<std::vector<char16_t>, Claim> claims;
    auto claim = [&claims](const std::vector<char16_t>& inText, uint16_t inCode, bool inPlain) {
        auto [it, added] = claims.emplace(inText, Claim{inCode, inPlain});
        if (!added && inPlain && !it->second.fPlain)
            it->second = Claim{inCode, inPlain};
    };

    for (size_t i = 0; i < inCount; ++i) {
        const MacTableRow& row = inRows[i];
        std::vector<char16_t> full(row.fUnits, row.fUnits + row.fCount);
        std::vector<char16_t> text;
        std::copy_if(full.begin(), full.end(), std::back_inserter(text), [](char16_t u) { return !IsHint(u); });
        if (text.empty())
            text = full;
        const bool hinted = text.size() != full.size();

        if (row.fCode > 0xFF)
            fLead[row.fCode >> 8] = true;
        if (text.size() == 1) {
            fDecode[row.fCode] = 1u << 24 | text[0];
        } else {
            fDecode[row.fCode] = static_cast<uint32_t>(text.size()) << 24 | static_cast<uint32_t>(fPool.size());
            fPool.insert(fPool.end(), text.begin(), text.end());
        }
        const size_t bytes = row.fCode > 0xFF ? 2 : 1;
        fMaxUnitsPerByte = std::max(fMaxUnitsPerByte, static_cast<uint32_t>((text.size() + bytes - 1) / bytes));

        claim(text, row.fCode, !hinted && !row.fRightToLeft);
        if (hinted)
            claim(full, row.fCode, true);
    }

    for (const auto& [text, owner] : claims) {
        if (text.size() == 1) {
            fEncode[text[0]] = owner.fCode;
        } else {
            fStartsSequence[text[0]] = true;
            fSequences.push_back(Sequence{text, owner.fCode});
        }
    }
    std::stable_sort(fSequences.begin(), fSequences.end(), [](const Sequence& a, const Sequence& b) {
        if (a.fUnits[0] != b.fUnits[0])
            return a.fUnits[0] < b.fUnits[0];
        return a.fUnits.size() > b.fUnits.size();
    });
}

bool MacTable::Decode(const uint8_t* inSource, size_t inSourceBytes, size_t* outBytesConsumed, char16_t* outDest,
                      size_t inDestUnits, size_t* outUnitsProduced) const
{
    size_t consumed = 0;
    size_t produced = 0;
    while (consumed < inSourceBytes && produced < inDestUnits) {
        if (!fDoubleByte) {
            // The run of bytes that give one unit each, in a tight loop.
            while (consumed < inSourceBytes && produced < inDestUnits) {
                const uint32_t entry = fDecode[inSource[consumed]];
                if (entry >> 25 != 0)
                    break; // a sequence
                outDest[produced++] = entry == 0 ? kReplacement : static_cast<char16_t>(entry & 0xFFFF);
                ++consumed;
            }
            if (consumed == inSourceBytes || produced == inDestUnits)
                break;
        }
        const uint8_t byte = inSource[consumed];
        uint32_t entry;
        size_t length = 1;
        if (fDoubleByte && fLead[byte]) {
            if (consumed + 1 == inSourceBytes)
                break; // the trail byte comes with the next piece
            const uint8_t trail = inSource[consumed + 1];
            entry = fDecode[static_cast<size_t>(byte) << 8 | trail];
            // A lead byte before a control or ASCII punctuation byte stands
            // alone, so the byte after it is not lost.
            if (entry != 0 || trail >= 0x40)
                length = 2;
        } else {
            entry = fDecode[byte];
        }
        const size_t count = entry >> 24;
        if (count <= 1) {
            outDest[produced++] = entry == 0 ? kReplacement : static_cast<char16_t>(entry & 0xFFFF);
        } else {
            if (inDestUnits - produced < count)
                break;
            const char16_t* units = fPool.data() + (entry & 0xFFFFFF);
            std::copy(units, units + count, outDest + produced);
            produced += count;
        }
        consumed += length;
    }
    *outBytesConsumed = consumed;
    *outUnitsProduced = produced;
    return true;
}

bool MacTable::Encode(const char16_t* inSource, size_t inSourceUnits, size_t* outUnitsConsumed, uint8_t* outDest,
                      size_t inDestBytes, size_t* outBytesProduced) const
{
    size_t consumed = 0;
    size_t produced = 0;
    while (consumed < inSourceUnits && produced < inDestBytes) {
        const char16_t unit = inSource[consumed];
        uint16_t code = fEncode[unit];
        size_t units = 1;
        if (fStartsSequence[unit]) {
            auto it = std::lower_bound(fSequences.begin(), fSequences.end(), unit,
                                       [](const Sequence& s, char16_t u) { return s.fUnits[0] < u; });
            for (; it != fSequences.end() && it->fUnits[0] == unit; ++it) {
                const size_t size = it->fUnits.size();
                if (size <= inSourceUnits - consumed &&
                    std::equal(it->fUnits.begin(), it->fUnits.end(), inSource + consumed)) {
                    code = it->fCode;
                    units = size;
                    break;
                }
            }
        }
        if (code == kNoCode) {
            // One '?' for a character the set cannot hold, a surrogate pair included.
            if (utf::IsHighSurrogate(unit)) {
                if (consumed + 1 == inSourceUnits)
                    break; // its low half comes with the next piece
                if (utf::IsLowSurrogate(inSource[consumed + 1]))
                    units = 2;
            }
            outDest[produced++] = '?';
        } else {
            if (inDestBytes - produced < (code > 0xFF ? 2u : 1u))
                break;
            PutCode(code, outDest, &produced);
        }
        consumed += units;
    }
    *outUnitsConsumed = consumed;
    *outBytesProduced = produced;
    return true;
}

} // namespace qurn::mactables
