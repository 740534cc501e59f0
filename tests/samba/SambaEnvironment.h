#pragma once
// The Active Directory of the Samba tests: one domain per test program,
// provisioned before the first test, with 1,200 people in CN=Users, and two
// running domain controllers of it: Server() allows simple binds on plain
// ldap:// (dc1.corp.example.com, the name in the certificate), StrictServer()
// has Active Directory's usual policy and refuses them (dc2.corp.example.com).
// Tests that need yet another server start one of their own from Domain().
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
    static SambaServer& StrictServer();

private:
    static std::unique_ptr<SambaDomain> domain_;
    static std::unique_ptr<SambaServer> server_;
    static std::unique_ptr<SambaServer> strictServer_;
};

}  // namespace corv::test
