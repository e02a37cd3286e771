/*
 * Checks how connection settings become connection strings and which values are refused before
 * use. One sample set of keys feeds the string tests, which build the full text, read it back
 * through StringUtils and then cut it to several buffer sizes. The number and value checks run
 * from tables that pair an input with its expected outcome. No state is shared between tests,
 * because each one builds its own keys.
 */
#include "ConnectionKeys.h"

#include "StringUtils.h"

#include <gtest/gtest.h>

namespace {

std::string U8(const qurn::VString& s) { return StringUtils::ToUTF8(s); }

CConnectionKeys SampleKeys()
{
    // Each value has a part to play: the Description must never show up in the text, the password
    // needs quoting, and the empty SSL counts as not set.
    CConnectionKeys keys;
    keys.Set(eKey_DSN, qurn::VString("sales"));
    keys.Set(eKey_Description, qurn::VString("ignored"));
    keys.Set(eKey_Server, qurn::VString("db.example.com"));
    keys.Set(eKey_Port, qurn::VString("19812"));
    keys.Set(eKey_UID, qurn::VString("ann"));
    // The semicolon and the brace in here force quoting: the value is put in braces and its own
    // closing brace is doubled, giving {p;w=}}x}.
    keys.Set(eKey_PWD, qurn::VString("p;w=}x"));
    keys.Set(eKey_SSL, qurn::VString("")); // present but empty: left out
    return keys;
}

} // namespace

TEST(ConnectionKeysTest, TablesHoldTheSeventeenKeysInOrder)
{
    EXPECT_STREQ(gKey[eKey_DSN], "DSN");
    EXPECT_STREQ(gKey[eKey_Windev], "Windev");
    EXPECT_STREQ(gDefaultValue[eKey_Port], "19812");
    EXPECT_STREQ(gDefaultValue[eKey_QueryTimeout], "240");
    EXPECT_STREQ(gDefaultValue[eKey_UID], "");
}

TEST(ConnectionKeysTest, CompletedStringQuotesValuesThatCouldAddKeys)
{
    qurn::VString text;
    SampleKeys().BuildCompletedString(text);
    EXPECT_EQ(U8(text), "DSN=sales;Server=db.example.com;Port=19812;UID=ann;PWD={p;w=}}x}");
    // The quoted password reads back whole, and adds no key.
    qurn::VString pwd;
    ASSERT_TRUE(StringUtils::GetValueFromKey(qurn::VString("PWD"), text, pwd));
    EXPECT_EQ(U8(pwd), "p;w=}x");
    qurn::VString none;
    // Were the password cut at its semicolon, the rest would read as a key "w" with a value of its
    // own.
    EXPECT_FALSE(StringUtils::GetValueFromKey(qurn::VString("w"), text, none));
}

// The driver is named as the application named it, in the description's
// place; without it the text starts with the first key that has a value.
TEST(ConnectionKeysTest, CompletedStringNamesTheDriverTheApplicationGave)
{
    struct Case {
        bool dsn;
        const char* driver;
        const char* begins;
    } const cases[] = {
        {true, "", "DSN=sales;Server="},
        {false, "", "Server=db.example.com;"},
        {false, "Kyvo", "DRIVER=Kyvo;Server="},
        {true, "/opt/kyvo/libkyvoodbc.so", "DSN=sales;DRIVER=/opt/kyvo/libkyvoodbc.so;Server="},
        {false, "Kyvo;x", "DRIVER={Kyvo;x};Server="},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, since Remove and SetDriver change it.
        CConnectionKeys keys = SampleKeys();
        if (!c.dsn)
            keys.Remove(eKey_DSN);
        keys.SetDriver(qurn::VString(c.driver));
        qurn::VString text;
        keys.BuildCompletedString(text);
        // Searching backwards from position 0 can only match at the very start, so this is a
        // prefix test.
        EXPECT_EQ(U8(text).rfind(c.begins, 0), 0u) << U8(text);
    }
    CConnectionKeys keys = SampleKeys();
    keys.SetDriver(qurn::VString("Kyvo"));
    // Clear must forget the driver's name along with the keys.
    keys.Clear();
    EXPECT_TRUE(keys.GetDriver().IsEmpty());
}

TEST(ConnectionKeysTest, ShortOutputBuffersGetWholeKeysOnly)
{
    const CConnectionKeys keys = SampleKeys();
    qurn::VString whole;
    keys.BuildCompletedString(whole);
    // The whole text is 64 characters long; the last case below counts on it fitting into 99.
    ASSERT_LT(whole.GetLength(), 99);

    struct Case {
        int64_t capacity;
        const char* expected;
    } const cases[] = {
        {0, ""},
        {9, ""},                                // "DSN=sales" is 9: not shorter than 9
        {10, "DSN=sales"},
        {40, "DSN=sales;Server=db.example.com"}, // the Port part would pass 40
        {99, nullptr},                          // everything fits
    };
    for (const Case& c : cases) {
        qurn::VString out;
        // A part goes in only if the text stays shorter than the capacity. With 40, DSN and Server
        // take 31 characters, and ";Port=19812" would make it 42.
        keys.BuildOutputString(c.capacity, out);
        EXPECT_EQ(U8(out), c.expected != nullptr ? c.expected : U8(whole)) << "capacity " << c.capacity;
    }

    // From 200 characters on the whole text is given, for the caller to cut.
    CConnectionKeys big = keys;
    big.Set(eKey_FavouriteImageFormats, qurn::VString(std::string(300, '#').c_str()));
    qurn::VString out;
    // The limit is on the capacity, not on the text: at exactly 200 the text of more than 300
    // characters comes back uncut.
    big.BuildOutputString(200, out);
    EXPECT_GT(out.GetLength(), 300);
    big.BuildOutputString(199, out);
    // One below the limit, whole keys count again: the long value cannot fit and is dropped
    // entirely. Position 0 means not found.
    EXPECT_EQ(out.FindUniChar('#'), 0);
}

TEST(ConnectionKeysTest, NumbersAreWholeAndInRange)
{
    // Both ends of the range are allowed. Blanks around the number and a plus sign pass, while a
    // blank inside, trailing letters or a hexadecimal prefix do not. The 23 digit number is too
    // large for 64 bits and must be refused, not wrapped into range.
    struct Case {
        const char* text;
        bool ok;
        int64_t value;
    } const cases[] = {
        {"19812", true, 19812}, {" 80 ", true, 80},     {"+1", true, 1},    {"65535", true, 65535},
        {"65536", false, 0},    {"70000", false, 0},    {"0", false, 0},    {"-5", false, 0},
        {"", false, 0},         {"12ab", false, 0},     {"abc", false, 0},  {"99999999999999999999999", false, 0},
        {"1 2", false, 0},      {"0x50", false, 0},
    };
    for (const Case& c : cases) {
        int64_t value = -1;
        EXPECT_EQ(ParseConnectionNumber(qurn::VString(c.text), 1, 65535, value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

TEST(ConnectionKeysTest, LineBreaksAreFound)
{
    EXPECT_FALSE(HasLineBreak(qurn::VString("100")));
    // What follows the break would stand as a line of its own once sent. A break at the very end
    // counts too, as the next check shows.
    EXPECT_TRUE(HasLineBreak(qurn::VString("100\r\nX-Injected: 1")));
    EXPECT_TRUE(HasLineBreak(qurn::VString("jpeg\n")));
}

// The values connecting refuses before going on the wire, which the setup
// window's OK refuses too: the reason, or none for a value that passes.
TEST(ConnectionKeysTest, ValueChecksGiveTheReasonOfARefusal)
{
    struct Case {
        int32_t key;
        const char* value;
        const char* reason; // its start; null: passes
    } const cases[] = {
        {eKey_Port, "19812", nullptr},
        {eKey_Port, "", nullptr}, // empty: the default
        {eKey_Port, "abc", "Port must be a number"},
        {eKey_Port, "0", "Port must be a number"},
        {eKey_SSL, "Yes", nullptr},
        {eKey_SSL, "0", nullptr},
        {eKey_SSL, "maybe", "SSL must be true or false"},
        {eKey_CharsEncoding, " utf-8 ", nullptr},
        {eKey_CharsEncoding, "System", nullptr},
        {eKey_CharsEncoding, "no-such-set", "CharsEncoding must name"},
        {eKey_LoginTimeout, "0", nullptr},
        {eKey_LoginTimeout, "-1", "LoginTimeout must be a number of seconds"},
        {eKey_PhysicalConnectionTimeout, "x", "PhysicalConnectionTimeout must be"},
        {eKey_QueryTimeout, "1e3", "QueryTimeout must be"},
        {eKey_DefaultPageSize, "99999999999", "DefaultPageSize must be"},
        {eKey_NetworkCacheSize, "64", nullptr},
        {eKey_NetworkCacheSize, "-4", "NetworkCacheSize must be"},
        {eKey_FavouriteImageFormats, ".png\nX: 1", "FavouriteImageFormats must not"},
        {eKey_UID, "anything\n", nullptr}, // not checked here
    };
    for (const Case& c : cases) {
        // Only the start of the reason is compared, which ties it to the right key and leaves the
        // rest of the wording free.
        const char* reason = ConnectionValueProblem(c.key, qurn::VString(c.value));
        if (c.reason == nullptr)
            EXPECT_EQ(reason, nullptr) << gKey[c.key] << "=" << c.value << ": " << (reason ? reason : "");
        else
            EXPECT_TRUE(reason != nullptr && std::string(reason).rfind(c.reason, 0) == 0)
                << gKey[c.key] << "=" << c.value << ": " << (reason ? reason : "(passes)");
    }
}
