#pragma once
// One search against the directory server: set the properties, fill
// AttributesToLoad, call Search(). Every Search opens its own connection and
// closes it before returning.
//
//   LDAPDirectorySearch query;
//   query.SetServerAddress("dc1:389");
//   query.SetBaseSearchDN("cn=Users,dc=example,dc=com");
//   query.SetFilter("(sn=Smith)");
//   query.AttributesToLoad().Add("sAMAccountName");
//   auto results = query.Search();

#include "directory/DirectoryClient.h"
#include "directory/LDAPSearchResults.h"
#include "directory/StringCollection.h"
#include "host/ErrorNumbers.h"  // LDAPErrors and kLdapErrorSource: what Search raises

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace corv {

class Error;

enum class LDAPSearchScope : std::int32_t { Base = 1, OneLevel = 2, SubTree = 3 };

class LDAPDirectorySearch : public Object {
public:
    // Uses the libldap client unless another is given.
    explicit LDAPDirectorySearch(std::shared_ptr<DirectoryClient> client = nullptr);

    const std::string& ServerAddress() const { return serverAddress_; }
    void SetServerAddress(std::string value) { serverAddress_ = std::move(value); }
    bool UseSSL() const { return useSSL_; }
    void SetUseSSL(bool value) { useSSL_ = value; }
    const std::string& BindDN() const { return bindDN_; }
    void SetBindDN(std::string value) { bindDN_ = std::move(value); }
    const std::string& BindPassword() const { return bindPassword_; }
    void SetBindPassword(std::string value) { bindPassword_ = std::move(value); }
    // Simple (the default) or Kerberos. With Kerberos, BindDN is the
    // Kerberos principal (or empty), BindPassword is not used, and the
    // credentials come from KeytabFile or, when that is empty, from the
    // default credential cache of the process's user.
    corv::BindMethod BindMethod() const { return bindMethod_; }
    void SetBindMethod(corv::BindMethod value) { bindMethod_ = value; }
    const std::string& KeytabFile() const { return keytabFile_; }
    void SetKeytabFile(std::string value) { keytabFile_ = std::move(value); }
    const std::string& BaseSearchDN() const { return baseSearchDN_; }
    void SetBaseSearchDN(std::string value) { baseSearchDN_ = std::move(value); }
    const std::string& Filter() const { return filter_; }
    void SetFilter(std::string value) { filter_ = std::move(value); }
    // A filter that depends on how the server writes an attribute's values
    // (a binary id is asserted as its bytes): made from the server's schema
    // and sent in place of Filter, which stays what CommandText and the
    // failure descriptions show. Null (the default): Filter is sent.
    void SetFilterFor(std::function<std::string(const ValueFormOf&)> make) { filterFor_ = std::move(make); }
    std::int32_t SearchScope() const { return searchScope_; }
    void SetSearchScope(std::int32_t value) { searchScope_ = value; }
    void SetSearchScope(LDAPSearchScope value) { searchScope_ = static_cast<std::int32_t>(value); }
    StringCollection& AttributesToLoad() { return *attributesToLoad_; }
    const StringCollection& AttributesToLoad() const { return *attributesToLoad_; }
    std::int32_t Timeout() const { return timeout_; }
    void SetTimeout(std::int32_t seconds) { timeout_ = seconds; }
    // Lets another thread stop Search (see Cancellation.h): it then raises
    // directory_failure::Cancelled unchanged. None by default.
    void SetCancellation(std::shared_ptr<const Cancellation> cancellation) { cancellation_ = std::move(cancellation); }
    // What this query's searches may hold (see SearchMemory.h): the client
    // charges the entry in hand, Search the entries it collects, and a caller
    // of SearchEach charges what it builds from the entries. Made with the
    // query, with the ceiling openldap::kSearchMemoryCeilingBytes; what a
    // caller keeps charged still counts in a later search of the same query.
    const std::shared_ptr<SearchMemory>& Memory() const { return memory_; }
    void SetMemory(std::shared_ptr<SearchMemory> memory) { memory_ = std::move(memory); }

    // Runs the search. Failures raise LDAPErrors with source "LDAP" (see the
    // descriptions in the implementation) or pass through with their own
    // number, source and description; exceptions that are not corv::Error
    // (std::bad_alloc) pass through as they are. No partial result is
    // returned. Empty names in AttributesToLoad stay in the command text but
    // are not requested from the client.
    //
    // A search that finds nothing is followed by one read of the base entry
    // itself (base scope, unpaged, no attributes), because a server may
    // answer a paged search under a base DN that does not exist with success
    // and no entry: "No such object" there raises BadAddressOrDNError as the
    // search itself would have. When the account may not read the base entry
    // (success, no entry) the empty result stands.
    std::shared_ptr<LDAPSearchResults> Search();

    // Receives the entries of SearchEach one at a time.
    using EntryHandler = std::function<void(std::shared_ptr<LDAPSearchResult> entry)>;

    // The same search without the collection: each entry goes to `take` as
    // soon as it has come, in the directory's order, while the client already
    // fetches the following page; the entry is not kept here afterwards. The
    // directory's failures, before or after entries were handed over, raise
    // as in Search() (the same numbers and descriptions); a failure raised by
    // `take` ends the search and passes through unchanged. Either way the
    // caller must discard what it built from the entries so far: a search
    // that fails has no partial result.
    void SearchEach(const EntryHandler& take);

    // Receives the entries of SearchTexts one at a time, each as the row at
    // hand, to be read while the call lasts.
    using TextsHandler = std::function<void(RowTexts& entry)>;

    // SearchEach without the result model: each entry is read as texts
    // straight from the row (RowTexts::FirstText gives the text that
    // AttributeValueToText reads from the entry's LDAPSearchResult), so that
    // a caller needing a few texts of every entry does not make the entry's
    // collections. Failures as in SearchEach; a failure of reading the row
    // (FirstText) is the directory's, raised as Search would raise it.
    void SearchTexts(const TextsHandler& take);

    // The request as the original provider received it, for inspection:
    // its option value (516, or 517 with UseSSL) and its command text
    // "<LDAP://server/base>;filter;attributes;scope".
    std::int32_t OptionValue() const;
    std::string CommandText() const;

private:
    DirectoryRequest Request() const;
    // Runs the search and calls `each` for every row, in the directory's
    // order; `each` marks the caller's part of its work (PassOn).
    void ReadRows(const std::function<void(DirectoryRows& row)>& each);
    std::string ScopeKeyword() const;
    DirectoryScope RequestScope() const;
    std::string JoinAttributeNames() const;
    // Maps the client's three failure classes to LDAPErrors; raises every
    // other failure unchanged.
    [[noreturn]] void RaiseSearchFailure(const Error& failure) const;

    std::shared_ptr<DirectoryClient> client_;
    std::string serverAddress_;
    bool useSSL_ = false;
    std::string bindDN_;
    std::string bindPassword_;
    corv::BindMethod bindMethod_ = corv::BindMethod::Simple;
    std::string keytabFile_;
    std::string baseSearchDN_;
    std::string filter_;
    std::function<std::string(const ValueFormOf&)> filterFor_;
    std::int32_t searchScope_ = static_cast<std::int32_t>(LDAPSearchScope::SubTree);
    std::shared_ptr<StringCollection> attributesToLoad_;
    std::int32_t timeout_ = 30;
    std::shared_ptr<const Cancellation> cancellation_;
    std::shared_ptr<SearchMemory> memory_;
};

}  // namespace corv
