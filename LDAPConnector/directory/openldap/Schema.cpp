#include "directory/openldap/Schema.h"

#include "directory/openldap/Connection.h"
#include "directory/openldap/Failures.h"
#include "directory/openldap/Handles.h"
#include "host/Error.h"
#include "host/AsciiCase.h"

#include <ldap.h>
#include <ldap_schema.h>

#include <algorithm>
#include <cctype>
#include <utility>

namespace corv::openldap {
namespace {

constexpr const char* kSubschemaSubentry = "subschemaSubentry";
constexpr const char* kAttributeTypes = "attributeTypes";
// Servers write their schema loosely (quoted OIDs, descriptors for OIDs, fields out of order).
constexpr unsigned kParseFlags = LDAP_SCHEMA_ALLOW_ALL;

}  // namespace

AttributeSchema AttributeSchema::Read(Connection& connection) {
    std::vector<std::string> subentry = connection.ReadAttribute("", kSubschemaSubentry, Stage::Schema);
    if (subentry.empty())
        throw Error(openldap_failure::Other, openldap_failure::kSource,
                    "Reading the schema of " + connection.Uri() +
                        " failed: the server does not name its schema (no subschemaSubentry)");
    AttributeSchema schema;
    for (const auto& definition : connection.ReadAttribute(subentry.front(), kAttributeTypes, Stage::Schema))
        schema.Add(definition);
    // An entry the bind user may not read comes back as no entry at all; that
    // says nothing about the names asked for.
    if (schema.Empty())
        throw Error(openldap_failure::Other, openldap_failure::kSource,
                    "Reading the schema of " + connection.Uri() + " failed: no attribute types could be read from " +
                        ServerText(subentry.front()));
    return schema;
}

void AttributeSchema::Add(const std::string& definition) {
    int code = 0;
    const char* end = nullptr;
    // A definition that does not parse is skipped, whatever `code` says.
    AttributeTypeHandle parsed(ldap_str2attributetype(definition.c_str(), &code, &end, kParseFlags));
    if (!parsed || !parsed->at_oid) return;
    std::size_t index = types_.size();
    AttributeType type{parsed->at_oid, parsed->at_single_value != 0, {}, parsed->at_syntax_oid ? parsed->at_syntax_oid : "",
                       parsed->at_sup_oid ? parsed->at_sup_oid : ""};
    for (char** name = parsed->at_names; name && *name; ++name) type.names.emplace_back(*name);
    types_.push_back(std::move(type));
    byName_.emplace(ToAsciiLower(parsed->at_oid), index);
    for (const auto& name : types_.back().names) byName_.emplace(ToAsciiLower(name), index);
}

ValueForm AttributeSchema::FormOf(const AttributeType& type) const {
    // A type without a syntax takes its supertype's; a chain that loops or
    // ends at an unknown type is text.
    constexpr int kMaxSupertypes = 16;
    const AttributeType* holder = &type;
    for (int depth = 0; holder->syntax.empty() && depth < kMaxSupertypes; ++depth) {
        holder = holder->supertype.empty() ? nullptr : Find(holder->supertype);
        if (!holder) return ValueForm::Text;
    }
    return FormOfType(holder->syntax, type.names);
}

const AttributeType* AttributeSchema::Find(std::string_view name) const {
    auto found = byName_.find(ToAsciiLower(name));
    return found == byName_.end() ? nullptr : &types_[found->second];
}

}  // namespace corv::openldap
