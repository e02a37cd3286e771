/*
 * Exercises StringUtils from end to end: wide text goes into a VString and comes back out as wide,
 * narrow or UTF-8 text, and the results are compared with literal strings. Expected values above
 * the ASCII range are written as UTF-8 byte escapes, and the U8 helper brings a VString into that
 * form for comparison. The connection-string tests pair a writer with a reader, so whatever
 * AppendConnectionStringPair builds must be found again by GetValueFromKey. The Create functions
 * hand back C blocks, which the tests release with std::free. Wide characters are taken to be wide
 * enough for a whole code point such as 0x1F600.
 */
#include "StringUtils.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using qurn::VString;

namespace {

std::string U8(const VString& s) { return StringUtils::ToUTF8(s); }

std::string ValueOf(const char* key, const char* connectionString)
{
    VString value;
    if (!StringUtils::GetValueFromKey(VString(key), VString(connectionString), value))
        return "<none>";
    return U8(value);
}

} // namespace

TEST(StringUtilsTest, LengthsOfWideText)
{
    EXPECT_EQ(StringUtils::ComputeODBCWStringCharLength(nullptr, 5), 0);
    EXPECT_EQ(StringUtils::ComputeODBCWStringCharLength(L"abc", StringUtils::kNTS), 3);
    EXPECT_EQ(StringUtils::ComputeODBCWStringCharLength(L"abc", 2), 2);
    // A negative count other than kNTS gives no text instead of a search for the terminator.
    EXPECT_EQ(StringUtils::ComputeODBCWStringCharLength(L"abc", -5), 0);

    VString s;
    EXPECT_EQ(StringUtils::VStringFromODBCWString(L"abcdef", 3, s), 3);
    EXPECT_EQ(U8(s), "abc");
    // The count of 5 reaches past the embedded zero, but the conversion ends at it: only 'a' and
    // 'b' are taken, so the result is 2.
    EXPECT_EQ(StringUtils::VStringFromODBCWString(L"ab\0cd", 5, s), 2);
    const wchar_t empty[] = {0, 'x', 0};
    EXPECT_EQ(StringUtils::VStringFromODBCWString(empty, 3, s), 0);
    EXPECT_EQ(StringUtils::VStringFromODBCWString(L"abc", -1, s), 0);
}

TEST(StringUtilsTest, CharactersAboveTheBasicPlaneComeBackWhole)
{
    const wchar_t text[] = {L'a', 0x1F600, L'b', 0};
    VString s;
    // Four UTF-16 units come from three wide characters: one for 'a', two for 0x1F600 and one for
    // 'b'. CountWideChars below counts the pair once and gives 3.
    EXPECT_EQ(StringUtils::VStringFromODBCWString(text, StringUtils::kNTS, s), 4); // a surrogate pair inside
    EXPECT_EQ(StringUtils::CountWideChars(s), 3);
    wchar_t* back = StringUtils::CreateUniCString(s);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::wstring(back), std::wstring(text));
    std::free(back);

    // Cutting never splits the pair.
    wchar_t buffer[3];
    bool truncated = false;
    // The capacity of 3 includes the terminator, so there is room for 'a' and 0x1F600. The 'b' is
    // dropped, the result is 2 and the flag is set.
    EXPECT_EQ(StringUtils::WriteWide(s, buffer, 3, &truncated), 2);
    EXPECT_TRUE(truncated);
    EXPECT_EQ(buffer[1], static_cast<wchar_t>(0x1F600));
    EXPECT_EQ(buffer[2], 0);
    // The literal is written in two pieces because 'b' is a hexadecimal digit and would otherwise
    // be read as part of the \x80 escape.
    EXPECT_EQ(U8(s), "a\xF0\x9F\x98\x80" "b");
}

// The size of a text's UTF-8 form, counted from its UTF-16 units wherever
// they lie, is the size ToUTF8 writes: random texts of ASCII runs, two- and
// three-byte characters, pairs and lone surrogates, at even and odd offsets.
TEST(StringUtilsTest, UTF8SizeIsTheSizeOfTheUTF8Form)
{
    // A fixed seed gives the same texts on each run, so the round number printed with a failure is
    // enough to find the text again.
    std::mt19937 random(73);
    // Unit ranges [first, end): ASCII, two bytes, three bytes (both sides of
    // the surrogates), high and low surrogates.
    const uint32_t kinds[][2] = {{0x20, 0x80}, {0x80, 0x800}, {0x800, 0xD800}, {0xE000, 0x10000},
                                 {0xD800, 0xDC00}, {0xDC00, 0xE000}};
    for (int round = 0; round < 2000; ++round) {
        std::vector<uint16_t> units(random() % 40);
        for (uint16_t& unit : units) {
            // ASCII most of the time, so that runs of four occur.
            const auto& kind = kinds[random() % 3 == 0 ? random() % 6 : 0];
            // The remainder keeps the unit below the end of its range: for {0x80, 0x800} it adds 0
            // to 0x77F to 0x80, giving 0x80 to 0x7FF.
            unit = static_cast<uint16_t>(kind[0] + random() % (kind[1] - kind[0]));
        }
        VString text;
        text.FromUniChars(units.data(), static_cast<int32_t>(units.size()));
        // The same units one byte off their alignment.
        std::vector<uint8_t> bytes(1 + units.size() * 2);
        // An empty vector may return a null data pointer, which memcpy must not be given even for
        // a size of 0.
        if (!units.empty())
            std::memcpy(bytes.data() + 1, units.data(), units.size() * 2);
        const int64_t want = static_cast<int64_t>(U8(text).size());
        EXPECT_EQ(StringUtils::UTF8Size(units.data(), static_cast<int32_t>(units.size())), want) << round;
        EXPECT_EQ(StringUtils::UTF8Size(bytes.data() + 1, static_cast<int32_t>(units.size())), want) << round;
    }
}

TEST(StringUtilsTest, NarrowAndWideCopies)
{
    wchar_t* w = StringUtils::CreateUniCString(L"hello", 3);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(std::wstring(w), L"hel");
    std::free(w);
    // A count of 0 gives no block at all, unlike CreateCString below, which answers an empty text
    // with a block holding just the terminator.
    EXPECT_EQ(StringUtils::CreateUniCString(L"hello", 0), nullptr);
    EXPECT_EQ(StringUtils::CreateUniCString(static_cast<const wchar_t*>(nullptr), 3), nullptr);

    w = StringUtils::CreateUniCString(qurn::VTC_UTF_8, reinterpret_cast<const unsigned char*>("caf\xC3\xA9"));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(std::wstring(w), L"caf\u00e9");
    std::free(w);

    int64_t size = -1;
    // The reported size includes the terminator: 1 for the empty text, and 6 for the last text
    // here, whose five UTF-8 bytes are followed by a zero.
    char* c = StringUtils::CreateCString(qurn::VTC_UTF_8, L"", &size);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(size, 1);
    EXPECT_EQ(c[0], 0);
    std::free(c);
    // Only the size is checked for null input. Freeing the result is fine either way, as std::free
    // accepts a null pointer.
    c = StringUtils::CreateCString(qurn::VTC_UTF_8, static_cast<const wchar_t*>(nullptr), &size);
    EXPECT_EQ(size, 0);
    std::free(c);
    c = StringUtils::CreateCString(qurn::VTC_UTF_8, L"caf\u00e9", &size);
    EXPECT_EQ(std::string(c), "caf\xC3\xA9");
    EXPECT_EQ(size, 6);
    std::free(c);
}

TEST(StringUtilsTest, ConnectionStringLookup)
{
    // The rows fix the lookup rules: keys match without regard to case, spaces around key and
    // value are dropped, the first of two equal keys wins, and a key without '=' has an empty
    // value. Braces shield their content, so the UID inside {x;UID=evil} is not a key, and a
    // doubled closing brace stands for one, so {x}}y} gives x}y.
    struct Case {
        const char* key;
        const char* text;
        const char* value;
    } cases[] = {
        {"UID", " uid = bob ; PWD=x", "bob"},
        {"DSN", "DSN=first;DSN=second", "first"},
        {"UID", "DSN=a;UID;PWD=x", ""},
        {"PWD", "DSN=a;PWD={abc}", "abc"},
        {"PWD", "DSN=a;PWD={a;b=c}", "a;b=c"},
        {"PWD", "DSN=a;PWD={x}}y};UID=u", "x}y"},
        {"UID", "DSN=a;PWD={x;UID=evil};UID=u", "u"},
        {"Server", "DSN=a", "<none>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ValueOf(c.key, c.text), c.value) << c.text;

    wchar_t* w = StringUtils::CreateValueStringFromKey(L"dsn", VString("DSN=my source"));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(std::wstring(w), L"my source");
    std::free(w);
    EXPECT_EQ(StringUtils::CreateValueStringFromKey(L"UID", VString("DSN=x")), nullptr);
}

TEST(StringUtilsTest, ValuesCannotAddKeysToAConnectionString)
{
    // Each value holds something the lookup would treat specially if it were written bare: a
    // separator, an equals sign, braces or outer spaces. It is placed between two other pairs, so
    // a badly quoted value would also show up as a wrong PWD or an added Server.
    const char* values[] = {"plain", "x;Server=elsewhere", "a=b", "{brace}", "p}w{d", " padded "};
    for (const char* value : values) {
        VString cs;
        StringUtils::AppendConnectionStringPair(cs, "DSN", VString("src"));
        StringUtils::AppendConnectionStringPair(cs, "UID", VString(value));
        StringUtils::AppendConnectionStringPair(cs, "PWD", VString("secret"));
        EXPECT_EQ(ValueOf("UID", U8(cs).c_str()), value) << U8(cs);
        EXPECT_EQ(ValueOf("Server", U8(cs).c_str()), "<none>") << U8(cs);
        EXPECT_EQ(ValueOf("PWD", U8(cs).c_str()), "secret") << U8(cs);
    }
    VString cs;
    StringUtils::AppendConnectionStringPair(cs, "UID", VString("x;Server=elsewhere"));
    EXPECT_EQ(U8(cs), "UID={x;Server=elsewhere}");
}

TEST(StringUtilsTest, CatalogArguments)
{
    VString out;
    // The argument comes back as a quoted literal: an inner apostrophe is doubled, and a pair of
    // enclosing square brackets is removed first. Empty text returns false.
    EXPECT_TRUE(StringUtils::VStringFromODBCWStringAsRequestParameter(L"O'Brien", StringUtils::kNTS, out));
    EXPECT_EQ(U8(out), "'O''Brien'");
    EXPECT_TRUE(StringUtils::VStringFromODBCWStringAsRequestParameter(L"[My Table]", StringUtils::kNTS, out));
    EXPECT_EQ(U8(out), "'My Table'");
    EXPECT_FALSE(StringUtils::VStringFromODBCWStringAsRequestParameter(L"", StringUtils::kNTS, out));
}

TEST(StringUtilsTest, Base64)
{
    VString out;
    EXPECT_TRUE(StringUtils::B64Encode(VString("abc"), out));
    EXPECT_EQ(U8(out), "YWJj");
    // Empty input counts as failure and also clears the output, which still held "YWJj" from the
    // call before.
    EXPECT_FALSE(StringUtils::B64Encode(VString(""), out));
    EXPECT_TRUE(out.IsEmpty());

    // A long input shows that the encoder does not break its output into lines: 300000 bytes
    // become 400000 characters without CR or LF.
    std::string big(300000, 'x');
    EXPECT_TRUE(StringUtils::B64Encode(VString(big.c_str()), out));
    std::string encoded = U8(out);
    EXPECT_EQ(encoded.find('\n'), std::string::npos);
    EXPECT_EQ(encoded.find('\r'), std::string::npos);
    VString back;
    EXPECT_TRUE(StringUtils::B64Decode(out, back));
    EXPECT_EQ(U8(back), big);

    EXPECT_TRUE(StringUtils::B64Encode(VString("caf\xC3\xA9"), out));
    EXPECT_TRUE(StringUtils::B64Decode(out, back));
    EXPECT_EQ(U8(back), "caf\xC3\xA9");
    // '@' is not in the Base64 alphabet, so the decoder has to report failure.
    EXPECT_FALSE(StringUtils::B64Decode(VString("@@@"), back));
}
