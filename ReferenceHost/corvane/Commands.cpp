/*
 * Keeps the fixed list of registration functions, built once as a function-local static on first
 * call and returned by reference.
 */
#include "Commands.h"

namespace corv::corvane {

const std::vector<CommandRegistration>& allCommands() {
    static const std::vector<CommandRegistration> commands{
        registerInitCommand,
        registerInfoCommand,
        registerConfigCommands,
        registerConfigureCommand,
        registerSearchCommand,
        registerOpenCommand,
        registerPersonCommands,
    };
    return commands;
}

}  // namespace corv::corvane
