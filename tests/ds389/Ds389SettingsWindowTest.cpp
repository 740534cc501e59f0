// The settings window's connection test against 389 Directory Server: the
// real dialog driven with QTest, through the libldap client.

#include "Ds389Environment.h"
#include "FormHarness.h"

#include "directory/openldap/Client.h"

namespace corv::test {
namespace {

// Each test builds a FormHarness on the libldap client and gets its own message record, so
// messages from one test never reach another.
class Ds389SettingsWindow : public ::testing::Test {
protected:
    // Writes the four connection settings into the form's preferences before any test opens the
    // window: the shared server's address, its people unit as base DN, and the server's bind DN
    // and password.
    Ds389SettingsWindow() : h(MakeOpenLdapClient()) {
        h.prefs->SetText("ServerAddress", Ds389Environment::Server().Address());
        h.prefs->SetText("BaseDN", Ds389Environment::PeopleDN());
        h.prefs->SetText("BindUsername", Ds389Server::BindDN());
        h.prefs->SetText("BindPassword", Ds389Server::BindPassword());
    }

    // Expects exactly one message box. With none it returns an empty placeholder, so the field
    // checks fail on values instead of reading an empty vector; with several it returns the last.
    RecordedMessage OnlyMessage() const {
        const std::vector<RecordedMessage> shown = h.messages->messages();
        EXPECT_EQ(shown.size(), 1u);
        return shown.empty() ? RecordedMessage{"", MessageIcon::None, std::nullopt} : shown.back();
    }

    FormHarness h;
};

TEST_F(Ds389SettingsWindow, TestConnectionWithTheRightValuesReportsSuccess) {
    h.Open();
    h.Click("cmdTestConnection");
    const RecordedMessage shown = OnlyMessage();
    EXPECT_EQ(shown.text, "Successfully connected to LDAP server.");
    EXPECT_EQ(shown.icon, MessageIcon::Information);
}

TEST_F(Ds389SettingsWindow, TestConnectionWithAMisspeltBaseDnShowsTheDnMessage) {
    h.Open();
    // Only the text box changes, not the stored base DN, and the expected message names the typed
    // DN, so the connection test must use the box's value.
    h.Box("txtBaseDN")->setText("ou=peeple,dc=example,dc=com");
    h.Click("cmdTestConnection");
    const RecordedMessage shown = OnlyMessage();
    EXPECT_EQ(shown.text,
              "LDAP search failed to locate DN. Make sure the Server Address and Base DN settings are correct. "
              "\r\n\r\n  Server: 127.0.0.1:389\r\n  Base DN: ou=peeple,dc=example,dc=com");
    EXPECT_EQ(shown.icon, MessageIcon::Critical);
}

}  // namespace
}  // namespace corv::test
