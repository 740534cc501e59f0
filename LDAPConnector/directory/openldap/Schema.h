#pragma once
// The attribute types of the server's schema, as the client needs them:
// which type a requested name means (names, aliases and OIDs, case ignored)
// whether the type is SINGLE-VALUE, and how its values are written as text
// (its syntax, inherited from its SUP type when it names none).

#include "directory/values/ValueText.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace corv::openldap {

class Connection;

struct AttributeType {
    std::string oid;
    bool singleValued = false;
    std::vector<std::string> names;
    std::string syntax;     // the syntax OID; empty when inherited
    std::string supertype;  // SUP: a name or OID; empty when none
};

class AttributeSchema {
public:
    // Reads the subschema entry that the root DSE names (subschemaSubentry).
    // A root DSE that names none, or a subschema entry that gives no
    // attribute types, fails with openldap_failure::Other: the names asked
    // for cannot be checked, which says nothing against them.
    static AttributeSchema Read(Connection& connection);

    // Adds one attributeTypes value; a value that does not parse is skipped.
    void Add(const std::string& definition);

    // The type named by an attribute name, alias or OID, case ignored;
    // options (";binary", ";lang-en") are not part of `name`. nullptr when unknown.
    const AttributeType* Find(std::string_view name) const;

    // How the values of `type` are written in rows (see ValueText.h).
    ValueForm FormOf(const AttributeType& type) const;

    bool Empty() const { return types_.empty(); }

private:
    std::vector<AttributeType> types_;
    std::unordered_map<std::string, std::size_t> byName_;  // lower-case name or OID -> types_ index
};

}  // namespace corv::openldap
