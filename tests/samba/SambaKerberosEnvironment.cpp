/*
 * Builds the Kerberos test domain for the whole program: a temporary folder, process-wide Kerberos
 * and TLS environment variables, a Kerberos-enabled domain with kPeople people, then dc1 and its
 * clone dc2, both with requireStrongAuth set. The variables are set before the domain and servers
 * exist, so that every later Kerberos and LDAP call in the process sees them. LDAPTLS_CACERT waits
 * until after provisioning because its file comes from the domain. TearDown destroys dc2, dc1 and
 * the domain in that order, then removes the folder.
 */
#include "SambaKerberosEnvironment.h"

#include "ChildProcess.h"
#include "SuiteSetUpGuard.h"

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <stdexcept>

namespace corv::test {

std::unique_ptr<SambaDomain> SambaKerberosEnvironment::domain_;
std::unique_ptr<SambaServer> SambaKerberosEnvironment::server_;
std::unique_ptr<SambaServer> SambaKerberosEnvironment::secondServer_;
// Default-constructed, so it stays an empty path until SetUp reaches MakeTempFolder.
std::filesystem::path SambaKerberosEnvironment::folder_;

void SambaKerberosEnvironment::SetUp() {
    try {
        folder_ = MakeTempFolder("corv-kerberos-tests");
        // Before anything runs: no krb5.conf, no ticket, and the domain's CA
        // trusted (libldap reads that once per process).
        // An empty file rather than /dev/null, which Samba's own tools refuse as "a directory".
        WriteFile(folder_ / "krb5-empty.conf", "");
        // The final argument 1 overwrites any value inherited from the shell, so the tests never
        // read the machine's own krb5.conf.
        setenv("KRB5_CONFIG", (folder_ / "krb5-empty.conf").c_str(), 1);
        // Nothing writes no-ticket here, so the default cache starts empty and every ticket must
        // come from a keytab or an explicit kinit.
        setenv("KRB5CCNAME", ("FILE:" + (folder_ / "no-ticket").string()).c_str(), 1);
        auto start = std::chrono::steady_clock::now();
        SambaDomainOptions options;
        options.kerberos = true;
        options.initialLdif = SambaDomain::PeopleLdif(SambaDomain::UsersDN(), kPeople, kPrefix);
        domain_ = std::make_unique<SambaDomain>(options);
        // Set only now because the CA certificate file is produced by provisioning the domain.
        setenv("LDAPTLS_CACERT", domain_->CaCertificateFile().c_str(), 1);
        // demand makes libldap refuse a TLS server whose certificate does not verify against that
        // CA.
        setenv("LDAPTLS_REQCERT", "demand", 1);
        auto provisioned = std::chrono::steady_clock::now();
        SambaOptions strict;
        strict.requireStrongAuth = true;
        server_ = std::make_unique<SambaServer>(*domain_, strict);
        // Changed only after dc1 is built, so dc1 keeps the default host name and dc2 gets this
        // one with the same strong-auth setting.
        strict.hostName = "dc2.corp.example.com";
        // Built from *server_ rather than from the domain, so dc2 depends on dc1 and must be
        // destroyed first.
        secondServer_ = std::make_unique<SambaServer>(*server_, strict);
        auto started = std::chrono::steady_clock::now();
        using seconds = std::chrono::duration<double>;
        std::cout << "Kerberos domain provisioned in " << seconds(provisioned - start).count()
                  << " s; dc1 and its clone dc2 started in " << seconds(started - provisioned).count() << " s\n";
    } catch (const std::exception& e) {
        FAIL() << "Cannot run a Samba domain controller with Kerberos for the tests: " << e.what();
    }
}

void SambaKerberosEnvironment::TearDown() {
    secondServer_.reset();
    server_.reset();
    domain_.reset();
    // The error_code overload reports failures instead of throwing, so a folder that cannot be
    // removed does not turn TearDown into an exception.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

const SambaDomain& SambaKerberosEnvironment::Domain() {
    if (!domain_) throw std::logic_error("the Kerberos domain was not provisioned (see the set-up failure above)");
    return *domain_;
}

SambaServer& SambaKerberosEnvironment::Server() {
    if (!server_) throw std::logic_error("dc1 did not start (see the set-up failure above)");
    return *server_;
}

SambaServer& SambaKerberosEnvironment::SecondServer() {
    if (!secondServer_) throw std::logic_error("dc2 did not start (see the set-up failure above)");
    return *secondServer_;
}

// Unlike the other accessors this one has no null check; before SetUp has set folder_ it returns
// an empty path.
const std::filesystem::path& SambaKerberosEnvironment::Folder() { return folder_; }

}  // namespace corv::test

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    corv::test::InstallSuiteSetUpGuard();
    ::testing::AddGlobalTestEnvironment(new corv::test::SambaKerberosEnvironment);
    return RUN_ALL_TESTS();
}
