#pragma once
// The Kerberos domain of the Kerberos tests: one per test program, with its
// KDC and internal DNS, and two running domain controllers with Active
// Directory's usual policy (simple binds refused on plain ldap://):
// Server() (dc1.corp.example.com) and its clone SecondServer()
// (dc2.corp.example.com), both in DNS. Kerberos runs with no krb5.conf
// (KRB5_CONFIG names an empty file: the realm comes from the principal, the
// KDC from DNS) and an empty default credential cache, both set for the whole
// program.

#include "SambaFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace corv::test {

class SambaKerberosEnvironment : public ::testing::Environment {
public:
    static constexpr int kPeople = 3;              // k1 .. k3, see SambaDomain::PeopleLdif
    static constexpr const char* kPrefix = "k";

    void SetUp() override;
    void TearDown() override;

    static const SambaDomain& Domain();
    static SambaServer& Server();
    static SambaServer& SecondServer();
    // A folder of the program's own, removed at its end.
    static const std::filesystem::path& Folder();

private:
    static std::unique_ptr<SambaDomain> domain_;
    static std::unique_ptr<SambaServer> server_;
    static std::unique_ptr<SambaServer> secondServer_;
    static std::filesystem::path folder_;
};

}  // namespace corv::test
