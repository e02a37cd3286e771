// SetupDialogs.h - the data-source setup windows: the "ConfigDSN" window that
// adds and configures a data source (and tests its connection), and the
// "DriverConnect" window with which a connection asks for missing values.
// Everything here runs on one thread; one setup call at a time.
#pragma once

#include "OdbcIniStore.h"
#include "SetupHelper.h"
#include "SetupToolkit.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace kyvo::setup {

// ---- Tables -------------------------------------------------------------------

struct ControlDescriptor {
    Signature signature; // 0 ends a table
    ControlHandler handler;
};

extern const ControlDescriptor ConfigDSN_Controls[];
extern const ControlDescriptor DriverConnect_Controls[];

// The control of each connection key (0 DSN ... 16 Windev, which has none).
extern const Signature gControl[17];
// The advanced controls of the two windows, ending with 0.
extern const Signature configButtons[27];
extern const Signature connectButtons[27];

// Picture formats: shown names and stored identifiers, by format index.
extern const char* const gImageFormats[5];
extern const char* const gImageFormatIdentifiers[5];
// The chosen formats in order of preference while a window is open, and the
// format of the row last selected (negative: none).
extern int32_t gFormatValues[5];
extern int32_t gFormatValuesCount;
extern int32_t gSelectedFormat;
// The list's item of a format index.
inline constexpr int32_t kImageFormatItemBase = 0x50494300;

// ---- Setup state ------------------------------------------------------------------

struct SetupState {
    // What ConfigDSN answers; for the connect window whether OK closed it.
    bool result = false;
    // The data source's name while ConfigDSN or the connect window runs.
    const std::string* dataSourceName = nullptr;
    // The prompt's values (keys 1 to 16) while the connect window is open.
    SetupValues* values = nullptr;
    // The name the configuration window opened with; WriteDSN consumes it.
    std::optional<std::string> openingName;
    // While a window is open: the values of keys 1 to 16 it opened with (the
    // prompt's, the data source's stored ones; index 0 is key 1) and what
    // their controls showed of them (NoteOpeningValues, WindowValue).
    SetupValues openingValues;
    SetupValues openingShown;
    // Why the last window could not be shown.
    std::string lastError;
};
extern SetupState g;
extern bool canChangeDSNType;
// Whether the open window has the user/system choice 'rgTY'.
extern bool hasDSNTypeControl;

// ---- The flow -------------------------------------------------------------------

// ConfigDSN's work for a request (1 to 7) on a data source: add and configure
// open the "ConfigDSN" window, removals remove from the file the request
// names. False when the driver cannot start, the window cannot be shown, or
// a removal fails.
bool RunConfigDSN(int32_t inRequest, const std::string& inName);

// Opens a window, installs the table's handlers, runs the initialiser, lays
// out the advanced view and runs the window until a handler closes it.
// Answers 0, or the status of a window that could not be made.
int32_t ShowDialog(const std::string& inName, const ControlDescriptor* inTable, const Signature* inAdvanced,
                   bool inPlaceButtonsLow, void (*inInitialiser)(CSetupWindow&));

void doConfigDSN(CSetupWindow& ioWindow, Signature inControl, int32_t inPart);
void doCancelConfig(CSetupWindow& ioWindow, Signature inControl, int32_t inPart);
void doDriverConnect(CSetupWindow& ioWindow, Signature inControl, int32_t inPart);
void doCancelTest(CSetupWindow& ioWindow, Signature inControl, int32_t inPart);
void doClose(CSetupWindow& ioWindow, Signature inControl, int32_t inPart);
void doShowExtendedConfigDialog(CSetupWindow& ioWindow, Signature inControl, int32_t inPart);
void doShowExtendedConnectDialog(CSetupWindow& ioWindow, Signature inControl, int32_t inPart);
// 'rgTY': the note that a system data source keeps no password shows only
// while a system data source is chosen.
void doDSNType(CSetupWindow& ioWindow, Signature inControl, int32_t inPart);
void doRadioChars(CSetupWindow& ioWindow, Signature inControl, int32_t inPart);
void doCheckPictureFormat(CSetupWindow& ioWindow, Signature inControl, int32_t inPart);
void doSpinUpDown(CSetupWindow& ioWindow, Signature inControl, int32_t inPart);
void doTest(CSetupWindow& ioWindow, Signature inControl, int32_t inPart);

void InitConfigDSN(CSetupWindow& ioWindow);
void InitDriverConnect(CSetupWindow& ioWindow);
void DoDriverConnect(CSetupWindow& ioWindow);

// ---- Controls ---------------------------------------------------------------------

// A control's value as text: "UTF-8"/"System" for the radio pair,
// "true"/"false" for a check box, the identifiers of the chosen formats for
// the list, the trimmed field for edit text; nothing for signature 0.
std::optional<std::string> CreateACopyOfFormControlText(CSetupWindow& ioWindow, Signature inControl);
void SetFormControlText(CSetupWindow& ioWindow, Signature inControl, const std::optional<std::string>& inText);

// An edit field's text as it is kept: valid UTF-8 only, no control
// characters, at most 255 bytes cut between characters.
std::string CleanFieldText(const std::string& inText);

// The format indexes named in a list text, in order of first appearance.
int32_t _GetSelectedImageFormats(const std::string& inText, int32_t outIndexes[5]);
void _SetListView(CSetupWindow& ioWindow, const std::optional<std::string>& inText);
void _AddImageFormat(CSetupWindow& ioWindow, int32_t inIndex);
void _RemoveImageFormat(CSetupWindow& ioWindow, int32_t inIndex);

// From the back end: a row of 'lvIM' was selected / the rows were dragged
// into this order.
void ListRowSelected(int32_t inItem);
void ListRowsReordered(CSetupWindow& ioWindow, const std::vector<int32_t>& inItems);

// Shows or hides the advanced controls by the value of 'bADV' and places the
// buttons below them.
void ShowExtendedDialog(CSetupWindow& ioWindow, const Signature* inAdvanced, bool inPlaceButtonsLow);

// ---- Data sources, the test and the prompt ------------------------------------------

// Messages of WriteDSN and texts of the test.
inline constexpr const char* kNoDSNMessage = "Please provide a DSN name.";
inline constexpr const char* kNoServerMessage = "Please provide a server adress.";
inline constexpr const char* kInvalidDSNMessage = "You didn't provide a valid DSN.";
inline constexpr const char* kCannotWriteMessage = "Can't write the odbc.ini file";
inline constexpr const char* kParameterMissingTitle = "Parameter missing.";
inline constexpr const char* kTestResultTitle = "Test result.";
inline constexpr const char* kTestSuccess = "SUCCESS !";
inline constexpr const char* kTestFailureHeader = "------------- FAILED -----------\n";
// The alert of an OK refused for a value connecting would refuse, and what
// the window shows while the test runs.
inline constexpr const char* kInvalidValueTitle = "Invalid value.";
inline constexpr const char* kTestWorkingMessage = "Testing the connection\xE2\x80\xA6 Cancel stops the test.";
// The question before OK replaces another data source, and its answers.
inline constexpr const char* kReplaceTitle = "Data source exists.";
inline constexpr const char* kReplaceAnswer = "Replace";
inline constexpr const char* kKeepAnswer = "Keep";
// What WriteDSN answers when the user kept the data source OK would have
// replaced: no message, the window stays open.
inline constexpr const char* kKeptMessage = "";

// Validates the window's values and writes the data source in one edit of
// odbc.ini; null on success, else the message to show. A value connecting
// would refuse (Port=abc) is refused with connecting's reason, its key in
// outKey (when given; -1 for the other messages). A name that another data
// source has, in either file, asks first whether to replace it
// (ReplaceQuestion); kept, nothing is written and the answer is
// kKeptMessage.
const char* WriteDSN(CSetupWindow& ioWindow, int32_t* outKey = nullptr);
// The question that names the data source OK would replace and its file.
std::string ReplaceQuestion(const std::string& inName, kyvo::EDataSourceFile inFile);
// Fills the window from a data source (its name null or empty: defaults).
void CopyDSNSettings(CSetupWindow& ioWindow, const std::string* inName);
// Notes the values keys 1 to 16 came into the window with (missing: none
// came) and what the window's controls now show of them.
void NoteOpeningValues(CSetupWindow& ioWindow, const SetupValues& inValues);
// The value of key 1 to 16 as the window gives it back: what its control
// holds, except that a value the window could not show as it came in (a key
// without a control, such as Windev; a text cut or trimmed by its field; a
// list naming other formats) comes back as it came in while its control still
// shows what it showed at first. Missing when no control holds the key and
// none came in.
std::optional<std::string> WindowValue(CSetupWindow& ioWindow, int32_t inKey);
// Connects with the window's values; outText receives the failure lines.
int16_t DoTest(std::string& outText, CSetupWindow& ioWindow);
// What the test connects with: keys 1 to 16 as the window gives them back
// (WindowValue), a key's default where that is empty or missing.
kyvo::SetupValues TestValues(CSetupWindow& ioWindow);
// The test's connection with those values, in this process: its return
// code; outText receives a line per diagnostic record when it fails.
int16_t ConnectForTest(const kyvo::SetupValues& inValues, std::string& outText);
// The program (a kyvo-setup) that runs the configuration window's test, so
// that Cancel can end it while it waits on a server; empty: the test runs
// in this process and cannot be cancelled.
void SetConnectionTestProgram(const std::string& inPath);
// The connect window over the values of a connection to the data source
// inName (empty: none), whose title names the data source or else the
// server; true when OK closed it.
bool PromptForDriverConnect(SetupValues& ioValues, const std::string& inName = std::string());
// Removes a data source by name (empty: nothing).
void RemoveDSN(const std::string& inName);
// In attributes "k=v\0k=v\0\0": just after the key in the first string that
// starts with it, else null.
const char* FindInAttributes(const char* inAttributes, const char* inKey);

} // namespace kyvo::setup
