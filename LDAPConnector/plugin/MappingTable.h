#pragma once
// Which directory entry was imported as which host person: the host table
// LdapPersonSearch_MappingTable (PersonNo, LdapId), reached only through the
// host's data access object (a new one per call). Every LdapId goes through
// the host's SqlText; the plug-in adds no quotes and no escaping of its own.
// Database failures reach the caller unchanged.

#include "host/HostObjects.h"

#include <cstdint>
#include <string>

namespace corv {

class MappingTable {
public:
    // `host` must outlive the table.
    explicit MappingTable(HostObjectFactory& host) : host_(host) {}

    // True when at least one row holds the id.
    bool IsImported(const std::string& ldapId) const;
    // The PersonNo of the id's row as the host answers it (Null when none).
    Variant GetMappedPersonNo(const std::string& ldapId) const;
    void AddMapping(std::int32_t personNo, const std::string& ldapId) const;
    // Deletes every row of the person; none is no error.
    void RemoveMapping(std::int32_t personNo) const;

private:
    HostObjectFactory& host_;
};

}  // namespace corv
