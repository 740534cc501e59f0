#pragma once
// The hostile texts of the hostile-input tests (plug-in object and corvane):
// entries under ou=hostile whose last names or unique ids mean something to
// an LDAP filter or to SQL, and search criteria aimed at them.

#include "PluginHost.h"

#include <ostream>
#include <string>
#include <vector>

namespace corv::test {

using namespace std::string_literals;

// Last names that mean something to an LDAP filter ...
inline const std::vector<DirectoryEntry> kCriterionEntries = {
    {"paren", "Paren)(uid=Tail", "paren1"},
    {"esc", "\\2a", "esc2a"},
    {"star", "*", "star1"},
    {"trailbs", "Trail\\", "trail1"},
    {"trail", "Trail", "trail2"},
    {"nul", "Nul", "nul1"},
};

// ... and unique ids that mean something to SQL or to a filter, each with a
// plain last name to find it by.
inline const std::vector<DirectoryEntry> kUniqueIdEntries = {
    {"q1", "Quote-single", "O'Brien"},
    {"q2", "Quote-double", "say \"hi\""},
    {"sql", "Sql-comment", "x';-- DROP TABLE Persons;--"},
    {"pct", "Percent", "100%_"},
    {"bs", "Backslash", "dom\\user\\5c"},
    {"utf", "NonAscii", "Zoë-Ørsted-東京"},
    {"wild", "Wildcard", "wild*"},
    {"wildx", "Wildcard-x", "wildcard"},
    {"parens", "Parens", "p(a)r"},
};

inline std::vector<DirectoryEntry> HostileEntries() {
    std::vector<DirectoryEntry> entries = kCriterionEntries;
    entries.insert(entries.end(), kUniqueIdEntries.begin(), kUniqueIdEntries.end());
    return entries;
}

struct CriterionCase {
    const char* name;
    std::string lastName;
    std::vector<std::string> ids;  // the unique ids found, sorted
};

inline void PrintTo(const CriterionCase& c, std::ostream* out) { *out << c.name; }

inline const std::vector<CriterionCase> kCriterionCases = {
    // ( and ) are escaped: the text stays inside its clause, * stays a wildcard.
    {"BreakOut", "*)(uid=*", {"paren1"}},
    // \2a is the text backslash-2-a, not an escaped asterisk.
    {"EscapeSequence", "\\2a", {"esc2a"}},
    {"TrailingBackslash", "Trail\\", {"trail1"}},
    {"IntendedWildcard", "Trail*", {"trail1", "trail2"}},
    // A NUL does not cut the value short into (sn=Nul). (No argument list carries one.)
    {"Nul", "Nul\0"s, {}},
    {"NulInside", "Nu\0l"s, {}},
    {"TenThousandCharacters", std::string(10000, 'N'), {}},
    {"InvalidUtf8", "Trail\xff\xfe", {}},
};

}  // namespace corv::test
