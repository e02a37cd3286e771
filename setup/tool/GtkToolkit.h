// GtkToolkit.h - the setup windows drawn by GTK 3 from Dialogs.ui, whose
// widget ids are the controls' signatures. Only kyvo-setup links it.
#pragma once

#include "SetupToolkit.h"

#include <string>

namespace kyvo::setup {

// The toolkit, or null (outWhy says why) when no display can be opened.
std::unique_ptr<CSetupToolkit> CreateGtkToolkit(std::string& outWhy);

// Instead of waiting for the user, each window is photographed into the
// folder as PNG files and closed: "ConfigDSN.png", "ConfigDSN-advanced.png",
// "alert.png", "DriverConnect.png". False when a picture could not be made
// or came out blank.
void SetScreenshotFolder(const std::string& inFolder);
bool ScreenshotsSucceeded();

} // namespace kyvo::setup
