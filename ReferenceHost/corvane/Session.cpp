/*
 * Each getter builds its object on the first call and returns the cached one after that, calling
 * the getters it depends on. LoadPlugin calls Library, Factory and Preferences; Preferences calls
 * Factory; Factory calls Database.
 */
#include "Session.h"

#include "CommandErrors.h"
#include "HostDatabase.h"
#include "HostPreferenceStore.h"
#include "ReferenceHostFactory.h"

#include <system_error>

namespace corv::corvane {

Session::Session(std::ostream& o, std::ostream& e, std::istream& i) : out(o), err(e), in(i) {}

Session::~Session() = default;

const std::shared_ptr<refhost::HostDatabase>& Session::Database() {
    if (!database_) {
        std::error_code error;
        // When the existence check itself fails, error is set and Open is still tried, so Open
        // reports the problem.
        if (!std::filesystem::exists(dbPath, error) && !error)
            throw UsageError("no database at '" + dbPath + "' (create one with: corvane --db " + dbPath + " init)");
        database_ = refhost::HostDatabase::Open(dbPath);
    }
    return database_;
}

const std::shared_ptr<refhost::ReferenceHostFactory>& Session::Factory() {
    if (!factory_) factory_ = std::make_shared<refhost::ReferenceHostFactory>(Database());
    return factory_;
}

const std::shared_ptr<refhost::HostPreferenceStore>& Session::Preferences() {
    if (!preferences_) preferences_ = Factory()->NewPreferenceStore();
    return preferences_;
}

const PluginLibrary& Session::Library() {
    if (!library_) library_ = std::make_unique<PluginLibrary>(PluginLibrary::DefaultPath());
    return *library_;
}

const Plugin& Session::LoadPlugin() {
    if (!plugin_) {
        const PluginLibrary& library = Library();
        Plugin plugin = library.CreatePlugin(Factory());
        // The plug-in is configured before it is stored: if creation or Configure throws, plugin_
        // stays empty and the next call starts over.
        plugin.config->Configure(Preferences());
        plugin_ = std::make_unique<Plugin>(std::move(plugin));
    }
    return *plugin_;
}

}  // namespace corv::corvane
