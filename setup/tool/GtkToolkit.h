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
// "ConfigDSN.png", "ConfigDSN-advanced.png", "ConfigDSN-testing.png" (the
// connection test at work), "alert.png", "DriverConnect.png",
// "DriverConnect-advanced.png". Keys are typed as a user would: Tab once round
// each view of each window must follow the controls in their order on screen;
// in "ConfigDSN" the test against a server that never answers must show that
// it works and end at Cancel, then Return in a field with the name, the
// server, then the port wrong (each alert dismissed, by Return, then Escape),
// then Escape; in "DriverConnect", which opens with the user missing, "emile",
// Tab, "pw" and Return. False when a picture could not be made or came out
// blank, or a key or the test did not do its work.
void SetScreenshotFolder(const std::string& inFolder);
bool ScreenshotsSucceeded();

} // namespace kyvo::setup
