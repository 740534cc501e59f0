// Kerberos credentials without a KDC to talk to: the keytab file's checks,
// a principal the keytab lacks, a KDC that cannot be reached, an empty default
// credential cache, and the reading of GSSAPI's failure texts. The binds
// themselves, and the KDC's refusals, are tested against Samba's KDC.

#include "ChildProcess.h"
#include "RefusingPort.h"
#include "ScopedEnvironment.h"
#include "directory/kerberos/KerberosCredentials.h"
#include "directory/kerberos/KerberosFailures.h"
#include "host/Error.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

namespace corv::test {
namespace {

namespace fs = std::filesystem;
using kerberos::ClientCredentials;
using kerberos::ClientIdentity;

// The realm named by the generated krb5.conf and by every principal in these tests.
constexpr const char* kRealm = "TEST.REALM";

// SetUp writes a krb5.conf that sends the realm's KDC to a refusing local port and turns off DNS
// lookups. It also points KRB5_CONFIG and KRB5CCNAME at the test folder, where the cache file is
// never written, so the default cache is empty.
class KerberosCredentialsTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = MakeTempFolder("corv-krb5");
        // No krb5.conf of the machine: this realm's KDC is a port that refuses.
        WriteFile(folder_ / "krb5.conf", std::string("[libdefaults]\n\tdns_lookup_kdc = false\n\tdns_lookup_realm = false\n") +
                                             "[realms]\n\t" + kRealm + " = {\n\t\tkdc = 127.0.0.1:" +
                                             std::to_string(refused_.Port()) + "\n\t}\n");
        // An optional lets the environment be set here, after the folder and config exist, and
        // ended in TearDown before the folder is removed.
        environment_.emplace(std::map<std::string, std::string>{
            {"KRB5_CONFIG", (folder_ / "krb5.conf").string()}, {"KRB5CCNAME", "FILE:" + (folder_ / "cc").string()}});
    }
    void TearDown() override {
        environment_.reset();
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    // A keytab (mode 600) with keys for svc@ and other@ the test realm.
    fs::path MakeKeytab(const std::string& name) {
        // The ktutil script adds one password-derived aes256 key, version 1, for svc and then
        // other, and writes both to the keytab. svc therefore comes first, which the
        // empty-principal test relies on.
        const fs::path keytab = folder_ / name;
        std::string commands;
        for (const char* principal : {"svc", "other"})
            commands += std::string("addent -password -p ") + principal + "@" + kRealm +
                        " -k 1 -e aes256-cts-hmac-sha1-96\nSecret-7361x\n";
        commands += "wkt " + keytab.string() + "\nquit\n";
        WriteFile(folder_ / "ktutil.txt", commands);
        // ktutil reads its commands from standard input, hence the shell redirect. Its output goes
        // to ktutil.log.
        test::Run({"/bin/sh", "-c", "/usr/bin/ktutil < " + (folder_ / "ktutil.txt").string()}, folder_ / "ktutil.log");
        // Replacing the permissions sets the keytab to exactly 600, so tests start from owner-only
        // and add bits.
        fs::permissions(keytab, fs::perms::owner_read | fs::perms::owner_write);
        return keytab;
    }

    // The failure of getting credentials for `identity`, or none.
    static std::optional<Error> FailureOf(const ClientIdentity& identity) {
        // Constructing ClientCredentials is where the keytab checks and the KDC request happen.
        // Only an Error it throws is caught and returned.
        try {
            ClientCredentials credentials(identity);
        } catch (const Error& e) {
            return e;
        }
        return std::nullopt;
    }

    // Every failure here must carry AuthenticationFailed and contain the given words. The ASSERT
    // returns from this helper only, but still fails the test.
    static void ExpectFailure(const ClientIdentity& identity, const std::string& words) {
        std::optional<Error> failure = FailureOf(identity);
        ASSERT_TRUE(failure) << "credentials for " << identity.principal << " from \"" << identity.keytabFile << "\"";
        EXPECT_EQ(failure->number(), directory_failure::AuthenticationFailed);
        EXPECT_NE(failure->description().find(words), std::string::npos) << failure->description();
    }

    // Declared first, so the port exists before SetUp writes its number into krb5.conf.
    RefusingPort refused_;
    fs::path folder_;
    std::optional<ScopedEnvironment> environment_;
};

TEST_F(KerberosCredentialsTest, KeytabFileThatIsMissingOrNoFileIsRefusedByName) {
    const std::string missing = (folder_ / "missing.keytab").string();
    // A path that does not exist and a path that is a folder get different messages.
    ExpectFailure({missing, ""}, "Kerberos: the keytab file \"" + missing +
                                     "\" does not exist. Check the Keytab file setting.");
    ExpectFailure({folder_.string(), ""}, "Kerberos: the keytab file \"" + folder_.string() +
                                              "\" cannot be read: it is not a file.");
}

TEST_F(KerberosCredentialsTest, KeytabThatEveryUserMayReadIsRefused) {
    const fs::path keytab = MakeKeytab("open.keytab");
    // Adding others_read turns 600 into 604, which is refused.
    fs::permissions(keytab, fs::perms::others_read, fs::perm_options::add);
    ExpectFailure({keytab.string(), "svc@TEST.REALM"},
                  "Kerberos: the keytab file \"" + keytab.string() +
                      "\" may be read by every user of this machine, so it is not used");
    // Readable by its group only: accepted (the KDC is what fails next).
    fs::permissions(keytab, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ExpectFailure({keytab.string(), "svc@TEST.REALM"}, "could be reached");
}

TEST_F(KerberosCredentialsTest, PrincipalTheKeytabLacksIsNamedWithThoseItHolds) {
    const fs::path keytab = MakeKeytab("svc.keytab");
    // The message lists the principals in keytab order.
    ExpectFailure({keytab.string(), "nobody@TEST.REALM"},
                  "holds no key for nobody@TEST.REALM; it holds keys for svc@TEST.REALM, other@TEST.REALM. Set Bind "
                  "DN to one of these, or leave it empty to use the first.");
    // Realms are case-sensitive: the lower-case one finds no key, and the message says how to write it.
    ExpectFailure({keytab.string(), "svc@test.realm"},
                  "holds no key for svc@test.realm; it holds keys for svc@TEST.REALM, other@TEST.REALM. Set Bind DN "
                  "to one of these, or leave it empty to use the first. Kerberos realms are case-sensitive: write "
                  "svc@TEST.REALM.");
}

TEST_F(KerberosCredentialsTest, UnreachableKdcNamesTheRealm) {
    const fs::path keytab = MakeKeytab("svc.keytab");
    // An empty principal takes the keytab's first entry.
    ExpectFailure({keytab.string(), ""}, "Kerberos: no KDC of the realm TEST.REALM could be reached (Cannot contact "
                                         "any KDC for realm 'TEST.REALM'). Check that DNS has the realm's _kerberos "
                                         "SRV records");
}

TEST_F(KerberosCredentialsTest, EmptyDefaultCacheSaysToRunKinit) {
    const std::string cache = "FILE:" + (folder_ / "cc").string();
    // With neither keytab nor principal, the default cache from KRB5CCNAME is used. That cache was
    // never written, so it holds no ticket, and the message names it.
    ExpectFailure({"", ""}, "Kerberos: the default credential cache (" + cache +
                                ") holds no ticket, and no keytab file is set (No credentials cache found");
    // With a principal named, the message says the cache holds no ticket for that principal and
    // tells how to get one with kinit.
    ExpectFailure({"", "svc@TEST.REALM"}, "holds no ticket for svc@TEST.REALM, and no keytab file is set");
    ExpectFailure({"", "svc@TEST.REALM"}, "Run kinit svc@TEST.REALM as the user who runs Corvane, or set a keytab file.");
}

// GSSAPI's words as libldap passes them on in the SASL diagnostic.
struct GssapiText {
    std::string diagnostic;
    std::string explanation;  // empty: not a failure this reads
};

class KerberosTextTest : public ::testing::TestWithParam<GssapiText> {};

TEST_P(KerberosTextTest, SaysWhatWentWrongAndWhatToDo) {
    // The context supplies the principal, cache and service names that the explanations quote.
    kerberos::FailureContext context;
    context.principal = "svc@CORP.TEST";
    context.cacheName = "FILE:/tmp/krb5cc_0";
    context.servicePrincipal = "ldap/127.0.0.77";
    EXPECT_EQ(kerberos::ExplainKerberosText(GetParam().diagnostic, context), GetParam().explanation);
}

// Both prefixes end in an open parenthesis. Each case appends GSSAPI's minor text and the closing
// parenthesis.
const std::string kGssFailure =
    "SASL(-1): generic failure: GSSAPI Error: Unspecified GSS failure.  Minor code may provide more information (";
const std::string kNoCredentials =
    "SASL(-1): generic failure: GSSAPI Error: No credentials were supplied, or the credentials were unavailable or "
    "inaccessible (";

// Cases: service principal not found, no credentials with nested parentheses, a ticket not yet
// valid (clock difference), and revoked credentials. A successful result must give an empty
// explanation.
INSTANTIATE_TEST_SUITE_P(
    Diagnostics, KerberosTextTest,
    ::testing::Values(
        GssapiText{kGssFailure + "Server not found in Kerberos database)",
                   "Kerberos: the KDC knows no service principal ldap/127.0.0.77 (Server not found in Kerberos "
                   "database). Use the domain controller's full host name as the server address: the name that its "
                   "ldap/ service principal carries."},
        // The library's words hold parentheses of their own.
        GssapiText{kNoCredentials + "No Kerberos credentials available (default cache: FILE:/tmp/krb5cc_0))",
                   "Kerberos: the default credential cache (FILE:/tmp/krb5cc_0) holds no ticket for svc@CORP.TEST, "
                   "and no keytab file is set (No Kerberos credentials available (default cache: FILE:/tmp/krb5cc_0))."
                   " Run kinit svc@CORP.TEST as the user who runs Corvane, or set a keytab file."},
        GssapiText{kGssFailure + "Ticket not yet valid)",
                   "Kerberos: the clocks of this machine and of the domain controller differ too much (Ticket not yet "
                   "valid). Set this machine's clock right, for example by time synchronisation with the domain "
                   "controllers."},
        GssapiText{kNoCredentials + "Client's credentials have been revoked)",
                   "Kerberos: the account svc@CORP.TEST is disabled or locked out (Client's credentials have been "
                   "revoked). Ask the domain's administrators to enable it."},
        GssapiText{"SASL(0): successful result: ", ""}));

}  // namespace
}  // namespace corv::test
