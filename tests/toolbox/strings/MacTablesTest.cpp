// Every row of the Mac Arabic, Hebrew, Chinese and Japanese tables, both ways,
// through the platform converters.
#include "MacTables_p.h"
#include "VString.h"
#include "VTextConverters.h"
#include "XLinuxFromUnicodeConverter.h"
#include "XLinuxToUnicodeConverter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace qurn {
namespace {

struct MacSet {
    const char* fName;
    CharSet fCharSet;
    const mactables::MacTableRow* fRows;
    size_t fCount;
};

const MacSet kMacSets[] = {
    {"Arabic", VTC_MacArabic, mactables::kArabicRows, mactables::kArabicRowCount},
    {"Hebrew", VTC_MacHebrew, mactables::kHebrewRows, mactables::kHebrewRowCount},
    {"ChineseSimp", VTC_MacSimplifiedChinese, mactables::kChineseSimpRows, mactables::kChineseSimpRowCount},
    {"ChineseTrad", VTC_MacTraditionalChinese, mactables::kChineseTradRows, mactables::kChineseTradRowCount},
    {"Japanese", VTC_MacJapanese, mactables::kJapaneseRows, mactables::kJapaneseRowCount},
};

bool IsHint(char16_t inUnit) { return inUnit >= 0xF860 && inUnit <= 0xF87F; }

std::string CodeBytes(uint16_t inCode)
{
    std::string bytes;
    if (inCode > 0xFF)
        bytes += static_cast<char>(inCode >> 8);
    bytes += static_cast<char>(inCode & 0xFF);
    return bytes;
}

std::u16string DecodeAll(XLinuxToUnicodeConverter& inConverter, const std::string& inBytes)
{
    std::vector<UniChar> units(inBytes.size() * 5 + 1);
    uint32_t consumed = 0;
    int32_t produced = 0;
    EXPECT_TRUE(inConverter.Convert(inBytes.data(), static_cast<uint32_t>(inBytes.size()), &consumed, units.data(),
                                    static_cast<int32_t>(units.size()), &produced));
    EXPECT_EQ(consumed, inBytes.size());
    return std::u16string(units.begin(), units.begin() + produced);
}

std::string EncodeAll(XLinuxFromUnicodeConverter& inConverter, const std::u16string& inText)
{
    std::string bytes(inText.size() * 2 + 2, '\0');
    int32_t consumed = 0;
    uint32_t produced = 0;
    EXPECT_TRUE(inConverter.Convert(reinterpret_cast<const UniChar*>(inText.data()),
                                    static_cast<int32_t>(inText.size()), &consumed, bytes.data(),
                                    static_cast<uint32_t>(bytes.size()), &produced));
    EXPECT_EQ(consumed, static_cast<int32_t>(inText.size()));
    return bytes.substr(0, produced);
}

class MacTables : public ::testing::TestWithParam<MacSet> {};

// Each row decodes to its text without hints; the text encodes back to the
// row's code, or, for a right-to-left duplicate or a hinted variant, to the
// code of the same text (ASCII for the duplicates); the text with its hint
// encodes to the row itself.
TEST_P(MacTables, EveryRowBothWays)
{
    const MacSet& set = GetParam();
    XLinuxToUnicodeConverter* decoder = XLinuxToUnicodeConverter::New(set.fCharSet);
    XLinuxFromUnicodeConverter* encoder = XLinuxFromUnicodeConverter::New(set.fCharSet);
    ASSERT_NE(decoder, nullptr);
    ASSERT_NE(encoder, nullptr);
    size_t plainRows = 0;
    for (size_t i = 0; i < set.fCount; ++i) {
        const mactables::MacTableRow& row = set.fRows[i];
        const std::u16string full(row.fUnits, row.fUnits + row.fCount);
        std::u16string text;
        for (char16_t unit : full) {
            if (!IsHint(unit))
                text += unit;
        }
        const std::string bytes = CodeBytes(row.fCode);
        SCOPED_TRACE(testing::Message() << set.fName << " code 0x" << std::hex << row.fCode);
        ASSERT_EQ(DecodeAll(*decoder, bytes), text);
        const std::string back = EncodeAll(*encoder, text);
        if (row.fRightToLeft) {
            ASSERT_EQ(text.size(), 1u);
            EXPECT_EQ(back, std::string(1, static_cast<char>(text[0])));
        } else if (full == text) {
            ++plainRows;
            EXPECT_EQ(back, bytes);
        } else {
            EXPECT_EQ(DecodeAll(*decoder, back), text);
            EXPECT_EQ(EncodeAll(*encoder, full), bytes);
        }
    }
    EXPECT_GT(plainRows, 0u);
    decoder->Release();
    encoder->Release();
}

INSTANTIATE_TEST_SUITE_P(Sets, MacTables, ::testing::ValuesIn(kMacSets),
                         [](const ::testing::TestParamInfo<MacSet>& inInfo) { return inInfo.param.fName; });

// The rules on top of the rows, on the cases the mapping files name.
TEST(MacTablesRules, DuplicatesSequencesHintsAndUnmappable)
{
    struct Case {
        CharSet fCharSet;
        std::u16string fText;
        std::string fBytes;
    } const cases[] = {
        {VTC_MacHebrew, u"\u05f2\u05b7", "\x81"},          // a sequence, whole
        {VTC_MacHebrew, u"\u05dc\u05b9", "\xc0"},          // its hint dropped
        {VTC_MacHebrew, u"\u05dc\u05b9x\u05dc", "\xc0x\xec"}, // the longest sequence first, else the unit
        {VTC_MacHebrew, u" ()", " ()"},                    // duplicates come back as ASCII
        {VTC_MacArabic, u"\u0627 ", "\xc7 "},
        {VTC_MacJapanese, u"\u2026", "\x81\x63"},          // plain wins over the hinted 0xFF
        {VTC_MacJapanese, u"\u2026\uf87f", "\xff"},        // the hint selects it
        {VTC_MacJapanese, u"\u4e00\U0001F600!", "\x88\xea?!"},
        {VTC_MacSimplifiedChinese, u"\u00a9\u554a", "\xfd\xb0\xa1"},
        {VTC_MacArabic, u"\u05d0", "?"},
    };
    for (const Case& c : cases) {
        XLinuxFromUnicodeConverter* encoder = XLinuxFromUnicodeConverter::New(c.fCharSet);
        ASSERT_NE(encoder, nullptr);
        EXPECT_EQ(EncodeAll(*encoder, c.fText), c.fBytes) << c.fCharSet;
        encoder->Release();
    }
}

// A code giving more units than it has bytes still finds room in a string.
TEST(MacTablesRules, StringsGetRoomForCodesOfManyUnits)
{
    struct Case {
        CharSet fCharSet;
        std::string fBytes;
        std::u16string fText;
    } const cases[] = {
        {VTC_MacJapanese, "\x85\xab", u"XIII"},
        {VTC_MacHebrew, "\x81\x81\x81", u"\u05f2\u05b7\u05f2\u05b7\u05f2\u05b7"},
    };
    for (const Case& c : cases) {
        VString text;
        EXPECT_TRUE(VTextConverters::Get()->ConvertToVString(c.fBytes.data(), static_cast<uint32_t>(c.fBytes.size()),
                                                             c.fCharSet, text));
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(text.GetCPointer()),
                                 static_cast<size_t>(text.GetLength())),
                  c.fText)
            << c.fCharSet;
    }
}

// No '?' and no half character without room; a high surrogate at the end
// waits for its other half.
TEST(MacTablesRules, EncodingStopsBeforeWhatDoesNotFit)
{
    XLinuxFromUnicodeConverter* encoder = XLinuxFromUnicodeConverter::New(VTC_MacJapanese);
    ASSERT_NE(encoder, nullptr);
    const std::u16string text = u"a\u4e00\u05d0";
    char bytes[8];
    for (uint32_t room : {1u, 2u, 3u}) {
        int32_t consumed = -1;
        uint32_t produced = 99;
        EXPECT_TRUE(encoder->Convert(reinterpret_cast<const UniChar*>(text.data()), 3, &consumed, bytes, room,
                                     &produced));
        const int32_t expectedUnits[] = {1, 1, 2};
        EXPECT_EQ(consumed, expectedUnits[room - 1]) << room;
        EXPECT_EQ(produced, room == 2 ? 1u : room) << room;
    }
    int32_t consumed = -1;
    uint32_t produced = 99;
    const UniChar high = 0xD83D;
    EXPECT_TRUE(encoder->Convert(&high, 1, &consumed, bytes, 8, &produced));
    EXPECT_EQ(consumed, 0);
    EXPECT_EQ(produced, 0u);
    encoder->Release();
}

// Text converted through a destination of any size, piece after piece, comes
// out as in one call: the runs that skip the per-code room checks stop at the
// room, and a code of several units that lands inside a run is written whole.
TEST(MacTablesRules, EveryRoomGivesTheWholeText)
{
    struct Case {
        CharSet fCharSet;
        std::u16string fText;
    } const cases[] = {
        // Hebrew 0x81 decodes to two units; placed at every offset of a block.
        {VTC_MacHebrew, u"\u05e9\u05dc\u05d5\u05dd \u05f2\u05b7 SELECT 42;\u05f2\u05b7\u05f2\u05b7 (\u05d0). "
                        u"\u05d8\u05e7\u05e1\u05d8\u05f2\u05b7x"},
        {VTC_MacJapanese, u"\u65e5\u672c\u8a9e\u306e\u30c6 SELECT 42; \u6f22\u5b57XIII\u3068 \u304b\u306a\u3002"},
    };
    for (const Case& c : cases) {
        XLinuxFromUnicodeConverter* encoder = XLinuxFromUnicodeConverter::New(c.fCharSet);
        XLinuxToUnicodeConverter* decoder = XLinuxToUnicodeConverter::New(c.fCharSet);
        ASSERT_NE(encoder, nullptr);
        ASSERT_NE(decoder, nullptr);
        const std::string bytes = EncodeAll(*encoder, c.fText);
        const std::u16string text = DecodeAll(*decoder, bytes);
        for (uint32_t room = 1; room <= 24; ++room) {
            std::string encoded;
            for (size_t at = 0; at < c.fText.size();) {
                char piece[24];
                int32_t consumed = 0;
                uint32_t produced = 0;
                ASSERT_TRUE(encoder->Convert(reinterpret_cast<const UniChar*>(c.fText.data() + at),
                                             static_cast<int32_t>(c.fText.size() - at), &consumed, piece, room,
                                             &produced));
                ASSERT_LE(produced, room);
                if (consumed == 0)
                    break; // a code of more bytes than the room: the caller gives more
                encoded.append(piece, produced);
                at += static_cast<size_t>(consumed);
            }
            // A room too small for the next code stops short, never wrong.
            EXPECT_EQ(bytes.compare(0, encoded.size(), encoded), 0) << c.fCharSet << " room " << room;
            if (room >= 2) {
                EXPECT_EQ(encoded, bytes) << c.fCharSet << " room " << room;
            }

            std::u16string decoded;
            for (size_t at = 0; at < bytes.size();) {
                UniChar piece[32];
                std::fill(std::begin(piece), std::end(piece), 0xBEEF);
                uint32_t consumed = 0;
                int32_t produced = 0;
                ASSERT_TRUE(decoder->Convert(bytes.data() + at, static_cast<uint32_t>(bytes.size() - at), &consumed,
                                             piece, static_cast<int32_t>(room), &produced));
                ASSERT_LE(produced, static_cast<int32_t>(room));
                EXPECT_EQ(piece[room], 0xBEEF) << "wrote past the room " << room;
                if (consumed == 0)
                    break; // a code of more units than the room: the caller gives more
                decoded.append(piece, piece + produced);
                at += consumed;
            }
            EXPECT_EQ(text.compare(0, decoded.size(), decoded), 0) << c.fCharSet << " room " << room;
            if (room >= 4) { // "XIII" is one Mac Japanese code
                EXPECT_EQ(decoded, text) << c.fCharSet << " room " << room;
            }
        }
        encoder->Release();
        decoder->Release();
    }
}

} // namespace
} // namespace qurn
