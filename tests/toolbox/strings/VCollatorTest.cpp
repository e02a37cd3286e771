/*
 * Checks a dialect's string collation against tables of literal texts: ordering, searching, and
 * LIKE matching with a wild char. Text keeps the UTF-16 units of a literal alive while pointers to
 * them are in use, Collator holds one collator for a scope, and small helpers turn literals into
 * calls with pointers and lengths. LIKE has two entry points, CompareString_Like and
 * EqualString_Like, and several tests require both to agree on what matches. The last test makes
 * the first LIKE calls of a new collator from two threads, so nothing may ask that collator
 * earlier.
 */
#include "VCollator_system.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "VIntlMgr.h"
#include "VString.h"

namespace qurn {
namespace {

// The pointer from Units stays valid only as long as this object, so the helpers give each text a
// name before the call. The constructor reads up to the first zero unit, so a text with U+0000
// inside cannot be written this way.
struct Text {
    explicit Text(const char16_t* inText) : fText(inText) {}
    const UniChar* Units() const { return reinterpret_cast<const UniChar*>(fText.data()); }
    int32_t Size() const { return static_cast<int32_t>(fText.size()); }
    std::u16string fText;
};

std::string Show(const char16_t* inText)
{
    std::string out;
    // Units outside printable ASCII are shown by their decimal value, so U+00E9 appears as 233 in
    // a failure message.
    for (const char16_t* p = inText; *p != 0; ++p)
        out += (*p >= 32 && *p < 127) ? std::string(1, static_cast<char>(*p)) : "\\u" + std::to_string(*p);
    return out;
}

// A collator of a dialect, released at the end of the scope.
struct Collator {
    explicit Collator(int32_t inDialect) : fCollator(VCollator_system::Create(inDialect, nullptr)) {}
    ~Collator()
    {
        // Creation can yield null, which the tests check through fCollator, and a failed check
        // still runs this destructor.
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
    // The final false makes this helper ignore case and accents throughout. CR_EQUAL means that
    // the text matches the pattern.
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
    // The insensitive column drops accents as well as case, so e equals U+00E9 in English. It does
    // not drop differences between letters: Swedish treats U+00E4 as a letter of its own, which
    // therefore stays bigger than a at both strengths. Turkish pairs i with U+0130 and U+0131 with
    // I, which is why insert and INSERT differ there even without case.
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
        // EqualString has to give the same verdict as the insensitive comparison, so one column of
        // the table checks two methods.
        EXPECT_EQ(collator->EqualString(a.Units(), a.Size(), b.Units(), b.Size(), false), c.insensitive == CR_EQUAL);
    }
}

TEST(VCollator, FindsFirstAndLastMatchesWithTheirMatchedLengths)
{
    Collator english(1033);
    Collator german(1031);
    // Positions count units from 1, and 0 means not found. The length is that of the matched part
    // of the text, which can differ from the pattern's length.
    struct Case {
        const VCollator* collator;
        const char16_t* text;
        const char16_t* pattern;
        bool sensitive;
        int32_t first;
        int32_t firstLength;
        int32_t last;
    };
    // In the German row the match starts at unit 9 and is one unit long, although the pattern has
    // two. In the row with the combining accent it is the other way round: a pattern of one unit
    // matches two. An empty pattern is found at 1 with length 0, but in an empty text it is not
    // found.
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
        // The value -1 is not a possible length, so the rows that expect 0 also prove that the
        // length is set when nothing is found.
        int32_t matched = -1;
        EXPECT_EQ(c.collator->FindString(text.Units(), text.Size(), pattern.Units(), pattern.Size(), c.sensitive,
                                         &matched),
                  c.first)
            << Show(c.text) << " / " << Show(c.pattern);
        EXPECT_EQ(matched, c.firstLength) << Show(c.text) << " / " << Show(c.pattern);
        // The backward search gets null for the length, so the caller may leave that result out.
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
    // Starting one unit later the text is bab, which does not begin with ab.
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
    // The wild char stands for any run of characters, an empty one too, as the empty text against
    // two wild chars shows. The pattern must reach the end of the text: in abcabd there is a c for
    // a@c to find, but the d after the last one is left over, so the row fails.
    for (const Case& c : {Case{u"abc", u"a@", true}, Case{u"abc", u"@c", true}, Case{u"abc", u"@b@", true},
                          Case{u"abc", u"a@c", true}, Case{u"abc", u"@", true}, Case{u"abc", u"b@", false},
                          Case{u"", u"@@", true}, Case{u"abcabc", u"a@c@c", true}, Case{u"abcabd", u"a@c", false},
                          Case{u"ABC", u"a@", true}, Case{u"\u00E9t\u00E9", u"@T@", true},
                          Case{u"\u00E9t\u00E9", u"ete", true}, Case{u"Stra\u00DFe", u"@SS@", true},
                          Case{u"abc", u"abc", true}, Case{u"abc", u"abd", false}}) {
        EXPECT_EQ(Like(*collator, c.text, c.pattern) == CR_EQUAL, c.match) << Show(c.text) << " / " << Show(c.pattern);
        EXPECT_EQ(EqualLike(*collator, c.text, c.pattern), c.match) << Show(c.text) << " / " << Show(c.pattern);
    }
    // Without a match this method still reports an order, here that abc comes before b, whereas
    // EqualString_Like answers only yes or no.
    EXPECT_EQ(Like(*collator, u"abc", u"b@"), CR_SMALLER);
    EXPECT_FALSE(EqualLike(*collator, u"ABC", u"a@", true));
    EXPECT_FALSE(EqualLike(*collator, u"\u00E9t\u00E9", u"ete", true));

    // Without wild chars in the middle, a@c is plain text.
    VCollator* plain = collator->Clone();
    // With this option a wild char between other characters is an ordinary one, so a@c matches
    // only the text a@c. At either end of the pattern it keeps its meaning, as the calls with
    // @abc@ and @abc show.
    plain->SetOptions(VCollator::kOptionNoWildCharInMiddle);
    EXPECT_NE(Like(*plain, u"abc", u"a@c"), CR_EQUAL);
    EXPECT_FALSE(EqualLike(*plain, u"abc", u"a@c"));
    EXPECT_TRUE(EqualLike(*plain, u"a@c", u"a@c"));
    EXPECT_EQ(Like(*plain, u"xabcx", u"@abc@"), CR_EQUAL);
    EXPECT_EQ(Like(*plain, u"xxabc", u"@abc"), CR_EQUAL);
    plain->SetWildChar('*');
    // The option is still set, and the new wild char works because it stands at the end.
    EXPECT_TRUE(EqualLike(*plain, u"abc", u"ab*"));
    // Reset brings back the default wild char after the change to the asterisk.
    plain->Reset();
    EXPECT_EQ(plain->GetWildChar(), VCollator::sDefaultWildChar);
    plain->Release();
}

// The quick scan of EqualString_Like answers only where the full match would
// answer the same: texts and patterns of up to three units that trip it (case
// pairs, letters that some dialects join or set apart, a combining mark, an
// ignorable control, an accent-like ASCII unit, punctuation, the wild char),
// in dialects whose rules touch ASCII and in one whose rules do not, with and
// without wild chars in the middle.
TEST(VCollator, LikeQuickScanAgreesWithTheFullMatchInEveryDialect)
{
    // The list starts with the empty string and grows while the loop walks it, each string of
    // fewer than three units adding one longer string per unit. The loop uses an index because
    // push_back may move the elements. Eleven units give 1 + 11 + 121 + 1331 = 1464 texts, and
    // twelve give 1 + 12 + 144 + 1728 = 1885 patterns.
    auto build = [](const std::u16string& inAlphabet) {
        std::vector<std::u16string> all{u""};
        for (size_t from = 0; from < all.size(); ++from)
            if (all[from].size() < 3)
                for (char16_t unit : inAlphabet)
                    all.push_back(all[from] + unit);
        return all;
    };
    const std::u16string units = u"aAchiI\u0308\u0001^ -";
    const std::vector<std::u16string> texts = build(units);
    const std::vector<std::u16string> patterns = build(units + u"@");
    // Turkish (I), Czech (ch), Danish (aa), Hungarian (cs...), Thai (punctuation
    // ignored), English.
    for (int32_t dialect : {1055, 1029, 1030, 1038, 1054, 1033}) {
        Collator collator(dialect);
        ASSERT_NE(collator.fCollator, nullptr) << dialect;
        EXPECT_EQ(collator->HasPlainASCII(), dialect == 1033) << dialect;
        for (uint8_t options : {uint8_t{1}, VCollator::kOptionNoWildCharInMiddle}) {
            collator->SetOptions(options);
            // The count starts anew for each pair of dialect and option, and both loops stop at
            // ten, so one broken rule does not flood the log. The innermost loop does not check
            // it, so an eleventh failure can still be reported.
            int failures = 0;
            // Every 11th text against every 7th pattern keeps the run short.
            for (size_t i = 0; i < texts.size() && failures < 10; i += 11) {
                for (size_t j = 0; j < patterns.size() && failures < 10; j += 7) {
                    for (bool sensitive : {false, true}) {
                        // Passing a plain pointer loses nothing, since the alphabets contain
                        // U+0001 but no zero unit.
                        Text text(texts[i].c_str());
                        Text pattern(patterns[j].c_str());
                        // The comparing method serves as the reference, and the test asks only for
                        // agreement. Whether the shared answer is right is left to the tables in
                        // the other tests.
                        const bool full = collator->CompareString_Like(text.Units(), text.Size(), pattern.Units(),
                                                                       pattern.Size(), sensitive) == CR_EQUAL;
                        if (collator->EqualString_Like(text.Units(), text.Size(), pattern.Units(), pattern.Size(),
                                                       sensitive) != full) {
                            ++failures;
                            ADD_FAILURE() << dialect << " options " << int(options) << ": "
                                          << Show(texts[i].c_str()) << " LIKE " << Show(patterns[j].c_str())
                                          << (sensitive ? " sensitive" : "") << ", the full match says " << full;
                        }
                    }
                }
            }
        }
    }
}

// The cases that showed the quick scan answering on its own rules, and a
// search that came back to the start of a two-unit letter and never ended.
TEST(VCollator, LikeFollowsTheDialectsLetters)
{
    struct Case {
        int32_t dialect;
        const char16_t* text;
        const char16_t* pattern;
        bool match;
    };
    // Czech sorts ch as one letter, so chata begins with ch but not with c. Danish treats aa the
    // same way, hence aarhus fails a@ and matches AA@. In Thai the hyphen is ignored and a-b
    // matches ab@. The row with U+0001 shows that a character without weight in comparisons still
    // keeps a text from matching an empty pattern.
    for (const Case& c : {Case{1055, u"insert", u"INSERT", false}, Case{1055, u"insert", u"\u0130NSERT", true},
                          Case{1029, u"chata", u"c@", false}, Case{1029, u"chata", u"ch@", true},
                          Case{1030, u"aarhus", u"a@", false}, Case{1030, u"aarhus", u"AA@", true},
                          Case{1033, u"insert", u"INS@", true}, Case{1033, u"a\u0308", u"a", true},
                          Case{1033, u"\u0001", u"", false}, Case{1054, u"a-b", u"ab@", true},
                          Case{1029, u"chI", u"\u0308@\u0001", false}}) {
        Collator collator(c.dialect);
        EXPECT_EQ(EqualLike(*collator, c.text, c.pattern), c.match)
            << c.dialect << " " << Show(c.text) << " / " << Show(c.pattern);
    }
    Collator czech(1029);
    Text text(u"chI");
    Text control(u"\u0001");
    int32_t matched = -1;
    // The control character is ignorable, and the text begins with the two-unit letter ch. The
    // search has to end and report the last unit, position 3.
    EXPECT_EQ(czech->ReversedFindString(text.Units(), text.Size(), control.Units(), control.Size(), false, &matched), 3);
}

TEST(VCollator, PatternCompatibilityAndSignature)
{
    Collator collator(1033);
    Text trailing(u"abc@");
    Text middle(u"a@c");
    Text kana(u"a\u30A2");
    // A wild char at the end is accepted and one in the middle is not. The katakana letter is
    // refused without any wild char, and a null pattern of length zero counts as empty and passes.
    EXPECT_TRUE(collator->IsPatternCompatibleWithDichotomyAndDiacritics(trailing.Units(), trailing.Size()));
    EXPECT_FALSE(collator->IsPatternCompatibleWithDichotomyAndDiacritics(middle.Units(), middle.Size()));
    EXPECT_FALSE(collator->IsPatternCompatibleWithDichotomyAndDiacritics(kana.Units(), kana.Size()));
    EXPECT_TRUE(collator->IsPatternCompatibleWithDichotomyAndDiacritics(nullptr, 0));

    VString signature;
    collator->GetStringComparisonAlgorithmSignature(signature);
    EXPECT_TRUE(signature.BeginsWith(VString("system:"), true));
    // The prefix is seven characters long, so a greater length means that something follows it.
    EXPECT_GT(signature.GetLength(), 7);
    VCollator* clone = collator->Clone();
    EXPECT_EQ(clone->GetWildChar(), collator->GetWildChar());
    EXPECT_EQ(clone->GetDialect(), 1033);
    clone->Release();
    // Without settings, strings compare with the root collator.
    ASSERT_NE(VCollator_system::GetRoot(), nullptr);
    // With null the process-wide manager's collator is used if there is such a manager, and the
    // root collator otherwise. The expected value follows the same choice, so the test holds in
    // either setup.
    EXPECT_EQ(VIntlMgr::GetCollatorOf(nullptr), VIntlMgr::GetProcessIntlMgr() == nullptr
                                                    ? VCollator_system::GetRoot()
                                                    : VIntlMgr::GetProcessIntlMgr()->GetCollator());
}

// Whether a collator's rules keep ASCII plain is worked out by the first LIKE
// that asks; two threads asking first at once, each through its own clone of
// a new collator, get the same answers as one thread would. (Also run under
// ThreadSanitizer by ./test-threads.)
TEST(VCollatorThreads, FirstLikeOnTwoThreadsAtOnce)
{
    // The last two fields are the expected answers for the two dialects, since the same pattern
    // can match in one and fail in the other: c@ takes chata in English but not in Czech.
    struct Case {
        const char16_t* text;
        const char16_t* pattern;
        bool english;
        bool czech;
    };
    const Case cases[] = {{u"insert", u"INS@", true, true},   {u"chata", u"c@", true, false},
                          {u"chata", u"ch@", true, true},     {u"abc", u"abd", false, false},
                          {u"a\u0308b", u"ab", true, true},   {u"Chyba", u"CH", false, false}};
    for (int32_t dialect : {1033, 1029}) {
        // Each dialect needs a new collator that has not been asked anything. A LIKE or a
        // HasPlainASCII call before the threads start would settle the answer early, and the test
        // would no longer cover two first calls at once.
        Collator collator(dialect);
        ASSERT_NE(collator.fCollator, nullptr);
        std::atomic<int> ready{0};
        std::string failures[2];
        auto work = [&](int inWorker) {
            VCollator* own = collator->Clone();
            // Each thread reports that its clone is ready and then spins until the other has done
            // so too. The wait burns no more than a moment and brings the first LIKE calls as
            // close together as possible.
            ++ready;
            while (ready.load() < 2) {
            }
            for (const Case& c : cases) {
                // Failures go into a string that belongs to one worker, so no lock is needed. The
                // main thread reads both strings only after the joins.
                if (EqualLike(*own, c.text, c.pattern) != (dialect == 1033 ? c.english : c.czech))
                    failures[inWorker] += Show(c.text) + " LIKE " + Show(c.pattern) + "; ";
            }
            if (own->HasPlainASCII() != (dialect == 1033))
                failures[inWorker] += "plain ASCII";
            // Each thread releases its own clone before it ends, while the original lives until
            // the end of the loop body.
            own->Release();
        };
        std::thread a(work, 0);
        std::thread b(work, 1);
        a.join();
        b.join();
        EXPECT_EQ(failures[0], "") << dialect;
        EXPECT_EQ(failures[1], "") << dialect;
        // Asked once more after the joins, the original must agree with what both clones answered.
        EXPECT_EQ(collator->HasPlainASCII(), dialect == 1033);
    }
}

} // namespace
} // namespace qurn
