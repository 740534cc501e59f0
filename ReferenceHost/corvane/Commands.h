#pragma once
// corvane's commands. Each command group lives in its own file and has one
// registration function that adds its subcommands to the program:
//
//   void registerFooCommands(CLI::App& app, Session& session) {
//       auto* foo = app.add_subcommand("foo", "What foo does");
//       auto args = std::make_shared<FooArgs>();       // options bound here
//       foo->add_option("NAME", args->name, "...")->required();
//       foo->callback([&session, args] { runFoo(session, *args); });
//   }
//
// To add a command: write FooCommands.cpp with such a function, declare it
// below, add it to allCommands() in Commands.cpp, and list the file in
// CMakeLists.txt. A callback reports bad input by raising UsageError and
// any other failure by raising corv::Error (CommandErrors.h); it writes its
// output to session.out.

#include <vector>

namespace CLI {
class App;
}

namespace corv::corvane {

class Session;

using CommandRegistration = void (*)(CLI::App& app, Session& session);

void registerInitCommand(CLI::App& app, Session& session);    // InitCommand.cpp
void registerInfoCommand(CLI::App& app, Session& session);    // InfoCommand.cpp
void registerConfigCommands(CLI::App& app, Session& session); // ConfigCommands.cpp
void registerConfigureCommand(CLI::App& app, Session& session); // ConfigureCommand.cpp
void registerSearchCommand(CLI::App& app, Session& session);  // SearchCommand.cpp
void registerOpenCommand(CLI::App& app, Session& session);    // OpenCommand.cpp
void registerPersonCommands(CLI::App& app, Session& session); // PersonCommands.cpp: persons, person, delete-person

// Every command group, in the order that --help lists them.
const std::vector<CommandRegistration>& allCommands();

}  // namespace corv::corvane
