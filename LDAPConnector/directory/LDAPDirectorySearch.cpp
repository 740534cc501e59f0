#include "LDAPDirectorySearch.h"

#include "directory/openldap/Client.h"
#include "directory/openldap/Connection.h"
#include "host/Error.h"

#include <exception>
#include <utility>

namespace corv {
namespace {

// Bind options as the original provider numbered them.
constexpr std::int32_t kServerBind = 0x200;            // bind to exactly the named server
constexpr std::int32_t kReadonlyServer = 0x4;          // a read-only replica is acceptable
constexpr std::int32_t kSecureAuthentication = 0x1;    // not 0x2, the encryption bit

constexpr int kPageSize = 100;
constexpr int kUnpaged = 0;
constexpr const char* kAnyEntry = "(objectClass=*)";

// Closes the rows when the search ends by an error. On that path the first
// failure is the one reported, so a failure to close is dropped.
class RowsGuard {
public:
    explicit RowsGuard(std::unique_ptr<DirectoryRows> rows) : rows_(std::move(rows)) {}
    RowsGuard(const RowsGuard&) = delete;
    RowsGuard& operator=(const RowsGuard&) = delete;
    ~RowsGuard() {
        if (!rows_) return;
        try {
            rows_->Close();
        } catch (...) {
        }
    }

    DirectoryRows& operator*() const { return *rows_; }

    // Closes the rows on the normal path, where a failure to close is reported.
    void Close() {
        auto rows = std::move(rows_);
        rows->Close();
    }

private:
    std::unique_ptr<DirectoryRows> rows_;
};

// A failure of the caller's entry handler, carried past the handler that
// maps the directory's failures: it is not the directory's to map.
struct HandlerFailure {
    std::exception_ptr raised;
};

// A failure of reading the row at hand from inside the caller's handler: the
// directory's, mapped as the search's own.
struct RowFailure {
    std::exception_ptr raised;
};

// Runs the caller's handler, its failures marked as its own.
template <class Handler>
void PassOn(const Handler& handler) {
    try {
        handler();
    } catch (const RowFailure&) {
        throw;
    } catch (...) {
        throw HandlerFailure{std::current_exception()};
    }
}

// The row at hand as SearchTexts' handler reads it.
class RowReading final : public RowTexts {
public:
    explicit RowReading(DirectoryRows& row) : row_(row) {}

    std::string FirstText(std::string_view attribute) override {
        try {
            return row_.FirstText(attribute);
        } catch (const Error&) {
            throw RowFailure{std::current_exception()};
        }
    }

private:
    DirectoryRows& row_;
};

// 389 Directory Server answers a paged search under a missing base DN with
// success and no entry, where an unpaged one gets "No such object". Reading
// the base entry unpaged tells a wrong Base DN from "nobody matches"; its
// failures are the search's own. Without read access the base read finds no
// entry and succeeds, which says nothing: the empty result stands.
void ConfirmBaseEntry(DirectoryClient& client, const DirectoryRequest& search) {
    DirectoryRequest baseRead = search;
    baseRead.filter = kAnyEntry;
    baseRead.filterFor = nullptr;
    baseRead.attributes.clear();
    baseRead.scope = DirectoryScope::Base;
    baseRead.pageSize = kUnpaged;
    RowsGuard rows(client.Search(baseRead));
    rows.Close();
}

}  // namespace

LDAPDirectorySearch::LDAPDirectorySearch(std::shared_ptr<DirectoryClient> client)
    : client_(std::move(client)),
      attributesToLoad_(std::make_shared<StringCollection>()),
      memory_(std::make_shared<SearchMemory>(openldap::kSearchMemoryCeilingBytes)) {}

std::int32_t LDAPDirectorySearch::OptionValue() const {
    std::int32_t options = kServerBind | kReadonlyServer;
    if (useSSL_) options |= kSecureAuthentication;
    return options;
}

std::string LDAPDirectorySearch::ScopeKeyword() const {
    switch (searchScope_) {
    case static_cast<std::int32_t>(LDAPSearchScope::Base): return "base";
    case static_cast<std::int32_t>(LDAPSearchScope::OneLevel): return "onelevel";
    case static_cast<std::int32_t>(LDAPSearchScope::SubTree): return "subtree";
    default: return "";
    }
}

// A value that is none of the three searches the whole subtree, as the empty
// keyword it puts into the command text does.
DirectoryScope LDAPDirectorySearch::RequestScope() const {
    switch (searchScope_) {
    case static_cast<std::int32_t>(LDAPSearchScope::Base): return DirectoryScope::Base;
    case static_cast<std::int32_t>(LDAPSearchScope::OneLevel): return DirectoryScope::OneLevel;
    default: return DirectoryScope::Subtree;
    }
}

// The names joined by ",": an empty name adds nothing of its own, but a
// later name is still preceded by "," once the text is non-empty.
std::string LDAPDirectorySearch::JoinAttributeNames() const {
    std::string list;
    for (std::int32_t i = 1; i <= attributesToLoad_->Count(); ++i) {
        if (!list.empty()) list += ",";
        list += attributesToLoad_->Item(i);
    }
    return list;
}

std::string LDAPDirectorySearch::CommandText() const {
    return "<LDAP://" + serverAddress_ + "/" + baseSearchDN_ + ">;" + filter_ + ";" + JoinAttributeNames() + ";" +
           ScopeKeyword();
}

DirectoryRequest LDAPDirectorySearch::Request() const {
    DirectoryRequest request;
    request.serverAddress = serverAddress_;
    request.bindMethod = bindMethod_;
    if (bindMethod_ == corv::BindMethod::Kerberos) {
        request.bindDN = bindDN_;  // the principal; no password is sent
        request.keytabFile = keytabFile_;
    } else if (!bindDN_.empty() && !bindPassword_.empty()) {
        request.bindDN = bindDN_;
        request.bindPassword = bindPassword_;
    }
    request.secureAuthentication = (OptionValue() & kSecureAuthentication) != 0;
    request.baseDN = baseSearchDN_;
    request.filter = filter_;
    request.filterFor = filterFor_;
    // Empty names are left out: they ask for nothing, and an empty
    // attribute description is not valid on the wire.
    for (std::int32_t i = 1; i <= attributesToLoad_->Count(); ++i) {
        std::string name = attributesToLoad_->Item(i);
        if (!name.empty()) request.attributes.push_back(std::move(name));
    }
    request.scope = RequestScope();
    request.pageSize = kPageSize;
    request.timeoutSeconds = timeout_;
    request.cancellation = cancellation_;
    request.memory = memory_;
    return request;
}

std::shared_ptr<LDAPSearchResults> LDAPDirectorySearch::Search() {
    auto results = std::make_shared<LDAPSearchResults>();
    // Held by the search while it runs; the caller's once it has returned.
    HeldMemory collected(memory_.get());
    SearchEach([&results, &collected](std::shared_ptr<LDAPSearchResult> entry) {
        collected.Add(entry->Footprint(), "the entries found");
        results->Add(std::move(entry));
    });
    return results;
}

void LDAPDirectorySearch::SearchEach(const EntryHandler& take) {
    ReadRows([&take](DirectoryRows& row) {
        auto entry = std::make_shared<LDAPSearchResult>();
        entry->LoadFromRow(row);
        PassOn([&] { take(std::move(entry)); });
    });
}

void LDAPDirectorySearch::SearchTexts(const TextsHandler& take) {
    ReadRows([&take](DirectoryRows& row) {
        RowReading reading(row);
        PassOn([&] { take(reading); });
    });
}

void LDAPDirectorySearch::ReadRows(const std::function<void(DirectoryRows& row)>& each) {
    try {
        const DirectoryRequest request = Request();
        std::shared_ptr<DirectoryClient> client = client_ ? client_ : MakeOpenLdapClient();
        RowsGuard rows(client->Search(request));
        bool found = false;
        while (!(*rows).AtEnd()) {
            found = true;
            each(*rows);
            (*rows).MoveNext();
        }
        rows.Close();
        if (!found) ConfirmBaseEntry(*client, request);
    } catch (const HandlerFailure& failure) {
        std::rethrow_exception(failure.raised);  // the rows are closed by now
    } catch (const RowFailure& failure) {
        try {
            std::rethrow_exception(failure.raised);
        } catch (const Error& rowFailure) {
            RaiseSearchFailure(rowFailure);
        }
    } catch (const Error& failure) {
        RaiseSearchFailure(failure);
    }
}

// Called only from ReadRows' handlers, so the failure is the one being handled.
void LDAPDirectorySearch::RaiseSearchFailure(const Error& failure) const {
    // The descriptions repeat the settings the user has to check, as they are
    // now. The bind password is never part of them.
    switch (failure.number()) {
    case directory_failure::PermissionDenied:
        throw Error(LDAPErrors::BindError, kLdapErrorSource,
                    "Could not bind to LDAP directory at " + serverAddress_ + ". " +
                        "Check Bind Username and Bind Password and verify that the bind user " +
                        "has permission to access the LDAP directory.");
    case directory_failure::AuthenticationFailed:
        // The client says why and what to do (a Kerberos bind): that replaces the advice about the password.
        throw Error(LDAPErrors::BindError, kLdapErrorSource,
                    "Could not bind to LDAP directory at " + serverAddress_ + ". " + failure.description());
    case directory_failure::ObjectNotFound:
        throw Error(LDAPErrors::BadAddressOrDNError, kLdapErrorSource,
                    "LDAP search failed to locate DN. Make sure the Server Address and Base DN settings "
                    "are correct. \r\n\r\n  Server: " +
                        serverAddress_ + "\r\n  Base DN: " + baseSearchDN_);
    case directory_failure::GeneralFailure:
        throw Error(LDAPErrors::BadAttributeError, kLdapErrorSource,
                    "LDAP search failed to read one or attributes from the directory. Verify "
                    "that your attribute mappings are correct in Administration.\r\n\r\n  Server: " +
                        serverAddress_ + "\r\n  Base DN: " + baseSearchDN_ + "\r\n  Search filter: " + filter_ +
                        "\r\n  Attributes requested: " + JoinAttributeNames());
    default:
        throw;  // the caught failure itself, unchanged
    }
}

}  // namespace corv
