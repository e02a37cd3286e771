// Tests of identifiers: text forms, generation, cached text, comparisons and forms.
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "ValueTestSupport_p.h"
#include "VString.h"
#include "VUUID.h"

namespace qurn {
namespace {

using testing_p::Bytes;
using testing_p::ReadBytes;
using testing_p::Text;

VUUIDBuffer Counting()
{
    VUUIDBuffer b;
    for (int i = 0; i < 16; ++i)
        b.fBytes[i] = static_cast<uint8_t>(i * 0x11);
    return b;
}

std::string Hex(const VUUID& inId)
{
    VString text;
    inId.GetString(text);
    return Text(text);
}

TEST(VUUID, TextForms)
{
    VUUID id(Counting());
    EXPECT_EQ(Hex(id), "00112233445566778899AABBCCDDEEFF");
    for (const char* text : {"00112233445566778899aabbccddeeff", "00112233-4455-6677-8899-AABBCCDDEEFF",
                             "{00112233-4455-6677-8899-aabbccddeeff}"}) {
        VUUID read;
        read.FromString(VString(text));
        EXPECT_EQ(read, id) << text;
        EXPECT_FALSE(read.IsNull());
    }
    // Fewer than 32 digits: up to 16 bytes of UTF-8 over spaces.
    VUUID ab;
    ab.FromString(VString("ab"));
    VUUIDBuffer b;
    ab.ToBuffer(b);
    EXPECT_EQ(b.fBytes[0], 'a');
    EXPECT_EQ(b.fBytes[1], 'b');
    EXPECT_EQ(b.fBytes[2], ' ');
    EXPECT_EQ(b.fBytes[15], ' ');
    EXPECT_FALSE(ab.IsNull());
    VUUID empty;
    empty.FromString(VString(""));
    EXPECT_FALSE(empty.IsNull());
    EXPECT_EQ(Hex(empty), "20202020202020202020202020202020");

    // Byte texts: at most 16 bytes as themselves, exactly 32 as digits.
    VUUID g("0011223344556677889900AABBCCDDEG");
    g.ToBuffer(b);
    EXPECT_EQ(b.fBytes[15], 0xE0); // 'G' counts as 0
    VUUID raw("xy");
    raw.ToBuffer(b);
    EXPECT_EQ(b.fBytes[0], 'x');
    EXPECT_EQ(b.fBytes[2], 0);
    VUUID unchanged(Counting());
    unchanged.FromBuffer("abcdefghijklmnopq"); // 17 characters: nothing changes
    EXPECT_EQ(unchanged, VUUID(Counting()));
    unchanged.FromBuffer("");
    EXPECT_TRUE(unchanged.IsNull());

    VUUID cleared(Counting());
    cleared.Clear();
    EXPECT_TRUE(cleared.IsNull());
    EXPECT_EQ(Hex(cleared), "00000000000000000000000000000000");
    VString json;
    id.GetJSONString(json, 1);
    EXPECT_EQ(Text(json), "\"00112233445566778899AABBCCDDEEFF\"");
}

// RFC 4122's URN form reads as its identifier, in any case; the forms
// read before stay read (braces, no dashes, spaces, and other scripts'
// dashes and spaces); a text whose letters or digits are not exactly the 32
// digits of one identifier (the "d" of a "uuid:" that is not the URN's
// prefix, a "0x", a 33rd digit, a letter, digit or mark of another script
// than ASCII, beyond 16 bits too) is no identifier and reads as its first 16
// bytes of UTF-8, as other text does.
TEST(VUUID, TextsThatAreIdentifiersAndTextsThatAreNot)
{
    const std::string id = "6BA7B8109DAD11D180B400C04FD430C8";
    const char* const identifiers[] = {
        "urn:uuid:6ba7b810-9dad-11d1-80b4-00c04fd430c8",
        "URN:UUID:6BA7B810-9DAD-11D1-80B4-00C04FD430C8",
        "Urn:Uuid:6ba7b8109dad11d180b400c04fd430c8",
        "{6ba7b810-9dad-11d1-80b4-00c04fd430c8}",
        "6ba7b8109dad11d180b400c04fd430c8",
        " 6ba7b810 9dad 11d1 80b4 00c04fd430c8 ",
        "6ba7b810\u22129dad\u201311d1\u00A080b4\u300000c04fd430c8", // minus, en dash, no-break and wide spaces
    };
    for (const char* text : identifiers) {
        VUUID read;
        read.FromString(VString(text));
        EXPECT_EQ(Hex(read), id) << text;
    }
    const char* const others[] = {
        "uuid:6ba7b810-9dad-11d1-80b4-00c04fd430c8",
        "urn:6ba7b810-9dad-11d1-80b4-00c04fd430c8",
        "0x6ba7b8109dad11d180b400c04fd430c8",
        "6ba7b810-9dad-11d1-80b4-00c04fd430c8-1",
        "6ba7b810-9dad-11d1-80b4-00c04fd430c8 lost",
        "xurn:uuid:6ba7b810-9dad-11d1-80b4-00c04fd430c8",
        "6ba7b810-9dad-11d1-80b4-00c04fd430c8\u0663",     // ARABIC-INDIC DIGIT THREE
        "6ba7b810-9dad-11d1-\uFF21-80b4-00c04fd430c8",    // FULLWIDTH LATIN CAPITAL LETTER A
        "6ba7b810-9dad-11d1-80b4-00c04fd430c8\u00E9",     // LATIN SMALL LETTER E WITH ACUTE
        "6ba7b810-9dad-\u0431-11d1-80b4-00c04fd430c8",    // CYRILLIC SMALL LETTER BE
        "6ba7b810-9dad-11d1-80b4-00c04fd430c8\u0301",     // COMBINING ACUTE ACCENT on the last digit
        "6ba7b810-9dad-11d1-80b4-00c04fd430c8\U0001D7D8", // MATHEMATICAL DOUBLE-STRUCK DIGIT ZERO
        "6ba7b810-9dad-11d1-80b4-00c04fd430c8\u2167",     // ROMAN NUMERAL EIGHT
    };
    for (const char* text : others) {
        VUUID read;
        read.FromString(VString(text));
        VUUIDBuffer b;
        read.ToBuffer(b);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.fBytes), 16), std::string(text, 16)) << text;
        EXPECT_FALSE(read.IsNull()) << text;
    }
}

TEST(VUUID, GeneratedIdentifiersAreRandomVersion4)
{
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        VUUID id(true);
        EXPECT_FALSE(id.IsNull());
        VUUIDBuffer b;
        id.ToBuffer(b);
        EXPECT_EQ(b.fBytes[6] >> 4, 4) << Hex(id);          // version 4
        EXPECT_EQ(b.fBytes[8] & 0xC0, 0x80) << Hex(id);     // RFC 4122 variant
        seen.insert(Hex(id));
    }
    EXPECT_EQ(seen.size(), 64u);
    VUUID id;
    EXPECT_TRUE(id.IsNull());
    id.Regenerate();
    EXPECT_FALSE(id.IsNull());
    EXPECT_NE(id, VUUID::sNullUUID);
}

TEST(VUUID, CachedTextFollowsChanges)
{
    VUUID id;
    EXPECT_EQ(id.GetCachedConvertedString(false), nullptr);
    VString* cached = id.GetCachedConvertedString(true);
    ASSERT_NE(cached, nullptr);
    EXPECT_TRUE(cached->IsNull());
    id.FromBuffer(Counting());
    EXPECT_EQ(Text(*cached), "00112233445566778899AABBCCDDEEFF");
    EXPECT_FALSE(cached->IsNull());
    id.SetNull(true);
    EXPECT_TRUE(cached->IsNull());
    id.Regenerate();
    EXPECT_FALSE(cached->IsNull());
    EXPECT_EQ(cached->GetLength(), 32);
}

TEST(VUUID, ComparisonsAndForms)
{
    VUUID a(Counting()), b(Counting());
    VUUIDBuffer bigger = Counting();
    bigger.fBytes[0] = 0xF0;
    VUUID c(bigger);
    EXPECT_EQ(a.CompareTo(b), CR_EQUAL);
    EXPECT_EQ(a.CompareTo(c), CR_SMALLER);
    EXPECT_TRUE(a < c);
    EXPECT_EQ(a.CompareTo(VString("00112233445566778899AABBCCDDEEFF")), CR_UNRELEVANT);
    EXPECT_EQ(VUUID::sInfo.CompareTwoPtrToData(&bigger, &a.GetBuffer()), CR_BIGGER);

    // A stream of zero bytes gives an identifier that is not null.
    VUUID read;
    EXPECT_EQ(ReadBytes(read, Bytes(16, 0)), VE_OK);
    EXPECT_FALSE(read.IsNull());
    // A short stream keeps the bytes that came.
    VUUID part;
    EXPECT_EQ(ReadBytes(part, Bytes{1, 2, 3}), MakeToolboxError(200));

    uint8_t raw[16] = {};
    std::unique_ptr<VValue> loaded(VUUID::sInfo.LoadFromPtr(raw));
    EXPECT_TRUE(loaded->IsNull());
    VUUID fromRaw;
    EXPECT_EQ(fromRaw.LoadFromPtr(&bigger), reinterpret_cast<const uint8_t*>(&bigger) + 16);
    EXPECT_EQ(fromRaw, c);
    std::unique_ptr<VValue> clone(c.Clone());
    EXPECT_TRUE(static_cast<VUUID*>(clone.get())->EqualToSameKind(&c));
}

} // namespace
} // namespace qurn
