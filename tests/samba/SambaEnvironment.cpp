#include "SambaEnvironment.h"

#include <stdexcept>

namespace corv::test {

std::unique_ptr<SambaDomain> SambaEnvironment::domain_;
std::unique_ptr<SambaServer> SambaEnvironment::server_;

void SambaEnvironment::SetUp() {
    try {
        SambaDomainOptions options;
        options.initialLdif = SambaDomain::PeopleLdif(SambaDomain::UsersDN(), kPeople, kPrefix);
        domain_ = std::make_unique<SambaDomain>(options);
        server_ = std::make_unique<SambaServer>(*domain_);
    } catch (const std::exception& e) {
        FAIL() << "Cannot run a Samba domain controller for the tests: " << e.what();
    }
}

void SambaEnvironment::TearDown() {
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

}  // namespace corv::test

// The domain is made once for the whole program, before the first test. A
// failure to make it fails the program (gtest reports it and runs no test).
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new corv::test::SambaEnvironment);
    return RUN_ALL_TESTS();
}
