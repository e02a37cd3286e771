// The setup entry point's work, the window machinery and the window handlers.
#include "SetupDialogs.h"

#include "CSQLHandle.h"
#include "ConnectionKeys.h"
#include "ODBCInternal.h"
#include "OdbcIniStore.h"

#include <odbcinst.h>

#include <algorithm>

namespace kyvo::setup {

namespace {

CSetupToolkit* sToolkit = nullptr;

constexpr Signature kTypeControl = 'rgTY';
constexpr Signature kPasswordNote = 'tPWN';
constexpr Signature kOK = 'OK  ';
constexpr Signature kCancel = 'CANC';
constexpr Signature kAdvanced = 'bADV';

void CloseWindow(CSetupWindow& ioWindow)
{
    ioWindow.Hide();
    ioWindow.QuitModal();
}

} // namespace

// ---- Tables -------------------------------------------------------------------

const ControlDescriptor ConfigDSN_Controls[] = {
    {'rUTF', doRadioChars},
    {'rSYS', doRadioChars},
    {'cIM0', doCheckPictureFormat},
    {'cIM1', doCheckPictureFormat},
    {'cIM2', doCheckPictureFormat},
    {'cIM3', doCheckPictureFormat},
    {'cIM4', doCheckPictureFormat},
    {'UpDn', doSpinUpDown},
    {'CANC', doCancelConfig},
    {'TEST', doTest},
    {'OK  ', doConfigDSN},
    {'bADV', doShowExtendedConfigDialog},
    {0, nullptr},
};

const ControlDescriptor DriverConnect_Controls[] = {
    {'rUTF', doRadioChars},
    {'rSYS', doRadioChars},
    {'cIM0', doCheckPictureFormat},
    {'cIM1', doCheckPictureFormat},
    {'cIM2', doCheckPictureFormat},
    {'cIM3', doCheckPictureFormat},
    {'cIM4', doCheckPictureFormat},
    {'UpDn', doSpinUpDown},
    {'bADV', doShowExtendedConnectDialog},
    {'CANC', doCancelTest},
    {'OK  ', doDriverConnect},
    {0, nullptr},
};

SetupState g;
bool canChangeDSNType = false;
bool hasDSNTypeControl = false;

// ---- Toolkit ---------------------------------------------------------------------

std::string SignatureName(Signature inSignature)
{
    std::string name(4, ' ');
    for (int i = 0; i < 4; ++i)
        name[static_cast<size_t>(i)] = static_cast<char>((inSignature >> (8 * (3 - i))) & 0xFF);
    return name;
}

Signature SignatureFromName(const std::string& inName)
{
    if (inName.size() != 4)
        return 0;
    Signature signature = 0;
    for (char c : inName)
        signature = (signature << 8) | static_cast<unsigned char>(c);
    return signature;
}

void SetSetupToolkit(CSetupToolkit* inToolkit)
{
    sToolkit = inToolkit;
}

CSetupToolkit* GetSetupToolkit()
{
    return sToolkit;
}

// ---- The flow -----------------------------------------------------------------------

bool RunConfigDSN(int32_t inRequest, const std::string& inName)
{
    g.result = false;
    CSQLHandle* environment = nullptr;
    {
        StDriverLock lock;
        int16_t allocated = internalSQLAllocHandle(kHandle_Env, nullptr, &environment);
        if (allocated != kSQL_SUCCESS && allocated != kSQL_SUCCESS_WITH_INFO)
            return false;
    }
    g.result = true;
    g.dataSourceName = &inName;
    switch (inRequest) {
    case ODBC_ADD_DSN:
    case ODBC_CONFIG_DSN:
    case ODBC_ADD_SYS_DSN:
    case ODBC_CONFIG_SYS_DSN:
        canChangeDSNType = inRequest == ODBC_ADD_DSN || inRequest == ODBC_ADD_SYS_DSN;
        SetOdbcIniSystemFile(inRequest == ODBC_ADD_SYS_DSN || inRequest == ODBC_CONFIG_SYS_DSN);
        if (ShowDialog("ConfigDSN", ConfigDSN_Controls, configButtons, true, InitConfigDSN) != 0)
            g.result = false;
        break;
    case ODBC_REMOVE_DSN:
    case ODBC_REMOVE_SYS_DSN:
    case ODBC_REMOVE_DEFAULT_DSN:
        g.result = RemoveForSetupRequest(inRequest, inName);
        break;
    default:
        break;
    }
    g.dataSourceName = nullptr;
    g.openingName.reset();
    g.openingValues = SetupValues{};
    g.openingShown = SetupValues{};
    {
        StDriverLock lock;
        delete environment;
    }
    return g.result;
}

int32_t ShowDialog(const std::string& inName, const ControlDescriptor* inTable, const Signature* inAdvanced,
                   bool inPlaceButtonsLow, void (*inInitialiser)(CSetupWindow&))
{
    g.lastError.clear();
    CSetupToolkit* toolkit = GetSetupToolkit();
    if (toolkit == nullptr) {
        g.lastError = "No window can be shown here.";
        return 1;
    }
    int32_t status = 0;
    std::unique_ptr<CSetupWindow> window = toolkit->CreateWindow(inName, status, g.lastError);
    if (window == nullptr)
        return status != 0 ? status : 1;
    if (inTable != nullptr)
        for (const ControlDescriptor* row = inTable; row->signature != 0; ++row)
            if (row->handler != nullptr && window->HasControl(row->signature))
                window->InstallHandler(row->signature, row->handler);
    window->SetDefaultButtons(kOK, kCancel);
    if (inInitialiser != nullptr)
        inInitialiser(*window);
    ShowExtendedDialog(*window, inAdvanced, inPlaceButtonsLow);
    hasDSNTypeControl = window->HasControl(kTypeControl);
    if (hasDSNTypeControl) {
        window->SetControlValue(kTypeControl, IsOdbcIniSystemFile() ? 2 : 1);
        window->ActivateControl(kTypeControl, canChangeDSNType);
        window->InstallHandler(kTypeControl, doDSNType);
    }
    doDSNType(*window, kTypeControl, 0);
    window->Show();
    window->RunModal();
    window.reset();
    hasDSNTypeControl = false;
    return 0;
}

// ---- Window handlers ------------------------------------------------------------------

void doConfigDSN(CSetupWindow& ioWindow, Signature, int32_t)
{
    if (hasDSNTypeControl)
        SetOdbcIniSystemFile(ioWindow.GetControlValue(kTypeControl) == 2);
    int32_t key = -1;
    if (const char* message = WriteDSN(ioWindow, &key)) {
        // Kept the data source of that name: the keyboard goes to the name.
        if (*message == 0) {
            ioWindow.FocusControl(gControl[eKey_DSN]);
            return;
        }
        ioWindow.RunAlert(key < 0 ? kParameterMissingTitle : kInvalidValueTitle, message);
        // The keyboard goes to the refused value, in the advanced view if there.
        if (key >= 0) {
            if (std::find(configButtons, configButtons + 26, gControl[key]) != configButtons + 26 &&
                ioWindow.GetControlValue(kAdvanced) == 0) {
                ioWindow.SetControlValue(kAdvanced, 1);
                ShowExtendedDialog(ioWindow, configButtons, true);
            }
            ioWindow.FocusControl(gControl[key]);
        }
        return;
    }
    CloseWindow(ioWindow);
    g.result = true;
}

void doCancelConfig(CSetupWindow& ioWindow, Signature, int32_t)
{
    CloseWindow(ioWindow);
    g.result = true;
}

void doDriverConnect(CSetupWindow& ioWindow, Signature, int32_t)
{
    DoDriverConnect(ioWindow);
    CloseWindow(ioWindow);
}

void doCancelTest(CSetupWindow& ioWindow, Signature, int32_t)
{
    CloseWindow(ioWindow);
    g.result = false;
}

void doClose(CSetupWindow& ioWindow, Signature, int32_t)
{
    CloseWindow(ioWindow);
}

void doShowExtendedConfigDialog(CSetupWindow& ioWindow, Signature, int32_t)
{
    ShowExtendedDialog(ioWindow, configButtons, true);
}

void doShowExtendedConnectDialog(CSetupWindow& ioWindow, Signature, int32_t)
{
    ShowExtendedDialog(ioWindow, connectButtons, false);
}

void doDSNType(CSetupWindow& ioWindow, Signature, int32_t)
{
    const bool system =
        hasDSNTypeControl ? ioWindow.GetControlValue(kTypeControl) == 2 : IsOdbcIniSystemFile();
    if (!ioWindow.HasControl(kPasswordNote))
        return;
    ioWindow.ShowControl(kPasswordNote, system);
    // The window takes the size its content now needs.
    ioWindow.SetContentBounds(ioWindow.GetContentBounds());
}

void InitConfigDSN(CSetupWindow& ioWindow)
{
    std::string name = g.dataSourceName != nullptr ? *g.dataSourceName : std::string();
    g.openingName = name;
    CopyDSNSettings(ioWindow, &name);
    g.result = false;
}

} // namespace kyvo::setup
