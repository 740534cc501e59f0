// The libldap directory client (first cut: connect, bind, one paged search).
#include "directory/DirectoryClient.h"

#include "host/Error.h"
#include "host/Utf8.h"

#include <ldap.h>

#include <memory>
#include <string>
#include <vector>

namespace corv {
namespace {

constexpr const char* kSource = "LDAP client";

// ldap_unbind_ext also frees the handle, so LdapHandle ends the session on every exit, a thrown
// Error included.
struct LdapDeleter {
    void operator()(LDAP* ld) const { ldap_unbind_ext(ld, nullptr, nullptr); }
};
struct MessageDeleter {
    void operator()(LDAPMessage* msg) const { ldap_msgfree(msg); }
};
using LdapHandle = std::unique_ptr<LDAP, LdapDeleter>;
using MessageHandle = std::unique_ptr<LDAPMessage, MessageDeleter>;

// Throws libldap's text for rc under a directory failure number. Credential and access codes give
// PermissionDenied, bad or missing DNs and unreachable servers give ObjectNotFound, and any other
// code gives GeneralFailure.
[[noreturn]] void raise(int rc) {
    std::int32_t number = directory_failure::GeneralFailure;
    switch (rc) {
    case LDAP_INVALID_CREDENTIALS:
    case LDAP_INAPPROPRIATE_AUTH:
    case LDAP_INSUFFICIENT_ACCESS:
        number = directory_failure::PermissionDenied;
        break;
    case LDAP_NO_SUCH_OBJECT:
    case LDAP_INVALID_DN_SYNTAX:
    case LDAP_SERVER_DOWN:
    case LDAP_CONNECT_ERROR:
        number = directory_failure::ObjectNotFound;
        break;
    default:
        break;
    }
    throw Error(number, kSource, ldap_err2string(rc));
}

void check(int rc) {
    if (rc != LDAP_SUCCESS) raise(rc);
}

std::string toUri(const std::string& address) {
    if (address.rfind("ldap://", 0) == 0 || address.rfind("ldaps://", 0) == 0) return address;
    return "ldap://" + address;
}

// The rows are held wholly in memory. Fields throws std::out_of_range once past the last row, and
// Close has nothing to release.
class CollectedRows : public DirectoryRows {
public:
    explicit CollectedRows(std::vector<std::vector<DirectoryField>> rows) : rows_(std::move(rows)) {}
    bool AtEnd() override { return position_ >= rows_.size(); }
    void MoveNext() override { ++position_; }
    const std::vector<DirectoryField>& Fields() override { return rows_.at(position_); }
    void Close() override {}

private:
    std::vector<std::vector<DirectoryField>> rows_;
    std::size_t position_ = 0;
};

class OpenLdapClient : public DirectoryClient {
public:
    std::unique_ptr<DirectoryRows> Search(const DirectoryRequest& request) override {
        LDAP* raw = nullptr;
        check(ldap_initialize(&raw, toUri(request.serverAddress).c_str()));
        // From here on, every failing check unbinds the session before the Error leaves.
        LdapHandle ld(raw);
        int version = LDAP_VERSION3;
        check(ldap_set_option(ld.get(), LDAP_OPT_PROTOCOL_VERSION, &version));
        check(ldap_set_option(ld.get(), LDAP_OPT_REFERRALS, LDAP_OPT_OFF));
        if (request.secureAuthentication && toUri(request.serverAddress).rfind("ldap://", 0) == 0)
            check(ldap_start_tls_s(ld.get(), nullptr, nullptr));
        berval credentials{};
        const char* dn = nullptr;
        // An authenticated simple bind needs both a DN and a password; otherwise a null DN and
        // empty credentials make the bind anonymous.
        if (!request.bindDN.empty() && !request.bindPassword.empty()) {
            dn = request.bindDN.c_str();
            credentials.bv_val = const_cast<char*>(request.bindPassword.data());
            credentials.bv_len = request.bindPassword.size();
        }
        check(ldap_sasl_bind_s(ld.get(), dn, LDAP_SASL_SIMPLE, &credentials, nullptr, nullptr, nullptr));

        // libldap takes a null-terminated array, and its pointers point into request.attributes.
        std::vector<char*> attrs;
        for (const auto& name : request.attributes) attrs.push_back(const_cast<char*>(name.c_str()));
        attrs.push_back(nullptr);
        // Any text but "base" or "onelevel", empty text included, searches the whole subtree.
        int scope = request.scope == "base" ? LDAP_SCOPE_BASE
                    : request.scope == "onelevel" ? LDAP_SCOPE_ONELEVEL
                                                  : LDAP_SCOPE_SUBTREE;
        LDAPMessage* result = nullptr;
        // An empty filter is passed as null, and no size limit is set.
        check(ldap_search_ext_s(ld.get(), request.baseDN.c_str(), scope,
                                request.filter.empty() ? nullptr : request.filter.c_str(), attrs.data(), 0,
                                nullptr, nullptr, nullptr, LDAP_NO_LIMIT, &result));
        // Frees the whole answer on return or on a throw.
        MessageHandle owned(result);
        std::vector<std::vector<DirectoryField>> rows;
        for (LDAPMessage* entry = ldap_first_entry(ld.get(), result); entry;
             entry = ldap_next_entry(ld.get(), entry)) {
            std::vector<DirectoryField> fields;
            // Each row gets one field per requested name, in request order. An attribute the entry
            // lacks stays Null; otherwise only its first value is kept, passed through
            // utf8::repair.
            for (const auto& name : request.attributes) {
                DirectoryField field{name, field_type::WideText, Variant::null()};
                berval** values = ldap_get_values_len(ld.get(), entry, name.c_str());
                if (values && values[0]) field.value = utf8::repair({values[0]->bv_val, values[0]->bv_len});
                ldap_value_free_len(values);
                fields.push_back(std::move(field));
            }
            rows.push_back(std::move(fields));
        }
        return std::make_unique<CollectedRows>(std::move(rows));
    }
};

}  // namespace

// Each call makes a new client with no state of its own, and each Search opens and binds its own
// session.
std::shared_ptr<DirectoryClient> MakeOpenLdapClient() { return std::make_shared<OpenLdapClient>(); }

}  // namespace corv
