/*
 * Builds the directory search that the plug-in's settings describe. NewSettingsQuery copies the
 * server, base DN, bind account and bind method onto a new LDAPDirectorySearch and then requests
 * the mapped attributes. A BindMethod setting that names no known method throws before any
 * attribute is added.
 */
#include "plugin/DirectoryQuery.h"

#include "host/AsciiCase.h"
#include "host/Error.h"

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
    query->SetBindMethod(BindMethodOf(settings.BindMethod));
    query->SetKeytabFile(settings.KeytabFile);
    AddMappedAttributes(settings, *query);
    return query;
}

// An empty setting counts as Simple, so a settings record written without a BindMethod still
// binds; "KERBEROS" matches kKerberosBind because case is ignored.
BindMethod BindMethodOf(const std::string& setting) {
    if (setting.empty() || EqualsIgnoringAsciiCase(setting, kSimpleBind)) return BindMethod::Simple;
    if (EqualsIgnoringAsciiCase(setting, kKerberosBind)) return BindMethod::Kerberos;
    throw Error(errc::InvalidArgument, kRuntimeSource,
                "The bind method \"" + setting + "\" is not known: the BindMethod setting takes " + kSimpleBind +
                    " or " + kKerberosBind + ".");
}

void AddMappedAttributes(const PluginSettings& settings, LDAPDirectorySearch& query) {
    const PluginSettings& s = settings;
    for (const std::string* name :
         {&s.UniqueIdAttr, &s.FirstNameAttr, &s.LastNameAttr, &s.PhoneAttr, &s.Phone2Attr, &s.Phone3Attr,
          &s.EmailAttr, &s.AddressAttr, &s.CityAttr, &s.StateAttr, &s.PostalCodeAttr, &s.MNUAttr, &s.SSNAttr,
          &s.StudentIDAttr}) {
        // A blank setting is skipped, so an unmapped field asks the directory for nothing.
        if (!name->empty()) query.AttributesToLoad().Add(*name);
    }
}

}  // namespace corv
