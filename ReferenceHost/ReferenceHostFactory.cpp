/*
 * Makes the host objects for the plug-in; each call returns a new object that shares the factory's
 * database pointer, so all of them work over one connection. The error-code object is the one made
 * without it.
 */
#include "ReferenceHostFactory.h"

#include "HostCodeTables.h"
#include "HostDataAccess.h"
#include "HostPerson.h"
#include "HostPreferenceStore.h"
#include "HostServices.h"

namespace corv::refhost {

ReferenceHostFactory::ReferenceHostFactory(std::shared_ptr<HostDatabase> database) : database_(std::move(database)) {}

// Each call makes a separate object; the factory keeps none of them.
std::shared_ptr<DataAccess> ReferenceHostFactory::NewDataAccess() { return std::make_shared<HostDataAccess>(database_); }

std::shared_ptr<PersonEx> ReferenceHostFactory::NewPersonEx() { return std::make_shared<HostPerson>(database_); }

std::shared_ptr<CodeTables> ReferenceHostFactory::NewCodeTables() { return std::make_shared<HostCodeTables>(database_); }

std::shared_ptr<HostApplication> ReferenceHostFactory::NewApplication() {
    return std::make_shared<ReferenceHostApplication>(database_);
}

std::shared_ptr<HostErrorCodes> ReferenceHostFactory::NewHostErrorCodes() {
    return std::make_shared<ReferenceHostErrorCodes>();
}

std::shared_ptr<HostPreferenceStore> ReferenceHostFactory::NewPreferenceStore() {
    return std::make_shared<HostPreferenceStore>(database_);
}

}  // namespace corv::refhost
