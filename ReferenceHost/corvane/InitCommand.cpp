// corvane init: creates a new host database.

#include "Commands.h"
#include "HostDatabase.h"
#include "Session.h"

#include <CLI/CLI.hpp>

#include <ostream>

namespace corv::corvane {

void registerInitCommand(CLI::App& app, Session& session) {
    auto* init = app.add_subcommand("init", "Create a new host database at --db (readable by its owner only)");
    init->callback([&session] {
        refhost::HostDatabase::Create(session.dbPath);
        session.out << "Created host database '" << session.dbPath << "'.\n";
    });
}

}  // namespace corv::corvane
