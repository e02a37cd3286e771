// Tests of the converter registry, the character-set names and byte-order marks.
#include "VTextConverters.h"

#include "CharSetNames_p.h"
#include "VFromUnicodeConverter.h"
#include "VFromUnicodeConverter_UTF8.h"
#include "VString.h"
#include "VToUnicodeConverter.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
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

std::u16string Text(const VString& inString)
{
    return std::u16string(reinterpret_cast<const char16_t*>(inString.GetCPointer()),
                          static_cast<size_t>(inString.GetLength()));
}

TEST(CharSetNames, LookupsThroughTheRegistry)
{
    VTextConverters* registry = VTextConverters::Get();
    EXPECT_EQ(registry->GetCharSetFromName(VString("utf-8")), VTC_UTF_8);
    EXPECT_EQ(registry->GetMIBEnumFromName(VString("UTF-8")), 106);
    EXPECT_EQ(registry->GetCharSetFromName(VString("x-mac-ce")), VTC_MacCentralEurRoman);
    EXPECT_EQ(registry->GetCharSetFromName(VString("X-Mac-ChineseSimp")), VTC_GB2312);
    EXPECT_EQ(registry->GetCharSetFromName(VString("no-such-set")), VTC_UNKNOWN);
    EXPECT_EQ(registry->GetMIBEnumFromName(VString("")), 0);
    EXPECT_EQ(registry->GetCharSetFromMIBEnum(2025), VTC_GB2312);
    EXPECT_EQ(registry->GetCharSetFromMIBEnum(0), VTC_UNKNOWN);
    EXPECT_EQ(registry->GetMIBEnumFromCharSet(VTC_MacSimplifiedChinese), 2025);
    EXPECT_EQ(registry->GetMIBEnumFromCharSet(VTC_WCHAR_T), 0);

    VString name("stale");
    registry->GetNameFromCharSet(VTC_UTF_32, name);
    EXPECT_EQ(Text(name), u"UCS4");
    registry->GetNameFromCharSet(VTC_UTF_32_BIGENDIAN, name);
    EXPECT_EQ(Text(name), u"UCS4BE");
    registry->GetNameFromCharSet(VTC_WCHAR_T, name);
    EXPECT_EQ(Text(name), u"");
    registry->GetNameFromMIBEnum(4, name);
    EXPECT_EQ(Text(name), u"ISO-8859-1");
}

TEST(CharSetNames, WebAndAllCharSetLists)
{
    VTextConverters* registry = VTextConverters::Get();
    std::vector<VString> names(3, VString("old"));
    std::vector<CharSet> charSets(1, VTC_UTF_7);
    registry->EnumWebCharsets(names, charSets);
    ASSERT_EQ(names.size(), 20u);
    ASSERT_EQ(charSets.size(), 20u);
    EXPECT_EQ(Text(names.front()), u"UTF-8");
    EXPECT_EQ(charSets.front(), VTC_UTF_8);
    EXPECT_EQ(Text(names.back()), u"GBK");
    EXPECT_EQ(charSets.back(), VTC_GBK);

    registry->EnumCharsets(names, charSets);
    ASSERT_EQ(names.size(), 56u);
    ASSERT_EQ(charSets.size(), 56u);
    for (size_t i = 0; i < names.size(); ++i) {
        // Each name leads back to its set, but for the two names that an
        // earlier row takes.
        const CharSet expected = charSets[i] == VTC_MacCE                 ? VTC_MacCentralEurRoman
                                 : charSets[i] == VTC_MacSimplifiedChinese ? VTC_GB2312
                                                                           : charSets[i];
        EXPECT_EQ(registry->GetCharSetFromName(names[i]), expected) << i;
        if (i > 0) {
            EXPECT_NE(names[i - 1].CompareToString(names[i], false), CR_BIGGER) << i;
        }
    }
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

TEST(TextConvertersRegistry, OneRegistryEvenWhenThreadsRaceToTheFirstCall)
{
    std::vector<VTextConverters*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = VTextConverters::Get(); });
    for (auto& thread : threads)
        thread.join();
    for (VTextConverters* registry : seen)
        EXPECT_EQ(registry, VTextConverters::Get());
    EXPECT_NE(VTextConverters::Get(), nullptr);
}

TEST(TextConvertersRegistry, SharedAndNewConverters)
{
    VTextConverters* registry = VTextConverters::Get();
    // The common forms are shared: each Retain adds a reference to one object.
    VToUnicodeConverter* utf8 = registry->RetainToUnicodeConverter(VTC_UTF_8);
    EXPECT_EQ(utf8, registry->GetStdLibToUnicodeConverter());
    const int32_t count = utf8->GetRefCount();
    VToUnicodeConverter* again = registry->RetainToUnicodeConverter(VTC_UTF_8);
    EXPECT_EQ(again, utf8);
    EXPECT_EQ(utf8->GetRefCount(), count + 1);
    again->Release();
    utf8->Release();

    // Big-endian UTF-32 and the swapped wide form are made for the caller alone.
    for (CharSet charSet : {VTC_UTF_32_BIGENDIAN, VTC_UTF_32_RAW_SWAPPED, VTC_ISO_8859_1}) {
        VToUnicodeConverter* to = registry->RetainToUnicodeConverter(charSet);
        VFromUnicodeConverter* from = registry->RetainFromUnicodeConverter(charSet);
        EXPECT_EQ(to->GetRefCount(), 1) << charSet;
        EXPECT_EQ(from->GetRefCount(), 1) << charSet;
        EXPECT_TRUE(to->IsValid());
        EXPECT_TRUE(from->IsValid());
        EXPECT_EQ(to->Release(), 0);
        EXPECT_EQ(from->Release(), 0);
    }
}

TEST(TextConvertersRegistry, SetsWithoutConverterFailCleanly)
{
    VTextConverters* registry = VTextConverters::Get();
    for (CharSet charSet : {VTC_UNKNOWN, static_cast<CharSet>(-1), static_cast<CharSet>(5000)}) {
        SCOPED_TRACE(charSet);
        VToUnicodeConverter* to = registry->RetainToUnicodeConverter(charSet);
        VFromUnicodeConverter* from = registry->RetainFromUnicodeConverter(charSet);
        ASSERT_NE(to, nullptr);
        ASSERT_NE(from, nullptr);
        EXPECT_FALSE(to->IsValid());
        EXPECT_FALSE(from->IsValid());
        UniChar units[4] = {'a', 'b'};
        uint8_t bytes[4] = {'a', 'b'};
        uint32_t byteCount = 99;
        int32_t unitCount = 99;
        EXPECT_FALSE(to->Convert(bytes, 2, &byteCount, units, 4, &unitCount));
        EXPECT_EQ(byteCount, 0u);
        EXPECT_EQ(unitCount, 0);
        byteCount = unitCount = 99;
        EXPECT_FALSE(from->Convert(units, 2, &unitCount, bytes, 4, &byteCount));
        EXPECT_EQ(byteCount, 0u);
        EXPECT_EQ(unitCount, 0);
        to->Release();
        from->Release();
    }
}

TEST(TextConvertersRegistry, EachUnicodeFormConvertsBothWays)
{
    // "A", U+00E9 and U+1F600 in each form.
    const std::vector<UniChar> text = {0x41, 0xE9, 0xD83D, 0xDE00};
    struct Form {
        CharSet fCharSet;
        std::vector<uint8_t> fBytes;
    };
    const Form forms[] = {
        {VTC_UTF_16_BIGENDIAN, {0x00, 0x41, 0x00, 0xE9, 0xD8, 0x3D, 0xDE, 0x00}},
        {VTC_UTF_16, {0x41, 0x00, 0xE9, 0x00, 0x3D, 0xD8, 0x00, 0xDE}},
        {VTC_UTF_32_BIGENDIAN, {0, 0, 0, 0x41, 0, 0, 0, 0xE9, 0, 0x01, 0xF6, 0x00}},
        {VTC_UTF_32, {0x41, 0, 0, 0, 0xE9, 0, 0, 0, 0x00, 0xF6, 0x01, 0}},
        {VTC_UTF_32_RAW_SWAPPED, {0, 0, 0, 0x41, 0, 0, 0, 0xE9, 0, 0x01, 0xF6, 0x00}},
        {VTC_WCHAR_T, {0x41, 0, 0, 0, 0xE9, 0, 0, 0, 0x00, 0xF6, 0x01, 0}},
        {VTC_UTF_8, {0x41, 0xC3, 0xA9, 0xF0, 0x9F, 0x98, 0x80}},
        {VTC_UTF_7, {'A', '+', 'A', 'O', 'n', 'Y', 'P', 'd', '4', 'A', '-'}},
        {VTC_DefaultTextExport, {0x41, 0x8E, '?'}}, // Mac Roman has no emoji
    };
    VTextConverters* registry = VTextConverters::Get();
    for (const Form& form : forms) {
        SCOPED_TRACE(form.fCharSet);
        VFromUnicodeConverter* from = registry->RetainFromUnicodeConverter(form.fCharSet);
        std::vector<uint8_t> bytes(64);
        int32_t consumed = 0;
        uint32_t produced = 0;
        EXPECT_TRUE(from->Convert(text.data(), static_cast<int32_t>(text.size()), &consumed, bytes.data(),
                                  static_cast<uint32_t>(bytes.size()), &produced));
        EXPECT_EQ(consumed, 4);
        bytes.resize(produced);
        EXPECT_EQ(bytes, form.fBytes);
        from->Release();

        if (form.fCharSet == VTC_DefaultTextExport)
            continue;
        VToUnicodeConverter* to = registry->RetainToUnicodeConverter(form.fCharSet);
        std::vector<UniChar> units(16);
        uint32_t bytesConsumed = 0;
        int32_t unitsProduced = 0;
        EXPECT_TRUE(to->Convert(form.fBytes.data(), static_cast<uint32_t>(form.fBytes.size()), &bytesConsumed,
                                units.data(), 16, &unitsProduced));
        EXPECT_EQ(bytesConsumed, form.fBytes.size());
        units.resize(unitsProduced);
        EXPECT_EQ(units, text);
        to->Release();
    }
}

TEST(TextConvertersRegistry, WideTextToUTF8KeepsSupplementaryCharacters)
{
    auto* utf8 = static_cast<VFromUnicodeConverter_UTF8*>(VTextConverters::Get()->GetStdLibFromUnicodeConverter());
    const wchar_t wide[] = {L'a', 0x1F600, 0xD800, 0x110000};
    char bytes[16] = {};
    int32_t consumed = 0;
    uint32_t produced = 0;
    EXPECT_TRUE(utf8->ConvertFrom_wchar(wide, 4, &consumed, bytes, sizeof(bytes), &produced));
    EXPECT_EQ(consumed, 4);
    EXPECT_EQ(std::string(bytes, produced), "a\xF0\x9F\x98\x80\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(TextConvertersRegistry, WideFormKeepsEveryUTF16Unit)
{
    // Every unit, lone surrogates included, comes back through character set 6.
    std::vector<UniChar> units;
    for (uint32_t u = 1; u <= 0xFFFF; ++u)
        units.push_back(static_cast<UniChar>(u));
    VTextConverters* registry = VTextConverters::Get();
    VFromUnicodeConverter* from = registry->RetainFromUnicodeConverter(VTC_WCHAR_T);
    VToUnicodeConverter* to = registry->RetainToUnicodeConverter(VTC_WCHAR_T);
    std::vector<uint8_t> wide(units.size() * 4);
    int32_t consumed = 0;
    uint32_t produced = 0;
    ASSERT_TRUE(from->Convert(units.data(), static_cast<int32_t>(units.size()), &consumed, wide.data(),
                              static_cast<uint32_t>(wide.size()), &produced));
    EXPECT_EQ(consumed, static_cast<int32_t>(units.size()));
    std::vector<UniChar> back(units.size() + 1);
    uint32_t bytesConsumed = 0;
    int32_t unitsProduced = 0;
    ASSERT_TRUE(to->Convert(wide.data(), produced, &bytesConsumed, back.data(), static_cast<int32_t>(back.size()),
                            &unitsProduced));
    back.resize(unitsProduced);
    EXPECT_TRUE(back == units);
    from->Release();
    to->Release();
}

} // namespace
} // namespace qurn
