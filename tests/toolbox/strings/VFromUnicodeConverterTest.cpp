// Tests of the growing conversion that every from-Unicode converter inherits.
#include "VFromUnicodeConverter.h"

#include "VCppMemMgr.h"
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

} // namespace
} // namespace qurn
