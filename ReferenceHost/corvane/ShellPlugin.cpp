#include "ShellPlugin.h"

#include "Session.h"
#include "TerminalMessageService.h"

#include <memory>

namespace corv::corvane {

const Plugin& LoadPluginForShell(Session& session) {
    const Plugin& plugin = session.LoadPlugin();
    // The library installs a window service of its own when it is loaded.
    session.Library().SetMessageService(std::make_shared<TerminalMessageService>());
    return plugin;
}

}  // namespace corv::corvane
