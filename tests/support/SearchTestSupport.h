#pragma once
// Helpers for the person-search tests and benchmarks: a plug-in configured
// with the usual attribute settings over the host fakes and a scripted
// directory (its Settings() is the record the units under test are given).

#include "FakeHost.h"
#include "RecordingMessageService.h"
#include "ScriptedDirectoryClient.h"

#include "plugin/MIPersonSearch.h"
#include "plugin/PluginSettings.h"

#include <memory>

namespace corv {

namespace test {

// The settings of the worked examples: sAMAccountName, givenName, sn,
// streetAddress, l, st, postalCode and the three phones; no SSN or student id.
inline std::shared_ptr<FakePreferenceStore> ExampleSettings() {
    auto prefs = std::make_shared<FakePreferenceStore>();
    prefs->SetText("ServerAddress", "dc1.example.com:389");
    prefs->SetText("BindUsername", "cn=reader,dc=example,dc=com");
    prefs->SetText("BindPassword", "s3cret");
    prefs->SetText("BaseDN", "cn=Users,dc=example,dc=com");
    prefs->SetText("UniqueIdAttr", "sAMAccountName");
    prefs->SetText("FirstNameAttr", "givenName");
    prefs->SetText("LastNameAttr", "sn");
    prefs->SetText("PhoneAttr", "telephoneNumber");
    prefs->SetText("Phone2Attr", "facsimileTelephoneNumber");
    prefs->SetText("Phone3Attr", "mobile");
    prefs->SetText("EmailAttr", "mail");
    prefs->SetText("AddressAttr", "streetAddress");
    prefs->SetText("CityAttr", "l");
    prefs->SetText("StateAttr", "st");
    prefs->SetText("PostalCodeAttr", "postalCode");
    prefs->SetText("MNUAttr", "employeeID");
    prefs->SetFlag("IsConfigured", true);
    return prefs;
}

// A plug-in over the host fakes, a scripted directory and recorded message boxes.
struct SearchFixture {
    std::shared_ptr<FakeHostFactory> host = std::make_shared<FakeHostFactory>();
    std::shared_ptr<FakePreferenceStore> prefs = ExampleSettings();
    std::shared_ptr<ScriptedDirectoryClient> directory = std::make_shared<ScriptedDirectoryClient>();
    std::shared_ptr<MIPersonSearch> plugin = std::make_shared<MIPersonSearch>(host);
    ScopedRecordingMessages messages;

    SearchFixture() { plugin->SetDirectoryClient(directory); }

    // Configure with the current store (call after changing settings).
    void Configure() { plugin->Configure(prefs); }
    // The settings record the last Configure read.
    const PluginSettings& Settings() const { return plugin->Settings(); }
};

}  // namespace test
}  // namespace corv
