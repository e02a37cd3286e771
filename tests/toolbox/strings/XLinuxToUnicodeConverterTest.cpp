// Tests of the legacy character sets decoded through ICU and our Mac tables.
#include "XLinuxToUnicodeConverter.h"

#include "VString.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qurn {
namespace {

std::u16string Decode(VToUnicodeConverter& inConverter, const std::string& inBytes, size_t inChunk)
{
    std::u16string result;
    std::string pending;
    size_t offset = 0;
    while (offset < inBytes.size()) {
        pending += inBytes.substr(offset, inChunk);
        offset += inChunk;
        std::vector<UniChar> units(pending.size() + 1);
        uint32_t consumed = 0;
        int32_t produced = 0;
        EXPECT_TRUE(inConverter.Convert(pending.data(), static_cast<uint32_t>(pending.size()), &consumed,
                                        units.data(), static_cast<int32_t>(units.size()), &produced));
        result.append(units.begin(), units.begin() + produced);
        pending.erase(0, consumed);
    }
    EXPECT_EQ(pending, "");
    return result;
}

std::u16string Decode(CharSet inCharSet, const std::string& inBytes, size_t inChunk = 1 << 20)
{
    XLinuxToUnicodeConverter* converter = XLinuxToUnicodeConverter::New(inCharSet);
    EXPECT_NE(converter, nullptr) << inCharSet;
    if (converter == nullptr)
        return u"<none>";
    std::u16string result = Decode(*converter, inBytes, inChunk);
    converter->Release();
    return result;
}

TEST(XLinuxToUnicodeConverter, LegacySetsDecode)
{
    EXPECT_EQ(Decode(VTC_MacOSAnsi, "\x80"), u"\u00c4");
    EXPECT_EQ(Decode(VTC_DefaultTextExport, "\x80"), u"\u00c4");
    EXPECT_EQ(Decode(VTC_ISO_8859_1, "\x80"), u"\u0080");
    EXPECT_EQ(Decode(VTC_Win32Ansi, "\x80"), u"\u20ac");
    EXPECT_EQ(Decode(VTC_MacCE, "\x81\x9a"), Decode(VTC_MacCentralEurRoman, "\x81\x9a"));
    EXPECT_EQ(Decode(VTC_MacTraditionalChinese, "\xa4\x40"), u"\u4e00");
    EXPECT_EQ(Decode(VTC_WinTraditionalChinese, "\xa4\x40"), u"\u4e00");
    EXPECT_EQ(Decode(VTC_ShiftJIS, "\x93\xfa\x96\x7b"), u"\u65e5\u672c");
    EXPECT_EQ(Decode(VTC_Jis, "\x1b$BF|K\\\x1b(B"), u"\u65e5\u672c");
    EXPECT_EQ(Decode(VTC_EBCDIC_037, "\xc1"), u"A");
    EXPECT_EQ(Decode(VTC_KOI8_R, "\xc1"), u"\u0430");
    EXPECT_EQ(XLinuxToUnicodeConverter::New(VTC_UNKNOWN), nullptr);
    EXPECT_EQ(XLinuxToUnicodeConverter::New(static_cast<CharSet>(-1)), nullptr);
    EXPECT_EQ(Decode(VTC_MacHebrew, "\xe0 \xa0"), u"\u05d0  ");
    EXPECT_EQ(Decode(VTC_MacArabic, "\xc7"), u"\u0627");
}

// Undefined bytes give U+FFFD in every set, ICU's own sets included.
TEST(XLinuxToUnicodeConverter, UndefinedBytesGiveTheReplacementCharacter)
{
    struct Case {
        CharSet fCharSet;
        std::string fBytes;
        std::u16string fText;
    } const cases[] = {
        {VTC_ShiftJIS, "a\xa0" "b", u"a\ufffdb"},
        {VTC_ShiftJIS, "\xfd", u"\ufffd"},
        {VTC_Korean_EUC, "\xff" "a", u"\ufffda"},
        {VTC_MacJapanese, "\x82\x20" "a", u"\ufffd a"}, // a lead byte before ASCII stands alone
    };
    for (const Case& c : cases)
        EXPECT_EQ(Decode(c.fCharSet, c.fBytes), c.fText) << c.fCharSet;
}

// Regression (issue 26): the Mac Chinese and Japanese single bytes were read
// through EUC-CN and Shift_JIS, which do not have them.
TEST(XLinuxToUnicodeConverter, MacSingleBytesOfTheDoubleByteSets)
{
    EXPECT_EQ(Decode(VTC_MacJapanese, "\xa0\xfd\xfe\xff"), u"\u00a0\u00a9\u2122\u2026");
    EXPECT_EQ(Decode(VTC_MacSimplifiedChinese, "\xfd\xb0\xa1"), u"\u00a9\u554a");
    EXPECT_EQ(Decode(VTC_MacTraditionalChinese, "\xfd\xa4\x40"), u"\u00a9\u4e00");
    EXPECT_EQ(Decode(VTC_MacJapanese, "\x93\xfa\x96\x7b", 1), u"\u65e5\u672c");
}

// A byte giving more units than there is room for stays unconsumed.
TEST(XLinuxToUnicodeConverter, SequenceThatDoesNotFitStaysUnconsumed)
{
    XLinuxToUnicodeConverter* converter = XLinuxToUnicodeConverter::New(VTC_MacHebrew);
    ASSERT_NE(converter, nullptr);
    UniChar units[4] = {};
    uint32_t consumed = 99;
    int32_t produced = 99;
    EXPECT_TRUE(converter->Convert("a\x81", 2, &consumed, units, 2, &produced));
    EXPECT_EQ(consumed, 1u);
    EXPECT_EQ(produced, 1);
    EXPECT_TRUE(converter->Convert("\x81", 1, &consumed, units, 4, &produced));
    EXPECT_EQ(consumed, 1u);
    EXPECT_EQ(std::u16string(units, units + produced), u"\u05f2\u05b7");
    converter->Release();
}

struct StatefulSample {
    const char* fName;
    CharSet fCharSet;
    std::string fBytes;
    std::u16string fText;
};

const StatefulSample kStatefulSamples[] = {
    {"ISO2022JP", VTC_Jis, "ab\x1b$BF|K\\$+$J\x1b(Bcd\x1b$B4A\x1b(B.", u"ab\u65e5\u672c\u304b\u306acd\u6f22."},
    {"UTF7", VTC_UTF_7, "ab+ZeVnLDBLMGo-cd+byI. 1+-1", u"ab\u65e5\u672c\u304b\u306acd\u6f22. 1+1"},
};

// Regression (issue 26): the shift state was lost at the end of every call,
// so what followed a piece boundary came out as ASCII.
TEST(XLinuxToUnicodeConverter, ShiftStateCarriesAcrossCalls)
{
    for (const StatefulSample& sample : kStatefulSamples) {
        SCOPED_TRACE(sample.fName);
        EXPECT_EQ(Decode(sample.fCharSet, sample.fBytes), sample.fText);
        for (size_t split = 1; split < sample.fBytes.size(); ++split) {
            XLinuxToUnicodeConverter* converter = XLinuxToUnicodeConverter::New(sample.fCharSet);
            ASSERT_NE(converter, nullptr);
            // As a stream reader does: the unconsumed rest goes in front of the next piece.
            std::u16string text;
            std::string pending;
            for (const std::string& piece : {sample.fBytes.substr(0, split), sample.fBytes.substr(split)}) {
                pending += piece;
                std::vector<UniChar> units(pending.size() + 1);
                uint32_t consumed = 0;
                int32_t produced = 0;
                EXPECT_TRUE(converter->Convert(pending.data(), static_cast<uint32_t>(pending.size()), &consumed,
                                               units.data(), static_cast<int32_t>(units.size()), &produced));
                text.append(units.begin(), units.begin() + produced);
                pending.erase(0, consumed);
            }
            EXPECT_EQ(text, sample.fText) << "split at " << split;
            converter->Release();
        }
        XLinuxToUnicodeConverter* converter = XLinuxToUnicodeConverter::New(sample.fCharSet);
        EXPECT_EQ(Decode(*converter, sample.fBytes, 1), sample.fText);
        EXPECT_EQ(Decode(*converter, sample.fBytes, 3), sample.fText);
        converter->Release();
    }
}

TEST(XLinuxToUnicodeConverter, ResetStateStartsAfresh)
{
    XLinuxToUnicodeConverter* converter = XLinuxToUnicodeConverter::New(VTC_Jis);
    ASSERT_NE(converter, nullptr);
    EXPECT_EQ(Decode(*converter, "\x1b$BF|", 64), u"\u65e5");
    EXPECT_EQ(Decode(*converter, "F|", 64), u"\u65e5"); // still shifted
    converter->ResetState();
    EXPECT_EQ(Decode(*converter, "F|", 64), u"F|");
    converter->Release();
}

TEST(XLinuxToUnicodeConverter, PartialCharacterAtTheEndIsLeftForTheNextChunk)
{
    const std::string text = "a\x93\xfa" "b\x96\x7b" "c";
    EXPECT_EQ(Decode(VTC_ShiftJIS, text, 1), u"a\u65e5b\u672cc");
    EXPECT_EQ(Decode(VTC_Big5, "\xa4\x40\xa4\x41", 1), Decode(VTC_Big5, "\xa4\x40\xa4\x41"));

    XLinuxToUnicodeConverter* converter = XLinuxToUnicodeConverter::New(VTC_ShiftJIS);
    UniChar units[8];
    uint32_t consumed = 99;
    int32_t produced = 99;
    EXPECT_TRUE(converter->Convert("a\x93", 2, &consumed, units, 8, &produced));
    EXPECT_EQ(consumed, 1u);
    EXPECT_EQ(produced, 1);
    converter->Release();
}

TEST(XLinuxToUnicodeConverter, ShortDestinationGivesExactCounts)
{
    XLinuxToUnicodeConverter* converter = XLinuxToUnicodeConverter::New(VTC_ShiftJIS);
    const std::string text = "ab\x93\xfa" "c";
    UniChar units[8] = {};
    for (int32_t room = 0; room <= 4; ++room) {
        uint32_t consumed = 99;
        int32_t produced = 99;
        EXPECT_TRUE(converter->Convert(text.data(), static_cast<uint32_t>(text.size()), &consumed, units, room,
                                       &produced));
        const uint32_t expectedConsumed[] = {0, 1, 2, 4, 5};
        EXPECT_EQ(produced, room);
        EXPECT_EQ(consumed, expectedConsumed[room]) << room;
    }
    converter->Release();
}

// Text of a set with a state that ends inside a character, or holds an escape
// that is unfinished alone and illegal with the byte after it. Fed as a stream
// reader feeds it (whatever was not consumed goes in front of the rest), with
// rooms of one unit and more and in two pieces cut anywhere, every call ends
// and the text is the same; the bytes left over or a state that does not end
// the text tell that a character is unfinished. As a string, the text ends
// with one replacement character for it.
TEST(XLinuxToUnicodeConverter, TextThatEndsInsideACharacterOfASetWithAState)
{
    struct Case {
        const char* fName;
        CharSet fCharSet;
        std::string fBytes;
        std::u16string fText;
        bool fUnfinished;
    } const cases[] = {
        {"base64 run whose last unit ends inside a byte", VTC_UTF_7, "x+AGEAYg", u"xab", false},
        {"base64 run cut inside a unit", VTC_UTF_7, "x+AGEAY", u"xa", true},
        {"base64 bits left over that are not zero", VTC_UTF_7, "+AGEAYh", u"ab", true},
        {"base64 run of a unit and a half", VTC_UTF_7, "+CjUY5AvjHtAslg", u"\u0a35\u18e4\u0be3\u1ed0\u2c96", false},
        {"escape illegal with the byte after it", VTC_Jis, "a\x1b(\x1b", u"a\ufffd(", true},
        {"double-byte character cut", VTC_Jis, "\x1b$BF|F", u"\u65e5", true},
        {"escape cut", VTC_Jis, "ab\x1b$", u"ab", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fName);
        for (size_t split = 0; split < c.fBytes.size(); ++split) {
            for (const int32_t room : {1, 2, 3, 64}) {
                XLinuxToUnicodeConverter* converter = XLinuxToUnicodeConverter::New(c.fCharSet);
                ASSERT_NE(converter, nullptr);
                std::u16string text;
                std::string pending;
                for (const std::string& piece : {c.fBytes.substr(0, split), c.fBytes.substr(split)}) {
                    pending += piece;
                    for (;;) {
                        UniChar units[64];
                        uint32_t consumed = 0;
                        int32_t produced = 0;
                        ASSERT_TRUE(converter->Convert(pending.data(), static_cast<uint32_t>(pending.size()), &consumed,
                                                       units, room, &produced));
                        text.append(units, units + produced);
                        pending.erase(0, consumed);
                        if (consumed == 0 && produced == 0)
                            break;
                    }
                }
                EXPECT_EQ(text, c.fText) << "split " << split << ", room " << room;
                EXPECT_EQ(!pending.empty() || !converter->StateEndsText(), c.fUnfinished)
                    << "split " << split << ", room " << room;
                converter->Release();
            }
        }
        VString whole;
        whole.FromBlock(c.fBytes.data(), static_cast<uint32_t>(c.fBytes.size()), c.fCharSet);
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(whole.GetCPointer()),
                                 static_cast<size_t>(whole.GetLength())),
                  c.fText + (c.fUnfinished ? u"\ufffd" : u""));
    }
}

// The Mac text encodings that name the sets.
TEST(XLinuxToUnicodeConverter, CharSetToTextEncoding)
{
    const std::pair<CharSet, uint32_t> cases[] = {
        {VTC_UTF_16, 0x100},        {VTC_UTF_32, 0x0C000100},      {VTC_UTF_8, 0x08000100},
        {VTC_UTF_7, 0x04000100},    {VTC_DefaultTextExport, 0},    {VTC_MacOSAnsi, 0},
        {VTC_MacCE, 29},            {VTC_MacCentralEurRoman, 29},  {VTC_ISO_8859_1, 0x201},
        {VTC_ISO_8859_15, 0x20F},   {VTC_WinTraditionalChinese, 0x423}, {VTC_DOS_437, 0x400},
        {VTC_UNKNOWN, 0xFFFF},      {static_cast<CharSet>(-1), 0xFFFF}, {VTC_UTF_16_BIGENDIAN, 0xFFFF},
    };
    for (const auto& [charSet, encoding] : cases)
        EXPECT_EQ(XLinuxToUnicodeConverter::CharSetToTextEncoding(charSet), encoding) << charSet;
}

} // namespace
} // namespace qurn
