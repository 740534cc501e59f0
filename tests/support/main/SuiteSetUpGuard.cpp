/*
 * Registers a GoogleTest listener that checks, as each test starts, whether its suite's ad hoc
 * result, where SetUpTestSuite failures land, has failed. If it has, the listener prints a FAILED
 * line and exits with status 1.
 */
#include "SuiteSetUpGuard.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace corv::test {
namespace {

class SuiteSetUpGuard : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo& test) override {
        const ::testing::TestSuite* suite = ::testing::UnitTest::GetInstance()->current_test_suite();
        if (suite == nullptr || !suite->ad_hoc_test_result().Failed()) return;
        std::printf("[  FAILED  ] %s.%s: the set-up of its test suite failed (see above)\n", test.test_suite_name(),
                    test.name());
        std::fflush(stdout);
        // Static destructors still run, so fixtures kept in statics stop their servers.
        std::exit(1);
    }
};

}  // namespace

void InstallSuiteSetUpGuard() {
    ::testing::UnitTest::GetInstance()->listeners().Append(new SuiteSetUpGuard);
}

}  // namespace corv::test
