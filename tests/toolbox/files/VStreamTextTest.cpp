// Text on streams: character sets from leading bytes, byte-order marks,
// reading all text, a count of units, lines and tab-separated records, and
// writing (formatted) text.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "VArrayString.h"
#include "VConstPtrStream.h"
#include "VFromUnicodeConverter.h"
#include "VPtrStream.h"
#include "VString.h"
#include "VTextConverters.h"
#include "VToUnicodeConverter.h"
#include "VValueText_p.h"

namespace qurn {
namespace {

using Bytes = std::vector<uint8_t>;

std::string Text(const VString& inText) { return valuetext_p::ToUTF8(inText); }

Bytes Utf8(const std::string& inText) { return Bytes(inText.begin(), inText.end()); }

// A reading stream over bytes, in a character set.
class Reader {
public:
    explicit Reader(Bytes inBytes, CharSet inCharSet = VTC_UTF_8)
        : fBytes(std::move(inBytes)), fStream(fBytes.data(), static_cast<uint32_t>(fBytes.size()))
    {
        fStream.SetCharSet(inCharSet);
        fStream.OpenReading();
    }
    ~Reader() { fStream.CloseReading(); }
    VStream& operator*() { return fStream; }
    VStream* operator->() { return &fStream; }

private:
    Bytes fBytes;
    VConstPtrStream fStream;
};

// What a writing stream in a character set and mode makes of some writes.
template <class Writes>
Bytes Written(CharSet inCharSet, ECarriageReturnMode inMode, Writes inWrites)
{
    VPtrStream stream;
    stream.SetCharSet(inCharSet);
    stream.SetCarriageReturnMode(inMode);
    stream.OpenWriting();
    inWrites(stream);
    stream.CloseWriting(true);
    const uint8_t* p = static_cast<const uint8_t*>(stream.GetDataPtr());
    return p == nullptr ? Bytes() : Bytes(p, p + stream.GetDataSize());
}

// The text in a character set, as bytes.
Bytes Encoded(const std::string& inUTF8, CharSet inCharSet)
{
    return Written(inCharSet, eCRM_NATIVE, [&](VStream& s) { EXPECT_EQ(s.PutText(VString(inUTF8.c_str())), VE_OK); });
}

TEST(VStreamText, CharSetFromLeadingBytes)
{
    struct Case {
        Bytes fBytes;
        CharSet fDefault;
        CharSet fExpected;
        int64_t fPosition;
        VError fResult;
    };
    const std::vector<Case> cases = {
        {{0xEF, 0xBB, 0xBF, 0x41}, VTC_UTF_16_BIGENDIAN, VTC_UTF_8, 3, VE_OK},
        {{0xFF, 0xFE, 0x41, 0x00, 0x42, 0x00}, VTC_UTF_16_BIGENDIAN, VTC_UTF_16, 2, VE_OK},
        {{0x41, 0x00, 0x42, 0x00}, VTC_UTF_16_BIGENDIAN, VTC_UTF_16, 0, VE_OK},
        {{0x00, 0x41, 0x00, 0x42}, VTC_UTF_8, VTC_UTF_16_BIGENDIAN, 0, VE_OK},
        {{0xFE, 0xFF, 0x00, 0x41}, VTC_UTF_8, VTC_UTF_16_BIGENDIAN, 2, VE_OK},
        {{0xFF, 0xFE, 0x00, 0x00, 0x41, 0, 0, 0}, VTC_UTF_8, VTC_UTF_32, 4, VE_OK},
        {{0x00, 0x00, 0xFE, 0xFF}, VTC_UTF_8, VTC_UTF_32_BIGENDIAN, 4, VE_OK},
        {{0x61, 0x62, 0x63, 0x64}, VTC_UTF_16, VTC_UTF_8, 0, VE_OK},
        {{0x61, 0x62, 0x63, 0x64}, VTC_DefaultTextExport, VTC_DefaultTextExport, 0, VE_OK},
        {{0x61, 0x62}, VTC_UTF_16, VTC_UTF_16, 0, VE_OK},
        {{0xEF, 0xBB, 0xBF}, VTC_UTF_16, VTC_DefaultTextExport, 3, VE_STREAM_EOF}, // only a mark: kept
        {{}, VTC_UTF_16, VTC_DefaultTextExport, 0, VE_STREAM_EOF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "bytes " << c.fBytes.size() << " first " << (c.fBytes.empty() ? -1 : c.fBytes[0]));
        Reader reader(c.fBytes, VTC_DefaultTextExport);
        EXPECT_EQ(reader->GuessCharSetFromLeadingBytes(c.fDefault), c.fResult);
        EXPECT_EQ(reader->GetCharSet(), c.fExpected);
        EXPECT_EQ(reader->GetPos(), c.fPosition);
    }
}

TEST(VStreamText, ByteOrderMarks)
{
    const std::vector<std::pair<CharSet, Bytes>> cases = {
        {VTC_UTF_16_BIGENDIAN, {0xFE, 0xFF}},     {VTC_UTF_16, {0xFF, 0xFE}},
        {VTC_UTF_32_BIGENDIAN, {0, 0, 0xFE, 0xFF}}, {VTC_UTF_32, {0xFF, 0xFE, 0, 0}},
        {VTC_UTF_8, {0xEF, 0xBB, 0xBF}},           {VTC_WCHAR_T, {}},
        {VTC_US_ASCII, {}},
    };
    for (const auto& [charSet, mark] : cases)
        EXPECT_EQ(Written(charSet, eCRM_NATIVE, [](VStream& s) { s.WriteBOM(); }), mark) << charSet;
}

TEST(VStreamText, WritingText)
{
    const VString text("a\nb");
    EXPECT_EQ(Written(VTC_UTF_8, eCRM_CRLF, [&](VStream& s) { s.PutText(text); }), (Bytes{0x61, 0x0D, 0x0A, 0x62}));
    EXPECT_EQ(Written(VTC_UTF_8, eCRM_NATIVE, [&](VStream& s) { s.PutText(text); }), (Bytes{0x61, 0x0A, 0x62}));
    EXPECT_EQ(Written(VTC_UTF_8, eCRM_CR, [&](VStream& s) { s.PutText(text); }), (Bytes{0x61, 0x0D, 0x62}));
    EXPECT_EQ(Written(VTC_UTF_16_BIGENDIAN, eCRM_NATIVE, [&](VStream& s) { s.PutText(VString("é")); }),
              (Bytes{0x00, 0xE9}));
    EXPECT_EQ(Written(VTC_UTF_8, eCRM_NATIVE, [](VStream& s) { s.PutPrintf("%d-%s", 42, "x"); }), Utf8("42-x"));

    VPtrStream reading;
    EXPECT_EQ(reading.PutText(text), VE_STREAM_NOT_FOR_WRITE);
}

TEST(VStreamText, Lines)
{
    const Bytes bytes = {0x61, 0x0D, 0x0A, 0x62, 0x0D, 0x63, 0x0A, 0x64};
    for (bool keep : {false, true}) {
        Reader reader(bytes);
        VString line;
        const char* expected[] = {"a", "b", "c"};
        for (const char* e : expected) {
            EXPECT_EQ(reader->GetTextLine(line, keep), VE_OK);
            EXPECT_EQ(Text(line), std::string(e) + (keep ? "\r" : ""));
        }
        EXPECT_EQ(reader->GetTextLine(line, keep), VE_OK);
        EXPECT_EQ(Text(line), std::string("d") + (keep ? "\r" : ""));
        EXPECT_EQ(reader->GetTextLine(line, keep), VE_STREAM_EOF);
        EXPECT_EQ(Text(line), "");
    }

    // A given line end, kept as itself.
    Reader semicolons(Utf8("a;b\n;c"));
    VString line;
    EXPECT_EQ(semicolons->GetTextLine(line, true, u';'), VE_OK);
    EXPECT_EQ(Text(line), "a;");
    EXPECT_EQ(semicolons->GetTextLine(line, false, u';'), VE_OK);
    EXPECT_EQ(Text(line), "b\n");

    // A CR that ends a 256-byte block and its LF in the next: one line end.
    std::string across(255, 'x');
    across += "\r\nnext";
    Reader blocks(Utf8(across));
    EXPECT_EQ(blocks->GetTextLine(line), VE_OK);
    EXPECT_EQ(line.GetLength(), 255);
    EXPECT_EQ(blocks->GetTextLine(line), VE_OK);
    EXPECT_EQ(Text(line), "next");
}

TEST(VStreamText, LongLinesComeBackWhole)
{
    // 1000 characters of two, three and four bytes in UTF-8: many cut by the
    // 256-byte blocks. U+010A and U+0D0A carry the bytes of LF and CR in
    // their UTF-32 and UTF-16 forms.
    std::string line;
    const char* pieces[] = {"é", "€", "😀", "Ċ", "ഊ"};
    for (int i = 0; i < 1000; ++i)
        line += pieces[i % 5];
    const std::string text = line + "\n" + line + "\r\nend";
    for (CharSet charSet :
         {VTC_UTF_8, VTC_UTF_16, VTC_UTF_16_BIGENDIAN, VTC_UTF_32, VTC_UTF_32_BIGENDIAN, VTC_WCHAR_T}) {
        SCOPED_TRACE(charSet);
        Reader reader(Encoded(text, charSet), charSet);
        VString read;
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(reader->GetTextLine(read), VE_OK);
            EXPECT_EQ(Text(read), line);
        }
        ASSERT_EQ(reader->GetTextLine(read), VE_OK);
        EXPECT_EQ(Text(read), "end");
    }
}

TEST(VStreamText, TabSeparatedRecords)
{
    Reader reader(Utf8("x\t\ty\n\nlast\t"));
    VArrayString fields;
    VString field;
    EXPECT_EQ(reader->GetTTRLine(fields), VE_OK);
    ASSERT_EQ(fields.GetCount(), 3);
    const char* expected[] = {"x", "", "y"};
    for (int32_t i = 1; i <= 3; ++i) {
        fields.GetString(field, i);
        EXPECT_EQ(Text(field), expected[i - 1]);
    }
    EXPECT_EQ(reader->GetTTRLine(fields), VE_OK);
    EXPECT_EQ(fields.GetCount(), 1);
    EXPECT_EQ(reader->GetTTRLine(fields), VE_OK);
    EXPECT_EQ(fields.GetCount(), 2);
    EXPECT_EQ(reader->GetTTRLine(fields), VE_STREAM_EOF);
    EXPECT_EQ(fields.GetCount(), 1);
}

TEST(VStreamText, AllTheText)
{
    // Characters across the 4096-byte passes come back whole.
    std::string text = "start ";
    for (int i = 0; i < 3000; ++i)
        text += "€";
    Reader reader(Utf8(text));
    VString read("before:");
    EXPECT_EQ(reader->GetText(read), VE_OK);
    EXPECT_EQ(Text(read), "before:" + text);

    // Bytes that end inside a character.
    Bytes cut = Utf8("ab€");
    cut.pop_back();
    Reader broken(cut);
    read.Clear();
    EXPECT_EQ(broken->GetText(read), VE_STREAM_TEXT_CONVERSION_FAILURE);
    EXPECT_EQ(Text(read), "ab");
}

TEST(VStreamText, ACountOfUnits)
{
    Reader reader(Utf8("é€😀xyz"));
    VString read;
    EXPECT_EQ(reader->GetText(read, 2), VE_OK);
    EXPECT_EQ(Text(read), "é€");
    EXPECT_EQ(reader->GetPos(), 5); // nothing read beyond the two characters stays read
    // One unit wanted, a character of two: the pair comes whole, with or
    // without the allow-more flag, so a reader that takes one unit at a time
    // until an error gets every character and ends.
    EXPECT_EQ(reader->GetText(read, 1), VE_OK);
    EXPECT_EQ(Text(read), "é€😀");
    EXPECT_EQ(reader->GetText(read, 10), VE_STREAM_EOF);
    EXPECT_EQ(Text(read), "é€😀xyz");
    for (const bool allowMore : {false, true}) {
        Reader oneByOne(Utf8("a😀😀b"));
        read.Clear();
        int calls = 0;
        while (oneByOne->GetText(read, 1, allowMore) == VE_OK && ++calls < 100) {
        }
        EXPECT_EQ(Text(read), "a😀😀b") << allowMore;
        EXPECT_LT(calls, 100) << allowMore;
    }

    // A last byte that makes no unit: the units before it, then 210.
    Reader utf16({0x61, 0x00, 0x62, 0x00, 0x63}, VTC_UTF_16);
    read.Clear();
    EXPECT_EQ(utf16->GetText(read, 5), VE_STREAM_TEXT_CONVERSION_FAILURE);
    EXPECT_EQ(Text(read), "ab");
    EXPECT_EQ(utf16->GetPos(), 4);

    Reader bigEndian({0x00, 0x61, 0x00, 0x62}, VTC_UTF_16_BIGENDIAN);
    read.Clear();
    EXPECT_EQ(bigEndian->GetText(read, 1), VE_OK);
    EXPECT_EQ(Text(read), "a");
}

// Random text with characters of one, two, three and four UTF-8 bytes, those
// above U+FFFF (a surrogate pair) frequent, never a lone surrogate.
VString RandomText(std::mt19937& ioRandom, int inCharacters)
{
    VString text;
    for (int i = 0; i < inCharacters; ++i) {
        uint32_t c = 0;
        switch (ioRandom() % 4) {
        case 0:
            c = 0x20 + ioRandom() % 0x5F;
            break;
        case 1:
            c = 0xA0 + ioRandom() % 0x700;
            break;
        case 2:
            c = 0x3000 + ioRandom() % 0xA000; // below the surrogates
            break;
        default:
            c = 0x10000 + ioRandom() % 0x100000;
            break;
        }
        if (c >= 0x10000) {
            text.AppendUniChar(static_cast<UniChar>(0xD800 + ((c - 0x10000) >> 10)));
            text.AppendUniChar(static_cast<UniChar>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            text.AppendUniChar(static_cast<UniChar>(c));
        }
    }
    return text;
}

// Every set that streams read, one unit at a time (with and without the
// allow-more flag) and a few at a time, gives what reading the whole text
// gives, and the reader ends at the end of the data.
TEST(VStreamText, ReadingAFewUnitsAtATimeGivesTheWholeTextAndEnds)
{
    std::mt19937 random(20240611);
    const CharSet sets[] = {VTC_UTF_16_BIGENDIAN, VTC_UTF_16,  VTC_UTF_32_BIGENDIAN, VTC_UTF_32,
                            VTC_UTF_32_RAW_SWAPPED, VTC_WCHAR_T, VTC_UTF_8,            VTC_UTF_7};
    for (int round = 0; round < 40; ++round) {
        const VString text = RandomText(random, 1 + static_cast<int>(random() % 60));
        for (const CharSet charSet : sets) {
            SCOPED_TRACE(testing::Message() << "set " << charSet << ", round " << round);
            const Bytes bytes = Written(charSet, eCRM_NATIVE, [&](VStream& s) { EXPECT_EQ(s.PutText(text), VE_OK); });
            Reader whole(bytes, charSet);
            VString all;
            ASSERT_EQ(whole->GetText(all), VE_OK);
            ASSERT_TRUE(all.EqualToStringRaw(text)) << Text(all);
            for (const int32_t count : {1, 2, 3}) {
                for (const bool allowMore : {false, true}) {
                    Reader reader(bytes, charSet);
                    VString read;
                    VError status = VE_OK;
                    int calls = 0;
                    const int most = 2 * text.GetLength() + 4;
                    while (calls < most && (status = reader->GetText(read, count, allowMore)) == VE_OK)
                        ++calls;
                    EXPECT_LT(calls, most) << "count " << count << ", allow more " << allowMore;
                    EXPECT_EQ(status, VE_STREAM_EOF);
                    EXPECT_TRUE(read.EqualToStringRaw(all)) << Text(read) << " / count " << count;
                }
            }
        }
    }
}

// What reading gives: the text and the status that ended it (a count of 0
// reads the whole text at once).
struct TextRead {
    VString fText;
    VError fStatus = VE_OK;
};

TextRead ReadText(const Bytes& inBytes, CharSet inCharSet, int32_t inCount, bool inAllowMore)
{
    Reader reader(inBytes, inCharSet);
    TextRead result;
    if (inCount == 0) {
        result.fStatus = reader->GetText(result.fText);
        return result;
    }
    const int most = static_cast<int>(inBytes.size()) + 4;
    int calls = 0;
    while (calls++ < most && (result.fStatus = reader->GetText(result.fText, inCount, inAllowMore)) == VE_OK) {
    }
    return result;
}

// Bytes that make no character and the text that comes before them in one
// set: reading the bytes gives that text, then 210.
struct BadText {
    Bytes fBytes;
    VString fBefore;
};

// Random text in the set, then what ends it (`inEnd` appends the bytes and
// the text they still give before their bad bytes).
template <class End>
BadText TextThenBadEnd(std::mt19937& ioRandom, CharSet inCharSet, End inEnd)
{
    const VString text = RandomText(ioRandom, static_cast<int>(ioRandom() % 30));
    BadText bad;
    bad.fBytes = Written(inCharSet, eCRM_NATIVE, [&](VStream& s) { EXPECT_EQ(s.PutText(text), VE_OK); });
    // What the set makes of the text (a set that lacks a character writes a
    // substitute for it).
    Reader reader(bad.fBytes, inCharSet);
    EXPECT_EQ(reader->GetText(bad.fBefore), VE_OK);
    inEnd(bad);
    return bad;
}

// A value of UTF-32 that is no character (a surrogate's, or one above
// U+10FFFF) after random text and before more, sometimes with a second one.
BadText ValueThatIsNoCharacter(std::mt19937& ioRandom, CharSet inCharSet)
{
    return TextThenBadEnd(ioRandom, inCharSet, [&](BadText& ioBad) {
        const uint32_t value =
            ioRandom() % 2 == 0 ? 0xD800 + ioRandom() % 0x800 : 0x110000 + ioRandom() % 0xFFEF0000u;
        Bytes valueBytes(4);
        for (int i = 0; i < 4; ++i) {
            const int shift = inCharSet == VTC_UTF_32_BIGENDIAN ? 8 * (3 - i) : 8 * i;
            valueBytes[static_cast<size_t>(i)] = static_cast<uint8_t>(value >> shift);
        }
        const VString after = RandomText(ioRandom, static_cast<int>(ioRandom() % 20));
        const Bytes rest = Written(inCharSet, eCRM_NATIVE, [&](VStream& s) { EXPECT_EQ(s.PutText(after), VE_OK); });
        ioBad.fBytes.insert(ioBad.fBytes.end(), valueBytes.begin(), valueBytes.end());
        ioBad.fBytes.insert(ioBad.fBytes.end(), rest.begin(), rest.end());
        if (ioRandom() % 3 == 0)
            ioBad.fBytes.insert(ioBad.fBytes.end(), valueBytes.begin(), valueBytes.end());
    });
}

// The data ends inside a unit of 2 or 4 bytes: 1 to size - 1 random bytes.
BadText CutUnit(std::mt19937& ioRandom, CharSet inCharSet, uint32_t inUnitSize)
{
    return TextThenBadEnd(ioRandom, inCharSet, [&](BadText& ioBad) {
        for (uint32_t n = 1 + ioRandom() % (inUnitSize - 1); n > 0; --n)
            ioBad.fBytes.push_back(static_cast<uint8_t>(ioRandom()));
    });
}

// The data ends inside a character of UTF-8 of two, three or four bytes.
BadText CutUTF8Character(std::mt19937& ioRandom, CharSet inCharSet)
{
    return TextThenBadEnd(ioRandom, inCharSet, [&](BadText& ioBad) {
        const char* characters[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
        const std::string character = characters[ioRandom() % 3];
        const size_t kept = 1 + ioRandom() % (character.size() - 1);
        ioBad.fBytes.insert(ioBad.fBytes.end(), character.begin(), character.begin() + kept);
    });
}

// The data ends after the lead byte of a double-byte character.
BadText LeadByteAtTheEnd(std::mt19937& ioRandom, CharSet inCharSet, std::vector<uint8_t> inLeads)
{
    return TextThenBadEnd(ioRandom, inCharSet,
                          [&](BadText& ioBad) { ioBad.fBytes.push_back(inLeads[ioRandom() % inLeads.size()]); });
}

// ISO-2022-JP: the data ends inside an escape sequence or, in the two-byte
// state, inside a character.
BadText CutEscapeOrCharacter(std::mt19937& ioRandom, CharSet inCharSet)
{
    return TextThenBadEnd(ioRandom, inCharSet, [&](BadText& ioBad) {
        const char* ends[] = {"\x1b", "\x1b$", "\x1b(", "\x1b$B\x30"};
        const std::string end = ends[ioRandom() % 4];
        ioBad.fBytes.insert(ioBad.fBytes.end(), end.begin(), end.end());
    });
}

// UTF-7: a base64 run that the data ends inside a unit (one or two base64
// characters more than its whole units take), or whose bits left over after
// its last unit are not zero. The whole units come before the bad bytes.
BadText CutBase64Run(std::mt19937& ioRandom, CharSet inCharSet)
{
    return TextThenBadEnd(ioRandom, inCharSet, [&](BadText& ioBad) {
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const int units = static_cast<int>(ioRandom() % 5);
        std::vector<int> values; // 6 bits each
        uint32_t bits = 0;
        int count = 0;
        for (int i = 0; i < units; ++i) {
            const UniChar unit = static_cast<UniChar>(0x100 + ioRandom() % 0xD700);
            ioBad.fBefore.AppendUniChar(unit);
            bits = bits << 16 | unit;
            count += 16;
            for (; count >= 6; count -= 6)
                values.push_back(static_cast<int>(bits >> (count - 6) & 0x3F));
        }
        if (count > 0) // the last bits of the last unit, and zeros
            values.push_back(static_cast<int>(bits << (6 - count) & 0x3F));
        if (count > 0 && ioRandom() % 2 == 0) {
            values.back() |= 1 + static_cast<int>(ioRandom() % ((1u << (6 - count)) - 1)); // not zero
        } else {
            for (uint32_t more = 1 + ioRandom() % 2; more > 0; --more)
                values.push_back(static_cast<int>(ioRandom() % 64));
        }
        ioBad.fBytes.push_back('+');
        for (const int value : values)
            ioBad.fBytes.push_back(static_cast<uint8_t>(alphabet[value]));
    });
}

// Bytes that make no character end the text in every set that has them: what
// comes before them is read, in as many calls as the count needs, then 210;
// never end of data before them, and nothing after them. Whole reads and
// counts of 1 to 100, on random texts with bad bytes suited to each set (for
// UTF-32 a value that is no character, anywhere; in the sets of characters of
// several bytes, a character that the data cuts).
TEST(VStreamText, TextEndsBeforeTheFirstValueThatMakesNoCharacter)
{
    using Maker = std::function<BadText(std::mt19937&, CharSet)>;
    const std::vector<uint8_t> chineseLeads = {0xB0, 0xC4, 0xD2};
    const std::vector<uint8_t> japaneseLeads = {0x88, 0x93, 0xE0};
    auto unitOf = [](uint32_t inSize) {
        return [inSize](std::mt19937& r, CharSet c) { return CutUnit(r, c, inSize); };
    };
    auto leads = [](const std::vector<uint8_t>& inLeads) {
        return [inLeads](std::mt19937& r, CharSet c) { return LeadByteAtTheEnd(r, c, inLeads); };
    };
    const std::vector<std::pair<CharSet, Maker>> cases = {
        {VTC_UTF_32_BIGENDIAN, ValueThatIsNoCharacter},
        {VTC_UTF_32, ValueThatIsNoCharacter},
        {VTC_UTF_32_BIGENDIAN, unitOf(4)},
        {VTC_UTF_32, unitOf(4)},
        {VTC_UTF_32_RAW_SWAPPED, unitOf(4)},
        {VTC_WCHAR_T, unitOf(4)},
        {VTC_UTF_16_BIGENDIAN, unitOf(2)},
        {VTC_UTF_16, unitOf(2)},
        {VTC_UTF_8, CutUTF8Character},
        {VTC_UTF_7, CutBase64Run},
        {VTC_Jis, CutEscapeOrCharacter},
        {VTC_ShiftJIS, leads(japaneseLeads)},
        {VTC_Windows31J, leads(japaneseLeads)},
        {VTC_MacJapanese, leads(japaneseLeads)},
        {VTC_GBK, leads(chineseLeads)},
        {VTC_GB2312, leads(chineseLeads)},
        {VTC_GB2312_80, leads(chineseLeads)},
        {VTC_MacSimplifiedChinese, leads(chineseLeads)},
        {VTC_Big5, leads(chineseLeads)},
        {VTC_WinTraditionalChinese, leads(chineseLeads)},
        {VTC_MacTraditionalChinese, leads(chineseLeads)},
        {VTC_Korean_EUC, leads(chineseLeads)},
    };
    std::mt19937 random(20261216);
    for (const auto& [charSet, make] : cases) {
        for (int round = 0; round < 12; ++round) {
            BadText bad;
            if (round == 0 && charSet == VTC_UTF_32) {
                // a 😀 b <0x110000> c 😁 d
                bad.fBefore = VString("a\xF0\x9F\x98\x80" "b");
                bad.fBytes = Encoded("a\xF0\x9F\x98\x80" "b", charSet);
                const Bytes rest = Encoded("c\xF0\x9F\x98\x81" "d", charSet);
                bad.fBytes.insert(bad.fBytes.end(), {0x00, 0x00, 0x11, 0x00});
                bad.fBytes.insert(bad.fBytes.end(), rest.begin(), rest.end());
            } else {
                bad = make(random, charSet);
            }
            SCOPED_TRACE(testing::Message() << "set " << charSet << ", round " << round << ", text before "
                                            << Text(bad.fBefore) << ", " << bad.fBytes.size() << " bytes");
            for (int32_t count = 0; count <= 100; ++count) {
                const bool allowMore = count % 2 == 1;
                const TextRead got = ReadText(bad.fBytes, charSet, count, allowMore);
                if (got.fStatus != VE_STREAM_TEXT_CONVERSION_FAILURE || !got.fText.EqualToStringRaw(bad.fBefore)) {
                    const char* status = got.fStatus == VE_OK                               ? "0"
                                         : got.fStatus == VE_STREAM_EOF                       ? "end of data"
                                         : got.fStatus == VE_STREAM_TEXT_CONVERSION_FAILURE ? "210"
                                                                                            : "another error";
                    ADD_FAILURE() << "count " << count << " (0: whole), allow more " << allowMore << ": " << status
                                  << ", text " << Text(got.fText);
                    break;
                }
            }
        }
    }
}

// The sets that streams read: those with characters of several bytes (or a
// shift state), and those of one byte a character.
const std::vector<CharSet> kSetsOfSeveralBytes = {
    VTC_UTF_16_BIGENDIAN, VTC_UTF_16, VTC_UTF_32_BIGENDIAN, VTC_UTF_32, VTC_UTF_32_RAW_SWAPPED, VTC_WCHAR_T,
    VTC_UTF_8, VTC_UTF_7, VTC_MacSimplifiedChinese, VTC_GBK, VTC_MacTraditionalChinese,
    VTC_WinTraditionalChinese, VTC_MacJapanese, VTC_ShiftJIS, VTC_Jis, VTC_Big5, VTC_Korean_EUC, VTC_GB2312,
    VTC_GB2312_80, VTC_Windows31J};
const std::vector<CharSet> kSetsOfOneByte = {
    VTC_DefaultTextExport, VTC_US_ASCII, VTC_EBCDIC_037, VTC_DOS_437, VTC_MacOSAnsi, VTC_Win32Ansi,
    VTC_MacCentralEurRoman, VTC_WinLatin2, VTC_MacCyrillic, VTC_WinCyrillic, VTC_MacGreek, VTC_WinGreek,
    VTC_MacTurkish, VTC_WinTurkish, VTC_MacArabic, VTC_WinArabic, VTC_MacHebrew, VTC_WinHebrew, VTC_MacCE,
    VTC_WinBaltic, VTC_KOI8_R, VTC_ISO_8859_1, VTC_ISO_8859_2, VTC_ISO_8859_3, VTC_ISO_8859_4,
    VTC_ISO_8859_5, VTC_ISO_8859_6, VTC_ISO_8859_7, VTC_ISO_8859_8, VTC_ISO_8859_9, VTC_ISO_8859_10,
    VTC_ISO_8859_13, VTC_ISO_8859_15};

std::vector<CharSet> EverySet()
{
    std::vector<CharSet> sets = kSetsOfSeveralBytes;
    sets.insert(sets.end(), kSetsOfOneByte.begin(), kSetsOfOneByte.end());
    return sets;
}

bool IsUnicodeForm(CharSet inCharSet) { return inCharSet >= VTC_UTF_16_BIGENDIAN && inCharSet <= VTC_UTF_7; }

// Every code point from U+0001, in order, in UTF-16.
const VString& EveryCodePoint()
{
    static const VString every = [] {
        VString text;
        constexpr int32_t kUnits = 0xFFFF - 0x800 + 2 * 0x100000;
        UniChar* units = text.GetCPointerForWrite(kUnits);
        int32_t at = 0;
        for (uint32_t c = 1; c <= 0x10FFFF && units != nullptr; ++c) {
            if (c >= 0xD800 && c <= 0xDFFF)
                continue;
            if (c >= 0x10000) {
                units[at++] = static_cast<UniChar>(0xD800 + ((c - 0x10000) >> 10));
                units[at++] = static_cast<UniChar>(0xDC00 + ((c - 0x10000) & 0x3FF));
            } else {
                units[at++] = static_cast<UniChar>(c);
            }
        }
        text.Validate(at);
        return text;
    }();
    return every;
}

// The sequences of bytes that the set's converter turns into three or more
// units at once, found by walking the set's code space once from its initial
// state: every byte, then one byte more after each sequence that the
// converter leaves whole for more bytes (up to four), and after the first
// that it takes without giving a unit (a shift sequence: each designation of
// ISO-2022-JP is walked with its codes). Units that hold a replacement
// character are bytes that make no character and what follows them, not one
// character. The Unicode forms hold code points, one unit or a surrogate pair
// each: their walk is a reading of every code point, which gives each back
// as itself.
std::vector<Bytes> WalkForLongCharacters(CharSet inCharSet)
{
    std::vector<Bytes> found;
    VToUnicodeConverter* converter = VTextConverters::Get()->RetainToUnicodeConverter(inCharSet);
    if (converter == nullptr) {
        ADD_FAILURE() << "no converter for set " << inCharSet;
        return found;
    }
    if (IsUnicodeForm(inCharSet)) {
        const VString& every = EveryCodePoint();
        VFromUnicodeConverter* writer = VTextConverters::Get()->RetainFromUnicodeConverter(inCharSet);
        Bytes bytes(static_cast<size_t>(every.GetLength()) * 8);
        int32_t unitsWritten = 0;
        uint32_t size = 0;
        EXPECT_TRUE(writer != nullptr && writer->ConvertToEnd(every.GetCPointer(), every.GetLength(), &unitsWritten,
                                                              bytes.data(), static_cast<uint32_t>(bytes.size()), &size))
            << "set " << inCharSet;
        if (writer != nullptr)
            writer->Release();
        VString read;
        uint32_t bytesRead = 0;
        EXPECT_TRUE(converter->ConvertString(bytes.data(), size, &bytesRead, read)) << "set " << inCharSet;
        EXPECT_TRUE(read.EqualToStringRaw(every)) << "set " << inCharSet;
        converter->ResetState();
        converter->Release();
        return found;
    }
    Bytes sequence;
    // inStart: where the character walked begins (after a shift sequence).
    std::function<void(size_t)> walk = [&](size_t inStart) {
        for (int byte = 0; byte < 256; ++byte) {
            sequence.push_back(static_cast<uint8_t>(byte));
            converter->ResetState();
            UniChar units[16];
            uint32_t consumed = 0;
            int32_t produced = 0;
            const bool converted = converter->Convert(sequence.data(), static_cast<uint32_t>(sequence.size()),
                                                      &consumed, units, 16, &produced);
            const size_t length = sequence.size() - inStart;
            if (converted && consumed == sequence.size() && produced >= 3 &&
                std::find(units, units + produced, 0xFFFD) == units + produced)
                found.push_back(sequence);
            else if (converted && consumed == 0 && produced == 0 && length < 4)
                walk(inStart);
            else if (converted && consumed == sequence.size() && produced == 0 && inStart == 0 && length < 4)
                walk(sequence.size());
            sequence.pop_back();
        }
    };
    walk(0);
    converter->ResetState();
    converter->Release();
    return found;
}

// The walk's findings, each set walked once in the process.
const std::vector<Bytes>& LongCharacters(CharSet inCharSet)
{
    static std::map<CharSet, std::vector<Bytes>> walked;
    auto entry = walked.find(inCharSet);
    if (entry == walked.end())
        entry = walked.emplace(inCharSet, WalkForLongCharacters(inCharSet)).first;
    return entry->second;
}

// Random bytes with many of the shifts and runs of UTF-7 and ISO-2022-JP
// (and of the line ends, with inLineEnds), or any bytes in the other sets;
// in a set that has characters of three or more units, some of them.
Bytes RandomBytes(std::mt19937& ioRandom, CharSet inCharSet, size_t inCount, bool inLineEnds)
{
    std::string alphabet = inCharSet == VTC_UTF_7 ? std::string("++-AAZgh19/ \x80")
                           : inCharSet == VTC_Jis ? std::string("\x1b\x1b$$B@((J0!a\x80")
                                                  : std::string();
    if (inLineEnds && !alphabet.empty())
        alphabet += "\r\n\n";
    Bytes bytes(inCount);
    for (uint8_t& byte : bytes)
        byte = alphabet.empty() ? static_cast<uint8_t>(ioRandom())
                                : static_cast<uint8_t>(alphabet[ioRandom() % alphabet.size()]);
    static const std::vector<Bytes> none;
    const std::vector<Bytes>& longOnes = IsUnicodeForm(inCharSet) ? none : LongCharacters(inCharSet);
    for (uint32_t n = longOnes.empty() ? 0 : ioRandom() % 4; n > 0; --n) {
        const Bytes& character = longOnes[ioRandom() % longOnes.size()];
        bytes.insert(bytes.begin() + static_cast<ptrdiff_t>(ioRandom() % (bytes.size() + 1)), character.begin(),
                     character.end());
    }
    return bytes;
}

// In every set, counted reads of random bytes give the text and the status
// that a whole read gives; the sets of one byte a character never answer 210.
TEST(VStreamText, CountedReadsOfRandomBytesGiveWhatAWholeReadGives)
{
    std::mt19937 random(20261217);
    for (const CharSet charSet : EverySet()) {
        for (int round = 0; round < 20; ++round) {
            const Bytes bytes = RandomBytes(random, charSet, random() % 40, false);
            const TextRead whole = ReadText(bytes, charSet, 0, false);
            SCOPED_TRACE(testing::Message() << "set " << charSet << ", round " << round << ", whole "
                                            << whole.fStatus << " " << Text(whole.fText));
            if (std::find(kSetsOfOneByte.begin(), kSetsOfOneByte.end(), charSet) != kSetsOfOneByte.end()) {
                EXPECT_EQ(whole.fStatus, VE_OK);
            }
            for (const int32_t count : {1, 2, 3, 7, 100}) {
                const bool allowMore = (count + round) % 2 == 1;
                const TextRead got = ReadText(bytes, charSet, count, allowMore);
                EXPECT_EQ(got.fStatus, whole.fStatus == VE_OK ? VE_STREAM_EOF : whole.fStatus)
                    << "count " << count << ", allow more " << allowMore;
                EXPECT_TRUE(got.fText.EqualToStringRaw(whole.fText))
                    << "count " << count << ", allow more " << allowMore << ": " << Text(got.fText);
            }
        }
    }
}

// Issue 75: a count of 1 or 2 at a character of three or four units (seven
// codes of MacJapanese) read nothing, every time, so that reading a unit or
// two at a time never ended. Every set's characters of three or more units,
// alone and between two letters, read a unit or two at a time, give what a
// whole read gives, and the reading ends.
TEST(VStreamText, ReadingAUnitOrTwoAtATimeEndsAtCharactersOfThreeOrMoreUnits)
{
    std::map<CharSet, std::vector<Bytes>> found;
    for (const CharSet charSet : EverySet())
        if (!LongCharacters(charSet).empty())
            found[charSet] = LongCharacters(charSet);
    // The walk finds MacJapanese's seven: XIII, XIV and their small forms,
    // FAX, and two words of four ideographs.
    const std::vector<Bytes> macJapanese = {{0x85, 0xAB}, {0x85, 0xAC}, {0x85, 0xBF}, {0x85, 0xC0},
                                            {0x86, 0x9E}, {0x87, 0xFB}, {0x87, 0xFC}};
    EXPECT_EQ(found[VTC_MacJapanese], macJapanese);
    for (const auto& [charSet, characters] : found) {
        const Bytes a = Encoded("a", charSet);
        const Bytes b = Encoded("b", charSet);
        for (const Bytes& character : characters) {
            Bytes between = a;
            between.insert(between.end(), character.begin(), character.end());
            between.insert(between.end(), b.begin(), b.end());
            for (const Bytes& bytes : {character, between}) {
                const TextRead whole = ReadText(bytes, charSet, 0, false);
                SCOPED_TRACE(testing::Message() << "set " << charSet << ", " << bytes.size() << " bytes, whole "
                                                << whole.fStatus << " " << Text(whole.fText));
                ASSERT_GE(whole.fText.GetLength(), 3);
                for (const int32_t count : {1, 2}) {
                    for (const bool allowMore : {false, true}) {
                        const TextRead got = ReadText(bytes, charSet, count, allowMore);
                        EXPECT_EQ(got.fStatus, whole.fStatus == VE_OK ? VE_STREAM_EOF : whole.fStatus)
                            << "count " << count << ", allow more " << allowMore;
                        EXPECT_TRUE(got.fText.EqualToStringRaw(whole.fText))
                            << "count " << count << ", allow more " << allowMore << ": " << Text(got.fText);
                    }
                }
            }
        }
    }
}

// The lines that GetTextLine reads until end of data (or an error), with
// the status that ended it.
struct LinesRead {
    std::vector<VString> fLines;
    VError fStatus = VE_OK;
};

LinesRead ReadLines(const Bytes& inBytes, CharSet inCharSet, bool inKeepLineEnd)
{
    Reader reader(inBytes, inCharSet);
    LinesRead result;
    VString line;
    while (result.fLines.size() <= inBytes.size() &&
           (result.fStatus = reader->GetTextLine(line, inKeepLineEnd)) == VE_OK)
        result.fLines.push_back(line);
    return result;
}

// A text cut at its line ends (CR, LF, CR LF) into the lines GetTextLine
// gives of it, each with a CR for its line end when kept.
std::vector<VString> LinesOf(const VString& inText, bool inKeepLineEnd)
{
    std::vector<VString> lines;
    VString line;
    const int32_t length = inText.GetLength();
    for (int32_t i = 1; i <= length; ++i) {
        const UniChar c = inText.GetUniChar(i);
        if (c != 13 && c != 10) {
            line.AppendUniChar(c);
            continue;
        }
        if (c == 13 && i < length && inText.GetUniChar(i + 1) == 10)
            ++i;
        if (inKeepLineEnd)
            line.AppendUniChar(13);
        lines.push_back(line);
        line.Clear();
    }
    if (!line.IsEmpty()) {
        if (inKeepLineEnd)
            line.AppendUniChar(13);
        lines.push_back(line);
    }
    return lines;
}

// The lines, then the status after them: end of data, or 210 where the
// whole read ends with it.
void ExpectSameLines(const LinesRead& inRead, const std::vector<VString>& inExpected,
                     VError inStatus = VE_STREAM_EOF)
{
    EXPECT_EQ(inRead.fStatus, inStatus);
    ASSERT_EQ(inRead.fLines.size(), inExpected.size());
    for (size_t i = 0; i < inExpected.size(); ++i)
        EXPECT_TRUE(inRead.fLines[i].EqualToStringRaw(inExpected[i]))
            << "line " << i << ": " << Text(inRead.fLines[i]) << " / " << Text(inExpected[i]);
}

// A line end ends a UTF-7 base64 run, and takes ISO-2022-JP back to ASCII, in
// lines as in the whole text: what a line's run holds comes whole in that
// line, never as its letters, and the next line starts afresh.
TEST(VStreamText, LinesOfSetsWithAStateReadAsTheWholeText)
{
    struct Case {
        CharSet fCharSet;
        std::string fBytes;
        std::vector<std::string> fLines; // UTF-8
    };
    std::vector<Case> cases = {
        {VTC_UTF_7, "+AGEAYgBj-\n+AGE-x", {"abc", "ax"}},
        {VTC_UTF_7, "+AGEAYgBj\nnext", {"abc", "next"}},
        {VTC_UTF_7, "+ZeVnLIqe\r\nx", {"\u65E5\u672C\u8A9E", "x"}},
        {VTC_UTF_7, "+AGE\r+AGI\n\n+AGM", {"a", "b", "", "c"}},
        {VTC_UTF_7, "x+AGEAYh\ry", {"xab\uFFFD", "y"}}, // the bits left over are not zero
        {VTC_UTF_7, "+AG\nx", {"\uFFFD", "x"}},        // a run that ends inside its first unit
        {VTC_Jis, "\x1b$B\x30\x21\n\x30\x21", {"\u4E9C", "0!"}},
        {VTC_Jis, "\x1b$B\x30\x21\r\n\x1b$B\x30\x21\r0!", {"\u4E9C", "\u4E9C", "0!"}},
        {VTC_Jis, "\x1b$\nB", {"\uFFFD$", "B"}}, // an escape sequence that the line end cuts
    };
    // A run closed by a CR that ends the first 256-byte block, its LF in the next.
    const std::string xs(251, 'x');
    cases.push_back({VTC_UTF_7, xs + "+AGE\r\n+AGI-", {xs + "a", "b"}});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "set " << c.fCharSet << ", bytes " << c.fBytes);
        for (const bool keep : {false, true}) {
            std::vector<VString> expected;
            for (const std::string& line : c.fLines)
                expected.push_back(VString((line + (keep ? "\r" : "")).c_str()));
            ExpectSameLines(ReadLines(Utf8(c.fBytes), c.fCharSet, keep), expected);
        }
    }
}

// Issue 75: bytes after the last line end that make no text (a shift back
// to ASCII, the '+' of a UTF-7 run with nothing in it) gave one more, empty,
// line. The lines are those of a whole read of the bytes, and so is the
// status after them: end of data, or 210 where bytes at the end make no
// character, after the text before them.
TEST(VStreamText, BytesAtTheEndThatMakeNoTextMakeNoLine)
{
    struct Case {
        CharSet fCharSet;
        std::string fBytes;
        std::vector<std::string> fLines; // UTF-8
        VError fStatus;
    };
    const std::string cutUnit("a\0\n\0b\0c", 7);
    const std::string badValue("a\0\0\0\n\0\0\0\0\0\x11\0", 12);
    const std::vector<Case> cases = {
        {VTC_UTF_7, "a\n+", {"a"}, VE_STREAM_EOF},
        {VTC_UTF_7, "a\r\n+AGI-+", {"a", "b"}, VE_STREAM_EOF},
        {VTC_Jis, "\x1b(J\\\n\x1b(B", {"\u00A5"}, VE_STREAM_EOF},
        {VTC_Jis, "a\n\x1b$B", {"a"}, VE_STREAM_EOF},
        {VTC_UTF_7, "a\n+AG", {"a"}, VE_STREAM_TEXT_CONVERSION_FAILURE},  // bits that make no unit
        {VTC_UTF_7, "a\nx+AG", {"a", "x"}, VE_STREAM_TEXT_CONVERSION_FAILURE},
        {VTC_Jis, "a\n\x1b$", {"a"}, VE_STREAM_TEXT_CONVERSION_FAILURE}, // a cut escape sequence
        {VTC_Jis, "a\nb\x1b$B\x30", {"a", "b"}, VE_STREAM_TEXT_CONVERSION_FAILURE}, // half a character
        {VTC_UTF_16, cutUnit.substr(0, 5), {"a"}, VE_STREAM_TEXT_CONVERSION_FAILURE}, // a byte of a unit
        {VTC_UTF_16, cutUnit, {"a", "b"}, VE_STREAM_TEXT_CONVERSION_FAILURE},
        {VTC_UTF_32, badValue, {"a"}, VE_STREAM_TEXT_CONVERSION_FAILURE}, // no character: 0x110000
        {VTC_UTF_32, badValue.substr(0, 8) + std::string("b\0\0\0", 4) + badValue.substr(8),
         {"a", "b"},
         VE_STREAM_TEXT_CONVERSION_FAILURE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "set " << c.fCharSet << ", bytes " << c.fBytes);
        const TextRead whole = ReadText(Utf8(c.fBytes), c.fCharSet, 0, false);
        EXPECT_EQ(whole.fStatus, c.fStatus == VE_STREAM_EOF ? VE_OK : c.fStatus);
        for (const bool keep : {false, true}) {
            std::vector<VString> expected;
            for (const std::string& line : c.fLines)
                expected.push_back(VString((line + (keep ? "\r" : "")).c_str()));
            ExpectSameLines(ReadLines(Utf8(c.fBytes), c.fCharSet, keep), expected, c.fStatus);
            ExpectSameLines({LinesOf(whole.fText, keep), c.fStatus}, expected, c.fStatus);
        }
    }
}

// In EBCDIC a line ends at the set's CR (0x0D) and LF (0x25), never at the
// bytes 0x0A (U+008E) and 0x15 (NEL).
TEST(VStreamText, EbcdicLinesEndAtItsCRAndLF)
{
    struct Case {
        Bytes fBytes;
        std::vector<std::string> fLines;
    };
    const std::vector<Case> ebcdic = {
        {{0x81, 0x25, 0x82}, {"a", "b"}},
        {{0x81, 0x0D, 0x25, 0x82, 0x0D, 0x83, 0x25, 0x25}, {"a", "b", "c", ""}},
        {{0x81, 0x0A, 0x82, 0x15, 0x83}, {"a\u008Eb\u0085c"}},
    };
    for (const Case& c : ebcdic) {
        for (const bool keep : {false, true}) {
            std::vector<VString> expected;
            for (const std::string& e : c.fLines)
                expected.push_back(VString((e + (keep ? "\r" : "")).c_str()));
            SCOPED_TRACE(testing::Message() << "EBCDIC line " << c.fLines[0] << ", keep " << keep);
            ExpectSameLines(ReadLines(c.fBytes, VTC_EBCDIC_037, keep), expected);
        }
    }
}

// In every set, the lines of random texts of several lines (ends CR, LF and
// CR LF; lines long enough to cross the blocks GetTextLine reads) are those
// of a whole read of the same bytes. The lines hold characters written with
// the bytes that end a line in another set: U+008E and NEL (0x0A and 0x15 in
// EBCDIC), '%' and U+0015 (0x25 and 0x15 elsewhere), U+0D0A and U+0A0D (in
// UTF-16 and UTF-32). So are the lines of random UTF-7 and ISO-2022-JP bytes
// whose whole read has a line end for each line end byte (the converter may
// take one into bytes that make no character) and a CR LF pair for each pair
// of bytes (a CR, a shift sequence, an LF make two line ends for GetTextLine),
// with the status the whole read ends with (210 where the last bytes make no
// character).
TEST(VStreamText, LinesAreTheWholeTextCutAtItsLineEnds)
{
    std::mt19937 random(20261218);
    const char* const ends[] = {"\r", "\n", "\r\n"};
    const UniChar lookAlikes[] = {0x0085, 0x008E, 0x0025, 0x0015, 0x0D0A, 0x0A0D, 0x000B, 0x000C};
    for (const CharSet charSet : EverySet()) {
        for (int round = 0; round < 12; ++round) {
            const bool keep = round % 2 == 1;
            VString text;
            for (int lines = static_cast<int>(random() % 5); lines > 0; --lines) {
                text.AppendString(RandomText(random, static_cast<int>(random() % (round % 4 == 0 ? 300 : 12))));
                if (random() % 2 == 0)
                    text.AppendUniChar(lookAlikes[random() % std::size(lookAlikes)]);
                if (lines > 1 || random() % 2 == 0)
                    text.AppendString(VString(ends[random() % std::size(ends)]));
            }
            const Bytes bytes = Written(charSet, eCRM_NATIVE, [&](VStream& s) { EXPECT_EQ(s.PutText(text), VE_OK); });
            const TextRead whole = ReadText(bytes, charSet, 0, false);
            SCOPED_TRACE(testing::Message() << "set " << charSet << ", round " << round << ", text " << Text(text));
            ASSERT_EQ(whole.fStatus, VE_OK);
            ExpectSameLines(ReadLines(bytes, charSet, keep), LinesOf(whole.fText, keep));
        }
    }
    for (const CharSet charSet : {VTC_UTF_7, VTC_Jis}) {
        for (int round = 0; round < 200; ++round) {
            const Bytes bytes = RandomBytes(random, charSet, random() % 40, true);
            const TextRead whole = ReadText(bytes, charSet, 0, false);
            // Line ends, and CR LF pairs: a shift sequence between a CR and an
            // LF gives no character, but the bytes are then no pair.
            const auto lineEnds = [](auto inBegin, auto inEnd) {
                auto pairs = 0;
                for (auto at = inBegin; at != inEnd && at + 1 != inEnd; ++at)
                    pairs += at[0] == 13 && at[1] == 10;
                return std::make_pair(std::count(inBegin, inEnd, 13) + std::count(inBegin, inEnd, 10), pairs);
            };
            const int32_t length = whole.fText.GetLength();
            const UniChar* units = whole.fText.GetCPointer();
            if (lineEnds(units, units + length) != lineEnds(bytes.begin(), bytes.end()))
                continue;
            SCOPED_TRACE(testing::Message() << "set " << charSet << ", round " << round << ", bytes "
                                            << std::string(bytes.begin(), bytes.end()) << ", whole "
                                            << whole.fStatus);
            ExpectSameLines(ReadLines(bytes, charSet, false), LinesOf(whole.fText, false),
                            whole.fStatus == VE_OK ? VE_STREAM_EOF : whole.fStatus);
        }
    }
}

// A value of UTF-32 that is no character (above U+10FFFF, or a surrogate's)
// inside the data ends the text there, in lines as in a whole read: the
// text before it in its line, then 210; the unit is never dropped with the
// reading going on past it.
TEST(VStreamText, LinesEndAtAValueThatIsNoCharacter)
{
    struct Case {
        std::vector<uint32_t> fValues;
        std::vector<std::string> fLines;
    };
    const std::vector<Case> cases = {
        {{'a', 0x110000, 'b', '\n', 'c'}, {"a"}},
        {{'a', 0xD800, 'b', '\n', 'c'}, {"a"}},
        {{'x', '\r', '\n', 'a', 'b', 0xFFFFFFFF, '\n', 'c'}, {"x", "ab"}},
        {{'x', '\n', 0x110000, '\n', 'c'}, {"x"}},
    };
    for (const CharSet charSet : {VTC_UTF_32, VTC_UTF_32_BIGENDIAN}) {
        for (const Case& c : cases) {
            Bytes bytes;
            for (const uint32_t value : c.fValues)
                for (int i = 0; i < 4; ++i)
                    bytes.push_back(static_cast<uint8_t>(value >> (charSet == VTC_UTF_32 ? 8 * i : 8 * (3 - i))));
            SCOPED_TRACE(testing::Message() << "set " << charSet << ", line " << c.fLines.back());
            const TextRead whole = ReadText(bytes, charSet, 0, false);
            EXPECT_EQ(whole.fStatus, VE_STREAM_TEXT_CONVERSION_FAILURE);
            for (const bool keep : {false, true}) {
                std::vector<VString> expected;
                for (const std::string& line : c.fLines)
                    expected.push_back(VString((line + (keep ? "\r" : "")).c_str()));
                ExpectSameLines(ReadLines(bytes, charSet, keep), expected, VE_STREAM_TEXT_CONVERSION_FAILURE);
                ExpectSameLines({LinesOf(whole.fText, keep), whole.fStatus}, expected, whole.fStatus);
            }
        }
    }
}

// The units in which GetTextLine seeks line ends in a set: their width and
// order, and the values of CR and LF.
struct LineEndUnits {
    uint32_t fSize;
    bool fBigEndian;
    uint32_t fCR;
    uint32_t fLF;
};

LineEndUnits LineEndUnitsOf(CharSet inCharSet)
{
    switch (inCharSet) {
    case VTC_UTF_16_BIGENDIAN:
        return {2, true, 13, 10};
    case VTC_UTF_16:
        return {2, false, 13, 10};
    case VTC_UTF_32_BIGENDIAN:
    case VTC_UTF_32_RAW_SWAPPED:
        return {4, true, 13, 10};
    case VTC_UTF_32:
    case VTC_WCHAR_T:
        return {4, false, 13, 10};
    case VTC_EBCDIC_037:
        return {1, false, 0x0D, 0x25};
    default:
        return {1, false, 13, 10};
    }
}

Bytes UnitBytes(const LineEndUnits& inUnits, uint32_t inValue)
{
    Bytes bytes(inUnits.fSize);
    for (uint32_t i = 0; i < inUnits.fSize; ++i)
        bytes[i] = static_cast<uint8_t>(inValue >> (inUnits.fBigEndian ? 8 * (inUnits.fSize - 1 - i) : 8 * i));
    return bytes;
}

// Line ends, and CR LF pairs, among the units of some bytes.
std::pair<int, int> LineEndsOfBytes(const Bytes& inBytes, size_t inEnd, const LineEndUnits& inUnits)
{
    std::pair<int, int> counts{0, 0};
    uint32_t previous = ~0u;
    for (size_t at = 0; at + inUnits.fSize <= inEnd; at += inUnits.fSize) {
        uint32_t value = 0;
        for (uint32_t i = 0; i < inUnits.fSize; ++i)
            value |= static_cast<uint32_t>(inBytes[at + i])
                     << (inUnits.fBigEndian ? 8 * (inUnits.fSize - 1 - i) : 8 * i);
        counts.first += value == inUnits.fCR || value == inUnits.fLF;
        counts.second += previous == inUnits.fCR && value == inUnits.fLF;
        previous = value;
    }
    return counts;
}

std::pair<int, int> LineEndsOfText(const VString& inText)
{
    std::pair<int, int> counts{0, 0};
    for (int32_t i = 1; i <= inText.GetLength(); ++i) {
        const UniChar c = inText.GetUniChar(i);
        counts.first += c == 13 || c == 10;
        counts.second += c == 10 && i > 1 && inText.GetUniChar(i - 1) == 13;
    }
    return counts;
}

// In every set, GetTextLine over random lines spoiled by random bytes (a
// unit that makes no character in UTF-32, a surrogate, bytes that shift the
// units, a byte that starts a character of several) gives the lines of a
// whole read of the same bytes and its status: where the whole read stops
// with 210, the lines stop there too, after the text before the bad bytes,
// and nothing after them is read. Cases where the set's converter takes a
// line end byte into bytes that make no character are left out (there the
// whole read has no line end where GetTextLine sees one).
TEST(VStreamText, LinesOfRandomBytesAreThoseOfAWholeRead)
{
    std::mt19937 random(20261219);
    const char* const ends[] = {"\r", "\n", "\r\n"};
    for (const CharSet charSet : EverySet()) {
        const LineEndUnits units = LineEndUnitsOf(charSet);
        int compared = 0;
        for (int round = 0; round < 40; ++round) {
            VString text;
            for (int lines = 1 + static_cast<int>(random() % 4); lines > 0; --lines) {
                text.AppendString(RandomText(random, static_cast<int>(random() % 8)));
                if (lines > 1 || random() % 2 == 0)
                    text.AppendString(VString(ends[random() % std::size(ends)]));
            }
            Bytes bytes = Written(charSet, eCRM_NATIVE, [&](VStream& s) { EXPECT_EQ(s.PutText(text), VE_OK); });
            for (uint32_t n = 1 + random() % 3; n > 0; --n) {
                const size_t at = units.fSize * (random() % (bytes.size() / units.fSize + 1));
                Bytes spoiler;
                switch (random() % 4) {
                case 0: // a value that is no character in UTF-32, or a surrogate
                    spoiler = UnitBytes(units, random() % 2 == 0 ? 0xD800 + random() % 0x800
                                                                   : 0x110000 + random() % 0xFFEF0000u);
                    break;
                case 1: // a random unit
                    spoiler = UnitBytes(units, static_cast<uint32_t>(random()));
                    break;
                case 2: // a line end
                    spoiler = UnitBytes(units, random() % 2 == 0 ? units.fCR : units.fLF);
                    break;
                default: // bytes that may shift the units that follow
                    for (uint32_t k = 1 + random() % 3; k > 0; --k)
                        spoiler.push_back(static_cast<uint8_t>(random() % 2 == 0 ? 0x80 + random() % 0x80 : random()));
                    break;
                }
                bytes.insert(bytes.begin() + static_cast<ptrdiff_t>(at), spoiler.begin(), spoiler.end());
            }
            if (random() % 4 == 0) // the data ends inside a character, a unit or a sequence
                bytes.resize(bytes.size() - std::min<size_t>(bytes.size(), 1 + random() % 3));
            const TextRead whole = ReadText(bytes, charSet, 0, false);
            // The bytes the whole read's text comes from: the shortest start
            // of the data that reads as that text.
            size_t source = bytes.size();
            for (size_t n = 0; n < bytes.size(); ++n) {
                if (ReadText(Bytes(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(n)), charSet, 0, false)
                        .fText.EqualToStringRaw(whole.fText)) {
                    source = n;
                    break;
                }
            }
            if (LineEndsOfBytes(bytes, source, units) != LineEndsOfText(whole.fText))
                continue;
            ++compared;
            std::string hex;
            for (const uint8_t b : bytes) {
                char two[4];
                std::snprintf(two, sizeof two, "%02X ", b);
                hex += two;
            }
            SCOPED_TRACE(testing::Message() << "set " << charSet << ", round " << round << ", bytes " << hex
                                            << ", whole " << whole.fStatus << " " << Text(whole.fText));
            const bool keep = round % 2 == 1;
            ExpectSameLines(ReadLines(bytes, charSet, keep), LinesOf(whole.fText, keep),
                            whole.fStatus == VE_OK ? VE_STREAM_EOF : whole.fStatus);
        }
        EXPECT_GT(compared, 0) << "set " << charSet;
    }
}

TEST(VStreamText, ShiftStateAcrossBlocksAndReadingPhases)
{
    // ISO-2022-JP in its two-byte state across the stream's 4096-byte passes:
    // the state the converter reached at the end of one pass holds for the next.
    Bytes jis = {0x1B, '$', 'B'};
    std::string expected;
    for (int i = 0; i < 3000; ++i) {
        jis.push_back(0x30); // 0x3021, U+4E9C
        jis.push_back(0x21);
        expected += "\u4E9C";
    }
    jis.insert(jis.end(), {0x1B, '(', 'B', 'o', 'k'});
    expected += "ok";
    Reader reader(jis, VTC_Jis);
    VString read;
    EXPECT_EQ(reader->GetText(read), VE_OK);
    EXPECT_EQ(Text(read), expected);

    // A new reading phase starts in the initial state: the same two bytes read
    // as ASCII once the stream is opened again.
    Bytes shifted = {0x1B, '$', 'B', 0x30, 0x21, 0x30, 0x21};
    VConstPtrStream stream(shifted.data(), static_cast<uint32_t>(shifted.size()));
    stream.SetCharSet(VTC_Jis);
    ASSERT_EQ(stream.OpenReading(), VE_OK);
    read.Clear();
    EXPECT_EQ(stream.GetText(read, 1), VE_OK);
    EXPECT_EQ(Text(read), "\u4E9C");
    EXPECT_EQ(stream.CloseReading(), VE_OK);
    ASSERT_EQ(stream.OpenReading(), VE_OK);
    ASSERT_EQ(stream.SetPos(5), VE_OK);
    read.Clear();
    stream.GetText(read);
    EXPECT_EQ(Text(read), "0!");
    stream.CloseReading();
}

} // namespace
} // namespace qurn
