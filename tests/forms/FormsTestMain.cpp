// GoogleTest main for window tests: one QApplication on the offscreen
// platform for the whole run, so the real dialog can be driven with QTest.

#include "SuiteSetUpGuard.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    corv::test::InstallSuiteSetUpGuard();
    return RUN_ALL_TESTS();
}
