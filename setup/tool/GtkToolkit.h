// GtkToolkit.h - the setup windows drawn by GTK 3 from Dialogs.ui, whose
// widget ids are the controls' signatures. Only kyvo-setup links it.
#pragma once

#include "SetupToolkit.h"

#include <string>

namespace kyvo::setup {

// The toolkit, or null (outWhy says why) when no display can be opened.
std::unique_ptr<CSetupToolkit> CreateGtkToolkit(std::string& outWhy);

// Instead of waiting for the user, each window is photographed into the
// folder as PNG files, with its advanced view closed and open:
// "ConfigDSN.png", "ConfigDSN-advanced.png", "alert.png", "DriverConnect.png",
// "DriverConnect-advanced.png". Then keys are typed as a user would: in
// "ConfigDSN" Return in a field with the name, then the server, missing
// (each alert dismissed, by Return, then Escape), then Escape; in
// "DriverConnect" Return in the field that has the focus. False when a
// picture could not be made or came out blank, or a key did not do its work.
void SetScreenshotFolder(const std::string& inFolder);
bool ScreenshotsSucceeded();

} // namespace kyvo::setup
