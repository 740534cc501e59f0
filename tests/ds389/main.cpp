// GoogleTest main of ds389_tests: one QApplication on the offscreen platform
// for the window tests, and the one 389-ds server of the run.

#include "Ds389Environment.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

namespace corv::test {

void Ds389Environment::SetUp() {
    server_ = std::make_unique<Ds389Server>();
    server_->AddOrganizationalUnit("people");
    server_->AddPeople(PeopleDN(), kPeople, "p");
}

}  // namespace corv::test

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new corv::test::Ds389Environment);
    return RUN_ALL_TESTS();
}
