// The setup windows played by scripts in this process: the controls, the
// picture-format list, the advanced view, writing and removing data sources,
// the connection test and the connect prompt.
#include "HeadlessToolkit.h"
#include "OdbcIniStore.h"
#include "OdbcIniStore_p.h"
#include "SetupDialogs.h"

#include "LiteServer.h"
#include "ScriptedPeer.h"
#include "TempOdbcIni.h"

#include <gtest/gtest.h>

#include <odbcinst.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>

using namespace kyvo::setup;
using qurn_test::StTempOdbcIni;

namespace {

class SetupDialogsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kyvo::SetOdbcIniSystemFile(false);
        kyvo::SetOdbcIniDriverPath("/opt/kyvo/libkyvoodbc.so");
        SetSetupToolkit(&fToolkit);
    }
    void TearDown() override
    {
        SetConnectionTestProgram("");
        SetSetupToolkit(nullptr);
        kyvo::SetOdbcIniDriverPath("");
        kyvo::SetOdbcIniSystemFile(false);
        kyvo::OdbcIniFaultsForTesting() = kyvo::OdbcIniFaults{};
    }

    void Script(const std::string& inScript)
    {
        std::string why;
        ASSERT_TRUE(fToolkit.LoadScript(inScript, why)) << why;
    }
    // The record line of a control as the window was shown or closed.
    std::string Shown(const std::string& inControl, int inWindow = 0) const
    {
        std::istringstream lines(fToolkit.Record());
        std::string line;
        int window = -1;
        while (std::getline(lines, line)) {
            if (line.rfind("window ", 0) == 0)
                ++window;
            if (window == inWindow && (line == "  " + inControl || line.rfind("  " + inControl + " ", 0) == 0))
                return line.substr(2);
        }
        return "(absent)";
    }
    std::string Section(const std::string& inName, bool inSystem = false) const
    {
        std::string text = StTempOdbcIni::Read(inSystem ? fIni.SystemFile() : fIni.UserFile());
        size_t start = text.find("[" + inName + "]");
        if (start == std::string::npos)
            return "(none)";
        size_t end = text.find("\n[", start + 1);
        return text.substr(start, end == std::string::npos ? std::string::npos : end + 1 - start);
    }

    StTempOdbcIni fIni{"setup"};
    CHeadlessToolkit fToolkit;
};

// ---- Controls --------------------------------------------------------------------

TEST(SetupControlsTest, FieldsKeepUTF8AndDropControlsAndCutBetweenCharacters)
{
    const std::string e = "\xC3\x89"; // É
    struct {
        std::string typed;
        std::string kept;
    } cases[] = {
        {e + "mile", e + "mile"},
        {"a\tb\x01" "c\x7F" "d\xC2\x85" "e", "abcde"}, // C0, DEL and C1 controls
        {"ab\xFF\xC3", "ab"},                      // bytes that are not UTF-8
        {std::string(254, 'x') + e, std::string(254, 'x')},
        {std::string(253, 'x') + e + "y", std::string(253, 'x') + e},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CleanFieldText(c.typed), c.kept) << c.typed;
}

TEST(SetupControlsTest, ListTextsGiveFormatsInOrderOfFirstAppearance)
{
    int32_t indexes[5] = {};
    EXPECT_EQ(_GetSelectedImageFormats(".gif .png", indexes), 2);
    EXPECT_EQ(indexes[0], 1);
    EXPECT_EQ(indexes[1], 3);
    EXPECT_EQ(_GetSelectedImageFormats(" .GIF  .gif\t.bmp x .tiff", indexes), 3);
    EXPECT_EQ(indexes[0], 1);
    EXPECT_EQ(indexes[1], 4);
    EXPECT_EQ(indexes[2], 0);
    EXPECT_EQ(_GetSelectedImageFormats(".", indexes), 0);
}

TEST(SetupControlsTest, SignaturesAndTablesKeepTheirOrder)
{
    EXPECT_EQ(SignatureName('OK  '), "OK  ");
    EXPECT_EQ(SignatureFromName("lvIM"), Signature('lvIM'));
    std::string config;
    for (const ControlDescriptor* row = ConfigDSN_Controls; row->signature != 0; ++row)
        config += SignatureName(row->signature) + ",";
    EXPECT_EQ(config, "rUTF,rSYS,cIM0,cIM1,cIM2,cIM3,cIM4,UpDn,CANC,TEST,OK  ,bADV,");
    std::string connect;
    for (const ControlDescriptor* row = DriverConnect_Controls; row->signature != 0; ++row)
        connect += SignatureName(row->signature) + ",";
    EXPECT_EQ(connect, "rUTF,rSYS,cIM0,cIM1,cIM2,cIM3,cIM4,UpDn,bADV,CANC,OK  ,");
}

// Every control the flow names is in the GTK windows, by its signature.
TEST(SetupControlsTest, EveryControlIsInTheUIFile)
{
    std::ifstream file(KYVO_SETUP_UI_PATH);
    std::stringstream text;
    text << file.rdbuf();
    const std::string ui = text.str();
    ASSERT_FALSE(ui.empty());
    for (const char* window : {"ConfigDSN", "DriverConnect"}) {
        size_t start = ui.find(std::string("id=\"") + window + "\"");
        ASSERT_NE(start, std::string::npos) << window;
        size_t end = ui.find("class=\"GtkWindow\"", start);
        const std::string part = ui.substr(start, end == std::string::npos ? std::string::npos : end - start);
        for (Signature control : WindowControls(window)) {
            EXPECT_NE(part.find("id=\"" + SignatureName(control) + "\""), std::string::npos)
                << window << " lacks " << SignatureName(control);
        }
    }
}

// ---- The connect window: list, boxes, arrows, advanced view -----------------------------

TEST_F(SetupDialogsTest, PictureFormatBoxesArrowsAndDragsEditTheList)
{
    kyvo::SetupValues values;
    values[10] = ".gif .png"; // FavouriteImageFormats
    Script("window DriverConnect\n"
           "click cIM1\n"     // uncheck GIF: .png
           "click cIM0\n"     // check TIFF: .png .tiff
           "select lvIM 0\n"  // TIFF
           "hit UpDn 20\n"    // up: .tiff .png
           "hit UpDn 20\n"    // already first: nothing
           "click cIM0\n"     // uncheck the selected TIFF: .png
           "click cIM4\n"     // .png .bmp
           "hit UpDn 20\n"    // the selected format is gone: nothing
           "click cIM2\n"     // .png .bmp .jpg
           "drag lvIM 2 0\n"  // JPEG first: .jpg .png .bmp
           "hit OK  \n");
    ASSERT_TRUE(PromptForDriverConnect(values)) << fToolkit.Record();
    EXPECT_EQ(Shown("lvIM"), "lvIM = GIF PNG (hidden)");
    EXPECT_EQ(Shown("cIM1"), "cIM1 = 1 (hidden)");
    EXPECT_EQ(values[10].value_or("(null)"), ".jpg .png .bmp");
}

TEST_F(SetupDialogsTest, TheAdvancedViewShowsItsControlsAndMovesTheButtonsBelowThem)
{
    kyvo::SetupValues values;
    values[6] = "30"; // PhysicalConnectionTimeout
    Script("window DriverConnect\nclick bADV\nclose\n");
    EXPECT_FALSE(PromptForDriverConnect(values));
    // Closed: the buttons on the line of 'bADV'; open: below 'bCPT'.
    Bounds adv{6 * 30, 0, 6 * 30 + 20, 0};
    Bounds cpt{32 * 30, 0, 32 * 30 + 20, 0};
    EXPECT_EQ(Shown("OK  "), "OK   = top " + std::to_string(adv.top));
    EXPECT_EQ(Shown("eCTM"), "eCTM = 30 (hidden)");
    const std::string record = fToolkit.Record();
    const std::string closed = record.substr(record.find("closed DriverConnect"));
    EXPECT_NE(closed.find("  OK   = top " + std::to_string(cpt.top + 30) + "\n"), std::string::npos) << closed;
    EXPECT_NE(closed.find("  eCTM = 30\n"), std::string::npos) << closed;
}

TEST_F(SetupDialogsTest, ThePromptShowsAndReturnsTheValues)
{
    kyvo::SetupValues values;
    values[1] = "db.example.com"; // Server
    values[3] = "emile";
    values[4] = "s3cret;Server=x";
    values[12] = "System";
    values[15] = "true"; // Windev
    Script("window DriverConnect\nset eUID  \xC3\x89mile \nset eCTM \nhit OK  \n");
    ASSERT_TRUE(PromptForDriverConnect(values));
    EXPECT_EQ(Shown("ePWD"), "ePWD = ****");
    EXPECT_EQ(Shown("rSYS"), "rSYS = 1 (hidden)");
    EXPECT_EQ(fToolkit.Record().find("s3cret"), std::string::npos);
    EXPECT_EQ(values[3].value_or("(null)"), "\xC3\x89mile");
    EXPECT_EQ(values[4].value_or("(null)"), "s3cret;Server=x");
    EXPECT_EQ(values[6].value_or("(null)"), ""); // the emptied field
    EXPECT_EQ(values[12].value_or("(null)"), "System");
    EXPECT_EQ(values[15].value_or("(null)"), "true"); // Windev has no control: as it came

    Script("window DriverConnect\nclose\n");
    kyvo::SetupValues untouched = values;
    EXPECT_FALSE(PromptForDriverConnect(values));
    EXPECT_EQ(values, untouched);
    Script("window DriverConnect missing\n");
    EXPECT_FALSE(PromptForDriverConnect(values));
    EXPECT_EQ(values, untouched);
}

// A value the window cannot show as it is (a key without a control, a value
// its control shows another way) comes back as it came in, unless the user
// changed what the control showed.
TEST_F(SetupDialogsTest, WhatAWindowCannotShowComesBackAsItCameIn)
{
    const std::string longText(300, 'd');
    struct Case {
        const char* name;
        int key; // index into the values: key - 1
        std::optional<std::string> in;
        std::string steps;
        std::optional<std::string> out;
        std::string shown = "";
    } const cases[] = {
        {"Windev, no control", 15, "true", "", "true"},
        {"Windev missing", 15, std::nullopt, "", std::nullopt},
        {"SSL=yes shown checked", 5, "yes", "", "yes", "cSSL = 1"},
        {"SSL=1 unchecked", 5, "1", "click cSSL\n", "false", "cSSL = 1"},
        {"SSL=no", 5, "no", "", "no", "cSSL = 0"},
        {"SSL checked", 5, std::nullopt, "click cSSL\n", "true"},
        {"another character set", 12, "MacRoman", "", "MacRoman", "rSYS = 1 (hidden)"},
        {"another character set, changed", 12, "MacRoman", "click rUTF\n", "UTF-8"},
        {"formats the list does not know", 10, ".webp .png", "", ".webp .png", "lvIM = PNG (hidden)"},
        {"formats changed", 10, ".webp .png", "click cIM0\n", ".png .tiff"},
        {"a text longer than its field", 0, longText, "", longText},
        {"a text longer than its field, retyped", 0, longText, "set eCMT short\n", "short"},
        {"blanks around a user name", 3, " ann ", "", " ann "},
        {"a field emptied", 3, "ann", "set eUID \n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kyvo::SetupValues values;
        values[1] = "db.example.com";
        values[static_cast<size_t>(c.key)] = c.in;
        Script("window DriverConnect\n" + c.steps + "hit OK  \n");
        fToolkit.RecordForWindows().clear();
        ASSERT_TRUE(PromptForDriverConnect(values, "Sales")) << fToolkit.Record();
        EXPECT_EQ(values[static_cast<size_t>(c.key)], c.out);
        if (!c.shown.empty()) {
            EXPECT_EQ(Shown(c.shown.substr(0, 4)), c.shown);
        }
    }

    // The configuration window keeps them in the data source it writes.
    StTempOdbcIni::Write(fIni.UserFile(), "[ODBC Data Sources]\nSales=Kyvo v14 ODBC Driver\n\n[Sales]\nDriver=/d\n"
                                          "Server=h\nSSL=yes\nCharsEncoding=MacRoman\n"
                                          "FavouriteImageFormats=.webp\nWindev=true\n");
    Script("window ConfigDSN\nset eUID ann\nhit OK  \n");
    EXPECT_TRUE(RunConfigDSN(2, "Sales"));
    EXPECT_EQ(Section("Sales"), "[Sales]\nDriver=/opt/kyvo/libkyvoodbc.so\nServer=h\nSSL=yes\nCharsEncoding=MacRoman\n"
                                "FavouriteImageFormats=.webp\nWindev=true\nDescription=Kyvo v14 ODBC Datasource\n"
                                "Port=19812\nUID=ann\nPhysicalConnectionTimeout=30\nLoginTimeout=30\n"
                                "QueryTimeout=240\nDefaultPageSize=100\nNetworkCacheSize=128\nOpenQuery=false\n"
                                "MSAccess=false\n");
    Script("window ConfigDSN\nclick cSSL\nclick rUTF\nhit OK  \n");
    EXPECT_TRUE(RunConfigDSN(2, "Sales"));
    const std::string changed = Section("Sales");
    EXPECT_NE(changed.find("\nSSL=false\n"), std::string::npos) << changed;
    EXPECT_NE(changed.find("\nCharsEncoding=UTF-8\n"), std::string::npos) << changed;
    EXPECT_NE(changed.find("\nWindev=true\n"), std::string::npos) << changed;
}

// The title names where the connection goes; the keyboard starts in the
// first field the connection still needs.
TEST_F(SetupDialogsTest, TheConnectWindowNamesItsTargetAndFocusesWhatIsMissing)
{
    struct Case {
        std::string name;
        std::optional<std::string> server, port, user, password;
        const char* title;
        const char* focus;
    } const cases[] = {
        {"Sales", "db.example.com", "19812", std::nullopt, std::nullopt, "Connect to Sales", "eUID"},
        {"", "db.example.com", "19812", "ann", std::nullopt, "Connect to db.example.com", "ePWD"},
        {"", "db.example.com", "", "ann", "pw", "Connect to db.example.com", "ePRT"},
        {"Sales", "h", "1", "ann", "pw", "Connect to Sales", "OK  "},
        {"", std::nullopt, "1", "ann", "pw", "Kyvo connection", "eSRV"},
    };
    for (const Case& c : cases) {
        kyvo::SetupValues values;
        values[1] = c.server;
        values[2] = c.port;
        values[3] = c.user;
        values[4] = c.password;
        Script("window DriverConnect\nclose\n");
        fToolkit.RecordForWindows().clear();
        EXPECT_FALSE(PromptForDriverConnect(values, c.name));
        EXPECT_EQ(Shown("title:"), std::string("title: ") + c.title) << c.name;
        EXPECT_EQ(Shown("focus:"), std::string("focus: ") + c.focus) << c.title;
    }
}

// Return in a field presses OK, Escape cancels; an alert takes the key typed
// while it shows.
TEST_F(SetupDialogsTest, ReturnPressesOKAndEscapeCancels)
{
    Script("window ConfigDSN\n"
           "key Return\nkey Escape\n"          // no name: the alert, dismissed
           "set eDSN Sales\nset eSRV \nkey Return\nkey Return\n" // no server: the alert, dismissed
           "set eSRV db.example.com\nkey Return\n");
    EXPECT_TRUE(RunConfigDSN(1, ""));
    const std::string record = fToolkit.Record();
    EXPECT_NE(record.find("alert Parameter missing. | Please provide a DSN name.\n  dismissed by Escape\n"),
              std::string::npos)
        << record;
    EXPECT_NE(record.find("alert Parameter missing. | Please provide a server adress.\n  dismissed by Return\n"),
              std::string::npos)
        << record;
    EXPECT_NE(Section("Sales").find("Server=db.example.com\n"), std::string::npos) << Section("Sales");

    Script("window ConfigDSN\nset eSRV other.example.com\nkey Escape\nkey Return\n");
    EXPECT_TRUE(RunConfigDSN(2, "Sales"));
    EXPECT_NE(Section("Sales").find("Server=db.example.com\n"), std::string::npos) << Section("Sales");

    kyvo::SetupValues values;
    Script("window DriverConnect\nset eUID ann\nkey Return\n");
    ASSERT_TRUE(PromptForDriverConnect(values, "Sales"));
    EXPECT_EQ(values[3].value_or("(null)"), "ann");
    Script("window DriverConnect\nset eUID bob\nkey Escape\nkey Return\n");
    EXPECT_FALSE(PromptForDriverConnect(values, "Sales"));
    EXPECT_EQ(values[3].value_or("(null)"), "ann");
}

// ---- ConfigDSN ---------------------------------------------------------------------------

TEST_F(SetupDialogsTest, AddWritesTheDataSourceWithItsKeys)
{
    Script("window ConfigDSN\n"
           "set eDSN Sales\nset eSRV db.example.com\nset eUID \xC3\x89mile\nset ePWD pw\nset eCMT \n"
           "click cSSL\nclick rSYS\nclick cIM3\nhit OK  \n");
    EXPECT_TRUE(RunConfigDSN(1, "Sales"));
    EXPECT_EQ(Shown("rgTY"), "rgTY = 1");
    EXPECT_EQ(Shown("tPWN"), "tPWN (hidden)");
    EXPECT_EQ(Shown("eCMT"), "eCMT = Kyvo v14 ODBC Datasource");
    const std::string section = Section("Sales");
    EXPECT_EQ(section, "[Sales]\nDriver=/opt/kyvo/libkyvoodbc.so\nServer=db.example.com\nPort=19812\n"
                       "UID=\xC3\x89mile\nPWD=pw\nSSL=true\nPhysicalConnectionTimeout=30\nLoginTimeout=30\n"
                       "QueryTimeout=240\nDefaultPageSize=100\nFavouriteImageFormats=.png\n"
                       "NetworkCacheSize=128\nCharsEncoding=System\nOpenQuery=false\nMSAccess=false\n");
    EXPECT_NE(StTempOdbcIni::Read(fIni.UserFile()).find("Sales=Kyvo v14 ODBC Driver"), std::string::npos);

    // Configured: shown from the file, the type fixed.
    Script("window ConfigDSN\nhit CANC\n");
    EXPECT_TRUE(RunConfigDSN(2, "Sales"));
    EXPECT_EQ(Shown("eUID", 1), "eUID = \xC3\x89mile");
    EXPECT_EQ(Shown("rgTY", 1), "rgTY = 1 (disabled)");
    EXPECT_EQ(Shown("lvIM", 1), "lvIM = PNG (hidden)");
}

// What connecting would refuse is not written: OK says why, the window stays
// open and the keyboard goes to the value, in the advanced view if there.
TEST_F(SetupDialogsTest, OKRefusesWhatConnectingWouldRefuse)
{
    Script("window ConfigDSN\nset eDSN Sales\nset eSRV h\nset ePRT abc\nhit OK  \n"
           "set ePRT 19813\nset eLTM soon\nhit OK  \n"
           "set eLTM 5\nhit OK  \n");
    EXPECT_TRUE(RunConfigDSN(1, ""));
    const std::string record = fToolkit.Record();
    EXPECT_NE(record.find("alert Invalid value. | Port must be a number from 1 to 65535.\n"), std::string::npos)
        << record;
    EXPECT_NE(record.find("alert Invalid value. | LoginTimeout must be a number of seconds"), std::string::npos)
        << record;
    const std::string closed = record.substr(record.find("closed ConfigDSN"));
    EXPECT_NE(closed.find("  bADV = 1\n"), std::string::npos) << closed;
    EXPECT_NE(closed.find("  focus: eLTM\n"), std::string::npos) << closed;
    const std::string section = Section("Sales");
    EXPECT_NE(section.find("Port=19813\n"), std::string::npos) << section;
    EXPECT_NE(section.find("LoginTimeout=5\n"), std::string::npos) << section;

    // Refused, then cancelled: nothing written.
    Script("window ConfigDSN\nset eDSN Other\nset eSRV h\nset ePRT 70000\nhit OK  \nhit CANC\n");
    EXPECT_TRUE(RunConfigDSN(1, ""));
    EXPECT_EQ(Section("Other"), "(none)");
}

TEST_F(SetupDialogsTest, MissingValuesAreRefusedAndTheWindowStaysOpen)
{
    Script("window ConfigDSN\nset eSRV \nhit OK  \nset eDSN X\nhit OK  \nset eDSN a[b\nset eSRV h\nhit OK  \nhit CANC\n");
    EXPECT_TRUE(RunConfigDSN(1, ""));
    const std::string record = fToolkit.Record();
    EXPECT_NE(record.find("alert Parameter missing. | Please provide a DSN name.\n"), std::string::npos) << record;
    EXPECT_NE(record.find("alert Parameter missing. | Please provide a server adress.\n"), std::string::npos);
    EXPECT_NE(record.find("alert Parameter missing. | You didn't provide a valid DSN.\n"), std::string::npos);
    EXPECT_EQ(Section("X"), "(none)");
}

TEST_F(SetupDialogsTest, ARenameMovesTheKeysAndAFailedWriteKeepsTheDataSource)
{
    const std::string old = "[ODBC Data Sources]\nOld=Kyvo v14 ODBC Driver\n\n[Old]\nDriver=/d\n"
                            "Server=old.example.com\nWindev=true\n";
    StTempOdbcIni::Write(fIni.UserFile(), old);
    // No file larger than the old one can be written (a full disk): a
    // removal would be, the data source written again would not. Nothing
    // changes.
    kyvo::OdbcIniFaultsForTesting().failWriteAfterBytes = static_cast<int64_t>(old.size());
    Script("window ConfigDSN\nset eDSN New\nhit OK  \nhit CANC\n");
    EXPECT_TRUE(RunConfigDSN(2, "Old"));
    kyvo::OdbcIniFaultsForTesting() = kyvo::OdbcIniFaults{};
    EXPECT_NE(fToolkit.Record().find("alert Parameter missing. | Can't write the odbc.ini file\n"), std::string::npos);
    EXPECT_EQ(StTempOdbcIni::Read(fIni.UserFile()), old);

    Script("window ConfigDSN\nset eDSN New\nhit OK  \n");
    EXPECT_TRUE(RunConfigDSN(2, "Old"));
    EXPECT_EQ(Section("Old"), "(none)");
    EXPECT_NE(Section("New").find("Server=old.example.com\n"), std::string::npos) << Section("New");
    EXPECT_NE(Section("New").find("Windev=true\n"), std::string::npos) << Section("New");
    EXPECT_EQ(StTempOdbcIni::Read(fIni.UserFile()).find("Old="), std::string::npos);
}

// OK on the name of another data source, renaming one or adding one, asks
// first and names it; Return, Escape and closing the question keep it and
// the window stays open, Replace replaces it whole, in whichever file it is.
TEST_F(SetupDialogsTest, OKAsksBeforeItReplacesAnotherDataSource)
{
    const std::string legacy = "[ODBC Data Sources]\nLegacy=Kyvo v14 ODBC Driver\n\n[Legacy]\nDriver=/d\n"
                               "Server=legacy.example.com\n";
    const std::string other = "; the reports' source\n[Other]\nDriver=/d\nServer=other.example.com\nUID=olga\n"
                              "AppTag=reports\n";
    const std::string otherListed = "[ODBC Data Sources]\nOther=Kyvo v14 ODBC Driver\n\n" + other;
    enum EOutcome { kKept, kRenamedOver, kAddedOver };
    const struct Case {
        const char* name;
        int request;
        const char* opening;
        std::string steps;
        bool otherInSystemFile;
        const char* answered;
        EOutcome outcome;
    } cases[] = {
        {"rename, Return", ODBC_CONFIG_DSN, "Legacy", "set eDSN Other\nhit OK  \nkey Return\n", false,
         "Keep by key Return", kKept},
        {"rename, Escape", ODBC_CONFIG_DSN, "Legacy", "set eDSN Other\nkey Return\nkey Escape\n", false,
         "Keep by key Escape", kKept},
        {"rename, the question closed", ODBC_CONFIG_DSN, "Legacy", "set eDSN Other\nhit OK  \nclose\n", false,
         "Keep by close", kKept},
        {"add, Return", ODBC_ADD_DSN, "", "set eDSN other\nset eSRV new.example.com\nhit OK  \nkey Return\n", false,
         "Keep by key Return", kKept},
        {"rename over the system file's", ODBC_CONFIG_DSN, "Legacy", "set eDSN Other\nhit OK  \nkey Escape\n", true,
         "Keep by key Escape", kKept},
        {"rename, Replace", ODBC_CONFIG_DSN, "Legacy", "set eDSN Other\nhit OK  \nchoose Replace\n", false,
         "Replace by choose Replace", kRenamedOver},
        {"add, Replace", ODBC_ADD_DSN, "", "set eDSN other\nset eSRV new.example.com\nhit OK  \nchoose Replace\n",
         false, "Replace by choose Replace", kAddedOver},
        {"add over the system file's, Replace", ODBC_ADD_DSN, "",
         "set eDSN Other\nset eSRV new.example.com\nhit OK  \nchoose Replace\n", true, "Replace by choose Replace",
         kAddedOver},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StTempOdbcIni::Write(fIni.UserFile(), c.otherInSystemFile ? legacy : legacy + "\n" + other);
        std::filesystem::remove(fIni.SystemFile());
        if (c.otherInSystemFile)
            StTempOdbcIni::Write(fIni.SystemFile(), otherListed);
        const std::string userBefore = StTempOdbcIni::Read(fIni.UserFile());
        // Kept: the window is still open, and a third name is written.
        Script("window ConfigDSN\n" + c.steps + (c.outcome == kKept ? "set eDSN Third\nhit OK  \n" : ""));
        fToolkit.RecordForWindows().clear();
        EXPECT_TRUE(RunConfigDSN(c.request, c.opening));
        const std::string record = fToolkit.Record();
        const std::string file = (c.otherInSystemFile ? fIni.SystemFile() : fIni.UserFile()).string();
        const std::string typed = c.request == ODBC_ADD_DSN && !c.otherInSystemFile ? "other" : "Other";
        EXPECT_NE(record.find("question Data source exists. | A " +
                              std::string(c.otherInSystemFile ? "system" : "user") + " data source named \xE2\x80\x9C" +
                              typed + "\xE2\x80\x9D exists already, in " + file +
                              ". Replace it with this one? Its settings are lost. Keep leaves it as it is. | "
                              "Keep / Replace\n  answered " + c.answered + "\n"),
                  std::string::npos)
            << record;
        const std::string otherNow = StTempOdbcIni::Read(c.otherInSystemFile ? fIni.SystemFile() : fIni.UserFile());
        switch (c.outcome) {
        case kKept:
            EXPECT_NE(otherNow.find(other), std::string::npos) << otherNow;
            EXPECT_NE(Section("Third").find(c.request == ODBC_ADD_DSN ? "Server=new.example.com\n"
                                                                        : "Server=legacy.example.com\n"),
                      std::string::npos)
                << Section("Third");
            EXPECT_EQ(Section("Legacy") != "(none)", c.request == ODBC_ADD_DSN) << Section("Legacy");
            break;
        case kRenamedOver:
            EXPECT_EQ(Section("Legacy"), "(none)");
            EXPECT_NE(Section("Other").find("Server=legacy.example.com\n"), std::string::npos) << Section("Other");
            EXPECT_EQ(StTempOdbcIni::Read(fIni.UserFile()).find("reports"), std::string::npos)
                << StTempOdbcIni::Read(fIni.UserFile());
            break;
        case kAddedOver:
            // A new data source: nothing of the one replaced stays.
            EXPECT_NE(Section(typed).find("Server=new.example.com\n"), std::string::npos) << Section(typed);
            EXPECT_NE(Section("Legacy"), "(none)");
            for (const char* gone : {"olga", "reports"}) {
                EXPECT_EQ(StTempOdbcIni::Read(fIni.UserFile()).find(gone), std::string::npos) << gone;
                EXPECT_EQ(StTempOdbcIni::Read(fIni.SystemFile()).find(gone), std::string::npos) << gone;
            }
            break;
        }
    }

    // The same data source under its name in another case asks nothing.
    StTempOdbcIni::Write(fIni.UserFile(), legacy);
    Script("window ConfigDSN\nset eDSN LEGACY\nhit OK  \n");
    fToolkit.RecordForWindows().clear();
    EXPECT_TRUE(RunConfigDSN(ODBC_CONFIG_DSN, "Legacy"));
    EXPECT_EQ(fToolkit.Record().find("question"), std::string::npos) << fToolkit.Record();
    EXPECT_NE(Section("LEGACY").find("Server=legacy.example.com\n"), std::string::npos) << Section("LEGACY");
}

// OK writes the window's keys where they are and nothing else: what another
// tool or a hand put into the section (keys the driver does not know,
// comments, blank lines) stays, in its place (issue 75).
TEST_F(SetupDialogsTest, OKKeepsWhatTheWindowDoesNotKnow)
{
    const std::string before = "[ODBC Data Sources]\nNightly=Kyvo v14 ODBC Driver\n\n"
                               "[Nightly]\n; why this source exists\nDriver=/opt/kyvo/libkyvoodbc.so\n"
                               "Description=Nightly reports\nServer=db.example.com\nAppTag = nightly-report\n";
    const std::string after = "Port=19812\n\n; long, for the batch\nSSL=false\nPhysicalConnectionTimeout=30\n"
                              "LoginTimeout=30\nQueryTimeout=3600\nDefaultPageSize=100\nNetworkCacheSize=128\n"
                              "CharsEncoding=UTF-8\nOpenQuery=false\nMSAccess=false\n\n[Other]\nServer=o\n";
    const std::string original = before + "UID=ann\n" + after;
    StTempOdbcIni::Write(fIni.UserFile(), original);
    Script("window ConfigDSN\nhit OK  \n");
    EXPECT_TRUE(RunConfigDSN(2, "Nightly"));
    EXPECT_EQ(StTempOdbcIni::Read(fIni.UserFile()), original);

    // A changed value in its place, an emptied field's key gone.
    Script("window ConfigDSN\nset eSRV db2.example.com\nset eUID \nhit OK  \n");
    EXPECT_TRUE(RunConfigDSN(2, "Nightly"));
    std::string changed = before + after;
    changed.replace(changed.find("db.example.com"), 14, "db2.example.com");
    EXPECT_EQ(StTempOdbcIni::Read(fIni.UserFile()), changed);
}

TEST_F(SetupDialogsTest, ASystemDataSourceKeepsNoPassword)
{
    Script("window ConfigDSN\nset eDSN Shared\nset eSRV h\nset eUID u\nset ePWD pw\nhit OK  \n");
    EXPECT_TRUE(RunConfigDSN(4, "Shared"));
    EXPECT_EQ(Shown("rgTY"), "rgTY = 2");
    EXPECT_EQ(Shown("tPWN"), "tPWN");
    const std::string section = Section("Shared", true);
    EXPECT_NE(section.find("UID=u\n"), std::string::npos) << section;
    EXPECT_EQ(section.find("PWD"), std::string::npos) << section;
    EXPECT_EQ(Section("Shared"), "(none)");

    // Switched to a user data source in the window: moved, with its password.
    // The note goes with the choice.
    Script("window ConfigDSN\nvalue rgTY 1\nset ePWD pw\nhit OK  \n");
    EXPECT_TRUE(RunConfigDSN(5, "Shared"));
    const std::string record = fToolkit.Record();
    const std::string closed = record.substr(record.rfind("closed ConfigDSN"));
    EXPECT_NE(closed.find("  tPWN (hidden)\n"), std::string::npos) << closed;
    EXPECT_EQ(Section("Shared", true), "(none)");
    EXPECT_NE(Section("Shared").find("PWD=pw\n"), std::string::npos);
}

TEST_F(SetupDialogsTest, RemovalsTakeOnlyTheNamedFileAndReportFailures)
{
    const std::string user = "[ODBC Data Sources]\nD=Kyvo v14 ODBC Driver\n\n[D]\nDriver=/d\n";
    StTempOdbcIni::Write(fIni.UserFile(), user);
    EXPECT_FALSE(RunConfigDSN(6, "D")); // no system data source D
    EXPECT_EQ(StTempOdbcIni::Read(fIni.UserFile()), user);
    kyvo::OdbcIniFaultsForTesting().failRename = true;
    EXPECT_FALSE(RunConfigDSN(3, "D"));
    kyvo::OdbcIniFaultsForTesting() = kyvo::OdbcIniFaults{};
    EXPECT_EQ(StTempOdbcIni::Read(fIni.UserFile()), user);
    EXPECT_TRUE(RunConfigDSN(3, "D"));
    EXPECT_EQ(Section("D"), "(none)");
    EXPECT_FALSE(RunConfigDSN(3, ""));

    EXPECT_TRUE(RunConfigDSN(9, "D")); // unknown request: nothing shown
    Script("window ConfigDSN missing\n");
    EXPECT_FALSE(RunConfigDSN(1, "D"));
    EXPECT_EQ(fToolkit.Record(), "missing ConfigDSN\n");
}

TEST_F(SetupDialogsTest, AttributesAndFindInAttributes)
{
    EXPECT_EQ(kyvo::DataSourceNameFromAttributes("DSN=Sales;Description=x"), "Sales");
    EXPECT_EQ(kyvo::DataSourceNameFromAttributes("Description=x; dsn=Sales "), "Sales");
    EXPECT_EQ(kyvo::DataSourceNameFromAttributes("Description=x;MyDSN=y"), "");
    const char attributes[] = "DSN=a\0Server=b\0\0";
    EXPECT_STREQ(FindInAttributes(attributes, "Server="), "b");
    EXPECT_EQ(FindInAttributes(attributes, "UID="), nullptr);
    EXPECT_EQ(FindInAttributes(nullptr, "UID="), nullptr);
}

// ---- The connection test against the project's server -----------------------------------

// In this process, and in the helper that runs it for the windows of
// kyvo-setup.
TEST_F(SetupDialogsTest, TheTestConnectsWithTheWindowsValues)
{
    kyvo::test::LiteServer server;
    ASSERT_TRUE(server.Started()) << server.Error();
    const std::string port = std::to_string(server.Port());
    for (const char* program : {"", KYVO_SETUP_HELPER_PATH}) {
        SCOPED_TRACE(*program != 0 ? "in the helper" : "in this process");
        SetConnectionTestProgram(program);
        fToolkit.RecordForWindows().clear();
        Script("window ConfigDSN\nset eSRV " + server.Host() + "\nset ePRT " + port + "\nset eUID " + server.User() +
               "\nset ePWD " + server.Password() + "\nhit TEST\n"
               // A description that would name another server if pasted unquoted.
               "set eCMT d;Server=unreachable.invalid;Port=1\nhit TEST\n"
               "set ePWD wrong;UID=x\nhit TEST\nhit CANC\n");
        EXPECT_TRUE(RunConfigDSN(1, ""));
        const std::string record = fToolkit.Record();
        const std::string success = "alert Test result. | SUCCESS !\n";
        size_t first = record.find(success);
        ASSERT_NE(first, std::string::npos) << record;
        EXPECT_NE(record.find(success, first + 1), std::string::npos) << record;
        // The refused login: the failure header, then a line per record.
        std::smatch match;
        ASSERT_TRUE(std::regex_search(record, match,
                                      std::regex("alert Test result\\. \\| -* FAILED -*\\\\n(\\[[0-9A-Z]{5}(-[0-9]+)?\\]:\\\\t[^\\n]*\\\\n)+\n")))
            << record;
        EXPECT_EQ(match.str().find("unreachable"), std::string::npos) << match.str();
        EXPECT_EQ(record.find(server.Password()), std::string::npos);
    }
}

// A server that takes the connection and never answers: the window shows
// that the test works and takes no other input; Cancel ends the attempt
// (the server sees the connection close) and leaves the window open.
TEST_F(SetupDialogsTest, CancelEndsATestThatWaitsOnTheServer)
{
    SetConnectionTestProgram(KYVO_SETUP_HELPER_PATH);
    const std::string asked = fIni.Folder().string() + "/asked";
    bool closed = false;
    qurn_test::ScriptedPeer server([&](qurn_test::PeerConnection& ioPeer) {
        const std::string login = ioPeer.ReadRequest();
        std::ofstream(asked) << login.size();
        // The helper gone, its connection is closed, well before its 600 s.
        closed = !login.empty() && ioPeer.WaitForClose(60000);
    });
    ASSERT_TRUE(server.Ok());
    Script("window ConfigDSN\nset eDSN Sales\nset eSRV 127.0.0.1\nset ePRT " + std::to_string(server.Port()) +
           "\nset eCTM 600\nset eLTM 600\nhit TEST\n"
           "working hit OK  \nworking await " + asked + "\nworking hit CANC\nhit CANC\n");
    EXPECT_TRUE(RunConfigDSN(1, ""));
    server.Join();
    EXPECT_TRUE(closed);
    const std::string record = fToolkit.Record();
    EXPECT_NE(record.find("working Testing the connection\xE2\x80\xA6 Cancel stops the test.\n"
                          "  ignored hit OK  \n  cancelled by hit CANC\n"),
              std::string::npos)
        << record;
    EXPECT_EQ(record.find("alert"), std::string::npos) << record;
    EXPECT_EQ(Section("Sales"), "(none)"); // OK was ignored, the window cancelled
}

} // namespace
