// Tests of the legacy character sets encoded through ICU.
#include "XLinuxFromUnicodeConverter.h"

#include "VCppMemMgr.h"
#include "VString.h"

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

// A high surrogate at the end of a piece waits for the next piece, through ICU
// and through the own Mac tables alike; one at the end of a whole text (a
// growing buffer, a string's block) is a lone surrogate, written as one in the
// middle would be.
TEST(XLinuxFromUnicodeConverter, HighSurrogateAtTheEndWaitsForItsLowHalf)
{
    for (CharSet charSet : {VTC_ISO_8859_1, VTC_EBCDIC_037, VTC_Jis, VTC_MacHebrew, VTC_MacJapanese}) {
        SCOPED_TRACE(charSet);
        for (const std::u16string& piece : {std::u16string(u"ab\xd83d"), std::u16string(u"\xd83d")}) {
            const Encoded result = Encode(charSet, piece);
            EXPECT_TRUE(result.fOK);
            EXPECT_EQ(result.fConsumed, static_cast<int32_t>(piece.size()) - 1);
            EXPECT_EQ(result.fBytes, Encode(charSet, piece.substr(0, piece.size() - 1)).fBytes);
        }
        const Encoded next = Encode(charSet, u"\xd83d\xde00" u"c");
        EXPECT_EQ(next.fConsumed, 3);
        EXPECT_EQ(next.fBytes, Encode(charSet, u"\xd800" u"c").fBytes); // one substitute for the pair

        // The whole text at once: the piece loop ends with the lone surrogate.
        XLinuxFromUnicodeConverter* converter = XLinuxFromUnicodeConverter::New(charSet);
        ASSERT_NE(converter, nullptr);
        const std::u16string text = u"ab\xd800";
        void* buffer = nullptr;
        uint32_t used = 0;
        EXPECT_TRUE(converter->ConvertRealloc(reinterpret_cast<const UniChar*>(text.data()),
                                              static_cast<int32_t>(text.size()), buffer, used, 0));
        std::string inMiddle = Encode(charSet, u"ab\xd800" u"c").fBytes;
        inMiddle.pop_back(); // the c
        EXPECT_EQ(std::string(static_cast<const char*>(buffer), used), inMiddle);
        VCppMemMgr::GetProcessMemMgr()->Free(buffer);
        converter->Release();
        char block[16];
        bool truncated = true;
        const uint32_t written = VString(reinterpret_cast<const uint16_t*>(text.c_str()))
                                     .ToBlock(block, sizeof(block), charSet, false, false, &truncated);
        EXPECT_EQ(std::string(block, written), inMiddle);
        EXPECT_FALSE(truncated);
    }
}
} // namespace
} // namespace qurn
