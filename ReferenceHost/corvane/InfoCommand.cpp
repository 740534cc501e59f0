// corvane info: the plug-in's identity texts.

#include "Commands.h"
#include "Session.h"

#include <CLI/CLI.hpp>

#include <ostream>

namespace corv::corvane {

void registerInfoCommand(CLI::App& app, Session& session) {
    auto* info = app.add_subcommand("info", "Show the plug-in's name, description, menu caption and data source");
    // The footer describes the same search order that PluginLibrary::DefaultPath follows.
    info->footer(
        "The plug-in library is the build tree's libCorvLdapSearch.so when corvane runs from the build tree,\n"
        "else ../lib/libCorvLdapSearch.so beside corvane; CORVANE_PLUGIN=PATH names another.");
    info->callback([&session] {
        // Name and Version come from functions the library exports, and the other texts from the
        // plug-in object's interfaces.
        const Plugin& plugin = session.LoadPlugin();
        const PluginLibrary& library = session.Library();
        // Labels are padded to the width of "Data source description: ", so every value starts in
        // the same column.
        session.out << "Name:                    " << plugin.search->Name() << '\n'
                    << "Description:             " << plugin.search->Description() << '\n'
                    << "Menu caption:            " << plugin.config->GetMenuCaption() << '\n'
                    << "Data source:             " << plugin.metadata->DataSourceName() << '\n'
                    << "Data source description: " << plugin.metadata->DataSourceDescription() << '\n'
                    << "Library:                 " << library.Name() << ' ' << library.Version() << " ("
                    << library.path() << ")\n";
    });
}

}  // namespace corv::corvane
