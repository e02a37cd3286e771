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
        if (text.size() == 1)
            fEncode[text[0]] = owner.fCode;
        else
            fSequences.push_back(Sequence{text, owner.fCode});
    }
    std::stable_sort(fSequences.begin(), fSequences.end(), [](const Sequence& a, const Sequence& b) {
        if (a.fUnits[0] != b.fUnits[0])
            return a.fUnits[0] < b.fUnits[0];
        return a.fUnits.size() > b.fUnits.size();
    });
    for (const Sequence& sequence : fSequences) {
        uint16_t& entry = fEncode[sequence.fUnits[0]];
        if (entry != kStartsSequence) {
            fSequenceStarters.emplace_back(sequence.fUnits[0], entry);
            entry = kStartsSequence;
        }
    }

    for (size_t byte = 0; byte < 256; ++byte) {
        const uint32_t entry = fDecode[fDoubleByte && fLead[byte] ? 0 : byte];
        if (fLead[byte] || entry >> 24 > 1)
            fSingle[byte] = kNotSingle;
        else
            fSingle[byte] = entry == 0 ? kReplacement : static_cast<char16_t>(entry & 0xFFFF);
    }
}

bool MacTable::Decode(const uint8_t* inSource, size_t inSourceBytes, size_t* outBytesConsumed, char16_t* outDest,
                      size_t inDestUnits, size_t* outUnitsProduced) const
{
    size_t consumed = 0;
    size_t produced = 0;
    while (consumed < inSourceBytes && produced < inDestUnits) {
        if (!fDoubleByte) {
            // The run of bytes that give one unit each: one bound for the loop,
            // as each such byte takes one unit of room. (Double-byte text breaks
            // off too often for the run to pay.)
            const size_t run = std::min(inSourceBytes - consumed, inDestUnits - produced);
            const uint8_t* const source = inSource + consumed;
            char16_t* const dest = outDest + produced;
            size_t i = 0;
            // Blocks of eight without a branch per byte; a block with a byte
            // that is not single is written again one byte at a time below.
            constexpr size_t kBlock = 8;
            for (; i + kBlock <= run; i += kBlock) {
                bool notSingle = false;
                for (size_t j = 0; j < kBlock; ++j) {
                    const char16_t unit = fSingle[source[i + j]];
                    notSingle |= unit == kNotSingle;
                    dest[i + j] = unit;
                }
                if (notSingle)
                    break;
            }
            for (; i < run; ++i) {
                const char16_t unit = fSingle[source[i]];
                if (unit == kNotSingle)
                    break;
                dest[i] = unit;
            }
            consumed += i;
            produced += i;
            if (i == run)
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

uint16_t MacTable::EncodeSequence(const char16_t* inSource, size_t inSourceUnits, size_t* outUnits) const
{
    const char16_t unit = inSource[0];
    auto it = std::lower_bound(fSequences.begin(), fSequences.end(), unit,
                               [](const Sequence& s, char16_t u) { return s.fUnits[0] < u; });
    for (; it != fSequences.end() && it->fUnits[0] == unit; ++it) {
        const size_t size = it->fUnits.size();
        if (size <= inSourceUnits && std::equal(it->fUnits.begin(), it->fUnits.end(), inSource)) {
            *outUnits = size;
            return it->fCode;
        }
    }
    *outUnits = 1;
    for (const auto& [starter, code] : fSequenceStarters)
        if (starter == unit)
            return code;
    return kNoCode;
}

bool MacTable::Encode(const char16_t* inSource, size_t inSourceUnits, size_t* outUnitsConsumed, uint8_t* outDest,
                      size_t inDestBytes, size_t* outBytesProduced, bool inEndOfText, size_t* outSubstituted) const
{
    size_t consumed = 0;
    size_t produced = 0;
    size_t substituted = 0;
    // Held in a local: the byte stores below could otherwise alias the
    // vector's own pointer and make it reload for every unit.
    const uint16_t* const encode = fEncode.data();
    while (consumed < inSourceUnits && produced < inDestBytes) {
        // The run of units that each have a code of their own.
        if (!fDoubleByte) {
            const size_t run = std::min(inSourceUnits - consumed, inDestBytes - produced);
            const char16_t* const source = inSource + consumed;
            uint8_t* const dest = outDest + produced;
            size_t i = 0;
            for (; i < run; ++i) {
                const uint16_t code = encode[source[i]];
                if (code > 0xFF)
                    break;
                dest[i] = static_cast<uint8_t>(code);
            }
            consumed += i;
            produced += i;
            if (i == run)
                break;
        } else {
            // Each unit takes at most two bytes, so the run needs no room
            // check per unit.
            const size_t run = std::min(inSourceUnits - consumed, (inDestBytes - produced) / 2);
            const char16_t* const source = inSource + consumed;
            uint8_t* dest = outDest + produced;
            size_t i = 0;
            for (; i < run; ++i) {
                const uint16_t code = encode[source[i]];
                if (code >= kStartsSequence)
                    break;
                if (code > 0xFF)
                    *dest++ = static_cast<uint8_t>(code >> 8);
                *dest++ = static_cast<uint8_t>(code);
            }
            consumed += i;
            produced = static_cast<size_t>(dest - outDest);
            if (consumed == inSourceUnits || produced == inDestBytes)
                break;
        }

        const char16_t unit = inSource[consumed];
        uint16_t code = fEncode[unit];
        size_t units = 1;
        if (code == kStartsSequence)
            code = EncodeSequence(inSource + consumed, inSourceUnits - consumed, &units);
        if (code == kNoCode) {
            // One '?' for a character the set cannot hold, a surrogate pair included.
            if (utf::IsHighSurrogate(unit)) {
                if (consumed + 1 == inSourceUnits && !inEndOfText)
                    break; // its low half comes with the next piece
                if (utf::IsLowSurrogate(inSource[consumed + 1]))
                    units = 2;
            }
            outDest[produced++] = '?';
            ++substituted;
        } else {
            if (inDestBytes - produced < (code > 0xFF ? 2u : 1u))
                break;
            PutCode(code, outDest, &produced);
        }
        consumed += units;
    }
    *outUnitsConsumed = consumed;
    *outBytesProduced = produced;
    if (outSubstituted != nullptr)
        *outSubstituted = substituted;
    return true;
}

} // namespace qurn::mactables
