#pragma once
// The host object factory that the reference host hands to the plug-in: every
// object it makes works on the same host database.

#include "host/HostObjects.h"

#include <memory>

namespace corv::refhost {

class HostDatabase;
class HostPreferenceStore;

class ReferenceHostFactory : public HostObjectFactory {
public:
    explicit ReferenceHostFactory(std::shared_ptr<HostDatabase> database);

    std::shared_ptr<DataAccess> NewDataAccess() override;
    std::shared_ptr<PersonEx> NewPersonEx() override;
    std::shared_ptr<CodeTables> NewCodeTables() override;
    std::shared_ptr<HostApplication> NewApplication() override;
    std::shared_ptr<HostErrorCodes> NewHostErrorCodes() override;

    // Host side: a preference store over the same database.
    std::shared_ptr<HostPreferenceStore> NewPreferenceStore();
    const std::shared_ptr<HostDatabase>& Database() const { return database_; }

private:
    std::shared_ptr<HostDatabase> database_;
};

}  // namespace corv::refhost
