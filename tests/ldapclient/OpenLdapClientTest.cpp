// The libldap client against a real slapd on 127.0.0.1 (one per test
// process), mostly through LDAPDirectorySearch as the plug-in uses it, and
// against tiny listeners that never answer or answer too slowly.

#include "KillAfterFirstRow.h"
#include "SearchFailure.h"
#include "SlapdFixture.h"
#include "TestListener.h"
#include "directory/DirectoryClient.h"
#include "directory/LDAPDirectorySearch.h"
#include "directory/openldap/Client.h"
#include "directory/openldap/Failures.h"
#include "directory/openldap/Tls.h"
#include "host/AsciiCase.h"
#include "host/Error.h"
#include "host/OrderedCollection.h"
#include "host/Utf8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace corv::test {
namespace {

namespace failure = openldap_failure;

const std::vector<int> kPageCases = {0, 1, 99, 100, 101, 501, 1234};
const std::string kBase = SlapdServer::BaseDN();
const std::string kPeople = "ou=people," + kBase;
const std::string kPublic = "ou=public," + kBase;
const std::string kElsewhere = "ou=elsewhere," + kBase;

std::string PagingOu(int count) { return "ou=paging-" + std::to_string(count) + "," + kBase; }

// The one directory of this test process, and a listener that the referral
// entry points at (it must never see a connection).
class DirectoryEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        referralTarget = std::make_unique<TestListener>(TestListener::Behaviour::Silent);
        SlapdOptions options;
        options.accessRules = {"access to dn.subtree=\"" + kPublic + "\" by anonymous read by * none"};
        std::string ldif;
        for (int count : kPageCases) {
            ldif += "dn: " + PagingOu(count) + "\nobjectClass: organizationalUnit\nou: paging-" +
                    std::to_string(count) + "\n\n";
            ldif += SlapdServer::PeopleLdif(PagingOu(count), count, "page" + std::to_string(count));
        }
        ldif += "dn: " + kPublic + "\nobjectClass: organizationalUnit\nou: public\n\n";
        ldif += SlapdServer::PeopleLdif(kPublic, 2, "public");
        ldif += "dn: " + kPeople + "\nobjectClass: organizationalUnit\nou: people\n\n"
                "dn: cn=Ann Example," + kPeople + "\n"
                "objectClass: inetOrgPerson\nobjectClass: adUser\n"
                "cn: Ann Example\nsn: Example\ngivenName: Ann\n"
                "telephoneNumber: +1 555 0102\ntelephoneNumber: +1 555 0101\n"
                "sAMAccountName: aexample\n"
                // 16 bytes, several of them no UTF-8: FF FE 00 41 C3 28 00 01 .. 09
                "objectGUID:: //4AQcMoAAECAwQFBgcICQ==\n"
                "postalAddress: 1 Post St$Suite \\242$Back\\5Cside\n\n"
                "dn: " + kElsewhere + "\nobjectClass: referral\nobjectClass: extensibleObject\nou: elsewhere\n"
                "ref: ldap://" + referralTarget->Address() + "/" + kElsewhere + "\n\n";
        options.initialLdif = ldif;
        server = std::make_unique<SlapdServer>(options);
    }
    void TearDown() override {
        server.reset();
        referralTarget.reset();
    }

    static inline std::unique_ptr<SlapdServer> server;
    static inline std::unique_ptr<TestListener> referralTarget;
};

[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new DirectoryEnvironment);

SlapdServer& Server() { return *DirectoryEnvironment::server; }

int ClosedPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);  // nobody listens there now
    return ntohs(address.sin_port);
}

// A query as the plug-in sets it up: the reader's credentials, one attribute list.
std::unique_ptr<LDAPDirectorySearch> Query(const std::string& base, const std::string& filter,
                                           const std::vector<std::string>& attributes,
                                           std::shared_ptr<DirectoryClient> client = nullptr) {
    auto query = std::make_unique<LDAPDirectorySearch>(std::move(client));
    query->SetServerAddress(Server().Address());
    query->SetBindDN(SlapdServer::BindDN());
    query->SetBindPassword(SlapdServer::BindPassword());
    query->SetBaseSearchDN(base);
    query->SetFilter(filter);
    for (const auto& name : attributes) query->AttributesToLoad().Add(name);
    return query;
}

DirectoryRequest ReaderRequest(const std::string& base, const std::string& filter,
                               const std::vector<std::string>& attributes) {
    DirectoryRequest request;
    request.serverAddress = Server().Address();
    request.bindDN = SlapdServer::BindDN();
    request.bindPassword = SlapdServer::BindPassword();
    request.baseDN = base;
    request.filter = filter;
    request.attributes = attributes;
    request.scope = DirectoryScope::Subtree;
    return request;
}

std::vector<std::vector<DirectoryField>> ReadAll(DirectoryRows& rows) {
    std::vector<std::vector<DirectoryField>> all;
    for (; !rows.AtEnd(); rows.MoveNext()) all.push_back(rows.Fields());
    rows.Close();
    return all;
}

// ------------------------------------------------------------------ paging

class PagedSearch : public ::testing::TestWithParam<int> {};

TEST_P(PagedSearch, ReturnsEveryEntryExactlyOnce) {
    const int expected = GetParam();
    auto query = Query(PagingOu(expected), "(objectClass=inetOrgPerson)", {"sAMAccountName"});
    auto results = query->Search();
    ASSERT_EQ(results->Count(), expected);
    std::set<std::string> names;
    for (const auto& entry : *results) names.insert((*entry)["sAMAccountName"].text());
    EXPECT_EQ(names.size(), static_cast<std::size_t>(expected)) << "an entry came twice";
}

INSTANTIATE_TEST_SUITE_P(MatchingEntries, PagedSearch, ::testing::ValuesIn(kPageCases));

// The 1,234 above only mean something if the server does cap unpaged searches.
TEST(UnpagedSearch, StopsAtTheServersSizeLimit) {
    DirectoryRequest request = ReaderRequest(PagingOu(1234), "(objectClass=inetOrgPerson)", {"cn"});
    request.pageSize = 0;  // no paged results control
    try {
        auto rows = MakeOpenLdapClient()->Search(request);
        ReadAll(*rows);
        FAIL() << "an unpaged search passed the server's size limit";
    } catch (const Error& error) {
        EXPECT_EQ(error.number(), failure::SizeLimit) << error.description();
        EXPECT_EQ(error.source(), failure::kSource);
    }
}

// ------------------------------------------------------------------ fields

TEST(Fields, ShapedByTheServersSchema) {
    auto query = Query(kPeople, "(sAMAccountName=AEXAMPLE)", {"telephoneNumber", "sn", "sAMAccountName", "mail"});
    auto results = query->Search();
    ASSERT_EQ(results->Count(), 1);
    const LDAPSearchResult& ann = *results->Item(1);

    auto phones = ann["telephoneNumber"].objectAs<OrderedCollection>();
    ASSERT_TRUE(phones) << "a multi-valued attribute is a collection";
    ASSERT_EQ(phones->Count(), 2);
    EXPECT_EQ(phones->Item(1).text(), "+1 555 0102");  // the server's order, not sorted
    EXPECT_EQ(phones->Item(2).text(), "+1 555 0101");

    auto surnames = ann["sn"].objectAs<OrderedCollection>();
    ASSERT_TRUE(surnames) << "sn is not SINGLE-VALUE, so it is a collection even with one value";
    ASSERT_EQ(surnames->Count(), 1);
    EXPECT_EQ(surnames->Item(1).text(), "Example");

    EXPECT_TRUE(ann["sAMAccountName"].isText());
    EXPECT_EQ(ann["sAMAccountName"].text(), "aexample");

    EXPECT_TRUE(ann["mail"].isNull());
    EXPECT_TRUE(ann.HasAttribute("MAIL"));
}

TEST(Fields, NamedAsRequestedInRequestedOrderWithTypeCodes) {
    // "surname" is an alias of sn, "SAMACCOUNTNAME" another spelling: the
    // fields keep the caller's names; a name asked twice fills both fields.
    auto rows = MakeOpenLdapClient()->Search(
        ReaderRequest(kPeople, "(cn=Ann Example)", {"SAMACCOUNTNAME", "surname", "mail", "cn", "surname"}));
    auto all = ReadAll(*rows);
    ASSERT_EQ(all.size(), 1u);
    const auto& fields = all.front();
    ASSERT_EQ(fields.size(), 5u);
    struct Expected {
        const char* name;
        int type;
    };
    const Expected expected[] = {{"SAMACCOUNTNAME", field_type::WideText},
                                 {"surname", field_type::Variant},
                                 {"mail", field_type::Variant},
                                 {"cn", field_type::Variant},
                                 {"surname", field_type::Variant}};
    for (std::size_t i = 0; i < fields.size(); ++i) {
        EXPECT_EQ(fields[i].name, expected[i].name);
        EXPECT_EQ(fields[i].type, expected[i].type) << fields[i].name;
    }
    EXPECT_EQ(fields[0].value.text(), "aexample");
    ASSERT_TRUE(fields[1].value.isArray());
    EXPECT_EQ(fields[1].value.array().at(0).text(), "Example");
    EXPECT_TRUE(fields[2].value.isNull());
    ASSERT_TRUE(fields[4].value.isArray());
    EXPECT_EQ(fields[4].value.array().at(0).text(), "Example");
}

// objectGUID has the Octet String syntax (tests/fixtures/ad-user.schema): its
// bytes come as the GUID's text, whatever the spelling of the name; a Postal
// Address comes as CR LF lines.
TEST(Fields, ValuesOfOtherSyntaxesComeAsTheirText) {
    auto rows = MakeOpenLdapClient()->Search(
        ReaderRequest(kPeople, "(cn=Ann Example)", {"objectGUID", "OBJECTGUID", "postalAddress", "cn"}));
    auto all = ReadAll(*rows);
    ASSERT_EQ(all.size(), 1u);
    const auto& fields = all.front();
    EXPECT_EQ(fields.at(0).value.text(), "4100feff-28c3-0100-0203-040506070809");
    EXPECT_EQ(fields.at(1).value.text(), "4100feff-28c3-0100-0203-040506070809");
    ASSERT_TRUE(fields.at(2).value.isArray());
    EXPECT_EQ(fields.at(2).value.array().at(0).text(), "1 Post St\r\nSuite $2\r\nBack\\side");
    ASSERT_TRUE(fields.at(3).value.isArray());
    EXPECT_EQ(fields.at(3).value.array().at(0).text(), "Ann Example");
}

// What the person search reads of each entry (FirstText, without making the
// row's fields) is the text of the same field of the row: the first value,
// with binary ids, postal addresses and the other syntaxes as their text.
TEST(Fields, FirstTextIsTheTextOfTheRowsField) {
    const std::vector<std::string> requested = {"sAMAccountName", "objectGUID", "postalAddress", "telephoneNumber",
                                                "mail", "surname", "givenName", "cn", "sn"};
    // Spellings as a caller may ask for them: another case, another name of the type.
    const std::vector<std::string> asked = {"sAMAccountName", "OBJECTGUID", "postalAddress", "telephonenumber",
                                            "mail", "Surname", "givenName", "cn", "SN"};
    const DirectoryRequest request = ReaderRequest(kBase, "(|(cn=Ann Example)(cn=page101-*))", requested);
    std::vector<std::vector<std::string>> fromFields;
    auto rows = MakeOpenLdapClient()->Search(request);
    for (; !rows->AtEnd(); rows->MoveNext()) {
        std::vector<std::string> texts;
        for (const std::string& name : asked) {
            for (const DirectoryField& field : rows->Fields()) {
                if (EqualsIgnoringAsciiCase(field.name, name)) {
                    texts.push_back(FieldText(field));
                    break;
                }
            }
        }
        fromFields.push_back(texts);
    }
    std::vector<std::vector<std::string>> firstTexts;
    rows = MakeOpenLdapClient()->Search(request);
    for (; !rows->AtEnd(); rows->MoveNext()) {
        std::vector<std::string> texts;
        for (const std::string& name : asked) texts.push_back(rows->FirstText(name));
        firstTexts.push_back(texts);
        EXPECT_THROW(rows->FirstText("uid"), Error) << "a name that was not requested";
    }

    ASSERT_EQ(fromFields.size(), 102u);  // two pages
    ASSERT_EQ(fromFields.front().size(), asked.size());
    EXPECT_EQ(firstTexts, fromFields);
    const auto ann = std::find_if(firstTexts.begin(), firstTexts.end(),
                                  [](const auto& texts) { return texts[0] == "aexample"; });
    ASSERT_NE(ann, firstTexts.end());
    EXPECT_EQ(*ann, (std::vector<std::string>{"aexample", "4100feff-28c3-0100-0203-040506070809",
                                              "1 Post St\r\nSuite $2\r\nBack\\side", "+1 555 0102", "",
                                              "Example", "Ann", "Ann Example", "Example"}));
}

TEST(Fields, NoAttributesRequestedGivesRowsWithoutFields) {
    auto query = Query(PagingOu(101), "(objectClass=inetOrgPerson)", {});
    auto results = query->Search();
    ASSERT_EQ(results->Count(), 101);
    EXPECT_EQ(results->Item(1)->AttributeNames().Count(), 0);
}

// ------------------------------------------------------------------ scope

struct ScopeCase {
    const char* name;
    std::optional<DirectoryScope> scope;  // none: the request's default
    std::size_t entries;                  // under ou=paging-101 with (objectClass=*)
};

void PrintTo(const ScopeCase& c, std::ostream* out) { *out << c.name; }

class SearchScope : public ::testing::TestWithParam<ScopeCase> {};

TEST_P(SearchScope, LimitsHowDeepTheSearchGoes) {
    DirectoryRequest request = ReaderRequest(PagingOu(101), "(objectClass=*)", {"ou"});
    request.scope = GetParam().scope.value_or(DirectoryRequest{}.scope);
    auto rows = MakeOpenLdapClient()->Search(request);
    EXPECT_EQ(ReadAll(*rows).size(), GetParam().entries);
}

INSTANTIATE_TEST_SUITE_P(Scopes, SearchScope,
                         ::testing::Values(ScopeCase{"Base", DirectoryScope::Base, 1},
                                           ScopeCase{"OneLevel", DirectoryScope::OneLevel, 101},
                                           ScopeCase{"Subtree", DirectoryScope::Subtree, 102},
                                           ScopeCase{"Default", std::nullopt, 102}));

// ------------------------------------------------------------------ results and failures

TEST(Search, NothingFoundIsAnEmptyResult) {
    auto query = Query(kPeople, "(sAMAccountName=nobody)", {"sn"});
    EXPECT_EQ(query->Search()->Count(), 0);
}

struct FailureCase {
    const char* name;
    std::function<void(LDAPDirectorySearch&)> change;
    std::int32_t number;
    // What the description must say, given the query as it was searched.
    std::function<void(const LDAPDirectorySearch&, const std::string&)> checkDescription;
};

void Contains(const std::string& description, const std::string& part) {
    EXPECT_NE(description.find(part), std::string::npos) << "\"" << part << "\" not in: " << description;
}

const std::string kWrongPassword = "Wrong-Secret-4711";

const FailureCase kFailureCases[] = {
    {"WrongPassword", [](LDAPDirectorySearch& q) { q.SetBindPassword(kWrongPassword); }, LDAPErrors::BindError,
     [](const LDAPDirectorySearch& q, const std::string& d) {
         EXPECT_EQ(d, "Could not bind to LDAP directory at " + q.ServerAddress() +
                          ". Check Bind Username and Bind Password and verify that the bind user has permission "
                          "to access the LDAP directory.");
     }},
    {"UnknownBindUser", [](LDAPDirectorySearch& q) { q.SetBindDN("cn=nobody," + kBase); }, LDAPErrors::BindError,
     nullptr},
    {"MissingBaseDN", [](LDAPDirectorySearch& q) { q.SetBaseSearchDN("ou=missing," + kBase); },
     LDAPErrors::BadAddressOrDNError,
     [](const LDAPDirectorySearch&, const std::string& d) { Contains(d, "  Base DN: ou=missing," + kBase); }},
    {"MalformedBaseDN", [](LDAPDirectorySearch& q) { q.SetBaseSearchDN("this is no DN"); },
     LDAPErrors::BadAddressOrDNError, nullptr},
    {"ClosedPort", [](LDAPDirectorySearch& q) { q.SetServerAddress("127.0.0.1:" + std::to_string(ClosedPort())); },
     LDAPErrors::BadAddressOrDNError,
     [](const LDAPDirectorySearch& q, const std::string& d) { Contains(d, "  Server: " + q.ServerAddress()); }},
    {"ClosedPortAsUri",
     [](LDAPDirectorySearch& q) { q.SetServerAddress("ldap://127.0.0.1:" + std::to_string(ClosedPort())); },
     LDAPErrors::BadAddressOrDNError, nullptr},
    // An empty host would be libldap's default server.
    {"EmptyServerAddress", [](LDAPDirectorySearch& q) { q.SetServerAddress(""); }, LDAPErrors::BadAddressOrDNError,
     nullptr},
    // Blanks separate servers; a comma is no separator, so this is no address at all.
    {"CommaSeparatedServers",
     [](LDAPDirectorySearch& q) {
         q.SetServerAddress("127.0.0.1:" + std::to_string(ClosedPort()) + "," + Server().Address());
     },
     LDAPErrors::BadAddressOrDNError, nullptr},
    {"UnknownAttribute",
     [](LDAPDirectorySearch& q) {
         q.AttributesToLoad().Clear();
         q.AttributesToLoad().Add("givenName");
         q.AttributesToLoad().Add("noSuchAttribute");
     },
     LDAPErrors::BadAttributeError,
     [](const LDAPDirectorySearch&, const std::string& d) {
         Contains(d, "  Attributes requested: givenName,noSuchAttribute");
     }},
    {"MalformedFilter", [](LDAPDirectorySearch& q) { q.SetFilter("(cn=Ann"); }, failure::BadFilter,
     [](const LDAPDirectorySearch&, const std::string& d) { Contains(d, "Bad search filter"); }},
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class SearchFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(SearchFailure, RaisesItsClassAndNeverShowsThePassword) {
    auto query = Query(kPeople, "(objectClass=inetOrgPerson)", {"sn", "mail"});
    GetParam().change(*query);
    auto error = FailureOf(*query);
    ASSERT_TRUE(error) << "the search did not fail";
    EXPECT_EQ(error->number(), GetParam().number) << error->description();
    if (GetParam().checkDescription) GetParam().checkDescription(*query, error->description());
    EXPECT_EQ(error->description().find(query->BindPassword()), std::string::npos) << error->description();
    EXPECT_EQ(error->description().find(SlapdServer::BindPassword()), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, SearchFailure, ::testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The client's own failure text names the matched DN when the server sends
// one: the deepest existing entry of a base DN that is not there.
struct MatchedDnCase {
    const char* name;
    std::string base;
    std::string password;
    std::optional<std::string> matchedDN;  // none: the text has no matched DN
};

void PrintTo(const MatchedDnCase& c, std::ostream* out) { *out << c.name; }

class MatchedDn : public ::testing::TestWithParam<MatchedDnCase> {};

TEST_P(MatchedDn, IsInTheClientsFailureTextWhereTheServerSendsOne) {
    DirectoryRequest request = ReaderRequest(GetParam().base, "(objectClass=*)", {"cn"});
    request.bindPassword = GetParam().password;
    std::optional<Error> error;
    try {
        auto rows = MakeOpenLdapClient()->Search(request);
        ReadAll(*rows);
    } catch (const Error& failure) {
        error = failure;
    }
    ASSERT_TRUE(error) << "the search did not fail";
    const std::string& text = error->description();
    if (GetParam().matchedDN) {
        Contains(text, "(32). Matched DN: " + *GetParam().matchedDN);
    } else {
        EXPECT_EQ(text.find("Matched DN"), std::string::npos) << text;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MatchedDn,
    ::testing::Values(MatchedDnCase{"BelowAnExistingEntry", "ou=missing,ou=deeper," + kPeople,
                                    SlapdServer::BindPassword(), kPeople},
                      MatchedDnCase{"OutsideTheDirectory", "ou=missing,dc=nowhere", SlapdServer::BindPassword(),
                                    std::nullopt},
                      MatchedDnCase{"RefusedBind", kPeople, kWrongPassword, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------------ credentials

// ou=public is readable by anonymous users only: finding its entries proves
// that the search ran anonymously, not as the named user.
struct CredentialsCase {
    const char* name;
    std::string bindDN;
    std::string password;
};

void PrintTo(const CredentialsCase& c, std::ostream* out) { *out << c.name; }

class HalfCredentials : public ::testing::TestWithParam<CredentialsCase> {};

TEST_P(HalfCredentials, BindAnonymously) {
    auto query = Query(kPublic, "(objectClass=inetOrgPerson)", {"cn"});
    query->SetBindDN(GetParam().bindDN);
    query->SetBindPassword(GetParam().password);
    EXPECT_EQ(query->Search()->Count(), 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, HalfCredentials,
                         ::testing::Values(CredentialsCase{"NameWithoutPassword", SlapdServer::BindDN(), ""},
                                           CredentialsCase{"PasswordWithoutName", "", SlapdServer::BindPassword()},
                                           CredentialsCase{"Neither", "", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FullCredentials, BindAsTheNamedUser) {
    auto query = Query(kPublic, "(objectClass=inetOrgPerson)", {"cn"});
    auto error = FailureOf(*query);  // the reader may not see ou=public at all
    ASSERT_TRUE(error);
    EXPECT_EQ(error->number(), LDAPErrors::BadAddressOrDNError);
}

// ------------------------------------------------------------------ referrals

TEST(Referrals, AreNotFollowed) {
    int before = DirectoryEnvironment::referralTarget->AcceptedConnections();
    auto query = Query(kBase, "(objectClass=*)", {"cn"});
    EXPECT_GT(query->Search()->Count(), 0);  // the search reference to ou=elsewhere is passed over
    auto below = Query("ou=below," + kElsewhere, "(objectClass=*)", {"cn"});
    auto error = FailureOf(*below);  // the server can only refer: that is a failure, not a new connection
    ASSERT_TRUE(error);
    // Referral (10): the base DN lives on another server, so address and base DN do not fit together.
    EXPECT_EQ(error->number(), LDAPErrors::BadAddressOrDNError) << error->description();
    EXPECT_NE(error->description().find("  Base DN: ou=below," + kElsewhere), std::string::npos)
        << error->description();
    EXPECT_EQ(DirectoryEnvironment::referralTarget->AcceptedConnections(), before);
}

// ------------------------------------------------------------------ refusals of other servers

// A server of its own with extra global directives, for one test.
std::unique_ptr<SlapdServer> ServerWith(std::vector<std::string> globalDirectives) {
    SlapdOptions options;
    options.globalDirectives = std::move(globalDirectives);
    options.accessRules = {"access to * by users read by anonymous auth"};
    return std::make_unique<SlapdServer>(options);
}

std::unique_ptr<LDAPDirectorySearch> QueryOf(const SlapdServer& server, std::vector<std::string> attributes) {
    auto query = std::make_unique<LDAPDirectorySearch>();
    query->SetServerAddress(server.Address());
    query->SetBindDN(SlapdServer::BindDN());
    query->SetBindPassword(SlapdServer::BindPassword());
    query->SetBaseSearchDN(SlapdServer::BaseDN());
    query->SetFilter("(objectClass=*)");
    for (const auto& name : attributes) query->AttributesToLoad().Add(name);
    return query;
}

// With "require authc" slapd lets an anonymous bind through and then refuses
// every operation, the schema read included, with unwilling to perform (53)
// "authentication required": what is missing is a bind user.
TEST(RefusedAnonymousUser, IsTheBindFailureAtEveryStep) {
    auto server = ServerWith({"require authc"});
    for (const std::vector<std::string>& attributes : {std::vector<std::string>{"sn"}, std::vector<std::string>{}}) {
        SCOPED_TRACE(attributes.empty() ? "no attributes: the search is refused" : "the schema read is refused");
        auto query = QueryOf(*server, attributes);
        query->SetBindDN("");
        query->SetBindPassword("");
        auto error = FailureOf(*query);
        ASSERT_TRUE(error) << "the search did not fail";
        EXPECT_EQ(error->number(), LDAPErrors::BindError) << error->description();
        EXPECT_EQ(error->source(), kLdapErrorSource);
    }
    // A named user is served as before.
    EXPECT_GT(QueryOf(*server, {"sn"})->Search()->Count(), 0);
}

// A failure while reading the schema that is no missing attribute keeps its
// own number, libldap's text and the server's diagnostic.
TEST(SchemaReadFailure, KeepsItsOwnNumberAndText) {
    auto server = ServerWith({"access to dn.base=\"\" by * read",
                              "access to dn.base=\"cn=Subschema\" by * none"});
    auto error = FailureOf(*QueryOf(*server, {"sn"}));
    ASSERT_TRUE(error) << "the search did not fail";
    EXPECT_NE(error->number(), LDAPErrors::BadAttributeError) << error->description();
    EXPECT_EQ(error->source(), failure::kSource);
    EXPECT_EQ(error->description().rfind("Reading the schema of " + server->Uri() + " failed: ", 0), 0u)
        << error->description();
}

// "security simple_bind=N" refuses a simple bind on a connection without
// encryption with confidentiality required (13); the description keeps
// slapd's words and says what to do.
TEST(BindWithoutEncryption, SaysToUseLdaps) {
    auto server = ServerWith({"security simple_bind=128"});
    auto error = FailureOf(*QueryOf(*server, {"sn"}));
    ASSERT_TRUE(error) << "the search did not fail";
    EXPECT_EQ(error->number(), failure::Other);
    EXPECT_EQ(error->description(), "Binding to " + server->Uri() +
                                        " failed: Confidentiality required (13). Additional information: "
                                        "confidentiality required. The server accepts this bind only over an "
                                        "encrypted connection: use an ldaps:// address (or StartTLS), or the "
                                        "Kerberos bind method, which encrypts the connection itself.");
}

// ------------------------------------------------------------------ time limit

struct StallCase {
    const char* name;
    TestListener::Behaviour behaviour;
    const char* scheme;  // "" for host:port
    bool useSSL;
};

void PrintTo(const StallCase& c, std::ostream* out) { *out << c.name; }

class StalledServer : public ::testing::TestWithParam<StallCase> {};

// A deadline is behaviour: the search ends at its Timeout, not before it
// (less a little for rounding) and not later than a margin that no loaded
// machine reaches. The Timeout is longer than that margin, so a deadline that
// waits twice as long fails the test.
constexpr std::int32_t kStallTimeoutSeconds = 4;
constexpr auto kStallTimeout = std::chrono::seconds(kStallTimeoutSeconds);
constexpr auto kLateMargin = std::chrono::seconds(3);
constexpr auto kEarlyMargin = std::chrono::milliseconds(500);
constexpr auto kHangBound = std::chrono::seconds(30);  // then the listener is closed to free a hung client

TEST_P(StalledServer, EndsTheSearchWithAnErrorAtItsTimeout) {
    using Clock = std::chrono::steady_clock;
    auto listener = std::make_unique<TestListener>(GetParam().behaviour);
    auto query = Query(kPeople, "(objectClass=*)", {"sn"});
    query->SetServerAddress(std::string(GetParam().scheme) + listener->Address());
    query->SetUseSSL(GetParam().useSSL);
    query->SetTimeout(kStallTimeoutSeconds);
    auto outcome = std::async(std::launch::async, [&] {
        const auto start = Clock::now();
        auto error = FailureOf(*query);
        return std::make_pair(error, Clock::now() - start);
    });
    bool ended = outcome.wait_for(kHangBound) == std::future_status::ready;
    listener.reset();  // closing the connections frees a client that hangs
    auto [error, took] = outcome.get();
    ASSERT_TRUE(ended) << "the search did not end within " << kHangBound.count() << " seconds";
    const std::string tookText = "a Timeout of " + std::to_string(kStallTimeoutSeconds) + " s took " +
                                 std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()) +
                                 " ms";
    EXPECT_LE(took, kStallTimeout + kLateMargin) << tookText;
    EXPECT_GE(took, kStallTimeout - kEarlyMargin) << tookText;
    ASSERT_TRUE(error) << "the search returned a result";
    EXPECT_EQ(error->number(), failure::TimeLimit) << error->description();
    EXPECT_EQ(error->source(), failure::kSource);
    EXPECT_EQ(error->description().find(SlapdServer::BindPassword()), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StalledServer,
    ::testing::Values(StallCase{"Silent", TestListener::Behaviour::Silent, "", false},
                      StallCase{"SilentDuringStartTls", TestListener::Behaviour::Silent, "", true},
                      StallCase{"SilentDuringTlsHandshake", TestListener::Behaviour::Silent, "ldaps://", true},
                      StallCase{"EndlessTrickle", TestListener::Behaviour::Dribble, "", false}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------------ cancellation

// Waits (sleeping between looks) until `condition` holds; false after `limit`.
bool Eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

class CancelledSearch : public ::testing::TestWithParam<StallCase> {};

// Cancelled from another thread while it waits for the server, a search ends
// with the cancellation failure long before its Timeout, and closes its
// connection; a request it was waiting for is abandoned first.
TEST_P(CancelledSearch, EndsLongBeforeItsTimeoutAbandonsAndCloses) {
    constexpr std::int32_t kTimeoutSeconds = 60;
    constexpr auto kBound = std::chrono::seconds(10);
    auto listener = std::make_unique<TestListener>(GetParam().behaviour);
    auto query = Query(kPeople, "(objectClass=*)", {"sn"});
    query->SetServerAddress(std::string(GetParam().scheme) + listener->Address());
    query->SetUseSSL(GetParam().useSSL);
    query->SetTimeout(kTimeoutSeconds);
    auto cancellation = std::make_shared<Cancellation>();
    query->SetCancellation(cancellation);
    auto outcome = std::async(std::launch::async, [&] { return FailureOf(*query); });

    // Something has come: the bind, the StartTLS request or the TLS hello.
    const bool asked = Eventually([&] { return listener->RequestsReceived() >= 1; }, kBound);
    cancellation->Cancel();
    const bool ended = outcome.wait_for(kBound) == std::future_status::ready;
    if (!ended) listener.reset();  // closing the connection frees a hung client
    auto error = outcome.get();
    ASSERT_TRUE(asked) << "the client sent nothing";
    ASSERT_TRUE(ended) << "the cancelled search still waited";
    ASSERT_TRUE(error) << "the search returned a result";
    EXPECT_EQ(error->number(), directory_failure::Cancelled) << error->description();
    EXPECT_EQ(error->source(), failure::kSource);
    EXPECT_EQ(error->description().find(SlapdServer::BindPassword()), std::string::npos);
    EXPECT_TRUE(Eventually([&] { return listener->ClosedByClient() == 1; }, kBound));
    EXPECT_EQ(listener->AcceptedConnections(), 1);
    // A silent server was sent an LDAP request that it never answered: that one is abandoned.
    if (GetParam().behaviour == TestListener::Behaviour::Silent && std::string_view(GetParam().scheme).empty()) {
        EXPECT_GT(listener->AbandonRequests(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CancelledSearch,
    ::testing::Values(StallCase{"Silent", TestListener::Behaviour::Silent, "", false},
                      StallCase{"SilentDuringStartTls", TestListener::Behaviour::Silent, "", true},
                      StallCase{"SilentDuringTlsHandshake", TestListener::Behaviour::Silent, "ldaps://", true},
                      StallCase{"EndlessTrickle", TestListener::Behaviour::Dribble, "", false}),
    [](const auto& info) { return std::string(info.param.name); });

// A TLS set-up that fails is looked into over a second connection; a
// cancellation ends that one too, long before the Timeout.
TEST(CancelledTlsDiagnosis, EndsLongBeforeItsTimeout) {
    constexpr auto kBound = std::chrono::seconds(10);
    auto listener = std::make_unique<TestListener>(TestListener::Behaviour::HangUpThenSilent);
    auto query = Query(kPeople, "(objectClass=*)", {"sn"});
    query->SetServerAddress("ldaps://" + listener->Address());
    query->SetUseSSL(true);
    query->SetTimeout(60);
    auto cancellation = std::make_shared<Cancellation>();
    query->SetCancellation(cancellation);
    auto outcome = std::async(std::launch::async, [&] { return FailureOf(*query); });

    // The first connection was hung up on; the second one's TLS hello has come.
    const bool diagnosing = Eventually(
        [&] { return listener->AcceptedConnections() == 2 && listener->RequestsReceived() >= 1; }, kBound);
    cancellation->Cancel();
    const bool ended = outcome.wait_for(kBound) == std::future_status::ready;
    if (!ended) listener.reset();  // closing the connection frees a hung client
    auto error = outcome.get();
    ASSERT_TRUE(diagnosing) << "no diagnosis connection came";
    ASSERT_TRUE(ended) << "the cancelled diagnosis still waited";
    ASSERT_TRUE(error) << "the search returned a result";
    EXPECT_EQ(error->number(), directory_failure::Cancelled) << error->description();
}

// A wait for the socket that poll() cannot do fails as such (keeping its
// errno), never as a time-out; an interrupted poll is simply repeated.
TEST(SocketWaitDuringTlsHandshake, TellsAFailedPollFromATimeOut) {
    using openldap::SocketWait;
    const openldap::Deadline deadline(60);
    const openldap::PollFunction failing = [](pollfd*, nfds_t, int) {
        errno = ENOMEM;
        return -1;
    };
    errno = 0;
    EXPECT_EQ(openldap::WaitForSocket(0, POLLIN, deadline, failing), SocketWait::Failed);
    EXPECT_EQ(errno, ENOMEM);

    static int calls = 0;
    const openldap::PollFunction interruptedOnce = [](pollfd*, nfds_t, int) {
        if (calls++ == 0) {
            errno = EINTR;
            return -1;
        }
        return 1;
    };
    EXPECT_EQ(openldap::WaitForSocket(0, POLLIN, deadline, interruptedOnce), SocketWait::Ready);
    EXPECT_EQ(calls, 2);

    auto cancellation = std::make_shared<Cancellation>();
    cancellation->Cancel();
    EXPECT_EQ(openldap::WaitForSocket(0, POLLIN, openldap::Deadline(60, cancellation), failing), SocketWait::TimeUp);
}

// A cancellation is not a server that cannot be reached: the next server of
// the list is not tried.
TEST(CancelledServerList, DoesNotTryTheNextServer) {
    constexpr auto kBound = std::chrono::seconds(10);
    TestListener first(TestListener::Behaviour::Silent);
    auto second = std::make_unique<TestListener>(TestListener::Behaviour::Silent);
    auto query = Query(kPeople, "(objectClass=*)", {"sn"});
    query->SetServerAddress(first.Address() + " " + second->Address());
    query->SetTimeout(60);
    auto cancellation = std::make_shared<Cancellation>();
    query->SetCancellation(cancellation);
    auto outcome = std::async(std::launch::async, [&] { return FailureOf(*query); });

    const bool asked = Eventually([&] { return first.RequestsReceived() >= 1; }, kBound);
    cancellation->Cancel();
    const bool ended = outcome.wait_for(kBound) == std::future_status::ready;
    const int reachedSecond = second->AcceptedConnections();
    if (!ended) second.reset();  // a client that went on to the second server is freed by its closing
    auto error = outcome.get();
    ASSERT_TRUE(asked) << "the client sent nothing";
    ASSERT_TRUE(ended) << "the cancelled search still waited";
    ASSERT_TRUE(error) << "the search returned a result";
    EXPECT_EQ(error->number(), directory_failure::Cancelled) << error->description();
    EXPECT_NE(error->description().find(first.Address()), std::string::npos) << error->description();
    EXPECT_EQ(error->description().find("could be reached"), std::string::npos) << error->description();
    EXPECT_EQ(reachedSecond, 0);
}

// A client that shares its connection: searches one after the other reach the
// server over one connection, and the schema is read once.
TEST(SharedConnection, CarriesEverySearchOverOneConnectionAndReadsTheSchemaOnce) {
    SlapdServer& server = Server();
    const std::string before = server.LogText();
    std::shared_ptr<DirectoryClient> shared = MakeOpenLdapClient()->ShareConnection();
    ASSERT_TRUE(shared);
    for (const char* attribute : {"sn", "givenName", "mail"}) {
        auto query = Query(kPeople, "(sn=Example)", {attribute}, shared);
        ASSERT_EQ(query->Search()->Count(), 1) << attribute;
    }
    auto unknown = Query(kPeople, "(sn=Example)", {"noSuchAttribute"}, shared);
    auto error = FailureOf(*unknown);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->number(), LDAPErrors::BadAttributeError);
    EXPECT_EQ(Query(kPeople, "(sn=Example)", {"sn"}, shared)->Search()->Count(), 1);  // the connection goes on
    shared.reset();

    const std::string log = server.LogText().substr(before.size());
    auto occurrences = [&log](const std::string& needle) {
        std::size_t count = 0;
        for (std::size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1)) ++count;
        return count;
    };
    EXPECT_EQ(occurrences(" ACCEPT from "), 1u) << log;
    EXPECT_EQ(occurrences("SRCH base=\"cn=Subschema\""), 1u) << log;
    EXPECT_EQ(occurrences(" mech=SIMPLE "), 1u) << log;  // one bind
}

// ------------------------------------------------------------------ server gone between pages

TEST(ServerGone, BetweenPagesEndsTheSearchSayingTheConnectionEnded) {
    SlapdOptions options;
    options.initialLdif = "dn: ou=people," + kBase + "\nobjectClass: organizationalUnit\nou: people\n\n" +
                          SlapdServer::PeopleLdif("ou=people," + kBase, 250, "gone");
    SlapdServer server(options);
    auto query = Query("ou=people," + kBase, "(objectClass=inetOrgPerson)", {"cn"},
                       std::make_shared<KillAfterFirstRow>([&server] { server.Kill(); }));
    query->SetServerAddress(server.Address());
    auto error = FailureOf(*query);
    ASSERT_TRUE(error) << "a search whose server went away returned a result";
    // Not the address or base DN: they were right, the connection broke.
    EXPECT_EQ(error->number(), openldap_failure::ConnectionLost) << error->description();
    EXPECT_EQ(error->description(), "The connection to ldap://" + server.Address() +
                                        " ended in the middle of the answer: Can't contact LDAP server (-1)");

    server.Start();  // the next search, on a new connection, finds everything again
    auto again = Query("ou=people," + kBase, "(objectClass=inetOrgPerson)", {"cn"});
    again->SetServerAddress(server.Address());
    EXPECT_EQ(again->Search()->Count(), 250);
}

}  // namespace
}  // namespace corv::test
