#pragma once
// The directory client behind LDAPDirectorySearch: one connection, one search,
// rows read forward only. The production client speaks LDAP through OpenLDAP's
// libldap (openldap/Client.h); tests of the logic above may script one.

#include "directory/Cancellation.h"
#include "directory/SearchMemory.h"
#include "directory/values/ValueText.h"
#include "host/AsciiCase.h"
#include "host/Error.h"
#include "host/ErrorNumbers.h"  // directory_failure: the failure classes a client reports
#include "host/Variant.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace corv {

// Field type codes of a row (ADO's numbering).
namespace field_type {
inline constexpr int Variant = 12;   // multi-valued: the value is an array
inline constexpr int WideText = 202; // single-valued text
}  // namespace field_type

// How deep a search goes below its base DN.
enum class DirectoryScope {
    Base,      // the base entry only
    OneLevel,  // the base's immediate children, not the base itself
    Subtree,   // the base and everything below it
};

// How the server writes the values of an attribute, given its name as the
// caller spells it (see ValueText.h); Text for a name the schema lacks.
using ValueFormOf = std::function<ValueForm(const std::string& attribute)>;

// How the client authenticates.
enum class BindMethod {
    Simple,    // bindDN and bindPassword, or anonymous when either is empty
    Kerberos,  // SASL GSSAPI: bindDN is the Kerberos principal (or empty), from keytabFile
               // or, without one, from the default credential cache
};

// One search as the client must run it.
struct DirectoryRequest {
    // "host", "host:port", or an ldap:// / ldaps:// URI; several: separated by
    // blanks. "ldap:///" or "ldaps:///" (no host): the servers that DNS lists
    // for the domain of a DN in the URI or, without one, of baseDN.
    std::string serverAddress;
    BindMethod bindMethod = BindMethod::Simple;
    std::string bindDN;                // Simple: explicit credentials only when both are non-empty
    std::string bindPassword;
    std::string keytabFile;            // Kerberos: a keytab file's path; empty: the default credential cache
    bool secureAuthentication = false; // TLS required before the bind
    std::string baseDN;
    std::string filter;
    // When set, the filter sent instead of `filter`, made once the server's
    // schema is known: for assertion values that depend on how the server
    // writes an attribute (a binary id is asserted as its bytes).
    std::function<std::string(const ValueFormOf&)> filterFor;
    std::vector<std::string> attributes;  // in requested order
    DirectoryScope scope = DirectoryScope::Subtree;
    int pageSize = 100;
    std::int32_t timeoutSeconds = 30;
    // Lets another thread stop the search (see Cancellation.h); null: it runs
    // until it ends or its timeout passes.
    std::shared_ptr<const Cancellation> cancellation;
    // What the search may hold (see SearchMemory.h), shared with the caller,
    // who charges what it builds from the entries. The client charges the
    // entry in hand. Null: the client gives the search a SearchMemory of its
    // own with the ceiling openldap::kSearchMemoryCeilingBytes.
    std::shared_ptr<SearchMemory> memory;
};

struct DirectoryField {
    std::string name;  // as requested
    int type = field_type::WideText;
    Variant value;     // text, an array of texts (type 12), or Null when absent;
                       // values of other syntaxes in their text form (ValueText.h)
};

// The text of a field as one value: the first of a multi-valued field's
// values (none raises 9), "" for Null. The result model reads the same text
// from the attribute the field becomes (AttributeValueToText); a field of the
// variant type whose value is not an array raises 13 in both.
inline std::string FieldText(const DirectoryField& field) {
    if (field.type == field_type::Variant && !field.value.isNull()) {
        const Variant::Array& values = field.value.array();
        if (values.empty()) raiseStandard(errc::SubscriptOutOfRange);
        return values.front().text();
    }
    return field.value.text();
}

// The current row read as one text per attribute, for a caller that needs a
// few texts of each entry and not the whole row.
class RowTexts {
public:
    // FieldText of the row's first field named `attribute` (ASCII case
    // ignored); a name the row lacks raises 5, as the result model's look-up
    // does.
    virtual std::string FirstText(std::string_view attribute) = 0;

protected:
    ~RowTexts() = default;
};

// Forward-only rows of one search.
class DirectoryRows : public RowTexts {
public:
    virtual ~DirectoryRows() = default;
    virtual bool AtEnd() = 0;
    virtual void MoveNext() = 0;
    virtual const std::vector<DirectoryField>& Fields() = 0;  // of the current row
    // The current row's fields handed over, so that a large value is not
    // copied on its way up; a client that can moves them out, and the row
    // then reads as having no fields. Never moves to the next row.
    virtual std::vector<DirectoryField> TakeFields() { return Fields(); }
    virtual void Close() = 0;
    // Reads Fields(); a client may answer without making the row's fields.
    std::string FirstText(std::string_view attribute) override {
        for (const DirectoryField& field : Fields())
            if (EqualsIgnoringAsciiCase(field.name, attribute)) return FieldText(field);
        raiseStandard(errc::InvalidArgument);
    }
};

class DirectoryClient {
public:
    virtual ~DirectoryClient() = default;
    // Connects, binds and starts the search; failures raise corv::Error with
    // one of the directory_failure numbers or a number of their own.
    virtual std::unique_ptr<DirectoryRows> Search(const DirectoryRequest& request) = 0;

    // A client for a run of searches, one after the other, with the same
    // server, credentials and TLS: they share one connection, opened by the
    // first search and closed when the returned client goes, and what the
    // client learnt over it (the server's schema). Each search keeps its own
    // timeout and cancellation. Null when the client cannot share a
    // connection; each search then opens its own.
    virtual std::shared_ptr<DirectoryClient> ShareConnection() { return nullptr; }
};

}  // namespace corv
