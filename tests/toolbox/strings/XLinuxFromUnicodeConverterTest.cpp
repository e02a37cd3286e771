// Tests of the legacy character sets encoded through ICU.
#include "XLinuxFromUnicodeConverter.h"

#include "VCppMemMgr.h"
#include "VString.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// A whole text written by ConvertRealloc: its bytes and the count of its
// characters written as the set's substitute.
struct Written {
    bool fOK = false;
    std::string fBytes;
    uint32_t fSubstituted = 0;
};

Written WriteWhole(CharSet inCharSet, const std::u16string& inText)
{
    Written result;
    XLinuxFromUnicodeConverter* converter = XLinuxFromUnicodeConverter::New(inCharSet);
    EXPECT_NE(converter, nullptr) << inCharSet;
    if (converter == nullptr)
        return result;
    void* buffer = nullptr;
    uint32_t used = 0;
    result.fSubstituted = 12345;
    result.fOK = converter->ConvertRealloc(reinterpret_cast<const UniChar*>(inText.data()),
                                           static_cast<int32_t>(inText.size()), buffer, used, 0, &result.fSubstituted);
    if (buffer != nullptr) {
        result.fBytes.assign(static_cast<const char*>(buffer), used);
        VCppMemMgr::GetProcessMemMgr()->Free(buffer);
    }
    converter->Release();
    return result;
}

// Regression test for issue 110 (item 8): a character a legacy set lacks was
// written as another one by ICU's fallback mappings (© as a control byte in
// ISO-8859-2, ² as "2" in Mac Roman) or as nothing (the invisible ones). It is
// the set's substitute now, and counted.
TEST(XLinuxFromUnicodeConverter, ACharacterTheSetLacksIsTheSubstituteAndCounted)
{
    const struct {
        const char* fName;
        CharSet fCharSet;
        std::u16string fText;
        std::string fBytes;
        uint32_t fSubstituted;
    } rows[] = {
        {"copyright in Latin-2", VTC_ISO_8859_2, u"\u00a9", "?", 1},
        {"bullet in Latin-2", VTC_ISO_8859_2, u"a\u2022b", "a?b", 1},
        {"pilcrow in Latin-2", VTC_ISO_8859_2, u"\u00b6", "?", 1},
        {"Latin-2 holds its own", VTC_ISO_8859_2, u"\u0104\u00e4", "\xa1\xe4", 0},
        {"superscript two in Mac Roman", VTC_MacOSAnsi, u"x\u00b2", "x?", 1},
        {"times in Mac Roman", VTC_DefaultTextExport, u"2\u00d73", "2?3", 1},
        {"invisible ones in Mac Roman", VTC_MacOSAnsi, u"a\u200b\ufeff\u2060b", "a???b", 3},
        {"zero width space in Shift_JIS", VTC_ShiftJIS, u"\u200b", "?", 1},
        {"byte order mark in ISO-2022-JP", VTC_Jis, u"\ufeff\u65e5", "?\x1b$BF|\x1b(B", 1},
        {"EBCDIC writes its own question mark", VTC_EBCDIC_037, u"A\u4e00", "\xc1\x6f", 1},
        {"a private-use character by ICU's fallback", VTC_MacGreek, u"\uf8a0", "?", 1},
        {"another private-use one", VTC_ShiftJIS, u"\uf86f", "?", 1},
        {"a private-use one after a block of units", VTC_MacGreek, u"abcdefghij\uf8a0k", "abcdefghij?k", 1},
        {"a private-use one the set holds", VTC_MacOSAnsi, u"\uf8ff", "\xf0", 0}, // the Apple logo
        {"plane 15", VTC_ShiftJIS, u"a\U000F0000", "a?", 1},
        {"a lone surrogate", VTC_ISO_8859_1, u"a\xdc00", "a?", 1},
        {"an emoji is one character", VTC_KOI8_R, u"\U0001F600", "?", 1},
        {"own Mac table", VTC_MacHebrew, u"\u05d0\u200b\u00b2", "\xe0??", 2},
        {"own double-byte Mac table", VTC_MacJapanese, u"\u65e5\u2060", "\x93\xfa?", 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fName);
        const Written whole = WriteWhole(row.fCharSet, row.fText);
        EXPECT_TRUE(whole.fOK);
        EXPECT_EQ(whole.fBytes, row.fBytes);
        EXPECT_EQ(whole.fSubstituted, row.fSubstituted);
        // Pieces write the same bytes, without a count.
        EXPECT_EQ(Encode(row.fCharSet, row.fText).fBytes, row.fBytes);
    }
}

// Every character of the BMP, written in each legacy set at once: each reads
// back as itself or as the substitute, and the substitutes are exactly those
// counted. No character is written as another one or as nothing.
TEST(XLinuxFromUnicodeConverter, EveryCharacterReadsBackAsItselfOrAsACountedSubstitute)
{
    std::u16string text;
    for (char32_t c = 1; c <= 0xFFFF; ++c) {
        if (c != u'?' && (c < 0xD800 || c > 0xDFFF))
            text.push_back(static_cast<char16_t>(c));
    }
    const CharSet sets[] = {
        VTC_DefaultTextExport, VTC_US_ASCII, VTC_EBCDIC_037, VTC_DOS_437, VTC_MacOSAnsi, VTC_Win32Ansi,
        VTC_MacCentralEurRoman, VTC_WinLatin2, VTC_MacCyrillic, VTC_WinCyrillic, VTC_MacGreek, VTC_WinGreek,
        VTC_MacTurkish, VTC_WinTurkish, VTC_MacArabic, VTC_WinArabic, VTC_MacHebrew, VTC_WinHebrew, VTC_MacCE,
        VTC_WinBaltic, VTC_MacSimplifiedChinese, VTC_GBK, VTC_MacTraditionalChinese, VTC_WinTraditionalChinese,
        VTC_MacJapanese, VTC_ShiftJIS, VTC_Jis, VTC_Big5, VTC_Korean_EUC, VTC_KOI8_R, VTC_ISO_8859_1,
        VTC_ISO_8859_2, VTC_ISO_8859_3, VTC_ISO_8859_4, VTC_ISO_8859_5, VTC_ISO_8859_6, VTC_ISO_8859_7,
        VTC_ISO_8859_8, VTC_ISO_8859_9, VTC_ISO_8859_10, VTC_ISO_8859_13, VTC_GB2312, VTC_GB2312_80,
        VTC_ISO_8859_15, VTC_Windows31J,
    };
    for (const CharSet charSet : sets) {
        SCOPED_TRACE(charSet);
        const Written whole = WriteWhole(charSet, text);
        ASSERT_TRUE(whole.fOK);
        VString back;
        back.FromBlock(whole.fBytes.data(), static_cast<uint32_t>(whole.fBytes.size()), charSet);
        ASSERT_EQ(back.GetLength(), static_cast<int32_t>(text.size()));
        uint32_t questionMarks = 0;
        std::vector<uint32_t> others;
        for (size_t i = 0; i < text.size(); ++i) {
            const UniChar read = back.GetCPointer()[i];
            if (read == u'?')
                ++questionMarks;
            else if (read != text[i] && others.size() < 8)
                others.push_back(text[i]);
        }
        EXPECT_TRUE(others.empty()) << "read back as other characters, from U+" << std::hex << others.front();
        EXPECT_EQ(questionMarks, whole.fSubstituted);
        EXPECT_GT(whole.fSubstituted, 0u);
    }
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
