// Secure authentication (UseSSL) against slapd servers whose certificates come
// from certificate authorities made for this test run. libldap reads the
// trusted CA (LDAPTLS_CACERT) once per process, so this program sets it up
// before its first use of libldap.

#include "SearchFailure.h"
#include "SlapdFixture.h"
#include "directory/LDAPDirectorySearch.h"
#include "directory/openldap/Failures.h"
#include "host/Error.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>

namespace corv::test {
namespace {

namespace failure = openldap_failure;
namespace fs = std::filesystem;

// The organizational unit that WithPeople creates on every server and that Query searches under,
// built from SlapdServer::BaseDN().
const std::string kPeople = "ou=people," + SlapdServer::BaseDN();
// The text the tests look for in a server's log. Its absence after a TLS failure shows that no
// bind with the bind DN reached slapd, so the credentials never went out unprotected.
const std::string kBindLogLine = "BIND dn=\"" + SlapdServer::BindDN() + "\"";

// Adds the people unit and three person entries from PeopleLdif to the given options. This is why
// a successful search expects Count() to be 3.
SlapdOptions WithPeople(SlapdOptions options) {
    options.initialLdif = "dn: " + kPeople + "\nobjectClass: organizationalUnit\nou: people\n\n" +
                          SlapdServer::PeopleLdif(kPeople, 3, "tls");
    // A simple bind is refused unless the connection is protected, so a
    // search that binds at all proves TLS was up before the password went out.
    options.globalDirectives = {"security simple_bind=1"};
    return options;
}

// Servers whose certificates the client trusts, one whose CA it does not know,
// ones whose certificates from the trusted CA fail a check of their own (a
// name that is not the address's, expired, not valid yet), and one without
// TLS at all.
class TlsEnvironment : public ::testing::Environment {
public:
    // Runs once before any test. The order matters: the folder, then both CAs, then the
    // environment variables, then the servers whose certificates the CAs issue.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "corv-tls-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place in the string's buffer, so afterwards pattern holds
        // the path of the folder it created. On failure, ASSERT_NE returns from SetUp before
        // anything else is built.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        TestCertificateAuthority trusted(folder, "trusted");
        TestCertificateAuthority stranger(folder, "stranger");
        // Only the trusted CA goes here, so a certificate from the stranger CA cannot be verified.
        // The overwrite flag 1 replaces any value inherited from the shell.
        setenv("LDAPTLS_CACERT", trusted.CertificateFile().c_str(), 1);
        setenv("LDAPTLS_REQCERT", "demand", 1);  // whatever the machine's ldap.conf says

        SlapdOptions trustedOptions;
        trustedOptions.tls = true;
        trustedOptions.tlsFiles = trusted.IssueServerCertificate("trusted-server");
        trustedServer = std::make_unique<SlapdServer>(WithPeople(trustedOptions));

        SlapdOptions strangerOptions;
        strangerOptions.tls = true;
        strangerOptions.tlsFiles = stranger.IssueServerCertificate("stranger-server");
        strangerServer = std::make_unique<SlapdServer>(WithPeople(strangerOptions));

        // With tls left unset, this server offers neither StartTLS nor LDAPS. It serves the
        // StartTlsNotOffered case and the plain-port test.
        plainServer = std::make_unique<SlapdServer>(WithPeople({}));

        using Validity = ServerCertificateOptions::Validity;
        // Each server built here has a certificate from the trusted CA. The only check that can
        // fail is the one its ServerCertificateOptions breaks: the name or the validity window.
        auto issued = [&](const std::string& name, ServerCertificateOptions certificate) {
            SlapdOptions options;
            options.tls = true;
            options.tlsFiles = trusted.IssueServerCertificate(name, certificate);
            return std::make_unique<SlapdServer>(WithPeople(options));
        };
        otherNameServer = issued("other-name-server", {kOtherName, "DNS:" + std::string(kOtherName), Validity::Current});
        expiredServer = issued("expired-server", {"127.0.0.1", "IP:127.0.0.1", Validity::Expired});
        notYetValidServer = issued("not-yet-valid-server", {"127.0.0.1", "IP:127.0.0.1", Validity::NotYetValid});
        // The path is kept in a static so that Untrusted can quote it in the expected message
        // after `trusted` has gone out of scope.
        trustedCaFile = trusted.CertificateFile();
    }
    // The servers are reset before the folder holding the CA and certificate files is removed. An
    // error from remove_all is ignored, so cleanup never fails the run.
    void TearDown() override {
        trustedServer.reset();
        strangerServer.reset();
        plainServer.reset();
        otherNameServer.reset();
        expiredServer.reset();
        notYetValidServer.reset();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // These are static so that free functions and lambdas can reach them without an instance. They
    // stay null until SetUp runs.
    static inline fs::path folder;
    static inline std::unique_ptr<SlapdServer> trustedServer;
    static inline std::unique_ptr<SlapdServer> strangerServer;
    static inline std::unique_ptr<SlapdServer> plainServer;
    static inline std::unique_ptr<SlapdServer> otherNameServer;
    static inline std::unique_ptr<SlapdServer> expiredServer;
    static inline std::unique_ptr<SlapdServer> notYetValidServer;
    static inline fs::path trustedCaFile;

    static constexpr const char* kOtherName = "ldap.elsewhere.test";
};

// Registration happens during static initialization, before main runs the tests. Google Test takes
// ownership of the environment object.
[[maybe_unused]] ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new TlsEnvironment);

// Builds a search that binds as the shared bind DN, searches kPeople for inetOrgPerson entries and
// loads only cn. Nothing connects until the search runs.
std::unique_ptr<LDAPDirectorySearch> Query(const std::string& address, bool useSSL) {
    auto query = std::make_unique<LDAPDirectorySearch>();
    query->SetServerAddress(address);
    query->SetUseSSL(useSSL);
    query->SetBindDN(SlapdServer::BindDN());
    query->SetBindPassword(SlapdServer::BindPassword());
    query->SetBaseSearchDN(kPeople);
    query->SetFilter("(objectClass=inetOrgPerson)");
    query->AttributesToLoad().Add("cn");
    query->SetTimeout(10);
    return query;
}

enum class Target { HostPort, LdapUri, LdapsUri };

// The final return is reached only for a value outside the three enumerators, and it gives an
// empty address.
std::string AddressOf(const SlapdServer& server, Target target) {
    switch (target) {
    case Target::HostPort: return server.Address();
    case Target::LdapUri: return server.Uri();
    case Target::LdapsUri: return server.LdapsUri();
    }
    return {};
}

struct TrustedCase {
    const char* name;
    Target target;
    bool useSSL;
};

void PrintTo(const TrustedCase& c, std::ostream* out) { *out << c.name; }

class TrustedServer : public ::testing::TestWithParam<TrustedCase> {};

TEST_P(TrustedServer, SearchesOverTls) {
    auto query = Query(AddressOf(*TlsEnvironment::trustedServer, GetParam().target), GetParam().useSSL);
    EXPECT_EQ(query->Search()->Count(), 3);
}

INSTANTIATE_TEST_SUITE_P(Cases, TrustedServer,
                         ::testing::Values(TrustedCase{"StartTlsOnHostPort", Target::HostPort, true},
                                           TrustedCase{"StartTlsOnLdapUri", Target::LdapUri, true},
                                           TrustedCase{"LdapsWithUseSSL", Target::LdapsUri, true},
                                           TrustedCase{"LdapsWithoutUseSSL", Target::LdapsUri, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The control for the cases above: without TLS the server refuses the bind.
TEST(TrustedServerWithoutUseSSL, RefusesTheClearTextBind) {
    // A host:port address without UseSSL sends the bind in clear text. "security simple_bind=1"
    // then makes slapd refuse it, which shows the TLS cases above really protected the bind.
    auto query = Query(TlsEnvironment::trustedServer->Address(), false);
    auto error = FailureOf(*query);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->number(), failure::Other) << error->description();  // confidentiality required (13)
}

struct RefusedCase {
    const char* name;
    // The server is given as a function rather than a pointer because these parameters are built
    // during static initialization, when the environment's servers are still null.
    SlapdServer* (*server)();
    Target target;
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

class TlsCannotBeSetUp : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(TlsCannotBeSetUp, FailsWithoutFallingBackToClearText) {
    SlapdServer& server = *GetParam().server();
    // UseSSL is always on here. Each case has a server with which TLS cannot be completed, and the
    // search must end with an error rather than carrying on without TLS.
    auto query = Query(AddressOf(server, GetParam().target), true);
    auto error = FailureOf(*query);
    ASSERT_TRUE(error) << "the search went ahead without TLS";
    EXPECT_EQ(error->number(), failure::Tls) << error->description();
    EXPECT_EQ(error->source(), failure::kSource);
    // The bind password must not leak into the error's description.
    EXPECT_EQ(error->description().find(SlapdServer::BindPassword()), std::string::npos) << error->description();
    EXPECT_EQ(server.LogText().find(kBindLogLine), std::string::npos) << "the bind user was sent in clear text";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TlsCannotBeSetUp,
    ::testing::Values(
        RefusedCase{"StartTlsWithUnknownCa", [] { return TlsEnvironment::strangerServer.get(); }, Target::HostPort},
        RefusedCase{"LdapsWithUnknownCa", [] { return TlsEnvironment::strangerServer.get(); }, Target::LdapsUri},
        RefusedCase{"StartTlsNotOffered", [] { return TlsEnvironment::plainServer.get(); }, Target::HostPort}),
    [](const auto& info) { return std::string(info.param.name); });

// ------------------------------------------------------------------ why TLS failed

// libldap words every failed certificate check as "Connect error (-11)"; the
// description names the check that failed, in words an administrator acts on.
struct ReasonCase {
    const char* name;
    SlapdServer* (*server)();
    Target target;
    // The description's end after "Setting up TLS with <uri> failed: <libldap's text> (<code>). ", or
    // its beginning when `exact` is false (a date follows).
    std::string (*reason)(const SlapdServer&);
    // When false, the description only has to begin with head plus reason and end with " UTC.",
    // because a certificate date sits between them.
    bool exact = true;
};

void PrintTo(const ReasonCase& c, std::ostream* out) { *out << c.name; }

class TlsFailure : public ::testing::TestWithParam<ReasonCase> {};

TEST_P(TlsFailure, SaysWhichCheckFailed) {
    const ReasonCase& c = GetParam();
    SlapdServer& server = *c.server();
    const std::string address = AddressOf(server, c.target);
    auto error = FailureOf(*Query(address, true));
    ASSERT_TRUE(error) << "the search went ahead";
    EXPECT_EQ(error->number(), failure::Tls) << error->description();
    const std::string uri = c.target == Target::HostPort ? "ldap://" + address : address;
    const std::string head = "Setting up TLS with " + uri + " failed: Connect error (-11). ";
    const std::string reason = c.reason(server);
    if (c.exact) {
        EXPECT_EQ(error->description(), head + reason);
    } else {
        // Only a prefix as long as head plus reason is compared, which leaves the date after it
        // free.
        EXPECT_EQ(error->description().substr(0, (head + reason).size()), head + reason) << error->description();
        EXPECT_TRUE(error->description().ends_with(" UTC.")) << error->description();
    }
    // Each of these failures must map to a named reason rather than to a generic text for an
    // unrecognized code.
    EXPECT_EQ(error->description().find("unknown error code"), std::string::npos) << error->description();
    EXPECT_EQ(server.LogText().find(kBindLogLine), std::string::npos) << "the bind user was sent in clear text";
}

// The expected message names the stranger CA's subject, which is unknown here. It also names the
// trusted CA file, the value SetUp put in LDAPTLS_CACERT.
std::string Untrusted(const SlapdServer&) {
    return "The server's certificate was issued by \"CN=stranger Test CA\", which is not a trusted certificate "
           "authority here. The trusted authorities are set with TLS_CACERT in ldap.conf or the LDAPTLS_CACERT "
           "environment variable (now: " +
           TlsEnvironment::trustedCaFile.string() + ").";
}

// The expected message quotes the host the client asked for and lists the only name in the
// certificate, kOtherName.
std::string OtherName(const SlapdServer&) {
    return "The name asked for, \"127.0.0.1\", is not in the server's certificate, which holds: " +
           std::string(TlsEnvironment::kOtherName) + ". Use a server address with one of these names.";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TlsFailure,
    ::testing::Values(
        ReasonCase{"UntrustedIssuerOnLdaps", [] { return TlsEnvironment::strangerServer.get(); }, Target::LdapsUri,
                   Untrusted},
        ReasonCase{"UntrustedIssuerWithStartTls", [] { return TlsEnvironment::strangerServer.get(); },
                   Target::HostPort, Untrusted},
        ReasonCase{"NameNotInTheCertificate", [] { return TlsEnvironment::otherNameServer.get(); }, Target::LdapsUri,
                   OtherName},
        ReasonCase{"NameNotInTheCertificateWithStartTls", [] { return TlsEnvironment::otherNameServer.get(); },
                   Target::HostPort, OtherName},
        ReasonCase{"Expired", [] { return TlsEnvironment::expiredServer.get(); }, Target::LdapsUri,
                   [](const SlapdServer&) { return std::string("The server's certificate expired on "); }, false},
        ReasonCase{"NotYetValid", [] { return TlsEnvironment::notYetValidServer.get(); }, Target::LdapsUri,
                   [](const SlapdServer&) { return std::string("The server's certificate is not valid before "); },
                   false}),
    [](const auto& info) { return std::string(info.param.name); });

// A port where the server speaks plain LDAP: no certificate ever comes.
TEST(TlsFailureOnAPlainPort, SaysTheHandshakeItselfFailed) {
    SlapdServer& server = *TlsEnvironment::plainServer;
    const std::string uri = "ldaps://" + server.Address();
    auto error = FailureOf(*Query(uri, false));
    ASSERT_TRUE(error) << "the search went ahead";
    EXPECT_EQ(error->number(), failure::Tls) << error->description();
    EXPECT_TRUE(error->description().starts_with("Setting up TLS with " + uri + " failed: ")) << error->description();
    EXPECT_NE(error->description().find(". The TLS handshake itself failed: "), std::string::npos)
        << error->description();
    EXPECT_TRUE(error->description().ends_with(". Check that the server speaks LDAPS (TLS from the first byte) on port " +
                                               std::to_string(server.Port()) + "."))
        << error->description();
}

}  // namespace
}  // namespace corv::test
