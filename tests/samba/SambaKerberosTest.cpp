// Kerberos binds of LDAPDirectorySearch against Samba's KDC and LDAP server,
// with Active Directory's usual policy (a simple bind on plain ldap:// is
// refused), and domain controllers found through DNS: what works, and each
// failure with the message the user sees.

#include "ChildProcess.h"
#include "SambaKerberosEnvironment.h"
#include "ScopedEnvironment.h"
#include "SearchFailure.h"
#include "directory/LDAPDirectorySearch.h"
#include "host/Error.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace corv::test {
namespace {

namespace fs = std::filesystem;
using Env = SambaKerberosEnvironment;

// PrincipalOf is a static function, so this namespace-scope constant is computed before main
// without needing a provisioned domain; it serves as Bind DN and as the principal given to kinit.
const std::string kService = SambaDomain::PrincipalOf(KerberosAccount::Service);

// gtest builds a new fixture for each test, so every test starts from this working Kerberos
// configuration against dc1 and overrides only what it examines.
class KerberosQuery : public ::testing::Test {
protected:
    void SetUp() override {
        // The host name, not Address(): AnIpAddressIsRefusedBeforeAnyConnection shows that an IP
        // address is refused with Kerberos.
        query.SetServerAddress(Env::Server().HostName());
        query.SetBindMethod(BindMethod::Kerberos);
        query.SetBindDN(kService);
        query.SetKeytabFile(Env::Domain().KeytabFile(KerberosAccount::Service).string());
        query.SetBaseSearchDN(SambaDomain::UsersDN());
        // Matches only the service account's entry, which is why ExpectFound expects a count of
        // exactly 1.
        query.SetFilter("(sAMAccountName=svc-kerberos)");
        query.AttributesToLoad().Add("sAMAccountName");
    }

    // Finds the service account's own entry, or fails the test.
    void ExpectFound() {
        std::optional<Error> failure = FailureOf(query);
        // The streamed description is evaluated only when the assertion fails, that is when
        // failure holds an Error.
        ASSERT_FALSE(failure) << failure->description();
        auto results = query.Search();
        ASSERT_EQ(results->Count(), 1);
        // With Count() equal to 1, Item(1) addresses the single result, so items are numbered from
        // 1 here.
        EXPECT_EQ((*results->Item(1))["sAMAccountName"].text(), "svc-kerberos");
    }

    // The bind error's whole description: the class's opening, then the reason.
    void ExpectBindFailure(const std::string& reason) {
        std::optional<Error> failure = FailureOf(query);
        ASSERT_TRUE(failure) << "the search succeeded";
        EXPECT_EQ(failure->number(), LDAPErrors::BindError) << failure->description();
        EXPECT_EQ(failure->description(), "Could not bind to LDAP directory at " + query.ServerAddress() + ". " + reason);
    }

    // A copy of an account's keytab under a path of its own: the ticket is
    // fetched from a KDC afresh, not taken from what an earlier test kept.
    static fs::path FreshKeytab(KerberosAccount account, const std::string& name) {
        const fs::path copy = Env::Folder() / name;
        // overwrite_existing is needed because Folder() is shared by the whole program; without it
        // copy_file throws when a test runs again in the same process.
        fs::copy_file(Env::Domain().KeytabFile(account), copy, fs::copy_options::overwrite_existing);
        return copy;
    }

    LDAPDirectorySearch query;
};

TEST_F(KerberosQuery, KeytabBindsOnPlainLdapWhereASimpleBindIsRefused) {
    // A separate query with a password bind against the same server must be refused, which shows
    // that the Kerberos search below succeeds on a server that does demand strong authentication.
    LDAPDirectorySearch simple;
    simple.SetServerAddress(query.ServerAddress());
    simple.SetBindDN(SambaDomain::BindDN());
    simple.SetBindPassword(SambaDomain::BindPassword());
    simple.SetBaseSearchDN(SambaDomain::UsersDN());
    std::optional<Error> refused = FailureOf(simple);
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->description().find("Strong(er) authentication required (8)"), std::string::npos)
        << refused->description();

    ExpectFound();
}

TEST_F(KerberosQuery, AnEmptyPrincipalIsTheKeytabsFirst) {
    // Cleared so that the principal must come from the keytab; the test expects the search to
    // succeed all the same.
    query.SetBindDN("");
    query.SetKeytabFile(FreshKeytab(KerberosAccount::Service, "first-entry.keytab").string());
    ExpectFound();
}

// The signed-in user's own ticket: kinit first, then no keytab.
TEST_F(KerberosQuery, DefaultCredentialCacheAfterKinit) {
    const fs::path cache = Env::Folder() / "kinit-cache";
    // For as long as user exists, KRB5CCNAME names a cache of this test's own instead of the
    // program's empty one, so kinit's ticket does not leak into other tests.
    ScopedEnvironment user({{"KRB5CCNAME", "FILE:" + cache.string()}});
    test::Run({"/usr/bin/kinit", "-k", "-t", Env::Domain().KeytabFile(KerberosAccount::Service).string(), kService},
        Env::Folder() / "kinit.log");
    // No keytab: the bind must take its ticket from the cache that kinit just filled.
    query.SetKeytabFile("");
    ExpectFound();
    query.SetBindDN("");  // whoever the default cache holds
    ExpectFound();

    // The cache holds a ticket only for the upper-case realm, so this lower-case spelling finds
    // none and the message points out the realm's case.
    query.SetBindDN("svc-kerberos@corp.example.com");
    ExpectBindFailure("Kerberos: the default credential cache (FILE:" + cache.string() +
                      ") holds no ticket for svc-kerberos@corp.example.com, and no keytab file is set (Can't find "
                      "client principal svc-kerberos@corp.example.com in cache collection). Run kinit "
                      "svc-kerberos@corp.example.com as the user who runs Corvane, or set a keytab file. Kerberos "
                      "realms are case-sensitive: write " + kService + ".");
}

// Keytabs that the KDC refuses, or that hold no key for the principal.
struct KeytabCase {
    // Used by PrintTo and by the instantiation's name generator, so it must be a valid gtest name:
    // letters and digits only.
    const char* name;
    KerberosAccount account;
    std::string principal;  // empty: the account's own
    std::string reason;     // with <keytab> standing for the keytab's path
};

// Makes gtest print a failing case by its name rather than as the struct's raw bytes.
void PrintTo(const KeytabCase& c, std::ostream* out) { *out << c.name; }

// Inherits KerberosQuery's SetUp, so each case starts from the working configuration and changes
// only the keytab and principal.
class KerberosKeytabFailure : public KerberosQuery, public ::testing::WithParamInterface<KeytabCase> {};

TEST_P(KerberosKeytabFailure, SaysWhatToDo) {
    const KeytabCase& c = GetParam();
    const std::string keytab = Env::Domain().KeytabFile(c.account).string();
    query.SetKeytabFile(keytab);
    query.SetBindDN(c.principal.empty() ? SambaDomain::PrincipalOf(c.account) : c.principal);
    std::string reason = c.reason;
    // Replaces the first "<keytab>" (8 characters) with the quoted path, e.g. "file <keytab>
    // (Pre…" becomes "file \"/…/stale.keytab\" (Pre…"; each case holds at most one placeholder,
    // and cases without one are left unchanged.
    if (const auto at = reason.find("<keytab>"); at != std::string::npos) reason.replace(at, 8, "\"" + keytab + "\"");
    ExpectBindFailure(reason);
}

// The lambda names each instance after its case, e.g.
// Accounts/KerberosKeytabFailure.SaysWhatToDo/AccountDeleted.
INSTANTIATE_TEST_SUITE_P(
    Accounts, KerberosKeytabFailure,
    ::testing::Values(
        KeytabCase{"PasswordChangedSinceTheExport", KerberosAccount::Stale, "",
                   "Kerberos: the KDC refused the key of svc-stale@CORP.EXAMPLE.COM in the keytab file <keytab> "
                   "(Preauthentication failed). The account's password has changed since the keytab was made: export "
                   "a new keytab."},
        KeytabCase{"AccountDeleted", KerberosAccount::Deleted, "",
                   "Kerberos: the KDC does not know the principal svc-deleted@CORP.EXAMPLE.COM (Client "
                   "'svc-deleted@CORP.EXAMPLE.COM' not found in Kerberos database). Check the principal in Bind DN: "
                   "the account may have been deleted or renamed."},
        KeytabCase{"AccountDisabled", KerberosAccount::Disabled, "",
                   "Kerberos: the account svc-disabled@CORP.EXAMPLE.COM is disabled or locked out (Client's "
                   "credentials have been revoked). Ask the domain's administrators to enable it."},
        KeytabCase{"RealmInLowerCase", KerberosAccount::Service, "svc-kerberos@corp.example.com",
                   "Kerberos: the keytab file <keytab> holds no key for svc-kerberos@corp.example.com; it holds keys "
                   "for svc-kerberos@CORP.EXAMPLE.COM. Set Bind DN to one of these, or leave it empty to use the "
                   "first. Kerberos realms are case-sensitive: write svc-kerberos@CORP.EXAMPLE.COM."},
        KeytabCase{"PrincipalOfAnotherKeytab", KerberosAccount::Service, "svc-stale@CORP.EXAMPLE.COM",
                   "Kerberos: the keytab file <keytab> holds no key for svc-stale@CORP.EXAMPLE.COM; it holds keys "
                   "for svc-kerberos@CORP.EXAMPLE.COM. Set Bind DN to one of these, or leave it empty to use the "
                   "first."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KerberosQuery, NoDnsForTheRealmMeansNoKdc) {
    const std::vector<std::string> servers = NameServers();
    // With no name servers, the realm's KDC cannot be found through DNS.
    SetNameServers({});
    // A fresh keytab path rules out a ticket kept by an earlier test, which would let the bind
    // skip the KDC lookup that this test needs to fail.
    query.SetKeytabFile(FreshKeytab(KerberosAccount::Service, "no-kdc.keytab").string());
    std::optional<Error> failure = FailureOf(query);
    // Restored before any assertion, because a failing ASSERT returns at once and would otherwise
    // leave DNS empty for the tests that follow.
    SetNameServers(servers);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->description(),
              "Could not bind to LDAP directory at dc1.corp.example.com. Kerberos: no KDC of the realm "
              "CORP.EXAMPLE.COM could be reached (Cannot find KDC for realm \"CORP.EXAMPLE.COM\"). Check that DNS "
              "has the realm's _kerberos SRV records (or that krb5.conf names its KDCs) and that the domain "
              "controllers are running.");
}

// A name of the server that its service principals do not carry, with
// Kerberos told not to look the name up (no reverse lookup would find dc1).
TEST_F(KerberosQuery, ServerNameWithoutAServicePrincipal) {
    // The alias reaches dc1, but the KDC holds no ldap/alias… principal; nothing here removes it
    // afterwards.
    Env::Server().AddHostAlias("alias.corp.example.com");
    const fs::path config = Env::Folder() / "krb5-no-canonical-names.conf";
    // Both settings off keep the alias itself in the requested service principal instead of
    // letting Kerberos resolve it to dc1's name.
    WriteFile(config, "[libdefaults]\n\tdns_canonicalize_hostname = false\n\trdns = false\n");
    ScopedEnvironment noCanonicalNames({{"KRB5_CONFIG", config.string()}});
    query.SetServerAddress("alias.corp.example.com");
    ExpectBindFailure("Kerberos: the KDC knows no service principal ldap/alias.corp.example.com (Server not found in "
                      "Kerberos database). Use the domain controller's full host name as the server address: the name "
                      "that its ldap/ service principal carries.");
}

// Refused before any connection: with reverse lookups, the address of dc1
// would even work, by luck of the private /etc/hosts.
TEST_F(KerberosQuery, AnIpAddressIsRefusedBeforeAnyConnection) {
    // dc1's own IP-based address and a loopback port with no listener must both give the same
    // refusal, which shows that the check happens before any connection is attempted.
    for (const std::string& address : {Env::Server().Address(), std::string("ldap://[::1]:1")}) {
        query.SetServerAddress(address);
        // The IP address that the message must name for each of the two addresses.
        const std::string ip = address == Env::Server().Address() ? Env::Server().IpAddress() : "::1";
        ExpectBindFailure("Kerberos: the server address names the server by its IP address " + ip +
                          ", but Kerberos needs its host name: the service ticket is for ldap/<host name>, the name "
                          "that the domain controller's service principal carries. Use the domain controller's full "
                          "host name (such as dc1.example.com), or the DNS form ldap:///.");
    }
}

TEST_F(KerberosQuery, InsideTlsTheServerWantsLdapInstead) {
    query.SetServerAddress(Env::Server().LdapsUri());
    ExpectBindFailure("Kerberos: the server ldaps://dc1.corp.example.com refuses a Kerberos bind inside TLS "
                      "(Strong(er) authentication required (8); SASL:[GSSAPI]: Sign or Seal are required.). Use an "
                      "ldap:// address with Kerberos: Kerberos then signs and seals the connection itself.");
}

// ---------------------------------------------------------------- servers from DNS

TEST_F(KerberosQuery, FindsTheDomainControllersInDns) {
    // Three spellings of the DNS form: no DN, a percent-encoded DN, and upper-case scheme and
    // attribute names; each must lead to the domain controllers.
    for (const char* address : {"ldap:///", "ldap:///dc%3Dcorp%2Cdc%3Dexample%2Cdc%3Dcom", "LDAP:///DC=corp,DC=example,DC=com"}) {
        // Labels any failure with the address being tried.
        SCOPED_TRACE(address);
        query.SetServerAddress(address);
        ExpectFound();
    }
}

// With dc1 stopped, DNS, the KDC and LDAP all answer from dc2.
TEST_F(KerberosQuery, OneOfTwoDomainControllersStopped) {
    query.SetServerAddress("ldap:///");
    // A fresh keytab, so the ticket has to be fetched from dc2's KDC while dc1 is down.
    query.SetKeytabFile(FreshKeytab(KerberosAccount::Service, "failover.keytab").string());
    Env::Server().Stop();
    struct StartAgain {
        ~StartAgain() { Env::Server().Start(); }
    } startAgain;
    ExpectFound();
}

TEST_F(KerberosQuery, ADomainWithoutRecords) {
    // The DN dc=nosuch,dc=test gives the domain nosuch.test, whose two SRV names the message
    // lists.
    query.SetServerAddress("ldap:///dc=nosuch,dc=test");
    std::optional<Error> failure = FailureOf(query);
    ASSERT_TRUE(failure);
    // A DNS failure of its own kind, not LDAPErrors::BindError, since no server was ever reached.
    EXPECT_EQ(failure->number(), openldap_failure::NoServerFromDns);
    EXPECT_EQ(failure->description(),
              "DNS lists no LDAP server of the domain nosuch.test: neither _ldap._tcp.dc._msdcs.nosuch.test nor "
              "_ldap._tcp.nosuch.test has SRV records. Check the domain in the server address "
              "\"ldap:///dc=nosuch,dc=test\" (or the Base DN), or give the servers' host names.");
}

TEST_F(KerberosQuery, NoDnsServerAnswers) {
    const std::vector<std::string> servers = NameServers();
    SetNameServers({});
    query.SetServerAddress("ldap:///");
    // Restored right after the query and before the assertions, for the same reason as in
    // NoDnsForTheRealmMeansNoKdc.
    std::optional<Error> failure = FailureOf(query);
    SetNameServers(servers);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->number(), openldap_failure::NoServerFromDns);
    // rfind(prefix, 0) == 0 is a starts-with test; together with the ends_with below, only the two
    // ends of the message are fixed and the text between them is left unchecked.
    EXPECT_EQ(failure->description().rfind("No DNS server answered the query for the LDAP servers of the domain "
                                           "corp.example.com (_ldap._tcp.dc._msdcs.corp.example.com): ", 0),
              0u)
        << failure->description();
    EXPECT_TRUE(failure->description().ends_with(
        ". Check the name servers in /etc/resolv.conf, or give the servers' host names."))
        << failure->description();
}

}  // namespace
}  // namespace corv::test
