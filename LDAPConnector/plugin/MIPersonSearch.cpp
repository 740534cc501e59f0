#include "plugin/MIPersonSearch.h"

#include "directory/LDAPSearchResults.h"
#include "host/Error.h"
#include "host/MessageService.h"
#include "plugin/DirectoryQuery.h"
#include "plugin/FilterEscaping.h"
#include "plugin/SearchFilter.h"

#include <pugixml.hpp>

#include <exception>
#include <string_view>
#include <utility>

namespace corv {
namespace {

constexpr const char* kPluginName = "LDAP Name Importer";
constexpr const char* kDescription =
    "Integrates with Corvane's Master Index Person search to allow users to search for persons stored in an "
    "LDAP directory and automatically import the information into Corvane.";
constexpr const char* kDataSourceName = "LDAP";
constexpr const char* kDataSourceDescription = "Find and import persons stored in your LDAP directory server.";

constexpr const char* kNotConfiguredText = " has has not been configured. ";
constexpr const char* kConfigureHint = "Please configure your LDAP settings in Administration.";

constexpr const char* kNoSettingsWindow =
    "No settings window is available: this copy of the plug-in was loaded without one.";

bool isBlankOnly(std::string_view text) { return text.find_first_not_of(" \t") == std::string_view::npos; }

// Checked before the units that keep a reference to it are made.
std::shared_ptr<HostObjectFactory> requireHost(std::shared_ptr<HostObjectFactory> host) {
    if (!host) throw Error(errc::InvalidArgument, kRuntimeSource, "MIPersonSearch needs the host object factory.");
    return host;
}

}  // namespace

MIPersonSearch::MIPersonSearch(std::shared_ptr<HostObjectFactory> host, SettingsFormLauncher formLauncher)
    : host_(requireHost(std::move(host))), formLauncher_(std::move(formLauncher)) {}

MIPersonSearch::~MIPersonSearch() = default;

std::shared_ptr<Object> MIPersonSearch::Validate(const std::shared_ptr<PersonSearchParams>&) { return nullptr; }

std::shared_ptr<Object> MIPersonSearch::GetResultIcon() { return nullptr; }

std::string MIPersonSearch::Name() { return kPluginName; }

std::string MIPersonSearch::Description() { return kDescription; }

std::string MIPersonSearch::GetMenuCaption() { return kPluginName; }

std::string MIPersonSearch::DataSourceName() { return kDataSourceName; }

std::string MIPersonSearch::DataSourceDescription() { return kDataSourceDescription; }

void MIPersonSearch::Configure(const std::shared_ptr<PreferenceStore>& prefs) {
    prefs_ = prefs;
    if (!prefs_) throw Error(errc::ObjectNotSet, kRuntimeSource, "Configure was given no preference store.");
    // A failing read ends here: the fields read so far keep their new values.
    for (const PluginSetting& setting : kPluginSettings) {
        if (setting.isText()) {
            settings_.*setting.text = prefs_->ReadText(setting.key, "");
        } else {
            settings_.*setting.number = prefs_->ReadNumber(setting.key, 0);
        }
    }
}

void MIPersonSearch::DisplayConfigurationForm() {
    if (!formLauncher_) {
        ShowMessage(kNoSettingsWindow, MessageIcon::Exclamation);
        return;
    }
    // Before any Configure the form gets no store: it can show itself but stores nothing.
    formLauncher_(prefs_, *host_);
}

std::shared_ptr<pugi::xml_document> MIPersonSearch::FindRecords(const std::shared_ptr<PersonSearchParams>& oParams) {
    try {
        if (!prefs_) throw Error(errc::ObjectNotSet, kRuntimeSource, "The LDAP settings have not been loaded (no preference store).");
        if (!prefs_->ReadFlag(kIsConfiguredKey, false)) {
            ShowMessage(GetMenuCaption() + kNotConfiguredText + kConfigureHint, MessageIcon::Critical);
            return nullptr;
        }

        if (!oParams) throw Error(errc::ObjectNotSet, kRuntimeSource, "The search was given no criteria.");
        const std::string filter = BuildSearchFilter(*oParams, settings_, *host_);
        if (isBlankOnly(filter)) return nullptr;

        // Each entry is looked up and listed as it arrives, while the directory
        // prepares the next page; only the entry at hand and the list are held.
        // The four texts a result needs are read straight from the row: no
        // LDAPSearchResult is made. A failure on a later page drops the list
        // with everything in it. The list and the entry in hand count against
        // the search's memory ceiling.
        auto document = ResultListWriter::NewList();
        const auto query = NewQuery(filter);
        {
            ResultList list(resultList_, *document, query->Memory().get());
            query->SearchTexts([&](RowTexts& entry) {
                const std::string id = entry.FirstText(settings_.UniqueIdAttr);
                if (!ResultListWriter::CanList(id)) return;
                // An entry already imported stands for a person in the host's database.
                if (mapping_.IsImported(id)) return;
                list.Append([&entry](const std::string& attribute) { return entry.FirstText(attribute); });
            });
        }
        return document;
    } catch (...) {
        ShowMessage(describeFailure(std::current_exception(), "The search failed with an unknown error."),
                    MessageIcon::Critical);
    }
    return nullptr;
}

std::shared_ptr<LDAPDirectorySearch> MIPersonSearch::NewQuery(std::string filter) const {
    auto query = NewSettingsQuery(settings_, directoryClient_, std::move(filter));
    if (searchMemoryCeiling_) query->SetMemory(std::make_shared<SearchMemory>(*searchMemoryCeiling_));
    return query;
}

Variant MIPersonSearch::OpenRecord(const Variant& vKey) {
    Variant answer;
    try {
        const std::string key = vKey.text();
        if (mapping_.IsImported(key)) {
            answer = mapping_.GetMappedPersonNo(key);
            return answer;
        }

        const std::string& idAttribute = settings_.UniqueIdAttr;
        auto query = NewQuery(ExactKeyClause(idAttribute, key));
        // A binary id (objectGUID) is listed as text; the filter asserts its bytes.
        query->SetFilterFor([idAttribute, key](const ValueFormOf& formOf) {
            return KeyClause(idAttribute, key, formOf(idAttribute));
        });
        const auto results = query->Search();
        if (results->Count() == 0) {
            ShowMessage("Record not found. It may have been recently deleted.", MessageIcon::Information);
        } else if (results->Count() > 1) {
            ShowMessage("This record is ambiguous. There are similar records in the LDAP directory.",
                        MessageIcon::Critical);
        } else {
            const Variant personNo = importer_.CreatePersonFromEntry(*results->Item(1));
            if (!personNo.isEmpty()) {
                mapping_.AddMapping(personNo.toInt32(), key);
                answer = personNo;
            }
        }
    } catch (...) {
        ShowMessage(describeFailure(std::current_exception(),
                                    "The record could not be opened because of an unknown error."),
                    MessageIcon::Critical);
    }
    return answer;
}

void MIPersonSearch::IMIPersonBOHook_BeforeSave(const std::shared_ptr<IBusinessObject>&) {}

void MIPersonSearch::IMIPersonBOHook_AfterSave(const std::shared_ptr<IBusinessObject>&) {}

void MIPersonSearch::IMIPersonBOHook_BeforeDelete(const std::shared_ptr<IBusinessObject>&) {}

// Errors reach the host.
void MIPersonSearch::IMIPersonBOHook_AfterDelete(const std::shared_ptr<IBusinessObject>& bo) {
    hooks_.AfterDelete(*bo);
}

}  // namespace corv
