#pragma once
// The person-import fixture: the search fixture's plug-in and settings, plus
// SSN and student-id attributes and phone types 1, 2, 3 (MNUType stays 0),
// and a queued host person that keeps empty text as Null, as the host does.

#include "SearchTestSupport.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace corv::test {

inline constexpr const char* kKey = "jsmith";

struct ImportFixture : SearchFixture {
    std::shared_ptr<FakePersonEx> person = NewPerson();

    ImportFixture() {
        prefs->SetText("SSNAttr", "ssn");
        prefs->SetText("StudentIDAttr", "studentID");
        prefs->SetNumber("PhoneType", 1);
        prefs->SetNumber("Phone2Type", 2);
        prefs->SetNumber("Phone3Type", 3);
        Configure();
        host->QueuePerson(person);
    }

    static std::shared_ptr<FakePersonEx> NewPerson() {
        auto created = std::make_shared<FakePersonEx>();
        created->SetEmptyTextAsNull(true);
        return created;
    }

    // The entry jsmith (John Smith) with further attributes; one of the same
    // name replaces the standard one.
    static Row Jsmith(const std::vector<DirectoryField>& more = {}) {
        Row row{Text("sAMAccountName", kKey), Text("givenName", "John"), Text("sn", "Smith")};
        for (const DirectoryField& field : more) {
            auto same = std::find_if(row.begin(), row.end(), [&](const auto& f) { return f.name == field.name; });
            if (same != row.end())
                *same = field;
            else
                row.push_back(field);
        }
        return row;
    }

    // Opens `key` while the directory holds exactly these entries.
    Variant Open(std::vector<Row> entries, const Variant& key = kKey) {
        directory->rows = std::move(entries);
        return plugin->OpenRecord(key);
    }

    // True when the person's log shows a write to `path` ("Addresses[1].State").
    static bool Wrote(const FakePersonEx& p, const std::string& path) {
        const std::string prefix = path + " = ";
        return std::any_of(p.Log().begin(), p.Log().end(),
                           [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
    }

    std::vector<std::string> ExecutedStatements() const {
        std::vector<std::string> statements;
        for (const auto& call : host->database().Calls())
            if (call.operation == "ExecuteSql") statements.push_back(call.text);
        return statements;
    }
};

}  // namespace corv::test
