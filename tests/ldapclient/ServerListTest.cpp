// Several servers in one server address, against real slapd servers, a port
// that refuses connections and a listener that never answers: the next server
// is tried only when one cannot be reached, never after a refusal, and all of
// them share the query's one Timeout.

#include "RefusingPort.h"
#include "SearchFailure.h"
#include "SlapdFixture.h"
#include "TestListener.h"
#include "directory/DirectoryClient.h"
#include "directory/LDAPDirectorySearch.h"
#include "directory/openldap/Client.h"
#include "directory/openldap/Connection.h"
#include "directory/openldap/Failures.h"
#include "host/Error.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

namespace corv::test {
namespace {

namespace failure = openldap_failure;
using Clock = std::chrono::steady_clock;

const std::string kPeople = "ou=people," + SlapdServer::BaseDN();
constexpr int kPeopleCount = 3;

SlapdOptions WithPeople(SlapdOptions options) {
    options.initialLdif = "dn: " + kPeople + "\nobjectClass: organizationalUnit\nou: people\n\n" +
                          SlapdServer::PeopleLdif(kPeople, kPeopleCount, "listed");
    return options;
}

// A server that answers, and one that answers every simple bind on a
// connection without TLS with a refusal (confidentiality required).
class ServerListEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        server = std::make_unique<SlapdServer>(WithPeople({}));
        SlapdOptions refusing;
        refusing.globalDirectives = {"security simple_bind=128"};
        refusingServer = std::make_unique<SlapdServer>(WithPeople(refusing));
    }
    void TearDown() override {
        server.reset();
        refusingServer.reset();
    }

    static inline std::unique_ptr<SlapdServer> server;
    static inline std::unique_ptr<SlapdServer> refusingServer;
};

[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new ServerListEnvironment);

SlapdServer& Server() { return *ServerListEnvironment::server; }

std::unique_ptr<LDAPDirectorySearch> Query(const std::string& serverAddress, std::int32_t timeout = 30) {
    auto query = std::make_unique<LDAPDirectorySearch>();
    query->SetServerAddress(serverAddress);
    query->SetBindDN(SlapdServer::BindDN());
    query->SetBindPassword(SlapdServer::BindPassword());
    query->SetBaseSearchDN(kPeople);
    query->SetFilter("(objectClass=inetOrgPerson)");
    query->AttributesToLoad().Add("sn");
    query->SetTimeout(timeout);
    return query;
}

// The client's own failure, before LDAPDirectorySearch turns it into its classes.
std::optional<Error> ClientFailureOf(const std::string& serverAddress, std::int32_t timeout) {
    DirectoryRequest request;
    request.serverAddress = serverAddress;
    request.bindDN = SlapdServer::BindDN();
    request.bindPassword = SlapdServer::BindPassword();
    request.baseDN = kPeople;
    request.filter = "(objectClass=*)";
    request.timeoutSeconds = timeout;
    try {
        MakeOpenLdapClient()->Search(request)->Close();
    } catch (const Error& error) {
        return error;
    }
    return std::nullopt;
}

std::size_t BindsSeenBy(const SlapdServer& server) {
    const std::string log = server.LogText();
    const std::string bind = "BIND dn=\"" + SlapdServer::BindDN() + "\"";
    std::size_t count = 0;
    for (auto at = log.find(bind); at != std::string::npos; at = log.find(bind, at + 1)) ++count;
    return count;
}

std::string Milliseconds(Clock::duration took) {
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()) + " ms";
}

// ------------------------------------------------------------------ fail-over

TEST(ServerList, AServerThatRefusesTheConnectionIsPassedOverForTheNext) {
    RefusingPort refused;
    // Any blanks separate the addresses, before, between and after them.
    auto query = Query("  " + refused.Address() + " \t " + Server().Address() + " ");
    EXPECT_EQ(query->Search()->Count(), kPeopleCount);
}

struct HangUpCase {
    const char* name;
    const char* scheme;  // "" for host:port
    int connections;     // a failed TLS set-up is looked into on a connection of its own
};

void PrintTo(const HangUpCase& c, std::ostream* out) { *out << c.name; }

class FirstServerHangsUp : public ::testing::TestWithParam<HangUpCase> {};

// A server that goes down before the bind is answered counts as not reached.
TEST_P(FirstServerHangsUp, TheNextServerIsTried) {
    TestListener hangUp(TestListener::Behaviour::HangUp);
    auto query = Query(std::string(GetParam().scheme) + hangUp.Address() + " " + Server().Address());
    EXPECT_EQ(query->Search()->Count(), kPeopleCount);
    EXPECT_EQ(hangUp.AcceptedConnections(), GetParam().connections);
}

INSTANTIATE_TEST_SUITE_P(Cases, FirstServerHangsUp,
                         ::testing::Values(HangUpCase{"BeforeTheBindIsAnswered", "", 1},
                                           HangUpCase{"DuringTheTlsHandshake", "ldaps://", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ServerList, EveryFormOfAddressIsAccepted) {
    RefusingPort refused;
    for (const std::string& answering : {Server().Address(), Server().Uri()}) {
        SCOPED_TRACE(answering);
        EXPECT_EQ(Query("ldap://" + refused.Address() + " " + answering)->Search()->Count(), kPeopleCount);
    }
}

struct SilentCase {
    const char* name;
    const char* scheme;  // "" for host:port
};

void PrintTo(const SilentCase& c, std::ostream* out) { *out << c.name; }

class UnansweringFirstServer : public ::testing::TestWithParam<SilentCase> {};

// A server that takes the connection and never answers gets the network
// timeout, not the query's whole Timeout: the next server answers well
// within it. Bounds, not a speed target: not before the network timeout,
// and not later than a margin that no loaded machine reaches.
TEST_P(UnansweringFirstServer, GetsTheNetworkTimeoutAndTheNextServerAnswersWithinTheTimeout) {
    constexpr std::int32_t kTimeoutSeconds = 20;
    constexpr auto kNetworkTimeout = std::chrono::seconds(openldap::kNetworkTimeoutSeconds);
    constexpr auto kLateMargin = std::chrono::seconds(5);
    constexpr auto kEarlyMargin = std::chrono::milliseconds(500);
    static_assert(openldap::kNetworkTimeoutSeconds + 5 < kTimeoutSeconds);

    TestListener silent(TestListener::Behaviour::Silent);
    auto query = Query(std::string(GetParam().scheme) + silent.Address() + " " + Server().Address(), kTimeoutSeconds);
    const auto start = Clock::now();
    std::int32_t found = 0;
    EXPECT_NO_THROW(found = query->Search()->Count());
    const auto took = Clock::now() - start;
    EXPECT_EQ(found, kPeopleCount);
    EXPECT_EQ(silent.AcceptedConnections(), 1);
    EXPECT_GE(took, kNetworkTimeout - kEarlyMargin) << Milliseconds(took);
    EXPECT_LE(took, kNetworkTimeout + kLateMargin) << Milliseconds(took);
}

INSTANTIATE_TEST_SUITE_P(Cases, UnansweringFirstServer,
                         ::testing::Values(SilentCase{"BeforeTheBind", ""},
                                           SilentCase{"DuringTheTlsHandshake", "ldaps://"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------------ no fail-over after a refusal

struct RefusalCase {
    const char* name;
    SlapdServer* (*server)();
    const char* bindPassword;  // nullptr: the right one
    const char* baseDN;        // nullptr: the people
    std::int32_t number;       // what the query raises
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

class RefusalByTheFirstServer : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RefusalByTheFirstServer, EndsTheQueryWithoutContactingTheNext) {
    const RefusalCase& c = GetParam();
    TestListener next(TestListener::Behaviour::Silent);
    const std::string setting = c.server()->Address() + " " + next.Address();
    auto query = Query(setting);
    if (c.bindPassword) query->SetBindPassword(c.bindPassword);
    if (c.baseDN) query->SetBaseSearchDN(c.baseDN);
    auto error = FailureOf(*query);
    ASSERT_TRUE(error) << "the query returned a result";
    EXPECT_EQ(error->number(), c.number) << error->description();
    EXPECT_EQ(next.AcceptedConnections(), 0) << "the next server was tried after a refusal";
    if (c.number == LDAPErrors::BindError) {
        EXPECT_NE(error->description().find(" at " + setting + ". "), std::string::npos) << error->description();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusalByTheFirstServer,
    ::testing::Values(
        RefusalCase{"WrongPassword", [] { return ServerListEnvironment::server.get(); }, "not-the-password", nullptr,
                    LDAPErrors::BindError},
        RefusalCase{"BindWantsEncryption", [] { return ServerListEnvironment::refusingServer.get(); }, nullptr,
                    nullptr, failure::Other},
        RefusalCase{"MissingBaseDN", [] { return ServerListEnvironment::server.get(); }, nullptr,
                    "ou=nowhere,dc=example,dc=com", LDAPErrors::BadAddressOrDNError}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------------ none answers

TEST(NoServerAnswers, TheFailureIsTheLastServersAndNamesTheSettingAsWritten) {
    RefusingPort first;
    RefusingPort last;
    const std::string setting = first.Address() + "  " + last.Address();

    auto error = FailureOf(*Query(setting));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->number(), LDAPErrors::BadAddressOrDNError) << error->description();
    EXPECT_NE(error->description().find("  Server: " + setting + "\r\n"), std::string::npos) << error->description();

    auto own = ClientFailureOf(setting, 30);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->description(), "Connecting to ldap://" + last.Address() +
                                      " failed: Can't contact LDAP server (-1). No server of \"" + setting +
                                      "\" could be reached.");
}

// The last server gets all the time that is left: its failure is the time limit of the query.
TEST(NoServerAnswers, ALastServerThatNeverAnswersEndsAtTheTimeout) {
    constexpr std::int32_t kTimeoutSeconds = 3;
    RefusingPort first;
    TestListener last(TestListener::Behaviour::Silent);
    const std::string setting = first.Address() + " " + last.Address();
    const auto start = Clock::now();
    auto error = ClientFailureOf(setting, kTimeoutSeconds);
    const auto took = Clock::now() - start;
    ASSERT_TRUE(error);
    EXPECT_EQ(error->number(), failure::TimeLimit) << error->description();
    EXPECT_EQ(error->description(), "Binding to ldap://" + last.Address() +
                                        " failed: Timed out (-5) after the time limit of 3 seconds. No server of \"" +
                                        setting + "\" could be reached.");
    EXPECT_GE(took, std::chrono::seconds(kTimeoutSeconds) - std::chrono::milliseconds(500)) << Milliseconds(took);
    EXPECT_LE(took, std::chrono::seconds(kTimeoutSeconds + 5)) << Milliseconds(took);
}

// A mistake in the setting is reported whichever server answers.
TEST(ServerList, AMistypedAddressAnywhereInTheListIsRefused) {
    const auto binds = [] { return BindsSeenBy(Server()); };
    const std::size_t before = binds();
    auto error = ClientFailureOf(Server().Address() + " ldap://a,b", 30);
    ASSERT_TRUE(error) << "the search went ahead";
    EXPECT_EQ(error->number(), directory_failure::ObjectNotFound) << error->description();
    EXPECT_EQ(error->description(), "Connecting to ldap://a,b failed: Bad parameter to an ldap routine (-9). "
                                    "Additional information: the server address is not a single LDAP server");
    EXPECT_EQ(binds(), before) << "the first server was asked before the setting was checked";
}

}  // namespace
}  // namespace corv::test
