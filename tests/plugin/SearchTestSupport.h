#pragma once
// Helpers for the person-search tests: a scripted directory, and a plug-in
// configured with the usual attribute settings over the host fakes (its
// Settings() is the record the units under test are given).

#include "FakeHost.h"
#include "RecordingMessageService.h"

#include "directory/DirectoryClient.h"
#include "directory/LDAPSearchResult.h"
#include "host/Error.h"
#include "plugin/MIPersonSearch.h"
#include "plugin/PluginSettings.h"

#include <pugixml.hpp>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corv {

namespace test {

using SearchRow = std::vector<DirectoryField>;

inline DirectoryField Text(std::string name, std::string value) {
    return {std::move(name), field_type::WideText, Variant(std::move(value))};
}
inline DirectoryField Multi(std::string name, Variant::Array values) {
    return {std::move(name), field_type::Variant, Variant(std::move(values))};
}
inline DirectoryField Absent(std::string name) { return {std::move(name), field_type::WideText, Variant::null()}; }

// Answers every search with the scripted rows, or raises the scripted error
// (`failure`, instead of any row; `rowFailure`, when the row `failAtRow`
// (0-based) is moved to, as a later page that fails); keeps every request it
// receives.
class ScriptedSearchDirectory : public DirectoryClient {
public:
    std::vector<SearchRow> rows;
    std::optional<Error> failure;
    std::optional<std::size_t> failAtRow;
    std::optional<Error> rowFailure;
    // How the scripted server writes an attribute's values, by the name as
    // the settings spell it; others are text. Answers a request's filterFor.
    std::map<std::string, ValueForm> forms;
    // As received; a filter made by filterFor is recorded in `filter`.
    std::vector<DirectoryRequest> requests;

    std::unique_ptr<DirectoryRows> Search(const DirectoryRequest& request) override {
        requests.push_back(request);
        if (request.filterFor) {
            requests.back().filter = request.filterFor([this](const std::string& attribute) {
                auto form = forms.find(attribute);
                return form == forms.end() ? ValueForm::Text : form->second;
            });
        }
        if (failure) throw *failure;
        return std::make_unique<Rows>(rows, failAtRow, rowFailure);
    }

    class Rows : public DirectoryRows {
    public:
        explicit Rows(std::vector<SearchRow> rows, std::optional<std::size_t> failAtRow = std::nullopt,
                      std::optional<Error> failure = std::nullopt)
            : rows_(std::move(rows)), failAtRow_(failAtRow), failure_(std::move(failure)) {}
        bool AtEnd() override { return next_ >= rows_.size(); }
        void MoveNext() override {
            ++next_;
            if (failAtRow_ && *failAtRow_ == next_) throw *failure_;
        }
        const std::vector<DirectoryField>& Fields() override { return rows_.at(next_); }
        void Close() override {}

    private:
        std::vector<SearchRow> rows_;
        std::size_t next_ = 0;
        std::optional<std::size_t> failAtRow_;
        std::optional<Error> failure_;
    };
};

// One directory entry made from one row.
inline std::shared_ptr<LDAPSearchResult> Entry(SearchRow row) {
    ScriptedSearchDirectory::Rows rows({std::move(row)});
    auto entry = std::make_shared<LDAPSearchResult>();
    entry->LoadFromRow(rows);
    return entry;
}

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
    std::shared_ptr<ScriptedSearchDirectory> directory = std::make_shared<ScriptedSearchDirectory>();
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
