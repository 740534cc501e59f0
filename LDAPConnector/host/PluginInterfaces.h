#pragma once
// The host's plug-in core interfaces that the plug-in object implements,
// members in slot order.

#include "HostObjects.h"
#include "Variant.h"

#include <memory>
#include <string>

namespace pugi {
class xml_document;
}

namespace corv {

class IPlugin {
public:
    virtual ~IPlugin() = default;
};

class ISupportsLinking {
public:
    virtual ~ISupportsLinking() = default;
};

class IMIPersonSearchPlugin {
public:
    virtual ~IMIPersonSearchPlugin() = default;
    virtual std::shared_ptr<Object> Validate(const std::shared_ptr<PersonSearchParams>& oParams) = 0;
    // The result list document, or null when there is none to show.
    virtual std::shared_ptr<pugi::xml_document> FindRecords(const std::shared_ptr<PersonSearchParams>& oParams) = 0;
    // The host person number for a result's key, or Empty.
    virtual Variant OpenRecord(const Variant& vKey) = 0;
    virtual std::shared_ptr<Object> GetResultIcon() = 0;
    virtual std::string Name() = 0;
    virtual std::string Description() = 0;
};

class IPluginConfig {
public:
    virtual ~IPluginConfig() = default;
    virtual void Configure(const std::shared_ptr<PreferenceStore>& prefs) = 0;
    virtual void DisplayConfigurationForm() = 0;
    virtual std::string GetMenuCaption() = 0;
};

class ISearchPluginMetadata {
public:
    virtual ~ISearchPluginMetadata() = default;
    virtual std::string DataSourceName() = 0;
    virtual std::string DataSourceDescription() = 0;
};

// Called by the host around saving and deleting persons.
class IMIPersonBOHook {
public:
    virtual ~IMIPersonBOHook() = default;
    virtual void IMIPersonBOHook_BeforeSave(const std::shared_ptr<IBusinessObject>& bo) = 0;
    virtual void IMIPersonBOHook_AfterSave(const std::shared_ptr<IBusinessObject>& bo) = 0;
    virtual void IMIPersonBOHook_BeforeDelete(const std::shared_ptr<IBusinessObject>& bo) = 0;
    virtual void IMIPersonBOHook_AfterDelete(const std::shared_ptr<IBusinessObject>& bo) = 0;
};

}  // namespace corv
