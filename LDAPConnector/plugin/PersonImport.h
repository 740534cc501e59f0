#pragma once
// The host person built from a directory entry: a new person object from the
// host, its Person, Names and Addresses records filled from the mapped
// attributes (texts cut to the length each field takes, the SSN and postal
// code as digits, phones normalised, the state through the states code table),
// then saved. The importer listens to the save events of the latest person
// object only, and to none once it is gone.
//
//   PersonImporter importer(settings, host);
//   const Variant personNo = importer.CreatePersonFromEntry(entry);  // Empty when the save failed

#include "directory/LDAPSearchResult.h"
#include "host/HostObjects.h"
#include "plugin/PersonHooks.h"
#include "plugin/PluginSettings.h"

#include <memory>
#include <string>

namespace corv {

class PersonImporter {
public:
    // `settings` and `host` must outlive the importer.
    PersonImporter(const PluginSettings& settings, HostObjectFactory& host) : settings_(settings), host_(host) {}
    ~PersonImporter();
    PersonImporter(const PersonImporter&) = delete;
    PersonImporter& operator=(const PersonImporter&) = delete;

    // Creates and saves the person; its PersonNo, or Empty after "Could not
    // save record." was shown. Errors of the host's objects reach the caller.
    Variant CreatePersonFromEntry(const LDAPSearchResult& entry);

    // The text of an entry's attribute, or `defaultValue` when the entry lacks
    // it or its text is empty or spaces only (tabs count as text).
    static Variant GetAttributeValue(const LDAPSearchResult& entry, const std::string& name,
                                     const Variant& defaultValue);

private:
    const PluginSettings& settings_;
    HostObjectFactory& host_;
    std::shared_ptr<PersonEx> m_personEx;
    SaveOutcome saveOutcome_;
};

}  // namespace corv
