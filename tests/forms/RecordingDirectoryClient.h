#pragma once
// A directory client for window tests that records every request and hands it
// on: to the libldap client (the real server of the test), or, without one,
// stands in for a directory whose base entry exists: a base-scope search
// finds that one entry (a row without fields), every other search nothing.

#include "directory/DirectoryClient.h"

#include <memory>
#include <string>
#include <vector>

namespace corv::test {

class RecordingDirectoryClient : public DirectoryClient {
public:
    explicit RecordingDirectoryClient(std::shared_ptr<DirectoryClient> inner = nullptr) : inner_(std::move(inner)) {}

    std::unique_ptr<DirectoryRows> Search(const DirectoryRequest& request) override {
        requests_.push_back(request);
        if (inner_) return inner_->Search(request);
        return std::make_unique<StandInRows>(request.scope == DirectoryScope::Base ? 1 : 0);
    }

    const std::vector<DirectoryRequest>& Requests() const { return requests_; }
    // The one requested attribute of each search, in order.
    std::vector<std::string> QueriedAttributes() const {
        std::vector<std::string> names;
        for (const DirectoryRequest& request : requests_) {
            names.push_back(request.attributes.size() == 1 ? request.attributes.front() : "<several>");
        }
        return names;
    }
    void Clear() { requests_.clear(); }

private:
    class StandInRows : public DirectoryRows {
    public:
        explicit StandInRows(int count) : remaining_(count) {}
        bool AtEnd() override { return remaining_ == 0; }
        void MoveNext() override { --remaining_; }
        const std::vector<DirectoryField>& Fields() override { return fields_; }
        void Close() override {}

    private:
        int remaining_;
        std::vector<DirectoryField> fields_;
    };

    std::shared_ptr<DirectoryClient> inner_;
    std::vector<DirectoryRequest> requests_;
};

}  // namespace corv::test
