// DriverPrompt.h - the connect dialog that a connection shows when its
// completion mode asks for one. By default the setup helper (SetupHelper.h)
// shows it; where it cannot (no display, no helper, the helper died) the
// answer is that none can be shown, so a completion mode that must prompt
// fails with a clear record instead of connecting with what it has. A test
// installs its own prompt.
#pragma once

#include "ConnectionKeys.h"

#include <string>

enum class EPromptResult {
    kConfirmed,  // the user confirmed; the keys hold the dialog's values
    kCancelled,  // the user cancelled
    kUnavailable // no dialog can be shown here
};

// Shows the connect dialog filled from the keys 1 to 16 and, when the user
// confirms, replaces them with the dialog's values.
using PromptForDriverConnectProc = EPromptResult (*)(void* inParentWindow, CConnectionKeys& ioKeys);

// With kUnavailable, outWhy (when given) receives why no dialog could be
// shown, such as the setup helper it lacks ("" from an installed prompt).
EPromptResult PromptForDriverConnect(void* inParentWindow, CConnectionKeys& ioKeys, std::string* outWhy = nullptr);

// Installs the prompt (null: the setup helper's); answers the one it replaces.
PromptForDriverConnectProc SetPromptForDriverConnect(PromptForDriverConnectProc inProc);
