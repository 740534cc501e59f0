// A host in miniature, built against an installed CorvLdapSearch: it creates
// the plug-in object through the library's entry point and prints its name.
// Built twice by install_test.sh, through find_package and through pkg-config.

#include <CorvLdapSearch/CorvLdapSearch.h>

#include <iostream>
#include <memory>

namespace {

// Name() needs no host object; a host that runs searches returns real ones.
class NoHostObjects : public corv::HostObjectFactory {
public:
    std::shared_ptr<corv::DataAccess> NewDataAccess() override { return nullptr; }
    std::shared_ptr<corv::PersonEx> NewPersonEx() override { return nullptr; }
    std::shared_ptr<corv::CodeTables> NewCodeTables() override { return nullptr; }
    std::shared_ptr<corv::HostApplication> NewApplication() override { return nullptr; }
    std::shared_ptr<corv::HostErrorCodes> NewHostErrorCodes() override { return nullptr; }
};

}  // namespace

int main() {
    const std::shared_ptr<corv::HostObjectFactory> host = std::make_shared<NoHostObjects>();
    std::shared_ptr<corv::Object> object;
    if (!CorvLdapSearch_CreateObject(corv::clsid::MIPersonSearch, &host, &object)) {
        std::cerr << "CorvLdapSearch_CreateObject failed\n";
        return 1;
    }
    auto plugin = std::dynamic_pointer_cast<corv::IMIPersonSearchPlugin>(object);
    auto metadata = std::dynamic_pointer_cast<corv::ISearchPluginMetadata>(object);
    if (!plugin || !metadata) {
        std::cerr << "the plug-in object lacks a host interface\n";
        return 1;
    }
    std::cout << CorvLdapSearch_LibraryName() << ' ' << CorvLdapSearch_LibraryVersion() << ": " << plugin->Name()
              << " (data source " << metadata->DataSourceName() << ")\n";
    return 0;
}
