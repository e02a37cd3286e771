// Tests of the legacy character sets decoded through ICU.
#include "VICUToUnicodeConverter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qurn {
namespace {

// Feeds the converter inChunk bytes at a time and keeps what it did not consume in front of the
// next chunk, as a reader of a stream would. With chunks of one byte, 0x93 alone is consumed as 0
// bytes and stays pending; the next round passes 0x93 0xFA and gets one unit.
std::u16string Decode(VToUnicodeConverter& inConverter, const std::string& inBytes, size_t inChunk)
{
    std::u16string result;
    std::string pending;
    size_t offset = 0;
    while (offset < inBytes.size()) {
        pending += inBytes.substr(offset, inChunk);
        offset += inChunk;
        // One unit for each pending byte and a spare one, so that lack of room is not what leaves
        // bytes pending.
        std::vector<UniChar> units(pending.size() + 1);
        uint32_t consumed = 0;
        int32_t produced = 0;
        EXPECT_TRUE(inConverter.Convert(pending.data(), static_cast<uint32_t>(pending.size()), &consumed,
                                        units.data(), static_cast<int32_t>(units.size()), &produced));
        result.append(units.begin(), units.begin() + produced);
        pending.erase(0, consumed);
    }
    // Bytes still pending after the last chunk would be a character that was never completed.
    EXPECT_EQ(pending, "");
    return result;
}

std::u16string Decode(CharSet inCharSet, const std::string& inBytes, size_t inChunk = 1 << 20)
{
    VICUToUnicodeConverter* converter = VICUToUnicodeConverter::New(inCharSet);
    // An ASSERT_ macro returns without a value and cannot be used in a function that returns a
    // string, hence the separate null check and the marker text.
    EXPECT_NE(converter, nullptr) << inCharSet;
    if (converter == nullptr)
        return u"<none>";
    std::u16string result = Decode(*converter, inBytes, inChunk);
    converter->Release();
    return result;
}

TEST(VICUToUnicodeConverter, LegacySetsDecode)
{
    EXPECT_EQ(Decode(VTC_MacOSAnsi, "\x80"), u"\u00c4");
    EXPECT_EQ(Decode(VTC_DefaultTextExport, "\x80"), u"\u00c4");
    // The same byte 0x80 tells these sets apart: a control character here, the euro sign in the
    // Windows set, a letter in the Mac one.
    EXPECT_EQ(Decode(VTC_ISO_8859_1, "\x80"), u"\u0080");
    EXPECT_EQ(Decode(VTC_Win32Ansi, "\x80"), u"\u20ac");
    EXPECT_EQ(Decode(VTC_MacCE, "\x81\x9a"), Decode(VTC_MacCentralEurRoman, "\x81\x9a"));
    EXPECT_EQ(Decode(VTC_MacTraditionalChinese, "\xa4\x40"), u"\u4e00");
    EXPECT_EQ(Decode(VTC_WinTraditionalChinese, "\xa4\x40"), u"\u4e00");
    EXPECT_EQ(Decode(VTC_ShiftJIS, "\x93\xfa\x96\x7b"), u"\u65e5\u672c");
    // The escapes are consumed but give no units: ten bytes in, two units out.
    EXPECT_EQ(Decode(VTC_Jis, "\x1b$BF|K\\\x1b(B"), u"\u65e5\u672c");
    EXPECT_EQ(Decode(VTC_EBCDIC_037, "\xc1"), u"A");
    EXPECT_EQ(Decode(VTC_KOI8_R, "\xc1"), u"\u0430");
    // A set without a converter gives null, not a converter that fails later.
    EXPECT_EQ(VICUToUnicodeConverter::New(VTC_UNKNOWN), nullptr);
    EXPECT_EQ(VICUToUnicodeConverter::New(static_cast<CharSet>(-1)), nullptr);
    EXPECT_EQ(VICUToUnicodeConverter::New(VTC_MacHebrew), nullptr);
}

TEST(VICUToUnicodeConverter, PartialCharacterAtTheEndIsLeftForTheNextChunk)
{
    // The literal is split because b and c are hex digits and would otherwise join the escape
    // before them.
    const std::string text = "a\x93\xfa" "b\x96\x7b" "c";
    EXPECT_EQ(Decode(VTC_ShiftJIS, text, 1), u"a\u65e5b\u672cc");
    EXPECT_EQ(Decode(VTC_Big5, "\xa4\x40\xa4\x41", 1), Decode(VTC_Big5, "\xa4\x40\xa4\x41"));

    VICUToUnicodeConverter* converter = VICUToUnicodeConverter::New(VTC_ShiftJIS);
    UniChar units[8];
    uint32_t consumed = 99;
    int32_t produced = 99;
    // A lead byte at the end is no error: the call succeeds and counts only the "a", so the caller
    // can pass 0x93 again with its second byte.
    EXPECT_TRUE(converter->Convert("a\x93", 2, &consumed, units, 8, &produced));
    EXPECT_EQ(consumed, 1u);
    EXPECT_EQ(produced, 1);
    converter->Release();
}

TEST(VICUToUnicodeConverter, ShortDestinationGivesExactCounts)
{
    VICUToUnicodeConverter* converter = VICUToUnicodeConverter::New(VTC_ShiftJIS);
    const std::string text = "ab\x93\xfa" "c";
    UniChar units[8] = {};
    for (int32_t room = 0; room <= 4; ++room) {
        uint32_t consumed = 99;
        int32_t produced = 99;
        EXPECT_TRUE(converter->Convert(text.data(), static_cast<uint32_t>(text.size()), &consumed, units, room,
                                       &produced));
        // Indexed by room: the third unit comes from a two-byte character, so consumed jumps from
        // 2 to 4. The count must match the units delivered, or a caller that resumes there would
        // lose or repeat text.
        const uint32_t expectedConsumed[] = {0, 1, 2, 4, 5};
        EXPECT_EQ(produced, room);
        EXPECT_EQ(consumed, expectedConsumed[room]) << room;
    }
    converter->Release();
}

} // namespace
} // namespace qurn
