#include "SettingsFormLauncher.h"

#include "frmSettings.h"

#include "host/Error.h"

#include <QApplication>
#include <QByteArray>

#include <memory>

namespace corv {
namespace {

// A Qt platform can be created without aborting the process: the offscreen or
// another plug-in was named, or an X11 or Wayland display is there to connect to.
bool platformAvailable() {
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// The widget application the window runs in: the host's own when it has one,
// otherwise one created for the duration of the call.
class WidgetApplication {
public:
    WidgetApplication() {
        if (QCoreApplication::instance() != nullptr) {
            if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
                throw Error(SettingsErrors::NoDisplay, kRuntimeSource,
                            "The settings window needs a widget application, and the host runs a non-GUI one.");
            }
            return;
        }
        if (!platformAvailable()) {
            throw Error(SettingsErrors::NoDisplay, kRuntimeSource,
                        "The settings window needs a display, and no display is available "
                        "(set DISPLAY or WAYLAND_DISPLAY, or QT_QPA_PLATFORM=offscreen).");
        }
        own_ = std::make_unique<QApplication>(argc_, argv_);
    }

private:
    char name_[19] = "CorvLdapSearch";
    char* argv_[2] = {name_, nullptr};
    int argc_ = 1;
    std::unique_ptr<QApplication> own_;
};

struct LauncherState {
    HostObjectFactory* factory = nullptr;
    std::shared_ptr<HostApplication> application;
};

}  // namespace

SettingsFormLauncher MakeSettingsFormLauncher() {
    auto state = std::make_shared<LauncherState>();
    return [state](const std::shared_ptr<PreferenceStore>& prefs, HostObjectFactory& host) {
        WidgetApplication application;
        if (state->factory != &host) {
            state->factory = &host;
            state->application.reset();
        }
        frmSettings form(host, state->application, QApplication::activeWindow());
        // Keep the host application object once the window has created it,
        // also when showing the window fails.
        struct KeepApplication {
            frmSettings& form;
            LauncherState& state;
            ~KeepApplication() { state.application = form.HostApplicationObject(); }
        } keep{form, *state};
        form.LoadPreferences(prefs);
        form.ShowModal();
    };
}

}  // namespace corv
