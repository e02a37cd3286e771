// VStringEditTest.cpp - editing, searching and comparing strings.
#include "VString.h"
#include "VStringTestSupport_p.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "VCompareOptions.h"

namespace qurn {
namespace {

using namespace vstringtest;

// ---------------------------------------------------------------------------
// Editing

TEST(VStringEditing, InsertRemoveReplaceAndSubStrings)
{
    struct Case {
        const char* name;
        std::function<void(VString&)> edit;
        const char* result;
    };
    // Each edit starts from "abcde", and positions count from 1. Insert takes 1 to length + 1, so
    // 6 appends and 0 is ignored. SubString gives an empty text at length + 1 but leaves the text
    // alone at 7. Counts that run past the end are cut: Remove(4, 10) drops "de", and Replace at 5
    // with count 3 replaces just the 'e'. The last aliasing row puts the old text in place of the
    // 'b': "a" + "abcde" + "cde".
    const std::vector<Case> cases = {
        {"insert at start", [](VString& s) { s.Insert(VString("XY"), 1); }, "XYabcde"},
        {"insert inside", [](VString& s) { s.Insert(VString("XY"), 3); }, "abXYcde"},
        {"insert past the end appends", [](VString& s) { s.Insert(VString("XY"), 6); }, "abcdeXY"},
        {"insert at 0 does nothing", [](VString& s) { s.Insert(VString("XY"), 0); }, "abcde"},
        {"insert unit", [](VString& s) { s.Insert(uint16_t('!'), 2); }, "a!bcde"},
        {"insert zero unit does nothing", [](VString& s) { s.Insert(uint16_t(0), 2); }, "abcde"},
        {"remove inside", [](VString& s) { s.Remove(2, 2); }, "ade"},
        {"remove past the end", [](VString& s) { s.Remove(4, 10); }, "abc"},
        {"remove outside", [](VString& s) { s.Remove(6, 1); }, "abcde"},
        {"remove negative count", [](VString& s) { s.Remove(1, -1); }, "abcde"},
        {"replace same length", [](VString& s) { s.Replace(VString("XY"), 2, 2); }, "aXYde"},
        {"replace longer", [](VString& s) { s.Replace(VString("WXYZ"), 2, 1); }, "aWXYZcde"},
        {"replace shorter", [](VString& s) { s.Replace(VString("W"), 2, 3); }, "aWe"},
        {"replace at the tail", [](VString& s) { s.Replace(VString("XY"), 5, 3); }, "abcdXY"},
        {"replace count 0", [](VString& s) { s.Replace(VString("XY"), 2, 0); }, "abcde"},
        {"substring", [](VString& s) { s.SubString(2, 3); }, "bcd"},
        {"substring cut at end", [](VString& s) { s.SubString(4, 10); }, "de"},
        {"substring past end is empty", [](VString& s) { s.SubString(6, 2); }, ""},
        {"substring bad position", [](VString& s) { s.SubString(7, 2); }, "abcde"},
        {"truncate", [](VString& s) { s.Truncate(2); }, "ab"},
        {"append itself", [](VString& s) { s.AppendString(s); }, "abcdeabcde"},
        {"insert itself", [](VString& s) { s.Insert(s, 2); }, "aabcdebcde"},
        {"replace by itself", [](VString& s) { s.Replace(s, 2, 1); }, "aabcdecde"},
        {"from unit", [](VString& s) { s.FromUniChar('q'); }, "q"},
        {"from zero unit clears", [](VString& s) { s.FromUniChar(0); }, ""},
        {"exchange units", [](VString& s) { s.Exchange(uint16_t('c'), uint16_t('C')); }, "abCde"},
    };
    for (const Case& c : cases) {
        // On a shared heap block: the second owner must keep its text.
        VString s("abcde");
        VString shared(s);
        // The copy above shares the text with s, so an edit that wrote in place would show up in
        // both strings.
        c.edit(s);
        EXPECT_EQ(Units(s), U(c.result)) << c.name;
        EXPECT_EQ(Units(shared), U("abcde")) << c.name;
        // In an inline buffer.
        VStr<16> inlineText("abcde");
        // The same callable runs a second time on another kind of storage, so an edit must not
        // carry state over from its first call. The result has to match the heap run.
        c.edit(inlineText);
        EXPECT_EQ(Units(inlineText), U(c.result)) << c.name << " (inline)";
    }
}

// A Remove with a valid position and count 0 leaves the text unchanged yet still counts as a
// modification. Callers that rely on the dirty flag can therefore see it set without any
// difference in the text.
TEST(VStringEditing, RemoveOfNothingStillMarksDirty)
{
    VString s("abc");
    // Clearing the flag here ties the check below to Remove alone and not to the construction of
    // the string.
    s.SetDirty(false);
    s.Remove(2, 0);
    EXPECT_TRUE(s.IsDirty());
    EXPECT_EQ(Units(s), U("abc"));
}

// GetSubString replaces whatever the target held. Unlike SubString, which ignores a bad position,
// it empties the target when the position is 0.
TEST(VStringEditing, GetSubStringIntoAnotherString)
{
    VString s("abcdef");
    VString target("keep");
    s.GetSubString(2, 3, target);
    EXPECT_EQ(Units(target), U("bcd"));
    // Just two units are left from position 5 of six, so a count of 10 yields "ef".
    s.GetSubString(5, 10, target);
    EXPECT_EQ(Units(target), U("ef"));
    s.GetSubString(1, 0, target);
    EXPECT_EQ(target.GetLength(), 0);
    // The target is filled again because the previous call left it empty; otherwise the check for
    // position 0 would pass even if the call did nothing.
    target.FromString(VString("x"));
    s.GetSubString(0, 5, target);
    EXPECT_EQ(target.GetLength(), 0);
    // Source and target are the same object here, so the wanted units have to survive the
    // replacement of the target's text.
    s.GetSubString(2, 2, s);
    EXPECT_EQ(Units(s), U("bc"));
}

// The two trimming calls differ in what they strip. TrimeSpaces takes spaces only and stops at the
// tab, while RemoveWhiteSpaces takes tabs too. Both leave the space between 'a' and 'b' alone.
TEST(VStringEditing, WhiteSpace)
{
    VString s(" \t a b \t ");
    VString trimmed(s);
    trimmed.TrimeSpaces();
    EXPECT_EQ(Units(trimmed), U("\t a b \t"));
    // The value -1 cannot be a real count, so it shows whether the call wrote to the variable.
    int32_t leading = -1;
    int32_t trailing = -1;
    s.RemoveWhiteSpaces(true, true, &leading, &trailing);
    EXPECT_EQ(Units(s), U("a b"));
    // Space, tab and space stand before the 'a', and the same three units in the same order follow
    // the 'b'.
    EXPECT_EQ(leading, 3);
    EXPECT_EQ(trailing, 3);

    // With nothing but spaces, trimming from both ends has to meet without running past the text.
    VString only("   ");
    only.TrimeSpaces();
    EXPECT_EQ(only.GetLength(), 0);

    VString right("x  ");
    int32_t untouched = -1;
    // With the leading side switched off, its counter is not written at all, not even with 0.
    right.RemoveWhiteSpaces(false, true, &untouched, &trailing);
    EXPECT_EQ(untouched, -1);
    EXPECT_EQ(trailing, 2);
    EXPECT_EQ(Units(right), U("x"));
}

TEST(VStringEditing, CaseAndNormalisation)
{
    // The literal is split after \x9F because 'e' is a hex digit and would otherwise be read as
    // part of the escape.
    VString s("Stra\xC3\x9F" "e \xC3\xA9t\xC3\xA9");
    VString upper(s);
    upper.ToUpperCase();
    EXPECT_EQ(Units(upper), std::u16string(u"STRASSE \u00C9T\u00C9")); // grows by one unit
    // Case changes do not round-trip: the sharp s became "SS" on the way up and comes back as
    // "ss", so the text keeps its extra unit.
    upper.ToLowerCase();
    EXPECT_EQ(Units(upper), std::u16string(u"strasse \u00E9t\u00E9"));

    VString composed("\xC3\xA9"); // U+00E9
    // One unit becomes two, the letter and the combining accent U+0301; Compose joins them again.
    composed.Decompose();
    EXPECT_EQ(Units(composed), std::u16string(u"e\u0301"));
    composed.Compose();
    EXPECT_EQ(Units(composed), std::u16string(u"\u00E9"));

    // VString(true) builds a null string, and changing the case must not turn it into an ordinary
    // empty one.
    VString nullString(true);
    nullString.ToUpperCase();
    EXPECT_TRUE(nullString.IsNull());
}

TEST(VStringEditing, LineEnds)
{
    // The text holds one line end of each kind. CR followed by LF has to count as a single end: in
    // eCRM_CR mode "c\r\nd" becomes "c\rd", not "c\r\rd". eCRM_NATIVE leaves the mixture as it is.
    const std::u16string mixed = u"a\rb\nc\r\nd";
    struct Case {
        ECarriageReturnMode mode;
        std::u16string result;
    };
    for (const Case& c : {Case{eCRM_CRLF, u"a\r\nb\r\nc\r\nd"}, Case{eCRM_CR, u"a\rb\rc\rd"},
                          Case{eCRM_LF, u"a\nb\nc\nd"}, Case{eCRM_NATIVE, mixed}}) {
        VString s(reinterpret_cast<const uint16_t*>(mixed.c_str()));
        s.SetDirty(false);
        s.ConvertCarriageReturns(c.mode);
        EXPECT_EQ(Units(s), c.result) << c.mode;
        // Converting line ends does not set the dirty flag even when the text changed, in contrast
        // to Remove with count 0.
        EXPECT_FALSE(s.IsDirty());
    }
    // Units that are no line end survive, 0xFFFF and embedded zeros included.
    const uint16_t odd[] = {'a', 0xFFFF, '\n', 0, 'b', '\r'};
    VString s;
    // The count is given explicitly because the array contains a zero that would end a terminated
    // string early.
    s.AppendUniChars(odd, 6);
    s.ConvertCarriageReturns(eCRM_CRLF);
    const uint16_t expected[] = {'a', 0xFFFF, '\r', '\n', 0, 'b', '\r', '\n'};
    // Six units grow to eight, since the '\n' and the '\r' each become two. The length is asserted
    // first because the memcmp below reads all eight units.
    ASSERT_EQ(s.GetLength(), 8);
    EXPECT_EQ(std::memcmp(s.GetCPointer(), expected, sizeof(expected)), 0);

    // The argument is the answer for a text without line ends. In the first three calls it differs
    // from the expected mode, so the result must come from the text. "a\nb\r" gives eCRM_LF, the
    // mode of the first end found.
    EXPECT_EQ(VString("ab\r").GetCarriageReturnMode(eCRM_LF), eCRM_CR);
    EXPECT_EQ(VString("a\r\nb").GetCarriageReturnMode(eCRM_LF), eCRM_CRLF);
    EXPECT_EQ(VString("a\nb\r").GetCarriageReturnMode(eCRM_CR), eCRM_LF);
    EXPECT_EQ(VString("ab").GetCarriageReturnMode(eCRM_NATIVE), eCRM_NATIVE);
}

TEST(VStringEditing, ExchangeUnitsAndPatterns)
{
    // The last two arguments of Exchange are the start position and the largest number of
    // replacements.
    VString banana("banana");
    banana.Exchange(uint16_t('a'), uint16_t('b'), 1, kMAX_VString_Length);
    EXPECT_EQ(Units(banana), U("bbnbnb"));
    VString limited("banana");
    // The search starts at position 3, so the 'a' at 2 is passed over, the one at 4 is replaced,
    // and the limit of 1 protects the one at 6.
    limited.Exchange(uint16_t('a'), uint16_t('o'), 3, 1);
    EXPECT_EQ(Units(limited), U("banona"));

    VString text("one TWO two");
    // A count of -1 means no limit, and the final flag says whether case matters. Without it "TWO"
    // is replaced as well.
    text.Exchange(VString("two"), VString("2"), 1, -1, false);
    EXPECT_EQ(Units(text), U("one 2 2"));
    VString sensitive("one TWO two");
    sensitive.Exchange(VString("two"), VString("2"), 1, -1, true);
    EXPECT_EQ(Units(sensitive), U("one TWO 2"));

    VString raw("aaaa");
    // The replacement contains the pattern, so scanning must go on after the inserted text. Four
    // units become eight; scanning the inserted units again would never end.
    raw.ExchangeRawString(VString("a"), VString("aa"), 1, -1);
    EXPECT_EQ(Units(raw), U("aaaaaaaa"));
    VString counted("x.x.x");
    counted.ExchangeRawString(VString("."), VString(""), 1, 1);
    EXPECT_EQ(Units(counted), U("xx.x"));

    // An empty pattern with no limit ends at once.
    VString unchanged("abc");
    unchanged.ExchangeRawString(VString(""), VString(""), 1, -1);
    unchanged.Exchange(VString(""), VString("z"), 1, -1);
    EXPECT_EQ(Units(unchanged), U("abc"));

    VString self("abab");
    // The pattern is the string being changed, so it must keep its old value until the search is
    // done. The whole "abab" matches once and becomes "x".
    self.ExchangeRawString(self, VString("x"));
    EXPECT_EQ(Units(self), U("x"));
}

TEST(VStringEditing, SplitAndJoin)
{
    // The found field is the expected return value, which tells whether the separator occurred and
    // not whether there are parts: "abc" gives one part and false.
    struct Case {
        const char* text;
        bool keepEmpty;
        bool trim;
        std::vector<std::string> parts;
        bool found;
    };
    // Four commas make five parts when empty ones are kept and two when they are dropped. An empty
    // text gives one empty part or none, depending on the same flag.
    const std::vector<Case> cases = {
        {",a,,b,", false, false, {"a", "b"}, true},
        {",a,,b,", true, false, {"", "a", "", "b", ""}, true},
        {" a , b ", false, true, {"a", "b"}, true},
        {"abc", false, false, {"abc"}, false},
        {"", true, false, {""}, false},
        {"", false, false, {}, false},
    };
    for (const Case& c : cases) {
        // The stale element shows that the call replaces the vector's contents, even when the
        // result is no parts at all.
        std::vector<VString> parts{VString("stale")};
        EXPECT_EQ(VString(c.text).GetSubStrings(uint16_t(','), parts, c.keepEmpty, c.trim), c.found) << c.text;
        // A size mismatch has to stop the test here, because the loop indexes both vectors with
        // the same i.
        ASSERT_EQ(parts.size(), c.parts.size()) << c.text;
        for (size_t i = 0; i < parts.size(); ++i)
            EXPECT_EQ(Units(parts[i]), U(c.parts[i].c_str())) << c.text << " part " << i;
    }

    std::vector<VString> parts;
    EXPECT_TRUE(VString("a::b::").GetSubStrings(VString("::"), parts, true));
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(Units(parts[1]), U("b"));
    EXPECT_EQ(parts[2].GetLength(), 0);
    // An empty separator never matches, so the call returns false with a single part.
    EXPECT_FALSE(VString("abc").GetSubStrings(VString(""), parts));
    ASSERT_EQ(parts.size(), 1u);
    // With a text as separator, an empty string gives no parts even though empty ones are to be
    // kept; the version taking a single unit gives one empty part.
    EXPECT_FALSE(VString("").GetSubStrings(VString(","), parts, true));
    EXPECT_TRUE(parts.empty());

    VString joined("old");
    EXPECT_TRUE(joined.Join({VString("a"), VString(""), VString("bc")}, '/'));
    EXPECT_EQ(Units(joined), U("a//bc"));
    // The braced list holds copies of joined made before the call, so the target may also be one
    // of the sources.
    EXPECT_TRUE(joined.Join({joined, joined}, '+'));
    EXPECT_EQ(Units(joined), U("a//bc+a//bc"));
    EXPECT_TRUE(joined.Join({}, '/'));
    EXPECT_EQ(joined.GetLength(), 0);
}

// ---------------------------------------------------------------------------
// Searching

TEST(VStringSearching, FindUnitsAndTexts)
{
    // Results are positions counted from 1, with 0 for not found. Case is ignored by default, so
    // "ABC" is found at 1; an exact search finds it at 4.
    VString s("abcABCabc");
    EXPECT_EQ(s.Find(VString("ABC")), 1);
    EXPECT_EQ(s.Find(VString("ABC"), 1, true), 4);
    EXPECT_EQ(s.Find(VString("abc"), 2, true), 7);
    EXPECT_EQ(s.Find(VString("xyz")), 0);
    EXPECT_EQ(s.Find(VString("a"), 11), 0);
    EXPECT_EQ(s.FindUniChar('c'), 3);
    EXPECT_EQ(s.FindUniChar('c', 4), 9);
    // The true flag searches backwards. A start beyond the end is moved to the end, so the last
    // 'a' at 7 is found, and in the next call a negative start counts as the beginning.
    EXPECT_EQ(s.FindUniChar('a', 100, true), 7);
    EXPECT_EQ(s.FindUniChar('a', -3), 1);
    EXPECT_EQ(VString().FindUniChar('a'), 0);
    EXPECT_TRUE(s.BeginsWith(VString("ABCa")));
    EXPECT_FALSE(s.BeginsWith(VString("ABCa"), true));
    EXPECT_TRUE(s.EndsWith(VString("Cabc")));
    EXPECT_TRUE(s.EndsWith(VString("")));
}

// The expected position is computed here by trying each offset, so the faster or slower path taken
// for a given pattern length does not matter to the test.
TEST(VStringSearching, RawSearchMatchesAPlainScan)
{
    const uint16_t empty[] = {0};
    EXPECT_EQ(VString::FindRawString(empty, 0, empty, 0), 1);
    // Long and short patterns, repetitive texts: compare with a plain scan.
    for (int32_t patternLength : {1, 3, 255, 256, 300}) {
        std::vector<uint16_t> text(2000, 'a');
        std::vector<uint16_t> pattern(static_cast<size_t>(patternLength), 'a');
        // The pattern is a run of 'a' closed by one 'b', so an offset before the match fails only
        // on the last unit. The match has to end at index 1500: for length 300 it starts at index
        // 1201 and the answer is 1202.
        pattern.back() = 'b';
        text[1500] = 'b';
        int32_t expected = 0;
        // The bound keeps std::equal inside the text, and the test on expected stops the loop at
        // the first match.
        for (int32_t i = 0; i + patternLength <= 2000 && expected == 0; ++i) {
            if (std::equal(pattern.begin(), pattern.end(), text.begin() + i))
                expected = i + 1;
        }
        EXPECT_EQ(VString::FindRawString(text.data(), 2000, pattern.data(), patternLength), expected)
            << patternLength;
    }
}

// ---------------------------------------------------------------------------
// Comparison

TEST(VStringComparison, CaseAndExactness)
{
    VString a("abc");
    VString upper("ABC");
    EXPECT_EQ(a.CompareToString(upper), CR_EQUAL);
    EXPECT_EQ(a.CompareToString(upper, true), CR_SMALLER); // small letters first
    EXPECT_TRUE(a.EqualToString(upper));
    EXPECT_FALSE(a.EqualToString(upper, true));
    EXPECT_FALSE(a.EqualToStringRaw(upper));
    EXPECT_EQ(VString("ab").CompareToString(a), CR_SMALLER);
    EXPECT_EQ(VString().CompareToString(VString()), CR_EQUAL);
    EXPECT_EQ(a.CompareTo(upper), CR_EQUAL);
    EXPECT_TRUE(a.EqualTo(upper));
    // In the Like comparisons '@' stands for any run of text, so "a@" matches by the start and
    // "@c" by the end.
    EXPECT_TRUE(a.EqualToString_Like(VString("a@")));
    EXPECT_EQ(a.CompareToString_Like(VString("@c")), CR_EQUAL);
}

TEST(VStringComparison, EmbeddedZerosCount)
{
    // The arrays agree up to and including the zero and differ only behind it. A comparison that
    // stopped at the zero would call them equal.
    const uint16_t first[] = {'a', 'b', 0, 'c'};
    const uint16_t second[] = {'a', 'b', 0, 'd'};
    VString s1;
    s1.AppendUniChars(first, 4);
    VString s2;
    s2.AppendUniChars(second, 4);
    EXPECT_FALSE(s1.EqualToString(s2, true));
    EXPECT_EQ(s1.CompareToString(s2, true), CR_SMALLER);
    EXPECT_FALSE(s1.EqualToStringRaw(s2));
    EXPECT_FALSE(s1.EqualToUSASCIICString("ab"));
    EXPECT_TRUE(VString("ab").EqualToUSASCIICString("ab"));
    // Both directions are checked, because comparing over the shorter length alone would accept a
    // text that is just the start of the other.
    EXPECT_FALSE(VString("ab").EqualToUSASCIICString("abc"));
    EXPECT_FALSE(VString("abc").EqualToUSASCIICString("ab"));
    EXPECT_TRUE(VString().EqualToUSASCIICString(nullptr));
}

// The same two texts are compared as objects, as an object against its flat bytes, and as two flat
// forms. The results have to agree on which operand is on the left.
TEST(VStringComparison, SameKindAndFlatForms)
{
    VString abc("abc");
    VString ab("ab");
    alignas(4) char flatAbc[16];
    alignas(4) char flatAb[16];
    abc.WriteToPtr(flatAbc);
    ab.WriteToPtr(flatAb);

    EXPECT_EQ(abc.CompareToSameKind(&ab), CR_BIGGER);
    // The argument is the expected beginning: "abc" starts with "ab" and compares equal, while
    // "ab" cannot start with "abc" and is smaller.
    EXPECT_EQ(abc.CompareBeginingToSameKind(&ab), CR_EQUAL);
    EXPECT_EQ(ab.CompareBeginingToSameKind(&abc), CR_SMALLER);
    EXPECT_TRUE(abc.EqualToSameKind(&abc));
    EXPECT_EQ(abc.CompareToSameKindPtr(flatAb), CR_BIGGER);
    // The Swap_ variant puts the flat form on the left, so "ab" is compared with "abc" and the
    // result turns round.
    EXPECT_EQ(abc.Swap_CompareToSameKindPtr(flatAb), CR_SMALLER);
    EXPECT_EQ(abc.CompareBeginingToSameKindPtr(flatAb), CR_EQUAL);
    // Here the object is the beginning and the flat form the longer text, the reverse of the call
    // above.
    EXPECT_EQ(ab.IsTheBeginingToSameKindPtr(flatAbc), CR_EQUAL);
    EXPECT_TRUE(abc.EqualToSameKindPtr(flatAbc));
    EXPECT_EQ(VString::sInfo.CompareTwoPtrToData(flatAbc, flatAb), CR_BIGGER);
    EXPECT_EQ(VString::sInfo.CompareTwoPtrToDataBegining(flatAbc, flatAb), CR_EQUAL);

    VCompareOptions options;
    options.SetBeginsWith(true);
    EXPECT_EQ(abc.CompareToSameKindWithOptions(&ab, options), CR_EQUAL);
    EXPECT_NE(ab.CompareToSameKindWithOptions(&abc, options), CR_EQUAL);
    EXPECT_EQ(abc.CompareToSameKindPtrWithOptions(flatAb, options), CR_EQUAL);
    // Against a flat form, the begins-with option accepts the shorter text on either side, whereas
    // the object call above reports "ab" against "abc" as not equal.
    EXPECT_EQ(ab.CompareToSameKindPtrWithOptions(flatAbc, options), CR_EQUAL);
    EXPECT_EQ(VString::sInfo.CompareTwoPtrToDataWithOptions(flatAb, flatAbc, options), CR_EQUAL);

    VCompareOptions like;
    like.SetLike(true);
    VString pattern("a@");
    EXPECT_EQ(abc.CompareToSameKindWithOptions(&pattern, like), CR_EQUAL);
    EXPECT_TRUE(abc.EqualToSameKindWithOptions(&pattern, like));
    // With this option set, the capital in "A@" is enough to prevent a match with "abc".
    like.SetDiacritical(true);
    VString upperPattern("A@");
    EXPECT_FALSE(abc.EqualToSameKindWithOptions(&upperPattern, like));

    // A flat form that does not lie on a 2-byte boundary.
    alignas(4) char shifted[17];
    // The array starts on a 4-byte boundary, so shifted + 1 is an odd address. The seventeenth
    // byte keeps the room for the form at 16.
    abc.WriteToPtr(shifted + 1);
    EXPECT_TRUE(abc.EqualToSameKindPtr(shifted + 1));
    // A missing form reads as the empty text.
    EXPECT_EQ(abc.CompareToSameKindPtr(nullptr), CR_BIGGER);
    EXPECT_TRUE(VString().EqualToSameKindPtr(nullptr));
}

} // namespace
} // namespace qurn
