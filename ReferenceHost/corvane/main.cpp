// corvane: the reference host's command-line program. It keeps the host's
// data in one SQLite database, loads the plug-in library and runs the
// plug-in's operations from the shell. Commands: Commands.h.

#include "CommandErrors.h"
#include "Commands.h"
#include "Session.h"

#include <CLI/CLI.hpp>

#include <iostream>

namespace {

// One line, whatever the message holds.
std::string oneLine(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return text;
}

int fail(int status, const std::string& message) {
    std::cerr << "corvane: " << oneLine(message) << '\n';
    return status;
}

// CLI11 leaves a word that names no command over instead of reporting it.
std::string parseErrorText(CLI::App& app, const CLI::ParseError& e) {
    CLI::App* current = &app;
    std::string path = "corvane";
    while (!current->get_subcommands().empty()) {
        current = current->get_subcommands().front();
        path += " " + current->get_name();
    }
    if (current->get_require_subcommand_min() > 0) {
        const auto leftOver = app.remaining(true);
        if (!leftOver.empty()) return "unknown command '" + leftOver.front() + "' (see: " + path + " --help)";
        return "a command is missing (see: " + path + " --help)";
    }
    return e.what();
}

}  // namespace

int main(int argc, char** argv) {
    using namespace corv::corvane;
    Session session(std::cout, std::cerr, std::cin);

    CLI::App app("corvane: the reference host for the CorvLdapSearch plug-in", "corvane");
    app.require_subcommand(1);
    app.fallthrough();  // global options may also follow the command
    app.add_option("--db", session.dbPath, "Host database file (default: $CORVANE_DB, else corvane.db)")
        ->envname("CORVANE_DB");
    for (CommandRegistration registerCommands : allCommands()) registerCommands(app, session);
    // Set after the commands, which would otherwise inherit it.
    app.footer("--db may also follow the command. Run 'corvane COMMAND --help' for the options of a command.");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        return fail(2, parseErrorText(app, e));
    } catch (const UsageError& e) {
        return fail(2, e.description());
    } catch (...) {
        return fail(1, corv::describeFailure(std::current_exception(), "unknown error"));
    }
    return session.exitStatus;
}
