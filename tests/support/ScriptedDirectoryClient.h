#pragma once
// A DirectoryClient that plays back rows written in the test, records the
// requests it receives, and fails where the test tells it to. For the logic
// above the client only (the query, the person search and import, the
// window, the fuzz harnesses); the libldap client is tested against real
// servers.
//
//   auto client = std::make_shared<ScriptedDirectoryClient>();
//   client->rows = {{Text("sAMAccountName", "jsmith"), Text("sn", "Smith")}};
//   client->failAtRow = 1;                          // moving onto the second row raises
//   client->failWhileReading = Error(...);
//   ... client->requests.front().filter

#include "directory/DirectoryClient.h"
#include "directory/LDAPSearchResult.h"
#include "host/Error.h"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <strings.h>
#include <utility>
#include <vector>

namespace corv::test {

using Row = std::vector<DirectoryField>;

inline DirectoryField Text(std::string name, std::string value) {
    return {std::move(name), field_type::WideText, Variant(std::move(value))};
}
inline DirectoryField Absent(std::string name, int type = field_type::WideText) {
    return {std::move(name), type, Variant::null()};
}
// A multi-valued attribute, as the client delivers one.
inline DirectoryField Values(std::string name, Variant::Array values) {
    return {std::move(name), field_type::Variant, Variant(std::move(values))};
}

// Rows of one search, in order. Moving onto the row `failAtRow` (0-based,
// so from 1 on) raises `failure`, as a later page that fails does. Close is
// counted.
class ScriptedRows : public DirectoryRows {
public:
    explicit ScriptedRows(std::vector<Row> rows, std::optional<std::size_t> failAtRow = std::nullopt,
                          std::optional<Error> failure = std::nullopt,
                          std::shared_ptr<int> closeCount = std::make_shared<int>(0))
        : rows_(std::move(rows)), failAtRow_(failAtRow), failure_(std::move(failure)),
          closeCount_(std::move(closeCount)) {}

    bool AtEnd() override { return position_ >= rows_.size(); }
    void MoveNext() override {
        ++position_;
        if (failAtRow_ && *failAtRow_ == position_) throw *failure_;
    }
    const std::vector<DirectoryField>& Fields() override { return rows_.at(position_); }
    void Close() override { ++*closeCount_; }

private:
    std::vector<Row> rows_;
    std::size_t position_ = 0;
    std::optional<std::size_t> failAtRow_;
    std::optional<Error> failure_;
    std::shared_ptr<int> closeCount_;
};

// The answer to one search: its rows, or a failure raised instead.
struct ScriptedAnswer {
    std::vector<Row> rows;
    std::optional<Error> failure;
};

class ScriptedDirectoryClient : public DirectoryClient {
public:
    std::vector<Row> rows;
    std::optional<Error> failOnSearch;     // raised instead of returning rows
    std::optional<std::size_t> failAtRow;  // raise `failWhileReading` when moving onto this row
    std::optional<Error> failWhileReading;
    // Answers by call number (0 = the first Search), e.g. for the base entry
    // read that follows a search without rows.
    std::map<std::size_t, ScriptedAnswer> answers;
    // Answers by request, for searches that no call number answers, e.g. by
    // scope. Searches that neither answers get the above.
    std::function<std::optional<ScriptedAnswer>(const DirectoryRequest&)> answerFor;

    // How the scripted server writes an attribute's values, by name (in any
    // letter case); others are text. A request's filterFor is answered from these.
    std::map<std::string, ValueForm> forms;

    // As received; a filter made by filterFor is recorded in `filter`.
    std::vector<DirectoryRequest> requests;
    std::shared_ptr<int> closeCount = std::make_shared<int>(0);

    std::unique_ptr<DirectoryRows> Search(const DirectoryRequest& request) override {
        requests.push_back(request);
        if (request.filterFor) {
            requests.back().filter = request.filterFor([this](const std::string& attribute) {
                for (const auto& [name, form] : forms)
                    if (strcasecmp(name.c_str(), attribute.c_str()) == 0) return form;
                return ValueForm::Text;
            });
        }
        std::optional<ScriptedAnswer> answer;
        if (auto numbered = answers.find(requests.size() - 1); numbered != answers.end()) {
            answer = numbered->second;
        } else if (answerFor) {
            answer = answerFor(request);
        }
        if (answer) {
            if (answer->failure) throw *answer->failure;
            return std::make_unique<ScriptedRows>(std::move(answer->rows), std::nullopt, std::nullopt, closeCount);
        }
        if (failOnSearch) throw *failOnSearch;
        return std::make_unique<ScriptedRows>(rows, failAtRow, failWhileReading, closeCount);
    }
};

// Plays one row only, for LDAPSearchResult::LoadFromRow.
inline ScriptedRows SingleRow(Row row) { return ScriptedRows({std::move(row)}); }

// One directory entry made from one row.
inline std::shared_ptr<LDAPSearchResult> Entry(Row row) {
    ScriptedRows rows = SingleRow(std::move(row));
    auto entry = std::make_shared<LDAPSearchResult>();
    entry->LoadFromRow(rows);
    return entry;
}

}  // namespace corv::test
