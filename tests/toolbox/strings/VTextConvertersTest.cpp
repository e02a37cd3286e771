// Tests of the converter registry, the character-set names and byte-order marks.
#include "VTextConverters.h"

#include "CharSetNames_p.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qurn {
namespace {

std::u16string U(const char* inASCII)
{
    std::u16string text;
    for (const char* c = inASCII; *c != 0; ++c)
        text.push_back(static_cast<char16_t>(*c));
    return text;
}

CharSet CharSetOfName(const char* inName)
{
    const std::u16string name = U(inName);
    const auto* row =
        charsetnames::FindRowByName(reinterpret_cast<const UniChar*>(name.data()), name.size());
    return row != nullptr ? row->fCharSet : VTC_UNKNOWN;
}

TEST(CharSetNames, TableShape)
{
    size_t rows = 0, web = 0;
    for (const auto* row = charsetnames::sCharSetNameMap; row->fCharSet != VTC_UNKNOWN; ++row) {
        ++rows;
        web += row->fWeb;
        // Both forms of each name hold the same text.
        size_t i = 0;
        for (; row->fName[i] != 0; ++i)
            ASSERT_EQ(static_cast<wchar_t>(static_cast<unsigned char>(row->fName[i])), row->fWideName[i]);
        ASSERT_EQ(row->fWideName[i], 0);
    }
    EXPECT_EQ(rows, 161u);
    EXPECT_EQ(web, 20u);
}

TEST(CharSetNames, NamesMatchWithASCIICaseFoldingAndTheFirstRowWins)
{
    const std::pair<const char*, CharSet> cases[] = {
        {"UTF-8", VTC_UTF_8},          {"utf-8", VTC_UTF_8},          {"Utf-8", VTC_UTF_8},
        {"x-mac-ce", VTC_MacCentralEurRoman}, {"X-MAC-CE", VTC_MacCentralEurRoman},
        {"x-mac-chinesesimp", VTC_GB2312}, {"latin1", VTC_ISO_8859_1}, {"ISO_8859-1:1987", VTC_ISO_8859_1},
        {"shift-jis", VTC_ShiftJIS},   {"windows-31j", VTC_Windows31J}, {"gbk", VTC_GBK},
        {"UCS-4BE", VTC_UTF_32_BIGENDIAN}, {"utf-16le", VTC_UTF_16},
        {"UTF-", VTC_UNKNOWN},         {"UTF-88", VTC_UNKNOWN},       {"", VTC_UNKNOWN},
        {"UTF_8", VTC_UNKNOWN},
    };
    for (const auto& [name, charSet] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(CharSetOfName(name), charSet);
    }
    // A non-ASCII letter is not folded to an ASCII one.
    const UniChar withDiacritic[] = {'L', 'A', 'T', 'I', 'N', 0x0131};
    EXPECT_EQ(charsetnames::FindRowByName(withDiacritic, 6), nullptr);
}

TEST(CharSetNames, NumbersAndMIBEnums)
{
    EXPECT_EQ(charsetnames::FindRowByName(reinterpret_cast<const UniChar*>(U("utf-8").data()), 5)->fMIBEnum, 106);
    EXPECT_EQ(charsetnames::FindRowByMIBEnum(2025)->fCharSet, VTC_GB2312);
    EXPECT_EQ(charsetnames::FindRowByCharSet(VTC_MacSimplifiedChinese)->fMIBEnum, 2025);
    EXPECT_EQ(charsetnames::FindRowByMIBEnum(0), nullptr);
    EXPECT_STREQ(charsetnames::FindRowByCharSet(VTC_UTF_32)->fName, "UCS4");
    EXPECT_STREQ(charsetnames::FindRowByCharSet(VTC_UTF_32_BIGENDIAN)->fName, "UCS4BE");
    for (CharSet noName : {VTC_DefaultTextExport, VTC_UTF_32_RAW_SWAPPED, VTC_WCHAR_T, VTC_MacTraditionalChinese,
                           VTC_WinTraditionalChinese})
        EXPECT_EQ(charsetnames::FindRowByCharSet(noName), nullptr) << noName;
}

TEST(TextConvertersBOM, ParseBOM)
{
    struct Case {
        std::vector<uint8_t> fBytes;
        bool fFound;
        size_t fSize;
        CharSet fCharSet;
    };
    const Case cases[] = {
        {{0xEF, 0xBB, 0xBF}, true, 3, VTC_UTF_8},
        {{0xEF, 0xBB}, false, 0, VTC_UNKNOWN},
        {{0x00, 0x00, 0xFE, 0xFF}, true, 4, VTC_UTF_32_BIGENDIAN},
        {{0xFF, 0xFE, 0x00, 0x00}, true, 4, VTC_UTF_32},
        {{0xFF, 0xFE, 0x41, 0x00}, true, 2, VTC_UTF_16},
        {{0xFF, 0xFE, 0x00}, true, 2, VTC_UTF_16},
        {{0xFE, 0xFF}, true, 2, VTC_UTF_16_BIGENDIAN},
        {{0xFE}, false, 0, VTC_UNKNOWN},
        {{}, false, 0, VTC_UNKNOWN},
        {{0x41, 0x42, 0x43, 0x44}, false, 0, VTC_UNKNOWN},
    };
    for (const auto& c : cases) {
        size_t size = 99;
        CharSet charSet = VTC_UTF_7;
        EXPECT_EQ(VTextConverters::ParseBOM(c.fBytes.data(), c.fBytes.size(), &size, &charSet), c.fFound);
        EXPECT_EQ(size, c.fSize);
        EXPECT_EQ(charSet, c.fCharSet);
    }
    EXPECT_TRUE(VTextConverters::ParseBOM("\xEF\xBB\xBF", 3, nullptr, nullptr));
}

TEST(TextConvertersBOM, BOMForCharSetRoundTripsThroughParseBOM)
{
    for (CharSet charSet : {VTC_UTF_16_BIGENDIAN, VTC_UTF_16, VTC_UTF_32_BIGENDIAN, VTC_UTF_32, VTC_UTF_8}) {
        size_t size = 0;
        const uint8_t* bom = VTextConverters::GetBOMForCharSet(charSet, &size);
        ASSERT_NE(bom, nullptr);
        size_t parsedSize = 0;
        CharSet parsed = VTC_UNKNOWN;
        EXPECT_TRUE(VTextConverters::ParseBOM(bom, size, &parsedSize, &parsed));
        EXPECT_EQ(parsedSize, size);
        EXPECT_EQ(parsed, charSet);
    }
    size_t size = 99;
    EXPECT_EQ(VTextConverters::GetBOMForCharSet(VTC_WCHAR_T, &size), nullptr);
    EXPECT_EQ(size, 0u);
}

} // namespace
} // namespace qurn
