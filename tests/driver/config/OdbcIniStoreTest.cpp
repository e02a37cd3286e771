// The driver's own odbc.ini store: the text rules, the files it picks, and
// writes that keep the old file whole when they fail.
#include "OdbcIniStore.h"
#include "OdbcIniStore_p.h"

#include "StringUtils.h"
#include "TempOdbcIni.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include <dlfcn.h>
#include <sys/stat.h>

using namespace kyvo;
using qurn_test::StTempOdbcIni;

namespace {

// ---- Text -------------------------------------------------------------------

struct ValueCase {
    // Also becomes the name of the test, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    const char* text;
    const char* section;
    const char* key;
    const char* expected; // null: not found
};

// Adds nothing of its own; it only gives the parameterized test its row type.
class OdbcIniValueTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(OdbcIniValueTest, ReadsTheValue)
{
    const ValueCase& c = GetParam();
    // A marker value: a failed lookup must leave the caller's string alone rather than clear it.
    std::string value = "untouched";
    bool found = odbcini::GetValue(c.text, c.section, c.key, value);
    if (c.expected == nullptr) {
        EXPECT_FALSE(found);
        EXPECT_EQ(value, "untouched");
    } else {
        EXPECT_TRUE(found);
        EXPECT_EQ(value, c.expected);
    }
}

// The reading rules by example. Blanks around a value are dropped but those inside it stay, a
// blank can stand in for the equals sign, and names match whole and in any case. A key counts only
// at the start of a line, so "UID=Server=x" holds no Server. A key with an empty value reads as
// not found, just like a missing one.
const ValueCase kValueCases[] = {
    {"plain", "[D]\nServer=h\n", "D", "Server", "h"},
    {"blanks_around_equals", "[D]\nServer   =   h b  \n", "D", "Server", "h b"},
    {"no_equals", "[D]\nServer h\n", "D", "Server", "h"},
    {"crlf_lines", "[D]\r\nServer=h\r\nPort=1\r\n", "D", "Port", "1"},
    {"leading_blanks_on_line", "[D]\n  Server=h\n", "D", "Server", "h"},
    {"case_of_names_ignored", "[MyDsn]\nSERVER=h\n", "mydsn", "server", "h"},
    {"prefix_of_other_key", "[D]\nServer2=x\nServer=h\n", "D", "Server", "h"},
    {"key_inside_value", "[D]\nUID=Server=x\nServer=h\n", "D", "Server", "h"},
    {"bracket_in_value", "[D]\nPWD=[E]\nServer=h\n", "D", "Server", "h"},
    {"other_section", "[E]\nServer=e\n[D]\nPort=1\n", "D", "Server", nullptr},
    {"comment_is_no_key", "[D]\n;Server=c\n#Server=c\n", "D", "Server", nullptr},
    {"empty_value", "[D]\nServer=\n", "D", "Server", nullptr},
    {"key_without_value_does_not_read_next_line", "[D]\nServer\nPort=1\n", "D", "Server", nullptr},
    {"key_at_end_of_buffer", "[D]\nServer", "D", "Server", nullptr},
    {"last_line_without_feed", "[D]\nServer=h", "D", "Server", "h"},
    {"missing_section", "[E]\nServer=h\n", "D", "Server", nullptr},
};

// Names each test after its row, as in ReadsTheValue/plain, so that a failure tells which rule
// broke.
INSTANTIATE_TEST_SUITE_P(Cases, OdbcIniValueTest, ::testing::ValuesIn(kValueCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OdbcIniTextTest, SetValueMovesAChangedKeyToTheEndOfItsSectionAndKeepsTheRest)
{
    std::string text = "; my data sources\n[ODBC Data Sources]\nA=x\n\n[A]\nPort=1\n# note\nServer=s\nPort=2\n\n"
                       "[B]\nPort=9\n";
    // The key is matched in any case but written as the caller spells it, so Port=1 and Port=2
    // give way to one "port=3". It goes under the last entry, above the blank line that closes the
    // section. Port=9 belongs to [B] and stays.
    ASSERT_TRUE(odbcini::SetValue(text, "A", "port", "3"));
    // Both older lines of the key go, so none can hide the new one.
    EXPECT_EQ(text, "; my data sources\n[ODBC Data Sources]\nA=x\n\n[A]\n# note\nServer=s\nport=3\n\n"
                    "[B]\nPort=9\n");
}

TEST(OdbcIniTextTest, SetValueAppendsANewSectionAfterOneBlankLine)
{
    // The last line has no line feed, so one must be added before the blank line; otherwise the
    // new header would come directly under Trace.
    std::string text = "[ODBC]\nTrace=0";
    ASSERT_TRUE(odbcini::SetValue(text, "D", "Server", "h"));
    EXPECT_EQ(text, "[ODBC]\nTrace=0\n\n[D]\nServer=h\n");
    // The section exists by now, so the second key joins it without another header or blank line.
    ASSERT_TRUE(odbcini::SetValue(text, "D", "Port", "1"));
    EXPECT_EQ(text, "[ODBC]\nTrace=0\n\n[D]\nServer=h\nPort=1\n");

    std::string fromTemplate = kOdbcIniTemplate;
    EXPECT_EQ(fromTemplate.size(), 99u);
    // The template ends with the list's header and a blank line. The entry goes between the two,
    // and that blank line then serves as the one before [D], so no second one is added.
    ASSERT_TRUE(odbcini::SetValue(fromTemplate, "ODBC Data Sources", "D", kOdbcIniDriverName));
    ASSERT_TRUE(odbcini::SetValue(fromTemplate, "D", "Driver", "/x.so"));
    EXPECT_EQ(fromTemplate.substr(fromTemplate.find("[ODBC Data Sources]")),
              "[ODBC Data Sources]\nD=Kyvo v14 ODBC Driver\n\n[D]\nDriver=/x.so\n");
}

TEST(OdbcIniTextTest, SetValueReplacesAKeyAloneOnTheLastLineWithoutFeed)
{
    // The key alone at the very end reads as no key; once the new line
    // followed it, it would read as an empty value hiding the new one.
    std::string text = "[D]\r\n\nServer";
    ASSERT_TRUE(odbcini::SetValue(text, "D", "Server", "h"));
    // The lone key is gone, and the new line stands right under the header, above the blank line
    // that was there. SetValue ends it with a plain line feed, although the header's line ends in
    // CR LF.
    EXPECT_EQ(text, "[D]\r\nServer=h\n\n");
    std::string value;
    EXPECT_TRUE(odbcini::GetValue(text, "D", "Server", value));
    EXPECT_EQ(value, "h");
}

TEST(OdbcIniTextTest, SetValueRefusesTextThatWouldAddLinesOrKeys)
{
    const std::string original = "[D]\nServer=h\n";
    // Each row would write something other than one entry in one section. A CR or LF starts a
    // further line, a "]" closes the header early, an "=" moves the border between key and value,
    // and a key starting with "[" reads as a header. Empty names are refused as well.
    struct {
        const char* section;
        const char* key;
        const char* value;
    } refused[] = {
        {"D", "PWD", "x\n[Evil]\nDriver=/tmp/evil.so"},
        {"D", "PWD", "x\rDriver=y"},
        {"D\n[E", "Server", "h"},
        {"D]x", "Server", "h"},
        {"D", "Driver=/tmp/evil.so\nPWD", "x"},
        {"D", "A=B", "x"},
        {"D", "[E]", "x"},
        {"", "Server", "h"},
        {"D", "", "h"},
    };
    for (const auto& r : refused) {
        std::string text = original;
        EXPECT_FALSE(odbcini::SetValue(text, r.section, r.key, r.value)) << r.section << "/" << r.key;
        // The text is edited in place, so the refusal has to come before the first change to it.
        EXPECT_EQ(text, original);
    }
}

TEST(OdbcIniTextTest, RemoveDataSourceNeedsTheSectionAndItsListing)
{
    std::string text = "[ODBC Data Sources]\nA=x\nB=x\n\n[A]\nServer=a\n\n[B]\nServer=b\n";
    // The name matches in any case. The line in the list, the section and the blank line after it
    // all go.
    ASSERT_TRUE(odbcini::RemoveDataSource(text, "a"));
    EXPECT_EQ(text, "[ODBC Data Sources]\nB=x\n\n[B]\nServer=b\n");

    std::string unlisted = "[ODBC Data Sources]\nB=x\n\n[C]\nServer=c\n";
    const std::string before = unlisted;
    // C has a section but no line in the list, so the call fails and leaves the section where it
    // is. Z has neither.
    EXPECT_FALSE(odbcini::RemoveDataSource(unlisted, "C"));
    EXPECT_EQ(unlisted, before);
    EXPECT_FALSE(odbcini::RemoveDataSource(unlisted, "Z"));
}

// A section goes with the comment lines right above its header and those
// right under its entries; those above the next header stay with that one,
// and a note set apart from both by a blank line stays where it is.
TEST(OdbcIniTextTest, ARemovedSectionTakesItsOwnCommentsAndLeavesNotesAndTheNextOnes)
{
    const std::string list = "[ODBC Data Sources]\nA=x\nB=x\n\n";
    // A comment directly under the entries belongs to the removed section if a blank line follows
    // it, but to the next section if that header comes right below. One blank line goes too where
    // there is one: the one after the section, or the one before it when it is the last, so that
    // no double gap and no blank end remain.
    const struct {
        const char* name;
        // The text after the shared list, which names both A and B in each case.
        std::string sections;
        const char* removed;
        std::string left;
    } cases[] = {
        {"a blank line before each comment", "; about A\n[A]\nServer=a\n\n; about B\n[B]\nServer=b\n", "A",
         "; about B\n[B]\nServer=b\n"},
        {"the last section, with the blank line before it", "; about A\n[A]\nServer=a\n\n; about B\n[B]\nServer=b\n",
         "B", "; about A\n[A]\nServer=a\n"},
        {"a comment right under the entries", "[A]\nServer=a\n; about B\n# and more\n[B]\nServer=b\n", "A",
         "; about B\n# and more\n[B]\nServer=b\n"},
        {"notes between blank lines", "[A]\nServer=a\n\n; a note\n\n; another\n\n[B]\nServer=b\n", "A",
         "; a note\n\n; another\n\n[B]\nServer=b\n"},
        {"a note above the leading comment", "; general note\n\n; A: the first one\n[A]\nServer=a\n\n[B]\nServer=b\n",
         "A", "; general note\n\n[B]\nServer=b\n"},
        {"a note between two sections, the first removed",
         "[A]\nServer=a\n\n; general note\n\n; about B\n[B]\nServer=b\n", "A",
         "; general note\n\n; about B\n[B]\nServer=b\n"},
        {"a note between two sections, the last removed",
         "[A]\nServer=a\n\n; general note\n\n; about B\n[B]\nServer=b\n", "B", "[A]\nServer=a\n\n; general note\n"},
        {"a note at the end", "[A]\nServer=a\n\n; the end\n", "A", "; the end\n"},
        {"comments right under the entries", "[A]\nServer=a\n; Port was 1\n\n[B]\nServer=b\n", "A",
         "[B]\nServer=b\n"},
        {"a comment above an entry after a blank line", "[A]\nServer=a\n\n; the port\nPort=1\n\n[B]\nServer=b\n", "A",
         "[B]\nServer=b\n"},
        {"a section without entries", "[A]\n; nothing yet\n\n; a note\n[B]\nServer=b\n", "A",
         "; a note\n[B]\nServer=b\n"},
        {"blank lines of CR LF", "; note\r\n\r\n; about A\r\n[A]\r\nServer=a\r\n\r\n[B]\r\nServer=b\r\n", "A",
         "; note\r\n\r\n[B]\r\nServer=b\r\n"},
        {"a comment inside a section stays in it", "[A]\n; inside A\nServer=a\n\n[B]\nServer=b\n", "B",
         "[A]\n; inside A\nServer=a\n"},
        {"CR LF line ends", "; about A\r\n[A]\r\nServer=a\r\n; about B\r\n[B]\r\nServer=b\r\n", "A",
         "; about B\r\n[B]\r\nServer=b\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = list + c.sections;
        ASSERT_TRUE(odbcini::RemoveDataSource(text, c.removed));
        // The name that stays in the list is the one not removed: taking out A leaves "B=x", and
        // taking out B leaves "A=x".
        EXPECT_EQ(text, std::string("[ODBC Data Sources]\n") + (*c.removed == 'A' ? "B" : "A") + "=x\n\n" + c.left);
    }
}

// A data source the store adds, listed and given a section (with comments
// carried from another file or none), and then removed leaves the text as it
// was: the section added after a blank line takes no note above it.
TEST(OdbcIniTextTest, ADataSourceAddedAndRemovedLeavesTheTextAsItWas)
{
    // The texts differ in what stands last, since that is where a new section is added: an entry,
    // a note after a blank line, or a comment right under the entries.
    const std::string texts[] = {
        "[ODBC Data Sources]\nA=x\n\n[A]\nServer=a\n",
        "[ODBC Data Sources]\nA=x\n\n[A]\nServer=a\n\n; a note at the end\n",
        "[ODBC Data Sources]\nA=x\n\n[A]\nServer=a\n; a comment under the entries\n",
        "; general note\n\n[ODBC Data Sources]\n; the list\nA=x\n\n; the one\n[A]\nServer=a\n\n; last\n",
    };
    // The first brings nothing along; the second has a comment above its header, an entry, and a
    // comment below it.
    const odbcini::CarriedSection carried[] = {{}, {"; carried\n", "Server=c\n; under it\n"}};
    for (const std::string& original : texts) {
        SCOPED_TRACE(original);
        std::string text = original;
        ASSERT_TRUE(odbcini::SetValue(text, "ODBC Data Sources", "New", kOdbcIniDriverName));
        // The two SetValue calls build the data source step by step, first the line in the list
        // and then the section. RemoveDataSource needs both, so the order of the two does not
        // matter but leaving one out would make it fail.
        ASSERT_TRUE(odbcini::SetValue(text, "New", "Server", "n"));
        ASSERT_TRUE(odbcini::RemoveDataSource(text, "New"));
        EXPECT_EQ(text, original);
        for (const odbcini::CarriedSection& c : carried) {
            text = original;
            ASSERT_TRUE(odbcini::UpdateDataSource(text, "New", "", {{"Port", "1"}}, c));
            // Only the carried comment may count as the section's own. If a note at the end of the
            // original were taken for it as well, the removal below would delete that note.
            EXPECT_EQ(odbcini::SectionToCarry(text, "New").leading, c.leading);
            ASSERT_TRUE(odbcini::RemoveDataSource(text, "New"));
            EXPECT_EQ(text, original);
        }
    }
}

// A data source's name may hold blanks: writing or removing "Sales" leaves
// the line of "Sales 2" in the list, as the driver manager reads it.
TEST(OdbcIniTextTest, ListedNamesAreMatchedWhole)
{
    std::string text = "[ODBC Data Sources]\nSales 2=x\nSales=x\n\n[Sales]\nServer=s\n\n[Sales 2]\nServer=t\n";
    // A blank may also separate a key from its value, so "Sales 2=x" could be read as the key
    // Sales with the value "2=x". In the list of data sources the name has to be compared up to
    // the equals sign instead.
    ASSERT_TRUE(odbcini::SetValue(text, "ODBC Data Sources", "Sales", kOdbcIniDriverName));
    EXPECT_EQ(text, "[ODBC Data Sources]\nSales 2=x\nSales=Kyvo v14 ODBC Driver\n\n[Sales]\nServer=s\n\n[Sales 2]\n"
                    "Server=t\n");
    // Both the list and the headers hold a name that begins with "Sales"; only the exact one goes
    // from each.
    ASSERT_TRUE(odbcini::RemoveDataSource(text, "Sales"));
    EXPECT_EQ(text, "[ODBC Data Sources]\nSales 2=x\n\n[Sales 2]\nServer=t\n");
}

TEST(OdbcIniTextTest, SearchForEntryReportsTheSectionsExtent)
{
    // The offsets to check against: [A] starts at 0, its entry ends at 8, the two blank lines end
    // at 12, and [B] takes 4 more, so "key" starts at 16.
    const std::string text = "[A]\nk=1\n\n  \n[B]\nkey = 2\nkeyed=3\n";
    int start = -1;
    int used = -1;
    int length = -1;
    // Without a key the answer is the position of the section itself, and its extent comes back
    // through the three pointers.
    EXPECT_EQ(_SearchForEntry("A", text.data(), static_cast<int>(text.size()), nullptr, &start, &used, &length), 0);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(used, 8);    // "[A]\nk=1\n": the blank lines after are not used
    EXPECT_EQ(length, 12); // up to "[B]"
    EXPECT_EQ(_SearchForEntry("B", text.data(), static_cast<int>(text.size()), "key", &start, &used, &length),
              16);
    // "keye" is only the start of "keyed", so it is not found. The three pointers may be null when
    // the extent is not wanted.
    EXPECT_EQ(_SearchForEntry("B", text.data(), static_cast<int>(text.size()), "keye", nullptr, nullptr, nullptr),
              -1);
    EXPECT_EQ(_SearchForEntry("", text.data(), static_cast<int>(text.size()), nullptr, nullptr, nullptr, nullptr),
              -1);
    // With a length of 0 nothing is searched, whatever the buffer holds.
    EXPECT_EQ(_SearchForEntry("A", text.data(), 0, nullptr, nullptr, nullptr, nullptr), -1);
}

// ---- Files ------------------------------------------------------------------------

class OdbcIniStoreTest : public ::testing::Test {
protected:
    // The choice of file and the injected faults belong to the whole process, not to the fixture.
    // They are reset before each test in case something else left them set, and again afterwards
    // so that they do not reach tests outside this class.
    void SetUp() override
    {
        SetOdbcIniSystemFile(false);
        OdbcIniFaultsForTesting() = OdbcIniFaults{};
    }
    void TearDown() override
    {
        SetOdbcIniSystemFile(false);
        OdbcIniFaultsForTesting() = OdbcIniFaults{};
    }

    // Reads an entry the way an application does, through the wide character function, and gives
    // it back as UTF-8. With no default passed, a missing entry comes back as an empty string, and
    // so would an empty one.
    static std::string Get(const wchar_t* inSection, const wchar_t* inKey)
    {
        wchar_t out[256] = {};
        SQLGetPrivateProfileStringW(inSection, inKey, nullptr, out, 256, L"odbc.ini");
        qurn::VString text;
        StringUtils::VStringFromODBCWString(out, StringUtils::kNTS, text);
        return StringUtils::ToUTF8(text);
    }

    static mode_t ModeOf(const std::filesystem::path& inFile)
    {
        struct stat info {};
        EXPECT_EQ(stat(inFile.c_str(), &info), 0);
        // Drops the file type and keeps the permission bits, so that the result can be compared
        // with 0600 and the like.
        return info.st_mode & 07777;
    }

    // Files left in the folder besides the expected ones (temporary files).
    static int CountEntries(const std::filesystem::path& inFolder)
    {
        // Counts the folder's direct entries only; the "sys" subfolder is one of them, and what it
        // holds is not counted.
        int count = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(inFolder))
            ++count;
        return count;
    }

    // GoogleTest makes a new fixture object for each test, so each one starts with its own folder
    // and files.
    StTempOdbcIni fIni;
};

// The system file is iODBC 3.52's: SYSODBCINI's file when it can be read,
// else /etc/odbc.ini; ODBCSYSINI, which iODBC does not read, is not read. A
// system data source written while SYSODBCINI's file is missing makes it, as
// iODBC's installer does, and is read there from then on.
TEST_F(OdbcIniStoreTest, PathsFollowTheDriverManagersRules)
{
    EXPECT_EQ(OdbcIniUserFilePath(), fIni.UserFile().string());
    EXPECT_EQ(OdbcIniSystemFilePath(), "/etc/odbc.ini"); // SYSODBCINI's file is not there yet
    EXPECT_EQ(OdbcIniCurrentFilePath(), fIni.UserFile().string());
    // From here on, writes go to the system file and the current path follows it.
    SetOdbcIniSystemFile(true);
    ASSERT_TRUE(WriteDataSource("Sys", "", {{"Server", "s"}})) << OdbcIniLastError();
    EXPECT_NE(StTempOdbcIni::Read(fIni.SystemFile()).find("[Sys]"), std::string::npos);
    EXPECT_EQ(OdbcIniSystemFilePath(), fIni.SystemFile().string());
    EXPECT_EQ(OdbcIniCurrentFilePath(), fIni.SystemFile().string());
    EXPECT_EQ(FindDataSource("Sys"), EDataSourceFile::kSystem);

    // ODBCSYSINI's folder is none of iODBC's places.
    const std::filesystem::path other = fIni.Folder() / "other";
    std::filesystem::create_directories(other);
    // A complete, listed data source, so that it would be found if that folder were searched at
    // all.
    StTempOdbcIni::Write(other / "odbc.ini", "[ODBC Data Sources]\nElsewhere=x\n\n[Elsewhere]\nServer=e\n");
    setenv("ODBCSYSINI", other.c_str(), 1);
    EXPECT_EQ(OdbcIniSystemFilePath(), fIni.SystemFile().string());
    EXPECT_EQ(FindDataSource("Elsewhere"), EDataSourceFile::kNone);
    unsetenv("ODBCSYSINI");

    unsetenv("ODBCINI");
    // With ODBCINI gone the user's file falls back to .odbc.ini, which still lies inside the
    // test's own folder.
    EXPECT_EQ(OdbcIniUserFilePath(), (fIni.Folder() / ".odbc.ini").string());
    unsetenv("SYSODBCINI");
    EXPECT_EQ(OdbcIniSystemFilePath(), "/etc/odbc.ini");
    EXPECT_FALSE(OdbcIniDriverPath().empty());
    // With no path set by hand the store finds the driver itself, and the path has to be absolute.
    EXPECT_EQ(OdbcIniDriverPath()[0], '/');
}

TEST_F(OdbcIniStoreTest, FirstWriteCreatesTheUserFileFromTheTemplateReadableOnlyByItsOwner)
{
    // Reading creates nothing.
    EXPECT_EQ(Get(L"D", L"Server"), "");
    // Had the lookup above made the file, the write below would no longer be the first one, and
    // the template would go untested.
    EXPECT_FALSE(std::filesystem::exists(fIni.UserFile()));

    ::umask(022);
    // The umask set above would allow 0644. The user's file must come out as 0600 all the same,
    // while the system file further down gets 0644 because others have to read it.
    ASSERT_TRUE(SQLWritePrivateProfileStringW(L"D", L"PWD", L"s\u00e9cret", L"odbc.ini"));
    EXPECT_EQ(ModeOf(fIni.UserFile()), 0600);
    // The accented letter is stored as the two UTF-8 bytes C3 A9. The literal is split after them
    // because the "c" that follows would otherwise be read as another hexadecimal digit.
    EXPECT_EQ(StTempOdbcIni::Read(fIni.UserFile()), std::string(kOdbcIniTemplate) + "[D]\nPWD=s\xC3\xA9" "cret\n");
    EXPECT_EQ(Get(L"D", L"PWD"), "s\xC3\xA9" "cret");
    EXPECT_FALSE(std::filesystem::exists(fIni.SystemFile()));

    SetOdbcIniSystemFile(true);
    ASSERT_TRUE(SQLWritePrivateProfileStringW(L"S", L"Server", L"h", L"odbc.ini"));
    EXPECT_EQ(ModeOf(fIni.SystemFile()), 0644);
}

TEST_F(OdbcIniStoreTest, EditsKeepOtherSectionsCommentsAndTheFilesMode)
{
    const std::string original = "; written by hand\n[ODBC Data Sources]\nOther=Some Driver\n\n"
                                 "[Other]\nDriver=/other.so\n# keep me\nServer=o\n\n[D]\nServer=old\nPort=1\n";
    StTempOdbcIni::Write(fIni.UserFile(), original);
    // Neither 0600 nor 0644, the modes given to new files, so finding it again proves that the old
    // mode was carried over.
    ASSERT_EQ(chmod(fIni.UserFile().c_str(), 0640), 0);

    // The file name is matched in any case too; otherwise this call would not reach the store's
    // own file.
    ASSERT_TRUE(SQLWritePrivateProfileStringW(L"D", L"Server", L"new", L"ODBC.INI"));
    // The changed Server line moves below Port, as SetValue does it. The rest of the text stays
    // byte for byte.
    EXPECT_EQ(StTempOdbcIni::Read(fIni.UserFile()),
              "; written by hand\n[ODBC Data Sources]\nOther=Some Driver\n\n"
              "[Other]\nDriver=/other.so\n# keep me\nServer=o\n\n[D]\nPort=1\nServer=new\n");
    EXPECT_EQ(ModeOf(fIni.UserFile()), 0640);
    EXPECT_EQ(CountEntries(fIni.Folder()), 2); // the file and "sys": no temporary file left
}

TEST_F(OdbcIniStoreTest, AFileHoldingAPasswordIsTakenAwayFromGroupAndOthers)
{
    // No password in here: the file a row starts from unless it brings its own text.
    const std::string original = "[ODBC Data Sources]\nD=Kyvo v14 ODBC Driver\n\n[D]\nServer=h\n";
    const std::string withPassword = original + "PWD=earlier\n";
    const struct {
        const char* name;
        // Kept as a function so that the write runs only after the row's file and mode have been
        // set up, not while the table is built.
        std::function<bool()> write;
        mode_t before;
        // What counts is the text after the write. If it holds a password that is not empty, group
        // and others lose all access, whichever entry was written. An empty PWD, a commented one
        // or a key such as PWDS does not count, and removing the only password leaves the mode as
        // it was.
        mode_t after;
        // Empty means the common text without a password.
        std::string text = "";
    } cases[] = {
        {"a PWD entry", [] { return SQLWritePrivateProfileStringW(L"D", L"PWD", L"pw", L"odbc.ini"); }, 0644, 0600},
        {"a pwd entry", [] { return SQLWritePrivateProfileStringW(L"D", L"pwd", L"pw", L"odbc.ini"); }, 0664, 0600},
        {"a data source with a password",
         [] { return WriteDataSource("D", "", {{"Server", "h"}, {"UID", "u"}, {"PWD", "pw"}}); }, 0644, 0600},
        {"a data source with a password, group only", [] { return WriteDataSource("D", "", {{"PWD", "pw"}}); },
         0640, 0600},
        {"another entry", [] { return SQLWritePrivateProfileStringW(L"D", L"UID", L"u", L"odbc.ini"); }, 0644, 0644},
        {"a data source without a password",
         [] { return WriteDataSource("D", "", {{"Server", "h"}, {"UID", "u"}}); }, 0644, 0644},
        {"a data source with an empty password", [] { return WriteDataSource("D", "", {{"PWD", ""}}); }, 0644,
         0644},
        {"a password into a private file", [] { return WriteDataSource("D", "", {{"PWD", "pw"}}); }, 0600, 0600},
        // The file already holds a password, which the write keeps.
        {"another entry beside a password",
         [] { return SQLWritePrivateProfileStringW(L"D", L"UID", L"u", L"odbc.ini"); }, 0644, 0600, withPassword},
        {"another data source beside a password",
         [] { return WriteDataSource("E", "", {{"Server", "e"}}); }, 0664, 0600, withPassword},
        {"a data source written afresh beside a password", [] { return SQLWriteDSNToIniW(L"E", L"Kyvo"); }, 0644,
         0600, withPassword},
        {"a password spelled in another case, with blanks",
         [] { return SQLWritePrivateProfileStringW(L"D", L"Port", L"1", L"odbc.ini"); }, 0644, 0600,
         original + "\n[Other]\n  pwd = x\n"},
        {"an empty password",
         [] { return SQLWritePrivateProfileStringW(L"D", L"UID", L"u", L"odbc.ini"); }, 0644, 0644,
         original + "PWD=\nPWDS=x\n; PWD=x\n"},
        {"the password removed with its data source", [] { return SQLRemoveDSNFromIniW(L"D"); }, 0644, 0644,
         withPassword},
    };
    for (const auto& c : cases) {
        StTempOdbcIni::Write(fIni.UserFile(), c.text.empty() ? original : c.text);
        // Set after writing, since an earlier row may have narrowed the mode of the same file and
        // the umask has a say in that of a new one.
        ASSERT_EQ(chmod(fIni.UserFile().c_str(), c.before), 0);
        ASSERT_TRUE(c.write()) << c.name << ": " << OdbcIniLastError();
        EXPECT_EQ(ModeOf(fIni.UserFile()), c.after) << c.name;
    }
}

TEST_F(OdbcIniStoreTest, NoPasswordIsWrittenIntoTheSystemFile)
{
    const std::string original = "[ODBC Data Sources]\nS=Kyvo v14 ODBC Driver\n\n[S]\nServer=h\n";
    StTempOdbcIni::Write(fIni.SystemFile(), original);
    ASSERT_EQ(chmod(fIni.SystemFile().c_str(), 0644), 0);
    SetOdbcIniSystemFile(true);
    // Both ways of writing are refused, the single entry and the whole data source.
    EXPECT_FALSE(SQLWritePrivateProfileStringW(L"S", L"PWD", L"pw", L"odbc.ini"));
    EXPECT_NE(OdbcIniLastError().find("password"), std::string::npos) << OdbcIniLastError();
    EXPECT_FALSE(WriteDataSource("S", "", {{"Server", "h"}, {"PWD", "pw"}}));
    // The refusal is for the whole call: Server is not written without the password either, and
    // nothing goes to the user's file instead.
    EXPECT_EQ(StTempOdbcIni::Read(fIni.SystemFile()), original);
    EXPECT_FALSE(std::filesystem::exists(fIni.UserFile()));

    // Without the password the data source is written, and the file stays readable by all.
    ASSERT_TRUE(WriteDataSource("S", "", {{"Server", "h2"}})) << OdbcIniLastError();
    EXPECT_EQ(Get(L"S", L"Server"), "h2");
    EXPECT_EQ(ModeOf(fIni.SystemFile()), 0644);

    // A password another tool left there is not left readable by all.
    StTempOdbcIni::Write(fIni.SystemFile(), original + "PWD=other tool\n");
    ASSERT_TRUE(WriteDataSource("T", "", {{"Server", "t"}})) << OdbcIniLastError();
    // The section written is T, but the password stands in S. The mode is decided by the whole
    // file, so the earlier 0644 does not survive.
    EXPECT_EQ(ModeOf(fIni.SystemFile()), 0600);
}

// ODBCINI may name the system folder's odbc.ini itself, in another spelling
// or through a link: what is written there is never removed again as if it
// were in another file.
TEST_F(OdbcIniStoreTest, OneFileServesAsBothTheUserAndTheSystemFile)
{
    const std::filesystem::path system = fIni.SystemFile();
    const std::filesystem::path folderLink = fIni.Folder() / "sys-link";
    // Two links for two situations: one to the folder, where only the path differs, and one to the
    // file itself, where the last part of the path is the link.
    std::filesystem::create_directory_symlink(fIni.Folder() / "sys", folderLink);
    std::filesystem::create_symlink(system, fIni.Folder() / "link.ini");
    const struct {
        const char* name;
        std::string userFile;
        std::string systemFile;
    } ways[] = {
        {"the same path", system.string(), system.string()},
        {"another spelling", (fIni.Folder() / "sys" / "." / "odbc.ini").string(), system.string()},
        {"a link to the file", (fIni.Folder() / "link.ini").string(), system.string()},
        {"a link to the folder", system.string(), (folderLink / "odbc.ini").string()},
    };
    for (const auto& way : ways) {
        // Either file can be the target, and the other one is then searched for an older copy to
        // remove. Here both are the same file, so comparing paths as plain text would delete what
        // was just written.
        for (bool systemDataSource : {false, true}) {
            SCOPED_TRACE(std::string(way.name) + (systemDataSource ? ", system data source" : ", user data source"));
            setenv("ODBCINI", way.userFile.c_str(), 1);
            setenv("SYSODBCINI", way.systemFile.c_str(), 1);
            SetOdbcIniSystemFile(systemDataSource);
            // Written through the real path, so each round starts from the same text whichever
            // spelling it tests.
            StTempOdbcIni::Write(system, "[ODBC Data Sources]\nKeep=x\nOld=Kyvo v14 ODBC Driver\n\n[Keep]\n"
                                         "Server=k\n\n[Old]\nServer=o\n");
            // Three kinds of write that could touch the other file: a new data source, one written
            // through the installer's function, and a rename.
            ASSERT_TRUE(WriteDataSource("D", "", {{"Server", "h"}})) << OdbcIniLastError();
            ASSERT_TRUE(SQLWriteDSNToIniW(L"E", L"Kyvo")) << OdbcIniLastError();
            ASSERT_TRUE(WriteDataSource("New", "Old", {{"Server", "n"}})) << OdbcIniLastError();
            EXPECT_EQ(Get(L"D", L"Server"), "h");
            EXPECT_EQ(Get(L"E", L"Driver"), OdbcIniDriverPath());
            EXPECT_EQ(Get(L"New", L"Server"), "n");
            EXPECT_EQ(Get(L"Old", L"Server"), "");
            EXPECT_EQ(Get(L"Keep", L"Server"), "k");
            const std::string text = StTempOdbcIni::Read(system);
            for (const char* listed : {"\nD=Kyvo v14 ODBC Driver\n", "\nE=Kyvo v14 ODBC Driver\n",
                                       "\nNew=Kyvo v14 ODBC Driver\n"})
                EXPECT_NE(text.find(listed), std::string::npos) << listed << text;
            // Renaming a new file over the link would turn it into a plain file and cut it off
            // from its target.
            EXPECT_TRUE(std::filesystem::is_symlink(fIni.Folder() / "link.ini"));
        }
    }
}

// A data source moved from the other file leaves it only once it is written.
TEST_F(OdbcIniStoreTest, AFailedMoveLeavesTheOtherFileWhole)
{
    const std::string system = "[ODBC Data Sources]\nSys=x\n\n[Sys]\nServer=s\n";
    StTempOdbcIni::Write(fIni.SystemFile(), system);
    // Room for the system file without the data source, not for the new user's file.
    OdbcIniFaultsForTesting().failWriteAfterBytes = static_cast<int64_t>(system.size());
    // The limit is 42 bytes. The system file without Sys needs only 20, while a new user's file
    // starts with the 99 bytes of the template. If the removal came first it would succeed and the
    // write would then fail, so the data source would be in neither file.
    EXPECT_FALSE(SQLWriteDSNToIniW(L"Sys", L"Kyvo"));
    EXPECT_FALSE(WriteDataSource("Sys", "", {{"Server", "u"}}));
    OdbcIniFaultsForTesting() = OdbcIniFaults{};
    EXPECT_EQ(StTempOdbcIni::Read(fIni.SystemFile()), system);
    // The user's file did not exist before, so a failed write must not leave a partial one behind.
    EXPECT_FALSE(std::filesystem::exists(fIni.UserFile()));
}

TEST_F(OdbcIniStoreTest, AFailedWriteLeavesTheOldFileWholeAndLaterWritesWork)
{
    const std::string original = "[ODBC Data Sources]\nD=Kyvo v14 ODBC Driver\n\n[D]\nServer=h\nPort=1\n";
    StTempOdbcIni::Write(fIni.UserFile(), original);

    // The two points at which a replacement can fail: while the new text is being written, and
    // when the finished file is to take the old one's place.
    for (int fault = 0; fault < 2; ++fault) {
        OdbcIniFaults faults;
        if (fault == 0)
            faults.failWriteAfterBytes = 10; // part-way through the new text
        else
            faults.failRename = true;
        OdbcIniFaultsForTesting() = faults;
        // The calls cover one entry, a removal and a whole data source. The fault stays set for
        // all three, so each of them has to fail.
        EXPECT_FALSE(SQLWritePrivateProfileStringW(L"D", L"Server", L"changed", L"odbc.ini"));
        EXPECT_FALSE(SQLRemoveDSNFromIniW(L"D"));
        EXPECT_FALSE(SQLWriteDSNToIniW(L"D", L"Kyvo"));
        EXPECT_EQ(StTempOdbcIni::Read(fIni.UserFile()), original);
        // Only the file and "sys" are there, so a failed write also clears away its temporary
        // file.
        EXPECT_EQ(CountEntries(fIni.Folder()), 2);
        // The message names the file, so a user can tell which one could not be written.
        EXPECT_NE(OdbcIniLastError().find(fIni.UserFile().string()), std::string::npos) << OdbcIniLastError();
    }

    // A failure does not stick to the process.
    OdbcIniFaultsForTesting() = OdbcIniFaults{};
    ASSERT_TRUE(SQLWritePrivateProfileStringW(L"D", L"Server", L"changed", L"odbc.ini"));
    EXPECT_EQ(Get(L"D", L"Server"), "changed");
}

TEST_F(OdbcIniStoreTest, AFileThatCannotBeReadIsNeverReplaced)
{
    const std::string original = "[D]\nServer=h\n";
    StTempOdbcIni::Write(fIni.UserFile(), original);
    // The first 4 bytes are just "[D]" and its line feed. If the partial text were taken for the
    // whole file, the next write would save it without Server=h.
    OdbcIniFaultsForTesting().failReadAfterBytes = 4;
    EXPECT_FALSE(SQLWritePrivateProfileStringW(L"D", L"Port", L"1", L"odbc.ini"));
    EXPECT_FALSE(SQLWriteDSNToIniW(L"E", L"Kyvo"));
    // A partial read gives no value at all, rather than whatever had been read so far.
    EXPECT_EQ(Get(L"D", L"Server"), "");
    OdbcIniFaultsForTesting() = OdbcIniFaults{};
    EXPECT_EQ(StTempOdbcIni::Read(fIni.UserFile()), original);

    // Not a regular file: refused rather than read or replaced.
    std::filesystem::remove(fIni.UserFile());
    // A folder in the file's place can be opened but not read as text, so it stands in for
    // anything that is not a regular file.
    std::filesystem::create_directory(fIni.UserFile());
    EXPECT_FALSE(SQLWritePrivateProfileStringW(L"D", L"Port", L"1", L"odbc.ini"));
    EXPECT_TRUE(std::filesystem::is_directory(fIni.UserFile()));
}

TEST_F(OdbcIniStoreTest, ALinkedUserFileStaysALink)
{
    std::filesystem::path real = fIni.Folder() / "dotfiles.ini";
    StTempOdbcIni::Write(real, "[D]\nServer=h\n");
    ASSERT_EQ(chmod(real.c_str(), 0600), 0);
    std::filesystem::create_symlink(real, fIni.UserFile());
    // The new text has to land in the link's target. The link is checked as well as the content,
    // since replacing the link would leave dotfiles.ini without the Port.
    ASSERT_TRUE(SQLWritePrivateProfileStringW(L"D", L"Port", L"5", L"odbc.ini"));
    EXPECT_TRUE(std::filesystem::is_symlink(fIni.UserFile()));
    EXPECT_EQ(StTempOdbcIni::Read(real), "[D]\nServer=h\nPort=5\n");
}

TEST_F(OdbcIniStoreTest, ReadsTheUserFileFirstThenTheSystemFile)
{
    StTempOdbcIni::Write(fIni.UserFile(), "[D]\nServer=user\n");
    StTempOdbcIni::Write(fIni.SystemFile(), "[D]\nServer=system\nPort=7\n");
    EXPECT_EQ(Get(L"D", L"Server"), "user");
    // The fallback works for each entry, not for the whole section: the user's [D] has no Port, so
    // the system's 7 is used, although Server came from the user's file.
    EXPECT_EQ(Get(L"D", L"Port"), "7");
    // Choosing the system file turns the order around, so its Server now hides the user's.
    SetOdbcIniSystemFile(true);
    EXPECT_EQ(Get(L"D", L"Server"), "system");
    SetOdbcIniSystemFile(false);

    qurn::VString value;
    // Section and key are matched in any case here too, and the value comes from the second file
    // searched.
    EXPECT_TRUE(OdbcIniGetValue(qurn::VString("d"), qurn::VString("PORT"), value));
    EXPECT_EQ(StringUtils::ToUTF8(value), "7");
    EXPECT_FALSE(OdbcIniGetValue(qurn::VString("D"), qurn::VString("UID"), value));

    std::vector<qurn::VString> sections = OdbcIniListSections();
    // Both files hold [D], but it is listed once.
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_EQ(StringUtils::ToUTF8(sections[0]), "D");
}

TEST_F(OdbcIniStoreTest, GetPrivateProfileStringCutsToItsSizeAndCopiesTheDefault)
{
    StTempOdbcIni::Write(fIni.UserFile(), "[D]\nServer=abcdefghijklmnop\n");
    wchar_t out[32];
    // Filled with a visible character, so a missing terminator would show in the comparison.
    std::fill(std::begin(out), std::end(out), L'#');
    // The size includes the terminator: of the 16 letters, 9 fit into 10 places, and the answer
    // counts the 9 without the terminator.
    EXPECT_EQ(SQLGetPrivateProfileStringW(L"D", L"Server", L"dflt", out, 10, L"odbc.ini"), 9);
    EXPECT_EQ(std::wstring(out), L"abcdefghi");

    // Not found: the default, cut to size, and the answer 0.
    EXPECT_EQ(SQLGetPrivateProfileStringW(L"D", L"Port", L"default", out, 4, L"odbc.ini"), 0);
    EXPECT_EQ(std::wstring(out), L"def");
    // A size of 1 has room for the terminator only, so the default is cut down to an empty string.
    EXPECT_EQ(SQLGetPrivateProfileStringW(L"D", L"Port", L"default", out, 1, L"odbc.ini"), 0);
    EXPECT_EQ(out[0], L'\0');
    // With neither a buffer nor a default there is nothing to copy, and the call must answer 0
    // without writing anywhere.
    EXPECT_EQ(SQLGetPrivateProfileStringW(L"D", L"Port", nullptr, nullptr, 10, L"odbc.ini"), 0);
    // A null section is handled like one that is not found: the default is copied.
    EXPECT_EQ(SQLGetPrivateProfileStringW(nullptr, L"Port", L"x", out, 10, L"odbc.ini"), 0);
    EXPECT_EQ(std::wstring(out), L"x");
}

// The setup writes its own keys into a data source's section and nothing
// else: keys it does not know, comments, blank lines and the layout of a
// file written by hand or by another tool stay as they were, in their place
// (issue 75).
TEST_F(OdbcIniStoreTest, WritingADataSourceKeepsWhatItDoesNotWrite)
{
    // Fixes the path written as Driver, so that the expected texts do not depend on where the
    // library lies. It holds for the whole process and is reset at the end of the test.
    SetOdbcIniDriverPath("/d.so");
    const struct {
        const char* name;
        std::string text;
        const char* dataSource;
        // The name the data source had before. Empty, or the same as the new name, means no
        // rename, and a section of that name is updated in place unless a replacement is asked
        // for.
        const char* oldName;
        // A key with a value changes the first line that holds it, or is added if there is none. A
        // key with nullopt loses each line it has.
        OdbcIniKeys keys;
        // Unlike SetValue, this write leaves a changed line in its place and keeps its spelling:
        // "SERVER = old" becomes "SERVER = new", and the later "server=older" stays. Missing keys
        // go under the last entry, above a comment that leads to the next section, with the line
        // ends the file already uses.
        std::string expected;
        // Allows the new name to be one that is taken. Without an old name the section then starts
        // from nothing, so its AppTag is lost; with one, the renamed section stays and the other
        // gives way.
        bool replace = false;
    } cases[] = {
        {"keys and comments of another tool",
         "[ODBC Data Sources]\nNightly=Kyvo v14 ODBC Driver\n\n[Nightly]\n; why this source exists\n"
         "Driver=/old.so\nServer=db1\nAppTag = nightly-report\nUID=ann\n\n[Other]\nServer=o\n",
         "Nightly", "Nightly", {{"Server", "db2"}, {"Port", "19812"}, {"UID", std::nullopt}},
         "[ODBC Data Sources]\nNightly=Kyvo v14 ODBC Driver\n\n[Nightly]\n; why this source exists\n"
         "Driver=/d.so\nServer=db2\nAppTag = nightly-report\nPort=19812\n\n[Other]\nServer=o\n"},
        // CR LF line ends, no blank line between sections, keys in another
        // case and without '=', duplicate keys, a comment that leads to the
        // next section.
        {"a file written by hand",
         "[ODBC Data Sources]\r\nD=Kyvo\r\n[D]\r\nSERVER = old\r\nPort 1\r\nAppTag=a\r\nAppTag=b\r\nserver=older\r\n"
         "; the next one is for tests\r\n[E]\r\nServer=e\r\n",
         "D", "D", {{"Server", "new"}, {"Port", "2"}, {"UID", "u"}},
         "[ODBC Data Sources]\r\nD=Kyvo v14 ODBC Driver\r\n[D]\r\nSERVER = new\r\nPort=2\r\nAppTag=a\r\nAppTag=b\r\n"
         "server=older\r\nDriver=/d.so\r\nUID=u\r\n; the next one is for tests\r\n[E]\r\nServer=e\r\n"},
        {"a key without a value loses every line of it",
         "[ODBC Data Sources]\nD=Kyvo v14 ODBC Driver\n\n[D]\nDriver=/d.so\nUID=a\nTag=t\nuid = b\n", "D", "",
         {{"UID", std::nullopt}}, "[ODBC Data Sources]\nD=Kyvo v14 ODBC Driver\n\n[D]\nDriver=/d.so\nTag=t\n"},
        {"a last line without line feed", "[ODBC Data Sources]\nD=Kyvo v14 ODBC Driver\n\n[D]\nServer=h", "D", "",
         {{"Server", "new"}, {"Port", "1"}},
         "[ODBC Data Sources]\nD=Kyvo v14 ODBC Driver\n\n[D]\nServer=new\nDriver=/d.so\nPort=1"},
        {"a rename keeps the section in its place; a data source of the new name replaced gives way with its "
         "leading comment",
         "[ODBC Data Sources]\nOld=Kyvo v14 ODBC Driver\nNew=Kyvo v14 ODBC Driver\nKeep=x\n\n; the replaced one\n"
         "[New]\nServer=replaced\n\n; the renamed one\n[Old]\n; kept\nServer=o\nAppTag=t\n\n[Keep]\nServer=k\n",
         "New", "Old", {{"Server", "n"}},
         "[ODBC Data Sources]\nNew=Kyvo v14 ODBC Driver\nKeep=x\n\n; the renamed one\n[New]\n; kept\nServer=n\n"
         "AppTag=t\nDriver=/d.so\n\n[Keep]\nServer=k\n",
         true},
        {"a new data source replacing one of its name starts afresh",
         "[ODBC Data Sources]\nNew=Kyvo v14 ODBC Driver\nKeep=x\n\n; the replaced one\n[New]\nServer=replaced\n"
         "AppTag=t\n\n; the next one\n[Keep]\nServer=k\n",
         "New", "", {{"Server", "n"}},
         "[ODBC Data Sources]\nKeep=x\nNew=Kyvo v14 ODBC Driver\n\n; the next one\n[Keep]\nServer=k\n\n[New]\n"
         "Driver=/d.so\nServer=n\n",
         true},
        {"a name that starts another one's", "[ODBC Data Sources]\nSales 2=Kyvo v14 ODBC Driver\n\n[Sales 2]\nServer=two\n",
         "Sales", "", {{"Server", "one"}},
         "[ODBC Data Sources]\nSales 2=Kyvo v14 ODBC Driver\nSales=Kyvo v14 ODBC Driver\n\n[Sales 2]\nServer=two\n\n"
         "[Sales]\nDriver=/d.so\nServer=one\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StTempOdbcIni::Write(fIni.UserFile(), c.text);
        ASSERT_TRUE(WriteDataSource(c.dataSource, c.oldName, c.keys, c.replace)) << OdbcIniLastError();
        // Compared as a whole file, so a shifted blank line or a changed line end fails as well as
        // a wrong value.
        EXPECT_EQ(StTempOdbcIni::Read(fIni.UserFile()), c.expected);
    }

    // A rename onto another data source's name, in either file, replaces
    // it only when asked to.
    const std::string renamed = "[ODBC Data Sources]\nOld=Kyvo v14 ODBC Driver\n\n[Old]\nServer=o\n";
    for (const bool system : {false, true}) {
        SCOPED_TRACE(system ? "the other one in the system file" : "the other one in the user's file");
        const std::string other = "[ODBC Data Sources]\nNew=Kyvo v14 ODBC Driver\n\n[New]\nServer=other\n";
        // In the user's file New has a section but no line in the list. The section alone is
        // enough for the name to count as taken.
        StTempOdbcIni::Write(fIni.UserFile(), system ? renamed : renamed + "\n[New]\nServer=other\n");
        if (system)
            StTempOdbcIni::Write(fIni.SystemFile(), other);
        const std::string before = StTempOdbcIni::Read(fIni.UserFile());
        EXPECT_FALSE(WriteDataSource("New", "Old", {{"Server", "n"}}));
        // The reason has to name the data source in the way, since the caller may want to ask
        // before replacing it.
        EXPECT_NE(OdbcIniLastError().find("New exists already"), std::string::npos) << OdbcIniLastError();
        EXPECT_EQ(StTempOdbcIni::Read(fIni.UserFile()), before);
        EXPECT_EQ(Get(L"New", L"Server"), "other");
        ASSERT_TRUE(WriteDataSource("New", "Old", {{"Server", "n"}}, true)) << OdbcIniLastError();
        EXPECT_EQ(Get(L"New", L"Server"), "n");
        EXPECT_EQ(Get(L"Old", L"Server"), "");
        if (system) {
            // Replacing also covers the file that is not being written: the other New leaves the
            // system file, and only the list's header remains.
            EXPECT_EQ(StTempOdbcIni::Read(fIni.SystemFile()), "[ODBC Data Sources]\n");
        }
        // In the first round there is no system file, and remove then simply returns false.
        std::filesystem::remove(fIni.SystemFile());
    }

    // Refused: the file stays as it was.
    const std::string original = cases[0].text;
    StTempOdbcIni::Write(fIni.UserFile(), original);
    // A single bad part refuses the whole call: in the second one Server is fine, but it is not
    // written because "A=B" is no valid key.
    EXPECT_FALSE(WriteDataSource("Nightly", "Nightly", {{"Server", "x\n[Evil]"}}));
    EXPECT_FALSE(WriteDataSource("Nightly", "Nightly", {{"A=B", "x"}, {"Server", "x"}}));
    EXPECT_FALSE(WriteDataSource("Bad]Name", "Nightly", {{"Server", "x"}}));
    EXPECT_EQ(StTempOdbcIni::Read(fIni.UserFile()), original);
    SetOdbcIniDriverPath("");
}

// A data source moved between the user's and the system's file brings what
// its section held there, and the comments above it; a note after it, set
// apart by a blank line, is not its own and stays; no password goes into
// the system file.
TEST_F(OdbcIniStoreTest, AMovedDataSourceBringsItsSection)
{
    SetOdbcIniDriverPath("/d.so");
    // The comment above [S] belongs to the section. The last one does not, because a blank line
    // separates it from the entries.
    StTempOdbcIni::Write(fIni.SystemFile(), "[ODBC Data Sources]\nS=Kyvo v14 ODBC Driver\n\n; for the team\n[S]\n"
                                            "; shared\nDriver=/d.so\nServer=s\nAppTag=t\n\n; the system's note\n");
    ASSERT_TRUE(WriteDataSource("S", "S", {{"Server", "u"}, {"PWD", "pw"}})) << OdbcIniLastError();
    std::string listed = kOdbcIniTemplate; // ends with "[ODBC Data Sources]" and a blank line
    // Inserted before the last character, which is the line feed of the blank line, so the entry
    // stands directly under the list's header.
    listed.insert(listed.size() - 1, "S=Kyvo v14 ODBC Driver\n");
    // The section moves as a whole, with AppTag and both comments. Server is changed in its place,
    // and the password, new to it, is added at the end.
    EXPECT_EQ(StTempOdbcIni::Read(fIni.UserFile()),
              listed + "; for the team\n[S]\n; shared\nDriver=/d.so\nServer=u\nAppTag=t\nPWD=pw\n");
    EXPECT_EQ(StTempOdbcIni::Read(fIni.SystemFile()), "[ODBC Data Sources]\n\n; the system's note\n");

    // Back, renamed on the way: the password stays behind.
    SetOdbcIniSystemFile(true);
    // The section is fetched from the user's file under its old name and written under the new
    // one. The nullopt drops the password line that came along with it.
    ASSERT_TRUE(WriteDataSource("T", "S", {{"Server", "t"}, {"PWD", std::nullopt}})) << OdbcIniLastError();
    // The section joins at the end of the file, after the note and one blank line, so the note is
    // not taken for its comment.
    EXPECT_EQ(StTempOdbcIni::Read(fIni.SystemFile()),
              "[ODBC Data Sources]\nT=Kyvo v14 ODBC Driver\n\n; the system's note\n"
              "\n; for the team\n[T]\n; shared\nDriver=/d.so\nServer=t\nAppTag=t\n");
    // Neither file holds S any more: it left the system file in the first move and the user's file
    // in the second.
    EXPECT_EQ(Get(L"S", L"Server"), "");
    SetOdbcIniDriverPath("");
}

TEST_F(OdbcIniStoreTest, WritesRemovesAndMovesDataSources)
{
    StTempOdbcIni::Write(fIni.UserFile(), "[ODBC Data Sources]\nKeep=x\n\n[Keep]\nServer=k\n");
    // Lists the name and gives it a section with nothing but the Driver line; further keys are
    // added one by one, as on the next line.
    ASSERT_TRUE(SQLWriteDSNToIniW(L"Mine", L"Kyvo"));
    ASSERT_TRUE(SQLWritePrivateProfileStringW(L"Mine", L"Server", L"h", L"odbc.ini"));
    EXPECT_EQ(StTempOdbcIni::Read(fIni.UserFile()), "[ODBC Data Sources]\nKeep=x\nMine=Kyvo v14 ODBC Driver\n\n"
                                                    "[Keep]\nServer=k\n\n[Mine]\nDriver=" +
                                                        OdbcIniDriverPath() + "\nServer=h\n");

    // Written again: a fresh section, the old keys gone.
    ASSERT_TRUE(SQLWriteDSNToIniW(L"Mine", L"Kyvo"));
    EXPECT_EQ(Get(L"Mine", L"Server"), "");
    EXPECT_EQ(Get(L"Mine", L"Driver"), OdbcIniDriverPath());

    // The name is matched in any case. What is left is exactly the text the test began with, so
    // adding and removing cancel out.
    ASSERT_TRUE(SQLRemoveDSNFromIniW(L"mine"));
    EXPECT_EQ(StTempOdbcIni::Read(fIni.UserFile()), "[ODBC Data Sources]\nKeep=x\n\n[Keep]\nServer=k\n");
    EXPECT_FALSE(SQLRemoveDSNFromIniW(L"Mine"));

    // A system data source written as a user one moves to the user's file.
    StTempOdbcIni::Write(fIni.SystemFile(), "[ODBC Data Sources]\nSys=x\n\n[Sys]\nServer=s\n");
    ASSERT_TRUE(SQLWriteDSNToIniW(L"Sys", L"Kyvo"));
    // The move takes the section and its line out of the system file. The list's header stays,
    // even with nothing under it.
    EXPECT_EQ(StTempOdbcIni::Read(fIni.SystemFile()), "[ODBC Data Sources]\n");
    EXPECT_EQ(Get(L"Sys", L"Driver"), OdbcIniDriverPath());

    // A name is refused if it cannot stand between the brackets of a header, or if it is empty.
    EXPECT_FALSE(SQLWriteDSNToIniW(L"Bad]Name", L"Kyvo"));
    EXPECT_FALSE(SQLWriteDSNToIniW(L"", L"Kyvo"));
    EXPECT_FALSE(SQLWritePrivateProfileStringW(L"Mine", L"Server", nullptr, L"odbc.ini"));
}

TEST_F(OdbcIniStoreTest, AnotherFileNameGoesToTheInstallerLibrary)
{
    // Points the installer library at a file in the test's folder, so that the machine's own
    // driver list is not touched.
    setenv("ODBCINSTINI", (fIni.Folder() / "odbcinst.ini").c_str(), 1);
    StTempOdbcIni::Write(fIni.Folder() / "odbcinst.ini", "");
    bool written = SQLWritePrivateProfileStringW(L"Kyvo", L"Setup", L"/x.so", L"odbcinst.ini");
    // Unset before the assertion, which leaves the test at once when it fails and would let the
    // variable reach later tests.
    unsetenv("ODBCINSTINI");
    ASSERT_TRUE(written) << OdbcIniLastError();
    // The entry must not land in the store's own file, which only a write to odbc.ini may create.
    EXPECT_FALSE(std::filesystem::exists(fIni.UserFile()));
    EXPECT_NE(StTempOdbcIni::Read(fIni.Folder() / "odbcinst.ini").find("Setup"), std::string::npos);
}

// The installer library keeps eight errors and writes past its arrays when
// a ninth is posted before anything clears them: in a host that has loaded
// it (every iODBC application has), the store's failures must never post
// more than it holds, or its own calls go wrong afterwards.
TEST_F(OdbcIniStoreTest, FailuresPostNoMoreErrorsThanTheInstallerHolds)
{
    // Loaded globally, as in a host that already uses it, so that its functions can be found by
    // the rest of the process.
    void* installer = dlopen("libiodbcinst.so.2", RTLD_NOW | RTLD_GLOBAL);
    ASSERT_NE(installer, nullptr) << dlerror();
    using ErrorFn = short (*)(unsigned short, unsigned int*, char*, unsigned short, unsigned short*);
    // Asks the library directly for its list of errors, to see what the failures above have really
    // left in it.
    auto error = reinterpret_cast<ErrorFn>(dlsym(installer, "SQLInstallerError"));
    ASSERT_NE(error, nullptr);
    // More than it holds, whatever it held before.
    for (int i = 0; i < 12; ++i)
        EXPECT_FALSE(SQLWriteDSNToIniW(L"Bad]Name", L"Kyvo"));
    char text[256] = {};
    // Records are numbered from 1. After twelve failures the list has to be full, and each of the
    // eight places must hold a readable error with a valid code.
    for (unsigned short record = 1; record <= 8; ++record) {
        unsigned int code = 0;
        EXPECT_EQ(error(record, &code, text, sizeof(text), nullptr), 0) << record;
        EXPECT_TRUE(code >= 1 && code <= 23) << record << ": " << code; // the installer's error codes
    }
    EXPECT_EQ(error(9, nullptr, text, sizeof(text), nullptr), 100); // SQL_NO_DATA

    // The library's own work goes on as before.
    setenv("ODBCINSTINI", (fIni.Folder() / "odbcinst.ini").c_str(), 1);
    // Starts empty, so finding "Setup" afterwards proves that this call wrote it.
    StTempOdbcIni::Write(fIni.Folder() / "odbcinst.ini", "");
    const bool written = SQLWritePrivateProfileStringW(L"Kyvo", L"Setup", L"/x.so", L"odbcinst.ini");
    unsetenv("ODBCINSTINI");
    EXPECT_TRUE(written);
    EXPECT_NE(StTempOdbcIni::Read(fIni.Folder() / "odbcinst.ini").find("Setup"), std::string::npos);
    // Closed last, because the function pointer taken from the library is of no use once it is
    // unloaded.
    dlclose(installer);
}

} // namespace
