#include "Commands.h"

namespace corv::corvane {

const std::vector<CommandRegistration>& allCommands() {
    static const std::vector<CommandRegistration> commands{
        registerInitCommand,
        registerInfoCommand,
        registerConfigCommands,
    };
    return commands;
}

}  // namespace corv::corvane
