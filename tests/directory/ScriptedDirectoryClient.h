#pragma once
// A DirectoryClient that plays back rows written in the test, records the
// requests it receives, and fails where the test tells it to. For the logic
// above the client only; the libldap client is tested against a real slapd.

#include "directory/DirectoryClient.h"
#include "host/Error.h"

#include <cctype>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corv::testing {

using Row = std::vector<DirectoryField>;

inline DirectoryField Text(std::string name, std::string value) {
    return {std::move(name), field_type::WideText, Variant(std::move(value))};
}
inline DirectoryField Absent(std::string name, int type = field_type::WideText) {
    return {std::move(name), type, Variant::null()};
}
inline DirectoryField Values(std::string name, Variant::Array values) {
    return {std::move(name), field_type::Variant, Variant(std::move(values))};
}

// Rows of one search. `failAtRow` makes reading that row (0-based) raise.
class ScriptedRows : public DirectoryRows {
public:
    ScriptedRows(std::vector<Row> rows, std::optional<std::size_t> failAtRow, std::optional<Error> failure,
                 std::shared_ptr<int> closeCount)
        : rows_(std::move(rows)), failAtRow_(failAtRow), failure_(std::move(failure)),
          closeCount_(std::move(closeCount)) {}

    bool AtEnd() override { return position_ >= rows_.size(); }
    void MoveNext() override { ++position_; }
    const std::vector<DirectoryField>& Fields() override {
        if (failAtRow_ && *failAtRow_ == position_) throw *failure_;
        return rows_.at(position_);
    }
    void Close() override { ++*closeCount_; }

private:
    std::vector<Row> rows_;
    std::size_t position_ = 0;
    std::optional<std::size_t> failAtRow_;
    std::optional<Error> failure_;
    std::shared_ptr<int> closeCount_;
};

// The answer to one particular Search call: its rows, or a failure raised instead.
struct ScriptedAnswer {
    std::vector<Row> rows;
    std::optional<Error> failure;
};

class ScriptedDirectoryClient : public DirectoryClient {
public:
    std::vector<Row> rows;
    std::optional<Error> failOnSearch;      // raised instead of returning rows
    std::optional<std::size_t> failAtRow;   // raise `failWhileReading` when this row is read
    std::optional<Error> failWhileReading;
    // Answers by call number (0 = the first Search), e.g. for the base entry
    // read that follows a search without rows. Other calls get the above.
    std::map<std::size_t, ScriptedAnswer> answers;

    // How the scripted server writes an attribute's values, by lower-case
    // name; others are text. A request's filterFor is answered from these.
    std::map<std::string, ValueForm> forms;

    // As received; a filter made by filterFor is recorded in `filter`.
    std::vector<DirectoryRequest> requests;
    std::shared_ptr<int> closeCount = std::make_shared<int>(0);

    std::unique_ptr<DirectoryRows> Search(const DirectoryRequest& request) override {
        requests.push_back(request);
        if (request.filterFor) {
            requests.back().filter = request.filterFor([this](const std::string& attribute) {
                std::string lower;
                for (unsigned char c : attribute) lower += static_cast<char>(std::tolower(c));
                auto form = forms.find(lower);
                return form == forms.end() ? ValueForm::Text : form->second;
            });
        }
        if (auto answer = answers.find(requests.size() - 1); answer != answers.end()) {
            if (answer->second.failure) throw *answer->second.failure;
            return std::make_unique<ScriptedRows>(answer->second.rows, std::nullopt, std::nullopt, closeCount);
        }
        if (failOnSearch) throw *failOnSearch;
        return std::make_unique<ScriptedRows>(rows, failAtRow, failWhileReading, closeCount);
    }
};

// Plays one row only, for LDAPSearchResult::LoadFromRow.
inline ScriptedRows SingleRow(Row row) {
    return ScriptedRows({std::move(row)}, std::nullopt, std::nullopt, std::make_shared<int>(0));
}

}  // namespace corv::testing
