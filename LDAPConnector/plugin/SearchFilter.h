#pragma once
// The person search's LDAP filter, built from the host's criteria and the
// attribute settings:
//   - an AND group, in this order: first name, last name (both always used,
//     even with an empty setting), then address, city, state, postal code,
//     SSN and student id, each only when its setting names an attribute;
//   - an OR group: the one phone number against each phone attribute in use.
// The state criterion is a value number of the states code table, looked up
// through the host's code tables; the SSN gets the mask "###-##-####"; the
// phone the mask "###-###-####" with wildcards for its dashes and a trailing
// one. Values are written under the search-clause rule (FilterEscaping.h).
//
//   const std::string filter = BuildSearchFilter(criteria, settings, host);
//   // "(&(givenName=John)(sn=Sm*))"; "" when no criterion makes a clause

#include "host/HostObjects.h"
#include "plugin/PluginSettings.h"

#include <string>
#include <vector>

namespace corv {

// The filter, or "" when no criterion makes a clause. The code tables are
// created only when a state is given; an unknown state raises 94.
std::string BuildSearchFilter(PersonSearchParams& criteria, const PluginSettings& settings, HostObjectFactory& host);

// The clauses joined; wrapped as "(" + op + ... + ")" when there are two or
// more, empty ones counted.
std::string CombineClauses(const std::vector<std::string>& clauses, const std::string& op);

}  // namespace corv
