#pragma once
// The directory query of the plug-in's settings, as the person search and the
// import both run it: the server, the bind account and the base DN from the
// settings, a subtree search, and every mapped attribute requested.

#include "directory/DirectoryClient.h"
#include "directory/LDAPDirectorySearch.h"
#include "plugin/PluginSettings.h"

#include <memory>
#include <string>

namespace corv {

// A query for `filter` through `client` (null: the libldap client).
std::shared_ptr<LDAPDirectorySearch> NewSettingsQuery(const PluginSettings& settings,
                                                      std::shared_ptr<DirectoryClient> client, std::string filter);

// The bind method a BindMethod setting names: Simple when empty. Any other
// text than kBindMethods (case ignored) raises errc::InvalidArgument.
BindMethod BindMethodOf(const std::string& setting);

// Requests every attribute setting in use (UniqueIdAttr .. StudentIDAttr, in
// the settings' order). Not de-duplicated: an attribute named by two settings
// is requested twice.
void AddMappedAttributes(const PluginSettings& settings, LDAPDirectorySearch& query);

}  // namespace corv
