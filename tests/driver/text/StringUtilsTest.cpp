#include "StringUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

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
    EXPECT_EQ(StringUtils::ComputeODBCWStringCharLength(L"abc", -5), 0);

    VString s;
    EXPECT_EQ(StringUtils::VStringFromODBCWString(L"abcdef", 3, s), 3);
    EXPECT_EQ(U8(s), "abc");
    EXPECT_EQ(StringUtils::VStringFromODBCWString(L"ab\0cd", 5, s), 2);
    const wchar_t empty[] = {0, 'x', 0};
    EXPECT_EQ(StringUtils::VStringFromODBCWString(empty, 3, s), 0);
    EXPECT_EQ(StringUtils::VStringFromODBCWString(L"abc", -1, s), 0);
}

TEST(StringUtilsTest, CharactersAboveTheBasicPlaneComeBackWhole)
{
    const wchar_t text[] = {L'a', 0x1F600, L'b', 0};
    VString s;
    EXPECT_EQ(StringUtils::VStringFromODBCWString(text, StringUtils::kNTS, s), 4); // a surrogate pair inside
    EXPECT_EQ(StringUtils::CountWideChars(s), 3);
    wchar_t* back = StringUtils::CreateUniCString(s);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::wstring(back), std::wstring(text));
    std::free(back);

    // Cutting never splits the pair.
    wchar_t buffer[3];
    bool truncated = false;
    EXPECT_EQ(StringUtils::WriteWide(s, buffer, 3, &truncated), 2);
    EXPECT_TRUE(truncated);
    EXPECT_EQ(buffer[1], static_cast<wchar_t>(0x1F600));
    EXPECT_EQ(buffer[2], 0);
    EXPECT_EQ(U8(s), "a\xF0\x9F\x98\x80" "b");
}

TEST(StringUtilsTest, NarrowAndWideCopies)
{
    wchar_t* w = StringUtils::CreateUniCString(L"hello", 3);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(std::wstring(w), L"hel");
    std::free(w);
    EXPECT_EQ(StringUtils::CreateUniCString(L"hello", 0), nullptr);
    EXPECT_EQ(StringUtils::CreateUniCString(static_cast<const wchar_t*>(nullptr), 3), nullptr);

    w = StringUtils::CreateUniCString(qurn::VTC_UTF_8, reinterpret_cast<const unsigned char*>("caf\xC3\xA9"));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(std::wstring(w), L"caf\u00e9");
    std::free(w);

    int64_t size = -1;
    char* c = StringUtils::CreateCString(qurn::VTC_UTF_8, L"", &size);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(size, 1);
    EXPECT_EQ(c[0], 0);
    std::free(c);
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
    EXPECT_FALSE(StringUtils::B64Encode(VString(""), out));
    EXPECT_TRUE(out.IsEmpty());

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
    EXPECT_FALSE(StringUtils::B64Decode(VString("@@@"), back));
}
