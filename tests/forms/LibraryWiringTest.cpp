// The shared library as the host loads it: the plug-in object it creates opens
// the settings window from DisplayConfigurationForm, and its message boxes
// are windows while the host runs a QApplication.

#include "CorvLdapSearch.h"
#include "FakeHost.h"
#include "WhenShown.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <dlfcn.h>

namespace corv::test {
namespace {

TEST(LibraryWiring, DisplayConfigurationFormShowsTheWindowAndItsMessageBoxes) {
    void* library = dlopen(CORV_PLUGIN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto create = reinterpret_cast<CorvLdapSearch_CreateObjectFn>(dlsym(library, "CorvLdapSearch_CreateObject"));
    ASSERT_NE(create, nullptr);
    {
        auto fakeHost = std::make_shared<FakeHostFactory>();
        const std::shared_ptr<HostObjectFactory> host = fakeHost;
        std::shared_ptr<Object> object;
        ASSERT_TRUE(create(clsid::MIPersonSearch, &host, &object));
        auto plugin = std::dynamic_pointer_cast<IPluginConfig>(object);
        ASSERT_NE(plugin, nullptr);

        auto prefs = std::make_shared<FakePreferenceStore>();
        prefs->SetText("CityAttr", "locality");
        prefs->SetNumber("Phone2Type", 99);  // no row carries it: a message box while loading
        plugin->Configure(prefs);

        QString boxText, boxTitle, shownCity;
        auto isSettingsWindow = [](QWidget& widget) { return widget.objectName() == "frmSettings"; };
        WhenShown<QMessageBox>([&](QMessageBox& box) {
            boxText = box.text();
            boxTitle = box.windowTitle();
            box.button(QMessageBox::Ok)->click();
            WhenShownWidget(isSettingsWindow, [&](QWidget& form) {
                shownCity = form.findChild<QLineEdit*>("txtCity")->text();
                form.findChild<QPushButton*>("cmdCancel")->click();
            });
        });
        plugin->DisplayConfigurationForm();

        EXPECT_EQ(boxText, "No matching value found for cboPhoneType2 (value=99)");
        EXPECT_EQ(boxTitle, "LDAP Name Importer");
        EXPECT_EQ(shownCity, "locality");
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            EXPECT_FALSE(isSettingsWindow(*widget)) << "the window outlived the call";
        }
    }
    dlclose(library);
}

}  // namespace
}  // namespace corv::test
