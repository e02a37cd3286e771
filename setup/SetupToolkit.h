// SetupToolkit.h - what the setup windows need of a dialog toolkit, with the
// controls found by their four-character signatures ('eDSN', 'OK  '). The
// flow (SetupDialogs.h) is written against this; a back end draws it (GTK 3
// in kyvo-setup) or plays a script without drawing (HeadlessToolkit.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kyvo::setup {

using Signature = uint32_t;

// "OK  " for 'OK  '; SignatureFromName("OK  ") is 'OK  ' (0 unless 4 bytes).
std::string SignatureName(Signature inSignature);
Signature SignatureFromName(const std::string& inName);

struct Bounds {
    int32_t top = 0;
    int32_t left = 0;
    int32_t bottom = 0;
    int32_t right = 0;
    int32_t Height() const { return bottom - top; }
};

// Parts of the arrows control 'UpDn'.
inline constexpr int32_t kPartUpArrow = 20;
inline constexpr int32_t kPartDownArrow = 21;

class CSetupWindow;
// A control was hit (part: which arrow of 'UpDn', 0 otherwise).
using ControlHandler = void (*)(CSetupWindow& ioWindow, Signature inControl, int32_t inPart);

// One window. Every operation on a control the window lacks does nothing (a
// read answers "" or 0).
class CSetupWindow {
public:
    virtual ~CSetupWindow() = default;

    virtual std::string GetName() const = 0;
    virtual bool HasControl(Signature inControl) const = 0;

    // Edit text (UTF-8 as typed) and on/off or numeric values.
    virtual std::string GetControlText(Signature inControl) = 0;
    virtual void SetControlText(Signature inControl, const std::string& inText) = 0;
    virtual int32_t GetControlValue(Signature inControl) = 0;
    virtual void SetControlValue(Signature inControl, int32_t inValue) = 0;

    virtual void ShowControl(Signature inControl, bool inShow) = 0;
    virtual void ActivateControl(Signature inControl, bool inActive) = 0;
    virtual bool GetControlBounds(Signature inControl, Bounds& outBounds) = 0;
    virtual void SetControlBounds(Signature inControl, const Bounds& inBounds) = 0;
    virtual Bounds GetContentBounds() = 0;
    virtual void SetContentBounds(const Bounds& inBounds) = 0;

    // The handler of a control's hits (the close button of the window counts
    // as a hit of 'CANC'). The user/system choice 'rgTY' is hit when the user
    // picks the other kind.
    virtual void InstallHandler(Signature inControl, ControlHandler inHandler) = 0;

    // The keyboard: Return in a field hits inDefault (drawn as the default
    // button), Escape hits inCancel.
    virtual void SetDefaultButtons(Signature inDefault, Signature inCancel) = 0;
    // The control that has the keyboard when the window shows.
    virtual void FocusControl(Signature inControl) = 0;
    virtual void SetTitle(const std::string& inTitle) = 0;

    // The picture-format list 'lvIM': rows of (item, text) in order. The
    // back end reports a selected row to ListRowSelected and a row dragged
    // to another place to ListRowsReordered (SetupDialogs.h).
    virtual void SetListRows(const std::vector<std::pair<int32_t, std::string>>& inRows) = 0;
    virtual void RevealListRow(int32_t inItem) = 0;

    // A modal caution alert over the window; Return and Escape dismiss it.
    virtual void RunAlert(const std::string& inTitle, const std::string& inText) = 0;
    // A modal question over the window with two answers: true only when the
    // user picks inConfirm. inKeep is the default answer: Return, Escape and
    // the close button give it.
    virtual bool AskToConfirm(const std::string& inTitle, const std::string& inText, const std::string& inConfirm,
                              const std::string& inKeep) = 0;

    // Runs the window while work goes on elsewhere (the connection test),
    // until inFd can be read or is closed (true), or the user cancels: Cancel,
    // Escape or the close button (false). Meanwhile the window shows inMessage
    // and that it is busy, and takes no other input; no handler runs.
    virtual bool WaitWhileWorking(int inFd, const std::string& inMessage) = 0;

    virtual void Show() = 0;
    virtual void Hide() = 0;
    // Runs until QuitModal is called (by a handler).
    virtual void RunModal() = 0;
    virtual void QuitModal() = 0;
};

class CSetupToolkit {
public:
    virtual ~CSetupToolkit() = default;
    // The window of that name ("ConfigDSN", "DriverConnect"), or null with a
    // non-zero status and its reason.
    virtual std::unique_ptr<CSetupWindow> CreateWindow(const std::string& inName, int32_t& outStatus,
                                                       std::string& outWhy) = 0;
};

// The toolkit the flow uses (not owned); null: no window can be shown.
void SetSetupToolkit(CSetupToolkit* inToolkit);
CSetupToolkit* GetSetupToolkit();

} // namespace kyvo::setup
