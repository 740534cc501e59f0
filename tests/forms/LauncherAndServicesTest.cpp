// The launcher the plug-in object opens the window through, the Qt message
// service, and the shipped defaults file that keeps the bind password's
// default text out of the compiled program.

#include "FakeHost.h"
#include "FormDefaults.h"
#include "QtMessageService.h"
#include "RecordingMessageService.h"
#include "SettingsFormLauncher.h"
#include "WhenShown.h"
#include "frmSettings.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <typeinfo>

namespace corv::test {
namespace {

TEST(SettingsFormLauncher, ShowsALoadedWindowModallyUntilClosedAndKeepsTheApplicationObject) {
    ScopedRecordingMessages messages;
    FakeHostFactory host;
    auto prefs = std::make_shared<FakePreferenceStore>();
    prefs->SetText("CityAttr", "locality");
    const SettingsFormLauncher launch = MakeSettingsFormLauncher();

    QString shownCity;
    bool wasModal = false;
    // The handler runs once the modal window shows. It reads the loaded city, checks modality and
    // presses Cancel, so that launch can return.
    WhenShown<frmSettings>([&](frmSettings& form) {
        shownCity = form.findChild<QLineEdit*>("txtCity")->text();
        wasModal = form.isModal() && QApplication::activeModalWidget() == &form;
        QTest::mouseClick(form.findChild<QPushButton*>("cmdCancel"), Qt::LeftButton);
    });
    launch(prefs, host);
    EXPECT_EQ(shownCity, "locality");
    EXPECT_TRUE(wasModal);

    // This time the window is closed directly instead of through Cancel. Neither path may save or
    // leave a window open.
    WhenShown<frmSettings>([](frmSettings& form) { form.close(); });  // the window's own close box
    launch(prefs, host);

    // Two launches create the application object only once.
    EXPECT_EQ(host.ApplicationCount(), 1);  // created on first use, then kept
    // Neither Cancel nor close commits any preference.
    EXPECT_EQ(prefs->CommitCount(), 0);
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        EXPECT_EQ(qobject_cast<frmSettings*>(widget), nullptr) << "a window was left behind";
    }
}

TEST(SettingsFormLauncher, AFailingHostPreferenceReadReachesTheCaller) {
    ScopedRecordingMessages messages;
    FakeHostFactory host;
    // The host's error must reach the caller unchanged, with both its number and its description.
    // FAIL catches a launch that returns normally.
    host.application().FailWith(Error(-2147467259, "Host", "preferences are locked"));
    const SettingsFormLauncher launch = MakeSettingsFormLauncher();
    try {
        launch(std::make_shared<FakePreferenceStore>(), host);
        FAIL() << "no error";
    } catch (const Error& error) {
        EXPECT_EQ(error.number(), -2147467259);
        EXPECT_EQ(error.description(), "preferences are locked");
    }
}

TEST(SettingsFormLauncher, AFailingCodeTableReadReachesTheCallerBeforeAnyWindowShows) {
    FakeHostFactory host;
    // A failing code-table read must also throw out of launch.
    host.codeTables().FailWith(Error(3021, "Host", "no code tables"));
    const SettingsFormLauncher launch = MakeSettingsFormLauncher();
    EXPECT_THROW(launch(std::make_shared<FakePreferenceStore>(), host), Error);
}

struct BoxCase {
    MessageIcon icon;
    std::optional<std::string> caption;
    QMessageBox::Icon shownIcon;
    const char* shownTitle;
};

class QtMessageServiceTest : public ::testing::TestWithParam<BoxCase> {};

// The text contains markup, but the box must show it as plain text. With no caption the title
// falls back to "LDAP Name Importer"; Exclamation maps to Qt's Warning icon.
TEST_P(QtMessageServiceTest, ShowsAnOkBoxWithTheIconAndTheCaptionOrThePluginTitle) {
    QtMessageService service;
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    Qt::TextFormat format = Qt::AutoText;
    WhenShown<QMessageBox>([&](QMessageBox& box) {
        title = box.windowTitle();
        text = box.text();
        icon = box.icon();
        buttons = box.standardButtons();
        format = box.textFormat();
        box.button(QMessageBox::Ok)->click();
    });
    // Show returns once the handler clicks OK.
    service.Show("<b>cn=x</b> refused", GetParam().icon, GetParam().caption);
    EXPECT_EQ(title, GetParam().shownTitle);
    EXPECT_EQ(text, "<b>cn=x</b> refused");
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_EQ(icon, GetParam().shownIcon);
    EXPECT_EQ(buttons, QMessageBox::Ok);
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, QtMessageServiceTest,
    ::testing::Values(BoxCase{MessageIcon::Critical, std::nullopt, QMessageBox::Critical, "LDAP Name Importer"},
                      BoxCase{MessageIcon::Exclamation, std::nullopt, QMessageBox::Warning, "LDAP Name Importer"},
                      BoxCase{MessageIcon::Information, std::string("Import"), QMessageBox::Information, "Import"},
                      BoxCase{MessageIcon::None, std::nullopt, QMessageBox::NoIcon, "LDAP Name Importer"}));

// While a recording service is installed, the install call keeps it. After
// SetMessageService(nullptr) it installs a QtMessageService. The final reset keeps that service
// from reaching later tests.
TEST(QtMessageServiceInstall, ReplacesOnlyTheStandardErrorDefault) {
    {
        ScopedRecordingMessages recording;
        InstallQtMessageServiceIfNone();
        EXPECT_EQ(GetMessageService().get(), recording.operator->());
    }
    SetMessageService(nullptr);
    InstallQtMessageServiceIfNone();
    const std::shared_ptr<MessageService> installed = GetMessageService();
    EXPECT_EQ(typeid(*installed), typeid(QtMessageService));
    SetMessageService(nullptr);
}

// ---------------------------------------------------------------------------
// The shipped defaults

const char* const kDefaultsFile = CORV_SOURCE_DIR "/LDAPConnector/forms/frmSettings.defaults.ini";

// Reads the whole file as raw bytes so the search below sees exactly what ships.
std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The password must come from the defaults file and appear in neither the built forms archive nor
// the .ui file. A form built without LoadPreferences still shows it, masked.
TEST(FormDefaults, TheBindPasswordDefaultShipsInTheDefaultsFileAndNotInTheProgram) {
    const std::optional<QString> password = FormDefaults::LoadFile(kDefaultsFile).Text("BindPassword");
    ASSERT_TRUE(password.has_value());
    ASSERT_FALSE(password->isEmpty());
    const std::string secret = password->toStdString();
    EXPECT_EQ(FileBytes(CORV_FORMS_ARCHIVE).find(secret), std::string::npos);
    EXPECT_EQ(FileBytes(CORV_SOURCE_DIR "/LDAPConnector/forms/frmSettings.ui").find(secret), std::string::npos);

    FakeHostFactory host;
    frmSettings form(host);
    EXPECT_EQ(form.findChild<QLineEdit*>("txtBindPassword")->text(), *password);
    EXPECT_EQ(form.findChild<QLineEdit*>("txtBindPassword")->echoMode(), QLineEdit::Password);
}

// A missing file gives empty defaults. A quoted value comes back without its quotes, and an absent
// key gives no value.
TEST(FormDefaults, AMissingFileGivesNoDefaultsAndAFileGivesItsTexts) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    EXPECT_TRUE(FormDefaults::LoadFile(folder.filePath("absent.ini")).IsEmpty());

    const QString path = folder.filePath("defaults.ini");
    std::ofstream(path.toStdString()) << "[frmSettings]\nBindPassword=\"a, b\"\nCityAttr=locality\n";
    const FormDefaults defaults = FormDefaults::LoadFile(path);
    EXPECT_EQ(defaults.Text("BindPassword"), QString("a, b"));
    EXPECT_EQ(defaults.Text("CityAttr"), QString("locality"));
    EXPECT_FALSE(defaults.Text("BaseDN").has_value());
}

// Three places are tried in order: beside the module, then the share folder, then this source
// tree's file.
TEST(FormDefaults, TheLookupStartsBesideTheModuleAndEndsInTheSourceTree) {
    const QStringList paths = FormDefaults::SearchPaths();
    ASSERT_EQ(paths.size(), 3);
    EXPECT_TRUE(paths[0].endsWith("/frmSettings.defaults.ini"));
    EXPECT_TRUE(paths[1].endsWith("/share/CorvLdapSearch/frmSettings.defaults.ini"));
    EXPECT_EQ(paths[2], kDefaultsFile);
}

}  // namespace
}  // namespace corv::test
