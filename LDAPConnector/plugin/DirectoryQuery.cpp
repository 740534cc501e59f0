#include "plugin/DirectoryQuery.h"

#include <utility>

namespace corv {

std::shared_ptr<LDAPDirectorySearch> NewSettingsQuery(const PluginSettings& settings,
                                                      std::shared_ptr<DirectoryClient> client, std::string filter) {
    auto query = std::make_shared<LDAPDirectorySearch>(std::move(client));
    query->SetServerAddress(settings.ServerAddress);
    query->SetBaseSearchDN(settings.BaseDN);
    query->SetFilter(std::move(filter));
    query->SetBindDN(settings.BindUsername);
    query->SetBindPassword(settings.BindPassword);
    AddMappedAttributes(settings, *query);
    return query;
}

void AddMappedAttributes(const PluginSettings& settings, LDAPDirectorySearch& query) {
    const PluginSettings& s = settings;
    for (const std::string* name :
         {&s.UniqueIdAttr, &s.FirstNameAttr, &s.LastNameAttr, &s.PhoneAttr, &s.Phone2Attr, &s.Phone3Attr,
          &s.EmailAttr, &s.AddressAttr, &s.CityAttr, &s.StateAttr, &s.PostalCodeAttr, &s.MNUAttr, &s.SSNAttr,
          &s.StudentIDAttr}) {
        if (!name->empty()) query.AttributesToLoad().Add(*name);
    }
}

}  // namespace corv
