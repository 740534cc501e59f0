#pragma once
// A directory client for window tests that records every request and hands it
// on: to the libldap client (the real server of the test), or, without one,
// answers every search with no rows.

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
        return std::make_unique<NoRows>();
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
    class NoRows : public DirectoryRows {
    public:
        bool AtEnd() override { return true; }
        void MoveNext() override {}
        const std::vector<DirectoryField>& Fields() override { return fields_; }
        void Close() override {}

    private:
        std::vector<DirectoryField> fields_;
    };

    std::shared_ptr<DirectoryClient> inner_;
    std::vector<DirectoryRequest> requests_;
};

}  // namespace corv::test
