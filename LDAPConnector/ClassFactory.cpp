// The library's entry points: its name, its version and the creation of its
// five classes by class id.

#include "CorvLdapSearch.h"

#include "directory/LDAPDirectorySearch.h"
#include "directory/LDAPSearchResult.h"
#include "directory/LDAPSearchResults.h"
#include "directory/StringCollection.h"
#include "forms/QtMessageService.h"
#include "forms/SettingsFormLauncher.h"
#include "plugin/MIPersonSearch.h"

#include <strings.h>

namespace {

// On load, the plug-in's message boxes become windows (standard error without a
// QApplication); a service the host or a test installed first stays in place.
const struct QtMessageServiceInstaller {
    QtMessageServiceInstaller() { corv::InstallQtMessageServiceIfNone(); }
} installQtMessageService;

// Class ids are UUID texts, which compare without regard to case.
bool sameId(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

std::shared_ptr<corv::Object> createObject(const char* classId,
                                           const std::shared_ptr<corv::HostObjectFactory>* host) {
    namespace clsid = corv::clsid;
    if (sameId(classId, clsid::MIPersonSearch)) {
        if (!host || !*host) return nullptr;
        return std::make_shared<corv::MIPersonSearch>(*host, corv::MakeSettingsFormLauncher());
    }
    if (sameId(classId, clsid::LDAPDirectorySearch)) return std::make_shared<corv::LDAPDirectorySearch>();
    if (sameId(classId, clsid::LDAPSearchResult)) return std::make_shared<corv::LDAPSearchResult>();
    if (sameId(classId, clsid::LDAPSearchResults)) return std::make_shared<corv::LDAPSearchResults>();
    if (sameId(classId, clsid::StringCollection)) return std::make_shared<corv::StringCollection>();
    return nullptr;
}

}  // namespace

extern "C" {

const char* CorvLdapSearch_LibraryName() { return "CorvLdapSearch"; }

const char* CorvLdapSearch_LibraryVersion() { return "1.0"; }

bool CorvLdapSearch_CreateObject(const char* classId, const std::shared_ptr<corv::HostObjectFactory>* host,
                                 std::shared_ptr<corv::Object>* out) {
    if (!out) return false;
    out->reset();
    if (!classId) return false;
    try {
        *out = createObject(classId, host);
    } catch (...) {
        out->reset();
    }
    return *out != nullptr;
}

void CorvLdapSearch_SetMessageService(const std::shared_ptr<corv::MessageService>* service) {
    corv::SetMessageService(service ? *service : nullptr);
}

}  // extern "C"
