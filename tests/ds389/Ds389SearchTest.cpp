// LDAPDirectorySearch with the libldap client against 389 Directory Server,
// where its answers differ from OpenLDAP's. The access log shows what the
// server was asked and what it answered, so each test also checks that it
// still meets the behaviour it is about.

#include "Ds389Environment.h"
#include "SearchFailure.h"

#include "directory/LDAPDirectorySearch.h"
#include "host/Error.h"
#include "host/ErrorNumbers.h"
#include "host/OrderedCollection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace corv::test {
namespace {

constexpr int kScopeBase = 0;      // as the access log numbers scopes
constexpr int kScopeSubtree = 2;
constexpr int kPageSize = 100;     // the query's
constexpr int kNoSuchObject = 32;
constexpr auto kLogDeadline = std::chrono::seconds(10);
constexpr auto kLogPoll = std::chrono::milliseconds(10);

// One search operation of the access log and its result.
struct LoggedSearch {
    int scope = -1;
    int err = -1;
    int entries = -1;
    bool paged = false;  // "notes=P": the search carried the paged results control
};

// The searches under `base`, in order, in the access log text given
// (SRCH and RESULT lines are matched by their "conn=N op=M").
std::vector<LoggedSearch> SearchesUnder(const std::string& log, const std::string& base) {
    static const std::regex search(R"re((conn=\d+ op=\d+) SRCH base="([^"]*)" scope=(\d))re");
    static const std::regex result(R"((conn=\d+ op=\d+) RESULT err=(\d+) .*nentries=(\d+)(.*))");
    std::vector<std::pair<std::string, LoggedSearch>> pending;
    std::vector<LoggedSearch> found;
    std::istringstream lines(log);
    std::string line;
    std::smatch match;
    while (std::getline(lines, line)) {
        if (std::regex_search(line, match, search)) {
            if (match[2] == base) pending.push_back({match[1], LoggedSearch{std::stoi(match[3])}});
        } else if (std::regex_search(line, match, result)) {
            for (auto& [operation, logged] : pending) {
                if (operation != match[1] || logged.err >= 0) continue;
                logged.err = std::stoi(match[2]);
                logged.entries = std::stoi(match[3]);
                logged.paged = std::string(match[4]).find("notes=P") != std::string::npos;
            }
        }
    }
    for (const auto& operation : pending) found.push_back(operation.second);
    return found;
}

class Ds389Search : public ::testing::Test {
protected:
    Ds389Search() : logStart_(Server().AccessLogText().size()) {
        query.SetServerAddress(Ds389Environment::Server().Address());
        query.SetBindDN(Ds389Server::BindDN());
        query.SetBindPassword(Ds389Server::BindPassword());
        query.SetBaseSearchDN(Ds389Environment::PeopleDN());
        query.SetFilter("(objectClass=inetOrgPerson)");
        query.AttributesToLoad().Add("employeeNumber");
    }

    static Ds389Server& Server() { return Ds389Environment::Server(); }

    std::optional<Error> SearchFailure() { return FailureOf(query); }

    // This test's searches under `base`, once at least `count` are logged
    // with their results. 389-ds writes an operation's lines after it has
    // answered, so the last ones may still be on their way: wait for them.
    std::vector<LoggedSearch> Logged(const std::string& base, std::size_t count) const {
        const auto deadline = std::chrono::steady_clock::now() + kLogDeadline;
        for (;;) {
            std::vector<LoggedSearch> logged = SearchesUnder(Server().AccessLogText().substr(logStart_), base);
            bool complete = logged.size() >= count &&
                            std::all_of(logged.begin(), logged.end(), [](const LoggedSearch& l) { return l.err >= 0; });
            if (complete || std::chrono::steady_clock::now() >= deadline) return logged;
            std::this_thread::sleep_for(kLogPoll);
        }
    }

    LDAPDirectorySearch query;

private:
    std::size_t logStart_;
};

// A misspelt Base DN, in the person search (subtree) and in the settings
// window's connection test (base scope).
class MissingBaseDn : public Ds389Search, public ::testing::WithParamInterface<LDAPSearchScope> {};

TEST_P(MissingBaseDn, IsTheAddressOrDnErrorThoughThePagedSearchSucceeds) {
    const std::string base = "ou=peeple," + Ds389Server::BaseDN();
    query.SetBaseSearchDN(base);
    query.SetSearchScope(GetParam());
    if (GetParam() == LDAPSearchScope::Base) query.SetFilter("(objectClass=*)");

    std::optional<Error> raised = SearchFailure();
    ASSERT_TRUE(raised.has_value());
    EXPECT_EQ(raised->number(), LDAPErrors::BadAddressOrDNError);
    EXPECT_EQ(raised->source(), "LDAP");
    EXPECT_EQ(raised->description(),
              "LDAP search failed to locate DN. Make sure the Server Address and Base DN settings are correct. "
              "\r\n\r\n  Server: 127.0.0.1:389\r\n  Base DN: " + base);

    // 389-ds answered the paged search with success and no entry; the
    // unpaged read of the base entry got "No such object".
    const std::vector<LoggedSearch> logged = Logged(base, 2);
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_TRUE(logged[0].paged);
    EXPECT_EQ(logged[0].err, 0);
    EXPECT_EQ(logged[0].entries, 0);
    EXPECT_EQ(logged[1].scope, kScopeBase);
    EXPECT_FALSE(logged[1].paged);
    EXPECT_EQ(logged[1].err, kNoSuchObject);
}

INSTANTIATE_TEST_SUITE_P(SearchAndConnectionTest, MissingBaseDn,
                         ::testing::Values(LDAPSearchScope::SubTree, LDAPSearchScope::Base));

// 389-ds keeps a Postal Address as RFC 4517 writes it: lines separated by
// "$", a "$" or "\" inside a line as \24 or \5C. It comes as its lines with
// CR LF between them, the way the import splits a street address.
TEST_F(Ds389Search, PostalAddressComesAsItsLines) {
    const std::string unit = "ou=postal," + Ds389Server::BaseDN();
    Server().AddLdif("dn: " + unit + "\nobjectClass: organizationalUnit\nou: postal\n\n"
                     "dn: cn=Pat Post," + unit + "\nobjectClass: inetOrgPerson\ncn: Pat Post\nsn: Post\n"
                     "postalAddress: 1 Post St$Suite 2 \\24 5\\5C6\n");
    query.SetBaseSearchDN(unit);
    query.SetFilter("(cn=Pat Post)");
    query.AttributesToLoad().Clear();
    query.AttributesToLoad().Add("postalAddress");
    auto results = query.Search();
    ASSERT_EQ(results->Count(), 1);
    auto values = (*results->Item(1))["postalAddress"].objectAs<OrderedCollection>();
    ASSERT_TRUE(values);
    ASSERT_EQ(values->Count(), 1);
    EXPECT_EQ(values->Item(1).text(), "1 Post St\r\nSuite 2 $ 5\\6");
}

TEST_F(Ds389Search, NobodyMatchingIsAnEmptyListAfterOneBaseRead) {
    query.SetFilter("(sn=nobody)");
    EXPECT_EQ(query.Search()->Count(), 0);
    const std::vector<LoggedSearch> logged = Logged(Ds389Environment::PeopleDN(), 2);
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0].scope, kScopeSubtree);
    EXPECT_EQ(logged[1].scope, kScopeBase);
    EXPECT_EQ(logged[1].entries, 1);
}

TEST_F(Ds389Search, PagesPastTheSizeLimitWithoutABaseRead) {
    auto results = query.Search();
    ASSERT_EQ(results->Count(), Ds389Environment::kPeople);
    std::set<std::string> numbers;
    for (const auto& entry : *results) numbers.insert((*entry)["employeeNumber"].text());
    EXPECT_EQ(numbers.size(), static_cast<std::size_t>(Ds389Environment::kPeople));

    const std::vector<LoggedSearch> logged =
        Logged(Ds389Environment::PeopleDN(), Ds389Environment::kPeople / kPageSize);
    ASSERT_GE(logged.size(), static_cast<std::size_t>(Ds389Environment::kPeople / kPageSize));
    for (const LoggedSearch& page : logged) {
        EXPECT_EQ(page.scope, kScopeSubtree);
        EXPECT_TRUE(page.paged);
    }
}

// Without an ACI that grants it, anonymous binds and sees nobody: the search
// and the base read both succeed without an entry, and the list is empty.
TEST_F(Ds389Search, AnonymousSeesNobodyAndGetsAnEmptyList) {
    query.SetBindDN("");
    query.SetBindPassword("");
    EXPECT_EQ(query.Search()->Count(), 0);
    const std::vector<LoggedSearch> logged = Logged(Ds389Environment::PeopleDN(), 2);
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[1].scope, kScopeBase);
    EXPECT_EQ(logged[1].err, 0);
    EXPECT_EQ(logged[1].entries, 0);
}

// With "nsslapd-require-secure-binds: on", 389-ds refuses a simple bind with
// a password on plain ldap:// with confidentiality required (13); the
// description keeps the server's words and says what to do. The setting is
// this suite's only: the server gets its default back afterwards.
class Ds389RequiringSecureBinds : public Ds389Search {
protected:
    static void SetUpTestSuite() { Setting("on"); }
    static void TearDownTestSuite() { Setting("off"); }

private:
    static void Setting(const std::string& value) {
        Ds389Environment::Server().SetConfigurationAttribute("nsslapd-require-secure-binds", value);
    }
};

TEST_F(Ds389RequiringSecureBinds, ASimpleBindOnPlainLdapSaysToUseLdaps) {
    std::optional<Error> raised = SearchFailure();
    ASSERT_TRUE(raised.has_value());
    EXPECT_EQ(raised->number(), openldap_failure::Other);
    EXPECT_EQ(raised->description(),
              "Binding to " + Ds389Environment::Server().Uri() + " failed: Confidentiality required (13). Additional information: "
              "Operation requires a secure connection. The server accepts this bind only over an encrypted "
              "connection: use an ldaps:// address (or StartTLS), or the Kerberos bind method, which encrypts the "
              "connection itself.");
    EXPECT_EQ(raised->description().find(Ds389Server::BindPassword()), std::string::npos);
}

}  // namespace
}  // namespace corv::test
