// The window's connection test and attribute check against a throwaway slapd
// (AD-style schema), through the libldap client.

#include "FormHarness.h"
#include "RefusingPort.h"
#include "SlapdFixture.h"

#include "directory/LDAPDirectorySearch.h"
#include "directory/openldap/Client.h"

namespace corv::test {
namespace {

// One slapd server serves the whole suite: it is started in SetUpTestSuite and stopped in
// TearDownTestSuite. Each test gets a fresh harness with the libldap client.
class SettingsFormDirectoryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = std::make_unique<SlapdServer>(); }
    static void TearDownTestSuite() { server.reset(); }

    // The connection values go into the preferences before any test calls Open, so the window
    // loads them when it opens.
    SettingsFormDirectoryTest() : h(MakeOpenLdapClient()) {
        h.prefs->SetText("ServerAddress", server->Address());
        h.prefs->SetText("BaseDN", SlapdServer::BaseDN());
        h.prefs->SetText("BindUsername", SlapdServer::BindDN());
        h.prefs->SetText("BindPassword", SlapdServer::BindPassword());
        h.prefs->SetText("StudentIDAttr", "employeeNumber");
    }

    // The description the query itself raises for these connection values.
    static std::string QueryFailure(const std::string& password) {
        // Runs the same connection as the window, but with the given password, as a base-scope
        // search for "sn". The description of the Error it throws becomes the expected message, so
        // no failure text is hard-coded.
        LDAPDirectorySearch query;
        query.SetServerAddress(server->Address());
        query.SetBindDN(SlapdServer::BindDN());
        query.SetBindPassword(password);
        query.SetBaseSearchDN(SlapdServer::BaseDN());
        query.SetFilter("(objectClass=*)");
        query.SetSearchScope(LDAPSearchScope::Base);
        query.AttributesToLoad().Add("sn");
        try {
            query.Search();
        } catch (const Error& error) {
            return error.description();
        }
        // A search that succeeds returns this marker, which matches no message the window shows.
        return "(no failure)";
    }

    // Expects exactly one shown message and returns the last one. An empty list yields a blank
    // record, so the checks that follow fail instead of reading past the end.
    RecordedMessage OnlyMessage() const {
        const std::vector<RecordedMessage> shown = h.messages->messages();
        EXPECT_EQ(shown.size(), 1u);
        return shown.empty() ? RecordedMessage{"", MessageIcon::None, std::nullopt} : shown.back();
    }

    static std::unique_ptr<SlapdServer> server;
    FormHarness h;
};

std::unique_ptr<SlapdServer> SettingsFormDirectoryTest::server;

TEST_F(SettingsFormDirectoryTest, TestConnectionWithGoodValuesReportsSuccess) {
    h.Open();
    h.Click("cmdTestConnection");
    const RecordedMessage shown = OnlyMessage();
    // Success comes with the Information icon and no caption. The button is enabled again, the
    // busy cursor is gone, and nothing is committed.
    EXPECT_EQ(shown.text, "Successfully connected to LDAP server.");
    EXPECT_EQ(shown.icon, MessageIcon::Information);
    EXPECT_FALSE(shown.caption.has_value());
    EXPECT_TRUE(h.Get<QPushButton>("cmdTestConnection")->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(h.prefs->CommitCount(), 0);
}

TEST_F(SettingsFormDirectoryTest, TestConnectionWithAWrongPasswordShowsTheQueryFailure) {
    h.Open();
    h.Box("txtBindPassword")->setText("not-the-password");
    h.Click("cmdTestConnection");
    const RecordedMessage shown = OnlyMessage();
    EXPECT_EQ(shown.text, QueryFailure("not-the-password"));
    EXPECT_EQ(shown.icon, MessageIcon::Critical);
    // The failure text must not echo the wrong password back to the screen.
    EXPECT_EQ(shown.text.find("not-the-password"), std::string::npos);
    EXPECT_TRUE(h.Get<QPushButton>("cmdTestConnection")->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Both checks go through the servers of the address in order, as the search does.
TEST_F(SettingsFormDirectoryTest, BothChecksUseTheListOfServers) {
    RefusingPort refused;
    h.Open();
    // The refused port comes first in the space-separated list, so success here means the window
    // went on to the second server.
    h.Box("txtServerAddress")->setText(QString::fromStdString(refused.Address() + " " + server->Address()));
    h.Click("cmdTestConnection");
    EXPECT_EQ(OnlyMessage().text, "Successfully connected to LDAP server.");
    h.messages->clear();

    h.Box("txtCity")->setText("cityOfNowhere");  // refused by the second server, which answered
    h.Click("cmdSave");
    EXPECT_EQ(OnlyMessage().text, InvalidAttributeMessage("cityOfNowhere"));
    h.messages->clear();

    RefusingPort alsoRefused;
    const std::string noneAnswers = refused.Address() + " " + alsoRefused.Address();
    h.Box("txtServerAddress")->setText(QString::fromStdString(noneAnswers));
    h.Click("cmdTestConnection");
    const RecordedMessage shown = OnlyMessage();
    // When no server answers, the message carries the whole list on a "  Server: " line ending in
    // CRLF.
    EXPECT_NE(shown.text.find("  Server: " + noneAnswers + "\r\n"), std::string::npos) << shown.text;
    EXPECT_EQ(shown.icon, MessageIcon::Critical);
}

TEST_F(SettingsFormDirectoryTest, SaveWithARefusedCityShowsTheAddressPageTheIconAndTheMessage) {
    h.Open();
    h.Box("txtCity")->setText("cityOfNowhere");
    h.Click("cmdSave");

    const RecordedMessage shown = OnlyMessage();
    EXPECT_EQ(shown.text, InvalidAttributeMessage("cityOfNowhere"));
    // An attribute refused by the directory gets the Exclamation icon, not Critical.
    EXPECT_EQ(shown.icon, MessageIcon::Exclamation);
    EXPECT_EQ(h.VisiblePages(), std::vector<int>{2});
    EXPECT_EQ(h.Tree()->currentItem()->text(0), "Address Fields");
    QLineEdit* city = h.Box("txtCity");
    EXPECT_EQ(h.Focus(), city);
    QLabel* icon = h.ErrorIcon();
    EXPECT_TRUE(icon->isVisible());
    EXPECT_EQ(icon->parentWidget(), h.Page(2));
    // Just right of the box, centred on it: never over its text.
    EXPECT_EQ(icon->geometry(), QRect(city->x() + city->width() + 2, city->y() + 3, 16, 16));
    EXPECT_LE(icon->geometry().right(), h.Page(2)->width());
    EXPECT_EQ(icon->toolTip(), "'cityOfNowhere' is not a valid LDAP attribute.");
    EXPECT_EQ(icon->accessibleName(), icon->toolTip());
    // The check stopped at the city: later boxes were not queried.
    EXPECT_EQ(h.directory->QueriedAttributes(),
              (std::vector<std::string>{"sAMAccountName", "givenName", "sn", "mail", "streetAddress", "cityOfNowhere"}));
    EXPECT_EQ(h.prefs->CommitCount(), 0);
    EXPECT_FALSE(h.prefs->Flag("IsConfigured").has_value());
    EXPECT_TRUE(h.Get<QPushButton>("cmdSave")->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(h.form->isVisible());
}

TEST_F(SettingsFormDirectoryTest, ARefusedUniqueIdAndARefusedCityReportOnlyTheUniqueId) {
    h.Open();
    h.Box("txtUniqueId")->setText("badUniqueId");
    h.Box("txtCity")->setText("cityOfNowhere");
    h.ClickNode("Additional Fields");
    h.Click("cmdSave");
    EXPECT_EQ(OnlyMessage().text, InvalidAttributeMessage("badUniqueId"));
    // The unique ID is checked first, so its page (1) is shown, even though "Additional Fields"
    // was current when Save was pressed.
    EXPECT_EQ(h.VisiblePages(), std::vector<int>{1});
    EXPECT_EQ(h.Focus(), h.Box("txtUniqueId"));
    EXPECT_EQ(h.ErrorIcon()->parentWidget(), h.Page(1));
    // A single query proves that the check stopped at the first box.
    EXPECT_EQ(h.directory->QueriedAttributes(), std::vector<std::string>{"badUniqueId"});
}

TEST_F(SettingsFormDirectoryTest, TheNextSaveHidesTheIconFirstAndPassesOtherFailuresUnchanged) {
    h.Open();
    h.Box("txtCity")->setText("cityOfNowhere");
    h.Click("cmdSave");
    ASSERT_TRUE(h.ErrorIcon()->isVisible());
    h.messages->clear();

    // Corrected, but the bind now fails: the icon is gone, the page stays, the
    // directory's own message is shown as it arrived.
    h.Box("txtCity")->setText("l");
    h.Box("txtBindPassword")->setText("not-the-password");
    h.ClickNode("Additional Fields");
    h.Click("cmdSave");
    EXPECT_EQ(OnlyMessage().text, QueryFailure("not-the-password"));
    EXPECT_FALSE(h.ErrorIcon()->isVisible());
    // A bind failure names no box, so the page the user chose (3) stays shown.
    EXPECT_EQ(h.VisiblePages(), std::vector<int>{3});
    h.ClickNode("Address Fields");
    // Once the icon is hidden, the city box is as wide as the address box again.
    EXPECT_EQ(h.Box("txtCity")->width(), h.Box("txtAddress")->width());  // the room beside the box is given back
    h.messages->clear();

    // With the right password restored, Save succeeds: the window hides and one commit stores
    // CityAttr "l" and IsConfigured "True".
    h.Box("txtBindPassword")->setText(QString::fromStdString(SlapdServer::BindPassword()));
    h.Click("cmdSave");
    EXPECT_TRUE(h.messages->messages().empty());
    EXPECT_FALSE(h.ErrorIcon()->isVisible());
    EXPECT_FALSE(h.form->isVisible());
    EXPECT_EQ(h.prefs->CommitCount(), 1);
    EXPECT_EQ(h.prefs->Committed().at("CityAttr"), "l");
    EXPECT_EQ(h.prefs->Committed().at("IsConfigured"), "True");
}

// How often `needle` occurs in `text` from `from` on.
std::size_t Occurrences(const std::string& text, const std::string& needle, std::size_t from) {
    std::size_t count = 0;
    // Steps one character past each hit, so overlapping matches count. For example, "aa" in "aaa"
    // from 0 gives 2.
    for (std::size_t at = text.find(needle, from); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
    return count;
}

// Every one of the fourteen attribute boxes is asked about, each in a search of
// its own, yet the server sees one connection and one schema read.
TEST_F(SettingsFormDirectoryTest, SaveChecksEveryAttributeOverOneConnectionThatReadsTheSchemaOnce) {
    // Fourteen preference keys, each paired with an attribute name the directory accepts, listed
    // in check order. The names therefore also serve as the expected query list.
    const std::pair<const char*, const char*> mapped[] = {
        {"UniqueIdAttr", "sAMAccountName"}, {"FirstNameAttr", "givenName"}, {"LastNameAttr", "sn"},
        {"EmailAttr", "mail"},              {"AddressAttr", "streetAddress"}, {"CityAttr", "l"},
        {"StateAttr", "st"},                {"PostalCodeAttr", "postalCode"}, {"PhoneAttr", "telephoneNumber"},
        {"Phone2Attr", "homePhone"},        {"Phone3Attr", "mobile"},       {"MNUAttr", "employeeID"},
        {"SSNAttr", "carLicense"},          {"StudentIDAttr", "employeeNumber"}};
    std::vector<std::string> names;
    for (const auto& [key, name] : mapped) {
        h.prefs->SetText(key, name);
        names.emplace_back(name);
    }
    h.Open();
    // The log length before Save is recorded, so the counts below cover only the lines written
    // during the save.
    const std::size_t logBefore = server->LogText().size();
    h.Click("cmdSave");

    EXPECT_TRUE(h.messages->messages().empty());
    EXPECT_EQ(h.prefs->CommitCount(), 1);
    EXPECT_EQ(h.directory->QueriedAttributes(), names);
    EXPECT_EQ(h.directory->SharedConnections(), 1);
    const std::string log = server->LogText();
    // slapd logs each accepted connection and each search. Exactly one ACCEPT and one subschema
    // search must appear after the mark.
    EXPECT_EQ(Occurrences(log, " ACCEPT from ", logBefore), 1u) << log.substr(logBefore);
    EXPECT_EQ(Occurrences(log, "SRCH base=\"cn=Subschema\"", logBefore), 1u) << log.substr(logBefore);
}

// A directory that serves only authenticated users ("require authc") lets an
// anonymous bind through and then refuses every read, the schema's included.
// Without a bind user the window says so, in the connection test and in the
// attribute check alike, and blames no attribute name.
TEST(SettingsFormAnonymousTest, WithoutABindUserBothChecksShowTheBindFailure) {
    // A separate server requires authentication for every read. No bind user is set, so the window
    // binds anonymously.
    SlapdOptions options;
    options.globalDirectives = {"require authc"};
    SlapdServer server(options);
    FormHarness h(MakeOpenLdapClient());
    h.prefs->SetText("ServerAddress", server.Address());
    h.prefs->SetText("BaseDN", SlapdServer::BaseDN());
    h.Open();
    const std::string bindFailure = "Could not bind to LDAP directory at " + server.Address() +
                                    ". Check Bind Username and Bind Password and verify that the bind user has "
                                    "permission to access the LDAP directory.";
    // Both buttons run in turn, with the messages cleared before each. Each must show exactly the
    // bind failure and no error icon, since no attribute is blamed.
    for (const char* button : {"cmdTestConnection", "cmdSave"}) {
        SCOPED_TRACE(button);
        h.messages->clear();
        h.Click(button);
        const std::vector<RecordedMessage> shown = h.messages->messages();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown.back().text, bindFailure);
        EXPECT_FALSE(h.ErrorIcon()->isVisible());
    }
    EXPECT_EQ(h.prefs->CommitCount(), 0);
}

}  // namespace
}  // namespace corv::test
