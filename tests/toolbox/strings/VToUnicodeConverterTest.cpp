// Tests of decoding bytes into strings through the converters.
#include "VToUnicodeConverter.h"

#include "VString.h"
#include "VTextConverters.h"

#include <gtest/gtest.h>

#include <string>

namespace qurn {
namespace {

std::u16string Text(const VString& inString)
{
    return std::u16string(reinterpret_cast<const char16_t*>(inString.GetCPointer()),
                          static_cast<size_t>(inString.GetLength()));
}

// Feeds the bytes in chunks the way a stream reader does, carrying what a
// chunk leaves unconsumed into the next.
std::u16string ReadInChunks(CharSet inCharSet, const std::string& inBytes, size_t inChunk)
{
    VToUnicodeConverter* converter = VTextConverters::Get()->RetainToUnicodeConverter(inCharSet);
    VString text;
    std::string pending;
    for (size_t offset = 0; offset < inBytes.size(); offset += inChunk) {
        pending += inBytes.substr(offset, inChunk);
        uint32_t consumed = 0;
        EXPECT_TRUE(converter->ConvertString(pending.data(), static_cast<uint32_t>(pending.size()), &consumed, text));
        pending.erase(0, consumed);
    }
    EXPECT_EQ(pending, "");
    converter->Release();
    return Text(text);
}

TEST(VToUnicodeConverter, ConvertStringAppendsAndChunksGiveTheWholeResult)
{
    const std::string utf8 = "caf\xC3\xA9 \xF0\x9F\x98\x80 \xE6\x97\xA5\xE6\x9C\xAC";
    const std::u16string expected = u"caf\u00e9 \U0001F600 \u65e5\u672c";
    EXPECT_EQ(ReadInChunks(VTC_UTF_8, utf8, 1), expected);
    EXPECT_EQ(ReadInChunks(VTC_UTF_8, utf8, 3), expected);

    const std::string utf16be("\x00" "a\xD8\x3D\xDE\x00\x00" "b", 8);
    EXPECT_EQ(ReadInChunks(VTC_UTF_16_BIGENDIAN, utf16be, 1), u"a\U0001F600b");
    EXPECT_EQ(ReadInChunks(VTC_UTF_16, std::string("a\0b\0", 4), 3), u"ab");
    const std::string wide("\x00\xF6\x01\x00" "A\0\0\0", 8);
    EXPECT_EQ(ReadInChunks(VTC_WCHAR_T, wide, 3), u"\U0001F600A");
    EXPECT_EQ(ReadInChunks(VTC_ShiftJIS, "a\x93\xfa" "b", 1), u"a\u65e5b");

    VString text("kept ");
    VToUnicodeConverter* converter = VTextConverters::Get()->GetStdLibToUnicodeConverter();
    uint32_t consumed = 0;
    EXPECT_TRUE(converter->ConvertString("more", 4, &consumed, text));
    EXPECT_EQ(consumed, 4u);
    EXPECT_EQ(Text(text), u"kept more");
}

TEST(VToUnicodeConverter, FailedConvertStringLeavesTheTextAsItWas)
{
    VToUnicodeConverter* converter = VTextConverters::Get()->RetainToUnicodeConverter(VTC_UTF_32_BIGENDIAN);
    VString text("before");
    uint32_t consumed = 99;
    const std::string surrogate("\0\0\0A\0\0\xD8\0", 8);
    EXPECT_FALSE(converter->ConvertString(surrogate.data(), 8, &consumed, text));
    EXPECT_EQ(consumed, 0u);
    EXPECT_EQ(Text(text), u"before");
    EXPECT_EQ(text.GetCPointer()[text.GetLength()], 0);
    converter->Release();
}

TEST(VToUnicodeConverter, ConvertToVStringReplacesTheTextAndMarksACutCharacter)
{
    VTextConverters* registry = VTextConverters::Get();
    VString text("old");
    EXPECT_TRUE(registry->ConvertToVString("a\xC3\xA9", 3, VTC_UTF_8, text));
    EXPECT_EQ(Text(text), u"a\u00e9");
    // An incomplete last character is not lost silently.
    EXPECT_TRUE(registry->ConvertToVString("a\xE2\x82", 3, VTC_UTF_8, text));
    EXPECT_EQ(Text(text), u"a\ufffd");
    // Overlong forms, surrogates and values above U+10FFFF do not pass.
    EXPECT_TRUE(registry->ConvertToVString("\xC0\xAF\xED\xA0\x80\xF4\x90\x80\x80", 9, VTC_UTF_8, text));
    EXPECT_EQ(Text(text), std::u16string(9, u'\ufffd'));

    EXPECT_FALSE(registry->ConvertToVString("a\0b", 3, VTC_UTF_16, text));
    EXPECT_EQ(Text(text), u"a");
    EXPECT_TRUE(registry->ConvertToVString("\x80", 1, VTC_DefaultTextExport, text));
    EXPECT_EQ(Text(text), u"\u00c4");
    EXPECT_TRUE(registry->ConvertToVString("\x80", 1, VTC_ISO_8859_1, text));
    EXPECT_EQ(Text(text), u"\u0080");
    EXPECT_FALSE(registry->ConvertToVString("abc", 3, VTC_UNKNOWN, text));
    EXPECT_EQ(Text(text), u"");
}

TEST(VToUnicodeConverter, ConvertFromVStringWritesWhatFits)
{
    VTextConverters* registry = VTextConverters::Get();
    const VString text("a\xC3\xA9\xF0\x9F\x98\x80");
    char bytes[16] = {};
    int32_t consumed = 0;
    uint32_t produced = 0;
    EXPECT_TRUE(registry->ConvertFromVString(text, &consumed, bytes, 5, &produced, VTC_UTF_8));
    EXPECT_EQ(consumed, 2);
    EXPECT_EQ(produced, 3u);
    EXPECT_TRUE(registry->ConvertFromVString(text, &consumed, bytes, 16, &produced, VTC_WCHAR_T));
    EXPECT_EQ(produced, 12u);
    EXPECT_TRUE(registry->ConvertFromVString(text, &consumed, bytes, 16, &produced, VTC_ISO_8859_1));
    EXPECT_EQ(std::string(bytes, produced), "a\xE9?");
}

} // namespace
} // namespace qurn
