#pragma once
// MIPersonSearch: the one object the host creates and talks to. It carries the
// plug-in's identity texts, keeps the host's preference store and the settings
// record read from it, runs the person search (FindRecords), opens a found
// entry as a host person (OpenRecord), and receives the person hooks. The work
// itself is done by the units it composes: SearchFilter, DirectoryQuery,
// ResultListWriter, MappingTable, PersonImport and PersonHooks. Here each
// call meets the host: errors become message boxes where the host expects no
// error.
//
// Calls arrive one at a time on the host's thread; the person object's save
// events arrive inside Save, on the same thread.

#include "directory/DirectoryClient.h"
#include "host/HostObjects.h"
#include "host/PluginInterfaces.h"
#include "plugin/MappingTable.h"
#include "plugin/PersonHooks.h"
#include "plugin/PersonImport.h"
#include "plugin/PluginSettings.h"
#include "plugin/ResultListWriter.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace corv {

class LDAPDirectorySearch;

// Opens the settings window modally over a preference store (may be null) and
// returns when it closes. Supplied by the library, which links the window;
// the plug-in logic itself does not depend on a GUI toolkit.
using SettingsFormLauncher =
    std::function<void(const std::shared_ptr<PreferenceStore>&, HostObjectFactory&)>;

class MIPersonSearch : public Object,
                       public IPlugin,
                       public ISupportsLinking,
                       public IMIPersonSearchPlugin,
                       public IPluginConfig,
                       public ISearchPluginMetadata,
                       public IMIPersonBOHook {
public:
    explicit MIPersonSearch(std::shared_ptr<HostObjectFactory> host,
                            SettingsFormLauncher formLauncher = nullptr);
    ~MIPersonSearch() override;

    // IMIPersonSearchPlugin
    std::shared_ptr<Object> Validate(const std::shared_ptr<PersonSearchParams>& oParams) override;
    std::shared_ptr<pugi::xml_document> FindRecords(const std::shared_ptr<PersonSearchParams>& oParams) override;
    Variant OpenRecord(const Variant& vKey) override;
    std::shared_ptr<Object> GetResultIcon() override;
    std::string Name() override;
    std::string Description() override;

    // IPluginConfig
    void Configure(const std::shared_ptr<PreferenceStore>& prefs) override;
    void DisplayConfigurationForm() override;
    std::string GetMenuCaption() override;

    // ISearchPluginMetadata
    std::string DataSourceName() override;
    std::string DataSourceDescription() override;

    // IMIPersonBOHook
    void IMIPersonBOHook_BeforeSave(const std::shared_ptr<IBusinessObject>& bo) override;
    void IMIPersonBOHook_AfterSave(const std::shared_ptr<IBusinessObject>& bo) override;
    void IMIPersonBOHook_BeforeDelete(const std::shared_ptr<IBusinessObject>& bo) override;
    void IMIPersonBOHook_AfterDelete(const std::shared_ptr<IBusinessObject>& bo) override;

    // The settings record as the last Configure read it (read only).
    const PluginSettings& Settings() const { return settings_; }

    // The directory client of every query this object makes; null (the
    // default) means the libldap client. Tests of the logic may script one.
    void SetDirectoryClient(std::shared_ptr<DirectoryClient> client) { directoryClient_ = std::move(client); }
    // The most one search or import may hold (see SearchMemory.h):
    // openldap::kSearchMemoryCeilingBytes unless set. Tests lower it.
    void SetSearchMemoryCeiling(std::size_t bytes) { searchMemoryCeiling_ = bytes; }

private:
    // A query of the settings, with the search memory ceiling when one was set.
    std::shared_ptr<LDAPDirectorySearch> NewQuery(std::string filter) const;

    std::shared_ptr<HostObjectFactory> host_;
    SettingsFormLauncher formLauncher_;
    std::shared_ptr<DirectoryClient> directoryClient_;
    std::optional<std::size_t> searchMemoryCeiling_;
    std::shared_ptr<PreferenceStore> prefs_;
    PluginSettings settings_;
    // The units read settings_ and *host_ at each call.
    MappingTable mapping_{*host_};
    ResultListWriter resultList_{settings_};
    PersonImporter importer_{settings_, *host_};
    PersonHooks hooks_{mapping_};
};

}  // namespace corv
