#pragma once
// The Active Directory of the Samba tests: one domain per test program,
// provisioned before the first test, with 1,200 people in CN=Users and a
// running domain controller that allows simple binds on plain ldap://. Tests
// that need another policy start a SambaServer of their own from Domain().
//
//   query.SetServerAddress(SambaEnvironment::Server().Address());
//   query.SetBindDN(SambaDomain::BindDN());

#include "SambaFixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace corv::test {

class SambaEnvironment : public ::testing::Environment {
public:
    static constexpr int kPeople = 1200;           // more than Active Directory's 1,000 per page
    static constexpr const char* kPrefix = "p";    // people p1 .. p1200, see SambaDomain::PeopleLdif

    void SetUp() override;
    void TearDown() override;

    static const SambaDomain& Domain();
    static SambaServer& Server();

private:
    static std::unique_ptr<SambaDomain> domain_;
    static std::unique_ptr<SambaServer> server_;
};

}  // namespace corv::test
