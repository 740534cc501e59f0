// corvane init: creates a new host database.

#include "Commands.h"
#include "HostDatabase.h"
#include "Session.h"
#include "host/HostObjects.h"

#include <CLI/CLI.hpp>

#include <ostream>

namespace corv::corvane {

void registerInitCommand(CLI::App& app, Session& session) {
    auto* init = app.add_subcommand("init", "Create a new host database at --db (readable by its owner only)");
    // The counts in the help text are built from the CodeTable constants, so the help follows them
    // when they change.
    init->footer("Fails when the file exists. The new database holds the host's code tables (" +
                 std::to_string(CodeTable::States) + " states, " + std::to_string(CodeTable::PhoneTypes) +
                 " phone types,\n" + std::to_string(CodeTable::MiscNumberTypes) +
                 " miscellaneous-number types), an empty preference store, no persons and the plug-in's mapping "
                 "table.");
    init->callback([&session] {
        // The success line is printed only when Create returns; a raised error skips it and
        // reaches the program's error handling.
        refhost::HostDatabase::Create(session.dbPath);
        session.out << "Created host database '" << session.dbPath << "'.\n";
    });
}

}  // namespace corv::corvane
