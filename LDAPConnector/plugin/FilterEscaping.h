#pragma once
// How the plug-in writes a value into an LDAP filter. Two rules, one per kind
// of filter:
//   - a search clause keeps "*" as the user's wildcard: "(", ")", "\" and NUL
//     are escaped (EscapeFilterValue) and each run of "*" is written as one;
//   - an exact key (the unique id an opened result is read back by) must match
//     one entry literally, so "*" is escaped as well.
// Neither fails on any text; UTF-8 passes through unchanged.
//
// A key of an attribute whose values are binary (an objectGUID) is the text
// form of its bytes (ValueText.h); the filter asserts the bytes themselves,
// each written as \xx (KeyClause).

#include "directory/values/ValueText.h"

#include <string>
#include <string_view>

namespace corv {

// "(attribute=value)" with the value under the search-clause rule.
std::string SearchClause(const std::string& attribute, std::string_view value);

// "(attribute=key)" with the key under the exact-key rule.
std::string ExactKeyClause(const std::string& attribute, std::string_view key);

// "(attribute=key)" for an attribute whose values have `form`: a binary
// attribute's key read back into its bytes, every byte escaped; a key that is
// no text of that form matches no entry, as a key of no entry should. Other
// forms as ExactKeyClause.
std::string KeyClause(const std::string& attribute, std::string_view key, ValueForm form);

// Every byte as \xx (lower-case hexadecimal).
std::string EscapeEveryByte(std::string_view bytes);

// The exact-key rule: "*", "(", ")", "\" and NUL as \2a, \28, \29, \5c, \00.
std::string EscapeExactFilterValue(std::string_view value);

// Two or more "*" in a row match what one does, and libldap refuses the empty
// substring between them ("Sm**th", a short phone's "**1234*"): each run
// becomes one "*".
std::string OneWildcardPerRun(std::string value);

}  // namespace corv
