#pragma once
// The settings window as the plug-in object opens it: MIPersonSearch takes a
// SettingsFormLauncher and calls it from DisplayConfigurationForm.
//
//   auto plugin = std::make_shared<MIPersonSearch>(host, MakeSettingsFormLauncher());
//
// Each call builds a new frmSettings, loads it from the store, shows it
// modally and destroys it. Without a running QApplication the call creates one
// for its own duration, provided a display is available; otherwise it raises
// SettingsErrors::NoDisplay. The host application object that the window reads
// the SSN caption through is created on first use and kept by the launcher.

#include "host/ErrorNumbers.h"
#include "plugin/MIPersonSearch.h"

namespace corv {

SettingsFormLauncher MakeSettingsFormLauncher();

}  // namespace corv
