// HeadlessToolkit.h - a toolkit that draws nothing: it plays a script of what
// a user does in each window and records what each window showed. The helper
// uses it when KYVO_SETUP_SCRIPT names a script file; tests use it in-process.
//
// A script is lines (blank ones and those starting with '#' are skipped):
//   window NAME          what follows is done in the next window, which must
//                        be NAME; "window NAME missing" makes it fail to open
//   set SIG TEXT         types TEXT into an edit field (\xHH, \t, \n, \\)
//   click SIG            clicks a control: a check box or 'bADV' toggles, a
//                        radio button turns on, then its handler runs
//   hit SIG [PART]       runs the control's handler (PART for 'UpDn')
//   value SIG N          chooses a value as the user does ('rgTY' 1 user,
//                        2 system), then the control's handler runs
//   select lvIM K        selects the row of picture format K (0 to 4)
//   drag lvIM K POS      drags the row of format K to position POS
//   key Return|Escape    a key typed in a field: Return hits the default
//                        button, Escape the cancel button; right after an
//                        alert, the key dismisses the alert
//   close                the window's close button ('CANC')
//   choose TEXT          right after a question, picks its answer TEXT
//                        ("key Return", "key Escape" and "close" there give
//                        its default answer, as does a question no step
//                        answers)
//   await PATH           keeps the window open until the file PATH exists
//   working STEP         STEP is played while the window waits for work
//                        (the connection test): "working hit CANC", "working
//                        close" and "working key Escape" cancel the work, any
//                        other but await is ignored, as the busy window does
// A window whose steps run out is closed with its close button. While work
// runs, the steps not marked "working" wait until it ends.
//
// While work runs the record says "working MESSAGE", then
// "  ignored STEP" for each step the window ignored, and "  cancelled by
// STEP" or "  ended".
//
// The record: "window NAME", then one line per control as it was shown
// ("  SIG = value", a hidden control marked "(hidden)", a disabled one
// "(disabled)", the buttons with their top), the title ("  title: ...")
// and the control with the keyboard ("  focus: SIG"); each alert as
// "alert TITLE | TEXT" (line feeds as \n), followed by "  dismissed by KEY"
// when a key dismissed it; each question as "question TITLE | TEXT |
// DEFAULT / OTHER", followed by "  answered ANSWER by STEP" (or "by
// default"); and "closed NAME". The password field is recorded as "****".
#pragma once

#include "SetupToolkit.h"

#include <deque>
#include <string>

namespace kyvo::setup {

class CHeadlessToolkit : public CSetupToolkit {
public:
    // False (outWhy says where) for a script that cannot be read.
    bool LoadScript(const std::string& inScript, std::string& outWhy);
    bool LoadScriptFile(const std::string& inPath, std::string& outWhy);

    std::unique_ptr<CSetupWindow> CreateWindow(const std::string& inName, int32_t& outStatus,
                                               std::string& outWhy) override;

    const std::string& Record() const { return fRecord; }
    std::string& RecordForWindows() { return fRecord; }

    struct Step {
        std::string verb;
        Signature control = 0;
        std::string text;
        int32_t number = 0;
        int32_t second = 0;
        bool working = false; // played while the window waits for work
    };
    struct Block {
        std::string window;
        bool missing = false;
        std::deque<Step> steps;
    };

private:
    std::deque<Block> fBlocks;
    std::string fRecord;
};

// The controls of each window, in the order they are on screen (the advanced
// view column by column), which is the order Tab follows and they are
// recorded in.
const std::vector<Signature>& WindowControls(const std::string& inWindow);

} // namespace kyvo::setup
