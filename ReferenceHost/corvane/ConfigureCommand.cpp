// corvane configure: the plug-in's settings window over the database's
// preference store, as the host's administration opens it.

#include "Commands.h"
#include "Session.h"

#include <CLI/CLI.hpp>

namespace corv::corvane {

void registerConfigureCommand(CLI::App& app, Session& session) {
    auto* configure = app.add_subcommand("configure", "Open the plug-in's settings window (needs a display)");
    configure->footer(
        "The window is modal; the command returns when it closes. Save writes the settings to the database.\n"
        "The plug-in shows its own windows and message boxes here: without DISPLAY or WAYLAND_DISPLAY (or\n"
        "QT_QPA_PLATFORM) the command fails with a message instead.");
    configure->callback([&session] {
        // The library makes the widget application for the window's lifetime.
        session.LoadPlugin().config->DisplayConfigurationForm();
    });
}

}  // namespace corv::corvane
