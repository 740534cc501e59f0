// corvane with the Kerberos bind method against Samba: a search with a
// keytab and no password, and the failures that need a process of their own
// (its clock, its SASL modules, its SASL security properties).

#include "CorvaneRunner.h"
#include "SambaKerberosEnvironment.h"
#include "TempHost.h"

#include "HostPreferenceStore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace corv::test {
namespace {

namespace fs = std::filesystem;
using Env = SambaKerberosEnvironment;

// libfaketime, which shifts the clock of the process it is preloaded into.
fs::path FakeTimeLibrary() {
    for (const auto& entry : fs::directory_iterator("/usr/lib")) {
        fs::path candidate = entry.path() / "faketime" / "libfaketime.so.1";
        if (fs::exists(candidate)) return candidate;
    }
    throw std::runtime_error("libfaketime.so.1 not found under /usr/lib/*/faketime (package faketime)");
}

class KerberosCorvane : public ::testing::Test {
protected:
    void SetUp() override {
        const auto database = refhost::HostDatabase::Create(dbPath);
        refhost::HostPreferenceStore store(database);
        const std::pair<const char*, std::string> texts[] = {
            {"ServerAddress", Env::Server().HostName()},
            {"BindMethod", "Kerberos"},
            {"BindUsername", SambaDomain::PrincipalOf(KerberosAccount::Service)},
            {"KeytabFile", Env::Domain().KeytabFile(KerberosAccount::Service).string()},
            {"BaseDN", SambaDomain::UsersDN()},
            {"UniqueIdAttr", "sAMAccountName"},
            {"FirstNameAttr", "givenName"},
            {"LastNameAttr", "sn"},
        };
        for (const auto& [key, value] : texts) store.WriteText(key, value);
        store.WriteFlag("IsConfigured", true);
        store.Commit();
    }

    RunResult Search(Environment env = {}) {
        env.emplace("CORVANE_DB", std::nullopt);
        env.emplace("CORVANE_PLUGIN", std::nullopt);
        RunOptions options;
        options.env = std::move(env);
        options.folder = folder.path();
        return runCorvane({"--db", dbPath.string(), "search", "--last-name", "k-sn-2"}, options);
    }

    static std::string Describe(const RunResult& r) {
        return "status " + std::to_string(r.status) + "\n--- out:\n" + r.out + "\n--- err:\n" + r.err;
    }

    static std::string BindFailure(const std::string& reason) {
        return "critical: Could not bind to LDAP directory at dc1.corp.example.com. " + reason + "\n";
    }

    TempFolder folder;
    fs::path dbPath = folder.file("host.db");
};

TEST_F(KerberosCorvane, SearchesWithAKeytabAndNoPassword) {
    RunResult search = Search();
    ASSERT_EQ(search.status, 0) << Describe(search);
    EXPECT_NE(search.out.find("k2 "), std::string::npos) << search.out;
}

// MIT Kerberos would learn the KDC's clock from its answer; told not to, the
// KDC's refusal stands.
TEST_F(KerberosCorvane, AClockAnHourAheadOfTheKdc) {
    const fs::path config = folder.file("krb5-no-timesync.conf");
    WriteFile(config, "[libdefaults]\n\tkdc_timesync = 0\n");
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    RunResult search = Search({{"LD_PRELOAD", FakeTimeLibrary().string()},
                               {"FAKETIME", "+1h"},
                               {"KRB5_CONFIG", config.string()},
                               // libfaketime comes before the sanitizer's runtime
                               {"ASAN_OPTIONS", std::string(sanitizer ? sanitizer : "") + ":verify_asan_link_order=0"}});
    EXPECT_NE(search.status, 0) << Describe(search);
    EXPECT_EQ(search.err, BindFailure("Kerberos: the clocks of this machine and of the domain controller differ too "
                                      "much (Clock skew too great). Set this machine's clock right, for example by "
                                      "time synchronisation with the domain controllers."))
        << Describe(search);
}

TEST_F(KerberosCorvane, WithoutTheGssapiModule) {
    const fs::path noModules = folder.file("no-sasl-modules");
    fs::create_directory(noModules);
    RunResult search = Search({{"SASL_PATH", noModules.string()}});
    EXPECT_NE(search.status, 0) << Describe(search);
    EXPECT_EQ(search.err, BindFailure("Kerberos: the SASL GSSAPI mechanism is not installed on this machine (Unknown "
                                      "authentication method (-6); SASL(-4): no mechanism available: No worthy mechs "
                                      "found). Install the package libsasl2-modules-gssapi-mit."))
        << Describe(search);
}

// ldap.conf (here its environment form) may lower what SASL asks for; the
// server then agrees to sign only, which is not enough on plain ldap://.
TEST_F(KerberosCorvane, ASigningOnlyLayerIsRefused) {
    RunResult search = Search({{"LDAPSASL_SECPROPS", "maxssf=1"}});
    EXPECT_NE(search.status, 0) << Describe(search);
    EXPECT_EQ(search.err, BindFailure("Kerberos: the server ldap://dc1.corp.example.com agreed to a security strength "
                                      "of 1 only, which leaves the connection without encryption; at least 56 is "
                                      "required on ldap://. Check the SASL security properties (SASL_SECPROPS in "
                                      "ldap.conf)."))
        << Describe(search);
}

}  // namespace
}  // namespace corv::test
