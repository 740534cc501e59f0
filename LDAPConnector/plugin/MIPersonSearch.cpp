// The plug-in object's identity, its settings and the configuration entry points.

#include "plugin/MIPersonSearch.h"

#include "host/Error.h"
#include "host/MessageService.h"
#include "host/OrderedCollection.h"

#include <utility>

namespace corv {
namespace {

constexpr const char* kPluginName = "LDAP Name Importer";
constexpr const char* kDescription =
    "Integrates with Corvane's Master Index Person search to allow users to search for persons stored in an "
    "LDAP directory and automatically import the information into Corvane.";
constexpr const char* kDataSourceName = "LDAP";
constexpr const char* kDataSourceDescription = "Find and import persons stored in your LDAP directory server.";
// The runtime's "object not set" error: a call through a missing object.
constexpr std::int32_t kObjectNotSet = 91;

constexpr const char* kNoSettingsWindow =
    "No settings window is available: this copy of the plug-in was loaded without one.";

}  // namespace

MIPersonSearch::MIPersonSearch(std::shared_ptr<HostObjectFactory> host, SettingsFormLauncher formLauncher)
    : host_(std::move(host)), formLauncher_(std::move(formLauncher)) {
    if (!host_) throw Error(errc::InvalidArgument, kRuntimeSource, "MIPersonSearch needs the host object factory.");
}

MIPersonSearch::~MIPersonSearch() {
    // The person object may outlive us in the host; it must not call back into a dead listener.
    if (m_personEx) m_personEx->SetEventListener(nullptr);
}

std::shared_ptr<Object> MIPersonSearch::Validate(const std::shared_ptr<PersonSearchParams>&) { return nullptr; }

std::shared_ptr<Object> MIPersonSearch::GetResultIcon() { return nullptr; }

std::string MIPersonSearch::Name() { return kPluginName; }

std::string MIPersonSearch::Description() { return kDescription; }

std::string MIPersonSearch::GetMenuCaption() { return kPluginName; }

std::string MIPersonSearch::DataSourceName() { return kDataSourceName; }

std::string MIPersonSearch::DataSourceDescription() { return kDataSourceDescription; }

void MIPersonSearch::Configure(const std::shared_ptr<PreferenceStore>& prefs) {
    prefs_ = prefs;
    if (!prefs_) throw Error(kObjectNotSet, kRuntimeSource, "Configure was given no preference store.");
    // A failing read ends here: the fields read so far keep their new values.
    for (const auto& setting : kPluginTextSettings) settings_.*setting.field = prefs_->ReadText(setting.key, "");
    for (const auto& setting : kPluginNumberSettings) settings_.*setting.field = prefs_->ReadNumber(setting.key, 0);
}

void MIPersonSearch::DisplayConfigurationForm() {
    if (!formLauncher_) {
        ShowMessage(kNoSettingsWindow, MessageIcon::Exclamation);
        return;
    }
    // Before any Configure the form gets no store: it can show itself but stores nothing.
    formLauncher_(prefs_, *host_);
}

std::string MIPersonSearch::AttributeValueToText(const Variant& value) {
    if (value.isObject()) {
        if (auto values = value.objectAs<OrderedCollection>()) return values->Item(1).text();
    }
    return value.text();
}

}  // namespace corv
