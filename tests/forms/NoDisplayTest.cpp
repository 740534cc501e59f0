// The window's pieces in a process without a QApplication (a command-line
// host): the launcher needs a display to make one, and message boxes fall back
// to standard error.

#include "FakeHost.h"
#include "QtMessageService.h"
#include "SettingsFormLauncher.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <cstdlib>

namespace corv::test {
namespace {

TEST(WithoutADisplay, TheLauncherRaisesAClearErrorInsteadOfAborting) {
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) unsetenv(name);
    FakeHostFactory host;
    auto prefs = std::make_shared<FakePreferenceStore>();
    try {
        MakeSettingsFormLauncher()(prefs, host);
        FAIL() << "no error";
    } catch (const Error& error) {
        EXPECT_EQ(error.number(), SettingsErrors::NoDisplay);
        EXPECT_NE(error.description().find("no display is available"), std::string::npos) << error.description();
    }
    EXPECT_TRUE(prefs->Calls().empty());  // nothing was loaded
    EXPECT_EQ(QCoreApplication::instance(), nullptr);
}

TEST(WithoutADisplay, MessageBoxesBecomeLinesOnStandardError) {
    QtMessageService service;
    testing::internal::CaptureStderr();
    service.Show("Successfully connected to LDAP server.", MessageIcon::Information, std::nullopt);
    service.Show("Base DN is required.", MessageIcon::Exclamation, std::string("Settings"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "information: Successfully connected to LDAP server.\n"
              "exclamation: [Settings] Base DN is required.\n");
}

}  // namespace
}  // namespace corv::test
