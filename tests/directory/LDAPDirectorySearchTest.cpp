/*
 * Checks LDAPDirectorySearch against ScriptedDirectoryClient, which records each request and plays
 * back rows or failures that the test writes. QueryFixture sets the connection properties before
 * each test and keeps the client, so the requests and how often rows were closed can be read after
 * Search returns. The tests cover property defaults and the command text, the request built from
 * the properties, and results taken whole or one at a time. They also cover the base entry read
 * that follows a search finding nobody, and how client failures are mapped to LDAPErrors or passed
 * through. FailWith places a failure at one of three stages, so each mapping is checked at every
 * stage.
 */
#include "ScriptedDirectoryClient.h"
#include "SearchFailure.h"

#include "directory/LDAPDirectorySearch.h"
#include "host/Error.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <tuple>
#include <string>
#include <vector>

using namespace corv;
using namespace corv::test;

namespace {

// The password is distinctive so the tests can search error texts for it and show it was left out,
// while the request still carries it.
constexpr const char* kPassword = "Pw-9fJ2q!x";

// Where the client fails: when the search starts, on its second row, or
// when it reads the base entry after a search that found nobody.
enum class FailureStage { OnSearch, WhileReadingRows, OnBaseRead };

// Lets gtest name parameterized cases by stage instead of printing the raw enum value.
void PrintTo(FailureStage stage, std::ostream* out) {
    switch (stage) {
    case FailureStage::OnSearch: *out << "on search"; break;
    case FailureStage::WhileReadingRows: *out << "while reading rows"; break;
    case FailureStage::OnBaseRead: *out << "on the base read"; break;
    }
}

struct QueryFixture : ::testing::Test {
    // Declared before query so that it exists when query is built with it. The fixture keeps its
    // own pointer to inspect requests and closeCount afterwards.
    std::shared_ptr<ScriptedDirectoryClient> client = std::make_shared<ScriptedDirectoryClient>();
    LDAPDirectorySearch query{client};

    void SetUp() override {
        query.SetServerAddress("dc1.example.com:389");
        query.SetBindDN("cn=reader,dc=example,dc=com");
        query.SetBindPassword(kPassword);
        query.SetBaseSearchDN("ou=People,dc=example,dc=com");
        query.SetFilter("(sn=Smith)");
    }

    // The search's request. The searches that look at it find nobody, so the
    // base entry read follows it as the one other request.
    const DirectoryRequest& SearchRequest() const {
        // The client has no rows by default, so every search here finds nobody and a base read
        // follows. Any count other than two requests means the front request may not be the
        // search's.
        EXPECT_EQ(client->requests.size(), 2u);
        return client->requests.front();
    }

    // Always requests givenName, an empty name and sn, so the BadAttributeError text lists
    // "givenName,,sn". OnSearch makes the first Search call throw. OnBaseRead leaves the search
    // empty so that the second call, the base read, throws. Otherwise two rows are played and
    // reading row 1 throws, so Adams is read first.
    void FailWith(const Error& failure, FailureStage stage) {
        query.AttributesToLoad().Add("givenName");
        query.AttributesToLoad().Add("");
        query.AttributesToLoad().Add("sn");
        if (stage == FailureStage::OnSearch) {
            client->failOnSearch = failure;
        } else if (stage == FailureStage::OnBaseRead) {
            client->answers[1] = {{}, failure};
        } else {
            client->rows = {{Text("givenName", "Ann"), Text("sn", "Adams")},
                            {Text("givenName", "Bob"), Text("sn", "Baker")}};
            client->failAtRow = 1;
            client->failWhileReading = failure;
        }
    }

    // The error that Search raised, or nothing.
    std::optional<Error> SearchFailure() { return corv::test::FailureOf(query); }
};

// Collects each entry's sn text in the order the results give them.
std::vector<std::string> Surnames(const LDAPSearchResults& results) {
    std::vector<std::string> names;
    for (const auto& entry : results) names.push_back((*entry)["sn"].text());
    return names;
}

}  // namespace

// --- Properties and the request's description ----------------------------

TEST(LDAPDirectorySearchDefaults, AsCreated) {
    // Scope 3 matches the subtree word in the command text. Every text property starts empty, so
    // nothing stands between the slashes and the angle bracket.
    LDAPDirectorySearch query{std::make_shared<ScriptedDirectoryClient>()};
    EXPECT_EQ(query.ServerAddress(), "");
    EXPECT_FALSE(query.UseSSL());
    EXPECT_EQ(query.BindDN(), "");
    EXPECT_EQ(query.BindPassword(), "");
    EXPECT_EQ(query.BaseSearchDN(), "");
    EXPECT_EQ(query.Filter(), "");
    EXPECT_EQ(query.SearchScope(), 3);
    EXPECT_EQ(query.AttributesToLoad().Count(), 0);
    EXPECT_EQ(query.Timeout(), 30);
    EXPECT_EQ(query.CommandText(), "<LDAP:///>;;;subtree");
}

TEST_F(QueryFixture, OptionValueAddsSecureAuthenticationOnlyWithUseSSL) {
    // Only the SSL flag moves this value, by one: 516 without it and 517 with it. The request's
    // secureAuthentication follows the same switch.
    EXPECT_EQ(query.OptionValue(), 516);
    (void)query.Search();
    EXPECT_FALSE(client->requests.back().secureAuthentication);

    query.SetUseSSL(true);
    EXPECT_EQ(query.OptionValue(), 517);
    (void)query.Search();
    EXPECT_TRUE(client->requests.back().secureAuthentication);
}

TEST_F(QueryFixture, CommandTextIsJoinedWithoutSpaces) {
    query.SetSearchScope(LDAPSearchScope::Base);
    query.SetFilter("(objectClass=*)");
    query.AttributesToLoad().Add("sn");
    // The text is the LDAP URL of address and base DN in angle brackets, then the filter, the
    // attribute list and the scope word, separated by semicolons only.
    EXPECT_EQ(query.CommandText(), "<LDAP://dc1.example.com:389/ou=People,dc=example,dc=com>;(objectClass=*);sn;base");
}

struct ScopeCase {
    std::int32_t scope;
    const char* word;     // in the command text
    DirectoryScope sent;  // to the client
};

void PrintTo(const ScopeCase& c, std::ostream* out) { *out << c.scope; }

class ScopeWord : public QueryFixture, public ::testing::WithParamInterface<ScopeCase> {};

TEST_P(ScopeWord, EndsTheCommandTextAndGoesToTheClient) {
    query.SetSearchScope(GetParam().scope);
    EXPECT_EQ(query.CommandText(), std::string("<LDAP://dc1.example.com:389/ou=People,dc=example,dc=com>;(sn=Smith);;") +
                                       GetParam().word);
    (void)query.Search();
    EXPECT_EQ(SearchRequest().scope, GetParam().sent);
}

// Values outside 1 to 3, here 0, 4 and -1, leave the scope word empty, while the client is still
// asked for a subtree search.
INSTANTIATE_TEST_SUITE_P(AllValues, ScopeWord,
                         ::testing::Values(ScopeCase{1, "base", DirectoryScope::Base},
                                           ScopeCase{2, "onelevel", DirectoryScope::OneLevel},
                                           ScopeCase{3, "subtree", DirectoryScope::Subtree},
                                           ScopeCase{0, "", DirectoryScope::Subtree},
                                           ScopeCase{4, "", DirectoryScope::Subtree},
                                           ScopeCase{-1, "", DirectoryScope::Subtree}));

struct AttributeListCase {
    std::vector<std::string> names;
    const char* list;                      // in the command text
    std::vector<std::string> requested;    // handed to the client
};

void PrintTo(const AttributeListCase& c, std::ostream* out) { *out << '"' << c.list << '"'; }

class AttributeList : public QueryFixture, public ::testing::WithParamInterface<AttributeListCase> {};

TEST_P(AttributeList, JoinedForTheCommandTextEmptyNamesLeftOutOfTheRequest) {
    query.SetSearchScope(LDAPSearchScope::SubTree);
    for (const auto& name : GetParam().names) query.AttributesToLoad().Add(name);
    EXPECT_EQ(query.CommandText(), std::string("<LDAP://dc1.example.com:389/ou=People,dc=example,dc=com>;(sn=Smith);") +
                                       GetParam().list + ";subtree");
    (void)query.Search();
    EXPECT_EQ(SearchRequest().attributes, GetParam().requested);
}

// The text keeps empty names between commas, so {givenName, "", sn} becomes "givenName,,sn", while
// the request drops every empty name. The cases also fix the edges: a leading empty name leaves no
// comma, and a trailing one leaves one.
INSTANTIATE_TEST_SUITE_P(
    Lists, AttributeList,
    ::testing::Values(AttributeListCase{{}, "", {}},
                      AttributeListCase{{"sn"}, "sn", {"sn"}},
                      AttributeListCase{{"sAMAccountName", "sn", "mail"}, "sAMAccountName,sn,mail",
                                        {"sAMAccountName", "sn", "mail"}},
                      AttributeListCase{{"givenName", "", "sn"}, "givenName,,sn", {"givenName", "sn"}},
                      AttributeListCase{{"", "sn"}, "sn", {"sn"}},
                      AttributeListCase{{"sn", ""}, "sn,", {"sn"}},
                      AttributeListCase{{"", ""}, "", {}}));

// --- The request handed to the client --------------------------------------

TEST_F(QueryFixture, RequestCarriesTheProperties) {
    query.SetTimeout(7);
    query.AttributesToLoad().Add("sn");
    (void)query.Search();
    const DirectoryRequest& request = SearchRequest();
    EXPECT_EQ(request.serverAddress, "dc1.example.com:389");
    EXPECT_EQ(request.baseDN, "ou=People,dc=example,dc=com");
    EXPECT_EQ(request.filter, "(sn=Smith)");
    // The page size is not set anywhere in the fixture; 100 is what the query sends without being
    // told.
    EXPECT_EQ(request.pageSize, 100);
    EXPECT_EQ(request.timeoutSeconds, 7);
    EXPECT_EQ(request.bindDN, "cn=reader,dc=example,dc=com");
    EXPECT_EQ(request.bindPassword, kPassword);
}

struct CredentialsCase {
    const char* bindDN;
    const char* bindPassword;
    bool explicitCredentials;
};

void PrintTo(const CredentialsCase& c, std::ostream* out) {
    *out << "dn \"" << c.bindDN << "\", password " << (*c.bindPassword ? "set" : "empty");
}

class Credentials : public QueryFixture, public ::testing::WithParamInterface<CredentialsCase> {};

TEST_P(Credentials, GivenOnlyWhenBothAreSet) {
    query.SetBindDN(GetParam().bindDN);
    query.SetBindPassword(GetParam().bindPassword);
    (void)query.Search();
    const DirectoryRequest& request = SearchRequest();
    if (GetParam().explicitCredentials) {
        EXPECT_EQ(request.bindDN, GetParam().bindDN);
        EXPECT_EQ(request.bindPassword, GetParam().bindPassword);
    } else {
        EXPECT_EQ(request.bindDN, "");
        EXPECT_EQ(request.bindPassword, "");
    }
}

// Credentials reach the client only as a pair. If either the bind DN or the password is empty,
// both are sent empty.
INSTANTIATE_TEST_SUITE_P(BothWays, Credentials,
                         ::testing::Values(CredentialsCase{"cn=reader,dc=example,dc=com", "secret", true},
                                           CredentialsCase{"cn=reader,dc=example,dc=com", "", false},
                                           CredentialsCase{"", "secret", false},
                                           CredentialsCase{"", "", false}));

// --- Results ----------------------------------------------------------------

TEST_F(QueryFixture, EntriesInRowOrderAndRowsClosed) {
    query.AttributesToLoad().Add("sn");
    client->rows = {{Text("sn", "Adams")}, {Text("sn", "Baker")}};
    auto results = query.Search();
    ASSERT_NE(results, nullptr);
    EXPECT_EQ(Surnames(*results), (std::vector<std::string>{"Adams", "Baker"}));
    // The rows are closed exactly once, after all of them were read.
    EXPECT_EQ(*client->closeCount, 1);
}

// --- Entries one at a time ---------------------------------------------------

// The two ways of taking the entries one at a time: as LDAPSearchResults
// (SearchEach), or as texts read straight from the rows (SearchTexts).
enum class Taking { Entries, Texts };

void PrintTo(Taking taking, std::ostream* out) { *out << (taking == Taking::Entries ? "SearchEach" : "SearchTexts"); }

// Runs the query, handing each entry's "sn" to `take`.
void TakeSurnames(LDAPDirectorySearch& query, Taking taking, const std::function<void(const std::string&)>& take) {
    // Both ways must behave alike, so each test below runs once per way.
    if (taking == Taking::Entries)
        query.SearchEach([&](std::shared_ptr<LDAPSearchResult> entry) { take((*entry)["sn"].text()); });
    else
        query.SearchTexts([&](RowTexts& entry) { take(entry.FirstText("sn")); });
}

struct OneAtATime : QueryFixture, ::testing::WithParamInterface<Taking> {};

// The handler's own failure ends the search before the next row is read (that
// row would raise the directory's failure) and is not taken for the
// directory's, even where its number is one the directory's table maps.
TEST_P(OneAtATime, HandsAnEntryOverBeforeReadingTheNextRow) {
    FailWith(Error(directory_failure::GeneralFailure, "LDAP client", "unreadable"), FailureStage::WhileReadingRows);
    const Error handlerFailure(directory_failure::GeneralFailure, "Host database", "disk I/O error");
    std::vector<std::string> taken;

    try {
        TakeSurnames(query, GetParam(), [&](const std::string& surname) {
            taken.push_back(surname);
            // The handler throws on the first entry. Reading the second row would raise the
            // directory's failure, so finding only Adams in taken proves the throw ended the
            // search first.
            throw handlerFailure;
        });
        FAIL() << "the search raised nothing";
    } catch (const Error& raised) {
        // GeneralFailure would become BadAttributeError if it came from the client. Equal number,
        // source and text show that the handler's error was not remapped.
        EXPECT_EQ(raised.number(), handlerFailure.number());
        EXPECT_EQ(raised.source(), handlerFailure.source());
        EXPECT_EQ(raised.description(), handlerFailure.description());
    }
    EXPECT_EQ(taken, std::vector<std::string>{"Adams"});
    // The rows are closed even though the handler threw. Because Adams was found, no base read was
    // sent.
    EXPECT_EQ(*client->closeCount, 1);
    EXPECT_EQ(client->requests.size(), 1u);  // no base entry read
}

TEST_P(OneAtATime, FailingAfterEntriesRaisesTheDirectorysFailureAsSearchDoes) {
    FailWith(Error(directory_failure::ObjectNotFound, "LDAP client", "server gone"), FailureStage::WhileReadingRows);
    // Search's own failure for the same setup is run first as the reference. The one-at-a-time run
    // then sends its own request to the same scripted client.
    const std::optional<Error> whole = SearchFailure();
    ASSERT_TRUE(whole.has_value());
    std::vector<std::string> taken;

    try {
        TakeSurnames(query, GetParam(), [&](const std::string& surname) { taken.push_back(surname); });
        FAIL() << "the search raised nothing";
    } catch (const Error& raised) {
        // ObjectNotFound from the client maps to BadAddressOrDNError, with the same text Search
        // gives, even after the first entry was already handed over.
        EXPECT_EQ(raised.number(), LDAPErrors::BadAddressOrDNError);
        EXPECT_EQ(raised.description(), whole->description());
    }
    EXPECT_EQ(taken, std::vector<std::string>{"Adams"});
}

INSTANTIATE_TEST_SUITE_P(BothWays, OneAtATime, ::testing::Values(Taking::Entries, Taking::Texts));

// The base read finds no entry either, as for an account that may not read
// the base entry: the empty result stands.
TEST_F(QueryFixture, NothingFoundIsAnEmptyResult) {
    // There are no rows and no answer for call 1, so the base read gets the same empty rows. It
    // too finds nothing, and the empty result is returned without failure.
    auto results = query.Search();
    ASSERT_NE(results, nullptr);
    EXPECT_EQ(results->Count(), 0);
    EXPECT_EQ(*client->closeCount, 2);  // the search's rows and the base read's
}

// --- An empty result and the base entry -------------------------------------

TEST_F(QueryFixture, NobodyFoundReadsTheBaseEntryOnceUnpaged) {
    // UseSSL, a timeout and an attribute are set so the test can show that the base read copies
    // the connection settings but not the search's attributes or paging.
    query.AttributesToLoad().Add("sn");
    query.SetUseSSL(true);
    query.SetTimeout(12);
    (void)query.Search();
    ASSERT_EQ(client->requests.size(), 2u);
    const DirectoryRequest& search = client->requests[0];
    const DirectoryRequest& baseRead = client->requests[1];
    EXPECT_EQ(baseRead.scope, DirectoryScope::Base);
    // A page size of 0 is the unpaged read the test's name asks for.
    EXPECT_EQ(baseRead.pageSize, 0);
    EXPECT_TRUE(baseRead.attributes.empty());
    EXPECT_EQ(baseRead.filter, "(objectClass=*)");
    EXPECT_EQ(baseRead.baseDN, search.baseDN);
    // Same server, account and connection as the search.
    EXPECT_EQ(baseRead.serverAddress, search.serverAddress);
    EXPECT_EQ(baseRead.bindDN, search.bindDN);
    EXPECT_EQ(baseRead.bindPassword, search.bindPassword);
    EXPECT_TRUE(baseRead.secureAuthentication);
    EXPECT_EQ(baseRead.timeoutSeconds, 12);
}

TEST_F(QueryFixture, SearchThatFindsPeopleSendsNothingMore) {
    client->rows = {{Text("sn", "Adams")}};
    EXPECT_EQ(query.Search()->Count(), 1);
    EXPECT_EQ(client->requests.size(), 1u);
}

TEST_F(QueryFixture, BaseEntryFoundIsNoResultOfTheSearch) {
    // The base read's answer holds one row, so the base entry exists. That row is still not added
    // to the result.
    client->answers[1] = {{Row{}}, std::nullopt};
    EXPECT_EQ(query.Search()->Count(), 0);
    EXPECT_EQ(client->requests.size(), 2u);
}

TEST_F(QueryFixture, BaseScopeQueryThatFindsNothingIsCheckedAlike) {
    // The settings window's connection test: one base-scope query.
    query.SetSearchScope(LDAPSearchScope::Base);
    query.SetFilter("(objectClass=*)");
    // Even a base-scope search, whose own request already targets the base, is followed by a base
    // read when it finds nothing. That read's ObjectNotFound becomes BadAddressOrDNError.
    client->answers[1] = {{}, Error(directory_failure::ObjectNotFound, "LDAP client", "No such object (32)")};
    std::optional<Error> raised = SearchFailure();
    ASSERT_TRUE(raised.has_value());
    EXPECT_EQ(raised->number(), LDAPErrors::BadAddressOrDNError);
    EXPECT_EQ(client->requests.size(), 2u);
}

TEST_F(QueryFixture, EverySearchSendsItsOwnRequest) {
    client->rows = {{Text("sn", "Adams")}};
    auto first = query.Search();
    query.SetFilter("(sn=Baker)");
    // The script changes between calls, and the first result still counts one entry after the
    // second search has run.
    client->rows = {{Text("sn", "Baker")}, {Text("sn", "Baker")}};
    auto second = query.Search();
    ASSERT_EQ(client->requests.size(), 2u);
    EXPECT_EQ(client->requests[1].filter, "(sn=Baker)");
    EXPECT_EQ(first->Count(), 1);
    EXPECT_EQ(second->Count(), 2);
}

// --- Failures ---------------------------------------------------------------

struct MappingCase {
    std::int32_t clientNumber;
    std::int32_t raisedNumber;
    const char* description;
};

void PrintTo(const MappingCase& c, std::ostream* out) { *out << c.clientNumber << " -> " << c.raisedNumber; }

class FailureMapping
    : public QueryFixture,
      public ::testing::WithParamInterface<std::tuple<MappingCase, FailureStage>> {};

TEST_P(FailureMapping, RaisesLdapErrorWithTheSettingsToCheck) {
    const MappingCase& c = std::get<0>(GetParam());
    // Even a client that leaked the password into its text must not pass it on.
    FailWith(Error(c.clientNumber, "LDAP client", std::string("Invalid credentials for password ") + kPassword),
             std::get<1>(GetParam()));

    std::optional<Error> raised = SearchFailure();
    ASSERT_TRUE(raised.has_value());
    EXPECT_EQ(raised->number(), c.raisedNumber);
    EXPECT_EQ(raised->source(), "LDAP");
    EXPECT_EQ(raised->description(), c.description);
    EXPECT_EQ(raised->description().find(kPassword), std::string::npos);
    // With OnSearch, no rows were returned, so there is nothing to close. At the other stages the
    // search's rows were opened and are closed once, and a failing base read returned no rows to
    // close.
    if (std::get<1>(GetParam()) != FailureStage::OnSearch) {
        EXPECT_EQ(*client->closeCount, 1);  // the search's rows
    }
}

// Each of the three client numbers is combined with each of the three stages, giving nine cases.
// The description grows with the class, from the address alone to server, base DN, filter and the
// requested attribute list.
INSTANTIATE_TEST_SUITE_P(
    ThreeClasses, FailureMapping,
    ::testing::Combine(
        ::testing::Values(
            MappingCase{directory_failure::PermissionDenied, LDAPErrors::BindError,
                        "Could not bind to LDAP directory at dc1.example.com:389. Check Bind Username and Bind "
                        "Password and verify that the bind user has permission to access the LDAP directory."},
            MappingCase{directory_failure::ObjectNotFound, LDAPErrors::BadAddressOrDNError,
                        "LDAP search failed to locate DN. Make sure the Server Address and Base DN settings are "
                        "correct. \r\n\r\n  Server: dc1.example.com:389\r\n  Base DN: ou=People,dc=example,dc=com"},
            MappingCase{directory_failure::GeneralFailure, LDAPErrors::BadAttributeError,
                        "LDAP search failed to read one or attributes from the directory. Verify that your "
                        "attribute mappings are correct in Administration.\r\n\r\n  Server: dc1.example.com:389"
                        "\r\n  Base DN: ou=People,dc=example,dc=com\r\n  Search filter: (sn=Smith)"
                        "\r\n  Attributes requested: givenName,,sn"}),
        ::testing::Values(FailureStage::OnSearch, FailureStage::WhileReadingRows, FailureStage::OnBaseRead)));

TEST(LDAPErrorNumbers, AsTheTypeLibraryDeclaresThem) {
    // The three numbers are pinned as unsigned values and follow one another in order.
    EXPECT_EQ(static_cast<std::uint32_t>(LDAPErrors::BindError), 0xA38F4E20u);
    EXPECT_EQ(static_cast<std::uint32_t>(LDAPErrors::BadAddressOrDNError), 0xA38F4E21u);
    EXPECT_EQ(static_cast<std::uint32_t>(LDAPErrors::BadAttributeError), 0xA38F4E22u);
}

class OtherFailure : public QueryFixture,
                     public ::testing::WithParamInterface<std::tuple<std::int32_t, FailureStage>> {};

TEST_P(OtherFailure, PassesThroughUnchanged) {
    const Error original(std::get<0>(GetParam()), "LDAP client", "Timed out (-5)");
    FailWith(original, std::get<1>(GetParam()));
    std::optional<Error> raised = SearchFailure();
    ASSERT_TRUE(raised.has_value());
    EXPECT_EQ(raised->number(), original.number());
    EXPECT_EQ(raised->source(), original.source());
    EXPECT_EQ(raised->description(), original.description());
}

// Other numbers are not mapped: -5, the runtime's type mismatch and even LDAPErrors::BindError
// itself, when raised by the client, come out with number, source and text untouched.
INSTANTIATE_TEST_SUITE_P(NotMapped, OtherFailure,
                         ::testing::Combine(::testing::Values(-5, errc::TypeMismatch, LDAPErrors::BindError),
                                            ::testing::Values(FailureStage::OnSearch, FailureStage::WhileReadingRows,
                                                              FailureStage::OnBaseRead)));

TEST_F(QueryFixture, MalformedRowIsTheRuntimesTypeMismatch) {
    // A Variant-typed field that holds a plain string instead of an array of values raises the
    // runtime's TypeMismatch, and the rows are still closed.
    client->rows = {{{"mail", field_type::Variant, Variant("not an array")}}};
    std::optional<Error> raised = SearchFailure();
    ASSERT_TRUE(raised.has_value());
    EXPECT_EQ(raised->number(), errc::TypeMismatch);
    EXPECT_EQ(raised->source(), kRuntimeSource);
    EXPECT_EQ(*client->closeCount, 1);
}

TEST_F(QueryFixture, FailuresOfOtherKindsPassThrough) {
    struct ClientBug : std::logic_error {
        using std::logic_error::logic_error;
    };
    struct ThrowingClient : DirectoryClient {
        std::unique_ptr<DirectoryRows> Search(const DirectoryRequest&) override { throw ClientBug("bug"); }
    };
    LDAPDirectorySearch failing{std::make_shared<ThrowingClient>()};
    // The client throws something that is not an Error, and Search lets it out as the same type
    // instead of turning it into an LDAP error.
    EXPECT_THROW((void)failing.Search(), ClientBug);
}
