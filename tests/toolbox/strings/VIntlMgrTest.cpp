/*
 * Checks the language settings manager: how it picks a dialect, maps language tags and codes,
 * classifies characters, finds words and drives string comparison. Environment-dependent checks
 * live in disabled tests, which a parent test runs in child processes so that each child starts
 * with its own locale variables. The other tests create managers directly and install them on the
 * current task or the process, because string and time calls read their settings from there. Those
 * installed settings are shared state, so a test that replaces the process manager retains the
 * previous one, puts it back and then releases it.
 */
#include "VIntlMgr.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "VCollator.h"
#include "VCompareOptions.h"
#include "VTask.h"
#include "VTime.h"

extern char** environ;

namespace qurn {
namespace {

using Words = std::vector<std::pair<int32_t, int32_t>>;

// Takes the length from the string, so a zero unit does not cut the text; the standard string type
// lets the test macros compare it.
std::u16string T(const VString& inText)
{
    return std::u16string(reinterpret_cast<const char16_t*>(inText.GetCPointer()),
                          static_cast<size_t>(inText.GetLength()));
}
std::u16string T(const char* inUTF8) { return T(VString(inUTF8)); }

// Settings of a dialect, released at the end of the scope.
struct Intl {
    // Holds the reference that Create returns, which may be null. The arrow operator does not
    // check, so tests assert on fMgr before they use it.
    explicit Intl(DialectCode inDialect) : fMgr(VIntlMgr::Create(inDialect, inDialect, 1)) {}
    ~Intl()
    {
        if (fMgr != nullptr)
            fMgr->Release();
    }
    VIntlMgr* operator->() const { return fMgr; }
    VIntlMgr* fMgr;
};

// Runs the disabled test of that name in a child process of this program with
// the given environment (LANG, LC_* and LANGUAGE are taken from it only);
// answers the child's exit status.
int RunChild(const char* inTest, const std::vector<std::string>& inEnvironment)
{
    std::vector<std::string> environment = inEnvironment;
    // The prefix LANG also covers LANGUAGE. Leaving out the parent's own values keeps the result
    // independent of the machine that runs the tests.
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        if (text.rfind("LC_", 0) != 0 && text.rfind("LANG", 0) != 0)
            environment.push_back(text);
    }
    std::vector<char*> envp;
    // Pointers are taken only once the list is complete: a later push_back could move the strings
    // and leave them dangling.
    for (std::string& text : environment)
        envp.push_back(text.data());
    // The spawn call finds the end of the list by this null entry.
    envp.push_back(nullptr);
    // The name must match a DISABLED_ test exactly. A filter that selects nothing runs no test,
    // and the child can then exit with 0 as if it had passed.
    std::string filter = std::string("--gtest_filter=VIntlMgrChild.DISABLED_") + inTest;
    std::string also = "--gtest_also_run_disabled_tests";
    std::string self = "/proc/self/exe";
    // The argument array needs writable char pointers, so the texts are kept in local strings that
    // outlive the spawn call.
    char* argv[] = {self.data(), filter.data(), also.data(), nullptr};
    // The child's report shows only when it fails.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    // Returns an error number directly instead of setting errno; the file actions can be destroyed
    // as soon as it returns.
    const int spawned = posix_spawn(&child, "/proc/self/exe", &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    waitpid(child, &status, 0);
    // A child killed by a signal has no exit status. It gives -1, as a failed spawn does, which
    // cannot be mistaken for the 0 of a passing child.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(VIntlMgr, SettingsComeFromTheEnvironment)
{
    // To see why a child fails, run its disabled test directly with the same variables and
    // --gtest_also_run_disabled_tests.
    EXPECT_EQ(RunChild("German", {"LANG=de_DE.UTF-8"}), 0);
    EXPECT_EQ(RunChild("Posix", {"LANG=C"}), 0);
    EXPECT_EQ(RunChild("Categories", {"LANG=en_US.UTF-8", "LC_NUMERIC=fr_FR.UTF-8", "LC_COLLATE=sv_SE.UTF-8",
                                      "LC_TIME=en_GB.UTF-8", "LANGUAGE=ja:en"}),
              0);
    EXPECT_EQ(RunChild("Turkish", {"LC_ALL=tr_TR.UTF-8", "LANG=en_US.UTF-8"}), 0);
}

// The children: each starts from its own environment.
TEST(VIntlMgrChild, DISABLED_German)
{
    // DC_NONE names no dialect, so the manager takes its settings from the environment that
    // RunChild prepared.
    Intl intl(DC_NONE);
    ASSERT_NE(intl.fMgr, nullptr);
    EXPECT_EQ(intl->GetDialectCode(), 1031);
    EXPECT_EQ(T(intl->GetDecimalSeparator()), T(","));
    EXPECT_EQ(T(intl->GetThousandsSeparator()), T("."));
    EXPECT_EQ(T(intl->GetDateSeparator()), T("."));
    EXPECT_EQ(T(intl->GetTimeSeparator()), T(":"));
    // Order 1 goes with day-first dates; the C locale below gives 0, month first.
    EXPECT_EQ(intl->GetDateOrder(), 1);
    EXPECT_FALSE(intl->UseAmPm());
    EXPECT_EQ(T(intl->GetCurrency()), T("\xE2\x82\xAC"));
    // The number conversions take no manager argument, so the settings have to be installed on the
    // task before they are called.
    VTask::SetCurrentIntlManager(intl.fMgr);
    EXPECT_EQ(VString("3,7").GetLong8(), 3);
    // The dot is the German thousands separator, so it is skipped and the digits join to 37, while
    // the comma above ends the integer at 3.
    EXPECT_EQ(VString("3.7").GetLong8(), 37);
    // GetReal still reads the dot as the decimal point under German settings, unlike GetLong8.
    EXPECT_DOUBLE_EQ(VString("1.5").GetReal(), 1.5);
    VString month;
    intl->GetMonthName(3, false, month);
    EXPECT_EQ(T(month), T("M\xC3\xA4rz"));
}

TEST(VIntlMgrChild, DISABLED_Posix)
{
    Intl intl(DC_NONE);
    ASSERT_NE(intl.fMgr, nullptr);
    // The C locale names no language; the manager falls back to US English.
    EXPECT_EQ(intl->GetDialectCode(), 1033);
    EXPECT_EQ(T(intl->GetDecimalSeparator()), T("."));
    EXPECT_EQ(intl->GetDateOrder(), 0);
    EXPECT_EQ(T(intl->GetDateSeparator()), T("/"));
    EXPECT_TRUE(intl->UseAmPm());
    EXPECT_EQ(T(intl->GetAMString()), T("AM"));
    VTask::SetCurrentIntlManager(intl.fMgr);
    EXPECT_EQ(VString("3.7").GetLong8(), 3);
}

TEST(VIntlMgrChild, DISABLED_Categories)
{
    Intl intl(DC_NONE);
    ASSERT_NE(intl.fMgr, nullptr);
    EXPECT_EQ(intl->GetDialectCode(), 1053);         // from LC_COLLATE
    EXPECT_EQ(T(intl->GetDecimalSeparator()), T(",")); // from LC_NUMERIC
    EXPECT_EQ(intl->GetDateOrder(), 1);              // en_GB: dd/MM/y
    // The first entry of "ja:en" decides. The interface language is separate from the dialect of
    // the settings, which is Swedish here.
    EXPECT_EQ(VIntlMgr::GetSystemUIDialectCode(), 1041); // from LANGUAGE
    EXPECT_TRUE(VIntlMgr::IsSystemUIDialectIdeographic());
}

TEST(VIntlMgrChild, DISABLED_Turkish)
{
    Intl intl(DC_NONE);
    ASSERT_NE(intl.fMgr, nullptr);
    EXPECT_EQ(intl->GetDialectCode(), 1055); // LC_ALL wins over LANG
    VTask::SetCurrentIntlManager(intl.fMgr);
    EXPECT_FALSE(VString("insert").EqualToString(VString("INSERT"), false));
    EXPECT_TRUE(VString("INSERT").EqualToString(VString("\xC4\xB1nsert"), false));
}

TEST(VIntlMgr, DialectTagsAndTables)
{
    struct TagCase {
        const char* tag;
        bool languageAlone;
        bool primary;
        DialectCode expected;
    };
    // Codes carry the language in the low ten bits and the region variant above them: "ar" gives
    // 1025, which is 1024 + 1, or just 1 when primary is false. Case and the choice of - or _ do
    // not matter, but "zh-Hant-TW" is not found although "zh-Hant" is.
    for (const TagCase& c : {TagCase{"en-US", true, true, 1033}, TagCase{"fr-CA", true, true, 3084},
                             TagCase{"pt-BR", true, true, 1046}, TagCase{"pt-PT", true, true, 1046},
                             TagCase{"zh-Hant", true, true, 1028}, TagCase{"zh-Hant-TW", true, true, DC_SYSTEM},
                             TagCase{"de_CH", true, true, 2055}, TagCase{"ar", true, true, 1025},
                             TagCase{"ar", true, false, 1}, TagCase{"EN-gb", true, true, 2057},
                             TagCase{"en-US", false, true, DC_SYSTEM}, TagCase{"xx", true, true, DC_SYSTEM}}) {
        DialectCode code = 0;
        const bool found = VIntlMgr::GetDialectCodeWithRFC3066BisLanguageCode(VString(c.tag), code, c.languageAlone,
                                                                               c.primary);
        // A failed lookup also writes the code: it becomes DC_SYSTEM, so the 0 set before the call
        // does not survive.
        EXPECT_EQ(code, c.expected) << c.tag;
        EXPECT_EQ(found, c.expected != DC_SYSTEM) << c.tag;
    }
    struct CompareCase {
        const char* a;
        const char* b;
        int32_t expected;
    };
    // The results grade the match: 4 the same tag in whatever case, 3 only the first has a region,
    // 2 only the second has one, 1 the same language with different regions, 0 different
    // languages, -1 an unknown tag.
    for (const CompareCase& c : {CompareCase{"fr-CA", "fr", 3}, CompareCase{"fr", "fr-CA", 2},
                                 CompareCase{"fr-CA", "fr-BE", 1}, CompareCase{"fr", "de", 0},
                                 CompareCase{"fr", "xx", -1}, CompareCase{"FR-ca", "fr-CA", 4}})
        EXPECT_EQ(VIntlMgr::Compare2RFC3066LanguageCodes(VString(c.a), VString(c.b)), c.expected) << c.a << " " << c.b;

    VString text;
    EXPECT_TRUE(VIntlMgr::GetBCP47LanguageCode(1044, text));
    EXPECT_EQ(T(text), T("no"));
    EXPECT_TRUE(VIntlMgr::GetBCP47LanguageCode(2052, text));
    EXPECT_EQ(T(text), T("zh-Hans"));
    // The last argument is the separator, and the region comes out in lower case.
    EXPECT_TRUE(VIntlMgr::GetRFC3066BisLanguageCodeWithDialectCode(2057, text, '_'));
    EXPECT_EQ(T(text), T("en_gb"));
    // An unknown code empties the text, so the tag of the previous call cannot be taken for an
    // answer.
    EXPECT_FALSE(VIntlMgr::GetBCP47LanguageCode(12345, text));
    EXPECT_TRUE(text.IsEmpty());
    EXPECT_EQ(VIntlMgr::GetISO3166RegionCode(1031), std::string("DE"));
    // 94 is below 1024, a language without a region variant, so there is no region to name and the
    // result is null.
    EXPECT_EQ(VIntlMgr::GetISO3166RegionCode(94), nullptr);
    EXPECT_EQ(VIntlMgr::GetICULocaleID(2052), "zh_Hans");
    // A code that is not in the tables comes back unchanged; it is not replaced by a default.
    EXPECT_EQ(VIntlMgr::ResolveDialectCode(12345), 12345);
    EXPECT_TRUE(VIntlMgr::IsRightToLeftDialect(1037));
    EXPECT_FALSE(VIntlMgr::IsRightToLeftDialect(1036));
    DialectCode code = 0;
    EXPECT_TRUE(VIntlMgr::GetDialectCodeWithISOLanguageName(VString("GERMAN"), code));
    EXPECT_EQ(code, 1031);
    EXPECT_EQ(VIntlMgr::DialectCodeToScriptCode(1055), 16);
    EXPECT_EQ(VIntlMgr::DialectCodeToScriptCode(12345), -1);
    EXPECT_EQ(VIntlMgr::MAC_LanguageCodeToDialectCode(33), 2052);
    // Here an unknown number does get a default, US English, unlike the script lookup above, which
    // answers -1.
    EXPECT_EQ(VIntlMgr::MAC_LanguageCodeToDialectCode(999), 1033);
    std::vector<DialectCode> all{7};
    VIntlMgr::GetAllDialects(all);
    ASSERT_EQ(all.size(), 152u);
    EXPECT_EQ(all[1], 1078);
    EXPECT_EQ(all.back(), 1077);
    EXPECT_EQ(VIntlMgr::DialectOfLocale("zh_CN"), 2052);
    EXPECT_EQ(VIntlMgr::DialectOfLocale("en_GB"), 2057);
    // The region counts: Austria gives 3079 and Germany 1031, both with language 7 in the low
    // bits. A trailing variant such as POSIX is ignored.
    EXPECT_EQ(VIntlMgr::DialectOfLocale("de_AT"), 3079);
    EXPECT_EQ(VIntlMgr::DialectOfLocale("de_DE"), 1031);
    EXPECT_EQ(VIntlMgr::DialectOfLocale("en_US_POSIX"), 1033);
}

TEST(VIntlMgr, CharacterClasses)
{
    Intl intl(1033);
    ASSERT_NE(intl.fMgr, nullptr);
    struct Case {
        UniChar unit;
        bool alpha, digit, punct, space;
    };
    // These rows pin the tables' own answers, which differ from the Unicode properties: 0x4E00 and
    // 0x9FA5 are letters but 0x4E01 between them is not, tab is no space, and '$' belongs to none
    // of the four classes.
    for (const Case& c : {Case{'a', true, false, false, false}, Case{0xFF41, true, false, false, false},
                          Case{0x4E00, true, false, false, false}, Case{0x4E01, false, false, false, false},
                          Case{0x9FA5, true, false, false, false}, Case{0xAC01, false, false, false, false},
                          Case{0x00E9, true, false, false, false}, Case{0x0416, true, false, false, false},
                          Case{'7', false, true, false, false}, Case{0x0660, false, true, false, false},
                          Case{0xFF19, false, true, false, false}, Case{'!', false, false, true, false},
                          Case{0x3001, false, false, true, false}, Case{'$', false, false, false, false},
                          Case{' ', false, false, false, true}, Case{0x3000, false, false, false, true},
                          Case{0x2005, false, false, false, true}, Case{'\t', false, false, false, false},
                          Case{0, false, false, false, false}, Case{0xFFFF, false, false, false, false}}) {
        EXPECT_EQ(intl->IsAlpha(c.unit), c.alpha) << std::hex << c.unit;
        EXPECT_EQ(intl->IsDigit(c.unit), c.digit) << std::hex << c.unit;
        EXPECT_EQ(intl->IsPunctuation(c.unit), c.punct) << std::hex << c.unit;
        EXPECT_EQ(intl->IsSpace(c.unit), c.space) << std::hex << c.unit;
    }
    EXPECT_EQ(intl->CharDigitValue('7'), 7);
    // 0x0660 passes IsDigit above and still has no value here, so IsDigit alone does not promise a
    // usable digit value.
    EXPECT_EQ(intl->CharDigitValue(0x0660), -1);

    // A table built from flags answers as the table it came from.
    std::vector<UniChar> flags(0x10000, 0);
    // Bit 2 marks digits and bit 1 spaces. The counter is wider than a UniChar, because a 16-bit
    // one would wrap at 0xFFFF and never end the loop.
    for (uint32_t unit = 1; unit < 0x10000; ++unit)
        flags[unit] = static_cast<UniChar>((intl->IsDigit(static_cast<UniChar>(unit)) ? 2 : 0) |
                                           (intl->IsSpace(static_cast<UniChar>(unit)) ? 1 : 0));
    // The mask 2 picks the digits out of the mixed flags; the space bits must not leak into the
    // ranges. The caller owns the returned array and frees it with delete[].
    UniChar* digits = VIntlMgr::_FillOneRangesArray(flags.data(), 2);
    ASSERT_NE(digits, nullptr);
    EXPECT_EQ(digits[0], VIntlMgr::sUniDigitRanges[0]);
    // Steps of 7 sample about 9,400 units across the whole range.
    for (uint32_t unit = 0; unit < 0x10000; unit += 7)
        EXPECT_EQ(intl->_CharTest(static_cast<UniChar>(unit), digits), intl->IsDigit(static_cast<UniChar>(unit)));
    delete[] digits;

    EXPECT_TRUE(VIntlMgr::IsAMacCharacter(0x8A, 1));
    EXPECT_FALSE(VIntlMgr::IsAMacCharacter('5', 2));
    EXPECT_TRUE(VIntlMgr::IsAMacCharacter('_', 4));
    EXPECT_FALSE(VIntlMgr::IsAMacCharacter(127, 0));
    EXPECT_FALSE(VIntlMgr::IsAMacCharacter('a', 9));

    // An ideographic space, a tab, the word, a no-break space and a plain space. Trimming uses the
    // manager's IsSpace, so it stops at the leading tab but removes both spaces at the end.
    VString spaced("\xE3\x80\x80\tword\xC2\xA0 ");
    spaced.RemoveWhiteSpaces(true, true, nullptr, nullptr, intl.fMgr);
    EXPECT_EQ(T(spaced), T("\tword"));
}

TEST(VIntlMgr, WordsAndSearches)
{
    Intl intl(1033);
    ASSERT_NE(intl.fMgr, nullptr);
    Words words;
    EXPECT_TRUE(intl->GetWordBoundariesWithOptions(VString("l'amico, 42!"), words, 1));
    // Pairs of a position counted from 1 and a length. The apostrophe splits "l" from "amico",
    // which starts at 3 and has 5 units; punctuation and spaces belong to no word, and the number
    // 42 counts as one.
    EXPECT_EQ(words, (Words{{1, 1}, {3, 5}, {10, 2}}));
    // Options 0 is refused. The list still held three words from the call before, so finding it
    // empty shows that a refusal clears it.
    EXPECT_FALSE(intl->GetWordBoundariesWithOptions(VString("abc"), words, 0));
    EXPECT_TRUE(words.empty());
    // Empty text is a success with no words, not a failure.
    EXPECT_TRUE(intl->GetWordBoundariesWithOptions(VString(), words, 1));

    VCompareOptions options;
    EXPECT_TRUE(intl->FindWord(VString("the cat sat"), VString("CAT"), options));
    EXPECT_FALSE(intl->FindWord(VString("concatenate"), VString("cat"), options));
    // The search must go on after the hit inside "concatenate", which is no whole word, to reach
    // the second one.
    EXPECT_TRUE(intl->FindWord(VString("concatenate, cat"), VString("cat"), options));
    // With this option @ in the pattern stands for further characters, but the match still has to
    // begin at the start of a word.
    options.SetLike(true);
    EXPECT_TRUE(intl->FindWord(VString("the caterpillar"), VString("cat@"), options));
    EXPECT_FALSE(intl->FindWord(VString("concatenate"), VString("cat@"), options));

    struct Case {
        const char* text;
        const char* pattern;
        EFindStringMode mode;
        Words found;
    };
    // Positions count from 1: in "cat concatenate cat" the hits start at 1, 8 and 17, and
    // whole-word mode drops the middle one. Hits do not overlap: "aaaa" holds "aa" at 1 and 3, not
    // at 2. An empty pattern finds nothing.
    const Case cases[] = {
        {"cat concatenate cat", "cat", eFindContains, {{1, 3}, {8, 3}, {17, 3}}},
        {"cat concatenate cat", "cat", eFindWholeWords, {{1, 3}, {17, 3}}},
        {"cat catalog tomcat", "cat", eFindStartOfWords, {{1, 3}, {5, 3}}},
        {"cat catalog tomcat", "cat", eFindEndOfWords, {{1, 3}, {16, 3}}},
        {"aaaa", "aa", eFindContains, {{1, 2}, {3, 2}}},
        {"abc", "", eFindContains, {}},
        // An ignorable pattern matches with no units: the search still ends.
        {"ab", "\xC2\xAD", eFindContains, {}},
    };
    for (const Case& c : cases) {
        // Starts with a bogus entry, so a search that forgot to clear the list would fail even
        // where nothing is expected.
        Words found{{9, 9}};
        intl->FindStrings(VString(c.text), VString(c.pattern), c.mode, false, found);
        // The pattern is a soft hyphen, which collation ignores. The exact number of hits is left
        // open; only the bound of two, for the two units of the text, is checked.
        if (std::string(c.pattern) == "\xC2\xAD") {
            EXPECT_LE(found.size(), 2u) << c.text; // at most one per unit, never forever
            continue;
        }
        EXPECT_EQ(found, c.found) << c.text << " / " << c.pattern << " / " << c.mode;
    }
    std::vector<BidiRun> runs;
    std::vector<int32_t> map;
    const UniChar text[] = {'a', 'b', 13};
    EXPECT_TRUE(intl->GetBidiRuns(text, 3, runs, map, true, true));
    ASSERT_EQ(runs.size(), 1u);
    // The closing carriage return is left out of the run, so three units give a length of 2.
    EXPECT_EQ(runs[0].fLength, 2);
    EXPECT_TRUE(intl->_HasApostropheSecondFollowedByVowel(VString("l'Amico"), 1, 7));
    EXPECT_FALSE(intl->_HasApostropheSecondFollowedByVowel(VString("l'tre"), 1, 5));
    // Units whose low byte is a vowel's are not vowels: U+0161 (s caron), U+0165 (t caron).
    for (const char* word : {"l\u2019\u0161ta", "d'\u0165ab", "l'\u0141ire"})
        EXPECT_FALSE(intl->_HasApostropheSecondFollowedByVowel(VString(word), 1, 5)) << word;
    // The typographic apostrophe and an upper-case Y count as well. It is one unit here although
    // it takes three bytes in UTF-8, so the length passed is 6.
    EXPECT_TRUE(intl->_HasApostropheSecondFollowedByVowel(VString("l\u2019Yole"), 1, 6));
}

TEST(VIntlMgr, CreationCopiesAndSignatures)
{
    Intl turkish(1055);
    ASSERT_NE(turkish.fMgr, nullptr);
    EXPECT_EQ(turkish->GetCollator()->GetDialect(), 1055);
    VString signature;
    turkish->GetKewordAlgorithmSignature(signature);
    EXPECT_EQ(T(signature), T("AlphaNum"));
    turkish->GetStringComparisonAlgorithmSignature(signature);
    EXPECT_TRUE(signature.BeginsWith(VString("system:"), true));

    VString name;
    // Months run from 1 to 12 and weekdays from 0 to 6, with 0 for Sunday. Outside these ranges
    // the name comes back empty.
    turkish->GetMonthName(13, false, name);
    EXPECT_TRUE(name.IsEmpty());
    turkish->GetWeekDayName(7, false, name);
    EXPECT_TRUE(name.IsEmpty());
    turkish->GetWeekDayName(0, false, name);
    EXPECT_EQ(T(name), T("Pazar"));
    turkish->GetMonthName(1, true, name);
    EXPECT_EQ(T(name), T("Oca"));

    // A manager equal to the current task's is a copy with its own collator.
    VIntlMgr* before = VTask::GetCurrentIntlManager();
    // This reference keeps the earlier manager alive while the task uses another one, so it can be
    // put back at the end.
    if (before != nullptr)
        before->Retain();
    VTask::SetCurrentIntlManager(turkish.fMgr);
    // Changes only this collator. The copy made next must show the default wild character, or the
    // two managers would be sharing state.
    turkish->GetCollator()->SetWildChar('*');
    VIntlMgr* copy = VIntlMgr::Create(1055, 1055, 1);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->GetCollator(), turkish->GetCollator());
    EXPECT_EQ(copy->GetWildChar(), VCollator::sDefaultWildChar);
    EXPECT_EQ(T(copy->GetDecimalSeparator()), T(turkish->GetDecimalSeparator()));
    const VString lower("insert"), upper("INSERT");
    // No manager is passed, so the task's Turkish rules apply.
    EXPECT_FALSE(VString(lower).EqualToString(upper, false));
    VCompareOptions options;
    // A manager in the options takes precedence over the task's. That shows after the switch to
    // 1033 below: the plain call then finds the words equal, while the call with options still
    // follows Turkish rules.
    options.SetIntlMgr(copy);
    EXPECT_NE(lower.CompareToSameKindWithOptions(&upper, options), CR_EQUAL);
    VTask::SetCurrentDialectCode(1033);
    EXPECT_EQ(VTask::GetCurrent()->GetDialectCode(), 1033);
    EXPECT_TRUE(VString(lower).EqualToString(upper, false));
    EXPECT_NE(lower.CompareToSameKindWithOptions(&upper, options), CR_EQUAL);
    copy->Release();
    turkish->GetCollator()->Reset();
    if (before != nullptr) {
        VTask::SetCurrentIntlManager(before);
        before->Release();
    }
}

// Words come from the ICU word-break service only while the process flag
// allows it and the options do not refuse it; nothing sets the flag, and
// there is never a MeCab model.
TEST(VIntlMgr, KeywordAlgorithmFollowsTheICUFlag)
{
    // The flag belongs to the whole process; the rows below are only meaningful if it starts out
    // off.
    ASSERT_FALSE(VIntlMgr::sICU_Available);
    struct Case {
        bool available;
        uint8_t options;
        uint32_t algorithm;
    };
    // 0x21 is option 1 plus the bit 0x20, which refuses ICU words even while the flag allows them.
    for (const Case& c : {Case{false, 1, kKeywordAlphaNum}, Case{true, 1, kKeywordICU},
                          Case{true, 0x21, kKeywordAlphaNum}}) {
        VIntlMgr::sICU_Available = c.available;
        VIntlMgr* mgr = VIntlMgr::Create(1036, 1036, c.options); // French: not the current task's
        // Cleared before the assertion, which may leave the test early and would otherwise keep
        // the flag set for later tests. It also shows that Create settles the algorithm: the value
        // read below does not follow the flag.
        VIntlMgr::sICU_Available = false;
        ASSERT_NE(mgr, nullptr);
        EXPECT_EQ(mgr->GetKeywordAlgorithm(), c.algorithm) << c.available << " " << int(c.options);
        EXPECT_EQ(mgr->_GetMecabModel(), nullptr);
        mgr->Release();
    }
}

// Copies only between equal sets, as much as the room holds.
TEST(VIntlMgr, DebugConvertStringCopiesBetweenEqualSets)
{
    const char source[] = "abcdef";
    struct Case {
        CharSet from;
        CharSet to;
        int32_t sourceLength;
        int32_t room;
        bool ok;
        int32_t length;
    };
    // The length goes in as room and comes out as the number of bytes copied: 6 bytes into a room
    // of 4 give 4. A negative source length or room counts as 0 and still succeeds, while
    // different sets fail and leave the length at 10.
    for (const Case& c : {Case{VTC_UTF_8, VTC_UTF_8, 6, 10, true, 6}, Case{VTC_UTF_8, VTC_UTF_8, 6, 4, true, 4},
                          Case{VTC_UTF_8, VTC_ISO_8859_1, 6, 10, false, 10}, Case{VTC_UTF_8, VTC_UTF_8, -3, 10, true, 0},
                          Case{VTC_UTF_8, VTC_UTF_8, 6, -1, true, 0}}) {
        // Zero-filled, and at most 6 of the 10 bytes are written, so the result can be read as a
        // terminated string.
        char dest[10] = {};
        int32_t length = c.room;
        EXPECT_EQ(VIntlMgr::DebugConvertString(source, c.sourceLength, c.from, dest, length, c.to), c.ok);
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(std::string(dest), c.ok ? std::string(source, static_cast<size_t>(c.length)) : "");
    }
    int32_t length = 4;
    // Null buffers are refused even though the sets are equal.
    EXPECT_FALSE(VIntlMgr::DebugConvertString(nullptr, 6, VTC_UTF_8, nullptr, length, VTC_UTF_8));
}

TEST(VIntlMgr, ThreadsShareTheProcessSettings)
{
    VIntlMgr* german = VIntlMgr::Create(1031, 1031, 1);
    ASSERT_NE(german, nullptr);
    VIntlMgr* previous = VIntlMgr::GetProcessIntlMgr();
    // Held so that the manager survives being replaced as the process setting and can be restored.
    if (previous != nullptr)
        previous->Retain();
    VIntlMgr::SetProcessIntlMgr(german);
    std::atomic<int32_t> failures{0};
    std::vector<std::thread> threads;
    VTime time;
    time.FromUTCTime(2024, 3, 5, 14, 7, 0, 0);
    VString text;
    time.GetString(text);
    const std::u16string expected = T(text);
    // Guards the reference text itself: were it the plain fallback, threads without settings would
    // match it and the test would prove nothing.
    EXPECT_NE(expected, u"2024-03-05 14:07:00"); // the settings' styles, not the bare ISO text
    for (int32_t t = 0; t < 8; ++t) {
        // The counter and the expected text are shared by reference and must outlive the threads;
        // t is copied because the loop goes on changing it.
        threads.emplace_back([&failures, &expected, t] {
            // The sharp s folds to "SS" when case is ignored, so the two words match there and
            // differ otherwise. In the longer text it stands at position 8, where the two-unit
            // pattern "SS" has to match a single unit.
            const VString a("Stra\xC3\x9F" "e"), b("STRASSE"), text("Die gro\xC3\x9F" "e Stra\xC3\x9F" "e");
            for (int32_t i = 0; i < 300; ++i) {
                VIntlMgr* intl = VIntlMgr::GetCurrent();
                VString month, stamp;
                if (intl != nullptr)
                    intl->GetMonthName(1 + (i + t) % 12, false, month);
                VTime time;
                time.FromUTCTime(2024, 3, 5, 14, 7, 0, 0);
                time.GetString(stamp);
                // Failures are counted atomically and checked once after the join. The null test
                // comes first, since the month stays empty without a manager.
                if (intl == nullptr || !a.EqualToString(b, false) || a.EqualToString(b, true) ||
                    text.Find(VString("SS"), 1, false) != 8 || month.IsEmpty() || T(stamp) != expected)
                    failures.fetch_add(1);
            }
        });
    }
    // The managers may be swapped and released only after the join, because the threads read the
    // process settings until they end.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    VIntlMgr::SetProcessIntlMgr(previous);
    if (previous != nullptr)
        previous->Release();
    // Released last, once it is no longer the process setting.
    german->Release();
}

TEST(VIntlMgr, WithoutSettingsStringsUseTheRootCollator)
{
    VIntlMgr* previous = VIntlMgr::GetProcessIntlMgr();
    if (previous != nullptr)
        previous->Retain();
    VIntlMgr::SetProcessIntlMgr(nullptr);
    // Runs on a new thread because the test's own thread may have a task with a manager, which
    // would hide the missing process settings.
    std::thread([] {
        // A thread without a task and a process without settings.
        EXPECT_EQ(VIntlMgr::GetCurrent(), nullptr);
        EXPECT_TRUE(VString("abc").EqualToString(VString("ABC"), false));
        // The root order places the umlaut with a, before b; a comparison by code unit would put
        // it after.
        EXPECT_EQ(VString("b").CompareToString(VString("\xC3\xA4"), false), CR_BIGGER);
        // Without settings the dot is no thousands separator, so the number ends at 3 and does not
        // become 37 as in the German child.
        EXPECT_EQ(VString("3.7").GetLong8(), 3);
    }).join();
    VIntlMgr::SetProcessIntlMgr(previous);
    if (previous != nullptr)
        previous->Release();
}

} // namespace
} // namespace qurn
