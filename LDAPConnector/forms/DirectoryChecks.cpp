/*
 * Runs the settings window's directory checks as single reads of the base DN entry through
 * LDAPDirectorySearch, each asking for one attribute with the stored connection values and
 * cancellation. The attribute check reuses one shared connection for every name and turns
 * BadAttributeError into the refused name's position.
 */
#include "DirectoryChecks.h"

#include "directory/LDAPDirectorySearch.h"
#include "directory/openldap/Client.h"
#include "host/Error.h"

#include <utility>

namespace corv {

// A null client is replaced by the libldap client, so client_ is never null after construction.
DirectoryChecks::DirectoryChecks(std::shared_ptr<DirectoryClient> client, ConnectionValues values,
                                 std::shared_ptr<const Cancellation> cancellation)
    : client_(client ? std::move(client) : MakeOpenLdapClient()),
      values_(std::move(values)),
      cancellation_(std::move(cancellation)) {}

void DirectoryChecks::ReadBaseEntry(const std::shared_ptr<DirectoryClient>& client, const std::string& attribute) const {
    LDAPDirectorySearch query(client);
    query.SetServerAddress(values_.serverAddress);
    query.SetBindDN(values_.bindDN);
    query.SetBindPassword(values_.bindPassword);
    query.SetBaseSearchDN(values_.baseDN);
    query.SetFilter("(objectClass=*)");
    // Base scope with the match-all filter reads only the base DN entry itself, not its children.
    query.SetSearchScope(LDAPSearchScope::Base);
    query.AttributesToLoad().Add(attribute);
    query.SetCancellation(cancellation_);
    query.Search();
}

void DirectoryChecks::TestConnection() const { ReadBaseEntry(client_, "sn"); }

std::optional<std::size_t> DirectoryChecks::FirstRefusedAttribute(const std::vector<std::string>& names) const {
    std::shared_ptr<DirectoryClient> oneConnection = client_->ShareConnection();
    // A client that gives no shared connection is used directly for each read.
    if (!oneConnection) oneConnection = client_;
    for (std::size_t position = 0; position < names.size(); ++position) {
        try {
            ReadBaseEntry(oneConnection, names[position]);
        } catch (const Error& failure) {
            // Only BadAttributeError counts as a refusal. For names {"cn","bogus","mail"}, a
            // refused "bogus" returns 1 and "mail" is never asked for.
            if (failure.number() != LDAPErrors::BadAttributeError) throw;
            return position;
        }
    }
    return std::nullopt;
}

}  // namespace corv
