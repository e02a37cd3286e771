// VStringFormsTest.cpp - the string's other forms: the stream form, bytes in
// a character set, XML, JSON, Base64, hashes and byte strings.
#include "VString.h"
#include "VStringTestSupport_p.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "VStream.h"

namespace qurn {
namespace {

using namespace vstringtest;

// ---------------------------------------------------------------------------
// Encodings and stream form

// A stream over a byte vector; with fUnknownSize it cannot tell its size,
// like a socket.
class BytesStream : public VStream {
public:
    // The default arguments give an empty stream ready for writing; reading tests pass the bytes
    // to be delivered.
    explicit BytesStream(std::vector<uint8_t> inData = {}, bool inUnknownSize = false)
        : fData(std::move(inData)), fUnknownSize(inUnknownSize)
    {
    }
    std::vector<uint8_t> fData;
    bool fUnknownSize;

protected:
    // Writes at the position kept by the base class and grows the vector only as far as needed, so
    // bytes already present are overwritten in place. With 4 bytes stored and the position at 4,
    // writing 4 more resizes the vector to 8.
    VError DoPutData(const void* inBuffer, uint32_t inCount) override
    {
        const size_t pos = static_cast<size_t>(GetPos());
        if (fData.size() < pos + inCount)
            fData.resize(pos + inCount);
        std::memcpy(fData.data() + pos, inBuffer, inCount);
        return VE_OK;
    }
    // ioCount holds the wanted count on entry and the delivered count on return. A short read
    // still hands over what is there: with 10 bytes asked and 4 left, 4 are copied, ioCount
    // becomes 4 and the result is VE_STREAM_EOF.
    VError DoGetData(void* outBuffer, uint32_t& ioCount) override
    {
        const size_t pos = static_cast<size_t>(GetPos());
        // The comparison comes first because the sizes are unsigned, and a position behind the end
        // would wrap to a huge remainder.
        const size_t left = pos < fData.size() ? fData.size() - pos : 0;
        const uint32_t count = static_cast<uint32_t>(std::min<size_t>(left, ioCount));
        std::memcpy(outBuffer, fData.data() + pos, count);
        // This has to be worked out before ioCount is overwritten with the delivered count.
        const bool shortRead = count < ioCount;
        ioCount = count;
        return shortRead ? VE_STREAM_EOF : VE_OK;
    }
    // The answer -1 stands for an unknown size, so a reader cannot check a length against it
    // beforehand.
    int64_t DoGetSize() override { return fUnknownSize ? -1 : static_cast<int64_t>(fData.size()); }
    VError DoSetSize(int64_t inSize) override
    {
        fData.resize(static_cast<size_t>(inSize));
        return VE_OK;
    }
};

// Returns the bytes that writing the text produces. The checks are EXPECT_ and not ASSERT_ because
// a fatal assertion can only be used in a function returning void.
std::vector<uint8_t> Written(const VString& inText, bool inBigEndian)
{
    BytesStream stream;
    stream.SetNeedSwap(inBigEndian);
    EXPECT_EQ(stream.OpenWriting(), VE_OK);
    EXPECT_EQ(inText.WriteToStream(&stream), VE_OK);
    stream.CloseWriting();
    return stream.fData;
}

TEST(VStringStream, WritesTheNegatedLengthThenTheUnits)
{
    // The length 2 is stored as -2, which is 0xFFFFFFFE in 32 bits, and two bytes per unit follow.
    // Swapping affects the length and the units alike.
    EXPECT_EQ(Written(VString("ab"), false), (std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF, 0x61, 0x00, 0x62, 0x00}));
    EXPECT_EQ(Written(VString("ab"), true), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFE, 0x00, 0x61, 0x00, 0x62}));
    EXPECT_EQ(Written(VString(), false), (std::vector<uint8_t>{0, 0, 0, 0}));
    // A null string writes the same four zero bytes as an empty one, so the null state does not
    // survive a round trip.
    EXPECT_EQ(Written(VString(true), false), (std::vector<uint8_t>{0, 0, 0, 0}));
    // Four bytes for the length plus two for each of the two units.
    EXPECT_EQ(VString("ab").GetSizeInStream(), 8u);

    for (bool bigEndian : {false, true}) {
        // The last character lies above U+FFFF and takes two units, so the round trip also covers
        // a surrogate pair in both byte orders.
        const VString original(L"h\u00e9llo \U0001F600");
        BytesStream stream(Written(original, bigEndian));
        stream.SetNeedSwap(bigEndian);
        ASSERT_EQ(stream.OpenReading(), VE_OK);
        // The target starts out null to show that a successful read clears that state.
        VString back(true);
        EXPECT_EQ(back.ReadFromStream(&stream), VE_OK);
        EXPECT_TRUE(back.EqualToStringRaw(original));
        EXPECT_FALSE(back.IsNull());
    }

    BytesStream empty({0, 0, 0, 0});
    ASSERT_EQ(empty.OpenReading(), VE_OK);
    VString back("old");
    // The string has both old text and the null state, and reading a zero length must remove both.
    back.SetNull(true);
    EXPECT_EQ(back.ReadFromStream(&empty), VE_OK);
    EXPECT_TRUE(back.IsEmpty());
    EXPECT_FALSE(back.IsNull());
}

// The sign of the first 32-bit value separates the two forms. A positive length is followed by a
// tag and the older layout, while a negative one is the negated unit count of the current form.
TEST(VStringStream, ReadsTheOlderForm)
{
    // Length 2, tag 2 (UTF-16), the units a and b and a zero unit, then a
    // current-form 'c' to show the stream stays in step.
    BytesStream utf16({2, 0, 0, 0, 2, 0, 0, 0, 'a', 0, 'b', 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 'c', 0});
    ASSERT_EQ(utf16.OpenReading(), VE_OK);
    VString s;
    EXPECT_EQ(s.ReadFromStream(&utf16), VE_OK);
    EXPECT_EQ(Units(s), U("ab"));
    // The next four bytes read as -1, one unit. This only works if the first read also consumed
    // the zero unit after "ab".
    EXPECT_EQ(s.ReadFromStream(&utf16), VE_OK);
    EXPECT_EQ(Units(s), U("c"));

    // Another tag: n + 1 bytes are skipped and the string is left alone.
    BytesStream other({2, 0, 0, 0, 7, 0, 0, 0, 'x', 'y', 0, 0xFF, 0xFF, 0xFF, 0xFF, 'd', 0});
    ASSERT_EQ(other.OpenReading(), VE_OK);
    VString kept("kept");
    // Three bytes, 'x', 'y' and the zero, are passed over for length 2. The call still reports
    // VE_OK, so the caller gets no sign that the text was not taken.
    EXPECT_EQ(kept.ReadFromStream(&other), VE_OK);
    EXPECT_EQ(Units(kept), U("kept"));
    EXPECT_EQ(kept.ReadFromStream(&other), VE_OK);
    EXPECT_EQ(Units(kept), U("d"));
}

TEST(VStringStream, RefusesLengthsTheStreamCannotHold)
{
    // The lowest 32-bit value, whose negation does not fit, and a length far
    // beyond the stream's bytes.
    for (const std::vector<uint8_t>& bytes : {std::vector<uint8_t>{0x00, 0x00, 0x00, 0x80, 'a', 0},
                                              std::vector<uint8_t>{0x00, 0x00, 0x00, 0xF0, 'a', 0}}) {
        // The second length reads as -268435456, a claim of 268435456 units from a stream that
        // holds six bytes in total.
        BytesStream stream(bytes);
        ASSERT_EQ(stream.OpenReading(), VE_OK);
        VString s("previous");
        EXPECT_NE(s.ReadFromStream(&stream), VE_OK);
        // A refused length empties the string; the previous text is not kept.
        EXPECT_TRUE(s.IsEmpty());
    }

    // A stream that cannot tell its size: the text grows with the units that
    // really arrive, and the end of data is reported.
    BytesStream socketLike({0x00, 0x00, 0x00, 0xF0, 'a', 0, 'b', 0}, true);
    ASSERT_EQ(socketLike.OpenReading(), VE_OK);
    VString s;
    // The same huge length cannot be refused beforehand when the size is unknown, so the two units
    // that arrived stay in the string alongside the error.
    EXPECT_EQ(s.ReadFromStream(&socketLike), VE_STREAM_EOF);
    EXPECT_EQ(Units(s), U("ab"));

    // One unit too many for a stream that knows its size.
    BytesStream shortStream({0xFD, 0xFF, 0xFF, 0xFF, 'a', 0, 'b', 0});
    ASSERT_EQ(shortStream.OpenReading(), VE_OK);
    // The length bytes read as -3, which needs six bytes of text where four are left. As the size
    // is known, no partial text is kept, and the "ab" from the previous read is gone too.
    EXPECT_EQ(s.ReadFromStream(&shortStream), VE_STREAM_EOF);
    EXPECT_TRUE(s.IsEmpty());
}

TEST(VStringBlocks, DecodesFromCharacterSets)
{
    const char utf8[] = "h\xC3\xA9\xF0\x9F\x98\x80";
    // Seven bytes become four units: one for 'h', one for the accented letter and two for the
    // character above U+FFFF.
    VString s(utf8, static_cast<uint32_t>(std::strlen(utf8)), VTC_UTF_8);
    EXPECT_EQ(Units(s), u"h\u00e9\U0001F600");

    const uint16_t units[] = {'a', 'b', 'c'};
    s.FromBlock(units, 5, VTC_UTF_16); // the odd byte is dropped
    EXPECT_EQ(Units(s), U("ab"));
    // Counts are in bytes whatever the character set, so 2 appends the single unit 'c'.
    s.AppendBlock(units + 2, 2, VTC_UTF_16);
    EXPECT_EQ(Units(s), U("abc"));

    const uint32_t wide[] = {'x', 0x1F600};
    // The second element is one 32-bit value but becomes two units in the string.
    s.FromBlock(wide, sizeof(wide), VTC_WCHAR_T);
    EXPECT_EQ(Units(s), u"x\U0001F600");

    const uint8_t withBOM[] = {0xFE, 0xFF, 0x00, 'o', 0x00, 'k'};
    // The leading FE FF marks big-endian UTF-16 and overrules the UTF-8 passed in; the mark itself
    // does not end up in the text.
    s.FromBlockWithOptionalBOM(withBOM, sizeof(withBOM), VTC_UTF_8);
    EXPECT_EQ(Units(s), U("ok"));
    const char latin[] = "caf\xE9";
    // Without a mark the given character set applies, and there the byte E9 is the accented
    // letter.
    s.FromBlockWithOptionalBOM(latin, 4, VTC_Win32Ansi);
    EXPECT_EQ(Units(s), u"caf\u00e9");

    // A UTF-8 character cut off at the end stands as one replacement character.
    s.FromBlock("a\xE2\x82", 3, VTC_UTF_8);
    EXPECT_EQ(Units(s), u"a\uFFFD");
    // A null pointer gives an empty string even with a non-zero count.
    s.FromBlock(nullptr, 10, VTC_UTF_8);
    EXPECT_TRUE(s.IsEmpty());
}

TEST(VStringBlocks, ToBlockStaysInsideTheBuffer)
{
    const VString text(L"h\u00e9llo");
    char buffer[16];
    // Starting with true shows that a call which fits resets the flag.
    bool truncated = true;
    // The two flags ask for a terminator and for a length prefix. The result counts text bytes
    // only: 6 here, since the accented letter takes two, and again 6 below, where the prefix comes
    // first.
    EXPECT_EQ(text.ToBlock(buffer, sizeof(buffer), VTC_UTF_8, true, false, &truncated), 6u);
    EXPECT_STREQ(buffer, "h\xC3\xA9llo");
    EXPECT_FALSE(truncated);

    EXPECT_EQ(text.ToBlock(buffer, sizeof(buffer), VTC_UTF_8, false, true), 6u);
    EXPECT_EQ(buffer[0], 6);
    EXPECT_EQ(std::memcmp(buffer + 1, "h\xC3\xA9llo", 6), 0);

    // Buffers too small for the terminator and prefix: nothing is written,
    // and the truncation is reported.
    for (uint32_t size : {0u, 1u}) {
        for (CharSet set : {VTC_UTF_8, VTC_UTF_16}) {
            // The fill pattern and the offset of 4 in the call below make a stray write visible on
            // either side of the given range.
            std::memset(buffer, 0x55, sizeof(buffer));
            truncated = false;
            EXPECT_EQ(text.ToBlock(buffer + 4, size, set, true, true, &truncated), 0u);
            EXPECT_TRUE(truncated);
            for (char c : buffer)
                EXPECT_EQ(c, 0x55);
        }
    }
    std::memset(buffer, 0x55, sizeof(buffer));
    // One of the four bytes goes to the terminator. The other three hold 'h' and the two-byte
    // letter exactly, so no character is split.
    EXPECT_EQ(text.ToBlock(buffer, 4, VTC_UTF_8, true, false, &truncated), 3u);
    EXPECT_TRUE(truncated);
    EXPECT_STREQ(buffer, "h\xC3\xA9");
    EXPECT_EQ(buffer[4], 0x55);

    uint16_t units[8];
    // The result is in bytes, 10 for five units, while the prefix counts units and holds 5. The
    // text starts at units[1], which puts the terminator at units[6].
    EXPECT_EQ(text.ToBlock(units, sizeof(units), VTC_UTF_16, true, true), 10u);
    EXPECT_EQ(units[0], 5);
    EXPECT_EQ(units[2], 0xE9);
    EXPECT_EQ(units[6], 0);

    // A count that the prefix byte cannot hold.
    std::vector<char> big(400);
    const VString longText = Heap(300);
    // The prefix byte ends at 255, so the call writes no shortened text: it returns 0 and leaves a
    // zero prefix.
    EXPECT_EQ(longText.ToBlock(big.data(), static_cast<uint32_t>(big.size()), VTC_UTF_8, false, true, &truncated), 0u);
    EXPECT_EQ(big[0], 0);
    EXPECT_TRUE(truncated);
}

TEST(VStringXML, EntitiesBothWays)
{
    VString s("a<b & 'c'");
    s.TranscodeToXML(false);
    EXPECT_EQ(Units(s), U("a&lt;b &amp; &apos;c&apos;"));
    s.TranscodeFromXML();
    EXPECT_EQ(Units(s), U("a<b & 'c'"));

    const uint16_t controls[] = {1, 9, 10, 13, 0x1F, 0x7F, '"', '>'};
    s.FromUniChars(controls, 8);
    VString kept(s);
    // With true, control characters become numeric references, except tab, line feed and carriage
    // return. With false, as further down, they pass unchanged, but quotes and angle brackets are
    // still replaced.
    s.TranscodeToXML(true);
    EXPECT_EQ(Units(s), u"&#x01;\t\n\r&#x1F;&#x7F;&quot;&gt;");
    s.TranscodeFromXML();
    EXPECT_TRUE(s.EqualToStringRaw(kept));
    kept.TranscodeToXML(false);
    EXPECT_EQ(Units(kept), u"\u0001\t\n\r\u001F\u007F&quot;&gt;");

    struct Case {
        const char* fXML;
        std::u16string fText;
    };
    // A reference that is malformed, lacks its semicolon, has an unknown name or names no
    // character is copied as it stands.
    const Case cases[] = {
        {"&#x1F600;", u"\U0001F600"},      // above U+FFFF: a surrogate pair
        {"&#128512;", u"\U0001F600"},      // decimal
        {"&#x41;&#66;", u"AB"},
        {"&#xZZ; &#; &#x41 &foo; &amp", u"&#xZZ; &#; &#x41 &foo; &amp"},
        {"&#x110000; &#0; &#xD800;", u"&#x110000; &#0; &#xD800;"}, // no Unicode characters
    };
    for (const Case& c : cases) {
        VString xml(c.fXML);
        // The call returns true even for texts with unusable references, so the result does not
        // tell whether everything was decoded.
        EXPECT_TRUE(xml.FromXMLString(VString(c.fXML)));
        EXPECT_EQ(Units(xml), c.fText) << c.fXML;
    }

    VString out;
    VString(L"\U0001F600<").GetXMLString(out);
    EXPECT_EQ(Units(out), u"\U0001F600&lt;");
}

TEST(VStringJSON, EscapesBothWays)
{
    const uint16_t units[] = {'a', '"', 'b', '\n'};
    VString s;
    s.FromUniChars(units, 4);
    VString json;
    // kJSONQuoted adds the surrounding quotes; a quote inside the text is escaped separately.
    EXPECT_EQ(s.GetJSONString(json, kJSONQuoted), VE_OK);
    EXPECT_EQ(Units(json), U("\"a\\\"b\\n\""));

    const uint16_t controls[] = {8, 9, 11, 12, 13, 0x7F, '\\', '/', 0xE9};
    s.FromUniChars(controls, 9);
    EXPECT_EQ(s.GetJSONString(json), VE_OK);
    EXPECT_EQ(Units(json), u"\\b\\t\\u000B\\f\\r\\u007F\\\\/\u00e9");
    VString back;
    EXPECT_EQ(back.FromJSONString(json), VE_OK);
    EXPECT_TRUE(back.EqualToStringRaw(s));

    // Characters above U+FFFF pass as their surrogate pair, and escaped pairs
    // come back as the character.
    VString emoji(L"x\U0001F600");
    EXPECT_EQ(emoji.GetJSONString(json), VE_OK);
    EXPECT_EQ(Units(json), u"x\U0001F600");
    // Hex digits are accepted in both cases, and the two escapes together form one character above
    // U+FFFF.
    EXPECT_EQ(back.FromJSONString(VString("\\ud83d\\uDE00!")), VE_OK);
    EXPECT_EQ(Units(back), u"\U0001F600!");

    EXPECT_EQ(back.FromJSONString(VString("a\\u0041")), VE_OK);
    EXPECT_EQ(Units(back), U("aA"));
    EXPECT_EQ(back.FromJSONString(VString("\\q\\u00")), VE_OK);
    EXPECT_EQ(Units(back), U("qu00"));
    EXPECT_EQ(back.FromJSONString(VString("a\\")), VE_OK);
    EXPECT_EQ(Units(back), U("a"));

    // The two flags are independent: the outer quotes are added while the inner one stays bare.
    // When reading, kJSONNoEscape keeps the backslash and the 'n' as two units.
    EXPECT_EQ(VString("a\"b").GetJSONString(json, kJSONNoEscape | kJSONQuoted), VE_OK);
    EXPECT_EQ(Units(json), U("\"a\"b\""));
    EXPECT_EQ(back.FromJSONString(VString("\\n"), kJSONNoEscape), VE_OK);
    EXPECT_EQ(Units(back), U("\\n"));
    // The target may be the string itself.
    VString self("q\"");
    // The source must be read completely before the target is replaced, as both are the same
    // object.
    EXPECT_EQ(self.GetJSONString(self, kJSONQuoted), VE_OK);
    EXPECT_EQ(Units(self), U("\"q\\\"\""));
}

TEST(VStringOtherForms, HashBase64AndByteStrings)
{
    EXPECT_EQ(VString().GetHashValue(), 0u);
    // The exact values are fixed here, so a change to the hash calculation fails the test.
    EXPECT_EQ(VString("a").GetHashValue(), 1062u);
    EXPECT_EQ(VString("abc").GetHashValue(), 516202353u);
    // These 17-unit texts differ only in the ninth unit and still hash alike, so not every unit of
    // a longer text takes part. At 16 units the same difference counts. Equal hashes therefore do
    // not prove equal strings.
    EXPECT_EQ(VString("abcdefghijklmnopq").GetHashValue(), VString("abcdefghXjklmnopq").GetHashValue());
    EXPECT_NE(VString("abcdefghijklmnop").GetHashValue(), VString("abcdefghXjklmnop").GetHashValue());

    VString s;
    // Five bytes make eight characters: the first three give four, the other two give three and
    // one '='.
    EXPECT_TRUE(s.EncodeBase64("hello", 5));
    EXPECT_EQ(Units(s), U("aGVsbG8="));
    VMemoryBuffer<1024, 2, 1048576> bytes;
    EXPECT_TRUE(s.DecodeBase64(bytes));
    EXPECT_EQ(std::string(bytes.GetDataPtr(), bytes.GetDataPtr() + bytes.GetDataSize()), "hello");

    VString text(L"\u00e9t\u00e9");
    // This overload encodes the string's own text, converted to the given set first, and replaces
    // it with the result. Here the three units become five UTF-8 bytes.
    EXPECT_TRUE(text.EncodeBase64(VTC_UTF_8));
    EXPECT_EQ(Units(text), U("w6l0w6k="));
    EXPECT_TRUE(text.DecodeBase64(VTC_UTF_8));
    EXPECT_EQ(Units(text), u"\u00e9t\u00e9");

    VString bad(L"aGVs\u00e9G8=");
    EXPECT_FALSE(bad.DecodeBase64(bytes));
    // The buffer held "hello" from the earlier call, so a failed decode discards the old bytes.
    EXPECT_EQ(bytes.GetDataSize(), 0u);
    EXPECT_FALSE(VString("a?==").DecodeBase64(bytes));
    VString empty;
    EXPECT_TRUE(empty.DecodeBase64(VTC_UTF_8));
    // Puts two bytes into the buffer so that the next call has something to clear.
    EXPECT_TRUE(VString("aGk=").DecodeBase64(bytes));
    EXPECT_TRUE(empty.DecodeBase64(bytes)); // empty text: no bytes, success
    EXPECT_EQ(bytes.GetDataSize(), 0u);
    // White space alone counts as no data and succeeds, unlike the characters outside the alphabet
    // above.
    EXPECT_TRUE(VString(" \r\n").DecodeBase64(bytes));
    EXPECT_EQ(bytes.GetDataSize(), 0u);

    uint8_t pascal[8];
    VString::CStringToPString("hello world", pascal, sizeof(pascal));
    // The size includes the length byte, so 8 leaves room for seven characters.
    EXPECT_EQ(pascal[0], 7);
    EXPECT_EQ(std::memcmp(pascal + 1, "hello w", 7), 0);
    char c[5];
    VString::PStringToCString(pascal, c, sizeof(c));
    // Here one of the five bytes goes to the terminator, which leaves four characters.
    EXPECT_STREQ(c, "hell");
    uint8_t copy[4];
    VString::PStringCopy(pascal, copy, sizeof(copy));
    EXPECT_EQ(std::memcmp(copy, pascal, 4), 0);

    char dump[8];
    int32_t size = sizeof(dump);
    // The size argument is the room on entry and the amount on return.
    EXPECT_EQ(VString("abcdef").DebugDump(dump, size), VTC_UTF_16);
    EXPECT_EQ(size, 6);
    EXPECT_TRUE(VString("abc").IsStringValid());
    EXPECT_TRUE(Heap(40).IsStringValid());
}

} // namespace
} // namespace qurn
