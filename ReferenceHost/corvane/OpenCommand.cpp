// corvane open KEY: opens one line of the result list, as the host does when
// the user picks it: the plug-in answers with the host person that stands for
// the directory entry, importing the entry first when it has none.

#include "Commands.h"
#include "ShellPlugin.h"
#include "Session.h"

#include <CLI/CLI.hpp>

#include <memory>
#include <ostream>
#include <string>

namespace corv::corvane {
namespace {

void runOpen(Session& session, const std::string& key) {
    const Plugin& plugin = LoadPluginForShell(session);
    const Variant personNo = plugin.search->OpenRecord(Variant(key));
    if (personNo.isEmpty() || personNo.isNull()) {
        session.exitStatus = 1;  // the plug-in has told why on standard error
        return;
    }
    session.out << personNo.text() << '\n';
}

}  // namespace

void registerOpenCommand(CLI::App& app, Session& session) {
    auto* open = app.add_subcommand("open", "Open a search result: print the host person number of its entry");
    auto key = std::make_shared<std::string>();
    open->add_option("KEY", *key, "The result's key: its PersonNo in the search output (the entry's unique id)")
        ->required();
    open->footer(
        "A key imported before is answered from the mapping table without asking the directory; otherwise the\n"
        "entry is read again and saved as a new host person. Messages go to standard error as for search.\n"
        "Exit status: 0 with the person number printed, 1 when nothing was opened.");
    open->callback([&session, key] { runOpen(session, *key); });
}

}  // namespace corv::corvane
