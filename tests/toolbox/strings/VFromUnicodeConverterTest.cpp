// Tests of the growing conversion that every from-Unicode converter inherits.
#include "VFromUnicodeConverter.h"

#include "VCppMemMgr.h"
#include "VString.h"
#include "VTextConverters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace qurn {
namespace {

std::vector<UniChar> Units(const std::u16string& inText) { return std::vector<UniChar>(inText.begin(), inText.end()); }

struct ReallocResult {
    bool fOK;
    std::string fBytes;
};

ReallocResult ConvertRealloc(CharSet inCharSet, const std::vector<UniChar>& inUnits, const std::string& inPrefix,
                             uint32_t inExtra)
{
    VFromUnicodeConverter* converter = VTextConverters::Get()->RetainFromUnicodeConverter(inCharSet);
    VCppMemMgr* allocator = VCppMemMgr::GetProcessMemMgr();
    void* buffer = nullptr;
    uint32_t used = 0;
    if (!inPrefix.empty()) {
        buffer = allocator->Malloc(inPrefix.size(), false, 'test');
        std::memcpy(buffer, inPrefix.data(), inPrefix.size());
        used = static_cast<uint32_t>(inPrefix.size());
    }
    ReallocResult result;
    result.fOK = converter->ConvertRealloc(inUnits.data(), static_cast<int32_t>(inUnits.size()), buffer, used, inExtra);
    EXPECT_GE(allocator->GetPtrSize(buffer), used + inExtra);
    result.fBytes.assign(static_cast<const char*>(buffer), used);
    allocator->Free(buffer);
    converter->Release();
    return result;
}

TEST(VFromUnicodeConverter, ConvertReallocAppendsAndLeavesTheExtraRoom)
{
    // Long text whose bytes outgrow the first estimate of one byte per unit.
    std::u16string text;
    for (int i = 0; i < 300; ++i)
        text += u"a\u00e9\u20ac\U0001F600";
    std::string expected = "prefix";
    for (int i = 0; i < 300; ++i)
        expected += "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    ReallocResult result = ConvertRealloc(VTC_UTF_8, Units(text), "prefix", 1);
    EXPECT_TRUE(result.fOK);
    EXPECT_EQ(result.fBytes, expected);

    // A stateful legacy set, whose escapes outgrow its own estimate.
    result = ConvertRealloc(VTC_Jis, Units(u"a\u65e5b\u672cc"), "", 1);
    EXPECT_TRUE(result.fOK);
    EXPECT_EQ(result.fBytes, "a\x1B$BF|\x1B(Bb\x1B$BK\\\x1B(Bc");

    result = ConvertRealloc(VTC_UTF_8, {}, "", 1);
    EXPECT_TRUE(result.fOK);
    EXPECT_EQ(result.fBytes, "");
}

TEST(VFromUnicodeConverter, ConvertReallocReportsAFailingConversion)
{
    // UTF-32 refuses an unpaired surrogate: what came before it stays.
    ReallocResult result = ConvertRealloc(VTC_UTF_32_BIGENDIAN, {0x41, 0xD800, 0x42}, "", 0);
    EXPECT_FALSE(result.fOK);
    EXPECT_EQ(result.fBytes, std::string("\0\0\0A", 4));
    result = ConvertRealloc(VTC_UNKNOWN, {0x41}, "", 0);
    EXPECT_FALSE(result.fOK);
}

// The lone surrogates and a pair, each written through a whole-text call of
// every Unicode set and read back: where the surrogate stands in the text
// makes no difference. UTF-16, the 32-bit units and UTF-7 give the text back;
// UTF-8 gives U+FFFD for each lone one, and counts it; UTF-32 refuses a lone one.
TEST(VFromUnicodeConverter, EachUnicodeSetWritesALoneSurrogateTheSameWhereverItStands)
{
    enum Rule { kKept, kReplaced, kRefused };
    const std::pair<CharSet, Rule> sets[] = {
        {VTC_UTF_16_BIGENDIAN, kKept}, {VTC_UTF_16, kKept},   {VTC_UTF_32_BIGENDIAN, kRefused},
        {VTC_UTF_32, kRefused},        {VTC_UTF_32_RAW_SWAPPED, kKept}, {VTC_WCHAR_T, kKept},
        {VTC_UTF_8, kReplaced},        {VTC_UTF_7, kKept},
    };
    struct Case {
        std::u16string fText;
        std::u16string fReplaced; // as UTF-8 reads back
    };
    const Case cases[] = {
        {u"ab\xd800", u"ab\xfffd"},          // a lone high surrogate ends the text
        {u"\xdbff", u"\xfffd"},              // it is the whole text
        {u"a\xd800" u"b", u"a\xfffd" u"b"},  // in the middle
        {u"a\xd800\xd800", u"a\xfffd\xfffd"}, // two, the second at the end
        {u"a\xdc00" u"b", u"a\xfffd" u"b"},  // a lone low one
        {u"ab\xdfff", u"ab\xfffd"},          // a lone low one at the end
        {u"a\xd83d\xde00" u"b", u"a\xd83d\xde00" u"b"}, // a pair
        {u"a\xd83d\xde00", u"a\xd83d\xde00"},           // a pair at the end
    };
    VTextConverters* registry = VTextConverters::Get();
    for (const auto& [charSet, rule] : sets) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "set " << charSet << ", case " << (&c - cases));
            const bool lone = c.fReplaced != c.fText;
            const std::vector<UniChar> units = Units(c.fText);
            // Through ConvertRealloc, and through ConvertToEnd with all the room it needs.
            const ReallocResult grown = ConvertRealloc(charSet, units, "", 0);
            VFromUnicodeConverter* from = registry->RetainFromUnicodeConverter(charSet);
            char bytes[64];
            int32_t consumed = -1;
            uint32_t produced = 0;
            uint32_t substituted = 99;
            const bool ended = from->ConvertToEnd(units.data(), static_cast<int32_t>(units.size()), &consumed, bytes,
                                                  sizeof bytes, &produced, &substituted);
            from->Release();
            // UTF-8's U+FFFD is a substitute, counted as a loss; a set that
            // keeps the unit loses nothing.
            size_t replaced = 0;
            for (size_t i = 0; i < c.fReplaced.size(); ++i)
                replaced += c.fReplaced[i] == u'\xfffd' ? 1 : 0;
            if (ended) {
                EXPECT_EQ(substituted, rule == kReplaced ? replaced : 0u);
            }
            if (rule == kRefused && lone) {
                EXPECT_FALSE(grown.fOK);
                EXPECT_FALSE(ended);
                EXPECT_LT(consumed, static_cast<int32_t>(units.size()));
                continue;
            }
            ASSERT_TRUE(grown.fOK);
            ASSERT_TRUE(ended);
            EXPECT_EQ(consumed, static_cast<int32_t>(units.size()));
            EXPECT_EQ(std::string(bytes, produced), grown.fBytes);

            VString back;
            EXPECT_TRUE(registry->ConvertToVString(grown.fBytes.data(), static_cast<uint32_t>(grown.fBytes.size()),
                                                   charSet, back));
            const std::u16string read(reinterpret_cast<const char16_t*>(back.GetCPointer()),
                                      static_cast<size_t>(back.GetLength()));
            EXPECT_TRUE(read == (rule == kReplaced ? c.fReplaced : c.fText));
        }
    }
}

} // namespace
} // namespace qurn
