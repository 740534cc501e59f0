#pragma once
// MIPersonSearch: the one object the host creates and talks to. It carries the
// plug-in's identity texts, keeps the host's preference store and the settings
// record read from it, runs the person search (FindRecords), opens a found
// entry as a host person (OpenRecord), and receives the person hooks.
//
// Calls arrive one at a time on the host's thread; the person object's save
// events arrive inside Save, on the same thread.

#include "directory/DirectoryClient.h"
#include "directory/LDAPDirectorySearch.h"
#include "directory/LDAPSearchResult.h"
#include "host/HostObjects.h"
#include "host/PluginInterfaces.h"
#include "plugin/PluginSettings.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pugi {
class xml_document;
class xml_node;
}

namespace corv {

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
                       public IMIPersonBOHook,
                       private PersonExEvents {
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

private:
    // Tests reach the private operations (filter building, mapping table) through this.
    friend class MIPersonSearchTestAccess;

    // The text of one attribute value: a multi-valued attribute gives its first
    // value (an empty one raises 9), Null and Empty give "".
    static std::string AttributeValueToText(const Variant& value);
    // Person search
    std::string BuildSearchFilter(PersonSearchParams& oParams);
    // The clauses joined; wrapped as "(" + op + ... + ")" when there are two or more.
    static std::string CombineClauses(const std::vector<std::string>& clauses, const std::string& op);
    void AddMappedAttributes(LDAPDirectorySearch& query) const;
    std::shared_ptr<LDAPDirectorySearch> NewQuery() const;
    // Result list document
    static std::string EmptyResultsXml();
    static std::string ResultXmlTemplate();
    // A Result element for the entry, appended as the last child of the owner's document element.
    pugi::xml_node BuildResultNode(const LDAPSearchResult& entry, pugi::xml_document& owner) const;
    // Mapping table
    bool IsImported(const std::string& ldapId);
    Variant GetMappedPersonNo(const std::string& ldapId);
    void AddMapping(std::int32_t personNo, const std::string& ldapId);
    void RemoveMapping(std::int32_t personNo);
    // Person import
    Variant CreatePersonFromEntry(const LDAPSearchResult& entry);
    // The text of an entry's attribute, or `defaultValue` when the entry lacks
    // it or its text is empty or spaces only (tabs count as text).
    static Variant GetAttributeValue(const LDAPSearchResult& entry, const std::string& name,
                                     const Variant& defaultValue);

    // PersonExEvents: the save events of m_personEx.
    void AgeConflict(bool& cancel) override;
    void SaveCompleted(const Variant& vMessages) override;
    void SaveFailed(const Variant& vErr) override;

    std::shared_ptr<HostObjectFactory> host_;
    SettingsFormLauncher formLauncher_;
    std::shared_ptr<DirectoryClient> directoryClient_;
    std::shared_ptr<PreferenceStore> prefs_;
    PluginSettings settings_;
    std::shared_ptr<PersonEx> m_personEx;
    bool m_saveSucceeded = false;
};

}  // namespace corv
