/*
 * Provisions one Samba domain per test program, seeded with kPeople people named with kPrefix, and
 * starts two domain controllers of it: one with default options and one with requireStrongAuth
 * under the host name dc2. All three live in static unique_ptrs so that tests reach them through
 * the static accessors, which throw std::logic_error while their object is null, as it stays after
 * a failed SetUp. TearDown releases them in the reverse order of creation.
 */
#include "SambaEnvironment.h"

#include "SuiteSetUpGuard.h"

#include <chrono>
#include <iostream>
#include <stdexcept>

namespace corv::test {

// Null until SetUp succeeds and again after TearDown; the accessors test for that.
std::unique_ptr<SambaDomain> SambaEnvironment::domain_;
std::unique_ptr<SambaServer> SambaEnvironment::server_;
std::unique_ptr<SambaServer> SambaEnvironment::strictServer_;

void SambaEnvironment::SetUp() {
    try {
        SambaDomainOptions options;
        options.initialLdif = SambaDomain::PeopleLdif(SambaDomain::UsersDN(), kPeople, kPrefix);
        auto start = std::chrono::steady_clock::now();
        domain_ = std::make_unique<SambaDomain>(options);
        auto provisioned = std::chrono::steady_clock::now();
        // Both servers are built from *domain_, so the domain must outlive them.
        server_ = std::make_unique<SambaServer>(*domain_);
        SambaOptions strict;
        strict.requireStrongAuth = true;
        strict.hostName = "dc2.corp.example.com";
        strictServer_ = std::make_unique<SambaServer>(*domain_, strict);
        auto started = std::chrono::steady_clock::now();
        using seconds = std::chrono::duration<double>;
        std::cout << "Samba domain provisioned in " << seconds(provisioned - start).count()
                  << " s; two domain controllers started in " << seconds(started - provisioned).count() << " s\n";
    } catch (const std::exception& e) {
        FAIL() << "Cannot run a Samba domain controller for the tests: " << e.what();
    }
}

// Servers first, because each was built from the domain and must not outlive it.
void SambaEnvironment::TearDown() {
    strictServer_.reset();
    server_.reset();
    domain_.reset();
}

const SambaDomain& SambaEnvironment::Domain() {
    if (!domain_) throw std::logic_error("the Samba domain was not provisioned (see the set-up failure above)");
    return *domain_;
}

SambaServer& SambaEnvironment::Server() {
    if (!server_) throw std::logic_error("the Samba server did not start (see the set-up failure above)");
    return *server_;
}

SambaServer& SambaEnvironment::StrictServer() {
    if (!strictServer_) throw std::logic_error("the strict Samba server did not start (see the set-up failure above)");
    return *strictServer_;
}

}  // namespace corv::test

// The domain is made once for the whole program, before the first test. A
// failure to make it fails the program (gtest reports it and runs no test).
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    corv::test::InstallSuiteSetUpGuard();
    ::testing::AddGlobalTestEnvironment(new corv::test::SambaEnvironment);
    return RUN_ALL_TESTS();
}
