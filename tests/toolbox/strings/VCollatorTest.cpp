#include "VCollator_builtin.h"

#include <gtest/gtest.h>

#include <string>

#include "VString.h"

namespace qurn {
namespace {

struct Text {
    explicit Text(const char16_t* inText) : fText(inText) {}
    const UniChar* Units() const { return reinterpret_cast<const UniChar*>(fText.data()); }
    int32_t Size() const { return static_cast<int32_t>(fText.size()); }
    std::u16string fText;
};

CompareResult Like(const VCollator& inCollator, const char16_t* inText, const char16_t* inPattern)
{
    Text text(inText);
    Text pattern(inPattern);
    return inCollator.CompareString_Like(text.Units(), text.Size(), pattern.Units(), pattern.Size(), false);
}

bool EqualLike(const VCollator& inCollator, const char16_t* inText, const char16_t* inPattern, bool inSensitive = false)
{
    Text text(inText);
    Text pattern(inPattern);
    return inCollator.EqualString_Like(text.Units(), text.Size(), pattern.Units(), pattern.Size(), inSensitive);
}

TEST(VCollator, ComparesByUnitFoldingASCIICase)
{
    const VCollator& collator = *VCollator_builtin::Get();
    Text a(u"a");
    Text upper(u"A");
    Text empty(u"");
    EXPECT_EQ(collator.CompareString(a.Units(), 1, upper.Units(), 1, false), CR_EQUAL);
    EXPECT_NE(collator.CompareString(a.Units(), 1, upper.Units(), 1, true), CR_EQUAL);
    EXPECT_EQ(collator.CompareString(empty.Units(), 0, a.Units(), 1, false), CR_SMALLER);
    EXPECT_EQ(collator.CompareString(a.Units(), 1, empty.Units(), 0, false), CR_BIGGER);
    EXPECT_EQ(collator.CompareString(empty.Units(), 0, empty.Units(), 0, false), CR_EQUAL);
}

TEST(VCollator, FindsFirstAndLastMatches)
{
    const VCollator& collator = *VCollator_builtin::Get();
    Text abab(u"abab");
    Text ab(u"AB");
    Text empty(u"");
    int32_t matched = -1;
    EXPECT_EQ(collator.FindString(abab.Units(), 4, ab.Units(), 2, false, &matched), 1);
    EXPECT_EQ(matched, 2);
    EXPECT_EQ(collator.FindString(abab.Units(), 4, ab.Units(), 2, true, &matched), 0);
    EXPECT_EQ(matched, 0);
    EXPECT_EQ(collator.ReversedFindString(abab.Units(), 4, ab.Units(), 2, false, &matched), 3);
    EXPECT_EQ(collator.FindString(abab.Units(), 4, empty.Units(), 0, false, &matched), 1);
    EXPECT_EQ(matched, 0);
    EXPECT_EQ(collator.FindString(empty.Units(), 0, empty.Units(), 0, false, &matched), 0);
    EXPECT_TRUE(collator.EndsWithString(abab.Units(), 4, ab.Units(), 2, false, &matched));
    EXPECT_EQ(matched, 2);
}

TEST(VCollator, WildcardMatching)
{
    VCollator_builtin collator;
    struct Case {
        const char16_t* text;
        const char16_t* pattern;
        bool match;
    };
    for (const Case& c : {Case{u"abc", u"a@", true}, Case{u"abc", u"@c", true}, Case{u"abc", u"@b@", true},
                          Case{u"abc", u"a@c", true}, Case{u"abc", u"@", true}, Case{u"abc", u"b@", false},
                          Case{u"", u"@@", true}, Case{u"abcabc", u"a@c@c", true}, Case{u"abcabd", u"a@c", false},
                          Case{u"ABC", u"a@", true}, Case{u"\u00E9t\u00E9", u"@t@", true}, Case{u"abc", u"abc", true},
                          Case{u"abc", u"abd", false}}) {
        EXPECT_EQ(Like(collator, c.text, c.pattern) == CR_EQUAL, c.match)
            << std::string(c.pattern, c.pattern + std::u16string(c.pattern).size());
        EXPECT_EQ(EqualLike(collator, c.text, c.pattern), c.match)
            << std::string(c.pattern, c.pattern + std::u16string(c.pattern).size());
    }
    EXPECT_EQ(Like(collator, u"abc", u"b@"), CR_SMALLER);
    EXPECT_FALSE(EqualLike(collator, u"ABC", u"a@", true));

    // Without wild chars in the middle, a@c is plain text.
    collator.SetOptions(VCollator::kOptionNoWildCharInMiddle);
    EXPECT_NE(Like(collator, u"abc", u"a@c"), CR_EQUAL);
    EXPECT_FALSE(EqualLike(collator, u"abc", u"a@c"));
    EXPECT_TRUE(EqualLike(collator, u"a@c", u"a@c"));
    EXPECT_EQ(Like(collator, u"xabcx", u"@abc@"), CR_EQUAL);
    EXPECT_EQ(Like(collator, u"xxabc", u"@abc"), CR_EQUAL);

    collator.SetWildChar('*');
    EXPECT_TRUE(EqualLike(collator, u"abc", u"ab*"));
    collator.Reset();
    EXPECT_EQ(collator.GetWildChar(), VCollator::sDefaultWildChar);
}

TEST(VCollator, PatternCompatibility)
{
    const VCollator& collator = *VCollator_builtin::Get();
    Text trailing(u"abc@");
    Text middle(u"a@c");
    Text kana(u"a\u30A2");
    EXPECT_TRUE(collator.IsPatternCompatibleWithDichotomyAndDiacritics(trailing.Units(), trailing.Size()));
    EXPECT_FALSE(collator.IsPatternCompatibleWithDichotomyAndDiacritics(middle.Units(), middle.Size()));
    EXPECT_FALSE(collator.IsPatternCompatibleWithDichotomyAndDiacritics(kana.Units(), kana.Size()));
    EXPECT_TRUE(collator.IsPatternCompatibleWithDichotomyAndDiacritics(nullptr, 0));

    VString signature;
    collator.GetStringComparisonAlgorithmSignature(signature);
    EXPECT_TRUE(signature.BeginsWith(VString("builtin:"), true));
    VCollator* clone = collator.Clone();
    EXPECT_EQ(clone->GetWildChar(), collator.GetWildChar());
    clone->Release();
}

} // namespace
} // namespace qurn
