// Tests of the legacy character sets encoded through ICU.
#include "XLinuxFromUnicodeConverter.h"

#include <gtest/gtest.h>

#include <string>

namespace qurn {
namespace {

struct Encoded {
    bool fOK;
    int32_t fConsumed;
    std::string fBytes;
};

Encoded Encode(CharSet inCharSet, const std::u16string& inText, uint32_t inRoom = 256)
{
    XLinuxFromUnicodeConverter* converter = XLinuxFromUnicodeConverter::New(inCharSet);
    EXPECT_NE(converter, nullptr);
    if (converter == nullptr)
        return {false, 0, ""};
    std::string bytes(inRoom, '\0');
    Encoded result{};
    uint32_t produced = 0;
    result.fOK = converter->Convert(reinterpret_cast<const UniChar*>(inText.data()),
                                    static_cast<int32_t>(inText.size()), &result.fConsumed, bytes.data(), inRoom,
                                    &produced);
    result.fBytes = bytes.substr(0, produced);
    converter->Release();
    return result;
}

TEST(XLinuxFromUnicodeConverter, LegacySetsEncode)
{
    EXPECT_EQ(Encode(VTC_MacOSAnsi, u"\u00c4").fBytes, "\x80");
    EXPECT_EQ(Encode(VTC_ISO_8859_15, u"\u20ac").fBytes, "\xa4");
    EXPECT_EQ(Encode(VTC_ShiftJIS, u"\u65e5\u672c").fBytes, "\x93\xfa\x96\x7b");
    EXPECT_EQ(Encode(VTC_MacCE, u"\u0104").fBytes, Encode(VTC_MacCentralEurRoman, u"\u0104").fBytes);
    EXPECT_EQ(Encode(VTC_Jis, u"\u65e5").fBytes, "\x1b$BF|\x1b(B");
    EXPECT_EQ(XLinuxFromUnicodeConverter::New(VTC_UNKNOWN), nullptr);
}

TEST(XLinuxFromUnicodeConverter, UnmappableCharacterBecomesOneQuestionMark)
{
    Encoded result = Encode(VTC_ISO_8859_1, u"a\u4e00b");
    EXPECT_TRUE(result.fOK);
    EXPECT_EQ(result.fConsumed, 3);
    EXPECT_EQ(result.fBytes, "a?b");

    result = Encode(VTC_ISO_8859_1, u"a\U0001F600b");
    EXPECT_TRUE(result.fOK);
    EXPECT_EQ(result.fConsumed, 4);
    EXPECT_EQ(result.fBytes, "a?b");

    result = Encode(VTC_MacOSAnsi, u"\xd800x"); // a lone surrogate is no character either
    EXPECT_EQ(result.fBytes, "?x");
}

TEST(XLinuxFromUnicodeConverter, StopsBeforeWhatDoesNotFit)
{
    Encoded result = Encode(VTC_ISO_8859_1, u"abc\u4e00", 3);
    EXPECT_TRUE(result.fOK);
    EXPECT_EQ(result.fConsumed, 3);
    EXPECT_EQ(result.fBytes, "abc");

    result = Encode(VTC_ShiftJIS, u"a\u65e5\u672c", 4);
    EXPECT_TRUE(result.fOK);
    EXPECT_EQ(result.fConsumed, 2);
    EXPECT_EQ(result.fBytes, "a\x93\xfa");

    result = Encode(VTC_ShiftJIS, u"abc", 0);
    EXPECT_TRUE(result.fOK);
    EXPECT_EQ(result.fConsumed, 0);
}

} // namespace
} // namespace qurn
