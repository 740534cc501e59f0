// The plug-in object's identity, its settings record and the settings window entry.

#include "SearchTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corv::test {
namespace {

// Tests MIPersonSearch's fixed identity texts, how Configure fills its settings record from a
// preference store, and how DisplayConfigurationForm hands the kept store to a settings-window
// callback. Three tables pair each preference key with a pointer to the PluginSettings member it
// fills, so one loop can fill a store, list the expected reads or compare every field. Their entry
// order is the order Configure must read the keys: texts, then numbers, then the Kerberos pair.
// FullStore marks every text with a tag and numbers the numeric keys upward from a base, so after
// Configure each field shows which store it came from.
struct TextKey {
    const char* key;
    // A pointer to a std::string member, applied to a settings record with .* in the checks below.
    std::string PluginSettings::*field;
};
struct NumberKey {
    const char* key;
    std::int32_t PluginSettings::*field;
};

// Eighteen text keys; with the four numbers they make the twenty-two keys read before the Kerberos
// pair.
const std::vector<TextKey> kTextKeys = {
    {"ServerAddress", &PluginSettings::ServerAddress},   {"BindUsername", &PluginSettings::BindUsername},
    {"BindPassword", &PluginSettings::BindPassword},     {"BaseDN", &PluginSettings::BaseDN},
    {"UniqueIdAttr", &PluginSettings::UniqueIdAttr},     {"FirstNameAttr", &PluginSettings::FirstNameAttr},
    {"LastNameAttr", &PluginSettings::LastNameAttr},     {"PhoneAttr", &PluginSettings::PhoneAttr},
    {"Phone2Attr", &PluginSettings::Phone2Attr},         {"Phone3Attr", &PluginSettings::Phone3Attr},
    {"EmailAttr", &PluginSettings::EmailAttr},           {"AddressAttr", &PluginSettings::AddressAttr},
    {"CityAttr", &PluginSettings::CityAttr},             {"StateAttr", &PluginSettings::StateAttr},
    {"PostalCodeAttr", &PluginSettings::PostalCodeAttr}, {"MNUAttr", &PluginSettings::MNUAttr},
    {"SSNAttr", &PluginSettings::SSNAttr},               {"StudentIDAttr", &PluginSettings::StudentIDAttr},
};
// Read after the numbers: the settings of a Kerberos bind.
const std::vector<TextKey> kKerberosKeys = {
    {"BindMethod", &PluginSettings::BindMethod}, {"KeytabFile", &PluginSettings::KeytabFile}};
const std::vector<NumberKey> kNumberKeys = {
    {"MNUType", &PluginSettings::MNUType},
    {"PhoneType", &PluginSettings::PhoneType},
    {"Phone2Type", &PluginSettings::Phone2Type},
    {"Phone3Type", &PluginSettings::Phone3Type},
};

// A store holding every key, each value marked with `tag`.
std::shared_ptr<FakePreferenceStore> FullStore(const std::string& tag, std::int32_t base) {
    auto prefs = std::make_shared<FakePreferenceStore>();
    // Each text is the tag followed by its key, for example tag A- gives BaseDN the value
    // A-BaseDN.
    for (const auto& k : kTextKeys) prefs->SetText(k.key, tag + k.key);
    // Numbers run upward from base: base 10 gives MNUType 10, PhoneType 11, Phone2Type 12 and
    // Phone3Type 13.
    std::int32_t n = base;
    for (const auto& k : kNumberKeys) prefs->SetNumber(k.key, n++);
    for (const auto& k : kKerberosKeys) prefs->SetText(k.key, tag + k.key);
    return prefs;
}

class PluginObjectTest : public testing::Test {
protected:
    std::shared_ptr<FakeHostFactory> host = std::make_shared<FakeHostFactory>();
    // Built without a settings-window callback; the tests that need a callback build their own
    // plugin.
    MIPersonSearch plugin{host};
    ScopedRecordingMessages messages;
};

TEST_F(PluginObjectTest, IdentityTexts) {
    EXPECT_EQ(plugin.Name(), "LDAP Name Importer");
    EXPECT_EQ(plugin.GetMenuCaption(), "LDAP Name Importer");
    EXPECT_EQ(plugin.Description(),
              "Integrates with Corvane's Master Index Person search to allow users to search for persons stored in "
              "an LDAP directory and automatically import the information into Corvane.");
    EXPECT_EQ(plugin.DataSourceName(), "LDAP");
    EXPECT_EQ(plugin.DataSourceDescription(), "Find and import persons stored in your LDAP directory server.");
}

TEST_F(PluginObjectTest, ValidateAndGetResultIconGiveNoObject) {
    auto params = std::make_shared<FakePersonSearchParams>();
    params->lastName = "Smith";
    // No validation object is returned, whether the criteria are filled or the argument is null.
    EXPECT_EQ(plugin.Validate(params), nullptr);
    EXPECT_EQ(plugin.Validate(nullptr), nullptr);
    EXPECT_EQ(plugin.GetResultIcon(), nullptr);
}

TEST_F(PluginObjectTest, StoreWithoutKeysGivesEmptyTextsAndZeros) {
    // A full store goes in first, so the checks below show that absent keys overwrite the old
    // values instead of keeping them.
    plugin.Configure(FullStore("old-", 5));
    auto empty = std::make_shared<FakePreferenceStore>();

    plugin.Configure(empty);

    for (const auto& k : kTextKeys) EXPECT_EQ(plugin.Settings().*k.field, "") << k.key;
    // Absent number keys read as 0, just as absent text keys read as empty text.
    for (const auto& k : kNumberKeys) EXPECT_EQ(plugin.Settings().*k.field, 0) << k.key;
    for (const auto& k : kKerberosKeys) EXPECT_EQ(plugin.Settings().*k.field, "") << k.key;
}

TEST_F(PluginObjectTest, ReadsTheTwentyTwoKeysInOrderThenTheKerberosOnes) {
    auto prefs = std::make_shared<FakePreferenceStore>();
    // An empty store is still read once per key, and the fake logs each read with its kind and
    // key.
    plugin.Configure(prefs);

    std::vector<std::string> expected;
    for (const auto& k : kTextKeys) expected.push_back(std::string("ReadText ") + k.key);
    for (const auto& k : kNumberKeys) expected.push_back(std::string("ReadNumber ") + k.key);
    for (const auto& k : kKerberosKeys) expected.push_back(std::string("ReadText ") + k.key);
    std::vector<std::string> calls;
    for (const auto& call : prefs->Calls()) calls.push_back(call.operation + " " + call.key);
    EXPECT_EQ(calls, expected);
}

TEST_F(PluginObjectTest, SecondStoreReplacesTheFirstInEveryField) {
    plugin.Configure(FullStore("A-", 10));
    // A negative base: the values -20 to -17 must replace 10 to 13 in the same field order.
    plugin.Configure(FullStore("B-", -20));

    for (const auto& k : kTextKeys) EXPECT_EQ(plugin.Settings().*k.field, std::string("B-") + k.key);
    for (const auto& k : kKerberosKeys) EXPECT_EQ(plugin.Settings().*k.field, std::string("B-") + k.key);
    std::int32_t n = -20;
    for (const auto& k : kNumberKeys) EXPECT_EQ(plugin.Settings().*k.field, n++) << k.key;
}

TEST_F(PluginObjectTest, FailingStoreEndsConfigureWithItsErrorKeepingEarlierFields) {
    plugin.Configure(FullStore("A-", 10));
    auto failing = FullStore("B-", 20);
    // CityAttr is the thirteenth text key, so the twelve keys before it take B- values, while it
    // and every key after it keep the A- values.
    failing->FailOnKey("CityAttr", Error(-2147467259, "Host preferences", "The store is locked."));

    try {
        plugin.Configure(failing);
        FAIL() << "expected the store's error";
    } catch (const Error& error) {
        EXPECT_EQ(error.number(), -2147467259);
        EXPECT_EQ(error.source(), "Host preferences");
        EXPECT_EQ(error.description(), "The store is locked.");
    }
    const PluginSettings& s = plugin.Settings();
    EXPECT_EQ(s.AddressAttr, "B-AddressAttr");  // read before the failure
    EXPECT_EQ(s.CityAttr, "A-CityAttr");        // the failing read and the rest keep the old values
    EXPECT_EQ(s.StudentIDAttr, "A-StudentIDAttr");
    // The numbers come after the failing text key, so they are never read and keep the first
    // store's 10.
    EXPECT_EQ(s.MNUType, 10);
}

TEST_F(PluginObjectTest, SettingsWindowGetsTheKeptStore) {
    std::vector<std::shared_ptr<PreferenceStore>> shown;
    // The callback records the store it gets and checks that it receives the same factory the
    // plugin was built with.
    MIPersonSearch withWindow(host, [&](const std::shared_ptr<PreferenceStore>& prefs, HostObjectFactory& factory) {
        EXPECT_EQ(&factory, host.get());
        shown.push_back(prefs);
    });
    auto prefs = std::make_shared<FakePreferenceStore>();

    withWindow.DisplayConfigurationForm();  // before Configure: no store
    withWindow.Configure(prefs);
    withWindow.DisplayConfigurationForm();

    ASSERT_EQ(shown.size(), 2u);
    // Before Configure the window is still opened, with a null store.
    EXPECT_EQ(shown[0], nullptr);
    EXPECT_EQ(shown[1], prefs);
    // With a callback present, no message box is shown.
    EXPECT_TRUE(messages->messages().empty());
}

TEST_F(PluginObjectTest, WindowErrorsReachTheHost) {
    MIPersonSearch withWindow(host, [](const std::shared_ptr<PreferenceStore>&, HostObjectFactory&) {
        throw Error(13, "frmSettings", "Type mismatch");
    });
    EXPECT_THROW(withWindow.DisplayConfigurationForm(), Error);
}

TEST_F(PluginObjectTest, WithoutASettingsWindowSaysSo) {
    plugin.DisplayConfigurationForm();

    const auto boxes = messages->messages();
    ASSERT_EQ(boxes.size(), 1u);
    // Only part of the message is pinned: it must mention the settings window.
    EXPECT_NE(boxes[0].text.find("settings window"), std::string::npos);
}

}  // namespace
}  // namespace corv::test
