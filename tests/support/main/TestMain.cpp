// The main of every GoogleTest program without a main of its own.

#include "SuiteSetUpGuard.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    corv::test::InstallSuiteSetUpGuard();
    return RUN_ALL_TESTS();
}
