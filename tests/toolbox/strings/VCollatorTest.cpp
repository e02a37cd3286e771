#include "VCollator_system.h"

#include <gtest/gtest.h>

#include <string>

#include "VIntlMgr.h"
#include "VString.h"

namespace qurn {
namespace {

struct Text {
    explicit Text(const char16_t* inText) : fText(inText) {}
    const UniChar* Units() const { return reinterpret_cast<const UniChar*>(fText.data()); }
    int32_t Size() const { return static_cast<int32_t>(fText.size()); }
    std::u16string fText;
};

std::string Show(const char16_t* inText)
{
    std::string out;
    for (const char16_t* p = inText; *p != 0; ++p)
        out += *p < 128 ? std::string(1, static_cast<char>(*p)) : "\\u" + std::to_string(*p);
    return out;
}

// A collator of a dialect, released at the end of the scope.
struct Collator {
    explicit Collator(int32_t inDialect) : fCollator(VCollator_system::Create(inDialect, nullptr)) {}
    ~Collator()
    {
        if (fCollator != nullptr)
            fCollator->Release();
    }
    VCollator_system* operator->() const { return fCollator; }
    VCollator_system& operator*() const { return *fCollator; }
    VCollator_system* fCollator;
};

CompareResult Compare(const VCollator& inCollator, const char16_t* inA, const char16_t* inB, bool inSensitive)
{
    Text a(inA);
    Text b(inB);
    return inCollator.CompareString(a.Units(), a.Size(), b.Units(), b.Size(), inSensitive);
}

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

TEST(VCollator, ComparesByTheRulesOfEachDialectAtBothStrengths)
{
    constexpr int32_t kEnglish = 1033, kGerman = 1031, kSwedish = 1053, kTurkish = 1055;
    struct Case {
        int32_t dialect;
        const char16_t* a;
        const char16_t* b;
        CompareResult sensitive;
        CompareResult insensitive;
    };
    const Case cases[] = {
        {kEnglish, u"a", u"A", CR_SMALLER, CR_EQUAL},
        {kEnglish, u"e", u"\u00E9", CR_SMALLER, CR_EQUAL},
        {kEnglish, u"e\u0301", u"\u00E9", CR_EQUAL, CR_EQUAL}, // canonical equivalents
        {kEnglish, u"abc", u"ABD", CR_SMALLER, CR_SMALLER},
        {kEnglish, u"\uFF21", u"a", CR_BIGGER, CR_EQUAL}, // full-width A
        {kEnglish, u"", u"a", CR_SMALLER, CR_SMALLER},
        {kEnglish, u"a", u"", CR_BIGGER, CR_BIGGER},
        {kEnglish, u"", u"", CR_EQUAL, CR_EQUAL},
        {kEnglish, u"\u00E4", u"z", CR_SMALLER, CR_SMALLER},
        {kGerman, u"\u00E4", u"z", CR_SMALLER, CR_SMALLER},
        {kGerman, u"Stra\u00DFe", u"STRASSE", CR_BIGGER, CR_EQUAL},
        {kSwedish, u"\u00E4", u"z", CR_BIGGER, CR_BIGGER}, // Swedish puts \u00E4 after z
        {kSwedish, u"\u00E4", u"a", CR_BIGGER, CR_BIGGER},
        {kTurkish, u"insert", u"INSERT", CR_BIGGER, CR_BIGGER}, // i is not I in Turkish
        {kTurkish, u"\u0131", u"I", CR_SMALLER, CR_EQUAL},       // dotless i is I's small letter
        {kTurkish, u"i", u"\u0130", CR_SMALLER, CR_EQUAL},
        {kEnglish, u"insert", u"INSERT", CR_SMALLER, CR_EQUAL},
    };
    for (const Case& c : cases) {
        Collator collator(c.dialect);
        ASSERT_NE(collator.fCollator, nullptr);
        EXPECT_EQ(Compare(*collator, c.a, c.b, true), c.sensitive) << c.dialect << " " << Show(c.a) << " " << Show(c.b);
        EXPECT_EQ(Compare(*collator, c.a, c.b, false), c.insensitive)
            << c.dialect << " " << Show(c.a) << " " << Show(c.b);
        Text a(c.a);
        Text b(c.b);
        EXPECT_EQ(collator->EqualString(a.Units(), a.Size(), b.Units(), b.Size(), false), c.insensitive == CR_EQUAL);
    }
}

TEST(VCollator, FindsFirstAndLastMatchesWithTheirMatchedLengths)
{
    Collator english(1033);
    Collator german(1031);
    struct Case {
        const VCollator* collator;
        const char16_t* text;
        const char16_t* pattern;
        bool sensitive;
        int32_t first;
        int32_t firstLength;
        int32_t last;
    };
    const Case cases[] = {
        {english.fCollator, u"abab", u"AB", false, 1, 2, 3},
        {english.fCollator, u"abab", u"AB", true, 0, 0, 0},
        {english.fCollator, u"abab", u"ab", true, 1, 2, 3},
        {english.fCollator, u"aaa", u"aa", true, 1, 2, 2}, // overlapping matches count for the last one
        {german.fCollator, u"Die Stra\u00DFe", u"ss", false, 9, 1, 9}, // \u00DF found by ss
        {german.fCollator, u"Die Stra\u00DFe", u"ss", true, 0, 0, 0},
        {english.fCollator, u"caf\u00E9", u"E", false, 4, 1, 4},
        {english.fCollator, u"cafe\u0301!", u"\u00E9", true, 4, 2, 4},
        {english.fCollator, u"abc", u"", false, 1, 0, 1},
        {english.fCollator, u"", u"", false, 0, 0, 0},
        {english.fCollator, u"", u"a", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Text text(c.text);
        Text pattern(c.pattern);
        int32_t matched = -1;
        EXPECT_EQ(c.collator->FindString(text.Units(), text.Size(), pattern.Units(), pattern.Size(), c.sensitive,
                                         &matched),
                  c.first)
            << Show(c.text) << " / " << Show(c.pattern);
        EXPECT_EQ(matched, c.firstLength) << Show(c.text) << " / " << Show(c.pattern);
        EXPECT_EQ(c.collator->ReversedFindString(text.Units(), text.Size(), pattern.Units(), pattern.Size(),
                                                 c.sensitive, nullptr),
                  c.last)
            << Show(c.text) << " / " << Show(c.pattern);
    }
    Text abab(u"abab");
    Text ab(u"AB");
    int32_t matched = 0;
    EXPECT_TRUE(english->EndsWithString(abab.Units(), 4, ab.Units(), 2, false, &matched));
    EXPECT_EQ(matched, 2);
    EXPECT_TRUE(english->BeginsWithString(abab.Units(), 4, ab.Units(), 2, false, &matched));
    EXPECT_FALSE(english->BeginsWithString(abab.Units() + 1, 3, ab.Units(), 2, false, &matched));
}

TEST(VCollator, WildcardMatchingThroughICU)
{
    Collator collator(1033);
    struct Case {
        const char16_t* text;
        const char16_t* pattern;
        bool match;
    };
    for (const Case& c : {Case{u"abc", u"a@", true}, Case{u"abc", u"@c", true}, Case{u"abc", u"@b@", true},
                          Case{u"abc", u"a@c", true}, Case{u"abc", u"@", true}, Case{u"abc", u"b@", false},
                          Case{u"", u"@@", true}, Case{u"abcabc", u"a@c@c", true}, Case{u"abcabd", u"a@c", false},
                          Case{u"ABC", u"a@", true}, Case{u"\u00E9t\u00E9", u"@T@", true},
                          Case{u"\u00E9t\u00E9", u"ete", true}, Case{u"Stra\u00DFe", u"@SS@", true},
                          Case{u"abc", u"abc", true}, Case{u"abc", u"abd", false}}) {
        EXPECT_EQ(Like(*collator, c.text, c.pattern) == CR_EQUAL, c.match) << Show(c.text) << " / " << Show(c.pattern);
        EXPECT_EQ(EqualLike(*collator, c.text, c.pattern), c.match) << Show(c.text) << " / " << Show(c.pattern);
    }
    EXPECT_EQ(Like(*collator, u"abc", u"b@"), CR_SMALLER);
    EXPECT_FALSE(EqualLike(*collator, u"ABC", u"a@", true));
    EXPECT_FALSE(EqualLike(*collator, u"\u00E9t\u00E9", u"ete", true));

    // Without wild chars in the middle, a@c is plain text.
    VCollator* plain = collator->Clone();
    plain->SetOptions(VCollator::kOptionNoWildCharInMiddle);
    EXPECT_NE(Like(*plain, u"abc", u"a@c"), CR_EQUAL);
    EXPECT_FALSE(EqualLike(*plain, u"abc", u"a@c"));
    EXPECT_TRUE(EqualLike(*plain, u"a@c", u"a@c"));
    EXPECT_EQ(Like(*plain, u"xabcx", u"@abc@"), CR_EQUAL);
    EXPECT_EQ(Like(*plain, u"xxabc", u"@abc"), CR_EQUAL);
    plain->SetWildChar('*');
    EXPECT_TRUE(EqualLike(*plain, u"abc", u"ab*"));
    plain->Reset();
    EXPECT_EQ(plain->GetWildChar(), VCollator::sDefaultWildChar);
    plain->Release();
}

TEST(VCollator, PatternCompatibilityAndSignature)
{
    Collator collator(1033);
    Text trailing(u"abc@");
    Text middle(u"a@c");
    Text kana(u"a\u30A2");
    EXPECT_TRUE(collator->IsPatternCompatibleWithDichotomyAndDiacritics(trailing.Units(), trailing.Size()));
    EXPECT_FALSE(collator->IsPatternCompatibleWithDichotomyAndDiacritics(middle.Units(), middle.Size()));
    EXPECT_FALSE(collator->IsPatternCompatibleWithDichotomyAndDiacritics(kana.Units(), kana.Size()));
    EXPECT_TRUE(collator->IsPatternCompatibleWithDichotomyAndDiacritics(nullptr, 0));

    VString signature;
    collator->GetStringComparisonAlgorithmSignature(signature);
    EXPECT_TRUE(signature.BeginsWith(VString("system:"), true));
    EXPECT_GT(signature.GetLength(), 7);
    VCollator* clone = collator->Clone();
    EXPECT_EQ(clone->GetWildChar(), collator->GetWildChar());
    EXPECT_EQ(clone->GetDialect(), 1033);
    clone->Release();
    // Without settings, strings compare with the root collator.
    ASSERT_NE(VCollator_system::GetRoot(), nullptr);
    EXPECT_EQ(VIntlMgr::GetCollatorOf(nullptr), VIntlMgr::GetProcessIntlMgr() == nullptr
                                                    ? VCollator_system::GetRoot()
                                                    : VIntlMgr::GetProcessIntlMgr()->GetCollator());
}

} // namespace
} // namespace qurn
