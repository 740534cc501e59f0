#include "Ds389Environment.h"

#include <gtest/gtest.h>

namespace corv::test {

void Ds389Environment::SetUp() {
    server_ = std::make_unique<Ds389Server>();
    server_->AddOrganizationalUnit("people");
    server_->AddPeople(PeopleDN(), kPeople, "p");
}

}  // namespace corv::test

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new corv::test::Ds389Environment);
    return RUN_ALL_TESTS();
}
